// Post-correction of GB2312 codes: the Shift-JIS steps without kana and look-alike kanji,
// with GB2312 symbols, its own context words and no removal of candidates.
#include "charpost.h"
#include "charpost_internal.h"
#include "charpost_tables.h"

using namespace charpost_detail;

namespace {

// Corrects the best GB2312 code of a character from the size and place of its black box in the
// cell, the candidates behind it and the code decided before it, then fits the list to the allowed
// classes. The shape step only reads the list and returns one code; finish_list saves that code as
// context, puts it at the head and restricts the entries. The symbol rules read the saved code for
// the next character, so characters must be corrected in reading order. Without a work area the
// previous code reads as 0xFFFF, which matches no context test.
bool hanzi(uint32_t c) { return in(c, 0xB0A1, 0xF7FE); }

// Yields the proposed code only when its class bit is set in the mask, so a rule that goes through
// it cannot move a code into a barred class.
struct pick {
    uint32_t cat;
    uint16_t operator()(uint16_t code, uint16_t result, uint32_t bit) const { return (cat & bit) ? result : code; }
};

// With target, it is enough that the class of the new form is allowed. With target_alone the class
// of the present form must also be barred, so a code whose both widths are allowed stays as it is.
enum class gate { target, target_alone };
bool may(uint32_t cat, uint32_t target, uint32_t other, gate g) {
    return (cat & target) && (g == gate::target || !(cat & other));
}

// Returns the full-width form, or 0 when the code has none or its class bits forbid the change;
// callers read 0 as "keep the code".
uint16_t widen(uint16_t c, uint32_t cat, gate g) {
    if (may(cat, CHARPOST_SYM_F, CHARPOST_SYM_H, g))
        for (const auto& p : charpost_gbk_symbol_table)
            if (p.half == c) return p.full;
    // Digits and letters keep their order in row 0xA3, so one offset serves all three ranges: 0x35
    // + 0xA380 = 0xA3B5 and 0x41 + 0xA380 = 0xA3C1.
    if (may(cat, CHARPOST_NUM_F, CHARPOST_NUM_H, g) && in(c, 0x30, 0x39)) return uint16_t(c + 0xA380);
    if (may(cat, CHARPOST_UP_F, CHARPOST_UP_H, g) && in(c, 0x41, 0x5A)) return uint16_t(c + 0xA380);
    if (may(cat, CHARPOST_LOW_F, CHARPOST_LOW_H, g) && in(c, 0x61, 0x7A)) return uint16_t(c + 0xA380);
    return 0;
}

uint16_t narrow(uint16_t c, uint32_t cat, gate g) {
    // A rejected code gives 0xFFFF, which is not 0, so callers store it in place of the code
    // instead of keeping the old one.
    if (charpost_gbk_reject_code(cat, c) == 0xFFFF) return 0xFFFF;
    if (may(cat, CHARPOST_SYM_H, CHARPOST_SYM_F, g)) {
        for (const auto& p : charpost_gbk_symbol_table)
            if (p.full == c) return p.half;
        // These pairs are used for narrowing only; widen does not consult them, so such a change
        // is not undone by widening.
        for (const auto& p : charpost_gbk_symbol_narrow_extra)
            if (p.full == c) return p.half;
    }
    if (may(cat, CHARPOST_NUM_H, CHARPOST_NUM_F, g) && in(c, 0xA3B0, 0xA3B9)) return uint16_t(c - 0xA380);
    if (may(cat, CHARPOST_UP_H, CHARPOST_UP_F, g) && in(c, 0xA3C1, 0xA3DA)) return uint16_t(c - 0xA380);
    if (may(cat, CHARPOST_LOW_H, CHARPOST_LOW_F, g) && in(c, 0xA3E1, 0xA3FA)) return uint16_t(c - 0xA380);
    return 0;
}

struct shape_input {
    boxes b;
    const ocr_cand_entry* list;
    // Number of entries the brace rule may read: the caller's count for the box interface,
    // OCR_CHAR_CANDIDATES for a node.
    int scan;
    // Set for the node interface, where the stroke rule also asks for the full-width symbol class.
    bool node;
    int direction;
    int size;
    const uint8_t* bitmap;
    int bitmap_width;
    const ocr_work_area* work;
};

// Decides one code in a fixed order: strokes, brace, letter case, symbol place, width. Each step
// works on the result of the one before, so moving a step changes which later rule sees the code.
uint16_t shape(const shape_input& q) {
    uint16_t c = q.list[0].code;
    const ratios g = ratios_of(q.b, q.size);
    const uint32_t cat = category_of(q.work);

    // Strokes are counted only when the black box takes at most 0.7 of the cell across the line's
    // characters: its width for direction 1, its height for direction 2.
    if ((c == 0x2E || c == 0xA1A3 || c == 0xA1A4 || c == 0xA1E3 || c == 0xA3AE) &&
        ((q.direction == 1 && g.w <= 0.7f) || (q.direction == 2 && g.h <= 0.7f))) {
        const float runs = stroke_average(q.bitmap, q.bitmap_width, q.b);
        const bool allowed = !q.node || (cat & CHARPOST_SYM_F);
        if (runs >= 0.0f && allowed) {
            // A solid dot gives about one black run per column and a ring gives two in its middle
            // columns, so a mean above 1.1 means a ring. With 1.6 runs 0xA3AE becomes 0xA1A3; with
            // 1.0 the change goes the other way. A negative mean says that no column could be
            // measured.
            if (runs > 1.1f) {
                if (c == 0xA1A4 || c == 0xA3AE) c = 0xA1A3;
            } else if (c == 0xA1A3) {
                c = 0xA3AE;
            } else if (c == 0xA1E3) {
                c = 0xA1A4;
            }
        }
    }

    if (q.direction == 1) {
        bool braced = false;
        if (c == 0xA3FB || c == 0x7B || c == 0xA3FD || c == 0x7D) {
            const bool open = c == 0xA3FB || c == 0x7B;
            const uint16_t full = open ? 0xA3A8 : 0xA3A9, half = open ? 0x28 : 0x29;
            const ocr_cand_entry* alt = find_later(q.list, q.scan, full, half);
            // A later parenthesis replaces the brace when its distance is close enough to the
            // head's. With a head distance of 100, an opening one wins below 150 and a closing one
            // below 170.
            if (scored_below(alt, &q.list[0], open ? 1.5f : 1.7f)) {
                if (g.s <= 0.9f && (cat & CHARPOST_SYM_H))
                    c = half;
                else if (g.s > 0.9f && (cat & CHARPOST_SYM_F))
                    c = full;
                braced = true;
            }
        }
        if (!braced && (in(c, 0xA3C1, 0xA3FA) || in(c, 0x41, 0x7A))) c = charpost_gbk_case_by_height(c, g.h, q.work);
        c = charpost_gbk_hor_symbol_rules(c, g.h, g.w, g.y, g.s, q.work);
    } else if (q.direction == 2) {
        // The vertical rules return without the plus correction, so it is applied here; the
        // horizontal rules apply it themselves.
        c = charpost_gbk_plus_fix(charpost_gbk_ver_symbol_rules(c, g.h, g.w, g.x, q.work), q.work);
    }

    uint16_t r = 0;
    // The cell width over the size picks the half or full form. A size of 0 gives the ratio 0 and
    // so counts as narrow. Vertical text is not narrowed here.
    if (g.s <= 0.9f) {
        if (q.direction == 1 && in(c, 0xA1A2, 0xA1C7)) r = charpost_gbk_narrow_code(c, cat);
    } else if (in(c, 0x21, 0xDF)) {
        r = charpost_gbk_widen_code(c, cat);
    }
    return r ? r : c;
}

// Steps after the shape step: context, head insertion, class restriction over `span`
// entries (nothing removed) and 0xFFFF at the head of a list without a valid code.
int finish_list(ocr_cand_entry* list, int grow, int span, uint16_t d, int direction, ocr_work_area* work) {
    // The context is saved before the class restriction, so the next character sees the shape
    // result and not the restricted code. A too-small result leaves the old context in place.
    if (work && d != OCR_CAND_TOO_SMALL && !(d == 0xFFFF && work->charpost_gbk_prev_code == 0xFFFF)) {
        work->charpost_gbk_prev_code = d;
        work->charpost_gbk_prev_copy = d;
    }
    if (d != list[0].code) insert_head(list, grow, d);
    ocr_thread_data* t = thread_of(work);
    if (t && t->restriction_word) {
        // The cut mask stays in the thread record after this call, so later characters are judged
        // with the smaller set of classes too.
        t->category_mask &= ~t->restriction_word;
        const uint32_t cat = t->category_mask;
        for (int i = 0; i < span; ++i) {
            const uint16_t c = list[i].code;
            uint16_t r = 0;
            // The restriction changes only the width of a code, and only when its present form is
            // barred and the other allowed. With full digits alone allowed, 0x35 becomes 0xA3B5.
            if (c < 0x1000 || (c > 0xB000 && c < 0xD000))
                r = charpost_gbk_restrict_single(c, cat);
            else if (direction == 1 && in(c, 0xA1A2, 0xA9EE))
                r = charpost_gbk_restrict_double(c, cat);
            if (r) list[i].code = r;
        }
    }
    // On success the result is an index into the list, not a code; 0xFFFF means that no entry was
    // valid.
    const int first = first_valid(list, span);
    if (first >= 0) return first;
    list[0].code = 0xFFFF;
    return 0xFFFF;
}

}  // namespace

int charpost_gbk_set_class_flags(int direction) {
    // The pairs and their bits are those of the Shift-JIS rules.
    return charpost_set_class_flags(direction);
}

int charpost_gbk_correct_candidates(const int16_t* black, const int16_t* cell, ocr_cand_entry* list,
                                    int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                    ocr_work_area* work) {
    if (!list || count <= 0) return 0xFFFF;
    const uint16_t d =
        charpost_gbk_correct_by_shape(black, cell, list, direction, count, size, bitmap, bitmapWidth, work);
    // The cap is taken as soon as 3 * count would pass OCR_LATTICE_CANDIDATES. The list must hold
    // `span` entries, which may be more than `count`.
    const int span = count >= OCR_LATTICE_CANDIDATES / 3 + 1 ? OCR_LATTICE_CANDIDATES : 3 * count;
    return finish_list(list, count, span, d, direction, work);
}

int charpost_gbk_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                         int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work) {
    if (!list || !node) return 0xFFFF;
    // The shape step must come before finish_list, which overwrites the previous code that the
    // shape step reads.
    const uint16_t d =
        charpost_gbk_correct_node_by_shape(node, list, direction, count, size, bitmap, bitmapWidth, work);
    // The clamp keeps the head insertion inside the node's list whatever count the caller gives.
    const int grow = count < 0 ? 0 : count > OCR_CHAR_CANDIDATES ? OCR_CHAR_CANDIDATES : count;
    return finish_list(list, grow, OCR_CHAR_CANDIDATES, d, direction, work);
}

uint16_t charpost_gbk_correct_by_shape(const int16_t* black, const int16_t* cell, const ocr_cand_entry* list,
                                       int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                       const ocr_work_area* work) {
    // Without boxes the head code is returned unchanged; without a list or entries the result is
    // 0xFFFF.
    if (!list || !black || !cell || count <= 0) return list && count > 0 ? list[0].code : 0xFFFF;
    const shape_input q = {boxes_of(black, cell), list, count, false, direction, size, bitmap, bitmapWidth, work};
    return shape(q);
}

uint16_t charpost_gbk_correct_node_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                            int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                            const ocr_work_area* work) {
    (void)count;
    if (!list || !node) return list ? list[0].code : 0xFFFF;
    const shape_input q = {boxes_of(node), list, OCR_CHAR_CANDIDATES, true, direction, size, bitmap, bitmapWidth,
                           work};
    return shape(q);
}

int charpost_gbk_line_max_height(const ocr_line_record* line) { return charpost_line_max_height(line); }

int charpost_gbk_is_small_box(const int16_t* black, const int16_t* cell, int direction, int unused,
                              float threshold) {
    return charpost_is_small_box(black, cell, direction, unused, threshold);
}

uint16_t charpost_gbk_widen_code(uint16_t code, uint32_t category) { return widen(code, category, gate::target); }
uint16_t charpost_gbk_narrow_code(uint16_t code, uint32_t category) { return narrow(code, category, gate::target); }
// The restricting pair differs from the two converters above only in the gate: it leaves a code
// alone while its present width is still allowed.
uint16_t charpost_gbk_restrict_single(uint16_t code, uint32_t category) {
    return widen(code, category, gate::target_alone);
}
uint16_t charpost_gbk_restrict_double(uint16_t code, uint32_t category) {
    return narrow(code, category, gate::target_alone);
}

// Settles look-alike symbols in horizontal text. h and w are the black box's share of the cell, y
// is its top offset in the cell and s is the cell width over the character size.
uint16_t charpost_gbk_hor_symbol_rules(uint16_t code, float h, float w, float y, float s,
                                       const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = gbk_prev_code(work);
    const pick if_ = {cat};
    const bool wide = s > 0.9f;
    const bool digit = in(p, 0xA3B0, 0xA3B9) || in(p, 0x30, 0x39);
    // The ranges run from the first capital to the last small letter, so the few symbols between
    // the two alphabets also count as letters.
    const bool letter = in(p, 0xA3C1, 0xA3FA) || in(p, 0x41, 0x7A);
    const bool lower = in(p, 0xA3E1, 0xA3FA) || in(p, 0x61, 0x7A);
    uint16_t c = code;
    switch (code) {
    case 0xA1A2: case 0xA3DC:
        if (h > 0.5f) c = if_(c, 0xA3DC, CHARPOST_SYM_F);
        break;
    case 0x27: case 0x2C: case 0x31: case 0x49: case 0x6C: case 0x7C:
    case 0xA1AF: case 0xA3AC: case 0xA3B1: case 0xA3EC: case 0xA3FC:
        // A tall bar is decided by the previous code and stays unchanged after anything but a
        // digit or small letter. A short one is a quote or a comma by height: with y 0.2 and a
        // wide cell it becomes 0xA1AF, with y 0.7 0xA3AC.
        if (h >= 0.6f) {
            if (digit)
                c = wide ? if_(c, 0xA3B1, CHARPOST_NUM_F) : if_(c, 0x31, CHARPOST_NUM_H);
            else if (lower)
                c = wide ? if_(c, 0xA3EC, CHARPOST_LOW_F) : if_(c, 0x6C, CHARPOST_LOW_H);
        } else if (y <= 0.4f) {
            c = wide ? if_(c, 0xA1AF, CHARPOST_SYM_F) : if_(c, 0x27, CHARPOST_SYM_H);
        } else {
            c = wide ? if_(c, 0xA3AC, CHARPOST_SYM_F) : if_(c, 0x2C, CHARPOST_SYM_H);
        }
        break;
    case 0x2D: case 0x5F: case 0x7E: case 0xA3AD: case 0xA3DF: case 0xA95C: case 0xA960: case 0xD2BB:
        // The kanji reading is tested first, since a stroke after a kanji would otherwise be taken
        // for a dash by its height. In the middle band 0xA960 and 0xD2BB are kept.
        if ((cat & CHARPOST_KANJI) && hanzi(p) && s > 0.8f)
            c = 0xD2BB;
        else if (y < 0.15f)
            c = wide ? if_(c, 0xA3FE, CHARPOST_SYM_F) : if_(c, 0x7E, CHARPOST_SYM_H);
        else if (y > 0.7f)
            c = wide ? if_(c, 0xA3DF, CHARPOST_SYM_F) : if_(c, 0x5F, CHARPOST_SYM_H);
        else if (code != 0xA960 && code != 0xD2BB)
            c = !wide ? if_(c, 0x2D, CHARPOST_SYM_H) : if_(c, w < 0.4f ? 0xA95C : 0xA3AD, CHARPOST_SYM_F);
        break;
    case 0x2E: case 0xA1A4: case 0xA1F1: case 0xA3AE:
        // Size is tested before place. A small dot with y 0.6 is a full stop, one with y 0.3 a
        // middle dot if the cell is wide, and one above 0.2 is left as it is.
        if (h > 0.56f)
            c = if_(c, 0xA1F1, CHARPOST_SYM_F);
        else if (y > 0.53f)
            c = !wide ? if_(c, 0x2E, CHARPOST_SYM_H) : if_(c, 0xA3AE, CHARPOST_SYM_F);
        else if (y >= 0.2f && wide)
            c = if_(c, 0xA1A4, CHARPOST_SYM_F);
        break;
    case 0x30: case 0x4F: case 0xA3B0: case 0xA3CF:
        if (digit)
            c = wide ? if_(c, 0xA3B0, CHARPOST_NUM_F) : if_(c, 0x30, CHARPOST_NUM_H);
        else if (letter)
            c = wide ? if_(c, 0xA3CF, CHARPOST_UP_F) : if_(c, 0x4F, CHARPOST_UP_H);
        break;
    case 0x3C: case 0xA1B4: case 0xA3BC:
        if (w < 0.57f)
            c = if_(c, 0xA1B4, CHARPOST_SYM_F);
        else if (wide)
            c = if_(c, 0xA3BC, CHARPOST_SYM_F);
        else
            c = if_(c, 0x3C, CHARPOST_SYM_H);
        break;
    case 0x6F: case 0xA1A3: case 0xA1E3: case 0xA1F0: case 0xA3EF:
        // Only the middle sizes, 0.45 to 0.81 of the cell height, can become the letter, and only
        // after a letter.
        if (h > 0.81f) {
            c = if_(c, 0xA1F0, CHARPOST_SYM_F);
        } else if (h < 0.45f) {
            if (y > 0.4f && wide) c = if_(c, 0xA1A3, CHARPOST_SYM_F);
        } else if (letter) {
            c = wide ? if_(c, 0xA3EF, CHARPOST_LOW_F) : if_(c, 0x6F, CHARPOST_LOW_H);
        }
        break;
    case 0xA1A8: case 0xA1E5:
        if (y > 0.11f) c = if_(c, 0xA1A8, CHARPOST_SYM_F);
        break;
    case 0xA1B5: case 0xA3BE:
        if (w < 0.57f) c = if_(c, 0xA1B5, CHARPOST_SYM_F);
        break;
    case 0xA1E4:
        if (y > 0.4f) c = if_(c, 0xA3AC, CHARPOST_SYM_F);
        break;
    case 0xA1F6:
        if (h < 0.56f && y > 0.57f) c = if_(c, 0xA3AE, CHARPOST_SYM_F);
        break;
    default:
        break;
    }
    return charpost_gbk_plus_fix(c, work);
}

// Where full symbols are allowed, most families here are decided afresh in both directions, so
// 0xA3DC can also go back to 0xA1A2. The horizontal rules change that pair one way only.
uint16_t charpost_gbk_ver_symbol_rules(uint16_t code, float h, float w, float x, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = gbk_prev_code(work);
    const bool symF = (cat & CHARPOST_SYM_F) != 0;
    switch (code) {
    case 0xA1A2: case 0xA3DC:
        return symF ? (h > 0.5f ? 0xA3DC : 0xA1A2) : code;
    case 0xA1A4: case 0xA1F1: case 0xA3AE:
        // A small dot is placed by its left offset: with w 0.3, x 0.5 gives 0xA1A4 and x 0.7 gives
        // 0xA3AE.
        return symF ? (w > 0.56f ? 0xA1F1 : x < 0.61f ? 0xA1A4 : 0xA3AE) : code;
    case 0xA1F0: case 0xA768:
        return symF ? (w > 0.61f ? 0xA1F0 : x < 0.4f ? 0xA1A4 : 0xA768) : code;
    case 0xA1F6:
        return symF && h < 0.56f ? (x < 0.61f ? 0xA1A4 : 0xA3AE) : code;
    case 0xA6F2: case 0xD2BB:
        return hanzi(p) && (cat & CHARPOST_KANJI) ? 0xD2BB : code;
    default:
        return code;
    }
}

// A plus sign right after a kanji is read as the kanji for ten, provided that kanji are allowed.
uint16_t charpost_gbk_plus_fix(uint16_t code, const ocr_work_area* work) {
    if (code == 0xA3AB && hanzi(gbk_prev_code(work)) && (category_of(work) & CHARPOST_KANJI)) return 0xCAAE;
    return code;
}
