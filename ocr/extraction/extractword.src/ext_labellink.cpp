// The pair tests of the keyword and pattern searches and the label steps of the date and
// company windows.
#include <stdlib.h>
#include <string.h>

#include "extractword.src/clique.h"

namespace {

// The first global label index of every keyword character.
void label_offsets(const keyword_match* m, int32_t* first) {
    int32_t at = 0;
    for (int32_t c = 0; c < m->char_count; ++c) {
        // Per-character counts of 2, 0 and 3 give first indexes 0, 2 and 2; a character without
        // labels shares the index of the next one.
        first[c] = at;
        at += m->chars[c].label_count;
    }
}

// Fills both halves, so the matrix stays symmetric. Only ones are written, so it must arrive
// zeroed. The 64-bit index keeps i * n from overflowing.
void link(int32_t* matrix, int32_t n, int32_t i, int32_t j) {
    matrix[int64_t(i) * n + j] = 1;
    matrix[int64_t(j) * n + i] = 1;
}

// A box along and across the writing direction.
struct Span {
    // across_sum adds both edges, which is twice the centre, so no half pixel is lost; its
    // differences are compared with 2 * t.
    int32_t start, end, across_sum, extent;
};
Span along(const ocr_rect& r, bool vertical) {
    return vertical ? Span{r.top, r.bottom, r.left + r.right, r.bottom - r.top}
                    : Span{r.left, r.right, r.top + r.bottom, r.right - r.left};
}

// Tests the labels of each character against those of the later ones and links the global indexes
// of the pairs that pass. Labels of one character are never linked, so a fully linked set holds at
// most one label per character. label_count must equal the sum of the per-character counts, since
// it is the matrix side.
template <class Compatible>
void label_pairs(const keyword_match* m, int32_t* matrix, Compatible&& compatible) {
    if (!m || !matrix || m->char_count <= 0 || !m->chars) return;
    const int32_t n = m->label_count;
    int32_t first1 = 0;
    for (int32_t c1 = 0; c1 < m->char_count; first1 += m->chars[c1].label_count, ++c1) {
        const keyword_char& k1 = m->chars[c1];
        int32_t first2 = first1 + k1.label_count;
        for (int32_t c2 = c1 + 1; c2 < m->char_count; first2 += m->chars[c2].label_count, ++c2) {
            const keyword_char& k2 = m->chars[c2];
            for (int32_t a = 0; a < k1.label_count; ++a)
                for (int32_t b = 0; b < k2.label_count; ++b)
                    if (compatible(k1.label_target[a], k2.label_target[b], c2 - c1))
                        link(matrix, n, first1 + a, first2 + b);
        }
    }
}

// Links two region characters that could stand at their places in the keyword: same area, the
// later one beginning at or after the earlier one's end, and centres less than t apart across the
// line. Targets index both doc->chars and areas.
void keyword_link(const ocr_document_structure* doc, const keyword_match* m, int32_t t, int32_t g,
                  const int32_t* areas, int32_t* matrix, bool vertical) {
    if (!doc || !areas) return;
    label_pairs(m, matrix, [&](uint16_t ta, uint16_t tb, int32_t distance) {
        if (areas[ta] != areas[tb]) return false;
        const Span a = along(doc->chars[ta]->rect, vertical), b = along(doc->chars[tb]->rect, vertical);
        if (b.start < a.end) return false;
        if (abs(a.across_sum - b.across_sum) >= 2 * t) return false;
        // The allowed gap grows with the distance in the keyword, leaving room for characters in
        // between: g 2, distance 3 and extents 20 and 24 allow 2 * 3 * 24 = 144. A g of 0 lifts
        // the limit.
        if (g != 0) {
            const int64_t widest = a.extent > b.extent ? a.extent : b.extent;
            if (int64_t(b.start) - a.end > int64_t(g) * distance * widest) return false;
        }
        return true;
    });
}

bool date_compatible(const ocr_rect& e, const ocr_rect& l, bool adjacent, int32_t t, int32_t gap) {
    if (l.left < e.right) return false;
    // Only neighbours in the pattern are held to the gap; between others, the words of the places
    // in between take up room of their own.
    if (adjacent && l.left - e.right > gap) return false;
    return abs((e.top + e.bottom) - (l.top + l.bottom)) < 2 * t;
}

// Rebuilds the record's concatenated labels from its characters; 0x10001 when memory runs
// out (the record then keeps no list).
ocr_status rebuild_labels(keyword_match* m) {
    EXT_FREE(m->label_target);
    EXT_FREE(m->label_rank);
    m->label_target = nullptr;
    m->label_rank = nullptr;
    int32_t total = 0;
    for (int32_t c = 0; c < m->char_count; ++c) total += m->chars[c].label_count;
    m->label_count = total;
    if (total == 0) return kExtOk;
    m->label_target = EXT_ALLOC(uint16_t, total);
    m->label_rank = EXT_ALLOC(int32_t, total);
    if (!m->label_target || !m->label_rank) {
        EXT_FREE(m->label_target);
        EXT_FREE(m->label_rank);
        m->label_target = nullptr;
        m->label_rank = nullptr;
        m->label_count = 0;
        return kExtNoMemory;
    }
    int32_t at = 0;
    for (int32_t c = 0; c < m->char_count; ++c) {
        const keyword_char& k = m->chars[c];
        for (int32_t i = 0; i < k.label_count; ++i, ++at) {
            m->label_target[at] = k.label_target[i];
            m->label_rank[at] = k.label_rank ? k.label_rank[i] : 0;
        }
    }
    return kExtOk;
}

}  // namespace

void makelabellinkyoko(const ocr_document_structure* doc, const keyword_match* match, int32_t t, int32_t g,
                       const int32_t* area_numbers, int32_t* matrix) {
    keyword_link(doc, match, t, g, area_numbers, matrix, false);
}

void makelabellinktate(const ocr_document_structure* doc, const keyword_match* match, int32_t t, int32_t g,
                       const int32_t* area_numbers, int32_t* matrix) {
    keyword_link(doc, match, t, g, area_numbers, matrix, true);
}

void makedatelink(const extract_word_entry* words, const keyword_match* window, int32_t t, int32_t gap,
                  int32_t* matrix) {
    if (!words) return;
    label_pairs(window, matrix, [&](uint16_t e, uint16_t l, int32_t distance) {
        return date_compatible(words[e].box, words[l].box, distance == 1, t, gap);
    });
}

// In patterns with at least two literals, drops the labels that fit no label of another character,
// then brings the concatenated list into line. One pass is enough: a fit is counted on both sides
// of the pair, so the partners of a kept label are kept too.
ocr_status ext_reducelabelextractword(const extract_word_entry* words, int32_t word_count, int32_t resolution,
                                      keyword_match* patterns, int32_t pattern_count) {
    if (!words || word_count <= 0 || !patterns) return kExtOk;
    // Multiplying before dividing keeps the fraction: resolution 200 gives t 10 and gap 125, where
    // 20 / 400 taken first would be 0.
    const int32_t t = resolution * 20 / 400, gap = resolution * 250 / 400;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        int32_t literals = 0;
        // A place with code 0, the "*" of a label, is no literal; with fewer than two literals the
        // pattern keeps its labels as they are.
        for (int32_t c = 0; c < m.char_count; ++c) literals += m.chars[c].code != 0;
        if (literals < 2 || m.label_count <= 0) continue;
        // The counts below are only incremented, so they rely on EXT_ALLOC handing out zeroed
        // memory.
        int32_t* partners = EXT_ALLOC(int32_t, m.label_count);
        int32_t* first = EXT_ALLOC(int32_t, m.char_count);
        if (!partners || !first) {
            EXT_FREE(partners);
            EXT_FREE(first);
            return kExtNoMemory;
        }
        label_offsets(&m, first);
        for (int32_t c1 = 0; c1 < m.char_count; ++c1)
            for (int32_t c2 = c1 + 1; c2 < m.char_count; ++c2)
                for (int32_t a = 0; a < m.chars[c1].label_count; ++a)
                    for (int32_t b = 0; b < m.chars[c2].label_count; ++b)
                        if (date_compatible(words[m.chars[c1].label_target[a]].box,
                                            words[m.chars[c2].label_target[b]].box, c2 == c1 + 1, t, gap)) {
                            ++partners[first[c1] + a];
                            ++partners[first[c2] + b];
                        }
        ocr_status status = kExtOk;
        int32_t kept_total = 0;
        for (int32_t c = 0; c < m.char_count && status == kExtOk; ++c) {
            keyword_char& k = m.chars[c];
            int32_t kept = 0;
            for (int32_t i = 0; i < k.label_count; ++i) kept += partners[first[c] + i] != 0;
            uint16_t* targets = kept ? EXT_ALLOC(uint16_t, kept) : nullptr;
            int32_t* ranks = kept ? EXT_ALLOC(int32_t, kept) : nullptr;
            if (kept && (!targets || !ranks)) {
                EXT_FREE(targets);
                EXT_FREE(ranks);
                status = kExtNoMemory;
                break;
            }
            for (int32_t i = 0, o = 0; i < k.label_count; ++i)
                if (partners[first[c] + i]) {
                    targets[o] = k.label_target[i];
                    ranks[o++] = k.label_rank ? k.label_rank[i] : 0;
                }
            EXT_FREE(k.label_target);
            EXT_FREE(k.label_rank);
            k.label_target = targets;
            k.label_rank = ranks;
            k.label_count = uint16_t(kept);
            kept_total += kept;
        }
        EXT_FREE(partners);
        EXT_FREE(first);
        if (status != kExtOk) return status;
        if (kept_total != m.label_count)
            if (ocr_status s = rebuild_labels(&m)) return s;
    }
    return kExtOk;
}

// Sorts each character's labels by the top edge of their word, upper ones first, with the ranks
// moving along. ext_makesubkeyword looks only at the next label of each character and relies on
// this order.
void sortlabeltop(const extract_word_entry* words, int32_t, keyword_match* match) {
    if (!words || !match || !match->chars) return;
    for (int32_t c = 0; c < match->char_count; ++c) {
        keyword_char& k = match->chars[c];
        for (int32_t i = 0; i < k.label_count; ++i)
            for (int32_t j = i + 1; j < k.label_count; ++j)
                if (words[k.label_target[j]].box.top < words[k.label_target[i]].box.top) {
                    const uint16_t t = k.label_target[i];
                    k.label_target[i] = k.label_target[j];
                    k.label_target[j] = t;
                    if (k.label_rank) {
                        const int32_t r = k.label_rank[i];
                        k.label_rank[i] = k.label_rank[j];
                        k.label_rank[j] = r;
                    }
                }
    }
    rebuild_labels(match);
}

// Fills the window with up to budget labels, taken from the top of the page down across the
// characters, each list starting at its offset. The window owns only its chars array: its label
// pointers lead into the source's lists, so the source must outlive it and they must not be freed
// through the window.
ocr_status ext_makesubkeyword(const extract_word_entry* words, int32_t, const keyword_match* source,
                              const int32_t* offsets, int32_t budget, keyword_match* window) {
    if (!words || !source || !offsets || !window) return kExtFailed;
    memset(window, 0, sizeof *window);
    if (source->char_count <= 0) return kExtOk;
    if (!(window->chars = EXT_ALLOC(keyword_char, source->char_count))) return kExtNoMemory;
    window->char_count = source->char_count;
    int32_t* left = EXT_ALLOC(int32_t, source->char_count);
    if (!left) return kExtNoMemory;
    for (int32_t c = 0; c < source->char_count; ++c) {
        const keyword_char& from = source->chars[c];
        keyword_char& to = window->chars[c];
        to.code = from.code;
        // A negative offset counts as 0 and one past the end as the full count: of 5 labels,
        // offset 2 leaves 3 and offset 9 leaves none.
        const int32_t skip = offsets[c] < from.label_count ? (offsets[c] > 0 ? offsets[c] : 0) : from.label_count;
        to.label_target = from.label_target ? from.label_target + skip : nullptr;
        to.label_rank = from.label_rank ? from.label_rank + skip : nullptr;
        left[c] = from.label_count - skip;
    }
    int32_t taken = 0;
    // Merges the sorted lists by their next label. With tops 10, 40 and 20, 30 and a budget of 3
    // it takes 10, 20 and 30, giving counts 1 and 2. Equal tops go to the earlier character.
    while (taken < budget) {
        int32_t best = -1;
        for (int32_t c = 0; c < source->char_count; ++c) {
            const keyword_char& k = window->chars[c];
            if (k.label_count >= left[c]) continue;
            if (best < 0 || words[k.label_target[k.label_count]].box.top <
                                words[window->chars[best].label_target[window->chars[best].label_count]].box.top)
                best = c;
        }
        if (best < 0) break;
        ++window->chars[best].label_count;
        ++taken;
    }
    // This equals the sum of the per-character counts, as label_pairs needs for its matrix side;
    // the window's concatenated lists stay null.
    window->label_count = taken;
    EXT_FREE(left);
    return kExtOk;
}
