// Image files: the file-information list that carries tags and comments in and out of the
// readers and writers, the extended image descriptor, and the conversions between images,
// packed DIBs and BMP file images in memory. Read and Write themselves are members of
// CImpImage (ImpImage.h).
#pragma once

#include "ImpImage.h"

class CMemoryFile;

// One record of the file-information list; a record with tag 0 ends the list.
//  TIFF read:  size and value are filled for every record: value points to a copy of the
//              tag's value (null when the tag is absent or the copy finds no room).
//  TIFF write: every record, in order, sets its tag: value is a text pointer for text tags,
//              the number itself for numeric tags; a record whose value is 0 also ends the list.
//  JPEG:       only the first record, and only when its tag is 254 (the comment).
// Values read are copied into a value area of the reading thread: they stay valid until
// the next read call made by the same thread.
struct tag_CImageInfo {
    DWORD tag;
    DWORD size;   // bytes of the value
    void* value;
};

#define IMP_INFO_COMMENT 254
#define IMP_VALUE_AREA_SIZE 65536

// An image descriptor with its depth: 1, 8, 24, or 32 for four-byte pixels whose first
// three bytes are red, green, blue.
struct IMP_EXIMAGE {
    BYTE* img;
    LONG width;
    LONG height;
    LONG xbyte;
    LONG xres;
    LONG yres;
    LONG bpp;
};

namespace CImpSetImage {
// The BMP file image of `image` (no colour reduction) into `file`, which is cleared first.
PICTKIT_API void CIMP2BITMAP(CMemoryFile* file, const CImpImage& image);
// A packed DIB (header, palette, pixels in one block) copied into a new image. A nonzero
// size is the size of the block; 0 means unknown.
PICTKIT_API void SetDIB(CImpImage& image, const BITMAPINFOHEADER* dib, unsigned size);
PICTKIT_API void SetDIB(CImpImage& image, BITMAPINFOHEADER* dib, unsigned size);
PICTKIT_API void SetDIB(CImpImage& image, const BITMAPINFOHEADER* dib);
PICTKIT_API void SetDIB(CImpImage& image, BITMAPINFOHEADER* dib);
// The descriptor of `image`; `out` then points into the image's buffer.
PICTKIT_API void CIMP2IMPEXIMG(IMP_EXIMAGE* out, const CImpImage& image);
// Depth 1, 8, 24: binds the caller's buffer; depth 32: a 24-bit copy.
PICTKIT_API void IMPEXIMG2CIMP(CImpImage& image, const IMP_EXIMAGE& ex);
PICTKIT_API void IMPEXIMG2CIMP(CImpImage* image, const IMP_EXIMAGE& ex);
}  // namespace CImpSetImage
