/*
 * Checks how stored settings are read and written: RegAccess works on registry keys, ProfAccess on
 * ini files, and ComReadSettings reads from either, depending on its mode. The tests start from a
 * freshly written ini file and go through Windows-style paths, which map_path turns into real
 * ones. In ini mode the order is ChangeMode, then Open, then Read, because Open turns a registry
 * path into a section name. Reads give 1 for success and 0 for failure, whereas ChangeMode and
 * MakeFullPath give 0 for success and an error code otherwise. The closing tests cover CImpStatus,
 * whose debug level is state shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ImpLog.h"
#include "ImpSettings.h"
#include "test_root.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

using CRSettings::ComReadSettings;

const char kIni[] = "C:\\conf\\lib.ini";

class SettingsTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // The classes under test receive kIni itself, so the file has to be written at the place
        // that map_path gives for it.
        testsupport::write_file(plat::map_path(kIni),
                                "[Scan.Front]\n"
                                "Size=0x1000\n"
                                "Octal=010\n"
                                "Negative=-12\n"
                                "Bytes=0A, 1b 2C\n"
                                "BadBytes=0A, zz\n"
                                "Real=1.5\n"
                                "Scaled=150\n"
                                "Name=front side\n"
                                "Junk=abc\n"
                                "[COMMON]\n"
                                "Level=3\n"
                                "[Empty]\n");
    }
};

TEST_F(SettingsTest, IniModeMapsRegistryPathsToSections) {
    ComReadSettings s;
    ASSERT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, kIni, "SOFTWARE\\Vendor"), 0);
    LONG v = 0;
    // The base path is cut off without regard to case, and the rest, Scan/Front, becomes the
    // section name Scan.Front. A backslash between the two parts gives the same section in the
    // later tests.
    ASSERT_EQ(s.Open(HKEY_LOCAL_MACHINE, "software\\VENDOR\\Scan/Front", KEY_READ), 1);
    EXPECT_EQ(s.Read("Size", &v), 1);
    EXPECT_EQ(v, 4096);
    // The base path itself leaves no rest, and its values come from [COMMON], where Level is 3.
    ASSERT_EQ(s.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ), 1);
    EXPECT_EQ(s.Read("Level", &v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(s.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Empty", KEY_READ), 0);  // no entries
    EXPECT_EQ(s.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Missing", KEY_READ), 0);

    ComReadSettings other;
    // ChangeMode accepts an ini file that does not exist; the failure shows up at Open.
    ASSERT_EQ(other.ChangeMode(ComReadSettings::MODE_INI, 0, "C:\\conf\\none.ini", ""), 0);
    EXPECT_EQ(other.Open(HKEY_LOCAL_MACHINE, "COMMON", KEY_READ), 0);
}

TEST_F(SettingsTest, IniIntegersAreHexAfter0xElseDecimal) {
    ComReadSettings s;
    ASSERT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, kIni, "SOFTWARE\\Vendor"), 0);
    ASSERT_EQ(s.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Scan\\Front", KEY_READ), 1);
    // A leading zero does not mean octal: 010 gives 10, not 8. Size shows the hex rule, as 0x1000
    // is 4096.
    struct Case {
        const char* key;
        int ok;
        LONG value;
    } cases[] = {
        {"Size", 1, 4096}, {"Octal", 1, 10}, {"Negative", 1, -12},
        {"Junk", 0, 77},   // not a number: the output stays
        {"Missing", 0, 77},
    };
    for (const Case& c : cases) {
        // Reset for each key, so that a failed read that wrote to its output would show as
        // something other than 77.
        LONG v = 77;
        EXPECT_EQ(s.Read(c.key, &v), c.ok) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    LONG v = 77;
    EXPECT_EQ(s.GetData("Missing", &v, 5), 0);  // ini mode applies no default
    EXPECT_EQ(v, 77);
    EXPECT_EQ(s.GetData2("Octal", &v), 1);
    EXPECT_EQ(v, 10);
}

TEST_F(SettingsTest, IniBytesRealsAndTexts) {
    ComReadSettings s;
    ASSERT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, kIni, "SOFTWARE\\Vendor"), 0);
    ASSERT_EQ(s.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Scan\\Front", KEY_READ), 1);

    // The filler 0xEE marks bytes that no read has written.
    BYTE bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD n = 0;
    // Three bytes are stored but there is room for two: the read still succeeds, n is the number
    // delivered, and bytes[2] keeps its filler. Commas and blanks both separate, and hex digits
    // may be in lower case.
    ASSERT_EQ(s.Read("Bytes", bytes, 2, &n, REG_BINARY), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    EXPECT_EQ(bytes[2], 0xEE);
    ASSERT_EQ(s.Read("Bytes", bytes, 4, &n, REG_BINARY), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(bytes[2], 0x2C);
    EXPECT_EQ(s.Read("BadBytes", bytes, 4, &n, REG_BINARY), 0);

    double d = 0;
    // The last argument is a divisor: the integer 150 divided by 100 gives 1.5.
    EXPECT_EQ(s.Read("Scaled", &d, 100), 1);
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_EQ(s.Read("Real", &d, 100), 1);  // an integer, 1, unless reals are decimal text
    EXPECT_DOUBLE_EQ(d, 0.01);
    // The mode is changed without another Open, and the section opened before stays in use. With
    // this option the text 1.5 is taken as it stands and the 100 plays no part.
    ASSERT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, ComReadSettings::OPTION_DECIMAL_REALS, kIni, "SOFTWARE\\Vendor"),
              0);
    float f = 0;
    EXPECT_EQ(s.Read("Real", &f, 100), 1);
    EXPECT_FLOAT_EQ(f, 1.5f);

    char text[6];
    // Six chars hold five letters and the terminator, so "front side" is cut to "front", and the
    // cut still counts as success.
    EXPECT_EQ(s.Read("Name", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "front");
    strcpy(text, "keep");
    // The default is ignored in ini mode, so the buffer keeps its earlier text.
    EXPECT_EQ(s.GetData("Missing", text, sizeof(text), "dflt"), 0);
    EXPECT_STREQ(text, "keep");
}

TEST_F(SettingsTest, ChangeModeChecksItsArguments) {
    ComReadSettings s;
    EXPECT_EQ(s.GetStatus(), 0);
    // Ini mode needs a file name that is not empty and a base path that is not null, though the
    // base may be empty. Registry mode takes null for both.
    EXPECT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, "", ""), LONG(0xE0002401));
    EXPECT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, kIni, nullptr), LONG(0xE0002401));
    EXPECT_EQ(s.ChangeMode(2, 0, kIni, ""), LONG(0xE0002401));
    EXPECT_EQ(s.ChangeMode(ComReadSettings::MODE_INI, 0, kIni, ""), 0);
    EXPECT_EQ(s.ChangeMode(ComReadSettings::MODE_REGISTRY, 0, nullptr, nullptr), 0);
}

TEST_F(SettingsTest, RegistryValuesThroughRegAccessAndComReadSettings) {
    {
        RegAccess reg;
        ASSERT_EQ(reg.Create(HKEY_CURRENT_USER, "Software\\Vendor\\Scan", KEY_ALL_ACCESS), 1);
        // A real is stored as an integer after scaling: 1.25 x 100 is 125, which the raw read
        // below sees.
        EXPECT_EQ(reg.Write("Gamma", 1.25, 100), 1);
        EXPECT_EQ(reg.Write("Count", LONG(-3)), 1);
        EXPECT_EQ(reg.Write("Name", "front"), 1);
        EXPECT_EQ(reg.Write("Name2", static_cast<const char*>(nullptr)), 0);
        LONG raw = 0;
        EXPECT_EQ(reg.Read("Gamma", &raw), 1);
        EXPECT_EQ(raw, 125);
        double d = 0;
        EXPECT_EQ(reg.Read("Gamma", &d, 100), 1);
        EXPECT_DOUBLE_EQ(d, 1.25);
        char text[8] = "x";
        // Cleared first, so that the code checked afterwards must come from this Read.
        SetLastError(0);
        EXPECT_EQ(reg.Read("Count", text, sizeof(text)), 0);  // a DWORD is not a string
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // The failed read empties the buffer instead of leaving the "x".
        EXPECT_STREQ(text, "");
        char small[3];
        EXPECT_EQ(reg.Read("Name", small, sizeof(small)), 1);
        EXPECT_STREQ(small, "fr");
        LONG v = 9;
        // GetData stores the default 4 but still returns 0, so the result tells a missing value
        // from a stored one. GetData2 has no default and leaves the output alone.
        EXPECT_EQ(reg.GetData("Missing", &v, 4), 0);
        EXPECT_EQ(v, 4);
        v = 9;
        EXPECT_EQ(reg.GetData2("Missing", &v), 0);
        EXPECT_EQ(v, 9);
        EXPECT_EQ(reg.Delete("Count"), 1);
        EXPECT_EQ(reg.Read("Count", &v), 0);
    }
    ComReadSettings s;
    // No ChangeMode call comes first: a new object starts in registry mode.
    ASSERT_EQ(s.Open(HKEY_CURRENT_USER, "Software\\Vendor\\Scan", KEY_READ), 1);
    double d = 0;
    EXPECT_EQ(s.Read("Gamma", &d, 100), 1);
    EXPECT_DOUBLE_EQ(d, 1.25);
    char text[16];
    EXPECT_EQ(s.GetData("Missing", text, sizeof(text), "dflt"), 0);  // registry mode applies defaults
    EXPECT_STREQ(text, "dflt");
}

TEST_F(SettingsTest, RegAccessWithoutKeyReportsItsErrors) {
    RegAccess reg;
    LONG v = 0;
    SetLastError(0);
    // Read, Write and Delete each report a code of their own when no key is open. Every check of
    // GetLastError must directly follow its call, as the next failure replaces the code.
    EXPECT_EQ(reg.Read("x", &v), 0);
    EXPECT_EQ(GetLastError(), 1012u);
    EXPECT_EQ(reg.Write("x", LONG(1)), 0);
    EXPECT_EQ(GetLastError(), 1013u);
    EXPECT_EQ(reg.Delete("x"), 0);
    EXPECT_EQ(GetLastError(), 1010u);
    EXPECT_EQ(reg.Open(HKEY_CURRENT_USER, "", KEY_READ), 0);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(RegAccess::DeleteKey(HKEY_CURRENT_USER, nullptr), 0);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(reg.Open(HKEY_CURRENT_USER, "Software\\Nothing\\Here", KEY_READ), 0);
    EXPECT_EQ(GetLastError(), 2u);
}

TEST_F(SettingsTest, CopiedRegAccessOwnsItsOwnKey) {
    // Made with new so that it can be destroyed while the copy is still alive; a handle shared by
    // both would then be closed under the copy.
    RegAccess* first = new RegAccess;
    ASSERT_EQ(first->Create(HKEY_CURRENT_USER, "Software\\Vendor", KEY_ALL_ACCESS), 1);
    RegAccess copy(*first);
    EXPECT_NE(copy.HKey(), first->HKey());
    delete first;  // closes only its own key
    EXPECT_EQ(copy.Write("Still", LONG(1)), 1);
    LONG v = 0;
    EXPECT_EQ(copy.Read("Still", &v), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(SettingsTest, ProfAccessReportsTextsThatDoNotFit) {
    ProfAccess p("Sec", kIni);
    EXPECT_EQ(p.Write("three", "abc"), TRUE);
    EXPECT_EQ(p.Write("two", "ab"), TRUE);
    EXPECT_EQ(p.Write("n", 42), TRUE);
    // "abc" with its terminator fills all four chars and is reported as 0, while "ab" needs three
    // and gives 1.
    char buf[4];
    EXPECT_EQ(p.Read("three", buf, sizeof(buf), nullptr), 0);  // an exact fit counts as cut
    EXPECT_EQ(p.Read("two", buf, sizeof(buf), nullptr), 1);
    EXPECT_STREQ(buf, "ab");
    // A default that fits counts as success here, unlike in GetData, which returns 0 for a missing
    // value.
    EXPECT_EQ(p.Read("missing", buf, sizeof(buf), "d"), 1);
    EXPECT_STREQ(buf, "d");
    EXPECT_EQ(p.Read("n", 0), 42);
    EXPECT_EQ(p.Read("", 5), 5);
    EXPECT_EQ(p.Write("", "x"), 0);
    // A null file name keeps the current ini file and changes the section alone; Octal is found
    // there as 10.
    p.Open("Scan.Front", nullptr);
    EXPECT_EQ(p.Read("Octal", 0), 10);
}

TEST_F(SettingsTest, StatusPaths) {
    std::string temp = CImpStatus::TempDir("PICTKIT.log");
    EXPECT_EQ(plat::map_path(temp), plat::temp_folder() + "/PICTKIT.log");
    char buf[MAX_PATH];
    ASSERT_NE(CImpStatus::MakeModulePath(buf, sizeof(buf), "PICTKIT.ini"), nullptr);
    EXPECT_EQ(plat::map_path(buf), testsupport::program_folder() + "/PICTKIT.ini");
    char full[MAX_PATH];
    EXPECT_EQ(ComReadSettings::MakeFullPath(full, sizeof(full), "PICTKIT.ini", nullptr), 0);
    EXPECT_EQ(ComReadSettings::MakeFullPath(nullptr, 10, "x", nullptr), LONG(0xE0002401));
    EXPECT_EQ(ComReadSettings::MakeFullPath(full, 0, "x", nullptr), LONG(0xE0002401));
    EXPECT_EQ(CImpStatus::GetFileSupport(), 15u);
}

int banners(const std::string& text) {
    int n = 0;
    // Stepping one past each match lets find move on; without it the same match would be found
    // forever. Empty text gives 0.
    for (size_t at = 0; (at = text.find("LOGGING", at)) != std::string::npos; ++at) ++n;
    return n;
}

TEST_F(SettingsTest, DebugLevelOpensAndClosesTheLibraryLog) {
    const std::string log = plat::temp_folder() + "/PICTKIT.log";
    EXPECT_EQ(CImpStatus::DebugLevel(), 0);
    CImpStatus::SetDebugLevel(1);
    CImpStatus::SetDebugLevel(2);
    EXPECT_EQ(CImpStatus::DebugLevel(), 2);
    EXPECT_EQ(banners(testsupport::read_file(log)), 1);  // opened once

    CImpStatus::SetDebugLevel(0);
    EXPECT_EQ(CImpStatus::DebugLevel(), 0);
    ASSERT_TRUE(DeleteFileA(plat::unmap_path(log).c_str()));  // closed, so it can go
    // A negative level is stored as given but opens no log, so the deleted file does not come
    // back.
    CImpStatus::SetDebugLevel(-1);
    EXPECT_EQ(CImpStatus::DebugLevel(), -1);
    EXPECT_EQ(GetFileAttributesA(plat::unmap_path(log).c_str()), INVALID_FILE_ATTRIBUTES);

    CImpStatus::SetDebugLevel(1);
    EXPECT_EQ(banners(testsupport::read_file(log)), 1);
    // The level outlives this test, so it goes back to 0, which also closes the log.
    CImpStatus::SetDebugLevel(0);
}

}  // namespace
