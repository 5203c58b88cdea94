// The clique search over label compatibility matrices and the pair tests that fill them.
// A matrix is n x n int32 in row-major order, non-zero for a compatible pair, with a zero
// diagonal; the pair tests write 1 into both [i][j] and [j][i].
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"

// Every maximal clique of the matrix (pivot by fewest disconnections), at most cap of them
// (cap lowered to n^3): *rows gets count rows of n + 1 int32, the members in selection
// order then -1 to the end of the row; the caller frees them with ocr_mem_free. 0, or
// 0x3D03E9 when memory runs out (nothing returned).
ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* count, int32_t** rows, int32_t cap);

// Pair tests of the keyword search: labels of different keyword characters whose page
// characters follow each other in writing order in one area, with centres across the
// direction less than t apart and, when g is not 0, a gap of at most g x (position
// difference) x the larger width (height).
void makelabellinkyoko(const ocr_document_structure* doc, const keyword_match* match, int32_t t, int32_t g,
                       const int32_t* area_numbers, int32_t* matrix);
void makelabellinktate(const ocr_document_structure* doc, const keyword_match* match, int32_t t, int32_t g,
                       const int32_t* area_numbers, int32_t* matrix);

// The pair test of a date or company pattern window over extract words: the later word
// right of the earlier one, within G for adjacent pattern characters, centres within t.
void makedatelink(const extract_word_entry* words, const keyword_match* window, int32_t t, int32_t gap,
                  int32_t* matrix);
// Drops the labels without a partner from every pattern with two or more literal
// characters; 0 or 0x10001.
ocr_status ext_reducelabelextractword(const extract_word_entry* words, int32_t word_count, int32_t resolution,
                                      keyword_match* patterns, int32_t pattern_count);
// Puts each character's labels in order of their word's top, then rebuilds the list.
void sortlabeltop(const extract_word_entry* words, int32_t word_count, keyword_match* match);
// A window of the source's labels: per character from its start offset on, then taken one
// at a time by smallest top up to the budget. The window's label arrays point into the
// source's; 0, or 0x10001 (its character array cannot be made).
ocr_status ext_makesubkeyword(const extract_word_entry* words, int32_t word_count, const keyword_match* source,
                              const int32_t* offsets, int32_t budget, keyword_match* window);
