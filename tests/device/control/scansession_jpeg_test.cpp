#include <cstdlib>

#include "scansession_support.h"

namespace {

using namespace session_test;

// Mean absolute difference of two images of one size (JPEG is lossy).
double Difference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / a.size();
}

TEST_F(ScanSessionTest, JpegPageGetsAJfifHeaderOnItsFirstBlockOnly) {
    ColourWindow(128);
    const emu::PageImage page = emu::MakeJpegPage(96, 64, 3);
    ASSERT_NE(0xE0, page.bytes[3]);  // the scanner's stream has no JFIF segment
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, 96, 64);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    std::vector<BYTE> first(1000);
    DWORD got = 0, end = 0;
    ASSERT_EQ(0u, SC_ReadImage(handle, 1000, first.data(), &got, &end));
    ASSERT_EQ(1000u, got);  // 982 bytes of the stream and the 18 of the header
    const BYTE header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x01,
                           0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(first.data(), header, sizeof(header)));
    EXPECT_EQ(0, std::memcmp(first.data() + 20, page.bytes.data() + 2, 980));
    Page rest = ReadPage(4096);
    EXPECT_EQ(8u, rest.status);
    EXPECT_EQ(0, std::memcmp(rest.bytes.data(), page.bytes.data() + 982, 16));  // no second header
    std::vector<BYTE> stream = first;
    stream.insert(stream.end(), rest.bytes.begin(), rest.bytes.end());
    EXPECT_EQ(page.bytes.size() + 18, stream.size());
    emu::PageImage decoded;
    std::string error;
    ASSERT_TRUE(emu::DecodeJpeg(stream, &decoded, &error)) << error;
    EXPECT_EQ(96u, decoded.width);
    EXPECT_LT(Difference(emu::MakeGradientPage(96, 64, 3).bytes, decoded.bytes), 4.0);
}

// One stream with both sides, its restart intervals alternating: the session gives the
// driver the front and keeps the back in the page pool; each is a JPEG of its own.
class SplitTest : public ScanSessionTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(SplitTest, InterleavedTwoSideStreamSplitsIntoTwoJpegImages) {
    const DWORD width = 128, lines = 96;
    ColourWindow(128);
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    const emu::PageImage stream = emu::MakeInterleavedJpegPage(front, back);
    scanner.AddPage(0, stream);
    emu::SetPixelInfo(scanner, 2 * width, lines);
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    // The whole stream in one read, or in blocks that cut markers and segments.
    const Page f = ReadPage(GetParam());
    EXPECT_EQ(8u, f.status);
    ASSERT_EQ(0u, SC_EndScan(handle, 0));
    const Page b = ReadPage(GetParam());
    EXPECT_EQ(8u, b.status);

    for (const auto* side : {&f, &b}) {
        emu::PageImage decoded;
        std::string error;
        ASSERT_TRUE(emu::DecodeJpeg(side->bytes, &decoded, &error)) << error;
        EXPECT_EQ(width, decoded.width);
        EXPECT_EQ(lines, decoded.lines);
        EXPECT_LT(Difference((side == &f ? front : back).bytes, decoded.bytes), 4.0);
        EXPECT_EQ(0xD9, side->bytes.back());
        EXPECT_EQ(0xE0, side->bytes[3]);  // JFIF header on each side
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SplitTest, ::testing::Values(0x20000u, 1001u));

TEST(JpegSplitTest, RestartMarkersAreRenumberedPerSide) {
    // Header: SOI, SOF0 (width 32), SOS; then intervals D0 D1 D2 D3 and EOI.
    std::vector<BYTE> stream = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x11,
                                0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    const size_t header = stream.size();
    const std::vector<BYTE> body = {0xA0, 0xFF, 0x00, 0xFF, 0xD0, 0xB0, 0xFF, 0xD1, 0xA1, 0xFF, 0xD2, 0xB1,
                                    0xFF, 0xD3, 0xA2, 0xFF, 0xD4, 0xB2, 0xFF, 0xD9};
    stream.insert(stream.end(), body.begin(), body.end());
    const std::vector<BYTE> wantMine = {0xA0, 0xFF, 0x00, 0xFF, 0xD0, 0xA1, 0xFF, 0xD1, 0xA2, 0xFF, 0xD9};
    const std::vector<BYTE> wantOther = {0xB0, 0xFF, 0xD0, 0xB1, 0xFF, 0xD1, 0xB2, 0xFF, 0xD9};
    // Cut after every byte (the marker state carries over; the requested side ends with
    // EOI whichever call sees the stream's EOI).
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<BYTE> copy = stream;
        vq::JpegSplitState state;
        std::vector<BYTE> mine, other, part;
        vq::SplitJpegStream(state, copy.data(), static_cast<DWORD>(cut), part, other);
        mine = part;
        part.clear();
        vq::SplitJpegStream(state, copy.data() + cut, static_cast<DWORD>(copy.size() - cut), part, other);
        mine.insert(mine.end(), part.begin(), part.end());
        ASSERT_EQ(header + wantMine.size(), mine.size()) << cut;
        EXPECT_EQ(0x10, mine[10]);  // the width halved in both
        EXPECT_EQ(0x10, other[10]);
        EXPECT_EQ(wantMine, std::vector<BYTE>(mine.begin() + header, mine.end())) << cut;
        EXPECT_EQ(wantOther, std::vector<BYTE>(other.begin() + header, other.end())) << cut;
    }
}

}  // namespace
