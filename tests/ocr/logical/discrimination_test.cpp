// Form discrimination by logical structure, on the extraction library's clique search and
// the engine's own layout-structure reading of the data areas from a drawn page read with the
// generated dictionary set. The engine allocator goes to the fake memory-control library, so
// that every block is counted and allocations can be refused one by one.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc_trees.h"
#include "document_services.h"
#include "engineparam.h"
#include "globaldata.h"
#include "logical_tree.h"
#include "memcore_blocks.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "text_pages.h"

namespace {

using colortest::box;

// The allocator binding is a static object of the program, gone before the engine's detach
// step runs from the finalisers, whose frees would reach the heap with the fake library's
// blocks: the program ends once the tests have run.
class EndBeforeDetach : public ::testing::Environment {
    // _exit runs no static destructors or atexit handlers and does not flush stdio, so stdout is
    // flushed by hand. The exit code has to carry the test result, since main does not return.
    void TearDown() override {
        fflush(stdout);
        _exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0);
    }
};
::testing::Environment* const kEnd = ::testing::AddGlobalTestEnvironment(new EndBeforeDetach);

// Global because the callback ignores its argument; SetUp puts it back to 0 for each test.
int progress_calls = 0;
int caller_progress(void*) {
    ++progress_calls;
    return 1;
}

// The drawn page: 1000 x 1000 at 300 dpi, 1 black, top row first, with "A" drawn inside the
// data area C; 1 bit per pixel, white first in the colour table.
struct drawn_page {
    texttest::page bits{1000, 1000};
    // Words instead of bytes, so that the bitmap header at the start is aligned.
    std::vector<uint32_t> dib;
    drawn_page() {
        // The glyph's origin lies inside kC, which spans 500..550 by 300..360.
        bits.glyph(texttest::code_of('A'), 510, 312);
        // Rows are padded to 32 bits: 1000 pixels need 125 bytes and get 128.
        const int stride = (bits.width + 31) / 32 * 4;
        // Header, two colour entries of 4 bytes, then the rows. The zero fill also supplies the
        // black entry and the white padding.
        std::vector<BYTE> d(sizeof(BITMAPINFOHEADER) + 8 + size_t(stride) * size_t(bits.height), 0);
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biWidth = bits.width;
        // A negative height means that the first row in memory is the top one.
        h->biHeight = -bits.height;
        h->biPlanes = 1;
        h->biBitCount = 1;
        h->biClrUsed = 2;
        BYTE* palette = d.data() + sizeof(BITMAPINFOHEADER);
        // Makes entry 0 white; entry 1 stays 0, which is black, so a set bit is a black pixel.
        memset(palette, 0xFF, 3);
        BYTE* rows = palette + 8;
        // The page and the bitmap may have different strides, so rows are copied one by one; the
        // page's must not be the larger.
        for (int y = 0; y < bits.height; ++y)
            memcpy(rows + size_t(y) * size_t(stride), bits.bits.data() + size_t(y) * size_t(bits.stride),
                   size_t(bits.stride));
        // Rounded up to whole words, so that the copy below always fits.
        dib.assign((d.size() + 3) / 4, 0);
        memcpy(dib.data(), d.data(), d.size());
    }
    // Points into dib, so the drawn page has to outlive the image record that holds this pointer.
    const BYTE* header() const { return reinterpret_cast<const BYTE*>(dib.data()); }
};

struct node_spec {
    // Becomes Meta_Node_ID, by which form and page nodes are matched; Node_ID is just the position
    // in the list.
    int32_t id;
    uint32_t type;  // 0 item, 1 data
    bool has_area;
    ocr_rect area;
    const char* text = nullptr;
    const char* kwd = nullptr;
    // With 1 the record is snapped to a table cell, with 0 to the characters, when a document
    // structure is given.
    uint32_t area_flag = 1;
};

template <class T>
T* zalloc(size_t n = 1) {
    // Zeroed memory from the engine's allocator: the trees are released by the engine's own
    // functions, and fields not set below have to read as null or 0.
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}
// Null stays null while an empty string becomes a block of one byte, so a test can tell a missing
// keyword from an empty one.
char* dup(const char* s) {
    if (!s) return nullptr;
    char* d = zalloc<char>(strlen(s) + 1);
    memcpy(d, s, strlen(s) + 1);
    return d;
}

// Builds a flat tree without parent links. A node with an area gets one record, one candidate
// holding it and a link back from the record.
ls_logical_tree* make_tree(const std::vector<node_spec>& nodes, uint32_t word = 0) {
    ls_logical_tree* t = zalloc<ls_logical_tree>();
    t->word = word;
    t->node_count = uint32_t(nodes.size());
    t->nodes = zalloc<ls_logical_node*>(nodes.size());
    t->records = zalloc<ls_char_info*>(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const node_spec& s = nodes[i];
        ls_logical_node* n = t->nodes[i] = zalloc<ls_logical_node>();
        n->Node_ID = int32_t(i);
        n->Meta_Node_ID = s.id;
        n->Node_TYPE = s.type;
        n->class_number = -1;
        // Nodes without an area get no record, so record indexes can fall behind node indexes.
        if (!s.has_area) continue;
        ls_char_info* r = t->records[t->record_count++] = zalloc<ls_char_info>();
        r->Area_flag = s.area_flag;
        r->left = s.area.left, r->top = s.area.top, r->right = s.area.right, r->bottom = s.area.bottom;
        r->text = dup(s.text);
        r->KWD = dup(s.kwd);
        r->parents = zalloc<ls_logical_node*>(1);
        r->parents[0] = n;
        r->parent_count = 1;
        r->meta_st_no = r->meta_id_no = -1;
        n->candidates = zalloc<ls_candidate*>(1);
        n->candidates[0] = zalloc<ls_candidate>();
        n->candidates[0]->chars = zalloc<ls_char_info*>(1);
        n->candidates[0]->chars[0] = r;
        n->candidates[0]->char_count = 1;
        n->candidate_count = 1;
        // Shares the candidate's array instead of owning a second one.
        n->connected = n->candidates[0]->chars;
        n->connected_count = 1;
    }
    return t;
}

// The library call releases what the tree holds; the tree itself is a separate block and goes
// last, since the call still reads it.
void free_tree(ls_logical_tree* t) {
    ls_free_logical_tree_contents(t);
    ocr_mem_free(t, OCR_MEM_HERE);
}

// Works in int and narrows at the end, so a shift has to keep the corners at 0 or above: kA moved
// by -100 gives 0, 10, 50, 60.
ocr_rect shifted(ocr_rect r, int dx, int dy) {
    return ocr_rect{uint16_t(r.left + dx), uint16_t(r.top + dy), uint16_t(r.right + dx), uint16_t(r.bottom + dy)};
}

// Digits, capitals and symbols of both widths, kanji and hiragana, with the basic part of the
// dictionary set.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

// Keeps the forms, the page and the result between calls, so that a test can run the same data
// again with other settings. Tests that loop have to release and clear these members themselves.
struct discrimination : ::testing::Test {
    size_t live = 0;
    drawn_page drawn;
    std::vector<ls_logical_tree*> trees;
    std::vector<std::vector<uint16_t>> flags;
    std::vector<ls_form_candidate> forms;
    ls_logical_tree* page = nullptr;
    ls_logical_tree* result = nullptr;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    ocr_document_params params{};

    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(texttest::install_dictionaries(), 0);
        progress_calls = 0;
        image.first_word = 28;
        image.bitmap = drawn.header();
        image.resolution = 300;
        // Inclusive bounds: 999 is the last of 1000 columns and rows.
        image.end_x = 999, image.end_y = 999;
        // Static, since the image record keeps its address after SetUp has returned.
        static ocr_rect hint{1, 1, 2, 2};
        image.rects = &hint;
        image.rect_count = 1;
        input.image = &image;
        params.size = OCR_DOCUMENT_PARAMS_SIZE;
        params.categories = kCategories;
        params.steps = 0x2C7;
        params.progress = caller_progress;
        // The thread's engine record, made at its first reading, lasts as long as the thread.
        globaldata_get();
        // Taken after the dictionaries and the engine record, which outlast the comparison in
        // TearDown and must not count as lost blocks.
        live = memtest::live_blocks();
    }
    void TearDown() override {
        // The result is a tree of its own, released apart from the forms it was chosen from.
        if (result) free_tree(result);
        for (ls_logical_tree* t : trees) free_tree(t);
        if (page) free_tree(page);
        // Has to come before the dictionaries are removed, because the starting count includes
        // them.
        EXPECT_EQ(memtest::live_blocks(), live);
        texttest::remove_dictionaries();
        reset_engine_params();
    }
    void add_form(const std::vector<node_spec>& nodes, uint32_t word = 0) {
        trees.push_back(make_tree(nodes, word));
        // Filled with 7, which is neither of the values the call writes, so an entry left
        // unwritten would show in a comparison.
        flags.emplace_back(nodes.size(), 7);
    }
    ocr_status run(uint32_t mode = 0, std::vector<uint16_t> ids = {}, ocr_document_structure* doc = nullptr) {
        // Starts from empty candidates at each call, so matched never carries over from an earlier
        // run.
        forms.assign(trees.size(), ls_form_candidate{});
        std::vector<ls_form_candidate*> pointers;
        for (size_t i = 0; i < trees.size(); ++i) {
            forms[i].tree = trees[i];
            forms[i].flags = flags[i].data();
            pointers.push_back(&forms[i]);
        }
        ocr_document_structure* holder[1] = {doc};
        // An absent document or an empty ID list is passed as null. The result pointer is
        // overwritten, so an earlier result has to be released before the next run.
        return zuvo_ocr_form_discrimination_by_logical_structure(&input, &params, doc ? holder : nullptr, 0, &page,
                                                                 pointers.data(), uint32_t(pointers.size()),
                                                                 ids.empty() ? nullptr : ids.data(), uint32_t(ids.size()),
                                                                 mode, &result);
    }
};

// Centres at (125, 135), (325, 135) and (525, 330); the tests compare displacements of these.
const ocr_rect kA = box(100, 110, 150, 160);
const ocr_rect kB = box(300, 110, 350, 160);
const ocr_rect kC = box(500, 300, 550, 360);

TEST_F(discrimination, EqualBestScoresChooseTheEarlierForm) {
    // The two forms differ in their word alone, which tells afterwards which one was chosen.
    add_form({{1, 0, true, kA}, {2, 0, true, kB}}, 1);
    add_form({{1, 0, true, kA}, {2, 0, true, kB}}, 2);
    page = make_tree({{1, 0, true, shifted(kA, 5, 5)}, {2, 0, true, shifted(kB, 5, 5)}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->word, 1u);
    EXPECT_EQ(forms[0].matched, 2);
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 1}));
    // Moved onto the page by the mean centre displacement.
    // The mean displacement -5 rounds as -5 + 0.5 truncated: -4.
    EXPECT_EQ(result->records[0]->left, 104);
    // The form's corners less the displacement of -4: 100 becomes 104 and 160 becomes 164, one
    // short of the page's own 105 and 165.
    EXPECT_EQ(result->records[0]->bottom, 164);
}

TEST_F(discrimination, ScoreMustBeAboveSixtySixHundredths) {
    // 50 counted nodes; the first k are displaced alike, the others each their own way.
    for (int k : {33, 34}) {
        std::vector<node_spec> ref, seen;
        for (int i = 0; i < 50; ++i) {
            const ocr_rect r = box(10 * i, 10, 10 * i + 5, 15);
            ref.push_back({i + 1, 0, true, r});
            // Nodes from k on move down by 50 + 40 * i, at least 40 apart from one another and far
            // from the common shift of 3, so none can join the group or form a larger one.
            seen.push_back({i + 1, 0, true, i < k ? shifted(r, 3, 3) : shifted(r, 0, 50 + 40 * i)});
        }
        add_form(ref);
        page = make_tree(seen);
        EXPECT_EQ(run(), 0u);
        // The count is reported for a refused form too.
        EXPECT_EQ(forms[0].matched, k);
        EXPECT_EQ(result != nullptr, k == 34) << k;
        if (result) free_tree(result);
        // Cleared because the next round and TearDown would otherwise release the same tree again.
        result = nullptr;
        free_tree(page);
        page = nullptr;
        free_tree(trees.back());
        trees.clear();
        flags.clear();
    }
}

TEST_F(discrimination, CentreDifferencesOfTwelveFifteenAreCompatible) {
    for (int dy : {15, 16}) {
        add_form({{1, 0, true, kA}, {2, 0, true, kB}});
        // A does not move and B moves by (-12, -dy), so the pair differs by 12 across and 15 or 16
        // down.
        page = make_tree({{1, 0, true, kA}, {2, 0, true, shifted(kB, -12, -dy)}});
        EXPECT_EQ(run(), 0u);
        // At 16 the two no longer agree and one node is left: 1 of 2 is 0.5, too little for a
        // result.
        EXPECT_EQ(forms[0].matched, dy == 15 ? 2 : 1) << dy;
        EXPECT_EQ(result != nullptr, dy == 15);
        if (result) free_tree(result);
        result = nullptr;
        free_tree(page);
        page = nullptr;
        free_tree(trees.back());
        trees.clear();
        flags.clear();
    }
}

TEST_F(discrimination, CornerModeAddsBothCornerDistances) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}});
    // Same centres, corners 10 + 10 apart: compatible by centres, not by corners.
    page = make_tree({{1, 0, true, kA}, {2, 0, true, box(300 - 10, 110 - 10, 350 + 10, 160 + 10)}});
    // Corner mode comes first: with 1 of 2 it leaves no result, so the second run overwrites
    // nothing that needs releasing.
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(forms[0].matched, 1);
    EXPECT_EQ(run(0), 0u);
    EXPECT_EQ(forms[0].matched, 2);
}

TEST_F(discrimination, ShiftsPastTheEdgesStopAtZero) {
    // A and C move by (-100, -100); B does not move and is left out, but is shifted too.
    add_form({{1, 0, true, kA}, {2, 0, true, box(30, 30, 60, 60)}, {3, 0, true, kC}});
    page = make_tree({{1, 0, true, shifted(kA, -100, -100)}, {2, 0, true, box(30, 30, 60, 60)},
                      {3, 0, true, shifted(kC, -100, -100)}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    // 2 of 3 is about 0.667, just above the bound, so the form wins without B.
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 0, 1}));
    const ls_char_info* b = result->records[1];
    // B is moved by -100 like the others; its 30 and 60 would go below zero and stop at 0.
    EXPECT_EQ((std::vector<int>{b->left, b->top, b->right, b->bottom}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(result->records[0]->left, 0);
    // 150 - 100: a side that stays on the page is moved in full.
    EXPECT_EQ(result->records[0]->right, 50);
}

// The data area C is read again from the drawn page: the "A" drawn in it becomes the record's
// characters and keyword; the reading sends the caller's progress events.
TEST_F(discrimination, DataAreasAreReadAgainAndItemsKeepTheirKeyword) {
    // Form and page agree exactly, so no record moves. The second item has an empty keyword and
    // the data node has old text that has to be replaced.
    add_form({{1, 0, true, kA, "Total", "Sum"}, {2, 0, true, kB, "Name", ""}, {3, 1, true, kC, "old", "old"}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_STREQ(result->records[0]->KWD, "Sum");
    // An empty keyword is replaced by the record's text.
    EXPECT_STREQ(result->records[1]->KWD, "Name");
    const ls_char_info* data = result->records[2];
    ASSERT_TRUE(data->KWD);
    std::string read;
    // Drops line breaks and spaces, which the reading may add around the letter.
    for (const char* c = data->KWD; *c; ++c)
        if (*c != '\n' && *c != ' ') read += *c;
    EXPECT_EQ(read, "A");
    ASSERT_GE(data->char_count, 1u);
    ASSERT_NE(data->chars[0], nullptr);
    EXPECT_EQ(texttest::narrow(data->chars[0]->candidates[0].code), 'A');
    // The character keeps no pointer to a layout block.
    EXPECT_EQ(data->chars[0]->block, nullptr);
    const ocr_rect c = data->chars[0]->rect;
    // Shows that the rectangles are in page coordinates: measured from the area's own corner they
    // would lie near 0, not from 500 on.
    EXPECT_TRUE(c.left >= kC.left && c.right <= kC.right && c.top >= kC.top && c.bottom <= kC.bottom);
    EXPECT_GT(progress_calls, 0);
    // The caller's records are read, not changed.
    EXPECT_EQ(image.end_x, 999);
    EXPECT_EQ(image.rect_count, 1);
    EXPECT_EQ(params.steps, 0x2C7u);
}

// A data area past the page's edge cannot be read: the record is left empty.
TEST_F(discrimination, AFailedReadingLeavesTheRecordEmpty) {
    // Starts at 1010, while the bitmap has 1000 columns.
    const ocr_rect outside = box(1010, 300, 1060, 360);
    add_form({{1, 0, true, kA}, {3, 1, true, outside, "old", "old"}});
    page = make_tree({{1, 0, true, kA}, {3, 1, true, outside}});
    // Stretches the image's stated bounds over the area, although the bitmap holds no pixels
    // there.
    image.end_x = 1099;
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    // The form's "old" is not kept as a fallback, and the call as a whole still succeeds.
    EXPECT_EQ(result->records[1]->KWD, nullptr);
    EXPECT_EQ(result->records[1]->char_count, 0u);
}

TEST_F(discrimination, NoFormsOrNoCountedNodes) {
    // No form has been added yet: a count of 0 is accepted and gives no result.
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(result, nullptr);
    // Nodes without areas are not counted, so this form has nothing to be scored by.
    add_form({{1, 0, false, {}}, {2, 0, false, {}}});
    page = make_tree({{1, 0, true, kA}});
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(result, nullptr);
    // A later form with counted nodes still wins.
    add_form({{1, 0, true, kA}});
    EXPECT_EQ(run(), 0u);
    EXPECT_TRUE(result);
}

TEST_F(discrimination, NodeListSelectsTheNodes) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}, {3, 0, true, kC}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, shifted(kB, 0, 300)}, {3, 0, true, kC}});
    // The list is given out of order on purpose of the check below: flags follow the form's node
    // order, not the list's. B, moved down by 300, is outside the list and stays 0.
    ASSERT_EQ(run(0, {3, 1}), 0u);
    EXPECT_EQ(forms[0].matched, 2);
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 0, 1}));
    EXPECT_TRUE(result);
}

TEST_F(discrimination, SnapsCellRecordsToAreasAndItemRecordsToCharacters) {
    ocr_doc_area* root = colortest::make_area(box(0, 0, 999, 999));
    ocr_doc_block* text = colortest::add_block(root, 0, box(0, 0, 999, 999));
    // The first two characters lie inside kB and the third far outside it, so just those two may
    // shape the item's rectangle.
    colortest::add_char(text, 'x', box(310, 120, 320, 150));
    colortest::add_char(text, 'y', box(325, 118, 345, 152));
    colortest::add_char(text, 'z', box(700, 700, 710, 710));
    ocr_doc_block* table = colortest::add_block(root, 1, box(90, 100, 170, 170));
    // Slightly larger than kA on each side, so a snapped rectangle can be told from the original.
    ocr_doc_area* cell = colortest::make_area(box(95, 105, 155, 168), table);
    // Taken from the engine's allocator because the structure's own release function gives it
    // back.
    table->areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
    table->areas[0] = cell;
    table->area_count = 1;
    colortest::add_char(colortest::add_block(root, 2, box(900, 900, 909, 909)), 'E', box(900, 900, 909, 909));
    ocr_document_structure* doc = recognizedocument_build_structure(root, 1, nullptr);
    ASSERT_TRUE(doc);
    node_spec item{2, 0, true, kB};
    // Marks the second record as not cell based, which sends it to the characters.
    item.area_flag = 0;
    add_form({{1, 0, true, kA}, item});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}});
    EXPECT_EQ(run(0, {}, doc), 0u);
    ASSERT_TRUE(result);
    const ls_char_info* a = result->records[0];
    EXPECT_EQ((std::vector<int>{a->left, a->top, a->right, a->bottom}), (std::vector<int>{95, 105, 155, 168}));
    const ls_char_info* b = result->records[1];
    // The union of the first two characters: left and bounds across from 310 to 345, top and
    // bottom 118 and 152 from the taller one.
    EXPECT_EQ((std::vector<int>{b->left, b->top, b->right, b->bottom}), (std::vector<int>{310, 118, 345, 152}));
    // Releases the blocks built above along with the structure; it has to happen before TearDown
    // compares the counts.
    recognizedocument_free_layout_structure(doc, nullptr);
}

TEST_F(discrimination, EveryMemoryFailureLeavesNothing) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    int total = 0;
    // Includes the form and the page, which stay alive through all the runs.
    const size_t before = memtest::live_blocks();
    {
        // Marks the place in the allocation log, so that total covers the one successful run and
        // nothing from the setup.
        const int from = fake_memcore_count();
        ASSERT_EQ(run(), 0u);
        ASSERT_TRUE(result);
        free_tree(result);
        result = nullptr;
        memtest::live_blocks(&total, from);
    }
    // Makes sure that the loop below has real allocations to refuse.
    ASSERT_GT(total, 10);
    for (int n = 1; n <= total; ++n) {
        fake_memcore_fail_nth(n);
        const ocr_status last = run();
        // Lifted before the checks, so that releasing and comparing work with a normal allocator.
        fake_memcore_fail_nth(0);
        // A refusal need not fail the call. When it does, the status is 0x20001 and no result is
        // handed out.
        if (last) {
            EXPECT_EQ(last, 0x20001u) << "allocation " << n;
            EXPECT_EQ(result, nullptr) << "allocation " << n;
        }
        // A run that got through the refusal may have made a result, which has to go before the
        // counts are compared.
        if (result) free_tree(result);
        result = nullptr;
        EXPECT_EQ(memtest::live_blocks(), before) << "allocation " << n;
    }
}

}  // namespace
