// The label table over pages drawn from rows of '#' and '.', labelled by the fast labeller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/lbl.h"

namespace {

// A 1-bit page, row after row with no padding: each row takes w / 8 bytes, so the width has to be
// a multiple of 8 or the last columns have no storage.
struct Page {
    int w, h;
    std::vector<uint8_t> bits;
    Page(int w_, int h_) : w(w_), h(h_), bits(static_cast<size_t>(w_ / 8) * h_, 0) {}
    // The leftmost pixel of a byte is its high bit: x = 10 lands in byte 1 with mask 0x80 >> 2 =
    // 0x20. The OR can only add ink, so a test that needs a hole clears the bits itself.
    // Coordinates are not checked.
    void set(int x, int y) { bits[static_cast<size_t>(y) * (w / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
    // Both corners are inclusive, as in the label boxes, so fill(x, y, x, y) sets one pixel.
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
    }
};

// The first row fixes the width, rounded up to whole bytes: 21 characters give a page 24 pixels
// wide, with paper in the added columns. Later rows must not be longer than the first.
Page draw(const std::vector<std::string>& rows) {
    Page p(static_cast<int>((rows[0].size() + 7) / 8 * 8), static_cast<int>(rows.size()));
    for (int y = 0; y < p.h; ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') p.set(static_cast<int>(x), y);
    return p;
}

// A comparable copy of one LBLITEM, so that a whole item list can be checked with a single
// EXPECT_EQ.
struct Item {
    int x1, y1, x2, y2, kind, flag, depth, label;
    bool operator==(const Item& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && kind == o.kind && flag == o.flag &&
               depth == o.depth && label == o.label;
    }
};
// gtest finds this operator when a comparison fails and prints the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.x1 << "," << i.y1 << "," << i.x2 << "," << i.y2 << " k" << i.kind << " f" << i.flag << " d"
              << i.depth << " L" << i.label << "}";
}

// Everything lbl needs, and what it gave.
struct Table {
    // The -1 values tell "not written" from a real zero. They also keep the destructor's loop over
    // the frames from running when examined was not set.
    int count = 0, rc = -1, isoCount = -1, examined = -1;
    std::vector<XYLABEL> records = std::vector<XYLABEL>(0x80000);
    std::vector<XYLABEL> inner = std::vector<XYLABEL>(kInnerRecords);
    std::vector<LBLINF> inf;
    std::vector<LBLNEAR> near;
    std::vector<LBLISO> iso;
    std::vector<LBLFRAME> frames;

    // Labels the page, then runs lbl on the result. The order matters: the label count sizes the
    // per-label tables, and the two global pointers must be set before lbl is called. Failures of
    // the labeller are negative, hence the check against 0.
    explicit Table(Page& p) {
        std::unique_ptr<uint8_t[]> work(new uint8_t[0x3000000]);
        XYLABEL* rec = records.data();
        EXPECT_LE(0, lbefs_xy2(p.bits.data(), nullptr, work.get(), p.w, 0, 0, p.w - 1, p.h - 1, &count, &rec));
        // Labels count from 1, so tables indexed by label need one entry more than there are
        // labels; entry 0 stands for no label.
        const size_t n = static_cast<size_t>(count) + 1;
        inf.resize(n), near.resize(n), iso.resize(n), frames.resize(n);
        std::vector<LBLITEM> items(kLabelItems);
        std::vector<int32_t> others(n), contained(n), order(n), area(n), map(kSearchMapEntries),
            lines(kSearchMapEntries);
        // These globals point into vectors local to the constructor. They are reset at its end,
        // since they would dangle once it returns.
        lbl_order = order.data();
        lbl_area = area.data();
        XYLABEL* in = inner.data();
        // Kept to check that lbl hands the page bits back unchanged, whatever it does to them
        // while it runs.
        const std::vector<uint8_t> before = p.bits;
        rc = lbl(p.bits.data(), nullptr, map.data(), lines.data(), work.get(), p.w, p.h, count, &rec, &in, inf.data(),
                 near.data(), iso.data(), frames.data(), items.data(), others.data(), contained.data(), &isoCount,
                 &examined);
        EXPECT_EQ(before, p.bits);
        lbl_order = lbl_area = nullptr;
    }
    // The neighbour lists and item lists are allocated during lbl but belong to the caller, so
    // they are released here with the matching ocr_mem_free. The near table is walked in full, the
    // frames only up to the examined count.
    ~Table() {
        for (LBLNEAR& n : near) ocr_mem_free(n.list, OCR_MEM_HERE);
        for (int i = 0; i < examined; ++i) ocr_mem_free(frames[i].items, OCR_MEM_HERE);
    }
    // Copies a frame's items up to the kItemEnd terminator, which is left out. A frame without a
    // list gives an empty vector.
    std::vector<Item> items_of(int frame) const {
        std::vector<Item> out;
        for (const LBLITEM* it = frames[frame].items; it && it->kind != kItemEnd; ++it)
            out.push_back({it->x1, it->y1, it->x2, it->y2, it->kind, it->flag, it->depth, it->label});
        return out;
    }
    // Frames are stored in the order they were examined, not by label, so the position has to be
    // searched for; -1 means the label has no frame.
    int frame_of(int label) const {
        for (int i = 0; i < examined; ++i)
            if (static_cast<int>(frames[i].label) == label) return i;
        return -1;
    }
    // Looks for a box whose top left corner is exactly (x, y), not for the label covering that
    // pixel. The corner itself may be paper. Returns 0 if no box starts there.
    int label_at(int x, int y) const {
        for (int i = 1; i <= count; ++i)
            if (records[i].x1 == x && records[i].y1 == y) return i;
        return 0;
    }
};

TEST(LabelTable, OneLabelIsIsolated) {
    Page p = draw({"........", ".###....", ".#.#....", "........"});
    Table t(p);
    ASSERT_EQ(0, t.rc);
    // A label whose box meets no other goes to the iso table and is not examined as a frame, so
    // the two counts are 1 and 0.
    EXPECT_EQ(1, t.isoCount);
    EXPECT_EQ(0, t.examined);
    EXPECT_EQ(1, t.iso[0].label);
    EXPECT_EQ(1, t.iso[0].y1);  // page coordinates again
    EXPECT_EQ(2, t.iso[0].y2);
    EXPECT_EQ(1, t.inf[1].done);
    EXPECT_EQ(1, t.inf[1].noInner);
}

TEST(LabelTable, AFrameListsItsCellTextByAreaAndTheTextHasNoLists) {
    Page p = draw({
        "#####################",
        "#.........#.........#",
        "#.##..#...#..###....#",
        "#.##......#..#.#....#",
        "#.........#..###....#",
        "#.........#.........#",
        "#####################",
    });
    Table t(p);
    ASSERT_EQ(0, t.rc);
    ASSERT_EQ(4, t.count);
    EXPECT_EQ(0, t.isoCount);
    ASSERT_EQ(4, t.examined);
    // The box areas are 1 for the dot, 4 for the square, 9 for the ring and 21 x 7 = 147 for the
    // frame. Examination runs from small to large, which puts the frame at index 3 and fixes the
    // order of its items below.
    const int frame = t.label_at(0, 0), dot = t.label_at(6, 2), square = t.label_at(2, 2), ring = t.label_at(13, 2);
    EXPECT_EQ(3, t.frame_of(frame));  // examined last
    for (int text : {dot, square, ring}) {
        EXPECT_EQ(nullptr, t.frames[t.frame_of(text)].items);
        EXPECT_EQ(1, t.inf[text].noInner);
    }
    // An item that refers to a whole label carries no box: the label number stands in x1 as well
    // as in label, and the other coordinates are 0.
    const std::vector<Item> want = {{dot, 0, 0, 0, kItemLabel, 1, 1, dot},
                                    {square, 0, 0, 0, kItemLabel, 1, 1, square},
                                    {ring, 0, 0, 0, kItemLabel, 1, 1, ring}};
    EXPECT_EQ(want, t.items_of(3));
    EXPECT_EQ(0, t.frames[3].y1);
    EXPECT_EQ(6, t.frames[3].y2);
    EXPECT_EQ(6, t.inf[frame].y2);
    EXPECT_EQ(6, t.records[frame].y2);
    EXPECT_EQ(2, t.inf[ring].y1);
    EXPECT_EQ(0, t.inf[frame].noInner);
    EXPECT_EQ(3, t.near[frame].containedCount);
}

TEST(LabelTable, TwoIdenticalBoxesContainEachOther) {
    // records as a caller may hold them: two labels with one box, a third elsewhere
    std::vector<XYLABEL> rec = {{0, 0, 0, 0, 0, 0}, {1, 4, 4, 9, 9, 0}, {2, 4, 4, 9, 9, 0}, {3, 20, 4, 22, 6, 0}};
    // Both tables skip entry 0, and the areas are indexed by label. Corners are inclusive, so the
    // twin boxes have (9 - 4 + 1) squared = 36 pixels and the third box 9.
    std::vector<int32_t> order = {0, 1, 2, 3}, area = {0, 36, 36, 9}, others(4), contained(4);
    lbl_order = order.data();
    lbl_area = area.data();
    std::vector<LBLINF> inf(4);
    std::vector<LBLNEAR> near(4);
    std::vector<LBLISO> iso(4);
    EXPECT_EQ(1, lbl_find_neighbours(rec.data(), 3, inf.data(), near.data(), iso.data(), others.data(),
                                     contained.data()));
    for (int l = 1; l <= 2; ++l) {
        EXPECT_EQ(1, near[l].containedCount);
        ASSERT_NE(nullptr, near[l].list);
        // 3 - l is the other twin: 2 for label 1 and 1 for label 2. The zero after it ends the
        // list.
        EXPECT_EQ(3 - l, near[l].list[0]);
        EXPECT_EQ(0, near[l].list[1]);
        EXPECT_EQ(0, inf[l].done);
        ocr_mem_free(near[l].list, OCR_MEM_HERE);
    }
    EXPECT_EQ(3, iso[0].label);
    EXPECT_EQ(nullptr, near[3].list);
    lbl_order = lbl_area = nullptr;
}

// The neighbour lists against the plain pairwise pass, over many small boxes and a few big.
TEST(LabelTable, NeighbourListsMatchThePairwisePass) {
    const int n = 3000;
    std::vector<XYLABEL> rec(n + 1);
    uint32_t seed = 12345;
    auto next = [&](uint32_t m) {
        // The seed is fixed, so each run sees the same boxes. The low 8 bits are shifted out
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % m;
    };
    for (int i = 1; i <= n; ++i) {
        // Every 500th box is big, six in all. The largest possible coordinate is 1999 + 600 + 899
        // = 3498, well inside uint16_t.
        const bool big = i % 500 == 0;
        const int x = static_cast<int>(next(2000)), y = static_cast<int>(next(2000));
        const int w = big ? 600 + static_cast<int>(next(900)) : 1 + static_cast<int>(next(40));
        const int h = big ? 300 + static_cast<int>(next(900)) : 1 + static_cast<int>(next(40));
        rec[i] = XYLABEL{i, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(x + w),
                         static_cast<uint16_t>(y + h), 0};
    }
    std::vector<int32_t> order(n + 1), area(n + 1), others(n + 1), contained(n + 1);
    for (int i = 1; i <= n; ++i) order[i] = i, area[i] = (rec[i].y2 - rec[i].y1 + 1) * (rec[i].x2 - rec[i].x1 + 1);
    lbl_order = order.data();
    lbl_area = area.data();
    // The search is given labels sorted by area. The expected lists below walk the same order
    // array, so even ties among equal areas come out in the same sequence.
    lbl_sort_by_area(1, n);
    std::vector<LBLINF> inf(n + 1);
    std::vector<LBLNEAR> near(n + 1);
    std::vector<LBLISO> iso(n + 1);
    const int isolated =
        lbl_find_neighbours(rec.data(), n, inf.data(), near.data(), iso.data(), others.data(), contained.data());
    int wantIsolated = 0;
    for (int i = 1; i <= n; ++i) {
        const XYLABEL& a = rec[order[i]];
        std::vector<int32_t> in, out;
        for (int j = 1; j <= n; ++j) {
            const XYLABEL& b = rec[order[j]];
            // Inclusive corners mean that boxes sharing one pixel column or row count as
            // neighbours, while boxes that merely lie side by side do not. Of the neighbours,
            // those wholly within a, equal boxes included, go to in; partly overlapping and
            // enclosing ones go to out.
            if (j == i || a.x2 < b.x1 || a.y2 < b.y1 || b.x2 < a.x1 || b.y2 < a.y1) continue;
            (b.x1 >= a.x1 && b.y1 >= a.y1 && b.x2 <= a.x2 && b.y2 <= a.y2 ? in : out).push_back(order[j]);
        }
        const LBLNEAR& got = near[order[i]];
        if (in.empty() && out.empty()) {
            ++wantIsolated;
            EXPECT_EQ(nullptr, got.list);
            continue;
        }
        // The list layout under test is contained labels first, then the other neighbours, then a
        // terminating 0.
        in.insert(in.end(), out.begin(), out.end());
        in.push_back(0);
        ASSERT_NE(nullptr, got.list);
        EXPECT_EQ(in, std::vector<int32_t>(got.list, got.list + in.size()));
        // By now in holds both groups and the terminator: with 2 contained and 3 others its size
        // is 6, and 6 - 1 - 3 gives back 2.
        EXPECT_EQ(in.size() - 1 - out.size(), got.containedCount);
        ocr_mem_free(got.list, OCR_MEM_HERE);
    }
    EXPECT_EQ(wantIsolated, isolated);
    lbl_order = lbl_area = nullptr;
}

// A stable sort would leave the equal areas as 1, 2, 4, 6, but the expected order is 4, 6, 2, 1.
// Item and neighbour lists follow this order, so swapping in another sort changes results even
// though the areas are still ascending.
TEST(LabelTable, EqualAreasKeepThePartitionOrder) {
    // the engine's quicksort over four equal areas and two others
    std::vector<int32_t> area = {0, 4, 4, 1, 4, 9, 4};
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5, 6};
    lbl_area = area.data();
    lbl_order = order.data();
    lbl_sort_by_area(1, 6);
    EXPECT_EQ((std::vector<int32_t>{0, 3, 4, 6, 2, 1, 5}), order);
    lbl_order = lbl_area = nullptr;
}

// A rectangle with a gap in its left edge; a larger label enters through the gap and forms
// a ring inside; a spur of the rectangle's right edge reaches into the ring through a gap.
Page ring_through_gap(int k) {
    Page p(64 * k, 72 * k);
    // Scales a drawing in unit cells: each cell becomes a k x k block, so the last pixel of cell
    // x2 is x2 * k + k - 1. With k = 6, cell 20 covers pixels 120 to 125.
    auto f = [&](int x1, int y1, int x2, int y2) { p.fill(x1 * k, y1 * k, x2 * k + k - 1, y2 * k + k - 1); };
    f(20, 10, 59, 10), f(20, 49, 59, 49), f(59, 10, 59, 49);  // rectangle
    f(20, 10, 20, 26), f(20, 34, 20, 49);                     // its left edge around the gap
    f(40, 30, 58, 30);                                        // the spur
    f(0, 0, 1, 69), f(0, 30, 30, 30);                         // the larger label's lead-in
    f(30, 22, 45, 22), f(30, 38, 45, 38), f(30, 22, 30, 38);  // its ring
    f(45, 22, 45, 27), f(45, 33, 45, 38);
    return p;
}

void expect_ring_through_gap_items(int k) {
    Page p = ring_through_gap(k);
    Table t(p);
    ASSERT_EQ(0, t.rc);
    ASSERT_EQ(2, t.count);
    const int rect = t.label_at(20 * k, 10 * k), larger = t.label_at(0, 0);
    ASSERT_NE(0, rect * larger);
    auto b = [&](int x1, int y1, int x2, int y2, int kind, int flag, int depth) {
        return Item{x1 * k, y1 * k, x2 * k + k - 1, y2 * k + k - 1, kind, flag, depth, 0};
    };
    // The first item is the larger label's part inside the rectangle: its ring spans x 30 to 45
    // and y 22 to 38, and the lead-in stretches that to the rectangle's left edge at x = 20. The
    // outline items, one level deeper, are the rectangle's own ink cut to this box: the left edge
    // above the gap, the spur from 40 to 45, and the left edge below the gap.
    const std::vector<Item> want = {b(20, 22, 45, 38, kItemInside, 0, 1), b(20, 22, 20, 26, kItemOutline, 0, 2),
                                    b(40, 30, 45, 30, kItemOutline, 0, 2), b(20, 34, 20, 38, kItemOutline, 0, 2)};
    EXPECT_EQ(want, t.items_of(t.frame_of(rect)));
    // The larger label does not repeat the pieces; it only refers to the rectangle, with flag 0.
    const std::vector<Item> ref = {{rect, 0, 0, 0, kItemLabel, 0, 1, rect}};
    EXPECT_EQ(ref, t.items_of(t.frame_of(larger)));
}

TEST(NestedSearch, TheRingThroughAGapGivesTheEnteringPieceAndTheOutlinePieces) { expect_ring_through_gap_items(1); }

TEST(NestedSearch, ScaledPastTheMapBoundTheBigBoxSearchGivesTheSameItems) {
    const int k = 6;  // the entering piece: 102 x 156 pixels
    // This evaluates to 104 * 170 * 4 = 70720. A scale of 5 would give 87 * 144 * 4 = 50112 and
    // stay under the bound, so 6 is the smallest scale that reaches the other search.
    EXPECT_GT((17 * k + 2) * (26 * k + 14) * 4, 65536);
    expect_ring_through_gap_items(k);
}

TEST(NestedSearch, ATraceFromAHoleReturnsTheEnclosingOutline) {
    Page p(48, 40);
    p.fill(10, 10, 30, 30);
    // Cuts an 11 x 11 hole out of the block; the 6 is the row length in bytes of a 48 pixel wide
    // page.
    for (int y = 15; y <= 25; ++y)
        for (int x = 15; x <= 25; ++x) p.bits[static_cast<size_t>(y) * 6 + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    const TraceImage img{p.bits.data(), 48, 40};
    LblBox box{};
    // The start (20, 26) is the ink pixel just below the hole, and (20, 14) further down is the
    // one just above it. Following the hole's own border would give a box near 14 to 26, so the
    // expected 10 to 30 shows that the trace got out to the block's outer edge.
    ASSERT_TRUE(trace_outer_contour(img, 20, 26, 6, 1, &box));
    EXPECT_EQ((LblBox{10, 10, 30, 30}), box);
    ASSERT_TRUE(trace_outer_contour(img, 20, 14, 2, 1, &box));
    EXPECT_EQ((LblBox{10, 10, 30, 30}), box);
    ASSERT_TRUE(trace_outer_contour(img, 30, 10, 6, 1, &box));  // from the outside
    EXPECT_EQ((LblBox{10, 10, 30, 30}), box);
}

}  // namespace
