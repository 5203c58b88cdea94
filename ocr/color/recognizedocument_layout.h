// Layout-structure recognition of a page: the driver with its three entries, the area
// recognition with its cell-text workers, and the colour segmentation with recognition with
// its replaceable block reading (a table of one entry: the built-in one reaches the body, tests
// bind doubles).
#pragma once

#include <stdint.h>

#include <pthread.h>

#include <atomic>

#include "O9ipocrcore.h"
#include "document_params.h"
#include "removestampimage.h"
#include "win32/types.h"


// The caller's binary page of the with-image entry (rows top row first, 1 black).
struct recognizedocument_bin_page {
    int16_t resolution;
    int16_t bytes_per_line;
    uint32_t height;  // not read
    const BYTE* bits;
    ocr_rect rect;  // what the rows cover
};

// The other steps of the layout-structure recognition and of its areas are called directly;
// the block reading is replaceable because tests fail it on purpose.
struct recognizedocument_steps {
    // One block of the colour segmentation read by the binary recogniser (kind 2 figure).
    ocr_status (*read_colour_block)(const BYTE* binary_page, const ocr_document_input* input, const void* params,
                                    ocr_doc_block* block, int kind);
};
// Null restores the built-in table; answers the one in force before.
const recognizedocument_steps* recognizedocument_set_steps(const recognizedocument_steps* steps);
const recognizedocument_steps* recognizedocument_get_steps();

// ---- Process-wide run state: the step timings and the area-recognition call counter.
extern std::atomic<uint32_t> recognizedocument_time[9];
extern std::atomic<uint32_t> colour_pass_counter;
int32_t recognizedocument_colour_pass_count();
void recognizedocument_copy_time_record(ocr_layout_time_record* record);

// 0, or the detail of the request's first fault (2, 8, 9, 10, 11, 12, 14). The copies get
// the region and a new copy of the hint rectangles (image) and every option (size 40).
int recognizedocument_check_request(const ocr_document_input* input, const void* params, ocr_bitmap_image* image,
                                    ocr_document_params* options);
void recognizedocument_scale_rect_down(ocr_rect* rect, int factor, int width, int height);
// Scales the checked page's region and rectangles down by `factor` into the working request,
// which takes the rectangles over; answers the scaled region.
ocr_rect recognizedocument_reduce_request(ocr_bitmap_image* image, int factor, int width, int height,
                                          ocr_image_args* request);
BITMAPINFOHEADER* recognizedocument_copy_dib_depth(const BITMAPINFOHEADER* dib, int factor);

ocr_status recognizedocument_recognize_layout_structure(const ocr_document_input* input, const void* params,
                                                        ocr_document_structure** out);
ocr_status recognizedocument_recognize_layout_structure2(const ocr_document_input* input, const void* params,
                                                         ocr_document_structure** out);
ocr_status recognizedocument_recognize_layout_structure_with_image(const ocr_document_input* input,
                                                                   const void* params,
                                                                   const recognizedocument_bin_page* page,
                                                                   ocr_document_structure** out);
ocr_status recognizedocument_layout_structure_main(const ocr_document_input* input, const void* params,
                                                   ocr_document_structure** out, int mode,
                                                   const recognizedocument_bin_page* page);

// ---- Area recognition.
struct recognizedocument_cell_work;

struct recognizedocument_area_inputs {
    BITMAPINFOHEADER* working;
    BITMAPINFOHEADER* caller_dib;  // changed in place by stamp removal
    ocr_image_args* request;
    int32_t resolution;
    ocr_image_args* page_image;
    ocr_image_args* subpixel_image;
    ocr_text_image_param* text_params;
    ocr_document_params* options;
    ocr_doc_char* const* given;
    uint32_t given_count;
    uint32_t* used;
    uint32_t* stop;
    int subpixel_made;
    ocr_image_args* extra;
    int factor;
    ocr_stamp_box** candidates;
    BITMAPINFOHEADER** stamp_free;  // out, top level only
    int mode;
    ocr_image_args* text_image;
    ocr_image_args* subpixel_text;
    int magnification;
};
// 0 (also after a stop), 1 memory, 14 given characters without flags, else the failing step's.
ocr_status recognizedocument_recognize_area(recognizedocument_area_inputs* in, ocr_doc_area* area, int single,
                                            recognizedocument_cell_work* work);
// Appends one job per text block; how many.
uint32_t recognizedocument_add_jobs(uint32_t* jobs, ocr_doc_block* const* blocks, uint32_t count, uint32_t area);
// True when the block holds characters the big-character rule turns into a figure.
int segmentcolorrecognition_has_big_chars(const ocr_doc_block* block, const ocr_bitmap_image* page, int32_t big);
void segmentcolorrecognition_clear_block_text(ocr_doc_block* block);

// ---- Colour segmentation with recognition.
ocr_status segmentcolorrecognition_main(const ocr_document_input* input, const void* params,
                                        ocr_document_structure** out);
// Everything after the layout analysis: the table areas read again, the overlap removal, the
// block reading, oversized text made figures and the flat result. Takes the analysis' result
// `s` over (freed on failure; null answers no memory); `analysed_with` is the options record
// the analysis was given.
ocr_status segmentcolorrecognition_recognize_analysed(const ocr_document_input* input,
                                                      const ocr_document_params* analysed_with,
                                                      ocr_document_structure* s, ocr_document_structure** out);
BYTE* segmentcolorrecognition_make_binary_page(const BITMAPINFOHEADER* dib);
ocr_status segmentcolorrecognition_recognize_table_area(const BYTE* binary, const ocr_document_input* input,
                                                        const ocr_document_params* options,
                                                        ocr_document_structure* structure, uint32_t index);
ocr_status segmentcolorrecognition_merge_overlapping_cells(int32_t resolution, ocr_document_structure* structure,
                                                           ocr_doc_block** blocks, uint32_t count);
void segmentcolorrecognition_reclassify_big_chars(ocr_doc_block* block, const ocr_bitmap_image* page, int32_t big);
int segmentcolorrecognition_is_picture_like(ocr_doc_char* const* chars, uint32_t count, int32_t single,
                                            int32_t tested, uint32_t certainty, const ocr_bitmap_image* page);
ocr_status segmentcolorrecognition_copy_block(const ocr_doc_block* src, ocr_doc_block* dst, ocr_doc_area* area);
int segmentcolorrecognition_compare_work_key(const void* a, const void* b);
int segmentcolorrecognition_compare_block_kind(const void* a, const void* b);

// ---- Colour addition to a structure made without colours: text, figure and line colours and
// every area's background written into the given bytes of their slots. Rectangles are page
// pixels; above 200 dpi they are measured divided by the reduction factor. 0, or the status
// of the first failure (the colours written so far stay).
ocr_status recognizedocument_add_color(const ocr_document_input* input, const void* params, uint32_t reserved,
                                       ocr_document_structure** structure);
// Blocks, then areas (under the area mask, again unmasked when that finds nothing), ruled
// lines and text lines. 0, 1 on memory failure, or the measurement's status.
int recognizedocument_measure_structure_colors(const BITMAPINFOHEADER* working, const ocr_image_args* page,
                                               const ocr_image_args* subpixel, int factor,
                                               ocr_document_structure* structure);
// Sets the object's rectangle in the mask when it overlaps the area's, differs from it and
// does not contain it; 1.
int recognizedocument_mask_rect(ocr_image_args* mask, ocr_point object_start, ocr_point object_end,
                                ocr_point area_start, ocr_point area_end);
