// DIB accessors and the image log, the darkest-pixel reduction, edge maps and the strong
// edge copy, and the edge block maps.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <filesystem>
#include <random>

#include "formrec_support.h"

namespace fs = std::filesystem;

namespace {

// The bytes per row are rounded up to a multiple of four, so w 2 gives (6 + 3) / 4 * 4 = 8. A
// negative height marks a top-down image. The 0xFF fill makes each pixel white, and the header is
// then copied over the first 40 bytes with no colour table between it and the rows.
std::vector<uint8_t> dib24(int w, int h, bool bottomUp, LONG ppm = 11811) {
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = bottomUp ? h : -h;
    hd.biPlanes = 1;
    hd.biBitCount = 24;
    hd.biXPelsPerMeter = hd.biYPelsPerMeter = ppm;
    std::vector<uint8_t> d(40 + static_cast<size_t>((3 * w + 3) / 4 * 4) * h, 0xFF);
    memcpy(d.data(), &hd, 40);
    return d;
}

// The result points into the vector's own buffer, so it is valid while the vector lives and is not
// resized. DibRow on it gives writable pointers, which is how the tests paint pixels.
const BITMAPINFOHEADER* hdr(const std::vector<uint8_t>& d) { return reinterpret_cast<const BITMAPINFOHEADER*>(d.data()); }

TEST(Dib, RowBytesRowsAndColours) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    // Rows are padded to whole 32-bit units: 33 pixels at 1 bpp need two units, 8 bytes, and 9
    // pixels at 4 bpp are 36 bits, also 8 bytes. 16 bpp is not supported and gives -1.
    const struct {
        int bpp, width, bytes;
    } rows[] = {{24, 1, 4}, {24, 3, 12}, {1, 33, 8}, {8, 5, 8}, {4, 9, 8}, {32, 3, 12}, {16, 3, -1}};
    for (const auto& c : rows) {
        h.biBitCount = static_cast<WORD>(c.bpp);
        h.biWidth = c.width;
        EXPECT_EQ(c.bytes, DibRowBytes(&h)) << c.bpp << " bpp " << c.width;
    }
    std::vector<uint8_t> up = dib24(2, 3, true), down = dib24(2, 3, false);
    EXPECT_EQ(up.data() + 40 + 2 * 8, DibRow(hdr(up), 0));  // the last row in memory
    EXPECT_EQ(down.data() + 40, DibRow(hdr(down), 0));
    // Three bytes into the row is pixel x = 1. Its bytes lie in memory as blue, green, red.
    uint8_t* p = DibRow(hdr(up), 1) + 3;
    p[0] = 0x10, p[1] = 0x20, p[2] = 0x30;
    // The two accessors pack the same bytes differently: DibGetColor puts red highest and blue
    // lowest, while DibGetPixel puts blue in the top byte and leaves the lowest byte zero.
    EXPECT_EQ(0x302010u, DibGetColor(hdr(up), 1, 1));
    EXPECT_EQ(0x10203000u, DibGetPixel(hdr(up), 1, 1));
    EXPECT_EQ(DibImageSize(hdr(up)) + 40, DibTotalSize(hdr(up)));
}

TEST(ImageLog, FilesGoToThePageFolderWhenTheirBitIsSet) {
    testsupport::TempRoot root;
    // Bit 0x20000000 is what turns the image files on; the next test sets the same mask without
    // it.
    fptest::LogSetup log(root, 0x20000080 | 4);
    // The high byte of 0x1234 is the page, 0x12, which matches the folder img_12 registered below.
    const LogContext ctx{0, 0x1234, 1};
    const std::string base = fp_log_folder();
    SetImageLogFolder(base.c_str(), (base + "img_12\\").c_str(), 0, 0, &ctx);
    // Width 3 with a stride of 4: the 9s are row padding and must not reach the file.
    const uint8_t grey[] = {1, 2, 3, 9, 4, 5, 6, 9};
    EXPECT_EQ(1, WriteImageLogPgm("a.pgm", grey, 3, 2, 4, &ctx));
    // 17 is the whole file: 11 bytes of header text and 6 pixels.
    EXPECT_EQ(std::string("P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06", 17),
              testsupport::read_file(log.page_folder(0x1234) + "/a.pgm"));
    // Two rows of two blue-green-red pixels, each row padded from 6 to 8 bytes. The text file
    // lists red first, so 1 2 3 comes out as 3 2 1, and the rows keep their memory order.
    const uint8_t colour[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    EXPECT_EQ(1, WriteImageLogPpm("b.ppm", colour, 2, 2, &ctx));
    EXPECT_EQ("P3\n2 2 255\n3 2 1 6 5 4 9 8 7 12 11 10 ", testsupport::read_file(log.page_folder(0x1234) + "/b.ppm"));
    const int hist[3] = {5, 0, 7};
    EXPECT_EQ(1, WriteHistogramCsv("c.csv", hist, 3, 1, 2, &ctx));
    EXPECT_EQ(1, WriteHistogramCsv("c.csv", hist, 3, 1, 3, &ctx));  // above level 2: not written
    EXPECT_EQ("[NewFile]\n3,1\n5,0,7,\n", testsupport::read_file(log.page_folder(0x1234) + "/c.csv"));
    EXPECT_NE(std::string::npos, log.log().find(":Img - ImageLog[a.pgm] was created."));
    EXPECT_NE(std::string::npos, log.log().find(":Csv - Csv  Log[c.csv] was created."));
    const LogContext other{0, 0x3400, 1};  // page 0x34 has no folder
    EXPECT_EQ(0, WriteImageLogPgm("a.pgm", grey, 3, 2, 4, &other));
    TermLog();
}

TEST(ImageLog, NothingWithoutTheImageBit) {
    testsupport::TempRoot root;
    fptest::LogSetup log(root, 0x80 | 4);
    const LogContext ctx{0, 0x1234, 1};
    const std::string base = fp_log_folder();
    SetImageLogFolder(base.c_str(), (base + "img_12\\").c_str(), 0, 0, &ctx);
    const uint8_t grey[4] = {};
    EXPECT_EQ(0, WriteImageLogPgm("a.pgm", grey, 1, 1, 4, &ctx));
    EXPECT_FALSE(fs::exists(log.page_folder(0x1234) + "/a.pgm"));
    EXPECT_EQ(std::string::npos, log.log().find("Img - "));
    TermLog();
}

TEST(Reduction, ScaleFactorsAndSampling) {
    // The factor changes exactly at 7800 and 11800 pixels per metre. 5906 and 11811 are 150 and
    // 300 dpi, giving 1 and 3.
    const struct {
        LONG ppm;
        int n;
    } scales[] = {{7799, 1}, {7800, 2}, {11799, 2}, {11800, 3}, {5906, 1}, {11811, 3}};
    for (const auto& c : scales) EXPECT_EQ(c.n, fp_scale_factor(c.ppm)) << c.ppm;

    // A single dark pixel: at n 2 it is never sampled when x + y is odd; at n 1 and 3 always.
    for (int n = 1; n <= 3; ++n)
        for (int y = 4; y < 10; ++y)
            for (int x = 4; x < 10; ++x) {
                // A fresh white page for each position, so any black in the result can come from
                // this one pixel alone.
                std::vector<uint8_t> page = dib24(16, 15, true);
                memset(DibRow(hdr(page), y) + 3 * x, 0, 3);
                BITMAPINFOHEADER* r = ReduceByDarkest(hdr(page), n, 2 * n);
                ASSERT_NE(nullptr, r);
                // Sizes round up so that a partial last cell is kept: at n 3, 16 x 15 becomes 6 x
                // 5.
                EXPECT_EQ((16 + n - 1) / n, r->biWidth);
                EXPECT_EQ((15 + n - 1) / n, r->biHeight);
                bool dark = false;
                for (int Y = 0; Y < r->biHeight; ++Y)
                    for (int X = 0; X < r->biWidth; ++X) dark |= DibGetColor(r, X, Y) == 0;
                // At n 2 the pixel (4, 5) has the odd sum 9 and is lost, while (5, 5) has the sum
                // 10 and shows up.
                EXPECT_EQ(!(n == 2 && (x + y) % 2 == 1), dark) << "n " << n << " at " << x << "," << y;
                // The reduced image is a malloc block that the caller owns.
                free(r);
            }
}

TEST(Reduction, ThinRulesSurviveAtEveryScale) {
    for (int n = 1; n <= 3; ++n)
        for (int at = 10; at < 13; ++at) {
            formtest::FormCanvas c(60, 60);
            c.hrule(5, 55, at, 1);
            c.vrule(at + 20, 5, 55, 1);
            const std::vector<uint8_t> page = c.packed_dib24(n == 1 ? 150 : n == 2 ? 200 : 300);
            BITMAPINFOHEADER* r = ReduceByDarkest(hdr(page), n, 2 * n);
            int darkRows = 0, darkColumns = 0;
            for (int Y = 0; Y < r->biHeight; ++Y) darkRows += DibGetColor(r, 10 / n + 20 / n, Y) == 0;
            // Source row 40 is inside the vertical rule's span and well below the horizontal rule,
            // so a black cell here comes from the vertical one.
            for (int X = 0; X < r->biWidth; ++X) darkColumns += DibGetColor(r, X, 40 / n) == 0;
            EXPECT_GE(darkRows, 1) << n;
            EXPECT_GE(darkColumns, 1) << n;
            free(r);
        }
}

TEST(EdgeMaps, StrongEdgesMoveOntoTheDarkerSide) {
    const int W = 5, H = 5;
    // A copy needs a negative difference that is strong enough: dy -35 moves and -34 does not, and
    // the positive cases stay put. With dx -100 and dy 0 the angle is exactly pi and no copy is
    // made, while dy 1 brings it just under pi and the edge is copied to the right.
    const struct {
        int dx, dy;
        int movedTo;  // offset of the copy from (2, 2): 0 none, 1 right, W down
    } cases[] = {{-100, 0, 0}, {-100, 1, 1}, {0, -35, W}, {0, -34, 0}, {100, 1, 0}, {0, 35, 0}};
    for (const auto& c : cases) {
        std::vector<double> p(W * H, 0.0), d(W * H, 0.0), p2(W * H), d2(W * H);
        // The centre cell, index 12, so that both the right neighbour 13 and the lower neighbour
        // 17 are inside the map.
        const int k = 2 * W + 2;
        p[k] = sqrt(static_cast<double>(c.dx * c.dx + c.dy * c.dy));
        d[k] = atan2(static_cast<double>(c.dy), static_cast<double>(c.dx));
        fp_copy_strong_edges(p.data(), d.data(), W, H, p2.data(), d2.data());
        for (int i = 0; i < W * H; ++i) {
            // The source edge stays where it was; a move adds a second cell and leaves all others
            // zero.
            const bool expected = i == k || (c.movedTo && i == k + c.movedTo);
            EXPECT_EQ(expected, p2[i] != 0) << c.dx << "," << c.dy << " at " << i;
        }
    }
}

TEST(EdgeMaps, DifferencesOfTheStrongestChannel) {
    std::vector<uint8_t> page = dib24(3, 3, true);
    uint8_t* row0 = DibRow(hdr(page), 0);
    row0[3] = 155, row0[4] = 255, row0[5] = 55;  // pixel (1, 0): blue -100, red -200
    double power[9], dir[9], ext[4];
    fp_edge_maps(hdr(page), power, dir, ext, nullptr, nullptr);
    // Differences are the next pixel minus this one, taken from the channel that changes most: red
    // 55 - 255 = -200 wins over blue's -100.
    EXPECT_DOUBLE_EQ(200.0, power[0]);  // dx -200 (red), dy 0
    EXPECT_DOUBLE_EQ(atan2(0.0, -200.0), dir[0]);
    EXPECT_DOUBLE_EQ(sqrt(200.0 * 200 + 200.0 * 200), power[1]);  // dx 200, dy 200
    // These cells lack a right or a lower neighbour to subtract from, so their power is zero.
    for (int i : {2, 5, 6, 7, 8}) EXPECT_EQ(0.0, power[i]);        // last row and column
    // The first extreme is the largest power in the map, here about 282.8.
    EXPECT_DOUBLE_EQ(ext[0], power[1]);
}

TEST(BlockMaps, ThresholdLeavesTheTopFifthSet) {
    int hist[256] = {};
    // 80 percent of 1000 is 800. The running sum stays at 700 through level 9 and jumps to 900 at
    // level 10, so 9 is the last level below the limit and levels from 10 up count as edges.
    hist[0] = 700, hist[10] = 200, hist[255] = 100;
    EXPECT_EQ(9, fp_power_threshold(hist, 1000));
    int flat[256] = {};
    // The sum passes 800 at level 0 already, so the threshold stays at its starting value of 0.
    flat[0] = 1000;
    EXPECT_EQ(0, fp_power_threshold(flat, 1000));
}

// Naive threshold and 3 x 3 closing (with the outermost ring cleared).
std::vector<uint8_t> naive_closed(const std::vector<double>& power, int W, int H) {
    double P = 0;
    for (double v : power) P = std::max(P, v);
    // The floor of 1 avoids dividing by zero on an empty map; otherwise the strongest power scales
    // to 255.
    const double M = std::max(1.0, P);
    int hist[256] = {};
    for (double v : power) ++hist[static_cast<int>(v * 255 / M)];
    int T = 0;
    long long run = 0;
    for (int k = 0; k < 256; ++k) {
        run += hist[k];
        if (run < 0.8 * (W * H)) T = k;
        else break;
    }
    std::vector<uint8_t> b(W * H), dil(W * H, 0), out(W * H, 0);
    for (int i = 0; i < W * H; ++i) b[i] = static_cast<int>(power[i] * 255 / M) > T;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Neighbours outside the map are skipped, so the dilation treats them as
                    // unset.
                    const int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < H && xx >= 0 && xx < W && b[yy * W + xx]) dil[y * W + x] = 1;
                }
    // The erosion visits inner cells alone, which leaves the outer ring at zero.
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) all = all && dil[(y + dy) * W + x + dx];
            out[y * W + x] = all ? 255 : 0;
        }
    return out;
}

TEST(BlockMaps, BinaryMapIsTheThresholdedClosing) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const int W = 8 + static_cast<int>(rng() % 40), H = 8 + static_cast<int>(rng() % 40);
        std::vector<double> power(W * H), dir(W * H, kHalfPi);
        // About three quarters of the cells are zero, a little under the 80 percent limit, so the
        // threshold usually lands among the nonzero levels.
        for (double& v : power) v = rng() % 4 == 0 ? static_cast<double>(rng() % 400) : 0.0;
        EdgeBlockMaps maps;
        ASSERT_EQ(0, BuildEdgeBlockMaps(power.data(), dir.data(), W, H, 9446, 10, nullptr, nullptr, &maps));
        // The map is copied out and compared before release gives up its buffers.
        EXPECT_EQ(naive_closed(power, W, H), std::vector<uint8_t>(maps.binary, maps.binary + W * H)) << round;
        maps.release();
    }
}

TEST(BlockMaps, ABlockRowNeedsItsFillRatio) {
    // Mode 0x26: blocks of 32 columns, rH 0.9, no filters.
    for (int pixels : {29, 28}) {
        const int W = 32, H = 20;
        std::vector<double> power(W * H, 0.0), dir(W * H, 0.0);
        // The line starts at column 1 because the closing clears the outermost ring, so a pixel at
        // column 0 would not count.
        for (int x = 1; x <= pixels; ++x) power[10 * W + x] = 100, dir[10 * W + x] = -kHalfPi;
        EdgeBlockMaps maps;
        ASSERT_EQ(0, BuildEdgeBlockMaps(power.data(), dir.data(), W, H, 0x26, 10, nullptr, nullptr, &maps));
        EXPECT_EQ(pixels == 29 ? 255 : 0, maps.hmap[10 * maps.hCells]) << pixels;
        maps.release();
    }
}

TEST(BlockMaps, SpreadsAndFilters) {
    // A spread reaching row 0 collapses to the peak on that side.
    const int count[8] = {9, 9, 9, 10, 1, 0, 0, 0};
    const uint8_t seeds[8] = {0, 0, 0, 255, 0, 0, 0, 0};
    uint8_t set[8] = {};
    fp_spread(count, 8, seeds, set);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 255, 0, 0, 0, 0}), std::vector<uint8_t>(set, set + 8));

    // Band clearing in the default band keeps the last row.
    const int cells = 6, rows = 40;
    std::vector<uint8_t> map(cells * rows, 255);
    // With a band of 10, rows 0 to 9 and 29 to 38 are cleared and row 39 keeps its 255.
    ClearEdgeBandsH(map.data(), cells, rows, 10);
    for (int y = 0; y < rows; ++y)
        EXPECT_EQ((y >= 10 && y < rows - 11) || y == rows - 1 ? 255 : 0, map[y * cells]) << y;

    // A lone block column set over 150 rows goes, over 100 stays.
    for (int run : {150, 100}) {
        // Three columns give the middle one an empty neighbour on each side. Row 50, checked
        // below, lies inside both runs.
        std::vector<uint8_t> m(3 * 200, 0);
        for (int y = 20; y < 20 + run; ++y) m[y * 3 + 1] = 255;
        fp_remove_tall_runs(m.data(), 3, 200);
        EXPECT_EQ(run == 100 ? 255 : 0, m[50 * 3 + 1]) << run;
    }
}

}  // namespace
