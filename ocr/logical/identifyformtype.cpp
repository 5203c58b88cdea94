// Form-type identification: the page's text blocks are cut into horizontal runs, every form
// type scores level by level the share of its keywords found in some run, and the form types
// are sorted best first.
#include <algorithm>
#include <vector>

#include "O9ipocrcore.h"
#include "logical_alloc.h"
#include "win32/strings.h"

namespace {

// Largest horizontal distance between a run and the next block, in the units of the block
// rectangles. A gap of exactly 100 still joins.
constexpr int kRunGapMax = 100;
// has_code reads this many candidates of a character without checking a count, so the candidates
// array must hold at least 10 entries.
constexpr int kCandidates = 10;

// Blocks judged to stand side by side, with the union of their rectangles. The block pointers are
// borrowed from the page, which must outlive the run.
struct run {
    std::vector<const ocr_doc_block*> blocks;
    ocr_rect box{};
};

int centre(int top, int bottom) { return top + (bottom - top + 1) / 2; }

// Each centre must lie within the other's vertical extent, so a tall block beside a small one is
// refused unless they are roughly level. A run spanning 100 to 119 has centre 110 and a block
// spanning 105 to 124 has centre 115, so these two pass.
bool joins(const run& r, const ocr_rect& b) {
    const int bc = centre(b.top, b.bottom), rc = centre(r.box.top, r.box.bottom);
    if (bc < r.box.top || bc > r.box.bottom || rc < b.top || rc > b.bottom) return false;
    // A block overlapping the run horizontally wraps to a large gap.
    const uint16_t gap = r.box.right < b.left ? uint16_t(b.left - r.box.right) : uint16_t(r.box.left - b.right);
    return gap <= kRunGapMax;
}

// Blocks are taken in stored order and compared only with the run being built, so a closed run is
// never reopened. A run never crosses an area. A null page gives no runs.
std::vector<run> make_runs(const ocr_document_structure* page) {
    std::vector<run> runs;
    for (uint32_t a = 0; page && page->areas && a < page->area_count; ++a) {
        const ocr_doc_area* area = page->areas[a];
        if (!area) continue;
        run current;
        for (uint32_t k = 0; area->blocks && k < area->block_count; ++k) {
            const ocr_doc_block* b = area->blocks[k];
            // A skipped block does not close the run: its neighbours on both sides can still join.
            if (!b || b->kind != 0) continue;
            if (current.blocks.empty()) {
                current.blocks.push_back(b);
                current.box = b->rect;
            } else if (joins(current, b->rect)) {
                current.blocks.push_back(b);
                current.box.left = std::min(current.box.left, b->rect.left);
                current.box.top = std::min(current.box.top, b->rect.top);
                current.box.right = std::max(current.box.right, b->rect.right);
                current.box.bottom = std::max(current.box.bottom, b->rect.bottom);
            } else {
                runs.push_back(std::move(current));
                current = run{};
                current.blocks.push_back(b);
                current.box = b->rect;
            }
        }
        // An area without usable blocks adds an empty run, which is harmless because found_in
        // fails on it for one or more codes.
        runs.push_back(std::move(current));
    }
    return runs;
}

// The characters of a run that can match: separators and unknown codes are left out.
std::vector<const ocr_doc_char*> run_chars(const run& r) {
    std::vector<const ocr_doc_char*> out;
    for (const ocr_doc_block* b : r.blocks)
        for (uint32_t i = 0; b->chars && i < b->char_count; ++i) {
            const ocr_doc_char* c = b->chars[i];
            if (!c) continue;
            // Only the first candidate decides whether the character is kept; the later ones count
            // only when matching.
            const uint16_t code = c->candidates[0].code;
            if (code == 10 || code == 11 || code == 12 || code >= 0xFFFD) continue;
            out.push_back(c);
        }
    return out;
}

std::vector<uint16_t> string_codes(const char* s) {
    std::vector<uint16_t> codes;
    const BYTE* p = reinterpret_cast<const BYTE*>(s);
    while (p && *p) {
        // A lead byte and its successor form one code, high byte first: 0x82 0xA0 becomes 0x82A0.
        // Testing p[1] keeps a lead byte at the very end from pulling in the terminator and
        // stepping past it. Lead bytes follow the system's ANSI code page.
        if (IsDBCSLeadByte(p[0]) && p[1]) {
            codes.push_back(uint16_t(p[0] << 8 | p[1]));
            p += 2;
        } else {
            codes.push_back(p[0]);
            ++p;
        }
    }
    return codes;
}

bool has_code(const ocr_doc_char* c, uint16_t code) {
    for (int k = 0; k < kCandidates; ++k)
        if (c->candidates[k].code == code) return true;
    return false;
}

// Matches the codes in order; a character may match two consecutive codes.
bool found_in(const std::vector<const ocr_doc_char*>& chars, const uint16_t* codes, size_t n) {
    // Taking the earliest match is enough, since it leaves the most characters for later codes.
    // Other characters may lie between matches. pos stays on the matched character, so the codes
    // A, A are found in a single A.
    size_t pos = 0;
    for (size_t k = 0; k < n; ++k) {
        while (pos < chars.size() && !has_code(chars[pos], codes[k])) ++pos;
        if (pos == chars.size()) return false;
    }
    return true;
}

// The number of the string's n-code combinations found, summed over the runs.
uint64_t pattern_count(const std::vector<uint16_t>& codes, int32_t n,
                       const std::vector<std::vector<const ocr_doc_char*>>& runs) {
    if (codes.empty()) return 0;
    const size_t len = codes.size();
    // n is clamped to 1..len, so a string shorter than n must match with all its codes.
    const size_t take = n < 1 ? 1 : (size_t(n) >= len ? len : size_t(n));
    std::vector<size_t> pick(take);
    std::vector<uint16_t> combo(take);
    uint64_t count = 0;
    for (size_t k = 0; k < take; ++k) pick[k] = k;
    for (;;) {
        for (size_t k = 0; k < take; ++k) combo[k] = codes[pick[k]];
        for (const auto& r : runs)
            if (found_in(r, combo.data(), take)) ++count;
        // Steps to the next combination in ascending order by finding the rightmost index not yet
        // at its limit. With len 4 and take 2, {0,3} has its second index at the limit, so the
        // first rises to 1 and the second restarts at 2, giving {1,2}. After {2,3} k reaches 0 and
        // the loop ends.
        size_t k = take;
        while (k > 0 && pick[k - 1] == len - take + (k - 1)) --k;
        if (k == 0) break;
        ++pick[k - 1];
        for (size_t j = k; j < take; ++j) pick[j] = pick[j - 1] + 1;
    }
    return count;
}

// Without a match count, one code of a string found in one run is enough for the keyword.
int32_t keyword_n(const ls_formtype_keyword* kw) {
    return kw->match && kw->match->count ? kw->match->count->n : 1;
}

// Pools the keywords of all entries at this level and returns the share found in thousandths,
// rounded down: 2 of 3 gives 666. One matching string finds a keyword; a keyword without strings
// still counts in the total.
uint32_t level_score(const ls_formtype* type, int32_t level, const std::vector<std::vector<const ocr_doc_char*>>& runs,
                     bool* has_entries) {
    uint32_t keywords = 0, found = 0;
    *has_entries = false;
    for (int32_t e = 0; type->entries && e < type->entry_count; ++e) {
        const ls_formtype_entry* entry = type->entries[e];
        if (!entry || entry->level != level) continue;
        *has_entries = true;
        for (int32_t k = 0; entry->keywords && k < entry->keyword_count; ++k) {
            const ls_formtype_keyword* kw = entry->keywords[k];
            if (!kw) continue;
            ++keywords;
            bool any = false;
            for (int32_t s = 0; !any && kw->strings && s < kw->string_count; ++s)
                any = pattern_count(string_codes(kw->strings[s]), keyword_n(kw), runs) != 0;
            if (any) ++found;
        }
    }
    return keywords ? found * 1000u / keywords : 0u;
}

// The last stored score: the scores add up, so it is the greatest slot.
uint32_t last_score(const ls_formtype* t, int32_t slots) {
    uint32_t best = 0;
    for (int32_t k = 0; t->scores && k < slots; ++k) best = std::max(best, t->scores[k]);
    return best;
}

}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_identify_formtype(uint32_t, uint32_t, const ocr_document_structure* page,
                                                            ls_formtype_list* forms) try {
    if (!forms || forms->count <= 0 || !forms->types) return 0;
    try {
        std::vector<std::vector<const ocr_doc_char*>> runs;
        for (const run& r : make_runs(page)) runs.push_back(run_chars(r));
        int32_t top = -1;
        for (int32_t f = 0; f < forms->count; ++f) {
            const ls_formtype* t = forms->types[f];
            for (int32_t e = 0; t && t->entries && e < t->entry_count; ++e)
                if (t->entries[e]) top = std::max(top, t->entries[e]->level);
        }
        // Every type gets the same number of slots, one per level from 0 to the highest in the
        // whole list, which lets the sort read any type's scores with one bound. Negative levels
        // are never scored.
        const int32_t slots = top + 1;
        for (int32_t f = 0; f < forms->count; ++f) {
            ls_formtype* t = forms->types[f];
            if (!t) continue;
            t->scored_levels = 0;
            // Any earlier array is overwritten, so call zuvo_ocr_identify_formtype_free_data
            // before identifying with the same list again.
            if (!(t->scores = LS_ALLOC(uint32_t, slots > 0 ? slots : 1))) return 0x10001u;
            uint32_t previous = 0;
            for (int32_t j = 0; j < slots; ++j) {
                bool has_entries = false;
                const uint32_t score = level_score(t, j, runs, &has_entries);
                if (!has_entries) continue;  // a gap keeps the sum so far
                // A level with entries but no keyword found ends the type's scoring, so higher
                // levels add nothing. With level scores 1000, 500, no entries, 333, the slots
                // written are 1000, 1500 and 1833, and scored_levels is 3.
                if (score == 0) break;
                previous = t->scores[j] = score + previous;
                ++t->scored_levels;
            }
        }
        if (!(forms->sorted = LS_ALLOC(ls_formtype*, forms->count))) return 0x10001u;
        std::copy(forms->types, forms->types + forms->count, forms->sorted);
        // More scored levels beat a higher sum. Ties keep the order of types, and null types rank
        // with the unscored ones. When la equals lb, la > 0 also proves both pointers non-null
        // before last_score reads them.
        std::stable_sort(forms->sorted, forms->sorted + forms->count, [slots](const ls_formtype* a, const ls_formtype* b) {
            const int32_t la = a ? a->scored_levels : 0, lb = b ? b->scored_levels : 0;
            if (la != lb) return la > lb;
            return la > 0 && last_score(a, slots) > last_score(b, slots);
        });
    } catch (const std::bad_alloc&) {
        return 0x10001u;
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_identify_formtype_free_data(ls_formtype_list* forms) try {
    if (!forms) return 0;
    // Walks types rather than sorted, so scores are released even if identification stopped before
    // sorted was built. The types themselves are left alone, and clearing each pointer keeps a
    // type listed twice from having its array freed twice.
    for (int32_t f = 0; forms->types && f < forms->count; ++f)
        if (ls_formtype* t = forms->types[f]) {
            LS_FREE(t->scores);
            t->scores = nullptr;
        }
    LS_FREE(forms->sorted);
    forms->sorted = nullptr;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
