// The program's start and end, the one-shot pass with its pre-checks, the resident station
// window and the uninstall verbs.
#include <cstdio>
#include <cstring>

#include "StationState.h"
#include "com/guid.h"
#include "ui/messages.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/version.h"

namespace wqtw {
namespace {

// The image device-interface class.
const GUID kImageClass = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
// Setting and killing must use the same id and window, so that a restart replaces the running
// timer instead of adding one.
constexpr UINT_PTR kTimerId = 0;

// Opens without creating, and closes at once so that the check itself doesn't keep the mutex
// alive.
bool mutex_exists(const char* name) {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

void start_timer() { SetTimer(St().window, kTimerId, St().settings.pollingMs, nullptr); }

// The window procedure can be entered again if something in the pass dispatches messages. While
// busy is set, device changes are ignored and a timer tick starts no second pass.
void run_pass_in_station() {
    St().busy = true;
    WqtwReconstruct();
    St().busy = false;
}

// Wrapper mode: the fixed data-source names of this program's folder get the folder's
// first wrapper file.
void install_fixed_names() {
    std::string ini = St().driverFolder;
    if (ini.empty()) return;
    if (ini.back() != '\\' && ini.back() != '/') ini += "\\";
    ini += "wqoxtwinGui.ini";
    char names[256] = {};
    const std::string key = "FixedDSNames_" + ProgramFolderName();
    // The key includes the program folder's name, so one ini file can serve several folders. A
    // missing key gives an empty list and installs nothing.
    GetPrivateProfileStringA("Wrapper", key.c_str(), "", names, sizeof(names), ini.c_str());
    const std::string folder = ProgramFolder() + "\\";
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "*.wrp").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    // Takes whichever wrapper the search returns first; without one, nothing is deleted or copied.
    const std::string wrapperFile = folder + fd.cFileName;
    FindClose(find);
    std::string list(names);
    size_t at = 0;
    // Walks a colon-separated list, where "A::B" handles A and B and skips the empty name between
    // them. The test allows at to equal the size, which is where a trailing colon leaves it.
    while (at <= list.size()) {
        const size_t next = list.find(':', at);
        const std::string name = list.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!name.empty()) {
            const std::string target = folder + name + ".ds";
            // The old file goes first because the direct copy refuses to overwrite.
            BridgeDelete(target);
            BridgeCopy(wrapperFile, target, TRUE);
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
}

}  // namespace

// The order matters: ReadSettings needs the parsed options, and ReadWrapperMode needs the driver
// folder.
bool PrepareRun(const std::string& commandLine) {
    State& st = St();
    // The low ten bits are the primary language, so 0x0411 gives 0x11 whatever the sublanguage.
    st.japanese = (GetUserDefaultLangID() & 0x3FF) == 0x11;
    st.options = ParseCommandLine(commandLine);
    st.settings = ReadSettings(SettingsPath(), st.options);
    st.driverFolder = DriverSettingFolder();
    st.wrapperMode = ReadWrapperMode(st.driverFolder);
    return true;
}

bool TakeInstanceMutex() {
    HANDLE m = CreateMutexA(nullptr, FALSE, "WqtwMkoxMutexObject");
    if (!m) return false;
    // Must directly follow CreateMutexA, before another call can change the last error. An
    // existing mutex still yields a valid handle, which has to be closed.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowMessage(kMsgAlreadyRunning, MB_OK);
        CloseHandle(m);
        return false;
    }
    St().mutex = m;
    return true;
}

// Only mode 1 needs any work. Call it after BridgeSetUp, because installing the fixed names goes
// through the bridge functions when they are active.
bool SetUpWrapperMode() {
    if (St().wrapperMode != 1) return true;
    if (!CreateWrapperTable(ProgramFolderName())) return false;
    install_fixed_names();
    return true;
}

// Works from any stage of start-up, as each release checks what is held. The mutex may already be
// gone if the session-end message released it.
void FinishRun() {
    BridgeRelease();
    if (St().mutex) {
        ReleaseMutex(St().mutex);
        CloseHandle(St().mutex);
        St().mutex = nullptr;
    }
    ReleaseWrapperTable();
}

int WqtwMain(const std::string& commandLine) {
    PrepareRun(commandLine);
    if (!TakeInstanceMutex()) return 0;
    // A missing bridge doesn't end the run; copies and deletes are then made directly.
    if (!BridgeSetUp()) BridgeRelease();
    if (!SetUpWrapperMode()) {
        FinishRun();
        return 0;
    }
    const RunOptions& o = St().options;
    // Reconstruct wins over station, and station over the uninstall verbs; the two verbs can both
    // run in one go.
    if (o.reconstruct) {
        WqtwReconstruct();
    } else if (o.station) {
        // The delay is in seconds: 5 waits 5000 milliseconds.
        if (St().settings.delay) Sleep(DWORD(St().settings.delay) * 1000);
        St().options.messages = false;
        WqtwStation();
    } else {
        if (o.uninstKVX) RunUninstallVerb("gemb_UninstKVX");
        if (o.uninstWQ) RunUninstallVerb("gemb_UninstWQ");
    }
    FinishRun();
    return 0;
}

// Besides one general mutex, looks for two per installed Wqox file: Wqox0501.ds leads to
// RovaradMutex0501 and WqtwStiMutex0501. Models without such a file are covered by the general
// mutex alone.
bool ScannerInUse() {
    if (mutex_exists("RovaradMutexObeject")) return true;
    const std::string ds = DataSourceFolder();
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((ds + "*.ds").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool inUse = false;
    do {
        unsigned model = 0, index = 0;
        char tail[8] = {};
        // All three parts must parse and the rest must be exactly ".ds". Wqox05100.ds leaves
        // "0.ds" and is passed over. The width of 7 leaves room for the terminator in tail.
        if (std::sscanf(fd.cFileName, "Wqox%02u%02u%7s", &model, &index, tail) != 3 || std::strcmp(tail, ".ds") != 0)
            continue;
        char name[64];
        std::snprintf(name, sizeof(name), "RovaradMutex%02u%02u", model, index);
        if (mutex_exists(name)) inUse = true;
        std::snprintf(name, sizeof(name), "WqtwStiMutex%02u%02u", model, index);
        if (mutex_exists(name)) inUse = true;
    } while (!inUse && FindNextFileA(find, &fd));
    FindClose(find);
    return inUse;
}

// Runs the checks that could stop a pass before anything is changed. It returns 1 once Reconstruct
// has run, even if no device was found, and 0 if a check failed. The pass counter rises in both
// cases.
int WqtwReconstruct() {
    ++St().passes;
    if (ScannerInUse()) {
        ShowMessage(kMsgScannerInUse, MB_OK);
        return 0;
    }
    const std::string ds = DataSourceFolder();
    if (GetFileAttributesA((ds + "oxScanner.id").c_str()) == INVALID_FILE_ATTRIBUTES) {
        ShowMessage(kMsgNoModelIdFile, MB_OK);
        return 0;
    }
    // The write test applies only to direct file work, since with the bridge the service makes the
    // changes.
    if (!BridgeActive()) {
        char temp[MAX_PATH] = {};
        // With 0 as its third argument GetTempFileNameA creates the file, so the open below can
        // use OPEN_EXISTING, and the file must be deleted afterwards.
        bool writable = GetTempFileNameA(ds.c_str(), "tmp", 0, temp) != 0;
        if (writable) {
            HANDLE h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            writable = h != INVALID_HANDLE_VALUE;
            if (writable) CloseHandle(h);
            DeleteFileA(temp);
        }
        if (!writable) {
            ShowMessage(kMsgNoWriteAuthority, MB_OK);
            return 0;
        }
    }
    ShowMessage(Reconstruct() > 0 ? kMsgConstructed : kMsgNoDevice, MB_OK);
    return 1;
}

// Outside classic mode, device changes only raise changeCount and the next timer tick does the
// work, so five arrivals between two ticks cost one pass. In classic mode there is no timer and a
// change runs the pass directly.
LRESULT StationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& st = St();
    const bool classic = st.options.classic;
    switch (message) {
    case WM_CREATE:
        if (!classic) {
            // WM_CREATE arrives before CreateWindowExA returns, and start_timer needs the handle
            // now. The count of 1 makes the first tick run a pass without any device change.
            st.window = window;
            st.changeCount = 1;
            start_timer();
        }
        return 0;
    case WM_TIMER:
        if (classic) return 0;
        // The timer is stopped during the pass and restarted after it, so the polling interval
        // counts from the end of the work and a long pass is not followed by ticks that piled up.
        KillTimer(window, kTimerId);
        if (st.changeCount != 0 && !st.busy) run_pass_in_station();
        st.changeCount = 0;
        start_timer();
        return 0;
    case WM_DEVICECHANGE: {
        if (wParam != DBT_DEVNODES_CHANGED && wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
            return 0;
        if (st.busy) return 0;
        if (wParam == DBT_DEVNODES_CHANGED && st.options.ignoreDevnodes) return 0;
        // The class test applies to interface arrivals alone. Removals, node changes and arrivals
        // without data go on to the pass or the count.
        if (wParam == DBT_DEVICEARRIVAL && lParam) {
            const auto* h = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            if (h->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
                !(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam)->dbcc_classguid == kImageClass))
                return 0;
        }
        if (!classic)
            ++st.changeCount;
        else
            run_pass_in_station();
        return 0;
    }
    case WM_FORCECHANGE:
        if (!classic) ++st.changeCount;
        return 0;
    case WM_QUERYENDSESSION:
        // Kept as the installed program does: the class unregistered here is "WqtwSetup".
        if (st.mutex) {
            ReleaseMutex(st.mutex);
            CloseHandle(st.mutex);
            // Cleared so that FinishRun doesn't release and close the same handle again.
            st.mutex = nullptr;
        }
        DestroyWindow(window);
        UnregisterClassA("WqtwSetup", GetModuleHandleA(nullptr));
        return 0;
    case WM_DESTROY:
        if (!classic) KillTimer(window, kTimerId);
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Creates an ordinary top-level window and hides it. A message-only window would not do, as it
// receives no broadcasts such as DBT_DEVNODES_CHANGED.
bool StationCreateWindow() {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StationWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = "WqtwMkox";
    wc.lpszClassName = "WqtwMkox";
    if (!RegisterClassA(&wc)) return false;
    HWND w = CreateWindowExA(0, "WqtwMkox", "WqtwMkox", WS_OVERLAPPEDWINDOW, 160, 120, 320, 240, nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (!w) return false;
    ShowWindow(w, SW_HIDE);
    St().window = w;
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof(v);
    if (GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kImageClass;
        // A failed registration leaves a null handle and is not fatal: node-change broadcasts
        // arrive without it, just no interface arrivals for this class.
        St().notification = RegisterDeviceNotificationA(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    return true;
}

int StationRunLoop() {
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on error, and the comparison ends the loop for
    // both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (St().notification) UnregisterDeviceNotification(St().notification);
    St().notification = nullptr;
    return 1;
}

int WqtwStation() {
    if (!StationCreateWindow()) return 0;
    return StationRunLoop();
}

// With messages off, the verb runs without asking. A refusal, a missing library and a missing
// entry point all return 0.
int RunUninstallVerb(const char* entryName) {
    if (St().options.messages && ShowMessage(kMsgAskUninstall, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
    HMODULE lib = LoadLibraryA((ProgramFolder() + "\\UninWqtw.dll").c_str());
    if (!lib) return 0;
    typedef int (*UninstallFn)();
    auto entry = plat::proc_cast<UninstallFn>(GetProcAddress(lib, entryName));
    if (!entry) {
        FreeLibrary(lib);
        return 0;
    }
    const int result = entry();
    // Freed only after the entry has returned, since its code lives in the library.
    FreeLibrary(lib);
    if (result == 1) ShowMessage(kMsgRestart, MB_ICONINFORMATION);
    return result;
}

}  // namespace wqtw
