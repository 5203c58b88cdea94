// Stand-in of the image-processing host's share library O9ipShare: rotate-with-shift and
// resize primitives, the page turn by orientation code, and the JPEG entry points
// ijlInit / ijlRead / ijlFree over libjpeg. Callers bind the primitives by ordinal
// (GetProcAddress with the numbers below) and the JPEG entries by name.
//
// Result codes of the primitives: 0 success, SHARE_E_SIZE (-6) an empty or inconsistent
// size (also a turn or shift that is not a finite number), SHARE_E_NULL (-8) a null pointer, SHARE_E_MEMORY (-9) out of memory or a work buffer
// too small, SHARE_E_INTERPOLATION (-22) an interpolation other than 1 (nearest) or 2
// (bilinear). The orientation codes and the result codes of ShareRotateByOrientation are
// this library's own (below).
#pragma once

#include <cstdint>

#include "O9ipCommon.h"

// Exported entries keep default visibility; the build hides everything else.
#pragma GCC visibility push(default)

// Ordinals.
#define SHARE_ORD_INIT 94
#define SHARE_ORD_ROTATE_CROP24 97
#define SHARE_ORD_ROTATE_CROP 98
#define SHARE_ORD_RESAMPLE 108
#define SHARE_ORD_RESAMPLE_FREE 109
#define SHARE_ORD_RESAMPLE_CREATE 110
#define SHARE_ORD_RESAMPLE_SETUP 111
#define SHARE_ORD_ROTATE_BY_ORIENTATION 116

#define SHARE_E_SIZE (-6)
#define SHARE_E_NULL (-8)
#define SHARE_E_MEMORY (-9)
#define SHARE_E_INTERPOLATION (-22)
#define SHARE_E_ORIENTATION (-30)  // ShareRotateByOrientation: unknown orientation code

// Orientation codes of ShareRotateByOrientation: 0 and 1 upright (nothing to do), 2 turn
// 90 degrees clockwise, 3 turn 180 degrees, 4 turn 90 degrees counter-clockwise.
#define SHARE_ORIENT_UPRIGHT 1
#define SHARE_ORIENT_CW90 2
#define SHARE_ORIENT_180 3
#define SHARE_ORIENT_CCW90 4

struct ShareRect {
    int32_t x, y, width, height;
};

extern "C" {
int ShareInit();
// Source point (x, y) goes to (x cos a + y sin a + xShift, -x sin a + y cos a + yShift),
// a in degrees; coordinates are those of the whole images, the regions limit the source
// pixels read and the destination pixels written. Destination pixels that no source pixel
// reaches are left as they are (0 in a zero-filled buffer). 24-bit RGB.
int ShareRotateCrop24(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRegion,
                      unsigned char* dst, int32_t dstStep, ShareRect dstRegion, double angle, double xShift,
                      double yShift, int32_t interpolation);
// The same for 8-bit images; rows shorter than the width in bytes (srcStep < width) are
// read as 1-bit rows (most significant bit first, 1 black), and so is the destination.
int ShareRotateCrop(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRegion,
                    unsigned char* dst, int32_t dstStep, ShareRect dstRegion, double angle, double xShift,
                    double yShift, int32_t interpolation);
// The work-buffer size of a resize of 1 or 3 channels; the size also carries the channel
// count to ShareResample (which has no channel argument).
int ShareResampleSetup(ShareRect srcRect, ShareRect dstRect, int32_t channels, int32_t interpolation, int32_t* size);
void* ShareResampleCreate(int32_t size);  // null on failure
// Destination (x, y) samples the source at ((x + 0.5 - xShift) / xFactor - 0.5, likewise y),
// clamped into the source rectangle.
int ShareResample(const unsigned char* src, int32_t width, int32_t height, int32_t srcStep, ShareRect srcRect,
                  unsigned char* dst, int32_t dstStep, ShareRect dstRect, double xFactor, double yFactor,
                  double xShift, double yShift, int32_t interpolation, void* buffer);
void ShareResampleFree(void* buffer);
// Turns the image (host memory) in place: width, height, bytes per line (unpadded rows) and,
// when the turned image needs more room, the buffer follow. 0 success.
int ShareRotateByOrientation(PageInfo* page, PageImageInfo* image, int32_t orientation);
}

// ---- JPEG entry points ----
// The core-properties record holds the fields its callers use. ijlRead reads the header
// (..._READPARAMS: JPG* and the JFIF density) or decodes the whole image into DIBBytes:
// DIBWidth x |DIBHeight| pixels of DIBChannels (1 or 3) bytes in DIBColor order, each row
// followed by DIBPadBytes; rows top first, bottom first when DIBHeight is negative. The
// mode, colour and result values are this library's.
enum IJLIOTYPE {
    IJL_JFILE_READPARAMS = 0,
    IJL_JBUFF_READPARAMS = 1,
    IJL_JFILE_READWHOLEIMAGE = 2,
    IJL_JBUFF_READWHOLEIMAGE = 3,
};
enum IJL_COLOR { IJL_RGB = 1, IJL_BGR = 2, IJL_YCBCR = 3, IJL_G = 4, IJL_OTHER = 255 };
enum IJLERR {
    IJL_OK = 0,
    IJL_INVALID_ARGUMENT = -1,
    IJL_NOT_INITIALIZED = -2,
    IJL_FILE_ERROR = -3,
    IJL_BAD_JPEG = -4,
    IJL_MEMORY_ERROR = -5,
    IJL_UNSUPPORTED = -6,  // a DIB that does not match the picture
};

struct JPEG_CORE_PROPERTIES {
    unsigned char* DIBBytes;
    int32_t DIBWidth;
    int32_t DIBHeight;
    int32_t DIBPadBytes;
    int32_t DIBChannels;
    int32_t DIBColor;
    const char* JPGFile;  // Windows or Linux path
    unsigned char* JPGBytes;
    uint32_t JPGSizeBytes;
    int32_t JPGWidth;
    int32_t JPGHeight;
    int32_t JPGChannels;
    int32_t JPGColor;
    int32_t jfif_app0_units;  // 0 none, 1 dots per inch, 2 dots per cm
    int32_t jfif_app0_Xdensity;
    int32_t jfif_app0_Ydensity;
    void* internal;  // set by ijlInit
};

extern "C" {
int ijlInit(JPEG_CORE_PROPERTIES* props);
int ijlRead(JPEG_CORE_PROPERTIES* props, int mode);
int ijlFree(JPEG_CORE_PROPERTIES* props);
}

#pragma GCC visibility pop
