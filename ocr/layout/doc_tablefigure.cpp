// Table and figure areas: the large areas of a region go to the table bridge; those it finds
// frames in are tables (one area per frame with its sub-region, line and cell runs), the
// other large ones are figures, and the rules and thin components follow.
#include "doc_tablefigure.h"

#include <string.h>

#include <algorithm>

#include "apitools.h"
#include "cells_wire.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "recognition/nest2d.h"
#include "recognition/slant.h"
#include "recognition/tools.h"
#include "segline_text.h"
#include "segment_area_view.h"

namespace {

// Turns the connected components of a region into a segment result of table, figure, rule and thin
// areas, in two stages. The find stage keeps the bigger components, splits off thin ones, merges
// overlapping boxes, derives large areas and rules from them and asks the table bridge for frames
// in those areas. The extract stage runs it, counts the records the frames need, allocates the
// result once and fills it, tables first. Frames and object lists pass between the stages as
// memory the caller must free even after an error or a cancel. A cancel is reported through
// *cancelled with return code 0, so callers must test both.
constexpr int kSelectionLimit = 65535;
constexpr int kMinimumCut = 3;

// An empty request still allocates one element, so a null return can be read as out of memory even
// when n is 0.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Sets *cancelled to 1 but does not reset it; the extract entry point clears it before the work
// starts.
bool cancelled_by(ocr_progress_callback progress, int* cancelled) {
    if (!apitools_is_cancelled(progress)) return false;
    *cancelled = 1;
    return true;
}

// Owns the intermediate buffers of the find stage, so its many early returns need no cleanup of
// their own. A buffer released early must be set to null, or the destructor would free it a second
// time.
struct find_work {
    ocr_cc_rect* selected = nullptr;
    int selected_count = 0;
    ocr_cc_rect* thin = nullptr;
    uint16_t thin_count = 0;
    ocr_cc_rect* nest = nullptr;
    uint16_t nest_count = 0;
    ocr_area_box* large = nullptr;
    ocr_rule_list rules{};
    ocr_area_lists* lists = nullptr;
    ~find_work() {
        ocr_mem_free(selected, OCR_MEM_HERE);
        ocr_mem_free(thin, OCR_MEM_HERE);
        ocr_mem_free(nest, OCR_MEM_HERE);
        ocr_mem_free(large, OCR_MEM_HERE);
        ocr_mem_free(rules.rules, OCR_MEM_HERE);
        doc_segment_free_area_lists(lists);
    }
};

// Large areas with frames become tables (pair 0), the others of at least 6 x g both ways
// figures (pair 2).
int classify_areas(const uint8_t* image, int width, int height, int32_t resolution, int x_offset, int y_offset,
                   ocr_segment_patch_list* patches, ocr_progress_callback progress, int* cancelled,
                   const ocr_area_box* large, int large_count, ocr_area_lists* lists, ocr_frame_list* frames,
                   int largest_mean, int m) {
    // Every pair gets room for large_count boxes. An area goes into at most one of pairs 0 and 2,
    // so neither can overflow.
    for (int p = 0; p < 5; ++p) {
        lists->pairs[p].boxes = alloc_zero<ocr_area_box>(size_t(large_count));
        if (!lists->pairs[p].boxes) return 1;
    }
    // The one caller raises m to at least 40, so g is 40 or more. With m 55 a figure needs 330
    // pixels both ways, but if 55 is also largest_mean, g falls back to 40 and 240 is enough.
    const int g = (m == largest_mean || m < 15) ? 40 : m;
    int tables = 0, figures = 0;
    for (int i = 0; i < large_count; ++i) {
        // Stopping here leaves the pair counts unset, so the caller must check *cancelled before
        // using the lists. Frames already stored stay with the caller.
        if (cancelled_by(progress, cancelled)) return 0;
        const ocr_area_box& a = large[i];
        int count = 0;
        ocr_table_frame* found = nullptr;
        int rc = cells_segment_extract_table(image, width, height, resolution & 0xFFFF, OCR_POINT(a.x1, a.y1),
                                             OCR_POINT(a.x2, a.y2), &count, &found, 0, x_offset, y_offset, patches,
                                             1, 1);
        // Codes 3 and 8 do not end the loop; the area is then judged by the frames it returned,
        // like one with code 0. Another code frees this area's frames here, because they are not
        // yet in the frames array.
        if (rc != 0 && rc != 3 && rc != 8) {
            if (found) cells_segment_free_frames(count, found);
            return rc;
        }
        if (!found) count = 0;
        // Stored before the area is classified, so the caller can free the frames whatever happens
        // to later areas.
        frames[i] = {found, std::max(0, count)};
        // Corners are inclusive: with g 40, x1 100 and x2 339 give 240 and pass, while x2 338
        // gives 239. An area with no frames that is too small goes into neither pair.
        if (frames[i].count > 0)
            lists->pairs[0].boxes[tables++] = a;
        else if (a.x2 - a.x1 + 1 >= 6 * g && a.y2 - a.y1 + 1 >= 6 * g)
            lists->pairs[2].boxes[figures++] = a;
    }
    lists->pairs[0].kind = 0;
    lists->pairs[0].count = uint16_t(tables);
    lists->pairs[2].kind = 2;
    lists->pairs[2].count = uint16_t(figures);
    return 0;
}

void offset_rect_nonempty(ocr_rect& r, int dx, int dy) { apitools_offset_rect_nonempty(&r, dx, dy); }

// Next free index in each array of the result. It is shared by the append_tables calls and the
// plain areas that follow, so records stay contiguous.
struct append_cursor {
    int area = 0, group = 0, rule = 0, cell = 0;
};

// One area per frame; each run of groups, rules and cells closed by its terminator.
bool append_tables(const ocr_frame_list& list, ocr_segment_result* out, append_cursor& at, int dx, int dy) {
    for (int f = 0; f < list.count; ++f) {
        const ocr_table_frame& fr = list.frames[f];
        ocr_segment_area& area = out->areas[at.area++];
        area = {};
        area.kind = 1;
        area.x1 = int16_t(fr.x1 + dx);
        area.y1 = int16_t(fr.y1 + dy);
        area.x2 = int16_t(fr.x2 + dx);
        area.y2 = int16_t(fr.y2 + dy);
        area.direction = 3;
        // The runs carry no length in the area; a reader starts at these pointers and stops at the
        // terminators written below.
        area.first_group = out->groups + at.group;
        area.first_rule = out->rules + at.rule;
        area.first_cell = out->cells + at.cell;
        for (int i = 0; fr.groups && i < fr.group_count; ++i) {
            ocr_segment_group& g = out->groups[at.group++];
            g = fr.groups[i];
            // The struct copy also took the frame's pointer. It is dropped at once, so the result
            // and the frame, which are freed separately, do not share a rectangle array if the
            // allocation below fails.
            g.rects = nullptr;
            if (g.rect_count != 0 && fr.groups[i].rects) {
                const int n = std::max<int>(0, g.rect_count);
                g.rects = alloc_zero<ocr_rect>(size_t(n));
                if (!g.rects) {
                    g.rect_count = 0;
                    return false;
                }
                memcpy(g.rects, fr.groups[i].rects, sizeof(ocr_rect) * size_t(n));
                for (int k = 0; k < n; ++k) offset_rect_nonempty(g.rects[k], dx, dy);
            } else {
                g.rect_count = 0;
            }
            // The group's signed corners pass through an unsigned rectangle because the shift
            // helper works on ocr_rect.
            ocr_rect box{uint16_t(g.x1), uint16_t(g.y1), uint16_t(g.x2), uint16_t(g.y2)};
            offset_rect_nonempty(box, dx, dy);
            g.x1 = int16_t(box.left);
            g.y1 = int16_t(box.top);
            g.x2 = int16_t(box.right);
            g.y2 = int16_t(box.bottom);
        }
        ocr_segment_group& gEnd = out->groups[at.group++];
        gEnd = {};
        // A group run ends at the record with both marks -1, a rule run at kind 12 and a cell run
        // at flag -1.
        gEnd.mark1 = gEnd.mark2 = -1;
        for (int i = 0; fr.rules && i < fr.rule_count; ++i) {
            ocr_segment_rule& r = out->rules[at.rule++];
            r = fr.rules[i];
            apitools_offset_rect(&r.box, dx, dy);
        }
        ocr_segment_rule& rEnd = out->rules[at.rule++];
        rEnd = {};
        rEnd.kind = 12;
        for (int i = 0; fr.cells && i < fr.cell_count; ++i) {
            ocr_segment_cell& c = out->cells[at.cell++];
            c = fr.cells[i];
            offset_rect_nonempty(c.box, dx, dy);
            for (ocr_rect& b : c.borders) apitools_offset_rect(&b, dx, dy);
        }
        ocr_segment_cell& cEnd = out->cells[at.cell++];
        cEnd = {};
        cEnd.flag = -1;
    }
    return true;
}

}  // namespace

int doc_tablefigure_select_components(const ocr_cc_rect* components, int count, ocr_cc_rect** selected,
                                      int* selected_count) {
    int rc = doc_segment_select_components(components, count, kMinimumCut, kSelectionLimit, selected, selected_count);
    if (rc) return rc;
    return *selected_count ? 0 : 8;
}

// Entries for areas that were not reached are still zero from the allocation and are skipped. An
// entry with a frame pointer but count 0 is still handed to the bridge's free call.
void doc_tablefigure_free_frame_lists(ocr_frame_list* frames, int count) {
    if (!frames) return;
    for (int i = 0; i < count; ++i)
        if (frames[i].frames) cells_segment_free_frames(frames[i].count, frames[i].frames);
    ocr_mem_free(frames, OCR_MEM_HERE);
}

// The extract stage calls this twice on the same lists when it succeeds, so it depends on
// segline_free_object_list leaving a list that can be freed again.
void doc_tablefigure_free_lists(ocr_tablefigure_lists* lists) {
    if (!lists) return;
    for (ocr_object_list* l : {&lists->figures, &lists->tables, &lists->rules, &lists->framed, &lists->thin, &lists->all})
        segline_free_object_list(l);
}

int doc_tablefigure_find_areas(const uint8_t* image, int width, int height, const ocr_cc_rect* components, int count,
                               int32_t resolution, int x_offset, int y_offset, ocr_segment_patch_list* patches,
                               ocr_progress_callback progress, int table_parameter, int* cancelled,
                               ocr_tablefigure_lists* lists, ocr_frame_list** frames, int* frame_list_count) {
    *frames = nullptr;
    *frame_list_count = 0;
    for (ocr_object_list* l : {&lists->figures, &lists->tables, &lists->rules, &lists->framed, &lists->thin, &lists->all})
        segline_list_clear(l);
    // From here on, an early return releases the intermediate buffers through the destructor.
    find_work w;
    int rc = doc_tablefigure_select_components(components, count, &w.selected, &w.selected_count);
    if (rc) return rc;
    if (cancelled_by(progress, cancelled)) return 0;
    uint16_t* hist = nullptr;
    int top = 0, level = 0;
    if (tools_size_histogram(w.selected, w.selected_count, 1, &hist, &top, &level)) return 1;
    int lo = 0, hi = 0, status = 0;
    const int size = tools_find_histogram_peaks(hist, top, level, &lo, &hi, &status);
    // Freed before the status test, so the error return does not leak it.
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    // The selection limit already keeps the count within 16 bits; the clamp guards the narrowing.
    uint16_t remaining = uint16_t(std::min(w.selected_count, 65535));
    rc = slant_split_thin_components(&w.selected, &remaining, uint16_t(size), &w.thin, &w.thin_count);
    if (rc) return rc;
    // When the split leaves nothing, nest stays empty and n below becomes 0, but the thin
    // components still reach the object lists.
    if (remaining) {
        w.nest = alloc_zero<ocr_cc_rect>(remaining);
        if (!w.nest) return 1;
        rc = nest2d_merge_overlapping_boxes(w.selected, remaining, &w.nest, &w.nest_count);
        if (rc) return rc;
    }
    ocr_mem_free(w.selected, OCR_MEM_HERE);
    w.selected = nullptr;
    if (cancelled_by(progress, cancelled)) return 0;
    int largest = 0, peak = 0;
    if (ryoiki_s_mean_size_histogram(w.nest, w.nest_count, &hist, &largest, &peak)) return 1;
    status = 0;
    // Without a histogram m starts at 0 and the floor below makes it 40.
    int m = hist ? tools_find_histogram_peaks(hist, largest, peak, &lo, &hi, &status) : 0;
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    m = std::max(m, 40);
    int n = w.nest_count ? area_discretion(w.nest, largest, w.nest_count, m, table_parameter, &w.large, &w.rules,
                                           resolution)
                         : 0;
    if (n < 0) return 1;
    // Zeroed, so with no large areas the pairs are empty and only rules and thin components can
    // produce objects.
    w.lists = alloc_zero<ocr_area_lists>(1);
    if (!w.lists) return 1;
    if (n > 0) {
        *frames = alloc_zero<ocr_frame_list>(size_t(n));
        if (!*frames) return 1;
        *frame_list_count = n;
        // The frame array and its count are already in the caller's hands, so a failure in the
        // middle of this call loses no frames.
        rc = classify_areas(image, width, height, resolution, x_offset, y_offset, patches, progress, cancelled,
                            w.large, n, w.lists, *frames, largest, m);
        if (rc || *cancelled) return rc;
    }
    if (cancelled_by(progress, cancelled)) return 0;
    segline_area_lists view = segment_areas_detail::view_of(*w.lists);
    // The cast reads the rule records as another type, so both structs must keep the same layout.
    segline_rule_list rules{w.rules.count, reinterpret_cast<const segline_rule_segment*>(w.rules.rules)};
    return segline_make_objects_from_areas(&view, &rules, w.thin, w.thin_count, &lists->all, &lists->figures,
                                           &lists->tables, &lists->rules, &lists->framed, &lists->thin, width, height);
}

int doc_tablefigure_extract_tables_figures(const uint8_t* image, int width, int height,
                                           const ocr_cc_rect* components, int count, int32_t resolution,
                                           int x_offset, int y_offset, ocr_segment_result* out,
                                           ocr_segment_patch_list* patches, ocr_progress_callback progress,
                                           int table_parameter, int* cancelled) {
    *cancelled = 0;
    *out = {};
    ocr_tablefigure_lists lists{};
    ocr_frame_list* frames = nullptr;
    int frame_lists = 0;
    int rc = doc_tablefigure_find_areas(image, width, height, components, count, resolution, x_offset, y_offset,
                                        patches, progress, table_parameter, cancelled, &lists, &frames, &frame_lists);
    // Captures by reference, so it acts on the current lists and frames on each exit path.
    auto release = [&] {
        doc_tablefigure_free_lists(&lists);
        doc_tablefigure_free_frame_lists(frames, frame_lists);
    };
    if (rc || *cancelled) {
        release();
        return rc;
    }
    // Figures (kind 2), thin components (4), rules (4 horizontal, 5 vertical).
    struct plain {
        int16_t kind;
        uint16_t x1, y1, x2, y2;
    };
    // An upper bound: tables and framed areas are counted but not copied, since table areas are
    // built from the frames.
    const int capacity = lists.figures.count + lists.tables.count + lists.rules.count + lists.framed.count +
                         lists.thin.count;
    plain* areas = alloc_zero<plain>(size_t(capacity));
    if (!areas) {
        release();
        return 1;
    }
    int plainCount = 0;
    auto put = [&](const ocr_object_list& l, int kind) {
        for (int i = 0; i < l.count; ++i) {
            const ocr_layout_object* o = l.items[i];
            if (!o) continue;
            // Kind 0 asks for a choice per object. Horizontal rules thus share kind 4 with thin
            // components.
            int k = kind ? kind : (o->kind == OCR_KIND_HRULE ? 4 : 5);
            areas[plainCount++] = {int16_t(k), o->x1, o->y1, o->x2, o->y2};
        }
    };
    put(lists.figures, 2);
    put(lists.thin, 4);
    put(lists.rules, 0);
    doc_tablefigure_free_lists(&lists);
    long frameCount = 0, groups = 0, rules = 0, cells = 0;
    for (int i = 0; i < frame_lists; ++i)
        for (int f = 0; f < frames[i].count; ++f) {
            const ocr_table_frame& fr = frames[i].frames[f];
            ++frameCount;
            // The extra one is the terminator, which is needed even when a frame has no groups; a
            // negative count is taken as 0.
            groups += std::max(0, fr.group_count) + 1;
            rules += std::max(0, fr.rule_count) + 1;
            cells += std::max(0, fr.cell_count) + 1;
        }
    const long total = frameCount + plainCount;
    if (total == 0) {
        ocr_mem_free(areas, OCR_MEM_HERE);
        release();
        return 8;
    }
    // The counts are 16-bit in the result.
    if (total > 32767 || groups > 32767 || rules > 32767 || cells > 32767) {
        ocr_mem_free(areas, OCR_MEM_HERE);
        release();
        return 1;
    }
    out->areas = alloc_zero<ocr_segment_area>(size_t(total));
    bool ok = out->areas != nullptr;
    // Without frames these three arrays stay null and their counts 0.
    if (ok && frameCount) {
        out->groups = alloc_zero<ocr_segment_group>(size_t(groups));
        out->rules = alloc_zero<ocr_segment_rule>(size_t(rules));
        out->cells = alloc_zero<ocr_segment_cell>(size_t(cells));
        ok = out->groups && out->rules && out->cells;
    }
    append_cursor at;
    for (int i = 0; ok && i < frame_lists; ++i) ok = append_tables(frames[i], out, at, x_offset, y_offset);
    // Set before the failure test, so the result handed to the free call carries the counts
    // reached, including a group whose rectangles could not be allocated.
    out->area_count = int16_t(at.area);
    out->group_count = int16_t(at.group);
    out->rule_count = int16_t(at.rule);
    out->cell_count = int16_t(at.cell);
    if (!ok) {
        ocr_mem_free(areas, OCR_MEM_HERE);
        release();
        memfree_free_segment_result(out);
        *out = {};
        return 1;
    }
    for (int i = 0; i < plainCount; ++i) {
        ocr_segment_area& a = out->areas[at.area++];
        a = {};
        a.kind = areas[i].kind;
        a.x1 = int16_t(areas[i].x1 + x_offset);
        a.y1 = int16_t(areas[i].y1 + y_offset);
        a.x2 = int16_t(areas[i].x2 + x_offset);
        a.y2 = int16_t(areas[i].y2 + y_offset);
        a.direction = 3;
    }
    // Replaces the tables-only count set above: 2 frames and 5 plain areas give first 2, then 7.
    out->area_count = int16_t(at.area);
    ocr_mem_free(areas, OCR_MEM_HERE);
    release();
    return 0;
}
