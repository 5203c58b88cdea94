// The station program: command line and settings, the single instance, the pre-checks of
// the one-shot pass, the station window on the virtual clock, the uninstall verbs.
#include <gtest/gtest.h>

#include "FakeDriverState.h"
#include "StationFakeState.h"
#include "station_fixture.h"
#include "ui/messages.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/version.h"

namespace {

TEST(CommandLine, TokensAndSeparators) {
    // A leading "/" or "-" does not matter, nor does case, and "/" parts two verbs even without a
    // space. Delay takes the next token as its value, and an unknown word such as bogus is passed
    // over.
    const wqtw::RunOptions o = wqtw::ParseCommandLine("/station -MESSAGE delay 7 /devnodes classic logging bogus");
    EXPECT_TRUE(o.station);
    EXPECT_TRUE(o.messages);
    EXPECT_EQ(o.delay, 7);
    EXPECT_TRUE(o.ignoreDevnodes);
    EXPECT_TRUE(o.classic);
    EXPECT_FALSE(o.reconstruct);
    const wqtw::RunOptions u = wqtw::ParseCommandLine("UninstWQ/UninstKVX");
    EXPECT_TRUE(u.uninstWQ && u.uninstKVX);
}

class StationProgramTest : public StationTest {};

TEST_F(StationProgramTest, PollingTimeDelayAndDefaults) {
    // ReadSettings takes the Windows path, while touch writes the same file by its Linux path. The
    // first read finds no file and gives the defaults.
    const std::string ini = "C:\\Prog\\WQTWMKOX.ini";
    EXPECT_EQ(wqtw::SettingsPath(), ini);
    wqtw::Settings s = wqtw::ReadSettings(ini, wqtw::RunOptions());
    EXPECT_EQ(s.pollingMs, 1000u);
    EXPECT_EQ(s.dsMask, 20);
    touch(prog("WQTWMKOX.ini"), "[Env]\nPollingTime=5\nDelay=4\n");
    s = wqtw::ReadSettings(ini, wqtw::RunOptions());
    // 5 is raised to the minimum of 10, while 250 further down is taken as it is.
    EXPECT_EQ(s.pollingMs, 10u);
    EXPECT_EQ(s.delay, 4);
    wqtw::RunOptions o;
    o.delay = 2;
    o.classic = true;
    s = wqtw::ReadSettings(ini, o);
    // A delay on the command line wins over the 4 in the file; without one, as above, the file's
    // value counts.
    EXPECT_EQ(s.delay, 2);
    EXPECT_EQ(s.pollingMs, 1000u);  // not read in classic mode
    touch(prog("WQTWMKOX.ini"), "[Env]\nPollingTime=250\n");
    EXPECT_EQ(wqtw::ReadSettings(ini, wqtw::RunOptions()).pollingMs, 250u);
}

TEST_F(StationProgramTest, WrapperModeComesFromTheDriverSettings) {
    touch(driver("wqoxtwinGui.ini"), "[Wrapper]\nMode=1\n");
    wqtw::PrepareRun("Reconstruct");
    EXPECT_EQ(wqtw::St().wrapperMode, 1);
    // The file still says Mode=1, but once the common library answers 0 the mode falls back to 0.
    twainfake::WriteSetting("o9DCmn", "Result", "0");
    wqtw::PrepareRun("Reconstruct");
    EXPECT_EQ(wqtw::St().wrapperMode, 0);
}

TEST_F(StationProgramTest, SecondStartShowsAlreadyRunning) {
    // This mutex plays the first instance; it counts by existing, without an owner. WqtwMain
    // returns 0 here just as after a full pass, so the message box and the pass count tell the two
    // apart.
    HANDLE first = CreateMutexA(nullptr, FALSE, "WqtwMkoxMutexObject");
    EXPECT_EQ(wqtw::WqtwMain("Reconstruct Message"), 0);
    const auto boxes = plat::ui_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WqtwSetup.exe is already running.");
    EXPECT_EQ(boxes[0].caption, "ROVARAD Setup");
    EXPECT_EQ(wqtw::St().passes, 0);
    CloseHandle(first);
}

TEST_F(StationProgramTest, JapaneseUsersGetTheJapaneseText) {
    plat::set_user_default_lang_id(0x0411);
    HANDLE first = CreateMutexA(nullptr, FALSE, "WqtwMkoxMutexObject");
    wqtw::WqtwMain("Message");
    ASSERT_EQ(plat::ui_message_boxes().size(), 1u);
    EXPECT_EQ(plat::ui_message_boxes()[0].text, "WqtwSetup.exeは、起動中です。");
    CloseHandle(first);
    // The language is not part of the fixture, so the test puts US English back itself.
    plat::set_user_default_lang_id(0x0409);
}

TEST_F(StationProgramTest, ScannerInUseShows2006) {
    touch(ds("oxScanner.id"));
    touch(ds("Wqox0502.ds"));
    // The digits in the mutex name are those of Wqox0502.ds. Either this mutex or WqtwStiMutex0502
    // below is enough to stop the pass.
    HANDLE busy = CreateMutexA(nullptr, TRUE, "RovaradMutex0502");
    wqtw::PrepareRun("Reconstruct Message");
    EXPECT_EQ(wqtw::WqtwReconstruct(), 0);
    EXPECT_EQ(messages_text(), "MELKORA TWAIN32 is already running.|");
    CloseHandle(busy);
    // Without this the second message would be added to the first, and the exact comparison below
    // would fail.
    plat::ui_clear_message_boxes();
    HANDLE sti = CreateMutexA(nullptr, TRUE, "WqtwStiMutex0502");
    EXPECT_EQ(wqtw::WqtwReconstruct(), 0);
    CloseHandle(sti);
    EXPECT_EQ(messages_text(), "MELKORA TWAIN32 is already running.|");
}

TEST_F(StationProgramTest, MissingModelIdFileShows2005) {
    wqtw::PrepareRun("Reconstruct Message");
    EXPECT_EQ(wqtw::WqtwReconstruct(), 0);
    EXPECT_NE(messages_text().find("(OXSCANNER.ID)"), std::string::npos);
}

TEST_F(StationProgramTest, OneShotPassReportsWhatItFound) {
    touch(ds("oxScanner.id"));
    touch(prog("oxScanner.id"), "5,vq-5100QZ\n");
    touch(ds("Wqoxwrap.wrp"));
    EXPECT_EQ(wqtw::WqtwMain("Reconstruct Message"), 0);
    EXPECT_EQ(messages_text(), "There is no connected device.|");
    plat::ui_clear_message_boxes();
    add_device("{6BDD1FC6}\\0001", "MELKORA", "vq-5100QZ", "vq-5100QZ #3");
    // This start gets past the single-instance check, so the first one left no instance mutex
    // behind.
    EXPECT_EQ(wqtw::WqtwMain("Reconstruct Message"), 0);
    EXPECT_EQ(messages_text(), "The device construction has completed.|");
    EXPECT_TRUE(exists(ds("Wqox0502.ds")));
}

class StationWindowTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // Switched on before a window is made, so that the window's timer runs on virtual time
        // from its start.
        plat::clock_set_virtual(true);
        touch(ds("oxScanner.id"));
    }
    // The window, its class (which the program never unregisters), what is left in the
    // queue and the clock go back as they were: the next test creates its own window.
    void TearDown() override {
        wqtw::State& st = wqtw::St();
        // The notification is tied to the window, so it goes first. Both handles are set to null
        // so that nothing later in the teardown uses them again.
        if (st.notification) UnregisterDeviceNotification(st.notification);
        st.notification = nullptr;
        // IsWindow covers the tests in which the end of the session has already destroyed the
        // window.
        if (st.window && IsWindow(st.window)) DestroyWindow(st.window);
        st.window = nullptr;
        MSG m;
        // A WM_QUIT left in the queue would end the next test's loop at once.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        // This has to follow DestroyWindow, because a class cannot be unregistered while a window
        // of it exists.
        UnregisterClassA("WqtwMkox", GetModuleHandleA(nullptr));
        plat::clock_set_virtual(false);
        StationTest::TearDown();
    }
    // PrepareRun reads the settings, so an ini file must be written before this call. A failed
    // ASSERT here returns from start, not from the calling test.
    void start(const std::string& commandLine) {
        wqtw::PrepareRun(commandLine);
        ASSERT_TRUE(wqtw::StationCreateWindow());
    }
    // Moves the clock on and then fires the timers that have fallen due, in place of the message
    // loop. Posted messages stay in the queue.
    void tick(ULONGLONG ms) {
        plat::clock_advance(ms);
        plat::ui_run_due_timers();
    }
    void arrival() {
        DEV_BROADCAST_DEVICEINTERFACE_A r = plat::ui_device_interface_record(
            GUID{0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}});
        plat::ui_inject_device_change(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(&r));
    }
};

TEST_F(StationWindowTest, ArrivalsWithinOnePeriodGiveOnePassAtTheNextTick) {
    start("Station");
    tick(1000);
    EXPECT_EQ(wqtw::St().passes, 1);  // the first pass, one period after start
    arrival();
    arrival();
    arrival();
    // An arrival marks a change, and the pass waits for the tick. 999 ms is one short of the
    // period, so the next millisecond brings the pass. The quiet period after it shows that the
    // mark has been cleared.
    tick(999);
    EXPECT_EQ(wqtw::St().passes, 1);
    tick(1);
    EXPECT_EQ(wqtw::St().passes, 2);
    tick(1000);
    EXPECT_EQ(wqtw::St().passes, 2);
}

TEST_F(StationWindowTest, PollingTimeFiveTicksEveryTenMilliseconds) {
    touch(prog("WQTWMKOX.ini"), "[Env]\nPollingTime=5\n");
    start("Station");
    tick(9);
    EXPECT_EQ(wqtw::St().passes, 0);
    tick(1);
    EXPECT_EQ(wqtw::St().passes, 1);
    // Tick does not fetch posted messages, so the test takes this one from the queue and
    // dispatches it. It counts as a change, and the pass follows at the next tick 10 ms later.
    PostMessageA(wqtw::St().window, wqtw::WM_FORCECHANGE, 0, 0);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
    tick(10);
    EXPECT_EQ(wqtw::St().passes, 2);
}

TEST_F(StationWindowTest, DevnodesIgnoresNodeChangesOnly) {
    start("Station Devnodes");
    tick(1000);
    ASSERT_EQ(wqtw::St().passes, 1);
    // Each round lasts a full period, long enough for a pass if the node change had counted.
    for (int i = 0; i < 3; ++i) {
        plat::ui_inject_device_change(DBT_DEVNODES_CHANGED, nullptr);
        tick(1000);
    }
    EXPECT_EQ(wqtw::St().passes, 1);
    plat::ui_inject_device_change(DBT_DEVICEREMOVECOMPLETE, nullptr);
    tick(1000);
    EXPECT_EQ(wqtw::St().passes, 2);
}

TEST_F(StationWindowTest, OtherInterfaceClassesAndEventsAreIgnored) {
    start("Station");
    tick(1000);
    DEV_BROADCAST_DEVICEINTERFACE_A other = plat::ui_device_interface_record(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
    // SendMessageA calls the window procedure directly, so the program's own filter is tested. The
    // node change at the end counts because Devnodes was not given.
    SendMessageA(wqtw::St().window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&other));
    SendMessageA(wqtw::St().window, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0);
    tick(1000);
    EXPECT_EQ(wqtw::St().passes, 1);
    plat::ui_inject_device_change(DBT_DEVNODES_CHANGED, nullptr);
    tick(1000);
    EXPECT_EQ(wqtw::St().passes, 2);
}

TEST_F(StationWindowTest, ClassicReactsAtOnceWithoutATimer) {
    start("Station Classic");
    EXPECT_FALSE(plat::ui_timer_running(wqtw::St().window, 0));
    // The pass runs while the arrival is being handled, and it is the first: classic mode makes
    // none at the start. A forced change has no effect here, even after five seconds.
    arrival();
    EXPECT_EQ(wqtw::St().passes, 1);
    SendMessageA(wqtw::St().window, wqtw::WM_FORCECHANGE, 0, 0);
    tick(5000);
    EXPECT_EQ(wqtw::St().passes, 1);
}

TEST_F(StationWindowTest, EndOfSessionEndsTheLoop) {
    start("Station");
    // Start creates only the window, so the mutex is taken here to see the end of session release
    // it.
    ASSERT_TRUE(wqtw::TakeInstanceMutex());
    EXPECT_EQ(plat::ui_device_notification_count(), 1u);
    SendMessageA(wqtw::St().window, WM_QUERYENDSESSION, 0, 0);
    EXPECT_FALSE(IsWindow(wqtw::St().window));
    EXPECT_EQ(wqtw::St().mutex, nullptr);
    // The loop is entered after the window has gone, so the quit must already be waiting or the
    // call would not return.
    EXPECT_EQ(wqtw::StationRunLoop(), 1);
    EXPECT_EQ(plat::ui_device_notification_count(), 0u);
    // The class registered is not the one the end of session unregisters.
    EXPECT_TRUE(plat::ui_class_registered("WqtwMkox"));
}

// The script of the loop below: a device arrives at 1.5 s, the session ends at 2.5 s.
void station_script(HWND, UINT, UINT_PTR id, DWORD) {
    // The id tells the two steps apart. Each timer is killed in its first call, since it would
    // otherwise repeat.
    if (id == 1) {
        DEV_BROADCAST_DEVICEINTERFACE_A r = plat::ui_device_interface_record(
            GUID{0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}});
        plat::ui_inject_device_change(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(&r));
        KillTimer(nullptr, 1);
    } else {
        KillTimer(nullptr, 2);
        SendMessageA(wqtw::St().window, WM_QUERYENDSESSION, 0, 0);
    }
}

TEST_F(StationWindowTest, TheLoopTakesItsTimerFromTheQueue) {
    start("Station");
    // Nothing calls tick here: waiting in the loop moves the virtual clock on. The first pass
    // comes at 1000 ms, the arrival at 1500 is served at 2000, and the session ends at exactly
    // 2500.
    const ULONGLONG begin = plat::clock_now_ms();
    SetTimer(nullptr, 1, 1500, station_script);
    SetTimer(nullptr, 2, 2500, station_script);
    EXPECT_EQ(wqtw::StationRunLoop(), 1);
    EXPECT_EQ(plat::clock_now_ms() - begin, 2500u);
    EXPECT_EQ(wqtw::St().passes, 2);  // at 1 s (the start) and at 2 s (the arrival)
    EXPECT_FALSE(IsWindow(wqtw::St().window));
}

class UninstallTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        link_fake("libUninWqtw.so", prog());
    }
};

TEST_F(UninstallTest, VerbsRunInOrderAndAskFirst) {
    // WQ is named first but KVX runs first, so the order is the program's and not the command
    // line's. Without Message nothing is asked.
    EXPECT_EQ(wqtw::WqtwMain("UninstWQ UninstKVX"), 0);
    const auto journal = stationfake::ReadJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0][1], "gemb_UninstKVX");
    EXPECT_EQ(journal[1][1], "gemb_UninstWQ");
    EXPECT_TRUE(plat::ui_message_boxes().empty());

    // Answers No to a yes/no box, so the verb is not carried out and the journal stays at two
    // lines.
    plat::ui_set_message_box_hook([](const plat::MessageBoxRecord& r) { return r.type & MB_YESNO ? IDNO : IDOK; });
    wqtw::WqtwMain("UninstKVX Message");
    EXPECT_EQ(stationfake::ReadJournal().size(), 2u);
    plat::ui_set_message_box_hook([](const plat::MessageBoxRecord&) { return IDYES; });
    plat::ui_clear_message_boxes();
    wqtw::WqtwMain("UninstKVX Message");
    EXPECT_EQ(stationfake::ReadJournal().size(), 3u);
    EXPECT_NE(messages_text().find("You must restart your computer"), std::string::npos);
    // StationTest::TearDown does not take the hook off, so it is removed here before other tests
    // show boxes.
    plat::ui_set_message_box_hook(nullptr);
}

TEST_F(UninstallTest, ReconstructWinsOverTheVerbs) {
    touch(ds("oxScanner.id"));
    // The verb beside Reconstruct is dropped, not put off: the journal stays empty although the
    // pass was made.
    wqtw::WqtwMain("UninstKVX Reconstruct");
    EXPECT_TRUE(stationfake::ReadJournal().empty());
    EXPECT_EQ(wqtw::St().passes, 1);
}

}  // namespace
