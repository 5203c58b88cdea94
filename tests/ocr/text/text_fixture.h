// The fixture of the text and character tests: the generated dictionary set installed,
// engine parameters reset, nothing pending.
#pragma once

#include <gtest/gtest.h>

#include "engineparam.h"
#include "text_pages.h"

namespace texttest {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_params();
        ASSERT_EQ(install_dictionaries(), 0);
    }
    void TearDown() override {
        ocr_result none{};
        zuvo_ocr_result(&none);  // drops what is pending
        remove_dictionaries();
        reset_engine_params();
    }
};

// Categories: kanji, hiragana, and both width forms of digits, capitals and symbols (the
// generated set files them as full-width classes).
constexpr uint32_t kAll = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000;

}  // namespace texttest
