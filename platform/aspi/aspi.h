// ASPI for Win32: the request block and constants through which SCSI commands reach a
// host adapter. The block keeps the published field order; its two address fields are
// pointer-sized on this build, so its 32-bit byte image (what traces dump) is built by
// AspiRequestImage32.
#pragma once

#include <cstring>

#include "win32/types.h"

#define SC_HA_INQUIRY 0x00
#define SC_GET_DEV_TYPE 0x01
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03
#define SC_RESET_DEV 0x04

#define SRB_POSTING 0x01
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_EVENT_NOTIFY 0x40

#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ABORT_FAIL 0x03
#define SS_ERR 0x04
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_NO_ASPI 0xE3

#define HASTAT_OK 0x00
#define HASTAT_SEL_TO 0x11
#define HASTAT_DO_DU 0x12
#define HASTAT_BUS_FREE 0x13
#define HASTAT_PHASE_ERR 0x14

#define STATUS_GOOD 0x00
#define STATUS_CHKCOND 0x02
#define STATUS_BUSY 0x08
#define STATUS_RESCONF 0x18

#define ASPI_SENSE_LEN 18

typedef struct SRB_ExecSCSICmd {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
    BYTE SRB_Target;
    BYTE SRB_Lun;
    WORD SRB_Rsvd1;
    DWORD SRB_BufLen;
    BYTE* SRB_BufPointer;
    BYTE SRB_SenseLen;
    BYTE SRB_CDBLen;
    BYTE SRB_HaStat;
    BYTE SRB_TargStat;
    void* SRB_PostProc;
    BYTE SRB_Rsvd2[20];
    BYTE CDBByte[16];
    BYTE SenseArea[ASPI_SENSE_LEN];
    BYTE SRB_Rsvd3[20];
} SRB_ExecSCSICmd, *PSRB_ExecSCSICmd;

// Size of the block in the 32-bit layout, and of the header part before the CDB.
constexpr size_t kAspiRequestSize32 = 102;
constexpr size_t kAspiRequestHeader32 = 48;

// The 48 header bytes of a request block in the 32-bit layout; each address is written
// as its low 32 bits.
inline void AspiRequestImage32(const SRB_ExecSCSICmd& srb, BYTE out[kAspiRequestHeader32]) {
    std::memset(out, 0, kAspiRequestHeader32);
    auto put32 = [&](size_t off, uint32_t v) {
        out[off] = static_cast<BYTE>(v);
        out[off + 1] = static_cast<BYTE>(v >> 8);
        out[off + 2] = static_cast<BYTE>(v >> 16);
        out[off + 3] = static_cast<BYTE>(v >> 24);
    };
    out[0] = srb.SRB_Cmd;
    out[1] = srb.SRB_Status;
    out[2] = srb.SRB_HaId;
    out[3] = srb.SRB_Flags;
    put32(4, srb.SRB_Hdr_Rsvd);
    out[8] = srb.SRB_Target;
    out[9] = srb.SRB_Lun;
    out[10] = static_cast<BYTE>(srb.SRB_Rsvd1);
    out[11] = static_cast<BYTE>(srb.SRB_Rsvd1 >> 8);
    put32(12, srb.SRB_BufLen);
    put32(16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(srb.SRB_BufPointer)));
    out[20] = srb.SRB_SenseLen;
    out[21] = srb.SRB_CDBLen;
    out[22] = srb.SRB_HaStat;
    out[23] = srb.SRB_TargStat;
    put32(24, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(srb.SRB_PostProc)));
    std::memcpy(out + 28, srb.SRB_Rsvd2, 20);
}

typedef struct SRB_Header {
    BYTE SRB_Cmd;
    BYTE SRB_Status;
    BYTE SRB_HaId;
    BYTE SRB_Flags;
    DWORD SRB_Hdr_Rsvd;
} SRB_Header;

// Entry points of an ASPI library, looked up by ordinal or by name.
typedef DWORD (*PFN_GetASPI32SupportInfo)();
typedef DWORD (*PFN_SendASPI32Command)(void* srb);
