// The Bayes dictionary that re-ranks the best candidates of the basic dictionary.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_work_area;

#define OCR_BAYES_RECORDS 3525
#define OCR_BAYES_MAX_VECTORS 20

// One record per code run of the basic dictionary, in run order.
struct ocr_bayes_record {
    uint16_t code;
    uint8_t mean[288];
    uint16_t eigenvalues[OCR_BAYES_MAX_VECTORS];  // the first n are stored
    int8_t* eigenvectors;                         // n x 288
    int32_t weight_h;
    int32_t weight_g;
};

struct ocr_bayes_dictionary {
    ocr_bayes_record* records;
    int32_t record_count;
    float variance;   // mean of all stored eigenvalues
    int32_t n;        // eigenvectors stored per record (at most 20)
    int32_t k;        // eigenvectors used; 0 switches re-ranking off
    int32_t rerank;   // candidates re-ranked
};

// Score of a feature against record c with k eigenvectors (smaller is closer).
float bayes_score(const uint8_t* feature, const ocr_bayes_record* c, const ocr_bayes_dictionary* dic);
// Re-ranks `count` (category, distance) pairs sorted by distance (basic categories only) in
// place into (code, distance) pairs; answers the new count (0 when memory runs out).
int bayes_rerank(const uint8_t* feature, ocr_candidate* pairs, int count, ocr_work_area* work);
