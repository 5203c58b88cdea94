/*
 * Deep-copies logical trees and releases them. A tree owns two flat arrays, its nodes and its
 * records; the root, parent, child and candidate links are references into those arrays. The
 * copier first allocates an empty object for every slot, then fills the objects, turning each
 * source pointer into the copy at the same index. Release walks the two arrays and doesn't follow
 * links, so shared or circular references are freed once. A copy that fails halfway goes through
 * the same release, so its pointers and counts have to be usable at every step.
 */
#include "logical_tree.h"

#include "logical_alloc.h"
#include "ls_convert.h"

namespace {

// Frees the node with its own arrays and strings. The records listed in a candidate stay alive
// here, because only the pointer array belongs to the candidate; the tree's record array owns the
// records.
void free_node(ls_logical_node* n) {
    LS_FREE(n->children);
    if (n->candidates) {
        for (int32_t i = 0; i < n->candidate_count; ++i) {
            if (!n->candidates[i]) continue;
            LS_FREE(n->candidates[i]->chars);
            LS_FREE(n->candidates[i]);
        }
        LS_FREE(n->candidates);
    }
    // Borrowed from a candidate.
    n->connected = nullptr;
    n->connected_count = 0;
    LS_FREE(n->Meta_Node_char);
    LS_FREE(n->class_name);
    LS_FREE(n);
}

// Linear search by address, not by content. It gives the first matching position and leaves *at
// untouched when it answers false. Each translated reference costs one such search.
template <class T>
bool index_of(T* const* array, uint32_t count, const T* item, uint32_t* at) {
    for (uint32_t i = 0; i < count; ++i)
        if (array[i] == item) {
            *at = i;
            return true;
        }
    return false;
}

// Holds the source and the half-built target for one copy. Its methods answer false when memory
// runs out or a reference leads outside the tree, and leave the cleanup to ls_copy_logical_tree.
struct Copier {
    const ls_logical_tree* src;
    ls_logical_tree* dst;

    // A null reference is valid and stays null; a non-null one must be in the source's node array.
    // For example, a parent found at src->nodes[2] becomes dst->nodes[2], which may still be
    // unfilled at that moment.
    bool node_ref(const ls_logical_node* s, ls_logical_node** d) {
        if (!s) {
            *d = nullptr;
            return true;
        }
        uint32_t at;
        if (!index_of(src->nodes, src->node_count, s, &at)) return false;
        *d = dst->nodes[at];
        return true;
    }
    bool record_ref(const ls_char_info* s, ls_char_info** d) {
        uint32_t at;
        if (!s) {
            *d = nullptr;
            return true;
        }
        if (!index_of(src->records, src->record_count, s, &at)) return false;
        *d = dst->records[at];
        return true;
    }
    // A null or empty list succeeds with a null result. On failure the partly filled array stays
    // in *d, where the release of the candidate finds it.
    bool records(ls_char_info* const* s, uint32_t n, ls_char_info*** d) {
        *d = nullptr;
        if (!s || n == 0) return true;
        *d = LS_ALLOC(ls_char_info*, n);
        if (!*d) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!record_ref(s[i], &(*d)[i])) return false;
        return true;
    }

    bool node(const ls_logical_node* s, ls_logical_node* d) {
        d->attribute = s->attribute;
        d->Node_TYPE = s->Node_TYPE;
        if (!node_ref(s->parent, &d->parent)) return false;
        if (s->children && s->child_count > 0) {
            d->children = LS_ALLOC(ls_logical_node*, s->child_count);
            if (!d->children) return false;
            // The count is set only once the array exists, so a source count without an array is
            // copied as no children.
            d->child_count = s->child_count;
            for (int32_t i = 0; i < s->child_count; ++i)
                if (!node_ref(s->children[i], &d->children[i])) return false;
        }
        int32_t connected_from = -1;
        if (s->candidates && s->candidate_count > 0) {
            d->candidates = LS_ALLOC(ls_candidate*, s->candidate_count);
            if (!d->candidates) return false;
            // Set before the entries are filled: after a failure, free_node visits all the slots
            // and skips those still null, which relies on LS_ALLOC giving zeroed memory.
            d->candidate_count = s->candidate_count;
            for (int32_t i = 0; i < s->candidate_count; ++i) {
                const ls_candidate* sc = s->candidates[i];
                if (!sc) continue;
                ls_candidate* dc = d->candidates[i] = LS_ALLOC(ls_candidate, 1);
                if (!dc) return false;
                if (sc->char_count > 0 && !records(sc->chars, uint32_t(sc->char_count), &dc->chars)) return false;
                if (dc->chars) dc->char_count = sc->char_count;
                // Remembers which candidate the connected list is borrowed from, by comparing
                // array addresses.
                if (connected_from < 0 && s->connected && sc->chars == s->connected) connected_from = i;
            }
            // A connected list of its own array: the candidate holding the same records.
            for (int32_t i = 0; connected_from < 0 && s->connected && i < s->candidate_count; ++i) {
                const ls_candidate* sc = s->candidates[i];
                // Compares record pointers, not record contents. With candidates {A, B} and {C}
                // and a separate connected array {C}, the lengths rule out the first and
                // connected_from becomes 1.
                if (sc && sc->chars && uint32_t(sc->char_count) == s->connected_count &&
                    std::memcmp(sc->chars, s->connected, s->connected_count * sizeof(void*)) == 0)
                    connected_from = i;
            }
        }
        if (s->connected && s->connected_count > 0) {
            // The copy has no way to own a connected list, so one that matches no candidate fails
            // the whole copy.
            if (connected_from < 0) return false;
            // Shares the copied candidate's array; a separate allocation would leak, as free_node
            // only clears this pointer.
            d->connected = d->candidates[connected_from]->chars;
            d->connected_count = s->connected_count;
        }
        d->Node_ID = s->Node_ID;
        d->Meta_Node_ID = s->Meta_Node_ID;
        if (s->Meta_Node_char && !(d->Meta_Node_char = ls_strdup(s->Meta_Node_char))) return false;
        d->class_number = s->class_number;
        if (s->class_name && !(d->class_name = ls_strdup(s->class_name))) return false;
        d->rerecognize = s->rerecognize;
        return true;
    }

    // Characters are copied before lines, because the lines' character lists are translated
    // through positions in the record's own character array.
    bool record(const ls_char_info* s, ls_char_info* d) {
        d->Area_flag = s->Area_flag;
        d->left = s->left;
        d->top = s->top;
        d->right = s->right;
        d->bottom = s->bottom;
        if (s->KWD && !(d->KWD = ls_strdup(s->KWD))) return false;
        if (s->chars && s->char_count > 0) {
            d->chars = LS_ALLOC(ocr_doc_char*, s->char_count);
            if (!d->chars) return false;
            d->char_count = s->char_count;
            for (uint32_t i = 0; i < s->char_count; ++i) {
                const ocr_doc_char* sc = s->chars[i];
                if (!sc) continue;
                ocr_doc_char* dc = d->chars[i] = LS_ALLOC(ocr_doc_char, 1);
                if (!dc) return false;
                *dc = *sc;
                // The struct assignment brought over pointers into the source's data. They are
                // cleared so that the copy doesn't depend on it; the line is set again below where
                // possible.
                dc->block = nullptr;
                dc->line = nullptr;
                dc->color = ocr_color_slot{};
                dc->color2 = ocr_color_slot{};
            }
        }
        if (s->lines && s->line_count > 0) {
            d->lines = LS_ALLOC(ocr_doc_line*, s->line_count);
            if (!d->lines) return false;
            d->line_count = s->line_count;
            for (int32_t i = 0; i < s->line_count; ++i) {
                const ocr_doc_line* sl = s->lines[i];
                if (!sl) continue;
                ocr_doc_line* dl = d->lines[i] = LS_ALLOC(ocr_doc_line, 1);
                if (!dl) return false;
                dl->direction = sl->direction;
                dl->x1 = sl->x1;
                dl->y1 = sl->y1;
                dl->x2 = sl->x2;
                dl->y2 = sl->y2;
                dl->char_size = sl->char_size;
                if (sl->chars && sl->char_count > 0) {
                    dl->chars = LS_ALLOC(ocr_doc_char*, sl->char_count);
                    if (!dl->chars) return false;
                    dl->char_count = sl->char_count;
                    for (uint32_t k = 0; k < sl->char_count; ++k) {
                        uint32_t at;
                        // A line may list only characters that its record lists too; any other
                        // makes the copy fail. If a character occurs twice in the record, each
                        // slot gets its own copy and the line uses the first.
                        if (!index_of(s->chars, s->char_count, sl->chars[k], &at)) return false;
                        dl->chars[k] = d->chars[at];
                    }
                }
            }
            // Links characters back to the copied lines, which needs all lines to exist. A
            // character whose line isn't among the record's lines keeps a null line, and that is
            // no failure.
            for (uint32_t i = 0; i < d->char_count; ++i) {
                uint32_t at;
                if (d->chars[i] && s->chars[i]->line &&
                    index_of(s->lines, uint32_t(s->line_count), s->chars[i]->line, &at))
                    d->chars[i]->line = d->lines[at];
            }
        }
        if (s->text && !(d->text = ls_strdup(s->text))) return false;
        d->text_length = s->text_length;
        if (s->parents && s->parent_count > 0) {
            d->parents = LS_ALLOC(ls_logical_node*, s->parent_count);
            if (!d->parents) return false;
            d->parent_count = s->parent_count;
            for (uint32_t i = 0; i < s->parent_count; ++i)
                if (!node_ref(s->parents[i], &d->parents[i])) return false;
        }
        d->word = s->word;
        d->meta_st_no = s->meta_st_no;
        d->meta_id_no = s->meta_id_no;
        return true;
    }

    // All nodes and records are allocated before any is filled, since nodes refer to records and
    // records refer back to nodes, in either array order.
    bool run() {
        dst->word = src->word;
        if (src->node_count) {
            if (!src->nodes || !(dst->nodes = LS_ALLOC(ls_logical_node*, src->node_count))) return false;
            dst->node_count = src->node_count;
            for (uint32_t i = 0; i < src->node_count; ++i)
                if (!(dst->nodes[i] = LS_ALLOC(ls_logical_node, 1))) return false;
        }
        if (src->record_count) {
            if (!src->records || !(dst->records = LS_ALLOC(ls_char_info*, src->record_count))) return false;
            dst->record_count = src->record_count;
            for (uint32_t i = 0; i < src->record_count; ++i)
                if (!(dst->records[i] = LS_ALLOC(ls_char_info, 1))) return false;
        }
        if (src->root && !node_ref(src->root, &dst->root)) return false;
        // Unlike null links, a null slot in the source's node or record array fails the copy.
        for (uint32_t i = 0; i < src->node_count; ++i)
            if (!src->nodes[i] || !node(src->nodes[i], dst->nodes[i])) return false;
        for (uint32_t i = 0; i < src->record_count; ++i)
            if (!src->records[i] || !record(src->records[i], dst->records[i])) return false;
        return true;
    }
};

}  // namespace

// Releases what the tree holds, not the tree itself. The arrays are nulled but the counts keep
// their values, so a second call finds nothing to free.
void ls_free_logical_tree_contents(ls_logical_tree* tree) {
    if (!tree) return;
    if (tree->nodes) {
        for (uint32_t i = 0; i < tree->node_count; ++i) {
            if (!tree->nodes[i]) continue;
            free_node(tree->nodes[i]);
            tree->nodes[i] = nullptr;
        }
        LS_FREE(tree->nodes);
        tree->nodes = nullptr;
    }
    if (tree->records) {
        for (uint32_t i = 0; i < tree->record_count; ++i) {
            if (!tree->records[i]) continue;
            ls_convert_free_record(tree->records[i]);
            tree->records[i] = nullptr;
        }
        LS_FREE(tree->records);
        tree->records = nullptr;
    }
}

// Answers null both for a null tree and for a failed copy. The caller owns the result.
ls_logical_tree* ls_copy_logical_tree(const ls_logical_tree* tree) {
    if (!tree) return nullptr;
    ls_logical_tree* copy = LS_ALLOC(ls_logical_tree, 1);
    if (!copy) return nullptr;
    Copier c{tree, copy};
    if (!c.run()) {
        ls_free_logical_tree_contents(copy);
        LS_FREE(copy);
        return nullptr;
    }
    return copy;
}

// Releases each tree and then the array of pointers itself, even when count is 0; the caller's
// pointer is dangling afterwards. The function-level try block keeps exceptions from leaving the
// exported call.
OCRCORE_EXPORT void WINAPI zuvo_ocr_free_logical_tree(ls_logical_tree** trees, uint32_t count) try {
    if (!trees) return;
    for (uint32_t i = 0; i < count; ++i) {
        ls_free_logical_tree_contents(trees[i]);
        LS_FREE(trees[i]);
        trees[i] = nullptr;
    }
    LS_FREE(trees);
} catch (...) {
}
