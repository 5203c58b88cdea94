// Link elimination of the second pipeline on hand-made conversion records.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cells/cell_matrix.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "memcorewrapper.h"
#include "ls_eliminate.h"

namespace {

// Coordinates are narrowed to uint16_t with casts because the braces would not accept an int; a
// negative argument would wrap to a large value.
ocr_rect box(int x1, int y1, int x2, int y2) { return ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// Records that outlive the calls: sets over keywords, pairs of one level, node entries.
struct records {
    // Deques are used because growth at the end leaves existing elements where they are. Sets
    // point to keywords, members to sets, and pairs to both ancestor sets and member lists, so
    // vectors here would leave those pointers dangling once they grew.
    std::deque<ls_keyword> keywords;
    std::deque<ls_set> sets;
    std::deque<ls_set_member> members;
    std::deque<std::vector<ls_set_member*>> member_lists;
    std::deque<ls_set_pair> pairs;
    std::vector<ls_set_pair*> pair_list;
    ls_set_level level{};
    // The record points into itself: this array holds the address of level, and node.levels is set
    // to the array. A copy would still point at the original, so a records object is used where it
    // was built.
    ls_set_level* levels[1] = {&level};
    ls_conv_node node{};
    std::vector<ls_conv_node*> nodes{&node};
    ls_conversion conversion{};

    records() {
        // Node and level refer to each other from the start. Sets are not tied to a level here; a
        // test that needs a set's level assigns it itself.
        node.levels = levels;
        node.level_count = 1;
        level.node = &node;
    }
    ls_set* set(ocr_rect area, int32_t no_area = 0) {
        keywords.emplace_back();
        keywords.back().area = area;
        keywords.back().no_area = no_area;
        sets.emplace_back();
        sets.back().keyword = &keywords.back();
        return &sets.back();
    }
    // A pair of the level with the ancestor set and one live member per own set.
    std::vector<ls_set_member*>& pair(ls_set* ancestor, std::initializer_list<ls_set*> own) {
        // Each call opens its own member list, so the reference handed back by an earlier call
        // stays valid after later ones.
        member_lists.emplace_back();
        for (ls_set* s : own) {
            members.emplace_back();
            members.back().own_set = s;
            members.back().booked = 1;
            member_lists.back().push_back(&members.back());
        }
        pairs.emplace_back();
        pairs.back().ancestor_set = ancestor;
        // The address is taken only after the list is filled, since push_back may move its
        // storage. For the same reason a caller may change the members but must not add to the
        // returned list.
        pairs.back().members = member_lists.back().data();
        pairs.back().member_count = int32_t(member_lists.back().size());
        pair_list.push_back(&pairs.back());
        // Unlike the deques, pair_list may move when it grows, so the level's pointer and count
        // are set again after every pair.
        level.pairs = pair_list.data();
        level.pair_count = int32_t(pair_list.size());
        return member_lists.back();
    }
    ls_conversion* get() {
        // The node list is read at each call, so a test can replace nodes after construction and
        // still hand over the current list.
        conversion.nodes = nodes.data();
        conversion.node_count = int32_t(nodes.size());
        return &conversion;
    }
};

TEST(Eliminate, ADataSetBetweenTheItemAndAFartherOneCutsTheFarthersLink) {
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10));
    ls_set* t = r.set(box(20, 0, 30, 10));
    ls_set* s = r.set(box(40, 0, 50, 10));
    // The farther set is listed first, so m[0] is S and m[1] is T: the cut has to follow the
    // boxes, not the order of the members.
    auto& m = r.pair(a, {s, t});
    ASSERT_EQ(ls_eliminate_nearer_own(nullptr, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 0) << "S lies behind T";
    EXPECT_EQ(m[1]->booked, 1);
}

TEST(Eliminate, AnAnchorBetweenTheSetAndAFartherAnchorCutsTheFarthersLink) {
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10));
    ls_set* b = r.set(box(20, 0, 30, 10));
    ls_set* s = r.set(box(40, 0, 50, 10));
    // The same set S is booked twice, through a separate member in each pair, so one link can be
    // cut while the other stays.
    auto& from_a = r.pair(a, {s});
    auto& from_b = r.pair(b, {s});
    ASSERT_EQ(ls_eliminate_nearer_anchor(nullptr, r.get()), 0u);
    EXPECT_EQ(from_a[0]->booked, 0);
    EXPECT_EQ(from_b[0]->booked, 1);
}

TEST(Eliminate, AcrossAreasOnlyForKeywordsOutsideEveryTable) {
    // One layout area covering the right half of the page.
    ocr_doc_block area{};
    area.rect = box(100, 0, 200, 100);
    ocr_doc_block* blocks[] = {&area};
    ocr_doc_area page{};
    page.blocks = blocks;
    page.block_count = 1;
    ocr_document_structure doc{};
    doc.root = &page;
    records r;
    ls_set* a = r.set(box(0, 0, 10, 10), 1);
    ls_set* out = r.set(box(150, 0, 160, 10), 1);
    ls_set* apart = r.set(box(20, 0, 30, 10), 1);
    ls_set* in_table = r.set(box(150, 0, 160, 10), 0);
    // The union of A with the first set runs from x 0 to 160 and enters the area that starts at
    // 100; with the second it ends at 30 and stays clear. The third has the first one's box and
    // differs only in no_area being 0.
    auto& m = r.pair(a, {out, apart, in_table});
    ASSERT_EQ(ls_eliminate_across_areas(&doc, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 0) << "the union box reaches into the area";
    EXPECT_EQ(m[1]->booked, 1);
    EXPECT_EQ(m[2]->booked, 1) << "a keyword inside a table is never touched";
    // Without layout areas nothing is cut.
    m[0]->booked = 1;
    page.block_count = 0;
    ASSERT_EQ(ls_eliminate_across_areas(&doc, r.get()), 0u);
    EXPECT_EQ(m[0]->booked, 1);
}

TEST(Eliminate, CutUnlessTheSeparatingNodeDescendsFromTheAncestorsNode) {
    for (bool descendant : {false, true}) {
        records r;  // r.node: the open node holding the pair
        // The node elsewhere serves only as a parent that is not the anchor, and it is left out of
        // the node list.
        ls_conv_node anchor{}, separating{}, elsewhere{};
        ls_set_level anchor_level{};
        anchor_level.node = &anchor;
        ls_set* a = r.set(box(0, 0, 10, 10));
        a->level = &anchor_level;
        ls_set* s = r.set(box(40, 0, 50, 10));
        // D belongs to no pair. It is reached only as the chosen set of the decided node
        // separating, at x 20 to 30 between A's end at 10 and S's start at 40.
        ls_set* d = r.set(box(20, 0, 30, 10));  // in the gap between A and S
        anchor.state.decided = 1;
        anchor.state.chosen_set = a;
        separating.state.decided = 1;
        separating.state.chosen_set = d;
        separating.parent = descendant ? &anchor : &elsewhere;
        r.nodes = {&anchor, &r.node, &separating};
        auto& m = r.pair(a, {s});
        ASSERT_EQ(ls_eliminate_cut_links(r.get()), 0u);
        EXPECT_EQ(m[0]->booked, descendant ? 1 : 0) << descendant;
    }
}

// A matrix whose sub-cell grid is given row by row as cell numbers; each cell's box is the
// span of its sub-cells and its document cell covers the same pixels (20 per sub-cell).
struct grid {
    std::vector<ls_matrix_cell> cells;
    std::vector<ocr_doc_area> sources;
    std::vector<ocr_doc_block> blocks;  // the layout area of each cell
    std::vector<ls_subcell> subcells;
    std::vector<ls_subcell*> row_cells;
    std::vector<ls_subcell**> rows;
    std::vector<uint16_t> x_edges, y_edges;
    ls_cell_matrix m{};
    explicit grid(std::vector<std::vector<int>> layout, int cell_count) : cells(size_t(cell_count)), sources(size_t(cell_count)), blocks(size_t(cell_count)) {
        const int h = int(layout.size()), w = int(layout[0].size());
        // Starts begin at the largest value so that the first sub-cell lowers them. A cell number
        // that never appears in the layout would keep 0xFFFF and index far past the edge lists
        // below, so every number under cell_count must occur.
        for (auto& c : cells) c.start_x = c.start_y = 0xFFFF;
        // Both lists get their full size before addresses into them are taken; resizing either
        // later would break the grid's pointers.
        subcells.resize(size_t(w * h));
        row_cells.resize(size_t(w * h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                ls_matrix_cell& cell = cells[size_t(layout[size_t(r)][size_t(c)])];
                cell.placed = 1;
                cell.start_x = std::min<uint16_t>(cell.start_x, uint16_t(c));
                cell.start_y = std::min<uint16_t>(cell.start_y, uint16_t(r));
                // Ends are exclusive. In a row {3, 3, 4} cell 3 gets columns 0 to 2, which gives
                // the pixels 100 to 140.
                cell.end_x = std::max<uint16_t>(cell.end_x, uint16_t(c + 1));
                cell.end_y = std::max<uint16_t>(cell.end_y, uint16_t(r + 1));
                subcells[size_t(r * w + c)].cell = &cell;
                row_cells[size_t(r * w + c)] = &subcells[size_t(r * w + c)];
            }
        for (int r = 0; r < h; ++r) rows.push_back(&row_cells[size_t(r * w)]);
        // There is one more edge than columns: three columns give 100, 120, 140 and 160.
        for (int c = 0; c <= w; ++c) x_edges.push_back(uint16_t(100 + 20 * c));
        for (int r = 0; r <= h; ++r) y_edges.push_back(uint16_t(20 * r));
        for (size_t i = 0; i < cells.size(); ++i) {
            const ls_matrix_cell& c = cells[i];
            sources[i].rect = ocr_rect{x_edges[c.start_x], y_edges[c.start_y], x_edges[c.end_x], y_edges[c.end_y]};
            cells[i].source_cell = &sources[i];
            blocks[i].kind = 1;
            blocks[i].rect = sources[i].rect;
            sources[i].owner = &blocks[i];
        }
        m.subcell_grid = rows.data();
        m.x_edges = x_edges.data();
        m.y_edges = y_edges.data();
        m.x_edge_count = int16_t(w + 1);
        m.y_edge_count = int16_t(h + 1);
    }
};

// Engine-allocated area arrays of a keyword over cells of the grid.
void place(ls_keyword* k, grid& g, std::initializer_list<int> cells) {
    const size_t n = cells.size();
    // The arrays come from the engine's allocator because the merge case ends with more areas than
    // were placed here, and unplace releases whatever the keyword then holds through ocr_mem_free.
    k->area_matrices = static_cast<ls_cell_matrix**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    k->table_groups = static_cast<int32_t*>(ocr_mem_calloc(n, sizeof(int32_t), OCR_MEM_HERE));
    k->areas = static_cast<const ocr_doc_block**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    k->area_cells = static_cast<ls_matrix_cell**>(ocr_mem_calloc(n, sizeof(void*), OCR_MEM_HERE));
    size_t i = 0;
    for (int c : cells) {
        k->area_matrices[i] = &g.m;
        k->table_groups[i] = 7;
        k->area_cells[i] = &g.cells[size_t(c)];
        k->areas[i] = &g.blocks[size_t(c)];
        ++i;
    }
    k->area_count = int32_t(n);
    // The keyword's box is that of the first listed cell alone, even when several are given, and
    // the list must not be empty.
    k->area = g.sources[size_t(*cells.begin())].rect;
}
// Frees the arrays the keyword holds at the time of the call and leaves the pointers as they are,
// so it is called once, after the last check.
void unplace(ls_keyword* k) {
    for (void* p : {(void*)k->area_matrices, (void*)k->table_groups, (void*)k->areas, (void*)k->area_cells})
        ocr_mem_free(p, OCR_MEM_HERE);
}

TEST(Eliminate, ADataPieceInTheNextCellMergesIntoTheData) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> layout;
        int cells;
        std::initializer_list<int> x_cells;
        int32_t piece_origin;
        bool merged;
    };
    // Item A left of the table; Y (the piece) in cell 1, X in cell 2.
    const Case cases[] = {
        {"one row", {{0, 1, 2}}, 3, {2}, 1, true},
        {"not a piece", {{0, 1, 2}}, 3, {2}, 0, false},
        {"a cell crosses the box", {{0, 1, 2}, {3, 3, 4}}, 5, {2, 4}, 1, false},
    };
    // In the crossing case X holds cells 2 and 4 and the piece cell 1, so their common box spans x
    // 120 to 160 over both rows. Cell 3 spans 100 to 140 in the lower row and lies only partly
    // inside it, so the merge is refused.
    for (const Case& k : cases) {
        colortest::reset();
        const long live = colortest::live_blocks();
        grid g(k.layout, k.cells);
        records r;
        ls_set* a = r.set(box(0, 0, 50, 20), 1);
        ls_set* x = r.set(box(0, 0, 0, 0));
        ls_set* y = r.set(box(0, 0, 0, 0));
        place(x->keyword, g, k.x_cells);
        place(y->keyword, g, {1});
        y->keyword->origin = k.piece_origin;
        auto& m = r.pair(a, {x, y});
        ASSERT_EQ(ls_eliminate_run(nullptr, r.get()), 0u) << k.what;
        EXPECT_EQ(m[1]->booked, k.merged ? 0 : 1) << k.what;
        if (k.merged) {
            // X held cell 2 alone; the piece's cell 1 starts one column earlier and so comes
            // first. The box then runs from the left edge of column 1, 120, to the right edge of
            // column 2, 160.
            ASSERT_EQ(x->keyword->area_count, 2);
            EXPECT_EQ(x->keyword->area_cells[0], &g.cells[1]) << "by start column";
            EXPECT_EQ(x->keyword->area_cells[1], &g.cells[2]);
            EXPECT_EQ(x->keyword->areas[0], &g.blocks[1]) << "the table area of the first cell";
            EXPECT_EQ(x->keyword->table_groups[1], 7);
            EXPECT_EQ(x->keyword->cell_no, 2);
            EXPECT_EQ(x->keyword->area.left, 120);
            EXPECT_EQ(x->keyword->area.right, 160);
            EXPECT_EQ(x->keyword->e_area.right, 160);
        } else {
            EXPECT_EQ(x->keyword->area_count, int32_t(k.x_cells.size())) << k.what;
        }
        // Both keywords are released before the block count is compared, as their arrays would
        // otherwise count as live.
        unplace(x->keyword);
        unplace(y->keyword);
        EXPECT_EQ(colortest::live_blocks(), live);
    }
}

}  // namespace
