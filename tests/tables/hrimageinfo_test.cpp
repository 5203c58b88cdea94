// Image information and the ruled-line planes built from it.
#include <gtest/gtest.h>

#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "form_render.h"
#include "O9iptablecore.h"
#include "hrimageinfo.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "table_images.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using formtest::FormCanvas;
using tabletest::WorkImages;
using formtest::draw_layout;

// Owns one record for a test: it starts zeroed and is freed when the scope ends, also when a
// failed ASSERT leaves the test early. A refused build must therefore leave something that
// hrimageinfo_free accepts, and a second free after an explicit one must do no harm.
struct Info {
    HRIMAGEINFO info{};
    ~Info() { hrimageinfo_free(&info); }
    HRIMAGEINFO* operator->() { return &info; }
    HRIMAGEINFO* get() { return &info; }
};

// Compares byte by byte, so padding inside a record counts too; a length of 0 gives true.
bool all_zero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(ImageParam, WindowFollowsTheResolution) {
    const struct {
        // The expected windows are odd, so each has a middle pixel, and 5 is the smallest, also
        // for a negative resolution. 70000 is stored as 70000 - 65536 = 4464, and the window of 93
        // fits that stored value: 600 gives 13, and 4464 is about seven times as much.
        int dpi, window, stored;
    } cases[] = {{200, 5, 200}, {300, 7, 300}, {600, 13, 600}, {100, 5, 100}, {72, 5, 72},
                 {-300, 5, -300}, {70000, 93, 4464}};
    for (const auto& c : cases) {
        HRIMAGEPARAM p;
        hrimageinfo_init_param(&p, c.dpi, -0.1, 5, 10);
        EXPECT_EQ(c.stored, p.dpi) << c.dpi;
        EXPECT_EQ(c.window, p.window) << c.dpi;
        EXPECT_EQ(10, p.min_contrast);
        EXPECT_DOUBLE_EQ(-0.1, p.niblack_weight);
    }
}

// One record serves the whole series of refused calls, so the zero check after them shows that
// none of them wrote to it before returning 2. The accepted call at the end then builds into that
// same record.
TEST(ImageInfo, RefusesBadInputBeforeAllocatingAndClipsALongRegion) {
    WorkImages im(FormCanvas(40, 30));
    HRIMAGEPARAM p;
    hrimageinfo_init_param(&p, 200, -0.1, 5, 10);
    Info info;
    const uint8_t* rgb = im.rgb.data();
    const uint8_t* grey = im.grey.data();
    const uint8_t* bits = im.bits.data();
    // Each call from here on spoils one argument of an otherwise valid call, so a failure points
    // at the check that is missing.
    EXPECT_EQ(2, hrimageinfo_build(nullptr, 40, 30, 200, nullptr, rgb, grey, bits, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 0, 30, 200, nullptr, rgb, grey, bits, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, -1, 200, nullptr, rgb, grey, bits, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, nullptr, nullptr, grey, bits, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, nullptr, rgb, nullptr, bits, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, nullptr, rgb, grey, nullptr, &p));
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, nullptr, rgb, grey, bits, nullptr));
    // Region coordinates are 16-bit, so columns beyond 65535 could not be named; a width of 70000
    // is refused for its size alone, however small the height.
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 70000, 30, 200, nullptr, rgb, grey, bits, &p));
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so this also fails if the size is
    // computed in 32-bit arithmetic before it is compared.
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 65536, 65536, 200, nullptr, rgb, grey, bits, &p));  // block > 2 GiB
    // In turn: x1 past x2, y1 past y2, a start at column 40 of a 40-pixel width, and a start at
    // row 30 of a 30-pixel height. A start outside the image is refused, while an end outside it
    // is only clipped, as the last part of this test shows.
    const HRREGION bad[] = {{10, 5, 9, 20}, {10, 21, 20, 20}, {40, 0, 45, 10}, {0, 30, 10, 35}};
    for (const HRREGION& r : bad) EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, &r, rgb, grey, bits, &p));
    // A window of 1 has the radius 1 / 2 = 0, so the samples taken one radius away would all fall
    // on the pixel itself.
    HRIMAGEPARAM noWindow = p;
    noWindow.window = 1;
    EXPECT_EQ(2, hrimageinfo_build(info.get(), 40, 30, 200, nullptr, rgb, grey, bits, &noWindow));
    EXPECT_TRUE(all_zero(info.get(), sizeof(HRIMAGEINFO)));

    // Only the far corner is moved, to the last column and row: 900 becomes 40 - 1 = 39 and 700
    // becomes 30 - 1 = 29. The start is kept.
    const HRREGION longer{5, 6, 900, 700};
    ASSERT_EQ(0, hrimageinfo_build(info.get(), 40, 30, 200, &longer, rgb, grey, bits, &p));
    EXPECT_EQ(5, info->region.x1);
    EXPECT_EQ(6, info->region.y1);
    EXPECT_EQ(39, info->region.x2);
    EXPECT_EQ(29, info->region.y2);
}

// Pins the sizes and the order of the parts inside the single work block. Both dimensions are odd,
// so rounding shows: the half size is rounded up, (41 + 1) / 2 = 21 and (23 + 1) / 2 = 12, and
// byte rows are padded to a multiple of 4, 41 to 44 and 123 to 124.
TEST(ImageInfo, OneBlockInThePartsOrder) {
    WorkImages im(FormCanvas(41, 23));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    EXPECT_EQ(21, info->half_width);
    EXPECT_EQ(12, info->half_height);
    EXPECT_EQ(6, info->bytes_per_row1);
    EXPECT_EQ(44, info->stride8);
    EXPECT_EQ(124, info->stride24);
    // Padded rows of the half-size images: 3 * 21 = 63 bytes become 64, and 21 become 24.
    const int half24 = 64, half8 = 24;
    // The term 3 * 6 * 23 joins two parts, one bit per pixel for region_bits and two bits per
    // pixel for planes at the block's end. The ten bytes per full-size pixel are 4 of nib_info and
    // 6 of sobel_plane. The sum is 414 + 768 + 288 + 9430 + 1512 = 12412.
    EXPECT_EQ(3 * 6 * 23 + half24 * 12 + half8 * 12 + 10 * 41 * 23 + 6 * 21 * 12, info->work_size);
    uint8_t* p = info->work;
    // From here p walks through the block: each check adds the size of the part before it, so one
    // wrong size makes the later checks fail as well. The checks must stay in this order.
    EXPECT_EQ(p, info->region_bits);
    EXPECT_EQ(p += 6 * 23, info->half_rgb24);
    EXPECT_EQ(p += half24 * 12, info->half_gray8);
    EXPECT_EQ(p += half8 * 12, reinterpret_cast<uint8_t*>(info->nib_info));
    EXPECT_EQ(p += 4 * 41 * 23, reinterpret_cast<uint8_t*>(info->sobel_plane));
    EXPECT_EQ(p += 6 * 41 * 23, reinterpret_cast<uint8_t*>(info->half_sobel_plane));
    EXPECT_EQ(p += 6 * 21 * 12, info->planes);
    // The colour image is not copied: the record points into the caller's buffer, which has to
    // outlive it.
    EXPECT_EQ(im.rgb.data(), info->rgb24);
    // Built without a region, the record gets the whole image, with both ends inclusive.
    EXPECT_EQ(0, info->region.x1);
    EXPECT_EQ(40, info->region.x2);

    // Release gives back the block and clears what belongs to it, but leaves the dimensions
    // readable; free clears the whole record. Freeing a null pointer is allowed.
    hrimageinfo_release(info.get());
    EXPECT_EQ(nullptr, info->work);
    EXPECT_EQ(0, info->work_size);
    EXPECT_EQ(nullptr, info->planes);
    EXPECT_EQ(41, info->width);  // the rest stays
    hrimageinfo_free(info.get());
    EXPECT_TRUE(all_zero(info.get(), sizeof(HRIMAGEINFO)));
    hrimageinfo_free(nullptr);
}

TEST(ImageInfo, WhitePageOddSizes) {
    WorkImages im(FormCanvas(41, 23));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    // A page of a single grey value has no two classes to separate, and the grey level comes out
    // as 127; an all-ink page further down gives 127 too. The gradient levels are 0 because there
    // are no edges.
    EXPECT_EQ(127, info->gray_otsu);
    EXPECT_EQ(0, info->sobel_otsu);
    EXPECT_EQ(0, info->half_sobel_otsu);
    // The record has no field used here for the half-size strides, so they are worked out again:
    // 21 gives 24 bytes and 63 gives 64.
    const int hs8 = (info->half_width + 3) / 4 * 4, hs24 = (3 * info->half_width + 3) / 4 * 4;
    for (int Y = 0; Y < info->half_height; ++Y)
        for (int X = 0; X < info->half_width; ++X) {
            // White has to stay 255 when halved. Quarters cut to whole numbers would give 4 * 63 =
            // 252.
            ASSERT_EQ(255, info->half_gray8[Y * hs8 + X]) << X << "," << Y;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(255, info->half_rgb24[Y * hs24 + 3 * X + c]) << X << "," << Y;
        }
    // Covers the padding bits at the end of each row and the border pixels as well as the paper.
    EXPECT_TRUE(all_zero(info->region_bits, static_cast<size_t>(info->bytes_per_row1) * info->height));
}

// A 3 x 3 page gives a 2 x 2 half image whose last column and row have only one source column or
// row, which counts twice. The greys are multiples of 4, so quartering them loses nothing and the
// expected sums are exact.
TEST(ImageInfo, HalfImagesSumQuartersAndDoubleAtOddEdges) {
    FormCanvas page(3, 3);
    const uint32_t grey[3][3] = {{0x101010, 0x202020, 0x646464}, {0x303030, 0x404040, 0xC8C8C8}, {0x0C0C0C, 0x888888, 0x282828}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) page.set(x, y, grey[y][x]);
    WorkImages im(page);
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const uint8_t* h = info->half_gray8;  // rows of 4 bytes
    // 4 + 8 + 12 + 16 = 40. The next three values are (25 + 50) * 2 = 150, (3 + 34) * 2 = 74 and
    // 10 * 4 = 40.
    EXPECT_EQ(16 / 4 + 32 / 4 + 48 / 4 + 64 / 4, h[0]);
    EXPECT_EQ((100 / 4 + 200 / 4) * 2, h[1]);   // last half column of an odd width
    EXPECT_EQ((12 / 4 + 136 / 4) * 2, h[4]);    // last half row of an odd height
    EXPECT_EQ((40 / 4) * 4, h[5]);              // the corner
    EXPECT_EQ(16 / 4 + 32 / 4 + 48 / 4 + 64 / 4, info->half_rgb24[0]);
    // Byte 5 is the third channel of the second half pixel, so it shows that the edge column is
    // doubled in the colour image too.
    EXPECT_EQ((100 / 4 + 200 / 4) * 2, info->half_rgb24[5]);
}

TEST(ImageInfo, RegionFromTheLeftEdgeIsBinarizedFromColumnOne) {
    FormCanvas page(30, 12, 0x000000);  // all ink: the grey Otsu level is 127
    WorkImages im(page);
    Info info;
    // The region names the whole image, yet the outermost rows and columns must stay 0: the rule
    // for a bit looks at the 3 x 3 block round the pixel, which does not fit there.
    const HRREGION region{0, 0, 29, 11};
    ASSERT_EQ(0, im.build(info.get(), 200, &region));
    EXPECT_EQ(127, info->gray_otsu);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x) {
            // A flat page has no gradient over the level, so each inner pixel is compared with the
            // grey level alone: 0 < 127 sets the bit.
            const bool inside = x >= 1 && x <= 28 && y >= 1 && y <= 10;
            ASSERT_EQ(inside ? 1 : 0, hrimageinfo_bit(info->region_bits, x, y, info->bytes_per_row1)) << x << "," << y;
        }
}

TEST(ImageInfo, GradientsOfAStep) {
    FormCanvas page(20, 10);
    page.fill(10, 0, 19, 9, 0x000000);  // white left, ink right
    WorkImages im(page);
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    // sobel_plane has exactly width records per row, without the padding the byte images have.
    // Column 9 is the last white one, so its right neighbours are ink and its left ones white.
    const SOBELINFO& edge = info->sobel_plane[5 * 20 + 9];
    EXPECT_EQ(-255, edge.gx);  // (0 - 255 * 4) / 4: ink on the right
    EXPECT_EQ(0, edge.gy);
    EXPECT_EQ(255, edge.magnitude);
    // Five columns into the ink the neighbours on both sides are equal, so the differences cancel
    // to 0.
    const SOBELINFO& inside = info->sobel_plane[5 * 20 + 15];
    EXPECT_EQ(0, inside.magnitude);
    EXPECT_GT(info->sobel_otsu, 0);
    // Ink is dark in the binarized region, paper light.
    EXPECT_EQ(1, hrimageinfo_bit(info->region_bits, 14, 5, info->bytes_per_row1));
    EXPECT_EQ(0, hrimageinfo_bit(info->region_bits, 4, 5, info->bytes_per_row1));
}

TEST(ImageInfo, SquareRootsAndBlockStatistics) {
    // 1023 and 255 are one below a square and give the lower root, 31 and 15. 65024 is one below
    // 255 * 255 as well, but 255 is expected there, so a plain floor, which gives 254, could not
    // replace this routine.
    EXPECT_EQ(31, hrimageinfo_isqrt(1023));
    EXPECT_EQ(32, hrimageinfo_isqrt(1024));
    EXPECT_EQ(255, hrimageinfo_isqrt(65024));
    EXPECT_EQ(255, hrimageinfo_isqrt(65025));
    EXPECT_EQ(0, hrimageinfo_isqrt(0));
    EXPECT_EQ(15, hrimageinfo_isqrt(255));

    const uint8_t block[2 * 4] = {0, 0, 100, 100, 0, 0, 100, 100};
    int t = -1, m = -1, s = -1;
    // Half the pixels are 0 and half 100: the mean is 400 / 8 = 50, the mean of the squares 40000
    // / 8 = 5000, and 5000 - 50 * 50 = 2500 has the root 50. The weight is in 64ths; -6 is what
    // -0.1 * 64 comes to when truncated.
    ASSERT_EQ(0, hrimageinfo_block_stats(block, 4, 4, 2, 8, -6, &t, &m, &s));
    EXPECT_EQ(50, m);
    EXPECT_EQ(50, s);
    EXPECT_EQ(50 - 4, t);  // 50 + (-6 * 50) / 64, truncated
    // With weight 0 the deviation plays no part in the threshold and is reported as 0, although
    // this block's is 50. nib_of_pixel below keeps the same rule.
    ASSERT_EQ(0, hrimageinfo_block_stats(block, 4, 4, 2, 8, 0, &t, &m, &s));
    EXPECT_EQ(0, s);
    EXPECT_EQ(50, t);
    // A pixel count of 0 would leave no divisor for the mean, so the call returns -1.
    EXPECT_EQ(-1, hrimageinfo_block_stats(block, 4, 4, 2, 0, -6, &t, &m, &s));
    int c, hi, lo;
    // The threshold splits the block: values below it form the low class, the others the high one,
    // and the contrast is the distance of the class means, here 100 - 0.
    hrimageinfo_class_contrast(block, 4, 4, 2, 46, &c, &hi, &lo);
    EXPECT_EQ(100, c);
    EXPECT_EQ(4, hi);
    EXPECT_EQ(4, lo);
    // No byte is below 0, so the 8 pixels form the high class; with an empty low class the
    // contrast is 0.
    hrimageinfo_class_contrast(block, 4, 4, 2, 0, &c, &hi, &lo);
    EXPECT_EQ(0, c);
    EXPECT_EQ(8, hi);
}

// The threshold information of one pixel by its rules: an edge pixel (either gradient over
// half its Otsu level) from its whole window, any other from its five samples.
NIBINFO nib_of_pixel(const HRIMAGEINFO* info, int x, int y, int r, int k64) {
    // There is no bounds check here: the caller must pass a pixel at least r away from each
    // border, or the window and the samples leave the image.
    const int s = info->stride8;
    const uint8_t* c = info->gray8 + static_cast<size_t>(y) * s + x;
    NIBINFO nb{};
    // The half-size gradient is looked up at (x / 2, y / 2), so four full-size pixels share one
    // value. Both comparisons are strict: with a level of 0 a magnitude of 0 is not an edge.
    const bool edge = info->sobel_plane[static_cast<size_t>(y) * info->width + x].magnitude > info->sobel_otsu / 2 ||
                      info->half_sobel_plane[static_cast<size_t>(y / 2) * info->half_width + x / 2].magnitude >
                          info->half_sobel_otsu / 2;
    if (edge) {
        const int win = 2 * r + 1;
        int t, m, sd, contrast, hi, lo;
        // The window starts r rows and r columns before the pixel. The contrast call after this
        // needs the threshold t found here, before it is narrowed to a byte.
        hrimageinfo_block_stats(c - r * s - r, s, win, win, win * win, k64, &t, &m, &sd);
        hrimageinfo_class_contrast(c - r * s - r, s, win, win, t, &contrast, &hi, &lo);
        nb.mean = static_cast<uint8_t>(std::min(m, 255));
        nb.deviation = static_cast<uint8_t>(std::max(0, std::min(sd, 255)));
        // A threshold outside 0 to 254 is stored as 255, on both sides: -3 and 300 both become
        // 255, so a strongly negative weight does not give 0.
        nb.threshold = static_cast<uint8_t>(t >= 0 && t < 255 ? t : 255);
        nb.contrast = static_cast<uint8_t>(std::min(contrast, 255));
        return nb;
    }
    // The samples are the pixel itself and those r to its left, right, above and below; the rest
    // of the window is not read.
    const int v[5] = {c[0], c[-r], c[r], c[-r * s], c[r * s]};
    int sum = 0, squares = 0;
    for (int q : v) sum += q, squares += q * q;
    // Both divisions truncate before the subtraction, so the order matters for an exact match. The
    // mean of five bytes is at most 255, which is why it needs no upper limit when stored below.
    const int m = sum / 5, variance = std::max(0, squares / 5 - m * m);
    const int sd = k64 == 0 ? 0 : hrimageinfo_isqrt(variance);
    const int t = k64 == 0 ? m : m + static_cast<int>(static_cast<int64_t>(k64) * sd / 64);
    int sumLo = 0, nLo = 0, sumHi = 0, nHi = 0;
    // The comma expression adds the sample to one class's sum and then counts it in the same
    // class. A sample equal to t belongs to the high class.
    for (int q : v) (q < t ? sumLo : sumHi) += q, ++(q < t ? nLo : nHi);
    // Asking for both classes to be filled also keeps the divisions from having a zero divisor.
    const int contrast = nLo && nHi ? std::abs(sumLo / nLo - sumHi / nHi) : 0;
    nb.mean = static_cast<uint8_t>(m);
    nb.deviation = static_cast<uint8_t>(std::min(sd, 255));
    nb.threshold = static_cast<uint8_t>(t >= 0 && t < 255 ? t : 255);
    nb.contrast = static_cast<uint8_t>(std::min(contrast, 255));
    return nb;
}

TEST(ImageInfo, ThresholdInformationFollowsThePixelRulesOnVariedPages) {
    // The fixed seed makes pages and regions the same on each run, so a reported pixel can be
    // found again.
    std::mt19937 rng(114);
    std::vector<FormCanvas> pages;
    // Page size, grid and noise grow with the seed: the first page is 367 x 283 with noise 6, the
    // third 441 x 329 with noise 14.
    for (int seed = 1; seed <= 3; ++seed) {
        FormCanvas page(330 + 37 * seed, 260 + 23 * seed);
        draw_layout(page, formtest::seeded_grid(seed, page.width(), page.height(), 3 + seed, 4, 3));
        page.dashed_hrule(20, page.width() - 20, page.height() / 2 + 3, 2, 2, 3);  // dotted
        page.dashed_vrule(page.width() / 3 + 5, 15, page.height() - 15, 1, 6, 4);
        page.text(40, 40, 12, 14, seed);
        page.specks(0, 0, page.width() - 1, page.height() - 1, 200, seed);
        page.noise(2 + 4 * seed, seed);
        pages.push_back(page);
    }
    // Neighbouring greys are unrelated here, so strong gradients are spread over the page instead
    // of following rules and letters.
    FormCanvas grey(211, 173);  // random grey everywhere
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const uint32_t g = rng() & 0xFF;
            grey.set(x, y, g * 0x010101u);
        }
    pages.push_back(grey);
    // dpi 200, 300, 700 and 800: windows of 5, 7, 15 and 17 pixels.
    const struct {
        int dpi;
        double k;
    } runs[] = {{200, -0.1}, {300, 0.0}, {700, 0.35}, {800, -0.2}, {200, 40000.0}, {300, -3.0}};
    for (const FormCanvas& page : pages) {
        const WorkImages im(page);
        for (const auto& run : runs) {
            // Up to 8 pixels are cut from each side at random, so the region is sometimes nearer
            // to the border than the window's radius and sometimes farther away.
            const HRREGION region{static_cast<uint16_t>(rng() % 9), static_cast<uint16_t>(rng() % 9),
                                  static_cast<uint16_t>(im.width - 1 - rng() % 9),
                                  static_cast<uint16_t>(im.height - 1 - rng() % 9)};
            Info info;
            ASSERT_EQ(0, im.build(info.get(), run.dpi, &region, run.k));
            const int r = info->param.window / 2;
            const double k64d = run.k * 64.0;
            // The weight in 64ths is limited before the conversion to int: 40000 * 64 = 2560000
            // becomes 1048576, while -3.0 gives -192 and stays.
            const int k64 = k64d >= 1048576.0 ? 1048576 : k64d <= -1048576.0 ? -1048576 : static_cast<int>(k64d);
            // Records are filled for the region grown by r, since binarizing a pixel asks
            // neighbours r away, but only where a whole window fits the image. With r = 2, a
            // region from x = 5 is filled from 3, and one from x = 1 from 2.
            const int x1 = std::max(r, region.x1 - r), x2 = std::min(im.width - r - 1, region.x2 + r);
            const int y1 = std::max(r, region.y1 - r), y2 = std::min(im.height - r - 1, region.y2 + r);
            int edges = 0;
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x) {
                    const NIBINFO got = info->nib_info[static_cast<size_t>(y) * im.width + x];
                    NIBINFO want{};
                    // Outside the grown range the expected record stays zero, so the comparison
                    // also catches records written too far out.
                    if (x >= x1 && x <= x2 && y >= y1 && y <= y2) want = nib_of_pixel(info.get(), x, y, r, k64);
                    edges += info->sobel_plane[static_cast<size_t>(y) * im.width + x].magnitude > info->sobel_otsu / 2;
                    ASSERT_TRUE(memcmp(&got, &want, sizeof got) == 0)
                        << "dpi " << run.dpi << " k " << run.k << " at " << x << "," << y << ": "
                        << int(got.mean) << "/" << int(want.mean) << " " << int(got.deviation) << "/"
                        << int(want.deviation) << " " << int(got.threshold) << "/" << int(want.threshold) << " "
                        << int(got.contrast) << "/" << int(want.contrast);
                }
            // Guards the test itself: without pixels over the full-size edge level, the
            // whole-window branch might go untried.
            EXPECT_GT(edges, 0);
        }
    }
}

// The region's bit of one pixel by its rule: where the largest full-size magnitude of its
// 3 x 3 block passes half their Otsu level, its threshold lent by a neighbour r away (one of
// smaller deviation, threshold not 0 and above, contrast over the minimum or within it of
// the pixel's), mixed with its own as (t + 3 c) / 4; elsewhere the page's Otsu level.
int region_bit_of_pixel(const HRIMAGEINFO* info, int x, int y, int minContrast) {
    const int w = info->width, h = info->height, r = info->param.window / 2;
    // Reads all eight neighbours without a check, so callers keep x and y at least one pixel
    // inside the image.
    int m3 = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) m3 = std::max<int>(m3, info->magnitude8[(y + dy) * w + x + dx]);
    int t = info->gray_otsu;
    if (m3 > info->sobel_otsu / 2) {
        const int at = y * w + x, t0 = info->nib_threshold[at];
        // The loan starts from the pixel's own threshold and can only rise, so the mixed value is
        // never below it. With an own threshold of 100 and a neighbour at 140, it is (100 + 3 *
        // 140) / 4 = 130.
        int c = t0;
        const int near[4][2] = {{x - r, y}, {x + r, y}, {x, y - r}, {x, y + r}};
        for (const auto& q : near) {
            // Only one pixel of margin is guaranteed, but the neighbours lie r away, so near the
            // border some fall outside and are passed over.
            if (q[0] < 0 || q[0] >= w || q[1] < 0 || q[1] >= h) continue;
            const int n = q[1] * w + q[0];
            const int nc = info->nib_contrast[n], c0 = info->nib_contrast[at];
            // Pixels outside the filled range hold zeros; refusing threshold 0 keeps them from
            // lending, although their deviation of 0 would often be the smaller one.
            if (info->nib_deviation[n] < info->nib_deviation[at] && info->nib_threshold[n] != 0 &&
                (nc > minContrast || std::abs(c0 - nc) < minContrast))
                c = std::max<int>(c, info->nib_threshold[n]);
        }
        t = (t0 + 3 * c) >> 2;
    }
    return info->gray8[static_cast<size_t>(y) * info->stride8 + x] < t;
}

// Every minimum contrast, those beyond the byte range included.
TEST(ImageInfo, RegionBitsFollowThePixelRuleForEveryMinimumContrast) {
    FormCanvas page(347, 239);
    draw_layout(page, formtest::seeded_grid(7, page.width(), page.height(), 4, 3, 3));
    page.text(36, 30, 12, 14, 7);
    page.specks(0, 0, page.width() - 1, page.height() - 1, 150, 7);
    page.noise(12, 7);
    const WorkImages im(page);
    const HRREGION region{0, 2, static_cast<uint16_t>(im.width - 1), static_cast<uint16_t>(im.height - 4)};
    // Contrasts are bytes, so -7 and -1 let any neighbour pass the first test, and 256 and 300
    // fail the first but let any pass the second. Narrowing the minimum to a byte would turn 256
    // into 0 and change the result. 254 and 255 lie right at the limit.
    for (const int minContrast : {-7, -1, 0, 1, 10, 60, 254, 255, 256, 300}) {
        HRIMAGEPARAM p;
        hrimageinfo_init_param(&p, 200, -0.1, 5, minContrast);
        Info info;
        ASSERT_EQ(0, hrimageinfo_build_for_lines(info.get(), im.width, im.height, &region, im.rgb.data(),
                                                 im.grey.data(), im.bits.data(), &p));
        int set = 0;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                // The region reaches both side borders but starts at row 2 and ends at height - 4,
                // so the columns are limited by the image and the rows by the region.
                const bool inside = x >= 1 && x <= im.width - 2 && y >= std::max(1, int{region.y1}) &&
                                    y <= std::min(im.height - 2, int{region.y2});
                const int want = inside ? region_bit_of_pixel(info.get(), x, y, minContrast) : 0;
                set += want;
                ASSERT_EQ(want, hrimageinfo_bit(info->region_bits, x, y, info->bytes_per_row1))
                    << "minimum contrast " << minContrast << " at " << x << "," << y;
            }
        // An all-zero result on both sides would compare equal, so some set bits are asked for.
        EXPECT_GT(set, 0);
    }
}

// The lines-only build keeps no packed records: its byte planes hold what the whole build's
// records and planes hold (on a page without noise, whose paper is one grey value, the
// pixel rules' values), and the region binarized from them is the same.
TEST(ImageInfo, LinesOnlyBuildKeepsTheThresholdInformationAsPlanesOnly) {
    std::mt19937 rng(71);
    FormCanvas ruled(357, 281);
    draw_layout(ruled, formtest::seeded_grid(5, ruled.width(), ruled.height(), 4, 4, 3));
    ruled.text(30, 30, 10, 12, 5);
    ruled.noise(8, 5);
    FormCanvas clean(331, 263);
    draw_layout(clean, formtest::seeded_grid(9, clean.width(), clean.height(), 3, 4, 3));
    clean.text(40, 36, 12, 14, 9);
    FormCanvas grey(203, 167);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) grey.set(x, y, (rng() & 0xFF) * 0x010101u);
    // Windows of 5, 7, 9 and 17 pixels; a weight whose products need 32 bits.
    const struct {
        int dpi;
        double k;
    } runs[] = {{200, -0.1}, {300, 0.35}, {400, 0.2}, {800, -0.2}, {300, -3.0}, {200, 0.0}};
    // The three pages stand for different cases: rules with noise, rules on plain paper, and
    // random grey without any structure.
    for (const FormCanvas* page : {&ruled, &clean, &grey}) {
        const WorkImages im(*page);
        for (const auto& run : runs) {
            const HRREGION region{3, 4, static_cast<uint16_t>(im.width - 5), static_cast<uint16_t>(im.height - 2)};
            HRIMAGEPARAM p;
            hrimageinfo_init_param(&p, run.dpi, run.k, 5, 10);
            Info whole, lines;
            // The same parameters go into both builds; this helper takes the resolution and
            // weight, while the lines-only call takes the prepared p.
            ASSERT_EQ(0, im.build(whole.get(), run.dpi, &region, run.k));
            ASSERT_EQ(0, hrimageinfo_build_for_lines(lines.get(), im.width, im.height, &region, im.rgb.data(),
                                                     im.grey.data(), im.bits.data(), &p));
            ASSERT_NE(nullptr, whole->nib_info);
            // A caller of the lines-only build has to read the byte planes; there is no record
            // array to fall back on.
            EXPECT_EQ(nullptr, lines->nib_info);
            const size_t n = static_cast<size_t>(im.width) * im.height;
            // Only the plain page is compared with the pixel rules here. The loop below ties the
            // planes of both builds to the whole build's records, so on this page the lines-only
            // planes are checked against the rules as well.
            if (page == &clean) {
                const int r = whole->param.window / 2, k64 = static_cast<int>(run.k * 64.0);
                for (int y = std::max(r, region.y1 - r); y <= std::min(im.height - r - 1, region.y2 + r); ++y)
                    for (int x = std::max(r, region.x1 - r); x <= std::min(im.width - r - 1, region.x2 + r); ++x) {
                        const NIBINFO want = nib_of_pixel(whole.get(), x, y, r, k64);
                        ASSERT_EQ(0, memcmp(&want, &whole->nib_info[static_cast<size_t>(y) * im.width + x], 4))
                            << "dpi " << run.dpi << " k " << run.k << " at " << x << "," << y;
                    }
            }
            for (size_t i = 0; i < n; ++i) {
                const NIBINFO& r = whole->nib_info[i];
                const uint8_t fields[4] = {r.mean, r.deviation, r.threshold, r.contrast};
                // Indexed by build, then by field in the order of the fields array, so a failure
                // names both the build and the field.
                const uint8_t* planes[2][4] = {
                    {whole->nib_mean, whole->nib_deviation, whole->nib_threshold, whole->nib_contrast},
                    {lines->nib_mean, lines->nib_deviation, lines->nib_threshold, lines->nib_contrast}};
                for (int b = 0; b < 2; ++b)
                    for (int f = 0; f < 4; ++f)
                        ASSERT_EQ(fields[f], planes[b][f][i]) << "dpi " << run.dpi << " k " << run.k << " pixel " << i
                                                              << " field " << f << (b ? " lines" : " whole");
            }
            EXPECT_EQ(0, memcmp(whole->region_bits, lines->region_bits,
                                static_cast<size_t>(whole->bytes_per_row1) * im.height));
        }
    }
}

// The work block is not cleared when allocated: the steps must write every byte of it, so
// that two builds over fresh memory of two different fill bytes give the same block (and
// the one a cleared block gave: each unwritten byte would show its fill byte).
TEST(ImageInfo, EveryByteOfTheWorkBlockIsWrittenWhateverTheFreshMemoryHeld) {
    std::vector<FormCanvas> pages;
    FormCanvas ruled(403, 297);
    draw_layout(ruled, formtest::seeded_grid(7, ruled.width(), ruled.height(), 4, 5, 3));
    ruled.text(30, 30, 10, 12, 7);
    ruled.noise(6, 7);
    pages.push_back(ruled);
    pages.push_back(FormCanvas(9, 7));  // too small for a window: steps with nothing to write
    // The regions are, in turn, one far beyond the page that gets clipped, one inside the large
    // page, a small one with a wide window, and a single pixel.
    const struct {
        int dpi;
        HRREGION region;
    } runs[] = {{200, {0, 0, 65535, 65535}}, {300, {37, 11, 250, 180}}, {800, {1, 2, 30, 25}}, {200, {5, 5, 5, 5}}};
    for (const FormCanvas& page : pages) {
        const WorkImages im(page);
        for (const auto& run : runs) {
            HRREGION region = run.region;
            // A start outside the small page would be refused. The region {37, 11, 250, 180}
            // becomes {0, 0, 250, 180} on the 9 x 7 page and is then clipped.
            if (region.x1 >= im.width || region.y1 >= im.height) region.x1 = region.y1 = 0;
            std::vector<uint8_t> blocks[2];
            for (int fill = 0; fill < 2; ++fill) {
                Info info;
                // This glibc setting makes malloc fill new memory with the complement of the given
                // byte, so 0x5A and 0xA5 produce two blocks that differ in every bit before the
                // build writes. Memory from calloc is not filled this way.
                mallopt(M_PERTURB, fill ? 0xA5 : 0x5A);
                const int rc = im.build(info.get(), run.dpi, &region);
                // The setting holds for the whole process, so it is switched off before the
                // ASSERT, which may leave the function.
                mallopt(M_PERTURB, 0);
                ASSERT_EQ(0, rc);
                // Copied out because the record, and its block with it, is freed at the end of
                // each pass.
                blocks[fill].assign(info->work, info->work + info->work_size);
            }
            EXPECT_TRUE(blocks[0] == blocks[1]) << "dpi " << run.dpi << " page " << im.width << "x" << im.height;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Ruled-line planes.

struct Planes {
    // Index 0 holds the result of direction 1, the horizontal rules, and index 1 that of direction
    // 2, the vertical ones. marks uses two bits per pixel, the others one byte.
    std::vector<uint8_t> line[2], edge[2], marks[2];
};

Planes ruled_planes(HRIMAGEINFO* info, const std::vector<uint8_t>& mask) {
    Planes out;
    // The margin of 2 is the radius of a 5-pixel window.
    const HRRECT region{2, 2, info->width - 3, info->height - 3};
    const size_t size = static_cast<size_t>(info->stride8) * info->height;
    const int hw = info->half_width, hh = info->half_height;
    std::vector<int16_t> smoothed(static_cast<size_t>(hw) * hh);
    // Sized for the longer side, because one buffer is handed to both directions.
    std::vector<int> sums(std::max(info->width, info->height));
    std::vector<uint8_t> halfMarks(static_cast<size_t>((hw + 3) / 4 * 4) * hh);
    for (int d = 1; d <= 2; ++d) {
        uint8_t* plane = nullptr;
        // The callee allocates the plane and the caller frees it with ocr_mem_free. EXPECT is used
        // because gtest's ASSERT works only in functions that return void.
        EXPECT_EQ(0, hrimageinfo_ruled_line_niblack(info, &region, 5, 5, 5, mask.data(), d, &plane));
        out.line[d - 1].assign(plane, plane + size);
        ocr_mem_free(plane, OCR_MEM_HERE);
        // Each direction writes its marks into the same info->planes, so they have to be saved
        // before the next pass overwrites them.
        out.marks[d - 1].assign(info->planes, info->planes + 2 * info->bytes_per_row1 * info->height);
        // Filled with a value that is not one of the marks 0, 15 and 240, so a byte the step
        // leaves unwritten shows up in the comparisons.
        out.edge[d - 1].assign(size, 0x5A);
        hrimageinfo_edge_plane(info, &region, 0, 7, mask.data(), smoothed.data(), sums.data(), halfMarks.data(), d,
                               out.edge[d - 1].data());
    }
    return out;
}

FormCanvas ruled_page() {
    FormCanvas page = formtest::a4_form(60);
    page.noise(5, 3);
    return page;
}

class ThreadedSteps : public ::testing::Test {
protected:
    // Everything a build and both directions' planes produce.
    std::vector<uint8_t> run(const WorkImages& im, int threads) {
        SetTableEnableThread(threads);
        Info info;
        const HRREGION region{3, 4, static_cast<uint16_t>(im.width - 6), static_cast<uint16_t>(im.height - 2)};
        EXPECT_EQ(0, im.build(info.get(), 200, &region));
        // The block is copied before the planes are made, since ruled_planes writes new marks into
        // the part of it that info->planes points to.
        std::vector<uint8_t> all(info->work, info->work + info->work_size);
        std::vector<uint8_t> mask(static_cast<size_t>(info->stride8) * im.height, 7);
        const Planes p = ruled_planes(info.get(), mask);
        for (int d = 0; d < 2; ++d) {
            all.insert(all.end(), p.line[d].begin(), p.line[d].end());
            all.insert(all.end(), p.marks[d].begin(), p.marks[d].end());
            all.insert(all.end(), p.edge[d].begin(), p.edge[d].end());
        }
        // The three levels live in the record, outside the work block, so they are appended
        // separately.
        const int32_t values[3] = {info->gray_otsu, info->sobel_otsu, info->half_sobel_otsu};
        all.insert(all.end(), reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values + 3));
        return all;
    }
};

TEST_F(ThreadedSteps, PlanesAreTheSameWithAndWithoutThreads) {
    const WorkImages im(ruled_page());
    // This run is the reference and has to come before the library is loaded.
    const std::vector<uint8_t> unbound = run(im, 8);  // threads asked for, library not loaded
    ASSERT_EQ(0, ocr_pthread_available());
    ASSERT_EQ(1, ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()));
    // The counts go down as well as up, so a state left by a run with more threads would show in
    // the next one.
    for (int threads : {0, 2, 8, 3}) {
        const std::vector<uint8_t> threaded = run(im, threads);
        ASSERT_EQ(unbound.size(), threaded.size());
        EXPECT_TRUE(unbound == threaded) << threads << " threads";
    }
    // Puts the process back to the unloaded state that the check at the start of this test asks
    // for.
    ocr_pthread_unload();
}

TEST(RuledLinePlane, RulesAreFoundAndThePixelsOutsideTheMaskStayEmpty) {
    FormCanvas page(120, 80);
    // Three pixels thick from an odd row: the half-size gradients across them have one peak.
    page.hrule(10, 110, 29, 3);
    page.vrule(59, 5, 75, 3);
    WorkImages im(page);
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const int s = info->stride8;
    std::vector<uint8_t> mask(static_cast<size_t>(s) * 80, 7);
    // Masked out: columns 20 .. 39 of every row (even-aligned, so the half-size pixels agree).
    for (int y = 0; y < 80; ++y)
        for (int x = 20; x < 40; ++x) mask[y * s + x] = 0x08;
    const Planes p = ruled_planes(info.get(), mask);
    const int marksRow = 2 * info->bytes_per_row1;
    // Four pixels share a byte, first pixel highest, and this reads the upper bit of the pair. For
    // x = 6 that is byte 1, shifted by 7 - 2 * 2 = 3.
    auto marked = [&](int d, int x, int y) { return (p.marks[d][y * marksRow + x / 4] >> (7 - 2 * (x % 4))) & 1; };
    // The horizontal rule in the horizontal plane, the vertical one in the vertical plane.
    EXPECT_EQ(255, p.line[0][30 * s + 80]);
    EXPECT_EQ(255, p.line[0][31 * s + 80]);
    EXPECT_EQ(0, p.line[0][20 * s + 80]);
    EXPECT_EQ(255, p.line[1][50 * s + 60]);
    // The two sides of a rule have gradients of opposite sign, marked 15 and 240. Column 80 lies
    // clear of the vertical rule and of the masked columns.
    bool edges15 = false, edges240 = false;
    for (int y = 0; y < 80; ++y) {
        edges15 |= p.edge[0][y * s + 80] == 15;
        edges240 |= p.edge[0][y * s + 80] == 240;
    }
    EXPECT_TRUE(edges15 && edges240);
    for (int d = 0; d < 2; ++d)
        for (int y = 0; y < 80; ++y)
            for (int x = 20; x < 40; ++x) {
                ASSERT_EQ(0, p.line[d][y * s + x]) << d << ": " << x << "," << y;
                ASSERT_EQ(0, marked(d, x, y)) << d << ": " << x << "," << y;
                // The edge marks come from half-size pixels, so two columns, one half-size pixel,
                // are left unchecked at each side of the masked band.
                if (x >= 22 && x < 38) {
                    ASSERT_EQ(0, p.edge[d][y * s + x]) << d << ": " << x << "," << y;
                }
            }
}

TEST(RuledLinePlane, ASharedCallGivesTheSeparateCallsPlanesForWhateverRangeComes) {
    // A clean page: most blocks pass over, and only where the rules are do they not.
    const WorkImages im(formtest::a4_form(60));
    Info info;
    ASSERT_EQ(0, im.build(info.get(), 200));
    const int W = info->width, H = info->height;
    const size_t size = static_cast<size_t>(info->stride8) * H, marks = 2 * info->bytes_per_row1 * H;
    std::vector<uint8_t> mask(size, 7);
    // The empty range has x1 = 50 past x2 = 40; it is not an error, and the call must still return
    // 0 and a plane.
    const HRRECT whole{2, 2, W - 3, H - 3}, part{40, 30, W / 2, H - 60}, empty{50, 50, 40, 60};
    // Calls in turn through one share: the same range again, another range, an empty one.
    const struct {
        int d;
        HRRECT region;
    } calls[] = {{1, whole}, {2, whole}, {2, part}, {1, part}, {1, empty}, {2, part}, {2, whole}};
    // Starts zeroed and is kept over the whole series, so a result stored for one range or
    // direction could leak into a later call that does not match it.
    HRLINESHARE share{};
    for (const auto& call : calls) {
        std::vector<uint8_t> planes[2], marked[2];
        // The call without the share comes first and gives the reference. Both write info->planes,
        // so the marks are copied after each.
        for (int shared = 0; shared < 2; ++shared) {
            uint8_t* plane = nullptr;
            EXPECT_EQ(0, hrimageinfo_ruled_line_niblack_shared(info.get(), &call.region, 5, 5, 5, mask.data(), call.d,
                                                               &plane, shared ? &share : nullptr));
            planes[shared].assign(plane, plane + size);
            marked[shared].assign(info->planes, info->planes + marks);
            ocr_mem_free(plane, OCR_MEM_HERE);
        }
        EXPECT_TRUE(planes[0] == planes[1]) << call.d << ": " << call.region.x1 << "," << call.region.y1;
        EXPECT_TRUE(marked[0] == marked[1]) << call.d << ": " << call.region.x1 << "," << call.region.y1;
    }
    hrimageinfo_line_share_free(&share);
    EXPECT_EQ(nullptr, share.quiet);
}

// On a noisy page nearly every block is worked, and the second direction takes the first's
// adjusted thresholds: only while the contrast tolerance and the minimum contrast are the
// ones they were made with, whatever mask each call brings.
TEST(RuledLinePlane, ASharedCallTakesTheOtherDirectionsThresholdsOnlyWhileTheyHold) {
    FormCanvas page(403, 297);
    draw_layout(page, formtest::seeded_grid(11, page.width(), page.height(), 4, 5, 3));
    page.text(30, 30, 10, 12, 5);
    page.noise(10, 3);
    const WorkImages im(page);
    Info info;
    ASSERT_EQ(0, im.build(info.get(), 200));
    const int W = info->width, H = info->height, S = info->stride8;
    const size_t size = static_cast<size_t>(S) * H, marks = 2 * info->bytes_per_row1 * H;
    std::vector<uint8_t> masks[2] = {std::vector<uint8_t>(size, 7), std::vector<uint8_t>(size)};
    // Picks pixels by a scrambled index: about two in three get 1, which passes the low three mask
    // bits, and the others 0x18, which has those bits clear.
    for (size_t i = 0; i < size; ++i) masks[1][i] = static_cast<uint8_t>((i * 2654435761u >> 13) % 3 ? 1 : 0x18);
    const HRRECT whole{2, 2, W - 3, H - 3};
    const int minC = info->param.min_contrast;
    // The second, fourth and sixth calls keep the tolerance and minimum of the call before them;
    // the third, fifth and seventh change one of them, so thresholds held in the share no longer
    // fit. The last returns to an earlier pair.
    const struct {
        int d, c, minC, mask;
    } calls[] = {{1, 5, minC, 0}, {2, 5, minC, 1}, {2, 9, minC, 0}, {1, 9, minC, 1},
                 {2, 9, minC + 7, 0}, {1, 9, minC + 7, 0}, {2, 9, minC, 1}};
    HRLINESHARE share{};
    for (const auto& call : calls) {
        // Set after the build, so the threshold information stays as it was and only the
        // ruled-line step sees the new minimum.
        info->param.min_contrast = call.minC;
        std::vector<uint8_t> planes[2], marked[2];
        for (int shared = 0; shared < 2; ++shared) {
            uint8_t* plane = nullptr;
            EXPECT_EQ(0, hrimageinfo_ruled_line_niblack_shared(info.get(), &whole, 5, 5, call.c, masks[call.mask].data(),
                                                               call.d, &plane, shared ? &share : nullptr));
            planes[shared].assign(plane, plane + size);
            marked[shared].assign(info->planes, info->planes + marks);
            ocr_mem_free(plane, OCR_MEM_HERE);
        }
        EXPECT_TRUE(planes[0] == planes[1]) << call.d << " c " << call.c << " minC " << call.minC;
        EXPECT_TRUE(marked[0] == marked[1]) << call.d << " c " << call.c << " minC " << call.minC;
    }
    info->param.min_contrast = minC;
    hrimageinfo_line_share_free(&share);
    EXPECT_EQ(nullptr, share.adjusted);
}

TEST(RuledLinePlane, RefusesBadArguments) {
    WorkImages im(FormCanvas(30, 30));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    std::vector<uint8_t> mask(static_cast<size_t>(info->stride8) * 30, 7);
    const HRRECT region{0, 0, 29, 29};
    uint8_t* plane = nullptr;
    // Only directions 1 and 2 exist. Each refusal returns 2 before allocating, which the null
    // check on plane at the end confirms.
    EXPECT_EQ(2, hrimageinfo_ruled_line_niblack(info.get(), &region, 5, 5, 5, mask.data(), 3, &plane));
    EXPECT_EQ(2, hrimageinfo_ruled_line_niblack(info.get(), &region, 5, 5, 5, mask.data(), 1, nullptr));
    HRIMAGEINFO empty{};
    EXPECT_EQ(2, hrimageinfo_ruled_line_niblack(&empty, &region, 5, 5, 5, mask.data(), 1, &plane));
    EXPECT_EQ(nullptr, plane);
}

TEST(RuledLinePlane, ARunOfExactlyAPixelsIsExtendedAndOneShorterIsNot) {
    WorkImages im(FormCanvas(24, 6));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const int s = info->stride8, marksRow = 2 * info->bytes_per_row1;
    // Sets the upper bit of the pixel's pair: x = 6 goes to byte 1 as 0x80 >> 4 = 0x08. Bits are
    // only added, so the plane has to be cleared first.
    auto mark = [&](int x, int y) { info->planes[y * marksRow + x / 4] |= static_cast<uint8_t>(0x80 >> (2 * (x % 4))); };
    std::vector<uint8_t> plane(static_cast<size_t>(s) * 6, 0);
    memset(info->planes, 0, static_cast<size_t>(marksRow) * 6);
    // Row 1: a run of 5 at 2..6, marks on 0..1 and 7..12. Row 3: a run of 4 at 2..5, marks on 6..12.
    for (int x = 2; x <= 6; ++x) plane[1 * s + x] = 255;
    for (int x : {0, 1, 7, 8, 9, 10, 11, 12}) mark(x, 1);
    for (int x = 2; x <= 5; ++x) plane[3 * s + x] = 255;
    for (int x = 6; x <= 12; ++x) mark(x, 3);
    const HRRECT range{0, 0, 23, 5};
    hrimageinfo_extend_runs(info.get(), &range, 5, 5, 1, plane.data());
    // Draws a row as text: '#' for an original run pixel (255), '+' for one added by the extension
    // (128) and '.' for anything else, so a failure can be read directly.
    std::string row1, row3;
    for (int x = 0; x < 24; ++x) {
        row1 += plane[1 * s + x] == 255 ? '#' : plane[1 * s + x] == 128 ? '+' : '.';
        row3 += plane[3 * s + x] == 255 ? '#' : plane[3 * s + x] == 128 ? '+' : '.';
    }
    // At most b / 2 + 1 = 3 pixels forward; backward the marks before the run.
    EXPECT_EQ("++#####+++..............", row1);
    // The marks that follow make no difference: a run of 4 is below a = 5, so nothing is added.
    EXPECT_EQ("..####..................", row3);
}

TEST(RuledLinePlane, ColumnsExtendAsTheTransposedRowsDo) {
    // Rows scan one pixel after the other and columns a row of states at a time: on random
    // runs, gaps and marks (square, so that the transpose fits the same record), with run
    // lengths and bases below, at and above the usual, both give the same plane.
    const int side = 70;
    WorkImages im(FormCanvas(side, side));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const int s = info->stride8, marksRow = 2 * info->bytes_per_row1;
    uint32_t seed = 99;
    // The low bits of such a generator repeat after short periods, so they are dropped.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto set_mark = [&](std::vector<uint8_t>& m, int x, int y) {
        m[static_cast<size_t>(y) * marksRow + x / 4] |= static_cast<uint8_t>(0x80 >> (2 * (x % 4)));
    };
    for (const int a : {-2, 0, 1, 3, 5, 9})
        for (const int b : {-4, 0, 1, 5, 8})
            for (int round = 0; round < 3; ++round) {
                std::vector<uint8_t> rows(static_cast<size_t>(s) * side, 0), cols(rows.size(), 0);
                std::vector<uint8_t> rowMarks(static_cast<size_t>(marksRow) * side, 0), colMarks(rowMarks.size(), 0);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const uint32_t r = next() % 100;
                        // About 30 in 100 pixels are run pixels, 4 already carry the extension
                        // value 128, and the rest are empty.
                        const uint8_t v = r < 30 ? 255 : r < 34 ? 128 : 0;
                        rows[static_cast<size_t>(y) * s + x] = v;
                        cols[static_cast<size_t>(x) * s + y] = v;
                        if (next() % 100 < 55) {
                            set_mark(rowMarks, x, y);
                            set_mark(colMarks, y, x);
                        }
                    }
                // The range shifts with each round: its columns shrink from 1..68 + 1 to 3..67,
                // and its last row grows from 67 to 69, the last of the page.
                const HRRECT range{1 + round, 2, side - 1 - round, side - 3 + round};
                const HRRECT transposed{range.y1, range.x1, range.y2, range.x2};
                // The extension reads its marks from info->planes, so the matching marks are
                // loaded before each call.
                memcpy(info->planes, rowMarks.data(), rowMarks.size());
                hrimageinfo_extend_runs(info.get(), &range, a, b, 1, rows.data());
                memcpy(info->planes, colMarks.data(), colMarks.size());
                hrimageinfo_extend_runs(info.get(), &transposed, a, b, 2, cols.data());
                // Counted rather than asserted per pixel, which leaves one message for each
                // combination.
                int differ = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        differ += rows[static_cast<size_t>(y) * s + x] != cols[static_cast<size_t>(x) * s + y];
                EXPECT_EQ(0, differ) << "a " << a << " b " << b << " round " << round;
            }
}

TEST(RuledLinePlane, RunLengthOrBaseBelowOneEndsTheScan) {
    // a = 0 makes every 0 pixel follow a long enough run and b = -4 allows no pixel; the
    // scan must still move on past unmarked 0 pixels, in both directions.
    WorkImages im(FormCanvas(12, 8));
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const int s = info->stride8, marksRow = 2 * info->bytes_per_row1;
    std::vector<uint8_t> plane(static_cast<size_t>(s) * 8, 0);
    memset(info->planes, 0, static_cast<size_t>(marksRow) * 8);
    info->planes[2 * marksRow] = 0x80;  // a mark at (0, 2)
    plane[2 * s + 3] = 255;
    const HRRECT range{0, 0, 11, 7};
    for (int direction : {1, 2}) {
        hrimageinfo_extend_runs(info.get(), &range, 0, 5, direction, plane.data());
        hrimageinfo_extend_runs(info.get(), &range, -3, -4, direction, plane.data());
    }
    // The marked pixel is filled by one of the calls with a = 0, while the unmarked one at column
    // 1 stays empty and the original run pixel is not changed to 128.
    EXPECT_EQ(128, plane[2 * s]);
    EXPECT_EQ(255, plane[2 * s + 3]);
    EXPECT_EQ(0, plane[2 * s + 1]);
}

TEST(RuledLinePlane, DirectionTwoGoesOnOnALongDarkRunDirectionOneStops) {
    // Window 5 (r 2), a = 5: n = 4, L = 3. The own line holds a dark run of 3 (count 3 < n,
    // run 3 >= L); every parallel line is light.
    const int r = 2, n = 4, L = 3, t = 100, d = 0;
    uint8_t horizontal[5 * 5], vertical[5 * 5];
    memset(horizontal, 200, sizeof horizontal);
    memset(vertical, 200, sizeof vertical);
    for (int i = 1; i <= 3; ++i) {
        horizontal[2 * 5 + i] = 20;  // row 2, columns 1..3
        vertical[i * 5 + 2] = 20;    // column 2, rows 1..3
    }
    // Offset 12 is the centre, 2 * 5 + 2. The two strides are swapped for the column case: step
    // goes along the line and across to the parallel ones.
    EXPECT_EQ(0, hrimageinfo_line_flags(horizontal + 12, 1, 5, r, t, d, n, L, 1));
    EXPECT_EQ(4, hrimageinfo_line_flags(vertical + 12, 5, 1, r, t, d, n, L, 2));
    // With a fourth dark pixel both directions analyse the parallel lines.
    horizontal[2 * 5 + 4] = 20;
    vertical[4 * 5 + 2] = 20;
    EXPECT_EQ(7, hrimageinfo_line_flags(horizontal + 12, 1, 5, r, t, d, n, L, 1));
    EXPECT_EQ(7, hrimageinfo_line_flags(vertical + 12, 5, 1, r, t, d, n, L, 2));
}

TEST(RuledLinePlane, RowFlagsMatchThePixelFlagsOnRandomGrey) {
    // The row routine against the one-pixel flags: grey of few levels so that runs and ties
    // occur, thresholds per pixel, both directions, windows 3 to 9 (counted in bytes) and one
    // of 261 (counted in 16 bits), limits below, inside and above the window, rows longer than
    // a block; every pixel kept, or a random few (only the kept pixels' flags count then).
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int width = 600, height = 300;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height), t(width), d(width), row(width), keep(width);
    // Only the six levels 0, 40, 80, 120, 160 and 200 occur.
    for (uint8_t& g : grey) g = static_cast<uint8_t>(40 * (next() % 6));
    struct Case {
        int r, n, L;
    };
    std::vector<Case> cases;
    for (int r = 1; r <= 4; ++r)
        for (const int n : {-1, 0, r, 2 * r, 2 * r + 2})
            for (const int L : {0, r - 1, r + 1, 2 * r + 1}) cases.push_back({r, n, L});
    // 2 * 130 + 1 = 261 is more than a byte can count. The middle row 150 still leaves room for
    // 130 rows on either side of 300.
    cases.push_back({130, 200, 131});
    for (const Case& k : cases)
        for (int direction = 1; direction <= 2; ++direction)
            for (const int kept : {100, 7}) {
                const int r = k.r;
                const ptrdiff_t step = direction == 1 ? 1 : width, across = direction == 1 ? width : 1;
                const int y = height / 2, x1 = r, count = width - 2 * r;
                for (int i = 0; i < count; ++i) {
                    t[i] = static_cast<uint8_t>(next() % 240);
                    d[i] = static_cast<uint8_t>(next() % 2 ? t[i] / 2 : 0);
                    // With kept at 100 the test is always true and a null pointer is passed
                    // instead of the array; with 7 about 7 in 100 pixels count.
                    keep[i] = next() % 100 < static_cast<uint32_t>(kept);
                }
                const uint8_t* first = grey.data() + static_cast<ptrdiff_t>(y) * width + x1;
                hrimageinfo_line_row_flags(first, step, across, r, t.data(), d.data(),
                                           kept == 100 ? nullptr : keep.data(), k.n, k.L, direction, count, row.data());
                int differ = 0;
                for (int i = 0; i < count; ++i)
                    if (keep[i])
                        differ += row[i] != hrimageinfo_line_flags(first + i, step, across, r, t[i], d[i], k.n, k.L,
                                                                   direction);
                EXPECT_EQ(0, differ) << "r " << r << " direction " << direction << " n " << k.n << " L " << k.L
                                     << " " << kept;
            }
}

// The chain rule pixel by pixel, forward and then backward.
void chain_row_by_pixels(int n, const int16_t* v, const uint8_t* mask2, uint8_t* marks) {
    // The backward pass starts from the marks the forward pass left, so pixels marked there can
    // start chains too.
    for (int pass = 0; pass < 2; ++pass) {
        const int dir = pass == 0 ? 1 : -1;
        bool chain = false;
        for (int k = 0; k < n; ++k) {
            const int i = pass == 0 ? k : n - 1 - k;
            // The mask is full size and the row half size, so only its even entries are read, and
            // of those only the low three bits.
            if ((mask2[2 * i] & 7) == 0) {
                chain = false;
            } else if (marks[i] != 0) {
                chain = true;
            } else if (chain) {
                // chain is true only after an earlier pixel of the same pass, so v[i - dir] stays
                // inside the row.
                const int x = v[i], before = v[i - dir];
                // A chain goes on while the sign stays the same and the size is above 5: -40 after
                // -12 is marked 240, while 5 after 12 ends the chain.
                if (((x > 0 && before > 0) || (x < 0 && before < 0)) && std::abs(x) > 5)
                    marks[i] = x > 0 ? 15 : 240;
                else
                    chain = false;
            }
        }
    }
}

TEST(EdgePlane, ChainsAlongARowMarkWhatThePixelRuleMarks) {
    // Rows across word boundaries; long runs of one sign (chains over many words), unmasked
    // pixels and mask bits outside 0-2, sparse and dense starts.
    struct Case {
        int n;
        double flip, small, unmasked, marked;
    };
    // The lengths lie just below, at and above multiples of 64, with 1 and 2 as the shortest rows
    // and 901 for chains that cross many words.
    const Case cases[] = {{1, 0.1, 0.1, 0.0, 0.5},   {2, 0.1, 0.1, 0.1, 0.5},   {63, 0.02, 0.02, 0.0, 0.02},
                          {64, 0.02, 0.02, 0.0, 0.02}, {65, 0.02, 0.02, 0.01, 0.05}, {127, 0.05, 0.05, 0.05, 0.05},
                          {128, 0.0, 0.0, 0.0, 0.01},  {129, 0.3, 0.2, 0.1, 0.3},   {200, 0.1, 0.3, 0.2, 0.1},
                          {901, 0.01, 0.01, 0.01, 0.005}, {901, 0.2, 0.2, 0.1, 0.1}};
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(0, 1);
    for (const Case& c : cases)
        for (int trial = 0; trial < 20; ++trial) {
            // One value more at each end, so that v[-1] and v[n] exist for the routine under test,
            // which gets the row from index 1.
            std::vector<int16_t> values(c.n + 2);
            std::vector<uint8_t> mask(2 * c.n + 2), marks(c.n);
            int sign = 1;
            for (int16_t& v : values) {
                if (u(rng) < c.flip) sign = -sign;
                // Small values run from 0 to 6, on both sides of the limit of 5 that ends a chain;
                // the others run from 6 to 205.
                v = static_cast<int16_t>(sign * (u(rng) < c.small ? rng() % 7 : 6 + rng() % 200));
            }
            for (int i = 0; i < c.n; ++i) {
                mask[2 * i] = static_cast<uint8_t>(u(rng) < c.unmasked ? (rng() % 2 ? 0 : 8) : 1 + rng() % 7);
                mask[2 * i + 1] = static_cast<uint8_t>(rng() % 2 ? 0 : 7);  // not a mask pixel
                marks[i] = u(rng) < c.marked ? (rng() % 2 ? 15 : 240) : 0;
            }
            // Both routines change the marks in place, so each gets its own copy of the same
            // start.
            std::vector<uint8_t> expected = marks;
            chain_row_by_pixels(c.n, values.data() + 1, mask.data(), expected.data());
            hrimageinfo_chain_row(c.n, values.data() + 1, mask.data(), marks.data());
            ASSERT_EQ(expected, marks) << "n " << c.n << " trial " << trial;
        }
}

TEST(EdgePlane, EveryRowTakesItsHalfRowEvenTheLastOfAnEvenHeight) {
    FormCanvas page(40, 40);
    page.hrule(4, 36, 33, 3);
    page.hrule(4, 36, 10, 3);
    WorkImages im(page);
    Info info;
    ASSERT_EQ(0, im.build(info.get()));
    const int s = info->stride8, hw = info->half_width, hh = info->half_height, hs = (hw + 3) / 4 * 4;
    std::vector<uint8_t> mask(static_cast<size_t>(s) * 40, 7);
    std::vector<int16_t> smoothed(static_cast<size_t>(hw) * hh);
    std::vector<int> sums(40);
    std::vector<uint8_t> halfMarks(static_cast<size_t>(hs) * hh);
    std::vector<uint8_t> edge(static_cast<size_t>(s) * 40, 0x5A);
    const HRRECT region{0, 0, 39, 39};
    hrimageinfo_edge_plane(info.get(), &region, 0, 7, mask.data(), smoothed.data(), sums.data(), halfMarks.data(), 1,
                           edge.data());
    int marks = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Each full-size pixel must carry the mark of the half-size pixel over it. The initial
            // 0x5A makes a row that was skipped fail here.
            ASSERT_EQ(halfMarks[(y / 2) * hs + x / 2], edge[y * s + x]) << x << "," << y;
            marks += edge[y * s + x] != 0;
        }
    EXPECT_GT(marks, 0);
    // Row 39 belongs to half row 39 / 2 = 19, the last one, and column 20 to half column 10.
    EXPECT_EQ(halfMarks[(hh - 1) * hs + 10], edge[39 * s + 20]);
}

}  // namespace
