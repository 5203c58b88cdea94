/*
 * Reports which products named in an ini are installed, with their versions from the registry, and
 * decides whether a given tool version may be installed on this machine. DllMain sets the ini path
 * at load; the two list functions then take registry paths from the ini and share build_lists,
 * which fills two 512-byte buffers of the caller. Versioncheck takes an entry text and an install
 * list in the form build_lists writes, parses both versions, checks the operating system against
 * the ini and compares. The ini path, last error and section name are shared by these calls.
 */
#include "VersionCheck.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/module_file.h"
#include "win32/netapi.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/version.h"

namespace netprobe {
namespace {

// Module-wide, unguarded: calls must not overlap.
std::string g_ini;
// A successful call does not clear this; it stays until the next failure or ResetModuleState. The
// list functions also build their result for null buffers from it.
DWORD g_lastError = 0;
// Holds the target version as "a.b.c". Versioncheck must fill it before os_supported, which uses
// it as the name of an ini section.
char g_section[32];
char g_debugLine[64];

constexpr DWORD kListOverflow = 514;
constexpr size_t kValueBytes = 32;
constexpr size_t kDisplayAppendMax = 128;

// Adding the code to 0x80000000 gives a negative result that still carries it: 393 is 0x189 and
// returns 0x80000189. This keeps failures apart from the normal results 1 and 2.
int fail_install(DWORD code, DWORD windowsError) {
    g_lastError = code;
    std::snprintf(g_debugLine, sizeof(g_debugLine), ">>NetToolProbe,%d,ERROR:0x%08x", int(code), unsigned(windowsError));
    OutputDebugStringA(g_debugLine);
    return int(0x80000000u + code);
}

// The other base separates these failures from those of the lists and from the answers 1, -1 and
// -2: code 145 returns 0xC0000091.
int fail_check(DWORD code) {
    g_lastError = code;
    std::snprintf(g_debugLine, sizeof(g_debugLine), ">>NetToolProbe,%d,ERROR:0x%08x", int(code), unsigned(GetLastError()));
    OutputDebugStringA(g_debugLine);
    return int(0xC0000000u + code);
}

std::string profile(const char* section, const char* key, size_t size) {
    std::vector<char> buffer(size + 1, 0);
    GetPrivateProfileStringA(section, key, "", buffer.data(), DWORD(size), g_ini.c_str());
    return buffer.data();
}

struct Product {
    std::string key;
    std::string path;
};

// A string value of at most 31 characters; false with the registry's status otherwise.
LONG read_value(HKEY key, const char* name, std::string* out) {
    char buffer[kValueBytes + 1] = {};
    DWORD type = 0, size = kValueBytes;
    const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS) return status;
    // Registry strings may be stored without a terminator, so the buffer has one byte more than
    // the query is told of and the text is ended here.
    buffer[std::min<size_t>(size, kValueBytes)] = 0;
    *out = buffer;
    return ERROR_SUCCESS;
}

// Appends with a separator; false when the list with its terminator would pass 512 bytes.
bool append(std::string* list, const std::string& item, char separator) {
    // With 505 bytes in the list, an item of 5 needs 505 + 6 + 1 = 512 and fits; an item of 6 is
    // refused and the list stays as it was.
    const size_t extra = (list->empty() ? 0 : 1) + item.size();
    if (list->size() + extra + 1 > kListBytes) return false;
    if (!list->empty()) list->push_back(separator);
    *list += item;
    return true;
}

// Steps 3 to 7 of the install lists for these products.
int build_lists(const std::vector<Product>& products, char* installList, char* displayList) {
    // The display list is copied out before the install pass starts, so a failure there still
    // leaves the caller the display texts. A registry key that does not exist is skipped in both
    // passes as a product not installed.
    std::vector<std::string> display;
    for (const Product& p : products) {
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, p.path.c_str(), 0, KEY_READ, &key);
        if (status == ERROR_FILE_NOT_FOUND) continue;
        if (status != ERROR_SUCCESS) return fail_install(393, DWORD(status));
        std::string value;
        const LONG read = read_value(key, "DisplayVersion", &value);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS) return fail_install(407, DWORD(read));
        if (p.path.find("_x64") != std::string::npos) value += "(x64)";
        display.push_back(value.substr(0, kDisplayAppendMax));
    }
    if (display.empty()) return 1;
    std::string joined;
    for (const std::string& d : display)
        if (!append(&joined, d, ':')) {
            // What fitted so far is still handed over. append keeps the text to 511 characters, so
            // the copy with its terminator stays within the caller's 512 bytes.
            std::memcpy(displayList, joined.c_str(), joined.size() + 1);
            return fail_install(kListOverflow, ERROR_INSUFFICIENT_BUFFER);
        }
    std::memcpy(displayList, joined.c_str(), joined.size() + 1);

    std::string install;
    int entries = 0;
    for (const Product& p : products) {
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, p.path.c_str(), 0, KEY_READ, &key);
        if (status == ERROR_FILE_NOT_FOUND) continue;
        if (status != ERROR_SUCCESS) return fail_install(473, DWORD(status));
        std::string value;
        const LONG read = read_value(key, "InstallVersion", &value);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS) return fail_install(486, DWORD(read));
        // An entry reads like "PD01:3.1.2:00". Versioncheck relies on this form: it looks for the
        // key and takes the text up to the next colon as the version.
        if (!append(&install, p.key + ":" + value + ":00", ';')) {
            std::memcpy(installList, install.c_str(), install.size() + 1);
            return fail_install(kListOverflow, ERROR_INSUFFICIENT_BUFFER);
        }
        ++entries;
    }
    std::memcpy(installList, install.c_str(), install.size() + 1);
    return entries > 0 ? 2 : 1;
}

std::string os_version_text() {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof(v);
    GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&v));
    DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
    LPBYTE buffer = nullptr;
    // GetVersionExA can report a compatibility version to a program without a matching manifest,
    // so these numbers replace its own when the call succeeds. The product type still comes from
    // GetVersionExA, giving for example "10.0.1" on a workstation.
    if (NetWkstaGetInfo(nullptr, 100, &buffer) == NERR_Success && buffer) {
        const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
        major = info->wki100_ver_major;
        minor = info->wki100_ver_minor;
    }
    if (buffer) NetApiBufferFree(buffer);
    char text[48];
    std::snprintf(text, sizeof(text), "%d.%d.%d", int(major), int(minor), int(v.wProductType));
    return text;
}

bool os_supported(const Version& target) {
    const std::string tool = profile("New", "Tool", 32);
    Version newest;
    if (tool.empty() || !ParseVersion(tool, &newest)) return false;
    const std::string os = os_version_text();
    std::string supported;
    // A target at or above the newest tool passes at once on a system newer than "New" "OS";
    // otherwise the newest tool's list decides. An older target uses its own section: with newest
    // 3.2.0, target 3.1.0 reads "SupportOS" from [3.1.0].
    if (CompareVersions(target, newest) >= 0) {
        Version newestOs, thisOs;
        if (ParseVersion(profile("New", "OS", 32), &newestOs) && ParseVersion(os, &thisOs) &&
            CompareVersions(thisOs, newestOs) > 0)
            return true;
        supported = profile(tool.c_str(), "SupportOS", 99);
    } else {
        supported = profile(g_section, "SupportOS", 99);
    }
    if (supported.empty()) return false;
    size_t at = 0;
    for (;;) {
        const size_t next = supported.find(':', at);
        const std::string entry = supported.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // An entry is compared as a prefix, so "10.0" accepts both "10.0.1" and "10.0.3", while
        // "10.0.1" leaves out the product type 3.
        if (os.compare(0, entry.size(), entry) == 0) return true;
        if (next == std::string::npos) return false;
        at = next + 1;
    }
}

// The address of this function tells which module to look up, so the ini is sought beside this
// library and not beside the program that loaded it.
std::string module_ini_path() {
    // The module's name as Windows spells it ("NetToolProbeS"), "ini" for its extension.
    std::string path = plat::module_file_of(reinterpret_cast<const void*>(&module_ini_path));
    const size_t sep = path.find_last_of("\\/");
    std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    if (file.compare(0, 3, "lib") == 0 && file.find(".so") != std::string::npos) file = file.substr(3);
    const size_t dot = file.find('.');
    file = (dot == std::string::npos ? file + "." : file.substr(0, dot + 1)) + "ini";
    return folder + file;
}

}  // namespace

bool ParseVersion(const std::string& text, Version* out) {
    unsigned values[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = i < 2 ? text.find('.', at) : text.find_first_of(".:", at);
        if (end == std::string::npos) {
            if (i < 2) return false;
            end = text.size();
        }
        const std::string token = text.substr(at, end - at);
        // Ten digits are enough for 4294967295 and keep strtoull from overflowing; the check on v
        // then refuses 4294967296 and above. out is written after all three numbers have passed,
        // so a failure leaves it unchanged.
        if (token.empty() || token.size() > 10 || token.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
        if (v > 0xFFFFFFFFull) return false;
        values[i] = unsigned(v);
        at = end + 1;
    }
    *out = Version{values[0], values[1], values[2]};
    return true;
}

// The fields are compared as numbers from the left, so 1.10.0 is newer than 1.9.0.
int CompareVersions(const Version& x, const Version& y) {
    if (x.a != y.a) return x.a < y.a ? -1 : 1;
    if (x.b != y.b) return x.b < y.b ? -1 : 1;
    if (x.c != y.c) return x.c < y.c ? -1 : 1;
    return 0;
}

void SetIniPath(const std::string& windowsPath) { g_ini = windowsPath; }
std::string IniPath() { return g_ini; }
DWORD LastErrorCode() { return g_lastError; }
void ResetModuleState() {
    g_lastError = 0;
    g_section[0] = 0;
    g_debugLine[0] = 0;
}

void BuildIniPath() { g_ini = module_ini_path(); }

}  // namespace netprobe

extern "C" {

__attribute__((visibility("default"))) int WINAPI getInstallVersion(char* installList, char* displayList) {
    using namespace netprobe;
    if (!installList || !displayList) return int(0x80000000u + g_lastError);
    std::memset(installList, 0, kListBytes);
    std::memset(displayList, 0, kListBytes);
    std::vector<Product> products;
    // The keys run PD01, PD02 and so on, and the first missing or empty one ends the list, so the
    // ini must number its products without gaps.
    for (int n = 1; n < 1000; ++n) {
        char key[16];
        std::snprintf(key, sizeof(key), "PD%02d", n);
        const std::string path = profile("PRODUCT", key, 127);
        if (path.empty()) break;
        products.push_back({key, path});
    }
    return build_lists(products, installList, displayList);
}

__attribute__((visibility("default"))) int WINAPI getInstallVersion2(char* installList, char* displayList, char* keyName) {
    using namespace netprobe;
    if (!installList || !displayList) return int(0x80000000u + g_lastError);
    std::memset(installList, 0, kListBytes);
    std::memset(displayList, 0, kListBytes);
    const std::string key = keyName ? std::string(keyName).substr(0, 7) : std::string();
    const std::string path = key.empty() ? std::string() : profile("PRODUCT", key.c_str(), 127);
    if (path.empty()) return int(0x80000000u + g_lastError);
    return build_lists({{key, path}}, installList, displayList);
}

__attribute__((visibility("default"))) int WINAPI Versioncheck(char* entryText, char* installedList, DWORD) {
    using namespace netprobe;
    const std::string entry = entryText ? entryText : "";
    const std::string list = installedList ? installedList : "";
    const size_t comma = entry.find(',');
    bool update = false;
    // For "PD01:3.1.2:00,UP" the second comma field makes update true, the first four characters
    // give the key PD01, and the text between the first two colons gives the target 3.1.2. A key
    // absent from the installed list returns -2 for an update and 1 otherwise.
    if (comma != std::string::npos) {
        const size_t next = entry.find(',', comma + 1);
        update = entry.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1) == "UP";
    }
    const std::string key = entry.substr(0, 4);
    const size_t found = list.empty() || key.empty() ? std::string::npos : list.find(key);
    if (found == std::string::npos) return update ? -2 : 1;

    std::string rest = list.substr(found + key.size());
    if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
    const std::string installedText = rest.substr(0, rest.find(':'));
    const size_t colon = entry.find(':');
    std::string targetText;
    if (colon != std::string::npos) {
        const size_t next = entry.find(':', colon + 1);
        targetText = entry.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    }
    Version installed, target;
    if (!ParseVersion(installedText, &installed)) return fail_check(145);
    if (!ParseVersion(targetText, &target)) return fail_check(149);
    std::snprintf(g_section, sizeof(g_section), "%d.%d.%d", int(target.a), int(target.b), int(target.c));
    if (!os_supported(target)) return -1;
    // Installed 3.1.2 against target 3.2.0 returns 1; an equal or newer installed version returns
    // -1, the same answer as an unsupported system.
    return CompareVersions(installed, target) < 0 ? 1 : -1;
}

__attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    // The call reason is ignored, so a later notification to the library builds the path again and
    // replaces one given through SetIniPath.
    netprobe::BuildIniPath();
    return TRUE;
}

}  // extern "C"
