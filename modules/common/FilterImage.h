// Image helpers the clean-up filters share: record builders, copies, depth conversions,
// brightness and saturation planes, and 8-bit neighbourhood filters with border
// replication. Buffers of the builders are zero-filled run-time heap blocks that
// FreeImage releases; no helper frees a buffer it did not allocate. Records passed to one
// helper are assumed to have matching sizes (callers make them so); rows are walked with
// each record's own bytes per line.
#pragma once

#include "ImageRecord.h"

// Builders: every field of `out` from the model (width, height, resolutions), a new
// zero-filled buffer; 0, or -1 with out->data null. 1-bit builders take the whole image as
// rectangle, the others copy the model's.
int CreateImage_01u(const ImageRecord* model, ImageRecord* out);        // rows (width + 7) / 8
int CreateImage_01u_Dword(const ImageRecord* model, ImageRecord* out);  // rows padded to 4 bytes
int CreateImage_08u(const ImageRecord* model, ImageRecord* out);        // rows of width bytes
// As CreateImage_08u without the zero fill, for images whose every pixel the caller writes.
int CreateImageUnfilled_08u(const ImageRecord* model, ImageRecord* out);
int CreateImage_24u(const ImageRecord* model, ImageRecord* out);        // rows of 3 x width bytes
// As CreateImage_24u without the zero fill, for images whose every pixel the caller writes.
int CreateImageUnfilled_24u(const ImageRecord* model, ImageRecord* out);
// 8-bit reduction by sampling every step-th pixel of every step-th row; resolutions stay.
int ShrinkImage_08u(const ImageRecord* src, ImageRecord* out, int step);
int FreeImage(ImageRecord* image);
// Copies the source's row bytes (by its width and depth) into each destination row.
int CopyImageData(const ImageRecord* src, ImageRecord* dst);
int InvertImage(ImageRecord* image);
// Grey to 1 bit (every pixel other than 255 black) and back (black 0, white 255).
int V7kGry2Bw(const ImageRecord* grey, ImageRecord* bits);
int V7kBw2Gry(const ImageRecord* bits, ImageRecord* grey);
// One row of V7kBw2Gry: w pixels of 1-bit row bits into grey bytes.
void Bw2GryRow(const unsigned char* bits, unsigned char* grey, int32_t w);
// 24-bit colour to an 8-bit plane: largest channel, or largest minus smallest.
int GetBrightness(const ImageRecord* colour, ImageRecord* grey);
// One row of GetBrightness: w pixels.
void GetBrightnessRow(const unsigned char* colour, unsigned char* grey, int32_t w);
int GetSaturation(const ImageRecord* colour, ImageRecord* grey);

// 8-bit neighbourhood filters over the interior (margin 1, or a), then border replication.
// -2 when the source is not 8-bit, -3 when the interior is empty (image no larger than the
// mask).
int Gaussian3x3(const ImageRecord* src, ImageRecord* dst);
int Median_08u(const ImageRecord* src, ImageRecord* dst, int a);
