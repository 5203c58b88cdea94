// Preparation steps of the texture detector: region copy and erosion, labelling through the
// table library, pixel counts, size filters, pixel lists, border pixels and outer rings.
#include <string.h>

#include <algorithm>

#include "globaldata.h"
#include "win32/module.h"
#include "memcorewrapper.h"
#include "texture_steps.h"

// What the labeller writes per component, under the table library's own name: the entry is
// called through a pointer of its exact type.
struct XYLABEL {
    int32_t label;
    uint16_t x1, y1, x2, y2;
    int32_t aux;
};
// 4 bytes of label, four 2-byte coordinates and 4 bytes of aux make 16; padding would shift the
// records the labeller writes.
static_assert(sizeof(XYLABEL) == 16, "labeller records are 16 bytes");

namespace {

// At 4 bytes a word this is 48 MiB, taken for each labelling and given back before the pixels are
// counted.
constexpr size_t kWorkWords = 12582912;

// Zeroed array from the thread's pool. The steps below rely on the zeros: null pointers and zero
// counts mark the entries they have not filled yet.
template <class T>
T* pool(size_t n) {
    return static_cast<T*>(texture_memory_alloc(n ? n : 1, sizeof(T)));
}

using newlb_fn = int(WINAPI*)(BYTE*, int*, void*, int, int, int, int, int, int*, XYLABEL**);

// Labels x1..x2, y1..y2 of an image of `width` pixels per row into *out. The labeller fills
// every map cell and initialises every work entry it reads, so only the records are zeroed;
// they are sized for the most 8-connected components the rectangle can hold.
int label(const BYTE* image, int width, int x1, int y1, int x2, int y2, size_t map_cells, texture_labelling* out) {
    *out = {};
    // The pixels of a 2 x 2 block all touch each other, so a block holds at most one component. A
    // rectangle of 5 x 3 pixels has 3 * 2 = 6 blocks, plus one record because index 0 is not used:
    // 7.
    const size_t most = (size_t(x2 - x1) / 2 + 1) * (size_t(y2 - y1) / 2 + 1) + 1;
    auto* records = static_cast<XYLABEL*>(ocr_mem_calloc(most, sizeof(XYLABEL), OCR_MEM_HERE));
    auto* map = static_cast<int*>(ocr_mem_malloc(map_cells * sizeof(int), OCR_MEM_HERE));
    void* work = ocr_mem_malloc(kWorkWords * sizeof(int32_t), OCR_MEM_HERE);
    auto release = [&] {
        ocr_mem_free(records, OCR_MEM_HERE);
        ocr_mem_free(map, OCR_MEM_HERE);
        ocr_mem_free(work, OCR_MEM_HERE);
    };
    if (!records || !map || !work) {
        release();
        return 1;
    }
    int count = 0;
    int rc = texture_call_newlb_xy2_api(const_cast<BYTE*>(image), map, work, width, x1, y1, x2, y2, &count, records);
    // Labels are narrowed to 16 bits below, so a larger count is refused before anything is
    // stored.
    if (!rc && count > kTextureMaxComponents) rc = 8;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (!rc) {
        out->labels = static_cast<uint16_t*>(ocr_mem_calloc(size_t(w) * size_t(h), sizeof(uint16_t), OCR_MEM_HERE));
        out->components = static_cast<texture_component*>(
            ocr_mem_calloc(size_t(count) + 1, sizeof(texture_component), OCR_MEM_HERE));
        if (!out->labels || !out->components) rc = 1;
    }
    if (!rc) {
        const size_t cells = size_t(w) * size_t(h);
        // The map is read as h rows of w cells without gaps, w being the width of the rectangle
        // and not of the image.
        for (size_t k = 0; k < cells; ++k) out->labels[k] = uint16_t(map[k]);
        for (int k = 1; k <= count; ++k) {
            const XYLABEL& r = records[k];
            out->components[k] = {uint16_t(r.label), r.x1, r.y1, r.x2, r.y2, 0, 0};
        }
        out->width = w;
        out->height = h;
        out->count = count;
    }
    release();
    if (rc) {
        texture_free_labelling(out);
        return rc;
    }
    // The boxes still count from the image's corner while the labels start at the rectangle's,
    // hence the origin x1, y1.
    texture_tools_count_pixels(out, x1, y1);
    return 0;
}

}  // namespace

void texture_free_labelling(texture_labelling* l) {
    if (!l) return;
    ocr_mem_free(l->labels, OCR_MEM_HERE);
    ocr_mem_free(l->components, OCR_MEM_HERE);
    *l = {};
}

int texture_copy_region(const BYTE* image, BYTE** out, int x1, int y1, int x2, int y2, int width, int height) {
    *out = nullptr;
    // The copy starts at a byte boundary, so its first pixel is x1 rounded down to a multiple of
    // 8. With x1 = 5 and x2 = 18, bytes 0..2 are copied and n is 3.
    const int row = (width + 7) / 8, b1 = x1 / 8, b2 = x2 / 8, n = b2 - b1 + 1;
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || b2 >= row || y2 >= height) return 8;
    BYTE* copy = pool<BYTE>(size_t(n) * size_t(y2 - y1 + 1));
    if (!copy) return kTexturePoolFailure;
    // For x1 = 5 the first mask is 0x07 and keeps pixels 5..7; for x2 = 18 the last is 0xE0 and
    // keeps 16..18. When the region lies within one byte both masks apply to it: 2..4 gives 0x3F &
    // 0xF8 = 0x38.
    const BYTE first = BYTE(0xFF >> (x1 % 8)), last = BYTE(0xFF << (7 - x2 % 8));
    for (int y = y1; y <= y2; ++y) {
        BYTE* dst = copy + size_t(y - y1) * size_t(n);
        memcpy(dst, image + size_t(y) * size_t(row) + size_t(b1), size_t(n));
        dst[0] &= first;
        dst[n - 1] &= last;
    }
    *out = copy;
    return 0;
}

// Works on 8 pixels at a time by ANDing each byte with its four neighbours shifted into place. The
// output must be a separate buffer, because the next row still reads this one uneroded.
void texture_erode_region(const BYTE* region, int x1, int y1, int x2, int y2, int, BYTE* out) {
    const int n = x2 / 8 - x1 / 8 + 1, rows = y2 - y1 + 1;
    for (int y = 0; y < rows; ++y) {
        const BYTE* p = region + size_t(y) * size_t(n);
        // A missing row above or below clears nothing: the row itself stands in for it.
        const BYTE* u = y > 0 ? p - n : p;
        const BYTE* d = y + 1 < rows ? p + n : p;
        BYTE* o = out + size_t(y) * size_t(n);
        if (n == 1) {
            // The set bits 0x80 and 0x01 stand in for the missing left and right neighbours. A
            // byte 0xF0 with equal rows above and below gives 0xF0 & 0xF8 & 0xE1 = 0xE0: the run
            // loses its right pixel but keeps the one at the edge.
            o[0] = p[0] & u[0] & d[0] & BYTE((p[0] >> 1) | 0x80) & BYTE((p[0] << 1) | 0x01);
            continue;
        }
        o[0] = p[0] & u[0] & d[0] & BYTE((p[0] >> 1) | 0x80) & BYTE((p[0] << 1) | (p[1] >> 7));
        // The lowest bit of the byte before is the left neighbour of bit 7, and the highest bit of
        // the byte after is the right neighbour of bit 0.
        for (int i = 1; i < n - 1; ++i)
            o[i] = p[i] & u[i] & d[i] & BYTE((p[i] >> 1) | (p[i - 1] << 7)) & BYTE((p[i] << 1) | (p[i + 1] >> 7));
        o[n - 1] = p[n - 1] & u[n - 1] & d[n - 1] & BYTE((p[n - 1] >> 1) | (p[n - 2] << 7)) &
                   BYTE((p[n - 1] << 1) | 0x01);
    }
}

int texture_call_newlb_xy2_api(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2, int y2,
                               int* count, void* components) {
    auto fn = plat::proc_cast<newlb_fn>(globaldata_table_entry("newlb_xy2_api"));
    if (!fn) return kTextureNoLabeller;
    // A failed labelling leaves the count as it was: start from none.
    *count = 0;
    // The entry takes the address of a record pointer. It gets this local one, so a pointer it
    // changed would not reach the caller.
    auto* records = static_cast<XYLABEL*>(components);
    fn(image, map, work, width, x1, y1, x2, y2, count, &records);
    return *count == 0 ? 8 : 0;
}

int texture_tools_label_region(const BYTE* region, int bytes_per_row, int rows, texture_labelling* out) {
    const int w = bytes_per_row * 8;
    // The outermost pixels are left out of the labelling, so at least 3 by 3 are needed for an
    // inner rectangle. With 2 bytes and 10 rows, pixels 1..14 by 1..8 are labelled, and label cell
    // (0, 0) is region pixel (1, 1).
    if (w < 3 || rows < 3) {
        *out = {};
        return 8;
    }
    return label(region, w, 1, 1, w - 2, rows - 2, size_t(w) * size_t(rows), out);
}

int texture_tools_label_image_rect(const BYTE* image, int width, int height, int x1, int y1, int x2, int y2,
                                   texture_labelling* out) {
    (void)height;
    return label(image, width, x1, y1, x2, y2, size_t(x2 - x1 + 1 + 80) * size_t(y2 - y1 + 1 + 10), out);
}

// Counts by label within each box, since boxes of different components may overlap. With ox = 100,
// a box starting at 105 is read from label column 5; parts outside the label image are skipped.
void texture_tools_count_pixels(texture_labelling* l, int ox, int oy) {
    for (int k = 1; k <= l->count; ++k) {
        texture_component& c = l->components[k];
        c.work = 0;
        for (int y = c.y1 - oy; y <= c.y2 - oy; ++y) {
            if (y < 0 || y >= l->height) continue;
            const uint16_t* row = l->labels + size_t(y) * size_t(l->width);
            for (int x = std::max(0, c.x1 - ox); x <= c.x2 - ox && x < l->width; ++x) c.work += row[x] == c.label;
        }
    }
}

// Run this once per array, after the pixel count, which still needs the old frame. The results are
// cut to 16 bits, so a box starting before (x1, y1) would wrap to a large coordinate.
void texture_shift_boxes(texture_component* c, int x1, int y1, int count) {
    for (int k = 1; k <= count; ++k) {
        c[k].x1 = uint16_t(c[k].x1 - x1);
        c[k].x2 = uint16_t(c[k].x2 - x1);
        c[k].y1 = uint16_t(c[k].y1 - y1);
        c[k].y2 = uint16_t(c[k].y2 - y1);
    }
}

// With a count of 0 the result is the inverted box 65535, 65535, 0, 0, which callers must not take
// for a real one.
void texture_components_union_box(const texture_component* c, int count, int* x1, int* y1, int* x2, int* y2) {
    int a = 65535, b = 65535, e = 0, f = 0;
    for (int k = 1; k <= count; ++k) {
        a = std::min<int>(a, c[k].x1);
        b = std::min<int>(b, c[k].y1);
        e = std::max<int>(e, c[k].x2);
        f = std::max<int>(f, c[k].y2);
    }
    *x1 = a, *y1 = b, *x2 = e, *y2 = f;
}

namespace {

// Integer division truncates at each step. A side of 100 gives hi = 150 * 77 / 100 = 115 and lo =
// 5 * 77 / 100 = 3; below 40 lo is 0.
void windows(int s, int* hi, int* lo) {
    *hi = (3 * s / 2) * 77 / 100;
    *lo = (s / 20) * 77 / 100;
}

// With hi = 115 and lo = 3 on a horizontal line, a dash 50 wide and 2 high passes through its
// width, while a 3 x 3 speck fails both tests. Once the width exceeds lo, the height has no upper
// bound.
bool black_fits(const texture_component& c, int hi, int lo, bool vertical) {
    const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
    if (!vertical) return w < hi && ((lo < h && h < hi) || lo < w);
    return h < hi && ((lo < w && w < hi) || lo < h);
}

template <class Keep>
int filter(texture_component** c, int* count, Keep keep) {
    // The incoming array is not freed here, so it stays with its owner. On failure the caller's
    // pointer and count are unchanged.
    texture_component* kept = pool<texture_component>(size_t(*count) + 1);
    if (!kept) return kTexturePoolFailure;
    int n = 0;
    // Entries are copied with their labels, so after filtering a component's index no longer
    // equals its label; pixel lookups must go by the label.
    for (int k = 1; k <= *count; ++k)
        if (keep((*c)[k])) kept[++n] = (*c)[k];
    *c = kept;
    *count = n;
    return 0;
}

}  // namespace

int texture_tools_filter_black(texture_component** c, int* count, int s, bool vertical) {
    int hi, lo;
    windows(s, &hi, &lo);
    return filter(c, count, [&](const texture_component& k) { return black_fits(k, hi, lo, vertical); });
}

int texture_tools_filter_white(texture_component** c, int* count, int s, bool vertical, int bx1, int by1, int bx2,
                               int by2) {
    int hi, lo;
    windows(s, &hi, &lo);
    return filter(c, count, [&](const texture_component& k) {
        if (!black_fits(k, hi, lo, vertical)) return false;
        // Across the line direction a white component must also keep clear of the box edges. With
        // by1 = 10 and by2 = 50 its rows must lie within 12..48.
        return vertical ? k.x1 > bx1 + 1 && k.x2 < bx2 - 1 : k.y1 > by1 + 1 && k.y2 < by2 - 1;
    });
}

bool texture_is_border_pixel(const uint16_t* labels, int width, const texture_component& c, int x, int y) {
    const uint16_t* row = labels + size_t(y) * size_t(width);
    if (row[x] != c.label) return false;
    // Pixels on the box edge return here, so the four neighbours read next lie inside the box and
    // therefore inside the label image.
    if (x == c.x1 || x == c.x2 || y == c.y1 || y == c.y2) return true;
    return row[x - 1] != c.label || row[x + 1] != c.label || row[x - width] != c.label || row[x + width] != c.label;
}

int texture_component_pixels(int width, const uint16_t* labels, const texture_component* c, int count,
                             texture_pixel_list** out) {
    // The components count from 1 and the lists from 0: lists[i] belongs to c[i + 1]. The array is
    // handed out before it is filled, so after a failure the caller can free the part already
    // built.
    texture_pixel_list* lists = pool<texture_pixel_list>(size_t(count));
    if (!lists) return kTexturePoolFailure;
    *out = lists;
    for (int i = 0; i < count; ++i) {
        const texture_component& k = c[i + 1];
        texture_pixel_list& l = lists[i];
        l.label = k.label;
        l.count = k.work;
        // The work value must be the pixel count by now, as it sizes the buffer at two values per
        // pixel. The test on n below keeps the writes within it.
        l.pixels = pool<int32_t>(2 * size_t(std::max(k.work, 1)));
        if (!l.pixels) return kTexturePoolFailure;
        int n = 0;
        for (int y = k.y1; y <= k.y2; ++y) {
            const uint16_t* row = labels + size_t(y) * size_t(width);
            for (int x = k.x1; x <= k.x2; ++x) {
                if (row[x] != k.label || n >= k.work) continue;
                l.pixels[2 * n] = x;
                l.pixels[2 * n + 1] = y;
                ++n;
                l.border += texture_is_border_pixel(labels, width, k, x, y);
            }
        }
        // Fewer pixels than announced may have been found, so the count is set to those really
        // stored.
        l.count = n;
    }
    return 0;
}

int texture_component_contours(int width, const uint16_t* labels, int height, const texture_component* c,
                               int count, texture_contour_list** out) {
    texture_contour_list* lists = pool<texture_contour_list>(size_t(count));
    if (!lists) return kTexturePoolFailure;
    *out = lists;
    uint16_t* copy = pool<uint16_t>(size_t(width) * size_t(height));
    if (!copy) return kTexturePoolFailure;
    // Rings are erased from this copy as they are found; the caller's labels stay as they are.
    memcpy(copy, labels, sizeof(uint16_t) * size_t(width) * size_t(height));
    for (int i = 0; i < count; ++i) {
        const texture_component& k = c[i + 1];
        const int w = k.x2 - k.x1 + 1, h = k.y2 - k.y1 + 1;
        // Room for each pixel of the box, so the loop needs no bounds check on n.
        int32_t* ring = pool<int32_t>(2 * size_t(w) * size_t(h));
        if (!ring) return kTexturePoolFailure;
        int n = 0;
        // Collects the box pixels outside the component that touch it in one of eight directions,
        // edges of holes included. A plus in a 3 x 3 box yields its four corners, while a solid
        // rectangle yields nothing because the search never leaves the box.
        for (int y = k.y1; y <= k.y2; ++y)
            for (int x = k.x1; x <= k.x2; ++x) {
                if (copy[size_t(y) * size_t(width) + size_t(x)] == k.label) continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int u = x + dx, v = y + dy;
                        if ((dx || dy) && u >= k.x1 && u <= k.x2 && v >= k.y1 && v <= k.y2)
                            near = copy[size_t(v) * size_t(width) + size_t(u)] == k.label;
                    }
                if (!near) continue;
                ring[2 * n] = x;
                ring[2 * n + 1] = y;
                ++n;
            }
        // A later component with pixels in this ring loses them in the copy, so the rings depend
        // on the order of the components.
        for (int j = 0; j < n; ++j) copy[size_t(ring[2 * j + 1]) * size_t(width) + size_t(ring[2 * j])] = 0;
        // Without a ring the zeroed entry stays as it is, with set_count 0 and null sets.
        if (n == 0) {
            texture_memory_free(ring);
            continue;
        }
        lists[i].sets = pool<texture_contour_set>(1);
        // Here and at the other failures the ring and the copy stay registered in the pool, which
        // releases them when it is emptied.
        if (!lists[i].sets) return kTexturePoolFailure;
        lists[i].set_count = 1;
        lists[i].sets[0] = {n, ring};
    }
    texture_memory_free(copy);
    return 0;
}

// The zeroed entries look the same as those of components without a ring, so code that walks
// contour lists needs no special case.
int texture_empty_contour_lists(int count, texture_contour_list** out) {
    *out = pool<texture_contour_list>(size_t(count));
    return *out ? 0 : kTexturePoolFailure;
}

void texture_free_pixel_lists(texture_pixel_list* p, int count) {
    if (!p) return;
    // Lists left half built by a failure hold null pointers, which texture_memory_free ignores.
    for (int i = 0; i < count; ++i) texture_memory_free(p[i].pixels);
    texture_memory_free(p);
}

void texture_free_contour_lists(texture_contour_list* c, int count) {
    if (!c) return;
    for (int i = 0; i < count; ++i) {
        for (int s = 0; c[i].sets && s < c[i].set_count; ++s) texture_memory_free(c[i].sets[s].pixels);
        texture_memory_free(c[i].sets);
    }
    texture_memory_free(c);
}

void texture_free_colour(texture_colour* c) {
    if (!c) return;
    // Only the labelling comes from the engine allocator and is freed here. The other pointers are
    // just dropped, so their pool blocks must be freed beforehand or left to the emptying of the
    // pool.
    texture_free_labelling(&c->labelling);
    *c = {};
}
