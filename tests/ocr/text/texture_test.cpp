// The texture steps of figure text on the real table library's labelling: preparation,
// measures, cliques and painting, and a caption strip read through the figure export.
#include <string.h>

#include <string>
#include <vector>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "tablefigure_records.h"
#include "test_root.h"
#include "text_fixture.h"
#include "texture_steps.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace texttest {
namespace {

HMODULE library(const std::string& relative) {
    return LoadLibraryA(plat::unmap_path(testsupport::from_program_folder(relative)).c_str());
}
HMODULE real_tablecore() {
    static HMODULE m = library("libO9iptablecore.so");
    return m;
}

class Texture : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        saved_ = ocr_globals.tablecore;
        ocr_globals.tablecore = real_tablecore();
        ASSERT_NE(ocr_globals.tablecore, nullptr);
        texture_memory_reset();
    }
    void TearDown() override {
        ocr_set_line_reader_hook(nullptr);
        texture_memory_free_all();
        plat::module_clear_failures();
        ocr_globals.tablecore = saved_;
        TextTest::TearDown();
    }
    HMODULE saved_ = nullptr;
};

// ---- Preparation.
TEST_F(Texture, ErosionClearsThinStrokesAndKeepsTheBufferEdges) {
    // Two bytes by six rows: a one-pixel horizontal stroke in row 1, a 3 x 3 blob on the
    // first column (rows 3..5, the last row of the buffer).
    const BYTE in[12] = {0, 0, 0xFF, 0xF0, 0, 0, 0xE0, 0, 0xE0, 0, 0xE0, 0};
    BYTE out[12];
    memset(out, 0x55, sizeof out);
    texture_erode_region(in, 0, 0, 15, 5, 1, out);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // Row 3 loses all but nothing on the left; rows 4 and 5 keep the first column (no
    // neighbour left of the buffer, none below the last row) and the middle one.
    EXPECT_EQ(out[6], 0x00);
    EXPECT_EQ(out[8], 0xC0);
    EXPECT_EQ(out[10], 0xC0);
    // The region copy clears the bits outside x1..x2.
    BYTE* copy = nullptr;
    const BYTE page[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(texture_copy_region(page, &copy, 3, 0, 12, 1, 16, 2), 0);
    EXPECT_EQ(copy[0], 0x1F);
    EXPECT_EQ(copy[1], 0xF8);
}

TEST_F(Texture, LabellingLimitAndTheLabellersAnswers) {
    // Isolated pixels two apart: 65533 are labelled, one more gives 8.
    page p(1024, 256);
    for (int k = 0; k < 65534; ++k) p.set(k % 512 * 2, k / 512 * 2);
    texture_labelling l;
    EXPECT_EQ(texture_tools_label_image_rect(p.bits.data(), p.width, p.height, 0, 0, 1023, 255, &l), 8);
    EXPECT_EQ(l.components, nullptr);
    EXPECT_EQ(texture_tools_label_image_rect(p.bits.data(), p.width, p.height, 0, 0, 1023, 253, &l), 0);
    EXPECT_EQ(l.count, 65536 - 512);
    texture_free_labelling(&l);
    page q(1024, 256);
    for (int k = 0; k < 65533; ++k) q.set(k % 512 * 2, k / 512 * 2);
    ASSERT_EQ(texture_tools_label_image_rect(q.bits.data(), q.width, q.height, 0, 0, 1023, 255, &l), 0);
    EXPECT_EQ(l.count, 65533);
    EXPECT_EQ(l.components[65533].work, 1);
    texture_free_labelling(&l);

    // Nothing black: 8. No entry in the library: 0x20010. The entry failing without a count: 8.
    page blank(64, 16);
    EXPECT_EQ(texture_tools_label_image_rect(blank.bits.data(), 64, 16, 0, 0, 63, 15, &l), 8);
    plat::module_set_proc_failure("O9iptablecore", "newlb_xy2_api", true);
    EXPECT_EQ(texture_tools_label_image_rect(q.bits.data(), q.width, q.height, 0, 0, 99, 9, &l), 0x20010);
    plat::module_clear_failures();
    HMODULE stub = library("fixtures/stub_tablecore/libO9iptablecore.so");
    ASSERT_NE(stub, nullptr);
    ocr_globals.tablecore = stub;
    EXPECT_EQ(texture_tools_label_image_rect(q.bits.data(), q.width, q.height, 0, 0, 99, 9, &l), 8);
    ocr_globals.tablecore = real_tablecore();
    FreeLibrary(stub);
}

TEST_F(Texture, SizeWindowsOfTheShortSide) {
    // S = 100: hi 115, lo 3.
    struct {
        int w, h;
        bool vertical, kept;
    } cases[] = {{114, 2, false, true}, {115, 2, false, false}, {3, 3, false, false}, {2, 50, false, true},
                 {2, 114, true, true},  {2, 115, true, false}};
    for (const auto& c : cases) {
        texture_component a[2] = {{}, {1, 10, 10, uint16_t(10 + c.w - 1), uint16_t(10 + c.h - 1), 0, 1}};
        texture_component* arr = a;
        int n = 1;
        ASSERT_EQ(texture_tools_filter_black(&arr, &n, 100, c.vertical), 0);
        EXPECT_EQ(n, c.kept ? 1 : 0) << c.w << " x " << c.h;
    }
}

TEST_F(Texture, ASquareRegionIsPreparedAsHorizontal) {
    // A 100 x 100 region: a blob top right, a ring with a hole bottom left.
    page p(128, 120);
    p.fill(70, 12, 79, 21);
    p.fill(10, 70, 21, 81);
    for (int y = 74; y <= 77; ++y)
        for (int x = 14; x <= 17; ++x) p.bits[size_t(y) * size_t(p.stride) + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    texture_colour black, white;
    ASSERT_EQ(maesyori_prepare_components(p.bits.data(), p.width, p.height, 5, 5, 104, 104, &black, &white), 0);
    ASSERT_EQ(black.count, 2);
    EXPECT_EQ(black.components[1].x1, 5);  // sorted by x1: the ring first
    EXPECT_EQ(black.components[2].x1, 65);
    EXPECT_EQ(black.pixels[0].count, 144 - 16);
    EXPECT_EQ(black.pixels[1].count, 100);
    EXPECT_EQ(black.pixels[1].border, 36);
    EXPECT_EQ(black.contours[0].set_count, 0);
    // White: only the hole lies inside the black components' rows; the ground does not.
    ASSERT_EQ(white.count, 1);
    EXPECT_EQ(white.components[1].y1, 69);
    EXPECT_EQ(white.pixels[0].count, 16);
    texture_free_colour(&black);
    texture_free_colour(&white);
}

TEST_F(Texture, PixelBordersAndOuterRings) {
    // A single pixel is its own border and has no ring inside its box; a 3 x 3 ring of
    // label 1 around label 2 lists the middle as ring of 1.
    const uint16_t labels[9] = {1, 1, 1, 1, 2, 1, 1, 1, 1};
    texture_component c[3] = {{}, {1, 0, 0, 2, 2, 0, 8}, {2, 1, 1, 1, 1, 0, 1}};
    texture_pixel_list* p = nullptr;
    texture_contour_list* r = nullptr;
    ASSERT_EQ(texture_component_pixels(3, labels, c, 2, &p), 0);
    EXPECT_EQ(p[0].border, 8);
    EXPECT_EQ(p[1].border, 1);
    ASSERT_EQ(texture_component_contours(3, labels, 3, c, 2, &r), 0);
    ASSERT_EQ(r[0].set_count, 1);
    EXPECT_EQ(r[0].sets[0].count, 1);
    EXPECT_EQ(r[0].sets[0].pixels[0], 1);
    EXPECT_EQ(r[1].set_count, 0);
    texture_free_pixel_lists(p, 2);
    texture_free_contour_lists(r, 2);
}

// ---- Measures and cliques.
TEST_F(Texture, StackedComponentsLinkByTheirBorderRatios) {
    struct {
        int border2;
        int groups;
    } cases[] = {{36, 1}, {18, 0}};  // scores 0.3 and 0.6
    for (const auto& k : cases) {
        texture_component c[3] = {{}, {1, 10, 10, 19, 19, 0, 100}, {2, 10, 25, 19, 34, 0, 100}};
        texture_pixel_list p[2] = {{1, 100, 36, nullptr}, {2, 100, k.border2, nullptr}};
        texture_group* g = nullptr;
        int n = -1;
        ASSERT_EQ(texture_group_components(c, 2, p, 50, 200, false, &g, &n), 0);
        EXPECT_EQ(n, k.groups) << k.border2;
        if (n == 1) {
            EXPECT_EQ(g[0].count, 2);
            EXPECT_EQ(g[0].members[0], 0);
        }
    }
}

TEST_F(Texture, CodeKinds) {
    struct {
        uint16_t code;
        int kind;
    } cases[] = {{11, 0}, {0x8140, 0}, {12, -1}, {10, -1}, {0xFFFE, -1}, {0x41, 1}, {32, 0}, {0xFFFF, 0}, {16, 1}};
    for (const auto& c : cases) EXPECT_EQ(maesyori_char_code_kind(c.code), c.kind) << c.code;
}

TEST_F(Texture, AFailedReadingGivesTheWorstMeasures) {
    ocr_set_line_reader_hook([](ocr_line_reader, int* answer, int*) { *answer = 1; });
    texture_component c[2] = {{}, {1, 0, 0, 19, 27, 0, 4}};
    int32_t pixels[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    texture_pixel_list p[1] = {{1, 4, 4, pixels}};
    texture_contour_list r[1] = {};
    texture_colour colour;
    colour.components = c;
    colour.count = 1;
    colour.pixels = p;
    colour.contours = r;
    int32_t members[1] = {0};
    texture_group g{1, members};
    texture_candidate cand{0, 0, 19, 27, 560, 0.5f, 7, 7, 7, 7, 0, 4};
    ASSERT_EQ(texture_recognise_group(g, colour, &cand, 200), 0);
    EXPECT_EQ(cand.distance, 10000);
    EXPECT_EQ(cand.distance_total, 10000u);
    EXPECT_EQ(cand.certainty, 0);
    EXPECT_EQ(cand.certainty_total, 0u);
}

texture_candidate box(int x1, int y1, int x2, int y2, float ratio = 0.1f, int distance = 100) {
    texture_candidate c{};
    c.x1 = uint16_t(x1), c.y1 = uint16_t(y1), c.x2 = uint16_t(x2), c.y2 = uint16_t(y2);
    c.ratio = ratio;
    c.distance = distance;
    return c;
}

TEST_F(Texture, CliquesOfCompatibleBoxes) {
    int32_t m0[] = {0, 1}, m1[] = {2}, m2[] = {3, 4};
    const texture_group groups[3] = {{2, m0}, {1, m1}, {2, m2}};
    int32_t *b = nullptr, *w = nullptr;
    int nb = 0, nw = 0;
    int32_t score = 0;
    // Three disjoint boxes: one clique of three; two black groups and one white.
    const texture_candidate three[3] = {box(0, 0, 9, 9), box(20, 0, 29, 9), box(40, 0, 49, 9, 0.2f, 1000)};
    ASSERT_EQ(texture_select_by_cliques(three, groups, 2, groups + 2, 1, &b, &w, &nb, &nw, &score), 0);
    EXPECT_EQ(nb, 3);
    EXPECT_EQ(nw, 2);
    EXPECT_EQ(w[0], 3);
    // trunc(0.1 x 100 x 1000) twice, trunc(0.2 x 1 x 1000) once.
    EXPECT_EQ(score, 10000 + 10000 + 200);

    // One shared column is compatible, two are not (the better single one wins then).
    struct {
        int second_x1;
        int black;
    } cases[] = {{9, 3}, {8, 1}};
    for (const auto& c : cases) {
        const texture_candidate two[2] = {box(0, 0, 9, 9, 0.1f, 1000), box(c.second_x1, 0, 20, 9, 0.1f, 500)};
        ASSERT_EQ(texture_select_by_cliques(two, groups, 2, nullptr, 0, &b, &w, &nb, &nw, &score), 0);
        EXPECT_EQ(nb, c.black) << c.second_x1;
    }
    // A failed reading adds trunc(10 r); one without a counted character adds nothing.
    const texture_candidate weak[2] = {box(0, 0, 9, 9, 0.5f, 10000), box(20, 0, 29, 9, 0.5f, 0)};
    ASSERT_EQ(texture_select_by_cliques(weak, groups, 2, nullptr, 0, &b, &w, &nb, &nw, &score), 0);
    EXPECT_EQ(score, 5);
}

TEST_F(Texture, TheCliqueStoreIsCapped) {
    EXPECT_EQ(clique_cap(100), 1000000);
    EXPECT_EQ(clique_cap(50), 125000);
    EXPECT_EQ(clique_cap(3), 27);
    // 25 pairs of overlapping candidates, compatible across pairs: 2^25 maximal cliques of
    // 25, the store stops at 125000.
    const int m = 50;
    std::vector<int32_t> matrix(size_t(m) * m, 1);
    for (int k = 0; k < m; ++k) {
        matrix[size_t(k) * m + size_t(k)] = 0;
        matrix[size_t(k) * m + size_t(k ^ 1)] = 0;
    }
    clique_store s;
    ASSERT_EQ(clique_enumerate(m, matrix.data(), &s), 0);
    EXPECT_EQ(s.count, 125000);
    EXPECT_EQ(s.largest, 25);
    EXPECT_EQ(s.used, size_t(125000) * 26);
    clique_free_list(&s);
}

TEST_F(Texture, NoGroupGivesScoreZeroAndAWhiteImage) {
    page p(256, 80);
    p.fill(20, 20, 29, 29);
    const int stride = texture_output_stride(8, 207);
    std::vector<BYTE> out(size_t(stride) * 61, 0);
    ocr_texture_args a{p.bits.data(), p.width, p.height, 8, 10, 207, 70, 200, out.data(), stride, 61};
    int32_t weight = -1;
    ASSERT_EQ(texture_steps_low_res(&a, &weight), 0);
    EXPECT_EQ(weight, 0);
    for (BYTE b : out) ASSERT_EQ(b, 0);
    weight = -1;
    ASSERT_EQ(texture_steps_high_res(&a, &weight), 0);
    EXPECT_EQ(weight, 0);
}

// A caption strip: black glyphs on the left over a dither, white glyphs in a black band on
// the right, read through the figure export.
TEST_F(Texture, CaptionStripThroughTheFigureExport) {
    page p(512, 100);
    page white(512, 100);
    // Bold strokes (mostly inner pixels).
    for (int d = 0; d <= 1; ++d) {
        p.text({"AC14"}, 40 + d, 36, 8);
        white.text({"AC"}, 300 + d, 36, 8);
    }
    p.fill(280, 20, 470, 80);
    for (size_t k = 0; k < p.bits.size(); ++k) p.bits[k] ^= white.bits[k];
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 250; x += 3) p.set(x, y);
    ocr_image_args a = p.args(0, 0, 511, 99);
    a.resolution_and_stride = OCR_IMAGE_WORD(200, p.stride);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_figure(a, options(0, kAll), &info, 0), 0u);
    std::string read;
    for (uint16_t c : codes(fetch(info)))
        if (c < 128) read += char(c);
    // Black and white glyphs both come back.
    EXPECT_EQ(read, "AC14AC");
}

}  // namespace
}  // namespace texttest
