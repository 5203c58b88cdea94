// Colour determination of colour documents: measuring under masks, backgrounds, object and
// ink colours, the colour of one rectangle, the step driver, and the binarization engine
// the ink reconstruction binds.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "colordetermine_support.h"
#include "colorpalettetools.h"
#include "colorreconstruction.h"
#include "core_services.h"
#include "doc_trees.h"
#include "getcolor.h"
#include "recognizedocument.h"
#include "test_root.h"

using namespace colortest;
using colordet::mask;

namespace {

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

rgb of(const ocr_color_slot& s) { return s.color ? rgb{s.color->red, s.color->green, s.color->blue} : rgb{-1, -1, -1}; }

class ColourDetermination : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ASSERT_EQ(palette_init(&palette, 256, 0, nullptr), 1);
    }
    void TearDown() override {
        palette_free(&palette);
        RootedTest::TearDown();
    }
    rgb measure(const mask& m, testdib::dib& d, int x1, int y1, int x2, int y2, int type, int* rc = nullptr) {
        rgb c{};
        int none = 0;
        const int r = getcolor_measure(m.get(), d.header(), x1, y1, x2, y2, &c.r, &c.g, &c.b, type, &none);
        if (rc) *rc = r;
        EXPECT_EQ(none, r == 8 ? 1 : 0);
        return c;
    }
    ocr_palette palette{};
};

}  // namespace

TEST_F(ColourDetermination, IsolatedStrokePixelsGiveTheirMeanAndAnEmptyBoxAllPixels) {
    testdib::dib d = colordet::page(20, 20, 0x102030);
    mask m(20, 20);
    // Three isolated foreground pixels in a 10 x 6 box (fewer than its longer side).
    for (int x : {2, 5, 8}) {
        m.set(x, 3);
        d.set(x, 3, 0xC08040);
    }
    EXPECT_EQ(measure(m, d, 0, 0, 9, 5, kGetcolorForeground), (rgb{0xC0, 0x80, 0x40}));
    // No foreground at all: the mean of every pixel of the box.
    fill_rect(d, 12, 12, 13, 13, 0x000000);
    fill_rect(d, 14, 12, 15, 13, 0x646464);
    EXPECT_EQ(measure(m, d, 12, 12, 15, 13, kGetcolorForeground), (rgb{0x32, 0x32, 0x32}));
    // A 2 x 2 box is measured like any other; corners may come in either order.
    EXPECT_EQ(measure(m, d, 13, 13, 12, 12, kGetcolorForeground), (rgb{0, 0, 0}));
}

TEST_F(ColourDetermination, InnerPixelsWinOnceThereAreEnough) {
    testdib::dib d = colordet::page(30, 30, 0xFFFFFF);
    mask m(30, 30);
    // A solid 10 x 10 stroke of one colour with a fringe of another on its edge.
    m.fill(5, 5, 14, 14);
    fill_rect(d, 5, 5, 14, 14, 0x00FF00);
    for (int x = 5; x <= 14; ++x) d.set(x, 5, 0x0000FF);
    // Fringe pixels on the box's border are never inner: the inside is pure green.
    EXPECT_EQ(measure(m, d, 4, 5, 15, 15, kGetcolorForeground), (rgb{0, 255, 0}));
    // Background of type 2 (every third pixel) reads the white around the stroke.
    EXPECT_EQ(measure(m, d, 0, 0, 29, 29, kGetcolorBackgroundSparse), (rgb{255, 255, 255}));
}

TEST_F(ColourDetermination, RectanglesAreClippedAndOneWhollyOutsideMeasuresNothing) {
    testdib::dib d = colordet::page(10, 10, 0x203040);
    mask m(10, 10);
    int rc = 0;
    EXPECT_EQ(measure(m, d, -5, -5, 3, 3, kGetcolorBackground, &rc), (rgb{0x20, 0x30, 0x40}));
    EXPECT_EQ(rc, 0);
    measure(m, d, 20, 20, 40, 40, kGetcolorBackground, &rc);
    EXPECT_EQ(rc, 8);
    // A mask smaller than the image: only what it covers is read.
    mask small(4, 4);
    EXPECT_EQ(measure(small, d, 0, 0, 9, 9, kGetcolorBackground, &rc), (rgb{0x20, 0x30, 0x40}));
    EXPECT_EQ(rc, 0);
}

TEST_F(ColourDetermination, PageBackgroundFallsBackOnTheTextImageThenTheDefault) {
    testdib::dib d = colordet::page(40, 30, 0x405060);
    ocr_doc_area* page = make_area(box(0, 0, 39, 29));
    add_block(page, 0, box(0, 0, 39, 29));  // text everywhere: no background pixel left
    mask text(40, 30);
    text.fill(0, 0, 39, 14);
    ASSERT_EQ(getcolor_page_background(d.header(), text.get(), page, &palette), 0);
    EXPECT_EQ(of(page->background), (rgb{0x40, 0x50, 0x60}));
    EXPECT_EQ(page->background.valid, 1);
    // The text image covers everything as well: black, not valid.
    text.fill(0, 0, 39, 29);
    ASSERT_EQ(getcolor_page_background(d.header(), text.get(), page, &palette), 0);
    EXPECT_EQ(of(page->background), (rgb{0, 0, 0}));
    EXPECT_EQ(page->background.valid, 0);
    // The white-page variant: a page area wholly under characters is white, not valid.
    ocr_doc_block* b = page->blocks[0];
    add_char(b, 'A', box(0, 0, 39, 29));
    add_line(b, {0});
    mask binary(40, 30);
    ASSERT_EQ(getcolor_page_background_mode4(d.header(), text.get(), binary.get(), page, &palette), 0);
    EXPECT_EQ(of(page->background), (rgb{255, 255, 255}));
    EXPECT_EQ(page->background.valid, 0);
    recognizedocument_free_area_tree(page, nullptr);
}

TEST_F(ColourDetermination, CellAreaCoveredByCharactersIsWhiteNotValid) {
    testdib::dib d = colordet::page(40, 40, 0xC0C000);
    ocr_doc_area* page = make_area(box(0, 0, 39, 39));
    table_parts t = add_table(page, 0, 0, 2, 1, 20, 20);
    // Cell 0 full of characters; cell 1 empty but ink-free.
    ocr_doc_area* covered = t.cell_areas[0];
    ocr_doc_block* text = add_block(covered, 0, covered->rect);
    add_char(text, 'A', covered->rect);
    add_line(text, {0});
    mask binary(40, 40), textimg(40, 40);
    textimg.fill(0, 0, 39, 39);  // the text image finds no background either
    ASSERT_EQ(getcolor_object_colors(d.header(), binary.get(), textimg.get(), page, &palette, 0), 0);
    EXPECT_EQ(of(covered->background), (rgb{255, 255, 255}));
    EXPECT_EQ(covered->background.valid, 0);
    EXPECT_EQ(of(t.cell_areas[1]->background), (rgb{0xC0, 0xC0, 0}));
    EXPECT_EQ(t.cell_areas[1]->background.valid, 1);
    // The characters and the cell's listed line took measurements too.
    EXPECT_EQ(of(text->chars[0]->color), (rgb{0xC0, 0xC0, 0}));
    EXPECT_NE(t.horizontal[0]->color.color, nullptr);
    recognizedocument_free_area_tree(page, nullptr);
}

TEST_F(ColourDetermination, MarginFromTheResolution) {
    testdib::dib d = colordet::page(4, 4, 0);
    d.header()->biXPelsPerMeter = 11811;
    EXPECT_EQ(colorreconstruction_margin(d.header()), 7);
    d.header()->biXPelsPerMeter = 7874;  // 200 dpi
    EXPECT_EQ(colorreconstruction_margin(d.header()), 5);
}

TEST_F(ColourDetermination, InkEstimates) {
    testdib::dib d = colordet::page(4, 4, 0x808080);
    d.set(0, 0, 0x707070);
    std::vector<float> map(16, 1.0f);
    const int white[3] = {255, 255, 255};
    int out[3];
    // Coverage 1 against a known white background: the mean observed value.
    colorreconstruction_estimate_known(d.header(), 0, 0, map.data(), 4, 0, 0, 3, 3, white, out);
    EXPECT_EQ(out[0], (0x70 + 15 * 0x80) / 16);
    // Coverage 0.5 with 128 observed: (128 - 127.5) x 0.5 / 0.25 = 1.
    std::fill(map.begin(), map.end(), 0.5f);
    colorreconstruction_estimate_known(d.header(), 0, 0, map.data(), 4, 1, 1, 3, 3, white, out);
    EXPECT_EQ(out[0], 1);
    // Equal coverages leave the joint estimate singular: the mean observed value.
    colorreconstruction_estimate_unknown(d.header(), 0, 0, map.data(), 4, 1, 1, 3, 3, out);
    EXPECT_EQ(out[1], 0x80);
    // Ink over a white ground, both unknown, comes back whole.
    testdib::dib e = colordet::page(4, 1, 0xFFFFFF);
    const float a[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int x = 0; x < 4; ++x) {
        const int v = int(a[x] * 40 + (1 - a[x]) * 255 + 0.5);
        e.set(x, 0, uint32_t(v * 0x010101));
    }
    colorreconstruction_estimate_unknown(e.header(), 0, 0, a, 4, 0, 0, 3, 0, out);
    EXPECT_NEAR(out[2], 40, 1);
}

TEST_F(ColourDetermination, SmoothingIsTheTabledKernelWithoutRenormalising) {
    std::vector<float> map(7 * 7, 0.0f), work(7 * 7);
    map[3 * 7 + 3] = 1.0f;
    map[0] = 1.0f;
    colorreconstruction_smooth(map.data(), work.data(), 7, 7);
    EXPECT_NEAR(map[3 * 7 + 3], 0.46842141, 1e-6);
    EXPECT_NEAR(map[3 * 7 + 5], 0.04054006, 1e-6);
    EXPECT_NEAR(map[1 * 7 + 4], 0.00583804, 1e-6);
    // At the corner the taps that fall outside are simply lost.
    EXPECT_NEAR(map[0], 0.46842141, 1e-6);
    EXPECT_NEAR(map[1], 0.06745583, 1e-6);
}

TEST_F(ColourDetermination, ColourOfOneRectangle) {
    testdib::dib d = colordet::page(30, 30, 0x102030);
    mask a(30, 30), b(30, 30), c(30, 30);
    BYTE out[3] = {9, 9, 9};
    struct row {
        int x1, y1, x2, y2, mode, rc;
    } rows[] = {
        {5, 5, 6, 6, 0, 8},       // under 3 pixels both ways
        {0, 0, 0, 0, 0, 8},       // both corners at the origin
        {5, 5, 7, 5, 9, 8},       // an unknown mode
        {5, 5, 7, 5, 0, 0},       // 3 x 1 is enough
        {2, 2, 12, 12, 1, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(addcolorlimit_measure_area(d.header(), a.get(), b.get(), c.get(), OCR_POINT(r.x1, r.y1),
                                             OCR_POINT(r.x2, r.y2), r.mode, out),
                  r.rc)
            << r.x1 << "," << r.y1 << " mode " << r.mode;
        if (!r.rc) {
            EXPECT_EQ((rgb{out[2], out[1], out[0]}), (rgb{0x10, 0x20, 0x30}));
        }
    }
    // A foreground mode without an engine bound keeps the measured colour.
    EXPECT_EQ(addcolorlimit_measure_area(d.header(), a.get(), b.get(), c.get(), OCR_POINT(2, 2), OCR_POINT(9, 9), 2, out),
              0);
    EXPECT_EQ((rgb{out[2], out[1], out[0]}), (rgb{0x10, 0x20, 0x30}));
}

TEST_F(ColourDetermination, DriverChecksItsArguments) {
    testdib::dib d = colordet::page(10, 10, 0xFFFFFF);
    mask m(10, 10);
    ocr_doc_area* page = make_area(box(0, 0, 9, 9));
    colorcorner_output out{};
    ocr_doc_char* given[1] = {nullptr};
    const uint32_t flags[1] = {0};
    EXPECT_EQ(colorpalettetools_determine_colors(d.header(), m.get(), m.get(), 0, given, 1, nullptr, 0, page,
                                                 &palette, &out),
              14);
    EXPECT_EQ(colorpalettetools_determine_colors(d.header(), m.get(), m.get(), 0, nullptr, 0, flags, 0, page,
                                                 &palette, &out),
              14);
    EXPECT_EQ(colorpalettetools_determine_colors(d.header(), m.get(), m.get(), 0, nullptr, 3, nullptr, 0, page,
                                                 &palette, &out),
              14);
    EXPECT_EQ(colorpalettetools_determine_colors(d.header(), m.get(), m.get(), 0, nullptr, 0, nullptr, 0, page,
                                                 &palette, &out),
              0);
    EXPECT_EQ(of(page->background), (rgb{255, 255, 255}));
    EXPECT_EQ(out.cells, nullptr);  // no table: nothing to frame
    recognizedocument_free_area_tree(page, nullptr);
}

// ---------------------------------------------------------------- with a binarization engine

namespace {

class WithBinEngine : public ColourDetermination {
protected:
    // The engine alone, as it is deployed, or beside the fake memory-control library.
    std::unique_ptr<colordet::bound_bincore> bind(const char* file, bool accounted = false) {
        return std::make_unique<colordet::bound_bincore>(
            testsupport::from_program_folder(file), root() + "/engine" + std::to_string(++folders_),
            accounted ? testsupport::from_program_folder(FAKE_MEMCORE_FILE) : std::string());
    }
    int folders_ = 0;
};

// A page with a thin grey figure stroke on white: anti-aliasing makes its measured
// colour paler than the ink.
struct stroke_page {
    testdib::dib d = colordet::page(60, 40, 0xFFFFFF);
    ocr_doc_area* page = make_area(box(0, 0, 59, 39));
    ocr_doc_block* figure;
    stroke_page() {
        figure = add_block(page, 4, box(20, 10, 40, 30));
        fill_rect(d, 28, 10, 31, 30, 0x202020);
        for (int y = 10; y <= 30; ++y) d.set(27, y, 0x909090), d.set(32, y, 0x909090);
    }
    ~stroke_page() { recognizedocument_free_area_tree(page, nullptr); }
};

}  // namespace

TEST_F(WithBinEngine, EngineUpsamplesThreeTimesAndTakesItsImageBack) {
    auto engine = bind(BINCORE_FILE, true);
    ASSERT_TRUE(engine->ok() && engine->accounted());
    testdib::dib d = colordet::page(8, 4, 0xFFFFFF);
    d.set(2, 1, 0x000000);
    char* out = nullptr;
    int w = 0, h = 0, pitch = 0;
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    ASSERT_EQ(e.spnibfast(d.header(), d.pixels(), 15, -0.1f, 8.0f, 0, 13, 3, -0.3f, 10.0f, 0, &out, &w, &h, &pitch, 0,
                          0, 7, 3),
              0);
    EXPECT_EQ(w, 22);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(pitch, 4);
    std::vector<float> map(32);
    EXPECT_TRUE(colorreconstruction_block_coverage(reinterpret_cast<BYTE*>(out), w, h, pitch, 3, map.data(), 8, 4));
    // The black pixel is fully covered; the up-sampling spreads it only towards its upper
    // left, into ninths of the two neighbours and the corner between them.
    std::vector<float> expected(32, 0.0f);
    expected[1 * 8 + 2] = 1.0f;
    expected[1 * 8 + 1] = 5.0f / 9;
    expected[0 * 8 + 2] = 6.0f / 9;
    expected[0 * 8 + 1] = 3.0f / 9;
    for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(map[size_t(i)], expected[size_t(i)]) << i % 8 << "," << i / 8;
    EXPECT_EQ(engine->live_blocks(), 1);
    e.free_bin_img(out);
    EXPECT_EQ(engine->live_blocks(), 0);
}

TEST_F(WithBinEngine, ReconstructionDarkensAPaleStrokeAndReleasesEveryImage) {
    auto engine = bind(BINCORE_FILE, true);
    ASSERT_TRUE(engine->ok() && engine->accounted());
    stroke_page s;
    mask binary(60, 40);
    binary.fill(27, 10, 32, 30);
    ASSERT_EQ(palette_add_rgb(&palette, &s.page->background, 255, 255, 255), 1);
    ASSERT_EQ(getcolor_object_colors(s.d.header(), binary.get(), binary.get(), s.page, &palette, 0), 0);
    const int measured = of(s.figure->color).r;
    ASSERT_EQ(colorreconstruction_document(s.d.header(), s.page, 0, &palette), 0);
    EXPECT_LT(of(s.figure->color).r, measured);
    // Closer to the stroke's ink (0x20) than the measured colour was.
    EXPECT_LT(abs(of(s.figure->color).r - 0x20), abs(measured - 0x20));
    EXPECT_EQ(s.figure->color.valid, 1);
    EXPECT_GT(engine->allocations(), 0);
    EXPECT_EQ(engine->live_blocks(), 0);
}

// The engine refuses an image other than for memory only on inputs the reconstruction never
// makes (a depth or rectangle it rejects, sizes past 4 G pixels); a build of it that fails
// every image stands in for that answer.
TEST_F(WithBinEngine, NoInkOrAFailingEngineLeavesTheMeasuredColour) {
    for (const char* file : {BINCORE_FILE, FAKE_BINCORE_OCR_FAIL_FILE}) {
        const bool real = file == std::string(BINCORE_FILE);
        auto engine = bind(file, real);
        ASSERT_TRUE(engine->ok() && engine->accounted() == real) << file;
        testdib::dib d = colordet::page(40, 40, 0xE0E0E0);  // even grey: no ink to find
        ocr_doc_area* page = make_area(box(0, 0, 39, 39));
        ocr_doc_block* figure = add_block(page, 5, box(10, 10, 20, 20));
        ASSERT_EQ(palette_add_rgb(&palette, &figure->color, 1, 2, 3), 1);
        figure->color.valid = 1;
        EXPECT_EQ(colorreconstruction_document(d.header(), page, 0, &palette), 0) << file;
        EXPECT_EQ(of(figure->color), (rgb{1, 2, 3})) << file;
        if (real) EXPECT_EQ(engine->live_blocks(), 0);
        recognizedocument_free_area_tree(page, nullptr);
    }
}

TEST_F(WithBinEngine, RealEngineReconstructsTheStroke) {
    auto engine = bind(BINCORE_FILE);
    ASSERT_TRUE(engine->ok());
    stroke_page s;
    mask binary(60, 40);
    binary.fill(27, 10, 32, 30);
    ASSERT_EQ(palette_add_rgb(&palette, &s.page->background, 255, 255, 255), 1);
    ASSERT_EQ(getcolor_object_colors(s.d.header(), binary.get(), binary.get(), s.page, &palette, 0), 0);
    const int measured = of(s.figure->color).r;
    ASSERT_EQ(colorreconstruction_document(s.d.header(), s.page, 0, &palette), 0);
    EXPECT_LT(of(s.figure->color).r, measured);
    EXPECT_EQ(s.figure->color.valid, 1);
}

TEST_F(WithBinEngine, EveryRefusedAllocationOfTheReconstructionGivesOne) {
    auto engine = bind(BINCORE_FILE, true);
    ASSERT_TRUE(engine->ok() && engine->accounted());
    stroke_page s;
    ocr_palette p{};
    long leak = -1;
    const long refused = memory_sweep(
        [&] {
            palette_init(&p, 256, 0, nullptr);
            palette_add_rgb(&p, &s.page->background, 255, 255, 255);
        },
        [&] {
            const int rc = colorreconstruction_document(s.d.header(), s.page, 0, &p);
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        },
        [&] { palette_free(&p); }, &leak);
    EXPECT_GT(refused, 0) << "leak at " << leak;
    EXPECT_EQ(engine->live_blocks(), 0);
}

TEST_F(WithBinEngine, EveryRefusedAllocationOfTheEngineGivesOneAndKeepsTheColour) {
    auto engine = bind(BINCORE_FILE, true);
    ASSERT_TRUE(engine->ok() && engine->accounted());
    int n = 1;
    for (;; ++n) {
        stroke_page s;
        ocr_palette p{};
        ASSERT_EQ(palette_init(&p, 256, 0, nullptr), 1);
        ASSERT_EQ(palette_add_rgb(&p, &s.page->background, 255, 255, 255), 1);
        ASSERT_EQ(palette_add_rgb(&p, &s.figure->color, 1, 2, 3), 1);
        const int before = engine->allocations();
        engine->fail_nth(n);
        const int rc = colorreconstruction_document(s.d.header(), s.page, 0, &p);
        engine->fail_nth(0);
        const bool refused = engine->allocations() - before >= n;
        EXPECT_EQ(engine->live_blocks(), 0) << n;
        if (refused) {
            EXPECT_EQ(rc, 1) << n;
            EXPECT_EQ(of(s.figure->color), (rgb{1, 2, 3})) << n;
        }
        palette_free(&p);
        if (!refused) {
            EXPECT_EQ(rc, 0);
            break;
        }
        ASSERT_LT(n, 500);
    }
    EXPECT_GT(n, 1);  // the engine allocated at all
}
