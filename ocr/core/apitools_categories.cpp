/*
 * Decides which character codes a call may yield, by turning category bits into ranges of class
 * indices and looking up the codes of those classes. The three dictionary parts share one
 * class_codes array, so a part's ranges count from its own first class and need the class counts
 * of the earlier parts added. One route marks the permitted codes in a table and derives a class
 * bitmap from it; the other tests finished candidates one by one and closes the gaps. Both also
 * admit the codes of an explicit list.
 */
#include "apitools_categories.h"

#include <string.h>

#include "globaldata.h"
#include "memcorewrapper.h"

namespace {
// The class-index base of each part.
int part_base(const ocr_dictionary_set* d, int part) {
    // With class counts 100, 50 and 30 the bases are 0, 100 and 150.
    int base = 0;
    for (int p = 0; p < part; ++p) base += d->parts[p].class_count;
    return base;
}

// The part whose classes hold the index base (for clipping ranges that the dictionary
// files give: they may pass the part's class count).
int part_limit(const ocr_dictionary_set* d, int base) {
    // With class counts 100, 50 and 30, index 120 gives 150, the end of the second part. An index
    // past all parts gives the total, 180, which leaves the caller's loop empty.
    int b = 0;
    for (int p = 0; p < 3; ++p) {
        if (base < b + d->parts[p].class_count) return b + d->parts[p].class_count;
        b += d->parts[p].class_count;
    }
    return b;
}

// The keys each category bit selects in the tests of this module.
struct bit_keys {
    uint32_t bit;
    int keys[3];
    // Unused slots of keys are 0, which is itself a valid key, so loops must stop at key_count.
    int key_count;
};
// Bits 0x10000 to 0x40000 are absent because they select dictionary parts in the option word; see
// apitools_code_allowed.
const bit_keys kBitKeys[] = {
    {0x1, {OCR_KEY_KANJI}, 1},
    {0x2, {OCR_KEY_NUM_F}, 1},
    {0x4, {OCR_KEY_ALPH_UPPERF}, 1},
    {0x8, {OCR_KEY_ALPH_LOWERF}, 1},
    {0x10, {OCR_KEY_KATAKANA_COMF, OCR_KEY_KATAKANA_F, OCR_KEY_KATAKANA_T}, 3},
    {0x20, {OCR_KEY_HIRAGANA_COMF, OCR_KEY_HIRAGANA_F, OCR_KEY_HIRAGANA_T}, 3},
    {0x40, {OCR_KEY_SYMBOL_COM_F, OCR_KEY_SYMBOL_F, OCR_KEY_SYMBOL_T}, 3},
    {0x80, {OCR_KEY_NUMH}, 1},
    {0x100, {OCR_KEY_ALPH_UPPERH}, 1},
    {0x200, {OCR_KEY_ALPH_LOWERH}, 1},
    {0x400, {OCR_KEY_KATAKANA_H}, 1},
    {0x800, {OCR_KEY_HIRAGANA_H}, 1},
    {0x1000, {OCR_KEY_SYMBOL_H}, 1},
    {0x2000, {OCR_KEY_RESERVE1}, 1},
    {0x4000, {OCR_KEY_RESERVE2}, 1},
    {0x8000, {OCR_KEY_RESERVE3}, 1},
    {0x80000, {OCR_KEY_KANJI2}, 1},
};

// A range word holds the start in its low half and the exclusive end in its high half: 0x00300010
// covers classes 16 to 47.
int range_start(uint32_t r) { return static_cast<int>(r & 0xffff); }
int range_end(uint32_t r) { return static_cast<int>(r >> 16); }

// Codes at which filtering stops: 0 for an unused place, the controls 10 to 12, the spaces 32 and
// 0x8140 (full-width in Shift JIS), and the marks from 0xfffd up.
bool is_stop_code(uint16_t code) {
    return code == 0 || code == 10 || code == 11 || code == 12 || code == 32 || code == 0x8140 || code >= 0xfffd;
}

// Filters ten (or length) candidate places in place.
void filter_places(ocr_candidate* c, int places, uint32_t option, const uint16_t* list, int listCount,
                   const ocr_work_area* work) {
    // A refused entry is removed, the later ones move up in their old order, and the last place
    // becomes code 0 with distance 0xffff. The index stays put after a removal so that the entry
    // moved in is tested next. If only B is refused, A B C becomes A C 0, and the zero then ends
    // the loop.
    int i = 0;
    while (i < places) {
        // Places after the first stop code are left as they are, without a test.
        if (is_stop_code(c[i].code)) break;
        if (apitools_code_allowed(c[i].code, option, list, listCount, work)) {
            ++i;
            continue;
        }
        memmove(&c[i], &c[i + 1], sizeof(ocr_candidate) * static_cast<size_t>(places - i - 1));
        c[places - 1].code = 0;
        c[places - 1].distance = 0xffff;
    }
    // No candidate survived, or the list was empty from the start. The first place gets a visible
    // mark instead of 0; option bit 0x40000000 chooses which one.
    if (places > 0 && c[0].code == 0) {
        c[0].code = (option & 0x40000000u) ? 0xffff : 0xfffd;
        c[0].distance = 0xffff;
    }
}
}  // namespace

bool apitools_code_in_range(uint16_t code, int first, int end, const ocr_work_area* work) {
    if (!work || !work->dictionaries || !work->dictionaries->class_codes || first < 0) return false;
    const ocr_dictionary_set* d = work->dictionaries;
    // The start already includes the part's base, so it tells which part the range lies in. An end
    // that runs on into the next part's classes is cut there.
    int limit = part_limit(d, first);
    if (end > limit) end = limit;
    for (int i = first; i < end; ++i)
        if (d->class_codes[i] == code) return true;
    return false;
}

bool apitools_code_in_categories(uint16_t code, const uint32_t* ranges, uint32_t bits, int base,
                                 const ocr_work_area* work) {
    for (const bit_keys& b : kBitKeys) {
        if (!(bits & b.bit)) continue;
        for (int k = 0; k < b.key_count; ++k) {
            // Ranges are relative to their part; the base turns them into indices of the shared
            // class array.
            uint32_t r = ranges[b.keys[k]];
            if (apitools_code_in_range(code, base + range_start(r), base + range_end(r), work)) return true;
        }
    }
    return false;
}

bool apitools_code_allowed(uint16_t code, uint32_t option, const uint16_t* list, int count,
                           const ocr_work_area* work) {
    // The list takes precedence over the categories and works even without a dictionary. Its
    // length is count alone: a zero entry does not end it, unlike in
    // apitools_make_code_restriction.
    if (list)
        for (int i = 0; i < count; ++i)
            if (list[i] == code) return true;
    if (!work || !work->dictionaries) return false;
    const ocr_dictionary_set* d = work->dictionaries;
    // Option bits 0x10000, 0x20000 and 0x40000 switch the parts on; the same category bits are
    // then applied to each part that is on.
    for (int part = 0; part < 3; ++part)
        if ((option & (0x10000u << part)) &&
            apitools_code_in_categories(code, d->parts[part].category_ranges, option, part_base(d, part), work))
            return true;
    return false;
}

void apitools_mark_range(BYTE* allowed, int first, int end, const ocr_work_area* work) {
    if (!work || !work->dictionaries || !work->dictionaries->class_codes || first < 0) return;
    const ocr_dictionary_set* d = work->dictionaries;
    int limit = part_limit(d, first);
    if (end > limit) end = limit;
    // Flags are set by character code, not by class, so the table must have room for all 65536
    // codes.
    for (int i = first; i < end; ++i) allowed[d->class_codes[i]] = 1;
}

void apitools_mark_categories(BYTE* allowed, const uint32_t* ranges, int base, uint32_t bits,
                              const ocr_work_area* work) {
    for (const bit_keys& b : kBitKeys) {
        if (!(bits & b.bit)) continue;
        for (int k = 0; k < b.key_count; ++k) {
            uint32_t r = ranges[b.keys[k]];
            apitools_mark_range(allowed, base + range_start(r), base + range_end(r), work);
        }
    }
}

// Works in two steps: the list and the categories fill the code table, then each class whose code
// is in the table gets its bit. A class outside the chosen ranges is therefore admitted too when
// it shares its code with an allowed one. The result owns its bitmap and is released with
// apitools_free_code_restriction.
ocr_code_restriction* apitools_make_code_restriction(const uint16_t* list, int length, const uint16_t* classCodes,
                                                     int classCount, const ocr_work_area* work) {
    auto* r = static_cast<ocr_code_restriction*>(ocr_mem_calloc(1, sizeof(ocr_code_restriction), OCR_MEM_HERE));
    if (!r) return nullptr;
    if (list)
        for (int i = 0; i < length && list[i] != 0; ++i) r->allowed[list[i]] = 1;
    if (work && work->thread && work->dictionaries) {
        const ocr_thread_data* t = work->thread;
        const ocr_dictionary_set* d = work->dictionaries;
        if (t->option_flags & 1) {
            // The thread's option flags choose the parts here, bit 0 for the first part, while
            // category_mask supplies the category bits.
            apitools_mark_categories(r->allowed, d->parts[0].category_ranges, 0, t->category_mask, work);
            // The extra categories apply to the first part only. They add marks and never take any
            // away.
            if (!(t->option_flags & 0x8000) && ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS)
                apitools_mark_categories(r->allowed, d->parts[0].category_ranges, 0, t->extra_categories, work);
        }
        if (t->option_flags & 2)
            apitools_mark_categories(r->allowed, d->parts[1].category_ranges, part_base(d, 1), t->category_mask, work);
        if (t->option_flags & 4)
            apitools_mark_categories(r->allowed, d->parts[2].category_ranges, part_base(d, 2), t->category_mask, work);
    }
    if (classCount < 0) classCount = 0;
    // Rounded up to whole words: 17 classes need 2. With no classes one word is still requested
    // below, so a null pointer can only mean a failed allocation.
    r->word_count = (classCount + 15) / 16;
    r->class_bitmap = static_cast<uint16_t*>(
        ocr_mem_calloc(r->word_count ? static_cast<size_t>(r->word_count) : 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!r->class_bitmap) {
        ocr_mem_free(r, OCR_MEM_HERE);
        return nullptr;
    }
    // Class 35, for example, is bit 3 of word 2.
    if (classCodes)
        for (int i = 0; i < classCount; ++i)
            if (r->allowed[classCodes[i]]) r->class_bitmap[i / 16] |= static_cast<uint16_t>(1u << (i % 16));
    return r;
}

void apitools_free_code_restriction(ocr_code_restriction* r) {
    if (!r) return;
    ocr_mem_free(r->class_bitmap, OCR_MEM_HERE);
    ocr_mem_free(r, OCR_MEM_HERE);
}

// Clears the category bits for which the selected parts hold no classes. The result is stored in
// the thread data, so a restriction built afterwards from the same work area uses the narrowed
// mask.
int apitools_restrict_categories(int direction, const uint16_t* list, int count, ocr_work_area* work) {
    if (!work || !work->thread || !work->dictionaries) return OCR_DETAIL_CATEGORY;
    ocr_thread_data* t = work->thread;
    const ocr_dictionary_set* d = work->dictionaries;
    // Classes per key over the selected parts.
    auto held = [&](int key) {
        // Range lengths are added up over the selected parts, so a key held by just one of them
        // keeps its bit.
        long n = 0;
        for (int part = 0; part < 3; ++part) {
            if (!(t->option_flags & (1u << part))) continue;
            uint32_t r = d->parts[part].category_ranges[key];
            n += range_end(r) - range_start(r);
        }
        return n != 0;
    };
    uint32_t keep = 0;
    if (held(OCR_KEY_KANJI)) keep |= 0x1;
    if (held(OCR_KEY_NUM_F)) keep |= 0x2;
    if (held(OCR_KEY_ALPH_UPPERF)) keep |= 0x4;
    if (held(OCR_KEY_ALPH_LOWERF)) keep |= 0x8;
    if (held(OCR_KEY_RESERVE1)) keep |= 0x2000;
    if (held(OCR_KEY_RESERVE2)) keep |= 0x4000;
    if (held(OCR_KEY_RESERVE3)) keep |= 0x8000;
    if (held(OCR_KEY_KANJI2)) keep |= 0x80000;
    // Direction 1 checks the F keys of symbols and kana beside the COM ones, and can keep bits
    // 0x80 to 0x1000. Any other direction checks the T keys instead and always drops those bits.
    if (direction == 1) {
        if (held(OCR_KEY_SYMBOL_COM_F) || held(OCR_KEY_SYMBOL_F)) keep |= 0x40;
        if (held(OCR_KEY_HIRAGANA_COMF) || held(OCR_KEY_HIRAGANA_F)) keep |= 0x20;
        if (held(OCR_KEY_KATAKANA_COMF) || held(OCR_KEY_KATAKANA_F)) keep |= 0x10;
        if (held(OCR_KEY_NUMH)) keep |= 0x80;
        if (held(OCR_KEY_ALPH_UPPERH)) keep |= 0x100;
        if (held(OCR_KEY_ALPH_LOWERH)) keep |= 0x200;
        if (held(OCR_KEY_KATAKANA_H)) keep |= 0x400;
        if (held(OCR_KEY_HIRAGANA_H)) keep |= 0x800;
        if (held(OCR_KEY_SYMBOL_H)) keep |= 0x1000;
    } else {
        if (held(OCR_KEY_SYMBOL_COM_F) || held(OCR_KEY_SYMBOL_T)) keep |= 0x40;
        if (held(OCR_KEY_HIRAGANA_COMF) || held(OCR_KEY_HIRAGANA_T)) keep |= 0x20;
        if (held(OCR_KEY_KATAKANA_COMF) || held(OCR_KEY_KATAKANA_T)) keep |= 0x10;
    }
    t->category_mask &= keep;
    // An empty mask is acceptable when a code list exists, since the list alone can still admit
    // characters.
    if (t->category_mask != 0 || (list && count != 0)) return 0;
    return OCR_DETAIL_CATEGORY;
}

void apitools_filter_candidates(ocr_result_char* records, int count, uint32_t option, const uint16_t* list,
                                int listCount, const ocr_work_area* work) {
    if (!records) return;
    // Records that begin with a control code or the end mark 0xfffe pass through unchanged,
    // because their first code already stops the filter.
    for (int i = 0; i < count; ++i) filter_places(records[i].candidates, 10, option, list, listCount, work);
}

void apitools_filter_char_candidates(ocr_candidate* pairs, int length, uint32_t option, const uint16_t* list,
                                     int listCount, const ocr_work_area* work) {
    if (!pairs) return;
    filter_places(pairs, length, option, list, listCount, work);
}
