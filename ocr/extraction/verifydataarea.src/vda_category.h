// Data categories of a data area: the flat list of codes its labels allow (to restrict the
// recognition) and the table of one entry per character position of the pattern, with the
// codes each position allows and whether it may stay empty when read from either end.
// Everything returned is allocated with the engine allocator and owned by the caller.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// The position table, as parallel arrays of position_count entries. codes[i] is null and
// code_counts[i] 0 where any character is allowed; the flags are 'O' (must be filled) or 'A'.
struct vda_position_table {
    uint16_t** codes = nullptr;
    int32_t* code_counts = nullptr;
    BYTE* tail_flags = nullptr;
    BYTE* head_flags = nullptr;
    int32_t position_count = 0;
};

// Codes of the character kinds 1 to 6, in the order they are laid down; kinds 7 and 8 have
// no list (any character). kind_code_count(k) is 0 for those and for unknown kinds.
int32_t vda_kind_code_count(int kind);
// Writes the codes of kind k into out (room for vda_kind_code_count(k)); the number written.
int32_t vda_kind_codes(int kind, uint16_t* out);

// The category of a label list: *count must be 0 on entry and stays 0 (no array) when any
// character is allowed. 0, or 0x10001 with nothing returned.
ocr_status vda_makecategory(const ext_data_label* labels, int32_t label_count, uint16_t** codes, int32_t* count);
// The position table of a label list; n, the characters recognised in the area, bounds the
// runs without a maximum. A run takes at most max(n, 256) positions.
ocr_status vda_makecategorypart(const ext_data_label* labels, int32_t label_count, uint16_t*** codes,
                                int32_t** code_counts, BYTE** tail_flags, BYTE** head_flags,
                                int32_t* position_count, int32_t n);
// The same two from a plain item text (no wildcards).
ocr_status vda_makecategoryitem(const char* item, uint16_t** codes, int32_t* count);
ocr_status vda_makecategorypartitem(const char* item, uint16_t*** codes, int32_t** code_counts, BYTE** tail_flags,
                                    BYTE** head_flags, int32_t* position_count);
// Frees a position table of position_count entries and clears the pointers.
void vda_freecategorypart(uint16_t*** codes, int32_t** code_counts, BYTE** tail_flags, BYTE** head_flags,
                          int32_t* position_count);

// The half-width form of a double-byte code; a voiced or semi-voiced katakana becomes its
// half-width base x 256 + 0xDE or 0xDF. Other codes as the code-page conversion gives them.
uint16_t vda_to_hankaku(uint16_t code);

// Decodes a Shift-JIS text into at most 256 codes; the count, 0 for a text that cannot be
// decoded (or null).
int32_t vda_text_codes(const char* text, uint16_t codes[256]);
