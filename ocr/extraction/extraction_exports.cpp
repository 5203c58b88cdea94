// The verification, word-evaluation and item and data exports of extraction, beside their
// bodies. The versioned ones take the version 1 or version 2 body by the parameter record
// (any other record does nothing).
#include <cstring>

#include "extractword.src/ext_drivers.h"
#include "extractwordevaluate.src/ewe_evaluate.h"
#include "extraction_helpers.h"
#include "memcorewrapper.h"
#include "verifydataarea.src/vda_verify.h"

namespace {

// A record is accepted only when its version number and the matching definition pointer agree. A
// null record, or version 1 with only definition_v2 set, satisfies neither test, and the versioned
// exports then return 0 without calling a body.
bool wants_v1(const ocr_extended_param* e) { return e && e->version == 1 && e->definition_v1; }
bool wants_v2(const ocr_extended_param* e) { return e && e->version == 2 && e->definition_v2; }

// The word-evaluation bodies fill the one tree of the array the export gives.
ocr_status evaluate_v1(const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                       void* definition, void* answer, ls_logical_tree** trees) {
    return ewe_extractwordevaluate_v1(input, static_cast<const ocr_evaluate_param*>(param), doc,
                                      static_cast<const zuvoocr_keyword*>(definition),
                                      static_cast<const ls_logical_tree*>(answer), trees);
}
// Has the same untyped signature as evaluate_v1, so either can be passed to evaluate as an
// evaluate_fn. Only the type given to the definition differs, so the caller must pair each body
// with its own kind of definition.
ocr_status evaluate_v2(const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                       void* definition, void* answer, ls_logical_tree** trees) {
    return ewe_extractwordevaluate_v2(input, static_cast<const ocr_evaluate_param*>(param), doc,
                                      static_cast<const ls_meta_logical_structure*>(definition),
                                      static_cast<const ls_logical_tree*>(answer), trees);
}

// Returns a new block with the old elements copied bytewise and one zeroed slot at index count.
// The old block is neither freed nor changed: the caller frees it once the new one is in hand, and
// still has a whole list when null comes back. T must be bytewise copyable; it is used here for
// pointer lists.
template <class T>
T* grow_by_one(T* old, uint32_t count) {
    T* fresh = static_cast<T*>(ocr_mem_calloc(size_t(count) + 1, sizeof(T), OCR_MEM_HERE));
    if (!fresh) return nullptr;
    if (old && count) std::memcpy(fresh, old, size_t(count) * sizeof(T));
    return fresh;
}

using evaluate_fn = ocr_status (*)(const ocr_document_input*, const void*, ocr_document_structure*, void*, void*,
                                   ls_logical_tree**);

// Allocates a one-entry tree array, lets the body fill that entry, then hangs the tree's nodes
// under a new root. On success the caller owns the array and the tree in it.
ocr_status evaluate(evaluate_fn body, const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                    void* definition, void* eval_param, ls_logical_tree*** trees) {
    if (!trees) return OCR_STATUS_NULL_POINTER;
    *trees = static_cast<ls_logical_tree**>(ocr_mem_calloc(1, sizeof(ls_logical_tree*), OCR_MEM_HERE));
    if (!*trees) return OCR_STATUS_NO_MEMORY;
    // The root is allocated before the body runs, so running out of memory here is noticed before
    // the evaluation work is done.
    auto* root = static_cast<ls_logical_node*>(ocr_mem_calloc(1, sizeof(ls_logical_node), OCR_MEM_HERE));
    if (!root) {
        ocr_mem_free(*trees, OCR_MEM_HERE);
        *trees = nullptr;
        return OCR_STATUS_NO_MEMORY;
    }
    const ocr_status st = body(input, param, doc, definition, eval_param, *trees);
    if (st != 0) {
        // The root is not yet attached to any tree, so it has to be released separately.
        ocr_mem_free(root, OCR_MEM_HERE);
        return st;
    }
    // A body that reports success but leaves no tree is handled as a memory failure. The test
    // comes first because ewe_add_tree_root reads the tree at once.
    if (!(*trees)[0] || ewe_add_tree_root((*trees)[0], root) != 0) {
        // ewe_add_tree_root frees the root itself when it fails, so it is freed here only if that
        // function was not called; otherwise it would be freed twice.
        if (!(*trees)[0]) ocr_mem_free(root, OCR_MEM_HERE);
        zuvo_ocr_free_logical_tree(*trees, 1);
        *trees = nullptr;
        return OCR_STATUS_NO_MEMORY;
    }
    return 0;
}

}  // namespace

// Rebuilds the tree's list of character records, links each record to the nodes using it, then
// appends root as the parent of all existing nodes. It takes ownership of root: on success the
// tree holds it, and on every failure it is freed here, so the caller must not touch it after an
// error. The tree must not be null, and its nodes may include null entries.
ocr_status ewe_add_tree_root(ls_logical_tree* t, ls_logical_node* root) {
    // Every distinct character record of every candidate, in first-use order.
    size_t slots = 0;
    // Counts every use, repeats included, which is an upper bound for the distinct records. Two
    // candidates sharing the same three records ask for six slots, of which three get filled.
    for (uint32_t i = 0; i < t->node_count; ++i) {
        const ls_logical_node* n = t->nodes[i];
        for (int32_t c = 0; n && n->candidates && c < n->candidate_count; ++c)
            if (n->candidates[c] && n->candidates[c]->char_count > 0) slots += size_t(n->candidates[c]->char_count);
    }
    ls_char_info** records = nullptr;
    if (slots) {
        records = static_cast<ls_char_info**>(ocr_mem_calloc(slots, sizeof(ls_char_info*), OCR_MEM_HERE));
        if (!records) {
            ocr_mem_free(root, OCR_MEM_HERE);
            return OCR_STATUS_NO_MEMORY;
        }
    }
    uint32_t count = 0;
    // Visits character entries in node, candidate, then position order and stops as soon as f
    // returns false. Null entries are passed on too, so f must cope with them. Both passes below
    // share this walk, which keeps their idea of a use identical.
    auto each_use = [&](auto&& f) {
        for (uint32_t i = 0; i < t->node_count; ++i) {
            ls_logical_node* n = t->nodes[i];
            for (int32_t c = 0; n && n->candidates && c < n->candidate_count; ++c) {
                const ls_candidate* cand = n->candidates[c];
                for (int32_t k = 0; cand && cand->chars && k < cand->char_count; ++k)
                    if (!f(n, cand->chars[k])) return false;
            }
        }
        return true;
    };
    // Keeps the first occurrence of each record by comparing pointers, not contents: uses A, B, A,
    // C give A, B, C. The linear search makes the cost grow with uses times distinct records.
    each_use([&](ls_logical_node*, ls_char_info* r) {
        if (!r) return true;
        for (uint32_t j = 0; j < count; ++j)
            if (records[j] == r) return true;
        records[count++] = r;
        return true;
    });
    // The tree's former record array is replaced (its records are the ones collected).
    ocr_mem_free(t->records, OCR_MEM_HERE);
    // With no characters in the tree this stores a null array and a count of zero.
    t->records = records;
    t->record_count = count;
    // For each record, walks the whole tree again and appends the node of every use to its
    // parents. A node that uses the record twice is therefore listed twice, and parents already
    // present are kept in front.
    for (uint32_t j = 0; j < count; ++j) {
        ls_char_info* r = records[j];
        const bool ok = each_use([&](ls_logical_node* n, ls_char_info* e) {
            // Records in the list are never null, so this comparison also passes over null
            // entries.
            if (e != r) return true;
            ls_logical_node** grown = grow_by_one(r->parents, r->parent_count);
            if (!grown) return false;
            grown[r->parent_count] = n;
            // The old list is released only after the longer one exists, so a failed allocation
            // leaves the record with its previous parents intact.
            ocr_mem_free(r->parents, OCR_MEM_HERE);
            r->parents = grown;
            ++r->parent_count;
            return true;
        });
        if (!ok) {
            ocr_mem_free(root, OCR_MEM_HERE);
            return OCR_STATUS_NO_MEMORY;
        }
    }
    // The root gets its own copy of the node list, taken before the root is appended, so it does
    // not become its own child and the two arrays can be freed independently.
    ls_logical_node** children = nullptr;
    if (t->node_count) {
        children = static_cast<ls_logical_node**>(ocr_mem_calloc(t->node_count, sizeof(ls_logical_node*), OCR_MEM_HERE));
        if (!children) {
            ocr_mem_free(root, OCR_MEM_HERE);
            return OCR_STATUS_NO_MEMORY;
        }
        std::memcpy(children, t->nodes, t->node_count * sizeof(ls_logical_node*));
    }
    // This is the last allocation. Node links and the node array are changed only below it, so a
    // failure up to here leaves them as they were.
    ls_logical_node** nodes = grow_by_one(t->nodes, t->node_count);
    if (!nodes) {
        ocr_mem_free(children, OCR_MEM_HERE);
        ocr_mem_free(root, OCR_MEM_HERE);
        return OCR_STATUS_NO_MEMORY;
    }
    root->attribute = 0xFFFFFFFFu;
    root->Node_TYPE = 0xFFFFFFFFu;
    root->class_number = -1;
    // The root's ID equals its index in the enlarged array: with five nodes at 0 to 4, the root
    // gets ID 5, sits at index 5 and has five children.
    root->Node_ID = int32_t(t->node_count);
    root->children = children;
    root->child_count = int32_t(t->node_count);
    for (uint32_t i = 0; i < t->node_count; ++i)
        if (t->nodes[i]) t->nodes[i]->parent = root;
    nodes[t->node_count] = root;
    // The old array can go only now, since the loop above still read the nodes through it.
    ocr_mem_free(t->nodes, OCR_MEM_HERE);
    t->nodes = nodes;
    ++t->node_count;
    t->root = root;
    return 0;
}

// The integer arguments carry pointers that are cast without any check, so callers must pass them
// in exactly the order the body expects. The last one is a number and is narrowed to 32 bits. Any
// exception is reported as lack of memory, so none crosses the exported boundary.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_verify_data_area(uintptr_t a1, uintptr_t a2, uintptr_t a3, void* definition,
                                                          uintptr_t a5, uintptr_t a6, uintptr_t a7) try {
    return vda_verifydataarea_v1(reinterpret_cast<void*>(a1), reinterpret_cast<const void*>(a2),
                                 reinterpret_cast<ocr_document_structure*>(a3),
                                 static_cast<const zuvoocr_keyword*>(definition),
                                 reinterpret_cast<const ls_logical_tree*>(a5),
                                 reinterpret_cast<ls_logical_node* const*>(a6), int32_t(a7));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_verify_data_area(uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                                                   const ocr_extended_param* ext, uintptr_t a5,
                                                                   uintptr_t a6, uintptr_t a7) try {
    // Version 1 goes through the plain export, so both entry points share one set of casts.
    if (wants_v1(ext)) return zuvo_ocr_verify_data_area(a1, a2, a3, ext->definition_v1, a5, a6, a7);
    if (wants_v2(ext))
        return vda_verifydataarea_v2(reinterpret_cast<void*>(a1), reinterpret_cast<const void*>(a2),
                                     reinterpret_cast<ocr_document_structure*>(a3), ext->definition_v2,
                                     reinterpret_cast<const ls_logical_tree*>(a5),
                                     reinterpret_cast<ls_logical_node* const*>(a6), int32_t(a7));
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The definition is passed on untyped, and evaluate_v1 restores its type.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_word_evaluate(const ocr_document_input* input, const void* param,
                                                               ocr_document_structure* doc, zuvoocr_keyword* definition,
                                                               void* eval_param, ls_logical_tree*** trees) try {
    return evaluate(evaluate_v1, input, param, doc, definition, eval_param, trees);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_extract_word_evaluate(const ocr_document_input* input,
                                                                        const void* param, ocr_document_structure* doc,
                                                                        const ocr_extended_param* ext, void* eval_param,
                                                                        ls_logical_tree*** trees) try {
    if (wants_v1(ext)) return zuvo_ocr_extract_word_evaluate(input, param, doc, ext->definition_v1, eval_param, trees);
    if (wants_v2(ext))
        return evaluate(evaluate_v2, input, param, doc, ext->definition_v2, eval_param, trees);
    // Nothing was evaluated and *trees was not written, so a caller that reads it after a zero
    // status must have set it beforehand.
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Forwards to extract_data with resolution and rectangle count converted to signed 32-bit values.
// entry must point to an ext_data_entry, as the cast cannot verify it.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_data(uint32_t resolution, ocr_point start, ocr_point end,
                                                      const ocr_rect* rects, uint32_t rect_count,
                                                      ocr_document_structure* doc, void* entry) try {
    return extract_data(int32_t(resolution), start, end, rects, int32_t(rect_count), doc,
                        static_cast<ext_data_entry*>(entry));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Takes the same region and document arguments as the data export, but item must be an
// ext_item_entry; swapping the two record kinds would compile unnoticed.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_item(uint32_t resolution, ocr_point start, ocr_point end,
                                                      const ocr_rect* rects, uint32_t rect_count,
                                                      ocr_document_structure* doc, void* item) try {
    return extract_item(int32_t(resolution), start, end, rects, int32_t(rect_count), doc,
                        static_cast<ext_item_entry*>(item));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Starts from a document input and its parameters instead of a document structure and region, and
// works on the same ext_data_entry record as zuvo_ocr_extract_data.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recog_extract_data(const ocr_document_input* input, const void* param,
                                                            void* entry) try {
    return recog_extract_data(input, param, static_cast<ext_data_entry*>(entry));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recog_extract_item(const ocr_document_input* input, const void* param,
                                                            void* item) try {
    return recog_extract_item(input, param, static_cast<ext_item_entry*>(item));
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

