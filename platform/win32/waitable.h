// Internal to the platform library: the state every waitable kernel object keeps, and the
// base class that lets WaitForSingleObject / WaitForMultipleObjects wait on events, mutexes,
// semaphores, threads and processes alike.
//
// One state layout serves both unnamed objects (ordinary memory) and named ones (a shared
// memory segment mapped by every process that holds the name), so one code path waits on
// both. The state is guarded by a process-shared robust pthread mutex, and every change that
// may satisfy a waiter bumps a 32-bit generation word that waiters block on with a futex.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "win32/kernel_object.h"

namespace plat {

enum class SyncKind : uint32_t {
    None = 0,
    Event = 1,
    Mutex = 2,
    Semaphore = 3,
    Signal = 4,  // set once and for good: thread and process exit
    FileMapping = 5,
};

constexpr uint32_t kStateMagic = 0x53594e43u;  // "SYNC"

struct SyncState {
    uint32_t magic;
    SyncKind kind;
    pthread_mutex_t lock;
    uint32_t generation;  // futex word; bumped (under lock) whenever waiters should look again

    // Event.
    uint32_t manual_reset;
    uint32_t signalled;
    uint32_t waiters;       // threads blocked on the event (PulseEvent releases only those)
    uint32_t pulse_seq;     // bumped by PulseEvent
    uint32_t pulse_left;    // waiters the latest pulse may still release

    // Mutex.
    int32_t owner_pid;
    int32_t owner_tid;      // 0 = not owned
    uint64_t owner_start;   // start time of the owning thread
    uint32_t recursion;
    uint32_t abandoned;     // the last owner died holding it; the next taker hears so

    // Semaphore.
    int32_t count;
    int32_t maximum;
};

// Initialises a fresh state of the given kind (lock and all fields).
void sync_state_init(SyncState* s, SyncKind kind);
// Locks the state; recovers the lock when its last holder died inside it.
void sync_state_lock(SyncState* s);
void sync_state_unlock(SyncState* s);
// Bumps the generation and wakes every waiter; call with the state locked.
void sync_state_bump(SyncState* s);
// Wakes the waiters after a bump; call after unlocking.
void sync_state_wake(SyncState* s);

// A waitable kernel object. Subclasses either keep a state of their own (unnamed objects,
// threads, processes) or point at one in a named segment, which they then keep alive.
class Waitable : public KernelObject {
public:
    // An object with a state of its own in ordinary memory.
    explicit Waitable(SyncKind kind);
    // An object whose state lives elsewhere (a named segment held by `keep`).
    Waitable(SyncState* state, std::shared_ptr<void> keep, std::string lock_key);
    ~Waitable() override;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    SyncState* state() const { return state_; }
    // Orders locks of several objects the same way in every process (named objects by name).
    const std::string& lock_key() const { return lock_key_; }

    // For SyncKind::Signal objects: sets the object for good and wakes its waiters.
    void signal();
    bool is_signalled() const;

    // Called by the wait before each check; an object whose state changes outside this
    // library's control (a process not started here) refreshes itself here.
    virtual void refresh() {}
    // How often a blocked waiter must look again although nobody woke it (ms); 0 = never.
    virtual int poll_interval_ms() const { return 0; }

private:
    SyncState* state_;
    std::unique_ptr<SyncState> own_;
    std::shared_ptr<void> keep_;
    std::string lock_key_;
};

// Waits on the objects as WaitForMultipleObjects does and returns its value (WAIT_OBJECT_0 + i,
// WAIT_ABANDONED + i, WAIT_TIMEOUT or WAIT_FAILED with the last error set).
DWORD wait_objects(const std::shared_ptr<Waitable>* objects, DWORD count, bool wait_all, DWORD timeout_ms);

// Called by a thread created here once its routine is done, before its handle is signalled,
// so a mutex it still holds counts as abandoned from then on.
void note_thread_ending();
// The calling thread's id (nonzero, unique among live threads of the machine).
DWORD current_thread_id();
// Start time of a process, or 0 when it does not exist (from /proc/<pid>/stat).
uint64_t process_start_time(int pid);
// Whether the process with this pid is the very one that started at `start_time`.
bool process_alive(int pid, uint64_t start_time);

}  // namespace plat
