// Data location over the sub-cell maps of the second pipeline: item cells find the cells of
// their data, and the items' DATA children get cell-based records of those cells.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "color_alloc.h"
#include "fu_fixdatalocation.h"
#include "location_support.h"
#include "tree_dump.h"

namespace {

using namespace loctest;

// The records name the table area they lie in, as in the second pipeline.
struct located : ruled_table {
    using ruled_table::ruled_table;
    // A record of the node inside the named cell, inset by the margins.
    ls_char_info* record_in(ls_logical_node* n, char name, int l = 10, int tp = 10, int r = 10, int b = 10) {
        const ocr_rect c = cell_box(name);
        return t.record(n, box(c.left + l, c.top + tp, c.right - r, c.bottom - b), {area});
    }
    ocr_status run() {
        EXPECT_EQ(ls_set_subcell_map2(&mx->m, &m.m, &t.t, p.d.page, &p.d.doc), 0u);
        ls_attr_cell cell{};
        cell.f8 = 900;
        ls_attribute defaults{};
        defaults.cell = &cell;
        return fu_fixdatalocation2_map(&m.m, &defaults, nullptr, &t.t, nullptr);
    }
};

TEST(DataLocation, LabelValueRowsGiveEachDataTheRightHandCell) {
    located l({{0, 200, 600}, {0, 100, 200, 300}, "AB/CD/EF"});
    ls_logical_node* root = l.t.node(0);
    const char rows[3][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}};
    ls_logical_node* data[3] = {};
    for (int i = 0; i < 3; ++i) {
        ls_logical_node* item = l.t.node(0, root);
        l.record_in(item, rows[i][0], 10, 10, 50, 60);
        data[i] = l.t.node(1, item);
        l.record_in(data[i], rows[i][1], 10, 10, 200, 60);
    }
    ASSERT_EQ(l.run(), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(data[i]->connected_count, 1u) << i;
        EXPECT_EQ(data[i]->connected[0]->Area_flag, 1u);
        expect_box(data[i]->connected[0], l.cell_box(rows[i][1]));
        EXPECT_EQ(data[i]->candidate_count, 2);  // the character-based one stays behind it
        EXPECT_EQ(l.at(i, 0).layout_flags, 0x12);
        EXPECT_EQ(l.at(i, 0).cell_class, 0x200);  // linked, then no room to grow
    }
    EXPECT_EQ(l.at(0, 1).cell_class, 0x004);
    const std::string dump = colortest::dump_tree(l.t.t);
    EXPECT_NE(dump.find("flag 1"), std::string::npos) << dump;
}

TEST(DataLocation, AnItemInTheLastColumnWithoutRoomCloses) {
    // The item's data stands to its left: no right candidate, nothing below, no room.
    located l({{0, 200, 400}, {0, 100}, "AB"});
    ls_logical_node* item = l.t.node(0);
    l.record_in(item, 'B', 5, 5, 5, 40);
    ls_logical_node* data = l.t.node(1, item);
    l.record_in(data, 'A');
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 1).cell_class, 0x200);
    EXPECT_EQ(l.at(0, 1).data_hint & 4, 0);
    EXPECT_EQ(data->connected_count, 1u);
    EXPECT_EQ(data->candidate_count, 1);  // no new record
}

TEST(DataLocation, ThreeItemRecordsInACellSetTheRoomBit) {
    located l({{0, 300}, {0, 100}, "A"});
    for (int i = 0; i < 3; ++i) l.t.record(l.t.node(0), box(10 + 90 * i, 10, 90 + 90 * i, 90), {l.area});
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 0).cell_class, 0x020);
    EXPECT_EQ(l.at(0, 0).data_hint, 5);
}

TEST(DataLocation, AnItemWithRoomKeepsItsDataInItsOwnCell) {
    // A wide cell holding a short item at its left and nothing of its data yet.
    located l({{0, 400, 600}, {0, 100, 200}, "AB/AC"});
    ls_logical_node* item = l.t.node(0);
    l.t.record(item, box(10, 10, 60, 40), {l.area});
    ls_logical_node* data = l.t.node(1, item);
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 0).data_hint & 4, 4);
    ASSERT_EQ(data->connected_count, 1u);
    expect_box(data->connected[0], l.cell_box('A'));
}

TEST(DataLocation, AVerticalItemWithoutFlagsTakesTheRightNeighbour) {
    located l({{0, 40, 200}, {0, 100, 200}, "AB/CD"});
    ls_logical_node* item = l.t.node(0);
    l.t.record(item, box(5, 10, 35, 90), {l.area});
    ls_logical_node* data = l.t.node(1, item);  // no records: no flags
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 0).layout_flags, 0);
    ASSERT_EQ(data->connected_count, 1u);
    expect_box(data->connected[0], l.cell_box('B'));

    // A wide item in the same place goes below.
    located w({{0, 40, 200}, {0, 100, 200}, "AB/CD"});
    ls_logical_node* wide = w.t.node(0);
    w.t.record(wide, box(5, 40, 35, 60), {w.area});
    ls_logical_node* wide_data = w.t.node(1, wide);
    ASSERT_EQ(w.run(), 0u);
    ASSERT_EQ(wide_data->connected_count, 1u);
    expect_box(wide_data->connected[0], w.cell_box('C'));
}

TEST(DataLocation, TextOnTheRightWithoutTheItemsStringsSendsTheItemBelow) {
    located l({{0, 100, 300}, {0, 100, 200}, "AB/CD"});
    ls_logical_node* item = l.t.node(0);
    l.t.record(item, box(10, 10, 90, 90), {l.area});
    ls_logical_node* data = l.t.node(1, item);
    l.p.add_char(box(150, 40, 160, 60));  // text in B
    ASSERT_EQ(l.run(), 0u);
    ASSERT_EQ(data->connected_count, 1u);
    expect_box(data->connected[0], l.cell_box('C'));
}

// Growth below an item stops at a cell that belongs to another item.
TEST(DataLocation, GrowthStopsAtAnotherItemsCell) {
    struct blocker {
        const char* what;
        std::function<void(located&)> fill;  // fills cell J (row 3)
    };
    const blocker blockers[] = {
        {"item with its data (0x008)",
         [](located& l) {
             ls_logical_node* k = l.t.node(0);
             l.record_in(k, 'J', 5, 5, 100, 50);
             l.record_in(l.t.node(1, k), 'J', 120, 5, 5, 50);
         }},
        {"two items (0x020)",
         [](located& l) {
             l.record_in(l.t.node(0), 'J', 5, 5, 120, 50);
             l.record_in(l.t.node(0), 'J', 120, 5, 5, 50);
         }},
        {"a linked item (0x010)",
         [](located& l) {
             ls_logical_node* k = l.t.node(0);
             l.record_in(k, 'J', 5, 5, 5, 50);
             l.record_in(l.t.node(1, k), 'K');
         }},
    };
    for (const blocker& b : blockers) {
        located l({{0, 200, 400}, {0, 100, 200, 300, 400}, "IX/DY/EZ/JK"});
        ls_logical_node* item = l.t.node(0);
        l.record_in(item, 'I', 10, 10, 10, 60);
        ls_logical_node* data = l.t.node(1, item);
        l.record_in(data, 'D');
        b.fill(l);
        ASSERT_EQ(l.run(), 0u) << b.what;
        ASSERT_EQ(data->connected_count, 1u) << b.what;
        const ocr_rect d = l.cell_box('D'), e = l.cell_box('E');
        expect_box(data->connected[0], box(d.left, d.top, e.right, e.bottom));
        EXPECT_EQ(l.at(0, 0).cell_class, 0x010) << b.what;  // a step exists, none extends
    }
}

TEST(DataLocation, MapCellsWithoutATableCellTakeNoPartAndBadOwnersStop) {
    located l({{0, 200, 400}, {0, 100, 200}, "A./BC"});
    ls_logical_node* item = l.t.node(0);
    l.record_in(item, 'A', 10, 10, 100, 40);
    ls_logical_node* data = l.t.node(1, item);
    l.t.record(data, box(250, 20, 350, 60), {l.area});
    ASSERT_EQ(l.run(), 0u);
    EXPECT_EQ(l.at(0, 1).cell_class, 0x100);
    EXPECT_EQ(l.at(0, 0).cell_class, 0x200);  // the right neighbour is no candidate
    EXPECT_EQ(data->candidate_count, 1);

    located bad({{0, 200}, {0, 100}, "A"});
    ls_logical_node* odd = bad.t.node(2);
    bad.record_in(odd, 'A');
    EXPECT_EQ(bad.run(), 0x10000u);
}

TEST(DataLocation, RefusedMemoryAnswers10001) {
    located l({{0, 200, 600}, {0, 100, 200}, "AB/CD"});
    ls_logical_node* item = l.t.node(0);
    l.record_in(item, 'A', 10, 10, 50, 60);
    l.record_in(l.t.node(1, item), 'B', 10, 10, 200, 60);
    ASSERT_EQ(ls_set_subcell_map2(&l.mx->m, &l.m.m, &l.t.t, l.p.d.page, &l.p.d.doc), 0u);
    colortest::reset();
    long refused = 0;
    for (long k = 0; k < 50; ++k) {
        // Fresh working words each time; records added by a finished run stay in the tree.
        colortest::fail_at(k);
        const ocr_status s = fu_fixdatalocation2_map(&l.m.m, nullptr, nullptr, &l.t.t, nullptr);
        const bool was_refused = colortest::was_refused();
        colortest::fail_at(-1);
        if (!was_refused) {
            EXPECT_EQ(s, 0u);
            break;
        }
        EXPECT_EQ(s, 0x10001u) << k;
        ++refused;
    }
    EXPECT_GE(refused, 3);
}

}  // namespace
