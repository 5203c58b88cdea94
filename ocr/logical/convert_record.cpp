/*
 * Builds, extends and releases the tree of work records that pairs each definition node's keywords
 * with those of its ancestors. The build runs in passes: node entries, empty level arrays, parent
 * and child links, the levels themselves, then the class sets. Each new record is hooked into its
 * owner and counted before the next step that can fail, so ls_free_convert_all can release a build
 * that stopped halfway. The append functions work the other way round: they finish the new record
 * first and change the level or pair only when nothing can fail any more.
 */
#include "convert_record.h"

#include <algorithm>

#include "logical_alloc.h"
#include "logical_services.h"

namespace {

// The two codes tell bad input from exhausted memory; a failed ls_copy_keyword passes its own code
// through instead.
constexpr ocr_status kMissing = 0x10000u;
constexpr ocr_status kNoMemory = 0x10001u;

// Turns a definition link into a position, which is also the position of the matching entry in the
// record's node list. The result is -1 for a node outside the list, and callers refuse the
// definition then.
int32_t index_of(const ls_meta_logical_structure* d, const ls_meta_node* n) {
    for (int32_t i = 0; i < d->node_count; ++i)
        if (d->nodes[i] == n) return i;
    return -1;
}

// A missing list, a missing array and a negative count all read as no keywords, so the loops over
// a list need no checks of their own.
int32_t keyword_count(const ls_node_keywords* list) {
    return list && list->keywords && list->keyword_count > 0 ? list->keyword_count : 0;
}

// A private deep copy of one keyword; a failed copy leaves nothing behind.
ocr_status private_copy(const ls_keyword* source, ls_keyword** out) {
    *out = nullptr;
    ls_keyword* copy = LS_ALLOC(ls_keyword, 1);
    if (!copy) return kNoMemory;
    // A null source is no error: the result is then a newly allocated keyword with nothing copied
    // into it.
    if (source)
        if (ocr_status s = ls_copy_keyword(source, copy)) {
            // Only the outer record is freed here, so ls_copy_keyword must itself release whatever
            // it allocated before failing.
            LS_FREE(copy);
            return s;
        }
    *out = copy;
    return 0;
}

// Takes the owner's pointer by reference to clear it, so a second release finds null. The contents
// go first because they are reached through the record.
void free_copy(ls_keyword*& k) {
    if (!k) return;
    ls_free_keyword_contents(k);
    LS_FREE(k);
    k = nullptr;
}

// One set per keyword of the node's list, each with its private copy.
ocr_status fill_sets(ls_set_level* level, const ls_node_keywords* list) {
    const int32_t n = keyword_count(list);
    if (!n) return 0;
    level->sets = LS_ALLOC(ls_set*, n);
    if (!level->sets) return kNoMemory;
    for (int32_t j = 0; j < n; ++j) {
        ls_set* set = LS_ALLOC(ls_set, 1);
        if (!set) return kNoMemory;
        level->sets[j] = set;
        // The set is counted before its keyword is copied, so a failed copy still leaves it where
        // ls_free_set_level finds it.
        level->set_count = j + 1;
        set->level = level;
        set->source = list->keywords[j];
        if (ocr_status s = private_copy(list->keywords[j], &set->keyword)) return s;
    }
    return 0;
}

// One pair per level-0 set of the ancestor, each joining it with every keyword of the node.
ocr_status fill_pairs(ls_set_level* level, const ls_set_level* ancestor0, const ls_set_level* own0,
                      const ls_node_keywords* list) {
    // Never 0 here, because build_levels skips ancestors without sets. Three ancestor sets and two
    // keywords give three pairs of two members, with six private keyword copies.
    const int32_t pairs = ancestor0->set_count;
    const int32_t n = keyword_count(list);
    level->pairs = LS_ALLOC(ls_set_pair*, pairs);
    if (!level->pairs) return kNoMemory;
    for (int32_t g = 0; g < pairs; ++g) {
        ls_set_pair* pair = LS_ALLOC(ls_set_pair, 1);
        if (!pair) return kNoMemory;
        level->pairs[g] = pair;
        level->pair_count = g + 1;
        pair->level = level;
        pair->ancestor_set = ancestor0->sets[g];
        if (!n) continue;
        pair->members = LS_ALLOC(ls_set_member*, n);
        if (!pair->members) return kNoMemory;
        for (int32_t j = 0; j < n; ++j) {
            ls_set_member* m = LS_ALLOC(ls_set_member, 1);
            if (!m) return kNoMemory;
            pair->members[j] = m;
            pair->member_count = j + 1;
            m->pair = pair;
            // Level 0 was filled from the same keyword list, so index j names the same keyword in
            // both.
            m->own_set = j < own0->set_count ? own0->sets[j] : nullptr;
            if (ocr_status s = private_copy(list->keywords[j], &m->keyword)) return s;
        }
    }
    return 0;
}

// Level 0 must be built first, since fill_pairs takes the node's own sets from it. A node with
// three levels gets its own sets on level 0, the pairing with its parent on level 1 and with its
// grandparent on level 2.
ocr_status build_levels(ls_conv_node* entry) {
    for (int32_t k = 0; k < entry->level_count; ++k) {
        ls_set_level* level = LS_ALLOC(ls_set_level, 1);
        if (!level) return kNoMemory;
        entry->levels[k] = level;
        level->node = entry;
        if (k == 0) {
            if (ocr_status s = fill_sets(level, entry->keywords)) return s;
            continue;
        }
        const ls_conv_node* ancestor = entry;
        // Climbs k parents, so k = 1 ends at the direct parent; the walk stops at null once it has
        // passed the root.
        for (int32_t t = 0; t < k && ancestor; ++t) ancestor = ancestor->parent;
        if (!ancestor) continue;  // beyond the root: the level stays empty
        // Nodes come after their ancestors in the definition; one that does not is refused.
        const ls_set_level* ancestor0 = ancestor->level_count > 0 ? ancestor->levels[0] : nullptr;
        if (!ancestor0) return kMissing;
        // An ancestor without keywords offers nothing to pair with, so this level gets neither
        // sets nor pairs.
        if (!ancestor0->set_count) continue;
        if (ocr_status s = fill_sets(level, entry->keywords)) return s;
        if (ocr_status s = fill_pairs(level, ancestor0, entry->levels[0], entry->keywords)) return s;
    }
    return 0;
}

// A copy of n booking pointers, or null for none; false when memory runs out.
bool copy_bookings(ls_set* const* from, uint16_t n, ls_set*** to) {
    *to = nullptr;
    // Having nothing to copy counts as success; the separate bool is what tells this null from a
    // failed allocation.
    if (!from || !n) return true;
    *to = LS_ALLOC(ls_set*, n);
    if (!*to) return false;
    std::memcpy(*to, from, sizeof(ls_set*) * n);
    return true;
}

// The array one entry longer with `item` last, or null when memory runs out.
template <typename T>
T** grown(T** items, int32_t count, T* item) {
    // The old array is left untouched, so a caller can still back out; it frees the old one itself
    // once the new one is in place.
    const int32_t n = count > 0 && items ? count : 0;
    T** out = LS_ALLOC(T*, n + 1);
    if (!out) return nullptr;
    if (n) std::memcpy(out, items, sizeof(T*) * size_t(n));
    out[n] = item;
    return out;
}

}  // namespace

// Empties the keyword but leaves the record itself to its holder. Clearing the pointers and counts
// lets the same record be emptied again or reused.
void ls_free_keyword_contents(ls_keyword* k) {
    if (!k) return;
    LS_FREE(k->char_values);
    LS_FREE(k->part_marks);
    LS_FREE(k->char_marks);
    k->char_values = k->part_marks = k->char_marks = nullptr;
    k->part_mark_count = k->char_mark_count = 0;
    LS_FREE(k->area_matrices);
    LS_FREE(k->table_groups);
    LS_FREE(k->areas);
    LS_FREE(k->area_cells);
    k->area_matrices = nullptr;
    k->table_groups = nullptr;
    k->areas = nullptr;
    k->area_cells = nullptr;
    // Each character is a separate allocation, and num is the only record of how many there are,
    // so it is zeroed last.
    for (int32_t i = 0; k->chars && i < k->num; ++i) LS_FREE(k->chars[i]);
    LS_FREE(k->chars);
    k->chars = nullptr;
    k->num = 0;
}

ocr_status ls_make_convert_record_of(const ls_meta_logical_structure* d, ls_state* state, ls_conversion** out,
                                     ls_node_keywords* sets) {
    if (!out) return kMissing;
    *out = nullptr;
    if (!d || !sets || (d->node_count > 0 && !d->nodes) || (d->class_count > 0 && !d->classes)) return kMissing;
    ls_conversion* r = LS_ALLOC(ls_conversion, 1);
    if (!r) return kNoMemory;
    *out = r;
    // The record is already in the caller's hands at this point, so every later return may simply
    // leave the partial build behind.
    r->param_set = state;
    const int32_t n = d->node_count > 0 ? d->node_count : 0;
    // Asking for at least one slot keeps an empty definition from depending on what a zero-length
    // allocation returns, since null is taken as out of memory.
    r->nodes = LS_ALLOC(ls_conv_node*, n ? n : 1);
    if (!r->nodes) return kNoMemory;
    for (int32_t i = 0; i < n; ++i) {
        if (!d->nodes[i]) return kMissing;
        ls_conv_node* e = LS_ALLOC(ls_conv_node, 1);
        if (!e) return kNoMemory;
        r->nodes[i] = e;
        r->node_count = i + 1;
        e->meta_node = d->nodes[i];
        // Borrowed, not copied: the array of lists must outlive the record and hold one list per
        // node followed by one per class.
        e->keywords = &sets[i];
    }
    r->root_node = n ? r->nodes[0] : nullptr;

    // Levels: the item entries (ITEM node) or data entries (DATA node) of all its strings, plus one.
    for (int32_t i = 0; i < n; ++i) {
        ls_conv_node* e = r->nodes[i];
        const ls_meta_node* m = e->meta_node;
        // Negative counts add nothing. A data node whose two strings have 1 and 2 data entries
        // gets 3 + 1 = 4 levels, so it is paired with up to three ancestors.
        int32_t entries = 0;
        for (int32_t s = 0; m->strings && s < m->string_count; ++s)
            if (const ls_meta_string* str = m->strings[s])
                entries += m->type == 0 ? std::max(str->item_count, 0) : std::max(str->data_count, 0);
        e->levels = LS_ALLOC(ls_set_level*, entries + 1);
        if (!e->levels) return kNoMemory;
        // The slots stay null until build_levels fills them; that null is how it notices an
        // ancestor that has not been built yet.
        e->level_count = entries + 1;
    }

    // Links need a pass of their own, because a node may name children that come later in the list
    // and their entries must exist by then.
    for (int32_t i = 0; i < n; ++i) {
        ls_conv_node* e = r->nodes[i];
        const ls_meta_node* m = e->meta_node;
        if (m->parent) {
            const int32_t p = index_of(d, m->parent);
            if (p < 0) return kMissing;
            e->parent = r->nodes[p];
        }
        const int32_t c = m->children && m->child_count > 0 ? m->child_count : 0;
        if (!c) continue;
        e->children = LS_ALLOC(ls_conv_node*, c);
        e->state.child_slots = LS_ALLOC(void*, c);
        // Both arrays are stored before the check, so if only one allocation succeeds it is still
        // released with the entry.
        if (!e->children || !e->state.child_slots) return kNoMemory;
        e->child_count = c;
        for (int32_t k = 0; k < c; ++k) {
            const int32_t at = index_of(d, m->children[k]);
            if (at < 0) return kMissing;
            e->children[k] = r->nodes[at];
        }
    }

    // Goes in definition order, because each level above 0 reads the finished level 0 of an
    // ancestor.
    for (int32_t i = 0; i < n; ++i)
        if (ocr_status s = build_levels(r->nodes[i])) return s;

    const int32_t classes = d->class_count > 0 ? d->class_count : 0;
    r->class_sets = LS_ALLOC(ls_class_set*, classes ? classes : 1);
    if (!r->class_sets) return kNoMemory;
    for (int32_t c = 0; c < classes; ++c) {
        ls_class_set* e = LS_ALLOC(ls_class_set, 1);
        if (!e) return kNoMemory;
        r->class_sets[c] = e;
        r->class_set_count = c + 1;
        e->cls = d->classes[c];
        // The class lists follow the node lists: with 5 nodes, class 0 uses list 5.
        e->keywords = &sets[n + c];
        const int32_t k = keyword_count(e->keywords);
        if (!k) continue;
        e->members = LS_ALLOC(ls_class_member*, k);
        if (!e->members) return kNoMemory;
        for (int32_t j = 0; j < k; ++j) {
            ls_class_member* member = LS_ALLOC(ls_class_member, 1);
            if (!member) return kNoMemory;
            e->members[j] = member;
            e->member_count = j + 1;
            if (ocr_status s = private_copy(e->keywords->keywords[j], &member->keyword)) return s;
        }
    }
    return 0;
}

ocr_status ls_make_convert_record(const ocr_extended_param* ext, ls_state* state, ls_conversion** out,
                                  ls_logical_tree*, ls_node_keywords* sets) {
    // Cleared before the first check, so the caller never sees a stale pointer after a refusal.
    // The tree argument is not used.
    if (out) *out = nullptr;
    if (!ext) return kMissing;
    return ls_make_convert_record_of(ext->definition_v2, state, out, sets);
}

ocr_status ls_make_params_append_item(ls_set_level* level, const ls_set* templ, const ls_keyword* keyword) {
    if (!level || !templ) return kMissing;
    ls_set* set = LS_ALLOC(ls_set, 1);
    if (!set) return kNoMemory;
    set->level = level;
    set->source = templ->source;
    // The struct copy also brings the template's array pointers. They must be cleared before
    // anything can fail, or the cleanup below would free arrays the template still owns.
    set->state = templ->state;
    set->state.chosen_set = nullptr;  // a set has neither a choice nor child slots
    set->state.child_slots = nullptr;
    set->state.item_bookings = set->state.data_bookings = nullptr;  // own copies below
    ls_set** sets = nullptr;
    ocr_status s = private_copy(keyword, &set->keyword);
    // The enlarged array is made last, so the cleanup never has one to free. Until it exists the
    // level is unchanged.
    if (!s && (!copy_bookings(templ->state.item_bookings, templ->state.item_booking_count, &set->state.item_bookings) ||
               !copy_bookings(templ->state.data_bookings, templ->state.data_booking_count, &set->state.data_bookings) ||
               !(sets = grown(level->sets, level->set_count, set))))
        s = kNoMemory;
    if (s) {
        free_copy(set->keyword);
        ls_free_set_state(&set->state);
        LS_FREE(set);
        return s;
    }
    // Only the pointer array is replaced; the sets themselves do not move, so pointers to them
    // held by members, pairs and booking lists stay valid.
    LS_FREE(level->sets);
    level->sets = sets;
    level->set_count = (level->set_count > 0 ? level->set_count : 0) + 1;
    return 0;
}

ocr_status ls_make_params_append_keyword(ls_set_pair* pair, ls_set* set, const ls_set_member* member) {
    if (!pair || !member) return kMissing;
    ls_set_member* m = LS_ALLOC(ls_set_member, 1);
    if (!m) return kNoMemory;
    *m = *member;
    // The struct copy above took over the source member's links as well; they are redirected here
    // so that the new member shares no keyword with it.
    m->pair = pair;
    m->own_set = set;
    m->keyword = nullptr;
    ls_set_member** members = nullptr;
    ocr_status s = private_copy(member->keyword, &m->keyword);
    if (!s && !(members = grown(pair->members, pair->member_count, m))) s = kNoMemory;
    if (s) {
        free_copy(m->keyword);
        LS_FREE(m);
        return s;
    }
    LS_FREE(pair->members);
    pair->members = members;
    pair->member_count = (pair->member_count > 0 ? pair->member_count : 0) + 1;
    return 0;
}

// Frees the arrays but not the sets they point to, which belong to their levels. Flags and scores
// keep their values.
void ls_free_set_state(ls_set_state* st) {
    if (!st) return;
    LS_FREE(st->item_bookings);
    LS_FREE(st->data_bookings);
    LS_FREE(st->child_slots);
    st->item_bookings = st->data_bookings = nullptr;
    st->child_slots = nullptr;
    st->item_booking_count = st->data_booking_count = 0;
    st->chosen_set = nullptr;
}

// Empties the level but keeps its record, which ls_free_convert_all frees afterwards. The
// ancestor_set and own_set pointers are borrowed and never followed here, so levels can be
// released in any order.
void ls_free_set_level(ls_set_level* level) {
    if (!level) return;
    for (int32_t p = 0; level->pairs && p < level->pair_count; ++p) {
        ls_set_pair* pair = level->pairs[p];
        if (!pair) continue;
        for (int32_t j = 0; pair->members && j < pair->member_count; ++j) {
            ls_set_member* m = pair->members[j];
            if (!m) continue;
            free_copy(m->keyword);
            LS_FREE(m);
        }
        LS_FREE(pair->members);
        LS_FREE(pair);
    }
    LS_FREE(level->pairs);
    level->pairs = nullptr;
    level->pair_count = 0;
    for (int32_t j = 0; level->sets && j < level->set_count; ++j) {
        ls_set* set = level->sets[j];
        if (!set) continue;
        free_copy(set->keyword);
        ls_free_set_state(&set->state);
        LS_FREE(set);
    }
    LS_FREE(level->sets);
    level->sets = nullptr;
    level->set_count = 0;
}

void ls_free_convert_all(ls_conversion* r) {
    if (!r) return;
    r->root_node = nullptr;
    for (int32_t c = 0; r->class_sets && c < r->class_set_count; ++c) {
        ls_class_set* e = r->class_sets[c];
        if (!e) continue;
        for (int32_t j = 0; e->members && j < e->member_count; ++j) {
            if (!e->members[j]) continue;
            free_copy(e->members[j]->keyword);
            LS_FREE(e->members[j]);
        }
        LS_FREE(e->members);
        LS_FREE(e);
    }
    LS_FREE(r->class_sets);
    r->class_sets = nullptr;
    r->class_set_count = 0;
    for (int32_t i = 0; r->nodes && i < r->node_count; ++i) {
        ls_conv_node* e = r->nodes[i];
        if (!e) continue;
        // Only the array of links goes here; each child is an entry of the node list and is freed
        // on its own turn.
        LS_FREE(e->children);
        for (int32_t k = 0; e->levels && k < e->level_count; ++k) {
            ls_free_set_level(e->levels[k]);
            LS_FREE(e->levels[k]);
        }
        LS_FREE(e->levels);
        // For a node entry this releases the child slots allocated along with its children.
        ls_free_set_state(&e->state);
        LS_FREE(e);
    }
    LS_FREE(r->nodes);
    r->nodes = nullptr;
    r->node_count = 0;
    r->param_set = nullptr;
}
