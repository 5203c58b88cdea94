// The character and text exports on the generated dictionary set: the real classifier,
// post-correction, line tools and line readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dict_maker.h"
#include "engineparam.h"
#include "globaldata.h"
#include "line_reading.h"
#include "ocrlang.h"
#include "stubs/stub_control.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "ocr_dictionaries.h"
#include "test_root.h"
#include "text_pages.h"

namespace texttest {
namespace {

class RealSet : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(install_dictionaries(), 0);
    }
    // The set again, with the reduction table or the mask file left out.
    void reload(bool reduction, bool masks) { ASSERT_EQ(install_dictionaries(reduction, masks), 0); }
    void TearDown() override {
        ocr_result none{};
        zuvo_ocr_result(&none);
        remove_dictionaries();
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

// In ASCII mode the default UseCenparmiEngine hands every line to the outside alphanumeric
// recogniser. Without that library each line comes back read as unrecognised characters
// (the call succeeds); with the parameter off the engine's own classifier reads them.
TEST_F(RealSet, AsciiLinesWithoutTheAlphanumericLibraryAndWithTheEnginesClassifier) {
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
    page p(200, 100);
    for (int i = 0; i < 4; ++i) paste(p, i, 4 + 32 * i, 10);
    for (int i = 0; i < 4; ++i) paste(p, 4 + i, 4 + 32 * i, 54);
    auto read = [&](std::vector<uint16_t>* codes) {
        ocr_text_info info{};
        const ocr_status st = zuvo_ocr_text(p.whole(), options(0, kGenerated), &info);
        ocr_status fetched = 0;
        for (const ocr_result_char& c : fetch(info, &fetched))
            if (c.candidates[0].code != 10 && c.candidates[0].code != 0xFFFE && c.candidates[0].code != 0x20)
                codes->push_back(c.candidates[0].code);
        return st;
    };
    std::vector<uint16_t> outside, own;
    ASSERT_EQ(read(&outside), 0u);
    EXPECT_EQ(outside, std::vector<uint16_t>(8, 0xFFFF));
    ASSERT_EQ(zuvo_ocr_set_engine_param("UseCenparmiEngine", "false"), 0);
    ASSERT_EQ(read(&own), 0u);
    ASSERT_EQ(own.size(), 8u);
    for (int g = 0; g < 8; ++g) {
        const uint16_t code = dictmaker::glyph_code(g);
        const uint16_t wide = code >= '0' && code <= '9' ? uint16_t(0x824F + code - '0') : uint16_t(0x8260 + code - 'A');
        EXPECT_TRUE(own[size_t(g)] == code || own[size_t(g)] == wide) << g << ": " << std::hex << own[size_t(g)];
    }
}

// Pages of many "AB" lines, laid out in columns far enough apart that no line reaches into
// the next column. Line building stops at its 1500th line: the call then fails with the line
// step's status and leaves nothing pending, rather than reading a page with characters lost.
TEST_F(RealSet, EveryLineKeepsItsCharactersUpToTheLineLimit) {
    constexpr int kRows = 80, kColumnPitch = 200, kRowPitch = 44;
    for (int lines : {1499, 1500, 1600}) {
        SCOPED_TRACE(lines);
        const int columns = (lines + kRows - 1) / kRows;
        page p(columns * kColumnPitch, kRows * kRowPitch + 8);
        for (int k = 0; k < lines; ++k) {
            const int x = 8 + (k / kRows) * kColumnPitch, y = 4 + (k % kRows) * kRowPitch;
            paste(p, 0, x, y);
            paste(p, 1, x + 32, y);
        }
        ocr_text_info info{};
        const ocr_status st = zuvo_ocr_text(p.whole(), options(0, kGenerated), &info);
        if (lines < 1500) {
            ASSERT_EQ(st, 0u);
            ocr_status fetched = 0;
            int a = 0, b = 0;
            for (const ocr_result_char& c : fetch(info, &fetched)) {
                a += c.candidates[0].code == dictmaker::glyph_code(0);
                b += c.candidates[0].code == dictmaker::glyph_code(1);
            }
            EXPECT_EQ(fetched, 0u);
            EXPECT_EQ(a, lines);
            EXPECT_EQ(b, lines);
        } else {
            EXPECT_EQ(st, 0x30008u);
            EXPECT_EQ(info.char_count, 0u);
            ocr_status fetched = 0;
            fetch(info, &fetched);
            EXPECT_EQ(fetched, 0x20003u);  // nothing pending
            ocr_eval_result r{};
            EXPECT_EQ(zuvo_ocr_eval_text(p.whole(), options(0, kGenerated), &r), 0x30008u);
            EXPECT_EQ(r.line_count, 0);
        }
    }
}

// The generated set with the language module's stub loaded as the engine loads it.
class LanguageModule : public RealSet {
protected:
    void SetUp() override {
        RealSet::SetUp();
        const std::string file = testsupport::from_program_folder(STUB_LANGCORE_FILE);
        const std::string folder = plat::unmap_path(std::filesystem::path(file).parent_path().string());
        ASSERT_EQ(ocrlang_init(folder.c_str(), "C:\\data\\lang", nullptr), 0);
        ocr_globals.dictionaries.language_module = 1;
        stub = GetModuleHandleA((folder + "\\O9iplangcore.dll").c_str());
        ASSERT_NE(stub, nullptr);
        control<stub_clear_fn>("stub_clear")();
    }
    void TearDown() override {
        ocrlang_end();
        ocr_globals.dictionaries.language_module = 0;
        RealSet::TearDown();
    }
    template <class Fn>
    Fn control(const char* name) {
        return plat::proc_cast<Fn>(GetProcAddress(stub, name));
    }
    void answer(const char* entry, int value) { control<stub_answer_fn>("stub_answer")(entry, value); }
    std::vector<ocr_lang_segment> segments() {
        std::vector<ocr_lang_segment> out;
        const int n = control<int (*)()>("lang_segment_count")();
        for (int i = 0; i < n; ++i) out.push_back(*control<const ocr_lang_segment* (*)(int)>("lang_segment")(i));
        return out;
    }
    HMODULE stub = nullptr;
};

// With the search-text option the plain lattice reader keeps every line's lattice; the
// language pass hands the module the page lattice as its segment list, in image
// coordinates: the nodes of both lines, each with its candidates and confidence. (The
// segment list goes with the search text, which is asked for only when the page reads with
// an average certainty above 543: the glyph here reads with 999.)
TEST_F(LanguageModule, TheModuleReceivesThePageLatticeOfEveryLine) {
    constexpr int kGlyph = 5;
    page p(240, 100);
    for (int i = 0; i < 3; ++i) paste(p, kGlyph, 24 + 32 * i, 10);
    for (int i = 0; i < 3; ++i) paste(p, kGlyph, 24 + 32 * i, 54);
    ocr_recog_options o = options(0, kGenerated | (1u << 23));
    o.language = 1;
    ocr_text_info info{};
    // The region starts at x 19 (its origin is x 16) and y 2.
    ASSERT_EQ(zuvo_ocr_text(p.args(19, 2, 239, 99), o, &info), 0u);
    const std::string log = control<stub_log_fn>("stub_log")();
    EXPECT_NE(log.find("zuvo_ocr_lang_process2"), std::string::npos) << log;
    const std::vector<ocr_lang_segment> list = segments();
    int first = 0, second = 0;
    const uint16_t code = dictmaker::glyph_code(kGlyph);
    const uint16_t wide = code >= '0' && code <= '9' ? uint16_t(0x824F + code - '0') : uint16_t(0x8260 + code - 'A');
    int read = 0;
    for (const ocr_lang_segment& s : list) {
        const int x1 = s.points[0], y1 = s.points[1], x2 = s.points[6], y2 = s.points[7];
        EXPECT_EQ(s.points[2], x2);
        EXPECT_EQ(s.points[3], y1);
        EXPECT_EQ(s.points[4], x1);
        EXPECT_EQ(s.points[5], y2);
        EXPECT_GE(x1, 24);
        EXPECT_LT(x2, 24 + 3 * 32);
        if (y1 >= 10 && y2 < 10 + 36)
            ++first;
        else if (y1 >= 54 && y2 < 54 + 36)
            ++second;
        else
            ADD_FAILURE() << "a segment outside both lines: " << y1 << ".." << y2;
        EXPECT_GE(s.confidence, 0);
        EXPECT_LE(s.confidence, 1000);
        read += s.candidates[0].code == code || s.candidates[0].code == wide;
    }
    EXPECT_GE(first, 3);
    EXPECT_GE(second, 3);
    EXPECT_GE(read, 6);
    EXPECT_EQ(ocr_lang_segments, nullptr) << "the list lives only for the language pass";
}

// An A cut in two down its middle: one lattice node for the whole A and one for each half,
// and the generated set reads all three as the (full-width) A. The language-path reader
// keeps the path the module values lowest: the cheaper whole A while the module counts each
// A against a reading, the two halves when it counts each A in its favour.
TEST_F(LanguageModule, TheLanguagePathFollowsTheModulesValue) {
    page p(120, 60);
    paste(p, 0, 24, 10);
    for (int y = 0; y < p.height; ++y)
        for (int x = 24 + 13; x <= 24 + 14; ++x) p.bits[size_t(y) * p.stride + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
    auto read = [&](int valueOfEachA) {
        control<stub_clear_fn>("stub_clear")();
        answer("evaluation_code", 0x8260);
        answer("evaluation_code_value", valueOfEachA);
        ocr_recog_options o = options(0, kGenerated);
        o.language = 0x80;  // the language path, no language pass after it
        ocr_text_info info{};
        EXPECT_EQ(zuvo_ocr_text(p.whole(), o, &info), 0u);
        const std::string log = control<stub_log_fn>("stub_log")();
        EXPECT_NE(log.find("zuvo_ocr_lang_evaluate"), log.rfind("zuvo_ocr_lang_evaluate")) << "two paths: " << log;
        int n = 0;
        for (const ocr_result_char& c : fetch(info)) n += c.candidates[0].code == 0x8260 || c.candidates[0].code == 'A';
        return n;
    };
    EXPECT_EQ(read(+100), 1);
    EXPECT_EQ(read(-100), 2);
}

}  // namespace
}  // namespace texttest
