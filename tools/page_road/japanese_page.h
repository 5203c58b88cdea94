// The Japanese page of the road: a few horizontal lines and one vertical column, drawn in
// fonts the small Japanese set was not made from, read through the OCR engine's exports in
// automatic mode, so that the engine finds each part's writing direction itself.
#pragma once

#include <string>
#include <vector>

#include "engine_reader.h"

namespace pageroad {

struct JapaneseReading {
    struct Text {
        std::string drawn, read;  // UTF-8; the read text normalised (no indentation, no empty lines)
    };
    std::vector<Text> lines;   // the horizontal lines, top to bottom
    Text column;               // the vertical column, top to bottom
    int linesDirection = -1;   // as found: 0 horizontal, 1 vertical
    int columnDirection = -1;
    enginereader::Score score;  // lines and column against what was drawn
    double ms = 0;              // the engine's start and both reads
    std::string Summary() const;  // the ground-truth line of the demo
};

// The dictionaries the page is read with: the full Japanese set beside the program
// (ocr_japanese_dictionaries) once it has been made whole, else the small one of every build
// folder (ocr_japanese_ci_dictionaries). `full` tells which.
std::string JapaneseDictionaries(const std::string& programFolder, bool* full);

// Draws both parts and reads them with the dictionaries in `folder`. False, with the reason
// in *failure, when a font is missing or the engine cannot start or read.
bool ReadJapanesePage(const std::string& folder, JapaneseReading* out, std::string* failure);

}  // namespace pageroad
