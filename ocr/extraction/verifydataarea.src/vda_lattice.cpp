// Lattice graphs and their path search. The search works on a copy whose nodes are numbered
// in topological order, so that every predecessor cell of a cell is settled before it.
#include "vda_lattice.h"

#include <string.h>

#include <initializer_list>

#include "vda_answers.h"

namespace {

// At least one element is requested even for a count of zero, so a null result means the
// allocation failed and not that the list is empty. Code such as set_after and set_answers counts
// up in the new memory without clearing it first, so it must come zeroed.
#define LTC_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t((n) > 0 ? (n) : 1), sizeof(T), OCR_MEM_HERE))
#define LTC_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)

// Also returned when the walk lists would grow past their cap, so it does not always mean that an
// allocation failed.
constexpr ocr_status kNoMemory = 0x10001;
// Returned by ltc_sortlattice for a predecessor number outside the node list and for a graph with
// a cycle.
constexpr ocr_status kBadGraph = 0x10000;

// count must cover the whole allocated array, or the lists of the nodes behind it stay behind.
// Slots not yet used hold null lists, which is why ltc_makelatticeb can pass its full capacity
// after a failure.
void free_nodes(ltc_node* nodes, int32_t count) {
    if (!nodes) return;
    for (int32_t i = 0; i < count; ++i) {
        LTC_FREE(nodes[i].prev);
        LTC_FREE(nodes[i].next);
    }
    LTC_FREE(nodes);
}

// Leaves a null pointer and a zero count, so the table can take new answers or be freed again
// afterwards.
void free_answers(ltc_lattice_table* t) {
    if (t->answers) {
        for (int32_t a = 0; a < t->answer_count; ++a) {
            LTC_FREE(t->answers[a].positions);
            LTC_FREE(t->answers[a].chars);
        }
        LTC_FREE(t->answers);
    }
    t->answers = nullptr;
    t->answer_count = 0;
}

// Successor lists: every node whose predecessor list holds i, once per occurrence.
ocr_status set_after(ltc_node* nodes, int32_t count) {
    // Old lists go first, so this can run again on the same nodes. Because the counts are zero
    // before anything is allocated, a failure halfway leaves lists that claim no entries.
    for (int32_t i = 0; i < count; ++i) {
        LTC_FREE(nodes[i].next);
        nodes[i].next = nullptr;
        nodes[i].next_count = 0;
    }
    int32_t* counts = LTC_ALLOC(int32_t, count);
    if (!counts) return kNoMemory;
    // One pass sizes the successor lists and a second fills them, with next_count as the write
    // position. Predecessors 1:{0} and 2:{0,1} give node 0 the successors {1,2} and node 1 the
    // successor {2}. Nodes are visited in index order, so the lists come out ascending.
    for (int32_t k = 0; k < count; ++k)
        for (int32_t p = 0; p < nodes[k].prev_count; ++p) ++counts[nodes[k].prev[p]];
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].next = LTC_ALLOC(int32_t, counts[i]);
        if (!nodes[i].next) {
            LTC_FREE(counts);
            return kNoMemory;
        }
    }
    LTC_FREE(counts);
    for (int32_t k = 0; k < count; ++k)
        for (int32_t p = 0; p < nodes[k].prev_count; ++p) {
            ltc_node& n = nodes[nodes[k].prev[p]];
            n.next[n.next_count++] = k;
        }
    return 0;
}

// Nodes without predecessors (first) or without successors (last), in index order.
ocr_status set_ends(const ltc_node* nodes, int32_t count, bool first, int32_t** list, int32_t* list_count) {
    // The new list has room for all nodes, the worst case when no node has an edge. Such an
    // isolated node lands in both the first and the last list. The last list depends on
    // next_count, so set_after has to run before it.
    LTC_FREE(*list);
    *list = LTC_ALLOC(int32_t, count);
    *list_count = 0;
    if (!*list) return kNoMemory;
    for (int32_t i = 0; i < count; ++i)
        if ((first ? nodes[i].prev_count : nodes[i].next_count) == 0) (*list)[(*list_count)++] = i;
    return 0;
}

// Depth is the number of nodes on the shortest way from a start node, which itself has depth 1.
// Predecessors of depth 1 and 3 give depth 2. The depth of a predecessor is read without a check,
// so the nodes must already be in topological order.
void node_depth(const ltc_node* nodes, int32_t count, int32_t* depth) {
    for (int32_t i = 0; i < count; ++i) {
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
// recursion and most repeated offers.
struct Walks {
    // node and step run in parallel, one entry per listed walk: the node it ends at and how many
    // steps back that is. The entries of predecessor slot b are those from first[b] up to, but not
    // including, first[b + 1].
    int32_t* node = nullptr;
    int32_t* step = nullptr;
    int64_t* first = nullptr;  // per predecessor slot; first[slots] is the total
    int32_t* slot = nullptr;   // per node: its first predecessor slot
    // An entry counts only while seen_by of the same node names the current owner. That makes the
    // marks of the previous owner expire by themselves, with no clearing between nodes.
    int32_t* seen = nullptr;   // per node: the fewest steps a walk of the current node reached it in
    int32_t* seen_by = nullptr;
    // Releases the arrays on each way out of set_path, also after a build that stopped partway
    // with some of them still null.
    ~Walks() {
        for (void* p : {static_cast<void*>(node), static_cast<void*>(step), static_cast<void*>(first),
                        static_cast<void*>(slot), static_cast<void*>(seen), static_cast<void*>(seen_by)})
            LTC_FREE(p);
    }

    // More walks than this would take the search forever anyway.
    static constexpr int64_t kCap = int64_t(1) << 30;

    // Walks from v at step s for the walks of node `owner`; written from `at` when node is set.
    int64_t walk(const ltc_node* nodes, int32_t limit, int32_t owner, int32_t v, int32_t s, int64_t at, bool write) {
        if (limit != 0 && s > limit) return at;
        if (at > kCap) return at;
        // Take node 3 with predecessors {1,2}, node 2 with {1} and node 1 with {0}. The first slot
        // lists 1 at step 1 and 0 at step 2. The second lists 2 at step 1, then drops 1 at step 2
        // and 0 at step 3, since both were reached in fewer steps. Dropping skips the entry; the
        // recursion still goes on to the predecessors.
        if (seen_by[v] != owner || s < seen[v]) {
            seen_by[v] = owner;
            seen[v] = s;
            if (write) node[at] = v, step[at] = s;
            ++at;
        }
        for (int32_t k = 0; k < nodes[v].prev_count; ++k) at = walk(nodes, limit, owner, nodes[v].prev[k], s + 1, at, write);
        return at;
    }

    // Called twice by build: first to count the entries, then to write them into arrays of exactly
    // that size. Both runs must make the same choices, so the marks are reset here to -1, which is
    // no node's number.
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
        slot = LTC_ALLOC(int32_t, n + 1);
        seen = LTC_ALLOC(int32_t, n);
        seen_by = LTC_ALLOC(int32_t, n);
        if (!slot || !seen || !seen_by) return kNoMemory;
        // Summed in 64 bits because the predecessor counts together may not fit in 32. The
        // narrowed values in slot are not used until the check below has passed.
        int64_t slots = 0;
        for (int32_t v = 0; v < n; ++v) {
            slot[v] = int32_t(slots);
            slots += nodes[v].prev_count;
        }
        if (slots > INT32_MAX - 1) return kNoMemory;
        slot[n] = int32_t(slots);
        // The extra entry holds the total, so the end of the last slot can be read as first[b + 1]
        // like that of the others.
        first = LTC_ALLOC(int64_t, slots + 1);
        if (!first) return kNoMemory;
        const int64_t total = pass(nodes, n, limit, false);
        if (total > kCap) return kNoMemory;
        first[slots] = total;
        node = LTC_ALLOC(int32_t, total);
        step = LTC_ALLOC(int32_t, total);
        if (!node || !step) return kNoMemory;
        pass(nodes, n, limit, true);
        return 0;
    }
};

// The best predecessor cell of one target cell among the cells offered to it. Offers come
// from earlier position rows only, so the target's values are kept here and written once.
struct PathSearch {
    // One PathSearch serves one target cell. The table is read here but not changed; set_path
    // writes the result back when all offers are done.
    const ltc_lattice_table* t;
    int32_t* const* before;  // per finished row: the longest chain among the characters before each
    int32_t tj;              // the target's character
    int32_t length = 0;  // of the chain taken (0: none yet)
    int32_t prev_position = -1, prev_char = -1;
    int32_t bs = 0, bt = 0;  // steps of the cell taken
    // They start as the target's own depths and stay so if no predecessor is taken. After a take
    // they hold the measures of the predecessor cell plus the steps to it, so they grow along the
    // chain.
    int32_t M = 0, C = 0;    // the target's position and character measures

    // A longer chain wins outright. At equal length fewer steps in total win, then the smaller
    // measure proportion, then fewer position steps. A full tie keeps the earlier offer, so the
    // order of the predecessor lists can decide the result.
    void take_better(int32_t p, int32_t c, int32_t d, int32_t s, int32_t u) {
        bool take = d > length;
        if (d == length) {
            if (s + u < bs + bt) {
                take = true;
            } else if (s + u == bs + bt) {
                // Prefer the chain whose position and character distances stay in the better
                // proportion; products in 64 bits.
                const int64_t m = int64_t(s) + t->position_measure[p][c];
                // With position measure m and character measure c = u + g, this compares m * c /
                // (m + c) with M * C / (M + C), multiplied out to avoid division. A candidate with
                // 2 and 6 against a taken 4 and 4 gives 6 * 2 * 8 = 96 against 4 * 8 * 4 = 128, so
                // the candidate is taken.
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

    // Offers every pair of the walks of two predecessor slots (a position's, a character's);
    // false when a cell not yet searched ends the whole search.
    bool offer_walks(const Walks& pw, int32_t a, const Walks& cw, int32_t b) {
        // Character walks are the inner loop, so their range is looked up once. The offers follow
        // list order, which take_better relies on to settle full ties.
        const int64_t c_first = cw.first[b], c_end = cw.first[b + 1];
        for (int64_t x = pw.first[a]; x < pw.first[a + 1]; ++x) {
            const int32_t p = pw.node[x], s = pw.step[x];
            // Walks reach only characters numbered before the target. When none of them in this
            // row holds a longer chain than the one taken, or an equal one with steps as few
            // (every offer here takes at least s + 1), the row offers nothing to take.
            const int32_t bound = before[p][tj];
            // With a taken cell at steps 1 + 1, an equally long chain in a row at s = 2 would need
            // at least 3 steps and is skipped. A row at s = 1 can still tie at 2, so it has to be
            // looked at.
            if (bound < length || (bound == length && s + 1 > bs + bt)) continue;
            const int32_t* row = t->path_length[p];
            for (int64_t y = c_first; y < c_end; ++y) {
                const int32_t c = cw.node[y];
                // The value has three meanings: -1 for a pair that does not correspond, 0 for one
                // still to be searched, and above 0 the number of cells in the best chain ending
                // there.
                const int32_t d = row[c];
                if (d < 0) continue;  // does not fit: the walk goes on through it
                if (d == 0) return false;
                // An offer shorter than the chain taken is never taken.
                if (d >= length) take_better(p, c, d, s, cw.step[y]);
            }
        }
        return true;
    }
};

// Needs both node lists in topological order, the tables allocated and the measures set to the
// node depths. Cells are settled row by row, so the cells offered to a target lie in earlier rows
// and at lower character numbers.
ocr_status set_path(ltc_lattice_table* t) {
    for (int32_t i = 0; i < t->position_node_count; ++i)
        for (int32_t j = 0; j < t->char_node_count; ++j) {
            t->prev_position[i][j] = -1;
            t->prev_char[i][j] = -1;
            t->path_length[i][j] = t->correspond[i][j] == 0 ? -1 : 0;
        }
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    Walks pw, cw;
    ocr_status st = pw.build(t->position_nodes, P, t->position_step_limit);
    if (st == 0) st = cw.build(t->char_nodes, Q, t->char_step_limit);
    // One column more than there are characters: column j covers the characters before j, so
    // column 0 covers none and keeps its -1, which any real chain length beats.
    int32_t** before = st == 0 ? ltc_new_table(P, Q + 1, -1) : nullptr;
    if (st == 0 && P > 0 && !before) st = kNoMemory;
    if (st != 0) return st;
    for (int32_t i = 0; i < P; ++i) {
        for (int32_t j = 0; j < Q; ++j) {
            if (t->path_length[i][j] != 0) continue;
            PathSearch search{t, before, j};
            search.M = t->position_measure[i][j];
            search.C = t->char_measure[i][j];
            const ltc_node& pn = t->position_nodes[i];
            const ltc_node& cn = t->char_nodes[j];
            bool going = true;
            // Predecessor slots of a node are numbered consecutively from slot[i], so adding a
            // selects the walks that begin at predecessor a. A node without predecessors runs no
            // iteration, and its cells become chains of one.
            for (int32_t a = 0; a < pn.prev_count && going; ++a)
                for (int32_t b = 0; b < cn.prev_count && going; ++b)
                    going = search.offer_walks(pw, pw.slot[i] + a, cw, cw.slot[j] + b);
            // A cell without a taken predecessor starts a chain of 1.
            t->path_length[i][j] = search.length + 1;
            // These stay -1 when nothing was taken, which is how set_answers recognises the start
            // of a chain.
            t->prev_position[i][j] = search.prev_position;
            t->prev_char[i][j] = search.prev_char;
            t->position_measure[i][j] = search.M;
            t->char_measure[i][j] = search.C;
        }
        // The row is final: later rows read its bounds.
        int32_t* b = before[i];
        // A running maximum: path lengths -1, 2, 1 give the bounds -1, -1, 2, 2.
        for (int32_t j = 0; j < Q; ++j) b[j + 1] = b[j] > t->path_length[i][j] ? b[j] : t->path_length[i][j];
    }
    ltc_free_table(before, P);
    return 0;
}

// Turns the predecessor links into explicit answers. A cell that fits and that no other cell took
// as its predecessor ends a chain, and each such end yields one answer, longest first.
ocr_status set_answers(ltc_lattice_table* t) {
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    int32_t** is_prev = ltc_new_table(P, Q, 0);
    if (P > 0 && Q > 0 && !is_prev) return kNoMemory;
    int32_t longest = 0, ends = 0;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (t->prev_position[i][j] >= 0) is_prev[t->prev_position[i][j]][t->prev_char[i][j]] = 1;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (t->path_length[i][j] > 0 && !is_prev[i][j]) {
                ++ends;
                if (t->path_length[i][j] > longest) longest = t->path_length[i][j];
            }
    // The path ends longest first, each length in position-then-character order: slots per
    // length, filled in one pass over the cells.
    int32_t* slot = LTC_ALLOC(int32_t, longest + 2);
    // Two entries per end, the position and then the character, with the size worked out in 64
    // bits so that doubling cannot overflow.
    int32_t* order = LTC_ALLOC(int32_t, 2 * int64_t(ends));
    t->answers = LTC_ALLOC(ltc_answer, ends);
    ocr_status st = t->answers && slot && order ? 0 : kNoMemory;
    if (st == 0) {
        for (int32_t i = 0; i < P; ++i)
            for (int32_t j = 0; j < Q; ++j)
                if (t->path_length[i][j] > 0 && !is_prev[i][j]) ++slot[longest - t->path_length[i][j] + 1];
        for (int32_t len = 1; len <= longest; ++len) slot[len] += slot[len - 1];
        for (int32_t i = 0; i < P; ++i)
            for (int32_t j = 0; j < Q; ++j)
                if (t->path_length[i][j] > 0 && !is_prev[i][j]) {
                    // Reading and advancing the start place of this length keeps ends of equal
                    // length in the order the loops meet them.
                    const int32_t at = slot[longest - t->path_length[i][j]]++;
                    order[2 * at] = i;
                    order[2 * at + 1] = j;
                }
    }
    // Chains of predecessor cells form trees: once a chain reaches a cell that an earlier answer
    // holds, the rest is that answer's start. A cell's place in its chain is its path length - 1.
    int32_t** owner = st == 0 ? ltc_new_table(P, Q, -1) : nullptr;
    if (st == 0 && P > 0 && Q > 0 && !owner) st = kNoMemory;
    for (int32_t e = 0; e < ends && st == 0; ++e) {
        const int32_t len = t->path_length[order[2 * e]][order[2 * e + 1]];
        ltc_answer& a = t->answers[t->answer_count];
        a.positions = LTC_ALLOC(int32_t, len);
        a.chars = LTC_ALLOC(int32_t, len);
        // Counted before the null check, so that free_answers also releases the one list that may
        // have been obtained when the other failed.
        ++t->answer_count;
        if (!a.positions || !a.chars) {
            st = kNoMemory;
            break;
        }
        int32_t p = order[2 * e], c = order[2 * e + 1], k = len;
        while (k > 0 && p >= 0) {
            // The owner number is the index of an answer, which holds because e and answer_count
            // advance together. If answer 0 is A, B, C and the next end D also follows B, D goes
            // to place 2, B is found held with length 2, and A, B are copied from answer 0.
            const int32_t held = owner[p][c];
            if (held >= 0 && t->path_length[p][c] == k) {
                const int32_t at = t->path_length[p][c];  // cells up to and including (p, c)
                memcpy(a.positions, t->answers[held].positions, size_t(at) * sizeof(int32_t));
                memcpy(a.chars, t->answers[held].chars, size_t(at) * sizeof(int32_t));
                k -= at;
                break;
            }
            owner[p][c] = e;
            --k;
            a.positions[k] = p;
            a.chars[k] = c;
            const int32_t np = t->prev_position[p][c];
            c = t->prev_char[p][c];
            p = np;
        }
        // A chain is as long as its cells; path lengths count them exactly.
        a.length = len - k;
        // k is the number of places at the front that were not filled, because cells are written
        // from the back. If any remain, the cells move down to start at 0; source and target can
        // overlap, hence memmove.
        if (k > 0) {
            memmove(a.positions, a.positions + k, size_t(a.length) * sizeof(int32_t));
            memmove(a.chars, a.chars + k, size_t(a.length) * sizeof(int32_t));
        }
    }
    // The work tables go on success and failure alike. Answers already built stay in the table
    // after a failure and are released with it.
    ltc_free_table(owner, P);
    LTC_FREE(slot);
    LTC_FREE(order);
    ltc_free_table(is_prev, P);
    return st;
}

// Copies a node list through a numbering (node i lands at numbers[i]).
ocr_status map_nodes(const ltc_node* nodes, int32_t count, const int32_t* numbers, bool successors,
                     ltc_node* out) {
    // Both the node's place and the numbers in its list are translated. With numbers {2,0,1}, node
    // 0 with predecessor 1 becomes node 2 with predecessor 0. The order inside a list is kept,
    // since the search settles ties by it. The count is set after the allocation, so a partial
    // result can be freed.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* src = successors ? nodes[i].next : nodes[i].prev;
        const int32_t n = successors ? nodes[i].next_count : nodes[i].prev_count;
        ltc_node& o = out[numbers[i]];
        int32_t*& dst = successors ? o.next : o.prev;
        dst = LTC_ALLOC(int32_t, n);
        if (!dst) return kNoMemory;
        for (int32_t k = 0; k < n; ++k) dst[k] = numbers[src[k]];
        (successors ? o.next_count : o.prev_count) = n;
    }
    return 0;
}

// numbers must hold each value from 0 to count - 1 once. {2,0,1} becomes {1,2,0}. The caller frees
// the result, and null means no memory.
int32_t* inverse(const int32_t* numbers, int32_t count) {
    int32_t* inv = LTC_ALLOC(int32_t, count);
    if (inv)
        for (int32_t i = 0; i < count; ++i) inv[numbers[i]] = i;
    return inv;
}

}  // namespace

// Null is returned for zero rows as well as for lack of memory, so callers that may have no rows
// must test the row count before treating null as a failure.
int32_t** ltc_new_table(int32_t rows, int32_t cols, int32_t value) {
    if (rows <= 0) return nullptr;
    // One block: the row pointers, then the rows.
    const size_t width = size_t(cols > 0 ? cols : 0);
    // The pointer area rounded up to whole int32_t units, since the block is measured in those.
    // Three rows with 8-byte pointers take 24 bytes, so the cells begin at unit 6.
    const size_t head = (size_t(rows) * sizeof(int32_t*) + sizeof(int32_t) - 1) / sizeof(int32_t);
    auto* block = static_cast<int32_t*>(ocr_mem_malloc((head + size_t(rows) * width + 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!block) return nullptr;
    auto** t = reinterpret_cast<int32_t**>(block);
    int32_t* cells = block + head;
    for (size_t k = 0; k < size_t(rows) * width; ++k) cells[k] = value;
    for (int32_t i = 0; i < rows; ++i) t[i] = cells + size_t(i) * width;
    return t;
}

// Pointers and cells share one block, so one free releases the whole table and the row count is
// not needed. Rows must not be freed one by one.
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
    // optional is the length of the unbroken run of positions not flagged 'O' directly before the
    // current one.
    int32_t optional = head_flags[0] == 'O' ? 0 : 1;
    for (int32_t j = 1; j < position_count; ++j) {
        ltc_node& n = table->position_nodes[j];
        const bool obligatory = head_flags[j] == 'O';
        // An 'O' position can follow any member of the optional run before it, or the 'O' position
        // ahead of that run. For flags O, x, x, O, position 3 gets the predecessors 0, 1 and 2. If
        // no 'O' comes before it, as in x, x, O, it follows just its direct neighbour, so the
        // leading positions stay one chain.
        const int32_t count = obligatory && optional != j ? optional + 1 : 1;
        n.prev = LTC_ALLOC(int32_t, count);
        // The nodes made so far stay in the table on failure, where ltc_freelatticetable finds
        // them through position_node_count.
        if (!n.prev) return kNoMemory;
        for (int32_t k = 0; k < count; ++k) n.prev[k] = j - count + k;
        n.prev_count = count;
        optional = obligatory ? 0 : optional + 1;
    }
    return 0;
}

ocr_status ltc_sortlattice(const ltc_node* nodes, int32_t count, ltc_node** sorted, int32_t* sorted_count,
                           int32_t** numbering) {
    *sorted = nullptr;
    *sorted_count = 0;
    *numbering = nullptr;
    int32_t* num = LTC_ALLOC(int32_t, count);
    if (!num) return kNoMemory;
    for (int32_t i = 0; i < count; ++i) {
        // -1 marks a node without a number. The whole graph is range-checked before numbering
        // starts, because the predecessor numbers are then used as indexes.
        num[i] = -1;
        for (int32_t p = 0; p < nodes[i].prev_count; ++p)
            if (nodes[i].prev[p] < 0 || nodes[i].prev[p] >= count) {
                LTC_FREE(num);
                return kBadGraph;
            }
    }
    int32_t next = 0;
    // Sweeps in index order, numbering nodes whose predecessors all have numbers, until a sweep
    // adds none. With predecessors 0:{2}, 1:{} and 2:{1}, the first sweep numbers 1 and 2 as 0 and
    // 1, the second gives node 0 the number 2. A list already in order keeps its numbers.
    for (bool numbered = true; numbered;) {
        numbered = false;
        for (int32_t i = 0; i < count; ++i) {
            if (num[i] >= 0) continue;
            bool ready = true;
            for (int32_t p = 0; p < nodes[i].prev_count && ready; ++p) ready = num[nodes[i].prev[p]] >= 0;
            if (ready) {
                num[i] = next++;
                numbered = true;
            }
        }
    }
    // A cycle leaves nodes unnumbered: the graph is refused rather than searched forever.
    if (next != count) {
        LTC_FREE(num);
        return kBadGraph;
    }
    ltc_node* out = LTC_ALLOC(ltc_node, count);
    if (!out) {
        LTC_FREE(num);
        return kNoMemory;
    }
    // Just the predecessor lists are copied; ltc_match_sorted derives the successors from them. On
    // success the caller owns both the sorted nodes and the numbering.
    const ocr_status st = map_nodes(nodes, count, num, false, out);
    if (st != 0) {
        free_nodes(out, count);
        LTC_FREE(num);
        return st;
    }
    *sorted = out;
    *sorted_count = count;
    *numbering = num;
    return 0;
}

ocr_status ltc_sortlatticetable(const ltc_lattice_table* table, ltc_lattice_table* sorted, int32_t** position_numbers,
                                int32_t** char_numbers) {
    // On failure, whatever was already produced stays in sorted and the two numberings, and the
    // caller has to free it, as ltc_latticematching does.
    ocr_status st = ltc_sortlattice(table->position_nodes, table->position_node_count, &sorted->position_nodes,
                                    &sorted->position_node_count, position_numbers);
    if (st == 0)
        st = ltc_sortlattice(table->char_nodes, table->char_node_count, &sorted->char_nodes, &sorted->char_node_count,
                             char_numbers);
    if (st != 0) return st;
    sorted->position_step_limit = table->position_step_limit;
    sorted->char_step_limit = table->char_step_limit;
    const int32_t P = table->position_node_count, Q = table->char_node_count;
    // Without positions or characters there are no pairs, so correspond stays null.
    // ltc_match_sorted returns for the same condition before it would read it.
    if (P == 0 || Q == 0) return 0;
    sorted->correspond = ltc_new_table(P, Q, 0);
    if (!sorted->correspond) return kNoMemory;
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j)
            sorted->correspond[(*position_numbers)[i]][(*char_numbers)[j]] = table->correspond[i][j];
    return 0;
}

ocr_status ltc_match_sorted(ltc_lattice_table* t) {
    // Successor lists come first because the last positions and characters below are found by
    // their lack of successors.
    ocr_status st = set_after(t->position_nodes, t->position_node_count);
    if (st == 0) st = set_after(t->char_nodes, t->char_node_count);
    if (st == 0)
        st = set_ends(t->position_nodes, t->position_node_count, true, &t->first_positions, &t->first_position_count);
    if (st == 0) st = set_ends(t->char_nodes, t->char_node_count, true, &t->first_chars, &t->first_char_count);
    if (st == 0)
        st = set_ends(t->position_nodes, t->position_node_count, false, &t->last_positions, &t->last_position_count);
    if (st == 0) st = set_ends(t->char_nodes, t->char_node_count, false, &t->last_chars, &t->last_char_count);
    const int32_t P = t->position_node_count, Q = t->char_node_count;
    if (st != 0 || P == 0 || Q == 0) return st;
    int32_t** tables[5] = {};
    // The loop goes on after a failed allocation, and all five pointers are stored in the table
    // before the status is tested. That way the tables that were obtained are released along with
    // it.
    for (auto& tab : tables) {
        tab = ltc_new_table(P, Q, 0);
        if (!tab) st = kNoMemory;
    }
    t->prev_position = tables[0];
    t->prev_char = tables[1];
    t->path_length = tables[2];
    t->position_measure = tables[3];
    t->char_measure = tables[4];
    if (st != 0) return st;
    int32_t* pd = LTC_ALLOC(int32_t, P);
    int32_t* cd = LTC_ALLOC(int32_t, Q);
    if (!pd || !cd) st = kNoMemory;
    if (st == 0) {
        node_depth(t->position_nodes, P, pd);
        node_depth(t->char_nodes, Q, cd);
        // The measures begin as plain depths; set_path then replaces them, cell by cell, with the
        // measures of the chain it chose.
        for (int32_t i = 0; i < P; ++i)
            for (int32_t j = 0; j < Q; ++j) {
                t->position_measure[i][j] = pd[i];
                t->char_measure[i][j] = cd[j];
            }
    }
    LTC_FREE(pd);
    LTC_FREE(cd);
    if (st == 0) st = set_path(t);
    if (st == 0) st = set_answers(t);
    return st;
}

// Carries the results of the sorted copy back to the caller's numbering. Predecessor lists and
// correspond are left alone, as they were the input. Anything an index refers to must pass through
// pinv or cinv, whereas lengths and measures are copied as they are.
ocr_status ltc_restorelatticetable(ltc_lattice_table* table, ltc_lattice_table* sorted,
                                   const int32_t* position_numbers, const int32_t* char_numbers) {
    const int32_t P = table->position_node_count, Q = table->char_node_count;
    int32_t* pinv = inverse(position_numbers, P);
    int32_t* cinv = inverse(char_numbers, Q);
    ocr_status st = pinv && cinv ? 0 : kNoMemory;
    // Successor lists: sorted node numbers[i] back to node i.
    for (int32_t i = 0; i < P && st == 0; ++i) {
        const ltc_node& s = sorted->position_nodes[position_numbers[i]];
        ltc_node& n = table->position_nodes[i];
        LTC_FREE(n.next);
        n.next = LTC_ALLOC(int32_t, s.next_count);
        // The count is reset before the null check and then serves as the loop index, so it
        // matches the number of valid entries at each moment, also after a failure.
        n.next_count = 0;
        if (!n.next) st = kNoMemory;
        else
            for (; n.next_count < s.next_count; ++n.next_count) n.next[n.next_count] = pinv[s.next[n.next_count]];
    }
    for (int32_t j = 0; j < Q && st == 0; ++j) {
        const ltc_node& s = sorted->char_nodes[char_numbers[j]];
        ltc_node& n = table->char_nodes[j];
        LTC_FREE(n.next);
        n.next = LTC_ALLOC(int32_t, s.next_count);
        n.next_count = 0;
        if (!n.next) st = kNoMemory;
        else
            for (; n.next_count < s.next_count; ++n.next_count) n.next[n.next_count] = cinv[s.next[n.next_count]];
    }
    // One row per end list, so the four share one loop: source, size, target, target count and the
    // inverse numbering that fits the kind of node. The restored lists follow the topological
    // order, which need not be ascending in the caller's numbers.
    struct List { const int32_t* src; int32_t n; int32_t** dst; int32_t* dn; const int32_t* inv; };
    const List lists[4] = {
        {sorted->first_positions, sorted->first_position_count, &table->first_positions, &table->first_position_count, pinv},
        {sorted->first_chars, sorted->first_char_count, &table->first_chars, &table->first_char_count, cinv},
        {sorted->last_positions, sorted->last_position_count, &table->last_positions, &table->last_position_count, pinv},
        {sorted->last_chars, sorted->last_char_count, &table->last_chars, &table->last_char_count, cinv}};
    for (const List& l : lists) {
        if (st != 0) break;
        LTC_FREE(*l.dst);
        *l.dst = LTC_ALLOC(int32_t, l.n);
        *l.dn = 0;
        if (!*l.dst) {
            st = kNoMemory;
            break;
        }
        for (; *l.dn < l.n; ++*l.dn) (*l.dst)[*l.dn] = l.inv[l.src[*l.dn]];
    }
    // path_length is null when either side had no nodes, and then there are no tables to bring
    // back.
    if (st == 0 && P > 0 && Q > 0 && sorted->path_length) {
        // The order must match src below, and the first two entries must remain the predecessor
        // tables: the copy translates values by k, through pinv for 0 and cinv for 1, and leaves
        // -1 as it is.
        int32_t*** dst[5] = {&table->prev_position, &table->prev_char, &table->path_length, &table->position_measure,
                             &table->char_measure};
        int32_t** const src[5] = {sorted->prev_position, sorted->prev_char, sorted->path_length,
                                  sorted->position_measure, sorted->char_measure};
        for (int k = 0; k < 5 && st == 0; ++k) {
            ltc_free_table(*dst[k], P);
            *dst[k] = ltc_new_table(P, Q, 0);
            if (!*dst[k]) {
                st = kNoMemory;
                break;
            }
            for (int32_t i = 0; i < P; ++i)
                for (int32_t j = 0; j < Q; ++j) {
                    // Read at the sorted place and written at the original one, so the cell itself
                    // moves as well as the node numbers in it.
                    const int32_t v = src[k][position_numbers[i]][char_numbers[j]];
                    (*dst[k])[i][j] = k == 0 && v >= 0 ? pinv[v] : k == 1 && v >= 0 ? cinv[v] : v;
                }
        }
    }
    // The answers move over, renumbered in place (those of an earlier search go).
    if (st == 0 && sorted->answer_count > 0) {
        free_answers(table);
        for (int32_t a = 0; a < sorted->answer_count; ++a) {
            ltc_answer& d = sorted->answers[a];
            for (int32_t k = 0; k < d.length; ++k) {
                d.positions[k] = pinv[d.positions[k]];
                d.chars[k] = cinv[d.chars[k]];
            }
        }
        table->answers = sorted->answers;
        table->answer_count = sorted->answer_count;
        // Ownership has passed to table. Without clearing the source, freeing the sorted copy
        // would release the answers that table now points to.
        sorted->answers = nullptr;
        sorted->answer_count = 0;
    }
    LTC_FREE(pinv);
    LTC_FREE(cinv);
    return st;
}

// Needs the node lists with their predecessors, the correspond table and the step limits to be
// filled in. The sorted copy and both numberings are freed whatever the status. After a failure
// during the restore, the table may hold some new results beside old ones.
ocr_status ltc_latticematching(ltc_lattice_table* table) {
    ltc_lattice_table sorted{};
    int32_t* pnum = nullptr;
    int32_t* cnum = nullptr;
    ocr_status st = ltc_sortlatticetable(table, &sorted, &pnum, &cnum);
    if (st == 0) st = ltc_match_sorted(&sorted);
    if (st == 0) st = ltc_restorelatticetable(table, &sorted, pnum, cnum);
    ltc_freelatticetable(&sorted);
    LTC_FREE(pnum);
    LTC_FREE(cnum);
    return st;
}

ocr_status ltc_freelatticetable(ltc_lattice_table* t) {
    if (!t) return 0;
    // Taken before the reset at the end clears the counts that the node lists need for their
    // release.
    const int32_t P = t->position_node_count;
    free_nodes(t->position_nodes, P);
    free_nodes(t->char_nodes, t->char_node_count);
    LTC_FREE(t->first_positions);
    LTC_FREE(t->first_chars);
    LTC_FREE(t->last_positions);
    LTC_FREE(t->last_chars);
    // Frees what the table holds and then resets it to empty, so a second call finds nothing to
    // release. The structure itself belongs to the caller and is not freed.
    for (int32_t** tab : {t->correspond, t->prev_position, t->prev_char, t->path_length, t->position_measure,
                          t->char_measure})
        ltc_free_table(tab, P);
    free_answers(t);
    *t = ltc_lattice_table{};
    return 0;
}

// Turns answers into columns indexed by position first and answer second, holding the character
// matched there. With no answers it returns success with null outputs.
ocr_status ltc_ltctovda(const ltc_lattice_table* table, int32_t*** columns, int32_t** scores, int32_t* answer_count) {
    *columns = nullptr;
    *scores = nullptr;
    *answer_count = 0;
    const int32_t n = table->answer_count;
    if (n == 0) return 0;
    int32_t** cols = vda_new_columns(table->position_node_count, n);
    int32_t* sc = LTC_ALLOC(int32_t, n);
    // A null column set is an error just when there are positions, the same distinction
    // ltc_new_table calls for.
    if ((table->position_node_count > 0 && !cols) || !sc) {
        vda_free_columns(cols, table->position_node_count);
        LTC_FREE(sc);
        return kNoMemory;
    }
    for (int32_t a = 0; a < n; ++a) {
        const ltc_answer& ans = table->answers[a];
        for (int32_t k = 0; k < ans.length; ++k) cols[ans.positions[k]][a] = ans.chars[k];
        // An empty answer has no first or last cell to read; its score stays at the zero it was
        // allocated with.
        if (ans.length == 0) continue;
        const int32_t pf = ans.positions[0], cf = ans.chars[0];
        const int32_t pl = ans.positions[ans.length - 1], cl = ans.chars[ans.length - 1];
        // The character measure grows by the steps taken along the chain, so the difference is the
        // number of character steps from the first to the last cell.
        const int64_t span = int64_t(table->char_measure[pl][cl]) - table->char_measure[pf][cf];
        // Matched cells per thousand characters spanned. A chain of 4 with span 3 has no gaps and
        // scores 4 * 1000 / 4 = 1000; with span 7 it scores 500.
        sc[a] = span < 0 ? 0 : int32_t(int64_t(table->path_length[pl][cl]) * 1000 / (span + 1));
    }
    *columns = cols;
    *scores = sc;
    *answer_count = n;
    return 0;
}

// Keeps all answers that share the highest score, not one winner. Scores 500, 1000, 1000 keep the
// second and third answer and report 1000. The reported score stays 0 if there are no answers or
// the copy fails.
ocr_status ltc_ans4_3_1(int32_t position_count, int32_t* const* columns, const int32_t* scores, int32_t count,
                        int32_t*** out_columns, int32_t* out_count, int32_t* density_score) {
    *out_columns = nullptr;
    *out_count = 0;
    *density_score = 0;
    if (count <= 0) return 0;
    uint32_t best = 0;
    // Scores are compared as unsigned, so a negative one would rank above the rest; ltc_ltctovda
    // produces none.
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
    // A plain hand-over with the score arguments moved to the end of the list.
    return vda_ans4_2(codes, code_counts, tail_flags, head_flags, position_count, columns, count, out_columns,
                      out_count, flag_score, scores, out_scores);
}

namespace {

// The edges belong to the boxes, so boxes that merely touch count as overlapping: a right edge at
// 10 meets a left edge at 10.
bool boxes_overlap(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

int32_t abs_diff(uint16_t a, uint16_t b) { return a > b ? a - b : b - a; }

// The longer list is complete before the old one is freed, so a failed allocation leaves the node
// as it was.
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
    // The result is the number of entries used in out, which needs room for y of them. The nodes
    // are compared by index below y, so nodes appended earlier can be neighbours of later ones.
    const ocr_rect& Y = k[y]->rect;
    auto on_side = [&](const ocr_rect& r) {
        return left ? (r.right <= Y.left && r.left < Y.right) : (r.left >= Y.right && r.right > Y.left);
    };
    auto nearer = [&](const ocr_rect& a, const ocr_rect& b) { return left ? a.right > b.right : a.left < b.left; };
    // Of several boxes equally near, the one with the lowest index becomes the anchor, as a later
    // one has to be strictly nearer.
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
    // Boxes kept together all overlap one another, so they act as alternatives for the same place.
    // If B and C overlap the anchor A but C does not overlap B, the result is 2 and C is dropped.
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
    // Enough for all: an entry of e goes in once, either in the first part or at the end, and an
    // entry of d at most once. The nodes share their index with k.
    const int32_t total = e_count + d_count;
    ocr_doc_char** k = LTC_ALLOC(ocr_doc_char*, total);
    ltc_node* nodes = LTC_ALLOC(ltc_node, total);
    int32_t* scratch = LTC_ALLOC(int32_t, total);
    ocr_status st = k && nodes && scratch ? 0 : kNoMemory;
    int32_t n = 0, s = 0;
    if (st == 0) {
        // Entries of e with a block fill k from 0 to s - 1 in their given order and are linked
        // into a chain below. Those without one wait until the end.
        for (int32_t i = 0; i < e_count; ++i)
            if (e[i]->block) k[n++] = e[i];
        s = n;
        for (int32_t i = 0; i < d_count; ++i) {
            bool repeats = false;
            for (int32_t j = 0; j < e_count && !repeats; ++j) {
                const ocr_rect &a = d[i]->rect, &b = e[j]->rect;
                // A box of d counts as a repeat when all four edges lie within the tolerance of
                // the same e box, limits included. With dx = 3, left edges 100 and 103 agree and
                // 100 and 104 do not. Entries of e without a block are compared too.
                repeats = abs_diff(a.left, b.left) <= dx && abs_diff(a.right, b.right) <= dx &&
                          abs_diff(a.top, b.top) <= dy && abs_diff(a.bottom, b.bottom) <= dy;
            }
            if (!repeats) k[n++] = d[i];
        }
        // The remaining d boxes are put in order of their left edge, because the linking below
        // treats the neighbour at w - 1 as the one before.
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
        // g is the nearest chained box ending at or before the left edge of W, h the nearest
        // starting at or after its right edge; -1 means there is none on that side.
        int32_t g = -1, h = -1;
        for (int32_t i = 0; i < s; ++i) {
            const ocr_rect& r = k[i]->rect;
            if (r.right <= W.left && (g < 0 || r.right > k[g]->rect.right)) g = i;
            if (r.left >= W.right && (h < 0 || r.left < k[h]->rect.left)) h = i;
        }
        const int32_t cand = w > e_count && w > s ? w - 1 : -1;
        // If neither a chained box nor an earlier d box precedes it, the node gets no predecessor
        // here and can start a path.
        if (g < 0 && cand >= 0) st = add_prev(nodes[w], cand);
        else if (g >= 0 && cand < 0) st = add_prev(nodes[w], g);
        else if (g >= 0) {
            // When the two candidates lie apart horizontally, the one further right is closer to W
            // and is linked alone: G ending at 10 and a candidate starting at 20 gives the
            // candidate. When their ranges meet, both become predecessors.
            const ocr_rect &G = k[g]->rect, &Cd = k[cand]->rect;
            if (G.right < Cd.left) st = add_prev(nodes[w], cand);
            else if (Cd.right < G.left) st = add_prev(nodes[w], g);
            else {
                st = add_prev(nodes[w], g);
                if (st == 0) st = add_prev(nodes[w], cand);
            }
        }
        // Of a run of d boxes ahead of h, just the last is linked to it: the next one must reach
        // h's left edge, or there is no next. This gives a chained node a predecessor with a
        // higher index, so the list is not in topological order and needs ltc_sortlattice before a
        // search.
        if (st == 0 && h >= 0 && (w == d_end - 1 || k[w + 1]->rect.right >= k[h]->rect.left)) st = add_prev(nodes[h], w);
    }
    // Appended after the loop above, which leaves indexes s to d_end - 1 to the d boxes alone.
    if (st == 0)
        for (int32_t i = 0; i < e_count; ++i)
            if (!e[i]->block) k[n++] = e[i];
    // The appended nodes are worked in between their neighbours: the boxes on the left become
    // predecessors, and those on the right get this node as a predecessor.
    for (int32_t y = d_end; y < n && st == 0; ++y) {
        const int32_t pc = box_neighbours(k, y, true, scratch);
        for (int32_t i = 0; i < pc && st == 0; ++i) st = add_prev(nodes[y], scratch[i]);
        const int32_t sc = box_neighbours(k, y, false, scratch);
        for (int32_t i = 0; i < sc && st == 0; ++i) {
            ltc_node& succ = nodes[scratch[i]];
            int32_t kept = 0;
            for (int32_t p = 0; p < succ.prev_count; ++p) {
                bool shared = false;
                // A direct edge from a predecessor of y to its successor is dropped, since the way
                // now leads through y. If node 5 had the predecessor 4 and y falls between them,
                // the list of 5 changes from {4} to {y}.
                for (int32_t q = 0; q < nodes[y].prev_count && !shared; ++q) shared = nodes[y].prev[q] == succ.prev[p];
                if (!shared) succ.prev[kept++] = succ.prev[p];
            }
            succ.prev_count = kept;
            st = add_prev(succ, y);
        }
    }
    LTC_FREE(scratch);
    if (st != 0) {
        // Nodes are freed up to the full capacity, as the unused ones are still zeroed. Freeing k
        // releases the array of pointers and not the characters, which stay with the caller.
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
