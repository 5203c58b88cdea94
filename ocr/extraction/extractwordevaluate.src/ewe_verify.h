// Area verification of found occurrences: an occurrence's area is grown over the
// neighbouring characters of its rows, read again and matched against what its entry
// expects (the data labels or the item keyword); an answer rewrites the occurrence. The
// matchers read the document's text image with the character copies (copies of the page's
// characters in text-image pixels); answers come back in page pixels, by the scale of the
// document's text image (vda_text_scale).
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"
#include "verifydataarea.src/vda_scale.h"

// A pointer list of n zeroed character records whose records live in the list's own block,
// so that releasing the list releases them (null when memory runs out).
ocr_doc_char** ewe_new_char_copies(int32_t n);

// Every occurrence of the data entry whose labels give a category or a literal and whose
// box holds no character foreign to it: grown inside the search box (avoiding the excluded
// boxes), matched, and rewritten from the first kept answer. The loop goes on after a
// failed occurrence; the first failure (or 0) is returned.
ocr_status ewe_verifydataarea(const void* options, ocr_document_structure* doc, ocr_doc_char* const* copies,
                              int32_t copy_count, const ocr_rect* search_box, const ocr_rect* excluded,
                              int32_t excluded_count, ext_data_entry* data);
// The flagged (above 0) horizontal one-part occurrences of the item, grown inside their
// block area avoiding the hints and the object boxes apart from the occurrence, matched
// against the keyword (read restricted to its codes when restricted is set) and kept only
// when both scores reach the item's minimum-match per mille; a verified occurrence is
// rewritten, its area completed, its flag set to 0. The first failure ends the loop.
ocr_status ewe_verifyitemareaflag(const void* options, ocr_document_structure* doc, ocr_doc_char* const* copies,
                                  int32_t copy_count, const ocr_rect* hints, int32_t hint_count, ext_item_entry* item,
                                  int32_t* flags, int32_t restricted, const int32_t* area_numbers);
// Removes the occurrences whose flag is 1 or more (their lists released), keeping the
// others in order. Always 0.
ocr_status ewe_deleteitemextractinfoflag(ext_item_entry* item, const int32_t* flags);

// Grows the box sideways over the page's characters of its rows that lie within factor x
// the average character width (twice the height without characters), inside the bounds,
// touching no excluded box, no character off its rows and no layout block it did not
// already touch. 0, or 0x10001.
ocr_status ewe_setsearcharea(const ocr_rect* box, int32_t char_count, const ocr_rect* bounds, const ocr_rect* excluded,
                             int32_t excluded_count, float factor, const ocr_document_structure* doc, ocr_rect* out);
// Rewrites the occurrence from the first of the kept answers (answer characters in
// text-image coordinates, taken back to page pixels by f): box, characters (owned copies), ranks, flags and
// ratios. Nothing changes without an answer or when the answer's box is the occurrence's.
// 0, or 0x10001 with the occurrence unchanged.
ocr_status ewe_setextractinfo(ocr_doc_char* const* chars, uint16_t* const* codes, const int32_t* code_counts,
                              int32_t position_count, int32_t* const* columns, int32_t answer_count, vda_scale f,
                              ext_extract_info* occurrence);
// 1 when a page character overlapping the occurrence's box is none of its own (by box).
int32_t ewe_has_foreign_chars(const ocr_document_structure* doc, const ext_extract_info* occurrence);
// The innermost layout area around the expected box, widened until it holds it (the page
// box at most). Always 0.
ocr_status ewe_find_block_area(const ocr_doc_area* page, const ocr_rect* expected, ocr_rect* out, int32_t* depth);
// The boxes of the page's objects: the sub-areas of text areas (kind 1) and the blocks of
// kinds 2 to 5, in block order; a new array (null when empty). 0, or 0x10001.
ocr_status ewe_setoutarea(const ocr_document_structure* doc, ocr_rect** boxes, int32_t* count);

// Boxes overlap unless one lies wholly left of, right of, above or below the other.
inline bool ewe_overlaps(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
