// The test page of the page road: a form drawn in code (a ruled table with a header row, a
// merged cell, a dotted rule and a hatched cell, printed text lines in a built-in stroke
// font, a red stamp, a highlighted line), laid on a dark scanner background, turned by a
// known angle, with the ground truth of what was drawn beside it. The demo, the road test
// and the page benchmark share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pageroad {

// Inclusive pixel box.
struct Box {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
    bool empty() const { return x2 < x1 || y2 < y1; }
};

struct Point {
    int x = 0, y = 0;
};

struct PageSpec {
    int dpi = 300;
    double paperW = 210, paperH = 297;  // mm; the drawing scales with the width
    double angle = 1.7;                 // degrees, as the cropper reports the skew
    int background = 40;                // scanner backing, grey level
    double margin = 6;                  // mm of backing around the turned sheet
    double shadow = 1.0;                // mm of dark band below the trailing edge
};

// A printed line of text: its box in document pixels and what it says.
struct TruthLine {
    Box box;
    std::string text;
};

// One cell of the table, in rule indexes: columns c..c + cs, rows r..r + rs.
struct TruthCell {
    int column = 0, row = 0, columnSpan = 1, rowSpan = 1;
    Box inside;                    // between the rules, document pixels
    std::vector<TruthLine> lines;  // the text printed in the cell, top to bottom
};

// Ground truth. Document pixels are those of the upright sheet (the deskewed cut); page
// pixels those of the scanned page.
struct PageTruth {
    int dpi = 0;
    int ydpi = 0;              // the vertical resolution where it differs from dpi (0: the same)
    int docW = 0, docH = 0;    // the sheet
    int pageW = 0, pageH = 0;  // the scanned page
    double angle = 0;
    Point corners[4];          // page pixels, upper left, lower left, lower right, upper right
    double sensorX = 0, sensorY = 0;  // mm: the sheet's centre column and its top edge there
    std::vector<int> rows;     // horizontal rules: centre rows, top to bottom
    std::vector<int> columns;  // vertical rules: centre columns, left to right
    Box table;                 // the outer frame
    int thickness = 0;         // of every rule
    int dottedRow = -1;        // index in rows of the dotted rule
    std::vector<TruthCell> cells;
    std::vector<Box> areas;    // text areas outside the table
    struct Line {
        Box box;
        int area;
        std::string text;
    };
    std::vector<Line> lines;
    Box highlight, stamp, hatched;
};

struct TestPage {
    PageTruth truth;
    std::vector<uint8_t> sheet;  // the upright sheet, RGB, docW x docH
    std::vector<uint8_t> rgb;    // the scanned page, RGB, pageW x pageH
    // The scanned page in grey (0.299 R + 0.587 G + 0.114 B).
    std::vector<uint8_t> grey() const;
};

TestPage MakeTestPage(const PageSpec& spec);

// The ground truth as a JSON text.
std::string TruthJson(const PageTruth& truth);

// Width in pixels of a text in the stroke font at a cap height.
int TextWidth(const std::string& text, int capHeight);
// Draws a text in the stroke font into an RGB image; (x, y) its upper left corner.
void DrawText(std::vector<uint8_t>& rgb, int width, int height, int x, int y, const std::string& text, int capHeight,
              const uint8_t colour[3]);

}  // namespace pageroad
