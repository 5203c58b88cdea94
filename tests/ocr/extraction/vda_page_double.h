// A scripted page for the data-area matching and verification tests, read by the fake
// recogniser's table: glyphs with a code and a box (text-image coordinates), each read freely
// as itself (at distance 100 unless given). A text reading returns the glyphs whose centre lies in the image
// region (with a code list, only those it allows or a rule names; nothing found is a rejection);
// a single-box reading returns the glyph centred in the box, or, restricted to codes it is not
// among, the first of them at distance 3000; an empty box reads a rejected character. The
// restricted rules of the page script readings restricted to a code list exactly.
#pragma once

#include <vector>

#include "O9ipocrcore.h"
#include "fake_recogniser.h"

namespace vdatest {

struct Glyph {
    uint16_t code;
    ocr_rect box;
    uint16_t distance = 100;  // of its free reading
};

struct Page {
    std::vector<Glyph> glyphs;
    std::vector<fakeocr::restricted_rule> restricted;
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
