// Memo fields: mode height, grouping of touching components, small-component exclusion and
// the spread statistics of the line judgement.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "memcorewrapper.h"
#include "memo.h"

int memo_util_mode_height(int n, const ocr_memo_component* c) {
    std::vector<int> histogram(kMemoMaxSize, 0);
    for (int r = 1; r <= n; ++r) {
        const int h = c[r].y2 - c[r].y1 + 1;
        if (h > 0 && h < kMemoMaxSize) ++histogram[size_t(h)];
    }
    int best = 0;
    for (int h = 1; h < kMemoMaxSize; ++h)
        if (histogram[size_t(h)] > histogram[size_t(best)]) best = h;
    return best;
}

int memo_util_group_components(int n, ocr_memo_component* c, int mode_height, uint16_t* centres) {
    struct box {
        int x1, y1, x2, y2;
    };
    auto* b = static_cast<box*>(ocr_mem_calloc(size_t(n) + 1, sizeof(box), OCR_MEM_HERE));
    if (!b) return 144;
    for (int r = 1; r <= n; ++r) b[r] = {c[r].x1, c[r].y1, c[r].x2, c[r].y2};
    const int f = mode_height / 2;
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 1; i <= n; ++i) {
            if (c[i].group != i) continue;
            for (int k = i + 1; k <= n; ++k) {
                if (c[k].group != k) continue;
                box& p = b[i];
                const box& q = b[k];
                if (p.x2 + f >= q.x1 - f && q.x2 + f >= p.x1 - f && p.y2 + 1 >= q.y1 - 1 && q.y2 + 1 >= p.y1 - 1) {
                    p = {std::min(p.x1, q.x1), std::min(p.y1, q.y1), std::max(p.x2, q.x2), std::max(p.y2, q.y2)};
                    c[k].group = i;
                    merged = true;
                }
            }
        }
    }
    for (int r = 1; r <= n; ++r) {
        int g = c[r].group;
        while (g >= 1 && g <= n && c[g].group != g) g = c[g].group;
        c[r].group = g;
    }
    for (int r = 1; r <= n; ++r)
        if (c[r].group == r) centres[r] = uint16_t((b[r].y1 + b[r].y2) / 2);
    ocr_mem_free(b, OCR_MEM_HERE);
    return 0;
}

void memo_util_drop_small(int n, ocr_memo_component* c, int mode_height, const uint16_t* centres) {
    for (int r = 1; r <= n; ++r) {
        if (!c[r].index) continue;
        const int g = c[r].group;
        const int centre = g >= 1 && g <= n ? centres[g] : 0;
        if (c[r].y2 - c[r].y1 + 1 < mode_height / 2 && c[r].y1 > centre) c[r].index = 0;
    }
}

bool memo_spread(int n, const uint16_t* values, float* s1, float* s2) {
    *s1 = *s2 = NAN;
    if (n <= 0 || !values) return false;
    std::vector<int> count(kMemoMaxSize, 0);
    for (int k = 0; k < n; ++k) {
        if (values[k] >= kMemoMaxSize) return false;
        ++count[values[k]];
    }
    // Ranks by decreasing count; a selection sort that swaps only on a strictly greater count,
    // so among equal counts the smaller value ranks first. Eleven ranks of at least one value
    // each exceed any running count of 10, so twelve are enough.
    constexpr int kRanks = 12;
    std::vector<int> rank(kMemoMaxSize);
    for (int v = 0; v < kMemoMaxSize; ++v) rank[size_t(v)] = v;
    for (int p = 0; p < kRanks; ++p) {
        int best = p;
        for (int q = p + 1; q < kMemoMaxSize; ++q)
            if (count[size_t(rank[size_t(q)])] > count[size_t(rank[size_t(best)])]) best = q;
        std::swap(rank[size_t(p)], rank[size_t(best)]);
    }
    const double b = rank[0], c = rank[1];
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const double db = (values[k] - b) * (values[k] - b), dc = (values[k] - c) * (values[k] - c);
        sum += n > 9 ? std::min(db, dc) : db;
    }
    *s1 = float(sqrt(sum / n));
    if (n <= 9) {
        *s2 = 100;
        return true;
    }
    // Running count over the ranks until it exceeds 10, or to the last rank that holds values.
    int running = 0, last = 0;
    for (int r = 0; r < kRanks && count[size_t(rank[size_t(r)])] > 0; ++r) {
        running += count[size_t(rank[size_t(r)])];
        last = r;
        if (running > 10) break;
    }
    double squares = 0;
    for (int r = 0; r < last; ++r) squares += (rank[size_t(r)] - b) * (rank[size_t(r)] - b);
    *s2 = float(sqrt(squares / running));
    return true;
}
