// Settings files, shared copy, log switch, launcher check and restart.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "link_test_support.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"

using linktest::LinkTest;

// 65536 is 0x10000, whose low 16 bits are 0, so logging stays off although the number is not zero.
// 65537 is 0x10001 and leaves 1, so logging is on.
TEST_F(LinkTest, LogSwitchUsesTheLow16BitsOfLogMode) {
    struct Row {
        const char* mode;
        bool on;
    } rows[] = {{"0", false}, {"65536", false}, {"1", true}, {"65537", true}};
    for (const Row& r : rows) {
        // Written before the link is constructed, so each row's object starts with its own mode.
        WriteIni(linktest::settings_file(), "Common", "LOGMODE", r.mode);
        CNetworkScanFunc link;
        EXPECT_EQ(r.on, link.Log().Enabled()) << r.mode;
        if (r.on) {
            EXPECT_NE(std::string::npos, link.Log().FilePath().find("{334B196F-22B8-4633-8D5D-5FBA5B6966B7}\\vq-5100QZ_"));
            EXPECT_NE(std::string::npos, link.Log().FilePath().find("stilink_network_tests.log"));
        }
    }
}

TEST_F(LinkTest, LogModeTwoStartsAFreshLog) {
    EnableLog();
    std::string path;
    {
        // The first object is gone before the file is read and before the mode changes. The path
        // is kept because the second object must write to the same file.
        CNetworkScanFunc link;
        link.Trace("old line");
        path = plat::map_path(link.Log().FilePath());
    }
    ASSERT_NE(std::string::npos, testsupport::read_file(path).find("old line"));
    WriteIni(linktest::settings_file(), "Common", "LOGMODE", "2");
    CNetworkScanFunc link;
    link.Trace("new line");
    // Discovery relies on the newline in its format, while Trace adds one itself. The number 12 is
    // padded to 00012. The next call has level 0 and must leave nothing in the log.
    link.Log().Discovery(lanscan::kLogWarning, "%05d:%s:warned.\n", 12, "Fn");
    link.Log().Discovery(0, "%s", "never");
    std::string log = testsupport::read_file(path);
    EXPECT_EQ(std::string::npos, log.find("old line"));
    EXPECT_NE(std::string::npos, log.find("] new line\n"));
    EXPECT_NE(std::string::npos, log.find(" [WARN]00012:Fn:warned.\n"));
    EXPECT_EQ(std::string::npos, log.find("never"));
}

TEST_F(LinkTest, CopyInfoIniFileSharesTheLocalFile) {
    std::string local = "C:\\Users\\u\\AppData\\Local\\Melkora\\Quillmoor\\nwscinfo.ini";
    WriteIni(local, "vq-5100QZ", "NW_MACaddr", "00:11:22:33:44:55");
    WriteIni(local, "vq-5100QZ", "NW_IPaddr", "127.0.0.5");
    CNetworkScanFunc link;
    // This call must come first: it finds the settings file and stores its path in
    // m_szIniFileName.
    ASSERT_TRUE(link.GetScannerInfo());
    EXPECT_EQ(plat::map_path(local), plat::map_path(link.m_szIniFileName));
    ASSERT_TRUE(link.CopyInfoIniFile());
    EXPECT_EQ("127.0.0.5", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
    struct stat st;
    ASSERT_EQ(0, ::stat(plat::map_path("C:\\ProgramData\\Melkora\\Quillmoor").c_str(), &st));
    // The mask drops the file type bits. Full access for everyone has to be set on purpose, since
    // a usual umask would remove some of these bits from a new folder.
    EXPECT_EQ(0777u, st.st_mode & 0777);

    // With only the shared file there is nothing to copy, and nothing is lost.
    std::filesystem::remove(plat::map_path(local));
    // A new object, so that the search for the file runs again now that the local one is gone.
    CNetworkScanFunc shared;
    ASSERT_TRUE(shared.GetScannerInfo());
    EXPECT_TRUE(shared.CopyInfoIniFile());
    EXPECT_EQ("127.0.0.5", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
}

TEST_F(LinkTest, LauncherWindowThatGoesAwayWithoutAnEventNeedsNoRestart) {
    std::atomic<int> looks{0};
    // Looks 1 to 4 find the window and the fifth does not. The count of 5 below shows that the
    // check stops at the first look that finds nothing.
    lanscan::link_hooks().find_launcher_window = [&looks] { return ++looks < 5 ? DWORD(4242) : DWORD(0); };
    CNetworkScanFunc link;
    EXPECT_TRUE(link.LanStarterCheck());
    EXPECT_EQ(0, g_bRestartLauncher);
    EXPECT_EQ(5, looks.load());
}

TEST_F(LinkTest, RunningLauncherIsAskedToCloseAndStartedAgainAfterwards) {
    const DWORD pid = 4343;
    std::string eventName = "Global\\Sorrelgate_CloseEvent_" + std::to_string(pid);
    // Manual reset, because the hook tests the event on every look. With an automatic reset the
    // first successful wait would clear it and the launcher would seem to come back.
    HANDLE closeEvent = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, closeEvent);
    lanscan::link_hooks().find_launcher_window = [closeEvent, pid] {
        return WaitForSingleObject(closeEvent, 0) == WAIT_OBJECT_0 ? DWORD(0) : pid;
    };
    CNetworkScanFunc link;
    EXPECT_TRUE(link.LanStarterCheck());
    EXPECT_EQ(1, g_bRestartLauncher);
    // The hook waits on this handle, so it may be closed once the check has returned.
    CloseHandle(closeEvent);

    // The launcher is a program of its own: a script here that leaves a mark.
    std::string folder = plat::map_path("C:\\Program Files (x86)\\Tavolin IP\\Quillmere");
    std::filesystem::create_directories(folder);
    std::string mark = root() + "/launcher-started";
    {
        // The scope closes the script before it is run, as Linux refuses to execute a file that is
        // still open for writing.
        std::ofstream script(folder + "/LanStarter.exe");
        script << "#!/bin/sh\ntouch \"$SCANSUITE_ROOT/launcher-started\"\n";
    }
    ::chmod((folder + "/LanStarter.exe").c_str(), 0755);
    link.StartLanStarter();
    EXPECT_EQ(0, g_bRestartLauncher);
    // The script runs in a process of its own, so its mark can appear after the call returns. The
    // loop allows about 5 seconds, 500 waits of 10 ms.
    for (int i = 0; i < 500 && !std::filesystem::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST_F(LinkTest, LauncherStillThereAfterTheCloseRequestFailsTheCheck) {
    HANDLE closeEvent = CreateEventA(nullptr, TRUE, FALSE, "Global\\Sorrelgate_CloseEvent_4444");
    // The window never goes away, whatever the event says, and the id matches the number in the
    // event name above.
    lanscan::link_hooks().find_launcher_window = [] { return DWORD(4444); };
    CNetworkScanFunc link;
    EXPECT_FALSE(link.LanStarterCheck());
    EXPECT_EQ(0, g_bRestartLauncher);
    // The close request was made even though the check failed. The restart flag stays 0, because a
    // launcher that never closed needs no new start.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(closeEvent, 0));
    CloseHandle(closeEvent);
}
