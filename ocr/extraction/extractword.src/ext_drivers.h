// The extract-word drivers: the page recognised into a document result, the items and data
// of keyword sets searched among the characters of a region of it, and the found pairs
// written back as text blocks. An image argument is the address of the caller's image
// holder, whose first word points to an ocr_bitmap_image; options are the document options.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// The definition file the keyword-extraction driver reads from the current folder, and the
// timing table it writes there.
#define EXTRACT_WORD_FILE_NAME "tokutei_keyword.txt"
#define EXTRACT_WORD_TIME_FILE_NAME "KeyWordTime.csv"

// The body of the extract-word export: the definition file, layout-structure recognition
// (a result the caller gives is taken as recognised), keyword recognition, the search, and
// the items, data and characters written as text blocks of the current area. The result is
// the address of the caller's result pointer (may hold null).
ocr_status ext_ocr_extract_keyword(void* image, void* options, void* result);

// Recognises the page's characters into *result (made when null, with a current area
// record): into the result straight when it holds none, else behind its characters without
// duplicates. A text image that layout-structure recognition left in the result is reused.
// mode 1 merges near components (the keyword pipelines), 0 reads plainly.
ocr_status ext_makeresult(const void* image, const void* options, ocr_document_structure** result,
                          const uint16_t* codes, int32_t code_count, int32_t mode);
// The text-pattern image of the page and its parameter record for data-area verification,
// both new; the reduction factor chosen by resolution. On a failure nothing is left behind
// (both pointers null).
ocr_status ext_makebinimage(const void* image, const void* options, ocr_image_args** text_image,
                            ocr_text_image_param** param, int32_t* factor);
// Releases a result made by ext_makeresult (characters, areas, blocks, text image, cell-tag
// records, the result); null allowed. Always 0.
ocr_status ext_freeresult(ocr_document_structure* result);
// Detail of the first fault of the image and option records (0 valid); the copies are full
// size.
int32_t ext_checkargs(const void* image, const void* options, ocr_bitmap_image* image_copy,
                      ocr_document_params* options_copy);
// The result's current area record: made (zeroed, in slot 0 of an area list of at least one
// slot) when missing. False when memory runs out.
bool ext_ensure_current_area(ocr_document_structure* doc);

// One item or one data entry over the page recognised into a result of their own, released
// afterwards (plain recognition).
ocr_status recog_extract_item(const void* image, const void* options, ext_item_entry* item);
ocr_status recog_extract_data(const void* image, const void* options, ext_data_entry* data);

// Every set's items over the region's characters, then its data over those of them that
// belong to a recognised line; the result's character count is base_count during the data
// searches. The first failure stops the search; 0 or that status.
ocr_status extract_word(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t base_count);
// One item (search mode 0; occurrences appended) or one data entry (occurrences replaced)
// over the region's characters.
ocr_status extract_item(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_item_entry* item);
ocr_status extract_data(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_data_entry* data);

// An inclusive rectangle scaled down by the factor: left and top rounded down, right and
// bottom up, right and bottom clamped to the last column and row of the reduced image
// (ceil(width / factor), ceil(height / factor)).
void ext_scale_rect(ocr_rect* rect, int32_t factor, int32_t width, int32_t height);
