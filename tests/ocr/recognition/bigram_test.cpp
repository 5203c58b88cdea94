/*
 * Checks the bigram models from file to use: loading, lookups, the two model slots, the choice of
 * reading direction and the re-ranking of candidates. Tests build a model as bytes, write it under
 * a temporary root and load it either directly, owning the result, or through
 * zuvo_ocr_init_bigram, which fills the process-wide forward and backward slots. The encoding mode
 * is process-wide too and decides how codes are stored and which paths are accepted, so it has to
 * be set before a load. Tallying and re-ranking take no model argument; they work from the slots,
 * which must be filled first.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "bigram.h"
#include "bigram_maker.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "test_root.h"

using bigrammaker::entry;
using bigrammaker::value_of;

namespace {

class Bigram : public ::testing::Test {
protected:
    testsupport::TempRoot root;
    void SetUp() override { ocr_globals.encoding_mode = OCR_ENCODING_ASCII; }
    // The slots and the mode outlive the fixture object, so both are reset here; otherwise a later
    // test would start with this one's models.
    void TearDown() override {
        zuvo_ocr_end_bigram();
        ocr_globals.encoding_mode = 0;
    }
    // Returns the full path. A failed write is reported but does not stop the test, which then
    // goes on to load whatever is there.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string p = root.path() + "/" + name;
        EXPECT_TRUE(bigrammaker::write(p, bytes));
        return p;
    }
    // Codes out of order in the file: the loader sorts them.
    std::string small_model(const std::string& name = "m.bin") {
        // Both the entries (0x41, 0x2422, 0x30) and the successors of 0x41 (0x43, 0x42) are out of
        // order, so a search that relies on order finds them just when both levels were sorted.
        return file(name, bigrammaker::model_bytes({{0x41, value_of(0.2), {{0x43, value_of(0.5)}, {0x42, value_of(0.25)}}},
                                                    {0x2422, value_of(0.1), {{0x41, value_of(0.04)}}},
                                                    {0x30, value_of(0.05), {}}}));
    }
};

// The cuts follow the file layout: full has 36 bytes. Ten bytes end inside the version tag, 27 end
// five bytes into the first entry, and 35 lack the last byte of the successor. A damaged header
// and a damaged body give different codes, 0x20006 and 0x20005.
TEST_F(Bigram, FilesLoadOrFailWithTheirCode) {
    const std::string full = bigrammaker::model_bytes({{0x41, value_of(0.2), {{0x42, value_of(0.5)}}}});
    const struct {
        const char* name;
        std::string bytes;
        ocr_status want;
    } cases[] = {
        {"empty", bigrammaker::model_bytes({}), 0},
        {"ten", full.substr(0, 10), 0x20006},
        {"tag", std::string(full).replace(4, 7, "bpr_vex"), 0x20006},
        {"entry", full.substr(0, 22 + 5), 0x20005},
        {"successor", full.substr(0, full.size() - 1), 0x20005},
    };
    for (const auto& c : cases) {
        // Starts at 1 so that the row expecting 0 shows that a successful load writes the status.
        ocr_status st = 1;
        ocr_bigram_model* m = bigram_load_model(file(c.name, c.bytes).c_str(), &st);
        EXPECT_EQ(st, c.want) << c.name;
        EXPECT_EQ(m != nullptr, c.want == 0) << c.name;
        // An empty model is a valid one: its lookups answer 0.0, unlike a null model, for which
        // they answer -1.0.
        if (m) {
            EXPECT_EQ(m->count, 0);
            EXPECT_EQ(bigram_pair_prob(0x41, 0x42, m), 0.0);
            EXPECT_EQ(bigram_code_prob(0x41, m), 0.0);
        }
        // Reached with null as well, after the rows whose load fails.
        bigram_free_model(m);
    }
    ocr_status st = 0;
    EXPECT_EQ(bigram_load_model((root.path() + "/none").c_str(), &st), nullptr);
    EXPECT_EQ(st, 0x20004u);

    // A model cut short inside its last successor leaves both slots empty.
    ASSERT_EQ(zuvo_ocr_init_bigram(small_model().c_str(), small_model("b.bin").c_str(), 0), 0u);
    EXPECT_EQ(zuvo_ocr_init_bigram(file("cut", full.substr(0, full.size() - 1)).c_str(), nullptr, 0), 0x20005u);
    EXPECT_EQ(bigram_forward_model, nullptr);
    EXPECT_EQ(bigram_backward_model, nullptr);
}

// An unknown pair or first code answers 0.0, and a missing model -1.0, so a caller can tell "not
// seen" from "no model".
TEST_F(Bigram, LookupsOverTheSortedModel) {
    ocr_status st = 0;
    ocr_bigram_model* m = bigram_load_model(small_model().c_str(), &st);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(bigram_code_prob(0x41, m), 0.2, 1e-5);
    EXPECT_NEAR(bigram_pair_prob(0x41, 0x43, m), 0.5, 1e-5);
    EXPECT_NEAR(bigram_pair_prob(0x41, 0x42, m), 0.25, 1e-5);
    EXPECT_EQ(bigram_pair_prob(0x41, 0x44, m), 0.0);
    EXPECT_EQ(bigram_pair_prob(0x44, 0x41, m), 0.0);
    EXPECT_NEAR(bigram_code_prob(0x2422, m), 0.1, 1e-5);  // stored codes as they are outside Shift-JIS
    EXPECT_EQ(bigram_code_prob(0x41, nullptr), -1.0);
    EXPECT_EQ(bigram_pair_prob(0x41, 0x42, nullptr), -1.0);
    bigram_free_model(m);

    // The mode is changed before the second load, since stored codes are converted while loading:
    // 0x2422 is now found as 0x82A0 and no longer under its own number.
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    m = bigram_load_model(small_model().c_str(), &st);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(bigram_code_prob(0x82A0, m), 0.1, 1e-5);
    EXPECT_EQ(bigram_code_prob(0x2422, m), 0.0);
    bigram_free_model(m);
    const struct {
        uint16_t jis, sjis;
    } codes[] = {{0x2422, 0x82A0}, {0x2121, 0x8140}, {0x3021, 0x889F}, {0x2560, 0x8380}, {0x5F21, 0xE040}, {0x7426, 0xEAA4}};
    // The pairs sit on the edges of the conversion. Row 0x21 is odd, so 0x2121 gives trail 0x21 +
    // 0x1F = 0x40; row 0x24 is even, so 0x2422 gives 0x22 + 0x7E = 0xA0. 0x2560 steps over trail
    // 0x7F to 0x80, and from row 0x5F the lead byte jumps from 0x9F to 0xE0.
    for (const auto& c : codes) EXPECT_EQ(bigram_jis_to_sjis(c.jis), c.sjis) << std::hex << c.jis;
}

// Shift-JIS needs the first path and refuses a second; GBK refuses both; EUC-KR needs both; ASCII
// takes either or none and ignores the reserved argument, which the other three want to be 0. Mode
// 0 is refused with a code of its own.
TEST_F(Bigram, WhatEachEncodingAccepts) {
    const std::string m = small_model();
    const char* p = m.c_str();
    const struct {
        uint32_t mode;
        const char *first, *second;
        uint32_t reserved;
        ocr_status want;
        bool forward, backward;
    } cases[] = {
        {0, p, nullptr, 0, 0x20015, false, false},
        {OCR_ENCODING_SHIFT_JIS, nullptr, nullptr, 0, 0x20002, false, false},
        {OCR_ENCODING_SHIFT_JIS, p, p, 0, 0x2000e, false, false},
        {OCR_ENCODING_SHIFT_JIS, p, nullptr, 1, 0x2000e, false, false},
        {OCR_ENCODING_SHIFT_JIS, p, nullptr, 0, 0, true, false},
        {OCR_ENCODING_GBK, p, nullptr, 0, 0x2000e, false, false},
        {OCR_ENCODING_BIG5, nullptr, nullptr, 0, 0, false, false},
        {OCR_ENCODING_EUC_KR, p, nullptr, 0, 0x20002, false, false},
        {OCR_ENCODING_EUC_KR, p, p, 2, 0x2000e, false, false},
        {OCR_ENCODING_EUC_KR, p, p, 0, 0, true, true},
        {OCR_ENCODING_ASCII, nullptr, nullptr, 7, 0, false, false},
        {OCR_ENCODING_ASCII, nullptr, p, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        // Empties the slots first, so that what is found afterwards was loaded by this row.
        zuvo_ocr_end_bigram();
        ocr_globals.encoding_mode = c.mode;
        EXPECT_EQ(zuvo_ocr_init_bigram(c.first, c.second, c.reserved), c.want) << c.mode;
        EXPECT_EQ(bigram_forward_model != nullptr, c.forward) << c.mode;
        EXPECT_EQ(bigram_backward_model != nullptr, c.backward) << c.mode;
    }
    // GBK keeps what is loaded when nothing is given, and refuses any path.
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
    // Loaded under ASCII because GBK accepts no path; the switch of mode then leaves filled slots
    // for the GBK calls to keep.
    ASSERT_EQ(zuvo_ocr_init_bigram(p, p, 0), 0u);
    ocr_globals.encoding_mode = OCR_ENCODING_GBK;
    EXPECT_EQ(zuvo_ocr_init_bigram(nullptr, nullptr, 0), 0u);
    EXPECT_NE(bigram_forward_model, nullptr);
    EXPECT_NE(bigram_backward_model, nullptr);
    EXPECT_EQ(zuvo_ocr_init_bigram(nullptr, p, 0), 0x2000eu);
    EXPECT_EQ(zuvo_ocr_init_bigram(nullptr, nullptr, 1), 0x2000eu);
    // A second path alone, then both: the forward model of the second call stays.
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
    zuvo_ocr_end_bigram();
    ASSERT_EQ(zuvo_ocr_init_bigram(nullptr, p, 0), 0u);
    ASSERT_EQ(zuvo_ocr_init_bigram(p, p, 0), 0u);
    EXPECT_NE(bigram_forward_model, nullptr);
    EXPECT_NE(bigram_backward_model, nullptr);
    // Seven characters of tag and one of version fill the buffer without a terminating zero, which
    // is why the tag is compared with an explicit length.
    char info[8] = {};
    EXPECT_EQ(bigram_get_model_info(info), 1);
    EXPECT_EQ(std::string(info, 7), "bpr_ver");
    EXPECT_EQ(info[7], '1');
    EXPECT_EQ(bigram_get_model_info(nullptr), 1);
    // A missing file empties both slots.
    EXPECT_EQ(zuvo_ocr_init_bigram(p, (root.path() + "/none").c_str(), 0), 0x20004u);
    EXPECT_EQ(bigram_forward_model, nullptr);
    EXPECT_EQ(bigram_backward_model, nullptr);
    EXPECT_EQ(bigram_get_model_info(info), 0);
}

std::vector<uint16_t> repeat(uint16_t code, int n, uint16_t every = 0, int period = 0) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(period && i % period == period - 1 ? every : code);
    return v;
}

// The tally of a reading whose records have these first codes; none for a reading that found
// nothing.
bigram_tally tally(const std::vector<uint16_t>& codes, bool none = false) {
    // Just the first candidate is filled, as the tally goes by first codes; the distance 100 is
    // the same for all records and plays no part.
    std::vector<ocr_result_char> records(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) records[i].candidates[0] = {codes[i], 100};
    bigram_tally t = bigram_tally_codes(records.data(), uint32_t(records.size()));
    // Set after the tally, which would otherwise overwrite it.
    t.none = none;
    return t;
}

// The answer 1 stands for horizontal and 2 for vertical. The model has to be loaded before the
// table is built, because the tallies are computed while its rows are initialised.
TEST_F(Bigram, TheDirectionFollowsCountsThenSeparatorsThenMeans) {
    ASSERT_EQ(zuvo_ocr_init_bigram(small_model().c_str(), nullptr, 0), 0u);
    // Vertical reads A C pairs (mean 0.5), horizontal A B (0.25), both with separators.
    std::vector<uint16_t> ac = {0x41, 0x43, 10, 0x41, 0x43}, ab = {0x41, 0x42, 10, 0x41, 0x42};
    // The separator rows show the order of the rules: vertical A C with a separator has mean 1.0 /
    // 4 = 0.25, horizontal A B A B without one 0.5 / 3 = 0.17, and horizontal still wins. When
    // both have separators, 0.25 against 0.125 decides, and equal means go to horizontal.
    const struct {
        bigram_tally v, h;
        int want;
    } cases[] = {
        {tally({}, true), tally(ab), 1},
        {tally(ac), tally({}, true), 2},
        {tally(repeat(0x30, 30)), tally(ab), 2},  // 30 against 4 characters: the longer wins
        {tally(ab), tally(repeat(0x30, 30)), 1},
        {tally(repeat(0x41, 9)), tally(repeat(0x30, 30)), 1},
        {tally(ac), tally({0x41, 0x42, 0x41, 0x42}), 1},  // no horizontal separator
        {tally({0x41, 0x43, 0x41, 0x43}), tally(ab), 2},  // no vertical separator
        {tally(ac), tally(ab), 2},
        {tally(ab), tally(ac), 1},
        {tally(ab), tally(ab), 1},
        {tally({11, 12, 32, 0xFFFE}), tally(ab), 1},  // only control codes: no characters
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i)
        EXPECT_EQ(bigram_pick_direction(cases[i].v, cases[i].h), cases[i].want) << i;
}

// Separators and spaces count as no characters but do take part in pairs, so they lower the mean.
TEST_F(Bigram, ScoringCountsSeparatorsAndCharacters) {
    ASSERT_EQ(zuvo_ocr_init_bigram(small_model().c_str(), nullptr, 0), 0u);
    const bigram_tally controls = tally({11, 12, 32, 0x8140, 0xFFFE});
    EXPECT_EQ(controls.mean, 0.0);
    EXPECT_EQ(controls.separators, 0);
    EXPECT_EQ(controls.characters, 0);
    // A C, C sp, sp sp, sp A, A B over five pairs.
    const bigram_tally t = tally({0x41, 0x43, 10, 0xFFFD, 0x41, 0x42});
    // Six codes make five pairs, of which A C and A B are known: 0.75 / 5 = 0.15. Code 10 is the
    // one separator; 0xFFFD acts as a space without being counted as one.
    EXPECT_NEAR(t.mean, (0.5 + 0.25) / 5, 1e-5);
    EXPECT_EQ(t.separators, 1);
    EXPECT_EQ(t.characters, 4);
    // A null array is accepted even with a count of 3.
    const bigram_tally empty = bigram_tally_codes(nullptr, 3);
    EXPECT_EQ(empty.characters, 0);
    EXPECT_EQ(empty.mean, 0.0);
}

TEST_F(Bigram, ReRankingByNeighbours) {
    // Forward: X -> B likely, X -> A rare; the record between reads A first, B close behind.
    const uint16_t X = 0x58, A = 0x41, B = 0x42, Y = 0x59;
    ASSERT_EQ(zuvo_ocr_init_bigram(file("f", bigrammaker::model_bytes({{X, value_of(0.5), {{A, value_of(0.001)}, {B, value_of(0.4)}}},
                                                                        {A, value_of(0.1), {}},
                                                                        {B, value_of(0.1), {}},
                                                                        {Y, value_of(0.5), {}}}))
                                       .c_str(),
                                   nullptr, 0),
              0u);
    // d0 is the distance of the middle record's first reading, the one value the cases vary.
    auto records = [&](uint16_t d0) {
        std::vector<ocr_result_char> r(3);
        // Unused places get code 0 and distance 0xFFFF, so the scan cannot take them for close
        // candidates.
        for (auto& c : r)
            for (auto& e : c.candidates) e = {0, 0xFFFF};
        r[0].candidates[0] = {X, 500};
        r[1].candidates[0] = {A, d0};
        r[1].candidates[1] = {B, 520};
        r[1].candidates[2] = {Y, 530};
        r[2].candidates[0] = {Y, 500};
        return r;
    };
    std::vector<ocr_result_char> r = records(500);
    EXPECT_EQ(bigram_score_string(r.data(), 3), 0);
    EXPECT_EQ(r[1].candidates[0].code, B);
    // Distances move with their codes, so the list is afterwards no longer sorted by distance: 520
    // stands before 500.
    EXPECT_EQ(r[1].candidates[0].distance, 520);
    EXPECT_EQ(r[1].candidates[1].code, A);
    EXPECT_EQ(r[1].candidates[1].distance, 500);
    EXPECT_EQ(r[1].candidates[2].code, Y);
    // A best distance of 0 stops the scan at once.
    r = records(0);
    // With distance 0 the likelier B stays second, although the model is the same as before.
    bigram_score_string(r.data(), 3);
    EXPECT_EQ(r[1].candidates[0].code, A);
    EXPECT_EQ(r[1].candidates[1].code, B);
    // Nothing happens without a forward model.
    zuvo_ocr_end_bigram();
    r = records(500);
    bigram_score_string(r.data(), 3);
    EXPECT_EQ(r[1].candidates[0].code, A);
}

}  // namespace
