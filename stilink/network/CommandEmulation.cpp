// The command emulation: every command block that reaches the link through Escape is
// answered as a locally attached scanner would answer it, from the information the link
// read from the scanner, from the session state, or over the session.
#include <cstring>

#include "NetworkScanFunc.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/profile.h"
#include "win32/shell_folders.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace lanscan {

// A block may come without a buffer or with length 0, so both are checked before memset. Handlers
// that call this first answer zeros wherever they write no data afterwards, instead of leaving the
// caller's old bytes in place.
void CommandBlock::ClearData() const {
    if (data && length) std::memset(data, 0, length);
}

// Copies at most the length the caller asked for, so a short request gets the start of the answer:
// a 32-byte answer into an 8-byte buffer writes bytes 0 to 7. When the buffer is longer than the
// answer, the rest stays as it was, which is why handlers with short answers call ClearData first
// if the tail has to be zero.
void CommandBlock::PutData(const BYTE* bytes, size_t count) const {
    if (!data) return;
    const size_t n = count < length ? count : length;
    if (n) std::memcpy(data, bytes, n);
}

}  // namespace lanscan

namespace {

using lanscan::CommandBlock;

// Returns -1 for a foreign character, so callers must test the sign before they shift the result
// into a number.
int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A text of hexadecimal digits as a number; anything else reads as 0.
DWORD hex_value(const char* text) {
    DWORD v = 0;
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p) {
        int d = hex_digit(*p);
        // One foreign character discards the digits read so far: "1G" gives 0, not 1.
        if (d < 0) return 0;
        // Four bits for each digit: "1A" goes from 0x01 to 0x1A, which is 26. Digits before the
        // last eight are shifted out of the 32 bits.
        v = (v << 4) | static_cast<DWORD>(d);
    }
    return v;
}

// Reads four bytes with the most significant first, whatever the host's byte order: 00 03 0D 40 is
// 200000. The casts widen each byte to unsigned before the shift, so a first byte of 0x80 or more
// doesn't shift into the sign bit of an int.
DWORD be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

// The mutex is only a marker that is tested for existence and never waited on. Its name carries
// the process id, so each process has its own marker. The handle is closed at once because an open
// handle would itself keep the mutex alive and make later checks succeed.
bool eeprom_mutex_exists() {
    char name[64];
    std::snprintf(name, sizeof(name), "Global\\TavolinIPMutex_EEPROM_%u", static_cast<unsigned>(GetCurrentProcessId()));
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!m) return false;
    CloseHandle(m);
    return true;
}

// Lowers both copies byte by byte and searches the first for the second. The cast to unsigned char
// is needed because tolower is undefined for negative values, which a plain char above 0x7F can
// have. An empty part is found in every text.
bool contains_nocase(const std::string& text, const std::string& part) {
    std::string a = text, b = part;
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return a.find(b) != std::string::npos;
}

// The pending diagnostic command equals the start of a 16-byte text over its own length.
bool pending_is(const std::vector<BYTE>& pending, const char* text) {
    // The size limit comes before memcmp so that the comparison can't run past the 16 characters
    // of the text; a text passed here must therefore have at least 16. A shorter command matches
    // as a prefix: the 13 bytes "DEBUG,E2T,RED" match "DEBUG,E2T,RED   ". An empty command matches
    // nothing.
    return !pending.empty() && pending.size() <= 16 && std::memcmp(pending.data(), text, pending.size()) == 0;
}

}  // namespace

// ---- Sense forms ----------------------------------------------------------------------

void CNetworkScanFunc::SetSense(const CommandBlock& c, BYTE key, BYTE asc, BYTE ascq) const {
    // The request status depends on the session state: 39 while m_nOccupied is 2, otherwise 4. The
    // sense bytes are filled the same way in both cases. 0xF0 marks fixed-format sense data for
    // the current command with the valid bit set, and key, ASC and ASCQ go to bytes 2, 12 and 13
    // of that format.
    c.status->RequestStatus = m_nOccupied == 2 ? 39 : 4;
    c.status->Sense[0] = 0xF0;
    c.status->Sense[2] = key;
    c.status->Sense[12] = asc;
    c.status->Sense[13] = ascq;
}

void CNetworkScanFunc::SetSenseCode(const CommandBlock& c, const std::string& code) const {
    // Two digits each for key, ASC and ASCQ; a missing or foreign digit reads as 0.
    BYTE v[3] = {0, 0, 0};
    // "038035" is read in pairs: key 0x03, ASC 0x80, ASCQ 0x35. The index is checked against the
    // size before each digit is read, so a code of "03" gives key 3 and zeros for the other two.
    for (int i = 0; i < 3; ++i) {
        int hi = static_cast<size_t>(2 * i) < code.size() ? hex_digit(code[2 * i]) : -1;
        int lo = static_cast<size_t>(2 * i + 1) < code.size() ? hex_digit(code[2 * i + 1]) : -1;
        v[i] = static_cast<BYTE>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
    SetSense(c, v[0], v[1], v[2]);
}

// A lost connection is told by request status 40 alone. The four bytes SetSense writes are zeroed
// so that the sense of an earlier command isn't taken for the reason of this failure.
void CNetworkScanFunc::SetConnectionFailure(const CommandBlock& c) const {
    c.status->RequestStatus = 40;
    c.status->Sense[0] = 0;
    c.status->Sense[2] = 0;
    c.status->Sense[12] = 0;
    c.status->Sense[13] = 0;
}

// Returns a copy that is made while the request lock is still held, so the caller can use the text
// after another thread has changed m_szDetected.
std::string CNetworkScanFunc::DetectedCode() const {
    lanscan::RequestLock lock;
    return m_szDetected;
}

// ---- Dispatch -------------------------------------------------------------------------

int CNetworkScanFunc::Done(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    return 1;
}

// Runs a handler between an entry and an exit trace line and passes its result through. The
// handler is a pointer to a member, so a new command needs only a case in the dispatcher and a
// method of this signature.
int CNetworkScanFunc::Traced(const char* name, int (CNetworkScanFunc::*handler)(const CommandBlock&),
                             const CommandBlock& c, bool lineFeed) {
    const char* end = lineFeed ? "\n" : "";
    m_log.TraceF("-In %s-%s", name, end);
    const int result = (this->*handler)(c);
    m_log.TraceF("-Out %s-%s", name, end);
    return result;
}

// Returns false so that OpenSession can leave with it directly, with the status already set.
// Leaving at this point is what keeps the switch of scheme and the search from running after a
// rejected certificate.
bool CNetworkScanFunc::CertificateRejected(const CommandBlock& c) {
    m_log.TraceF("Session to %s not opened: its certificate was rejected; no other scheme is tried.",
                 m_szScannerIp.c_str());
    SetConnectionFailure(c);
    return false;
}

// Tries in order the known scheme, the other scheme, and a search on the network followed by one
// more attempt. Success at any stage sets g_bSessionOpen and returns true; each false return has
// filled the status. An occupied scanner did answer, so it ends the attempts and is reported as
// sense rather than as a connection failure. A rejected certificate ends them at every stage.
bool CNetworkScanFunc::OpenSession(const CommandBlock& c) {
    SetScannerUrls(m_bHttps);
    int result = CreateSession(m_nCreateSessionTimeOut);
    if (result == lanscan::kSessionOk) {
        g_bSessionOpen = 1;
        return true;
    }
    // Whoever answers on the scanner's address with a certificate that is not the trusted
    // one must not get the token over plain HTTP, nor have the scheme rewritten.
    if (result == lanscan::kSessionCertificateRejected) return CertificateRejected(c);
    if (result != lanscan::kSessionOccupied) {
        // The scheme flag and the URLs must change together, since SetScannerUrls is given the
        // flag and the next CreateSession relies on the result. The flag stays switched when the
        // attempt fails, so the attempt after Rediscover doesn't go back to the first scheme here.
        m_bHttps = m_bHttps ? 0 : 1;
        SetScannerUrls(m_bHttps);
        result = CreateSession(2);
        if (result == lanscan::kSessionCertificateRejected) return CertificateRejected(c);
        if (result != lanscan::kSessionOk && result != lanscan::kSessionOccupied) {
            if (!Rediscover()) {
                SetConnectionFailure(c);
                return false;
            }
            result = CreateSession(2);
            if (result == lanscan::kSessionCertificateRejected) return CertificateRejected(c);
            if (result != lanscan::kSessionOk && result != lanscan::kSessionOccupied) {
                SetConnectionFailure(c);
                return false;
            }
        }
        // The scheme is written to the ini file only when a session really opened after the first
        // attempt failed. An occupied answer leaves the stored value alone.
        if (result == lanscan::kSessionOk)
            WritePrivateProfileStringA(lanscan::kModelName, "HTTPS", m_bHttps ? "1" : "0", m_szIniFileName.c_str());
    }
    if (result == lanscan::kSessionOccupied) {
        SetSenseCode(c, "038035");
        return false;
    }
    g_bSessionOpen = 1;
    return true;
}

// The first command while no session is open also opens one and is then dispatched like any other.
// A return of 0 means the session could not be opened or closed or the connection is in error.
// After dispatch the result is 1 whatever the handler returned, so a caller has to read the
// command's outcome from RequestStatus.
int CNetworkScanFunc::CommandExec(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // Without the marker the cached EEPROM image is no longer valid for this process. It is zeroed
    // and marked stale, which makes the next EEPROM request in ReceiveDiagnostic fetch the data
    // again instead of answering from the cache.
    if (!eeprom_mutex_exists()) {
        std::memset(m_Eeprom, 0, sizeof(m_Eeprom));
        m_bDeviceDataStale = 1;
    }

    // The lock covers the test of g_bSessionOpen and the whole opening that follows. A second
    // thread arriving meanwhile waits and then finds the session open, instead of opening another.
    // Every way out of the opening branch has to leave the section, and the handlers run outside
    // it.
    EnterCriticalSection(&g_csCommand);
    if (g_bSessionOpen) {
        LeaveCriticalSection(&g_csCommand);
        if (c.op() == 0xFF) {
            Trace("Close Session will run in CommandExec.");
            if (CloseSession() != lanscan::kSessionOk) {
                SetConnectionFailure(c);
                return 0;
            }
            if (g_bRestartLauncher) StartLanStarter();
        }
    } else {
        if (!GetScannerInfo()) {
            CopyInfoIniFile();
            SetConnectionFailure(c);
            LeaveCriticalSection(&g_csCommand);
            return 0;
        }
        CopyInfoIniFile();
        // A host whose path contains the launcher's name skips LanStarterCheck, because the second
        // operand is evaluated only when the name is absent. For other hosts a failed check ends
        // the command before any session is opened.
        if (!contains_nocase(m_szHostPath, lanscan::kLauncherName) && !LanStarterCheck()) {
            Trace("LanStarterCheck() return FALSE");
            SetConnectionFailure(c);
            LeaveCriticalSection(&g_csCommand);
            return 0;
        }
        const bool opened = OpenSession(c);
        LeaveCriticalSection(&g_csCommand);
        if (!opened) return 0;
    }
    // Tested after both branches, so it stops a command on a session that was already open as well
    // as one on a new session.
    if (g_bConnectionError) {
        SetConnectionFailure(c);
        return 0;
    }

    // Each case sets its outcome in the status, which was preset to 1 at the start. An operation
    // code or read type without a case answers sense 5/24/0, in SCSI terms an illegal request with
    // an invalid field in the command block.
    switch (c.op()) {
        case 0x00: Traced("TestUnitReady", &CNetworkScanFunc::Done, c); break;
        case 0x12: Traced("Inquiry", &CNetworkScanFunc::Inquiry, c); break;
        case 0x15: Traced("ModeSelect", &CNetworkScanFunc::HandleModeSelect, c); break;
        case 0x1A: Traced("ModeSense", &CNetworkScanFunc::Done, c); break;
        case 0x1B: Traced("Scan", &CNetworkScanFunc::HandleScan, c); break;
        case 0x1C: Traced("ReceiveDiagnosticResult", &CNetworkScanFunc::ReceiveDiagnostic, c); break;
        case 0x1D: Traced("SendDiagnostic", &CNetworkScanFunc::SendDiagnostic, c); break;
        case 0x24: Traced("SetWindow", &CNetworkScanFunc::SetWindow, c); break;
        case 0x28:
            switch (c.cdb[2]) {
                case 0x00: Traced("Read", &CNetworkScanFunc::HandleRead, c); break;
                case 0x80: Traced("Read80", &CNetworkScanFunc::ReadPageInfo, c); break;
                case 0x84: Traced("Read84", &CNetworkScanFunc::ReadPaperHeight, c); break;
                case 0x87: Traced("Read87", &CNetworkScanFunc::ReadVerticalLine, c); break;
                default: SetSense(c, 5, 0x24, 0); break;
            }
            break;
        case 0x2A:
            Traced("Send", c.cdb[2] == 0xA0 ? &CNetworkScanFunc::HandleSend : &CNetworkScanFunc::Done, c);
            break;
        case 0x31: Traced("ObjectPosition", &CNetworkScanFunc::HandleObjectPosition, c); break;
        case 0xC1: Traced("Imprinter", &CNetworkScanFunc::Done, c, true); break;
        case 0xC2: Traced("GetHardwareStatus", &CNetworkScanFunc::GetHardwareStatus, c); break;
        case 0xC3: Traced("GetHardwareStatus2", &CNetworkScanFunc::GetHardwareStatus2, c); break;
        case 0xC4: Traced("GetHardwareStatus3", &CNetworkScanFunc::GetHardwareStatus3, c); break;
        case 0xC5: Traced("GetHardwareStatus4", &CNetworkScanFunc::GetHardwareStatus4, c); break;
        case 0xF1: Traced("ScannerControl", &CNetworkScanFunc::HandleScannerControl, c); break;
        case 0xF2: Traced("DeviceRestart", &CNetworkScanFunc::Done, c, true); break;
        default: SetSense(c, 5, 0x24, 0); break;  // 0xFF, the end of the session, too
    }
    return 1;
}

// The reduced command set, served without opening a session here. 0xFE reads the scanner
// information and device data afresh on each call, trying the other scheme once if the first
// fails. The other commands use cached data where they have it and need the scanner information
// read once beforehand.
int CNetworkScanFunc::InfoToolExec(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    if (c.op() == 0xFE) {
        if (!GetScannerInfo()) {
            SetConnectionFailure(c);
            return 0;
        }
        CopyInfoIniFile();
        SetScannerUrls(m_bHttps);
        if (!ParseGETMethod()) {
            // A refused certificate is not retried over the other scheme either.
            if (m_bCertificateRejected) {
                SetConnectionFailure(c);
                return 0;
            }
            m_bHttps = m_bHttps ? 0 : 1;
            SetScannerUrls(m_bHttps);
            if (!ParseGETMethod()) {
                SetConnectionFailure(c);
                return 0;
            }
        }
        return 1;
    }
    // The flag is cleared only after the information was read, so a failed first command leaves
    // the next one to try again. The URLs must be set before a handler such as Inquiry calls
    // ParseGETMethod.
    if (g_bFirstInfoCommand) {
        if (!GetScannerInfo()) {
            CopyInfoIniFile();
            SetConnectionFailure(c);
            return 0;
        }
        SetScannerUrls(m_bHttps);
        CopyInfoIniFile();
        g_bFirstInfoCommand = 0;
    }
    switch (c.op()) {
        case 0x00: Traced("TestUnitReady", &CNetworkScanFunc::Done, c); break;
        case 0x12: Traced("Inquiry", &CNetworkScanFunc::Inquiry, c); break;
        case 0x1C: Traced("ReceiveDiagnosticResult", &CNetworkScanFunc::ReceiveDiagnostic, c); break;
        case 0x1D: Traced("SendDiagnostic", &CNetworkScanFunc::SendDiagnostic, c); break;
        case 0xC1: Traced("Imprinter", &CNetworkScanFunc::Done, c, true); break;
        case 0xC2: Traced("GetHardwareStatus", &CNetworkScanFunc::InfoToolHardwareStatus, c); break;
        case 0xC3:
        case 0xC4:
            // These two are accepted here without a query to the scanner: the caller gets a zeroed
            // buffer and success.
            c.ClearData();
            c.status->RequestStatus = 1;
            break;
        case 0xC5: Traced("GetHardwareStatus4", &CNetworkScanFunc::InfoToolHardwareStatus4, c); break;
        case 0xF1: Traced("ScannerControl", &CNetworkScanFunc::HandleScannerControl, c); break;
        case 0xF2: Traced("DeviceRestart", &CNetworkScanFunc::Done, c, true); break;
        default: SetSense(c, 5, 0x24, 0); break;
    }
    return 1;
}

// ---- Answers from the information and the session state -------------------------------

int CNetworkScanFunc::Inquiry(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    if (c.cdb[1] == 0) {
        if (!m_bProductDataPresent && !ParseGETMethod()) {
            SetConnectionFailure(c);
            Trace("Inquiry return FALSE");
            return 0;
        }
        c.PutData(m_ProductData, sizeof(m_ProductData));
        return 1;
    }
    if (c.cdb[1] == 1 && c.cdb[2] == 0xF0) {
        if (!m_bVitalProductDataPresent && !ParseGETMethod()) {
            SetConnectionFailure(c);
            return 0;
        }
        c.PutData(m_VitalProductData, sizeof(m_VitalProductData));
        return 1;
    }
    SetSense(c, 5, 0x24, 0);
    Trace("Inquiry return FALSE 3");
    return 0;
}

// The second half of a pair: SendDiagnostic stores the command text and this method answers it.
// With no stored text, or with one it doesn't know, it succeeds with a zeroed buffer. When
// fetching fails it returns before the text is cleared, so the caller can repeat the receive
// without sending the command again.
int CNetworkScanFunc::ReceiveDiagnostic(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    if (m_PendingDiagnostic.empty()) return 1;
    if (pending_is(m_PendingDiagnostic, "DEBUG,E2T,RED   ") || pending_is(m_PendingDiagnostic, "DEBUG,E2T,RED  W")) {
        // The cached image is used only when the marker exists and nothing has marked the image
        // stale. Either condition failing forces a fetch, and the stale mark is removed only after
        // that fetch succeeded.
        if (eeprom_mutex_exists() && !m_bDeviceDataStale) {
            Trace("GetDeviceData is skipped to reduce scanning time (EEPROM data is still available");
        } else if (!ParseGETMethod()) {
            SetConnectionFailure(c);
            Trace("ReceiveDiag return FALSE (GetDeviceData failed)");
            return 0;
        }
        c.PutData(m_Eeprom, sizeof(m_Eeprom));
        m_bDeviceDataStale = 0;
    } else if (pending_is(m_PendingDiagnostic, "GET FIRMVERSION ")) {
        if (!m_bFirmwarePresent && !ParseGETMethod()) {
            SetConnectionFailure(c);
            Trace("ReceiveDiag return FALSE (GetDeviceData failed)");
            return 0;
        }
        c.PutData(m_FirmwareRecord, sizeof(m_FirmwareRecord));
    }
    m_PendingDiagnostic.clear();
    return 1;
}

int CNetworkScanFunc::SendDiagnostic(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // Replaces any earlier text, so only the last command sent is answered. Without a buffer both
    // ends of the range are null, which leaves the pending command empty.
    m_PendingDiagnostic.assign(c.data, c.data ? c.data + c.length : c.data);
    return 1;
}

int CNetworkScanFunc::SetWindow(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // What is held for reading on either side belongs to the previous window, so both are dropped
    // before the new one is stored.
    m_Read[lanscan::kFront].Drop();
    m_Read[lanscan::kBack].Drop();
    StoreWindow(c);
    return 1;
}

int CNetworkScanFunc::ReadPageInfo(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    // While a download thread exists the page record isn't read and the page buffers aren't freed;
    // the caller gets zeros with a good status.
    if (DownloadThreadExists()) return 1;
    const int side = c.cdb[5] == 0 ? lanscan::kFront : lanscan::kBack;
    BYTE answer[32];
    // Works on a copy because byte 16 is set for this answer alone and must not change the stored
    // record.
    std::memcpy(answer, m_PageRecord[side], sizeof(answer));
    // The flag is good for one answer: if it is set, the first read returns 1 in byte 16 and
    // clears it, and the next read of that side returns 0xC1. A front read that finds its flag
    // clear also clears the back's, so a flag left over on the back can't show up in a later
    // answer.
    if (m_Side[side].cropDeskew) {
        answer[16] = 1;
        m_Side[side].cropDeskew = 0;
    } else {
        answer[16] = 0xC1;
        if (side == lanscan::kFront) m_Side[lanscan::kBack].cropDeskew = 0;
    }
    c.PutData(answer, sizeof(answer));
    FreePageBuffers();
    return 1;
}

int CNetworkScanFunc::ReadPaperHeight(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    const int side = c.cdb[5] == 0 ? lanscan::kFront : lanscan::kBack;
    const DWORD h = m_Side[side].paperHeight;
    // The height goes out as 24 bits, most significant first, in bytes 2 to 4: 0x1234 becomes 00
    // 12 34. Higher bits are not sent.
    BYTE answer[8] = {0, 0, static_cast<BYTE>(h >> 16), static_cast<BYTE>(h >> 8), static_cast<BYTE>(h), 0, 0, 0};
    c.PutData(answer, sizeof(answer));
    return 1;
}

int CNetworkScanFunc::ReadVerticalLine(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // Byte 0 reports the function as on if either setting enables it, but the per-side bits in
    // byte 1 are given only when the task setting itself does. With just the EEPROM setting
    // enabled the answer is 80 00.
    const bool vl = m_TaskSettings.verticalLine == "enable";
    BYTE answer[8] = {};
    if (vl || m_TaskSettings.eepromVerticalLine == "enable") answer[0] = 0x80;
    if (vl) {
        if (m_DeviceStatus.verticalLineBack) answer[1] |= 0x01;
        if (m_DeviceStatus.verticalLineFront) answer[1] |= 0x10;
    }
    c.PutData(answer, sizeof(answer));
    return 1;
}

// Queries the scanner through GetSession and packs the resulting m_DeviceStatus into 32 bytes. An
// occupied session is reported as sense and any other failure as a lost connection; in both cases
// the buffer stays zeroed.
int CNetworkScanFunc::GetHardwareStatus(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    const int result = GetSession(1);
    if (result == lanscan::kSessionOccupied) {
        SetSenseCode(c, "038035");
        return 0;
    }
    if (result != lanscan::kSessionOk) {
        SetConnectionFailure(c);
        return 0;
    }
    const DeviceStatus& d = m_DeviceStatus;
    BYTE a[32] = {};
    // An open cover takes precedence: 0xE0 is sent and the hopper state isn't looked at.
    a[3] = d.adfCover ? 0xE0 : (d.hopperEmpty ? 0x80 : 0);
    a[4] = static_cast<BYTE>((d.sleep ? 0x80 : 0) | (d.cleaning ? 0x40 : 0) | (d.sendToButton ? 0x04 : 0) |
                             (d.manualFeedButton ? 0x02 : 0) | (d.scanButton ? 0x01 : 0));
    a[5] = static_cast<BYTE>((d.pickRollerAlarm ? 0x80 : 0) | (d.brakeRollerAlarm ? 0x20 : 0));
    // Function numbers up to 10 fit in the low four bits of byte 5, below the roller alarm bits.
    // Larger ones go to byte 15 with bit 0x04 of byte 14 as the sign to look there. Function 3
    // gives a 3 in byte 5; function 12 leaves byte 5 without a number and sets byte 15 to 12.
    if (d.sendToButton && d.functionNumber <= 10) a[5] |= d.functionNumber;
    a[6] = static_cast<BYTE>((d.pauseButton ? 0x08 : 0) | (d.manualFeedTimeOut ? 0x02 : 0) | (m_bMultifeed ? 0x01 : 0));
    // The error code is kept as hexadecimal text and only its low byte is sent: "0180" gives 0x80,
    // and text that isn't hexadecimal gives 0.
    a[7] = static_cast<BYTE>(hex_value(d.deviceErrorCode));
    a[14] = d.mfImageHolding ? 0x02 : 0;
    if (d.sendToButton && d.functionNumber > 10) {
        a[14] |= 0x04;
        a[15] = d.functionNumber;
    }
    a[19] = 1;
    c.PutData(a, sizeof(a));
    return 1;
}

int CNetworkScanFunc::GetHardwareStatus2(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // The result of the query isn't examined, so the answer is built from whatever m_DeviceStatus
    // holds afterwards.
    GetSession(2);
    BYTE a[64] = {};
    a[1] = static_cast<BYTE>(hex_value(m_DeviceStatus.deviceErrorCode));
    c.PutData(a, sizeof(a));
    return 1;
}

int CNetworkScanFunc::GetHardwareStatus3(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    GetSession(3);
    const DeviceStatus& d = m_DeviceStatus;
    BYTE a[128] = {};
    a[6] = static_cast<BYTE>((d.pickRollerExist ? 0x80 : 0) | (d.pickRollerAlarm ? 0x40 : 0) |
                             (d.pickRollerError ? 0x20 : 0));
    a[8] = static_cast<BYTE>((d.brakeRollerExist ? 0x80 : 0) | (d.brakeRollerAlarm ? 0x40 : 0) |
                             (d.brakeRollerError ? 0x20 : 0));
    a[12] = d.cleaning ? 0x40 : 0;
    // These counters come from the cached EEPROM image, which isn't fetched here, so they are zero
    // until ReceiveDiagnostic or another reader has filled it. The first one has the top bit of
    // its last byte inverted: 00 00 00 05 goes out as 00 00 00 85. The second is copied unchanged.
    std::memcpy(a + 40, m_Eeprom + 424, 4);
    a[43] ^= 0x80;
    std::memcpy(a + 44, m_Eeprom + 412, 4);
    c.PutData(a, sizeof(a));
    return 1;
}

// A path set in m_szVlInfoFile takes precedence; otherwise the file lies under the application
// data folder shared by all users.
std::string CNetworkScanFunc::VlInfoFile() const {
    if (!m_szVlInfoFile.empty()) return m_szVlInfoFile;
    char common[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    return std::string(common) + "\\Melkora\\Quillmoor\\vlinfo.ini";
}

int CNetworkScanFunc::GetHardwareStatus4(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    // For these two values the command succeeds without a query and without touching the buffer.
    if (c.cdb[2] == 1 || c.cdb[2] == 3) return 1;
    GetSession(4);
    const DeviceStatus& d = m_DeviceStatus;
    const std::string file = VlInfoFile();
    // The line state is left in an ini file, where InfoToolHardwareStatus4 can find it without a
    // session. The MAC address goes with it because the file holds the state of one scanner, and a
    // reader must be able to tell whose it is.
    WritePrivateProfileStringA("CheckVL", "MAC_ADDRESS", m_szMacAddr.c_str(), file.c_str());
    WritePrivateProfileStringA("CheckVL", "Front", d.verticalLineFront ? "1" : "0", file.c_str());
    WritePrivateProfileStringA("CheckVL", "Back", d.verticalLineBack ? "1" : "0", file.c_str());
    BYTE a[9] = {};
    if (m_TaskSettings.verticalLine == "enable" || m_TaskSettings.eepromVerticalLine == "enable") a[1] = 0x80;
    a[2] = static_cast<BYTE>((d.verticalLineFront ? 0x10 : 0) | (d.verticalLineBack ? 0x01 : 0));
    c.PutData(a, sizeof(a));
    return 1;
}

// Derives the wear warnings from the EEPROM counters instead of asking for the current status. The
// image is fetched only if it hasn't been read yet, so counters may be older than the last scan.
int CNetworkScanFunc::InfoToolHardwareStatus(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    if (!m_bEepromPresent && !ParseGETMethod()) {
        SetConnectionFailure(c);
        Trace("GetHardwareStatus_ForSCA return FALSE (GetDeviceData failed)");
        return 0;
    }
    // A stored limit of 0 counts as not set and is replaced by the fallback; otherwise a zero
    // limit would raise the warning at any counter value.
    auto limit = [&](size_t offset, DWORD fallback) {
        const DWORD v = be32(m_Eeprom + offset);
        return v == 0 ? fallback : v;
    };
    BYTE a[32] = {};
    const double pick = be32(m_Eeprom + 400), pickLimit = limit(464, 200000);
    const double brake = be32(m_Eeprom + 404), brakeLimit = limit(468, 200000);
    const DWORD clean = be32(m_Eeprom + 424), cleanLimit = limit(472, 5000);
    // Roller warnings start at 95 percent of the limit: with the fallback of 200000 that is
    // 190000. The cleaning counter below has no such margin and must reach its full limit, 5000 by
    // default.
    if (pick >= 0.95 * pickLimit) {
        a[5] |= 0x20;
        a[6] |= 0x40;
    }
    if (brake >= 0.95 * brakeLimit) {
        a[5] |= 0x80;
        a[6] |= 0x40;
    }
    if (clean >= cleanLimit) a[4] |= 0x40;
    c.PutData(a, sizeof(a));
    return 1;
}

int CNetworkScanFunc::InfoToolHardwareStatus4(const CommandBlock& c) {
    c.status->RequestStatus = 1;
    c.ClearData();
    BYTE a[9] = {};
    // Value 1 gets a fixed answer, value 2 gets the state GetHardwareStatus4 last saved, and other
    // values get zeros.
    if (c.cdb[2] == 1) {
        a[1] = 0xFF;
    } else if (c.cdb[2] == 2) {
        char common[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
        const std::string file = std::string(common) + "\\Melkora\\Quillmoor\\vlinfo.ini";
        char mac[64] = {};
        GetPrivateProfileStringA("CheckVL", "MAC_ADDRESS", "", mac, sizeof(mac), file.c_str());
        // The saved state counts only if it belongs to this scanner. The test for an empty text
        // comes first because a missing entry would otherwise equal a MAC address that is still
        // empty. With Front saved as 1 and Back as 0, the answer has 0x80 in byte 1 and 0x10 in
        // byte 2.
        if (mac[0] && plat::equals_nocase(std::string(mac), m_szMacAddr)) {
            if (GetPrivateProfileIntA("CheckVL", "Front", 0, file.c_str()) == 1) {
                a[1] |= 0x80;
                a[2] |= 0x10;
            }
            if (GetPrivateProfileIntA("CheckVL", "Back", 0, file.c_str()) == 1) {
                a[1] |= 0x80;
                a[2] |= 0x01;
            }
        }
    }
    c.PutData(a, sizeof(a));
    return 1;
}
