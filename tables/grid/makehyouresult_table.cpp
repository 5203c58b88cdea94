// The table result of the second engine: one HYOU appended to the caller's HYOUALL from the
// work lines, cells and frames, in page pixels and with densely numbered lines.
#include <string.h>

#include "extractcell.h"
#include "makehyouresult.h"
#include "memcorewrapper.h"

// Builds one HYOU in a new slot at the end of the caller's table array. Lines come first:
// deliver_lines writes the dense numbers into the caller's own work lines, and renumber then reads
// them to translate the references of cells, grid cells and frames, so this order must stay. The
// new arrays are held in local pointers until everything has succeeded; only then are they
// attached and the counts raised, and a failure releases them instead.
bool (*makehyouresult_fail_hook)(const char* step) = nullptr;

namespace {

template <typename T>
T* table_alloc(size_t n, const char* step) {
    // The hook is asked before the allocation, so a simulated failure leaves no block behind.
    if (makehyouresult_fail_hook && makehyouresult_fail_hook(step)) return nullptr;
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// This sizes the output of deliver_lines. Indexes 0, 1 and 3 give room for 4 although 3 lines are
// written, which is enough as long as no two kept lines share an index.
int32_t entries(int count, const WORKKEISEN* lines) {
    int32_t largest = -1;
    for (int i = 0; lines && i < count; ++i)
        if (lines[i].index > largest) largest = lines[i].index;
    return largest + 1;
}

// The delivered number of the line at position `pos` of a work list; -1 for none.
int32_t renumber(int32_t pos, int count, const WORKKEISEN* lines) {
    // A reference of -1, or one past the list, stays without a line. A line merged away gives -1
    // as well, through its index.
    if (!lines || pos < 0 || pos >= count) return -1;
    return lines[pos].index;
}

void release(void* block) {
    if (block) ocr_mem_free(block, OCR_MEM_HERE);
}

int16_t sc(int32_t c, int k) { return makehyouresult_scale_coord(c, k); }

// Lines of one direction: numbered 0, 1, ... in order, the grid's line records moved along.
int deliver_lines(int count, WORKKEISEN* lines, KEISEN* out, int32_t* gridCount, GRIDLINE* gridLines, int k) {
    // j is the next dense number and never runs ahead of pos. With indexes 0, -1, 2 the lines at
    // positions 0 and 2 become 0 and 1, and grid record 2 moves into slot 1.
    int j = 0;
    for (int pos = 0; pos < count; ++pos) {
        WORKKEISEN& l = lines[pos];
        if (l.index < 0) continue;
        l.index = j;
        out[j] = makehyouresult_work_line_to_keisen(l, k);
        // Moving records downwards in place is sound because slot j has already been read. The
        // bound needs the old grid count, which is why that count is replaced only after the loop.
        if (gridLines && pos != j && pos < *gridCount) gridLines[j] = gridLines[pos];
        ++j;
    }
    if (gridLines && gridCount) *gridCount = j;
    return j;
}

}  // namespace

int makehyouresult_build(HYOUALL* all, int cellCount, const WORKCELL* cells, int hCount, WORKKEISEN* h, int vCount,
                         WORKKEISEN* v, int frameCount, const HYOUFRAME* frames, GRIDINFO* grid, int k) {
    if (cellCount == 0 && hCount == 0 && vCount == 0 && frameCount == 0) return 0;
    return makehyouresult_append_table(all, cellCount, cells, hCount, h, vCount, v, frameCount, frames, grid, k);
}

int makehyouresult_append_table(HYOUALL* all, int cellCount, const WORKCELL* cells, int hCount, WORKKEISEN* h,
                                int vCount, WORKKEISEN* v, int frameCount, const HYOUFRAME* frames, GRIDINFO* grid,
                                int k) {
    if (!all) return 0;
    if (hCount < 0) hCount = 0;
    if (vCount < 0) vCount = 0;
    if (!cells) cellCount = 0;
    if (!frames) frameCount = 0;
    if (cellCount < 0) cellCount = 0;
    if (frameCount < 0) frameCount = 0;
    const int32_t nh = entries(hCount, h), nv = entries(vCount, v);
    // Passing this test also means h and v are not null, since entries gives 0 for a null list;
    // deliver_lines depends on that.
    if (nh < 2 || nv < 2) return 0;

    if (makehyouresult_fail_hook && makehyouresult_fail_hook("tables")) return 1;
    HYOU* grown = static_cast<HYOU*>(
        ocr_mem_realloc(all->tables, sizeof(HYOU) * (static_cast<size_t>(all->tableCount) + 1), OCR_MEM_HERE));
    if (!grown) return 1;
    // Stored at once, because the realloc may have moved the block and the old pointer is then
    // dead. Had it failed, the old array would still belong to `all`.
    all->tables = grown;
    HYOU& t = grown[all->tableCount];
    // The realloc leaves the added slot with undefined contents.
    memset(&t, 0, sizeof t);

    KEISEN* hOut = table_alloc<KEISEN>(static_cast<size_t>(nh), "hlines");
    KEISEN* vOut = hOut ? table_alloc<KEISEN>(static_cast<size_t>(nv), "vlines") : nullptr;
    HYOUCELL* cellOut = nullptr;
    HYOUFRAME* frameOut = nullptr;
    bool ok = hOut && vOut;
    int32_t hDelivered = 0, vDelivered = 0, items = 0;
    if (ok) {
        // Both directions must be numbered before the cells, because each cell refers to lines of
        // both.
        hDelivered = deliver_lines(hCount, h, hOut, grid ? &grid->nhlines : nullptr, grid ? grid->hlines : nullptr, k);
        vDelivered = deliver_lines(vCount, v, vOut, grid ? &grid->nvlines : nullptr, grid ? grid->vlines : nullptr, k);
    }
    if (ok && cellCount > 0) {
        cellOut = table_alloc<HYOUCELL>(static_cast<size_t>(cellCount), "cells");
        ok = cellOut != nullptr;
        for (int i = 0; ok && i < cellCount; ++i) {
            const WORKCELL& c = cells[i];
            HYOUCELL& o = cellOut[i];
            o.x1 = sc(c.x1, k);
            o.y1 = sc(c.y1, k);
            o.x2 = sc(c.x2, k);
            o.y2 = sc(c.y2, k);
            o.kind = c.attribute;
            // Work cells name lines by position in the list. If position 2 was merged away, a
            // reference to 2 becomes -1 and one to 3 becomes 2.
            o.leftLine = renumber(c.leftLine, vCount, v);
            o.topLine = renumber(c.topLine, hCount, h);
            o.rightLine = renumber(c.rightLine, vCount, v);
            o.bottomLine = renumber(c.bottomLine, hCount, h);
            // Grid cells run parallel to the work cells and are renumbered in place; this must
            // happen once only, as their old positions are lost.
            if (grid && grid->cells && i < grid->ncells) {
                GRIDCELL& g = grid->cells[i];
                g.leftLine = renumber(g.leftLine, vCount, v);
                g.topLine = renumber(g.topLine, hCount, h);
                g.rightLine = renumber(g.rightLine, vCount, v);
                g.bottomLine = renumber(g.bottomLine, hCount, h);
            }
            if (c.rects && c.rectCount > 0) {
                HYOUITEM* it = table_alloc<HYOUITEM>(static_cast<size_t>(c.rectCount), "items");
                if (!it) {
                    // Item arrays of earlier cells already hang on cellOut, so the cleanup below
                    // finds them.
                    ok = false;
                    break;
                }
                for (int r = 0; r < c.rectCount; ++r) {
                    it[r].x1 = sc(c.rects[r].x1, k);
                    it[r].y1 = sc(c.rects[r].y1, k);
                    it[r].x2 = sc(c.rects[r].x2, k);
                    it[r].y2 = sc(c.rects[r].y2, k);
                }
                o.items = it;
                o.itemCount = c.rectCount;
                items += c.rectCount;
            }
        }
    }
    if (ok && frameCount > 0) {
        frameOut = table_alloc<HYOUFRAME>(static_cast<size_t>(frameCount), "frames");
        ok = frameOut != nullptr;
        for (int i = 0; ok && i < frameCount; ++i) {
            // Works on a copy, so that the caller's frames stay as they are and fields not touched
            // here carry over.
            HYOUFRAME f = frames[i];
            int16_t* coords[] = {&f.x1, &f.y1, &f.x2, &f.y2};
            // Frame coordinates are 16-bit patterns: a stored -25536 means 40000 and must be
            // widened as unsigned before it is multiplied.
            for (int16_t* c : coords) *c = sc(static_cast<uint16_t>(*c), k);
            for (int j = 0; j < 4; ++j) {
                f.top[j] = sc(static_cast<uint16_t>(f.top[j]), k);
                f.right[j] = sc(static_cast<uint16_t>(f.right[j]), k);
                f.bottom[j] = sc(static_cast<uint16_t>(f.bottom[j]), k);
                f.left[j] = sc(static_cast<uint16_t>(f.left[j]), k);
            }
            if (h) {
                f.topLine = renumber(f.topLine, hCount, h);
                f.bottomLine = renumber(f.bottomLine, hCount, h);
            }
            if (v) {
                f.leftLine = renumber(f.leftLine, vCount, v);
                f.rightLine = renumber(f.rightLine, vCount, v);
            }
            frameOut[i] = f;
        }
    }
    if (!ok) {
        // Walking all the cells is fine even after an early stop, because the zeroed allocation
        // left null items in those not reached.
        if (cellOut)
            for (int i = 0; i < cellCount; ++i) release(cellOut[i].items);
        release(cellOut);
        release(frameOut);
        release(hOut);
        release(vOut);
        memset(&t, 0, sizeof t);
        // With no earlier table the array goes back to null. Otherwise the enlarged block stays,
        // its spare slot zeroed and outside tableCount.
        if (all->tableCount == 0) {
            release(all->tables);
            all->tables = nullptr;
        }
        return 1;
    }
    t.cells = cellOut;
    t.cellCount = cellOut ? cellCount : 0;
    t.hlines = hOut;
    // The number of lines written, which can be below the allocated nh; entries past it are zero.
    t.hlineCount = hDelivered;
    t.vlines = vOut;
    t.vlineCount = vDelivered;
    t.frames = frameOut;
    t.frameCount = frameOut ? frameCount : 0;
    // From here on nothing can fail, so the table count and the totals change together.
    all->tableCount += 1;
    all->cellTotal += t.cellCount;
    all->hlineTotal += hDelivered;
    all->vlineTotal += vDelivered;
    all->frameTotal += t.frameCount;
    all->itemTotal += items;
    return 0;
}
