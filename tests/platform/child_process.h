// Starting the helper program plat_child from the platform tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_root.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

namespace childtest {

inline std::string child_program() { return testsupport::program_folder() + "/plat_child"; }

// A name no other test process uses.
inline std::string unique_name(const std::string& tag) {
    static int counter = 0;
    return "Local\\plat-test-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(++counter);
}

// Starts plat_child with the given argument text; hProcess is null when it failed.
inline PROCESS_INFORMATION start_child(const std::string& args) {
    std::string commandLine = "\"" + child_program() + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi);
    EXPECT_TRUE(ok) << "CreateProcess failed: " << GetLastError();
    return pi;
}

// Waits for the child to end and returns its exit code; closes its handles.
inline DWORD finish_child(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xdead;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pi = PROCESS_INFORMATION{};
    return code;
}

// Waits until the child sets `ready`; fails (and reports its exit code) when it ends first.
inline ::testing::AssertionResult wait_ready(HANDLE ready, const PROCESS_INFORMATION& pi) {
    HANDLE both[2] = {ready, pi.hProcess};
    DWORD r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) return ::testing::AssertionSuccess();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return ::testing::AssertionFailure() << "child ended first with code " << code << " (wait " << r << ")";
}

}  // namespace childtest
