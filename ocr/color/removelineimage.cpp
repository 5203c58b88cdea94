// Ruled-line removal of one cell area: only the window (frame plus margin) is worked on.
// Two copies of it are kept, S with the small parts and L with the large ones; whole rows
// and columns are erased from them, the corners cleaned, and S OR L inside the content box
// becomes the new image.
#include "removelineimage.h"

#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "recognition/clabel.h"

namespace {

struct box {
    int x1, y1, x2, y2;
};

// A 1-bit image of whole bytes, most significant bit leftmost.
struct plane {
    BYTE* bits;
    int width, height, stride;
    bool get(int x, int y) const { return (bits[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1; }
    void clear(int x, int y) { bits[size_t(y) * stride + (x >> 3)] &= BYTE(~(0x80u >> (x & 7))); }
    void set(int x, int y) { bits[size_t(y) * stride + (x >> 3)] |= BYTE(0x80u >> (x & 7)); }
    void clear_row(int y) { memset(bits + size_t(y) * stride, 0, size_t(stride)); }
    void clear_column(int x) {
        for (int y = 0; y < height; ++y) clear(x, y);
    }
};

void include(box* b, const box& o) {
    b->x1 = std::min(b->x1, o.x1);
    b->y1 = std::min(b->y1, o.y1);
    b->x2 = std::max(b->x2, o.x2);
    b->y2 = std::max(b->y2, o.y2);
}

long box_area(const box& b) { return long(b.x2 - b.x1 + 1) * long(b.y2 - b.y1 + 1); }

// The area joins the list of the areas that use the line as a frame; a failed append is
// left out.
void append_area(ocr_doc_rule* line, ocr_doc_area* area) {
    const int n = line->area_count > 0 ? line->area_count : 0;
    ocr_doc_area** grown = COLOR_ALLOC(ocr_doc_area*, n + 1);
    if (!grown) return;
    if (n && line->areas) memcpy(grown, line->areas, size_t(n) * sizeof(ocr_doc_area*));
    grown[n] = area;
    if (line->areas) COLOR_FREE(line->areas);
    line->areas = grown;
    line->area_count = n + 1;
}

// Labels the plane with a map of the final labels (single pixels kept). 0, 1 memory, or 8
// with nothing found (count 0).
int label_plane(const plane& p, ocr_cc_rect** comps, int* count, uint16_t** map) {
    int band_count = 0;
    int32_t* bands = nullptr;
    const int rc = clabel_label_components_ex(comps, count, p.bits, uint16_t(p.width), uint16_t(p.height),
                                              uint16_t(p.stride), &band_count, &bands, nullptr, map, 1);
    COLOR_FREE(bands);
    if (rc == 1) return 1;
    if (rc != 0 || *count <= 0) {
        COLOR_FREE(*comps);
        COLOR_FREE(*map);
        *comps = nullptr;
        *map = nullptr;
        *count = 0;
        return 8;
    }
    return 0;
}

// Walks the counts from `from` to `to` (either direction): every entry over the limit is
// erased, and once one was, the walk stops at the first below limit / 3. The stopping index,
// or `end_value` when the walk ran to its end.
template <class Erase>
int walk(const int* counts, int from, int to, int limit, int end_value, Erase erase) {
    const int step = from <= to ? 1 : -1;
    bool erased = false;
    for (int i = from;; i += step) {
        if (erased && counts[i] < limit / 3) return i;
        if (counts[i] > limit) {
            erase(i);
            erased = true;
        }
        if (i == to) break;
    }
    return end_value;
}

void count_plane(const plane& p, int* rows, int* columns) {
    memset(rows, 0, sizeof(int) * size_t(p.height));
    memset(columns, 0, sizeof(int) * size_t(p.width));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.get(x, y)) {
                ++rows[y];
                ++columns[x];
            }
}

// Erases from L the components of the corner rectangle whose boxes touch both of its edges
// at that corner. False on a memory failure.
bool clean_corner(plane* L, const box& r, bool right, bool bottom) {
    const int rw = r.x2 - r.x1 + 1, rh = r.y2 - r.y1 + 1;
    if (rw <= 0 || rh <= 0) return true;
    plane c{nullptr, rw, rh, (rw + 7) / 8};
    c.bits = COLOR_ALLOC(BYTE, size_t(c.stride) * size_t(rh));
    if (!c.bits) return false;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            if (L->get(r.x1 + x, r.y1 + y)) c.set(x, y);
    ocr_cc_rect* comps = nullptr;
    uint16_t* map = nullptr;
    int count = 0;
    const int rc = label_plane(c, &comps, &count, &map);
    if (rc == 0) {
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const uint16_t l = map[size_t(y) * size_t(rw) + size_t(x)];
                if (!l) continue;
                for (int i = 0; i < count; ++i) {
                    if (comps[i].label != l) continue;
                    const bool h = right ? comps[i].x2 == rw - 1 : comps[i].x1 == 0;
                    const bool v = bottom ? comps[i].y2 == rh - 1 : comps[i].y1 == 0;
                    if (h && v) L->clear(r.x1 + x, r.y1 + y);
                    break;
                }
            }
    }
    COLOR_FREE(comps);
    COLOR_FREE(map);
    COLOR_FREE(c.bits);
    return rc != 1;
}

// The region layout of the image arguments (as the engine core gives it): first byte, width
// rounded out to whole bytes, height, line width and bytes per line.
void region_layout(const ocr_image_args* a, const BYTE** first, int32_t* width, int32_t* height, int32_t* line_width,
                   int32_t* stride) {
    const int32_t bytes = int16_t(a->resolution_and_stride >> 16);
    const int sx = OCR_POINT_X(a->start), sy = OCR_POINT_Y(a->start);
    const int ex = OCR_POINT_X(a->end), ey = OCR_POINT_Y(a->end);
    *first = a->bits + ptrdiff_t(sy) * bytes + sx / 8;
    *width = (ex / 8 - sx / 8 + 1) * 8;
    *height = ey - sy + 1;
    *line_width = bytes * 8;
    *stride = bytes;
}

}  // namespace

ocr_status removelineimage_remove(ocr_image_args* image, const BYTE** bits, int32_t* width, int32_t* height,
                                  int32_t* stride, int32_t* line_width, ocr_doc_area* area) {
    if (!image || !image->bits || !bits || !width || !height || !stride || !line_width || !area) return 0;
    for (ocr_doc_rule* f : area->frames)
        if (!f) return 0;
    const int resolution = int16_t(image->resolution_and_stride & 0xffffu);
    const int bytes_per_line = int16_t(image->resolution_and_stride >> 16);
    const int image_height = int16_t(image->height);
    if (resolution <= 0 || bytes_per_line <= 0 || image_height <= 0) return 0;

    // Step 1: the margin and the frame extents.
    const int m = resolution / 20;
    ocr_doc_rule* const* fr = area->frames;  // left, top, right, bottom
    box frame{std::min(fr[0]->x1, fr[0]->x2), std::min(fr[1]->y1, fr[1]->y2), std::max(fr[2]->x1, fr[2]->x2),
              std::max(fr[3]->y1, fr[3]->y2)};
    const int fw = frame.x2 - frame.x1 + 1, fh = frame.y2 - frame.y1 + 1;
    if (fw <= m + 2 || fh <= m + 2) return 0;
    const long big_area = long(0.9 * double(fw) * double(fh));
    const int big_w = int(0.9 * fw), big_h = int(0.9 * fh);

    // Step 2: the window, clipped to the image.
    box win{std::max(0, frame.x1 - m), std::max(0, frame.y1 - m), std::min(bytes_per_line * 8 - 1, frame.x2 + m),
            std::min(image_height - 1, frame.y2 + m)};
    if (win.x1 > win.x2 || win.y1 > win.y2) return 0;

    // Step 3: the inner box, the area's region shrunk by the margin.
    const ocr_rect& ar = area->rect;
    box inner{ar.left, ar.top, ar.right, ar.bottom};
    {
        const int rw = inner.x2 - inner.x1 + 1, rh = inner.y2 - inner.y1 + 1;
        const int sx = rw > 2 * m ? m : int(0.2 * rw), sy = rh > 2 * m ? m : int(0.2 * rh);
        if (!(inner.x1 + sx >= inner.x2 - sx || inner.y1 + sy >= inner.y2 - sy))
            inner = box{inner.x1 + sx, inner.y1 + sy, inner.x2 - sx, inner.y2 - sy};
    }

    // Step 4: the window rows copied out, the bits outside the window cleared.
    const ocr_point saved_start = image->start, saved_end = image->end;
    image->start = OCR_POINT(win.x1, win.y1);
    image->end = OCR_POINT(win.x2, win.y2);
    const BYTE* first = nullptr;
    int32_t ww = 0, wh = 0, lw = 0, ws = 0;
    region_layout(image, &first, &ww, &wh, &lw, &ws);
    const int wstride = ww / 8;
    const size_t wsize = size_t(wstride) * size_t(wh);
    plane W{COLOR_ALLOC(BYTE, wsize), ww, wh, wstride};
    plane S{COLOR_ALLOC(BYTE, wsize), ww, wh, wstride};
    plane L{COLOR_ALLOC(BYTE, wsize), ww, wh, wstride};
    int* rows = COLOR_ALLOC(int, wh);
    int* columns = COLOR_ALLOC(int, ww);
    ocr_cc_rect* comps = nullptr;
    uint16_t* map = nullptr;
    int count = 0;
    BYTE* result = nullptr;
    auto release = [&] {
        COLOR_FREE(W.bits);
        COLOR_FREE(S.bits);
        COLOR_FREE(L.bits);
        COLOR_FREE(rows);
        COLOR_FREE(columns);
        COLOR_FREE(comps);
        COLOR_FREE(map);
    };
    auto fail = [&] {
        release();
        image->start = saved_start;
        image->end = saved_end;
        return ocr_status(0x10001);
    };
    if (!W.bits || !S.bits || !L.bits || !rows || !columns) return fail();
    for (int y = 0; y < wh; ++y) memcpy(W.bits + size_t(y) * wstride, first + size_t(y) * ws, size_t(wstride));
    const int ox = win.x1 & ~7, oy = win.y1;
    const int lead = win.x1 - ox, last = win.x2 - ox;
    for (int y = 0; y < wh; ++y) {
        for (int x = 0; x < lead; ++x) W.clear(x, y);
        for (int x = last + 1; x < ww; ++x) W.clear(x, y);
    }
    auto to_window = [&](box* b) { *b = box{b->x1 - ox, b->y1 - oy, b->x2 - ox, b->y2 - oy}; };
    box abox{ar.left, ar.top, ar.right, ar.bottom};
    to_window(&abox);
    to_window(&inner);
    to_window(&frame);
    to_window(&win);

    // Step 5: content and line parts.
    memcpy(S.bits, W.bits, wsize);
    memcpy(L.bits, W.bits, wsize);
    bool has_content = false;
    box content{0, 0, 0, 0};
    box line = frame;
    const int lrc = label_plane(W, &comps, &count, &map);
    if (lrc == 1) return fail();
    if (lrc == 0) {
        int contents = 0, largest = -1;
        long largest_area = -1;
        for (int i = 0; i < count; ++i) {
            const ocr_cc_rect& c = comps[i];
            const box b{c.x1, c.y1, c.x2, c.y2};
            const long a = box_area(b);
            if (a < big_area && b.x2 - b.x1 + 1 < big_w && b.y2 - b.y1 + 1 < big_h && b.x1 >= frame.x1 &&
                b.x2 <= frame.x2 && b.y1 >= frame.y1 && b.y2 <= frame.y2) {
                ++contents;
                if (!has_content) content = b;
                else include(&content, b);
                has_content = true;
            }
            if (a >= big_area && a >= largest_area) {
                largest_area = a;
                largest = i;
            }
        }
        if (largest >= 0) {
            const ocr_cc_rect& c = comps[largest];
            line = box{c.x1, c.y1, c.x2, c.y2};
            if (box_area(line) <= box_area(frame)) line = frame;
        }
        if (contents != 0 && contents != count) {
            // Component label -> its part: 1 small (erased from L), 2 large (erased from S).
            int max_label = 0;
            for (int i = 0; i < count; ++i) max_label = std::max(max_label, int(comps[i].label));
            BYTE* part = COLOR_ALLOC(BYTE, max_label + 1);
            if (!part) return fail();
            for (int i = 0; i < count; ++i) {
                const box b{comps[i].x1, comps[i].y1, comps[i].x2, comps[i].y2};
                part[comps[i].label] = box_area(b) < big_area ? 1 : 2;
            }
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x) {
                    const uint16_t l = map[size_t(y) * size_t(ww) + size_t(x)];
                    if (!l || l > max_label) continue;
                    if (part[l] == 1) L.clear(x, y);
                    else if (part[l] == 2) S.clear(x, y);
                }
            COLOR_FREE(part);
        }
    }
    // The line box stays inside the window.
    line = box{std::max(line.x1, 0), std::max(line.y1, 0), std::min(line.x2, ww - 1), std::min(line.y2, wh - 1)};
    inner = box{std::max(inner.x1, 0), std::max(inner.y1, 0), std::min(inner.x2, ww - 1), std::min(inner.y2, wh - 1)};

    // Step 6.
    if (has_content) include(&inner, content);

    // Step 7: which sides of the inner box the large parts cross.
    auto black = [&](int x, int y) { return x >= 0 && y >= 0 && x < ww && y < wh && L.get(x, y); };
    bool touch[4] = {false, false, false, false};  // left, top, right, bottom
    if (inner.x1 <= inner.x2 && inner.y1 <= inner.y2) {
        for (int x = inner.x1; x <= inner.x2; ++x) {
            if (inner.y1 > 0 && black(x, inner.y1) &&
                (black(x - 1, inner.y1 - 1) || black(x, inner.y1 - 1) || black(x + 1, inner.y1 - 1)))
                touch[1] = true;
            if (inner.y2 + 1 < wh && black(x, inner.y2) &&
                (black(x - 1, inner.y2 + 1) || black(x, inner.y2 + 1) || black(x + 1, inner.y2 + 1)))
                touch[3] = true;
        }
        for (int y = inner.y1; y <= inner.y2; ++y) {
            if (inner.x1 > 0 && black(inner.x1, y) &&
                (black(inner.x1 - 1, y - 1) || black(inner.x1 - 1, y) || black(inner.x1 - 1, y + 1)))
                touch[0] = true;
            if (inner.x2 + 1 < ww && black(inner.x2, y) &&
                (black(inner.x2 + 1, y - 1) || black(inner.x2 + 1, y) || black(inner.x2 + 1, y + 1)))
                touch[2] = true;
        }
    }
    const bool any_touch = touch[0] || touch[1] || touch[2] || touch[3];

    // Step 8: heavy rows and columns of the touched sides erased from L.
    int R = 0, C = 0;
    if (any_touch) {
        count_plane(L, rows, columns);
        R = int(0.8 * fw);
        C = int(0.8 * fh);
        auto erase_row = [&](int y) { L.clear_row(y); };
        auto erase_column = [&](int x) { L.clear_column(x); };
        if (touch[1] && line.y1 <= inner.y1) {
            inner.y1 = walk(rows, line.y1, inner.y1, R, line.y1, erase_row);
            append_area(fr[1], area);
        }
        if (touch[3] && line.y2 >= inner.y2) {
            inner.y2 = walk(rows, line.y2, inner.y2, R, line.y2, erase_row);
            append_area(fr[3], area);
        }
        if (touch[0] && line.x1 <= inner.x1) {
            inner.x1 = walk(columns, line.x1, inner.x1, C, line.x1, erase_column);
            append_area(fr[0], area);
        }
        if (touch[2] && line.x2 >= inner.x2) {
            inner.x2 = walk(columns, line.x2, inner.x2, C, line.x2, erase_column);
            append_area(fr[2], area);
        }
    }

    // Step 9: dashed frame lines, small parts of S, with the lowered limits.
    auto dashed = [](const ocr_doc_rule* f) { return f->kind == 1 || f->kind == 3 || f->kind == 7; };
    if (dashed(fr[0]) || dashed(fr[1]) || dashed(fr[2]) || dashed(fr[3])) {
        count_plane(S, rows, columns);
        const int r4 = int(0.4 * R), c4 = int(0.4 * C);
        auto erase_row = [&](int y) { S.clear_row(y); };
        auto erase_column = [&](int x) { S.clear_column(x); };
        auto clampy = [&](int v) { return std::min(std::max(v, 0), wh - 1); };
        auto clampx = [&](int v) { return std::min(std::max(v, 0), ww - 1); };
        if (dashed(fr[1])) {
            const int y = frame.y1, from = std::max(y - m, 0);
            const int to = clampy(y + m >= wh - 1 ? y + m / 2 : y + m);
            if (from <= to) inner.y1 = walk(rows, from, to, r4, from, erase_row);
        }
        if (dashed(fr[3])) {
            const int y = frame.y2, from = std::min(y + m, wh - 1);
            const int to = clampy(y - m <= 0 ? y - m / 2 : y - m);
            if (from >= to) inner.y2 = walk(rows, from, to, r4, from, erase_row);
        }
        if (dashed(fr[0])) {
            const int x = frame.x1, from = std::max(x - m, 0);
            const int to = clampx(x + m >= ww - 1 ? x + m / 2 : x + m);
            if (from <= to) inner.x1 = walk(columns, from, to, c4, from, erase_column);
        }
        if (dashed(fr[2])) {
            const int x = frame.x2, from = std::min(x + m, ww - 1);
            const int to = clampx(x - m <= 0 ? x - m / 2 : x - m);
            if (from >= to) inner.x2 = walk(columns, from, to, c4, from, erase_column);
        }
    }

    // Step 10: the corners whose two sides both touched.
    {
        const int n = resolution / 12;
        const int nx = std::min(n, ww / 2), ny = std::min(n, wh / 2);
        if (nx + 1 < ww && ny + 1 < wh) {
            const bool want[4] = {touch[0] && touch[1], touch[0] && touch[3], touch[2] && touch[1],
                                  touch[2] && touch[3]};
            for (int k = 0; k < 4; ++k) {
                if (!want[k]) continue;
                const bool right = k >= 2, bottom = k == 1 || k == 3;
                box r{right ? inner.x2 - nx : inner.x1, bottom ? inner.y2 - ny : inner.y1,
                      right ? inner.x2 : inner.x1 + nx, bottom ? inner.y2 : inner.y1 + ny};
                r = box{std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, ww - 1), std::min(r.y2, wh - 1)};
                if (!clean_corner(&L, r, right, bottom)) break;
            }
        }
    }

    // Step 11: the inner box inside the frame extents becomes the content box, S OR L.
    inner.x1 = std::max(inner.x1, frame.x1);
    inner.y1 = std::max(inner.y1, frame.y1);
    inner.x2 = std::min(inner.x2, frame.x2);
    inner.y2 = std::min(inner.y2, frame.y2);
    inner = box{std::max(inner.x1, 0), std::max(inner.y1, 0), std::min(inner.x2, ww - 1), std::min(inner.y2, wh - 1)};
    for (int y = inner.y1; y <= inner.y2; ++y)
        for (int x = inner.x1; x <= inner.x2; ++x) {
            if (S.get(x, y) || L.get(x, y)) W.set(x, y);
            else W.clear(x, y);
        }
    content = inner;

    // Step 12: the area's box widened, the new image of its region.
    if (content.x1 <= content.x2 && content.y1 <= content.y2) include(&abox, content);
    const box nbox{abox.x1 + ox, abox.y1 + oy, abox.x2 + ox, abox.y2 + oy};
    image->start = OCR_POINT(nbox.x1, nbox.y1);
    image->end = OCR_POINT(nbox.x2, nbox.y2);
    const BYTE* nfirst = nullptr;
    int32_t nw = 0, nh = 0, nlw = 0, ns = 0;
    region_layout(image, &nfirst, &nw, &nh, &nlw, &ns);
    const int nstride = nw / 8;
    result = COLOR_ALLOC(BYTE, size_t(nstride) * size_t(nh));
    if (!result) return fail();
    const int nox = nbox.x1 & ~7, noy = nbox.y1;
    for (int y = content.y1; y <= content.y2; ++y)
        for (int x = content.x1; x <= content.x2; ++x) {
            if (!W.get(x, y)) continue;
            const int tx = x + ox - nox, ty = y + oy - noy;
            if (tx < 0 || ty < 0 || tx >= nw || ty >= nh) continue;
            result[size_t(ty) * nstride + (tx >> 3)] |= BYTE(0x80u >> (tx & 7));
        }
    area->rect.left = uint16_t(nbox.x1);
    area->rect.top = uint16_t(nbox.y1);
    area->rect.right = uint16_t(nbox.x2);
    area->rect.bottom = uint16_t(nbox.y2);
    release();
    *bits = result;
    *width = nw;
    *height = nh;
    *stride = nstride;
    *line_width = nw;
    return 0;
}
