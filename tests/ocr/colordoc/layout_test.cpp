// Layout-structure recognition: the request checks, the reduction of the page, the page
// area's hint rectangles, the engine parameters of the mode-1 entries, the given characters,
// stops, the area recognition with its cell-text workers, and a run of the built-in steps.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "colordoc_doubles.h"
#include "dib_builder.h"
#include "doc_trees.h"
#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "segment_page.h"
#include "textcolor.h"

using colortest::box;

namespace {

// A request that passes the checks as long as `steps` names at least one of the steps in bits 0 to
// 2. Both halves of `categories` matter: 0x1 alone is refused for want of a dictionary category,
// 0x10000 alone for want of a character category. `max_colors` also bounds `reserved_count`, so 17
// reserved colours against these 16 are refused.
ocr_document_params options(uint32_t steps) {
    ocr_document_params p{};
    p.size = 40;
    p.categories = 0x10001u;
    p.max_colors = 16;
    p.steps = steps;
    return p;
}

// The steps for finding text blocks and reading them. Tables are left out, so the tests that need
// cells add OCR_DOC_STEP_TABLES themselves.
constexpr uint32_t kTextRun = OCR_DOC_STEP_TEXT_BLOCKS | OCR_DOC_STEP_READ | OCR_DOC_STEP_MONOCHROME;

// A drawn page with the request structures that point at it. The region covers the whole page, and
// tests narrow or spoil it through `image` before the call.
struct page {
    testdib::dib dib;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    page(int width, int height, int bits, int dpi) : dib(make(width, height, bits)) {
        // The region's corners are inclusive, so a page 64 wide ends at 63; an `end_x` of 64 is
        // refused with 0x20009. The leading 28 is the structure's size, which is checked too.
        image = {28, reinterpret_cast<const BYTE*>(dib.header()), dpi, 0, 0, uint16_t(width - 1),
                 uint16_t(height - 1), nullptr, 0};
        input = {&image, 0, 0};
    }
    static testdib::dib make(int width, int height, int bits) {
        testdib::dib_options o;
        o.width = width;
        o.height = height;
        o.bits = bits;
        testdib::dib d(o);
        // 24-bit pages are filled with 0xFF so that they start white and ink can be drawn as 0.
        // The fill takes the stride, not the width, and so covers the padding at the end of each
        // row.
        if (bits == 24) memset(d.pixels(), 0xFF, size_t(d.stride()) * height);
        return d;
    }
};

// Runs each test with the recording doubles and the binarization engine bound and with threads
// off, so that readings happen inline unless a test turns UseThread on.
struct LayoutStructure : ::testing::Test {
    void SetUp() override {
        docdouble::install();
        docdouble::bind_binarizer(true);
        zuvo_ocr_set_engine_param("UseThread", "");
    }
    // The tables are unbound here as well, although the tests that bind them do it themselves: a
    // failed ASSERT leaves a test before its own unbinding, and the binding would then reach the
    // next test.
    void TearDown() override {
        docdouble::bind_binarizer(false);
        docdouble::bind_tables(false);
        docdouble::uninstall();
        zuvo_ocr_set_engine_param("UseThread", "");
    }
};

// Black on the page: bit 1 of a 1-bit page, 0 of a 24-bit one.
void ink(page& g, int x1, int y1, int x2, int y2) {
    // Both corners are inclusive: x1 = 60 and x2 = 63 paint four columns.
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) g.dib.set(x, y, g.dib.bits() == 24 ? 0 : 1);
}
// n glyph-like blobs of 20 x 24 in a row at a pitch of 28 (or a column at a pitch of 32).
void word(page& g, int x, int y, int n, bool column = false) {
    // Each blob is an H: two stems four pixels wide joined by a bar four pixels high. The expected
    // boxes in the tests come from this arithmetic: two blobs at (60, 40) start at 60 and 88, so
    // the word spans 60 to 88 + 19 = 107 across and 40 to 63 down.
    for (int i = 0; i < n; ++i) {
        const int ox = column ? x : x + 28 * i, oy = column ? y + 32 * i : y;
        ink(g, ox, oy, ox + 3, oy + 23);
        ink(g, ox + 16, oy, ox + 19, oy + 23);
        ink(g, ox, oy + 10, ox + 19, oy + 13);
    }
}
// Copies the black pixels one by one at the same coordinates and leaves the others as they are, so
// the target must be at least as large as the source.
void draw(page& g, const testsupport::bit_page& b) {
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.black(x, y)) ink(g, x, y, x, y);
}

// Kind 0 is text. The pointers lead into the structure and are good only until it is freed.
std::vector<const ocr_doc_block*> text_blocks(const ocr_document_structure* s) {
    std::vector<const ocr_doc_block*> t;
    for (uint32_t i = 0; i < s->block_count; ++i)
        if (s->blocks[i]->kind == 0) t.push_back(s->blocks[i]);
    return t;
}

// Every table entry starts from a fresh request that would pass and spoils one thing in it, so the
// status can be put down to that one change.
TEST_F(LayoutStructure, RequestsAreCheckedInOrder) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they get both
        // the page and the parameters and change whichever the case is about.
        void (*spoil)(page&, ocr_document_params&);
        ocr_status status;
    } cases[] = {
        {"params size 0", [](page&, ocr_document_params& p) { p.size = 0; }, 0x2000E},
        {"params size 41", [](page&, ocr_document_params& p) { p.size = 41; }, 0x2000E},
        {"image size 29", [](page& g, ocr_document_params&) { g.image.first_word = 29; }, 0x2000E},
        {"no step of bits 0 to 2", [](page&, ocr_document_params& p) { p.steps = 0x008; }, 0x2000E},
        {"reading mode 3", [](page&, ocr_document_params& p) { p.reading_mode = 3; }, 0x2000A},
        {"no dictionary category", [](page&, ocr_document_params& p) { p.categories = 0x1; }, 0x2000B},
        {"no character category", [](page&, ocr_document_params& p) { p.categories = 0x10000; }, 0x2000C},
        {"negative signed option", [](page&, ocr_document_params& p) { p.signed_option = -1; }, 0x2000E},
        {"fewer colours than reserved", [](page&, ocr_document_params& p) { p.reserved_count = 17; }, 0x2000E},
        {"compression 3", [](page& g, ocr_document_params&) { g.dib.header()->biCompression = 3; }, 0x20008},
        {"region x2 = width", [](page& g, ocr_document_params&) { g.image.end_x = 64; }, 0x20009},
        {"hint outside the region",
         [](page& g, ocr_document_params&) {
             // Static because the image keeps a pointer to the hint after the lambda has returned,
             // and the call reads it later. Its right edge of 70 lies beyond the region's last
             // column, 63.
             static ocr_rect hint{0, 0, 70, 3};
             g.image.rects = &hint;
             g.image.rect_count = 1;
         },
         0x20009},
    };
    for (const Case& c : cases) {
        page g(64, 64, 1, 200);
        ocr_document_params p = options(kTextRun);
        c.spoil(g, p);
        // Starts out null, so the check after the call shows that a refused request stores no
        // structure.
        ocr_document_structure* out = nullptr;
        EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), c.status) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    page g(64, 64, 1, 200);
    ocr_document_params p = options(kTextRun);
    ocr_document_structure* out = nullptr;
    // A missing input and missing parameters answer the same status, tried here through one entry
    // each.
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure(nullptr, &p, &out), 0x20002u);
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure2(&g.input, nullptr, &out), 0x20002u);
    // The refusals so far all came before any text was read, which is why the recorded list is
    // still empty.
    EXPECT_TRUE(docdouble::s.recognitions.empty()) << "nothing was read";
    // A grey page needs the binarization engine.
    docdouble::bind_binarizer(false);
    // The same request that is otherwise valid fails for an 8-bit page once the engine is unbound.
    // One-bit pages do not depend on it, as the next test shows by running one without it.
    page grey(64, 64, 8, 300);
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&grey.input, &p, &out), 0x20010u);
    // Asking for the times without a record to fill is allowed and answers 0.
    EXPECT_EQ(zuvo_ocr_debug_get_layout_structure_process_time(nullptr), 0);
}

// The same word at the same place and resolution is recognised on a 1-bit and on a 24-bit page, so
// the different reduction comes from the pixel format.
TEST_F(LayoutStructure, OneBitPagesKeepTheirSizeAndColourPagesAboveTwoHundredDpiAreHalved) {
    docdouble::bind_binarizer(false);  // not needed for 1 bit
    page mono(200, 100, 1, 300);
    word(mono, 60, 40, 2);
    ocr_document_params p = options(kTextRun);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&mono.input, &p, &out), 0u);
    // Without reduction the box can be compared exactly with the drawn word: 60 to 107 across, 40
    // to 63 down.
    EXPECT_EQ(out->reduction, 1);
    ASSERT_EQ(out->block_count, 1u);
    const ocr_rect m = out->blocks[0]->rect;
    EXPECT_TRUE(m.left == 60 && m.top == 40 && m.right == 107 && m.bottom == 63);
    zuvo_ocr_free_document_structure(out, nullptr);

    docdouble::bind_binarizer(true);
    page colour(200, 100, 24, 300);
    word(colour, 60, 40, 2);
    out = nullptr;
    ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&colour.input, &p, &out), 0u);
    EXPECT_EQ(out->reduction, 2);
    ASSERT_EQ(out->block_count, 1u);
    // Found at half size, given back in 300 dpi pixels.
    const ocr_rect c = out->blocks[0]->rect;
    // One working pixel stands for two page pixels here, so the edges may move by up to 2 from
    // what was drawn.
    EXPECT_NEAR(c.left, 60, 2);
    EXPECT_NEAR(c.top, 40, 2);
    EXPECT_NEAR(c.right, 107, 2);
    EXPECT_NEAR(c.bottom, 63, 2);
    // A coordinate found at half size and multiplied by 2 must be even; an odd one would mean that
    // the box was not scaled back this way.
    EXPECT_EQ(c.left % 2, 0) << "working pixels doubled";
    ASSERT_NE(out->page_dib, nullptr);
    // The page image in the result stays at working size, 200 x 100 halved to 100 x 50, although
    // the block boxes are given in the caller's pixels. The height is compared without its sign
    // because a top-down bitmap carries a negative one.
    EXPECT_EQ(out->page_dib->biWidth, 100);
    EXPECT_EQ(std::abs(out->page_dib->biHeight), 50);
    ocr_layout_time_record t{};
    EXPECT_EQ(zuvo_ocr_debug_get_layout_structure_process_time(&t), 0);
    // The counts belong to the latest call: the 1-bit call before it found a block as well, and
    // the count is still 1 rather than 2.
    EXPECT_EQ(t.textblock_count, 1u);
    EXPECT_EQ(t.reading_count, 1u);
    zuvo_ocr_free_document_structure(out, nullptr);
}

// Six hints are expected only for a whole page in mode 0 with both sides at least 32. At 32 two
// squares of 16 just fit side by side; at 31 in either direction there are no hints at all.
TEST_F(LayoutStructure, WholePagesOfModeZeroGetCornerSquaresAndSideStrips) {
    struct Case {
        int width, height;
        bool whole;
        int mode;
        int hints;
    } cases[] = {
        {64, 48, true, 0, 6}, {32, 32, true, 0, 6}, {31, 64, true, 0, 0},
        {64, 31, true, 0, 0}, {64, 64, false, 0, 0}, {64, 64, true, 1, 0},
    };
    for (const Case& c : cases) {
        docdouble::reset();
        page g(c.width, c.height, 1, 200);
        // Ends the region one column before the page's last, which is enough for the page to no
        // longer count as whole.
        if (!c.whole) g.image.end_x = uint16_t(c.width - 2);
        ocr_document_params p = options(kTextRun);
        ocr_document_structure* out = nullptr;
        // Mode 1 means the second entry point; the request is the same for both.
        const ocr_status st = c.mode ? zuvo_ocr_recognize_layout_structure2(&g.input, &p, &out)
                                     : zuvo_ocr_recognize_layout_structure(&g.input, &p, &out);
        ASSERT_EQ(st, 0u);
        ASSERT_NE(out->root, nullptr);
        const ocr_doc_area* page_area = out->root;
        ASSERT_EQ(page_area->hint_count, c.hints) << c.width << " x " << c.height;
        if (c.hints) {
            const uint16_t X2 = uint16_t(c.width - 1), Y2 = uint16_t(c.height - 1);
            // The squares come first, at indexes 0 to 3, and the side strips follow at 4 and 5, so
            // the order is part of what is checked.
            const ocr_rect& first = page_area->hints[0];
            const ocr_rect& fourth = page_area->hints[3];
            const ocr_rect& left = page_area->hints[4];
            const ocr_rect& right = page_area->hints[5];
            EXPECT_TRUE(first.left == 0 && first.top == 0 && first.right == 15 && first.bottom == 15);
            // Edges are inclusive, so a square of 16 pixels runs from X2 - 15 to X2. On the 64 x
            // 48 page the fourth one is (48, 32) to (63, 47), and the right strip starts at 63 -
            // 10 = 53.
            EXPECT_TRUE(fourth.left == X2 - 15 && fourth.top == Y2 - 15 && fourth.right == X2 && fourth.bottom == Y2);
            EXPECT_TRUE(left.left == 0 && left.right == 10 && left.bottom == Y2);
            EXPECT_TRUE(right.left == X2 - 10 && right.right == X2 && right.top == 0);
        }
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    // What the hints cover is left out of the text blocks: a blob in a corner square gives
    // none, the same blob beside it one.
    for (int x : {2, 20}) {
        page g(200, 100, 1, 200);
        // At x = 2 the blob covers 2 to 12 in both directions and lies wholly inside the corner
        // square of 0 to 15. At x = 20 it covers 20 to 30 and clears both the square and the side
        // strip, which ends at 10.
        ink(g, x, 2, x + 10, 12);
        ocr_document_params p = options(kTextRun);
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
        EXPECT_EQ(text_blocks(out).size(), x < 15 ? 0u : 1u) << x;
        zuvo_ocr_free_document_structure(out, nullptr);
    }
}

// The entries of mode 1 work with both line limits at 20 and must restore the caller's values
// afterwards. One limit is set to 7 and the other left unset, so that both kinds of earlier value
// are checked.
TEST_F(LayoutStructure, ModeOneEntriesPutBothLineLimitsBack) {
    const int keisen = engine_param_slot("KeisenHeightMax"), separator = engine_param_slot("SeparatorHeightMax");
    // The first round takes the page image alone, the second also hands over a binary page of the
    // caller's.
    for (int with_image = 0; with_image < 2; ++with_image) {
        zuvo_ocr_set_engine_param("KeisenHeightMax", "7");
        zuvo_ocr_set_engine_param("SeparatorHeightMax", nullptr);
        docdouble::s.recognitions.clear();
        page g(200, 100, 24, 300);
        word(g, 20, 40, 2);
        // The caller's binary page holds the word elsewhere.
        page caller(200, 100, 1, 300);
        // The word sits at 120 here and at 20 on the colour page, so the left edge of the block
        // found tells which image was used.
        word(caller, 120, 40, 2);
        std::vector<BYTE> rows(25 * 100);
        // A row of 200 one-bit pixels takes 25 bytes, but bitmap rows are padded to a multiple of
        // four. Copying 25 bytes a row packs them to the pitch that `bin` states below.
        for (int y = 0; y < 100; ++y) memcpy(rows.data() + 25 * y, caller.dib.row(y), 25);
        ocr_document_params p = options(kTextRun);
        ocr_document_structure* out = nullptr;
        const recognizedocument_bin_page bin{300, 25, 100, rows.data(), {0, 0, 199, 99}};
        const ocr_status st = with_image
                                  ? recognizedocument_recognize_layout_structure_with_image(&g.input, &p, &bin, &out)
                                  : zuvo_ocr_recognize_layout_structure2(&g.input, &p, &out);
        ASSERT_EQ(st, 0u) << with_image;
        ASSERT_FALSE(docdouble::s.recognitions.empty()) << with_image;
        // The double noted the limits at the moment of each reading, so this shows the value 20
        // was in force during the call and not merely set at some point.
        for (const docdouble::recognition_note& n : docdouble::s.recognitions) {
            EXPECT_EQ(n.keisen, 20);
            EXPECT_EQ(n.separator, 20);
        }
        const std::vector<const ocr_doc_block*> text = text_blocks(out);
        ASSERT_EQ(text.size(), 1u) << with_image;
        EXPECT_NEAR(text[0]->rect.left, with_image ? 120 : 20, 2) << "the caller's image replaces the page image";
        // After the call the set limit reads 7 again, and the unset one reads as 0.
        EXPECT_EQ(std::string(engine_param_text(keisen)), "7") << with_image;
        EXPECT_EQ(std::string(engine_param_text(separator)), "0") << with_image;
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    // The parameters outlive the test, so they are cleared for the tests that follow.
    zuvo_ocr_set_engine_param("KeisenHeightMax", nullptr);
    zuvo_ocr_set_engine_param("SeparatorHeightMax", nullptr);
}

// A 24-bit page at 300 dpi is worked on at half size, so the given boxes have to be scaled for the
// work without a trace in the caller's records. The odd coordinates would show a careless round
// trip: 11 halved is 5, and doubled again 10.
TEST_F(LayoutStructure, GivenCharactersStayAsTheCallerPassedThem) {
    page g(200, 100, 24, 300);
    ocr_doc_char a{}, b{};
    a.candidates[0] = {'A', 1};
    a.rect = box(11, 21, 30, 41);
    b.candidates[0] = {'B', 1};
    b.rect = box(41, 21, 60, 41);
    ocr_doc_char* given[] = {&a, &b};
    g.input.given_chars = given;
    // The number of entries in `given`.
    g.input.word2 = 2;
    ocr_document_params p = options(OCR_DOC_STEP_READ | OCR_DOC_STEP_MONOCHROME);
    // The second call starts from the same records, so a change left behind by the first would
    // show up or add up here.
    for (int call = 0; call < 2; ++call) {
        ocr_document_structure* out = nullptr;
        EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u) << call;
        zuvo_ocr_free_document_structure(out, nullptr);
        EXPECT_TRUE(a.rect.left == 11 && a.rect.top == 21 && a.rect.right == 30 && a.rect.bottom == 41) << call;
        EXPECT_TRUE(b.rect.left == 41 && b.rect.right == 60) << call;
    }
    EXPECT_TRUE(docdouble::s.recognitions.empty()) << "given characters are not read";
}

// Returning 0 asks the engine to stop and 1 lets it go on. The stop is asked for at progress code
// 2 and every other event is let through.
int stop_at_text_blocks(void* event) { return static_cast<colour_progress_event*>(event)->code == 2 ? 0 : 1; }

// A stop is not an error: the status is 0, so a caller must test the structure for null as well as
// the status. The stop falls before the reading, and no recognition is recorded.
TEST_F(LayoutStructure, ACallbackAskingToStopGivesSuccessWithoutAStructure) {
    page g(200, 100, 1, 200);
    word(g, 40, 30, 2);
    ocr_document_params p = options(kTextRun);
    p.progress = stop_at_text_blocks;
    ocr_document_structure* out = nullptr;
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(docdouble::s.recognitions.empty());
}

// ---- Area recognition.

std::vector<int> char_counts(const ocr_document_structure* s) {
    // The end mark counts as a character, so a block read once by the double, which gives one
    // character, has a count of 2. A second reading of the same block could show up as a different
    // count.
    std::vector<int> n;
    for (uint32_t i = 0; i < s->block_count; ++i) n.push_back(int(s->blocks[i]->char_count));
    return n;
}

// Runs the same page first inline and then with workers. The results must agree, while the time
// record counts inline readings only.
TEST_F(LayoutStructure, CellTextWorkersReadEachBlockOnceAndLeaveTheInlineTimesAlone) {
    page g(300, 740, 1, 200);
    // The words start at rows 20, 200, 380 and 560 and are 24 rows high. The gaps of 156 rows keep
    // them apart as four blocks.
    for (int i = 0; i < 4; ++i) word(g, 40, 20 + 180 * i, 3);
    ocr_document_params p = options(kTextRun);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
    const std::vector<int> inline_counts = char_counts(out);
    zuvo_ocr_free_document_structure(out, nullptr);
    ocr_layout_time_record t{};
    zuvo_ocr_debug_get_layout_structure_process_time(&t);
    EXPECT_EQ(t.reading_count, 4u) << "inline readings count";
    EXPECT_EQ(inline_counts, std::vector<int>(4, 2)) << "each block read once: its character and the end";
    ASSERT_EQ(docdouble::s.recognitions.size(), 4u);

    ASSERT_TRUE(docdouble::bind_threads());
    zuvo_ocr_set_engine_param("UseThread", "TRUE");
    // Drops the four inline readings, so that the counts below cover the threaded call alone.
    docdouble::s.recognitions.clear();
    out = nullptr;
    ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
    EXPECT_EQ(char_counts(out), inline_counts);
    std::set<ocr_point> read;
    // The start points tell the blocks apart. Four readings with four different starts mean that
    // no block was read twice and none was left out; the order is not checked, since workers may
    // finish in any order.
    for (const docdouble::recognition_note& n : docdouble::s.recognitions) read.insert(n.start);
    EXPECT_EQ(docdouble::s.recognitions.size(), 4u);
    EXPECT_EQ(read.size(), 4u) << "every block once";
    zuvo_ocr_debug_get_layout_structure_process_time(&t);
    // Readings done by workers leave both the count and the time at 0, unlike the 4 counted for
    // the inline run.
    EXPECT_EQ(t.reading_count, 0u);
    EXPECT_EQ(t.reading_time, 0u);
    // No worker may still be running once the call has returned, because the structure is freed
    // next.
    EXPECT_EQ(ocr_worker_thread_count, 0);
    zuvo_ocr_free_document_structure(out, nullptr);
}

// A 1-bit page at 300 dpi with two ruled tables of one row and two columns side by side, a
// blob in each cell.
page two_tables() {
    testsupport::bit_page b(640, 300);
    b.table(20, 40, 300, 200, 1, 2);
    b.table(340, 40, 620, 200, 1, 2);
    page g(b.width, b.height, 1, 300);
    draw(g, b);
    return g;
}

// Budget 0 sets no limit and both tables are read. With a budget of 2 the two cells of one table
// use it up, and the other table is still found but its text stays unread.
TEST_F(LayoutStructure, ATableBudgetOfTwoReadsTheCellsOfTheFirstTableOnly) {
    docdouble::bind_tables(true);
    page g = two_tables();
    for (int budget : {0, 2}) {
        ocr_document_params p = options(kTextRun | OCR_DOC_STEP_TABLES);
        p.table_budget = budget;
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
        std::set<const void*> tables, read;
        for (uint32_t i = 0; i < out->block_count; ++i) {
            const ocr_doc_block* b = out->blocks[i];
            if (b->kind == 1) tables.insert(b);
            // A block's area leads to the block that owns it, which for cell text is the table.
            // Collecting owners therefore counts tables with text that was read, however many of
            // their cells were.
            if (b->kind == 0 && b->char_count) read.insert(b->area->owner);
        }
        EXPECT_EQ(tables.size(), 2u) << budget;
        EXPECT_EQ(read.size(), budget ? 1u : 2u) << budget;
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    docdouble::bind_tables(false);
}

// The table extraction ends a table's cell areas with an extra area (negative attribute,
// empty box), which is no cell: only the cell areas are recognised.
TEST_F(LayoutStructure, TheExtraAreaAfterATablesCellAreasIsNotEntered) {
    docdouble::bind_tables(true);
    page g = two_tables();
    ocr_document_params p = options(kTextRun | OCR_DOC_STEP_TABLES);
    ocr_document_structure* out = nullptr;
    ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
    docdouble::bind_tables(false);
    size_t cells = 0, markers = 0, cell_text = 0;
    for (uint32_t i = 0; i < out->block_count; ++i)
        if (const ocr_doc_block* b = out->blocks[i]; b->kind == 1)
            for (uint32_t j = 0; j < b->area_count; ++j) {
                // A negative attribute tells the extra area from a cell. With two tables of two
                // cells each this gives 4 cells and 2 extra areas.
                const ocr_doc_area* a = b->areas[j];
                (a->attribute < 0 ? markers : cells)++;
                // An extra area without blocks shows that the recognition did not go into it.
                if (a->attribute < 0) EXPECT_EQ(a->block_count, 0u);
                else cell_text += a->block_count;
            }
    EXPECT_EQ(cells, 4u);
    EXPECT_EQ(markers, 2u);
    EXPECT_EQ(cell_text, 4u) << "the blob of each cell";
    // One reading for each cell's blob; entering an extra area could have added more.
    EXPECT_EQ(docdouble::s.recognitions.size(), 4u);
    zuvo_ocr_free_document_structure(out, nullptr);
}

TEST_F(LayoutStructure, ReadingModesZeroAndOneSetTheDirectionAndTwoKeepsTheExtractions) {
    // A column of blobs, which the extraction finds vertical (1).
    const struct {
        // The extraction alone would give 1 for this column, so the 0 expected in mode 0 must come
        // from the reading mode, while mode 2 leaves the 1 in place.
        BYTE mode, direction;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const auto& c : cases) {
        docdouble::s.recognitions.clear();
        page g(100, 260, 1, 200);
        // Six blobs at a pitch of 32 run from row 30 to row 213, one above the other.
        word(g, 30, 30, 6, true);
        ocr_document_params p = options(kTextRun);
        p.reading_mode = c.mode;
        ocr_document_structure* out = nullptr;
        ASSERT_EQ(zuvo_ocr_recognize_layout_structure(&g.input, &p, &out), 0u);
        EXPECT_FALSE(docdouble::s.recognitions.empty());
        ASSERT_EQ(out->block_count, 1u);
        EXPECT_EQ(out->blocks[0]->direction, c.direction) << int(c.mode);
        zuvo_ocr_free_document_structure(out, nullptr);
    }
}

// Calls the area recognition directly, below the exports, with inputs put together by hand.
TEST_F(LayoutStructure, GivenCharactersWithoutUseFlagsAreRefused) {
    page g(64, 64, 1, 200);
    ocr_document_params p = options(kTextRun);
    ocr_doc_char c{};
    ocr_doc_char* given[] = {&c};
    ocr_image_args image{};
    uint32_t stop = 0;
    ocr_doc_area* area = colortest::make_area(box(0, 0, 63, 63));
    // Starts zeroed, so whatever is not assigned below stays null or 0. The given characters are
    // set with their count but without use flags, which is what gets the status 14.
    recognizedocument_area_inputs in{};
    in.working = g.dib.header();
    in.caller_dib = g.dib.header();
    in.request = &image;
    in.resolution = 200;
    in.page_image = &image;
    in.subpixel_image = &image;
    in.options = &p;
    in.given = given;
    in.given_count = 1;
    in.stop = &stop;
    // No reduction: the working bitmap and the caller's are the same one, so a factor of 1 fits.
    in.factor = 1;
    EXPECT_EQ(recognizedocument_recognize_area(&in, area, 1, nullptr), 14u);
    // The refusal leaves the area tree with the caller, who has to free it.
    recognizedocument_free_area_tree(area, nullptr);
}

}  // namespace

// ---- The built-in steps on a drawn page: the page binarization by the delivered engine, the
// text-block extraction and the reading bodies themselves, with the engine's segmentation and
// text recogniser as doubles.

namespace builtin {

// Lives as long as the program, so a test sets it to 0 before it counts.
int recognitions = 0;
// One character over the region, then the end mark.
ocr_status recognize(const ocr_image_args* region, int, uint32_t, uint32_t, textcolor_recognition_hook,
                     ocr_result_char** records, int32_t* count, int* read_direction) {
    // Counted on entry, so a call that then runs out of memory is counted too.
    ++recognitions;
    *read_direction = 0;
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(2, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!*records) return 0x10001;
    // The records come zeroed from the engine's allocator and go to the caller through `records`.
    // Two are needed because the end mark 0xFFFE takes one of its own and is included in `count`.
    ocr_result_char& c = (*records)[0];
    c.candidates[0].code = 'A';
    c.certainty = 900;
    // The character's box fills the whole region, whatever is drawn there.
    c.box = c.cut_box = box(OCR_POINT_X(region->start), OCR_POINT_Y(region->start), OCR_POINT_X(region->end),
                            OCR_POINT_Y(region->end));
    (*records)[1].candidates[0].code = 0xFFFE;
    *count = 2;
    return 0;
}

// The text recognition stands in for the dictionaries this program has not got; the
// segmentation is the engine's.
const textcolor_reading_hooks kReading = {recognize, nullptr};

}  // namespace builtin

// Stands outside the fixture because the fixture installs the doubled steps. It therefore binds
// what it needs and unbinds it by itself.
TEST(LayoutStructureBuiltInSteps, ADrawnColourPageGivesItsTextBlock) {
    // Null selects the built-in steps, in case an earlier test left others in place.
    recognizedocument_set_steps(nullptr);
    zuvo_ocr_set_engine_param("UseThread", "");
    docdouble::bind_binarizer(true);
    textcolor_set_reading_hooks(&builtin::kReading);
    builtin::recognitions = 0;

    // Three strokes of text and a ruled box on white, 200 dpi.
    page g(300, 200, 24, 200);
    // Writes whole runs of zero bytes, three to a pixel: x from 40 to 43 clears 12 bytes from
    // offset 120 of each row. Both corners are inclusive.
    auto paint = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) memset(g.dib.row(y) + 3 * x1, 0, size_t(3 * (x2 - x1 + 1)));
    };
    paint(40, 40, 43, 60);
    paint(60, 40, 63, 60);
    paint(80, 48, 110, 51);
    paint(30, 100, 270, 101);
    paint(30, 179, 270, 180);
    paint(30, 100, 31, 180);
    paint(269, 100, 270, 180);

    ocr_document_params p = options(OCR_DOC_STEP_TEXT_BLOCKS | OCR_DOC_STEP_READ | OCR_DOC_STEP_MONOCHROME);
    ocr_document_structure* out = nullptr;
    const ocr_status st = zuvo_ocr_recognize_layout_structure(&g.input, &p, &out);

    // Unbound before the first ASSERT, since a failing one leaves the test at once and the hooks
    // would stay set for later tests.
    textcolor_set_reading_hooks(nullptr);
    docdouble::bind_binarizer(false);
    ASSERT_EQ(st, 0u);
    ASSERT_NE(out, nullptr);
    const ocr_doc_block* text = nullptr;
    // Keeps the last text block found; the box checked below shows that it takes in both the
    // strokes and the ruled box.
    for (uint32_t i = 0; i < out->block_count; ++i)
        if (out->blocks[i]->kind == 0) text = out->blocks[i];
    ASSERT_NE(text, nullptr);
    // The engine's segmentation keeps the lone ruled box (no table step was asked) in the one
    // text block of the strokes.
    EXPECT_EQ(text->rect.left, 30);
    // The edges are those of both drawings together: the top comes from the strokes at 40, the
    // other three from the ruled box, which spans 30 to 270 across and ends at 180. They are exact
    // because a page at 200 dpi is not halved.
    EXPECT_EQ(text->rect.top, 40);
    EXPECT_EQ(text->rect.right, 270);
    EXPECT_EQ(text->rect.bottom, 180);
    // One block means one reading, and its character comes from the double, not from the shapes
    // drawn.
    EXPECT_EQ(builtin::recognitions, 1);
    ASSERT_GE(text->char_count, 1u);
    EXPECT_EQ(text->chars[0]->candidates[0].code, 'A');
    EXPECT_EQ(text->line_count, 1u);
    zuvo_ocr_free_document_structure(out, nullptr);
}
