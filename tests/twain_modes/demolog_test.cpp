/*
 * Checks the demo-mode log and the scanner and folder lookups that report to it. A test points
 * CMyLog at a folder, makes calls that log, then reads the file back and compares its text. The
 * folder and the level mask belong to the class, not to an object, so the order of SetLogFolder,
 * SetMask and Print decides where a line goes and whether it is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DemoLog.h"
#include "DemoUtil.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using qmprofile::CMyLog;

class DemoLogTest : public testsupport::RootedTest {
protected:
    std::string DemoLogFile() const { return plat::local_appdata_folder() + "/KVX/Tavolin IP/DemoMode/TVIPDemoMode.log"; }
};

TEST_F(DemoLogTest, WritesToTheTemporaryFolderUntilItsFolderIsSetThenCreatesThatFolder) {
    EXPECT_EQ(CMyLog::Path(), "C:\\Temp\\TVIPDemoMode.log");
    CMyLog::Print(1, "early\n");
    const std::string early = testsupport::read_file(plat::temp_folder() + "/TVIPDemoMode.log");
    EXPECT_NE(early.find(", x86, 0x"), std::string::npos);
    // The last nine characters are ", early" and CR LF, so the line feed in the message became the
    // line's end and did not add a second one.
    EXPECT_EQ(early.substr(early.size() - 9), ", early\r\n");

    CMyLog::SetLogFolder(qmprofile::DemoFolder());
    // Setting the folder only notes it; the first line that is really written creates it.
    EXPECT_FALSE(std::filesystem::exists(plat::local_appdata_folder() + "/KVX"));
    CMyLog::Print(1, "\n");  // only a line feed: nothing, not even the folder
    CMyLog::Print(1, "%s scanner-id=%u", "CDemoMode::CUtil::ConvScannerID", 7u);
    const std::string log = testsupport::read_file(DemoLogFile());
    // The comparison runs from the first level mark to the end of the file, so it also shows that
    // the bare line feed left no line. This message had no line feed and still gets its line end.
    EXPECT_EQ(log.substr(log.find(", 0x01, ")), ", 0x01, CDemoMode::CUtil::ConvScannerID scanner-id=7\r\n");
}

TEST_F(DemoLogTest, TheMaskFiltersLevels) {
    CMyLog::SetLogFolder(qmprofile::DemoFolder());
    CMyLog::Print(4, "trace while the mask is 1");
    CMyLog::SetMask(4);
    CMyLog::Print(4, "trace");
    CMyLog::Print(1, "error while the mask is 4");
    // A level is written if its bit is in the mask: 4 passes mask 4 but not mask 1, and 1 does not
    // pass mask 4.
    const std::string log = testsupport::read_file(DemoLogFile());
    EXPECT_EQ(log.find("mask is"), std::string::npos);
    EXPECT_NE(log.find(", 0x04, trace\r\n"), std::string::npos);
    // The change is logged at level 1, which the new mask no longer lets through; a second
    // SetMask to 4 is logged at level 4.
    EXPECT_EQ(log.find("mask=0x01->0x04"), std::string::npos);
    CMyLog::SetMask(4);
    EXPECT_NE(testsupport::read_file(DemoLogFile()).find(", 0x04, CMyLog::SetMask mask=0x04->0x04\r\n"),
              std::string::npos);
}

TEST_F(DemoLogTest, ScannerAndFolderConversions) {
    using CDemoMode::CUtil;
    CMyLog::SetLogFolder(qmprofile::DemoFolder());
    EXPECT_EQ(CUtil::ConvScannerName("vq-5100QZ"), 42);
    EXPECT_EQ(CUtil::ConvScannerName("VQ-5100QZ"), 0);  // exact case only
    EXPECT_EQ(CUtil::ConvScannerName(nullptr), 0);
    // Starts with all bits set, so that both the known and the unknown id are seen to overwrite
    // it. An unknown id gives an empty text, not a null pointer, and flags of 0.
    TW_UINT8 flags = 0xFF;
    EXPECT_STREQ(CUtil::ConvScannerID(42, &flags), "vq-5100QZ");
    EXPECT_EQ(flags, CDemoMode::kFeederAcceptsTrue);
    EXPECT_STREQ(CUtil::ConvScannerID(43, &flags), "");
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(CUtil::GetScannerKind(42), 1);
    EXPECT_EQ(CUtil::GetScannerKind(0), 0);
    EXPECT_EQ(CUtil::GetFolderKind("C:\\Windows\\twain_32\\WQOMNIX"), 1);
    // The kind comes from the last part of the path, with either slash and in any letter case. The
    // whole name must match, so WQOMNIX2 is unknown.
    EXPECT_EQ(CUtil::GetFolderKind("C:/Windows/twain_32/wqomnil"), 2);
    EXPECT_EQ(CUtil::GetFolderKind("C:\\Windows\\twain_32\\WqOmNiS"), 3);
    EXPECT_EQ(CUtil::GetFolderKind("HALMIRE"), 4);
    EXPECT_EQ(CUtil::GetFolderKind("C:\\Windows\\twain_32\\WQOMNIX2"), 0);
    EXPECT_EQ(CUtil::GetFolderKind(""), 0);
    const std::string log = testsupport::read_file(DemoLogFile());
    EXPECT_NE(log.find("CDemoMode::CUtil::ConvScannerName scanner-name=VQ-5100QZ\r\n"), std::string::npos);
    EXPECT_NE(log.find("CDemoMode::CUtil::ConvScannerID scanner-id=43\r\n"), std::string::npos);
    EXPECT_NE(log.find("CDemoMode::CUtil::GetScannerKind scanner-id=0\r\n"), std::string::npos);
}

}  // namespace
