// The label table: boxes sorted by area, the neighbours of every box, and the examination of
// every label that has neighbours, smallest first, in a padded copy of the page.
#include "srccmn/lbl.h"

#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "srccmn/labelling.h"

// Builds the neighbour table of a labelled page and lists what lies inside the box of each label
// that has neighbours. lbl moves the records down one row to match a padded copy of the page,
// sorts the labels by area through these two per-thread arrays, collects neighbours with a grid,
// and examines the labels in ascending order. That order matters, because a label already examined
// can be entered in a larger one's list as a mere reference. At the end the results and the
// records are moved back up to page coordinates.
thread_local int32_t* lbl_order = nullptr;
thread_local int32_t* lbl_area = nullptr;

// Equal areas do not keep their order. With labels A, C, B of areas 5, 9, 5, the first pass swaps
// C and B, and the second, over A and B with pivot 5, stops on both and swaps them, leaving B, A,
// C. An empty range, as for count 0, returns at once.
void lbl_sort_by_area(int32_t lo, int32_t hi) {
    // The engine's own quicksort: the order it leaves equal areas in is part of the result.
    while (lo < hi) {
        const int32_t pivot = lbl_area[lbl_order[(lo + hi) / 2]];
        int32_t i = lo, j = hi;
        for (;;) {
            while (lbl_area[lbl_order[i]] < pivot) ++i;
            while (pivot < lbl_area[lbl_order[j]]) --j;
            if (j < i) break;
            std::swap(lbl_order[i], lbl_order[j]);
            ++i;
            --j;
            if (j < i) break;
        }
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // logarithmic in the number of labels.
        if (j - lo < hi - i) {
            lbl_sort_by_area(lo, j);
            lo = i;
        } else {
            lbl_sort_by_area(i, hi);
            hi = j;
        }
    }
}

namespace {

// Box ends are inclusive: boxes sharing one column meet, while x2 = 9 beside x1 = 10 does not.
bool meet(const XYLABEL& a, const XYLABEL& b) {
    return !(a.x2 < b.x1 || a.y2 < b.y1 || b.x2 < a.x1 || b.y2 < a.y1);
}
// Equal boxes lie within each other, so each is then listed as contained in the other.
bool within(const XYLABEL& m, const XYLABEL& l) {
    return m.x1 >= l.x1 && m.y1 >= l.y1 && m.x2 <= l.x2 && m.y2 <= l.y2;
}

template <class T>
T* take(size_t n) {
    // At least one element is requested, so that a null result means failure and not an empty
    // request.
    return static_cast<T*>(ocr_mem_malloc(std::max<size_t>(n, 1) * sizeof(T), OCR_MEM_HERE));
}

// A grid over the boxes, so that each label's neighbours are found among the boxes of the
// cells it covers; the lists come out in sorted order as the pairwise test gives them.
// Boxes that cover many cells are kept apart and tested against every label.
struct BoxGrid {
    static constexpr int32_t kCell = 64;
    static constexpr int32_t kBigCells = 64;
    int32_t cols = 0, rows = 0;
    int32_t* start = nullptr;  // cols x rows + 1
    int32_t* entries = nullptr;
    int32_t* big = nullptr;
    int32_t bigCount = 0;

    ~BoxGrid() {
        ocr_mem_free(start, OCR_MEM_HERE);
        ocr_mem_free(entries, OCR_MEM_HERE);
        ocr_mem_free(big, OCR_MEM_HERE);
    }
    // Counts the grid cells a box covers: x from 60 to 130 spans columns 0 to 2, which makes
    // three, whatever the box's width in pixels.
    static int32_t cells(const XYLABEL& r) {
        return (r.x2 / kCell - r.x1 / kCell + 1) * (r.y2 / kCell - r.y1 / kCell + 1);
    }
    bool build(const XYLABEL* rec, int32_t count) {
        int32_t maxX = 0, maxY = 0;
        for (int32_t i = 1; i <= count; ++i) maxX = std::max<int32_t>(maxX, rec[i].x2), maxY = std::max<int32_t>(maxY, rec[i].y2);
        cols = maxX / kCell + 1;
        rows = maxY / kCell + 1;
        const size_t n = static_cast<size_t>(cols) * rows;
        start = static_cast<int32_t*>(ocr_mem_calloc(n + 1, sizeof(int32_t), OCR_MEM_HERE));
        big = take<int32_t>(static_cast<size_t>(count));
        if (!start || !big) return false;
        size_t total = 0;
        for (int32_t i = 1; i <= count; ++i) {
            // This test must match the one in the filling pass below, or the entries would overrun
            // the ranges counted here.
            if (rec[i].x1 > rec[i].x2 || rec[i].y1 > rec[i].y2 || cells(rec[i]) > kBigCells) continue;
            for (int32_t cy = rec[i].y1 / kCell; cy <= rec[i].y2 / kCell; ++cy)
                for (int32_t cx = rec[i].x1 / kCell; cx <= rec[i].x2 / kCell; ++cx) ++start[cy * cols + cx + 1];
            total += cells(rec[i]);
        }
        // Counts were stored one place up, so the running sum turns start[c] and start[c + 1] into
        // the bounds of cell c: counts 2, 0, 3 become 0, 2, 2, 5, and the empty cell has equal
        // bounds.
        for (size_t c = 0; c < n; ++c) start[c + 1] += start[c];
        entries = take<int32_t>(total);
        if (!entries) return false;
        int32_t* fill = take<int32_t>(n);
        if (!fill) return false;
        memcpy(fill, start, n * sizeof(int32_t));
        for (int32_t i = 1; i <= count; ++i) {
            if (rec[i].x1 > rec[i].x2 || rec[i].y1 > rec[i].y2 || cells(rec[i]) > kBigCells) {
                big[bigCount++] = i;
                continue;
            }
            for (int32_t cy = rec[i].y1 / kCell; cy <= rec[i].y2 / kCell; ++cy)
                for (int32_t cx = rec[i].x1 / kCell; cx <= rec[i].x2 / kCell; ++cx)
                    entries[fill[cy * cols + cx]++] = i;
        }
        ocr_mem_free(fill, OCR_MEM_HERE);
        return true;
    }
};

}  // namespace

// Each label gathers candidates from the big list and from the cells it covers, keeps those whose
// boxes meet its own, and sorts them by position in lbl_order, which must be filled and sorted
// beforehand. Returns the number of isolated labels, or -1 when memory runs out; lists already
// stored in near are then left for the caller to free.
int32_t lbl_find_neighbours(const XYLABEL* rec, int32_t count, LBLINF* inf, LBLNEAR* near, LBLISO* iso,
                            int32_t* others, int32_t* contained) {
    BoxGrid grid;
    int32_t* position = take<int32_t>(static_cast<size_t>(count) + 1);
    int32_t* seen = static_cast<int32_t*>(ocr_mem_calloc(static_cast<size_t>(count) + 1, sizeof(int32_t), OCR_MEM_HERE));
    int32_t* found = take<int32_t>(static_cast<size_t>(count) + 1);
    auto release = [&] {
        ocr_mem_free(position, OCR_MEM_HERE);
        ocr_mem_free(seen, OCR_MEM_HERE);
        ocr_mem_free(found, OCR_MEM_HERE);
    };
    if (!position || !seen || !found || !grid.build(rec, count)) {
        release();
        return -1;
    }
    for (int32_t p = 1; p <= count; ++p) position[lbl_order[p]] = p;

    int32_t isolated = 0;
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t L = lbl_order[i];
        const XYLABEL& a = rec[L];
        inf[L] = LBLINF{L, 0, 0, a.x1, a.y1, a.x2, a.y2};
        near[L] = LBLNEAR{static_cast<uint32_t>(L), 0, 0, nullptr};
        int32_t n = 0;
        auto consider = [&](int32_t M) {
            // A box appears once in every cell it covers, so seen records the pass that last took
            // it. Passes count from 1, which leaves the initial 0 free to mean not yet seen.
            if (M == L || seen[M] == i || !meet(a, rec[M])) return;
            seen[M] = i;
            found[n++] = position[M];
        };
        for (int32_t b = 0; b < grid.bigCount; ++b) consider(grid.big[b]);
        if (a.x1 <= a.x2 && a.y1 <= a.y2) {
            const int32_t cx2 = std::min<int32_t>(a.x2 / BoxGrid::kCell, grid.cols - 1);
            const int32_t cy2 = std::min<int32_t>(a.y2 / BoxGrid::kCell, grid.rows - 1);
            for (int32_t cy = a.y1 / BoxGrid::kCell; cy <= cy2; ++cy)
                for (int32_t cx = a.x1 / BoxGrid::kCell; cx <= cx2; ++cx) {
                    const int32_t c = cy * grid.cols + cx;
                    for (int32_t e = grid.start[c]; e < grid.start[c + 1]; ++e) consider(grid.entries[e]);
                }
        }
        std::sort(found, found + n);  // positions are distinct: the order of the pairwise pass
        int32_t nc = 0, no = 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t M = lbl_order[found[k]];
            if (within(rec[M], a)) contained[nc++] = M;
            else others[no++] = M;
        }
        if (n > 0) {
            int32_t* list = take<int32_t>(static_cast<size_t>(n) + 1);
            if (!list) {
                release();
                return -1;
            }
            // Contained neighbours come first, so containedCount alone separates the two groups.
            // Label numbers start at 1, which lets 0 close the list.
            memcpy(list, contained, nc * sizeof(int32_t));
            memcpy(list + nc, others, no * sizeof(int32_t));
            list[n] = 0;
            near[L].hasNeighbours = 1;
            near[L].containedCount = static_cast<uint16_t>(nc);
            near[L].list = list;
        } else {
            iso[isolated++] = LBLISO{L, a.x1, a.y1, a.x2, a.y2};
        }
        inf[L].done = inf[L].noInner = n > 0 ? 0 : 1;
    }
    release();
    return isolated;
}

// The page lands in rows 1 to height of a copy whose rows are one byte longer. copy needs height +
// 2 such rows, and the spare byte gives the last page column a white neighbour.
void lbl_copy_padded(const uint8_t* page, int32_t width, int32_t height, uint8_t* copy) {
    const size_t pageRow = (static_cast<size_t>(width) + 7) / 8, copyRow = pageRow + 1;
    for (int32_t y = 0; y < height; ++y) memcpy(copy + (y + 1) * copyRow, page + y * pageRow, pageRow);
    clear_region_border(copy, width + 8, 0, 0, width, height + 1);
}

void lbl_shift_labels(XYLABEL* rec, int32_t count, int32_t dy) {
    for (int32_t i = 1; i <= count; ++i) {
        rec[i].y1 = static_cast<uint16_t>(rec[i].y1 + dy);
        rec[i].y2 = static_cast<uint16_t>(rec[i].y2 + dy);
    }
}

void lbl_shift_results(LBLINF* inf, LBLFRAME* frames, LBLISO* iso, int32_t count, int32_t isoCount,
                       int32_t examinedCount, int32_t dy) {
    for (int32_t i = 1; i <= count; ++i) {
        inf[i].y1 = static_cast<uint16_t>(inf[i].y1 + dy);
        inf[i].y2 = static_cast<uint16_t>(inf[i].y2 + dy);
    }
    for (int32_t i = 0; i < isoCount; ++i) {
        iso[i].y1 = static_cast<uint16_t>(iso[i].y1 + dy);
        iso[i].y2 = static_cast<uint16_t>(iso[i].y2 + dy);
    }
    for (int32_t i = 0; i < examinedCount; ++i) {
        frames[i].y1 = static_cast<uint16_t>(frames[i].y1 + dy);
        frames[i].y2 = static_cast<uint16_t>(frames[i].y2 + dy);
        // References are passed over because their y fields are zero by definition and hold no
        // coordinates.
        for (LBLITEM* it = frames[i].items; it && it->kind != kItemEnd; ++it)
            if (it->kind == kItemInside || it->kind == kItemOutline) {
                it->y1 = static_cast<int16_t>(it->y1 + dy);
                it->y2 = static_cast<int16_t>(it->y2 + dy);
            }
    }
}

namespace {

LBLITEM end_item() { return LBLITEM{0, 0, 0, 0, kItemEnd, 0, 0, 0}; }

// Gives a frame to each label with neighbours, in ascending order of area, and returns their
// number. If every neighbour is finished, the list is just references to them; otherwise the
// label's box is searched. A search that finds nothing leaves items null. On failure it returns
// -1, and the lists made so far stay in frames.
int32_t lbl_examine_labels(LblSearch& s, int32_t count, XYLABEL* inner, LBLINF* inf, LBLNEAR* near,
                           LBLFRAME* frames) {
    int32_t examined = 0;
    for (int32_t p = 1; p <= count; ++p) {
        const int32_t L = lbl_order[p];
        if (!near[L].hasNeighbours) continue;
        LBLFRAME& f = frames[examined++];
        f = LBLFRAME{static_cast<uint32_t>(L), inf[L].x1, inf[L].y1, inf[L].x2, inf[L].y2, nullptr};
        const int32_t* list = near[L].list;
        int32_t n = 0;
        bool allDone = true;
        // Neighbours that merely overlap count too. If a label of area 100 meets one of area 400,
        // the larger comes later and is not done, so the smaller is searched; the larger can then
        // refer to it.
        for (; list[n]; ++n)
            if (!inf[list[n]].done) allDone = false;
        if (!allDone) {
            s.itemCount = 0;
            s.near = &near[L];
            const LblBox b{inf[L].x1, inf[L].y1, inf[L].x2, inf[L].y2};
            if (lbl_search_box(s, inner, 0, b, LblFrame{0, 0, 0, 0, 0}, 1) != 0) return -1;
            if (s.itemCount > 0) {
                f.items = take<LBLITEM>(static_cast<size_t>(s.itemCount) + 1);
                if (!f.items) return -1;
                memcpy(f.items, s.items, s.itemCount * sizeof(LBLITEM));
                f.items[s.itemCount] = end_item();
            }
        } else {
            f.items = take<LBLITEM>(static_cast<size_t>(n) + 1);
            if (!f.items) return -1;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t M = list[k];
                f.items[k] = LBLITEM{static_cast<int16_t>(M), 0, 0, 0, kItemLabel, inf[M].noInner, 1, M};
            }
            f.items[n] = end_item();
        }
        // Set only after the label's own list is complete, since later labels copy noInner into
        // their references and take done as leave not to search this one.
        inf[L].noInner = f.items ? 0 : 1;
        inf[L].done = 1;
    }
    return examined;
}

}  // namespace

int32_t lbl(uint8_t* page, void*, int32_t* mapArea, int32_t* lines, void* work, int32_t width, int32_t height,
            int32_t count, XYLABEL** labels, XYLABEL** inner, LBLINF* inf, LBLNEAR* near, LBLISO* iso,
            LBLFRAME* frames, LBLITEM* items, int32_t* others, int32_t* contained, int32_t* isoCount,
            int32_t* examinedCount) {
    const size_t bytes = (static_cast<size_t>(height) + 2) * ((static_cast<size_t>(width) + 15) / 8);
    uint8_t* copy = static_cast<uint8_t*>(ocr_mem_calloc(bytes, 1, OCR_MEM_HERE));
    // Saving the border of one box takes at most two rows plus two bytes per page row, which fits
    // because a row of the copy has at least two bytes.
    uint8_t* save = static_cast<uint8_t*>(ocr_mem_calloc(bytes, 1, OCR_MEM_HERE));
    if (!copy || !save) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        ocr_mem_free(save, OCR_MEM_HERE);
        return 20;
    }
    XYLABEL* rec = *labels;
    lbl_shift_labels(rec, count, 1);
    lbl_copy_padded(page, width, height, copy);
    for (int32_t i = 1; i <= count; ++i) {
        lbl_order[i] = i;
        lbl_area[i] = (rec[i].y2 - rec[i].y1 + 1) * (rec[i].x2 - rec[i].x1 + 1);
    }
    lbl_sort_by_area(1, count);
    // Stays 20 unless both stages succeed, so either failure still reaches the clean-up below.
    int32_t result = 20;
    const int32_t isolated = lbl_find_neighbours(rec, count, inf, near, iso, others, contained);
    if (isolated >= 0) {
        LblSearch s{copy, width + 8, height + 2, mapArea, save, lines, work, items, 0, nullptr, inf};
        const int32_t examined = lbl_examine_labels(s, count, *inner, inf, near, frames);
        if (examined >= 0) {
            // Runs on success only, so the result tables are in page coordinates just when 0 is
            // returned.
            lbl_shift_results(inf, frames, iso, count, isolated, examined, -1);
            *isoCount = isolated;
            *examinedCount = examined;
            result = 0;
        }
    }
    lbl_shift_labels(rec, count, -1);  // the page's records are the caller's, also on failure
    ocr_mem_free(copy, OCR_MEM_HERE);
    ocr_mem_free(save, OCR_MEM_HERE);
    return result;
}
