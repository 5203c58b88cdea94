#include "scansession_support.h"

namespace {

using namespace session_test;

// The reader thread's merge order follows the colour transfer order: order 6 gives the
// scanner's bytes as they came (R, G, B of the gradient), order 1 reverses them.
struct OrderCase {
    DWORD order;
    int bytes[3];
};

class ReaderOrderTest : public ScanSessionTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ReaderOrderTest, SimplexColourPageComesBackWithItsColoursInTransferOrder) {
    const DWORD width = 200, lines = 120;  // 72000 bytes: more than one block of 0x8000
    UseReaderThread();
    ColourWindow();
    vq::Settings().colorXferOrder = GetParam().order;
    const emu::PageImage page = emu::MakeGradientPage(width, lines, 3);
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, width, lines);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    ASSERT_NE(nullptr, vq::CurrentScanReader());
    const Page got = ReadPage(3 * width * 7);
    EXPECT_EQ(8u, got.status);
    ASSERT_EQ(page.bytes.size(), got.bytes.size());
    EXPECT_EQ(Reordered(page.bytes, GetParam().bytes), got.bytes);
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
}

INSTANTIATE_TEST_SUITE_P(Orders, ReaderOrderTest,
                         ::testing::Values(OrderCase{6, {0, 1, 2}}, OrderCase{1, {2, 1, 0}}, OrderCase{2, {2, 0, 1}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return "Order" + std::to_string(info.param.order);
                         });

TEST_F(ScanSessionTest, DuplexColourSheetThroughTheReaderGivesFrontThenBack) {
    const DWORD width = 64, lines = 50;
    UseReaderThread();
    ColourWindow();
    vq::Settings().colorXferOrder = 6;
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    // The back side is a little longer: nothing of it may be lost when the front ends.
    emu::PageImage longBack = BackPage(width, lines + 3);
    scanner.AddPage(0, front);
    scanner.AddPage(1, longBack);
    emu::SetPixelInfo(scanner, width, lines + 3);
    for (int variant = 0; variant < 2; ++variant) {
        ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
        const Page f = ReadPage(3 * width * 4);
        EXPECT_EQ(8u, f.status);
        EXPECT_EQ(front.bytes, f.bytes);
        // The back side is reached by SC_EndScan(0) or by a second SC_BeginScan(1).
        if (variant == 0)
            ASSERT_EQ(0u, SC_EndScan(handle, 0));
        else
            ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
        const Page b = ReadPage(3 * width * 4);
        EXPECT_EQ(8u, b.status);
        EXPECT_EQ(longBack.bytes, b.bytes) << variant;
        EXPECT_EQ(0u, SC_EndScan(handle, 1));
        scanner.AddPage(0, front);
        scanner.AddPage(1, longBack);
    }
}

// With colour reordering in the scanner record the session reads without a thread: the
// back side of the sheet waits in the page pool. The each-side flag changes nothing here.
class PoolTest : public ScanSessionTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(PoolTest, DuplexColourSheetServesTheBackFromThePagePool) {
    const DWORD width = 300, lines = 200;  // 180000 bytes a side: pieces of every buffer
    ColourWindow();
    vq::Settings().eachSide = GetParam();
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    emu::SetPixelInfo(scanner, width, lines);
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
    const int reversed[3] = {2, 1, 0};  // scanner order 6 to transfer order 1
    const Page f = ReadPage(3 * width * 10);
    EXPECT_EQ(8u, f.status);
    EXPECT_EQ(Reordered(front.bytes, reversed), f.bytes);
    EXPECT_GT(vq::PagePool().End, 0u);
    ASSERT_EQ(0u, SC_EndScan(handle, 0));
    const Page b = ReadPage(3 * width * 10);
    EXPECT_EQ(8u, b.status);
    EXPECT_EQ(Reordered(back.bytes, reversed), b.bytes);
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    EXPECT_EQ(257u, [&] {
        SC_BeginScan(handle, 1, 0, 0);
        SC_BeginScan(handle, 1, 0, 0);
        return SC_BeginScan(handle, 1, 0, 0);
    }());
}

INSTANTIATE_TEST_SUITE_P(EachSide, PoolTest, ::testing::Values(0u, 1u));

TEST_F(ScanSessionTest, PageTooLargeForItsPlanesFailsWithOutOfMemory) {
    UseReaderThread();
    ColourWindow();
    scanner.AddPage(0, emu::MakeGradientPage(8, 8, 3));
    emu::SetPixelInfo(scanner, 0x10000, 0x10000);  // 4 GiB a plane
    EXPECT_EQ(265u, SC_BeginScan(handle, 0, 0, 0));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
    emu::SetPixelInfo(scanner, 0x20000, 0x8000);
    EXPECT_EQ(265u, SC_BeginScan(handle, 1, 0, 0));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
}

TEST(ColourReorderTest, OrderCodesGiveThePositionsOfTheComponents) {
    BYTE px[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    vq::ReorderColours(px, 6, 0, 2);
    EXPECT_EQ(0x10, px[0]);
    EXPECT_EQ(0x30, px[1]);
    EXPECT_EQ(0x20, px[2]);
    EXPECT_EQ(0x60, px[4]);
    BYTE same[3] = {1, 2, 3};
    vq::ReorderColours(same, 3, 1, 0);
    EXPECT_EQ(2, same[1]);
    BYTE back[4] = {1, 2, 3, 9};
    vq::ReorderColours(back, 4, 6, 1);
    EXPECT_EQ(3, back[0]);
    EXPECT_EQ(1, back[2]);
    EXPECT_EQ(9, back[3]);  // not a whole pixel
}

}  // namespace
