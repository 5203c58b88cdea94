/*
 * Checks the CP932 decoder, the character class functions and the conversions between half and
 * full width. Expected values come mostly from iconv: the decoder is compared with it pair by
 * pair, and the width tables with full-width text that it converts to CP932. That text then passes
 * through the decoder under test, so a decoder fault can also show up in the width test.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "win32/mbstring.h"

namespace {

// glibc's CP932 converter, in tests only: the independent reference for the tables.
struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
    bool convert(const std::string& in, std::string* out) {
        // The call without buffers puts the descriptor back in its initial state, so a failed
        // conversion cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> buf(in.size() * 4 + 8);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char* dst = buf.data();
        size_t dst_left = buf.size();
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1)) return false;
        out->assign(buf.data(), buf.size() - dst_left);
        return true;
    }
};

// Each code uses at least one byte, so a buffer of one code per byte is enough. A negative result,
// meaning a broken sequence, becomes an empty list.
std::vector<uint16_t> codes_of(const std::string& sjis) {
    std::vector<uint16_t> codes(sjis.size());
    const long n = cp932_decode_all(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size(), codes.data(),
                                    codes.size());
    codes.resize(n < 0 ? 0 : size_t(n));
    return codes;
}

}  // namespace

TEST(Cp932Decoder, AcceptsEveryTwoByteSequenceOfTheReference) {
    Iconv to_utf8("UTF-8", "CP932");
    ASSERT_NE(to_utf8.cd, iconv_t(-1));
    int accepted = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const std::string pair{char(lead), char(trail)};
            std::string utf8;
            // Without the lead check, a half-width katakana byte followed by an ASCII byte would
            // pass the reference as two characters.
            if (!cp932_is_lead(uint8_t(lead)) || !to_utf8.convert(pair, &utf8)) continue;
            uint16_t code = 0;
            ASSERT_EQ(cp932_decode(reinterpret_cast<const uint8_t*>(pair.data()), 2, &code), 2u)
                << std::hex << lead << " " << trail;
            // The lead byte is the high half: 0x82 0xA0 gives 0x82A0.
            EXPECT_EQ(code, uint16_t(lead << 8 | trail));
            ++accepted;
        }
    EXPECT_GT(accepted, 7000);
}

TEST(Cp932Decoder, SingleBytesAndBrokenSequences) {
    // ASCII and half-width katakana are their byte values; "漢" is 0x8ABF.
    EXPECT_EQ(codes_of("A\xB6\xDE\x8A\xBF"), (std::vector<uint16_t>{0x41, 0xB6, 0xDE, 0x8ABF}));
    uint16_t code = 0;
    const uint8_t lone_lead[] = {0x82};
    // 0x7F is a gap inside the trail byte range, and 0x3F below lies just before its start at
    // 0x40.
    const uint8_t bad_trail[] = {0x82, 0x7F};
    const uint8_t low_trail[] = {0xE0, 0x3F};
    EXPECT_EQ(cp932_decode(lone_lead, 1, &code), 0u);
    EXPECT_EQ(cp932_decode(bad_trail, 2, &code), 0u);
    EXPECT_EQ(cp932_decode(low_trail, 2, &code), 0u);
    EXPECT_EQ(cp932_decode_all(bad_trail, 2, &code, 1), -1);
}

TEST(Cp932Classes, RangeEdges) {
    struct Case {
        int (*is)(unsigned);
        unsigned first, last;
    } cases[] = {
        {_ismbchira, 0x829F, 0x82F1}, {_ismbckata, 0x8340, 0x8396}, {_ismbcl1, 0x889F, 0x9872},
        {_ismbcl2, 0x989F, 0xEAA4},   {_ismbcdigit, 0x824F, 0x8258}, {_ismbcdigit, 0x30, 0x39},
    };
    // The ends of each range must belong to the class and their direct neighbours must not, which
    // catches a bound that is off by one.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.is(c.first)) << std::hex << c.first;
        EXPECT_TRUE(c.is(c.last)) << std::hex << c.last;
        EXPECT_FALSE(c.is(c.first - 1)) << std::hex << c.first;
        EXPECT_FALSE(c.is(c.last + 1)) << std::hex << c.last;
    }
}

// Every entry of both tables, against the full-width forms spelled in UTF-8 and converted by
// the reference.
TEST(Cp932Width, EveryTableEntryPinned) {
    const std::string ascii_wide =
        "　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？"
        "＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿"
        "‘ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝￣";
    const std::string kana_wide =
        "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
        "ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
    Iconv to_sjis("CP932", "UTF-8");
    ASSERT_NE(to_sjis.cd, iconv_t(-1));
    std::string sjis;
    ASSERT_TRUE(to_sjis.convert(ascii_wide, &sjis));
    std::vector<uint16_t> wide = codes_of(sjis);
    ASSERT_EQ(wide.size(), 95u);
    // The text is in code order, so the index is the distance from 0x20: 'A' (0x41) is entry 33,
    // the full-width A.
    for (unsigned c = 0x20; c <= 0x7E; ++c) {
        EXPECT_EQ(_mbbtombc(c), wide[c - 0x20]) << std::hex << c;
        EXPECT_EQ(_mbctombb(wide[c - 0x20]), c);
    }
    ASSERT_TRUE(to_sjis.convert(kana_wide, &sjis));
    wide = codes_of(sjis);
    ASSERT_EQ(wide.size(), 63u);
    for (unsigned c = 0xA1; c <= 0xDF; ++c) {
        EXPECT_EQ(_mbbtombc(c), wide[c - 0xA1]) << std::hex << c;
        EXPECT_EQ(_mbctombb(wide[c - 0xA1]), c);
    }
    // Codes without a counterpart, among them control codes and the direct neighbours of both
    // ranges, must come back unchanged.
    for (unsigned c : {0x00u, 0x0Au, 0x1Fu, 0x7Fu, 0x80u, 0xA0u, 0xE0u, 0x8160u, 0x889Fu}) {
        EXPECT_EQ(_mbbtombc(c), c) << std::hex << c;
        EXPECT_EQ(_mbctombb(c), c) << std::hex << c;
    }
}
