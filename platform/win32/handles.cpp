/*
 * Maps HANDLE values to reference-counted kernel objects through one process-wide table.
 * handle_insert gives an object its value, lookups hand out shared references, and the object is
 * destroyed once the table and every other holder have let go. Each access to the table takes its
 * mutex. The Win32 calls at the end turn a missing entry into a last-error code and test for the
 * pseudo handles, which are never in the table.
 */
#include "win32/handles.h"

#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "win32/errors.h"
#include "win32/kernel_object.h"

namespace plat {
namespace {

// Handle values start high and step by 4, as Windows handles do; they are never valid
// addresses of anything.
constexpr uintptr_t kFirstHandle = 0x7ff00000u;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = kFirstHandle;
};

HandleTable& table() {
    static HandleTable* t = new HandleTable;  // outlives static destructors of callers
    return *t;
}

}  // namespace

FileObject::~FileObject() {
    // With fd still negative there is nothing to close, and the path is not unlinked either.
    if (fd >= 0) {
        ::close(fd);
        if (delete_on_close && !path.empty()) ::unlink(path.c_str());
    }
}

HANDLE handle_insert(std::shared_ptr<KernelObject> obj) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t v;
    do {
        v = t.next;
        t.next += 4;
        // The last value before the wrap is 0xffeffffc. After it, values still in use can come up
        // again, and the loop passes over them.
        if (t.next >= 0xfff00000u) t.next = kFirstHandle;
    } while (t.objects.count(v));
    t.objects.emplace(v, std::move(obj));
    return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<KernelObject> handle_lookup(HANDLE h) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return nullptr;
    return it->second;
}

bool handle_remove(HANDLE h) {
    std::shared_ptr<KernelObject> dropped;  // destroyed outside the table lock
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
    return true;
}

size_t handle_count() {
    HandleTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.objects.size();
}

}  // namespace plat

BOOL CloseHandle(HANDLE h) {
    if (reinterpret_cast<LONG_PTR>(h) == plat::kCurrentProcessPseudo ||
        reinterpret_cast<LONG_PTR>(h) == plat::kCurrentThreadPseudo)
        return TRUE;
    // Holding a reference across the removal puts a last release at the reset below. When two
    // threads close the same handle, only one removal succeeds and the other call fails.
    std::shared_ptr<plat::KernelObject> obj = plat::handle_lookup(h);
    if (!obj || !plat::handle_remove(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    obj.reset();
    return TRUE;
}

BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst, DWORD, BOOL,
                     DWORD options) {
    // Only duplication within this process is supported.
    if (reinterpret_cast<LONG_PTR>(srcProcess) != plat::kCurrentProcessPseudo ||
        reinterpret_cast<LONG_PTR>(dstProcess) != plat::kCurrentProcessPseudo) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto obj = plat::handle_lookup(src);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Both handles share one object, so the access argument changes nothing. With a null dst and
    // DUPLICATE_CLOSE_SOURCE the call only closes src.
    if (dst) *dst = plat::handle_insert(obj);
    if (options & DUPLICATE_CLOSE_SOURCE) plat::handle_remove(src);
    return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(plat::kCurrentProcessPseudo); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(plat::kCurrentThreadPseudo); }
