// The Latin recognition dictionaries made from the font packages, read by the engine as a
// host reads them: O9ipocrcore loaded by name, started with the generated folder, characters
// and pages drawn in fonts that the set was not made from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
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

std::string Folder() { return testsupport::from_program_folder(OCR_LATIN_DICTIONARIES); }

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::map<std::string, std::pair<int, int>> Management(const std::string& path, std::string* header) {
    std::map<std::string, std::pair<int, int>> keys;
    std::ifstream in(path);
    std::getline(in, *header);
    if (!header->empty() && header->back() == '\r') header->pop_back();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        int a = 0, b = 0;
        s >> key >> a >> b;
        keys[key] = {a, b};
    }
    return keys;
}

class LatinSet : public testsupport::RootedTest {
protected:
    void Start(const enginereader::Setup& setup) {
        const uint32_t st = reader.Start(Folder(), setup);
        ASSERT_EQ(st, 0u) << std::hex << st;
    }
    enginereader::Reader reader;
};

TEST_F(LatinSet, TheFilesHaveTheLayoutsTheLoadersRead) {
    std::string header;
    const auto basic = Management(Folder() + "/basic.mng", &header);
    EXPECT_EQ(header, "BASICKANRIFILE");
    ASSERT_TRUE(basic.count("MOJI_NUM"));
    const int n = basic.at("MOJI_NUM").first;
    EXPECT_GT(n, 94);  // several templates for most of the 94 characters
    EXPECT_EQ(FileSize(Folder() + "/basic.dic"), 16 + 306L * n);
    EXPECT_EQ(basic.at("YOKO_ALL"), std::make_pair(0, n));
    // The half-width ranges follow one another and cover the dictionary.
    EXPECT_EQ(basic.at("NUMH").first, 0);
    EXPECT_EQ(basic.at("NUMH").second, basic.at("ALPH_UPPERH").first);
    EXPECT_EQ(basic.at("ALPH_UPPERH").second, basic.at("ALPH_LOWERH").first);
    EXPECT_EQ(basic.at("ALPH_LOWERH").second, basic.at("SYMBOL_H").first);
    EXPECT_EQ(basic.at("SYMBOL_H").second, n);
    EXPECT_EQ(basic.size(), 26u);  // MOJI_NUM and the 25 range keys
    EXPECT_EQ(FileSize(Folder() + "/reduction.bin"), 9216);
    const long words = (n + 31) / 32;
    EXPECT_EQ(FileSize(Folder() + "/mask.bin"), 16 * (4 + 2 * 128 * words * 4));
    const auto user = Management(Folder() + "/user1.mng", &header);
    EXPECT_EQ(header, "USERKANRIFILE");
    EXPECT_EQ(user.at("MOJI_NUM").first, 0);
}

TEST_F(LatinSet, TheEngineStartsWithTheSetAndReadsItsMqdfWhereTheEncodingDoes) {
    Start({"SHIFT_JIS", true});
    EXPECT_EQ(reader.MqdfStatus(), 0u);
    reader.Stop();
    // Under ASCII the engine starts with the same files; it reads no MQDF dictionary there.
    Start({"ASCII", true});
    EXPECT_EQ(reader.MqdfStatus(), 0x20015u);
}

// Every character of the set, drawn alone in held-out fonts at a few sizes, read through
// zuvo_ocr_char. Letters that are one shape in another case or another sign (o O 0, l I 1 |,
// c C, s S, ...) cannot be told apart alone; they count as read when either is answered.
TEST_F(LatinSet, HeldOutGlyphsAreReadOneByOne) {
    Start({"SHIFT_JIS", true});
    const std::vector<std::string> fonts = fontrender::Present(fontrender::HeldOutFonts());
    ASSERT_FALSE(fonts.empty());
    const std::vector<std::string> alike = {"oO0", "lI1|!", "cC", "sS", "uU", "vV", "wW", "xX", "zZ", "pP", "kK",
                                            ",'`", ".", "-_", "jJ"};
    auto same = [&](char a, char b) {
        if (a == b) return true;
        for (const std::string& g : alike)
            if (g.find(a) != std::string::npos && g.find(b) != std::string::npos) return true;
        return false;
    };
    const auto set = dictmake::CharacterSet("latin");
    size_t total = 0, right = 0;
    std::string misses;
    std::mt19937 rng(5);
    for (const std::string& path : fonts) {
        fontrender::Font font;
        ASSERT_TRUE(font.Open(path)) << path;
        for (const dictmake::CharEntry& e : set) {
            // Marks that only their place in a line tells apart (a comma from a quote, a
            // hyphen from an underscore) are left to the page tests.
            if (std::string("'`,-._~\"^").find(char(e.code)) != std::string::npos) continue;
            for (int pixels : {30, 48}) {
                fontrender::Grey g;
                if (!font.Glyph(e.codepoint, pixels, 0, 6, &g)) continue;
                const fontrender::Bitmap b = fontrender::Binarize(g, {}, rng, 4);
                int box[4];
                if (!b.ink_box(box)) continue;
                const uint16_t code = reader.ReadChar(b, 300, box);
                ++total;
                if (code < 0x80 && same(char(code), char(e.code))) ++right;
                else if (misses.size() < 400) misses += std::string(1, char(e.code)) + ">" + (code < 0x80 && code >= 0x20 ? std::string(1, char(code)) : "?") + " ";
            }
        }
    }
    ASSERT_GT(total, 1400u);
    EXPECT_GT(double(right) / double(total), 0.95) << right << " of " << total << ": " << misses;
}

// A page of text in a held-out font, clean, at 11 pt and 300 dpi, read through zuvo_ocr_text.
TEST_F(LatinSet, AHeldOutFontPageIsReadWithFewErrors) {
    Start({"SHIFT_JIS", true});
    fontrender::Font font;
    ASSERT_TRUE(font.Open("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
    std::mt19937 rng(11);
    const std::vector<std::string> lines = fontrender::MakeText(rng, 12, 60);
    const fontrender::TextPage page = fontrender::DrawPage(font, lines, 11, 300, {}, 3);
    std::string text;
    uint32_t status = 0;
    ASSERT_TRUE(reader.Read(page.image, page.dpi, &text, &status)) << std::hex << status;
    std::string truth;
    for (const std::string& l : lines) truth += (truth.empty() ? "" : "\n") + l;
    enginereader::Score score;
    text = enginereader::Normalise(text);
    score.Add(truth, text);
    // Word spaces count: a reader that runs the words together has not read the page.
    EXPECT_LT(score.CharacterErrorRate(), 0.02) << "read:\n" << text << "\ntruth:\n" << truth;
    EXPECT_LT(score.InkErrorRate(), 0.02);
    RecordProperty("character_error_rate", std::to_string(score.CharacterErrorRate()));
}

}  // namespace

namespace {

// The generator refuses what it cannot make a set from, and writes nothing then.
TEST(DictionaryMaker, RefusesFontsThatDrawNothingAndUnknownSets) {
    EXPECT_TRUE(dictmake::CharacterSet("klingon").empty());
    const std::string folder = testing::TempDir() + "/ocr_dictionaries_refused";
    dictmake::Options o;
    o.charset = dictmake::CharacterSet("latin");
    o.fonts = {folder + "/no such font.ttf"};
    std::string error;
    EXPECT_FALSE(dictmake::Build(o, folder, nullptr, &error));
    EXPECT_EQ(error, "no font drew any character of the set");
    EXPECT_EQ(FileSize(folder + "/basic.dic"), -1);
    o.fonts.clear();
    EXPECT_FALSE(dictmake::Build(o, folder, nullptr, &error));
}

}  // namespace

namespace {

// At 8 to 10 pt and 200 dpi the dot of an i or j is a speck of two or three pixels that line
// building leaves as a line of its own; it has to reach its stem, or every i reads as l.
TEST_F(LatinSet, DotsOfSmallPrintReachTheirStems) {
    Start({"SHIFT_JIS", true});
    const std::vector<std::string> lines = {"minstrel's Dapple engrossing. remunerative roving",
                                            "illicit imitation of jiujitsu in Fiji", "Niki's bikini, mini skiing"};
    auto dots = [](const std::string& s) {
        size_t n = 0;
        for (char c : s) n += (c == 'i' || c == 'j') ? 1 : 0;
        return n;
    };
    std::string truth;
    for (const std::string& l : lines) truth += l;
    for (const char* f : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                          "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"}) {
        fontrender::Font font;
        ASSERT_TRUE(font.Open(f)) << f;
        for (double points : {8.0, 10.0}) {
            const fontrender::TextPage page = fontrender::DrawPage(font, lines, points, 200, {}, 3);
            std::string text;
            ASSERT_TRUE(reader.Read(page.image, page.dpi, &text));
            EXPECT_EQ(dots(text), dots(truth)) << f << " " << points << " pt:\n" << text;
        }
    }
}

}  // namespace
