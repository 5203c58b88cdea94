/*
 * Holds a bitmap that either borrows or owns its pixels, and finds 8-connected components in two
 * separate ways. The first labeller takes a 1-bit bitmap, joins runs of black pixels row by row,
 * and returns a 16-bit label map with a box per component. The second scans an 8-bit buffer pixel
 * by pixel, taking 0 as foreground, and returns 32-bit labels and pixel counts, from which
 * LabelBoxes8 can then make boxes. Both give provisional labels first, record which ones meet in a
 * parent table whose links lead to smaller labels, and renumber from 1 without gaps in a later
 * pass. Label 0 is background in both.
 */
#include "Labeling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "win32/memory.h"

// ---- CABitmap ----

int CABitmap::Release() {
    // Only a block made by Create is freed; attached pixels belong to whoever supplied them.
    // Clearing the fields afterwards makes a repeated call harmless.
    if (owned && memory) {
        GlobalUnlock(memory);
        GlobalFree(memory);
    }
    width = height = bytesPerLine = size = bpp = owned = 0;
    bits = nullptr;
    memory = nullptr;
    return 0;
}

CABitmap::~CABitmap() { CABitmap::Release(); }

int CABitmap::Attach(const BitmapDesc& desc) {
    // Release leaves owned at 0, and it stays so: the bitmap only borrows desc.bits, which must
    // outlive its use here.
    Release();
    width = desc.width;
    height = desc.height;
    bpp = desc.bpp;
    bytesPerLine = desc.bytesPerLine;
    bits = desc.bits;
    size = height * bytesPerLine;
    return 0;
}

int CABitmap::Create(int32_t w, int32_t h, int32_t depth, int32_t lineBytes) {
    // The old image goes first, so a failed Create leaves the bitmap empty rather than unchanged.
    Release();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24) return -1;
    if (w <= 0 || h <= 0 || lineBytes < 0) return -1;
    // A lineBytes of 0 asks for rows padded to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 * 4
    // = 8 bytes.
    const int64_t line = lineBytes ? lineBytes : (int64_t(depth) * w + 31) / 32 * 4;
    // Computed in 64 bits and then limited, because size is a 32-bit field.
    const int64_t total = line * h;
    if (total > INT32_MAX) return -1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
    if (!block) return -1;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return -1;
    }
    width = w;
    height = h;
    bpp = depth;
    bytesPerLine = static_cast<int32_t>(line);
    size = static_cast<int32_t>(total);
    bits = static_cast<unsigned char*>(p);
    owned = 1;
    memory = block;
    return 0;
}

int CABitmap::GetPixel(int32_t x, int32_t y, uint32_t* value) const {
    if (!bits || x < 0 || y < 0 || x >= width || y >= height || !value) return -1;
    const unsigned char* row = bits + int64_t(y) * bytesPerLine;
    switch (bpp) {
        // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1. With 4 bits, the even
        // column is the high half of the byte.
        case 1: *value = (row[x >> 3] >> (7 - (x & 7))) & 1u; return 0;
        case 4: *value = (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4; return 0;
        case 8: *value = row[x]; return 0;
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * int64_t(x), 2);
            *value = v;
            return 0;
        }
        // The first byte in memory ends up in bits 16 to 23 of the value; SetPixel splits it the
        // same way.
        case 24: {
            const unsigned char* p = row + 3 * int64_t(x);
            *value = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            return 0;
        }
        default: return -1;
    }
}

// Positions outside the image are ignored without a sign, and value bits beyond the depth are
// dropped. At 1 and 4 bits the byte is read, changed and written back so that its other pixels
// survive.
void CABitmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
    if (!bits || x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char* row = bits + int64_t(y) * bytesPerLine;
    switch (bpp) {
        case 1: {
            const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
            row[x >> 3] = static_cast<unsigned char>((value & 1) ? row[x >> 3] | m : row[x >> 3] & ~m);
            break;
        }
        case 4: {
            unsigned char& b = row[x >> 1];
            b = static_cast<unsigned char>((x & 1) ? (b & 0xF0) | (value & 0x0F) : (b & 0x0F) | ((value & 0x0F) << 4));
            break;
        }
        case 8: row[x] = static_cast<unsigned char>(value); break;
        case 16: {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(row + 2 * int64_t(x), &v, 2);
            break;
        }
        case 24: {
            unsigned char* p = row + 3 * int64_t(x);
            p[0] = static_cast<unsigned char>(value >> 16);
            p[1] = static_cast<unsigned char>(value >> 8);
            p[2] = static_cast<unsigned char>(value);
            break;
        }
        default: break;
    }
}

// ---- LabelingImage_01u ----

namespace {

struct Run {
    int32_t xs, xe;  // image columns, inclusive
    uint16_t label;  // provisional
};

struct Box16 {
    int16_t left, top, right, bottom;
};

// Runs of black pixels of one row between columns left and right: the row's edge bytes are
// masked in a copy, the caller's bytes are only read.
void row_runs(const unsigned char* row, int32_t left, int32_t right, std::vector<Run>& runs) {
    runs.clear();
    const int32_t b0 = left >> 3, b1 = right >> 3;
    // For columns 10 to 12 both masks fall on byte 1: 0x3F and 0xF8 leave 0x38, which is exactly
    // those three pixels.
    const unsigned char headMask = static_cast<unsigned char>(0xFFu >> (left & 7));
    const unsigned char tailMask = static_cast<unsigned char>(0xFFu << (7 - (right & 7)));
    // First column of the run in progress, or -1. It carries over from byte to byte, so a run may
    // span many bytes, and all-white or all-black bytes need no bit loop.
    int32_t open = -1;
    for (int32_t b = b0; b <= b1; ++b) {
        unsigned char v = row[b];
        if (b == b0) v &= headMask;
        if (b == b1) v &= tailMask;
        if (v == 0) {
            if (open >= 0) {
                runs.push_back({open, b * 8 - 1, 0});
                open = -1;
            }
            continue;
        }
        if (v == 0xFF) {
            if (open < 0) open = b * 8;
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const bool black = (v >> (7 - k)) & 1;
            const int32_t x = b * 8 + k;
            if (black && open < 0) open = x;
            if (!black && open >= 0) {
                runs.push_back({open, x - 1, 0});
                open = -1;
            }
        }
    }
    // A run is still open here only if the last bit of the last byte is black, so it ends at
    // right.
    if (open >= 0) runs.push_back({open, std::min(right, b1 * 8 + 7), 0});
}

// A parent of 0 marks a root; this works because label 0 is background and is not given to a run.
uint16_t find_root(std::vector<uint16_t>& parent, uint16_t x) {
    uint16_t r = x;
    while (parent[r]) r = parent[r];
    while (parent[x] && parent[x] != r) {  // shorten the path; parents stay smaller labels
        const uint16_t next = parent[x];
        parent[x] = r;
        x = next;
    }
    return r;
}

}  // namespace

// Returns 0, -1 when memory runs out, or -2 for unusable arguments. The result is overwritten
// without being freed, so an earlier one must go through FreeLabelInfo first. Map pixels are
// relative to the clipped region, while the boxes are in image coordinates.
int LabelingImage_01u(const CABitmap* source, CABitmap* map, const RECT* region, LabelInfo* result) {
    if (!result) return -2;
    *result = LabelInfo{};
    if (!source || !source->bits || source->bpp != 1 || !map || !region) return -2;
    // Create on the map releases its pixels first, which would destroy the source.
    if (map == source) return -2;
    // Clip to the image; boxes are 16-bit, so the region stays within 32767 columns and rows.
    RECT r = *region;
    const LONG maxX = std::min<LONG>(source->width - 1, 32766), maxY = std::min<LONG>(source->height - 1, 32766);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min(r.right, maxX);
    r.bottom = std::min(r.bottom, maxY);
    if (region->left >= source->width || region->top >= source->height || r.right < r.left || r.bottom < r.top ||
        source->bytesPerLine * 8 < r.right + 1) {
        map->Release();
        // An empty region counts as success with no components. The caller still gets a one-entry
        // table, whose entry 0 is unused as in the normal case.
        result->rects = static_cast<LabelRect*>(std::calloc(1, sizeof(LabelRect)));
        return result->rects ? 0 : -1;
    }
    const int32_t rw = r.right - r.left + 1, rh = r.bottom - r.top + 1;
    // The most runs one row can hold, every second pixel black: 5 columns give 3.
    const int32_t perRow = (r.right - r.left + 2) / 2;
    // A 2 x 2 cell can hold the first pixel of at most one new label, as its pixels all touch, so
    // perRow labels per two rows suffice. The extra perRow keeps the shortage test in the row loop
    // from firing early: 5 x 5 pixels give 3 x (3 + 1) = 12. The limit of 64000 keeps labels
    // within 16 bits.
    const int64_t cap64 = int64_t(perRow) * ((r.bottom - r.top + 2) / 2 + 1);
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(cap64, 64000));
    try {
        std::vector<uint16_t> parent(size_t(cap) + 1, 0);
        // A box is written when its label is given, before it is read.
        std::unique_ptr<Box16[]> boxes(new Box16[size_t(cap) + 1]);
        std::vector<Run> prev, cur;
        prev.reserve(size_t(perRow));
        cur.reserve(size_t(perRow));
        // Create zero-fills the map, so only the pixels of runs have to be written.
        if (map->Create(rw, rh, 16) != 0) return -1;
        int32_t given = 0;
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            // Can happen only when the limit of 64000 cut cap down. The call still returns 0, with
            // the components labelled up to this row.
            if (cap - perRow < given) break;  // provisional labels run short: the rest stays unlabelled
            row_runs(source->bits + int64_t(y) * source->bytesPerLine, r.left, r.right, cur);
            // First run of the previous row that can still touch the current one. Runs are sorted
            // by column, so p only moves forward within a row.
            size_t p = 0;
            for (Run& run : cur) {
                while (p < prev.size() && prev[p].xe < run.xs - 1) ++p;
                uint16_t label = 0;
                // The extra column on each side makes diagonal contact count: a run 5..7 touches
                // previous runs that end at 4 or later and start at 8 or earlier. q starts at p
                // without moving it, since one previous run may touch several current runs.
                for (size_t q = p; q < prev.size() && prev[q].xs <= run.xe + 1; ++q) {
                    if (!label) {
                        label = prev[q].label;
                        continue;
                    }
                    const uint16_t a = find_root(parent, label), b = find_root(parent, prev[q].label);
                    // The smaller root wins, so a parent is smaller than its child; the
                    // renumbering below depends on this.
                    if (a < b) parent[b] = a;
                    else if (b < a) parent[a] = b;
                }
                if (!label) {
                    label = static_cast<uint16_t>(++given);
                    boxes[label] = {static_cast<int16_t>(run.xs), static_cast<int16_t>(y), static_cast<int16_t>(run.xe),
                                    static_cast<int16_t>(y)};
                } else {
                    // Boxes are kept per provisional label and joined only at the end. Rows arrive
                    // top-down, so top is already right and bottom is simply the current row.
                    Box16& bx = boxes[label];
                    bx.left = std::min<int16_t>(bx.left, static_cast<int16_t>(run.xs));
                    bx.right = std::max<int16_t>(bx.right, static_cast<int16_t>(run.xe));
                    bx.bottom = static_cast<int16_t>(y);
                }
                run.label = label;
                uint16_t* out = reinterpret_cast<uint16_t*>(map->bits + int64_t(y - r.top) * map->bytesPerLine);
                for (int32_t x = run.xs; x <= run.xe; ++x) out[x - r.left] = label;
            }
            // The current runs become the previous ones, and the old storage is reused after
            // row_runs clears it.
            prev.swap(cur);
        }
        // Final labels in the raster order of each component's first pixel.
        std::vector<uint16_t> final(size_t(given) + 1, 0);
        // One pass is enough because a parent has its final label before its children are reached:
        // with 3 joined to 1, labels 1, 2, 3 become 1, 2, 1.
        int32_t count = 0;
        for (int32_t i = 1; i <= given; ++i)
            final[size_t(i)] = parent[size_t(i)] == 0 ? static_cast<uint16_t>(++count) : final[parent[size_t(i)]];
        // Background keeps label 0: four unlabelled pixels are passed at once.
        for (int32_t y = 0; y < rh; ++y) {
            uint16_t* out = reinterpret_cast<uint16_t*>(map->bits + int64_t(y) * map->bytesPerLine);
            int32_t x = 0;
            for (; x + 4 <= rw; x += 4) {
                uint64_t four;
                std::memcpy(&four, out + x, 8);
                if (!four) continue;
                // final[0] is 0, so background pixels in a mixed group keep their label.
                for (int k = 0; k < 4; ++k) out[x + k] = final[out[x + k]];
            }
            for (; x < rw; ++x) out[x] = final[out[x]];
        }
        LabelRect* rects = static_cast<LabelRect*>(std::calloc(size_t(count) + 1, sizeof(LabelRect)));
        if (!rects) {
            map->Release();
            return -1;
        }
        // Coordinates lie between 0 and 32766, so the first box joined in replaces all four
        // starting limits.
        for (int32_t i = 1; i <= count; ++i) rects[i] = {32767, 32767, 0, 0, i, 0};
        for (int32_t i = 1; i <= given; ++i) {
            LabelRect& e = rects[final[size_t(i)]];
            const Box16& b = boxes[size_t(i)];
            e.left = std::min(e.left, b.left);
            e.top = std::min(e.top, b.top);
            e.right = std::max(e.right, b.right);
            e.bottom = std::max(e.bottom, b.bottom);
        }
        // Largest size of a component's box as a 1-bit image with rows in whole bytes: columns 10
        // to 19 over 5 rows need (9 + 8) / 8 = 2 bytes a row, 10 in all.
        int32_t maxBytes = 0;
        for (int32_t i = 1; i <= count; ++i)
            maxBytes = std::max(maxBytes, (rects[i].right - rects[i].left + 8) / 8 * (rects[i].bottom - rects[i].top + 1));
        result->left = r.left;
        result->top = r.top;
        result->right = r.right;
        result->bottom = r.bottom;
        result->rects = rects;
        result->count = count;
        result->maxBoxBytes = maxBytes;
        return 0;
    } catch (...) {
        // Nothing after the allocation of rects throws, so there is no table to free here.
        map->Release();
        *result = LabelInfo{};
        return -1;
    }
}

int FreeLabelInfo(LabelInfo* result) {
    if (!result) return 0;
    std::free(result->rects);
    *result = LabelInfo{};
    return 0;
}

// ---- LabelingScan8 / LabelBoxes8 ----

namespace {

// In this table a root is its own parent, unlike the 0 of find_root. Both chains are pointed
// straight at the smaller root, which is returned: with parent[7] = 3 and 3 and 4 as roots,
// merging 7 and 4 sets parent[4] to 3 and returns 3.
int32_t merge_labels(int32_t* parent, int32_t a, int32_t b) {
    int32_t ra = a, rb = b;
    while (parent[ra] < ra) ra = parent[ra];
    while (parent[rb] < rb) rb = parent[rb];
    const int32_t m = std::min(ra, rb);
    for (int32_t x = a; parent[x] < x;) {
        const int32_t next = parent[x];
        parent[x] = m;
        x = next;
    }
    for (int32_t x = b; parent[x] < x;) {
        const int32_t next = parent[x];
        parent[x] = m;
        x = next;
    }
    parent[ra] = parent[rb] = m;
    return m;
}

}  // namespace

// Rows are packed at width bytes. Returns the number of components, with 0 also standing for bad
// arguments or a failed allocation. labels needs width x height entries, and counts one more than
// the number of components.
int LabelingScan8(int32_t width, int32_t height, unsigned char* pixels, int32_t* labels, int32_t* counts) {
    if (width <= 0 || height <= 0 || !pixels || !labels || !counts) return 0;
    const int64_t total = int64_t(width) * height;
    // The caller's outer pixels are overwritten with background, so the neighbour reads of the
    // scan need no further care at the left and top edges.
    std::memset(pixels, 255, size_t(width));
    std::memset(pixels + (total - width), 255, size_t(width));
    for (int32_t y = 0; y < height; ++y) {
        pixels[int64_t(y) * width] = 255;
        pixels[int64_t(y) * width + width - 1] = 255;
    }
    int32_t* parent = static_cast<int32_t*>(std::malloc(size_t(total + 1) * sizeof(int32_t)));
    if (!parent) return 0;
    parent[0] = 0;
    int32_t next = 0;
    std::memset(labels, 0, size_t(width) * sizeof(int32_t));
    for (int32_t y = 1; y < height; ++y) {
        const unsigned char* row = pixels + int64_t(y) * width;
        const unsigned char* up = row - width;
        int32_t* lab = labels + int64_t(y) * width;
        const int32_t* labUp = lab - width;
        lab[0] = 0;
        for (int32_t x = 1; x < width; ++x) {
            if (row[x] != 0) {
                lab[x] = 0;
                continue;
            }
            // A black pixel above touches the other three neighbours, so they are already joined
            // and its label suffices. Without an upper right one, upper left and left touch each
            // other and either will do. Only upper right together with upper left or left can
            // bring two components together, so only that case merges.
            const bool u = up[x] == 0, ul = up[x - 1] == 0, l = row[x - 1] == 0;
            const bool ur = x + 1 < width && up[x + 1] == 0;
            int32_t v;
            if (u) v = parent[labUp[x]];
            else if (!ur) {
                if (ul) v = parent[labUp[x - 1]];
                else if (l) v = parent[lab[x - 1]];
                else {
                    // No labelled neighbour: a new label starts as its own root.
                    v = ++next;
                    parent[v] = v;
                }
            } else if (!ul && !l) v = parent[labUp[x + 1]];
            else v = merge_labels(parent, labUp[x + 1], ul ? labUp[x - 1] : lab[x - 1]);
            lab[x] = v;
        }
    }
    // Flatten to roots, then number the roots 1..n in increasing order.
    for (int32_t i = 1; i <= next; ++i) parent[i] = parent[parent[i]];
    // Roots are replaced by their number in place. A root is smaller than its members and so is
    // renumbered before they look it up: parents 1, 2, 1, 4 become 1, 2, 1, 3.
    int32_t n = 0;
    for (int32_t i = 1; i <= next; ++i) parent[i] = parent[i] == i ? ++n : parent[parent[i]];
    for (int32_t i = 1; i <= n; ++i) counts[i] = 0;
    for (int64_t k = 0; k < total; ++k) {
        const int32_t v = labels[k] ? parent[labels[k]] : 0;
        labels[k] = v;
        ++counts[v];
    }
    // The loop also counted background pixels here; that tally is thrown away.
    counts[0] = 0;
    std::free(parent);
    return n;
}

void LabelBoxes8(int32_t width, int32_t height, const int32_t* labels, int32_t n, LabelBox* boxes) {
    if (!labels || !boxes || n <= 0) return;
    // Entry 0 is left untouched, so boxes needs n + 1 entries. A label without pixels keeps this
    // starting box.
    for (int32_t i = 1; i <= n; ++i) boxes[i] = {width, height, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* lab = labels + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = lab[x];
            // Labels above n are passed over, so boxes can be made for the first n components
            // alone.
            if (v <= 0 || v > n) continue;
            LabelBox& b = boxes[v];
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            // Rows are visited in increasing order, so the last one seen is the lowest.
            b.bottom = y;
        }
    }
}
