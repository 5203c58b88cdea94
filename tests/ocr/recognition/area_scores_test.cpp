// The orientation's scores of an area's characters.
#include <gtest/gtest.h>

#include <vector>

#include "O9ipocrcore_recog.h"
#include "recogexecute.h"

namespace {

// Spaces, line ends, blanks and the end mark add nothing to an area's score; every other
// character adds its first candidate's distance.
TEST(AreaScores, SpacesAndLineEndsAddNothingToTheSum) {
    auto record = [](uint16_t code, uint16_t distance) {
        ocr_result_char r{};
        r.candidates[0] = {code, distance};
        return r;
    };
    std::vector<ocr_result_char> chars = {record(32, 100), record(10, 1), record(0x8140, 200), record(0, 5),
                                          record(0xFFFF, 7), record(0xFFFE, 1)};
    ocr_result r{};
    r.chars = chars.data();
    r.char_count = uint32_t(chars.size());
    EXPECT_EQ(recogexecute_sum_char_scores(&r), 0);
    chars[1].candidates[0] = {0x41, 300};
    chars[3].candidates[0] = {0x93FA, 250};
    EXPECT_EQ(recogexecute_sum_char_scores(&r), 550);
    const ocr_result none{};
    EXPECT_EQ(recogexecute_sum_char_scores(&none), 0);
}

}  // namespace
