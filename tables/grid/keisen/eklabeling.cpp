// The label map of the ruled-line extraction.
#include "eklabeling.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "ekplanes.h"
#include "memcorewrapper.h"
#include "tablekernels.h"
#include "tablememory.h"
#include "tablesettings.h"

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

struct Area {
    int x1, y1, x2, y2;
    bool empty() const { return x1 > x2 || y1 > y2; }
};

Area area_of(const LABELMAP* map) {
    return Area{labelmap_x(map->areaTopLeft), labelmap_y(map->areaTopLeft), labelmap_x(map->areaBottomRight),
                labelmap_y(map->areaBottomRight)};
}

inline int32_t* row_of(LABELMAP* map, int y) { return map->labels + static_cast<ptrdiff_t>(y) * map->width; }

// Room for item `label`: capacity doubles from 500, at least to the label; a positive label
// limit caps it.
int ensure_capacity(LABELMAP* map, int32_t label) {
    if (label <= map->capacity) return LABELMAP_OK;
    int64_t grown = map->capacity > 0 ? 2 * static_cast<int64_t>(map->capacity) : LABELMAP_FIRST_CAPACITY;
    if (grown < label) grown = label;
    const int32_t limit = table_settings().maxLabel;
    if (limit > 0 && grown > limit) return LABELMAP_LIMIT;
    if (grown > INT32_MAX) return LABELMAP_LIMIT;
    LABELITEM* items = static_cast<LABELITEM*>(
        ocr_mem_realloc(map->items, static_cast<size_t>(grown) * sizeof(LABELITEM), OCR_MEM_HERE));
    if (!items) return LABELMAP_NO_MEMORY;
    memset(items + map->capacity, 0, static_cast<size_t>(grown - map->capacity) * sizeof(LABELITEM));
    map->items = items;
    map->capacity = static_cast<int32_t>(grown);
    return LABELMAP_OK;
}

inline bool live(const LABELITEM& item) { return item.label > 0; }

void widen(LABELITEM& item, int x1, int y1, int x2, int y2) {
    if (x1 < item.x1) item.x1 = x1;
    if (y1 < item.y1) item.y1 = y1;
    if (x2 > item.x2) item.x2 = x2;
    if (y2 > item.y2) item.y2 = y2;
}

// The labelled pixels of count labels through t (labels 1 .. n; above n they become 0), as
// selects over a table index that stays inside the table.
inline void relabel_pixels(int32_t* __restrict p, int count, const int32_t* __restrict t, int32_t n) {
    for (int k = 0; k < count; ++k) {
        const int32_t v = p[k];
        const int32_t positive = v > 0, inside = positive & (v <= n);
        const int32_t r = t[v & -inside];
        p[k] = inside ? r : (positive ? 0 : v);
    }
}

// relabel_pixels on a whole block. A marked block mostly holds one label beside unlabelled
// or excluded pixels: then only that label's pixels change (none when the table keeps it),
// without a table read per pixel.
inline void relabel_block(int32_t* __restrict p, const int32_t* __restrict t, int32_t n) {
    int32_t top = 0;
    for (int k = 0; k < LABELMAP_BLOCK; ++k) top = p[k] > top ? p[k] : top;
    if (top == 0) return;
    int32_t other = 0;
    for (int k = 0; k < LABELMAP_BLOCK; ++k) other |= (p[k] > 0) & (p[k] != top);
    if (other) {
        relabel_pixels(p, LABELMAP_BLOCK, t, n);
        return;
    }
    const int32_t r = top <= n ? t[top] : 0;
    if (r == top) return;
    for (int k = 0; k < LABELMAP_BLOCK; ++k) p[k] = p[k] == top ? r : p[k];
}

// The pixels x1 .. x2 of one row whose blocks may hold a label, through the table.
TABLE_ROW_KERNEL
void relabel_row(int32_t* __restrict row, const uint8_t* __restrict blocks, int x1, int x2,
                 const int32_t* __restrict t, int32_t n) {
    const int bEnd = x2 / LABELMAP_BLOCK + 1;
    for (int b = x1 / LABELMAP_BLOCK; b < bEnd; ++b) {
        // Most blocks of a candidate map hold no label: eight are tested at a time.
        b = table_next_nonzero(blocks, b, bEnd);
        if (b == bEnd) break;
        const int xa = b * LABELMAP_BLOCK > x1 ? b * LABELMAP_BLOCK : x1;
        const int xb = (b + 1) * LABELMAP_BLOCK - 1 < x2 ? (b + 1) * LABELMAP_BLOCK - 1 : x2;
        if (xb - xa + 1 == LABELMAP_BLOCK)
            relabel_block(row + xa, t, n);
        else
            relabel_pixels(row + xa, xb - xa + 1, t, n);
    }
}

inline int blocks_per_row(int width) { return (width + LABELMAP_BLOCK - 1) / LABELMAP_BLOCK; }

// Marks the blocks of the pixels x1 .. x2 of row y as holding labels.
void mark_blocks(LABELMAP* map, int y, int x1, int x2) {
    uint8_t* b = map->blocks + static_cast<ptrdiff_t>(y) * blocks_per_row(map->width);
    memset(b + x1 / LABELMAP_BLOCK, 1, static_cast<size_t>(x2 / LABELMAP_BLOCK - x1 / LABELMAP_BLOCK + 1));
}

// Rewrites every labelled pixel of the area through t[label] (labels 1 .. n). The
// operations keep every pixel's label at most the count (a relabelling leaves none above its
// table), so a table that sends each label to itself changes no pixel and is skipped.
void relabel_area(LABELMAP* map, const int32_t* t, int32_t n) {
    const Area a = area_of(map);
    if (a.empty()) return;
    bool identity = n >= map->count;
    for (int32_t v = 1; v <= n && identity; ++v) identity = t[v] == v;
    if (identity) return;
    const int bw = blocks_per_row(map->width);
    // The marked blocks of a map of candidates across the rows lie one above the other, too
    // many streams for the hardware to follow: those two rows on are fetched early.
    constexpr int ahead = 2;
    for (int y = a.y1; y <= a.y2; ++y) {
        if (y + ahead <= a.y2) {
            const int32_t* row = row_of(map, y + ahead);
            const uint8_t* b = map->blocks + static_cast<ptrdiff_t>(y + ahead) * bw;
            const int bEnd = a.x2 / LABELMAP_BLOCK + 1;
            for (int k = table_next_nonzero(b, a.x1 / LABELMAP_BLOCK, bEnd); k < bEnd;
                 k = table_next_nonzero(b, k + 1, bEnd)) {
                __builtin_prefetch(row + k * LABELMAP_BLOCK);
                __builtin_prefetch(row + k * LABELMAP_BLOCK + LABELMAP_BLOCK - 1);
            }
        }
        relabel_row(row_of(map, y), map->blocks + static_cast<ptrdiff_t>(y) * bw, a.x1, a.x2, t, n);
    }
}

void relabel_area(LABELMAP* map, const std::vector<int32_t>& table) {
    // An empty table sends every label to 0.
    static const int32_t none = 0;
    if (table.empty()) relabel_area(map, &none, -1);
    else relabel_area(map, table.data(), static_cast<int32_t>(table.size()) - 1);
}

// Root of a label with path halving, for labelling in progress (links always point lower).
inline int32_t find_fast(LABELITEM* items, int32_t l) {
    while (items[l - 1].label != l) {
        const int32_t parent = items[l - 1].label;
        const int32_t grand = items[parent - 1].label;
        items[l - 1].label = grand;
        l = grand;
    }
    return l;
}

}  // namespace

namespace {

// LabelMapInit; without clearInside the pixels inside the area are left for the caller to
// write, every one of them.
int init_map(LABELMAP* map, int width, int height, int x1, int y1, int x2, int y2, bool clearInside) {
    if (!map) return LABELMAP_BAD_ARGUMENT;
    LabelMapFree(map);
    if (width < 1 || height < 1 || width > 65536 || height > 65536) return LABELMAP_BAD_ARGUMENT;
    // Pixels are addressed by a 32-bit index.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > INT32_MAX / static_cast<int64_t>(sizeof(int32_t))) return LABELMAP_BAD_ARGUMENT;
    // Every label is written once below or by the caller, so the block is not cleared first;
    // the hint goes before that first touch.
    const size_t bytes = static_cast<size_t>(pixels) * sizeof(int32_t);
    int32_t* labels = static_cast<int32_t*>(table_block_take_hinted(bytes));
    if (!labels) return LABELMAP_NO_MEMORY;
    uint8_t* blocks = static_cast<uint8_t*>(
        ocr_mem_calloc(static_cast<size_t>(blocks_per_row(width)) * height, 1, OCR_MEM_HERE));
    if (!blocks) {
        table_block_give(labels, bytes);
        return LABELMAP_NO_MEMORY;
    }
    x1 = imax(x1, 0);
    y1 = imax(y1, 0);
    x2 = imin(x2, width - 1);
    y2 = imin(y2, height - 1);
    map->labels = labels;
    map->blocks = blocks;
    map->width = width;
    map->height = height;
    if (x1 > x2 || y1 > y2) {
        // Nothing inside: every pixel is outside the area.
        std::fill(labels, labels + pixels, -1);
        map->areaTopLeft = labelmap_point(1, 1);
        map->areaBottomRight = labelmap_point(0, 0);
        return LABELMAP_OK;
    }
    map->areaTopLeft = labelmap_point(x1, y1);
    map->areaBottomRight = labelmap_point(x2, y2);
    for (int y = 0; y < height; ++y) {
        int32_t* row = labels + static_cast<ptrdiff_t>(y) * width;
        if (y < y1 || y > y2) {
            std::fill(row, row + width, -1);
        } else {
            std::fill(row, row + x1, -1);
            if (clearInside) std::fill(row + x1, row + x2 + 1, 0);
            std::fill(row + x2 + 1, row + width, -1);
        }
    }
    return LABELMAP_OK;
}

}  // namespace

int LabelMapInit(LABELMAP* map, int width, int height, int x1, int y1, int x2, int y2) {
    return init_map(map, width, height, x1, y1, x2, y2, true);
}

namespace {

// The area of a map as init_map stores it: clipped, or (1, 1)-(0, 0) when empty.
void stored_area(int width, int height, int x1, int y1, int x2, int y2, uint32_t* tl, uint32_t* br) {
    x1 = imax(x1, 0), y1 = imax(y1, 0), x2 = imin(x2, width - 1), y2 = imin(y2, height - 1);
    const bool empty = x1 > x2 || y1 > y2;
    *tl = empty ? labelmap_point(1, 1) : labelmap_point(x1, y1);
    *br = empty ? labelmap_point(0, 0) : labelmap_point(x2, y2);
}

// Cleared label images kept from call to call: -1 outside their area, 0 inside. One call's
// maps take and give them back under the lock; while the memory-control library is bound
// nothing is kept, as for the engine's work blocks.
class KeptImages {
public:
    KeptImages() = default;
    KeptImages(const KeptImages&) = delete;
    KeptImages& operator=(const KeptImages&) = delete;
    ~KeptImages() {
        for (Slot& s : slots_)
            if (s.labels && !s.inUse) ocr_mem_free(s.labels, OCR_MEM_HERE);
    }

    // An image of the size and area, or of the size with another area, turned into this
    // area's pattern (pages of one kind differ in their area by a few pixels).
    int32_t* take(int width, int height, uint32_t tl, uint32_t br) {
        pthread_mutex_lock(&lock_);
        Slot* found = nullptr;
        for (Slot& s : slots_)
            if (s.labels && !s.inUse && s.width == width && s.height == height &&
                (!found || (s.tl == tl && s.br == br)))
                found = &s;
        Slot held{};
        if (found) {
            found->inUse = true;
            found->used = ++clock_;
            held = *found;
            found->tl = tl;
            found->br = br;
        }
        pthread_mutex_unlock(&lock_);
        if (found && (held.tl != tl || held.br != br)) repattern(held.labels, width, height, held.tl, held.br, tl, br);
        return held.labels;
    }

    // A free image of another size gives up its slot first, so that the store keeps the
    // sizes of the pages that come now and no more images than were in use at once; an empty
    // slot next. False when there is no room: the caller then gives the block back as usual.
    bool give(int32_t* labels, int width, int height, uint32_t tl, uint32_t br) {
        bool kept = false;
        Slot evicted{};
        pthread_mutex_lock(&lock_);
        for (Slot& s : slots_)
            if (s.labels == labels) {
                s.inUse = false;
                s.used = ++clock_;
                kept = true;
                break;
            }
        if (!kept) {
            Slot* oldest = nullptr;
            for (Slot& s : slots_)
                if (s.labels && !s.inUse && (s.width != width || s.height != height) &&
                    (!oldest || s.used < oldest->used))
                    oldest = &s;
            if (oldest) evicted = *oldest;
            for (int i = 0; i < kSlots && !oldest; ++i)
                if (!slots_[i].labels) oldest = &slots_[i];
            if (oldest) {
                *oldest = Slot{labels, width, height, tl, br, false, ++clock_};
                kept = true;
            }
        }
        pthread_mutex_unlock(&lock_);
        if (evicted.labels)
            table_block_give(evicted.labels,
                             sizeof(int32_t) * static_cast<size_t>(evicted.width) * static_cast<size_t>(evicted.height));
        return kept;
    }

    // Gives the images no map holds back to the work-block store they were taken from (which
    // still counts them as its own); their slots are free again.
    void release() {
        pthread_mutex_lock(&lock_);
        for (Slot& s : slots_)
            if (s.labels && !s.inUse) {
                table_block_give(s.labels, sizeof(int32_t) * static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
                s = Slot{};
            }
        pthread_mutex_unlock(&lock_);
    }

private:
    // Two maps a call, for as many calls at once as a host runs tables on threads of their own.
    static constexpr int kSlots = 32;
    struct Slot {
        int32_t* labels;
        int width, height;
        uint32_t tl, br;
        bool inUse;
        uint64_t used;  // when it was last taken or given back
    };

    // An image of area a's pattern (-1 outside, 0 inside) to area b's: only the pixels whose
    // side of the area changes are written.
    static void repattern(int32_t* labels, int width, int height, uint32_t a1, uint32_t a2, uint32_t b1, uint32_t b2) {
        const int ax1 = labelmap_x(a1), ay1 = labelmap_y(a1), ax2 = labelmap_x(a2), ay2 = labelmap_y(a2);
        const int bx1 = labelmap_x(b1), by1 = labelmap_y(b1), bx2 = labelmap_x(b2), by2 = labelmap_y(b2);
        const auto fill = [](int32_t* row, int x1, int x2, int32_t v) {
            if (x1 <= x2) std::fill(row + x1, row + x2 + 1, v);
        };
        for (int y = 0; y < height; ++y) {
            // Each row's inside as an interval, empty (1, 0) off the area's rows.
            const bool inA = y >= ay1 && y <= ay2 && ax1 <= ax2, inB = y >= by1 && y <= by2 && bx1 <= bx2;
            const int o1 = inA ? ax1 : 1, o2 = inA ? ax2 : 0, n1 = inB ? bx1 : 1, n2 = inB ? bx2 : 0;
            if (o1 == n1 && o2 == n2) continue;
            int32_t* row = labels + static_cast<ptrdiff_t>(y) * width;
            if (o1 > o2) {
                fill(row, n1, n2, 0);
            } else if (n1 > n2) {
                fill(row, o1, o2, -1);
            } else {
                fill(row, o1, imin(o2, n1 - 1), -1);
                fill(row, imax(o1, n2 + 1), o2, -1);
                fill(row, n1, imin(n2, o1 - 1), 0);
                fill(row, imax(n1, o2 + 1), n2, 0);
            }
        }
    }

    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    uint64_t clock_ = 0;
    Slot slots_[kSlots] = {};
};

KeptImages& kept_images() {
    static KeptImages k;
    return k;
}

}  // namespace

void LabelMapReleaseKept() { kept_images().release(); }

namespace {

// Pixels x1 .. x2 of row y back to the area's pattern.
void clear_to_pattern(LABELMAP* map, int y, int x1, int x2) {
    const Area a = area_of(map);
    int32_t* row = row_of(map, y);
    if (a.empty() || y < a.y1 || y > a.y2) {
        std::fill(row + x1, row + x2 + 1, -1);
        return;
    }
    const int in1 = imax(x1, a.x1), in2 = imin(x2, a.x2);
    if (in1 > in2) {
        std::fill(row + x1, row + x2 + 1, -1);
        return;
    }
    std::fill(row + x1, row + in1, -1);
    std::fill(row + in1, row + in2 + 1, 0);
    std::fill(row + in2 + 1, row + x2 + 1, -1);
}

// A kept map's image back to the pattern: the rows and columns outside its frame, and every
// block that may hold a label (no other pixel changes through the operations).
void restore_pattern(LABELMAP* map) {
    const int W = map->width, H = map->height, bw = blocks_per_row(W);
    const Area a = area_of(map);
    for (int y = 0; y < H; ++y) {
        if (y < map->frameY1 || y > map->frameY2) {
            clear_to_pattern(map, y, 0, W - 1);
            continue;
        }
        if (map->frameX1 > 0) clear_to_pattern(map, y, 0, imin(map->frameX1, W) - 1);
        if (map->frameX2 < W - 1) clear_to_pattern(map, y, imax(map->frameX2 + 1, 0), W - 1);
        // A stretch of marked blocks at a time; a lone block inside the area (a line across
        // the rows marks one block a row) is cleared without a call.
        const uint8_t* b = map->blocks + static_cast<ptrdiff_t>(y) * bw;
        const bool inArea = y >= a.y1 && y <= a.y2;
        for (int k = table_next_nonzero(b, 0, bw); k < bw;) {
            int e = k + 1;
            while (e < bw && b[e]) ++e;
            const int xa = k * LABELMAP_BLOCK, xb = imin(e * LABELMAP_BLOCK, W) - 1;
            if (inArea && xb - xa + 1 == LABELMAP_BLOCK && xa >= a.x1 && xb <= a.x2) {
                int32_t* p = row_of(map, y) + xa;
                for (int i = 0; i < LABELMAP_BLOCK; ++i) p[i] = 0;
            } else {
                clear_to_pattern(map, y, xa, xb);
            }
            k = table_next_nonzero(b, e, bw);
        }
    }
}

}  // namespace

void LabelMapFree(LABELMAP* map) {
    if (!map) return;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(map->width) * static_cast<size_t>(map->height);
    bool kept = false;
    if (map->kept && map->labels && map->blocks && !ocr_mem_bound()) {
        restore_pattern(map);
        kept = kept_images().give(map->labels, map->width, map->height, map->areaTopLeft, map->areaBottomRight);
    }
    if (!kept) table_block_give(map->labels, bytes);
    ocr_mem_free(map->blocks, OCR_MEM_HERE);
    ocr_mem_free(map->items, OCR_MEM_HERE);
    memset(map, 0, sizeof *map);
}

int LabelMapInitKept(LABELMAP* map, int width, int height, int x1, int y1, int x2, int y2) {
    if (!map) return LABELMAP_BAD_ARGUMENT;
    LabelMapFree(map);
    if (ocr_mem_bound()) return LabelMapInit(map, width, height, x1, y1, x2, y2);
    uint32_t tl = 0, br = 0;
    stored_area(width, height, x1, y1, x2, y2, &tl, &br);
    int32_t* labels = width >= 1 && height >= 1 ? kept_images().take(width, height, tl, br) : nullptr;
    if (labels) {
        uint8_t* blocks = static_cast<uint8_t*>(
            ocr_mem_calloc(static_cast<size_t>(blocks_per_row(width)) * height, 1, OCR_MEM_HERE));
        if (!blocks) {
            // Back to the store as it is: nothing was written to it.
            kept_images().give(labels, width, height, tl, br);
            return LABELMAP_NO_MEMORY;
        }
        map->labels = labels;
        map->blocks = blocks;
        map->width = width;
        map->height = height;
        map->areaTopLeft = tl;
        map->areaBottomRight = br;
    } else {
        const int rc = LabelMapInit(map, width, height, x1, y1, x2, y2);
        if (rc != LABELMAP_OK) return rc;
    }
    map->kept = 1;
    map->frameX1 = 0, map->frameY1 = 0, map->frameX2 = width - 1, map->frameY2 = height - 1;
    return LABELMAP_OK;
}

void LabelMapExcludeOutside(LABELMAP* map, int x1, int y1, int x2, int y2) {
    if (!map || !map->labels) return;
    const int W = map->width, H = map->height;
    // A kept map's unmarked pixels hold the area's pattern inside its frame and -1 outside it:
    // when the rectangle holds the frame's part of the area, every unmarked pixel outside the
    // rectangle is -1 already.
    const Area a = area_of(map);
    const int fx1 = imax(map->frameX1, a.x1), fy1 = imax(map->frameY1, a.y1);
    const int fx2 = imin(map->frameX2, a.x2), fy2 = imin(map->frameY2, a.y2);
    const bool held = fx1 > fx2 || fy1 > fy2 || (x1 <= fx1 && y1 <= fy1 && x2 >= fx2 && y2 >= fy2);
    if (map->kept && map->blocks && held) {
        // Only the marked blocks outside the rectangle are written; the frame stays, as the
        // pixels between it and the rectangle keep their pattern.
        const int bw = blocks_per_row(W);
        const auto exclude = [&](int y, int xa, int xb) {
            xa = imax(xa, 0), xb = imin(xb, W - 1);
            if (xa > xb) return;
            int32_t* l = row_of(map, y);
            const uint8_t* b = map->blocks + static_cast<ptrdiff_t>(y) * bw;
            const int kEnd = xb / LABELMAP_BLOCK + 1;
            for (int k = table_next_nonzero(b, xa / LABELMAP_BLOCK, kEnd); k < kEnd;
                 k = table_next_nonzero(b, k + 1, kEnd))
                std::fill(l + imax(k * LABELMAP_BLOCK, xa), l + imin((k + 1) * LABELMAP_BLOCK - 1, xb) + 1, -1);
        };
        for (int y = 0; y < H; ++y) {
            if (y < y1 || y > y2) {
                exclude(y, 0, W - 1);
                continue;
            }
            exclude(y, 0, x1 - 1);
            exclude(y, x2 + 1, W - 1);
        }
        return;
    }
    for (int y = 0; y < H; ++y) {
        int32_t* l = row_of(map, y);
        if (y < y1 || y > y2) {
            for (int x = 0; x < W; ++x) l[x] = -1;
            continue;
        }
        for (int x = 0; x < x1 && x < W; ++x) l[x] = -1;
        for (int x = imax(x2 + 1, 0); x < W; ++x) l[x] = -1;
    }
    map->frameX1 = imax(map->frameX1, x1), map->frameY1 = imax(map->frameY1, y1);
    map->frameX2 = imin(map->frameX2, x2), map->frameY2 = imin(map->frameY2, y2);
}

// ---------------------------------------------------------------------------------------------
// Labelling a 1-bit image.

namespace {

struct Run {
    int32_t x1, x2;  // inclusive
    int32_t value;   // 0 paper, 1 ink
    int32_t label;
};

// A row's pixels as 64-bit words, pixel 64 w + k in bit 63 - k of word w, as the 1-bit rows
// hold them (their first pixel in a byte's top bit). Only the words whose pixels lie in the
// area are made.
inline uint64_t bits_reversed_in_bytes(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Word w of a 1-bit row of `bytes` bytes; pixels past the row read as 0.
inline uint64_t pixel_word(const uint8_t* row, int bytes, int w) {
    const int at = 8 * w;
    uint64_t v = 0;
    if (w >= 0 && at + 8 <= bytes) {
        memcpy(&v, row + at, 8);
    } else {
        if (w < 0 || at >= bytes) return 0;
        memcpy(&v, row + at, static_cast<size_t>(bytes - at));
    }
    return __builtin_bswap64(v);
}

// Word w of the mask row (`bytes` bytes): the pixels whose mask byte holds one of `in` and
// none of `out`.
inline uint64_t mask_word(const uint8_t* m, int bytes, int w, uint8_t in, uint8_t out) {
    const int at = 64 * w;
    uint64_t r = 0;  // pixel 64 w + k in bit k, turned round at the end
#if defined(__SSE2__)
    if (at + 64 <= bytes) {
        const __m128i zero = _mm_setzero_si128(), vin = _mm_set1_epi8(static_cast<char>(in)),
                      vout = _mm_set1_epi8(static_cast<char>(out));
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at + 16 * k));
            const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(v, vin), zero);
            const __m128i kept = _mm_cmpeq_epi8(_mm_and_si128(v, vout), zero);
            r |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(none, kept))))
                 << (16 * k);
        }
        return bits_reversed_in_bytes(__builtin_bswap64(r));
    }
#endif
    for (int k = 0; k < 64 && at + k < bytes; ++k)
        r |= static_cast<uint64_t>(((m[at + k] & in) != 0) & ((m[at + k] & out) == 0)) << k;
    return bits_reversed_in_bytes(__builtin_bswap64(r));
}

// The class words of a row's pixels: excluded (isolated, when asked: unlike all four direct
// neighbours; or masked), ink and paper; word i holds the pixels of word w0 + i. The rows
// above and below must exist.
struct RowClasses {
    std::vector<uint64_t> words[3];  // [0] paper, [1] ink, [2] excluded
    int w0 = 0;

    void make(const uint8_t* row, const uint8_t* up, const uint8_t* down, int bytesPerRow, int x1, int x2,
              bool dropIsolated, const uint8_t* maskRow, int maskBytes, uint8_t in, uint8_t out) {
        w0 = x1 >> 6;
        const int count = (x2 >> 6) - w0 + 1;
        for (std::vector<uint64_t>& v : words) v.resize(static_cast<size_t>(count));
        uint64_t before = pixel_word(row, bytesPerRow, w0 - 1), c = pixel_word(row, bytesPerRow, w0);
        for (int i = 0; i < count; ++i) {
            const int w = w0 + i;
            const uint64_t after = pixel_word(row, bytesPerRow, w + 1);
            uint64_t excluded = 0;
            if (dropIsolated) {
                const uint64_t left = (c >> 1) | (before << 63), right = (c << 1) | (after >> 63);
                excluded = (c ^ pixel_word(up, bytesPerRow, w)) & (c ^ pixel_word(down, bytesPerRow, w)) & (c ^ left) &
                           (c ^ right);
            }
            if (maskRow) excluded |= mask_word(maskRow, maskBytes, w, in, out);
            words[0][i] = ~c & ~excluded;
            words[1][i] = c & ~excluded;
            words[2][i] = excluded;
            before = c;
            c = after;
        }
    }

    int class_at(int x) const {
        const int i = (x >> 6) - w0;
        const uint64_t bit = 1ull << (63 - (x & 63));
        return (words[2][i] & bit) ? 2 : (words[1][i] & bit) ? 1 : 0;
    }

    // The end of the run of class v from x on: the first pixel past it, end at most.
    int run_end(int v, int x, int end) const {
        if (x >= end) return end;
        const uint64_t* a = words[v].data();
        int i = (x >> 6) - w0;
        uint64_t z = ~a[i] & (~0ull >> (x & 63));
        while (z == 0) {
            ++i;
            if ((w0 + i) * 64 >= end) return end;
            z = ~a[i];
        }
        const int r = (w0 + i) * 64 + __builtin_clzll(z);
        return r < end ? r : end;
    }
};

}  // namespace

int LabelImage(LABELMAP* map, int width, int height, const uint8_t* bits, int bytesPerRow, int x1, int y1, int x2,
               int y2, const uint8_t* mask, int includeBits, int keepBits, int fourConnected, int dropIsolated) try {
    if (!map || !bits || width < 1 || height < 1 || bytesPerRow < (width + 7) / 8) return LABELMAP_BAD_ARGUMENT;
    x1 = imax(x1, 1);
    y1 = imax(y1, 1);
    x2 = imin(x2, width - 2);
    y2 = imin(y2, height - 2);
    if (x1 >= x2 || y1 >= y2) return LABELMAP_OK;
    // Every pixel of the area falls in a run below and is written once, excluded runs as they
    // are found and labelled ones with their final label at the end.
    int rc = init_map(map, width, height, x1, y1, x2, y2, false);
    if (rc != LABELMAP_OK) return rc;

    const int include = includeBits ? includeBits : 0x11;
    const int maskStride = (width + 3) / 4 * 4;
    RowClasses classes;
    std::vector<Run> previous, current;
    previous.reserve(64);
    current.reserve(64);
    struct Written {
        int32_t offset, length, label;
    };
    std::vector<Written> written;
    written.reserve(static_cast<size_t>(y2 - y1 + 1) * 16);
    int32_t next = 0;  // last new label

    for (int y = y1; y <= y2; ++y) {
        const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * bytesPerRow;
        const uint8_t* up = row - bytesPerRow;
        const uint8_t* down = row + bytesPerRow;
        int32_t* labels = row_of(map, y);
        classes.make(row, up, down, bytesPerRow, x1, x2, dropIsolated != 0,
                     mask ? mask + static_cast<ptrdiff_t>(y) * maskStride : nullptr, maskStride,
                     static_cast<uint8_t>(include), static_cast<uint8_t>(keepBits));

        current.clear();
        size_t up0 = 0;  // first run of the row above that can still overlap
        for (int i = x1; i <= x2;) {
            const int v = classes.class_at(i);
            const int j = classes.run_end(v, i + 1, x2 + 1);
            const int rs = i, re = j - 1;
            if (v == 2) {
                std::fill(labels + rs, labels + re + 1, -1);
                i = j;
                continue;
            }
            // Runs of the row above touching this one: overlapping, or diagonal too.
            const int lo = fourConnected ? rs : rs - 1, hi = fourConnected ? re : re + 1;
            while (up0 < previous.size() && previous[up0].x2 < lo) ++up0;
            // The run's first pixel decides whether a new label starts, as a pixel scan does.
            const int firstLo = fourConnected ? rs : rs - 1, firstHi = fourConnected ? rs : rs + 1;
            int32_t label = 0;
            for (size_t k = up0; k < previous.size() && previous[k].x1 <= hi; ++k) {
                const Run& u = previous[k];
                if (u.value != v) continue;
                if (label == 0 && u.x1 <= firstHi && u.x2 >= firstLo) label = find_fast(map->items, u.label);
            }
            if (label == 0) {
                rc = ensure_capacity(map, ++next);
                if (rc != LABELMAP_OK) {
                    LabelMapFree(map);
                    return rc;
                }
                LABELITEM& item = map->items[next - 1];
                item.label = next;
                item.flags = v;
                item.x1 = rs;
                item.y1 = item.y2 = y;
                item.x2 = re;
                item.pixels = 0;
                label = next;
                if (next > map->count) map->count = next;
            }
            // Every other touching run of the same colour joins: the larger root points at the smaller.
            for (size_t k = up0; k < previous.size() && previous[k].x1 <= hi; ++k) {
                const Run& u = previous[k];
                if (u.value != v) continue;
                const int32_t a = find_fast(map->items, label), b = find_fast(map->items, u.label);
                if (a != b) {
                    if (a < b)
                        map->items[b - 1].label = a;
                    else
                        map->items[a - 1].label = b;
                }
            }
            LABELITEM& item = map->items[label - 1];
            widen(item, rs, y, re, y);
            item.pixels += re - rs + 1;
            written.push_back(Written{static_cast<int32_t>((labels + rs) - map->labels), re - rs + 1, label});
            current.push_back(Run{rs, re, v, label});
            i = j;
        }
        previous.swap(current);
    }

    // Resolve and compact in one: roots numbered in label order, pixels rewritten once.
    const int32_t count = map->count;
    std::vector<int32_t> table(static_cast<size_t>(count) + 1, 0);
    int32_t roots = 0;
    for (int32_t l = 1; l <= count; ++l) {
        const int32_t r = find_fast(map->items, l);
        if (r == l) {
            table[l] = ++roots;
        } else {
            LABELITEM& root = map->items[r - 1];
            const LABELITEM& item = map->items[l - 1];
            widen(root, item.x1, item.y1, item.x2, item.y2);
            root.pixels += item.pixels;
            table[l] = table[r];
        }
    }
    int32_t out = 0;
    for (int32_t l = 1; l <= count; ++l) {
        if (map->items[l - 1].label != l) continue;
        LABELITEM item = map->items[l - 1];
        item.label = ++out;
        map->items[out - 1] = item;
    }
    // An image without components has no item array yet.
    if (count > out) memset(map->items + out, 0, static_cast<size_t>(count - out) * sizeof(LABELITEM));
    map->count = out;
    for (const Written& w : written) std::fill_n(map->labels + w.offset, w.length, table[w.label]);
    for (int y = y1; y <= y2; ++y) mark_blocks(map, y, x1, x2);
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

// ---------------------------------------------------------------------------------------------
// Pixel-level operations.

namespace {

// LabelMapSetPixel on the pixel at (px, py) of the map, its item's box widened by (x, y).
int set_pixel(LABELMAP* map, int32_t* pixel, bool onMap, int px, int py, int x, int y, int32_t newLabel,
              int32_t value, int recount) {
    const int32_t old = *pixel;
    if (old == newLabel) return LABELMAP_OK;
    if (newLabel > 0) {
        const int rc = ensure_capacity(map, newLabel);
        if (rc != LABELMAP_OK) return rc;
    }
    *pixel = newLabel;
    // A kept map's changed pixels must all lie in marked blocks, whatever they now hold.
    if (onMap && (newLabel > 0 || map->kept))
        map->blocks[static_cast<ptrdiff_t>(py) * blocks_per_row(map->width) + px / LABELMAP_BLOCK] = 1;
    if (newLabel > 0) {
        if (newLabel > map->count) map->count = newLabel;
        LABELITEM& item = map->items[newLabel - 1];
        if (item.pixels == 0) {
            item.x1 = item.x2 = x;
            item.y1 = item.y2 = y;
            item.flags = value;
            item.label = newLabel;
            item.pixels = 1;
        } else {
            widen(item, x, y, x, y);
            ++item.pixels;
        }
    }
    if (old > 0 && old <= map->capacity) {
        LABELITEM& item = map->items[old - 1];
        if (--item.pixels > 0) {
            if (recount) LabelMapRecountItem(map, old);
        } else {
            memset(&item, 0, sizeof item);
        }
    }
    return LABELMAP_OK;
}

}  // namespace

int LabelMapSetPixel(LABELMAP* map, int32_t* pixel, int x, int y, int32_t newLabel, int32_t value, int recount) {
    if (!map || !pixel || !map->labels) return LABELMAP_BAD_ARGUMENT;
    const ptrdiff_t index = pixel - map->labels;
    const bool onMap = index >= 0 && index < static_cast<ptrdiff_t>(map->width) * map->height;
    const int px = onMap ? static_cast<int>(index % map->width) : 0, py = onMap ? static_cast<int>(index / map->width) : 0;
    return set_pixel(map, pixel, onMap, px, py, x, y, newLabel, value, recount);
}

int LabelMapSetPixelAt(LABELMAP* map, int x, int y, int32_t newLabel, int32_t value) {
    return set_pixel(map, row_of(map, y) + x, true, x, y, x, y, newLabel, value, 0);
}

namespace {

struct Offset {
    int dx, dy;
};
const Offset kAll[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
const Offset kFour[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
const Offset kCausal[4] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}};
const Offset kCausalFour[2] = {{0, -1}, {-1, 0}};

// Calls f(label) for every neighbour of the pixel (x, y), which lies on the map, that holds
// a label of the map. Visiting changes items only, never pixels, so the neighbours of an
// inner pixel are read first: those holding no label cost nothing more, and when every
// labelled one holds the same label of the map, single(label) may settle all the visits at
// once (it returns false when they must be made one by one).
// The offsets come as one of the arrays above, so that each neighbourhood's reads unroll.
template <int n, class F, class S>
void for_neighbour_labels_at(const LABELMAP* map, int x, int y, const Offset (&offsets)[n], F f, S single) {
    const int W = map->width;
    if (x > 0 && y > 0 && x < W - 1 && y < map->height - 1) {
        const int32_t* p = map->labels + static_cast<ptrdiff_t>(y) * W + x;
        int32_t l[8];
        int32_t top = 0;
        for (int i = 0; i < n; ++i) {
            l[i] = p[static_cast<ptrdiff_t>(offsets[i].dy) * W + offsets[i].dx];
            top = l[i] > top ? l[i] : top;
        }
        if (top == 0) return;
        bool one = top <= map->count;
        for (int i = 0; i < n; ++i) one &= l[i] <= 0 || l[i] == top;
        if (one && single(top)) return;
        for (int i = 0; i < n; ++i)
            if (l[i] > 0 && l[i] <= map->count) f(l[i]);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int nx = x + offsets[i].dx, ny = y + offsets[i].dy;
        if (nx < 0 || ny < 0 || nx >= W || ny >= map->height) continue;
        const int32_t l = map->labels[static_cast<ptrdiff_t>(ny) * W + nx];
        if (l > 0 && l <= map->count) f(l);
    }
}

// LabelMapFindRoot, inline for the neighbour merges.
inline int32_t find_root(const LABELMAP* map, int32_t label) {
    if (!map || label <= 0 || label > map->count) return label;
    int32_t l = label;
    for (int32_t steps = 0; steps <= map->count; ++steps) {
        const int32_t parent = map->items[l - 1].label;
        if (parent == l) return l;
        if (parent <= 0) return parent;
        if (parent > map->count) return l;
        l = parent;
    }
    return l;  // a cycle: stop where the walk is
}

// The pixel's position on the map; false when the address is not on it.
bool position_of(const LABELMAP* map, const int32_t* pixel, int* x, int* y) {
    const ptrdiff_t index = pixel - map->labels;
    if (index < 0 || index >= static_cast<ptrdiff_t>(map->width) * map->height) return false;
    *x = static_cast<int>(index % map->width);
    *y = static_cast<int>(index / map->width);
    return true;
}

}  // namespace

namespace {

template <int n>
int32_t merge_neighbours_at(LABELMAP* map, int x, int y, int32_t value, int32_t recolourKey, int* resultFlags,
                            const Offset (&offsets)[n]) {
    int flags = 0;
    int32_t result = 0;
    // One label all round: a root carrying the value is the result; a label that neither
    // carries it nor can be recoloured to it is passed over every time.
    const auto single = [&](int32_t l) {
        const LABELITEM& item = map->items[l - 1];
        if (item.flags == value && item.label == l) {
            result = l;
            return true;
        }
        return item.flags != value && (recolourKey == 0 || item.flags != recolourKey);
    };
    for_neighbour_labels_at(map, x, y, offsets, [&](int32_t l) {
        LABELITEM& item = map->items[l - 1];
        bool recoloured = false;
        if (item.flags != value) {
            if (recolourKey == 0 || item.flags != recolourKey) return;
            item.flags = value;
            recoloured = true;
            flags |= 2;
        }
        const int32_t root = find_root(map, l);
        if (root <= 0) return;
        if (result == 0) {
            result = root;
            return;
        }
        if (root == result || (recoloured && root > result)) return;
        const int32_t small = root < result ? root : result, large = root < result ? result : root;
        map->items[large - 1].label = small;
        result = small;
        flags |= 1;
    }, single);
    if ((flags & 2) && result > 0) map->items[result - 1].flags = value;
    if (resultFlags) *resultFlags = flags;
    return result;
}

}  // namespace

int32_t LabelMapMergeNeighboursAt(LABELMAP* map, int x, int y, int32_t value, int32_t recolourKey, int* resultFlags,
                                  int fourConnected, int causal) {
    if (causal)
        return fourConnected ? merge_neighbours_at(map, x, y, value, recolourKey, resultFlags, kCausalFour)
                             : merge_neighbours_at(map, x, y, value, recolourKey, resultFlags, kCausal);
    return fourConnected ? merge_neighbours_at(map, x, y, value, recolourKey, resultFlags, kFour)
                         : merge_neighbours_at(map, x, y, value, recolourKey, resultFlags, kAll);
}

int32_t LabelMapMergeNeighbours(LABELMAP* map, const int32_t* pixel, int32_t value, int32_t recolourKey,
                                int* resultFlags, int fourConnected, int causal) {
    int x = 0, y = 0;
    if (map && pixel && map->labels && position_of(map, pixel, &x, &y))
        return LabelMapMergeNeighboursAt(map, x, y, value, recolourKey, resultFlags, fourConnected, causal);
    if (resultFlags) *resultFlags = 0;
    return 0;
}

void LabelMapRecolourNeighboursAt(LABELMAP* map, int x, int y, int32_t newValue, int32_t oldValue) {
    const auto recolour = [&](int32_t l) {
        LABELITEM& item = map->items[l - 1];
        if (item.flags == oldValue) item.flags = newValue;
    };
    // A second visit of a label finds nothing more to change.
    for_neighbour_labels_at(map, x, y, kAll, recolour, [&](int32_t l) {
        recolour(l);
        return true;
    });
}

void LabelMapRecolourNeighbours(LABELMAP* map, const int32_t* pixel, int32_t newValue, int32_t oldValue) {
    int x = 0, y = 0;
    if (!map || !pixel || !map->labels || !position_of(map, pixel, &x, &y)) return;
    LabelMapRecolourNeighboursAt(map, x, y, newValue, oldValue);
}

int32_t LabelMapFindRoot(const LABELMAP* map, int32_t label) { return find_root(map, label); }

// ---------------------------------------------------------------------------------------------
// Whole-map operations.

namespace {

// Root of every label 1 .. count (0 for a dead chain), taken before anything changes.
std::vector<int32_t> roots_of(const LABELMAP* map) {
    std::vector<int32_t> root(static_cast<size_t>(map->count) + 1, 0);
    for (int32_t l = 1; l <= map->count; ++l) {
        if (!live(map->items[l - 1])) {
            root[l] = l;  // dead items keep their pixels until the next compaction
            continue;
        }
        const int32_t r = LabelMapFindRoot(map, l);
        root[l] = r > 0 ? r : 0;
    }
    return root;
}

}  // namespace

namespace {

// LabelMapResolve's joining of the items, its table for the pixels (identity where nothing
// joined); `any` tells whether a label changed.
std::vector<int32_t> resolve_items(LABELMAP* map, bool* any) {
    std::vector<int32_t> root = roots_of(map);
    std::vector<int32_t> table(root.size());
    *any = false;
    for (int32_t l = 1; l <= map->count; ++l) {
        LABELITEM& item = map->items[l - 1];
        table[l] = l;
        if (!live(item) || item.label == l) continue;
        *any = true;
        const int32_t r = root[l];
        if (r > 0) {
            table[l] = r;
            LABELITEM& target = map->items[r - 1];
            if (item.pixels > 0) {
                if (target.pixels > 0) {
                    widen(target, item.x1, item.y1, item.x2, item.y2);
                } else {
                    target.x1 = item.x1;
                    target.y1 = item.y1;
                    target.x2 = item.x2;
                    target.y2 = item.y2;
                }
                target.pixels += item.pixels;
            }
        }
        memset(&item, 0, sizeof item);
    }
    return table;
}

}  // namespace

int LabelMapResolve(LABELMAP* map) try {
    if (!map || !map->labels) return LABELMAP_BAD_ARGUMENT;
    bool any = false;
    const std::vector<int32_t> table = resolve_items(map, &any);
    if (any) relabel_area(map, table);
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

namespace {

// Relabelling tables: table[v] is the new label of the pixels of label v (1 .. n); labels
// above n become 0. The table of relabelling by a and then by b, so that two renumberings
// with no pixel read between them cost one pass over the map.
std::vector<int32_t> then(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    std::vector<int32_t> c(a);
    if (!c.empty()) LabelMapThenTable(c.data(), static_cast<int32_t>(c.size()) - 1, b.data(), static_cast<int32_t>(b.size()) - 1);
    return c;
}

// LabelMapCompact's renumbering of the items, its table for the pixels.
std::vector<int32_t> compact_items(LABELMAP* map) {
    const int32_t count = map->count;
    std::vector<int32_t> table(static_cast<size_t>(count) + 1, 0);
    int32_t n = 0;
    for (int32_t l = 1; l <= count; ++l) {
        if (!live(map->items[l - 1])) continue;
        table[l] = ++n;
        LABELITEM item = map->items[l - 1];
        item.label = n;
        map->items[n - 1] = item;
    }
    if (count > n) memset(map->items + n, 0, static_cast<size_t>(count - n) * sizeof(LABELITEM));
    map->count = n;
    return table;
}

// LabelMapSort's reordering of the items, its table for the pixels; empty (no relabelling)
// for a map without labels.
std::vector<int32_t> sort_items(LABELMAP* map, int (*compare)(const void*, const void*)) {
    const int32_t count = map->count;
    if (count == 0) return {};
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    const LABELITEM* items = map->items;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return compare(&items[a], &items[b]) < 0; });
    std::vector<LABELITEM> sorted;
    sorted.reserve(static_cast<size_t>(count));
    std::vector<int32_t> table(static_cast<size_t>(count) + 1, 0);
    for (int32_t i : order) {
        if (!live(items[i])) continue;
        LABELITEM item = items[i];
        item.label = static_cast<int32_t>(sorted.size()) + 1;
        table[i + 1] = item.label;
        sorted.push_back(item);
    }
    const int32_t n = static_cast<int32_t>(sorted.size());
    if (n > 0) memcpy(map->items, sorted.data(), sizeof(LABELITEM) * static_cast<size_t>(n));
    if (count > n) memset(map->items + n, 0, static_cast<size_t>(count - n) * sizeof(LABELITEM));
    map->count = n;
    return table;
}

}  // namespace

namespace {

// LabelMapFlatten's work on the items, its table for the pixels: pointing at the roots and
// the compaction that follows.
std::vector<int32_t> flatten_items(LABELMAP* map) {
    std::vector<int32_t> root = roots_of(map);
    std::vector<int32_t> table(root.size());
    for (int32_t l = 1; l <= map->count; ++l) {
        LABELITEM& item = map->items[l - 1];
        table[l] = l;
        if (!live(item) || item.label == l) continue;
        table[l] = root[l] > 0 ? root[l] : l;
        item.label = 0;
    }
    return then(table, compact_items(map));
}

}  // namespace

int LabelMapFlatten(LABELMAP* map) try {
    if (!map || !map->labels) return LABELMAP_BAD_ARGUMENT;
    relabel_area(map, flatten_items(map));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

int LabelMapFlattenItems(LABELMAP* map, int32_t* table) try {
    if (!map || !map->labels || !table) return LABELMAP_BAD_ARGUMENT;
    const std::vector<int32_t> t = flatten_items(map);
    memcpy(table, t.data(), t.size() * sizeof(int32_t));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

void LabelMapThenTable(int32_t* first, int32_t n1, const int32_t* second, int32_t n2) {
    for (int32_t v = 1; v <= n1; ++v) {
        const int32_t p = first[v];
        first[v] = p > 0 ? (p <= n2 ? second[p] : 0) : p;
    }
}

int LabelMapCompact(LABELMAP* map) try {
    if (!map || !map->labels) return LABELMAP_BAD_ARGUMENT;
    relabel_area(map, compact_items(map));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

int LabelMapCompactItems(LABELMAP* map, int32_t* table) try {
    if (!map || !map->labels || !table) return LABELMAP_BAD_ARGUMENT;
    const std::vector<int32_t> t = compact_items(map);
    memcpy(table, t.data(), t.size() * sizeof(int32_t));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

int LabelMapRelabelPixels(LABELMAP* map, const int32_t* table, int32_t n) {
    if (!map || !map->labels || !table || n < 0) return LABELMAP_BAD_ARGUMENT;
    relabel_area(map, table, n);
    return LABELMAP_OK;
}

int LabelMapResolveCompactSort(LABELMAP* map, void (*between)(LABELMAP*, void*), void* context,
                               int (*compare)(const void*, const void*)) try {
    if (!map || !map->labels || !compare) return LABELMAP_BAD_ARGUMENT;
    // An identity resolution composes as no relabelling: the compaction's table sends the
    // labels above the count to 0 either way.
    bool any = false;
    const std::vector<int32_t> resolved = resolve_items(map, &any);
    if (between) between(map, context);
    const std::vector<int32_t> compacted = then(resolved, compact_items(map));
    const std::vector<int32_t> sorted = sort_items(map, compare);
    relabel_area(map, sorted.empty() ? compacted : then(compacted, sorted));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

int LabelMapCompactSort(LABELMAP* map, int (*compare)(const void*, const void*)) try {
    if (!map || !map->labels || !compare) return LABELMAP_BAD_ARGUMENT;
    const std::vector<int32_t> compacted = compact_items(map);
    const std::vector<int32_t> sorted = sort_items(map, compare);
    relabel_area(map, sorted.empty() ? compacted : then(compacted, sorted));
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}

int LabelMapRecountItem(LABELMAP* map, int32_t label) {
    if (!map || !map->labels || label <= 0 || label > map->count) return LABELMAP_BAD_ARGUMENT;
    LABELITEM& item = map->items[label - 1];
    const int x1 = imax(item.x1, 0), y1 = imax(item.y1, 0);
    const int x2 = imin(item.x2, map->width - 1), y2 = imin(item.y2, map->height - 1);
    int bx1 = 0, by1 = 0, bx2 = -1, by2 = -1, pixels = 0;
    for (int y = y1; y <= y2; ++y) {
        const int32_t* row = row_of(map, y);
        for (int x = x1; x <= x2; ++x) {
            if (row[x] != label) continue;
            if (pixels == 0) {
                bx1 = bx2 = x;
                by1 = by2 = y;
            } else {
                bx1 = imin(bx1, x);
                bx2 = imax(bx2, x);
                by2 = y;
            }
            ++pixels;
        }
    }
    if (pixels == 0) {
        item.x1 = item.y1 = item.x2 = item.y2 = 0;
    } else {
        item.x1 = bx1;
        item.y1 = by1;
        item.x2 = bx2;
        item.y2 = by2;
    }
    item.pixels = pixels;
    return LABELMAP_OK;
}

int LabelMapRecountAll(LABELMAP* map) {
    if (!map || !map->labels) return LABELMAP_BAD_ARGUMENT;
    for (int32_t l = 1; l <= map->count; ++l) LabelMapRecountItem(map, l);
    return LABELMAP_OK;
}

int LabelMapSort(LABELMAP* map, int (*compare)(const void*, const void*)) try {
    if (!map || !map->labels || !compare) return LABELMAP_BAD_ARGUMENT;
    const std::vector<int32_t> table = sort_items(map, compare);
    if (!table.empty()) relabel_area(map, table);
    return LABELMAP_OK;
} catch (const std::bad_alloc&) {
    return LABELMAP_NO_MEMORY;
}
