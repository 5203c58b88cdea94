/*
 * Serves Windows named pipes over Unix-domain sockets, turning each pipe name into a socket file
 * in one private folder. Server and client lower-case the name and derive the same file from it,
 * then reach that file through an open descriptor of the folder. The server binds and listens when
 * the pipe is created; a later connect call accepts one client and stops listening. A client just
 * connects. Both ends leave the connected socket in their object's `fd`.
 */
#include "win32/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win32/errors.h"
#include "win32/kernel_object.h"
#include "win32/paths.h"

namespace plat {
namespace {

// The server end: `fd` (of FileObject) is the connected socket once a client came.
struct PipeObject : FileObject {
    // -1 once the single client has been accepted; `fd` then carries the connection.
    int listen_fd = -1;
    std::string socket_path;
    // Removing the socket file makes the name vanish: later clients then get ERROR_FILE_NOT_FOUND
    // instead of ERROR_PIPE_BUSY.
    ~PipeObject() override {
        if (listen_fd >= 0) ::close(listen_fd);
        if (!socket_path.empty()) ::unlink(socket_path.c_str());
    }
};

// Expects a name that is_pipe_name accepted, since substr throws on fewer than nine characters.
// "\\.\pipe\Demo" gives "demo".
std::string pipe_part(const std::string& name) {
    std::string rest = name.substr(9);  // past "\\.\pipe\"
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // names ignore case
    return rest;
}

// The socket's file name in the folder: the name itself when it is a plain file name that
// fits a socket address, else a hash of it.
std::string socket_file(const std::string& pipeName) {
    // An empty name, "." or ".." would name a folder, not a socket. The limit of 80 fits the 108
    // bytes of a Linux socket path: 14 for "/proc/self/fd/", 1 for the slash, 80 for the name and
    // 1 for the ending zero leave 12 for the descriptor's digits.
    bool plain = !pipeName.empty() && pipeName.size() <= 80 && pipeName != "." && pipeName != "..";
    for (char c : pipeName)
        if (c == '/' || c == '\\' || c == '\0') plain = false;
    if (plain) return pipeName;
    uint64_t h = 1469598103934665603ull;
    // Unsigned bytes keep characters above 127 from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : pipeName) h = (h ^ c) * 1099511628211ull;
    char hashed[24];
    snprintf(hashed, sizeof(hashed), "h%016llx", static_cast<unsigned long long>(h));
    return hashed;
}

// <root>/Pipes, made private to this user; -1 with a Win32 error when it cannot be.
int open_pipe_folder(DWORD* error) {
    const std::string folder = root() + "/Pipes";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = win32_error_from_errno(errno);
        return -1;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The checks run on the opened descriptor, not on the path, so they hold for the very folder
    // the caller goes on to use. fchmod also narrows a folder that already existed with a wider
    // mode.
    if (dir < 0 || ::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(dir, 0700) != 0) {
        if (dir >= 0) ::close(dir);
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // The caller owns this descriptor and has to close it.
    return dir;
}

// A socket address through the folder's descriptor, so a long root still fits.
bool address_of(int dir, const std::string& file, sockaddr_un* addr, std::string* linuxPath) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // The path names `dir` by its number, so the address works only while that descriptor stays
    // open; callers close it after their last bind or connect.
    const int n = snprintf(addr->sun_path, sizeof(addr->sun_path), "/proc/self/fd/%d/%s", dir, file.c_str());
    if (n < 0 || size_t(n) >= sizeof(addr->sun_path)) return false;
    *linuxPath = root() + "/Pipes/" + file;
    return true;
}

}  // namespace

bool is_pipe_name(const std::string& name) {
    // Nine characters of prefix and at least one of name.
    if (name.size() < 10) return false;
    const bool back = name.compare(0, 4, "\\\\.\\") == 0 && name[8] == '\\';
    const bool fore = name.compare(0, 4, "//./") == 0 && name[8] == '/';
    return (back || fore) && strncasecmp(name.c_str() + 4, "pipe", 4) == 0;
}

HANDLE pipe_open(const std::string& name, DWORD access) {
    DWORD error = ERROR_SUCCESS;
    const int dir = open_pipe_folder(&error);
    if (dir < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    sockaddr_un addr;
    std::string path;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !address_of(dir, socket_file(pipe_part(name)), &addr, &path)) {
        if (fd >= 0) ::close(fd);
        ::close(dir);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    while (rc != 0 && errno == EINTR);
    // Saved at once, because the close that follows may change errno.
    const int err = errno;
    ::close(dir);
    if (rc != 0) {
        ::close(fd);
        // ECONNREFUSED means the socket file is there but nobody listens, which is how a pipe
        // looks once its server has accepted a client.
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : err == ECONNREFUSED || err == EAGAIN ? ERROR_PIPE_BUSY
                                                                                                : win32_error_from_errno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<FileObject>();
    obj->fd = fd;
    obj->access = access;
    HANDLE h = handle_insert(std::move(obj));
    SetLastError(ERROR_SUCCESS);
    return h;
}

}  // namespace plat

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
    if (!name || !plat::is_pipe_name(name) || std::strlen(name) > 256) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if ((pipeMode & (PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) || (openMode & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    const int dir = plat::open_pipe_folder(&error);
    if (dir < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    sockaddr_un addr;
    std::string path;
    const std::string file = plat::socket_file(plat::pipe_part(name));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !plat::address_of(dir, file, &addr, &path)) {
        if (fd >= 0) ::close(fd);
        ::close(dir);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (rc != 0 && errno == EADDRINUSE) {
        // A socket file left by a server that is gone can be taken over; a live one cannot.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (probe >= 0) ::close(probe);
        // The probe's own calls overwrite errno, so the branch that gives up puts EADDRINUSE back;
        // it becomes ERROR_PIPE_BUSY below.
        if (!live && ::unlinkat(dir, file.c_str(), 0) == 0) rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        else errno = EADDRINUSE;
    }
    const int err = errno;
    ::close(dir);
    if (rc != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        SetLastError(rc != 0 && err == EADDRINUSE ? ERROR_PIPE_BUSY : plat::win32_error_from_errno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<plat::PipeObject>();
    obj->listen_fd = fd;
    obj->socket_path = path;
    obj->access = ((openMode & PIPE_ACCESS_INBOUND) ? GENERIC_READ : 0) | ((openMode & PIPE_ACCESS_OUTBOUND) ? GENERIC_WRITE : 0);
    HANDLE h = plat::handle_insert(std::move(obj));
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
    auto obj = plat::handle_lookup_as<plat::PipeObject>(pipe);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (obj->fd >= 0) {
        SetLastError(ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    if (obj->listen_fd < 0) {
        SetLastError(ERROR_NO_DATA);  // the client came and went
        return FALSE;
    }
    pollfd ready{obj->listen_fd, POLLIN, 0};
    // Asked before accept, which blocks and would hide whether the client was there first.
    const bool early = ::poll(&ready, 1, 0) == 1;
    int fd;
    do fd = ::accept4(obj->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(plat::win32_error_from_errno(errno));
        return FALSE;
    }
    // One instance: once connected, later clients are refused (the pipe is busy).
    ::close(obj->listen_fd);
    // Cleared so that the destructor does not close a number that may by then belong to another
    // file. The socket file stays, so later clients are refused instead of finding no pipe.
    obj->listen_fd = -1;
    obj->fd = fd;
    SetLastError(early ? ERROR_PIPE_CONNECTED : ERROR_SUCCESS);
    return early ? FALSE : TRUE;
}
