// Whole-page binary images: a grey page enlarged by an integer factor, the cells holding a
// pixel at or below a global threshold decided by sub-pixel Niblack thresholds.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// Parameters for a page of the resolution and the output's width, height and byte size.
// Null outputs are skipped; always 0.
ocr_status graytobinimg_para(uint32_t resolution, int32_t width, int32_t height, ocr_bin_image_param* param,
                             int32_t* out_width, int32_t* out_height, int32_t* out_size);
// truncate(deviation x k0 + mean) over every byte of the padded rows; always 0.
int graytobinimg_global_threshold(const uint8_t* grey, int width, int height, int* threshold, double k0);
// 0, 14 for a window the kernels cannot use, 2 for a null output, 1 for no memory. The
// output (rows of ((W + 31) / 32) x 4 bytes) is cleared first.
int graytobinimg_binarize(const uint8_t* grey, int width, int height, int n, double k, uint8_t* out, int threshold,
                          int m);
ocr_status graytobinimg_convert(const uint8_t* grey, int32_t width, int32_t height, ocr_bin_image_param param,
                                uint8_t* out);
// A 1, 4, 8 or 24-bit bitmap through its grey image; 0x60008 for other depths and rows
// counted from the top.
ocr_status graytobinimg_convert_bitmap(const BITMAPINFOHEADER* header, const uint8_t* bits,
                                       ocr_bin_image_param param, uint8_t* out);
// 24-bit pixels (blue first, no row padding, (width + 3) & ~3 pixels a row) to grey.
ocr_status graytobinimg_color_to_gray(const uint8_t* bgr, int32_t width, int32_t height, uint8_t* grey);
