// Small-string merging inside text recognition: the built-in table merges a dot over a
// glyph into the glyph's line when the two read as "i".
#include <algorithm>
#include <tuple>
#include <vector>

#include "memcorewrapper.h"
#include "recognition/recogexecute.h"
#include "recognition/recognition_calls.h"
#include "text_fixture.h"

namespace texttest {
namespace {

std::vector<std::tuple<int, int, int, int>> asked;
uint16_t answer_code = 0x69;
ocr_status read_as(const ocr_image_args image, const ocr_recog_options, const ocr_rect*, ocr_char_result* out) {
    asked.emplace_back(OCR_POINT_X(image.start), OCR_POINT_Y(image.start), OCR_POINT_X(image.end),
                       OCR_POINT_Y(image.end));
    out->candidates[0] = {answer_code, 300};
    out->count = 1;
    return 0;
}

TEST_F(TextTest, ADotOverAGlyphReadAsIJoinsTheGlyphsLine) {
    page p(200, 80);
    p.fill(10, 4, 17, 9);
    p.text({"ABC"}, 10, 12);
    const ocr_recognition_calls* bound = recognition_calls();
    ocr_recognition_calls calls = *bound;
    calls.character_1 = read_as;
    recognition_set_calls(&calls);
    for (uint16_t code : {uint16_t(0x69), uint16_t(0x41)}) {
        SCOPED_TRACE(code);
        asked.clear();
        answer_code = code;
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
        ASSERT_FALSE(asked.empty());
        // The stack of the dot and the first glyph, read as one character (then its parts
        // when it is not "i": each reads as well as the stack, so the lines stay apart).
        EXPECT_EQ(asked[0], std::make_tuple(10, 4, 10 + kGlyphW - 1, 12 + kGlyphH - 1));
        EXPECT_EQ(info.text_lines, code == 0x69 ? 1 : 2);
        const std::vector<ocr_result_char> chars = fetch(info);
        const std::vector<uint16_t> read = codes(chars);
        if (code == 0x69)
            EXPECT_EQ(read, (std::vector<uint16_t>{0x41, 0x42, 0x43, 0xfffe}));
        else
            EXPECT_NE(std::find(read.begin(), read.end(), 10), read.end());  // the dot's line ends
    }
    recognition_set_calls(bound);
}

// The orientation step's reading of an area goes through the text exports.
TEST_F(TextTest, AnAreaIsRecognisedThroughTheExportsAndScoredByItsCharacters) {
    page p(200, 120);
    p.text({"AB", "CD"}, 2, 10);
    ocr_result r{};
    const ocr_image_args area = p.whole();
    ASSERT_EQ(recogexecute_recognize_text_area(&area, &r), 1);
    EXPECT_EQ(r.areas, nullptr);
    EXPECT_EQ(r.lines, nullptr);
    EXPECT_EQ(r.boxes, nullptr);
    const std::vector<ocr_result_char> chars(r.chars, r.chars + r.char_count);
    EXPECT_EQ(codes(chars), (std::vector<uint16_t>{0x41, 0x42, 10, 0x43, 0x44, 0xfffe}));
    int64_t sum = 0;
    for (const ocr_result_char& c : chars)
        if (c.candidates[0].code >= 0x41 && c.candidates[0].code <= 0x44) sum += c.candidates[0].distance;
    EXPECT_EQ(recogexecute_sum_char_scores(&r), sum);
    ocr_mem_free(r.chars, OCR_MEM_HERE);
    // A blank area is not recognised and leaves nothing.
    const page white(200, 120);
    const ocr_image_args blank = white.whole();
    EXPECT_EQ(recogexecute_recognize_text_area(&blank, &r), 0);
    EXPECT_EQ(r.chars, nullptr);
}

}  // namespace
}  // namespace texttest
