// Lattice graphs and their path search. The search visits the nodes of both graphs in
// topological order (every predecessor before its node) in the table's own numbering, so that every predecessor cell of a cell is settled before it: the results are
// those of a search over a copy renumbered in that order and copied back, without the copy.
#include "ltc_lattice.h"

#include <string.h>

#include <initializer_list>

#include "vda_answers.h"

namespace {

#define LTC_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t((n) > 0 ? (n) : 1), sizeof(T), OCR_MEM_HERE))
#define LTC_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)

constexpr ocr_status kNoMemory = 0x10001;
constexpr ocr_status kBadGraph = 0x10000;

// The successor lists of a graph share one block, held by the first node's list.
void free_successors(ltc_node* nodes, int32_t count) {
    if (count > 0) LTC_FREE(nodes[0].next);
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].next = nullptr;
        nodes[i].next_count = 0;
    }
}

void free_nodes(ltc_node* nodes, int32_t count) {
    if (!nodes) return;
    for (int32_t i = 0; i < count; ++i) LTC_FREE(nodes[i].prev);
    free_successors(nodes, count);
    LTC_FREE(nodes);
}

// The lists of all answers share one block, held by the first answer's position list.
void free_answers(ltc_lattice_table* t) {
    if (t->answers) {
        if (t->answer_count > 0) LTC_FREE(t->answers[0].positions);
        LTC_FREE(t->answers);
    }
    t->answers = nullptr;
    t->answer_count = 0;
}

// A [rows][cols] table in one block (the row pointers, then the rows), its cells not set.
int32_t** new_table(int32_t rows, int32_t cols) {
    if (rows <= 0) return nullptr;
    const size_t width = size_t(cols > 0 ? cols : 0);
    const size_t head = (size_t(rows) * sizeof(int32_t*) + sizeof(int32_t) - 1) / sizeof(int32_t);
    auto* block = static_cast<int32_t*>(ocr_mem_malloc((head + size_t(rows) * width + 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!block) return nullptr;
    auto** t = reinterpret_cast<int32_t**>(block);
    for (int32_t i = 0; i < rows; ++i) t[i] = block + head + size_t(i) * width;
    return t;
}

// The topological order of a graph: repeated passes over the nodes in index order, each node
// taking the next place as soon as all its predecessors have theirs (also within the same
// pass), until a pass places none. order lists the nodes by place, rank gives each node's
// place. A predecessor outside the graph, or a cycle, is refused.
ocr_status topological_order(const ltc_node* nodes, int32_t count, int32_t* order, int32_t* rank) {
    for (int32_t i = 0; i < count; ++i) {
        rank[i] = -1;
        for (int32_t p = 0; p < nodes[i].prev_count; ++p)
            if (nodes[i].prev[p] < 0 || nodes[i].prev[p] >= count) return kBadGraph;
    }
    int32_t placed = 0;
    for (bool any = true; any;) {
        any = false;
        for (int32_t i = 0; i < count; ++i) {
            if (rank[i] >= 0) continue;
            bool ready = true;
            for (int32_t p = 0; p < nodes[i].prev_count && ready; ++p) ready = rank[nodes[i].prev[p]] >= 0;
            if (ready) {
                order[placed] = i;
                rank[i] = placed++;
                any = true;
            }
        }
    }
    // A cycle leaves nodes without a place: the graph is refused rather than searched forever.
    return placed == count ? 0 : kBadGraph;
}

// Successor lists: for each node, every node whose predecessor list holds it (once per
// occurrence), in topological order.
ocr_status ltc_setafter(ltc_node* nodes, int32_t count, const int32_t* order) {
    free_successors(nodes, count);
    if (count == 0) return 0;
    int64_t total = 0;
    for (int32_t k = 0; k < count; ++k) total += nodes[k].prev_count;
    int32_t* block = LTC_ALLOC(int32_t, total);
    if (!block) return kNoMemory;
    // Each node's list starts where the lists of the nodes before it end.
    for (int32_t k = 0; k < count; ++k)
        for (int32_t p = 0; p < nodes[k].prev_count; ++p) ++nodes[nodes[k].prev[p]].next_count;
    int32_t* at = block;
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].next = at;
        at += nodes[i].next_count;
        nodes[i].next_count = 0;
    }
    for (int32_t r = 0; r < count; ++r) {
        const int32_t k = order[r];
        for (int32_t p = 0; p < nodes[k].prev_count; ++p) {
            ltc_node& n = nodes[nodes[k].prev[p]];
            n.next[n.next_count++] = k;
        }
    }
    return 0;
}

// Nodes without predecessors (first) or without successors (last), in topological order.
ocr_status set_ends(const ltc_node* nodes, int32_t count, const int32_t* order, bool first, int32_t** list,
                    int32_t* list_count) {
    LTC_FREE(*list);
    *list = LTC_ALLOC(int32_t, count);
    *list_count = 0;
    if (!*list) return kNoMemory;
    for (int32_t r = 0; r < count; ++r) {
        const int32_t i = order[r];
        if ((first ? nodes[i].prev_count : nodes[i].next_count) == 0) (*list)[(*list_count)++] = i;
    }
    return 0;
}

ocr_status ltc_setfirst(const ltc_node* nodes, int32_t count, const int32_t* order, int32_t** list, int32_t* list_count) {
    return set_ends(nodes, count, order, true, list, list_count);
}
ocr_status ltc_setlast(const ltc_node* nodes, int32_t count, const int32_t* order, int32_t** list, int32_t* list_count) {
    return set_ends(nodes, count, order, false, list, list_count);
}

// Depth of each node: 1 + the smallest depth among its predecessors, 1 without any.
void ltc_node_depth(const ltc_node* nodes, int32_t count, const int32_t* order, int32_t* depth) {
    for (int32_t r = 0; r < count; ++r) {
        const int32_t i = order[r];
        int32_t best = 0;
        for (int32_t p = 0; p < nodes[i].prev_count; ++p) {
            const int32_t d = depth[nodes[i].prev[p]];
            if (p == 0 || d < best) best = d;
        }
        depth[i] = nodes[i].prev_count > 0 ? best + 1 : 1;
    }
}

// The walks back from the predecessors of every node, in the order the predecessor search
// takes them: for each predecessor in list order, the predecessor itself at step 1, then depth
// first through each of its predecessors, as long as the steps stay within the limit (0: none).
// A cell's search offers, per pair of a position and a character predecessor, every pair of
// their walks, position walks outside. A walk reaching a node that an earlier walk of the same
// node reached in as few steps or fewer is left out: each cell it would offer was offered
// before with steps as small, and such an offer is never taken (a longer step sum loses, equal
// steps are the same offer again). Listing the walks once per node spares the search its
// recursion and most repeated offers; the walks behind a node so reached are left out with it.
struct Walks {
    int32_t* walks = nullptr;  // per walk: its node and its step
    int64_t* first = nullptr;  // per predecessor slot; first[slots] is the total
    int32_t* slot = nullptr;   // per node: its first predecessor slot (with seen, seen_by, one block)
    int32_t* seen = nullptr;   // per node: the fewest steps a walk of the current node reached it in
    int32_t* seen_by = nullptr;
    ~Walks() {
        LTC_FREE(walks);
        LTC_FREE(first);
        LTC_FREE(slot);
    }

    // More walks than this would take the search forever anyway.
    static constexpr int64_t kCap = int64_t(1) << 30;

    // Walks from v at step s for the walks of node `owner`; written from `at` when asked.
    int64_t walk(const ltc_node* nodes, int32_t limit, int32_t owner, int32_t v, int32_t s, int64_t at, bool write) {
        if (limit != 0 && s > limit) return at;
        if (at > kCap) return at;
        // Reached before in as few steps: so was everything behind it.
        if (seen_by[v] == owner && seen[v] <= s) return at;
        seen_by[v] = owner;
        seen[v] = s;
        if (write) walks[2 * at] = v, walks[2 * at + 1] = s;
        ++at;
        for (int32_t k = 0; k < nodes[v].prev_count; ++k) at = walk(nodes, limit, owner, nodes[v].prev[k], s + 1, at, write);
        return at;
    }

    int64_t pass(const ltc_node* nodes, int32_t n, int32_t limit, bool write) {
        for (int32_t v = 0; v < n; ++v) seen_by[v] = -1;
        int64_t total = 0;
        for (int32_t v = 0; v < n && total <= kCap; ++v)
            for (int32_t k = 0; k < nodes[v].prev_count; ++k) {
                if (write) first[slot[v] + k] = total;
                total = walk(nodes, limit, v, nodes[v].prev[k], 1, total, write);
            }
        return total;
    }

    ocr_status build(const ltc_node* nodes, int32_t n, int32_t limit) {
        slot = LTC_ALLOC(int32_t, 3 * int64_t(n) + 1);
        if (!slot) return kNoMemory;
        seen = slot + n + 1;
        seen_by = seen + n;
        int64_t slots = 0;
        for (int32_t v = 0; v < n; ++v) {
            slot[v] = int32_t(slots);
            slots += nodes[v].prev_count;
        }
        if (slots > INT32_MAX - 1) return kNoMemory;
        slot[n] = int32_t(slots);
        first = LTC_ALLOC(int64_t, slots + 1);
        if (!first) return kNoMemory;
        const int64_t total = pass(nodes, n, limit, false);
        if (total > kCap) return kNoMemory;
        first[slots] = total;
        walks = LTC_ALLOC(int32_t, 2 * total);
        if (!walks) return kNoMemory;
        pass(nodes, n, limit, true);
        return 0;
    }
};

// The best predecessor cell of one target cell among the cells offered to it. Offers come
// from position rows settled before, so the target's values are kept here and written once.
struct PathSearch {
    const ltc_lattice_table* t;
    int32_t* const* before;  // per settled row: the longest chain among the characters placed before each
    int32_t rank;            // the target character's place
    int32_t length = 0;      // of the chain taken (0: none yet)
    int32_t prev_position = -1, prev_char = -1;
    int32_t bs = 0, bt = 0;  // steps of the cell taken
    int32_t M = 0, C = 0;    // the target's position and character measures

    void ltc_take_better(int32_t p, int32_t c, int32_t d, int32_t s, int32_t u) {
        bool take = d > length;
        if (d == length) {
            if (s + u < bs + bt) {
                take = true;
            } else if (s + u == bs + bt) {
                // Prefer the chain whose position and character distances stay in the better
                // proportion; products in 64 bits.
                const int64_t m = int64_t(s) + t->position_measure[p][c];
                const int64_t g = t->char_measure[p][c];
                const int64_t lhs = (u + g) * m * (int64_t(M) + C);
                const int64_t rhs = int64_t(C) * (m + g + u) * M;
                take = lhs < rhs || (lhs == rhs && s < bs);
            }
        }
        if (!take) return;
        length = d;
        prev_position = p;
        prev_char = c;
        bs = s;
        bt = u;
        M = s + t->position_measure[p][c];
        C = u + t->char_measure[p][c];
    }

    // Offers every pair of the walks of two predecessor slots (a position's, a character's).
    // Walks lead only into rows settled before, which hold no cell still unsearched (0), so the
    // end of a search at such a cell never comes.
    void offer_walks(const Walks& pw, int32_t a, const Walks& cw, int32_t b) {
        const int64_t c_first = cw.first[b], c_end = cw.first[b + 1];
        for (int64_t x = pw.first[a]; x < pw.first[a + 1]; ++x) {
            const int32_t p = pw.walks[2 * x], s = pw.walks[2 * x + 1];
            // Walks reach only characters placed before the target. When none of them in this
            // row holds a longer chain than the one taken, or an equal one with steps as few
            // (every offer here takes at least s + 1), the row offers nothing to take.
            const int32_t bound = before[p][rank];
            if (bound < length || (bound == length && s + 1 > bs + bt)) continue;
            const int32_t* row = t->path_length[p];
            for (int64_t y = c_first; y < c_end; ++y) {
                const int32_t c = cw.walks[2 * y];
                // An offer shorter than the chain taken is never taken, nor a cell that does not
                // fit (-1: the walk goes on through it).
                const int32_t d = row[c];
                if (d >= length && d > 0) ltc_take_better(p, c, d, s, cw.walks[2 * y + 1]);
            }
        }
    }
};

// The two graphs in topological order (one block).
struct Orders {
    int32_t *positions = nullptr, *position_rank = nullptr, *chars = nullptr, *char_rank = nullptr;
    ~Orders() { LTC_FREE(positions); }
};

// Every cell starts with the depths of its two nodes as its measures.
ocr_status ltc_initdistance(ltc_lattice_table* t, const Orders& o) {
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    int32_t* pd = LTC_ALLOC(int32_t, P);
    int32_t* cd = LTC_ALLOC(int32_t, Q);
    const ocr_status st = pd && cd ? 0 : kNoMemory;
    if (st == 0) {
        ltc_node_depth(t->position_nodes, P, o.positions, pd);
        ltc_node_depth(t->char_nodes, Q, o.chars, cd);
        for (int32_t i = 0; i < P; ++i)
            for (int32_t j = 0; j < Q; ++j) {
                t->position_measure[i][j] = pd[i];
                t->char_measure[i][j] = cd[j];
            }
    }
    LTC_FREE(pd);
    LTC_FREE(cd);
    return st;
}

ocr_status ltc_setpath(ltc_lattice_table* t, const Orders& o) {
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j) t->path_length[i][j] = t->correspond[i][j] == 0 ? -1 : 0;
    Walks pw, cw;
    ocr_status st = pw.build(t->position_nodes, P, t->position_step_limit);
    if (st == 0) st = cw.build(t->char_nodes, Q, t->char_step_limit);
    int32_t** before = st == 0 ? new_table(P, Q + 1) : nullptr;
    if (st == 0 && !before) st = kNoMemory;
    if (st != 0) return st;
    for (int32_t ri = 0; ri < P; ++ri) {
        const int32_t i = o.positions[ri];
        for (int32_t rj = 0; rj < Q; ++rj) {
            const int32_t j = o.chars[rj];
            if (t->path_length[i][j] != 0) continue;
            PathSearch search{t, before, rj};
            search.M = t->position_measure[i][j];
            search.C = t->char_measure[i][j];
            const ltc_node& pn = t->position_nodes[i];
            const ltc_node& cn = t->char_nodes[j];
            for (int32_t a = 0; a < pn.prev_count; ++a)
                for (int32_t b = 0; b < cn.prev_count; ++b) search.offer_walks(pw, pw.slot[i] + a, cw, cw.slot[j] + b);
            // A cell without a taken predecessor starts a chain of 1.
            t->path_length[i][j] = search.length + 1;
            t->prev_position[i][j] = search.prev_position;
            t->prev_char[i][j] = search.prev_char;
            t->position_measure[i][j] = search.M;
            t->char_measure[i][j] = search.C;
        }
        // The row is settled: later rows read its bounds.
        int32_t* b = before[i];
        const int32_t* row = t->path_length[i];
        b[0] = -1;
        for (int32_t rj = 0; rj < Q; ++rj) {
            const int32_t d = row[o.chars[rj]];
            b[rj + 1] = b[rj] > d ? b[rj] : d;
        }
    }
    ltc_free_table(before, P);
    return 0;
}

ocr_status ltc_setans(ltc_lattice_table* t, const Orders& o) {
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    // Per cell: -2 when it is another cell's predecessor, else -1; later the first answer
    // holding it.
    int32_t** mark = ltc_new_table(P, Q, -1);
    if (!mark) return kNoMemory;
    int32_t longest = 0, ends = 0;
    int64_t cells = 0;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (t->prev_position[i][j] >= 0) mark[t->prev_position[i][j]][t->prev_char[i][j]] = -2;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (t->path_length[i][j] > 0 && mark[i][j] == -1) {
                ++ends;
                cells += t->path_length[i][j];
                if (t->path_length[i][j] > longest) longest = t->path_length[i][j];
            }
    // The path ends longest first, each length in topological position-then-character order:
    // slots per length, filled in one pass over the cells.
    int32_t* slot = LTC_ALLOC(int32_t, longest + 2);
    int32_t* order = LTC_ALLOC(int32_t, 2 * int64_t(ends));
    free_answers(t);
    t->answers = LTC_ALLOC(ltc_answer, ends);
    int32_t* lists = ends > 0 ? LTC_ALLOC(int32_t, 2 * cells) : nullptr;
    ocr_status st = t->answers && slot && order && (ends == 0 || lists) ? 0 : kNoMemory;
    if (st != 0) LTC_FREE(lists);
    if (st == 0) {
        for (int32_t i = 0; i < P; ++i)
            for (int32_t j = 0; j < Q; ++j)
                if (t->path_length[i][j] > 0 && mark[i][j] == -1) ++slot[longest - t->path_length[i][j] + 1];
        for (int32_t len = 1; len <= longest; ++len) slot[len] += slot[len - 1];
        for (int32_t ri = 0; ri < P; ++ri)
            for (int32_t rj = 0; rj < Q; ++rj) {
                const int32_t i = o.positions[ri], j = o.chars[rj];
                if (t->path_length[i][j] > 0 && mark[i][j] == -1) {
                    const int32_t at = slot[longest - t->path_length[i][j]]++;
                    order[2 * at] = i;
                    order[2 * at + 1] = j;
                }
            }
    }
    // Chains of predecessor cells form trees: once a chain reaches a cell that an earlier answer
    // holds, the rest is that answer's start. A cell's place in its chain is its path length - 1.
    for (int32_t e = 0; e < ends && st == 0; ++e) {
        const int32_t len = t->path_length[order[2 * e]][order[2 * e + 1]];
        ltc_answer& a = t->answers[t->answer_count++];
        a.positions = lists;
        a.chars = lists + len;
        lists += 2 * int64_t(len);
        int32_t p = order[2 * e], c = order[2 * e + 1], k = len;
        while (k > 0 && p >= 0) {
            const int32_t held = mark[p][c];
            if (held >= 0 && t->path_length[p][c] == k) {
                memcpy(a.positions, t->answers[held].positions, size_t(k) * sizeof(int32_t));
                memcpy(a.chars, t->answers[held].chars, size_t(k) * sizeof(int32_t));
                k = 0;
                break;
            }
            mark[p][c] = e;
            --k;
            a.positions[k] = p;
            a.chars[k] = c;
            const int32_t np = t->prev_position[p][c];
            c = t->prev_char[p][c];
            p = np;
        }
        // A chain is as long as its cells; path lengths count them exactly.
        a.length = len - k;
        if (k > 0) {
            memmove(a.positions, a.positions + k, size_t(a.length) * sizeof(int32_t));
            memmove(a.chars, a.chars + k, size_t(a.length) * sizeof(int32_t));
        }
    }
    LTC_FREE(slot);
    LTC_FREE(order);
    ltc_free_table(mark, P);
    return st;
}

}  // namespace

int32_t** ltc_new_table(int32_t rows, int32_t cols, int32_t value) {
    int32_t** t = new_table(rows, cols);
    if (t) {
        int32_t* cells = t[0];
        for (size_t k = 0; k < size_t(rows) * size_t(cols > 0 ? cols : 0); ++k) cells[k] = value;
    }
    return t;
}

void ltc_free_table(int32_t** table, int32_t) {
    if (table) LTC_FREE(table);
}

ocr_status ltc_makelatticea(const BYTE* head_flags, int32_t position_count, ltc_lattice_table* table,
                            int32_t* position_node_count) {
    *position_node_count = 0;
    if (position_count <= 0) return 0;
    table->position_nodes = LTC_ALLOC(ltc_node, position_count);
    if (!table->position_nodes) return kNoMemory;
    *position_node_count = position_count;
    table->position_node_count = position_count;
    int32_t optional = head_flags[0] == 'O' ? 0 : 1;
    for (int32_t j = 1; j < position_count; ++j) {
        ltc_node& n = table->position_nodes[j];
        const bool obligatory = head_flags[j] == 'O';
        const int32_t count = obligatory && optional != j ? optional + 1 : 1;
        n.prev = LTC_ALLOC(int32_t, count);
        if (!n.prev) return kNoMemory;
        for (int32_t k = 0; k < count; ++k) n.prev[k] = j - count + k;
        n.prev_count = count;
        optional = obligatory ? 0 : optional + 1;
    }
    return 0;
}

ocr_status ltc_latticematching(ltc_lattice_table* t) {
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    Orders o;
    o.positions = LTC_ALLOC(int32_t, 2 * (int64_t(P) + Q));
    if (!o.positions) return kNoMemory;
    o.position_rank = o.positions + P;
    o.chars = o.position_rank + P;
    o.char_rank = o.chars + Q;
    ocr_status st = topological_order(t->position_nodes, P, o.positions, o.position_rank);
    if (st == 0) st = topological_order(t->char_nodes, Q, o.chars, o.char_rank);
    if (st == 0) st = ltc_setafter(t->position_nodes, P, o.positions);
    if (st == 0) st = ltc_setafter(t->char_nodes, Q, o.chars);
    if (st == 0) st = ltc_setfirst(t->position_nodes, P, o.positions, &t->first_positions, &t->first_position_count);
    if (st == 0) st = ltc_setfirst(t->char_nodes, Q, o.chars, &t->first_chars, &t->first_char_count);
    if (st == 0) st = ltc_setlast(t->position_nodes, P, o.positions, &t->last_positions, &t->last_position_count);
    if (st == 0) st = ltc_setlast(t->char_nodes, Q, o.chars, &t->last_chars, &t->last_char_count);
    if (st != 0 || P == 0 || Q == 0) return st;
    // The predecessor tables start at -1 (none); the others are set below.
    int32_t*** tables[5] = {&t->prev_position, &t->prev_char, &t->path_length, &t->position_measure,
                            &t->char_measure};
    for (int k = 0; k < 5; ++k) {
        ltc_free_table(*tables[k], P);
        *tables[k] = k < 2 ? ltc_new_table(P, Q, -1) : new_table(P, Q);
        if (!*tables[k]) st = kNoMemory;
    }
    if (st != 0) return st;
    st = ltc_initdistance(t, o);
    if (st == 0) st = ltc_setpath(t, o);
    if (st == 0) st = ltc_setans(t, o);
    return st;
}

ocr_status ltc_freelatticetable(ltc_lattice_table* t) {
    if (!t) return 0;
    const int32_t P = t->position_node_count;
    free_nodes(t->position_nodes, P);
    free_nodes(t->char_nodes, t->char_node_count);
    LTC_FREE(t->first_positions);
    LTC_FREE(t->first_chars);
    LTC_FREE(t->last_positions);
    LTC_FREE(t->last_chars);
    for (int32_t** tab : {t->correspond, t->prev_position, t->prev_char, t->path_length, t->position_measure,
                          t->char_measure})
        ltc_free_table(tab, P);
    free_answers(t);
    *t = ltc_lattice_table{};
    return 0;
}

ocr_status ltc_ltctovda(const ltc_lattice_table* table, int32_t*** columns, int32_t** scores, int32_t* answer_count) {
    *columns = nullptr;
    *scores = nullptr;
    *answer_count = 0;
    const int32_t n = table->answer_count;
    if (n == 0) return 0;
    int32_t** cols = vda_new_columns(table->position_node_count, n);
    int32_t* sc = LTC_ALLOC(int32_t, n);
    if ((table->position_node_count > 0 && !cols) || !sc) {
        vda_free_columns(cols, table->position_node_count);
        LTC_FREE(sc);
        return kNoMemory;
    }
    for (int32_t a = 0; a < n; ++a) {
        const ltc_answer& ans = table->answers[a];
        for (int32_t k = 0; k < ans.length; ++k) cols[ans.positions[k]][a] = ans.chars[k];
        if (ans.length == 0) continue;
        const int32_t pf = ans.positions[0], cf = ans.chars[0];
        const int32_t pl = ans.positions[ans.length - 1], cl = ans.chars[ans.length - 1];
        const int64_t span = int64_t(table->char_measure[pl][cl]) - table->char_measure[pf][cf];
        sc[a] = span < 0 ? 0 : int32_t(int64_t(table->path_length[pl][cl]) * 1000 / (span + 1));
    }
    *columns = cols;
    *scores = sc;
    *answer_count = n;
    return 0;
}

ocr_status ltc_ans4_3_1(int32_t position_count, int32_t* const* columns, const int32_t* scores, int32_t count,
                        int32_t*** out_columns, int32_t* out_count, int32_t* density_score) {
    *out_columns = nullptr;
    *out_count = 0;
    *density_score = 0;
    if (count <= 0) return 0;
    uint32_t best = 0;
    for (int32_t a = 0; a < count; ++a)
        if (a == 0 || uint32_t(scores[a]) > best) best = uint32_t(scores[a]);
    BYTE* keep = LTC_ALLOC(BYTE, count);
    if (!keep) return kNoMemory;
    for (int32_t a = 0; a < count; ++a) keep[a] = uint32_t(scores[a]) == best;
    const ocr_status st = vda_keep_columns(position_count, columns, count, keep, out_columns, out_count);
    LTC_FREE(keep);
    if (st == 0) *density_score = int32_t(best);
    return st;
}

ocr_status ltc_ans4_2(uint16_t* const* codes, const int32_t* code_counts, const BYTE* tail_flags,
                      const BYTE* head_flags, int32_t position_count, int32_t* const* columns, const int32_t* scores,
                      int32_t count, int32_t*** out_columns, int32_t** out_scores, int32_t* out_count,
                      int32_t* flag_score) {
    return vda_ans4_2(codes, code_counts, tail_flags, head_flags, position_count, columns, count, out_columns,
                      out_count, flag_score, scores, out_scores);
}

namespace {

bool boxes_overlap(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

int32_t abs_diff(uint16_t a, uint16_t b) { return a > b ? a - b : b - a; }

ocr_status add_prev(ltc_node& n, int32_t p) {
    int32_t* grown = LTC_ALLOC(int32_t, n.prev_count + 1);
    if (!grown) return kNoMemory;
    if (n.prev_count > 0) memcpy(grown, n.prev, size_t(n.prev_count) * sizeof(int32_t));
    grown[n.prev_count] = p;
    LTC_FREE(n.prev);
    n.prev = grown;
    ++n.prev_count;
    return 0;
}

// Box neighbours of node y among nodes [0, y): the nearest on one side and every node on that
// side overlapping it, nearest first, cut before the first that does not overlap all before it.
int32_t box_neighbours(ocr_doc_char* const* k, int32_t y, bool left, int32_t* out) {
    const ocr_rect& Y = k[y]->rect;
    auto on_side = [&](const ocr_rect& r) {
        return left ? (r.right <= Y.left && r.left < Y.right) : (r.left >= Y.right && r.right > Y.left);
    };
    auto nearer = [&](const ocr_rect& a, const ocr_rect& b) { return left ? a.right > b.right : a.left < b.left; };
    int32_t anchor = -1;
    for (int32_t i = 0; i < y; ++i)
        if (on_side(k[i]->rect) && (anchor < 0 || nearer(k[i]->rect, k[anchor]->rect))) anchor = i;
    if (anchor < 0) return 0;
    int32_t n = 0;
    out[n++] = anchor;
    for (int32_t i = 0; i < y; ++i)
        if (i != anchor && on_side(k[i]->rect) && boxes_overlap(k[i]->rect, k[anchor]->rect)) out[n++] = i;
    // Nearest first (stable insertion).
    for (int32_t i = 2; i < n; ++i)
        for (int32_t j = i; j > 1 && nearer(k[out[j]]->rect, k[out[j - 1]]->rect); --j) {
            const int32_t t = out[j];
            out[j] = out[j - 1];
            out[j - 1] = t;
        }
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = 0; j < i; ++j)
            if (!boxes_overlap(k[out[i]]->rect, k[out[j]]->rect)) return i;
    return n;
}

}  // namespace

ocr_status ltc_makelatticeb(int32_t dx, int32_t dy, ocr_doc_char* const* e, int32_t e_count, ocr_doc_char* const* d,
                            int32_t d_count, ocr_doc_char*** k_out, int32_t* k_count, ltc_node** char_nodes,
                            int32_t* char_node_count) {
    *k_out = nullptr;
    *k_count = 0;
    *char_nodes = nullptr;
    *char_node_count = 0;
    const int32_t total = e_count + d_count;
    ocr_doc_char** k = LTC_ALLOC(ocr_doc_char*, total);
    ltc_node* nodes = LTC_ALLOC(ltc_node, total);
    int32_t* scratch = LTC_ALLOC(int32_t, total);
    ocr_status st = k && nodes && scratch ? 0 : kNoMemory;
    int32_t n = 0, s = 0;
    if (st == 0) {
        for (int32_t i = 0; i < e_count; ++i)
            if (e[i]->block) k[n++] = e[i];
        s = n;
        for (int32_t i = 0; i < d_count; ++i) {
            bool repeats = false;
            for (int32_t j = 0; j < e_count && !repeats; ++j) {
                const ocr_rect &a = d[i]->rect, &b = e[j]->rect;
                repeats = abs_diff(a.left, b.left) <= dx && abs_diff(a.right, b.right) <= dx &&
                          abs_diff(a.top, b.top) <= dy && abs_diff(a.bottom, b.bottom) <= dy;
            }
            if (!repeats) k[n++] = d[i];
        }
        for (int32_t i = s; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j)
                if (k[j]->rect.left < k[i]->rect.left) {
                    ocr_doc_char* t = k[i];
                    k[i] = k[j];
                    k[j] = t;
                }
        for (int32_t i = 1; i < s && st == 0; ++i) st = add_prev(nodes[i], i - 1);
    }
    const int32_t d_end = n;
    for (int32_t w = s; w < d_end && st == 0; ++w) {
        const ocr_rect& W = k[w]->rect;
        int32_t g = -1, h = -1;
        for (int32_t i = 0; i < s; ++i) {
            const ocr_rect& r = k[i]->rect;
            if (r.right <= W.left && (g < 0 || r.right > k[g]->rect.right)) g = i;
            if (r.left >= W.right && (h < 0 || r.left < k[h]->rect.left)) h = i;
        }
        const int32_t cand = w > e_count && w > s ? w - 1 : -1;
        if (g < 0 && cand >= 0) st = add_prev(nodes[w], cand);
        else if (g >= 0 && cand < 0) st = add_prev(nodes[w], g);
        else if (g >= 0) {
            const ocr_rect &G = k[g]->rect, &Cd = k[cand]->rect;
            if (G.right < Cd.left) st = add_prev(nodes[w], cand);
            else if (Cd.right < G.left) st = add_prev(nodes[w], g);
            else {
                st = add_prev(nodes[w], g);
                if (st == 0) st = add_prev(nodes[w], cand);
            }
        }
        if (st == 0 && h >= 0 && (w == d_end - 1 || k[w + 1]->rect.right >= k[h]->rect.left)) st = add_prev(nodes[h], w);
    }
    if (st == 0)
        for (int32_t i = 0; i < e_count; ++i)
            if (!e[i]->block) k[n++] = e[i];
    for (int32_t y = d_end; y < n && st == 0; ++y) {
        const int32_t pc = box_neighbours(k, y, true, scratch);
        for (int32_t i = 0; i < pc && st == 0; ++i) st = add_prev(nodes[y], scratch[i]);
        const int32_t sc = box_neighbours(k, y, false, scratch);
        for (int32_t i = 0; i < sc && st == 0; ++i) {
            ltc_node& succ = nodes[scratch[i]];
            int32_t kept = 0;
            for (int32_t p = 0; p < succ.prev_count; ++p) {
                bool shared = false;
                for (int32_t q = 0; q < nodes[y].prev_count && !shared; ++q) shared = nodes[y].prev[q] == succ.prev[p];
                if (!shared) succ.prev[kept++] = succ.prev[p];
            }
            succ.prev_count = kept;
            st = add_prev(succ, y);
        }
    }
    LTC_FREE(scratch);
    if (st != 0) {
        free_nodes(nodes, total);
        LTC_FREE(k);
        return st;
    }
    *k_out = k;
    *k_count = n;
    *char_nodes = nodes;
    *char_node_count = n;
    return 0;
}
