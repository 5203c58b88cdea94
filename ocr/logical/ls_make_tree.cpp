// Logical trees from node information, candidates and character records.
#include <string.h>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "core/extraction_helpers.h"
#include "keyword_records.h"
#include "logical_alloc.h"
#include "make_tree.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Turns the node records of a matrix into logical trees. A new tree is built downwards from record
// 0: each record gives one logical node, and its chosen sets give character records with area,
// cells and text. Nodes and records also stand in flat lists on the tree, while candidates and
// connected lists point at the same records rather than at copies. An existing tree can be walked
// side by side with the records later, filling only nodes that have no connected records yet. List
// growth allocates first and links afterwards, so running out of memory there leaves the old list
// in place.
constexpr ocr_status kNoMemory = 0x10001u;
constexpr ocr_status kMissing = 0x10000u;

// The class record of a definition entry: its number and name.
struct class_ref {
    int32_t number;
    const char* name;
};

// The old list is neither freed nor changed; the caller frees it once the new one is in hand,
// which keeps the old list usable when this returns null.
template <class T, class N>
T** grown(T** list, N count, size_t more) {
    T** g = LS_ALLOC(T*, size_t(count) + more);
    if (!g) return nullptr;
    if (count) memcpy(g, list, sizeof(T*) * size_t(count));
    return g;
}

int32_t expected(const ext_word_extract* e) { return ext_expected_chars(e); }

// The document cells a set is booked in.
template <class S>
ocr_status set_cells(ls_char_info* r, const S* set) {
    // The old list goes first and the count stays 0 until the new one is filled, so a failed
    // allocation leaves an empty list instead of a count without cells.
    LS_FREE(r->cells);
    r->cells = nullptr;
    r->cell_count = 0;
    if (!set->cells || !set->cell_count) return 0;
    if (!(r->cells = LS_ALLOC(intptr_t, set->cell_count))) return kNoMemory;
    for (uint16_t i = 0; i < set->cell_count; ++i)
        r->cells[i] = set->cells[i] ? reinterpret_cast<intptr_t>(set->cells[i]->source_cell) : 0;
    r->cell_count = set->cell_count;
    return 0;
}

// Item sets take the extract's e_area and data sets its area. char_count receives the expected
// number of characters, which need not equal the length of the text copied into KWD.
template <class S>
ocr_status fill_from_set(ls_char_info* r, const S* set, bool item) {
    if (!r || !set || !set->extract) return kMissing;
    const ext_word_extract* e = set->extract;
    const ocr_rect& a = item ? e->e_area : e->area;
    r->left = a.left, r->top = a.top, r->right = a.right, r->bottom = a.bottom;
    const int32_t n = expected(e);
    r->char_count = 0;
    if (ocr_status s = set_cells(r, set)) return s;
    r->char_count = uint32_t(n > 0 ? n : 0);
    // With an expected count of 0 the text and both meta numbers stay as they were, which is -1
    // for the numbers of a record fresh from ls_make_tree_add_candidate.
    if (n) {
        LS_FREE(r->KWD);
        r->KWD = nullptr;
        if (ocr_status s = ls_make_tree_copy_string(&r->KWD, e->chars, e->num)) return s;
        r->meta_st_no = set->string_def ? set->string_def->string_index : -1;
        r->meta_id_no = set->alternative_no;
    }
    return 0;
}

// Bytes 0x80 to 0xA0 and from 0xE0 upwards open a two-byte character; 0xA1 to 0xDF stand alone.
bool lead(uint8_t b) { return (b >= 0x80 && b <= 0xA0) || b >= 0xE0; }

// Fills the candidate's records from the node's chosen sets; every record gets the node as
// its only parent.
ocr_status fill_candidate(ls_logical_node* node, const ls_node_info* r, ls_char_info** records) {
    // Records follow the items first, then the data sets: with 2 items and 3 data sets, records 0
    // and 1 are items and record 2 is data[0]. The caller must have made exactly this many
    // records.
    const uint32_t n = uint32_t(r->item_count) + r->data_count;
    for (uint32_t i = 0; i < n; ++i) {
        ls_char_info* c = records[i];
        // Both callers pass records just made by ls_make_tree_add_candidate, so there is no
        // earlier parent list to release here.
        if (!(c->parents = LS_ALLOC(ls_logical_node*, 1))) return kNoMemory;
        c->parents[0] = node;
        c->parent_count = 1;
        const bool item = i < r->item_count;
        ocr_status s = item ? ls_make_tree_set_item_char_info(c, r->items[i])
                            : ls_make_tree_set_char_info(c, r->data[i - r->item_count]);
        if (s) return s;
        if (r->origin == 8) {
            const int32_t widened = item ? r->items[i]->widened : r->data[i - r->item_count]->widened;
            if (widened == 1) c->Area_flag = 1;
        }
    }
    return 0;
}

// A non-zero count must come with its list, because fill_candidate indexes both lists without
// testing them again. Bit 2 of the flags keeps a node without records even when sets were chosen.
bool wants_candidate(const ls_node_info* r) {
    return !(r->flags & 2) && (r->item_count || r->data_count) && (!r->item_count || r->items) &&
           (!r->data_count || r->data);
}

}  // namespace

// Counts characters, not bytes: 0x41 0x83 0x41 gives 2. A lead byte right before the terminator
// counts as one single byte, since stepping by two would jump over the end of the string. Null
// text gives 0.
int32_t ls_make_tree_text_length(const char* text) {
    int32_t n = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); p && *p; ++n) p += lead(*p) && p[1] ? 2 : 1;
    return n;
}

// The array moves with each call, so an address of an element taken earlier is stale afterwards;
// the trees themselves stay where they are.
ocr_status ls_make_tree_grow_trees(ls_logical_tree*** trees, uint32_t* count) {
    if (!trees || !count) return kMissing;
    ls_logical_tree** g = grown(*trees, *count, 1);
    if (!g) return kNoMemory;
    LS_FREE(*trees);
    *trees = g;
    ++*count;
    return 0;
}

ocr_status ls_make_tree_new_node(ls_logical_tree* tree, ls_logical_node** out) {
    if (!tree) return kMissing;
    ls_logical_node* n = LS_ALLOC(ls_logical_node, 1);
    ls_logical_node** g = n ? grown(tree->nodes, tree->node_count, 1) : nullptr;
    // A null g means that either the node or the longer list could not be allocated; the tree has
    // not been touched yet in both cases.
    if (!g) {
        LS_FREE(n);
        return kNoMemory;
    }
    LS_FREE(tree->nodes);
    tree->nodes = g;
    n->attribute = 0xFFFF;
    n->Node_TYPE = 0xFFFF;
    // The position in the tree serves as the number until a definition supplies its own: the third
    // node gets 2. It has to be read before node_count goes up below.
    n->Node_ID = int32_t(tree->node_count);
    n->class_number = -1;
    tree->nodes[tree->node_count++] = n;
    if (out) *out = n;
    return 0;
}

// Puts one candidate with count fresh records in front of the node's candidates and adds the same
// records to the tree's flat list. A count of 0 or less succeeds without touching the outputs.
ocr_status ls_make_tree_add_candidate(ls_logical_tree* tree, ls_candidate*** cands, int32_t* cand_count,
                                      ls_char_info*** records, uint32_t* record_count, int32_t count) {
    if (count <= 0) return 0;
    if (!tree || !cands || !cand_count) return kMissing;
    // Everything is made before anything is linked in.
    ls_char_info** pool = grown(tree->records, tree->record_count, size_t(count));
    // Each allocation is tried only when the one before it succeeded, so testing the last pointer,
    // front, answers for the four of them.
    ls_candidate* c = pool ? LS_ALLOC(ls_candidate, 1) : nullptr;
    ls_char_info** list = c ? LS_ALLOC(ls_char_info*, count) : nullptr;
    ls_candidate** front = list ? LS_ALLOC(ls_candidate*, size_t(*cand_count > 0 ? *cand_count : 0) + 1) : nullptr;
    bool ok = front != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        ok = (list[i] = LS_ALLOC(ls_char_info, 1)) != nullptr;
        if (ok) list[i]->meta_st_no = list[i]->meta_id_no = -1;
    }
    if (!ok) {
        // Slots behind the failed one were never written, so this loop relies on the list having
        // been allocated cleared.
        for (int32_t i = 0; list && i < count; ++i) LS_FREE(list[i]);
        LS_FREE(list);
        LS_FREE(c);
        LS_FREE(front);
        LS_FREE(pool);
        return kNoMemory;
    }
    for (int32_t i = 0; i < count; ++i) pool[tree->record_count + uint32_t(i)] = list[i];
    // Nothing can fail from here on, so the tree, the candidate list and the outputs change
    // together or not at all.
    LS_FREE(tree->records);
    tree->records = pool;
    tree->record_count += uint32_t(count);
    c->chars = list;
    c->char_count = count;
    const int32_t old = *cand_count > 0 ? *cand_count : 0;
    // The older candidates move up one place, which makes the newest one index 0.
    if (old) memcpy(front + 1, *cands, sizeof(ls_candidate*) * size_t(old));
    front[0] = c;
    LS_FREE(*cands);
    *cands = front;
    *cand_count = old + 1;
    // This is the candidate's own array, not a copy: a node's connected list and its candidate's
    // chars are the same memory and must be released once only.
    if (records) *records = list;
    if (record_count) *record_count = uint32_t(count);
    return 0;
}

ocr_status ls_make_tree_new_record(ls_logical_tree* tree, ls_logical_node* node, ls_char_info** record) {
    if (!node || !record) return kMissing;
    *record = nullptr;
    ls_char_info** list = nullptr;
    uint32_t n = 0;
    if (ocr_status s = ls_make_tree_add_candidate(tree, &node->candidates, &node->candidate_count, &list, &n, 1))
        return s;
    // Replaces whatever the node was connected to; an earlier list made here stays reachable
    // through its older candidate.
    node->connected = list;
    node->connected_count = n;
    *record = list[0];
    return 0;
}

ocr_status ls_make_tree_own_record(ls_char_info* r, ls_logical_node* node) {
    if (!r) return kMissing;
    // Allocated before the old list is freed, so the record keeps its former parents when memory
    // runs out.
    ls_logical_node** owners = LS_ALLOC(ls_logical_node*, 1);
    if (!owners) return kNoMemory;
    LS_FREE(r->parents);
    owners[0] = node;
    r->parents = owners;
    r->parent_count = 1;
    return 0;
}

// Writes the first candidate code of each character, high byte first and only when it is not zero:
// 0x8341 gives two bytes, 0x0041 one. Null characters are skipped. An old string in the output is
// overwritten, not freed, so callers must release it beforehand. No bytes at all means a null text
// and success.
ocr_status ls_make_tree_copy_string(char** text, ocr_doc_char* const* chars, int32_t count) {
    if (!text) return kMissing;
    *text = nullptr;
    if (!chars || count <= 0) return 0;
    size_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        if (chars[i]) bytes += (chars[i]->candidates[0].code >> 8) ? 2 : 1;
    if (!bytes) return 0;
    // The extra byte is never written below; the terminator comes from the cleared allocation.
    char* t = LS_ALLOC(char, bytes + 1);
    if (!t) return kNoMemory;
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!chars[i]) continue;
        const uint16_t code = chars[i]->candidates[0].code;
        if (code >> 8) t[at++] = char(code >> 8);
        t[at++] = char(code & 0xFF);
    }
    *text = t;
    return 0;
}

// Makes a separate copy of each character. Null entries stay null at the same index, so positions
// still match the source, unlike in ls_make_tree_copy_string, which closes the gaps.
ocr_status ls_make_tree_copy_codes(ocr_doc_char*** codes, ocr_doc_char* const* chars, int32_t count) {
    if (!codes) return kMissing;
    *codes = nullptr;
    if (!chars || count <= 0) return 0;
    ocr_doc_char** out = LS_ALLOC(ocr_doc_char*, count);
    if (!out) return kNoMemory;
    for (int32_t i = 0; i < count; ++i) {
        if (!chars[i]) continue;
        if (!(out[i] = LS_ALLOC(ocr_doc_char, 1))) {
            for (int32_t k = 0; k < i; ++k) LS_FREE(out[k]);
            LS_FREE(out);
            return kNoMemory;
        }
        *out[i] = *chars[i];
    }
    *codes = out;
    return 0;
}

ocr_status ls_make_tree_set_char_info(ls_char_info* r, const ls_data_set* set) { return fill_from_set(r, set, false); }

ocr_status ls_make_tree_set_item_char_info(ls_char_info* r, const ls_item_set* set) {
    if (ocr_status s = fill_from_set(r, set, true)) return s;
    const ext_keyword_item* entry = static_cast<const ext_keyword_item*>(set->keyword_entry);
    // The text comes from the keyword entry, whereas KWD, filled above, holds the recognised
    // characters. text_length counts characters, not bytes.
    LS_FREE(r->text);
    r->text = nullptr;
    r->text_length = 0;
    if (entry && entry->keyword && *entry->keyword) {
        if (!(r->text = ls_strdup(entry->keyword))) return kNoMemory;
        r->text_length = ls_make_tree_text_length(entry->keyword);
    }
    return 0;
}

ocr_status ls_make_tree_set_char_info2(ls_char_info* r, const ls_keyword* k) {
    if (!r || !k) return kMissing;
    r->left = k->area.left, r->top = k->area.top, r->right = k->area.right, r->bottom = k->area.bottom;
    // The 0.01 keeps a product just under a whole number from being cut down: 10 at rate 0.3 gives
    // 3. The result only decides whether characters are copied, since the record then receives the
    // full k->num of them; 3 at rate 0.3 gives 0 and leaves the old characters in place.
    const int32_t n = int32_t(float(k->num) * k->rate + 0.01f);
    LS_FREE(r->cells);
    r->cells = nullptr;
    r->cell_count = 0;
    if (k->areas && k->area_count > 0) {
        if (!(r->cells = LS_ALLOC(intptr_t, k->area_count))) return kNoMemory;
        for (int32_t i = 0; i < k->area_count; ++i) r->cells[i] = reinterpret_cast<intptr_t>(k->areas[i]);
        r->cell_count = uint32_t(k->area_count);
    }
    if (n > 0) {
        // Version 2 keeps copies of the characters themselves.
        ocr_doc_char** codes = nullptr;
        if (ocr_status s = ls_make_tree_copy_codes(&codes, k->chars, k->num)) return s;
        char* text = nullptr;
        ocr_doc_char* const* chars = k->chars;
        if (ocr_status s = ls_make_tree_copy_string(&text, chars, k->num)) {
            // The copies are not linked into the record yet, so they would be lost if they were
            // not freed here.
            for (int32_t i = 0; codes && i < k->num; ++i) LS_FREE(codes[i]);
            LS_FREE(codes);
            return s;
        }
        // The old copies are freed by the old char_count, so it may change only after this loop.
        // The pointer test matters because fill_from_set sets char_count without setting chars.
        if (r->chars)
            for (uint32_t i = 0; i < r->char_count; ++i) LS_FREE(r->chars[i]);
        LS_FREE(r->chars);
        LS_FREE(r->KWD);
        r->chars = codes;
        r->char_count = codes ? uint32_t(k->num) : 0;
        r->KWD = text;
    }
    return 0;
}

// Creates the node before its children, so the nodes stand in the tree parent first and the root
// is nodes[0], which ls_make_tree_add_table relies on. An error leaves the part built so far
// linked into the tree.
ocr_status ls_make_tree_make_node(ls_logical_tree* tree, ls_logical_node* parent, ls_logical_node** slot,
                                  const ls_node_info* r) {
    if (!tree || !r) return kMissing;
    ls_logical_node* node = nullptr;
    if (ocr_status s = ls_make_tree_new_node(tree, &node)) return s;
    if (slot) *slot = node;
    node->parent = r->parent ? parent : nullptr;
    if (const ls_node_def* d = r->def) {
        node->attribute = uint32_t(d->node_flag);
        node->Meta_Node_ID = d->meta_node_id;
        node->Node_TYPE = uint32_t(d->node_type);
        node->Node_ID = d->node_no;
        if (d->name[0] && !(node->Meta_Node_char = ls_strdup(d->name))) return kNoMemory;
        if (d->class_record) {
            // The definition holds the class record without its type; class_ref must match the
            // layout stored there.
            const auto* c = reinterpret_cast<const class_ref*>(d->class_record);
            node->class_number = c->number;
            if (c->name && *c->name && !(node->class_name = ls_strdup(c->name))) return kNoMemory;
        }
    }
    if (wants_candidate(r)) {
        const int32_t n = int32_t(r->item_count) + r->data_count;
        if (ocr_status s = ls_make_tree_add_candidate(tree, &node->candidates, &node->candidate_count,
                                                      &node->connected, &node->connected_count, n))
            return s;
        if (ocr_status s = fill_candidate(node, r, node->connected)) return s;
    }
    if (!r->child_count || !r->children) return 0;
    // Each child writes itself into its slot through the recursive call, so children keep the
    // order of the node record.
    if (!(node->children = LS_ALLOC(ls_logical_node*, r->child_count))) return kNoMemory;
    node->child_count = r->child_count;
    for (uint16_t i = 0; i < r->child_count; ++i)
        if (ocr_status s = ls_make_tree_make_node(tree, node, &node->children[i], r->children[i])) return s;
    return 0;
}

// Pairs children by position, so the records must list them in the order the tree was built from;
// surplus children on either side are passed over. Nodes that already have connected records keep
// them.
ocr_status ls_make_tree_add_char_infos(ls_logical_tree* tree, ls_logical_node* node, const ls_node_info* r) {
    if (!tree) return kMissing;
    if (!node || !r) return 0;
    if (wants_candidate(r) && node->connected_count == 0) {
        const int32_t n = int32_t(r->item_count) + r->data_count;
        if (ocr_status s = ls_make_tree_add_candidate(tree, &node->candidates, &node->candidate_count,
                                                      &node->connected, &node->connected_count, n))
            return s;
        if (ocr_status s = fill_candidate(node, r, node->connected)) return s;
    }
    for (int32_t i = 0; node->children && i < node->child_count && r->children && i < r->child_count; ++i)
        if (ocr_status s = ls_make_tree_add_char_infos(tree, node->children[i], r->children[i])) return s;
    return 0;
}

ocr_status ls_make_tree_new_tree(ls_logical_tree** slot, ls_cell_matrix* m) {
    if (!slot) return kMissing;
    // The tree is stored before the matrix is checked, so the slot holds an empty or partly built
    // tree when an error comes back after this point.
    if (!(*slot = LS_ALLOC(ls_logical_tree, 1))) return kNoMemory;
    if (!m || !m->node_infos || !m->node_count || !m->node_infos[0]) return kMissing;
    return ls_make_tree_make_node(*slot, nullptr, &(*slot)->root, m->node_infos[0]);
}

ocr_status ls_make_tree_add_table(ls_logical_tree* tree, ls_cell_matrix* m) {
    if (!tree) return kMissing;
    // A missing matrix or an empty tree counts as nothing to add, not as an error.
    if (!m || !m->node_infos || !m->node_count || !tree->nodes || !tree->node_count) return 0;
    return ls_make_tree_add_char_infos(tree, tree->nodes[0], m->node_infos[0]);
}
