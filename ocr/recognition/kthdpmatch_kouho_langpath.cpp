// The k-best paths through a line's lattice for the language path: the node cost rule and
// a dynamic programme keeping the four cheapest partial paths at every node.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "globaldata.h"
#include "lattice.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"

namespace {

// Finds up to four cheapest ways to cover a line's segments with lattice nodes.
// kdrec_langpath_best_paths sorts private copies of the nodes, prices them with node_cost and
// extends partial paths from left to right, keeping back references in the slots. Paths that reach
// the last segment are ranked, traced back and returned as lists of pointers into the caller's
// nodes. The caller releases these lists with kdrec_langpath_free_paths.
constexpr int kSlots = 4;
// Ceiling at which costs saturate; a slot that reaches it does not count as a usable path.
constexpr int32_t kUnset = 0x7FFFFFFF;
constexpr int kMaxPathNodes = 200;

bool in(uint16_t c, std::initializer_list<uint16_t> list) { return std::find(list.begin(), list.end(), c) != list.end(); }
// Works in double, so a large product is capped before the conversion to 32 bits. Fractions are
// cut off: 101 x 0.85 gives 85.
int32_t times(int64_t cost, double f) { return int32_t(std::min<double>(double(cost) * f, double(kUnset))); }

struct slot {
    int owner;      // sorted position of the node
    int pred;       // sorted position of the predecessor, -1 at a line start
    int pred_slot;
    int own_slot;
    int candidate;
    int64_t cost;
};

struct dp_node {
    int index;  // in the given array
    int kept;
    slot slots[kSlots];
    int cand_count;
    const ocr_cand_entry* cands;
    int16_t first, last;
    int16_t x1, y1, x2, y2;
    int16_t path_mark;
};

// The rule on a node's box, first code and candidate distance.
int32_t node_cost(int16_t first, int16_t last, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t c,
                  uint16_t distance, const ocr_line_record* line, const ocr_work_area* work) {
    const uint16_t options = work && work->thread ? work->thread->option_flags : 0;
    const double F = (options & 0x0010) ? 1.5 : 3.0;
    // Scaling by the segments covered keeps long and short nodes comparable: one node over three
    // segments at distance 100 costs 300, the same as three single nodes at 100. Otherwise paths
    // with fewer nodes would win merely by being shorter.
    int32_t cost = times(int64_t(last - first + 1), double(distance));
    const int direction = line ? line->direction : 1;
    if (direction == 1) {
        if (in(c, {0xDE, 0xDF}) && (options & 0x0200) && (options & 0x8000) && (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS))
            cost = times(cost, 0.85);
        // The discount lists in this branch share no code, so at most one of them applies to a
        // node.
        if (in(c, {0x838B, 0xD9})) cost = times(cost, 0.6);
        if (in(c, {0x82A2, 0x82C9, 0x838A, 0xD8, 0x89BB, 0x82AF, 0x8362, 0x8363, 0x8364, 0xAF, 0xC2, 0xC2DE, 0x836E,
                   0x836F, 0x8370, 0xCA, 0xCADF, 0xCADE}))
            cost = times(cost, 0.8);
        // W and M, in either case and in half or full width, may be wider. With a line height of
        // 40 the limit is about 60 for them and 52 for other codes.
        const float t = in(c, {0x57, 0x77, 0x4D, 0x6D, 0x8276, 0x8297, 0x826C, 0x828D}) ? 1.5f : 1.3f;
        if (double(x2 - x1) > double(t) * double(line->y2 - line->y1)) return times(cost, F);
        return cost;
    }
    if (direction == 2) {
        const int W = line->x2 - line->x1;
        const int height = y2 - y1, width = x2 - x1;
        // For a column width W of 40, heights above 48 are multiplied by F, while heights below 24
        // with a width above 20 are multiplied by 2.2. The two cases exclude each other.
        if (double(height) > 1.2 * W) cost = times(cost, F);
        if (double(height) < 0.6 * W && double(width) > 0.5 * W) cost = times(cost, 2.2);
        if (in(c, {0x8362, 0x8363, 0x8364})) cost = times(cost, 0.8);
        if (in(c, {0x82A3, 0x82A4})) cost = times(cost, 0.8);
        if (c == 0x8389) cost = times(cost, 0.8);
    }
    return cost;
}

// Equal costs go to the predecessor that sorts first, which keeps the ranking repeatable.
bool by_cost(const slot& a, const slot& b) { return a.cost != b.cost ? a.cost < b.cost : a.pred < b.pred; }

}  // namespace

int kdrec_langpath_candidate_cost(const ocr_cand_node* node, int k, const ocr_line_record* line, ocr_work_area* work) {
    if (!node->candidates) return 0xFFFF;
    // k picks only the distance, clamped to the ten entries; the code rules still look at the
    // first candidate.
    const int at = std::min(std::max(k, 0), 9);
    return node_cost(node->first, node->last, node->x1, node->y1, node->x2, node->y2, node->candidates[0].code,
                     node->candidates[at].distance, line, work);
}

void kdrec_langpath_free_paths(ocr_langpath_path* paths, int size) {
    for (int i = 0; i < size; ++i) {
        ocr_mem_free(paths[i].nodes, OCR_MEM_HERE);
        paths[i] = {0, 0, nullptr};
    }
}

int kdrec_langpath_best_paths(ocr_cand_node* nodes, int count, const ocr_line_record* line, ocr_langpath_path* paths,
                              int size, ocr_work_area* work) {
    // Old pointers are overwritten, so lists from an earlier call must be released before the
    // array is reused.
    for (int i = 0; i < size; ++i) paths[i] = {0, 0, nullptr};
    if (count <= 0) return 0;
    // C limits each node to its first candidate, so the paths returned differ in their cuts and
    // not in alternative readings.
    const int C = 1, P = std::min(size, kSlots);
    std::vector<dp_node> dp(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const ocr_cand_node& n = nodes[i];
        dp_node& d = dp[size_t(i)];
        d = {};
        d.index = i;
        d.cands = n.candidates;
        d.cand_count = 0;
        // Codes 0xFFFE and 10 end the list. A node left with no candidates cannot be part of a
        // path.
        while (n.candidates && d.cand_count < 10 && n.candidates[d.cand_count].code != 0xFFFE &&
               n.candidates[d.cand_count].code != 10)
            ++d.cand_count;
        d.first = n.first, d.last = n.last;
        d.x1 = n.x1, d.y1 = n.y1, d.x2 = n.x2, d.y2 = n.y2;
        d.path_mark = int16_t(n.path_mark & 0xFFFF);
    }
    // Sorting by first segment means that a predecessor, which ends before this node starts,
    // already has its final slots when they are read. index keeps the way back to the caller's
    // array.
    std::stable_sort(dp.begin(), dp.end(), [](const dp_node& a, const dp_node& b) {
        return a.first != b.first ? a.first < b.first : a.last < b.last;
    });
    int L = 0;
    for (const dp_node& d : dp) L = std::max<int>(L, d.last);
    // Initial slots: a line start at each node.
    std::vector<std::vector<int64_t>> initial(size_t(count), std::vector<int64_t>(kSlots, 0xFFFF));
    for (int i = 0; i < count; ++i) {
        dp_node& d = dp[size_t(i)];
        d.kept = std::min(d.cand_count, C);
        for (int k = 0; k < kSlots; ++k) {
            // A first code of 0xFFFF leaves the default cost of 65535, so the node stays usable
            // but expensive.
            if (k < d.kept && d.cands[0].code != 0xFFFF)
                initial[size_t(i)][size_t(k)] =
                    node_cost(d.first, d.last, d.x1, d.y1, d.x2, d.y2, d.cands[0].code, d.cands[k].distance, line, work);
            d.slots[k] = {i, -1, 0, k, k, initial[size_t(i)][size_t(k)]};
        }
    }
    std::vector<slot> entries;
    entries.reserve(size_t(count) * size_t(C) * kSlots);
    for (int r = 0; r < count; ++r) {
        dp_node& d = dp[size_t(r)];
        if (d.first == 0) continue;
        entries.clear();
        const int ks = std::min(d.cand_count, C);
        for (int p = 0; p < count; ++p) {
            const dp_node& q = dp[size_t(p)];
            // Only nodes ending directly before this one may precede it, so no segment is skipped
            // or used twice: a node over 3 to 4 needs a predecessor ending at 2.
            if (q.last != d.first - 1) continue;
            for (int l = 0; l < q.kept; ++l)
                for (int k = 0; k < ks; ++k) {
                    const int64_t cost = std::min<int64_t>(q.slots[l].cost + initial[size_t(r)][size_t(k)], kUnset);
                    entries.push_back({r, p, l, 0, k, cost});
                }
        }
        // If 0..0 costs 50, 1..1 costs 60, 0..1 costs 80 and 2..2 costs 30, the node 2..2 gets 110
        // through 0..1 and 140 through the single nodes.
        std::stable_sort(entries.begin(), entries.end(), by_cost);
        // Replaces the count from the start-up loop. It stays 0 when nothing usable leads here,
        // and later nodes then cannot extend this one.
        d.kept = 0;
        for (int k = 0; k < kSlots; ++k) {
            if (k < int(entries.size())) {
                d.slots[k] = entries[size_t(k)];
                d.slots[k].own_slot = k;
                if (d.slots[k].cost != kUnset) ++d.kept;
            } else {
                d.slots[k] = {r, -1, 0, k, 0, kUnset};
            }
        }
    }
    std::vector<slot> complete;
    for (int r = 0; r < count; ++r) {
        const dp_node& d = dp[size_t(r)];
        if (d.last != L) continue;
        // A node that starts after a gap has no path through it.
        if (d.first != 0 && d.kept == 0) continue;
        for (int l = 0; l < d.kept; ++l) complete.push_back(d.slots[l]);
    }
    std::stable_sort(complete.begin(), complete.end(), [](const slot& a, const slot& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.pred < b.pred;
    });
    if (int(complete.size()) > P) complete.resize(size_t(P));
    for (const slot& end : complete) {
        std::vector<ocr_cand_node*> trail;
        const slot* s = &end;
        while (true) {
            // owner and pred are sorted positions, so index has to translate them for the caller's
            // array.
            trail.push_back(&nodes[dp[size_t(s->owner)].index]);
            // A path of more than 200 nodes fails the whole call, and lists already stored are
            // released.
            if (int(trail.size()) > kMaxPathNodes) {
                kdrec_langpath_free_paths(paths, size);
                return -2;
            }
            if (s->pred < 0) break;
            s = &dp[size_t(s->pred)].slots[s->pred_slot];
        }
        std::reverse(trail.begin(), trail.end());
        auto* list = static_cast<ocr_cand_node**>(ocr_mem_calloc(trail.size(), sizeof(ocr_cand_node*), OCR_MEM_HERE));
        if (!list) {
            kdrec_langpath_free_paths(paths, size);
            return -1;
        }
        std::copy(trail.begin(), trail.end(), list);
        const int32_t cost = int32_t(std::min<int64_t>(end.cost, kUnset));
        // Inserts after entries of equal cost, so ties keep the order of the ranking above.
        int at = 0;
        while (at < size && paths[at].nodes && paths[at].cost <= cost) ++at;
        if (at >= size) {
            ocr_mem_free(list, OCR_MEM_HERE);
            continue;
        }
        ocr_mem_free(paths[size - 1].nodes, OCR_MEM_HERE);
        for (int k = size - 1; k > at; --k) paths[k] = paths[k - 1];
        paths[at] = {cost, int32_t(trail.size()), list};
    }
    // Also returned when no path covers the line; the entries then still have null nodes, which
    // callers must check.
    return 0;
}
