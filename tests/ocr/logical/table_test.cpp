// Table services of the first pipeline: characters around an extract, overlapped cells,
// booking sets into cells and the processing of one table with its forced item-data pairs.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "ls_table.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Runs the table steps on hand-made characters, sets and cells, and compares the resulting lists,
// counts and status codes with worked-out values. The character tests place glyphs on a page, wrap
// some of them in an extract, and pass both to the merge, trim and overlap calls. The table tests
// build a small node tree with one data cell per pair, run the whole table step, and read the
// outcome back from the node records. They must build before running, and they compare the count
// of live memory blocks before and after.
ocr_rect box(int x1, int y1, int x2, int y2) { return ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// Characters, blocks and areas that outlive the calls; the document lists the characters.
struct page {
    // Deques keep their elements in place as they grow, so the raw pointers given out by block_in,
    // area and glyph stay valid when more are added. A vector would move them.
    std::deque<ocr_doc_area> areas;
    std::deque<ocr_doc_block> blocks;
    std::deque<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> listed;
    ocr_document_structure doc{};

    // A null area is stored as it is. The tests that tell layout areas apart compare characters
    // through this block-to-area link.
    ocr_doc_block* block_in(ocr_doc_area* area) {
        blocks.emplace_back();
        blocks.back().area = area;
        return &blocks.back();
    }
    // Each call gives a new area with its own address, so two blocks share a layout area only if
    // they were given the same pointer.
    ocr_doc_area* area() {
        areas.emplace_back();
        return &areas.back();
    }
    // A character 10 wide and 20 high at x in the block (null: no block), listed when asked.
    ocr_doc_char* glyph(int x, ocr_doc_block* b, bool list = true, int y = 0) {
        chars.emplace_back();
        ocr_doc_char& c = chars.back();
        c.block = b;
        // The edges are inclusive: x = 100 gives 100..109 and y = 0 gives rows 1..20. The
        // difference right - left is therefore 9, which is the divisor behind the per mille shares
        // quoted in the tests.
        c.rect = box(x, y + 1, x + 9, y + 20);
        if (list) listed.push_back(&c);
        return &c;
    }
    // The document borrows the buffer of listed and copies its size, so it must be asked for again
    // after further glyphs: adding one can move the buffer and leaves the old count behind.
    const ocr_document_structure* document() {
        doc.chars = listed.data();
        doc.char_count = uint32_t(listed.size());
        return &doc;
    }
};

// Reduces a result list to left edges, so an expected list can be written as plain numbers and a
// mismatch prints readably. The first n entries must not be null.
std::vector<int> lefts(ocr_doc_char* const* chars, int32_t n) {
    std::vector<int> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(chars[i]->rect.left);
    return out;
}

// Holds one set with its extract and the output arrays of the character calls. The set, extract
// and string records point at one another inside the fixture, so they stay valid for the whole
// test.
class TableChars : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ls_make_params_v1(&params_), 0u); }
    void TearDown() override { ls_free_params_v1(&params_); }
    // The extract of a set over the given characters, its area their rows.
    void extract_of(std::initializer_list<ocr_doc_char*> chars) {
        // The list must not be empty and must run left to right, because the area is taken from
        // the first character's left edge and the last one's right edge. Characters at 100 and 120
        // give the area 100..129 by rows 1..20.
        own_ = chars;
        // The extract points into own_, so whoever changes own_ later must set this pointer and
        // the count again.
        extract_.chars = own_.data();
        extract_.num = int32_t(own_.size());
        extract_.area = box(own_.front()->rect.left, 1, own_.back()->rect.right, 20);
        set_.extract = &extract_;
    }
    // The set's string with the given merge distance.
    void merge_distance(int32_t m) {
        // The distance is reached from the set through node_info, def, entry and strings. The
        // whole chain is linked here, and before the first call the set has no node_info at all.
        string_.merge_distance = m;
        strings_[0] = &string_;
        entry_.strings = strings_;
        entry_.string_count = 1;
        def_.entry = &entry_;
        info_.def = &def_;
        set_.node_info = &info_;
        set_.string_def = &string_def_;
    }
    ls_params_v1 params_{};
    page page_;
    std::vector<ocr_doc_char*> own_;
    ext_word_extract extract_{};
    ls_data_set set_{};
    zuvoocr_keyword_string string_{};
    zuvoocr_keyword_string* strings_[1] = {};
    zuvoocr_keyword_entry entry_{};
    ls_node_def def_{};
    ls_node_info info_{};
    ls_string_def string_def_{};
    ocr_doc_char* chars_[kLsCharLimit] = {};
    uint16_t flags_[kLsCharLimit] = {};
    int32_t count_ = 0;
};

TEST_F(TableChars, MergeListsTheExtractThenFitsTheRowsCharacters) {
    ocr_doc_block* b = page_.block_in(page_.area());
    ocr_doc_char* a = page_.glyph(100, b);
    ocr_doc_char* c = page_.glyph(120, b);
    extract_of({a, c});
    page_.glyph(140, b);
    page_.glyph(60, b);
    page_.glyph(104, b);            // on the first extract character by 555 per mille: kept
    page_.glyph(101, b);            // by 888 per mille: left out
    page_.glyph(200, b, true, 40);  // below the rows
    // With y = 0 this glyph lies on the extract's rows, so its zero right edge is what sets it
    // apart from the characters that are kept.
    page_.glyph(0, b)->rect.right = 0;  // no right edge
    ASSERT_EQ(ls_main_merge_cell_chars(page_.document(), &params_, nullptr, &set_, chars_, flags_, &count_), 0u);
    // 104 goes after the last entry ending before 104 + 10 (the first extract character), as
    // it ends before the next one's left edge + 10.
    EXPECT_EQ(lefts(chars_, count_), (std::vector<int>{60, 100, 104, 120, 140}));
    // The flags run parallel to the characters: 1 marks the extract's own at 100 and 120, and 0
    // marks those added from the row.
    EXPECT_EQ(std::vector<uint16_t>(flags_, flags_ + count_), (std::vector<uint16_t>{0, 1, 0, 1, 0}));
}

TEST_F(TableChars, TrimCutsAtTheSetsGapLimit) {
    ocr_doc_block* b = page_.block_in(page_.area());
    ocr_doc_char* a = page_.glyph(100, b);
    ocr_doc_char* c = page_.glyph(120, b);
    extract_of({a, c});
    // With these, the row reads 0, 20, 100, 120, 140, 300. Neighbours 20 apart leave a gap of 11
    // (20 - 9), well below the distances under test.
    for (int x : {0, 20, 140, 300}) page_.glyph(x, b);
    struct Case {
        int32_t merge_distance;
        std::vector<int> kept;
    };
    // Gaps: 20 -> 100 is 71 pixels, 140 -> 300 is 151.
    for (const Case& k : {Case{0, {0, 20, 100, 120, 140}}, Case{50, {100, 120, 140}}, Case{200, {0, 20, 100, 120, 140, 300}}}) {
        // A distance of 0 does not mean that no gap is allowed: the 71 pixel gap survives and the
        // 151 pixel one is cut. With 50 both are cut, and with 200 neither is.
        merge_distance(k.merge_distance);
        ASSERT_EQ(ls_main_trim_cell_chars(page_.document(), &params_, nullptr, &set_, chars_, flags_, &count_), 0u);
        EXPECT_EQ(lefts(chars_, count_), k.kept) << k.merge_distance;
        // The array is reused from case to case. The first case leaves the character at 120 at
        // index 3, which is the index that must read null after the second case keeps three.
        EXPECT_EQ(chars_[count_], nullptr) << "cut entries are cleared";
    }
}

TEST_F(TableChars, OwnedTrimStopsAtAnotherLayoutArea) {
    ocr_doc_block* own = page_.block_in(page_.area());
    ocr_doc_block* other = page_.block_in(page_.area());
    ocr_doc_char* a = page_.glyph(100, own);
    ocr_doc_char* c = page_.glyph(120, own);
    extract_of({a, c});
    // The foreign character at 60 ends the list on the left, so it starts at 80, although the gaps
    // of 11 pixels in this row are small.
    page_.glyph(60, other);
    page_.glyph(80, own);
    page_.glyph(140, own);
    page_.glyph(160, nullptr);  // no block: no layout area of the extract either
    // This one belongs to the extract's own area but lies beyond the blockless character at 160.
    // It must stay out, which shows that the trim stops at the first stranger and does not merely
    // skip it.
    page_.glyph(180, own);
    ASSERT_EQ(ls_main_trim_cell_chars_owned(page_.document(), &params_, nullptr, &set_, chars_, flags_, &count_), 0u);
    EXPECT_EQ(lefts(chars_, count_), (std::vector<int>{80, 100, 120, 140}));
}

TEST_F(TableChars, ListLimits) {
    // 101 layout areas between the first and last extract character: 1.
    std::vector<ocr_doc_char*> many;
    // These are not listed in the document, so they reach the call through the extract alone, and
    // the list built below still counts exactly 2001.
    for (int i = 0; i < 101; ++i) many.push_back(page_.glyph(i * 12, page_.block_in(page_.area()), false));
    own_ = many;
    extract_.chars = own_.data();
    extract_.num = int32_t(own_.size());
    extract_.area = box(0, 1, 1300, 20);
    set_.extract = &extract_;
    EXPECT_EQ(ls_main_trim_cell_chars_owned(page_.document(), &params_, nullptr, &set_, chars_, flags_, &count_), 1u);
    // More than 2000 entries: 1 from the merge and from the overlap count.
    ocr_doc_block* b = page_.block_in(page_.area());
    // Fifty columns by 41 rows, the last row holding one character. The largest x is 2588 and the
    // largest y is 1200, so the last right edge is 2597 and the last bottom edge 1220, both inside
    // the area set next.
    for (int i = 0; i < 2001; ++i) page_.glyph(2000 + (i % 50) * 12, b, true, (i / 50) * 30);
    extract_.area = box(2000, 0, 2600, 1300);
    ASSERT_EQ(int(page_.listed.size()), 2001);
    own_.assign(page_.listed.begin(), page_.listed.end());
    extract_.chars = own_.data();
    // Here the 2001 entries are the extract's own. Setting the count to 0 afterwards turns the
    // same characters into foreign ones for the overlap count.
    extract_.num = 2001;
    EXPECT_EQ(ls_main_merge_cell_chars(page_.document(), &params_, nullptr, &set_, chars_, flags_, &count_), 1u);
    extract_.num = 0;
    int32_t n = 0;
    EXPECT_EQ(ls_main_collect_overlapping_chars(page_.document(), &params_, nullptr, &extract_, &n), 1u);
}

TEST_F(TableChars, OverlappingCharactersCountForeignOnesAndTheExtractsOwn) {
    ocr_doc_block* b = page_.block_in(page_.area());
    ocr_doc_char* a = page_.glyph(10, b);
    ocr_doc_char* c = page_.glyph(30, b);
    extract_of({a, c});
    extract_.area = box(0, 0, 100, 30);
    page_.glyph(60, b);              // inside, foreign
    page_.glyph(75, nullptr);        // inside, no block
    page_.glyph(95, b);              // half outside
    // Not listed, so the overlap count can meet it only as an entry of the extract.
    ocr_doc_char* empty = page_.glyph(0, b, false);
    empty->rect = box(0, 0, 0, 0);   // a position with no rectangle is not counted
    own_.push_back(empty);
    // The push above may have moved the buffer of own_, so the pointer is taken again along with
    // the new count.
    extract_.chars = own_.data();
    extract_.num = 3;
    // Starting at -1 exposes a count that is never reset: three increments from here would give 2
    // instead of 3.
    int32_t n = -1;
    ASSERT_EQ(ls_main_collect_overlapping_chars(page_.document(), &params_, nullptr, &extract_, &n), 0u);
    EXPECT_EQ(n, 3);
}

TEST(TableCells, OverlapOfCellsLessTheirContent) {
    // One matrix: a cell (0,0)-(100,100) whose content block covers its left half.
    ocr_doc_block content{};
    content.rect = box(0, 0, 50, 100);
    ocr_doc_block* blocks[] = {&content};
    ocr_doc_area source{};
    source.rect = box(0, 0, 100, 100);
    source.blocks = blocks;
    source.block_count = 1;
    ls_matrix_cell cell{};
    cell.placed = 1;
    cell.source_cell = &source;
    ls_subcell subcells[2] = {};
    // Both squares name the same cell, as squares under a spanning cell do.
    subcells[0].cell = subcells[1].cell = &cell;  // listed once
    ls_cell_matrix m{};
    m.subcells = subcells;
    m.subcell_count = 2;
    struct Case {
        ocr_rect area;
        int32_t flag;
    };
    // The first area lies in the free right half (60..90) and is reported. The second lies wholly
    // under the content block (10..40 within 0..50), and the third lies outside the cell.
    for (const Case& k : {Case{box(60, 10, 90, 90), 1}, Case{box(10, 10, 40, 90), 0}, Case{box(200, 0, 300, 50), 0}}) {
        // Neither expected answer is -1, so a call that leaves the flag unwritten fails in the
        // cases that expect 0 as well.
        int32_t flag = -1;
        ASSERT_EQ(ls_main_collect_overlapping_cells(&m, 1, OCR_POINT(k.area.left, k.area.top),
                                                    OCR_POINT(k.area.right, k.area.bottom), &flag),
                  0u);
        EXPECT_EQ(flag, k.flag) << k.area.left;
    }
    // 2000 distinct cells with content: 0x10000.
    std::vector<ls_matrix_cell> cells(2000, cell);
    std::vector<ls_subcell> grid(2000);
    for (size_t i = 0; i < grid.size(); ++i) grid[i].cell = &cells[i];
    m.subcells = grid.data();
    m.subcell_count = 2000;
    int32_t flag = 0;
    EXPECT_EQ(ls_main_collect_overlapping_cells(&m, 1, OCR_POINT(0, 0), OCR_POINT(10, 10), &flag), 0x10000u);
}

// ---- One table: a root, per pair an item node with a data child; the data node has an
// earlier data set booked in a cell, the item node a set the checks rejected, inside the
// table's outline, which making the table's sets again admits.

template <class S>
S* new_set(ls_node_info* r, ext_word_extract* x) {
    // The set comes from the library's allocator because the matrix and node release calls free it
    // in TearDown. The extract is only borrowed. Score 0.5 and flags 0x80 are starting values that
    // a successful run has to replace, so unchanged sets show up in the checks.
    S* s = static_cast<S*>(ocr_mem_calloc(1, sizeof(S), OCR_MEM_HERE));
    if (!s) return nullptr;
    s->extract = x;
    s->node_info = r;
    s->score = 0.5f;
    s->flags = 0x80;
    return s;
}
// Grows the list by one through a fresh block: the old entries are copied before the old block is
// freed. On refused memory it returns false with list and count untouched, and the set still
// belongs to the caller.
template <class S>
bool append(S**& list, uint16_t& count, S* s) {
    S** grown = static_cast<S**>(ocr_mem_calloc(size_t(count) + 1, sizeof(S*), OCR_MEM_HERE));
    if (!grown) return false;
    for (uint16_t i = 0; i < count; ++i) grown[i] = list[i];
    grown[count++] = s;
    ocr_mem_free(list, OCR_MEM_HERE);
    list = grown;
    return true;
}

// The sets keep raw pointers to these extracts, so a deque is used to hold them in place, and it
// is cleared only once the sets of the previous table have been released.
std::deque<ext_word_extract> g_extracts;

// Owns one matrix with its node records for the length of a case. SetUp notes the live blocks,
// build fills the matrix, run processes it, and TearDown frees everything and expects the same
// number of blocks again.
class OneTable : public ::testing::Test {
protected:
    void SetUp() override {
        colortest::reset();
        // Taken before the parameters and state are made, so those too must be released for the
        // count in TearDown to match.
        live_ = colortest::live_blocks();
        g_extracts.clear();
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
    }
    void TearDown() override {
        // The node records are reached through the matrix, so they go before the matrix itself.
        ls_free_nodeinfo_array(&params_, nullptr, &m_);
        ls_free_cell_matrix(&m_);
        ls_free_params_state(state_);
        // The fixture can be torn down more than once, through next_case and again at the end of
        // the test, so no stale pointer is left behind.
        state_ = nullptr;
        ls_free_params_v1(&params_);
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    // Pair p: item node 1 + 2p, data node 2 + 2p with a data set in a cell at `data`.
    void build(std::initializer_list<ocr_rect> data, std::initializer_list<ocr_rect> items) {
        // One root plus two nodes per pair: one pair gives 3 nodes, two pairs give 5.
        const uint16_t nodes = uint16_t(1 + 2 * data.size());
        defs_.assign(nodes, ls_node_def{});
        ASSERT_EQ(ls_make_nodeinfo_array(&params_, nullptr, &m_, defs_.data(), nodes), 0u);
        std::vector<uint16_t> parents, children;
        // Odd nodes are items under the root and even ones are data under the node before them.
        // For two pairs the links are 0-1, 1-2, 0-3 and 3-4, one fewer than there are nodes.
        for (uint16_t k = 1; k < nodes; ++k) parents.push_back(k % 2 ? 0 : uint16_t(k - 1)), children.push_back(k);
        ASSERT_EQ(ls_link_nodeinfo(&params_, nullptr, &m_, nodes, uint16_t(nodes - 1), parents.data(), children.data()),
                  0u);
        size_t p = 0;
        for (const ocr_rect& d : data) {
            sources_.emplace_back();
            // The cell is the data area widened by 5 on each side: (210, 5)-(290, 25) lies in
            // (205, 0)-(295, 30). Left and top must be at least 5, or the unsigned coordinates
            // wrap round.
            sources_.back().rect = box(d.left - 5, d.top - 5, d.right + 5, d.bottom + 5);
            ls_matrix_cell* cell = static_cast<ls_matrix_cell*>(ocr_mem_calloc(1, sizeof(ls_matrix_cell), OCR_MEM_HERE));
            cell->placed = 1;
            cell->source_cell = &sources_.back();
            append(m_.added_cells, m_.added_cell_count, cell);
            g_extracts.emplace_back();
            g_extracts.back().area = d;
            ls_node_info* r = m_.node_infos[2 + 2 * p++];
            ls_data_set* s = new_set<ls_data_set>(r, &g_extracts.back());
            append(m_.data_sets, m_.data_set_count, s);
            append(r->data_sets, r->data_set_count, s);
            // Booking comes after the set is in both lists and the cell is in the matrix. Exactly
            // one cell may match, so the data areas of different pairs must lie far enough apart
            // for their widened cells not to meet.
            ASSERT_EQ(ls_main_link_sets(&m_, s), 0u);
            ASSERT_EQ(s->cell_count, 1);
            ASSERT_EQ(cell->data_set_count, 1);
        }
        // The table's outline holds every set; the rejected item sets are the matrix's only.
        m_.x_edges = static_cast<uint16_t*>(ocr_mem_calloc(2, sizeof(uint16_t), OCR_MEM_HERE));
        m_.y_edges = static_cast<uint16_t*>(ocr_mem_calloc(2, sizeof(uint16_t), OCR_MEM_HERE));
        ASSERT_TRUE(m_.x_edges && m_.y_edges);
        // The first edges stay 0 from the cleared memory, which makes the outline (0, 0)-(1000,
        // 300). Areas passed to build have to fit inside it.
        m_.x_edges[1] = 1000, m_.y_edges[1] = 300;
        m_.x_edge_count = m_.y_edge_count = 2;
        m_.end_x = m_.end_y = 1;
        p = 0;
        // There may be fewer items than data areas. The later pairs then have an item node without
        // an item set.
        for (const ocr_rect& a : items) {
            g_extracts.emplace_back();
            g_extracts.back().area = a;
            ls_item_set* s = new_set<ls_item_set>(m_.node_infos[1 + 2 * p++], &g_extracts.back());
            ASSERT_NE(s, nullptr);
            // Only the matrix lists the set. The node's own list stays empty, so a count of 1
            // there after the run can come only from the run itself.
            ASSERT_TRUE(append(m_.item_sets, m_.item_set_count, s));
        }
    }
    ls_node_info* node(int i) { return m_.node_infos[i]; }
    // Releases one case's table (checking its blocks) and starts the next afresh.
    void next_case() {
        // The release has to see the old matrix, so m_ is cleared only afterwards. SetUp then
        // takes a new block count for the next case.
        TearDown();
        m_ = ls_cell_matrix{};
        SetUp();
    }
    ocr_status run(int32_t flag) { return ls_main_process_table(&doc_, &params_, state_, &m_, nullptr, nullptr, flag); }

    long live_ = 0;
    ls_params_v1 params_{};
    ls_state* state_ = nullptr;
    ls_cell_matrix m_{};
    std::vector<ls_node_def> defs_;
    std::deque<ocr_doc_area> sources_;
    ocr_document_structure doc_{};
};

TEST_F(OneTable, OneForcedPairIsKindTwoUnderFlagZeroAndDroppedUnderFlagOne) {
    for (int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        build({box(210, 5, 290, 25)}, {box(100, 5, 180, 25)});
        ASSERT_EQ(run(flag), 0u);
        ASSERT_EQ(node(1)->item_set_count, 1) << "the rejected set is admitted again";
        ls_item_set* item = node(1)->item_sets[0];
        ls_data_set* data = node(2)->data_sets[0];
        EXPECT_EQ(item->flags, 0);
        EXPECT_EQ(data->flags, 0);
        EXPECT_FLOAT_EQ(item->score, 1.0f);
        EXPECT_FLOAT_EQ(data->score, 1.0f);
        // The only cell covers x 205..295, while the item ends at 180.
        EXPECT_EQ(item->cell_count, 0) << "the item lies in no cell";
        if (flag == 0) {
            // Node 1 holds the item and node 2 the data of the single pair, and both ends must be
            // settled alike.
            for (int i : {1, 2}) {
                EXPECT_EQ(node(i)->origin, 2);
                EXPECT_EQ(node(i)->flags, 1);
            }
            ASSERT_EQ(node(1)->item_count, 1);
            EXPECT_EQ(node(1)->items[0], item);
            ASSERT_EQ(node(2)->data_count, 1);
            EXPECT_EQ(node(2)->data[0], data);
        } else {
            for (int i : {1, 2}) {
                EXPECT_EQ(node(i)->origin, 0);
                EXPECT_EQ(node(i)->flags, 0);
            }
            EXPECT_EQ(node(1)->item_count, 0);
            // The lists must be gone, not just counted as empty.
            EXPECT_EQ(node(1)->items, nullptr);
            EXPECT_EQ(node(2)->data_count, 0);
            EXPECT_EQ(node(2)->data, nullptr);
        }
        next_case();
    }
}

TEST_F(OneTable, TwoPairsKeepKindSixteenUnderEitherFlag) {
    for (int32_t flag : {0, 1}) {
        build({box(210, 5, 290, 25), box(210, 105, 290, 125)}, {box(100, 5, 180, 25), box(100, 105, 180, 125)});
        ASSERT_EQ(run(flag), 0u);
        // Nodes 1 and 2 form the first pair, 3 and 4 the second. Flag 1, which drops a lone pair,
        // must leave these untouched.
        for (int i : {1, 2, 3, 4}) {
            EXPECT_EQ(node(i)->origin, 16) << flag << " " << i;
            EXPECT_EQ(node(i)->flags, 1);
        }
        EXPECT_EQ(node(3)->item_count, 1);
        EXPECT_EQ(node(4)->data_count, 1);
        next_case();
    }
}

// Distances run from the item's right edge 180 or its bottom edge 25: 210 - 180 = 30 and 600 - 180
// = 420 to the right, 60 - 25 = 35 and 75 - 25 = 50 downwards. The last case repeats the geometry
// of the first, so only the settled node can account for its different result.
TEST_F(OneTable, CandidatesWithinTheLimitsAndNotTakenElsewhere) {
    struct Case {
        const char* what;
        ocr_rect data;
        bool paired;
        bool settled_elsewhere;
    };
    // The item at (100, 5)-(180, 25); right-hand limit 400, downward limit 40.
    const Case cases[] = {
        {"right, 30 away", box(210, 5, 290, 25), true, false},
        {"right, 420 away", box(600, 5, 680, 25), false, false},
        {"below, 35 away", box(100, 60, 180, 80), true, false},
        {"below, 50 away", box(100, 75, 180, 95), false, false},
        {"left of the item", box(10, 5, 90, 25), false, false},
        {"taken by a settled node", box(210, 5, 290, 25), false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.settled_elsewhere) {
            // The data node of a second pair is settled and its best data set covers the
            // candidate (a settled ancestor would keep the item set out altogether).
            build({k.data, box(600, 200, 680, 220)}, {box(100, 5, 180, 25)});
            g_extracts.emplace_back();
            g_extracts.back().area = k.data;
            ls_data_set* s = new_set<ls_data_set>(node(4), &g_extracts.back());
            // The set that build gave node 4 has certainty 0 from cleared memory, so this one is
            // the node's best.
            s->certainty = 0.9f;
            append(m_.data_sets, m_.data_set_count, s);
            append(node(4)->data_sets, node(4)->data_set_count, s);
            // Set after build, so that the node already counts as settled when the run starts.
            node(4)->flags = 1;
        } else {
            build({k.data}, {box(100, 5, 180, 25)});
        }
        ASSERT_EQ(run(0), 0u);
        ASSERT_EQ(node(1)->item_set_count, 1) << "the rejected set is admitted again";
        EXPECT_EQ(node(1)->item_count, k.paired ? 1 : 0);
        // Each case that pairs makes a single pair, so under flag 0 the kind is 2, and 0 means the
        // node was left alone.
        EXPECT_EQ(node(2)->origin, k.paired ? 2 : 0);
        next_case();
    }
}

TEST_F(OneTable, EveryRefusedAllocationGivesMemoryExhausted) {
    const long refused = colortest::memory_sweep(
        [&] {
            // Each round starts from an empty matrix. The extracts and source areas can be dropped
            // here because the sets and cells pointing at them went with the previous round's
            // release.
            m_ = ls_cell_matrix{};
            g_extracts.clear();
            sources_.clear();
            build({box(210, 5, 290, 25)}, {box(100, 5, 180, 25)});
        },
        [&] {
            // A step that fails ends the run: no pair is made after it.
            const ocr_status s = run(0);
            if (s) {
                // A refusal must come back as this one code, with the item and data nodes still
                // unsettled.
                EXPECT_EQ(s, 0x10001u);
                EXPECT_EQ(node(1)->item_count, 0);
                EXPECT_EQ(node(2)->origin, 0);
            }
        },
        [&] {
            ls_free_nodeinfo_array(&params_, nullptr, &m_);
            ls_free_cell_matrix(&m_);
        });
    // Guards against a sweep that ends early without having refused enough allocations to prove
    // anything.
    EXPECT_GT(refused, 2);
}

}  // namespace
