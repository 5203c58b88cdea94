/*
 * Releases the engine's result records and merges pairs of per-part segment results into one
 * record that has arrays of its own. Release goes from the inside out, nested arrays before the
 * array that holds them, because the inner pointers can no longer be read once the outer block is
 * gone. The merge counts first, allocates each array once, then copies pair by pair and redirects
 * the area pointers. Its failure paths use the ordinary release routine, so the counts in the
 * output must match what has been filled at that moment. The exported functions at the end wrap
 * these routines and those of neighbouring modules.
 */
#include "memfree.h"

#include <string.h>

#include <initializer_list>

#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"
#include "recognizedocument.h"
#include "segment4.h"
#include "tools.h"

// Frees the arrays but not the two records, which stay with the caller. Zeroing the result drops
// the stale pointers, so a second call does not free the same arrays again. Nothing inside info is
// freed, it is just cleared.
void memfree_free_result(ocr_result* result, ocr_text_info* info) {
    if (result) {
        ocr_mem_free(result->areas, OCR_MEM_HERE);
        ocr_mem_free(result->chars, OCR_MEM_HERE);
        ocr_mem_free(result->lines, OCR_MEM_HERE);
        ocr_mem_free(result->boxes, OCR_MEM_HERE);
        memset(result, 0, sizeof *result);
    }
    if (info) memset(info, 0, sizeof *info);
}

// The count must cover each group that owns rectangles, since an array outside it would be lost
// with the block.
void memfree_free_groups(ocr_segment_group* groups, int count) {
    if (!groups) return;
    for (int i = 0; i < count; ++i) ocr_mem_free(groups[i].rects, OCR_MEM_HERE);
    ocr_mem_free(groups, OCR_MEM_HERE);
}

bool memfree_copy_groups(ocr_segment_group* dest, const ocr_segment_group* source, int count) {
    for (int i = 0; i < count; ++i) {
        dest[i] = source[i];
        // The struct copy has just brought over the source's pointer. It is cleared at once so
        // that a group without rectangles, or one whose allocation fails, never shares an array
        // with the source.
        dest[i].rects = nullptr;
        if (!source[i].rects || source[i].rect_count <= 0) continue;
        dest[i].rects = static_cast<ocr_rect*>(
            ocr_mem_malloc(sizeof(ocr_rect) * static_cast<size_t>(source[i].rect_count), OCR_MEM_HERE));
        if (!dest[i].rects) {
            // Group i holds null here, so just the groups before it own memory: a failure at i = 2
            // frees the rectangles of 0 and 1. The dest array itself remains the caller's.
            for (int k = 0; k < i; ++k) {
                ocr_mem_free(dest[k].rects, OCR_MEM_HERE);
                dest[k].rects = nullptr;
            }
            return false;
        }
        memcpy(dest[i].rects, source[i].rects, sizeof(ocr_rect) * static_cast<size_t>(source[i].rect_count));
    }
    return true;
}

// The result owns its four arrays, each group's rectangles, and the page copy together with its
// pixels. The record itself is not freed but left zeroed, ready to be filled or released again.
void memfree_free_segment_result(ocr_segment_result* result) {
    if (!result) return;
    ocr_mem_free(result->areas, OCR_MEM_HERE);
    memfree_free_groups(result->groups, result->group_count);
    ocr_mem_free(result->rules, OCR_MEM_HERE);
    ocr_mem_free(result->cells, OCR_MEM_HERE);
    if (result->page_copy) {
        // The pixels go first because their address is stored in the page copy record freed next.
        ocr_mem_free(const_cast<BYTE*>(result->page_copy->bits), OCR_MEM_HERE);
        ocr_mem_free(result->page_copy, OCR_MEM_HERE);
    }
    memset(result, 0, sizeof *result);
}

namespace {
// A negative count is read as zero. Otherwise it would turn into a huge size in the memcpy calls
// of the merge.
int count_of(int16_t n) { return n > 0 ? n : 0; }

// Where an area's pointer into a source array lands in the merged array; null when it does
// not point into the source's records.
template <class T>
T* rebase(T* p, const T* sourceArray, int sourceCount, T* destArray, int destOffset) {
    if (!p || !sourceArray || p < sourceArray || p >= sourceArray + sourceCount) return nullptr;
    // With p at record 3 of its source and destOffset 5, the result is record 8 of the merged
    // array.
    return destArray + destOffset + (p - sourceArray);
}
}  // namespace

// For each i the records of a[i] come before those of b[i], and either array may be null. The
// sources are only read and keep their own memory, so they must still be released separately. The
// page copy is not merged and stays null in the output.
int memfree_merge_segment_results(ocr_segment_result* out, const ocr_segment_result* a,
                                  const ocr_segment_result* b, int count) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    long areas = 0, groups = 0, rules = 0, cells = 0;
    for (int i = 0; i < count; ++i)
        for (const ocr_segment_result* s : {a ? &a[i] : nullptr, b ? &b[i] : nullptr}) {
            if (!s) continue;
            areas += s->areas ? count_of(s->area_count) : 0;
            groups += s->groups ? count_of(s->group_count) : 0;
            rules += s->rules ? count_of(s->rule_count) : 0;
            cells += s->cells ? count_of(s->cell_count) : 0;
        }
    // The merged counts are i16 words.
    if (areas > INT16_MAX || groups > INT16_MAX || rules > INT16_MAX || cells > INT16_MAX) return 0;
    // After the first failed allocation the later ones are skipped. The counts in the output are
    // still 0, so the release below frees the arrays without looking for group rectangles.
    bool ok = true;
    if (areas && !(out->areas = static_cast<ocr_segment_area*>(
                       ocr_mem_calloc(areas, sizeof(ocr_segment_area), OCR_MEM_HERE)))) ok = false;
    if (ok && groups && !(out->groups = static_cast<ocr_segment_group*>(
                              ocr_mem_calloc(groups, sizeof(ocr_segment_group), OCR_MEM_HERE)))) ok = false;
    if (ok && rules && !(out->rules = static_cast<ocr_segment_rule*>(
                             ocr_mem_calloc(rules, sizeof(ocr_segment_rule), OCR_MEM_HERE)))) ok = false;
    if (ok && cells && !(out->cells = static_cast<ocr_segment_cell*>(
                             ocr_mem_calloc(cells, sizeof(ocr_segment_cell), OCR_MEM_HERE)))) ok = false;
    if (!ok) {
        memfree_free_segment_result(out);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const ocr_segment_result* sources[2] = {a ? &a[i] : nullptr, b ? &b[i] : nullptr};
        int groupAt[2], ruleAt[2], cellAt[2];
        for (int k = 0; k < 2; ++k) {
            // The start of this source's groups in the merged array is noted even when the source
            // has none, so the offset is set before the areas are processed.
            groupAt[k] = out->group_count;
            const ocr_segment_result* s = sources[k];
            if (!s || !s->groups) continue;
            int n = count_of(s->group_count);
            if (!memfree_copy_groups(out->groups + out->group_count, s->groups, n)) {
                memfree_free_segment_result(out);
                return 0;
            }
            // The count grows after the copy has succeeded. On failure the release therefore walks
            // just the groups whose rectangles are complete, as the failed copy has cleaned up
            // after itself.
            out->group_count = static_cast<int16_t>(out->group_count + n);
        }
        for (int k = 0; k < 2; ++k) {
            ruleAt[k] = out->rule_count;
            const ocr_segment_result* s = sources[k];
            if (!s || !s->rules) continue;
            int n = count_of(s->rule_count);
            memcpy(out->rules + out->rule_count, s->rules, sizeof(ocr_segment_rule) * n);
            out->rule_count = static_cast<int16_t>(out->rule_count + n);
        }
        for (int k = 0; k < 2; ++k) {
            cellAt[k] = out->cell_count;
            const ocr_segment_result* s = sources[k];
            if (!s || !s->cells) continue;
            int n = count_of(s->cell_count);
            memcpy(out->cells + out->cell_count, s->cells, sizeof(ocr_segment_cell) * n);
            out->cell_count = static_cast<int16_t>(out->cell_count + n);
        }
        // Areas come last because their pointers need the group, rule and cell offsets of this
        // pair.
        for (int k = 0; k < 2; ++k) {
            const ocr_segment_result* s = sources[k];
            if (!s || !s->areas) continue;
            for (int j = 0; j < count_of(s->area_count); ++j) {
                ocr_segment_area& d = out->areas[out->area_count++];
                d = s->areas[j];
                // The copied area still points into the source's arrays and would dangle once the
                // source is released. Each pointer is moved to the same record in the merged
                // array, or becomes null if it pointed elsewhere.
                d.first_group = rebase(d.first_group, s->groups, count_of(s->group_count), out->groups, groupAt[k]);
                d.first_rule = rebase(d.first_rule, s->rules, count_of(s->rule_count), out->rules, ruleAt[k]);
                d.first_cell = rebase(d.first_cell, s->cells, count_of(s->cell_count), out->cells, cellAt[k]);
            }
        }
    }
    return 1;
}

// The hook runs on each component while the array still exists, so count must be the number of
// records in it.
void memfree_free_components(ocr_cc_rect* components, int count) {
    if (!components) return;
    for (int i = 0; i < count; ++i) tools_release_component(&components[i]);
    ocr_mem_free(components, OCR_MEM_HERE);
}

namespace {
// A block smaller than this holds no whole record of the chain.
constexpr size_t kLineBlockMinimum = 72;

// The records are linked by next but must all lie in the one block, since that block is the single
// thing freed for them. Their buffers are released first because the links are read from the
// block. A block below the minimum size is freed without reading any record.
template <class F>
void free_chain(ocr_line_record* block, F freeBuffers) {
    if (!block) return;
    if (ocr_mem_msize(block, OCR_MEM_HERE) >= kLineBlockMinimum)
        for (ocr_line_record* line = block; line; line = line->next) freeBuffers(line);
    ocr_mem_free(block, OCR_MEM_HERE);
}
}  // namespace

// Releases just the character nodes of each line. A chain whose lines also own candidates or
// buffers belongs in memfree_free_line_records.
void memfree_free_node_list(ocr_line_record* block) {
    free_chain(block, [](ocr_line_record* line) {
        ocr_mem_free(line->nodes, OCR_MEM_HERE);
        line->nodes = nullptr;
    });
}

void memfree_free_line_records(ocr_line_record* block) {
    free_chain(block, tools_release_line_arrays);
}

// The arrays a and b are freed along with their contents, while table is emptied and its record
// left to the caller.
void memfree_free_segment_parts(ocr_segment_result* a, ocr_segment_result* b, int count, ocr_segment_result* table) {
    for (int i = 0; i < count; ++i) {
        if (a) memfree_free_segment_result(&a[i]);
        if (b) memfree_free_segment_result(&b[i]);
    }
    ocr_mem_free(a, OCR_MEM_HERE);
    ocr_mem_free(b, OCR_MEM_HERE);
    memfree_free_segment_result(table);
}

// The catch-all here and in the exports below keeps a C++ exception from crossing the library's
// boundary and reports it as a status.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment_result(ocr_segment_result* result) try {
    memfree_free_segment_result(result);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The four arrays are freed and the caller's record is zeroed, so calling again with the same
// record does not free them twice.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_mathcing_info(ocr_matching_info* info) try {
    if (info) {
        ocr_mem_free(info->array1, OCR_MEM_HERE);
        ocr_mem_free(info->array2, OCR_MEM_HERE);
        ocr_mem_free(info->array3, OCR_MEM_HERE);
        ocr_mem_free(info->array4, OCR_MEM_HERE);
        memset(info, 0, sizeof *info);
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_cc(uint32_t, uint32_t) { return 0; }

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_document_structure(ocr_document_structure* structure,
                                                                  ocr_logical_structure* logical) try {
    recognizedocument_free_layout_structure(structure, logical);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Here the status comes from the segment4 routine itself, unlike the exports above that answer 0
// after the release.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment4_result(void* result) try {
    return segment4_free_result(result);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment4_emf_result(void* result) try {
    return segment4_free_emf_result(result);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
