// Division of long character nodes at their thinnest ink: vertical lines (div_tate) cut
// along y, horizontal lines (div_yoko) along x; the two share their search.
#pragma once

#include <stdint.h>

struct ocr_char_node;
struct ocr_line_record;

#define OCR_DIV_MAX_CUTS 50

struct ocr_div_cut {
    int position;  // last pixel along the line that stays with the earlier piece
    int ink;       // profile value there; 1000 when no cut was found
};

// Extents of each node along and across the line.
struct ocr_div_extents {
    const int* start;
    const int* end;
    const int* across_start;
    const int* across_end;
};

// Long nodes of the line for size c: their boxes (x1, y1, x2, y2) and indexes; their number.
int div_tate_find_long_chars(const ocr_line_record* line, int c, int16_t (*boxes)[4], int* indices);
int div_yoko_find_long_chars(const ocr_line_record* line, int c, int16_t (*boxes)[4], int* indices);
// Black pixels of each row (column) of the box added into the profile, indexed from its start.
void div_tate_row_profile(const uint8_t* image, int stride, const int16_t box[4], uint16_t* profile);
void div_yoko_column_profile(const uint8_t* image, int stride, const int16_t box[4], uint16_t* profile);
// Cuts of node i (at most OCR_DIV_MAX_CUTS), in search order; `profileLength` bounds the
// profile (positions beyond it count as ink 1000).
int div_tate_find_cuts(const uint16_t* profile, int profileLength, ocr_div_cut* cuts, int i, int c,
                       const ocr_div_extents& x);
int div_yoko_find_cuts(const uint16_t* profile, int profileLength, ocr_div_cut* cuts, int i, int c,
                       const ocr_div_extents& x);
// One candidate each: offset from S0 and ink.
ocr_div_cut div_tate_cut_forward(const uint16_t* profile, int profileLength, int S0, int s, int e, int g, int c);
ocr_div_cut div_tate_cut_backward(const uint16_t* profile, int profileLength, int S0, int s, int e, int c);
ocr_div_cut div_yoko_cut_forward(const uint16_t* profile, int profileLength, int S0, int s, int e, int g, int c);
ocr_div_cut div_yoko_cut_backward(const uint16_t* profile, int profileLength, int S0, int s, int e, int c);
