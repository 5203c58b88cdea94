/*
 * Checks the candidate lattice of a text line, from the nodes for single pieces and combined runs
 * to the cheapest path through them. lattice_line builds a real line with its nodes and is used
 * for combining, character cells, classification and the page lattice, while path_lattice fills
 * nodes by hand so that costs can be computed on paper. A node covers the segments first to last
 * of its line and points to a candidate list ordered as code and distance pairs. Some tests
 * replace the global reader pointer or set the global encoding mode, and both have to be put back
 * for the tests that follow.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "globaldata.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "search_line.h"
#include "tools.h"

using namespace ocrtest;

namespace {

// One line of the given node boxes, with its nodes, its candidates and a thread record.
struct lattice_line {
    line_list list;
    ocr_thread_data thread{};
    ocr_work_area work{};
    std::vector<ocr_cand_node> nodes;
    std::vector<ocr_cand_entry> lists;
    // work points at the thread member of the same object, and the destructor frees the page
    // lattice, so an object must not be copied: the copy would refer to the other's thread and
    // free the same lattice again.
    lattice_line(const std::vector<box>& boxes, int direction = 1, uint16_t options = 0) {
        lines_from_boxes(list, {boxes}, direction);
        thread.option_flags = options;
        thread.category_mask = 0xFFFF;
        work.thread = &thread;
        nodes.assign(OCR_LATTICE_NODES, ocr_cand_node{});
    }
    // Releases what langseg_append_page_lattice attached to work; the nodes and lists are vectors
    // and free themselves.
    ~lattice_line() { langseg_free_page_lattice(&work); }
    ocr_line_record& line() { return list[0]; }
    // Elementary then combined nodes; their total.
    int build(int b, int* error = nullptr, int capacity = OCR_LATTICE_NODES) {
        const int n = lattice_make_elementary_nodes(nodes.data(), capacity, line().nodes);
        int e = 0;
        // Combined nodes go directly behind the n elementary ones, and n is passed on so that the
        // capacity applies to both kinds together.
        const int m = kdseg_make_combined_nodes(nodes.data() + n, line().nodes, line().direction == 2, b, b, n,
                                                capacity, &e, &work);
        if (error) *error = e;
        return n + m;
    }
};

// Lays boxes of the given widths side by side from x = 0, all from row 0 down to height - 1.
// Widths {9, 9} give columns 0 to 8 and 10 to 18.
std::vector<box> row(const std::vector<int>& widths, int height, int gap = 1) {
    std::vector<box> out;
    int x = 0;
    for (int w : widths) {
        out.push_back({x, 0, x + w - 1, height - 1});
        x += w + gap;
    }
    return out;
}

// The (first, last) pairs of the nodes in the half-open index range from..to, in storage order.
std::vector<std::pair<int, int>> runs(const lattice_line& l, int from, int to) {
    std::vector<std::pair<int, int>> out;
    for (int i = from; i < to; ++i) out.push_back({l.nodes[size_t(i)].first, l.nodes[size_t(i)].last});
    return out;
}

TEST(Lattice, CombinedNodesCoverEveryRunWithinTheLengthLimit) {
    // Six pieces 9 wide with gaps of 1 under b = 40: runs up to 60 (6b/4) or 80 (8b/4) long.
    for (uint16_t options : {uint16_t(0), uint16_t(OCR_OPT_WIDE_CANDIDATES)}) {
        lattice_line l(row({9, 9, 9, 9, 9, 9}, 20), 1, options);
        const int total = l.build(40);
        const int limit = options ? 80 : 60;
        // Piece i starts at 10i and ends at 10i + 8, so run (0, 5) measures 58. The length is last
        // column minus first, without adding 1. Runs are expected by first piece, then by last.
        std::vector<std::pair<int, int>> want;
        for (int i = 0; i < 6; ++i)
            for (int j = i + 1; j < 6; ++j)
                if ((j * 10 + 8) - i * 10 <= limit) want.push_back({i, j});
        // Indices 0 to 5 are the elementary nodes, so combined ones begin at 6. The first, (0, 1),
        // has the union of both boxes, columns 0 to 18.
        EXPECT_EQ(runs(l, 6, total), want) << options;
        const ocr_cand_node& c = l.nodes[6];  // (0, 1)
        EXPECT_EQ(c.x1, 0);
        EXPECT_EQ(c.x2, 18);
        EXPECT_EQ(c.y2, 19);
    }
    // A full node (40 x 40 for b = 40) breaks every run through it.
    lattice_line l(row({9, 9, 40, 9, 9}, 40), 1);
    // The outer pieces are cut to rows 10 to 29, so only the middle one stays 40 x 40. The runs
    // (0, 1) and (3, 4) on either side survive, and nothing spans piece 2.
    for (int k : {0, 1, 3, 4}) {
        l.line().nodes[k].height = 20;
        l.line().nodes[k].y = 10;
    }
    const int total = l.build(40);
    EXPECT_EQ(runs(l, 5, total), (std::vector<std::pair<int, int>>{{0, 1}, {3, 4}}));
    EXPECT_EQ(l.nodes[5].y1, 10);
}

TEST(Lattice, NodeLimitAndLengthOfAVerticalRun) {
    lattice_line l(row({9, 9, 9, 9}, 20), 1);
    int error = 0;
    const int n = lattice_make_elementary_nodes(l.nodes.data(), 5, l.line().nodes);
    ASSERT_EQ(n, 4);
    // Four elementary nodes leave one free place, too few for the runs of this line. The call then
    // reports error 8 and a count of 0 instead of a partial set.
    EXPECT_EQ(kdseg_make_combined_nodes(l.nodes.data() + n, l.line().nodes, 0, 40, 40, n, 5, &error, &l.work), 0);
    EXPECT_EQ(error, 8);
    EXPECT_EQ(lattice_make_elementary_nodes(l.nodes.data(), 3, l.line().nodes), -1);
    // Vertical: (5 x b) / 4 along y.
    lattice_line v({{0, 0, 19, 9}, {2, 11, 17, 20}, {0, 22, 21, 31}, {0, 33, 19, 45}}, 2);
    // The limit is 5 x 20 / 4 = 25. Neighbouring pairs measure 20, 20 and 23 and fit, while (0, 2)
    // measures 31 and does not.
    const int total = v.build(20, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(runs(v, 4, total), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(v.nodes[4].x1, 0);
    EXPECT_EQ(v.nodes[4].x2, 19);
}

TEST(Lattice, CharacterCells) {
    // One node 10 wide in a line 30 high: across the line box, along widened by (30 - 10) / 2.
    lattice_line one({{50, 0, 59, 29}});
    one.build(30);
    int16_t cell[4];
    kdrec2_make_candidate_box(&one.nodes[0], cell, &one.line(), 0, 30);
    EXPECT_EQ((std::vector<int>(cell, cell + 4)), (std::vector<int>{40, 0, 69, 29}));
    // A short node widened across to the minimum size, shared by the room on each side.
    lattice_line two({{0, 0, 19, 39}, {30, 20, 39, 29}, {50, 0, 69, 39}});
    two.build(40);
    // The neighbours end at column 19 and start at column 50, which leaves the middle node columns
    // 20 to 49 to grow into.
    kdrec2_make_candidate_box(&two.nodes[1], cell, &two.line(), 0, 30);
    // Across: [20, 29] grows by 20 -> 20 x 20 / 30 = 13 up, 20 x 10 / 30 = 6 down (e = 29).
    // Along: room 20..49 (r = 30), each side by 10 x 19 / 20 = 9.
    EXPECT_EQ((std::vector<int>(cell, cell + 4)), (std::vector<int>{21, 7, 48, 35}));
}

// A reader double: answers scripted first-pass and second-pass lists.
struct scripted_reader {
    // The reader is called through a plain function pointer that carries no object, so script and
    // records are static and each test must reset those it checks.
    static std::vector<ocr_cand_entry> pass[2];
    static int calls[2];
    static std::vector<uint32_t> categories;
    static ocr_thread_data* thread;
    static int read(const uint16_t*, ocr_cand_entry* c, const uint8_t*, int, int count, int, int* status,
                    const ocr_code_restriction*, ocr_read_options* o, ocr_work_area*) {
        // norm_mode tells the passes apart: zero is the first read of a node, nonzero the second.
        const int p = o->norm_mode ? 1 : 0;
        ++calls[p];
        // Records the mask in force during the call, which the classifier may have changed for
        // this node only.
        categories.push_back(thread->category_mask);
        for (size_t i = 0; i < pass[p].size() && int(i) < count; ++i) c[i] = pass[p][i];
        *status = 0;
        // Returns the best distance like a reader, or 3000 when the script is empty.
        return pass[p].empty() ? 3000 : pass[p][0].distance;
    }
};
std::vector<ocr_cand_entry> scripted_reader::pass[2];
int scripted_reader::calls[2];
std::vector<uint32_t> scripted_reader::categories;
ocr_thread_data* scripted_reader::thread;

// First and second distances whose confidence x 1000 truncates to `wanted`.
std::pair<uint16_t, uint16_t> distances_for(int wanted) {
    // Searches for a pair that hits the wanted value exactly. The inner loop raises d2, and with
    // it the confidence, so passing the target means this d1 cannot reach it. {0, 0} means that no
    // pair was found, which the caller asserts against.
    for (int d1 = 100; d1 < 3000; ++d1)
        for (int d2 = d1; d2 < 2 * d1; ++d2) {
            const uint16_t l[4] = {0x41, uint16_t(d1), 0x42, uint16_t(d2)};
            const int c = int(tools_candidate_confidence(l) * 1000.0f);
            if (c == wanted) return {uint16_t(d1), uint16_t(d2)};
            if (c > wanted) break;
        }
    return {0, 0};
}

TEST(Lattice, WideCandidateModeReadsTwiceBelowConfidence801) {
    // The two values sit on either side of the threshold: 800 must cause a second read and 801
    // must not.
    for (int conf : {800, 801}) {
        const auto [d1, d2] = distances_for(conf);
        ASSERT_NE(d1, 0) << conf;
        // Keeps the first-pass distance of 0x41 below the 1200 that the second pass gives to the
        // same code.
        ASSERT_LT(d1, 1000);
        lattice_line l({{0, 0, 29, 29}}, 1, OCR_OPT_WIDE_CANDIDATES);
        l.build(30);
        scripted_reader::thread = &l.thread;
        scripted_reader::pass[0] = {{0x41, d1}, {0x42, d2}};
        scripted_reader::pass[1] = {{0x43, 90}, {0x41, 1200}};
        scripted_reader::calls[0] = scripted_reader::calls[1] = 0;
        // The reader pointer is global, so the real reader goes back in after the call; later
        // tests rely on it.
        kdrec2_read_char = scripted_reader::read;
        std::vector<ocr_cand_entry> lists(OCR_LATTICE_CANDIDATES);
        ASSERT_EQ(kdrec2_classify_nodes(l.nodes.data(), 1, lists.data(), &l.line(), 10, nullptr, 0, 30, 30, nullptr,
                                        &l.work),
                  0);
        kdrec2_read_char = search_line_recognize_char;
        EXPECT_EQ(scripted_reader::calls[1], conf == 800 ? 1 : 0);
        if (conf == 800) {
            // The node takes the best distance of both passes, here 90 from the second one. The
            // lists are merged with 0x41 present twice, once from each pass, and a zero code ends
            // them.
            EXPECT_EQ(l.nodes[0].distance, 90);
            const std::vector<uint16_t> codes = {lists[0].code, lists[1].code, lists[2].code, lists[3].code, lists[4].code};
            EXPECT_EQ(codes, (std::vector<uint16_t>{0x43, 0x41, 0x42, 0x41, 0}));
        } else {
            EXPECT_EQ(l.nodes[0].distance, d1);
            EXPECT_EQ(lists[0].code, 0x41);
            EXPECT_EQ(lists[2].code, 0);
        }
    }
}

TEST(Lattice, TinyNodesAndSmallMarks) {
    // A node under a tenth of b both ways is not read: 0xFFFD and 3000 (the real reader).
    lattice_line l({{0, 0, 29, 29}, {31, 25, 32, 26}});
    l.build(30);
    std::vector<ocr_cand_entry> lists(2 * OCR_LATTICE_CANDIDATES);
    // Only node 1 is classified. It is 2 x 2, below 30 / 10 = 3 both ways.
    ASSERT_EQ(kdrec2_classify_nodes(l.nodes.data() + 1, 1, lists.data(), &l.line(), 10, nullptr, 0, 30, 30, nullptr,
                                    &l.work),
              0);
    EXPECT_EQ(lists[0].code, 0xFFFD);
    EXPECT_EQ(l.nodes[1].distance, 3000);
    // A small mark is read with the category word narrowed to its symbol and kana bits.
    scripted_reader::thread = &l.thread;
    scripted_reader::pass[0] = {{0x2C, 50}};
    scripted_reader::categories.clear();
    kdrec2_read_char = scripted_reader::read;
    l.thread.category_mask = 0x1FFFF;
    ASSERT_EQ(kdrec2_classify_nodes(l.nodes.data(), 2, lists.data(), &l.line(), 10, nullptr, 0, 30, 30, nullptr,
                                    &l.work),
              0);
    kdrec2_read_char = search_line_recognize_char;
    // One entry for each node: the scripted reader is called even for the 2 x 2 node, so the
    // refusal seen above comes from the real reader and not from the classifier. The full mask is
    // back in place after the call.
    EXPECT_EQ(scripted_reader::categories, (std::vector<uint32_t>{0x1FFFF, 0x1440}));
    EXPECT_EQ(l.thread.category_mask, 0x1FFFFu);
}

TEST(Lattice, PiecesBetweenFullVerticalCharactersAreUnited) {
    // a = 30; full characters at 0..29 and 60..89; the room between holds the pieces.
    const struct {
        // Rows are counted between the pieces: 42 to 48 leaves 5 free rows and 42 to 47 leaves 4,
        // which is the difference between refusal and union. In the last case 10 rows lie between,
        // but both pieces are 9 high and thus under 30 / 3 = 10. In the first case the middle
        // piece is the widest, columns 3 to 26, yet the result is 5 to 24, as only the outer
        // pieces count.
        std::vector<box> pieces;
        bool united;
        int x, width;  // of the united piece: from the first and the last piece
    } cases[] = {
        {{{5, 31, 24, 39}, {3, 41, 26, 48}, {6, 50, 22, 58}}, true, 5, 20},  // three pieces
        {{{5, 31, 24, 42}, {3, 48, 26, 59}}, false, 0, 0},                   // two 12 high, 5 apart
        {{{5, 31, 24, 42}, {3, 47, 26, 58}}, true, 3, 24},                   // two, 4 apart (a / 6 = 5)
        {{{5, 31, 24, 39}, {3, 50, 26, 58}}, true, 3, 24},                   // two, each under a / 3
    };
    for (const auto& c : cases) {
        std::vector<box> boxes = {{0, 0, 29, 29}};
        boxes.insert(boxes.end(), c.pieces.begin(), c.pieces.end());
        boxes.push_back({0, 60, 29, 89});
        line_list l;
        lines_from_boxes(l, {boxes}, 2);
        int err = 0;
        kdrec_sort_line_chars(l[0].nodes, 1, l[0].count, &err);
        std::vector<ocr_char_node> out(boxes.size());
        int count = 0;
        lattice_merge_between_full_chars(l[0].nodes, 30, &count, out.data());
        // United leaves three nodes, the two full characters and the joined piece between them.
        ASSERT_EQ(count, c.united ? 3 : int(boxes.size()));
        if (c.united) {
            EXPECT_EQ(out[1].x, c.x);
            EXPECT_EQ(out[1].y, 31);
            EXPECT_EQ(out[1].width, c.width);
            // Rows 31 to 58 make 28 for each united case.
            EXPECT_EQ(out[1].height, 28);
            // The links must run through the output array; pointers into the old line would bypass
            // the joined piece.
            EXPECT_EQ(out[1].next, &out[2]);
            EXPECT_EQ(out[2].prev, &out[1]);
            EXPECT_EQ(out[2].next, nullptr);
        }
    }
}

// Appends the same line three times and checks that segment numbers, links and candidate lists
// continue as if it were one long line.
TEST(Lattice, AppendedLinesNumberTheirSegmentsOn) {
    lattice_line a(row({9, 9, 9}, 20), 1, OCR_OPT_LANGUAGE_MODULE);
    // Three pieces give three elementary nodes and the runs (0, 1), (0, 2) and (1, 2), so na is 6.
    const int na = a.build(40);
    std::vector<ocr_cand_entry> lists(size_t(na) * OCR_LATTICE_CANDIDATES);
    for (int i = 0; i < na; ++i) {
        a.nodes[size_t(i)].candidates = &lists[size_t(i) * OCR_LATTICE_CANDIDATES];
        a.nodes[size_t(i)].candidates[0] = {uint16_t(i == 0 ? 0x2E21 : 0x41), 100};
        a.nodes[size_t(i)].candidates[1] = {0x42, 300};
    }
    // build() puts the elementary nodes first, but the expected order is by first, then last
    // segment. Each node carries its list pointer along when it moves.
    std::sort(a.nodes.begin(), a.nodes.begin() + na, kdrec_compare_range);
    // The running total is handed back in with each call and tells where the next line is
    // appended.
    int accumulated = 0, error = 0;
    langseg_append_page_lattice(a.nodes.data(), na, &accumulated, &error, &a.work);
    langseg_append_page_lattice(a.nodes.data(), na, &accumulated, &error, &a.work);
    langseg_append_page_lattice(a.nodes.data(), na, &accumulated, &error, &a.work);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(accumulated, 3 * na);
    ASSERT_EQ(a.work.page_lattice_count, 3 * na);
    const ocr_cand_node* p = a.work.page_lattice;
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < accumulated; ++i) got.push_back({p[i].first, p[i].last});
    std::vector<std::pair<int, int>> line = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}, want;
    // Line k has its segments raised by 3k: (0, 2) becomes (3, 5) in the second copy and (6, 8) in
    // the third.
    for (int k = 0; k < 3; ++k)
        for (auto r : line) want.push_back({r.first + 3 * k, r.second + 3 * k});
    EXPECT_EQ(got, want);
    // The chain runs through all three copies, with no break where one line ends and the next
    // begins.
    EXPECT_EQ(p[0].prev, nullptr);
    EXPECT_EQ(p[1].prev, &p[0]);
    EXPECT_EQ(p[accumulated - 1].next, nullptr);
    // The copied nodes point into the page's own lists, one block of OCR_LATTICE_CANDIDATES for
    // each node, not into the line's lists.
    EXPECT_EQ(p[na].candidates, a.work.page_lattice_lists + size_t(na) * OCR_LATTICE_CANDIDATES);
    EXPECT_EQ(p[0].candidates[0].code, 0x8141);  // symbol mapping
    const uint16_t l[4] = {0x41, 100, 0x42, 300};
    // In the page lattice on_path carries the confidence times 1000 and not a path flag.
    EXPECT_EQ(p[1].on_path, int(tools_candidate_confidence(l) * 1000.0f));
    // Without the language-module option nothing is appended.
    lattice_line b(row({9}, 20));
    const int nb = b.build(40);
    int acc = 0;
    langseg_append_page_lattice(b.nodes.data(), nb, &acc, &error, &b.work);
    EXPECT_EQ(acc, 0);
    EXPECT_EQ(b.work.page_lattice, nullptr);
}

// A path lattice from rows of (first, last, box, code, distance).
struct path_row {
    int first, last;
    box b;
    uint16_t code;
    int distance;
};
struct path_lattice {
    std::vector<ocr_cand_node> nodes;
    std::vector<ocr_cand_entry> lists;
    ocr_line_record line{};
    ocr_thread_data thread{};
    ocr_work_area work{};
    // Gives each row a node with one candidate. The rest of its list is code 0 at distance 0xFFFF.
    // Nodes point into lists and work points at thread, so this object must not be copied either.
    path_lattice(const std::vector<path_row>& rows, box lineBox, int direction = 1, uint16_t options = 0) {
        nodes.resize(rows.size());
        lists.assign(rows.size() * OCR_LATTICE_CANDIDATES, ocr_cand_entry{0, 0xFFFF});
        for (size_t i = 0; i < rows.size(); ++i) {
            ocr_cand_node& n = nodes[i];
            n.first = int16_t(rows[i].first);
            n.last = int16_t(rows[i].last);
            n.x1 = int16_t(rows[i].b.x1), n.y1 = int16_t(rows[i].b.y1);
            n.x2 = int16_t(rows[i].b.x2), n.y2 = int16_t(rows[i].b.y2);
            n.candidates = &lists[i * OCR_LATTICE_CANDIDATES];
            n.candidates[0] = {rows[i].code, uint16_t(rows[i].distance)};
            n.distance = rows[i].distance;
        }
        line.direction = int16_t(direction);
        line.x1 = int16_t(lineBox.x1), line.y1 = int16_t(lineBox.y1);
        line.x2 = int16_t(lineBox.x2), line.y2 = int16_t(lineBox.y2);
        thread.option_flags = options;
        work.thread = &thread;
    }
    std::vector<std::pair<int, int>> path() {
        std::vector<std::pair<int, int>> out;
        // The search returns the first node of the path, and next leads along it to a null
        // pointer.
        for (ocr_cand_node* n = kdrec_best_path(nodes.data(), int(nodes.size()), 0, &line, &work); n; n = n->next)
            out.push_back({n->first, n->last});
        return out;
    }
};

class BestPath : public ::testing::Test {
protected:
    // encoding_mode is global and selects the cost rules, so it is reset after every test of this
    // fixture.
    void TearDown() override { ocr_globals.encoding_mode = 0; }
};

TEST_F(BestPath, PairRuleAndEncodings) {
    const box s0{0, 0, 9, 19}, s1{10, 0, 19, 19}, s2{20, 0, 29, 19}, s01{0, 0, 19, 19}, s12{10, 0, 29, 19};
    const box lineBox{0, 0, 29, 19};
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    // Two kanji "one" (100 each): 100 + 3 x 100 = 400 against 2 x 150 for the combined node.
    path_lattice one({{0, 0, s0, 0x88EA, 100}, {1, 1, s1, 0x88EA, 100}, {0, 1, s01, 0x93F1, 150}}, lineBox);
    EXPECT_EQ(one.path(), (std::vector<std::pair<int, int>>{{0, 1}}));
    // Without the pair rule the two segments (200) win.
    path_lattice other({{0, 0, s0, 0x41, 100}, {1, 1, s1, 0x41, 100}, {0, 1, s01, 0x93F1, 150}}, lineBox);
    EXPECT_EQ(other.path(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    // The single nodes cost 100 + 200 + 200 = 500. Under GBK the run (1, 2) adds its plain
    // distance, 100 + 300 = 400, and wins. Under Shift-JIS the distance is multiplied by its two
    // segments, 100 + 600 = 700, and the single nodes win.
    const std::vector<path_row> three = {
        {0, 0, s0, 0x41, 100}, {1, 1, s1, 0x41, 200}, {2, 2, s2, 0x41, 200}, {1, 2, s12, 0x41, 300}};
    for (uint32_t mode : {OCR_ENCODING_GBK, OCR_ENCODING_SHIFT_JIS}) {
        ocr_globals.encoding_mode = mode;
        path_lattice l(three, lineBox);
        const auto want = mode == OCR_ENCODING_GBK ? std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}
                                                   : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}};
        EXPECT_EQ(l.path(), want) << mode;
        // on_path must be 1 for nodes of the chosen path and 0 for the others.
        for (const ocr_cand_node& n : l.nodes) EXPECT_EQ(n.on_path, std::count(want.begin(), want.end(), std::make_pair(int(n.first), int(n.last)))) ;
    }
}

TEST_F(BestPath, TiesUnreachedEndsAndTheFirstSegment) {
    ocr_globals.encoding_mode = OCR_ENCODING_GBK;
    const box b{0, 0, 9, 19}, lineBox{0, 0, 29, 19};
    // Equal costs go to the earlier predecessor and end in (first, last) order; rows given
    // out of order. (0,1) and (1,1) both cost 100 before (2,2).
    path_lattice tie({{2, 2, b, 0x43, 10}, {1, 1, b, 0x41, 50}, {0, 1, b, 0x42, 50}, {0, 0, b, 0x41, 50}}, lineBox);
    EXPECT_EQ(tie.path(), (std::vector<std::pair<int, int>>{{0, 1}, {2, 2}}));
    // (1,2) and (2,2) both end at 110: (1,2) comes first.
    path_lattice ends({{2, 2, b, 0x43, 10}, {1, 1, b, 0x41, 50}, {0, 1, b, 0x42, 50}, {0, 0, b, 0x41, 50},
                       {1, 2, b, 0x44, 60}},
                      lineBox);
    EXPECT_EQ(ends.path(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}));
    // The search sorts the nodes in place, so index 4 is now (2, 2) and index 3 is (1, 2).
    // distance then holds the accumulated cost: 100 + 10 and 50 + 60.
    EXPECT_EQ(ends.nodes[4].distance, 110);
    EXPECT_EQ(ends.nodes[3].distance, 110);
    // No node reaches the last segment: the first node alone.
    path_lattice gap({{0, 0, b, 0x41, 10}, {2, 2, b, 0x41, 10}}, lineBox);
    EXPECT_EQ(gap.path(), (std::vector<std::pair<int, int>>{{0, 0}}));
    // Elementary nodes only: the path through all of them.
    path_lattice all({{0, 0, b, 0x41, 10}, {1, 1, b, 0x41, 10}, {2, 2, b, 0x41, 10}}, lineBox);
    EXPECT_EQ(all.path(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST_F(BestPath, WeightingOfWideShapesAndCodes) {
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    const box lineBox{0, 0, 99, 20};  // line height y2 - y1 = 20
    // The node distance is 100 throughout, so want reads as a percentage. Width is x2 - x1 against
    // a line height of 20: 28 is over 1.3 x 20 = 26 and 26 itself is not. The wide-candidates
    // option lowers the factor for 'x' from 3.0 to 1.5.
    const struct {
        uint16_t code;
        int width;  // x2 - x1
        uint16_t options;
        int direction;
        box lineB;
        int want;
    } cases[] = {
        {'w', 28, 0, 1, lineBox, 100},               // 1.4 x 20 within 1.5
        {'x', 28, 0, 1, lineBox, 300},               // over 1.3: x 3.0
        {'x', 28, OCR_OPT_WIDE_CANDIDATES, 1, lineBox, 150},
        {'x', 26, 0, 1, lineBox, 100},
        {0x838B, 10, 0, 1, lineBox, 60},             // code factor 0.6
        {0x82A2, 10, 0, 1, lineBox, 80},
        {0x00DE, 10, 0, 1, lineBox, 100},            // only with both option bits
        {0x00DE, 10, 0x8200, 1, lineBox, 85},
        {0x8149, 10, 0, 2, {0, 0, 20, 99}, 60},      // vertical factor
        {0x41, 10, 0, 2, {0, 0, 20, 99}, 100},
    };
    for (const auto& c : cases) {
        path_lattice l({{0, 0, {0, 0, c.width, 10}, c.code, 100}}, c.lineB, c.direction, c.options);
        EXPECT_EQ(kdrec_weighted_cost(&l.nodes[0], 0, &l.line, &l.work), c.want) << std::hex << c.code;
    }
    // Vertical shapes: taller than 1.2 L (x 3.0), or flat and wide (x 2.2).
    path_lattice tall({{0, 0, {0, 0, 10, 30}, 0x41, 100}}, {0, 0, 20, 99}, 2);
    EXPECT_EQ(kdrec_weighted_cost(&tall.nodes[0], 0, &tall.line, &tall.work), 300);
    path_lattice flat({{0, 0, {0, 0, 15, 10}, 0x41, 100}}, {0, 0, 20, 99}, 2);
    EXPECT_EQ(kdrec_weighted_cost(&flat.nodes[0], 0, &flat.line, &flat.work), 220);
    // Span times distance.
    path_lattice span({{0, 2, {0, 0, 10, 10}, 0x41, 100}}, lineBox);
    EXPECT_EQ(kdrec_weighted_cost(&span.nodes[0], 0, &span.line, &span.work), 300);
}

TEST_F(BestPath, KoreanWeighting) {
    ocr_globals.encoding_mode = OCR_ENCODING_EUC_KR;
    const box b{0, 0, 9, 9}, lineBox{0, 0, 99, 20};
    // The surcharge depends on the preceding code as well. 0xB0A1 is the first Hangul syllable of
    // EUC-KR and doubles a following 'l', whereas 0xB0A0 lies just outside that range and leaves
    // it at 100. After 'O', the letter 'I' is doubled but 'A' is not.
    const struct {
        uint16_t prev, code;
        int want;
    } cases[] = {
        {0xB0A1, 'l', 200}, {0xB0A1, 0xA4A1, 250}, {0xB0A1, ']', 150}, {'O', 'I', 200}, {'O', 'A', 100}, {0xB0A0, 'l', 100},
    };
    for (const auto& c : cases) {
        path_lattice l({{0, 0, b, c.prev, 100}, {1, 1, b, c.code, 100}}, lineBox);
        // The node comes first and its predecessor second; the result covers this node alone,
        // without the predecessor's 100.
        EXPECT_EQ(kdrec_weighted_cost_korean(&l.nodes[1], &l.nodes[0], 0, 0), c.want) << std::hex << c.prev << " " << c.code;
    }
}

}  // namespace
