// The second engine's entry points (TableMain2, KeisenMain, CellMain) and the image
// preparation they share: work images at the working scale from a caller's bitmap or its
// 1-bit page.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"
#include "hrimageinfo.h"
#include "makehyouresult.h"
#include "win32/types.h"

// Reduction factor of the new extraction (1 up to 250 dpi, then one more per 150 dpi up
// to 7 at 1200, 8 above) and of the old one (1 up to 100 dpi, 2 up to 600, 8 above).
int tablemain2_reduction(int dpi);
int tablemain2_old_reduction(int dpi);

// A caller's bitmap as the helpers read it: a header with its palette and its pixel rows.
// Depths 1, 4, 8 and 24 without compression are readable; palette indexes past the
// palette's count read as white.
struct DibSource {
    int width = 0, height = 0;  // height > 0
    bool bottomUp = true;
    int depth = 0;
    size_t stride = 0;
    const uint8_t* pixels = nullptr;
    uint8_t palette[256][3];  // blue, green, red
};
// False when the header cannot be read (null, unknown depth or compression, sizes).
bool dib_source(const BITMAPINFOHEADER* header, const uint8_t* pixels, DibSource* out);
// The pixel rows of a packed bitmap: right after the header and its palette.
const uint8_t* dib_packed_bits(const BITMAPINFOHEADER* header);

// 24-bit work headers: a copy of the source header (or zero) with the work size.
void tablemain2_work_header(BITMAPINFOHEADER* out, const BITMAPINFOHEADER* source, int width, int height, int bits);

// The whole bitmap into 24-bit rows of (3 * outWidth + 3) / 4 * 4 bytes, every step-th
// column and row.
void dib_to_rgb24(const BITMAPINFOHEADER* header, const uint8_t* pixels, BITMAPINFOHEADER* outHeader, uint8_t* out,
                  int outWidth, int outHeight, int step);
// The inclusive rectangle of the packed bitmap (page rows top down) into the 24-bit buffer
// from pixel (dstX, dstY), sampling every k-th column and row; what falls outside either is
// skipped. `written` (when given) receives the pixels of the buffer written, every row y1 ..
// y2 from x1 to x2 (x1 > x2 when none). `grey` (when given, rows of (outWidth + 3) / 4 * 4
// bytes) receives the grey values rgb24_to_gray8 gives of the same pixels, each row while
// its colours are at hand.
void crop_dib_to_rgb24(const BITMAPINFO* packed, const HRRECT& rect, int dstX, int dstY, BITMAPINFOHEADER* outHeader,
                       uint8_t* out, int outWidth, int outHeight, int k, HRRECT* written = nullptr,
                       uint8_t* grey = nullptr);
// Grey (306 R + 601 G + 117 B + 512) >> 10 into rows of (width + 3) / 4 * 4 bytes. 0 (and
// nothing done) for a null or non-24-bit header, else 1.
int rgb24_to_gray8(const BITMAPINFOHEADER* header, const uint8_t* pixels, BITMAPINFOHEADER* outHeader, uint8_t* out,
                   int step);
// Each output pixel the share of pixels not `black` in its k x k block of the 1-bit rows
// ((width + 7) / 8 bytes), as grey on all three channels; a block outside the source is white.
void bits_to_gray24(const uint8_t* bits, int width, int height, BITMAPINFOHEADER* outHeader, uint8_t* out,
                    int outWidth, int outHeight, int k, int black);
// Black where at least half of the pixels of the k x k block are black; a block outside the
// source is white. Output rows of (outWidth + 7) / 8 bytes.
void reduce_bits(const uint8_t* bits, int width, int height, uint8_t* out, int outWidth, int outHeight, int k);

// The old extraction: the first engine's tables' lines as work lines at the working scale
// (page pixels divided by the factor stored in the shared page values before the call).
typedef int(WINAPI* ExtractOldTableMain1Fn)(BYTE*, BYTE*, int, int, int, int, HYOUALL*, int, BITMAPINFOHEADER*, BYTE*,
                                            int, int, int, int, int, int);
// The first engine as the old extraction calls it; tests script it.
extern ExtractOldTableMain1Fn extractoldkeisen_tablemain1;
int ExtractOldKeisen(BYTE* imageA, BYTE* imageB, int width, int height, int arg5, int dpi, int arg8,
                     BITMAPINFOHEADER* header, BYTE* pixels, int arg11, int arg12, int arg13, int arg14, int arg15,
                     int* hCount, WORKKEISEN** h, int* vCount, WORKKEISEN** v);
// One first-engine line as a work line, coordinates divided by k.
WORKKEISEN KeisenToWork(const KEISEN& line, int index, int k);

// Entry checks shared by the entry points: sizes 1..32767 (0; 2 for a size below 1, 8 for
// one whose coordinates do not fit the int16 result records); the region of two packed
// corners with its 64-pixel frame inside width x height.
int tablemain2_size_status(int width, int height);
bool tablemain2_region_fits(int corner1, int corner2, int width, int height);
// The region enlarged by 20 pixels (clipped to the bitmap) cut out of the packed bitmap into
// a work image of reduction k, placed so that the region starts at its fixed position;
// `written` and `grey` as for crop_dib_to_rgb24.
void tablemain2_crop_region(const BITMAPINFO* dib, int corner1, int corner2, int dx, int dy, int k,
                            BITMAPINFOHEADER* outHeader, uint8_t* out, int outWidth, int outHeight,
                            HRRECT* written = nullptr, uint8_t* grey = nullptr);
