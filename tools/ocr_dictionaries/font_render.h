// Glyphs and lines of text drawn from font files with FreeType, with the changes a page goes
// through on its way to a 1-bit scan: blur of the optics, noise of the sensor, the threshold
// of the binarization moving strokes thicker or thinner, and a small turn of the sheet.
// Shared by the dictionary generator, the recognition tests and the reading benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fontrender {

// Ink coverage, 0 paper to 255 ink, rows top first.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// 1 bit per pixel, most significant bit leftmost, 1 = black; rows of `stride` bytes.
struct Bitmap {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    bool black(int x, int y) const { return bits[size_t(y) * stride + x / 8] & (0x80u >> (x % 8)); }
    void set(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8)); }
    // Inclusive box of the black pixels; false when there is none.
    bool ink_box(int box[4]) const;
};

// How a drawn image turns into a scan. The neutral values leave a plain threshold at half
// coverage.
struct ScanLook {
    double blur = 0;       // Gaussian sigma in pixels (0: none)
    double noise = 0;      // standard deviation of the grey noise, in coverage units
    double threshold = 128;  // coverage at which a pixel turns black (lower: thicker strokes)
    double angle = 0;      // degrees, the glyph or line turned by this much
    double speckle = 0;    // share of pixels flipped after the threshold (dust and drop-outs)
};

// A scan look drawn at random: `strength` 0 gives the clean look, 1 the strongest changes of
// a 200-400 dpi office scan.
ScanLook RandomLook(std::mt19937& rng, double strength);

// Coverage to 1 bit with the look's blur, noise, threshold and speckle (the turn is applied
// when drawing). Rows are padded to `align` bytes.
Bitmap Binarize(const Grey& grey, const ScanLook& look, std::mt19937& rng, int align = 1);

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return face_ != nullptr; }
    const std::string& Path() const { return path_; }
    bool Has(uint32_t codepoint) const;

    // One glyph at `pixels` per em, turned by `angle` degrees, into a coverage image with
    // `margin` pixels of paper around its ink. False when the font lacks the glyph or draws
    // nothing for it.
    bool Glyph(uint32_t codepoint, int pixels, double angle, int margin, Grey* out);
    // The glyph that vertical writing sets for a code point: the font's vertical alternate
    // (OpenType 'vert'/'vrt2', as HarfBuzz shapes a top-to-bottom run), or the horizontal
    // glyph when the font has none. `substituted` tells which.
    unsigned VerticalIndex(uint32_t codepoint, bool* substituted = nullptr);
    // VerticalIndex's glyph drawn as Glyph draws a code point; with `quarterTurn` the
    // horizontal glyph turned a quarter clockwise instead, for fonts without an alternate.
    bool VerticalGlyph(uint32_t codepoint, int pixels, double angle, int margin, bool quarterTurn, Grey* out);

    // Lines of text into a page: each line's baseline at baselines[i], starting at column x;
    // the ink boxes of the lines come back in `boxes` (x1, y1, x2, y2 each).
    void DrawLines(Grey* page, const std::vector<std::string>& lines, int x, const std::vector<int>& baselines,
                   int pixels, double angle, std::vector<std::vector<int>>* boxes);
    // Columns of vertical writing: each column centred on centres[i], its first character's
    // cell at row y, one em a character, every character in its vertical form (brackets,
    // dashes and the long-vowel bar turned, small kana and punctuation moved to the upper
    // right of the cell) where the font has one; the ink boxes of the columns come back in
    // `boxes`.
    void DrawColumns(Grey* page, const std::vector<std::string>& columns, const std::vector<int>& centres, int y,
                     int pixels, std::vector<std::vector<int>>* boxes);
    // Ascender to descender distance at `pixels` per em (the line pitch without leading).
    int LineHeight(int pixels);

private:
    void* library_ = nullptr;
    void* face_ = nullptr;
    void* shaper_ = nullptr;  // the HarfBuzz font over the same file
    std::string path_;
};

// The font files of the Debian font packages the dictionaries are made from, and those held
// out of them for measuring (serif, sans and mono; regular, bold and italic in each list).
const std::vector<std::string>& TrainingFonts();
const std::vector<std::string>& HeldOutFonts();
// The same for the Japanese fonts (gothic and mincho, regular and bold among the training
// fonts; a gothic and a mincho of other makes held out).
const std::vector<std::string>& JapaneseTrainingFonts();
const std::vector<std::string>& JapaneseHeldOutFonts();
// The files of a list that exist on this machine.
std::vector<std::string> Present(const std::vector<std::string>& fonts);

// A page of printed text with its ground truth.
struct TextPage {
    Bitmap image;  // rows padded to 4 bytes, as the OCR engine reads 1-bit pages
    int dpi = 0;
    std::vector<std::string> lines;
    std::vector<std::vector<int>> boxes;  // ink box of each line
};

// Lines of words drawn from the word list (letters, digits, signs), `count` lines of at most
// `columns` characters.
std::vector<std::string> MakeText(std::mt19937& rng, int count, int columns);

// Lines of Japanese text (UTF-8) of `columns` characters drawn from six pools: hiragana,
// katakana, kanji, digits, letters, signs.
std::vector<std::string> MakeJapaneseText(std::mt19937& rng, int count, int columns,
                                          const std::vector<std::u32string>& pools);

// Code points of UTF-8 text (a malformed byte becomes U+FFFD), and one code point as UTF-8.
std::u32string Utf32(const std::string& s);
std::string Utf8(char32_t cp);

// A page of `lines` (UTF-8) in `font` at `points` and `dpi`, with the scan look.
TextPage DrawPage(Font& font, const std::vector<std::string>& lines, double points, int dpi, const ScanLook& look,
                  uint32_t seed);

// A page of vertical writing: `columns` (UTF-8) from right to left.
TextPage DrawVerticalPage(Font& font, const std::vector<std::string>& columns, double points, int dpi,
                          const ScanLook& look, uint32_t seed);

// Edit distance between two strings (characters), and between their words.
size_t EditDistance(const std::string& a, const std::string& b);
size_t EditDistance(const std::u32string& a, const std::u32string& b);
size_t WordEditDistance(const std::string& a, const std::string& b);
size_t WordCount(const std::string& a);

}  // namespace fontrender
