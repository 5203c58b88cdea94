// The PNG library build: the PNG library's own entry points and two whole-file functions
// that decode a PNG file into an image record and encode one into a PNG file.
#pragma once

#include <cstdint>

#define PNGKIT_API __attribute__((visibility("default")))

// The image record of the whole-file functions: 1-bit rows most significant bit first with
// 1 = black, 8-bit grey with 0 = black, 24-bit red, green, blue; rows `xbyte` bytes apart
// (a multiple of 4), resolutions in dots per inch.
struct PNGKIT_IMAGE {
    uint8_t* img;
    int32_t width;
    int32_t height;
    int32_t xbyte;
    int32_t xres;
    int32_t yres;
    int32_t bpp;
};

extern "C" {
// Nonzero on success. The pixels are one fixed block of the global heap (GlobalAlloc),
// which the caller frees with GlobalFree; on failure the record is unchanged.
PNGKIT_API int png_read_png_file(const char* path, PNGKIT_IMAGE* image);
// Nonzero on success; a failed write leaves what was written.
PNGKIT_API int png_write_png_file(const char* path, const PNGKIT_IMAGE* image);
}
