// Date and company-name estimation: extract words, their labels, the cliques of the value
// patterns, numbers for the placeholders and the overlap rules.
#include <string.h>

#include "extractword.src/clique.h"
#include "extractword.src/extractword.h"
#include "keyword.src/estimation.h"
#include "keyword.src/numbers.h"

namespace {

// Turns recognised characters and numbers into candidate slots, each an attempt to lay one pattern
// over the page. Words become entries, setlabelextractword links them to pattern characters as
// labels, and the consistency functions group labels that fit together into cliques and write the
// accepted ones into slots. The later functions fill or test slots and share one state,
// slot_matched: a positive value keeps a slot in play, while 0 or -1 drops it and the slot stays
// in the arrays. Areas must be set before overlaps are deleted, because patterns without slot_area
// are skipped there. Labels, slots and gaps all refer to words by index, so the word list must not
// be reordered in between.
const char kSource[] = "keyword.src/dateestimation";
#define DE_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define DE_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// A pattern that never got slots has a null slot_matched and so has no live slot. Both drop marks,
// 0 and -1, fail the test.
bool live(const keyword_match& m, int32_t s) { return m.slot_matched && m.slot_matched[s] > 0; }

// Rounds up for the non-negative counts used here: 3 gives 2, 4 gives 2 and 0 gives 0.
int32_t ceil_half(int32_t v) { return (v + 1) / 2; }

// A growing int32 list on the engine allocator.
struct int_list {
    int32_t* data = nullptr;
    int64_t size = 0, capacity = 0;
    ~int_list() { DE_FREE(data); }
    // Doubles the capacity, starting at 64. If growing fails, data, size and capacity are
    // untouched, so the earlier values stay readable and the destructor still frees them.
    bool push(int32_t v) {
        if (size == capacity) {
            const int64_t grown = capacity ? capacity * 2 : 64;
            void* p = ocr_mem_realloc(data, size_t(grown) * sizeof(int32_t), kSource, __LINE__);
            if (!p) return false;
            data = static_cast<int32_t*>(p);
            capacity = grown;
        }
        data[size++] = v;
        return true;
    }
};

// The cliques of one pattern as global label indices.
struct clique_list {
    // Members of all cliques lie end to end, and starts holds the offset at which each clique
    // begins. A start must be pushed before its members.
    int_list members, starts;
    int64_t count() const { return starts.size; }
    // The last clique has no following start and ends at members.size. With starts 0 and 3 and
    // five members, the sizes are 3 and 2.
    int32_t size_of(int64_t i) const {
        const int64_t end = i + 1 < starts.size ? starts.data[i + 1] : members.size;
        return int32_t(end - starts.data[i]);
    }
    int32_t member(int64_t i, int32_t j) const { return members.data[starts.data[i] + j]; }
};

// Finds the pattern character behind a global label index by running up the label counts, which
// works because labels are stored character by character. With counts 2, 0 and 3, label 1 belongs
// to character 0 and label 2 to character 2; label 5 is past the end and gives -1.
int32_t owner_of(const keyword_match& m, int32_t label) {
    for (int32_t c = 0, end = 0; c < m.char_count; ++c)
        if (label < (end += m.chars[c].label_count)) return c;
    return -1;
}

// Windows of 100 labels by smallest top, each searched for its cliques.
ocr_status pattern_cliques(const extract_word_entry* words, int32_t word_count, int32_t r, keyword_match& m,
                           clique_list* out) {
    // When everything fits into one window the order does not affect which labels are searched
    // together, so the sort is skipped.
    if (m.label_count > kLabelBlock) sortlabeltop(words, word_count, &m);
    // offsets counts the labels of each character that earlier windows have used up, and starts
    // from zeroed memory. first holds the global index of each character's first label.
    int32_t* offsets = DE_ALLOC(int32_t, m.char_count);
    int32_t* first = DE_ALLOC(int32_t, m.char_count);
    if (!offsets || !first) {
        DE_FREE(offsets);
        DE_FREE(first);
        return kExtNoMemory;
    }
    for (int32_t c = 0, at = 0; c < m.char_count; at += m.chars[c].label_count, ++c) first[c] = at;
    // Both limits scale with r: 400 gives 20 and 250, 300 gives 15 and 187. Multiplying before
    // dividing keeps the precision.
    const int32_t t = r * 20 / 400, gap = r * 250 / 400;
    ocr_status st = kExtOk;
    while (st == kExtOk) {
        keyword_match window{};
        st = ext_makesubkeyword(words, word_count, &m, offsets, kLabelBlock, &window);
        const int32_t n = window.label_count;
        // An empty window means that every label has been handed out; this is the normal way out
        // of the loop. window.chars is owned here and is freed on each path.
        if (st != kExtOk || n <= 0) {
            DE_FREE(window.chars);
            break;
        }
        int32_t* matrix = DE_ALLOC(int32_t, int64_t(n) * n);
        int32_t* to_global = DE_ALLOC(int32_t, n);
        if (!matrix || !to_global) {
            DE_FREE(matrix);
            DE_FREE(to_global);
            DE_FREE(window.chars);
            st = kExtNoMemory;
            break;
        }
        // The window numbers its labels from 0, again character by character, so each local index
        // is mapped back to a global one. This has to happen before offsets moves on. If character
        // 1 starts at global label 120 and 40 of its labels are used up, its first label in this
        // window is global 160.
        for (int32_t c = 0, at = 0; c < m.char_count; ++c)
            for (int32_t i = 0; i < window.chars[c].label_count; ++i) to_global[at++] = first[c] + offsets[c] + i;
        makedatelink(words, &window, t, gap, matrix);
        int32_t rows_count = 0;
        int32_t* rows = nullptr;
        const ocr_status cs = ext_clique(n, matrix, &rows_count, &rows, kCliqueCap);
        DE_FREE(matrix);
        if (cs == kExtCliqueNoMemory) st = kExtNoMemory;
        else if (cs != kExtOk) st = kExtFailed;
        for (int32_t k = 0; st == kExtOk && k < rows_count; ++k) {
            // A row is n + 1 wide, which leaves room for the negative end mark even when a clique
            // holds all n labels.
            const int32_t* row = rows + int64_t(k) * (n + 1);
            if (!out->starts.push(int32_t(out->members.size))) st = kExtNoMemory;
            for (int32_t i = 0; st == kExtOk && i < n && row[i] >= 0; ++i)
                if (!out->members.push(to_global[row[i]])) st = kExtNoMemory;
        }
        DE_FREE(rows);
        DE_FREE(to_global);
        // Windows do not overlap, so labels that fall into different windows can never share a
        // clique. Advancing by what the window took is also what brings the loop to its end.
        for (int32_t c = 0; c < m.char_count; ++c) offsets[c] += window.chars[c].label_count;
        DE_FREE(window.chars);
    }
    DE_FREE(offsets);
    DE_FREE(first);
    return st;
}

// Places the accepted cliques into slots (capacity slots are allocated).
template <class Accept>
ocr_status place_cliques(keyword_match& m, const clique_list& cl, int32_t capacity, Accept&& accept) {
    // capacity is an upper bound counted by the caller. With 0 there is nothing to allocate and
    // the pattern keeps the slot state it had.
    if (capacity <= 0) return kExtOk;
    if (const ocr_status st = ext_alloc_match_slots(&m, capacity)) return st;
    int32_t slot = 0;
    for (int64_t i = 0; i < cl.count() && slot < capacity; ++i) {
        if (!accept(i)) continue;
        int32_t placed = 0;
        for (int32_t j = 0; j < cl.size_of(i); ++j) {
            const int32_t label = cl.member(i, j);
            const int32_t c = owner_of(m, label);
            // Each character takes one word per slot. If a clique holds two labels of the same
            // character, the first one wins and the second is not counted, so placed may be
            // smaller than the clique.
            if (c < 0 || m.chars[c].slot_target[slot] != -1) continue;
            m.chars[c].slot_target[slot] = m.label_target[label];
            ++placed;
        }
        m.slot_matched[slot] = placed;
        m.slot_parts[slot] = 1;
        ++slot;
    }
    // accept may turn down cliques that the caller counted, so the number of used slots can be
    // lower than the number allocated.
    m.slot_count = slot;
    return kExtOk;
}

int32_t largest_clique(const clique_list& cl) {
    int32_t best = 0;
    for (int64_t i = 0; i < cl.count(); ++i)
        if (cl.size_of(i) > best) best = cl.size_of(i);
    return best;
}

// Builds the entry for number k. The code stays 0, the value that marks a placeholder in a
// pattern, and target is the number's head, or -1 without heads. Only the first box is taken;
// without one the box stays all zero.
void number_entry(const number_table& t, int32_t k, extract_word_entry* e) {
    *e = extract_word_entry{};
    e->is_number = 1;
    e->target = t.number_heads ? t.number_heads[k] : -1;
    if (t.number_boxes && t.number_boxes[k] && t.number_box_counts && t.number_box_counts[k] > 0)
        e->box = t.number_boxes[k][0];
}

// Compares word indices and not positions in the pattern, so a word used as the first character in
// one slot and the third in another still counts as shared. Unfilled characters are negative and
// are skipped.
bool shares_word(const keyword_match& a, int32_t s, const keyword_match& b, int32_t u) {
    for (int32_t i = 0; i < a.char_count; ++i) {
        const int32_t w = a.chars[i].slot_target[s];
        if (w < 0) continue;
        for (int32_t j = 0; j < b.char_count; ++j)
            if (b.chars[j].slot_target[u] == w) return true;
    }
    return false;
}

// Walks every live slot against every other live slot; the comparison with a pattern ends
// at its first shared slot. decide answers true when the examined slot is the one rejected.
template <class Decide>
void delete_overlaps(keyword_match* patterns, int32_t count, Decide&& decide) {
    for (int32_t p = 0; p < count; ++p) {
        keyword_match& a = patterns[p];
        // Without areas the decide callbacks could not compare boxes, so such a pattern takes no
        // part, neither here nor as b below.
        if (!a.slot_area) continue;
        for (int32_t s = 0; a.chars && s < a.slot_count; ++s) {
            // live is tested again for every q, so once slot s is rejected it cannot knock out
            // slots of later patterns.
            for (int32_t q = 0; q < count && live(a, s); ++q) {
                keyword_match& b = patterns[q];
                for (int32_t u = 0; b.chars && b.slot_area && u < b.slot_count; ++u) {
                    if ((q == p && u == s) || !live(b, u) || !shares_word(a, s, b, u)) continue;
                    // The last argument tells decide whether b comes after a in pattern and slot
                    // order, which gives it a stable way to break ties.
                    if (decide(a, s, b, u, q > p || (q == p && u > s))) a.slot_matched[s] = 0;
                    else b.slot_matched[u] = 0;
                    break;
                }
            }
        }
    }
}

}  // namespace

// Rebuilds the list from scratch: numbers first, then single characters. The old list is freed up
// front, so after a failed allocation the value has no words and a count of 0, not stale ones.
ocr_status makeextractword(const ocr_document_structure* doc, keyword_value_def* v) {
    if (!doc || !v) return kExtOk;
    DE_FREE(v->extract_words);
    v->extract_words = nullptr;
    v->extract_word_count = 0;
    const number_table& nt = v->value_numbers;
    const int32_t numbers = nt.number_count > 0 ? nt.number_count : 0;
    const int32_t chars = v->found.digit_count > 0 && v->found.digits ? v->found.digit_count : 0;
    if (numbers + chars == 0) return kExtOk;
    extract_word_entry* w = DE_ALLOC(extract_word_entry, numbers + chars);
    if (!w) return kExtNoMemory;
    for (int32_t k = 0; k < numbers; ++k) number_entry(nt, k, &w[k]);
    for (int32_t i = 0; i < chars; ++i) {
        extract_word_entry& e = w[numbers + i];
        const int32_t page = v->found.digits[i];
        const int32_t rank = v->found.digit_ranks ? v->found.digit_ranks[i] : 0;
        // The unsigned cast turns a negative index into a huge one, so a single comparison covers
        // both ends. A character that is not found keeps its entry, with code 0 and an empty box,
        // so that entry numbers + i still matches digit i.
        const ocr_doc_char* ch = uint32_t(page) < doc->char_count ? doc->chars[page] : nullptr;
        e.code = ch && rank < 10 ? ch->candidates[rank].code : 0;
        e.target = page;
        e.rank = uint16_t(rank);
        if (ch) e.box = ch->rect;
    }
    v->extract_words = w;
    v->extract_word_count = numbers + chars;
    return kExtOk;
}

// Appends the numbers behind the existing entries, which keeps the word indices already held by
// labels and slots valid. It does not look for numbers already present, so each call adds them
// again. On failure the old list and its count stay as they were.
ocr_status addextractwordnumber(const ocr_document_structure*, keyword_value_def* v) {
    if (!v || v->value_numbers.number_count <= 0) return kExtOk;
    const int32_t old = v->extract_word_count > 0 ? v->extract_word_count : 0;
    const int32_t numbers = v->value_numbers.number_count;
    void* grown = ocr_mem_realloc(v->extract_words, sizeof(extract_word_entry) * size_t(old + numbers), kSource,
                                  __LINE__);
    if (!grown) return kExtNoMemory;
    v->extract_words = static_cast<extract_word_entry*>(grown);
    for (int32_t k = 0; k < numbers; ++k) number_entry(v->value_numbers, k, &v->extract_words[old + k]);
    v->extract_word_count = old + numbers;
    return kExtOk;
}

ocr_status setlabelextractword(const extract_word_entry* words, int32_t word_count, keyword_match* patterns,
                               int32_t pattern_count) {
    if (!patterns) return kExtOk;
    // Undoes the labels of all patterns up to and including the failing one, so the caller never
    // sees a half-labelled set. It also visits characters the loop had not reached, so their label
    // pointers must be null or valid on entry.
    const auto release = [&](int32_t upto) {
        for (int32_t p = 0; p <= upto && p < pattern_count; ++p) {
            keyword_match& m = patterns[p];
            for (int32_t c = 0; m.chars && c < m.char_count; ++c) {
                DE_FREE(m.chars[c].label_target);
                DE_FREE(m.chars[c].label_rank);
                m.chars[c].label_target = nullptr;
                m.chars[c].label_rank = nullptr;
                m.chars[c].label_count = 0;
            }
            DE_FREE(m.label_target);
            DE_FREE(m.label_rank);
            m.label_target = nullptr;
            m.label_rank = nullptr;
            m.label_count = 0;
        }
    };
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        m.label_count = 0;
        for (int32_t c = 0; m.chars && c < m.char_count; ++c) {
            keyword_char& k = m.chars[c];
            int32_t found = 0;
            // Word indices are stored as uint16_t, so words past 0xFFFF are left out. The fill
            // loop below uses the same limit and the same comparison, which is why it cannot write
            // past the counted size.
            for (int32_t w = 0; words && w < word_count && w <= 0xFFFF; ++w) found += ext_to_zenkaku(words[w].code) == k.code;
            k.label_count = 0;
            if (found == 0) continue;
            k.label_target = DE_ALLOC(uint16_t, found);
            if (!k.label_target) {
                release(p);
                return kExtNoMemory;
            }
            for (int32_t w = 0; w < word_count && w <= 0xFFFF; ++w)
                if (ext_to_zenkaku(words[w].code) == k.code) k.label_target[k.label_count++] = uint16_t(w);
            m.label_count += k.label_count;
        }
        if (m.label_count == 0) continue;
        m.label_target = DE_ALLOC(uint16_t, m.label_count);
        if (!m.label_target) {
            release(p);
            return kExtNoMemory;
        }
        // The joined list repeats the per-character lists in pattern order. owner_of and the index
        // mapping in pattern_cliques depend on exactly this order.
        for (int32_t c = 0, at = 0; c < m.char_count; ++c)
            for (int32_t i = 0; i < m.chars[c].label_count; ++i) m.label_target[at++] = m.chars[c].label_target[i];
    }
    return kExtOk;
}

ocr_status consistencyestimationdate(const extract_word_entry* words, int32_t word_count, int32_t r,
                                     keyword_match* patterns, int32_t pattern_count) {
    if (!words || !patterns) return kExtOk;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        if (m.label_count <= 0 || !m.chars) continue;
        clique_list cl;
        if (const ocr_status st = pattern_cliques(words, word_count, r, m, &cl)) return st;
        int32_t placeholders = 0, literals = 0;
        for (int32_t c = 0; c < m.char_count; ++c) (m.chars[c].code == 0 ? placeholders : literals)++;
        // At least half of the placeholders and half of the literals must be found, each rounded
        // up. A pattern with 3 placeholders and 3 literals needs 2 numbers and 2 characters.
        const int32_t need_numbers = ceil_half(placeholders), need_literals = ceil_half(literals);
        m.best_size = largest_clique(cl);
        int32_t reaching = 0;
        // Counts by total size only, which is looser than accept and therefore a valid upper bound
        // for the slots. In the 3 and 3 case, a clique of four numbers and no characters is
        // counted here but turned down below.
        for (int64_t i = 0; i < cl.count(); ++i) reaching += cl.size_of(i) >= need_numbers + need_literals;
        const auto accept = [&](int64_t i) {
            int32_t numbers = 0, chars = 0;
            for (int32_t j = 0; j < cl.size_of(i); ++j)
                (words[m.label_target[cl.member(i, j)]].is_number ? numbers : chars)++;
            return numbers >= need_numbers && chars >= need_literals;
        };
        if (const ocr_status st = place_cliques(m, cl, reaching, accept)) return st;
    }
    return kExtOk;
}

// Unlike the date version, this keeps only the cliques that tie for the largest size, and only if
// that size reaches the given share of the literals. Placeholders do not raise the requirement,
// since setnumbercompany can fill them later.
ocr_status consistencyestimationcompany(const extract_word_entry* words, int32_t word_count, int32_t r,
                                        keyword_match* patterns, int32_t pattern_count, int32_t permille) {
    if (!words || !patterns) return kExtOk;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        if (m.label_count <= 0 || !m.chars) continue;
        clique_list cl;
        if (const ocr_status st = pattern_cliques(words, word_count, r, m, &cl)) return st;
        int32_t literals = 0;
        for (int32_t c = 0; c < m.char_count; ++c) literals += m.chars[c].code != 0;
        // Rounds up in 64 bits: 600 permille of 4 literals is 2400, and (2400 + 999) / 1000 gives
        // 3.
        const int64_t need = (int64_t(permille) * literals + 999) / 1000;
        const int32_t largest = largest_clique(cl);
        m.best_size = largest;
        if (largest <= 0 || largest < need) continue;
        int32_t at_largest = 0;
        for (int64_t i = 0; i < cl.count(); ++i) at_largest += cl.size_of(i) == largest;
        if (const ocr_status st = place_cliques(m, cl, at_largest, [&](int64_t i) { return cl.size_of(i) == largest; }))
            return st;
    }
    return kExtOk;
}

// Fills empty placeholders with the nearest number on the same line. A number is sought to the
// left of the next matched literal, or to the right of the last one when the placeholder ends the
// pattern. A slot whose search finds nothing is dropped with -1. slot_matched is not raised for
// the numbers added, so it still counts only what the clique placed.
ocr_status setnumbercompany(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                            int32_t word_count, int32_t r) {
    if (!patterns || !words) return kExtOk;
    const int32_t limit = r * 250 / 400;
    // The bounds are inclusive, so boxes that only touch, such as 10 to 20 and 20 to 30, count as
    // being on one line.
    const auto overlaps = [](const ocr_rect& a, const ocr_rect& b) { return a.top <= b.bottom && b.top <= a.bottom; };
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        for (int32_t s = 0; m.chars && s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            int32_t pending = -1, last_literal = -1;
            bool rejected = false;
            for (int32_t c = 0; c < m.char_count && !rejected; ++c) {
                const int32_t target = m.chars[c].slot_target[s];
                if (m.chars[c].code == 0) {
                    // In a run of empty placeholders only the last one is remembered and filled,
                    // as it stands next to the literal.
                    if (target < 0) pending = c;
                    continue;
                }
                // An unmatched literal is passed over without clearing pending, so the search is
                // anchored at the next literal that does have a word.
                if (target < 0 || target >= word_count) continue;
                const extract_word_entry& lit = words[target];
                if (pending >= 0) {
                    int32_t best = -1, best_gap = limit;
                    for (int32_t w = 0; w < word_count; ++w) {
                        const extract_word_entry& e = words[w];
                        if (!e.is_number || !overlaps(e.box, lit.box) || e.box.right > lit.box.left) continue;
                        // Keeps the number between the two literals; one that starts before the
                        // previous literal ends belongs further left.
                        if (last_literal >= 0 && e.box.left < words[last_literal].box.right) continue;
                        const int32_t gap = lit.box.left - e.box.right;
                        // The gap must be strictly below the limit. With r at 400 the limit is
                        // 250: numbers ending 80 and 200 before the literal are both allowed and
                        // 80 wins, while one at exactly 250 is refused.
                        if (gap < best_gap) best = w, best_gap = gap;
                    }
                    if (best < 0) rejected = true;
                    else m.chars[pending].slot_target[s] = best;
                    pending = -1;
                }
                last_literal = target;
            }
            // A slot with no matched literal has nothing to measure from and is left as it is.
            if (!rejected && pending >= 0 && last_literal >= 0) {
                const extract_word_entry& lit = words[last_literal];
                int32_t best = -1, best_gap = limit;
                for (int32_t w = 0; w < word_count; ++w) {
                    const extract_word_entry& e = words[w];
                    if (!e.is_number || !overlaps(e.box, lit.box) || e.box.left < lit.box.right) continue;
                    const int32_t gap = e.box.left - lit.box.right;
                    if (gap < best_gap) best = w, best_gap = gap;
                }
                if (best < 0) rejected = true;
                else m.chars[pending].slot_target[s] = best;
            }
            if (rejected) m.slot_matched[s] = -1;
        }
    }
    return kExtOk;
}

// Drops slots whose words lie in different areas. Words that cannot be placed all get area -1, so
// they agree with each other but not with a word in a real area.
ocr_status checksameareadate(const ocr_document_structure* doc, keyword_match* patterns, int32_t pattern_count,
                             const extract_word_entry* words, int32_t word_count, const uint16_t* digits,
                             const int32_t* areas) {
    if (!doc || !patterns || !words || !areas) return kExtOk;
    const auto area = [&](int32_t w) {
        const extract_word_entry& e = words[w];
        // A number's target is an index into digits, which leads to the character on the page,
        // while a character's target is already that page index.
        const int32_t page = e.is_number ? (digits && e.target >= 0 ? digits[e.target] : -1) : e.target;
        return page >= 0 && uint32_t(page) < doc->char_count ? areas[page] : -1;
    };
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        for (int32_t s = 0; m.chars && s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            // -2 means that no word has been seen yet; it has to differ from -1, which is a
            // possible result of area.
            int32_t first = -2;
            for (int32_t c = 0; c < m.char_count; ++c) {
                const int32_t w = m.chars[c].slot_target[s];
                if (w < 0 || w >= word_count) continue;
                const int32_t a = area(w);
                if (first == -2) first = a;
                else if (a != first) m.slot_matched[s] = 0;
            }
        }
    }
    return kExtOk;
}

// Sets each live slot's area to the rectangle around all its words. It replaces earlier areas, so
// it has to run again, or only run, after setnumbercompany if the added numbers are to count.
ocr_status setkeywordareadate(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                              int32_t word_count) {
    if (!patterns || !words) return kExtOk;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        if (m.slot_count <= 0 || !m.chars) continue;
        DE_FREE(m.slot_area);
        m.slot_area = DE_ALLOC(ocr_rect, m.slot_count);
        if (!m.slot_area) return kExtNoMemory;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            bool any = false;
            ocr_rect u{};
            for (int32_t c = 0; c < m.char_count; ++c) {
                const int32_t w = m.chars[c].slot_target[s];
                if (w < 0 || w >= word_count) continue;
                const ocr_rect& b = words[w].box;
                // The first box seeds the union; starting from the zero rectangle would pull left
                // and top down to 0.
                if (!any) u = b, any = true;
                if (b.left < u.left) u.left = b.left;
                if (b.top < u.top) u.top = b.top;
                if (b.right > u.right) u.right = b.right;
                if (b.bottom > u.bottom) u.bottom = b.bottom;
            }
            m.slot_area[s] = u;
        }
    }
    return kExtOk;
}

// Of two slots that share a word, the one with more matched characters stays. On a tie the one
// starting further right stays, then the one ending further left: with equal counts and left edges
// of 100 and 120, the slot at 120 is kept.
ocr_status deleteoverlapdate(keyword_match* patterns, int32_t pattern_count) {
    if (!patterns) return kExtOk;
    delete_overlaps(patterns, pattern_count,
                    [](const keyword_match& a, int32_t s, const keyword_match& b, int32_t u, bool b_later) {
                        if (a.slot_matched[s] != b.slot_matched[u]) return a.slot_matched[s] < b.slot_matched[u];
                        const ocr_rect& x = a.slot_area[s];
                        const ocr_rect& y = b.slot_area[u];
                        if (x.left != y.left) return x.left < y.left;
                        if (x.right != y.right) return x.right > y.right;
                        return !b_later;  // equal boxes: the later slot goes
                    });
    return kExtOk;
}

ocr_status deleteoverlapcompany(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                                int32_t word_count) {
    if (!patterns || !words) return kExtOk;
    // Gap between the slot's first matched number and the literal next to it.
    const auto gap_of = [&](const keyword_match& m, int32_t s) -> int64_t {
        const auto word = [&](int32_t c) -> const extract_word_entry* {
            const int32_t w = c >= 0 && c < m.char_count ? m.chars[c].slot_target[s] : -1;
            return w >= 0 && w < word_count ? &words[w] : nullptr;
        };
        // The literal after the number is preferred over the one before it. Only the first matched
        // number is examined, and 65535 stands for no number or no literal beside it, so such a
        // slot loses to one with a smaller gap.
        for (int32_t c = 0; c < m.char_count; ++c) {
            const extract_word_entry* n = word(c);
            if (!n || !n->is_number) continue;
            if (const extract_word_entry* after = word(c + 1); after && !after->is_number)
                return int64_t(after->box.left) - n->box.right;
            if (const extract_word_entry* before = word(c - 1); before && !before->is_number)
                return int64_t(n->box.left) - before->box.right;
            return 65535;
        }
        return 65535;
    };
    delete_overlaps(patterns, pattern_count,
                    [&](const keyword_match& a, int32_t s, const keyword_match& b, int32_t u, bool) {
                        const int64_t ha = int64_t(a.slot_area[s].bottom) - a.slot_area[s].top;
                        const int64_t hb = int64_t(b.slot_area[u].bottom) - b.slot_area[u].top;
                        // Heights compared by multiplication, so a height of 0 needs no rule.
                        const bool reject_b = hb >= 2 * ha || (ha < 2 * hb && gap_of(b, u) >= gap_of(a, s));
                        return !reject_b;
                    });
    return kExtOk;
}
