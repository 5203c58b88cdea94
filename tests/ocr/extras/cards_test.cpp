/*
 * Follows business-card matching from a text database to a ranked list. A database is written to
 * the current folder and read by mis_readmeishidb into keyword sets and cards, two arrays that
 * share one index; similarities are filled in by a substitute for the word extraction, and
 * mis_calc_card_scores and mis_setmatchresult turn them into scores and a ranking. Sets and cards
 * are released together by mis_free_cards, after the last look at them. The current folder and
 * g_similarities are shared by the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "memcorewrapper.h"
#include "mis_readmeishidb.h"
#include "test_root.h"

namespace {

// The database in the current folder, bytes as given.
void write_db(const std::string& text) {
    // Binary mode keeps CR LF pairs as written, which the line-ending cases depend on. A failed
    // ASSERT leaves only this function; the caller carries on.
    std::FILE* f = std::fopen("meishi_db.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Runs each test in a fresh current folder, where the engine looks for the database.
class Cards : public testsupport::RootedTest {
protected:
    void SetUp() override {
        // The base class goes first because root() is used below; the old folder is noted before
        // the change so that TearDown can return to it.
        RootedTest::SetUp();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        home_ = buf;
        ASSERT_EQ(chdir(root().c_str()), 0);
    }
    void TearDown() override {
        // Leaves the root folder before the base class tears down, the reverse of the order in
        // SetUp.
        EXPECT_EQ(chdir(home_.c_str()), 0);
        RootedTest::TearDown();
    }
    std::string home_;
};

struct card {
    int32_t number;
    std::vector<std::pair<int32_t, std::string>> keywords;
    bool operator==(const card& o) const { return number == o.number && keywords == o.keywords; }
};

// Flattens the parsed database into comparable cards: weights[j] of a card belongs to items[j] of
// the set at the same index. The texts are copied into strings, so the result stays valid after
// mis_free_cards. The status is handed on only if st_out is given; n starts at 0 so that a read
// that yields no cards gives an empty list.
std::vector<card> read_db(const std::string& text, ocr_status* st_out = nullptr) {
    write_db(text);
    ext_keyword_set* sets = nullptr;
    mis_card_entry* cards = nullptr;
    uint32_t n = 0;
    const ocr_status st = mis_readmeishidb("meishi_db.txt", &sets, &n, &cards);
    if (st_out) *st_out = st;
    std::vector<card> out;
    for (uint32_t c = 0; c < n; ++c) {
        card k{cards[c].number, {}};
        for (int32_t j = 0; j < sets[c].item_count; ++j) k.keywords.emplace_back(cards[c].weights[j], sets[c].items[j].keyword);
        out.push_back(k);
    }
    mis_free_cards(sets, n, cards);
    return out;
}

TEST_F(Cards, DatabaseLayouts) {
    const std::string long_word(300, 'W');
    // Expected cards are written as {number, {{weight, keyword}, ...}}. Runs of empty lines
    // separate cards, a keyword ends at the first space after it, and repeated keywords are kept.
    const struct {
        const char* name;
        std::string text;
        std::vector<card> want;
    } cases[] = {
        {"blank runs and trailing blank", "\n1\n500 ALPHA\n\n\n\n2\n10 BETA\n\n", {{1, {{500, "ALPHA"}}}, {2, {{10, "BETA"}}}}},
        {"number only", "7\n\n8\n3 X\n", {{7, {}}, {8, {{3, "X"}}}}},
        {"rest of line ignored", "1\n500 ALPHA\n500 ALPHA extra\n", {{1, {{500, "ALPHA"}, {500, "ALPHA"}}}}},
        {"CR LF", "1\r\n500 ALPHA extra\r\n\r\n\r\n2\r\n4 B\r\n", {{1, {{500, "ALPHA"}}}, {2, {{4, "B"}}}}},
        // 255 characters a piece: the rest of the line is a keyword line of its own.
        {"300-character line", "1\n1 " + long_word + "\n",
         {{1, {{1, std::string(253, 'W')}, {0, ""}}}}},
        {"spaces are not blank", "1\n  \n2 Y\n", {{1, {{0, ""}, {2, "Y"}}}}},
        {"no leading number", "x\n  12 Z\n", {{0, {{12, "Z"}}}}},
    };
    // In the 300-character case the line is "1 " plus 300 letters. The first 255 characters hold
    // the weight and 253 letters; the remaining 47 letters start with no number and so become
    // weight 0 with an empty keyword.
    for (const auto& c : cases) EXPECT_EQ(read_db(c.text), c.want) << c.name;
}

TEST_F(Cards, CrLfLineEndingAtThePieceBoundaryIsNoBlankLine) {
    // 254 characters, then "\r\n": the line feed lands in a piece of its own.
    const std::string line = "1 " + std::string(252, 'Q');
    // The carriage return is character 255, so the lone line feed must neither end card 5 nor
    // count as a keyword: the long line and "2 R" make two.
    const auto cards = read_db("5\r\n" + line + "\r\n2 R\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].keywords.size(), 2u);
}

TEST_F(Cards, DatabaseWithoutCards) {
    ocr_status st = 0;
    EXPECT_TRUE(read_db("\n\n\n", &st).empty());
    // A file with nothing but empty lines gives the same status as a file that does not exist.
    EXPECT_EQ(st, 0x10000u);
    ext_keyword_set* sets = nullptr;
    mis_card_entry* cards = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(mis_readmeishidb("missing.txt", &sets, &n, &cards), 0x10000u);
}

// Similarities per keyword text, as the item extraction would give them.
std::map<std::string, std::vector<float>> g_similarities;
// Fills in only the match rates that the scoring reads and ignores the image and area arguments,
// so callers may pass zeros and nulls.
ocr_status fake_extract_word(int32_t, ocr_point, ocr_point, const ocr_rect*, int16_t, ocr_document_structure*,
                             ext_keyword_set* sets, uint32_t count) {
    for (uint32_t s = 0; s < count; ++s)
        for (int32_t i = 0; i < sets[s].item_count; ++i) {
            ext_keyword_item& item = sets[s].items[i];
            // Looking up an unknown keyword adds an empty entry, which then counts as no match at
            // all.
            const auto& sims = g_similarities[item.keyword];
            if (sims.empty()) continue;
            // Taken from the engine's allocator because the matches hang on the sets and are left
            // for mis_free_cards to release.
            item.extract_infos = static_cast<ext_item_match*>(ocr_mem_calloc(sims.size(), sizeof(ext_item_match), OCR_MEM_HERE));
            item.extract_info_count = int32_t(sims.size());
            for (size_t k = 0; k < sims.size(); ++k) item.extract_infos[k].rate = sims[k];
        }
    return 0;
}

// Reads, fills in and scores one database and returns the score of its first card. The database
// must hold at least one card, since cards[0] is read without a check.
uint32_t score_of(const std::string& db) {
    write_db(db);
    ext_keyword_set* sets = nullptr;
    mis_card_entry* cards = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(mis_readmeishidb("meishi_db.txt", &sets, &n, &cards), 0u);
    fake_extract_word(0, 0, 0, nullptr, 0, nullptr, sets, n);
    mis_calc_card_scores(sets, n, cards);
    const uint32_t score = cards[0].score;
    mis_free_cards(sets, n, cards);
    return score;
}

TEST_F(Cards, Scores) {
    g_similarities = {{"A", {0.8f, 0.2f}}, {"B", {-0.5f, 0.4f}}, {"C", {-1.0f}}, {"P", {1.0f}}};
    // The best similarity of each keyword is weighted: (1 x 0.8 + 3 x 0.4) / (1 + 3) = 0.5, scaled
    // by 1000. B's first value, -0.5, plays no part.
    EXPECT_EQ(score_of("1\n1 A\n3 B\n"), 500u);
    EXPECT_EQ(score_of("1\n"), 0u);                  // no keywords
    EXPECT_EQ(score_of("1\n2 A\n-2 B\n"), 0u);       // weights summing to 0
    EXPECT_EQ(score_of("1\n4 C\n4 NONE\n"), 0u);     // nothing found, or only below 0
    // Five heavy keywords overflow 32 bits: 5 x 2,000,000,000 / 10,000,000.
    EXPECT_EQ(score_of("1\n2000000 P\n2000000 P\n2000000 P\n2000000 P\n2000000 P\n"), 1000u);
}

TEST_F(Cards, Ranking) {
    // Cards 1 and 3 tie at 700, and the earlier one comes first.
    const mis_card_entry cards[3] = {{1, 700, nullptr}, {2, 900, nullptr}, {3, 700, nullptr}};
    const struct {
        uint32_t wanted;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {2, {{2, 900}, {1, 700}}},
        {5, {{2, 900}, {1, 700}, {3, 700}}},
        {1, {{2, 900}}},
    };
    for (const auto& c : cases) {
        mis_match_entry* out = nullptr;
        // The count goes in as the number wanted and comes back as the number delivered, so asking
        // for 5 of 3 cards returns 3.
        uint32_t wanted = c.wanted;
        ASSERT_EQ(mis_setmatchresult(nullptr, 3, cards, &out, &wanted), 0u);
        ASSERT_EQ(wanted, c.want.size());
        for (uint32_t i = 0; i < wanted; ++i)
            EXPECT_EQ(std::make_pair(out[i].number, out[i].score), c.want[i]) << c.wanted << " wanted, entry " << i;
        zuvo_ocr_free_match_result(out);
    }
    // Asking for zero entries must leave the output pointer alone. The odd address is only
    // compared, never followed or freed.
    mis_match_entry* untouched = reinterpret_cast<mis_match_entry*>(0x1);
    uint32_t zero = 0;
    EXPECT_EQ(mis_setmatchresult(nullptr, 3, cards, &untouched, &zero), 0u);
    EXPECT_EQ(untouched, reinterpret_cast<mis_match_entry*>(0x1));
}

}  // namespace
