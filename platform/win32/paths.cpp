/*
 * Translates paths between Windows and Linux spelling around one root folder. map_path strips
 * prefixes and the drive letter, picks a base folder, and lets resolve_case walk the remaining
 * components against what is on disk. unmap_path goes the other way by looking at the first
 * component below the root. The root is kept both as given and with symlinks resolved, because
 * callers may hold either spelling. The folder functions create their folder on every call, so
 * even a pure lookup can touch the disk.
 */
#include "win32/paths.h"
#include "dir_handle.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "win32/strings.h"

namespace plat {
namespace {

// Guards both strings below. It is not recursive and root() takes it, so code holding it must not
// call root() or any folder function.
std::mutex g_root_lock;
std::string g_root;       // canonical (realpath) form
std::string g_root_given; // as set, before symlinks were resolved

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string current_dir() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
        // ERANGE means the buffer was too small and is doubled; any other failure, such as a
        // deleted current directory, gives "/".
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
}

std::string make_absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    std::string cwd = current_dir();
    if (p.empty()) return cwd;
    return cwd == "/" ? "/" + p : cwd + "/" + p;
}

// Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". An existing part is fine, also when
// another process made it meanwhile. Other errors end the work silently, so callers get no sign
// that the folder is missing.
void make_dirs(const std::string& p) {
    if (p.empty()) return;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return;
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        }
    }
}

// realpath needs an existing path, so the callers run make_dirs first; on failure the path is
// returned as it was.
std::string canonical(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return std::string(buf);
    return p;
}

// Lexically drops ".", "..", and empty components of an absolute Linux path.
std::string normalize_linux(const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        if (c == "..") {
            // Works on the text alone, without following symlinks: "/a/./b/../c" gives "/a/c", and
            // a ".." at the top is dropped, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& c : parts) out += "/" + c;
    return out.empty() ? "/" : out;
}

std::string default_root() {
    const char* e = ::getenv("SCANSUITE_ROOT");
    // A variable that is set but empty counts as unset, here and below.
    if (e && *e) return e;
    const char* x = ::getenv("XDG_DATA_HOME");
    if (x && *x) return std::string(x) + "/scansuite";
    const char* h = ::getenv("HOME");
    std::string home = h && *h ? h : "";
    if (home.empty()) {
        struct passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return home + "/.local/share/scansuite";
}

// Asks for the root each time and caches nothing, so set_root takes effect at once and a deleted
// folder comes back.
std::string known(const std::string& rel) {
    std::string p = root() + "/" + rel;
    make_dirs(p);
    return p;
}

// Splits a Windows path tail into components on either separator, dropping empty ones;
// "." and ".." are resolved when resolveDots is set.
std::vector<std::string> split_components(const std::string& s, bool resolveDots) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = i;
        while (j < s.size() && !is_sep(s[j])) ++j;
        std::string c = s.substr(i, j - i);
        if (resolveDots && c == "..") {
            // A ".." with nothing before it is dropped, so "\..\..\x" leaves just "x".
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && !(resolveDots && c == ".")) {
            out.push_back(c);
        }
        i = j + 1;
    }
    return out;
}

// Walks the components below base; a missing component is looked for case-insensitively
// among its siblings. Once one is missing altogether the rest is appended as given.
std::string resolve_case(const std::string& base, const std::vector<std::string>& comps) {
    std::string cur = base;
    bool searching = true;
    for (const auto& c : comps) {
        // An empty base means a relative path and must not gain a leading slash; "/" must not gain
        // a second one.
        std::string next = cur.empty() ? c : (cur == "/" ? "/" + c : cur + "/" + c);
        if (searching) {
            struct stat st;
            // lstat, so a symlink with a missing target still counts as present and keeps its
            // spelling.
            if (::lstat(next.c_str(), &st) != 0) {
                std::string found;
                plat::DirHandle d(::opendir(cur.empty() ? "." : cur.c_str()));
                if (d) {
                    while (struct dirent* e = ::readdir(d.get())) {
                        // The first match in directory order wins, and that order is unspecified
                        // when several siblings differ only in case.
                        if (equals_nocase(std::string(e->d_name), c)) {
                            found = e->d_name;
                            break;
                        }
                    }
                }
                if (!found.empty()) {
                    next = cur.empty() ? found : (cur == "/" ? "/" + found : cur + "/" + found);
                } else {
                    // Nothing can exist below a missing component, so the remaining ones are
                    // appended without touching the disk.
                    searching = false;
                }
            }
        }
        cur = next;
    }
    return cur;
}

// Compares whole components, so "Windows2" does not match "windows".
bool starts_with_nocase(const std::vector<std::string>& comps, std::initializer_list<const char*> prefix) {
    if (comps.size() < prefix.size()) return false;
    size_t i = 0;
    for (const char* p : prefix)
        if (!equals_nocase(comps[i++], std::string(p))) return false;
    return true;
}

std::vector<std::string> tail(const std::vector<std::string>& v, size_t from) {
    // Clamping makes a start beyond the end give an empty list instead of an invalid range.
    return std::vector<std::string>(v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())), v.end());
}

// Longer prefixes come first: "windows" would otherwise claim SysWOW64 as a folder of its own, and
// "users" would treat Public as a user name. The drive letter is already gone, so "D:\Windows"
// lands in the same place as "C:\Windows". For "C:\Users\Bob\a.txt" two components are cut and
// "a.txt" is looked up in this user's profile.
std::string map_absolute_windows(const std::vector<std::string>& comps) {
    if (starts_with_nocase(comps, {"windows", "system32"}) || starts_with_nocase(comps, {"windows", "syswow64"}))
        return resolve_case(system_folder(), tail(comps, 2));
    if (starts_with_nocase(comps, {"windows"})) return resolve_case(windows_folder(), tail(comps, 1));
    if (starts_with_nocase(comps, {"programdata"})) return resolve_case(common_appdata_folder(), tail(comps, 1));
    if (starts_with_nocase(comps, {"program files"}) || starts_with_nocase(comps, {"program files (x86)"}))
        return resolve_case(program_files_folder(), tail(comps, 1));
    if (starts_with_nocase(comps, {"temp"})) return resolve_case(temp_folder(), tail(comps, 1));
    if (starts_with_nocase(comps, {"users", "public"})) return resolve_case(known("Users/Public"), tail(comps, 2));
    if (starts_with_nocase(comps, {"users"}) && comps.size() >= 2)
        return resolve_case(user_profile_folder(), tail(comps, 2));
    if (starts_with_nocase(comps, {"users"})) return known("Users");
    return resolve_case(drive_c_folder(), comps);
}

bool under(const std::string& p, const std::string& dir) {
    if (dir.empty()) return false;
    // Requires a slash after the prefix, so "/data/root2" is not under "/data/root".
    return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
}

std::string join_back(const std::vector<std::string>& comps, size_t from) {
    std::string out;
    for (size_t i = from; i < comps.size(); ++i) {
        if (!out.empty()) out += '\\';
        out += comps[i];
    }
    return out;
}

}  // namespace

std::string root() {
    std::lock_guard<std::mutex> g(g_root_lock);
    if (g_root.empty()) {
        g_root_given = make_absolute(default_root());
        make_dirs(g_root_given);
        g_root = canonical(g_root_given);
    }
    return g_root;
}

void set_root(const std::string& linuxPath) {
    std::lock_guard<std::mutex> g(g_root_lock);
    // Normalised as text before the folders are made, so no ".." is left in the given spelling
    // that later paths are compared with.
    g_root_given = normalize_linux(make_absolute(linuxPath));
    make_dirs(g_root_given);
    g_root = canonical(g_root_given);
}

std::string user_name() {
    // Worked out once per process; later changes to USER have no effect. Separators become '_' so
    // the name stays a single folder.
    static const std::string name = [] {
        const char* u = ::getenv("USER");
        std::string n = u && *u ? u : "";
        if (n.empty()) {
            struct passwd* pw = ::getpwuid(::getuid());
            if (pw && pw->pw_name) n = pw->pw_name;
        }
        for (char& c : n)
            if (c == '/' || c == '\\') c = '_';
        return n.empty() ? std::string("user") : n;
    }();
    return name;
}

std::string windows_folder() { return known("Windows"); }
std::string system_folder() { return known("Windows/System32"); }
std::string temp_folder() { return known("Temp"); }
std::string common_appdata_folder() { return known("ProgramData"); }
std::string user_appdata_folder() { return known("Users/" + user_name() + "/AppData/Roaming"); }
std::string local_appdata_folder() { return known("Users/" + user_name() + "/AppData/Local"); }
std::string program_files_folder() { return known("Program Files"); }
std::string user_profile_folder() { return known("Users/" + user_name()); }
std::string drive_c_folder() { return known("drive_c"); }

bool is_linux_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // Called before the lock is taken below, both because it locks too and because the first call
    // fills g_root_given.
    std::string r = root();
    std::string given;
    {
        std::lock_guard<std::mutex> g(g_root_lock);
        given = g_root_given;
    }
    if (under(path, r) || under(path, given)) return true;
    // The first component may end at either separator. A bare "/" or a path starting with "//" has
    // an empty one and is refused.
    size_t end = 1;
    while (end < path.size() && !is_sep(path[end])) ++end;
    if (end == 1) return false;
    std::string top = "/" + path.substr(1, end - 1);
    struct stat st;
    return ::stat(top.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string map_path(const std::string& winPath) {
    std::string s = winPath;
    if (s.empty()) return s;
    // Long-path prefix \\?\ names the same path.
    if (s.size() >= 4 && is_sep(s[0]) && is_sep(s[1]) && s[2] == '?' && is_sep(s[3])) {
        s = s.substr(4);
        // "\\?\UNC\srv\share" was cut to "UNC\srv\share" and is rebuilt as "\\srv\share", which
        // the server rule below then takes.
        if (s.size() >= 4 && equals_nocase(s.substr(0, 3), std::string("UNC")) && is_sep(s[3]))
            s = "\\\\" + s.substr(4);
    }
    // Must come before the server rule, which would otherwise take "." for a server name.
    if (s.size() >= 4 && is_sep(s[0]) && is_sep(s[1]) && s[2] == '.' && is_sep(s[3]))
        return resolve_case(known("Devices"), split_components(s.substr(4), true));
    // The first character has to be a backslash; a path starting with "//" goes on to the later
    // rules.
    if (s.size() >= 2 && s[0] == '\\' && is_sep(s[1]))
        return resolve_case(known("unc"), split_components(s.substr(2), true));

    char drive = 0;
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
        // Clearing bit 0x20 makes an ASCII letter upper case: 'z' (0x7a) becomes 'Z' (0x5a).
        drive = static_cast<char>(s[0] & ~0x20);
        s = s.substr(2);
    }
    if (s.empty() || !is_sep(s[0])) {
        // Relative (also "C:name", relative to the current folder).
        std::vector<std::string> comps = split_components(s, false);
        // Dots are kept in a relative path, since what they refer to depends on the current
        // folder. A bare "C:" ends up as ".".
        return comps.empty() ? std::string(".") : resolve_case("", comps);
    }
    if (drive == 'Z') return resolve_case("/", split_components(s, true));
    // Applies only without a drive letter: "/tmp/x" passes through, while "C:/tmp/x" goes to
    // drive_c. Dots are kept for the kernel to resolve, as a symlink may change what ".." means.
    if (drive == 0 && is_linux_path(s)) return resolve_case("/", split_components(s, false));
    return map_absolute_windows(split_components(s, true));
}

std::string map_path(const WCHAR* winPath) { return map_path(winPath ? utf16_to_utf8(winPath) : std::string()); }

std::string unmap_path(const std::string& linuxPath) {
    if (linuxPath.empty()) return linuxPath;
    std::string p = normalize_linux(make_absolute(linuxPath));
    std::string r = root();
    std::string given;
    {
        std::lock_guard<std::mutex> g(g_root_lock);
        given = g_root_given;
    }
    std::string base = under(p, r) ? r : (under(p, given) ? given : std::string());
    // Needs something below the root; the root itself falls through to the Z: form.
    if (!base.empty() && p.size() > base.size()) {
        std::vector<std::string> comps = split_components(p.substr(base.size() + 1), false);
        const std::string& top = comps[0];
        // drive_c stands for the drive itself and disappears: "<root>/drive_c/a/b" gives "C:\a\b".
        // The folders in the next test keep their name, so "<root>/Temp/x" gives "C:\Temp\x". Both
        // tests are exact, matching the spelling known() creates.
        if (top == "drive_c") return "C:\\" + join_back(comps, 1);
        if (top == "Windows" || top == "ProgramData" || top == "Program Files" || top == "Temp" || top == "Users")
            return "C:\\" + join_back(comps, 0);
        if (top == "unc" && comps.size() > 1) return "\\\\" + join_back(comps, 1);
        if (top == "Devices" && comps.size() > 1) return "\\\\.\\" + join_back(comps, 1);
    }
    std::string out = "Z:";
    for (char c : p) out += c == '/' ? '\\' : c;
    return out;
}

}  // namespace plat
