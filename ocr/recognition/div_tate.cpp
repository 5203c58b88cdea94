// Division of long nodes of vertical lines, and the search both directions share.
#include <algorithm>

#include "div.h"
#include "line_records.h"

namespace {

// Positions outside the profile read as heavy ink, so the search can run over its ends without a
// bounds test of its own.
int at(const uint16_t* p, int n, int j) { return j >= 0 && j < n ? p[j] : 1000; }

// The smallest of P[t .. t + 4], then steps back or forward while strictly smaller.
ocr_div_cut search(const uint16_t* P, int n, int t, int k, bool mayStepBack, int forwardLimit) {
    // Strict comparisons keep the earliest of equal minima. A minimum at an edge of the window may
    // continue outside it, so the search follows the falling values up to k steps: 9, 7, 5, 4, 3
    // followed by 2, 2 ends at t + 5 with ink 2.
    int best = at(P, n, t), idx = t;
    for (int j = t + 1; j <= t + 4; ++j)
        if (at(P, n, j) < best) best = at(P, n, j), idx = j;
    if (idx == t && mayStepBack)
        for (int step = 1; step <= k && at(P, n, t - step) < best; ++step) best = at(P, n, t - step), idx = t - step;
    if (best == at(P, n, t + 4) && t + 4 < forwardLimit)
        for (int step = 1; step <= k && at(P, n, t + 4 + step) < best; ++step)
            best = at(P, n, t + 4 + step), idx = t + 4 + step;
    return {idx, best};
}

}  // namespace

ocr_div_cut div_tate_cut_forward(const uint16_t* P, int n, int S0, int s, int e, int g, int c) {
    // Centres the five-pixel window one size c after g: with S0 = g = 100 and c = 40 it covers
    // offsets 38 to 42.
    const int t = std::max(0, g + c - S0 - 2);
    if (s - S0 + 1 >= t) return {t, 1000};
    const int k = 5 * c / 77;
    return search(P, n, t, k, k + (s - S0 + 1) < t, e - k - S0 + 1);
}

ocr_div_cut div_tate_cut_backward(const uint16_t* P, int n, int S0, int s, int e, int c) {
    // The same window measured back from the end: S0 = 100, e = 200 and c = 40 give offsets 58 to
    // 62.
    const int t = std::max(0, e - c - S0 - 2);
    if (t >= e - S0 + 1) return {t, 1000};
    const int k = c ? 385 / c : 0;
    return search(P, n, t, k, (s - S0 + 1) + k < t, e - k - S0 + 1);
}

int div_tate_find_cuts(const uint16_t* P, int n, ocr_div_cut* cuts, int i, int c, const ocr_div_extents& x) {
    const int S0 = x.start[i], E0 = x.end[i], L0 = E0 - S0 + 1;
    int g = S0;
    // g is where the forward search measures from. If the node is neither clearly apart from the
    // earlier ones nor wider than its predecessor as tested here, measuring starts at the
    // predecessor's start.
    if (i == 1) {
        const bool own = int16_t(x.start[1] - x.start[0]) >= int16_t(c / 2 - 1) ||
                         (int16_t(x.across_start[0] - x.across_start[1]) >= int16_t(c / 4) &&
                          int16_t(x.across_end[1] - x.across_end[0]) <= int16_t(c / 5));
        g = own ? x.start[1] : x.start[0];
    } else if (i >= 2) {
        const bool own = int16_t(x.start[i] - x.end[i - 2]) >= int16_t(c / 2) ||
                         (int16_t(x.across_start[i - 1] - x.across_start[i]) >= int16_t(c / 4) &&
                          int16_t(x.across_end[i] - x.across_end[i - 1]) <= int16_t(c / 5)) ||
                         int16_t(x.end[i - 1] - x.start[i - 2] + 1) <= int16_t(3 * c / 4);
        g = own ? x.start[i] : x.start[i - 1];
    }
    // Nodes up to a quarter longer than c stay whole: c = 40 gives a limit of 50.
    const int limit = (5 * c) >> 2;
    if (L0 <= limit) return 0;
    int s = S0, e = E0, r = L0, count = 0;
    while (count < OCR_DIV_MAX_CUTS) {
        const ocr_div_cut f = div_tate_cut_forward(P, n, S0, s, e, g, c);
        const ocr_div_cut b = div_tate_cut_backward(P, n, S0, s, e, c);
        int cut, ink;
        // The thinner candidate wins and equal ink goes to the backward one. A forward cut moves s
        // and g up, a backward cut pulls e in, so the cuts are not sorted by position.
        if (f.ink < b.ink) {
            cut = S0 + f.position;
            ink = f.ink;
            s = cut + 1;
            r = e - cut;
            g = cut + 1;
        } else {
            cut = S0 + b.position;
            ink = b.ink;
            r = cut - s;
            e = cut - 1;
        }
        cuts[count++] = {cut, ink};
        if (r <= limit) break;
    }
    return count;
}

int div_tate_find_long_chars(const ocr_line_record* line, int c, int16_t (*boxes)[4], int* indices) {
    int k = 0, i = 0;
    // i counts skipped nodes too, so indices refer to places in the list. The width > 0 test must
    // precede the division.
    for (const ocr_char_node* n = line->nodes; n; n = n->next, ++i)
        if (n->height > ((5 * c) >> 2) && n->width > 0 && float(n->height) / float(n->width) > 1.15f &&
            n->width > c / 3) {
            boxes[k][0] = n->x, boxes[k][1] = n->y;
            boxes[k][2] = int16_t(n->x + n->width - 1), boxes[k][3] = int16_t(n->y + n->height - 1);
            indices[k++] = i;
        }
    return k;
}

void div_tate_row_profile(const uint8_t* image, int stride, const int16_t b[4], uint16_t* profile) {
    for (int y = b[1]; y <= b[3]; ++y) {
        const uint8_t* row = image + size_t(y) * size_t(stride);
        int sum = 0;
        // For x = 10 this reads byte 1, bit 5. Sums are added to what the profile holds, so the
        // caller must clear it first.
        for (int x = b[0]; x <= b[2]; ++x) sum += (row[x >> 3] >> (7 - (x & 7))) & 1;
        profile[y - b[1]] = uint16_t(profile[y - b[1]] + sum);
    }
}
