// Duplex runs of several sheets on the still-image road, where one side of a sheet fails:
// every side the driver gets as a good page is its own sheet's, and the page pool never
// serves what it kept of another sheet.
#include "scansession_support.h"

namespace {

using namespace session_test;

constexpr DWORD kWidth = 96;
constexpr DWORD kLines = 64;
constexpr int kSheets = 3;
constexpr WORD kJpegSideBySide = 130;  // JPEG that the scanner sends one side at a time

// A different JPEG page for every side of every sheet.
emu::PageImage SheetPage(int sheet, int side) {
    emu::PageImage page = emu::MakeGradientPage(kWidth, kLines, 3);
    for (BYTE& b : page.bytes) b = static_cast<BYTE>((side ? ~b : b) + 40 * sheet);
    page.bytes = emu::EncodeJpeg(page.bytes, kWidth, kLines, 3);
    return page;
}

// The side as the driver gets it: the JFIF header (300 dpi) in place of the stream's SOI.
std::vector<BYTE> AsDelivered(const std::vector<BYTE>& stream) {
    const BYTE jfif[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                           0x00, 0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    std::vector<BYTE> out(stream.size() + 18);
    std::copy(jfif, jfif + sizeof(jfif), out.begin());
    std::copy(stream.begin() + 2, stream.end(), out.begin() + sizeof(jfif));
    return out;
}

class StillImageSheetsTest : public ScanSessionTest, public ::testing::WithParamInterface<int> {
protected:
    bool StillImageRoad() const override { return true; }
};

// The scanner reports a paper jam for one side of the second sheet (0 front, 1 back) and
// loses that side's page.
TEST_P(StillImageSheetsTest, AFailedSideNeverDeliversAnotherSheetsBytes) {
    const int failing = GetParam();
    ASSERT_NE(nullptr, stiDevice);
    ColourWindow(kJpegSideBySide);
    for (int sheet = 0; sheet < kSheets; ++sheet)
        for (int side = 0; side < 2; ++side) scanner.AddPage(side, SheetPage(sheet, side));
    emu::SetPixelInfo(scanner, kWidth, kLines);
    scanner.SetHandler(0x28, [failing](emu::EmulatedScanner& s, const emu::ScsiRequest& r) {
        const int side = (emu::Be16(r.cdb + 4) & 0x80) ? 1 : 0;
        // The second sheet is the one with two pages left behind it in the feeder.
        if (r.cdb[2] == 0 && side == failing && s.sides[side].pages.size() == kSheets - 1) {
            s.sides[side].endReported = true;
            return emu::EmulatedScanner::CheckCondition(3, 0x80, 0x01);
        }
        return emu::SheetRead(s, r);
    });

    Page pages[kSheets][2];
    for (int sheet = 0; sheet < kSheets; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
        pages[sheet][0] = ReadPage(4096);
        SC_EndScan(handle, 0);
        pages[sheet][1] = ReadPage(4096);
        // A failed side answers its failure again, never an end of page.
        if (pages[sheet][1].status != 8) {
            EXPECT_EQ(pages[sheet][1].status, ReadPage(4096).status);
        }
        SC_EndScan(handle, 1);
    }

    for (int sheet = 0; sheet < kSheets; ++sheet)
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(std::to_string(sheet) + (side ? " back" : " front"));
            const Page& page = pages[sheet][side];
            if (sheet == 1 && side == failing) {
                EXPECT_EQ(271u, page.status);  // the paper jam
                EXPECT_TRUE(page.bytes.empty());
                continue;
            }
            // The other side of the failed sheet still arrived whole: it is delivered.
            EXPECT_EQ(8u, page.status);
            EXPECT_TRUE(AsDelivered(SheetPage(sheet, side).bytes) == page.bytes);
        }
}

INSTANTIATE_TEST_SUITE_P(FrontOrBack, StillImageSheetsTest, ::testing::Values(0, 1));

// A front page ended by the driver before its end: the rest of the back is read on after
// what the front's reads kept of it, for every sheet.
TEST_F(ScanSessionTest, BackOfAFrontEndedEarlyIsWholeOnEverySheet) {
    vq::LastWindow().bitsPerPixel = 8;
    emu::SetPixelInfo(scanner, kWidth, kLines);
    std::vector<BYTE> backs[2];
    for (int sheet = 0; sheet < 2; ++sheet) {
        scanner.AddPage(0, emu::MakeGradientPage(kWidth, kLines, 1));
        emu::PageImage back = BackPage(kWidth, kLines / 3);
        back.bytes[0] = static_cast<BYTE>(sheet);
        backs[sheet] = back.bytes;
        scanner.AddPage(1, back);
    }
    for (int sheet = 0; sheet < 2; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
        EXPECT_EQ(0u, ReadPage(1000, 2).status);
        EXPECT_EQ(0u, SC_EndScan(handle, 0));
        const Page back = ReadPage(4096);
        EXPECT_EQ(8u, back.status);
        EXPECT_TRUE(backs[sheet] == back.bytes);
        SC_EndScan(handle, 1);
    }
}

}  // namespace
