// The Japanese recognition dictionaries made from the font packages (the small set of every
// build folder), read by the engine as a host reads them: O9ipocrcore loaded by name,
// started with the generated folder, pages drawn in fonts the set was not made from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "dictionary_maker.h"
#include "engine_reader.h"
#include "font_render.h"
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

// The characters of the set by pool, for drawing text: hiragana, katakana, kanji, digits,
// letters, signs.
std::vector<std::u32string> Pools(const std::vector<dictmake::CharEntry>& set) {
    std::vector<std::u32string> pools(6);
    for (const dictmake::CharEntry& e : set) {
        const std::string& k = e.key;
        const int pool = k == "HIRAGANA_COMF" ? 0 : k == "KATAKANA_COMF" ? 1 : k == "KANJI" || k == "KANJI2" ? 2
                         : k == "NUM_F" ? 3 : k == "ALPH_UPPERF" || k == "ALPH_LOWERF" ? 4 : 5;
        // Marks whose place in the cell alone tells them from their look-alikes are left out
        // of the signs of running text (the long-vowel bar is the kanji one turned).
        pools[size_t(pool)] += char32_t(e.codepoint);
    }
    return pools;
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
    EXPECT_EQ(m.at("YOKO_ALL"), std::make_pair(0, n));
    EXPECT_EQ(m.at("TATE_ALL"), std::make_pair(0, n));
    // Signs, full-width digits, letters, kana and kanji one after another over the whole file.
    const char* order[] = {"SYMBOL_COM_F", "NUM_F", "ALPH_UPPERF", "ALPH_LOWERF", "HIRAGANA_COMF", "KATAKANA_COMF",
                           "KANJI"};
    int at = 0;
    for (const char* k : order) {
        EXPECT_EQ(m.at(k).first, at) << k;
        EXPECT_GT(m.at(k).second, m.at(k).first) << k;
        at = m.at(k).second;
    }
    EXPECT_EQ(at, n);
    EXPECT_EQ(m.size(), 26u);
}

TEST_F(JapaneseSet, TheEngineStartsWithTheSetAndItsMqdf) {
    Start();
    EXPECT_EQ(reader.MqdfStatus(), 0u);
}

// A page of printed Japanese in a held-out font, clean, at 10.5 pt and 300 dpi.
TEST_F(JapaneseSet, AHeldOutFontPageIsReadWithFewErrors) {
    Start();
    fontrender::Font font;
    ASSERT_TRUE(font.Open(fontrender::JapaneseHeldOutFonts()[0]));
    std::mt19937 rng(3);
    const std::vector<std::string> lines =
        fontrender::MakeJapaneseText(rng, 10, 30, Pools(dictmake::CharacterSet("japanese-ci")));
    const fontrender::TextPage page = fontrender::DrawPage(font, lines, 10.5, 300, {}, 3);
    std::string text;
    uint32_t status = 0;
    ASSERT_TRUE(reader.Read(page.image, page.dpi, &text, &status)) << std::hex << status;
    EXPECT_EQ(reader.Direction(), 0);
    std::string truth;
    for (const std::string& l : lines) truth += (truth.empty() ? "" : "\n") + l;
    enginereader::Score score;
    text = enginereader::Normalise(text);
    score.Add(truth, text);
    EXPECT_LT(score.InkErrorRate(), 0.03) << "read:\n" << text << "\ntruth:\n" << truth;
    RecordProperty("character_error_rate", std::to_string(score.InkErrorRate()));
}

}  // namespace
