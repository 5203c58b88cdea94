/*
 * Releases the records of a keyword search from the inside out. The list frees what its keywords
 * and value definitions hold, down to match records and number tables, and each containing array
 * goes last because it is the only way to reach its contents. Each public routine accepts null and
 * ends by zeroing its record, so releasing the same record again finds null arrays and zero
 * counts. The loops test the array before using its count, which lets a partly filled record be
 * released.
 */
#include <string.h>

#include "keyword.src/keyword.h"

namespace {

void free_matches(keyword_match** list, int32_t* count) {
    for (int32_t i = 0; *list && i < *count; ++i) free_keyword_match(&(*list)[i]);
    EXT_FREE(*list);
    *list = nullptr;
    *count = 0;
}

}  // namespace

void free_keyword_match(keyword_match* m) {
    if (!m) return;
    for (int32_t c = 0; m->chars && c < m->char_count; ++c) {
        keyword_char& k = m->chars[c];
        EXT_FREE(k.label_target);
        EXT_FREE(k.label_rank);
        EXT_FREE(k.slot_target);
        EXT_FREE(k.slot_rank);
    }
    EXT_FREE(m->chars);
    EXT_FREE(m->label_target);
    EXT_FREE(m->label_rank);
    EXT_FREE(m->slot_parts);
    EXT_FREE(m->slot_matched);
    for (int i = 0; i < 4; ++i) {
        EXT_FREE(m->slot_links[i]);
        EXT_FREE(m->slot_link_values[i]);
    }
    EXT_FREE(m->slot_area);
    EXT_FREE(m->slot_search_area);
    // The record itself is not freed, since it may be an element of an array; free_matches frees
    // that array afterwards.
    memset(m, 0, sizeof *m);
}

void freenumbertbl(number_table* t) {
    if (!t) return;
    for (int32_t i = 0; t->number_boxes && i < t->number_count; ++i) EXT_FREE(t->number_boxes[i]);
    EXT_FREE(t->number_boxes);
    EXT_FREE(t->number_box_counts);
    EXT_FREE(t->digits);
    EXT_FREE(t->digit_ranks);
    EXT_FREE(t->next_digit);
    EXT_FREE(t->prev_digit);
    EXT_FREE(t->number_of);
    EXT_FREE(t->number_heads);
    memset(t, 0, sizeof *t);
}

void freekeyword(keyword_list* list) {
    if (!list) return;
    for (int32_t i = 0; list->keywords && i < list->keyword_count; ++i) {
        keyword_def& k = list->keywords[i];
        EXT_FREE(k.name);
        free_matches(&k.label_matches, &k.label_match_count);
        free_matches(&k.value_label_matches, &k.value_label_match_count);
        EXT_FREE(k.extra_codes);
        freenumbertbl(&k.numbers);
        EXT_FREE(k.separators);
    }
    // keyword_count bounds both arrays, but each is tested separately because one may exist
    // without the other.
    for (int32_t i = 0; list->value_defs && i < list->keyword_count; ++i) {
        keyword_value_def& v = list->value_defs[i];
        free_matches(&v.patterns, &v.pattern_count);
        freenumbertbl(&v.value_numbers);
        freenumbertbl(&v.found);
        EXT_FREE(v.extract_words);
    }
    EXT_FREE(list->keywords);
    EXT_FREE(list->value_defs);
    EXT_FREE(list->area_numbers);
    memset(list, 0, sizeof *list);
}
