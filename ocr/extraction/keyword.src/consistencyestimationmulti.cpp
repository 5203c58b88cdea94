// Multi-line keyword estimation, the area table and the cell numbers.
#include <stdlib.h>
#include <string.h>

#include "extractword.src/clique.h"
#include "keyword.src/estimation.h"

namespace {

struct Rect {
    int32_t lo, hi, cross_lo, cross_hi;  // along and across the writing direction
};
// For a box with left 10, top 20, right 50 and bottom 40, horizontal writing gives lo 10, hi 50
// and cross 20 to 40; vertical writing swaps the two pairs. Passing the opposite flag, as
// block_links does, makes lo and hi run across the text lines.
Rect oriented(const ocr_rect& r, bool vertical) {
    return vertical ? Rect{r.top, r.bottom, r.left, r.right} : Rect{r.left, r.right, r.top, r.bottom};
}

// Widens u in place, so u must already hold a real box; the caller starts it with the first
// member's box.
void unite(ocr_rect* u, const ocr_rect& r) {
    u->left = r.left < u->left ? r.left : u->left;
    u->top = r.top < u->top ? r.top : u->top;
    u->right = r.right > u->right ? r.right : u->right;
    u->bottom = r.bottom > u->bottom ? r.bottom : u->bottom;
}

bool labels_char(const keyword_char& k, int32_t page) {
    for (int32_t i = 0; i < k.label_count; ++i)
        if (k.label_target[i] == page) return true;
    return false;
}

// Takes the fragment's members in keyword order from position *pos on; false when one is
// left over.
bool take_in_order(const keyword_match* m, const int32_t* row, int32_t size, int32_t* pos) {
    // Members are compared by page character and not by label index, so a keyword character
    // matches if one of its own labels lies on the member's page character. On return *pos stands
    // just behind the last match, which lets a second fragment continue from there.
    int32_t held = 0;
    for (; *pos < m->char_count && held < size; ++*pos)
        if (labels_char(m->chars[*pos], m->label_target[row[held]])) ++held;
    return held == size;
}

// Links two fragments that can be successive lines of one keyword occurrence: they overlap along
// the writing direction, one lies wholly beyond the other across it, the distance and sizes fit,
// and their members follow each other in the keyword. Only ones are written, so the matrix must
// come in zeroed.
void block_links(const keyword_match* m, const int32_t* rows, int32_t width, int32_t n, const int32_t* sizes,
                 const ocr_rect* boxes, int32_t gap_factor, int32_t size_ratio, int32_t* matrix, bool vertical) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            if (i == j) continue;
            // Across the writing direction j follows i (below; in vertical writing to the right).
            const Rect a = oriented(boxes[i], !vertical), b = oriented(boxes[j], !vertical);
            if (!(a.cross_lo < b.cross_hi && a.cross_hi > b.cross_lo)) continue;
            if (!(a.hi < b.lo)) continue;
            const int64_t ha = a.hi - a.lo, hb = b.hi - b.lo, gap = b.lo - a.hi;
            // The gap is refused when it is too large for both fragments, so the larger one
            // decides. With factor 5, sizes 20 and 30 and a gap of 120, the limit of 100 is passed
            // but 150 is not, and the pair stays.
            if (gap > gap_factor * ha && gap > gap_factor * hb) continue;
            // With ratio 2, sizes 20 and 40 are accepted and 20 and 41 are not.
            if (ha > size_ratio * hb || hb > size_ratio * ha) continue;
            // One position runs through both calls: if fragment i uses keyword characters 0 and 1,
            // the members of j must be found from character 2 on. This keeps the keyword order
            // across the line break.
            int32_t pos = 0;
            if (!take_in_order(m, rows + int64_t(i) * width, sizes[i], &pos)) continue;
            if (!take_in_order(m, rows + int64_t(j) * width, sizes[j], &pos)) continue;
            // The link is entered in both directions, although the geometric test can hold for one
            // order of the pair only.
            matrix[int64_t(i) * n + j] = matrix[int64_t(j) * n + i] = 1;
        }
}

// A growing list of int32 rows on the engine allocator.
struct Rows {
    // width has to be set before the first add, since it fixes both the allocation and the row
    // offsets.
    int32_t* data = nullptr;
    int32_t width = 0;
    int64_t count = 0, capacity = 0;
    ~Rows() { EXT_FREE(data); }
    // Returns a new row filled with -1, so a row with fewer members than width ends at its first
    // negative entry. Growing may move the block, so a returned row pointer is good only until the
    // next add.
    int32_t* add() {
        if (count == capacity) {
            const int64_t grown = capacity ? capacity * 2 : 32;
            void* p = ocr_mem_realloc(data, size_t(grown * width) * sizeof(int32_t), OCR_MEM_HERE);
            if (!p) return nullptr;
            data = static_cast<int32_t*>(p);
            capacity = grown;
        }
        int32_t* row = data + count++ * width;
        for (int32_t i = 0; i < width; ++i) row[i] = -1;
        return row;
    }
    int32_t* at(int64_t i) const { return data + i * width; }
};

ocr_status clique_status(ocr_status s) {
    if (s == kExtCliqueNoMemory) return kExtNoMemory;
    return s == kExtOk ? kExtOk : kExtFailed;
}

// The fragments of one area: cliques of its labels, block by block.
ocr_status area_fragments(const int32_t* matrix, int32_t n, const int32_t* group, int32_t size, Rows* fragments) {
    // The labels are cut into blocks of at most kLabelBlock, and no fragment spans two of them.
    // The caller therefore sorts large groups across the writing direction beforehand.
    for (int32_t from = 0; from < size; from += kLabelBlock) {
        const int32_t block = size - from < kLabelBlock ? size - from : kLabelBlock;
        int32_t* sub = EXT_MALLOC(int32_t, int64_t(block) * block);
        if (!sub) return kExtNoMemory;
        for (int32_t i = 0; i < block; ++i)
            for (int32_t j = 0; j < block; ++j)
                sub[int64_t(i) * block + j] = matrix[int64_t(group[from + i]) * n + group[from + j]];
        int32_t count = 0;
        int32_t* rows = nullptr;
        const ocr_status s = clique_status(ext_clique(block, sub, &count, &rows, kCliqueCap));
        EXT_FREE(sub);
        if (s) return s;
        for (int32_t r = 0; r < count; ++r) {
            int32_t* out = fragments->add();
            if (!out) {
                EXT_FREE(rows);
                return kExtNoMemory;
            }
            const int32_t* row = rows + int64_t(r) * (block + 1);
            // The clique's positions count within the block; adding from and going through group
            // turns them into global label indices, which the later steps expect.
            for (int32_t k = 0; k < block && row[k] >= 0; ++k) out[k] = group[from + row[k]];
        }
        EXT_FREE(rows);
    }
    return kExtOk;
}

// One candidate: fragments (indexes into the area's fragment list) in reading order.
struct Candidate {
    int64_t first;  // into the candidate fragment list
    int32_t count;
    // Keyword characters reached by the candidate's members, filled in by write_multi_slots.
    int32_t covered;
};

// Walks the candidate's members with one running keyword position; place(c, label) for each
// member that reaches a keyword character. The covered count.
template <class Place>
int32_t walk(const keyword_match* m, const Rows& fragments, const int32_t* sizes, const int64_t* list, int32_t count,
             Place&& place) {
    // pos is the next unused keyword character and end the number of labels owned by the
    // characters passed so far, so a label belongs to the current one as soon as it is below end.
    // With label counts 2, 1 and 2, the members 1 and 3 go to characters 0 and 2, and covered is
    // 2.
    int32_t pos = 0, covered = 0;
    int64_t end = 0;
    for (int32_t f = 0; f < count; ++f) {
        const int32_t* row = fragments.at(list[f]);
        for (int32_t k = 0; k < sizes[list[f]]; ++k) {
            const int32_t g = row[k];
            while (pos < m->char_count) {
                // A character is used up once looked at, so it receives at most one member. When
                // the keyword is exhausted, the remaining members are not counted.
                const int32_t c = pos++;
                end += m->chars[c].label_count;
                if (g < end) {
                    place(c, g);
                    ++covered;
                    break;
                }
            }
        }
    }
    return covered;
}

// Owns the two work arrays of record_candidates, so that its early returns release them.
struct Work {
    int32_t* matrix = nullptr;
    int32_t* group = nullptr;
    ~Work() {
        EXT_FREE(matrix);
        EXT_FREE(group);
    }
};

// Candidates of one record, gathered over all areas in area order.
struct Gathered {
    // Fragments, sizes and boxes share one numbering that runs on through the areas. The
    // candidates refer to fragments by that number, so fragments must not be reordered once they
    // are added.
    Rows fragments;  // every fragment of every area
    int32_t* sizes = nullptr;
    ocr_rect* boxes = nullptr;
    int64_t* lists = nullptr;  // the fragments of every candidate, one after the other
    int64_t list_size = 0, list_capacity = 0;
    Candidate* candidates = nullptr;
    int64_t candidate_count = 0, candidate_capacity = 0;
    ~Gathered() {
        EXT_FREE(sizes);
        EXT_FREE(boxes);
        EXT_FREE(lists);
        EXT_FREE(candidates);
    }
    // Makes room for more entries without changing list_size. With a capacity of 64, 60 entries in
    // use and 70 more wanted, doubling to 128 falls short of 130 and gives 256. The list may move,
    // which is why a Candidate stores an offset and not a pointer.
    bool grow_list(int64_t more) {
        if (list_size + more <= list_capacity) return true;
        int64_t grown = list_capacity ? list_capacity * 2 : 64;
        while (grown < list_size + more) grown *= 2;
        void* p = ocr_mem_realloc(lists, size_t(grown) * sizeof(int64_t), OCR_MEM_HERE);
        if (!p) return false;
        lists = static_cast<int64_t*>(p);
        list_capacity = grown;
        return true;
    }
    // The new record is not initialised; the caller sets first and count, and write_multi_slots
    // sets covered.
    Candidate* add_candidate() {
        if (candidate_count == candidate_capacity) {
            const int64_t grown = candidate_capacity ? candidate_capacity * 2 : 32;
            void* p = ocr_mem_realloc(candidates, size_t(grown) * sizeof(Candidate), OCR_MEM_HERE);
            if (!p) return nullptr;
            candidates = static_cast<Candidate*>(p);
            candidate_capacity = grown;
        }
        return &candidates[candidate_count++];
    }
};

// Works in two rounds of cliques. Labels of an area are joined into fragments, which are sorted
// and measured, and the fragments are then joined by block_links into candidates, each an ordered
// list of fragments. The result is added to out, which also owns what was built before a failure.
ocr_status record_candidates(const ocr_document_structure* doc, int32_t resolution, const keyword_match* m,
                             const int32_t* areas, int32_t area_count, bool vertical, Gathered* out) {
    const int32_t n = m->label_count;
    Work w;
    w.matrix = EXT_ALLOC(int32_t, int64_t(n) * n);
    w.group = EXT_ALLOC(int32_t, n);
    if (!w.matrix || !w.group) return kExtNoMemory;
    const int32_t t = resolution * 20 / 400;
    if (vertical) makelabellinktate(doc, m, t, 3, areas, w.matrix);
    else makelabellinkyoko(doc, m, t, 3, areas, w.matrix);
    // A clique holds at most as many labels as its block, so this width fits every fragment of the
    // record.
    out->fragments.width = n < kLabelBlock ? n : kLabelBlock;
    for (int32_t a = 0; a < area_count; ++a) {
        int32_t size = 0;
        for (int32_t i = 0; i < n; ++i)
            if (areas[m->label_target[i]] == a) w.group[size++] = i;
        if (size == 0) continue;
        auto across = [&](int32_t label) {
            const ocr_rect& r = doc->chars[m->label_target[label]]->rect;
            return vertical ? r.left : r.top;
        };
        // Sorted only when the area needs more than one block, to keep labels of the same line
        // close together.
        if (size > kLabelBlock)
            for (int32_t i = 0; i < size; ++i)
                for (int32_t j = i + 1; j < size; ++j)
                    if (across(w.group[j]) < across(w.group[i])) {
                        const int32_t x = w.group[i];
                        w.group[i] = w.group[j];
                        w.group[j] = x;
                    }
        // Fragments from first up to total are those of this area; the earlier ones are already
        // sorted and measured.
        const int64_t first = out->fragments.count;
        if (ocr_status s = area_fragments(w.matrix, n, w.group, size, &out->fragments)) return s;
        const int64_t total = out->fragments.count;
        // Sizes, boxes and members in writing order.
        void* ps = ocr_mem_realloc(out->sizes, size_t(total) * sizeof(int32_t), OCR_MEM_HERE);
        // A null result counts as a failure only if something was asked for, because a request for
        // zero bytes may return null.
        if (!ps && total) return kExtNoMemory;
        out->sizes = static_cast<int32_t*>(ps);
        void* pb = ocr_mem_realloc(out->boxes, size_t(total) * sizeof(ocr_rect), OCR_MEM_HERE);
        if (!pb && total) return kExtNoMemory;
        out->boxes = static_cast<ocr_rect*>(pb);
        auto along = [&](int32_t label) {
            const ocr_rect& r = doc->chars[m->label_target[label]]->rect;
            return vertical ? r.top : r.left;
        };
        for (int64_t f = first; f < total; ++f) {
            int32_t* row = out->fragments.at(f);
            int32_t size_f = 0;
            while (size_f < out->fragments.width && row[size_f] >= 0) ++size_f;
            // Puts the members in writing order. take_in_order and walk go forward through the
            // keyword and never turn back, so members in another order would be missed or assigned
            // differently.
            for (int32_t i = 0; i < size_f; ++i)
                for (int32_t j = i + 1; j < size_f; ++j)
                    if (along(row[j]) < along(row[i])) {
                        const int32_t x = row[i];
                        row[i] = row[j];
                        row[j] = x;
                    }
            out->sizes[f] = size_f;
            out->boxes[f] = doc->chars[m->label_target[row[0]]]->rect;
            for (int32_t i = 1; i < size_f; ++i) unite(&out->boxes[f], doc->chars[m->label_target[row[i]]]->rect);
        }
        // The area's fragment order: by box across the direction when there are many.
        const int64_t frag_count = total - first;
        // A list of fragment numbers is sorted in place of the fragments, which keeps rows, sizes
        // and boxes in step.
        int64_t* order = EXT_ALLOC(int64_t, frag_count);
        if (!order) return kExtNoMemory;
        for (int64_t i = 0; i < frag_count; ++i) order[i] = first + i;
        auto box_key = [&](int64_t f) { return vertical ? out->boxes[f].left : out->boxes[f].top; };
        if (frag_count > kLabelBlock)
            for (int64_t i = 0; i < frag_count; ++i)
                for (int64_t j = i + 1; j < frag_count; ++j)
                    if (box_key(order[j]) < box_key(order[i])) {
                        const int64_t x = order[i];
                        order[i] = order[j];
                        order[j] = x;
                    }
        ocr_status status = kExtOk;
        // As with the labels, candidates are searched in blocks of kLabelBlock fragments and do
        // not reach across a block's edge.
        for (int64_t from = 0; from < frag_count && status == kExtOk; from += kLabelBlock) {
            const int32_t block = int32_t(frag_count - from < kLabelBlock ? frag_count - from : kLabelBlock);
            const int32_t width = out->fragments.width;
            int32_t* rows = EXT_MALLOC(int32_t, int64_t(block) * width);
            int32_t* sizes = EXT_MALLOC(int32_t, block);
            ocr_rect* boxes = EXT_MALLOC(ocr_rect, block);
            // Must start as zeros, since block_links writes nothing for unlinked pairs; the three
            // arrays above are filled completely instead.
            int32_t* fm = EXT_ALLOC(int32_t, int64_t(block) * block);
            int32_t count = 0;
            int32_t* cliques = nullptr;
            // Failures are kept in status and not returned at once, so that the releases at the
            // end of the loop body and of order still run.
            if (!rows || !sizes || !boxes || !fm) status = kExtNoMemory;
            if (status == kExtOk) {
                for (int32_t i = 0; i < block; ++i) {
                    const int64_t f = order[from + i];
                    memcpy(rows + int64_t(i) * width, out->fragments.at(f), sizeof(int32_t) * size_t(width));
                    sizes[i] = out->sizes[f];
                    boxes[i] = out->boxes[f];
                }
                // Allows a gap of up to five times the larger line size and a size ratio of up to
                // two.
                block_links(m, rows, width, block, sizes, boxes, 5, 2, fm, vertical);
                status = clique_status(ext_clique(block, fm, &count, &cliques, kCliqueCap));
            }
            for (int32_t r = 0; r < count && status == kExtOk; ++r) {
                const int32_t* row = cliques + int64_t(r) * (block + 1);
                int32_t k = 0;
                while (k < block && row[k] >= 0) ++k;
                // The room is made before the list pointer is taken, because growing may move the
                // list.
                if (!out->grow_list(k)) {
                    status = kExtNoMemory;
                    break;
                }
                Candidate* c = out->add_candidate();
                if (!c) {
                    status = kExtNoMemory;
                    break;
                }
                c->first = out->list_size;
                c->count = k;
                int64_t* list = out->lists + c->first;
                for (int32_t i = 0; i < k; ++i) list[i] = order[from + row[i]];
                // Reading order: a fragment goes before one whose bottom lies below its top.
                for (int32_t i = 0; i < k; ++i)
                    for (int32_t j = i + 1; j < k; ++j) {
                        // Linked fragments lie apart across the writing direction, so the test is
                        // clear for a pair. With tops and bottoms 0 to 20 and 30 to 50, the order
                        // stands, as 30 is not below 20; the other way round, 0 is below 50 and
                        // they are swapped.
                        const ocr_rect &bi = out->boxes[list[i]], &bj = out->boxes[list[j]];
                        const bool before = vertical ? bj.left < bi.right : bj.top < bi.bottom;
                        if (before) {
                            const int64_t x = list[i];
                            list[i] = list[j];
                            list[j] = x;
                        }
                    }
                out->list_size += k;
            }
            EXT_FREE(cliques);
            EXT_FREE(rows);
            EXT_FREE(sizes);
            EXT_FREE(boxes);
            EXT_FREE(fm);
        }
        EXT_FREE(order);
        if (status) return status;
    }
    return kExtOk;
}

// Chooses candidates as write_slots chooses cliques, but by the keyword characters they cover and
// not by their number of labels. The first walk only counts, since the threshold and the number of
// slots must be known before anything is stored.
ocr_status write_multi_slots(keyword_match* m, Gathered& g, int32_t permille) {
    for (int64_t i = 0; i < g.candidate_count; ++i) {
        Candidate& c = g.candidates[i];
        c.covered = walk(m, g.fragments, g.sizes, g.lists + c.first, c.count, [](int32_t, int32_t) {});
    }
    const int32_t t = permille_threshold(permille, m->char_count);
    int32_t largest = 0, at_largest = 0, reaching = 0;
    for (int64_t i = 0; i < g.candidate_count; ++i) {
        const int32_t w = g.candidates[i].covered;
        if (w > largest) largest = w, at_largest = 0;
        if (w == largest) ++at_largest;
        if (w >= t) ++reaching;
    }
    m->best_size = largest;
    if (largest < 1) return kExtOk;
    // With coverages 4, 2 and 3 and t = 3, two candidates reach t and get a slot each. With t = 5
    // none does, and the single best one, covering 4, gets the only slot.
    const int32_t slots = at_largest > reaching ? at_largest : reaching;
    if (const ocr_status st = ext_alloc_match_slots(m, slots)) return st;
    const int32_t accept = t < largest ? t : largest;
    int32_t slot = 0;
    for (int64_t i = 0; i < g.candidate_count && slot < slots; ++i) {
        const Candidate& c = g.candidates[i];
        if (c.covered < accept) continue;
        int32_t placed = 0;
        // Repeats the counting walk and stores the matches this time. No check for an occupied
        // target is needed, as walk hands out a keyword character at most once, so placed equals
        // covered.
        walk(m, g.fragments, g.sizes, g.lists + c.first, c.count, [&](int32_t ch, int32_t label) {
            m->chars[ch].slot_target[slot] = m->label_target[label];
            m->chars[ch].slot_rank[slot] = m->label_rank[label];
            ++placed;
        });
        m->slot_matched[slot] = placed;
        m->slot_parts[slot] = c.count;
        ++slot;
    }
    m->slot_count = slots;
    return kExtOk;
}

// Gives neighbouring areas of the same group one common cell number when they continue each other
// along the writing direction with nearly the same edges across it. Null arrays or an empty table
// leave cells untouched.
ocr_status cell_numbers(const int32_t* requested, int32_t count, const ocr_doc_area* const* nodes,
                        const int32_t* groups, int32_t node_count, int32_t resolution, int32_t* cells, bool vertical) {
    if (!requested || !nodes || !groups || !cells || node_count <= 0) return kExtOk;
    int32_t* cell = EXT_ALLOC(int32_t, node_count);
    if (!cell) return kExtNoMemory;
    for (int32_t i = 0; i < node_count; ++i) cell[i] = i;
    // At resolution 400 the gap may be 20 pixels and the edges may differ by 10; at 200 the limits
    // are 10 and 5.
    const int32_t gap = resolution * 20 / 400, slack = resolution * 10 / 400;
    for (int32_t i = 0; i < node_count; ++i)
        for (int32_t j = 0; j < node_count; ++j) {
            if (i == j || !nodes[i] || !nodes[j] || groups[i] != groups[j]) continue;
            const Rect a = oriented(nodes[i]->rect, vertical), b = oriented(nodes[j]->rect, vertical);
            // Node j must begin at or behind the end of i. With a gap limit of 20, boxes at 0 to
            // 100 and 110 to 200 join, while a box starting at 95 or at 121 does not.
            if (b.lo < a.hi || b.lo - a.hi > gap) continue;
            if (abs(a.cross_lo - b.cross_lo) > slack || abs(a.cross_hi - b.cross_hi) > slack) continue;
            const int32_t from = cell[j], to = cell[i];
            // Renumbers the whole cell of j and not just j, so chains merge completely. For three
            // boxes in a row the numbers go from 0, 1, 2 to 0, 0, 2 and then to 0, 0, 0.
            for (int32_t k = 0; k < node_count; ++k)
                if (cell[k] == from) cell[k] = to;
        }
    // Requested numbers outside the table, such as -1, are passed through unchanged.
    for (int32_t k = 0; k < count; ++k)
        cells[k] = requested[k] >= 0 && requested[k] < node_count ? cell[requested[k]] : requested[k];
    EXT_FREE(cell);
    return kExtOk;
}

}  // namespace

// Horizontal writing: links fragments lying one below the other. The matrix is n x n and must be
// zeroed by the caller; null arguments leave it as it is.
void makeblocklinkyoko(const keyword_match* m, const int32_t* rows, int32_t width, int32_t n, const int32_t* sizes,
                       const ocr_rect* boxes, int32_t gap_factor, int32_t size_ratio, int32_t* matrix) {
    if (m && rows && sizes && boxes && matrix) block_links(m, rows, width, n, sizes, boxes, gap_factor, size_ratio, matrix, false);
}

// Vertical writing: the same test with the axes exchanged, so the fragments lie side by side.
void makeblocklinktate(const keyword_match* m, const int32_t* rows, int32_t width, int32_t n, const int32_t* sizes,
                       const ocr_rect* boxes, int32_t gap_factor, int32_t size_ratio, int32_t* matrix) {
    if (m && rows && sizes && boxes && matrix) block_links(m, rows, width, n, sizes, boxes, gap_factor, size_ratio, matrix, true);
}

// Estimates keywords that may run over several lines. It needs the labels of setlabelkeyword and
// fills the same slots as consistencyestimation, so the two are alternatives for a record unless
// free_keyword_slots is called in between.
ocr_status consistencyestimationmulti2(const ocr_document_structure* doc, int32_t resolution, keyword_match* matches,
                                       int32_t match_count, const int32_t* areas, int32_t vertical, int32_t permille) {
    if (!doc || !matches || !areas) return kExtOk;
    int32_t area_count = 0;
    for (uint32_t p = 0; p < doc->char_count; ++p)
        if (areas[p] + 1 > area_count) area_count = areas[p] + 1;
    for (int32_t i = 0; i < match_count; ++i) {
        keyword_match& m = matches[i];
        if (m.label_count <= 0 || !m.label_target) continue;
        // Created anew for each record, because its label indices have a meaning within that
        // record only.
        Gathered g;
        if (ocr_status s = record_candidates(doc, resolution, &m, areas, area_count, vertical == 1, &g)) return s;
        if (ocr_status s = write_multi_slots(&m, g, permille)) return s;
    }
    return kExtOk;
}

// Lists the layout areas depth first: an area comes before its sub-areas, and these before its
// next sibling. The sub-areas of one block of kind 1 share a group number. *node_counter is the
// index of the current node, so it ends as the last index used and not as a count. The group of
// the starting node is not written here.
ocr_status makeareatable(const ocr_doc_area* node, const ocr_doc_area** nodes, int32_t* groups, int32_t capacity,
                         int32_t* node_counter, int32_t* group_counter) {
    if (!node || !nodes || !groups || !node_counter || !group_counter) return kExtOk;
    if (*node_counter >= 0 && *node_counter < capacity) nodes[*node_counter] = node;
    for (uint32_t b = 0; node->blocks && b < node->block_count; ++b) {
        const ocr_doc_block* block = node->blocks[b];
        if (!block || block->kind != 1) continue;
        ++*group_counter;
        // Copied before the recursion, which advances *group_counter for deeper blocks, so later
        // siblings still get the number of their own block.
        const int32_t group = *group_counter;
        for (uint32_t a = 0; block->areas && a < block->area_count; ++a) {
            // The status stays kExtOk in this case; the enclosing calls stop at the same test,
            // because the counter no longer moves.
            if (*node_counter + 1 >= capacity) return kExtOk;  // a table too small stops the walk
            ++*node_counter;
            groups[*node_counter] = group;
            makeareatable(block->areas[a], nodes, groups, capacity, node_counter, group_counter);
        }
    }
    return kExtOk;
}

// Horizontal writing: areas join from left to right when their tops and bottoms agree. The tables
// nodes and groups have the form makeareatable builds.
ocr_status setcellnoyoko(const int32_t* requested, int32_t count, const ocr_doc_area* const* nodes,
                         const int32_t* groups, int32_t node_count, int32_t resolution, int32_t* cells) {
    return cell_numbers(requested, count, nodes, groups, node_count, resolution, cells, false);
}

// Vertical writing: areas join from top to bottom when their left and right edges agree.
ocr_status setcellnotate(const int32_t* requested, int32_t count, const ocr_doc_area* const* nodes,
                         const int32_t* groups, int32_t node_count, int32_t resolution, int32_t* cells) {
    return cell_numbers(requested, count, nodes, groups, node_count, resolution, cells, true);
}
