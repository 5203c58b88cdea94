/*
 * Checks how text lines become linked records: built from component ids or from all components at
 * once, filtered by size, put in reading order, and with their nodes sorted and united. Most tests
 * build a small page from boxes, run one step and read the result back by following the next
 * links, so both the links and the stored boxes are tested. The memory cases share one global
 * allowance for allocations and expect a nonzero return code, with no block leaked or the old list
 * still in place. The last test runs the real chain from a bitmap, where each step needs the
 * result of the one before.
 */
#include <gtest/gtest.h>

#include "layout_doubles.h"
#include "line_records.h"
#include "make_oneline.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "tools.h"

using namespace ocrtest;

namespace {
// Lines of three nodes each, `size` high (horizontal) or wide (vertical), inside the boxes.
std::vector<box> three_nodes(box line, int size, bool vertical = false) {
    // Only x1 and y1 of the line are read, so callers pass 0 for the rest. Ends are inclusive:
    // from x1 = 200 with size 30 the nodes span 200..229, 230..259 and 260..289, adjoining without
    // sharing a column.
    std::vector<box> n;
    for (int k = 0; k < 3; ++k) {
        if (vertical)
            n.push_back({line.x1, line.y1 + k * size, line.x1 + size - 1, line.y1 + k * size + size - 1});
        else
            n.push_back({line.x1 + k * size, line.y1, line.x1 + k * size + size - 1, line.y1 + size - 1});
    }
    return n;
}

// Follows next rather than the array index, so a broken link shows up as a missing or misplaced
// box.
std::vector<box> boxes_in_order(const line_list& l) {
    std::vector<box> out;
    for (const ocr_line_record* r = l.lines; r; r = r->next) out.push_back(line_box(*r));
    return out;
}

// Restoring in the destructor lifts the limit even when an ASSERT leaves the test early. It writes
// -1, not the previous value, so these guards must not be nested.
struct allocations_refused {
    explicit allocations_refused(long allowed) { layout_double::allow_allocations = allowed; }
    ~allocations_refused() { layout_double::allow_allocations = -1; }
};
}  // namespace

TEST(LineRecords, BuiltFromLineIdsInComponentOrderWithBit15Kept) {
    const auto c = rects_from_boxes({{50, 0, 59, 9}, {0, 2, 9, 11}, {20, 0, 29, 19}, {0, 40, 9, 49}});
    std::vector<ocr_cc_neighbour> t(4, ocr_cc_neighbour{});
    const uint16_t ids_of_components[] = {1, 1, 1, 3};
    for (int i = 0; i < 4; ++i) t[i].index = ids_of_components[i];
    // Component 3 goes to the first record and components 0 to 2 to the second. The expected
    // line_id fits the record's position plus bit 15 of the entry: 0x8003 at position 0 gives
    // 0x8000, and 1 at position 1 gives 1.
    const uint16_t line_ids[] = {uint16_t(0x8000 | 3), 1};
    std::vector<ocr_line_record> lines(2, ocr_line_record{});
    const long before = layout_double::live_blocks();
    ASSERT_EQ(tools_make_line_records(t.data(), c.data(), 4, line_ids, 2, lines.data(), 2), 0);
    EXPECT_EQ(lines[0].line_id, 0x8000);
    EXPECT_EQ(lines[1].line_id, 1);
    EXPECT_EQ(lines[0].next, &lines[1]);
    EXPECT_EQ(lines[1].next, nullptr);
    EXPECT_EQ(lines[1].direction, 2);
    EXPECT_TRUE(line_box(lines[0]) == (box{0, 40, 9, 49}));
    EXPECT_TRUE(line_box(lines[1]) == (box{0, 0, 59, 19}));
    // Nodes stay in component order, x1 = 50, 0, 20, and are not yet sorted from left to right.
    const auto nodes = node_boxes(lines[1]);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_TRUE(nodes[0] == (box{50, 0, 59, 9}));
    EXPECT_TRUE(nodes[1] == (box{0, 2, 9, 11}));
    EXPECT_TRUE(nodes[2] == (box{20, 0, 29, 19}));
    EXPECT_EQ(lines[1].nodes[0].prev, nullptr);
    EXPECT_EQ(lines[1].candidates, nullptr);
    // The node arrays are separate blocks that the caller frees; the records themselves belong to
    // the vector.
    for (auto& l : lines) ocr_mem_free(l.nodes, OCR_MEM_HERE);

    // Memory running out part way releases what was built.
    for (long allow = 0; allow < 4; ++allow) {
        std::vector<ocr_line_record> again(2, ocr_line_record{});
        allocations_refused refuse(allow);
        const int r = tools_make_line_records(t.data(), c.data(), 4, line_ids, 2, again.data(), 1);
        layout_double::allow_allocations = -1;
        // Either outcome is accepted, since an allowance may be enough for the whole call. What
        // must hold is that the block count returns to its starting value.
        if (r == 0)
            for (auto& l : again) ocr_mem_free(l.nodes, OCR_MEM_HERE);
        else
            EXPECT_EQ(r, 1);
        EXPECT_EQ(layout_double::live_blocks(), before) << allow;
    }
}

TEST(LineRecords, OneLineHoldsEveryComponent) {
    const auto c = rects_from_boxes({{30, 5, 39, 14}, {0, 0, 9, 19}});
    ocr_line_record* line = nullptr;
    ASSERT_EQ(make_oneline_make_line(c.data(), 2, &line, 1), 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->count, 2);
    EXPECT_EQ(line->line_id, 0);
    EXPECT_EQ(line->next, nullptr);
    EXPECT_TRUE(line_box(*line) == (box{0, 0, 39, 19}));
    EXPECT_TRUE(node_boxes(*line)[0] == (box{30, 5, 39, 14}));
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    ocr_mem_free(line, OCR_MEM_HERE);

    const long before = layout_double::live_blocks();
    for (long allow = 0; allow < 2; ++allow) {
        allocations_refused refuse(allow);
        // On the first pass line still holds the pointer freed above, so the null check shows that
        // a failing call clears it. With one allocation allowed, the block already obtained must
        // be given back.
        EXPECT_EQ(make_oneline_make_line(c.data(), 2, &line, 1), 0x10001);
        EXPECT_EQ(line, nullptr);
        EXPECT_EQ(layout_double::live_blocks(), before);
    }
}

TEST(LineRecords, TinyAndSmallLineRemoval) {
    struct Case {
        int size;
        int w, h;
        bool tiny_kept, small_kept;
    };
    // The results fit two rules: a tiny line has both sides at most m, a small one has either side
    // at most d. At size 30, 5 x 3 is not tiny because 5 > 4, while 5 x 8 is still small because 5
    // <= 7.
    const Case cases[] = {
        {30, 3, 3, false, false},  // m = 4
        {30, 5, 3, true, false},   // d = 7
        {30, 5, 8, true, false},
        {30, 8, 8, true, true},
        {19, 5, 5, true, true},  // d = 4 below size 20
        {19, 4, 5, true, false},
        {50, 5, 5, false, false},  // m = 5, d = 12
        {50, 5, 6, true, false},
    };
    for (const Case& k : cases) {
        for (int small = 0; small < 2; ++small) {
            line_list l;
            // The line under test sits between two large ones, so removing it forces the first to
            // be linked to the third.
            lines_from_boxes(l, {{{0, 0, 99, 39}}, {{200, 0, 200 + k.w - 1, k.h - 1}}, {{0, 100, 99, 139}}});
            const int r = small ? tools_remove_small_lines(&l.lines, &l.count, k.size, 0)
                                : tools_remove_tiny_lines(&l.lines, &l.count, k.size, 0);
            ASSERT_EQ(r, 0);
            const bool kept = small ? k.small_kept : k.tiny_kept;
            EXPECT_EQ(l.count, kept ? 3 : 2) << k.size << " " << k.w << "x" << k.h << " small " << small;
            const auto order = boxes_in_order(l);
            ASSERT_EQ(order.size(), size_t(l.count));
            EXPECT_TRUE(order.back() == (box{0, 100, 99, 139}));
        }
    }
}

// At small print the dot of an i or j is a tiny line of its own; over a letter of a
// horizontal line it stays for the small-string merging that joins it to its stem. Specks
// that are not over a letter, or too far above one, go as before.
TEST(LineRecords, ADotOverALetterOfAHorizontalLineIsKeptForTheStemBelow) {
    const std::vector<std::vector<box>> page = {
        {{0, 30, 9, 49}, {20, 34, 29, 49}, {40, 34, 49, 49}},
        {{3, 24, 5, 26}},   // 3 x 3, four rows over the first letter
        {{13, 25, 15, 27}}, // over the room between two letters
        {{43, 5, 45, 7}},   // over the third letter but 22 rows above it
        {{23, 52, 25, 54}}, // under the second letter
    };
    // The list is built the same way both times; only the direction given to the removal differs.
    for (int direction : {0, 1}) {
        line_list l;
        lines_from_boxes(l, page, 1);
        ASSERT_EQ(tools_remove_tiny_lines(&l.lines, &l.count, 30, direction), 0);
        const auto order = boxes_in_order(l);
        if (direction == 1) {
            ASSERT_EQ(order.size(), 3u);
            EXPECT_TRUE(order[1] == (box{3, 24, 5, 26}));
            // A speck close below a letter stays too: it starts at row 52, and the second letter
            // ends at row 49.
            EXPECT_TRUE(order[2] == (box{23, 52, 25, 54}));
        } else {
            EXPECT_EQ(order.size(), 1u);  // the plain rule: every tiny line goes
        }
    }
}

TEST(LineRecords, RemovalLeavingNoLineGivesEightAndTheListUnchanged) {
    line_list l;
    lines_from_boxes(l, {{{0, 0, 2, 2}}, {{10, 0, 13, 3}}});
    ocr_line_record* before = l.lines;
    // Both lines, 3 x 3 and 4 x 4, are tiny at size 30, so nothing would remain.
    EXPECT_EQ(tools_remove_tiny_lines(&l.lines, &l.count, 30, 0), 8);
    EXPECT_EQ(l.lines, before);
    EXPECT_EQ(l.count, 2);
    EXPECT_NE(l.lines[0].nodes, nullptr);
    EXPECT_EQ(tools_remove_small_lines(&l.lines, &l.count, 30, 0), 8);
    EXPECT_EQ(l.lines, before);
    int none = 0;
    // A count of zero gives the same code, even though the list pointer is not null.
    EXPECT_EQ(tools_remove_small_lines(&l.lines, &none, 30, 0), 8);
    lines_from_boxes(l, {{{0, 0, 2, 2}}, {{0, 10, 99, 39}}});
    before = l.lines;
    {
        // One large line would survive here, so the result is the memory code 1 and not 8.
        allocations_refused refuse(0);
        EXPECT_EQ(tools_remove_tiny_lines(&l.lines, &l.count, 30, 0), 1);
    }
    EXPECT_EQ(l.lines, before);
    EXPECT_EQ(l.count, 2);
}

TEST(LineRecords, ReadingOrderOfHorizontalAndVerticalLines) {
    // Side by side on one row, the right one starting two rows higher; a line below.
    line_list h;
    // Rows 10..39 and 8..37 overlap, so the two count as one row and x decides. Sorting by y1
    // alone would put the line at x = 200 first.
    lines_from_boxes(h, {three_nodes({0, 100, 0, 0}, 30), three_nodes({200, 8, 0, 0}, 30),
                         three_nodes({0, 10, 0, 0}, 30)});
    ASSERT_EQ(tools_sort_lines_reading_order(&h.lines, h.count, 1), 0);
    auto order = boxes_in_order(h);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].x1, 0);
    EXPECT_EQ(order[0].y1, 10);
    EXPECT_EQ(order[1].x1, 200);
    EXPECT_EQ(order[2].y1, 100);
    // The last array element also ends the chain, so the records themselves lie in reading order.
    EXPECT_EQ(h.lines[2].next, nullptr);

    // Columns right to left; two in one column top first.
    line_list v;
    lines_from_boxes(v,
                     {three_nodes({300, 120, 0, 0}, 30, true), three_nodes({100, 0, 0, 0}, 30, true),
                      three_nodes({300, 0, 0, 0}, 30, true), three_nodes({200, 4, 0, 0}, 30, true)},
                     2);
    ASSERT_EQ(tools_sort_lines_reading_order(&v.lines, v.count, 2), 0);
    order = boxes_in_order(v);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_TRUE(order[0].x1 == 300 && order[0].y1 == 0);
    EXPECT_TRUE(order[1].x1 == 300 && order[1].y1 == 120);
    EXPECT_EQ(order[2].x1, 200);
    EXPECT_EQ(order[3].x1, 100);

    // One line stays as it is; memory running out leaves the list as it was.
    line_list one;
    lines_from_boxes(one, {three_nodes({0, 0, 0, 0}, 30)});
    ocr_line_record* same = one.lines;
    EXPECT_EQ(tools_sort_lines_reading_order(&one.lines, 1, 1), 0);
    EXPECT_EQ(one.lines, same);
    ocr_line_record* was = h.lines;
    for (long allow = 0; allow < 2; ++allow) {
        allocations_refused refuse(allow);
        EXPECT_EQ(tools_sort_lines_reading_order(&h.lines, h.count, 1), 1);
        EXPECT_EQ(h.lines, was);
    }
}

TEST(LineRecords, NodesSortedAndUnitedWhereTheyShareAColumn) {
    struct Case {
        int second_x;  // the first node spans columns 10 .. 19
        size_t nodes;
    };
    // Sharing one column is enough to unite: a second node from 19 meets the first at column 19
    // and gives 10..28. One from 20 only adjoins it and stays separate. The node at 40 is never
    // reached, hence the extra one in the counts.
    for (const Case k : {Case{19, 1}, Case{20, 2}, Case{25, 2}, Case{12, 1}}) {
        line_list l;
        lines_from_boxes(l, {{{40, 0, 49, 9}, {k.second_x, 2, k.second_x + 9, 14}, {10, 1, 19, 9}}});
        // Marks the leftmost box, which is stored last, so the value must travel with it to the
        // front.
        l[0].nodes[2].work = 7;
        ASSERT_EQ(tools_sort_line_chars(&l[0]), 0);
        const auto n = node_boxes(l[0]);
        ASSERT_EQ(n.size(), k.nodes + 1) << k.second_x;
        EXPECT_EQ(l[0].count, int(k.nodes + 1));
        if (k.nodes == 1) {
            EXPECT_TRUE(n[0] == (box{10, 1, k.second_x + 9, 14}));
        } else {
            EXPECT_TRUE(n[1] == (box{k.second_x, 2, k.second_x + 9, 14}));
        }
        EXPECT_EQ(l[0].nodes[0].work, 7);  // the group's first node keeps its own fields
        EXPECT_TRUE(n.back() == (box{40, 0, 49, 9}));
    }
    // Vertical lines run along y.
    line_list v;
    // The nodes at rows 0..9 and 9..20 share row 9 and unite; the one from row 30 stays apart.
    lines_from_boxes(v, {{{0, 30, 9, 39}, {2, 0, 8, 9}, {1, 9, 9, 20}}}, 2);
    ASSERT_EQ(tools_sort_line_chars(&v[0]), 0);
    const auto n = node_boxes(v[0]);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_TRUE(n[0] == (box{1, 0, 9, 20}));
    EXPECT_TRUE(n[1] == (box{0, 30, 9, 39}));
    ocr_char_node* was = v[0].nodes;
    allocations_refused refuse(0);
    EXPECT_EQ(tools_sort_line_chars(&v[0]), 1);
    EXPECT_EQ(v[0].nodes, was);
}

#include "clabel.h"
#include "ocr_cc.h"
#include "search_line.h"

// The chain of a text call from labelling to ordered line records: components, neighbour
// table, line ids of line building, records built from those ids, reading order.
TEST(LineRecords, LineIdsOfLineBuildingBecomeRecordsInReadingOrder) {
    const int W = 160, H = 60, stride = W / 8;
    std::vector<uint8_t> page(size_t(stride) * H, 0);
    // Pixels are one bit each, highest bit leftmost: x = 10 sets 0x20 in byte 1 of its row.
    auto fill = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) page[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    };
    // Two rows of four 10 x 12 blocks.
    for (int k = 0; k < 4; ++k) {
        // Blocks in a row are 6 columns apart and the rows 18 apart. The last block ends at 19 +
        // 48 = 67, the right edge expected of both lines.
        fill(10 + k * 16, 5, 19 + k * 16, 16);
        fill(10 + k * 16, 35, 19 + k * 16, 46);
    }
    ocr_cc_rect* c = nullptr;
    int n = 0;
    ASSERT_EQ(clabel_label_components(&c, &n, page.data(), W, H, stride, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(n, 8);
    std::vector<ocr_cc_neighbour> table(static_cast<size_t>(n));
    tools_build_neighbour_table(c, n, table.data());
    // Sized for the limit, because the number of lines is known only after the call.
    std::vector<uint16_t> ids(OCR_MAX_LINES + 1);
    int count = 0;
    ASSERT_EQ(search_line_build_lines(table.data(), n, 1, ids.data(), &count), 0);
    ASSERT_EQ(count, 2);
    line_list lines;
    lines.count = count;
    lines.lines = static_cast<ocr_line_record*>(ocr_mem_calloc(size_t(count), sizeof(ocr_line_record), OCR_MEM_HERE));
    ASSERT_EQ(tools_make_line_records(table.data(), c, n, ids.data(), count, lines.lines, 1), 0);
    ASSERT_EQ(tools_sort_lines_reading_order(&lines.lines, count, 1), 0);
    EXPECT_EQ(boxes_in_order(lines), (std::vector<box>{{10, 5, 67, 16}, {10, 35, 67, 46}}));
    for (const ocr_line_record* r = lines.lines; r; r = r->next) {
        const auto nodes = node_boxes(*r);
        ASSERT_EQ(nodes.size(), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(nodes[size_t(k)].x1, 10 + k * 16);
    }
    ocr_mem_free(c, OCR_MEM_HERE);
}
