#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "DebugLog.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using tvip::CMyLog;

// Each test runs in a process of its own, so the log's process-wide state starts fresh.
class DebugLogTest : public testsupport::RootedTest {
protected:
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
    void FillLog(size_t bytes) { testsupport::write_file(LogPath(), std::string(bytes, 'x')); }

    std::string folder_;
};

const std::regex kLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}, x86, 0x[0-9A-F]{4,8}, 0x0(1|4), [^\r\n]*\r\n)");

TEST_F(DebugLogTest, DefaultsWriteOnlyErrorLinesInTheLineFormat) {
    CMyLog::Print(4, "%s dropped", "info");
    CMyLog::Print(1, "%s value=%d", "Func", 5);
    const std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, kLine)) << log;
    EXPECT_NE(log.find(", 0x01, Func value=5\r\n"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
}

TEST_F(DebugLogTest, DefaultLimitEmptiesALogPastTenMegabytes) {
    FillLog(10485760);  // at the limit: kept
    CMyLog::Print(1, "first");
    EXPECT_GT(Log().size(), 10485760u);
    CMyLog::Print(1, "second");  // now past it: emptied before the line
    const std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, kLine)) << log.size();
    EXPECT_NE(log.find("second"), std::string::npos);
}

TEST_F(DebugLogTest, LogSizeOneEmptiesAMegabyteLogBeforeTheLine) {
    WriteIni("LogSize=1\r\n");
    FillLog(1048577);
    CMyLog::Print(1, "only line");
    const std::string log = Log();
    EXPECT_TRUE(std::regex_match(log, kLine)) << log.size();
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
    CMyLog::Print(1, "two\n\n");
    const std::string log = Log();
    const size_t first = log.find("\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.substr(first - 5, 7), ", one\r\n");
    EXPECT_NE(log.find(", two\n\r\n"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2);
}

TEST_F(DebugLogTest, SettingsAreReadOnceALinePasses) {
    WriteIni("LogMask=4\r\n");
    CMyLog::Print(4, "before");  // the built-in mask 1 filters it; the ini is not read yet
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
    EXPECT_EQ(Log().size(), 4095u);  // the line buffer's limit, CR LF included in the cut
    std::filesystem::remove_all(folder_);
    CMyLog::Print(1, "lost");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

}  // namespace
