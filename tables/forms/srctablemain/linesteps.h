// The ruled-line steps of the form-table pipelines between the segment extraction and the
// cell building: extent checks of the segments, the horizontal merge, segment joins and the
// hollow (double) line tests, checks of the lines against the images, stroke centres and
// traces of the segments, line extension and merging, dotted lines taken over as table
// lines, and the rounded ends of lines.
//
// Coordinates are working-image pixels unless said; images are 1-bit, most significant bit
// first, 1 = black. Reads outside the working image (work_width x work_height) or the page
// (page_width x page_height) count as white.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/cmninfo.h"

// --- extent checks and vertical ordering -------------------------------------------------

// Grows each segment by a nearly full neighbouring row, rejects segments running into a wide
// black area ([5] = -1, [4] = 1), flags those at least thickLimit rows thick and clips them
// to the candidate's box.
void check_hsegment_extent(int32_t S, int32_t count, XYLABEL candidate, HSEGMENT* segments, const uint8_t* image,
                           int32_t rowBytes, int32_t thickLimit);
// Column twin; no thickness limit, and a used segment keeps its coordinates.
void check_vsegment_extent(int32_t S, int32_t count, XYLABEL candidate, VSEGMENT* segments, const uint8_t* image,
                           int32_t rowBytes);
// Order numbers 0..count - 1 by centre x (first in array order on a tie).
void order_vlines(int32_t count, VLINE* lines);

// --- horizontal merge --------------------------------------------------------------------

// Chains free traced segments into lines. Returns 0, 10 when a work list cannot be had
// (nothing changed), 30 when the 3000th line has been written.
int32_t sel_yoko_tougou(int32_t segmentCount, HSEGMENT* segments, int32_t* lineCount, HLINE* lines,
                        int32_t rightGrowth);
// Joins lines overlapping along x whose segments lie at the same height.
void absorb_hlines(int32_t lineCount, HLINE* lines, int32_t segmentCount, HSEGMENT* segments);

// --- segment joins and hollow lines -------------------------------------------------------

void join_vsegments_in_line(int32_t count, VSEGMENT* segments);
void join_vsegments_near(int32_t count, VSEGMENT* segments);
void join_hsegments_in_line(int32_t count, HSEGMENT* segments);
void join_hsegments_near(int32_t count, HSEGMENT* segments);
// 2 when the page region (full-resolution pixels) holds two strokes with a thin gap, else 0.
int32_t is_hollow_vertical(int32_t xFrom, int32_t yFrom, int32_t xTo, int32_t yTo, int32_t full, int32_t thin,
                           const uint8_t* page, int32_t pageWidth);
int32_t is_hollow_horizontal(int32_t xFrom, int32_t yFrom, int32_t xTo, int32_t yTo, int32_t full, int32_t thin,
                             const uint8_t* page, int32_t pageWidth);
void mark_hollow_vsegments(int32_t segmentCount, VSEGMENT* segments, int32_t lineCount, const VLINE* lines,
                           const uint8_t* page, int32_t pageWidth);
void mark_hollow_hsegments(int32_t segmentCount, HSEGMENT* segments, int32_t lineCount, const HLINE* lines,
                           const uint8_t* page, int32_t pageWidth);
void split_hollow_vlines(int32_t segmentCount, const VSEGMENT* segments, int32_t* lineCount, VLINE* lines,
                         const uint8_t* page, int32_t pageWidth);
int32_t split_hollow_hlines(int32_t segmentCount, const HSEGMENT* segments, int32_t* lineCount, HLINE* lines,
                            const uint8_t* page, int32_t pageWidth);

// Flags an inner-edge measure leaves for its caller (who keeps only the cell's own).
struct EdgeFlags {
    int32_t contact = 0;   // black on the edge row (column)
    int32_t nearFrom = 0;  // black within 4 pixels of the range's start
    int32_t nearTo = 0;    // black within 4 pixels of the range's end
    int32_t edgeSet = 0;   // some window found a full row (column)
};
// Columns (rows) of a line's run of full columns within a band; see find_row_run.
void find_column_run(int32_t bandFrom, int32_t bandTo, int32_t start, int32_t limit, int32_t* first, int32_t* after,
                     int32_t direction, const uint8_t* image, int32_t rowBytes);
void find_row_run(int32_t bandFrom, int32_t bandTo, int32_t start, int32_t limit, int32_t* first, int32_t* after,
                  int32_t direction, const uint8_t* image, int32_t rowBytes);
void measure_hline_inner_edge(CELLFRAME* cell, int32_t segmentCount, const HSEGMENT* segments, const HLINE* lines,
                              int32_t lineIndex, int32_t from, int32_t to, int32_t direction, EdgeFlags* flags,
                              const uint8_t* image, int32_t rowBytes);
void measure_vline_inner_edge(CELLFRAME* cell, int32_t segmentCount, const VSEGMENT* segments, const VLINE* lines,
                              int32_t lineIndex, int32_t from, int32_t to, int32_t direction, float slope,
                              EdgeFlags* flags, const uint8_t* image, int32_t rowBytes);
// Fills the cell's inner edges and contact flags from the working image. Returns 0.
int32_t measure_cell_inner_box(const uint8_t* page, CELLFRAME* cells, int32_t index, int32_t hsegmentCount,
                               const HSEGMENT* hsegments, const HLINE* hlines, int32_t vsegmentCount,
                               const VSEGMENT* vsegments, const VLINE* vlines, float slope, const uint8_t* image,
                               int32_t rowBytes);

// --- line checks against the images ---------------------------------------------------------

void verify_vlines(XYLABEL candidate, int32_t vstep, int32_t segmentCount, const VSEGMENT* segments,
                   const uint8_t* image, int32_t rowBytes, VLINE* lines, int32_t lineCount, float slope);
void verify_hlines(XYLABEL candidate, int32_t hstep, int32_t segmentCount, const HSEGMENT* segments,
                   const uint8_t* image, int32_t rowBytes, HLINE* lines, int32_t lineCount, float slope);
// Thickness in page pixels on the page image (rows of (page_width + 7) / 8 bytes). Return 0.
int32_t measure_hline_thickness(int32_t T, int32_t segmentCount, XYLABEL candidate, const HSEGMENT* segments,
                                const uint8_t* page, int32_t rowBytes, HLINE* lines, int32_t lineCount, int32_t dpi);
int32_t measure_vline_thickness(int32_t T, int32_t segmentCount, XYLABEL candidate, const VSEGMENT* segments,
                                const uint8_t* page, int32_t rowBytes, VLINE* lines, int32_t lineCount, int32_t dpi);
void fit_lines_to_cells(int32_t vlineCount, VLINE* vlines, int32_t hlineCount, HLINE* hlines, int32_t cellCount,
                        const CELLFRAME* cells);

// --- stroke centres, tracing, extension, ordering and merging ---------------------------------

void hstroke_centre(int32_t halfBand, int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t* column,
                    int32_t* centreY, int32_t* bandLow, int32_t* bandHigh, const uint8_t* image, int32_t rowBytes);
void vstroke_centre(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t* centreX, int32_t* row, int32_t* bandLow,
                    int32_t* bandHigh, const uint8_t* image, int32_t rowBytes);
void trace_hsegments(int32_t bandUnit, int32_t count, HSEGMENT* segments, const uint8_t* image, int32_t rowBytes);
// Stores the traced bottom end in words 8 / 10 and the top end in 9 / 11.
void trace_vsegments(XYLABEL candidate, int32_t count, VSEGMENT* segments, const uint8_t* image, int32_t rowBytes);
void extend_hline_ends(int32_t count, HLINE* lines, XYLABEL candidate, int32_t* lengthSum, int32_t* slopeSum,
                       const uint8_t* image, int32_t rowBytes);
void extend_vline_ends(int32_t reachUnit, XYLABEL candidate, int32_t count, VLINE* lines, const uint8_t* image,
                       int32_t rowBytes);
void refine_given_hline_ends(int32_t count, HLINE* lines, int32_t* lengthSum, int32_t* slopeSum,
                             const uint8_t* image, int32_t rowBytes, int32_t t20);
void refine_given_vline_ends(int32_t count, int32_t vstep, VLINE* lines, const uint8_t* image, int32_t rowBytes,
                             int32_t t20);
void order_hlines(int32_t count, HLINE* lines);
// Merges collinear pieces; 0, or 10 when the scratch list cannot be had (nothing changed).
int32_t s_yoko_tougou_hm(XYLABEL candidate, int32_t lineCount, HLINE* lines, int32_t segmentCount,
                         HSEGMENT* segments);
int32_t sel_yoko_tougou_hm(XYLABEL candidate, int32_t lineCount, HLINE* lines, int32_t segmentCount,
                           HSEGMENT* segments);
int32_t sel_tate_tougou_hm(XYLABEL candidate, int32_t lineCount, VLINE* lines, int32_t segmentCount,
                           VSEGMENT* segments);

// --- dotted lines as table lines --------------------------------------------------------------

// Adds the dotted-line candidates meeting the candidate's box as kind-1 lines with their
// pieces as segments. Returns the lines added, or -1 (3000 lines, or the segments full).
// capacityFlag 0: 6000 segments, otherwise 30 000.
int32_t complete_hlines(XYLABEL candidate, const HLINE* tensen, int32_t tensenCount, HLINE* lines, int32_t lineCount,
                        HSEGMENT* segments, int32_t* segmentCount, const int8_t* dir, int32_t pieceLength,
                        const TENSENBOX* dashes, const TENSENSPAN* spans, int32_t capacityFlag);
int32_t complete_vlines(XYLABEL candidate, const VLINE* tensen, int32_t tensenCount, VLINE* lines, int32_t lineCount,
                        VSEGMENT* segments, int32_t* segmentCount, const int8_t* dir, int32_t pieceLength,
                        const TENSENBOX* dashes, const TENSENSPAN* spans, int32_t capacityFlag);
// Pieces of one dotted line as segments of its line index; 0, or 30 when they would not fit.
int32_t dotted_hsegments(const HLINE* line, int32_t lineIndex, HSEGMENT* segments, int32_t* segmentCount,
                         int32_t direction, int32_t pieceLength, const TENSENBOX* dashes, TENSENSPAN span,
                         int32_t capacityFlag);
int32_t dotted_vsegments(const VLINE* line, int32_t lineIndex, VSEGMENT* segments, int32_t* segmentCount,
                         int32_t direction, int32_t pieceLength, const TENSENBOX* dashes, TENSENSPAN span,
                         int32_t capacityFlag);

// --- rounded line ends ------------------------------------------------------------------------

int32_t trace_hline_corner_arcs(CMNINFO* cmn, XYLABEL candidate, int32_t* vsegmentCount, VSEGMENT* vsegments,
                                int32_t hsegmentCount, HSEGMENT* hsegments, int32_t* vlineCount, VLINE* vlines,
                                int32_t hlineCount, HLINE* hlines, const uint8_t* image, int32_t rowBytes,
                                int32_t largeArrays);
int32_t trace_vline_corner_arcs(CMNINFO* cmn, XYLABEL candidate, int32_t* hsegmentCount, HSEGMENT* hsegments,
                                int32_t vsegmentCount, VSEGMENT* vsegments, int32_t* hlineCount, HLINE* hlines,
                                int32_t vlineCount, VLINE* vlines, const uint8_t* image, int32_t rowBytes,
                                int32_t largeArrays);
void arc_search_length_h(XYLABEL candidate, const HLINE* lines, int32_t index, int32_t* length, int32_t dx,
                         int32_t dy);
void arc_search_length_v(XYLABEL candidate, const VLINE* lines, int32_t index, int32_t* length, int32_t dx,
                         int32_t dy);
// Follow a stroke column by column (row by row) inside the candidate's box `clip`.
void follow_arc_h(const uint8_t* image, int32_t rowBytes, int32_t startX, int32_t endX, int32_t startY,
                  int32_t leastY, int32_t greatestY, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY,
                  int32_t gapAllowance, XYLABEL clip);
void follow_arc_v(const uint8_t* image, int32_t rowBytes, int32_t startY, int32_t endY, int32_t startX,
                  int32_t leastX, int32_t greatestX, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY,
                  int32_t gapAllowance, XYLABEL clip);
int32_t add_hline_arc_box(CMNINFO* cmn, HLINE* line, int32_t lineY, int32_t arcX, int32_t arcY, int32_t dx, int32_t dy);
int32_t add_vline_arc_box(CMNINFO* cmn, VLINE* line, int32_t lineX, int32_t arcX, int32_t arcY, int32_t dx, int32_t dy);
int32_t bridge_arc_boxes_v(VSEGMENT* segments, int32_t* segmentCount, VLINE* lines, int32_t* lineCount,
                           int32_t bandUnit, const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t largeArrays);
int32_t bridge_arc_boxes_h(HSEGMENT* segments, int32_t* segmentCount, HLINE* lines, int32_t* lineCount,
                           int32_t bandUnit, const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t largeArrays);
