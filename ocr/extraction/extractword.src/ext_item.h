// Item extraction of the extract-word extraction: the keyword record of an item, its
// horizontal and vertical search over the region's characters and the occurrences it
// appends; the pattern records of the data labels.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"
#include "logical/word_extract.h"

// The longest keyword or label text taken, in characters.
constexpr int32_t kExtMaxKeywordChars = 256;

// The characters of a text's first token as 16-bit codes (lead x 256 + trail, or the byte),
// at most kExtMaxKeywordChars; a broken character ends the token. The number of codes.
int32_t ext_token_codes(const char* text, uint16_t* codes);

// Re-admission in the horizontal pass: slots that the pitch and insertion checks rejected
// come back, and once the pass's occurrences are appended, verify gets the item with one
// flag per occurrence (above 0: a re-admitted one, to be verified or removed) and the area
// numbers of the region characters (the document's list during the call).
struct ext_item_readmission {
    ocr_status (*verify)(void* context, ocr_document_structure* doc, const int32_t* area_numbers,
                         ext_item_entry* item, int32_t* flags);
    void* context;
};

// Searches the item among the region characters (the document's own records) and appends
// its occurrences; the document's character list is the region's during the call.
ocr_status sub_extract_item(int32_t resolution, ocr_doc_char** chars, int32_t count, ocr_document_structure* doc,
                            ext_item_entry* item, int32_t search_mode,
                            const ext_item_readmission* readmission = nullptr);
// The keyword record of an item (match zeroed by the caller). 0 or 0x10001.
ocr_status ext_setkeyword(const ext_item_entry* item, keyword_match* match);
// With remembered: the slot values before the pitch and insertion checks (one per slot, 0
// for a slot of more than one part), restored into the slots those checks rejected; the
// array (engine-allocated) is the caller's.
ocr_status sub_extract_item_yoko(int32_t resolution, ocr_document_structure* doc, keyword_match* match,
                                 const int32_t* cells, int32_t multiple, int32_t consistency_permille,
                                 int32_t min_match_permille, int32_t search_mode, int32_t** remembered = nullptr);
ocr_status sub_extract_item_tate(int32_t resolution, ocr_document_structure* doc, keyword_match* match,
                                 const int32_t* cells, int32_t multiple, int32_t consistency_permille,
                                 int32_t min_match_permille);
// Appends one occurrence per live slot of each record to its entry (parallel arrays).
// 0, or 0x10001 (the entry keeps its old occurrences).
ocr_status ext_setitemextractinfo(ocr_doc_char* const* chars, int32_t count, const keyword_match* matches,
                                  int32_t entry_count, ext_item_entry* items, int32_t direction);
// All labels of a data entry as one pattern ("*" code 0). 0 or 0x10001.
ocr_status ext_setdateitem(const ext_data_entry* data, keyword_match* match);
// One label as a pattern and its kinds as the class flags of def. 0 or 0x10001.
ocr_status ext_setdateitemhier(const ext_data_entry* data, keyword_def* def, keyword_match* match, int32_t label);
