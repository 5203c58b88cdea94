// Chains of matching (position, character) pairs and the filters that choose among the
// answers they give. Ratios are compared cross-multiplied in 64 bits.
#include "vda_answers.h"

#include <string.h>

namespace {

// A count of zero is raised to one element, so a null result can be read as a failed allocation
// and not as an empty list. Callers count on the memory being zeroed: counters, boxes and row
// pointers are used without being set first.
#define VDA_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t((n) > 0 ? (n) : 1), sizeof(T), OCR_MEM_HERE))
#define VDA_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)

constexpr ocr_status kNoMemory = 0x10001;

// Builds the table row by row, each row its own block. If a row fails, the ones made so far go
// back through vda_free_columns, for which the row pointers not yet reached must still be zero.
int32_t** new_table(int32_t rows, int32_t cols, int32_t value) {
    int32_t** t = VDA_ALLOC(int32_t*, rows);
    if (!t) return nullptr;
    for (int32_t i = 0; i < rows; ++i) {
        t[i] = VDA_ALLOC(int32_t, cols);
        if (!t[i]) {
            vda_free_columns(t, rows);
            return nullptr;
        }
        for (int32_t j = 0; j < cols; ++j) t[i][j] = value;
    }
    return t;
}

// Edges count as part of the box, so two boxes that share just a border coordinate overlap.
bool overlaps(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Equal boxes are inside each other, so a caller that drops contained boxes must make sure one of
// two equal ones stays.
bool inside(const ocr_rect& in, const ocr_rect& out) {
    return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
}

// Boxes of every answer (0, 0, 0, 0 for one without characters).
ocr_rect* answer_boxes(ocr_doc_char* const* chars, int32_t position_count, int32_t* const* columns, int32_t count,
                       vda_scale scale) {
    // vda_answer_box leaves its target untouched for an answer without characters, so the zero box
    // comes from the zeroed allocation here.
    ocr_rect* boxes = VDA_ALLOC(ocr_rect, count);
    if (boxes)
        for (int32_t a = 0; a < count; ++a) vda_answer_box(chars, position_count, columns, a, scale, &boxes[a]);
    return boxes;
}

struct Chains {
    int32_t** pos = nullptr;
    int32_t** chr = nullptr;
    int32_t** len = nullptr;
};

// Dynamic programming over the cells (position, character). Each matching cell gets the length of
// the longest chain that reaches it and a link to the neighbour cell in that chain, with both
// indexes strictly advancing. Matches at (0,0), (1,1) and (2,3) give forward lengths 1, 2 and 3,
// and (2,3) links to (1,1). The work grows with the square of P times n. Empty input succeeds with
// null tables; otherwise the caller owns all three.
ocr_status make_chains(double* const* m, int32_t P, int32_t n, bool forward, int32_t*** lp, int32_t*** lc,
                       int32_t*** ll) {
    *lp = *lc = *ll = nullptr;
    if (P <= 0 || n <= 0) return 0;
    Chains c{new_table(P, n, -1), new_table(P, n, -1), new_table(P, n, 0)};
    if (!c.pos || !c.chr || !c.len) {
        vda_free_columns(c.pos, P);
        vda_free_columns(c.chr, P);
        vda_free_columns(c.len, P);
        return kNoMemory;
    }
    // A match starts as a chain of length 1 and other cells stay 0, which later also serves as the
    // mark for "no match". The seed must be complete before the loops, because they skip row and
    // column 0 (forward) or the last row and column (backward), whose cells have no neighbour to
    // link to.
    for (int32_t i = 0; i < P; ++i)
        for (int32_t k = 0; k < n; ++k) c.len[i][k] = m[i][k] >= kVdaMatch ? 1 : 0;
    if (forward) {
        // Characters ascend in the outer loop, so the cells with a smaller character index, the
        // only ones looked up below, already hold their final lengths.
        for (int32_t k = 1; k < n; ++k)
            for (int32_t i = 1; i < P; ++i) {
                if (c.len[i][k] == 0) continue;
                int32_t best = 0, bi = -1, bk = -1;
                for (int32_t i2 = i - 1; i2 >= 0; --i2)
                    for (int32_t k2 = k - 1; k2 >= 0; --k2) {
                        const int32_t l = c.len[i2][k2];
                        if (l == 0) continue;
                        // Among equally long chains the cell with the larger index sum wins, which
                        // keeps gaps small. With equal sums the first one met stays, and that is
                        // the one with the higher position. The -1 start values are not compared,
                        // since the first match found beats a best of 0.
                        if (l > best || (l == best && i2 + k2 > bi + bk)) {
                            best = l;
                            bi = i2;
                            bk = k2;
                        }
                    }
                c.len[i][k] = best + 1;
                c.pos[i][k] = bi;
                c.chr[i][k] = bk;
            }
    } else {
        // Mirror image of the forward case: characters descend so that the cells to the right are
        // final, and ties go to the smaller index sum, again the nearer cell.
        for (int32_t k = n - 2; k >= 0; --k)
            for (int32_t i = P - 2; i >= 0; --i) {
                if (c.len[i][k] == 0) continue;
                int32_t best = 0, bi = -1, bk = -1;
                for (int32_t i2 = i + 1; i2 < P; ++i2)
                    for (int32_t k2 = k + 1; k2 < n; ++k2) {
                        const int32_t l = c.len[i2][k2];
                        if (l == 0) continue;
                        if (l > best || (l == best && i2 + k2 < bi + bk)) {
                            best = l;
                            bi = i2;
                            bk = k2;
                        }
                    }
                c.len[i][k] = best + 1;
                c.pos[i][k] = bi;
                c.chr[i][k] = bk;
            }
    }
    *lp = c.pos;
    *lc = c.chr;
    *ll = c.len;
    return 0;
}

}  // namespace

// Null means either no positions or no memory, so callers rule out a position count of zero before
// they treat null as a failure.
int32_t** vda_new_columns(int32_t position_count, int32_t answer_count) {
    if (position_count <= 0) return nullptr;
    return new_table(position_count, answer_count, -1);
}

// position_count must be the row count the table was made with, as the rows are separate blocks
// and the table does not store its size.
void vda_free_columns(int32_t** columns, int32_t position_count) {
    if (!columns) return;
    for (int32_t i = 0; i < position_count; ++i) VDA_FREE(columns[i]);
    VDA_FREE(columns);
}

// Copies the flagged columns into a new table and leaves the input with its owner. When nothing is
// kept the result is a null table with count 0 and status 0, so null alone does not signal an
// error.
ocr_status vda_keep_columns(int32_t position_count, int32_t* const* columns, int32_t count, const BYTE* keep,
                            int32_t*** out_columns, int32_t* out_count) {
    *out_columns = nullptr;
    *out_count = 0;
    int32_t kept = 0;
    for (int32_t a = 0; a < count; ++a) kept += keep[a] ? 1 : 0;
    if (kept == 0 || position_count <= 0) {
        *out_count = position_count <= 0 ? 0 : kept;
        return 0;
    }
    int32_t** out = vda_new_columns(position_count, kept);
    if (!out) return kNoMemory;
    for (int32_t p = 0; p < position_count; ++p) {
        // The target column restarts in each row, so one kept answer lands in the same column at
        // every position.
        int32_t j = 0;
        for (int32_t a = 0; a < count; ++a)
            if (keep[a]) out[p][j++] = columns[p][a];
    }
    *out_columns = out;
    *out_count = kept;
    return 0;
}

ocr_status vda_d1dc_e3(double* const* matrix, int32_t position_count, int32_t n, int32_t*** link_position,
                       int32_t*** link_char, int32_t*** length) {
    return make_chains(matrix, position_count, n, true, link_position, link_char, length);
}

ocr_status vda_d1dc_e3r(double* const* matrix, int32_t position_count, int32_t n, int32_t*** link_position,
                        int32_t*** link_char, int32_t*** length) {
    return make_chains(matrix, position_count, n, false, link_position, link_char, length);
}

// Turns the link tables into answer columns. A matching cell that no other cell links to is the
// open end of a chain, and walking the links from it yields one answer. Chains may share cells,
// and equal answers are not merged: matches at (0,0) and (1,1) alone give the same column twice,
// once from the forward end (1,1) and once from the backward start (0,0).
ocr_status vda_ans4fr(int32_t P, int32_t n, int32_t* const* fwd_position, int32_t* const* fwd_char,
                      int32_t* const* fwd_length, int32_t* const* bwd_position, int32_t* const* bwd_char,
                      int32_t*** columns, int32_t* count) {
    *columns = nullptr;
    *count = 0;
    if (P <= 0 || n <= 0) return 0;
    int32_t** linked_f = new_table(P, n, 0);
    int32_t** linked_b = new_table(P, n, 0);
    if (!linked_f || !linked_b) {
        vda_free_columns(linked_f, P);
        vda_free_columns(linked_b, P);
        return kNoMemory;
    }
    // Marks each cell that is the target of a link, separately per direction; the cells left
    // unmarked are the starting points of the walks below.
    for (int32_t i = 0; i < P; ++i)
        for (int32_t k = 0; k < n; ++k) {
            if (fwd_position[i][k] >= 0) linked_f[fwd_position[i][k]][fwd_char[i][k]] = 1;
            if (bwd_position[i][k] >= 0) linked_b[bwd_position[i][k]][bwd_char[i][k]] = 1;
        }
    int32_t answers = 0;
    // This count must follow the same conditions as the two passes below, because it fixes the
    // width of the table they write to. The forward lengths serve both directions, since a cell is
    // nonzero in either table exactly when it matches.
    for (int32_t i = 0; i < P; ++i)
        for (int32_t k = 0; k < n; ++k)
            if (fwd_length[i][k] > 0) answers += (linked_f[i][k] ? 0 : 1) + (linked_b[i][k] ? 0 : 1);
    ocr_status st = 0;
    int32_t** cols = answers > 0 ? vda_new_columns(P, answers) : nullptr;
    if (answers > 0 && !cols) st = kNoMemory;
    int32_t a = 0;
    for (int pass = 0; pass < 2 && st == 0; ++pass) {
        int32_t* const* lp = pass == 0 ? fwd_position : bwd_position;
        int32_t* const* lc = pass == 0 ? fwd_char : bwd_char;
        int32_t** linked = pass == 0 ? linked_f : linked_b;
        for (int32_t k = 0; k < n; ++k)
            for (int32_t i = 0; i < P; ++i) {
                if (fwd_length[i][k] == 0 || linked[i][k]) continue;
                // Links strictly advance, so the walk ends within P steps.
                for (int32_t p = i, c = k; p >= 0 && c >= 0;) {
                    cols[p][a] = c;
                    // The next position is held aside because the character link must still be
                    // read with the old position.
                    const int32_t np = lp[p][c];
                    c = lc[p][c];
                    p = np;
                }
                ++a;
            }
    }
    vda_free_columns(linked_f, P);
    vda_free_columns(linked_b, P);
    if (st != 0) return st;
    *columns = cols;
    *count = answers;
    return 0;
}

// Rates each answer by filled (g) against missing (h) positions and keeps those that tie for the
// best ratio. Each position is judged twice, once from the tail flags and once from the head
// flags. The caller owns the returned lists; on failure they are null and the count is 0.
ocr_status vda_ans4_2(uint16_t* const* codes, const int32_t* code_counts, const BYTE* tail_flags,
                      const BYTE* head_flags, int32_t P, int32_t* const* columns, int32_t count,
                      int32_t*** out_columns, int32_t* out_count, int32_t* flag_score, const int32_t* scores,
                      int32_t** out_scores) {
    *out_columns = nullptr;
    *out_count = 0;
    *flag_score = 0;
    if (out_scores) *out_scores = nullptr;
    if (count <= 0 || P <= 0) return 0;
    int64_t* g = VDA_ALLOC(int64_t, count);
    int64_t* h = VDA_ALLOC(int64_t, count);
    int32_t* singles = VDA_ALLOC(int32_t, count);
    BYTE* hm = VDA_ALLOC(BYTE, P);
    BYTE* tm = VDA_ALLOC(BYTE, P);
    BYTE* keep = VDA_ALLOC(BYTE, count);
    ocr_status st = g && h && singles && hm && tm && keep ? 0 : kNoMemory;
    for (int32_t a = 0; a < count && st == 0; ++a) {
        for (int32_t p = 0; p < P; ++p) {
            // 'O' means filled, 'X' missing, and 'U' undecided until the passes below turn it into
            // 'X' or 'N', where 'N' counts neither way. An assigned position is 'O' in both mark
            // lists.
            const bool assigned = columns[p][a] >= 0;
            hm[p] = assigned ? 'O' : tail_flags[p] == 'O' ? 'X' : 'U';
            tm[p] = assigned ? 'O' : head_flags[p] == 'O' ? 'X' : 'U';
        }
        // Must run upwards, since it reads the settled mark of the position before. With only
        // position 0 of three filled and no 'O' among the tail flags, the marks become O, X, X;
        // with an 'O' tail flag at position 0 they become O, N, N.
        for (int32_t p = 0; p < P; ++p)
            if (hm[p] == 'U') hm[p] = p == 0 || tail_flags[p - 1] == 'O' || hm[p - 1] == 'N' ? 'N' : 'X';
        // The same rule from the other end, running downwards over the head flags.
        for (int32_t p = P - 1; p >= 0; --p)
            if (tm[p] == 'U') tm[p] = p == P - 1 || head_flags[p + 1] == 'O' || tm[p + 1] == 'N' ? 'N' : 'X';
        for (int32_t p = 0; p < P;) {
            // A position with exactly one code is scored alone and is missing only if both
            // readings say 'X'. The filled ones with a nonzero code are also counted in singles,
            // which breaks ties later.
            if (code_counts[p] == 1) {
                if (hm[p] == 'O' || tm[p] == 'O') ++g[a];
                else if (hm[p] == 'X' && tm[p] == 'X') ++h[a];
                if (columns[p][a] >= 0 && codes[p] && codes[p][0] != 0) ++singles[a];
                ++p;
                continue;
            }
            // A run of neighbouring positions without exactly one code is scored as a whole, using
            // one of the two readings. Both have the same filled count, so the one with fewer
            // missing positions wins: 2 filled with 3 missing against 2 filled with 1 missing
            // compares 2 < 6 and takes the second. On a tie, or with nothing filled, the tail
            // reading is used.
            int64_t w = 0, v = 0, u = 0, b = 0;
            for (; p < P && code_counts[p] != 1; ++p) {
                w += hm[p] == 'O';
                v += hm[p] == 'X';
                u += tm[p] == 'O';
                b += tm[p] == 'X';
            }
            if (w * b < u * v) {
                g[a] += u;
                h[a] += b;
            } else {
                g[a] += w;
                h[a] += v;
            }
        }
    }
    int32_t best = 0;
    for (int32_t a = 1; a < count && st == 0; ++a) {
        // Compares h/g without dividing; the smaller ratio is better. With 3 filled and 1 missing
        // against a best of 2 and 1, the products are 2 < 3, so the new answer takes over.
        const int64_t lhs = h[a] * g[best], rhs = h[best] * g[a];
        if (lhs < rhs || (lhs == rhs && singles[a] > singles[best])) best = a;
    }
    for (int32_t a = 0; a < count && st == 0; ++a)
        keep[a] = h[a] * g[best] == h[best] * g[a] && singles[a] == singles[best];
    if (st == 0) st = vda_keep_columns(P, columns, count, keep, out_columns, out_count);
    // Scores are packed in the same order as the kept columns, so index j means the same answer in
    // both. If their list cannot be allocated, the finished columns are released too, so the
    // caller gets both or neither.
    if (st == 0 && scores && out_scores) {
        *out_scores = VDA_ALLOC(int32_t, *out_count);
        if (!*out_scores) {
            vda_free_columns(*out_columns, P);
            *out_columns = nullptr;
            *out_count = 0;
            st = kNoMemory;
        } else {
            int32_t j = 0;
            for (int32_t a = 0; a < count; ++a)
                if (keep[a]) (*out_scores)[j++] = scores[a];
        }
    }
    // Share of filled positions in thousandths, rounded down: 3 filled and 1 missing give 750. It
    // must be taken before g and h are freed.
    if (st == 0) *flag_score = g[best] + h[best] == 0 ? 0 : int32_t(g[best] * 1000 / (g[best] + h[best]));
    VDA_FREE(g);
    VDA_FREE(h);
    VDA_FREE(singles);
    VDA_FREE(hm);
    VDA_FREE(tm);
    VDA_FREE(keep);
    return st;
}

// Density is the number of assigned characters divided by the stretch of character indexes they
// span. Characters 2, 3 and 5 span 4 indexes, leave one gap and score 750; a single character
// scores 1000. All answers that tie for the highest density are kept.
ocr_status vda_ans4_3_1(int32_t P, int32_t* const* columns, int32_t count, int32_t*** out_columns,
                        int32_t* out_count, int32_t* density_score) {
    *out_columns = nullptr;
    *out_count = 0;
    *density_score = 0;
    if (count <= 0 || P <= 0) return 0;
    int64_t* s = VDA_ALLOC(int64_t, count);
    int64_t* gaps = VDA_ALLOC(int64_t, count);
    BYTE* keep = VDA_ALLOC(BYTE, count);
    ocr_status st = s && gaps && keep ? 0 : kNoMemory;
    for (int32_t a = 0; a < count && st == 0; ++a) {
        int32_t first = -1, last = -1;
        for (int32_t p = 0; p < P; ++p)
            if (columns[p][a] >= 0) {
                ++s[a];
                if (first < 0) first = columns[p][a];
                last = columns[p][a];
            }
        // The span is last minus first, so it relies on character indexes rising with the
        // position, as they do in chains. An answer without characters gets one gap, which makes
        // its density 0 and keeps the divisor above zero.
        gaps[a] = s[a] == 0 ? 1 : int64_t(last) - first + 1 - s[a];
    }
    int32_t best = 0;
    for (int32_t a = 1; a < count && st == 0; ++a)
        if (s[a] * (s[best] + gaps[best]) > s[best] * (s[a] + gaps[a])) best = a;
    for (int32_t a = 0; a < count && st == 0; ++a)
        keep[a] = s[a] * (s[best] + gaps[best]) == s[best] * (s[a] + gaps[a]);
    if (st == 0) st = vda_keep_columns(P, columns, count, keep, out_columns, out_count);
    if (st == 0) {
        const int64_t d = s[best] + gaps[best];
        *density_score = d == 0 ? 0 : int32_t(s[best] * 1000 / d);
    }
    VDA_FREE(s);
    VDA_FREE(gaps);
    VDA_FREE(keep);
    return st;
}

// Joins the boxes in text image coordinates first and converts only the final edges, so the scale
// is applied once per edge. Column entries must be valid indexes into chars or negative.
void vda_answer_box(ocr_doc_char* const* chars, int32_t P, int32_t* const* columns, int32_t answer, vda_scale scale,
                    ocr_rect* box) {
    bool found = false;
    ocr_rect b{};
    for (int32_t p = 0; p < P; ++p) {
        const int32_t c = columns[p][answer];
        if (c < 0) continue;
        const ocr_rect& r = chars[c]->rect;
        if (!found) {
            b = r;
            found = true;
            continue;
        }
        if (r.left < b.left) b.left = r.left;
        if (r.top < b.top) b.top = r.top;
        if (r.right > b.right) b.right = r.right;
        if (r.bottom > b.bottom) b.bottom = r.bottom;
    }
    if (!found) return;
    b.left = uint16_t(scale.to_page(b.left));
    b.top = uint16_t(scale.to_page(b.top));
    b.right = uint16_t(scale.to_page(b.right));
    b.bottom = uint16_t(scale.to_page(b.bottom));
    *box = b;
}

// Answers are compared only with each other, so the scale is 1 here and no page scale is needed.
// The filter works on boxes alone: two answers with different characters but equal boxes count as
// duplicates.
ocr_status vda_ans4_3_3(ocr_doc_char* const* chars, int32_t P, int32_t* const* columns, int32_t count,
                        int32_t*** out_columns, int32_t* out_count) {
    *out_columns = nullptr;
    *out_count = 0;
    if (count <= 0 || P <= 0) return 0;
    ocr_rect* boxes = answer_boxes(chars, P, columns, count, 1);
    BYTE* keep = VDA_ALLOC(BYTE, count);
    ocr_status st = boxes && keep ? 0 : kNoMemory;
    if (st == 0) {
        memset(keep, 1, size_t(count));
        for (int32_t a = 0; a < count; ++a) {
            if (!keep[a]) continue;
            // Looks at all other answers, earlier ones included, so a large later box also removes
            // a smaller earlier one. Of equal boxes the first survives, because a dropped answer
            // no longer removes others. Skipping dropped answers loses nothing, since whatever
            // lies inside them also lies inside the box that removed them.
            for (int32_t b = 0; b < count; ++b)
                if (b != a && keep[b] && inside(boxes[b], boxes[a])) keep[b] = 0;
        }
        st = vda_keep_columns(P, columns, count, keep, out_columns, out_count);
    }
    VDA_FREE(boxes);
    VDA_FREE(keep);
    return st;
}

// The area is in page pixels, so the answer boxes are scaled with f before the test. Touching
// edges are enough to keep an answer.
ocr_status vda_ans4_3_4(ocr_doc_char* const* chars, int32_t P, vda_scale f, const ocr_rect* area,
                        int32_t* const* columns, int32_t count, int32_t*** out_columns, int32_t* out_count) {
    *out_columns = nullptr;
    *out_count = 0;
    if (count <= 0 || P <= 0) return 0;
    ocr_rect* boxes = answer_boxes(chars, P, columns, count, f);
    BYTE* keep = VDA_ALLOC(BYTE, count);
    ocr_status st = boxes && keep ? 0 : kNoMemory;
    if (st == 0) {
        for (int32_t a = 0; a < count; ++a) keep[a] = overlaps(boxes[a], *area);
        st = vda_keep_columns(P, columns, count, keep, out_columns, out_count);
    }
    VDA_FREE(boxes);
    VDA_FREE(keep);
    return st;
}

ocr_status vda_ans4_4(ocr_doc_char* const* chars, int32_t P, vda_scale f, int32_t* const* columns, int32_t count,
                      int32_t*** out_columns, int32_t* out_count) {
    *out_columns = nullptr;
    *out_count = 0;
    if (count <= 0 || P <= 0) return 0;
    ocr_rect* boxes = answer_boxes(chars, P, columns, count, f);
    BYTE* keep = VDA_ALLOC(BYTE, count);
    ocr_status st = boxes && keep ? 0 : kNoMemory;
    if (st == 0) {
        // Finds the smallest left edge first and then keeps the answers that equal it exactly, so
        // several can remain. The early return for count 0 is what makes reading the first box
        // valid.
        uint16_t left = boxes[0].left;
        for (int32_t a = 1; a < count; ++a)
            if (boxes[a].left < left) left = boxes[a].left;
        for (int32_t a = 0; a < count; ++a) keep[a] = boxes[a].left == left;
        st = vda_keep_columns(P, columns, count, keep, out_columns, out_count);
    }
    VDA_FREE(boxes);
    VDA_FREE(keep);
    return st;
}

ocr_status vda_clip_answers(ocr_doc_char* const* chars, int32_t P, vda_scale f, const ocr_rect* area,
                            const int32_t* code_counts, int32_t* const* columns, int32_t count) {
    // The area is taken into the text image once, instead of scaling each character to the page.
    const int64_t right = f.to_text(area->right), left = f.to_text(area->left);
    for (int32_t a = 0; a < count; ++a) {
        // Walks inwards from the last position and stops at the first one with codes or at the
        // first character that fits; positions without a character are passed over. With a right
        // limit of 98, a character from 90 to 110 has its centre at 100 and is unassigned. Only
        // horizontal limits are tested.
        for (int32_t p = P - 1; p >= 0 && code_counts[p] == 0; --p) {
            const int32_t c = columns[p][a];
            if (c < 0) continue;
            const int32_t centre = (int32_t(chars[c]->rect.left) + chars[c]->rect.right) / 2;
            if (centre <= right) break;
            columns[p][a] = -1;
        }
        // The same from the front against the left limit. It sees the entries already cleared
        // above and passes over them.
        for (int32_t p = 0; p < P && code_counts[p] == 0; ++p) {
            const int32_t c = columns[p][a];
            if (c < 0) continue;
            const int32_t centre = (int32_t(chars[c]->rect.left) + chars[c]->rect.right) / 2;
            if (centre >= left) break;
            columns[p][a] = -1;
        }
    }
    return 0;
}

namespace {

// Copies field by field, so a new field in ocr_doc_char reaches the answer records only if it is
// added here. The caller owns the copy.
ocr_doc_char* copy_char(const ocr_doc_char* c) {
    auto* r = VDA_ALLOC(ocr_doc_char, 1);
    if (!r) return nullptr;
    for (int i = 0; i < 10; ++i) r->candidates[i] = c->candidates[i];
    r->certainty = c->certainty;
    r->rect = c->rect;
    r->rect2 = c->rect2;
    return r;
}

// count is the number of copies actually made, which lets callers release a half-filled list.
void free_chars(ocr_doc_char** chars, int32_t count) {
    if (!chars) return;
    for (int32_t i = 0; i < count; ++i) VDA_FREE(chars[i]);
    VDA_FREE(chars);
}

}  // namespace

// Releases everything the records own, including their character copies, and then the table. count
// must cover each record that has been started, not just the complete ones.
ocr_status vda_freecorrespondtable(vda_correspond* table, int32_t count) {
    if (!table) return 0;
    for (int32_t a = 0; a < count; ++a) {
        vda_correspond& r = table[a];
        free_chars(r.chars, r.char_count);
        VDA_FREE(r.pattern);
        VDA_FREE(r.tail_flags);
        VDA_FREE(r.head_flags);
        VDA_FREE(r.assignment);
    }
    VDA_FREE(table);
    return 0;
}

// Makes each record self-contained: it owns copies of the characters, flags and assignment, so the
// inputs can be released afterwards. Both scores describe the whole answer set and are repeated in
// each record.
ocr_status vda_makecorrespondtable(ocr_doc_char* const* chars, int32_t char_count, uint16_t* const* codes,
                                   const int32_t* code_counts, const BYTE* tail_flags, const BYTE* head_flags,
                                   int32_t P, int32_t* const* columns, int32_t answer_count, int32_t flag_score,
                                   int32_t density_score, vda_scale f, vda_correspond** table, int32_t* count) {
    *table = nullptr;
    *count = 0;
    if (answer_count <= 0) return 0;
    vda_correspond* t = VDA_ALLOC(vda_correspond, answer_count);
    if (!t) return kNoMemory;
    int32_t made = 0;
    ocr_status st = 0;
    for (int32_t a = 0; a < answer_count && st == 0; ++a, ++made) {
        vda_correspond& r = t[a];
        vda_answer_box(chars, P, columns, a, f, &r.box);
        r.flag_score = flag_score;
        r.density_score = density_score;
        r.chars = VDA_ALLOC(ocr_doc_char*, char_count);
        r.pattern = VDA_ALLOC(uint16_t, P);
        r.tail_flags = VDA_ALLOC(BYTE, P);
        r.head_flags = VDA_ALLOC(BYTE, P);
        r.assignment = VDA_ALLOC(int32_t, P);
        if (!r.chars || !r.pattern || !r.tail_flags || !r.head_flags || !r.assignment) {
            st = kNoMemory;
            break;
        }
        // The record's own counter drives the loop and rises only after a successful copy, so on
        // failure it gives the exact number of characters to free.
        for (; r.char_count < char_count; ++r.char_count) {
            r.chars[r.char_count] = copy_char(chars[r.char_count]);
            if (!r.chars[r.char_count]) {
                st = kNoMemory;
                break;
            }
        }
        if (st != 0) break;
        for (int32_t p = 0; p < P; ++p) {
            // 0x2A is '*', used where the position has no single code to show.
            r.pattern[p] = code_counts[p] == 1 && codes[p] ? codes[p][0] : 0x2A;
            r.tail_flags[p] = tail_flags[p];
            r.head_flags[p] = head_flags[p];
            r.assignment[p] = columns[p][a];
        }
        r.pattern_length = P;
        r.position_count = P;
    }
    if (st != 0) {
        // The failing record is partly built: free it with the earlier ones.
        vda_freecorrespondtable(t, made + 1);
        return st;
    }
    *table = t;
    *count = answer_count;
    return 0;
}

// Reverse of vda_makecorrespondtable: rebuilds the shared character list and the answer columns
// from the records. The characters come from the first record alone, since that function gives
// each record the same set, so the assignments of all records index into one list. The results are
// copies owned by the caller.
ocr_status vda_makeans(const vda_correspond* table, int32_t count, ocr_doc_char*** chars, int32_t* char_count,
                       int32_t* position_count, int32_t*** columns, int32_t* answer_count) {
    *chars = nullptr;
    *char_count = 0;
    *position_count = 0;
    *columns = nullptr;
    *answer_count = 0;
    if (!table || count <= 0) return 0;
    const vda_correspond& first = table[0];
    ocr_doc_char** cs = VDA_ALLOC(ocr_doc_char*, first.char_count);
    if (!cs) return kNoMemory;
    for (int32_t i = 0; i < first.char_count; ++i) {
        cs[i] = copy_char(first.chars[i]);
        if (!cs[i]) {
            // Only the i copies made before the failure are released.
            free_chars(cs, i);
            return kNoMemory;
        }
    }
    int32_t** cols = nullptr;
    // Without positions the columns stay null although the answer count is still reported, so
    // callers must check the position count before reading them.
    if (first.position_count > 0) {
        cols = vda_new_columns(first.position_count, count);
        if (!cols) {
            free_chars(cs, first.char_count);
            return kNoMemory;
        }
        // The first record sets the number of rows; a record with fewer positions is filled up
        // with -1.
        for (int32_t p = 0; p < first.position_count; ++p)
            for (int32_t a = 0; a < count; ++a) cols[p][a] = p < table[a].position_count ? table[a].assignment[p] : -1;
    }
    *chars = cs;
    *char_count = first.char_count;
    *position_count = first.position_count;
    *columns = cols;
    *answer_count = count;
    return 0;
}
