// Hierarchical table and figure segmentation: the table step of one region, the level loop
// that looks inside the sub-regions tables yield, adding the text blocks of every region,
// and the fixed-option and second-generation forms.
#include <string.h>

#include <algorithm>
#include <vector>

#include "apicheck.h"
#include "apitools.h"
#include "apitools_results.h"
#include "doc_tablefigure.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocrapi_common.h"
#include "ocr_allocator.h"
#include "recognition/clabel.h"
#include "segment4.h"

namespace {

// Returned when the row stride exceeds 8191 bytes, by both the single table step and the level
// loop.
constexpr ocr_status kRange = OCR_STAGE_API | OCR_DETAIL_RANGE;
// Pixels taken off each side of the starting region; segment4 receives the same value.
constexpr int kMargin = 10;
// Table parameter for the exports whose callers cannot choose one: zuvo_ocr_tablefigure and
// zuvo_ocr_segment2.
constexpr int kFixedTableParameter = 50;

using ocrapi_detail::stage;
using ocrapi_detail::stage_or_status;

// Work items and the per-region results of the level loop, freed together.
struct region_item {
    ocr_rect box;
    ocr_rect* rects;  // engine memory
    // Must be 0 whenever rects is null; the level loop passes the pair on as it stands.
    int count;
};

// Owns the queued rectangles, the per-region results and the patches, so leaving the level loop at
// any point releases them. The elements are plain records without destructors: removing one from a
// vector frees nothing, and a stale copy left in one would be freed twice.
struct loop_state {
    std::vector<region_item> current, next;
    std::vector<ocr_segment_result> text, table;
    ocr_segment_patch_list patches{};
    ~loop_state() {
        for (auto* v : {&current, &next})
            for (region_item& r : *v) ocr_mem_free(r.rects, OCR_MEM_HERE);
        for (ocr_segment_result& r : text) memfree_free_segment_result(&r);
        for (ocr_segment_result& r : table) memfree_free_segment_result(&r);
        kkcall_free_patches(&patches);
    }
};

// Accepts a box that may share edges with its parent but not all four, and refuses inverted ones.
// For a parent of 10,10,100,100 the box 10,10,100,50 passes, while an identical box fails.
bool strictly_inside(const ocr_rect& sub, const ocr_rect& parent) {
    const bool inside = sub.left >= parent.left && sub.top >= parent.top && sub.right <= parent.right &&
                        sub.bottom <= parent.bottom && sub.left <= sub.right && sub.top <= sub.bottom;
    const bool equal = sub.left == parent.left && sub.top == parent.top && sub.right == parent.right &&
                       sub.bottom == parent.bottom;
    return inside && !equal;
}

// Null comes back both for an empty list and for lack of memory; failed tells the two apart. The
// copy gives the next level rectangles of its own, independent of the table result that supplied
// them.
ocr_rect* copy_rects(const ocr_rect* rects, int count, bool* failed) {
    *failed = false;
    if (!rects || count <= 0) return nullptr;
    auto* out = static_cast<ocr_rect*>(ocr_mem_malloc(sizeof(ocr_rect) * size_t(count), OCR_MEM_HERE));
    if (!out) {
        *failed = true;
        return nullptr;
    }
    memcpy(out, rects, sizeof(ocr_rect) * size_t(count));
    return out;
}

// The text areas of one region: text blocks of the region with the table step's cells
// awaiting no text, its non-table areas and the region's own rectangles blanked.
ocr_status region_text(const ocr_image_args& region, BYTE mode, const ocr_segment_result& table,
                       ocr_segment_result* text) {
    std::vector<ocr_rect, ocr_allocator<ocr_rect>> blank;
    try {
        // Cells with a nonzero flag are left visible, so their text can still be found as blocks
        // of this region.
        for (int i = 0; table.cells && i < table.cell_count; ++i)
            if (table.cells[i].flag == 0) blank.push_back(table.cells[i].box);
        for (int i = 0; table.areas && i < table.area_count; ++i) {
            const ocr_segment_area& a = table.areas[i];
            if (a.kind != 1) blank.push_back({uint16_t(a.x1), uint16_t(a.y1), uint16_t(a.x2), uint16_t(a.y2)});
        }
        for (int i = 0; region.rects && i < int16_t(region.rect_count); ++i) blank.push_back(region.rects[i]);
    } catch (const std::bad_alloc&) {
        return OCR_STATUS_NO_MEMORY;
    }
    // The array is passed as writable because the callee clamps it in place. It is a local list,
    // so neither the table result nor the region's own rectangles are altered.
    return ocrapi_region_text_areas(region, mode, blank.empty() ? nullptr : blank.data(), int(blank.size()),
                                    OCR_STATUS_NO_MEMORY, text);
}

}  // namespace

// Runs the text block search on one region and converts the fetched areas to segment areas. A
// return of 0 with text untouched means that nothing was found, so the caller must pass a zeroed
// record. The status for lack of memory is chosen by the caller.
ocr_status ocrapi_region_text_areas(const ocr_image_args& region, uint32_t mode, ocr_rect* blank, int count,
                                    ocr_status no_memory, ocr_segment_result* text) {
    ocr_image_args args = region;
    args.rects = count > 0 ? blank : nullptr;
    // The count is read as a signed 16-bit number elsewhere, so 40000 rectangles are cut to 32767
    // instead of turning negative.
    args.rect_count = std::min(std::max(count, 0), 32767);
    apicheck_clamp_rects(args.start, args.end, args.rects, args.rect_count);
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_textblock(args, mode, &info);
    // An unsupported result stands for a region without text here and must not abort the
    // segmentation of the remaining page.
    if (st) return (st & 0xFFFF) == OCR_DETAIL_UNSUPPORTED ? 0 : st;
    if (info.area_count == 0) return 0;
    ocr_result fetched{};
    // The area count travels in the upper half of the word: 5 areas are passed as 0x50000.
    if (!apitools_alloc_result(0, uint32_t(info.area_count) << 16, &fetched)) {
        ocr_result none{};
        zuvo_ocr_result(&none);
        return no_memory;
    }
    fetched.area_count = info.area_count;
    st = zuvo_ocr_result(&fetched);
    if (st) {
        memfree_free_result(&fetched, nullptr);
        return (st & 0xFFFF) == OCR_DETAIL_UNSUPPORTED ? 0 : st;
    }
    // Taking the smaller of the two counts keeps the copy within what was both allocated and
    // delivered.
    const int n = int(std::min<uint32_t>(fetched.area_count, info.area_count));
    text->areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(size_t(std::max(n, 1)), sizeof(ocr_segment_area),
                                                                OCR_MEM_HERE));
    if (!text->areas) {
        memfree_free_result(&fetched, nullptr);
        return no_memory;
    }
    for (int i = 0; i < n; ++i) {
        const ocr_result_area& a = fetched.areas[i];
        ocr_segment_area& d = text->areas[i];
        d.kind = a.kind;
        // Coordinates above 32767 turn negative in the signed field: 40000 is stored as -25536.
        // Casting back to uint16_t restores the value, as this code does when it reads segment
        // coordinates.
        d.x1 = int16_t(a.box.left);
        d.y1 = int16_t(a.box.top);
        d.x2 = int16_t(a.box.right);
        d.y2 = int16_t(a.box.bottom);
        d.direction = a.attributes[0];
        d.attribute = a.attributes[1];
    }
    text->area_count = int16_t(n);
    memfree_free_result(&fetched, nullptr);
    return 0;
}

// Builds the first work item of the level loop: the region without its margin, plus the caller's
// rectangles clipped to it. Returns 1 just for lack of memory. The caller owns *rects, which can
// be non-null with a count of 0 when no rectangle touches the region.
int ocrapi_segment3_top_region(const ocr_image_args* image, ocr_rect* box, ocr_rect** rects, int* count) {
    ocr_rect top{OCR_POINT_X(image->start), OCR_POINT_Y(image->start), OCR_POINT_X(image->end),
                 OCR_POINT_Y(image->end)};
    // Both sides must measure at least 22 pixels, or none is trimmed. Corners 0 and 21 become 10
    // and 11, which leaves two pixels; a smaller region could end up inverted.
    if (top.right - top.left + 1 > 21 && top.bottom - top.top + 1 > 21) {
        top.left = uint16_t(top.left + kMargin);
        top.top = uint16_t(top.top + kMargin);
        top.right = uint16_t(top.right - kMargin);
        top.bottom = uint16_t(top.bottom - kMargin);
    }
    *box = top;
    *rects = nullptr;
    *count = 0;
    const int hints = image->rects ? std::max(0, int(int16_t(image->rect_count))) : 0;
    if (!hints) return 0;
    *rects = static_cast<ocr_rect*>(ocr_mem_malloc(sizeof(ocr_rect) * size_t(hints), OCR_MEM_HERE));
    if (!*rects) return 1;
    for (int i = 0; i < hints; ++i) {
        const ocr_rect& r = image->rects[i];
        // Corners are inclusive, so a rectangle sharing one edge column or row still counts. With
        // the region starting at 10, a rectangle from 0 to 30 is then cut to 10 to 30.
        if (r.right < top.left || r.left > top.right || r.bottom < top.top || r.top > top.bottom) continue;
        (*rects)[(*count)++] = {std::max(r.left, top.left), std::max(r.top, top.top), std::min(r.right, top.right),
                                std::min(r.bottom, top.bottom)};
    }
    return 0;
}

// Labels the connected components of the region and lets the extraction build tables and figures
// from them, adding patches to the caller's list. Cancellation is reported through *cancelled with
// a return of 0, so callers have to look at both.
ocr_status ocrapi_tablefigure(const ocr_image_args* image, ocr_progress_callback progress, int table_parameter,
                              int* cancelled, ocr_segment_result* out, ocr_segment_patch_list* patches) {
    *cancelled = 0;
    if (int d = apicheck_check_segment_args(image, out)) return stage(d, OCR_STAGE_API);
    memset(out, 0, sizeof *out);
    const int32_t bytesPerLine = int16_t(image->resolution_and_stride >> 16);
    // Page widths beyond 65535 pixels do not fit the 16-bit coordinates.
    if (bytesPerLine > 8191) return kRange;
    const BYTE* first = nullptr;
    int32_t width = 0, height = 0, lineWidth = 0, stride = 0;
    ocrapi_region_layout(image->resolution_and_stride, image->bits, image->start, image->end, &first, &width,
                         &height, &lineWidth, &stride);
    if (apitools_is_cancelled(progress)) {
        *cancelled = 1;
        return 0;
    }
    const bool hints = image->rects && int16_t(image->rect_count) > 0;
    const size_t offset = size_t(first - image->bits);
    const size_t total = size_t(bytesPerLine) * size_t(std::max<int>(0, int16_t(image->height)));
    const size_t need = size_t(height) * size_t(stride);
    BYTE* copy = nullptr;
    // A copy is needed when rectangles must be erased, or when rows counted from first run past
    // the image. With 5000 bytes in total, an offset of 1020 and a need of 4000, the last 20 bytes
    // lie outside; they stay zero in the copy and the other 3980 are copied.
    if (hints || offset + need > total) {
        copy = static_cast<BYTE*>(ocr_mem_calloc(need ? need : 1, 1, OCR_MEM_HERE));
        if (!copy) return OCR_STATUS_NO_MEMORY;
        memcpy(copy, first, offset < total ? std::min(need, total - offset) : 0);
        if (hints) apitools_erase_rects(image->start, image->end, image->rects, int16_t(image->rect_count), copy, stride);
    }
    const BYTE* pixels = copy ? copy : first;
    ocr_cc_rect* comps = nullptr;
    int count = 0, bands = 0;
    int32_t* table = nullptr;
    int rc = clabel_label_components_fixed(&comps, &count, pixels, uint16_t(width), uint16_t(height),
                                           uint16_t(stride), &bands, &table, nullptr);
    // The table from the labelling is not used here, so it is released at once, before the error
    // test.
    ocr_mem_free(table, OCR_MEM_HERE);
    if (rc) {
        ocr_mem_free(comps, OCR_MEM_HERE);
        ocr_mem_free(copy, OCR_MEM_HERE);
        return stage(rc, OCR_STAGE_API);
    }
    // Asked again between the two long steps; the components and the copy have no holder and are
    // freed by hand.
    if (apitools_is_cancelled(progress)) {
        *cancelled = 1;
        ocr_mem_free(comps, OCR_MEM_HERE);
        ocr_mem_free(copy, OCR_MEM_HERE);
        return 0;
    }
    // The x origin is rounded down to a whole byte, 45 giving 40, since packed pixels can only
    // begin at a byte. The y origin needs no rounding.
    rc = doc_tablefigure_extract_tables_figures(pixels, stride * 8, height, comps, count,
                                                int32_t(image->resolution_and_stride),
                                                OCR_POINT_X(image->start) / 8 * 8, OCR_POINT_Y(image->start), out,
                                                patches, progress, table_parameter, cancelled);
    ocr_mem_free(comps, OCR_MEM_HERE);
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (rc) return stage_or_status(rc, OCR_STAGE_SEGMENTATION);
    // With the origin rounded down, a box could start a few pixels left of the requested region,
    // hence the clamp to its real corners.
    apicheck_clamp_segment_result(out, image->start, image->end);
    return 0;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_tablefigure(const ocr_image_args image, ocr_segment_result* out) try {
    ocr_segment_patch_list patches{};
    kkcall_clear_patches(&patches);
    int cancelled = 0;
    ocr_status st = ocrapi_tablefigure(&image, nullptr, kFixedTableParameter, &cancelled, out, &patches);
    if (!st && patches.count > 0) {
        // The patches are applied to a copy of the page that goes out with the result; without
        // patches page_copy stays null.
        out->page_copy = kkcall_paste_patches(&patches, &image);
        if (!out->page_copy) {
            memfree_free_segment_result(out);
            st = OCR_STATUS_NO_MEMORY;
        }
    }
    // Reached on success and on error status alike, since patches may have been collected before a
    // later step failed.
    kkcall_free_patches(&patches);
    return st;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Works level by level: each region gets a table step and a text step, and the groups its tables
// yield become the regions of the next level. Results are merged once at the end, so out stays
// zeroed when the call is cancelled or fails earlier.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment3(const ocr_image_args image, BYTE mode, int32_t levels,
                                                   int32_t textFlag, ocr_progress_callback progress,
                                                   int32_t tableParameter, ocr_segment_result* out) try {
    if (int d = apicheck_check_segment_args(&image, out)) return stage(d, OCR_STAGE_API);
    memset(out, 0, sizeof *out);
    if (int16_t(image.resolution_and_stride >> 16) > 8191) return kRange;
    // Any level count below 1 means no limit. The loop still ends, because each queued region is
    // strictly smaller than the one it came from.
    const bool unlimited = levels < 1;
    loop_state st;
    kkcall_clear_patches(&st.patches);
    try {
        region_item first{};
        if (ocrapi_segment3_top_region(&image, &first.box, &first.rects, &first.count)) return OCR_STATUS_NO_MEMORY;
        st.current.push_back(first);
        for (int level = 1;; ++level) {
            for (region_item& item : st.current) {
                if (apitools_is_cancelled(progress)) return 0;
                // Each region is a window onto the same page bits, so the coordinates remain page
                // coordinates at every level and need no shifting.
                ocr_image_args region = image;
                region.start = OCR_POINT(item.box.left, item.box.top);
                region.end = OCR_POINT(item.box.right, item.box.bottom);
                region.rects = item.count ? item.rects : nullptr;
                region.rect_count = item.count;
                apicheck_clamp_rects(region.start, region.end, region.rects, region.rect_count);
                ocr_segment_result table{}, text{};
                int cancelled = 0;
                ocr_status s = ocrapi_tablefigure(&region, progress, tableParameter, &cancelled, &table, &st.patches);
                // Unsupported means that the region holds no table; the text step still runs on it
                // with an empty table result.
                if (s && (s & 0xFFFF) != OCR_DETAIL_UNSUPPORTED) {
                    memfree_free_segment_result(&table);
                    memset(out, 0, sizeof *out);
                    return s;
                }
                if (cancelled || apitools_is_cancelled(progress)) {
                    memfree_free_segment_result(&table);
                    return 0;
                }
                // Without text analysis the region itself is reported as a single area of
                // direction 2; its kind stays 0 from calloc.
                if (textFlag == 0) {
                    text.areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(1, sizeof(ocr_segment_area), OCR_MEM_HERE));
                    if (!text.areas) {
                        memfree_free_segment_result(&table);
                        return OCR_STATUS_NO_MEMORY;
                    }
                    text.area_count = 1;
                    text.areas[0].x1 = int16_t(item.box.left);
                    text.areas[0].y1 = int16_t(item.box.top);
                    text.areas[0].x2 = int16_t(item.box.right);
                    text.areas[0].y2 = int16_t(item.box.bottom);
                    text.areas[0].direction = 2;
                } else if ((s = region_text(region, mode, table, &text)) != 0) {
                    memfree_free_segment_result(&table);
                    memfree_free_segment_result(&text);
                    return s;
                }
                if (apitools_is_cancelled(progress)) {
                    memfree_free_segment_result(&table);
                    memfree_free_segment_result(&text);
                    return 0;
                }
                // Sub-regions go to the next level only when strictly smaller than their
                // region and inside it: otherwise the loop would queue them for ever.
                for (int g = 0; table.groups && g < table.group_count; ++g) {
                    const ocr_segment_group& grp = table.groups[g];
                    // A group with both marks at -1 is not queued for a further level.
                    if (grp.mark1 == -1 && grp.mark2 == -1) continue;
                    ocr_rect box{uint16_t(grp.x1), uint16_t(grp.y1), uint16_t(grp.x2), uint16_t(grp.y2)};
                    if (!strictly_inside(box, item.box)) continue;
                    bool failed = false;
                    region_item sub{box, copy_rects(grp.rects, grp.rect_count, &failed), std::max<int>(0, grp.rect_count)};
                    if (failed) {
                        memfree_free_segment_result(&table);
                        memfree_free_segment_result(&text);
                        return OCR_STATUS_NO_MEMORY;
                    }
                    // Restores the rule that a null pointer goes with a count of 0.
                    if (!sub.rects) sub.count = 0;
                    st.next.push_back(sub);
                }
                // The two lists grow in step, one entry each per region, because the merge takes a
                // single count for both. From here loop_state owns the arrays, so the locals must
                // not be freed.
                st.text.push_back(text);
                st.table.push_back(table);
            }
            // These rectangles are freed before the swap. Afterwards next holds the old records
            // with dangling pointers, and clearing it stops the destructor from freeing them
            // again.
            for (region_item& r : st.current) ocr_mem_free(r.rects, OCR_MEM_HERE);
            st.current.swap(st.next);
            st.next.clear();
            // With levels = 2 the starting region and its direct sub-regions are processed. What
            // the second level queued is left in current and released by loop_state.
            if (st.current.empty() || (!unlimited && level >= levels)) break;
        }
    } catch (const std::bad_alloc&) {
        memset(out, 0, sizeof *out);
        return OCR_STATUS_NO_MEMORY;
    }
    // The per-region results are still freed when st goes out of scope, so out must not share
    // arrays with them after the merge.
    if (!memfree_merge_segment_results(out, st.text.data(), st.table.data(), int(st.text.size()))) {
        memset(out, 0, sizeof *out);
        return OCR_STATUS_NO_MEMORY;
    }
    if (st.patches.count > 0) {
        // Patches gathered from regions of all levels go onto one copy of the original page, not
        // of a single region.
        out->page_copy = kkcall_paste_patches(&st.patches, &image);
        if (!out->page_copy) {
            memfree_free_segment_result(out);
            return OCR_STATUS_NO_MEMORY;
        }
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Same level loop with the fixed table parameter; as no progress callback is passed, the caller
// cannot cancel it.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment2(const ocr_image_args image, BYTE mode, int32_t levels,
                                                   int32_t textFlag, ocr_segment_result* out) try {
    return zuvo_ocr_segment3(image, mode, levels, textFlag, nullptr, kFixedTableParameter, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Forwards to segment4 with the shared margin. The mode is 32 bits wide here, against a single
// byte in the two older forms.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment4(const ocr_image_args image, uint32_t mode, int32_t levels,
                                                   int32_t textFlag, ocr_segment_result* out) try {
    return segment4(&image, mode, levels, textFlag, out, kMargin);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Hands the caller's character records and their count on with the page; unlike the plain form it
// passes no margin.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment4_emf(const ocr_image_args image, const ocr_result_char* chars,
                                                       int32_t count, uint32_t mode, int32_t levels, int32_t textFlag,
                                                       ocr_segment_result* out) try {
    return segment4_emf(&image, chars, count, mode, levels, textFlag, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
