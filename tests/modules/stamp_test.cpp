#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SealClean.h"
#include "filter_pages.h"
#include "loaded_module.h"

namespace {

using namespace filterpages;

typedef int32_t (*SealFn)(const ImageRecord*, void*, ImageRecord*, void*);
typedef int32_t (*FreeFn)(void*, void*, void**, void*);

const Colour kPaper{250, 248, 240};
const Colour kRed{220, 30, 30};

// 300 dpi cream page (width 901: rows padded), black text, a red ring of 20 mm around
// (450, 300), and a red square near the right edge.
struct RingPage {
    ColourPage page{901, 700};
    static constexpr int cx = 450, cy = 300, outer = 118, inner = 106;
    RingPage(bool ring = true) {
        page.fill(0, 0, 900, 699, kPaper);
        for (int x = 300; x < 620; x += 40) page.fill(x, 280, x + 24, 320, {0, 0, 0});
        for (int x = 60; x < 800; x += 40) page.fill(x, 560, x + 24, 600, {0, 0, 0});
        if (!ring) return;
        for (int y = cy - outer; y <= cy + outer; ++y)
            for (int x = cx - outer; x <= cx + outer; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                if (d <= outer && d >= inner) page.set(x, y, kRed);
            }
        page.fill(880, 100, 900, 160, kRed);
    }
    bool red_at(int x, int y) const {
        const double d = std::hypot(x - cx, y - cy);
        return d <= outer && d >= inner;
    }
};

struct Dst {
    ImageRecord rec{};
    ~Dst() { std::free(rec.data); }
    const unsigned char* at(int x, int y) const { return rec.data + size_t(y) * rec.bytesPerLine + 3 * size_t(x); }
};

bool is(const unsigned char* p, Colour c) { return p[0] == c.r && p[1] == c.g && p[2] == c.b; }

TEST(StampEraser, RingTakesTheBackgroundAndDropOutGreysTheBox) {
    const LoadedModule library("O9ipSealClean.dll");
    RingPage ring;
    SealFn seal = library.by_ordinal<SealFn>(2);
    ASSERT_NE(seal, nullptr);
    Dst loaded;
    ASSERT_EQ(seal(&ring.page.rec, nullptr, &loaded.rec, nullptr), 0);  // defaults: drop-out on
    EXPECT_EQ(loaded.rec.bytesPerLine, 3 * 901);

    SealCleanSettings keep;
    keep.dropout = 0;
    Dst faded;
    ASSERT_EQ(SealCleanRun(&ring.page.rec, &faded.rec, keep, nullptr), 0);
    // The box runs from the reduced box x 3; its last block's two further rows and columns
    // are not rewritten, so look inside it.
    int ringPixels = 0;
    for (int y = RingPage::cy - 110; y <= RingPage::cy + 110; ++y)
        for (int x = RingPage::cx - 110; x <= RingPage::cx + 110; ++x) {
            const unsigned char* src = ring.page.at(x, y);
            const unsigned char* f = faded.at(x, y);
            const unsigned char* g = loaded.at(x, y);
            if (ring.red_at(x, y)) {
                ++ringPixels;
                ASSERT_TRUE(is(f, kPaper)) << x << "," << y;
            } else {
                ASSERT_EQ(std::memcmp(f, src, 3), 0) << x << "," << y;  // text and paper kept
            }
            ASSERT_TRUE(g[0] == f[0] && g[1] == f[0] && g[2] == f[0]) << x << "," << y;
        }
    EXPECT_GT(ringPixels, 5000);
    // Outside the box everything is the source, and the square touching the frame stays red.
    EXPECT_EQ(std::memcmp(loaded.at(100, 600), ring.page.at(100, 600), 3), 0);
    EXPECT_TRUE(is(loaded.at(890, 130), kRed));

    FreeFn release = library.by_ordinal<FreeFn>(3);
    ASSERT_NE(release, nullptr);
    void* word = loaded.rec.data;
    EXPECT_EQ(release(nullptr, nullptr, &word, nullptr), 0);
    EXPECT_EQ(word, nullptr);
    loaded.rec.data = nullptr;
    EXPECT_EQ(release(nullptr, nullptr, &word, nullptr), 0);
    EXPECT_EQ(release(nullptr, nullptr, nullptr, nullptr), 0);
}

// Two stamps over text on papers of two tints, far apart: each ring takes the background of
// its own area (the background image covers the areas' union only).
TEST(StampEraser, EachOfTwoRingsTakesItsOwnBackground) {
    const Colour paperA = kPaper, paperB{235, 245, 252};
    ColourPage page(1300, 800);
    page.fill(0, 0, 649, 799, paperA);
    page.fill(650, 0, 1299, 799, paperB);
    struct Ring {
        int cx, cy;
        Colour paper;
    } rings[] = {{300, 260, paperA}, {1000, 520, paperB}};
    auto red_at = [](const Ring& r, int x, int y) {
        const double d = std::hypot(x - r.cx, y - r.cy);
        return d <= RingPage::outer && d >= RingPage::inner;
    };
    for (const Ring& r : rings) {
        for (int x = r.cx - 150; x < r.cx + 170; x += 40) page.fill(x, r.cy - 20, x + 24, r.cy + 20, {0, 0, 0});
        for (int y = r.cy - RingPage::outer; y <= r.cy + RingPage::outer; ++y)
            for (int x = r.cx - RingPage::outer; x <= r.cx + RingPage::outer; ++x)
                if (red_at(r, x, y)) page.set(x, y, kRed);
    }
    SealCleanSettings keep;
    keep.dropout = 0;
    Dst out;
    ASSERT_EQ(SealCleanRun(&page.rec, &out.rec, keep, nullptr), 0);
    for (const Ring& r : rings) {
        int ringPixels = 0;
        for (int y = r.cy - 110; y <= r.cy + 110; ++y)
            for (int x = r.cx - 110; x <= r.cx + 110; ++x) {
                if (red_at(r, x, y)) {
                    ++ringPixels;
                    ASSERT_TRUE(is(out.at(x, y), r.paper)) << x << "," << y << ": " << int(out.at(x, y)[0]) << " " << int(out.at(x, y)[1]) << " " << int(out.at(x, y)[2]);
                } else {
                    ASSERT_EQ(std::memcmp(out.at(x, y), page.at(x, y), 3), 0) << x << "," << y;
                }
            }
        EXPECT_GT(ringPixels, 5000);
    }
}

TEST(StampEraser, PageWithoutRedIsCopiedAndBadSourcesAreRefused) {
    RingPage plain(false);
    Dst d;
    ASSERT_EQ(SealCleanRun(&plain.page.rec, &d.rec, SealCleanSettings{}, nullptr), 0);
    ASSERT_EQ(d.rec.bytesPerLine, 3 * 901);
    for (int y = 0; y < 700; ++y) ASSERT_EQ(std::memcmp(d.at(0, y), plain.page.at(0, y), 3 * 901), 0) << y;

    ImageRecord grey = plain.page.rec;
    grey.bpp = 8;
    ImageRecord untouched{};
    untouched.width = 77;
    ImageRecord out = untouched;
    EXPECT_EQ(SealCleanRun(&grey, &out, SealCleanSettings{}, nullptr), FILTER_BAD_ARG);
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(SealCleanRun(nullptr, &out, SealCleanSettings{}, nullptr), FILTER_BAD_ARG);
    EXPECT_EQ(SealCleanRun(&plain.page.rec, nullptr, SealCleanSettings{}, nullptr), FILTER_BAD_ARG);
    ImageRecord noData = plain.page.rec;
    noData.data = nullptr;
    EXPECT_EQ(SealCleanRun(&noData, &out, SealCleanSettings{}, nullptr), FILTER_BAD_ARG);
}

TEST(StampEraser, WholePageAreaLeavesTheLastColumnsAndRows) {
    RingPage ring;
    SealCleanSettings s;
    s.areaMode = 1;
    Dst d;
    ASSERT_EQ(SealCleanRun(&ring.page.rec, &d.rec, s, nullptr), 0);
    // 901 x 700: the box is (0, 0, 897, 696); columns 898..900 and rows 697..699 are the source.
    auto grey = [](const unsigned char* p) { return p[0] == p[1] && p[1] == p[2]; };
    EXPECT_TRUE(grey(d.at(897, 696)));
    EXPECT_TRUE(grey(d.at(0, 0)));
    for (int y = 0; y < 700; ++y)
        for (int x = 898; x < 901; ++x) ASSERT_EQ(std::memcmp(d.at(x, y), ring.page.at(x, y), 3), 0);
    for (int x = 0; x < 901; ++x) ASSERT_EQ(std::memcmp(d.at(x, 697), ring.page.at(x, 697), 3), 0);
}

TEST(StampEraser, TextAtTheMidpointSkipsTheErasureButNotTheDropOut) {
    // A block-aligned red frame and no text: the darkest pixels are the stamp's own, so text
    // and stamp colours have one magnitude.
    ColourPage page(900, 600);
    page.fill(0, 0, 899, 599, kPaper);
    page.fill(300, 150, 599, 449, kRed);
    page.fill(330, 180, 569, 419, kPaper);
    for (int drop : {0, 1}) {
        SealCleanSettings s;
        s.dropout = drop;
        Dst d;
        ASSERT_EQ(SealCleanRun(&page.rec, &d.rec, s, nullptr), 0);
        const unsigned char* p = d.at(310, 300);
        if (drop)
            EXPECT_TRUE(p[0] == 220 && p[1] == 220 && p[2] == 220);
        else
            EXPECT_TRUE(is(p, kRed));
    }
}

// The magnitude is the whole part of the colour's length, scaled to 255, for every colour
// (the channels' order does not change it).
TEST(StampEraser, MagnitudeOfEveryColour) {
    int wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = r; g < 256; ++g)
            for (int b = g; b < 256; ++b) {
                const int want = static_cast<int>(std::sqrt(double(r * r + g * g + b * b))) * 255 / 441;
                wrong += StampMagnitude(r, g, b) != want;
            }
    EXPECT_EQ(wrong, 0);
}

// The reduced row takes the means of each block's first pixel, at every width (the wide
// steps and the tails), and writes nothing past its own pixels.
TEST(StampEraser, BlockMeansTakeEachBlocksFirstPixel) {
    std::mt19937 gen(77);
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 17, 31, 64, 826, 827}) {
        std::vector<unsigned char> means(size_t(9) * w);
        for (unsigned char& b : means) b = static_cast<unsigned char>(gen());
        std::vector<unsigned char> out(size_t(3) * w + 16, 0xA5);
        StampBlockMeans(means.data(), out.data(), w);
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out[size_t(3 * x + c)], means[size_t(9 * x + c)]) << w << " " << x;
        for (size_t k = size_t(3) * w; k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5) << w;
    }
}

TEST(StampEraser, SizeLimitsAndTheStampList) {
    int lo = 0, hi = 0;
    StampSizeLimits(100, SealCleanSettings{}, &lo, &hi);
    EXPECT_EQ(lo, 31);
    EXPECT_EQ(hi, 157);
    EXPECT_EQ(StampMagnitude(255, 255, 255), 255);
    EXPECT_EQ(StampMagnitude(0, 0, 0), 0);

    std::list<StampArea> areas(1);
    StampArea& a = areas.front();
    a.left = 12, a.top = 34, a.right = 156, a.bottom = 178;
    a.text[0] = 1, a.text[1] = 2, a.text[2] = 3;
    a.stamp[0] = 220, a.stamp[1] = 30, a.stamp[2] = 31;
    a.back[0] = 250, a.back[1] = 248, a.back[2] = 240;
    const std::string expected =
        "\n[INFO]      Stamp List Information\n"
        "            Stamp Area Number = 1\n\n"
        "##### Area No.0000 #####\n, \n"
        "[ SX, EY, SY, EY ] = [ 0012, 0156, 0034, 0178 ]\n \n"
        "0 : CHAR  RGB = [ 001, 002, 003 ]\n"
        "1 : STAMP RGB = [ 220, 030, 031 ]\n"
        "2 : BACk  RGB = [ 250, 248, 240 ]\n\n\n";
    EXPECT_EQ(StampListText(areas), expected);
}

int grey(const unsigned char* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// A stamp as offices use them, over four lines of black words at 300 dpi: a double red frame
// of 45 x 27 mm (wider than the largest stamp area alone), the large word inside it (four
// letters 8 x 13 mm) and a date of small figures under the word. The word, the frame and the
// date go; every word of the text keeps its black.
TEST(StampEraser, FrameWordAndDateOfOneStampGoTogether) {
    ColourPage page(1500, 1000);
    page.fill(0, 0, 1499, 999, kPaper);
    const Colour red{205, 35, 40};
    const int x0 = 480, y0 = 300, W = 530, H = 320;
    page.frame(x0, y0, x0 + W, y0 + H, 6, red);
    page.frame(x0 + 14, y0 + 14, x0 + W - 14, y0 + H - 14, 5, red);
    for (int k = 0; k < 4; ++k) {  // letter outlines, 14 pixels thick
        const int lx = x0 + 51 + k * 111;
        page.frame(lx, y0 + 50, lx + 95, y0 + 200, 14, red);
    }
    for (int k = 0; k < 10; ++k) {  // figures of 3-pixel strokes
        const int fx = x0 + 140 + k * 26;
        page.frame(fx, y0 + 232, fx + 16, y0 + 262, 3, red);
    }
    // Text over the stamp: the pen's ink stays black where the stamp's lies on it.
    std::vector<Box> words;
    for (int row : {250, 380, 510, 640})
        for (int x = 120; x + 30 < 1400; x += 45) {
            words.push_back({x, row, x + 24, row + 45});
            page.fill(x, row, x + 24, row + 45, {20, 20, 24});
        }
    auto isWord = [&](int x, int y) {
        for (const Box& b : words)
            if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return true;
        return false;
    };
    Dst d;
    ASSERT_EQ(SealCleanRun(&page.rec, &d.rec, SealCleanSettings{}, nullptr), 0);
    int stampPixels = 0, stampLeft = 0, wordPixels = 0, wordsLost = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x) {
            const unsigned char* src = page.at(x, y);
            if (isWord(x, y)) {
                ++wordPixels;
                wordsLost += grey(d.at(x, y)) > 80;
            } else if (is(src, red)) {
                ++stampPixels;
                stampLeft += grey(d.at(x, y)) < 200;  // dark enough to come out black
            }
        }
    EXPECT_LT(stampLeft, stampPixels / 50) << stampLeft << " of " << stampPixels << " stamp pixels left dark";
    EXPECT_EQ(wordsLost, 0) << "of " << wordPixels;
}

// Light pink fills of three table cells on a page without any stamp keep their colour; the
// rules and the text in them stay as they are.
TEST(StampEraser, PinkCellFillsAreNoStamp) {
    ColourPage page(1500, 800);
    page.fill(0, 0, 1499, 799, kPaper);
    const Colour pink{250, 205, 215};
    for (int c = 0; c < 3; ++c) {
        const int x = 150 + c * 420;
        page.fill(x, 300, x + 360, 440, pink);
        page.frame(x - 4, 296, x + 364, 444, 4, {0, 0, 0});
        for (int w = x + 30; w + 30 < x + 330; w += 45) page.fill(w, 350, w + 24, 390, {20, 20, 24});
    }
    Dst d;
    ASSERT_EQ(SealCleanRun(&page.rec, &d.rec, SealCleanSettings{}, nullptr), 0);
    int changed = 0;
    for (int y = 0; y < 800; ++y) changed += std::memcmp(d.at(0, y), page.at(0, y), 3 * 1500) != 0;
    EXPECT_EQ(changed, 0);
}

}  // namespace
