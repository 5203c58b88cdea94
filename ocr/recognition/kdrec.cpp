// Ordering a line's nodes and the cheapest path through its lattice with the code weighting.
#include <stdint.h>

#include <algorithm>
#include <limits>

#include "bigram.h"
#include "globaldata.h"
#include "lattice.h"
#include "line_records.h"

// Sorts the array itself by leading edge, top for vertical lines and left for others, and then
// rebuilds the links to match. Nodes move in memory, so a pointer to one taken earlier may
// afterwards show another. The order of nodes with equal edges is not fixed, as std::sort is not
// stable.
ocr_char_node* kdrec_sort_line_chars(ocr_char_node* nodes, int vertical, int count, int* error) {
    if (error) *error = 0;
    if (!nodes || count <= 0) return nodes;
    std::sort(nodes, nodes + count, [vertical](const ocr_char_node& a, const ocr_char_node& b) {
        return vertical ? a.y < b.y : a.x < b.x;
    });
    for (int i = 0; i < count; ++i) {
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
        nodes[i].prev = i ? &nodes[i - 1] : nullptr;
    }
    return nodes;
}

// Orders by first position, then by last: 0-0, 0-1, 1-1, 2-3. The path search relies on this,
// because a node ending just before another begins then always stands earlier in the array,
// provided no range has last below first.
bool kdrec_compare_range(const ocr_cand_node& a, const ocr_cand_node& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
}

namespace {

// Marks a node to which no path leads from position 0. It is also the ceiling for cost sums, so a
// path whose cost reaches it counts as unreached.
constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

// The fraction is cut off, so 7 scaled by 0.8 gives 5.
int32_t scaled(int32_t b, double f) { return int32_t(double(b) * f); }

bool in_list(uint16_t c, const uint16_t* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == c) return true;
    return false;
}

// A factor below one makes a listed code cheaper and so more likely to lie on the path. Unlisted
// codes get 1.0, for which the caller skips the scaling.
double horizontal_code_factor(uint16_t c, uint16_t options) {
    static const uint16_t k06[] = {0x838B, 0x00D9};
    static const uint16_t k08[] = {0x82A2, 0x82C9, 0x838A, 0x00D8, 0x89BB, 0x82AF, 0x88F8, 0x00AF, 0x00C2, 0x8362,
                                   0x8363, 0x8364, 0xC2DE, 0x00CA, 0x836E, 0x836F, 0x8370, 0xCADE, 0xCADF, 0x8780,
                                   0x9045, 0x8FEA, 0x95F1, 0x8DE8, 0x8167, 0x8156, 0x9862, 0x8D44, 0x8A84, 0x8C80,
                                   0x82B4, 0x82A9, 0x8393, 0x93FB, 0x8168, 0x92E2, 0x8A4F, 0x8DE5, 0x8FEE, 0x8F87,
                                   0x89C1, 0x9158, 0x8FA5, 0x8B8C};
    // Both option flags and the Shift-JIS mode are needed together; otherwise these two codes fall
    // through to 1.0, as neither table holds them.
    if ((c == 0x00DE || c == 0x00DF) && (options & OCR_OPT_VOICING_MARKS_A) && (options & OCR_OPT_VOICING_MARKS_B) &&
        (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS))
        return 0.85;
    if (in_list(c, k06, sizeof k06 / sizeof *k06)) return 0.6;
    if (in_list(c, k08, sizeof k08 / sizeof *k08)) return 0.8;
    return 1.0;
}

double vertical_code_factor(uint16_t c) {
    static const uint16_t k08[] = {0x8362, 0x8363, 0x8364, 0x82A3, 0x82A4, 0x8389, 0x8163, 0x8289,
                                   0x8CBE, 0x82B1, 0x8E4F, 0x836A, 0x93F1, 0x82D7};
    if (c == 0x8149 || c == 0x8370) return 0.6;
    if (in_list(c, k08, sizeof k08 / sizeof *k08)) return 0.8;
    return 1.0;
}

// A node without candidates yields 0, which is in none of the code lists and so draws no code
// factor.
uint16_t first_code(const ocr_cand_node* n) { return n->candidates ? n->candidates[0].code : 0; }

}  // namespace

// Expects the plain reading distance in node->distance, not yet the path sum that the search
// stores there later. The distance is multiplied by the number of positions covered, so a node
// over three positions at 400 costs 1200, the same as three single ones at 400.
int kdrec_weighted_cost(const ocr_cand_node* node, int, const ocr_line_record* line, ocr_work_area* work) {
    const uint16_t options = work && work->thread ? work->thread->option_flags : 0;
    const uint16_t c = first_code(node);
    const int32_t s = node->last - node->first + 1;
    int32_t b = s * node->distance;
    const double k = (options & OCR_OPT_WIDE_CANDIDATES) ? 1.5 : 3.0;
    if (line->direction == 1) {
        const double f = horizontal_code_factor(c, options);
        if (f != 1.0) b = scaled(b, f);
        static const uint16_t wide[] = {0x004D, 0x0057, 0x006D, 0x0077, 0x826C, 0x8276, 0x828D, 0x8297};
        const float t = in_list(c, wide, sizeof wide / sizeof *wide) ? 1.5f : 1.3f;
        // Penalises a box too wide for its line. With a line height of 40 the limit is 52, or 60
        // for the listed codes, so a width of 56 is scaled by k only for an unlisted code.
        if (float(node->x2 - node->x1) > float(line->y2 - line->y1) * t) b = scaled(b, k);
        return b;
    }
    if (line->direction == 2) {
        const double L = line->x2 - line->x1, H = node->y2 - node->y1, W = node->x2 - node->x1;
        if (H > 1.2 * L) b = scaled(b, k);
        if (H < 0.6 * L && W > 0.5 * L) b = scaled(b, 2.2);
        const double f = vertical_code_factor(c);
        if (f != 1.0) b = scaled(b, f);
    }
    return b;
}

bool kdrec_is_fragment_like(uint16_t c) {
    static const uint16_t list[] = {
        '1',    'E',    'I',    'L',    'O',    'e',    'i',    'l',    'o',    '|',    0xA1CF, 0xA1F8, 0xA1F9,
        0xA3B1, 0xA3C5, 0xA3C9, 0xA3CC, 0xA3CF, 0xA3E5, 0xA3E9, 0xA3EC, 0xA3EF, 0xA3FC, 0xA5A1, 0xA5E9, 0xA5EB,
        0xA8AC, 0xA9B8, 0xA9BC, 0xAAB7, 0xAAB8, 0xABAF, 0xABB0, 0xABB9, 0xABBA, 0xABE9, 0xABEC, 0xABF2, 0xACA6,
        0xACB0, 0xD3DE, 0xD3EF, 0xDCD4, 0xECD1, 0xECED, 0xECFD, 0xF8A2};
    return (c >= 0xABD2 && c <= 0xABD7) || in_list(c, list, sizeof list / sizeof *list);
}

int kdrec_weighted_cost_korean(const ocr_cand_node* node, const ocr_cand_node* previous, int, int) {
    const uint16_t c = first_code(node), p = first_code(previous);
    // The previous node's own reading comes from its first candidate, because its distance field
    // already holds the sum of the path up to it.
    const int32_t dp = previous->candidates ? previous->candidates[0].distance : 0;
    int32_t b = (node->last - node->first + 1) * node->distance;
    const bool hangul = p > 0xB0A0 && p <= 0xC8FE;
    if (hangul) {
        // The code sets of these penalties do not overlap, and the rule for 0, O and o needs a
        // previous code outside the hangul range, so at most one penalty applies to a node.
        if (kdrec_is_fragment_like(c)) b = scaled(b, 2.0);
        if ((c > 0xA4A0 && c < 0xA4FF) || (c >= 0xA6A1 && c <= 0xA6FE)) b = scaled(b, 2.5);
    }
    if ((c == 0x005D || c == 0xA3DD) && hangul) b = scaled(b, 1.5);
    if ((p == '0' || p == 'O' || p == 'o') && (c == 'I' || c == 'l' || c == '|')) b = scaled(b, 2.0);
    if (bigram_code_prob_forward(p) > 0.005 && dp < 1100 && node->candidates)
        for (int k = 0; k < 5; ++k) {
            // The candidate array must hold five entries here. Those with distance 0 are skipped,
            // which also avoids dividing by zero.
            const ocr_cand_entry& e = node->candidates[k];
            if (e.distance == 0) continue;
            // The entry must read nearly as well as the previous character or better: with dp 500,
            // distances up to 549 pass. The first entry that also forms a likely pair settles the
            // discount.
            if (double(dp) / e.distance > 0.91 && bigram_pair_prob_forward(p, e.code) > 0.01) return scaled(b, 0.8);
        }
    return b;
}

// Dynamic programming over the sorted nodes: each takes its cheapest predecessor, and its distance
// is overwritten with the cost of the whole path so far. Single nodes costing 300 and 400 lose to
// one node over both positions costing 640. The array is reordered in place, and the result is the
// path's first node, linked onward by next and marked by on_path.
ocr_cand_node* kdrec_best_path(ocr_cand_node* nodes, int count, int, const ocr_line_record* line,
                               ocr_work_area* work) {
    if (!nodes || count <= 0) return nullptr;
    for (int i = 0; i < count; ++i) nodes[i].on_path = 0;
    std::stable_sort(nodes, nodes + count, kdrec_compare_range);
    int T = nodes[0].last;
    for (int i = 1; i < count; ++i) T = std::max<int>(T, nodes[i].last);
    const uint32_t mode = ocr_encoding_mode;
    for (int i = 0; i < count; ++i) {
        ocr_cand_node& n = nodes[i];
        if (n.first == 0) {
            n.prev = nullptr;
            // With no predecessor there is no pair to weigh, so starting nodes use this cost in
            // every encoding, Korean included.
            n.distance = kdrec_weighted_cost(&n, line->direction, line, work);
            continue;
        }
        int64_t best = kUnreached;
        ocr_cand_node* winner = nullptr;
        for (int j = 0; j < i; ++j) {
            ocr_cand_node& q = nodes[j];
            // An unreached predecessor carries no path (its cost would overflow the sum).
            if (q.last != n.first - 1 || q.distance == kUnreached) continue;
            int64_t step;
            if (mode & OCR_ENCODING_EUC_KR)
                step = kdrec_weighted_cost_korean(&n, &q, 0, 0);
            else if (mode & OCR_ENCODING_SHIFT_JIS)
                step = first_code(&q) == 0x88EA && first_code(&n) == 0x88EA
                           ? int64_t(double((n.last - n.first + 1) * n.distance) * 3.0)
                           : kdrec_weighted_cost(&n, line->direction, line, work);
            else
                step = n.distance;
            const int64_t cost = std::min<int64_t>(step + q.distance, kUnreached);
            // The strict comparison keeps the earlier predecessor on a tie.
            if (cost < best) {
                best = cost;
                winner = &q;
            }
        }
        n.prev = winner;
        // Written only after the loop, since every step in it is worked out from the node's plain
        // distance.
        n.distance = winner ? int32_t(best) : kUnreached;
        if (!winner) n.prev = nullptr;
    }
    ocr_cand_node* end = nullptr;
    for (int i = 0; i < count; ++i)
        if (nodes[i].last == T && nodes[i].distance < kUnreached && (!end || nodes[i].distance < end->distance))
            end = &nodes[i];
    // When no path reaches the last position, the first node in the order is returned as a path of
    // its own.
    if (!end) {
        nodes[0].prev = nullptr;
        end = &nodes[0];
    }
    end->on_path = 1;
    end->next = nullptr;
    ocr_cand_node* start = end;
    // The walk back sets next only on nodes of the path; the others keep the value they had, so
    // on_path tells which links count.
    while (start->prev) {
        start->prev->next = start;
        start = start->prev;
        start->on_path = 1;
    }
    return start;
}
