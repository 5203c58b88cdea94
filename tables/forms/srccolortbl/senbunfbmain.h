// Ruled lines found in the grey image of one table candidate: a tracing binarization marks
// line pixels, band scans keep nearly solid runs that are flat and stand out from their
// sides, the runs are chained into lines, every line is binarized again inside its own box
// and its pieces confirmed, the line ends are moved to where the line stops, short lines
// are dropped and the rest is split into tables. Coordinates are pixels of the region.
#pragma once

#include <stdint.h>

// One segment of a line: inclusive box, both x values first.
struct SEGRECT {
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2;
};
static_assert(sizeof(SEGRECT) == 16, "SEGRECT is four int32");

// One table: the horizontal and vertical segments of its lines.
struct SEGHYOU {
    SEGRECT* hsegs;
    int32_t hcount;
    SEGRECT* vsegs;
    int32_t vcount;
};

// The result; the record belongs to the caller, its arrays to free_seghyouall.
struct SEGHYOUALL {
    int32_t count;
    SEGHYOU* tables;
};

// One band piece. link: 1-based index of the next piece of its line, 0 at the end.
struct SEGPIECE {
    int32_t link;
    int32_t flags;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};
static_assert(sizeof(SEGPIECE) == 24, "SEGPIECE is six int32");

// One chained line. first: 1-based index of its first piece.
struct SEGCHAIN {
    int32_t first;
    int32_t table;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};
static_assert(sizeof(SEGCHAIN) == 24, "SEGCHAIN is six int32");

constexpr int32_t kSegPieceTaken = 1;
constexpr int32_t kSegPieceRejected = 16;
constexpr int32_t kSegChainCapacity = 2000;
constexpr int32_t kSegHLineMin = 75;
constexpr int32_t kSegVLineMin = 38;

// Inclusive window of a local test, clipped to the region.
struct SEGWINDOW {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// Statistics of one window: S, T1 from mean and variance (single precision), and the
// values at least T1 (count c, sum E) with their threshold T2.
struct SEGWINSTATS {
    int32_t n;
    int32_t sum;
    float mean;
    float variance;
    int32_t t1;
    int32_t bright;
    int32_t bsum;
    int32_t t2;
};

// ---- driver and result --------------------------------------------------------------
// Returns 1 when every step ran, 0 when one failed; `result` is valid (empty on failure).
int32_t senbunfbmain(const uint8_t* grey, int32_t W, int32_t H, int32_t wx, int32_t wy, float k, SEGHYOUALL* result);
void free_seghyouall(SEGHYOUALL* result);
int32_t sethyou(int32_t nh, const SEGCHAIN* hlines, int32_t nv, const SEGCHAIN* vlines, const SEGPIECE* hpieces,
                const SEGPIECE* vpieces, SEGHYOUALL* result);
void verify_hpieces(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, SEGPIECE* pieces, int32_t n);
void verify_vpieces(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, SEGPIECE* pieces, int32_t n);
int32_t is_dark_pixel(const uint8_t* grey, int32_t W, int32_t H, int32_t dx, int32_t dy, int32_t x, int32_t y,
                      int32_t t);

// ---- binarization -------------------------------------------------------------------
// Bit images: rows of (W + 7) / 8 bytes, most significant bit first, 1 = black; only set.
SEGWINSTATS colortbl_window_stats(const uint8_t* grey, int32_t W, const SEGWINDOW& window, float k);
int32_t colortbl_binarize(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out);
int32_t binarize_pixel_test(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& window, float k, int32_t x,
                            int32_t y);
void binarize_box(const uint8_t* grey, int32_t W, int32_t H, int32_t wx, int32_t wy, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, float k, uint8_t* out);
// The two passes of one block of colortbl_binarize (rows i..iEnd-1, columns j..jEnd-1),
// with the row reach r[H] and the column reach c[W].
void colortbl_block_rows(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out,
                         int32_t* r, int32_t i, int32_t iEnd, int32_t j, int32_t jEnd);
void colortbl_block_columns(const uint8_t* grey, int32_t W, int32_t H, int32_t wsize, float k, uint8_t* out,
                            int32_t* c, int32_t i, int32_t iEnd, int32_t j, int32_t jEnd);

// ---- band pieces and chaining -------------------------------------------------------
int32_t rinsetsu_hpieces(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                         int32_t capacity, int32_t* n);
int32_t rinsetsu_vpieces(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                         int32_t capacity, int32_t* n);
// Set bits of positions a..b of a packed row; 0 when a > b.
int32_t count_bits_in_range(const uint8_t* row, int32_t a, int32_t b);
// Boxes are (x1, y1, x2, y2) inclusive; they are clipped to the region.
int32_t check_line_contrast(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box, int32_t strict);
int32_t box_mean(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box);
int32_t box_flatness(const uint8_t* grey, int32_t W, int32_t H, const SEGWINDOW& box);
int32_t segmtougou_h(int32_t n, SEGPIECE* pieces, int32_t* nl, SEGCHAIN* lines, int32_t limit);
int32_t segmtougou_v(int32_t n, SEGPIECE* pieces, int32_t* nl, SEGCHAIN* lines, int32_t limit);

// ---- line ends and grouping ---------------------------------------------------------
void extend_colour_hline_ends(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                              SEGCHAIN* lines, int32_t n);
void extend_colour_vline_ends(const uint8_t* grey, const uint8_t* lineImage, int32_t W, int32_t H, SEGPIECE* pieces,
                              SEGCHAIN* lines, int32_t n);
void group_lines(int32_t nh, SEGCHAIN* hlines, int32_t nv, SEGCHAIN* vlines);
void group_lines_rec(int32_t nh, SEGCHAIN* hs, int32_t nv, SEGCHAIN* vs, int32_t* counter);
void gather_lines(int32_t nh, SEGCHAIN* hs, int32_t nv, SEGCHAIN* vs, const SEGCHAIN& seed, int32_t* gh,
                  int32_t* gv);
