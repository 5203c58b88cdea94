// The first six exports as other libraries bind them (loaded as engine.h describes), and the
// library's export table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "bin_images.h"
#include "engine.h"
#include "support/output_hash.h"

namespace {

using bintest::Bits;
using bintest::Dib;
using bintest::show;
using bintest::BincoreExports;
using bintest::BincoreWithMemcore;
using bintest::Engine;
using bintest::kExports;
using bintest::kUntouched;
using bintest::defined_dynamic_symbols;

// One call of a producing export: its result and what it handed over.
struct Result {
    // The -1 values are ones no export is expected to return, so a result or pitch that was not
    // written shows up.
    int rc = -1;
    char* image = nullptr;
    int pitch = -1;
};

// The order follows kExports with FreeBinImg, at index 1, left out. That is why name_of adds one
// to all but kOtsu: kNiblack is 1 and reads entry 2, kTensen is 4 and reads entry 5. A new value
// must fit this rule.
enum Export { kOtsu, kNiblack, kNoise, kFast, kTensen };
const Export kProducing[] = {kOtsu, kNiblack, kNoise, kFast, kTensen};
const char* name_of(Export e) { return kExports[e == kOtsu ? 0 : static_cast<int>(e) + 1]; }

// The parameters callers pass: window 5, k -0.1, delta and edge minimum 8, areaMin 6,
// sizeMin 4 (and ratio 0 for the exact export).
struct Params {
    // Not each export uses each field: kOtsu takes none, kNiblack takes window, k and deltaMin,
    // and sizeMin reaches kTensen alone.
    int window = 5;
    float k = -0.1f;
    float deltaMin = 8.0f;
    float edgeMin = 8.0f;
    int areaMin = 6;
    int sizeMin = 4;
};

// Which out-arguments a call passes.
enum Outs { kBothOuts, kNoImageOut, kNoPitchOut };

// Calls one export with the rectangle's corners inclusive, so a whole image ends at width - 1 and
// height - 1. The argument order differs: Otsu has the rectangle before the out pointers, the
// others after them. A buffer handed over belongs to the caller; take() checks and releases it.
Result call(const Engine& e, Export which, const BITMAPINFOHEADER* h, const BYTE* px, int x0, int y0, int x1, int y1,
            const Params& p = Params(), Outs outs = kBothOuts) {
    Result r;
    // Starting from the marker instead of null lets a test tell an out pointer that was left alone
    // from one that was set to null.
    r.image = kUntouched;
    char** out = outs == kNoImageOut ? nullptr : &r.image;
    int* pitch = outs == kNoPitchOut ? nullptr : &r.pitch;
    switch (which) {
        case kOtsu: r.rc = e.otsu(h, px, x0, y0, x1, y1, out, pitch); break;
        case kNiblack: r.rc = e.niblack(h, px, p.window, p.k, 0.0f, p.deltaMin, out, pitch, x0, y0, x1, y1); break;
        case kNoise: r.rc = e.noise(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.areaMin, out, pitch, x0, y0, x1, y1); break;
        case kFast: r.rc = e.fast(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.areaMin, out, pitch, x0, y0, x1, y1); break;
        case kTensen:
            r.rc = e.tensen(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.areaMin, p.sizeMin, out, pitch, x0, y0, x1, y1);
            break;
    }
    return r;
}

// The result as bits (w x h), checking the row pitch and the pad bits, and released.
Bits take(const Engine& e, Result& r, int w, int h) {
    // Plain EXPECT is used because the ASSERT macros return without a value and do not compile in
    // a function that returns Bits.
    EXPECT_EQ(0, r.rc);
    // Rows are padded to whole 32-bit words: 32 pixels give 63 / 32 * 4 = 4 bytes, 33 give 64 / 32
    // * 4 = 8.
    EXPECT_EQ((w + 31) / 32 * 4, r.pitch);
    // After a failure there may be no buffer, and the marker address must be neither read nor
    // freed. A blank image lets the caller's comparisons go on.
    if (r.rc != 0 || r.image == kUntouched || !r.image) return Bits(w, h, (w + 31) / 32 * 4);
    // The bits are taken out first, because the buffer goes back to the engine before b is
    // returned.
    Bits b = Bits::of(r.image, w, h, r.pitch);
    EXPECT_EQ(0, b.pad_bits_set());
    e.freeImage(r.image);
    r.image = nullptr;
    return b;
}

Bits run(const Engine& e, Export which, const Dib& d, const Params& p = Params()) {
    Result r = call(e, which, &d.header, d.pixels.data(), 0, 0, d.width() - 1, d.height() - 1, p);
    return take(e, r, d.width(), d.height());
}

// ---------------------------------------------------------------- exports

TEST(BincoreLibrary, ExportsExactlyTheTwentyEntries) {
    // A plain TEST has no RootedTest fixture beneath it, so it makes its own root before loading
    // the engine.
    testsupport::TempRoot root;
    Engine e;
    ASSERT_TRUE(e.load(BINCORE_LIBRARY_NAME));
    std::set<std::string> expected;
    for (const char* name : kExports) {
        EXPECT_NE(nullptr, GetProcAddress(e.module, name)) << name;
        expected.insert(name);
    }
    // Two internal names that must not resolve. The set comparison below is stricter still: one
    // extra or one missing symbol makes it fail.
    EXPECT_EQ(nullptr, GetProcAddress(e.module, "ocr_mem_calloc"));
    EXPECT_EQ(nullptr, GetProcAddress(e.module, "clabel4_label"));
    EXPECT_EQ(expected, defined_dynamic_symbols(testsupport::from_program_folder(O9IPBINCORE_FILE)));
}

// ---------------------------------------------------------------- Otsu

TEST_F(BincoreExports, OtsuFirstMaximumSplitsNineFromTenAndTwoHundred) {
    // The split after 10 separates the classes best (means 9.5 and 200), and the threshold is the
    // first level that gives it, 10. A pixel is black when it is strictly below the threshold, so
    // 10 itself stays white.
    const int levels[] = {9, 10, 200};
    // Seven columns (odd), three rows: each level seven times.
    const Dib d = Dib::grey(7, 3, [&](int x, int y) { return levels[(x + y) % 3]; });
    const Bits b = run(engine_, kOtsu, d);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(levels[(x + y) % 3] == 9, b.at(x, y)) << x << "," << y;
}

TEST_F(BincoreExports, OtsuOfTwoLevelsOrOneIsAllWhite) {
    // With two levels the threshold is the lower one, 10, and no pixel is below it.
    const Dib two = Dib::grey(9, 4, [](int x, int y) { return (x * y) % 5 ? 10 : 200; });
    EXPECT_EQ(0, run(engine_, kOtsu, two).black());
    const Dib one = Dib::uniform(9, 4, 37);
    EXPECT_EQ(0, run(engine_, kOtsu, one).black());
}

TEST_F(BincoreExports, OtsuOfAColourRectangleWorksOnItsGreyLevels) {
    // Blue (29), red (76) and green (150) in equal numbers: threshold 76, blue alone black.
    const uint32_t colours[] = {0x0000FF, 0xFF0000, 0x00FF00};
    const Dib d = Dib::rgb(11, 6, [&](int x, int y) { return colours[(x + 2 * y) % 3]; });
    Result r = call(engine_, kOtsu, &d.header, d.pixels.data(), 1, 2, 9, 4);
    const Bits b = take(engine_, r, 9, 3);
    // The pattern is indexed by image position, so the corner (1,2) is added back. Result pixel
    // (0,0) gives 1 + 2 * 2 = 5, remainder 2, green and white; pixel (1,0) gives 6, remainder 0,
    // blue and black.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ((x + 1 + 2 * (y + 2)) % 3 == 0, b.at(x, y)) << x << "," << y;
}

TEST_F(BincoreWithMemcore, WholeGreyImageIsReadInPlaceAndOnlyTheOutputIsAllocated) {
    const Dib d = bintest::text_page(33, 21, 4);
    // Reading in place means the engine works on the caller's own buffer, so this copy is kept to
    // show that nothing was written to it.
    const std::vector<BYTE> before = d.pixels;
    const int from = calls();
    Result r = call(engine_, kOtsu, &d.header, d.pixels.data(), 0, 0, 32, 20);
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(before, d.pixels);
    const std::vector<FakeMemcoreCall> made = allocations(from);
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(std::string("calloc__"), made[0].entry);
    EXPECT_EQ(static_cast<void*>(r.image), made[0].result);
    // The fake logs calloc's count and size apart, so their product is compared: 8 bytes times 21
    // rows is 168.
    EXPECT_EQ(static_cast<size_t>(r.pitch) * 21u, made[0].count * made[0].size);
    EXPECT_EQ(8, r.pitch);
    const int beforeFree = calls();
    engine_.freeImage(r.image);
    // Releasing an image is exactly one logged call, a free of the same address under the engine's
    // own source name.
    ASSERT_EQ(beforeFree + 1, calls());
    EXPECT_EQ(std::string("free__"), engine_.call(beforeFree)->entry);
    EXPECT_EQ(static_cast<void*>(r.image), engine_.call(beforeFree)->block);
    EXPECT_EQ(std::string("bincore"), engine_.call(beforeFree)->source);
    EXPECT_EQ(0, live_blocks(from));
    // Releasing null merely has to return; nothing is checked after it.
    engine_.freeImage(nullptr);
}

TEST_F(BincoreWithMemcore, TopDownImageIsCopiedAndReadInMemoryOrder) {
    // Levels 0, 100 and 255 in memory rows 0, 1 and 2..3: threshold 100.
    const Dib d = Dib::grey(5, 4, [](int, int y) { return y == 0 ? 0 : y == 1 ? 100 : 255; }, true);
    const int from = calls();
    Result r = call(engine_, kOtsu, &d.header, d.pixels.data(), 0, 0, 4, 3);
    EXPECT_EQ(2u, allocations(from).size());  // the grey copy and the output
    const Bits b = take(engine_, r, 5, 4);
    EXPECT_EQ((std::vector<std::string>{"#####", ".....", ".....", "....."}), b.art());
    // take() gave back the output, so a zero here also shows that the export released its grey
    // copy itself.
    EXPECT_EQ(0, live_blocks(from));
}

TEST_F(BincoreWithMemcore, UnsupportedDepthsReturnOneAndHandNothingOver) {
    for (WORD bits : {1, 4, 16, 32}) {
        // The pixels are those of a valid 8-bit image and the rectangle lies inside it. Only the
        // header's depth gives a reason to refuse.
        Dib d = Dib::blank(16, 4, 8);
        d.header.biBitCount = bits;
        for (Export e : kProducing) {
            const int from = calls();
            Result r = call(engine_, e, &d.header, d.pixels.data(), 0, 0, 3, 3);
            EXPECT_EQ(1, r.rc) << name_of(e) << " " << bits;
            EXPECT_EQ(kUntouched, r.image);
            EXPECT_TRUE(allocations(from).empty()) << name_of(e);
        }
    }
}

// ---------------------------------------------------------------- bad input

TEST_F(BincoreWithMemcore, ArgumentsOutsideTheImageAreRefusedBeforeAnyAllocation) {
    Dib d = Dib::grey(20, 10, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    Dib down = Dib::grey(20, 10, [](int x, int y) { return (x * 7 + y * 3) % 256; }, true);
    struct Rect {
        int x0, y0, x1, y1;
    };
    // One case for each bound: a negative corner, a last column of 20 or last row of 10 (one past
    // the end), corners in the wrong order, a rectangle wholly outside, and a last row for which
    // y1 - y0 + 1 would overflow an int.
    const Rect bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 20, 5},  {0, 0, 5, 10}, {6, 0, 5, 5},
                        {0, 6, 5, 5},  {0, 0, -1, 5}, {25, 0, 30, 5}, {0, 0, 19, 2147483647}};
    for (Export e : kProducing) {
        const int from = calls();
        for (const Rect& rc : bad) {
            EXPECT_EQ(1, call(engine_, e, &d.header, d.pixels.data(), rc.x0, rc.y0, rc.x1, rc.y1).rc)
                << name_of(e) << " " << rc.x0 << "," << rc.y0 << "," << rc.x1 << "," << rc.y1;
            // The same limits hold for a top-down image, whose header height does not equal its
            // number of rows.
            EXPECT_EQ(1, call(engine_, e, &down.header, down.pixels.data(), rc.x0, rc.y0, rc.x1, rc.y1).rc) << name_of(e);
        }
        EXPECT_EQ(1, call(engine_, e, nullptr, d.pixels.data(), 0, 0, 5, 5).rc);
        EXPECT_EQ(1, call(engine_, e, &d.header, nullptr, 0, 0, 5, 5).rc);
        EXPECT_EQ(1, call(engine_, e, &d.header, d.pixels.data(), 0, 0, 5, 5, Params(), kNoImageOut).rc);
        // The image pointer is valid here and only the pitch is missing; still, nothing may be
        // written through it.
        const Result noPitch = call(engine_, e, &d.header, d.pixels.data(), 0, 0, 5, 5, Params(), kNoPitchOut);
        EXPECT_EQ(1, noPitch.rc);
        EXPECT_EQ(kUntouched, noPitch.image);
        // A row length beyond 32 bits, whatever the rectangle.
        Dib wide = Dib::blank(8, 2, 24);
        // 800000000 pixels of 24 bits are 2400000000 bytes, more than a signed 32-bit int holds.
        // The buffer is still 8 pixels wide and the rectangle fits it, so the refusal must come
        // from the header alone.
        wide.header.biWidth = 800000000;
        EXPECT_EQ(1, call(engine_, e, &wide.header, wide.pixels.data(), 0, 0, 7, 1).rc) << name_of(e);
        // `from` was taken before the first bad call, so this covers all refusals of the export
        // above.
        EXPECT_TRUE(allocations(from).empty()) << name_of(e);
        // The whole top-down image is fine.
        Result r = call(engine_, e, &down.header, down.pixels.data(), 0, 0, 19, 9);
        take(engine_, r, 20, 10);
    }
}

TEST_F(BincoreExports, LabellingExportsRefuseSidesTheLabellerCannotHold) {
    const Dib d = Dib::uniform(65536, 2, 200);
    const Dib tall = Dib::uniform(1, 65536, 200);
    for (Export e : {kNoise, kFast, kTensen}) {
        // Corners are inclusive: 0 to 65535 is 65536 columns and is refused, while 1 to 65535
        // below is 65535 columns and is accepted.
        EXPECT_EQ(1, call(engine_, e, &d.header, d.pixels.data(), 0, 0, 65535, 1).rc) << name_of(e);
        EXPECT_EQ(1, call(engine_, e, &tall.header, tall.pixels.data(), 0, 0, 0, 65535).rc) << name_of(e);
        Result r = call(engine_, e, &d.header, d.pixels.data(), 1, 0, 65535, 1);
        EXPECT_EQ(0, take(engine_, r, 65535, 2).black()) << name_of(e);
    }
    // The two exports that remove no noise have no such limit and take the full 65536 columns.
    for (Export e : {kOtsu, kNiblack}) {
        Result r = call(engine_, e, &d.header, d.pixels.data(), 0, 0, 65535, 1);
        EXPECT_EQ(0, take(engine_, r, 65536, 2).black()) << name_of(e);
    }
}

// ---------------------------------------------------------------- Niblack delta-G and noise removal

Dib white_page_with(const std::vector<std::pair<int, int>>& blackPixels, int w = 40, int h = 30) {
    Dib d = Dib::uniform(w, h, 255);
    // Each pair is (x, y), while the image is addressed by row first.
    for (const auto& p : blackPixels) d.row(p.second)[p.first] = 0;
    return d;
}

std::vector<std::pair<int, int>> block(int x0, int y0, int w, int h) {
    std::vector<std::pair<int, int>> v;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v.emplace_back(x, y);
    return v;
}

std::vector<std::pair<int, int>> joined(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the wanted result with the pitch that take() demands, so the art of both can be compared
// directly.
Bits expected_pixels(const std::vector<std::pair<int, int>>& pixels, int w = 40, int h = 30) {
    Bits b(w, h, (w + 31) / 32 * 4);
    for (const auto& p : pixels) b.set(p.first, p.second);
    return b;
}

TEST_F(BincoreExports, SizeRuleRemovesATwoByTwoSquareAndKeepsAThreeByFourBar) {
    // Both on grid points of window 5, black on white: strong edges, areas above areaMin 1.
    const auto square = block(10, 10, 2, 2);
    const auto bar = block(19, 9, 3, 4);
    const Dib d = white_page_with(joined(square, bar));
    Params p;
    p.areaMin = 1;
    // Binarized, both are there.
    EXPECT_EQ(expected_pixels(joined(square, bar)).art(), run(engine_, kNiblack, d, p).art());
    // These two exports have no size parameter, so the loss of the square here comes from a limit
    // of their own.
    for (Export e : {kNoise, kFast}) {
        const Bits b = run(engine_, e, d, p);
        EXPECT_EQ(expected_pixels(bar).art(), b.art()) << name_of(e) << show(b.art());
    }
    // The ruled-line form takes the size limit from its caller.
    p.sizeMin = 4;
    EXPECT_EQ(expected_pixels(bar).art(), run(engine_, kTensen, d, p).art());
    p.sizeMin = 3;
    EXPECT_EQ(expected_pixels(joined(square, bar)).art(), run(engine_, kTensen, d, p).art());
    // With sizeMin still 3 the square passes the size rule, as just shown. Its area of 4 is below
    // 5, so now the area rule removes it; the bar's area is 12.
    p.areaMin = 5;
    EXPECT_EQ(expected_pixels(bar).art(), run(engine_, kTensen, d, p).art());
}

TEST_F(BincoreExports, AreaRuleRemovesFivePixelsAndKeepsSix) {
    // Both marks cover a grid point of window 5, (10,10) and (20,10). Their areas are 5 and 6, and
    // a component goes when its area is below areaMin, so the one equal to it stays.
    const std::vector<std::pair<int, int>> five = {{9, 10}, {10, 10}, {11, 10}, {9, 11}, {10, 11}};
    const auto six = block(19, 10, 3, 2);
    const Dib d = white_page_with(joined(five, six));
    Params p;
    p.areaMin = 6;
    // A zero size limit takes the size rule out, which leaves the decision to the area.
    p.sizeMin = 0;
    EXPECT_EQ(expected_pixels(joined(five, six)).art(), run(engine_, kNiblack, d, p).art());
    const Bits b = run(engine_, kTensen, d, p);
    EXPECT_EQ(expected_pixels(six).art(), b.art()) << show(b.art());
}

TEST_F(BincoreExports, WeakOutlinesAreRemovedStrongOnesKept) {
    // Two 4 x 4 squares: one dark on white, one barely darker than its background.
    Dib d = Dib::uniform(40, 30, 200);
    for (auto px : block(9, 9, 4, 4)) d.row(px.second)[px.first] = 20;
    for (auto px : block(24, 9, 4, 4)) d.row(px.second)[px.first] = 188;
    Params p;
    // Lowered so that the faint square, 12 levels darker than the page, comes through binarization
    // whole. Its loss further down is then due to the edge rule.
    p.deltaMin = 5.0f;
    EXPECT_EQ(expected_pixels(joined(block(9, 9, 4, 4), block(24, 9, 4, 4))).art(), run(engine_, kNiblack, d, p).art());
    // Outline strength of the faint square: a step of 12 gives at most 0.16 * 48 = 7 < 8.
    for (Export e : {kNoise, kFast, kTensen}) {
        const Bits b = run(engine_, e, d, p);
        EXPECT_EQ(expected_pixels(block(9, 9, 4, 4)).art(), b.art()) << name_of(e) << show(b.art());
    }
}

TEST_F(BincoreExports, WhitePageComesOutWhite) {
    // On a flat page the deviation is 0, so a Niblack threshold equals the page level and the
    // strict comparison finds no darker pixel, whatever that level is.
    const Dib white = Dib::uniform(301, 259, 255);
    const Dib grey = Dib::uniform(37, 140, 90);
    for (Export e : kProducing) {
        EXPECT_EQ(0, run(engine_, e, white).black()) << name_of(e);
        EXPECT_EQ(0, run(engine_, e, grey).black()) << name_of(e);
    }
}

TEST_F(BincoreExports, FastBinarizesTheRectangleAsItsOwnImage) {
    const Dib page = bintest::text_page(180, 150, 21);
    // The first column, 37, is not a multiple of 8, so output bits cannot be copied bytewise from
    // a page-wide result. The rectangle is 134 by 139 pixels.
    const int x0 = 37, y0 = 11, x1 = 170, y1 = 149;
    const Dib crop = Dib::grey(x1 - x0 + 1, y1 - y0 + 1, [&](int x, int y) { return page.row(y + y0)[x + x0]; });
    for (Export e : {kFast, kTensen, kNoise, kNiblack, kOtsu}) {
        // Pixels outside the rectangle must have no influence. This holds for the exports,
        // although niblack_deltag_window itself reads beyond its rectangle when given a larger
        // image.
        Result r = call(engine_, e, &page.header, page.pixels.data(), x0, y0, x1, y1);
        const Bits part = take(engine_, r, crop.width(), crop.height());
        const Bits whole = run(engine_, e, crop);
        // Guards against the comparison passing because both images are empty.
        EXPECT_GT(whole.black(), 0) << name_of(e);
        EXPECT_EQ(whole.art(), part.art()) << name_of(e);
    }
}

TEST_F(BincoreExports, GridWindowBelowOneLeavesTheOutputWhite) {
    const Dib page = bintest::text_page(60, 50, 2);
    Params p;
    for (int window : {0, -1, -9}) {
        p.window = window;
        // A window below one is not an error: take() inside run() also expects the result code 0
        // and a correct pitch.
        for (Export e : {kFast, kTensen}) EXPECT_EQ(0, run(engine_, e, page, p).black()) << name_of(e) << " " << window;
    }
}

TEST_F(BincoreExports, NoiseRemovalKeepsTextOnATextPage) {
    // A page several bands and tiles high: the overlapping bands and the tiles meet.
    const Dib page = bintest::text_page(300, 290, 8);
    const Bits binarized = run(engine_, kNiblack, page);
    for (Export e : {kNoise, kFast, kTensen}) {
        const Bits cleaned = run(engine_, e, page);
        EXPECT_GT(cleaned.black(), 0) << name_of(e);
        // The removal exports binarize the page themselves, so their ink need not be a subset of
        // what kNiblack gives. The bound is therefore a loose one.
        EXPECT_LT(cleaned.black(), binarized.black() * 2) << name_of(e);
    }
}

// The noise removals' whole output on text pages, noisy pages with weak specks and their
// colour copies, for several windows, edge and area minima, hashed: a faster judging of the
// components must erase exactly the same ones.
TEST_F(BincoreExports, NoiseRemovalsKeepTheirOutputHashes) {
    std::vector<Dib> pages;
    for (uint32_t seed : {3u, 21u, 40u}) pages.push_back(bintest::text_page(170 + 37 * int(seed % 5), 150 + int(seed), seed));
    for (uint32_t seed : {5u, 9u}) {
        // The pages depend on the number and order of the draws. The speck is drawn in its own
        // statement before the paper noise; moving or adding a draw gives other pages and another
        // hash.
        bintest::Lcg rng(seed);
        pages.push_back(Dib::grey(230, 180, [&](int x, int y) {
            const int speck = (x * 7 + y * 13 + int(seed)) % 97 < 3 ? 12 + rng.below(30) : 0;  // weak and strong dots
            return 200 - speck + rng.below(9) - (x / 40 == 3 && y % 31 < 3 ? 120 : 0);
        }));
    }
    // The count is fixed before the loop, since the loop itself appends to the vector.
    const size_t grey = pages.size();
    for (size_t i = 0; i < grey; i += 2) {
        const Dib& g = pages[i];
        // The new image is complete before push_back can move the vector's storage, and g, which
        // refers into that storage, is not used afterwards.
        pages.push_back(Dib::rgb(g.width(), g.height(), [&](int x, int y) {
            const uint32_t v = g.row(y)[x];
            // The three channels differ, so the grey conversion matters: level 200 becomes red
            // 200, green 150, blue 100.
            return (v << 16) | ((v * 3 / 4) << 8) | (v / 2);
        }));
    }
    Params params[4];
    params[1].window = 7;
    params[2].edgeMin = 20.0f;
    params[2].areaMin = 2;
    params[3].edgeMin = 3.0f;
    params[3].areaMin = 12;
    testsupport::OutputHash hash;
    // Two exports, eight pages (five grey, three colour) and four parameter sets make 64 images.
    // The order of the loops is part of the hash, and kTensen is not in it.
    for (Export e : {kNoise, kFast})
        for (const Dib& page : pages)
            for (const Params& p : params) {
                Result r = call(engine_, e, &page.header, page.pixels.data(), 0, 0, page.width() - 1, page.height() - 1, p);
                const Bits b = take(engine_, r, page.width(), page.height());
                hash.add(b.data.data(), b.data.size());
            }
    // Taken from the engine's output, not derived from a rule. A mismatch says that some bit
    // changed, not which one, and an intended change of output needs a new value here.
    EXPECT_EQ(hash.value, 0x8a896378cc9dd7d7ull);
}

// ---------------------------------------------------------------- failed allocations

TEST_F(BincoreWithMemcore, EveryFailedAllocationReturnsFourAndLeavesNothingBehind) {
    // Several bands and tiles, and components to judge in each.
    const Dib page = bintest::text_page(40, 140, 13);
    // The product puts one level into all three channels, 0xC8 becoming 0xC8C8C8. A colour image
    // brings in the grey conversion, with its own allocation to refuse.
    const Dib colour = Dib::rgb(23, 20, [&](int x, int y) { return page.row(y)[x] * 0x010101u; });
    for (Export e : kProducing) {
        for (const Dib* d : {&page, &colour}) {
            // A first run without refusals counts the export's allocations. The same input should
            // then ask for the same blocks in the same order, so refusing number 1 to total
            // reaches each of them once.
            int from = calls();
            Result ok = call(engine_, e, &d->header, d->pixels.data(), 0, 0, d->width() - 1, d->height() - 1);
            ASSERT_EQ(0, ok.rc);
            engine_.freeImage(ok.image);
            const int total = static_cast<int>(allocations(from).size());
            ASSERT_GT(total, 0);
            bool labellerFailed = false;
            for (int n = 1; n <= total; ++n) {
                from = calls();
                engine_.failNth(n);
                Result r = call(engine_, e, &d->header, d->pixels.data(), 0, 0, d->width() - 1, d->height() - 1);
                // The refusal is switched off again right after the call, so that it cannot reach
                // a later one.
                engine_.failNth(0);
                // Refused requests carry the name of the source that made them. This shows that
                // the labeller's own allocations were among those refused, not only the engine's.
                for (const FakeMemcoreCall& c : allocations(from))
                    if (!c.result && std::string(c.source) == "clabel.cpp") labellerFailed = true;
                // Code 4 is kept apart from code 1, which the tests above expect for refused
                // arguments.
                ASSERT_EQ(4, r.rc) << name_of(e) << " allocation " << n << " of " << total;
                EXPECT_EQ(kUntouched, r.image);
                // Covers the output image too: when a later allocation fails, an output already
                // made must be released by the export itself.
                ASSERT_EQ(0, live_blocks(from)) << name_of(e) << " allocation " << n;
            }
            if (e == kNoise || e == kFast || e == kTensen) {
                EXPECT_TRUE(labellerFailed) << name_of(e);
            }
        }
    }
}

}  // namespace
