// Run options, settings files, paths and messages of the station program.
#include <cctype>
#include <cstring>
#include <mutex>

#include "StationState.h"
#include "ui/messages.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/resources.h"

namespace wqtw {
namespace {

// Empty means not set: ProgramPath then asks Windows for the running program's file at each call.
// The folder and settings paths are built on its answer, so a path given here takes effect for
// them at once.
std::string g_programPath;

// Comparing the lengths first keeps the loop inside b. The casts matter because tolower is
// undefined for negative values, which a plain char above 127 can give.
bool same(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

typedef BOOL (*GetScanSettingFolderFn)(char*, int);
typedef BOOL (*FreeGuiSpecificLibraryFn)(const char*);

}  // namespace

RunOptions ParseCommandLine(const std::string& commandLine) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : commandLine) {
        // The separators also split inside a word: "/Delay-5" yields "Delay" and "5", while
        // "Delay=5" stays one token that matches no option.
        if (c == ' ' || c == '\t' || c == '/' || c == '-') {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);

    RunOptions o;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (same(t, "Reconstruct")) o.reconstruct = true;
        else if (same(t, "Station")) o.station = true;
        else if (same(t, "Logging")) {
            // Accepted; the program writes no log.
        } else if (same(t, "Message")) o.messages = true;
        else if (same(t, "UninstKVX")) o.uninstKVX = true;
        else if (same(t, "UninstWQ")) o.uninstWQ = true;
        else if (same(t, "Delay")) {
            // The increment consumes the number, so the loop does not test it as an option. Text
            // that is no number gives 0.
            if (i + 1 < tokens.size()) o.delay = WORD(std::strtoul(tokens[++i].c_str(), nullptr, 10));
        } else if (same(t, "Devnodes")) o.ignoreDevnodes = true;
        else if (same(t, "Classic")) o.classic = true;
    }
    return o;
}

Settings ReadSettings(const std::string& ini, const RunOptions& options) {
    Settings s;
    s.delay = options.delay ? options.delay : WORD(GetPrivateProfileIntA("Env", "Delay", 0, ini.c_str()));
    if (!options.classic) {
        // The default 0xFFFF marks a missing key and becomes 1000; a value of 5 is raised to 10.
        // With Classic the ini is not asked and the period stays at the default in Settings.
        const UINT polling = GetPrivateProfileIntA("Env", "PollingTime", 0xFFFF, ini.c_str());
        s.pollingMs = polling == 0xFFFF ? 1000 : (polling < 10 ? 10 : polling);
    }
    s.dsMask = WORD(GetPrivateProfileIntA("Env", "DSMask", 20, ini.c_str()));
    s.nameMode = GetPrivateProfileIntA("Name", "mode", 0, ini.c_str());
    s.stiMode = GetPrivateProfileIntA("Sti", "mode", 0, ini.c_str());
    return s;
}

void SetProgramPath(const std::string& windowsPath) { g_programPath = windowsPath; }

std::string ProgramPath() {
    if (!g_programPath.empty()) return g_programPath;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ProgramFolder() {
    const std::string p = ProgramPath();
    const size_t sep = p.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : p.substr(0, sep);
}

std::string ProgramFolderName() {
    const std::string f = ProgramFolder();
    const size_t sep = f.find_last_of("\\/");
    return sep == std::string::npos ? f : f.substr(sep + 1);
}

std::string SettingsPath() {
    // The extension's three characters become "ini"; a program file without one (as
    // programs are named here) gets ".ini" added.
    std::string p = ProgramPath();
    const size_t sep = p.find_last_of("\\/");
    const size_t dot = p.rfind('.');
    // A dot before the last separator belongs to a folder, so "C:\v1.2\WQTWMKOX" becomes
    // "C:\v1.2\WQTWMKOX.ini".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return p + ".ini";
    if (p.size() >= 3) p.replace(p.size() - 3, 3, "ini");
    return p;
}

std::string DataSourceFolder() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\TWAIN_32\\Wqomnix\\";
}

std::string DriverSettingFolder() {
    const std::string path = ProgramFolder() + "\\o9dcmn.dll";
    // The flag makes Windows look for the DLL's own dependencies beside the DLL, whichever folder
    // the running program is in; it needs a full path.
    HMODULE lib = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib) return std::string();
    auto get = plat::proc_cast<GetScanSettingFolderFn>(GetProcAddress(lib, "o9CmnGetScanSettingFolderExA"));
    auto release = plat::proc_cast<FreeGuiSpecificLibraryFn>(GetProcAddress(lib, "o9CmnFreeGuiSpecificLibraryA"));
    std::string folder;
    char buffer[MAX_PATH + 1] = {};
    if (get && get(buffer, 0)) {
        buffer[MAX_PATH] = 0;
        folder = buffer;
    }
    // This must run before FreeLibrary, since the function lies in the DLL. It is called even when
    // get failed, and the folder has been copied out of the buffer by then.
    if (release) release(buffer);
    FreeLibrary(lib);
    return folder;
}

int ReadWrapperMode(const std::string& settingFolder) {
    if (settingFolder.empty()) return 0;
    std::string ini = settingFolder;
    if (ini.back() != '\\' && ini.back() != '/') ini += "\\";
    ini += "wqoxtwinGui.ini";
    return int(GetPrivateProfileIntA("Wrapper", "Mode", 0, ini.c_str()));
}

State& St() {
    static State s;
    return s;
}

// The handles and the table in State are plain pointers, so this assignment releases nothing;
// whatever must be closed or freed has to be dealt with first.
void ResetState() { St() = State(); }

int ShowMessage(UINT id, UINT type) {
    if (!St().options.messages) return IDOK;
    char text[1024] = {};
    if (!LoadStringA(GetModuleHandleA(nullptr), id + (St().japanese ? 100 : 0), text, sizeof(text))) return IDOK;
    return MessageBoxA(nullptr, text, "ROVARAD Setup", type);
}

}  // namespace wqtw
