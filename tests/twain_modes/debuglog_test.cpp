/*
 * Checks the file that CMyLog writes: line format, mask filter, size limit, line ends and cuts.
 * Each test may first place settings or a prefilled log in the folder, then prints and reads the
 * whole file back. Order matters, because the settings are read when the first line passes the
 * filter and stay in force from then on, so WriteIni has to come before that line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <string>

#include "DebugLog.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using tvip::CMyLog;

// The log's process-wide state starts fresh in each test (log_reset.cpp).
class DebugLogTest : public testsupport::RootedTest {
protected:
    // The base class sets up first, before the folder path is asked for. The folder must then be
    // created here, since the log does not make it: the last test shows that a line is lost when
    // it is missing.
    void SetUp() override {
        RootedTest::SetUp();
        folder_ = plat::local_appdata_folder() + "/Melkora/Omnix";
        std::filesystem::create_directories(folder_);
    }
    std::string LogPath() const { return folder_ + "/TVIPDebug.log"; }
    std::string Log() const { return testsupport::read_file(LogPath()); }
    void WriteIni(const std::string& settings) {
        testsupport::write_file(folder_ + "/TVIPDebug.ini", "[Settings]\r\n" + settings);
    }
    // The filler has no line end and does not look like a time stamp, so is_one_line fails if any
    // of it is left in front of the new line.
    void FillLog(size_t bytes) { testsupport::write_file(LogPath(), std::string(bytes, 'x')); }

    std::string folder_;
};

// Whether the text is one log line: "yyyy/mm/dd hh:mm:ss.mmm, x86, 0xTHREAD, 0xLL, message\r\n".
bool is_one_line(const std::string& s) {
    // A zero in the pattern stands for any digit; every other character must match exactly.
    const std::string stamp = "0000/00/00 00:00:00.000";
    if (s.size() < stamp.size() + 2) return false;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        if (stamp[i] == '0' ? !digit : s[i] != stamp[i]) return false;
    }
    std::string rest = s.substr(stamp.size());
    if (rest.compare(0, 9, ", x86, 0x") != 0) return false;
    // Index 9 is just past ", x86, 0x". The thread number must be 4 to 8 hex digits, and
    // lower-case letters end the scan, so they are refused.
    size_t i = 9;
    while (i < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i])) &&
           !std::islower(static_cast<unsigned char>(rest[i])))
        ++i;
    if (i - 9 < 4 || i - 9 > 8) return false;
    rest = rest.substr(i);
    if (rest.compare(0, 8, ", 0x01, ") != 0 && rest.compare(0, 8, ", 0x04, ") != 0) return false;
    // The first CR or LF must be the closing pair, so two lines in a row, or a line feed inside
    // the message, do not pass.
    return rest.find_first_of("\r\n") == rest.size() - 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0;
}

TEST_F(DebugLogTest, DefaultsWriteOnlyErrorLinesInTheLineFormat) {
    CMyLog::Print(4, "%s dropped", "info");
    CMyLog::Print(1, "%s value=%d", "Func", 5);
    const std::string log = Log();
    EXPECT_TRUE(is_one_line(log)) << log;
    EXPECT_NE(log.find(", 0x01, Func value=5\r\n"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
}

TEST_F(DebugLogTest, DefaultLimitEmptiesALogPastTenMegabytes) {
    // 10485760 is 10 * 1024 * 1024. The size is compared before a line is written, so the first
    // line is added to the full file and takes it past the limit.
    FillLog(10485760);  // at the limit: kept
    CMyLog::Print(1, "first");
    EXPECT_GT(Log().size(), 10485760u);
    CMyLog::Print(1, "second");  // now past it: emptied before the line
    const std::string log = Log();
    EXPECT_TRUE(is_one_line(log)) << log.size();
    EXPECT_NE(log.find("second"), std::string::npos);
}

TEST_F(DebugLogTest, LogSizeOneEmptiesAMegabyteLogBeforeTheLine) {
    WriteIni("LogSize=1\r\n");
    // One byte more than 1048576, the limit that LogSize=1 sets.
    FillLog(1048577);
    CMyLog::Print(1, "only line");
    const std::string log = Log();
    EXPECT_TRUE(is_one_line(log)) << log.size();
    EXPECT_NE(log.find("only line"), std::string::npos);
}

TEST_F(DebugLogTest, LogSizeZeroWritesNothing) {
    WriteIni("LogSize=0\r\n");
    CMyLog::Print(1, "nothing");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(DebugLogTest, ATrailingLineFeedBecomesTheLineEnd) {
    CMyLog::Print(1, "one\n");
    CMyLog::Print(1, "\n");  // nothing at all
    // One trailing line feed is replaced by CR LF and the other stays in the message, so the text
    // ends in LF CR LF.
    CMyLog::Print(1, "two\n\n");
    const std::string log = Log();
    const size_t first = log.find("\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.substr(first - 5, 7), ", one\r\n");
    EXPECT_NE(log.find(", two\n\r\n"), std::string::npos);
    // Two carriage returns for three calls: the message that was a lone line feed left not even an
    // empty line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2);
}

TEST_F(DebugLogTest, SettingsAreReadOnceALinePasses) {
    WriteIni("LogMask=4\r\n");
    CMyLog::Print(4, "before");  // the built-in mask 1 filters it; the ini is not read yet
    // The filter runs before the settings are read, so this line is still written although the
    // mask it loads, 4, shuts out level 1.
    CMyLog::Print(1, "first error");  // passes, reads the ini: the mask is 4 from now on
    CMyLog::Print(4, "info");
    CMyLog::Print(1, "second error");
    const std::string log = Log();
    EXPECT_EQ(log.find("before"), std::string::npos);
    EXPECT_NE(log.find("first error"), std::string::npos);
    EXPECT_NE(log.find(", 0x04, info"), std::string::npos);
    EXPECT_EQ(log.find("second error"), std::string::npos);
    EXPECT_EQ(CMyLog::Mask(), 4u);
}

TEST_F(DebugLogTest, SetMaskLogsTheChange) {
    CMyLog::Print(4, "dropped while the mask is 1");
    // Mask 5 is 1 and 4 together. The change from 1 to 5 is logged at level 1, and the repeated
    // call, which changes nothing, at level 4, which the new mask lets through.
    CMyLog::SetMask(5);
    CMyLog::SetMask(5);
    CMyLog::Print(4, "kept");
    const std::string log = Log();
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    EXPECT_NE(log.find(", 0x01, CMyLog::SetMask mask=0x01->0x05\r\n"), std::string::npos);
    EXPECT_NE(log.find(", 0x04, CMyLog::SetMask mask=0x05->0x05\r\n"), std::string::npos);
    EXPECT_NE(log.find(", 0x04, kept\r\n"), std::string::npos);
}

TEST_F(DebugLogTest, LongMessagesAreCutAndAMissingFolderLosesTheLine) {
    const std::string longText(5000, 'm');
    CMyLog::Print(1, "%s", longText.c_str());
    // The limit covers the whole line, so the time stamp and the other leading fields take their
    // share of the 4095 bytes.
    EXPECT_EQ(Log().size(), 4095u);  // the line buffer's limit, CR LF included in the cut
    std::filesystem::remove_all(folder_);
    CMyLog::Print(1, "lost");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

}  // namespace
