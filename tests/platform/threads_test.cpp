/*
 * Exercises the Win32-style thread and process calls against real threads and real child processes
 * on a POSIX host. The thread cases share a pattern: a handle or pointer goes to CreateThread, the
 * test waits on the thread, and only then reads the exit code or the memory the thread wrote. The
 * process case starts a helper program whose command line tells it what to do, such as exit with a
 * given code or wait for a named event, and compares the code it reports. The last case checks the
 * command-line splitter directly and then through a child that writes down the arguments it
 * received.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_root.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/threads.h"

using childtest::child_program;
using childtest::finish_child;
using childtest::start_child;

namespace {

class ThreadsTest : public testsupport::RootedTest {};

// Atomic because the new thread increments it while the test thread reads it. The test sets it to
// 0 first, so 1 at the end means the thread procedure ran exactly once.
std::atomic<int> g_ran{0};

DWORD WINAPI count_and_return_7(LPVOID) {
    ++g_ran;
    return 7;
}

// ExitThread ends the calling thread from inside a nested call, so the code arrives as the
// thread's exit code without passing through the thread procedure's return value.
[[noreturn]] void leave_early(DWORD code) { ExitThread(code); }

// Needs no return statement because leave_early is noreturn; the exit code 5 can only come from
// ExitThread.
DWORD WINAPI wait_then_exit_thread(LPVOID event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    leave_early(5);
}

TEST_F(ThreadsTest, SuspendedThreadStartsOnResumeAndReportsItsExitCode) {
    g_ran = 0;
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, count_and_return_7, nullptr, CREATE_SUSPENDED, &tid);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    // Both calls return the suspend count as it was before the change. The thread is created with
    // count 1, so this returns 1 and leaves 2, the first resume returns 2 and leaves 1, and the
    // second returns 1 and leaves 0, which lets it run.
    EXPECT_EQ(SuspendThread(thread), 1u);  // counts: 1 -> 2
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(g_ran.load(), 0);           // still suspended once
    EXPECT_EQ(ResumeThread(thread), 1u);  // starts now
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // Once the thread has ended, resuming reports a count of 0, while suspending fails with the
    // all-ones value and sets the last error.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(thread);
}

TEST_F(ThreadsTest, ThreadOutlivesItsClosedHandleAndExitThreadSetsTheCode) {
    // Manual reset matters here: a single SetEvent must release both threads, while an auto-reset
    // event would let only one through.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, wait_then_exit_thread, go, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The duplicate is made before the original handle is closed, so the thread's exit code can
    // still be reached through the copy.
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    CloseHandle(thread);
    HANDLE orphan = CreateThread(nullptr, 0, wait_then_exit_thread, go, 0, nullptr);
    CloseHandle(orphan);  // runs on without any handle
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(copy, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(copy, &code));
    EXPECT_EQ(code, 5u);
    CloseHandle(copy);
    CloseHandle(go);
}

TEST_F(ThreadsTest, ThreadIdsAreUniqueAndTlsSlotsArePerThread) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 1, theirs = 2;
    ASSERT_TRUE(TlsSetValue(index, &mine));

    // The starting values are chosen to fail: an id left at 0 means a thread did not write it, and
    // a slot still equal to &mine means the thread did not see a fresh NULL.
    std::vector<DWORD> ids(4, 0);
    std::vector<LPVOID> seen(4, &mine);
    struct Arg {
        DWORD index;
        DWORD* id;
        LPVOID* seen;
        int* theirs;
    };
    std::vector<Arg> args;
    for (int i = 0; i < 4; ++i) args.push_back(Arg{index, &ids[i], &seen[i], &theirs});
    std::vector<HANDLE> threads;
    // Threads start only after args is completely filled. Each one gets the address of an element,
    // and a later push_back could move the elements away from under it.
    for (auto& a : args) {
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                Arg* a = static_cast<Arg*>(p);
                *a->id = GetCurrentThreadId();
                *a->seen = TlsGetValue(a->index);
                // Stores a different pointer in the same slot, so the main thread can prove
                // afterwards that its own value was not overwritten.
                TlsSetValue(a->index, a->theirs);
                return 0;
            },
            &a, 0, nullptr));
    }
    // Waits for all four threads; ids and seen may be read only after this, since the threads
    // write into them without a lock.
    EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    std::set<DWORD> unique(ids.begin(), ids.end());
    unique.insert(GetCurrentThreadId());
    // Four worker ids plus the main thread's id make 5 distinct values; any duplicate would shrink
    // the set.
    EXPECT_EQ(unique.size(), 5u);
    EXPECT_EQ(unique.count(0), 0u);
    for (LPVOID v : seen) EXPECT_EQ(v, nullptr);  // a new thread starts with NULL
    EXPECT_EQ(TlsGetValue(index), &mine);
    // A successful TlsGetValue clears the last error, which is how a caller tells a stored NULL
    // from a failed call.
    EXPECT_EQ(GetLastError(), 0u);

    // A freed and reallocated slot starts at NULL again.
    ASSERT_TRUE(TlsFree(index));
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD again = TlsAlloc();
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST_F(ThreadsTest, CreateProcessWaitsAndReportsTheExitCode) {
    // The ".exe" a Windows caller writes is accepted for our program without it.
    std::string commandLine = "\"" + child_program() + ".exe\" exit 42";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                               nullptr, &si, &pi))
        << GetLastError();
    EXPECT_NE(pi.dwProcessId, 0u);
    // A second handle, opened by id while the first is still held, must deliver the exit code even
    // after finish_child is done with pi.
    HANDLE other = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pi.dwProcessId);
    ASSERT_NE(other, nullptr);
    int pid = static_cast<int>(pi.dwProcessId);
    EXPECT_EQ(finish_child(pi), 42u);
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(other, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(other);
    // Reaped by the platform: no zombie is left behind.
    int status;
    // A zombie would make waitpid return its pid and a running child would give 0; -1 means there
    // is no such child left to wait for.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);

    // An ended child stays open by its id while a handle to it is open, as on Windows.
    PROCESS_INFORMATION ended = start_child("exit 43");
    ASSERT_NE(ended.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(ended.hProcess, INFINITE), WAIT_OBJECT_0);
    other = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, ended.dwProcessId);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    EXPECT_EQ(code, 43u);
    CloseHandle(other);
    EXPECT_EQ(finish_child(ended), 43u);

    // Still running; then ended by TerminateProcess with its code.
    std::string readyName = childtest::unique_name("never");
    // Nothing ever signals this event, so the child waiting on it by name keeps running until it
    // is terminated.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    PROCESS_INFORMATION waiting = start_child("wait-event \"" + readyName + "\"");
    ASSERT_NE(waiting.hProcess, nullptr);
    EXPECT_TRUE(GetExitCodeProcess(waiting.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The position in the array decides the wait result: the event is index 0 and the process
    // index 1, so the process ending gives WAIT_OBJECT_0 + 1.
    HANDLE mixed[2] = {never, waiting.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(waiting.hProcess, 77));
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(finish_child(waiting), 77u);
    CloseHandle(never);

    // A program that does not exist.
    std::string missing = "\"" + child_program() + "-missing.exe\" x";
    // Cleared first so that the error checked below must come from this CreateProcessA call.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(nullptr, &missing[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7ffffff0u), nullptr);
}

TEST_F(ThreadsTest, CommandLineSplitsByWindowsQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\b \\\"q\\\"", {"p", "a\\\\b", "\"q\""}},
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"  p\t\tx  ", {"p", "x"}},
        {"C:\\dir\\p.exe a", {"C:\\dir\\p.exe", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::split_command_line(c.line), c.args) << c.line;

    // The child sees the same arguments.
    std::string out = root() + "/args.txt";
    // The first argument names the file to write. The other three arrive as a b, c"d and an empty
    // string, one per line, so the empty one shows up as the blank last line.
    PROCESS_INFORMATION pi = start_child("echo-args \"" + out + "\" \"a b\" c\\\"d \"\"");
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(finish_child(pi), 0u);
    EXPECT_EQ(testsupport::read_file(out), "a b\nc\"d\n\n");
}

}  // namespace
