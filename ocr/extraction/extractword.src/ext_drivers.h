// The extract-word drivers: the items and data of keyword sets searched among the
// characters of a region of a document result.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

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
