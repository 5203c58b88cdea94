// Settings and information files, shared folders, the launcher check and restart, the
// profile-data library and the polling thread.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "NetworkScanFunc.h"
#include "ProfileData.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/profile.h"
#include "win32/shell_folders.h"
#include "win32/strings.h"
#include "win32/threads.h"

namespace {

// A failed lookup gives an empty string. Callers append their tail without checking, so the path
// then starts at the tail's own backslash.
std::string folder_path(int csidl) {
    char path[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return std::string();
    return path;
}

// A directory of that name does not count as a file.
bool is_file(const std::string& winPath) {
    DWORD a = GetFileAttributesA(winPath.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates a folder that every user may read and write, and what is created in it; true
// when it exists afterwards. `error` gets the system error of a failed creation.
bool ensure_shared_folder(const std::string& winPath, DWORD& error) {
    error = 0;
    if (CreateDirectoryA(winPath.c_str(), nullptr)) {
        ::chmod(plat::map_path(winPath).c_str(), 0777);
        return true;
    }
    error = GetLastError();
    // A folder that was already there counts as success but keeps its permissions, since the mode
    // is changed only for a folder created here. The error is cleared so that a nonzero value
    // always goes with a false result.
    if (error == ERROR_ALREADY_EXISTS) {
        error = 0;
        return true;
    }
    return false;
}

// Whether the folder holds the module that LoadLibrary of `dllName` would take from it.
bool module_in_folder(const std::string& folderWin, const std::string& dllName) {
    // For ScanPresets.dll the stem is ScanPresets, and the names accepted in any letter case are
    // ScanPresets.dll, libScanPresets.so and ScanPresets.so.
    std::string stem = dllName.substr(0, dllName.rfind('.'));
    std::string folder = plat::map_path(folderWin);
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (plat::equals_nocase(name, dllName) || plat::equals_nocase(name, "lib" + stem + ".so") ||
            plat::equals_nocase(name, stem + ".so")) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string read_profile_string(const char* section, const char* key, const char* def, const std::string& file,
                                size_t maxChars) {
    // One more than `maxChars` leaves room for the terminator, so a limit of 255 allows 255
    // characters of text.
    std::vector<char> buf(maxChars + 1, '\0');
    GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    return std::string(buf.data());
}

// The user's own environment, not the host's: as a new logon of this user would start with.
bool user_environment_block(std::u16string& block) {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 even when the user has no entry, which shows only in the null `found`.
    // The strings in `pw` point into `buf`, so they are copied into `vars` before this function
    // returns.
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) != 0 || !found) return false;
    std::vector<std::string> vars = {
        std::string("HOME=") + pw.pw_dir,
        std::string("USER=") + pw.pw_name,
        std::string("LOGNAME=") + pw.pw_name,
        std::string("SHELL=") + (pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh"),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        // The machine's folder root, which every process of the suite shares.
        "SCANSUITE_ROOT=" + plat::root(),
    };
    // Each variable ends with a zero and one more zero ends the block, the layout that
    // CreateProcessW expects.
    block.clear();
    for (const std::string& v : vars) {
        block += plat::utf8_to_utf16(v);
        block.push_back(u'\0');
    }
    block.push_back(u'\0');
    return true;
}

}  // namespace

// The user's own file wins over the common one. The common path is taken even when no file is
// there, and reads from it then give their defaults.
void CNetworkScanFunc::GetSettingFilePath() {
    const std::string tail = "\\Omnix\\LANSCANLINK.ini";
    std::string local = folder_path(CSIDL_LOCAL_APPDATA) + tail;
    m_szSettingFile = is_file(local) ? local : folder_path(CSIDL_COMMON_APPDATA) + tail;
}

// Reads the file on each call, so a changed token is picked up without a restart. The token is
// also handed to the log as a secret each time, so the log's copy follows the change.
std::string CNetworkScanFunc::BearerToken() const {
    std::string token = read_profile_string("Common", "BearerToken", lanscan::kDefaultBearerToken, m_szSettingFile, 255);
    lanscan::log_set_secret(lanscan::SecretSlot::BearerToken, token);
    return token;
}

void CNetworkScanFunc::GetLogMode() {
    UINT mode = GetPrivateProfileIntA("Common", "LOGMODE", 0, m_szSettingFile.c_str()) & 0xFFFFu;
    // Logging is switched off first and on again only at the end, so every early return leaves it
    // off.
    m_log.Configure(false, std::string());
    if (mode == 0) return;
    char temp[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, temp) == 0) {
        Trace("::GetTempPath() return 0");
        return;
    }
    // GetTempPathA returns a path that ends in a backslash, so the folder name is appended
    // directly.
    std::string folder = std::string(temp) + lanscan::kLogFolderName + "\\";
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            m_log.TraceF("-GetLogMode- Error Code 0x%x", static_cast<unsigned>(error));
            return;
        }
    }
    std::string file = folder + lanscan::kModelName + "_" + m_szHostName + ".log";
    // Mode 2 starts with an empty log, while the other nonzero modes keep the file that is there.
    if (mode == 2) DeleteFileA(file.c_str());
    m_log.Configure(true, file);
}

// Fills the scanner's members one after another, so a FALSE return may leave the earlier ones
// already set. When neither file exists, the common path is still stored as the file name.
BOOL CNetworkScanFunc::GetScannerInfo() {
    const std::string tail = "\\Melkora\\Quillmoor\\nwscinfo.ini";
    std::string local = folder_path(CSIDL_LOCAL_APPDATA) + tail;
    std::string common = folder_path(CSIDL_COMMON_APPDATA) + tail;
    if (is_file(local))
        m_szIniFileName = local;
    else if (is_file(common))
        m_szIniFileName = common;
    else {
        m_szIniFileName = common;
        return FALSE;
    }
    const char* section = lanscan::kModelName;
    m_szScannerName = read_profile_string(section, "ScannerName", "", m_szIniFileName, 255);
    std::string mac = read_profile_string(section, "NW_MACaddr", "", m_szIniFileName, 255);
    // Only the length is tested: six pairs of digits and five separators make 17 characters.
    if (mac.size() != 17) {
        m_log.TraceF("GetScannerInfo() return FALSE (MAC ADDRESS is invalid [%s])", mac.c_str());
        return FALSE;
    }
    m_szMacAddr = mac;
    std::string ip = read_profile_string(section, "NW_IPaddr", "", m_szIniFileName, 255);
    if (ip.size() < 7 || ip.size() > 15) {
        m_log.TraceF("GetScannerInfo() return FALSE (IP ADDRESS is invalid [%s])", ip.c_str());
        return FALSE;
    }
    m_szScannerIp = ip;
    m_bHttps = GetPrivateProfileIntA(section, "HTTPS", 0, m_szIniFileName.c_str()) != 0 ? 1 : 0;
    // This value comes from the Common section, unlike the ones above, which are read from the
    // model's section. The default is 7.
    m_nCreateSessionTimeOut =
        static_cast<int>(GetPrivateProfileIntA("Common", "CreateSessionTimeOut", 7, m_szIniFileName.c_str()));
    return TRUE;
}

// Puts the information file in the common folder, where every user can read and write it.
// GetScannerInfo must have chosen the file name before, since an empty name is refused.
BOOL CNetworkScanFunc::CopyInfoIniFile() {
    Trace("**********Enter CopyInfoIniFile()**********");
    if (m_szIniFileName.empty() || !is_file(m_szIniFileName)) {
        Trace("!::PathFileExists(m_szIniFileName) || ::PathIsDirectory(m_szIniFileName)");
        return FALSE;
    }
    std::string common = folder_path(CSIDL_COMMON_APPDATA);
    DWORD error = 0;
    if (!ensure_shared_folder(common + "\\Melkora", error) ||
        !ensure_shared_folder(common + "\\Melkora\\Quillmoor", error)) {
        m_log.TraceF("-CopyInfoIniFile- Error Code 0x%x", static_cast<unsigned>(error));
        return FALSE;
    }
    // Set as soon as the folders exist, so the path is valid even if the copy below fails.
    m_szVlInfoFile = common + "\\Melkora\\Quillmoor\\vlinfo.ini";
    std::string target = common + "\\Melkora\\Quillmoor\\nwscinfo.ini";
    // The information file may be the shared copy itself: then there is nothing to copy.
    struct stat a, b;
    // Device and inode are compared because differently written paths can lead to the same file.
    // If the target does not exist yet, its stat fails and the copy goes ahead.
    if (::stat(plat::map_path(m_szIniFileName).c_str(), &a) == 0 && ::stat(plat::map_path(target).c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return TRUE;
    // The FALSE argument lets the copy replace an existing target.
    if (!CopyFileA(m_szIniFileName.c_str(), target.c_str(), FALSE)) {
        m_log.TraceF("-CopyInfoIniFile- CopyFile Failed. [0x%x]", static_cast<unsigned>(GetLastError()));
        Trace(m_szIniFileName);
        Trace(target);
        return FALSE;
    }
    ::chmod(plat::map_path(target).c_str(), 0666);
    return TRUE;
}

// Asks a running launcher to close and waits for its window to go. TRUE means that no launcher
// window is left, FALSE that it stayed or its event could not be opened. The attempts pause for
// about 10 seconds in all, and the wait after the signal for up to 30 more.
BOOL CNetworkScanFunc::LanStarterCheck() {
    Trace("Enter LanStarterCheck()");
    DWORD pid = lanscan::hook_find_launcher_window();
    if (pid == 0) {
        Trace("LanStarter's Window is NULL.");
        return TRUE;
    }
    for (int attempt = 1; attempt <= 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof(name), "Global\\Sorrelgate_CloseEvent_%u", static_cast<unsigned>(pid));
        HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
        m_log.TraceF("[nloop = %d] OpenEvent (%s) HANDLE:0x%x", attempt, name,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(event)));
        // The window is looked up again after each attempt, because the event name contains the
        // process id and a restarted launcher has a new one. If the window vanished without a
        // signal from here, the function returns without asking for a restart.
        DWORD now = lanscan::hook_find_launcher_window();
        if (event) {
            SetEvent(event);
            BOOL gone = FALSE;
            for (int look = 0; look < 100; ++look) {
                if (lanscan::hook_find_launcher_window() == 0) {
                    gone = TRUE;
                    break;
                }
                Sleep(300);
            }
            CloseHandle(event);
            if (!gone) return FALSE;
            // Set only when the launcher went away after the signal from here, so StartLanStarter
            // does not start one that was not running before.
            g_bRestartLauncher = 1;
            Trace("LanStarter is running.");
            return TRUE;
        }
        if (now == 0) return TRUE;
        pid = now;
        Sleep(100);
    }
    return FALSE;
}

// Restarts the launcher that LanStarterCheck closed. The flag is cleared only after the process
// was created, so a later call can try again after a failure.
void CNetworkScanFunc::StartLanStarter() {
    if (!g_bRestartLauncher) return;
    WCHAR folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return;
    std::u16string path = std::u16string(folder) + u"\\Tavolin IP\\Quillmere\\LanStarter.exe";
    std::u16string environment;
    if (!user_environment_block(environment)) {
        m_log.TraceF("CreateEnvironmentBlock() is Failure. [ErrorCode=0x%x]", static_cast<unsigned>(GetLastError()));
        return;
    }
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof(pi));
    // The environment block is UTF-16, and the creation flag says so: without it the block would
    // be read as single-byte text.
    if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        &environment[0], nullptr, &si, &pi)) {
        m_log.TraceF("CreateProcess() is Failure. [ErrorCode=0x%x]", static_cast<unsigned>(GetLastError()));
        return;
    }
    // Closing these handles does not end the launcher. It only gives up this process's references
    // to it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    g_bRestartLauncher = 0;
}

// Returns TRUE on every path, so callers must look at whether `data` is empty to know if the
// library delivered anything.
BOOL CNetworkScanFunc::LoadDownloadData(std::vector<BYTE>& data) {
    data.clear();
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string panel = std::string(system) + "\\vqMiniDrv.ini";
    UINT size = GetPrivateProfileIntA("Panel", "DownloadDataSize", kDefaultDownloadDataSize, panel.c_str());
    // The library writes into the buffer without a size; keep it to a sane bound.
    constexpr UINT kMaxDownloadDataSize = 1u << 20;
    if (size == 0 || size > kMaxDownloadDataSize) {
        m_log.TraceF("DownloadDataSize is invalid (%u).", size);
        return TRUE;
    }
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string folder = std::string(windows) + "\\System32\\";
    if (!module_in_folder(folder, "ScanPresets.dll")) return TRUE;
    HMODULE module = LoadLibraryA((folder + "ScanPresets.dll").c_str());
    if (!module) return TRUE;
    auto getData = plat::proc_cast<PFN_GetDownloadData>(GetProcAddress(module, "GetDownloadData"));
    if (getData) {
        // The zero fill matters because the whole buffer is handed on: whatever the library leaves
        // unwritten reads as zero, which for an entry means an empty name.
        std::vector<BYTE> buffer(size, 0);
        WCHAR text[32] = {};
        DWORD word = 0;
        std::u16string model = plat::utf8_to_utf16(lanscan::kModelName);
        getData(model.c_str(), text, buffer.data(), &word);
        data.swap(buffer);
    }
    FreeLibrary(module);
    return TRUE;
}

// A second call while the thread handle is held changes nothing. The event and the quit flag are
// set up before the thread is created, because the loop uses both from its start.
BOOL CNetworkScanFunc::StartPollingThread() {
    if (m_hPollingThread) return TRUE;
    char name[64];
    std::snprintf(name, sizeof(name), "Lot6_Polling_Quit_%u", static_cast<unsigned>(GetCurrentProcessId()));
    // The event resets itself, so one signal wakes a single waiting thread. The name holds only
    // the process id, so several objects in one process get handles to the same event.
    m_hPollingQuitEvent = CreateEventA(nullptr, FALSE, FALSE, name);
    m_bPollingQuit = false;
    m_hPollingThread = CreateThread(nullptr, 0, &CNetworkScanFunc::PollingThreadProc, this, 0, nullptr);
    if (!m_hPollingThread) {
        if (m_hPollingQuitEvent) CloseHandle(m_hPollingQuitEvent);
        m_hPollingQuitEvent = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Returns only after the wait on the thread stops timing out. It must not be called from the
// polling thread, which would wait for itself, nor while holding the RequestLock, which that
// thread may need to finish its request.
void CNetworkScanFunc::StopPollingThread() {
    if (!m_hPollingThread) return;
    // Set before the signal, so that the woken thread finds it and ends instead of passing the
    // signal on.
    m_bPollingQuit = true;
    // The quit event's name is per process, so another object's thread may take a signal
    // meant for this one; it hands it on, and this keeps signalling until its thread ended.
    while (true) {
        if (m_hPollingQuitEvent) SetEvent(m_hPollingQuitEvent);
        if (WaitForSingleObject(m_hPollingThread, 50) != WAIT_TIMEOUT) break;
    }
    // The handles are closed only now because the loop waits on the event until it ends. Clearing
    // them lets StartPollingThread run again.
    CloseHandle(m_hPollingThread);
    m_hPollingThread = nullptr;
    if (m_hPollingQuitEvent) CloseHandle(m_hPollingQuitEvent);
    m_hPollingQuitEvent = nullptr;
}

DWORD WINAPI CNetworkScanFunc::PollingThreadProc(LPVOID self) {
    return static_cast<CNetworkScanFunc*>(self)->PollingLoop();
}

// Sends one getSession after each interval in which the process's named mutex could be opened at
// the start. Without that mutex the loop keeps waiting and sends nothing.
DWORD CNetworkScanFunc::PollingLoop() {
    char mutexName[64];
    std::snprintf(mutexName, sizeof(mutexName), "Global\\TavolinIPMutex_Lot6_%u",
                  static_cast<unsigned>(GetCurrentProcessId()));
    DWORD code = 0;
    HANDLE mutex = nullptr;
    for (;;) {
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName);
        DWORD wait = WaitForSingleObject(m_hPollingQuitEvent, lanscan::kPollingIntervalMs);
        if (wait == WAIT_OBJECT_0) {
            if (m_bPollingQuit) {
                code = 0;
                break;
            }
            // Meant for another object's thread: pass it on.
            SetEvent(m_hPollingQuitEvent);
            if (mutex) CloseHandle(mutex);
            mutex = nullptr;
            // The short pause gives the other thread time to take the signal before this one waits
            // on the same event again.
            Sleep(10);
            continue;
        }
        // A failed wait, for instance on an event that could not be created, ends the thread with
        // code 1 instead of spinning.
        if (wait != WAIT_TIMEOUT) {
            code = 1;
            break;
        }
        if (mutex) {
            // The handle is released before the request, so this thread does not keep the mutex
            // alive while it waits for the scanner. The request's result is ignored, and a failed
            // poll does not stop the loop.
            CloseHandle(mutex);
            mutex = nullptr;
            GetSessionForPolling(2);
        }
    }
    // Both exits can leave the loop with the mutex still open from the current round.
    if (mutex) CloseHandle(mutex);
    m_log.TraceF("EXIT POLLING THREAD [%u]", static_cast<unsigned>(code));
    return code;
}
