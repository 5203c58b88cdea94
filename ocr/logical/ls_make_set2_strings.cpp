// Excluded mark lines and dotted runs of the version-2 pipeline, and the essential and
// prohibited string checks over a keyword and its neighbourhood.
#include <string.h>

#include <algorithm>
#include <vector>

#include "bookingarea.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "win32/mbstring.h"

namespace {

// Most distinct layout areas the item neighbourhood gathers from the keyword's span; needing one
// more ends it with status 1.
constexpr int32_t kAreaLimit = 100;
constexpr int32_t kItemGap = 100;  // an item neighbourhood is cut at gaps above this

// Asks for a real extent on both axes, so a rectangle with right equal to left has no box.
// has_corner below is looser and lets such a flat rectangle through.
bool has_box(const ocr_rect& r) { return r.right > r.left && r.bottom > r.top; }
bool has_corner(const ocr_rect& r) { return r.right != 0 && r.bottom != 0; }


const ls_attr_string* string_attr(const ls_attribute* a) { return a ? a->string : nullptr; }

// A mark string (one character of one or two bytes) read by a candidate code.
bool code_is(uint16_t code, const char* mark) {
    if (!mark) return false;
    // The length is capped at 2, so an empty mark gives 0 and matches nothing, while a longer mark
    // is judged by its first two bytes. A code of 0x8141 needs the bytes 0x81 0x41; a code with a
    // zero high byte needs a mark of exactly one byte.
    const size_t n = strnlen(mark, 2);
    const uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code & 0xFF);
    if (lead) return n == 2 && uint8_t(mark[0]) == lead && uint8_t(mark[1]) == trail;
    return n == 1 && uint8_t(mark[0]) == trail;
}

// One of the first `depth` candidates below the score limit reads one of the marks.
bool reads_mark(const ocr_doc_char* c, int32_t depth, uint32_t limit, char* const* marks, int32_t count) {
    // A depth of zero or less examines nothing, and no depth reaches past the tenth candidate.
    for (int32_t d = 0; d < std::min(depth, 10); ++d) {
        const ocr_candidate& k = c->candidates[d];
        // The comparison is strict, so a limit of 0 rejects each candidate and no mark can be
        // read.
        if (k.distance >= limit) continue;
        for (int32_t m = 0; marks && m < count; ++m)
            if (code_is(k.code, marks[m])) return true;
    }
    return false;
}

// A comma counts as a dot here, so a run may mix the two.
bool reads_dot(const ocr_doc_char* c, int32_t depth, uint32_t limit) {
    static char dot[] = ".", comma[] = ",";
    static char* const marks[] = {dot, comma};
    return reads_mark(c, depth, limit, marks, 2);
}

ocr_rect box_of(ocr_doc_char* const* chars, int32_t from, int32_t to) {
    // Starts inverted so that the first boxed character sets all four sides. The range excludes
    // `to`, and a range without a boxed character returns this inverted rectangle.
    ocr_rect r{0xFFFF, 0xFFFF, 0, 0};
    for (int32_t i = from; i < to; ++i) {
        if (!chars[i] || !has_box(chars[i]->rect)) continue;
        r.left = std::min(r.left, chars[i]->rect.left);
        r.top = std::min(r.top, chars[i]->rect.top);
        r.right = std::max(r.right, chars[i]->rect.right);
        r.bottom = std::max(r.bottom, chars[i]->rect.bottom);
    }
    return r;
}

ocr_rect line_box(const ocr_doc_line* l) {
    return {uint16_t(l->x1), uint16_t(l->y1), uint16_t(l->x2), uint16_t(l->y2)};
}

// The layout area of a character's text line.
const ocr_doc_block* line_area(const ocr_doc_char* c) { return c && c->line ? c->line->block : nullptr; }

// The string searched in the keyword's characters (null positions skipped). The item form
// restarts one character after a failed run's first, the data form at the next character.
bool essential_found(const ls_keyword* k, const char* text, int32_t depth, bool item) {
    const int32_t length = int32_t(strlen(text));
    // An empty text counts as not found; without this test there would be no byte to compare.
    if (length == 0) return false;
    // p counts the bytes of the text matched so far, not characters, because one character can
    // consume one or two of them.
    int32_t p = 0, run_start = 0;
    for (int32_t i = 0; i < k->num; ++i) {
        const ocr_doc_char* c = k->chars[i];
        if (!c) continue;
        const int32_t n = ls_char_reads(c, text, length, p, depth, true);
        if (n) {
            if (p == 0) run_start = i;
            p += n;
            if (p >= length) return true;
        } else if (p) {
            p = 0;
            // The loop increment then moves to run_start + 1. With the text "AB" over the
            // characters A, A, B, the item form retries the second A and finds the text; the data
            // form goes on to B with p = 0 and does not. run_start grows with each retry, so the
            // loop ends.
            if (item) i = run_start;
        }
    }
    return false;
}

// Each list must have at least one of its texts in the keyword: texts within a list are
// alternatives, the lists are joint demands. Lists that are null or have no texts demand nothing.
ocr_status essential(ls_keyword* k, int32_t count, ls_attr_text_group* const* lists, bool item) {
    if (!k || !lists) return 0;
    const ls_attr_string* s = string_attr(ls_keyword_attributes(k));
    // Without string attributes the depth is 0, no character can be read, and a list with texts
    // marks the keyword.
    const int32_t depth = s ? s->f22 : 0;
    for (int32_t l = 0; l < count; ++l) {
        const ls_attr_text_group* g = lists[l];
        if (!g || g->count <= 0 || !g->texts) continue;
        bool found = false;
        for (int32_t t = 0; t < g->count && !found; ++t) found = g->texts[t] && essential_found(k, g->texts[t], depth, item);
        // The mark is set just on a keyword that has none yet, so a reason recorded earlier stays
        // as it is.
        if (!found && k->flags == 0) k->flags |= 0x8u;
    }
    return 0;
}

ocr_status prohibited(const ocr_document_structure* doc, ls_state* state, ls_keyword* k, const char* text, bool item) {
    if (!k || !text || !*text) return 0;
    // Both buffers have the size that ls_keyword_neighbourhood checks before it stores an entry,
    // so they must not be made smaller than that limit.
    std::vector<const ocr_doc_char*> chars(kLsKeywordCharLimit);
    std::vector<uint16_t> marks(kLsKeywordCharLimit);
    int32_t n = 0;
    const ocr_status st = item ? ls_keyword_neighbourhood_item(doc, state, k, chars.data(), marks.data(), &n)
                               : ls_keyword_neighbourhood_data(doc, state, k, chars.data(), marks.data(), &n);
    // A failed neighbourhood is passed on before the keyword's flags are touched.
    if (st) return st;
    const ls_attr_string* s = string_attr(ls_keyword_attributes(k));
    const int32_t depth = s ? s->f21 : 0;
    // ls_char_reads takes a limit of 0 as no limit at all. That suits the item form, but a data
    // limit of 0 means the opposite and has to be caught by `none` below.
    const uint32_t limit = item || !s ? 0 : uint32_t(s->f19);
    const int32_t length = int32_t(strlen(text));
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ocr_doc_char* c = chars[size_t(i)];
        if (!c) continue;
        // d is the index of the last candidate to examine. For a character of the keyword itself
        // it is lowered to the stored char_values entry: with depth 5 and a stored 1, only
        // candidates 0 and 1 are read. A negative stored value reads none.
        int32_t d = depth - 1;
        for (int32_t j = 0; j < k->num; ++j)
            if (k->chars[j] == c && k->char_values) d = std::min(d, k->char_values[j]);
        // The data form passes over candidates scoring at or above the limit (a limit of 0
        // admits none); the item form has no limit.
        const bool none = d < 0 || (!item && limit == 0);
        const int32_t m = none ? 0 : ls_char_reads(c, text, length, p, d + 1, true, limit);
        // A miss drops the run, and the missing character is not tried again as a new start. Null
        // positions were skipped above and leave the run open.
        p = m ? p + m : 0;
        // The text is not empty here, so length is at least 1 and p = 0 cannot pass as a match.
        if (p >= length) {
            if (k->flags == 0) k->flags = 0x4u;
            return 0;
        }
    }
    return 0;
}

// Cuts the sequence at gaps wider than `gap` after the keyword's last character and drops
// what lies before the last such gap ahead of its first.
void cut_at_gaps(const ocr_doc_char** chars, uint16_t* marks, int32_t* count, int32_t gap) {
    // Positions marked 1 are the keyword's own characters; first and last bound them. Gaps between
    // the two are not tested, so the keyword is not split.
    int32_t n = *count, first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i)
        if (marks[i] == 1) {
            if (first < 0) first = i;
            last = i;
        }
    // With no keyword position there is nothing to anchor the cut, and the sequence stays whole.
    if (first < 0) return;
    // The gap runs from the right edge of one entry to the left edge of the next, in signed
    // arithmetic, so overlapping boxes give a negative gap and do not cut. Entries must not be
    // null.
    for (int32_t i = last + 1; i < n; ++i)
        if (int32_t(chars[i]->rect.left) - chars[i - 1]->rect.right > gap) {
            n = i;
            break;
        }
    // The last wide gap wins. With first = 3 and wide gaps before positions 1 and 2, cut is 2 and
    // positions 0 and 1 go. cut is at most first, so the keyword survives.
    int32_t cut = 0;
    for (int32_t i = 1; i <= first; ++i)
        if (int32_t(chars[i]->rect.left) - chars[i - 1]->rect.right > gap) cut = i;
    if (cut) {
        // Source and target overlap, hence memmove; both arrays move by the same amount to keep
        // each mark beside its character.
        std::memmove(chars, chars + cut, size_t(n - cut) * sizeof(*chars));
        std::memmove(marks, marks + cut, size_t(n - cut) * sizeof(*marks));
        n -= cut;
    }
    *count = n;
}

}  // namespace

// Returns attributes only when exactly one of the two groups is set and its candidate is present.
// Both groups or neither gives null, which callers must handle. The result points into the
// candidate and is not a copy.
const ls_attribute* ls_keyword_attributes(const ls_keyword* k) {
    if (!k) return nullptr;
    if (k->item_group && !k->data_group && k->item_group->candidate.item) return &k->item_group->candidate.item->attributes;
    if (k->data_group && !k->item_group && k->data_group->candidate.data) return &k->data_group->candidate.data->attributes;
    return nullptr;
}

// Returns how many bytes of the text at p the character accounts for: 2 for a matched byte pair, 1
// for a single byte, 0 for no match. The scan does not stop at a match, so the last matching
// candidate decides: a one-byte match at candidate 0 and a pair at candidate 1 give 2.
int32_t ls_char_reads(const ocr_doc_char* c, const char* text, int32_t length, int32_t p, int32_t depth,
                      bool full_width, uint32_t score_limit) {
    if (!c || !text || p < 0 || p >= length) return 0;
    int32_t found = 0;
    const uint8_t b0 = uint8_t(text[p]);
    for (int32_t d = 0; d < std::min(depth, 10); ++d) {
        const ocr_candidate& k = c->candidates[d];
        if (score_limit && k.distance >= score_limit) continue;
        const uint8_t lead = uint8_t(k.code >> 8), trail = uint8_t(k.code & 0xFF);
        if (lead) {
            // The bound on p + 1 keeps a pair from being matched against half a character at the
            // end of the text. Failing a pair, a two-byte code may still equal the full-width form
            // of the single byte b0, and then it consumes one byte.
            if (p + 1 < length && b0 == lead && uint8_t(text[p + 1]) == trail)
                found = 2;
            else if (full_width && k.code == _mbbtombc(b0))
                found = 1;
        } else if (trail == b0) {
            found = 1;
        }
    }
    return found;
}

ocr_status ls_make_set2_exclude_mark_lines(ocr_document_structure* doc, const ls_attribute* defaults, ls_state* state) {
    const ls_attr_general* g = defaults ? defaults->general : nullptr;
    const ls_attr_string* s = defaults ? defaults->string : nullptr;
    // An f6 of zero switches the whole pass off; otherwise a line needs more than f6 characters to
    // be looked at.
    if (!doc || !g || uint32_t(g->f6) == 0) return 0;
    const uint32_t min_length = uint32_t(g->f6);
    const int32_t depth = s ? s->f17 : 0;
    const uint32_t limit = s ? uint32_t(s->f20) : 0;
    for (uint32_t l = 0; doc->lines && l < doc->line_count; ++l) {
        const ocr_doc_line* line = doc->lines[l];
        if (!line || !line->chars || line->char_count <= min_length) continue;
        int32_t boxed = 0, marked = 0;
        for (uint32_t i = 0; i < line->char_count; ++i) {
            const ocr_doc_char* c = line->chars[i];
            // Characters without a box count on neither side of the ratio.
            if (!c || !has_box(c->rect)) continue;
            ++boxed;
            if (reads_mark(c, depth, limit, g->chars, g->char_count)) ++marked;
        }
        // Both tests are strict and both must hold. With f4 = 0.5 and f5 = 3, a line of 10 boxed
        // characters needs 6 marks and one of 6 needs 4. With both parameters zero no line is
        // excluded, where a single mark would otherwise be enough.
        if ((g->f4 != 0.0f || g->f5 != 0) && float(marked) > float(boxed) * g->f4 && marked > g->f5)
            if (ocr_status st = ls_state_add_excluded(state, line_box(line))) return st;
    }
    return 0;
}

ocr_status ls_make_set2_find_dotted_run(ocr_doc_char* const* chars, int32_t count, const ls_attribute* defaults,
                                        ls_state*, int32_t* found, ocr_rect* rect) {
    // Cleared ahead of the argument checks, so that an early return reads as no run found.
    if (found) *found = 0;
    const ls_attr_general* g = defaults ? defaults->general : nullptr;
    const ls_attr_string* s = defaults ? defaults->string : nullptr;
    if (!chars || !g || !found || !rect) return 0;
    const int32_t depth = s ? s->f17 : 0;
    const uint32_t limit = s ? uint32_t(s->f20) : 0;
    // prev and prev2 tell whether the last two boxed characters were dots. A run closes only after
    // two others in a row, so a single stray character inside it is tolerated.
    bool open = false, prev = false, prev2 = false;
    int32_t start = 0, best = -1, best_start = 0, best_end = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!chars[i] || !has_box(chars[i]->rect)) continue;
        const bool dot = reads_dot(chars[i], depth, limit);
        if (dot && !prev && !prev2) {
            open = true;  // opens a run, or restarts an open one
            start = i;
        } else if (open && !dot && !prev && prev2) {
            open = false;
            // i is the second character after the dots, so the end i - 1 is exclusive. Dots at 2
            // to 6 followed by others at 7 and 8 close at i = 8 with a length of 5. Lengths count
            // array positions, unboxed ones included, and the earlier of two equal runs is kept.
            if ((i - 1) - start > best) best = (i - 1) - start, best_start = start, best_end = i - 1;
        }
        prev2 = prev;
        prev = dot;
    }
    if (open && (count - 1) - start > best) best = (count - 1) - start, best_start = start, best_end = count - 1;
    // The run must be longer than f5, and an f5 of zero or less reports nothing. With f5 = 4 the
    // run of 5 above passes.
    if (g->f5 > 0 && g->f5 < best) {
        *found = 1;
        *rect = box_of(chars, best_start, best_end);
    }
    return 0;
}

ocr_status ls_make_set2_exclude_dotted_runs(ocr_document_structure* doc, const ls_attribute* defaults,
                                            ls_state* state) {
    const ls_attr_general* g = defaults ? defaults->general : nullptr;
    if (!doc || !g || uint32_t(g->f6) == 0) return 0;
    for (uint32_t l = 0; doc->lines && l < doc->line_count; ++l) {
        const ocr_doc_line* line = doc->lines[l];
        if (!line || !line->chars || line->char_count <= uint32_t(g->f6)) continue;
        int32_t found = 0;
        ocr_rect r{};
        // At most one run for each line comes back, the longest, and just its box is excluded
        // rather than the whole line.
        ls_make_set2_find_dotted_run(line->chars, int32_t(line->char_count), defaults, state, &found, &r);
        if (found)
            if (ocr_status st = ls_state_add_excluded(state, r)) return st;
    }
    return 0;
}

ocr_status ls_make_set2_essential_item(ls_keyword* k, int32_t count, ls_attr_text_group* const* lists) {
    return essential(k, count, lists, true);
}
ocr_status ls_make_set2_essential_data(ls_keyword* k, int32_t count, ls_attr_text_group* const* lists) {
    return essential(k, count, lists, false);
}
// The item form searches a neighbourhood cut at a fixed gap and at foreign layout areas, and
// examines candidates whatever their score.
ocr_status ls_make_set2_prohibited_item(const ocr_document_structure* doc, ls_state* state, ls_keyword* k,
                                        const char* text) {
    return prohibited(doc, state, k, text, true);
}
// The data form cuts its neighbourhood at the gap from the attributes alone and applies the score
// limit f19.
ocr_status ls_make_set2_prohibited_data(const ocr_document_structure* doc, ls_state* state, ls_keyword* k,
                                        const char* text) {
    return prohibited(doc, state, k, text, false);
}

ocr_status ls_keyword_neighbourhood(const ocr_document_structure* doc, ls_state*, const ls_keyword* k,
                                    const ocr_doc_char** chars, uint16_t* marks, int32_t* count) {
    *count = 0;
    if (!k || !chars || !marks) return 0;
    int32_t n = 0;
    // The keyword's characters go in first, marked 1, in their own order; later insertions are
    // placed relative to them. Overflow returns 1 with the count still 0.
    for (int32_t i = 0; k->chars && i < k->num; ++i) {
        if (!k->chars[i]) continue;
        if (n >= kLsKeywordCharLimit) return 1;
        chars[n] = k->chars[i];
        marks[n++] = 1;
    }
    const ls_attribute* a = ls_keyword_attributes(k);
    const int32_t t = a && a->cell ? a->cell->f4 : 0;
    // n > 0 guards the chars[0] and chars[n - 1] used below; a keyword without characters has no
    // neighbourhood.
    for (uint32_t d = 0; doc && doc->chars && n > 0 && d < doc->char_count; ++d) {
        const ocr_doc_char* c = doc->chars[d];
        if (!c || !has_corner(c->rect)) continue;
        if (!(k->area.top < c->rect.bottom && c->rect.top < k->area.bottom)) continue;
        bool covered = false;
        // A character whose box largely coincides with one already listed is left out. This keeps
        // the keyword's own characters, met again in the document, from being entered twice.
        for (int32_t m = 0; m < n && !covered; ++m) {
            uint16_t oa = 0, ob = 0;
            ls_rect_shares(c->rect, chars[m]->rect, &oa, &ob);
            covered = oa > 850 || ob > 850;
        }
        if (covered) continue;
        const int32_t left = c->rect.left, right = c->rect.right;
        // Finds the slot between two neighbours, allowing an overlap of less than t on each side.
        // With t = 5 and neighbours ending at 100 and starting at 130, a box from 97 to 133 fits;
        // one starting at 90 does not. When several slots fit the last one holds, and with none
        // the character is dropped.
        int32_t place = -1;
        if (right < chars[0]->rect.left + t) place = 0;
        for (int32_t m = 1; m < n; ++m)
            if (chars[m - 1]->rect.right < left + t && right < chars[m]->rect.left + t) place = m;
        if (chars[n - 1]->rect.right < left + t) place = n;
        if (place < 0) continue;
        if (n >= kLsKeywordCharLimit) return 1;
        std::memmove(chars + place + 1, chars + place, size_t(n - place) * sizeof(*chars));
        std::memmove(marks + place + 1, marks + place, size_t(n - place) * sizeof(*marks));
        chars[place] = c;
        marks[place] = 0;
        ++n;
    }
    *count = n;
    return 0;
}

ocr_status ls_keyword_neighbourhood_data(const ocr_document_structure* doc, ls_state* state, const ls_keyword* k,
                                         const ocr_doc_char** chars, uint16_t* marks, int32_t* count) {
    if (ocr_status st = ls_keyword_neighbourhood(doc, state, k, chars, marks, count)) return st;
    const ls_attr_string* s = string_attr(ls_keyword_attributes(k));
    // Without string attributes the gap is 0, and then even one unit of space beside the keyword
    // cuts.
    cut_at_gaps(chars, marks, count, s ? s->data_merge_param : 0);
    return 0;
}

ocr_status ls_keyword_neighbourhood_item(const ocr_document_structure* doc, ls_state* state, const ls_keyword* k,
                                         const ocr_doc_char** chars, uint16_t* marks, int32_t* count) {
    if (ocr_status st = ls_keyword_neighbourhood(doc, state, k, chars, marks, count)) return st;
    cut_at_gaps(chars, marks, count, kItemGap);
    int32_t n = *count, first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i)
        if (marks[i] == 1) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return 0;
    std::vector<const ocr_doc_block*> areas;
    // Unmarked characters lying between the keyword's first and last also contribute their areas.
    for (int32_t i = first; i <= last; ++i) {
        const ocr_doc_block* a = line_area(chars[i]);
        if (!a || std::find(areas.begin(), areas.end(), a) != areas.end()) continue;
        if (int32_t(areas.size()) >= kAreaLimit) return 1;
        areas.push_back(a);
    }
    // No character in the span belongs to a line with an area, so the area is chosen by position
    // instead. If that yields nothing, areas stays empty and each neighbour that has an area
    // counts as foreign.
    if (areas.empty()) {
        const ocr_doc_block* picked = nullptr;
        int32_t picked_count = 0;
        ls_pick_area_of_chars(doc, &picked, &picked_count, chars + first, last - first + 1);
        if (picked) areas.push_back(picked);
    }
    // A character without a layout area is not foreign and does not cut the sequence.
    const auto foreign = [&](const ocr_doc_char* c) {
        const ocr_doc_block* a = line_area(c);
        return a && std::find(areas.begin(), areas.end(), a) == areas.end();
    };
    for (int32_t i = last + 1; i < n; ++i)
        if (foreign(chars[i])) {
            n = i;
            break;
        }
    // Keeps what follows the last foreign character before the keyword; cut is at most first, so
    // the keyword itself stays.
    int32_t cut = 0;
    for (int32_t i = 0; i < first; ++i)
        if (foreign(chars[i])) cut = i + 1;
    if (cut) {
        std::memmove(chars, chars + cut, size_t(n - cut) * sizeof(*chars));
        std::memmove(marks, marks + cut, size_t(n - cut) * sizeof(*marks));
        n -= cut;
    }
    *count = n;
    return 0;
}

// Picks the most closely fitting block that holds the characters' common box. The outputs are
// written only when a block is picked, so callers must preset them.
ocr_status ls_pick_area_of_chars(const ocr_document_structure* doc, const ocr_doc_block** area, int32_t* area_count,
                                 const ocr_doc_char* const* chars, int32_t count) {
    if (!doc || !doc->root || !area || !chars || count <= 0) return 0;
    ocr_rect box{0xFFFF, 0xFFFF, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        if (!chars[i]) continue;
        box.left = std::min(box.left, chars[i]->rect.left);
        box.top = std::min(box.top, chars[i]->rect.top);
        box.right = std::max(box.right, chars[i]->rect.right);
        box.bottom = std::max(box.bottom, chars[i]->rect.bottom);
    }
    // The page (entry 0, no block record) and its blocks; blocks keep no excluded parts.
    const ocr_doc_area* page = doc->root;
    bool have = false;
    ocr_rect kept_rect{};
    const ocr_doc_block* kept = nullptr;
    // Index 0 stands for the page and a for blocks[a - 1], so the page competes even when there
    // are no blocks.
    for (uint32_t a = 0; a <= (page->blocks ? page->block_count : 0); ++a) {
        const ocr_doc_block* b = a ? page->blocks[a - 1] : nullptr;
        if (a && !b) continue;
        const ocr_rect r = b ? b->rect : page->rect;
        uint16_t share = 0, other = 0;
        ls_rect_shares(box, r, &share, &other);
        // Signed, because the shares of several hints are subtracted and may together exceed the
        // page's own share.
        int32_t inside = share;
        for (int32_t h = 0; !b && page->hints && h < page->hint_count; ++h) {
            uint16_t hs = 0, ho = 0;
            ls_rect_shares(box, page->hints[h], &hs, &ho);
            inside -= hs;
        }
        if (inside <= 850) continue;
        if (have) {
            uint16_t of_kept = 0, of_later = 0;
            ls_rect_shares(kept_rect, r, &of_kept, &of_later);
            // A later entry replaces the kept one when their overlap fills less of the kept
            // rectangle than of the later, that is, when the later one is smaller. A block filling
            // 60 per mille of the page but lying fully inside it wins over the page; equal shares
            // keep the earlier entry.
            if (!(of_kept < of_later)) continue;
        }
        have = true;
        kept_rect = r;
        kept = b;
    }
    // When the page itself wins, kept is null and the caller sees no pick.
    if (kept) {
        *area = kept;
        if (area_count) *area_count = 1;
    }
    return 0;
}
