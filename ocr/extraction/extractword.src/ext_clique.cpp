// Maximal cliques by the Bron-Kerbosch search with a pivot of fewest disconnections. The
// rows grow in one buffer that becomes the output; the level lists share one arena.
#include <string.h>

#include "extractword.src/clique.h"

namespace {

struct Search {
    int32_t n;
    const int32_t* matrix;
    int64_t cap;
    int32_t* stack;  // the current clique
    int32_t depth = 0;
    int32_t* arena;  // the level lists, one after the other
    int32_t* rows = nullptr;
    int64_t row_count = 0, row_capacity = 0;
    bool failed = false;

    bool adjacent(int32_t a, int32_t b) const { return matrix[int64_t(a) * n + b] != 0; }

    bool store() {
        const int64_t width = int64_t(n) + 1;
        if (row_count == row_capacity) {
            const int64_t grown = row_capacity ? row_capacity * 2 : 64;
            const int64_t want = grown < cap ? grown : cap;
            // Grown by hand: only the rows in use are copied, nothing is zero-filled.
            int32_t* p = EXT_MALLOC(int32_t, want * width);
            if (!p) return false;
            if (rows) memcpy(p, rows, size_t(row_count * width) * sizeof(int32_t));
            EXT_FREE(rows);
            rows = p;
            row_capacity = want;
        }
        int32_t* row = rows + row_count * width;
        memcpy(row, stack, sizeof(int32_t) * size_t(depth));
        for (int64_t i = depth; i < width; ++i) row[i] = -1;
        ++row_count;
        return true;
    }

    bool full() const { return row_count >= cap; }

    // list: the excluded vertices at 0..ne-1, the candidates at ne..ce-1.
    void extend(int32_t* list, int32_t ne, int32_t ce) {
        if (ne < 0 || ne >= ce) return;
        int32_t minimum = ce, pivot = -1, selected = 0;
        for (int32_t i = 0; i < ce && minimum != 0; ++i) {
            const int32_t p = list[i];
            int32_t count = 0, last = 0;
            for (int32_t j = ne; j < ce && count <= minimum; ++j)
                if (!adjacent(p, list[j])) ++count, last = j;
            if (count <= minimum) {
                pivot = p;
                minimum = count;
                selected = i >= ne ? i : last;
            }
        }
        int32_t* next = list + ce;  // this level's new list, in the arena
        for (int32_t left = minimum; left >= 1; --left) {
            const int32_t v = list[selected];
            list[selected] = list[ne];
            list[ne] = v;
            int32_t new_ne = 0;
            for (int32_t i = 0; i < ne; ++i)
                if (adjacent(v, list[i])) next[new_ne++] = list[i];
            int32_t new_ce = new_ne;
            for (int32_t i = ne + 1; i < ce; ++i)
                if (adjacent(v, list[i])) next[new_ce++] = list[i];
            stack[depth++] = v;
            if (new_ce == 0) {
                if (!store()) failed = true;
            } else if (new_ce > new_ne) {
                extend(next, new_ne, new_ce);
            }
            --depth;
            ++ne;
            if (failed || full()) return;
            if (left > 1) {
                selected = ne;
                while (selected < ce && adjacent(pivot, list[selected])) ++selected;
                if (selected >= ce) return;
            }
        }
    }
};

}  // namespace

ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* count, int32_t** rows, int32_t cap) {
    if (count) *count = 0;
    if (rows) *rows = nullptr;
    if (n <= 0 || !matrix || !count || !rows) return kExtOk;
    const int64_t cube = int64_t(n) * n * n;
    Search s{n, matrix, cube < cap ? cube : int64_t(cap), nullptr, 0, nullptr};
    if (s.cap < 1) s.cap = 1;
    // The stack, then the top list and every level's list: at most n entries per level.
    int32_t* work = EXT_MALLOC(int32_t, int64_t(n) + int64_t(n) * (n + 1));
    if (!work) return kExtCliqueNoMemory;
    s.stack = work;
    s.arena = work + n;
    for (int32_t i = 0; i < n; ++i) s.arena[i] = i;
    s.extend(s.arena, 0, n);
    EXT_FREE(work);
    if (s.failed) {
        EXT_FREE(s.rows);
        return kExtCliqueNoMemory;
    }
    *count = int32_t(s.row_count);
    *rows = s.rows;
    return kExtOk;
}
