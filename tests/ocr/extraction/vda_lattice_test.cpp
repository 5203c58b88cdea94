/*
 * Tests the matching of a pattern's positions against the characters read on a page. Two graphs,
 * one of positions and one of characters, and a table of fitting cells go into
 * ltc_latticematching, which yields answers as paths of position and character pairs. ltc_ltctovda
 * turns these into columns indexed by position and then answer, with -1 for an unassigned
 * position, and the vda_ans4 functions narrow such columns down by score, density or box. Lattice
 * and Columns own what the library allocates and free it on leaving scope. Later tests cover the
 * character graph, the correspondence table and pinned hashes of generated lattices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "color_alloc.h"
#include "lattice_nodes.h"
#include "vda_answers.h"
#include "vda_area.h"
#include "ltc_lattice.h"

namespace {

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Node i has node i - 1 as its one predecessor, and node 0 has none.
std::vector<std::vector<int32_t>> chain(int32_t count) {
    std::vector<std::vector<int32_t>> prev(static_cast<size_t>(count));
    for (int32_t i = 1; i < count; ++i) prev[size_t(i)] = {i - 1};
    return prev;
}

// Owns a complete table, from its input graphs to the results of the search. It must not be
// copied, since the destructor frees the arrays.
struct Lattice {
    ltc_lattice_table t{};
    Lattice(const std::vector<std::vector<int32_t>>& positions, const std::vector<std::vector<int32_t>>& chars,
            const Cells& fitting) {
        t.position_nodes = lattice_nodes(positions);
        t.position_node_count = int32_t(positions.size());
        t.char_nodes = lattice_nodes(chars);
        t.char_node_count = int32_t(chars.size());
        t.correspond = ltc_new_table(t.position_node_count, t.char_node_count, 0);
        // The first index is the position and the second the character; cells not named here keep
        // the 0 of the new table.
        for (auto c : fitting) t.correspond[c.first][c.second] = 1;
        t.position_step_limit = kLtcStepLimit;
        t.char_step_limit = kLtcStepLimit;
    }
    ~Lattice() { ltc_freelatticetable(&t); }
    Cells answer(int32_t a) const {
        Cells c;
        for (int32_t k = 0; k < t.answers[a].length; ++k) c.push_back({t.answers[a].positions[k], t.answers[a].chars[k]});
        return c;
    }
};

TEST(LtcLattice, PositionGraphSkipsOptionalPositions) {
    struct Case { const char* flags; std::vector<std::vector<int32_t>> prev; };
    // In OAAO the last position can follow 0, 1 or 2, because both optional ones may be skipped.
    // In OAOAO position 4 follows 2 or 3 but not 0 or 1, since the obligatory position 2 lies
    // between.
    const Case cases[] = {{"OAAO", {{}, {0}, {1}, {0, 1, 2}}},
                          {"AAOO", {{}, {0}, {1}, {2}}},  // the first obligatory has only its neighbour
                          {"OAOAO", {{}, {0}, {0, 1}, {2}, {2, 3}}}};
    for (const Case& c : cases) {
        ltc_lattice_table t{};
        int32_t count = 0;
        ASSERT_EQ(ltc_makelatticea(reinterpret_cast<const BYTE*>(c.flags), int32_t(c.prev.size()), &t, &count), 0u);
        ASSERT_EQ(count, int32_t(c.prev.size()));
        for (int32_t j = 0; j < count; ++j)
            EXPECT_EQ(std::vector<int32_t>(t.position_nodes[j].prev, t.position_nodes[j].prev + t.position_nodes[j].prev_count),
                      c.prev[size_t(j)])
                << c.flags << " " << j;
        ltc_freelatticetable(&t);
    }
}

TEST(LtcLattice, SingleCellAndTwoDiagonals) {
    Lattice one(chain(2), chain(2), {{1, 0}});
    ASSERT_EQ(ltc_latticematching(&one.t), 0u);
    ASSERT_EQ(one.t.answer_count, 1);
    EXPECT_EQ(one.answer(0), (Cells{{1, 0}}));

    // The two diagonals cannot join into one path: the first ends at position 4, while the second,
    // whose characters come later, starts again at position 0. Both are reported although they
    // differ in length.
    Lattice two(chain(5), chain(5), {{2, 0}, {3, 1}, {4, 2}, {0, 3}, {1, 4}});
    ASSERT_EQ(ltc_latticematching(&two.t), 0u);
    ASSERT_EQ(two.t.answer_count, 2);
    EXPECT_EQ(two.answer(0), (Cells{{2, 0}, {3, 1}, {4, 2}}));
    EXPECT_EQ(two.answer(1), (Cells{{0, 3}, {1, 4}}));
    // Cell 0,0 does not fit, so it carries no path and its length is -1.
    EXPECT_EQ(two.t.path_length[0][0], -1);
    // A chain has a single start, node 0, and a single end, node 4.
    EXPECT_EQ(two.t.first_position_count, 1);
    EXPECT_EQ(two.t.last_chars[0], 4);
    EXPECT_EQ(two.t.position_nodes[0].next_count, 1);

    int32_t** cols = nullptr;
    int32_t* scores = nullptr;
    int32_t n = 0;
    ASSERT_EQ(ltc_ltctovda(&two.t, &cols, &scores, &n), 0u);
    ASSERT_EQ(n, 2);
    // Columns are read as position, then answer: position 2 holds character 0 in answer 0,
    // position 0 is unassigned there, and position 1 holds character 4 in answer 1.
    EXPECT_EQ(cols[2][0], 0);
    EXPECT_EQ(cols[0][0], -1);
    EXPECT_EQ(cols[1][1], 4);
    EXPECT_EQ(scores[0], 1000);
    EXPECT_EQ(scores[1], 1000);
    int32_t** best = nullptr;
    int32_t kept = 0, density = 0;
    ASSERT_EQ(ltc_ans4_3_1(5, cols, scores, n, &best, &kept, &density), 0u);
    // Each answer uses neighbouring characters without a gap, so both reach the full density of
    // 1000 and neither is dropped.
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(density, 1000);
    // The columns are freed by their number of positions, 5, not by the number of answers.
    vda_free_columns(best, 5);
    vda_free_columns(cols, 5);
    ocr_mem_free(scores, OCR_MEM_HERE);
}

TEST(LtcLattice, StepLimitBoundsTheSearch) {
    // Five position steps back links; six never does.
    for (int32_t back : {5, 6}) {
        // The two cells are back positions apart but only one character, so the position limit
        // alone decides. At 5 the second cell extends the first to a path of length 2; at 6 it
        // starts a path of its own, with length 1 and predecessor -1.
        Lattice l(chain(back + 1), chain(2), {{0, 0}, {back, 1}});
        ASSERT_EQ(ltc_latticematching(&l.t), 0u);
        EXPECT_EQ(l.t.path_length[back][1], back == 5 ? 2 : 1) << back;
        EXPECT_EQ(l.t.prev_position[back][1], back == 5 ? 0 : -1) << back;
    }
}

TEST(LtcLattice, ResultsComeBackUnderTheTablesNumbering) {
    // Character node 0 follows node 1: the sorted copy swaps them.
    Lattice l(chain(2), {{1}, {}}, {{0, 1}, {1, 0}});
    ASSERT_EQ(ltc_latticematching(&l.t), 0u);
    ASSERT_EQ(l.t.answer_count, 1);
    // In reading order character 1 comes first, so position 0 takes it and position 1 takes
    // character 0. The numbers are those of the graph passed in, not of the sorted copy.
    EXPECT_EQ(l.answer(0), (Cells{{0, 1}, {1, 0}}));
    EXPECT_EQ(l.t.prev_char[1][0], 1);
    EXPECT_EQ(l.t.char_nodes[1].next_count, 1);
    EXPECT_EQ(l.t.first_chars[0], 1);

    // Each character precedes the other, so no order exists and the search must fail. The table is
    // still freed by the destructor.
    Lattice cyclic(chain(2), {{1}, {0}}, {{0, 0}});
    EXPECT_NE(ltc_latticematching(&cyclic.t), 0u);
}

TEST(LtcLattice, MemoryExhaustionLeavesNothingBehind) {
    Lattice* l = nullptr;
    const long refused = colortest::memory_sweep(
        [&] { l = new Lattice(chain(4), chain(5), {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {1, 0}}); },
        [&] {
            // The table is made before and deleted after this step, so its destructor also has to
            // cope with whatever a failed search left in it.
            const ocr_status st = ltc_latticematching(&l->t);
            EXPECT_TRUE(st == 0 || st == 0x10001u);
        },
        [&] { delete l; });
    EXPECT_GT(refused, 5);
}

// Answers of chained pairs.
struct Columns {
    int32_t** c = nullptr;
    int32_t n = 0;
    // The test sets p, not the call that fills c. It has to be right before the object goes out of
    // scope, because the columns are freed by it.
    int32_t p = 0;
    ~Columns() { vda_free_columns(c, p); }
    std::vector<int32_t> answer(int32_t a) const {
        std::vector<int32_t> v;
        for (int32_t i = 0; i < p; ++i) v.push_back(c[i][a]);
        return v;
    }
};

TEST(VdaAnswers, ChainsAndObligatoryPositions) {
    // Three single-code positions, the first optional; two characters. Exactly 0.7 matches.
    std::vector<double> rows[3] = {{0.7, 0.1}, {0.9, 0.8}, {0.69, 1.0}};
    double* m[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    int32_t **fp, **fc, **fl, **bp, **bc, **bl;
    ASSERT_EQ(vda_d1dc_e3(m, 3, 2, &fp, &fc, &fl), 0u);
    ASSERT_EQ(vda_d1dc_e3r(m, 3, 2, &bp, &bc, &bl), 0u);
    // Cell 1,1 continues from 0,0, which makes a chain of two. Cell 2,0 does not match and has
    // length 0.
    EXPECT_EQ(fl[1][1], 2);
    EXPECT_EQ(fl[2][0], 0);
    Columns all;
    all.p = 3;
    ASSERT_EQ(vda_ans4fr(3, 2, fp, fc, fl, bp, bc, &all.c, &all.n), 0u);
    ASSERT_EQ(all.n, 4);
    EXPECT_EQ(all.answer(0), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(all.answer(1), (std::vector<int32_t>{-1, 0, 1}));
    for (int32_t** t : {fp, fc, fl, bp, bc, bl}) vda_free_columns(t, 3);

    uint16_t c0 = 0x31, c1 = 0x32, c2 = 0x33;
    uint16_t* codes[3] = {&c0, &c1, &c2};
    const int32_t counts[3] = {1, 1, 1};
    // Positions 1 and 2 are obligatory. The answer 0, 1, -1 leaves position 2 open, while -1, 0, 1
    // fills both, reaches 1000 and now comes first.
    const BYTE flags[3] = {'A', 'O', 'O'};
    Columns best;
    best.p = 3;
    int32_t score = 0;
    ASSERT_EQ(vda_ans4_2(codes, counts, flags, flags, 3, all.c, all.n, &best.c, &best.n, &score), 0u);
    ASSERT_EQ(best.n, 2);
    EXPECT_EQ(best.answer(0), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(score, 1000);

    Columns dense;
    dense.p = 3;
    int32_t density = 0;
    ASSERT_EQ(vda_ans4_3_1(3, all.c, all.n, &dense.c, &dense.n, &density), 0u);
    // With only two characters no answer can have a gap, so all four share the full density.
    EXPECT_EQ(dense.n, 4);
    EXPECT_EQ(density, 1000);
}

// A pattern of 70000 single-code obligatory positions. Answer 0 fills the first half, every
// other character; answer 1 all but the last 1000 positions, character by character. Both
// choices compare products beyond 32 bits (35000 x 69000, 69000 x 69999).
TEST(VdaAnswers, LongPatternsCompareTheirRatiosExactly) {
    constexpr int32_t P = 70000;
    std::vector<uint16_t> code(P, 0x31);
    std::vector<uint16_t*> codes(P);
    for (int32_t p = 0; p < P; ++p) codes[size_t(p)] = &code[size_t(p)];
    const std::vector<int32_t> counts(P, 1);
    const std::vector<BYTE> flags(P, 'O');
    Columns in;
    in.p = P;
    in.c = vda_new_columns(P, 2);
    ASSERT_NE(in.c, nullptr);
    in.n = 2;
    // Answer 0 puts 35000 characters on a span of 69999, from 0 to 69998. Answer 1 puts 69000 on a
    // span of 69000. The cells not written here have to read as unassigned.
    for (int32_t p = 0; p < P / 2; ++p) in.c[p][0] = 2 * p;
    for (int32_t p = 0; p < P - 1000; ++p) in.c[p][1] = p;

    Columns fewest;
    fewest.p = P;
    int32_t flag_score = 0;
    ASSERT_EQ(vda_ans4_2(codes.data(), counts.data(), flags.data(), flags.data(), P, in.c, in.n, &fewest.c, &fewest.n,
                         &flag_score),
              0u);
    ASSERT_EQ(fewest.n, 1);
    // Column 1 tells which answer is left: answer 1 has character 1 there, where answer 0 would
    // have character 2.
    EXPECT_EQ(fewest.c[1][0], 1);
    // 69000 of 70000 obligatory positions are filled: 985.7 in thousandths, cut down to 985.
    EXPECT_EQ(flag_score, 985);

    Columns dense;
    dense.p = P;
    int32_t density = 0;
    ASSERT_EQ(vda_ans4_3_1(P, in.c, in.n, &dense.c, &dense.n, &density), 0u);
    ASSERT_EQ(dense.n, 1);
    // Answer 1 wins here too, as its characters are without a gap and those of answer 0 cover
    // about half of their span.
    EXPECT_EQ(dense.c[1][0], 1);
    EXPECT_EQ(density, 1000);
}

TEST(VdaAnswers, BoxesContainmentAndClipping) {
    ocr_doc_char chars[3] = {};
    chars[0].rect = {0, 0, 10, 10};
    chars[1].rect = {30, 0, 40, 10};
    chars[2].rect = {50, 0, 60, 10};
    ocr_doc_char* ptrs[3] = {&chars[0], &chars[1], &chars[2]};
    // Four answers over three positions: the first two with identical boxes (one character at
    // different positions), the third elsewhere, the fourth empty.
    Columns in;
    in.p = 3;
    in.c = vda_new_columns(3, 4);
    in.n = 4;
    // Answers 0 and 1 both have the box from 0 to 10, and answer 2, with characters 1 and 2, the
    // box from 30 to 60. Nothing is written for answer 3, the empty one.
    in.c[0][0] = 0;
    in.c[1][1] = 0;
    in.c[1][2] = 1;
    in.c[2][2] = 2;
    Columns kept;
    kept.p = 3;
    ASSERT_EQ(vda_ans4_3_3(ptrs, 3, in.c, in.n, &kept.c, &kept.n), 0u);
    // Of the identical boxes the first answer stays; the empty answer's box 0,0,0,0 lies
    // inside it.
    ASSERT_EQ(kept.n, 2);
    EXPECT_EQ(kept.answer(0), (std::vector<int32_t>{0, -1, -1}));
    EXPECT_EQ(kept.answer(1), (std::vector<int32_t>{-1, 1, 2}));

    ocr_rect box{1, 1, 1, 1};
    // An answer without characters leaves the box as it was passed in, so the left edge is still
    // 1.
    vda_answer_box(ptrs, 3, in.c, 3, 1, &box);
    EXPECT_EQ(box.left, 1);
    // The last number before the box divides the coordinates: 30 to 60 becomes 15 to 30.
    vda_answer_box(ptrs, 3, in.c, 2, 2, &box);
    EXPECT_EQ(box.left, 15);
    EXPECT_EQ(box.right, 30);

    const ocr_rect area{20, 0, 45, 10};
    Columns over;
    over.p = 3;
    // Only answer 2, from 30 to 60, reaches into the area from 20 to 45.
    ASSERT_EQ(vda_ans4_3_4(ptrs, 3, 1, &area, in.c, in.n, &over.c, &over.n), 0u);
    EXPECT_EQ(over.n, 1);
    Columns leftmost;
    leftmost.p = 3;
    ASSERT_EQ(vda_ans4_4(ptrs, 3, 1, in.c, in.n, &leftmost.c, &leftmost.n), 0u);
    // The smallest left edge is 0, shared by answers 0 and 1 and by the empty answer with its zero
    // box; answer 2 starts at 30 and drops out.
    EXPECT_EQ(leftmost.n, 3);
    // The empty answer alone: density 0.
    Columns empty;
    empty.p = 3;
    // Points at the last answer within each column, which makes a table of one answer without
    // copying. These pointers are borrowed and must not be freed.
    int32_t* const empty_columns[3] = {in.c[0] + 3, in.c[1] + 3, in.c[2] + 3};
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t density = -1;
    ASSERT_EQ(vda_ans4_3_1(3, empty_columns, 1, &empty.c, &empty.n, &density), 0u);
    EXPECT_EQ(empty.n, 1);
    EXPECT_EQ(density, 0);

    // Positions any, with codes, any: only the outer ones may be unassigned.
    Columns clip;
    clip.p = 3;
    clip.c = vda_new_columns(3, 1);
    clip.n = 1;
    clip.c[0][0] = 0;
    clip.c[1][0] = 2;
    clip.c[2][0] = 2;
    const int32_t counts[3] = {0, 2, 0};
    const ocr_rect narrow{20, 0, 40, 10};
    // Works in place. Character 0 at 0 to 10 and character 2 at 50 to 60 both lie outside 20 to
    // 40, so positions 0 and 2 lose theirs. Position 1 keeps character 2 although it is outside
    // too, because it has codes.
    ASSERT_EQ(vda_clip_answers(ptrs, 3, 1, &narrow, counts, clip.c, 1), 0u);
    EXPECT_EQ(clip.answer(0), (std::vector<int32_t>{-1, 2, -1}));
}

}  // namespace

namespace {

// Marks a character as belonging to a line. Only its being non-null matters, and it must not be
// dereferenced.
ocr_doc_block* const kLine = reinterpret_cast<ocr_doc_block*>(uintptr_t(16));

ocr_doc_char glyph(uint16_t left, uint16_t right, bool in_line = true) {
    ocr_doc_char c{};
    c.block = in_line ? kLine : nullptr;
    c.rect = {left, 0, right, 20};
    // Copied once: a test that changes rect afterwards leaves rect2 at the first values.
    c.rect2 = c.rect;
    return c;
}

std::vector<int32_t> prev_of(const ltc_node& n) { return std::vector<int32_t>(n.prev, n.prev + n.prev_count); }

TEST(LtcLattice, CharacterGraphBranches) {
    // Given: 0-10, 40-50 (a gap between); restricted: a repeat of the first within the
    // tolerances, and one in the gap.
    ocr_doc_char e[2] = {glyph(0, 10), glyph(40, 50)};
    // The first of these is 4 to the right of e[0] and, with the next line, 3 lower, against the 5
    // and 3 passed to the call.
    ocr_doc_char d[2] = {glyph(4, 14), glyph(20, 30)};
    d[0].rect.top = 3;
    ocr_doc_char* ep[2] = {&e[0], &e[1]};
    ocr_doc_char* dp[2] = {&d[0], &d[1]};
    ocr_doc_char** k = nullptr;
    ltc_node* nodes = nullptr;
    int32_t kn = 0, nn = 0;
    ASSERT_EQ(ltc_makelatticeb(5, 3, ep, 2, dp, 2, &k, &kn, &nodes, &nn), 0u);
    // The repeat is dropped, and the character from the gap comes after the given ones, as node 2.
    ASSERT_EQ(kn, 3);
    EXPECT_EQ(k[2], &d[1]);
    // The gap character is a detour, not a duty: node 1 may follow node 0 directly or by way of
    // node 2.
    EXPECT_EQ(prev_of(nodes[1]), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(prev_of(nodes[2]), (std::vector<int32_t>{0}));
    // A table that holds nothing but these nodes lets ltc_freelatticetable release them. For k
    // only the array is freed, since the characters are locals of the test.
    ltc_lattice_table t{};
    t.char_nodes = nodes;
    t.char_node_count = nn;
    ltc_freelatticetable(&t);
    ocr_mem_free(k, OCR_MEM_HERE);

    // A given character outside any line goes last, between its box neighbours.
    ocr_doc_char f[3] = {glyph(0, 10), glyph(30, 40), glyph(15, 25, false)};
    ocr_doc_char* fp[3] = {&f[0], &f[1], &f[2]};
    ASSERT_EQ(ltc_makelatticeb(5, 3, fp, 3, nullptr, 0, &k, &kn, &nodes, &nn), 0u);
    ASSERT_EQ(kn, 3);
    EXPECT_EQ(k[2], &f[2]);
    EXPECT_EQ(prev_of(nodes[2]), (std::vector<int32_t>{0}));
    // Unlike the restricted character above, this one is a fixed link of the chain: node 1 follows
    // node 2 only.
    EXPECT_EQ(prev_of(nodes[1]), (std::vector<int32_t>{2}));
    // Cleared before it is used again, so that nothing of the first, already freed graph is left
    // in it.
    t = ltc_lattice_table{};
    t.char_nodes = nodes;
    t.char_node_count = nn;
    ltc_freelatticetable(&t);
    ocr_mem_free(k, OCR_MEM_HERE);
}

TEST(VdaArea, BoxSizeTest) {
    struct Case { int32_t a, b, left, top, right, bottom, want; };
    const Case cases[] = {{5, 3, 0, 0, 10, 1, 1},    // 100 >= 100 and 300 > 220
                          {5, 2, 0, 0, 10, 1, 0},    // too few flagged
                          {5, 3, 0, 0, 11, 1, 0},    // too wide
                          {0, 1, 0, 0, 0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ltc_check_box_size(c.a, c.b, 7, 7, c.left, c.top, c.right, c.bottom), c.want) << c.a << c.b << c.right;
}

TEST(VdaArea, CharactersInsideARectangleSortedByLeft) {
    ocr_doc_char c[4] = {glyph(30, 40), glyph(0, 10), glyph(30, 36), glyph(100, 110)};
    ocr_doc_char* p[4] = {&c[0], &c[1], &c[2], &c[3]};
    const ocr_rect r{0, 0, 50, 20};
    ocr_doc_char** out = nullptr;
    int32_t n = 0;
    // The character at 100 to 110 lies outside the rectangle. The two that start at 30 come out in
    // the order given, with right edges 40 and then 36.
    ASSERT_EQ(vda_makechars2(&r, p, 4, &out, &n), 0u);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0]->rect.left, 0);
    EXPECT_EQ(out[1]->rect.right, 40);
    EXPECT_EQ(out[2]->rect.right, 36);
    // The input had a block, the output has none: the list holds characters of its own, and
    // vda_freechars releases them.
    EXPECT_EQ(out[0]->block, nullptr);
    vda_freechars(out, n);
}

}  // namespace

namespace {

TEST(VdaAnswers, CorrespondenceTableRoundTrip) {
    ocr_doc_char chars[2] = {};
    chars[0].rect = {10, 10, 20, 30};
    chars[0].candidates[0] = {0x31, 100};
    chars[1].rect = {30, 12, 40, 28};
    ocr_doc_char* ptrs[2] = {&chars[0], &chars[1]};
    uint16_t one = 0x31, two[2] = {0x31, 0x32};
    uint16_t* codes[2] = {&one, two};
    const int32_t counts[2] = {1, 2};
    const BYTE tail[2] = {'O', 'A'}, head[2] = {'O', 'O'};
    Columns in;
    in.p = 2;
    in.c = vda_new_columns(2, 2);
    in.n = 2;
    // Answer 0 assigns both characters; answer 1 leaves position 0 open and has character 1 at
    // position 1.
    in.c[0][0] = 0;
    in.c[1][0] = 1;
    in.c[1][1] = 1;
    vda_correspond* table = nullptr;
    int32_t n = 0;
    ASSERT_EQ(vda_makecorrespondtable(ptrs, 2, codes, counts, tail, head, 2, in.c, 2, 500, 900, 2, &table, &n), 0u);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(table[0].pattern[0], 0x31);
    // Position 0 allows a single code and shows it; position 1 allows two and shows an asterisk,
    // 0x2A.
    EXPECT_EQ(table[0].pattern[1], 0x2A);
    // Boxes are divided by the 2 passed above: left 10 becomes 5 and bottom 30 becomes 15. Answer
    // 1 has only character 1, so its left edge is 30 / 2 = 15.
    EXPECT_EQ(table[0].box.left, 5);
    EXPECT_EQ(table[0].box.bottom, 15);
    EXPECT_EQ(table[1].box.left, 15);
    EXPECT_EQ(table[1].flag_score, 500);
    // The entry of answer 1 carries character 0 too, although it does not use it, and as a copy
    // rather than the caller's pointer. The table can therefore outlive the characters it was made
    // from.
    EXPECT_EQ(table[1].chars[0]->candidates[0].code, 0x31);
    EXPECT_NE(table[1].chars[0], ptrs[0]);

    ocr_doc_char** back = nullptr;
    int32_t bc = 0, bp = 0;
    Columns cols;
    ASSERT_EQ(vda_makeans(table, n, &back, &bc, &bp, &cols.c, &cols.n), 0u);
    // The number of positions is known only after the call, and the destructor of cols needs it.
    cols.p = bp;
    EXPECT_EQ(bc, 2);
    EXPECT_EQ(bp, 2);
    EXPECT_EQ(cols.answer(0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(cols.answer(1), (std::vector<int32_t>{-1, 1}));
    vda_freechars(back, bc);
    EXPECT_EQ(vda_freecorrespondtable(table, n), 0u);
    EXPECT_EQ(vda_freecorrespondtable(nullptr, 0), 0u);

    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            vda_correspond* t = nullptr;
            int32_t m = 0;
            // A failed call must leave the table pointer null, so only a successful one has
            // something to free.
            if (vda_makecorrespondtable(ptrs, 2, codes, counts, tail, head, 2, in.c, 2, 0, 0, 1, &t, &m) == 0)
                vda_freecorrespondtable(t, m);
            else
                EXPECT_EQ(t, nullptr);
        },
        [] {});
    EXPECT_GT(refused, 5);
}

}  // namespace

namespace {

// Generated lattices: a position graph from random head flags, a character chain with
// alternative branches and a few longer links, a random fit table. Each result of the search
// (successor, first and last lists, the path tables, the answers) goes into one hash.
struct GeneratedLattice {
    std::vector<std::vector<int32_t>> positions, chars;
    Cells fitting;
};

// Nodes renumbered by a random permutation (predecessor lists keep their order).
void shuffle(std::vector<std::vector<int32_t>>& graph, std::vector<int32_t>& number, const std::function<uint32_t(uint32_t)>& next) {
    // On return number[i] is the new number of old node i, which the caller needs to renumber the
    // fitting cells in the same way.
    const int32_t n = int32_t(graph.size());
    number.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) number[size_t(i)] = i;
    // The draw includes i itself, so a node may keep its number.
    for (int32_t i = n - 1; i > 0; --i) std::swap(number[size_t(i)], number[next(uint32_t(i + 1))]);
    std::vector<std::vector<int32_t>> out(graph.size());
    for (int32_t i = 0; i < n; ++i)
        for (int32_t p : graph[size_t(i)]) out[size_t(number[size_t(i)])].push_back(number[size_t(p)]);
    graph.swap(out);
}

GeneratedLattice generate(uint32_t seed, int32_t P, int32_t Q, int32_t fit_percent, bool shuffled = false) {
    // The draws are the same on every run. The pinned hashes depend on their number and order, so
    // adding, dropping or moving a call of next changes the lattices. The start value must not be
    // 0, which the shifts would never leave.
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&x](uint32_t n) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x % n;
    };
    GeneratedLattice g;
    std::string heads;
    for (int32_t i = 0; i < P; ++i) heads.push_back(next(3) == 0 ? 'O' : 'A');
    ltc_lattice_table t{};
    int32_t count = 0;
    // The position graph comes from the library itself, so a change in ltc_makelatticea shows up
    // in the hashes as well.
    ltc_makelatticea(reinterpret_cast<const BYTE*>(heads.data()), P, &t, &count);
    for (int32_t i = 0; i < count; ++i) g.positions.push_back(prev_of(t.position_nodes[i]));
    ltc_freelatticetable(&t);
    g.chars = chain(Q);
    for (int32_t j = 2; j < Q; ++j) {
        if (next(4) == 0) g.chars[size_t(j)].push_back(j - 2);  // an alternative reading spans two
        // The draw comes before the test of j, so it is used up for small j too. The long link
        // goes to the front: with both extras the list reads j - 4, j - 1, j - 2.
        if (next(9) == 0 && j >= 4) g.chars[size_t(j)].insert(g.chars[size_t(j)].begin(), j - 4);
    }
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (int32_t(next(100)) < fit_percent) g.fitting.push_back({i, j});
    // Comes after all other draws, so a seed gives the same lattice with or without shuffling,
    // only under other numbers.
    if (shuffled) {
        std::vector<int32_t> pn, cn;
        shuffle(g.positions, pn, next);
        shuffle(g.chars, cn, next);
        for (auto& f : g.fitting) f = {pn[size_t(f.first)], cn[size_t(f.second)]};
    }
    return g;
}

uint64_t hash_results(const ltc_lattice_table& t) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](int64_t v) {
        // Takes the eight bytes from the lowest up by shifting, so the result does not depend on
        // the byte order of the machine. The multiplication after each byte makes the order of the
        // values count.
        for (int k = 0; k < 8; ++k) h = (h ^ uint64_t((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
    };
    auto list = [&](const int32_t* l, int32_t n) {
        // The length goes in first; without it the lists 1 and 2, 3 would hash like 1, 2 and 3.
        add(n);
        for (int32_t i = 0; i < n; ++i) add(l[i]);
    };
    for (int32_t i = 0; i < t.position_node_count; ++i) list(t.position_nodes[i].next, t.position_nodes[i].next_count);
    for (int32_t j = 0; j < t.char_node_count; ++j) list(t.char_nodes[j].next, t.char_nodes[j].next_count);
    list(t.first_positions, t.first_position_count);
    list(t.first_chars, t.first_char_count);
    list(t.last_positions, t.last_position_count);
    list(t.last_chars, t.last_char_count);
    // Every cell goes in, also those that do not fit, so the values left in unused cells are
    // pinned too.
    for (int32_t** tab : {t.prev_position, t.prev_char, t.path_length, t.position_measure, t.char_measure})
        for (int32_t i = 0; i < t.position_node_count; ++i)
            for (int32_t j = 0; j < t.char_node_count; ++j) add(tab[i][j]);
    add(t.answer_count);
    for (int32_t a = 0; a < t.answer_count; ++a) {
        list(t.answers[a].positions, t.answers[a].length);
        list(t.answers[a].chars, t.answers[a].length);
    }
    return h;
}

// The search's results on generated lattices, as first computed: a faster search must give
// them unchanged.
TEST(LtcLattice, SearchResultsArePinned) {
    struct Case { uint32_t seed; int32_t P, Q, fit_percent, position_limit, char_limit; uint64_t hash; bool shuffled = false; };
    // Besides ordinary sizes the cases cover step limits of 0, limits that differ between the two
    // graphs, a single position and a single character.
    const Case cases[] = {
        {1, 8, 8, 60, 5, 5, 0xf5d318f86e017efcull},   {2, 20, 24, 75, 5, 5, 0x45e1fb83f16673aaull},
        {3, 40, 48, 80, 5, 5, 0xcfcc01edc3c74a61ull},  {4, 60, 70, 50, 5, 5, 0x2529a11d2998c298ull},
        {5, 30, 30, 95, 5, 5, 0xe9d5af3891bef423ull},  {6, 25, 40, 30, 2, 3, 0xb1fa2e90d9805336ull},
        {7, 12, 10, 70, 0, 0, 0xa323039016630534ull},  {8, 16, 12, 60, 0, 5, 0xcdcd65e68994990cull},
        {9, 1, 30, 100, 5, 5, 0x994b5418eb4b6d42ull},  {10, 30, 1, 100, 5, 5, 0xfffe1063720be4f2ull},
        // Graphs numbered out of topological order.
        {11, 20, 24, 75, 5, 5, 0x475fb52a990d6967ull, true},  {12, 40, 48, 80, 5, 5, 0x5ccc5d87393cc1bcull, true},
        {13, 60, 70, 50, 5, 5, 0xc6237b0d0374a6b5ull, true},  {14, 25, 40, 30, 2, 3, 0xd536a60e056750caull, true},
        {15, 12, 10, 70, 0, 0, 0x1e36602c8439f0caull, true},
    };
    for (const Case& c : cases) {
        const GeneratedLattice g = generate(c.seed, c.P, c.Q, c.fit_percent, c.shuffled);
        Lattice l(g.positions, g.chars, g.fitting);
        // Replaces the limits set by the constructor and has to come before the search, which
        // reads them.
        l.t.position_step_limit = c.position_limit;
        l.t.char_step_limit = c.char_limit;
        ASSERT_EQ(ltc_latticematching(&l.t), 0u) << c.seed;
        EXPECT_EQ(hash_results(l.t), c.hash) << c.seed;
    }
}

}  // namespace
