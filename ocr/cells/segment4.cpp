// Second-generation segmentation: the level loop over the regions that tables yield (every
// cell of a table is the next level's region), the text areas of each region, the merge of
// all per-region results into one record whose cells address lines and cells of the joined
// arrays. The release of such records is in segment4_release.cpp.
#include "segment4.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "apicheck.h"
#include "apitools.h"
#include "apitools_results.h"
#include "doc_tablefigure.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocr_allocator.h"
#include "ocrapi_common.h"
#include "recognition/clabel.h"
#include "segment_areas.h"

namespace {

constexpr ocr_status kNoMemory = OCR_STAGE_API | OCR_DETAIL_MEMORY;
constexpr ocr_status kRange = OCR_STAGE_API | OCR_DETAIL_RANGE;
constexpr int kPercent = 50;
constexpr int kEmfMargin = 10;

using ocrapi_detail::stage;
using ocrapi_detail::stage_or_status;

// Only the low 16 bits are compared, so the status matches whichever stage reported it.
bool nothing_found(ocr_status st) { return (st & 0xFFFF) == OCR_DETAIL_UNSUPPORTED; }

// Copies share the rects pointer, so only one queued copy may be left to free it.
struct region_item {
    ocr_rect box;
    ocr_rect* rects;  // engine memory
    int count;
};

// The per-region results of the loop and everything it holds, released together. Text
// results of known characters own their area buffers until the merge takes them.
struct loop_state {
    // text[i] and table[i] belong to the same region. The merge walks both with one index, so they
    // must always grow together.
    std::vector<region_item> current, next;
    std::vector<ocr_segment_result> text, table;
    tbl_patch_list patches{};
    // One word per known character, handed to every region's text call and then to the final block
    // building.
    uint32_t* flags = nullptr;
    bool text_owns_buffers = false;
    // Runs on every way out of run_levels, which is why its early returns free nothing themselves.
    ~loop_state() {
        for (auto* v : {&current, &next})
            for (region_item& r : *v) ocr_mem_free(r.rects, OCR_MEM_HERE);
        for (ocr_segment_result& r : text)
            if (text_owns_buffers)
                segment4_free_emf_result(&r);
            else
                segment4_free_result(&r);
        for (ocr_segment_result& r : table) segment4_free_result(&r);
        kkcall_free_patches(&patches);
        ocr_mem_free(flags, OCR_MEM_HERE);
    }
};

// Edges may touch, but at least one must differ: with a parent of 0 to 100 both ways, the same box
// fails and one ending at 99 passes. Inverted boxes fail too.
bool strictly_inside(const ocr_rect& sub, const ocr_rect& parent) {
    const bool inside = sub.left >= parent.left && sub.top >= parent.top && sub.right <= parent.right &&
                        sub.bottom <= parent.bottom && sub.left <= sub.right && sub.top <= sub.bottom;
    const bool equal = sub.left == parent.left && sub.top == parent.top && sub.right == parent.right &&
                       sub.bottom == parent.bottom;
    return inside && !equal;
}

// The casts undo the signed storage of large coordinates: 40000 is held as -25536 and comes back
// as 40000.
ocr_rect box_of(const ocr_segment_area& a) {
    return {uint16_t(a.x1), uint16_t(a.y1), uint16_t(a.x2), uint16_t(a.y2)};
}

// The first region: the request's region moved in by the margin when it is wider and
// taller than 21 pixels, with the rectangles that meet it clipped into it.
bool top_region(const ocr_image_args& image, int margin, region_item* item) {
    ocr_rect r{OCR_POINT_X(image.start), OCR_POINT_Y(image.start), OCR_POINT_X(image.end), OCR_POINT_Y(image.end)};
    // Edges are inclusive, so 0 to 20 is 21 pixels and stays as it is, while 0 to 21 shrinks to 10
    // to 11 with a margin of 10. A larger margin could make the edges of such a small box cross.
    if (r.right - r.left + 1 > 21 && r.bottom - r.top + 1 > 21) {
        r.left = uint16_t(r.left + margin);
        r.top = uint16_t(r.top + margin);
        r.right = uint16_t(r.right - margin);
        r.bottom = uint16_t(r.bottom - margin);
    }
    *item = {r, nullptr, 0};
    // Only the low 16 bits of the count are used, as a signed number; a negative count means no
    // rectangles.
    const int n = image.rects ? std::max(0, int(int16_t(image.rect_count))) : 0;
    if (!n) return true;
    item->rects = static_cast<ocr_rect*>(ocr_mem_malloc(sizeof(ocr_rect) * size_t(n), OCR_MEM_HERE));
    if (!item->rects) return false;
    for (int i = 0; i < n; ++i) {
        const ocr_rect& h = image.rects[i];
        // Rectangles wholly outside are dropped, so count can end below the allocated n, even at 0
        // with a buffer that still has to be freed.
        if (h.left > r.right || h.right < r.left || h.top > r.bottom || h.bottom < r.top) continue;
        item->rects[item->count++] = {std::max(h.left, r.left), std::max(h.top, r.top), std::min(h.right, r.right),
                                      std::min(h.bottom, r.bottom)};
    }
    return true;
}

using rect_vector = std::vector<ocr_rect, ocr_allocator<ocr_rect>>;

// The text areas of a region from text-block extraction, with the given boxes left out.
ocr_status region_text(const ocr_image_args& region, uint32_t mode, rect_vector& leave_out, ocr_segment_result* text) {
    return ocrapi_region_text_areas(region, mode, leave_out.empty() ? nullptr : leave_out.data(),
                                    int(leave_out.size()), kNoMemory, text);
}

// Serves twice in the merge: as the totals that size the joined arrays, and as the next free slot
// in each of them.
struct joined_counts {
    int32_t areas = 0, cells = 0, lines = 0, frames = 0;
};

// Appends one result: areas with their pointers moved onto the joined arrays, cells
// rebased with their own item copies, lines and frames. Area buffers move to the joined
// result. False when an item copy cannot be allocated.
bool append_result(ocr_segment_result* out, ocr_segment_result& src, joined_counts& at) {
    tbl_cell4* cells = segment4_cells(*out);
    tbl_line* lines = segment4_lines(*out);
    tbl_frame* frames = segment4_frames(*out);
    const tbl_cell4* srcCells = segment4_cells(src);
    const tbl_line* srcLines = segment4_lines(src);
    const tbl_frame* srcFrames = segment4_frames(src);
    for (int i = 0; src.areas && i < src.area_count; ++i) {
        ocr_segment_area a = src.areas[i];
        // The index within the source is kept and the joined base added: with at.cells = 12, a
        // pointer to source cell 3 becomes one to joined cell 15. This works only while the at
        // counters still hold the bases, so areas must be done before cells, lines and frames.
        if (const tbl_cell4* c = segment4_area_cells(a))
            a.first_group = reinterpret_cast<ocr_segment_group*>(cells + at.cells + (c - srcCells));
        if (const tbl_line* l = segment4_area_lines(a))
            a.first_rule = reinterpret_cast<ocr_segment_rule*>(lines + at.lines + (l - srcLines));
        if (const tbl_frame* f = segment4_area_frames(a))
            a.first_cell = reinterpret_cast<ocr_segment_cell*>(frames + at.frames + (f - srcFrames));
        // The copy in a keeps the buffer; clearing the source pointer stops the source's release
        // from freeing it as well.
        src.areas[i].chars = nullptr;
        out->areas[at.areas++] = a;
    }
    // The bases are saved because at.cells moves on with each cell, while all cells of this source
    // need the same shift.
    const int32_t linesBefore = at.lines, cellsBefore = at.cells;
    for (int i = 0; srcCells && i < src.group_count; ++i) {
        tbl_cell4& c = cells[at.cells++];
        c = srcCells[i];
        // The struct copy still points to the source's items. Clearing it first means a failure
        // below cannot leave two records owning one buffer.
        c.items = nullptr;
        tablefigure4_rebase_cell(&c, linesBefore, cellsBefore);
        const int n = std::max<int>(0, c.item_count);
        if (n && srcCells[i].items) {
            c.items = static_cast<tbl_item*>(ocr_mem_malloc(sizeof(tbl_item) * size_t(n), OCR_MEM_HERE));
            if (!c.items) {
                // The count goes to 0 along with the null pointer, so the partly filled record can
                // still be released.
                c.item_count = 0;
                return false;
            }
            memcpy(c.items, srcCells[i].items, sizeof(tbl_item) * size_t(n));
        } else {
            c.item_count = 0;
        }
    }
    for (int i = 0; srcLines && i < src.rule_count; ++i) lines[at.lines++] = srcLines[i];
    for (int i = 0; srcFrames && i < src.cell_count; ++i) frames[at.frames++] = srcFrames[i];
    return true;
}

// Null means either nothing asked for or no memory, so the caller has to compare it with the
// count. Slots start zeroed.
template <class T>
T* alloc_slots(int32_t n) {
    return n > 0 ? static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), OCR_MEM_HERE)) : nullptr;
}

// Joins text[i] then table[i] for every region, in order. 0, or 0x20001 with out zeroed
// when memory runs out or a joined count does not fit the record's 16-bit counts.
ocr_status merge_results(ocr_segment_result* out, ocr_segment_result* text, ocr_segment_result* table, size_t n) {
    joined_counts total;
    auto add = [&](const ocr_segment_result& r) {
        // Negative counts add nothing, which matches the copy loops, where they give no passes.
        total.areas += std::max<int16_t>(0, r.area_count);
        total.cells += std::max<int16_t>(0, r.group_count);
        total.lines += std::max<int16_t>(0, r.rule_count);
        total.frames += std::max<int16_t>(0, r.cell_count);
    };
    for (size_t i = 0; i < n; ++i) {
        add(text[i]);
        add(table[i]);
    }
    *out = {};
    // Each source fits 16 bits, but the sum may not: 40 results of 1000 areas make 40000, which
    // would turn negative in area_count.
    if (total.areas > 32767 || total.cells > 32767 || total.lines > 32767 || total.frames > 32767) return kNoMemory;
    out->areas = alloc_slots<ocr_segment_area>(total.areas);
    // The generic fields carry other types here: groups holds tbl_cell4, rules holds tbl_line, and
    // cells holds tbl_frame, not table cells.
    out->groups = reinterpret_cast<ocr_segment_group*>(alloc_slots<tbl_cell4>(total.cells));
    out->rules = reinterpret_cast<ocr_segment_rule*>(alloc_slots<tbl_line>(total.lines));
    out->cells = reinterpret_cast<ocr_segment_cell*>(alloc_slots<tbl_frame>(total.frames));
    bool ok = (out->areas || !total.areas) && (out->groups || !total.cells) && (out->rules || !total.lines) &&
              (out->cells || !total.frames);
    joined_counts at;
    for (size_t i = 0; ok && i < n; ++i) ok = append_result(out, text[i], at) && append_result(out, table[i], at);
    // Set before the failure test, so that the release below sees counts that match what was
    // filled in.
    out->area_count = int16_t(at.areas);
    out->group_count = int16_t(at.cells);
    out->rule_count = int16_t(at.lines);
    out->cell_count = int16_t(at.frames);
    if (!ok) {
        segment4_free_emf_result(out);
        return kNoMemory;
    }
    return 0;
}

// Works level by level: all regions in current are processed, their cells collect in next, and the
// two are swapped. Results pile up in st and are joined into out only after the last level, so an
// error on the way leaves out without partial results.
ocr_status run_levels(const ocr_image_args& image, const ocr_result_char* chars, int32_t count, uint32_t mode,
                      int32_t levels, int32_t textFlag, ocr_segment_result* out, int margin, bool known_chars) {
    if (int d = apicheck_check_segment_args(&image, out)) return stage(d, OCR_STAGE_API);
    memset(out, 0, sizeof *out);
    // The upper 16 bits hold the bytes per line as a signed number.
    if (int16_t(image.resolution_and_stride >> 16) > 8191) return kRange;
    loop_state st;
    // Has to be set before the first text result is stored, since it selects how the destructor
    // frees them.
    st.text_owns_buffers = known_chars;
    kkcall_clear_patches(&st.patches);
    // The limit keeps the later uint16_t cast exact; 65536 would become 0 there.
    const int charCount = known_chars && chars ? std::clamp<int32_t>(count, 0, 65535) : 0;
    if (known_chars) {
        // At least one word is requested, so null can only mean that memory ran out.
        st.flags = static_cast<uint32_t*>(ocr_mem_calloc(size_t(std::max(charCount, 1)), sizeof(uint32_t), OCR_MEM_HERE));
        if (!st.flags) return kNoMemory;
    }
    // Without a limit the loop ends when no cell yields a region, which the strictly smaller test
    // guarantees.
    const bool unlimited = levels < 1;
    try {
        region_item first{};
        if (!top_region(image, margin, &first)) return kNoMemory;
        st.current.push_back(first);
        for (int level = 1;; ++level) {
            for (region_item& item : st.current) {
                ocr_image_args region = image;
                region.start = OCR_POINT(item.box.left, item.box.top);
                region.end = OCR_POINT(item.box.right, item.box.bottom);
                region.rects = item.count ? item.rects : nullptr;
                region.rect_count = item.count;
                apicheck_clamp_rects(region.start, region.end, region.rects, region.rect_count);
                // Both entries are stored before any work, so the vectors stay paired and an error
                // return frees partial results. The references below hold only until the next
                // push_back.
                st.text.push_back({});
                st.table.push_back({});
                ocr_segment_result& text = st.text.back();
                ocr_segment_result& table = st.table.back();
                int cancelled = 0;
                ocr_status s = segment4_tablefigure_region(&region, nullptr, kPercent, &cancelled, &table, &st.patches);
                // A region without tables is no error; its text is still extracted.
                if (s && !nothing_found(s)) return s;
                rect_vector leave_out;
                if (!known_chars) {
                    for (int i = 0; i < table.cell_count; ++i)
                        if (segment4_frames(table)[i].excluded == 0) {
                            const tbl_frame& f = segment4_frames(table)[i];
                            leave_out.push_back({f.x1, f.y1, f.x2, f.y2});
                        }
                }
                // With known characters every table area is left out of the text; otherwise areas
                // of kind 1 stay in.
                for (int i = 0; table.areas && i < table.area_count; ++i)
                    if (known_chars || table.areas[i].kind != 1) leave_out.push_back(box_of(table.areas[i]));
                for (int i = 0; region.rects && i < int16_t(region.rect_count); ++i) leave_out.push_back(region.rects[i]);
                // No text extraction is wanted: the whole region becomes one area, with its
                // remaining fields zeroed.
                if (textFlag == 0) {
                    text.areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(1, sizeof(ocr_segment_area), OCR_MEM_HERE));
                    if (!text.areas) return kNoMemory;
                    text.area_count = 1;
                    text.areas[0].x1 = int16_t(item.box.left);
                    text.areas[0].y1 = int16_t(item.box.top);
                    text.areas[0].x2 = int16_t(item.box.right);
                    text.areas[0].y2 = int16_t(item.box.bottom);
                    text.areas[0].direction = 2;
                } else if (known_chars) {
                    // The count is read as a signed 16-bit number elsewhere, so 32768 entries
                    // would look like a negative count.
                    if (leave_out.size() > 32767) leave_out.resize(32767);
                    ocr_image_args args = region;
                    args.rects = leave_out.empty() ? nullptr : leave_out.data();
                    args.rect_count = int32_t(leave_out.size());
                    apicheck_clamp_rects(args.start, args.end, args.rects, args.rect_count);
                    s = zuvo_ocr_textblock_emf(args, chars, uint16_t(charCount), BYTE(mode), st.flags, &text);
                    if (s && !nothing_found(s)) return s;
                } else if ((s = region_text(region, mode, leave_out, &text)) != 0) {
                    return s;
                }
                // A cell goes to the next level only when it lies inside its region and is
                // strictly smaller: a cell as large as its region would be queued for ever.
                for (int i = 0; i < table.group_count; ++i) {
                    const tbl_cell4& c = segment4_cells(table)[i];
                    // Cells with -1 for both numbers never become regions.
                    if (c.row == -1 && c.column == -1) continue;
                    const ocr_rect box{c.x1, c.y1, c.x2, c.y2};
                    if (!strictly_inside(box, item.box)) continue;
                    region_item sub{box, nullptr, 0};
                    if (c.items && c.item_count > 0) {
                        // The boxes are copied because the items stay with the table result, while
                        // the queued region frees its own list.
                        sub.rects = static_cast<ocr_rect*>(ocr_mem_malloc(sizeof(ocr_rect) * size_t(c.item_count), OCR_MEM_HERE));
                        if (!sub.rects) return kNoMemory;
                        for (int k = 0; k < c.item_count; ++k)
                            sub.rects[k] = {c.items[k].x1, c.items[k].y1, c.items[k].x2, c.items[k].y2};
                        sub.count = c.item_count;
                    }
                    st.next.push_back(sub);
                }
            }
            for (region_item& r : st.current) ocr_mem_free(r.rects, OCR_MEM_HERE);
            // Emptied right after the frees, so the destructor cannot free the same lists again;
            // the swap then also leaves next empty.
            st.current.clear();
            st.current.swap(st.next);
            // With levels = 1 only the first region is processed. Cells already queued at the
            // limit are dropped, and the destructor frees their lists.
            if (st.current.empty() || (!unlimited && level >= levels)) break;
        }
        // Runs after all levels, once every region call has had the flags. The empty table entry
        // keeps the two vectors paired for the merge.
        if (known_chars && textFlag != 0) {
            st.text.push_back({});
            st.table.push_back({});
            if (int rc = segline_make_textblocks_from_chars(chars, charCount, st.flags, &st.text.back()))
                return stage(rc, OCR_STAGE_API);
        }
    } catch (const std::bad_alloc&) {
        // Covers the growth of the vectors; the engine's own allocations are tested where they are
        // made.
        return kNoMemory;
    }
    if (ocr_status s = merge_results(out, st.text.data(), st.table.data(), st.text.size())) return s;
    // Must follow the merge, which zeroes out and would lose the pointer. Without patches
    // page_copy stays null.
    if (st.patches.count > 0) {
        out->page_copy = kkcall_paste_patches(&st.patches, &image);
        if (!out->page_copy) {
            segment4_free_emf_result(out);
            return kNoMemory;
        }
    }
    return 0;
}

}  // namespace

// On success the caller owns the list in rects, which may be null. On failure the outputs are left
// unset.
int segment4_working_region(const ocr_image_args* image, int margin, ocr_rect* box, ocr_rect** rects, int* count) {
    region_item item{};
    if (!top_region(*image, margin, &item)) return 0;
    *box = item.box;
    *rects = item.rects;
    *count = item.count;
    return 1;
}

// Both arrays need count entries; a negative count gives an empty record. The area buffers move
// out of the inputs, and the caller still releases the rest.
ocr_status segment4_merge_results(ocr_segment_result* out, ocr_segment_result* text, ocr_segment_result* table,
                                  int count) {
    return merge_results(out, text, table, size_t(std::max(0, count)));
}

// Tests the centre of b against a, edges included. The centre is not rounded: b from 10 to 15 has
// 12.5, which is outside an a starting at 13.
int segment4_is_center_inside(const ocr_rect* a, const ocr_rect* b) {
    const double cx = b->left + (b->right - b->left) * 0.5;
    const double cy = b->top + (b->bottom - b->top) * 0.5;
    return cx >= a->left && cx <= a->right && cy >= a->top && cy <= a->bottom ? 1 : 0;
}

int segment4_is_center_outside(const ocr_rect* a, const ocr_rect* b) { return !segment4_is_center_inside(a, b); }

ocr_status segment4(const ocr_image_args* image, uint32_t mode, int32_t levels, int32_t textFlag,
                    ocr_segment_result* out, int32_t margin) {
    // Tested here because the next line dereferences image, before run_levels can check anything.
    if (!image) return OCR_STAGE_API | OCR_DETAIL_NULL_POINTER;
    return run_levels(*image, nullptr, 0, mode, levels, textFlag, out, margin, false);
}

// Same level loop as segment4, but the text comes from the given characters and the margin is
// fixed.
ocr_status segment4_emf(const ocr_image_args* image, const ocr_result_char* chars, int32_t count, uint32_t mode,
                        int32_t levels, int32_t textFlag, ocr_segment_result* out) {
    if (!image) return OCR_STAGE_API | OCR_DETAIL_NULL_POINTER;
    return run_levels(*image, chars, count, mode, levels, textFlag, out, kEmfMargin, true);
}

// Finds the tables of one region: connected components are labelled on its pixels, then tables are
// extracted from them. Cancelling returns 0 like success, so callers that pass a progress callback
// must look at cancelled.
ocr_status segment4_tablefigure_region(const ocr_image_args* image, ocr_progress_callback progress, int percent,
                                       int* cancelled, ocr_segment_result* out, tbl_patch_list* patches) {
    *cancelled = 0;
    if (int d = apicheck_check_segment_args(image, out)) return stage(d, OCR_STAGE_API);
    memset(out, 0, sizeof *out);
    const int32_t bytesPerLine = int16_t(image->resolution_and_stride >> 16);
    if (bytesPerLine > 8191) return kRange;
    const BYTE* first = nullptr;
    int32_t width = 0, height = 0, lineWidth = 0, stride = 0;
    ocrapi_region_layout(image->resolution_and_stride, image->bits, image->start, image->end, &first, &width, &height,
                         &lineWidth, &stride);
    if (apitools_is_cancelled(progress)) {
        *cancelled = 1;
        return 0;
    }
    // The region is copied when rectangles are to be cleared, and when the last row's
    // stride would run past the caller's image.
    const bool rects = image->rects && int16_t(image->rect_count) > 0;
    const size_t offset = size_t(first - image->bits);
    const size_t total = size_t(bytesPerLine) * size_t(std::max<int>(0, int16_t(image->height)));
    const size_t need = size_t(height) * size_t(stride);
    BYTE* copy = nullptr;
    // With 100 bytes per line and 50 rows, total is 5000. A region of 40 rows from row 10, byte 5
    // has offset 1005 and need 4000, so it would read up to 5005 and is copied.
    if (rects || offset + need > total) {
        copy = static_cast<BYTE*>(ocr_mem_calloc(need ? need : 1, 1, OCR_MEM_HERE));
        if (!copy) return OCR_STATUS_NO_MEMORY;
        // In that example 3995 bytes are copied and the last 5 stay zero from the calloc. The
        // offset test keeps the unsigned subtraction from wrapping.
        memcpy(copy, first, offset < total ? std::min(need, total - offset) : 0);
        // Erasing is done in the copy, so the caller's image keeps its pixels.
        if (rects) apitools_erase_rects(image->start, image->end, image->rects, int16_t(image->rect_count), copy, stride);
    }
    const BYTE* pixels = copy ? copy : first;
    ocr_cc_rect* comps = nullptr;
    int count = 0, bands = 0;
    int32_t* table = nullptr;
    int rc = clabel_label_components_fixed(&comps, &count, pixels, uint16_t(width), uint16_t(height), uint16_t(stride),
                                           &bands, &table, nullptr);
    // The table is not used here and is freed before rc is tested, so both outcomes release it.
    ocr_mem_free(table, OCR_MEM_HERE);
    if (rc) {
        ocr_mem_free(comps, OCR_MEM_HERE);
        ocr_mem_free(copy, OCR_MEM_HERE);
        return stage(rc, OCR_STAGE_API);
    }
    if (apitools_is_cancelled(progress)) {
        *cancelled = 1;
        ocr_mem_free(comps, OCR_MEM_HERE);
        ocr_mem_free(copy, OCR_MEM_HERE);
        return 0;
    }
    // The pixels start at a whole byte, so the x origin is rounded down to match: a start of 21
    // gives 16. The width is likewise the full row, stride * 8 pixels.
    rc = tablefigure4_extract(pixels, stride * 8, height, comps, count, image->resolution_and_stride,
                              OCR_POINT_X(image->start) / 8 * 8, OCR_POINT_Y(image->start), out, patches, progress,
                              percent, cancelled);
    // Freed whatever rc says, so neither out nor patches may keep pointers into the components or
    // the copy.
    ocr_mem_free(comps, OCR_MEM_HERE);
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (rc) return stage_or_status(rc, OCR_STAGE_SEGMENTATION);
    return 0;
}
