// The settings file, the trace switch and the trace log, and the job file that SendTask
// writes. Folders come from "shell32.dll", bound at run time.
#include <cstdio>
#include <new>

#include "JobScanFunc.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/shell_folders.h"
#include "win32/threads.h"

namespace qzmgr {

// `path` is written only for Found; with the other results it keeps its old content.
FolderLookup GetSpecialFolder(int folderId, std::string* path) {
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return FolderLookup::NoLibrary;
    using SpecialFolderPath = BOOL (*)(HWND, LPSTR, int, BOOL);
    auto entry = plat::proc_cast<SpecialFolderPath>(GetProcAddress(shell, "SHGetSpecialFolderPathA"));
    FolderLookup result = FolderLookup::NoEntry;
    if (entry) {
        char folder[MAX_PATH + 1] = {};
        // TRUE asks the shell to create the folder if it does not exist yet.
        result = entry(nullptr, folder, folderId, TRUE) ? FolderLookup::Found : FolderLookup::Failed;
        if (result == FolderLookup::Found) *path = folder;
    }
    // `entry` points into the library, so the release has to follow the call.
    FreeLibrary(shell);
    return result;
}

}  // namespace qzmgr

namespace {

// Translates the Windows path to the host's form before opening. The caller closes the file; null
// means it did not open.
FILE* OpenFile(const std::string& windowsPath, const char* mode) {
    return std::fopen(plat::map_path(windowsPath).c_str(), mode);
}

}  // namespace

bool CJobScanFunc::GetSettingFilePath() {
    // Cleared first, so a failed lookup leaves an empty path, which GetLogMode takes as tracing
    // off.
    m_settingFile.clear();
    std::string folder;
    if (qzmgr::GetSpecialFolder(qzmgr::kLocalAppDataFolder, &folder) != qzmgr::FolderLookup::Found) return false;
    m_settingFile = folder + qzmgr::kSettingsFileTail;
    return true;
}

WORD CJobScanFunc::GetLogMode() {
    m_logMode = 0;
    m_traceFolder.clear();
    if (m_settingFile.empty()) return 0;
    // Needs the path from GetSettingFilePath. A missing file or key yields the default 0.
    m_logMode = static_cast<WORD>(
        GetPrivateProfileIntA(qzmgr::kSettingsSection, qzmgr::kLogModeKey, 0, m_settingFile.c_str()));
    if (m_logMode == 0) return 0;

    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof(temp), temp);
    // GetTempPathA returns the needed size when the buffer is too small, so a large result is a
    // failure as well. On success the path ends in a backslash, which is why the folder name is
    // appended directly.
    if (n == 0 || n >= sizeof(temp)) {
        m_logMode = 0;
        return 0;
    }
    m_traceFolder = std::string(temp) + qzmgr::kTraceFolderName;
    if (!CreateDirectoryA(m_traceFolder.c_str(), nullptr)) {
        // Read at once, before another call can replace the error. An existing folder is the
        // normal case after the first run.
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            char line[64];
            std::snprintf(line, sizeof(line), "-GetLogMode- Error Code 0x%x", static_cast<unsigned>(error));
            // Must precede the reset of m_logMode, since WriteTraceLine does nothing at mode 0.
            WriteTraceLine(line);
            m_logMode = 0;
            return 0;
        }
    }
    if (m_logMode == 2) DeleteFileA((m_traceFolder + qzmgr::kOldLogFileName).c_str());
    return m_logMode;
}

bool CJobScanFunc::WriteTraceLine(const std::string& text) {
    if (m_logMode == 0) return true;
    // Opened and closed for each line, so a line is handed to the system before the call returns
    // and the file is not held open in between.
    FILE* f = OpenFile(m_traceFolder + qzmgr::kTraceFileName, "a");
    if (!f) return false;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::fprintf(f, "%04d/%02d/%02d %02d:%02d:%02d:%03d [%d] %s\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, t.wMilliseconds, static_cast<int>(GetCurrentThreadId()), text.c_str());
    std::fclose(f);
    return true;
}

bool CJobScanFunc::SendTask() {
    try {
        // Stored before any file work, so LastJson gives the new task even when writing fails
        // later.
        m_json = BuildTaskJson(m_settings);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::string folder;
    switch (qzmgr::GetSpecialFolder(qzmgr::kCommonAppDataFolder, &folder)) {
    case qzmgr::FolderLookup::Found: break;
    case qzmgr::FolderLookup::NoLibrary: WriteTraceLine("-sendTask- GetSettingFilePath() return FALSE 2"); return false;
    case qzmgr::FolderLookup::NoEntry: WriteTraceLine("-sendTask- GetSettingFilePath() return FALSE 1"); return false;
    default: return false;
    }
    // The folders below the common folder are the scan manager's: they are not made here.
    char name[MAX_PATH * 2];
    const int n = std::snprintf(name, sizeof(name), qzmgr::kJobFileFormat, folder.c_str(),
                                static_cast<unsigned>(GetCurrentProcessId()));
    // snprintf returns the full length it wanted; a cut name is refused instead of writing to a
    // wrong path.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(name)) return false;
    // "w" replaces the file of an earlier job from the same process.
    FILE* f = OpenFile(name, "w");
    if (!f) return false;
    const bool written = std::fwrite(m_json.data(), 1, m_json.size(), f) == m_json.size();
    // Closing comes first so that it also happens after a short write. Buffered data may fail only
    // at this point, so its result counts too.
    return std::fclose(f) == 0 && written;
}
