#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "bigram.h"
#include "bigram_maker.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognition_calls.h"
#include "test_root.h"

using bigrammaker::entry;
using bigrammaker::value_of;

namespace {

class Bigram : public ::testing::Test {
protected:
    testsupport::TempRoot root;
    void SetUp() override { ocr_globals.encoding_mode = OCR_ENCODING_ASCII; }
    void TearDown() override {
        zuvo_ocr_end_bigram();
        ocr_globals.encoding_mode = 0;
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string p = root.path() + "/" + name;
        EXPECT_TRUE(bigrammaker::write(p, bytes));
        return p;
    }
    // Codes out of order in the file: the loader sorts them.
    std::string small_model(const std::string& name = "m.bin") {
        return file(name, bigrammaker::model_bytes({{0x41, value_of(0.2), {{0x43, value_of(0.5)}, {0x42, value_of(0.25)}}},
                                                    {0x2422, value_of(0.1), {{0x41, value_of(0.04)}}},
                                                    {0x30, value_of(0.05), {}}}));
    }
};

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
        ocr_status st = 1;
        ocr_bigram_model* m = bigram_load_model(file(c.name, c.bytes).c_str(), &st);
        EXPECT_EQ(st, c.want) << c.name;
        EXPECT_EQ(m != nullptr, c.want == 0) << c.name;
        if (m) {
            EXPECT_EQ(m->count, 0);
            EXPECT_EQ(bigram_pair_prob(0x41, 0x42, m), 0.0);
            EXPECT_EQ(bigram_code_prob(0x41, m), 0.0);
        }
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

    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    m = bigram_load_model(small_model().c_str(), &st);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(bigram_code_prob(0x82A0, m), 0.1, 1e-5);
    EXPECT_EQ(bigram_code_prob(0x2422, m), 0.0);
    bigram_free_model(m);
    const struct {
        uint16_t jis, sjis;
    } codes[] = {{0x2422, 0x82A0}, {0x2121, 0x8140}, {0x3021, 0x889F}, {0x2560, 0x8380}, {0x5F21, 0xE040}, {0x7426, 0xEAA4}};
    for (const auto& c : codes) EXPECT_EQ(bigram_jis_to_sjis(c.jis), c.sjis) << std::hex << c.jis;
}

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
        zuvo_ocr_end_bigram();
        ocr_globals.encoding_mode = c.mode;
        EXPECT_EQ(zuvo_ocr_init_bigram(c.first, c.second, c.reserved), c.want) << c.mode;
        EXPECT_EQ(bigram_forward_model != nullptr, c.forward) << c.mode;
        EXPECT_EQ(bigram_backward_model != nullptr, c.backward) << c.mode;
    }
    // GBK keeps what is loaded when nothing is given, and refuses any path.
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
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

// Scripted nested readings: each pass answers a status and a list of first codes.
struct scripted_reading {
    static ocr_status status[2];
    static std::vector<uint16_t> codes[2];
    static int pass;
    static std::vector<uint32_t> modes;
    static ocr_status recognize(const ocr_image_args*, const ocr_recog_options* o, ocr_text_info* info, int32_t,
                                int32_t, const uint16_t*, int32_t, const void*, void*, int topLevel) {
        EXPECT_EQ(topLevel, 0);
        modes.push_back(o->mode);
        pass = int(o->mode & 0xFF) == 1 ? 0 : 1;
        globaldata_get()->option_flags = 0x5555;  // a nested call writes the thread's words
        globaldata_get()->category_mask = 0x1234;
        *info = {};
        info->char_count = uint16_t(codes[pass].size());
        return status[pass];
    }
    static ocr_status result(ocr_result* r) {
        for (size_t i = 0; i < codes[pass].size() && i < r->char_count; ++i) r->chars[i].candidates[0] = {codes[pass][i], 100};
        return 0;
    }
};
ocr_status scripted_reading::status[2];
std::vector<uint16_t> scripted_reading::codes[2];
int scripted_reading::pass;
std::vector<uint32_t> scripted_reading::modes;

class BigramReading : public Bigram {
protected:
    ocr_recognition_calls calls{};
    ocr_work_area work{};
    void SetUp() override {
        Bigram::SetUp();
        calls.recognize_text = scripted_reading::recognize;
        calls.result = scripted_reading::result;
        recognition_set_calls(&calls);
        work.thread = globaldata_get();
        scripted_reading::modes.clear();
    }
    void TearDown() override {
        recognition_set_calls(nullptr);
        Bigram::TearDown();
    }
    int choose(ocr_status vs, std::vector<uint16_t> v, ocr_status hs, std::vector<uint16_t> h, ocr_status* st) {
        scripted_reading::status[0] = vs;
        scripted_reading::codes[0] = std::move(v);
        scripted_reading::status[1] = hs;
        scripted_reading::codes[1] = std::move(h);
        ocr_image_args image{};
        ocr_recog_options options{2, 0x1FFFF, 0, nullptr};
        ocr_result rh{}, rv{};
        ocr_text_info ih{}, iv{};
        work.thread->option_flags = 0x0102;
        work.thread->category_mask = 0xABCD;
        const int r = bigram_choose_reading(&image, &options, 0, 0, nullptr, 0, nullptr, nullptr, &rh, &ih, &rv, &iv,
                                            st, &work);
        EXPECT_EQ(work.thread->option_flags, 0x0102);  // restored on every path
        EXPECT_EQ(work.thread->category_mask, 0xABCDu);
        ocr_mem_free(rh.chars, OCR_MEM_HERE);
        ocr_mem_free(rv.chars, OCR_MEM_HERE);
        return r;
    }
};

std::vector<uint16_t> repeat(uint16_t code, int n, uint16_t every = 0, int period = 0) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(period && i % period == period - 1 ? every : code);
    return v;
}

TEST_F(BigramReading, TheDirectionFollowsCountsThenSeparatorsThenMeans) {
    ASSERT_EQ(zuvo_ocr_init_bigram(small_model().c_str(), nullptr, 0), 0u);
    ocr_status st = 5;
    // Vertical reads A C pairs (mean 0.5), horizontal A B (0.25), both with separators.
    std::vector<uint16_t> ac = {0x41, 0x43, 10, 0x41, 0x43}, ab = {0x41, 0x42, 10, 0x41, 0x42};
    const struct {
        ocr_status vs;
        std::vector<uint16_t> v;
        ocr_status hs;
        std::vector<uint16_t> h;
        int want;
    } cases[] = {
        {0x30008, {}, 0, ab, 1},
        {0, ac, 0x30008, {}, 2},
        {0, repeat(0x30, 30), 0, ab, 2},       // 30 against 4 characters: the longer wins
        {0, ab, 0, repeat(0x30, 30), 1},
        {0, repeat(0x41, 9), 0, repeat(0x30, 30), 1},
        {0, ac, 0, {0x41, 0x42, 0x41, 0x42}, 1},  // no horizontal separator
        {0, {0x41, 0x43, 0x41, 0x43}, 0, ab, 2},  // no vertical separator
        {0, ac, 0, ab, 2},
        {0, ab, 0, ac, 1},
        {0, ab, 0, ab, 1},
        {0, {11, 12, 32, 0xFFFE}, 0, ab, 1},   // only control codes: no characters
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(choose(c.vs, c.v, c.hs, c.h, &st), c.want) << i;
        EXPECT_EQ(st, 0u) << i;
    }
    ASSERT_GE(scripted_reading::modes.size(), 2u);
    EXPECT_EQ(scripted_reading::modes[0], 1u);  // vertical first, then horizontal
    EXPECT_EQ(scripted_reading::modes[1], 0u);
    // A failing reading is reported, the thread's words restored.
    EXPECT_EQ(choose(0x20005, ab, 0, ab, &st), -1);
    EXPECT_EQ(st, 0x20005u);
    EXPECT_EQ(choose(0, ab, 0x10001, ab, &st), -1);
    EXPECT_EQ(st, 0x10001u);
}

TEST_F(BigramReading, ScoringCountsSeparatorsAndCharacters) {
    ASSERT_EQ(zuvo_ocr_init_bigram(small_model().c_str(), nullptr, 0), 0u);
    scripted_reading::status[0] = 0;
    scripted_reading::codes[0] = {11, 12, 32, 0x8140, 0xFFFE};
    scripted_reading::status[1] = 0;
    scripted_reading::codes[1] = {0x41, 0x43, 10, 0xFFFD, 0x41, 0x42};
    for (int pass : {0, 1}) {
        ocr_image_args image{};
        ocr_recog_options options{uint32_t(pass == 0 ? 1 : 0), 0, 0, nullptr};
        ocr_result r{};
        ocr_text_info info{};
        double mean = -1;
        int seps = -1, chars = -1;
        ASSERT_EQ(bigram_read_and_score(&image, &options, 0, 0, nullptr, 0, nullptr, nullptr, &mean, &seps, &chars, &r,
                                        &info),
                  0);
        if (pass == 0) {
            EXPECT_EQ(mean, 0.0);
            EXPECT_EQ(seps, 0);
            EXPECT_EQ(chars, 0);
        } else {
            // A C, C sp, sp sp, sp A, A B over five pairs.
            EXPECT_NEAR(mean, (0.5 + 0.25) / 5, 1e-5);
            EXPECT_EQ(seps, 1);
            EXPECT_EQ(chars, 4);
        }
        ocr_mem_free(r.chars, OCR_MEM_HERE);
    }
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
    auto records = [&](uint16_t d0) {
        std::vector<ocr_result_char> r(3);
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
    EXPECT_EQ(r[1].candidates[0].distance, 520);
    EXPECT_EQ(r[1].candidates[1].code, A);
    EXPECT_EQ(r[1].candidates[1].distance, 500);
    EXPECT_EQ(r[1].candidates[2].code, Y);
    // A best distance of 0 stops the scan at once.
    r = records(0);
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
