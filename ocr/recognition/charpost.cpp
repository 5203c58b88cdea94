// Candidate-list correction: class flags, head insertion, class restriction, packing and
// the half-width / full-width conversions of Shift-JIS codes.
#include "charpost.h"

#include <string.h>

#include "charpost_internal.h"
#include "charpost_tables.h"

using namespace charpost_detail;

namespace charpost_detail {

// Averages, over the columns read, the number of separate black runs met going down each column:
// runs of 1, 2 and 1 in three columns give 4 / 3. A real average is 0 or more, so -1 can only mean
// that there was nothing to measure.
float stroke_average(const uint8_t* bitmap, int bitmapWidth, const boxes& b) {
    if (!bitmap || bitmapWidth <= 0 || b.bx2 < b.bx1 || b.by2 < b.by1) return -1.0f;
    const size_t stride = (size_t(bitmapWidth) + 7) / 8;
    const int32_t x1 = b.bx1 < 0 ? 0 : b.bx1, x2 = b.bx2 >= bitmapWidth ? bitmapWidth - 1 : b.bx2;
    // The bitmap's height is not known here, so only the first row is clipped; the caller must
    // keep by2 inside the bitmap.
    const int32_t y1 = b.by1 < 0 ? 0 : b.by1;
    if (x2 < x1 || b.by2 < y1) return -1.0f;
    uint32_t runs = 0;
    for (int32_t x = x1; x <= x2; ++x) {
        const uint8_t mask = uint8_t(0x80u >> (x & 7));
        // Starting each column as white makes a stroke that touches the first row count as a run.
        bool black = false;
        for (int32_t y = y1; y <= b.by2; ++y) {
            const bool now = (bitmap[size_t(y) * stride + size_t(x >> 3)] & mask) != 0;
            if (now && !black) ++runs;
            black = now;
        }
    }
    return float(runs) / float(x2 - x1 + 1);
}

// Gives the position after the last nonzero code, so gaps count as used: codes 5, 0, 7, 0 give 3.
int used_entries(const ocr_cand_entry* list, int n) {
    int used = 0;
    for (int i = 0; i < n; ++i)
        if (list[i].code != 0) used = i + 1;
    return used;
}

// Shifts the list down by one and puts the code first with an invented distance. The entry at n -
// 1 falls off, and entries from n on are untouched.
void insert_head(ocr_cand_entry* list, int n, uint16_t code) {
    if (n <= 0) return;
    const int used = used_entries(list, n);
    // The number of entries in use after the insertion decides how many old distances, now at 1
    // and 2, the new one can be derived from; with none it is 0.
    const int now = used < n ? used + 1 : n;
    memmove(list + 1, list, sizeof(ocr_cand_entry) * size_t(n - 1));
    uint32_t score = 0;
    // With a single old entry the new head gets about three quarters of its distance: 100 becomes
    // 75.
    if (now == 2) {
        score = uint32_t(0.753f * float(list[1].distance));
    } else if (now > 2) {
        // A zero divisor would make the float-to-integer conversion undefined.
        const float a = float(list[1].distance), b = float(list[2].distance);
        if (b == 0.0f) {
            score = a == 0.0f ? 0 : 0xFFFF;
        } else {
            // Continues the ratio of the two old leaders one step forward: distances 100 and 200
            // give a head of 50. If the second is much smaller than the first the quotient can
            // pass 16 bits, hence the cap.
            const float q = a * a / b;
            score = q >= 65535.0f ? 0xFFFF : uint32_t(q);
        }
    }
    list[0].code = code;
    list[0].distance = uint16_t(score);
}

// Closes the gap and frees the last place with code 0 and the worst distance, so the list keeps
// its length.
void remove_at(ocr_cand_entry* list, int n, int i) {
    if (i < 0 || i >= n) return;
    memmove(list + i, list + i + 1, sizeof(ocr_cand_entry) * size_t(n - i - 1));
    list[n - 1].code = 0;
    list[n - 1].distance = 0xFFFF;
}

// Only 0 and the placeholder are passed over; 0xFFFD and 0xFFFF count as valid here.
int first_valid(const ocr_cand_entry* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i].code != 0 && list[i].code != OCR_CAND_PLACEHOLDER) return i;
    return -1;
}

}  // namespace charpost_detail

namespace {

constexpr uint32_t kPairs[6][2] = {
    {CHARPOST_NUM_F, CHARPOST_NUM_H},   {CHARPOST_UP_F, CHARPOST_UP_H},     {CHARPOST_LOW_F, CHARPOST_LOW_H},
    {CHARPOST_KANA_F, CHARPOST_KANA_H}, {CHARPOST_HIRA, CHARPOST_HIRA_H}, {CHARPOST_SYM_F, CHARPOST_SYM_H},
};

bool sym_rejected(uint16_t c) {
    for (uint16_t r : charpost_reject_symbols)
        if (r == c) return true;
    for (const auto& r : charpost_reject_symbol_ranges)
        if (in(c, r[0], r[1])) return true;
    return false;
}
bool kana_rejected(uint16_t c) {
    for (uint16_t r : charpost_reject_kana)
        if (r == c) return true;
    return false;
}

// Which classes a conversion may try: by their target member's bit, or only when the
// other member is not allowed as well.
enum class gate { target, target_alone };
// With both members allowed, target still permits the conversion while target_alone refuses it.
bool may(uint32_t cat, uint32_t target, uint32_t other, gate g) {
    return (cat & target) && (g == gate::target || !(cat & other));
}

// Symbols are looked up first, then digits and letters are moved by a fixed offset, as both forms
// run in the same order: 0x35 becomes 0x824F + 5 = 0x8254.
uint16_t widen(uint16_t c, uint32_t cat, gate g) {
    if (may(cat, CHARPOST_SYM_F, CHARPOST_SYM_H, g))
        for (const auto& p : charpost_symbol_table)
            if (p.half == c) return p.full;
    if (may(cat, CHARPOST_NUM_F, CHARPOST_NUM_H, g) && in(c, 0x30, 0x39)) return uint16_t(0x824F + c - 0x30);
    if (may(cat, CHARPOST_UP_F, CHARPOST_UP_H, g) && in(c, 0x41, 0x5A)) return uint16_t(0x8260 + c - 0x41);
    if (may(cat, CHARPOST_LOW_F, CHARPOST_LOW_H, g) && in(c, 0x61, 0x7A)) return uint16_t(0x8281 + c - 0x61);
    if (may(cat, CHARPOST_KANA_F, CHARPOST_KANA_H, g))
        for (const auto& p : charpost_kana_table)
            if (p.half == c) return p.full;
    return 0;
}

// Applies only while the half-width member alone is allowed; once the full-width one is allowed
// too, the code may stay as it is.
uint16_t reject(uint32_t cat, uint16_t c) {
    if ((cat & CHARPOST_SYM_H) && !(cat & CHARPOST_SYM_F) && sym_rejected(c)) return 0xFFFF;
    if ((cat & CHARPOST_KANA_H) && !(cat & CHARPOST_KANA_F) && kana_rejected(c)) return 0xFFFF;
    return 0;
}

// The reverse of widen, so 0x8254 gives 0x35. Rejection comes before the tables, so a listed code
// yields 0xFFFF even if a table could convert it. Callers must tell that result from 0, which
// means no change.
uint16_t narrow(uint16_t c, uint32_t cat, gate g) {
    if (reject(cat, c) == 0xFFFF) return 0xFFFF;
    if (may(cat, CHARPOST_SYM_H, CHARPOST_SYM_F, g)) {
        for (const auto& p : charpost_symbol_table)
            if (p.full == c) return p.half;
        for (const auto& p : charpost_symbol_narrow_extra)
            if (p.full == c) return p.half;
    }
    if (may(cat, CHARPOST_NUM_H, CHARPOST_NUM_F, g) && in(c, 0x824F, 0x8258)) return uint16_t(c - 0x824F + 0x30);
    if (may(cat, CHARPOST_UP_H, CHARPOST_UP_F, g) && in(c, 0x8260, 0x8279)) return uint16_t(c - 0x8260 + 0x41);
    if (may(cat, CHARPOST_LOW_H, CHARPOST_LOW_F, g) && in(c, 0x8281, 0x829A)) return uint16_t(c - 0x8281 + 0x61);
    if (may(cat, CHARPOST_KANA_H, CHARPOST_KANA_F, g))
        // From the end, so that voiced katakana become voiced pairs.
        for (int i = int(sizeof charpost_kana_table / sizeof charpost_kana_table[0]) - 1; i >= 0; --i)
            if (charpost_kana_table[i].full == c) return charpost_kana_table[i].half;
    return 0;
}

// Context words of the Shift-JIS rules, written after the shape step.
void note_context(ocr_work_area* work, uint16_t d, const ocr_cand_entry* head) {
    // A too-small result leaves the previous character in place, and a repeated 0xFFFF does not
    // overwrite the score stored with the first one.
    if (!work || d == OCR_CAND_TOO_SMALL || (d == 0xFFFF && work->charpost_prev_code == 0xFFFF)) return;
    work->charpost_prev_code = d;
    work->charpost_prev_copy = d;
    // This is the distance of the list's head before finish_list inserts anything, so it can
    // belong to a different code than d.
    work->charpost_prev_score = head->distance;
}

// Steps after the shape step and the context: head insertion over the first `grow`
// entries, removal of an unrecognised head, class restriction and the empty-list code over
// `span` entries.
int finish_list(ocr_cand_entry* list, int grow, int span, uint16_t d, int direction, bool removeUnrecognised,
                ocr_work_area* work) {
    // An unrecognised d is inserted too and then taken out again below, which restores the old
    // order but costs a full list its last entry.
    if (d != list[0].code) insert_head(list, grow, d);
    if (removeUnrecognised && d == 0xFFFF) remove_at(list, span, 0);
    ocr_thread_data* t = thread_of(work);
    if (t && t->restriction_word) {
        // The cleared bits stay cleared in the thread record, so later characters on this thread
        // see the narrowed mask as well.
        t->category_mask &= ~t->restriction_word;
        const uint32_t cat = t->category_mask;
        int removals = 0;
        for (int i = 0; i < span;) {
            const uint16_t c = list[i].code;
            uint16_t r = 0;
            // Codes in these ranges are tried for widening. The second one takes two-byte values
            // such as 0xB6DE, in Shift-JIS a half-width katakana followed by its voicing mark.
            if (c < 0x1000 || (c > 0xB000 && c < 0xD000))
                r = charpost_restrict_single(c, cat);
            else if (direction == 1 && in(c, 0x8141, 0x879B))
                r = charpost_restrict_double(c, cat);
            // Conversion can make two entries equal, for instance 0x35 widened beside an existing
            // 0x8254; pack later keeps the first.
            if (r) list[i].code = r;
            // Catches codes rejected just now and any 0xFFFF already in the list. The index stays
            // put after a removal because the next entry has moved into this place; the removal
            // count bounds the loop.
            if (list[i].code == 0xFFFF && removals < span) {
                remove_at(list, span, i);
                ++removals;
                continue;
            }
            ++i;
        }
    }
    const int first = first_valid(list, span);
    if (first >= 0) return first;
    // Only the code is replaced; the distance in the first entry stays as it was.
    list[0].code = (option_of(work) & CHARPOST_OPTION_EMPTY_FFFF) ? 0xFFFF : OCR_CAND_TOO_SMALL;
    return list[0].code;
}

// Codes 5, 0xFFFE, 5, 7, 0, 9 become 5, 7 with a return of 2: the 9 is lost because reading stops
// at the first 0. Of equal codes the earliest survives with its own distance.
int pack(ocr_cand_entry* list, int count, uint16_t freeScore) {
    if (!list || count <= 0) return 0;
    // The kept array has a fixed size, so the count is capped before anything is copied; entries
    // beyond the cap are left alone.
    if (count > OCR_LATTICE_CANDIDATES) count = OCR_LATTICE_CANDIDATES;
    ocr_cand_entry kept[OCR_LATTICE_CANDIDATES];
    int n = 0;
    for (int i = 0; i < count && list[i].code != 0; ++i) {
        const uint16_t c = list[i].code;
        if (c == OCR_CAND_PLACEHOLDER) continue;
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) seen = list[j].code == c;
        if (!seen) kept[n++] = list[i];
    }
    for (int i = 0; i < count; ++i) {
        if (i < n) {
            list[i] = kept[i];
        } else {
            list[i].code = 0;
            list[i].distance = freeScore;
        }
    }
    return n;
}

}  // namespace

// Must run before a line's candidates are corrected, since finish_list restricts only when this
// word is nonzero. If the copy allows NUM_F, UP_F and UP_H, the word becomes NUM_H alone: a pair
// with both members or neither adds nothing.
int charpost_set_class_flags(int direction) {
    ocr_thread_data* t = globaldata_get();
    if (!t) return 0;
    // Cleared before the direction test so that a vertical line does not inherit the restriction
    // of an earlier horizontal one.
    t->restriction_word = 0;
    if (direction != 1) return 1;
    const uint32_t m = t->class_mask_copy;
    uint32_t r = 0;
    for (const auto& p : kPairs) {
        if ((m & p[0]) && !(m & p[1])) r |= p[1];
        if ((m & p[1]) && !(m & p[0])) r |= p[0];
    }
    t->restriction_word = r;
    return 1;
}

int charpost_correct_candidates(const int16_t* black, const int16_t* cell, ocr_cand_entry* list, int direction,
                                int count, int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work) {
    if (gbk_mode())
        return charpost_gbk_correct_candidates(black, cell, list, direction, count, size, bitmap, bitmapWidth, work);
    if (!list || count <= 0) return OCR_CAND_TOO_SMALL;
    const uint16_t d = charpost_correct_by_shape(black, cell, list, direction, count, size, bitmap, bitmapWidth, work);
    // The context is written after the shape step, which still needs the previous character, and
    // before finish_list, which changes the head's distance.
    note_context(work, d, list);
    return finish_list(list, count, count, d, direction, true, work);
}

int charpost_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                     int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work) {
    if (gbk_mode())
        return charpost_gbk_correct_node_candidates(node, list, direction, count, size, bitmap, bitmapWidth, work);
    if (!list || !node) return OCR_CAND_TOO_SMALL;
    const uint16_t d = charpost_correct_node_by_shape(node, list, direction, count, size, bitmap, bitmapWidth, work);
    note_context(work, d, list);
    // Insertion shifts only the first count entries, whereas removal, restriction and the search
    // for a valid code cover the whole list of the character.
    const int grow = count < 0 ? 0 : count > OCR_CHAR_CANDIDATES ? OCR_CHAR_CANDIDATES : count;
    return finish_list(list, grow, OCR_CHAR_CANDIDATES, d, direction, true, work);
}

int charpost_kr_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                        int size, const uint8_t* bitmap, int bitmapWidth, int gapThreshold,
                                        ocr_work_area* work) {
    if (!list || !node) return OCR_CAND_TOO_SMALL;
    const uint16_t d = charpost_kr_correct_by_shape(node, list, direction, count, size, bitmap, bitmapWidth, work);
    if (work) {
        if (!node->next) {
            work->charpost_prev_code = 0xFFFF;
            work->charpost_prev_copy = 0xFFFF;
        } else if (int32_t(node->next->x) - (int32_t(node->x) + node->width) > gapThreshold) {
            // The two context words differ here: the first holds the space, the copy holds 0xFFFF.
            work->charpost_prev_code = 0x20;
            work->charpost_prev_copy = 0xFFFF;
            work->charpost_prev_score = 1000;
        } else if (d != OCR_CAND_TOO_SMALL) {
            work->charpost_prev_code = d;
            work->charpost_prev_copy = d;
            work->charpost_prev_score = list[0].distance;
        }
    }
    const int grow = count < 0 ? 0 : count > OCR_CHAR_CANDIDATES ? OCR_CHAR_CANDIDATES : count;
    // An unrecognised head stays in place here unless an active class restriction drops it.
    return finish_list(list, grow, OCR_CHAR_CANDIDATES, d, direction, false, work);
}

int charpost_pack_codes(ocr_cand_entry* list, int count) {
    if (gbk_mode()) return charpost_gbk_pack_codes(list, count);
    return pack(list, count, 0xFFFF);
}
int charpost_pack_candidates(ocr_cand_entry* list, int count) { return charpost_pack_codes(list, count); }
// Can be called in either mode; the free places get 3000 instead of 0xFFFF.
int charpost_gbk_pack_codes(ocr_cand_entry* list, int count) { return pack(list, count, 3000); }

int charpost_line_max_height(const ocr_line_record* line) {
    if (!line || !line->nodes) return 0;
    int best = 0;
    for (int i = 0; i < line->count; ++i)
        if (line->nodes[i].height > best) best = line->nodes[i].height;
    return best;
}

int charpost_is_small_box(const int16_t* black, const int16_t* cell, int direction, int, float threshold) {
    // The ratios are computed the same way for each direction, which only selects the ones
    // compared; a ratio equal to the threshold still counts as small.
    const ratios r = ratios_of(boxes_of(black, cell), 1);
    switch (direction) {
    case 0: return r.h <= threshold && r.w <= threshold;
    case 1: return r.w <= threshold;
    case 2: return r.h <= threshold;
    default: return 0;
    }
}

bool charpost_is_control_code(uint16_t code) {
    return code == 10 || code == 11 || code == 12 || code == 0xFFFD || code == 0xFFFE || code == 0xFFFF;
}

uint16_t charpost_reject_code(uint32_t category, uint16_t code) { return reject(category, code); }
// GB2312 codes that reach the rejection are never on the list; the twin keeps the test.
uint16_t charpost_gbk_reject_code(uint32_t category, uint16_t code) { return reject(category, code); }

// Converts even when the half-width form is allowed too: with NUM_F and NUM_H both set, 0x35 gives
// 0x8254 here but 0 from charpost_restrict_single.
uint16_t charpost_widen_code(uint16_t code, uint32_t category) {
    return gbk_mode() ? charpost_gbk_widen_code(code, category) : widen(code, category, gate::target);
}
uint16_t charpost_narrow_code(uint16_t code, uint32_t category) {
    return gbk_mode() ? charpost_gbk_narrow_code(code, category) : narrow(code, category, gate::target);
}
uint16_t charpost_restrict_single(uint16_t code, uint32_t category) {
    return gbk_mode() ? charpost_gbk_restrict_single(code, category) : widen(code, category, gate::target_alone);
}
// Besides a converted code or 0 this can return 0xFFFF, which finish_list takes as the order to
// remove the entry.
uint16_t charpost_restrict_double(uint16_t code, uint32_t category) {
    return gbk_mode() ? charpost_gbk_restrict_double(code, category) : narrow(code, category, gate::target_alone);
}
