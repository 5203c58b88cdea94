// The two ways a command record reaches the scanner: the scanner-class pass-through
// (IOCTL_SCSISCAN_CMD) and, for rows with the USB-transport flag, the command-block
// exchange on the scanner's bulk pipe.
#include <cstring>

#include "DriverSettings.h"
#include "KVXScanAPI.h"
#include "win32/clock.h"
#include "win32/devices.h"
#include "win32/files.h"

namespace wiadrv {

namespace {

constexpr DWORD kUsbBlockSize = 31;
constexpr DWORD kUsbStatusSize = 13;
constexpr BYTE kUsbCommandSignature = 0x43;
constexpr BYTE kUsbStatusSignature = 0x53;
constexpr size_t kUsbCdbOffset = 19;
// 31 - 19 leaves 12 bytes for the command.
constexpr size_t kUsbCdbRoom = kUsbBlockSize - kUsbCdbOffset;
constexpr size_t kUsbScsiStatus = 9;
constexpr BYTE kScsiGood = 0x00;
constexpr BYTE kScsiCheckCondition = 0x02;
constexpr BYTE kScsiBusy = 0x08;
// Returned when the exchange itself failed and no SCSI status arrived.
constexpr BYTE kNoStatus = 0xFF;
constexpr DWORD kBusyInterval = 50;
// The busy repetitions give up after this long on the platform clock.
constexpr ULONGLONG kBusyDeadline = 30000;

bool IsImageRead(const BYTE* cdb) { return cdb[0] == 0x28 && cdb[2] == 0x00; }
bool IsAnnouncement(const BYTE* cdb) { return cdb[0] == 0xF1 && cdb[1] == 0x10; }

}  // namespace

// False means that a USB command stayed busy until the deadline. True does not mean success: the
// caller must still look at the SRB status and the sense data.
bool CKVXScanAPI::Send(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred) {
    *transferred = 0;
    if (Model().UsbTransport) return UsbExchange(cmd, data, transferred);
    SendIoctl(cmd, data, transferred);
    return true;
}

void CKVXScanAPI::SendIoctl(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred) {
    // The outcome is read from the SRB status and the sense data, not from the call.
    DWORD returned = 0;
    DeviceIoControl(m_hPort, IOCTL_SCSISCAN_CMD, &cmd, sizeof(cmd), data, cmd.TransferLength, &returned, nullptr);
    *transferred = returned;
}

// Repeats the command while the scanner answers busy. One deadline covers the repetitions and the
// sense requests inside them; it is checked between attempts, so it does not interrupt a read or
// write in progress.
bool CKVXScanAPI::UsbExchange(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred) {
    const ULONGLONG start = plat::clock_now_ms();
    const ULONGLONG deadline = start + kBusyDeadline;
    bool timedOut = false;
    for (;;) {
        UsbOnce(cmd, data, transferred, deadline, &timedOut);
        if (timedOut) return false;
        if (SRB_STATUS(*cmd.pSrbStatus) != SRB_STATUS_BUSY) return true;
        if (plat::clock_now_ms() >= deadline) return false;
        Sleep(kBusyInterval);
    }
}

void CKVXScanAPI::UsbOnce(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred, ULONGLONG deadline, bool* timedOut) {
    *transferred = 0;
    *cmd.pSrbStatus = 0;
    // Cleared before each attempt, so that the test of sense byte 2 at the end never sees a bit
    // left by an earlier one.
    std::memset(cmd.pSenseBuffer, 0, cmd.SenseLength);
    const BYTE* cdb = cmd.Cdb;
    const bool imageRead = IsImageRead(cdb);
    // Each side has its own flag, chosen by byte 5 of the command; it says whether the next image
    // READ of that side must be announced first.
    BOOL& announce = cdb[5] == 0x80 ? m_bAnnounceBack : m_bAnnounceFront;
    if (imageRead) {
        if (announce) {
            // The scanner wants the READ announced with a SCANNER CONTROL of its length.
            SCSISCAN_CMD control;
            std::memset(&control, 0, sizeof(control));
            BYTE controlStatus = 0;
            BYTE controlSense[18] = {};
            control.Size = sizeof(control);
            control.CdbLength = 10;
            control.SenseLength = sizeof(controlSense);
            control.pSrbStatus = &controlStatus;
            control.pSenseBuffer = controlSense;
            control.Cdb[0] = 0xF1;
            control.Cdb[1] = 0x10;
            control.Cdb[2] = cdb[5] == 0x80 ? 0x80 : 0x00;
            // The transfer length is copied from the READ, high byte first: 61200 bytes are 0x00,
            // 0xEF, 0x10.
            control.Cdb[6] = cdb[6];
            control.Cdb[7] = cdb[7];
            control.Cdb[8] = cdb[8];
            DWORD none = 0;
            const BYTE scsi = UsbSingle(control, nullptr, &none, deadline, timedOut);
            *cmd.pSrbStatus = controlStatus;
            // The announcement's status and sense go into the caller's command, so its failure is
            // reported as that of the READ. The flag stays set, and a repetition announces again.
            std::memcpy(cmd.pSenseBuffer, controlSense, cmd.SenseLength < 18 ? cmd.SenseLength : 18);
            if (scsi != kScsiGood) return;  // not read; a busy answer repeats both
            announce = FALSE;
        }
    } else if (!IsAnnouncement(cdb)) {
        // Any other command makes the next READ of either side need an announcement. An
        // announcement sent by the caller itself is exempt.
        m_bAnnounceFront = TRUE;
        m_bAnnounceBack = TRUE;
    }
    const BYTE scsi = UsbSingle(cmd, data, transferred, deadline, timedOut);
    // A failed or busy READ must be announced again. Bit 0x20 of sense byte 2 marks an incorrect
    // length, where data ended early; that counts as a completed READ.
    if (imageRead) announce = scsi != kScsiGood && !(cmd.pSenseBuffer[2] & 0x20) ? TRUE : FALSE;
}

// Runs one command block, its optional data phase and the status block, in that order. The SRB
// status starts as an error, so each early return already reports failure.
BYTE CKVXScanAPI::UsbSingle(SCSISCAN_CMD& cmd, BYTE* data, DWORD* transferred, ULONGLONG deadline, bool* timedOut) {
    *transferred = 0;
    *cmd.pSrbStatus = SRB_STATUS_ERROR;
    BYTE block[kUsbBlockSize] = {};
    block[0] = kUsbCommandSignature;
    // The block has room for 12 command bytes.
    const size_t cdbBytes = cmd.CdbLength < kUsbCdbRoom ? cmd.CdbLength : kUsbCdbRoom;
    std::memcpy(block + kUsbCdbOffset, cmd.Cdb, cdbBytes);
    if (!UsbWrite(block, sizeof(block))) return kNoStatus;
    if (cmd.SrbFlags & SRB_FLAGS_DATA_OUT) {
        if (cmd.TransferLength && !UsbWrite(data, cmd.TransferLength)) return kNoStatus;
        *transferred = cmd.TransferLength;
    } else if (cmd.SrbFlags & SRB_FLAGS_DATA_IN) {
        if (!UsbRead(data, cmd.TransferLength, transferred)) return kNoStatus;
    }
    BYTE status[kUsbStatusSize] = {};
    if (!UsbReadStatus(status)) return kNoStatus;
    const BYTE scsi = status[kUsbScsiStatus];
    switch (scsi) {
    case kScsiGood:
        *cmd.pSrbStatus = SRB_STATUS_SUCCESS;
        break;
    case kScsiCheckCondition:
        // Sets the SRB status itself and may set timedOut.
        UsbRequestSense(cmd, deadline, timedOut);
        break;
    case kScsiBusy:
        *cmd.pSrbStatus = SRB_STATUS_BUSY;
        break;
    default:
        *cmd.pSrbStatus = SRB_STATUS_ERROR;
        break;
    }
    return scsi;
}

void CKVXScanAPI::UsbRequestSense(SCSISCAN_CMD& cmd, ULONGLONG deadline, bool* timedOut) {
    for (;;) {
        BYTE block[kUsbBlockSize] = {};
        block[0] = kUsbCommandSignature;
        block[kUsbCdbOffset] = 0x03;
        // REQUEST SENSE carries its allocation length in command byte 4.
        block[kUsbCdbOffset + 4] = cmd.SenseLength;
        BYTE status[kUsbStatusSize] = {};
        DWORD read = 0;
        if (!UsbWrite(block, sizeof(block)) || !UsbRead(cmd.pSenseBuffer, cmd.SenseLength, &read) ||
            !UsbReadStatus(status)) {
            *cmd.pSrbStatus = SRB_STATUS_ERROR;
            return;
        }
        *cmd.pSrbStatus = SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID;
        // Loops just while the sense request itself is answered busy; any other status ends it
        // with the sense data as read.
        if (status[kUsbScsiStatus] != kScsiBusy) return;
        if (plat::clock_now_ms() >= deadline) {
            *timedOut = true;
            return;
        }
        Sleep(kBusyInterval);
    }
}

// A partial write counts as failure.
bool CKVXScanAPI::UsbWrite(const BYTE* bytes, DWORD length) {
    DWORD written = 0;
    return WriteFile(m_hPort, bytes, length, &written, nullptr) && written == length;
}

bool CKVXScanAPI::UsbRead(BYTE* data, DWORD length, DWORD* read) {
    *read = 0;
    // The piece size is read from the settings once per object, so a later change has no effect on
    // it.
    if (!m_bReadBufSizeRead) {
        m_nReadBufSize = static_cast<LONG>(ReadUsbReadBufSize());
        m_bReadBufSizeRead = true;
    }
    const DWORD piece = static_cast<DWORD>(m_nReadBufSize);
    // Zero, or a piece larger than the request, means a single read.
    if (piece == 0 || piece > length) {
        DWORD n = 0;
        if (!ReadFile(m_hPort, data, length, &n, nullptr)) return false;
        *read = n;
        return true;
    }
    DWORD total = 0;
    while (total < length) {
        // With pieces of 65536, a request for 150000 bytes is read as 65536, 65536 and 18928.
        const DWORD want = length - total < piece ? length - total : piece;
        DWORD n = 0;
        if (!ReadFile(m_hPort, data + total, want, &n, nullptr)) return false;
        total += n;
        // A short piece ends the transfer and still returns true, so the caller must compare the
        // count with what it asked for.
        if (n < want) break;
    }
    *read = total;
    return true;
}

// Accepts just a full 13-byte block with the right signature, so stray data is not taken for a
// status.
bool CKVXScanAPI::UsbReadStatus(BYTE* status) {
    DWORD n = 0;
    if (!ReadFile(m_hPort, status, kUsbStatusSize, &n, nullptr) || n != kUsbStatusSize) return false;
    return status[0] == kUsbStatusSignature;
}

}  // namespace wiadrv
