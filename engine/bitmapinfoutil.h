// Packed device-independent bitmaps: one block holding a BITMAPINFOHEADER, its colour
// table (or the three bit-field masks of a 32-bit bitmap) and the pixel rows, each row
// padded to a multiple of 4 bytes. The engines hand page images around in this form.
//
// Every block these operations return comes from the engine allocator and belongs to the
// caller (ocr_mem_free). Rows are counted from the top unless a name says "storage row".
#pragma once

#include <stddef.h>

#include "win32/types.h"

// Bytes per pixel row for 1, 4, 8, 24 and 32 bits per pixel; -1 for any other depth, a
// negative width, or a row longer than a 32-bit length.
LONG bitmapinfoutil_stride(const BITMAPINFOHEADER* bitmap);
// Entries of the colour table: biClrUsed when set, else 2, 16 or 256 for 1, 4 or 8 bits,
// 3 (the masks) for 32 bits with BI_BITFIELDS, otherwise 0; -1 for a biClrUsed no
// 32-bit count holds.
LONG bitmapinfoutil_palette_count(const BITMAPINFOHEADER* bitmap);
// Row length x rows; -1 when the depth is unsupported or the product passes 32 bits.
LONG bitmapinfoutil_image_size(const BITMAPINFOHEADER* bitmap);
// Header, colour table and biSizeImage (the image size when 0); -1 as above.
LONG bitmapinfoutil_total_size(const BITMAPINFOHEADER* bitmap);
// The first byte of the pixel rows: biSize bytes and the colour table after the start.
BYTE* bitmapinfoutil_bits(BITMAPINFOHEADER* bitmap);
const BYTE* bitmapinfoutil_bits(const BITMAPINFOHEADER* bitmap);
// Row y counted from the top, whichever order the rows are stored in.
BYTE* bitmapinfoutil_row(BITMAPINFOHEADER* bitmap, LONG y);
const BYTE* bitmapinfoutil_row(const BITMAPINFOHEADER* bitmap, LONG y);

// The stored value at (x, y): the bit, nibble or byte; for 24 bits the bytes b0 b1 b2 as
// b0 << 24 | b1 << 16 | b2 << 8; for 32 bits the stored word; 0 for other depths.
DWORD bitmapinfoutil_read_pixel(const BITMAPINFOHEADER* bitmap, LONG x, LONG y);
// The colour 0x00RRGGBB; an index outside the colour table, and any other depth, is black.
DWORD bitmapinfoutil_get_pixel(const BITMAPINFOHEADER* bitmap, LONG x, LONG y);

// The pixel rows in a new buffer of image-size bytes, top row first when top_down is
// non-zero, bottom row first otherwise.
BYTE* bitmapinfoutil_copy_rows_flipped(const BITMAPINFOHEADER* bitmap, int top_down);
// A new plain 24-bit bitmap (no colour table) of a 1, 4, 8 or 24-bit one, rows in the
// source's storage order; null for other depths.
BITMAPINFOHEADER* bitmapinfoutil_to_24bit(const BITMAPINFOHEADER* bitmap);
// A new bottom-up 1-bit bitmap, every pixel 0, colour-table entries colour0 and colour1.
BITMAPINFOHEADER* bitmapinfoutil_create_mono(LONG width, LONG height, DWORD colour0, DWORD colour1);
// A new bottom-up 1-bit bitmap (entry 0 white, 1 black) holding the rows of a top-down
// bit buffer; null when row_length passes the bitmap's row length.
BITMAPINFOHEADER* bitmapinfoutil_create_mono_from_bits(const BYTE* bits, LONG width, LONG height, LONG row_length);

// The window [x1, x2) x [y1, y2) as a new bitmap. Mode 0 counts rows from the top; mode 2
// converts them as for a bottom-up bitmap whatever the order; any other mode takes storage
// rows. Null for a window outside the bitmap or empty, and for unsupported depths.
BITMAPINFOHEADER* bitmapinfoutil_crop(const BITMAPINFOHEADER* bitmap, LONG x1, LONG y1, LONG x2, LONG y2);
BITMAPINFOHEADER* bitmapinfoutil_crop_ex(const BITMAPINFOHEADER* bitmap, LONG x1, LONG y1, LONG x2, LONG y2,
                                         int mode);
// Pastes source into destination with its top-left pixel at (x, y) from the top: 1 done, 0
// when the depths or row orders differ or the source does not fit.
int bitmapinfoutil_paste(const BITMAPINFOHEADER* source, BITMAPINFOHEADER* destination, LONG x, LONG y);
// The pixel-level paste: 1 done, 0 when it does not fit or x or y is negative.
int bitmapinfoutil_copy_rect(const BYTE* source, LONG source_width, LONG source_height, LONG source_stride,
                             int bit_count, BYTE* destination, LONG width, LONG height, LONG stride, LONG x, LONG y,
                             int bottom_up);
// Reduction by an integer factor (pixel j x factor of every factor-th row from the bottom);
// flip set writes the sampled rows in the opposite storage order. Null for a factor below
// 1 and for depths other than 1, 4, 8 and 24.
BITMAPINFOHEADER* bitmapinfoutil_reduce(const BITMAPINFOHEADER* bitmap, int factor, int flip);
// A BMP file of the block: 1, or 0 when the file cannot be opened or the size is unknown.
int bitmapinfoutil_write_bmp(const BITMAPINFOHEADER* bitmap, const char* path);
// Shift a bit string k bits (0 to 7) towards the first byte (left) or the last (right).
void bitmapinfoutil_shift_bits_left(BYTE* buffer, size_t length, int k);
void bitmapinfoutil_shift_bits_right(BYTE* buffer, size_t length, int k);
