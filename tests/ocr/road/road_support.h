// What the road tests share: the OCR engine loaded by name from the build's folder with the
// binarization and table libraries beside it and started with the generated dictionary set,
// as a host program would; and pages drawn in the test (rules, filled boxes and the
// dictionaries' own glyphs) handed over as packed bitmaps of 24 or 1 bits.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "O9ipocrcore_table.h"
#include "test_root.h"
#include "win32/module.h"

namespace roadtest {

// Every category the generated dictionaries hold, from the basic dictionary.
constexpr uint32_t kCategories = 0x11E7u | OCR_OPTION_BASIC_DICTIONARY;

struct rgb {
    uint8_t r = 255, g = 255, b = 255;
};
constexpr rgb kBlack{0, 0, 0};
constexpr rgb kWhite{255, 255, 255};

struct box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A page of RGB pixels.
class canvas {
public:
    canvas(int width, int height) : w_(width), h_(height), px_(size_t(width) * height) {}
    int width() const { return w_; }
    int height() const { return h_; }
    void fill(int x1, int y1, int x2, int y2, rgb c);
    // A ruled grid: column edges xs and row edges ys are the outer pixels of each rule of
    // the given thickness (the rule runs from the edge inwards to the right and down).
    void grid(const std::vector<int>& xs, const std::vector<int>& ys, int thickness, rgb c = kBlack);
    // The glyphs of a text of A-D, digits, ',' and '-' with their top-left at (x, y); the
    // box covered.
    box text(int x, int y, const std::string& t, rgb c = kBlack);
    // The page as a bottom-up packed bitmap: 24 bits, or 1 bit (dark pixels black).
    std::vector<uint32_t> dib(int bits) const;
    // The page as 1-bit rows top row first (1 black) of the given stride.
    std::vector<uint8_t> rows(int* stride) const;

private:
    int w_, h_;
    std::vector<rgb> px_;
};

// Width and height of one glyph, and the pitch of a text.
constexpr int kGlyphW = 28, kGlyphH = 36, kPitch = 34;

// The OCR engine of the build as a host loads it.
class engine {
public:
    engine();
    ~engine();
    // Loaded and started; the failure, or empty.
    const std::string& failure() const { return failure_; }
    template <class Fn>
    Fn entry(const char* name) const {
        return module_ ? plat::proc_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
    }
    static std::string dictionaries();

private:
    HMODULE module_ = nullptr;
    bool started_ = false;
    std::string failure_;
};

// Text read in a layout structure: the first candidates of a block's characters, without
// controls and spaces.
std::string text_of(const ocr_doc_block* block);
// Every character of the structure inside the box, in list order.
std::string text_inside(const ocr_document_structure* doc, const box& b);
bool near(const ocr_rect& r, const box& b, int tolerance);
std::string str(const ocr_rect& r);

}  // namespace roadtest
