/*
 * Tests the Win32 profile calls that read and edit INI files. The fixture writes kIni to app.ini
 * before each test, so edits made by one test do not reach the next. Reads go through get() or
 * straight to the API, while the write tests compare the whole file byte by byte to show which
 * lines changed. The last test covers files named without a folder, and win.ini.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_root.h"
#include "win32/errors.h"
#include "win32/paths.h"
#include "win32/profile.h"

namespace {

// The odd spacing, quotes, commented key and leading bytes are each relied on by a test.
// WritesKeepOtherLinesAndOrder repeats most of this text and ListsAndTruncation counts its names,
// so a change here must be made there too.
const char kIni[] =
    "\xEF\xBB\xBF; settings\r\n"
    "[General]\r\n"
    "Name = \"Quoted Value\"\r\n"
    "Count=  -12abc\r\n"
    "Hex=0x1F\r\n"
    "Empty=\r\n"
    "Text=abc\r\n"
    ";Commented=1\r\n"
    "Jp=\x93\xFA\x96\x7B\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Key=v\r\n";

class ProfileTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        file_ = plat::map_path("C:\\ProgramData\\app.ini");
        testsupport::write_file(file_, kIni);
    }
    std::string get(const char* section, const char* key, const char* def, DWORD size = 256, DWORD* ret = nullptr,
                    const char* file = "C:\\ProgramData\\app.ini") {
        // The filler byte is not zero, so an unwritten terminator cannot go unnoticed. One byte is
        // kept for size 0 so that &buf[0] stays valid.
        std::string buf(size ? size : 1, '\x7f');
        DWORD n = GetPrivateProfileStringA(section, key, def, &buf[0], size, file);
        if (ret) *ret = n;
        // Built from the returned count, because lists contain zeros at which a plain C string
        // would end.
        return std::string(buf.data(), n);
    }
    std::string file_;
};

TEST_F(ProfileTest, ReadsStringsWithWindowsRules) {
    struct Case {
        const char *section, *key, *def, *want;
    } cases[] = {
        {"General", "Name", "d", "Quoted Value"},  // quotes stripped, blanks trimmed
        {"general", "NAME", "d", "Quoted Value"},  // names compare case-insensitively
        {"OTHER", "key", "d", "v"},                // blanks inside the brackets trimmed
        {"General", "Empty", "d", ""},
        {"General", "Missing", "dflt", "dflt"},
        {"General", "Commented", "d", "d"},        // comment lines are no keys
        {"NoSection", "Key", "dflt  ", "dflt"},    // trailing blanks of the default dropped
        {"General", "Missing", nullptr, ""},
        {"General", "Jp", "", "\x93\xFA\x96\x7B"}, // Shift-JIS bytes pass through
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
    // A missing file gives the default like a missing key does, but also sets the last error.
    EXPECT_EQ(get("General", "Name", "d", 256, nullptr, "C:\\ProgramData\\missing.ini"), "d");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProfileTest, ListsAndTruncation) {
    DWORD n = 0;
    // Each name ends with a zero, the list with a second one (not counted).
    EXPECT_EQ(get(nullptr, nullptr, "", 256, &n), std::string("General\0Other\0", 14));
    EXPECT_EQ(get("Other", nullptr, "", 256, &n), std::string("Key\0", 4));
    // Six names and their zeros: 5 + 6 + 4 + 6 + 5 + 3 = 29. The commented key is not listed.
    EXPECT_EQ(get("general", nullptr, "", 256, &n), std::string("Name\0Count\0Hex\0Empty\0Text\0Jp\0", 29));
    EXPECT_EQ(get("NoSection", nullptr, "dflt", 256, &n), "dflt");

    // A value that does not fit is cut to size - 1; a list to size - 2 with two zeros.
    char buf[8];
    // A size of 5 leaves room for 4 characters and the terminator. The quotes are stripped before
    // the cut, so the text starts with Q.
    EXPECT_EQ(GetPrivateProfileStringA("General", "Name", "", buf, 5, "C:\\ProgramData\\app.ini"), 4u);
    EXPECT_STREQ(buf, "Quot");
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, 8, "C:\\ProgramData\\app.ini"), 6u);
    EXPECT_EQ(std::string(buf, 8), std::string("Genera\0\0", 8));
    // With size 0 there is no room even for a terminator, so the result is 0.
    EXPECT_EQ(GetPrivateProfileStringA("General", "Name", "", buf, 0, "C:\\ProgramData\\app.ini"), 0u);

    // Key=v and its zero make 6; the second zero that ends the list is not counted.
    EXPECT_EQ(GetPrivateProfileSectionA("other", buf, sizeof(buf), "C:\\ProgramData\\app.ini"), 6u);
    EXPECT_EQ(std::string(buf, 7), std::string("Key=v\0\0", 7));
}

TEST_F(ProfileTest, ParsesIntegersAsWindowsDoes) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {
        {"  -12abc", -12}, {"0x1F", 31}, {"", 7}, {"abc", 0}, {"42", 42}, {"+5", 5}, {"\"9\"", 9}, {"0X10z", 16},
    };
    // Parsing stops at the first character that does not fit, so -12abc gives -12 and 0X10z gives
    // 16. An empty value yields the default 7, but text without digits yields 0. The same key is
    // overwritten on each pass.
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileStringA("Ints", "v", c.value, "C:\\ProgramData\\ints.ini"));
        // The function returns an unsigned value, so the cast is needed to compare with -12.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("ints", "V", 7, "C:\\ProgramData\\ints.ini")), c.want)
            << "'" << c.value << "'";
    }
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("General", "Count", 7, "C:\\ProgramData\\app.ini")), -12);
    EXPECT_EQ(GetPrivateProfileIntA("General", "Hex", 7, "C:\\ProgramData\\app.ini"), 31u);
    EXPECT_EQ(GetPrivateProfileIntA("General", "Nope", 7, "C:\\ProgramData\\app.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("General", "Count", 7, "C:\\ProgramData\\none.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntW(u"General", u"Hex", 7, u"C:\\ProgramData\\app.ini"), 31u);
}

TEST_F(ProfileTest, WritesKeepOtherLinesAndOrder) {
    const char* f = "C:\\ProgramData\\app.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("general", "TEXT", "changed", f));  // key keeps its spelling
    ASSERT_TRUE(WritePrivateProfileStringA("Other", "New", "n", f));
    ASSERT_TRUE(WritePrivateProfileStringA("General", "Hex", nullptr, f));    // delete a key
    ASSERT_TRUE(WritePrivateProfileStringA("Third", "A", "1", f));            // new section at the end
    ASSERT_TRUE(WritePrivateProfileStringA("Missing", "A", nullptr, f));      // nothing to delete
    // Hex is gone, New follows the last line of its section, and Third is added without a blank
    // line before it. Deleting from the section Missing succeeded without creating it.
    EXPECT_EQ(testsupport::read_file(file_),
              "\xEF\xBB\xBF; settings\r\n"
              "[General]\r\n"
              "Name = \"Quoted Value\"\r\n"
              "Count=  -12abc\r\n"
              "Empty=\r\n"
              "Text=changed\r\n"
              ";Commented=1\r\n"
              "Jp=\x93\xFA\x96\x7B\r\n"
              "\r\n"
              "[ Other ]\r\n"
              "Key=v\r\n"
              "New=n\r\n"
              "[Third]\r\n"
              "A=1\r\n");
    // A null key removes the section's header and its keys, while the sections after it stay
    // readable.
    ASSERT_TRUE(WritePrivateProfileStringA("GENERAL", nullptr, nullptr, f));  // delete a section
    EXPECT_EQ(get("General", "Name", "gone"), "gone");
    EXPECT_EQ(get("Other", "New", ""), "n");
    EXPECT_EQ(get("Third", "a", ""), "1");

    // A line break would add lines of its own: refused, file untouched.
    std::string before = testsupport::read_file(file_);
    EXPECT_FALSE(WritePrivateProfileStringA("Other", "Key", "x\r\n[Evil]", f));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Written out, this would be the line K=ey=x, which reads back as key K and not as K=ey, so it
    // is refused.
    EXPECT_FALSE(WritePrivateProfileStringA("Other", "K=ey", "x", f));
    EXPECT_EQ(testsupport::read_file(file_), before);
}

TEST_F(ProfileTest, BareNamesLiveInTheWindowsFolderAndFilesAreCreated) {
    // A name without a folder goes to the Windows folder, and the file is created when missing.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "v1", "fresh.ini"));
    EXPECT_EQ(testsupport::read_file(plat::windows_folder() + "/fresh.ini"), "[S]\r\nK=v1\r\n");
    char buf[16];
    // The same file is reached by its full path, in another case.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, sizeof(buf), "C:\\Windows\\FRESH.INI"), 2u);
    EXPECT_STREQ(buf, "v1");
    // The file may be created, but not the folder that should hold it.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", "C:\\NoDir\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // The calls without a file argument work on win.ini in the Windows folder.
    ASSERT_TRUE(WriteProfileStringA("Devices", "Scanner", "on"));
    EXPECT_EQ(GetProfileIntA("devices", "missing", 3), 3u);
    EXPECT_EQ(GetProfileStringA("DEVICES", "scanner", "", buf, sizeof(buf)), 2u);
    EXPECT_EQ(testsupport::read_file(plat::windows_folder() + "/win.ini"), "[Devices]\r\nScanner=on\r\n");

    // The list needs two zeros at its end: one is written out and the literal's own terminator is
    // the other. The new lines replace the section's contents, so the earlier K=v1 is gone.
    ASSERT_TRUE(WritePrivateProfileSectionA("S", "A=1\0B=2\0", "fresh.ini"));
    EXPECT_EQ(testsupport::read_file(plat::windows_folder() + "/fresh.ini"), "[S]\r\nA=1\r\nB=2\r\n");

    WCHAR w[16];
    // The wide calls must work on the same file as the narrow ones and count characters, not
    // bytes: 4 for wide.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"W", u"wide", u"fresh.ini"));
    EXPECT_EQ(GetPrivateProfileStringW(u"s", u"w", u"", w, 16, u"fresh.ini"), 4u);
    EXPECT_EQ(std::u16string(w), u"wide");
}

}  // namespace
