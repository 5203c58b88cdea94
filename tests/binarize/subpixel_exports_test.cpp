// The exports with a sub-pixel stage, block Otsu, mobile binarization and the character-field
// cleanup, bound by name from the built library.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "bin_images.h"
#include "engine.h"
#include "niblackutil.h"
#include "subpixel.h"

namespace {

using bintest::Bits;
using bintest::Dib;
using bintest::Engine;
using bintest::kUntouched;
using bintest::show;

class SubPixelExports : public bintest::BincoreExports {};
class SubPixelWithMemcore : public bintest::BincoreWithMemcore {};

enum SubExport {
    kPP,
    kPPFast,
    kPPSmooth2,
    kSPNibFast,
    kSPOtsu,
    kTSubNibFast,
    kEdgeSPNibFast,
    kEdgeSPOtsu,
    kBlkNiblackF,
    kBlkOtsu,
    kBlkTsub,
    kMobile,
};
const SubExport kAll[] = {kPP,           kPPFast,    kPPSmooth2,   kSPNibFast, kSPOtsu,  kTSubNibFast,
                          kEdgeSPNibFast, kEdgeSPOtsu, kBlkNiblackF, kBlkOtsu,   kBlkTsub, kMobile};
const char* name_of(SubExport e) { return bintest::kExports[e < kBlkNiblackF ? 6 + e : 7 + e]; }

// Every parameter any of them takes; the defaults are the OCR engine's values for
// NDG_SPNibFast and work for the others.
struct Params {
    int window = 15;
    float k = -0.1f;
    float deltaMin = 8.0f;
    float edgeMin = 8.0f;
    int reserved = 0;
    int window2 = 13;
    int s = 3;
    float k2 = -0.3f;
    float deltaMin2 = 10.0f;
    int reserved2 = 0;
    int blockSize = 32;
    int stdMin = 10;
};

struct Result {
    int rc = -1;
    char* image = kUntouched;
    int W = -1, H = -1, pitch = -1;
};

enum Outs { kAllOuts, kNoImage, kNoWidth, kNoHeight, kNoPitch };

Result call(const Engine& e, SubExport which, const BITMAPINFOHEADER* h, const BYTE* px, int x0, int y0, int x1, int y1,
            const Params& p = Params(), Outs outs = kAllOuts) {
    Result r;
    char** o = outs == kNoImage ? nullptr : &r.image;
    int* W = outs == kNoWidth ? nullptr : &r.W;
    int* H = outs == kNoHeight ? nullptr : &r.H;
    int* P = outs == kNoPitch ? nullptr : &r.pitch;
    switch (which) {
        case kPP: r.rc = e.postProcess(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.s, p.k2, o, W, H, P, x0, y0, x1, y1); break;
        case kPPFast:
            r.rc = e.postProcessFast(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kPPSmooth2:
            r.rc = e.postProcessSmooth2(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kSPNibFast:
            r.rc = e.spNibFast(h, px, p.window, p.k, p.deltaMin, p.reserved, p.window2, p.s, p.k2, p.deltaMin2, p.reserved2,
                               o, W, H, P, x0, y0, x1, y1);
            break;
        case kSPOtsu:
            r.rc = e.spOtsu(h, px, p.window, p.k, p.deltaMin, p.reserved, p.window2, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kTSubNibFast:
            r.rc = e.tsubNibFast(h, px, p.window, p.k, p.deltaMin, p.reserved, p.window2, p.s, p.k2, o, W, H, P, x0, y0, x1,
                                 y1);
            break;
        case kEdgeSPNibFast:
            r.rc = e.edgeSpNibFast(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.window2, p.s, p.k2, p.deltaMin2,
                                   p.reserved2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kEdgeSPOtsu:
            r.rc = e.edgeSpOtsu(h, px, p.window, p.k, p.deltaMin, p.edgeMin, p.window2, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kBlkNiblackF:
            r.rc = e.blkNiblackF(h, px, p.blockSize, p.stdMin, p.window2, p.k2, p.deltaMin2, p.reserved2, p.s, o, W, H, P, x0,
                                 y0, x1, y1);
            break;
        case kBlkOtsu:
            r.rc = e.blkOtsu(h, px, p.blockSize, p.stdMin, p.window2, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kBlkTsub:
            r.rc = e.blkTsub(h, px, p.blockSize, p.stdMin, p.window2, p.s, p.k2, o, W, H, P, x0, y0, x1, y1);
            break;
        case kMobile: r.rc = e.mobile(h, px, p.window2, 7, 8, 9, p.s, p.k2, o, W, H, P); break;
    }
    return r;
}

// The handed-over image as bits, its size checked against the rectangle and scale, released.
Bits take(const Engine& e, Result& r, int w, int h, int s, int expectRc = 0) {
    EXPECT_EQ(expectRc, r.rc);
    const int W = s * (w - 1) + 1, H = s * (h - 1) + 1, pitch = (W + 31) / 32 * 4;
    EXPECT_EQ(W, r.W);
    EXPECT_EQ(H, r.H);
    EXPECT_EQ(pitch, r.pitch);
    if (r.image == kUntouched || !r.image || r.W != W || r.H != H || r.pitch != pitch) return Bits(W, H, pitch);
    Bits b = Bits::of(r.image, W, H, pitch);
    EXPECT_EQ(0, b.pad_bits_set());
    e.freeImage(r.image);
    r.image = nullptr;
    return b;
}

Bits run(const Engine& e, SubExport which, const Dib& d, const Params& p, int expectRc = 0) {
    Result r = call(e, which, &d.header, d.pixels.data(), 0, 0, d.width() - 1, d.height() - 1, p);
    return take(e, r, d.width(), d.height(), p.s, expectRc);
}

Dib colour_page(int w, int h, uint32_t seed) {
    const Dib grey = bintest::text_page(w, h, seed);
    return Dib::rgb(w, h, [&](int x, int y) {
        const uint32_t g = grey.row(y)[x];
        return (g << 16) | (((g * 7 / 8) & 0xFF) << 8) | (g / 2 + 60);
    });
}

// ---------------------------------------------------------------- NDG_SPNibFast

TEST_F(SubPixelExports, SPNibFastWithTheOcrValuesTriplesTheResolutionWhateverTheFirstStage) {
    const Dib page = colour_page(61, 43, 9);
    const std::vector<BYTE> before = page.pixels;
    const Params ocr;
    const Bits first = run(engine_, kSPNibFast, page, ocr);
    EXPECT_EQ(181, first.width);
    EXPECT_EQ(127, first.height);
    EXPECT_GT(first.black(), 0);
    Params other = ocr;
    for (auto [window, k, deltaMin] : {std::tuple<int, float, float>{3, -0.5f, 0.0f}, {1, 0.3f, 50.0f}, {-5, NAN, 8.0f}}) {
        other.window = window;
        other.k = k;
        other.deltaMin = deltaMin;
        other.edgeMin = deltaMin;
        other.reserved = window;
        other.blockSize = window;
        EXPECT_EQ(first.art(), run(engine_, kSPNibFast, page, other).art()) << window;
        // The members with the same stage give the same image.
        EXPECT_EQ(first.art(), run(engine_, kEdgeSPNibFast, page, other).art()) << window;
        EXPECT_EQ(first.art(), run(engine_, kBlkNiblackF, page, other).art()) << window;
    }
    EXPECT_EQ(before, page.pixels);
    // The grid method on the up-sampled grey, as the stage defines it.
    Dib grey = Dib::grey(61, 43, [&](int x, int y) {
        const BYTE* px = page.row(y) + 3 * x;
        return (299 * px[2] + 587 * px[1] + 114 * px[0] + 500) / 1000;
    });
    Bits want(181, 127, 24);
    int W, H, pitch;
    ASSERT_EQ(0, subpixel_niblack_fast(grey.pixels.data(), grey.stride, 61, 43, 13, -0.3f, 10.0f, 0, 3, want.data.data(), &W,
                                       &H, &pitch));
    EXPECT_EQ(want.art(), first.art());
}

// ---------------------------------------------------------------- the post-processed family

TEST_F(SubPixelExports, PostProcessWithWindowFiveAtScaleThreeHandsOverAnEmptyImageWithEight) {
    const Dib page = bintest::text_page(40, 30, 3);
    Params p;
    p.window = 5;
    p.s = 3;
    const Bits b = run(engine_, kPP, page, p, BINCORE_EMPTY);
    EXPECT_EQ(0, b.black());
    EXPECT_EQ(0, run(engine_, kPPFast, page, p, BINCORE_EMPTY).black());
    // Smooth2 takes an empty result for a good one.
    EXPECT_EQ(0, run(engine_, kPPSmooth2, page, p, BINCORE_OK).black());
    // With window 7 there is something to hand over.
    p.window = 7;
    EXPECT_GT(run(engine_, kPP, page, p, BINCORE_OK).black(), 0);
}

Dib white_with_squares(int w, int h, const std::vector<std::tuple<int, int, int, int, int>>& squares, int background = 255) {
    Dib d = Dib::uniform(w, h, background);
    for (auto [x0, y0, sw, sh, level] : squares)
        for (int y = y0; y < y0 + sh; ++y)
            for (int x = x0; x < x0 + sw; ++x) d.row(y)[x] = static_cast<BYTE>(level);
    return d;
}

TEST_F(SubPixelExports, AtScaleOneTheDecisionForAPixelStandsOneRightAndBelow) {
    // 4 x 4 black squares on grid points of window 5: every coarse method finds them, and
    // every one of their pixels sees white in its window, so each is below its threshold.
    const Dib d = white_with_squares(40, 30, {{10, 10, 4, 4, 0}, {25, 15, 4, 4, 30}});
    Bits want(40, 30, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            want.set(11 + x, 11 + y);
            want.set(26 + x, 16 + y);
        }
    Params p;
    p.window = 5;
    p.window2 = 5;
    p.s = 1;
    p.k2 = -0.1f;
    for (SubExport e : {kPP, kPPFast, kPPSmooth2, kTSubNibFast}) {
        const Bits b = run(engine_, e, d, p);
        EXPECT_EQ(want.art(), b.art()) << name_of(e) << show(b.art());
    }
    // Smooth2 smooths only when it up-scales: at s = 1 it is the unsmoothed member.
    const Dib page = bintest::text_page(90, 70, 23);
    p.window = 7;
    p.window2 = 7;
    const Bits plain = run(engine_, kPP, page, p);
    EXPECT_GT(plain.black(), 0);
    EXPECT_EQ(plain.art(), run(engine_, kPPSmooth2, page, p).art());
    p.s = 3;
    EXPECT_NE(run(engine_, kPP, page, p).art(), run(engine_, kPPSmooth2, page, p).art());
}

TEST_F(SubPixelExports, WeakCoarseComponentsOfTwelvePixelsGoThirteenStay) {
    // Faint shapes (188 on 200): outline strength at most 0.16 x 48 = 7 < 8. Twelve pixels
    // (3 x 4) go from the coarse map, thirteen (3 x 4 and one more) stay; on grid points of
    // window 5, so the grid coarse map holds them as the exact one does.
    Dib d = white_with_squares(45, 30, {{10, 10, 3, 4, 188}, {30, 10, 3, 4, 188}}, 200);
    d.row(14)[30] = 188;
    Params p;
    p.window = 5;
    p.deltaMin = 5.0f;
    p.s = 1;
    p.k2 = -0.1f;
    for (bool grid : {false, true}) {
        Bits coarse(45, 30, 8);
        if (grid)
            niblack_deltag_grid(d.pixels.data(), 45, 30, d.stride, 5, -0.1f, 0, 5.0f, coarse.data.data(), coarse.pitch);
        else
            niblack_deltag_window(d.pixels.data(), 45, 30, d.stride, 5, -0.1f, 0.0f, 5.0f, coarse.data.data(), coarse.pitch,
                                  0, 0, 44, 29);
        ASSERT_EQ(12 + 13, coarse.black()) << grid << show(coarse.art());
    }
    for (SubExport e : {kPP, kPPFast, kPPSmooth2}) {
        const Bits b = run(engine_, e, d, p);
        int left = 0, right = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 45; ++x) (x < 22 ? left : right) += b.at(x, y);
        EXPECT_EQ(0, left) << name_of(e) << show(b.art());
        EXPECT_EQ(13, right) << name_of(e) << show(b.art());
    }
}

// ---------------------------------------------------------------- block Otsu and mobile

TEST_F(SubPixelExports, MobileThresholdsOnlyWholeBlocks) {
    // Dark dots everywhere on 100 x 70: 3 x 2 blocks of 32, so nothing right of column 96
    // or below row 64 of the coarse map; at s = 1 the decisions stand one further.
    const Dib d = Dib::grey(100, 70, [](int x, int y) { return (x % 4 == 1 && y % 4 == 1) ? 20 + 5 * (x % 8 == 5) : 220; });
    Params p;
    p.window2 = 7;
    p.s = 1;
    p.k2 = -0.2f;
    const Bits b = run(engine_, kMobile, d, p);
    int inside = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) {
            if (x > 96 || y > 64) {
                ASSERT_FALSE(b.at(x, y)) << x << "," << y;
            }
            inside += b.at(x, y);
        }
    EXPECT_GT(inside, 0);
    // Its decisions are the TSub stage's on the block map; top-down storage changes nothing.
    Dib down = Dib::grey(100, 70, [&](int x, int y) { return d.row(y)[x]; }, true);
    EXPECT_EQ(b.art(), run(engine_, kMobile, down, p).art());
    // Up-scaling uses the sub-pixel Otsu stage (here local Otsu level + 0.5 deviations).
    p.s = 2;
    p.k2 = 0.5f;
    EXPECT_GT(run(engine_, kMobile, d, p).black(), 0);
}

TEST_F(SubPixelExports, RectangleSmallerThanTheBlockHasNoBlockToThreshold) {
    const Dib page = bintest::text_page(80, 60, 14);
    Params p;
    p.blockSize = 32;
    p.stdMin = 0;
    p.window2 = 7;
    p.s = 1;
    for (SubExport e : {kBlkOtsu, kBlkTsub, kBlkNiblackF}) {
        Result r = call(engine_, e, &page.header, page.pixels.data(), 10, 10, 40, 39, p);  // 31 x 30
        const Bits b = take(engine_, r, 31, 30, 1);
        if (e == kBlkNiblackF)
            EXPECT_GT(b.black(), 0);
        else
            EXPECT_EQ(0, b.black()) << name_of(e);
        // With a whole block inside they find the text.
        Result whole = call(engine_, e, &page.header, page.pixels.data(), 10, 10, 50, 49, p);
        EXPECT_GT(take(engine_, whole, 41, 40, 1).black(), 0) << name_of(e);
    }
    // A block size below 1 has no whole block either.
    p.blockSize = 0;
    EXPECT_EQ(0, run(engine_, kBlkOtsu, page, p).black());
}

TEST_F(SubPixelExports, BlockOtsuNiblackIsAStubThatWritesNothing) {
    char* out = kUntouched;
    int W = -1, H = -1, pitch = -1;
    const Dib page = bintest::text_page(40, 30, 1);
    EXPECT_EQ(1, engine_.blkNiblack(&page.header, page.pixels.data(), 32, 10, 7, -0.1f, 8.0f, 0, 1, &out, &W, &H, &pitch, 0,
                                    0, 39, 29));
    EXPECT_EQ(kUntouched, out);
    EXPECT_EQ(-1, W);
    EXPECT_EQ(-1, H);
    EXPECT_EQ(-1, pitch);
}

// ---------------------------------------------------------------- bad input

TEST_F(SubPixelWithMemcore, BadInputIsRefusedBeforeAnyAllocation) {
    Dib d = bintest::text_page(20, 10, 2);
    Params p;
    p.s = 2;
    p.window = p.window2 = 7;
    for (SubExport e : kAll) {
        const int from = calls();
        const auto refused = [&](const BITMAPINFOHEADER* h, const BYTE* px, int x0, int y0, int x1, int y1, const Params& q,
                                 Outs outs, const char* what) {
            const Result r = call(engine_, e, h, px, x0, y0, x1, y1, q, outs);
            EXPECT_EQ(1, r.rc) << name_of(e) << " " << what;
            EXPECT_EQ(kUntouched, r.image) << name_of(e) << " " << what;
        };
        for (WORD bits : {1, 4, 16, 32}) {
            Dib other = d;
            other.header.biBitCount = bits;
            refused(&other.header, other.pixels.data(), 0, 0, 19, 9, p, kAllOuts, "depth");
        }
        if (e != kMobile) {
            refused(&d.header, d.pixels.data(), -1, 0, 5, 5, p, kAllOuts, "x0 < 0");
            refused(&d.header, d.pixels.data(), 0, 0, 20, 5, p, kAllOuts, "x1 outside");
            refused(&d.header, d.pixels.data(), 0, 6, 5, 5, p, kAllOuts, "y0 > y1");
            refused(&d.header, d.pixels.data(), 0, 0, 5, 10, p, kAllOuts, "y1 outside");
        }
        refused(nullptr, d.pixels.data(), 0, 0, 5, 5, p, kAllOuts, "no header");
        refused(&d.header, nullptr, 0, 0, 5, 5, p, kAllOuts, "no pixels");
        for (Outs o : {kNoImage, kNoWidth, kNoHeight, kNoPitch}) refused(&d.header, d.pixels.data(), 0, 0, 5, 5, p, o, "outs");
        Params scale = p;
        for (int s : {0, -1, -2147483647 - 1}) {
            scale.s = s;
            refused(&d.header, d.pixels.data(), 0, 0, 19, 9, scale, kAllOuts, "scale");
        }
        // 40000 x 40000 at s = 2 is 79999 x 79999, beyond 2^32 pixels.
        Dib huge = Dib::blank(8, 2, 8);
        huge.header.biWidth = 40000;
        huge.header.biHeight = 40000;
        refused(&huge.header, huge.pixels.data(), 0, 0, 39999, 39999, p, kAllOuts, "up-scaled size");
        Dib wide = Dib::blank(8, 2, 24);
        wide.header.biWidth = 800000000;
        refused(&wide.header, wide.pixels.data(), 0, 0, 7, 1, p, kAllOuts, "row length");
        EXPECT_TRUE(allocations(from).empty()) << name_of(e);
    }
}

TEST_F(SubPixelWithMemcore, OnlyLabelledResultsAreHeldToTheLabellersSides) {
    // 30000 x 2 at s = 3: 89998 x 4, fine unless the up-scaled result is labelled.
    const Dib d = Dib::uniform(30000, 2, 200);
    Params p;
    p.window = p.window2 = 7;
    for (SubExport e : kAll) {
        if (e == kMobile) continue;
        const int from = calls();
        Result r = call(engine_, e, &d.header, d.pixels.data(), 0, 0, 29999, 1, p);
        if (e == kPP || e == kPPFast || e == kPPSmooth2) {
            EXPECT_EQ(1, r.rc) << name_of(e);
            EXPECT_EQ(kUntouched, r.image);
            EXPECT_TRUE(allocations(from).empty()) << name_of(e);
        } else {
            EXPECT_EQ(0, take(engine_, r, 30000, 2, 3).black()) << name_of(e);
        }
    }
    // At s = 1 nothing up-scaled is labelled; the coarse map's own limit stays.
    p.s = 1;
    Result r = call(engine_, kPP, &d.header, d.pixels.data(), 0, 0, 29999, 1, p);
    EXPECT_EQ(0, take(engine_, r, 30000, 2, 1).black());
    const Dib longer = Dib::uniform(65536, 2, 200);
    for (SubExport e : {kPP, kPPFast, kPPSmooth2, kEdgeSPOtsu})
        EXPECT_EQ(1, call(engine_, e, &longer.header, longer.pixels.data(), 0, 0, 65535, 1, p).rc) << name_of(e);
}

// ---------------------------------------------------------------- failed allocations

// One export per test case, so that the sweeps run side by side.
class SubPixelAllocations : public bintest::BincoreWithMemcore, public ::testing::WithParamInterface<SubExport> {};

TEST_P(SubPixelAllocations, FailedAllocationsLeaveNothingBehind) {
    const SubExport e = GetParam();
    // Up-scaled by 2 the page is two tile rows high.
    const Dib page = bintest::text_page(30, 70, 13);
    const Dib colour = colour_page(23, 20, 5);
    Params p;
    p.window = 5;
    p.window2 = 7;
    p.s = 2;
    p.blockSize = 8;
    bool reportedLabelling = false;
    for (const Dib* d : {&page, &colour}) {
        int from = calls();
        Result ok = call(engine_, e, &d->header, d->pixels.data(), 0, 0, d->width() - 1, d->height() - 1, p);
        ASSERT_EQ(0, ok.rc) << name_of(e);
        engine_.freeImage(ok.image);
        const int total = static_cast<int>(allocations(from).size());
        ASSERT_GT(total, 0);
        for (int n = 1; n <= total; ++n) {
            from = calls();
            engine_.failNth(n);
            Result r = call(engine_, e, &d->header, d->pixels.data(), 0, 0, d->width() - 1, d->height() - 1, p);
            engine_.failNth(0);
            bool labeller = false;
            for (const FakeMemcoreCall& c : allocations(from))
                if (!c.result && std::string(c.source) == "clabel.cpp") labeller = true;
            if (labeller) {
                // The coarse cleanup is skipped, or the up-scaled one reports it: handed over.
                EXPECT_TRUE(r.rc == 0 || r.rc == 1) << name_of(e) << " allocation " << n << " rc " << r.rc;
                reportedLabelling |= r.rc == 1;
                ASSERT_NE(kUntouched, r.image);
                engine_.freeImage(r.image);
            } else {
                ASSERT_EQ(4, r.rc) << name_of(e) << " allocation " << n << " of " << total;
                EXPECT_EQ(kUntouched, r.image);
            }
            ASSERT_EQ(0, live_blocks(from)) << name_of(e) << " allocation " << n;
        }
    }
    // The post-processed family reports a failed labelling of its up-scaled result.
    EXPECT_EQ(e == kPP || e == kPPFast || e == kPPSmooth2, reportedLabelling) << name_of(e);
}

INSTANTIATE_TEST_SUITE_P(Exports, SubPixelAllocations, ::testing::ValuesIn(kAll),
                         [](const ::testing::TestParamInfo<SubExport>& info) { return std::string(name_of(info.param)); });

// ---------------------------------------------------------------- character fields

// A 1-bit field with black boxes.
struct Field {
    Bits bits;
    Field(int w, int h) : bits(w, h, (w + 31) / 32 * 4) {}
    Field& box(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) bits.set(x, y);
        return *this;
    }
    int black_in(int x0, int y0, int w, int h) const {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += bits.at(x, y);
        return n;
    }
};

int clean(const Engine& e, Field& f) {
    return e.charImg(reinterpret_cast<char*>(f.bits.data.data()), f.bits.width, f.bits.height, f.bits.pitch);
}

// Characters 20 wide and rows 20..39 high, 10 apart, around the centre of a 1200 x 60 field
// (the middle band is rows 15..45).
Field line_field() {
    Field f(1200, 60);
    for (int x = 500; x < 700; x += 30) f.box(x, 20, 20, 20);
    return f;
}

TEST_F(SubPixelExports, CharImgErasesSpecksAndKeepsStrokes) {
    Field f = line_field();
    f.box(522, 24, 4, 4);  // a dot in a gap of the line: area 16
    f.box(553, 24, 3, 6);  // a stroke: area 18
    ASSERT_EQ(0, clean(engine_, f));
    EXPECT_EQ(0, f.black_in(522, 24, 4, 4));
    EXPECT_EQ(18, f.black_in(553, 24, 3, 6));
    EXPECT_EQ(7 * 400, f.black_in(500, 20, 200, 20) - 18);
}

TEST_F(SubPixelExports, CharImgErasesAWideUnderlineWithTheCharactersJoinedToIt) {
    Field f = line_field();
    f.box(150, 42, 900, 2);  // the underline
    f.box(560, 40, 2, 2);    // joining the character at 560 to it
    ASSERT_EQ(0, clean(engine_, f));
    EXPECT_EQ(0, f.black_in(0, 40, 1200, 20));
    EXPECT_EQ(0, f.black_in(560, 20, 20, 20));
    EXPECT_EQ(6 * 400, f.black_in(0, 0, 1200, 60));
    // 842 columns are no underline: it stays, and the line's extent grows to hold it.
    Field g = line_field();
    g.box(150, 42, 842, 2);
    ASSERT_EQ(0, clean(engine_, g));
    EXPECT_EQ(7 * 400 + 2 * 842, g.black_in(0, 0, 1200, 60));
}

TEST_F(SubPixelExports, CharImgCentralBlockEndsAtGapsOfFortyColumns) {
    // A character across the centre (590..609, rows 20..39) and a tall one (rows 5..55)
    // beyond a gap on either side. Inside the block the tall one widens the line's extent and
    // stays; cut off by a gap of 40, it has less than half of its height inside and goes.
    for (bool left : {true, false})
        for (int gap : {39, 40}) {
            Field f(1200, 60);
            f.box(590, 20, 20, 20);
            const int tallX = left ? 590 - gap - 20 : 610 + gap;
            f.box(tallX, 5, 20, 51);
            ASSERT_EQ(0, clean(engine_, f));
            EXPECT_EQ(400, f.black_in(590, 20, 20, 20));
            EXPECT_EQ(gap == 39 ? 20 * 51 : 0, f.black_in(tallX, 5, 20, 51)) << (left ? "left " : "right ") << gap;
        }
}

TEST_F(SubPixelExports, CharImgKeepsWhatOverlapsTheLineByHalfItsHeight) {
    // Beyond a gap of 100 columns the characters take no part in the extent (rows 20..39).
    Field f = line_field();
    f.box(800, 30, 20, 20);  // rows 30..49: 10 of 20 rows inside, kept
    f.box(830, 31, 20, 20);  // rows 31..50: 9 inside, erased
    f.box(860, 0, 20, 18);   // rows 0..17, wholly above the extent: erased
    f.box(400, 30, 3, 20);   // rows 30..49 on the left: kept
    ASSERT_EQ(0, clean(engine_, f));
    EXPECT_EQ(400, f.black_in(800, 30, 20, 20));
    EXPECT_EQ(0, f.black_in(830, 31, 20, 20));
    EXPECT_EQ(0, f.black_in(860, 0, 20, 18));
    EXPECT_EQ(60, f.black_in(400, 30, 3, 20));
    EXPECT_EQ(7 * 400, f.black_in(500, 20, 200, 20));
}

TEST_F(SubPixelExports, CharImgLeavesBlankAndNarrowFieldsAlone) {
    Field blank(1200, 60);
    ASSERT_EQ(0, clean(engine_, blank));
    EXPECT_EQ(0, blank.bits.black());
    // A field narrower than the gap window: the windows are clipped to it.
    Field narrow(300, 40);
    for (int x = 90; x < 210; x += 24) narrow.box(x, 12, 16, 16);
    narrow.box(10, 14, 3, 3);     // a speck
    narrow.box(282, 12, 16, 16);  // beyond a gap of 80, off the central block but on the line: kept
    const Bits before = narrow.bits;
    ASSERT_EQ(0, clean(engine_, narrow));
    EXPECT_EQ(0, narrow.black_in(10, 14, 3, 3));
    EXPECT_EQ(before.black() - 9, narrow.bits.black());
    Field tiny(7, 5);
    tiny.box(1, 1, 5, 4);
    ASSERT_EQ(0, clean(engine_, tiny));
    EXPECT_EQ(20, tiny.bits.black());
}

TEST_F(SubPixelExports, CharImgIgnoresPadBitsAndKeepsThem) {
    // Width 1203: the last byte of each row holds 5 pad bits, here all set.
    Field plain(1203, 60);
    for (int x = 500; x < 700; x += 30) plain.box(x, 20, 20, 20);
    plain.box(300, 24, 4, 4);
    Field padded = plain;
    for (int y = 0; y < 60; ++y) padded.bits.row(y)[150] |= 0x1F;
    ASSERT_EQ(0, clean(engine_, plain));
    ASSERT_EQ(0, clean(engine_, padded));
    EXPECT_EQ(plain.bits.art(), padded.bits.art());
    for (int y = 0; y < 60; ++y) EXPECT_EQ(0x1F, padded.bits.row(y)[150] & 0x1F) << y;
}

TEST_F(SubPixelExports, CharImgRefusesBadArgumentsUntouched) {
    Field f = line_field();
    f.box(300, 24, 4, 4);
    const Bits before = f.bits;
    char* img = reinterpret_cast<char*>(f.bits.data.data());
    EXPECT_EQ(1, engine_.charImg(nullptr, 1200, 60, 152));
    EXPECT_EQ(1, engine_.charImg(img, 0, 60, 152));
    EXPECT_EQ(1, engine_.charImg(img, 1200, 0, 152));
    EXPECT_EQ(1, engine_.charImg(img, 65536, 1, 8192));
    EXPECT_EQ(1, engine_.charImg(img, 1, 65536, 1));
    EXPECT_EQ(1, engine_.charImg(img, 1200, 60, 149));
    EXPECT_EQ(1, engine_.charImg(img, -5, 60, 152));
    EXPECT_EQ(before.art(), f.bits.art());
}

TEST_F(SubPixelWithMemcore, CharImgOutOfMemoryErasesNothing) {
    Field f = line_field();
    f.box(300, 24, 4, 4);
    const Bits before = f.bits;
    int from = calls();
    Field probe = f;
    ASSERT_EQ(0, clean(engine_, probe));
    const int total = static_cast<int>(allocations(from).size());
    ASSERT_GT(total, 1);
    for (int n = 1; n <= total; ++n) {
        Field g = f;
        from = calls();
        engine_.failNth(n);
        const int rc = clean(engine_, g);
        engine_.failNth(0);
        // The labelling failing leaves the image as it is (0); the profile failing is 4.
        EXPECT_TRUE(rc == 0 || rc == 4) << n;
        EXPECT_EQ(before.art(), g.bits.art()) << n;
        EXPECT_EQ(0, live_blocks(from)) << n;
    }
}

}  // namespace
