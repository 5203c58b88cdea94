/*
 * Gives the frame lines of tables their colours and rebuilds lines, text and cells around them.
 * The frame lines are cut into pieces where others cross them, a callback determines the colours,
 * and neighbouring pieces of one colour are joined into new lines that replace the pieces in
 * areas, cells and tables. Text lines are then cut where the character colour changes, and further
 * cells are added for areas of one background or one corner class. The work lists own the records
 * in between and have to outlive all steps; between splitting and settling, the area frames hold
 * piece lists instead of lines.
 */
#include "recognizedocument_color.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "core_services.h"
#include "recognizedocument.h"

namespace {

constexpr uint16_t kEndOfLine = 10;

// The collections store pointers, and collections_at gives the address of the slot, hence the
// extra dereference.
template <class T>
T* at(const ocr_collection* c, int32_t i) {
    return *static_cast<T**>(collections_at(c, i));
}

// Inserting at the current count appends; the address of the pointer is passed because the pointer
// itself is the element.
bool push(ocr_collection* c, const void* p) { return collections_insert(c, c->count, &p) != 0; }

// The array grows by one into a new block, and the old one is released after the copy. On failure
// array and count are untouched, so the caller still owns the item.
template <class T, class N>
bool append(T**& array, N& count, T* item) {
    T** grown = COLOR_ALLOC(T*, size_t(count) + 1);
    if (!grown) return false;
    if (count) memcpy(grown, array, sizeof(T*) * size_t(count));
    COLOR_FREE(array);
    array = grown;
    array[count++] = item;
    return true;
}

// Repeats are found by pointer; an item already in the array is a success and adds nothing.
template <class T, class N>
bool append_once(T**& array, N& count, T* item) {
    for (N i = 0; i < count; ++i)
        if (array[i] == item) return true;
    return append(array, count, item);
}

// An engine array holding the vector's pointers (null for none); false on memory failure.
template <class T>
bool to_array(const std::vector<T*>& v, T*** out) {
    *out = nullptr;
    // An empty vector succeeds with a null array, so callers have to test the result and not the
    // pointer.
    if (v.empty()) return true;
    *out = COLOR_ALLOC(T*, v.size());
    if (!*out) return false;
    std::copy(v.begin(), v.end(), *out);
    return true;
}

// The palette is told to forget the colour slot before the memory that holds the slot goes. A null
// palette is for copies that were never given a colour.
void free_rule(ocr_doc_rule* r, ocr_palette* palette) {
    if (!r) return;
    if (palette) palette_forget_slot(palette, &r->color);
    COLOR_FREE(r->cells);
    COLOR_FREE(r->areas);
    COLOR_FREE(r);
}

// A copy of the line with its own cell and area arrays, or null.
ocr_doc_rule* copy_rule(const ocr_doc_rule* src, bool with_cells) {
    ocr_doc_rule* r = COLOR_ALLOC(ocr_doc_rule, 1);
    if (!r) return nullptr;
    *r = *src;
    // The slot is emptied and not copied, because the palette knows slots by their address; a
    // colour has to come through copy_colour. The arrays are set to null before anything can fail,
    // or free_rule would release those of the source.
    r->color = ocr_color_slot{};
    r->cells = nullptr;
    r->areas = nullptr;
    r->cell_count = 0;
    r->area_count = 0;
    bool ok = true;
    if (with_cells && src->cell_count) {
        ok = (r->cells = COLOR_ALLOC(ocr_doc_cell*, src->cell_count)) != nullptr;
        if (ok) memcpy(r->cells, src->cells, sizeof(ocr_doc_cell*) * src->cell_count), r->cell_count = src->cell_count;
    }
    if (ok && src->area_count > 0) {
        ok = (r->areas = COLOR_ALLOC(ocr_doc_area*, size_t(src->area_count))) != nullptr;
        if (ok) memcpy(r->areas, src->areas, sizeof(ocr_doc_area*) * size_t(src->area_count)), r->area_count = src->area_count;
    }
    if (!ok) {
        free_rule(r, nullptr);
        return nullptr;
    }
    return r;
}

template <class Fn>
void each_table(ocr_doc_area* area, Fn fn) {
    // The function runs on a table before the tables nested in its areas, and the table's areas
    // are read after it. It cannot stop the walk, which is why the callers' functions return at
    // once when an earlier one failed.
    for (uint32_t i = 0; area && i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b || b->kind != 1) continue;
        fn(b);
        for (uint32_t k = 0; k < b->area_count; ++k) each_table(b->areas[k], fn);
    }
}

// Every area below the page, tables' areas recursively.
std::vector<ocr_doc_area*> tree_areas(ocr_doc_area* page) {
    std::vector<ocr_doc_area*> out;
    // The walk itself reaches nested tables, so each call adds just the table's own areas. The
    // page is not among them.
    each_table(page, [&](ocr_doc_block* b) {
        for (uint32_t k = 0; k < b->area_count; ++k)
            if (b->areas[k]) out.push_back(b->areas[k]);
    });
    return out;
}

std::vector<ocr_doc_block*> text_blocks(ocr_doc_area* page) {
    std::vector<ocr_doc_block*> out;
    std::vector<ocr_doc_area*> areas = tree_areas(page);
    // The page is an area too and may hold text blocks directly; it goes first, before the areas
    // of its tables.
    areas.insert(areas.begin(), page);
    for (ocr_doc_area* a : areas)
        for (uint32_t i = 0; i < a->block_count; ++i)
            if (a->blocks[i] && a->blocks[i]->kind == 0) out.push_back(a->blocks[i]);
    return out;
}

// A linear search by pointer over the original lines. Pieces and joined lines are copies and have
// no entry, so they give null.
color_line_entry* find_entry(const ocr_color_work_lists* l, const ocr_doc_rule* rule) {
    for (int32_t i = 0; i < l->lines.count; ++i)
        if (at<color_line_entry>(&l->lines, i)->rule == rule) return at<color_line_entry>(&l->lines, i);
    return nullptr;
}

// Lets settle_frames go from a piece's line to its record without a search of the whole list for
// every reference.
std::map<const ocr_doc_rule*, color_piece*> piece_map(const ocr_color_work_lists* l) {
    std::map<const ocr_doc_rule*, color_piece*> m;
    for (int32_t i = 0; i < l->pieces.count; ++i) m[at<color_piece>(&l->pieces, i)->line] = at<color_piece>(&l->pieces, i);
    return m;
}

// The ends of a line may be stored in either order, so min and max are taken. With h inverted the
// same helpers measure across the direction of a line.
int lo_of(const ocr_doc_rule* r, bool h) { return h ? std::min(r->x1, r->x2) : std::min(r->y1, r->y2); }
int hi_of(const ocr_doc_rule* r, bool h) { return h ? std::max(r->x1, r->x2) : std::max(r->y1, r->y2); }
// Both ends count: 10 to 19 is a span of 10.
int span_of(const ocr_doc_rule* r, bool h) { return hi_of(r, h) - lo_of(r, h) + 1; }
// Equal differences, as for a single point, count as vertical.
bool is_horizontal(const ocr_doc_rule* r) { return abs(int(r->y2) - int(r->y1)) < abs(int(r->x2) - int(r->x1)); }

// Where the straight lines through a and b meet (single precision); false when parallel.
bool intersect(const ocr_doc_rule* a, const ocr_doc_rule* b, float* x, float* y) {
    const float ax1 = a->x1, ay1 = a->y1, ax2 = a->x2, ay2 = a->y2;
    const float bx1 = b->x1, by1 = b->y1, bx2 = b->x2, by2 = b->y2;
    // The cross product of the two directions; it is 0 for parallel lines and when either line is
    // a single point. The results are not written then.
    const float d = (ax2 - ax1) * (by2 - by1) - (ay2 - ay1) * (bx2 - bx1);
    if (d == 0.0f) return false;
    // t is the position along a. For a from (0, 10) to (100, 10) and b from (40, 0) to (40, 50), d
    // is 5000 and t is 2000 / 5000 = 0.4, so they meet at (40, 10).
    const float t = ((bx1 - ax1) * (by2 - by1) - (by1 - ay1) * (bx2 - bx1)) / d;
    *x = ax1 + t * (ax2 - ax1);
    *y = ay1 + t * (ay2 - ay1);
    return true;
}

// Writes the ends along one direction and leaves the position across it alone; afterwards the
// first end is the smaller one if lo is.
void set_extent(ocr_doc_rule* r, bool h, int lo, int hi) {
    if (h)
        r->x1 = uint16_t(lo), r->x2 = uint16_t(hi);
    else
        r->y1 = uint16_t(lo), r->y2 = uint16_t(hi);
}

// Stricter than comparing the colour pointer: the index and the given red, green and blue must
// match as well. The valid mark is not compared.
bool same_slot(const ocr_color_slot& a, const ocr_color_slot& b) {
    return a.color == b.color && a.index == b.index && a.given_red == b.given_red && a.given_green == b.given_green &&
           a.given_blue == b.given_blue;
}

bool has_both(const ocr_doc_char* c) { return c->color.color && c->color2.color; }
bool is_space(const ocr_doc_char* c) { return c->candidates[0].code == 0x8140 || c->candidates[0].code == 0x20; }
bool is_line_end(const ocr_doc_char* c) {
    const uint16_t k = c->candidates[0].code;
    return k == 10 || k == 11 || k == 12;
}
bool zero_rect(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }

// A source without colour is a success and leaves the target as it was. The valid mark is copied
// by hand because the palette call is given the colour alone.
int copy_colour(ocr_palette* palette, ocr_color_slot* to, const ocr_color_slot& from) {
    if (!from.color) return 1;
    if (!palette_add_color(palette, to, from.color)) return 0;
    to->valid = from.valid;
    return 1;
}

// Lines are compared by number and not by pointer. Copies keep the number of their original, so
// two joined lines cut from one frame line still count as the same frame. Two missing frames do
// not match.
bool same_frame(const ocr_doc_rule* a, const ocr_doc_rule* b) { return a && b && a->id == b->id; }

bool same_bytes(const ocr_palette_color* a, const ocr_palette_color* b) {
    return a == b || (a && b && a->red == b->red && a->green == b->green && a->blue == b->blue);
}

// A run of touching areas of equal frames: its outermost frames and members.
struct area_run {
    // The first member stands for the whole run in the caller's test, so later members are
    // appended behind it.
    std::vector<ocr_doc_area*> areas;
    ocr_doc_rule *left, *top, *right, *bottom;
    ocr_rect rect;
};

bool touches(const area_run& g, const ocr_doc_rule* left, const ocr_doc_rule* top, const ocr_doc_rule* right,
             const ocr_doc_rule* bottom, bool* below) {
    // The second run continues the first downwards when both share the left and right frames and
    // its top is the first one's bottom; the next test does the same to the right. Runs above or
    // to the left are found when the caller tries the pair the other way round.
    if (same_frame(left, g.left) && same_frame(right, g.right) && same_frame(top, g.bottom)) return *below = true;
    if (same_frame(top, g.top) && same_frame(bottom, g.bottom) && same_frame(left, g.right)) {
        *below = false;
        return true;
    }
    return false;
}

void grow_rect(ocr_rect* r, const ocr_rect& o) {
    r->left = std::min(r->left, o.left), r->top = std::min(r->top, o.top);
    r->right = std::max(r->right, o.right), r->bottom = std::max(r->bottom, o.bottom);
}

// Three of the four frames are already equal, so the far one alone moves to that of the second
// run.
void join(area_run& g, const area_run& o, bool below) {
    g.areas.insert(g.areas.end(), o.areas.begin(), o.areas.end());
    if (below)
        g.bottom = o.bottom;
    else
        g.right = o.right;
    grow_rect(&g.rect, o.rect);
}

// Groups the areas (in order) into runs of touching areas with equal frames; same(a, b)
// adds a test of its own. Runs keep merging until nothing changes.
template <class Same>
std::vector<area_run> runs_of(const std::vector<ocr_doc_area*>& areas, Same same) {
    std::vector<area_run> runs;
    for (ocr_doc_area* a : areas) {
        area_run r{{a}, a->frames[0], a->frames[1], a->frames[2], a->frames[3], a->rect};
        runs.push_back(r);
    }
    // In a 2 x 2 grid A B over C D, A takes B, C takes D, and then the upper pair takes the lower,
    // which leaves one run of four. Since matching frames are required on both sides, an L-shape
    // never becomes one run.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < runs.size() && !changed; ++i)
            for (size_t j = 0; j < runs.size() && !changed; ++j) {
                if (i == j || !same(runs[i].areas.front(), runs[j].areas.front())) continue;
                bool below;
                if (!touches(runs[i], runs[j].left, runs[j].top, runs[j].right, runs[j].bottom, &below)) continue;
                join(runs[i], runs[j], below);
                // The erase shifts the later runs, so the indices are stale; setting changed ends
                // both loops and the search starts again from the first pair.
                runs.erase(runs.begin() + long(j));
                changed = true;
            }
    }
    return runs;
}

std::vector<ocr_doc_area*> cell_areas_of(const ocr_doc_block* b) {
    std::vector<ocr_doc_area*> out;
    for (uint32_t c = 0; c < b->cell_count; ++c) {
        const ocr_doc_cell* cell = b->cells[c];
        // Cells added by the merging steps repeat areas of the plain cells; leaving them out keeps
        // an area from being counted again.
        if (!cell || (cell->flags & (OCR_CELL_FLAG_SAME_COLOUR | OCR_CELL_FLAG_CORNER_CLASS))) continue;
        for (uint32_t a = 0; a < cell->area_count; ++a)
            if (cell->areas[a]) out.push_back(cell->areas[a]);
    }
    return out;
}

// A new cell of the run (engine records), or null.
ocr_doc_cell* cell_of(ocr_doc_block* b, const area_run& r, uint32_t flags) {
    ocr_doc_cell* c = COLOR_ALLOC(ocr_doc_cell, 1);
    if (!c) return nullptr;
    std::vector<ocr_doc_area*> areas = r.areas;
    if (!to_array(areas, &c->areas)) {
        COLOR_FREE(c);
        return nullptr;
    }
    c->area_count = uint32_t(areas.size());
    c->block = b;
    c->flags = flags;
    c->x1 = r.rect.left, c->y1 = int16_t(r.rect.top), c->x2 = int16_t(r.rect.right), c->y2 = int16_t(r.rect.bottom);
    // Cell borders are ordered top, bottom, left, right, while area frames are ordered left, top,
    // right, bottom; an index must not be carried from one to the other.
    c->borders[0] = r.top, c->borders[1] = r.bottom, c->borders[2] = r.left, c->borders[3] = r.right;
    return c;
}

// Both colour slots are withdrawn first. The area array belongs to the cell, but the areas in it
// belong to the table and stay.
void free_cell(ocr_doc_cell* c, ocr_palette* palette) {
    palette_forget_slot(palette, &c->background);
    palette_forget_slot(palette, &c->color2);
    COLOR_FREE(c->areas);
    COLOR_FREE(c->rules);
    COLOR_FREE(c);
}

bool contains(const std::vector<ocr_doc_area*>& v, const ocr_doc_area* a) {
    return std::find(v.begin(), v.end(), a) != v.end();
}

color_corner_group* corner_group_of(ocr_collection* cg, const ocr_doc_block* b) {
    for (int32_t i = 0; cg && i < cg->count; ++i)
        if (at<color_corner_group>(cg, i)->table == b) return at<color_corner_group>(cg, i);
    return nullptr;
}

// The result points into the group's own array, so it is valid until the corner groups are freed.
const colorcorner_group* value_with_id(const color_corner_group* g, uint32_t id) {
    for (uint32_t i = 0; i < g->value_count; ++i)
        if (g->values[i].id == id) return &g->values[i];
    return nullptr;
}

// The single first class of all the table's frame records, or 0.
uint32_t single_class(const color_corner_group* g) {
    if (!g || !g->cell_count) return 0;
    uint32_t id = 0;
    for (uint32_t i = 0; i < g->cell_count; ++i) {
        const uint32_t e = g->cells[i]->entries ? g->cells[i]->entries[0] : 0;
        // One frame record without a class, or with a different one, rules out a class for the
        // whole table: first entries 3, 3, 3 give 3, while 3, 0, 3 and 3, 3, 5 give 0.
        if (!e || (id && e != id)) return 0;
        id = e;
    }
    return id;
}

// Ids come in the order they are first met, without zeros and repeats; that order is also the one
// in which class cells are made. An entries array is read up to value_count, so it has to be that
// long.
std::vector<uint32_t> class_ids(const color_corner_group* g) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; g && i < g->cell_count; ++i)
        for (uint32_t k = 0; g->cells[i]->entries && k < g->value_count; ++k) {
            const uint32_t e = g->cells[i]->entries[k];
            if (e && std::find(ids.begin(), ids.end(), e) == ids.end()) ids.push_back(e);
        }
    return ids;
}

// An area belongs to a class when any entry of any of its records names it, not just the first
// entry.
bool in_class(const color_corner_group* g, const ocr_doc_area* a, uint32_t id) {
    for (uint32_t i = 0; i < g->cell_count; ++i)
        if (g->cells[i]->area == a)
            for (uint32_t k = 0; g->cells[i]->entries && k < g->value_count; ++k)
                if (g->cells[i]->entries[k] == id) return true;
    return false;
}

// The hidden kind can be turned back by recognizedocument_show_kind, which the last decision on
// hidden lines uses.
void hide(ocr_doc_rule* r) {
    if (r) r->kind = recognizedocument_hide_kind(r->kind);
}

// The boxes are inclusive, so cells that share a single pixel column or row overlap already.
bool overlap(const ocr_doc_cell* a, const ocr_doc_cell* b) {
    return a->x1 <= b->x2 && b->x1 <= a->x2 && a->y1 <= b->y2 && b->y1 <= a->y2;
}

}  // namespace

void recognizedocument_init_work_lists(ocr_color_work_lists* l) {
    collections_create(&l->lines, int32_t(sizeof(void*)));
    collections_create(&l->pieces, int32_t(sizeof(void*)));
    collections_create(&l->groups, int32_t(sizeof(void*)));
    collections_create(&l->frame_lists, int32_t(sizeof(void*)));
}

// The counter is passed on into nested tables, so numbers do not repeat between the tables of a
// page. same_frame relies on this.
int recognizedocument_collect_frame_lines(ocr_color_work_lists* l, ocr_doc_area* area, uint32_t* line_id) {
    for (uint32_t i = 0; area && i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b || b->kind != 1) continue;
        for (uint32_t k = 0; k < b->rule_count; ++k) {
            ocr_doc_rule* r = b->rules[k];
            if (!r) continue;
            // The number is given before the test for repeats: a line listed again keeps its one
            // entry and takes the later number. Copies are made after the whole walk, so they all
            // see the final one.
            r->id = ++*line_id;
            if (find_entry(l, r)) continue;
            color_line_entry* e = COLOR_ALLOC(color_line_entry, 1);
            if (!e) return 0;
            e->rule = r;
            collections_create(&e->pieces, int32_t(sizeof(void*)));
            // The entry is marked as bordering when one of the line's own cells has it as a
            // border; the search ends with the first such cell.
            for (uint32_t c = 0; c < r->cell_count && !e->bordering; ++c)
                for (int s = 0; r->cells[c] && s < 4; ++s)
                    if (r->cells[c]->borders[s] == r) e->bordering = 1;
            e->horizontal = is_horizontal(r);
            // The kind has to be saved before the loop below hides the borders; split_line gives
            // it back to the pieces.
            e->drawn_kind = r->kind;
            if (!push(&l->lines, e)) {
                COLOR_FREE(e);
                return 0;
            }
        }
        // The cell borders are hidden; each kind the line had is kept with its entry.
        for (uint32_t c = 0; c < b->cell_count; ++c)
            for (int s = 0; b->cells[c] && s < 4; ++s) {
                hide(b->cells[c]->borders[s]);
            }
        for (uint32_t k = 0; k < b->area_count; ++k)
            if (!recognizedocument_collect_frame_lines(l, b->areas[k], line_id)) return 0;
    }
    return 1;
}

namespace {

// The pieces of one line between its crossing lines; 1, or 0 on memory failure.
int split_line(ocr_color_work_lists* l, color_line_entry* e, const std::vector<ocr_doc_area*>& areas,
               int32_t resolution) {
    // The line itself is not changed here. Its pieces are copies, held by the global piece list,
    // which owns them, and by the entry, which keeps them in order along the line.
    ocr_doc_rule* L = e->rule;
    const bool h = e->horizontal != 0;
    std::vector<ocr_doc_rule*> crossing;
    for (ocr_doc_area* a : areas) {
        if (a->frames[0] != L && a->frames[1] != L && a->frames[2] != L && a->frames[3] != L) continue;
        // For a horizontal line the left and right frames of the areas beside it cross it, for a
        // vertical one the top and bottom frames. This needs the frames to be lines still, so it
        // has to run before they are exchanged for piece lists.
        for (ocr_doc_rule* c : h ? std::vector<ocr_doc_rule*>{a->frames[0], a->frames[2]}
                                 : std::vector<ocr_doc_rule*>{a->frames[1], a->frames[3]})
            if (c && c != L && std::find(crossing.begin(), crossing.end(), c) == crossing.end()) crossing.push_back(c);
    }
    std::stable_sort(crossing.begin(), crossing.end(),
                     [h](const ocr_doc_rule* a, const ocr_doc_rule* b) { return hi_of(a, h) < hi_of(b, h); });
    const int lo = lo_of(L, h), hi = hi_of(L, h);
    std::vector<ocr_doc_rule*> bounds;
    if (!crossing.empty()) {
        if (lo_of(crossing.front(), h) > lo) bounds.push_back(nullptr);
        bounds.insert(bounds.end(), crossing.begin(), crossing.end());
        if (hi_of(crossing.back(), h) < hi) bounds.push_back(nullptr);
    }
    const uint32_t kind = e->drawn_kind;
    std::vector<color_piece*> made;  // each in the work list already, released with it
    auto position = [&](const ocr_doc_rule* bound, int end) {
        if (!bound) return end;
        float x, y;
        // The result needs no test, since the loop below has already skipped crossings that are
        // parallel to the line. The clamp keeps a meeting point outside the line on its end.
        intersect(L, bound, &x, &y);
        return std::max(lo, std::min(hi, int(h ? x : y)));
    };
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        ocr_doc_rule *a = bounds[i], *b = bounds[i + 1];
        float x, y;
        // A pair is skipped when the line or a crossing line is shorter than 3 pixels or the two
        // do not meet. The gap this leaves is closed further down, where the remaining pieces are
        // stretched to touch.
        if (span_of(L, h) < 3 || (a && (span_of(a, !h) < 3 || !intersect(L, a, &x, &y))) ||
            (b && (span_of(b, !h) < 3 || !intersect(L, b, &x, &y))))
            continue;
        color_piece* p = COLOR_ALLOC(color_piece, 1);
        ocr_doc_rule* line = p ? copy_rule(L, true) : nullptr;
        // Once pushed, the piece belongs to the work list and must not be freed here; until then
        // both records do. A failed piece allocation leaves line null, so one test covers all
        // three cases.
        if (!line || !push(&l->pieces, p)) {
            free_rule(line, nullptr);
            COLOR_FREE(p);
            return 0;
        }
        p->entry = e, p->line = line, p->bounds[0] = a, p->bounds[1] = b;
        set_extent(line, h, position(a, lo), position(b, hi));
        // The original line may have been hidden by now, so the kind saved in the entry is used.
        line->kind = kind;
        made.push_back(p);
    }
    // Without a usable pair of bounds the whole line is one piece, so that every entry has at
    // least one. Its bounds stay null, but it is never marked as short.
    if (made.empty()) {
        color_piece* p = COLOR_ALLOC(color_piece, 1);
        ocr_doc_rule* line = p ? copy_rule(L, true) : nullptr;
        if (!line || !push(&l->pieces, p)) {
            free_rule(line, nullptr);
            COLOR_FREE(p);
            return 0;
        }
        p->entry = e, p->line = line;
        line->kind = kind;
        made.push_back(p);
    } else {
        // The bounds were ordered by the far ends of the crossing lines, which need not be the
        // order of the meeting points, so the pieces are ordered again by their starts.
        std::stable_sort(made.begin(), made.end(),
                         [h](const color_piece* a, const color_piece* b) { return lo_of(a->line, h) < lo_of(b->line, h); });
        for (size_t i = 0; i < made.size(); ++i) {
            const int from = i ? lo_of(made[i]->line, h) : lo;
            const int to = i + 1 < made.size() ? std::max(from, lo_of(made[i + 1]->line, h) - 1) : hi;
            set_extent(made[i]->line, h, from, to);
        }
    }
    for (color_piece* p : made) {
        ocr_doc_rule* line = p->line;
        // Lines of kind 5 keep both coordinates across their direction. Others become flat on the
        // middle: 200 and 203 give 201.
        if (line->kind != 5) {
            // Onto the line's centre.
            if (h)
                line->y1 = line->y2 = uint16_t((int(L->y1) + int(L->y2)) / 2);
            else
                line->x1 = line->x2 = uint16_t((int(L->x1) + int(L->x2)) / 2);
        }
        // A piece with a missing bound is an end that sticks out past the crossings. It is short
        // up to a twentieth of the resolution, 15 pixels at 300, and takes its neighbour's colour
        // when the pieces are grouped.
        if ((!p->bounds[0] || !p->bounds[1]) && made.size() > 1)
            p->is_short = span_of(line, h) <= int(resolution / 20);
        if (!push(&e->pieces, p)) return 0;  // every piece is in the work list already
    }
    return 1;
}

}  // namespace

int recognizedocument_split_frame_lines(ocr_color_work_lists* l, ocr_doc_area* page, int32_t resolution) {
    try {
        const std::vector<ocr_doc_area*> areas = tree_areas(page);
        // All lines are split before any frame is exchanged, because the splitting looks for
        // crossing lines in the frames of the areas.
        for (int32_t i = 0; i < l->lines.count; ++i)
            if (!split_line(l, at<color_line_entry>(&l->lines, i), areas, resolution)) return 0;
        // Every area frame becomes the list of the frame line's pieces along the area.
        std::vector<ocr_doc_frame_pieces*> lists(areas.size() * 4, nullptr);
        for (size_t k = 0; k < areas.size(); ++k) {
            ocr_doc_area* a = areas[k];
            for (int s = 0; s < 4; ++s) {
                ocr_doc_rule* F = a->frames[s];
                if (!F) continue;
                const bool h = s == 1 || s == 3;  // top and bottom run along x
                const ocr_doc_rule* before = a->frames[h ? 0 : 1];
                const ocr_doc_rule* after = a->frames[h ? 2 : 3];
                // The stretch of the frame that belongs to this area runs from the middle of the
                // frame before it to the middle of the one after it; a missing frame is replaced
                // by the area's own box.
                const int from = before ? (lo_of(before, h) + hi_of(before, h)) / 2 : (h ? a->rect.left : a->rect.top);
                const int to = after ? (lo_of(after, h) + hi_of(after, h)) / 2 : (h ? a->rect.right : a->rect.bottom);
                std::vector<ocr_doc_rule*> chosen;
                std::vector<color_piece*> pieces;
                if (color_line_entry* e = find_entry(l, F))
                    for (int32_t j = 0; j < e->pieces.count; ++j) {
                        color_piece* p = at<color_piece>(&e->pieces, j);
                        const int mid = (lo_of(p->line, h) + hi_of(p->line, h)) / 2;
                        // The middle of a piece decides. Between frames at 100 and 500 the piece
                        // 100..499 has its middle at 299 and is taken, while 500..899 with 699 is
                        // left to the next area.
                        if (mid < from || mid > to) continue;
                        chosen.push_back(p->line);
                        pieces.push_back(p);
                    }
                // A record is made even when no piece was chosen; its count of 0 later turns the
                // frame into null.
                ocr_doc_frame_pieces* rec = COLOR_ALLOC(ocr_doc_frame_pieces, 1);
                if (!rec || !push(&l->frame_lists, rec)) {
                    COLOR_FREE(rec);
                    return 0;
                }
                // The record is already in the work list, which releases it on this failure.
                if (!to_array(chosen, &rec->pieces)) return 0;
                rec->count = int32_t(chosen.size());
                // An area that has the line as its left or top frame is noted in before_area, one
                // that has it as right or bottom in after_area. When several areas share a piece
                // the last one stays.
                for (color_piece* p : pieces) (s < 2 ? p->before_area : p->after_area) = a;
                lists[k * 4 + size_t(s)] = rec;
            }
        }
        // The exchange waits until all areas are done, because the loop above reads neighbouring
        // frames as lines. From here to settle_frames these pointers are lists under a line's type
        // and must not be read as lines.
        for (size_t k = 0; k < areas.size(); ++k)
            for (int s = 0; s < 4; ++s)
                if (lists[k * 4 + size_t(s)])
                    areas[k]->frames[s] = reinterpret_cast<ocr_doc_rule*>(lists[k * 4 + size_t(s)]);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int recognizedocument_flatten_rule_lists(ocr_doc_area* page, ocr_color_work_lists* l) {
    bool ok = true;
    auto flatten = [&](ocr_doc_rule**& rules, uint32_t& count, bool owner) {
        std::vector<ocr_doc_rule*> out;
        for (uint32_t i = 0; i < count; ++i) {
            ocr_doc_rule* r = rules[i];
            color_line_entry* e = r ? find_entry(l, r) : nullptr;
            // A line without an entry or without pieces stays in the list. Marking it as resolved
            // keeps free_work_lists from releasing a line that the built tree still uses.
            if (!e || !e->pieces.count) {
                if (e) e->resolved = 1;
                if (r) out.push_back(r);
                continue;
            }
            for (int32_t j = 0; j < e->pieces.count; ++j) out.push_back(at<color_piece>(&e->pieces, j)->line);
            // The pieces have their own copies of the cell and area arrays, so those of the
            // replaced line go. This is done in the pass over the table's list, not for cells,
            // which merely refer to the same lines.
            if (owner) {
                COLOR_FREE(r->cells);
                COLOR_FREE(r->areas);
                r->cells = nullptr, r->areas = nullptr;
                r->cell_count = 0, r->area_count = 0;
            }
        }
        ocr_doc_rule** array;
        // The old array is replaced after the new one exists, so a failure leaves the list as it
        // was.
        if (!to_array(out, &array)) return void(ok = false);
        COLOR_FREE(rules);
        rules = array;
        count = uint32_t(out.size());
    };
    try {
        each_table(page, [&](ocr_doc_block* b) {
            if (!ok) return;
            for (uint32_t c = 0; ok && c < b->cell_count; ++c)
                if (b->cells[c]) flatten(b->cells[c]->rules, b->cells[c]->rule_count, false);
            // The table's own list comes last, after the cells that refer to its lines. Searching
            // by pointer still works then, as the replaced lines stay alive in their entries.
            if (ok) flatten(b->rules, b->rule_count, true);
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ok ? 1 : 0;
}

int recognizedocument_collect_corner_groups(ocr_collection* cg, ocr_doc_area* area, colorcorner_cell* cells,
                                            uint32_t cell_count, const colorcorner_group* values,
                                            uint32_t value_count) {
    bool ok = true;
    try {
        each_table(area, [&](ocr_doc_block* b) {
            if (!ok) return;
            color_corner_group* g = COLOR_ALLOC(color_corner_group, 1);
            // After the push the collection owns the group, so the later failures just report and
            // leave the release to free_corner_groups.
            if (!g || !push(cg, g)) {
                COLOR_FREE(g);
                return void(ok = false);
            }
            g->table = b;
            std::vector<colorcorner_cell*> mine;
            for (uint32_t c = 0; c < b->cell_count; ++c)
                for (uint32_t a = 0; b->cells[c] && a < b->cells[c]->area_count; ++a)
                    for (uint32_t k = 0; k < cell_count; ++k)
                        if (cells[k].area == b->cells[c]->areas[a]) {
                            mine.push_back(&cells[k]);
                            break;
                        }
            // The array points at the caller's records, which therefore have to outlive the
            // groups; the values below are copied for each table.
            if (!to_array(mine, &g->cells)) return void(ok = false);
            g->cell_count = uint32_t(mine.size());
            if (value_count) {
                g->values = COLOR_ALLOC(colorcorner_group, value_count);
                if (!g->values) return void(ok = false);
                std::copy(values, values + value_count, g->values);
                // The count is set after the copy, so a group never claims values it does not
                // have.
                g->value_count = value_count;
            }
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ok ? 1 : 0;
}

// Releases the groups and their arrays but not the corner records the arrays point to, which
// belong to the caller.
void recognizedocument_free_corner_groups(ocr_collection* cg) {
    for (int32_t i = 0; i < cg->count; ++i) {
        color_corner_group* g = at<color_corner_group>(cg, i);
        COLOR_FREE(g->cells);
        COLOR_FREE(g->values);
        COLOR_FREE(g);
    }
    collections_destroy(cg);
}

int recognizedocument_group_pieces(ocr_color_work_lists* l, ocr_palette* palette, ocr_collection* corner_groups) {
    (void)corner_groups;
    for (int32_t i = 0; i < l->lines.count; ++i) {
        color_line_entry* e = at<color_line_entry>(&l->lines, i);
        const int32_t n = e->pieces.count;
        // The pieces must have their colours by now. A short end takes the colour of the piece
        // beside it, so it does not break off as a joined line of its own; a neighbour without
        // colour changes nothing.
        if (n >= 2) {
            color_piece* first = at<color_piece>(&e->pieces, 0);
            color_piece* last = at<color_piece>(&e->pieces, n - 1);
            if (first->is_short && !copy_colour(palette, &first->line->color, at<color_piece>(&e->pieces, 1)->line->color))
                return 0;
            if (last->is_short && !copy_colour(palette, &last->line->color, at<color_piece>(&e->pieces, n - 2)->line->color))
                return 0;
        }
        // Neighbours with the same palette colour, or all without one, form a run. Colours red,
        // red, blue, red give three runs and not two, as the last red does not touch the first.
        for (int32_t from = 0; from < n;) {
            color_piece* head = at<color_piece>(&e->pieces, from);
            int32_t to = from + 1;
            while (to < n && at<color_piece>(&e->pieces, to)->line->color.color == head->line->color.color) ++to;
            // The joined line starts with the head's box, number and areas but without cells;
            // settle_frames fills in the cells that use it as a border.
            ocr_doc_rule* joined = copy_rule(head->line, false);
            if (!joined) return 0;
            bool ok = true;
            for (int32_t k = from + 1; ok && k < to; ++k) {
                const ocr_doc_rule* p = at<color_piece>(&e->pieces, k)->line;
                joined->x1 = std::min(joined->x1, p->x1), joined->y1 = std::min(joined->y1, p->y1);
                joined->x2 = std::max(joined->x2, p->x2), joined->y2 = std::max(joined->y2, p->y2);
                for (int32_t a = 0; ok && a < p->area_count; ++a) ok = append_once(joined->areas, joined->area_count, p->areas[a]);
            }
            if (ok) ok = copy_colour(palette, &joined->color, head->line->color);
            color_group* g = nullptr;
            // A group of the same table block with the same box is used again, so two identical
            // lines end as one. The box decides and not the colour, so the colour of the earlier
            // line stays.
            for (int32_t k = 0; ok && k < l->groups.count && !g; ++k) {
                color_group* o = at<color_group>(&l->groups, k);
                if (o->joined->block == joined->block && o->joined->x1 == joined->x1 && o->joined->y1 == joined->y1 &&
                    o->joined->x2 == joined->x2 && o->joined->y2 == joined->y2)
                    g = o;
            }
            if (ok && g) {
                free_rule(joined, palette);
            } else if (ok) {
                g = COLOR_ALLOC(color_group, 1);
                if (g) collections_create(&g->pieces, int32_t(sizeof(void*)));
                if (!g || !push(&l->groups, g)) {
                    COLOR_FREE(g);
                    ok = false;
                } else {
                    g->joined = joined;
                }
            }
            if (!ok) {
                free_rule(joined, palette);
                return 0;
            }
            // The link from the piece to its group is what settle_frames follows to replace the
            // piece.
            for (int32_t k = from; k < to; ++k) {
                color_piece* p = at<color_piece>(&e->pieces, k);
                if (!push(&g->pieces, p)) return 0;
                p->group = g;
            }
            from = to;
        }
    }
    return 1;
}

int recognizedocument_settle_frames(ocr_doc_area* page, ocr_color_work_lists* l, ocr_palette* palette,
                                    ocr_collection* corner_groups) {
    try {
        const std::map<const ocr_doc_rule*, color_piece*> pieces = piece_map(l);
        // A line that is no piece stands for itself, a piece for its joined line. A piece that was
        // never grouped gives null and so drops out of the lists below.
        auto joined_of = [&](ocr_doc_rule* r) -> ocr_doc_rule* {
            auto it = pieces.find(r);
            return it == pieces.end() ? r : it->second->group ? it->second->group->joined : nullptr;
        };
        // 1. Area frames: the joined line of the first piece.
        for (ocr_doc_area* a : tree_areas(page))
            for (int s = 0; s < 4; ++s) {
                ocr_doc_frame_pieces* f = reinterpret_cast<ocr_doc_frame_pieces*>(a->frames[s]);
                // A frame may be a piece list or still a line, and its type does not tell; being
                // in the work list does. The pointer is not read before this test.
                if (!f || !collections_contains(&l->frame_lists, &f)) continue;
                // Pieces are in order along the line, so the first group along the area gives its
                // frame when several colours meet there.
                a->frames[s] = f->count > 0 ? joined_of(f->pieces[0]) : nullptr;
            }
        bool ok = true;
        // The mark keeps the joined line alive in free_work_lists. It is set at the very end for
        // each table, because settling the borders can still add lines to the table's list.
        auto listed = [&](ocr_doc_rule* r) {
            for (int32_t k = 0; k < l->groups.count; ++k)
                if (at<color_group>(&l->groups, k)->joined == r) at<color_group>(&l->groups, k)->listed = 1;
        };
        each_table(page, [&](ocr_doc_block* b) {
            if (!ok) return;
            const color_corner_group* cg = corner_group_of(corner_groups, b);
            const uint32_t single = single_class(cg);
            const colorcorner_group* single_value = single ? value_with_id(cg, single) : nullptr;
            std::vector<const ocr_palette_color*> class_colours;
            for (uint32_t id : class_ids(cg))
                if (const colorcorner_group* v = value_with_id(cg, id)) class_colours.push_back(v->slot->color);
            // 2. The table's list: joined lines without repeats, by colour class.
            std::vector<ocr_doc_rule*> lines;
            for (uint32_t i = 0; i < b->rule_count; ++i)
                if (ocr_doc_rule* j = joined_of(b->rules[i]))
                    if (std::find(lines.begin(), lines.end(), j) == lines.end()) lines.push_back(j);
            // Lines in the colour of the table's single class come first, then those whose colour
            // belongs to no class, then those of the other classes. The stable sort keeps the
            // former order within each rank.
            auto rank = [&](const ocr_doc_rule* r) {
                if (single_value && r->color.color == single_value->slot->color) return 0;
                return std::find(class_colours.begin(), class_colours.end(), r->color.color) == class_colours.end() ? 1
                                                                                                                   : 2;
            };
            std::stable_sort(lines.begin(), lines.end(),
                             [&](const ocr_doc_rule* x, const ocr_doc_rule* y) { return rank(x) < rank(y); });
            ocr_doc_rule** array;
            if (!to_array(lines, &array)) return void(ok = false);
            COLOR_FREE(b->rules);
            b->rules = array;
            b->rule_count = uint32_t(lines.size());
            // 3. Cell lists and borders.
            for (uint32_t c = 0; ok && c < b->cell_count; ++c) {
                ocr_doc_cell* cell = b->cells[c];
                if (!cell) continue;
                std::vector<ocr_doc_rule*> own;
                for (uint32_t i = 0; i < cell->rule_count; ++i)
                    if (ocr_doc_rule* j = joined_of(cell->rules[i]))
                        if (std::find(own.begin(), own.end(), j) == own.end()) own.push_back(j);
                if (!to_array(own, &array)) return void(ok = false);
                COLOR_FREE(cell->rules);
                cell->rules = array;
                cell->rule_count = uint32_t(own.size());
                for (ocr_doc_rule*& border : cell->borders) {
                    // Cell borders were not flattened, so they still hold the original lines and
                    // are found through their entries.
                    color_line_entry* e = border ? find_entry(l, border) : nullptr;
                    if (!e) continue;
                    std::vector<color_group*> groups;
                    std::map<color_group*, int> sizes;
                    for (int32_t j = 0; j < e->pieces.count; ++j)
                        if (color_group* g = at<color_piece>(&e->pieces, j)->group) {
                            // The count is 0 when a group is first met, so groups get listed once,
                            // in order along the line, while sizes counts their pieces.
                            if (!sizes[g]++) groups.push_back(g);
                        }
                    if (groups.empty()) continue;
                    ocr_doc_rule* settled = nullptr;
                    if (groups.size() == 1) {
                        settled = groups[0]->joined;
                    } else {
                        for (color_group* g : groups)
                            if (g->joined->x1 == border->x1 && g->joined->y1 == border->y1 &&
                                g->joined->x2 == border->x2 && g->joined->y2 == border->y2)
                                settled = g->joined;
                        if (!settled) {
                            // No joined line covers the border, so the original line stays and
                            // takes the colour of the group with the most pieces. Groups of 1, 3
                            // and 2 pieces give the second; on a tie the earlier one wins.
                            color_group* most = groups[0];
                            for (color_group* g : groups)
                                if (sizes[g] > sizes[most]) most = g;
                            if (!copy_colour(palette, &border->color, most->joined->color)) return void(ok = false);
                            // The original line is part of the result from now on, so it must
                            // survive the release of the work lists.
                            // recognizedocument_is_split_border also looks for this mark.
                            e->resolved = 1;
                            settled = border;
                        }
                    }
                    border = settled;
                    // Table, cell and line have to name each other, and each entry is made once.
                    // The line's cell list is built up here, since joined lines start without one
                    // and replaced lines lost theirs.
                    if (!append_once(b->rules, b->rule_count, settled) ||
                        !append_once(cell->rules, cell->rule_count, settled) ||
                        !append_once(settled->cells, settled->cell_count, cell))
                        return void(ok = false);
                }
            }
            for (uint32_t i = 0; i < b->rule_count; ++i) listed(b->rules[i]);
        });
        return ok ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

namespace {

// One cut line of a text block: its new lines (characters borrowed from the block).
struct line_parts {
    ocr_doc_line* old;
    std::vector<std::vector<ocr_doc_char*>> parts;
};

// The first candidate is the end code with distance 1, and the other nine have the largest
// distance. The record is in no list yet, so the caller has to keep track of it until the block
// takes it.
ocr_doc_char* end_of_line(ocr_doc_block* b, ocr_doc_line* line) {
    ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
    if (!c) return nullptr;
    c->block = b;
    c->line = line;
    c->direction = line->direction;
    c->candidates[0].code = kEndOfLine;
    c->candidates[0].distance = 1;
    for (int k = 1; k < 10; ++k) c->candidates[k].distance = 0xFFFF;
    c->certainty = 999;
    return c;
}

const ocr_doc_char* first_coloured(const std::vector<ocr_doc_char*>& chars) {
    for (const ocr_doc_char* c : chars)
        if (has_both(c)) return c;
    return nullptr;
}

int split_block(ocr_doc_block* b, ocr_palette* palette) {
    std::vector<line_parts> cut;
    for (uint32_t i = 0; i < b->line_count; ++i) {
        ocr_doc_line* line = b->lines[i];
        if (!line || line->char_count < 2) continue;
        line_parts lp{line, {{}}};
        const ocr_doc_char* ref = nullptr;
        for (uint32_t k = 0; k < line->char_count; ++k) {
            ocr_doc_char* c = line->chars[k];
            // The first character with both colours is the reference. A later one that has both, a
            // box that is not empty and a different slot opens a new part and becomes the
            // reference. Characters without colour stay in the current part: red, red, none, blue
            // gives red, red, none and then blue.
            if (!ref && has_both(c)) {
                ref = c;
            } else if (ref && has_both(c) && !zero_rect(c->rect) &&
                       (!same_slot(c->color, ref->color) || !same_slot(c->color2, ref->color2))) {
                lp.parts.push_back({});
                ref = c;
            }
            lp.parts.back().push_back(c);
        }
        if (lp.parts.size() > 1) cut.push_back(lp);
    }
    std::vector<ocr_doc_line*> lines;
    std::vector<ocr_doc_line*> made;
    std::vector<ocr_doc_char*> made_chars;
    // Releases what this call has made and nothing else: the characters in the parts are borrowed,
    // and the block still has its old arrays, which are exchanged at the end.
    auto fail = [&]() {
        for (ocr_doc_char* c : made_chars) {
            palette_forget_slot(palette, &c->color), palette_forget_slot(palette, &c->color2);
            COLOR_FREE(c);
        }
        for (ocr_doc_line* l : made) {
            palette_forget_slot(palette, &l->color), palette_forget_slot(palette, &l->color2);
            COLOR_FREE(l->chars);
            COLOR_FREE(l);
        }
        return 0;
    };
    if (!cut.empty()) {
        for (uint32_t i = 0; i < b->line_count; ++i) {
            ocr_doc_line* line = b->lines[i];
            auto it = std::find_if(cut.begin(), cut.end(), [&](const line_parts& p) { return p.old == line; });
            if (it == cut.end()) {
                lines.push_back(line);
                continue;
            }
            // The part is taken by value, so trimming it leaves the recorded cut alone. Spaces at
            // both ends and an old end record go, and a part of nothing but spaces gives no line.
            for (std::vector<ocr_doc_char*> part : it->parts) {
                while (!part.empty() && is_space(part.front())) part.erase(part.begin());
                while (!part.empty() && (is_space(part.back()) || part.back()->candidates[0].code == kEndOfLine))
                    part.pop_back();
                if (part.empty()) continue;
                ocr_doc_line* nl = COLOR_ALLOC(ocr_doc_line, 1);
                if (!nl) return fail();
                // Noted before anything else can fail, so the clean-up finds the line.
                made.push_back(nl);
                nl->block = b;
                nl->direction = line->direction;
                nl->char_size = line->char_size;
                ocr_doc_char* eol = end_of_line(b, nl);
                if (!eol) return fail();
                made_chars.push_back(eol);
                bool first = true;
                for (const ocr_doc_char* c : part) {
                    const ocr_rect& r = c->rect2;
                    if (zero_rect(r)) continue;
                    // The new box joins the second rectangles of the characters, clipped to the
                    // block; characters without one are passed over. The end record is added after
                    // this loop and so has no part in it.
                    const int x1 = std::max(r.left, b->rect.left), y1 = std::max(r.top, b->rect.top);
                    const int x2 = std::min(r.right, b->rect.right), y2 = std::min(r.bottom, b->rect.bottom);
                    if (first) {
                        nl->x1 = int16_t(x1), nl->y1 = int16_t(y1), nl->x2 = int16_t(x2), nl->y2 = int16_t(y2);
                        first = false;
                    } else {
                        nl->x1 = int16_t(std::min<int>(nl->x1, x1)), nl->y1 = int16_t(std::min<int>(nl->y1, y1));
                        nl->x2 = int16_t(std::max<int>(nl->x2, x2)), nl->y2 = int16_t(std::max<int>(nl->y2, y2));
                    }
                }
                part.push_back(eol);
                if (!to_array(part, &nl->chars)) return fail();
                nl->char_count = uint32_t(part.size());
                // The line has to carry its own colour before the pass below, which hands it to
                // the line's spaces.
                if (const ocr_doc_char* c = first_coloured(part))
                    if (!copy_colour(palette, &nl->color, c->color) || !copy_colour(palette, &nl->color2, c->color2))
                        return fail();
                lines.push_back(nl);
            }
        }
    } else {
        lines.assign(b->lines, b->lines + b->line_count);
    }
    // Lines without colour take their first coloured character's; spaces their line's.
    for (ocr_doc_line* line : lines) {
        if (!line) continue;
        const std::vector<ocr_doc_char*> chars(line->chars, line->chars + line->char_count);
        if (!line->color.color && !line->color2.color)
            if (const ocr_doc_char* c = first_coloured(chars))
                if (!copy_colour(palette, &line->color, c->color) || !copy_colour(palette, &line->color2, c->color2))
                    return fail();
        // This runs after the cut, so a space takes the colour of the line it ended up in. A line
        // still without colour leaves its spaces as they are.
        for (ocr_doc_char* c : chars)
            if (is_space(c) && (!copy_colour(palette, &c->color, line->color) ||
                                !copy_colour(palette, &c->color2, line->color2)))
                return fail();
    }
    // Nothing was cut, so the block's arrays are still right and stay.
    if (cut.empty()) return 1;
    // The block's characters again, from its lines.
    std::vector<ocr_doc_char*> chars;
    // The longer arrays are kept apart until all others have been made; installing them at once
    // would leave a line with an end record that the clean-up then frees.
    std::vector<std::pair<ocr_doc_line*, ocr_doc_char**>> ended;  // lines given an end record
    auto drop_ended = [&]() {
        for (auto& e : ended) COLOR_FREE(e.second);
        return fail();
    };
    for (ocr_doc_line* line : lines) {
        if (!line) continue;
        std::vector<ocr_doc_char*> own(line->chars, line->chars + line->char_count);
        chars.insert(chars.end(), own.begin(), own.end());
        // A line that already ends with one of the three end codes, as the new ones do, gets no
        // second end record.
        if (!own.empty() && is_line_end(own.back())) continue;
        ocr_doc_char* eol = end_of_line(b, line);
        if (!eol) return drop_ended();
        made_chars.push_back(eol);
        own.push_back(eol);
        chars.push_back(eol);
        ocr_doc_char** array;
        if (!to_array(own, &array)) return drop_ended();
        ended.push_back({line, array});
    }
    ocr_doc_char** char_array;
    ocr_doc_line** line_array;
    if (!to_array(chars, &char_array)) return drop_ended();
    if (!to_array(lines, &line_array)) {
        COLOR_FREE(char_array);
        return drop_ended();
    }
    // All engine arrays exist now, so the old ones can be replaced.
    for (auto& e : ended) {
        COLOR_FREE(e.first->chars);
        e.first->chars = e.second;
        ++e.first->char_count;
    }
    for (ocr_doc_char* c : chars) c->line = nullptr;
    // The borrowed characters still point to the cut lines, which are freed below, so the link is
    // written again from the lines.
    for (ocr_doc_line* line : lines)
        for (uint32_t k = 0; line && k < line->char_count; ++k) line->chars[k]->line = line;
    // Spaces and end records trimmed from the cuts are in the block's old list but in no line any
    // more; whatever is missing from this set is released.
    const std::set<ocr_doc_char*> kept(chars.begin(), chars.end());
    for (uint32_t i = 0; i < b->char_count; ++i)
        if (ocr_doc_char* c = b->chars[i]; c && !kept.count(c)) {
            palette_forget_slot(palette, &c->color), palette_forget_slot(palette, &c->color2);
            COLOR_FREE(c);
        }
    // Just the line record and its array go here; the characters have moved to the new lines or
    // were released above.
    for (const line_parts& p : cut) {
        palette_forget_slot(palette, &p.old->color), palette_forget_slot(palette, &p.old->color2);
        COLOR_FREE(p.old->chars);
        COLOR_FREE(p.old);
    }
    COLOR_FREE(b->chars);
    COLOR_FREE(b->lines);
    b->chars = char_array;
    b->char_count = uint32_t(chars.size());
    b->lines = line_array;
    b->line_count = uint32_t(lines.size());
    return 1;
}

}  // namespace

int recognizedocument_split_lines_by_colour(ocr_doc_area* page, ocr_palette* palette) {
    try {
        // Blocks are finished one after another, so a failure leaves the earlier ones already
        // split.
        for (ocr_doc_block* b : text_blocks(page))
            if (!split_block(b, palette)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int recognizedocument_merge_cells_by_colour(ocr_doc_area* page, ocr_palette* palette) {
    bool ok = true;
    try {
        each_table(page, [&](ocr_doc_block* b) {
            if (!ok) return;
            std::vector<ocr_doc_area*> joinable;
            // The sign is tested first because a negative value can have the bit set as well: -1 &
            // 4 is 4.
            for (ocr_doc_area* a : cell_areas_of(b))
                if (a->attribute >= 0 && (a->attribute & 4)) joinable.push_back(a);
            // A copy from before the first append: append replaces the table's array, and the
            // cells added here must not be searched as existing ones.
            const std::vector<ocr_doc_cell*> existing(b->cells, b->cells + b->cell_count);
            std::vector<area_run> runs = runs_of(joinable, [](const ocr_doc_area* x, const ocr_doc_area* y) {
                return same_bytes(x->background.color, y->background.color);
            });
            for (const area_run& r : runs) {
                if (r.areas.size() < 2) continue;  // one area is a cell already
                // The merged cell is added beside the cells it covers, which stay in the table;
                // the flag tells the two apart in the later steps.
                ocr_doc_cell* c = cell_of(b, r, OCR_CELL_FLAG_SAME_COLOUR);
                if (!c) return void(ok = false);
                for (ocr_doc_cell* e : existing) {
                    // A cell whose areas all lie in the run hands on its flags; a cell without
                    // areas would pass this test trivially and is kept out.
                    bool inside = e && e->area_count;
                    for (uint32_t k = 0; inside && k < e->area_count; ++k) inside = contains(r.areas, e->areas[k]);
                    if (!inside) continue;
                    // The two merge marks are masked out, as they describe how a cell was made.
                    // The corner value comes from the last such cell that has corner flags.
                    c->flags |= e->flags & ~(OCR_CELL_FLAG_SAME_COLOUR | OCR_CELL_FLAG_CORNER_CLASS);
                    if (e->corner_flags) c->corner_flags |= e->corner_flags, c->corner_high = e->corner_high;
                }
                // After the append the table owns the cell; before that a failure has to release
                // it here, together with its colour slot.
                if (!copy_colour(palette, &c->background, r.areas.front()->background) ||
                    !append(b->cells, b->cell_count, c)) {
                    free_cell(c, palette);
                    return void(ok = false);
                }
            }
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ok ? 1 : 0;
}

namespace {

// The pieces behind a settled border: its group's, or its own line entry's.
std::vector<color_piece*> border_pieces(ocr_color_work_lists* l, const ocr_doc_rule* border) {
    std::vector<color_piece*> out;
    for (int32_t k = 0; k < l->groups.count; ++k) {
        color_group* g = at<color_group>(&l->groups, k);
        if (g->joined == border)
            for (int32_t j = 0; j < g->pieces.count; ++j) out.push_back(at<color_piece>(&g->pieces, j));
    }
    // A border that kept its original line is no group's joined line, so its pieces are found
    // through its entry.
    if (out.empty())
        if (color_line_entry* e = find_entry(l, border))
            for (int32_t j = 0; j < e->pieces.count; ++j) out.push_back(at<color_piece>(&e->pieces, j));
    return out;
}

// The colour of the most border length along the cell's sides (the first met on a tie).
const ocr_palette_color* border_colour(ocr_color_work_lists* l, const ocr_doc_cell* c) {
    std::vector<std::pair<const ocr_palette_color*, long>> totals;
    // The order matters on a tie, since the colour met first wins.
    static const int kOrder[4] = {2, 0, 3, 1};  // left, top, right, bottom
    for (int side : kOrder) {
        const ocr_doc_rule* border = c->borders[side];
        if (!border) continue;
        const bool h = side < 2;
        const int from = h ? c->x1 : c->y1, to = h ? c->x2 : c->y2;
        for (const color_piece* p : border_pieces(l, border)) {
            // The part of the piece that runs along the cell's side: the piece 100..499 beside a
            // cell 300..700 counts 499 - 300 + 1 = 200. Nothing is added for pieces beyond the
            // side or without colour.
            const long len = std::min(hi_of(p->line, h), to) - std::max(lo_of(p->line, h), from) + 1;
            if (len <= 0 || !p->line->color.color) continue;
            auto it = std::find_if(totals.begin(), totals.end(),
                                   [&](const std::pair<const ocr_palette_color*, long>& t) {
                                       return t.first == p->line->color.color;
                                   });
            if (it == totals.end())
                totals.push_back({p->line->color.color, len});
            else
                it->second += len;
        }
    }
    const std::pair<const ocr_palette_color*, long>* best = nullptr;
    for (const auto& t : totals)
        if (!best || t.second > best->second) best = &t;
    return best ? best->first : nullptr;
}

}  // namespace

int recognizedocument_merge_cells_by_corners(ocr_doc_area* page, ocr_palette* palette, ocr_color_work_lists* l,
                                             ocr_collection* corner_groups) {
    bool ok = true;
    try {
        each_table(page, [&](ocr_doc_block* b) {
            const color_corner_group* cg = corner_group_of(corner_groups, b);
            if (!ok || !cg) return;
            // Taken before the class cells are added, but it holds the cells merged by colour
            // already, so the loops below test the flags.
            const std::vector<ocr_doc_cell*> existing(b->cells, b->cells + b->cell_count);
            // 1. Cell colours.
            const uint32_t single = single_class(cg);
            const colorcorner_group* sv = single ? value_with_id(cg, single) : nullptr;
            for (ocr_doc_cell* c : existing) {
                if (!c || (c->flags & OCR_CELL_FLAG_SAME_COLOUR)) continue;
                // A class shared by the whole table gives every plain cell its colour; otherwise
                // the colour that dominates the cell's own borders is used. Without either the
                // cell keeps what it had.
                const ocr_palette_color* colour = sv ? sv->slot->color : border_colour(l, c);
                if (colour && !palette_add_color(palette, &c->color2, colour)) return void(ok = false);
            }
            // 2. A cell of every run of each colour class.
            const std::vector<ocr_doc_area*> table_areas = cell_areas_of(b);
            std::vector<std::pair<ocr_doc_cell*, const colorcorner_group*>> made;
            for (uint32_t id : class_ids(cg)) {
                const colorcorner_group* v = value_with_id(cg, id);
                if (!v) continue;
                std::vector<ocr_doc_area*> members;
                for (ocr_doc_area* a : table_areas)
                    if (in_class(cg, a, id)) members.push_back(a);
                // The members are already of one class, so the extra test accepts each pair and
                // the frames alone decide what is joined.
                for (area_run& r : runs_of(members, [](const ocr_doc_area*, const ocr_doc_area*) { return true; })) {
                    for (ocr_doc_area* a : table_areas)
                        if (!contains(r.areas, a) && a->rect.left >= r.rect.left && a->rect.right <= r.rect.right &&
                            a->rect.top >= r.rect.top && a->rect.bottom <= r.rect.bottom)
                            r.areas.push_back(a);
                    ocr_doc_cell* c = cell_of(b, r, OCR_CELL_FLAG_CORNER_CLASS);
                    if (!c) {
                        ok = false;
                        break;
                    }
                    // The cell is noted before its colour is set, so a failing palette call still
                    // leaves it where the loop below finds and frees it.
                    made.push_back({c, v});
                    if (!palette_add_color(palette, &c->color2, v->slot->color)) {
                        ok = false;
                        break;
                    }
                }
            }
            // 3. Keep a new cell only where it says something the existing ones do not.
            for (auto& m : made) {
                ocr_doc_cell* c = m.first;
                if (!ok) {
                    free_cell(c, palette);
                    continue;
                }
                bool any = false, all_same = true;
                for (const ocr_doc_cell* e : existing) {
                    if (!e || (e->flags & (OCR_CELL_FLAG_SAME_COLOUR | OCR_CELL_FLAG_CORNER_CLASS)) || !overlap(e, c))
                        continue;
                    any = true;
                    all_same = all_same && e->color2.color == c->color2.color;
                }
                // The new cell is dropped when it overlaps plain cells and all of them already
                // have its colour. A cell that overlaps none, or at least one of another colour,
                // stays.
                if (any && all_same) {
                    free_cell(c, palette);
                    continue;
                }
                for (ocr_doc_rule* r : c->borders) hide(r);
                // An existing cell that already holds every area of the new one takes its colour
                // instead of a copy of itself.
                ocr_doc_cell* covered = nullptr;
                for (ocr_doc_cell* e : existing) {
                    if (!e || (e->flags & (OCR_CELL_FLAG_SAME_COLOUR | OCR_CELL_FLAG_CORNER_CLASS)) || !e->area_count)
                        continue;
                    const std::vector<ocr_doc_area*> theirs(e->areas, e->areas + e->area_count);
                    bool inside = true;
                    // The reverse of the test in the merging by colour: here each area of the new
                    // cell has to be in the existing one, which may hold more.
                    for (uint32_t k = 0; inside && k < c->area_count; ++k) inside = contains(theirs, c->areas[k]);
                    if (inside) {
                        covered = e;
                        break;
                    }
                }
                if (covered) {
                    if (!palette_add_color(palette, &covered->color2, c->color2.color)) ok = false;
                    free_cell(c, palette);
                } else if (!append(b->cells, b->cell_count, c)) {
                    free_cell(c, palette);
                    ok = false;
                }
            }
        });
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ok ? 1 : 0;
}

// The palette has to exist still, since the slots of the released lines are withdrawn from it. The
// flag built tells whether the tree became part of a result; if not, the tree must not keep a
// pointer to anything freed here.
void recognizedocument_free_work_lists(ocr_color_work_lists* l, ocr_palette* palette, int built, ocr_doc_area* page) {
    // Collected before anything is freed: these lines are released through the work lists below,
    // so the walk over the tables must leave them alone or they would be freed twice.
    std::set<const ocr_doc_rule*> owned;
    for (int32_t i = 0; i < l->lines.count; ++i) owned.insert(at<color_line_entry>(&l->lines, i)->rule);
    for (int32_t i = 0; i < l->pieces.count; ++i) owned.insert(at<color_piece>(&l->pieces, i)->line);
    for (int32_t i = 0; i < l->groups.count; ++i) owned.insert(at<color_group>(&l->groups, i)->joined);
    if (!built && page) {
        // The tree's references to the lines go, and so do the lines it held alone.
        for (ocr_doc_area* a : tree_areas(page))
            for (ocr_doc_rule*& f : a->frames) f = nullptr;
        each_table(page, [&](ocr_doc_block* b) {
            for (uint32_t i = 0; i < b->rule_count; ++i)
                if (!owned.count(b->rules[i])) free_rule(b->rules[i], palette);
            COLOR_FREE(b->rules);
            b->rules = nullptr;
            b->rule_count = 0;
            for (uint32_t c = 0; c < b->cell_count; ++c) {
                ocr_doc_cell* cell = b->cells[c];
                if (!cell) continue;
                for (ocr_doc_rule*& r : cell->borders) r = nullptr;
                COLOR_FREE(cell->rules);
                cell->rules = nullptr;
                cell->rule_count = 0;
            }
        });
    }
    for (int32_t i = 0; i < l->lines.count; ++i) {
        color_line_entry* e = at<color_line_entry>(&l->lines, i);
        // A resolved line stays in the built result; unbuilt, nothing holds it any more.
        if (!built || !e->resolved) free_rule(e->rule, palette);
        collections_destroy(&e->pieces);
        COLOR_FREE(e);
    }
    // Pieces go in either case, since a built tree refers to joined or original lines and no
    // longer to pieces.
    for (int32_t i = 0; i < l->pieces.count; ++i) {
        color_piece* p = at<color_piece>(&l->pieces, i);
        free_rule(p->line, palette);
        COLOR_FREE(p);
    }
    for (int32_t i = 0; i < l->groups.count; ++i) {
        color_group* g = at<color_group>(&l->groups, i);
        collections_destroy(&g->pieces);
        // A joined line that no table lists is nobody's.
        if (!built || !g->listed) free_rule(g->joined, palette);
        COLOR_FREE(g);
    }
    // settle_frames has put lines back into the area frames by now, or the walk above has cleared
    // them, so nothing refers to these lists.
    for (int32_t i = 0; i < l->frame_lists.count; ++i) {
        ocr_doc_frame_pieces* f = at<ocr_doc_frame_pieces>(&l->frame_lists, i);
        COLOR_FREE(f->pieces);
        COLOR_FREE(f);
    }
    collections_destroy(&l->lines);
    collections_destroy(&l->pieces);
    collections_destroy(&l->groups);
    collections_destroy(&l->frame_lists);
}

// Returns 0 on success and 1 on memory failure, the reverse of the building steps above. It reads
// groups and entries, so it has to run before the work lists are freed.
int recognizedocument_decide_hidden_lines(ocr_document_structure* s, ocr_color_work_lists* l) {
    try {
        for (uint32_t i = 0; i < s->rule_count; ++i) {
            ocr_doc_rule* r = s->rules[i];
            // Lines outside kinds 6 to 8 keep their kind; these three are the ones that can be
            // turned back.
            if (!r || r->kind < 6 || r->kind > 8) continue;
            std::vector<color_piece*> pieces;
            bool known = false;
            for (int32_t k = 0; k < l->groups.count; ++k) {
                color_group* g = at<color_group>(&l->groups, k);
                if (g->joined != r) continue;
                known = true;
                for (int32_t j = 0; j < g->pieces.count; ++j) pieces.push_back(at<color_piece>(&g->pieces, j));
            }
            // A line that is no joined line may be an original one kept as a border; its pieces
            // then come from its entry.
            if (!known)
                if (color_line_entry* e = find_entry(l, r)) {
                    known = true;
                    for (int32_t j = 0; j < e->pieces.count; ++j) pieces.push_back(at<color_piece>(&e->pieces, j));
                }
            std::vector<ocr_doc_area*> areas;
            bool bordered = false;
            for (uint32_t c = 0; known && c < s->cell_count; ++c) {
                const ocr_doc_cell* cell = s->cells[c];
                if (!cell || std::find(cell->borders, cell->borders + 4, r) == cell->borders + 4) continue;
                bordered = true;
                areas.insert(areas.end(), cell->areas, cell->areas + cell->area_count);
            }
            // A line that the work lists do not know, or that borders no cell, has no reason to
            // stay hidden.
            bool show = !known || !bordered;
            for (const color_piece* p : pieces) {
                if (show) break;
                if (!p->before_area && !p->after_area) continue;
                // The line is shown as soon as one piece has areas beside it but none of them is
                // in a cell that the line borders. It stays hidden when each piece with an area
                // touches such a cell on at least one side.
                if (!contains(areas, p->before_area) && !contains(areas, p->after_area)) show = true;
            }
            if (show) r->kind = recognizedocument_show_kind(r->kind);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int recognizedocument_is_split_border(ocr_color_work_lists* l, const ocr_doc_rule* border) {
    const color_line_entry* e = find_entry(l, border);
    // Lines without pieces are marked as resolved too; they pass this test and end with 0, as the
    // loop finds no group.
    if (!e || !e->resolved) return 0;
    const color_group* first = nullptr;
    for (int32_t j = 0; j < e->pieces.count; ++j) {
        const color_group* g = at<color_piece>(&e->pieces, j)->group;
        if (!g) continue;
        // Two different groups mean that the border carries more than one colour run although it
        // is kept as one line. Pieces without a group are passed over.
        if (first && g != first) return 1;
        first = g;
    }
    return 0;
}

int recognizedocument_color_method(ocr_color_work_lists* l, ocr_doc_area* page, int32_t resolution,
                                   ocr_palette* palette, recognizedocument_determine_fn determine, void* context,
                                   colorcorner_output* corners) {
    // The counter is raised before use, so the first line has number 1.
    uint32_t ids = 0;
    if (!recognizedocument_collect_frame_lines(l, page, &ids) ||
        !recognizedocument_split_frame_lines(l, page, resolution) || !recognizedocument_flatten_rule_lists(page, l))
        return 0x60001;
    if (determine)
        if (const int d = determine(context, corners)) return 0x60000 | d;
    ocr_collection cg;
    collections_create(&cg, int32_t(sizeof(void*)));
    // The order is fixed: grouping reads the piece colours, settling needs the groups, and both
    // merges compare area frames, which are lines again only after settling. The merge by corners
    // comes last and skips the cells of the merge by colour. The first failure stops the chain.
    const bool ok = recognizedocument_collect_corner_groups(&cg, page, corners->cells, corners->cell_count,
                                                            corners->groups, corners->group_count) &&
                    recognizedocument_group_pieces(l, palette, &cg) &&
                    recognizedocument_settle_frames(page, l, palette, &cg) &&
                    recognizedocument_split_lines_by_colour(page, palette) &&
                    recognizedocument_merge_cells_by_colour(page, palette) &&
                    recognizedocument_merge_cells_by_corners(page, palette, l, &cg);
    recognizedocument_free_corner_groups(&cg);
    // Failures of this half give 0x10001, those before the callback 0x60001. In either case the
    // work lists are left to the caller, who has to free them.
    return ok ? 0 : 0x10001;
}
