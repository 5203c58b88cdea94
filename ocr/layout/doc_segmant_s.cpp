// Simple document segmentation: text lines found directly on the merged component boxes,
// split at wide gaps and crossing rules, grouped into blocks and written as areas.
#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "recognition/detect_o.h"
#include "recognition/search_line.h"
#include "recognition/slant.h"
#include "recognition/tools.h"
#include "recognition/underline.h"
#include "area_judge.h"
#include "segment_areas.h"

namespace {

constexpr int kPassLimitIndex = 9;  // as the layout variant: at most 11 passes

// A request for zero elements still allocates one, so callers can read a null pointer as a failed
// allocation and nothing else.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Room for `more` records behind the ones written.
bool reserve(ocr_area_result* result, int more) {
    // Capacity is a signed 16-bit field, so growth is capped at 32767 records. With count 90,
    // capacity 100 and 25 more wanted, need is 115 and the array is resized to exactly that, with
    // no spare room.
    int need = result->count + more;
    if (need <= result->capacity) return true;
    need = std::min(need, 32767);
    auto* grown = static_cast<ocr_area_record*>(
        ocr_mem_realloc(result->records, sizeof(ocr_area_record) * size_t(need ? need : 1), OCR_MEM_HERE));
    // The result still holds its old pointer and capacity here, because both are replaced only
    // after success. Its owner can therefore release it in the usual way.
    if (!grown) return false;
    // Reallocated memory has undefined contents past the old end. Zeroing the new records puts
    // them in the same state as those from the first allocation.
    memset(grown + result->capacity, 0, sizeof(ocr_area_record) * size_t(need - result->capacity));
    result->records = grown;
    result->capacity = int16_t(need);
    return true;
}

// Takes the character size from the peaks of a histogram of box sizes. A failure is reported
// through *status with 0 as the answer, so callers must test the status and not the returned size.
int dominant_size(const ocr_cc_rect* boxes, int count, bool trimmed, int* status) {
    uint16_t* h = nullptr;
    int top = 0, level = 0;
    int rc = trimmed ? tools_size_histogram_trimmed(boxes, count, 1, &h, &top, &level)
                     : tools_size_histogram(boxes, count, 1, &h, &top, &level);
    if (rc) {
        *status = rc;
        return 0;
    }
    int lo = 0, hi = 0;
    int v = tools_find_histogram_peaks(h, top, level, &lo, &hi, status);
    ocr_mem_free(h, OCR_MEM_HERE);
    return v;
}

}  // namespace

// Links neighbouring boxes, chains the links into lines, then cleans and sorts the lines. Status 8
// means no lines could be formed. A return of 0 with *lines null means that lines were formed but
// all were dropped as too small, and *direction is still valid then.
int doc_segmant_s_build_text_lines(const ocr_cc_rect* boxes, int count, int char_size, int direction_mode,
                                   int first_pass, uint8_t* image, int width, int height, ocr_line_record** lines,
                                   int* line_count, int* direction) {
    *lines = nullptr;
    *line_count = 0;
    // Neighbour links are 16-bit indices with 0xFFFF as "none".
    if (count <= 0 || count >= int(OCR_NONE16)) return 8;
    const uint16_t size = uint16_t(std::clamp(char_size, 0, 65535));
    auto* table = alloc_zero<ocr_cc_neighbour>(size_t(count));
    auto* ids = alloc_zero<uint16_t>(OCR_MAX_LINES + 1);
    int rc = table && ids ? 0 : 1;
    // Mode 1 gives direction 2 and other modes give 1. For mode 2 that is only a starting value,
    // replaced below by the direction detected from the links.
    int dir = direction_mode == 1 ? 2 : 1;
    int n = 0;
    ocr_line_record* out = nullptr;
    if (!rc) {
        // The order matters: links are pruned before the direction is detected, so the detection
        // and the line building both work on the surviving links.
        tools_build_neighbour_table(boxes, count, table);
        slant_prune_neighbour_links(table, boxes, uint16_t(count), size);
        if (direction_mode == 2) dir = detect_o_detect_direction(table, boxes, count, size, &rc);
    }
    if (!rc) rc = search_line_build_lines(table, count, dir, ids, &n);
    if (!rc && n <= 0) rc = 8;
    if (!rc && !(out = alloc_zero<ocr_line_record>(size_t(n)))) rc = 1;
    if (!rc && (rc = tools_make_line_records(table, boxes, count, ids, n, out, dir)) != 0) {
        ocr_mem_free(out, OCR_MEM_HERE);  // the node arrays are released by the builder
        out = nullptr;
    }
    // Both work arrays are released before rc is tested, so the failure and success paths share
    // this cleanup. From here on the lines live in `out` alone.
    ocr_mem_free(table, OCR_MEM_HERE);
    ocr_mem_free(ids, OCR_MEM_HERE);
    if (rc) return rc;
    *direction = dir;
    // Underline removal runs only when the caller marks the first pass, and needs a character size
    // other than 0.
    if (first_pass && size) rc = underline_remove_underlines2(&out, n, image, width, height, size, 1);
    if (!rc) {
        rc = tools_remove_small_lines(&out, &n, size, 0);
        if (rc == 8) {  // no line left: the areas are written without text lines
            ryoiki_s_free_lines(out, n);
            return 0;
        }
    }
    if (!rc) rc = tools_sort_lines_reading_order(&out, n, dir);
    for (int i = 0; !rc && i < n; ++i) rc = tools_sort_line_chars(&out[i]);
    if (rc) {
        ryoiki_s_free_lines(out, n);
        return rc;
    }
    *lines = out;
    *line_count = n;
    return 0;
}

// Prepares merged boxes and thin components once, then runs passes. Each pass builds text lines
// from the merged boxes of the previous step and appends areas to the result, while the frame step
// collects the boxes for the next pass. A failure inside the loop discards the whole result,
// including records from earlier passes.
int doc_segmant_s_segment_document(uint8_t* image, int width, int height, int direction_mode,
                                   ocr_area_result* result, const ocr_cc_rect* components, int count,
                                   int32_t resolution, uint16_t* char_size) {
    ocr_cc_rect* selected = nullptr;
    int selectedCount = 0;
    int rc = doc_segment_select_small_cut(components, count, &selected, &selectedCount);
    if (rc) return rc;
    if (!selectedCount) return 8;
    result->count = 0;
    ocr_mem_free(result->records, OCR_MEM_HERE);
    result->records = alloc_zero<ocr_area_record>(size_t(selectedCount));
    result->capacity = int16_t(std::min(selectedCount, 32767));
    if (!result->records) {
        ocr_mem_free(selected, OCR_MEM_HERE);
        return 1;
    }
    int status = 0;
    int size = dominant_size(selected, selectedCount, false, &status);
    if (char_size) *char_size = uint16_t(size);
    ocr_cc_rect* ruleComponents = nullptr;
    uint16_t ruleCount = 0;
    uint16_t remaining = uint16_t(selectedCount);
    // Thin components are taken out of the selection before merging and kept apart. They serve the
    // first pass as possible rules for splitting lines and are written out with its areas.
    if (!status) status = segment_split_thin_components(&selected, &remaining, size, &ruleComponents, &ruleCount);
    ocr_cc_rect* merged = status ? nullptr : alloc_zero<ocr_cc_rect>(remaining);
    int mergedCount = 0;
    if (!status && !merged) status = 1;
    // With nothing left after the thin components are removed, the merge is skipped and the first
    // pass starts with a merged count of 0.
    if (!status && remaining) status = tools_merge_overlapping_components(selected, remaining, merged, &mergedCount);
    ocr_mem_free(selected, OCR_MEM_HERE);
    selected = nullptr;
    rc = status;
    for (int pass = 0; !rc; ++pass) {
        ocr_rule_list* rules = alloc_zero<ocr_rule_list>(1);
        ocr_area_lists* lists = alloc_zero<ocr_area_lists>(1);
        ocr_cc_rect* next = nullptr;
        uint16_t nextCount = 0;
        ocr_line_record* lines = nullptr;
        int lineCount = 0;
        ocr_block_split split{};
        int framed = 0;
        bool finished = false;
        // The block runs once. It exists so that each break lands on the shared cleanup below,
        // which is why everything a pass owns is declared before it.
        do {
            rc = doc_segment_select_small_cut(components, count, &selected, &selectedCount);
            if (rc) break;
            if (!rules || !lists) {
                rc = 1;
                break;
            }
            uint16_t size2 = 0;
            rc = ryoiki_s_discriminate(selected, selectedCount, merged, mergedCount, image, width, rules, lists, height,
                                       resolution, &size2);
            if (rc) break;
            next = alloc_zero<ocr_cc_rect>(size_t(selectedCount));
            if (!next) {
                rc = 1;
                break;
            }
            rc = ry_frame_judge_frames(selected, selectedCount, lists, next, &nextCount, direction_mode, resolution,
                                       width, height, 30);
            // Status 8 from the frame step ends the loop without an error. This pass adds no
            // records and those of earlier passes stay in the result.
            if (rc == 8) {
                rc = 0;
                finished = true;
                break;
            }
            if (rc) break;
            nextCount = uint16_t(std::min<int>(nextCount, selectedCount));
            if (mergedCount) {
                uint16_t m = uint16_t(mergedCount);
                rc = pad_delabnomalyarea_remove_crowded_dots(&merged, &m, resolution, size2);
                mergedCount = m;
                if (rc) break;
            }
            ocr_mem_free(selected, OCR_MEM_HERE);
            selected = nullptr;
            // Saved now because the lists are freed in the cleanup, before the loop decides
            // whether another pass is needed.
            framed = lists->pairs[3].count;
            if ((rc = pad_judgephotograph_append_to_figures(lists)) != 0) break;
            int lineSize = dominant_size(merged, mergedCount, true, &rc);
            if (rc) break;
            int direction = direction_mode == 0 ? 1 : direction_mode == 1 ? 2 : 1;
            rc = doc_segmant_s_build_text_lines(merged, mergedCount, lineSize, direction_mode, pass == 0, image, width,
                                                height, &lines, &lineCount, &direction);
            if (rc) break;  // 8: no line at all
            if (lines && lineCount > 0) {
                rc = ryoiki_s_split_lines(&lines, &lineCount, direction, rules, ruleComponents, ruleCount, &split);
                if (rc == -1) rc = 0;
                if (rc) break;
                // Dropping an empty mark array lets the later call use the pointer alone to tell
                // whether there is a split to pass on.
                if (split.mark_count == 0) {
                    ocr_mem_free(split.marks, OCR_MEM_HERE);
                    split.marks = nullptr;
                }
            }
            // The boxes gathered by the frame step become the input of the next pass. Clearing
            // `next` keeps the cleanup from freeing the array that `merged` now owns.
            ocr_mem_free(merged, OCR_MEM_HERE);
            merged = next;
            mergedCount = nextCount;
            next = nullptr;
            // Room is reserved for one record per line, rule, thin component and listed box. For
            // example, 40 lines, 3 rules, 2 thin components and 5 boxes ask for 50 more.
            int more = lineCount + rules->count + ruleCount;
            for (const ocr_area_pair& p : lists->pairs) more += p.count;
            if (!reserve(result, more)) {
                rc = 1;
                break;
            }
            rc = ryouiki_res_make_area_list_simple(result, lineCount ? lines : nullptr, split.marks ? &split : nullptr,
                                                   lists, direction, rules, ruleComponents, ruleCount);
        } while (false);
        ocr_mem_free(selected, OCR_MEM_HERE);
        selected = nullptr;
        // Released after the first pass and the count set to 0, so later passes do not write the
        // same thin components again.
        ocr_mem_free(ruleComponents, OCR_MEM_HERE);
        ruleComponents = nullptr;
        ruleCount = 0;
        if (rules) ocr_mem_free(rules->rules, OCR_MEM_HERE);
        ocr_mem_free(rules, OCR_MEM_HERE);
        doc_segment_free_area_lists(lists);
        ocr_mem_free(split.marks, OCR_MEM_HERE);
        ryoiki_s_free_lines(lines, lineCount);
        ocr_mem_free(next, OCR_MEM_HERE);
        // The limit is tested after the body: index 9 still continues and index 10 stops, which
        // gives the 11 passes.
        if (rc || finished || framed == 0 || pass > kPassLimitIndex) break;
    }
    ocr_mem_free(merged, OCR_MEM_HERE);
    ocr_mem_free(ruleComponents, OCR_MEM_HERE);  // when the first pass never ran
    if (rc) doc_segment_free_area_result(result);
    return rc;
}
