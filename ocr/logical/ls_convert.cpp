// Conversion of the second pipeline's sets into the nodes of the page's logical tree.
#include "ls_convert.h"

#include <string.h>

#include "convert_record.h"
#include "logical_alloc.h"
#include "make_tree.h"

namespace {

constexpr ocr_status kNoMemory = 0x10001u;
constexpr ocr_status kMissing = 0x10000u;

// The class record a meta node points to.
struct class_ref {
    // Field order and types must match the record behind a meta node's word5, because
    // ls_convert_build_tree casts that pointer straight to this struct.
    int32_t number;
    const char* name;
};

// One more slot at the end of a pointer list; false (list unchanged) when memory runs out.
template <class T, class N>
bool append(T**& list, N& count, T* item) {
    // The list grows by exactly one slot per call, so the whole pointer array is copied each time.
    // The old array is freed only after the copy, which is what keeps it intact on failure.
    T** g = LS_ALLOC(T*, size_t(count) + 1);
    if (!g) return false;
    // An empty list may be a null pointer, so the copy is skipped for count 0.
    if (count) memcpy(g, list, sizeof(T*) * size_t(count));
    g[count] = item;
    LS_FREE(list);
    list = g;
    ++count;
    return true;
}

// Linear search by pointer identity; -1 for a null node or one outside the conversion, which
// ls_convert_build_tree turns into a null link.
int32_t index_in(ls_conversion* c, const ls_conv_node* n) {
    for (int32_t i = 0; n && c->nodes && i < c->node_count; ++i)
        if (c->nodes[i] == n) return i;
    return -1;
}

// Candidates are drawn from the first level alone; deeper levels are not looked at.
const ls_set_level* level0(const ls_conv_node* n) {
    return n && n->levels && n->level_count > 0 ? n->levels[0] : nullptr;
}

const ls_meta_node* meta_of(const ls_set* s) {
    return s && s->level && s->level->node ? s->level->node->meta_node : nullptr;
}

// The string and candidate numbers of the keyword within its meta node.
void string_numbers(ls_char_info* r, const ls_keyword* k, const ls_meta_node* meta, uint32_t type) {
    // 0/0 is the result when nothing matches, so it cannot be told apart from a hit on the first
    // entry of the first string. Example: an item at owner->items + 2, with the owner found at
    // meta->strings[1], gives meta_st_no 1 and meta_id_no 2.
    r->meta_st_no = r->meta_id_no = 0;
    const ls_meta_string* owner = nullptr;
    int32_t at = -1;
    if (type == 0 && k->item_group && k->item_group->candidate.item) {
        const ls_meta_logical_item* item = k->item_group->candidate.item;
        owner = item->owner;
        if (owner && owner->items && item >= owner->items && item < owner->items + owner->item_count)
            at = int32_t(item - owner->items);
    } else if (type == 1 && k->data_group && k->data_group->candidate.data) {
        const ls_meta_logical_data* data = k->data_group->candidate.data;
        owner = data->owner;
        if (owner && owner->data && data >= owner->data && data < owner->data + owner->data_count)
            at = int32_t(data - owner->data);
    }
    // The owner must be one of this meta node's own strings; an entry outside its owner's array
    // leaves at at -1 and ends here.
    if (!meta || !owner || at < 0) return;
    for (int32_t i = 0; meta->strings && i < meta->string_count; ++i)
        if (meta->strings[i] == owner) {
            r->meta_st_no = i;
            r->meta_id_no = at;
            return;
        }
}

ocr_status fill_record(ls_char_info* r, const ls_keyword* k, ls_logical_node* node, const ls_meta_node* meta) {
    // An origin outside 0 to 2 leaves Area_flag as it came from the allocation.
    if (k->origin >= 0 && k->origin <= 2) r->Area_flag = uint32_t(k->origin);
    // Type 0 nodes and keywords of origin 2 take the e_area rectangle, the others the plain area.
    const ocr_rect& a = node->Node_TYPE == 0 || k->origin == 2 ? k->e_area : k->area;
    r->left = a.left, r->top = a.top, r->right = a.right, r->bottom = a.bottom;
    // The count stays 0 until the array exists, because ls_convert_free_record walks r->chars by
    // this count and may meet a record whose filling stopped halfway.
    r->char_count = 0;
    if (ocr_status s = ls_make_tree_copy_string(&r->KWD, k->chars, k->num)) return s;
    if (ocr_status s = ls_make_tree_copy_codes(&r->chars, k->chars, k->num)) return s;
    r->char_count = r->chars ? uint32_t(k->num) : 0;
    const ls_meta_logical_item* item = k->item_group ? k->item_group->candidate.item : nullptr;
    if (item && item->text) {
        if (!(r->text = ls_strdup(item->text))) return kNoMemory;
        r->text_length = ls_make_tree_text_length(item->text);
    }
    if (k->areas && k->area_count > 0) {
        if (!(r->cells = LS_ALLOC(intptr_t, k->area_count))) return kNoMemory;
        // The cells hold the addresses of the keyword's areas as integers. The record owns the
        // array but not the areas, so releasing it leaves them alone.
        for (int32_t i = 0; i < k->area_count; ++i) r->cells[i] = reinterpret_cast<intptr_t>(k->areas[i]);
        r->cell_count = uint32_t(k->area_count);
    }
    if (!(r->parents = LS_ALLOC(ls_logical_node*, 1))) return kNoMemory;
    // A back link to the node, which the record does not own.
    r->parents[0] = node;
    r->parent_count = 1;
    string_numbers(r, k, meta, node->Node_TYPE);
    r->keyword_flags = int32_t(k->flags);
    return 0;
}

void free_candidate(ls_candidate* c) {
    if (!c) return;
    LS_FREE(c->chars);
    LS_FREE(c);
}

// Drops the record from the tree's list (closing up) and releases it.
void drop_record(ls_logical_tree* tree, ls_char_info* r) {
    // Closing the gap keeps the order of the remaining records: with 5 records and a hit at index
    // 1, 3 pointers move down. The array itself is not reallocated.
    for (uint32_t i = 0; tree->records && i < tree->record_count; ++i)
        if (tree->records[i] == r) {
            memmove(tree->records + i, tree->records + i + 1, sizeof(ls_char_info*) * (tree->record_count - i - 1));
            --tree->record_count;
            break;
        }
    ls_convert_free_record(r);
}

ocr_status candidates_of(ls_conv_node* cn, ls_logical_node* node, ls_logical_tree* tree) {
    const ls_set_level* l0 = level0(cn);
    if (!l0 || !l0->sets) return 0;
    // An undecided node passes null, so its chosen_set is ignored and its sets all compete as open
    // candidates.
    ls_set* chosen = cn->state.decided ? cn->state.chosen_set : nullptr;
    return ls_convert_add_candidates(chosen, l0->sets, l0->set_count, node, tree);
}

}  // namespace

void ls_convert_free_record(ls_char_info* r) {
    if (!r) return;
    LS_FREE(r->KWD);
    LS_FREE(r->text);
    // char_count must match the array exactly, since each string in it is freed one by one. The
    // nodes behind parents and the addresses in cells are not touched.
    if (r->chars)
        for (uint32_t i = 0; i < r->char_count; ++i) LS_FREE(r->chars[i]);
    LS_FREE(r->chars);
    if (r->lines) {
        for (int32_t i = 0; i < r->line_count; ++i) {
            if (r->lines[i]) LS_FREE(r->lines[i]->chars);
            LS_FREE(r->lines[i]);
        }
        LS_FREE(r->lines);
    }
    LS_FREE(r->cells);
    LS_FREE(r->parents);
    LS_FREE(r);
}

ocr_status ls_convert_fill_char_info(ls_set* set, int32_t n, ls_candidate* candidate, ls_logical_node* node,
                                     ls_logical_tree* tree) {
    if (!set || !candidate || !set->keyword || !node || !tree) return kMissing;
    // Only types 0 and 1 can hold records, so build_tree must set Node_TYPE before it asks for
    // candidates; a usable set on a node of another type ends the build with 0x10000.
    if (node->Node_TYPE != 0 && node->Node_TYPE != 1) return kMissing;
    if (n <= 0) return 0;
    ls_char_info** list = LS_ALLOC(ls_char_info*, n);
    if (!list) return kNoMemory;
    // A freshly made candidate arrives here with chars never assigned, so this relies on LS_ALLOC
    // handing out zeroed memory. The records in a replaced array stay listed in the tree.
    LS_FREE(candidate->chars);
    candidate->chars = list;
    // The count rises with each stored record, so after a failure it covers just the slots that
    // were filled.
    candidate->char_count = 0;
    for (int32_t i = 0; i < n; ++i) {
        ls_char_info* r = LS_ALLOC(ls_char_info, 1);
        if (!r) return kNoMemory;
        if (!append(tree->records, tree->record_count, r)) {
            // Nothing has been attached to the record yet, so freeing the struct is enough.
            LS_FREE(r);
            return kNoMemory;
        }
        // The tree lists it now: a failure below leaves it there for the tree's release.
        list[candidate->char_count++] = r;
        if (ocr_status s = fill_record(r, set->keyword, node, meta_of(set))) return s;
    }
    return 0;
}

ocr_status ls_convert_first_candidate(ls_set* chosen, ls_logical_node* node, ls_logical_tree* tree) {
    if (!node) return kMissing;
    if (!chosen) {
        // Only the count is cleared; the array pointer stays, and ls_convert_add_candidates frees
        // it when it installs a larger one.
        node->candidate_count = 0;
        return 0;
    }
    // Both allocations come before the node is changed, so running out of memory here leaves its
    // candidates as they were.
    ls_candidate** array = LS_ALLOC(ls_candidate*, 1);
    ls_candidate* c = array ? LS_ALLOC(ls_candidate, 1) : nullptr;
    if (!c) {
        LS_FREE(array);
        return kNoMemory;
    }
    array[0] = c;
    LS_FREE(node->candidates);
    node->candidates = array;
    node->candidate_count = 1;
    ocr_status s = ls_convert_fill_char_info(chosen, 1, c, node, tree);
    // connected borrows the candidate's array and must follow it whenever the first candidate
    // changes. It is set even when the filling failed, so it covers the records made so far.
    node->connected = c->chars;
    node->connected_count = uint32_t(c->char_count);
    return s;
}

ocr_status ls_convert_add_candidates(ls_set* chosen, ls_set* const* sets, int32_t count, ls_logical_node* node,
                                     ls_logical_tree* tree) {
    if (!sets || !node) return kMissing;
    // The filter here must stay the same as in the filling loop below, because the array is sized
    // by this count. Example: a chosen set and three others, one of them flagged 0x80, give 1 + 2
    // = 3.
    int32_t wanted = chosen ? 1 : 0;
    for (int32_t i = 0; i < count; ++i)
        if (sets[i] && sets[i] != chosen && sets[i]->keyword && !(sets[i]->keyword->flags & 0x80u)) ++wanted;
    if (chosen) {
        if (ocr_status s = ls_convert_first_candidate(chosen, node, tree)) return s;
    } else {
        node->candidate_count = 0;
    }
    // Equal counts mean there is nothing to add to the chosen set, or no candidate at all.
    if (wanted == node->candidate_count) return 0;
    ls_candidate** array = LS_ALLOC(ls_candidate*, wanted);
    if (!array) return kNoMemory;
    if (node->candidate_count) memcpy(array, node->candidates, sizeof(ls_candidate*) * size_t(node->candidate_count));
    LS_FREE(node->candidates);
    node->candidates = array;
    for (int32_t i = 0; i < count; ++i) {
        ls_set* s = sets[i];
        if (!s || s == chosen || !s->keyword || (s->keyword->flags & 0x80u)) continue;
        ls_candidate* c = LS_ALLOC(ls_candidate, 1);
        if (!c) return kNoMemory;
        // The candidate is counted before it is filled, so a failure leaves it reachable from the
        // node.
        array[node->candidate_count++] = c;
        if (ocr_status st = ls_convert_fill_char_info(s, 1, c, node, tree)) return st;
    }
    return 0;
}

ocr_status ls_convert_prepend_candidate(ls_set* set, ls_logical_node* node, ls_logical_tree* tree) {
    if (!node) return kMissing;
    // A negative count is treated as an empty list.
    const int32_t old = node->candidate_count > 0 ? node->candidate_count : 0;
    ls_candidate** array = LS_ALLOC(ls_candidate*, size_t(old) + 1);
    ls_candidate* c = array ? LS_ALLOC(ls_candidate, 1) : nullptr;
    if (!c) {
        LS_FREE(array);
        return kNoMemory;
    }
    // The new candidate is complete before the node changes, so on failure the node keeps its old
    // list and connected array.
    if (ocr_status s = ls_convert_fill_char_info(set, 1, c, node, tree)) {
        // Records made so far stay listed in the tree, which releases them.
        free_candidate(c);
        LS_FREE(array);
        return s;
    }
    // With two earlier candidates the array has 3 slots: the old ones go to 1 and 2, the new one
    // to 0.
    if (old) memcpy(array + 1, node->candidates, sizeof(ls_candidate*) * size_t(old));
    array[0] = c;
    LS_FREE(node->candidates);
    node->candidates = array;
    node->candidate_count = old + 1;
    node->connected = c->chars;
    node->connected_count = uint32_t(c->char_count);
    return 0;
}

ocr_status ls_convert_build_tree(ls_conversion* conversion, ls_logical_tree* tree) {
    if (!conversion || !tree) return kMissing;
    const int32_t count = conversion->nodes && conversion->node_count > 0 ? conversion->node_count : 0;
    tree->records = nullptr;
    tree->record_count = 0;
    tree->node_count = 0;
    if (count && !(tree->nodes = LS_ALLOC(ls_logical_node*, count))) return kNoMemory;
    // The nodes are all created before any is linked, since a parent or child may have a higher
    // index. node_count rises one at a time so that after a failure it covers only nodes that
    // exist.
    for (int32_t i = 0; i < count; ++i) {
        if (!(tree->nodes[i] = LS_ALLOC(ls_logical_node, 1))) return kNoMemory;
        tree->node_count = uint32_t(i + 1);
    }
    // The first conversion node is taken as the root without looking at its parent.
    tree->root = count ? tree->nodes[0] : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        ls_conv_node* cn = conversion->nodes[i];
        ls_logical_node* n = tree->nodes[i];
        const ls_meta_node* meta = cn ? cn->meta_node : nullptr;
        n->Node_ID = i;
        n->class_number = -1;
        // A missing conversion node still keeps its place in the tree, with just its number and
        // class -1, so that indices stay aligned.
        if (!cn) continue;
        const class_ref* cls = meta ? static_cast<const class_ref*>(meta->word5) : nullptr;
        if (meta) {
            n->attribute = uint32_t(meta->kind);
            n->Node_TYPE = uint32_t(meta->type);
            n->Meta_Node_ID = meta->Meta_Node_ID;
            if (cls) n->class_number = cls->number;
        }
        const int32_t p = index_in(conversion, cn->parent);
        n->parent = p >= 0 ? tree->nodes[p] : nullptr;
        if (cn->children && cn->child_count > 0) {
            if (!(n->children = LS_ALLOC(ls_logical_node*, cn->child_count))) return kNoMemory;
            n->child_count = cn->child_count;
            for (int32_t c = 0; c < cn->child_count; ++c) {
                const int32_t at = index_in(conversion, cn->children[c]);
                // A child outside the conversion leaves a null entry rather than closing up, so
                // child positions match those of the conversion node.
                n->children[c] = at >= 0 ? tree->nodes[at] : nullptr;
            }
        }
        if (meta && meta->Meta_Node_char && !(n->Meta_Node_char = ls_strdup(meta->Meta_Node_char))) return kNoMemory;
        if (cls && cls->name && !(n->class_name = ls_strdup(cls->name))) return kNoMemory;
        if (ocr_status s = candidates_of(cn, n, tree)) return s;
    }
    return 0;
}

ocr_status ls_convert_refresh_tree(ls_conversion* conversion, ls_logical_tree* tree) {
    if (!conversion || !tree) return kMissing;
    for (uint32_t i = 0; tree->nodes && i < tree->node_count; ++i) {
        ls_logical_node* n = tree->nodes[i];
        if (!n || n->rerecognize != 1) continue;
        // connected points into the first candidate's array, which is freed below, so it is
        // cleared first.
        n->connected = nullptr;
        n->connected_count = 0;
        for (int32_t c = 0; n->candidates && c < n->candidate_count; ++c) {
            ls_candidate* cand = n->candidates[c];
            // The records go before their candidate, because free_candidate releases only the
            // pointer array and the candidate itself.
            for (int32_t k = 0; cand && cand->chars && k < cand->char_count; ++k) drop_record(tree, cand->chars[k]);
            free_candidate(cand);
        }
        LS_FREE(n->candidates);
        n->candidates = nullptr;
        n->candidate_count = 0;
        // Tree and conversion nodes are paired by index; a node past the end of the conversion
        // gets null and is left without candidates.
        ls_conv_node* cn = conversion->nodes && int32_t(i) < conversion->node_count ? conversion->nodes[i] : nullptr;
        if (ocr_status s = candidates_of(cn, n, tree)) return s;
        // The mark is cleared only after success, so a node that failed is processed again on the
        // next call.
        n->rerecognize = 0;
    }
    return 0;
}
