// Command emulation: one handler per operation code, each framed by two trace lines.
#include "JobScanFunc.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

constexpr BYTE kOpTestUnitReady = 0x00;
constexpr BYTE kOpInquiry = 0x12;
constexpr BYTE kOpModeSelect = 0x15;
constexpr BYTE kOpModeSense = 0x1A;
constexpr BYTE kOpScan = 0x1B;
constexpr BYTE kOpReceiveDiagnostic = 0x1C;
constexpr BYTE kOpSendDiagnostic = 0x1D;
constexpr BYTE kOpSetWindow = 0x24;
constexpr BYTE kOpRead = 0x28;
constexpr BYTE kOpSend = 0x2A;
constexpr BYTE kOpObjectPosition = 0x31;
constexpr BYTE kOpImprinter = 0xC1;
constexpr BYTE kOpHardwareStatus = 0xC2;
constexpr BYTE kOpHardwareStatus2 = 0xC3;
constexpr BYTE kOpHardwareStatus3 = 0xC4;
constexpr BYTE kOpHardwareStatus4 = 0xC5;
constexpr BYTE kOpScannerControl = 0xF1;
constexpr BYTE kOpDeviceRestart = 0xF2;

// The diagnostic request names are compared at this fixed length, so shorter names are padded with
// blanks.
constexpr size_t kDiagnosticTextSize = 16;

// Standard INQUIRY data has the vendor at byte 8, the product at 16 and the revision at 32, so
// these texts must keep their blank padding. Bytes not listed are zero.
const BYTE kStandardInquiry[96] = {
    0x06, 0x00, 0x02, 0x02, 0x5B, 0x00, 0x00, 0x10, 'M', 'E', 'L', 'K', 'O', 'R', 'A', ' ',
    'v',  'q',  '-',  '5',  '1',  '0',  '0',  'Q',  'Z', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    '0',  '5',  '0',  '0',  0,    0,    0,    0,    0,   0,   0,   0,   0x03, 0x0C,
};

// The number after a row is the offset of its first byte. The listed bytes end at offset 120, and
// the rest up to 144 is zero.
const BYTE kVitalProductPageF0[144] = {
    0x06, 0xF0, 0x02, 0x00, 0x8B, 0x02, 0x58, 0x02, 0x58, 0x11, 0x02, 0x58, 0x02, 0x58, 0x00, 0x32,  // 0
    0x00, 0x32, 0xFF, 0xFC, 0x00, 0x00, 0x14, 0xC0, 0x00, 0x00, 0xFD, 0xD4, 0x8F, 0x00, 0x00, 0x00,  // 16
    0x92, 0x7A, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEF, 0xBF, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00,  // 32
    0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 48
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 64
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x42, 0x04,  // 80
    0xA8, 0x49, 0x08, 0xC3, 0x01, 0x78, 0x01, 0x78, 0x00, 0x92, 0xC0, 0x00, 0x60, 0x22, 0x00, 0x20,  // 96
    0xAC, 0x20, 0x11, 0xB8, 0xD1, 0x00, 0x89, 0x00, 0xC8,                                            // 112
};

const BYTE kFirmVersion[24] = {'0',  'R',  '0',  '0',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,    0,    0};
const BYTE kFirstReadDate[7] = {0x00, 0x63, 0x01, 0x01, 0x00, 0x00, 0x00};

// An initializer_list does not own its elements, so keep such entries inside the function that
// declares them.
struct EepromBytes {
    size_t offset;
    std::initializer_list<BYTE> values;
};

// The EEPROM image a diagnostic read answers: zero but for these bytes.
const std::vector<BYTE>& EepromImage() {
    // The image is built at the first call and shared afterwards. The copies are not
    // range-checked, so a new entry must end within the 512 bytes; the last one now starts at
    // 0x1DA and ends before 476.
    static const std::vector<BYTE> image = [] {
        const EepromBytes set[] = {
            {0x00E, {0x4C, 0x2A, 0x43, 0x2D, 0x21, 0x1C}}, {0x060, {0x11, 0x05, 0x1E}}, {0x0DB, {0x24, 0x40}},
            {0x0E6, {0x10}}, {0x10E, {0x03}}, {0x124, {0x80}}, {0x128, {0x22, 0x00, 0x8C}}, {0x12D, {0x03}},
            {0x130, {0x34, 0x01, 0x01, 0x0C}}, {0x154, {0x80}}, {0x193, {0x85}}, {0x197, {0x85}},
            {0x19E, {0x02, 0x23}}, {0x1A2, {0x01, 0xE7}}, {0x1AA, {0x02, 0x23}}, {0x1D1, {0x03, 0x0D, 0x40}},
            {0x1D5, {0x03, 0x0D, 0x40}}, {0x1DA, {0x13, 0x88}},
        };
        std::vector<BYTE> bytes(512, 0);
        for (const EepromBytes& e : set) std::copy(e.values.begin(), e.values.end(), bytes.begin() + e.offset);
        return bytes;
    }();
    return image;
}

// Wipes the caller's whole buffer, unlike Zeros, which stops at the size of the answer.
void Clear(const SCSI_ESCAPE_COMMAND& r) {
    if (r.DataAddress && r.DataLength) std::memset(r.DataAddress, 0, r.DataLength);
}

// Copies at most the data length of the answer into the data buffer.
void Answer(const SCSI_ESCAPE_COMMAND& r, const BYTE* answer, size_t size) {
    // A 96-byte answer into a 36-byte buffer delivers 36 bytes, and a null address delivers none.
    // Bytes after the answer are left alone, which is why handlers that need them zero call Clear
    // first.
    const size_t n = std::min<size_t>(size, r.DataAddress ? r.DataLength : 0);
    if (n) std::memcpy(r.DataAddress, answer, n);
}

void Zeros(const SCSI_ESCAPE_COMMAND& r, size_t size) {
    const size_t n = std::min<size_t>(size, r.DataAddress ? r.DataLength : 0);
    if (n) std::memset(r.DataAddress, 0, n);
}

}  // namespace

CJobScanFunc::CJobScanFunc() {
    GetSettingFilePath();
    GetLogMode();
    // These settings live as long as the object: SetWindow and ModeSelect change them, and Read87
    // answers from them.
    InitJobSettings(m_settings);
}

CJobScanFunc::~CJobScanFunc() = default;

// Chooses a handler without running it. The route is written when the result is true, so the
// caller must not use it after false.
bool CJobScanFunc::Dispatch(const SCSI_ESCAPE_COMMAND& r, Route* route) {
    const BYTE type = r.Cdb[2];
    switch (r.Cdb[0]) {
    case kOpTestUnitReady: *route = {&CJobScanFunc::TestUnitReady, "TestUnitReady"}; return true;
    case kOpInquiry: *route = {&CJobScanFunc::Inquiry, "Inquiry"}; return true;
    case kOpModeSelect: *route = {&CJobScanFunc::ModeSelect, "ModeSelect"}; return true;
    case kOpModeSense: *route = {&CJobScanFunc::ModeSense, "ModeSense"}; return true;
    case kOpScan: *route = {&CJobScanFunc::Scan, "Scan"}; return true;
    case kOpReceiveDiagnostic: *route = {&CJobScanFunc::ReceiveDiagnosticResult, "ReceiveDiagnosticResult"}; return true;
    case kOpSendDiagnostic: *route = {&CJobScanFunc::SendDiagnostic, "SendDiagnostic"}; return true;
    case kOpSetWindow: *route = {&CJobScanFunc::SetWindow, "SetWindow"}; return true;
    case kOpRead:
        // READ picks its handler by the data type in CDB byte 2; a type not listed is refused like
        // an unknown operation code.
        switch (type) {
        case 0x00: *route = {&CJobScanFunc::ReadImage, "Read"}; return true;
        case 0x80: *route = {&CJobScanFunc::ReadZeros, "Read80"}; return true;
        case 0x84: *route = {&CJobScanFunc::ReadNothing, "Read84"}; return true;
        case 0x87: *route = {&CJobScanFunc::Read87, "Read87"}; return true;
        default: return false;
        }
    case kOpSend:
        // Only the data type 0xA0 is traced; every SEND is done.
        *route = {&CJobScanFunc::Send, type == 0xA0 ? "Send" : nullptr};
        return true;
    case kOpObjectPosition: *route = {&CJobScanFunc::ObjectPosition, "ObjectPosition"}; return true;
    // The third value sets ownLineFeed, which makes CommandExec end the trace text with "-\n"
    // where other commands end in "-".
    case kOpImprinter: *route = {&CJobScanFunc::Done, "Imprinter", true}; return true;
    case kOpHardwareStatus: *route = {&CJobScanFunc::HardwareStatus, "GetHardwareStatus"}; return true;
    case kOpHardwareStatus2: *route = {&CJobScanFunc::HardwareStatus2, "GetHardwareStatus2"}; return true;
    case kOpHardwareStatus3: *route = {&CJobScanFunc::HardwareStatus3, "GetHardwareStatus3"}; return true;
    case kOpHardwareStatus4: *route = {&CJobScanFunc::HardwareStatus4, "GetHardwareStatus4"}; return true;
    case kOpScannerControl: *route = {&CJobScanFunc::Done, "ScannerControl"}; return true;
    case kOpDeviceRestart: *route = {&CJobScanFunc::Done, "DeviceRestart", true}; return true;
    default: return false;
    }
}

int CJobScanFunc::CommandExec(const SCSI_ESCAPE_COMMAND& r) {
    // Success is set before the handler runs, so a handler touches the status only to report an
    // error through SetSense. StatusAddress must not be null. The return value is 1 even for a
    // refused command, so the caller has to look at RequestStatus.
    r.StatusAddress->RequestStatus = qzmgr::kRequestDone;
    Route route;
    if (!Dispatch(r, &route)) {
        SetSense(qzmgr::kSenseInvalidField, r);
        return 1;
    }
    const std::string end = route.ownLineFeed ? "-\n" : "-";
    if (route.name) WriteTraceLine(std::string("-In ") + route.name + end);
    (this->*route.handler)(r);
    if (route.name) WriteTraceLine(std::string("-Out ") + route.name + end);
    return 1;
}

// A kind other than the two tested below keeps the initial values, which in SCSI mean illegal
// request, invalid field in the CDB. The other two use sense key 3, medium error, with additional
// codes from the vendor range.
void CJobScanFunc::SetSense(int kind, const SCSI_ESCAPE_COMMAND& r) {
    BYTE key = 5, asc = 0x24, ascq = 0x00;
    if (kind == qzmgr::kSensePaperJam) {
        key = 3, asc = 0x80, ascq = 0x01;
    } else if (kind == qzmgr::kSenseFeederEmpty) {
        key = 3, asc = 0x80, ascq = 0x03;
    }
    SCSI_ESCAPE_STATUS* s = r.StatusAddress;
    s->RequestStatus = qzmgr::kRequestError;
    // 0xF0 is the valid bit plus response code 0x70, the fixed sense format. That format puts the
    // key in byte 2 and the additional code and its qualifier in bytes 12 and 13. The other sense
    // bytes keep what the caller had there.
    s->Sense[0] = 0xF0;
    s->Sense[2] = key;
    s->Sense[12] = asc;
    s->Sense[13] = ascq;
}

// An empty handler means the command succeeds, since CommandExec has already set the status; the
// data buffer stays untouched.
void CJobScanFunc::Done(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::TestUnitReady(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::ModeSense(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::Scan(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::Send(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::ReadImage(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::ReadNothing(const SCSI_ESCAPE_COMMAND&) {}
void CJobScanFunc::ReadZeros(const SCSI_ESCAPE_COMMAND& r) { Clear(r); }

void CJobScanFunc::Inquiry(const SCSI_ESCAPE_COMMAND& r) {
    Clear(r);
    // The whole byte is compared, so a value other than 0 or 1 is refused, as is a vital product
    // page other than 0xF0. By then the buffer has been zeroed.
    if (r.Cdb[1] == 0) {
        Answer(r, kStandardInquiry, sizeof(kStandardInquiry));
    } else if (r.Cdb[1] == 1 && r.Cdb[2] == 0xF0) {
        Answer(r, kVitalProductPageF0, sizeof(kVitalProductPageF0));
    } else {
        SetSense(qzmgr::kSenseInvalidField, r);
        WriteTraceLine("Inquiry return FALSE 3");
    }
}

void CJobScanFunc::Read87(const SCSI_ESCAPE_COMMAND& r) {
    // The second byte reports the vertical line setting: 0x80 when the text is exactly "enable", 0
    // for any other text.
    const BYTE answer[8] = {0, static_cast<BYTE>(std::strcmp(m_settings.verticalLine, "enable") == 0 ? 0x80 : 0),
                            0x11, 0, 0, 0, 0, 0};
    Answer(r, answer, sizeof(answer));
}

void CJobScanFunc::HardwareStatus(const SCSI_ESCAPE_COMMAND& r) { Clear(r); }
void CJobScanFunc::HardwareStatus2(const SCSI_ESCAPE_COMMAND& r) { Zeros(r, 64); }
void CJobScanFunc::HardwareStatus3(const SCSI_ESCAPE_COMMAND& r) { Zeros(r, 128); }

void CJobScanFunc::HardwareStatus4(const SCSI_ESCAPE_COMMAND& r) {
    // With 1 in CDB byte 2 the buffer keeps its content, yet the command still counts as done.
    if (r.Cdb[2] != 1) Zeros(r, 8);
}

void CJobScanFunc::SetWindow(const SCSI_ESCAPE_COMMAND& r) {
    ApplySetWindow(m_settings, r.Cdb, r.DataAddress, r.DataLength);
}

void CJobScanFunc::ModeSelect(const SCSI_ESCAPE_COMMAND& r) {
    ApplyModeSelect(m_settings, r.DataAddress, r.DataLength);
}

void CJobScanFunc::SendDiagnostic(const SCSI_ESCAPE_COMMAND& r) {
    // The old request is dropped first, so a failed copy cannot leave it to be answered by
    // mistake. A command without data stores an empty vector, which ReceiveDiagnosticResult treats
    // as too short.
    m_diagnostic.reset();
    // A copy that cannot be made stores nothing; the command is still done.
    try {
        const BYTE* data = r.DataAddress;
        const size_t n = data ? r.DataLength : 0;
        m_diagnostic.reset(new std::vector<BYTE>(data, data + n));
    } catch (const std::bad_alloc&) {
        m_diagnostic.reset();
    }
}

void CJobScanFunc::ReceiveDiagnosticResult(const SCSI_ESCAPE_COMMAND& r) {
    // Zeroing comes first because a missing, short or unknown request returns with no further
    // answer and no error; the caller then sees zeros.
    Clear(r);
    if (!m_diagnostic) return;
    // Each SEND DIAGNOSTIC is answered once.
    const std::unique_ptr<std::vector<BYTE>> stored = std::move(m_diagnostic);
    // The comparison below reads 16 bytes, so a shorter request must stop here. A longer one is
    // judged by its first 16.
    if (stored->size() < kDiagnosticTextSize) return;
    const char* text = reinterpret_cast<const char*>(stored->data());
    auto is = [text](const char* name) { return std::memcmp(text, name, kDiagnosticTextSize) == 0; };
    if (is("DEBUG,E2T,RED   ") || is("DEBUG,E2T,RED  W")) {
        // The image is 512 bytes, and Answer cuts it to the caller's data length.
        Answer(r, EepromImage().data(), EepromImage().size());
    } else if (is("GET FIRMVERSION ")) {
        Answer(r, kFirmVersion, sizeof(kFirmVersion));
    } else if (is("FIRST READ DATE ")) {
        Answer(r, kFirstReadDate, sizeof(kFirstReadDate));
    }
}

void CJobScanFunc::ObjectPosition(const SCSI_ESCAPE_COMMAND& r) {
    // Both results of SendTask set an error, replacing the success CommandExec had entered: true
    // reports an empty feeder, false a paper jam.
    SetSense(SendTask() ? qzmgr::kSenseFeederEmpty : qzmgr::kSensePaperJam, r);
}
