// Item and data extraction for the evaluation and the version-2 keyword pass: the extended
// entries are searched through work entries of the plain layout, and what is found is kept
// as extended occurrences holding whole character copies. Mode 0 (the evaluation) reads the
// page once more for the items, scales the copies to full resolution and may verify the
// areas found; modes 1 to 3 are the item search mode.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "extraction_helpers.h"
#include "logical/word_extract.h"

// The page recognition of the mode-0 item search (image argument, options, document, code
// list and count, recognition mode): it appends its characters to the document's list. It is
// ext_makeresult; tests that give pages of characters without a page image, or make the
// reading fail, put in another (null puts ext_makeresult back).
using ewe_makeresult_fn = ocr_status (*)(const ocr_document_input* input, const void* options,
                                         ocr_document_structure** doc, const uint16_t* codes, int32_t code_count,
                                         int32_t mode);
void ewe_set_makeresult(ewe_makeresult_fn fn);

// extract_items_all and extract_data_for_item are declared with the other entries the
// logical-structure steps call.

// The excluded boxes as hint rectangles of one search box: the part inside it of each box
// that overlaps it, in list order (out has room for count). The number written.
int32_t ewe_clip_excluded(const ocr_rect& box, const ocr_rect* excluded, int32_t count, ocr_rect* out);

// Copies of the page's characters, in list order, in one block with the list: _v1 with both
// boxes in the pixels of the document's text image (by vda_text_scale: left and top on the
// first text-image pixel of theirs, right and bottom on the last, clipped to the text image's
// region end when there is a text image), _v2 unchanged. 0, or 0x10001.
ocr_status ewe_setcharssubpixel_v1(const ocr_document_structure* doc, ocr_doc_char*** copies, int32_t* count);
ocr_status ewe_setcharssubpixel_v2(const ocr_document_structure* doc, ocr_doc_char*** copies, int32_t* count);

// The item entries searched among the region's characters, each through a work item whose
// occurrences become the entry's extended ones; on a failure no entry keeps any. _v1 (mode
// 0) searches an entry asking for it with verified re-admission against the character
// copies, the hint rectangles kept out of the grown areas; _v2 always searches plainly, with
// the mode as search mode.
ocr_status sub_extract_items_v1(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                const ocr_rect* hints, int32_t hint_count, ocr_doc_char* const* copies,
                                int32_t copy_count, ocr_doc_char** chars, int32_t char_count,
                                ext_ex_item_entry* const* items, int32_t count, int32_t mode);
ocr_status sub_extract_items_v2(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                ocr_doc_char** chars, int32_t char_count, ext_ex_item_entry* const* items,
                                int32_t count, int32_t mode);

// The plain item search with the re-admission of rejected horizontal slots, kept only when
// their item area verifies against the character copies.
ocr_status sub_extract_verify_item(int32_t resolution, ocr_doc_char** chars, int32_t char_count,
                                   ocr_document_structure* doc, const void* options, const ocr_rect* hints,
                                   int32_t hint_count, ocr_doc_char* const* copies, int32_t copy_count,
                                   ext_item_entry* item, int32_t mode);

// Occurrences of the plain layout as extended ones: out receives count records (whole
// character copies, the flag lists moved); the plain lists are released, the records
// cleared. 0, or 0x10001 (the records converted so far are in out).
ocr_status ewe_extend_occurrences(ext_extract_info* infos, int32_t count, ext_ex_extract_info* out);
// Releases extended occurrences with their lists and the array, and clears the entry's.
void ewe_free_extended(ext_ex_extract_info** infos, int32_t* count);

// The fields a plain and an extended occurrence have alike, from one to the other; the flag
// lists change hands (cleared in from). The characters are the caller's.
template <class From, class To>
void ewe_move_common(From& from, To& to) {
    to.area = from.area;
    to.e_area = from.e_area;
    to.w_num = from.w_num;
    to.marks_a = from.marks_a;
    to.mark_a_count = from.mark_a_count;
    to.marks_b = from.marks_b;
    to.mark_b_count = from.mark_b_count;
    to.rate = from.rate;
    to.lineage = from.lineage;
    to.cell_no = from.cell_no;
    to.tate = from.tate;
    to.density = from.density;
    from.marks_a = from.marks_b = nullptr;
    from.mark_a_count = from.mark_b_count = 0;
}
