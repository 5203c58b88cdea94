// The page commands through the dispatcher: OBJECT POSITION, SCAN, READ in chunks,
// SCANNER CONTROL, over a session with the scanner model.
#include "command_support.h"

using linktest::Cmd;
using linktest::ModelTest;
using netscanner::ScriptedReply;

namespace {

const char* const kSession = "/api/privet/session";

Cmd object_position() { return Cmd({0x31, 0x01}, 0); }
Cmd scan() { return Cmd({0x1B}, 0); }

std::vector<BYTE> pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 31 + seed + (i >> 9));
    return v;
}

class PageTest : public ModelTest {
protected:
    int Exec(CNetworkScanFunc& link, Cmd& c) { return link.CommandExec(c.Block()); }
    // OBJECT POSITION and SCAN of one page; true when both were answered done.
    bool ScanPage(CNetworkScanFunc& link) {
        Cmd op = object_position();
        Exec(link, op);
        Cmd sc = scan();
        Exec(link, sc);
        return op.Request() == 1 && sc.Request() == 1;
    }
};

}  // namespace

TEST_F(PageTest, ReadDeliversASideInTheChunksAskedFor) {
    START_MODEL("127.0.50.10");
    const std::vector<BYTE> block = pattern(100000, 3);
    Model().SetRawBlock(block);
    Model().SetSheets(2);
    CNetworkScanFunc link;
    ASSERT_TRUE(ScanPage(link));
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        std::vector<BYTE> got;
        for (int i = 0; i < 3; ++i) {
            Cmd r = linktest::ReadCmd(side, 32768);
            ASSERT_EQ(1, Exec(link, r));
            EXPECT_EQ(1u, r.Request());
            got.insert(got.end(), r.data.begin(), r.data.end());
        }
        Cmd fourth = linktest::ReadCmd(side, 32768);
        Exec(link, fourth);
        EXPECT_EQ(4u, fourth.Request());
        EXPECT_EQ(0xF0, fourth.status.Sense[0]);
        EXPECT_EQ(0x60, fourth.Key());
        EXPECT_EQ(31072u, fourth.Residue());
        EXPECT_EQ(0, fourth.Asc());
        got.insert(got.end(), fourth.data.begin(), fourth.data.begin() + 1696);
        EXPECT_EQ(block, got);
        Cmd fifth = linktest::ReadCmd(side, 32768);
        Exec(link, fifth);
        EXPECT_EQ(4u, fifth.Request());
        EXPECT_EQ(32768u, fifth.Residue());
    }

    // A side that is an exact multiple of the request: the last full read ends it.
    Model().SetRawBlock(pattern(65536, 9));
    ASSERT_TRUE(ScanPage(link));
    for (int i = 0; i < 2; ++i) {
        Cmd r = linktest::ReadCmd(0, 32768);
        Exec(link, r);
        EXPECT_EQ(1u, r.Request());
    }
    Cmd after = linktest::ReadCmd(0, 32768);
    Exec(link, after);
    EXPECT_EQ(4u, after.Request());
    EXPECT_EQ(32768u, after.Residue());

    // A transfer longer than the caller's buffer is refused, not written past it.
    Cmd tooLong = linktest::ReadCmd(1, 32768);
    tooLong.data.resize(100);
    Exec(link, tooLong);
    EXPECT_EQ(4u, tooLong.Request());
    EXPECT_EQ(5, tooLong.Key());
    EXPECT_EQ(0x24, tooLong.Asc());
}

// The page information of the front side frees the page buffers; the back side, not yet
// read, must still deliver its own bytes.
TEST_F(PageTest, PageInformationBeforeTheBackSideLeavesItsBytesIntact) {
    START_MODEL("127.0.50.11");
    Model().SetPageSize(64, 48);
    CNetworkScanFunc link;
    ASSERT_TRUE(ScanPage(link));
    Cmd front = linktest::ReadCmd(0, 200000);
    Exec(link, front);
    ASSERT_EQ(4u, front.Request());
    Cmd info = linktest::ReadCmd(0, 32, 0x80);
    Exec(link, info);
    EXPECT_EQ(1u, info.Request());
    EXPECT_EQ(64, (info.data[2] << 8) | info.data[3]);
    EXPECT_EQ(48, (info.data[6] << 8) | info.data[7]);
    EXPECT_EQ(64, (info.data[10] << 8) | info.data[11]);
    EXPECT_EQ(0xC1, info.data[16]);
    EXPECT_TRUE(link.m_FrontImage.empty());
    EXPECT_TRUE(link.m_BackImage.empty());

    Cmd back = linktest::ReadCmd(1, 200000);
    Exec(link, back);
    const std::vector<BYTE> expected = Model().BlockBytes(2);
    ASSERT_EQ(4u, back.Request());
    EXPECT_EQ(200000u - expected.size(), back.Residue());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), back.data.begin()));
}

TEST_F(PageTest, ObjectPositionStartsTheCaptureAndEndsTheDocument) {
    START_MODEL("127.0.50.12");
    Model().SetSheets(2);
    CNetworkScanFunc link;
    Cmd first = object_position();
    Exec(link, first);
    EXPECT_EQ(1u, first.Request());
    EXPECT_EQ((std::vector<std::string>{"createSession", "sendTask", "startCapturing"}), Model().Methods());
    Cmd sc = scan();
    Exec(link, sc);
    Cmd r = linktest::ReadCmd(0, 1000000);
    Exec(link, r);
    EXPECT_FALSE(link.m_bCaptureIdle);

    // A capture is running and pages stay in scanner memory: nothing to ask.
    const size_t before = Model().Methods().size();
    Cmd second = object_position();
    Exec(link, second);
    EXPECT_EQ(1u, second.Request());
    EXPECT_EQ(before, Model().Methods().size());

    Exec(link, sc);
    Exec(link, r);  // the second page carried endOfScan
    Cmd end = object_position();
    Exec(link, end);
    EXPECT_EQ(4u, end.Request());
    EXPECT_EQ(3, end.Key());
    EXPECT_EQ(0x80, end.Asc());
    EXPECT_EQ(0x03, end.Ascq());
    EXPECT_TRUE(link.m_bCaptureIdle);
}

TEST_F(PageTest, ReportedErrorsAndBusyAnswers) {
    START_MODEL("127.0.50.13");
    EnableLog();
    CNetworkScanFunc link;
    link.m_bError038031 = 1;
    Cmd once = object_position();
    Exec(link, once);
    EXPECT_EQ(4u, once.Request());
    EXPECT_EQ(3, once.Key());
    EXPECT_EQ(0x80, once.Asc());
    EXPECT_EQ(0x31, once.Ascq());
    Cmd next = object_position();
    Exec(link, next);
    EXPECT_EQ(1u, next.Request());

    // SCAN while the scanner is busy for the task.
    link.m_bCaptureIdle = 1;
    Scanner().Push(kSession, ScriptedReply::Json("{\"method\":\"sendTask\",\"status\":\"busy\"}"));
    Cmd busy = scan();
    Exec(link, busy);
    EXPECT_EQ(39u, busy.Request()) << ReadLog(link);
    EXPECT_EQ(0x35, busy.Ascq());

    // SCANNER CONTROL 9 reports a held 038007 once.
    link.m_bError038007 = 1;
    Cmd control({0xF1, 9}, 0);
    Exec(link, control);
    EXPECT_EQ(0x07, control.Ascq());
    EXPECT_FALSE(link.m_bError038007);
}

TEST_F(PageTest, CancelReadStopsOnlyARunningCapture) {
    START_MODEL("127.0.50.14");
    CNetworkScanFunc link;
    Cmd tur({0x00}, 0);
    Exec(link, tur);
    Cmd cancel({0xF1, 4}, 0);
    Exec(link, cancel);
    EXPECT_EQ(1u, cancel.Request());
    EXPECT_TRUE(Model().BlockNumbers("stopCapturing").empty());

    Cmd op = object_position();
    Exec(link, op);
    ASSERT_FALSE(link.m_bCaptureIdle);
    Cmd again({0xF1, 4}, 0);
    Exec(link, again);
    EXPECT_EQ(1u, Model().BlockNumbers("stopCapturing").size());
    EXPECT_TRUE(link.m_bCaptureIdle);
    EXPECT_NE(std::string::npos, Scanner().RequestsTo(kSession).back().body.find("\"pauseScanning\":\"false\""));
}

// A block the link refuses in the middle of a run is released, its sheet fails as a whole
// (both sides), and the next sheet starts from the scanner's next front block: no page
// pairs the sides of two sheets.
class RefusedBlockTest : public PageTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedBlockTest, TheSheetOfARefusedBlockFailsAndTheNextIsWhole) {
    // One address per case: the cases may run at once.
    START_MODEL("127.0.51." + std::to_string(GetParam()));
    Model().SetPageSize(64, 48);
    Model().SetSheets(3);
    Model().SetBlockFault(GetParam(), netscanner::BlockFault::ForeignUri);
    CNetworkScanFunc link;
    for (int sheet = 0; sheet < 3; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(ScanPage(link));
        for (int side = 0; side < 2; ++side) {
            Cmd r = linktest::ReadCmd(side, 200000);
            Exec(link, r);
            if (sheet == 1) {
                EXPECT_EQ(40u, r.Request());  // the connection failure, never an end of page
                continue;
            }
            const std::vector<BYTE> own = Model().SideBytes(sheet, side);
            ASSERT_EQ(4u, r.Request());
            ASSERT_FALSE(own.empty());
            EXPECT_EQ(200000u - own.size(), r.Residue());
            EXPECT_TRUE(std::equal(own.begin(), own.end(), r.data.begin()));
        }
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), Model().BlockNumbers("readImageBlock"));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), Model().BlockNumbers("releaseImageBlocks"));
    // The refused block was never fetched: its address leads away from the scanner.
    EXPECT_TRUE(Scanner().RequestsTo(std::string(netscanner::kImagePathPrefix) + "block-" +
                                     std::to_string(GetParam()) + ".jpeg").empty());
}

INSTANTIATE_TEST_SUITE_P(FrontOrBack, RefusedBlockTest, ::testing::Values(3, 4));
