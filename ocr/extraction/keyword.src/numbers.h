// Numbers and dates of the keyword values: the page characters a keyword admits as value
// characters, their chaining into numbers, the number boxes, and the characters of the
// value patterns; then the extract words of the date and company paths with their labels,
// cliques, placeholder numbers and overlap rules. Page characters are those of the
// document's character list; area numbers hold one int32 per page character.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"

// ---- Numbers and dates.

// The characters of the page that the keyword admits in the column (0 label path, 1 value
// path), in page order, with the rank that admitted them: exactly sized arrays, or null and
// 0. The company path passes its extract words and patterns, whose live slots' characters
// are excluded. 0 or 0x10001 (nothing returned).
ocr_status extractnumber(int32_t resolution, const ocr_document_structure* doc, const keyword_def* keyword,
                         uint16_t** digits, uint16_t** ranks, int32_t* count, int32_t column,
                         const extract_word_entry* words, int32_t word_count, const keyword_match* patterns,
                         int32_t pattern_count);
// Chains the rank-0 characters by their left edges and numbers them; numbers whose boxes
// overlap are joined behind each other (each keeps its own head entry). 0, or 0x10001 with
// the link arrays released and cleared.
ocr_status makelink(int32_t resolution, const ocr_document_structure* doc, const uint16_t* digits,
                    const uint16_t* ranks, int32_t digit_count, int32_t** next, int32_t** prev, int32_t** number_of,
                    int32_t** heads, int32_t* number_count, const int32_t* area_numbers);
// Links characters of rank up to max_rank that still lack a neighbour, splicing chains;
// unnumbered characters take the number of the one before them. Always 0.
ocr_status makelinkrank(int32_t resolution, const ocr_document_structure* doc, const uint16_t* digits,
                        const uint16_t* ranks, int32_t digit_count, int32_t* next, int32_t* prev, int32_t* number_of,
                        int32_t* heads, int32_t* number_count, int32_t max_rank, const int32_t* area_numbers);
// Cuts numbers after a pattern's last character and before its first one. Always 0.
ocr_status cutnumberbykeyword(const ocr_document_structure* doc, const keyword_value_def* value,
                              number_table* table);
// Chains rank-0 characters to their nearest page neighbour when that one is admitted too.
ocr_status maketruelink(int32_t resolution, const ocr_document_structure* doc, const uint16_t* digits,
                        const uint16_t* ranks, int32_t digit_count, int32_t** next, int32_t** prev,
                        int32_t** number_of, int32_t** heads, int32_t* number_count, const int32_t* area_numbers);
// The box list of every number: the whole number, then the prefixes ending before each
// character admitted by a later candidate (not the second one), longest first. 0 or 0x10001.
ocr_status setnumbertblarea(const ocr_document_structure* doc, number_table* table);
// The page characters equal to a character of the value's patterns, rank 0. 0 or 0x10001.
ocr_status extractdate(int32_t resolution, const ocr_document_structure* doc, const keyword_value_def* value,
                       uint16_t** chars, uint16_t** ranks, int32_t* count);

// ---- Date and company-name estimation over extract words.

ocr_status makeextractword(const ocr_document_structure* doc, keyword_value_def* value);
ocr_status addextractwordnumber(const ocr_document_structure* doc, keyword_value_def* value);
ocr_status setlabelextractword(const extract_word_entry* words, int32_t word_count, keyword_match* patterns,
                               int32_t pattern_count);
ocr_status consistencyestimationdate(const extract_word_entry* words, int32_t word_count, int32_t resolution,
                                     keyword_match* patterns, int32_t pattern_count);
ocr_status consistencyestimationcompany(const extract_word_entry* words, int32_t word_count, int32_t resolution,
                                        keyword_match* patterns, int32_t pattern_count, int32_t permille);
ocr_status setnumbercompany(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                            int32_t word_count, int32_t resolution);
ocr_status checksameareadate(const ocr_document_structure* doc, keyword_match* patterns, int32_t pattern_count,
                             const extract_word_entry* words, int32_t word_count, const uint16_t* digits,
                             const int32_t* area_numbers);
ocr_status setkeywordareadate(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                              int32_t word_count);
ocr_status deleteoverlapdate(keyword_match* patterns, int32_t pattern_count);
ocr_status deleteoverlapcompany(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                                int32_t word_count);
