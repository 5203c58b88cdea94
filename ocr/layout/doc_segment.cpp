// Document segmentation: a loop of discrimination passes over the labelled components of a
// region, turned into layout objects, ending in text-line extraction or in the typed lists.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engineparam.h"
#include "memcorewrapper.h"
#include "recognition/nest2d.h"
#include "recognition/tools.h"
#include "segline_text.h"
#include "segment_area_view.h"
#include "area_judge.h"
#include "segment_areas.h"

namespace {

// Passes after the first run while framed areas are found, at most this many in all.
constexpr int kPassLimitIndex = 9;

// The steady clock is not moved by changes of the system time, so differences between two readings
// are valid durations.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Elapsed milliseconds of a phase to the timing hook; the layout variant reports none.
struct phase_timer {
    // When false, report() returns at once and leaves `start` as it was. Otherwise each report
    // restarts the clock, so a label covers the time since the previous report and not since
    // construction.
    bool on;
    int64_t start = now_ms();
    void report(const char* label) {
        if (!on) return;
        const int64_t t = now_ms();
        segline_report_time(label, int32_t(t - start), 8888);
        start = t;
    }
};

template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// The lists one driver call fills. free_all() releases all ten, so a driver that hands a list to
// its caller must first reset the member to an empty list, or the caller would be left with freed
// objects.
struct typed_lists {
    ocr_object_list text{}, figures{}, tables{}, rules{}, framed{}, thin{}, all{};
    ocr_object_list characters{}, lines{}, blocks{};
    void free_all() {
        for (ocr_object_list* l : {&text, &figures, &tables, &rules, &framed, &thin, &all, &characters, &lines, &blocks})
            segline_free_object_list(l);
    }
};

// Everything the pass loop owns between steps. free_all() also resets the members to their
// defaults, so it can be called on any exit, whatever has been allocated so far.
struct pass_buffers {
    ocr_cc_rect* selected = nullptr;
    int selected_count = 0;
    ocr_cc_rect* rule_components = nullptr;
    uint16_t rule_count = 0;
    ocr_cc_rect* nest = nullptr;
    uint16_t nest_count = 0;
    ocr_rule_list* rules = nullptr;
    ocr_area_lists* lists = nullptr;
    ocr_cc_rect* next = nullptr;
    uint16_t next_count = 0;
    void free_all() {
        ocr_mem_free(selected, OCR_MEM_HERE);
        ocr_mem_free(rule_components, OCR_MEM_HERE);
        // Guards against freeing one array twice should both pointers name it, as the boxes of
        // `next` are handed to `nest` at the end of a pass.
        if (next != nest) ocr_mem_free(next, OCR_MEM_HERE);
        ocr_mem_free(nest, OCR_MEM_HERE);
        if (rules) ocr_mem_free(rules->rules, OCR_MEM_HERE);
        ocr_mem_free(rules, OCR_MEM_HERE);
        doc_segment_free_area_lists(lists);
        *this = pass_buffers{};
    }
};

// The layout variant differs in component selection, discrimination call, frame threshold and pass
// limit, and it reports no timings.
enum class variant { document, layout };

// Arguments of one run, borrowed from the driver. char_size may be null, and the two flags have an
// effect only in the layout variant.
struct loop_args {
    const uint8_t* image;
    int width, height, direction;
    const ocr_cc_rect* components;
    int count;
    int32_t resolution;
    uint16_t* char_size;
    variant kind;
    int layout_flag, second_flag;
};

// Both selections keep a box with a side of at least 4 pixels. The layout one raises that bound
// when there are more than 5000 components.
int select_for(const loop_args& a, ocr_cc_rect** out, int* n) {
    if (a.kind == variant::layout) return doc_segment_select_components(a.components, a.count, 3, 5000, out, n);
    return doc_segment_select_small_cut(a.components, a.count, out, n);
}

// The pass loop shared by the drivers; fills the typed lists.
int pass_loop(const loop_args& a, typed_lists& t) {
    // `nest` holds the boxes that become text objects in the current pass, and `next` those
    // collected for the following one. The typed lists grow over the passes and are left to the
    // caller even on failure, so each driver must free or hand them over.
    phase_timer timer{a.kind != variant::layout};
    pass_buffers b;
    int rc = select_for(a, &b.selected, &b.selected_count);
    if (rc) return rc;
    if (b.selected_count == 0) return 8;
    // First pass preparation: character size, rule-like components, nest boxes.
    uint16_t* hist = nullptr;
    int top = 0, level = 0;
    if (tools_size_histogram(b.selected, b.selected_count, 1, &hist, &top, &level)) {
        b.free_all();
        return 1;
    }
    int lo = 0, hi = 0, status = 0;
    int size = tools_find_histogram_peaks(hist, top, level, &lo, &hi, &status);
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) {
        b.free_all();
        return status;
    }
    // Written before the passes start, so the caller has the size even when a later step fails.
    if (a.char_size) *a.char_size = uint16_t(size);
    uint16_t remaining = uint16_t(b.selected_count);
    rc = segment_split_thin_components(&b.selected, &remaining, size, &b.rule_components, &b.rule_count);
    if (rc) {
        b.free_all();
        return rc;
    }
    // The merge receives the address of this pointer and so may replace the array. With no boxes
    // remaining it is skipped, and the one-element allocation stands for an empty set.
    b.nest = alloc_zero<ocr_cc_rect>(remaining);
    if (!b.nest) {
        b.free_all();
        return 1;
    }
    rc = remaining ? nest2d_merge_overlapping_boxes(b.selected, remaining, &b.nest, &b.nest_count) : 0;
    ocr_mem_free(b.selected, OCR_MEM_HERE);
    b.selected = nullptr;
    if (rc) {
        b.free_all();
        return rc;
    }
    timer.report("Tnest");
    for (ocr_object_list* l : {&t.text, &t.figures, &t.tables, &t.rules, &t.framed, &t.thin, &t.all})
        segline_list_clear(l);
    int counter = 0;
    for (int pass = 0;; ++pass) {
        // The selection is made anew from the full component array in each pass, because the
        // previous one was freed once the frames had been judged.
        rc = select_for(a, &b.selected, &b.selected_count);
        if (rc) break;
        b.rules = alloc_zero<ocr_rule_list>(1);
        b.lists = alloc_zero<ocr_area_lists>(1);
        if (!b.rules || !b.lists) {
            rc = 1;
            break;
        }
        uint16_t size2 = 0;
        rc = a.kind == variant::layout
                 ? ryoiki_s_discriminate_for_layout(b.selected, b.selected_count, b.nest, b.nest_count, a.image,
                                                    a.width, b.rules, b.lists, a.height, a.resolution, &size2,
                                                    a.layout_flag, size)
                 : ryoiki_s_discriminate(b.selected, b.selected_count, b.nest, b.nest_count, a.image, a.width,
                                         b.rules, b.lists, a.height, a.resolution, &size2);
        if (rc) break;
        timer.report("Tdisc1");
        b.next = alloc_zero<ocr_cc_rect>(size_t(b.selected_count));
        if (!b.next) {
            rc = 1;
            break;
        }
        b.next_count = 0;
        // The threshold drops from 30 to 0 only in the layout variant with layout_flag set and
        // second_flag clear. The same condition governs the counter and the shorter pass limit
        // below.
        int threshold = a.kind == variant::layout && a.layout_flag && !a.second_flag ? 0 : 30;
        rc = ry_frame_judge_frames(b.selected, b.selected_count, b.lists, b.next, &b.next_count, a.direction,
                                   a.resolution, a.width, a.height, threshold);
        // Status 8 is a normal end. Objects made by earlier passes stay in the typed lists and
        // this pass contributes none.
        if (rc == 8) {
            rc = 0;
            b.free_all();
            return 0;
        }
        if (rc) break;
        timer.report("Tdisc2");
        // `next` was allocated with selected_count entries, so a larger count must not be carried
        // into the next pass as its number of boxes.
        if (b.next_count > b.selected_count) b.next_count = uint16_t(b.selected_count);
        if (b.nest_count && size2) {
            rc = pad_delabnomalyarea_remove_crowded_dots(&b.nest, &b.nest_count, a.resolution, size2);
            if (rc) break;
        }
        timer.report("Trmline");
        ocr_mem_free(b.selected, OCR_MEM_HERE);
        b.selected = nullptr;
        // Read here because the lists are freed before the end of the pass, where this count
        // decides whether to go on.
        const int framedCount = b.lists->pairs[3].count;
        const ocr_area_pair& others = b.lists->pairs[1];
        // Counts passes that yield a single box for the next pass and a single box in pairs[1]
        // with nearly the same left edge. Left edges 100 and 104 count, 100 and 105 do not. Each
        // such pass raises the pass limit by one, up to three.
        if (a.kind == variant::layout && a.layout_flag && !a.second_flag && b.next_count == 1 && others.count == 1 &&
            others.boxes && abs(int(b.next[0].x1) - int(others.boxes[0].x1)) < 5 && counter < 3)
            ++counter;
        if ((rc = pad_judgephotograph_append_to_figures(b.lists)) != 0) break;
        segline_area_lists view = segment_areas_detail::view_of(*b.lists);
        // The rule records are passed on by a cast and not copied, so the two record types must
        // keep the same memory layout. The view is valid only until the rules are freed below.
        segline_rule_list rules{b.rules->count, reinterpret_cast<const segline_rule_segment*>(b.rules->rules)};
        rc = segline_make_objects_from_areas(&view, &rules, b.rule_components, b.rule_count, &t.all, &t.figures,
                                             &t.tables, &t.rules, &t.framed, &t.thin, a.width, a.height);
        if (rc) break;
        // Text objects come from the boxes this pass started with. Those in `next` get their turn
        // only if another pass follows.
        rc = segline_make_text_area_objects(b.nest, b.nest_count, a.width, a.height, &t.all, &t.text);
        if (rc) break;
        timer.report("Tinit");
        ocr_mem_free(b.nest, OCR_MEM_HERE);
        // Ownership moves from `next` to `nest`, and `next` is cleared so that the array has one
        // owner when free_all() runs.
        b.nest = b.next;
        b.nest_count = b.next_count;
        b.next = nullptr;
        b.next_count = 0;
        // Later passes see no thin components, so their objects are made once.
        ocr_mem_free(b.rule_components, OCR_MEM_HERE);
        b.rule_components = nullptr;
        b.rule_count = 0;
        ocr_mem_free(b.rules->rules, OCR_MEM_HERE);
        ocr_mem_free(b.rules, OCR_MEM_HERE);
        b.rules = nullptr;
        doc_segment_free_area_lists(b.lists);
        b.lists = nullptr;
        // Another pass is worth running only while this one found entries in pairs[3].
        if (framedCount == 0) break;
        int limit = kPassLimitIndex;
        // With counter 0 the limit is 3, and since it is tested after the body, passes 0 to 4 run,
        // five in all. With counter 3 the limit is 6 and up to eight run. The plain limit of 9
        // allows eleven.
        if (a.kind == variant::layout && a.layout_flag && !a.second_flag) limit = std::min(counter + 3, 9);
        if (pass > limit) break;
    }
    b.free_all();
    return rc;
}

// Tuning values of the block tree.
constexpr double kTreeReals[12] = {1.0, 1.0, 0.1, 0.1, 0.3, 0.25, 0.4, 0.2, 0.5, 0.2, 0.2, 0.15};
// Handed to the tree extraction together with the real values as bare arrays. Entries are told
// apart by position alone, so neither order nor length may change here by itself.
constexpr int32_t kTreeIntegers[12] = {3, 10, 5, 1, 0, 0, 0, 1000, 1000, 1500, 0, 5};

// A thin line, or the frame of a rectangle given in coordinates offset by (sx, sy).
bool hint_frame(const ocr_cc_rect& c, int dpi, const ocr_rect* rects, int count, int sx, int sy) {
    const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
    const int shorter = std::min(w, h), longer = std::max(w, h);
    // A stroke 1 pixel thick passes from a length of 251, one 2 pixels thick from 501.
    if (shorter <= 2 && double(longer) / shorter > 250) return true;
    if (!(longer > 1.25 * dpi)) return false;
    // The tolerance grows with the resolution. At 300 dpi a box must be longer than 375 pixels and
    // each of its four edges may be off by 3. Below 100 dpi the tolerance is 0 and the edges must
    // match exactly.
    const int tol = dpi / 100;
    for (int r = 0; rects && r < count; ++r) {
        const ocr_rect& R = rects[r];
        if (abs(c.x1 - (R.left - sx)) <= tol && abs(c.y1 - (R.top - sy)) <= tol && abs(c.x2 - (R.right - sx)) <= tol &&
            abs(c.y2 - (R.bottom - sy)) <= tol)
            return true;
    }
    return false;
}

// Replaces the records of the result with those made from the typed lists. `text` may be null,
// which writes no text areas; an empty list then stands in for it.
int build_result(ocr_area_result* result, typed_lists& t, ocr_object_list* text, int line_boxes) {
    result->count = 0;
    int capacity = 0;
    // The lists are counted first, so the array has one record for each object in them.
    for (ocr_object_list* l : {text, &t.figures, &t.tables, &t.rules, &t.framed, &t.thin}) capacity += l ? l->count : 0;
    ocr_mem_free(result->records, OCR_MEM_HERE);
    result->records = alloc_zero<ocr_area_record>(size_t(capacity));
    result->capacity = int16_t(std::min(capacity, 32767));
    if (!result->records) return 1;
    ocr_object_list none{};
    return ryouiki_res_make_area_list(result, text ? text : &none, &t.figures, &t.tables, &t.rules, &t.framed,
                                      &t.thin, line_boxes);
}

}  // namespace

// Accepts null, which lets cleanup code call it for lists that were not allocated. The lists
// structure itself is freed too.
void doc_segment_free_area_lists(ocr_area_lists* lists) {
    if (!lists) return;
    for (ocr_area_pair& p : lists->pairs) ocr_mem_free(p.boxes, OCR_MEM_HERE);
    ocr_mem_free(lists, OCR_MEM_HERE);
}

// Frees the line boxes of the first `count` records, then the array, and zeroes the structure. The
// structure itself belongs to the caller and can be used again.
void doc_segment_free_area_result(ocr_area_result* result) {
    if (!result) return;
    for (int i = 0; result->records && i < result->count; ++i) ocr_mem_free(result->records[i].line_boxes, OCR_MEM_HERE);
    ocr_mem_free(result->records, OCR_MEM_HERE);
    *result = {};
}

int doc_segment_select_small_cut(const ocr_cc_rect* components, int count, ocr_cc_rect** selected,
                                 int* selected_count) {
    *selected = nullptr;
    *selected_count = 0;
    // Counts first and copies afterwards, so the array has the exact size. Both loops must use the
    // same test, or the copy would not match the allocation.
    int n = 0;
    // Coordinates are inclusive, so a difference above 2 means at least 4 pixels: a box from 10 to
    // 13 is kept, one from 10 to 12 needs its other side to be long enough.
    for (int i = 0; components && i < count; ++i)
        if (components[i].x2 - components[i].x1 > 2 || components[i].y2 - components[i].y1 > 2) ++n;
    // Keeping nothing counts as success, with a null array and a count of 0. Callers have to test
    // the count.
    if (n == 0) return 0;
    ocr_cc_rect* out = static_cast<ocr_cc_rect*>(ocr_mem_malloc(sizeof(ocr_cc_rect) * size_t(n), OCR_MEM_HERE));
    if (!out) return 1;
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (components[i].x2 - components[i].x1 > 2 || components[i].y2 - components[i].y1 > 2) out[k++] = components[i];
    *selected = out;
    *selected_count = n;
    return 0;
}

// Drops boxes whose sides are both at most `cut`. The cut is normally minimum_cut and rises, up to
// 10, when there are more components than `limit`.
int doc_segment_select_components(const ocr_cc_rect* components, int count, int minimum_cut, int limit,
                                  ocr_cc_rect** selected, int* selected_count) {
    *selected = nullptr;
    *selected_count = 0;
    int cut = minimum_cut;
    if (count > limit) {
        long bins[10] = {0};
        for (int i = 0; i < count; ++i) {
            int side = std::max(components[i].x2 - components[i].x1, components[i].y2 - components[i].y1) + 1;
            if (side >= 1 && side <= 9) ++bins[side];
        }
        long sum = 0;
        int s = 10;
        // Finds the smallest side whose removal, with all smaller ones, leaves fewer than `limit`
        // boxes. With 5600 components and a limit of 5000, more than 600 must go: counts of 200,
        // 150, 100 and 200 for sides 1 to 4 add up to 650, so the cut is 4 and 4950 boxes stay. If
        // side 9 is not enough, the cut is 10 and more than `limit` may remain.
        for (int side = 1; side <= 9; ++side) {
            sum += bins[side];
            if (sum > count - limit) {
                s = side;
                break;
            }
        }
        cut = std::max(s, minimum_cut);
    }
    int n = 0;
    for (int i = 0; components && i < count; ++i)
        if (components[i].x2 - components[i].x1 + 1 > cut || components[i].y2 - components[i].y1 + 1 > cut) ++n;
    if (n == 0) return 0;
    ocr_cc_rect* out = static_cast<ocr_cc_rect*>(ocr_mem_malloc(sizeof(ocr_cc_rect) * size_t(n), OCR_MEM_HERE));
    if (!out) return 1;
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (components[i].x2 - components[i].x1 + 1 > cut || components[i].y2 - components[i].y1 + 1 > cut)
            out[k++] = components[i];
    *selected = out;
    *selected_count = n;
    return 0;
}

// Runs the passes, then groups the collected text objects into characters, lines and blocks. The
// blocks, not the raw text objects, become the text areas of the result.
int doc_segment_segment_document(const uint8_t* image, int width, int height, int direction_mode,
                                 ocr_area_result* result, const ocr_cc_rect* components, int count,
                                 int32_t resolution, uint16_t* char_size) {
    typed_lists t;
    loop_args a{image, width, height, direction_mode, components, count, resolution, char_size, variant::document,
                0, 0};
    int rc = pass_loop(a, t);
    if (!rc) {
        phase_timer timer{true};
        segline_extract_args e{&t.text, &t.characters, &t.lines, &t.blocks, &t.all, resolution, direction_mode};
        rc = segline_extract_text_lines(&e);
        timer.report("Ttree");
    }
    if (!rc) rc = build_result(result, t, &t.blocks, 0);
    t.free_all();
    return rc;
}

// Skips line extraction. The result gets the non-text areas, and the text objects go to the caller
// as a list when text_areas is given. If allocating that list fails, 1 is returned with the result
// already filled, so the caller still has to free it.
int doc_segment_segment_document_lists(const uint8_t* image, int width, int height, int direction_mode,
                                       ocr_area_result* result, const ocr_cc_rect* components, int count,
                                       int32_t resolution, uint16_t* char_size, ocr_object_list** text_areas) {
    if (text_areas) *text_areas = nullptr;
    typed_lists t;
    loop_args a{image, width, height, direction_mode, components, count, resolution, char_size, variant::document,
                0, 0};
    int rc = pass_loop(a, t);
    if (!rc) rc = build_result(result, t, nullptr, 0);
    ocr_object_list* handed = nullptr;
    if (!rc && text_areas && !(handed = alloc_zero<ocr_object_list>(1))) rc = 1;
    if (!rc && handed) {
        *handed = t.text;
        // The caller's list now holds these objects. Emptying the member keeps free_all() from
        // releasing them.
        t.text = {};
        *text_areas = handed;
    }
    t.free_all();
    return rc;
}

// Hands out the objects themselves and writes no area records. The six entries of `typed` are, in
// order, text, figures, tables, rules, framed and thin.
int doc_segment_extract_objects(const uint8_t* image, int width, int height, int direction_mode,
                                const ocr_cc_rect* components, int count, int32_t resolution, uint16_t* char_size,
                                ocr_object_list* typed[6], ocr_object_list* all) {
    if (!typed || !all) return 8;
    for (int i = 0; i < 6; ++i)
        if (typed[i]) segline_list_clear(typed[i]);
    segline_list_clear(all);
    typed_lists t;
    loop_args a{image, width, height, direction_mode, components, count, resolution, char_size, variant::document,
                0, 0};
    const int rc = pass_loop(a, t);
    // Handed over on failure too: the caller frees what was made.
    ocr_object_list* mine[6] = {&t.text, &t.figures, &t.tables, &t.rules, &t.framed, &t.thin};
    // A null entry means the caller does not want that kind, and the list stays behind to be
    // released by free_all().
    for (int i = 0; i < 6; ++i)
        if (typed[i]) {
            *typed[i] = *mine[i];
            *mine[i] = {};
        }
    *all = t.all;
    t.all = {};
    t.free_all();
    return rc;
}

// Layout variant of the pass loop, without line extraction. The result gets the non-text areas,
// `objects` a copy of the list of all objects, and text_areas the text list. The last two are
// optional.
int doc_segment_segment_for_layout(const uint8_t* image, int width, int height, int direction_mode,
                                   ocr_area_result* result, const ocr_cc_rect* components, int count,
                                   int32_t resolution, uint16_t* char_size, ocr_object_list** text_areas,
                                   ocr_object_list* objects, int layout_flag, int second_flag) {
    if (text_areas) *text_areas = nullptr;
    typed_lists t;
    loop_args a{image, width, height, direction_mode, components, count, resolution, char_size, variant::layout,
                layout_flag, second_flag};
    int rc = pass_loop(a, t);
    if (!rc) rc = build_result(result, t, nullptr, 0);
    if (!rc && objects && segline_list_copy(&t.all, objects)) rc = 1;
    ocr_object_list* handed = nullptr;
    if (!rc && text_areas) {
        handed = alloc_zero<ocr_object_list>(1);
        if (!handed) rc = 1;
    }
    // On failure `objects` is emptied before the lists are freed, so that it does not keep entries
    // made from them.
    if (rc) {
        if (objects) segline_list_clear(objects);
        t.free_all();
        return rc;
    }
    segline_list_clear(&t.all);  // its objects are the caller's now
    if (handed) {
        *handed = t.text;
        t.text = {};
        *text_areas = handed;
    }
    t.free_all();
    return 0;
}

// The offset is 0 here, so the rectangles must be in the same coordinates as the component. The
// low 16 bits of the resolution serve as dpi, and a negative count is treated as no rectangles.
int doc_segment_is_hint_frame(const ocr_cc_rect& component, int32_t resolution, const ocr_rect* rects, int count) {
    return hint_frame(component, resolution & 0xFFFF, rects, std::max(0, count), 0, 0) ? 1 : 0;
}

// Works without the pass loop: hint rectangles stand for the figures, and the remaining components
// are merged and grouped into text. The early returns leave the result untouched, while any later
// failure frees it.
int doc_segment_segment_from_components(const uint8_t* image, int width, int height, int direction_mode,
                                        ocr_area_result* result, const ocr_cc_rect* components, int count,
                                        int32_t resolution, const ocr_image_args* hints, int line_boxes, int tree,
                                        void* tree_options, int tree_last) {
    const int dpi = resolution & 0xFFFF;
    // Hint rectangles are in page coordinates and components are relative to the region start, so
    // the start is subtracted wherever the two meet.
    const int sx = hints ? OCR_POINT_X(hints->start) : 0, sy = hints ? OCR_POINT_Y(hints->start) : 0;
    const int rectCount = hints && hints->rects ? std::max(0, int(int16_t(hints->rect_count))) : 0;
    std::vector<ocr_cc_rect> kept;
    try {
        for (int i = 0; components && i < count; ++i) {
            const ocr_cc_rect& c = components[i];
            if (!(c.x2 - c.x1 > 2 || c.y2 - c.y1 > 2)) continue;
            // A component that traces a hint rectangle is its border. If kept, it could swallow
            // the text inside it when overlapping boxes are merged.
            if (!hint_frame(c, dpi, rectCount ? hints->rects : nullptr, rectCount, sx, sy)) kept.push_back(c);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (kept.empty()) return 8;
    ocr_cc_rect* nest = alloc_zero<ocr_cc_rect>(kept.size());
    if (!nest) return 1;
    uint16_t nestCount = 0;
    int rc = nest2d_merge_overlapping_boxes(kept.data(), uint16_t(kept.size()), &nest, &nestCount);
    typed_lists t;
    for (int r = 0; !rc && r < rectCount; ++r) {
        const ocr_rect& R = hints->rects[r];
        // A rectangle may begin before the region. With left 100 and a region start of 120 the
        // difference is -20, which is clamped to 0 because it would wrap around in 16 bits.
        int x1 = std::max(0, R.left - sx), y1 = std::max(0, R.top - sy);
        int x2 = std::max(0, R.right - sx), y2 = std::max(0, R.bottom - sy);
        ocr_layout_object* o = segline_new_object_with_box(OCR_KIND_FIGURE, OCR_STATE_ATTACHED, OCR_DIR_NONE,
                                                           uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2));
        if (!o) rc = 1;
        else if (segline_list_append(&t.all, o)) {
            // The list did not take the object, so it has to be freed here; free_all() would not
            // reach it.
            segline_free_object(o);
            rc = 1;
        }
    }
    if (!rc) rc = segline_make_text_area_objects(nest, nestCount, width, height, &t.all, &t.text);
    ocr_mem_free(nest, OCR_MEM_HERE);
    if (!rc) {
        segline_extract_args e{&t.text, &t.characters, &t.lines, &t.blocks, &t.all, resolution, direction_mode};
        // Both ways fill the same lists through `e`, so the code after them need not know which
        // one ran.
        if (tree) {
            rc = segment_tree_extract(&e, hints, kTreeReals, kTreeIntegers, image, direction_mode,
                                      get_engine_param_NewTBOnlyEnglish(), tree_options, tree_last);
        } else {
            rc = segline_extract_text_lines_hinted(&e);
        }
    }
    if (!rc) {
        // Only the text blocks are written out.
        typed_lists none;
        rc = build_result(result, none, &t.blocks, line_boxes);
    }
    if (rc && result) doc_segment_free_area_result(result);
    t.free_all();
    return rc;
}

// Looks for long text areas judged abnormal from the small components on the page, and changes
// their kind in place. No record is removed, so indices into the result stay valid.
int doc_segment_delete_abnormal_areas(ocr_area_result* result, const ocr_cc_rect* components, int count,
                                      int32_t resolution, ocr_point start, ocr_point end, int char_size) {
    if (!result || !result->records) return 0;
    const int dpi = resolution & 0xFFFF;
    // A tenth of the dpi is the expected character size, and the measured one replaces it only
    // within 20 percent. At 300 dpi the expectation is 30: a measured 28 is used, while 40 is
    // ignored.
    int g = dpi / 10;
    if (!(char_size > 1.2 * g || char_size < 0.8 * g)) g = char_size;
    const int regionWidth = OCR_POINT_X(end) - OCR_POINT_X(start) + 1;
    const int regionHeight = OCR_POINT_Y(end) - OCR_POINT_Y(start) + 1;
    std::vector<ocr_cc_rect> tiny, chars;
    std::vector<ocr_long_area> longAreas;
    try {
        // With g = 30 a box is tiny below an area of 90, and character-like when narrower than 45
        // with a longer side above 15. The tests are independent: a box of 2 by 30 has area 60 and
        // goes into both sets.
        const int tinyArea = int(g * g * 0.1), wide = int(1.5 * g), half = int(0.5 * g);
        for (int i = 0; components && i < count; ++i) {
            const ocr_cc_rect& c = components[i];
            int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
            if (w * h < tinyArea) tiny.push_back(c);
            if (w < wide && std::max(w, h) > half) chars.push_back(c);
        }
        for (int i = 0; i < result->count; ++i) {
            const ocr_area_record& r = result->records[i];
            if (r.kind != 0) continue;
            int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
            double ratio = double(std::max(w, h)) / std::max(1, std::min(w, h));
            // Needs a clearly elongated area that is also more than two characters thick. With g =
            // 30, an area of 70 by 160 has ratio 2.29 and qualifies, one of 50 by 160 is too thin.
            // The record index is stored to find the area again.
            if (ratio > 2.2 && w > 2 * g && h > 2 * g) longAreas.push_back({uint16_t(i), r.x1, r.y1, r.x2, r.y2});
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (chars.empty() || longAreas.empty()) return 0;
    std::vector<uint32_t> chosen(longAreas.size());
    int n = 0;
    int rc = segment_find_abnormal_areas(tiny.data(), int(tiny.size()), chars.data(), int(chars.size()),
                                         longAreas.data(), int(longAreas.size()), g, chosen.data(), &n);
    if (rc) return rc;
    // The chosen values index longAreas, not the records, and `position` leads back to the record.
    // Both the count and each index are checked against the array sizes before use.
    for (int k = 0; k < n && k < int(chosen.size()); ++k) {
        if (chosen[size_t(k)] >= longAreas.size()) continue;
        ocr_area_record& r = result->records[longAreas[chosen[size_t(k)]].position];
        r.kind = 2;
        // Widens the area by 3 pixels on each long side, clamped to the region. An upright area
        // from x 1 to 71 becomes 0 to 74 if the region is wide enough. The sides cannot be equal,
        // as the ratio was above 2.2.
        if (r.y2 - r.y1 > r.x2 - r.x1) {
            r.x1 = uint16_t(std::max(0, r.x1 - 3));
            r.x2 = uint16_t(std::min(regionWidth - 1, r.x2 + 3));
        } else {
            r.y1 = uint16_t(std::max(0, r.y1 - 3));
            r.y2 = uint16_t(std::min(regionHeight - 1, r.y2 + 3));
        }
    }
    return 0;
}
