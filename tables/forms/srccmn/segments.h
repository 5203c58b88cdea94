// Segments of one table candidate cut from strip projections of the candidate image, the
// vertical lines chained from traced vertical segments, and halftone-dot areas joined from
// neighbouring halftone cells.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/cmninfo.h"

constexpr int32_t kMaxSegments = 6000;
constexpr int32_t kMaxLines = 3000;
constexpr int32_t kMaxCells = 6000;

// Horizontal bands: strips of width w (overlapping by half) over the candidate's rows with a
// margin of h; a row whose window of 2h + 1 rows holds more than w x ratio_fraction black
// pixels belongs to a segment. `counts` holds one int32 per image row (bufferBytes bytes).
// Returns 0, or 20 when a 6001st segment would be needed (the count is then not written).
int32_t extract_hsegments(int32_t w, int32_t h, int32_t* count, const XYLABEL* candidate, HSEGMENT* segments,
                          const uint8_t* image, int32_t rowBytes, int32_t* counts, int32_t bufferBytes);
// Vertical bands, rows and columns exchanged; `counts` holds one int32 per image column.
int32_t extract_vsegments(const XYLABEL* candidate, int32_t w, int32_t h, VSEGMENT* segments, int32_t* count,
                          const uint8_t* image, int32_t rowBytes, int32_t* counts, int32_t bufferBytes);

// Chains traced vertical segments downwards into lines (chaining 1 also asks a joining
// segment to reach below the line's current bottom). Returns 0, or 30 once the 3000th line
// has been written (the line count is then not written).
int32_t build_vlines(int32_t segmentCount, int32_t* lineCount, int32_t unused, VSEGMENT* segments, VLINE* lines,
                     int32_t chaining);
// Absorbs vertical lines that duplicate or continue a longer one into it.
void absorb_vlines(int32_t lineCount, VLINE* lines, int32_t segmentCount, VSEGMENT* segments);

// Joins neighbouring halftone cells into areas appended to cmn's areas with origin 1.
// Returns 1, or -1 when the work copy cannot be allocated (nothing changed).
int32_t sel_makeamiteninf(const CELLFRAME* cells, int32_t cellCount, CMNINFO* cmn);

// Black pixels of columns x1..x2 (inclusive) of one packed row.
int32_t count_row_bits(const uint8_t* row, int32_t x1, int32_t x2);
// count_row_bits of rows rows, rowBytes apart, into out[0..rows-1].
void count_rows_bits(const uint8_t* rows, int32_t rowBytes, int32_t rowCount, int32_t x1, int32_t x2, int32_t* out);
// counts[x] += pixel x of the row (1 = black, first pixel in the high bit) for x in first..last.
void add_column_bits(const uint8_t* row, int32_t first, int32_t last, int32_t* counts);
