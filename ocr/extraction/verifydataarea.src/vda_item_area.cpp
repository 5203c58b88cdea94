/*
 * Extends the box of a found keyword towards positions that the match left empty before its first
 * and after its last matched character. The pitch between those two characters predicts where a
 * missing one should stand, and the nearest page character that fits the prediction widens the
 * box. The keyword's own box is set first, so each early return leaves a usable result.
 */
#include "vda_item_area.h"

namespace {

int32_t centre(uint16_t a, uint16_t b) { return (int32_t(a) + int32_t(b)) / 2; }

int64_t distance2(const ocr_rect& r, int32_t x, int32_t y) {
    const int64_t dx = centre(r.left, r.right) - x, dy = centre(r.top, r.bottom) - y;
    return dx * dx + dy * dy;
}

// The document character nearest to (x, y) among those that qualify; -1 when none does.
// Ties keep the earlier one.
template <class Qualifies>
int32_t nearest(const ocr_document_structure* doc, int32_t x, int32_t y, Qualifies qualifies) {
    // Callers check doc and its character array beforehand; only single null characters are
    // skipped here.
    int32_t best = -1;
    int64_t best_d = 0;
    for (uint32_t i = 0; i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c || !qualifies(int32_t(i), c->rect)) continue;
        const int64_t d = distance2(c->rect, x, y);
        if (best < 0 || d < best_d) best = int32_t(i), best_d = d;
    }
    return best;
}

void widen(ocr_rect& a, const ocr_rect& b) {
    if (b.left < a.left) a.left = b.left;
    if (b.top < a.top) a.top = b.top;
    if (b.right > a.right) a.right = b.right;
    if (b.bottom > a.bottom) a.bottom = b.bottom;
}

}  // namespace

ocr_status vda_complete_item_area(const ocr_document_structure* doc, const int32_t* area_numbers,
                                  ext_extract_info* e) {
    if (!e) return 0;
    e->e_area = e->area;
    const int32_t last = e->num - 1;
    if (e->num < 3 || !e->chars || !e->marks_a || e->mark_a_count < 1 || e->marks_a[0] != 0) return 0;
    if (!doc || !doc->chars || !area_numbers) return 0;
    int32_t j = -1, k = -1;
    for (int32_t i = 0; i <= last; ++i)
        if (e->chars[i]) {
            if (j < 0) j = i;
            k = i;
        }
    // A pitch needs two different matched positions.
    if (j < 0 || j >= k) return 0;
    const ocr_rect& box = e->area;
    const int32_t dj = centre(e->chars[j]->rect.left, e->chars[j]->rect.right);
    const int32_t dk = centre(e->chars[k]->rect.left, e->chars[k]->rect.right);
    const int32_t yc = centre(box.top, box.bottom);
    // Average pitch, rounded to nearest by adding half the divisor: j = 1, k = 4, dj = 100 and dk
    // = 162 give (1 + 62) / 3 = 21.
    const int32_t p = ((k - j) / 2 + dk - dj) / (k - j);
    const auto any = [](int32_t, const ocr_rect&) { return true; };
    // area_numbers is indexed by document character, so the matched ends are first traced back to
    // the nearest page characters.
    const int32_t t = nearest(doc, dj, yc, any), u = nearest(doc, dk, yc, any);
    if (t < 0 || u < 0) return 0;
    const int32_t area = area_numbers[t];
    const ocr_rect& tb = doc->chars[t]->rect;
    const ocr_rect& ub = doc->chars[u]->rect;
    const auto on_rows = [&](const ocr_rect& r) { return r.top <= box.bottom && r.bottom >= box.top; };
    // Starts at the outermost position and stops at the first hit, so one character at most is
    // added. With j = 2, dj = 100 and p = 20 it tries x = 60, then x = 80.
    for (int32_t l = 0; l < j; ++l) {
        const int32_t shift = (j - l) * p, xl = dj - shift;
        const int32_t c = nearest(doc, xl, yc, [&](int32_t i, const ocr_rect& r) {
            return area_numbers[i] == area && r.right >= xl && r.left + shift <= tb.right && on_rows(r);
        });
        if (c >= 0) {
            widen(e->e_area, doc->chars[c]->rect);
            break;
        }
    }
    // Mirror of the left side, again outermost first; candidates must still belong to the area of
    // the first matched character, not of the last.
    for (int32_t i = last; i > k; --i) {
        const int32_t shift = (i - k) * p, xr = dk + shift;
        const int32_t c = nearest(doc, xr, yc, [&](int32_t n, const ocr_rect& r) {
            return area_numbers[n] == area && r.right >= ub.left + shift && r.left <= xr && on_rows(r);
        });
        if (c >= 0) {
            widen(e->e_area, doc->chars[c]->rect);
            break;
        }
    }
    return 0;
}
