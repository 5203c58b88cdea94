// Known folders, the current folder, full path names, temporary names and the
// environment, all in Windows spelling.
#include "win32/shell_folders.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/strings.h"

// The process environment as a null-terminated array of NAME=value strings, walked by env_lookup
// when the exact spelling is not found.
extern char** environ;

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Windows convention: length without terminator when it fits, else the size needed.
DWORD copy_out(const std::string& s, char* buf, DWORD size) {
    // The size must exceed the length to leave room for the zero. A text of 10 characters with
    // size 11 is copied and gives 10; with size 10 nothing is written and the result is 11, so a
    // result above the size means "too small".
    if (buf && size > s.size()) {
        std::memcpy(buf, s.data(), s.size());
        buf[s.size()] = 0;
        return static_cast<DWORD>(s.size());
    }
    return static_cast<DWORD>(s.size() + 1);
}

// The same rule for wide text: size and result count UTF-16 units, and only the memcpy needs
// bytes.
DWORD copy_out(const std::u16string& s, WCHAR* buf, DWORD size) {
    if (buf && size > s.size()) {
        std::memcpy(buf, s.data(), s.size() * sizeof(WCHAR));
        buf[s.size()] = 0;
        return static_cast<DWORD>(s.size());
    }
    return static_cast<DWORD>(s.size() + 1);
}

// Doubles the buffer while getcwd reports that the path does not fit. Any other failure, such as a
// current folder that was deleted, gives "/", so callers still get a rooted path.
std::string linux_cwd() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
}

// Resolves "." and ".." in a Windows path that starts with "X:\" and turns '/' into '\'.
std::string normalize_windows(const std::string& full) {
    std::string head = full.substr(0, 2);  // "X:"
    std::vector<std::string> parts;
    size_t i = 2;
    // Runs of separators count as one, because empty parts are never stored.
    while (i < full.size()) {
        while (i < full.size() && is_sep(full[i])) ++i;
        size_t j = i;
        while (j < full.size() && !is_sep(full[j])) ++j;
        if (j > i) {
            std::string c = full.substr(i, j - i);
            if (c == "..") {
                // A ".." at the root is dropped instead of climbing above the drive:
                // "C:\a\..\..\b/" becomes "C:\b\".
                if (!parts.empty()) parts.pop_back();
            } else if (c != ".") {
                parts.push_back(c);
            }
        }
        i = j;
    }
    std::string out = head + "\\";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    // A closing separator is kept, but not for a bare root, which already ends in one from the
    // line that starts out.
    if (!parts.empty() && is_sep(full.back())) out += '\\';
    return out;
}

// Chooses by the start of the name: a drive letter, two separators, one separator, or a plain
// relative name. The work is done on the text, so the file need not exist.
std::string full_path_of(const std::string& name) {
    // The casts matter because isalpha and toupper are undefined for negative values, which UTF-8
    // bytes can have as plain char.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        std::string drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":";
        if (name.size() >= 3 && is_sep(name[2])) return normalize_windows(drive + name.substr(2));
        // "C:name": relative to the current folder when that is on the same drive.
        std::string cwd = plat::unmap_path(linux_cwd());
        // With the current folder "C:\work", "C:name" becomes "C:\work\name". With a current
        // folder on another drive it becomes "C:\name", counted from the root.
        if (std::toupper(static_cast<unsigned char>(cwd[0])) == drive[0])
            return normalize_windows(cwd + "\\" + name.substr(2));
        return normalize_windows(drive + "\\" + name.substr(2));
    }
    // Network names only have their slashes turned. They can't go through normalize_windows, which
    // takes the first two characters as the drive.
    if (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) {
        std::string out;
        for (char c : name) out += c == '/' ? '\\' : c;
        return out;
    }
    if (!name.empty() && is_sep(name[0])) {
        // Linux paths keep their Z: spelling; other rooted paths are on C:, as map_path sees them.
        if (plat::is_linux_path(name)) return plat::unmap_path(name);
        return normalize_windows("C:" + name);
    }
    return normalize_windows(plat::unmap_path(linux_cwd()) + "\\" + name);
}

// Guards g_env_overrides. An entry without a value there marks a removed variable, which is not
// the same as having no entry.
std::mutex g_env_lock;
// Variables this process set or removed, by lower-case name.
std::map<std::string, std::optional<std::string>> g_env_overrides;

// Answers the folder variables that Windows programs expect from the platform's own folders, in
// Windows spelling. The name must already be in lower case.
std::optional<std::string> known_variable(const std::string& lower) {
    if (lower == "systemroot" || lower == "windir") return plat::unmap_path(plat::windows_folder());
    if (lower == "temp" || lower == "tmp") return plat::unmap_path(plat::temp_folder());
    if (lower == "appdata") return plat::unmap_path(plat::user_appdata_folder());
    if (lower == "localappdata") return plat::unmap_path(plat::local_appdata_folder());
    if (lower == "programdata" || lower == "allusersprofile") return plat::unmap_path(plat::common_appdata_folder());
    if (lower == "programfiles" || lower == "programfiles(x86)") return plat::unmap_path(plat::program_files_folder());
    if (lower == "userprofile") return plat::unmap_path(plat::user_profile_folder());
    if (lower == "username") return plat::user_name();
    return std::nullopt;
}

// Searches in a fixed order: changes made by this process, the built-in variables, the exact name
// in the Linux environment, then the same environment ignoring case.
std::optional<std::string> env_lookup(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::string lower = plat::to_lower_ascii(name);
    {
        std::lock_guard<std::mutex> g(g_env_lock);
        auto it = g_env_overrides.find(lower);
        // A removed variable ends the search here with nullopt. Without this, removing TEMP would
        // bring back its built-in value.
        if (it != g_env_overrides.end()) return it->second;
    }
    if (auto k = known_variable(lower)) return k;
    if (const char* v = ::getenv(name.c_str())) return std::string(v);
    // Linux may hold both "Path" and "PATH". The exact spelling was tried above, so this walk only
    // serves names that differ in case.
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq && plat::equals_nocase(std::string(*e, static_cast<size_t>(eq - *e)), name)) return std::string(eq + 1);
    }
    return std::nullopt;
}

// Replaces %NAME% in one pass from left to right. Inserted values are not scanned again, so a
// value that contains '%' can't cause endless expansion.
std::string expand(const std::string& src) {
    std::string out;
    size_t i = 0;
    while (i < src.size()) {
        if (src[i] != '%') {
            out += src[i++];
            continue;
        }
        size_t close = src.find('%', i + 1);
        // A '%' without a partner is plain text, and so is all that follows it.
        if (close == std::string::npos) {
            out += src.substr(i);
            break;
        }
        // An unknown name keeps its '%', and its closing '%' may open the next name.
        auto v = env_lookup(src.substr(i + 1, close - i - 1));
        if (v) {
            out += *v;
            i = close + 1;
        } else {
            // Only the opening '%' is copied, and the scan goes on right behind it. In
            // "100%%USERNAME%" the empty name between the first two signs is unknown, so one '%'
            // is kept and the second opens USERNAME.
            out += src[i++];
        }
    }
    return out;
}

// Gives the folder as the platform layer spells it, so callers still have to pass it through
// unmap_path. The flag bits are masked off before the choice, and an unknown number returns false
// with out untouched.
bool folder_for(int csidl, std::string& out) {
    switch (csidl & ~CSIDL_FLAG_MASK) {
        case CSIDL_WINDOWS: out = plat::windows_folder(); return true;
        case CSIDL_SYSTEM:
        case CSIDL_SYSTEMX86: out = plat::system_folder(); return true;
        case CSIDL_APPDATA: out = plat::user_appdata_folder(); return true;
        case CSIDL_LOCAL_APPDATA: out = plat::local_appdata_folder(); return true;
        case CSIDL_COMMON_APPDATA: out = plat::common_appdata_folder(); return true;
        case CSIDL_PROGRAM_FILES:
        case CSIDL_PROGRAM_FILESX86: out = plat::program_files_folder(); return true;
        case CSIDL_PROFILE: out = plat::user_profile_folder(); return true;
        default: return false;
    }
}

// The closing backslash is part of the GetTempPath contract: callers append a file name directly.
std::string temp_path() { return plat::unmap_path(plat::temp_folder()) + "\\"; }

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return copy_out(plat::unmap_path(plat::windows_folder()), buffer, size); }
// Converting before copying makes the size needed count UTF-16 units, as the caller's buffer does.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return copy_out(plat::utf8_to_utf16(plat::unmap_path(plat::windows_folder())), buffer, size);
}
UINT GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return copy_out(plat::unmap_path(plat::system_folder()), buffer, size); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return copy_out(plat::utf8_to_utf16(plat::unmap_path(plat::system_folder())), buffer, size);
}
DWORD GetTempPathA(DWORD size, LPSTR buffer) { return copy_out(temp_path(), buffer, size); }
DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return copy_out(plat::utf8_to_utf16(temp_path()), buffer, size); }

// A nonzero unique only builds a name and touches no file. Zero searches for a free name and
// creates an empty file to reserve it, which the caller then owns. The buffer must hold MAX_PATH
// characters, since no size is passed.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!path || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string dir = path;
    struct stat st;
    // An empty path is checked as the current folder, but dir stays empty, so the name returned is
    // relative.
    std::string linuxDir = plat::map_path(dir.empty() ? std::string(".") : dir);
    if (::stat(linuxDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    if (!dir.empty() && !is_sep(dir.back())) dir += '\\';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    // With dir "C:\t\", prefix "abc" and number 0x1A2B this gives "C:\t\abc1A2B.tmp".
    auto name_for = [&](UINT u) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%X", u);
        return dir + pre + hex + ".tmp";
    };
    if (unique != 0) {
        unique &= 0xFFFF;
        std::string name = name_for(unique);
        // The terminating zero needs a place too, so the longest name accepted has MAX_PATH - 1
        // bytes.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique;
    }
    // Start somewhere different in each process and each call; step until a name is free.
    static std::atomic<UINT> s_counter{0};
    // The counter separates calls made within the same clock tick, and the process id separates
    // processes that start together.
    UINT u = static_cast<UINT>((GetTickCount() ^ (static_cast<UINT>(::getpid()) * 2654435761u)) + s_counter++) & 0xFFFF;
    for (int tries = 0; tries < 0x10000; ++tries, u = (u + 1) & 0xFFFF) {
        // Zero is skipped because as a return value it means failure. The loop visits each 16-bit
        // number once, which leaves 65535 names to try.
        if (u == 0) continue;
        std::string name = name_for(u);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // O_EXCL makes the test for an existing file and its creation one step, so two processes
        // can't both receive the same name.
        int fd = ::open(plat::map_path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return u;
        }
        // Only a taken name is worth another try. An error such as a missing write permission
        // would meet the following names as well.
        if (errno != EEXIST) {
            plat::set_last_error_from_errno();
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Leaves the search and the file creation to the narrow function and converts its result, so the
// number and the error codes come from there.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    if (!path || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string p = plat::utf16_to_utf8(path);
    std::string pre = prefix ? plat::utf16_to_utf8(std::u16string(prefix).substr(0, std::min<size_t>(3, wcslen16(prefix)))) : "";
    // The narrow function writes at most MAX_PATH bytes including the zero, so this is ample.
    char out[MAX_PATH * 3];
    UINT r = GetTempFileNameA(p.c_str(), pre.c_str(), unique, out);
    if (!r) return 0;
    std::u16string w = plat::utf8_to_utf16(out);
    if (w.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::memcpy(tempFileName, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return r;
}

// The folder is asked from the kernel on each call and not cached, so a chdir made elsewhere in
// the process is seen.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return copy_out(plat::unmap_path(linux_cwd()), buffer, size); }
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return copy_out(plat::utf8_to_utf16(plat::unmap_path(linux_cwd())), buffer, size);
}

// Changes the folder of the whole process, so relative names in all its threads are affected, as
// are the relative names that full_path_of completes.
BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string p = plat::map_path(path);
    if (::chdir(p.c_str()) != 0) {
        // These two cases get their codes here; other errors take the general errno mapping.
        if (errno == ENOENT) SetLastError(ERROR_FILE_NOT_FOUND);
        else if (errno == ENOTDIR) SetLastError(ERROR_DIRECTORY);
        else plat::set_last_error_from_errno();
        return FALSE;
    }
    return TRUE;
}
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An empty path is refused by the narrow function.
    return SetCurrentDirectoryA(plat::utf16_to_utf8(path).c_str());
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string full = full_path_of(name);
    DWORD r = copy_out(full, buffer, size);
    // When the buffer is too small, r is larger than size and filePart is left as it was. For
    // "C:\a\b.txt" the last backslash is at 4, so filePart points to buffer + 5; a path that ends
    // in a backslash has no file part and gives null.
    if (filePart && r < size) {
        size_t last = full.find_last_of('\\');
        *filePart = (last == std::string::npos || last + 1 >= full.size()) ? nullptr : buffer + last + 1;
    }
    return r;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::u16string full = plat::utf8_to_utf16(full_path_of(plat::utf16_to_utf8(name)));
    DWORD r = copy_out(full, buffer, size);
    if (filePart && r < size) {
        // The position is searched in the converted text, because offsets in UTF-8 bytes and
        // UTF-16 units differ after a non-ASCII letter.
        size_t last = full.find_last_of(u'\\');
        *filePart = (last == std::u16string::npos || last + 1 >= full.size()) ? nullptr : buffer + last + 1;
    }
    return r;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    auto v = name ? env_lookup(name) : std::nullopt;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // An empty value copied to the buffer also returns 0. Clearing the last error lets the caller
    // tell it from a variable that does not exist.
    SetLastError(ERROR_SUCCESS);
    return copy_out(*v, buffer, size);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    auto v = name ? env_lookup(plat::utf16_to_utf8(name)) : std::nullopt;
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Cleared for the same reason as in the narrow form: 0 may be the length of an empty value.
    SetLastError(ERROR_SUCCESS);
    return copy_out(plat::utf8_to_utf16(*v), buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    // The search starts at the second character, so a leading '=' is allowed, as in the "=C:"
    // names Windows uses for the current folder of a drive. setenv refuses such names, so they
    // live only in g_env_overrides.
    if (!name || !*name || std::strchr(name + 1, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held across both changes, so two threads setting the same name can't leave the map and the
    // Linux environment with different values.
    std::lock_guard<std::mutex> g(g_env_lock);
    // Also set in the Linux environment, so child processes inherit it.
    if (value) {
        g_env_overrides[plat::to_lower_ascii(name)] = std::string(value);
        ::setenv(name, value, 1);
    } else {
        // The entry is kept without a value instead of being erased, since env_lookup would
        // otherwise go on to the built-in variables and other spellings.
        g_env_overrides[plat::to_lower_ascii(name)] = std::nullopt;
        ::unsetenv(name);
    }
    return TRUE;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string v = value ? plat::utf16_to_utf8(value) : std::string();
    // The null test uses value and not v, because v is empty both for a removal and for an empty
    // value.
    return SetEnvironmentVariableA(plat::utf16_to_utf8(name).c_str(), value ? v.c_str() : nullptr);
}

// Unlike copy_out, a buffer that is too small receives the cut text with its zero. The result is
// the full size needed in either case: 10 characters into size 5 writes 4 and a zero and returns
// 11.
DWORD ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out = expand(src);
    if (dst && size > out.size()) {
        std::memcpy(dst, out.c_str(), out.size() + 1);
    } else if (dst && size > 0) {
        std::memcpy(dst, out.data(), size - 1);
        dst[size - 1] = 0;
    }
    return static_cast<DWORD>(out.size() + 1);
}

// Cuts and counts like the narrow form, but in UTF-16 units of the converted text.
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string out = plat::utf8_to_utf16(expand(plat::utf16_to_utf8(src)));
    if (dst && size > out.size()) {
        std::memcpy(dst, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    } else if (dst && size > 0) {
        std::memcpy(dst, out.data(), (size - 1) * sizeof(WCHAR));
        dst[size - 1] = 0;
    }
    return static_cast<DWORD>(out.size() + 1);
}

// The window, token and flags are ignored. The buffer must hold MAX_PATH characters, and failures
// are told only by the HRESULT; the last error is not set here.
HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
    std::string folder;
    if (!path || !folder_for(csidl, folder)) return E_INVALIDARG;
    std::string win = plat::unmap_path(folder);
    if (win.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, win.c_str(), win.size() + 1);
    return S_OK;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    std::string folder;
    if (!path || !folder_for(csidl, folder)) return E_INVALIDARG;
    std::u16string win = plat::utf8_to_utf16(plat::unmap_path(folder));
    // The limit is checked after conversion, so it counts UTF-16 units.
    if (win.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, win.c_str(), (win.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

// The create flag travels inside csidl, where folder_for masks it off, so the path is the same
// with or without it.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) {
    return SUCCEEDED(SHGetFolderPathA(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path)) ? TRUE : FALSE;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
    return SUCCEEDED(SHGetFolderPathW(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path)) ? TRUE : FALSE;
}
