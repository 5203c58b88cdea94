/*
 * Appends diagnostic lines to a log file under the user's local application data folder, filtered
 * by a bit mask and kept within a size limit. A print call tests the mask first, then reads the
 * ini settings, settles the path, formats the message, adds the time and thread prefix and appends
 * the line. Mask, limit and path live in one process-wide state, which the settings read fills
 * once until a reset.
 */
#include "DebugLog.h"

#include <cstdio>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/profile.h"
#include "win32/shell_folders.h"
#include "win32/threads.h"

namespace tvip {
namespace {

constexpr size_t kTextBuffer = 4096;  // texts are cut to one character less
constexpr int64_t kMegabyte = 1048576;

// Process-wide state of this deliverable's copy. Nothing is locked: the settings read and
// the path are idempotent.
struct LogState {
    DWORD mask = 1;
    INT sizeMegabytes = 10;
    int64_t sizeLimit = 10 * kMegabyte;
    bool settingsRead = false;
    std::string path;
};

LogState& state() {
    static LogState s;
    return s;
}

// Returns an empty string when the folder lookup fails; PrintV then drops the line and looks again
// on the next one.
std::string local_appdata_file(const char* relative) {
    char folder[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::string();
    return std::string(folder) + relative;
}

void read_settings() {
    LogState& s = state();
    if (s.settingsRead) return;
    const std::string ini = local_appdata_file("\\Melkora\\Omnix\\TVIPDebug.ini");
    // The current mask is the default, so a value set earlier stays unless the ini has its own
    // LogMask.
    s.mask = GetPrivateProfileIntA("Settings", "LogMask", static_cast<INT>(s.mask), ini.c_str());
    s.sizeMegabytes = static_cast<INT>(GetPrivateProfileIntA("Settings", "LogSize", s.sizeMegabytes, ini.c_str()));
    // In 64 bits, so that a large size does not wrap into a negative limit.
    s.sizeLimit = static_cast<int64_t>(s.sizeMegabytes) * kMegabyte;
    s.settingsRead = true;
}

}  // namespace

// Returns false only for a lone newline, which writes no line; an empty text or null format still
// gives an empty message.
bool FormatLogMessage(std::string& out, const char* format, va_list args) {
    char text[kTextBuffer];
    int n = format ? vsnprintf(text, sizeof(text), format, args) : 0;
    if (n < 0) n = 0;
    // vsnprintf returns the full length even when it cuts: for a 5000-character text n is 5000,
    // but 4095 are kept.
    size_t len = static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1;
    if (len > 0 && text[len - 1] == '\n') {
        if (len == 1) return false;
        --len;
    }
    out.assign(text, len);
    return true;
}

std::string BuildLogLine(DWORD level, const std::string& message) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char line[kTextBuffer];
    int n = snprintf(line, sizeof(line), "%04d/%02d/%02d %02d:%02d:%02d.%03d, %s, 0x%04X, 0x%02X, %s\r\n", st.wYear,
                     st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, "x86",
                     GetCurrentThreadId(), level, message.c_str());
    if (n < 0) return std::string();
    return std::string(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
}

void AppendLogLine(const std::string& path, int64_t limit, const std::string& line) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    // The test precedes the write, so a file at exactly 10485760 bytes with the 10 MB default
    // still grows by one line; the next call empties it.
    if (GetFileSizeEx(f, &size) && size.QuadPart > limit) {
        // SetEndOfFile cuts at the current position, so the pointer must go to the start first.
        SetFilePointer(f, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(f);
    }
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

void CMyLog::Print(DWORD level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(level, format, args);
    va_end(args);
}

void CMyLog::PrintV(DWORD level, const char* format, va_list args) {
    LogState& s = state();
    // Only the mask test for lines below it; the settings are read once a line passes.
    if ((level & s.mask) == 0) return;
    try {
        read_settings();
        if (s.path.empty()) s.path = local_appdata_file("\\Melkora\\Omnix\\TVIPDebug.log");
        // A LogSize of zero or less turns file output off.
        if (s.path.empty() || s.sizeLimit <= 0) return;
        std::string message;
        if (!FormatLogMessage(message, format, args)) return;
        AppendLogLine(s.path, s.sizeLimit, BuildLogLine(level, message));
    } catch (...) {
        // A diagnostic line is not worth failing the caller for.
    }
}

void CMyLog::SetMask(DWORD mask) {
    LogState& s = state();
    const DWORD old = s.mask;
    s.mask = mask;
    // The new mask is already in force here, so it decides whether this line is written.
    Print(old == mask ? kLogInfo : kLogError, "%s mask=0x%02X->0x%02X", "CMyLog::SetMask", old, mask);
}

DWORD CMyLog::Mask() { return state().mask; }

// Also forgets the path and the settings read, so the next line that passes the default mask loads
// the ini again.
void CMyLog::Reset() { state() = LogState(); }

}  // namespace tvip
