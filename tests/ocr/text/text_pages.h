// Pages of the text and character tests: the generated glyphs (A to D, the digits, comma,
// hyphen, a hiragana and a kanji) drawn on 1-bit pages, read with the generated dictionary
// set by the engine's own line reading.
#pragma once

#include <stdint.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "line_reading.h"

namespace texttest {

constexpr int kGlyphW = 28, kGlyphH = 36;  // the generated glyphs' cell
constexpr uint16_t kKanji = 0x88EA;
constexpr uint16_t kHiragana = 0x82A0;

// A 1-bit page, rows of bytes_per_line bytes, 1 black.
struct page {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    page(int w, int h);
    void set(int x, int y);
    void clear(int x, int y);
    bool black(int x, int y) const;
    void fill(int x1, int y1, int x2, int y2);
    // Draws the glyph of code with its top-left corner at (x, y); the next x.
    int glyph(uint16_t code, int x, int y);
    // Lines of glyphs: "AB" etc. ("K" is the kanji, "H" the hiragana), gap pixels between
    // characters and lineGap between lines.
    void text(const std::vector<std::string>& lines, int x, int y, int gap = 4, int lineGap = 12);
    ocr_image_args args(int sx, int sy, int ex, int ey) const;
    ocr_image_args whole() const { return args(0, 0, width - 1, height - 1); }
};

uint16_t code_of(char c);

// Calls plot(x + i, y + j) for each black pixel of the generated glyph of code taken at every
// scale-th pixel (scale 2: half its size, which a text image magnified by 2 reads at the
// dictionaries' size); answers the drawn width and height (0, 0 for a code without a glyph).
std::pair<int, int> plot_glyph(uint16_t code, int x, int y, int scale, const std::function<void(int, int)>& plot);

// The dot of the drawn "i": 8 x 6, four rows above its glyph (ten from top to top, as far as
// a line's reach goes).
constexpr int kDotW = 8, kDotH = 6, kDotGap = 4;
// A dot over the glyph of code (across = false), or left of it (true), as one shape: the
// generated shapes hold no stacked character, so tests file these under stacked codes.
page dotted(uint16_t code, bool across = false, int gap = kDotGap);

// The generated dictionary set (the basic part and two user parts) as the engine's own, or
// with the reduction table or the mask file left out, or with some files replaced (Linux
// paths); 0 or the loader's status.
// Files: 0 reduction, 1 masks, 2 and 3 basic, 4 and 5 first user part, 6 and 7 second.
int install_dictionaries(bool reduction = true, bool masks = true,
                         const std::vector<std::pair<int, std::string>>& replaced = {});
void remove_dictionaries();
// The generated basic shapes and these (pages drawn to the shape's black box), under their
// codes, as the engine's basic set; the files are written to folder. 0 or the loader's status.
int install_basic_with(const std::string& folder, const std::vector<std::pair<uint16_t, page>>& extra);
// Where the set is read from (a program without the build's set writes one of its own).
void use_dictionary_folder(const std::string& folder);

// Options of the classic exports: mode, categories (basic dictionary part added).
ocr_recog_options options(uint32_t mode, uint32_t categories, ocr_cancel_callback cancel = nullptr);

// The fetched pending characters (empty on failure), and the fetch status.
std::vector<ocr_result_char> fetch(const ocr_text_info& info, ocr_status* status = nullptr,
                                   std::vector<ocr_result_box>* boxes = nullptr);
// First codes; without spaces unless asked, full-width capitals and digits as half-width.
std::vector<uint16_t> codes(const std::vector<ocr_result_char>& chars, bool withSpaces = false);
uint16_t narrow(uint16_t code);

}  // namespace texttest
