/*
 * Checks how a FilterModule loads its settings and writes its timing log, against files placed
 * under a test root. Constructing a module fills the globals that kKeys points to, so a test
 * writes its ini text first, then constructs, then reads g_sat, g_brt and the log. The fixture
 * resets those globals and switches to a virtual clock, which lets elapsed times be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "FilterSettings.h"
#include "support/test_root.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

// Neither a default, an ini value nor the zero of a failed lookup is -7, so a setting the
// constructor never wrote shows up in the checks.
int32_t g_sat = -7, g_brt = -7;
const FilterSettingKey kKeys[] = {{"PROCESS", "THRESH_SAT", 100, &g_sat}, {"PROCESS", "THRESH_BRT", 150, &g_brt}};
const FilterModuleConfig kConfig = {"O9ipShadeClean.dll", "ShadeClean.ini", "ShadeClean.log", kKeys, 2, 54, nullptr};
const char* kModule = "C:\\Filters\\O9ipShadeClean.dll";

class FilterSettingsTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        plat::clock_set_virtual(true);
        g_sat = g_brt = -7;
    }
    void TearDown() override {
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }
    static std::string linux(const std::string& win) { return plat::map_path(win); }
    static void ini(const std::string& text) { testsupport::write_file(linux("C:\\Filters\\ShadeClean.ini"), text); }
    static std::string log() { return testsupport::read_file(linux("C:\\Filters\\IPLog\\ShadeClean.log")); }
};

// Builds 54 copies of a two-byte sequence plus a newline, 109 bytes; the count is the same 54 that
// kConfig holds.
std::string separator() {
    std::string s;
    for (int i = 0; i < 54; ++i) s += "\x81\x7C";
    return s + "\n";
}

TEST_F(FilterSettingsTest, DefaultsWithoutIniAndValuesFromIt) {
    testsupport::write_file(linux("C:\\Filters\\placeholder"), "");
    FilterModule defaults(kConfig, kModule);
    EXPECT_EQ(defaults.LogMode(), 0);
    EXPECT_EQ(g_sat, 100);
    EXPECT_EQ(g_brt, 150);
    ini("[COMMON]\nLogMode=3\n[PROCESS]\nTHRESH_SAT=70\n");
    FilterModule read(kConfig, kModule);
    EXPECT_EQ(read.LogMode(), 3);
    EXPECT_EQ(g_sat, 70);
    // The ini has no THRESH_BRT, so the key gets its own default while its neighbour in the same
    // section takes 70.
    EXPECT_EQ(g_brt, 150);
    EXPECT_EQ(read.LogFolder(), "C:\\Filters\\IPLog\\");
}

TEST_F(FilterSettingsTest, ModuleNotFoundUnderItsNameLeavesEverySettingZero) {
    // Linked into this test program, the helpers find no O9ipShadeClean library.
    FilterModule m(kConfig);
    EXPECT_EQ(m.LogMode(), 0);
    EXPECT_EQ(g_sat, 0);
    EXPECT_EQ(g_brt, 0);
}

TEST_F(FilterSettingsTest, LogModeOneMakesTheFolderAndWritesNoLine) {
    ini("[COMMON]\nLogMode=1\n");
    FilterModule m(kConfig, kModule);
    EXPECT_EQ(m.LogMode(), 1);
    EXPECT_EQ(m.TimeLine("[TIME_S1]", __FILE__, __LINE__, "step"), 0);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(GetFileAttributesA("C:\\Filters\\IPLog"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilterSettingsTest, LogFolderThatCannotBeMadeTurnsTheLogOff) {
    ini("[COMMON]\nLogMode=3\n");
    // A plain file already holds the folder's name, so the folder can't be created and the mode
    // falls from the configured 3 to 0.
    testsupport::write_file(linux("C:\\Filters\\IPLog"), "a file in the way");
    FilterModule m(kConfig, kModule);
    EXPECT_EQ(m.LogMode(), 0);
    EXPECT_EQ(m.WriteTimeLog("[TIME_S2]", "a.cpp", 1, "x"), 0);
}

TEST_F(FilterSettingsTest, TimingLinesSeparatorsAndElapsedTime) {
    ini("[COMMON]\nLogMode=3\n");
    FilterModule m(kConfig, kModule);
    plat::clock_advance(5000);
    ASSERT_EQ(m.WriteTimeLog("[TIME_S2]", "c:\\src\\step.src", 42, "SearchAmiArea_08u Start"), 1);
    // Only the name after the last slash or backslash is kept; the line number is right-aligned to
    // 6 characters and the time to 10.
    EXPECT_EQ(log(), "[TIME_S2]   step.src\t    42         0\tSearchAmiArea_08u Start\n");

    // An end without its start measures from 0: the current time.
    const DWORD now = m.GetTimeMs();
    ASSERT_EQ(m.WriteTimeLog("[TIME_E3]", "/x/y.cpp", 7, "end"), 1);
    // The padding fills the time to 10 characters: a four-digit time gets six spaces. A DWORD has
    // at most 10 digits, so the subtraction can't wrap.
    EXPECT_NE(log().find("[TIME_E3]   y.cpp\t     7" + std::string(10 - std::to_string(now).size(), ' ') +
                         std::to_string(now) + "\tend\n"),
              std::string::npos);

    // Empties the log but keeps the module, whose level 2 start time must survive for the check at
    // the end.
    testsupport::write_file(linux("C:\\Filters\\IPLog\\ShadeClean.log"), "");
    ASSERT_EQ(m.WriteTimeLog("[TIME_S1]", "main.cpp", 10, "all"), 1);
    plat::clock_advance(250);
    ASSERT_EQ(m.WriteTimeLog("[TIME_E2]", "main.cpp", 11, "mid"), 1);
    ASSERT_EQ(m.WriteTimeLog("[TIME_E1]", "main.cpp", 12, "all"), 1);
    const std::string text = log();
    const std::string head = separator() + "[TIME_S1]   main.cpp\t    10         0\tall\n";
    const std::string tail = "[TIME_E1]   main.cpp\t    12       250\tall\n" + separator();
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Must come before the subtractions below, which would wrap on a shorter text.
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Level 2 still measures from its own start line, 250 ms before.
    EXPECT_EQ(text.substr(head.size(), text.size() - head.size() - tail.size()),
              "[TIME_E2]   main.cpp\t    11       250\tmid\n");
}

}  // namespace
