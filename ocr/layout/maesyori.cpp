// Texture detector: preparation of both colours, grouping of components that look like the
// strokes of one run of characters, and their measures by recognition.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "apitools_results.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "texture_steps.h"

namespace {

template <class T>
T* pool(size_t n) {
    // A count of 0 still asks for one element, so callers can read null as failure even for empty
    // lists.
    return static_cast<T*>(texture_memory_alloc(n ? n : 1, sizeof(T)));
}

// A pool copy of the 1-based array (entry 0 included).
int copy_components(const texture_labelling& l, texture_component** out) {
    *out = pool<texture_component>(size_t(l.count) + 1);
    if (!*out) return kTexturePoolFailure;
    memcpy(*out, l.components, sizeof(texture_component) * (size_t(l.count) + 1));
    return 0;
}

// Every byte of the page complemented, in the pool.
BYTE* inverted(const BYTE* page, int width, int height) {
    // Rows are padded to whole bytes, not to 32 bits: a width of 10 gives 2 bytes. The spare bits
    // at the end of a row are flipped too.
    const size_t n = size_t((width + 7) / 8) * size_t(height);
    BYTE* copy = pool<BYTE>(n);
    if (!copy) return nullptr;
    for (size_t k = 0; k < n; ++k) copy[k] = BYTE(~page[k]);
    return copy;
}

// Filters and lists of one colour once its components are in their own frame.
int finish(texture_colour* c, int s, bool vertical, bool white, const int* b, bool rings, const uint16_t* labels,
           int lw, int lh) {
    // The white filter also receives the union box of the black components, which the caller must
    // take before black is filtered.
    int rc = white ? texture_tools_filter_white(&c->components, &c->count, s, vertical, b[0], b[1], b[2], b[3])
                   : texture_tools_filter_black(&c->components, &c->count, s, vertical);
    if (rc) return rc;
    // Without rings the lists are still created for every component, because recognition indexes
    // contours by component later.
    rc = rings ? texture_component_contours(lw, labels, lh, c->components, c->count, &c->contours)
               : texture_empty_contour_lists(c->count, &c->contours);
    if (rc) return rc;
    // Comes after the filter, which may replace the components and their count. From here on list
    // entry k belongs to component k + 1.
    return texture_component_pixels(lw, labels, c->components, c->count, &c->pixels);
}

}  // namespace

// Labels the rectangle as it stands, once on the page for black and once on a complemented copy
// for white. An early return leaves whatever was already stored in the two colours for the caller
// to release.
int maesyori_prepare_components(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                texture_colour* black, texture_colour* white) {
    *black = {};
    *white = {};
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, s = std::min(w, h);
    // A square region counts as horizontal.
    const bool vertical = w < h;
    int rc = texture_tools_label_image_rect(page, width, height, x1, y1, x2, y2, &black->labelling);
    if (rc) return rc;
    // Shifted before the working copy is made, so the labelling and the copy carry the same boxes.
    texture_shift_boxes(black->labelling.components, x1, y1, black->labelling.count);
    BYTE* inv = inverted(page, width, height);
    if (!inv) return kTexturePoolFailure;
    rc = texture_tools_label_image_rect(inv, width, height, x1, y1, x2, y2, &white->labelling);
    // Released before the status is looked at, so a failed labelling does not leak the copy.
    texture_memory_free(inv);
    if (rc) return rc;
    texture_shift_boxes(white->labelling.components, x1, y1, white->labelling.count);
    black->count = black->labelling.count;
    white->count = white->labelling.count;
    if ((rc = copy_components(black->labelling, &black->components))) return rc;
    if ((rc = copy_components(white->labelling, &white->components))) return rc;
    // Only the working copies are sorted, and only for horizontal regions; the labelling keeps its
    // own order. Entry 0 takes part in the sort, while later code reads components from entry 1.
    if (!vertical) {
        qsort(black->components, size_t(black->count) + 1, sizeof(texture_component), texture_compare_components);
        qsort(white->components, size_t(white->count) + 1, sizeof(texture_component), texture_compare_components);
    }
    int b[4];
    // Must precede both finish calls: the first may drop black components, and the second needs
    // the box of the unfiltered ones.
    texture_components_union_box(black->components, black->count, &b[0], &b[1], &b[2], &b[3]);
    if ((rc = finish(black, s, vertical, false, b, false, black->labelling.labels, w, h))) return rc;
    return finish(white, s, vertical, true, b, false, white->labelling.labels, w, h);
}

// Works on eroded copies, so strokes joined by thin bridges can fall apart into separate
// components. The components come from the eroded image, while each colour also keeps the
// labelling of the image before erosion, against which recognition checks the ring pixels it
// restores.
int maesyori_prepare_components_eroded(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                       texture_colour* black, texture_colour* white) {
    *black = {};
    *white = {};
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, s = std::min(w, h);
    const bool vertical = w < h;
    // Bytes per row touched by the columns: x1 = 5 and x2 = 20 lie in bytes 0 to 2, so n is 3.
    const int n = x2 / 8 - x1 / 8 + 1;
    // The eroded copies' labellings (region frame) and the page rectangle's (full images).
    texture_labelling eroded[2];
    texture_colour* colours[2] = {black, white};
    const BYTE* images[2] = {page, nullptr};
    BYTE* inv = nullptr;
    int rc = 0;
    for (int k = 0; k < 2 && !rc; ++k) {
        if (k == 1) {
            inv = inverted(page, width, height);
            if (!inv) {
                rc = kTexturePoolFailure;
                break;
            }
            images[1] = inv;
        }
        BYTE* copy = nullptr;
        if ((rc = texture_copy_region(images[k], &copy, x1, y1, x2, y2, width, height))) break;
        BYTE* thin = pool<BYTE>(size_t(n) * size_t(h));
        if (!thin) {
            rc = kTexturePoolFailure;
            break;
        }
        texture_erode_region(copy, x1, y1, x2, y2, 1, thin);
        texture_memory_free(copy);
        rc = texture_tools_label_region(thin, n, h, &eroded[k]);
        texture_memory_free(thin);
        if (!rc) rc = texture_tools_label_image_rect(images[k], width, height, x1, y1, x2, y2, &colours[k]->labelling);
    }
    texture_memory_free(inv);
    if (!rc) {
        for (int k = 0; k < 2 && !rc; ++k) {
            texture_colour* c = colours[k];
            c->count = eroded[k].count;
            rc = copy_components(eroded[k], &c->components);
            if (!rc && !vertical)
                qsort(c->components, size_t(c->count) + 1, sizeof(texture_component), texture_compare_components);
            if (!rc) texture_shift_boxes(c->components, 1, 1, c->count);
            texture_shift_boxes(c->labelling.components, x1, y1, c->labelling.count);
            // The eroded copy starts at a byte boundary, so x1 % 8 columns precede the rectangle.
            // With x1 = 13 the offset is 1 - 5 = -4, and contour column 10 is looked up in column
            // 6 of the full labels.
            c->full_dx = 1 - x1 % 8;
            c->full_dy = 1;
        }
    }
    if (!rc) {
        int b[4];
        // Taken from black before either colour is filtered, as the loop below filters black
        // first.
        texture_components_union_box(black->components, black->count, &b[0], &b[1], &b[2], &b[3]);
        for (int k = 0; k < 2 && !rc; ++k)
            rc = finish(colours[k], s, vertical, k == 1, b, true, eroded[k].labels, eroded[k].width,
                        eroded[k].height);
    }
    // The eroded labels are needed until finish has built the contours and pixel lists, so they
    // are released only here.
    texture_free_labelling(&eroded[0]);
    texture_free_labelling(&eroded[1]);
    return rc;
}

// Widens each component's box by a margin, clamps it to the region and lists the other components
// whose boxes overlap it. The lists are not symmetric: a component skipped as mostly border can
// still appear in another's list. Indices are 0-based, so entry j means component j + 1, and a
// component without neighbours has a null list and size 0.
int texture_find_neighbours(const texture_component* c, int count, const texture_pixel_list* p, int s, int l,
                            bool vertical, int32_t** lists, int32_t* sizes) {
    int mx, my, X, Y;
    if (!vertical) {
        // The margin is wider along the text than across it. For s = 92 it is 15 + 30 = 45 columns
        // and 15 rows; in a vertical region it is 15 columns and 11 + 23 = 34 rows. Each term is
        // divided separately, so merging them changes the rounding.
        mx = 15 * s / 92 + 15 * s / 46, my = s / 6, X = l, Y = s;
    } else {
        mx = s / 6, my = s / 8 + s / 4, X = s, Y = l;
    }
    std::vector<int32_t> found;
    for (int i = 0; i < count; ++i) {
        lists[i] = nullptr;
        sizes[i] = 0;
        // Mostly border: a thin stroke starts no search of its own.
        if (p[i].border * 2 > p[i].count) continue;
        const texture_component& a = c[i + 1];
        const int left = std::max(0, a.x1 - mx), right = std::min(X, a.x2 + mx);
        const int top = std::max(0, a.y1 - my), bottom = std::min(Y, a.y2 + my);
        found.clear();
        for (int j = 0; j < count; ++j) {
            const texture_component& b = c[j + 1];
            if (j != i && left < b.x2 && b.x1 < right && top < b.y2 && b.y1 < bottom) found.push_back(j);
        }
        if (found.empty()) continue;
        lists[i] = pool<int32_t>(found.size());
        if (!lists[i]) return kTexturePoolFailure;
        memcpy(lists[i], found.data(), sizeof(int32_t) * found.size());
        sizes[i] = int32_t(found.size());
    }
    return 0;
}

namespace {

// How far the second interval sticks out of the first, relative to its own length: 0 when
// contained, 1 when they do not overlap or only share an end. Each overhang includes the edge
// pixel, so 5..25 against 10..20 gives (6 + 6) / 21, about 0.57. Swapping the intervals changes
// the result.
float uncovered(int a1, int a2, int c1, int c2) {
    if (!(a1 < c2 && c1 < a2)) return 1.0f;
    const int outside = (c1 < a1 ? a1 - c1 + 1 : 0) + (a2 < c2 ? c2 - a2 + 1 : 0);
    return float(outside) / float(c2 - c1 + 1);
}

}  // namespace

// Links neighbours with a similar border share that line up on at least one axis, then collects
// each connected set of links as a group. Members are 0-based component indices, and the group
// array and its member lists are pool memory handed to the caller.
int texture_group_components(const texture_component* c, int count, const texture_pixel_list* p, int s, int l,
                             bool vertical, texture_group** groups, int* group_count) {
    *groups = nullptr;
    *group_count = 0;
    if (count <= 0) return 0;
    auto** lists = pool<int32_t*>(size_t(count));
    auto* sizes = pool<int32_t>(size_t(count));
    if (!lists || !sizes) return kTexturePoolFailure;
    int rc = texture_find_neighbours(c, count, p, s, l, vertical, lists, sizes);
    if (rc) return rc;
    std::vector<std::vector<int32_t>> links(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const texture_component& a = c[i + 1];
        for (int n = 0; n < sizes[i]; ++n) {
            const int j = lists[i][n];
            const texture_component& b = c[j + 1];
            const float o = uncovered(a.x1, a.x2, b.x1, b.x2), t = uncovered(a.y1, a.y2, b.y1, b.y2);
            const float u = float(p[i].border) / float(p[i].count), v = float(p[j].border) / float(p[j].count);
            // Equal border shares cost 0.3, leaving less than 0.25 for the better aligned axis.
            // Shares of 0.4 and 0.5 cost 0.375 and leave under 0.175; from a ratio of about 1.83
            // upwards no alignment is good enough.
            const float score = std::max(u, v) / (std::min(u, v) * 10.0f) * 3.0f + std::min(o, t);
            // Written as a negation so that NaN is refused as well: two border shares of 0 give 0
            // / 0, and a single 0 gives infinity.
            if (!(score < 0.55f)) continue;
            // Both directions are added together, so checking one side is enough when the pair
            // comes up again from the other component.
            if (std::find(links[size_t(i)].begin(), links[size_t(i)].end(), j) != links[size_t(i)].end()) continue;
            links[size_t(i)].push_back(j);
            links[size_t(j)].push_back(i);
        }
    }
    for (int i = 0; i < count; ++i) texture_memory_free(lists[i]);
    texture_memory_free(lists);
    texture_memory_free(sizes);
    // Depth first with an explicit stack: each unvisited link is appended and its own links
    // followed before the next link of its parent.
    std::vector<char> visited(static_cast<size_t>(count), 0);
    std::vector<std::pair<int32_t, size_t>> stack;
    std::vector<int32_t> members;
    std::vector<texture_group> found;
    for (int root = 0; root < count; ++root) {
        if (visited[size_t(root)]) continue;
        visited[size_t(root)] = 1;
        members.assign(1, root);
        stack.assign(1, {root, 0});
        while (!stack.empty()) {
            auto& top = stack.back();
            const std::vector<int32_t>& out = links[size_t(top.first)];
            if (top.second >= out.size()) {
                stack.pop_back();
                continue;
            }
            // The index is copied and the cursor advanced before push_back, which may move the
            // stack and leave top dangling.
            const int32_t next = out[top.second++];
            if (visited[size_t(next)]) continue;
            visited[size_t(next)] = 1;
            members.push_back(next);
            stack.push_back({next, 0});
        }
        // A component without links forms no group.
        if (members.size() < 2) continue;
        texture_group g{int32_t(members.size()), pool<int32_t>(members.size())};
        if (!g.members) {
            // The groups collected so far own their member lists, which the vector would not
            // release.
            texture_free_groups(found.data(), int(found.size()));
            return kTexturePoolFailure;
        }
        memcpy(g.members, members.data(), sizeof(int32_t) * members.size());
        found.push_back(g);
    }
    if (found.empty()) return 0;
    *groups = pool<texture_group>(found.size());
    if (!*groups) {
        texture_free_groups(found.data(), int(found.size()));
        return kTexturePoolFailure;
    }
    // A shallow copy: the member lists now belong to the returned array.
    memcpy(*groups, found.data(), sizeof(texture_group) * found.size());
    *group_count = int(found.size());
    return 0;
}

// Frees the member lists but not the array itself, since the failure paths above also call it on a
// vector's storage.
void texture_free_groups(texture_group* g, int count) {
    for (int k = 0; g && k < count; ++k) {
        texture_memory_free(g[k].members);
        g[k].members = nullptr;
    }
}

// Draws the group's components on a canvas of their own, runs text recognition on it and stores
// total and mean certainty and distance in the candidate. The candidate's box and direction must
// already be set.
int texture_recognise_group(const texture_group& g, const texture_colour& colour, texture_candidate* cand,
                            int resolution) {
    // Leaves a blank pixel on each side, except where the box starts at 0. With x1 = 20 and x2 =
    // 50, x0 is 19 and 33 columns are needed, which rounds up to two 32-bit words or 8 bytes.
    const int x0 = cand->x1 ? cand->x1 - 1 : 0, y0 = cand->y1 ? cand->y1 - 1 : 0;
    const int rows = cand->y2 - y0 + 2, bpr = ((cand->x2 - x0 + 33) / 32) * 4;
    // Drawing only sets bits, so this relies on the pool handing out zeroed memory.
    BYTE* canvas = pool<BYTE>(size_t(rows) * size_t(bpr));
    if (!canvas) return kTexturePoolFailure;
    auto set = [&](int x, int y) {
        const int u = x - x0, v = y - y0;
        // Pixels outside the canvas are dropped; the leftmost pixel is the highest bit of its
        // byte.
        if (u >= 0 && v >= 0 && u < bpr * 8 && v < rows) canvas[size_t(v) * size_t(bpr) + size_t(u / 8)] |= BYTE(0x80 >> (u % 8));
    };
    const texture_labelling& full = colour.labelling;
    for (int m = 0; m < g.count; ++m) {
        const int k = g.members[m];
        const texture_pixel_list& p = colour.pixels[k];
        for (int q = 0; q < p.count; ++q) set(p.pixels[2 * q], p.pixels[2 * q + 1]);
        const texture_contour_list& r = colour.contours[k];
        for (int s = 0; s < r.set_count; ++s)
            for (int q = 0; q < r.sets[s].count; ++q) {
                const int x = r.sets[s].pixels[2 * q], y = r.sets[s].pixels[2 * q + 1];
                // Ring pixels come back where the image before erosion is black there.
                const int u = x + colour.full_dx, v = y + colour.full_dy;
                if (u >= 0 && v >= 0 && u < full.width && v < full.height &&
                    full.labels[size_t(v) * size_t(full.width) + size_t(u)])
                    set(x, y);
            }
    }
    ocr_image_args image{};
    image.resolution_and_stride = OCR_IMAGE_WORD(resolution, bpr);
    image.height = rows;
    image.bits = canvas;
    image.start = OCR_POINT(0, 0);
    image.end = OCR_POINT(bpr * 8 - 1, rows - 1);
    ocr_recog_options options{};
    options.mode = cand->vertical ? 1u : 0u;
    options.categories = 0x1ffff;
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_text(image, options, &info);
    // The canvas is needed only for the recognition call; the result is fetched separately below.
    texture_memory_free(canvas);
    // A failed recognition is not an error of the whole step: the group gets the failure distance
    // and no certainty, and measuring goes on with the next one.
    if (st) {
        cand->certainty_total = 0;
        cand->certainty = 0;
        cand->distance_total = kTextureFailedDistance;
        cand->distance = kTextureFailedDistance;
        return 0;
    }
    ocr_result result{};
    // Counts travel in pairs, characters and boxes in the low 16 bits, lines and areas in the high
    // 16.
    if (!apitools_alloc_result(uint32_t(info.char_count) | (uint32_t(info.line_count) << 16),
                               uint32_t(info.box_count) | (uint32_t(info.area_count) << 16), &result)) {
        ocr_result none{};
        zuvo_ocr_result(&none);
        return kTexturePoolFailure;
    }
    result.char_count = info.char_count;
    result.line_count = info.line_count;
    result.box_count = info.box_count;
    result.area_count = info.area_count;
    st = zuvo_ocr_result(&result);
    // Only the low 16 bits signal failure here, unlike the recognition status above, where any
    // non-zero value does.
    if (st & 0xFFFF) {
        memfree_free_result(&result, nullptr);
        return int(st & 0xFFFF);
    }
    uint32_t counted = 0, certainty = 0, distance = 0;
    for (uint32_t k = 0; result.chars && k < result.char_count; ++k) {
        const ocr_result_char& ch = result.chars[k];
        // Characters whose first candidate is of another kind count neither in the totals nor in
        // the divisor.
        if (maesyori_char_code_kind(ch.candidates[0].code) != 1) continue;
        ++counted;
        distance += ch.candidates[0].distance;
        certainty += uint32_t(ch.certainty);
    }
    cand->certainty_total = certainty;
    cand->distance_total = distance;
    // Integer means: certainties 80 and 91 give 85. With no counted character all four values are
    // 0, so the distance is 0 and not the failure distance.
    cand->certainty = counted ? int32_t(certainty / counted) : 0;
    cand->distance = counted ? int32_t(distance / counted) : 0;
    memfree_free_result(&result, nullptr);
    return 0;
}

// Fills cands, which must hold black_count + white_count entries, with the black groups first:
// with 3 black groups, entry 4 is white group 1.
int texture_measure_groups(const texture_group* black_groups, int black_count, const texture_group* white_groups,
                           int white_count, const texture_colour& black, const texture_colour& white,
                           texture_candidate* cands, int x1, int y1, int x2, int y2, int resolution) {
    // Converted before multiplying, so a large region cannot overflow an int.
    const float region = float(x2 - x1 + 1) * float(y2 - y1 + 1);
    for (int k = 0; k < black_count + white_count; ++k) {
        const bool is_black = k < black_count;
        const texture_group& g = is_black ? black_groups[k] : white_groups[k - black_count];
        const texture_colour& colour = is_black ? black : white;
        texture_candidate& c = cands[k];
        int a = 65535, b = 65535, e = 0, f = 0, pixels = 0;
        for (int m = 0; m < g.count; ++m) {
            // Members are 0-based while the component array is 1-based.
            const texture_component& t = colour.components[g.members[m] + 1];
            a = std::min<int>(a, t.x1), b = std::min<int>(b, t.y1);
            e = std::max<int>(e, t.x2), f = std::max<int>(f, t.y2);
            pixels += t.work;
        }
        c.x1 = uint16_t(a), c.y1 = uint16_t(b), c.x2 = uint16_t(e), c.y2 = uint16_t(f);
        c.pixels = pixels;
        c.area = (e - a + 1) * (f - b + 1);
        c.ratio = float(c.area) / region;
        // A square group counts as vertical, whereas a square region counts as horizontal.
        c.vertical = (f - b + 1) >= (e - a + 1) ? 1 : 0;
        // Comes last because recognition reads the box and direction set above. Memory and result
        // errors end the loop, leaving later candidates unfilled.
        if (int rc = texture_recognise_group(g, colour, &c, resolution)) return rc;
    }
    return 0;
}
