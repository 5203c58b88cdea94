// Doubles of the line-reading services for the text and character tests: pages drawn from a
// small glyph set (A, B, C, D, 1, 2, comma, hyphen and one kanji-range code), a dictionary
// set that holds those classes, and a recogniser that reads the glyphs back by matching.
// The table is the built-in one (real line tools, post-correction and bigram models) with
// the direction answer, the readers, the classifier, the cutter, the MQDF loader and the
// lattice scripted.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "line_reading_seam.h"

namespace texttest {

constexpr int kScale = 4;                 // glyph cells of 4 x 4 pixels
constexpr int kGlyphW = 5 * kScale, kGlyphH = 7 * kScale;
constexpr uint16_t kKanji = 0x889f;

// A 1-bit page, rows of bytes_per_line bytes, 1 black.
struct page {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    page(int w, int h);
    void set(int x, int y);
    bool black(int x, int y) const;
    void fill(int x1, int y1, int x2, int y2);
    // Draws the glyph of code with its top-left cell at (x, y); the next x.
    int glyph(uint16_t code, int x, int y);
    // Lines of glyphs: "AB" etc. ("K" is the kanji), gap pixels between characters.
    void text(const std::vector<std::string>& lines, int x, int y, int gap = 4, int lineGap = 12);
    ocr_image_args args(int sx, int sy, int ex, int ey) const;
    ocr_image_args whole() const { return args(0, 0, width - 1, height - 1); }
};

uint16_t code_of(char c);

// The scripted double: what it answers and what it saw.
struct line_reading_double {
    static inline int direction_answer = 0;  // 0: the real detection answers
    static inline int direction_calls = 0;
    static inline int pitch_answer = 1;
    static inline int reader_answer_override = 0;     // non-zero: the reader answers this
    static inline std::vector<uint16_t> reader_codes;  // non-empty: every node gets these candidates
    static inline std::vector<uint16_t> vertical_codes;  // the same, in vertical lines only
    static inline std::vector<uint16_t> char_codes;    // non-empty: the classifier answers these
    static inline int char_calls = 0;
    static inline ocr_rect char_box_seen{};
    static inline std::string mqdf_path;
    static inline int mqdf_calls = 0;
    static inline int last_reader = -1;
    static inline std::vector<int> readers;        // every reader asked, in order
    static inline int cuts_answer = 0;              // the cutter produced cuts
    static inline std::vector<uint16_t> cut_words_seen;       // cut words 1 to 6 of the request
    static inline std::vector<uint16_t> cut_resolution_seen;  // its two resolution words
    static inline int cut_frees = 0;
    static inline int auto_pitch_answer = 0;
    static void reset();
    static const ocr_line_reading_services* services();
};

// The tiny dictionary set: class codes and category ranges of the glyphs (basic part).
void install_tiny_dictionaries();
void remove_tiny_dictionaries();

// Options of the classic exports: mode, categories (basic dictionary part added).
ocr_recog_options options(uint32_t mode, uint32_t categories, ocr_cancel_callback cancel = nullptr);

// The fetched pending characters (empty on failure), and the fetch status.
std::vector<ocr_result_char> fetch(const ocr_text_info& info, ocr_status* status = nullptr,
                                   std::vector<ocr_result_box>* boxes = nullptr);
std::vector<uint16_t> codes(const std::vector<ocr_result_char>& chars, bool withSpaces = false);

}  // namespace texttest
