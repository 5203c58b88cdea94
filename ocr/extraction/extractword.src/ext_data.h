// Data extraction of the extract-word extraction: a data entry's labels as one pattern of
// literal characters and runs, found among the region's characters; the whole region or
// every cell as the datum.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"
#include "logical/word_extract.h"

// Replaces the entry's occurrences by those found among the region characters (the
// document's own records; the document's character list is the region's during the call).
ocr_status sub_extract_data(int32_t resolution, ocr_doc_char** chars, int32_t count, ocr_document_structure* doc,
                            ext_data_entry* data);
// The whole region (take_all 1) or every area holding a non-separator (take_all 2) as one
// occurrence each, holding copies of the character records. The copies live in the block
// of the occurrence's character list, so the release of that list frees them too.
ocr_status ext_setalldata(ocr_doc_char* const* chars, int32_t count, ext_data_entry* data);
ocr_status ext_setalldatacell(ocr_document_structure* doc, ocr_doc_char** chars, int32_t count, ext_data_entry* data);

// Runs of admitted characters (page indexes): mutual nearest neighbours within resolution x
// merge / 400 pixels, on one line, not separated by another character; with in_cell 1 only
// within one area. The link arrays are new, indexed by admitted character. 0 or 0x10001.
ocr_status ext_maketruelink(int32_t resolution, const ocr_document_structure* doc, const uint16_t* admitted,
                            int32_t count, int32_t** next, int32_t** prev, int32_t** run_of, int32_t** heads,
                            int32_t* run_count, const int32_t* area_numbers, int32_t in_cell, int32_t merge);
// Dissolves runs shorter than minimum or (maximum > 0) longer than maximum. Always 0.
ocr_status checknumberlength(int32_t* next, int32_t* prev, int32_t* run_of, int32_t* heads, int32_t* run_count,
                             int32_t minimum, int32_t maximum);
// The labels' number tables joined into the common one (run boxes move). 0 or 0x10001.
ocr_status ext_hiertoone(keyword_value_def* common, keyword_value_def* labels, int32_t label_count);
// Placeholder ranges per pattern character: the extract-word indexes of its label's runs.
ocr_status ext_extractwordstartend(int32_t** start, int32_t** end, const keyword_value_def* common,
                                   const keyword_value_def* labels, int32_t label_count);
ocr_status setnumberdata(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                         int32_t word_count, int32_t resolution, const int32_t* start, const int32_t* end);
ocr_status ext_addkeywordonlynumber(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                                    int32_t word_count, int32_t resolution, const int32_t* start, const int32_t* end);
ocr_status checkdatagap(int32_t resolution, keyword_match* patterns, int32_t pattern_count,
                        const extract_word_entry* words, int32_t word_count, int32_t merge);
// The live slots of the common pattern as the entry's occurrences (the old ones released).
ocr_status ext_setdataextractinfo(ocr_doc_char* const* chars, int32_t count, const int32_t* area_numbers,
                                  const keyword_value_def* common, ext_data_entry* data);
