/*
 * Writes the demo mode's log through one process-wide state: the level mask, the folder and a flag
 * that the folder has been made. Print forwards to PrintV, which drops masked levels, formats the
 * message, creates the folder when needed and appends the line. Exceptions end there, so logging
 * does not throw into its caller.
 */
#include "DemoLog.h"

#include "DebugLog.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/shell_folders.h"

namespace qmprofile {
namespace {

constexpr int64_t kLogLimit = 10485760;  // 10 MiB

struct DemoLogState {
    DWORD mask = 1;
    std::string folder;  // empty until set: the temporary folder
    bool folderMade = false;
};

DemoLogState& state() {
    static DemoLogState s;
    return s;
}

// Creates the folder and every missing parent; true when it exists afterwards.
bool make_folders(const std::string& folder) {
    // For "C:\a\b" the parts are "C:" (skipped), "C:\a" and "C:\a\b". Creation results are ignored
    // because an existing folder also reports failure; the attribute check at the end decides.
    for (size_t at = folder.find_first_of("\\/"); ; at = folder.find_first_of("\\/", at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        // Skip the drive ("C:") and the root.
        if (!part.empty() && !(part.size() == 2 && part[1] == ':')) CreateDirectoryA(part.c_str(), nullptr);
        if (at == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string DemoFolder() {
    char folder[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::string();
    return std::string(folder) + "\\KVX\\Tavolin IP\\DemoMode";
}

std::string CMyLog::Path() {
    DemoLogState& s = state();
    if (!s.folder.empty()) return s.folder + "\\TVIPDemoMode.log";
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof(temp), temp);
    // A result of at least the buffer size means the path did not fit. The returned path ends in a
    // backslash, so the name follows directly.
    return n > 0 && n < sizeof(temp) ? std::string(temp, n) + "TVIPDemoMode.log" : std::string();
}

void CMyLog::Reset() { state() = DemoLogState(); }

void CMyLog::SetLogFolder(const std::string& folder) {
    DemoLogState& s = state();
    s.folder = folder;
    s.folderMade = false;
}

void CMyLog::Print(DWORD level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(level, format, args);
    va_end(args);
}

void CMyLog::PrintV(DWORD level, const char* format, va_list args) {
    DemoLogState& s = state();
    if ((level & s.mask) == 0) return;
    try {
        std::string message;
        if (!tvip::FormatLogMessage(message, format, args)) return;
        // A failed creation leaves the flag false, so the next line tries again.
        if (!s.folder.empty() && !s.folderMade) s.folderMade = make_folders(s.folder);
        const std::string path = Path();
        if (path.empty()) return;
        tvip::AppendLogLine(path, kLogLimit, tvip::BuildLogLine(level, message));
    } catch (...) {
        // A diagnostic line is not worth failing the caller for.
    }
}

void CMyLog::SetMask(DWORD mask) {
    DemoLogState& s = state();
    const DWORD old = s.mask;
    s.mask = mask;
    // An unchanged mask is logged at the information level only, a real change at the error level.
    Print(old == mask ? tvip::kLogInfo : tvip::kLogError, "%s mask=0x%02X->0x%02X", "CMyLog::SetMask", old, mask);
}

DWORD CMyLog::Mask() { return state().mask; }

}  // namespace qmprofile
