// Shared pieces of the transport tests: request blocks built as the command set builds
// them, and the sense words the exports read.
#pragma once

#include <cstring>
#include <vector>

#include "Transport.h"
#include "aspi/aspi.h"

namespace transport_test {

inline SRB_ExecSCSICmd Request(std::vector<BYTE> cdb, BYTE flags, DWORD length) {
    SRB_ExecSCSICmd srb;
    std::memset(&srb, 0, sizeof(srb));
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = length;
    srb.SRB_SenseLen = 18;
    srb.SRB_CDBLen = static_cast<BYTE>(cdb.size());
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    return srb;
}

// One request through the transport's data buffer `buffer`, as the command set sends it.
inline BOOL Execute(vq::CASPI& t, const std::vector<BYTE>& cdb, BYTE flags, DWORD length, BOOL* completed,
                    int buffer = 0) {
    SRB_ExecSCSICmd srb = Request(cdb, flags, length);
    return t.ExecuteRequest(&srb, buffer, length, completed);
}

inline std::vector<BYTE> Inquiry(BYTE length) { return {0x12, 0, 0, 0, length, 0}; }
inline std::vector<BYTE> TestUnitReady() { return {0x00, 0, 0, 0, 0, 0}; }

// The ASC/ASCQ word of the last sense (ASC in the low byte).
inline WORD SenseWord(vq::CASPI& t) { return static_cast<WORD>(t.SenseBuffer()[12] | (t.SenseBuffer()[13] << 8)); }

}  // namespace transport_test
