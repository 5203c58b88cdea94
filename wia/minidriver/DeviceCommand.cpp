// DeviceCommand: one command of the build's kinds, from the command record to the result.
#include <cstring>

#include "EscapeBlocks.h"
#include "KVXScanAPI.h"
#include "SenseCodes.h"
#include "win32/errors.h"

namespace wiadrv {

namespace {

// Eighteen bytes reach the additional sense code and qualifier at bytes 12 and 13, which the error
// mapping below reads. The pass-through reply copies the whole array.
constexpr BYTE kSenseLength = 18;
constexpr DWORD kHardwareStatusMinimum = 8;
constexpr BYTE kErrorLogRequestBit = 0x10;  // hardware status byte 6

// Writes the low 24 bits, high byte first, so 0x012345 becomes 01 23 45. Bits above 0xFFFFFF are
// dropped, which caps the length a CDB can carry.
void PutBe24(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 16);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v);
}

void PutBe16(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

// Each byte is widened to DWORD before its shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
DWORD Be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

// Where a pass-through command answers and what it says about its length.
struct PassThrough {
    // Set only once the request block has passed its checks, so the reply code after Send never
    // writes through an unchecked pointer.
    bool active = false;
    bool inlineForm = false;
    BYTE direction = kPassNone;
    SCSI_ESCAPE_STATUS* status = nullptr;  // pointer form: the caller's status block
    BYTE* reply = nullptr;                 // inline form: the start of the output
};

// The transferred length of a READ that ended without a sense key: the request less the
// residue in the sense information when the sense says so, else what came back; ILI marks
// the end of the page. A residue beyond the request leaves nothing, not a wrapped length.
DWORD ReadLength(const BYTE* sense, DWORD requested, DWORD returned) {
    // Bit 0x80 of byte 0 says that the information field, bytes 3 to 6, is filled in. With both
    // bits set, a request of 65536 and a residue of 1536 give 64000 plus the mark. With ILI alone,
    // the returned count gets the mark.
    const bool valid = (sense[0] & 0x80) != 0;
    const bool ili = (sense[2] & 0x20) != 0;
    DWORD length = returned;
    if (valid && ili) {
        const DWORD residue = Be32(sense + 3);
        length = residue > requested ? 0 : requested - residue;
    }
    return ili ? (length | kEndOfPageMark) : length;
}

}  // namespace

// The kind's row in the build's table picks a switch case, which fills in the CDB and the data
// direction; Send runs it, and the SRB status and sense then decide the result. Bad arguments
// return E_INVALIDARG before anything is sent. Data normally comes in to buffer and goes out from
// data, but the pass-through kinds take their request in buffer and answer through data or the
// block's own pointers. outLength is written only for pass-through, ReadImage and ReadType.
HRESULT CKVXScanAPI::DeviceCommand(int kind, BYTE* buffer, DWORD length, BYTE* data, DWORD dataLength,
                                   DWORD* outLength) {
    const DriverBuild& build = ThisBuild();
    // The number indexes this build's table directly. A caller holding a master number has to
    // convert it with BuildKind first, and the -1 for a missing kind is refused here.
    if (kind < 0 || kind >= build.kindCount) return E_INVALIDARG;
    const CommandKind& k = build.kinds[kind];

    SCSISCAN_CMD cmd;
    // Zeroing matters to every case below: each sets only the CDB bytes it needs and relies on the
    // rest being zero.
    std::memset(&cmd, 0, sizeof(cmd));
    BYTE srbStatus = 0;
    BYTE sense[kSenseLength] = {};
    cmd.Size = sizeof(cmd);
    cmd.SenseLength = kSenseLength;
    // The defaults describe a six-byte command without data; cases with a ten-byte CDB or a
    // transfer override them.
    cmd.CdbLength = 6;
    cmd.SrbFlags = SRB_FLAGS_NO_DATA_TRANSFER;
    cmd.pSrbStatus = &srbStatus;
    cmd.pSenseBuffer = sense;
    BYTE* cdb = cmd.Cdb;
    BYTE* io = nullptr;
    // MODE SELECT and ENDORSER lists and SCAN identifiers live here, so no allocation can fail.
    BYTE list[32] = {};
    PassThrough pass;

    // A zero length is accepted with a null buffer, as nothing is then transferred.
    auto dataIn = [&](DWORD n) -> bool {
        if (n && !buffer) return false;
        cmd.SrbFlags = SRB_FLAGS_DATA_IN;
        cmd.TransferLength = n;
        io = buffer;
        return true;
    };
    auto dataOut = [&](BYTE* from, DWORD n) -> bool {
        if (n && !from) return false;
        cmd.SrbFlags = SRB_FLAGS_DATA_OUT;
        cmd.TransferLength = n;
        io = from;
        return true;
    };

    switch (k.command) {
    case Command::Invalid:
        return E_INVALIDARG;
    case Command::TestUnitReady:
        cdb[0] = 0x00;
        break;
    case Command::Inquiry:
        cdb[0] = 0x12;
        cdb[4] = BYTE(length);
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::InquiryVpd:
        cdb[0] = 0x12;
        cdb[1] = 0x01;
        cdb[2] = k.code;
        cdb[4] = BYTE(length);
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::ModeSelect: {
        // The list is a four-byte header, a two-byte page header and the page body. The lower
        // bound keeps the page length at 2 or more, and the offset check keeps the value inside
        // the list.
        if (k.listLength < 8 || k.listLength > sizeof(list) || k.valueOffset >= k.listLength) return E_INVALIDARG;
        BYTE value = 0;
        if (k.fixedValue != kValueFromData) {
            value = BYTE(k.fixedValue);
        } else {
            if (!data || dataLength == 0) return E_INVALIDARG;
            value = data[0];
        }
        cdb[0] = 0x15;
        cdb[1] = 0x10;
        cdb[4] = k.listLength;
        list[4] = k.code;
        // The page length leaves out the list header and the page's own two bytes: a 12-byte list
        // gives 6.
        list[5] = BYTE(k.listLength - 6);
        list[k.valueOffset] = value;
        dataOut(list, k.listLength);
        break;
    }
    case Command::ModeSelectLong: {
        constexpr BYTE kLongList = 22;
        if (!data || dataLength == 0) return E_INVALIDARG;
        cdb[0] = 0x15;
        cdb[1] = 0x10;
        cdb[4] = kLongList;
        list[4] = k.code;
        list[5] = 16;
        list[6] = data[0];
        dataOut(list, kLongList);
        break;
    }
    case Command::ScannerControlRead:
        cdb[0] = 0xF1;
        cdb[1] = 0x10;
        cdb[2] = k.code;
        PutBe24(cdb + 6, length);
        cmd.CdbLength = 10;
        break;
    case Command::ReserveUnit:
        cdb[0] = 0x16;
        break;
    case Command::ReleaseUnit:
        cdb[0] = 0x17;
        break;
    case Command::ObjectPosition:
        cdb[0] = 0x31;
        cdb[1] = k.code;
        cmd.CdbLength = 10;
        break;
    case Command::Scan: {
        // One identifier of zero goes out when no data is given. Only a length of exactly 2 sends
        // two identifiers; any other non-zero length sends just the first byte.
        DWORD count = 1;
        if (data && dataLength == 2) {
            list[0] = data[0];
            list[1] = data[1];
            count = 2;
        } else if (data && dataLength != 0) {
            list[0] = data[0];
        }
        cdb[0] = 0x1B;
        cdb[4] = BYTE(count);
        dataOut(list, count);
        break;
    }
    case Command::ReadImage:
        cdb[0] = 0x28;
        cdb[2] = 0x00;
        cdb[5] = k.code;
        PutBe24(cdb + 6, length);
        cmd.CdbLength = 10;
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::SetWindow:
        cdb[0] = 0x24;
        PutBe24(cdb + 6, dataLength);
        cmd.CdbLength = 10;
        if (!dataOut(data, dataLength)) return E_INVALIDARG;
        break;
    case Command::SendHeaded:
        if (!data || dataLength < 4) return E_INVALIDARG;
        cdb[0] = 0x2A;
        cdb[2] = k.code;
        cdb[4] = data[0];
        // The first four bytes are a header that stays behind, so 260 bytes of data announce and
        // send 256.
        PutBe24(cdb + 6, dataLength - 4);
        cmd.CdbLength = 10;
        dataOut(data + 4, dataLength - 4);
        break;
    case Command::SendSwapped:
        if (!data || dataLength < 4) return E_INVALIDARG;
        cdb[0] = 0x2A;
        cdb[2] = k.code;
        // The header holds two little-endian words and the CDB wants them big-endian: 34 12 00 01
        // becomes 12 34 in bytes 4 and 5, and 01 00 in bytes 7 and 8. The announced length thus
        // comes from the header while the transfer uses dataLength - 4, so the caller must keep
        // the two equal.
        cdb[4] = data[1];
        cdb[5] = data[0];
        cdb[7] = data[3];
        cdb[8] = data[2];
        cmd.CdbLength = 10;
        dataOut(data + 4, dataLength - 4);
        break;
    case Command::SendDiagnostic:
        cdb[0] = 0x1D;
        cdb[1] = k.code;
        break;
    case Command::SendShort:
        cdb[0] = 0x2A;
        cdb[2] = k.code;
        PutBe16(cdb + 7, dataLength);
        cmd.CdbLength = 10;
        if (!dataOut(data, dataLength)) return E_INVALIDARG;
        break;
    case Command::SendLong:
        cdb[0] = 0x2A;
        cdb[2] = k.code;
        PutBe24(cdb + 6, dataLength);
        cmd.CdbLength = 10;
        if (!dataOut(data, dataLength)) return E_INVALIDARG;
        break;
    case Command::ReadType:
        cdb[0] = 0x28;
        cdb[2] = k.code;
        PutBe24(cdb + 6, length);
        cmd.CdbLength = 10;
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::RequestSense:
        cdb[0] = 0x03;
        cdb[4] = BYTE(length);
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::GetHardwareStatus:
        cdb[0] = 0xC2;
        PutBe16(cdb + 7, length);
        cmd.CdbLength = 10;
        if (!dataIn(length)) return E_INVALIDARG;
        break;
    case Command::ScannerControl:
        // The control byte is taken from buffer, not from data, and no data phase follows.
        if (!buffer) return E_INVALIDARG;
        cdb[0] = 0xF1;
        cdb[1] = buffer[0];
        cmd.CdbLength = 10;
        break;
    case Command::Endorser:
        cdb[0] = 0xC1;
        cdb[8] = 4;
        cmd.CdbLength = 10;
        // Code 0 sends 00 C0 00 00; any other code sends 80 80 00 00.
        if (k.code == 0) {
            list[1] = 0xC0;
        } else {
            list[0] = 0x80;
            list[1] = 0x80;
        }
        dataOut(list, 4);
        break;
    case Command::PassPointer: {
        // The request block: the caller's SCSI_ESCAPE_COMMAND64, read by field.
        if (!buffer || length < sizeof(SCSI_ESCAPE_COMMAND64)) return E_INVALIDARG;
        SCSI_ESCAPE_COMMAND64 block;
        std::memcpy(&block, buffer, sizeof(block));
        const DWORD cdbLength = block.CdbLength;
        // Testing against kMaxCdb first protects the copy into cdb and keeps the sum in the second
        // test from wrapping.
        if (cdbLength > kMaxCdb || offsetof(SCSI_ESCAPE_COMMAND64, Cdb) + cdbLength > length) return E_INVALIDARG;
        // The status block is written after Send whatever the outcome, so a request without one
        // cannot be accepted.
        if (!block.StatusAddress) return E_INVALIDARG;
        std::memcpy(cdb, buffer + offsetof(SCSI_ESCAPE_COMMAND64, Cdb), cdbLength);
        cmd.CdbLength = BYTE(cdbLength);
        pass.direction = k.code;
        if (k.code == kPassOut) {
            if (!dataOut(block.DataAddress, block.DataLength)) return E_INVALIDARG;
        } else if (k.code == kPassIn) {
            // Data in goes to the caller's output, which must hold it.
            if (block.DataLength > dataLength || (block.DataLength && !data)) return E_INVALIDARG;
            // The dataIn helper would aim the transfer at buffer, which holds the request here, so
            // the fields are set by hand.
            cmd.SrbFlags = SRB_FLAGS_DATA_IN;
            cmd.TransferLength = block.DataLength;
            io = data;
        }
        pass.active = true;
        pass.status = block.StatusAddress;
        break;
    }
    case Command::PassInline: {
        if (!buffer || length < kInlineHeaderSize) return E_INVALIDARG;
        const DWORD cdbLength = ReadLe16(buffer + kInlineCdbLength);
        const DWORD blockData = ReadLe32(buffer + kInlineDataLength);
        if (cdbLength > kMaxCdb) return E_INVALIDARG;
        // The reply needs its status block, and data in the room behind it; data out must
        // be in the block.
        if (!data || dataLength < kReplySize) return E_INVALIDARG;
        // Neither subtraction can wrap, because the checks above have already established that
        // both areas hold at least their fixed part.
        if (k.code == kPassIn && blockData > dataLength - kReplySize) return E_INVALIDARG;
        if (k.code == kPassOut && blockData > length - kInlineHeaderSize) return E_INVALIDARG;
        std::memcpy(cdb, buffer + kInlineCdb, cdbLength);
        cmd.CdbLength = BYTE(cdbLength);
        pass.direction = k.code;
        if (k.code == kPassOut) dataOut(buffer + kInlineHeaderSize, blockData);
        if (k.code == kPassIn) {
            cmd.SrbFlags = SRB_FLAGS_DATA_IN;
            cmd.TransferLength = blockData;
            // The data lands behind the status block, so writing the status afterwards does not
            // overwrite it.
            io = data + kReplySize;
        }
        pass.active = true;
        pass.inlineForm = true;
        pass.reply = data;
        break;
    }
    }

    DWORD transferred = 0;
    const bool answered = Send(cmd, io, &transferred);
    // The macro strips the flag bits, such as the one for valid autosense, that would otherwise
    // spoil the comparison with SRB_STATUS_SUCCESS.
    const BYTE srb = SRB_STATUS(srbStatus);

    HRESULT hr = S_OK;
    DWORD length32 = transferred;
    if (!answered) {
        // The scanner stayed busy past the deadline.
        hr = E_FAIL;
    } else if (srb == SRB_STATUS_SUCCESS) {
        // The test looks at the CDB rather than the kind, so a passed-through standard INQUIRY
        // refreshes the product name too. Vital product data pages are excluded because their
        // bytes 16 to 31 are not the product field.
        if (cdb[0] == 0x12 && !(cdb[1] & 0x01) && cdb[2] == 0 && io && transferred >= kInquirySize) {
            std::memcpy(m_szProductId, io + 16, 16);
            m_szProductId[16] = 0;
        }
        if (cdb[0] == 0xC2 && io && transferred >= kHardwareStatusMinimum && (io[6] & kErrorLogRequestBit)) {
            const bool done = errorLogRequestForTests ? errorLogRequestForTests(m_szProductId, m_hErrorLogMapping)
                                                      : FakeScanner_RequestErrorLog(m_szProductId, m_hErrorLogMapping);
            // The bit is cleared in the data the caller receives only when the request succeeded;
            // otherwise the caller still sees it set.
            if (done) io[6] = BYTE(io[6] & ~kErrorLogRequestBit);
        }
    } else {
        const BYTE key = sense[2] & 0x0F;
        const bool isRead = cdb[0] == 0x28;
        // The order decides the outcome. A sense key always fails; without one, an image read
        // counts as a normal short read on every model. Other commands then fail unless the
        // model's NoSenseIsSuccess is set, and with it an inline READ gets the same length
        // correction. The pointer form keeps the plain transferred count.
        if (key != 0) {
            SetLastErrorCell(DriverErrorFromSense(key, sense[12], sense[13]));
            hr = E_FAIL;
        } else if (k.command == Command::ReadImage) {
            length32 = ReadLength(sense, cmd.TransferLength, transferred);
        } else if (!Model().NoSenseIsSuccess) {
            hr = kNoSenseFailure;
        } else if (k.command == Command::PassInline && pass.direction == kPassIn && isRead) {
            length32 = ReadLength(sense, cmd.TransferLength, transferred);
        }
    }

    // This runs on failure as well, so the caller gets the sense bytes alongside the failing
    // HRESULT.
    if (pass.active) {
        // Request status and sense; target and host-adapter status stay as they were.
        BYTE* to = pass.inlineForm ? pass.reply : reinterpret_cast<BYTE*>(pass.status);
        WriteLe32(to, srb);
        std::memcpy(to + offsetof(SCSI_ESCAPE_STATUS, Sense), sense, sizeof(sense));
        // The inline length counts the reply block itself: with 512 bytes read it is kReplySize +
        // 512, and for data out or no data just kReplySize. The pointer form reports the data
        // length alone.
        if (outLength) {
            if (!pass.inlineForm)
                *outLength = length32;
            else
                *outLength = kReplySize + (pass.direction == kPassIn ? length32 : 0);
        }
    } else if (outLength && (k.command == Command::ReadImage || k.command == Command::ReadType)) {
        *outLength = length32;
    }
    return hr;
}

}  // namespace wiadrv
