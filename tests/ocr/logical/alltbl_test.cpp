// The item-string similarity table: code conversion, the counted alignment and the table of
// every item text of a form against every other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "ls_alltbl.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// The order here is the order of every expected list below: deletions, insertions, substitutions,
// matches, distance. In those lists the distance is the sum of the first three.
std::vector<int> fields(const ls_string_sim& s) {
    return {s.deletions, s.insertions, s.substitutions, s.matches, s.distance};
}

// a_b is the record for turning a into b, b_a the one for the opposite direction. Swapping
// direction exchanges deletions and insertions and leaves the other three values alone.
struct compare_case {
    const char* a;
    const char* b;
    std::vector<int> a_b, b_a;
};

// From ABC to ABXC the X is inserted and three characters match, giving {0, 1, 0, 3, 1}. The
// double-byte case passes a length of 6 bytes yet expects 3 matches, so the alignment counts
// characters and not bytes.
TEST(AlltblCompare, CountsTheChosenAlignmentBothWays) {
    const compare_case cases[] = {
        {"ABC", "ABXC", {0, 1, 0, 3, 1}, {1, 0, 0, 3, 1}},
        {"AB", "BA", {1, 1, 0, 1, 2}, {1, 1, 0, 1, 2}},
        // Equal costs from above and from the left: the left one is taken (from above the
        // record would be {1, 2, 0, 1, 3}).
        {"AB", "CCA", {0, 1, 2, 0, 3}, {1, 0, 2, 0, 3}},
        {"\x82\xA0\x82\xA2\x82\xA4", "\x82\xA0\x82\xA2\x82\xA4", {0, 0, 0, 3, 0}, {0, 0, 0, 3, 0}},
        {"", "AB", {0, 2, 0, 0, 2}, {2, 0, 0, 0, 2}},
    };
    for (const compare_case& c : cases) {
        ls_string_sim ab{}, ba{};
        ASSERT_EQ(ls_alltbl_compare(c.a, c.b, int32_t(strlen(c.a)), int32_t(strlen(c.b)), &ab, &ba), 0u) << c.a;
        EXPECT_EQ(fields(ab), c.a_b) << c.a << " / " << c.b;
        EXPECT_EQ(fields(ba), c.b_a) << c.a << " / " << c.b;
    }
}

// The limit of 1000 is itself allowed. The sevens are a marker no comparison here would produce,
// so finding them after the two refused calls shows that neither record was written.
TEST(AlltblCompare, TextsOverTheLimitAreRefusedAndRecordsStay) {
    const std::string limit(1000, 'A'), longer(1001, 'A');
    ls_string_sim ab{7, 7, 7, 7, 7}, ba{7, 7, 7, 7, 7};
    EXPECT_EQ(ls_alltbl_compare(longer.c_str(), "A", 1001, 1, &ab, &ba), 1u);
    EXPECT_EQ(ls_alltbl_compare("A", longer.c_str(), 1, 1001, &ab, &ba), 1u);
    EXPECT_EQ(fields(ab), (std::vector<int>{7, 7, 7, 7, 7}));
    ASSERT_EQ(ls_alltbl_compare(limit.c_str(), limit.c_str(), 1000, 1000, &ab, &ba), 0u);
    EXPECT_EQ(fields(ab), (std::vector<int>{0, 0, 0, 1000, 0}));
}

TEST(AlltblCodes, DoubleByteCharactersAreOneCodeEach) {
    struct codes_case {
        std::string bytes;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"\x82\x60\x82\x61", {0x8260, 0x8261}},  // two full-width letters: two codes
        {"A\xB1Z", {'A', 0xB1, 'Z'}},             // half-width katakana stand alone
        {"\xE0\x40!", {0xE040, '!'}},
        {"A\x82", {'A'}},  // a lead byte in the last position gives no code
    };
    for (const codes_case& c : cases) {
        uint16_t codes[8] = {};
        // Starting at -1 makes sure the count comes from the call, since none of the cases expects
        // a negative one.
        int32_t n = -1;
        EXPECT_EQ(ls_alltbl_codes(c.bytes.data(), codes, int32_t(c.bytes.size()), &n), 0u);
        // A double-byte code holds the lead byte in its high half: 0x82 followed by 0x60 becomes
        // 0x8260.
        EXPECT_EQ(std::vector<uint16_t>(codes, codes + n), c.codes);
    }
}

// Keyword sets and node strings of a form whose nodes have the given item texts; the
// similarity tables are engine-allocated and freed as ls_free_node_defs does.
struct text_form {
    // The vectors own everything the engine structures point to: entries point at the characters
    // in texts, sets at items, and node_strings at strings. None of them may grow or be reassigned
    // once the constructor is done, or those pointers would dangle.
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<ext_item_entry>> items;
    std::vector<ext_keyword_set> sets;
    std::vector<std::vector<uint16_t>> strings;
    std::vector<ls_node_strings> node_strings;

    explicit text_form(std::vector<std::vector<std::string>> t) : texts(std::move(t)) {
        items.resize(texts.size());
        strings.resize(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            for (std::string& s : texts[i]) {
                ext_item_entry e{};
                e.keyword = &s[0];
                items[i].push_back(e);
            }
            strings[i].assign(texts[i].size(), 0);
            ext_keyword_set set{};
            // Taken only after the inner loop has added every entry, because push_back can move
            // the buffer.
            set.items = items[i].data();
            set.item_count = int32_t(items[i].size());
            sets.push_back(set);
            ls_node_strings ns{};
            ns.item_strings = strings[i].data();
            ns.item_string_count = uint16_t(texts[i].size());
            node_strings.push_back(ns);
        }
    }
    ~text_form() { release(); }
    // Frees from the inside out: the records of each node, then the node array, then the table,
    // since each level is reached through the one around it. The null checks let it handle a table
    // that a failed build left partly filled.
    void release() {
        for (ls_node_strings& ns : node_strings) {
            for (uint16_t j = 0; ns.item_similarity && j < ns.item_string_count; ++j) {
                ls_item_similarity& s = ns.item_similarity[j];
                for (int32_t k = 0; s.nodes && k < s.count; ++k) ocr_mem_free(s.nodes[k].records, OCR_MEM_HERE);
                ocr_mem_free(s.nodes, OCR_MEM_HERE);
            }
            ocr_mem_free(ns.item_similarity, OCR_MEM_HERE);
            // Clearing the pointer makes a second call harmless, which matters because the
            // destructor calls release again after a test has done so.
            ns.item_similarity = nullptr;
        }
    }
    ocr_status build() {
        return ls_alltbl(nullptr, nullptr, sets.data(), nullptr, nullptr, uint16_t(sets.size()),
                         node_strings.data());
    }
    // Looks up the record of text j of node i against text m of node k. An empty vector means
    // there is no record, which keeps that case apart from a record of five zeros.
    std::vector<int> at(int i, int j, int k, int m) const {
        const ls_string_sim* s = ls_alltbl_find(node_strings.data(), uint16_t(node_strings.size()), i, j, k, m);
        return s ? fields(*s) : std::vector<int>{};
    }
};

// Node 0 holds ABC and AB, node 1 nothing and node 2 ABXC, so the pairs cover texts of different
// nodes, texts of one node and a node without texts.
TEST(Alltbl, FillsEveryOrderedPairOfTexts) {
    text_form f({{"ABC", "AB"}, {}, {"ABXC"}});
    ASSERT_EQ(f.build(), 0u);
    EXPECT_EQ(f.at(0, 0, 2, 0), (std::vector<int>{0, 1, 0, 3, 1}));
    EXPECT_EQ(f.at(2, 0, 0, 0), (std::vector<int>{1, 0, 0, 3, 1}));
    // Texts of one node, both ways; a text against itself stays zero.
    EXPECT_EQ(f.at(0, 0, 0, 1), (std::vector<int>{1, 0, 0, 2, 1}));
    EXPECT_EQ(f.at(0, 1, 0, 0), (std::vector<int>{0, 1, 0, 2, 1}));
    EXPECT_EQ(f.at(0, 0, 0, 0), (std::vector<int>{0, 0, 0, 0, 0}));
    // A node without item strings has no table; against it there are no records.
    EXPECT_EQ(f.node_strings[1].item_similarity, nullptr);
    EXPECT_TRUE(f.at(0, 0, 1, 0).empty());
    // The node array has an entry for each of the three nodes, the empty one included, so it can
    // be indexed directly by node number. The inner count is the number of texts in that node.
    EXPECT_EQ(f.node_strings[0].item_similarity[1].count, 3);
    EXPECT_EQ(f.node_strings[0].item_similarity[1].nodes[2].count, 1);
}

TEST(Alltbl, ALongTextLeavesItsRecordsZeroAndTheTableGoesOn) {
    text_form f({{std::string(1001, 'A'), "AB"}, {"AB"}});
    ASSERT_EQ(f.build(), 0u);
    // Five zeros cannot be a real result for this pair: texts of different length have a distance
    // above 0. They show that the comparison was refused while the build still returned 0.
    EXPECT_EQ(f.at(0, 0, 1, 0), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(f.at(1, 0, 0, 0), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(f.at(0, 1, 1, 0), (std::vector<int>{0, 0, 0, 2, 0}));
}

TEST(Alltbl, RefusedMemoryEndsTheStepAndLeavesNoBlock) {
    text_form f({{"ABC", "AB"}, {"X"}, {"ABXC", "Q"}});
    // The build is repeated under refused allocations, with release as the last step to free
    // whatever each attempt left. A build may end only with 0 or 0x10001; any other status is
    // recorded as a failure without stopping the sweep.
    const long refused = colortest::memory_sweep([] {},
                                                 [&] {
                                                     const ocr_status st = f.build();
                                                     if (colortest::allocation_calls() > 0 &&
                                                         st != 0 && st != 0x10001u)
                                                         ADD_FAILURE() << st;
                                                 },
                                                 [&] { f.release(); });
    // The table takes nested blocks for several nodes and texts, so more than five refusals are
    // expected; a lower number would mean the sweep ended early.
    EXPECT_GT(refused, 5);
    colortest::fail_at(2, true);
    EXPECT_EQ(f.build(), 0x10001u);
    // The failure setting lives outside the form, so it is reset here before other tests allocate.
    // The blocks of the interrupted build are freed by the destructor.
    colortest::reset();
}

}  // namespace
