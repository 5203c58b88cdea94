/*
 * Checks when the profile data source loads the scanner driver and what it passes on to it, using
 * fakes that journal the calls they get. The tests install the data source under a chosen driver
 * folder name, write the mode settings, load it and send MSG_OPENDS, then read the journals, the
 * demo log and the Path variable. Folder name and scanner name together decide whether the driver
 * is loaded. A setting has to be written before the call that is meant to see it, and Unload makes
 * the next open bind the driver afresh.
 */
#include <gtest/gtest.h>

#include <string>

#include "FakeDriverState.h"
#include "mode_source_fixture.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace {

using modetest::JournalLine;
using modetest::Layout;
using modetest::ModeSourceTest;

class ProfileSourceTest : public ModeSourceTest {
protected:
    void InstallIn(const std::string& driverFolderName) {
        Layout layout;
        layout.driverFolderName = driverFolderName;
        layout.dsFolderName = "Profile";
        Install(testsupport::from_program_folder(QMTVIPPROFILE_DS), layout);
    }
    // Switch and scanner name are two entries of the same section; a test that skips this helper
    // runs with neither of them written.
    void SwitchOn(const std::string& scanner) {
        twainfake::WriteSetting("ModeConfig", "QmTVIPProfile", "1");
        twainfake::WriteSetting("ModeConfig", "ScannerName", scanner);
    }
    std::string DemoLog() const {
        return ReadText(plat::local_appdata_folder() + "/KVX/Tavolin IP/DemoMode/TVIPDemoMode.log");
    }
    // The buffer starts zeroed, so an unset Path comes back as an empty string.
    std::string PathVariable() const {
        char path[8192] = {};
        GetEnvironmentVariableA("Path", path, sizeof(path));
        return path;
    }
};

TEST_F(ProfileSourceTest, TheChosenScannerGoesToTheDriverOfItsKind) {
    InstallIn("WQOMNIX");
    SwitchOn("vq-5100QZ");
    // An arbitrary result that differs from success and from TWRC_FAILURE, so the 4 seen by the
    // caller must have come from the driver.
    twainfake::WriteSetting("Driver", "Result", "4");
    Load();
    TW_IDENTITY ds{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), 4);
    const auto calls = DriverCalls();
    // Stops the test here if a call is missing, because both entries are indexed below.
    ASSERT_EQ(calls.size(), 2u);
    // Fields 5 and 7 are compared with themselves because they are addresses the test cannot
    // predict; the other fields are fixed. This call has to reach the driver before the
    // application's own open.
    EXPECT_EQ(calls[0], (JournalLine{"wqoxtwin", "DS_Entry", "1", "32772", "6", calls[0][5], "1", calls[0][7],
                                     "42,0,0,101"}));
    // The application's call arrives unchanged: 3 is DAT_IDENTITY, 1025 (0x401) is MSG_OPENDS, and
    // both pointers are the caller's own.
    EXPECT_EQ(calls[1], (JournalLine{"wqoxtwin", "DS_Entry", "1", "3", "1025", Hex(&m_app), "0", Hex(&ds)}));
    // The profile data source hands its driver folder to the common library.
    EXPECT_EQ(Count("o9DCmn", "FreeGuiSpecificLibraryA"), 1);
    EXPECT_EQ(JournalOf("o9DCmn")[2], (JournalLine{"o9DCmn", "FreeGuiSpecificLibraryA", DriverFolder()}));
    // Its log is the demo log, at the mask 4 it set for the load.
    const std::string log = DemoLog();
    EXPECT_NE(log.find(", 0x04, AddFolder2EnvPath AddFolder2EnvPath Path="), std::string::npos) << log;
    EXPECT_NE(log.find(", 0x04, LoadWqoxtwn LoadLibrary(\"" + DriverFolder() + "\\wqoxtwin.dll\")\r\n"),
              std::string::npos)
        << log;
    // Unloading frees the driver but keeps the configuration library.
    Unload();
    EXPECT_EQ(Count("wqoxtwin", "detach"), 1);
    EXPECT_EQ(Count("TVIPModeConfig", "detach"), 0);
    EXPECT_NE(GetModuleHandleA("TVIPModeConfig.dll"), nullptr);
    EXPECT_NE(DemoLog().find(", 0x04, UnLoadWqoxtwn FreeLibrary(gDllTwainHandle)\r\n"), std::string::npos);
}

TEST_F(ProfileSourceTest, AFolderOfAnotherKindNeverLoadsTheDriver) {
    InstallIn("wqomnis");  // kind 3, any letter case; the scanner is of kind 1
    SwitchOn("vq-5100QZ");
    const std::string pathBefore = PathVariable();
    Load();
    // Repeated on purpose: a failed open must not leave a state in which a later open gets
    // through.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    EXPECT_TRUE(DriverCalls().empty());
    EXPECT_EQ(Count("wqoxtwin", "attach") + Count("wqoxtwcl", "attach"), 0);
    EXPECT_TRUE(JournalOf("o9DCmn").empty());
    EXPECT_EQ(PathVariable(), pathBefore);
}

TEST_F(ProfileSourceTest, AnUnknownScannerInAnUnlistedFolderLoadsTheDriver) {
    InstallIn("OTHERDRV");
    SwitchOn("vq-9999");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    const auto calls = DriverCalls();
    ASSERT_FALSE(calls.empty());
    // The first number is 0 for the unknown name, where vq-5100QZ in the first test gives 42.
    EXPECT_EQ(calls[0].back(), "0,0,0,101");
    // The unknown name was logged while the mask was still 1.
    EXPECT_NE(DemoLog().find(", 0x01, CDemoMode::CUtil::ConvScannerName scanner-name=vq-9999\r\n"), std::string::npos);
}

TEST_F(ProfileSourceTest, APathHoldingTheDriverFolderInAnotherCaseIsNotExtended) {
    InstallIn("WQOMNIX");
    SwitchOn("vq-5100QZ");
    // The folder stands between two other entries, so it has to be found inside the list and
    // without regard to letter case.
    const std::string path = "C:\\Tools;" + plat::to_lower_ascii(DriverFolder()) + ";C:\\More";
    SetEnvironmentVariableA("Path", path.c_str());
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(PathVariable(), path);
    EXPECT_EQ(DemoLog().find("AddFolder2EnvPath"), std::string::npos);

    // Without it, the folder is added in its own letter case.
    Unload();
    // Changed only after Unload, since the Path is extended when the driver is bound, not at each
    // call.
    SetEnvironmentVariableA("Path", "C:\\Tools");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(PathVariable(), "C:\\Tools;" + DriverFolder());
}

TEST_F(ProfileSourceTest, ModeOffOrNoNameEntryFails) {
    InstallIn("WQOMNIX");
    Load();
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
    EXPECT_TRUE(DriverCalls().empty());
    // The switch is read at every call until the driver is bound.
    SwitchOn("vq-5100QZ");
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
}

}  // namespace
