/*
 * Reads a recorded session, a text file of tab-separated lines, back into the values a replay
 * needs. ReadLines walks the file and passes each usable line to ReadLine, which checks the time
 * and the two opening lines and then hands over to the control, image or capability reader. Those
 * overwrite the stored records, so later lines replace earlier ones. Reading pauses before the
 * next image block; the following ReadLines call skips the lines already consumed and goes on from
 * there, wrapping to the start at the end of the file. Configure has to come before reading, as it
 * supplies the path and scanner id.
 */
#include "DemoPlay.h"

#include <cstring>
#include <fstream>

#include "DebugLog.h"
#include "DemoLog.h"
#include "DemoModeCodes.h"
#include "DemoUtil.h"
#include "TwainNames.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"

namespace CDemoMode {
namespace {

using qmprofile::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

// One bit per message, so masks combine: a capability with get and set has 1 | 8 = 9.
constexpr TW_UINT16 kMaskGet = 1, kMaskGetCurrent = 2, kMaskGetDefault = 4, kMaskSet = 8;
constexpr TW_UINT16 kRcBadField = 16;    // a number field of a line cannot be read
// ReadLines stops on results above 100, so this value ends the read, while kRcBadField lets it go
// on with the next line.
constexpr TW_UINT16 kRcImageBlock = 203;  // reading pauses before an image block
constexpr TW_UINT16 kCapPlayerOnly = 0x8123;

const char* const kReadLines = "CDemoMode::CCore::CPlay::ReadLines";
const char* const kReadLine = "CDemoMode::CCore::CPlay::ReadLine";
const char* const kReadData = "CDemoMode::CCore::CPlay::ReadData";

// What is expected of a capability before the recording is read. Where a recorded line disagrees,
// ReadCapabilityLine logs it and takes over the recorded message, item type or container.
struct CapRegistration {
    TW_UINT16 cap, mask, itemType, conType;
};

// These short names keep the table readable: {0x1013, G | S, TWTY_BOOL, E} is capability 0x1013
// with get and set, Boolean items and an enumeration container.
constexpr TW_UINT16 G = kMaskGet, GC = kMaskGetCurrent, GD = kMaskGetDefault, S = kMaskSet;
constexpr TW_UINT16 A = TWON_ARRAY, E = TWON_ENUMERATION, O = TWON_ONEVALUE, R = TWON_RANGE;

// The capabilities a replay answers, in the order they are registered.
constexpr CapRegistration kRegistrations[] = {
    {0x0001, S, TWTY_INT16, O},      {0x103B, S, TWTY_BOOL, O},       {0x100F, G, TWTY_BOOL, E},
    {0x1012, G, TWTY_UINT16, O},     {0x1013, G | S, TWTY_BOOL, E},   {0x1016, G | S, TWTY_UINT32, O},
    {0x811A, G | S, TWTY_BOOL, O},   {0x8031, S, TWTY_UINT16, O},     {0x8001, G | S, TWTY_BOOL, O},
    {0x8032, G | S, TWTY_UINT16, E}, {0x8109, G | S, TWTY_UINT16, O}, {0x8117, S, TWTY_UINT16, O},
    {0x80DB, S, TWTY_BOOL, O},       {0x8112, S, TWTY_UINT16, O},     {0x8118, G, TWTY_UINT32, O},
    {0x8005, S, TWTY_UINT16, O},     {0x8113, G, TWTY_UINT16, O},     {0x80FE, S, TWTY_UINT16, O},
    {0x8107, GC, TWTY_UINT32, O},    {0x80FD, S, TWTY_UINT16, O},     {0x8103, S, TWTY_UINT16, O},
    {0x8116, S, TWTY_UINT16, O},     {0x102D, G, TWTY_UINT16, O},     {0x1002, G | S, TWTY_BOOL, E},
    {0x100B, S, TWTY_BOOL, O},       {0x1017, S, TWTY_UINT16, O},     {0x1038, G | S, TWTY_BOOL, E},
    {0x100D, G, TWTY_BOOL, E},       {0x1027, G | S, TWTY_BOOL, E},   {0x1028, G, TWTY_UINT32, O},
    {0x1029, G, TWTY_UINT32, E},     {0x1024, G, TWTY_STR255, O},     {0x1005, G, TWTY_UINT16, A},
    {0x102C, G | S, TWTY_UINT16, E}, {0x1150, S, TWTY_BOOL, O},       {0x1151, S, TWTY_BOOL, O},
    {0x1152, G | S, TWTY_BOOL, O},   {0x112B, S, TWTY_UINT16, O},     {0x1101, S, TWTY_FIX32, O},
    {0x0100, S, TWTY_UINT16, O},     {0x1103, S, TWTY_FIX32, O},      {0x80D9, S, TWTY_UINT32, O},
    {0x80DA, GC, TWTY_UINT32, O},    {0x800A, GD, TWTY_UINT16, O},    {0x80F7, G | S, TWTY_UINT16, E},
    {0x80FC, S, TWTY_UINT16, O},     {0x8108, S, TWTY_UINT16, O},     {0x80D0, S, TWTY_BOOL, O},
    {0x80D2, S, TWTY_FIX32, O},      {0x80D1, S, TWTY_FIX32, O},      {0x8115, S, TWTY_UINT32, O},
    {0x8111, S, TWTY_UINT16, O},     {0x80D7, S, TWTY_UINT16, O},     {0x80D8, S, TWTY_UINT16, O},
    {0x8003, S, TWTY_FIX32, O},      {0x8002, S, TWTY_FIX32, O},      {0x9001, S, TWTY_UINT16, O},
    {0x112F, G, TWTY_BOOL, E},       {0x1106, GD | S, TWTY_UINT16, O}, {0x1108, S, TWTY_FIX32, O},
    {0x110A, S, TWTY_FIX32, O},      {0x1114, S, TWTY_FRAME, O},      {0x1153, S, TWTY_INT16, O},
    {0x111A, G, TWTY_UINT16, O},     {0x1130, G, TWTY_FIX32, O},      {0x1131, G, TWTY_FIX32, O},
    {0x1110, G | GC | GD | S, TWTY_UINT16, E}, {0x1149, S, TWTY_UINT16, O}, {0x1112, G, TWTY_FIX32, O},
    {0x1111, G, TWTY_FIX32, O},      {0x0101, S, TWTY_UINT16, O},     {0x1121, S, TWTY_FIX32, O},
    {0x1113, S, TWTY_FIX32, O},      {0x1122, G | GC | GD | S, TWTY_UINT16, E}, {0x112D, S, TWTY_BOOL, O},
    {0x0102, G, TWTY_UINT16, E},     {0x0103, S, TWTY_UINT16, O},     {0x1116, G, TWTY_FIX32, O},
    {0x1118, G, TWTY_FIX32, R},      {0x1117, G, TWTY_FIX32, O},      {0x1119, S, TWTY_FIX32, R},
    {0x811F, S, TWTY_BOOL, O},       {0x8120, S, TWTY_UINT16, O},     {kCapPlayerOnly, G, TWTY_BOOL, O},
};
// Adding or removing a row breaks the build until this count is changed with it.
static_assert(sizeof(kRegistrations) / sizeof(kRegistrations[0]) == 84, "registered capabilities");

// Decimal with optional sign after leading spaces, up to the first other character; false
// without digits or outside the 32-bit range.
bool parse_number(const std::string& s, int64_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t first = i;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so a very long field cannot overflow the 64-bit sum. The bound
        // is the unsigned 32-bit maximum because the same parser serves signed and unsigned
        // fields.
        if (v > 4294967295LL) return false;
    }
    if (i == first) return false;
    v = negative ? -v : v;
    // The lower bound is the signed one: -2147483648 passes, -2147483649 does not. On failure the
    // caller's value stays untouched.
    if (v < -2147483648LL) return false;
    value = v;
    return true;
}

bool parse_time(const std::string& s, SYSTEMTIME& t) {
    // Two digits each for year, month, day, hour, minute and second, then three for milliseconds.
    // A line whose last nine digits are 093005250 was written at 09:30:05.250.
    if (s.size() != 15) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    auto two = [&](size_t at) { return static_cast<WORD>((s[at] - '0') * 10 + (s[at + 1] - '0')); };
    t = SYSTEMTIME{};
    t.wYear = static_cast<WORD>(2000 + two(0));
    t.wMonth = two(2);
    t.wDay = two(4);
    t.wHour = two(6);
    t.wMinute = two(8);
    t.wSecond = two(10);
    t.wMilliseconds = static_cast<WORD>((s[12] - '0') * 100 + (s[13] - '0') * 10 + (s[14] - '0'));
    return true;
}

std::vector<std::string> split_fields(const std::string& line) {
    // Empty fields are kept, because the readers address fields by position: a line with three
    // tabs gives four fields even when nothing stands between them. Trimming also removes the
    // carriage return that the binary read leaves at the end of a line.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        std::string f = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        const size_t b = f.find_first_not_of(" \t\r\n");
        const size_t e = f.find_last_not_of(" \t\r\n");
        fields.push_back(b == std::string::npos ? std::string() : f.substr(b, e - b + 1));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Returns 0 for a message without a bit, which ReadCapabilityLine treats as an invalid message.
TW_UINT16 mask_of(TW_UINT16 msg) {
    switch (msg) {
        case MSG_GET: return kMaskGet;
        case MSG_GETCURRENT: return kMaskGetCurrent;
        case MSG_GETDEFAULT: return kMaskGetDefault;
        case MSG_SET: return kMaskSet;
        default: return 0;
    }
}

// A 32-bit item value as the container of its type holds it.
TW_UINT32 item_value(TW_UINT16 type, int64_t v) {
    // Clears the bits above the item's width, so equal items compare equal: -1 as TWTY_INT16
    // becomes 0x0000FFFF, not 0xFFFFFFFF. The search for a current or default item relies on this.
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return static_cast<TW_UINT32>(v) & 0xFF;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return static_cast<TW_UINT32>(v) & 0xFFFF;
        default: return static_cast<TW_UINT32>(v);
    }
}

// Packs both halves into one 32-bit number with the memory layout of TW_FIX32, so such items share
// a list with plain integers. The fraction counts in 1/65536: whole 300 with fraction 32768 stands
// for 300.5.
TW_UINT32 fix32_value(int64_t frac, int64_t whole) {
    TW_FIX32 f;
    f.Frac = static_cast<TW_UINT16>(frac);
    f.Whole = static_cast<TW_INT16>(whole);
    TW_UINT32 v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}

// Relies on the numeric order of the TWAIN type codes, where the integers and TWTY_BOOL are 0 to
// 6. TWTY_FIX32 (7) falls outside and is handled apart, since it takes two fields.
bool is_simple_type(int64_t t) { return t >= TWTY_INT8 && t <= TWTY_BOOL; }
bool is_string_type(int64_t t) { return t >= TWTY_STR32 && t <= TWTY_STR255; }

// Copies bytes instead of writing through a cast pointer, because some offsets are odd, such as 15
// and 17 in the 32-bit endorser record. The caller must keep offset plus size within the record.
template <class T>
void put(TW_UINT8* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof(value));
}

}  // namespace

int64_t TimeDiffMs(const SYSTEMTIME& earlier, const SYSTEMTIME& later) {
    constexpr int64_t kDay = 86400000;
    // Year 0 marks a time that was not set. An unset later time gives minus one day, an unset
    // earlier time plus one day, and two unset times minus one day because this test comes first.
    if (later.wYear == 0) return -kDay;
    if (earlier.wYear == 0) return kDay;
    FILETIME a, b;
    // A time that cannot be converted gives a difference of 0.
    if (!SystemTimeToFileTime(&earlier, &a) || !SystemTimeToFileTime(&later, &b)) return 0;
    auto ticks = [](const FILETIME& f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // File times count in steps of 100 ns, so 10000 of them make a millisecond. The result is
    // negative when the second time lies before the first.
    return (ticks(b) - ticks(a)) / 10000;
}

// Fills the table before anything is read, so a recorded line is compared with an expected entry.
CPlay::CPlay() {
    for (const CapRegistration& r : kRegistrations) SetTwCapItem(r.cap, r.mask, r.itemType, r.conType);
}

// Only stores the settings; the read position, the pass count and the records already read stay as
// they are.
void CPlay::Configure(TW_UINT16 scannerId, TW_UINT16 numOfSameScanners, const std::string& dsFolder,
                      const std::string& recordingPath) {
    m_scannerId = scannerId;
    m_numOfSameScanners = numOfSameScanners;
    m_dsFolder = dsFolder;
    m_path = recordingPath;
}

TW_UINT16 CPlay::SetTwCapItem(TW_UINT16 cap, TW_UINT16 mask, TW_UINT16 itemType, TW_UINT16 conType) {
    // The first registration wins: a second one for the same id is logged and changes nothing.
    if (m_caps.count(cap)) {
        CMyLog::Print(kLogError, "%s cap-suplex cap=%s msg-mask=%d type=%s con-type=%s",
                      "CDemoMode::CCore::CPlay::SetTwCapItem", tvip::CapabilityName(cap), mask,
                      tvip::ItemTypeName(itemType), tvip::ContainerTypeName(conType));
        return DM_RC_ERR_CAP_DUPLEX;
    }
    CapItem item;
    item.cap = cap;
    item.msgMask = mask;
    item.itemType = itemType;
    item.conType = conType;
    m_caps.emplace(cap, std::move(item));
    // Keeps the order of registration apart from the map, with each id entered once thanks to the
    // check above.
    m_capOrder.push_back(cap);
    return DM_RC_SUCCESS;
}

// Returns null for a capability that is neither in the table nor met in the recording.
const CapItem* CPlay::Cap(TW_UINT16 cap) const {
    auto it = m_caps.find(cap);
    return it == m_caps.end() ? nullptr : &it->second;
}

const ReadDataEntry* CPlay::Data(TW_UINT16 code) const {
    auto it = m_data.find(code);
    return it == m_data.end() ? nullptr : &it->second;
}

// Replaces block, size and flag of an earlier entry with the same code, even when the new block is
// empty.
TW_UINT16 CPlay::AddReadData(TW_UINT16 code, std::vector<TW_UINT8> block, TW_UINT32 size, TW_UINT8 flag) {
    ReadDataEntry& e = m_data[code];
    e.block = std::move(block);
    e.size = size;
    e.flag = flag;
    return DM_RC_SUCCESS;
}

TW_UINT16 CPlay::AddExtImageInfo(TW_UINT16 infoId, const ExtInfoEntry& item) {
    m_extInfo[infoId] = item;
    return DM_RC_SUCCESS;
}

// Loads a data file named by a recorded line. A size above 0 is an upper limit and 0 means no
// limit. On failure the block comes back empty; an empty file is a success with an empty block.
bool CPlay::ReadData(const std::string& name, TW_UINT32 size, std::vector<TW_UINT8>& block) {
    block.clear();
    // A bare file name is looked for in the data source folder, while a name containing a
    // backslash is used as it stands.
    const std::string path = name.find('\\') == std::string::npos ? m_dsFolder + "\\" + name : name;
    SYSTEMTIME started;
    GetLocalTime(&started);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s CreateFile(\"%s\") LastError=%u", kReadData, path.c_str(), GetLastError());
        return false;
    }
    DWORD length = GetFileSize(file, nullptr);
    if (length == INVALID_FILE_SIZE) length = 0;
    // With a size of 96, a file of 120 bytes is cut to its first 96 and logged, and a file of 80
    // bytes is read whole.
    if (size > 0 && length > size) {
        CMyLog::Print(kLogError, "%s GetFileSize(\"%s\") size=%d/%d", kReadData, path.c_str(),
                      static_cast<int>(size), static_cast<int>(length));
        length = size;
    }
    try {
        // Caught here and not left to ReadLine, which also handles a lack of memory, because the
        // file handle has to be closed first.
        block.resize(length);
    } catch (...) {
        CMyLog::Print(kLogError, "%s malloc(\"%s\") size=%d LastError=%u", kReadData, path.c_str(),
                      static_cast<int>(length), GetLastError());
        CloseHandle(file);
        return false;
    }
    DWORD got = 0;
    const BOOL ok = length == 0 || ReadFile(file, block.data(), length, &got, nullptr);
    // Taken before CloseHandle, which could replace the error of the read.
    const DWORD error = GetLastError();
    CloseHandle(file);
    SYSTEMTIME ended;
    GetLocalTime(&ended);
    // A short read counts as a failure, so a partial block does not reach the caller.
    const bool whole = ok && got == length;
    CMyLog::Print(whole ? kLogInfo : kLogError, "%s ReadFile(\"%s\") size=%d/%d LastError=%u time=%lld", kReadData,
                  path.c_str(), static_cast<int>(got), static_cast<int>(length), whole ? 0u : error,
                  static_cast<long long>(TimeDiffMs(started, ended)));
    if (!whole) {
        block.clear();
        return false;
    }
    return true;
}

// Reads on from where the last call stopped, up to the next image block or the end of the
// recording. The file is opened afresh each time, so the position lives in m_consumed and not in
// the stream. Errors in single lines are logged but not returned; only a file that cannot be
// opened gives a failure.
TW_UINT16 CPlay::ReadLines() {
    std::ifstream in(plat::map_path(m_path), std::ios::binary);
    if (!in) {
        CMyLog::Print(kLogError, "%s ifs(\"%s\") LastError=%u", kReadLines, m_path.c_str(),
                      static_cast<unsigned>(ERROR_FILE_NOT_FOUND));
        return DM_RC_ERR_OPEN;
    }
    if (m_passes == 0 && m_consumed == 0) m_imageBlocks = 0;
    // m_physLine counts all lines for the log, m_validIndex those with at least two fields in this
    // pass. m_handledThisRead covers only this call, and m_consumed carries over to the next one.
    m_physLine = 0;
    m_handledThisRead = 0;
    m_validIndex = 0;
    // A read that has gone through the whole file without pausing before an image block
    // ends at the end of the file: the recording holds no further block to wait for.
    bool wholePass = m_consumed == 0;
    std::string text;
    for (;;) {
        if (!std::getline(in, text)) {
            ++m_passes;
            m_wrapped = true;
            // The end-of-file state has to be cleared first, or the seek would fail.
            in.clear();
            in.seekg(0);
            m_physLine = 0;
            m_validIndex = 0;
            // The lines handled so far stay counted: a block met after the wrap must wait
            // for the next read, or it would replace the block this read stored.
            // Later passes skip the start and scanner lines.
            m_consumed = 2;
            if (wholePass || !in) break;
            wholePass = true;
            continue;
        }
        // The comparison uses the count before the increment, so the wait falls on the 152nd
        // physical line of a pass, also when that line is then skipped.
        if (m_physLine++ == 151) Sleep(100);
        // Comment lines and blank lines do not count as usable. A lone carriage return is a blank
        // line of a file with Windows line ends, since the stream is binary.
        if (text.empty() || text[0] == '#' || text[0] == ';' || text == "\r") continue;
        std::vector<std::string> fields = split_fields(text);
        if (fields.size() < 2) continue;
        if (++m_validIndex <= m_consumed) continue;
        // Both counters are raised before the line is read, because ReadMemXferLine looks at them
        // and may take the line back.
        ++m_consumed;
        ++m_handledThisRead;
        m_line.fields = std::move(fields);
        if (ReadLine() > 100) break;
    }
    return DM_RC_SUCCESS;
}

// A missing field reads as an empty string. The static one gives the returned reference something
// that outlives the call.
const std::string& CPlay::Field(size_t index) const {
    static const std::string none;
    return index < m_line.fields.size() ? m_line.fields[index] : none;
}

// Throws for a missing or unreadable number, so the readers need no check per field; ReadLine
// catches it and drops the rest of the line. Values stored before the bad field remain.
int64_t CPlay::Num(size_t index) const {
    int64_t v = 0;
    if (index >= m_line.fields.size() || !parse_number(m_line.fields[index], v)) throw BadField{index};
    return v;
}

CapItem& CPlay::CapOrRegister(TW_UINT16 cap) {
    auto it = m_caps.find(cap);
    if (it != m_caps.end()) return it->second;
    CMyLog::Print(kLogError, "%s line=%d UNKNOWN-CAP=%s", kReadLine, static_cast<int>(m_physLine),
                  tvip::CapabilityName(cap));
    // Registered without messages or types, so the comparisons in ReadCapabilityLine find a
    // difference and take over what the recording says.
    SetTwCapItem(cap, 0, 0, 0);
    return m_caps[cap];
}

TW_UINT16 CPlay::ReadLine() {
    Line& l = m_line;
    // A line without a valid time is logged and passed over as a success; it still counts as
    // consumed.
    if (!parse_time(l.fields[0], l.time)) {
        CMyLog::Print(kLogError, "%s line=%u valid-count=%u", kReadLine, m_physLine, m_validIndex);
        return DM_RC_SUCCESS;
    }
    // -1 marks a code that is absent or unreadable. It matches none of the known groups, so such a
    // line is not taken for a real triplet.
    l.rc = l.dg = l.dat = l.msg = -1;
    if (l.fields.size() >= 5) {
        int* targets[4] = {&l.rc, &l.dg, &l.dat, &l.msg};
        bool all = true;
        for (size_t i = 0; i < 4; ++i) {
            int64_t v;
            if (parse_number(l.fields[i + 1], v))
                *targets[i] = static_cast<int>(v);
            else
                all = false;
        }
        if (!all) CMyLog::Print(kLogError, "%s line=%u valid-count=%u", kReadLine, m_physLine, m_validIndex);
    }
    TW_UINT16 result = DM_RC_SUCCESS;
    try {
        // The two opening lines are checked only in the first pass; after a wrap, ReadLines skips
        // them.
        if (m_passes == 0 && m_validIndex == 1) {
            if (l.fields[1] != "Start") {
                CMyLog::Print(kLogError, "%s line=%d %s", kReadLine, static_cast<int>(m_physLine), l.fields[1].c_str());
                result = DM_RC_ERR_LINE_START;
            }
        } else if (m_passes == 0 && m_validIndex == 2) {
            // Nine fields are the time, the four codes and the four values at positions 5 to 8.
            if (l.fields.size() != 9) {
                CMyLog::Print(kLogError, "%s line=%d size=%d", kReadLine, static_cast<int>(m_physLine),
                              static_cast<int>(l.fields.size()));
                result = DM_RC_ERR_LINE_SCANNER_ID;
            } else if (l.rc != TWRC_SUCCESS || l.dg != DG_CONTROL || l.dat != DAT_EXT_SCANNERINFO ||
                       l.msg != MSG_SET) {
                CMyLog::Print(kLogError, "%s not-scanner-id line=%d", kReadLine, static_cast<int>(m_physLine));
                result = DM_RC_ERR_LINE_SCANNER_ID;
            } else {
                const int64_t id = Num(5);
                // A different scanner id is only logged. The configured id stays in force and also
                // supplies the name and feeder flags below.
                if (id != m_scannerId)
                    CMyLog::Print(kLogError, "%s scanner-id-not-match line=%d id=%d->%d", kReadLine,
                                  static_cast<int>(m_physLine), static_cast<int>(id), m_scannerId);
                m_scannerName = CUtil::ConvScannerID(m_scannerId, &m_feederFlags);
                // Kept for the scanner-info lines further on, which are compared with this
                // recorded count and not with the configured one.
                m_recordedSameScanners = static_cast<TW_UINT16>(Num(8));
            }
        } else if (l.fields.size() < 6) {
            // Values start at field 5, after the time and four codes, so a shorter line has
            // nothing to store. It is logged and passed over without an error result.
            CMyLog::Print(kLogError, "%s invalid-line line=%d size=%u", kReadLine, static_cast<int>(m_physLine),
                          static_cast<unsigned>(l.fields.size()));
        } else if (l.fields[1] == "Start") {
            // A further session in the same file.
        } else if (l.dg == DG_CONTROL) {
            result = ReadControlLine();
        } else if (l.dg == DG_IMAGE) {
            result = ReadImageLine();
        } else {
            result = DM_RC_ERR_LINE_DG;
        }
    } catch (const BadField& bad) {
        CMyLog::Print(kLogError, "%s invalid-data line=%d dat=%s mItems[%d]", kReadLine, static_cast<int>(m_physLine),
                      tvip::DataArgumentName(static_cast<TW_UINT16>(l.dat)), static_cast<int>(bad.index));
        // Returns at once, because the message above already names the field; the general error
        // line below would repeat it.
        return kRcBadField;
    } catch (const std::bad_alloc&) {
        result = DM_RC_ERR_MEMORY;
    }
    // The pause before an image block is an ordinary stop and is not logged as an error.
    if (result != DM_RC_SUCCESS && result != kRcImageBlock)
        CMyLog::Print(kLogError, "%s error-happend line=%d my-rc=%s rc=%s dg=%s dat=%s msg=%s", kReadLine,
                      static_cast<int>(m_physLine), tvip::DemoModeResultName(result),
                      tvip::ReturnCodeName(static_cast<TW_UINT16>(l.rc)),
                      tvip::DataGroupName(static_cast<TW_UINT16>(l.dg)),
                      tvip::DataArgumentName(static_cast<TW_UINT16>(l.dat)),
                      tvip::MessageName(static_cast<TW_UINT16>(l.msg)));
    return result;
}

TW_UINT16 CPlay::ReadControlLine() {
    const int dat = m_line.dat;
    const int msg = m_line.msg;
    switch (dat) {
        case DAT_NULL:
            if (msg != MSG_XFERREADY)
                CMyLog::Print(kLogError, "%s DG=DG_CONTROL DAT=DAT_NULL MSG=%u", kReadLine, static_cast<unsigned>(msg));
            return DM_RC_SUCCESS;
        case DAT_CAPABILITY: return ReadCapabilityLine();
        // These lines are accepted, but nothing from them is stored.
        case DAT_IDENTITY:
        case DAT_STATUS:
        case DAT_USERINTERFACE:
        case DAT_ENTRYPOINT:
        case DAT_EXT_STATUS:
        case DAT_EXT_DIAGNOSE:
        case DAT_EXT_STATUS2: return DM_RC_SUCCESS;
        case DAT_PENDINGXFERS: {
            // The record is created by the first line that carries it and overwritten in place by
            // later ones. The other optional records below work in the same way.
            if (!m_pending) m_pending.reset(new TW_PENDINGXFERS{});
            m_pending->Count = static_cast<TW_UINT16>(Num(5));
            m_pending->EOJ = static_cast<TW_UINT32>(Num(6));
            if (m_pending->Count == 0)
                CMyLog::Print(kLogInfo, "%s line=%d dat=%s count=0", kReadLine, static_cast<int>(m_physLine),
                              tvip::DataArgumentName(DAT_PENDINGXFERS));
            return DM_RC_SUCCESS;
        }
        case DAT_SETUPMEMXFER:
            if (!m_setupMem) m_setupMem.reset(new TW_SETUPMEMXFER{});
            m_setupMem->MinBufSize = static_cast<TW_UINT32>(Num(5));
            m_setupMem->MaxBufSize = static_cast<TW_UINT32>(Num(6));
            m_setupMem->Preferred = static_cast<TW_UINT32>(Num(7));
            return DM_RC_SUCCESS;
        case DAT_INQUIRY:
        case DAT_EXT_INQUIRY2:
        case DAT_EXT_EEPROMDATA: {
            if (msg != MSG_GET) return DM_RC_ERR_LINE_MSG;
            const int64_t size = Num(5);
            std::vector<TW_UINT8> block;
            // The recorded size limits the read. With a size below 1 or a failed read, the block
            // from an earlier line stays in place and the line still succeeds.
            if (size >= 1 && ReadData(Field(6), static_cast<TW_UINT32>(size), block)) {
                const TW_UINT32 length = static_cast<TW_UINT32>(block.size());
                return AddReadData(static_cast<TW_UINT16>(dat), std::move(block), length, 0);
            }
            return DM_RC_SUCCESS;
        }
        case DAT_EXT_ENDORSER: {
            if (!m_endorser) m_endorser.reset(new std::array<TW_UINT8, 104>{});
            TW_UINT8* r = m_endorser->data();
            put<TW_UINT16>(r, 0, static_cast<TW_UINT16>(Num(5)));
            put<TW_UINT16>(r, 2, static_cast<TW_UINT16>(Num(6)));
            put<TW_UINT16>(r, 4, static_cast<TW_UINT16>(Num(7)));
            for (size_t i = 0; i < 4; ++i) r[6 + i] = static_cast<TW_UINT8>(Num(8 + i));
            // From here the fields and the record differ in order: fields 12 and 13 go to offsets
            // 12 and 10, fields 14 and 15 to offsets 16 and 14. Sorting the calls by offset
            // without moving the field numbers would swap the values.
            put<TW_UINT16>(r, 12, static_cast<TW_UINT16>(Num(12)));
            put<TW_UINT16>(r, 10, static_cast<TW_UINT16>(Num(13)));
            put<TW_UINT16>(r, 16, static_cast<TW_UINT16>(Num(14)));
            put<TW_UINT16>(r, 14, static_cast<TW_UINT16>(Num(15)));
            for (size_t i = 0; i < 5; ++i) r[18 + i] = static_cast<TW_UINT8>(Num(16 + i));
            // The text area of 81 bytes fills the record from 23 to 104. At most 80 characters are
            // copied, so the last byte stays zero and ends the string; clearing first removes the
            // tail of a longer earlier text.
            std::memset(r + 23, 0, 81);
            std::memcpy(r + 23, Field(21).data(), std::min<size_t>(Field(21).size(), 80));
            return DM_RC_SUCCESS;
        }
        case DAT_EXT_SCANNERINFO:
            if (msg != MSG_SET) return DM_RC_ERR_LINE_MSG;
            // Compares with the configured id and with the count kept from the second line of the
            // recording.
            if (Num(5) != m_scannerId || Num(8) != m_recordedSameScanners) {
                CMyLog::Print(kLogError, "%s line=%d %d %d %d %d", kReadLine, static_cast<int>(m_physLine),
                              static_cast<int>(Num(5)), m_scannerId, static_cast<int>(Num(8)), m_recordedSameScanners);
                return DM_RC_ERR_LINE_SCANNER_ID;
            }
            return DM_RC_SUCCESS;
        case DAT_EXT_ENDORSER32: {
            if (!m_endorser32) m_endorser32.reset(new std::array<TW_UINT8, 110>{});
            TW_UINT8* r = m_endorser32->data();
            put<TW_UINT16>(r, 0, static_cast<TW_UINT16>(Num(5)));
            put<TW_UINT16>(r, 2, static_cast<TW_UINT16>(Num(6)));
            put<TW_UINT32>(r, 4, static_cast<TW_UINT32>(Num(7)));
            for (size_t i = 0; i < 7; ++i) r[8 + i] = static_cast<TW_UINT8>(Num(8 + i));
            // The same exchange of pairs as in the shorter endorser record: fields 15 and 16 go to
            // offsets 17 and 15, fields 17 and 18 to offsets 21 and 19.
            put<TW_UINT16>(r, 17, static_cast<TW_UINT16>(Num(15)));
            put<TW_UINT16>(r, 15, static_cast<TW_UINT16>(Num(16)));
            put<TW_UINT16>(r, 21, static_cast<TW_UINT16>(Num(17)));
            put<TW_UINT16>(r, 19, static_cast<TW_UINT16>(Num(18)));
            for (size_t i = 0; i < 6; ++i) r[23 + i] = static_cast<TW_UINT8>(Num(19 + i));
            // Here the text begins at 29, and 29 + 81 gives the 110 bytes of the record, again
            // with a closing zero.
            std::memset(r + 29, 0, 81);
            std::memcpy(r + 29, Field(25).data(), std::min<size_t>(Field(25).size(), 80));
            return DM_RC_SUCCESS;
        }
        case DAT_EXT_HWSTATUS:
        case DAT_EXT_HWSTATUS_OMNIX: {
            // Both status variants share this record, so whichever line comes last is the one
            // kept.
            if (!m_hwStatus) m_hwStatus.reset(new std::array<TW_UINT8, 10>{});
            TW_UINT8* r = m_hwStatus->data();
            for (size_t i = 0; i < 8; ++i) r[i] = static_cast<TW_UINT8>(Num(5 + i));
            put<TW_UINT16>(r, 8, static_cast<TW_UINT16>(Num(13)));
            return DM_RC_SUCCESS;
        }
        case DAT_EXT_HWSTATUS2:
        case DAT_EXT_HWSTATUS2_OMNIX: {
            if (!m_hwStatus2) m_hwStatus2.reset(new std::array<TW_UINT8, 12>{});
            TW_UINT8* r = m_hwStatus2->data();
            for (size_t i = 0; i < 8; ++i) r[i] = static_cast<TW_UINT8>(Num(5 + i));
            put<TW_UINT16>(r, 8, static_cast<TW_UINT16>(Num(13)));
            // Fields 14 and 15 fill the last two bytes, after eight single bytes and a 16-bit
            // value at offset 8.
            r[10] = static_cast<TW_UINT8>(Num(14));
            r[11] = static_cast<TW_UINT8>(Num(15));
            return DM_RC_SUCCESS;
        }
        case DAT_EXT_INTERNALERROR:
            if (!m_internalError) m_internalError.reset(new std::array<TW_UINT16, 6>{});
            for (size_t i = 0; i < 6; ++i) (*m_internalError)[i] = static_cast<TW_UINT16>(Num(5 + i));
            return DM_RC_SUCCESS;
        case DAT_EXT_DEVICEINFO:
        case DAT_EXT_INQUIRYVPD: {
            if (msg != MSG_GET) return DM_RC_ERR_LINE_MSG;
            const int64_t size = Num(5);
            // The flag is an optional eighth field and counts as 0 when the line ends before it.
            const TW_UINT8 flag = m_line.fields.size() > 7 ? static_cast<TW_UINT8>(Num(7)) : 0;
            std::vector<TW_UINT8> block;
            // The result is not tested: unlike the inquiry blocks above, a failed or skipped read
            // stores an empty block in place of the earlier one.
            if (size > 0) ReadData(Field(6), static_cast<TW_UINT32>(size), block);
            const TW_UINT32 length = static_cast<TW_UINT32>(block.size());
            return AddReadData(static_cast<TW_UINT16>(dat), std::move(block), length, flag);
        }
        case DAT_EXT_OPTIONSCANNERINFO: {
            if (m_line.fields.size() < 9) {
                // A line that is too short also discards the values of an earlier one. Nine fields
                // are needed, as the four values stand at positions 5 to 8.
                m_optionScannerInfo.reset();
                CMyLog::Print(kLogError, "%s line=%d not-enough-items=%d", kReadLine, static_cast<int>(m_physLine),
                              static_cast<int>(m_line.fields.size()));
                return DM_RC_ERR_LINE_MSG;
            }
            if (!m_optionScannerInfo) m_optionScannerInfo.reset(new std::array<TW_UINT16, 4>{});
            for (size_t i = 0; i < 4; ++i) (*m_optionScannerInfo)[i] = static_cast<TW_UINT16>(Num(5 + i));
            return DM_RC_SUCCESS;
        }
        default: return DM_RC_ERR_LINE_DAT;
    }
}

TW_UINT16 CPlay::ReadImageLine() {
    switch (m_line.dat) {
        case DAT_IMAGEINFO: {
            if (!m_imageInfo) m_imageInfo.reset(new TW_IMAGEINFO{});
            TW_IMAGEINFO& r = *m_imageInfo;
            // The recording writes the fraction before the whole part in each fixed-point pair.
            r.XResolution.Frac = static_cast<TW_UINT16>(Num(5));
            r.XResolution.Whole = static_cast<TW_INT16>(Num(6));
            r.YResolution.Frac = static_cast<TW_UINT16>(Num(7));
            r.YResolution.Whole = static_cast<TW_INT16>(Num(8));
            r.ImageWidth = static_cast<TW_INT32>(Num(9));
            r.ImageLength = static_cast<TW_INT32>(Num(10));
            r.SamplesPerPixel = static_cast<TW_INT16>(Num(11));
            // Takes fields 12 to 19, which is why the bits per pixel follow at 20.
            for (size_t i = 0; i < 8; ++i) r.BitsPerSample[i] = static_cast<TW_INT16>(Num(12 + i));
            r.BitsPerPixel = static_cast<TW_INT16>(Num(20));
            r.Planar = static_cast<TW_BOOL>(Num(21));
            r.PixelType = static_cast<TW_INT16>(Num(22));
            r.Compression = static_cast<TW_UINT16>(Num(23));
            return DM_RC_SUCCESS;
        }
        case DAT_IMAGEMEMXFER:
            if (m_line.msg != MSG_GET) return DM_RC_ERR_LINE_MSG;
            return ReadMemXferLine();
        case DAT_EXTIMAGEINFO: {
            // Field 5 gives the number of entries, which follow one another with differing
            // lengths: four leading fields, then eight for a frame or one for other types. With a
            // frame first, its parts are fields 10 to 17 and the next entry starts at 18.
            const int64_t count = Num(5);
            size_t at = 6;
            // A count larger than the entries present ends at the end of the line without an
            // error. An entry cut off within its four leading fields throws through Num instead.
            for (int64_t i = 0; i < count && at < m_line.fields.size(); ++i) {
                const TW_UINT16 id = static_cast<TW_UINT16>(Num(at));
                ExtInfoEntry e;
                e.itemType = static_cast<TW_UINT16>(Num(at + 1));
                e.numItems = static_cast<TW_UINT16>(Num(at + 2));
                e.returnCode = static_cast<TW_UINT16>(Num(at + 3));
                at += 4;
                if (e.itemType == TWTY_FRAME) {
                    TW_FIX32 parts[4];
                    for (TW_FIX32& p : parts) {
                        p.Frac = static_cast<TW_UINT16>(Num(at));
                        p.Whole = static_cast<TW_INT16>(Num(at + 1));
                        at += 2;
                    }
                    e.frame.Left = parts[0];
                    e.frame.Top = parts[1];
                    e.frame.Right = parts[2];
                    e.frame.Bottom = parts[3];
                } else if (is_string_type(e.itemType)) {
                    // A missing text is taken as empty, whereas a missing number throws.
                    e.text = Field(at++);
                } else {
                    e.number = static_cast<TW_INT32>(Num(at++));
                }
                AddExtImageInfo(id, e);
            }
            return DM_RC_SUCCESS;
        }
        default: return DM_RC_ERR_LINE_DAT;
    }
}

// Stores one image block, or pauses before it when this read has already handled other lines. That
// keeps a block from replacing the one before it within a single read.
TW_UINT16 CPlay::ReadMemXferLine() {
    const int rc = m_line.rc;
    const bool done = rc == TWRC_SUCCESS || rc == TWRC_XFERDONE;
    if (done && m_handledThisRead > 1) {
        // Gives the line back, so the next read begins with it.
        --m_consumed;
        CMyLog::Print(kLogInfo, "%s xferdone line=%d rc=%s dg=%d dat=%d msg=%d", kReadLine,
                      static_cast<int>(m_physLine), tvip::ReturnCodeName(static_cast<TW_UINT16>(rc)), m_line.dg,
                      m_line.dat, m_line.msg);
        return kRcImageBlock;
    }
    // Counted only once past the pause, so a block that is met, put off and then read counts once.
    ++m_imageBlocks;
    m_wrapped = false;
    if (!done) {
        CMyLog::Print(kLogError, "%s not-xferdone line=%d rc=%s dg=%d dat=%d msg=%d", kReadLine,
                      static_cast<int>(m_physLine), tvip::ReturnCodeName(static_cast<TW_UINT16>(rc)), m_line.dg,
                      m_line.dat, m_line.msg);
        // A transfer that failed in the recording is counted, but the block stored before it stays
        // unchanged.
        return DM_RC_ERR_LINE_IMAGEMEMXFER;
    }
    if (!m_memXfer) m_memXfer.reset(new MemXferRecord);
    MemXferRecord& m = *m_memXfer;
    m.rc = static_cast<TW_UINT16>(rc);
    // Block and header are emptied before the fields are read, so a bad field midway cannot leave
    // values of the previous image behind.
    m.block.clear();
    m.xfer = TW_IMAGEMEMXFER{};
    m.xfer.Compression = static_cast<TW_UINT16>(Num(5));
    m.xfer.BytesPerRow = static_cast<TW_UINT32>(Num(6));
    m.xfer.Columns = static_cast<TW_UINT32>(Num(7));
    m.xfer.Rows = static_cast<TW_UINT32>(Num(8));
    m.xfer.XOffset = static_cast<TW_UINT32>(Num(9));
    m.xfer.YOffset = static_cast<TW_UINT32>(Num(10));
    m.xfer.BytesWritten = static_cast<TW_UINT32>(Num(11));
    m.xfer.Memory.Flags = static_cast<TW_UINT32>(Num(12));
    // A size of 0 puts no limit on the file. The number of bytes really read then replaces the
    // recorded count from field 11, so header and block agree.
    if (!Field(13).empty() && ReadData(Field(13), 0, m.block)) {
        m.xfer.BytesWritten = static_cast<TW_UINT32>(m.block.size());
        m.xfer.Memory.Length = m.xfer.BytesWritten;
    } else {
        // Without a data file the image has no bytes, and both lengths are set to 0 to match.
        m.block.clear();
        m.xfer.BytesWritten = 0;
        m.xfer.Memory.Length = 0;
    }
    m.xfer.Memory.TheMem = nullptr;
    return DM_RC_SUCCESS;
}

// Takes a recorded capability answer into the table. Field 5 is the capability, 6 the container, 7
// the item type, and the values start at 8. Where table and recording differ, the difference is
// logged and the recording wins.
TW_UINT16 CPlay::ReadCapabilityLine() {
    const int line = static_cast<int>(m_physLine);
    const TW_UINT16 msg = static_cast<TW_UINT16>(m_line.msg);
    const TW_UINT16 capId = static_cast<TW_UINT16>(Num(5));
    CapItem& cap = CapOrRegister(capId);
    const char* capName = tvip::CapabilityName(capId);
    const char* msgName = tvip::MessageName(msg);
    std::vector<std::string>& fields = m_line.fields;
    if (capId == CAP_SUPPORTEDCAPS && fields.size() > 8) {
        // The replay answers one capability more than the recorded scanner did.
        fields[8] = std::to_string(Num(8) + 1);
        // The count in field 8 has just been raised to match, for example from 30 to 31, so the
        // array loop below also takes this last item.
        fields.push_back(std::to_string(kCapPlayerOnly));
    }
    if (m_line.rc != TWRC_SUCCESS) {
        // A recorded failure marks the capability as unsupported. A refused set of
        // CAP_FEEDERENABLED is the exception and leaves it as it was.
        if (!(capId == CAP_FEEDERENABLED && m_line.msg == MSG_SET)) cap.supported = false;
        return DM_RC_SUCCESS;
    }
    const TW_UINT16 bit = mask_of(msg);
    if (m_line.msg < 0 || bit == 0) {
        CMyLog::Print(kLogError, "%s line=%d cap=%s invalid-msg=%s", kReadLine, line, capName, msgName);
        return DM_RC_ERR_LINE_MSG;
    }
    if (!(cap.msgMask & bit)) {
        // A set-only capability has mask 8; a recorded MSG_GET makes it 9.
        cap.msgMask = static_cast<TW_UINT16>(cap.msgMask | bit);
        CMyLog::Print(kLogError, "%s line=%d cap=%s msg-mask=%d invalid-msg=%s", kReadLine, line, capName,
                      cap.msgMask, msgName);
    }
    // A set line only confirms that the message is allowed; its value is not stored.
    if (msg == MSG_SET) return DM_RC_SUCCESS;
    const int64_t type = Num(7);
    if (msg == MSG_GET) {
        const int64_t con = Num(6);
        if (con != cap.conType) {
            CMyLog::Print(kLogError, "%s con-type-not-match line=%d msg=%s cap=%s con-type-get=%s->%s", kReadLine, line,
                          msgName, capName, tvip::ContainerTypeName(cap.conType),
                          tvip::ContainerTypeName(static_cast<TW_UINT16>(con)));
            cap.conType = static_cast<TW_UINT16>(con);
        }
        if (type != cap.itemType) {
            // The container has already been taken over from the line, so the wording follows the
            // recorded container and not the expected one.
            const char* text = cap.conType == TWON_ENUMERATION ? "%s enum-type-not-match line=%d msg=%s cap=%s item-type=%s->%s"
                               : cap.conType == TWON_ONEVALUE ? "%s onevalue-type-not-match line=%d msg=%s cap=%s onevalue-type=%s->%s"
                               : cap.conType == TWON_RANGE   ? "%s range-type-not-match line=%d msg=%s cap=%s onevalue-type=%s->%s"
                                                             : "%s type-not-match line=%d msg=%s cap=%s type=%s->%s";
            CMyLog::Print(kLogError, text, kReadLine, line, msgName, capName, tvip::ItemTypeName(cap.itemType),
                          tvip::ItemTypeName(static_cast<TW_UINT16>(type)));
            cap.itemType = static_cast<TW_UINT16>(type);
        }
        const char* typeName = tvip::ItemTypeName(cap.itemType);
        switch (cap.conType) {
            case TWON_ARRAY:
            case TWON_ENUMERATION: {
                const bool enumeration = cap.conType == TWON_ENUMERATION;
                // Items are kept as 32-bit numbers, so lists of strings or frames cannot be held
                // and make the capability unsupported.
                if (!is_simple_type(type) && type != TWTY_FIX32) {
                    CMyLog::Print(kLogError,
                                  enumeration ? "%s enum-unknown-type line=%d msg=%s cap=%s enum-item-type=%s->%s"
                                              : "%s line=%d msg=%s cap=%s array-item-type=%s->%s",
                                  kReadLine, line, msgName, capName, typeName, typeName);
                    cap.supported = false;
                    return DM_RC_SUCCESS;
                }
                const int64_t count = Num(8);
                size_t at = 9;
                if (enumeration) {
                    // An enumeration has its current and default index before the items, which
                    // therefore start at field 11 instead of 9.
                    cap.currentIndex = static_cast<TW_UINT32>(Num(9));
                    cap.defaultIndex = static_cast<TW_UINT32>(Num(10));
                    at = 11;
                }
                // Cleared only after the count and indexes were read, so a bad field among them
                // leaves the earlier list in place.
                cap.items.clear();
                // A fixed-point item takes two fields: three of them in an enumeration occupy
                // fields 11 to 16.
                const size_t per = type == TWTY_FIX32 ? 2 : 1;
                for (int64_t i = 0; i < count; ++i, at += per) {
                    // Tests the last field the item needs. A line that ends early keeps the items
                    // read so far and logs the stated and the actual number.
                    if (!HasField(at + per - 1)) {
                        CMyLog::Print(kLogError,
                                      enumeration ? "%s enum-num-not-match line=%d msg=%s cap=%s enum-item-num=%d->%d"
                                                  : "%s line=%d msg=%s cap=%s array-item-num=%d->%d",
                                      kReadLine, line, msgName, capName, static_cast<int>(count),
                                      static_cast<int>(cap.items.size()));
                        break;
                    }
                    cap.items.push_back(type == TWTY_FIX32 ? fix32_value(Num(at), Num(at + 1))
                                                           : item_value(cap.itemType, Num(at)));
                }
                return DM_RC_SUCCESS;
            }
            case TWON_ONEVALUE:
                if (is_simple_type(type)) {
                    // A single value goes to the member that fits its type; a fixed-point number
                    // takes fields 8 and 9, fraction first.
                    cap.currentValue = item_value(cap.itemType, Num(8));
                } else if (type == TWTY_FIX32) {
                    cap.fix32.Frac = static_cast<TW_UINT16>(Num(8));
                    cap.fix32.Whole = static_cast<TW_INT16>(Num(9));
                } else if (is_string_type(type)) {
                    cap.text = Field(8);
                } else {
                    CMyLog::Print(kLogError, "%s onevalue-unknown-type line=%d msg=%s cap=%s type=%s->%s", kReadLine,
                                  line, msgName, capName, typeName, typeName);
                    cap.supported = false;
                }
                return DM_RC_SUCCESS;
            case TWON_RANGE:
                if (is_simple_type(type)) {
                    for (size_t i = 0; i < 5; ++i) cap.range[i] = item_value(cap.itemType, Num(8 + i));
                } else if (type == TWTY_FIX32) {
                    // Five pairs from field 8 to 17; the third value, for instance, comes from
                    // fields 12 and 13.
                    for (size_t i = 0; i < 5; ++i) cap.range[i] = fix32_value(Num(8 + 2 * i), Num(9 + 2 * i));
                } else {
                    CMyLog::Print(kLogError, "%s ramge-unknown-type line=%d msg=%s cap=%s type=%s->%s", kReadLine,
                                  line, msgName, capName, typeName, typeName);
                    cap.supported = false;
                }
                return DM_RC_SUCCESS;
            default:
                CMyLog::Print(kLogError, "%s line=%d msg=%s cap=%s con_type_get=%s", kReadLine, line, msgName, capName,
                              tvip::ContainerTypeName(cap.conType));
                // A container other than the four above cannot be stored, so the capability is
                // marked unsupported.
                cap.supported = false;
                return DM_RC_SUCCESS;
        }
    }
    // MSG_GETCURRENT and MSG_GETDEFAULT
    if (type != cap.itemType) {
        CMyLog::Print(kLogError, "%s type-not-match line=%d msg=%s cap=%s type=%s->%s", kReadLine, line, msgName,
                      capName, tvip::ItemTypeName(cap.itemType), tvip::ItemTypeName(static_cast<TW_UINT16>(type)));
        cap.itemType = static_cast<TW_UINT16>(type);
    }
    // These messages bring one plain number. A fixed-point value is not taken here, although
    // MSG_GET accepts it.
    if (!is_simple_type(type)) {
        CMyLog::Print(kLogError, "%s line=%d msg=%s cap=%s type=%s->%s", kReadLine, line, msgName, capName,
                      tvip::ItemTypeName(cap.itemType), tvip::ItemTypeName(cap.itemType));
        cap.supported = false;
        return DM_RC_SUCCESS;
    }
    const TW_UINT32 value = item_value(cap.itemType, Num(8));
    const bool current = msg == MSG_GETCURRENT;
    if (cap.conType == TWON_ENUMERATION) {
        // An enumeration keeps positions, not values, so the value is looked up in the list from
        // an earlier MSG_GET: with items 1, 2 and 7, a current value of 7 gives index 2. A value
        // not in the list leaves the index as it was.
        for (size_t i = 0; i < cap.items.size(); ++i)
            if (cap.items[i] == value) {
                (current ? cap.currentIndex : cap.defaultIndex) = static_cast<TW_UINT32>(i);
                break;
            }
    } else if (cap.conType == TWON_ONEVALUE) {
        (current ? cap.currentValue : cap.defaultValue) = value;
    }
    // For arrays and ranges the value is read but not stored.
    return DM_RC_SUCCESS;
}

}  // namespace CDemoMode
