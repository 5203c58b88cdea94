// Shape step of post-correction for Shift-JIS codes: look-alike kanji, stroke counts of
// dots and rings, size and position of small kana and of letters, punctuation by its place
// in the cell, and the width stage; and the Korean line rules.
#include <stddef.h>

#include "charpost.h"
#include "charpost_internal.h"
#include "charpost_tables.h"

using namespace charpost_detail;

namespace {

// Picks the final code for a character's best candidate by comparing its black box with the cell,
// counting strokes and looking at the neighbouring codes. The entry points gather their arguments
// in a shape_input, and shape() passes the code through the kanji, stroke, case, kana and symbol
// steps to the width stage; Korean lines take a shorter path of their own. Nothing here writes to
// the list or the work area: the previous code and the class mask are only read, so the caller
// must have stored the previous result first. In GBK mode the two Shift-JIS entry points hand over
// to their GB2312 twins.
constexpr float thousandths(uint16_t t) { return float(t) / 1000.0f; }

bool full_kata(uint32_t c) { return in(c, 0x8340, 0x8396); }
bool half_kata(uint32_t c) { return in(c, 0xA6, 0xDD); }
bool hiragana(uint32_t c) { return in(c, 0x829F, 0x82F1); }
// Covers the first-level kanji only, while kanji() below spans both levels. Context tests mostly
// use this narrower range.
bool first_kanji(uint32_t c) { return in(c, 0x889F, 0x9872); }
bool kanji(uint32_t c) { return in(c, 0x889F, 0xEAA1); }
bool voiced_pair(uint32_t c) {
    for (int i = 0; i < charpost_voiced_pair_count; ++i)
        if (charpost_voiced_pair_table[i].half == c) return true;
    return false;
}
// The previous code may be stored in either width, so these tests accept both. A missing work area
// gives 0xFFFF, which lies outside all of their ranges.
bool digit_before(uint32_t p) { return in(p, 0x824F, 0x8258) || in(p, 0x30, 0x39); }
bool letter_before(uint32_t p) { return in(p, 0x8260, 0x829A) || in(p, 0x41, 0x7A); }
bool lower_before(uint32_t p) { return in(p, 0x8281, 0x829A) || in(p, 0x61, 0x7A); }
bool kata_before(uint32_t p) { return full_kata(p) || half_kata(p); }

// The code when its class bit is allowed, else the code unchanged.
struct pick {
    uint32_t cat;
    uint16_t operator()(uint16_t code, uint16_t result, uint32_t bit) const { return (cat & bit) ? result : code; }
};

// Finds the row that holds the code in either case and lets the height choose: below the threshold
// the small letter, otherwise the capital. A threshold of 700 stands for 0.7 of the cell, so h
// 0.65 gives the small letter. If the chosen class is barred, the code stays as it came.
uint16_t by_case_rows(uint16_t code, float h, const charpost_case_row* rows, int n, uint32_t cat, uint32_t low,
                      uint32_t up) {
    for (int i = 0; i < n; ++i) {
        const charpost_case_row& r = rows[i];
        if (r.lower != code && r.upper != code) continue;
        if (h < thousandths(r.threshold)) return (cat & low) ? r.lower : code;
        return (cat & up) ? r.upper : code;
    }
    return code;
}

// A row is found from its small or its normal form, so a wrong first guess can be corrected either
// way. Each direction has its own table of 22 rows; null means that the code has no small twin.
const charpost_small_kana_row* small_kana_row(uint16_t code, int direction) {
    const charpost_small_kana_row* t = direction == 2 ? charpost_small_kana_table_v : charpost_small_kana_table_h;
    for (int i = 0; i < 22; ++i)
        if (t[i].small == code || t[i].normal == code) return &t[i];
    return nullptr;
}

struct shape_input {
    boxes b;
    const ocr_cand_entry* list;
    int scan;              // entries the brace rule may look at
    bool node;             // the line interface, with its extra rules
    const ocr_cand_entry* next;  // the next character's list, or null
    int direction;
    int size;
    const uint8_t* bitmap;
    int bitmap_width;
    const ocr_work_area* work;
};

// Separates solid dots from rings among the eight codes listed; any other code passes through
// before the bitmap is touched.
uint16_t stroke_rule(uint16_t c, const shape_input& q, const ratios& g, uint32_t cat) {
    switch (c) {
    case 0x2E: case 0xA1: case 0xA5: case 0xDF: case 0x8142: case 0x8144: case 0x8145: case 0x818B: break;
    default: return c;
    }
    // A box wider than 0.7 of the cell in horizontal text, or taller than that in vertical text,
    // is too large for a punctuation mark and is left to the size rules.
    if (!((q.direction == 1 && g.w <= 0.7f) || (q.direction == 2 && g.h <= 0.7f))) return c;
    const float runs = stroke_average(q.bitmap, q.bitmap_width, q.b);
    // A negative mean says that no column of the box lies in the bitmap, so there is no evidence
    // to act on.
    if (runs < 0.0f) return c;
    // The line interface changes a code only into an allowed class.
    const auto to = [&](uint16_t r, uint32_t bit) { return (!q.node || (cat & bit)) ? r : c; };
    // A solid dot gives one run per column. A ring of eight columns with two single edges and six
    // double ones gives 14 / 8 = 1.75, well above the limit. The change keeps the width: 0x2E goes
    // to 0xA1 and 0x8144 to 0x8142.
    if (runs > 1.1f) {
        if (c == 0x2E || c == 0xA5) return to(0xA1, CHARPOST_SYM_H);
        if (c == 0x8144 || c == 0x8145) return to(0x8142, CHARPOST_SYM_F);
    } else {
        if (c == 0x8142) return to(0x8144, CHARPOST_SYM_F);
        if (c == 0xA1) return to(0x2E, CHARPOST_SYM_H);
        if (c == 0xDF) return to(0xA5, CHARPOST_SYM_H);
        if (c == 0x818B) return to(0x8145, CHARPOST_SYM_F);
    }
    return c;
}

// Fits the code to the cell's width. Up to 0.9 of the character size full codes are narrowed, but
// only in horizontal text; above it half-width codes are widened in both directions. The
// converters return 0 for "no change", hence the last line.
uint16_t width_stage(uint16_t c, int direction, const ratios& g, uint32_t cat) {
    uint16_t r = 0;
    if (g.s <= 0.9f) {
        if (direction == 1 && in(c, 0x8141, 0x879B)) r = charpost_narrow_code(c, cat);
    } else if (in(c, 0x21, 0xDF) || voiced_pair(c)) {
        r = charpost_widen_code(c, cat);
    }
    return r ? r : c;
}

// The steps run from identity to place to width. The kanji branch can return early, because the
// size and symbol rules have nothing to add to a settled kanji or kana.
uint16_t shape(const shape_input& q) {
    uint16_t c = q.list[0].code;
    const ratios g = ratios_of(q.b, q.size);
    const uint32_t cat = category_of(q.work);
    const uint16_t prev = prev_code(q.work);
    const bool hasNext = q.next != nullptr;
    const uint16_t nextCode = hasNext ? q.next[0].code : 0;

    // The node interface looks at both kanji levels, the box interface at the first level only.
    if (q.node ? kanji(c) : first_kanji(c)) {
        // This replacement needs no katakana before it; the allowed class is enough.
        if ((cat & CHARPOST_KANA_F) && c == 0x966D) return width_stage(0x8367, q.direction, g, cat);
        const bool kanaAllowed = (cat & CHARPOST_KANA_F) || (q.node && (cat & CHARPOST_KANA_H));
        // The long vowel mark 0x815B and the vertical code 0x2E27 continue a katakana word just as
        // a katakana letter does. Half-width katakana count only for the node interface.
        const bool kanaBefore = full_kata(prev) || prev == 0x815B || prev == 0x2E27 || (q.node && half_kata(prev));
        if (kanaAllowed && kanaBefore) {
            const uint16_t original = c;
            // These kanji look the same as katakana letters, so a katakana neighbour decides.
            // After 0x8341, for example, 0x97CD becomes 0x834A.
            switch (c) {
            case 0x975B: c = 0x835E; break;
            case 0x97CD: c = 0x834A; break;
            case 0x93F1: c = 0x836A; break;
            case 0x8CFB: c = 0x838D; break;
            case 0x8D48: c = 0x8347; break;
            default: break;
            }
            // 0x88EA must go on to the symbol rules, where a horizontal stroke after katakana can
            // become the long vowel mark. Any other kanji ends here, changed or not.
            if (original != 0x88EA) return width_stage(c, q.direction, g, cat);
        } else if (q.node && c == 0x9E48) {
            // 0x9E48 is kept only before 0x82AD or 0x82ED, the kana that follow it in writing;
            // otherwise it becomes the far more common 0x93FA. The next list's head is used as it
            // stands.
            if (!(hasNext && (nextCode == 0x82AD || nextCode == 0x82ED))) c = 0x93FA;
            return width_stage(c, q.direction, g, cat);
        }
    }

    bool strokes = true;
    // A square is the katakana 0x838D or the kanji 0x8CFB depending on its neighbours. The
    // previous code is asked before the next one, and without a helpful neighbour the square
    // stays. No class bit is tested here.
    if (q.node && c == 0x81A0) {
        if (kata_before(prev))
            c = 0x838D;
        else if (hasNext && kata_before(nextCode))
            c = 0x838D;
        else if (hasNext && kanji(nextCode))
            c = 0x8CFB;
        strokes = false;
    }
    // Dot or ring has to be settled before the symbol rules, which put the two in different cases
    // and then judge only size and place.
    if (strokes) c = stroke_rule(c, q, g, cat);

    if (q.direction == 1) {
        bool braced = false;
        if (c == 0x816F || c == 0x7B || c == 0x8170 || c == 0x7D) {
            const bool open = c == 0x816F || c == 0x7B;
            const uint16_t full = open ? 0x8169 : 0x816A, half = open ? 0x28 : 0x29;
            const ocr_cand_entry* alt = find_later(q.list, q.scan, full, half);
            // The later parenthesis must score near the brace. With a head distance of 200, an
            // opening one is taken below 300 and a closing one below 340. The width ratio then
            // picks the half or full form, if its class is allowed.
            if (scored_below(alt, &q.list[0], open ? 1.5f : 1.7f)) {
                if (g.s <= 0.9f && (cat & CHARPOST_SYM_H))
                    c = half;
                else if (g.s > 0.9f && (cat & CHARPOST_SYM_F))
                    c = full;
                braced = true;
            }
        }
        if (!braced) {
            if (in(c, 0x8260, 0x829A) || in(c, 0x41, 0x7A)) c = charpost_case_by_height(c, g.h, q.work);
            if (in(c, 0xA7, 0xD6)) c = charpost_small_hw_kana(c, g.h, q.work);
            if (in(c, 0x829F, 0x8396)) {
                // These kana are told from their small twins by height; the others in the range
                // are judged by how low the box starts.
                const bool bySize = c == 0x8346 || c == 0x8347 || c == 0x8350 || c == 0x8362 || c == 0x8363 ||
                                    in(c, 0x8383, 0x8388) || c == 0x8396;
                c = bySize ? charpost_small_kana_by_size(c, g.h, 1, q.work)
                           : charpost_small_kana_by_position(c, g.y, 1, q.work);
            }
            if (c == 0x82C1 || c == 0x82C2) {
                // This pair gets a second test that overrides the one above. The normal form needs
                // a height between two lines that close in as the box starts lower: at y 0.14 the
                // band is 0.475 to 0.875, so h 0.6 gives 0x82C2. Near y 0.28 both lines meet at
                // 0.6, and below that the result is always the small 0x82C1.
                const float lo = 0.35f + 0.8928571f * g.y, hi = 1.15f - 1.9642857f * g.y;
                c = (g.h >= lo && g.h <= hi) ? 0x82C2 : 0x82C1;
            }
        }
        if (q.node) {
            // Works on the result of the kana steps and goes one way only, from normal to small.
            for (const auto& r : charpost_voiced_small_table)
                if (r.normal == c) {
                    if (g.h < thousandths(r.threshold)) c = r.small;
                    break;
                }
        }
        // Comes after the case and kana steps so that it sees the settled code; it applies the
        // context fix itself before it returns.
        c = charpost_hor_symbol_rules(c, g.h, g.w, g.y, g.s, q.work);
    } else if (q.direction == 2) {
        if (in(c, 0x829F, 0x8396)) {
            // In vertical text the list of kana judged by size is different, and the width of the
            // box takes the place of its height.
            const bool bySize = c == 0x82C1 || c == 0x82C2 || c == 0x8362 || c == 0x8363 || in(c, 0x8383, 0x8388);
            c = bySize ? charpost_small_kana_by_size(c, g.w, 2, q.work)
                       : charpost_small_kana_by_position(c, g.x, 2, q.work);
        }
        c = charpost_ver_symbol_rules(c, g.h, g.w, g.y, g.x, g.t, q.work);
    }
    return width_stage(c, q.direction, g, cat);
}

}  // namespace

// The code value picks the table and the class bits together, so a letter changes its case here
// but not its width.
uint16_t charpost_case_by_height(uint16_t code, float h, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    if (code < 0x80)
        return by_case_rows(code, h, charpost_case_table_ascii, 7, cat, CHARPOST_LOW_H, CHARPOST_UP_H);
    return by_case_rows(code, h, charpost_case_table_full, 7, cat, CHARPOST_LOW_F, CHARPOST_UP_F);
}

// Only the height decides. The class mask is not consulted, as both forms are half-width katakana.
uint16_t charpost_small_hw_kana(uint16_t code, float h, const ocr_work_area*) {
    for (const auto& r : charpost_small_hw_kana_table)
        if (r.small == code || r.normal == code) return h < thousandths(r.threshold) ? r.small : r.normal;
    return code;
}

uint16_t charpost_small_kana_by_size(uint16_t code, float ratio, int direction, const ocr_work_area*) {
    const charpost_small_kana_row* r = small_kana_row(code, direction);
    if (!r) return code;
    return ratio < thousandths(r->size) ? r->small : r->normal;
}

// Small kana sit lower in a horizontal cell and further right in a vertical one, so a larger
// offset means the small form. The caller passes y or x to suit the direction.
uint16_t charpost_small_kana_by_position(uint16_t code, float ratio, int direction, const ocr_work_area*) {
    const charpost_small_kana_row* r = small_kana_row(code, direction);
    if (!r) return code;
    return ratio > thousandths(r->position) ? r->small : r->normal;
}

// Settles look-alikes in horizontal text from the box's share of the cell (h, w), its top offset
// y, the cell width over the character size s and the previous code. A case that finds no rule or
// no allowed class leaves the code as it is.
uint16_t charpost_hor_symbol_rules(uint16_t code, float h, float w, float y, float s, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = prev_code(work);
    const pick if_ = {cat};
    const bool wide = s > 0.9f;
    uint16_t c = code;
    switch (code) {
    case 0x8141: case 0x815F:
        if (h > 0.5f) c = if_(c, 0x815F, CHARPOST_SYM_F);
        break;
    case 0x27: case 0x2C: case 0x31: case 0x49: case 0x6C: case 0x7C:
    case 0x8143: case 0x8162: case 0x8166: case 0x8250: case 0x828C:
        // A tall bar becomes a digit after a digit and a letter after a small letter; without such
        // a neighbour it is kept. A short bar is a quote high in the cell and a comma low in it. A
        // half-width 0x6C after 0x37 with h 0.8 thus becomes 0x31.
        if (h >= 0.6f) {
            if (digit_before(p))
                c = wide ? if_(c, 0x8250, CHARPOST_NUM_F) : if_(c, 0x31, CHARPOST_NUM_H);
            else if (lower_before(p))
                c = wide ? if_(c, 0x828C, CHARPOST_LOW_F) : if_(c, 0x6C, CHARPOST_LOW_H);
        } else if (y <= 0.4f) {
            c = wide ? if_(c, 0x8166, CHARPOST_SYM_F) : if_(c, 0x27, CHARPOST_SYM_H);
        } else {
            c = wide ? if_(c, 0x8143, CHARPOST_SYM_F) : if_(c, 0x2C, CHARPOST_SYM_H);
        }
        break;
    case 0x2D: case 0x5F: case 0x7E: case 0xB0: case 0x8151: case 0x815B: case 0x815D: case 0x817C: case 0x88EA:
        // The order matters: a stroke after a kanji is first taken as the kanji for one, after
        // kana as the long vowel mark, and only then does its height decide. In the middle band
        // 0xB0, 0x815B and 0x88EA are kept.
        if ((cat & CHARPOST_KANJI) && first_kanji(p) && s > 0.8f)
            c = 0x88EA;
        else if (full_kata(p) || in(p, 0xA6, 0xDF) || voiced_pair(p))
            c = wide ? if_(c, 0x815B, CHARPOST_SYM_F) : if_(c, 0xB0, CHARPOST_SYM_H);
        else if (y < 0.15f)
            c = wide ? if_(c, 0x8150, CHARPOST_SYM_F) : if_(c, 0x7E, CHARPOST_SYM_H);
        else if (y > 0.7f)
            c = wide ? if_(c, 0x8151, CHARPOST_SYM_F) : if_(c, 0x5F, CHARPOST_SYM_H);
        else if (code != 0xB0 && code != 0x815B && code != 0x88EA)
            c = !wide ? if_(c, 0x2D, CHARPOST_SYM_H) : if_(c, w < 0.4f ? 0x815D : 0x817C, CHARPOST_SYM_F);
        break;
    case 0x2E: case 0xA5: case 0xDE: case 0x8144: case 0x8145: case 0x819C:
        // A voiced mark cannot follow anything but kana, so it is first turned into a full stop.
        // The place rules below then work on that new code.
        if (c == 0xDE && !half_kata(p) && !full_kata(p) && !hiragana(p))
            c = !wide ? if_(c, 0x2E, CHARPOST_SYM_H) : if_(c, 0x8144, CHARPOST_SYM_F);
        if (h > 0.56f)
            c = if_(c, 0x819C, CHARPOST_SYM_F);
        else if (y > 0.53f)
            c = !wide ? if_(c, 0x2E, CHARPOST_SYM_H) : if_(c, 0x8144, CHARPOST_SYM_F);
        else if (y < 0.2f) {
            if (half_kata(p))
                c = if_(c, 0xDE, CHARPOST_KANA_H);
            else if (in(p, 0x829F, 0x8396))
                c = if_(c, 0x814A, CHARPOST_HIRA | CHARPOST_KANA_F);
        } else {
            c = !wide ? if_(c, 0xA5, CHARPOST_SYM_H) : if_(c, 0x8145, CHARPOST_SYM_F);
        }
        break;
    case 0x30: case 0x4F: case 0x824F: case 0x826E:
        // A digit before gives zero and a letter before gives the capital, even when that letter
        // is a small one.
        if (digit_before(p))
            c = wide ? if_(c, 0x824F, CHARPOST_NUM_F) : if_(c, 0x30, CHARPOST_NUM_H);
        else if (letter_before(p))
            c = wide ? if_(c, 0x826E, CHARPOST_UP_F) : if_(c, 0x4F, CHARPOST_UP_H);
        break;
    case 0x3C: case 0x8171: case 0x8183:
        // After hiragana or a first-level kanji the angle is read as the kana 0x82AD whatever its
        // size. Otherwise a box narrower than 0.57 of the cell is a bracket and a wider one the
        // comparison sign.
        if ((cat & CHARPOST_HIRA) && (hiragana(p) || first_kanji(p)))
            c = 0x82AD;
        else if (w < 0.57f)
            c = if_(c, 0x8171, CHARPOST_SYM_F);
        else if (wide)
            c = if_(c, 0x8183, CHARPOST_SYM_F);
        else
            c = if_(c, 0x3C, CHARPOST_SYM_H);
        break;
    case 0x6F: case 0xA1: case 0xDF: case 0x8142: case 0x818B: case 0x819B: case 0x828F:
        // Size comes first: above 0.81 a large circle, below 0.45 a mark, and in between the
        // letter if a letter stands before. A small ring high in the cell is the semi-voiced mark,
        // and only after katakana; lower down it is the full stop.
        if (h > 0.81f) {
            c = if_(c, 0x819B, CHARPOST_SYM_F);
        } else if (h < 0.45f) {
            if (y <= 0.4f) {
                if (kata_before(p)) c = wide ? if_(c, 0x814B, CHARPOST_KANA_F) : if_(c, 0xDF, CHARPOST_KANA_H);
            } else {
                c = wide ? if_(c, 0x8142, CHARPOST_SYM_F) : if_(c, 0xA1, CHARPOST_SYM_H);
            }
        } else if (letter_before(p)) {
            c = wide ? if_(c, 0x828F, CHARPOST_LOW_F) : if_(c, 0x6F, CHARPOST_LOW_H);
        }
        break;
    case 0xA4:
        if (letter_before(p)) c = 0x2C;
        break;
    case 0x8156: case 0x818D:
        if (y > 0.11f) c = if_(c, 0x8156, CHARPOST_SYM_F);
        break;
    case 0x8172: case 0x8184:
        if (w < 0.57f) c = if_(c, 0x8172, CHARPOST_SYM_F);
        break;
    case 0x818C:
        if (y > 0.4f) c = if_(c, 0x8143, CHARPOST_SYM_F);
        break;
    case 0x81A1:
        if (h < 0.56f && y > 0.57f) c = if_(c, 0x8144, CHARPOST_SYM_F);
        break;
    default:
        break;
    }
    // The context fix comes last, so it also sees codes that the rules above have just produced.
    return charpost_context_fix(c, work);
}

// The vertical counterpart adds the left offset x and the cell height over the size, t, which
// takes the role the cell width has in horizontal text. It yields full-width codes and the 0x2Exx
// codes of vertical text.
uint16_t charpost_ver_symbol_rules(uint16_t code, float h, float w, float y, float x, float t,
                                   const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = prev_code(work);
    const pick if_ = {cat};
    const bool tall = t > 0.9f;
    const bool symF = (cat & CHARPOST_SYM_F) != 0;
    uint16_t c = code;
    switch (code) {
    case 0x2E22: case 0x818B: case 0x819B: case 0x819D: case 0x828F:
        // The tests overlap, so their order counts. With w 0.3, a ring at x 0.6 and y 0.1 becomes
        // 0x2E22, while one at x 0.6 and y 0.3 with h 0.3 becomes 0x8145.
        if (w > 0.81f) {
            if (code != 0x819D) c = if_(c, 0x819B, CHARPOST_SYM_F);
        } else if (x > 0.4f && y < 0.2f) {
            c = if_(c, 0x2E22, CHARPOST_SYM_F);
        } else if (y >= 0.2f && x >= 0.2f && h < 0.5f) {
            c = if_(c, 0x8145, CHARPOST_SYM_F);
        } else if (h >= 0.55f && in(p, 0x8260, 0x829A)) {
            c = if_(c, 0x828F, CHARPOST_LOW_F);
        }
        break;
    case 0x2E23: case 0x2E30: case 0x8250: case 0x8268: case 0x828C:
        if (h >= 0.6f) {
            if (in(p, 0x824F, 0x8258)) {
                if (tall) c = if_(c, 0x8250, CHARPOST_NUM_F);
            } else if (in(p, 0x8281, 0x829A)) {
                if (tall) c = if_(c, 0x828C, CHARPOST_LOW_F);
            }
        } else if (h >= 0.55f) {
            if (tall) {
                if (x <= 0.4f)
                    c = if_(c, 0x2E30, CHARPOST_SYM_F);
                else
                    c = if_(c, y >= 0.39f ? 0x2E2F : 0x2E23, CHARPOST_SYM_F);
            }
        } else {
            c = 0x2E29;
        }
        // Full-width katakana before the bar overrides all of the choices above, so this test has
        // to stay after them.
        if (symF && full_kata(p)) c = 0x2E27;
        break;
    case 0x2E24: case 0x8145: case 0x819C:
        if (h > 0.56f)
            c = if_(c, 0x819C, CHARPOST_SYM_F);
        else if (y < 0.2f)
            c = if_(c, 0x2E24, CHARPOST_SYM_F);
        else if (x >= 0.2f && h < 0.5f)
            c = if_(c, 0x8145, CHARPOST_SYM_F);
        break;
    case 0x2E27: case 0x2E29: case 0x8162:
        // Only a bar near the middle of a tall cell is changed; kana before it give 0x2E27, a
        // full-width digit or letter 0x2E29.
        if (tall && x > 0.15f && x < 0.7f) {
            if (full_kata(p) || voiced_pair(p))
                c = if_(c, 0x2E27, CHARPOST_SYM_F);
            else if (in(p, 0x824F, 0x829A))
                c = if_(c, 0x2E29, CHARPOST_SYM_F);
        }
        break;
    case 0x2E2C: case 0x88EA:
        if ((hiragana(p) || kanji(p)) && (cat & CHARPOST_KANJI)) c = 0x88EA;
        break;
    case 0x8141: case 0x815F:
        // Unlike the horizontal rule this one also goes back, so 0x815F with h 0.4 becomes 0x8141.
        if (symF) c = h > 0.5f ? 0x815F : 0x8141;
        break;
    case 0x8156: case 0x818D:
        if (symF) c = y > 0.11f ? 0x8156 : 0x818D;
        break;
    case 0x818C:
        if (y > 0.4f) c = if_(c, 0x8143, CHARPOST_SYM_F);
        break;
    case 0x81A1:
        if (symF && h < 0.56f) c = x < 0.61f ? 0x8145 : 0x2E24;
        break;
    case 0x824F: case 0x826E:
        if (in(p, 0x824F, 0x8258)) {
            if (tall) c = if_(c, 0x824F, CHARPOST_NUM_F);
        } else if (in(p, 0x8260, 0x829A)) {
            if (tall) c = if_(c, 0x826E, CHARPOST_UP_F);
        }
        break;
    default:
        break;
    }
    return charpost_context_fix(c, work);
}

// Some hiragana and katakana are drawn alike, and so are the plus sign and the kanji for ten; the
// script of the previous code decides. After 0x8341 the code 0x82D6 becomes 0x8377, and after
// hiragana the reverse holds. No previous code satisfies both kana conditions, so one call cannot
// change a code and change it back.
uint16_t charpost_context_fix(uint16_t code, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = prev_code(work);
    uint16_t c = code;
    if ((cat & CHARPOST_KANA_F) && (full_kata(p) || p == 0x815B || p == 0x2E27)) {
        switch (c) {
        case 0x82D6: c = 0x8377; break;
        case 0x82D7: c = 0x8378; break;
        case 0x82D8: c = 0x8379; break;
        case 0x82E8: c = 0x838A; break;
        default: break;
        }
    }
    if ((cat & CHARPOST_KANJI) && first_kanji(p) && c == 0x817B) c = 0x8F5C;
    if ((cat & CHARPOST_HIRA) && (hiragana(p) || first_kanji(p))) {
        switch (c) {
        case 0xCD: case 0x8377: c = 0x82D6; break;
        case 0x8378: case 0xCDDE: c = 0x82D7; break;
        case 0x8379: case 0xCDDF: c = 0x82D8; break;
        default: break;
        }
    }
    return c;
}

// The Korean rules take no cell width and so do not choose between widths: apart from 0xA1DC, a
// changed code is half-width.
uint16_t charpost_kr_symbol_rules(uint16_t code, float h, float y, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    const uint16_t p = prev_code(work);
    const pick if_ = {cat};
    const bool digit = in(p, 0xA3B0, 0xA3B9) || in(p, 0x30, 0x39);
    const bool lower = in(p, 0xA3E1, 0xA3FA) || in(p, 0x61, 0x7A);
    const bool upper = in(p, 0xA3C1, 0xA3DA) || in(p, 0x41, 0x5A);
    const bool letter = in(p, 0xA3C1, 0xA3DA) || in(p, 0xA3E1, 0xA3FA) || in(p, 0x41, 0x7A);
    uint16_t c = code;
    switch (code) {
    case 0x27: case 0x2C: case 0x31: case 0x49: case 0x6C: case 0xA1AF: case 0xA3B1: case 0xA3C9: case 0xA3EC:
        // The previous letter's case picks between 0x6C and 0x49, which look alike as tall bars; a
        // previous digit gives 0x31.
        if (h >= 0.6f) {
            if (digit)
                c = if_(c, 0x31, CHARPOST_NUM_H);
            else if (lower)
                c = if_(c, 0x6C, CHARPOST_LOW_H);
            else if (upper)
                c = if_(c, 0x49, CHARPOST_UP_H);
        } else {
            c = if_(c, y > 0.4f ? 0x2C : 0x27, CHARPOST_SYM_H);
        }
        break;
    case 0x2D: case 0x5F:
        c = if_(c, y < 0.15f ? 0x7E : y > 0.7f ? 0x5F : 0x2D, CHARPOST_SYM_H);
        break;
    case 0x2E: case 0xA1DC:
        if (h > 0.56f)
            c = if_(c, 0xA1DC, CHARPOST_SYM_F);
        else if (y > 0.53f)
            c = if_(c, 0x2E, CHARPOST_SYM_H);
        break;
    case 0x30: case 0x4F: case 0xA3B0: case 0xA3CF:
        if (digit)
            c = if_(c, 0x30, CHARPOST_NUM_H);
        else if (letter)
            c = if_(c, 0x4F, CHARPOST_UP_H);
        break;
    case 0x7E:
        if (y > 0.7f) c = if_(c, 0x5F, CHARPOST_SYM_H);
        break;
    case 0xA1DD: case 0xA3EF: case 0xA8B8:
        if (letter) c = if_(c, 0x6F, CHARPOST_LOW_H);
        break;
    default:
        break;
    }
    return c;
}

uint16_t charpost_correct_by_shape(const int16_t* black, const int16_t* cell, const ocr_cand_entry* list,
                                   int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                   const ocr_work_area* work) {
    // The mode is tested first because the twin has its own answer to missing input: 0xFFFF where
    // this function gives OCR_CAND_TOO_SMALL.
    if (gbk_mode())
        return charpost_gbk_correct_by_shape(black, cell, list, direction, count, size, bitmap, bitmapWidth, work);
    if (!list || !black || !cell || count <= 0) return list && count > 0 ? list[0].code : OCR_CAND_TOO_SMALL;
    const shape_input q = {boxes_of(black, cell), list, count, false, nullptr, direction, size, bitmap,
                            bitmapWidth, work};
    return shape(q);
}

uint16_t charpost_correct_node_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                        int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                        const ocr_work_area* work) {
    if (gbk_mode())
        return charpost_gbk_correct_node_by_shape(node, list, direction, count, size, bitmap, bitmapWidth, work);
    if (!list || !node) return list ? list[0].code : OCR_CAND_TOO_SMALL;
    (void)count;
    // The lists of a line lie one after another, OCR_CHAR_CANDIDATES entries each, so the next
    // character's list is found by a fixed step. A caller that passes a node with a successor must
    // provide that list too.
    const shape_input q = {boxes_of(node), list, OCR_CHAR_CANDIDATES, true,
                            node->next ? list + OCR_CHAR_CANDIDATES : nullptr, direction, size, bitmap,
                            bitmapWidth, work};
    return shape(q);
}

uint16_t charpost_kr_correct_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                      int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                      const ocr_work_area* work) {
    (void)direction, (void)count, (void)bitmap, (void)bitmapWidth;
    if (!list || !node) return list ? list[0].code : OCR_CAND_TOO_SMALL;
    uint16_t c = list[0].code;
    // Hangul and hanja are final; only symbols, digits and letters go through the rules below.
    if (in(c, 0xB0A1, 0xC8FE) || in(c, 0xCAA1, 0xFDFE)) return c;
    const ratios g = ratios_of(boxes_of(node), size);
    const uint32_t cat = category_of(work);
    if (c == 0x7B || c == 0x7D) {
        const bool open = c == 0x7B;
        const uint16_t half = open ? 0x28 : 0x29;
        // Only the half-width parenthesis is looked for, so the same code is passed twice.
        const ocr_cand_entry* alt = find_later(list, OCR_CHAR_CANDIDATES, half, half);
        if (scored_below(alt, &list[0], open ? 1.5f : 1.7f) && (cat & CHARPOST_SYM_H)) c = half;
    }
    // Case is settled before the symbol rules, since those treat 0x6C and 0x49 or 0x6F and 0x4F in
    // different ways.
    if (in(c, 0x41, 0x7A))
        c = by_case_rows(c, g.h, charpost_case_table_ascii, 7, cat, CHARPOST_LOW_H, CHARPOST_UP_H);
    else if (in(c, 0xA3C1, 0xA3DA) || in(c, 0xA3E1, 0xA3FA))
        c = by_case_rows(c, g.h, charpost_case_table_gb, 7, cat, CHARPOST_LOW_F, CHARPOST_UP_F);
    return charpost_kr_symbol_rules(c, g.h, g.y, work);
}

// Shared with the GB2312 twins.
uint16_t charpost_gbk_case_by_height(uint16_t code, float h, const ocr_work_area* work) {
    const uint32_t cat = category_of(work);
    if (code < 0x80)
        return by_case_rows(code, h, charpost_case_table_ascii, 7, cat, CHARPOST_LOW_H, CHARPOST_UP_H);
    return by_case_rows(code, h, charpost_case_table_gb, 7, cat, CHARPOST_LOW_F, CHARPOST_UP_F);
}
