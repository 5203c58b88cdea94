/*
 * Sets up the ASPI connection of a scanner object and carries out reset, image reads and a few
 * small queries over it. Connect picks an interface kind from the device description, has
 * CreateTransport build the transport, then opens it and allocates the command and image buffers
 * the later calls rely on. Image reads share one caller-buffer slot of the transport, which is
 * pointed at the destination for a transfer and cleared afterwards. Failures are told through the
 * return value together with the transport's error kind and sense data, so these must be read
 * before the next command.
 */
#include "ScanFunc.h"

#include <cstdio>
#include <cstring>

#include "Aspi32.h"
#include "ReadSettings.h"
#include "StiTransport.h"
#include "Trace.h"
#include "capabilities/ScannerRecord.h"
#include "win32/memory.h"

namespace vq {

namespace {

// Location numbers of Connect's reports (category kLocRequestArea).
enum : DWORD {
    kLocNoTransport = 401,
    kLocOpenFailed = 402,
    kLocBuffer0Failed = 403,
    kLocBuffer1Failed = 404,
};

constexpr BYTE kOpHardwareStatus4 = 0xC5;
constexpr BYTE kReadImageData = 0x00;

bool Prefix(const char* name, const char* prefix, size_t n) { return std::strncmp(name, prefix, n) == 0; }

}  // namespace

DWORD ChooseInterfaceKind(const DEVICE_DESCRIPTION& d) {
    // One byte longer than the field and zeroed, so a name that fills ModelName without a
    // terminator still ends in zero.
    char model[sizeof(d.ModelName) + 1] = {};
    std::memcpy(model, d.ModelName, sizeof(d.ModelName));
    // The order matters: the command-server flag wins over any model name. The names are compared
    // by prefix and case, so suffixes after "RT-2240" still match.
    if (d.UseCommandServer) return kInterfaceCommandServer6;
    if (Prefix(model, "RT-2240", 7) || Prefix(model, "RT-2245", 7) || Prefix(model, "RT-2250", 7))
        return kInterfaceCommandServer9;
    if (Prefix(model, "vq-380H", 7)) return kInterfaceCommandServer10;
    if (d.NetworkAttached && Prefix(model, "vq-5100QZ", 9)) return kInterfaceNetworkLink;
    if (Prefix(model, "QZMgrJson", 9)) return kInterfaceJobLink;
    return kInterfaceSystemSti;
}

CScanFunc::CScanFunc() = default;
CScanFunc::~CScanFunc() = default;

// Falls back from the object's own record to the library's table and then to the working entry.
// The result is never null, so callers dereference it unchecked.
const SCANNER_TABLE* CScanFunc::Record() const {
    if (m_record) return m_record;
    return g_pScannerTable ? g_pScannerTable : &WorkingScannerEntry().Table;
}

DWORD CScanFunc::DeviceFlags() const { return Record()->dwWindowOptions; }

BOOL CScanFunc::CreateTransport(DWORD kind) {
    // ChooseInterfaceKind can also answer kinds that are refused here; Connect then reports the
    // kind and returns 1.
    if (kind != kInterfaceSystemSti && kind != kInterfaceAspi) return 0;
    auto aspi = std::make_unique<CAspi32>();
    if (!aspi->HasHostAdapter()) return 0;
    // Handed over only after the adapter test, so a failed call leaves the object's present
    // transport in place.
    SetTransport(std::move(aspi));
    return 1;
}

DWORD CScanFunc::Connect(const DEVICE_DESCRIPTION* description) {
    const DWORD kind = description ? ChooseInterfaceKind(*description) : kInterfaceSystemSti;
    if (!CreateTransport(kind)) {
        LocationReport(kLocRequestArea, kLocNoTransport, kind);
        return 1;
    }
    CASPI* t = Transport();
    if (!t->OpenTransport(1, 4)) {
        LocationReport(kLocRequestArea, kLocOpenFailed, t->ErrorKind());
        return t->ErrorKind();
    }
    if (!t->AllocateBuffer(kCommandBuffer, kCommandBufferSize)) {
        LocationReport(kLocRequestArea, kLocBuffer0Failed, t->ErrorKind());
        return t->ErrorKind();
    }
    if (!t->AllocateBuffer(kFrontImageBuffer, kImageBufferSize)) {
        LocationReport(kLocRequestArea, kLocBuffer1Failed, t->ErrorKind());
        return t->ErrorKind();
    }
    // The result is not checked, so a missing back buffer does not fail Connect. ReadImage tests
    // the buffer before it reads into it.
    t->AllocateBuffer(kBackImageBuffer, kImageBufferSize);
    return 0;
}

BOOL CScanFunc::SetWindow(DWORD, const BYTE* data, DWORD length) { return CScanner::SetWindowDirect(data, length); }

BOOL CScanFunc::ResetDevice() {
    CASPI* t = Transport();
    if (!t) return 0;
    SRB_ExecSCSICmd* srb = t->GetRequestBlock();
    if (!srb) return FailUnsent();
    std::memset(srb, 0, sizeof(*srb));
    srb->SRB_Cmd = SC_RESET_DEV;
    srb->SRB_HaId = HostAdapterId();
    srb->SRB_Target = TargetId();
    FileTrace().TraceRequest(*srb);
    EventTrace().TraceRequest(*srb);
    const BOOL sent = t->SendReset();
    t->ReleaseRequestBlock();
    // The device gets three seconds to restart before the first test command, and the wait also
    // runs when sending failed.
    t->WaitMilliseconds(3000);
    if (!sent) {
        t->SetErrorKind(kTransportFailed);
        return 0;
    }
    for (;;) {
        if (TestUnitReady(nullptr)) {
            t->WaitMilliseconds(500);
            t->SetErrorKind(kTransportOk);
            return 1;
        }
        const BYTE* sense = LastSense();
        // Sense key 6 is UNIT ATTENTION, which a SCSI device reports after a reset, so it means
        // "ask again". Any other failure ends the reset with 0.
        const bool unitAttention =
            t->ErrorKind() == kTransportCheckCondition && sense && (sense[kSenseKeyByte] & 0x0F) == 6;
        if (!unitAttention) return 0;
        t->WaitMilliseconds(500);
    }
}

LONG CScanFunc::ReadImage(DWORD side, BYTE* out, DWORD length, BOOL invert) {
    CASPI* t = Transport();
    if (!t) return 0;
    // A nonzero side is the front with qualifier 0x00; zero is the back with qualifier 0x80.
    const int index = side ? kFrontImageBuffer : kBackImageBuffer;
    const WORD qualifier = side ? 0x00 : 0x80;
    BYTE* sideBuffer = t->BufferAddress(index);
    const DWORD sideSize = t->BufferSize(index);
    // Without a destination the whole request lands in the side's buffer.
    if (!out && length > 0 && (!sideBuffer || length > sideSize)) {
        FailUnsent();
        return 0;
    }
    DWORD piece = CurrentReadBlockSize();
    // A block size of 0 means one single read. With a block of 65536, a length of 100000 is read
    // as 65536 and then 34464 bytes.
    if (piece == 0) piece = length;

    DWORD total = 0;
    while (total < length) {
        const DWORD n = length - total < piece ? length - total : piece;
        DWORD residue = 0;
        BOOL ok;
        if (out) {
            ok = Read(kReadImageData, qualifier, n, out + total, index, &residue, invert);
        } else {
            // Moves the target forward by what has arrived, so the pieces join up in the side's
            // buffer.
            PointCallerBuffer(sideBuffer + total, sideSize - total);
            ok = Read(kReadImageData, qualifier, n, nullptr, kCallerBuffer, &residue, invert);
        }
        if (!ok) {
            PointCallerBuffer(nullptr, 0);
            const BYTE* sense = LastSense();
            // Sense key 3 discards the count and answers -1, except with 0x80/0x13, which means no
            // data yet. That case and other errors answer the bytes read so far.
            const bool mediumError = t->ErrorKind() == kTransportCheckCondition && sense &&
                                     (sense[kSenseKeyByte] & 0x0F) == 3 &&
                                     !(sense[kSenseAscByte] == 0x80 && sense[kSenseAscqByte] == 0x13);
            return mediumError ? -1 : static_cast<LONG>(total);
        }
        // The residue is the part not delivered: 34464 requested with a residue of 4464 adds
        // 30000.
        total += n - residue;
        if (residue) break;  // the page ended
    }
    PointCallerBuffer(nullptr, 0);
    return static_cast<LONG>(total);
}

LONG CScanFunc::ReadImageToMemory(DWORD side, HGLOBAL memory, DWORD length) {
    CASPI* t = Transport();
    if (!t) return -1;
    BYTE* block = memory ? static_cast<BYTE*>(GlobalLock(memory)) : nullptr;
    if (!block) {
        t->SetErrorKind(kTransportNoMemory);
        return -1;
    }
    const SIZE_T size = GlobalSize(memory);
    LONG result = -1;
    // A length beyond the block is refused before anything is sent. Unlike ReadImage, this is one
    // read without pieces, and any failure answers -1.
    if (length <= size) {
        PointCallerBuffer(block, static_cast<DWORD>(size));
        DWORD residue = 0;
        if (Read(kReadImageData, side == 0 ? 0x80 : 0x00, length, nullptr, kCallerBuffer, &residue, ReadReverse()))
            result = static_cast<LONG>(length - residue);
        // The slot must be cleared before GlobalUnlock, since a movable block may change its
        // address once unlocked.
        PointCallerBuffer(nullptr, 0);
    } else {
        FailUnsent();
    }
    GlobalUnlock(memory);
    return result;
}

DWORD CScanFunc::IsOnline() { return TestUnitReady(nullptr) ? 0 : 4; }

BOOL CScanFunc::GetDeviceNames(BYTE*) { return 1; }

BOOL CScanFunc::GetVersionTexts(DWORD first, DWORD second, BYTE* firstOut, BYTE* secondOut) {
    // The size of 10 includes the terminator, so at most nine digits are stored.
    if (firstOut) std::snprintf(reinterpret_cast<char*>(firstOut), 10, "%u", static_cast<unsigned>(first));
    if (secondOut) std::snprintf(reinterpret_cast<char*>(secondOut), 10, "%u", static_cast<unsigned>(second));
    return 1;
}

BOOL CScanFunc::Pause() {
    WaitMs(200);
    return 1;
}

BOOL CScanFunc::GetHardwareStatus4(BYTE page, BYTE subpage, WORD length, BYTE* out) {
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpHardwareStatus4;
    c.cdb[2] = page;
    c.cdb[3] = subpage;
    // The length stands big-endian in bytes 7 and 8, so 0x0102 is sent as 0x01, 0x02. It must
    // equal the transfer length set below.
    PutBe16(&c.cdb[7], length);
    c.direction = SRB_DIR_IN;
    c.length = length;
    c.dataIn = out;
    c.clearDataIn = true;
    return ExecuteCommand(c);
}

}  // namespace vq
