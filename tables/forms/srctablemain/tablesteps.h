// The steps of the form-table pipelines after the ruled lines: cells between line pairs and
// the frame search, rounded corners and diagonal strokes, the cell interior check and its
// cleaning, and the output of an accepted table (cells, frames, segment lists).
//
// Coordinates are working-image pixels unless said; images are 1-bit, most significant bit
// first, 1 = black.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/cmninfo.h"
#include "thread_state.h"

// --- cells between line pairs ---------------------------------------------------------------

// The last most frequent character height and width of a split test (the thread's).
TABLE_THREAD_STATE int32_t mf_height;
TABLE_THREAD_STATE int32_t mf_width;

// Builds the cells between horizontal lines T and B from the vertical lines crossing both
// inside leftBound..rightBound; splits them by inner lines down to level 0. Stops at 6000.
void build_cells_between(const uint8_t* image, int32_t vlineCount, VLINE* vlines, int32_t hlineCount,
                         int32_t hsegmentCount, const HSEGMENT* hsegments, int32_t* cellCount, CELLFRAME* cells,
                         HLINE* hlines, int32_t T, int32_t B, int32_t rightBound, int32_t leftBound, int32_t level,
                         int32_t subNumber, int32_t vsegmentCount, const VSEGMENT* vsegments, int32_t width,
                         float slope, const uint8_t* work, int32_t rowBytes, int32_t passed, int32_t* frameCounter,
                         CMNINFO* cmn, const XYLABEL* labels, int32_t labelCount);
void fit_cell_sides(CELLFRAME* cell, int32_t vsegmentCount, const VSEGMENT* vsegments, const VLINE* vlines,
                    int32_t left, int32_t right, float slope);
// Most frequent component height and width inside a box; 0, or 10 when a histogram cannot
// be had.
int32_t most_freq_area_forhyou(const XYLABEL* labels, int32_t count, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t* height, int32_t* widthOut);
// One 16-bit count (saturating) per size 0..*largest of the components wholly inside the box
// (mode 1 heights, 2 widths); *histogram is an engine block. 0, or 10.
int32_t size_histogram(const XYLABEL* labels, int32_t count, uint16_t** histogram, int32_t* largest,
                       int32_t* highest, int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t most_frequent_size(const uint16_t* histogram, int32_t largest, int32_t highest, int32_t* low, int32_t* high,
                           int32_t* error);

// --- frame search and frame utilities --------------------------------------------------------

int32_t find_next_frame(HLINE* hlines, VLINE* vlines, int32_t vlineCount, int32_t hlineCount, int32_t* order,
                        int32_t* upper, int32_t* lower, int32_t* rightBound, int32_t* leftBound, int32_t mode,
                        int32_t* restart);
void find_frame_lines(int32_t hlineCount, const HLINE* hlines, int32_t* start, int32_t* upper, int32_t* lower);
void find_restart_line(const HLINE* hlines, int32_t first, int32_t last, int32_t hlineCount, int32_t* order);
int32_t test_frame_pair(int32_t vlineCount, const VLINE* vlines, HLINE* hlines, int32_t upper, int32_t lower,
                        int32_t* rightBound, int32_t* leftBound, int32_t mode);
void find_inner_bottom(const HLINE* hlines, int32_t hlineCount, const VLINE* vlines, int32_t vlineCount,
                       int32_t upper, int32_t* lower);
void assign_cells_to_frames(int32_t vlineCount, const VLINE* vlines, int32_t hlineCount, const HLINE* hlines,
                            int32_t cellCount, CELLFRAME* cells, CMNINFO* cmn);
// Directions (0..4) in which the row or column through (x, y) of the candidate's own bitmap
// (rows of (width + 7) / 8 bytes from its box corner) holds black.
int32_t enclosure_count(int32_t x, int32_t y, XYLABEL candidate, const uint8_t* mask);
void renumber_cell_lines(SELHYOU* table);
void renumber_frame_lines(SELHYOU* table);

// --- rounded corners and diagonal strokes ----------------------------------------------------

int32_t table_corners_closed(int32_t cellCount, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom,
                             const VLINE* vlines, const HLINE* hlines, const CELLFRAME* cells);
void count_along_path(const uint8_t* image, int32_t rowBytes, int32_t x, int32_t xEnd, int32_t y, int32_t limitA,
                      int32_t limitB, int32_t dx, int32_t dy, int32_t* count);
int32_t test_round_corner(CMNINFO* cmn, const CELLFRAME* cell, int32_t dx, int32_t dy, const uint8_t* image,
                          int32_t rowBytes);
void detect_round_corners(const uint8_t* image, int32_t rowBytes, CMNINFO* cmn, int32_t hlineCount,
                          const HLINE* hlines, int32_t vlineCount, const VLINE* vlines, CELLFRAME* cells,
                          int32_t cellCount);
// On the page image (page_width x page_height, rows of (page_width + 7) / 8 bytes).
void detect_cell_diagonals(const uint8_t* page, CELLFRAME* cells, int32_t cellCount, XYLABEL candidate,
                           const CMNINFO* cmn);
int32_t trace_rising_diagonal(const uint8_t* page, int32_t left, int32_t startY, int32_t right, int32_t endY,
                              int32_t w, int32_t h, int32_t m);
int32_t trace_falling_diagonal(const uint8_t* page, int32_t left, int32_t startY, int32_t right, int32_t endY,
                               int32_t w, int32_t h, int32_t m);
int32_t confirm_lone_diagonal(const uint8_t* page, int32_t x1, int32_t yA, int32_t x2, int32_t yB);
float black_ratio(const uint8_t* page, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void diagonals_to_lines(const CELLFRAME* cells, int32_t cellCount, int32_t* hlineCount, HLINE* hlines);

// --- cell interior check and cleaning --------------------------------------------------------

// 1 cleaned, 2 clean or too small, 3 empty, 10 no memory, -1 labelling failed.
int32_t sel_cell_inner_lbl(uint8_t* pageA, uint8_t* pageB, const CELLFRAME* cell, void* work, void* spare);
// Erases the small and thin components of x1..x2, y1..y2. 0, 8 none found, else the
// labeller's failure (1 no memory).
int32_t niblack4(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t minPixels, int32_t minBox);
void trim_spurs(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t x2, int32_t y1, int32_t y2);
// One of its three passes.
void trim_spur_pass(uint8_t* image, int32_t width, int32_t height, int32_t x1, int32_t x2, int32_t y1,
                    int32_t y2);

// --- output of an accepted table -------------------------------------------------------------

// tableNumber is the 1-based position of the table in *list.
int32_t outcellinf(const int32_t* tableNumber, SELHYOU** list, int32_t cellCount, const CELLFRAME* cells,
                   const VLINE* vlines, const HLINE* hlines, const CMNINFO* cmn, int32_t scale);
int32_t outcornerinf(const int32_t* tableNumber, SELHYOU** list, const CMNINFO* cmn, const VLINE* vlines,
                     const HLINE* hlines, int32_t scale, int32_t* frameTotal);
int32_t outsegmt_tate(const int32_t* tableNumber, SELHYOU** list, int32_t vlineCount, VLINE* vlines,
                      int32_t vsegmentCount, const VSEGMENT* vsegments, int32_t linesOnly);
int32_t outsegmt_yoko(const int32_t* tableNumber, SELHYOU** list, int32_t hlineCount, HLINE* hlines,
                      int32_t hsegmentCount, const HSEGMENT* hsegments, int32_t linesOnly);
void align_hline_ends(int32_t hlineCount, HLINE* hlines, int32_t cellCount, const CELLFRAME* cells, int32_t span,
                      const uint8_t* page, int32_t pageWidth);
void align_vline_ends(int32_t vlineCount, VLINE* vlines, int32_t cellCount, const CELLFRAME* cells, int32_t span,
                      const uint8_t* page, int32_t pageWidth);
int32_t mark_frame_lines(CMNINFO* cmn, VLINE* vlines, HLINE* hlines);

// The 1-bit pipeline's per-table frame limit: more than this many frames on a page fail.
constexpr int32_t kMaxPageFrames = 100;
