/*
 * Reports names that appear in or vanish from a folder, by reading inotify events and laying them
 * out as Windows notification records. ReadDirectoryChangesW finds or makes the watcher of a
 * handle and runs a request on it, on the calling thread or, with an OVERLAPPED, on a detached
 * one. Requests of one handle share the watcher, whose queue carries unreported changes from one
 * to the next. g_lock guards the process-wide maps; each watcher's lock guards its queue and the
 * settling of its requests. A background result waits in its request until GetOverlappedResult
 * fetches it.
 */
#include "win32/dirwatch.h"
#include "dir_handle.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/errors.h"
#include "win32/kernel_object.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/waitable.h"

namespace {

struct Change {
    DWORD action;
    std::u16string name;
};

// One watched directory handle: its inotify descriptor and the folders it watches.
struct Watcher {
    std::mutex lock;
    int fd = -1;
    std::string root;  // Linux path without trailing slash
    bool subtree = false;
    DWORD filter = 0;
    std::map<int, std::string> folders;  // watch -> path below the root ("" for the root)
    std::deque<Change> pending;          // read from the kernel, not yet handed out
    ~Watcher() {
        if (fd >= 0) ::close(fd);
    }
    // Watches the folder `rel` and, with `subtree`, recurses into the folders it finds there. The
    // watch is set before the listing, so a folder created in between is caught by an event, by
    // the listing or by both. Being caught twice does no harm: inotify gives the same descriptor
    // for the same folder, and the map entry is simply written again.
    void Watch(const std::string& rel) {
        const std::string path = rel.empty() ? root : root + "/" + rel;
        const int wd = ::inotify_add_watch(fd, path.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
        if (wd < 0) return;
        folders[wd] = rel;
        if (!subtree) return;
        plat::DirHandle dir(::opendir(path.c_str()));
        if (!dir) return;
        while (dirent* e = ::readdir(dir.get())) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            struct stat st;
            const std::string child = path + "/" + e->d_name;
            if (::stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                Watch(rel.empty() ? std::string(e->d_name) : rel + "/" + e->d_name);
        }
    }
    // Moves what the kernel holds into `pending`.
    void Drain() {
        // The alignment is needed because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buf[16384];
        for (;;) {
            // The descriptor is non-blocking, so once the queue is empty the read gives -1 and the
            // loop ends instead of holding the watcher's lock.
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n <= 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                // Records vary in length: `len` counts the name with its padding, so the next
                // record starts at the header size plus `len`.
                at += sizeof(inotify_event) + ev->len;
                auto it = folders.find(ev->wd);
                // Events about a watched folder itself carry no name, and a queue overflow carries
                // no known watch; neither gives a relative path to report.
                if (it == folders.end() || ev->len == 0) continue;
                const std::string rel = it->second.empty() ? std::string(ev->name) : it->second + "/" + ev->name;
                const bool isDir = (ev->mask & IN_ISDIR) != 0;
                // This has to come before the filter test, since a new subfolder must be watched
                // even when the caller asked for file names only.
                if (isDir && subtree && (ev->mask & (IN_CREATE | IN_MOVED_TO))) Watch(rel);
                if (isDir ? !(filter & FILE_NOTIFY_CHANGE_DIR_NAME) : !(filter & FILE_NOTIFY_CHANGE_FILE_NAME))
                    continue;
                std::string win = rel;
                for (char& c : win)
                    if (c == '/') c = '\\';
                // A rename within the watched folders arrives as two events and so becomes a
                // removal of the old name and an addition of the new one.
                const DWORD action =
                    (ev->mask & (IN_CREATE | IN_MOVED_TO)) ? FILE_ACTION_ADDED : FILE_ACTION_REMOVED;
                pending.push_back({action, plat::utf8_to_utf16(win)});
            }
        }
    }
};

struct Request {
    std::shared_ptr<Watcher> watcher;
    LPVOID buffer = nullptr;
    DWORD length = 0;
    std::vector<BYTE> data;
    DWORD error = ERROR_SUCCESS;
    // The event object itself: its handle value may be closed and reused before completion.
    std::shared_ptr<plat::Waitable> event;
    bool finished = false;  // under the watcher's lock: data and error are settled
    // Set after `finished` and read without the lock; GetOverlappedResult touches data and error
    // only once this is true.
    std::atomic<bool> done{false};
};

void Complete(Request& r) {
    // The flag goes up before the event, so a thread woken by the event finds the result ready and
    // does not get ERROR_IO_INCOMPLETE.
    r.done = true;
    if (r.event) r.event->signal();
}

// Settles a request that has not finished yet as aborted; false when it had finished.
bool Abort(Request& r) {
    // Run tests and sets `finished` under this same lock, so only one side settles a request, and
    // the side that did so is the one that calls Complete.
    std::lock_guard<std::mutex> guard(r.watcher->lock);
    if (r.finished) return false;
    r.finished = true;
    r.error = ERROR_OPERATION_ABORTED;
    return true;
}

// As on Windows, a thread that ends cancels the requests it made and that are still pending;
// otherwise they would go on taking the changes that a later request of the handle is due.
struct IssuedRequests {
    std::vector<std::weak_ptr<Request>> requests;
    void Add(const std::shared_ptr<Request>& r) {
        // Entries whose request is gone are dropped here, so the list of a long-lived thread does
        // not grow with every call it makes.
        for (auto it = requests.begin(); it != requests.end();)
            it = it->expired() ? requests.erase(it) : std::next(it);
        requests.push_back(r);
    }
    void CancelAll() {
        const std::vector<std::weak_ptr<Request>> all = std::move(requests);
        requests.clear();
        for (const auto& weak : all)
            if (auto r = weak.lock())
                if (Abort(*r)) Complete(*r);
    }
    ~IssuedRequests() { CancelAll(); }  // threads not made by CreateThread
};
// Each thread reaches only its own list, which is why the list needs no lock.
thread_local IssuedRequests t_issued;

// Never destroyed: request threads may still run while the process exits.
std::mutex& g_lock = *new std::mutex;
// Per handle value: the object it named when watched, and the watcher.
auto& g_watchers = *new std::map<HANDLE, std::pair<std::weak_ptr<plat::KernelObject>, std::shared_ptr<Watcher>>>;
// Keyed by the address of the caller's OVERLAPPED; a new request on the same address replaces the
// earlier entry.
auto& g_requests = *new std::map<LPOVERLAPPED, std::shared_ptr<Request>>;

// Lays changes out as FILE_NOTIFY_INFORMATION records, as many as fit.
void Fill(Request& r) {
    // The caller must hold the watcher's lock, as this takes entries off the shared queue.
    std::vector<BYTE>& out = r.data;
    size_t last = SIZE_MAX;
    Watcher& w = *r.watcher;
    while (!w.pending.empty()) {
        const Change& c = w.pending.front();
        const size_t nameBytes = c.name.size() * 2;
        // A record is a 12-byte header and the name, rounded up to a multiple of 4: "a.txt" has 10
        // name bytes, and 12 + 10 = 22 becomes 24.
        size_t recordSize = (12 + nameBytes + 3) & ~size_t(3);
        // A change that does not fit stays at the front of the queue for the next request.
        if (out.size() + recordSize > r.length) break;
        const size_t at = out.size();
        out.resize(at + recordSize, 0);
        const DWORD nameLen = static_cast<DWORD>(nameBytes);
        std::memcpy(&out[at + 4], &c.action, 4);
        std::memcpy(&out[at + 8], &nameLen, 4);
        std::memcpy(&out[at + 12], c.name.data(), nameBytes);
        // The offset to the next record is known only when that record is placed, so it is written
        // back into the previous one. The last record keeps the 0 from the resize, which marks the
        // end of the chain.
        if (last != SIZE_MAX) {
            const DWORD next = static_cast<DWORD>(at - last);
            std::memcpy(&out[last], &next, 4);
        }
        last = at;
        w.pending.pop_front();
    }
}

// Waits for changes until there are some, the directory's last handle is closed (its object
// is gone then; the handle table is not consulted, so this ends safely at exit too) or the
// thread that asked has ended.
void Run(std::weak_ptr<plat::KernelObject> object, std::shared_ptr<Request> r) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(r->watcher->lock);
            if (r->finished) return;  // aborted and completed by its ending thread
            if (object.expired()) {
                r->finished = true;
                r->error = ERROR_OPERATION_ABORTED;
                break;
            }
            r->watcher->Drain();
            if (!r->watcher->pending.empty()) {
                Fill(*r);
                if (r->data.empty()) r->error = ERROR_INVALID_USER_BUFFER;  // one record does not fit
                r->finished = true;
                break;
            }
        }
        // The wait runs outside the lock and lasts at most 20 ms, because neither closing the
        // handle nor an abort wakes the descriptor; both are noticed on the next round.
        pollfd p{r->watcher->fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    Complete(*r);
}

}  // namespace

BOOL ReadDirectoryChangesW(HANDLE directory, LPVOID buffer, DWORD length, BOOL subtree, DWORD filter,
                           LPDWORD returned, LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE routine) {
    auto file = plat::handle_lookup_as<plat::FileObject>(directory);
    struct stat st;
    if (!file || ::fstat(file->fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The smallest record takes 16 bytes: 12 for the header and 2 for a one-character name,
    // rounded up to a multiple of 4.
    if (!buffer || length < 16 || routine || filter == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Watcher> watcher;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Entries whose directory object is gone are swept out first; the inotify descriptor
        // closes when no request holds the watcher any more.
        for (auto it = g_watchers.begin(); it != g_watchers.end();)
            it = it->second.first.expired() ? g_watchers.erase(it) : std::next(it);
        auto it = g_watchers.find(directory);
        // Handle values can be reused, so a hit counts only when the entry still refers to the
        // very object that is behind the handle now.
        if (it != g_watchers.end() && it->second.first.lock() == file) watcher = it->second.second;
        if (!watcher) {
            watcher = std::make_shared<Watcher>();
            watcher->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (watcher->fd < 0) {
                SetLastError(ERROR_TOO_MANY_OPEN_FILES);
                return FALSE;
            }
            watcher->root = file->path;
            while (watcher->root.size() > 1 && watcher->root.back() == '/') watcher->root.pop_back();
            // Fixed by the first request of a handle; later requests reuse the watcher and change
            // only its filter.
            watcher->subtree = subtree != FALSE;
            watcher->filter = filter;
            watcher->Watch("");
            g_watchers[directory] = {file, watcher};
        }
    }
    {
        std::lock_guard<std::mutex> guard(watcher->lock);
        // The filter is applied while events are drained: changes already queued stay, and those
        // still in the kernel are judged by the new value.
        watcher->filter = filter;
    }
    auto r = std::make_shared<Request>();
    r->watcher = watcher;
    r->buffer = buffer;
    r->length = length;
    // Run learns that the directory was closed from this weak reference expiring. The strong one
    // must therefore be dropped before Run starts, or a call without an OVERLAPPED would keep the
    // object alive itself and never see the close.
    std::weak_ptr<plat::KernelObject> object = file;
    file.reset();
    if (!overlapped) {
        Run(object, r);
        if (r->error != ERROR_SUCCESS) {
            SetLastError(r->error);
            return FALSE;
        }
        std::memcpy(buffer, r->data.data(), r->data.size());
        if (returned) *returned = static_cast<DWORD>(r->data.size());
        return TRUE;
    }
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) {
        auto event = plat::handle_lookup_as<plat::Waitable>(overlapped->hEvent);
        if (!event || event->state()->kind != plat::SyncKind::Event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The event is reset before the thread starts; done later, the reset could wipe out the
        // signal of a request that completes at once.
        ResetEvent(overlapped->hEvent);
        r->event = event;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_requests[overlapped] = r;
    }
    // Both the map entry and this list entry exist before the thread starts, so even an immediate
    // result can be fetched, and an ending thread can cancel the request.
    t_issued.Add(r);
    std::thread(Run, object, r).detach();
    if (returned) *returned = 0;
    SetLastError(ERROR_IO_PENDING);
    // TRUE here means that the request was queued; its outcome comes from GetOverlappedResult.
    return TRUE;
}

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (transferred) *transferred = 0;
    std::shared_ptr<Request> r;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The request is found by its OVERLAPPED alone; the handle argument plays no part.
        auto it = overlapped ? g_requests.find(overlapped) : g_requests.end();
        if (it == g_requests.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        r = it->second;
    }
    while (!r->done) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // A result can be fetched once: unless a new request was made on the same OVERLAPPED, a
        // second call gets ERROR_INVALID_PARAMETER.
        g_requests.erase(overlapped);
    }
    overlapped->Internal = r->error;
    overlapped->InternalHigh = r->data.size();
    if (r->error != ERROR_SUCCESS) {
        SetLastError(r->error);
        return FALSE;
    }
    std::memcpy(r->buffer, r->data.data(), r->data.size());
    if (transferred) *transferred = static_cast<DWORD>(r->data.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Works on the calling thread's list, so it has to be called on the thread that is ending.
void plat::cancel_thread_requests() { t_issued.CancelAll(); }

size_t plat::directory_watch_count() {
    std::lock_guard<std::mutex> guard(g_lock);
    size_t n = 0;
    // Entries of closed directories stay in the map until the next request sweeps them out, so
    // they are skipped here.
    for (const auto& w : g_watchers)
        if (!w.second.first.expired()) ++n;
    return n;
}
