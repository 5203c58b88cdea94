/*
 * Exercises CImpLog through real files in a mapped Windows-style tree: where a log is opened, what
 * print_log writes and returns, and how old logs are rotated or deleted. The fixture supplies the
 * folders and the TMP variable, and its helpers translate Windows paths to read the results back.
 * Expected contents are mostly compared after the opening banner, because that holds the time and
 * the program's path. The last tests turn to the Win32 back end, first through CImpLog and then
 * through FileOutWin32 directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "ImpLog.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/registry.h"
#include "win32/threads.h"

namespace {

using testsupport::read_file;

class LogTest : public testsupport::RootedTest {
protected:
    // The base class goes first, because the folders are created on the drive it sets up. TearDown
    // runs in the opposite order.
    void SetUp() override {
        RootedTest::SetUp();
        CreateDirectoryA("C:\\logs", nullptr);
        CreateDirectoryA("C:\\tmpvar", nullptr);
        SetEnvironmentVariableA("TMP", "C:\\tmpvar");
    }
    // The environment and the clock belong to the whole process. Resetting them here also covers a
    // test that an ASSERT ends early.
    void TearDown() override {
        SetEnvironmentVariableA("TMP", nullptr);
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }
    static std::string file(const char* winPath) { return read_file(plat::map_path(winPath)); }
    static bool exists(const char* winPath) { return GetFileAttributesA(winPath) != INVALID_FILE_ATTRIBUTES; }
    // What follows the opening banner.
    static std::string after_banner(const std::string& text) {
        // Cuts after the line holding the program name, the banner's last. Text without a banner
        // comes back whole.
        size_t app = text.find("AppName = ");
        return app == std::string::npos ? text : text.substr(text.find('\n', app) + 1);
    }
};

TEST_F(LogTest, OpensWithBannerAndAppends) {
    CImpLog log;
    EXPECT_FALSE(log.islog());
    EXPECT_EQ(log.print_log("dropped\n"), 0);  // disabled after construction
    ASSERT_EQ(log.open_log("C:\\logs\\a.log", 0, 0, nullptr), 1);
    EXPECT_TRUE(log.islog());
    // The return value counts the characters written: "value 7" and its line feed make 8.
    EXPECT_EQ(log.print_log("value %d\n", 7), 8);
    log.close_log();
    EXPECT_FALSE(log.islog());
    EXPECT_EQ(log.print_log("after close\n"), 0);

    std::string text = file("C:\\logs\\a.log");
    EXPECT_TRUE(std::regex_search(text, std::regex("^\n■ LOGGING 開始 ■ at \\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d : \n"
                                                   "AppName = .+\n")))
        << text;
    EXPECT_EQ(after_banner(text), "value 7\n");
}

TEST_F(LogTest, DisabledOpeningSucceedsAndWritesNothing) {
    CImpLog log(1);
    // A third argument of 1 opens the log disabled. The call still reports success, but no file is
    // created.
    EXPECT_EQ(log.open_log("C:\\logs\\d.log", 0, 1, nullptr), 1);
    EXPECT_EQ(log.print_log("nothing\n"), 0);
    EXPECT_FALSE(exists("C:\\logs\\d.log"));
}

TEST_F(LogTest, RotatesIntoNumberedCopies) {
    CImpLog log;
    // The limit is the banner's size, and every line alone is larger than the limit.
    ASSERT_EQ(log.open_log("C:\\logs\\r.log", IMPLOG_DELETE_AT_OPEN, 0, nullptr), 1);
    log.close_log();
    const int limit = int(file("C:\\logs\\r.log").size());
    // Keeps two numbered copies and rotates once the file is larger than limit.
    tag_LogPrintEnv env{2, limit};
    ASSERT_EQ(log.open_log("C:\\logs\\r.log", IMPLOG_DELETE_AT_OPEN, 0, &env), 1);
    std::string line[5];
    for (int i = 1; i <= 4; ++i) {
        // One digit, limit dots and a line feed, which is where the expected return of limit + 2
        // comes from.
        line[i] = std::to_string(i) + std::string(limit, '.') + "\n";
        ASSERT_EQ(log.print_log("%s", line[i].c_str()), limit + 2);
    }
    // Print 1 found only the banner; each later print found the file above the limit.
    EXPECT_EQ(file("C:\\logs\\r.log"), line[4]);
    EXPECT_EQ(file("C:\\logs\\r-1.log"), line[3]);
    EXPECT_EQ(file("C:\\logs\\r-2.log"), line[2]);
    EXPECT_FALSE(exists("C:\\logs\\r-3.log"));
}

TEST_F(LogTest, DeleteFlagRemovesFileAndCopies) {
    // The copy numbers leave a gap from 1 to 9, so the deletion may not stop at the first number
    // missing.
    for (const char* f : {"C:\\logs\\x.log", "C:\\logs\\x-1.log", "C:\\logs\\x-9.log"})
        testsupport::write_file(plat::map_path(f), "an earlier run's line\n");
    CImpLog log;
    ASSERT_EQ(log.open_log("C:\\logs\\x.log", IMPLOG_DELETE_AT_OPEN, 0, nullptr), 1);
    log.close_log();
    // Looked for whole: the banner names the program, whose path may hold any short word.
    EXPECT_EQ(file("C:\\logs\\x.log").find("an earlier run's line"), std::string::npos);
    EXPECT_FALSE(exists("C:\\logs\\x-1.log"));
    EXPECT_FALSE(exists("C:\\logs\\x-9.log"));
}

TEST_F(LogTest, LongTextIsCutTo4094CharactersAndALineFeed) {
    CImpLog log;
    ASSERT_EQ(log.open_log("C:\\logs\\long.log", 0, 0, nullptr), 1);
    std::string big(5000, 'x');
    // 4094 characters are kept and a line feed is added although the text had none, giving 4095.
    EXPECT_EQ(log.print_log("%s", big.c_str()), 4095);
    log.close_log();
    EXPECT_EQ(after_banner(file("C:\\logs\\long.log")), std::string(4094, 'x') + "\n");
}

TEST_F(LogTest, TimeStampFormats) {
    struct Case {
        DWORD flags;
        const char* pattern;
    } cases[] = {
        {IMPLOG_TIME_STAMP, "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d : "},
        {IMPLOG_HUNDREDTHS, "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\| "},
        {IMPLOG_TIME_STAMP | IMPLOG_COMPACT_STAMP, "\\d{10}\\| "},
        {IMPLOG_COMPACT_STAMP, ""},  // no stamp without 0x02 or 0x40
    };
    for (const Case& c : cases) {
        CImpLog log;
        // The delete flag starts every case with an empty file, so the body holds this case's line
        // alone.
        ASSERT_EQ(log.open_log("C:\\logs\\t.log", IMPLOG_DELETE_AT_OPEN | c.flags, 0, nullptr), 1);
        int n = log.print_log("hi\n");
        log.close_log();
        std::string body = after_banner(file("C:\\logs\\t.log"));
        EXPECT_TRUE(std::regex_match(body, std::regex(std::string(c.pattern) + "hi\n"))) << body;
        // The stamp is part of the returned count.
        EXPECT_EQ(n, int(body.size()));
    }
}

TEST_F(LogTest, ProcessIdJoinsTheBaseName) {
    CImpLog log;
    ASSERT_EQ(log.open_log("C:\\logs\\a.log", IMPLOG_PROCESS_ID, 0, nullptr), 1);
    log.close_log();
    char expected[64];
    // The process id is added as eight hexadecimal digits between the base name and the extension.
    snprintf(expected, sizeof(expected), "C:\\logs\\a%08lx.log", static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_TRUE(exists(expected)) << expected;
    EXPECT_FALSE(exists("C:\\logs\\a.log"));
}

// An empty path and a null one both choose the default name. TMP wins while both variables are
// set, and TEMP is used once TMP is gone.
TEST_F(LogTest, DefaultPathIsImplogInTmpThenTemp) {
    CreateDirectoryA("C:\\tempvar", nullptr);
    SetEnvironmentVariableA("TEMP", "C:\\tempvar");
    {
        CImpLog log;
        ASSERT_EQ(log.open_log("", 0, 0, nullptr), 1);
    }
    EXPECT_TRUE(exists("C:\\tmpvar\\implog.txt"));
    SetEnvironmentVariableA("TMP", nullptr);
    {
        CImpLog log;
        ASSERT_EQ(log.open_log(nullptr, 0, 0, nullptr), 1);
    }
    EXPECT_TRUE(exists("C:\\tempvar\\implog.txt"));
    SetEnvironmentVariableA("TEMP", nullptr);
}

TEST_F(LogTest, FolderRulesFallBackToTmp) {
    CImpLog log;
    // With this flag the folder in the path is dropped and only the file name is kept.
    ASSERT_EQ(log.open_log("D:\\elsewhere\\f.log", IMPLOG_TEMP_FOLDER, 0, nullptr), 1);
    log.close_log();
    EXPECT_TRUE(exists("C:\\tmpvar\\f.log"));

    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Melkora\\Valdo OCR", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const char folder[] = "C:\\logs";
    // The registry value is read again at each opening, so changing it between calls moves the
    // next log. The size includes the terminator, as REG_SZ data requires.
    RegSetValueExA(k, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof(folder));
    ASSERT_EQ(log.open_log("g.log", IMPLOG_OCR_FOLDER, 0, nullptr), 1);
    log.close_log();
    EXPECT_TRUE(exists("C:\\logs\\g.log"));

    const char missing[] = "C:\\no\\such";
    RegSetValueExA(k, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof(missing));
    RegCloseKey(k);
    ASSERT_EQ(log.open_log("h.log", IMPLOG_OCR_FOLDER, 0, nullptr), 1);
    log.close_log();
    EXPECT_TRUE(exists("C:\\tmpvar\\h.log"));

    // With the registry folder, TMP and TEMP all unusable there is nowhere left to write, so
    // opening returns 0.
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", "C:\\no\\such");
    EXPECT_EQ(log.open_log("h.log", IMPLOG_OCR_FOLDER, 0, nullptr), 0);
    EXPECT_FALSE(log.islog());
    // TearDown clears only TMP, so TEMP is cleared here.
    SetEnvironmentVariableA("TEMP", nullptr);
}

TEST_F(LogTest, PathCanonicalMakesRelativePathsAbsolute) {
    // The working directory belongs to the process and must be restored at the end, or later tests
    // would start inside this test's tree.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    CreateDirectoryA("C:\\work", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x.log", "C:\\work\\x.log"},      {"\\x.log", "C:\\x.log"},
        {"D:x.log", "D:\\x.log"},          {"D:\\a\\x.log", "D:\\a\\x.log"},
        {"\\\\srv\\s\\x.log", "\\\\srv\\s\\x.log"}, {"//srv/s/x.log", "//srv/s/x.log"},
    };
    for (const Case& c : cases) {
        char buf[MAX_PATH];
        snprintf(buf, sizeof(buf), "%s", c.in);
        CImpLog::PathCanonical(buf, sizeof(buf));
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    CImpLog log;
    ASSERT_EQ(log.open_log("rel.log", 0, 0, nullptr), 1);
    log.close_log();
    EXPECT_TRUE(exists("C:\\work\\rel.log"));
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(LogTest, PrintKeepsTheLastError) {
    CImpLog log;
    ASSERT_EQ(log.open_log("C:\\logs\\e.log", 0, 0, nullptr), 1);
    // A caller may log between a failing call and its GetLastError, so printing must not disturb
    // the value.
    SetLastError(1234);
    log.print_log("x\n");
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(LogTest, Win32BackEndWritesCrLf) {
    CImpLog log(1);
    ASSERT_EQ(log.open_log("C:\\logs\\w.log", 0, 0, nullptr), 1);
    // The count is taken before line feeds are expanded: 5 characters are reported, while the file
    // receives 8 bytes.
    EXPECT_EQ(log.print_log("a\nb\n\n"), 5);
    log.close_log();
    std::string text = file("C:\\logs\\w.log");
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    EXPECT_EQ(after_banner(text), "a\r\nb\r\n\r\n");
}

TEST_F(LogTest, Win32BackEndRetriesOnlyWhileTheFileIsBusy) {
    // On the virtual clock the waits between attempts take no real time and can be measured
    // exactly.
    plat::clock_set_virtual(true);
    // A share mode of 0 shuts out every other opening until the handle is closed.
    HANDLE holder = CreateFileA("C:\\logs\\busy.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FileOutWin32 out;
    ULONGLONG t0 = plat::clock_now_ms();
    EXPECT_EQ(out.Open("C:\\logs\\busy.log"), -1);
    // Ten attempts have nine waits between them, hence 180 ms.
    EXPECT_EQ(plat::clock_now_ms() - t0, 9u * 20u);  // ten attempts, 20 ms apart
    EXPECT_FALSE(out.IsOpen());
    CloseHandle(holder);

    t0 = plat::clock_now_ms();
    EXPECT_EQ(out.Open("C:\\no\\such\\f.log"), -1);
    // A missing folder is not a busy file, so the opening fails at once without waiting.
    EXPECT_EQ(plat::clock_now_ms() - t0, 0u);

    ASSERT_EQ(out.Open("C:\\logs\\busy.log"), 0);
    EXPECT_STREQ(out.GetPath(), "C:\\logs\\busy.log");
    ASSERT_EQ(out.Write("12\n"), 0);
    // Three characters become four bytes, because the line feed is written as CR LF.
    EXPECT_EQ(out.GetSize(), 4u);
}

}  // namespace
