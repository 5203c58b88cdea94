// The debug-display bridge and the debug dumps: development aids. Only loading and
// unloading the display library are reached in normal operation.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "O9ipocrcore.h"

typedef uintptr_t ocr_dbg_word;

// Frees the display library if loaded and loads "RecogView.dll": 0 when missing; with flag
// 0, 1 without calling anything; otherwise what dbgocr_Initialize(flag) answers (0 when
// the entry is missing).
int ocr_dbg_initialize(int32_t flag);
// Frees the library when loaded; 1.
int ocr_dbg_unload();

// One forwarding bridge per display entry, named after it; 0 when the library is not
// loaded or the entry is missing.
#define OCR_DBG_BRIDGES(X)          \
    X(dbgocr_CreateBinBitImgWnd, 5) \
    X(dbgocr_CreateBinImgWnd, 5)    \
    X(dbgocr_CreateBinRectImgWnd, 8) \
    X(dbgocr_CreateDIBImgWnd, 3)    \
    X(dbgocr_CreateDbgImgWnd, 3)    \
    X(dbgocr_CreatePbmImgWnd, 4)    \
    X(dbgocr_CreatePgmImgWnd, 4)    \
    X(dbgocr_CreatePpmImgWnd, 4)    \
    X(dbgocr_DestroyDbgImgWnd, 1)   \
    X(dbgocr_DispCircle, 10)        \
    X(dbgocr_DispDot, 4)            \
    X(dbgocr_DispFontString, 7)     \
    X(dbgocr_DispInputDialog, 8)    \
    X(dbgocr_DispLine, 8)           \
    X(dbgocr_DispRectangle, 10)     \
    X(dbgocr_DispString, 6)         \
    X(dbgocr_DeleteCircle, 5)       \
    X(dbgocr_DeleteDot, 3)          \
    X(dbgocr_DeleteLine, 5)         \
    X(dbgocr_DeleteRectangle, 5)    \
    X(dbgocr_ScrollWindow, 3)       \
    X(dbgocr_SetDbgPrm, 2)          \
    X(dbgocr_ShowExternal, 1)

// Each bridge takes its entry's words as an array of that many.
#define OCR_DBG_DECLARE(name, words) int ocr_bridge_##name(const ocr_dbg_word args[words]);
OCR_DBG_BRIDGES(OCR_DBG_DECLARE)
#undef OCR_DBG_DECLARE

// Writes packed 1-bit rows ((width + 7) / 8 bytes each, top row first) as a BMP file.
void debug_write_bitmap_file(const BYTE* rows, int32_t width, int32_t height, const char* path);

// Rectangle dumps: the count, then "left top right bottom" per rectangle, each divided by
// the scale. Records of `stride` bytes holding an ocr_rect at `offset`.
void ocr_dump_rects_at(const void* records, size_t stride, size_t offset, int32_t count, int32_t scale,
                       const char* path);
// Component records: the box follows a u16 label.
void ocr_dump_labelled_rects(const void* records, size_t stride, int32_t count, int32_t scale, const char* path);
// Records whose box follows three u16 words.
void ocr_dump_rects_after_words(const void* records, size_t stride, int32_t count, int32_t scale, const char* path);
// Lists of (x, y, width, height) boxes, written as x, y, x + width - 1, y + height - 1.
struct ocr_xywh_box {
    int32_t x, y, width, height;
};
void ocr_dump_box_lists(const ocr_xywh_box* const* lists, const int32_t* counts, int32_t listCount, int32_t scale,
                        const char* path);

// One time-stamped line in "debug.log" of the current folder.
void ocr_debug_log(const char* text, long number, int append);
// One line in the given file, or in a dated log of the program's folder; the file for the
// next line (null when it cannot be opened).
FILE* ocr_debug_log2(FILE* file, const char* prefix, const char* text1, const char* text2);
