/*
 * Provides the Win32 file API on POSIX calls. The narrow functions turn names into Linux paths
 * with map_path and work through the helpers in plat; most wide functions convert to UTF-8 and
 * forward to them. open_file builds the FileObject behind a handle, and the handle functions get
 * it back through file_of. Share modes are kept as locks on marker bytes far beyond the file's
 * data, so opening, deleting and moving can see what other handles deny. Attributes without a
 * Linux counterpart live in an extended attribute. The path splitting and joining functions at the
 * end work on text alone.
 */
#include "win32/files.h"
#include "dir_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "win32/devices.h"
#include "win32/pipes.h"
#include "win32/errors.h"
#include "win32/kernel_object.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace plat {

namespace {

// A handle counts as a reader, writer or deleter when its access mask shares any bit with the
// matching set. GENERIC_ALL is in all three.
constexpr DWORD kReadBits = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteBits = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kDeleteBits = GENERIC_ALL | DELETE;
constexpr const char* kAttrXattr = "user.scansuite.attributes";
// The attributes kept in the extended attribute. Read-only and directory are left out because
// attributes_of derives them from the file's mode.
constexpr DWORD kStoredAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Share-mode marker bytes: [0..2] "a handle has read/write/delete access",
// [3..5] "a handle denies read/write/delete". Far above any data offset in use.
constexpr off_t kShareLockBase = static_cast<off_t>(0x7FFF000000000000LL);

// Works on text alone: "a.txt" gives ".", "/a" gives "/", and "/a/b" gives "/a".
std::string parent_of(const std::string& p) {
    size_t s = p.find_last_of('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}

// ERROR_FILE_NOT_FOUND when the folder exists, ERROR_PATH_NOT_FOUND when it does not.
DWORD missing_error(const std::string& linuxPath) {
    struct stat st;
    if (::stat(parent_of(linuxPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// The error arrives by value because missing_error calls stat, which may overwrite errno.
DWORD error_from_errno(int err, const std::string& linuxPath) {
    if (err == ENOENT) return missing_error(linuxPath);
    if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    if (err == EISDIR) return ERROR_ACCESS_DENIED;
    return win32_error_from_errno(err);
}

// Asks whether a write lock on the marker byte would be blocked. A write lock conflicts with the
// read locks of take_marker, so any other open file description holding one is noticed; locks held
// through fd's own description are not. A failed query counts as not taken.
bool marker_taken(int fd, int index) {
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockBase + index;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Takes a read lock so that many handles can hold the same marker at once. The lock belongs to the
// open file description and goes away when its last descriptor is closed, even if the process
// dies.
bool take_marker(int fd, int index) {
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockBase + index;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Checks the new handle's access and share mode against every open handle of the file
// and, when compatible, records its own. The check and the record happen under an
// exclusive flock on the file so two opens cannot both pass.
bool acquire_share(int fd, DWORD access, DWORD share) {
    const bool want[3] = {(access & kReadBits) != 0, (access & kWriteBits) != 0, (access & kDeleteBits) != 0};
    if (!want[0] && !want[1] && !want[2]) return true;  // attribute-only opens take no part
    const bool deny[3] = {!(share & FILE_SHARE_READ), !(share & FILE_SHARE_WRITE), !(share & FILE_SHARE_DELETE)};
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    bool ok = true;
    // Both directions are checked: what this handle wants against what others deny, and what it
    // denies against what others have. A reader that shares only reading holds markers 0, 4 and 5.
    // A later writer finds marker 4 taken and is refused, while a second reader with the same
    // share mode finds 3, 1 and 2 free and passes.
    for (int k = 0; k < 3 && ok; ++k) {
        if (want[k] && marker_taken(fd, 3 + k)) ok = false;
        if (deny[k] && marker_taken(fd, k)) ok = false;
    }
    if (ok) {
        for (int k = 0; k < 3; ++k) {
            if (want[k]) take_marker(fd, k);
            if (deny[k]) take_marker(fd, 3 + k);
        }
    }
    ::flock(fd, LOCK_UN);
    return ok;
}

// True when an open handle denies delete (or rename) of the file.
bool delete_denied(const std::string& linuxPath) {
    // Uses a descriptor of its own to query marker 5, "a handle denies delete". O_NONBLOCK keeps
    // the open from waiting on a FIFO. A file that cannot be opened counts as not denied, which
    // leaves the decision to the unlink or rename that follows.
    int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    bool denied = marker_taken(fd, 5);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return denied;
}

// Returns false and leaves attrs untouched when nothing is stored, so callers can preset a
// default. The last byte of the buffer is never filled, which keeps the text terminated for
// strtoul.
bool stored_attributes(const std::string& linuxPath, DWORD& attrs) {
    char buf[16] = {0};
    ssize_t n = ::getxattr(linuxPath.c_str(), kAttrXattr, buf, sizeof(buf) - 1);
    if (n <= 0) return false;
    attrs = static_cast<DWORD>(std::strtoul(buf, nullptr, 16)) & kStoredAttributes;
    return true;
}

// Written as hexadecimal text, so hidden plus archive (0x2 | 0x20) becomes "22". Zero is written
// as "0" and still counts as stored, which is how a cleared archive attribute is remembered.
void store_attributes(const std::string& linuxPath, DWORD attrs) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%x", attrs & kStoredAttributes);
    ::setxattr(linuxPath.c_str(), kAttrXattr, buf, std::strlen(buf), 0);  // best effort
}

DWORD attributes_of(const std::string& linuxPath, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        DWORD a = 0;
        stored_attributes(linuxPath, a);
        return a | FILE_ATTRIBUTE_DIRECTORY;
    }
    // A file with nothing stored counts as archive; a stored value replaces that default. If no
    // attribute is left, Windows expects FILE_ATTRIBUTE_NORMAL instead of zero.
    DWORD a = FILE_ATTRIBUTE_ARCHIVE;
    stored_attributes(linuxPath, a);
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// State of one search. The matching names are collected when the search starts, so files created
// later do not show up. Size, times and attributes are read only when an entry is handed out.
struct FindObject : KernelObject {
    std::string dir;  // Linux folder
    std::vector<std::string> names;
    size_t next = 0;
    ObjectKind kind() const override { return ObjectKind::FindFile; }
};

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters pass through unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// DOS wildcard match: '*' any run, '?' one character (or none before '.' or at the end),
// a '.' at the end of the name may be matched by nothing.
bool wild_match(const char* p, const char* s) {
    for (;;) {
        if (!*p) return !*s;
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            // Tries the rest of the pattern at each position, including the empty tail, because
            // the match is tested before the end check. For "*.ini" and "a.ini", ".ini" fails at
            // "a.ini" and succeeds one character on.
            for (const char* t = s;; ++t) {
                if (wild_match(p, t)) return true;
                if (!*t) return false;
            }
        }
        if (*p == '?') {
            // Consuming a character is tried first, then matching nothing. "a?.txt" therefore
            // accepts both "ab.txt" and "a.txt".
            if (*s && wild_match(p + 1, s + 1)) return true;
            if ((!*s || *s == '.') && (!p[1] || p[1] == '.')) return wild_match(p + 1, s);
            return false;
        }
        // Lets "*.*" match a name without a dot: at the end of "readme" the pattern's '.' is
        // skipped and the second '*' matches nothing.
        if (*p == '.' && !*s) {
            ++p;
            continue;
        }
        if (fold(*p) != fold(*s)) return false;
        ++p;
        ++s;
    }
}

// Puts "." first and ".." second, then orders without regard to case. Names that differ only in
// case are ordered by their bytes, so the result does not depend on readdir's order.
bool find_sort_less(const std::string& a, const std::string& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    int c = compare_nocase(a, b);
    return c != 0 ? c < 0 : a < b;
}

struct FindEntry {
    DWORD attributes = 0;
    FILETIME creation{}, access{}, write{};
    uint64_t size = 0;
};

// A failed stat, such as for a dangling link or a file deleted since the search began, still
// yields an entry, with the normal attribute, size 0 and zero times. The search goes on instead of
// failing.
FindEntry entry_info(const std::string& dir, const std::string& name) {
    FindEntry e;
    std::string p = dir == "/" ? "/" + name : dir + "/" + name;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
        e.attributes = attributes_of(p, st);
        e.write = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        e.access = filetime_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        e.creation = filetime_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        if (!S_ISDIR(st.st_mode)) e.size = static_cast<uint64_t>(st.st_size);
    } else {
        e.attributes = FILE_ATTRIBUTE_NORMAL;
    }
    return e;
}

// Clearing the structure first leaves the fields not set here at zero. The size is split into
// halves: 5368709120 bytes (5 GiB) gives high 1 and low 1073741824.
void fill_find(const FindObject& f, const std::string& name, WIN32_FIND_DATAA* d) {
    std::memset(d, 0, sizeof(*d));
    FindEntry e = entry_info(f.dir, name);
    d->dwFileAttributes = e.attributes;
    d->ftCreationTime = e.creation;
    d->ftLastAccessTime = e.access;
    d->ftLastWriteTime = e.write;
    d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(e.size);
    lstrcpynA(d->cFileName, name.c_str(), MAX_PATH);
}

void fill_find(const FindObject& f, const std::string& name, WIN32_FIND_DATAW* d) {
    std::memset(d, 0, sizeof(*d));
    FindEntry e = entry_info(f.dir, name);
    d->dwFileAttributes = e.attributes;
    d->ftCreationTime = e.creation;
    d->ftLastAccessTime = e.access;
    d->ftLastWriteTime = e.write;
    d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(e.size);
    // The name is cut to MAX_PATH in UTF-16 units here, where the narrow version counts UTF-8
    // bytes.
    std::u16string w = utf8_to_utf16(name);
    lstrcpynW(d->cFileName, w.c_str(), MAX_PATH);
}

// Splits the pattern at the last separator, lists that one folder and keeps the matching names.
// "C:\logs\*.txt" becomes the folder "C:\logs\" and the name pattern "*.txt". Wildcards work only
// in the last part, since the folder is opened as it stands.
HANDLE find_first(const std::string& pattern, std::shared_ptr<FindObject>& out) {
    size_t cut = pattern.find_last_of("\\/");
    std::string dirPart = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string namePat = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (dirPart.empty() && namePat.size() >= 2 && namePat[1] == ':') {  // "C:*.ini"
        namePat = namePat.substr(2);
    }
    // A pattern that ends in a separator names no file, so it finds nothing.
    if (namePat.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto f = std::make_shared<FindObject>();
    f->dir = dirPart.empty() ? std::string(".") : map_path(dirPart);
    plat::DirHandle d(::opendir(f->dir.c_str()));
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir also returns "." and "..", so a pattern like "*" reports them, as Windows does for
    // folders.
    while (struct dirent* e = ::readdir(d.get())) {
        if (wild_match(namePat.c_str(), e->d_name)) f->names.push_back(e->d_name);
    }
    if (f->names.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(f->names.begin(), f->names.end(), find_sort_less);
    // The object is handed back beside the handle so that the caller can fill in the first entry
    // without looking the handle up.
    out = f;
    return handle_insert(f);
}

// The file system call behind CreateFile; returns null with the last error set.
std::shared_ptr<FileObject> open_file(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                      DWORD flags, bool* existed = nullptr) {
    // The range test relies on the five disposition constants being consecutive, from CREATE_NEW
    // to TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const bool wantWrite = (access & kWriteBits) != 0;
    const bool wantRead = (access & kReadBits) != 0;
    if (disposition == TRUNCATE_EXISTING && !wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Deleting on close counts as delete access, so it is checked against handles that deny
    // deletion. It also rules out the O_PATH open below, which could not hold markers.
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;

    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS and a disposition that neither creates nor
    // truncates. They take no share markers.
    if (exists && S_ISDIR(st.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING) {
            SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return nullptr;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(error_from_errno(errno, path));
            return nullptr;
        }
        auto obj = std::make_shared<FileObject>();
        obj->fd = fd;
        obj->path = path;
        obj->access = access;
        obj->share = share;
        if (existed) *existed = true;
        SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return obj;
    }
    if (exists && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return nullptr;
    }
    // Tested here because the system would not refuse a privileged user, for whom the mode bits do
    // not block writing.
    if (exists && (wantWrite || disposition == CREATE_ALWAYS) && !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);  // read-only attribute
        return nullptr;
    }

    // Read access is always asked of the system where write is: the share markers are
    // read locks, which need a readable descriptor. ReadFile checks the handle's access.
    int mode = wantWrite ? O_RDWR : O_RDONLY;
    int base = O_CLOEXEC;
    // O_PATH gives a descriptor for querying the file without needing read permission on it. Data
    // cannot be read or written through it.
    if (!wantRead && !wantWrite && !(access & DELETE)) base |= O_PATH;
    else base |= mode;
    int fd = -1;
    bool created = false;
    // Repeats only for a race: the file was missing at the first open but existed by the time of
    // the exclusive create. After eight such rounds the call gives up with ERROR_FILE_EXISTS.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        switch (disposition) {
            case CREATE_NEW:
                fd = ::open(path.c_str(), (base & ~O_PATH) | mode | O_CREAT | O_EXCL, 0666);
                created = fd >= 0;
                break;
            case CREATE_ALWAYS:
            case OPEN_ALWAYS:
                fd = ::open(path.c_str(), base, 0666);
                if (fd < 0 && errno == ENOENT) {
                    // O_EXCL makes created certain: success means this call made the file.
                    // Creating needs a real descriptor, because O_PATH disregards O_CREAT.
                    fd = ::open(path.c_str(), (base & ~O_PATH) | mode | O_CREAT | O_EXCL, 0666);
                    created = fd >= 0;
                    if (fd < 0 && errno == EEXIST) continue;  // someone created it meanwhile
                }
                break;
            default:
                fd = ::open(path.c_str(), base, 0666);
                break;
        }
        if (fd < 0 && errno == EACCES && mode == O_RDWR && !wantRead && !(base & O_PATH)) {
            // A write-only file: open it write-only, without share markers.
            fd = ::open(path.c_str(), (base & ~O_RDWR) | O_WRONLY, 0666);
        }
        if (fd < 0) break;
    }
    if (fd < 0) {
        DWORD e = errno == EEXIST ? ERROR_FILE_EXISTS : error_from_errno(errno, path);
        SetLastError(e);
        return nullptr;
    }
    // The markers are locks on the descriptor, so sharing can be checked only after the open. If
    // the check fails, a file this call created is removed again.
    if (!(base & O_PATH) && !acquire_share(fd, access, share)) {
        ::close(fd);
        if (created) ::unlink(path.c_str());
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    // Truncating waits until sharing is settled, instead of using O_TRUNC in the open, so a
    // refused call leaves the existing data intact.
    if (!created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd, 0) != 0) {
            DWORD e = win32_error_from_errno(errno);
            ::close(fd);
            SetLastError(e);
            return nullptr;
        }
    }
    if (created || disposition == CREATE_ALWAYS) {
        // The low 16 bits carry the attributes; the FILE_FLAG_ values lie above them. Archive
        // alone is not stored because attributes_of already assumes it.
        DWORD attrs = flags & 0xFFFF;
        if (attrs & kStoredAttributes & ~FILE_ATTRIBUTE_ARCHIVE) store_attributes(path, attrs | FILE_ATTRIBUTE_ARCHIVE);
        // The mode is changed after the open, so this handle can still write to the read-only file
        // it has just created. Permissions are checked only when a file is opened.
        if (attrs & FILE_ATTRIBUTE_READONLY) {
            struct stat now;
            if (::fstat(fd, &now) == 0) ::fchmod(fd, now.st_mode & ~static_cast<mode_t>(0222));
        }
    }
    auto obj = std::make_shared<FileObject>();
    obj->fd = fd;
    obj->path = path;
    obj->access = access;
    obj->share = share;
    obj->delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (existed) *existed = !created;
    // Success can also carry ERROR_ALREADY_EXISTS, which tells the caller that an existing file
    // was opened or overwritten.
    SetLastError(!created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return obj;
}

// Resolves a handle or sets ERROR_INVALID_HANDLE. The shared pointer keeps the object alive for
// the whole call, even if another thread closes the handle meanwhile.
std::shared_ptr<FileObject> file_of(HANDLE h) {
    auto f = handle_lookup_as<FileObject>(h);
    if (!f || f->fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return f;
}

// Decides whether an OVERLAPPED offset applies, since only regular files are read and written by
// position here.
bool is_regular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_socket(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// file_of has already ruled out handles without a descriptor, so EBADF here means that the
// descriptor was not opened for this kind of access.
DWORD io_error(int err) { return err == EBADF ? ERROR_ACCESS_DENIED : win32_error_from_errno(err); }

BOOL copy_file(const std::string& from, const std::string& to, bool failIfExists) {
    struct stat sst, dst;
    if (::stat(from.c_str(), &sst) != 0) {
        SetLastError(error_from_errno(errno, from));
        return FALSE;
    }
    if (S_ISDIR(sst.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Compares device and inode, which catches the same file under another spelling or a hard
    // link. It must come before the target is opened, because CREATE_ALWAYS would empty the
    // source.
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino) {
        SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Both files go through open_file, so the copy respects the share modes of other handles. The
    // target is opened with share 0, which keeps others away while it is being filled.
    auto in = open_file(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (!in) return FALSE;
    auto out = open_file(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0);
    if (!out) return FALSE;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(in->fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_last_error_from_errno();
            return FALSE;
        }
        if (n == 0) break;
        // write may accept less than it was given, so the rest of the block is offered again until
        // nothing is left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out->fd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                set_last_error_from_errno();
                return FALSE;
            }
            done += w;
        }
    }
    // Windows keeps the last write time and the attributes of the source.
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    ::futimens(out->fd, times);
    ::fchmod(out->fd, sst.st_mode & 07777);
    // Has a value only when stored_attributes returns true, so it must not be read otherwise.
    DWORD attrs;
    if (stored_attributes(from, attrs)) store_attributes(to, attrs);
    return TRUE;
}

std::string last_component(const std::string& winPath) {
    size_t cut = winPath.find_last_of("\\/");
    return cut == std::string::npos ? winPath : winPath.substr(cut + 1);
}

// Takes the names as the caller wrote them, because a change of case needs the typed spelling of
// the last component. Renames where possible and falls back to copy and delete between file
// systems.
BOOL move_file(const std::string& winFrom, const std::string& winTo, DWORD flags) {
    std::string from = map_path(winFrom);
    std::string to = map_path(winTo);
    struct stat sst, dst;
    if (::lstat(from.c_str(), &sst) != 0) {
        SetLastError(error_from_errno(errno, from));
        return FALSE;
    }
    // Folders hold no share markers, so only other kinds of file are asked. lstat means that a
    // symbolic link is moved itself, not the file it points to.
    if (!S_ISDIR(sst.st_mode) && delete_denied(from)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    bool targetExists = ::lstat(to.c_str(), &dst) == 0;
    // When only the case changes, both names lead to the same file. The target is rebuilt from its
    // folder and the name as typed, such as "A.TXT", and no longer counts as an existing target.
    if (targetExists && dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino) {
        // The same file under another spelling: a change of case only.
        to = parent_of(to) + "/" + last_component(winTo);
        targetExists = false;
    }
    if (targetExists) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // Even with MOVEFILE_REPLACE_EXISTING, a folder or a read-only file is not replaced.
        if (S_ISDIR(dst.st_mode) || !(dst.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (delete_denied(to)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    // Without the replace flag the kernel itself must refuse an existing target, since one may
    // have appeared after the lstat above.
    int r = (flags & MOVEFILE_REPLACE_EXISTING) ? ::rename(from.c_str(), to.c_str())
                                                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // The fallback sets errno to EEXIST itself, so the test below treats both ways alike.
    if (r != 0 && !(flags & MOVEFILE_REPLACE_EXISTING) && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without RENAME_NOREPLACE.
        r = ::access(to.c_str(), F_OK) == 0 ? (errno = EEXIST, -1) : ::rename(from.c_str(), to.c_str());
    }
    if (r == 0) return TRUE;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // rename cannot cross file systems. A file is copied and its source removed, but only if the
    // caller allows copying; a folder is refused.
    if (errno == EXDEV) {
        if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(sst.st_mode)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return FALSE;
        }
        if (!copy_file(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
        ::unlink(from.c_str());
        return TRUE;
    }
    // The source was found by lstat, so ENOENT is taken to mean that the target's folder is
    // missing.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32_error_from_errno(errno));
    return FALSE;
}

}  // namespace

// FILETIME counts 100-nanosecond ticks from 1601, so the ticks up to 1970 are added. For 1 second
// and 500 nanoseconds the sum is 10000000 + 5 plus that constant. A time before 1970 works too, as
// the unsigned arithmetic wraps back into range.
FILETIME filetime_from_unix(int64_t sec, long nsec) {
    uint64_t v = static_cast<uint64_t>(sec) * 10000000ull + static_cast<uint64_t>(nsec / 100) + 116444736000000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

void unix_from_filetime(const FILETIME& ft, int64_t& sec, long& nsec) {
    int64_t v = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
                116444736000000000LL;
    sec = v / 10000000;
    int64_t rest = v % 10000000;
    // Division truncates toward zero, so times before 1970 leave a negative rest. One tick before
    // 1970 gives sec 0 and rest -1, which becomes sec -1 and nsec 999999900; nsec is never
    // negative.
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    nsec = static_cast<long>(rest * 100);
}

// Replaces out with the whole file. On false, errno tells the reason, and out may hold the part
// read so far.
bool read_file_bytes(const std::string& linuxPath, std::string& out) {
    out.clear();
    int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the read error is saved around it for the caller.
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees
// either the old bytes or the new ones. The same folder means the same file system, which rename
// needs. Process id and counter keep the names of concurrent writers apart, as in
// "a.ini.~123-0.tmp".
DWORD write_file_atomic(const std::string& linuxPath, const std::string& bytes) {
    static std::atomic<unsigned> s_seq{0};
    std::string tmp = linuxPath + ".~" + std::to_string(::getpid()) + "-" + std::to_string(s_seq++) + ".tmp";
    // The umask can be read only by setting it, so it is set and put straight back. With a umask
    // of 022 a new file gets 0644.
    mode_t mode = 0666 & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    struct stat st;
    // A file that already exists keeps its own mode instead.
    if (::stat(linuxPath.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The file stays private to its owner while it is being filled; the final mode is applied
    // after the last byte.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return error_from_errno(errno, tmp);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            DWORD e = win32_error_from_errno(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return e;
        }
        done += static_cast<size_t>(w);
    }
    ::fchmod(fd, mode);
    // close can report a write error that was held back, so it must succeed before the rename. If
    // it fails, the old file stays in place.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), linuxPath.c_str()) != 0) {
        DWORD e = win32_error_from_errno(errno);
        ::unlink(tmp.c_str());
        return e;
    }
    return ERROR_SUCCESS;
}

}  // namespace plat

using plat::file_of;

// Pipe and device names are picked out before map_path, since they do not name files. Security
// attributes and the template handle are ignored.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (plat::is_pipe_name(name)) return plat::pipe_open(name, access);
    if (plat::is_device_name(name)) return plat::device_open(name, access, share);
    auto obj = plat::open_file(plat::map_path(name), access, share, disposition, flagsAndAttributes);
    if (!obj) return INVALID_HANDLE_VALUE;
    // Inserting the handle may change the last error, so open_file's result, possibly
    // ERROR_ALREADY_EXISTS, is saved and restored.
    DWORD err = GetLastError();
    HANDLE h = plat::handle_insert(obj);
    SetLastError(err);
    return h;
}

// As in the other forwarding wide functions, null is caught before the conversion, and the
// converted string lives until the narrow call returns.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE tmpl) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(plat::utf16_to_utf8(name).c_str(), access, share, sa, disposition, flagsAndAttributes, tmpl);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ovl) {
    if (read) *read = 0;
    // Devices do their own reading, so they are tried before the handle is treated as a file.
    if (auto device = plat::device_of(file)) {
        DWORD done = 0, error = ERROR_SUCCESS;
        const BOOL ok = device->Read(buffer, toRead, &done, &error);
        if (read) *read = done;
        if (ovl) ovl->InternalHigh = done;
        SetLastError(ok ? ERROR_SUCCESS : error);
        return ok ? TRUE : FALSE;
    }
    auto f = file_of(file);
    if (!f) return FALSE;
    // An object with no recorded access skips this test and leaves the decision to the system
    // call. A read through an O_PATH descriptor then fails with EBADF, which io_error also reports
    // as access denied.
    if (f->access && !(f->access & plat::kReadBits)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && toRead) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    char* p = static_cast<char*>(buffer);
    const bool regular = plat::is_regular(f->fd);
    // -1 means "use the current position". An OVERLAPPED offset is honoured only for regular
    // files, because pipes and the like have no positions.
    off_t offset = ovl && regular ? static_cast<off_t>((static_cast<uint64_t>(ovl->OffsetHigh) << 32) | ovl->Offset) : -1;
    DWORD total = 0;
    // A regular file is read until the request is met or the file ends, so a short count means the
    // end of the file. Anything else returns after its first successful read.
    while (total < toRead) {
        ssize_t n = offset >= 0 ? ::pread(f->fd, p + total, toRead - total, offset + total)
                                : ::read(f->fd, p + total, toRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(plat::io_error(errno));
            if (read) *read = total;
            return FALSE;
        }
        if (n == 0) {
            // A pipe whose other end is closed reports a broken pipe, not an empty read.
            if (plat::is_socket(f->fd)) {
                SetLastError(ERROR_BROKEN_PIPE);
                return FALSE;
            }
            break;
        }
        total += static_cast<DWORD>(n);
        if (!regular) break;  // pipes and devices hand back what is there
    }
    // pread leaves the file position alone, but on Windows a synchronous handle moves past the
    // data it has read.
    if (offset >= 0) ::lseek(f->fd, offset + total, SEEK_SET);
    if (read) *read = total;
    if (ovl) ovl->InternalHigh = total;
    return TRUE;
}

// Mirrors ReadFile, except that pipes are also written until the whole buffer is accepted.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ovl) {
    if (written) *written = 0;
    if (auto device = plat::device_of(file)) {
        DWORD done = 0, error = ERROR_SUCCESS;
        const BOOL ok = device->Write(buffer, toWrite, &done, &error);
        if (written) *written = done;
        if (ovl) ovl->InternalHigh = done;
        SetLastError(ok ? ERROR_SUCCESS : error);
        return ok ? TRUE : FALSE;
    }
    auto f = file_of(file);
    if (!f) return FALSE;
    if (f->access && !(f->access & plat::kWriteBits)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && toWrite) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const char* p = static_cast<const char*>(buffer);
    const bool regular = plat::is_regular(f->fd);
    // send and its MSG_NOSIGNAL flag work only on sockets, so the kind of descriptor is settled
    // before the loop.
    const bool socket = !regular && plat::is_socket(f->fd);
    off_t offset = ovl && regular ? static_cast<off_t>((static_cast<uint64_t>(ovl->OffsetHigh) << 32) | ovl->Offset) : -1;
    DWORD total = 0;
    while (total < toWrite) {
        // A pipe whose reader is gone fails the write instead of raising SIGPIPE.
        ssize_t n = offset >= 0 ? ::pwrite(f->fd, p + total, toWrite - total, offset + total)
                    : socket    ? ::send(f->fd, p + total, toWrite - total, MSG_NOSIGNAL)
                                : ::write(f->fd, p + total, toWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(plat::io_error(errno));
            if (written) *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (offset >= 0) ::lseek(f->fd, offset + total, SEEK_SET);
    if (written) *written = total;
    if (ovl) ovl->InternalHigh = total;
    return TRUE;
}

// Turns the move into an absolute position first, so that a negative target gets its own error. In
// a 100-byte file, FILE_END with -30 leads to 70, while -130 fails with ERROR_NEGATIVE_SEEK.
static bool seek_file(HANDLE file, int64_t distance, DWORD method, int64_t& result) {
    auto f = file_of(file);
    if (!f) return false;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    off_t base = whence == SEEK_SET ? 0 : ::lseek(f->fd, 0, whence);
    if (base < 0) {
        plat::set_last_error_from_errno();
        return false;
    }
    if (base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t r = ::lseek(f->fd, static_cast<off_t>(base + distance), SEEK_SET);
    if (r < 0) {
        plat::set_last_error_from_errno();
        return false;
    }
    result = r;
    return true;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    // With a high part, distance is the unsigned low half of a 64-bit number: high -1 and low -10
    // make -10, but high 0 and low -10 make 4294967286. Without a high part, distance is signed by
    // itself.
    int64_t d = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                    static_cast<uint32_t>(distance))
                             : static_cast<int64_t>(distance);
    int64_t r;
    if (!seek_file(file, d, method, r)) return INVALID_SET_FILE_POINTER;
    // The high part is both input and output; it is overwritten only when the seek succeeds.
    if (distanceHigh) *distanceHigh = static_cast<LONG>(r >> 32);
    // Lets callers tell a real position of 0xFFFFFFFF from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(r);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    int64_t r;
    if (!seek_file(file, distance.QuadPart, method, r)) return FALSE;
    if (newPosition) newPosition->QuadPart = r;
    return TRUE;
}

// Cuts or extends the file to its current position, so callers seek first. Bytes added this way
// read as zero.
BOOL SetEndOfFile(HANDLE file) {
    auto f = file_of(file);
    if (!f) return FALSE;
    if (f->access && !(f->access & plat::kWriteBits)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
        SetLastError(plat::io_error(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto f = file_of(file);
    if (!f) return FALSE;
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
        plat::set_last_error_from_errno();
        return FALSE;
    }
    if (size) size->QuadPart = st.st_size;
    return TRUE;
}

// Returns the low half. The last error is cleared on success because a low half of 0xFFFFFFFF
// equals INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(file, &s)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(s.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(s.QuadPart);
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = file_of(file);
    if (!f) return FALSE;
    // fsync gives EINVAL or EROFS for descriptors that do not support syncing, such as pipes.
    // There is nothing to flush then, so the call succeeds.
    if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
        SetLastError(plat::io_error(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    auto f = file_of(file);
    if (!f) return FALSE;
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
        plat::set_last_error_from_errno();
        return FALSE;
    }
    if (creation) {
        // Not every file system records a birth time; stx_mask says whether this one did.
        // Otherwise the last write time stands in.
        struct statx sx;
        if (::statx(f->fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            *creation = plat::filetime_from_unix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        else
            *creation = plat::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    if (lastAccess) *lastAccess = plat::filetime_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite) *lastWrite = plat::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

// The creation time is accepted but ignored, since Linux has no call for setting it.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto f = file_of(file);
    if (!f) return FALSE;
    auto to_ts = [](const FILETIME* ft) {
        struct timespec ts;
        ts.tv_sec = 0;
        // UTIME_OMIT leaves a time as it is. It stays in force for a null pointer and for the
        // values with all bits clear or all bits set.
        ts.tv_nsec = UTIME_OMIT;
        if (ft && !(ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) &&
            !(ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu)) {
            int64_t s;
            long ns;
            plat::unix_from_filetime(*ft, s, ns);
            ts.tv_sec = static_cast<time_t>(s);
            ts.tv_nsec = ns;
        }
        return ts;
    };
    struct timespec times[2] = {to_ts(lastAccess), to_ts(lastWrite)};
    if (::futimens(f->fd, times) != 0) {
        SetLastError(plat::io_error(errno));
        return FALSE;
    }
    return TRUE;
}

// Checks by hand what Windows would refuse, then unlinks. lstat makes a symbolic link itself the
// object to delete, not its target.
BOOL DeleteFileA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string p = plat::map_path(name);
    struct stat st;
    if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
        SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : plat::error_from_errno(errno, p));
        return FALSE;
    }
    // unlink looks at the folder's permissions and not the file's, so a read-only file would
    // disappear without this test.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (S_ISREG(st.st_mode) && plat::delete_denied(p)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(p.c_str()) != 0) {
        SetLastError(plat::error_from_errno(errno, p));
        return FALSE;
    }
    return TRUE;
}
BOOL DeleteFileW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DeleteFileA(plat::utf16_to_utf8(name).c_str());
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return plat::copy_file(plat::map_path(existing), plat::map_path(target), failIfExists != FALSE);
}
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CopyFileA(plat::utf16_to_utf8(existing).c_str(), plat::utf16_to_utf8(target).c_str(), failIfExists);
}

// Passes the names on unmapped, because move_file needs the target's spelling as the caller typed
// it.
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return plat::move_file(existing, target, flags);
}
// Allows the copy between file systems but not the replacing of an existing target.
BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return MoveFileA(plat::utf16_to_utf8(existing).c_str(), plat::utf16_to_utf8(target).c_str());
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string p = plat::map_path(name);
    if (::mkdir(p.c_str(), 0777) != 0) {
        // ENOENT from mkdir means that a parent folder is missing, so it maps straight to
        // ERROR_PATH_NOT_FOUND.
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                              : plat::error_from_errno(errno, p));
        return FALSE;
    }
    return TRUE;
}
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return CreateDirectoryA(plat::utf16_to_utf8(name).c_str(), sa);
}

BOOL RemoveDirectoryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string p = plat::map_path(name);
    if (::rmdir(p.c_str()) != 0) {
        // POSIX lets rmdir report a folder with contents as either ENOTEMPTY or EEXIST. ENOTDIR
        // usually means that the name is a file.
        DWORD e = errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                  : errno == ENOTDIR                    ? ERROR_DIRECTORY
                                                        : plat::error_from_errno(errno, p);
        SetLastError(e);
        return FALSE;
    }
    return TRUE;
}
BOOL RemoveDirectoryW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return RemoveDirectoryA(plat::utf16_to_utf8(name).c_str());
}

// Follows symbolic links, so a dangling link is reported as missing.
DWORD GetFileAttributesA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string p = plat::map_path(name);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        SetLastError(plat::error_from_errno(errno, p));
        return INVALID_FILE_ATTRIBUTES;
    }
    return plat::attributes_of(p, st);
}
DWORD GetFileAttributesW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesA(plat::utf16_to_utf8(name).c_str());
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string p = plat::map_path(name);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        SetLastError(plat::error_from_errno(errno, p));
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        mode_t m = st.st_mode & 07777;
        // Setting read-only removes all write bits; clearing it gives back only the owner's. A
        // file with mode 0666 becomes 0444 and then 0644. Folders keep their mode, since
        // attributes_of never reports them as read-only.
        m = (attributes & FILE_ATTRIBUTE_READONLY) ? (m & ~static_cast<mode_t>(0222)) : (m | S_IWUSR);
        if (::chmod(p.c_str(), m) != 0) {
            plat::set_last_error_from_errno();
            return FALSE;
        }
    }
    // store_attributes keeps only the bits in kStoredAttributes, so read-only does not end up in
    // two places.
    plat::store_attributes(p, attributes);
    return TRUE;
}
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return SetFileAttributesA(plat::utf16_to_utf8(name).c_str(), attributes);
}

BOOL PathFileExistsA(LPCSTR path) {
    if (!path || !*path) return FALSE;
    struct stat st;
    return ::stat(plat::map_path(path).c_str(), &st) == 0 ? TRUE : FALSE;
}
BOOL PathFileExistsW(LPCWSTR path) { return path ? PathFileExistsA(plat::utf16_to_utf8(path).c_str()) : FALSE; }

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<plat::FindObject> f;
    HANDLE h = plat::find_first(pattern, f);
    if (h == INVALID_HANDLE_VALUE) return h;
    // find_first fails when nothing matches, so the first name is certain to exist. Advancing next
    // here makes FindNextFile continue with the second.
    plat::fill_find(*f, f->names[f->next++], data);
    return h;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<plat::FindObject> f;
    HANDLE h = plat::find_first(plat::utf16_to_utf8(pattern), f);
    if (h == INVALID_HANDLE_VALUE) return h;
    plat::fill_find(*f, f->names[f->next++], data);
    return h;
}

// Uses the same search object and position as the wide version, so either can continue a search
// the other began. Running out of names gives ERROR_NO_MORE_FILES, the normal end of a search
// loop.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto f = plat::handle_lookup_as<plat::FindObject>(find);
    if (!f || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (f->next >= f->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    plat::fill_find(*f, f->names[f->next++], data);
    return TRUE;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    auto f = plat::handle_lookup_as<plat::FindObject>(find);
    if (!f || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (f->next >= f->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    plat::fill_find(*f, f->names[f->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // The lookup confirms that this is a search handle before anything is removed, so a file
    // handle passed by mistake stays open.
    if (!plat::handle_lookup_as<plat::FindObject>(find) || !plat::handle_remove(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {

bool is_sep_char(char c) { return c == '\\' || c == '/'; }

// Joining the four parts in this order gives back the original path: dir keeps its trailing
// separator, drive its colon and ext its dot.
struct PathParts {
    std::string drive, dir, fname, ext;
};

// Splits text without touching the file system. "C:\logs\a.tar.gz" gives "C:", "\logs\", "a.tar"
// and ".gz".
PathParts split_path(const char* path) {
    PathParts r;
    std::string s = path;
    size_t i = 0;
    if (s.size() >= 2 && s[1] == ':') {
        r.drive = s.substr(0, 2);
        i = 2;
    }
    size_t lastSep = std::string::npos;
    for (size_t k = i; k < s.size(); ++k)
        if (is_sep_char(s[k])) lastSep = k;
    size_t nameStart = i;
    if (lastSep != std::string::npos) {
        r.dir = s.substr(i, lastSep + 1 - i);
        nameStart = lastSep + 1;
    }
    std::string name = s.substr(nameStart);
    // The dot is looked for only after the last separator, so a dot in a folder name starts no
    // extension. A name like ".profile" is all extension, with an empty fname.
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        r.fname = name;
    } else {
        r.fname = name.substr(0, dot);
        r.ext = name.substr(dot);
    }
    return r;
}

// max counts the terminator and must be at least 1, as max - 1 would wrap around. A longer string
// is cut, and a null dst is skipped.
void copy_cut(char* dst, const std::string& s, size_t max) {
    if (!dst) return;
    size_t n = std::min(s.size(), max - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// Adds the punctuation the caller left out: "C", "\logs", "a" and "txt" give "C:\logs\a.txt". Only
// the first character of drive is used, so "C" and "C:" mean the same. Null or empty parts add
// nothing.
std::string make_path(const char* drive, const char* dir, const char* fname, const char* ext) {
    std::string out;
    if (drive && *drive) {
        out += drive[0];
        out += ':';
    }
    if (dir && *dir) {
        out += dir;
        if (!is_sep_char(out.back())) out += '\\';
    }
    if (fname) out += fname;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    return out;
}

}  // namespace

// Null output buffers are skipped, and each part is cut to its _MAX_ size. A null path is treated
// as an empty one.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    PathParts p = split_path(path ? path : "");
    copy_cut(drive, p.drive, _MAX_DRIVE);
    copy_cut(dir, p.dir, _MAX_DIR);
    copy_cut(fname, p.fname, _MAX_FNAME);
    copy_cut(ext, p.ext, _MAX_EXT);
}

errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                     size_t fnameSize, char* ext, size_t extSize) {
    struct Out {
        char* buf;
        size_t size;
    } outs[4] = {{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}};
    // On failure every usable buffer becomes an empty string, so a caller that ignores the result
    // finds no leftover text.
    auto clear = [&] {
        for (auto& o : outs)
            if (o.buf && o.size) o.buf[0] = 0;
    };
    bool bad = !path;
    // A part is left out by passing a null buffer with size 0; one without the other is an error.
    for (auto& o : outs)
        if ((o.buf == nullptr) != (o.size == 0)) bad = true;
    if (bad) {
        clear();
        return EINVAL;
    }
    PathParts p = split_path(path);
    const std::string* parts[4] = {&p.drive, &p.dir, &p.fname, &p.ext};
    // All lengths are checked before anything is copied, so the outputs are either complete or
    // empty. The terminator counts: ".txt" needs 5 bytes.
    for (int k = 0; k < 4; ++k) {
        if (outs[k].buf && parts[k]->size() >= outs[k].size) {
            clear();
            return ERANGE;
        }
    }
    for (int k = 0; k < 4; ++k)
        if (outs[k].buf) copy_cut(outs[k].buf, *parts[k], outs[k].size);
    return 0;
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) return;
    copy_cut(path, make_path(drive, dir, fname, ext), _MAX_PATH);
}

errno_t _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path || size == 0) return EINVAL;
    std::string s = make_path(drive, dir, fname, ext);
    // Refuses rather than cuts, unlike _makepath. A result of 10 characters needs a size of at
    // least 11.
    if (s.size() >= size) {
        path[0] = 0;
        return ERANGE;
    }
    std::memcpy(path, s.c_str(), s.size() + 1);
    return 0;
}

// Returns 0 or -1 and reports through errno, not the last error, as the C runtime does.
int _access(const char* path, int mode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    std::string p = plat::map_path(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return -1;
    // Applies the read-only attribute itself, because access would let a privileged user write
    // regardless of the mode. Folders are exempt.
    if ((mode & 2) && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    // Bit 2 asks for writing and bit 4 for reading. With neither, only existence is tested.
    int m = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    return ::access(p.c_str(), m ? m : F_OK) == 0 ? 0 : -1;
}
