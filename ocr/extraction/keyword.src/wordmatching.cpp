// Word matching: labels, their numbers in four directions, the date and company values, and
// the keyword and value blocks they make.
#include "keyword.src/wordmatching.h"

#include <string.h>

#include "ext_document_services.h"
#include "extractword.src/ext_chars.h"
#include "extractword.src/extractword.h"
#include "keyword.src/estimation.h"
#include "keyword.src/numbers.h"

namespace {

// A slot is live while its slot_matched entry is positive. Slots are dropped by writing 0 there
// and not by moving entries, so indices held in slot_links and running slot numbers stay valid.
// The caller must keep s below slot_count.
bool live(const keyword_match& m, int32_t s) { return m.slot_matched && m.slot_matched[s] > 0; }

// The initializer lists up, down, left, right, while direction numbers run left, right, above,
// below, so a direction number cannot be used as a position in this list.
ext_distance_limits limits_of(const keyword_def& k) { return ext_distance_limits{0, k.up, k.down, k.left, k.right}; }

// Boxes that merely share an edge do not overlap: for spans 10..20 and 20..30 the test 20 > 20
// fails.
bool overlaps_strictly(const ocr_rect& a, const ocr_rect& b) {
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}
// Edges are inclusive here, so a box lies inside itself. A character that sticks out by one unit
// is not inside, although it still passes overlaps_strictly.
bool inside(const ocr_rect& a, const ocr_rect& b) {
    return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}
ocr_rect united(const ocr_rect& a, const ocr_rect& b) {
    return ocr_rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                    a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
// Scales a box down by the divisor a, cutting fractions: 301 / 2 gives 150. A divisor of 1 or less
// returns the box unchanged, which also keeps 0 out of the division.
ocr_rect divided(const ocr_rect& r, int32_t a) {
    if (a <= 1) return r;
    return ocr_rect{uint16_t(r.left / a), uint16_t(r.top / a), uint16_t(r.right / a), uint16_t(r.bottom / a)};
}

// Tests each direction array for null on its own, unlike the loops below, which take slot_links[0]
// as the sign that the four arrays exist.
bool has_link(const keyword_match& m, int32_t s) {
    for (int d = 0; d < 4; ++d)
        if (m.slot_links[d] && m.slot_links[d][s] >= 0) return true;
    return false;
}

// The gap from the slot box to the value box in the direction (negative when not there).
int64_t direction_gap(const ocr_rect& slot, const ocr_rect& value, int d) {
    // Measures along one axis and ignores any sideways offset. With a slot spanning 40..100 and a
    // value spanning 130..180, direction 1 gives 130 - 100 = 30 and direction 0 gives 40 - 180 =
    // -140. The 64-bit operands keep the difference signed.
    switch (d) {
    case 0: return int64_t(slot.left) - value.right;
    case 1: return int64_t(value.left) - slot.right;
    case 2: return int64_t(slot.top) - value.bottom;
    default: return int64_t(value.top) - slot.bottom;
    }
}

// Keeps the linked direction of smallest non-negative gap per live slot.
template <class BoxOf>
void keep_nearest(keyword_match* matches, int32_t count, BoxOf&& box_of) {
    for (int32_t i = 0; matches && i < count; ++i) {
        keyword_match& m = matches[i];
        // slot_links[0] stands for all four direction arrays; the others are indexed below without
        // a test of their own.
        if (!m.slot_links[0] || !m.slot_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            int linked = 0, best = 0;
            // -1 means that no usable gap has been seen yet, so a real gap of 0 can still win.
            int64_t best_gap = -1;
            for (int d = 0; d < 4; ++d) {
                const int32_t n = m.slot_links[d][s];
                if (n < 0) continue;
                ++linked;
                const ocr_rect* b = box_of(n);
                if (!b) continue;
                const int64_t gap = direction_gap(m.slot_area[s], *b, d);
                // The strict comparison gives a tie to the lower direction number: left, then
                // right, above and below.
                if (gap >= 0 && (best_gap < 0 || gap < best_gap)) best = d, best_gap = gap;
            }
            // A slot with a single link keeps it whatever its gap is; the choice matters only
            // between several directions.
            if (linked <= 1) continue;
            for (int d = 0; d < 4; ++d)
                if (d != best) m.slot_links[d][s] = -1;
        }
    }
}

// Links every live slot to its nearest candidate box, direction by direction.
template <class Candidates>
void link_slots(int32_t r, const keyword_def& k, keyword_match* matches, int32_t count, int32_t candidate_count,
                Candidates&& box_of) {
    // The keyword's own reach limits are the same for its spellings and slots, so they are built
    // once.
    const ext_distance_limits lim = limits_of(k);
    for (int32_t i = 0; matches && i < count; ++i) {
        keyword_match& m = matches[i];
        if (!m.slot_links[0] || !m.slot_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            int32_t best = -1, best_gap = 0;
            for (int d = 0; d < 4; ++d) {
                for (int32_t n = 0; n < candidate_count; ++n) {
                    const ocr_rect* b = box_of(n);
                    // box_of returns null for a candidate that must not be linked, such as a
                    // dropped pattern slot or a number without a box. The candidate still keeps
                    // its index.
                    if (!b) continue;
                    // A negative distance rules the candidate out for this direction. On equal
                    // distances the candidate with the lower index stays.
                    const int32_t gap = ext_getdirectiondistance(&m.slot_area[s], b, &lim, r, d);
                    if (gap >= 0 && (best < 0 || gap < best_gap)) best = n, best_gap = gap;
                }
                if (best >= 0) m.slot_links[d][s] = best;
            }
        }
    }
}

// Serves as both validity test and accessor: a missing table, a number out of range or a missing
// box v gives null. Box 0 covers the whole number, and higher v select shorter leading parts, as
// covered_chars works out.
const ocr_rect* number_box(const number_table* t, int32_t n, int32_t v = 0) {
    if (!t || !t->number_boxes || n < 0 || n >= t->number_count || !t->number_boxes[n]) return nullptr;
    if (v < 0 || v >= t->number_box_counts[n]) return nullptr;
    return &t->number_boxes[n][v];
}

// The pattern slot of a running slot number.
bool pattern_slot(const keyword_value_def* v, int32_t running, int32_t* p, int32_t* s) {
    for (int32_t i = 0; v && v->patterns && i < v->pattern_count; ++i) {
        if (running < v->patterns[i].slot_count) {
            *p = i, *s = running;
            return true;
        }
        running -= v->patterns[i].slot_count;
    }
    return false;
}
// Counts dropped slots too, so that the total matches the numbering pattern_slot resolves.
int32_t pattern_slot_total(const keyword_value_def* v) {
    int32_t n = 0;
    for (int32_t i = 0; v && v->patterns && i < v->pattern_count; ++i) n += v->patterns[i].slot_count;
    return n;
}
// Null for a dropped slot, so link and gap steps pass over it without renumbering the others.
const ocr_rect* live_pattern_box(const keyword_value_def* v, int32_t running) {
    int32_t p = 0, s = 0;
    if (!pattern_slot(v, running, &p, &s)) return nullptr;
    const keyword_match& m = v->patterns[p];
    return live(m, s) && m.slot_area ? &m.slot_area[s] : nullptr;
}

// The characters of a number from its first one along its chain, at most limit of them.
template <class F>
int32_t walk_number(const number_table& t, int32_t first, int32_t limit, F&& f) {
    int32_t n = 0;
    // The step count is capped at digit_count, so a chain that loops back on itself still ends.
    // Without next_digit the walk stops after the first character. The callback gets the entry of
    // digits, which copy_char takes as an index into the document's characters.
    for (int32_t c = first, steps = 0; c >= 0 && c < t.digit_count && steps < t.digit_count && n < limit;
         c = t.next_digit ? t.next_digit[c] : -1, ++steps, ++n)
        f(t.digits[c]);
    return n;
}

// How many characters box v of the number covers; -1 when memory runs out.
int32_t covered_chars(const number_table& t, int32_t number, int32_t v) {
    const int32_t head = t.number_heads[number];
    int32_t total = 0, boundaries = 0;
    int32_t* positions = nullptr;
    total = walk_number(t, head, t.digit_count, [](int32_t) {});
    if (v <= 0) return total;
    // The extra element keeps the request above zero bytes when the chain is empty.
    positions = static_cast<int32_t*>(ocr_mem_calloc(size_t(total) + 1, sizeof(int32_t), OCR_MEM_HERE));
    if (!positions) return -1;
    int32_t at = 0;
    // Starting at position 2 means that a shortened number keeps at least two characters.
    for (int32_t c = head, steps = 0; c >= 0 && steps < total; c = t.next_digit[c], ++steps, ++at)
        if (at >= 2 && t.digit_ranks[c] != 0) positions[boundaries++] = at;
    const int32_t covered = v <= boundaries ? positions[boundaries - v] : total;
    ocr_mem_free(positions, OCR_MEM_HERE);
    return covered;
}

// An index outside the document or an empty entry leaves the target element as it was, so
// unmatched spelling characters (negative targets) need no test by the caller.
void copy_char(const ocr_document_structure* doc, int32_t page, ocr_doc_char* to) {
    if (page >= 0 && uint32_t(page) < doc->char_count && doc->chars[page]) *to = *doc->chars[page];
}

// Label estimation chain of the label or value-label spellings.
ocr_status estimate(const ocr_document_structure* doc, int32_t r, keyword_match* m, int32_t n,
                    const int32_t* areas, bool same_area) {
    // The steps run on the same match array and the first failure ends the chain. setkeywordarea
    // comes last, so slot boxes are made from the matches that survived the checks before it.
    if (!m || n <= 0) return kExtOk;
    if (ocr_status st = setlabelkeyword(doc, m, n, 0)) return st;
    if (ocr_status st = consistencyestimation(doc, r, m, n, areas, 0, 1000)) return st;
    if (ocr_status st = checkpitchyoko(doc, m, n)) return st;
    if (same_area)
        if (ocr_status st = checksamearea(doc, m, n, areas)) return st;
    if (ocr_status st = checkinsertcharyoko(doc, m, n, 0, 0)) return st;
    if (ocr_status st = checkmatchcount(m, n, 1, 500)) return st;
    return setkeywordarea(m, n, doc);
}

// Compares the code as read, without the ext_to_zenkaku step of keyword_check_number_gap, and
// against this fixed list, not the keyword's own separators.
bool is_separator(uint16_t code) {
    static const uint16_t kSeparators[] = {0x8146, 0x3A, 0x8175, 0xA2, 0x8176, 0xA3};
    for (uint16_t s : kSeparators)
        if (s == code) return true;
    return false;
}

// Keeps one live pattern slot: replaces(kept, later) says when a later slot wins.
template <class Replaces>
void keep_one(keyword_value_def* v, Replaces&& replaces) {
    keyword_match* kept = nullptr;
    int32_t kept_slot = -1;
    for (int32_t p = 0; v && v->patterns && p < v->pattern_count; ++p) {
        keyword_match& m = v->patterns[p];
        // Patterns without slot boxes cannot be compared, so their slots are passed over and stay
        // as they were.
        for (int32_t s = 0; m.slot_area && s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            // The first live slot is kept provisionally. From then on each comparison zeroes the
            // loser, which leaves one live slot among the patterns that have boxes. When replaces
            // says no, as on a full tie, the earlier slot stays.
            if (!kept) {
                kept = &m, kept_slot = s;
            } else if (replaces(kept->slot_area[kept_slot], m.slot_area[s])) {
                kept->slot_matched[kept_slot] = 0;
                kept = &m, kept_slot = s;
            } else {
                m.slot_matched[s] = 0;
            }
        }
    }
}

}  // namespace

// ---- Word matching and area results.

ocr_status keyword_estimate_label_matches(const ocr_document_structure* doc, int32_t r, keyword_def* k,
                                          const int32_t* areas) {
    return k ? estimate(doc, r, k->label_matches, k->label_match_count, areas, true) : kExtOk;
}

// Builds the number table for the labels: collect characters, chain them into numbers, refine and
// cut the chains, drop the one-character numbers, then make the boxes. The boxes come last because
// dropping numbers renumbers the rest.
ocr_status numbersegmentation(int32_t r, const ocr_document_structure* doc, keyword_def* k, const keyword_value_def* v,
                              number_table* t, const int32_t* areas) {
    if (!k || !t) return kExtOk;
    if (ocr_status st = extractnumber(r, doc, k, &t->digits, &t->digit_ranks, &t->digit_count, 0, nullptr, 0,
                                      nullptr, 0))
        return st;
    if (ocr_status st = makelink(r, doc, t->digits, t->digit_ranks, t->digit_count, &t->next_digit, &t->prev_digit,
                                 &t->number_of, &t->number_heads, &t->number_count, areas)) {
        // The digit lists are released and the count set to 0, so the table reads as empty and the
        // freed lists cannot be reached through it.
        EXT_FREE(t->digits);
        EXT_FREE(t->digit_ranks);
        t->digits = t->digit_ranks = nullptr;
        t->digit_count = 0;
        return st;
    }
    makelinkrank(r, doc, t->digits, t->digit_ranks, t->digit_count, t->next_digit, t->prev_digit, t->number_of,
                 t->number_heads, &t->number_count, 1, areas);
    cutnumberbykeyword(doc, v, t);
    // Numbers of one character are no values.
    if (t->number_count > 0) {
        // remap takes old number indices to new ones. If number 1 of three has one character,
        // remap is 0, -1, 1 and two numbers remain.
        int32_t* remap = EXT_ALLOC(int32_t, t->number_count);
        if (!remap) return kExtNoMemory;
        int32_t kept = 0;
        for (int32_t n = 0; n < t->number_count; ++n) {
            const int32_t head = t->number_heads[n];
            if (head >= 0 && t->next_digit[head] >= 0) {
                remap[n] = kept;
                // Compacting in place works because kept never runs ahead of n, so no head is
                // overwritten before it is read.
                t->number_heads[kept++] = head;
            } else {
                remap[n] = -1;
            }
        }
        // Characters of dropped numbers end up with -1, so number_of agrees with the compacted
        // heads.
        for (int32_t c = 0; c < t->digit_count; ++c)
            if (t->number_of[c] >= 0 && t->number_of[c] < t->number_count) t->number_of[c] = remap[t->number_of[c]];
        for (int32_t n = kept; n < t->number_count; ++n) t->number_heads[n] = -1;
        t->number_count = kept;
        EXT_FREE(remap);
    }
    return setnumbertblarea(doc, t);
}

// The links store number indices, so the table needs its boxes before this call and must not be
// renumbered afterwards.
ocr_status keyword_link_numbers(int32_t r, keyword_def* k, const number_table* t) {
    if (!k || !t) return kExtOk;
    link_slots(r, *k, k->label_matches, k->label_match_count, t->number_count,
               [&](int32_t n) { return number_box(t, n); });
    return kExtOk;
}

// Drops a link when foreign text stands between label and number. Before giving up, it tries the
// number's shorter boxes from v = 0 upwards, so a blocking character may cost only the end of the
// number.
ocr_status keyword_check_number_gap(const ocr_document_structure* doc, keyword_def* k, const number_table* t) {
    if (!doc || !k || !t) return kExtOk;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        keyword_match& m = k->label_matches[i];
        if (!m.slot_links[0] || !m.slot_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) {
                const int32_t n = m.slot_links[d][s];
                if (n < 0 || !number_box(t, n)) continue;
                const int32_t boxes = t->number_box_counts[n];
                int32_t v = 0;
                // The search region is the smallest box around label and number. It has to be
                // rebuilt whenever v changes.
                ocr_rect u = united(m.slot_area[s], t->number_boxes[n][v]);
                for (uint32_t c = 0; c < doc->char_count && v < boxes; ++c) {
                    const ocr_doc_char* ch = doc->chars[c];
                    // A character that overlaps the label or the current number box at all counts
                    // as part of it. This is looser than keyword_check_value_gap, which wants it
                    // fully inside.
                    if (!ch || !overlaps_strictly(ch->rect, u) || overlaps_strictly(ch->rect, m.slot_area[s]) ||
                        overlaps_strictly(ch->rect, t->number_boxes[n][v]))
                        continue;
                    // The character is converted before the comparison, so the keyword's
                    // separators have to be in the converted form to match.
                    const uint16_t z = ext_to_zenkaku(ch->candidates[0].code);
                    bool allowed = false;
                    for (int32_t x = 0; k->separators && x < k->separator_count && !allowed; ++x)
                        allowed = k->separators[x] == z;
                    if (allowed) continue;
                    if (++v < boxes) {
                        // setarearesult reads this index back to choose both the box and the
                        // number of characters to copy.
                        m.slot_link_values[d][s] = v;
                        u = united(m.slot_area[s], t->number_boxes[n][v]);
                        // At c = 0 the unsigned decrement wraps round, and the loop's ++c brings
                        // it back to 0.
                        --c;  // the same character against the shorter box
                    } else {
                        // Here v equals boxes, so the loop condition ends the scan as well.
                        m.slot_links[d][s] = -1;
                    }
                }
            }
    }
    return kExtOk;
}

ocr_status keyword_keep_nearest_direction(keyword_def* k, const number_table* t) {
    if (!k) return kExtOk;
    keep_nearest(k->label_matches, k->label_match_count, [&](int32_t n) { return number_box(t, n); });
    return kExtOk;
}

// Compares spellings by best_size per character and clears the links of the weaker ones. The slots
// stay live, so setwordmatchingresult still writes a block for each found label.
ocr_status keyword_keep_best_ratio(keyword_def* k, const number_table*) {
    if (!k || !k->label_matches) return kExtOk;
    const keyword_match* best = nullptr;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        const keyword_match& m = k->label_matches[i];
        // A spelling of no characters has no ratio and would distort the cross products.
        if (m.char_count <= 0 || !m.slot_links[0]) continue;
        bool linked = false;
        for (int32_t s = 0; s < m.slot_count && !linked; ++s) linked = has_link(m, s);
        // Spellings without a link do not compete; otherwise an unlinked one with a high ratio
        // would wipe out the links of the others.
        if (!linked) continue;
        if (!best) {
            best = &m;
            continue;
        }
        // Cross multiplication avoids fractions, and 64 bits avoid overflow. Going from 3 of 4 to
        // 4 of 5 compares 4 * 4 = 16 with 3 * 5 = 15, so the second wins. On equal ratios, such as
        // 2 of 2 and 4 of 4, the longer spelling wins.
        const int64_t lhs = int64_t(m.best_size) * best->char_count, rhs = int64_t(best->best_size) * m.char_count;
        if (lhs > rhs || (lhs == rhs && m.char_count > best->char_count)) best = &m;
    }
    if (!best) return kExtOk;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        keyword_match& m = k->label_matches[i];
        if (!m.slot_links[0]) continue;
        // Spellings that equal the best in both ratio and length keep their links too, so more
        // than one can survive.
        const bool keep = m.char_count > 0 &&
                          int64_t(m.best_size) * best->char_count >= int64_t(best->best_size) * m.char_count &&
                          m.char_count >= best->char_count;
        if (keep) continue;
        for (int32_t s = 0; s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) m.slot_links[d][s] = -1;
    }
    return kExtOk;
}

ocr_status setwordmatchingresult(const keyword_def* k, int32_t a, ocr_document_structure* doc, int32_t* count) {
    *count = 0;
    if (!k || !doc) return kExtOk;
    // Every found label gets its block, whether a value was linked to it or not: the driver
    // pads the value blocks to the same count.
    int32_t n = 0;
    // This count must use the same condition as the fill loop below, because at walks exactly the
    // n blocks that are appended in one go.
    for (int32_t i = 0; i < k->label_match_count; ++i)
        for (int32_t s = 0; s < k->label_matches[i].slot_count; ++s) n += live(k->label_matches[i], s);
    if (n == 0) return kExtOk;
    int32_t at = 0;
    if (ocr_status st = ext_append_text_blocks(doc, n, kExtBlockKeyword, true, &at)) return st;
    *count = n;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        const keyword_match& m = k->label_matches[i];
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            // The block is looked up through doc after the append, with at starting at the first
            // new block.
            ocr_doc_block* b = doc->blocks[at++];
            if (m.slot_area) b->rect = divided(m.slot_area[s], a);
            // A failure here leaves the appended blocks in the document and the count already set.
            if (ocr_status st = ext_block_elements(b, m.char_count)) return st;
            for (int32_t c = 0; c < m.char_count; ++c) copy_char(doc, m.chars[c].slot_target[s], b->chars[c]);
        }
    }
    return kExtOk;
}

// Writes one block per remaining link and not per label, so a slot linked in two directions gives
// two blocks. The narrowing steps must run first if one value per label is wanted.
ocr_status setarearesult(const keyword_def* k, const number_table* t, int32_t a, ocr_document_structure* doc,
                         int32_t* count) {
    *count = 0;
    if (!k || !t || !doc) return kExtOk;
    int32_t n = 0;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        const keyword_match& m = k->label_matches[i];
        for (int32_t s = 0; m.slot_links[0] && s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) n += m.slot_links[d][s] >= 0 && number_box(t, m.slot_links[d][s]);
    }
    if (n == 0) return kExtOk;
    int32_t at = 0;
    if (ocr_status st = ext_append_text_blocks(doc, n, kExtBlockValue, true, &at)) return st;
    *count = n;
    for (int32_t i = 0; i < k->label_match_count; ++i) {
        const keyword_match& m = k->label_matches[i];
        for (int32_t s = 0; m.slot_links[0] && s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) {
                const int32_t number = m.slot_links[d][s];
                if (number < 0 || !number_box(t, number)) continue;
                int32_t v = m.slot_link_values[d][s];
                // Falls back to the whole number when the stored index names no box.
                if (!number_box(t, number, v)) v = 0;
                ocr_doc_block* b = doc->blocks[at++];
                b->rect = divided(t->number_boxes[number][v], a);
                // The character count comes from the same v as the box, so the copied text ends
                // where the rectangle does.
                const int32_t chars = covered_chars(*t, number, v);
                if (chars < 0) return kExtNoMemory;
                if (ocr_status st = ext_block_elements(b, chars)) return st;
                int32_t e = 0;
                // The walk is limited to chars, the number of elements just made, so e stays
                // within the block.
                walk_number(*t, t->number_heads[number], chars, [&](int32_t page) { copy_char(doc, page, b->chars[e++]); });
            }
    }
    return kExtOk;
}

// A count of 0 or less adds nothing and succeeds. The blocks get no rectangle or characters here.
ocr_status setdummyresult(ocr_document_structure* doc, int32_t kind, int32_t n) {
    int32_t first = 0;
    return n > 0 ? ext_append_text_blocks(doc, n, kind, false, &first) : kExtOk;
}

// ---- Date and company value blocks.

ocr_status keyword_extract_dates(int32_t r, const ocr_document_structure* doc, keyword_def* k, keyword_value_def* v,
                                 const int32_t* areas) {
    // The number table is filled before makeextractword here, while keyword_extract_companies
    // builds its words first and adds the numbers later. An early return leaves what was built so
    // far in v.
    if (!k || !v) return kExtOk;
    number_table& nt = v->value_numbers;
    if (ocr_status st = extractnumber(r, doc, k, &nt.digits, &nt.digit_ranks, &nt.digit_count, 1, nullptr, 0, nullptr, 0))
        return st;
    if (ocr_status st = maketruelink(r, doc, nt.digits, nt.digit_ranks, nt.digit_count, &nt.next_digit,
                                     &nt.prev_digit, &nt.number_of, &nt.number_heads, &nt.number_count, areas))
        return st;
    if (ocr_status st = setnumbertblarea(doc, &nt)) return st;
    if (ocr_status st = extractdate(r, doc, v, &v->found.digits, &v->found.digit_ranks, &v->found.digit_count))
        return st;
    if (ocr_status st = makeextractword(doc, v)) return st;
    if (ocr_status st = setlabelextractword(v->extract_words, v->extract_word_count, v->patterns, v->pattern_count))
        return st;
    if (ocr_status st = consistencyestimationdate(v->extract_words, v->extract_word_count, r, v->patterns,
                                                  v->pattern_count))
        return st;
    checksameareadate(doc, v->patterns, v->pattern_count, v->extract_words, v->extract_word_count, nt.digits, areas);
    // Slot boxes have to exist before deleteoverlapdate, which gets nothing but the patterns to
    // work on.
    if (ocr_status st = setkeywordareadate(v->patterns, v->pattern_count, v->extract_words, v->extract_word_count))
        return st;
    return deleteoverlapdate(v->patterns, v->pattern_count);
}

ocr_status keyword_extract_companies(int32_t r, const ocr_document_structure* doc, keyword_def* k,
                                     keyword_value_def* v, const int32_t* areas) {
    if (!k || !v) return kExtOk;
    number_table& nt = v->value_numbers;
    if (ocr_status st = extractdate(r, doc, v, &v->found.digits, &v->found.digit_ranks, &v->found.digit_count))
        return st;
    if (ocr_status st = makeextractword(doc, v)) return st;
    if (ocr_status st = setlabelextractword(v->extract_words, v->extract_word_count, v->patterns, v->pattern_count))
        return st;
    if (ocr_status st = consistencyestimationcompany(v->extract_words, v->extract_word_count, r, v->patterns,
                                                     v->pattern_count, 500))
        return st;
    // The number search takes the words and patterns as input, where the date path passes null, so
    // it has to follow the consistency estimation.
    if (ocr_status st = extractnumber(r, doc, k, &nt.digits, &nt.digit_ranks, &nt.digit_count, 1, v->extract_words,
                                      v->extract_word_count, v->patterns, v->pattern_count))
        return st;
    if (ocr_status st = maketruelink(r, doc, nt.digits, nt.digit_ranks, nt.digit_count, &nt.next_digit,
                                     &nt.prev_digit, &nt.number_of, &nt.number_heads, &nt.number_count, areas))
        return st;
    if (ocr_status st = setnumbertblarea(doc, &nt)) return st;
    // The words were made before the numbers existed, so the numbers are added now, ahead of
    // setnumbercompany and the area steps that read the word list.
    if (ocr_status st = addextractwordnumber(doc, v)) return st;
    setnumbercompany(v->patterns, v->pattern_count, v->extract_words, v->extract_word_count, r);
    checksameareadate(doc, v->patterns, v->pattern_count, v->extract_words, v->extract_word_count, nt.digits, areas);
    if (ocr_status st = setkeywordareadate(v->patterns, v->pattern_count, v->extract_words, v->extract_word_count))
        return st;
    return deleteoverlapcompany(v->patterns, v->pattern_count, v->extract_words, v->extract_word_count);
}

// Runs the same chain as the labels but leaves out checksamearea, so matches are not held to that
// test.
ocr_status keyword_estimate_value_label_matches(const ocr_document_structure* doc, int32_t r, keyword_def* k,
                                                const int32_t* areas) {
    return k ? estimate(doc, r, k->value_label_matches, k->value_label_match_count, areas, false) : kExtOk;
}

ocr_status keyword_link_value_patterns(int32_t r, keyword_def* k, const keyword_value_def* v) {
    if (!k || !v) return kExtOk;
    // Candidates are running slot numbers over the patterns. The patterns and their slot counts
    // must therefore stay unchanged until keyword_keep_topmost_value has resolved the links.
    link_slots(r, *k, k->value_label_matches, k->value_label_match_count, pattern_slot_total(v),
               [&](int32_t n) { return live_pattern_box(v, n); });
    return kExtOk;
}

// Unlike the number check there is no shorter box to fall back on: the first blocking character
// removes the link.
ocr_status keyword_check_value_gap(const ocr_document_structure* doc, keyword_def* k, const keyword_value_def* v) {
    if (!doc || !k || !v) return kExtOk;
    for (int32_t i = 0; i < k->value_label_match_count; ++i) {
        keyword_match& m = k->value_label_matches[i];
        if (!m.slot_links[0] || !m.slot_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) {
                // A link whose pattern slot has been dropped has no box and is left as it is.
                const ocr_rect* target = m.slot_links[d][s] >= 0 ? live_pattern_box(v, m.slot_links[d][s]) : nullptr;
                if (!target) continue;
                const ocr_rect u = united(m.slot_area[s], *target);
                for (uint32_t c = 0; c < doc->char_count; ++c) {
                    const ocr_doc_char* ch = doc->chars[c];
                    // The character must lie fully within the label or value box to be ignored;
                    // one that reaches out of both into the space between them blocks the link
                    // unless it is a separator.
                    if (!ch || !overlaps_strictly(ch->rect, u) || inside(ch->rect, m.slot_area[s]) ||
                        inside(ch->rect, *target) || is_separator(ch->candidates[0].code))
                        continue;
                    m.slot_links[d][s] = -1;
                    break;
                }
            }
    }
    return kExtOk;
}

ocr_status keyword_keep_nearest_value_direction(keyword_def* k, const keyword_value_def* v) {
    if (!k) return kExtOk;
    keep_nearest(k->value_label_matches, k->value_label_match_count,
                 [&](int32_t n) { return live_pattern_box(v, n); });
    return kExtOk;
}

// Drops the value slots that a value label is linked to, then keeps the topmost of the remaining
// ones. Without a keyword the first part is skipped.
ocr_status keyword_keep_topmost_value(const keyword_def* k, keyword_value_def* v) {
    if (!v) return kExtOk;
    for (int32_t i = 0; k && i < k->value_label_match_count; ++i) {
        const keyword_match& m = k->value_label_matches[i];
        for (int32_t s = 0; m.slot_links[0] && s < m.slot_count; ++s)
            for (int d = 0; d < 4; ++d) {
                int32_t p = 0, u = 0;
                // Turns the running number stored in the link back into its pattern and slot. Two
                // labels linked to the same slot just write 0 twice.
                if (m.slot_links[d][s] >= 0 && pattern_slot(v, m.slot_links[d][s], &p, &u) &&
                    v->patterns[p].slot_matched)
                    v->patterns[p].slot_matched[u] = 0;
            }
    }
    keep_one(v, [](const ocr_rect& kept, const ocr_rect& later) {
        // A smaller top wins, and on equal tops the larger right edge: with rights 300 and 400 at
        // top 50, the later slot at 400 replaces the kept one.
        return later.top < kept.top || (later.top == kept.top && later.right > kept.right);
    });
    return kExtOk;
}

// Needs no value-label links. The box with the largest right edge stays, and on equal right edges
// the higher one.
ocr_status keyword_keep_rightmost_value(keyword_value_def* v) {
    keep_one(v, [](const ocr_rect& kept, const ocr_rect& later) {
        return later.right > kept.right || (later.right == kept.right && later.top < kept.top);
    });
    return kExtOk;
}

ocr_status setdatesegmentationresult(const keyword_value_def* v, int32_t a, ocr_document_structure* doc,
                                     int32_t* count) {
    *count = 0;
    if (!v || !doc || !v->patterns) return kExtOk;
    const number_table& nt = v->value_numbers;
    // For a number word, target is the first position of a chain in value_numbers; for other words
    // it is an index into the document's characters. Mixing the two up would copy unrelated text.
    const auto number_chars = [&](const extract_word_entry& e) {
        return walk_number(nt, e.target, nt.digit_count, [](int32_t) {});
    };
    // Null for pattern characters with no matched word, so both passes below skip them alike.
    const auto word = [&](int32_t w) -> const extract_word_entry* {
        return w >= 0 && w < v->extract_word_count && v->extract_words ? &v->extract_words[w] : nullptr;
    };
    int32_t n = 0;
    for (int32_t p = 0; p < v->pattern_count; ++p)
        for (int32_t s = 0; s < v->patterns[p].slot_count; ++s) n += live(v->patterns[p], s);
    if (n == 0) return kExtOk;
    int32_t at = 0;
    if (ocr_status st = ext_append_text_blocks(doc, n, kExtBlockValue, true, &at)) return st;
    *count = n;
    for (int32_t p = 0; p < v->pattern_count; ++p) {
        const keyword_match& m = v->patterns[p];
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            ocr_doc_block* b = doc->blocks[at++];
            if (m.slot_area) b->rect = divided(m.slot_area[s], a);
            // Elements are counted before they are made, because one number word expands into
            // several characters: a two-character number, one plain character and a one-character
            // number need 2 + 1 + 1 = 4.
            int32_t elements = 0;
            for (int32_t c = 0; c < m.char_count; ++c)
                if (const extract_word_entry* e = word(m.chars[c].slot_target[s]))
                    elements += e->is_number ? number_chars(*e) : 1;
            if (ocr_status st = ext_block_elements(b, elements)) return st;
            int32_t x = 0;
            for (int32_t c = 0; c < m.char_count; ++c) {
                const extract_word_entry* e = word(m.chars[c].slot_target[s]);
                if (!e) continue;
                // Uses the same walk and limit as the count, so x ends exactly at elements.
                if (e->is_number) walk_number(nt, e->target, nt.digit_count, [&](int32_t page) { copy_char(doc, page, b->chars[x++]); });
                else copy_char(doc, e->target, b->chars[x++]);
            }
        }
    }
    return kExtOk;
}
