// The Bayes classifier's dictionary at the head of the dictionary set, and its loader.
#pragma once

#include <stdint.h>

#define OCR_BAYES_CLASSES 3525
#define OCR_BAYES_VECTOR 288
#define OCR_BAYES_MAX_BLOCKS 20
#define OCR_BAYES_RECORD_BYTES (4 + OCR_BAYES_VECTOR * 3 + OCR_BAYES_MAX_BLOCKS * OCR_BAYES_VECTOR)

// Tables in record order; the classifier indexes them by class (r x 288, r x n x 288).
struct ocr_bayes_dictionary {
    uint16_t* codes;        // one character code per record
    uint8_t* bytes;         // 288 bytes per record
    uint16_t* candidates;   // the first n words of every record's word vector
    uint8_t* blocks;        // n blocks of 288 bytes per record
    int32_t* values1;       // the class values
    int32_t* values2;       // a second copy
    float mean;             // of all 3525 x 288 words
    int32_t block_count;
    int32_t params[2];      // set by zuvo_ocr_bayes_paramset
};

// The process-wide record (the dictionary set's head points at it); never null.
ocr_bayes_dictionary* bayes_dictionary();
