// Tables, figures and ruled lines of a 1-bit region (hierarchical segmentation into a segment
// result), text of table cells and of figure regions, and the forwarding exports of form
// tagging, logical structure and keyword extraction.
#pragma once

#include "O9ipocrcore.h"

// An image piece that the table step changed: pasted into the page copy of a segment result
// at its byte offset and row.
typedef struct ocr_segment_patch {
    BYTE* pixels;
    int32_t bytes_per_row;
    int32_t rows;
    int32_t x_byte;
    int32_t y;
} ocr_segment_patch;

// The growable patch list of one export call.
typedef struct ocr_segment_patch_list {
    ocr_segment_patch* items;
    int32_t count;
    int32_t capacity;
} ocr_segment_patch_list;

// Tables, figures and rules of the region (large-area percentage 50). Released with
// zuvo_ocr_free_segment_result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_tablefigure(const ocr_image_args image, ocr_segment_result* out);
// Level by level: the region, then the sub-regions its tables yield, with the text blocks of
// each. A level limit below 1 follows sub-regions until none is left; text flag 0 gives one
// undetermined text area per region; the callback answering 0 stops (status 0, empty result).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment3(const ocr_image_args image, BYTE mode, int32_t levels,
                                                   int32_t textFlag, ocr_progress_callback progress,
                                                   int32_t tableParameter, ocr_segment_result* out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment2(const ocr_image_args image, BYTE mode, int32_t levels,
                                                   int32_t textFlag, ocr_segment_result* out);
// The second-generation table path; released with zuvo_ocr_free_segment4_result and
// zuvo_ocr_free_segment4_emf_result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment4(const ocr_image_args image, uint32_t mode, int32_t levels,
                                                   int32_t textFlag, ocr_segment_result* out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment4_emf(const ocr_image_args image, const ocr_result_char* chars,
                                                       int32_t count, uint32_t mode, int32_t levels, int32_t textFlag,
                                                       ocr_segment_result* out);

// Text of every cell of the region's tables, left pending as lines (one per cell, an end
// record per table) with the boxes grouped per table: its rules, 11, the first cell's boxes,
// 11, ..., 12, and -2 at the end.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_table(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info);
// Text inside a figure region (black and white-on-black); flag 0 asks for an elongated region.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_figure(const ocr_image_args image, const ocr_recog_options options,
                                                 ocr_text_info* info, int32_t flag);
// Forwarded to form tagging, logical structure and keyword extraction. The words are
// pointer-sized, as they carry records: zuvo_ocr_tag(mode, ocr_tag_options, ocr_segment_result,
// ocr_result_char array, count); zuvo_ocr_recognize_logical_structure(mode, ocr_tag_options,
// page ocr_bitmap_image, ocr_document_structure, out ocr_logical_structure pointer).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_tag(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_structure(uintptr_t a, uintptr_t b, uintptr_t c,
                                                                      uintptr_t d, uintptr_t e);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_keyword(void* a, void* b, void* c);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ext_ocr_extract_keyword(void* a, void* b, void* c);
// Kept for callers of older versions; they do nothing.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_cc(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                     uint32_t, uint32_t, uint32_t);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_learn(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
