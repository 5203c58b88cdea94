// Tables, figures and rules of one region for the second-generation segmentation: the big
// areas of the region's components go to the version-4 table bridge; those with tables give
// one table area each with its cells, lines and frames, the other big ones of at least six
// size units both ways are figures, and the rule candidates and thin components become rules.
#include <string.h>

#include <algorithm>

#include "apitools.h"
#include "memcorewrapper.h"
#include "recognition/nest2d.h"
#include "recognition/slant.h"
#include "recognition/tools.h"
#include "segline.h"
#include "segline_text.h"
#include "segment4.h"
#include "segment_area_view.h"
#include "segment_areas.h"

namespace {

// The cap exists because component counts continue as uint16_t once the filter has run.
constexpr int kLimit = 65535;
// A longer side has to exceed this, so 4 pixels is the shortest that stays.
constexpr int kMinimumSide = 3;

// A request for zero elements asks for one, so callers can read a null answer as out of memory and
// not as an empty list.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Callers answer 0 after a stop, so whoever called them has to test *cancelled as well as the
// status.
bool stop_asked(ocr_progress_callback progress, int* cancelled) {
    if (!apitools_is_cancelled(progress)) return false;
    *cancelled = 1;
    return true;
}

// The region tables of one big area, as the bridge answered them.
struct area_tables {
    // Owned here once stored, even with a count of 0; free_region_tables hands it back to the
    // bridge.
    tbl_region_table4* tables;
    int count;
};

// Starts zeroed and is filled by the last step of find_tables_figures, so release can run after a
// failure at an earlier step too.
struct object_lists {
    ocr_object_list all, figures, tables, rules, framed, thin;
    void release() {
        for (ocr_object_list* l : {&figures, &tables, &rules, &framed, &thin, &all}) segline_free_object_list(l);
    }
};

// Holds the intermediate arrays of find_tables_figures, so that each of its early returns frees
// them through the destructor. Steps that take the address of a pointer may replace the array;
// what the field holds at the end is what gets freed.
struct find_work {
    ocr_cc_rect* kept = nullptr;
    ocr_cc_rect* thin = nullptr;
    uint16_t thin_count = 0;
    ocr_cc_rect* merged = nullptr;
    uint16_t merged_count = 0;
    ocr_area_box* big = nullptr;
    ocr_rule_list rules{};
    ocr_area_lists lists{};
    ~find_work() {
        ocr_mem_free(kept, OCR_MEM_HERE);
        ocr_mem_free(thin, OCR_MEM_HERE);
        ocr_mem_free(merged, OCR_MEM_HERE);
        ocr_mem_free(big, OCR_MEM_HERE);
        ocr_mem_free(rules.rules, OCR_MEM_HERE);
        for (ocr_area_pair& p : lists.pairs) ocr_mem_free(p.boxes, OCR_MEM_HERE);
    }
};

// Entries of areas that were not reached are still null from the zeroed allocation, so an array
// filled halfway can be passed with its full count.
void free_region_tables(area_tables* found, int count) {
    if (!found) return;
    for (int i = 0; i < count; ++i)
        if (found[i].tables) kkcall_free_frame_array4(found[i].count, found[i].tables);
    ocr_mem_free(found, OCR_MEM_HERE);
}

// Big areas with tables become table candidates (pair 0), the others of at least 6u both
// ways figure candidates (pair 2); the rest are dropped.
int extract_area_tables(const BYTE* bits, int line_width, int height, uint32_t image_word, int x_offset,
                        int y_offset, tbl_patch_list* patches, ocr_progress_callback progress, int* cancelled,
                        const ocr_area_box* big, int big_count, ocr_area_lists* lists, area_tables* found,
                        int largest_mean, int unit) {
    // An area goes to one pair at most, so big_count boxes are enough for each. Pair 1 stays
    // empty.
    for (int p : {0, 2}) {
        lists->pairs[p].boxes = alloc_zero<ocr_area_box>(size_t(big_count));
        if (!lists->pairs[p].boxes) return 1;
    }
    lists->pairs[0].kind = 0;
    lists->pairs[2].kind = 2;
    // The unit falls back to 40 when it equals the largest mean size. With unit 52 and largest 90
    // a figure needs 6 * 52 = 312 pixels both ways; with both at 52 it needs 240.
    const int u = (unit == largest_mean || unit < 15) ? 40 : unit;
    for (int i = 0; i < big_count; ++i) {
        if (stop_asked(progress, cancelled)) return 0;
        const ocr_area_box& a = big[i];
        int count = 0;
        tbl_region_table4* tables = nullptr;
        const int rc = kkcall_extract_table4(bits, line_width, height, int(image_word & 0xFFFF), OCR_POINT(a.x1, a.y1),
                                             OCR_POINT(a.x2, a.y2), &count, &tables, 0, x_offset, y_offset, patches);
        // Statuses 3 and 8 do not end the run: the table count alone then decides what the area
        // becomes. Any other status does, and tables returned with it are freed here because found
        // does not hold them yet.
        if (rc != 0 && rc != 3 && rc != 8) {
            if (tables) kkcall_free_frame_array4(count, tables);
            return rc;
        }
        // Ownership passes to found at the area's own index. A null array or a negative count is
        // stored as 0, which the counting and copying loops rely on.
        found[i] = {tables, tables ? std::max(0, count) : 0};
        if (found[i].count > 0)
            lists->pairs[0].boxes[lists->pairs[0].count++] = a;
        else if (a.x2 - a.x1 + 1 >= 6 * u && a.y2 - a.y1 + 1 >= 6 * u)
            lists->pairs[2].boxes[lists->pairs[2].count++] = a;
    }
    return 0;
}

// Filters the components, splits off thin ones, merges the rest into boxes, picks big areas and
// rule candidates from these, asks the bridge for tables and turns everything into layout objects.
// Whatever the outcome, the caller releases objects and found; 0 may also mean a stop.
int find_tables_figures(const BYTE* bits, int line_width, int height, const ocr_cc_rect* components, int count,
                        uint32_t image_word, int x_offset, int y_offset, tbl_patch_list* patches,
                        ocr_progress_callback progress, int percent, int* cancelled, object_lists* objects,
                        area_tables** found, int* found_count) {
    find_work w;
    int kept = 0;
    int rc = tablefigure4_filter_components(components, count, &w.kept, &kept);
    if (rc) return rc;
    if (stop_asked(progress, cancelled)) return 0;
    // The first histogram covers the single components; its peak size tells the split below what
    // counts as thin.
    uint16_t* hist = nullptr;
    int top = 0, levels = 0;
    if (tools_size_histogram(w.kept, kept, 1, &hist, &top, &levels)) return 1;
    int lo = 0, hi = 0, status = 0;
    const int size = tools_find_histogram_peaks(hist, top, levels, &lo, &hi, &status);
    // Freed before the status is looked at, so the error return does not leak it.
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    // Fits, since the filter refuses more than 65535. The split then lowers the count and may
    // exchange the array.
    uint16_t remaining = uint16_t(kept);
    rc = slant_split_thin_components(&w.kept, &remaining, uint16_t(std::max(0, size)), &w.thin, &w.thin_count);
    if (rc) return rc;
    // When every component was thin, merged stays null with count 0, the area search is skipped,
    // and the thin ones still go on to the object step.
    if (remaining) {
        w.merged = alloc_zero<ocr_cc_rect>(remaining);
        if (!w.merged) return 1;
        rc = nest2d_merge_overlapping_boxes(w.kept, remaining, &w.merged, &w.merged_count);
        if (rc) return rc;
    }
    if (stop_asked(progress, cancelled)) return 0;
    // Sizes are measured again on the merged boxes, since the area search works with those and not
    // with single components.
    int largest = 0, peak = 0;
    if (ryoiki_s_mean_size_histogram(w.merged, w.merged_count, &hist, &largest, &peak)) return 1;
    status = 0;
    int unit = hist ? tools_find_histogram_peaks(hist, largest, peak, &lo, &hi, &status) : 0;
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    // Also covers the missing histogram, which gave 0.
    unit = std::max(unit, 40);
    // Yields the number of big areas, with their boxes in w.big and rule candidates in w.rules; a
    // negative answer is reported as memory.
    const int big = w.merged_count ? area_discretion(w.merged, largest, w.merged_count, unit, percent, &w.big,
                                                     &w.rules, int32_t(image_word))
                                   : 0;
    if (big < 0) return 1;
    if (big > 0) {
        *found = alloc_zero<area_tables>(size_t(big));
        if (!*found) return 1;
        *found_count = big;
        // found and its count are already set for the caller, so tables gathered before a failure
        // or a stop are still released.
        rc = extract_area_tables(bits, line_width, height, image_word, x_offset, y_offset, patches, progress,
                                 cancelled, w.big, big, &w.lists, *found, largest, unit);
        if (rc || *cancelled) return rc;
    }
    if (stop_asked(progress, cancelled)) return 0;
    segline_area_lists view = segment_areas_detail::view_of(w.lists);
    // Borrows the array of w.rules under another record type, so both types must keep the same
    // layout and w must outlive the call.
    segline_rule_list rules{w.rules.count, reinterpret_cast<const segline_rule_segment*>(w.rules.rules)};
    return segline_make_objects_from_areas(&view, &rules, w.thin, w.thin_count, &objects->all, &objects->figures,
                                           &objects->tables, &objects->rules, &objects->framed, &objects->thin,
                                           line_width, height);
}

// Sums are cut to 16 bits, so a negative offset works too: 100 moved by -20 gives 80.
void move_box(uint16_t box[4], int dx, int dy) {
    box[0] = uint16_t(box[0] + dx);
    box[1] = uint16_t(box[1] + dy);
    box[2] = uint16_t(box[2] + dx);
    box[3] = uint16_t(box[3] + dy);
}

// Four zeros mark an unset box and must stay zeros; moved by 100 and 50 it would otherwise pass
// for a real box at 100, 50.
void move_box_nonempty(uint16_t box[4], int dx, int dy) {
    if (box[0] || box[1] || box[2] || box[3]) move_box(box, dx, dy);
}

// Next free index in each result array. It runs on across all big areas, and its final values
// become the record's counts.
struct cursor {
    int area = 0, cell = 0, line = 0, frame = 0;
};

// One big area's tables; cells address lines and cells from the area's first entries.
bool copy_tables(const area_tables& src, ocr_segment_result* out, cursor& at, int dx, int dy) {
    tbl_cell4* cells = segment4_cells(*out);
    tbl_line* lines = segment4_lines(*out);
    tbl_frame* frames = segment4_frames(*out);
    // Taken once per big area, before its first table, and used for all tables of that area;
    // taking them again per table would shift the references of later tables twice.
    const int firstCell = at.cell, firstLine = at.line;
    for (int t = 0; t < src.count; ++t) {
        const tbl_region_table4& table = src.tables[t];
        ocr_segment_area& a = out->areas[at.area++];
        a = {};
        a.kind = 1;
        uint16_t box[4] = {table.x1, table.y1, table.x2, table.y2};
        move_box(box, dx, dy);
        a.x1 = int16_t(box[0]);
        a.y1 = int16_t(box[1]);
        a.x2 = int16_t(box[2]);
        a.y2 = int16_t(box[3]);
        a.direction = 3;
        // These point into the shared arrays and own nothing. The arrays are allocated at full
        // size beforehand and must not move afterwards.
        a.first_group = reinterpret_cast<ocr_segment_group*>(cells + at.cell);
        a.first_rule = reinterpret_cast<ocr_segment_rule*>(lines + at.line);
        a.first_cell = reinterpret_cast<ocr_segment_cell*>(frames + at.frame);
        for (int i = 0; table.cells && i < table.cell_count; ++i) {
            tbl_cell4& c = cells[at.cell++];
            c = table.cells[i];
            // The record copy brought the bridge's pointer along. Clearing it at once keeps two
            // owners from freeing one list if the allocation below fails.
            c.items = nullptr;
            tablefigure4_rebase_cell(&c, firstLine, firstCell);
            const int n = std::max<int>(0, c.item_count);
            if (n && table.cells[i].items) {
                // The items need a copy of their own because the bridge's tables are freed before
                // the result is returned.
                c.items = alloc_zero<tbl_item>(size_t(n));
                if (!c.items) {
                    // The cursor already counts this cell, so the caller's release visits it and
                    // finds a null list with count 0.
                    c.item_count = 0;
                    return false;
                }
                memcpy(c.items, table.cells[i].items, sizeof(tbl_item) * size_t(n));
                // Passes x1 as the start of a four-value array, which needs x1, y1, x2 and y2 to
                // lie next to each other in that order.
                for (int k = 0; k < n; ++k) move_box_nonempty(&c.items[k].x1, dx, dy);
            } else {
                c.item_count = 0;
            }
            move_box_nonempty(c.tags.free_box, dx, dy);
            move_box_nonempty(&c.x1, dx, dy);
        }
        // End record of the table's cells, recognisable by row and column -1. The totals in
        // tablefigure4_extract reserve one such slot per table in each of the three arrays.
        tbl_cell4& endCell = cells[at.cell++];
        endCell = {};
        endCell.row = endCell.column = -1;
        for (int i = 0; table.lines && i < table.line_count; ++i) {
            tbl_line& l = lines[at.line++];
            l = table.lines[i];
            move_box(&l.x1, dx, dy);
        }
        tbl_line& endLine = lines[at.line++];
        endLine = {};
        endLine.kind = 12;
        for (int i = 0; table.frames && i < table.frame_count; ++i) {
            tbl_frame& f = frames[at.frame++];
            f = table.frames[i];
            move_box_nonempty(&f.x1, dx, dy);
            move_box(f.top, dx, dy);
            move_box(f.right, dx, dy);
            move_box(f.bottom, dx, dy);
            move_box(f.left, dx, dy);
        }
        tbl_frame& endFrame = frames[at.frame++];
        endFrame = {};
        endFrame.excluded = -1;
    }
    return true;
}

}  // namespace

void tablefigure4_rebase_cell(tbl_cell4* cell, int lines, int cells) {
    for (int32_t* l : {&cell->left_line, &cell->top_line, &cell->right_line, &cell->bottom_line})
        if (*l) *l += lines;
    for (int i = 0; i < 5; ++i) {
        if (cell->tags.left_headers[i]) cell->tags.left_headers[i] += cells;
        if (cell->tags.upper_headers[i]) cell->tags.upper_headers[i] += cells;
    }
}

int tablefigure4_filter_components(const ocr_cc_rect* components, int count, ocr_cc_rect** kept, int* kept_count) {
    *kept = nullptr;
    *kept_count = 0;
    if (!components || count <= 0) return 8;
    auto longer = [](const ocr_cc_rect& c) { return std::max(c.x2 - c.x1 + 1, c.y2 - c.y1 + 1); };
    // Class 10 gathers every longer side of 10 or more; the classes below hold one side length
    // each.
    long classes[11] = {};
    for (int i = 0; i < count; ++i) ++classes[std::min(10, std::max(1, longer(components[i])))];
    int t = 1;
    long atOrAbove = 0;
    // Adds up from the longest down and stops at the class that breaks the limit. With 1000
    // components longer than 5 and 70000 of exactly 5, class 5 brings the sum to 71000, so t is 5
    // and the 1000 stay.
    for (int c = 10; c >= 2; --c) {
        atOrAbove += classes[c];
        if (atOrAbove > kLimit) {
            t = c;
            break;
        }
    }
    const int cut = std::max(kMinimumSide, t);
    int n = 0;
    for (int i = 0; i < count; ++i) n += longer(components[i]) > cut;
    // Still too many is possible when more than 65535 components are longer than 10, since class
    // 10 is the highest cut.
    if (n == 0 || n > kLimit) return 8;
    *kept = alloc_zero<ocr_cc_rect>(size_t(n));
    if (!*kept) return 1;
    for (int i = 0; i < count; ++i)
        if (longer(components[i]) > cut) (*kept)[(*kept_count)++] = components[i];
    return 0;
}

// Gathers tables and plain objects first, counts everything, allocates the result arrays once at
// their final size and then fills them, tables ahead of plain areas. A stop returns 0 with out
// still empty.
int tablefigure4_extract(const BYTE* bits, int line_width, int height, const ocr_cc_rect* components, int count,
                         uint32_t image_word, int x_offset, int y_offset, ocr_segment_result* out,
                         tbl_patch_list* patches, ocr_progress_callback progress, int percent, int* cancelled) {
    *cancelled = 0;
    *out = {};
    object_lists objects{};
    area_tables* found = nullptr;
    int foundCount = 0;
    int rc = find_tables_figures(bits, line_width, height, components, count, image_word, x_offset, y_offset,
                                 patches, progress, percent, cancelled, &objects, &found, &foundCount);
    if (rc || *cancelled) {
        objects.release();
        free_region_tables(found, foundCount);
        return rc;
    }
    // A value copy of what the result needs from an object, so the object lists can be released
    // before the result is built.
    struct plain {
        int16_t kind;
        uint16_t box[4];
    };
    // An upper bound, as null list items are skipped. The tables and framed lists are left out:
    // table areas are built from found.
    const int capacity = objects.figures.count + objects.thin.count + objects.rules.count;
    plain* plains = alloc_zero<plain>(size_t(capacity));
    if (!plains) {
        objects.release();
        free_region_tables(found, foundCount);
        return 1;
    }
    int plainCount = 0;
    // Kind 0 lets the object decide: 4 for a horizontal rule, 5 for another.
    auto put = [&](const ocr_object_list& l, int kind) {
        for (int i = 0; i < l.count; ++i)
            if (const ocr_layout_object* o = l.items[i])
                plains[plainCount++] = {int16_t(kind ? kind : (o->kind == OCR_KIND_HRULE ? 4 : 5)),
                                        {o->x1, o->y1, o->x2, o->y2}};
    };
    // This order is also the order of the plain areas in the result.
    put(objects.figures, 2);
    put(objects.thin, 4);
    put(objects.rules, 0);
    objects.release();
    // The extra one per table is its end record: 12 cells, 9 lines and 1 frame take 13, 10 and 2
    // slots. It must agree with what copy_tables writes.
    long tables = 0, cells = 0, lines = 0, frames = 0;
    for (int i = 0; i < foundCount; ++i)
        for (int t = 0; t < found[i].count; ++t) {
            const tbl_region_table4& table = found[i].tables[t];
            ++tables;
            cells += std::max(0, table.cell_count) + 1;
            lines += std::max(0, table.line_count) + 1;
            frames += std::max(0, table.frame_count) + 1;
        }
    const long areas = tables + plainCount;
    // Common clean-up of every exit from here on, the successful one included, which passes 0.
    auto fail = [&](int code) {
        ocr_mem_free(plains, OCR_MEM_HERE);
        free_region_tables(found, foundCount);
        return code;
    };
    if (areas == 0) return fail(8);
    // The counts are 16-bit in the result.
    if (areas > 32767 || cells > 32767 || lines > 32767 || frames > 32767) return fail(1);
    out->areas = alloc_zero<ocr_segment_area>(size_t(areas));
    bool ok = out->areas != nullptr;
    // Without tables the three arrays stay null and their counts 0.
    if (ok && tables) {
        out->groups = reinterpret_cast<ocr_segment_group*>(alloc_zero<tbl_cell4>(size_t(cells)));
        out->rules = reinterpret_cast<ocr_segment_rule*>(alloc_zero<tbl_line>(size_t(lines)));
        out->cells = reinterpret_cast<ocr_segment_cell*>(alloc_zero<tbl_frame>(size_t(frames)));
        ok = out->groups && out->rules && out->cells;
    }
    cursor at;
    for (int i = 0; ok && i < foundCount; ++i) ok = copy_tables(found[i], out, at, x_offset, y_offset);
    // Set before the failure test, because the release walks group_count cells to free the item
    // lists copied so far.
    out->area_count = int16_t(at.area);
    out->group_count = int16_t(at.cell);
    out->rule_count = int16_t(at.line);
    out->cell_count = int16_t(at.frame);
    if (!ok) {
        segment4_free_result(out);
        return fail(1);
    }
    // Table boxes were moved while copying; plain ones are still in region coordinates and get the
    // offset here.
    for (int i = 0; i < plainCount; ++i) {
        ocr_segment_area& a = out->areas[at.area++];
        a = {};
        a.kind = plains[i].kind;
        a.x1 = int16_t(plains[i].box[0] + x_offset);
        a.y1 = int16_t(plains[i].box[1] + y_offset);
        a.x2 = int16_t(plains[i].box[2] + x_offset);
        a.y2 = int16_t(plains[i].box[3] + y_offset);
        a.direction = 3;
    }
    out->area_count = int16_t(at.area);
    return fail(0);
}
