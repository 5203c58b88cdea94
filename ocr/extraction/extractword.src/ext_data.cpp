// Data extraction: literal characters of the labels found and grouped as a date or company
// pattern, runs of the labels' kinds chained per label and fitted into the placeholders.
#include "ext_data.h"

#include <string.h>

#include "extractword.h"
#include "ext_item.h"
#include "keyword.src/estimation.h"
#include "keyword.src/keywordocr.h"
#include "keyword.src/numbers.h"
#include "clique.h"

namespace {

const char kSource[] = "extractword.src/ext_data";
// Call sites count on zero-filled memory: ext_setalldata uses its fresh key array as "everybody in
// group 0", and marks_a entries that are never written must read 0. A count of zero still goes
// through ext_at_least_one, so a null result is treated as failure throughout.
#define ED_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define ED_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// A null character counts as a separator, so callers may dereference whatever passes this test.
// Only the first candidate's code is looked at; the other candidates have no say.
bool is_separator(const ocr_doc_char* c) {
    if (!c) return true;
    const uint16_t code = c->candidates[0].code;
    return code == 10 || code == 11 || code == 12 || code == 32 || code == 0x8140 || code >= 0xFFFD;
}

// Zero stands for "not set" and becomes 100. The value scales the reach between neighbours as r *
// merge / 400, so with r = 400 the default gives 100 and a merge distance of 50 gives 50.
int32_t merge_of(const ext_data_entry* d) { return d->merge_distance ? d->merge_distance : 100; }

// The comparison is inclusive: boxes that share just one edge coordinate, such as bottom 20 and
// top 20, count as overlapping. Horizontal positions are ignored; the callers check those
// themselves.
bool overlaps_vertically(const ocr_rect& a, const ocr_rect& b) { return b.bottom >= a.top && a.bottom >= b.top; }

// Drops the previous result and leaves an empty list behind, so it can run again on the same
// entry. The marks hang off the list entries and must go before the list itself.
void release_infos(ext_data_entry* data) {
    ext_freecharinfo(nullptr, 0, data, 1);
    for (int32_t i = 0; data->extract_infos && i < data->extract_info_count; ++i) {
        ED_FREE(data->extract_infos[i].marks_a);
        ED_FREE(data->extract_infos[i].marks_b);
    }
    ED_FREE(data->extract_infos);
    data->extract_infos = nullptr;
    data->extract_info_count = 0;
}

// One occurrence of copied characters: the pointer list and the copies in one block.
bool fill_copied(ext_extract_info& x, ocr_doc_char* const* picked, int32_t n) {
    // Layout of the block: n pointers first, then n character copies. With 8-byte pointers and n =
    // 3 the copies start at byte 24. Releasing chars therefore releases the copies too, and they
    // must not be freed one by one. For n = 0 one byte is requested, so that null still means
    // failure.
    const size_t bytes = sizeof(ocr_doc_char*) * size_t(n) + sizeof(ocr_doc_char) * size_t(n);
    void* block = ocr_mem_calloc(1, bytes ? bytes : 1, kSource, __LINE__);
    x.char_values = ED_ALLOC(int32_t, n);
    x.marks_a = ED_ALLOC(int32_t, 1);
    x.marks_b = ED_ALLOC(int32_t, n);
    if (!block || !x.char_values || !x.marks_a || !x.marks_b) {
        ED_FREE(block);
        ED_FREE(x.char_values);
        ED_FREE(x.marks_a);
        ED_FREE(x.marks_b);
        // The freed pointers are cleared because the entry stays in a list that the caller may
        // release later.
        x = ext_extract_info{};
        return false;
    }
    x.chars = static_cast<ocr_doc_char**>(block);
    ocr_doc_char* copies = reinterpret_cast<ocr_doc_char*>(static_cast<char*>(block) + sizeof(ocr_doc_char*) * size_t(n));
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        copies[i] = *picked[i];
        x.chars[i] = &copies[i];
        x.marks_b[i] = 2;
        const ocr_rect& b = picked[i]->rect;
        // The first rectangle seeds the area. Growing from the zeroed area instead would pull the
        // top left corner to the origin. With n = 0 the area stays zero.
        if (!any) x.area = b, any = true;
        if (b.left < x.area.left) x.area.left = b.left;
        if (b.top < x.area.top) x.area.top = b.top;
        if (b.right > x.area.right) x.area.right = b.right;
        if (b.bottom > x.area.bottom) x.area.bottom = b.bottom;
    }
    x.e_area = x.area;
    x.num = x.mark_b_count = x.w_num = n;
    x.mark_a_count = 1;
    // Mark 2 is the flag ext_setdataextractinfo gives to characters that come from a run; here the
    // whole text counts as one such position, hence a single entry in marks_a.
    x.marks_a[0] = 2;
    x.rate = x.density = 1.0f;
    x.lineage = 1;
    return true;
}

// The occurrences of groups: group g holds the characters whose key is g (keys outside
// [0, groups) belong to none); a group of separators only is skipped unless keep_empty.
ocr_status set_groups(ocr_doc_char* const* chars, int32_t count, const int32_t* keys, int32_t groups,
                      bool keep_empty, ext_data_entry* data) {
    // The old result goes first, so after a failed allocation the entry holds an empty list and
    // not stale occurrences.
    release_infos(data);
    ocr_doc_char** picked = ED_ALLOC(ocr_doc_char*, count);
    ext_extract_info* list = ED_ALLOC(ext_extract_info, groups);
    if (!picked || !list) {
        ED_FREE(picked);
        ED_FREE(list);
        return kExtNoMemory;
    }
    int32_t made = 0;
    ocr_status st = kExtOk;
    for (int32_t g = 0; g < groups && !st; ++g) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (keys[i] == g && !is_separator(chars[i])) picked[n++] = chars[i];
        // picked is rewritten from its start for each group, so one buffer of count entries serves
        // them in turn. With keep_empty a group without usable characters still yields an
        // occurrence with num = 0.
        if (n == 0 && !keep_empty) continue;
        if (fill_copied(list[made], picked, n)) ++made;
        else st = kExtNoMemory;
    }
    ED_FREE(picked);
    // The list is handed over even when a later group failed. made counts only complete entries,
    // so release_infos can free what was built while the caller sees the error.
    data->extract_infos = list;
    data->extract_info_count = made;
    return st;
}

}  // namespace

// Puts the whole text into one occurrence. Text made of separators only still gives one, with no
// characters, while an empty or null input gives none and is no error.
ocr_status ext_setalldata(ocr_doc_char* const* chars, int32_t count, ext_data_entry* data) {
    if (!data) return kExtOk;
    if (count <= 0 || !chars) {
        release_infos(data);
        return kExtOk;
    }
    int32_t* keys = ED_ALLOC(int32_t, count);
    if (!keys) return kExtNoMemory;
    // The keys are never filled in: their zeros put each character into group 0, the only group
    // asked for.
    const ocr_status st = set_groups(chars, count, keys, 1, true, data);
    ED_FREE(keys);
    return st;
}

// Makes one occurrence per numbered area that holds something other than separators. Characters in
// area 0 are left out.
ocr_status ext_setalldatacell(ocr_document_structure* doc, ocr_doc_char** chars, int32_t count, ext_data_entry* data) {
    if (!doc || !data) return kExtOk;
    int32_t* areas = ED_ALLOC(int32_t, count);
    if (!areas) return kExtNoMemory;
    ocr_doc_char** own = doc->chars;
    const uint32_t own_count = doc->char_count;
    // The area numbers must be indexed like chars, so the document shows that array while the
    // areas are numbered and gets its own back right after. A return added in between would leave
    // the caller's document pointing at a foreign array.
    doc->chars = chars;
    doc->char_count = uint32_t(count > 0 ? count : 0);
    int32_t counter = 0;
    keyword_number_areas(doc, doc->root, areas, &counter);
    doc->chars = own;
    doc->char_count = own_count;
    // Area 0 (the page itself) holds no cell.
    for (int32_t i = 0; i < count; ++i) areas[i] = areas[i] >= 1 ? areas[i] - 1 : -1;
    // Area 1 became group 0, area 2 group 1, and area 0 became -1, which matches no group. Group
    // numbers without characters are skipped, so an unused number makes no empty occurrence.
    const ocr_status st = set_groups(chars, count, areas, counter, false, data);
    ED_FREE(areas);
    return st;
}

// Chains admitted characters on a line into runs. A link stays only if both ends chose each other
// as nearest neighbour; each admitted character ends up in exactly one run, alone if need be. The
// links and heads are indexes into admitted, not into the page. The four arrays pass to the caller
// on success; on failure they are null and the count is 0.
ocr_status ext_maketruelink(int32_t r, const ocr_document_structure* doc, const uint16_t* admitted, int32_t count,
                            int32_t** next, int32_t** prev, int32_t** run_of, int32_t** heads, int32_t* run_count,
                            const int32_t* areas, int32_t in_cell, int32_t merge) {
    *next = *prev = *run_of = *heads = nullptr;
    *run_count = 0;
    if (!doc || count <= 0 || !admitted) return kExtOk;
    const uint32_t pages = doc->char_count;
    int32_t* n = ED_ALLOC(int32_t, count);
    int32_t* p = ED_ALLOC(int32_t, count);
    int32_t* of = ED_ALLOC(int32_t, count);
    int32_t* h = ED_ALLOC(int32_t, count);
    int32_t* index = ED_ALLOC(int32_t, pages);  // admitted index of each page character, or -1
    if (!n || !p || !of || !h || !index) {
        ED_FREE(n), ED_FREE(p), ED_FREE(of), ED_FREE(h), ED_FREE(index);
        return kExtNoMemory;
    }
    // Characters left at -1 are not admitted, but they still take part in the search below, where
    // they can block a link.
    for (uint32_t i = 0; i < pages; ++i) index[i] = -1;
    for (int32_t i = 0; i < count; ++i)
        if (admitted[i] < pages) index[admitted[i]] = i;
    // The reach allowed between two boxes: r = 400 and merge = 100 give 100. The product is taken
    // in 64 bits before the division so that it cannot overflow.
    const int32_t L = int32_t(int64_t(r) * merge / 400);
    for (int32_t i = 0; i < count; ++i) {
        n[i] = p[i] = of[i] = h[i] = -1;
        const uint32_t a = admitted[i];
        if (a >= pages || !doc->chars[a]) continue;
        const ocr_rect& A = doc->chars[a]->rect;
        // Starting at twice the reach lets a gap of exactly L win when L is positive. If L comes
        // out as 0 nothing beats the start value, so even touching characters stay unlinked.
        int32_t best_right = 2 * L, best_left = 2 * L;
        for (uint32_t b = 0; b < pages; ++b) {
            if (b == a || !doc->chars[b]) continue;
            // areas is indexed by page character, therefore a and b are used here and not i.
            if (in_cell == 1 && areas && areas[a] != areas[b]) continue;
            const ocr_rect& B = doc->chars[b]->rect;
            if (!overlaps_vertically(A, B)) continue;
            if (B.left >= A.right && B.left <= A.right + L) {
                if (index[b] >= 0) {
                    // An admitted neighbour competes with its near edge, and the smallest gap
                    // wins.
                    if (B.left - A.right < best_right) best_right = B.left - A.right, n[i] = index[b];
                } else if (B.right - A.right < best_right) {
                    // A character that is not admitted competes with its far edge, so it cuts the
                    // link only if it ends before the best candidate begins. With A.right = 100
                    // and an admitted box starting at 160 (gap 60), a foreign box ending at 150
                    // scores 50 and blocks; one ending at 180 scores 80 and does not.
                    best_right = B.right - A.right, n[i] = -1;
                }
            }
            if (B.right <= A.left && A.left <= B.right + L) {
                if (index[b] >= 0) {
                    if (A.left - B.right < best_left) best_left = A.left - B.right, p[i] = index[b];
                } else if (A.left - B.left < best_left) {
                    // Mirror case on the left side: the far edge is the blocker's left edge.
                    best_left = A.left - B.left, p[i] = -1;
                }
            }
        }
    }
    ED_FREE(index);
    // Only answered links stay.
    for (int32_t i = 0; i < count; ++i) {
        // An unanswered link is marked as -2 - target, which keeps the target readable during this
        // pass: target 3 becomes -5, target 0 becomes -2. The offset of 2 keeps marks apart from
        // -1, which means no link.
        if (n[i] >= 0 && p[n[i]] != i) n[i] = -2 - n[i];
        if (p[i] >= 0 && n[p[i]] != i && n[p[i]] != -2 - i) p[i] = -1;
    }
    for (int32_t i = 0; i < count; ++i)
        if (n[i] <= -2) n[i] = -1;
    // Once the marks are gone, next and prev are made exact inverses of each other; the walks
    // below and checknumberlength rely on that.
    for (int32_t i = 0; i < count; ++i)
        if (p[i] >= 0 && n[p[i]] != i) p[i] = -1;
    int32_t runs = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (of[i] >= 0) continue;
        const int32_t run = runs++;
        of[i] = run;
        // Walks left from the starting character to find the head, then right from the same start.
        // If 4, 7, 2 form a run and the loop meets 2 first, the left walk numbers 7 and 4 and
        // makes 4 the head; the right walk ends at once.
        int32_t cur = i;
        for (int32_t j = p[cur], steps = 0; j >= 0 && steps < count; j = p[cur], ++steps) {
            if (of[j] == run) {  // a link back into the run
                // Cutting both directions opens the ring at this point: cur becomes the head and j
                // the tail, so later walks along next come to an end.
                p[cur] = -1, n[j] = -1;
                break;
            }
            of[j] = run;
            cur = j;
        }
        h[run] = cur;
        cur = i;
        for (int32_t j = n[cur], steps = 0; j >= 0 && steps < count; j = n[cur], ++steps) {
            if (of[j] == run) {
                n[cur] = -1, p[j] = -1;
                break;
            }
            of[j] = run;
            cur = j;
        }
    }
    *next = n, *prev = p, *run_of = of, *heads = h;
    *run_count = runs;
    return kExtOk;
}

// Removes runs outside the length limits and renumbers the rest in place; a maximum of 0 or less
// means no upper limit. The characters of a dropped run stay in the table, with links and run
// number at -1. With lengths 1, 3, 2 and a minimum of 2, runs 1 and 2 become 0 and 1 and the third
// head is cleared.
ocr_status checknumberlength(int32_t* next, int32_t* prev, int32_t* run_of, int32_t* heads, int32_t* run_count,
                             int32_t minimum, int32_t maximum) {
    if (!next || !prev || !run_of || !heads || !run_count) return kExtOk;
    const int32_t runs = *run_count;
    int32_t kept = 0;
    for (int32_t k = 0; k < runs; ++k) {
        int32_t length = 0;
        // The length is limited and a link back to the head ends the count, so a closed ring
        // cannot hang the loop. The second walk takes exactly this many steps.
        for (int32_t c = heads[k]; c >= 0 && length <= 1000000; c = next[c]) {
            ++length;
            if (next[c] == heads[k]) break;
        }
        const bool drop = length < minimum || (maximum > 0 && length > maximum);
        for (int32_t c = heads[k], guard = 0; c >= 0 && guard < length; ++guard) {
            // The successor must be read before the drop clears it.
            const int32_t after = next[c];
            if (drop) next[c] = prev[c] = run_of[c] = -1;
            else run_of[c] = kept;
            c = after;
        }
        // kept never exceeds k, so this overwrites only heads that have already been handled.
        if (!drop) heads[kept++] = heads[k];
    }
    for (int32_t k = kept; k < runs; ++k) heads[k] = -1;
    *run_count = kept;
    return kExtOk;
}

// Joins the labels' tables into the common one, in label order. Digit links and heads move up by
// the digits already copied, run numbers by the runs already copied. If label 0 has 4 digits and 2
// runs, then in label 1 the link 1 becomes 5, run 0 becomes 2 and head 0 becomes 4. The page
// indexes in digits stay as they are.
ocr_status ext_hiertoone(keyword_value_def* common, keyword_value_def* labels, int32_t label_count) {
    if (!common || !labels) return kExtOk;
    number_table& t = common->value_numbers;
    freenumbertbl(&t);
    int32_t chars = 0, runs = 0;
    for (int32_t l = 0; l < label_count; ++l) {
        chars += labels[l].value_numbers.digit_count;
        runs += labels[l].value_numbers.number_count;
    }
    t.digits = ED_ALLOC(uint16_t, chars);
    t.digit_ranks = ED_ALLOC(uint16_t, chars);
    t.next_digit = ED_ALLOC(int32_t, chars);
    t.prev_digit = ED_ALLOC(int32_t, chars);
    t.number_of = ED_ALLOC(int32_t, chars);
    t.number_heads = ED_ALLOC(int32_t, chars > runs ? chars : runs);
    t.number_boxes = ED_ALLOC(ocr_rect*, runs);
    t.number_box_counts = ED_ALLOC(int32_t, runs);
    if (!t.digits || !t.digit_ranks || !t.next_digit || !t.prev_digit || !t.number_of || !t.number_heads ||
        !t.number_boxes || !t.number_box_counts) {
        freenumbertbl(&t);
        return kExtNoMemory;
    }
    // Negative values mean "none" and must not be shifted, or they would turn into valid looking
    // indexes.
    const auto shift = [](int32_t v, int32_t by) { return v < 0 ? -1 : v + by; };
    int32_t co = 0, ro = 0;
    for (int32_t l = 0; l < label_count; ++l) {
        number_table& s = labels[l].value_numbers;
        for (int32_t i = 0; i < s.digit_count; ++i) {
            t.digits[co + i] = s.digits ? s.digits[i] : 0;
            t.digit_ranks[co + i] = s.digit_ranks ? s.digit_ranks[i] : 0;
            t.next_digit[co + i] = s.next_digit ? shift(s.next_digit[i], co) : -1;
            t.prev_digit[co + i] = s.prev_digit ? shift(s.prev_digit[i], co) : -1;
            t.number_of[co + i] = s.number_of ? shift(s.number_of[i], ro) : -1;
        }
        for (int32_t k = 0; k < s.number_count; ++k) {
            t.number_heads[ro + k] = s.number_heads ? shift(s.number_heads[k], co) : -1;
            if (s.number_boxes) {
                t.number_boxes[ro + k] = s.number_boxes[k];
                // The box moves to the common table. Clearing the source leaves one owner, since
                // both tables are released later.
                s.number_boxes[k] = nullptr;
            }
            if (s.number_box_counts) t.number_box_counts[ro + k] = s.number_box_counts[k];
        }
        co += s.digit_count;
        ro += s.number_count;
    }
    t.digit_count = co;
    t.number_count = ro;
    return kExtOk;
}

// Gives each position of the common pattern the range of word indexes its placeholder may take.
// The ranges assume that the runs' words are appended after the present words, in label order, so
// this must run before addextractwordnumber. With 5 words, a label of 2 positions and 3 runs, then
// one of 1 position and 2 runs, the ranges are 5..7, 5..7 and 8..9.
ocr_status ext_extractwordstartend(int32_t** start, int32_t** end, const keyword_value_def* common,
                                   const keyword_value_def* labels, int32_t label_count) {
    *start = *end = nullptr;
    if (!common || !common->patterns || !labels) return kExtOk;
    const int32_t L = common->patterns[0].char_count;
    int32_t* s = ED_ALLOC(int32_t, L);
    int32_t* e = ED_ALLOC(int32_t, L);
    if (!s || !e) {
        ED_FREE(s), ED_FREE(e);
        return kExtNoMemory;
    }
    int32_t at = 0, before = common->extract_word_count;
    for (int32_t l = 0; l < label_count; ++l) {
        const int32_t chars = labels[l].patterns ? labels[l].patterns[0].char_count : 0;
        const int32_t runs = labels[l].value_numbers.number_count;
        // A label without runs gets an end one below its start, an empty range that the search
        // loops simply pass over.
        for (int32_t c = 0; c < chars && at < L; ++c, ++at) s[at] = before, e[at] = before + runs - 1;
        before += runs;
    }
    // Positions beyond the labels' own patterns get the empty range 0..-1.
    for (; at < L; ++at) s[at] = 0, e[at] = -1;
    *start = s, *end = e;
    return kExtOk;
}

namespace {

// The index of the word that occurrence s has at position c; a negative value means that the
// position has no word.
int32_t& target(keyword_match& m, int32_t c, int32_t s) { return m.chars[c].slot_target[s]; }

}  // namespace

// Fills the placeholders (code 0) of each live occurrence with runs, using the words already
// matched as anchors. Gaps before an anchor are filled from right to left, those after the last
// anchor from left to right. One placeholder without a fitting run rejects the occurrence. Runs
// are not reserved, so two occurrences may use the same one.
ocr_status setnumberdata(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                         int32_t word_count, int32_t r, const int32_t* start, const int32_t* end) {
    if (!patterns || !words || !start || !end) return kExtOk;
    // The limit is exclusive, because a run must beat it: r = 400 gives 250, so a gap of 249 fits
    // and 250 does not.
    const int32_t G = r * 250 / 400;
    const auto in_range = [&](int32_t c, int32_t w) { return w >= start[c] && w <= end[c] && w >= 0 && w < word_count; };
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        for (int32_t s = 0; m.slot_matched && s < m.slot_count; ++s) {
            if (m.slot_matched[s] <= 0) continue;
            int32_t last_matched = -1;  // position of the last matched word
            bool rejected = false;
            for (int32_t c = 0; c < m.char_count && !rejected; ++c) {
                const int32_t w = target(m, c, s);
                if (w < 0) continue;
                // Pending placeholders between last_matched and c, right to left.
                ocr_rect right = words[w].box;
                for (int32_t q = c - 1; q > last_matched && !rejected; --q) {
                    // A literal that was not found is passed over; the next gap is then measured
                    // from the last box picked, across the hole.
                    if (m.chars[q].code != 0) continue;
                    int32_t best = G, pick = -1;
                    for (int32_t v = start[q]; v <= end[q]; ++v) {
                        if (!in_range(q, v)) continue;
                        const ocr_rect& b = words[v].box;
                        if (!overlaps_vertically(right, b) || b.right > right.left) continue;
                        // A run must also begin to the right of the previous anchor, otherwise it
                        // would break the reading order of the pattern.
                        if (last_matched >= 0 && b.left < words[target(m, last_matched, s)].box.right) continue;
                        const int32_t gap = right.left - b.right;
                        // The nearest run wins, the lower index on a tie. With right.left = 500, a
                        // run ending at 420 (gap 80) beats one ending at 300 (gap 200).
                        if (gap < best) best = gap, pick = v;
                    }
                    if (pick < 0) rejected = true;
                    else target(m, q, s) = pick, right = words[pick].box;
                }
                last_matched = c;
            }
            if (!rejected && last_matched >= 0) {
                // The tail after the last anchor has no right boundary, so only order, overlap and
                // distance to the previous box count.
                ocr_rect left = words[target(m, last_matched, s)].box;
                for (int32_t q = last_matched + 1; q < m.char_count && !rejected; ++q) {
                    if (m.chars[q].code != 0) continue;
                    int32_t best = G, pick = -1;
                    for (int32_t v = start[q]; v <= end[q]; ++v) {
                        if (!in_range(q, v)) continue;
                        const ocr_rect& b = words[v].box;
                        if (!overlaps_vertically(left, b) || b.left < left.right) continue;
                        const int32_t gap = b.left - left.right;
                        if (gap < best) best = gap, pick = v;
                    }
                    if (pick < 0) rejected = true;
                    else target(m, q, s) = pick, left = words[pick].box;
                }
            }
            // Later steps treat only values above 0 as live, so -1 removes the occurrence without
            // moving the others.
            if (rejected) m.slot_matched[s] = -1;
        }
    }
    return kExtOk;
}

// Handles patterns made of placeholders only, which have no literal to anchor an occurrence. Each
// run allowed at position 0 starts an occurrence of its own, extended to the right by the nearest
// run for each further position. Patterns that already have occurrences or contain a literal are
// left alone.
ocr_status ext_addkeywordonlynumber(keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                                    int32_t word_count, int32_t r, const int32_t* start, const int32_t* end) {
    if (!patterns || !words || !start || !end) return kExtOk;
    const int32_t G = r * 250 / 400;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        if (m.slot_count > 0 || m.char_count <= 0 || !m.chars) continue;
        bool literal = false;
        for (int32_t c = 0; c < m.char_count; ++c) literal |= m.chars[c].code != 0;
        if (literal) continue;
        // The range is clamped to existing words. A range of 5..7 gives three occurrences starting
        // at words 5, 6 and 7; an empty one gives none.
        const int32_t lo = start[0] > 0 ? start[0] : 0, hi = end[0] < word_count ? end[0] : word_count - 1;
        const int32_t slots = hi >= lo ? hi - lo + 1 : 0;
        if (slots == 0) continue;
        free_keyword_slots(&m);
        if (ocr_status st = ext_alloc_match_slots(&m, slots)) return st;
        m.slot_count = slots;
        for (int32_t s = 0; s < slots; ++s) {
            m.slot_parts[s] = 1;
            m.slot_matched[s] = 1;
            target(m, 0, s) = lo + s;
            ocr_rect left = words[lo + s].box;
            for (int32_t c = 1; c < m.char_count; ++c) {
                int32_t best = G, pick = -1;
                for (int32_t v = start[c]; v <= end[c]; ++v) {
                    if (v < 0 || v >= word_count) continue;
                    const ocr_rect& b = words[v].box;
                    if (!overlaps_vertically(left, b) || b.left < left.right) continue;
                    if (b.left - left.right < best) best = b.left - left.right, pick = v;
                }
                if (pick < 0) {
                    m.slot_matched[s] = -1;
                    break;
                }
                target(m, c, s) = pick;
                left = words[pick].box;
            }
        }
    }
    return kExtOk;
}

// Discards occurrences whose neighbouring words lie too far apart. It measures only horizontal
// distance and reads the final targets, so it has to follow the steps that fill the placeholders.
ocr_status checkdatagap(int32_t r, keyword_match* patterns, int32_t pattern_count, const extract_word_entry* words,
                        int32_t word_count, int32_t merge) {
    if (!patterns || !words) return kExtOk;
    const int64_t unit = int64_t(r) * merge / 400;
    for (int32_t p = 0; p < pattern_count; ++p) {
        keyword_match& m = patterns[p];
        for (int32_t s = 0; m.slot_matched && s < m.slot_count; ++s) {
            if (m.slot_matched[s] <= 0) continue;
            int32_t previous = -1, skipped = 0;
            for (int32_t c = 0; c < m.char_count; ++c) {
                const int32_t w = target(m, c, s);
                if (w < 0 || w >= word_count) {
                    ++skipped;
                    continue;
                }
                // Each position without a word widens the allowance by two units, one for the
                // missing character and one for the extra gap. With a unit of 100, direct
                // neighbours may be 100 apart, 300 with one position missing and 500 with two.
                if (previous >= 0 && int64_t(words[w].box.left) - words[previous].box.right > unit * (2 * skipped + 1)) {
                    m.slot_matched[s] = 0;
                    break;
                }
                previous = w;
                skipped = 0;
            }
        }
    }
    return kExtOk;
}

// Turns the live occurrences of the common pattern into the entry's result. Unlike fill_copied, it
// stores pointers to the characters in chars and no copies, so those characters must outlive the
// result.
ocr_status ext_setdataextractinfo(ocr_doc_char* const* chars, int32_t count, const int32_t* areas,
                                  const keyword_value_def* common, ext_data_entry* data) {
    if (!data) return kExtOk;
    release_infos(data);
    if (!common || !common->patterns) return kExtOk;
    const keyword_match& m = common->patterns[0];
    const number_table& t = common->value_numbers;
    const extract_word_entry* words = common->extract_words;
    const int32_t wc = common->extract_word_count;
    int32_t live = 0;
    for (int32_t s = 0; m.slot_matched && s < m.slot_count; ++s) live += m.slot_matched[s] > 0;
    if (live == 0) return kExtOk;
    ext_extract_info* list = ED_ALLOC(ext_extract_info, live);
    if (!list) return kExtNoMemory;
    // Characters of a position's word: a run's in run order, or the single character.
    const auto each_char = [&](int32_t w, auto&& f) {
        if (w < 0 || w >= wc) return;
        const extract_word_entry& e = words[w];
        if (!e.is_number) {
            if (e.target >= 0 && e.target < count) f(e.target, int32_t(e.rank), 1);
            return;
        }
        // For a run, target is an index into the number table, from which next_digit leads on; for
        // a single character it is the index in chars itself. The guard ends the walk should the
        // links form a ring.
        for (int32_t d = e.target, guard = 0; d >= 0 && d < t.digit_count && guard < t.digit_count; d = t.next_digit[d], ++guard)
            if (t.digits[d] < count) f(int32_t(t.digits[d]), int32_t(t.digit_ranks[d]), 2);
    };
    int32_t made = 0;
    ocr_status st = kExtOk;
    for (int32_t s = 0; s < m.slot_count && !st; ++s) {
        if (m.slot_matched[s] <= 0) continue;
        int32_t n = 0;
        // The counting pass uses the same walk as the filling pass below, so the arrays have
        // exactly the size that at reaches.
        for (int32_t c = 0; c < m.char_count; ++c) each_char(m.chars[c].slot_target[s], [&](int32_t, int32_t, int32_t) { ++n; });
        ext_extract_info& x = list[made];
        x.chars = ED_ALLOC(ocr_doc_char*, n);
        x.char_values = ED_ALLOC(int32_t, n);
        x.marks_a = ED_ALLOC(int32_t, m.char_count);
        x.marks_b = ED_ALLOC(int32_t, n);
        int32_t* pages = ED_ALLOC(int32_t, n);
        if (!x.chars || !x.char_values || !x.marks_a || !x.marks_b || !pages) {
            ED_FREE(x.chars), ED_FREE(x.char_values), ED_FREE(x.marks_a), ED_FREE(x.marks_b), ED_FREE(pages);
            x = ext_extract_info{};
            st = kExtNoMemory;
            break;
        }
        // Counted only once its arrays exist; after a failure the list still holds nothing but
        // complete entries.
        ++made;
        if (m.slot_area) x.area = x.e_area = m.slot_area[s];
        int32_t at = 0, from_runs = 0, literals = 0, singles = 0, first = -1, last = -1;
        for (int32_t c = 0; c < m.char_count; ++c) {
            const int32_t w = m.chars[c].slot_target[s];
            if (m.chars[c].code != 0) ++literals;
            each_char(w, [&](int32_t page, int32_t rank, int32_t flag) {
                x.chars[at] = chars[page];
                pages[at] = page;
                x.char_values[at] = rank;
                x.marks_b[at] = flag;
                // A position without a word keeps the zero from the allocation; 1 stands for a
                // single character and 2 for a run.
                x.marks_a[c] = flag;
                from_runs += flag == 2;
                ++at;
            });
            if (w >= 0 && w < wc && !words[w].is_number) {
                ++singles;
                if (first < 0) first = c;
                last = c;
            }
        }
        int32_t span = 0;
        // Counts the literals from the first to the last one found, whether found or not. If first
        // is still -1 the loop does not run.
        for (int32_t c = first; c >= 0 && c <= last; ++c) span += m.chars[c].code != 0;
        x.num = x.mark_b_count = at;
        x.mark_a_count = m.char_count;
        x.w_num = from_runs;
        x.rate = literals ? float(singles) / float(literals) : 1.0f;
        // rate is measured against the literals of the whole pattern, density only within the
        // stretch found. With 3 literals of which the first two were found, rate is 2/3 and
        // density 1; with the first and third found, both are 2/3.
        x.density = first < 0 || span == 0 ? 1.0f : float(singles) / float(span);
        x.lineage = 1;
        x.tate = 0;
        // Distinct areas among the characters (page indexes kept in char_values' order).
        int32_t distinct = 0;
        for (int32_t i = 0; areas && i < at; ++i) {
            bool seen = false;
            // An area counts only at its first appearance: areas 2, 2, 5 give 2. Without area
            // numbers the result stays 0.
            for (int32_t j = 0; j < i && !seen; ++j) seen = areas[pages[j]] == areas[pages[i]];
            distinct += !seen;
        }
        ED_FREE(pages);
        x.cell_no = distinct;
    }
    data->extract_infos = list;
    data->extract_info_count = made;
    return st;
}

// Runs the extraction for one entry. The literals are located and grouped first, then runs are
// built per label, merged into one table and fitted into the placeholders, and the surviving
// occurrences are stored. The first error in st switches off the remaining steps, yet control
// still reaches the cleanup at the end.
ocr_status sub_extract_data(int32_t r, ocr_doc_char** chars, int32_t count, ocr_document_structure* doc,
                            ext_data_entry* data) {
    if (!doc || !data || count < 0) return kExtOk;
    if (data->take_all == 1) return ext_setalldata(chars, count, data);
    if (data->take_all == 2) return ext_setalldatacell(doc, chars, count, data);
    if (!data->labels || data->label_count <= 0) return kExtOk;
    const int32_t n = data->label_count;
    const int32_t merge = merge_of(data);
    // Work records: per label a keyword and a value record with one pattern, and the common
    // value record; all released through the keyword-list release.
    keyword_list labels{};
    keyword_list common{};
    labels.keywords = ED_ALLOC(keyword_def, n);
    labels.value_defs = ED_ALLOC(keyword_value_def, n);
    // The count becomes n only if both arrays exist, and the test of st below uses it as the sign
    // that the allocation worked.
    labels.keyword_count = labels.keywords && labels.value_defs ? n : 0;
    common.keywords = ED_ALLOC(keyword_def, 1);
    common.value_defs = ED_ALLOC(keyword_value_def, 1);
    common.keyword_count = common.keywords && common.value_defs ? 1 : 0;
    ocr_status st = labels.keyword_count && common.keyword_count ? kExtOk : kExtNoMemory;
    for (int32_t i = 0; !st && i < n; ++i) {
        labels.value_defs[i].patterns = ED_ALLOC(keyword_match, 1);
        if (!labels.value_defs[i].patterns) st = kExtNoMemory;
        else labels.value_defs[i].pattern_count = 1;
    }
    keyword_value_def* cv = common.value_defs;
    if (!st) {
        cv->patterns = ED_ALLOC(keyword_match, 1);
        if (!cv->patterns) st = kExtNoMemory;
        else cv->pattern_count = 1;
    }
    if (!st) st = ext_setdateitem(data, cv->patterns);
    ocr_doc_char** own = doc->chars;
    const uint32_t own_count = doc->char_count;
    // The steps below index characters through doc, so it must show chars until the result is
    // stored. There is deliberately no return between here and the restore: errors travel in st.
    doc->chars = chars;
    doc->char_count = uint32_t(count);
    int32_t* areas = nullptr;
    if (!st) {
        areas = ED_ALLOC(int32_t, count);
        if (!areas) st = kExtNoMemory;
        int32_t counter = 0;
        if (areas) keyword_number_areas(doc, doc->root, areas, &counter);
    }
    // Literal characters.
    if (!st) st = extractdate(r, doc, cv, &cv->found.digits, &cv->found.digit_ranks, &cv->found.digit_count);
    if (!st) st = makeextractword(doc, cv);
    if (!st) st = setlabelextractword(cv->extract_words, cv->extract_word_count, cv->patterns, 1);
    if (!st) st = ext_reducelabelextractword(cv->extract_words, cv->extract_word_count, r, cv->patterns, 1);
    if (!st)
        st = consistencyestimationcompany(cv->extract_words, cv->extract_word_count, r, cv->patterns, 1,
                                          data->min_match_permille);
    // Runs per label.
    for (int32_t i = 0; !st && i < n; ++i) {
        keyword_def& k = labels.keywords[i];
        keyword_value_def& v = labels.value_defs[i];
        number_table& t = v.value_numbers;
        // Fills the label's own pattern, whose char_count later decides how many positions of the
        // common pattern belong to this label.
        st = ext_setdateitemhier(data, &k, v.patterns, i);
        if (!st)
            st = extractnumber(r, doc, &k, &t.digits, &t.digit_ranks, &t.digit_count, 1, cv->extract_words,
                               cv->extract_word_count, cv->patterns, 1);
        if (!st)
            st = ext_maketruelink(r, doc, t.digits, t.digit_count, &t.next_digit, &t.prev_digit, &t.number_of,
                                  &t.number_heads, &t.number_count, areas, data->in_cell, merge);
        if (!st)
            checknumberlength(t.next_digit, t.prev_digit, t.number_of, t.number_heads, &t.number_count,
                              data->labels[i].min_length, data->labels[i].max_length);
        // Comes after the length check, because that check renumbers the runs and shrinks their
        // count.
        if (!st) st = setnumbertblarea(doc, &t);
    }
    int32_t* start = nullptr;
    int32_t* end = nullptr;
    if (!st) st = ext_hiertoone(cv, labels.value_defs, n);
    // Must come before the runs are added as words: the ranges start at the current word count.
    if (!st) st = ext_extractwordstartend(&start, &end, cv, labels.value_defs, n);
    if (!st) st = addextractwordnumber(doc, cv);
    if (!st) setnumberdata(cv->patterns, 1, cv->extract_words, cv->extract_word_count, r, start, end);
    // Comes before the gap check, so occurrences made from runs alone must pass it as well.
    if (!st) st = ext_addkeywordonlynumber(cv->patterns, 1, cv->extract_words, cv->extract_word_count, r, start, end);
    if (!st) checkdatagap(r, cv->patterns, 1, cv->extract_words, cv->extract_word_count, merge);
    if (!st && data->in_cell == 1)
        st = checksameareadate(doc, cv->patterns, 1, cv->extract_words, cv->extract_word_count,
                               cv->value_numbers.digits, areas);
    if (!st) st = setkeywordareadate(cv->patterns, 1, cv->extract_words, cv->extract_word_count);
    // Ranks, marks and areas are copied and the characters belong to chars, so the result does not
    // depend on the work records released below.
    if (!st) st = ext_setdataextractinfo(chars, count, areas, cv, data);
    doc->chars = own;
    doc->char_count = own_count;
    ED_FREE(start);
    ED_FREE(end);
    ED_FREE(areas);
    // The run boxes were moved to the common table, so this release no longer finds them and the
    // next one frees them once.
    freekeyword(&labels);
    freekeyword(&common);
    return st;
}
