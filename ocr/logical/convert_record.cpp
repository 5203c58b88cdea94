#include "convert_record.h"

#include "logical_alloc.h"
#include "logical_services.h"

namespace {

constexpr ocr_status kMissing = 0x10000u;
constexpr ocr_status kNoMemory = 0x10001u;

int32_t index_of(const ls_meta_logical_structure* d, const ls_meta_node* n) {
    for (int32_t i = 0; i < d->node_count; ++i)
        if (d->nodes[i] == n) return i;
    return -1;
}

int32_t keyword_count(const ls_node_keywords* set) { return set && set->keywords && set->keyword_count > 0 ? set->keyword_count : 0; }

// A private deep copy of one keyword; a failed copy leaves nothing behind.
ocr_status private_copy(const ls_keyword* source, ls_keyword** out) {
    *out = nullptr;
    ls_keyword* copy = LS_ALLOC(ls_keyword, 1);
    if (!copy) return kNoMemory;
    if (source)
        if (ocr_status s = ls_copy_keyword(source, copy)) {
            LS_FREE(copy);
            return s;
        }
    *out = copy;
    return 0;
}

void free_copy(ls_keyword* k) {
    if (!k) return;
    ls_free_keyword_contents(k);
    LS_FREE(k);
}

// One keyword entry per keyword of the node's set, each with its private copy.
ocr_status fill_keyword_entries(ls_convert_slot* slot, const ls_node_keywords* set) {
    const int32_t n = keyword_count(set);
    if (!n) return 0;
    slot->keywords = LS_ALLOC(ls_convert_keyword*, n);
    if (!slot->keywords) return kNoMemory;
    for (int32_t j = 0; j < n; ++j) {
        ls_convert_keyword* e = LS_ALLOC(ls_convert_keyword, 1);
        if (!e) return kNoMemory;
        slot->keywords[j] = e;
        slot->keyword_count = j + 1;
        e->slot = slot;
        e->keyword = set->keywords[j];
        if (ocr_status s = private_copy(set->keywords[j], &e->copy)) return s;
    }
    return 0;
}

// One pairing group per keyword entry of the ancestor's slot 0, each pairing it with every
// keyword of the node.
ocr_status fill_groups(ls_convert_slot* slot, const ls_convert_slot* ancestor0, const ls_convert_slot* own0,
                       const ls_node_keywords* set) {
    const int32_t groups = ancestor0->keyword_count;
    const int32_t n = keyword_count(set);
    slot->groups = LS_ALLOC(ls_convert_group*, groups);
    if (!slot->groups) return kNoMemory;
    for (int32_t g = 0; g < groups; ++g) {
        ls_convert_group* group = LS_ALLOC(ls_convert_group, 1);
        if (!group) return kNoMemory;
        slot->groups[g] = group;
        slot->group_count = g + 1;
        group->slot = slot;
        group->ancestor = ancestor0->keywords[g];
        if (!n) continue;
        group->entries = LS_ALLOC(ls_convert_pair*, n);
        if (!group->entries) return kNoMemory;
        for (int32_t j = 0; j < n; ++j) {
            ls_convert_pair* p = LS_ALLOC(ls_convert_pair, 1);
            if (!p) return kNoMemory;
            group->entries[j] = p;
            group->entry_count = j + 1;
            p->group = group;
            p->own = j < own0->keyword_count ? own0->keywords[j] : nullptr;
            if (ocr_status s = private_copy(set->keywords[j], &p->copy)) return s;
        }
    }
    return 0;
}

ocr_status build_slots(ls_convert_node* entry) {
    for (int32_t k = 0; k < entry->slot_count; ++k) {
        ls_convert_slot* slot = LS_ALLOC(ls_convert_slot, 1);
        if (!slot) return kNoMemory;
        entry->slots[k] = slot;
        slot->node = entry;
        if (k == 0) {
            if (ocr_status s = fill_keyword_entries(slot, entry->keywords)) return s;
            continue;
        }
        const ls_convert_node* ancestor = entry;
        for (int32_t t = 0; t < k && ancestor; ++t) ancestor = ancestor->parent;
        if (!ancestor) continue;  // beyond the root: the slot stays empty
        // Nodes come after their ancestors in the definition; one that does not is refused.
        const ls_convert_slot* ancestor0 = ancestor->slot_count > 0 ? ancestor->slots[0] : nullptr;
        if (!ancestor0) return kMissing;
        if (!ancestor0->keyword_count) continue;
        if (ocr_status s = fill_keyword_entries(slot, entry->keywords)) return s;
        if (ocr_status s = fill_groups(slot, ancestor0, entry->slots[0], entry->keywords)) return s;
    }
    return 0;
}

}  // namespace

void ls_free_keyword_contents(ls_keyword* k) {
    if (!k) return;
    for (int32_t i = 0; k->chars && i < k->num; ++i) LS_FREE(k->chars[i]);
    LS_FREE(k->chars);
    LS_FREE(k->char_values);
    LS_FREE(k->part_marks);
    LS_FREE(k->char_marks);
    LS_FREE(k->area_matrices);
    LS_FREE(k->table_groups);
    LS_FREE(k->areas);
    LS_FREE(k->area_cells);
    *k = ls_keyword{};
}

ocr_status ls_make_convert_record_of(const ls_meta_logical_structure* d, ls_state* state, ls_convert_record** out,
                                     ls_node_keywords* sets) {
    if (!out) return kMissing;
    *out = nullptr;
    if (!d || !sets || (d->node_count > 0 && !d->nodes) || (d->class_count > 0 && !d->classes)) return kMissing;
    ls_convert_record* r = LS_ALLOC(ls_convert_record, 1);
    if (!r) return kNoMemory;
    *out = r;
    r->state = state;
    const int32_t n = d->node_count > 0 ? d->node_count : 0;
    r->nodes = LS_ALLOC(ls_convert_node*, n ? n : 1);
    if (!r->nodes) return kNoMemory;
    for (int32_t i = 0; i < n; ++i) {
        if (!d->nodes[i]) return kMissing;
        ls_convert_node* e = LS_ALLOC(ls_convert_node, 1);
        if (!e) return kNoMemory;
        r->nodes[i] = e;
        r->node_count = i + 1;
        e->node = d->nodes[i];
        e->keywords = &sets[i];
    }
    r->first = n ? r->nodes[0] : nullptr;

    for (int32_t i = 0; i < n; ++i) {
        ls_convert_node* e = r->nodes[i];
        const ls_meta_node* m = e->node;
        int32_t entries = 0;
        for (int32_t s = 0; m->strings && s < m->string_count; ++s)
            if (const ls_meta_string* str = m->strings[s]) entries += m->type == 0 ? str->item_count : str->data_count;
        e->slots = LS_ALLOC(ls_convert_slot*, entries + 1);
        if (!e->slots) return kNoMemory;
        e->slot_count = entries + 1;
    }

    for (int32_t i = 0; i < n; ++i) {
        ls_convert_node* e = r->nodes[i];
        const ls_meta_node* m = e->node;
        if (m->parent) {
            const int32_t p = index_of(d, m->parent);
            if (p < 0) return kMissing;
            e->parent = r->nodes[p];
        }
        const int32_t c = m->children && m->child_count > 0 ? m->child_count : 0;
        if (!c) continue;
        e->children = LS_ALLOC(ls_convert_node*, c);
        e->per_child = LS_ALLOC(void*, c);
        if (!e->children || !e->per_child) return kNoMemory;
        e->child_count = c;
        for (int32_t k = 0; k < c; ++k) {
            const int32_t at = index_of(d, m->children[k]);
            if (at < 0) return kMissing;
            e->children[k] = r->nodes[at];
        }
    }

    for (int32_t i = 0; i < n; ++i)
        if (ocr_status s = build_slots(r->nodes[i])) return s;

    const int32_t classes = d->class_count > 0 ? d->class_count : 0;
    // The record keeps no class count: the array ends with a null entry.
    r->classes = LS_ALLOC(ls_convert_class*, classes + 1);
    if (!r->classes) return kNoMemory;
    for (int32_t c = 0; c < classes; ++c) {
        ls_convert_class* e = LS_ALLOC(ls_convert_class, 1);
        if (!e) return kNoMemory;
        r->classes[c] = e;
        e->cls = d->classes[c];
        e->keywords = &sets[n + c];
        const int32_t k = keyword_count(e->keywords);
        if (!k) continue;
        e->entries = LS_ALLOC(ls_convert_class_keyword, k);
        if (!e->entries) return kNoMemory;
        e->entry_count = k;
        for (int32_t j = 0; j < k; ++j)
            if (ocr_status s = private_copy(e->keywords->keywords[j], &e->entries[j].copy)) return s;
    }
    return 0;
}

ocr_status ls_make_convert_record(const ocr_extended_param* ext, ls_state* state, ls_convert_record** out,
                                  ls_logical_tree*, ls_node_keywords* sets) {
    if (out) *out = nullptr;
    if (!ext) return kMissing;
    return ls_make_convert_record_of(ext->definition_v2, state, out, sets);
}

void ls_free_convert_all(ls_convert_record* r) {
    if (!r) return;
    for (int32_t i = 0; r->nodes && i < r->node_count; ++i) {
        ls_convert_node* e = r->nodes[i];
        if (!e) continue;
        for (int32_t k = 0; e->slots && k < e->slot_count; ++k) {
            ls_convert_slot* slot = e->slots[k];
            if (!slot) continue;
            for (int32_t j = 0; j < slot->keyword_count; ++j) {
                if (!slot->keywords[j]) continue;
                free_copy(slot->keywords[j]->copy);
                LS_FREE(slot->keywords[j]);
            }
            for (int32_t g = 0; g < slot->group_count; ++g) {
                ls_convert_group* group = slot->groups[g];
                if (!group) continue;
                for (int32_t j = 0; j < group->entry_count; ++j) {
                    if (!group->entries[j]) continue;
                    free_copy(group->entries[j]->copy);
                    LS_FREE(group->entries[j]);
                }
                LS_FREE(group->entries);
                LS_FREE(group);
            }
            LS_FREE(slot->keywords);
            LS_FREE(slot->groups);
            LS_FREE(slot);
        }
        LS_FREE(e->slots);
        LS_FREE(e->children);
        LS_FREE(e->per_child);
        LS_FREE(e);
    }
    LS_FREE(r->nodes);
    for (int32_t c = 0; r->classes && r->classes[c]; ++c) {
        ls_convert_class* e = r->classes[c];
        for (int32_t j = 0; j < e->entry_count; ++j) free_copy(e->entries[j].copy);
        LS_FREE(e->entries);
        LS_FREE(e);
    }
    LS_FREE(r->classes);
    ls_state* state = r->state;
    *r = ls_convert_record{};
    r->state = state;
}
