// The stretch step: the 1-bit page brought down to the working resolution of the
// form-table pipelines, keeping every black pixel (an output pixel is black when any pixel
// of its block is).
#pragma once

#include <stdint.h>

// A 1-bit page: rows of `bytes` bytes, most significant bit first, 1 = black.
struct STRETCHIMG {
    int16_t height;
    int16_t bytes;
    int16_t dpi;
    const uint8_t* pixels;
};

// The reduction for a resolution: factor 1 up to 100 dpi, 2 up to 600 (600 and below
// reaching at most 200 dpi), 8 above; shift is log2 of the factor.
struct StretchBand {
    int32_t factor;
    int32_t shift;
    int32_t dpi;  // working resolution
};
StretchBand s_stretch_band(int16_t dpi);

// Working image size for a page of `height` rows of `bytes` bytes.
void s_stretch_size(const StretchBand& band, int32_t height, int32_t bytes, int32_t* outHeight, int32_t* outBytes);

// Makes the working image (zero-filled, engine allocator; the caller releases it) and
// returns 0; 10 when it cannot be allocated, 8 for a negative size or missing pixels. The
// out-arguments are written only on 0. The width is always the row bytes x 8.
int32_t s_stretchimg(const STRETCHIMG* page, int32_t* outWidth, int32_t* outHeight, uint8_t** outImage,
                     int32_t* outDpi, int32_t* outFactor, int32_t unused);

// 2:1 and 8:1 reductions into a zero-filled image of outBytes x outHeight.
void stretch_half(const STRETCHIMG* page, uint8_t* out, int32_t outBytes, int32_t outHeight);
void stretch_eighth(const STRETCHIMG* page, uint8_t* out, int32_t outBytes, int32_t outHeight);
