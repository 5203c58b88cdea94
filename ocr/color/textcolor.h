// The per-area steps of the colour-document recognition: tables and figures, text blocks,
// and the reading of a text block, with the progress events the caller watches them by.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "doc_tablefigure_color.h"
#include "document_params.h"
#include "ocr_cc.h"
#include "removestampimage.h"

// ---- Progress events; each answers 1 when the callback asked to stop, else 0 (also
// without a callback).
int textcolor_event_progress(const ocr_document_params* params, ocr_doc_area* area);
int textcolor_event_characters(const ocr_document_params* params, ocr_doc_char* records, int32_t count);
int textcolor_event_done(const ocr_document_params* params, ocr_doc_area* area);

// The hook handed to the text recognition: reports the characters to the callback of the
// request that textcolor_read_block is reading on this thread. 0 when asked to stop, else 1.
int textcolor_character_callback(const ocr_result_char* results, int32_t count);

// ---- What the steps reach of the engine, replaceable for tests.

// A text line and a text block of the block segmentation.
struct textcolor_segment_line {
    uint16_t x1, y1, x2, y2;
    BYTE direction;
    BYTE pad;
};
static_assert(sizeof(textcolor_segment_line) == 10, "a segmentation line entry is 10 bytes");
struct textcolor_segment_block {
    uint16_t kind;
    uint16_t x1, y1, x2, y2;
    BYTE direction;
    int32_t line_count;
    textcolor_segment_line* lines;  // engine allocator
};
struct textcolor_segment_list {
    uint16_t count;
    textcolor_segment_block* blocks;  // engine allocator; each entry's lines freed with it
};
void textcolor_free_segment_list(textcolor_segment_list* list);

typedef int (*textcolor_recognition_hook)(const ocr_result_char* results, int32_t count);

struct textcolor_engine_services {
    // The labels a region needs; 0, or 1 on memory failure.
    int (*count_labels)(const BYTE* bits, int width, int height, int32_t* count);
    // Components of a region into a buffer of *count records (8 per counted label, at most
    // 65535), *count then the number found; 0 or a detail.
    int (*label_counted)(ocr_cc_rect** components, int* count, const BYTE* bits, int width, int height,
                         int stride);
    // Paints the photograph areas of a region black; 0 or a detail.
    int (*paint_photo_areas)(BYTE* bits, int stride, int height, int resolution);
    // Text blocks of the components; 0 with the list, else a detail.
    int (*segment)(const BYTE* bits, int width, int height, int stride, int direction, textcolor_segment_list* out,
                   const ocr_cc_rect* components, int count, const ocr_image_args* image, int flag10,
                   int row_extraction, int flag200, void* context, uintptr_t extra);
    // The segmentation's mode-5 switch.
    void (*set_mode5_flag)(int32_t value);
    // Text recognition of the image's region: direction 0, 1 or 2; the records (engine
    // allocator, ending with code -2) into *records; the direction read into *direction.
    // 0 or a status. The hook, when given, gets the characters as they are reported and
    // stops the recognition by answering 0.
    ocr_status (*recognize_text)(const ocr_image_args* region, int direction, uint32_t categories, uint32_t option,
                                 textcolor_recognition_hook hook, ocr_result_char** records, int32_t* count,
                                 int* read_direction);
    // Handwriting recognition of the region: 1 with records (engine allocator), else 0.
    int (*recognize_handwriting)(const ocr_image_args* region, ocr_result_char** records, int32_t* count);
    void (*profile_begin)(const char* name);
    void (*profile_end)(const char* name);
    // The colour table and figure detection of an area; 0, 1, 8 or a sub-step's status.
    int (*detect_tables)(const ocr_color_table_context* context, const BYTE* bits, int row_bytes, int height,
                         ocr_cc_rect* components, int count, int resolution, int origin_x, int origin_y,
                         const BYTE* second, int second_row_bytes, int second_height, int second_resolution,
                         const ocr_document_params* params, uint32_t* stop, ocr_doc_area* area,
                         tbl_patch_list* patches, int table_mode);
};
// Null restores the unbound table. An unbound text recognition answers
// OCR_STATUS_MISSING_LIBRARY, an unbound handwriting recognition goes to the handwriting
// recogniser; an unbound segmentation or detection answers 0x20010, an unbound count gives no
// labels, the profiler nothing.
void textcolor_set_engine_services(const textcolor_engine_services* services);
const textcolor_engine_services* textcolor_engine_services_get();

// ---- The steps.

// Tables and figures of an area; 0 (also after a stop, *stop set), 0x10001, or stage 4 with
// the detail of the labeller or the detection.
ocr_status tablefigurecolor_extract(const BITMAPINFOHEADER* color, const ocr_image_args* binary,
                                    const ocr_document_params* params, ocr_doc_area* area, uint32_t* stop,
                                    tbl_patch_list* patches, const ocr_image_args* second,
                                    ocr_stamp_box** candidates, int table_mode);
// The newer table engine over the page area, timed; detail 8 is no error. Afterwards,
// unless stopped, event 1 with its answer kept in *stop.
ocr_status tablefigurecolor_new_table_step(const BITMAPINFOHEADER* color, const ocr_image_args* page_image,
                                           const ocr_image_args* second, tbl_patch_list* patches,
                                           const ocr_document_params* params, ocr_doc_area* page, uint32_t* stop,
                                           ocr_stamp_box** candidates);

// Text blocks of an area appended to its block list; 0, 0x10001, 0x40008 when none is
// found, or stage 2 (labelling) or 4 (segmentation) with the detail.
ocr_status textblockcolor_extract(const BITMAPINFOHEADER* color, const ocr_image_args* binary,
                                  const ocr_document_params* params, ocr_doc_area* area, int remove_lines,
                                  void* context, uintptr_t extra);

// One engine character as a block's character record: code -2 becomes 10, both boxes
// divided by s (left and top down, right and bottom up), the size the box height (width when
// vertical) over s. The block, line and colours are left to the caller.
void textcolor_convert_char(const ocr_result_char* result, int s, int vertical, ocr_doc_char* out);
// The characters of a whole block's reading: records appended to the block, split into
// lines at the separators, lines boxed and sized. 0, or 0x10001 (what was made stays).
ocr_status textcolor_add_block_chars(ocr_doc_block* block, const ocr_result_char* results, int32_t count, int s);

// Reads the characters of one text block from the image at s times the block's coordinates;
// 0, 0x10001, or the recognition's status.
ocr_status textcolor_read_block(const ocr_image_args* image, int s, const ocr_document_params* params,
                                ocr_doc_block* block);
