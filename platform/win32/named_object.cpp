/*
 * Shares named objects between processes by giving each name one file that is locked for every
 * change and lists the processes holding it. named_open turns the name into a path, locks the
 * file, prunes dead holders, then either joins the live object or wipes the leftovers and sets up
 * a fresh one. The NamedSegment it returns keeps the descriptor and the mapped header; its
 * destructor takes the process off the table and unlinks the file when nobody is left. A
 * per-process cache lets later opens reuse a segment that still exists. Because a closing process
 * may unlink the file, a lock counts only once still_linked has confirmed the path.
 */
#include "win32/named_object.h"
#include "dir_handle.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "win32/errors.h"

namespace plat {
namespace {

// Both segment_path and the stale sweep take their folder from here, so the sweep looks where the
// files are made.
std::string shm_folder() {
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) return "/dev/shm";
    return "/tmp";
}

// File name of a name: safe characters kept, others escaped; long names end in a hash so
// the file name stays within NAME_MAX.
std::string base_prefix() { return "scansuite-kobj-" + std::to_string(::getuid()) + "-"; }

// SCANSUITE_OBJECT_SCOPE, when set, gives the processes that share it (a test and the
// children it starts) a name space of their own, so objects that stand for outside
// programs' (a driver's in-use mutexes) do not reach other test processes of the user.
std::string segment_prefix() {
    const char* scope = ::getenv("SCANSUITE_OBJECT_SCOPE");
    std::string prefix = base_prefix();
    if (!scope || !*scope) return prefix;
    for (const char* c = scope; *c; ++c) {
        const bool safe = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        prefix += safe ? *c : '_';
    }
    // '+' is not among the characters segment_path keeps (it becomes "%2b"), so an unscoped name
    // cannot spell its way into a scope.
    return prefix + "+";
}

// Escapes byte by byte: "a b" becomes "a%20b", and a backslash becomes "%5c", so no name can add a
// folder level.
std::string segment_path(const std::string& name) {
    std::string escaped;
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    // A long name keeps 150 escaped characters plus '~' and 16 hex digits, 167 in all. The hash
    // runs over the whole unescaped name, so long names with the same beginning still get
    // different files. The cut may split an escape, which does no harm because file names are not
    // turned back into object names.
    if (escaped.size() > 180) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char tail[24];
        snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(h));
        escaped = escaped.substr(0, 150) + tail;
    }
    return shm_folder() + "/" + segment_prefix() + escaped;
}

// The start time is cached per pid, so a forked child, whose pid differs, looks up its own. The
// statics have no lock of their own; the calls come through named_open, which holds the cache
// lock.
uint64_t own_start_time() {
    static int cached_pid = 0;
    static uint64_t cached = 0;
    int pid = ::getpid();
    if (pid != cached_pid) {
        cached = process_start_time(pid);
        cached_pid = pid;
    }
    return cached;
}

// Drops holders that died; returns the number of live ones.
uint32_t prune_holders(NamedHeader* h) {
    uint32_t n = h->holder_count;
    // The count comes from a shared file, so it is clamped to the array before it is used as a
    // bound.
    if (n > static_cast<uint32_t>(kMaxHolders)) n = kMaxHolders;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const HolderEntry& e = h->holders[i];
        // Compacts in place: kept never passes i, so no unread entry is overwritten. With live,
        // dead, live, the third entry moves to slot 1 and the count becomes 2.
        if (e.refs > 0 && process_alive(e.pid, e.start_time)) h->holders[kept++] = e;
    }
    h->holder_count = kept;
    return kept;
}

// Needs the file lock and a freshly pruned or zeroed table. Comparing the pid alone is enough
// then, as pruning has already checked pid and start time together. Returns false when the process
// has no entry and the table is full.
bool add_holder(NamedHeader* h) {
    int pid = ::getpid();
    for (uint32_t i = 0; i < h->holder_count; ++i) {
        if (h->holders[i].pid == pid) {
            ++h->holders[i].refs;
            return true;
        }
    }
    if (h->holder_count >= static_cast<uint32_t>(kMaxHolders)) return false;
    h->holders[h->holder_count++] = HolderEntry{pid, 1, own_start_time()};
    return true;
}

// Drops one reference, and the entry itself at zero by moving the last entry into its slot, so the
// order of the table means nothing. A process without an entry changes nothing.
void remove_holder(NamedHeader* h) {
    int pid = ::getpid();
    for (uint32_t i = 0; i < h->holder_count; ++i) {
        if (h->holders[i].pid == pid) {
            if (--h->holders[i].refs == 0) {
                h->holders[i] = h->holders[h->holder_count - 1];
                --h->holder_count;
            }
            return;
        }
    }
}

// The file we locked is still the one the name points at (a closing process may have
// removed it between our open and our lock).
bool still_linked(int fd, const std::string& path) {
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
    // Device and inode together identify a file. Our open descriptor keeps the old inode in use,
    // so a file recreated under the same path cannot have the same number.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int lock_file(int fd) {
    int r;
    do {
        // Blocks until the lock is free; a signal that interrupts the wait just starts it again.
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Removes the files of names that no live process holds (left by processes that were
// killed or ended without closing their handles). Files someone is working on are skipped.
void sweep_stale_segments() {
    std::string folder = shm_folder();
    // This prefix has no scope in it, so the sweep covers the files of every scope of this user.
    // The dash after the user id keeps user 100 from matching the files of user 1000.
    std::string prefix = base_prefix();
    plat::DirHandle d(::opendir(folder.c_str()));
    if (!d) return;
    while (struct dirent* ent = ::readdir(d.get())) {
        if (strncmp(ent->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        std::string path = folder + "/" + ent->d_name;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Does not wait, so a file in use is passed over. A file that was just created but not yet
        // locked can be removed here while still empty; its creator then fails still_linked and
        // tries again.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_linked(fd, path)) {
            // Stays false for a file too short to hold a header, which is therefore removed as a
            // leftover.
            bool live = false;
            struct stat st;
            if (::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(NamedHeader)) {
                void* p = ::mmap(nullptr, sizeof(NamedHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (p != MAP_FAILED) {
                    NamedHeader* h = static_cast<NamedHeader*>(p);
                    live = h->state.magic == kStateMagic && prune_holders(h) > 0;
                    ::munmap(p, sizeof(NamedHeader));
                } else {
                    live = true;  // cannot tell: leave it
                }
            }
            if (!live) ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

// Segments this process has open, so one name maps once however many handles it has.
struct SegmentCache {
    std::mutex lock;
    // Weak pointers, so the cache does not keep an object alive. An expired entry stays until its
    // name is opened again.
    std::map<std::string, std::weak_ptr<NamedSegment>> segments;
    int swept_pid = 0;
};

SegmentCache& cache() {
    // Allocated once and not destroyed, so it remains usable while other static objects are being
    // torn down at exit.
    static SegmentCache* c = new SegmentCache;
    return *c;
}

}  // namespace

// Takes over the descriptor and the mapping. The process must already be in the holder table,
// since the destructor removes one reference from it.
NamedSegment::NamedSegment(std::string name, std::string path, int fd, NamedHeader* header, size_t mapped)
    : name_(std::move(name)), path_(std::move(path)), fd_(fd), header_(header), mapped_(mapped) {}

// Removing the holder, counting the rest and unlinking happen under one lock, so a concurrent
// opener either registers first and keeps the file, or finds it unlinked and retries. The cache
// lock is not taken: the weak pointer has expired by now, and another thread may already be
// opening the name as a second segment, which is why holder entries count references.
NamedSegment::~NamedSegment() {
    if (lock_file(fd_) == 0) {
        remove_holder(header_);
        if (prune_holders(header_) == 0 && still_linked(fd_, path_)) ::unlink(path_.c_str());
        ::flock(fd_, LOCK_UN);
    }
    ::munmap(header_, mapped_);
    ::close(fd_);
}

std::string normalise_object_name(const std::string& name) {
    static const char* prefixes[] = {"Global\\", "Local\\"};
    for (const char* p : prefixes) {
        size_t n = strlen(p);
        // Strips one prefix at most, in any case: "global\Foo" and "Foo" are the same object,
        // while "Global\Local\x" becomes "Local\x".
        if (name.size() >= n && strncasecmp(name.c_str(), p, n) == 0) return name.substr(n);
    }
    return name;
}

NamedOpenResult named_open(const std::string& rawName, SyncKind kind, bool create, size_t file_size,
                           const std::function<DWORD(NamedHeader*, int fd)>& init) {
    NamedOpenResult res;
    std::string name = normalise_object_name(rawName);
    if (name.size() > MAX_PATH) {
        res.error = ERROR_FILENAME_EXCED_RANGE;
        return res;
    }
    if (file_size < sizeof(NamedHeader)) file_size = sizeof(NamedHeader);

    SegmentCache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    // Sweeps once per process, on its first open; a forked child has another pid and sweeps again.
    if (c.swept_pid != ::getpid()) {
        c.swept_pid = ::getpid();
        sweep_stale_segments();
    }
    auto it = c.segments.find(name);
    if (it != c.segments.end()) {
        if (auto seg = it->second.lock()) {
            if (seg->header()->state.kind != kind) {
                res.error = ERROR_INVALID_HANDLE;
                return res;
            }
            res.segment = seg;  // one segment, one holder entry, however many handles
            res.existed = true;
            return res;
        }
        // The last handle is gone but its destructor may still be running; the file lock below
        // settles the order between the two.
        c.segments.erase(it);
    }

    std::string path = segment_path(name);
    // Each pass that finds its locked file unlinked starts over with a new open. The limit turns
    // endless bad luck into ERROR_GEN_FAILURE.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
        if (fd < 0) {
            res.error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(errno);
            return res;
        }
        if (lock_file(fd) != 0) {
            res.error = win32_error_from_errno(errno);
            ::close(fd);
            return res;
        }
        if (!still_linked(fd, path)) {
            ::close(fd);  // closing drops the lock
            continue;
        }
        struct stat st;
        ::fstat(fd, &st);
        // A file just made by O_CREAT has size 0, so it skips the mapping below and is treated
        // like a dead one.
        bool live = false;
        size_t mapped = 0;
        NamedHeader* h = nullptr;
        if (static_cast<size_t>(st.st_size) >= sizeof(NamedHeader)) {
            mapped = sizeof(NamedHeader);
            void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                res.error = win32_error_from_errno(errno);
                ::close(fd);
                return res;
            }
            h = static_cast<NamedHeader*>(p);
            live = h->state.magic == kStateMagic && prune_holders(h) > 0;
        }
        if (live) {
            if (h->state.kind != kind) {
                ::munmap(h, mapped);
                ::close(fd);
                res.error = ERROR_INVALID_HANDLE;
                return res;
            }
            res.existed = true;
        } else {
            // Nobody alive holds the name: what is left belongs to dead processes.
            if (h) ::munmap(h, mapped);
            h = nullptr;
            if (!create) {
                ::unlink(path.c_str());
                ::close(fd);
                res.error = ERROR_FILE_NOT_FOUND;
                return res;
            }
            // Cutting to zero first discards the old bytes, so the regrown file reads as zeros and
            // the holder count starts at 0. Resizing in one step would keep the previous object's
            // header.
            if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(file_size)) != 0) {
                res.error = win32_error_from_errno(errno);
                ::unlink(path.c_str());
                ::close(fd);
                return res;
            }
            // Only the header is mapped here, whatever file_size is; init gets the descriptor for
            // anything beyond it.
            mapped = sizeof(NamedHeader);
            void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                res.error = win32_error_from_errno(errno);
                ::unlink(path.c_str());
                ::close(fd);
                return res;
            }
            h = static_cast<NamedHeader*>(p);
            sync_state_init(&h->state, kind);
            // Runs before the process is listed as a holder and while the lock is held, so other
            // processes cannot join a half-filled header.
            DWORD err = init ? init(h, fd) : 0;
            if (err != 0) {
                h->state.magic = 0;
                ::munmap(h, mapped);
                ::unlink(path.c_str());
                ::close(fd);
                res.error = err;
                return res;
            }
        }
        if (!add_holder(h)) {
            bool empty = h->holder_count == 0;
            ::munmap(h, mapped);
            if (empty) ::unlink(path.c_str());
            ::close(fd);
            res.error = ERROR_NOT_ENOUGH_MEMORY;
            return res;
        }
        ::flock(fd, LOCK_UN);
        // The segment now owns fd and mapping. The descriptor stays open but unlocked, ready for
        // the destructor to lock again.
        res.segment = std::make_shared<NamedSegment>(name, path, fd, h, mapped);
        c.segments[name] = res.segment;
        return res;
    }
    res.error = ERROR_GEN_FAILURE;
    return res;
}

}  // namespace plat
