/*
 * Runs the classifier from glyph image to sorted candidate list against the generated dictionary
 * set, whose shapes and codes are known in advance. A test loads a set, builds a glyph's feature
 * vectors with it, changes thread settings or attaches MQDF or Bayes data, then calls classify and
 * compares codes, distances and stage counts. The set has to be loaded first because the vectors
 * are built from it. Two tests at the end of the namespace skip classify and check how category
 * ranges are merged and chosen. Tests that need other dictionaries write them to a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "apitools_categories.h"
#include "bayes.h"
#include "dictionary_fixture.h"

using namespace dictest;

namespace {

// There are 18 shapes. This is also the index of the first user record, because user records
// follow the basic ones.
const int kGlyphs = dictmaker::glyph_count();

// The encoding mode is process-wide state, so it goes back to 0 after a test. Otherwise a later
// test would inherit Shift JIS, or the EUC-KR that one test here switches to.
class Classification : public ::testing::Test {
protected:
    void SetUp() override { ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS; }
    void TearDown() override { ocr_globals.encoding_mode = 0; }
};

TEST_F(Classification, EachGlyphComesFirstWithAndWithoutSimd) {
    // Indexed by the sse2 flag: lists[0] holds the results without SSE2 and lists[1] those with
    // it.
    std::vector<std::vector<ocr_candidate>> lists[2];
    for (int sse2 : {1, 0}) {
        loaded_set s;
        ASSERT_EQ(s.load(standard_paths(), sse2), 0);
        for (int g = 0; g < kGlyphs; ++g) {
            int rc = -1;
            std::vector<ocr_candidate> c = classify(s, glyph_vectors(g, &s.set), 10, nullptr, nullptr, &rc);
            ASSERT_EQ(rc, 0);
            ASSERT_FALSE(c.empty());
            EXPECT_EQ(c[0].code, dictmaker::glyph_code(g)) << g;
            // The stored record was made from the same drawing, so the best match has to be exact.
            EXPECT_EQ(c[0].distance, 0) << g;
            for (size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i - 1].distance, c[i].distance);
            lists[sse2].push_back(c);
        }
    }
    // The two code paths have to agree on codes, order and distances, not merely on the winner.
    ASSERT_EQ(lists[0].size(), lists[1].size());
    for (size_t g = 0; g < lists[0].size(); ++g) {
        ASSERT_EQ(lists[0][g].size(), lists[1][g].size());
        for (size_t i = 0; i < lists[0][g].size(); ++i) {
            EXPECT_EQ(lists[0][g][i].code, lists[1][g][i].code);
            EXPECT_EQ(lists[0][g][i].distance, lists[1][g][i].distance);
        }
    }
}

TEST_F(Classification, EveryStageChoiceReadsTheGlyph) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    // The rows run both narrowing stages, pre-selection alone, the coarse stage alone, and the
    // full comparison with neither.
    const struct {
        int pre, coarse, full;
    } modes[] = {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& m : modes) {
        s.thread.classifier_a = m.pre;
        s.thread.classifier_b = m.coarse;
        s.thread.no_classifier = m.full;
        for (int g = 0; g < kGlyphs; ++g) {
            std::vector<ocr_candidate> c = classify(s, glyph_vectors(g, &s.set));
            ASSERT_FALSE(c.empty());
            EXPECT_EQ(c[0].code, dictmaker::glyph_code(g)) << g << " " << m.pre << m.coarse << m.full;
        }
    }
}

TEST_F(Classification, RejectAnswers) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    glyph_vectors g(0, &s.set);
    // A zeroed restriction allows no code, so the answer is made of reject entries: passing 10
    // yields twenty of them.
    auto none = std::make_unique<ocr_code_restriction>();
    *none = {};
    std::vector<ocr_candidate> c = classify(s, g, 10, none.get());
    ASSERT_EQ(c.size(), 20u);
    for (const ocr_candidate& e : c) {
        EXPECT_EQ(e.code, 0xFFFD);
        EXPECT_EQ(e.distance, 0xFFFF);
    }
    EXPECT_EQ(s.thread.category_mask, 0xffffu);  // restored after the call
    // Bit 0x4000 changes the reject code from 0xFFFD to 0xFFFF. It is cleared again because the
    // next check expects 0xFFFD.
    s.thread.option_flags |= 0x4000;
    EXPECT_EQ(classify(s, g, 10, none.get())[0].code, 0xFFFF);
    s.thread.option_flags &= ~0x4000;
    // Asking for zero candidates still gives one reject entry, not an empty list.
    c = classify(s, g, 0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 0xFFFD);
    EXPECT_EQ(c[0].distance, 0xFFFF);
    // A restriction to one code answers that code alone.
    auto only = std::make_unique<ocr_code_restriction>();
    *only = {};
    // The table is indexed by the code itself. 0x43 belongs to glyph 2, whose vectors are
    // classified next.
    only->allowed[0x43] = 1;
    c = classify(s, glyph_vectors(2, &s.set), 10, only.get());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, 0x43);
}

TEST_F(Classification, SeventyPreselectedSkipTheCoarseStageSeventyOneUseIt) {
    // mkdtemp writes the unique name into its argument, so this has to be a writable array.
    char tmpl[] = "/tmp/ocrmaskXXXXXX";
    const std::string folder = mkdtemp(tmpl);
    // 70 is the last count that goes straight to detailed distances, 71 the first that passes
    // through the coarse stage. The mask admits categories 0 to bits - 1 at every level, so the
    // pre-selection count is known whatever the glyph looks like.
    for (uint32_t bits : {70u, 71u}) {
        std::vector<uint32_t> admissible;
        for (uint32_t c = 0; c < bits; ++c) admissible.push_back(c);
        const std::string mask = folder + "/mask" + std::to_string(bits);
        dictmaker::write_file(mask, dictmaker::mask_bytes(80, admissible));
        // Eighty basic records and two empty user dictionaries make up the 80 categories the mask
        // is written for. The slots are reduction, mask, then a dictionary and a management file
        // for basic, user 1 and user 2.
        path_set p{{generated("reduction.bin"), mask, generated("many.dic"), generated("many.mng"),
                    generated("empty.dic"), generated("empty.mng"), generated("empty.dic"), generated("empty.mng")}};
        loaded_set s;
        ASSERT_EQ(s.load(p), 0);
        ocr_matching_info info{};
        std::vector<ocr_candidate> c = classify(s, glyph_vectors(3, &s.set), 10, nullptr, &info);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c[0].code, 0x41);
        EXPECT_EQ(info.count1, bits);
        if (bits == 70) {
            EXPECT_EQ(info.count2, 0u);  // detailed distances straight away
        } else {
            // The coarse stage must keep something, yet cut the 71 down to at most 69.
            EXPECT_GT(info.count2, 0u);
            EXPECT_LE(info.count2, 69u);
        }
        EXPECT_EQ(info.count3, uint32_t(c.size()));
        free_info(&info);
    }
    std::system(("rm -rf " + folder).c_str());
}

TEST_F(Classification, MqdfScoresBasicAndUserCandidates) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    ASSERT_EQ(mqdf_load_into_set(generated("mqdf.bin").c_str(), &s.set), 0);
    const ocr_mqdf_dic* mq = s.set.mqdf;
    // The comma has no category of its own: 0xFFFF.
    glyph_vectors comma(14, &s.set);
    std::vector<ocr_candidate> c = classify(s, comma, 20);
    // Without this flag, a list that lacks the comma would pass with nothing compared.
    bool seen = false;
    for (const ocr_candidate& e : c)
        if (e.code == 0x2C) {
            seen = true;
            EXPECT_EQ(e.distance, 0xFFFF);
        }
    EXPECT_TRUE(seen);
    // The user code 0x9001 is scored with its template as mean and the fallback's vectors.
    glyph_vectors one(5, &s.set);
    c = classify(s, one, 20);
    const ocr_dictionary_tables* t = ocr_tables(&s.set);
    // Record kGlyphs, starting at element 18 * 288 = 5184 of the features, is user 1's single
    // template. The last category is the code-0 fallback, which the loader keeps at the end.
    const int32_t expected =
        mqdf_distance_with_mean(one.feature, t->features + size_t(kGlyphs) * 288, &mq->categories[mq->count - 1], mq);
    seen = false;
    for (const ocr_candidate& e : c)
        if (e.code == 0x9001) {
            seen = true;
            EXPECT_EQ(e.distance, expected);
        }
    EXPECT_TRUE(seen);
    // A basic code with a category: its own mean.
    const int k = mqdf_find_category(mq, 0x31);
    ASSERT_GE(k, 0);
    bool found = false;
    for (const ocr_candidate& e : c)
        if (e.code == 0x31) {
            found = true;
            EXPECT_EQ(e.distance, mqdf_distance(one.feature, &mq->categories[k], mq));
        }
    EXPECT_TRUE(found);
    // Candidates now carry MQDF distances, so the order has to follow these and not the template
    // distances.
    for (size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i - 1].distance, c[i].distance);
}

TEST_F(Classification, KoreanHanjaFirstGrowsTheDistancesInOrder) {
    char tmpl[] = "/tmp/ocrkrXXXXXX";
    const std::string folder = mkdtemp(tmpl);
    std::vector<uint16_t> codes;
    std::vector<int> glyphs;
    for (int g = 0; g < kGlyphs; ++g) {
        // The codes run from 0xCAA1 to 0xCAB2, at the start of the hanja area of EUC-KR. None of
        // them has a category in mqdf.bin.
        codes.push_back(uint16_t(0xCAA1 + g));
        glyphs.push_back(g);
    }
    path_set p = standard_paths();
    p.p[2] = folder + "/basic.dic";
    dictmaker::write_file(p.p[2], dictmaker::dictionary_bytes(true, codes, glyphs));
    ocr_globals.encoding_mode = OCR_ENCODING_EUC_KR;
    loaded_set plain, scaled;
    ASSERT_EQ(plain.load(p), 0);
    ASSERT_EQ(scaled.load(p), 0);
    // The MQDF data is the one difference between the two sets, so any change in distance comes
    // from it.
    ASSERT_EQ(mqdf_load_into_set(generated("mqdf.bin").c_str(), &scaled.set), 0);
    glyph_vectors g(6, &plain.set);
    std::vector<ocr_candidate> a = classify(plain, g, 10), b = classify(scaled, g, 10);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a[0].code, 0xCAA1 + 6);
    bool grew = false;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].code, a[i].code);
        // The cast drops the fraction: 4 * 1.3 = 5.2 becomes 5, while 3 * 1.3 = 3.9 stays 3.
        // Distances below 4 therefore do not move, which is why grew asks for at least one that
        // does.
        EXPECT_EQ(b[i].distance, uint16_t(a[i].distance * 1.3));
        grew |= b[i].distance > a[i].distance;
    }
    EXPECT_TRUE(grew);
    std::system(("rm -rf " + folder).c_str());
}

TEST_F(Classification, BayesReranksBasicCandidatesAndKeepsUserOnes) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    // One record per code run; the records of '1' and '7' hold each other's mean.
    std::vector<ocr_bayes_record> records(kGlyphs);
    std::vector<int8_t> vectors(size_t(kGlyphs) * 288, 0);
    for (int r = 0; r < kGlyphs; ++r) {
        records[r] = {};
        records[r].code = dictmaker::glyph_code(r);
        // Index 5 is '1' and index 11 is '7'. Swapping their means makes Bayes and template
        // matching disagree, so the winner shows which of them decided.
        const int meanOf = r == 5 ? 11 : r == 11 ? 5 : r;
        dictmaker::glyph_feature(dictmaker::draw_glyph(meanOf), records[r].mean);
        records[r].eigenvalues[0] = 50;
        records[r].eigenvectors = vectors.data() + size_t(r) * 288;
        records[r].weight_h = 10;
        records[r].weight_g = 5;
    }
    ocr_bayes_dictionary bayes{records.data(), kGlyphs, 50.0f, 1, 1, kGlyphs};
    // The set points at a local object here, so the pointer is cleared right after classify,
    // before the set is destroyed.
    s.set.bayes = &bayes;
    std::vector<ocr_candidate> c = classify(s, glyph_vectors(11, &s.set), 30);
    s.set.bayes = nullptr;
    // The 18 basic records and the two user records come back, 20 in total and below the 30 asked
    // for.
    ASSERT_EQ(c.size(), size_t(kGlyphs + 2));
    EXPECT_EQ(c[0].code, 0x31);  // the Bayes record nearest to the shape of '7'
    EXPECT_EQ(c[0].distance, 0);
    int users = 0;
    // The user code has no Bayes record, yet it must come through the reranking neither lost nor
    // doubled.
    for (const ocr_candidate& e : c) users += e.code == 0x9001;
    EXPECT_EQ(users, 1);
    for (size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i - 1].distance, c[i].distance);
}

TEST(CategoryRanges, AddingMergesAndOverflowFails) {
    // Ranges are half-open: start belongs to them, end does not. The call updates n, the number of
    // entries in use, and setting it to 0 empties the list.
    ocr_category_range r[OCR_MAX_RANGES];
    int32_t n = 0;
    EXPECT_EQ(recogexecute_add_range(r, &n, 2, 5), 1);
    EXPECT_EQ(recogexecute_add_range(r, &n, 5, 8), 1);  // touches: absorbed
    EXPECT_EQ(n, 1);
    EXPECT_EQ(r[0].start, 2u);
    EXPECT_EQ(r[0].end, 8u);
    EXPECT_EQ(recogexecute_add_range(r, &n, 9, 9), 1);  // empty: ignored
    EXPECT_EQ(n, 1);
    // A start above the end is refused with 0, unlike the empty range, which counts as success.
    EXPECT_EQ(recogexecute_add_range(r, &n, 7, 3), 0);
    n = 0;
    EXPECT_EQ(recogexecute_add_range(r, &n, 20, 30), 1);
    EXPECT_EQ(recogexecute_add_range(r, &n, 2, 8), 1);
    // [6, 22) overlaps [2, 8) and [20, 30), so the three become [2, 30) and the count falls from 2
    // to 1.
    EXPECT_EQ(recogexecute_add_range(r, &n, 6, 22), 1);  // bridges both
    EXPECT_EQ(n, 1);
    EXPECT_EQ(r[0].start, 2u);
    EXPECT_EQ(r[0].end, 30u);
    EXPECT_EQ(recogexecute_add_range(r, &n, 0, 40), 1);  // strictly containing: appended beside
    EXPECT_EQ(n, 2);
    n = 0;
    // Gaps of 5 keep these ranges from merging, so each takes its own entry and the array ends up
    // full.
    for (uint32_t i = 0; i < OCR_MAX_RANGES; ++i) ASSERT_EQ(recogexecute_add_range(r, &n, 10 * i, 10 * i + 5), 1);
    EXPECT_EQ(recogexecute_add_range(r, &n, 1000, 1001), 0);
}

TEST(CategoryRanges, DirectionsAndFlagsPickTheirKeys) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    ocr_category_range_list l;
    // The mask picks the keys and the management files supply the ranges: NUM_F is [4, 14) for
    // basic and [0, 1) for user 1, which becomes [18, 19) after the shift.
    s.thread.category_mask = 0x2;  // digits
    ASSERT_EQ(recogexecute_build_ranges(&l, &s.work), 1);
    ASSERT_EQ(l.basic_count, 1);
    EXPECT_EQ(l.basic[0].start, 4u);
    EXPECT_EQ(l.basic[0].end, 14u);
    ASSERT_EQ(l.user_count, 1);  // user 1's digit, shifted past the basic records
    EXPECT_EQ(l.user[0].start, uint32_t(kGlyphs));
    s.thread.category_mask = 0x40;  // symbols: SYMBOL_F horizontally, SYMBOL_T vertically
    s.thread.direction = 1;
    ASSERT_EQ(recogexecute_build_ranges(&l, &s.work), 1);
    ASSERT_EQ(l.basic_count, 1);
    EXPECT_EQ(l.basic[0].start, 14u);
    s.thread.category_mask = 0x80;  // half-width digits: horizontal only
    // Direction is still 1, so no key applies. An empty selection is a success: the call returns 1
    // and the count is 0.
    ASSERT_EQ(recogexecute_build_ranges(&l, &s.work), 1);
    EXPECT_EQ(l.basic_count, 0);
}

}  // namespace

// The code filter drops, through the post-correction's rejection, candidates that have no
// half-width form while only the half-width member of their class is allowed: here the
// shapes of A and B carry katakana codes without one (0x8390, 0x8391), C and D others.
TEST_F(Classification, CodeFilterDropsCodesWithoutAHalfWidthForm) {
    char tmpl[] = "/tmp/ocrfilterXXXXXX";
    const std::string folder = mkdtemp(tmpl);
    ASSERT_TRUE(dictmaker::write_file(folder + "/k.dic",
                                      dictmaker::dictionary_bytes(true, {0x8390, 0x8391, 0x8392, 0x8341}, {0, 1, 2, 3})));
    ASSERT_TRUE(dictmaker::write_file(folder + "/k.mng", dictmaker::management_bytes(true, 4, {})));
    path_set p{{generated("reduction.bin"), "", folder + "/k.dic", folder + "/k.mng", generated("empty.dic"),
                generated("empty.mng"), generated("empty.dic"), generated("empty.mng")}};
    loaded_set s;
    ASSERT_EQ(s.load(p), 0);
    // The mask path above is empty, so this set has no masks to pre-select with and that stage is
    // switched off.
    s.thread.classifier_a = 0;
    // Filter 0x10 alone rejects. Adding 0x400 to it lifts the rejection, and 0x40 does not trigger
    // it.
    const struct {
        uint32_t filter;
        bool rejects;
    } cases[] = {{0, false}, {0x10, true}, {0x410, false}, {0x40, false}};
    for (const auto& c : cases) {
        s.thread.code_filter = c.filter;
        std::vector<ocr_candidate> got = classify(s, glyph_vectors(0, &s.set));
        ASSERT_FALSE(got.empty());
        bool sawRejected = false;
        for (const ocr_candidate& e : got) sawRejected |= e.code == 0x8390 || e.code == 0x8391;
        EXPECT_EQ(sawRejected, !c.rejects) << c.filter;
        // With the codes of the first two records dropped, one of the other two has to lead; the
        // test leaves open which is nearer.
        if (c.rejects) {
            EXPECT_TRUE(got[0].code == 0x8392 || got[0].code == 0x8341) << got[0].code;
        } else {
            EXPECT_EQ(got[0].code, 0x8390) << c.filter;
        }
    }
    std::system(("rm -rf " + folder).c_str());
}
