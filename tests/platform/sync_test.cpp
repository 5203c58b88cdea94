/*
 * Tests mutexes, events, semaphores, critical sections, interlocked operations and the virtual
 * clock, both between threads and against child processes. Where a child must hold objects first,
 * it reports through a named ready event before the test goes on; terminating it then shows
 * abandonment and the end of its names. Threads made by run_thread borrow a function object owned
 * by the test, so each has to be waited for before that object goes out of scope. Several checks
 * depend on which handles are still open, which makes the order of the CloseHandle calls matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/threads.h"

using childtest::finish_child;
using childtest::start_child;
using childtest::unique_name;
using childtest::wait_ready;

namespace {

class SyncTest : public testsupport::RootedTest {
protected:
    // The clock mode is not tied to the fixture object, so it is put back to real time here, which
    // also covers a test that stopped early at a failed ASSERT.
    void TearDown() override {
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }
};

// Runs fn on a thread made by CreateThread and returns its handle.
HANDLE run_thread(std::function<DWORD()>* fn) {
    // Only the pointer fn travels to the thread, so the function object must outlive it. What the
    // function returns becomes the thread's exit code, which join reads.
    return CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<std::function<DWORD()>*>(p))(); }, fn, 0, nullptr);
}

// Waits before asking for the exit code, since a running thread has no final one yet. It also
// closes the handle, so the caller must not use it again.
DWORD join(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

TEST_F(SyncTest, NamedMutexIsSharedWithAnotherProcessAndAbandonedWhenItsOwnerDies) {
    std::string name = unique_name("mutex");
    std::string readyName = unique_name("ready");
    // This handle keeps the mutex in existence when the child dies. Without it the object could
    // vanish with its owner, and nobody would be left to see the abandonment.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    PROCESS_INFORMATION child = start_child("hold-mutex \"" + name + "\" \"" + readyName + "\"");
    ASSERT_NE(child.hProcess, nullptr);
    ASSERT_TRUE(wait_ready(ready, child));

    // The child owns it now.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    SetLastError(0);
    // Six characters, the length of "Local\", are cut off and replaced by "Global\", yet the call
    // still finds the existing mutex.
    HANDLE again = CreateMutexA(nullptr, TRUE, ("Global\\" + name.substr(6)).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);  // initial ownership is ignored

    // A waiter already blocked gets the mutex, marked abandoned, once the owner dies.
    std::function<DWORD()> waiter = [&] {
        // An abandoned wait still grants ownership. Without the release this thread would end as
        // the owner and cause a second abandonment, spoiling the check further down.
        DWORD r = WaitForSingleObject(mutex, INFINITE);
        if (r == WAIT_ABANDONED) ReleaseMutex(mutex);
        return r;
    };
    HANDLE thread = run_thread(&waiter);
    // The exit code 9 given here is what finish_child must report. The waiter gets the same answer
    // even if it reaches its wait only after the child is gone.
    ASSERT_TRUE(TerminateProcess(child.hProcess, 9));
    EXPECT_EQ(finish_child(child), 9u);
    EXPECT_EQ(join(thread), WAIT_ABANDONED);

    // Abandonment is reported once; afterwards the mutex is an ordinary free mutex.
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(again));
    CloseHandle(again);
    CloseHandle(mutex);
    CloseHandle(ready);
}

TEST_F(SyncTest, NamedEventSetHereReleasesAWaiterInAnotherProcess) {
    std::string name = unique_name("event");
    // The name goes in as UTF-16 here but is handed to the child as narrow text; both have to lead
    // to the same event.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, plat::utf8_to_utf16(name).c_str());
    ASSERT_NE(event, nullptr);
    PROCESS_INFORMATION child = start_child("wait-event \"" + name + "\"");
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_TIMEOUT);
    // No ready signal is needed: the event already exists, and an auto-reset event stays set until
    // one wait takes it, so setting it before the child waits loses nothing.
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(finish_child(child), 0u);
    CloseHandle(event);
}

TEST_F(SyncTest, NamesFollowWindowsExistenceRules) {
    std::string name = unique_name("names");
    // Open* of a name nobody holds.
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A leftover error value must be cleared to 0 when a new object is made, because a caller
    // tells a new object from an existing one only by the last error.
    SetLastError(1234);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // "Global\", "Local\" and no prefix are one namespace; another kind of object fails.
    std::string bare = name.substr(6);
    HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, ("Global\\" + bare).c_str());
    ASSERT_NE(opened, nullptr);
    SetLastError(1234);
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, bare.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The name already belongs to an event, so making a mutex or opening a semaphore under it
    // fails with ERROR_INVALID_HANDLE rather than ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Names are case-sensitive.
    std::string upper = plat::to_upper_ascii(name);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, upper.c_str()), nullptr);

    // One object behind all handles: setting through one is seen through another.
    EXPECT_TRUE(SetEvent(opened));
    EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_OBJECT_0);

    CloseHandle(event);
    CloseHandle(opened);
    CloseHandle(created);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);  // the last handle took it
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SyncTest, NamesCreatedByAProcessThatDiedNoLongerExist) {
    std::string prefix = unique_name("dead");
    std::string readyName = unique_name("ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    PROCESS_INFORMATION child = start_child("hold-objects \"" + prefix + "\" \"" + readyName + "\"");
    ASSERT_NE(child.hProcess, nullptr);
    ASSERT_TRUE(wait_ready(ready, child));

    using Opener = std::function<HANDLE(const std::string&)>;
    // Each entry pairs a name suffix with the matching open call, so the same table can be run
    // while the child lives and again after its death.
    std::vector<std::pair<std::string, Opener>> kinds = {
        {"-mutex", [](const std::string& n) { return OpenMutexA(SYNCHRONIZE, FALSE, n.c_str()); }},
        {"-event", [](const std::string& n) { return OpenEventA(SYNCHRONIZE, FALSE, n.c_str()); }},
        {"-semaphore", [](const std::string& n) { return OpenSemaphoreA(SYNCHRONIZE, FALSE, n.c_str()); }},
        {"-mapping", [](const std::string& n) { return OpenFileMappingA(FILE_MAP_READ, FALSE, n.c_str()); }},
    };
    for (auto& k : kinds) {
        HANDLE h = k.second(prefix + k.first);
        EXPECT_NE(h, nullptr) << k.first << " while its creator lives";
        // Closing at once is essential: a handle kept here would hold the object and its name
        // alive after the child has died.
        CloseHandle(h);
    }
    ASSERT_TRUE(TerminateProcess(child.hProcess, 1));
    // The names are tried again only after the child has been waited for; termination alone does
    // not mean the process has already gone.
    finish_child(child);
    for (auto& k : kinds) {
        SetLastError(0);
        EXPECT_EQ(k.second(prefix + k.first), nullptr) << k.first << " after its creator died";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << k.first;
    }
    CloseHandle(ready);
}

TEST_F(SyncTest, MutexOwnershipIsRecursiveAndPerThread) {
    // Creation with TRUE counts as the first acquisition; the two waits below bring the count to
    // three, so three releases are needed.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owned three times now

    // The codes 100 and 101 mark which release check failed and cannot be confused with the
    // expected WAIT_TIMEOUT from the final wait.
    std::function<DWORD()> stranger = [&]() -> DWORD {
        SetLastError(0);
        if (ReleaseMutex(mutex)) return 100;
        if (GetLastError() != ERROR_NOT_OWNER) return 101;
        return WaitForSingleObject(mutex, 0);
    };
    EXPECT_EQ(join(run_thread(&stranger)), WAIT_TIMEOUT);

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::function<DWORD()> tryTake = [&]() -> DWORD { return WaitForSingleObject(mutex, 0); };
    EXPECT_EQ(join(run_thread(&tryTake)), WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(ReleaseMutex(mutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // That thread ended holding it: the next taker hears so once.
    EXPECT_EQ(join(run_thread(&tryTake)), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);

    // A named mutex and a semaphore of one keep threads out of each other's way.
    HANDLE named = CreateMutexA(nullptr, FALSE, unique_name("exclusive").c_str());
    HANDLE gate = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    // Index 0 belongs to the semaphore and index 1 to the mutex. The counters are plain longs on
    // purpose: if two threads got in together, inside would exceed 1 or updates would be lost.
    long inside[2] = {0, 0}, overlaps = 0, total[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Even rounds use the semaphore and odd rounds the mutex, so each thread enters
                // each 1000 times; four threads give 8000 entries in total.
                int k = i & 1;
                HANDLE h = k ? named : gate;
                WaitForSingleObject(h, INFINITE);
                if (++inside[k] != 1) ++overlaps;  // only touched while holding h
                ++total[k];
                --inside[k];
                if (h == named)
                    ReleaseMutex(named);
                else
                    ReleaseSemaphore(gate, 1, nullptr);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total[0] + total[1], 8000);
    EXPECT_EQ(overlaps, 0);
    CloseHandle(named);
    CloseHandle(gate);
}

TEST_F(SyncTest, AutoResetEventReleasesOneWaiterPerSet) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::function<DWORD()> waiter = [&]() -> DWORD { return WaitForSingleObject(event, INFINITE); };
    HANDLE threads[2] = {run_thread(&waiter), run_thread(&waiter)};

    // The set is kept until a wait takes it, so it does not matter whether either thread has
    // reached its wait yet.
    ASSERT_TRUE(SetEvent(event));
    // Either thread may win. The returned index names the one that ended, and 1 - first gives the
    // one that must still be blocked.
    DWORD first = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
    ASSERT_LT(first, 2u);
    DWORD other = 1 - first;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the set was used up
    EXPECT_EQ(WaitForSingleObject(threads[other], 0), WAIT_TIMEOUT);

    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    // Ended threads stay signalled, so join can wait on them again and read the code each waiter
    // returned.
    EXPECT_EQ(join(threads[0]), WAIT_OBJECT_0);
    EXPECT_EQ(join(threads[1]), WAIT_OBJECT_0);

    // A manual-reset event stays set for every waiter; a pulse without waiters leaves it reset.
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // The event starts out set, so the pulse, with nobody waiting, must leave it reset.
    EXPECT_TRUE(PulseEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(event);
}

TEST_F(SyncTest, WaitForMultipleObjectsAnyAndAll) {
    HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 5, nullptr);

    HANDLE any[2] = {unset, set};
    // The result is WAIT_OBJECT_0 plus the position of the signalled handle, here the second.
    EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all takes nothing unless it can take everything.
    HANDLE all[2] = {semaphore, unset};
    EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    // The previous count of 1 proves that the failed wait-all did not take from the semaphore; it
    // now stands at 2.
    EXPECT_EQ(previous, 1);
    EXPECT_TRUE(SetEvent(unset));
    EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);  // one of the two counts was taken
    SetLastError(0);
    // The count is 2 again and the maximum is 5, so adding 4 would reach 6 and is refused.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 4, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));

    // Mixed kinds: a mutex abandoned by an ended thread, after an unset event.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::function<DWORD()> takeAndEnd = [&]() -> DWORD { return WaitForSingleObject(mutex, 0); };
    // The thread ends owning the mutex, and its handle stays open to serve as a signalled third
    // entry below.
    HANDLE thread = run_thread(&takeAndEnd);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(unset));
    HANDLE mixed[3] = {unset, mutex, thread};
    // Both the mutex and the ended thread are ready; the lower position, 1, is reported, with the
    // abandoned base because the owner ended without releasing.
    EXPECT_EQ(WaitForMultipleObjects(3, mixed, FALSE, INFINITE), WAIT_ABANDONED_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, mixed, FALSE, INFINITE), WAIT_OBJECT_0 + 1);  // recursive now
    // The two waits each added a level of ownership, so two releases are needed.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));

    // Bad arguments.
    HANDLE twice[2] = {set, set};
    // Wait-all refuses the same handle given twice, while the wait-any on a repeated event in the
    // virtual clock test is accepted.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE bogus[2] = {set, reinterpret_cast<HANDLE>(0x1234)};
    // The first handle is already set, but one invalid handle fails the whole call.
    EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A valid handle of the wrong kind is reported as an invalid handle.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    for (HANDLE h : {unset, set, semaphore, mutex, thread}) CloseHandle(h);
}

TEST_F(SyncTest, TimedWaitUnderTheVirtualClockLetsTheTimeoutPassAtOnce) {
    plat::clock_set_virtual(true);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    std::function<DWORD()> holdMutex = [&]() -> DWORD { return WaitForSingleObject(mutex, 0); };
    HANDLE holder = run_thread(&holdMutex);  // ends holding it: taken again as abandoned below
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(holder);

    // Real and virtual time are measured side by side: the virtual clock has to move by the full
    // timeouts while hardly any real time passes.
    auto realStart = std::chrono::steady_clock::now();
    ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_TIMEOUT);
    EXPECT_GE(plat::clock_now_ms() - start, 60000u);
    HANDLE both[2] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_TIMEOUT);
    // Two timeouts of 60000 ms add up, measured from the same start.
    EXPECT_GE(plat::clock_now_ms() - start, 120000u);
    // Far below the minutes a real wait would have taken.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));

    // What is ready is still taken without any time passing.
    ULONGLONG before = plat::clock_now_ms();
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), WAIT_ABANDONED);
    // Exact equality is meant: a wait that succeeds at once must not move the virtual clock,
    // whatever its timeout.
    EXPECT_EQ(plat::clock_now_ms(), before);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(event);
}

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    static CRITICAL_SECTION cs;  // zero-initialised, as a global would be
    InitializeCriticalSection(&cs);
    long counter = 0;
    LONG interlocked = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Entering twice needs two leaves; with one missing the other threads would stay
                // locked out. counter is a plain long, so only real exclusion brings it to 4 *
                // 20000 = 80000.
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&interlocked);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(interlocked, 80000);

    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL otherGot = TRUE;
    // The attempt has to come from another thread, since the owner's own attempt just succeeded as
    // a second level. Joining at once lets otherGot be read without a lock.
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // After both leaves another thread can enter. It must leave again itself, so that nobody owns
    // the section when it is deleted.
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);

    LONG v = 5;
    // Compare and exchange both return the old value: 5 is not 4, so v stays 5; then 5 matches and
    // v becomes 9; the exchange returns 9 and stores 2. The decrement returns the new value, 1.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(InterlockedExchange(&v, 2), 9);
    EXPECT_EQ(InterlockedDecrement(&v), 1);
}

}  // namespace

namespace {

TEST_F(SyncTest, VirtualWallTimeCanBeSetAndRunsOnWithVirtualTime) {
    SYSTEMTIME t = {};
    t.wYear = 2019, t.wMonth = 1, t.wDay = 19, t.wHour = 9, t.wMinute = 5, t.wSecond = 3, t.wMilliseconds = 7;
    // The clock is made real first to show that setting the time is refused in that mode, then
    // virtual so that the same call succeeds.
    plat::clock_set_virtual(false);
    EXPECT_FALSE(plat::clock_set_local_time(t)) << "only the virtual clock is set";
    plat::clock_set_virtual(true);
    ASSERT_TRUE(plat::clock_set_local_time(t));
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    EXPECT_EQ(2019, now.wYear);
    EXPECT_EQ(1, now.wMonth);
    EXPECT_EQ(19, now.wDay);
    EXPECT_EQ(9, now.wHour);
    EXPECT_EQ(5, now.wMinute);
    EXPECT_EQ(3, now.wSecond);
    EXPECT_EQ(7, now.wMilliseconds);
    // 61 seconds after 9:05:03.007 is 9:06:04.007: the seconds carry into the minute and the
    // milliseconds stay at 7. Under the virtual clock this needs no real minute of waiting.
    Sleep(61000);
    GetLocalTime(&now);
    EXPECT_EQ(6, now.wMinute);
    EXPECT_EQ(4, now.wSecond);
    EXPECT_EQ(7, now.wMilliseconds);
    SYSTEMTIME bad = t;
    // Only the month is changed, so the refusal comes from the range check and not from the clock
    // mode, which is still virtual.
    bad.wMonth = 13;
    EXPECT_FALSE(plat::clock_set_local_time(bad));
}

}  // namespace
