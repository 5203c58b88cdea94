/*
 * Measures how alike the item texts of a form's nodes are and answers look-ups in the resulting
 * table. ls_alltbl_step unpacks the node definitions for ls_alltbl, which first allocates the
 * whole table and then compares each pair of texts once, writing one result into two mirrored
 * records. A comparison turns both texts into 16-bit codes and runs an edit distance whose cells
 * carry their operation counts along, so no walk back through the table is needed. ls_alltbl_find
 * reads the finished table and answers null for a place it does not hold.
 */
#include "ls_alltbl.h"

#include <cstring>

#include "logical_alloc.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// One cell of the alignment: the distance and the four counters of the path that reached it.
struct sim_cell {
    // Only d decides which path wins; along a path it equals del + ins + sub, while mat costs
    // nothing.
    int32_t d;
    int16_t del, ins, sub, mat;
};

// The node index is not checked here, so sets must hold one entry per node. An entry past
// item_count gives null, which compare_into treats as an empty text.
const char* text_of(const ext_keyword_set* sets, int32_t node, int32_t entry) {
    if (!sets) return nullptr;
    const ext_keyword_set& s = sets[node];
    if (!s.items || entry >= s.item_count) return nullptr;
    return s.items[entry].keyword;
}

int32_t length_of(const char* text) { return text ? int32_t(std::strlen(text)) : 0; }

// A refused comparison (a text too long) leaves its records zero and the table goes on;
// only a memory failure ends it.
ocr_status compare_into(const char* a, const char* b, ls_string_sim* ab, ls_string_sim* ba) {
    const ocr_status st = ls_alltbl_compare(a ? a : "", b ? b : "", length_of(a), length_of(b), ab, ba);
    return st == 0x10001u ? st : 0;
}

}  // namespace

// Bytes 0x80 to 0x9F and above 0xDF lead a double-byte character; the rest, half-width katakana
// included, stand alone. The bytes 41 82 A0 give the two codes 0x0041 and 0x82A0. There are never
// more codes than bytes, so an array of length entries is enough.
ocr_status ls_alltbl_codes(const char* bytes, uint16_t* codes, int32_t length, int32_t* count) {
    int32_t n = 0;
    for (int32_t i = 0; bytes && codes && i < length; ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b >= 0x80 && (b < 0xA0 || b > 0xDF)) {
            if (i + 1 >= length) break;  // a lead byte without its trail
            codes[n++] = uint16_t(b << 8 | uint8_t(bytes[++i]));
        } else {
            codes[n++] = b;
        }
    }
    if (count) *count = n;
    return 0;
}

ocr_status ls_alltbl_compare(const char* a, const char* b, int32_t length_a, int32_t length_b,
                             ls_string_sim* a_against_b, ls_string_sim* b_against_a) {
    // The code arrays below have room for kLsSimTextLimit entries, so a longer text has to be
    // refused before anything is decoded. Negative lengths count as empty.
    if (length_a > kLsSimTextLimit || length_b > kLsSimTextLimit) return 1;
    uint16_t ca[kLsSimTextLimit], cb[kLsSimTextLimit];
    int32_t n = 0, m = 0;
    ls_alltbl_codes(a, ca, length_a < 0 ? 0 : length_a, &n);
    ls_alltbl_codes(b, cb, length_b < 0 ? 0 : length_b, &m);

    // Two rows of the tables are enough: each cell reads only the row above and its left
    // neighbour, and only the last cell is reported.
    sim_cell* rows = LS_ALLOC(sim_cell, 2 * (size_t(m) + 1));
    if (!rows) return 0x10001u;
    sim_cell* prev = rows;
    sim_cell* cur = rows + m + 1;
    // Row 0 turns an empty A into the first j codes of B by j insertions; column 0 of the later
    // rows does the same with deletions. If A is empty the loop does not run and this row is the
    // answer.
    for (int32_t j = 0; j <= m; ++j) prev[j] = sim_cell{j, 0, int16_t(j), 0, 0};
    for (int32_t i = 1; i <= n; ++i) {
        cur[0] = sim_cell{i, int16_t(i), 0, 0, 0};
        const uint16_t code = ca[i - 1];
        for (int32_t j = 1; j <= m; ++j) {
            sim_cell c;
            const int32_t up = prev[j].d, left = cur[j - 1].d;
            if (up < left) {
                c = prev[j];
                c.d = up + 1;
                ++c.del;
            } else {  // equal costs take the left neighbour
                c = cur[j - 1];
                c.d = left + 1;
                ++c.ins;
            }
            const bool same = code == cb[j - 1];
            const int32_t diagonal = prev[j - 1].d + (same ? 0 : 1);
            // The diagonal wins only when strictly cheaper than the gap chosen above. For AB
            // against AC the last cell has a gap cost of 2 and a diagonal cost of 0 + 1, so the
            // result is one match, one substitution and distance 1.
            if (diagonal < c.d) {
                c = prev[j - 1];
                c.d = diagonal;
                if (same)
                    ++c.mat;
                else
                    ++c.sub;
            }
            cur[j] = c;
        }
        // The finished row becomes the row above for the next code, and after the loop prev holds
        // the last row. The rows pointer itself stays put because it is what gets freed.
        sim_cell* t = prev;
        prev = cur;
        cur = t;
    }
    const sim_cell r = prev[m];
    LS_FREE(rows);
    if (a_against_b) *a_against_b = ls_string_sim{r.del, r.ins, r.sub, r.mat, int16_t(r.d)};
    // Seen from B, a deletion in A is an insertion and the reverse; substitutions, matches and
    // distance are the same both ways.
    if (b_against_a) *b_against_a = ls_string_sim{r.ins, r.del, r.sub, r.mat, int16_t(r.d)};
    return 0;
}

ocr_status ls_alltbl(const ls_node_def*, const ls_string_def*, const ext_keyword_set* sets, const ext_keyword_set*,
                     const uint16_t*, uint16_t node_count, ls_node_strings* ns) {
    if (!ns) return node_count ? 0x10000u : 0;
    // The tables first, all zero.
    for (uint16_t i = 0; i < node_count; ++i) {
        ls_node_strings& s = ns[i];
        // A table that is already there is kept, and a node without texts gets none.
        if (s.item_similarity || s.item_string_count == 0) continue;
        s.item_similarity = LS_ALLOC(ls_item_similarity, s.item_string_count);
        if (!s.item_similarity) return 0x10001u;
        for (uint16_t j = 0; j < s.item_string_count; ++j) {
            ls_item_similarity& p = s.item_similarity[j];
            p.nodes = LS_ALLOC(ls_item_compare, node_count);
            if (!p.nodes) return 0x10001u;
            p.count = node_count;
            for (uint16_t k = 0; k < node_count; ++k) {
                ls_item_compare& r = p.nodes[k];
                r.count = ns[k].item_string_count;
                if (r.count == 0) continue;
                r.records = LS_ALLOC(ls_string_sim, r.count);
                if (!r.records) return 0x10001u;
            }
        }
    }
    auto record = [&](uint16_t i, uint16_t j, uint16_t k, uint16_t m) {
        return &static_cast<ls_string_sim*>(ns[i].item_similarity[j].nodes[k].records)[m];
    };
    // Each pair is visited once, with the later text always the second one, and record() supplies
    // both mirrored places. A text is never compared with itself, so that record keeps distance 0
    // and also 0 matches.
    ocr_status st = 0;
    for (uint16_t i = 0; i < node_count; ++i) {
        const uint16_t ni = ns[i].item_string_count;
        // Texts of different nodes.
        for (uint16_t j = 0; j < ni; ++j)
            for (uint16_t k = uint16_t(i + 1); k < node_count; ++k)
                for (uint16_t m = 0; m < ns[k].item_string_count; ++m)
                    if ((st = compare_into(text_of(sets, i, j), text_of(sets, k, m), record(i, j, k, m),
                                           record(k, m, i, j))) != 0)
                        return st;
        // Texts of one node.
        for (uint16_t l = 0; l < ni; ++l)
            for (uint16_t d = uint16_t(l + 1); d < ni; ++d)
                if ((st = compare_into(text_of(sets, i, l), text_of(sets, i, d), record(i, l, i, d),
                                       record(i, d, i, l))) != 0)
                    return st;
    }
    return 0;
}

ocr_status ls_alltbl_step(ls_node_defs* defs, ext_keyword_set* sets, int32_t, int32_t, int32_t) {
    if (!defs) return 0x10000u;
    return ls_alltbl(defs->defs, defs->strings, sets, nullptr, defs->conv_no, defs->node_count, defs->node_strings);
}

const ls_string_sim* ls_alltbl_find(const ls_node_strings* ns, uint16_t node_count, int32_t node_a, int32_t entry_a,
                                    int32_t node_b, int32_t entry_b) {
    // Each level is tested before the next is read, so a table left half built by a memory failure
    // can still be queried.
    if (!ns || node_a < 0 || node_b < 0 || node_a >= node_count || node_b >= node_count) return nullptr;
    const ls_node_strings& s = ns[node_a];
    if (!s.item_similarity || entry_a < 0 || entry_a >= s.item_string_count) return nullptr;
    const ls_item_similarity& p = s.item_similarity[entry_a];
    if (!p.nodes || node_b >= p.count) return nullptr;
    const ls_item_compare& r = p.nodes[node_b];
    if (!r.records || entry_b < 0 || entry_b >= r.count) return nullptr;
    return &static_cast<const ls_string_sim*>(r.records)[entry_b];
}
