// A scripted page for the data-area matching and verification tests: glyphs with a code and
// a box (text-image coordinates). A text reading returns the glyphs whose centre lies in the
// image region (with a code list, only those it allows); a single-box reading returns the
// glyph centred in the box at distance 100, or, restricted to codes it is not among, the
// first of them at distance 3000.
#pragma once

#include <vector>

#include "O9ipocrcore.h"

namespace vdatest {

struct Glyph {
    uint16_t code;
    ocr_rect box;
};

struct Page {
    std::vector<Glyph> glyphs;
    int text_calls = 0;
    int char_calls = 0;
    int32_t last_code_count = -1;  // of the last text reading
    ocr_point last_start = 0, last_end = 0;
    ocr_status char_status = 0;  // returned by every single-box reading when not 0
};

// Binds the scripted recogniser over page (reset); unbind restores the default.
void bind(Page* page);
void unbind();

// A row of glyphs of the text's characters (single-byte), 10 wide, 20 apart, rows 10 to 30.
std::vector<Glyph> row(const char* text, uint16_t left);
// Document character records of the glyphs (in a line; owned by the vector).
std::vector<ocr_doc_char> records(const std::vector<Glyph>& glyphs);
std::vector<ocr_doc_char*> pointers(std::vector<ocr_doc_char>& records);

}  // namespace vdatest
