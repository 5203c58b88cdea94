// Shared records of character recognition: one candidate of a character's ranked list.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// One candidate: a character code and its distance (smaller is better). Special codes:
// (0xFFFF, 0xFFFF) unrecognised, 0xFFFD too small to classify (also the head of a list
// left empty), 0xFFFE a placeholder that packing removes, 10/11/12 control codes of the
// result stream. An entry with code 0 ends a list; the places after it hold (0, 0xFFFF).
// The same layout as the result records' candidates, so line candidate arrays are lists.
typedef ocr_candidate ocr_cand_entry;
static_assert(sizeof(ocr_cand_entry) == 4, "a candidate is two 16-bit words");

#define OCR_CAND_UNRECOGNISED 0xFFFFu
#define OCR_CAND_TOO_SMALL 0xFFFDu
#define OCR_CAND_PLACEHOLDER 0xFFFEu

// Entries per lattice node and per character of a line.
#define OCR_LATTICE_CANDIDATES 70
#define OCR_CHAR_CANDIDATES 10
