// The bridge to the outside grey-scale character recogniser: two libraries beside the
// engine, "DualEigen1.dll" (the classifier) and "ImageBase.dll" (its image helpers), bound
// process-wide by the extended exports and used to re-rank one character from its grey crop.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "win32/types.h"

struct ocr_work_area;

// The record exchanged with the classifier (exact layout); zeroed before every call.
#define OCR_GRAY_MAX_CANDIDATES 30
struct ocr_gray_range_record {
    int32_t range;
    int32_t count;
    int32_t codes[OCR_GRAY_MAX_CANDIDATES];
    float scores[OCR_GRAY_MAX_CANDIDATES];
    BYTE rest[4112];
};
static_assert(offsetof(ocr_gray_range_record, codes) == 8, "codes at 8");
static_assert(offsetof(ocr_gray_range_record, scores) == 128, "scores at 128");
static_assert(offsetof(ocr_gray_range_record, rest) == 248, "rest at 248");
static_assert(sizeof(ocr_gray_range_record) == 4360, "the range record is 4360 bytes");

// One character as the classifier gets it.
struct ocr_gray_char_image {
    BYTE* gray;  // owned: width x height bytes, rows unpadded
    int32_t width, height;
    const BYTE* bits;  // borrowed: rows of binary_width / 8 bytes, most significant bit leftmost
    int32_t binary_width, binary_height;
    int32_t binary_rect[4];  // left, top, right, bottom (right and bottom exclusive)
    int32_t gray_rect[4];    // 0, 0, width, height
};

typedef int (*gray_init_MQDF_fn)(uint32_t, uint32_t, uint32_t);
typedef void (*gray_release_fn)();
typedef int (*gray_recogonechar_graybin1_fn)(const BYTE* gray, int32_t width, int32_t height, int32_t left,
                                             int32_t top, int32_t right, int32_t bottom, const BYTE* bits,
                                             int32_t binaryWidth, int32_t binaryHeight, int32_t bleft,
                                             int32_t btop, int32_t bright, int32_t bbottom, const void* mqdf,
                                             ocr_gray_range_record* record);
typedef void (*gray_set_range_JP_fn)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// All null while unloaded. Only init_MQDF, release, recogonechar_graybin1 and set_range_JP
// are called; the other four must be present for a load to succeed.
struct ocr_gray_binding {
    HMODULE dual_eigen;
    HMODULE image_base;
    gray_init_MQDF_fn init_MQDF;
    gray_release_fn release;
    FARPROC recogonechar;
    gray_recogonechar_graybin1_fn recogonechar_graybin1;
    gray_set_range_JP_fn set_range_JP;
    FARPROC Zoom;
    FARPROC EdgeImageExtraction_rate;
    FARPROC StrokeGeneration;
};
extern ocr_gray_binding ocr_gray;

// 0 loaded; 0x10016 "DualEigen1.dll" or 0x10017 "ImageBase.dll" not loadable; 0x10000 an
// entry missing or the classifier refused to start. Nothing stays loaded on failure.
uint32_t ocr_gray_text_load(uint32_t a1, uint32_t a2, uint32_t a3);
void ocr_gray_text_unload();
// Whether the entries the extended exports call are bound.
bool ocr_gray_text_ready();

// The classifier's range code for a category word (bit 19 kept).
int32_t ocr_gray_text_range_code(uint32_t categories);
void ocr_gray_text_set_range(uint32_t categories);

// Re-ranks the candidates of one character. The region of `gray` is set to the grey
// rectangle (clipped to the bitmap); status is 0, or 8 when the crop is empty or the
// classifier failed (the candidates are then left as they were). Answers the first pair's
// distance. `factor` is accepted for the callers' sake and not used.
int ocr_gray_text_recognize_char(const BYTE* bits, int32_t binaryWidth, int32_t binaryHeight,
                                 const int32_t binaryRect[4], ocr_bitmap_image* gray, int factor,
                                 const int32_t grayRect[4], ocr_candidate* candidates, int count, int32_t* status,
                                 const void* mqdf, ocr_work_area* work);
