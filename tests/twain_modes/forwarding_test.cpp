/*
 * Runs the same checks against two mode data sources, each called through its DS_Entry with fake
 * driver libraries installed around it. A test writes switches and fake results, loads the source,
 * sends TWAIN triplets, then reads the journal the fakes leave behind or the debug log. SetUp only
 * installs; Load is left to each test so that files can be removed or added first. Order matters
 * after that too, because a bound driver stays bound and later switch changes no longer count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "FakeDriverState.h"
#include "mode_source_fixture.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

using modetest::JournalLine;
using modetest::ModeSourceTest;

struct ScanManager {
    std::string file;
    const char* sw;  // its enable switch in the configuration library
    const char* modeWords;
};

// gtest finds this overload through the argument's namespace and prints the switch name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ScanManager& s, std::ostream* os) { *os << s.sw; }

class ScanManagerTest : public ModeSourceTest, public ::testing::WithParamInterface<ScanManager> {
protected:
    // The base SetUp goes first because Install creates its folders and links under the root
    // prepared there.
    void SetUp() override {
        ModeSourceTest::SetUp();
        Install(GetParam().file);
    }
    void SwitchOn(bool on = true) { twainfake::WriteSetting("ModeConfig", GetParam().sw, on ? "1" : "0"); }
    std::string DebugLog() const {
        return ReadText(plat::local_appdata_folder() + "/Melkora/Omnix/TVIPDebug.log");
    }
    // Mask 5 is 1 + 4, so both the 0x01 error lines and the 0x04 trace lines get through.
    void EnableDebugLog() {
        std::filesystem::create_directories(plat::local_appdata_folder() + "/Melkora/Omnix");
        testsupport::write_file(plat::local_appdata_folder() + "/Melkora/Omnix/TVIPDebug.ini",
                                "[Settings]\r\nLogMask=5\r\n");
    }
};

// The switch name becomes the test name suffix, so it may hold only characters gtest accepts
// there, and the two must differ.
INSTANTIATE_TEST_SUITE_P(Both, ScanManagerTest,
                         ::testing::Values(
                             ScanManager{testsupport::from_program_folder(QZMANAGERJSON_DS), "QZManagerJson", "63,0,0,1"},
                             ScanManager{testsupport::from_program_folder(QZMANAGERMODE_DS), "QZManagerMode", "43,0,0,1"}),
                         [](const auto& info) { return std::string(info.param.sw); });

// No switch is written here, so the test also pins that an absent setting counts as off.
TEST_P(ScanManagerTest, ModeOffFailsEveryTripletAndKeepsTheConfigurationLoaded) {
    Load();
    TW_IDENTITY ds{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_FAILURE);
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &ds), TWRC_FAILURE);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_NE(GetModuleHandleA("TVIPModeConfig.dll"), nullptr);
    EXPECT_EQ(Count("TVIPModeConfig", "attach"), 1);  // loaded once, asked at every call
    EXPECT_TRUE(DriverCalls().empty());
    EXPECT_EQ(Count("wqoxtwin", "attach") + Count("wqoxtwcl", "attach"), 0);
}

TEST_P(ScanManagerTest, ModeOnLoadsTheDriverSendsTheModeTripletThenForwardsUnchanged) {
    SwitchOn();
    // 6 is neither TWRC_SUCCESS (0) nor TWRC_FAILURE (1), so getting it back proves the result
    // came from the driver.
    twainfake::WriteSetting("Driver", "Result", "6");
    Load();
    TW_IDENTITY ds{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), 6);
    int value = 0;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &value), 6);
    SwitchOn(false);  // once bound, the switch is not asked again
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, nullptr), 6);

    const auto calls = DriverCalls();
    ASSERT_EQ(calls.size(), 4u);
    // The mode triplet has to precede the application's first call. Fields 5 and 7 are addresses
    // chosen by the data source, which the test cannot predict, so they are compared with
    // themselves and the remaining fields decide.
    EXPECT_EQ(calls[0], (JournalLine{"wqoxtwin", "DS_Entry", "1", "32772", "6", calls[0][5], "1", calls[0][7],
                                     GetParam().modeWords}));
    // The numbers are the caller's constants in decimal: 1, 3 and 1025 are DG_CONTROL,
    // DAT_IDENTITY and MSG_OPENDS. Equal addresses show that the pointers are passed on as they
    // are, not replaced by copies.
    EXPECT_EQ(calls[1], (JournalLine{"wqoxtwin", "DS_Entry", "1", "3", "1025", Hex(&m_app), "0", Hex(&ds)}));
    EXPECT_EQ(calls[2], (JournalLine{"wqoxtwin", "DS_Entry", "2", "259", "1", Hex(&m_app), "0", Hex(&value)}));
    EXPECT_EQ(calls[3], (JournalLine{"wqoxtwin", "DS_Entry", "1", "5", "1793", Hex(&m_app), "0", "0"}));
    EXPECT_EQ(Count("wqoxtwin", "attach"), 1);

    // The driver's common library was asked, and told the DS folder.
    const auto common = JournalOf("o9DCmn");
    // The closing detach is already in the journal before Unload runs, so the common library is
    // held only while the driver is being chosen.
    ASSERT_EQ(common.size(), 4u);
    EXPECT_EQ(common[1], (JournalLine{"o9DCmn", "GetScanSettingFolderExA", "0"}));
    EXPECT_EQ(common[2], (JournalLine{"o9DCmn", "FreeGuiSpecificLibraryA", DsFolder()}));
    EXPECT_EQ(common[3], (JournalLine{"o9DCmn", "detach"}));

    // The driver folder joined Path in its written form.
    char path[8192] = {};
    GetEnvironmentVariableA("Path", path, sizeof(path));
    const std::string expected = ";" + DsFolder() + "\\..";
    const std::string now(path);
    // Path may start with other entries, so only its tail is compared. Without this check a
    // shorter Path would wrap the unsigned subtraction below and substr would throw.
    ASSERT_GE(now.size(), expected.size());
    EXPECT_EQ(now.substr(now.size() - expected.size()), expected);

    // Unloading the data source unloads the driver and the configuration library.
    Unload();
    EXPECT_EQ(Count("wqoxtwin", "detach"), 1);
    EXPECT_EQ(Count("TVIPModeConfig", "detach"), 1);
}

// On the first call the driver attaches, answers the mode triplet with 1 and is detached again,
// and the caller gets TWRC_FAILURE. The second call starts over with a new load, and this time the
// triplet is accepted.
TEST_P(ScanManagerTest, ARefusedModeTripletLeavesItUnboundAndTheNextCallLoadsAgain) {
    SwitchOn();
    twainfake::WriteSetting("Driver", "ModeTripletResult", "1");
    std::filesystem::create_directories(plat::local_appdata_folder() + "/Melkora/Omnix");  // errors only
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Count("wqoxtwin", "attach"), 1);
    EXPECT_EQ(Count("wqoxtwin", "detach"), 1);
    twainfake::WriteSetting("Driver", "ModeTripletResult", "0");
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Count("wqoxtwin", "attach"), 2);
    const auto calls = DriverCalls();
    // The refused call itself is not forwarded, so there are three lines and not four.
    ASSERT_EQ(calls.size(), 3u);  // two mode triplets, then the call itself
    EXPECT_EQ(calls[0][3], "32772");
    EXPECT_EQ(calls[1][3], "32772");
    EXPECT_EQ(calls[2][3], "3");
    // The failure is an error line of the shared debug log.
    EXPECT_NE(DebugLog().find(", 0x01, LoadWqoxtwn LoadLibrary(\"" + DsFolder() + "\\..\\wqoxtwin.dll\") LastError="),
              std::string::npos)
        << DebugLog();
}

// The call comes from the main thread, which gets wqoxtwin when there is no ini file, so the
// client can only be the effect of Mode=2.
TEST_P(ScanManagerTest, ProcessWrapperModeTwoLoadsTheClient) {
    SwitchOn();
    testsupport::write_file(Linux(DriverFolder()) + "/wqoxtwinGui.ini", "[ProcessWrapper]\r\nMode=2\r\n");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Count("wqoxtwcl", "attach"), 1);
    EXPECT_EQ(Count("wqoxtwin", "attach"), 0);
}

// The ini file is the same as in the test above, but the common library answers 0, so Mode=2 is
// ignored and the main thread gets wqoxtwin. FreeGuiSpecificLibraryA is still called once in that
// case.
TEST_P(ScanManagerTest, TheModeIsOnlyReadWhenTheCommonLibraryFindsItsFolder) {
    SwitchOn();
    testsupport::write_file(Linux(DriverFolder()) + "/wqoxtwinGui.ini", "[ProcessWrapper]\r\nMode=2\r\n");
    twainfake::WriteSetting("o9DCmn", "Result", "0");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Count("wqoxtwin", "attach"), 1);
    EXPECT_EQ(Count("o9DCmn", "FreeGuiSpecificLibraryA"), 1);
}

// No ini file is written, so the calling thread decides: a worker gets wqoxtwcl where the main
// thread would get wqoxtwin.
TEST_P(ScanManagerTest, ModeZeroChoosesTheClientForAWorkerThread) {
    SwitchOn();
    Load();
    EXPECT_EQ(CallFromWorker(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Count("wqoxtwcl", "attach"), 1);
    EXPECT_EQ(Count("wqoxtwin", "attach"), 0);
    // Bound now: the main thread's calls go to the same driver.
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(DriverCalls().back()[0], "wqoxtwcl");
}

TEST_P(ScanManagerTest, AMissingDriverFailsAndIsLogged) {
    std::filesystem::remove(Linux(DriverFolder()) + "/libwqoxtwin.so");
    std::filesystem::remove(Linux(DriverFolder()) + "/libo9DCmn.so");  // without it the mode is 0
    SwitchOn();
    EnableDebugLog();
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    // The second attempt is needed to see a trace line, and it shows that a failed load is tried
    // again and logged again. Error 126 is the Windows code for a module that was not found.
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    // Unload has to come before the log is read, since the last two expected lines are written
    // while the data source detaches.
    Unload();
    // The built-in mask 1 holds until the first line that passes reads TVIPDebug.ini: the
    // attach line and the first attempt's trace are filtered out, later traces are written.
    const std::string driver = DsFolder() + "\\..\\wqoxtwin.dll";
    const std::string failed = "LoadWqoxtwn LoadLibrary(\"" + driver + "\") LastError=126";
    const std::vector<std::string> expected = {
        ", 0x01, " + failed,
        ", 0x04, LoadWqoxtwn LoadLibrary(\"" + driver + "\")",
        ", 0x01, " + failed,
        ", 0x04, DllMain DLL_PROCESS_DETACH",
        ", 0x04, DataSourceUnloaded FreeLibrary(gConfigDllHandle)",
    };
    std::vector<std::string> lines;
    const std::string log = DebugLog();
    // Text after the last CRLF is not collected, so an unterminated final line shows up as a wrong
    // line count.
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(log.substr(at, end - at));
    ASSERT_EQ(lines.size(), expected.size()) << log;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The marker is 9 characters long, so searching from thread + 9 finds the separator after
        // the hex number. A line holding ", x86, 0x1A, 0x01, LoadWqoxtwn" is compared from ",
        // 0x01, LoadWqoxtwn" on.
        const size_t thread = lines[i].find(", x86, 0x");
        ASSERT_NE(thread, std::string::npos);
        EXPECT_EQ(lines[i].substr(lines[i].find(", ", thread + 9)), expected[i]) << log;  // from the level on
    }
}

TEST_P(ScanManagerTest, WithoutTheConfigurationLibraryEveryCallFails) {
    // This removes only the link in the DS folder; the built library stays, so the test can link
    // it again below.
    std::filesystem::remove(Linux(DsFolder()) + "/libTVIPModeConfig.so");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    // It may appear later: the next call tries again.
    std::filesystem::create_symlink(testsupport::from_program_folder(TWAIN_DRIVER_FAKES_FOLDER) + "/libTVIPModeConfig.so",
                                    Linux(DsFolder()) + "/libTVIPModeConfig.so");
    // The switch is needed as well, because a library that loads but reports off would still fail
    // the call.
    SwitchOn();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
}

}  // namespace
