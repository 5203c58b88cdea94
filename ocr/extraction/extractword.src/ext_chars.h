// The characters of a document result for the extract-word extraction: area cuts, merging a
// second recognition pass, pruning to found keywords, item and datum pairing with its
// distance and obstacle tests, and the result writers.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// One pairing of a found item with a found datum; both records are the tuple's own, what
// they point at is borrowed from the keyword set.
struct ext_tuple {
    ext_item_entry* item;
    ext_data_entry* data;
};
struct ext_tuple_list {
    ext_tuple** tuples;
    int32_t count;
};

// Limits of the distance test: above, below, left, right after one unread word; 0 off, a
// negative limit none, L > 0 at most resolution x L x 50 / 400 pixels.
struct ext_distance_limits {
    int32_t unused;
    int32_t above, below, left, right;
};

// The document's characters inside the region, of real codes, touching no hint rectangle:
// a new array of the document's records. 0 or 0x10001.
ocr_status ext_extractareacharacter(ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                                    const ocr_document_structure* doc, ocr_doc_char*** chars, int32_t* count);
// Frees the temporary result's characters that repeat one of the document's (the same box
// when code_count is 0, or touching boxes with equal full-width codes). Always 0.
ocr_status ext_deleteduplicatecharacter(ocr_document_structure* doc, ocr_document_structure* temporary,
                                        int32_t code_count);
// Frees repeated characters (same box, same full-width code) of one result. Always 0.
ocr_status ext_deleteequivalentcharacter(ocr_document_structure* doc);
// The document's characters followed by the temporary ones (owners cleared), in a new array.
ocr_status ext_addocrcharacter(const ocr_document_structure* doc, ocr_document_structure* temporary,
                               ocr_doc_char*** merged, int32_t* merged_count);
// Keeps the characters from `first` on that an item occurrence lists; frees the others.
void ext_cut_chars(ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t first);

// One tuple list per set in lists (set_count entries, zeroed by the caller). 0 or 0x10001.
ocr_status get_tuples(const ocr_document_structure* doc, const ext_keyword_set* sets, int32_t set_count,
                      ext_tuple_list* lists);
// Frees the tuples, their records, the lists and the array (engine-allocated); null allowed.
ocr_status ext_freetuple(ext_tuple_list* lists, int32_t set_count);

// Text blocks of every occurrence (kind 8, 9) or of every character (kind -10), owned by the
// current area record, each with one new cell-tag record. 0 or 0x10001.
ocr_status ext_setitemresult(const ext_item_entry* items, int32_t count, int32_t factor, ocr_document_structure* doc,
                             int32_t* blocks);
ocr_status ext_setdataresult(const ext_data_entry* data, int32_t count, int32_t factor, ocr_document_structure* doc,
                             int32_t* blocks);
ocr_status ext_setcharresult(int32_t factor, ocr_document_structure* doc, int32_t* blocks);

// The gap from a to b in the direction (0 left, 1 right, 2 above, 3 below), or -1.
int32_t ext_getdirectiondistance(const ocr_rect* a, const ocr_rect* b, const ext_distance_limits* limits,
                                 int32_t resolution, int32_t direction);
// 1 when a character other than a colon or corner bracket lies between the boxes.
int32_t ext_checkcharbetween(const ocr_document_structure* doc, const ocr_rect* a, const ocr_rect* b);

// Appends n text blocks of the kind to the document, owned by its current area record (all
// or none), each with a zeroed cell-tag record also listed in the document's cell-tag list
// when tagged; *first gets the index of the first new block. 0 or 0x10001 (blocks made stay).
ocr_status ext_append_text_blocks(ocr_document_structure* doc, int32_t n, int32_t kind, bool tagged,
                                  int32_t* first);
// Element list of the block: n zeroed records. 0 or 0x10001.
ocr_status ext_block_elements(ocr_doc_block* block, int32_t n);
// Removes the freed characters (sorted pointers) from every cell-tag record of the document.
void ext_forget_freed_chars(ocr_document_structure* doc, ocr_doc_char* const* freed, int32_t freed_count);
