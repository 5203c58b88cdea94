// Lattice operations of the line readers: merging the pieces of vertical lines, elementary
// nodes, character cells and the classification of the nodes.
#include <string.h>

#include <algorithm>

#include "charpost.h"
#include "globaldata.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "search_line.h"
#include "tools.h"

// Turns a line's linked character boxes into lattice nodes and has the nodes read into candidate
// lists. Pieces between full-size characters of a vertical line can be joined first;
// lattice_make_elementary_nodes then gives one node per box, and the classifying functions compute
// each node's cell from the neighbouring boxes and call the reader. Node indices are positions in
// the line's list, so that list must stay the same between building and classifying. Reading goes
// through this pointer, which starts as search_line_recognize_char.
int (*kdrec2_read_char)(const uint16_t[4], ocr_cand_entry*, const uint8_t*, int, int, int, int*,
                        const ocr_code_restriction*, ocr_read_options*, ocr_work_area*) = search_line_recognize_char;

// Takes each stretch between two successive full-size characters f and c and replaces its pieces
// by one box when the free space is about one character of size a. The input list itself is
// relinked, and out needs room for the nodes that remain.
void lattice_merge_between_full_chars(ocr_char_node* first, int a, int* count, ocr_char_node* out) {
    *count = 0;
    ocr_char_node* f = first;
    while (f && !is_full_char_vertical(f->width, f->height, a)) f = f->next;
    while (f) {
        ocr_char_node* c = f->next;
        // k counts the steps from f to c, so k - 1 pieces lie between them.
        int k = 1;
        while (c && !is_full_char_vertical(c->width, c->height, a)) {
            c = c->next;
            ++k;
        }
        if (!c) break;
        if (k > 2) {
            // With a = 40 the limits are -8 and 10. If f has y 100 and height 38 and c has y 180,
            // 42 rows are free, gap is 42 - 40 + 2 = 4 and the pieces may be united.
            const int16_t gap = int16_t(c->y - f->y - f->height - a + 2);
            bool unite = int16_t(-a / 5) < gap && gap < int16_t(a / 4);
            if (unite && k == 3) {
                const ocr_char_node* p1 = f->next;
                const ocr_char_node* p2 = p1->next;
                unite = p2->y - p1->y - p1->height + 1 <= a / 6 || (p1->height <= a / 3 && p2->height <= a / 3);
            }
            if (unite) {
                ocr_char_node* p = f->next;
                ocr_char_node* q = c->prev ? c->prev : p;
                for (ocr_char_node* r = p; r != c; r = r->next) q = r;  // the last piece in list order
                // Computed before p->x moves, because p->width is still measured from the old x.
                const int right = std::max(p->x + p->width, q->x + q->width) - 1;
                p->x = std::min(p->x, q->x);
                p->width = int16_t(right - p->x + 1);
                p->height = int16_t(q->y + q->height - p->y);
                p->next = c;
                c->prev = p;
            }
        }
        f = c;
    }
    int n = 0;
    for (const ocr_char_node* r = first; r; r = r->next) out[n++] = *r;
    // The copied links still point into the old list, so they are rebuilt within out.
    for (int i = 0; i < n; ++i) {
        out[i].next = i + 1 < n ? &out[i + 1] : nullptr;
        out[i].prev = i ? &out[i - 1] : nullptr;
    }
    *count = n;
}

int lattice_make_elementary_nodes(ocr_cand_node* lattice, int capacity, const ocr_char_node* first) {
    int n = 0;
    for (const ocr_char_node* c = first; c; c = c->next) ++n;
    // Checked before anything is written, so a lattice that is too small stays untouched.
    if (n > capacity) return -1;
    n = 0;
    for (const ocr_char_node* c = first; c; c = c->next, ++n) {
        ocr_cand_node& e = lattice[n];
        e.first = e.last = int16_t(n);
        e.x1 = c->x;
        e.y1 = c->y;
        e.x2 = int16_t(c->x + c->width - 1);
        e.y2 = int16_t(c->y + c->height - 1);
    }
    return n;
}

namespace {

// Along and across extents of a character node of a line of the given direction.
struct extent {
    int along1, along2, across1, across2;
};
extent extent_of(const ocr_char_node* c, bool vertical) {
    const int x2 = c->x + c->width - 1, y2 = c->y + c->height - 1;
    return vertical ? extent{c->y, y2, c->x, x2} : extent{c->x, x2, c->y, y2};
}

}  // namespace

// Finds the extent across the line first, from the line's thickness, the ink and the limit m. The
// extent along the line is then stretched towards the across size e, held between the neighbouring
// boxes. A run already as long as e keeps its own ends.
void kdrec2_make_candidate_box(const ocr_cand_node* node, int16_t cell[4], const ocr_line_record* line, int,
                               int m) {
    const bool vertical = line->direction == 2;
    const int L1 = vertical ? line->x1 : line->y1, L2 = vertical ? line->x2 : line->y2;
    // The run's nodes, and the ones before and after it.
    const ocr_char_node* before = nullptr;
    const ocr_char_node* c = line->nodes;
    for (int k = 0; c && k < node->first; ++k) {
        before = c;
        c = c->next;
    }
    const ocr_char_node* runFirst = c;
    const ocr_char_node* runLast = c;
    int g = 0x7FFF, h = -0x8000;
    for (int k = node->first; c && k <= node->last; ++k, c = c->next) {
        const extent x = extent_of(c, vertical);
        g = std::min(g, x.across1);
        h = std::max(h, x.across2);
        runLast = c;
    }
    const ocr_char_node* after = c;
    int start = L1, end = L2, e = L2 - L1 + 1;
    // A run that starts past the end of the list has no boxes to measure, so the node's ink box
    // becomes the cell.
    if (!runFirst) {
        cell[0] = node->x1, cell[1] = node->y1, cell[2] = node->x2, cell[3] = node->y2;
        return;
    }
    if (m < e) {
        const int e1 = h - g + 1;
        if (e1 < m) {
            const int room = (g - L1) + (L2 - h);
            if (room > 0) {
                start = g - (m - e1) * (g - L1) / room;
                end = h + (m - e1) * (L2 - h) / room;
            } else {
                start = g;
                end = h;
            }
            e = end - start + 1;
        } else {
            start = g;
            end = h;
            e = e1;
        }
    }
    const int f = extent_of(runFirst, vertical).along1, t = extent_of(runLast, vertical).along2;
    const int l = t - f + 1;
    // Where a neighbour is missing, a limit derived from e stands in for it, so a short run can
    // still grow. Ink 50..59 with e = 30 gives p = 29 and q = 80.
    const int p = before ? extent_of(before, vertical).along2 : (l < e ? std::max(0, t - e) : f);
    const int q = after ? extent_of(after, vertical).along1 : (l < e ? f + e : t);
    int a1 = f, a2 = t;
    if (l < e) {
        const int r = q - p - 1;
        if (e < r) {
            // With those numbers r is 50, and 20 pixels are missing with 20 free on each side, so
            // the cell becomes 40..69, exactly e long.
            a1 = f - (f - p - 1) * (e - l) / (r - l);
            a2 = t + (q - t - 1) * (e - l) / (r - l);
        } else {
            a1 = p + 1;
            a2 = q - 1;
        }
    }
    if (vertical) {
        cell[0] = int16_t(start), cell[2] = int16_t(end), cell[1] = int16_t(a1), cell[3] = int16_t(a2);
    } else {
        cell[1] = int16_t(start), cell[3] = int16_t(end), cell[0] = int16_t(a1), cell[2] = int16_t(a2);
    }
}

namespace {

constexpr uint32_t kSmallMarkBits = 0x0040 | 0x0400 | 0x1000;

bool by_distance_then_code(const ocr_cand_entry& a, const ocr_cand_entry& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.code < b.code;
}

// One node read into `list` (70 entries) by one or two passes; 0 or the reader's status.
int read_node(const ocr_cand_node& n, ocr_cand_entry* list, ocr_cand_entry* scratch, const uint8_t* image,
              int stride, int maxHeight, const ocr_code_restriction* restriction, ocr_work_area* work,
              int32_t* distance) {
    // The reader gets the ink box; the cell serves the small-mark test and is kept in the node.
    const uint16_t box[4] = {uint16_t(n.x1), uint16_t(n.y1), uint16_t(n.x2), uint16_t(n.y2)};
    const bool twoPasses = work->thread->option_flags & OCR_OPT_WIDE_CANDIDATES;
    ocr_read_options ro{0, 0, OCR_LATTICE_CANDIDATES, nullptr};
    int status = 0;
    if (!twoPasses) {
        *distance = uint16_t(
            kdrec2_read_char(box, list, image, stride, OCR_LATTICE_CANDIDATES, maxHeight, &status, restriction, &ro, work));
        return status;
    }
    // scratch is reused from node to node, and leftovers of the previous one would otherwise join
    // the merge.
    memset(scratch, 0, 2 * OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
    const uint16_t d0 = uint16_t(
        kdrec2_read_char(box, scratch, image, stride, OCR_LATTICE_CANDIDATES, maxHeight, &status, nullptr, &ro, work));
    if (status) return status;
    const int confidence = int(tools_candidate_confidence(reinterpret_cast<const uint16_t*>(scratch)) * 1000.0f);
    if (ro.size_class == 5 || confidence > 800) {
        memcpy(list, scratch, OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
        *distance = d0;
        return 0;
    }
    ro.norm_mode = 1;
    const uint16_t d1 = uint16_t(kdrec2_read_char(box, scratch + OCR_LATTICE_CANDIDATES, image, stride,
                                                  OCR_LATTICE_CANDIDATES, maxHeight, &status, nullptr, &ro, work));
    if (status) return status;
    *distance = std::min(d0, d1);
    // Empty places with distance 0 sort to the front, so the copy below must scan both halves
    // instead of taking the first entries.
    std::stable_sort(scratch, scratch + 2 * OCR_LATTICE_CANDIDATES, by_distance_then_code);
    memset(list, 0, OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
    // Empty places (code 0) drop out; a real candidate of distance 0 stays.
    int k = 0;
    for (int i = 0; i < 2 * OCR_LATTICE_CANDIDATES && k < OCR_LATTICE_CANDIDATES; ++i)
        if (scratch[i].code != 0) list[k++] = scratch[i];
    return 0;
}

bool small_mark(const ocr_cand_node& n, const int16_t cell[4]) {
    const int16_t black[4] = {n.x1, n.y1, n.x2, n.y2};
    return charpost_is_small_box(black, cell, 0, 0, 0.35f) != 0;
}

// Narrows the category word to its small-mark bits for one node; restores it when done.
struct category_narrowing {
    ocr_thread_data* t;
    uint32_t saved;
    category_narrowing(ocr_thread_data* th, bool small) : t(th), saved(th->category_mask) {
        // A category word with none of these bits is left whole, as masking would turn it into 0.
        // With 0x0043 the reader sees 0x0040.
        if (small && (saved & kSmallMarkBits)) t->category_mask = saved & kSmallMarkBits;
    }
    // Runs at the end of each loop pass, also on continue and break, so the narrowing of one node
    // does not reach the next.
    ~category_narrowing() { t->category_mask = saved; }
};

// Gives node i its candidate list and its cell, the box it is read in.
void place_node(ocr_cand_node& n, int i, ocr_cand_entry* lists, int16_t cell[4], const ocr_line_record* line,
                int charSize, int maxHeight) {
    // lists must hold count times OCR_LATTICE_CANDIDATES entries; the node merely points at its
    // slice.
    n.candidates = lists + size_t(i) * OCR_LATTICE_CANDIDATES;
    kdrec2_make_candidate_box(&n, cell, line, charSize, maxHeight);
    n.cx1 = cell[0], n.cy1 = cell[1], n.cx2 = cell[2], n.cy2 = cell[3];
}

}  // namespace

int kdrec2_classify_nodes(ocr_cand_node* nodes, int count, ocr_cand_entry* lists, const ocr_line_record* line, int,
                          const uint8_t* image, int stride, int charSize, int maxHeight,
                          const ocr_code_restriction* restriction, ocr_work_area* work) {
    ocr_cand_entry* scratch = nullptr;
    if (work->thread->option_flags & OCR_OPT_WIDE_CANDIDATES) {
        scratch = static_cast<ocr_cand_entry*>(
            ocr_mem_calloc(2 * OCR_LATTICE_CANDIDATES, sizeof(ocr_cand_entry), OCR_MEM_HERE));
        if (!scratch) return 1;
    }
    int rc = 0;
    for (int i = 0; i < count && !rc; ++i) {
        ocr_cand_node& n = nodes[i];
        int16_t cell[4];
        place_node(n, i, lists, cell, line, charSize, maxHeight);
        category_narrowing narrow(work->thread, small_mark(n, cell));
        rc = read_node(n, n.candidates, scratch, image, stride, maxHeight, restriction, work, &n.distance);
    }
    ocr_mem_free(scratch, OCR_MEM_HERE);
    return rc;
}

// Reads again just the nodes that are small marks and writes the results into the line's own
// candidate rows. The nodes' lists are assigned but not filled here, and with a code restriction
// nothing is done.
int kdrec2_classify_cut_nodes(ocr_cand_node* nodes, int count, ocr_cand_entry* lists, ocr_line_record* line,
                              int ncand, const uint8_t* image, int stride, int charSize, int maxHeight,
                              const ocr_code_restriction* restriction, ocr_work_area* work) {
    if (restriction) return 0;
    auto* scratch = static_cast<ocr_cand_entry*>(
        ocr_mem_calloc(3 * OCR_LATTICE_CANDIDATES, sizeof(ocr_cand_entry), OCR_MEM_HERE));
    if (!scratch) return 1;
    // The first two parts are the halves read_node merges; the third receives its list.
    ocr_cand_entry* list = scratch + 2 * OCR_LATTICE_CANDIDATES;
    int rc = 0;
    for (int i = 0; i < count && !rc; ++i) {
        ocr_cand_node& n = nodes[i];
        int16_t cell[4];
        place_node(n, i, lists, cell, line, charSize, maxHeight);
        n.distance = 0;
        if (!small_mark(n, cell)) continue;
        category_narrowing narrow(work->thread, true);
        memset(list, 0, OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
        rc = read_node(n, list, scratch, image, stride, maxHeight, nullptr, work, &n.distance);
        if (rc) break;
        charpost_pack_candidates(list, OCR_LATTICE_CANDIDATES);
        // n.first is used as the character's row in the line. If ncand exceeds
        // OCR_LATTICE_CANDIDATES, the rest of the row keeps its former entries.
        if (line->candidates && n.first < line->count)
            memcpy(line->candidates + size_t(n.first) * size_t(ncand), list,
                   size_t(std::min(ncand, int(OCR_LATTICE_CANDIDATES))) * sizeof(ocr_cand_entry));
    }
    ocr_mem_free(scratch, OCR_MEM_HERE);
    return rc;
}
