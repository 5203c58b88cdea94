/*
 * Copies and releases an attribute made of seven blocks, some of which own lists. The copy
 * duplicates each block whole, which first leaves its list pointers aimed at the source, and then
 * replaces each list by one of its own. Character and text lists are copied down to their strings,
 * while node lists get a new pointer array over the same nodes. After a failed copy the target
 * holds only memory of its own, and the caller releases it with ls_free_attribute.
 */
#include "attribute.h"

#include "logical_alloc.h"

namespace {

// Copies the top level only: pointers inside the block still refer to the source's data.
template <class T>
T* dup_block(const T* s) {
    T* d = LS_ALLOC(T, 1);
    if (d) *d = *s;
    return d;
}

// A list of 3-byte character entries; a count of 0 or less gives null.
bool dup_chars(char*** list, int32_t count) {
    // The field comes in holding the source's list and goes out holding the copy. It is set to
    // null first so that a failed allocation does not leave the source's list to be freed through
    // the target.
    char** src = *list;
    *list = nullptr;
    if (count <= 0 || !src) return true;
    char** d = LS_ALLOC(char*, count);
    if (!d) return false;
    *list = d;
    for (int32_t i = 0; i < count; ++i) {
        // Skipped entries are never written, so the copy counts on LS_ALLOC returning zeroed
        // memory.
        if (!src[i]) continue;
        if (!(d[i] = LS_ALLOC(char, 3))) return false;
        // An entry is two bytes of character code and a terminator; the terminator is written here
        // rather than taken from the source.
        std::memcpy(d[i], src[i], 2);
        d[i][2] = '\0';
    }
    return true;
}

bool dup_groups(ls_attr_text_group*** list, int32_t count) {
    ls_attr_text_group** src = *list;
    *list = nullptr;
    if (count <= 0 || !src) return true;
    ls_attr_text_group** d = LS_ALLOC(ls_attr_text_group*, count);
    if (!d) return false;
    *list = d;
    for (int32_t i = 0; i < count; ++i) {
        if (!src[i]) continue;
        if (!(d[i] = LS_ALLOC(ls_attr_text_group, 1))) return false;
        // A group without texts is kept as an empty group, so the positions in the list still
        // match the source.
        if (src[i]->count <= 0 || !src[i]->texts) continue;
        if (!(d[i]->texts = LS_ALLOC(char*, src[i]->count))) return false;
        d[i]->count = src[i]->count;
        for (int32_t k = 0; k < src[i]->count; ++k)
            if (src[i]->texts[k] && !(d[i]->texts[k] = ls_strdup(src[i]->texts[k]))) return false;
    }
    return true;
}

bool dup_nodes(ls_meta_node*** list, int32_t count) {
    ls_meta_node** src = *list;
    *list = nullptr;
    if (count <= 0 || !src) return true;
    if (!(*list = LS_ALLOC(ls_meta_node*, count))) return false;
    // The nodes themselves are shared and must outlive the copy's use of them.
    std::memcpy(*list, src, size_t(count) * sizeof(ls_meta_node*));
    return true;
}

void free_chars(char** list, int32_t count) {
    if (!list) return;
    // A list cut short by a failed copy has null entries at its end, so the full count can be
    // walked.
    for (int32_t i = 0; i < count; ++i) LS_FREE(list[i]);
    LS_FREE(list);
}

void free_groups(ls_attr_text_group** list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; ++i) {
        if (!list[i]) continue;
        free_chars(list[i]->texts, list[i]->count);
        LS_FREE(list[i]);
    }
    LS_FREE(list);
}

}  // namespace

ocr_status ls_copy_attribute(const ls_attribute* s, ls_attribute* t) {
    // The target is overwritten without being released, so it must not own blocks when it comes
    // in.
    if (!t || !s) return 0x10000u;
    *t = ls_attribute{};
    // The blocks exist all together or not at all: seven nulls copy as an empty attribute with
    // result 0, while a mixture is refused with 0x10000.
    if (!s->general && !s->mode && !s->string && !s->cell && !s->position && !s->node && !s->extra) return 0;
    if (!s->general || !s->mode || !s->string || !s->cell || !s->position || !s->node || !s->extra)
        return 0x10000u;
    // Each pointer is set before its lists are copied so that a failure leaves only what
    // ls_free_attribute can release.
    if (!(t->general = dup_block(s->general))) return 0x10001u;
    if (!dup_chars(&t->general->chars, t->general->char_count)) return 0x10001u;
    if (!(t->mode = dup_block(s->mode))) return 0x10001u;
    if (!(t->string = LS_ALLOC(ls_attr_string, 1))) return 0x10001u;
    *t->string = *s->string;
    ls_attr_string* st = t->string;
    // The assignment above also copied the source's four list pointers. They are all cleared
    // before the first list is duplicated, because a failure there would otherwise let
    // ls_free_attribute free the source's other lists.
    st->prohibit = nullptr, st->essential = nullptr, st->separators = nullptr, st->units = nullptr;
    st->prohibit = s->string->prohibit;
    if (!dup_groups(&st->prohibit, st->prohibit_count)) return 0x10001u;
    st->essential = s->string->essential;
    if (!dup_groups(&st->essential, st->essential_count)) return 0x10001u;
    st->separators = s->string->separators;
    if (!dup_chars(&st->separators, st->separator_count)) return 0x10001u;
    st->units = s->string->units;
    if (!dup_chars(&st->units, st->unit_count)) return 0x10001u;
    if (!(t->cell = dup_block(s->cell))) return 0x10001u;
    if (!(t->position = LS_ALLOC(ls_attr_position, 1))) return 0x10001u;
    *t->position = *s->position;
    ls_attr_position* p = t->position;
    // The forward list is not cleared here because dup_nodes takes it over at once; the other
    // three wait for their turn as null.
    p->backward = p->eliminate = p->fourth = nullptr;
    if (!dup_nodes(&p->forward, p->forward_no)) return 0x10001u;
    p->backward = s->position->backward;
    if (!dup_nodes(&p->backward, p->backward_no)) return 0x10001u;
    p->eliminate = s->position->eliminate;
    if (!dup_nodes(&p->eliminate, p->eliminate_no)) return 0x10001u;
    p->fourth = s->position->fourth;
    if (!dup_nodes(&p->fourth, p->fourth_no)) return 0x10001u;
    if (!(t->node = dup_block(s->node))) return 0x10001u;
    if (!(t->extra = dup_block(s->extra))) return 0x10001u;
    return 0;
}

void ls_free_attribute(ls_attribute* b) {
    if (!b) return;
    // The lists go before the blocks, since their pointers and counts are stored in them.
    if (b->general) free_chars(b->general->chars, b->general->char_count);
    if (b->string) {
        free_groups(b->string->prohibit, b->string->prohibit_count);
        free_groups(b->string->essential, b->string->essential_count);
        free_chars(b->string->separators, b->string->separator_count);
        free_chars(b->string->units, b->string->unit_count);
    }
    if (b->position) {
        // Only the pointer arrays are freed, not the nodes they point to.
        LS_FREE(b->position->forward);
        LS_FREE(b->position->backward);
        LS_FREE(b->position->eliminate);
        LS_FREE(b->position->fourth);
    }
    LS_FREE(b->general);
    LS_FREE(b->mode);
    LS_FREE(b->string);
    LS_FREE(b->cell);
    LS_FREE(b->position);
    LS_FREE(b->node);
    LS_FREE(b->extra);
    *b = ls_attribute{};
}
