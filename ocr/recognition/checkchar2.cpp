// Character checks of a line (Shift-JIS rules, shared with the GBK twins through a table of
// the code-dependent rules).
#include "checkchar2.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "charpost.h"
#include "charpost_internal.h"
#include "checkchar2_internal.h"
#include "checkchar2_tables.h"
#include "globaldata.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"

namespace {

// Read from the global mode at each call, so the same public function can follow either code page.
// The checkchar2_gbk_ functions don't consult it and keep the GBK rules whatever the mode.
bool gbk() { return (ocr_encoding_mode & OCR_ENCODING_GBK) != 0; }

// One class byte per letter, indexed by the letter's distance from the start of its alphabet, so
// each string must keep exactly 26 entries in order.
const char* const kLatinClasses[] = {
    // A..Z
    "\x09\x09\x02\x09\x09\x09\x09\x09\x0E\x0E\x01\x09\x09\x09\x02\x08\x05\x09\x02\x09\x02\x02\x02\x02\x09\x02",
    // a..z
    "\x03\x09\x01\x09\x03\x09\x06\x09\x04\x06\x09\x0E\x03\x03\x01\x08\x07\x03\x01\x04\x01\x01\x01\x01\x07\x01"};

// Half-width letters give the plain table class and full-width ones the same class plus 16, which
// is why callers test pairs such as 1 and 17 or 8 and 24. The two start codes must each open a run
// of 26 consecutive letters.
int latin_of(uint16_t c, uint16_t fullCaps, uint16_t fullSmall) {
    if (c >= 'A' && c <= 'Z') return kLatinClasses[0][c - 'A'];
    if (c >= 'a' && c <= 'z') return kLatinClasses[1][c - 'a'];
    if (c >= fullCaps && c < fullCaps + 26) return kLatinClasses[0][c - fullCaps] + 16;
    if (c >= fullSmall && c < fullSmall + 26) return kLatinClasses[1][c - fullSmall] + 16;
    return CHECKCHAR2_NO_CLASS;
}

const char kCaseLetters[] = "cosvwxzpu";

// A height strictly above T asks for the capital, so with T = 20 a height of 21 gives the capital
// and 20 the small letter. The width of the input code is kept. The change is made only if the
// category mask permits the wanted form; a null work or thread gives mask 0, and the code comes
// back unchanged.
uint16_t choose_case_by(int T, int height, uint16_t code, int cls, ocr_work_area* work, uint16_t fullCaps,
                        uint16_t fullSmall) {
    if (!(cls == 1 || cls == 2 || cls == 8 || cls == 17 || cls == 18 || cls == 24)) return code;
    const uint32_t cat = work && work->thread ? work->thread->category_mask : 0;
    const bool capital = T < height;
    for (const char* p = kCaseLetters; *p; ++p) {
        const uint16_t hs = uint16_t(*p), hc = uint16_t(*p - 'a' + 'A');
        const uint16_t fs = uint16_t(fullSmall + (*p - 'a')), fc = uint16_t(fullCaps + (*p - 'a'));
        if (code == hs || code == hc) {
            const uint16_t want = capital ? hc : hs;
            return (cat & (capital ? 0x100u : 0x200u)) ? want : code;
        }
        if (code == fs || code == fc) {
            const uint16_t want = capital ? fc : fs;
            return (cat & (capital ? 0x4u : 0x8u)) ? want : code;
        }
    }
    return code;
}

}  // namespace

namespace checkchar2 {

// The class functions stored here are the mode-switching ones, so this table gives Shift-JIS
// answers only while gbk() is false. Callers test the mode before taking it.
const rules& sjis_rules() {
    static const rules r = {checkchar2_latin_class, checkchar2_size_class, checkchar2_choose_case, 0x8252, 0x8258,
                            0x8141, 0x829A, false};
    return r;
}
// Holds the fixed GBK functions, so the GBK entry points work independently of the mode. The
// initializers are positional and must follow the field order of rules.
const rules& gbk_rules() {
    static const rules r = {checkchar2_gbk_latin_class, checkchar2_gbk_size_class, checkchar2_gbk_choose_case,
                            0xA3B3, 0xA3B9, 0xA1A2, 0xA3FE, true};
    return r;
}
const rules& current_rules() { return gbk() ? gbk_rules() : sjis_rules(); }

// The candidates of a line lie in one flat array, OCR_CHAR_CANDIDATES entries per character, so k
// must advance in step with the node list.
const ocr_cand_entry* char_list(const ocr_line_record* line, int k) {
    return line->candidates ? line->candidates + size_t(k) * OCR_CHAR_CANDIDATES : nullptr;
}

// A missing list gives 0, which lies outside the letter, digit and kanji ranges tested here.
uint16_t first_code(const ocr_line_record* line, int k) {
    const ocr_cand_entry* l = char_list(line, k);
    return l ? l[0].code : 0;
}
// Keeps poorly matched characters out of the line statistics: only a best distance below 1000
// counts, and a missing list counts as unmeasured.
bool measured(const ocr_line_record* line, int k) {
    const ocr_cand_entry* l = char_list(line, k);
    return l && l[0].distance < 1000;
}

// Works in two passes. The first fits a slope to each line from the tops and bottoms of characters
// whose class marks them as reliable there; the second gives the lines the mean slope and computes
// separate intercepts. fits must have room for count entries.
int fit_lines(const rules& R, ocr_line_record* lines, ocr_line_fit* fits, int count, int mode) {
    struct sums {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        int firstX = 0, lastRight = 0;
    };
    std::vector<sums> tops(size_t(std::max(count, 0))), bases(size_t(std::max(count, 0)));
    bool anyValid = false;
    int li = 0;
    for (ocr_line_record* l = lines; l && li < count; l = l->next, ++li) {
        double Sxx = 0, Sxy = 0;
        bool valid[2] = {false, false};
        const ocr_char_node* firstNode = l->nodes;
        const ocr_char_node* lastNode = nullptr;
        int k = 0;
        for (const ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            lastNode = n;
            if (!measured(l, k)) continue;
            // The class decides which edges a character may vote for: some classes only fix the
            // top, some only the base, and classes 9 and 25 fix both.
            const uint16_t c = first_code(l, k);
            const int lc = R.latin_class(c), kc = checkchar2_kana_class(c), sc = R.size_class(c, n->width, n->height);
            bool top, base;
            if (mode == 0) {
                top = lc == 5 || lc == 9 || lc == 21 || lc == 25 || sc == 9;
                base = (lc >= 1 && lc <= 4) || (lc >= 17 && lc <= 20) || lc == 9 || lc == 25 || sc == 9;
            } else {
                // Outside mode 0 only two kana classes are used, and they vote for both edges.
                top = base = kc == 9 || kc == 25;
            }
            const int x = n->x + n->width / 2;
            for (int s = 0; s < 2; ++s) {
                if (!(s == 0 ? top : base)) continue;
                sums& m = s == 0 ? tops[size_t(li)] : bases[size_t(li)];
                // The base point is y + height, one row below the box, while the top point is the
                // first row itself.
                const int y = s == 0 ? n->y : n->y + n->height;
                if (m.n == 0) m.firstX = x;
                m.lastRight = n->x + n->width - 1;
                m.sx += x, m.sy += y, m.sxx += double(x) * x, m.sxy += double(x) * y;
                ++m.n;
            }
        }
        // Anchors must span a minimum part of the line: 4% in mode 0, half otherwise. For a line
        // reaching from x = 0 to 1000 that is 40 or 500 pixels. A shorter span clears the edge's
        // valid flag, but its sums still enter the slope.
        const double L = lastNode ? (lastNode->x + lastNode->width - 1 - firstNode->x) * (mode == 0 ? 0.04 : 0.5) : 0;
        for (int s = 0; s < 2; ++s) {
            const sums& m = s == 0 ? tops[size_t(li)] : bases[size_t(li)];
            // One point says nothing about slope, and zero points would divide by zero below.
            if (m.n <= 1) continue;
            // Each edge is centred on its own mean before the sums are pooled, so top and base
            // share a slope without sharing a height. Top points (0,10) and (100,12) give Sxx =
            // 10000 - 5000 = 5000 and Sxy = 1200 - 1100 = 100, a slope of 0.02.
            Sxx += m.sxx - m.sx * m.sx / m.n;
            Sxy += m.sxy - m.sx * m.sy / m.n;
            valid[s] = m.lastRight - m.firstX >= L;
        }
        ocr_line_fit& f = fits[li];
        if (Sxx == 0 || Sxy == 0) {
            valid[0] = valid[1] = false;
            f.slope = 0;
        } else {
            f.slope = float(Sxy / Sxx);
        }
        f.top_valid = valid[0];
        f.base_valid = valid[1];
        f.class_mode = uint8_t(mode);
        anyValid |= valid[0] || valid[1];
    }
    // With no valid line the flags stay 0 and the intercepts are not written, so later steps must
    // test the flags before using them.
    if (!anyValid) return 0;
    double sum = 0;
    int used = 0;
    for (int i = 0; i < li; ++i)
        if (fits[i].top_valid || fits[i].base_valid) sum += fits[i].slope, ++used;
    // The early return above guarantees that used is at least 1. Each line with a valid edge
    // weighs the same, however many anchors it has.
    const float S = float(sum / used);
    li = 0;
    for (ocr_line_record* l = lines; l && li < count; l = l->next, ++li) {
        ocr_line_fit& f = fits[li];
        f.slope = S;
        const sums& t = tops[size_t(li)];
        const sums& b = bases[size_t(li)];
        const ocr_char_node* highest = nullptr;
        const ocr_char_node* lowest = nullptr;
        int k = 0;
        for (const ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            // The extreme boxes serve as a fallback for lines with fewer than two anchors on an
            // edge. On a tie the first box stays.
            if (!highest || n->y < highest->y) highest = n;
            if (!lowest || n->y + n->height - 1 > lowest->y + lowest->height - 1) lowest = n;
        }
        // With two or more anchors the line runs through their mean point at the shared slope;
        // otherwise it runs through the right-hand corner of the extreme box.
        if (t.n >= 2)
            f.top_intercept = float((t.sy - S * t.sx) / t.n);
        else if (highest)
            f.top_intercept = highest->y - S * (highest->x + highest->width - 1);
        if (b.n >= 2)
            f.base_intercept = float((b.sy - S * b.sx) / b.n);
        else if (lowest)
            f.base_intercept = (lowest->y + lowest->height - 1) - S * (lowest->x + lowest->width - 1);
        // Lines that failed their own test are enabled too, since they now have the shared slope
        // and an intercept from anchors or from the extreme box.
        f.top_valid = f.base_valid = 1;
    }
    return 0;
}

// Moves only ref_top and ref_bottom, leaving the measured box alone. There is no count here, so
// fits must hold an entry for each line in the list.
void extend_cells(const rules& R, ocr_line_record* lines, const ocr_line_fit* fits, int regionHeight, int codeSet) {
    int li = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++li) {
        const ocr_line_fit& f = fits[li];
        int k = 0;
        for (ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            const uint16_t c = first_code(l, k);
            const bool letterLike = (c >= R.cell_codes_from && c <= R.cell_codes_to) || (c >= 0x21 && c <= 0xA5);
            // codeSet 0 handles the letter-like codes and other values handle the rest, so one
            // call covers one group. A character without candidates has code 0 and falls in the
            // second group.
            if (letterLike != (codeSet == 0)) continue;
            const float x = float(n->x + n->width / 2);
            // The cell may grow beyond the box but not cut into it: for y = 30, a fitted top of 24
            // gives 24, while 35 leaves 30. The result is clamped to the region, here at 0 and
            // below at regionHeight - 1.
            if (f.top_valid) n->ref_top = int16_t(std::max(0, std::min<int>(n->y, int(f.slope * x + f.top_intercept))));
            if (f.base_valid)
                n->ref_bottom = int16_t(std::min(regionHeight - 1, std::max<int>(n->y + n->height - 1,
                                                                                 int(f.slope * x + f.base_intercept))));
        }
    }
}

// Finds the height above which a letter counts as a capital. A threshold of 0 means undecided, and
// case_by_baseline then leaves the line alone; a return of 1 means the histogram could not be
// allocated.
int height_threshold(const rules& R, const ocr_line_record* line, const ocr_line_fit* fit, int* threshold) {
    *threshold = 0;
    const int maxH = charpost_line_max_height(line);
    auto* hist = static_cast<int*>(ocr_mem_calloc(size_t(maxH + 1), sizeof(int), OCR_MEM_HERE));
    if (!hist) return 1;
    int total = 0, ambiguous = 0;
    double ambSum = 0, sums[3] = {0, 0, 0};  // q/y, g/j, Q
    int counts[3] = {0, 0, 0};
    bool tall = false, small = false;
    int k = 0;
    auto add = [&](int h) {
        // Heights outside the histogram are dropped, which protects the array bounds and keeps
        // total equal to the number of entries in it.
        if (h >= 0 && h <= maxH) ++hist[h], ++total;
    };
    for (const ocr_char_node* n = line->nodes; n && k < line->count; n = n->next, ++k) {
        if (!measured(line, k)) continue;
        const uint16_t c = first_code(line, k);
        const int cls = R.latin_class(c), h = n->height;
        // Classes 5, 6 and 7 and their full-width forms stay out of the histogram. Their mean
        // heights only serve as a last reference when neither a tall nor a small character was
        // seen.
        if (cls == 5 || cls == 21) sums[2] += h, ++counts[2];
        else if (cls == 6 || cls == 22) sums[1] += h, ++counts[1];
        else if (cls == 7 || cls == 23) sums[0] += h, ++counts[0];
        else if ((c >= 0x32 && c <= 0x39) || (c >= R.tall_digits_from && c <= R.tall_digits_to) || cls == 9 ||
                 cls == 25)
            add(h), tall = true;
        else if (cls == 3 || cls == 19)
            add(h), small = true;
        else if (cls == 1 || cls == 2 || cls == 17 || cls == 18)
            add(h), ++ambiguous, ambSum += h;
        else if ((cls == 8 || cls == 24) && fit->base_valid) {
            // These classes are measured from the top of the box to the baseline, so a part below
            // it doesn't inflate the height. A result of -1 is ignored.
            const int t = R.gbk ? checkchar2_gbk_height_above_baseline(n, fit->slope, fit->base_intercept, 0, 0)
                                : line_height_above_baseline(n, fit->slope, fit->base_intercept, 0, 0);
            if (t > 0) add(t), ++ambiguous, ambSum += t;
        }
    }
    int rc = 0;
    // If no character could be of either case, there is nothing to decide and the threshold stays
    // 0.
    if (ambiguous > 0) {
        int G = -1, H = -1;
        for (int b = 0; b <= maxH; ++b)
            if (hist[b]) {
                // H ends as the lowest occupied height and G as the highest.
                if (H < 0) H = b;
                G = b;
            }
        // Heights within 20% of each other are taken as one size, so the line is decided as a
        // whole. For H = 30 and G = 33, 30 > 26.4 holds: tall characters give T = 29, which the
        // heights present all exceed, and small ones give T = 33, which none exceeds.
        if (!(tall && small) && H > 0.8 * G) {
            if (tall && !small)
                *threshold = H - 1;
            else if (small && !tall)
                *threshold = G;
            else {
                int which = -1;
                // Takes the first reference group that has members. If the mean ambiguous height
                // is within 3% of that group's mean, the line is read as capitals, otherwise as
                // small letters; without a reference the threshold remains 0.
                for (int i = 0; i < 3 && which < 0; ++i)
                    if (counts[i]) which = i;
                if (which >= 0) {
                    const double Rm = sums[which] / counts[which], mean = ambSum / ambiguous;
                    *threshold = mean > 0.97 * Rm && mean < 1.03 * Rm ? H - 1 : G;
                }
            }
        } else {
            // Reached when both tall and small characters were seen or the heights spread widely,
            // so the histogram itself is split in two.
            rc = checkchar2_otsu_threshold(hist, maxH + 1, total, threshold);
        }
    }
    ocr_mem_free(hist, OCR_MEM_HERE);
    return rc;
}

// Tells small kana from full-size ones by how far the box centre lies above the cell bottom. The
// first pass derives a line threshold, the second changes codes, so corrections can't influence
// the threshold of their own line. ref_bottom must be set beforehand.
int small_kana(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work, bool ruleB) {
    int li = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++li) {
        bool haveRef = false, haveB = false;
        int a = 0, b = 0;
        int k = 0;
        for (const ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            if (!measured(l, k)) continue;
            const uint16_t c = first_code(l, k);
            const int m = n->ref_bottom - (n->y + n->height / 2);
            const int kc = checkchar2_kana_class(c), sc = checkchar2_size_class(c, n->width, n->height);
            if (kc == 9 || kc == 25 || sc == 153 || sc == 9) {
                // The smallest distance among the full-size references is kept, the strictest of
                // them. The largest distance of other classified characters serves only when no
                // reference exists.
                a = haveRef ? std::min(a, m) : m;
                haveRef = true;
            } else if (kc != CHECKCHAR2_NO_CLASS || sc != CHECKCHAR2_NO_CLASS ||
                       checkchar2_latin_class(c) != CHECKCHAR2_NO_CLASS) {
                if (m > b) b = m, haveB = true;
            }
        }
        (void)fits;
        float T;
        if (haveRef)
            T = 0.86f * float(a);
        else if (haveB)
            T = 0.86f * float(b);
        else
            continue;
        k = 0;
        for (const ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            ocr_cand_entry* list = l->candidates ? l->candidates + size_t(k) * OCR_CHAR_CANDIDATES : nullptr;
            if (!list) continue;
            const int kc = checkchar2_kana_class(list[0].code);
            // Unlike the first pass, this one doesn't test the distance, so a poorly matched kana
            // is corrected too.
            if (!((kc >= 1 && kc <= 4) || (kc >= 17 && kc <= 20))) continue;
            const int m = n->ref_bottom - (n->y + n->height / 2);
            const uint16_t d = checkchar2_choose_kana_size(T, m, list[0].code, kc, work);
            if (d != list[0].code) ruleB ? checkchar2_promote_b(list, d) : checkchar2_promote_a(list, d);
        }
    }
    return 0;
}

// Takes one threshold per line and applies it to the letters whose two cases look alike. A failure
// stops the loop at once, with the corrections of earlier lines already made.
int case_by_baseline(const rules& R, ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work,
                     bool ruleB) {
    int li = 0;
    for (ocr_line_record* l = lines; l; l = l->next, ++li) {
        const ocr_line_fit& f = fits[li];
        int T = 0;
        if (int rc = height_threshold(R, l, &f, &T)) return rc;
        if (T == 0) continue;
        int k = 0;
        for (const ocr_char_node* n = l->nodes; n && k < l->count; n = n->next, ++k) {
            ocr_cand_entry* list = l->candidates ? l->candidates + size_t(k) * OCR_CHAR_CANDIDATES : nullptr;
            if (!list) continue;
            const uint16_t c = list[0].code;
            const int cls = R.latin_class(c);
            uint16_t d = c;
            if (cls == 1 || cls == 2 || cls == 17 || cls == 18) {
                d = R.choose_case(T, n->height, c, cls, work);
            } else if ((cls == 8 || cls == 24) && f.base_valid) {
                // Same measure as line_height_above_baseline. With y = 10, height 30 and the
                // baseline at 32, t is 23 and is used; at 45 it is 36, cut to 30, and the letter
                // is left alone because its box doesn't reach below the baseline.
                const int t = int(float(n->x + n->width / 2) * f.slope + f.base_intercept) - n->y + 1;
                const int m = std::min<int>(t, n->height);
                if (0 < m && m < n->height) d = R.choose_case(T, m, c, cls, work);
            }
            if (d != c) ruleB ? checkchar2_promote_b(list, d) : checkchar2_promote_a(list, d);
        }
    }
    return 0;
}

}  // namespace checkchar2

using namespace checkchar2;

int checkchar2_latin_class(uint16_t c) { return gbk() ? checkchar2_gbk_latin_class(c) : latin_of(c, 0x8260, 0x8281); }
int checkchar2_gbk_latin_class(uint16_t c) { return latin_of(c, 0xA3C1, 0xA3E1); }

// Binary search, so the table must stay sorted by ascending code; an entry out of order could be
// missed.
int checkchar2_kana_class(uint16_t code) {
    const auto* b = std::begin(checkchar2_kana_classes);
    const auto* e = std::end(checkchar2_kana_classes);
    const auto* it = std::lower_bound(b, e, code, [](const checkchar2_code_class& a, uint16_t c) { return a.code < c; });
    return it != e && it->code == code ? it->cls : CHECKCHAR2_NO_CLASS;
}

namespace {
// The shorter side must be at least 0.7 of the longer: 15 by 20 passes, 13 by 20 doesn't. A box
// with both sides 0 is refused before the division.
bool square(int w, int h) {
    const int lo = std::min(w, h), hi = std::max(w, h);
    return hi > 0 && float(lo) / float(hi) >= 0.7f;
}
}  // namespace

// Digits from 2 up get class 9 whatever their box, while a kanji code also needs a nearly square
// box, since a flat or narrow one says little about the full character size.
int checkchar2_size_class(uint16_t c, int w, int h) {
    if (gbk()) return checkchar2_gbk_size_class(c, w, h);
    if ((c >= 0x32 && c <= 0x39) || (c >= 0x8251 && c <= 0x8258)) return 9;
    if (c >= 0x889F && c <= 0x9872 && square(w, h)) return 153;
    return CHECKCHAR2_NO_CLASS;
}
int checkchar2_gbk_size_class(uint16_t c, int w, int h) {
    if ((c >= 0x32 && c <= 0x39) || (c >= 0xA3B2 && c <= 0xA3B9)) return 9;
    if (c >= 0xB0A1 && c <= 0xF7FE && square(w, h)) return 153;
    return CHECKCHAR2_NO_CLASS;
}

uint16_t checkchar2_choose_case(int T, int height, uint16_t code, int cls, ocr_work_area* work) {
    if (gbk()) return checkchar2_gbk_choose_case(T, height, code, cls, work);
    return choose_case_by(T, height, code, cls, work, 0x8260, 0x8281);
}
uint16_t checkchar2_gbk_choose_case(int T, int height, uint16_t code, int cls, ocr_work_area* work) {
    return choose_case_by(T, height, code, cls, work, 0xA3C1, 0xA3E1);
}

// Picks the full-size form when measure is strictly above T. Half-width pairs need mask bit 0x400,
// full-width pairs either bit of 0x30; without permission, or for a code in neither table, the
// input comes back.
uint16_t checkchar2_choose_kana_size(float T, int measure, uint16_t code, int cls, ocr_work_area* work) {
    if (!((cls >= 1 && cls <= 4) || (cls >= 17 && cls <= 20))) return code;
    const uint32_t cat = work && work->thread ? work->thread->category_mask : 0;
    const bool full = T < float(measure);
    for (const checkchar2_pair& p : checkchar2_kana_half_pairs)
        if (code == p.small || code == p.large) return (cat & 0x400) ? (full ? p.large : p.small) : code;
    for (const checkchar2_pair& p : checkchar2_kana_full_pairs)
        if (code == p.small || code == p.large) return (cat & 0x30) ? (full ? p.large : p.small) : code;
    return code;
}

// Otsu's method: picks the bin j that best separates heights 0..j from those above. Two entries at
// 20 and two at 30 give a variance of 25 for j = 20 to 29; the strict comparison keeps the first,
// 20, which the caller's "greater than" test needs to put 20 below and 30 above.
int checkchar2_otsu_threshold(const int* hist, int bins, int total, int* threshold) {
    *threshold = 0;
    if (bins <= 0 || total <= 0) return 0;
    double muT = 0;
    for (int j = 0; j < bins; ++j) muT += double(j) * hist[j] / total;
    double w = 0, mu = 0, best = -1;
    for (int j = 0; j < bins; ++j) {
        const double p = double(hist[j]) / total;
        w += p;
        mu += j * p;
        const double d = w * (1 - w);
        // When nearly all the weight lies on one side, the quotient would be unstable or divide by
        // zero, so it counts as 0. A histogram with a single occupied bin therefore yields
        // threshold 0, undecided.
        const double v = d < 0.00001 ? 0.0 : (w * muT - mu) * (w * muT - mu) / d;
        if (v > best) best = v, *threshold = j;
    }
    return 0;
}
int checkchar2_gbk_otsu_threshold(const int* hist, int bins, int total, int* threshold) {
    return checkchar2_otsu_threshold(hist, bins, total, threshold);
}

int checkchar2_fit_lines(ocr_line_record* lines, ocr_line_fit* fits, int count, int mode) {
    if (gbk()) return checkchar2_gbk_fit_lines(lines, fits, count, mode);
    return fit_lines(sjis_rules(), lines, fits, count, mode);
}
int checkchar2_gbk_fit_lines(ocr_line_record* lines, ocr_line_fit* fits, int count, int mode) {
    // The GBK rules have no kana fit; the call is refused before fits is touched.
    if (mode != 0) return CHECKCHAR2_UNSUPPORTED;
    return fit_lines(gbk_rules(), lines, fits, count, mode);
}
void checkchar2_extend_char_cells(ocr_line_record* lines, const ocr_line_fit* fits, int regionHeight, int codeSet) {
    extend_cells(current_rules(), lines, fits, regionHeight, codeSet);
}
void checkchar2_gbk_extend_char_cells(ocr_line_record* lines, const ocr_line_fit* fits, int regionHeight, int codeSet) {
    extend_cells(gbk_rules(), lines, fits, regionHeight, codeSet);
}
// Differs from the language-path version only in the promotion rule, and so in the distance given
// to the corrected code.
int checkchar2_small_kana_by_height(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work) {
    return small_kana(lines, fits, work, false);
}
int checkchar2_langpath_small_kana(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work) {
    return small_kana(lines, fits, work, true);
}
int checkchar2_height_threshold(const ocr_line_record* line, const ocr_line_fit* fit, int* threshold) {
    if (gbk()) return checkchar2_gbk_height_threshold(line, fit, threshold);
    return height_threshold(sjis_rules(), line, fit, threshold);
}
int checkchar2_gbk_height_threshold(const ocr_line_record* line, const ocr_line_fit* fit, int* threshold) {
    *threshold = 0;
    // Refused for a fit made with other classes; the threshold has already been set to 0, so the
    // caller doesn't read a stale value.
    if (fit->class_mode != 0) return CHECKCHAR2_UNSUPPORTED;
    return height_threshold(gbk_rules(), line, fit, threshold);
}

int line_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, void* unused, ocr_work_area* work) {
    if (gbk()) return checkchar2_gbk_case_by_baseline(lines, fits, unused, work);
    return case_by_baseline(sjis_rules(), lines, fits, work, false);
}
int checkchar2_gbk_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, void*, ocr_work_area* work) {
    return case_by_baseline(gbk_rules(), lines, fits, work, false);
}
int checkchar2_langpath_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work) {
    if (gbk()) return checkchar2_gbk_langpath_case_by_baseline(lines, fits, work);
    return case_by_baseline(sjis_rules(), lines, fits, work, true);
}
int checkchar2_gbk_langpath_case_by_baseline(ocr_line_record* lines, const ocr_line_fit* fits, ocr_work_area* work) {
    return case_by_baseline(gbk_rules(), lines, fits, work, true);
}

// Returns the rows from the box top to the baseline, both included, or -1 when the baseline
// doesn't cut through the box above its last row.
int line_height_above_baseline(const ocr_char_node* n, float slope, float base, int a, int b) {
    if (gbk()) return checkchar2_gbk_height_above_baseline(n, slope, base, a, b);
    const int t = std::min<int>(int(float(n->x + n->width / 2) * slope + base) - n->y + 1, n->height);
    return t > 0 && t < n->height ? t : -1;
}
int checkchar2_gbk_height_above_baseline(const ocr_char_node* n, float slope, float base, int, int) {
    const int t = std::min<int>(int(float(n->x + n->width / 2) * slope + base) - n->y + 1, n->height);
    return t > 0 && t < n->height ? t : -1;
}

namespace {
// d1 x d1 / d2, truncated; a zero divisor gives 0xFFFF (0 with a zero numerator).
uint16_t squared_ratio(uint32_t d1, uint32_t d2) {
    if (d2 == 0) return d1 == 0 ? 0 : 0xFFFF;
    const float v = float(d1) * float(d1) / float(d2);
    // Converting a float beyond the 16-bit range is undefined, so large results are capped first.
    return v >= 65535.0f ? 0xFFFF : uint16_t(v);
}
// Code 0 ends the list. In a full list the last entry is lost to make room. list[0] still carries
// the old best distance afterwards, so both callers must set a new one.
int shift_in(ocr_cand_entry* list, uint16_t code) {
    int n = 0;
    while (n < OCR_CHAR_CANDIDATES && list[n].code != 0) ++n;
    const int keep = std::min(n, OCR_CHAR_CANDIDATES - 1);
    for (int i = keep; i > 0; --i) list[i] = list[i - 1];
    list[0].code = code;
    return keep + 1;  // entries now held
}
}  // namespace

// Extends the step between the next two distances to the new leader: 200 and 250 give 160. With a
// single follower a fixed factor is used, so 200 gives 150, and a code alone in the list gets 0.
void checkchar2_promote_a(ocr_cand_entry* list, uint16_t code) {
    const int held = shift_in(list, code);
    if (held == 1)
        list[0].distance = 0;
    else if (held == 2)
        list[0].distance = uint16_t(0.753 * list[1].distance);
    else
        list[0].distance = squared_ratio(list[1].distance, list[2].distance);
}
// The new leader ties with the former best instead of getting a better distance.
void checkchar2_promote_b(ocr_cand_entry* list, uint16_t code) {
    const int held = shift_in(list, code);
    list[0].distance = held > 1 ? list[1].distance : 0;
}

// Lattice paths: nodes linked through next, boxes and cells of their own.
namespace {
// Counterpart of fit_lines for one path: the slope is its own, not a mean over lines, and an edge
// with fewer than two anchors gets no substitute intercept. Box ends are inclusive, hence the + 1
// in sizes and in the base point.
int fit_nodes(const rules& R, ocr_cand_node* path, ocr_line_fit* fit) {
    double s[2][4] = {};
    int cnt[2] = {0, 0}, firstX2[2] = {0, 0}, lastX2[2] = {0, 0};
    const ocr_cand_node* last = path;
    for (ocr_cand_node* n = path; n; n = n->next) {
        // Advanced before the quality test, so the required span below relates to the full path,
        // unmeasured nodes included.
        last = n;
        if (!n->candidates || n->candidates[0].distance >= 1000) continue;
        const uint16_t c = n->candidates[0].code;
        const int lc = R.latin_class(c), sc = R.size_class(c, n->x2 - n->x1 + 1, n->y2 - n->y1 + 1);
        const bool top = lc == 5 || lc == 9 || lc == 21 || lc == 25 || sc == 9;
        const bool base = (lc >= 1 && lc <= 4) || (lc >= 17 && lc <= 20) || lc == 9 || lc == 25 || sc == 9;
        const int x = n->x1 + (n->x2 - n->x1 + 1) / 2;
        for (int k = 0; k < 2; ++k) {
            if (!(k == 0 ? top : base)) continue;
            const int y = k == 0 ? n->y1 : n->y2 + 1;
            if (cnt[k] == 0) firstX2[k] = n->x2;
            lastX2[k] = n->x2;
            s[k][0] += x, s[k][1] += y, s[k][2] += double(x) * x, s[k][3] += double(x) * y;
            ++cnt[k];
        }
    }
    if (!path) return 0;
    const double L = (last->x2 - path->x2) * 0.04;
    double Sxx = 0, Sxy = 0;
    bool valid[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        if (cnt[k] <= 1) continue;
        Sxx += s[k][2] - s[k][0] * s[k][0] / cnt[k];
        Sxy += s[k][3] - s[k][0] * s[k][1] / cnt[k];
        valid[k] = lastX2[k] - firstX2[k] >= L;
    }
    fit->top_valid = valid[0];
    fit->base_valid = valid[1];
    fit->class_mode = 0;
    // Slope and intercepts keep their previous contents here, so callers must rely on the flags.
    if (!valid[0] && !valid[1]) return 0;
    fit->slope = Sxx == 0 ? 0.0f : float(Sxy / Sxx);
    if (cnt[0] > 1) fit->top_intercept = float((s[0][1] - fit->slope * s[0][0]) / cnt[0]);
    if (cnt[1] > 1) fit->base_intercept = float((s[1][1] - fit->slope * s[1][0]) / cnt[1]);
    return 0;
}
// Handles only the letter-like codes. Like extend_cells it grows a cell and doesn't shrink it
// below the box, but it doesn't clamp to the region.
void extend_nodes(const rules& R, ocr_cand_node* path, const ocr_line_fit* f) {
    for (ocr_cand_node* n = path; n; n = n->next) {
        const uint16_t c = n->candidates ? n->candidates[0].code : 0;
        if (!((c >= R.cell_codes_from && c <= R.cell_codes_to) || (c >= 0x21 && c <= 0xA5))) continue;
        const float x = float(n->x1 + (n->x2 - n->x1 + 1) / 2);
        if (f->top_valid) n->cy1 = int16_t(std::min<int>(n->y1, int(f->slope * x + f->top_intercept)));
        if (f->base_valid) n->cy2 = int16_t(std::max<int>(n->y2, int(f->slope * x + f->base_intercept)));
    }
}
}  // namespace

int checkchar2_fit_node_lines(ocr_cand_node* path, ocr_line_fit* fit, int mode) {
    if (gbk()) return checkchar2_gbk_fit_node_lines(path, fit, mode);
    return fit_nodes(sjis_rules(), path, fit);
}
int checkchar2_gbk_fit_node_lines(ocr_cand_node* path, ocr_line_fit* fit, int mode) {
    if (mode != 0) return CHECKCHAR2_UNSUPPORTED;
    return fit_nodes(gbk_rules(), path, fit);
}
int checkchar2_extend_node_cells(ocr_cand_node* path, const ocr_line_fit* fit, int mode) {
    if (gbk()) return checkchar2_gbk_extend_node_cells(path, fit, mode);
    extend_nodes(sjis_rules(), path, fit);
    return 0;
}
int checkchar2_gbk_extend_node_cells(ocr_cand_node* path, const ocr_line_fit* fit, int) {
    extend_nodes(gbk_rules(), path, fit);
    return 0;
}

// The line post-correction of one character for the language path: the context keeps the
// code only, the corrected code is promoted by rule B, the class restriction stops at the
// first empty entry.
void checkchar2_langpath_correct_node(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                      int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work) {
    if (!list || !node) return;
    const uint16_t d = charpost_correct_node_by_shape(node, list, direction, count, size, bitmap, bitmapWidth, work);
    // The remembered code is context for later characters, so the order of calls matters. Of two
    // rejections (0xFFFF) in a row, the second stores nothing.
    if (work && d != OCR_CAND_TOO_SMALL && !(d == 0xFFFF && work->charpost_prev_code == 0xFFFF)) {
        work->charpost_prev_code = d;
        work->charpost_prev_copy = d;
    }
    if (d != list[0].code) checkchar2_promote_b(list, d);
    // The marker is in front by now, either put there by the promotion or already the first code,
    // so removing entry 0 takes out the marker and not a real candidate.
    if (d == 0xFFFF) charpost_detail::remove_at(list, OCR_CHAR_CANDIDATES, 0);
    ocr_thread_data* t = charpost_detail::thread_of(work);
    if (t && t->restriction_word) {
        // The change to the mask stays in the thread data and so also affects later characters.
        t->category_mask &= ~t->restriction_word;
        const uint32_t cat = t->category_mask;
        int removals = 0;
        // The index advances only past a kept entry, because after a removal the same position has
        // to be examined again. The removal limit keeps the loop finite.
        for (int i = 0; i < OCR_CHAR_CANDIDATES && list[i].code != 0;) {
            const uint16_t c = list[i].code;
            uint16_t r = 0;
            if (c < 0x1000 || (c > 0xB000 && c < 0xD000))
                r = charpost_restrict_single(c, cat);
            else if (direction == 1 && c >= 0x8141 && c <= 0x879B)
                r = charpost_restrict_double(c, cat);
            // A result of 0 leaves the code as it is; this also covers codes that neither
            // restriction was asked about.
            if (r) list[i].code = r;
            if (list[i].code == 0xFFFF && removals < OCR_CHAR_CANDIDATES) {
                charpost_detail::remove_at(list, OCR_CHAR_CANDIDATES, i);
                ++removals;
                continue;
            }
            ++i;
        }
    }
    // If no usable candidate survives, the first code becomes a marker chosen by the option, so
    // the caller finds a defined value there. The distance is not changed.
    if (charpost_detail::first_valid(list, OCR_CHAR_CANDIDATES) < 0)
        list[0].code = (charpost_detail::option_of(work) & CHARPOST_OPTION_EMPTY_FFFF) ? 0xFFFF : OCR_CAND_TOO_SMALL;
}
