/*
 * Tests a maximal-clique search and two steps that work on keyword labels. The search is compared
 * with hand-made graphs, with a brute-force oracle on random ones, and under refused allocations.
 * The label tests check which pairs of labels makelabellinkyoko links in an n by n matrix of the
 * same layout, and which labels ext_reducelabelextractword drops for want of a partner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "color_alloc.h"
#include "extractword.src/clique.h"
#include "keyword_support.h"

namespace {

using Clique = std::vector<int>;

struct Result {
    ocr_status status;
    std::vector<Clique> rows;  // in the order found, members in selection order
};

// Runs ext_clique and unpacks its flat output: each row takes n + 1 cells, vertex numbers first
// and then -1, so with n = 3 row 1 starts at cell 4. The row block belongs to the caller and is
// released here after copying.
Result search(int n, const std::vector<int32_t>& matrix, int32_t cap = 1000000) {
    int32_t count = -1;
    int32_t* rows = nullptr;
    Result r{ext_clique(n, matrix.data(), &count, &rows, cap), {}};
    for (int32_t i = 0; i < count; ++i) {
        Clique c;
        for (int j = 0; j <= n; ++j) {
            const int32_t v = rows[i * (n + 1) + j];
            if (v < 0) break;
            c.push_back(v);
        }
        // A clique of all n vertices still leaves the last cell free, so that cell holds -1 in
        // each row.
        EXPECT_EQ(rows[i * (n + 1) + n], -1);
        r.rows.push_back(c);
    }
    ocr_mem_free(rows, OCR_MEM_HERE);
    return r;
}

std::vector<int32_t> matrix_of(int n, const std::vector<std::pair<int, int>>& edges) {
    std::vector<int32_t> m(size_t(n * n), 0);
    // Both directions are set because the graph is undirected; the diagonal stays 0.
    for (auto [a, b] : edges) m[size_t(a * n + b)] = m[size_t(b * n + a)] = 1;
    return m;
}

// Every maximal clique by brute force over the vertex subsets.
std::set<Clique> oracle(int n, const std::vector<int32_t>& m) {
    std::set<Clique> out;
    // Bit v of the set stands for vertex v; a single vertex passes as a clique because it has no
    // pair to test.
    auto is_clique = [&](unsigned set) {
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if ((set >> a & 1) && (set >> b & 1) && !m[size_t(a * n + b)]) return false;
        return true;
    };
    for (unsigned set = 1; set < (1u << n); ++set) {
        if (!is_clique(set)) continue;
        bool maximal = true;
        // A clique that one outside vertex can extend is not maximal; testing single additions is
        // enough, since each subset of a clique is a clique too.
        for (int v = 0; v < n && maximal; ++v)
            if (!(set >> v & 1) && is_clique(set | 1u << v)) maximal = false;
        if (!maximal) continue;
        Clique c;
        for (int v = 0; v < n; ++v)
            if (set >> v & 1) c.push_back(v);
        out.insert(c);
    }
    return out;
}

TEST(ExtClique, HandMadeMatrices) {
    Result all = search(3, matrix_of(3, {{0, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(all.status, 0u);
    EXPECT_EQ(all.rows, (std::vector<Clique>{{2, 0, 1}}));
    Result edge = search(3, matrix_of(3, {{0, 1}}));
    EXPECT_EQ(edge.rows, (std::vector<Clique>{{1, 0}, {2}}));
    Result none = search(4, matrix_of(4, {}));
    ASSERT_EQ(none.rows.size(), 4u);
    for (const Clique& c : none.rows) EXPECT_EQ(c.size(), 1u);
    // Reaching the cap cuts the result short without an error: four singletons exist, one is
    // returned and the status stays 0.
    Result capped = search(4, matrix_of(4, {}), 1);
    EXPECT_EQ(capped.status, 0u);
    EXPECT_EQ(capped.rows.size(), 1u);
    // The cap is lowered to n^3: 2 vertices give at most 8 rows, which two singletons do not reach.
    EXPECT_EQ(search(2, matrix_of(2, {}), 1000000).rows.size(), 2u);
}

TEST(ExtClique, RandomGraphsEqualTheOracle) {
    std::mt19937 random(107);
    for (int round = 0; round < 300; ++round) {
        // At most 12 vertices keep the oracle to 4095 subsets per graph.
        const int n = 1 + int(random() % 12);
        const double density = (random() % 10) / 10.0;
        std::vector<int32_t> m(size_t(n * n), 0);
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (std::uniform_real_distribution<double>(0, 1)(random) < density) m[size_t(a * n + b)] = m[size_t(b * n + a)] = 1;
        Result r = search(n, m);
        ASSERT_EQ(r.status, 0u);
        std::set<Clique> found;
        // Rows list members in selection order, the oracle in ascending order, so a copy is sorted
        // first; a failed insert reveals the same clique reported twice.
        for (Clique c : r.rows) {
            std::sort(c.begin(), c.end());
            EXPECT_TRUE(found.insert(c).second) << "twice, round " << round;
        }
        EXPECT_EQ(found, oracle(n, m)) << "round " << round << " n " << n;
    }
}

TEST(ExtClique, MemoryExhaustionGivesItsCodeWithoutLeak) {
    const std::vector<int32_t> m = matrix_of(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 5}, {0, 3}});
    long leak_at = -1;
    long failures = 0;
    const long refused = colortest::memory_sweep([] {},
                                                 [&] {
                                                     int32_t count = 0;
                                                     int32_t* rows = nullptr;
                                                     const ocr_status s = ext_clique(6, m.data(), &count, &rows, 1000);
                                                     if (s == 0x3D03E9u) {
                                                         ++failures;
                                                         EXPECT_EQ(rows, nullptr);
                                                         EXPECT_EQ(count, 0);
                                                     }
                                                     // Runs after success and failure alike; after the
                                                     // failure code rows is expected to be null.
                                                     ocr_mem_free(rows, OCR_MEM_HERE);
                                                 },
                                                 [] {}, &leak_at);
    EXPECT_GE(refused, 2) << "leak at " << leak_at;
    // Equal numbers mean that no refusal was swallowed or reported under a different status.
    EXPECT_EQ(failures, refused);
}

// Page characters of one line at 400 dpi (t = 20): their boxes given, area numbers all 0.
struct PairPage {
    ocrtest::DocumentBuilder doc{ocr_rect{0, 0, 2000, 2000}};
    std::vector<int32_t> areas;
    PairPage(const std::vector<ocr_rect>& boxes) {
        const int b = doc.add_block(0, 0, ocr_rect{0, 0, 2000, 2000});
        const int l = doc.add_line(b, ocr_rect{0, 0, 2000, 2000});
        for (const ocr_rect& r : boxes) doc.add_char(l, ocrtest::CharEntry{"A", r});
        areas.assign(boxes.size(), 0);
    }
};

// A link counts only when both halves of the symmetric matrix carry it.
bool linked(const std::vector<int32_t>& m, int n, int a, int b) { return m[size_t(a * n + b)] && m[size_t(b * n + a)]; }

TEST(LabelPairs, CentreToleranceAndGapFactor) {
    // Top + bottom sums 0 + 20 = 20 against 20 + 40 = 60 (exactly 2t = 40 away) and 19 + 40 = 59.
    PairPage page({{0, 0, 10, 20}, {20, 20, 30, 40}, {20, 19, 30, 40}});
    exttest::Keyword k("AB");
    k.set_labels({{0}, {1, 2}});
    std::vector<int32_t> m(9, 0);
    makelabellinkyoko(page.doc.get(), &k.m, 20, 0, page.areas.data(), m.data());
    EXPECT_FALSE(linked(m, 3, 0, 1));
    EXPECT_TRUE(linked(m, 3, 0, 2));
    EXPECT_FALSE(linked(m, 3, 1, 2));  // labels of one character
    // g = 3, characters 0 and 3, 10 px wide: a gap of 90 px links, 91 does not.
    PairPage gaps({{0, 0, 10, 20}, {100, 0, 110, 20}, {101, 0, 111, 20}});
    exttest::Keyword four("ABCD");
    four.set_labels({{0}, {}, {}, {1, 2}});
    std::vector<int32_t> g(9, 0);
    makelabellinkyoko(gaps.doc.get(), &four.m, 20, 3, gaps.areas.data(), g.data());
    EXPECT_TRUE(linked(g, 3, 0, 1));
    EXPECT_FALSE(linked(g, 3, 0, 2));
    // Another area, or the later character before the earlier one: never.
    gaps.areas[1] = 1;
    // Label 0 is now the box at 101. The box at 0 shares its area but lies to its left, and the
    // box at 100 is in area 1, so neither pair links.
    std::vector<int32_t> h(9, 0);
    exttest::Keyword back("AB");
    back.set_labels({{2}, {0, 1}});
    makelabellinkyoko(gaps.doc.get(), &back.m, 20, 0, gaps.areas.data(), h.data());
    EXPECT_EQ(std::count(h.begin(), h.end(), 1), 0);
}

TEST(LabelPairs, DateLabelsWithoutPartnerAreRemoved) {
    // Words 0 and 1 adjacent on one line, word 2 far below.
    extract_word_entry words[3] = {};
    words[0].box = {0, 0, 10, 20};
    words[1].box = {12, 0, 22, 20};
    words[2].box = {30, 500, 40, 520};
    exttest::Keyword pattern("AB");
    pattern.set_labels({{0}, {1, 2}});
    exttest::Keyword single("A*");
    single.m.chars[1].code = 0;  // one literal only
    single.set_labels({{2}, {0}});
    keyword_match both[2];
    // The reduction takes its keywords as one array, so the contents are swapped in and, after the
    // checks, swapped back into the Keyword objects.
    std::swap(both[0], pattern.m);
    std::swap(both[1], single.m);
    ASSERT_EQ(ext_reducelabelextractword(words, 3, 400, both, 2), 0u);
    // Word 1 starts 2 pixels right of word 0 and stays; word 2 starts 480 pixels below word 0's
    // bottom edge, so its label goes and the total drops from 3 to 2.
    EXPECT_EQ(both[0].chars[1].label_count, 1);
    EXPECT_EQ(both[0].chars[1].label_target[0], 1);
    EXPECT_EQ(both[0].label_count, 2);
    EXPECT_EQ(both[1].label_count, 2);  // left alone
    std::swap(both[0], pattern.m);
    std::swap(both[1], single.m);
}

}  // namespace
