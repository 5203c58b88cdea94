// Value characters of a keyword and their numbers.
#include <string.h>

#include "extractword.src/extractword.h"
#include "keyword.src/numbers.h"
#include "win32/mbstring.h"

namespace {

// Tag handed to the allocator together with the line number on each allocation and release made
// through the two macros below.
const char kSource[] = "keyword.src/numbers";
// Callers rely on the memory coming back zeroed: the exclusion flags, the claim counters and the
// ranks of extractdate are never initialised separately.
#define NB_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define NB_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

const uint16_t kPer[] = {0x8143, 0x2C, 0x8144, 0x2E};
const uint16_t kHyp[] = {0x817C, 0x2D};
const uint16_t kDat[] = {0x944E, 0x8C8E, 0x93FA, 0x95BD, 0x90AC};
const uint16_t kYen[] = {0x897E, 0x818F, 0x5C};

// c must already have gone through ext_to_zenkaku. The table entries are widened here during the
// comparison, so a table may mix one-byte and two-byte codes.
template <size_t N>
bool in_table(uint16_t c, const uint16_t (&table)[N]) {
    for (uint16_t t : table)
        if (ext_to_zenkaku(t) == c) return true;
    return false;
}

// Takes both the two-byte and the ASCII letters. Upper and lower case need separate ranges because
// neither set is contiguous across the case change.
bool alphabetic(uint16_t c) {
    return (c >= 0x8260 && c <= 0x8279) || (c >= 0x41 && c <= 0x5A) || (c >= 0x8281 && c <= 0x829A) ||
           (c >= 0x61 && c <= 0x7A);
}

// Does not check for a null record, so page must be the index of an existing character. Indices
// from extractnumber qualify, since it skips null entries.
const ocr_rect& box_of(const ocr_document_structure* doc, int32_t page) { return doc->chars[page]->rect; }

// Edges are inclusive: the spans 10..20 and 20..30 count as overlapping.
bool overlaps_vertically(const ocr_rect& a, const ocr_rect& b) { return a.top <= b.bottom && b.top <= a.bottom; }

// Without an area array each character falls in area 0, so the area comparisons in the link
// functions then exclude nothing.
int32_t area_of(const int32_t* areas, int32_t page) { return areas ? areas[page] : 0; }

// The first and last characters of the chain through i, the walk bounded by the count.
int32_t first_of(const int32_t* prev, int32_t i, int32_t count) {
    // The step limit makes the walk end even if the links form a ring.
    for (int32_t steps = 0; prev[i] >= 0 && steps < count; ++steps) i = prev[i];
    return i;
}
int32_t last_of(const int32_t* next, int32_t i, int32_t count) {
    for (int32_t steps = 0; next[i] >= 0 && steps < count; ++steps) i = next[i];
    return i;
}

// Parallel arrays of one linking run. next, prev and number_of are indexed by position in the
// admitted-character list, not by page index, and heads by number; -1 means none. There is no
// destructor, so each path after make must end in release or hand_over.
struct link_arrays {
    int32_t *next = nullptr, *prev = nullptr, *number_of = nullptr, *heads = nullptr;
    // On failure the arrays that could be allocated stay set, so the caller still has to call
    // release.
    bool make(int32_t n) {
        next = NB_ALLOC(int32_t, n);
        prev = NB_ALLOC(int32_t, n);
        number_of = NB_ALLOC(int32_t, n);
        heads = NB_ALLOC(int32_t, n);  // room for every character starting a number
        if (!next || !prev || !number_of || !heads) return false;
        for (int32_t i = 0; i < n; ++i) next[i] = prev[i] = number_of[i] = heads[i] = -1;
        return true;
    }
    void release() {
        NB_FREE(next);
        NB_FREE(prev);
        NB_FREE(number_of);
        NB_FREE(heads);
        next = prev = number_of = heads = nullptr;
    }
    // Passes ownership to the caller's pointers. The members keep their values, so release must
    // not be called afterwards.
    void hand_over(int32_t** n, int32_t** p, int32_t** o, int32_t** h) {
        *n = next, *p = prev, *o = number_of, *h = heads;
    }
};

// Every rank-0 character not yet numbered starts a number: the whole chain through it.
int32_t number_chains(const uint16_t* ranks, int32_t n, const int32_t* next, const int32_t* prev, int32_t* number_of,
                      int32_t* heads) {
    int32_t numbers = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Characters admitted by a later candidate never start a number; they get one only when
        // they sit in the chain of a rank-0 character.
        if (ranks[i] != 0 || number_of[i] >= 0) continue;
        // i may be in the middle of its chain, because list order is page order and not left to
        // right. If prev[0] is 3, the walk goes back to 3, and both 3 and 0 receive the same
        // number with 3 as its head.
        const int32_t first = first_of(prev, i, n);
        for (int32_t c = first, steps = 0; c >= 0 && steps <= n; c = next[c], ++steps) number_of[c] = numbers;
        heads[numbers++] = first;
    }
    return numbers;
}

// Keeps a link only where both sides agree.
void drop_one_sided(int32_t n, int32_t* next, int32_t* prev) {
    // If next[2] is 5 but prev[5] is 4, next[2] becomes -1. One pass is enough: a pair that agrees
    // is never touched, so clearing one link cannot make another one invalid.
    for (int32_t i = 0; i < n; ++i) {
        if (next[i] >= 0 && prev[next[i]] != i) next[i] = -1;
        if (prev[i] >= 0 && next[prev[i]] != i) prev[i] = -1;
    }
}

void unite(ocr_rect* u, const ocr_rect& r) {
    if (r.left < u->left) u->left = r.left;
    if (r.top < u->top) u->top = r.top;
    if (r.right > u->right) u->right = r.right;
    if (r.bottom > u->bottom) u->bottom = r.bottom;
}

}  // namespace

// Tests the leading candidates of each page character in order and records the first one admitted.
// Results are collected in page-sized work arrays and then copied to arrays of the exact size,
// which the caller owns.
ocr_status extractnumber(int32_t r, const ocr_document_structure* doc, const keyword_def* k, uint16_t** digits,
                         uint16_t** ranks, int32_t* count, int32_t column, const extract_word_entry* words,
                         int32_t word_count, const keyword_match* patterns, int32_t pattern_count) {
    *digits = nullptr, *ranks = nullptr, *count = 0;
    if (!doc || !k || !doc->chars || doc->char_count == 0) return kExtOk;
    const int col = column ? 1 : 0;
    const auto flag = [&](int cls) { return k->class_flags[cls][col] != 0; };
    // Keywords that admit broad classes look only at the first two candidates, where a low-ranked
    // reading would easily match something. Keywords limited to digits, letters and the PER and
    // HYP marks may go down to the fourth.
    const bool wide = flag(KW_DAT) || flag(KW_YEN) || flag(KW_HRG) || flag(KW_KTK) || flag(KW_KJI) ||
                      k->all_flags[col] || (k->extra_codes && k->extra_code_count > 0);
    const int32_t depth = wide ? 2 : 4;
    const uint32_t n = doc->char_count;
    BYTE* excluded = NB_ALLOC(BYTE, n);
    uint16_t* found = NB_ALLOC(uint16_t, n);
    uint16_t* found_rank = NB_ALLOC(uint16_t, n);
    if (!excluded || !found || !found_rank) {
        NB_FREE(excluded);
        NB_FREE(found);
        NB_FREE(found_rank);
        return kExtNoMemory;
    }
    // The keyword's own occurrences, and the characters of the company matches.
    const auto exclude_slots = [&](const keyword_match* list, int32_t list_count, bool through_words) {
        for (int32_t m = 0; list && m < list_count; ++m) {
            const keyword_match& km = list[m];
            for (int32_t s = 0; km.slot_matched && s < km.slot_count; ++s) {
                if (km.slot_matched[s] <= 0) continue;
                for (int32_t c = 0; km.chars && c < km.char_count; ++c) {
                    if (!km.chars[c].slot_target) continue;
                    int32_t t = km.chars[c].slot_target[s];
                    if (t < 0) continue;
                    if (through_words) {
                        if (!words || t >= word_count || words[t].is_number) continue;
                        t = words[t].target;
                    }
                    if (t >= 0 && uint32_t(t) < n) excluded[t] = 1;
                }
            }
        }
    };
    // Only the label column leaves out the keyword's own label matches; in the value column those
    // characters remain eligible.
    if (col == 0) exclude_slots(k->label_matches, k->label_match_count, false);
    if (patterns && pattern_count > 0) exclude_slots(patterns, pattern_count, true);
    // Size limit scaled from 20 pixels at resolution 400: 10 at 200, 15 at 300.
    const int32_t least = r * 20 / 400;
    int32_t total = 0;
    for (uint32_t p = 0; p < n; ++p) {
        const ocr_doc_char* ch = doc->chars[p];
        if (!ch || excluded[p]) continue;
        // One side reaching the limit is enough, so narrow but tall characters pass.
        const bool big = ch->rect.right - ch->rect.left >= least || ch->rect.bottom - ch->rect.top >= least;
        for (int32_t rank = 0; rank < depth; ++rank) {
            const uint16_t raw = ch->candidates[rank].code;
            // An empty candidate is skipped, except when everything is admitted; then rank 0 is
            // taken whatever its code is.
            if (raw == 0 && !k->all_flags[col]) continue;
            const uint16_t c = ext_to_zenkaku(raw);
            bool ok = k->all_flags[col] != 0;
            // The extra codes are compared as stored, without widening, against the widened
            // candidate.
            for (int32_t e = 0; !ok && k->extra_codes && e < k->extra_code_count; ++e) ok = k->extra_codes[e] == c;
            // The PER and HYP marks, like the extra codes above, are accepted at every size, since
            // such marks are naturally small. The classes in the next test need a character of at
            // least the minimum size.
            ok = ok || (flag(KW_PER) && in_table(c, kPer)) || (flag(KW_HYP) && in_table(c, kHyp));
            ok = ok || (big && ((flag(KW_DAT) && in_table(c, kDat)) || (flag(KW_YEN) && in_table(c, kYen)) ||
                                (flag(KW_NUM) && _ismbcdigit(c)) || (flag(KW_ALP) && alphabetic(c)) ||
                                (flag(KW_HRG) && _ismbchira(c)) || (flag(KW_KTK) && _ismbckata(c)) ||
                                (flag(KW_KJI) && (_ismbcl1(c) || _ismbcl2(c)))));
            // Stopping at the first admitted rank keeps each page character in the list at most
            // once and the list in ascending page order. A character rejected at rank 0 but
            // accepted at rank 1 is stored with rank 1.
            if (ok) {
                found[total] = uint16_t(p);
                found_rank[total++] = uint16_t(rank);
                break;
            }
        }
    }
    NB_FREE(excluded);
    ocr_status st = kExtOk;
    if (total > 0) {
        *digits = NB_ALLOC(uint16_t, total);
        *ranks = NB_ALLOC(uint16_t, total);
        if (!*digits || !*ranks) {
            NB_FREE(*digits);
            NB_FREE(*ranks);
            *digits = nullptr, *ranks = nullptr;
            st = kExtNoMemory;
        } else {
            memcpy(*digits, found, sizeof(uint16_t) * size_t(total));
            memcpy(*ranks, found_rank, sizeof(uint16_t) * size_t(total));
            *count = total;
        }
    }
    NB_FREE(found);
    NB_FREE(found_rank);
    return st;
}

// Each rank-0 character picks its nearest right neighbour, contested picks are dropped, the
// remaining chains are numbered, and numbers with overlapping boxes are then appended to each
// other. On success the caller owns the four arrays.
ocr_status makelink(int32_t r, const ocr_document_structure* doc, const uint16_t* digits, const uint16_t* ranks,
                    int32_t n, int32_t** next_out, int32_t** prev_out, int32_t** of_out, int32_t** heads_out,
                    int32_t* number_count, const int32_t* areas) {
    *next_out = *prev_out = *of_out = *heads_out = nullptr;
    *number_count = 0;
    if (!doc || !digits || !ranks || n <= 0) return kExtOk;
    link_arrays a;
    int32_t* claims = NB_ALLOC(int32_t, n);
    ocr_rect* boxes = NB_ALLOC(ocr_rect, n);
    if (!a.make(n) || !claims || !boxes) {
        a.release();
        NB_FREE(claims);
        NB_FREE(boxes);
        return kExtNoMemory;
    }
    // Distances scale with the resolution: 100 and 200 pixels at 400, 50 and 100 at 200.
    const int32_t reach = r * 100 / 400, bound = r * 200 / 400;
    for (int32_t i = 0; i < n; ++i) {
        if (ranks[i] != 0) continue;
        const ocr_rect& bi = box_of(doc, digits[i]);
        int32_t best = -1, best_d = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || ranks[j] != 0 || area_of(areas, digits[j]) != area_of(areas, digits[i])) continue;
            const ocr_rect& bj = box_of(doc, digits[j]);
            // The neighbour must begin right of this character's left edge and at most reach
            // beyond its right edge, so horizontally overlapping boxes still link. At resolution
            // 400, a box spanning 100..140 accepts left edges from 101 to 240. As left edges
            // strictly increase along a link, this step cannot create a ring.
            if (!(bi.left < bj.left && bj.left <= bi.right + reach) || !overlaps_vertically(bi, bj)) continue;
            const int32_t d = bj.left - bi.left;
            if (d < bound && (best < 0 || d < best_d)) best = j, best_d = d;
        }
        a.next[i] = best;
        if (best >= 0) ++claims[best];
    }
    // When several characters choose the same successor, all of those links are dropped, and the
    // contested character starts a chain of its own instead of being given to one of them.
    for (int32_t i = 0; i < n; ++i)
        if (a.next[i] >= 0 && claims[a.next[i]] > 1) a.next[i] = -1;
    // prev is derived only after the contested links are gone, so both directions agree from the
    // start.
    for (int32_t i = 0; i < n; ++i)
        if (a.next[i] >= 0) a.prev[a.next[i]] = i;
    const int32_t numbers = number_chains(ranks, n, a.next, a.prev, a.number_of, a.heads);
    // Numbers whose boxes overlap are one: b goes behind a.
    for (int32_t k = 0; k < numbers; ++k) {
        // The box of a number is the union over its chain; it decides which numbers are joined
        // below.
        const int32_t head = a.heads[k];
        boxes[k] = box_of(doc, digits[head]);
        for (int32_t c = a.next[head], steps = 0; c >= 0 && steps < n; c = a.next[c], ++steps)
            unite(&boxes[k], box_of(doc, digits[c]));
    }
    // Repeats until nothing changes, because a joined box grows and may then reach a number that
    // was tested earlier. For example, 10..50 joined with 45..80 becomes 10..80 and now touches
    // 75..100.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t x = 0; x < numbers; ++x)
            for (int32_t y = x + 1; y < numbers; ++y) {
                const int32_t hx = a.heads[x], hy = a.heads[y];
                // A head with a predecessor has already been appended to another number. Its stale
                // box must not be used again, and a second join would overwrite its prev link.
                if (a.prev[hx] >= 0 || a.prev[hy] >= 0) continue;
                if (area_of(areas, digits[hx]) != area_of(areas, digits[hy])) continue;
                const ocr_rect &bx = boxes[x], &by = boxes[y];
                if (bx.left > by.right || by.left > bx.right || bx.top > by.bottom || by.top > bx.bottom) continue;
                const int32_t tail = last_of(a.next, hx, n);
                if (tail == hy) continue;
                // Only the links change: number_of, heads and the number count stay as they were,
                // so a walk from the head of y yields just the rear part of the joined chain.
                a.next[tail] = hy;
                a.prev[hy] = tail;
                unite(&boxes[x], by);
                changed = true;
            }
    }
    NB_FREE(claims);
    NB_FREE(boxes);
    a.hand_over(next_out, prev_out, of_out, heads_out);
    *number_count = numbers;
    return kExtOk;
}

// Extends existing link arrays in place, first looking right for characters without a successor,
// then left for those without a predecessor. It must follow a function that filled the arrays.
ocr_status makelinkrank(int32_t r, const ocr_document_structure* doc, const uint16_t* digits, const uint16_t* ranks,
                        int32_t n, int32_t* next, int32_t* prev, int32_t* number_of, int32_t* heads,
                        int32_t* number_count, int32_t max_rank, const int32_t* areas) {
    if (!doc || !digits || !ranks || !next || !prev || n <= 0) return kExtOk;
    const int32_t reach = r * 100 / 400, bound = r * 200 / 400;
    // Returns the list position of the nearest neighbour on one side, or -1. The gap is measured
    // between facing edges, so unlike in makelink, horizontally overlapping boxes are not
    // neighbours; boxes that just touch have gap 0.
    const auto candidate = [&](int32_t i, bool forward) {
        const ocr_rect& bi = box_of(doc, digits[i]);
        int32_t best = -1, best_gap = bound;
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || ranks[j] > max_rank || area_of(areas, digits[j]) != area_of(areas, digits[i])) continue;
            const ocr_rect& bj = box_of(doc, digits[j]);
            if (!overlaps_vertically(bi, bj)) continue;
            int32_t gap;
            if (forward) {
                if (bj.left < bi.right || bj.left > bi.right + reach) continue;
                gap = bj.left - bi.right;
            } else {
                if (bj.right > bi.left || bi.left > bj.right + reach) continue;
                gap = bi.left - bj.right;
            }
            if (gap < best_gap) best = j, best_gap = gap;
        }
        return best;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (ranks[i] > max_rank || next[i] >= 0) continue;
        const int32_t j = candidate(i, true);
        // Equal first characters mean that both are already in one chain, and linking them would
        // close a ring.
        if (j < 0 || first_of(prev, i, n) == first_of(prev, j, n)) continue;
        // j already follows p, so the whole chain ending in i is inserted between them. With p→j
        // and a single i, the result is p→i→j, and no character is cut off.
        if (const int32_t p = prev[j]; p >= 0) {
            const int32_t head = first_of(prev, i, n);
            next[p] = head;
            prev[head] = p;
        }
        next[i] = j;
        prev[j] = i;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (ranks[i] > max_rank || prev[i] >= 0) continue;
        const int32_t j = candidate(i, false);
        if (j < 0 || last_of(next, i, n) == last_of(next, j, n)) continue;
        // Mirror of the splice above: the old successor s of j moves behind the tail of i's chain,
        // giving j→i…tail→s.
        if (const int32_t s = next[j]; s >= 0) {
            const int32_t tail = last_of(next, i, n);
            next[tail] = s;
            prev[s] = tail;
        }
        next[j] = i;
        prev[i] = j;
    }
    drop_one_sided(n, next, prev);
    for (int32_t k = 0; number_of && heads && number_count && k < *number_count; ++k) {
        int32_t before = heads[k];
        // Walks on from each known head, so a number also spreads along runs of several unnumbered
        // characters. Characters that already have a number keep it, even where a splice has
        // placed them in another number's chain.
        for (int32_t c = next[before], steps = 0; c >= 0 && steps < n; c = next[c], ++steps) {
            if (number_of[c] < 0) number_of[c] = number_of[before];
            before = c;
        }
    }
    return kExtOk;
}

// Changes the table in place: each cut turns the rear part of a chain into a new number appended
// to the table. The next and prev links must agree on entry, since the cut writes through the
// predecessor of the new head.
ocr_status cutnumberbykeyword(const ocr_document_structure* doc, const keyword_value_def* v, number_table* t) {
    if (!doc || !v || !t || !v->patterns || v->pattern_count <= 0 || !t->next_digit || !t->number_heads) return kExtOk;
    const int32_t n = t->digit_count;
    // Tells whether c is the last, or else the first, character of some pattern. Patterns without
    // characters and zero codes never match.
    const auto ends_pattern = [&](uint16_t c, bool last) {
        for (int32_t p = 0; p < v->pattern_count; ++p) {
            const keyword_match& m = v->patterns[p];
            if (m.char_count <= 0 || !m.chars) continue;
            const uint16_t e = m.chars[last ? m.char_count - 1 : 0].code;
            if (e != 0 && e == c) return true;
        }
        return false;
    };
    // The head array has room for one number per character, so a cut never allocates.
    for (int32_t k = 0; k < t->number_count && t->number_count <= n; ++k) {
        for (int32_t c = t->number_heads[k], steps = 0; c >= 0 && steps < n; c = t->next_digit[c], ++steps) {
            const ocr_doc_char* ch = doc->chars[t->digits[c]];
            // Uses the candidate that admitted the character, not necessarily the first one; a
            // rank outside the ten candidates falls back to rank 0.
            const uint16_t code = ext_to_zenkaku(ch->candidates[t->digit_ranks[c] < 10 ? t->digit_ranks[c] : 0].code);
            int32_t start = -1;
            // Cutting after a pattern end is tried first and needs a following character; cutting
            // before a pattern start needs a preceding one. Neither cut can therefore leave an
            // empty number.
            if (t->next_digit[c] >= 0 && ends_pattern(code, true)) {
                start = t->next_digit[c];
            } else if (t->prev_digit[c] >= 0 && ends_pattern(code, false)) {
                start = c;
            }
            if (start < 0) continue;
            if (t->number_count >= n) break;
            const int32_t before = t->prev_digit[start];
            t->next_digit[before] = -1;
            t->prev_digit[start] = -1;
            // The new number goes to the end of the table and the outer loop reaches it later, so
            // one cut per visit is enough. If 1 ends a pattern in 0→1→2→3, the old number keeps
            // 0→1, and 2→3 is searched again as a number of its own.
            const int32_t made = t->number_count++;
            t->number_heads[made] = start;
            for (int32_t x = start, s2 = 0; x >= 0 && s2 < n; x = t->next_digit[x], ++s2) t->number_of[x] = made;
            break;
        }
    }
    return kExtOk;
}

// Searches for neighbours among all page characters, not only the admitted ones, so a character
// that was not admitted separates two numbers instead of being skipped over.
ocr_status maketruelink(int32_t r, const ocr_document_structure* doc, const uint16_t* digits, const uint16_t* ranks,
                        int32_t n, int32_t** next_out, int32_t** prev_out, int32_t** of_out, int32_t** heads_out,
                        int32_t* number_count, const int32_t* areas) {
    *next_out = *prev_out = *of_out = *heads_out = nullptr;
    *number_count = 0;
    if (!doc || !digits || !ranks || n <= 0) return kExtOk;
    link_arrays a;
    const uint32_t pages = doc->char_count;
    int32_t* admitted = NB_ALLOC(int32_t, pages);
    if (!a.make(n) || !admitted) {
        a.release();
        NB_FREE(admitted);
        return kExtNoMemory;
    }
    // Maps a page index back to its position in the admitted list; -1 marks characters that are
    // not in it.
    for (uint32_t p = 0; p < pages; ++p) admitted[p] = -1;
    for (int32_t i = 0; i < n; ++i)
        if (digits[i] < pages) admitted[digits[i]] = i;
    const int32_t reach = r * 100 / 400, bound = r * 200 / 400;
    for (int32_t i = 0; i < n; ++i) {
        if (ranks[i] != 0) continue;
        const int32_t pi = digits[i];
        const ocr_rect& bi = box_of(doc, pi);
        int32_t right = -1, right_gap = bound, left = -1, left_gap = bound;
        for (uint32_t p = 0; p < pages; ++p) {
            if (int32_t(p) == pi || !doc->chars[p] || area_of(areas, int32_t(p)) != area_of(areas, pi)) continue;
            const ocr_rect& bj = doc->chars[p]->rect;
            if (!overlaps_vertically(bi, bj)) continue;
            // Nearest on each side by the gap between facing edges, within reach. On equal gaps
            // the lower page index wins.
            if (bj.left >= bi.right && bj.left <= bi.right + reach && bj.left - bi.right < right_gap)
                right = int32_t(p), right_gap = bj.left - bi.right;
            if (bj.right <= bi.left && bi.left <= bj.right + reach && bi.left - bj.right < left_gap)
                left = int32_t(p), left_gap = bi.left - bj.right;
        }
        // If the nearest neighbour was not admitted this stores -1, even when an admitted
        // character lies within reach just behind it.
        if (right >= 0) a.next[i] = admitted[right];
        if (left >= 0) a.prev[i] = admitted[left];
    }
    NB_FREE(admitted);
    // Two characters stay linked only if each is the other's nearest. Links to characters of a
    // later rank also go, since the loop above never gave those a link back.
    drop_one_sided(n, a.next, a.prev);
    *number_count = number_chains(ranks, n, a.next, a.prev, a.number_of, a.heads);
    a.hand_over(next_out, prev_out, of_out, heads_out);
    return kExtOk;
}

// Walks each chain once, growing its box and saving the box as it stood before each cut point. On
// failure the table's box arrays are released and cleared, so no partial lists remain.
ocr_status setnumbertblarea(const ocr_document_structure* doc, number_table* t) {
    if (!doc || !t || t->digit_count <= 0 || t->number_count <= 0 || !t->number_heads) return kExtOk;
    const int32_t n = t->digit_count;
    t->number_boxes = NB_ALLOC(ocr_rect*, t->number_count);
    t->number_box_counts = NB_ALLOC(int32_t, t->number_count);
    ocr_rect* work = NB_ALLOC(ocr_rect, n + 1);
    bool ok = t->number_boxes && t->number_box_counts && work;
    for (int32_t k = 0; ok && k < t->number_count; ++k) {
        const int32_t head = t->number_heads[k];
        // A number without a head keeps a null list and a count of 0.
        if (head < 0) continue;
        ocr_rect whole = box_of(doc, t->digits[head]);
        int32_t prefixes = 0, position = 1;
        for (int32_t c = t->next_digit[head], steps = 0; c >= 0 && steps < n; c = t->next_digit[c], ++steps) {
            // Saves the box before the current character is added. In a chain with ranks 0, 0, 1,
            // 1 this stores the box of the first two characters and then that of the first three;
            // position 1 is the second character, which never makes a prefix.
            if (t->digit_ranks[c] != 0 && position != 1) work[prefixes++] = whole;
            unite(&whole, box_of(doc, t->digits[c]));
            ++position;
        }
        ocr_rect* list = NB_ALLOC(ocr_rect, prefixes + 1);
        if (!list) {
            ok = false;
            break;
        }
        list[0] = whole;
        // Prefixes were collected shortest first and are reversed here. The example above gives
        // the list: whole, first three, first two.
        for (int32_t i = 0; i < prefixes; ++i) list[1 + i] = work[prefixes - 1 - i];
        t->number_boxes[k] = list;
        t->number_box_counts[k] = prefixes + 1;
    }
    NB_FREE(work);
    if (ok) return kExtOk;
    // The pointer array starts zeroed, so entries not reached before the failure are null.
    for (int32_t k = 0; t->number_boxes && k < t->number_count; ++k) NB_FREE(t->number_boxes[k]);
    NB_FREE(t->number_boxes);
    NB_FREE(t->number_box_counts);
    t->number_boxes = nullptr;
    t->number_box_counts = nullptr;
    return kExtNoMemory;
}

// Selects characters by their first candidate only. The rank array is never written and relies on
// zeroed memory to mean rank 0 throughout.
ocr_status extractdate(int32_t r, const ocr_document_structure* doc, const keyword_value_def* v, uint16_t** chars,
                       uint16_t** ranks, int32_t* count) {
    *chars = nullptr, *ranks = nullptr, *count = 0;
    if (!doc || !v || !doc->chars || !v->patterns) return kExtOk;
    const int32_t least = r * 20 / 400;
    const auto in_patterns = [&](uint16_t c) {
        for (int32_t p = 0; p < v->pattern_count; ++p)
            for (int32_t i = 0; v->patterns[p].chars && i < v->patterns[p].char_count; ++i)
                if (v->patterns[p].chars[i].code == c) return true;
        return false;
    };
    // Measures rect2, not the rect used by extractnumber, and rejects a character only if both
    // sides are below the limit. An empty first candidate is never taken.
    const auto taken = [&](uint32_t p) {
        const ocr_doc_char* ch = doc->chars[p];
        if (!ch) return false;
        const ocr_rect& b = ch->rect2;
        if (b.right - b.left < least && b.bottom - b.top < least) return false;
        const uint16_t c = ext_to_zenkaku(ch->candidates[0].code);
        return c != 0 && in_patterns(c);
    };
    int32_t total = 0;
    // Counts first and fills later with the same test, so the arrays fit exactly and the fill
    // cannot run past them.
    for (uint32_t p = 0; p < doc->char_count; ++p) total += taken(p);
    if (total == 0) return kExtOk;
    *chars = NB_ALLOC(uint16_t, total);
    *ranks = NB_ALLOC(uint16_t, total);
    if (!*chars || !*ranks) {
        NB_FREE(*chars);
        NB_FREE(*ranks);
        *chars = nullptr, *ranks = nullptr;
        return kExtNoMemory;
    }
    int32_t at = 0;
    for (uint32_t p = 0; p < doc->char_count; ++p)
        if (taken(p)) (*chars)[at++] = uint16_t(p);
    *count = total;
    return kExtOk;
}
