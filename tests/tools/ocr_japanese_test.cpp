// The Japanese recognition dictionaries made from the font packages (the small set of every
// build folder), read by the engine as a host reads them: O9ipocrcore loaded by name,
// started with the generated folder, pages drawn in fonts the set was not made from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "dictionary_maker.h"
#include "engine_reader.h"
#include "font_render.h"
#include "japanese_text.h"
#include "support/test_root.h"

namespace {

std::string Folder() { return testsupport::from_program_folder(OCR_JAPANESE_CI_DICTIONARIES); }

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::map<std::string, std::pair<int, int>> Management(const std::string& path) {
    std::map<std::string, std::pair<int, int>> keys;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        int a = 0, b = 0;
        s >> key >> a >> b;
        keys[key] = {a, b};
    }
    return keys;
}

// The text without the spaces the engine's space rule puts into the room a comma leaves in
// its cell.
std::string WithoutSpaces(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

class JapaneseSet : public testsupport::RootedTest {
protected:
    void Start(uint32_t mode = 0) {
        enginereader::Setup setup;
        setup.categories = 0x8FFFF;
        setup.mode = mode;
        setup.utf8 = true;
        const uint32_t st = reader.Start(Folder(), setup);
        ASSERT_EQ(st, 0u) << std::hex << st;
    }
    enginereader::Reader reader;
};

TEST_F(JapaneseSet, ManagementRangesFollowTheCategoriesOfTheSet) {
    const auto m = Management(Folder() + "/basic.mng");
    ASSERT_TRUE(m.count("MOJI_NUM"));
    const int n = m.at("MOJI_NUM").first;
    EXPECT_EQ(FileSize(Folder() + "/basic.dic"), 16 + 306L * n);
    // The forms of horizontal lines only, those of both directions, then those of columns
    // only, one after another over the whole file: each direction's whole range is one run.
    const char* order[] = {"SYMBOL_F",      "HIRAGANA_F",    "KATAKANA_F", "SYMBOL_COM_F", "NUM_F",
                           "ALPH_UPPERF",   "ALPH_LOWERF",   "HIRAGANA_COMF", "KATAKANA_COMF", "KANJI",
                           "SYMBOL_T",      "HIRAGANA_T",    "KATAKANA_T"};
    int at = 0;
    for (const char* k : order) {
        EXPECT_EQ(m.at(k).first, at) << k;
        EXPECT_GT(m.at(k).second, m.at(k).first) << k;
        at = m.at(k).second;
    }
    EXPECT_EQ(at, n);
    EXPECT_EQ(m.at("YOKO_ALL"), std::make_pair(0, m.at("KANJI").second));
    EXPECT_EQ(m.at("TATE_ALL"), std::make_pair(m.at("SYMBOL_COM_F").first, n));
    EXPECT_EQ(m.size(), 26u);
}

TEST_F(JapaneseSet, TheEngineStartsWithTheSetAndItsMqdf) {
    Start();
    EXPECT_EQ(reader.MqdfStatus(), 0u);
}

// Pages of printed Japanese in the held-out fonts (a gothic, a mincho and a serif of other
// makes than the set's), clean, at 9 to 12 pt and 300 dpi, read through zuvo_ocr_text.
TEST_F(JapaneseSet, HeldOutFontPagesAreReadWithFewErrors) {
    Start();
    const std::vector<std::string> fonts = fontrender::Present(fontrender::JapaneseHeldOutFonts());
    ASSERT_FALSE(fonts.empty());
    const std::vector<std::u32string> pools = dictmake::TextPools(dictmake::CharacterSet("japanese-ci"), false);
    enginereader::Score all;
    std::string report;
    uint32_t seed = 3;
    for (const std::string& path : fonts) {
        fontrender::Font font;
        ASSERT_TRUE(font.Open(path)) << path;
        for (double points : {9.0, 10.5, 12.0}) {
            std::mt19937 rng(++seed);
            const std::vector<std::string> lines = fontrender::MakeJapaneseText(rng, 6, 30, pools);
            const fontrender::TextPage page = fontrender::DrawPage(font, lines, points, 300, {}, seed);
            std::string text;
            uint32_t status = 0;
            ASSERT_TRUE(reader.Read(page.image, page.dpi, &text, &status)) << std::hex << status;
            EXPECT_EQ(reader.Direction(), 0) << path;
            std::string truth;
            for (const std::string& l : lines) truth += (truth.empty() ? "" : "\n") + l;
            text = enginereader::Normalise(text);
            enginereader::Score one;
            one.Add(truth, text);
            all.Add(truth, text);
            report += path.substr(path.rfind('/') + 1) + " " + std::to_string(points) + " pt: " +
                      std::to_string(one.InkErrorRate()) + "\n";
            if (one.InkErrorRate() > 0.03) report += "read:\n" + text + "\ntruth:\n" + truth + "\n";
        }
    }
    EXPECT_LT(all.InkErrorRate(), 0.03) << report;
    RecordProperty("character_error_rate", std::to_string(all.InkErrorRate()));
}

// Read in automatic mode, a page of vertical columns is found vertical and one of lines
// horizontal; the columns are read top to bottom, right to left.
TEST_F(JapaneseSet, TheWritingDirectionIsFoundInAutomaticMode) {
    Start(2);
    fontrender::Font font;
    ASSERT_TRUE(font.Open(fontrender::JapaneseHeldOutFonts()[1]));
    const std::vector<std::u32string> pools = dictmake::TextPools(dictmake::CharacterSet("japanese-ci"), false);
    struct Case {
        bool vertical;
        int lines, length;
    } cases[] = {{true, 1, 24}, {true, 4, 20}, {false, 1, 24}, {false, 4, 20}};
    uint32_t seed = 40;
    for (const Case& c : cases) {
        std::mt19937 rng(++seed);
        const std::vector<std::string> lines = fontrender::MakeJapaneseText(rng, c.lines, c.length, pools);
        const fontrender::TextPage page = c.vertical ? fontrender::DrawVerticalPage(font, lines, 10.5, 300, {}, seed)
                                                     : fontrender::DrawPage(font, lines, 10.5, 300, {}, seed);
        std::string text;
        uint32_t status = 0;
        ASSERT_TRUE(reader.Read(page.image, page.dpi, &text, &status)) << std::hex << status;
        EXPECT_EQ(reader.Direction(), c.vertical ? 1 : 0) << c.vertical << " " << c.lines;
        std::string truth;
        for (const std::string& l : lines) truth += (truth.empty() ? "" : "\n") + l;
        text = enginereader::Normalise(text);
        enginereader::Score score;
        score.Add(truth, text);
        EXPECT_LT(score.InkErrorRate(), 0.06) << "read:\n" << text << "\ntruth:\n" << truth;
    }
}

// Vertical writing as it is typeset: brackets, the long-vowel bar and dashes turned, the
// small kana and the comma and full stop in the upper right of their cells. Read with every
// category and with the kana, kanji and sign bits, the column comes back as drawn, in the
// codes of horizontal writing.
TEST_F(JapaneseSet, VerticalFormsOfSignsAndSmallKanaAreReadInAColumn) {
    const std::vector<std::string> columns = {"「きょうは天気です。」", "コーヒーとミルク、ジュース。",
                                              "『ちょっと見て』（シャワー）", "【ティー】、ゆっくり。"};
    fontrender::Font font;
    ASSERT_TRUE(font.Open(fontrender::JapaneseHeldOutFonts()[1]));
    bool turned = false;
    font.VerticalIndex(U'\u30FC', &turned);
    ASSERT_TRUE(turned) << "the font draws no vertical long-vowel bar";
    for (uint32_t categories : {0x8FFFFu, 0x71u}) {
        enginereader::Setup setup;
        setup.categories = categories;
        setup.mode = 2;
        setup.utf8 = true;
        ASSERT_EQ(reader.Start(Folder(), setup), 0u);
        uint32_t seed = 70;
        for (const std::string& column : columns) {
            const fontrender::TextPage page = fontrender::DrawVerticalPage(font, {column}, 10.5, 300, {}, ++seed);
            std::string text;
            uint32_t status = 0;
            ASSERT_TRUE(reader.Read(page.image, page.dpi, &text, &status)) << std::hex << status;
            EXPECT_EQ(reader.Direction(), 1) << column;
            EXPECT_EQ(WithoutSpaces(enginereader::Normalise(text)), column) << std::hex << categories;
        }
        reader.Stop();
    }
}

// The category bits choose the management ranges: a kanji drawn alone is read as itself
// under the kanji bit and answered only with hiragana (or no candidate) under the hiragana bit.
TEST_F(JapaneseSet, CategoryBitsRestrictTheAnswersToTheirRanges) {
    fontrender::Font font;
    ASSERT_TRUE(font.Open(fontrender::JapaneseHeldOutFonts()[0]));
    std::mt19937 rng(1);
    // Kana without a small form: alone, with no line to measure it against, a kana is
    // answered in either size.
    struct Case {
        char32_t glyph;
        uint16_t code;  // Shift-JIS
    } glyphs[] = {{U'\u65E5', 0x93FA}, {U'\u306D', 0x82CB}, {U'\u30CD', 0x836C}, {U'\uFF21', 0x8260}};
    struct Bits {
        uint32_t categories;
        uint16_t lo, hi;  // the codes the answer must lie in
    } bits[] = {{0x1, 0x889F, 0x9872}, {0x20, 0x829F, 0x82F1}, {0x10, 0x8340, 0x8396}, {0x4, 0x8260, 0x8279}};
    for (const Bits& b : bits) {
        enginereader::Setup setup;
        setup.categories = b.categories;
        ASSERT_EQ(reader.Start(Folder(), setup), 0u);
        for (const Case& g : glyphs) {
            fontrender::Grey grey;
            ASSERT_TRUE(font.Glyph(g.glyph, 44, 0, 6, &grey));
            const fontrender::Bitmap image = fontrender::Binarize(grey, {}, rng, 4);
            int box[4];
            ASSERT_TRUE(image.ink_box(box));
            const uint16_t code = reader.ReadChar(image, 300, box);
            const bool inside = g.code >= b.lo && g.code <= b.hi;
            if (inside) EXPECT_EQ(code, g.code) << std::hex << b.categories;
            else EXPECT_TRUE((code >= b.lo && code <= b.hi) || code >= 0xFFFD || code == 0)
                << std::hex << b.categories << " " << g.code << " > " << code;
        }
        reader.Stop();
    }
}

// The full set is JIS X 0208 under its Shift-JIS codes and the half-width katakana; the
// small one a part of it under the same codes and keys.
TEST(JapaneseCharacterSet, JisX0208AndHalfWidthKatakanaUnderTheirShiftJisCodes) {
    const auto full = dictmake::CharacterSet("japanese");
    std::map<std::string, int> perKey;
    std::map<uint16_t, dictmake::CharEntry> byCode;  // the horizontal forms
    std::map<uint16_t, dictmake::CharEntry> vertical;
    size_t horizontal = 0;
    for (const dictmake::CharEntry& e : full) {
        ++perKey[e.key];
        if (e.vertical) vertical[e.code] = e;
        else byCode[e.code] = e, ++horizontal;
    }
    EXPECT_EQ(byCode.size(), horizontal);
    // Every cell but the semi-voiced mark and the four straight box-drawing rules, which the
    // reader makes from the full stop's circle and from bars and dashes.
    EXPECT_EQ(horizontal, 6879u - 5u + 63u);
    for (uint16_t left : {0x814B, 0x849F, 0x84A0, 0x84AA, 0x84AB}) EXPECT_FALSE(byCode.count(left)) << std::hex << left;
    // 33 signs and 22 small kana in their vertical forms besides.
    EXPECT_EQ(full.size() - horizontal, 33u + 22u);
    EXPECT_EQ(perKey["HIRAGANA_COMF"] + perKey["HIRAGANA_F"], 83);
    EXPECT_EQ(perKey["KATAKANA_COMF"] + perKey["KATAKANA_F"], 86);
    const std::pair<const char*, int> counts[] = {
        {"HIRAGANA_F", 10}, {"HIRAGANA_T", 10}, {"KATAKANA_F", 12}, {"KATAKANA_T", 12}, {"SYMBOL_F", 33},
        {"SYMBOL_T", 33},   {"NUM_F", 10},      {"ALPH_UPPERF", 26}, {"ALPH_LOWERF", 26}, {"KANJI", 2965},
        {"KANJI2", 3390},   {"KATAKANA_H", 58}, {"SYMBOL_H", 5}};
    for (const auto& c : counts) EXPECT_EQ(perKey[c.first], c.second) << c.first;
    const struct {
        uint16_t code;
        uint32_t codepoint;
        const char* key;
    } known[] = {{0x8140, 0x3000, "SYMBOL_COM_F"}, {0x8142, 0x3002, "SYMBOL_F"},      {0x824F, 0xFF10, "NUM_F"},
                 {0x8260, 0xFF21, "ALPH_UPPERF"},  {0x829F, 0x3041, "HIRAGANA_F"},    {0x82A0, 0x3042, "HIRAGANA_COMF"},
                 {0x8396, 0x30F6, "KATAKANA_F"},   {0x8394, 0x30F4, "KATAKANA_COMF"}, {0x839F, 0x0391, "SYMBOL_COM_F"},
                 {0x889F, 0x4E9C, "KANJI"},        {0x9872, 0x8155, "KANJI"},         {0x989F, 0x5F0C, "KANJI2"},
                 {0xEAA4, 0x7199, "KANJI2"},       {0xB1, 0xFF71, "KATAKANA_H"},      {0xA1, 0xFF61, "SYMBOL_H"}};
    for (const auto& k : known) {
        ASSERT_TRUE(byCode.count(k.code)) << std::hex << k.code;
        EXPECT_EQ(byCode[k.code].codepoint, k.codepoint) << std::hex << k.code;
        EXPECT_EQ(byCode[k.code].key, k.key) << std::hex << k.code;
    }
    // The vertical signs under the engine's symbol codes, the small kana under their own.
    const struct {
        uint16_t code;
        uint32_t codepoint;
        const char* key;
    } forms[] = {{0x2E21, 0x3001, "SYMBOL_T"}, {0x2E22, 0x3002, "SYMBOL_T"},   {0x2E27, 0x30FC, "SYMBOL_T"},
                 {0x2E31, 0x201D, "SYMBOL_T"}, {0x2E32, 0x201C, "SYMBOL_T"},   {0x2E3F, 0x300C, "SYMBOL_T"},
                 {0x2E44, 0x3011, "SYMBOL_T"}, {0x82C1, 0x3063, "HIRAGANA_T"}, {0x8362, 0x30C3, "KATAKANA_T"}};
    for (const auto& f : forms) {
        ASSERT_TRUE(vertical.count(f.code)) << std::hex << f.code;
        EXPECT_EQ(vertical[f.code].codepoint, f.codepoint) << std::hex << f.code;
        EXPECT_EQ(vertical[f.code].key, f.key) << std::hex << f.code;
    }
    for (const dictmake::CharEntry& e : dictmake::CharacterSet("japanese-ci")) {
        auto& in = e.vertical ? vertical : byCode;
        ASSERT_TRUE(in.count(e.code)) << std::hex << e.code;
        EXPECT_EQ(in[e.code].codepoint, e.codepoint);
        EXPECT_EQ(in[e.code].key, e.key);
    }
}

// Sentences of prose from roff sources: requests and comments left out, look escapes
// removed, the lines of a paragraph joined; a sentence with a character the set cannot draw
// (Latin, an escape of unknown meaning, broken UTF-8) or without kana is not taken.
TEST(JapaneseProse, SentencesOfRoffSources) {
    const auto drawable = [](char32_t c) { return c >= 0x3000 && c < 0xFFF0; };
    const struct {
        const char* roff;
        std::vector<std::u32string> sentences;
    } cases[] = {
        {".TH X 1\n.SH 名前\nこれは日本語の文です。次の文\nは二行に分かれています。\n",
         {U"これは日本語の文です。", U"次の文は二行に分かれています。"}},
        {"\\fBこれは\\fR太字の\\fI\\,文\\/\\fPです。\\&\n", {U"これは太字の文です。"}},
        {"オプション \\-a を指定します。\n", {}},
        {"\\(co著作権のある文書の文です。\n", {}},
        {"前の段落の文は終わらない\n.PP\nままになっています。\n", {U"ままになっています。"}},
        {"本文の中の文章です。\\\" 注釈の中の文章です。\n", {U"本文の中の文章です。"}},
        {"東京都大阪府京都府北海道。\n", {}},
        {"壊れた\xff\xfe文字のある文です。\r\n", {}},
        {"", {}},
        {"\\", {}},
        {"\\s", {}},
        {"\\f(", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fontrender::RoffSentences(c.roff, drawable), c.sentences) << c.roff;
}

// The manual pages of manpages-ja give enough prose for pages of text, each sentence of
// characters of the full set.
TEST(JapaneseProse, TheManualPagesGiveSentencesOfTheSet) {
    std::set<char32_t> set;
    for (const dictmake::CharEntry& e : dictmake::CharacterSet("japanese"))
        if (!e.vertical) set.insert(char32_t(e.codepoint));
    const auto drawable = [&](char32_t c) { return set.count(c) > 0; };
    const auto sentences = fontrender::ManualSentences(fontrender::JapaneseManualFolder(), drawable, 5000);
    if (sentences.empty()) GTEST_SKIP() << "no Japanese manual pages (manpages-ja)";
    size_t chars = 0;
    for (const std::u32string& s : sentences) {
        chars += s.size();
        EXPECT_EQ(s.back(), U'\u3002');
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), drawable));
    }
    EXPECT_GE(chars, 5000u);
    const auto lines = fontrender::LinesOfSentences(sentences, 3, 5, 30);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& l : lines) EXPECT_EQ(fontrender::Utf32(l).size(), 30u);
}

}  // namespace
