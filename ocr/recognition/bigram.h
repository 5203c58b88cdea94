// Character-bigram models: the forward and backward slots, their file loader and lookups,
// the direction choice by the forward model and the candidate re-ranking of a result.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_work_area;

struct ocr_bigram_next {
    uint16_t code;
    double prob;
};
struct ocr_bigram_entry {
    uint16_t code;
    double prob;
    uint16_t count;
    ocr_bigram_next* next;  // count elements, codes descending
};
struct ocr_bigram_model {
    uint32_t header_word;
    char tag[8];  // "bpr_ver" and the version byte
    uint16_t count;
    double header_prob_a;
    double header_prob_b;
    ocr_bigram_entry* entries;  // count elements, codes descending
};

#define OCR_BIGRAM_HEADER_SIZE 22
#define OCR_BIGRAM_ENTRY_SIZE 8
#define OCR_BIGRAM_NEXT_SIZE 6

// The two process-wide slots (null when empty).
extern ocr_bigram_model* bigram_forward_model;
extern ocr_bigram_model* bigram_backward_model;

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_bigram(const char* forwardPath, const char* backwardPath,
                                                      uint32_t reserved);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_bigram(void);

ocr_bigram_model* bigram_load_model(const char* path, ocr_status* status);
void bigram_free_model(ocr_bigram_model* model);
uint16_t bigram_jis_to_sjis(uint16_t code);

// -1 without a model, 0 for an absent code or pair.
double bigram_pair_prob(uint16_t first, uint16_t second, const ocr_bigram_model* model);
double bigram_pair_prob_forward(uint16_t first, uint16_t second);
double bigram_code_prob(uint16_t code, const ocr_bigram_model* model);
double bigram_code_prob_forward(uint16_t code);

// 0 without a forward model; else 1 and its 8 tag bytes into info (when not null).
int bigram_get_model_info(char* info);

// What one direction's reading gives the choice: the mean forward pair probability of its
// codes (line ends and unread records count as spaces), its line ends and its characters;
// none when it read nothing.
struct bigram_tally {
    double mean = 0.0;
    int separators = 0;
    int characters = 0;
    bool none = false;
};
bigram_tally bigram_tally_codes(const ocr_result_char* chars, uint32_t count);
// 2 (vertical) or 1 (horizontal): a direction that read nothing loses, then far more
// characters win, then line ends, then the higher mean (ties horizontal).
int bigram_pick_direction(const bigram_tally& vertical, const bigram_tally& horizontal);

// The two readings below are the engine core's (../core/bigram_reading.cpp).
// One nested reading of the region and the mean forward pair probability of its codes.
// 0, the reading's status, the fetch's status, or 1 on memory. The result's character
// array stays with the result (engine allocator) on success.
int bigram_read_and_score(const ocr_image_args* image, const ocr_recog_options* options, int32_t widthHint,
                          int32_t heightHint, const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                          void* cutSlot, double* mean, int* separators, int* characters, ocr_result* result,
                          ocr_text_info* info);
// Reads the region vertically and horizontally; 2 (vertical) or 1 (horizontal), or -1 with
// *status. The thread's option and category words are as before on every return.
int bigram_choose_reading(const ocr_image_args* image, const ocr_recog_options* options, int32_t widthHint,
                          int32_t heightHint, const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                          void* cutSlot, ocr_result* horizontalResult, ocr_text_info* horizontalInfo,
                          ocr_result* verticalResult, ocr_text_info* verticalInfo, ocr_status* status,
                          ocr_work_area* work);
// Re-ranks the candidates of each record by its neighbours; 0.
int bigram_score_string(ocr_result_char* chars, int count);
