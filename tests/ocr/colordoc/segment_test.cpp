// Colour segmentation with recognition and its table areas, from given layout-analysis
// results on: who reads which block, the binary page, figure mode, empty readings, oversized text, overlap removal, the flat
// result, EUC-KR, the table re-reading and the merge of overlapping cells.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "colordoc_doubles.h"
#include "dib_builder.h"
#include "doc_trees.h"
#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "segment_page.h"
#include "layout_services.h"

using colortest::box;
using docdouble::loose_block;

namespace {

// The page, its image record and the input handed to the engine live in one object and point into
// each other: input holds the address of image, and image holds the address of the DIB header. A
// copy would still refer to the source object, so the tests construct a page in place and keep it
// alive for the whole run.
struct colour_page {
    testdib::dib dib;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    ocr_document_params params{};
    colour_page(int width, int height, int bits, int dpi, bool entry0_white = true)
        : dib(make(width, height, bits, entry0_white)) {
        // The page area is inclusive at both ends, hence the minus one: a 64 x 64 page gets 63 for
        // its right and bottom edges. The casts to 16 bits limit how large a test page can be.
        image = {28, reinterpret_cast<const BYTE*>(dib.header()), dpi, 0, 0, uint16_t(width - 1),
                 uint16_t(height - 1), nullptr, 0};
        input = {&image, 0, 0};
        params.size = 40;
        params.categories = 0x10001u;
        params.max_colors = 16;
        params.steps = 15;
    }
    static testdib::dib make(int width, int height, int bits, bool white) {
        testdib::dib_options o;
        o.width = width;
        o.height = height;
        o.bits = bits;
        o.entry0_white = white;
        testdib::dib d(o);
        // For a 24-bit page 0xFF in each colour byte is white. The fill takes the stride rather
        // than the width, so the padding at the end of each row is covered too.
        if (bits == 24) memset(d.pixels(), 0xFF, size_t(d.stride()) * height);
        return d;
    }
    // The steps after the layout analysis, given its result as `analysed` (taken over).
    ocr_status run(ocr_document_structure* analysed, ocr_document_structure** out) {
        // Since the engine takes the analysed tree over, a caller frees just what comes back in
        // out and builds a fresh tree for each run.
        return segmentcolorrecognition_recognize_analysed(&input, &params, analysed, out);
    }
};

struct ColourSegmentation : ::testing::Test {
    // Engine parameters are process-wide and outlast a test. They are therefore reset both before
    // and after each one, so that a value such as a BigCharTh of 20 cannot change what a later
    // test sees.
    void SetUp() override {
        docdouble::install();
        zuvo_ocr_set_engine_param("UseThread", "");
        zuvo_ocr_set_engine_param("BigCharTh", "");
        zuvo_ocr_set_engine_param("RemoveOverlapTBs", "");
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once and skips its own closing
        // bind_tables(false), so the tables are unbound here as well, before the doubles are
        // removed.
        docdouble::bind_tables(false);
        docdouble::uninstall();
        zuvo_ocr_set_engine_param("UseThread", "");
        zuvo_ocr_set_engine_param("BigCharTh", "");
        zuvo_ocr_set_engine_param("RemoveOverlapTBs", "");
    }
};

// The default certainty of 900 stands for a well-read character. The picture-like case passes 100
// instead.
ocr_doc_char* give_char(ocr_doc_block* b, uint16_t code, ocr_rect rect, uint32_t certainty = 900) {
    ocr_doc_char* c = colortest::add_char(b, code, rect);
    c->certainty = certainty;
    return c;
}

// n glyph-like blobs of 20 x 24 at a pitch of 28 across (or of 32 down) on a 1-bit page.
void draw_word(colour_page& g, int x, int y, int n, bool down = false) {
    // Both corners are inclusive, so a stroke from ox to ox + 3 is four pixels wide.
    auto ink = [&](int x1, int y1, int x2, int y2) {
        for (int v = y1; v <= y2; ++v)
            for (int u = x1; u <= x2; ++u) g.dib.set(u, v, 1);
    };
    // Each blob is an H: two uprights of 4 x 24 and a bar over rows 10 to 13. The pitch leaves 8
    // blank pixels between neighbours either way (28 - 20 and 32 - 24), which keeps the blobs
    // apart. Three blobs from x = 20 thus cover 20 to 95.
    for (int i = 0; i < n; ++i) {
        const int ox = down ? x : x + 28 * i, oy = down ? y + 32 * i : y;
        ink(ox, oy, ox + 3, oy + 23);
        ink(ox + 16, oy, ox + 19, oy + 23);
        ink(ox, oy + 10, ox + 19, oy + 13);
    }
}
void draw_rule(colour_page& g, int x1, int x2, int y) {
    for (int x = x1; x <= x2; ++x) g.dib.set(x, y, 1);
}

// On the whole road: drawn words, which the layout analysis gives one text block each, and
// two ruled lines, which it gives as line blocks.
TEST_F(ColourSegmentation, OneBlockIsReadOnTheCallingThreadEvenWithThreads) {
    // Threads are both bound and switched on here, so a reading on the calling thread comes from
    // the block count and not from threads being unavailable.
    ASSERT_TRUE(docdouble::bind_threads());
    zuvo_ocr_set_engine_param("UseThread", "TRUE");
    colour_page one(400, 400, 1, 300);
    one.params.reading_mode = 4;  // the mode the layout analysis reads
    draw_word(one, 20, 20, 3);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(segmentcolorrecognition_main(&one.input, &one.params, &out), 0u);
    ASSERT_EQ(out->block_count, 1u);
    ASSERT_EQ(docdouble::s.reads.size(), 1u);
    EXPECT_TRUE(pthread_equal(docdouble::s.reads[0].thread, pthread_self()));
    zuvo_ocr_free_document_structure(out, nullptr);

    // While another engine worker runs, every block is read here.
    docdouble::s.reads.clear();
    // Three words and two rules give five blocks, three of them text. With several text blocks to
    // read, the block count no longer explains why the work stays on this thread; the running
    // worker does.
    colour_page g(400, 400, 1, 300);
    g.params.reading_mode = 4;
    draw_word(g, 20, 20, 3);
    draw_word(g, 20, 120, 8);
    draw_word(g, 20, 320, 5);
    draw_rule(g, 250, 380, 200);
    draw_rule(g, 250, 380, 290);
    // The counter alone plays the part of a busy worker; no thread is started. It goes back to 0
    // before the first ASSERT, as a failure there would otherwise leave the count raised for the
    // tests that follow.
    ocr_worker_thread_count = 1;
    out = nullptr;
    const ocr_status st = segmentcolorrecognition_main(&g.input, &g.params, &out);
    ocr_worker_thread_count = 0;
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(out->block_count, 5u);
    ASSERT_EQ(docdouble::s.reads.size(), 3u) << "text blocks only";
    for (const docdouble::read_note& n : docdouble::s.reads) EXPECT_TRUE(pthread_equal(n.thread, pthread_self()));
    // The words span 76, 216 and 132 pixels at the same height, so the eight-blob word at y = 120
    // comes first although it was drawn second. The note holds a pointer to the block, so this
    // check comes before the structure is freed.
    EXPECT_EQ(docdouble::s.reads[0].block->rect.top, 120) << "largest first";
    zuvo_ocr_free_document_structure(out, nullptr);
}

TEST_F(ColourSegmentation, TheBinaryPageFollowsTheFirstPaletteEntry) {
    for (bool white : {true, false}) {
        // Ten pixels need two bytes a row in the result, while a DIB row is padded to four. The
        // four bytes compared below are therefore both rows back to back, with the DIB padding
        // dropped.
        colour_page g(10, 2, 1, 200, white);
        g.dib.row(0)[0] = 0xA5;
        g.dib.row(0)[1] = 0x40;
        g.dib.row(1)[0] = 0x0F;
        g.dib.row(1)[1] = 0xFF;  // the padding bits past the width are set in storage
        BYTE* bits = segmentcolorrecognition_make_binary_page(g.dib.header());
        ASSERT_NE(bits, nullptr);
        if (white) {
            EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{0xA5, 0x40, 0x0F, 0xFF}));
        } else {
            // With a first entry that is not white the bits are inverted and those past the width
            // cleared. In the second byte 0x40 inverts to 0xBF, and keeping just the two pixels
            // that belong to the page leaves 0x80. The white case above copies the bytes as they
            // are, so its last byte keeps the stored padding bits.
            EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{0x5A, 0x80, 0xF0, 0x00}));
        }
        ocr_mem_free(bits, OCR_MEM_HERE);
    }
}

TEST_F(ColourSegmentation, FigureByteReadsInFigureModeAndEmptyReadingsKeepTheCharacters) {
    ocr_doc_block* kept = nullptr;
    // Each run consumes its tree, so the layout is rebuilt per run. The capture by reference lets
    // the test reach the second block inside the result afterwards, which is valid until that
    // result is freed.
    auto layout = [&kept] {
        ocr_doc_block* figure = loose_block(0, box(2, 2, 40, 12));
        // Direction 0xFF is what sends this block to figure mode. The second block keeps its
        // normal direction and serves as the contrast.
        figure->direction = 0xFF;
        kept = loose_block(0, box(2, 20, 40, 30));
        give_char(kept, 'B', box(2, 20, 10, 30));
        give_char(kept, 0xFFFE, box(0, 0, 0, 0));
        return docdouble::blocks_only({figure, kept});
    };
    // These three statuses count as an empty reading: the run still succeeds, and the block keeps
    // the characters it came with, including the 0xFFFE record that closes them.
    for (ocr_status empty : {3u, 8u, 0x40008u}) {
        docdouble::s.reads.clear();
        docdouble::s.colour_read = [empty](ocr_doc_block*) { return empty; };
        colour_page g(64, 64, 1, 200);
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(g.run(layout(), &out), 0u) << empty;
        ASSERT_EQ(docdouble::s.reads.size(), 2u);
        EXPECT_EQ(docdouble::s.reads[0].kind, 2) << "figure mode";
        EXPECT_EQ(docdouble::s.reads[1].kind, 0);
        ASSERT_EQ(kept->char_count, 2u);
        EXPECT_EQ(kept->chars[0]->candidates[0].code, 'B');
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    // This status is not among the empty readings, so it ends the run and is returned unchanged.
    // No structure is handed out, which leaves the caller nothing to free.
    docdouble::s.colour_read = [](ocr_doc_block*) { return ocr_status(0x10001u); };
    colour_page g(64, 64, 1, 200);
    ocr_document_structure* out = nullptr;
    EXPECT_EQ(g.run(layout(), &out), 0x10001u);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ColourSegmentation, BigCharactersOrPictureLikeBlocksBecomeFiguresOnlyAboveZero) {
    auto layout = [] {
        ocr_doc_block* big = loose_block(0, box(2, 2, 60, 40));
        // The box is 29 pixels high counting both edges, above the 27 that a threshold of 20
        // points gives at 100 dpi. The characters of the other block are 7 high and stay below it.
        give_char(big, 'A', box(2, 2, 30, 30));
        ocr_doc_block* small = loose_block(0, box(2, 50, 60, 60));
        for (int i = 0; i < 3; ++i) give_char(small, 'a', box(2 + 8 * i, 50, 7 + 8 * i, 56));
        return docdouble::blocks_only({big, small});
    };
    colour_page g(64, 64, 1, 100);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(g.run(layout(), &out), 0u);
    EXPECT_EQ(out->blocks[0]->kind, 0);
    EXPECT_EQ(out->blocks[0]->rect.top, 2) << "layout order";
    zuvo_ocr_free_document_structure(out, nullptr);

    zuvo_ocr_set_engine_param("BigCharTh", "20");  // 2000 / 72 = 27 pixels at 100 dpi
    out = nullptr;
    ASSERT_EQ(g.run(layout(), &out), 0u);
    ASSERT_EQ(out->block_count, 2u);
    // Turning the big block into kind 2 moves it behind the remaining text block, so the indices
    // swap compared with the first run. Code that held on to a layout index across this step would
    // pick the wrong block.
    EXPECT_EQ(out->blocks[0]->kind, 0);
    EXPECT_EQ(out->blocks[0]->rect.top, 50) << "sorted by kind";
    EXPECT_EQ(out->blocks[1]->kind, 2);
    EXPECT_EQ(out->blocks[1]->char_count, 0u) << "text cleared";
    zuvo_ocr_free_document_structure(out, nullptr);

    // A flat low-certainty character on a colour page looks like a picture.
    auto flat_text = [] {
        // BigCharTh is still 20 during this case, but these characters are 11 pixels high and stay
        // under the 27-pixel limit. Size is thus not the reason for the change to a figure; low
        // certainty on a uniformly white page is.
        ocr_doc_block* flat = loose_block(0, box(2, 2, 60, 40));
        give_char(flat, 'A', box(2, 2, 12, 12), 100);
        give_char(flat, 'B', box(14, 2, 24, 12), 100);
        give_char(flat, 'C', box(26, 2, 36, 12), 100);
        return docdouble::blocks_only({flat});
    };
    colour_page c(64, 64, 24, 100);
    out = nullptr;
    ASSERT_EQ(c.run(flat_text(), &out), 0u);
    EXPECT_EQ(out->blocks[0]->kind, 2);
    zuvo_ocr_free_document_structure(out, nullptr);
}

// A table block (kind 1) with one cell area holding a text block, as the layout analysis and
// the table step leave it.
ocr_doc_block* table_with_text(ocr_rect table, ocr_rect text) {
    ocr_doc_block* t = loose_block(1, table);
    // The single cell covers the whole table, so text placed in the table is also in the cell. The
    // array holding it comes from the engine's allocator because the tree is later released by the
    // engine's own free functions.
    ocr_doc_area* cell = colortest::make_area(table, t);
    colortest::add_block(cell, 0, text);
    t->areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
    t->areas[0] = cell;
    t->area_count = 1;
    return t;
}

TEST_F(ColourSegmentation, OverlappingPageTextGoesAndInCellTextIsListedTwice) {
    auto layout = [] {
        // The first page text block meets the in-cell text in columns 25 to 30 and rows 18 to 20,
        // and so it is dropped. The second starts at row 50, below the table, and stays.
        return docdouble::blocks_only({table_with_text(box(10, 10, 50, 30), box(12, 12, 30, 20)),
                                       loose_block(0, box(25, 18, 60, 40)), loose_block(0, box(2, 50, 40, 60))});
    };
    colour_page g(64, 64, 1, 200);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(g.run(layout(), &out), 0u);
    ASSERT_EQ(out->block_count, 3u) << "the table, the far text block and the in-cell one";
    EXPECT_EQ(out->blocks[0]->kind, 1);
    EXPECT_EQ(out->blocks[1]->rect.top, 50);
    ocr_doc_block* inner = out->blocks[0]->areas[0]->blocks[0];
    // The list entry and the cell's entry are the same object, not a copy. It was added as kind 0
    // and is kind 10 in the result, which marks a listed block that belongs to a cell.
    EXPECT_EQ(out->blocks[2], inner);
    EXPECT_EQ(inner->kind, 10);
    ASSERT_EQ(out->area_count, 3u) << "page, cell, terminator";
    EXPECT_EQ(out->areas[0], out->root);
    EXPECT_EQ(out->areas[2]->attribute, int32_t(0x80000000u));
    // Each text-carrying block closes its run with an end-of-area record; the list ends the text.
    ASSERT_EQ(out->char_count, 3u);
    EXPECT_EQ(out->chars[0]->candidates[0].code, 12);
    EXPECT_EQ(out->chars[2]->candidates[0].code, 0xFFFE);
    zuvo_ocr_free_document_structure(out, nullptr);

    // With the removal off, the overlapping page block is kept as well, which makes three plus
    // one.
    zuvo_ocr_set_engine_param("RemoveOverlapTBs", "FALSE");
    out = nullptr;
    ASSERT_EQ(g.run(layout(), &out), 0u);
    EXPECT_EQ(out->block_count, 4u);
    zuvo_ocr_free_document_structure(out, nullptr);
}

// On the whole road: a drawn word across the page and one down it, which the layout analysis
// gives directions 0 and 1.
TEST_F(ColourSegmentation, EucKrReadsEveryBlockInModeZero) {
    colour_page g(400, 400, 1, 300);
    g.params.reading_mode = 4;  // the mode the layout analysis reads
    draw_word(g, 20, 20, 5);
    draw_word(g, 300, 100, 6, true);
    // The destructor puts the encoding back even when an ASSERT leaves the test early. The mode is
    // a global, so a leftover flag would change how later tests read.
    struct restore_encoding {
        const uint32_t saved = ocr_encoding_mode;
        ~restore_encoding() { ocr_encoding_mode = saved; }
    } restore;
    const uint32_t saved = restore.saved;
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(segmentcolorrecognition_main(&g.input, &g.params, &out), 0u);
    ASSERT_EQ(docdouble::s.reads.size(), 2u);
    std::vector<int> directions;
    for (const docdouble::read_note& n : docdouble::s.reads) {
        EXPECT_EQ(n.reading_mode, 2) << "4 reads as 2";
        directions.push_back(n.direction);
    }
    // Sorting makes the comparison independent of the order in which the two blocks were read.
    std::sort(directions.begin(), directions.end());
    EXPECT_EQ(directions, (std::vector<int>{0, 1})) << "the analysis's directions";
    zuvo_ocr_free_document_structure(out, nullptr);
    docdouble::s.reads.clear();
    ocr_encoding_mode = saved | OCR_ENCODING_EUC_KR;
    out = nullptr;
    ASSERT_EQ(segmentcolorrecognition_main(&g.input, &g.params, &out), 0u);
    ocr_encoding_mode = saved;
    ASSERT_EQ(docdouble::s.reads.size(), 2u);
    for (const docdouble::read_note& n : docdouble::s.reads) {
        EXPECT_EQ(n.reading_mode, 0);
        // This holds for the vertical word too, which had direction 1 in the first run: under
        // EUC-KR the analysed direction is overridden along with the mode.
        EXPECT_EQ(n.direction, 0);
    }
    zuvo_ocr_free_document_structure(out, nullptr);
}

// ---- Table areas.

// On the 460 x 240 page: a ruled table of one row and two columns at (20, 40) .. (300, 200),
// and a word of three glyph-like blobs beside it.
void draw_table_and_word(colour_page& g, bool table, bool word) {
    // The drawing is made on a separate bit page and its black pixels are then copied over, so the
    // target must be at least 460 x 240. The word spans x = 340 to 415, which leaves 40 pixels
    // between it and the table.
    testsupport::bit_page b(460, 240);
    if (table) b.table(20, 40, 300, 200, 1, 2);
    if (word)
        for (int i = 0; i < 3; ++i) {
            const int x = 340 + 28 * i;
            b.fill(x, 60, x + 3, 83);
            b.fill(x + 16, 60, x + 19, 83);
            b.fill(x, 70, x + 19, 73);
        }
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.black(x, y)) g.dib.set(x, y, 1);
}

TEST_F(ColourSegmentation, TableAreasAreReadAgainAndCopiedIn) {
    struct Case {
        const char* name;
        bool table, text;
        // This count leaves out the kind 10 entries. In the second case it is the block that was
        // read, the table found in it and the text block.
        uint32_t blocks;  // in the result's list
        // In the appended case this is 0 because the new table is a block of its own, and the
        // block that was read gets no cells.
        uint32_t cells;   // cell areas of the block that was read (and the extraction's end area)
    } cases[] = {
        {"one table replaces the contents", true, false, 1, 3},
        {"a table and a text block are appended", true, true, 3, 0},
        {"nothing leaves the block alone", false, false, 1, 0},
    };
    docdouble::bind_tables(true);
    for (const Case& c : cases) {
        docdouble::reset();
        // The analysis's table block over a drawn table of one row and two columns, at 300 dpi,
        // with a word beside the table.
        auto layout = [] { return docdouble::blocks_only({loose_block(1, box(10, 30, 449, 219))}); };
        colour_page g(460, 240, 1, 300);
        draw_table_and_word(g, c.table, c.text);
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(g.run(layout(), &out), 0u) << c.name;
        // The cells' text blocks (a blob in each) are listed after the others as kind 10.
        uint32_t listed = 0;
        for (uint32_t i = 0; i < out->block_count; ++i) listed += out->blocks[i]->kind == 10;
        ASSERT_EQ(out->block_count - listed, c.blocks) << c.name;
        EXPECT_EQ(listed, c.table ? 2u : 0u) << c.name;
        EXPECT_EQ(out->blocks[0]->area_count, c.cells) << c.name;
        if (c.cells) {
            EXPECT_EQ(out->blocks[0]->rule_count, 5u) << "two horizontal and three vertical lines";
            const ocr_doc_block* t = out->blocks[0];
            EXPECT_EQ(t->areas[0]->owner, t);
            // A frame must be one of the lines in this block's own rules array. One still pointing
            // at the extraction's lines would not belong to this tree.
            EXPECT_NE(std::find(t->rules, t->rules + t->rule_count, t->areas[0]->frames[0]), t->rules + t->rule_count)
                << "frames remapped to the copy's lines";
            EXPECT_LT(t->areas[2]->attribute, 0) << "the end area";
        }
        if (c.text) {
            EXPECT_EQ(out->blocks[1]->kind, 1);
            EXPECT_EQ(out->blocks[2]->kind, 0);
        }
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    docdouble::bind_tables(false);
}

// The whole road on a drawn page: the real layout analysis finds the ruled table and, over
// its cells, page text blocks that the cells' own text makes overlapping.
TEST_F(ColourSegmentation, ADrawnTableIsReadAgainAndThePageTextOverItsCellsGoes) {
    docdouble::bind_tables(true);
    colour_page g(460, 240, 1, 300);
    g.params.reading_mode = 4;
    draw_table_and_word(g, true, true);
    auto inside_table = [](const ocr_doc_block* k) {
        return k->rect.left >= 20 && k->rect.right <= 300 && k->rect.top >= 40 && k->rect.bottom <= 200;
    };
    {
        // What the analysis gives: the table, page text in its cells and the word.
        ocr_document_params o = g.params;
        // The analysis gets a copy of the parameters through a non-const pointer, so whatever it
        // may write there cannot reach the runs below.
        ocr_document_structure* analysed = nullptr;
        ASSERT_EQ(ocr_layout_analysis_run(&g.input, &o, &analysed), 0u);
        uint32_t tables = 0, over_cells = 0;
        for (uint32_t i = 0; i < analysed->block_count; ++i) {
            const ocr_doc_block* k = analysed->blocks[i];
            tables += k->kind == 1;
            over_cells += k->kind == 0 && inside_table(k);
        }
        zuvo_ocr_free_document_structure(analysed, nullptr);
        // These two checks guard the setup: without page text over the cells, the removal pass
        // below would succeed with nothing to remove.
        ASSERT_EQ(tables, 1u);
        ASSERT_EQ(over_cells, 2u);
    }
    for (bool remove : {true, false}) {
        zuvo_ocr_set_engine_param("RemoveOverlapTBs", remove ? "" : "FALSE");
        docdouble::reset();
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(segmentcolorrecognition_main(&g.input, &g.params, &out), 0u) << remove;
        std::vector<const ocr_doc_block*> page_text, cell_text;
        const ocr_doc_block* table = nullptr;
        for (uint32_t i = 0; i < out->block_count; ++i) {
            const ocr_doc_block* k = out->blocks[i];
            if (k->kind == 1) table = k;
            if (k->kind == 0) page_text.push_back(k);
            if (k->kind == 10) cell_text.push_back(k);
        }
        ASSERT_NE(table, nullptr) << remove;
        EXPECT_EQ(table->area_count, 3u) << "two cells and the end area";
        EXPECT_EQ(table->rule_count, 5u) << "two horizontal and three vertical lines";
        EXPECT_EQ(cell_text.size(), 2u) << remove;
        // One is the word beside the table; three adds the two page blocks over the cells.
        ASSERT_EQ(page_text.size(), remove ? 1u : 3u);
        EXPECT_EQ(std::count_if(page_text.begin(), page_text.end(), inside_table), remove ? 0 : 2);
        // Each page text block kept is read once by the block reading; the cells' text was read
        // with the table.
        EXPECT_EQ(docdouble::s.reads.size(), page_text.size()) << remove;
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    docdouble::bind_tables(false);
}

TEST(ColourTableAreas, CellAreasWithANegativeAttributeAreCopiedBare) {
    ocr_doc_area* holder = colortest::make_area(box(0, 0, 99, 99));
    colortest::table_parts t = colortest::add_table(holder, 0, 0, 2, 1, 30, 30);
    // A negative attribute marks an area such as the end area. The text added to this cell next
    // must not appear in the copy, while the second cell shows a normal copy.
    t.cell_areas[0]->attribute = -1;
    colortest::add_block(t.cell_areas[0], 0, box(2, 2, 10, 10));
    colortest::add_block(t.cell_areas[1], 0, box(32, 2, 40, 10));
    ocr_doc_block* copy = static_cast<ocr_doc_block*>(ocr_mem_calloc(1, sizeof(ocr_doc_block), OCR_MEM_HERE));
    ASSERT_EQ(segmentcolorrecognition_copy_block(t.block, copy, nullptr), 0u);
    ASSERT_EQ(copy->area_count, 2u);
    const ocr_doc_area* bare = copy->areas[0];
    EXPECT_EQ(bare->attribute, -1);
    // Even a bare area is linked to the new table, although its rectangle, frames and blocks stay
    // empty.
    EXPECT_EQ(bare->owner, copy);
    EXPECT_TRUE(bare->rect.left == 0 && bare->rect.right == 0 && bare->rect.bottom == 0);
    EXPECT_TRUE(!bare->frames[0] && !bare->frames[1] && !bare->frames[2] && !bare->frames[3]);
    EXPECT_EQ(bare->block_count, 0u);
    const ocr_doc_area* full = copy->areas[1];
    EXPECT_EQ(full->block_count, 1u);
    EXPECT_EQ(full->blocks[0]->area, full);
    EXPECT_EQ(full->rect.left, t.cell_areas[1]->rect.left);
    // The copy is a tree of its own with no parent area, so it is hung under a temporary one to be
    // released by the area free function. The source goes separately with its holder.
    ocr_doc_area* other = colortest::make_area(box(0, 0, 99, 99));
    other->blocks = static_cast<ocr_doc_block**>(ocr_mem_calloc(1, sizeof(ocr_doc_block*), OCR_MEM_HERE));
    other->blocks[0] = copy;
    other->block_count = 1;
    recognizedocument_free_area_tree(other, nullptr);
    recognizedocument_free_area_tree(holder, nullptr);
}

TEST(ColourTableAreas, AtThreeHundredDpiCellsOverlappingSevenPixelsBothWaysMerge) {
    const struct {
        int dx, dy;
        bool merged;
    } cases[] = {{7, 7, true}, {6, 7, false}, {7, 6, false}, {20, 30, true}};
    for (const auto& c : cases) {
        ocr_doc_area* holder = colortest::make_area(box(0, 0, 299, 299));
        ocr_doc_block* table = colortest::add_block(holder, 1, box(0, 0, 299, 299));
        ocr_doc_area* j = colortest::make_area(box(0, 0, 99, 99), table);
        // The first cell ends at 99 inclusive, so starting this one at 100 - dx makes them share
        // exactly dx columns: 93 to 99 is seven, 94 to 99 is six. Rows work the same way with dy.
        ocr_doc_area* k = colortest::make_area(box(100 - c.dx, 100 - c.dy, 199, 199), table);
        colortest::add_block(k, 0, box(100, 100, 110, 110));  // outside j: deleted with a merge
        table->areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(2, sizeof(ocr_doc_area*), OCR_MEM_HERE));
        table->areas[0] = j;
        table->areas[1] = k;
        table->area_count = 2;
        // The structure borrows arrays on the stack and is never freed itself. A merge has to take
        // the dropped cell and its text out of these flat lists as well as out of the table, or
        // they would keep pointers to deleted objects.
        ocr_document_structure s{};
        ocr_doc_area* listed[] = {j, k};
        s.areas = listed;
        s.area_count = 2;
        ocr_doc_block* flat[] = {table, k->blocks[0]};
        s.blocks = flat;
        s.block_count = 2;
        ASSERT_EQ(segmentcolorrecognition_merge_overlapping_cells(300, &s, holder->blocks, holder->block_count), 0u);
        EXPECT_EQ(table->area_count, c.merged ? 1u : 2u) << c.dx << " " << c.dy;
        EXPECT_EQ(s.area_count, c.merged ? 1u : 2u);
        EXPECT_EQ(s.block_count, c.merged ? 1u : 2u) << "a block outside the kept cell is deleted";
        recognizedocument_free_area_tree(holder, nullptr);
    }
}

}  // namespace
