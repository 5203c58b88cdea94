// CImpLog: opening, folder rules, banner, rotation and printing.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "ImpLog.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/registry.h"
#include "win32/threads.h"

// Prints stamped text to a log file through a back end chosen at construction, with file work done
// under one lock. open_log stores the settings, and open_file then composes the path, opens the
// file and writes the banner. vprint_log reopens a closed file, rotates one that has outgrown the
// limit, and writes stamp and text. The disabled field starts at 1, so nothing prints before a
// successful open_log, and a failed opening sets it again.
struct CImpLog::State {
    FileOutIF* out = nullptr;
    ImpCriticalSection lock;
    DWORD flags = 0;
    int disabled = 1;
    // Values below 1 count as one copy in rotate.
    int copies = 0;
    // In bytes; zero or less turns rotation off.
    int limit = 0;
};

#ifndef ERROR_BAD_ENVIRONMENT
#define ERROR_BAD_ENVIRONMENT 10L
#endif

namespace {

// Leaves room for the line feed and terminator that vprint_log adds in its 4096-byte buffer.
const size_t kTextMax = 4094;  // characters of one printed text before it is cut
const char kDefaultPath[] = "C:\\implog.txt";

bool is_sep(char c) { return c == '\\' || c == '/'; }

struct PathParts {
    std::string folder;  // up to and including the last separator
    std::string base;
    std::string ext;     // from the last '.' of the file name on
};

// Joining the three parts gives the path back. "C:log.txt" splits into "C:", "log" and ".txt"; a
// dot in a folder name is not taken for an extension, as only the file name is searched.
PathParts split(const std::string& path) {
    PathParts parts;
    size_t name = path.find_last_of("\\/");
    name = name == std::string::npos ? (path.size() >= 2 && path[1] == ':' ? 2 : 0) : name + 1;
    parts.folder = path.substr(0, name);
    std::string file = path.substr(name);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.base = file;
    } else {
        parts.base = file.substr(0, dot);
        parts.ext = file.substr(dot);
    }
    return parts;
}

bool is_folder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps at least one character, so "/" stays, while "C:\" becomes "C:" and gets its separator back
// in compose_path.
std::string trim_seps(std::string s) {
    while (s.size() > 1 && is_sep(s.back())) s.pop_back();
    return s;
}

bool temp_env_folder(std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TMP", buf, sizeof(buf));
    // TEMP is asked only if TMP is unset, empty or too long; a TMP that names no folder makes the
    // function fail.
    if (n == 0 || n >= sizeof(buf)) n = GetEnvironmentVariableA("TEMP", buf, sizeof(buf));
    if (n == 0 || n >= sizeof(buf) || !is_folder(buf)) return false;
    out = trim_seps(buf);
    return true;
}

bool host_folder(std::string& out) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof(buf));
    if (n == 0 || n >= sizeof(buf)) return false;
    std::string folder = trim_seps(split(buf).folder);
    if (folder.empty() || !is_folder(folder)) return false;
    out = folder;
    return true;
}

bool registry_folder(const char* key, const char* value, std::string& out) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    char buf[MAX_PATH + 1] = {};
    DWORD type = 0, size = MAX_PATH;
    LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    // The size counts the stored terminator, so "C:\" with its terminator just passes with 4
    // bytes.
    if (rc != ERROR_SUCCESS || type != REG_SZ || size < 4) return false;
    // Registry strings may be stored without a terminator; buf has one byte more than the query
    // may fill.
    buf[size < MAX_PATH ? size : MAX_PATH] = 0;
    if (!is_folder(buf)) return false;
    out = trim_seps(buf);
    return true;
}

// The file the log goes to, by the folder rules of the flag word.
bool compose_path(const char* given, DWORD flags, std::string& out) {
    bool useDefault = !given || !*given;
    PathParts parts = split(useDefault ? kDefaultPath : given);
    // The id goes in front of the extension as eight hex digits: process 4660 turns implog.txt
    // into implog00001234.txt.
    if (flags & IMPLOG_PROCESS_ID) {
        char pid[16];
        snprintf(pid, sizeof(pid), "%08lx", static_cast<unsigned long>(GetCurrentProcessId()));
        parts.base += pid;
    }
    std::string folder;
    bool ruled = true, found = false;
    // The first matching rule wins, and a missing path means the temp folder whatever the other
    // flags say. A rule replaces the folder of the given path and keeps its file name.
    if (useDefault || (flags & IMPLOG_TEMP_FOLDER))
        found = temp_env_folder(folder);
    else if (flags & IMPLOG_HOST_FOLDER)
        found = host_folder(folder);
    else if (flags & IMPLOG_OCR_FOLDER)
        found = registry_folder("SOFTWARE\\Melkora\\Valdo OCR", "InstallPath", folder);
    else if (flags & IMPLOG_INI_FOLDER)
        found = registry_folder("SOFTWARE\\Melkora\\Vistrel EX", "IniPath", folder);
    else
        ruled = false;
    if (!ruled) {
        out = parts.folder + parts.base + parts.ext;
        return true;
    }
    // A rule whose folder cannot be found falls back to the temp folder; only if that fails too is
    // there no path.
    if (!found && !temp_env_folder(folder)) return false;
    out = folder + "\\" + parts.base + parts.ext;
    return true;
}

// Copy k of name.ext is name-k.ext in the same folder.
std::string copy_name(const std::string& path, int k) {
    PathParts parts = split(path);
    return parts.folder + parts.base + "-" + std::to_string(k) + parts.ext;
}

std::string host_program() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof(buf));
    return n == 0 || n >= sizeof(buf) ? std::string() : std::string(buf, n);
}

// Returns the stamp's length, which vprint_log adds to its result. The compact form wins if both
// form flags are set.
int format_stamp(char* buf, size_t size, DWORD flags) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    if (flags & IMPLOG_COMPACT_STAMP)
        return snprintf(buf, size, "%02u%02u%02u%02u%02u| ", t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    if (flags & IMPLOG_HUNDREDTHS)
        return snprintf(buf, size, "%02u/%02u %02u:%02u:%02u.%02u| ", t.wMonth, t.wDay, t.wHour, t.wMinute,
                        t.wSecond, t.wMilliseconds / 10u);
    return snprintf(buf, size, "%02u/%02u %02u:%02u:%02u : ", t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Opening steps shared by open_log and the re-opening of print_log; the lock is held.
bool open_file(CImpLog::State* st, const char* path) {
    st->out->Close();
    std::string file;
    if (!compose_path(path, st->flags, file)) {
        st->disabled = 1;
        return false;
    }
    char full[MAX_PATH];
    snprintf(full, sizeof(full), "%s", file.c_str());
    // Made absolute before use, so that a later change of the current directory does not send
    // rotate to another folder.
    CImpLog::PathCanonical(full, sizeof(full));
    if (st->flags & IMPLOG_DELETE_AT_OPEN) {
        DeleteFileA(full);
        for (int k = 1; k <= 9; ++k) DeleteFileA(copy_name(full, k).c_str());
    }
    if (st->out->Open(full) != 0) {
        st->disabled = 1;
        return false;
    }
    char stamp[64];
    // Flags 0 give the banner the long stamp, whatever form the log lines use.
    format_stamp(stamp, sizeof(stamp), 0);
    char banner[MAX_PATH + 64];
    snprintf(banner, sizeof(banner), "\n■ LOGGING 開始 ■ at %s\n", stamp);
    st->out->Write(banner);
    std::string app = host_program();
    if (!app.empty()) {
        snprintf(banner, sizeof(banner), "AppName = %s\n", app.c_str());
        st->out->Write(banner);
    }
    return true;
}

// Moves the file to copy 1 (older copies one further) and starts a new file at its path.
bool rotate(CImpLog::State* st) {
    // Copied, because GetPath returns the back end's own buffer, which Open writes to.
    std::string path = st->out->GetPath();
    int n = st->copies < 1 ? 1 : st->copies;
    st->out->Close();
    DeleteFileA(copy_name(path, n).c_str());
    // Goes from the oldest copy down so that each target name is already free. With three copies,
    // -3 is deleted, -2 becomes -3, -1 becomes -2, and the file becomes -1.
    for (int k = n - 1; k >= 1; --k) MoveFileA(copy_name(path, k).c_str(), copy_name(path, k + 1).c_str());
    // If the rename fails the file is deleted, since Open appends and an oversized file would be
    // rotated again at the next print.
    if (!MoveFileA(path.c_str(), copy_name(path, 1).c_str())) DeleteFileA(path.c_str());
    return st->out->Open(path.c_str()) == 0;
}

// Restores the thread's last error on leaving the scope, so a caller can log first and still read
// the error of its own failed call.
class LastErrorKeeper {
public:
    LastErrorKeeper() : saved_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(saved_); }

private:
    DWORD saved_;
};

}  // namespace

CImpLog::CImpLog() : m_state(nullptr) { StartImpLog(0); }
CImpLog::CImpLog(int win32) : m_state(nullptr) { StartImpLog(win32); }
CImpLog::~CImpLog() { EndImpLog(); }

void CImpLog::StartImpLog(int win32) {
    m_state = new (std::nothrow) State;
    if (!m_state) return;
    m_state->out = win32 ? static_cast<FileOutIF*>(new (std::nothrow) FileOutWin32)
                         : static_cast<FileOutIF*>(new (std::nothrow) FileOut);
    // Without a back end the state is freed too, so a non-null m_state implies a usable out
    // pointer.
    if (!m_state->out) EndImpLog();
}

void CImpLog::EndImpLog() {
    if (!m_state) return;
    delete m_state->out;
    delete m_state;
    m_state = nullptr;
}

int CImpLog::open_log(const char* path, DWORD flags, int disabled, const tag_LogPrintEnv* options) {
    if (!m_state) {
        SetLastError(ERROR_BAD_ENVIRONMENT);
        return 0;
    }
    State* st = m_state;
    st->flags = flags;
    st->disabled = disabled;
    // Without options the limit is 0 and the file is never rotated.
    st->copies = options ? options->nBackup : 0;
    st->limit = options ? options->nMaxSize : 0;
    EnterCriticalSection(&st->lock.m_cs);
    st->out->Close();
    int result = 1;
    if (!disabled) result = open_file(st, path) ? 1 : 0;
    st->lock.Unlock();
    return result;
}

int CImpLog::print_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vprint_log(format, args);
    va_end(args);
    return n;
}

// Returns 0 when logging is off, -1 when opening, rotating or writing fails, and otherwise the
// length of stamp plus text.
int CImpLog::vprint_log(const char* format, va_list args) {
    if (!m_state || m_state->disabled) return 0;
    LastErrorKeeper keep;
    State* st = m_state;
    EnterCriticalSection(&st->lock.m_cs);
    int result = -1;
    do {
        // The null path selects the default file name in the temp folder. This happens, for
        // instance, after rotate could not reopen its file.
        if (!st->out->IsOpen() && !open_file(st, nullptr)) break;
        // The size is tested before writing, so the last text may overshoot: with a limit of 1000,
        // a 990-byte file still takes 50 bytes, and the next print rotates it.
        if (st->limit > 0 && st->out->GetSize() > static_cast<DWORD>(st->limit) && !rotate(st)) break;

        char stamp[64] = "";
        int stampLen = 0;
        if (st->flags & (IMPLOG_TIME_STAMP | IMPLOG_HUNDREDTHS)) {
            stampLen = format_stamp(stamp, sizeof(stamp), st->flags);
            if (st->out->Write(stamp) < 0) break;
        }

        char text[4096];
        int n = format ? vsnprintf(text, kTextMax + 1, format, args) : 0;
        if (!format) text[0] = 0;
        // A text of 5000 characters keeps 4094, gets a line feed at index 4094 and a terminator at
        // 4095, and counts as 4095. A formatting error keeps what was produced so far.
        if (n < 0 || static_cast<size_t>(n) > kTextMax) {
            size_t len = n < 0 ? strnlen(text, kTextMax) : kTextMax;
            text[len] = '\n';
            text[len + 1] = 0;
            n = static_cast<int>(len + 1);
        }
        if (st->out->Write(text) < 0) break;
        result = stampLen + n;
    } while (false);
    st->lock.Unlock();
    return result;
}

void CImpLog::close_log() {
    if (!m_state) return;
    EnterCriticalSection(&m_state->lock.m_cs);
    m_state->out->Close();
    // Without this the next print would find the file closed and open the default one.
    m_state->disabled = 1;
    m_state->lock.Unlock();
}

bool CImpLog::islog() const { return m_state && !m_state->disabled; }

void CImpLog::PathCanonical(char* path, size_t size) {
    if (!path || size == 0) return;
    const char* p = path;
    bool drive = isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
    // Paths that start with two equal separators, or with a drive and a separator, are complete
    // and stay as they are.
    if ((is_sep(p[0]) && p[1] == p[0]) || (drive && is_sep(p[2]))) return;
    // A Linux path (one the path mapping passes through) is absolute already.
    if (p[0] == '/' && plat::is_linux_path(p)) return;

    std::string result;
    if (drive) {
        result = std::string(p, 2) + "\\" + (p + 2);
    } else {
        char cwd[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof(cwd), cwd);
        if (n == 0 || n >= sizeof(cwd)) return;
        // With the current directory D:\work, "\a.txt" becomes "D:\a.txt" and "a.txt" becomes
        // "D:\work\a.txt".
        if (is_sep(p[0]))
            result = (cwd[1] == ':' ? std::string(cwd, 2) : std::string()) + p;
        else
            result = trim_seps(cwd) + "\\" + p;
    }
    // p points into path, so the new text is built in result and written back only here, cut to
    // size - 1 characters.
    snprintf(path, size, "%s", result.c_str());
}
