// Texture detector: the choice of non-overlapping groups over the maximal cliques of their
// compatibility graph, the painting of the chosen components, and the two drivers' steps.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "memcorewrapper.h"
#include "texture_steps.h"

namespace {

// Picks the best-scoring set of black and white component groups whose boxes do not overlap and
// paints it into the region's output bits. The two drivers at the end prepare the components
// differently, then share one sequence of grouping, measuring, selecting and painting. Selection
// makes each group a graph vertex, joins groups that can stand together and scores the maximal
// cliques. Groups are numbered black first, then white, and this order has to hold from measuring
// through to copying the members. Cliques lie back to back in one word array, each preceded by its
// size.
template <class T>
T* pool(size_t n) {
    return static_cast<T*>(texture_memory_alloc(n ? n : 1, sizeof(T)));
}

// One run of Bron-Kerbosch with pivoting over an m x m matrix. The stack holds the clique being
// built, one vertex per depth, and store and cap are shared by all recursion levels.
struct search {
    int m;
    const int32_t* matrix;
    int32_t* stack;
    clique_store* store;
    int64_t cap;

    bool adjacent(int a, int b) const { return matrix[size_t(a) * size_t(m) + size_t(b)] != 0; }

    // Appends the first depth stack entries as a record of size and members, so vertices 4 and 7
    // become 2, 4, 7. The words at least double when full, and the old block is released only
    // after its contents are copied, so a failed allocation leaves the store intact.
    bool keep(int depth) {
        const size_t need = store->used + size_t(depth) + 1;
        if (need > store->capacity) {
            size_t grown = std::max<size_t>(need, store->capacity ? store->capacity * 2 : 1024);
            auto* words = pool<int32_t>(grown);
            if (!words) return false;
            if (store->used) memcpy(words, store->words, sizeof(int32_t) * store->used);
            texture_memory_free(store->words);
            store->words = words;
            store->capacity = grown;
        }
        store->words[store->used++] = depth;
        memcpy(store->words + store->used, stack, sizeof(int32_t) * size_t(depth));
        store->used += size_t(depth);
        ++store->count;
        store->largest = std::max(store->largest, depth);
        return true;
    }

    // v holds X at 0..ps-1 and P at ps..pe-1.
    int expand(int depth, int32_t* v, int ps, int pe) {
        // P is empty, so there is nothing to add. The caller has already stored the clique if X
        // was empty too.
        if (ps >= pe) return 0;
        // The pivot is the vertex of X or P with the fewest P members not adjacent to it, itself
        // included. Only those members need a branch, because a maximal clique without any of them
        // could still take the pivot. The start value is one above the largest possible count, so
        // some vertex is always chosen.
        int best = pe - ps + 1, pivot = -1, last_miss = -1;
        for (int a = 0; a < pe; ++a) {
            int misses = 0, miss = -1;
            for (int b = ps; b < pe && misses <= best; ++b)
                if (v[a] == v[b] || !adjacent(v[a], v[b])) {
                    ++misses;
                    miss = v[b];
                }
            if (misses <= best) {
                best = misses;
                pivot = a;
                last_miss = miss;
            }
        }
        // A vertex of P misses at least itself, so zero means that a vertex of X is adjacent to
        // all of P. Whatever is built here could be extended by it and is not maximal.
        if (best == 0) return 0;
        const int u = v[pivot];
        const bool u_in_p = pivot >= ps;
        auto* next = pool<int32_t>(size_t(pe));
        if (!next) return kTexturePoolFailure;
        int rc = 0;
        for (int branch = 0; branch < best && !rc; ++branch) {
            int at = -1;
            if (branch == 0) {
                // A pivot from P is its own first branch. A pivot from X cannot be branched on, so
                // the last miss found by the scan is used instead.
                const int want = u_in_p ? u : last_miss;
                for (int b = ps; b < pe && at < 0; ++b)
                    if (v[b] == want) at = b;
            } else {
                for (int b = ps; b < pe && at < 0; ++b)
                    if (!adjacent(u, v[b]) && v[b] != u) at = b;
            }
            if (at < 0) break;
            std::swap(v[at], v[ps]);
            const int w = v[ps];
            stack[depth] = w;
            // X and P are both narrowed to the neighbours of w, keeping the layout with X in
            // front. At most pe - 1 entries remain, so next is large enough.
            int nx = 0;
            for (int b = 0; b < ps; ++b)
                if (adjacent(w, v[b])) next[nx++] = v[b];
            int np = nx;
            for (int b = ps + 1; b < pe; ++b)
                if (adjacent(w, v[b])) next[np++] = v[b];
            // Both sets empty means that the clique is maximal. With only X left it has been
            // covered by an earlier branch and is dropped.
            if (nx == 0 && np == 0 && !keep(depth + 1)) rc = kTexturePoolFailure;
            if (!rc && np > nx) rc = expand(depth + 1, next, nx, np);
            // Moves w from P to X by shifting the border. The swap above put it at the border for
            // this, and later branches then no longer repeat cliques that contain w.
            ++ps;
            // The count is shared, so once the cap is reached every outer level stops here as
            // well. The cliques found so far are kept and this is no error.
            if (store->count >= cap) break;
        }
        texture_memory_free(next);
        return rc;
    }
};

}  // namespace

// Cubic in the vertex count up to a million: 10 vertices allow 1000 cliques, 100 or more allow
// 1000000. The widening comes before the product so that it is not formed in int.
int64_t clique_cap(int m) { return std::min<int64_t>(int64_t(m) * m * m, 1000000); }

// Resets the store without freeing what it held, so pass an empty one. The caller releases the
// words with clique_free_list, also after a failed search.
int clique_enumerate(int m, const int32_t* matrix, clique_store* out) {
    *out = {};
    if (m <= 0) return 0;
    auto* v = pool<int32_t>(size_t(m));
    auto* stack = pool<int32_t>(size_t(m));
    if (!v || !stack) return kTexturePoolFailure;
    for (int k = 0; k < m; ++k) v[k] = k;
    search s{m, matrix, stack, out, clique_cap(m)};
    const int rc = s.expand(0, v, 0, m);
    texture_memory_free(v);
    texture_memory_free(stack);
    return rc;
}

void clique_free_list(clique_store* s) {
    if (!s) return;
    texture_memory_free(s->words);
    *s = {};
}

int texture_select_by_cliques(const texture_candidate* cands, const texture_group* black_groups, int black_count,
                              const texture_group* white_groups, int white_count, int32_t** black_out,
                              int32_t** white_out, int* black_n, int* white_n, int32_t* score) {
    *black_out = *white_out = nullptr;
    *black_n = *white_n = 0;
    *score = 0;
    const int m = black_count + white_count;
    if (m <= 0) return 0;
    auto* matrix = pool<int32_t>(size_t(m) * size_t(m));
    if (!matrix) return kTexturePoolFailure;
    for (int f = 0; f < m; ++f)
        for (int j = 0; j < m; ++j) {
            const texture_candidate& a = cands[f];
            const texture_candidate& b = cands[j];
            // Boxes may share an edge coordinate: x ranges 0 to 10 and 10 to 20 are compatible.
            // The diagonal stays 0, which the search relies on.
            matrix[size_t(f) * size_t(m) + size_t(j)] =
                f != j && (a.x1 >= b.x2 || b.x1 >= a.x2 || a.y1 >= b.y2 || b.y1 >= a.y2);
        }
    clique_store store;
    int rc = clique_enumerate(m, matrix, &store);
    texture_memory_free(matrix);
    if (rc) {
        clique_free_list(&store);
        return rc;
    }
    // The first clique of the highest score wins. A candidate without a counted character
    // (mean distance 0) adds nothing.
    int64_t best = -1;
    size_t chosen = 0;
    for (size_t at = 0, k = 0; k < size_t(store.count); ++k) {
        const int size = store.words[at];
        int64_t sum = 0;
        for (int e = 0; e < size; ++e) {
            const texture_candidate& c = cands[store.words[at + 1 + size_t(e)]];
            if (c.distance <= 0) continue;
            const float q = 1000.0f / float(c.distance);
            // A shorter distance weighs quadratically: ratio 2 at distance 100 gives q = 10 and
            // adds 2 * 10 * 10 * 1000 = 200000.
            sum += int64_t(c.ratio * q * q * 1000.0f);
        }
        // The best score starts at -1, so a clique that sums to 0 can still be chosen.
        if (sum > best) {
            best = sum;
            chosen = at;
        }
        // Steps over the size word and the members to the next record.
        at += size_t(size) + 1;
    }
    if (store.count > 0) {
        const int size = store.words[chosen];
        // The member totals are needed first, because each colour's groups are joined into one
        // array.
        int nb = 0, nw = 0;
        for (int e = 0; e < size; ++e) {
            const int k = store.words[chosen + 1 + size_t(e)];
            (k < black_count ? nb : nw) += (k < black_count ? black_groups[k] : white_groups[k - black_count]).count;
        }
        *black_out = pool<int32_t>(size_t(nb));
        *white_out = pool<int32_t>(size_t(nw));
        if (!*black_out || !*white_out) rc = kTexturePoolFailure;
        for (int e = 0; !rc && e < size; ++e) {
            const int k = store.words[chosen + 1 + size_t(e)];
            const texture_group& g = k < black_count ? black_groups[k] : white_groups[k - black_count];
            int32_t* to = k < black_count ? *black_out + *black_n : *white_out + *white_n;
            memcpy(to, g.members, sizeof(int32_t) * size_t(g.count));
            (k < black_count ? *black_n : *white_n) += g.count;
        }
        *score = int32_t(std::min<int64_t>(best, INT32_MAX));
    }
    clique_free_list(&store);
    return rc;
}

void texture_tools_paint_selection(const texture_colour& black, const texture_colour& white,
                                   const int32_t* black_chosen, int black_n, const int32_t* white_chosen,
                                   int white_n, int shift_x, BYTE* out, int stride, int rows) {
    auto set = [&](int x, int y) {
        x += shift_x;
        // The leftmost pixel is the top bit: x 10 sets 0x20 in byte 1. Pixels outside the output
        // are skipped, and bits are only ever set, so black and white choices both come out as 1.
        if (x >= 0 && y >= 0 && x < stride * 8 && y < rows) out[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
    };
    auto paint = [&](const texture_colour& c, const int32_t* chosen, int n) {
        for (int i = 0; i < n; ++i) {
            const int k = chosen[i];
            if (k < 0 || k >= c.count) continue;
            const texture_pixel_list& p = c.pixels[k];
            for (int q = 0; q < p.count; ++q) set(p.pixels[2 * q], p.pixels[2 * q + 1]);
            const texture_contour_list& r = c.contours[k];
            for (int s = 0; s < r.set_count; ++s)
                for (int q = 0; q < r.sets[s].count; ++q) set(r.sets[s].pixels[2 * q], r.sets[s].pixels[2 * q + 1]);
        }
    };
    paint(black, black_chosen, black_n);
    paint(white, white_chosen, white_n);
}

namespace {

int choose_and_paint(const ocr_texture_args* a, texture_colour& black, texture_colour& white, int shift_x,
                     int32_t* weight) {
    const int w = a->x2 - a->x1 + 1, h = a->y2 - a->y1 + 1;
    const int s = std::min(w, h), l = std::max(w, h);
    // A square region counts as horizontal.
    const bool vertical = w < h;
    texture_group *bg = nullptr, *wg = nullptr;
    int nb = 0, nw = 0;
    // Each step runs only while rc is 0, so on failure nothing is painted and the weight is left
    // untouched.
    int rc = texture_group_components(black.components, black.count, black.pixels, s, l, vertical, &bg, &nb);
    if (!rc) rc = texture_group_components(white.components, white.count, white.pixels, s, l, vertical, &wg, &nw);
    texture_candidate* cands = nullptr;
    if (!rc && !(cands = pool<texture_candidate>(size_t(nb + nw)))) rc = kTexturePoolFailure;
    if (!rc)
        rc = texture_measure_groups(bg, nb, wg, nw, black, white, cands, a->x1, a->y1, a->x2, a->y2, a->resolution);
    int32_t *bc = nullptr, *wc = nullptr;
    int bn = 0, wn = 0;
    int32_t score = 0;
    if (!rc) rc = texture_select_by_cliques(cands, bg, nb, wg, nw, &bc, &wc, &bn, &wn, &score);
    if (!rc) {
        texture_tools_paint_selection(black, white, bc, bn, wc, wn, shift_x, a->out, a->out_stride, a->out_height);
        *weight = score;
    }
    return rc;
}

}  // namespace

int texture_steps_high_res(const ocr_texture_args* a, int32_t* weight) {
    texture_colour black, white;
    int rc = maesyori_prepare_components_eroded(a->page, a->width, a->height, a->x1, a->y1, a->x2, a->y2, &black,
                                                &white);
    if (!rc) rc = choose_and_paint(a, black, white, 0, weight);
    texture_free_colour(&black);
    texture_free_colour(&white);
    return rc;
}

int texture_steps_low_res(const ocr_texture_args* a, int32_t* weight) {
    texture_colour black, white;
    int rc = maesyori_prepare_components(a->page, a->width, a->height, a->x1, a->y1, a->x2, a->y2, &black, &white);
    // The shift keeps the region's bit position within its first byte: with x1 = 19 it is 3, and a
    // pixel at x 0 sets 0x10.
    if (!rc) rc = choose_and_paint(a, black, white, a->x1 % 8, weight);
    texture_free_colour(&black);
    texture_free_colour(&white);
    return rc;
}
