/*
 * Implements the Win32 events, mutexes, semaphores, waits, critical sections and interlocked
 * operations on Linux. Events, mutexes and semaphores are one handle-backed class around a
 * SyncState, which lies in the object itself or in a named segment. Calls that may let a waiter go
 * on change that state under its lock, bump it, unlock and then wake; the waiting itself is done
 * by wait_objects. Critical sections stand apart from this: they use no handles and sleep on a
 * futex in their own lock word.
 */
#include "win32/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/named_object.h"
#include "win32/strings.h"
#include "win32/waitable.h"

namespace plat {

// Declared outside the unnamed namespace because they are defined elsewhere; inside it they would
// get internal linkage and not link.
void mutex_take_initial(SyncState* s);
bool mutex_owned_by_caller(const SyncState* s);

namespace {

// An event, mutex or semaphore, unnamed (own state) or named (state in the shared segment).
class SyncObject : public Waitable {
public:
    explicit SyncObject(SyncKind k) : Waitable(k) {}
    // The state pointer leads into the segment's header, so the segment is handed to the base
    // class along with it.
    explicit SyncObject(const std::shared_ptr<NamedSegment>& seg)
        : Waitable(&seg->header()->state, seg, seg->name()) {}
    // The kind is read from the state, which lets one class stand for all three object types,
    // named or not.
    ObjectKind kind() const override {
        switch (state()->kind) {
        case SyncKind::Event: return ObjectKind::Event;
        case SyncKind::Mutex: return ObjectKind::Mutex;
        default: return ObjectKind::Semaphore;
        }
    }
};

// A null or empty name makes an unnamed object, initialised here directly. For a named one the
// same initialiser is passed on to named_open.
HANDLE create_object(SyncKind kind, const char* name, const std::function<void(SyncState*)>& init_fresh) {
    std::shared_ptr<SyncObject> obj;
    bool existed = false;
    if (!name || !*name) {
        obj = std::make_shared<SyncObject>(kind);
        init_fresh(obj->state());
    } else {
        NamedOpenResult r = named_open(name, kind, true, 0, [&](NamedHeader* h, int) {
            init_fresh(&h->state);
            return DWORD(0);
        });
        if (!r.segment) {
            SetLastError(r.error);
            return nullptr;
        }
        existed = r.existed;
        obj = std::make_shared<SyncObject>(r.segment);
    }
    HANDLE h = handle_insert(obj);
    // The last error is set on success too, since callers tell a new object from an existing one
    // by it: both return a valid handle, but the latter leaves ERROR_ALREADY_EXISTS.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE open_object(SyncKind kind, const char* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Empty names create unnamed objects in create_object, so there is nothing that could be found
    // under one.
    if (!*name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    NamedOpenResult r = named_open(name, kind, false, 0, nullptr);
    if (!r.segment) {
        SetLastError(r.error);
        return nullptr;
    }
    HANDLE h = handle_insert(std::make_shared<SyncObject>(r.segment));
    SetLastError(ERROR_SUCCESS);
    return h;
}

std::string narrow(LPCWSTR s) { return utf16_to_utf8(s); }

// Checks the kind as well as the handle, so a mutex handle given to SetEvent fails with
// ERROR_INVALID_HANDLE. The returned pointer keeps the object alive for the length of the call.
std::shared_ptr<SyncObject> lookup(HANDLE h, SyncKind kind) {
    auto obj = handle_lookup_as<SyncObject>(h);
    if (!obj || obj->state()->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return obj;
}

// GetCurrentProcess / GetCurrentThread: waits on them end only by timing out, as on Windows.
class NeverSignalled : public Waitable {
public:
    NeverSignalled() : Waitable(SyncKind::Signal) {}
    ObjectKind kind() const override { return ObjectKind::Other; }
};

std::shared_ptr<Waitable> waitable_from_handle(HANDLE h) {
    LONG_PTR v = reinterpret_cast<LONG_PTR>(h);
    if (v == kCurrentProcessPseudo || v == kCurrentThreadPseudo) {
        // One shared object serves both pseudo handles. It is allocated and not freed, so threads
        // still waiting while the process exits do not see it destroyed.
        static std::shared_ptr<Waitable>* never = new std::shared_ptr<Waitable>(std::make_shared<NeverSignalled>());
        return *never;
    }
    return handle_lookup_as<Waitable>(h);
}

// The private flag limits the futex to this process, which suits critical sections but would not
// do for state shared between processes. The null timeout makes FUTEX_WAIT wait without a limit.
void futex_private(LONG volatile* word, int op, int val) {
    ::syscall(SYS_futex, const_cast<LONG*>(word), op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return create_object(SyncKind::Event, name, [&](SyncState* s) {
        s->manual_reset = manualReset ? 1 : 0;
        s->signalled = initialState ? 1 : 0;
    });
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (!name) return CreateEventA(sa, manualReset, initialState, nullptr);
    // The temporary string lives until the full call has returned, so the pointer from c_str()
    // stays valid throughout.
    return CreateEventA(sa, manualReset, initialState, narrow(name).c_str());
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return open_object(SyncKind::Event, name); }
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name) {
    // Null is passed on as null because narrow would turn it into an empty string, and open_object
    // reports a different error for that.
    if (!name) return OpenEventA(access, inherit, nullptr);
    return OpenEventA(access, inherit, narrow(name).c_str());
}

BOOL SetEvent(HANDLE event) {
    auto obj = lookup(event, SyncKind::Event);
    if (!obj) return FALSE;
    SyncState* s = obj->state();
    sync_state_lock(s);
    s->signalled = 1;
    sync_state_bump(s);
    sync_state_unlock(s);
    // The wake comes after the unlock, so that woken threads do not run straight into a lock still
    // held here.
    sync_state_wake(s);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto obj = lookup(event, SyncKind::Event);
    if (!obj) return FALSE;
    SyncState* s = obj->state();
    // No bump or wake is needed, since clearing the event cannot satisfy a wait.
    sync_state_lock(s);
    s->signalled = 0;
    sync_state_unlock(s);
    return TRUE;
}

BOOL PulseEvent(HANDLE event) {
    auto obj = lookup(event, SyncKind::Event);
    if (!obj) return FALSE;
    SyncState* s = obj->state();
    sync_state_lock(s);
    // A pulse is recorded only if someone is waiting, so it is not kept for later waiters. With
    // three waiters pulse_left becomes 3 for a manual-reset event and 1 for an auto-reset one.
    if (s->waiters > 0) {
        ++s->pulse_seq;
        s->pulse_left = s->manual_reset ? s->waiters : 1;
        sync_state_bump(s);
    }
    // Runs with or without waiters, so an event that was set before the pulse ends up reset as
    // well.
    s->signalled = 0;
    sync_state_unlock(s);
    sync_state_wake(s);
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return create_object(SyncKind::Mutex, name, [&](SyncState* s) {
        if (initialOwner) mutex_take_initial(s);
    });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name) {
    if (!name) return CreateMutexA(sa, initialOwner, nullptr);
    return CreateMutexA(sa, initialOwner, narrow(name).c_str());
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return open_object(SyncKind::Mutex, name); }
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) {
    if (!name) return OpenMutexA(access, inherit, nullptr);
    return OpenMutexA(access, inherit, narrow(name).c_str());
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto obj = lookup(mutex, SyncKind::Mutex);
    if (!obj) return FALSE;
    SyncState* s = obj->state();
    sync_state_lock(s);
    if (!mutex_owned_by_caller(s)) {
        sync_state_unlock(s);
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // The mutex is recursive and becomes free with the last release. At a recursion of 2 the first
    // call leaves 1, keeps the owner and wakes nobody; the second clears the owner fields and
    // wakes.
    bool freed = --s->recursion == 0;
    if (freed) {
        s->owner_tid = 0;
        s->owner_pid = 0;
        s->owner_start = 0;
        sync_state_bump(s);
    }
    sync_state_unlock(s);
    if (freed) sync_state_wake(s);
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    // Ensures 0 <= count <= maximum with a maximum of at least 1, which ReleaseSemaphore then
    // preserves.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return create_object(SyncKind::Semaphore, name, [&](SyncState* s) {
        s->count = initialCount;
        s->maximum = maximumCount;
    });
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (!name) return CreateSemaphoreA(sa, initialCount, maximumCount, nullptr);
    return CreateSemaphoreA(sa, initialCount, maximumCount, narrow(name).c_str());
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return open_object(SyncKind::Semaphore, name); }
HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name) {
    if (!name) return OpenSemaphoreA(access, inherit, nullptr);
    return OpenSemaphoreA(access, inherit, narrow(name).c_str());
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto obj = lookup(semaphore, SyncKind::Semaphore);
    if (!obj) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SyncState* s = obj->state();
    sync_state_lock(s);
    // The sum is widened to 64 bits because a large releaseCount could overflow a LONG and slip
    // under the maximum. A release that does not fit in full changes nothing.
    if (static_cast<int64_t>(s->count) + releaseCount > s->maximum) {
        sync_state_unlock(s);
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    // Stored under the lock and before the addition, so it is the count this release started from;
    // on failure it is not written.
    if (previousCount) *previousCount = s->count;
    s->count += releaseCount;
    sync_state_bump(s);
    sync_state_unlock(s);
    sync_state_wake(s);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<Waitable> obj = waitable_from_handle(handle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return wait_objects(&obj, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    // The upper limit also protects the fixed array below.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holding shared pointers keeps the objects alive during the wait. One bad handle fails the
    // call before the wait starts.
    std::shared_ptr<Waitable> objs[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objs[i] = waitable_from_handle(handles[i]);
        if (!objs[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    return wait_objects(objs, count, waitAll != FALSE, milliseconds);
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    cs->DebugInfo = nullptr;
    cs->LockCount = 0;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->LockSemaphore = nullptr;
    cs->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
    InitializeCriticalSection(cs);
    // Must follow the initialisation, which sets SpinCount to 0.
    cs->SpinCount = spinCount;
    return TRUE;
}

namespace {

// A relaxed read is enough: the field can equal the caller's id only if the caller stored it, and
// a stale value of another thread still compares unequal.
DWORD cs_owner(LPCRITICAL_SECTION cs) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED)));
}

void cs_set_owner(LPCRITICAL_SECTION cs, DWORD tid) {
    __atomic_store_n(&cs->OwningThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid)), __ATOMIC_RELAXED);
}

}  // namespace

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    DWORD tid = current_thread_id();
    // The owner just counts deeper; going on to the lock word would make it wait for itself.
    if (cs_owner(cs) == tid) {
        ++cs->RecursionCount;
        return;
    }
    LONG c = 0;
    // The uncontended path takes the word from 0 to 1 without a system call. On failure c receives
    // the value that was found.
    if (!__atomic_compare_exchange_n(&cs->LockCount, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        // Marking the word 2 tells the owner to wake someone on leaving. If the exchange returns
        // 0, the section was freed meanwhile and now belongs to this thread.
        if (c != 2) c = __atomic_exchange_n(&cs->LockCount, 2, __ATOMIC_ACQUIRE);
        while (c != 0) {
            // The kernel sleeps only while the word is still 2, so a leave that comes just before
            // this call is not missed.
            futex_private(&cs->LockCount, FUTEX_WAIT, 2);
            // Taken again as 2 and not 1, since other threads may still be asleep; at worst this
            // costs one needless wake later.
            c = __atomic_exchange_n(&cs->LockCount, 2, __ATOMIC_ACQUIRE);
        }
    }
    cs_set_owner(cs, tid);
    cs->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    DWORD tid = current_thread_id();
    if (cs_owner(cs) == tid) {
        ++cs->RecursionCount;
        return TRUE;
    }
    LONG c = 0;
    // A held section is reported at once, leaving the word unmarked because this thread will not
    // sleep.
    if (!__atomic_compare_exchange_n(&cs->LockCount, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    cs_set_owner(cs, tid);
    cs->RecursionCount = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // A leave by a thread that does not hold the section would free it under its owner.
    if (cs_owner(cs) != current_thread_id() || cs->RecursionCount <= 0) return;
    if (--cs->RecursionCount > 0) return;
    // The owner must be cleared while the word is still held; done later, it could erase the id of
    // the next owner.
    cs_set_owner(cs, 0);
    // An old value of 1 means no waiters, and the subtraction has already freed the word. From 2
    // it leaves 1, so the word is set to 0 and one sleeper is woken to compete for it.
    if (__atomic_fetch_sub(&cs->LockCount, 1, __ATOMIC_RELEASE) != 1) {
        __atomic_store_n(&cs->LockCount, 0, __ATOMIC_RELEASE);
        futex_private(&cs->LockCount, FUTEX_WAKE, 1);
    }
}

// The section holds no outside resources, so resetting the fields is enough.
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSection(cs); }

// Returns the value after the change, as InterlockedDecrement does, while InterlockedExchange
// returns the one before it.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the current value into comparand, and on a match the two
    // are equal, so the old value is returned either way. With 7 stored and comparand 5, the
    // result is 7 and nothing is changed.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
