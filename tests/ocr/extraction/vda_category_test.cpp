/*
 * Checks how label texts and their kinds become lists of allowed character codes: one merged list
 * for a whole label list, or one list per character position with flags read from either end.
 * Label owns the storage that an ext_data_label points into, so the helpers category and part hold
 * the labels for the length of the call. Part owns the per-position arrays and releases them when
 * it goes out of scope. Expected codes are compared as vectors, so their order counts as well as
 * their presence.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "color_alloc.h"
#include "vda_category.h"

namespace {

// A label over test-owned storage.
struct Label {
    std::string text;
    std::vector<BYTE> kinds;
    std::vector<uint16_t> extra;
    // A maximum of -1 leaves the run without an upper bound.
    int32_t min = 1, max = -1;
    // The result borrows pointers into this object's text and vectors, so it is valid only while
    // the label stays where it is and is not changed.
    ext_data_label get() {
        ext_data_label l{};
        l.text = &text[0];
        l.categories = kinds.data();
        l.category_count = int32_t(kinds.size());
        l.codes = extra.data();
        l.code_count = int32_t(extra.size());
        l.min_length = min;
        l.max_length = max;
        return l;
    }
};

// The labels are taken by value and outlive the call, which keeps the borrowed pointers in l
// valid. The codes are copied into a vector and the returned buffer is freed here.
std::vector<uint16_t> category(std::vector<Label> labels) {
    std::vector<ext_data_label> l;
    for (auto& x : labels) l.push_back(x.get());
    uint16_t* codes = nullptr;
    int32_t count = 0;
    EXPECT_EQ(vda_makecategory(l.data(), int32_t(l.size()), &codes, &count), 0u);
    // With no codes the pointer is still null and the count 0, which makes an empty range.
    std::vector<uint16_t> out(codes, codes + count);
    if (codes) ocr_mem_free(codes, OCR_MEM_HERE);
    return out;
}

// Owns all four arrays, with n as their common length. It must not be copied, because both copies
// would release the same arrays.
struct Part {
    uint16_t** codes = nullptr;
    int32_t* counts = nullptr;
    BYTE* tail = nullptr;
    BYTE* head = nullptr;
    int32_t n = 0;
    ~Part() { vda_freecategorypart(&codes, &counts, &tail, &head, &n); }
    std::string tails() const { return std::string(tail, tail + n); }
    std::string heads() const { return std::string(head, head + n); }
};

// Hands the status back unchecked, so that the memory test can look at a failed call as well.
ocr_status part(std::vector<Label> labels, int32_t chars, Part* p) {
    std::vector<ext_data_label> l;
    for (auto& x : labels) l.push_back(x.get());
    return vda_makecategorypart(l.data(), int32_t(l.size()), &p->codes, &p->counts, &p->tail, &p->head, &p->n, chars);
}

// Double-byte digits come first, then the single-byte ones, the order in which kind 1 lists them.
std::vector<uint16_t> digits() {
    std::vector<uint16_t> d;
    for (uint16_t c = 0x824F; c <= 0x8258; ++c) d.push_back(c);
    for (uint16_t c = 0x30; c <= 0x39; ++c) d.push_back(c);
    return d;
}

// The kinds' codes, laid down as the range pairs and lists of the kind table read them.
TEST(VdaCategory, KindTablesInOrder) {
    // Both ends of a pair are included. The 32-bit counter lets a range end at 0xFFFF without
    // wrapping round.
    auto ranges = [](std::initializer_list<std::pair<uint16_t, uint16_t>> rs) {
        std::vector<uint16_t> v;
        for (auto r : rs)
            for (uint32_t c = r.first; c <= r.second; ++c) v.push_back(uint16_t(c));
        return v;
    };
    // Entry 0 is filler, so that the index equals the kind.
    const std::vector<uint16_t> want[9] = {
        {},
        ranges({{0x824F, 0x8258}, {0x30, 0x39}}),
        ranges({{0x8260, 0x8279}, {0x41, 0x5A}, {0x8281, 0x829A}, {0x61, 0x7A}}),
        {0x8143, 0x2C, 0x8144, 0x2E},
        {0x817C, 0x2D},
        ranges({{0x829F, 0x82F1}}),
        ranges({{0x8340, 0x8396}}),
        {},
        {},
    };
    // The sizes follow from the ranges: kind 2 has four alphabets of 26, which is 104, and kind 5
    // runs from 0x829F to 0x82F1, which is 83.
    const int32_t sizes[9] = {0, 20, 104, 4, 2, 83, 87, 0, 0};
    for (int k = 1; k <= 8; ++k) {
        // 104 entries hold the largest kind, so one buffer size serves the whole loop.
        uint16_t buf[104] = {};
        EXPECT_EQ(vda_kind_code_count(k), sizes[k]) << k;
        ASSERT_EQ(vda_kind_codes(k, buf), sizes[k]) << k;
        EXPECT_EQ(std::vector<uint16_t>(buf, buf + sizes[k]), want[k]) << k;
    }
    EXPECT_EQ(vda_kind_code_count(0), 0);
    EXPECT_EQ(vda_kind_code_count(9), 0);
}

TEST(VdaCategory, CategoriesOfLabelLists) {
    std::vector<uint16_t> want = digits();
    want.push_back(0x817C);
    want.push_back(0x2D);
    // Four wildcards in a row still list the codes of kinds 1 and 4 once: 20 digits and two more,
    // 22 in all.
    EXPECT_EQ(category({{"****", {1, 4}}}), want);
    // A wildcard of kind 8 allows any character, literals notwithstanding.
    EXPECT_TRUE(category({{"AB*", {1, 8}}}).empty());
    // Kinds of a label without a wildcard are not read.
    EXPECT_EQ(category({{"AB", {1}}}), (std::vector<uint16_t>{0x41, 0x42}));
    // The 0x32 that both labels contain appears once, at its first place.
    EXPECT_EQ(category({{"12", {}}, {"23", {}}}), (std::vector<uint16_t>{0x31, 0x32, 0x33}));
    // Extra characters of a wildcard label follow the kinds; unknown kinds are ignored.
    EXPECT_EQ(category({{"*", {0, 9}, {0x8341, 0x41}}}), (std::vector<uint16_t>{0x8341, 0x41}));
    EXPECT_TRUE(category({}).empty());
}

TEST(VdaCategory, RunPositionsAndFlags) {
    Part p;
    // A run of 2 to 4 characters gets four positions. Read from the front the first two are
    // obligatory (O) and the rest optional (A); read from the back it is the last two.
    ASSERT_EQ(part({{"*", {1}, {}, 2, 4}}, 0, &p), 0u);
    ASSERT_EQ(p.n, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<uint16_t>(p.codes[i], p.codes[i] + p.counts[i]), digits());
    EXPECT_EQ(p.heads(), "OOAA");
    EXPECT_EQ(p.tails(), "AAOO");

    struct Case { int32_t n, positions; };
    // Without a maximum the character count passed in sets the number of positions, but it does
    // not go below the minimum of 1: a count of 0 still gives one position.
    for (Case c : {Case{5, 5}, Case{1, 1}, Case{0, 1}}) {
        Part q;
        ASSERT_EQ(part({{"*", {1}, {}, 1, -1}}, c.n, &q), 0u);
        EXPECT_EQ(q.n, c.positions) << c.n;
        // The first position of a run without maximum compares against that maximum too.
        EXPECT_EQ(q.tails(), c.positions == 1 ? "O" : "OAAAO") << c.n;
    }
}

TEST(VdaCategory, LiteralsAndAnyCharacterPositions) {
    Part p;
    // The literal takes one position and the wildcard its maximum of two. A position that allows
    // any character has null codes and a count of 0, so code that reads the lists must test the
    // count first.
    ASSERT_EQ(part({{"A*", {8}, {}, 0, 2}}, 3, &p), 0u);
    ASSERT_EQ(p.n, 3);
    EXPECT_EQ(p.counts[0], 1);
    EXPECT_EQ(p.codes[0][0], 0x41);
    EXPECT_EQ(p.codes[1], nullptr);
    EXPECT_EQ(p.counts[1], 0);
    EXPECT_EQ(p.counts[2], 0);
    EXPECT_EQ(p.heads(), "OAA");
}

TEST(VdaCategory, HugeMaximumIsBounded) {
    Part p;
    // The maximum of 1000000 is not laid out: three characters give 256 positions, and 400
    // characters give 400.
    ASSERT_EQ(part({{"*", {1}, {}, 1, 1000000}}, 3, &p), 0u);
    EXPECT_EQ(p.n, 256);
    Part q;
    ASSERT_EQ(part({{"*", {1}, {}, 1, 1000000}}, 400, &q), 0u);
    EXPECT_EQ(q.n, 400);
}

TEST(VdaCategory, ExtraCharactersGetTheirOtherWidth) {
    struct Case { uint16_t extra, other; };
    // A voiced kana has two bytes in its narrow form, the kana and its mark, packed into one code:
    // 0xB6 and 0xDE make 0xB6DE. The last case goes the other way, from narrow 0x41 to wide
    // 0x8260.
    for (Case c : {Case{0x834B, 0xB6DE}, Case{0x8341, 0xB1}, Case{0x8370, 0xCADF}, Case{0x8394, 0xB3DE},
                   Case{0x41, 0x8260}}) {
        Part p;
        ASSERT_EQ(part({{"*", {}, {c.extra}, 1, 1}}, 1, &p), 0u);
        ASSERT_EQ(p.n, 1);
        EXPECT_EQ(std::vector<uint16_t>(p.codes[0], p.codes[0] + p.counts[0]),
                  (std::vector<uint16_t>{c.extra, c.other}))
            << std::hex << c.extra;
    }
    EXPECT_EQ(vda_to_hankaku(0x834B), 0xB6DE);
    EXPECT_EQ(vda_to_hankaku(0x8260), 0x41);
    // A code without a narrow form comes back unchanged.
    EXPECT_EQ(vda_to_hankaku(0x889F), 0x889F);
}

TEST(VdaCategory, ItemText) {
    uint16_t* codes = nullptr;
    int32_t count = 0;
    ASSERT_EQ(vda_makecategoryitem("ABA", &codes, &count), 0u);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + count), (std::vector<uint16_t>{0x41, 0x42}));
    ocr_mem_free(codes, OCR_MEM_HERE);
    Part p;
    // Here the repeated A keeps a position of its own, so three characters give three obligatory
    // positions, while the merged list above holds two codes.
    ASSERT_EQ(vda_makecategorypartitem("ABA", &p.codes, &p.counts, &p.tail, &p.head, &p.n), 0u);
    ASSERT_EQ(p.n, 3);
    EXPECT_EQ(p.codes[2][0], 0x41);
    EXPECT_EQ(p.heads(), "OOO");
    EXPECT_EQ(p.tails(), "OOO");
}

TEST(VdaCategory, MemoryExhaustionReleasesEverything) {
    const long refused = colortest::memory_sweep(
        [] {},
        [] {
            // Declared inside the swept step, so each run releases its own arrays, after a failure
            // too.
            Part p;
            const ocr_status st = part({{"1*2", {1, 6}, {0x834B}, 2, 4}, {"*", {2}, {}, 0, -1}}, 3, &p);
            if (st != 0) {
                EXPECT_EQ(st, 0x10001u);
                EXPECT_EQ(p.codes, nullptr);
                EXPECT_EQ(p.n, 0);
            }
        },
        [] {});
    // A sweep with hardly any refusals would not have exercised the failure branch.
    EXPECT_GT(refused, 3);
}

}  // namespace
