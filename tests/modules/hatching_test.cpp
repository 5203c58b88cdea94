#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "FilterImage.h"
#include "ShadeClean.h"
#include "filter_pages.h"
#include "win32/module.h"

namespace {

using namespace filterpages;

const Colour kBlack{0, 0, 0};
const Colour kDot{60, 60, 60};

typedef int32_t (*ShadeCleanFn)(const ImageRecord*, void*, ImageRecord*, void*);

ShadeCleanFn load_export() {
    HMODULE m = LoadLibraryA("O9ipShadeClean.dll");
    return m ? reinterpret_cast<ShadeCleanFn>(reinterpret_cast<void*>(GetProcAddress(m, "V7kShadeClean"))) : nullptr;
}

// An 8-bit record over a vector the test owns.
struct Grey {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    Grey(int w, int h, unsigned char v) {
        px.assign(size_t(w) * h, v);
        rec = {px.data(), 8, 0, w, h, w, w * h, 300, 300, 0, 0, w - 1, h - 1};
    }
    unsigned char& at(int x, int y) { return px[size_t(y) * rec.width + x]; }
};

struct LatticePage {
    ColourPage colour;
    std::vector<Box> strokes, dots;
    Box area{40, 40, 340, 260};
    Box outside{430, 150, 434, 151};
    BitPage bits{1, 1};
    explicit LatticePage(int pitch) : colour(480, 300) {
        strokes = {{80, 100, 320, 105}, {200, 60, 205, 240}};
        lattice(colour, area, pitch, kDot, strokes, 6, &dots);
        for (const Box& s : strokes) colour.fill(s.left, s.top, s.right, s.bottom, kBlack);
        colour.fill(outside.left, outside.top, outside.right, outside.bottom, kDot);
        bits = render(colour);
    }
};

bool all_pixels(const BitPage& b, const Box& box, bool black) {
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x)
            if (b.black(x, y) != black) return false;
    return true;
}

class LatticeTest : public ::testing::TestWithParam<int> {};

TEST_P(LatticeTest, ErasesTheDotsInsideTheAreaAndKeepsTheStrokes) {
    const int pitch = GetParam();
    LatticePage page(pitch);
    ShadeCleanFn clean = load_export();
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(clean(&page.colour.rec, nullptr, &page.bits.rec, nullptr), 0);
    // The lattice's outermost dots are judged from one side only, so the area may end inside
    // them; every dot two pitches inside is gone.
    for (const Box& d : page.dots)
        if (d.left >= page.area.left + 2 * pitch && d.right <= page.area.right - 2 * pitch &&
            d.top >= page.area.top + 2 * pitch && d.bottom <= page.area.bottom - 2 * pitch) {
            ASSERT_TRUE(all_pixels(page.bits, d, false)) << d.left << "," << d.top;
        }
    for (const Box& s : page.strokes)
        for (int y = s.top; y <= s.bottom; ++y)
            for (int x = s.left; x <= s.right; ++x) ASSERT_TRUE(page.bits.black(x, y)) << x << "," << y;
    // A dot of the same shape away from the pattern is no hatching (a pitch-4 dot is a small
    // component, which goes anywhere).
    if (pitch == 8) {
        EXPECT_TRUE(all_pixels(page.bits, page.outside, true));
    }

    // The pitch judged is the lattice's, and the pattern method's copy is the one written back.
    LatticePage again(pitch);
    ImageRecord P{}, B{}, Y{};
    ASSERT_EQ(CreateImage_08u(&again.colour.rec, &P), 0);
    ASSERT_EQ(CreateImage_01u_Dword(&again.colour.rec, &B), 0);
    GetBrightness(&again.colour.rec, &P);
    CopyImageData(&again.bits.rec, &B);
    ImageRecord E{}, J{};
    CreateImage_08u(&P, &E);
    CreateImage_08u(&P, &J);
    ASSERT_EQ(V7kGetEdge(&P, &E), 0);
    int flags = 0;
    V7kJudgeAmikake_d45(&P, &E, &J, 4, AMI_PITCH4, &flags);
    V7kJudgeAmikake_d45(&P, &E, &J, 8, AMI_PITCH8, &flags);
    EXPECT_EQ(flags, pitch == 4 ? AMI_PITCH4 : AMI_PITCH8);
    int mode = -1;
    ASSERT_EQ(ShadeCleanProcess(&again.colour.rec, &B, &Y, &mode, ShadeCleanContext{}), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(Y.data, nullptr);
    for (ImageRecord* r : {&P, &B, &Y, &E, &J}) FreeImage(r);
}

INSTANTIATE_TEST_SUITE_P(Pitch, LatticeTest, ::testing::Values(4, 8));

// Isolated pitch-4 pattern centres: dark centre, bright near pixels, dark far pixels.
TEST(HatchingJudge, MoreThan150FullCodesSetThePitchBit) {
    for (int centres : {150, 151}) {
        Grey P(320, 220, 0), E(320, 220, 255), J(320, 220, 0);
        for (int i = 0; i < centres; ++i) {
            const int x = 10 + 20 * (i % 15), y = 10 + 20 * (i / 15);
            E.at(x, y) = 0;
            for (auto [dx, dy] : {std::pair{0, 4}, {0, -4}, {4, 0}, {-4, 0}, {2, 2}, {2, -2}, {-2, 2}, {-2, -2}})
                P.at(x + dx, y + dy) = 255;
        }
        int flags = 0;
        ASSERT_EQ(V7kJudgeAmikake_d45(&P.rec, &E.rec, &J.rec, 4, AMI_PITCH4, &flags), 0);
        EXPECT_EQ(J.at(10, 10), 255);
        EXPECT_EQ(flags, centres > 150 ? AMI_PITCH4 : 0) << centres;
    }
}

TEST(HatchingJudge, PartialPatternsGetTheirCodes) {
    Grey P(40, 40, 0), E(40, 40, 255), J(40, 40, 0);
    E.at(20, 20) = 0;
    // Below and to both sides: down, down-left, down-right, left, right.
    for (auto [dx, dy] : {std::pair{0, 4}, {-4, 0}, {4, 0}, {2, 2}, {-2, 2}}) P.at(20 + dx, 20 + dy) = 255;
    int flags = 0;
    V7kJudgeAmikake_d45(&P.rec, &E.rec, &J.rec, 4, AMI_PITCH4, &flags);
    EXPECT_EQ(J.at(20, 20), 200);
    EXPECT_EQ(flags, 0);
}

TEST(HatchingEdge, FifteenDarkerThanTheMedianIsAnEdge) {
    Grey P(40, 40, 100), E(40, 40, 0);
    P.at(10, 10) = 85;
    P.at(25, 25) = 86;
    ASSERT_EQ(V7kGetEdge(&P.rec, &E.rec), 0);
    EXPECT_EQ(E.at(10, 10), 0);
    EXPECT_EQ(E.at(25, 25), 255);
    EXPECT_EQ(E.at(30, 10), 255);
}

// The edge test counts neighbours below P + 15 instead of taking the median: the result must
// be the median filter's, borders (replicated medians) and ties included.
TEST(HatchingEdge, MatchesTheMedianFilterOnVariedImages) {
    std::mt19937 gen(114);
    const unsigned char levels[] = {0, 85, 100, 114, 115, 116, 225, 240, 241, 255};
    const std::pair<int, int> sizes[] = {{5, 5}, {6, 9}, {9, 5}, {33, 17}, {70, 41}};
    for (auto [w, h] : sizes)
        for (int kind = 0; kind < 3; ++kind)
            for (int pad : {0, 3}) {
                const int stride = w + pad;
                std::vector<unsigned char> px(size_t(stride) * h, 7), med(px.size()), edge(px.size(), 1);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        unsigned char& v = px[size_t(y) * stride + x];
                        if (kind == 0) v = static_cast<unsigned char>(gen() & 255);
                        else if (kind == 1) v = levels[gen() % 10];
                        else v = static_cast<unsigned char>(std::min(255, 200 + x + y / 2 + int(gen() % 31) - 15));
                    }
                ImageRecord P{px.data(), 8, 0, w, h, stride, stride * h, 300, 300, 0, 0, w - 1, h - 1};
                ImageRecord M = P, E = P;
                M.data = med.data();
                E.data = edge.data();
                ASSERT_EQ(Median_08u(&P, &M, 2), 0);
                ASSERT_EQ(V7kGetEdge(&P, &E), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t i = size_t(y) * stride + x;
                        ASSERT_EQ(edge[i], int(med[i]) - int(px[i]) >= 15 ? 0 : 255)
                            << w << "x" << h << " kind " << kind << " at " << x << "," << y;
                    }
            }
    Grey small(4, 9, 100), out(4, 9, 0);
    EXPECT_EQ(V7kGetEdge(&small.rec, &out.rec), FILTER_PRIMITIVE);
}

// The area step draws the code diamonds only where the 6-times reduction samples them; the
// reduced areas must be those of the diamonds drawn on the whole map and reduced afterwards.
TEST(HatchingArea, MatchesTheDiamondsOfTheWholeMap) {
    std::mt19937 gen(1140);
    const unsigned char codes[] = {255, 200, 160, 120, 80, 7};
    const std::pair<int, int> sizes[] = {{17, 17}, {50, 37}, {121, 95}, {200, 61}};
    for (auto [w, h] : sizes)
        for (int n : {4, 8})
            for (int density : {2, 10, 40}) {
                Grey J(w, h, 0), ref(w, h, 255);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (int(gen() % 1000) < density) J.at(x, y) = codes[gen() % 6];
                // The reference: every diamond on the whole map, then the reduction.
                for (int y = n; y < h - n; ++y)
                    for (int x = n; x < w - n; ++x) {
                        const unsigned char code = J.at(x, y);
                        if (!code) continue;
                        for (int dy = -n; dy <= n; ++dy) {
                            if ((code == 200 && dy < 0) || (code == 160 && dy > 0)) continue;
                            const int span = n - std::abs(dy);
                            const int x0 = code == 120 ? x : x - span, x1 = code == 80 ? x : x + span;
                            for (int xx = x0; xx <= x1; ++xx) ref.at(xx, y + dy) = 0;
                        }
                    }
                ImageRecord S{};
                ASSERT_EQ(ShrinkImage_08u(&ref.rec, &S, 6), 0);
                ASSERT_EQ(SearchAmiArea_08u(&S, 5), 0);
                const std::vector<unsigned char> expected(S.data, S.data + S.imageSize);
                FreeImage(&S);
                ImageRecord A{};
                ASSERT_EQ(V7kGetAreaAmikake(&J.rec, n, ShadeCleanContext{}, &A), 0);
                ASSERT_EQ(A.width, (w + 5) / 6);
                ASSERT_EQ(A.height, (h + 5) / 6);
                ASSERT_EQ(A.bytesPerLine, A.width);
                const std::vector<unsigned char> found(A.data, A.data + A.imageSize);
                FreeImage(&A);
                ASSERT_EQ(found, expected) << w << "x" << h << " n " << n << " density " << density;
            }
}

TEST(HatchingFlow, PagesNarrowerThan17GoToTheGeneralMethod) {
    ColourPage colour(16, 60);
    lattice(colour, {0, 0, 15, 59}, 4, kDot, {}, 0, nullptr);
    BitPage bits = render(colour);
    const std::vector<unsigned char> before = bits.px;
    ImageRecord B{}, Y{};
    CreateImage_01u_Dword(&colour.rec, &B);
    CopyImageData(&bits.rec, &B);
    int mode = -1;
    ASSERT_EQ(ShadeCleanProcess(&colour.rec, &B, &Y, &mode, ShadeCleanContext{}), 0);
    EXPECT_EQ(mode, 2);
    ASSERT_NE(Y.data, nullptr);
    EXPECT_EQ(Y.bytesPerLine, 2);
    // No 20 mm structure: the general method leaves the page as it was.
    ASSERT_EQ(ShadeCleanRun(&colour.rec, &bits.rec, ShadeCleanContext{}), 0);
    EXPECT_EQ(bits.px, before);
    for (ImageRecord* r : {&B, &Y}) FreeImage(r);
}

TEST(HatchingFlow, RefusedArgumentsLeaveTheImage) {
    LatticePage page(4);
    ColourPage grey16(480, 300);  // neither grey nor colour
    grey16.rec.bpp = 16;
    grey16.rec.bytesPerLine = 960;
    BitPage wider(481, 300), lower(480, 299);
    struct Case {
        const char* what;
        const ImageRecord* source;
        BitPage* image;
    } cases[] = {{"16-bit source", &grey16.rec, &page.bits},
                 {"image one column wider", &page.colour.rec, &wider},
                 {"image one row lower", &page.colour.rec, &lower}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> before = c.image->px;
        EXPECT_EQ(ShadeCleanRun(c.source, &c.image->rec, ShadeCleanContext{}), FILTER_BAD_ARG) << c.what;
        EXPECT_EQ(c.image->px, before) << c.what;
    }
    ImageRecord noData = page.bits.rec;
    noData.data = nullptr;
    EXPECT_EQ(ShadeCleanRun(&page.colour.rec, &noData, ShadeCleanContext{}), FILTER_BAD_ARG);
    EXPECT_EQ(ShadeCleanRun(nullptr, &page.bits.rec, ShadeCleanContext{}), FILTER_BAD_ARG);
}

// General method at 300 dpi: L = 236, s = 35.
TEST(HatchingGeneral, SizeClassesAndHalfOpenOverlap) {
    struct Case {
        LabelBox box;
        bool large;
    } cases[] = {{{0, 0, 236, 35}, true},   {{0, 0, 235, 35}, false}, {{0, 0, 236, 34}, false},
                 {{0, 0, 35, 34}, false},   {{0, 0, 35, 236}, true},  {{10, 10, 45, 300}, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLargeStructure(c.box, 300), c.large) << c.box.right << "x" << c.box.bottom;
    EXPECT_TRUE(IsSmallDot({5, 5, 8, 8}));
    EXPECT_FALSE(IsSmallDot({5, 5, 9, 8}));

    const LabelBox large{10, 10, 300, 50};
    EXPECT_FALSE(DotOverlapsLarge({20, 50, 22, 52}, large));  // top row on the box's last row
    EXPECT_TRUE(DotOverlapsLarge({20, 49, 22, 52}, large));
    EXPECT_FALSE(DotOverlapsLarge({9, 20, 10, 22}, large));  // [9, 10) ends where the box starts
    EXPECT_TRUE(DotOverlapsLarge({10, 20, 10, 22}, large));  // one column wide counts as [10, 11)
    EXPECT_FALSE(DotOverlapsLarge({9, 20, 9, 22}, large));
}

// A frame of about 21 mm with small dots inside; one of them red.
struct FramePage {
    ColourPage colour{400, 160};
    std::vector<Box> greyDots;
    Box red{56 + 12 * 7, 50 + 12 * 2, 56 + 12 * 7 + 1, 50 + 12 * 2 + 1};
    BitPage bits{1, 1};
    explicit FramePage(bool withFrame) {
        if (withFrame) colour.frame(50, 40, 300, 110, 3, {100, 100, 100});
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < 20; ++i) {
                const Box d{56 + 12 * i, 50 + 12 * k, 57 + 12 * i, 51 + 12 * k};
                if (d.left == red.left && d.top == red.top) continue;
                colour.fill(d.left, d.top, d.right, d.bottom, {40, 40, 40});
                greyDots.push_back(d);
            }
        colour.fill(red.left, red.top, red.right, red.bottom, {255, 0, 0});
        bits = render(colour);
    }
};

TEST(HatchingGeneral, AchromaticDotsAroundALargeStructureGoColouredOnesStay) {
    FramePage page(true);
    ASSERT_EQ(ShadeCleanRun(&page.colour.rec, &page.bits.rec, ShadeCleanContext{}), 0);
    for (const Box& d : page.greyDots) ASSERT_TRUE(all_pixels(page.bits, d, false)) << d.left << "," << d.top;
    EXPECT_TRUE(all_pixels(page.bits, page.red, true));
    EXPECT_TRUE(all_pixels(page.bits, {60, 40, 290, 42}, true));  // the dark frame itself stays
}

TEST(HatchingGeneral, WithoutALargeStructureNothingChanges) {
    FramePage page(false);
    const std::vector<unsigned char> before = page.bits.px;
    ASSERT_EQ(ShadeCleanRun(&page.colour.rec, &page.bits.rec, ShadeCleanContext{}), 0);
    EXPECT_EQ(page.bits.px, before);
}

}  // namespace

namespace {

// A ruled cell of 40 x 17 mm on white paper at 300 dpi with lines of black words in it,
// hatched as printers shade a cell: a 45-degree lattice of 2 x 2 dots of dark grey, eight
// pixels apart along a row, softened by the scan's optics. The page comes in colour and in
// grey; the 1-bit page is the darkest-channel threshold of the page before the optics, as a
// binarization that keeps the dots gives it.
struct HatchedCell {
    ColourPage colour{900, 520};
    BitPage sharpBits{1, 1};
    Box cell{200, 140, 672, 340};
    std::vector<Box> words, dots;
    explicit HatchedCell(Colour paper) {
        colour.fill(0, 0, 899, 519, paper);
        colour.frame(cell.left - 4, cell.top - 4, cell.right + 4, cell.bottom + 4, 4, kBlack);
        for (int row : {170, 260})
            for (int x = cell.left + 30; x + 40 < cell.right; x += 60) words.push_back({x, row, x + 36, row + 44});
        for (int y = cell.top + 6; y + 2 <= cell.bottom - 6; y += 4)
            for (int x = cell.left + 6 + ((y - cell.top - 6) / 4 % 2) * 4; x + 2 <= cell.right - 6; x += 8) {
                const Box d{x, y, x + 1, y + 1};
                if (near_box(x, y, words, 4)) continue;
                colour.fill(d.left, d.top, d.right, d.bottom, {70, 70, 74});
                dots.push_back(d);
            }
        for (const Box& w : words) colour.fill(w.left, w.top, w.right, w.bottom, {20, 20, 24});
        sharpBits = render(colour);
        // The optics: each channel a 3 x 3 box mean.
        const std::vector<unsigned char> sharp = colour.px;
        const int line = colour.rec.bytesPerLine;
        for (int y = 1; y < 519; ++y)
            for (int x = 1; x < 899; ++x)
                for (int c = 0; c < 3; ++c) {
                    int s = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) s += sharp[size_t(y + dy) * line + 3 * (x + dx) + c];
                    colour.px[size_t(y) * line + 3 * x + c] = static_cast<unsigned char>(s / 9);
                }
    }
    Grey grey() const {
        Grey g(900, 520, 255);
        for (int y = 0; y < 520; ++y)
            for (int x = 0; x < 900; ++x) {
                const unsigned char* p = colour.px.data() + size_t(y) * colour.rec.bytesPerLine + 3 * size_t(x);
                g.at(x, y) = static_cast<unsigned char>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
            }
        return g;
    }
};

// Black dots of the hatching left inside the cell (away from its words and rules) and word
// pixels lost (the words' corners are rounded by the isolated-dot rule: their insides count).
std::pair<int, int> hatching_left(const HatchedCell& page, const BitPage& bits) {
    int dots = 0, lost = 0;
    for (const Box& d : page.dots)
        if (d.left > page.cell.left + 16 && d.right < page.cell.right - 16 && d.top > page.cell.top + 16 &&
            d.bottom < page.cell.bottom - 16)
            dots += bits.black(d.left, d.top) || bits.black(d.right, d.bottom);
    for (const Box& w : page.words)
        for (int y = w.top + 5; y <= w.bottom - 5; ++y)
            for (int x = w.left + 5; x <= w.right - 5; ++x) lost += !bits.black(x, y);
    return {dots, lost};
}

TEST(HatchingEraser, AHatchedCellOnAColourAndOnAGreyPage) {
    ShadeCleanFn clean = load_export();
    ASSERT_NE(clean, nullptr);
    for (const Colour paper : {Colour{250, 248, 242}, Colour{255, 255, 255}}) {
        HatchedCell page(paper);
        const Grey grey = page.grey();
        for (bool colour : {true, false}) {
            SCOPED_TRACE(colour ? "colour page" : "grey page");
            BitPage bits = page.sharpBits;
            bits.rec.data = bits.px.data();
            const std::pair<int, int> before = hatching_left(page, bits);
            ASSERT_GT(before.first, 1000);  // the hatching is in the 1-bit page
            ASSERT_EQ(clean(colour ? &page.colour.rec : &grey.rec, nullptr, &bits.rec, nullptr), 0);
            const std::pair<int, int> after = hatching_left(page, bits);
            EXPECT_LT(after.first, before.first / 20) << after.first << " of " << before.first << " dots left";
            EXPECT_EQ(after.second, 0) << "word pixels lost";
            // The cell's rules stay.
            EXPECT_TRUE(all_pixels(bits, {page.cell.left, page.cell.top - 3, page.cell.right, page.cell.top - 2}, true));
        }
    }
}

}  // namespace
