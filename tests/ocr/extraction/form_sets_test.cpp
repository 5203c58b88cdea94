// Form definitions to keyword sets: both kinds of definition, hand-built with the same
// content, through the three conversions.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "form_defs.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "extractword.src/extractword.h"
#include "logical/keyword_checks.h"

namespace {

using formdefs::Class;
using formdefs::Forms;
using formdefs::Node;

// An item node (id 10) and a data node (id 11), three classes.
const std::vector<Node> kNodes = {
    {0, 10, {{0x12, 0, {{"  No.  x", 750, 600, 1}, {" \t ", 900, 400, 0}, {nullptr}}, {}}, {0, 0, {{"Date"}}, {}}}},
    {1,
     11,
     {{0x0C, 0, {}, {{{{"1*", {0x31, 0x2A, 0xB6DE}, {1, 8}, 2, 5}}, 650, 1}, {{{nullptr}}, 500, 0}}},
      {0x05, -5, {}, {{{{" A  b"}}}}},
      {0x01, 7, {}, {{{{"B"}, {"C"}}}}}}},
};
// The second class has two label groups, which become two data entries; the empty third class must
// still get a set.
const std::vector<Class> kClasses = {{0x04, 0, {{{{"*"}}}}}, {0x08, 7, {{{{"X"}}}, {{{"Y"}}}}}, {}};

// What every conversion gives alike, seen through either kind of set.
template <class Set>
void expect_common(const Set* sets, int32_t n, int32_t c) {
    // Node sets come first, then class sets: with n = 2 and c = 3 the classes are sets[2] to
    // sets[4]. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(n, 2);
    ASSERT_EQ(c, 3);
    ASSERT_EQ(sets[0].item_count, 4);
    EXPECT_EQ(sets[0].data_count, 0);
    EXPECT_STREQ(sets[0].items[0].keyword, "No.") << "leading white space dropped, the first token kept";
    EXPECT_STREQ(sets[0].items[1].keyword, "") << "white space only";
    EXPECT_STREQ(sets[0].items[2].keyword, "") << "a null text";
    EXPECT_STREQ(sets[0].items[3].keyword, "Date");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sets[0].items[i].vertical, 1);
        EXPECT_EQ(sets[0].items[i].multiple, 1);
    }
    EXPECT_EQ(sets[0].items[3].vertical + sets[0].items[3].multiple, 0);
    EXPECT_EQ(sets[0].items[3].node_id, 10);
    EXPECT_EQ(sets[0].items[3].extract_info_count, 0);
    // Four data entries from three definitions: the first has two label groups, the others one
    // each.
    ASSERT_EQ(sets[1].data_count, 4);
    EXPECT_EQ(sets[1].item_count, 0);
    const auto& d0 = sets[1].data[0];
    ASSERT_EQ(d0.label_count, 1);
    const ext_data_label& l = d0.labels[0];
    EXPECT_STREQ(l.text, "1*");
    // 0x31 becomes the full-width 0x8250, and 0xB6DE, a half-width katakana with its voiced mark,
    // the single code 0x834B; the asterisk 0x2A passes unchanged.
    ASSERT_EQ(l.code_count, 3);
    EXPECT_EQ(l.codes[0], 0x8250);
    EXPECT_EQ(l.codes[1], 0x2A);
    EXPECT_EQ(l.codes[2], 0x834B);
    ASSERT_EQ(l.category_count, 2);
    EXPECT_EQ(l.categories[1], 8);
    EXPECT_EQ(l.min_length, 2);
    EXPECT_EQ(l.max_length, 5);
    // 0x08 decides when both are set: alone, 0x04 gives 1 (sets[2]) and 0x08 gives 2 (sets[3]).
    EXPECT_EQ(d0.take_all, 2) << "0x04 and 0x08 together";
    EXPECT_EQ(d0.in_cell, 0);
    EXPECT_EQ(d0.merge_distance, 100) << "merge 0";
    EXPECT_EQ(d0.node_id, 11);
    EXPECT_EQ(sets[1].data[1].labels[0].text, nullptr) << "a null label text stays null";
    // The entry is that of data[0], with merge 0, but the default of 100 is given only where a
    // label has a text.
    EXPECT_EQ(sets[1].data[1].merge_distance, 0) << "no label with a text";
    EXPECT_STREQ(sets[1].data[2].labels[0].text, "A");
    EXPECT_EQ(sets[1].data[2].merge_distance, 100) << "merge -5";
    EXPECT_EQ(sets[1].data[2].take_all, 1);
    EXPECT_EQ(sets[1].data[2].in_cell, 1);
    EXPECT_EQ(sets[1].data[3].merge_distance, 7);
    // Two texts in one group stay one data entry with two labels; two groups, as in the second
    // class, give two entries.
    EXPECT_EQ(sets[1].data[3].label_count, 2);
    // The class sets: data only, the class's flag byte and merge value, no node.
    for (int j = 2; j < 5; ++j) EXPECT_EQ(sets[j].item_count, 0);
    ASSERT_EQ(sets[2].data_count, 1);
    EXPECT_EQ(sets[2].data[0].take_all, 1);
    EXPECT_EQ(sets[2].data[0].merge_distance, 100);
    ASSERT_EQ(sets[3].data_count, 2);
    EXPECT_EQ(sets[3].data[1].take_all, 2);
    EXPECT_EQ(sets[3].data[1].merge_distance, 7);
    EXPECT_EQ(sets[3].data[1].node_id, 0);
    EXPECT_EQ(sets[3].data[1].min_match_permille, 500);
    EXPECT_EQ(sets[4].data_count, 0);
}

TEST(FormSets, VersionOneAndTwoGiveTheSameSets) {
    // Taken outside the inner scope, so that f is destroyed before the final count and cannot pass
    // for a leak.
    const long before = colortest::live_blocks();
    {
        Forms f(kNodes, kClasses);
        for (const bool meta : {false, true}) {
            ext_keyword_set* sets = nullptr;
            int32_t n = -1, c = -1;
            ASSERT_EQ(meta ? ext_set_zuvoocr_keyword_v2(f.meta(), &sets, &n, &c)
                           : ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c),
                      0u);
            expect_common(sets, n, c);
            // No attribute values in these two.
            EXPECT_EQ(sets[0].items[0].consistency_permille, 1000);
            // The nodes do hold 600 and 650, but these two conversions leave them out and give
            // 500.
            EXPECT_EQ(sets[0].items[0].min_match_permille, 500);
            EXPECT_EQ(sets[1].data[0].min_match_permille, 500);
            // n + c covers node and class sets, here 5; this release frees the array as well.
            EXPECT_EQ(ext_freekeyword(sets, n + c), 0u);
        }
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(FormSets, FromMetaTakesTheAttributeBlocks) {
    const long before = colortest::live_blocks();
    {
        Forms f(kNodes, kClasses);
        ext_ex_keyword_set* sets = nullptr;
        int32_t n = 0, c = 0;
        ASSERT_EQ(ext_set_zuvoocr_keyword_from_meta(f.meta(), &sets, &n, &c, 3), 0u);
        expect_common(sets, n, c);
        EXPECT_EQ(sets[0].items[0].consistency_permille, 750);
        EXPECT_EQ(sets[0].items[0].min_match_permille, 600);
        EXPECT_EQ(sets[0].items[0].verify_area, 1);
        EXPECT_EQ(sets[0].items[1].consistency_permille, 900);
        EXPECT_EQ(sets[0].items[1].verify_area, 0);
        EXPECT_EQ(sets[1].data[0].min_match_permille, 650);
        EXPECT_EQ(sets[1].data[0].verify_area, 1);
        EXPECT_EQ(sets[1].data[1].verify_area, 0);
        EXPECT_EQ(sets[3].data[0].verify_area, 0) << "class entries are never verified";
        // This frees what the sets point to but not the array, which needs its own release, and
        // only afterwards because the sets lie in it.
        ls_free_keyword_sets(sets, n + c);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(FormSets, ANodeOfAnotherTypeKeepsItsPlaceEmpty) {
    std::vector<Node> nodes = kNodes;
    // Type 0 is an item node and 1 a data node; 2 is neither. Its empty set is not dropped, so
    // sets[i] still belongs to node i and Tel lands at 2.
    nodes[0].type = 2;
    nodes.push_back({0, 12, {{0, 0, {{"Tel"}}, {}}}});
    Forms f(nodes, {});
    ext_keyword_set* sets = nullptr;
    int32_t n = 0, c = 0;
    ASSERT_EQ(ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c), 0u);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(sets[0].item_count + sets[0].data_count, 0);
    EXPECT_EQ(sets[1].data_count, 4);
    ASSERT_EQ(sets[2].item_count, 1);
    EXPECT_STREQ(sets[2].items[0].keyword, "Tel");
    ext_freekeyword(sets, n + c);
    // Nothing to convert: no array, status 0.
    Forms empty({}, {});
    // sets still points to the freed array and n is still 3, so null and 0 must come from this
    // call.
    ASSERT_EQ(ext_set_zuvoocr_keyword_v2(empty.meta(), &sets, &n, &c), 0u);
    EXPECT_EQ(sets, nullptr);
    EXPECT_EQ(n + c, 0);
}

TEST(FormSets, RefusedMemoryGivesNoMemoryAndTheReleaseLeavesNothing) {
    Forms f(kNodes, kClasses);
    for (int kind = 0; kind < 3; ++kind) {
        ext_keyword_set* sets = nullptr;
        ext_ex_keyword_set* ex = nullptr;
        int32_t n = 0, c = 0;
        bool bad = false;
        long k = -1;  // the refused allocation of this run
        const long runs = colortest::memory_sweep(
            [&] { ++k; },
            [&] {
                const long start = colortest::allocation_calls();
                ocr_status st = kind == 0   ? ext_set_zuvoocr_keyword_v1(f.v1(), &sets, &n, &c)
                                : kind == 1 ? ext_set_zuvoocr_keyword_v2(f.meta(), &sets, &n, &c)
                                            : ext_set_zuvoocr_keyword_from_meta(f.meta(), &ex, &n, &c, 0);
                // The refusal was met only if the conversion asked more than k times: k = 3 needs
                // a fourth call. Such a run must give 0x10001, one with fewer calls 0.
                const bool refused = colortest::allocation_calls() - start > k;
                if (st != (refused ? 0x10001u : 0u)) bad = true;
                if ((kind == 2 ? ex == nullptr : sets == nullptr) && st == 0) bad = true;
                // The release below relies on n + c, so both must be right even when the first
                // allocation is refused.
                if (n != 2 || c != 3) bad = true;  // the counts are stored first
            },
            [&] {
                // Each kind fills one of the two pointers, so each release must accept null.
                ext_freekeyword(sets, n + c);
                ls_free_keyword_sets(ex, n + c);
                if (ex) ocr_mem_free(ex, OCR_MEM_HERE);
                // Cleared so that the next run cannot free the same array again.
                sets = nullptr;
                ex = nullptr;
            });
        EXPECT_GT(runs, 10) << "kind " << kind;
        EXPECT_FALSE(bad) << "kind " << kind;
    }
}

}  // namespace
