/*
 * Checks that a thread snapshot lists this process's threads, main thread first, and that thread
 * creation and exit times are consistent. A worker is parked on an event so that it is certain to
 * be alive while the snapshot is walked and its times are read; setting the event then lets it end
 * so an exit time appears. Times from handles opened by id, from the CreateThread handle and from
 * GetCurrentThread must agree for the same thread. A second case feeds the calls unsupported
 * flags, a wrong structure size, null handles and an unknown id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_root.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/toolhelp.h"

namespace {

class ToolhelpTest : public testsupport::RootedTest {};

// Joins the two 32-bit halves so that times compare as one number of 100-nanosecond units. The
// high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1
// and low 5 give 4294967301.
ULONGLONG as_u64(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Keeps only entries owned by this process, because a Windows snapshot spans the whole system.
// Snapshot order is preserved, and the caller relies on that when it looks at the first element.
std::vector<THREADENTRY32> own_threads() {
    std::vector<THREADENTRY32> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    EXPECT_NE(snap, INVALID_HANDLE_VALUE);
    THREADENTRY32 e{};
    // The size must be filled in before the first call; a wrong one is refused with
    // ERROR_BAD_LENGTH.
    e.dwSize = sizeof(e);
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) out.push_back(e);
    // Tells a normal end of the list from a walk that stopped on some other error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snap);
    return out;
}

DWORD WINAPI wait_for_event(LPVOID event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

TEST_F(ToolhelpTest, SnapshotListsTheMainThreadFirstAndTheTimesOrderTheThreads) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD workerId = 0;
    HANDLE worker = CreateThread(nullptr, 0, wait_for_event, release, 0, &workerId);
    ASSERT_NE(worker, nullptr);

    std::vector<THREADENTRY32> threads = own_threads();
    ASSERT_GE(threads.size(), 2u);
    // On Linux the main thread's id equals the process id, which identifies it without any extra
    // bookkeeping.
    EXPECT_EQ(threads[0].th32ThreadID, static_cast<DWORD>(::getpid()));
    bool sawWorker = false;
    for (const auto& t : threads) sawWorker = sawWorker || t.th32ThreadID == workerId;
    EXPECT_TRUE(sawWorker);

    FILETIME c1, e1, k1, u1, c2, e2, k2, u2;
    HANDLE mainThread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threads[0].th32ThreadID);
    ASSERT_NE(mainThread, nullptr);
    ASSERT_TRUE(GetThreadTimes(mainThread, &c1, &e1, &k1, &u1));
    HANDLE opened = OpenThread(THREAD_QUERY_INFORMATION, FALSE, workerId);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(GetThreadTimes(opened, &c2, &e2, &k2, &u2));
    EXPECT_NE(as_u64(c1), 0u);
    // Less or equal, not strictly less, because two threads started close together can share the
    // same clock tick.
    EXPECT_LE(as_u64(c1), as_u64(c2));
    EXPECT_EQ(as_u64(e2), 0u);  // still running
    // The creation time is wall time of today, not ticks since boot.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Ten million units are one second, allowed as slack between the two clock readings.
    EXPECT_LE(as_u64(c2), as_u64(now) + 10000000ull);
    // FILETIME counts from 1601, so a value counted from boot would lie centuries before now and
    // break this one-year bound.
    EXPECT_LT(as_u64(now) - as_u64(c1), 86400ull * 365 * 10000000ull);

    // The CreateThread handle tells the same creation time, and an exit time once it ended.
    FILETIME c3, e3, k3, u3;
    ASSERT_TRUE(GetThreadTimes(worker, &c3, &e3, &k3, &u3));
    EXPECT_EQ(as_u64(c3), as_u64(c2));
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetThreadTimes(worker, &c3, &e3, &k3, &u3));
    // The exit time was 0 while the thread ran, so a value not below the creation time shows it
    // has been filled in.
    EXPECT_GE(as_u64(e3), as_u64(c3));

    FILETIME c4, e4, k4, u4;
    EXPECT_TRUE(GetThreadTimes(GetCurrentThread(), &c4, &e4, &k4, &u4));
    EXPECT_EQ(as_u64(c4), as_u64(c1));
    CloseHandle(opened);
    CloseHandle(mainThread);
    CloseHandle(worker);
    CloseHandle(release);
}

TEST_F(ToolhelpTest, BadArgumentsFailCleanly) {
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snap, INVALID_HANDLE_VALUE);
    THREADENTRY32 e{};
    // Smaller than the real structure, so the call must refuse it before writing an entry.
    e.dwSize = 8;
    EXPECT_FALSE(Thread32First(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    CloseHandle(snap);
    EXPECT_FALSE(Thread32First(nullptr, &e));
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 0x7FFFFFF0u), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    FILETIME a, b, c, d;
    EXPECT_FALSE(GetThreadTimes(nullptr, &a, &b, &c, &d));
}

}  // namespace
