// Connected-component labellers of the clean-up filters, all 8-connected (pixels touching
// by an edge or a corner belong together):
//   LabelingImage_01u  1-bit CABitmap -> 16-bit label map and one box per component;
//   LabelingScan8      two passes over an unpadded 8-bit image (pixels equal to 0);
//   EraseMinDot_01u, SearchAmiArea_08u  over the run-length labelling of the image class
//                      library.
#pragma once

#include <cstdint>

#include "ImageRecord.h"
#include "win32/types.h"

// Describes a caller's pixel buffer for CABitmap::Attach.
struct BitmapDesc {
    unsigned char* bits;
    int32_t size;
    int32_t bpp;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
};

// A bitmap whose pixels belong to the caller (attached) or to the object (a movable block
// of the global heap, kept locked while owned).
class CABitmap {
public:
    CABitmap() = default;
    virtual int Release();
    virtual ~CABitmap();
    CABitmap(const CABitmap&) = delete;
    CABitmap& operator=(const CABitmap&) = delete;

    int Attach(const BitmapDesc& desc);
    // bpp 1, 4, 8, 16 or 24; lineBytes 0 means rows padded to 4 bytes. 0, or -1.
    int Create(int32_t width, int32_t height, int32_t bpp, int32_t lineBytes = 0);
    // -1 outside the bitmap; 24-bit values are (byte0 << 16) | (byte1 << 8) | byte2.
    int GetPixel(int32_t x, int32_t y, uint32_t* value) const;
    void SetPixel(int32_t x, int32_t y, uint32_t value);

    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    unsigned char* bits = nullptr;  // first row, rows top-down
    int32_t size = 0;
    int32_t bpp = 0;
    int32_t owned = 0;
    HGLOBAL memory = nullptr;  // block of an owned buffer
};

// One component of LabelingImage_01u: inclusive box in image coordinates, its label.
struct LabelRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int32_t label;
    int32_t zero;
};
static_assert(sizeof(LabelRect) == 16, "LabelRect is four 16-bit coordinates and two words");

struct LabelInfo {
    int32_t left;  // region scanned, after clipping
    int32_t top;
    int32_t right;
    int32_t bottom;
    LabelRect* rects;      // count + 1 entries (run-time heap); entry 0 all zero
    int32_t count;
    int32_t maxBoxBytes;   // largest component box as a 1-bit image with unpadded rows
    int32_t reserved;
};

// Inclusive box of the 8-bit labeller.
struct LabelBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Labels the black pixels of `source` (1 bit) inside the inclusive region; `map` gets a
// 16-bit label map of the region. 0, or -1 with `result` all zero. The source is unchanged.
int LabelingImage_01u(const CABitmap* source, CABitmap* map, const RECT* region, LabelInfo* result);
int FreeLabelInfo(LabelInfo* result);
// Labels the 0-pixels of an unpadded width x height image (its outermost rows and columns
// are set to 255 first); labels gets 0..n per pixel, counts[1..n] the pixel counts.
// Returns n (0 also when memory runs out).
int LabelingScan8(int32_t width, int32_t height, unsigned char* pixels, int32_t* labels, int32_t* counts);
// boxes[1..n] from a label table of LabelingScan8.
void LabelBoxes8(int32_t width, int32_t height, const int32_t* labels, int32_t n, LabelBox* boxes);
// Clears the whole box of every component with right - left < a and bottom - top < a.
// `bits` is 1-bit with rows padded to 4 bytes. 0, or -1 when the labelling fails.
int EraseMinDot_01u(ImageRecord* bits, int a);
// Rewrites the 8-bit map as 255 with 16 inside the (grown) box of every component of its
// non-255 pixels whose box spans right - left >= a or bottom - top >= a. 0, or -1.
int SearchAmiArea_08u(ImageRecord* map, int a);
