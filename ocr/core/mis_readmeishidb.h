// Business-card matching: the card database "meishi_db.txt", card scores and the ranking.
#pragma once

#include <cstdint>

#include "extraction_helpers.h"

struct mis_card_entry {
    int32_t number;
    uint32_t score;
    int32_t* weights;  // one per keyword line, engine block
};

// Reads the database: 0, 0x10000 (missing, unreadable or without cards) or 0x10001. What was
// allocated before a failure is left in *sets / *cards for mis_free_cards.
ocr_status mis_readmeishidb(const char* file_name, ext_keyword_set** sets, uint32_t* card_count,
                            mis_card_entry** cards);
void mis_calc_card_scores(const ext_keyword_set* sets, uint32_t card_count, mis_card_entry* cards);
// 0 or 0x10001; *wanted is lowered to the card count, nothing is allocated when it is 0.
ocr_status mis_setmatchresult(const ext_keyword_set* sets, uint32_t card_count, const mis_card_entry* cards,
                              mis_match_entry** out, uint32_t* wanted);
void mis_free_cards(ext_keyword_set* sets, uint32_t card_count, mis_card_entry* cards);
