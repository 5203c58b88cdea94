/*
 * Checks that light word extraction answers 0xFFFFFFFF for both zero and nonzero arguments.
 */
#include <gtest/gtest.h>

#include "O9ipocrcore.h"

namespace {

TEST(Wrappers, ExtractWordLightAlwaysAnswersMinusOne) {
    EXPECT_EQ(zuvo_ocr_extract_word_light(0, 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(zuvo_ocr_extract_word_light(1, 2, 3, 4), 0xFFFFFFFFu);
}

}  // namespace
