// Internal to the platform library: the object behind a kernel handle.
#pragma once

#include <memory>
#include <string>

#include "win32/types.h"

namespace plat {

enum class ObjectKind { File, Event, Mutex, Semaphore, Thread, Process, FileMapping, FindFile, EventSource, Other };

struct KernelObject {
    virtual ~KernelObject() = default;
    virtual ObjectKind kind() const = 0;
};

// An open file (CreateFile). File mappings of a file keep a reference to it.
struct FileObject : KernelObject {
    int fd = -1;
    std::string path;    // Linux path
    DWORD access = 0;    // GENERIC_* bits
    DWORD share = 0;     // FILE_SHARE_* bits
    bool delete_on_close = false;
    ObjectKind kind() const override { return ObjectKind::File; }
    ~FileObject() override;
};

// Inserts an object and returns its new handle (never NULL or INVALID_HANDLE_VALUE).
HANDLE handle_insert(std::shared_ptr<KernelObject> obj);
// The object behind a live handle, or null.
std::shared_ptr<KernelObject> handle_lookup(HANDLE h);
template <class T>
std::shared_ptr<T> handle_lookup_as(HANDLE h) {
    return std::dynamic_pointer_cast<T>(handle_lookup(h));
}
// Drops the handle; the object lives on while other references hold it.
bool handle_remove(HANDLE h);
size_t handle_count();

// Cancels the overlapped requests of the calling thread that are still pending, as Windows
// does when a thread ends; a thread made by CreateThread calls it before its handle is set.
void cancel_thread_requests();

// Pseudo handles of GetCurrentProcess and GetCurrentThread.
constexpr LONG_PTR kCurrentProcessPseudo = -1;
constexpr LONG_PTR kCurrentThreadPseudo = -2;

}  // namespace plat
