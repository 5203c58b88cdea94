/*
 * Starts, watches and ends processes behind the Windows process calls, using fork, execve, waitpid
 * and kill. Both CreateProcess forms fill one UTF-8 launch record; the launch resolves the
 * program, forks, and learns through a pipe whether exec worked. A started child gets a shared
 * object and a detached thread that waits for it and then publishes its exit code. Processes
 * opened by id that were not started here are watched by looking at them instead. A locked table
 * of weak pointers lets an open by id find the object of a child started here.
 */
#include "win32/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/strings.h"
#include "win32/waitable.h"

extern char** environ;

namespace plat {
namespace {

// One process, shared by the handles that refer to it. A child is signalled by its reap thread; a
// foreign process is signalled by refresh once it is seen to be gone.
class ProcessObject : public Waitable {
public:
    ProcessObject(int pid, uint64_t start, bool child, DWORD access)
        : Waitable(SyncKind::Signal), pid(pid), start_time(start), child(child), access(access) {}
    ObjectKind kind() const override { return ObjectKind::Process; }

    // A process not started here cannot be reaped; its end is seen by looking.
    void refresh() override {
        if (child || self() || is_signalled()) return;
        // Only a parent can collect an exit status, so a foreign process ends with 0 unless it was
        // killed through this same object.
        if (!process_alive(pid, start_time)) finish(terminated ? terminate_code.load() : 0);
    }
    // Nothing announces the end of a foreign process, so it has to be looked at again every 50 ms.
    // Children are signalled by reap.
    int poll_interval_ms() const override { return child || self() ? 0 : 50; }

    // The code is stored before the signal, so a waiter that wakes up reads the final code and not
    // STILL_ACTIVE.
    void finish(DWORD code) {
        exit_code = code;
        signal();
    }
    bool self() const { return pid == ::getpid(); }

    const int pid;
    // Together with pid this identifies the process, as the system can give the same pid to a
    // later one.
    const uint64_t start_time;
    const bool child;
    // Checked by TerminateProcess, which needs PROCESS_TERMINATE in it.
    const DWORD access;
    std::atomic<DWORD> exit_code{STILL_ACTIVE};
    // Set while a kill made through this object is under way or done; terminate_code counts only
    // when this is true.
    std::atomic<bool> terminated{false};
    std::atomic<DWORD> terminate_code{0};
};

// Children started here, so OpenProcess of a child's pid sees the same exit code.
std::mutex g_children_lock;
// Hold g_children_lock around every use. The map is never destroyed, so calls made while static
// objects are torn down at exit still find it. Weak pointers keep it from holding ended processes
// alive.
std::map<int, std::weak_ptr<ProcessObject>>& children() {
    static auto* m = new std::map<int, std::weak_ptr<ProcessObject>>;
    return *m;
}

// Runs on its own detached thread and holds a share of the object, so the child is collected even
// after its handles are closed.
void reap(std::shared_ptr<ProcessObject> p) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(p->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    DWORD code = 0;  // someone else reaped it (ECHILD): the code is lost
    // A child that exits with 3 gives 3, and one killed by signal 11 gives 128 + 11 = 139. After
    // TerminateProcess the requested code is used in full, which an 8-bit exit status could not
    // carry. A child that exits by itself before the kill lands keeps its own code.
    if (r == p->pid) {
        if (WIFEXITED(status))
            code = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            code = p->terminated ? p->terminate_code.load() : 128u + static_cast<DWORD>(WTERMSIG(status));
    }
    // The entry stays while handles keep the object: an ended process is still opened by
    // its id then, as on Windows.
    p->finish(code);
}

// A bare ".exe" does not count, as cutting off the ending would leave an empty name.
bool ends_with_exe(const std::string& s) {
    return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0;
}

// 0 when `path` is a program we may run, else the Win32 error.
DWORD check_program(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
    // Folders usually carry the execute bit too, so the access test alone would let them through.
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return 0;
}

// Finds the program for a Windows name: mapped, as given and then without ".exe"; a bare
// name given only through the command line is also searched on PATH.
DWORD find_program(const std::string& winName, bool search, std::string* found) {
    std::string mapped = map_path(winName);
    std::vector<std::string> names{mapped};
    // "tool.exe" is tried first and then "tool", both here and in each PATH folder.
    if (ends_with_exe(mapped)) names.push_back(mapped.substr(0, mapped.size() - 4));
    DWORD err = ERROR_FILE_NOT_FOUND;
    for (const std::string& n : names) {
        DWORD e = check_program(n);
        if (e == 0) {
            *found = n;
            return 0;
        }
        // A file that exists but cannot be run is a more telling error than a missing one, so it
        // is kept even if the other name is not found.
        if (e != ERROR_FILE_NOT_FOUND) err = e;
    }
    if (search && mapped.find('/') == std::string::npos) {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        // For "/usr/bin:/bin", 13 characters long, the entries start at 0 and 9; the last sets
        // start to 14, which ends the loop.
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            start = end + 1;
            // An empty entry, which a shell takes as the current folder, is skipped.
            if (dir.empty()) continue;
            for (const std::string& n : names) {
                std::string candidate = dir + "/" + n;
                if (check_program(candidate) == 0) {
                    *found = candidate;
                    return 0;
                }
            }
        }
    }
    return err;
}

// A block is a run of zero-terminated strings closed by an empty one: "A=1\0B=2\0\0" gives two
// entries. A null block copies this process's environment, while a block that starts with its
// closing zero gives an empty one.
std::vector<std::string> environment_block(LPVOID block, bool wide) {
    std::vector<std::string> env;
    if (!block) {
        for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
        return env;
    }
    if (wide) {
        const WCHAR* p = static_cast<const WCHAR*>(block);
        while (*p) {
            size_t n = wcslen16(p);
            env.push_back(utf16_to_utf8(p, n));
            p += n + 1;
        }
    } else {
        const char* p = static_cast<const char*>(block);
        while (*p) {
            size_t n = strlen(p);
            env.emplace_back(p, n);
            p += n + 1;
        }
    }
    return env;
}

// The number is borrowed: the object is let go on return, so the caller's handle has to stay open
// until the fork. -2 passes through the launch untouched and leaves the child's descriptor as
// inherited.
int std_fd(DWORD flags, HANDLE h) {
    if (!(flags & STARTF_USESTDHANDLES)) return -2;  // inherit
    auto f = handle_lookup_as<FileObject>(h);
    return f ? f->fd : -1;  // -1: /dev/null
}

struct Launch {
    std::string app;          // Windows name of the program, or empty
    std::string commandLine;  // whole command line, or empty
    bool haveCommandLine = false;
    DWORD flags = 0;
    std::vector<std::string> env;
    std::string directory;    // Windows path, or empty
    DWORD startFlags = 0;
    // Input, output and error, in the order of descriptors 0 to 2. They are read only when
    // startFlags has STARTF_USESTDHANDLES.
    HANDLE stdHandles[3] = {nullptr, nullptr, nullptr};
};

BOOL launch(const Launch& l, LPPROCESS_INFORMATION pi) {
    if (l.flags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::vector<std::string> args;
    if (l.haveCommandLine) args = split_command_line(l.commandLine);
    std::string program = l.app;
    bool search = false;
    // Without an application name the first word of the command line is the program, and only then
    // is PATH searched.
    if (program.empty()) {
        if (args.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        program = args[0];
        search = true;
    }
    // With no command line the child still gets its program name as argv[0].
    if (args.empty()) args.push_back(program);
    std::string path;
    DWORD err = find_program(program, search, &path);
    if (err) {
        SetLastError(err);
        return FALSE;
    }
    std::string dir;
    if (!l.directory.empty()) {
        dir = map_path(l.directory);
        struct stat st;
        // Checked before the fork so that a bad folder gets its own error, ERROR_DIRECTORY.
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    int fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = std_fd(l.startFlags, l.stdHandles[i]);
    int devnull = -1;
    // One descriptor serves all the streams that need it. dup2 clears close-on-exec on the copies,
    // so only those reach the new program.
    if (fds[0] == -1 || fds[1] == -1 || fds[2] == -1) devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int& fd : fds)
        if (fd == -1) fd = devnull;

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change or go away before the
    // fork.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env = l.env;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int errpipe[2];
    // Both ends are close-on-exec, so a successful execve closes the child's write end and the
    // parent reads end of file. A failure sends the errno value first.
    if (::pipe2(errpipe, O_CLOEXEC) != 0) {
        if (devnull >= 0) ::close(devnull);
        set_last_error_from_errno();
        return FALSE;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        for (int i = 0; i < 3; ++i) {
            if (fds[i] >= 0 && ::dup2(fds[i], i) < 0) goto fail;
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) goto fail;
        // Handles of the parent are not the child's: no descriptor but 0-2 survives exec.
        if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
            // Used where close_range is refused. Descriptors are marked rather than closed, as the
            // error pipe must still work if execve fails.
            for (int fd = 3; fd < 4096; ++fd)
                if (fd != errpipe[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(path.c_str(), argv.data(), envp.data());
    // Reached by goto or when execve returns, which it does only on failure. _exit leaves out the
    // exit handlers and stdio buffers copied from the parent.
    fail:
        int e = errno;
        ssize_t ignored = ::write(errpipe[1], &e, sizeof(e));
        (void)ignored;
        ::_exit(127);
    }
    // Saved before the closes can change it. The parent has to close its own write end before
    // reading, or end of file would never come.
    int saved = errno;
    ::close(errpipe[1]);
    if (devnull >= 0) ::close(devnull);
    if (pid < 0) {
        ::close(errpipe[0]);
        SetLastError(win32_error_from_errno(saved));
        return FALSE;
    }
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(errpipe[0], &childErr, sizeof(childErr));
    } while (n < 0 && errno == EINTR);
    ::close(errpipe[0]);
    // A whole int means the program never started. The child is collected here because no reap
    // thread exists for it yet; zero bytes mean that exec worked.
    if (n == static_cast<ssize_t>(sizeof(childErr))) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        SetLastError(childErr == ENOEXEC ? ERROR_BAD_EXE_FORMAT : win32_error_from_errno(childErr));
        return FALSE;
    }

    // The start time is read before the reap thread runs: until the child is waited for, its pid
    // cannot pass to another process, even if it has already ended.
    auto proc = std::make_shared<ProcessObject>(pid, process_start_time(pid), true, PROCESS_ALL_ACCESS);
    {
        std::lock_guard<std::mutex> g(g_children_lock);
        // Dropping dead entries at each launch keeps the table from growing. The assignment below
        // replaces an entry left by an earlier process with the same pid.
        for (auto it = children().begin(); it != children().end();)
            it = it->second.expired() ? children().erase(it) : std::next(it);
        children()[pid] = proc;
    }
    std::thread(reap, proc).detach();
    if (pi) {
        // Both handles refer to the same object, so waiting on the thread handle waits for the
        // whole process. The caller closes each of them.
        pi->hProcess = handle_insert(proc);
        pi->hThread = handle_insert(proc);
        pi->dwProcessId = static_cast<DWORD>(pid);
        pi->dwThreadId = static_cast<DWORD>(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

std::shared_ptr<ProcessObject> lookup_process(HANDLE h) {
    auto p = handle_lookup_as<ProcessObject>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

bool is_current_process_pseudo(HANDLE h) { return reinterpret_cast<LONG_PTR>(h) == kCurrentProcessPseudo; }

}  // namespace

// Splits by the Windows rules, where the first word is read differently from the rest. `"C:\My
// Tools\t.exe" "a b"` gives `C:\My Tools\t.exe` and `a b`. Blank input gives an empty list, and an
// unclosed quote runs to the end.
std::vector<std::string> split_command_line(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0, n = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n && blank(s[i])) ++i;
    if (i >= n) return out;
    // The program name: quotes group, backslashes are plain characters.
    std::string a;
    bool quoted = false;
    while (i < n && (quoted || !blank(s[i]))) {
        if (s[i] == '"')
            quoted = !quoted;
        else
            a += s[i];
        ++i;
    }
    out.push_back(a);
    for (;;) {
        while (i < n && blank(s[i])) ++i;
        if (i >= n) break;
        a.clear();
        quoted = false;
        while (i < n && (quoted || !blank(s[i]))) {
            char c = s[i];
            if (c == '\\') {
                size_t k = 0;
                while (i < n && s[i] == '\\') {
                    ++k;
                    ++i;
                }
                // Backslashes are special only before a quote. Two and a quote give one backslash
                // and leave the quote to open or close a group; three and a quote give one
                // backslash and a literal quote.
                if (i < n && s[i] == '"') {
                    a.append(k / 2, '\\');
                    if (k % 2) {
                        a += '"';
                        ++i;
                    }
                } else {
                    a.append(k, '\\');
                }
                continue;
            }
            if (c == '"') {
                // A doubled quote inside quotes is one literal quote and the group goes on:
                // `"a""b"` gives `a"b`.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    a += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            a += c;
            ++i;
        }
        // Pushed even when empty, so `""` stays an argument of its own.
        out.push_back(a);
    }
    return out;
}

}  // namespace plat

using namespace plat;

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation) {
    Launch l;
    if (applicationName) l.app = applicationName;
    if (commandLine) {
        l.commandLine = commandLine;
        l.haveCommandLine = true;
    }
    l.flags = creationFlags;
    // The flag, not the A or W form of the call, decides whether the block is read as UTF-16.
    l.env = environment_block(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    if (currentDirectory) l.directory = currentDirectory;
    if (startupInfo) {
        l.startFlags = startupInfo->dwFlags;
        l.stdHandles[0] = startupInfo->hStdInput;
        l.stdHandles[1] = startupInfo->hStdOutput;
        l.stdHandles[2] = startupInfo->hStdError;
    }
    return launch(l, processInformation);
}

// Converts its strings to UTF-8 and then takes the same path as CreateProcessA.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
    Launch l;
    if (applicationName) l.app = utf16_to_utf8(applicationName);
    if (commandLine) {
        l.commandLine = utf16_to_utf8(commandLine);
        l.haveCommandLine = true;
    }
    l.flags = creationFlags;
    l.env = environment_block(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    if (currentDirectory) l.directory = utf16_to_utf8(currentDirectory);
    if (startupInfo) {
        l.startFlags = startupInfo->dwFlags;
        l.stdHandles[0] = startupInfo->hStdInput;
        l.stdHandles[1] = startupInfo->hStdOutput;
        l.stdHandles[2] = startupInfo->hStdError;
    }
    return launch(l, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (is_current_process_pseudo(process)) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto p = lookup_process(process);
    if (!p) return FALSE;
    // Looks at a foreign process now, as its end may not have been noticed yet. A child's code
    // comes from reap, so STILL_ACTIVE can be seen for a moment after it ends.
    p->refresh();
    *exitCode = p->exit_code.load();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    // An exit status on Linux keeps 8 bits, so 0x102 arrives as 2. This call does not return.
    if (is_current_process_pseudo(process)) ::_exit(static_cast<int>(exitCode & 0xff));
    auto p = lookup_process(process);
    if (!p) return FALSE;
    if (!(p->access & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (p->self()) ::_exit(static_cast<int>(exitCode & 0xff));
    p->refresh();
    if (p->is_signalled()) {  // it has already ended
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Code first, then flag, and both before the kill: the reap thread may wake as soon as the
    // signal lands and reads them. TRUE means the signal was sent, so callers wait on the handle
    // for the actual end.
    p->terminate_code = exitCode;
    p->terminated = true;
    if (::kill(p->pid, SIGKILL) != 0) {
        p->terminated = false;
        set_last_error_from_errno();
        return FALSE;
    }
    return TRUE;
}

// A child started here gives its existing object, with the full access it was created with;
// `access` applies only to processes first opened here.
HANDLE OpenProcess(DWORD access, BOOL, DWORD processId) {
    int pid = static_cast<int>(processId);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(g_children_lock);
        auto it = children().find(pid);
        if (it != children().end()) {
            auto p = it->second.lock();
            // Unless the id has gone to another process since this child ended.
            const uint64_t now = p && p->is_signalled() ? process_start_time(pid) : 0;
            // A start time is read only for a child that has ended. 0 then means that the id is
            // unused, and an equal time that it is still the same process; a different one falls
            // through to open the newcomer.
            if (p && (now == 0 || now == p->start_time)) {
                SetLastError(ERROR_SUCCESS);
                return handle_insert(p);
            }
        }
    }
    uint64_t start = process_start_time(pid);
    if (start == 0 || !process_alive(pid, start)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return handle_insert(std::make_shared<ProcessObject>(pid, start, false, access));
}

// Unlike TerminateProcess on the own process, this runs exit handlers and static destructors.
void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode & 0xff)); }

namespace {
std::atomic<bool> g_wow64_process{false};
}  // namespace

void plat::set_wow64_process(bool on) { g_wow64_process = on; }

// The answer is one process-wide switch, the same for whichever process is asked about; the handle
// is only tested for null.
BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    if (!process || !wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = g_wow64_process.load() ? TRUE : FALSE;
    return TRUE;
}
