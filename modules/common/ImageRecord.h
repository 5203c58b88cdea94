// The page-image record the image modules and the image-processing units hand to one
// another: a pixel pointer followed by twelve 32-bit words. The field order is the record's
// interface; the pointer is pointer-sized here, so the record is 56 bytes on this build.
//
// Pixel layouts: 1 bit, most significant bit leftmost, 1 = black; 8 bits grey, 0 black to
// 255 white; 24 bits red, green, blue; 16 bits one unsigned component label per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageRecord {
    unsigned char* data;   // first byte of the top row; rows follow top-down
    int32_t bpp;           // 1, 8, 24 (16 for label images)
    int32_t reserved;      // always 0
    int32_t width;         // pixels per row
    int32_t height;        // rows
    int32_t bytesPerLine;  // distance between rows
    int32_t imageSize;     // bytesPerLine x height
    int32_t xres;          // dots per inch
    int32_t yres;
    int32_t left;          // rectangle of interest, inclusive
    int32_t top;
    int32_t right;
    int32_t bottom;
};

static_assert(offsetof(ImageRecord, data) == 0 && offsetof(ImageRecord, bpp) == sizeof(void*),
              "ImageRecord starts with its pixel pointer");
static_assert(offsetof(ImageRecord, width) == offsetof(ImageRecord, bpp) + 8 &&
                  offsetof(ImageRecord, imageSize) == offsetof(ImageRecord, bpp) + 20 &&
                  offsetof(ImageRecord, left) == offsetof(ImageRecord, bpp) + 32 &&
                  offsetof(ImageRecord, bottom) == offsetof(ImageRecord, bpp) + 44,
              "ImageRecord keeps its word order");
static_assert(sizeof(void*) != 8 || sizeof(ImageRecord) == 56, "ImageRecord is 56 bytes on a 64-bit build");

// Result codes of the clean-up filters and their helpers.
enum : int32_t {
    FILTER_OK = 0,
    FILTER_NO_MEMORY = -1,   // a buffer could not be allocated
    FILTER_BAD_ARG = -2,     // unusable argument: depth the step does not take, null buffer
    FILTER_PRIMITIVE = -3,   // an image-primitive operation failed
};
