// Character classification over the loaded dictionaries: pre-selection masks, coarse and
// detailed city-block stages, Bayes re-ranking or a plain cut, the code filter and MQDF
// re-scoring.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_work_area;
struct ocr_code_restriction;
struct ocr_feature_vector;

#define OCR_MAX_RANGES 21
#define OCR_REJECT_ENTRIES 20
#define OCR_MAX_CANDIDATES 70

struct ocr_category_range {
    uint32_t start, end;  // half-open, global category indices
};

struct ocr_category_range_list {
    int32_t basic_count;
    ocr_category_range basic[OCR_MAX_RANGES];
    int32_t user_count;
    ocr_category_range user[OCR_MAX_RANGES];
};

// A classification result: the count and the caller's pairs (room for at least 20).
struct ocr_cand_list {
    uint16_t count;
    ocr_candidate* pairs;
};

// 1 when added (or empty), 0 when a > b or the list is full.
int recogexecute_add_range(ocr_category_range* ranges, int32_t* count, uint32_t a, uint32_t b);
// 1, or 0 when a range is reversed or a list overflows.
int recogexecute_build_ranges(ocr_category_range_list* list, const ocr_work_area* work);
// 0 or 1 (memory).
int recogexecute_match(const ocr_feature_vector* feature, const ocr_feature_vector* reduced, ocr_cand_list* out,
                       const ocr_code_restriction* restriction, int a, ocr_matching_info* info,
                       const ocr_category_range_list* ranges, ocr_work_area* work);
// 0, 1 (memory) or 6 (ranges cannot be built).
int recogexecute_classify_char(const ocr_feature_vector* feature, const ocr_feature_vector* reduced,
                               ocr_cand_list* out, const ocr_code_restriction* restriction, int a,
                               ocr_matching_info* info, ocr_work_area* work);

// The post-correction's rejection of codes without a half-width form (category word, code):
// 0xFFFF rejects. The post-correction's charpost_reject_code; tests may point it elsewhere
// (null: the filter keeps all).
extern uint16_t (*recogexecute_reject_code)(uint32_t categoryWord, uint16_t code);

// Sums of absolute differences over 288 bytes: SSE2 where built for x86, else plain.
uint32_t recogexecute_detail_distance(const uint8_t* feature, const uint8_t* templ);

// Recognition of a sample area for the page-orientation decision, through the engine's own
// text exports (the body is the core's, ../core/ocrapi_text_area.cpp): reading mode 2, every category of the basic dictionary. On success (1) the
// result's character array (engine allocator, the caller frees it) and count hold the
// characters; the other arrays stay empty. 0 on any failure, with nothing left allocated.
int recogexecute_recognize_text_area(const ocr_image_args* image, ocr_result* result);
// The sum of the best-candidate distances of the result's characters, spaces, separators,
// end records and empty records left out; 0 without characters. Lower reads better.
int64_t recogexecute_sum_char_scores(const ocr_result* result);
