// The blocks of IStiUSD::Escape: the escape request (a size, a function, a payload) and
// the two forms of a command pass-through, with the status block both answer.
#pragma once

#include <cstddef>

#include "ScsiEscape.h"
#include "win32/types.h"

namespace wiadrv {

// Escape functions; the same codes with bit 31 set act alike.
constexpr DWORD kEscapeVersion = 1;
constexpr DWORD kEscapeCommand = 2;
constexpr DWORD kEscapePollSuspend = 5;
constexpr DWORD kEscapeNoEffect = 6;
constexpr DWORD kEscapeFunctionFlag = 0x80000000u;

// STI_ESCAPE_REQUEST, little-endian. Functions 5 and 6 carry a value at 8; function 2
// is the inline command block below.
constexpr DWORD kEscapeRequestMinimum = 8;
constexpr size_t kRequestSize = 0;
constexpr size_t kRequestFunction = 4;
constexpr size_t kRequestValue = 8;

// Function 2, inline form: the command block and, for data out, the data behind it.
constexpr size_t kInlineCdbLength = 8;   // u16
constexpr size_t kInlineDataLength = 10;  // u32
constexpr size_t kInlineCdb = 22;         // 16 bytes
constexpr DWORD kInlineHeaderSize = 40;   // data out follows from here

// The pointer form is the device library's command record, 64-bit addresses and all.
typedef SCSI_ESCAPE_COMMAND SCSI_ESCAPE_COMMAND64;
static_assert(sizeof(SCSI_ESCAPE_COMMAND64) == 40, "SCSI_ESCAPE_COMMAND64 is 40 bytes");
static_assert(offsetof(SCSI_ESCAPE_COMMAND64, CdbLength) == 8, "CDB length at 8");
static_assert(offsetof(SCSI_ESCAPE_COMMAND64, DataLength) == 10, "data length at 10");
static_assert(offsetof(SCSI_ESCAPE_COMMAND64, DataAddress) == 14, "data address at 14");
static_assert(offsetof(SCSI_ESCAPE_COMMAND64, StatusAddress) == 22, "status address at 22");
static_assert(offsetof(SCSI_ESCAPE_COMMAND64, Cdb) == 30, "CDB at 30");

// Both forms answer a SCSI_ESCAPE_STATUS (26 bytes).
constexpr DWORD kReplySize = sizeof(SCSI_ESCAPE_STATUS);
constexpr size_t kMaxCdb = 16;

inline DWORD ReadLe32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline void WriteLe32(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

}  // namespace wiadrv
