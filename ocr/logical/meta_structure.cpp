/*
 * Builds, grafts, edits and releases a tree of nodes whose strings carry items and candidate data.
 * The tree links (parent, children, a node's strings) describe the shape, while the structure's
 * flat node and string lists carry ownership: the final release walks those lists and never the
 * tree. Additions and removals therefore have to keep both views in step. The exported functions
 * check their pointers, work through the shared list helpers and return 0 or a status code. A
 * structure starts with its root node, and later nodes arrive by grafting the children of another
 * structure's root.
 */
#include "meta_structure.h"

#include "attribute.h"
#include "logical_alloc.h"

namespace {

constexpr ocr_status kMissing = 0x10000u;
constexpr ocr_status kNoMemory = 0x10001u;

// Linear search by address, so equal contents in different records do not match. A null list or an
// absent entry gives -1.
int32_t index_in(void* const* list, int32_t count, const void* entry) {
    for (int32_t i = 0; list && i < count; ++i)
        if (list[i] == entry) return i;
    return -1;
}

// Takes the entry at `at` out; later entries move up. The list is released when empty.
bool remove_at(void*** list, int32_t* count, int32_t at) {
    // The last entry leaves a null list with count 0, which the callers' loops and null tests take
    // as empty.
    if (*count <= 1) {
        LS_FREE(*list);
        *list = nullptr;
        *count = 0;
        return true;
    }
    // One slot fewer than before, so `at` must be a valid index: exactly one entry has to be
    // skipped by the copy below.
    void** smaller = LS_ALLOC(void*, *count - 1);
    if (!smaller) {
        // Shift in place: the slot stays allocated but no released record stays listed.
        for (int32_t i = at + 1; i < *count; ++i) (*list)[i - 1] = (*list)[i];
        *count -= 1;
        return true;
    }
    // With [A, B, C] and at = 1, k advances only for A and C, giving [A, C] and a count of 2.
    int32_t k = 0;
    for (int32_t i = 0; i < *count; ++i)
        if (i != at) smaller[k++] = (*list)[i];
    LS_FREE(*list);
    *list = smaller;
    *count -= 1;
    return true;
}

// An entry that is not listed counts as removed. Only the pointer leaves the list; releasing the
// entry itself is up to the caller.
bool remove_entry(void*** list, int32_t* count, const void* entry) {
    int32_t at = index_in(*list, *count, entry);
    return at < 0 || remove_at(list, count, at);
}

// Gives typed pointer arrays the void*** form that the shared append and remove helpers take, so
// those helpers can replace the caller's array in place.
template <class T>
void*** as_list(T*** list) {
    return reinterpret_cast<void***>(list);
}

// Releases the three buffers of each string before the array that holds them, then the set itself.
void free_set(ls_meta_string_set* set) {
    if (!set) return;
    for (int32_t i = 0; set->strings && i < set->count; ++i) {
        LS_FREE(set->strings[i].text);
        LS_FREE(set->strings[i].categories);
        LS_FREE(set->strings[i].codes);
    }
    LS_FREE(set->strings);
    LS_FREE(set);
}

// Each entry owns its candidate set and attributes, so both go before the entry array.
void free_class(ls_meta_class* c) {
    if (!c) return;
    for (int32_t i = 0; c->entries && i < c->entry_count; ++i) {
        free_set(c->entries[i].candidates);
        ls_free_attribute(&c->entries[i].attributes);
    }
    LS_FREE(c->entries);
    LS_FREE(c->name);
    LS_FREE(c);
}

// Node and string registration of a grafted subtree.
bool register_subtree(ls_meta_logical_structure* meta, ls_meta_node* node) {
    // Already listed nodes and strings are skipped, because a second listing would make the
    // structure release the same record twice. The first refused append ends the walk with false.
    if (index_in(reinterpret_cast<void* const*>(meta->nodes), meta->node_count, node) < 0 &&
        !ls_meta_append(as_list(&meta->nodes), &meta->node_count, node))
        return false;
    for (int32_t i = 0; node->strings && i < node->string_count; ++i)
        if (index_in(reinterpret_cast<void* const*>(meta->strings), meta->string_count, node->strings[i]) < 0 &&
            !ls_meta_append(as_list(&meta->strings), &meta->string_count, node->strings[i]))
            return false;
    for (int32_t i = 0; node->children && i < node->child_count; ++i)
        if (node->children[i] && !register_subtree(meta, node->children[i])) return false;
    return true;
}

// Removes a node's subtree, strings and the node from the structure, depth first.
void delete_subtree(ls_meta_logical_structure* meta, ls_meta_node* node) {
    // Always takes child 0: remove_at moves the others up, and after the last one the list is null
    // and the count 0, which ends the loop. The passed node itself stays listed and allocated;
    // whoever made the call unlists and frees it.
    while (node->child_count > 0 && node->children) {
        ls_meta_node* child = node->children[0];
        if (child) {
            delete_subtree(meta, child);
            // Unlisted before it is freed, so the structure's node list never holds a released
            // pointer.
            remove_entry(as_list(&meta->nodes), &meta->node_count, child);
            ls_meta_free_node(child);
        }
        remove_at(as_list(&node->children), &node->child_count, 0);
    }
    for (int32_t i = 0; node->strings && i < node->string_count; ++i) {
        // The string leaves the structure's list first, since that list is what the final release
        // walks.
        remove_entry(as_list(&meta->strings), &meta->string_count, node->strings[i]);
        ls_meta_free_string(node->strings[i]);
        node->strings[i] = nullptr;
    }
    LS_FREE(node->strings);
    node->strings = nullptr;
    node->string_count = 0;
}

// Returns null only when the node itself cannot be allocated. If copying the name or the
// attributes fails, the node still comes back with the failure in status, so the caller has to
// look at both.
ls_meta_node* new_root(const ls_attribute* attrs, ocr_status* status) {
    ls_meta_node* root = LS_ALLOC(ls_meta_node, 1);
    if (!root) return *status = kNoMemory, nullptr;
    root->Meta_Node_char = ls_strdup("root");
    if (!root->Meta_Node_char) *status = kNoMemory;
    else *status = ls_copy_attribute(attrs, &root->attributes);
    return root;
}

}  // namespace

// Grows by exactly one slot through a new array. On a refused allocation the old list and count
// are untouched, which callers rely on to back out. Only the pointer is stored.
bool ls_meta_append(void*** list, int32_t* count, void* entry) {
    void** bigger = LS_ALLOC(void*, size_t(*count) + 1);
    if (!bigger) return false;
    if (*list && *count > 0) std::memcpy(bigger, *list, size_t(*count) * sizeof(void*));
    bigger[*count] = entry;
    LS_FREE(*list);
    *list = bigger;
    *count += 1;
    return true;
}

// Next free multiple of ten above the highest ID among nodes whose kind and type are both 0; other
// nodes are not considered. A highest ID of 23 gives 23 / 10 * 10 + 10 = 30, 30 gives 40, and no
// such node gives 10.
int32_t ls_meta_next_id(const ls_meta_logical_structure* meta) {
    int32_t best = 0;
    for (int32_t i = 0; meta && meta->nodes && i < meta->node_count; ++i) {
        const ls_meta_node* n = meta->nodes[i];
        if (n && n->kind == 0 && n->type == 0 && n->Meta_Node_ID > best) best = n->Meta_Node_ID;
    }
    return best / 10 * 10 + 10;
}

// Scans the whole list without stopping, so the last listed node wins if several share an ID. Null
// when none matches.
ls_meta_node* ls_meta_find_node(const ls_meta_logical_structure* meta, int32_t id) {
    ls_meta_node* found = nullptr;
    for (int32_t i = 0; meta && meta->nodes && i < meta->node_count; ++i)
        if (meta->nodes[i] && meta->nodes[i]->Meta_Node_ID == id) found = meta->nodes[i];
    return found;
}

// Releases the string with its data, candidate sets, items and attributes. It does not touch the
// lists that refer to the string, so those have to be updated separately.
void ls_meta_free_string(ls_meta_string* s) {
    if (!s) return;
    for (int32_t i = 0; s->data && i < s->data_count; ++i) {
        free_set(s->data[i].candidates);
        ls_free_attribute(&s->data[i].attributes);
    }
    LS_FREE(s->data);
    for (int32_t i = 0; s->items && i < s->item_count; ++i) {
        LS_FREE(s->items[i].text);
        ls_free_attribute(&s->items[i].attributes);
    }
    LS_FREE(s->items);
    ls_free_attribute(&s->attributes);
    LS_FREE(s);
}

// Frees only the arrays of child and string pointers, not the children or strings they point to,
// because those belong to the structure's flat lists.
void ls_meta_free_node(ls_meta_node* n) {
    if (!n) return;
    LS_FREE(n->Meta_Node_char);
    LS_FREE(n->children);
    LS_FREE(n->strings);
    ls_free_attribute(&n->attributes);
    LS_FREE(n);
}

// Works from the flat lists alone. A node or string must be listed exactly once: a missing one
// would not be released here, a repeated one would be released twice.
void ls_meta_free_structure(ls_meta_logical_structure* meta) {
    if (!meta) return;
    for (int32_t i = 0; meta->strings && i < meta->string_count; ++i) ls_meta_free_string(meta->strings[i]);
    LS_FREE(meta->strings);
    for (int32_t i = 0; meta->nodes && i < meta->node_count; ++i) ls_meta_free_node(meta->nodes[i]);
    LS_FREE(meta->nodes);
    for (int32_t i = 0; meta->classes && i < meta->class_count; ++i) free_class(meta->classes[i]);
    LS_FREE(meta->classes);
    ls_free_attribute(&meta->defaults);
    LS_FREE(meta);
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_make_root_node(ls_meta_logical_structure** out,
                                                                              const ls_attribute* attrs) try {
    if (!out || !attrs) return kMissing;
    // The caller's pointer is set before the remaining steps, so after a later failure the caller
    // still holds the partly built structure and has to release it.
    ls_meta_logical_structure* meta = *out = LS_ALLOC(ls_meta_logical_structure, 1);
    if (!meta) return kNoMemory;
    ocr_status status = ls_copy_attribute(attrs, &meta->defaults);
    if (status) return status;
    ls_meta_node* root = new_root(attrs, &status);
    if (!root) return status;
    if (!ls_meta_append(as_list(&meta->nodes), &meta->node_count, root)) {
        // The root is not in the node list yet, so releasing the structure would not reach it.
        ls_meta_free_node(root);
        return kNoMemory;
    }
    // Reached even when new_root reported a failed copy: the root is attached, and thus released
    // with the structure, while the status still goes back to the caller.
    meta->root = root;
    return status;
} catch (...) {
    // The function-level handler turns a C++ exception into a status, so none crosses the exported
    // WINAPI boundary.
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_subtree(ls_meta_logical_structure* meta,
                                                                           ls_meta_logical_structure* sub,
                                                                           int32_t parent_id) try {
    if (!meta || !sub || !sub->root) return kMissing;
    ls_meta_node* parent = ls_meta_find_node(meta, parent_id);
    if (!parent) return kMissing;
    ls_meta_node* sub_root = sub->root;
    // Only the children of the sub-structure's root move; that root is dropped and the chosen
    // parent takes its place.
    const int32_t moved = sub_root->children ? sub_root->child_count : 0;
    // Allocated before anything is changed, so running out of memory here leaves both structures
    // as they were. A null result is accepted when there are no children on either side.
    ls_meta_node** children = LS_ALLOC(ls_meta_node*, size_t(parent->child_count) + size_t(moved));
    if (!children && parent->child_count + moved > 0) return kNoMemory;
    // Shifts the incoming IDs by the next free ten of the target. If the target's highest counted
    // ID is 20, base is 30 and an incoming node 10 becomes 40. The dropped root keeps its number.
    const int32_t base = ls_meta_next_id(meta);
    for (int32_t i = 0; sub->nodes && i < sub->node_count; ++i)
        if (sub->nodes[i] && sub->nodes[i] != sub_root) sub->nodes[i]->Meta_Node_ID += base;
    if (parent->children && parent->child_count > 0)
        std::memcpy(children, parent->children, size_t(parent->child_count) * sizeof(ls_meta_node*));
    for (int32_t i = 0; i < moved; ++i) {
        children[parent->child_count + i] = sub_root->children[i];
        if (sub_root->children[i]) sub_root->children[i]->parent = parent;
    }
    LS_FREE(parent->children);
    parent->children = children;
    parent->child_count += moved;
    ocr_status status = 0;
    // Has to run while sub_root's child array still exists, since it is freed with sub_root below.
    // It enters the moved nodes and their strings in meta's ownership lists.
    for (int32_t i = 0; i < moved; ++i)
        if (sub_root->children[i] && !register_subtree(meta, sub_root->children[i])) status = kNoMemory;
    // The sub-structure's root and its strings go; the moved nodes and strings are meta's.
    for (int32_t i = 0; sub_root->strings && i < sub_root->string_count; ++i)
        ls_meta_free_string(sub_root->strings[i]);
    ls_meta_free_node(sub_root);
    // Only the pointer arrays are freed here, as the listed nodes and strings now belong to meta
    // or have just been released.
    LS_FREE(sub->strings);
    LS_FREE(sub->nodes);
    for (int32_t i = 0; sub->classes && i < sub->class_count; ++i) free_class(sub->classes[i]);
    LS_FREE(sub->classes);
    ls_free_attribute(&sub->defaults);
    // The sub record itself is not freed. Clearing its lists and counts keeps it from referring to
    // entries that meta now holds.
    sub->root = nullptr;
    sub->strings = nullptr;
    sub->string_count = 0;
    sub->nodes = nullptr;
    sub->node_count = 0;
    sub->classes = nullptr;
    sub->class_count = 0;
    return status;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_string(ls_meta_logical_structure* meta,
                                                                          ls_meta_node* node,
                                                                          ls_meta_string* string) try {
    if (!meta || !node || !string) return kMissing;
    // On success the structure takes over the string; after a failure it remains the caller's.
    if (!ls_meta_append(as_list(&node->strings), &node->string_count, string)) return kNoMemory;
    if (!ls_meta_append(as_list(&meta->strings), &meta->string_count, string)) {
        // Undoes the first append so that both lists agree again. This cannot fail for lack of
        // memory, because remove_at then shifts the entries in place.
        remove_at(as_list(&node->strings), &node->string_count, node->string_count - 1);
        return kNoMemory;
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_delete_string(ls_meta_logical_structure* meta,
                                                                             ls_meta_node* node,
                                                                             ls_meta_string* string) try {
    if (!meta || !node || !string) return kMissing;
    const int32_t at = index_in(reinterpret_cast<void* const*>(node->strings), node->string_count, string);
    // A string that is not attached to this node is neither removed nor freed, and the call still
    // reports success.
    if (at < 0) return 0;
    const int32_t in_meta = index_in(reinterpret_cast<void* const*>(meta->strings), meta->string_count, string);
    // Shrink both lists first so that a refused allocation leaves everything in place.
    void** node_list = nullptr;
    void** meta_list = nullptr;
    // No allocation is needed when the only string goes: node_list stays null, shrink then copies
    // nothing, and the node ends with a null list and count 0.
    if (node->string_count > 1 && !(node_list = LS_ALLOC(void*, node->string_count - 1))) return kNoMemory;
    if (in_meta >= 0 && meta->string_count > 1 && !(meta_list = LS_ALLOC(void*, meta->string_count - 1))) {
        LS_FREE(node_list);
        return kNoMemory;
    }
    auto shrink = [](void** from, int32_t count, int32_t skip, void** to) {
        for (int32_t i = 0, k = 0; to && i < count; ++i)
            if (i != skip) to[k++] = from[i];
    };
    shrink(reinterpret_cast<void**>(node->strings), node->string_count, at, node_list);
    LS_FREE(node->strings);
    node->strings = reinterpret_cast<ls_meta_string**>(node_list);
    node->string_count -= 1;
    if (in_meta >= 0) {
        shrink(reinterpret_cast<void**>(meta->strings), meta->string_count, in_meta, meta_list);
        LS_FREE(meta->strings);
        meta->strings = reinterpret_cast<ls_meta_string**>(meta_list);
        meta->string_count -= 1;
    }
    // Freed last, once neither list refers to it.
    ls_meta_free_string(string);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_logical_item(ls_meta_string* string,
                                                                                const char* text) try {
    if (!string || !text) return kMissing;
    ls_meta_logical_item* items = LS_ALLOC(ls_meta_logical_item, size_t(string->item_count) + 1);
    if (!items) return kNoMemory;
    // A shallow copy: the text and attribute pointers pass to the new array, so only the old array
    // is freed. Earlier items change address with each call, which makes previously obtained item
    // pointers stale.
    if (string->items && string->item_count > 0)
        std::memcpy(items, string->items, size_t(string->item_count) * sizeof(ls_meta_logical_item));
    LS_FREE(string->items);
    string->items = items;
    // Counted before the text is copied, so if that copy fails the item stays in the string with
    // null text and is released along with it.
    ls_meta_logical_item& item = items[string->item_count++];
    item.owner = string;
    item.text = ls_strdup(text);
    return item.text ? 0 : kNoMemory;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_logical_data(ls_meta_string* string,
                                                                                const ls_meta_string_set* set) try {
    if (!string || !set) return kMissing;
    ls_meta_logical_data* data = LS_ALLOC(ls_meta_logical_data, size_t(string->data_count) + 1);
    if (!data) return kNoMemory;
    // Moves the earlier entries as they are, so pointers to data entries taken before this call no
    // longer hold afterwards.
    if (string->data && string->data_count > 0)
        std::memcpy(data, string->data, size_t(string->data_count) * sizeof(ls_meta_logical_data));
    LS_FREE(string->data);
    string->data = data;
    ls_meta_logical_data& entry = data[string->data_count++];
    entry.owner = string;
    ls_meta_string_set* copy = entry.candidates = LS_ALLOC(ls_meta_string_set, 1);
    if (!copy) return kNoMemory;
    // An empty set is valid and leaves a data entry with an empty candidate set.
    if (set->count <= 0 || !set->strings) return 0;
    if (!(copy->strings = LS_ALLOC(ls_meta_char_string, set->count))) return kNoMemory;
    for (int32_t i = 0; i < set->count; ++i) {
        const ls_meta_char_string& s = set->strings[i];
        ls_meta_char_string& d = copy->strings[i];
        // Raised ahead of the copies so that free_set also reaches a half-copied entry if an
        // allocation below fails.
        copy->count = i + 1;
        d.min_length = s.min_length;
        d.max_length = s.max_length;
        if (s.text && !(d.text = ls_strdup(s.text))) return kNoMemory;
        // Category and code counts are set only after their buffers are filled, so a count never
        // describes a buffer that was not allocated.
        if (s.categories && s.category_count > 0) {
            if (!(d.categories = LS_ALLOC(BYTE, s.category_count))) return kNoMemory;
            std::memcpy(d.categories, s.categories, size_t(s.category_count));
            d.category_count = s.category_count;
        }
        if (s.codes && s.code_count > 0) {
            if (!(d.codes = LS_ALLOC(uint16_t, s.code_count))) return kNoMemory;
            std::memcpy(d.codes, s.codes, size_t(s.code_count) * sizeof(uint16_t));
            d.code_count = s.code_count;
        }
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

namespace {
// Null attributes are refused before the old block is touched. After that the old values are gone
// even if the copy fails, and attrs must not be the block itself, because it is released before it
// is read.
ocr_status replace_block(ls_attribute* block, const ls_attribute* attrs) {
    if (!attrs) return kMissing;
    ls_free_attribute(block);
    return ls_copy_attribute(attrs, block);
}
}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_default_attribute(
    ls_meta_logical_structure* meta, const ls_attribute* attrs) try {
    return meta ? replace_block(&meta->defaults, attrs) : kMissing;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_node_attribute(ls_meta_node* node,
                                                                                   const ls_attribute* attrs) try {
    return node ? replace_block(&node->attributes, attrs) : kMissing;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_string_attribute(ls_meta_string* string,
                                                                                     const ls_attribute* attrs) try {
    return string ? replace_block(&string->attributes, attrs) : kMissing;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(
    ls_meta_logical_item* item, const ls_attribute* attrs) try {
    return item ? replace_block(&item->attributes, attrs) : kMissing;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(
    ls_meta_logical_data* data, const ls_attribute* attrs) try {
    return data ? replace_block(&data->attributes, attrs) : kMissing;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_partial_delete_node(ls_meta_logical_structure* meta,
                                                                                   int32_t node_id) try {
    if (!meta) return kMissing;
    ls_meta_node* node = ls_meta_find_node(meta, node_id);
    // An unknown ID is not an error: there is nothing to delete.
    if (!node) return 0;
    ls_meta_node* parent = node->parent;
    // The root cannot be deleted this way, nor can a node without a parent, since there is no
    // child list to take it from.
    if (!parent || node == meta->root) return kMissing;
    // Descendants and strings go first, while the node can still be read. Then the node leaves its
    // parent's and the structure's lists, and only then is it freed.
    delete_subtree(meta, node);
    remove_entry(as_list(&parent->children), &parent->child_count, node);
    remove_entry(as_list(&meta->nodes), &meta->node_count, node);
    ls_meta_free_node(node);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
