/*
 * Sends the property pages' SCSI commands through CStiAccess::Escape and works with the replies.
 * Each request is a PageCommand holding the command bytes; small local helpers attach the buffer
 * and choose the read, write or no-data escape. Diagnostic exchanges take two steps: a
 * 16-character text names the operation, then a separate receive command fetches the result, so
 * the order is fixed. The model group decides the text, the width of the length field and the size
 * of the EEPROM image. The remaining functions turn sense keys into texts, look for a TWAIN data
 * source in use and save a dump to disk.
 */
#include "PageCommands.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "win32/files.h"
#include "win32/handles.h"
#include "win32/resources.h"
#include "win32/sync.h"

namespace proppages {

// The number of bytes listed becomes the command length, cut to what the record can hold. The
// record points at this object's own status field, so the object has to stay in place until the
// escape call returns.
PageCommand::PageCommand(std::initializer_list<BYTE> cdb) {
    record.RecordSize = sizeof record;
    record.Function = kScsiEscapeFnExecute;
    record.CdbLength = WORD(std::min<size_t>(cdb.size(), kScsiEscapeCdbSize));
    std::copy(cdb.begin(), cdb.begin() + record.CdbLength, record.Cdb);
    record.StatusAddress = &status;
}

// Each text is padded to exactly 16 characters, and in kinds 7 and 8 the last one is a W. An
// unknown kind gives an empty string, which SendDiagnosticText would send as 16 blanks.
std::string DiagnosticText(int kind, WORD group) {
    const bool h3t = group == 7 || group == 12;
    switch (kind) {
    case 1: return h3t ? "DEBUG,H3T,RED   " : "DEBUG,E2T,RED   ";
    case 2: return h3t ? "DEBUG,H3T,WRT   " : "DEBUG,E2T,WRT   ";
    case 3: return "DEBUG,E2P,WRT   ";
    case 4: return "CLEAR INK-LIFE  ";
    case 5: return "GET IMP-LIFE    ";
    case 6: return "GET FIRMVERSION ";
    case 7: return "DEBUG,E2T,RED  W";
    case 8: return "DEBUG,E2T,WRT  W";
    default: return std::string();
    }
}

namespace {

bool Read(CStiAccess& sti, PageCommand& c, BYTE* data, DWORD size) {
    c.record.DataLength = size;
    c.record.DataAddress = data;
    DWORD returned = 0;
    return sti.Escape(kEscapeRead, &c.record, data, size, &returned);
}

}  // namespace

bool Inquiry(CStiAccess& sti, BYTE data[kInquirySize]) {
    // The fifth byte is the allocation length: 0x60 asks for 96 bytes.
    PageCommand c{0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
    return Read(sti, c, data, kInquirySize);
}

bool InquiryVitalProduct(CStiAccess& sti, BYTE data[kVitalProductSize]) {
    // The 0x01 asks for a vital product data page, here page 0xF0, and 0x64 asks for 100 bytes of
    // it.
    PageCommand c{0x12, 0x01, 0xF0, 0x00, 0x64, 0x00};
    return Read(sti, c, data, kVitalProductSize);
}

bool SendDiagnosticText(CStiAccess& sti, WORD group, int kind, const std::vector<BYTE>& payload) {
    std::vector<BYTE> message(16, ' ');
    const std::string text = DiagnosticText(kind, group);
    std::memcpy(message.data(), text.data(), std::min<size_t>(text.size(), 16));
    message.insert(message.end(), payload.begin(), payload.end());
    const DWORD length = DWORD(message.size());
    const bool wide = group == 8 || group == 15 || group == 19 || group == 20;
    // Groups outside the wide set have a single length byte, so a message over 255 bytes is
    // refused instead of sent with a cut length. A 255-byte image with its two header bytes and
    // the text makes 273, 0x0111, which goes out as 0x01 and 0x11 for group 15.
    if (length > (wide ? 0xFFFFu : 0xFFu)) return false;
    PageCommand c{0x1D, 0x00, 0x00, BYTE(wide ? length >> 8 : 0), BYTE(length), 0x00};
    c.record.DataLength = length;
    c.record.DataAddress = message.data();
    DWORD returned = 0;
    return sti.Escape(kEscapeWrite, &c.record, nullptr, 0, &returned);
}

bool ReceiveDiagnosticResults(CStiAccess& sti, BYTE* data, WORD length) {
    if (!data) return false;
    // Cleared first, so after a short or failed transfer the buffer holds zeros instead of old
    // contents.
    std::memset(data, 0, length);
    PageCommand c{0x1C, 0x00, 0x00, BYTE(length >> 8), BYTE(length), 0x00};
    return Read(sti, c, data, length);
}

// The way to read and the size depend on the group. Groups 0, 4, 5 and 22 have no image: they
// return true with length 0 and zeroed bytes without talking to the device, so success alone does
// not mean there is data.
bool ReadEepromImage(CStiAccess& sti, WORD group, BYTE image[kEepromImageSize], DWORD* length) {
    std::memset(image, 0, kEepromImageSize);
    DWORD n = 0;
    bool ok = true;
    switch (group) {
    case 0:
    case 4:
    case 5:
    case kUnknownModelGroup:
        break;
    case 8:
        n = 96;
        ok = SendDiagnosticText(sti, group, 1) && ReceiveDiagnosticResults(sti, image, WORD(n));
        break;
    case 10: {
        n = 128;
        // Group 10 is read directly with one READ command, without a diagnostic text. Its transfer
        // length 0x80 must agree with n, 128.
        PageCommand c{0x28, 0x00, 0x69, 0x00, 0x0A, 0x0D, 0x00, 0x00, 0x80, 0x00};
        ok = Read(sti, c, image, n);
        break;
    }
    case 15:
    case 19:
    case 20:
        n = kEepromImageSize;
        ok = SendDiagnosticText(sti, group, 7) && ReceiveDiagnosticResults(sti, image, WORD(n));
        break;
    default:
        n = 127;
        ok = SendDiagnosticText(sti, group, 1) && ReceiveDiagnosticResults(sti, image, WORD(n));
        break;
    }
    // Set even when the read failed, so it tells the expected size, not the number of bytes
    // received.
    if (length) *length = n;
    return ok;
}

namespace {

bool NoData(CStiAccess& sti, PageCommand& c) {
    DWORD returned = 0;
    return sti.Escape(kEscapeNoData, &c.record, nullptr, 0, &returned);
}

bool Write(CStiAccess& sti, PageCommand& c, const BYTE* data, DWORD size) {
    c.record.DataLength = size;
    c.record.DataAddress = const_cast<BYTE*>(data);
    DWORD returned = 0;
    return sti.Escape(kEscapeWrite, &c.record, nullptr, 0, &returned);
}

}  // namespace

bool ModeSense34(CStiAccess& sti, BYTE reply[12]) {
    PageCommand c{0x1A, 0x08, 0x34, 0x00, 0x0C, 0x00};
    return Read(sti, c, reply, 12);
}

bool ModeSelect(CStiAccess& sti, BYTE page, BYTE value) {
    // Four zero header bytes, then the page code, the page length 6 and six parameter bytes, of
    // which only the first carries a value: 12 in all, matching 0x0C in the command.
    const BYTE list[12] = {0x00, 0x00, 0x00, 0x00, page, 0x06, value, 0x00, 0x00, 0x00, 0x00, 0x00};
    PageCommand c{0x15, 0x10, 0x00, 0x00, 0x0C, 0x00};
    return Write(sti, c, list, sizeof list);
}

bool GetHardwareStatus(CStiAccess& sti, BYTE* reply, WORD length) {
    PageCommand c{0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, BYTE(length >> 8), BYTE(length), 0x00};
    return Read(sti, c, reply, length);
}

bool SetPowerMode(CStiAccess& sti, BYTE mode) {
    // Only the low four bits of the mode are sent: 0x13 goes out as 0x03.
    PageCommand c{0xF1, BYTE(mode & 0x0F), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return NoData(sti, c);
}

bool SelfTest(CStiAccess& sti) {
    // Same operation code as the diagnostic texts, but with the self-test bit 0x04 set and no data
    // attached.
    PageCommand c{0x1D, 0x04, 0x00, 0x00, 0x00, 0x00};
    return NoData(sti, c);
}

bool RequestSense(CStiAccess& sti, BYTE sense[18]) {
    std::memset(sense, 0, 18);
    PageCommand c{0x03, 0x00, 0x00, 0x00, 0x12, 0x00};
    return Read(sti, c, sense, 18);
}

bool SendImage85(CStiAccess& sti, const BYTE image[128]) {
    PageCommand c{0x2A, 0x00, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00};
    return Write(sti, c, image, 128);
}

bool ReadFirmwareVersions(CStiAccess& sti, WORD group, BYTE reply[12]) {
    return SendDiagnosticText(sti, group, 6) && ReceiveDiagnosticResults(sti, reply, 12);
}

namespace {

struct SenseEntry {
    DWORD key;
    UINT id;
};
constexpr SenseEntry kSense[] = {
    {0x000000, 1100}, {0x400000, 1208}, {0x200000, 1209}, {0x020000, 1210}, {0x038001, 1101}, {0x038002, 1102},
    {0x038003, 1103}, {0x038004, 1104}, {0x038007, 1105}, {0x038008, 1106}, {0x038010, 1107}, {0x030000, 1209},
    {0x048001, 1151}, {0x048002, 1152}, {0x048004, 1153}, {0x048005, 1154}, {0x048006, 1155}, {0x040000, 1211},
    {0x052000, 1201}, {0x052400, 1202}, {0x052500, 1203}, {0x052600, 1204}, {0x052C02, 1207}, {0x052C00, 1205},
    {0x050000, 1212}, {0x060000, 1213}, {0x0B8001, 1156}, {0x0B4300, 1206},
};

}  // namespace

// Matches the whole key, with no fallback to a more general row: 0x052400 gives 1202, while
// 0x052401 is not listed and gives the general text 1214.
UINT SenseTextId(DWORD key) {
    for (const auto& e : kSense)
        if (e.key == key) return e.id;
    return 1214;
}

std::string SenseText(HINSTANCE module, DWORD key) {
    char text[256];
    LoadStringA(module, SenseTextId(key), text, sizeof text);
    return text;
}

namespace {

bool MutexExists(const char* name) {
    // Opens the mutex without waiting on it and closes it at once, so the test neither takes
    // ownership nor keeps the name alive.
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

// "<prefix>NNMM.ds" exactly, two digits each.
bool ParseDataSource(const char* name, const char* prefix, unsigned* a, unsigned* b) {
    const size_t p = std::strlen(prefix);
    // The length test comes first and keeps the indexing below inside the name. With prefix Wqtw,
    // "Wqtw0312.ds" yields 3 and 12.
    if (std::strlen(name) != p + 7 || std::strncmp(name, prefix, p) != 0 || std::strcmp(name + p + 4, ".ds") != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        if (name[p + i] < '0' || name[p + i] > '9') return false;
    *a = unsigned(name[p] - '0') * 10 + unsigned(name[p + 1] - '0');
    *b = unsigned(name[p + 2] - '0') * 10 + unsigned(name[p + 3] - '0');
    return true;
}

}  // namespace

// Looks for one fixed mutex first, then for one per installed data source, whose name follows from
// the file name. "Wqtw0312.ds" leads to WqtwStiMutex0312 and "WQTW0312.ds" to RovaradMutex0312;
// the case of the prefix decides.
bool TwainHoldsScanner() {
    if (MutexExists("RovaradMutexObeject")) return true;
    char windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryA(windows, MAX_PATH)) return false;
    const std::string pattern = std::string(windows) + "\\TWAIN_32\\Wqscan32\\*.ds";
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool held = false;
    // For a file name that does not parse, continue jumps to the loop condition, so held stays
    // false and the search moves on to the next file.
    do {
        unsigned a = 0, b = 0;
        char mutex[64];
        if (ParseDataSource(found.cFileName, "Wqtw", &a, &b))
            std::snprintf(mutex, sizeof mutex, "WqtwStiMutex%02u%02u", a, b);
        else if (ParseDataSource(found.cFileName, "WQTW", &a, &b))
            std::snprintf(mutex, sizeof mutex, "RovaradMutex%02u%02u", a, b);
        else
            continue;
        held = MutexExists(mutex);
    } while (!held && FindNextFileA(find, &found));
    FindClose(find);
    return held;
}

// Takes the product name from bytes 16 to 31 of the inquiry data, ends it at the first zero and
// drops trailing characters until a lowercase letter or a single character is left. "Scan-a 20"
// becomes "EEPScan-a.bin".
std::string DumpFileName(const BYTE inquiry[kInquirySize]) {
    std::string product(reinterpret_cast<const char*>(inquiry + 16), 16);
    const size_t nul = product.find('\0');
    if (nul != std::string::npos) product.resize(nul);
    while (product.size() > 1 && !(product.back() >= 'a' && product.back() <= 'z')) product.pop_back();
    for (char& c : product) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep) c = '_';
    }
    if (product.empty()) product = "_";
    return "EEP" + product + ".bin";
}

// Fixed layout with the numbers stored low byte first. The image has room for 1024 bytes before
// the inquiry data at 1284, and that has 256 before the vital product data at 1540; larger sizes
// would make the blocks overlap. A null block stays zero.
std::vector<BYTE> DumpRecord(const BYTE* eeprom, const BYTE inquiry[kInquirySize], const BYTE vpd[kVitalProductSize],
                             ULONGLONG created) {
    std::vector<BYTE> r(kDumpRecordSize, 0);
    for (int i = 0; i < 8; ++i) r[i] = BYTE(created >> (8 * i));
    const auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) r[at + i] = BYTE(v >> (8 * i));
    };
    put32(20, kEepromImageSize);
    put32(52, kVitalProductSize);
    if (eeprom) std::memcpy(&r[260], eeprom, kEepromImageSize);
    if (inquiry) std::memcpy(&r[1284], inquiry, kInquirySize);
    if (vpd) std::memcpy(&r[1540], vpd, kVitalProductSize);
    return r;
}

// The file name is built from the inquiry data, so that pointer must not be null, although the
// record itself would accept it.
bool WriteEepromDump(const BYTE* eeprom, const BYTE inquiry[kInquirySize], const BYTE vpd[kVitalProductSize]) {
    char windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryA(windows, MAX_PATH)) return false;
    const std::string path = std::string(windows) + "\\twain_32\\wqscan32\\DUMP\\" + DumpFileName(inquiry);
    const std::vector<BYTE> record = DumpRecord(eeprom, inquiry, vpd, ULONGLONG(std::time(nullptr)));
    // Replaces an earlier dump of the same product. The DUMP folder must already exist, because
    // CreateFileA does not create directories.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, record.data(), DWORD(record.size()), &written, nullptr);
    CloseHandle(f);
    // A write that stored fewer bytes than the record holds also counts as failure.
    return ok && written == record.size();
}

}  // namespace proppages
