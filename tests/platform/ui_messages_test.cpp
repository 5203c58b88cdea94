// The headless message queue, combo boxes, window moves, the screen's resolution, the
// locale settings, ShellExecuteEx, the debugger check and the module search.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"
#include "shell/shell_execute.h"
#include "test_root.h"
#include "ui/messages.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "win32/clock.h"
#include "win32/debugger.h"
#include "win32/module_search.h"
#include "win32/paths.h"
#include "win32/version.h"

namespace {
namespace fs = std::filesystem;

// Adds nothing to the default handling; the tests read what reached a window from
// ui_messages_sent_to instead.
LRESULT record_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

// The window belongs to the thread that calls this, which decides whose queue its messages and
// timers land in. The caller must destroy it.
HWND make_window() {
    HWND w = CreateWindowExA(0, "Test", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record_proc));
    return w;
}

TEST(MessageQueueTest, PostedMessagesComeBackInOrderAndTheIdleQueueEnds) {
    HWND w = make_window();
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 2));
    // A null window makes this a message to the calling thread itself; it still keeps its place
    // between the two window messages.
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 3, 4));
    ASSERT_TRUE(PostMessageA(w, WM_USER + 3, 5, 6));
    MSG m{};
    // The filter admits only the third message and PM_NOREMOVE leaves it queued, so the reads
    // below still return all three in posting order.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 5u);
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, UINT(WM_USER + 1));
    EXPECT_EQ(m.lParam, 2);
    DispatchMessageA(&m);
    // Dispatching has to deliver the message to the window, so the newest entry in its log is the
    // one just taken from the queue.
    const auto sent = plat::ui_messages_sent_to(w);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().message, UINT(WM_USER + 1));
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, UINT(WM_USER + 2));
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_USER + 3));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);  // nothing more: no user here
    // A null MSG is an error and gives -1, unlike the 0 that ends a loop. That is why the other
    // checks ask for a result greater than 0 rather than a nonzero one.
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    DestroyWindow(w);
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
}

TEST(MessageQueueTest, QuitEndsTheLoopAndADestroyedWindowsMessagesGo) {
    HWND w = make_window();
    // This message is still waiting when its window is destroyed. If it were kept, the GetMessageA
    // below would return it instead of the quit.
    PostMessageA(w, WM_USER, 0, 0);
    DestroyWindow(w);
    PostQuitMessage(3);
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
}

// Lives on the test's stack, so the test has to wait for the thread before it returns.
struct CrossThread {
    HWND window;
};
DWORD WINAPI post_later(LPVOID p) {
    // The pause gives the other thread time to enter GetMessageA first, so the post has to wake a
    // waiting reader.
    Sleep(20);
    PostMessageA(static_cast<CrossThread*>(p)->window, WM_USER + 9, 0, 0);
    return 0;
}

TEST(MessageQueueTest, AnotherThreadPostsToTheWindowsThread) {
    HWND w = make_window();
    // With the usual wait of 0 an empty queue ends at once, before the other thread has posted.
    // The 20000 is only an upper limit, as the message ends the wait early; it is set back to 0
    // below so later tests do not stall.
    plat::ui_set_message_idle_wait(20000);
    CrossThread c{w};
    HANDLE t = CreateThread(nullptr, 0, post_later, &c, 0, nullptr);
    MSG m{};
    EXPECT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_USER + 9));
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    plat::ui_set_message_idle_wait(0);
    EXPECT_EQ(plat::ui_window_thread(w), GetCurrentThreadId());
    DestroyWindow(w);
}

// Goes up only when a timer message is dispatched to count_tick, which shows that a timer without
// a window runs its procedure.
int g_procTicks = 0;
void count_tick(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++g_procTicks;
}

TEST(MessageQueueTest, DueTimersOfTheThreadComeOutAfterPostsAndQuit) {
    // With the virtual clock, time moves only when the queue waits for a timer or the test
    // advances it, so exact times can be compared.
    plat::clock_set_virtual(true);
    HWND w = make_window();
    const ULONGLONG start = plat::clock_now_ms();
    // The window's timer falls due at 100, 200 and 300 after the start and the window-less one at
    // 250. The reads below therefore see the window twice, then the other timer.
    ASSERT_TRUE(SetTimer(w, 7, 100, nullptr));
    ASSERT_TRUE(SetTimer(nullptr, 0, 250, count_tick));
    PostMessageA(w, WM_USER + 1, 0, 0);
    MSG m{};
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_USER + 1));  // posted messages first
    EXPECT_EQ(plat::clock_now_ms(), start);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));  // nothing due yet
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);  // waits for the timer: the clock moves to it
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(plat::clock_now_ms(), start + 100);
    DispatchMessageA(&m);
    EXPECT_EQ(plat::ui_messages_sent_to(w).back().message, UINT(WM_TIMER));
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(plat::clock_now_ms(), start + 200);
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);  // the window-less timer calls its procedure
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(plat::clock_now_ms(), start + 250);
    DispatchMessageA(&m);
    EXPECT_EQ(g_procTicks, 1);
    // Filters apply to timers too.
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_USER, WM_USER + 10), 0);
    EXPECT_EQ(plat::clock_now_ms(), start + 250);

    // Moves the clock from 250 to 350, past the window's tick at 300.
    plat::clock_advance(100);  // the window's timer is due; a pending quit still comes first
    PostQuitMessage(2);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 2u);
    // Taking the quit message used it up, so the loop can go on and the overdue timer is still
    // delivered.
    ASSERT_GT(GetMessageA(&m, w, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(m.hwnd, w);

    // Both timers have to be gone, or GetMessageA would move the clock to the next tick instead of
    // returning 0.
    KillTimer(w, 7);
    KillTimer(nullptr, 0);
    const ULONGLONG before = plat::clock_now_ms();
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);  // no timer runs: the idle queue ends the loop
    EXPECT_EQ(plat::clock_now_ms(), before);
    DestroyWindow(w);
    // The clock setting is shared by the whole process, so it is put back for the tests that
    // follow.
    plat::clock_set_virtual(false);
}

// Carries the window handle back from the thread that creates it; the test reads it only after
// waiting for that thread.
struct OtherThreadWindow {
    HWND window = nullptr;
};
DWORD WINAPI make_window_with_timer(LPVOID p) {
    auto* o = static_cast<OtherThreadWindow*>(p);
    o->window = make_window();
    // Set from the creating thread, so the timer is tied to that thread's queue and not to the
    // test's.
    SetTimer(o->window, 1, 10, nullptr);
    return 0;
}

TEST(MessageQueueTest, AnotherThreadsTimersAndPostsStayWithIt) {
    plat::clock_set_virtual(true);
    OtherThreadWindow o;
    HANDLE t = CreateThread(nullptr, 0, make_window_with_timer, &o, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    ASSERT_NE(o.window, nullptr);
    // The window keeps its owner even though that thread has already ended.
    EXPECT_NE(plat::ui_window_thread(o.window), GetCurrentThreadId());
    ASSERT_TRUE(PostMessageA(o.window, WM_USER, 0, 0));
    // The count covers the calling thread's queue only, so a post to the other thread's window
    // leaves it at 0.
    EXPECT_EQ(plat::ui_posted_count(), 0u);
    const ULONGLONG before = plat::clock_now_ms();
    // Makes the other thread's 10 ms timer overdue. This thread must neither receive it nor move
    // the clock while looking for it, so the time stays at exactly 50 past the start.
    plat::clock_advance(50);
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(plat::clock_now_ms(), before + 50);
    PostMessageA(nullptr, WM_USER + 1, 0, 0);
    EXPECT_EQ(plat::ui_posted_count(), 1u);
    plat::ui_clear_posted();
    EXPECT_EQ(plat::ui_posted_count(), 0u);
    DestroyWindow(o.window);
    plat::clock_set_virtual(false);
}

TEST(ComboBoxTest, ItemsSelectionAndTexts) {
    HWND c = CreateWindowExA(0, WC_COMBOBOXA, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // An empty box has no selection, which is reported as CB_ERR rather than 0, since 0 would be
    // the first item.
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
    // The result is the index of the new item, so the first is 0 and the second 1.
    EXPECT_EQ(SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")), 0);
    EXPECT_EQ(SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("three")), 1);
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 1, 0), 1);
    // Lengths leave out the terminator: "three" gives 5 and needs 6 bytes, which fit the 8-byte
    // buffer below.
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 1, 0), 5);
    char text[8] = {};
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, "three");
    // With two items the last valid index is 1, so 2 is already out of range.
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 7, 0), CB_ERR);
    SendMessageA(c, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 0);
    // Takes position and size, while GetWindowRect gives edges: top 4 plus height 30 makes bottom
    // 34.
    MoveWindow(c, 3, 4, 20, 30, TRUE);
    RECT r{};
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.bottom, 34);
    DestroyWindow(c);
}

TEST(ScreenTest, ResolutionAndLocalesAreSettings) {
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    // The two axes get different values so that a mix-up between them would show.
    plat::ui_set_screen_dpi(120, 144);
    EXPECT_EQ(GetDeviceCaps(GetDC(reinterpret_cast<HWND>(1)), LOGPIXELSX), 120);
    // dc was obtained before the change and still reports the new value, so the setting is looked
    // up at the time of the query.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
    EXPECT_EQ(GetDeviceCaps(dc, 12), 0);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // Resolution and locale are process-wide, so each is set back to its default for the other
    // tests.
    plat::ui_set_screen_dpi(96, 96);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
    plat::set_system_default_lcid(0x0419);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0419u);
    plat::set_system_default_lcid(0x0409);
}

TEST(DebuggerTest, NoDebuggerWatchesTheTests) { EXPECT_FALSE(IsDebuggerPresent()); }

class ShellExecuteTest : public testsupport::RootedTest {};

TEST_F(ShellExecuteTest, OpenStartsTheProgramAndKeepsItsHandle) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    // Held in a variable because info keeps only the pointer, and the second call below uses it
    // again.
    const std::string program = childtest::child_program();
    info.lpFile = program.c_str();
    info.lpParameters = "exit 7";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&info));
    ASSERT_NE(info.hProcess, nullptr);
    // By the Windows convention, values up to 32 in hInstApp are error codes and anything above
    // means success.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(info.hProcess);

    // info still holds the handle closed above, so the call has to overwrite the field with null
    // and not leave the stale value.
    info.fMask = 0;  // without the flag no handle comes back
    ASSERT_TRUE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
}

TEST_F(ShellExecuteTest, MissingProgramsAndOtherVerbsFail) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = "C:\\Program Files\\Nothing\\none.exe";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    // The reason for the failure is also placed in hInstApp, where older callers look for it.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_FNF);
    const std::string program = childtest::child_program();
    info.lpFile = program.c_str();
    // The program exists this time, so only the verb can make the call fail.
    info.lpVerb = "print";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_ASSOCIATION));
    info.cbSize = 0;
    EXPECT_FALSE(ShellExecuteExA(&info));
}

class ModuleSearchTest : public testsupport::RootedTest {};

// A file libNAME.so or NAME.so counts as the module NAME, and the result takes its extension from
// the pattern. App_*0A fits both App_080A and App_0C0A, and App_080A is returned. Matching ignores
// case and ? stands for one character. App_*04 finds nothing because the only such file ends in
// .txt.
TEST_F(ModuleSearchTest, PatternsMatchTheModuleNamesOfTheFiles) {
    const std::string folder = plat::program_files_folder() + "/App/trans";
    fs::create_directories(folder);
    for (const char* f : {"libApp_0C0A.so", "App_080A.so", "App_0C04.txt", "Other_040A.so"})
        testsupport::write_file(folder + "/" + f, "");
    EXPECT_EQ(plat::module_find_first("C:\\Program Files\\App\\trans\\App_*0A.DLL"), "App_080A.DLL");
    EXPECT_EQ(plat::module_find_first("C:\\Program Files\\App\\trans\\app_0c?a.dll"), "App_0C0A.dll");
    EXPECT_EQ(plat::module_find_first("C:\\Program Files\\App\\trans\\App_*04.DLL"), "");
    EXPECT_EQ(plat::module_find_first("C:\\Program Files\\None\\App_*.DLL"), "");
}

}  // namespace
