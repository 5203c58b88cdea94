// Segmentation exports: areas of a 1-bit region left pending as area records, text blocks of
// known characters into a segment result, and the entry that layout analysis uses.
#include <string.h>

#include <algorithm>
#include <vector>

#include "apicheck.h"
#include "apitools.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocr_allocator.h"
#include "ocrapi_common.h"
#include "recognition/clabel.h"
#include "segline_text.h"
#include "segment_areas.h"
#include "win32/pointers.h"

namespace {

// Compared with 8 times the run count: 37500 runs give exactly 300000 and stay within it, 37501
// runs pass it.
constexpr int kLabelEstimateLimit = 300000;
constexpr uint32_t kRange = OCR_STAGE_API | OCR_DETAIL_RANGE;

using ocrapi_detail::drop_pending;
using ocrapi_detail::stage;
using ocrapi_detail::stage_or_status;

// The opening both layout exports share: the thread's data with any pending result dropped, the
// mode cut to its low bits, the arguments checked and the info cleared.
ocr_status open_layout_call(const ocr_image_args* image, uint32_t& mode, ocr_text_info* info,
                            ocr_thread_data** thread) {
    // Steps run in a fixed order, and the thread pointer is handed out only when all have
    // succeeded.
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    // Comes before the checks, so even a call with bad arguments discards the result of the call
    // before it.
    drop_pending(t);
    // The mode is a reference, so the caller goes on with the reduced value: 0x14 becomes 4.
    mode &= 0x0F;
    if (int d = apicheck_check_layout_args(image, BYTE(mode), info)) return stage(d, OCR_STAGE_API);
    // Must precede the memset, which is the first write to the info.
    if (IsBadWritePtr(info, sizeof *info)) return stage(OCR_DETAIL_BAD_POINTER, OCR_STAGE_API);
    memset(info, 0, sizeof *info);
    *thread = t;
    return 0;
}

// The region of the request and, where needed, a copy of it that may be written.
struct region {
    // Points into the caller's image and is not owned; only the copy is freed by the destructor.
    const BYTE* first = nullptr;
    BYTE* copy = nullptr;
    // A copy is due but not made yet: until a step writes, the caller's rows (which hold the
    // whole region) serve as it.
    bool copy_due = false;
    int32_t width = 0, height = 0, line_width = 0, stride = 0;
    ~region() { ocr_mem_free(copy, OCR_MEM_HERE); }
    // The const is cast away only to give both cases one type. Steps that write must call
    // writable() first, which makes this return the copy.
    BYTE* pixels() { return copy ? copy : const_cast<BYTE*>(first); }
    // A copy for the steps that write the pixels (false when memory runs out). Without one
    // the region lies wholly inside the caller's image.
    bool writable() {
        // Repeated calls keep the first copy. A pointer taken from pixels() before the copy was
        // made still refers to the caller's rows, so it has to be fetched again for writing.
        if (copy) return true;
        const size_t need = size_t(height) * size_t(stride);
        copy = static_cast<BYTE*>(ocr_mem_malloc(need ? need : 1, OCR_MEM_HERE));
        if (copy && need) memcpy(copy, first, need);
        return copy != nullptr;
    }
};

// 0 or a complete status.
ocr_status prepare(const ocr_image_args* a, region& r, bool copy_at_400) {
    int32_t bytesPerLine = int16_t(a->resolution_and_stride >> 16);
    // A page width beyond 65535 pixels cannot be held in the 16-bit coordinates.
    if (bytesPerLine > 8191) return kRange;
    ocrapi_region_layout(a->resolution_and_stride, a->bits, a->start, a->end, &r.first, &r.width, &r.height,
                         &r.line_width, &r.stride);
    const int dpi = int16_t(a->resolution_and_stride & 0xFFFF);
    // Both a rectangle pointer and a positive count are needed; the count is read as signed 16
    // bits.
    const bool hints = a->rects && int16_t(a->rect_count) > 0;
    const size_t offset = size_t(r.first - a->bits);
    // A negative height counts as no rows at all, which gives a total of 0.
    const size_t total = size_t(bytesPerLine) * size_t(std::max(0, int(int16_t(a->height))));
    const size_t need = size_t(r.height) * size_t(r.stride);
    // The segmentation reads whole rows of the stride from the region's first byte, which on
    // the last row may run past the caller's image: such a region is copied too.
    const bool overruns = offset + need > total;
    // A region that has no rectangles to erase, does not run past the image and is below 400 dpi,
    // or whose caller did not ask for a copy at that resolution, is read in place.
    if (!hints && !(copy_at_400 && dpi >= 400) && !overruns) return 0;
    // Here only the resolution asks for a copy. The region lies wholly within the image, so
    // copying can wait until a step writes, and may never happen.
    if (!hints && !overruns) {
        r.copy_due = true;
        return 0;
    }
    // Zeroed only past what the caller's image holds: the rest is copied over at once.
    r.copy = static_cast<BYTE*>(ocr_mem_malloc(need ? need : 1, OCR_MEM_HERE));
    if (!r.copy) return OCR_STATUS_NO_MEMORY;
    // With rows of 100 bytes, 50 rows make a total of 5000. A region of 10 rows at offset 4010
    // needs 1000 bytes, of which 990 are available; the last 10 are zeroed. An offset at or past
    // the total copies nothing.
    size_t avail = offset < total ? std::min(need, total - offset) : 0;
    memcpy(r.copy, r.first, avail);
    memset(r.copy + avail, 0, (need ? need : 1) - avail);
    // Done last, because the copy over it would bring the erased pixels back.
    if (hints) apitools_erase_rects(a->start, a->end, a->rects, int16_t(a->rect_count), r.copy, r.stride);
    return 0;
}

// Labels the region: 0 or a bare detail; components belong to the caller.
int label(region& r, int32_t resolution, bool layout, ocr_cc_rect** comps, int* count) {
    *comps = nullptr;
    *count = 0;
    int bands = 0;
    int32_t* table = nullptr;
    int rc = 0;
    bool done = false;
    // The label estimate is made only for regions that have a copy or are due one. Others go
    // straight to the ordinary labelling below.
    if (r.copy || r.copy_due) {
        int32_t runs = 0;
        int est = pad_getneedlabelnum_count_labels(r.pixels(), r.stride * 8, r.height, &runs);
        // For layout analysis an estimate of 1 ends the labelling at once, with no components.
        if (layout && est == 1) return 1;
        if (est == 0 && 8L * runs > kLabelEstimateLimit) {
            // Decides how a very busy region is handled. A width and height that sum to 8191 give
            // 65528 and stay below the bound; a sum of 8192 gives 65536, and the region is painted
            // first.
            if ((r.width + r.height) * 8 < 65535) {
                if (!layout) {
                    // Inside this branch 8 * runs is above 300000, so the capacity comes out as
                    // 65535.
                    int capacity = std::min<long>(65535, 8L * runs);
                    *count = capacity;
                    rc = pad_getneedlabelnum_label_components(comps, count, r.pixels(), r.width, r.height, r.stride,
                                                              &bands, &table, nullptr);
                    done = true;
                }
            } else {
                // Painting changes pixels, so the copy that was put off is made now. Since done
                // stays false, the ordinary labelling then reads the painted copy.
                if (!r.writable()) return 1;
                rc = pad_drawblack_paint_photo_areas(r.copy, r.stride * 8, r.height, resolution);
                if (rc) return rc;
            }
        }
    }
    if (!done)
        rc = clabel_label_components(comps, count, r.pixels(), uint16_t(r.width), uint16_t(r.height),
                                     uint16_t(r.stride), &bands, &table, nullptr);
    // The table is not needed by the callers and is freed on success as well as on failure.
    ocr_mem_free(table, OCR_MEM_HERE);
    if (rc) {
        // On failure the components are freed and reset here, so callers can return without any
        // cleanup.
        ocr_mem_free(*comps, OCR_MEM_HERE);
        *comps = nullptr;
        *count = 0;
    }
    return rc;
}

}  // namespace

// Opens the call, prepares the region, labels it and segments it, then leaves the areas as the
// thread's pending result. The textblock switch selects segmentation straight from the components,
// without the later removal of abnormal areas. The caller fetches the records with
// zuvo_ocr_result.
ocr_status ocrapi_segment(const ocr_image_args* image, uint32_t mode, ocr_text_info* info, int textblock) {
    ocr_thread_data* t = nullptr;
    if (ocr_status st = open_layout_call(image, mode, info, &t)) return st;
    region r;
    if (ocr_status st = prepare(image, r, true)) return st;
    const int32_t resolution = int32_t(image->resolution_and_stride);
    ocr_cc_rect* comps = nullptr;
    int count = 0;
    if (int rc = label(r, resolution, false, &comps, &count)) return stage(rc, OCR_STAGE_API);
    ocr_area_result areas{};
    uint16_t charSize = 0;
    const uint8_t* pixels = r.pixels();
    const int width = r.stride * 8;
    int rc;
    // Mode 5 sets the flag and mode 4 clears it, though both segment with mode 2 below. Lower
    // modes leave the flag as it was.
    if (mode == 4 || mode == 5) segline_set_join_blocks_flag(mode == 5 ? 1 : 0);
    if (textblock) {
        rc = doc_segment_segment_from_components(pixels, width, r.height, mode >= 4 ? 2 : int(mode), &areas, comps,
                                                 count, resolution, image, 0);
    } else {
        if (mode == 4 || mode == 5)
            rc = doc_segment_segment_document(pixels, width, r.height, 2, &areas, comps, count, resolution,
                                              &charSize);
        else  // its line stage erases underlines, never in the caller's image
            rc = r.writable() ? doc_segmant_s_segment_document(r.pixels(), width, r.height, int(mode), &areas, comps,
                                                               count, resolution, &charSize)
                              : 1;
        // Runs only after a successful segmentation, which also supplies the character size used
        // here.
        if (!rc)
            rc = doc_segment_delete_abnormal_areas(&areas, comps, count, resolution, image->start, image->end,
                                                   charSize);
    }
    // Freed before the result is tested, since neither outcome needs the components any more.
    ocr_mem_free(comps, OCR_MEM_HERE);
    if (rc) {
        doc_segment_free_area_result(&areas);
        return stage_or_status(rc, OCR_STAGE_SEGMENTATION);
    }
    // No areas is an error of its own, so a pending result of type 3 holds at least one.
    if (areas.count <= 0) {
        doc_segment_free_area_result(&areas);
        return OCR_STAGE_SEGMENTATION | OCR_DETAIL_UNSUPPORTED;
    }
    auto* out = static_cast<ocr_result_area*>(
        ocr_mem_calloc(size_t(areas.count), sizeof(ocr_result_area), OCR_MEM_HERE));
    if (!out) {
        doc_segment_free_area_result(&areas);
        return OCR_STATUS_NO_MEMORY;
    }
    // Areas are relative to a region that begins on a byte border, so the start column is rounded
    // down to a multiple of 8. With a start of 21, dx is 16 and an area at x 10 lies at page x 26.
    // Rows need no rounding.
    const int dx = OCR_POINT_X(image->start) / 8 * 8, dy = OCR_POINT_Y(image->start);
    for (int i = 0; i < areas.count; ++i) {
        const ocr_area_record& a = areas.records[i];
        out[i].kind = a.kind;
        out[i].box = {uint16_t(a.x1 + dx), uint16_t(a.y1 + dy), uint16_t(a.x2 + dx), uint16_t(a.y2 + dy)};
        out[i].attributes[0] = a.attribute_a;
        out[i].attributes[1] = a.attribute_b;
    }
    // Ownership of the array passes to the thread data here. It is freed when the result is
    // fetched or when a later layout call drops it.
    t->pending.areas = out;
    t->pending.area_count = uint32_t(areas.count);
    t->pending_info = {};
    t->pending_info.area_count = uint16_t(areas.count);
    t->pending_type = 3;
    *info = t->pending_info;
    doc_segment_free_area_result(&areas);
    return 0;
}

// Segments for layout analysis and hands its findings out through the two object lists. Components
// may be supplied to save the labelling. Unlike ocrapi_segment it leaves no pending result: the
// area records are freed and only their number is reported.
ocr_status ocrapi_segment_for_layout(const ocr_image_args* image, uint32_t mode, ocr_text_info* info, int flag,
                                     ocr_object_list** text_areas, ocr_object_list* objects, int layout_flag,
                                     int second_flag, const ocr_cc_rect* components, int component_count) {
    // The outputs are emptied before any check, so a call that fails early leaves no stale lists
    // behind.
    if (text_areas) *text_areas = nullptr;
    if (objects) segline_list_clear(objects);
    ocr_thread_data* t = nullptr;
    if (ocr_status st = open_layout_call(image, mode, info, &t)) return st;
    // Only flag 0 with mode 4 is served. The mode was already cut to its low bits, so 0x14 passes
    // as well.
    if (flag != 0 || mode != 4) return OCR_STAGE_CONVERSION | OCR_DETAIL_BAD_POINTER;
    ocr_cc_rect* comps = nullptr;
    int count = 0;
    // Counts the components with a nonzero label; a null array counts as none.
    for (int i = 0; components && i < component_count; ++i) count += components[i].label != 0;
    if (count) {
        // Segmentation gets a private, compacted copy, so the caller's array stays its own.
        comps = static_cast<ocr_cc_rect*>(ocr_mem_malloc(sizeof(ocr_cc_rect) * size_t(count), OCR_MEM_HERE));
        if (!comps) return OCR_STATUS_NO_MEMORY;
        int k = 0;
        for (int i = 0; i < component_count; ++i)
            if (components[i].label) comps[k++] = components[i];
    }
    region r;
    if (ocr_status st = prepare(image, r, true)) {
        ocr_mem_free(comps, OCR_MEM_HERE);
        return st;
    }
    const int32_t resolution = int32_t(image->resolution_and_stride);
    // Labelling is needed only when no usable component came in, which includes an array whose
    // labels are all 0.
    if (!comps) {
        if (int rc = label(r, resolution, true, &comps, &count)) return stage(rc, OCR_STAGE_API);
    }
    ocr_area_result areas{};
    uint16_t charSize = 0;
    segline_set_join_blocks_flag(0);
    int rc = doc_segment_segment_for_layout(r.pixels(), r.stride * 8, r.height, 2, &areas, comps, count, resolution,
                                            &charSize, text_areas, objects, layout_flag, second_flag);
    if (rc) {
        ocr_mem_free(comps, OCR_MEM_HERE);
        doc_segment_free_area_result(&areas);
        return stage_or_status(rc, OCR_STAGE_SEGMENTATION);
    }
    rc = doc_segment_delete_abnormal_areas(&areas, comps, count, resolution, image->start, image->end, charSize);
    // The segmentation had already filled the lists, so they are released before the failure is
    // returned. The text area list itself was allocated and is freed with its contents, while the
    // other list is the caller's storage and only its contents go.
    if (rc) {
        if (objects) segline_free_object_list(objects);
        if (text_areas && *text_areas) {
            segline_free_object_list(*text_areas);
            ocr_mem_free(*text_areas, OCR_MEM_HERE);
            *text_areas = nullptr;
        }
        ocr_mem_free(comps, OCR_MEM_HERE);
        doc_segment_free_area_result(&areas);
        return stage(rc, OCR_STAGE_API);
    }
    // Set last, so the info stays cleared after any failure.
    info->area_count = uint16_t(std::max<int>(0, areas.count));
    ocr_mem_free(comps, OCR_MEM_HERE);
    doc_segment_free_area_result(&areas);
    return 0;
}

// The seven image words come by value, as for the table exports.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment(ocr_image_args image, uint32_t mode, ocr_text_info* info) try {
    return ocrapi_segment(&image, mode, info, 0);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_textblock(ocr_image_args image, uint32_t mode, ocr_text_info* info) try {
    return ocrapi_segment(&image, mode, info, 1);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Groups characters that are already known into text blocks. Each character is first judged by its
// code, box and centre; those that remain are copied together and passed to segline_textblock_emf,
// and the flags tell the caller which ones were dealt with.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_textblock_emf(ocr_image_args imageWords, const ocr_result_char* chars,
                                                        uint16_t count, BYTE mode, uint32_t* flags,
                                                        ocr_segment_result* out) try {
    const ocr_image_args* image = &imageWords;
    if (!out) return OCR_STATUS_NULL_POINTER;
    // Cleared before the other checks, so the result is empty on every return that comes before
    // the blocks are built.
    memset(out, 0, sizeof *out);
    if (count == 0) return 0;
    if (count > 60000) return OCR_STATUS_BAD_POINTER;
    if (int d = apicheck_check_segment_args(image, out)) return stage(d, OCR_STAGE_API);
    if (mode != 4) return OCR_STATUS_BAD_POINTER;
    if (!chars || !flags) return OCR_STATUS_NULL_POINTER;
    if (IsBadReadPtr(chars, sizeof(ocr_result_char) * count) || IsBadWritePtr(flags, sizeof(uint32_t) * count))
        return OCR_STATUS_BAD_POINTER;
    if (int16_t(image->resolution_and_stride >> 16) > 8191) return kRange;
    const int sx = OCR_POINT_X(image->start), sy = OCR_POINT_Y(image->start);
    const int ex = OCR_POINT_X(image->end), ey = OCR_POINT_Y(image->end);
    const int hints = image->rects ? std::max(0, int(int16_t(image->rect_count))) : 0;
    int selected = 0;
    std::vector<char, ocr_allocator<char>> chosen;
    try {
        chosen.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return OCR_STATUS_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        const ocr_result_char& c = chars[i];
        uint16_t code = c.candidates[0].code;
        // Codes up to 12 or from 0xFFFD on, and boxes with swapped edges, take no part but are
        // flagged 1, as handled.
        if (code <= 12 || code >= 0xFFFD || c.box.right < c.box.left || c.box.bottom < c.box.top) {
            flags[i] = 1;
            continue;
        }
        // The centre decides membership, so a box that straddles an edge is either wholly in or
        // out. Edges of 100 and 121 give 110.
        int cx = (c.box.left + c.box.right) / 2, cy = (c.box.top + c.box.bottom) / 2;
        bool inHint = false;
        for (int h = 0; h < hints && !inHint; ++h) {
            const ocr_rect& r = image->rects[h];
            inHint = r.left <= cx && cx <= r.right && r.top <= cy && cy <= r.bottom;
        }
        // A character inside an excluded rectangle keeps the flag value the caller passed in, as
        // does one outside the region.
        if (inHint) continue;
        if (sx <= cx && cx <= ex && sy <= cy && cy <= ey) {
            // Marks the character as selected. The value is overwritten with 1 once the character
            // has been copied.
            flags[i] |= 0x10;
            chosen[size_t(i)] = 1;
            ++selected;
        }
    }
    // Nothing to group counts as success, with an empty result.
    if (!selected) return 0;
    auto* copy = static_cast<ocr_result_char*>(ocr_mem_malloc(sizeof(ocr_result_char) * size_t(selected), OCR_MEM_HERE));
    if (!copy) return OCR_STATUS_NO_MEMORY;
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (chosen[size_t(i)]) {
            // k ends up equal to the number selected, because both loops go by the same chosen
            // marks; the copy is filled exactly.
            copy[k++] = chars[i];
            flags[i] = 1;
        }
    const int pageWidth = int16_t(image->resolution_and_stride >> 16) * 8;
    const int regionHeight = ey - sy + 1;
    int rc = segline_textblock_emf(pageWidth, regionHeight, copy, k, out, image);
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (rc) return stage(rc, OCR_STAGE_API);
    // Directions are shifted down by one: 1 becomes 0 and 2 becomes 1. The else keeps a 2 from
    // being lowered twice, and other values stay as they are.
    for (int i = 0; i < out->area_count; ++i) {
        if (out->areas[i].direction == 1)
            out->areas[i].direction = 0;
        else if (out->areas[i].direction == 2)
            out->areas[i].direction = 1;
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
