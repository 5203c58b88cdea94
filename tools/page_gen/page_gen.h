// Scanned-like pages of several kinds with their exact ground truth: sheets laid out in
// millimetres and drawn in document pixels at the page's resolution (each axis its own) with
// real fonts through FreeType, laid on the scanner's dark backing, turned by a known angle,
// resampled to the page's pixels with a little blur and sensor noise. The truth (corners,
// angle, rules, cells and their text lines, text areas and lines) is taken from the drawing,
// and the drawn ink comes as a mask in document pixels for judging a binarization.
// Every page is made from its seed alone: the same options give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_road.h"
#include "test_page.h"

namespace pagegen {

enum class Kind {
    Invoice,          // letterhead, ruled item table with text in every cell, totals
    ApplicationForm,  // ruled form with merged cells and two dotted rules
    Report,           // paragraphs, a borderless table, a grey dot-screen box with text on it
    DeliveryNote,     // item table, a red double-framed stamp with a date, highlighter strokes
    SecurityForm,     // a form printed on a wavy grey security pattern
    Receipt,          // a narrow till receipt in a monospaced font
    BusinessCard,     // a small card with a dark accent bar along its left edge
    Blank,            // an empty sheet with dust and a hair on it
    Timetable,        // a landscape timetable whose 36 lesson cells are filled in colours
};
const char* KindName(Kind kind);

struct PageOptions {
    Kind kind = Kind::Invoice;
    int dpi = 300;
    int ydpi = 0;          // vertical resolution where it differs from dpi (0: the same)
    double angle = 1.5;    // degrees, as the cropper reports the skew
    double scale = 1.0;    // the sheet's size against the kind's own (smaller pages for the tests)
    uint32_t seed = 1;
    std::string name;      // how tables and tests call the page (the kind's name when empty)
};

struct Page {
    std::string name;
    Kind kind = Kind::Invoice;
    pageroad::PageTruth truth;
    std::vector<uint8_t> sheet;  // the upright sheet, RGB, docW x docH
    // The drawn ink, docW x docH, 1 where ink covers at least half of the pixel (the
    // anti-aliased edge of a glyph is ink where its coverage reaches half), else 0. Grey
    // marks that are not print to read are not ink: security pattern, dot screen, cell and
    // box fills, highlighter, the stamp, dust.
    std::vector<uint8_t> ink;
    std::vector<uint8_t> rgb;    // the scanned page, RGB, pageW x pageH
    std::string error;           // why the page could not be drawn (no font found)
    // The scanned page as the road's image.
    pageroad::Image Scanned() const;
    // The scanned page in grey (0.299 R + 0.587 G + 0.114 B).
    std::vector<uint8_t> Grey() const;
};

Page MakePage(const PageOptions& options);

// The full pages of the benchmark: every kind at 300 dpi, and pages at 200, 150 and
// 200 x 100 dpi.
std::vector<PageOptions> BenchPages();
// Small pages for the tests: a few kinds on smaller sheets at 150-200 dpi.
std::vector<PageOptions> TestPages();

// The font files the pages are drawn with (Debian font packages) that are on this machine.
std::vector<std::string> PageFonts();

}  // namespace pagegen
