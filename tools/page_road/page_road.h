// The road of one scanned page through the suite's libraries, each loaded by name with the
// platform loader as its host loads it: the cropper (document position and deskewed cut),
// the highlight, stamp and hatching erasers, the binarization engine, the table engine's
// second extraction and the OCR engine's layout analysis. Every stage reports its time,
// its result code and its main result; a stage whose input is missing answers nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_page.h"

namespace pageroad {

// A top-down image: 24-bit R, G, B or 8-bit grey rows of `stride` bytes, or 1-bit rows
// (most significant bit leftmost, 1 = black).
struct Image {
    int width = 0, height = 0, bpp = 0, stride = 0, dpi = 0;
    int ydpi = 0;  // the vertical resolution where it differs from dpi (0: the same)
    std::vector<uint8_t> px;
    bool empty() const { return px.empty() || width <= 0 || height <= 0; }
    uint8_t* row(int y) { return px.data() + size_t(y) * stride; }
    const uint8_t* row(int y) const { return px.data() + size_t(y) * stride; }
    static Image Make(int width, int height, int bpp, int dpi);
};

struct Stage {
    std::string name;
    double ms = 0;
    int code = 0;     // the export's answer
    bool ok = false;  // the stage produced its result
    std::string result;
};

struct FoundLine {
    Box box;
    int area = -1;     // index into RoadResult::areas (-1: a line of a table cell)
    std::string text;  // as read with the loaded dictionaries
};

struct FoundCell {
    Box box;                       // the cell's inside, cut pixels
    std::vector<FoundLine> lines;  // the text read in the cell, top to bottom
};

struct RoadResult {
    std::vector<Stage> stages;
    bool located = false;
    double skew = 0;
    Point corners[4];  // page pixels, row form
    Image cut;         // the deskewed document
    Image cleaned;     // after the highlight and stamp erasers
    Image binary;      // after the hatching eraser, strokes at about their printed width
    Image reading;     // the fuller binary page the table, layout and text stages read
    std::vector<Box> hrules, vrules;  // ruled lines, cut pixels (centre row / column in y1 / x1)
    std::vector<FoundCell> cells;
    std::vector<Box> areas;           // text areas
    std::vector<FoundLine> lines;     // text lines
    const Stage* stage(const std::string& name) const;
    double total_ms() const;
};

// Where the sheet lies for the driver: its centre column and top edge in mm.
struct ScanPlace {
    double sensorX = 0, sensorY = 0;
};

// How the road reads its text areas.
struct ReadOptions {
    bool mqdf = false;              // load mqdf.bin of the folder for the candidates' re-scoring
    uint32_t categories = 0x11E7;   // category word of the text calls
    bool fullWidthSpaces = false;   // the full-width space (0x8140) read as a blank, not '?'
};

class PageRoad {
public:
    PageRoad() = default;
    ~PageRoad();
    PageRoad(const PageRoad&) = delete;
    PageRoad& operator=(const PageRoad&) = delete;

    // Loads every library and starts the OCR engine with the dictionaries of the folder
    // (reduction.bin, mask.bin, basic, user1 and user2 .dic/.mng), and as the read options
    // say its MQDF dictionary (mqdf.bin); false, with the reason, when a library or an export
    // is missing or the engine does not start. Roads of one process share the engine, and
    // must name the same dictionaries and MQDF choice. Load maps the heap a page needs on the
    // calling thread: load a road on the thread that runs its pages.
    bool Load(const std::string& dictionaries, std::string* failure, const ReadOptions& read = {});
    // The road of one page (24-bit or 8-bit). The road keeps its working buffers from page
    // to page: one road per thread.
    RoadResult Run(const Image& page, const ScanPlace& place) const;
    // Has the libraries take and touch the working blocks and buffers that pages like `like`
    // (its size, depth and resolutions) need, by running a white page of that kind, so that
    // the first such page costs what a steady one does. On the thread that runs the pages,
    // after Load.
    void Reserve(const Image& like, const ScanPlace& place) const;

private:
    struct Exports;
    Exports* x_ = nullptr;
};

// Stage times on the calling thread's processor clock instead of the wall clock (for the
// one-thread benchmark on a shared machine).
void UseThreadCpuClock(bool on);

// The found page against the ground truth.
struct Comparison {
    double cornerError = 0;  // worst, pixels
    double angleError = 0;   // degrees
    int rules = 0, rulesFound = 0;
    double ruleError = 0;    // worst distance of a truth rule from its found rule, pixels
    int cells = 0, cellsFound = 0;
    double cellError = 0;
    int lines = 0, linesFound = 0, linesInArea = 0;
    double lineError = 0;
    // The text of every truth line against the text read on its found line (empty when the
    // line was not found): characters of the truth and edits between the two.
    struct TextLine {
        std::string truth, read;
    };
    std::vector<TextLine> text;
    size_t textChars = 0, textEdits = 0;
    // The text lines printed in the table's cells: found where a line read in a cell lies
    // within the tolerance of the printed one; their texts as above.
    int cellLines = 0, cellLinesFound = 0;
    std::vector<TextLine> cellText;
    size_t cellTextChars = 0, cellTextEdits = 0;
    std::string Line() const;  // one line of text
    // Corners within 4 pixels, the angle within 0.1 degree, every rule and cell found,
    // every text line found in its area and every cell's text line in its cell.
    bool WithinTolerances() const;
};

// Position of the cut's origin on the sheet: the cut starts at the found upper-left corner.
Comparison Compare(const PageTruth& truth, const RoadResult& found);

// The overlay: the scanned page (or the cut) with found edges, cells and lines drawn.
Image DrawOverlay(const RoadResult& r, const Image& page);
// The table and text areas as JSON.
std::string TableJson(const RoadResult& r);
std::string TextJson(const RoadResult& r);

}  // namespace pageroad
