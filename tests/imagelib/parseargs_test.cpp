/*
 * Checks the splitting of text lines by CParseArgs along its three routes. Parse breaks a whole
 * line into a list that is read by index or iteration, SetLine followed by get_token hands out one
 * token per call and moves on through the line, and SetLine followed by get_tag_string fills
 * registered buffers from name=value pairs. The cases also pin down the double-byte rules, in
 * which a lead byte and its trail byte count as one character.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImpParseArgs.h"

namespace {

std::vector<std::string> tokens(CParseArgs& p) { return std::vector<std::string>(p.begin(), p.end()); }

// The tokens are copied into std::string, so they outlive the local parser.
std::vector<std::string> parse(const char* line, const char* separators = nullptr) {
    CParseArgs p(separators);
    p.Parse(line);
    return tokens(p);
}

TEST(ParseArgs, SplitsQuotesSeparatorsAndWords) {
    using ::testing::ElementsAre;
    EXPECT_THAT(parse("a=1 \"b c\";d"), ElementsAre("a", "=", "1", "b c", ";", "d"));
    // An unclosed quote takes the rest of the line as one token.
    EXPECT_THAT(parse("  x\t\"unclosed q"), ElementsAre("x", "unclosed q"));
    EXPECT_THAT(parse("ab\"cd\"ef"), ElementsAre("ab", "cd", "ef"));
    EXPECT_THAT(parse("file.name,x"), ElementsAre("file.name", ",", "x"));
    EXPECT_THAT(parse("a.b,c", "."), ElementsAre("a", ".", "b,c"));
    EXPECT_THAT(parse(""), ElementsAre());
}

TEST(ParseArgs, DoubleByteCharactersStayWholeAndFullWidthSpaceSeparates) {
    using ::testing::ElementsAre;
    // Full-width space between two words.
    EXPECT_THAT(parse("ab\x81\x40" "cd"), ElementsAre("ab", "cd"));
    // Trail bytes that look like '|' and '@' do not split a word.
    EXPECT_THAT(parse("a\x83\x7C" "b \x83\x40|"), ElementsAre("a\x83\x7C" "b", "\x83\x40", "|"));
    // A lead byte at the very end is one character of its own.
    EXPECT_THAT(parse("x\x83"), ElementsAre("x\x83"));
}

TEST(ParseArgs, AccessorsAndErrors) {
    CParseArgs p;
    // The period is not in this default set, which is why file.name stays one token.
    EXPECT_STREQ(p.GetSeparator(), " ~!@#$%^&*()-+=~{}[]|:;'?/<>,");
    try {
        p.Parse();
        FAIL() << "no exception";
    } catch (const CImpException& e) {
        EXPECT_EQ(e.code, LONG(0xE0002401));
        EXPECT_STREQ(e.text, "imp_cargs");
    }
    p.Parse("one two");
    EXPECT_EQ(p.size(), 2);
    EXPECT_STREQ(p.GetAt(1), "two");
    // An index outside the list gives a null pointer on either side.
    EXPECT_EQ(p.GetAt(-1), nullptr);
    EXPECT_EQ(p.GetAt(2), nullptr);
    char** all = p;
    EXPECT_STREQ(all[0], "one");
    p.Parse("three");  // replaces the earlier tokens
    EXPECT_THAT(tokens(p), ::testing::ElementsAre("three"));
    p.SetSeparator("");
    EXPECT_STREQ(p.GetSeparator(), " ~!@#$%^&*()-+=~{}[]|:;'?/<>,");
    EXPECT_EQ(p.test(), 1);
}

TEST(ParseArgs, GetTokenMovesThroughTheLine) {
    CParseArgs p;
    p.SetLine("alpha,\"be ta\" gamma");
    char buf[4];
    // The unread rest of alpha is dropped, not returned later: the next token is the comma.
    EXPECT_STREQ(p.get_token(buf, sizeof(buf)), "alp");  // cut to size - 1
    EXPECT_STREQ(p.get_token(nullptr, 0), ",");          // shared buffer
    // A buffer of size zero gives null without using up the quoted token, which the next call
    // still returns.
    EXPECT_EQ(p.get_token(buf, 0), nullptr);
    EXPECT_STREQ(p.get_token(buf, sizeof(buf)), "be ");
    // The separators passed here hold for one call, so the final call without them reads "ma"
    // whole.
    EXPECT_STREQ(p.get_token(nullptr, 0, "m"), "ga");
    EXPECT_STREQ(p.get_token(nullptr, 0, "m"), "m");
    EXPECT_STREQ(p.get_token(nullptr, 0), "ma");
    EXPECT_EQ(p.get_token(nullptr, 0), nullptr);
    // A cut never keeps half of a double-byte character.
    p.SetLine("a\x83\x7C" "b");
    // Two bytes would fit, but the second is the lead byte of a pair, so the cut falls back to
    // "a".
    EXPECT_STREQ(p.get_token(buf, 3), "a");
}

TEST(ParseArgs, TagStrings) {
    char w[16], h[16];
    CParseArgs::TOKEN names[2];
    // The names are registered in capitals and written small in the lines, so matching must ignore
    // case.
    CParseArgs::set_token(&names[0], "W", w, sizeof(w));
    CParseArgs::set_token(&names[1], "H", h, sizeof(h));
    CParseArgs::set_token(nullptr, "x", w, 1);
    struct Case {
        const char* line;
        int result;
        const char* w;
        const char* h;
    } cases[] = {
        {"<img w=10 h = 20;30>", 1, "10", "20:30"},
        {"<img w=10>", 0, "10", ""},
        {"<img w 10 h=5 w=7>", 1, "7", "5"},  // a name without '=' is skipped
        {"<img h=1;2;3 w=a;>", 1, "a", "1:2:3"},
        {"<img> w=1 h=2", 0, "", ""},        // '>' ends the tag
        {"<img w=\"x y\" h=>", 0, "x y", ""},
    };
    for (const Case& c : cases) {
        CParseArgs p;
        p.SetLine(c.line);
        // With 1 as the last argument each name must be found for a result of 1, yet values that
        // were found are stored even when the result is 0.
        EXPECT_EQ(p.get_tag_string(2, names, 1), c.result) << c.line;
        EXPECT_STREQ(w, c.w) << c.line;
        EXPECT_STREQ(h, c.h) << c.line;
    }
    CParseArgs p;
    p.SetLine("<img w=10>");
    EXPECT_EQ(p.get_tag_string(2, names, 0), 1);  // not all required
    char tiny[3];
    CParseArgs::set_token(&names[0], "w", tiny, sizeof(tiny));
    p.SetLine("<img w=12345>");
    EXPECT_EQ(p.get_tag_string(1, names, 1), 1);
    EXPECT_STREQ(tiny, "12");
    EXPECT_EQ(p.get_tag_string(32, names, 1), 0);
}

TEST(ParseArgs, SkipSpace) {
    EXPECT_STREQ(CParseArgs::skip_space(" \t\x81\x40 x y"), "x y");
    // A string of nothing but blanks gives null, not a pointer to its end.
    EXPECT_EQ(CParseArgs::skip_space("  \x81\x40"), nullptr);
    EXPECT_EQ(CParseArgs::skip_space(nullptr), nullptr);
}

}  // namespace
