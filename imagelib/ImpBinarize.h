// Binarization and utility filters of the image class library: global and extended
// Niblack binarization, the component-tree method, the outside binarization engine, the
// classic Niblack method, and the grey utility filters used around them.
//
// Every function throws CImpException on failure and assigns its destination only on
// success. Results are new images; sources are never changed (but for Niblack, which
// replaces its image).
#pragma once

#include "ImpImage.h"

namespace CImpBinarize {

struct BinarizeOtsuParam {
    int minLevel;          // levels below are left out of the histogram (0..256)
    int defaultThreshold;  // for a channel with nothing left in its histogram
    int minThreshold;      // clamps of the final threshold
    int maxThreshold;
    int sliceMode;         // BinarizeSlice mode for 24-bit sources
};
static_assert(sizeof(BinarizeOtsuParam) == 20, "five 32-bit fields");

struct BinarizeOtsuContrastParam {
    int minContrast;
    BinarizeOtsuParam otsu;
};
static_assert(sizeof(BinarizeOtsuContrastParam) == 24, "six 32-bit fields");

struct BinarizeExtNiblackParam {
    int edgeThreshold;  // squared Sobel magnitude above its square marks an edge
    int edgeMinLevel;   // edge pixels lie strictly between these levels
    int edgeMaxLevel;
    float k;            // factor of the local standard deviation
    int halfWindow;     // the window is 2 halfWindow + 1 square
    BinarizeOtsuParam otsu;
};
static_assert(sizeof(BinarizeExtNiblackParam) == 40, "ten 32-bit fields");

struct BinarizeMvrkParam {
    float maxVariation;
    int minContrast;
    float levelRatio;
    int minArea;
    int maxArea;
    int minWidth;
    int maxWidth;
    int minHeight;
    int maxHeight;
};
static_assert(sizeof(BinarizeMvrkParam) == 36, "nine 32-bit fields");

// The outside engine's parameters: passed through as they are.
struct BinEngine_Params {
    LONG words[7];
};
static_assert(sizeof(BinEngine_Params) == 28, "28-byte record");

// An image as the outside engine sees it.
struct BinEngine_Image {
    BYTE* pixels;  // packed rows: width bytes (8-bit) or (width + 7) / 8 bytes (1-bit)
    LONG width;
    LONG height;
    LONG dpi;
};

// Entry points of the outside engine.
typedef int (*InitBinEngine_fn)();
typedef int (*FnlzBinEngine_fn)();
typedef int (*iVRK_Binarize_fn)(const BinEngine_Image* src, BinEngine_Image* dst, const BinEngine_Params* param);

// `threshold`, when given, receives channel 0's threshold (24-bit: three values).
PICTKIT_API void BinarizeOtsu(CImpImage& dst, const CImpImage& src, const BinarizeOtsuParam* param = nullptr,
                              LONG* threshold = nullptr);
PICTKIT_API void BinarizeShiftOtsu(CImpImage& dst, const CImpImage& src, const BinarizeOtsuParam* param,
                                   double shift, LONG* threshold = nullptr);
// 1 when the Otsu split of the grey image has contrast enough, else 0.
PICTKIT_API int CheckOtsuContrast(const CImpImage& src, const BinarizeOtsuContrastParam* param = nullptr);
// Black where a pixel is at or below the threshold(s); mode as in BinarizeOtsuParam.
PICTKIT_API void BinarizeSlice(CImpImage& dst, const CImpImage& src, const LONG* thresholds, LONG mode);
PICTKIT_API void BinarizeSlice(CImpImage& dst, const CImpImage& src, LONG threshold, LONG mode);
PICTKIT_API void MakeNiblackEdgeImage(CImpImage& dst, const CImpImage& src, LONG edgeThreshold, LONG minLevel,
                                      LONG maxLevel);
PICTKIT_API void BinarizeExtNiblack(CImpImage& dst, const CImpImage& src, const CImpImage& edge,
                                    const BinarizeExtNiblackParam* param = nullptr);
PICTKIT_API void BinarizeExtNiblack(CImpImage& dst, const CImpImage& src,
                                    const BinarizeExtNiblackParam* param = nullptr);
PICTKIT_API const BinarizeOtsuParam* BinarizeOtsuDefaultParam();
PICTKIT_API const BinarizeOtsuContrastParam* BinarizeOtsuContrastDefaultParam();
PICTKIT_API const BinarizeExtNiblackParam* BinarizeExtNiblackDefaultParam();

// Dark stable regions of the grey-level component tree become black.
PICTKIT_API void BinarizeMvrk(CImpImage& dst, const CImpImage& src, const BinarizeMvrkParam* param = nullptr);
PICTKIT_API const BinarizeMvrkParam* BinarizeMvrkDefaultParam();

// Through the outside engine "BinEngine.dll" (with "o9Helper.dll"), loaded on first use
// from this library's folder.
PICTKIT_API void BinarizeIvrk(CImpImage& dst, const CImpImage& src, const BinEngine_Params* param = nullptr);
PICTKIT_API const BinEngine_Params* BinarizeIvrkDefaultParam();

}  // namespace CImpBinarize

namespace CImpBinarizeOld {

struct tag_NIBLACK {
    int whiteLevel;
    int blackLevel;
    int reserved1;
    int reserved2;
    int reserved3;
    int meanOffset;
    int contrastLevel;
    int smoothTest;
    int blackNoise;
    int whiteNoise;
    int flatLevel;
    int windowSize;
    int flags;  // 1 sub-windows, 2 edge clean-up, 4 isolated-pixel clean-up
    int reserved4;
};
static_assert(sizeof(tag_NIBLACK) == 56, "fourteen 32-bit fields");

// Replaces the 8-bit image by the 1-bit binarization of the rectangle (null: all of it).
PICTKIT_API void Niblack(CImpImage& image, const tag_NIBLACK* param = nullptr, const RECT* rect = nullptr);
PICTKIT_API const tag_NIBLACK* getDefNiblackParam();

}  // namespace CImpBinarizeOld

namespace CImpImageUtility {

// planes: three 8-bit images, red, green, blue.
PICTKIT_API void mergeRGB(CImpImage* dst, const CImpImage* planes);
// dst: room for three images.
PICTKIT_API void splitRGB(CImpImage* dst, const CImpImage& src);
// Box mean over (2 radius + 1)^2, clipped; flag 0 averages the non-zero pixels only.
PICTKIT_API void filterMean(CImpImage* dst, const CImpImage& src, int radius, int flag);
PICTKIT_API int isEqualImage(const CImpImage& a, const CImpImage& b);
PICTKIT_API void filterMinMax(CImpImage* minOut, CImpImage* maxOut, const CImpImage& src, int windowSize);
// Types: 2 to 7 and others ordered matrices, 8 Floyd-Steinberg, 9 Atkinson.
PICTKIT_API void makeDither(CImpImage* dst, const CImpImage& src, int type, int dropout);
// Bounding rectangle of the black pixels; 1 when there is one.
PICTKIT_API int OutsideRect(const CImpImage& image, RECT* rect);
PICTKIT_API void filterGaussian(CImpImage* dst, const CImpImage& src, double sigma, int windowSize);
PICTKIT_API void SelectiveGaussianBlur(CImpImage* dst, const CImpImage& src, int threshold);

}  // namespace CImpImageUtility
