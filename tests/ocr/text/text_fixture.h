// The fixture of the text and character tests: the tiny dictionary set and the line-reading
// double installed, engine parameters reset, nothing pending.
#pragma once

#include <gtest/gtest.h>

#include "engineparam.h"
#include "text_doubles.h"

namespace texttest {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        line_reading_double::reset();
        ocr_set_line_reading(line_reading_double::services());
        install_tiny_dictionaries();
        reset_engine_params();
    }
    void TearDown() override {
        ocr_result none{};
        zuvo_ocr_result(&none);  // drops what is pending
        ocr_set_line_reading(nullptr);
        remove_tiny_dictionaries();
        reset_engine_params();
    }
};

// Categories: half-width capitals, digits and symbols, and the kanji.
constexpr uint32_t kAll = 0x100 | 0x80 | 0x1000 | 0x1;

}  // namespace texttest
