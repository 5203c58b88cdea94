// Colour addition to a document structure: the request checks, the colours written into the
// structure's slots, the area mask, the reduced page above 200 dpi, the colour table and a
// memory sweep. The page binarization runs for real over the delivered binarization engine.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "color_alloc.h"
#include "colordetermine_support.h"
#include "dib_paint.h"
#include "doc_trees.h"
#include "getcolor.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "test_root.h"

using namespace colortest;

namespace {

// The delivered binarization engine bound as the engine core binds it (from a folder of its
// own under a fresh root), or no engine at all.
struct bound_engine {
    explicit bound_engine(bool on = true) {
        ocr_globals.bincore_entries = {};
        if (on) engine = std::make_unique<colordet::bound_bincore>(testsupport::from_program_folder(BINCORE_FILE),
                                                                   root.path() + "/engine");
    }
    ~bound_engine() {
        engine.reset();
        ocr_globals.bincore_entries = {};
    }
    testsupport::TempRoot root;
    std::unique_ptr<colordet::bound_bincore> engine;
};

ocr_document_params options(uint32_t reserved_count = 0, const ocr_palette_color* reserved = nullptr) {
    ocr_document_params p{};
    p.size = 40;
    p.categories = 0x10001u;
    p.max_colors = 16;
    p.reserved_count = reserved_count;
    p.reserved_colors = reserved;
    p.steps = OCR_DOC_STEP_TABLES | OCR_DOC_STEP_TEXT_BLOCKS | OCR_DOC_STEP_READ;
    return p;
}

struct page {
    testdib::dib dib;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    page(int width, int height, int dpi, int bits = 24)
        : dib(small_page(width, height, bits, bits == 24 ? kWhite : 255)) {
        image = {28, reinterpret_cast<const BYTE*>(dib.header()), dpi, 0, 0, uint16_t(width - 1),
                 uint16_t(height - 1), nullptr, 0};
        input = {&image, {0}, 0};
    }
};

// The structure a producer hands over: a tree of the records with their flat lists.
ocr_document_structure* structure_of(ocr_doc_area* root) { return recognizedocument_build_structure(root, 1, nullptr); }

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
rgb given(const ocr_color_slot& s) { return {s.given_red, s.given_green, s.given_blue}; }
std::ostream& operator<<(std::ostream& os, const rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// A 240 x 160 page at 200 dpi: a red text block, a blue figure, a yellow-backed area, a
// black ruled line and a green text line; a kind-2 block over the red too.
struct coloured_page {
    page p{240, 160, 200};
    ocr_doc_area* root = make_area(box(0, 0, 239, 159));
    ocr_doc_block *text, *figure, *other, *table;
    ocr_doc_area* cell_area;
    ocr_doc_rule* rule;
    ocr_doc_line* line;
    ocr_document_structure* s = nullptr;
    coloured_page() {
        fill_rect(p.dib, 10, 10, 59, 29, kRed);
        fill_rect(p.dib, 80, 10, 119, 49, 0x0000FF);
        fill_rect(p.dib, 140, 70, 219, 139, 0xFFFF00);
        fill_rect(p.dib, 10, 100, 119, 101, kBlack);
        fill_rect(p.dib, 10, 120, 99, 139, 0x00A000);
        text = add_block(root, 0, box(10, 10, 59, 29));
        figure = add_block(root, 4, box(80, 10, 119, 49));
        other = add_block(root, 2, box(10, 10, 59, 29));
        // A table holding one cell area over the yellow; the table contains the area, so
        // it is no part of the area's mask.
        table = add_block(root, 1, box(130, 60, 229, 149));
        cell_area = make_area(box(140, 70, 219, 139), table);
        ocr_doc_area** areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
        areas[0] = cell_area;
        table->areas = areas;
        table->area_count = 1;
        rule = add_rule(table, 10, 100, 119, 101, 0, 1);
        ocr_doc_block* lines = add_block(root, 0, box(10, 120, 99, 139));
        add_char(lines, 'a', box(10, 120, 99, 139));
        line = add_line(lines, {0});
        s = structure_of(root);
    }
    ~coloured_page() { recognizedocument_free_layout_structure(s, nullptr); }
};

bool near(const rgb& c, const rgb& want, int tolerance) {
    return abs(c.r - want.r) <= tolerance && abs(c.g - want.g) <= tolerance && abs(c.b - want.b) <= tolerance;
}

}  // namespace

TEST(ColourAddition, RefusesBadRequestsAndLeavesTheStructureUnchanged) {
    bound_engine engine;
    coloured_page c;
    const ocr_document_params p = options();
    const rgb before = given(c.text->color);
    struct Case {
        const char* name;
        bool grey, unbound, no_params, no_structure;
        uint32_t image_size;
        ocr_status status;
    } cases[] = {
        {"8-bit grey page", true, false, false, false, 28, 0x20008},
        {"binarization engine unbound", false, true, false, false, 28, 0x20010},
        {"no options", false, false, true, false, 28, 0x20002},
        {"no structure", false, false, false, true, 28, 0x20002},
        {"image record size 0", false, false, false, false, 0, 0x2000E},
    };
    for (const Case& k : cases) {
        page grey(240, 160, 200, 8);
        page& g = k.grey ? grey : c.p;
        g.image.first_word = k.image_size;
        bound_engine e(!k.unbound);
        ocr_document_structure* s = k.no_structure ? nullptr : c.s;
        EXPECT_EQ(recognizedocument_add_color(&g.input, k.no_params ? nullptr : &p, 0, &s), k.status) << k.name;
        EXPECT_EQ(s, k.no_structure ? nullptr : c.s) << k.name;
        c.p.image.first_word = 28;
    }
    EXPECT_EQ(given(c.text->color), before);
    for (uint32_t i = 0; i < c.s->area_count; ++i) EXPECT_EQ(given(c.s->areas[i]->background), (rgb{0, 0, 0}));
    EXPECT_EQ(c.s->color_table, nullptr);
}

TEST(ColourAddition, GivesEachObjectTheColourOfItsRectangle) {
    bound_engine engine;
    coloured_page c;
    colour_pass_counter = 5;
    const ocr_document_params p = options();
    ocr_document_structure* s = c.s;
    ASSERT_EQ(recognizedocument_add_color(&c.p.input, &p, 0x1234, &s), 0u);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(colour_pass_counter.load(), 0u);
    EXPECT_TRUE(near(given(c.text->color), {255, 0, 0}, 8)) << given(c.text->color);
    EXPECT_TRUE(near(given(c.figure->color), {0, 0, 255}, 8)) << given(c.figure->color);
    EXPECT_EQ(given(c.other->color), (rgb{0, 0, 0})) << "kind 2 gets no colour";
    EXPECT_EQ(given(c.table->color), (rgb{0, 0, 0})) << "nor do tables";
    EXPECT_TRUE(near(given(c.rule->color), {0, 0, 0}, 8)) << given(c.rule->color);
    EXPECT_TRUE(near(given(c.line->color), {0, 160, 0}, 8)) << given(c.line->color);
    EXPECT_EQ(given(c.cell_area->background), (rgb{255, 255, 0}));
    EXPECT_EQ(c.cell_area->background.valid, 0) << "measured under its mask";
    // The page area's mask holds the table, the ruled line and the text line; what is left
    // is mostly white.
    EXPECT_TRUE(near(given(c.root->background), {255, 255, 255}, 40)) << given(c.root->background);
    EXPECT_EQ(c.root->background.valid, 0);
    // Only the given bytes are written: no colour records, no table.
    EXPECT_EQ(c.text->color.color, nullptr);
    EXPECT_EQ(c.s->color_table, nullptr);
    EXPECT_EQ(c.s->color_count, 0u);
}

TEST(ColourAddition, AnAreaHoldingOnlyTablesIsMeasuredWithoutItsMask) {
    bound_engine engine;
    page g(120, 80, 200);
    fill_rect(g.dib, 0, 0, 119, 79, 0x808080);
    // Two tables cover the page area; neither contains it.
    ocr_doc_area* root = make_area(box(0, 0, 119, 79));
    add_block(root, 1, box(0, 0, 59, 79));
    add_block(root, 1, box(60, 0, 119, 79));
    ocr_document_structure* s = structure_of(root);
    const ocr_document_params p = options();
    ASSERT_EQ(recognizedocument_add_color(&g.input, &p, 0, &s), 0u);
    EXPECT_EQ(given(root->background), (rgb{128, 128, 128}));
    EXPECT_EQ(root->background.valid, 1);
    recognizedocument_free_layout_structure(s, nullptr);
}

TEST(ColourAddition, MaskHoldsObjectsThatLiePartlyOverTheArea) {
    struct Case {
        ocr_rect object;
        bool set;
    } cases[] = {
        {box(4, 4, 12, 12), true},     // crosses the area's corner
        {box(10, 10, 20, 20), true},   // inside it
        {box(8, 8, 23, 23), false},    // the area itself
        {box(0, 0, 31, 31), false},    // contains it
        {box(24, 0, 31, 31), false},   // beside it
        {box(12, 0, 14, 31), true},    // crosses it from top to bottom
    };
    const ocr_rect area = box(8, 8, 23, 23);
    for (const Case& k : cases) {
        ocr_image_args like{};
        like.resolution_and_stride = OCR_IMAGE_WORD(200, 4);
        like.height = 32;
        ocr_image_args mask{};
        ASSERT_EQ(getcolor_make_mask(&like, &mask), 0);
        EXPECT_EQ(recognizedocument_mask_rect(&mask, OCR_POINT(k.object.left, k.object.top),
                                              OCR_POINT(k.object.right, k.object.bottom),
                                              OCR_POINT(area.left, area.top), OCR_POINT(area.right, area.bottom)),
                  1);
        int set = 0, outside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool b = (mask.bits[y * 4 + x / 8] >> (7 - x % 8)) & 1;
                const bool in = x >= k.object.left && x <= k.object.right && y >= k.object.top && y <= k.object.bottom;
                set += b;
                outside += b && !in;
            }
        const int want = k.set ? (k.object.right - k.object.left + 1) * (k.object.bottom - k.object.top + 1) : 0;
        EXPECT_EQ(set, want) << k.object.left << "," << k.object.top;
        EXPECT_EQ(outside, 0);
        getcolor_free_mask(&mask);
    }
}

TEST(ColourAddition, FourHundredDpiRectanglesAreMeasuredOnTheHalvedPage) {
    bound_engine engine;
    page g(400, 300, 400);
    fill_rect(g.dib, 20, 20, 119, 99, 0x00FF00);
    // Where the page coordinates would land on the halved page if taken as they are.
    fill_rect(g.dib, 160, 120, 219, 179, kRed);
    ocr_doc_area* root = make_area(box(0, 0, 399, 299));
    ocr_doc_area* inner = make_area(box(40, 40, 99, 79), root);
    ocr_doc_block* figure = add_block(root, 5, box(40, 40, 99, 79));
    ocr_document_structure* s = structure_of(root);
    // The inner area is listed only in the flat array (a producer's extra area record).
    ocr_doc_area** areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(2, sizeof(ocr_doc_area*), OCR_MEM_HERE));
    areas[0] = s->areas[0];
    areas[1] = inner;
    ocr_mem_free(s->areas, OCR_MEM_HERE);
    s->areas = areas;
    s->area_count = 2;
    // Given characters at page coordinates stay as they are passed.
    ocr_doc_char a{}, b{};
    a.rect = box(41, 41, 51, 61);
    b.rect = box(203, 101, 213, 121);
    ocr_doc_char* chars[2] = {&a, &b};
    g.input.given_chars = chars;
    g.input.word2 = 2;
    const ocr_document_params p = options();
    ASSERT_EQ(recognizedocument_add_color(&g.input, &p, 0, &s), 0u);
    EXPECT_EQ(given(inner->background), (rgb{0, 255, 0}));
    EXPECT_TRUE(near(given(figure->color), {0, 255, 0}, 8)) << given(figure->color);
    EXPECT_EQ(inner->rect.left, 40) << "the structure's rectangles stay page pixels";
    EXPECT_EQ(inner->rect.bottom, 79);
    EXPECT_TRUE(a.rect.left == 41 && a.rect.top == 41 && a.rect.right == 51 && a.rect.bottom == 61);
    EXPECT_TRUE(b.rect.left == 203 && b.rect.top == 101 && b.rect.right == 213 && b.rect.bottom == 121);
    recognizedocument_free_layout_structure(s, nullptr);  // the flat-only area with it
}

TEST(ColourAddition, ReservedColoursAreAddedToTheStructuresColourTable) {
    bound_engine engine;
    const ocr_palette_color reserved[2] = {{10, 20, 30, 0, 0, 0, 0, 0}, {40, 50, 60, 0, 0, 0, 0, 0}};
    struct Case {
        uint32_t reserved;
        bool table_before;
        uint32_t count_after;
    } cases[] = {{0, true, 1}, {0, false, 0}, {2, false, 2}, {2, true, 3}};
    for (const Case& k : cases) {
        coloured_page c;
        ocr_palette_color* first = nullptr;
        if (k.table_before) {
            first = make_colour(1, 2, 3);
            c.s->color_table = static_cast<ocr_palette_color**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
            c.s->color_table[0] = first;
            c.s->color_count = 1;
            c.text->color.color = first;  // a record pointing into the table
        }
        ocr_palette_color** table = c.s->color_table;
        const ocr_document_params p = options(k.reserved, reserved);
        ocr_document_structure* s = c.s;
        ASSERT_EQ(recognizedocument_add_color(&c.p.input, &p, 0, &s), 0u);
        ASSERT_EQ(c.s->color_count, k.count_after) << k.reserved << k.table_before;
        if (!k.reserved) {
            EXPECT_EQ(c.s->color_table, table) << "left as it was";
        }
        if (k.table_before) {
            EXPECT_EQ(c.s->color_table[0], first);
        }
        if (k.reserved) {
            const ocr_palette_color* last = c.s->color_table[c.s->color_count - 1];
            EXPECT_TRUE(last->red == 40 && last->green == 50 && last->blue == 60);
        }
    }
}

TEST(ColourAddition, MemorySweepLeavesOnlyTheCallersStructure) {
    bound_engine engine;
    const ocr_palette_color reserved[1] = {{10, 20, 30, 0, 0, 0, 0, 0}};
    coloured_page* c = nullptr;
    ocr_status rc = 0;
    long structure_blocks = 0;
    const long runs = memory_sweep(
        [&] {
            c = new coloured_page;
            structure_blocks = live_blocks();
        },
        [&] {
            const ocr_document_params p = options(1, reserved);
            ocr_document_structure* s = c->s;
            rc = recognizedocument_add_color(&c->p.input, &p, 0, &s);
        },
        [&] {
            EXPECT_TRUE(rc == 0 || rc == 0x10001u || rc == 0x60001u) << std::hex << rc;
            // A run that made the colour table leaves its one colour and array beside the
            // structure; nothing else.
            EXPECT_EQ(live_blocks() - structure_blocks, c->s->color_table ? 2 : 0) << std::hex << rc;
            delete c;
        });
    EXPECT_GT(runs, 10);
}
