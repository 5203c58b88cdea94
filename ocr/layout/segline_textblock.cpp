// Text blocks from characters that are already known: grouped by the aligned text-line
// extraction, rebuilt in a simple reading order and written as segment areas that carry the
// blocks' character records with spaces and line ends.
#include <string.h>

#include <algorithm>
#include <vector>

#include "apitools.h"
#include "memcorewrapper.h"
#include "recognition/tools.h"
#include "segline_text.h"
#include "segment_areas.h"
#include "spaceins.h"

namespace {

using obj = ocr_layout_object;
// Kind given to both the lines and the blocks that segline_group_runs builds.
constexpr uint16_t kRunKind = 48;

// A request for no elements still allocates one, so a null result can be read as a failed
// allocation.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Record indices up to 60000 are kept in the objects' 16-bit mark.
inline size_t record_of(const obj* o) { return uint16_t(o->mark); }

// Entries with these codes stand for no character of the block: segline_blocks_to_areas leaves
// their rectangles zero and does not advance its character cursor for them.
bool is_space_or_control(uint16_t code) {
    return code == 10 || code == 11 || code == 12 || code == 0x0020 || code == 0x8140 || code >= 0xFFFD;
}

// Releases the lists on every way out of a scope. It must be declared after the lists it points
// to, because locals are destroyed in reverse order.
struct lists_guard {
    std::vector<ocr_object_list*> lists;
    ~lists_guard() {
        for (ocr_object_list* l : lists) segline_free_object_list(l);
    }
};

// True when y starts neither right of x's right edge nor below x's bottom. A box at 0..10 precedes
// one at 20..30 on the same row, but not the reverse. Touching or overlapping boxes precede each
// other, which segline_order_top_left cannot resolve.
bool precedes(const obj* y, const obj* x) { return y->x1 <= x->x2 && y->y1 <= x->y2; }

// The copy keeps the box and the mark, and with it the record index, but shares no list or link
// with the original. The run grouping can therefore regroup copies while the extracted hierarchy
// stays as it was.
obj* copy_of(const obj* o) {
    obj* c = segline_new_object(o->kind, o->state, o->direction);
    if (!c) return nullptr;
    // The structure assignment overwrites the new object's own id, so it is saved first and put
    // back.
    uint32_t id = c->id;
    *c = *o;
    c->id = id;
    c->parent = nullptr;
    c->children = {};
    c->group = {};
    c->owners = {};
    c->next_h = c->next_v = c->link = nullptr;
    return c;
}

// Takes over the areas in every case: they are either moved into out or freed, so the caller must
// not touch them afterwards. Once *rc is set nothing more is added.
void append_areas(ocr_segment_result* out, ocr_segment_area* areas, int16_t n, int* rc) {
    if (*rc || n <= 0) {
        ocr_mem_free(areas, OCR_MEM_HERE);
        return;
    }
    int total = out->area_count + n;
    // area_count is a 16-bit signed field, so a larger total could not be stored.
    if (total > 32767) {
        segment4_free_areas(areas, n);
        *rc = 1;
        return;
    }
    auto* grown = static_cast<ocr_segment_area*>(
        ocr_mem_realloc(out->areas, sizeof(ocr_segment_area) * size_t(total), OCR_MEM_HERE));
    // A failed realloc leaves the old block valid and still owned by out; only the new areas are
    // released.
    if (!grown) {
        segment4_free_areas(areas, n);
        *rc = 1;
        return;
    }
    memcpy(grown + out->area_count, areas, sizeof(ocr_segment_area) * size_t(n));
    out->areas = grown;
    out->area_count = int16_t(total);
    // Only the array goes; the character records it pointed to now belong to out.
    ocr_mem_free(areas, OCR_MEM_HERE);
}

void free_lines(ocr_line_record* lines, int count) { ryoiki_s_free_lines(lines, count); }

// Turns the lines of a block into recogniser line records, one array that is also chained through
// next. The characters' marks must index chars. A block without lines gives a null chain and 0.
int make_line_records(ocr_line_record** chain, int* count, const obj* block, int d, const ocr_result_char* chars) {
    *chain = nullptr;
    *count = 0;
    int n = block->children.count;
    if (n <= 0) return 0;
    ocr_line_record* lines = alloc_zero<ocr_line_record>(size_t(n));
    if (!lines) return 1;
    for (int i = 0; i < n; ++i) {
        const obj* line = block->children.items[i];
        ocr_line_record& r = lines[i];
        r.next = i + 1 < n ? &lines[i + 1] : nullptr;
        r.direction = int16_t(d);
        r.x1 = int16_t(line->x1);
        r.y1 = int16_t(line->y1);
        r.x2 = int16_t(line->x2);
        r.y2 = int16_t(line->y2);
        int m = line->children.count;
        r.count = int16_t(m);
        // An empty line keeps its null node and candidate pointers and a count of 0.
        if (m <= 0) continue;
        r.nodes = alloc_zero<ocr_char_node>(size_t(m));
        r.candidates = alloc_zero<ocr_candidate>(size_t(m) * OCR_LINE_CANDIDATE_WORDS);
        if (!r.nodes || !r.candidates) {
            // All n records are passed, though later ones are not filled yet: the zeroed
            // allocation left their pointers null.
            free_lines(lines, n);
            return 1;
        }
        for (int j = 0; j < m; ++j) {
            const obj* c = line->children.items[j];
            ocr_char_node& node = r.nodes[j];
            node.next = j + 1 < m ? &r.nodes[j + 1] : nullptr;
            node.prev = j ? &r.nodes[j - 1] : nullptr;
            node.x = int16_t(c->x1);
            node.y = int16_t(c->y1);
            node.width = int16_t(c->x2 - c->x1);
            node.height = int16_t(c->y2 - c->y1);
            // Each character owns a stride of OCR_LINE_CANDIDATE_WORDS entries; only the first is
            // filled, the others stay zero.
            r.candidates[size_t(j) * OCR_LINE_CANDIDATE_WORDS] = chars[record_of(c)].candidates[0];
        }
    }
    *chain = lines;
    *count = n;
    return 0;
}

// Fills the reference box of each node. It needs the nodes from make_line_records and must run
// before the spaces are inserted. A direction other than 1 or 2 gives 14.
int measure_line_records(ocr_line_record* lines, int count) {
    for (int i = 0; i < count; ++i) {
        ocr_line_record& L = lines[i];
        if (L.direction != 1 && L.direction != 2) return 14;
        // The largest character extent across the line: height for direction 1, width for
        // direction 2. It is needed in full before the first box is made, hence the separate loop.
        int reference = 0;
        for (int j = 0; j < L.count; ++j)
            reference = std::max(reference, int(L.direction == 1 ? L.nodes[j].height : L.nodes[j].width));
        for (int j = 0; j < L.count; ++j) {
            ocr_char_node& n = L.nodes[j];
            // Starts as the character's own left, top, right and bottom; what the call leaves in
            // it becomes the reference box.
            int16_t box[4] = {n.x, n.y, int16_t(n.x + n.width), int16_t(n.y + n.height)};
            segment_make_candidate_box(&L, j, reference, box);
            n.ref_left = box[0];
            n.ref_top = box[1];
            n.ref_right = box[2];
            n.ref_bottom = box[3];
        }
    }
    return 0;
}

// The larger of the dominant size and three quarters of the largest; 0 when none.
int estimate(const ocr_cc_rect* boxes, int n, int mode, int* rc) {
    uint16_t* h = nullptr;
    int top = 0, level = 0;
    *rc = tools_size_histogram_trimmed(boxes, n, mode, &h, &top, &level);
    if (*rc) return 0;
    // The dominant size is searched from size 10 upwards; a histogram without such sizes
    // has none (the recogniser's peak search then answers its largest size instead).
    bool any = false;
    for (int s = 10; s <= top && !any; ++s) any = h[s] != 0;
    int lo = 0, hi = 0;
    int dom = any ? tools_find_histogram_peaks(h, top, level, &lo, &hi, rc) : 0;
    ocr_mem_free(h, OCR_MEM_HERE);
    // With a dominant size of 18 and a top of 30, 3 * 30 / 4 = 22 wins, so many small marks cannot
    // pull the estimate far below the large characters.
    return std::max(dom, 3 * top / 4);
}

// Flattens the characters of all lines into one box list, estimates a typical width and height
// from it and hands both to the space insertion. Failures come back as a status carrying the
// recognition stage.
ocr_status insert_block_spaces(spaceins_output* out, const ocr_line_record* lines, int count, const obj* block, int d) {
    int n = 0;
    // A negative count adds nothing, which matches the filling loop below that does not run for
    // it.
    for (int i = 0; i < count; ++i) n += std::max<int>(0, lines[i].count);
    ocr_cc_rect* boxes = alloc_zero<ocr_cc_rect>(size_t(n));
    ocr_status status = 0;
    if (!boxes) return apitools_make_status(&(status = 1), OCR_STAGE_RECOGNITION);
    int k = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < lines[i].count; ++j, ++k) {
            const ocr_char_node& c = lines[i].nodes[j];
            boxes[k] = {uint16_t(k), uint16_t(c.x), uint16_t(c.y), uint16_t(c.x + c.width), uint16_t(c.y + c.height),
                        0, 0};
        }
    int rc = 0;
    int width = estimate(boxes, n, 2, &rc);
    // The height is estimated only after the width succeeded, so the first error code is the one
    // reported.
    int height = rc ? 0 : estimate(boxes, n, 1, &rc);
    ocr_mem_free(boxes, OCR_MEM_HERE);
    if (rc) return apitools_make_status(&(status = ocr_status(rc)), OCR_STAGE_RECOGNITION);
    if (width == 0 || height == 0) return OCR_STAGE_RECOGNITION | 8;
    // Each corner is packed with x in the low 16 bits and y in the high 16: x = 3, y = 2 give
    // 0x00020003.
    uint32_t r1 = uint32_t(block->x1) | uint32_t(block->y1) << 16, r2 = uint32_t(block->x2) | uint32_t(block->y2) << 16;
    rc = spaceins_insert_spaces(lines, out, r1, r2, d, height, width, 0, 0);
    if (rc) return apitools_make_status(&(status = ocr_status(rc)), OCR_STAGE_RECOGNITION);
    return 0;
}

}  // namespace

// Frees the character records of the first count areas, then the array. Callers with a partly
// filled array pass the number of finished areas.
void segment4_free_areas(ocr_segment_area* areas, int16_t count) {
    if (!areas) return;
    for (int i = 0; i < count; ++i) ocr_mem_free(areas[i].chars, OCR_MEM_HERE);
    ocr_mem_free(areas, OCR_MEM_HERE);
}

// Makes one area per block: line records, reference boxes, inserted spaces, then one character
// record per resulting entry plus an end record. The outputs stay null and 0 unless every block
// succeeds; on success the caller owns the array and each area's records.
int segline_blocks_to_areas(ocr_object_list* blocks, const ocr_result_char* chars, int direction, ocr_point start,
                            ocr_segment_area** areas, int16_t* count) {
    *areas = nullptr;
    *count = 0;
    if (!blocks || blocks->count == 0) return 0;
    const int n = blocks->count;
    ocr_segment_area* out = alloc_zero<ocr_segment_area>(size_t(n));
    if (!out) return 1;
    const int sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start);
    int made = 0;
    ocr_status rc = 0;
    for (int b = 0; b < n && !rc; ++b) {
        const obj* block = blocks->items[b];
        ocr_line_record* lines = nullptr;
        int lineCount = 0;
        rc = ocr_status(make_line_records(&lines, &lineCount, block, direction, chars));
        if (!rc) rc = ocr_status(measure_line_records(lines, lineCount));
        spaceins_output seq{};
        if (!rc) rc = insert_block_spaces(&seq, lines, lineCount, block, direction);
        ocr_result_char* records = nullptr;
        if (!rc) {
            // One record more than the entries, for the end record written after the loop.
            records = alloc_zero<ocr_result_char>(size_t(seq.entry_count) + 1);
            if (!records) rc = 1;
        }
        // The entries carry no link back to the objects, so this cursor walks the block's
        // characters in step with the visible entries. It relies on both having the same order.
        int line = 0, member = 0;
        for (int e = 0; !rc && e < seq.entry_count; ++e) {
            const ocr_result_char& el = seq.entries[e].ch;
            ocr_result_char& r = records[e];
            r.candidates[0] = el.candidates[0];
            r.certainty = el.certainty;
            uint16_t code = el.candidates[0].code;
            if (is_space_or_control(code)) continue;  // both rectangles stay zero
            r.cut_box = el.cut_box;
            // cut_box is relative to the region and is shifted by the start point; box is copied
            // from the caller's record without a shift.
            apitools_offset_rect(&r.cut_box, sx, sy);
            // A loop rather than a single step, so that lines without characters are passed over
            // too.
            while (line < block->children.count && member >= block->children.items[line]->children.count) {
                ++line;
                member = 0;
            }
            // More visible entries than characters in the block means the two sequences have come
            // apart.
            if (line >= block->children.count) {
                rc = 14;
                break;
            }
            r.box = chars[record_of(block->children.items[line]->children.items[member++])].box;
        }
        if (!rc) {
            ocr_result_char& end = records[seq.entry_count];
            end.candidates[0].code = 12;
            end.certainty = 1;
            // made grows only once an area's records are complete, so the cleanup after the loop
            // frees exactly the finished ones.
            ocr_segment_area& a = out[made++];
            a.kind = 0;
            a.x1 = int16_t(block->x1 + sx);
            a.y1 = int16_t(block->y1 + sy);
            a.x2 = int16_t(block->x2 + sx);
            a.y2 = int16_t(block->y2 + sy);
            a.direction = BYTE(direction);
            a.attribute = 0;
            a.chars = records;
        } else {
            // These records have not been handed to an area yet, so the cleanup after the loop
            // would not reach them.
            ocr_mem_free(records, OCR_MEM_HERE);
        }
        ocr_mem_free(seq.entries, OCR_MEM_HERE);
        free_lines(lines, lineCount);
    }
    if (rc) {
        segment4_free_areas(out, int16_t(made));
        return int(rc);
    }
    *areas = out;
    *count = int16_t(made);
    return 0;
}

// Repeatedly takes the first box, in sorted order, that no remaining box precedes. Sorting by y1
// for direction 1 and by x1 otherwise settles which of several free boxes comes first. Returns 14
// if boxes precede each other in a circle, and 1 when memory runs out.
int segline_order_top_left(ocr_object_list* list, int direction) {
    if (!list || list->count <= 1) return 0;
    const int n = list->count;
    obj** items = list->items;
    qsort(items, size_t(n), sizeof(obj*), direction == 1 ? segline_compare_y1 : segline_compare_x1);
    std::vector<int> preceders(size_t(n), 0);
    std::vector<char> taken(size_t(n), 0);
    std::vector<obj*> ordered;
    try {
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (y != x && precedes(items[y], items[x])) ++preceders[size_t(x)];
        ordered.reserve(size_t(n));
        for (int k = 0; k < n; ++k) {
            int chosen = -1;
            for (int x = 0; x < n && chosen < 0; ++x)
                if (!taken[size_t(x)] && preceders[size_t(x)] == 0) chosen = x;
            // Each remaining box still waits for another, as happens when two of them touch or
            // overlap.
            if (chosen < 0) return 14;
            taken[size_t(chosen)] = 1;
            ordered.push_back(items[chosen]);
            // Taking a box releases those that waited for it; the counts then cover only boxes not
            // yet taken.
            for (int x = 0; x < n; ++x)
                if (!taken[size_t(x)] && precedes(items[chosen], items[x])) --preceders[size_t(x)];
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // The order is written back only when complete. After a failure the list holds the same
    // objects, merely sorted.
    for (int i = 0; i < n; ++i) items[i] = ordered[size_t(i)];
    return 0;
}

// Cuts an ordered list into runs of neighbours and appends one object per run to out, with the
// run's items as children in their order. It serves twice: characters into lines, then lines into
// blocks with the other direction. With a direction other than 1 or 2 each item becomes its own
// run.
int segline_group_runs(ocr_object_list* ordered, ocr_object_list* out, int direction) {
    if (!ordered || !out || ordered->count == 0) return 0;
    const int n = ordered->count;
    obj** items = ordered->items;
    std::vector<int> run;
    try {
        // 0 marks items without a run yet; the run numbers start at 1.
        run.assign(size_t(n), 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    int current = 1;
    run[0] = 1;
    ocr_layout_box R{items[0]->x1, items[0]->y1, items[0]->x2, items[0]->y2};
    for (int i = 1; i < n; ++i) {
        const obj* o = items[i];
        bool continues = false;
        if (direction == 1)
            continues = R.y2 >= o->y1 && o->y2 >= R.y1 && o->x2 >= R.x1;
        else if (direction == 2)
            continues = R.x2 >= o->x1 && o->x2 >= R.x1 && o->y2 >= R.y1;
        if (continues) {
            // The box the run would have with this item. If it touches an item outside the run,
            // earlier or later in the list, the item starts a new run instead. Otherwise joining
            // two distant words could swallow something lying between them.
            ocr_layout_box G{std::min(R.x1, o->x1), std::min(R.y1, o->y1), std::max(R.x2, o->x2),
                             std::max(R.y2, o->y2)};
            for (int k = 0; k < n && continues; ++k) {
                if (k == i || run[size_t(k)] == current) continue;
                const obj* p = items[k];
                if (p->x1 <= G.x2 && p->x2 >= G.x1 && p->y1 <= G.y2 && p->y2 >= G.y1) continues = false;
            }
            if (continues) {
                run[size_t(i)] = current;
                R = G;
                continue;
            }
        }
        run[size_t(i)] = ++current;
        R = {o->x1, o->y1, o->x2, o->y2};
    }
    // Numbers are given in list order, so the items of a run are adjacent and one forward scan
    // finds each run.
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && run[size_t(j)] == run[size_t(i)]) ++j;
        obj* g = segline_new_object_with_box(kRunKind, OCR_STATE_ATTACHED, uint16_t(direction), items[i]->x1,
                                             items[i]->y1, items[i]->x2, items[i]->y2);
        bool failed = !g;
        for (int k = i; !failed && k < j; ++k) {
            if (segline_list_append(&g->children, items[k])) failed = true;
            g->x1 = std::min(g->x1, items[k]->x1);
            g->y1 = std::min(g->y1, items[k]->y1);
            g->x2 = std::max(g->x2, items[k]->x2);
            g->y2 = std::max(g->y2, items[k]->y2);
        }
        if (!failed && segline_list_append(out, g)) failed = true;
        if (failed) {
            segline_free_object(g);
            // A failure empties out completely, so no partial grouping remains.
            segline_free_object_list(out);
            return 1;
        }
        i = j;
    }
    return 0;
}

// Rebuilds one extracted block from its component boxes alone: the boxes are ordered and grouped
// into lines along the text, the lines are ordered and grouped into blocks across it, and each
// result becomes an area. One block can therefore yield several areas.
int segline_block_to_areas(obj* block, const ocr_result_char* chars, ocr_point start, ocr_segment_area** areas,
                           int16_t* count) {
    *areas = nullptr;
    *count = 0;
    // Any direction other than 2 is handled as horizontal.
    int d = block->direction == 2 ? 2 : 1;
    ocr_object_list Q{}, lines{}, blocks{};
    lists_guard guard{{&Q, &lines, &blocks}};
    for (int l = 0; l < block->children.count; ++l) {
        const obj* line = block->children.items[l];
        for (int c = 0; line && c < line->children.count; ++c) {
            const obj* ch = line->children.items[c];
            for (int k = 0; ch && k < ch->children.count; ++k) {
                const obj* box = ch->children.items[k];
                if (!box || box->kind != OCR_KIND_COMPONENT) continue;
                obj* copy = copy_of(box);
                if (!copy) return 1;
                if (segline_list_append(&Q, copy)) {
                    segline_free_object(copy);
                    return 1;
                }
            }
        }
    }
    if (Q.count == 0) return 0;
    int rc = segline_order_top_left(&Q, d);
    if (!rc) rc = segline_group_runs(&Q, &lines, d);
    // Must come before the lines are ordered: two lines that touch precede each other, and the
    // ordering would end with 14.
    if (!rc) rc = segline_resolve_overlaps(&lines);
    // Lines of horizontal text are stacked vertically, so grouping them needs the opposite rule:
    // overlapping x ranges instead of overlapping y ranges.
    const int d2 = d == 1 ? 2 : 1;
    if (!rc) rc = segline_order_top_left(&lines, d2);
    if (!rc) rc = segline_group_runs(&lines, &blocks, d2);
    if (!rc) rc = segline_blocks_to_areas(&blocks, chars, d, start, areas, count);
    return rc;
}

// Marks the boxes reachable through blocks, lines and characters, then attaches each unmarked one
// to the hierarchy. lost receives the number of unmarked boxes met.
int segline_add_lost_units(ocr_object_list* boxes, ocr_object_list* characters, ocr_object_list* lines,
                           ocr_object_list* blocks, int* lost) {
    *lost = 0;
    if (!boxes) return 0;
    // excluded serves as the mark here, so values left from earlier steps are cleared first.
    for (int i = 0; i < boxes->count; ++i) boxes->items[i]->excluded = 0;
    for (int b = 0; blocks && b < blocks->count; ++b)
        for (obj* line : std::vector<obj*>(blocks->items[b]->children.items,
                                           blocks->items[b]->children.items + blocks->items[b]->children.count))
            for (int c = 0; line && c < line->children.count; ++c) {
                obj* ch = line->children.items[c];
                for (int k = 0; ch && k < ch->children.count; ++k)
                    if (ch->children.items[k]) ch->children.items[k]->excluded = 1;
            }
    for (int i = 0; i < boxes->count; ++i) {
        obj* o = boxes->items[i];
        if (o->excluded) continue;
        ++*lost;
        if (segline_attach_to_hierarchy(o, characters, lines, blocks)) return 1;
    }
    return 0;
}

// Turns recognised characters into text areas: hint rectangles become separators, characters
// become component boxes, the strict extraction groups them, lost boxes are attached, and each
// block is rebuilt as areas. A null request gives an empty result and 0.
int segline_textblock_emf(int width, int height, const ocr_result_char* chars, int count, ocr_segment_result* out,
                          const ocr_image_args* request) {
    // out is cleared without freeing, so it must not own areas on entry.
    memset(out, 0, sizeof *out);
    if (!request) return 0;
    const int sx = OCR_POINT_X(request->start), sy = OCR_POINT_Y(request->start);
    ocr_object_list seps{}, boxes{}, C{}, L{}, B{};
    lists_guard guard{{&seps, &boxes, &C, &L, &B}};
    // The count is read as a signed 16-bit value; a negative one means no hints.
    const int hints = request->rects ? std::max(0, int(int16_t(request->rect_count))) : 0;
    for (int i = 0; i < hints; ++i) {
        const ocr_rect& r = request->rects[i];
        // Hints are moved into region coordinates and cut at 0: a left edge of 5 with a start of
        // 20 becomes 0, not a wrapped unsigned value.
        obj* o = segline_new_object_with_box(OCR_KIND_FIGURE, OCR_STATE_ATTACHED, OCR_DIR_NONE,
                                             uint16_t(std::max(0, r.left - sx)), uint16_t(std::max(0, r.top - sy)),
                                             uint16_t(std::max(0, r.right - sx)), uint16_t(std::max(0, r.bottom - sy)));
        if (!o) return 1;
        if (segline_list_append(&seps, o)) {
            segline_free_object(o);
            return 1;
        }
    }
    int rc = segline_make_char_objects(chars, count, width, height, request, &seps, &boxes);
    if (rc) return rc;
    segline_extract_args args{&boxes, &C, &L, &B, &seps, int32_t(request->resolution_and_stride), 2};
    rc = segline_extract_text_lines_strict(&args);
    // Negative results of the extraction are reported as 14, positive ones pass through.
    if (rc) return rc < 0 ? 14 : rc;
    int lost = 0;
    rc = segline_add_lost_units(&boxes, &C, &L, &B, &lost);
    if (rc) return rc;
    // Newly attached boxes may overlap others, and the ordering of a block's characters fails on
    // overlaps.
    if (lost) {
        rc = segline_resolve_overlaps(&boxes);
        if (rc) return rc;
        for (int i = 0; i < boxes.count;) {
            obj* o = boxes.items[i];
            // A box without width or height is dropped. It leaves its parent's children before it
            // is freed, so that the later walk over the block does not meet a dangling pointer.
            if (o->x1 == o->x2 || o->y1 == o->y2) {
                if (o->parent) segline_list_remove(&o->parent->children, o);
                segline_list_remove(&boxes, o);
                segline_free_object(o);
            } else {
                // The index moves only when nothing was removed, since removal brings the next box
                // to the current position.
                ++i;
            }
        }
    }
    for (int b = 0; !rc && b < B.count; ++b) {
        ocr_segment_area* areas = nullptr;
        int16_t n = 0;
        rc = segline_block_to_areas(B.items[b], chars, request->start, &areas, &n);
        append_areas(out, areas, n, &rc);
    }
    if (rc) {
        // No partial result: areas from blocks already finished are released with the rest.
        segment4_free_areas(out->areas, out->area_count);
        memset(out, 0, sizeof *out);
    }
    return rc;
}

// Gives each character flagged 0 its own area, appended to result. Flags must be 0 or 1: another
// value is not counted in n but still gets an area, so the count check at the end answers 14.
int segline_make_textblocks_from_chars(const ocr_result_char* chars, int count, uint32_t* flags,
                                       ocr_segment_result* result) {
    if (!chars || !flags || !result || count <= 0) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        uint16_t code = chars[i].candidates[0].code;
        // Blanks are flagged as done in the caller's array, so they get no area and the caller can
        // see it.
        if (flags[i] == 0 && (code == 0x0020 || code == 0x8140)) flags[i] = 1;
        if (flags[i] == 0) ++n;
    }
    if (n == 0) return 0;
    std::vector<ocr_segment_area> made;
    int rc = 0;
    for (int i = 0; i < count && !rc; ++i) {
        if (flags[i] == 1) continue;
        ocr_object_list C{}, L{}, B{};
        lists_guard guard{{&C, &L, &B}};
        const ocr_rect& r = chars[i].box;
        obj* box = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, OCR_DIR_NONE, r.left, r.top,
                                               r.right, r.bottom);
        if (!box) {
            rc = 1;
            break;
        }
        // The mark links the object to its record, as segline_blocks_to_areas looks characters up
        // by it.
        box->mark = int16_t(i);
        rc = segline_attach_to_hierarchy(box, &C, &L, &B);
        if (!rc && C.count != 1) rc = 14;
        if (!rc) {
            C.items[0]->mark = int16_t(i);
            // The line holds the character itself; its mark names the record.
            ocr_segment_area* areas = nullptr;
            int16_t k = 0;
            // The boxes were taken from the records as they are, so the start point is 0 and no
            // offset is added.
            rc = segline_blocks_to_areas(&B, chars, 1, 0, &areas, &k);
            if (!rc && k != 1) {
                segment4_free_areas(areas, k);
                rc = 14;
            }
            if (!rc) {
                try {
                    // Copies the area together with its records pointer; made owns the records
                    // from here, and only the array is freed below.
                    made.push_back(areas[0]);
                } catch (const std::bad_alloc&) {
                    segment4_free_areas(areas, k);
                    rc = 1;
                }
                if (!rc) ocr_mem_free(areas, OCR_MEM_HERE);
            }
        }
        // The guard covers only the three lists, so the box is freed by hand on success and
        // failure alike.
        segline_free_object(box);
    }
    // Nothing reaches result unless every counted character produced its area.
    if (!rc && int(made.size()) != n) rc = 14;
    if (!rc) {
        int total = std::max<int>(0, result->area_count) + n;
        auto* grown = static_cast<ocr_segment_area*>(
            ocr_mem_realloc(result->areas, sizeof(ocr_segment_area) * size_t(total), OCR_MEM_HERE));
        if (!grown || total > 32767) {
            // After a successful realloc the old pointer is invalid, so the new one is stored even
            // though the total is refused; area_count keeps its old value.
            if (grown) result->areas = grown;
            rc = 1;
        } else {
            memcpy(grown + std::max<int>(0, result->area_count), made.data(), sizeof(ocr_segment_area) * made.size());
            result->areas = grown;
            result->area_count = int16_t(total);
            return 0;
        }
    }
    // Reached only on failure: the records are still owned by made, while the areas result had
    // before stay in place.
    for (ocr_segment_area& a : made) ocr_mem_free(a.chars, OCR_MEM_HERE);
    return rc;
}
