/*
 * Cuts the current rectangle into up to four strips around one obstacle, the one nearest its
 * centre, and treats each strip as a new rectangle. A strip is dropped when its sides lack support
 * or it is too small. A strip with obstacles still inside is searched again with only those
 * obstacles and with itself added to the path; an empty one is appended to the output. The chosen
 * obstacle lies outside every strip cut around it, so the obstacle list shrinks at each level and
 * the recursion ends.
 */
#include "extract_cc0.h"

#include <stdlib.h>

#include <algorithm>

#include "memcorewrapper.h"

namespace {

enum side { kBottom, kRight, kTop, kLeft };

// Coordinates are inclusive, so a path rectangle adjoins only when it starts exactly one pixel
// beyond the edge: with s.y2 = 99, its y1 must be 100. Sharing a single column or row along the
// edge is enough, for path and obstacles alike.
bool supported(const ocr_white_rect& pg, const ocr_white_rect& s, side which, const ocr_white_rect* path, int np,
               const ocr_white_rect* ob, int no) {
    switch (which) {
    case kBottom:
        if (s.y2 == pg.y2) return true;
        for (int k = 0; k < np; ++k)
            if (path[k].y1 == s.y2 + 1 && path[k].x2 >= s.x1 && s.x2 >= path[k].x1) return true;
        for (int k = 0; k < no; ++k)
            if (ob[k].y1 <= s.y2 && s.y2 <= ob[k].y2 && ob[k].x2 >= s.x1 && s.x2 >= ob[k].x1) return true;
        return false;
    case kRight:
        if (s.x2 == pg.x2) return true;
        for (int k = 0; k < np; ++k)
            if (path[k].x1 == s.x2 + 1 && path[k].y2 >= s.y1 && s.y2 >= path[k].y1) return true;
        for (int k = 0; k < no; ++k)
            if (ob[k].x1 <= s.x2 && s.x2 <= ob[k].x2 && ob[k].y2 >= s.y1 && s.y2 >= ob[k].y1) return true;
        return false;
    case kTop:
        if (s.y1 == pg.y1) return true;
        for (int k = 0; k < np; ++k)
            if (path[k].y2 + 1 == s.y1 && path[k].x2 >= s.x1 && s.x2 >= path[k].x1) return true;
        for (int k = 0; k < no; ++k)
            if (ob[k].y1 <= s.y1 && s.y1 <= ob[k].y2 && ob[k].x2 >= s.x1 && s.x2 >= ob[k].x1) return true;
        return false;
    case kLeft:
        if (s.x1 == pg.x1) return true;
        for (int k = 0; k < np; ++k)
            if (path[k].x2 + 1 == s.x1 && path[k].y2 >= s.y1 && s.y2 >= path[k].y1) return true;
        for (int k = 0; k < no; ++k)
            if (ob[k].x1 <= s.x1 && s.x1 <= ob[k].x2 && ob[k].y2 >= s.y1 && s.y2 >= ob[k].y1) return true;
        return false;
    }
    return false;
}

}  // namespace

int extract_cc0_check_sides(const ocr_white_rect* page, const ocr_white_rect* sub, int kind,
                            const ocr_white_rect* path, int path_length, const ocr_white_rect* obstacles,
                            int obstacle_count) {
    // The side facing the splitting obstacle needs no support.
    const side facing = kind == 1 ? kBottom : kind == 2 ? kRight : kind == 3 ? kTop : kLeft;
    for (side s : {kBottom, kRight, kTop, kLeft}) {
        if (s == facing) continue;
        if (!supported(*page, *sub, s, path, path_length, obstacles, obstacle_count)) return -1;
    }
    return 0;
}

int extract_cc0_search_white_rects(const ocr_white_rect* page, int page_kind, const ocr_white_rect* current,
                                   int current_kind, const ocr_white_rect* obstacles, int obstacle_count,
                                   const ocr_white_rect* path, int path_length, int min_short, int min_long,
                                   ocr_white_rect* out, int capacity, int* count) {
    (void)page_kind;
    (void)current_kind;
    if (!page || !current || !count) return 1;
    // The recursion passes on only non-empty lists, so 9 can come only from the outermost call.
    if (!obstacles || obstacle_count <= 0) return 9;
    const ocr_white_rect& r = *current;
    const int rx = (r.x1 + r.x2) / 2, ry = (r.y1 + r.y2) / 2;
    long best = long(page->x2) + page->y2 + 2;
    int chosen = 0;
    for (int k = 0; k < obstacle_count; ++k) {
        const int ox = (obstacles[k].x1 + obstacles[k].x2) / 2, oy = (obstacles[k].y1 + obstacles[k].y2) / 2;
        const long d = labs(long(rx - ox + 1)) + labs(long(ry - oy + 1));
        // The strict comparison keeps the earlier obstacle on ties; if none beats the starting
        // bound, obstacle 0 is used.
        if (d < best) {
            best = d;
            chosen = k;
        }
    }
    const ocr_white_rect o = obstacles[chosen];
    ocr_white_rect subs[4];
    int kinds = 0;
    // Strips keep the full width or height of r, so neighbouring ones overlap at the corners. With
    // rows 0 to 99 and an obstacle on rows 40 to 59, the strips above and below get rows 0 to 39
    // and 60 to 99. They stay inside r only if the obstacle overlaps r, which the filter below
    // ensures for nested calls.
    if (r.y1 < o.y1) {
        subs[kinds] = r;
        subs[kinds].y2 = uint16_t(o.y1 - 1);
        subs[kinds++].kind = 1;
    }
    if (r.x1 < o.x1) {
        subs[kinds] = r;
        subs[kinds].x2 = uint16_t(o.x1 - 1);
        subs[kinds++].kind = 2;
    }
    // The sum is an int, so an obstacle ending at 65535 does not wrap to 0 here.
    if (r.y2 >= o.y2 + 1) {
        subs[kinds] = r;
        subs[kinds].y1 = uint16_t(o.y2 + 1);
        subs[kinds++].kind = 3;
    }
    if (r.x2 >= o.x2 + 1) {
        subs[kinds] = r;
        subs[kinds].x1 = uint16_t(o.x2 + 1);
        subs[kinds++].kind = 4;
    }
    // Sized for the worst case and reused for each strip, since a nested call has returned before
    // the next strip overwrites them.
    auto* inside = static_cast<ocr_white_rect*>(ocr_mem_calloc(size_t(obstacle_count), sizeof(ocr_white_rect), OCR_MEM_HERE));
    auto* longer = static_cast<ocr_white_rect*>(ocr_mem_calloc(size_t(path_length) + 1, sizeof(ocr_white_rect), OCR_MEM_HERE));
    int rc = 0;
    if (!inside || !longer) rc = 1;
    for (int k = 0; !rc && k < kinds; ++k) {
        const ocr_white_rect& s = subs[k];
        if (extract_cc0_check_sides(page, &s, s.kind, path, path_length, obstacles, obstacle_count) != 0) continue;
        const int w = s.x2 - s.x1 + 1, h = s.y2 - s.y1 + 1;
        if (std::max(w, h) < min_long || std::min(w, h) < min_short) continue;
        int n = 0;
        for (int j = 0; j < obstacle_count; ++j) {
            const ocr_white_rect& b = obstacles[j];
            // Strict comparisons: an obstacle that only shares the strip's edge row or column does
            // not count as inside.
            if (b.x1 < s.x2 && s.x1 < b.x2 && b.y1 < s.y2 && s.y1 < b.y2) inside[n++] = b;
        }
        if (n > 0) {
            // The path is copied rather than extended in place, so a strip never finds support
            // from its siblings.
            for (int j = 0; j < path_length; ++j) longer[j] = path[j];
            longer[path_length] = s;
            rc = extract_cc0_search_white_rects(page, page_kind, &s, s.kind, inside, n, longer, path_length + 1,
                                                min_short, min_long, out, capacity, count);
        } else if (!out || *count >= capacity) {
            rc = 1;
        } else {
            out[(*count)++] = s;
        }
    }
    ocr_mem_free(inside, OCR_MEM_HERE);
    ocr_mem_free(longer, OCR_MEM_HERE);
    return rc;
}
