#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "MarkerWipe.h"
#include "filter_pages.h"
#include "loaded_module.h"
#include "win32/memory.h"

namespace {

using namespace filterpages;

typedef int32_t (*RemoveFn)(const ImageRecord*, void*, ImageRecord*, void*, uint32_t);
typedef int32_t (*FreeFn)(void*, void*, void**, void*);

const Colour kPen{220, 60, 120};
const Colour kInk{0, 0, 0};

// A white page at 300 dpi with three rows of "words" (black blocks); the middle row is
// highlighted by a horizontal band with two places where the pen skipped.
struct BandPage {
    ColourPage colour{1200, 600};
    Box band{150, 240, 1050, 329};
    explicit BandPage(bool withBand = true) {
        if (withBand) colour.fill(band.left, band.top, band.right, band.bottom, kPen);
        for (int row : {90, 255, 420})
            for (int x = 120; x + 30 < 1100; x += 45) colour.fill(x, row + 10, x + 24, row + 55, kInk);
        if (withBand) {
            colour.fill(400, 270, 435, 300, {250, 245, 235});
            colour.fill(700, 270, 735, 300, {250, 245, 235});
        }
    }
};


// The page's band as the detection gives it, at full resolution.
BandRect detected_band(const BandPage& page, uint32_t flags) {
    const WorkImage src{page.colour.rec.data, 24, 1200, 600, page.colour.rec.bytesPerLine, 300, 300};
    HeapImage binary;
    double sx = 0, sy = 0;
    std::vector<BandRect> bands;
    EXPECT_EQ(FindMarkerBands(src, flags, &binary, &sx, &sy, &bands), 0);
    EXPECT_EQ(bands.size(), 1u);
    if (bands.empty()) return {0, 0, -1, -1};
    const BandRect& b = bands[0];
    return {int32_t(b.left / sx + 0.5), int32_t(b.top / sy + 0.5), int32_t(b.right / sx + 0.5),
            int32_t(b.bottom / sy + 0.5)};
}

TEST(HighlightRemover, RewritesTheBandInsideItsFirstAndLastMatches) {
    const LoadedModule library("O9ipMarkerWipe.dll");
    BandPage page;
    const BandRect b = detected_band(page, 1);
    EXPECT_NEAR(b.left, page.band.left, 3);
    EXPECT_NEAR(b.right, page.band.right, 3);
    ASSERT_GE(b.top, page.band.top);  // the pen's first and last rows are the band's
    ASSERT_LE(b.bottom, page.band.bottom);
    RemoveFn remove = library.by_ordinal<RemoveFn>(1);
    ASSERT_NE(remove, nullptr);
    ImageRecord dst{};
    ASSERT_EQ(remove(&page.colour.rec, nullptr, &dst, nullptr, 1), 0);
    ASSERT_NE(dst.data, nullptr);
    EXPECT_EQ(dst.imageSize, page.colour.rec.imageSize);
    EXPECT_EQ(dst.right, 1199);
    EXPECT_EQ(dst.bottom, 599);
    EXPECT_EQ(dst.xres, 300);
    // Column mode: in each column from left + 3 to right - 3 the pixels from 3 below the
    // first match to 3 above the last are rewritten, nothing else.
    int inked = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1200; ++x) {
            const bool inside = x >= b.left + 3 && x <= b.right - 3 && y >= b.top + 3 && y <= b.bottom - 3;
            const unsigned char* s = page.colour.at(x, y);
            const unsigned char* d = dst.data + y * dst.bytesPerLine + 3 * x;
            if (!inside) {
                ASSERT_EQ(std::memcmp(s, d, 3), 0) << x << "," << y;
                continue;
            }
            const bool inverted = d[0] == 255 - s[0] && d[1] == 255 - s[1] && d[2] == 255 - s[2];
            const bool grey = d[0] == 192 && d[1] == 192 && d[2] == 192;
            ASSERT_TRUE(inverted || grey) << x << "," << y;
            if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
                ASSERT_TRUE(grey) << x << "," << y;  // inverted ink is white, above any threshold
                ++inked;
            }
        }
    EXPECT_GT(inked, 1000);
    FreeFn release = library.by_ordinal<FreeFn>(2);
    ASSERT_NE(release, nullptr);
    void* data = dst.data;
    EXPECT_EQ(release(nullptr, nullptr, &data, nullptr), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(release(nullptr, nullptr, &data, nullptr), 0);  // already null
    EXPECT_EQ(release(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(HighlightRemover, PageWithoutDarkPixelsIsCopiedExactly) {
    const LoadedModule library("O9ipMarkerWipe.dll");
    ColourPage page(301, 200);  // rows padded: the padding bytes are copied too
    page.px[size_t(page.rec.bytesPerLine) - 1] = 7;
    page.fill(40, 40, 200, 80, {230, 230, 250});
    ImageRecord dst{};
    ASSERT_EQ(library.by_ordinal<RemoveFn>(1)(&page.rec, nullptr, &dst, nullptr, 1), 0);
    ASSERT_EQ(dst.bytesPerLine, page.rec.bytesPerLine);
    EXPECT_EQ(std::memcmp(dst.data, page.px.data(), page.px.size()), 0);
    EXPECT_EQ(dst.bpp, 24);
    GlobalFree(dst.data);
}

TEST(HighlightRemover, RefusedArgumentsLeaveTheDestination) {
    const LoadedModule library("O9ipMarkerWipe.dll");
    BandPage page(false);
    ImageRecord grey8 = page.colour.rec, noRes = page.colour.rec, negRes = page.colour.rec;
    grey8.bpp = 8;
    noRes.xres = 0;
    negRes.yres = -300;
    const ImageRecord marker{nullptr, 99, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char* what;
        const ImageRecord* source;
        bool withDestination;
    } cases[] = {{"null source", nullptr, true},   {"8-bit source", &grey8, true},
                 {"null destination", &page.colour.rec, false}, {"0 dpi", &noRes, true},
                 {"negative dpi", &negRes, true}};
    RemoveFn remove = library.by_ordinal<RemoveFn>(1);
    for (const Case& c : cases) {
        ImageRecord dst = marker;
        EXPECT_EQ(remove(c.source, nullptr, c.withDestination ? &dst : nullptr, nullptr, 1), FILTER_BAD_ARG) << c.what;
        EXPECT_EQ(dst.bpp, 99) << c.what;
    }
}

// A 96 x 96 band (W x H = 10000), dark except a 30 x 30 light region and single light pixels:
// 100 light regions are rejected, 99 are not.
TEST(HighlightRemover, ManyLightRegionsRejectTheBand) {
    for (int singles : {98, 99}) {
        std::vector<unsigned char> px(200 * 200, 255);
        for (int y = 50; y < 146; ++y) std::memset(&px[y * 200 + 50], 0, 96);
        for (int y = 80; y < 110; ++y) std::memset(&px[y * 200 + 80], 255, 30);
        for (int i = 0; i < singles; ++i) px[(60 + 2 * (i / 10)) * 200 + 115 + 2 * (i % 10)] = 255;
        const WorkImage binary{px.data(), 8, 200, 200, 200, 300, 300};
        EXPECT_EQ(BandHasLightRegion(binary, {50, 50, 145, 145}, 300), singles + 1 < 100) << singles;
    }
}

TEST(HighlightRemover, LightRegionsTouchingTheCornersDoNotCount) {
    std::vector<unsigned char> px(200 * 200, 255);
    for (int y = 50; y < 146; ++y) std::memset(&px[y * 200 + 50], 0, 96);
    for (int y = 50; y < 80; ++y) std::memset(&px[y * 200 + 50], 255, 30);  // in the top-left corner
    const WorkImage binary{px.data(), 8, 200, 200, 200, 300, 300};
    EXPECT_FALSE(BandHasLightRegion(binary, {50, 50, 145, 145}, 300));
    for (int y = 52; y < 80; ++y) std::memset(&px[y * 200 + 50], 0, 30);
    for (int y = 60; y < 90; ++y) std::memset(&px[y * 200 + 60], 255, 30);
    EXPECT_TRUE(BandHasLightRegion(binary, {50, 50, 145, 145}, 300));
}

// The binary page is made row by row (grey, histogram, threshold in place): it must be the
// Otsu split of the whole grey page, at every width (vector loops and their tails).
// Dark: at or below the threshold, or of a marker's colour.
TEST(HighlightDetection, BinaryPageIsTheOtsuSplitOfTheGreyPage) {
    std::mt19937 gen(114);
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {33, 5}, {101, 40}, {257, 9}}) {
        const int stride = (3 * w + 3) / 4 * 4;
        std::vector<unsigned char> rgb(size_t(stride) * h, 0);
        std::vector<unsigned char> grey(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &rgb[size_t(y) * stride + 3 * x];
                const bool ink = gen() % 4 == 0;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(ink ? gen() % 90 : 150 + gen() % 106);
                grey[size_t(y) * w + x] = static_cast<unsigned char>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
            }
        const int t = OtsuThreshold256(w, h, grey.data());
        HeapImage binary;
        ASSERT_EQ(BinaryPage(WorkImage{rgb.data(), 24, w, h, stride, 300, 300}, &binary), 0);
        for (size_t k = 0; k < grey.size(); ++k)
            ASSERT_EQ(binary.img.data[k],
                      grey[k] > t && !MarkerColoured(&rgb[(k / w) * stride + 3 * (k % w)]) ? 255 : 0)
                << w << "x" << h << " at " << k;
    }
}

// The row kernel the page passes run gives the weighted grey (truncated) and the marker flag
// of every colour there is, and writes nothing past the row's end whatever its width.
TEST(HighlightDetection, GreyRowsGiveEveryColoursGreyAndMarkerFlag) {
    const size_t n = size_t(1) << 24;
    std::vector<unsigned char> rgb(3 * n), grey(n), flags(n);
    for (size_t c = 0; c < n; ++c) {
        rgb[3 * c] = static_cast<unsigned char>(c >> 16);
        rgb[3 * c + 1] = static_cast<unsigned char>(c >> 8);
        rgb[3 * c + 2] = static_cast<unsigned char>(c);
    }
    GreyRow(rgb.data(), grey.data(), flags.data(), int32_t(n));
    size_t wrong = n;  // the first colour given wrong
    for (size_t c = 0; c < n && wrong == n; ++c) {
        const unsigned char* p = &rgb[3 * c];
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        if (grey[c] != (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000 || flags[c] != (spread >= kMarkerSpread))
            wrong = c;
    }
    ASSERT_EQ(wrong, n) << "grey " << int(grey[wrong]) << ", flag " << int(flags[wrong]);
    std::mt19937 gen(7);
    for (int32_t w = 0; w <= 70; ++w) {
        std::vector<unsigned char> row(3 * size_t(w));
        for (unsigned char& b : row) b = static_cast<unsigned char>(gen());
        std::vector<unsigned char> g(size_t(w) + 16, 0xA5), m(size_t(w) + 16, 0xA5), pg = g, pm = m, lone = g;
        GreyRow(row.data(), g.data(), m.data(), w);
        GreyRow(row.data(), lone.data(), nullptr, w);
        GreyRowPlain(row.data(), pg.data(), pm.data(), w);
        ASSERT_EQ(g, pg) << w;
        ASSERT_EQ(m, pm) << w;
        ASSERT_EQ(lone, pg) << w;
    }
}

// The whole call as the detection's steps give it on the full-resolution binary page: the
// bands, their check (a marker's stroke, or light regions), a copy of the page and the rewrite.
int RemoveBySteps(const ImageRecord& s, uint32_t flags, std::vector<unsigned char>* out) {
    const WorkImage src{s.data, 24, s.width, s.height, s.bytesPerLine, s.xres, s.yres};
    HeapImage binary;
    double sx = 0, sy = 0;
    std::vector<BandRect> bands;
    const int rc = FindMarkerBands(src, flags, &binary, &sx, &sy, &bands);
    if (rc != 0) return rc;
    std::vector<unsigned char> grey(size_t(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const unsigned char* p = s.data + size_t(y) * s.bytesPerLine + 3 * size_t(x);
            grey[size_t(y) * s.width + x] = GreyOf(p[0], p[1], p[2]);
        }
    const int t = OtsuThreshold256(s.width, s.height, grey.data());
    std::vector<BandRect> kept;
    std::vector<bool> markers;
    for (const BandRect& b : bands) {
        auto back = [](int32_t v, double f, int32_t limit) {
            return std::clamp(static_cast<int32_t>(v / f + 0.5), int32_t(0), limit - 1);
        };
        const BandRect full{back(b.left, sx, s.width), back(b.top, sy, s.height), back(b.right, sx, s.width),
                            back(b.bottom, sy, s.height)};
        const int marker = MarkerBand(src, full, t);
        if (marker > 0 || (marker < 0 && BandHasLightRegion(binary.img, full, s.xres))) {
            kept.push_back(full);
            markers.push_back(marker > 0);
        }
    }
    out->assign(s.data, s.data + size_t(s.bytesPerLine) * s.height);
    RewriteBands(src, binary.img, kept, markers, flags, out->data());
    return 0;
}

// The call never makes the full-resolution binary page; its result must be the steps' result
// byte for byte: resolutions that reduce, keep and enlarge, padded rows with stray bytes, bands
// along both directions (kept, rejected, at the page's edges), noise and both flags.
TEST(HighlightRemover, WholeCallMatchesTheStepsOnTheFullBinaryPage) {
    struct Case {
        int w, h, xres, yres, pad;
        uint32_t flags;
        bool vertical;
    } cases[] = {{1200, 600, 300, 300, 0, 1, false},  {1201, 613, 300, 300, 3, 0, false},
                 {800, 1100, 200, 150, 1, 0, true},   {700, 900, 200, 200, 2, 1, true},
                 {360, 250, 72, 72, 0, 1, false},     {1500, 700, 400, 300, 5, 1, false},
                 {500, 700, 96, 120, 2, 0, true},     {40, 30, 300, 300, 1, 1, false},
                 {9, 7, 100, 100, 0, 1, false},       {1100, 520, 300, 300, 0, 2, false}};
    const Colour pens[] = {{220, 60, 120}, {60, 90, 200}, {40, 160, 60}, {200, 40, 40}};
    std::mt19937 gen(1142);
    int rewritten = 0;
    for (const Case& c : cases) {
        const int line = 3 * c.w + c.pad;
        std::vector<unsigned char> px(size_t(line) * c.h, 255);
        for (int y = 0; y < c.h; ++y)
            for (int k = 3 * c.w; k < line; ++k) px[size_t(y) * line + k] = static_cast<unsigned char>(gen());
        auto fill = [&](int x0, int y0, int x1, int y1, Colour col) {
            if (c.vertical) std::swap(x0, y0), std::swap(x1, y1);
            for (int y = std::max(y0, 0); y <= std::min(y1, c.h - 1); ++y)
                for (int x = std::max(x0, 0); x <= std::min(x1, c.w - 1); ++x) {
                    unsigned char* p = &px[size_t(y) * line + 3 * size_t(x)];
                    p[0] = col.r, p[1] = col.g, p[2] = col.b;
                }
        };
        const int along = c.vertical ? c.h : c.w, across = c.vertical ? c.w : c.h;
        const double k = (c.vertical ? c.xres : c.yres) / 300.0;
        // Rows of words; every other row under a band with places where the pen skipped.
        int row = 0;
        for (int y = int(20 * k); y + int(60 * k) < across + int(40 * k); y += int(150 * k) + 1, ++row) {
            if (row % 2 == 1) {
                const Colour pen = pens[gen() % 4];
                const int x0 = int(gen() % 80) - 20, x1 = along - 1 - int(gen() % 120) + 20;
                fill(x0, y - int(15 * k), x1, y + int(75 * k), pen);
                for (int hole = 0; hole < 1 + int(gen() % 3); ++hole) {
                    const int hx = x0 + 60 + int(gen() % unsigned(std::max(1, x1 - x0 - 120)));
                    fill(hx, y + int(10 * k), hx + int(35 * k), y + int(40 * k), {250, 245, 235});
                }
            }
            for (int x = int(30 * k); x + int(30 * k) < along; x += int(45 * k) + 1)
                fill(x, y, x + int(24 * k), y + int(55 * k), {0, 0, 0});
        }
        for (int n = 0; n < c.w * c.h / (c.pad % 2 ? 400 : 5000); ++n) {  // much noise rejects a band
            const int x = int(gen() % unsigned(c.w)), y = int(gen() % unsigned(c.h));
            unsigned char* p = &px[size_t(y) * line + 3 * size_t(x)];
            p[0] = static_cast<unsigned char>(gen()), p[1] = static_cast<unsigned char>(gen()), p[2] = static_cast<unsigned char>(gen());
        }
        const ImageRecord rec{px.data(), 24, 0, c.w, c.h, line, line * c.h, c.xres, c.yres, 0, 0, c.w - 1, c.h - 1};
        std::vector<unsigned char> expected;
        const int rcSteps = RemoveBySteps(rec, c.flags, &expected);
        ImageRecord dst{};
        const int rc = RemoveHighlightRun(&rec, &dst, c.flags);
        ASSERT_EQ(rc, rcSteps) << c.w << "x" << c.h;
        if (rc != 0) {
            EXPECT_EQ(dst.data, nullptr);
            continue;
        }
        ASSERT_NE(dst.data, nullptr);
        ASSERT_EQ(dst.imageSize, line * c.h);
        EXPECT_EQ(std::memcmp(dst.data, expected.data(), expected.size()), 0) << c.w << "x" << c.h;
        rewritten += std::memcmp(dst.data, px.data(), px.size()) != 0;
        GlobalFree(dst.data);
    }
    EXPECT_GE(rewritten, 6);  // most pages had bands rewritten
}

// The 100-dpi steps as they were first written, over a label per pixel: the reference the
// run-based steps must give the same bands as.
std::vector<BandRect> BandsByPixelLabels(HeapImage* page, uint32_t flags) {
    const int32_t w = page->img.width, h = page->img.height;
    std::vector<unsigned char> cur(page->img.data, page->img.data + size_t(w) * h);
    auto keep = [&](auto accept) {
        std::vector<unsigned char> out(cur.size(), 255);
        ComponentTable t;
        EXPECT_TRUE(LabelComponents8(cur.data(), w, h, &t));
        for (size_t k = 0; k < cur.size() && t.n; ++k)
            if (t.labels[k] && accept(t.boxes[t.labels[k]], t.counts[t.labels[k]])) out[k] = 0;
        cur.swap(out);
    };
    auto filter = [&](bool max) {
        HeapImage out;
        const WorkImage in{cur.data(), 8, w, h, w, 100, 100};
        EXPECT_EQ(max ? Max3x3(in, &out) : Min3x3(in, &out), 0);
        cur.assign(out.img.data, out.img.data + cur.size());
    };
    auto bw = [](const BandRect& b) { return b.right - b.left + 1; };
    auto bh = [](const BandRect& b) { return b.bottom - b.top + 1; };
    keep([&](const BandRect& b, int32_t) { return (bw(b) >= 44 || bh(b) >= 44) && bw(b) >= 11 && bh(b) >= 11; });
    filter(true);
    {
        ComponentTable t;
        EXPECT_TRUE(LabelComponents8(cur.data(), w, h, &t));
        auto large = [&](int32_t v) { return bw(t.boxes[v]) > 22 || bh(t.boxes[v]) > 22; };
        for (int pass = 0; pass < 2 && t.n; ++pass)
            for (int32_t y = 1; y < h - 1; ++y)
                for (int32_t x = 1; x < w - 1; ++x) {
                    unsigned char* r = &cur[size_t(y) * w + x];
                    const int64_t d = pass == 0 ? 1 : w;
                    if (*r == 0 && large(t.labels[size_t(y) * w + x]) && r[-d] != 0 && r[d] != 0) *r = 255;
                }
    }
    keep([&](const BandRect& b, int32_t count) {
        return bw(b) > 8 && bh(b) > 8 && double(count) / (double(bw(b)) * bh(b)) >= 0.33;
    });
    filter(false);
    keep([&](const BandRect& b, int32_t) {
        const int32_t lo = std::min(bw(b), bh(b)), hi = std::max(bw(b), bh(b));
        return !(bw(b) <= 15 && bh(b) <= 15 && hi < 1.2 * lo);
    });
    ComponentTable t;
    EXPECT_TRUE(LabelComponents8(cur.data(), w, h, &t));
    std::vector<BandRect> boxes(t.boxes.get() + (t.n ? 1 : 0), t.boxes.get() + (t.n ? t.n + 1 : 0));
    return ChainBands(boxes, flags);
}

// Run-based labelling against the labeller with a label per pixel, then the 100-dpi steps
// against their first form: random blobs, bars, rings, thin lines, noise, at several sizes.
TEST(HighlightDetection, RunLabelsAndReducedStepsMatchThePixelLabels) {
    std::mt19937 gen(1143);
    int bandsSeen = 0;
    for (auto [w, h] : {std::pair{3, 3}, {9, 5}, {64, 40}, {65, 7}, {128, 20}, {257, 131}, {400, 300}, {827, 390}}) {
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<unsigned char> px(size_t(w) * h, 255);
            auto box = [&](int x0, int y0, int x1, int y1, unsigned char v) {
                for (int y = std::max(y0, 0); y <= std::min(y1, h - 1); ++y)
                    for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) px[size_t(y) * w + x] = v;
            };
            const int shapes = 4 + int(gen() % 30);
            for (int s = 0; s < shapes; ++s) {
                const int x = int(gen() % unsigned(w)), y = int(gen() % unsigned(h));
                switch (gen() % 5) {
                    case 0: box(x, y, x + int(gen() % 200), y + 8 + int(gen() % 25), 0); break;  // band
                    case 1: box(x, y, x + int(gen() % 30), y + int(gen() % 30), 0); break;     // blob
                    case 2: box(x, y, x + 50, y + 40, 0), box(x + 3, y + 3, x + 47, y + 37, 255); break;  // ring
                    case 3: box(x, y, x + int(gen() % 120), y, 0), box(x, y, x, y + int(gen() % 60), 0); break;
                    default: box(x, y, x + 70, y + 30, 0), box(x + 10, y + 5, x + 20, y + 15, 255); break;
                }
            }
            const int noise = variant == 0 ? 0 : w * h / (variant == 1 ? 50 : 8);
            for (int k = 0; k < noise; ++k) px[gen() % px.size()] = gen() % 2 ? 0 : 255;
            if (variant == 2 && w <= 9) px.assign(px.size(), w == 9 ? 0 : 255);  // uniform pages
            std::vector<unsigned char> a = px, b = px;
            ComponentTable pixels;
            RunComponents runs;
            ASSERT_TRUE(LabelComponents8(a.data(), w, h, &pixels));
            ASSERT_TRUE(LabelRuns8(b.data(), w, h, &runs));
            ASSERT_EQ(a, b);  // both set the border light
            ASSERT_EQ(runs.n, pixels.n) << w << "x" << h;
            for (int32_t i = 1; i <= runs.n; ++i) {
                ASSERT_EQ(runs.counts[size_t(i)], pixels.counts[i]) << i;
                const BandRect &p = pixels.boxes[i], &r = runs.boxes[size_t(i)];
                ASSERT_TRUE(p.left == r.left && p.top == r.top && p.right == r.right && p.bottom == r.bottom) << i;
            }
            std::vector<int32_t> map(px.size(), 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t i = runs.rowStart[size_t(y)]; i < runs.rowStart[size_t(y) + 1]; ++i)
                    for (int32_t x = runs.runs[size_t(i)].x0; x <= runs.runs[size_t(i)].x1; ++x)
                        map[size_t(y) * w + x] = runs.label[size_t(i)];
            for (size_t k = 0; k < map.size(); ++k) ASSERT_EQ(map[k], pixels.n ? pixels.labels[k] : 0) << k;
            if (w < 9) continue;
            for (uint32_t flags : {0u, 1u}) {
                HeapImage page;
                ASSERT_TRUE(page.allocate(w, h, 100, 100));
                std::memcpy(page.img.data, px.data(), px.size());
                const std::vector<BandRect> expected = BandsByPixelLabels(&page, flags);
                std::vector<BandRect> bands;
                ASSERT_EQ(BandsOfReducedPage(&page, flags, &bands), 0);
                ASSERT_EQ(bands.size(), expected.size()) << w << "x" << h << " flags " << flags;
                for (size_t i = 0; i < bands.size(); ++i)
                    ASSERT_TRUE(bands[i].left == expected[i].left && bands[i].top == expected[i].top &&
                                bands[i].right == expected[i].right && bands[i].bottom == expected[i].bottom);
                bandsSeen += int(bands.size());
            }
        }
    }
    EXPECT_GT(bandsSeen, 10);
}

TEST(HighlightDetection, MillimetresThresholdAndChaining) {
    EXPECT_EQ(MmToPixels(1.4, 100), 6);
    EXPECT_EQ(MmToPixels(2.8, 100), 11);
    EXPECT_EQ(MmToPixels(11.2, 100), 44);
    EXPECT_EQ(MmToPixels(1.4, 300), 17);
    std::vector<unsigned char> uniform(50 * 20, 180);
    EXPECT_EQ(OtsuThreshold256(50, 20, uniform.data()), 0);
    std::vector<unsigned char> two(100, 20);
    std::fill(two.begin() + 60, two.end(), 200);
    const int t = OtsuThreshold256(10, 10, two.data());
    EXPECT_TRUE(t >= 20 && t < 200) << t;

    // Touching or overlapping along the chaining direction: related even with no gap allowed,
    // when heights differ by at most 8 and centres by at most 4.
    struct Case {
        BandRect j;
        bool related;
    } cases[] = {{{20, 12, 40, 28}, true},   // shares column 20 with A
                 {{15, 10, 30, 30}, true},   // overlaps
                 {{20, 8, 40, 33}, true},    // height differs by 5, centre by 0
                 {{20, 6, 40, 35}, false},   // height differs by 9
                 {{20, 15, 40, 35}, false},  // centre differs by 5
                 {{22, 10, 40, 30}, false}}; // a gap of 2
    for (const Case& c : cases) {
        BandRect A{0, 10, 20, 30}, B = A;
        EXPECT_EQ(BandsRelated(c.j, &A, &B, 0, false), c.related) << c.j.left << "," << c.j.top;
        BandRect At{10, 0, 30, 20}, Bt = At, jt{c.j.top, c.j.left, c.j.bottom, c.j.right};
        EXPECT_EQ(BandsRelated(jt, &At, &Bt, 0, true), c.related) << "along y " << c.j.left;
    }

    // Bit 0 swaps the gap limits: boxes 50 apart along x chain only with it set.
    const std::vector<BandRect> boxes{{0, 0, 40, 30}, {90, 0, 130, 30}};
    EXPECT_EQ(ChainBands(boxes, 1).size(), 1u);
    EXPECT_EQ(ChainBands(boxes, 0).size(), 2u);
    EXPECT_EQ(ChainBands(boxes, 0xFFFFFFFEu).size(), 2u);
    const std::vector<BandRect> column{{0, 0, 30, 40}, {0, 90, 30, 130}};
    EXPECT_EQ(ChainBands(column, 0).size(), 1u);
    EXPECT_EQ(ChainBands(column, 1).size(), 2u);
    EXPECT_TRUE(ChainBands({{0, 0, 23, 23}}, 0).empty());  // 24 x 24 and less is dropped
    EXPECT_EQ(ChainBands({{0, 0, 24, 23}}, 0).size(), 1u);
}

}  // namespace

namespace {

int grey_of(const unsigned char* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// Ordinary highlighter strokes: a solid band of a light pen colour over a line of black
// "words" on white paper with more lines of words above and below, as a page of typed text
// with one line marked looks. The band is found and rewritten: next to none of its pixels
// keeps the pen's colour, the words under it stay apart from it, the other lines stay as
// they were.
TEST(HighlightRemover, OrdinaryPenColoursOverBlackText) {
    const Colour pens[] = {{255, 240, 80}, {255, 150, 200}, {150, 240, 120}, {255, 180, 80}};
    const LoadedModule library("O9ipMarkerWipe.dll");
    RemoveFn remove = library.by_ordinal<RemoveFn>(1);
    FreeFn release = library.by_ordinal<FreeFn>(2);
    ASSERT_TRUE(remove && release);
    for (const Colour& pen : pens)
        for (uint32_t flags : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << int(pen.r) << "," << int(pen.g) << "," << int(pen.b) << " flags " << flags);
            ColourPage page(1200, 760);
            const Box band{150, 240, 1050, 329};
            page.fill(band.left, band.top, band.right, band.bottom, pen);
            for (int row : {90, 255, 420, 585})
                for (int x = 120; x + 30 < 1100; x += 45) page.fill(x, row + 10, x + 24, row + 55, {24, 24, 28});
            // A scanner's noise: no two pixels of the pen quite alike.
            const ColourPage drawn = page;
            std::mt19937 rng(11);
            for (unsigned char& v : page.px) v = static_cast<unsigned char>(std::clamp(int(v) + int(rng() % 13) - 6, 0, 255));
            ImageRecord dst{};
            ASSERT_EQ(remove(&page.rec, nullptr, &dst, nullptr, flags), 0);
            ASSERT_NE(dst.data, nullptr);
            int penLeft = 0, penPixels = 0, rows = 0, wordPixels = 0;
            double wordGrey = 0, penGrey = 0;  // sums over the band inside its untouched edges
            bool othersKept = true;
            for (int y = 0; y < 760; ++y) {
                const unsigned char* d = dst.data + y * dst.bytesPerLine;
                const unsigned char* s = page.at(0, y);
                rows += std::memcmp(d, s, 3 * 1200) != 0;
                for (int x = 0; x < 1200; ++x) {
                    const unsigned char* p = s + 3 * x;
                    const unsigned char* q = d + 3 * x;
                    const bool inBand = x >= band.left && x <= band.right && y >= band.top && y <= band.bottom;
                    if (!inBand) {
                        othersKept &= std::memcmp(p, q, 3) == 0;
                        continue;
                    }
                    const unsigned char* o = drawn.px.data() + size_t(y) * dst.bytesPerLine + 3 * x;
                    const bool isPen = o[0] == pen.r && o[1] == pen.g && o[2] == pen.b;
                    // The first and last three lines and columns of a band stay untouched.
                    const bool inner = x >= band.left + 6 && x <= band.right - 6 && y >= band.top + 6 &&
                                       y <= band.bottom - 6;
                    if (isPen && inner) {
                        ++penPixels;
                        penLeft += std::abs(q[0] - pen.r) <= 32 && std::abs(q[1] - pen.g) <= 32 &&
                                   std::abs(q[2] - pen.b) <= 32;
                    } else if (!isPen && inner) {
                        wordGrey += grey_of(q);
                        ++wordPixels;
                    }
                    if (isPen && inner) penGrey += grey_of(q);
                }
            }
            EXPECT_GT(rows, 60);
            EXPECT_LT(penLeft, penPixels / 50) << penLeft << " of " << penPixels << " pen pixels left";
            // The pen becomes paper and the words under it stay dark: the band does not turn
            // over into light words on a dark ground.
            ASSERT_GT(wordPixels, 0);
            EXPECT_GE(penGrey / penPixels, 230.0);
            EXPECT_GE(penGrey / penPixels - wordGrey / wordPixels, 128.0)
                << wordGrey / wordPixels << " against " << penGrey / penPixels;
            EXPECT_TRUE(othersKept);
            void* data = dst.data;
            release(nullptr, nullptr, &data, nullptr);
        }
}

// Lines marked one under the other with different pens, each stroke touching the next, make
// one band: every pen becomes paper up to its stroke's edges, not only the most frequent one,
// and the words stay dark.
TEST(HighlightRemover, StackedStrokesOfSeveralPens) {
    const Colour pens[] = {{250, 235, 70}, {245, 135, 190}, {140, 230, 130}, {250, 175, 80}};
    const LoadedModule library("O9ipMarkerWipe.dll");
    RemoveFn remove = library.by_ordinal<RemoveFn>(1);
    FreeFn release = library.by_ordinal<FreeFn>(2);
    ASSERT_TRUE(remove && release);
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        ColourPage page(1200, 900);
        for (int k = 0; k < 4; ++k) {
            const int top = 200 + 75 * k;
            page.fill(150, top, 1050 - 40 * k, top + 74, pens[k]);
            for (int x = 170; x + 30 < 1030 - 40 * k; x += 45) page.fill(x, top + 15, x + 24, top + 55, {24, 24, 28});
        }
        ColourPage drawn = page;
        std::mt19937 rng(12);
        for (unsigned char& v : page.px) v = static_cast<unsigned char>(std::clamp(int(v) + int(rng() % 13) - 6, 0, 255));
        ImageRecord dst{};
        ASSERT_EQ(remove(&page.rec, nullptr, &dst, nullptr, flags), 0);
        ASSERT_NE(dst.data, nullptr);
        for (int k = 0; k < 4; ++k) {
            const int top = 200 + 75 * k;
            int penPixels = 0, penLeft = 0, words = 0, darkWords = 0;
            // Up to the stroke's edges: a rim of the pen left around it would binarize as a frame.
            for (int y = top; y <= top + 74; ++y)
                for (int x = 150; x <= 1050 - 40 * k; ++x) {
                    const unsigned char* o = drawn.at(x, y);
                    const unsigned char* q = dst.data + size_t(y) * dst.bytesPerLine + 3 * size_t(x);
                    if (o[0] == pens[k].r && o[1] == pens[k].g && o[2] == pens[k].b) {
                        ++penPixels;
                        penLeft += grey_of(q) < 230;
                    } else {
                        ++words;
                        darkWords += grey_of(q) < 80;
                    }
                }
            EXPECT_LT(penLeft, penPixels / 20) << "pen " << k << ": " << penLeft << " of " << penPixels << " left";
            EXPECT_GT(darkWords, words * 9 / 10) << "pen " << k;
        }
        void* data = dst.data;
        release(nullptr, nullptr, &data, nullptr);
    }
}

// Highlighter inks are light: a band of a pen's colour over words is a marker's stroke by its
// pixels lighter than the page's grey threshold, and where a blurred page of a low resolution
// lifts that threshold above the lighter pens' grey (187 on a delivery note at 180 dpi), by
// those lighter than 160. Dark inks of a colour (a stamp's red, a ballpoint's blue) are none.
TEST(HighlightRemover, LightPensAreMarkersWhateverThePagesThreshold) {
    struct Case {
        Colour pen;
        int threshold, expected;
    } cases[] = {
        {{245, 130, 190}, 159, 1}, {{245, 130, 190}, 187, 1}, {{250, 175, 80}, 187, 1}, {{140, 230, 130}, 200, 1},
        {{200, 40, 45}, 187, -1},  {{60, 90, 200}, 187, -1},  {{245, 130, 190}, 140, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.pen.r) << "," << int(c.pen.g) << "," << int(c.pen.b) << " at "
                                        << c.threshold);
        ColourPage page(400, 200);
        page.fill(50, 60, 350, 120, c.pen);
        for (int x = 60; x + 30 < 340; x += 45) page.fill(x, 75, x + 24, 105, {24, 24, 28});
        const WorkImage src{page.rec.data, 24, 400, 200, page.rec.bytesPerLine, 180, 180};
        EXPECT_EQ(MarkerBand(src, BandRect{50, 60, 350, 120}, c.threshold), c.expected);
    }
}

// A timetable's coloured cells are no pen strokes: light fills of six colours inside black
// rules, with words in them, come back unchanged.
TEST(HighlightRemover, RuledCellFillsStay) {
    const Colour fills[] = {{200, 225, 250}, {250, 245, 180}, {250, 215, 170},
                            {190, 235, 190}, {250, 190, 210}, {220, 200, 245}};
    const LoadedModule library("O9ipMarkerWipe.dll");
    RemoveFn remove = library.by_ordinal<RemoveFn>(1);
    FreeFn release = library.by_ordinal<FreeFn>(2);
    ASSERT_TRUE(remove && release);
    ColourPage page(1400, 700);
    const int cols[] = {100, 500, 900, 1300}, rows[] = {150, 300, 450, 600};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            if ((r + c) % 2) continue;
            const Colour f = fills[(r * 3 + c) % 6];
            page.fill(cols[c], rows[r], cols[c + 1], rows[r + 1], f);
            for (int x = cols[c] + 30; x + 30 < cols[c + 1] - 20; x += 45)
                page.fill(x, rows[r] + 50, x + 24, rows[r] + 95, kInk);
        }
    for (int x : cols) page.fill(x - 2, rows[0] - 2, x + 2, rows[3] + 2, kInk);
    for (int y : rows) page.fill(cols[0] - 2, y - 2, cols[3] + 2, y + 2, kInk);
    std::mt19937 rng(5);
    for (unsigned char& v : page.px) v = static_cast<unsigned char>(std::clamp(int(v) + int(rng() % 9) - 4, 0, 255));
    for (uint32_t flags : {0u, 1u}) {
        ImageRecord dst{};
        ASSERT_EQ(remove(&page.rec, nullptr, &dst, nullptr, flags), 0);
        int changed = 0;
        for (int y = 0; y < 700; ++y) changed += std::memcmp(dst.data + y * dst.bytesPerLine, page.at(0, y), 3 * 1400) != 0;
        EXPECT_EQ(changed, 0) << "rows changed, flags " << flags;
        void* data = dst.data;
        release(nullptr, nullptr, &data, nullptr);
    }
}

}  // namespace
