// The character and text exports on the built-in line-reading table and the generated
// dictionary set: the real classifier, post-correction, line tools and line readers.
#include <gtest/gtest.h>

#include "dict_maker.h"
#include "engineparam.h"
#include "globaldata.h"
#include "ocr_dictionaries.h"
#include "test_root.h"
#include "text_doubles.h"

namespace texttest {
namespace {

std::string generated(const char* file) {
    return testsupport::from_program_folder(OCR_TEST_DICTIONARIES) + "/" + file;
}

const char* const kNames[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                               "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};

class RealSet : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ocr_set_line_reading(nullptr);
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
        ocr_globals.dictionaries.sse2 = 1;
        std::string paths[8];
        const char* p[8];
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = generated(kNames[i])).c_str();
        ASSERT_EQ(init_load_dictionaries(p, 7, &ocr_globals.dictionaries), 0);
    }
    // The set again, with the reduction table or the mask file left out.
    void reload(bool reduction, bool masks) {
        init_free_dictionaries(&ocr_globals.dictionaries);
        std::string paths[8];
        const char* p[8];
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = generated(kNames[i])).c_str();
        if (!reduction) p[0] = nullptr;
        if (!masks) p[1] = nullptr;
        ASSERT_EQ(init_load_dictionaries(p, 7, &ocr_globals.dictionaries), 0);
    }
    void TearDown() override {
        ocr_result none{};
        zuvo_ocr_result(&none);
        init_free_dictionaries(&ocr_globals.dictionaries);
        ocr_globals.encoding_mode = 0;
        reset_engine_params();
    }
    // A generated glyph pasted with its top-left corner at (x, y).
    static void paste(page& p, int glyph, int x, int y) {
        const dictmaker::glyph g = dictmaker::draw_glyph(glyph);
        for (int j = 0; j < g.height; ++j)
            for (int i = 0; i < g.width; ++i)
                if ((g.bits[size_t(j) * g.bytes_per_line + i / 8] >> (7 - i % 8)) & 1) p.set(x + i, y + j);
    }
};

// Kanji, hiragana, and both width forms of digits, capitals and symbols (the generated set
// files them as full-width classes).
constexpr uint32_t kGenerated = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000;

TEST_F(RealSet, EveryGeneratedGlyphReadsAsItsCode) {
    for (int g = 0; g < dictmaker::glyph_count(); ++g) {
        SCOPED_TRACE(g);
        page p(64, 48);
        paste(p, g, 8, 4);
        const ocr_rect box{8, 4, 8 + 27, 4 + 35};
        std::vector<ocr_candidate> pairs(5, {0x1234, 0x5678});
        ocr_char_result out{};
        out.count = 5;
        out.candidates = pairs.data();
        ASSERT_EQ(zuvo_ocr_char(p.args(8, 4, 35, 39), options(0, kGenerated), &box, &out), 0u);
        EXPECT_EQ(pairs[0].code, dictmaker::glyph_code(g));
        EXPECT_GE(out.count, 1);
        EXPECT_GT(out.certainty, 0);
    }
}

TEST_F(RealSet, AListedFullWidthCommaTakesTheCommaTheClassifierReads) {
    int comma = 0;
    while (dictmaker::glyph_code(comma) != 0x2c) ++comma;
    page p(64, 48);
    paste(p, comma, 8, 4);
    const ocr_rect box{8, 4, 8 + 27, 4 + 35};
    const uint16_t list[] = {0x8143};
    std::vector<ocr_candidate> pairs(4, {0x1234, 0x5678});
    ocr_char_result out{};
    out.count = 4;
    out.candidates = pairs.data();
    ASSERT_EQ(zuvo_ocr_char4(p.args(8, 4, 35, 39), options(0, kGenerated), &box, &out, list, 1), 0u);
    EXPECT_EQ(pairs[0].code, 0x8143);
}

TEST_F(RealSet, TheClassifiersNeedTheirTables) {
    page p(64, 48);
    paste(p, 0, 8, 4);
    const ocr_rect box{8, 4, 8 + 27, 4 + 35};
    struct {
        bool reduction, masks;
        uint32_t off;  // bit 29 turns classifier A off, bit 28 classifier B
        ocr_status status;
    } cases[] = {
        {true, true, 0, 0},
        {false, true, 0, 0x20006},
        {false, true, 1u << 29, 0},
        {true, false, 1u << 29, 0x20006},
        {true, false, 1u << 28, 0x20006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reduction * 100 + c.masks * 10 + (c.off >> 28));
        reload(c.reduction, c.masks);
        std::vector<ocr_candidate> pairs(2);
        ocr_char_result out{};
        out.count = 2;
        out.candidates = pairs.data();
        EXPECT_EQ(zuvo_ocr_char(p.whole(), options(0, kGenerated | c.off), &box, &out), c.status);
        ocr_text_info info{};
        if (c.status) EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, kGenerated | c.off), &info), c.status);
    }
    init_free_dictionaries(&ocr_globals.dictionaries);
    std::vector<ocr_candidate> pairs(2);
    ocr_char_result out{};
    out.count = 2;
    out.candidates = pairs.data();
    EXPECT_EQ(zuvo_ocr_char(p.whole(), options(0, kGenerated), &box, &out), 0x20006u);
}

// Labelling, rules, direction, lines and their cleaning, then the lattice reader: two
// lines of generated glyphs come back in reading order; the evaluation export lists each
// line's lattice with its chosen path first.
TEST_F(RealSet, TheTextBodyReadsLinesOfGeneratedGlyphs) {
    page p(200, 100);
    for (int i = 0; i < 4; ++i) paste(p, i, 4 + 32 * i, 10);
    for (int i = 0; i < 4; ++i) paste(p, 4 + i, 4 + 32 * i, 54);
    for (uint32_t mode : {0u, 2u}) {
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_text(p.whole(), options(mode, kGenerated), &info), 0u) << mode;
        ocr_status fetched = 0;
        std::vector<uint16_t> codes;
        for (const ocr_result_char& c : fetch(info, &fetched))
            if (c.candidates[0].code != 10 && c.candidates[0].code != 0xFFFE) codes.push_back(c.candidates[0].code);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(codes, (std::vector<uint16_t>{0x41, 0x42, 0x43, 0x44, 0x30, 0x31, 0x32, 0x33})) << mode;
    }
    EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, kGenerated | (1u << 21)), nullptr), 0x20002u);
    ocr_eval_result r{};
    ASSERT_EQ(zuvo_ocr_eval_text(p.whole(), options(0, kGenerated), &r), 0u);
    ASSERT_EQ(r.line_count, 2);
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(r.lines[l].chosen_count, 4);
        EXPECT_EQ(r.lines[l].segment_count, 4);
        EXPECT_GE(r.lines[l].char_count, 4);
        for (int i = 0; i < r.lines[l].char_count; ++i) EXPECT_EQ(r.lines[l].chars[i].lattice[2], i < 4 ? 1 : 0);
    }
    // The path's lists are post-corrected: the A may take its full-width form.
    const uint16_t first = r.lines[0].chars[0].candidates[0].code;
    EXPECT_TRUE(first == 0x41 || first == 0x8260) << first;
    EXPECT_EQ(zuvo_ocr_eval_text_end(&r), 0u);
}

}  // namespace
}  // namespace texttest
