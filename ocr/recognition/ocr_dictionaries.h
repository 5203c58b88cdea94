// The recognition dictionaries: the tables the loader builds from the management files, the
// basic and user dictionaries, the reduction table and the pre-selection mask file, the
// packed templates of the fast detailed matching, and the MQDF dictionary.
#pragma once

#include <stdint.h>

struct ocr_dictionary_set;

#define OCR_FEATURE_DIMS 288
#define OCR_REDUCED_DIMS 16
#define OCR_DIC_RECORD_BYTES 306
#define OCR_DIC_HEADER_BYTES 16
#define OCR_RANGE_KEYS 25
#define OCR_MAX_KEY_LINES 26
#define OCR_REDUCTION_VALUES 4608
#define OCR_FAST_WORDS 72
#define OCR_MASK_BLOCKS 16

// One record of the basic dictionary, by position.
struct ocr_dic_record_index {
    uint16_t code;
    uint16_t ordinal;  // within its run of records with the same code, from 0
    uint16_t record;   // in the file
    uint16_t run;      // from 0, one more at every change of code
};
static_assert(sizeof(ocr_dic_record_index) == 8, "four u16");

// A management file: record count and the half-open record ranges of the range keys, in the
// order "YOKO_ALL" ... "KANJI2".
struct ocr_management_block {
    uint16_t reserved;
    uint16_t count;
    uint16_t ranges[OCR_RANGE_KEYS][2];
};
static_assert(sizeof(ocr_management_block) == 104, "u16, u16, 25 pairs");

struct ocr_dictionary_tables {
    ocr_dic_record_index** record_index;  // N0 entries
    uint32_t mask_words;                  // W
    uint32_t mask_step;                   // Q
    uint32_t** mask_h[OCR_MASK_BLOCKS];   // 256 / Q masks of W words each
    uint32_t** mask_v[OCR_MASK_BLOCKS];
    uint32_t* popcount;                   // 65536 entries
    uint32_t popcount_ready;
    uint16_t mask_counts[OCR_MASK_BLOCKS];
    uint16_t* codes;                      // N
    int8_t* reduced;                      // N x 16, 16-byte aligned
    uint8_t* features;                    // N x 288, 16-byte aligned
    uint32_t* fast;                       // N x 72 (only without SIMD)
    ocr_management_block blocks[6];
    uint8_t* record_buffer;
    uint32_t reduction_ready;
    int16_t* reduction;                   // 16 rows of 288 weights
    uint32_t category_count;              // N
};

struct ocr_mqdf_category {
    uint16_t code;
    uint16_t dimension;     // L (288)
    uint8_t* mean;
    uint16_t eigen_count;   // K
    uint16_t* eigenvalues;  // K codes
    int16_t* eigenvectors;  // K x L
};

struct ocr_mqdf_dic {
    float variance;
    int32_t count;
    int32_t eigenvalue_scale;
    int32_t eigenvector_scale;
    ocr_mqdf_category* categories;
};

// The loader's tables of a set (null before the first load).
ocr_dictionary_tables* ocr_tables(const ocr_dictionary_set* set);

// Paths in the order reduction table, mask file, basic dictionary, basic management file,
// user dictionary 1, its management file, user dictionary 2, its management file. 0, or 1
// (memory), 4 (open), 5 (read), 6 (format or size); on failure nothing is left allocated.
int init_load_dictionaries(const char* const paths[8], unsigned mask, ocr_dictionary_set* set);
void init_free_dictionaries(ocr_dictionary_set* set);
void init_free_mask_set_a(ocr_dictionary_tables* t);
void init_free_mask_set_b(ocr_dictionary_tables* t);

// 0, 1, 4, 5 or 6 (fewer than 4608 values).
int reduction_load_table(const char* path, ocr_dictionary_set* set);

int fastdetailmatch_build(uint32_t** out, const uint8_t* features, uint32_t count);
void fastdetailmatch_free(uint32_t** table);
void fastdetailmatch_pack_input(const uint8_t* feature, uint32_t packed[OCR_FAST_WORDS]);
// City-block distance between a packed template and a packed input (features clamped to 63).
uint32_t fastdetailmatch_distance(const uint32_t* packedTemplate, const uint32_t* packedInput);

// 0, 0x20001, 0x20004, 0x20005 or 0x20006.
int mqdf_load_dictionary(const char* path, ocr_mqdf_dic* dic);
void mqdf_free_dictionary(ocr_mqdf_dic* dic);
// Loads the set's MQDF dictionary in place of a previous one (the record is made on first use).
int mqdf_load_into_set(const char* path, ocr_dictionary_set* set);
void mqdf_free_set(ocr_dictionary_set* set);
// Index of the category of a code (the trailing code-0 fallback excluded), or -1.
int mqdf_find_category(const ocr_mqdf_dic* dic, uint16_t code);
// Distances, saturated at 0xFFFF; mqdf_distance_with_mean answers -1 on memory failure.
uint16_t mqdf_distance(const uint8_t* feature, const ocr_mqdf_category* c, const ocr_mqdf_dic* dic);
uint16_t mqdf_distance_simd(const uint8_t* feature, const ocr_mqdf_category* c, const ocr_mqdf_dic* dic);
int32_t mqdf_distance_with_mean(const uint8_t* feature, const uint8_t* mean, const ocr_mqdf_category* c,
                                const ocr_mqdf_dic* dic);
