#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "color_alloc.h"
#include "vda_area.h"

namespace {

bool same(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A page of characters, area records, text blocks and a tree of DATA and ITEM nodes.
struct AreaPage {
    std::deque<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> char_ptrs;
    std::deque<ocr_doc_area> areas;
    std::vector<ocr_doc_area*> area_ptrs;
    std::deque<ocr_doc_block> blocks;
    std::vector<ocr_doc_block*> block_ptrs;
    std::deque<ls_char_info> records;
    std::deque<std::vector<ls_char_info*>> node_records;
    std::deque<ls_logical_node> nodes;
    std::vector<ls_logical_node*> node_ptrs;
    ocr_document_structure doc{};
    ls_logical_tree tree{};

    void ch(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
        ocr_doc_char c{};
        c.rect = {l, t, r, b};
        chars.push_back(c);
        char_ptrs.push_back(&chars.back());
    }
    void row(uint16_t first_left, int n, uint16_t pitch = 20) {
        for (int i = 0; i < n; ++i) ch(uint16_t(first_left + pitch * i), 10, uint16_t(first_left + pitch * i + 10), 30);
    }
    void area(ocr_rect r) {
        ocr_doc_area a{};
        a.rect = r;
        areas.push_back(a);
        area_ptrs.push_back(&areas.back());
    }
    void block(int32_t kind, ocr_rect r) {
        ocr_doc_block b{};
        b.kind = kind;
        b.rect = r;
        blocks.push_back(b);
        block_ptrs.push_back(&blocks.back());
    }
    ls_char_info* record(uint32_t type, ocr_rect r, uint32_t char_count, uint32_t area_flag = 0) {
        ls_char_info c{};
        c.Area_flag = area_flag;
        c.left = r.left;
        c.top = r.top;
        c.right = r.right;
        c.bottom = r.bottom;
        c.char_count = char_count;
        records.push_back(c);
        node_records.push_back({&records.back()});
        ls_logical_node n{};
        n.Node_TYPE = type;
        n.connected = node_records.back().data();
        n.connected_count = 1;
        nodes.push_back(n);
        node_ptrs.push_back(&nodes.back());
        return &records.back();
    }
    ocr_rect grow(const ls_char_info* r) {
        doc.chars = char_ptrs.data();
        doc.char_count = uint32_t(char_ptrs.size());
        doc.areas = area_ptrs.data();
        doc.area_count = uint32_t(area_ptrs.size());
        doc.blocks = block_ptrs.data();
        doc.block_count = uint32_t(block_ptrs.size());
        tree.nodes = node_ptrs.data();
        tree.node_count = uint32_t(node_ptrs.size());
        ocr_rect out{};
        EXPECT_EQ(vda_setarea(r, 2.0f, &doc, &tree, &out), 0u);
        return out;
    }
};

TEST(VdaSetArea, RowWithinTheStepIsAbsorbed) {
    AreaPage p;
    p.row(10, 4);  // 10-20, 30-40, 50-60, 70-80
    p.ch(200, 10, 210, 30);  // far beyond the step
    const ls_char_info* r = p.record(1, {10, 10, 20, 30}, 1);  // w = 11 x 2 = 22
    EXPECT_TRUE(same(p.grow(r), {10, 10, 80, 30}));

    // Listed right to left, each character comes within the step only after the one before it
    // was absorbed: only a fresh scan after every merge reaches them all.
    AreaPage q;
    for (uint16_t left : {70, 50, 30}) q.ch(left, 10, uint16_t(left + 10), 30);
    const ls_char_info* s = q.record(1, {10, 10, 20, 30}, 1);
    EXPECT_TRUE(same(q.grow(s), {10, 10, 80, 30}));
}

TEST(VdaSetArea, AnotherDataAreaStopsEverything) {
    AreaPage p;
    p.row(10, 4);
    const ls_char_info* r = p.record(1, {10, 10, 20, 30}, 1);
    p.record(1, {15, 20, 25, 40}, 1);  // overlaps the area
    EXPECT_TRUE(same(p.grow(r), {10, 10, 20, 30}));
    // Nothing is scanned: not even the list of the neighbouring lines' characters is made.
    ocr_rect out{};
    colortest::fail_at(0);
    EXPECT_EQ(vda_setarea(r, 2.0f, &p.doc, &p.tree, &out), 0u);
    colortest::reset();
    EXPECT_TRUE(same(out, {10, 10, 20, 30}));
    // Not when the other record is cell-based.
    p.records.back().Area_flag = 1;
    EXPECT_TRUE(same(p.grow(r), {10, 10, 80, 30}));
}

TEST(VdaSetArea, CharacterCountZeroStepsTwiceTheHeight) {
    // Height 21: w = 42, so a character starting at 20 + 42 joins, one at 63 does not.
    for (uint16_t left : {62, 63}) {
        AreaPage p;
        p.ch(left, 10, uint16_t(left + 10), 30);
        const ls_char_info* r = p.record(1, {10, 10, 20, 30}, 0);
        EXPECT_EQ(p.grow(r).right, left == 62 ? 72 : 20) << left;
    }
}

// Each blocker stops the growing at 40 over the row 10-20, 30-40, 50-60, 70-80 (50-60 reaching to 45).
TEST(VdaSetArea, BlockersStopTheGrowing) {
    struct Case {
        const char* what;
        void (*add)(AreaPage&);
        uint16_t right;
    };
    const Case cases[] = {
        {"line below", [](AreaPage& p) { p.ch(52, 42, 58, 55); }, 40},
        {"cell", [](AreaPage& p) { p.area({0, 0, 45, 60}); }, 40},
        {"table block", [](AreaPage& p) { p.block(1, {48, 0, 100, 12}); }, 40},
        {"text block", [](AreaPage& p) { p.block(0, {48, 0, 100, 12}); }, 80},
        {"item area", [](AreaPage& p) { p.record(0, {55, 0, 58, 12}, 1); }, 40},
        {"cell-based data area", [](AreaPage& p) { p.record(1, {55, 0, 58, 12}, 1, 1); }, 80},
    };
    for (const Case& c : cases) {
        AreaPage p;
        p.row(10, 2);
        p.ch(50, 10, 60, 45);
        p.ch(70, 10, 80, 30);
        const ls_char_info* r = p.record(1, {10, 10, 20, 30}, 1);
        c.add(p);
        const ocr_rect got = p.grow(r);
        EXPECT_EQ(got.right, c.right) << c.what;
        EXPECT_EQ(got.left, 10) << c.what;
    }
}

TEST(VdaSetArea, MemoryFailureLeavesTheArea) {
    AreaPage p;
    p.row(10, 4);
    const ls_char_info* r = p.record(1, {10, 10, 20, 30}, 1);
    p.grow(r);
    ocr_rect out{};
    colortest::fail_at(0);
    EXPECT_EQ(vda_setarea(r, 2.0f, &p.doc, &p.tree, &out), 0x10001u);
    colortest::reset();
    EXPECT_TRUE(same(out, {10, 10, 20, 30}));
}

TEST(VdaLayoutWalk, FindAndWiden) {
    // page > table > cells A (0-50) and B (60-100); A > table > cell A1 (0-20).
    std::deque<ocr_doc_area> a(4);
    std::deque<ocr_doc_block> b(3);
    std::vector<ocr_doc_area*> page_cells{&a[1], &a[2]}, a_cells{&a[3]};
    std::vector<ocr_doc_block*> page_blocks{&b[0]}, a_blocks{&b[1], &b[2]};
    a[0].rect = {0, 0, 200, 200};
    a[1].rect = {0, 0, 50, 50};
    a[2].rect = {60, 0, 100, 50};
    a[3].rect = {0, 0, 20, 20};
    b[0] = ocr_doc_block{};
    b[0].kind = 1;
    b[0].areas = page_cells.data();
    b[0].area_count = 2;
    b[1].kind = 0;  // not a table: not entered
    b[1].areas = a_cells.data();
    b[1].area_count = 1;
    b[2].kind = 1;
    b[2].areas = a_cells.data();
    b[2].area_count = 1;
    a[0].blocks = page_blocks.data();
    a[0].block_count = 1;
    a[1].blocks = a_blocks.data();
    a[1].block_count = 2;

    ocr_rect out{};
    int32_t visits = 0;
    const ocr_rect in_a1{5, 5, 10, 10};
    EXPECT_EQ(vda_find_block(&a[0], &in_a1, &out, &visits), 0);
    EXPECT_TRUE(same(out, a[3].rect));
    EXPECT_EQ(visits, 3);  // A, A1, B
    const ocr_rect nowhere{150, 150, 160, 160};
    visits = 0;
    vda_find_block(&a[0], &nowhere, &out, &visits);
    EXPECT_TRUE(same(out, a[0].rect));

    // Widening out of A1 over a target reaching into A: A is the last block not inside A1.
    const ocr_rect across{5, 5, 40, 10};
    visits = 0;
    vda_widen_block(&a[0], &across, &a[3].rect, &out, &visits);
    EXPECT_TRUE(same(out, a[1].rect));
    // Inside A every visited block is within A: the page box.
    visits = 0;
    vda_widen_block(&a[0], &across, &a[1].rect, &out, &visits);
    EXPECT_TRUE(same(out, a[0].rect));
}

}  // namespace
