/*
 * Reads single boxes and whole rectangles of the text image again and turns the results into
 * similarities between pattern positions and characters. Both readers narrow the image's region
 * for the duration of one recogniser call and put it back before looking at the status, so the
 * shared image is unchanged for the next caller. The matrix builder takes the characters of a
 * rectangle reading, pairs each with a nearby page character for a reference reading, then reads
 * the same box once more for each position that has codes and compares the distances.
 */
#include "vda_recognise.h"

#include <string.h>

#include <initializer_list>

#include "apitools_results.h"
#include "char_code_kind.h"
#include "extractword.src/extractword.h"
#include "keyword.src/keywordocr.h"
#include "vda_category.h"
#include "vda_area.h"

namespace {

constexpr ocr_status kNoMemory = 0x10001;

ocr_recog_options options_of(const void* options, bool restricted) {
    // Without an options record the categories and language stay zero.
    ocr_recog_options o{};
    if (options) {
        const BYTE* p = static_cast<const BYTE*>(options);
        memcpy(&o.categories, p + 4, 4);
        o.language = p[8];
    }
    // A code list replaces the category bits.
    if (restricted) o.categories &= ~(0xFFFFu | (1u << 19));
    return o;
}

bool recognised(ocr_status st) { return st == 0 || st == 0x20008; }

// The box a given character is read in: character box horizontally, line box vertically.
ocr_rect reading_box(const ocr_doc_char* c) { return ocr_rect{c->rect.left, c->rect2.top, c->rect.right, c->rect2.bottom}; }

}  // namespace

bool vda_is_separator(uint16_t code) {
    return code == 10 || code == 11 || code == 12 || code == 0xFFFD || code == 0xFFFE || code == 0xFFFF;
}

uint16_t vda_other_width(uint16_t c) { return c <= 0xFF ? ext_to_zenkaku(c) : vda_to_hankaku(c); }

// Moves each edge into s rather than rejecting the character: with s.left at 100, a box from 80 to
// 90 collapses to 100 to 100.
ocr_rect vda_clipped_box(const ocr_doc_char* c, const ocr_rect& s) {
    auto clip = [](uint16_t v, uint16_t lo, uint16_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    return ocr_rect{clip(c->rect.left, s.left, s.right), clip(c->rect2.top, s.top, s.bottom),
                    clip(c->rect.right, s.left, s.right), clip(c->rect2.bottom, s.top, s.bottom)};
}

// With a single code the list points into the caller's pair, so pair must live as long as the list
// is used. An empty position gives length 0.
int32_t vda_position_codes(const uint16_t* codes, int32_t count, uint16_t pair[2], const uint16_t** list) {
    if (count == 1) {
        pair[0] = codes[0];
        pair[1] = vda_other_width(codes[0]);
        *list = pair;
        return pair[1] != pair[0] ? 2 : 1;
    }
    *list = codes;
    return count;
}

ocr_status vda_ocr_char3(ocr_image_args* image, const ocr_rect* box, const void* options, ocr_doc_char* out,
                         const uint16_t* codes, int32_t code_count) {
    const bool restricted = codes && code_count > 0;
    const ocr_recog_options o = options_of(options, restricted);
    ocr_candidate candidates[10]{};
    ocr_char_result r{};
    // Sets the room in the local array; the copy below is bounded by both 10 and the count that
    // comes back.
    r.count = 10;
    r.candidates = candidates;
    const ocr_point start = image->start, end = image->end;
    image->start = OCR_POINT(box->left, box->top);
    image->end = OCR_POINT(box->right, box->bottom);
    const ocr_status st = zuvo_ocr_char4(*image, o, box, &r, restricted ? codes : nullptr, restricted ? code_count : 0);
    image->start = start;
    image->end = end;
    // On failure out is left as it was. The region is already restored by then.
    if (st != 0) return st;
    // Clears the places beyond the returned count, so no older candidates remain in a reused
    // record.
    memset(out->candidates, 0, sizeof out->candidates);
    for (int i = 0; i < 10 && i < r.count; ++i) out->candidates[i] = candidates[i];
    out->certainty = uint32_t(r.certainty);
    out->rect = r.box;
    out->rect2 = ocr_rect{uint16_t(r.region[0]), uint16_t(r.region[1]), uint16_t(r.region[2]), uint16_t(r.region[3])};
    return 0;
}

void vda_free_matrix(double** matrix, int32_t position_count) {
    if (!matrix) return;
    for (int32_t i = 0; i < position_count; ++i) ocr_mem_free(matrix[i], OCR_MEM_HERE);
    ocr_mem_free(matrix, OCR_MEM_HERE);
}

// Fills the matrix one character at a time, at a cost of up to P + 2 recognitions each: a
// reference reading, a possible second one, and one per position with codes. The caller releases
// the result with vda_free_matrix, passing the same P; on failure or with no positions it stays
// null.
ocr_status vda_make_d1dc(ocr_image_args* image, const void* options, ocr_doc_char* const* d, int32_t n,
                         ocr_doc_char* const* c, int32_t c_count, uint16_t* const* codes, const int32_t* code_counts,
                         int32_t P, const ocr_rect* s, double*** matrix) {
    *matrix = nullptr;
    if (P <= 0) return 0;
    auto** m = static_cast<double**>(ocr_mem_calloc(size_t(P), sizeof(double*), OCR_MEM_HERE));
    if (!m) return kNoMemory;
    for (int32_t i = 0; i < P; ++i) {
        // At least one element, so that a null row means lack of memory even when no characters
        // were read.
        m[i] = static_cast<double*>(ocr_mem_calloc(size_t(n > 0 ? n : 1), sizeof(double), OCR_MEM_HERE));
        if (!m[i]) {
            vda_free_matrix(m, P);
            return kNoMemory;
        }
    }
    ocr_status st = 0;
    for (int32_t k = 0; k < n && st == 0; ++k) {
        const ocr_rect box = vda_clipped_box(d[k], *s);
        const int64_t cx = (int64_t(box.left) + box.right) / 2, cy = (int64_t(box.top) + box.bottom) / 2;
        int32_t found = -1;
        int64_t best = 0;
        // The first pass takes page characters whose box holds the centre of this one; only if
        // there are none does the second accept any overlap. Within a pass the nearest centre
        // wins, and the first one found wins a tie.
        for (int pass = 0; pass < 2 && found < 0; ++pass)
            for (int32_t j = 0; j < c_count; ++j) {
                const ocr_rect r = reading_box(c[j]);
                const bool fits = pass == 0 ? r.left <= cx && cx <= r.right && r.top <= cy && cy <= r.bottom
                                            : r.left <= box.right && box.left <= r.right && r.top <= box.bottom &&
                                                  box.top <= r.bottom;
                if (!fits) continue;
                const int64_t dx = (int64_t(r.left) + r.right) / 2 - cx, dy = (int64_t(r.top) + r.bottom) / 2 - cy;
                // Coordinates reach 65535, whose square does not fit in 32 bits.
                const int64_t dist = dx * dx + dy * dy;
                if (found < 0 || dist < best) {
                    found = j;
                    best = dist;
                }
            }
        const ocr_rect b = found >= 0 ? reading_box(c[found]) : box;
        ocr_doc_char ref{};
        uint16_t pair[2] = {};
        if (found >= 0) {
            // The reference reading may choose only between the two widths of the page character's
            // best code. Without a page character it is unrestricted, on the character's own box.
            pair[0] = c[found]->candidates[0].code;
            pair[1] = vda_other_width(pair[0]);
        }
        st = vda_ocr_char3(image, &b, options, &ref, found >= 0 ? pair : nullptr, found >= 0 ? 2 : 0);
        if (!recognised(st)) break;
        st = 0;
        // The reference is doubted when the page character's box is under three quarters of this
        // box's height, or when it has no block. Heights 20 and 30 give 80 < 90 and a second, free
        // reading; 23 and 30 give 92 and none. The free reading replaces the reference only if its
        // distance is smaller.
        if (4 * (int32_t(b.bottom) - b.top + 1) < 3 * (int32_t(box.bottom) - box.top + 1) ||
            (found >= 0 && !c[found]->block)) {
            ocr_doc_char again{};
            st = vda_ocr_char3(image, &box, options, &again, nullptr, 0);
            if (!recognised(st)) break;
            st = 0;
            if (again.candidates[0].distance < ref.candidates[0].distance) ref = again;
        }
        const uint16_t r0 = ref.candidates[0].code;
        for (int32_t i = 0; i < P && st == 0; ++i) {
            // A position without codes accepts anything. Tested first, so it fits a separator as
            // well, while positions with codes score 0 there.
            if (code_counts[i] == 0) {
                m[i][k] = 1.0;
                continue;
            }
            if (vda_is_separator(r0)) {
                m[i][k] = 0;
                continue;
            }
            uint16_t two[2];
            const uint16_t* list = nullptr;
            const int32_t lc = vda_position_codes(codes[i], code_counts[i], two, &list);
            ocr_doc_char q{};
            st = vda_ocr_char3(image, &box, options, &q, list, lc);
            if (!recognised(st)) break;
            st = 0;
            const double dr = ref.candidates[0].distance, dq = q.candidates[0].distance;
            // Compared in full width, so the two widths of one character are a perfect match.
            // Otherwise the score falls as the position's codes fit worse than the reference:
            // distances 300 and 600 give 0.5. A zero dq is kept out of the division.
            if (ext_to_zenkaku(q.candidates[0].code) == ext_to_zenkaku(r0)) m[i][k] = 1.0;
            else m[i][k] = dq == 0 ? dr : dr / dq;
        }
    }
    if (st != 0) {
        vda_free_matrix(m, P);
        return st;
    }
    *matrix = m;
    return 0;
}

ocr_status vda_ocr_text3(ocr_image_args* image, const ocr_rect* rect, const void* options, ocr_doc_char*** chars,
                         int32_t* count, const uint16_t* codes, int32_t code_count) {
    *chars = nullptr;
    *count = 0;
    const bool restricted = codes && code_count > 0;
    const ocr_recog_options o = options_of(options, restricted);
    auto empty = [&]() -> ocr_status {
        *chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(1, sizeof(ocr_doc_char*), OCR_MEM_HERE));
        return *chars ? 0 : kNoMemory;
    };
    const ocr_point start = image->start, end = image->end;
    image->start = OCR_POINT(rect->left, rect->top);
    image->end = OCR_POINT(rect->right, rect->bottom);
    ocr_text_info info{};
    const ocr_status st = zuvo_ocr_text3(*image, o, &info, restricted ? codes : nullptr, restricted ? code_count : 0);
    image->start = start;
    image->end = end;
    // Tests only the low 16 bits: 0x20008, for example, becomes an empty reading with status 0. A
    // failure while fetching the result, below, is passed on instead.
    if (st & 0xFFFFu) return empty();
    ocr_result result{};
    auto release = [&]() {
        for (void* p : {static_cast<void*>(result.chars), static_cast<void*>(result.lines),
                        static_cast<void*>(result.boxes), static_cast<void*>(result.areas)})
            if (p) ocr_mem_free(p, OCR_MEM_HERE);
        result = ocr_result{};
    };
    // Two counts share each word, the first in the low half: 300 characters on 12 lines give
    // 0x000C012C.
    if (!apitools_alloc_result(uint32_t(info.char_count) | (uint32_t(info.line_count) << 16),
                               uint32_t(info.box_count) | (uint32_t(info.area_count) << 16), &result))
        return kNoMemory;
    const ocr_status got = zuvo_ocr_result(&result);
    if (got & 0xFFFFu) {
        release();
        return got;
    }
    // The smaller of the announced and delivered counts, since the arrays were sized by the
    // announced one.
    const uint32_t n = result.chars ? (result.char_count < info.char_count ? result.char_count : info.char_count) : 0;
    auto** list = static_cast<ocr_doc_char**>(ocr_mem_calloc(n > 0 ? n : 1, sizeof(ocr_doc_char*), OCR_MEM_HERE));
    if (!list) {
        release();
        return kNoMemory;
    }
    int32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_result_char& rc = result.chars[i];
        // Other kinds are dropped and the rest close up, so m can end below n.
        if (maesyori_char_code_kind(rc.candidates[0].code) != 1) continue;
        auto* c = static_cast<ocr_doc_char*>(ocr_mem_calloc(1, sizeof(ocr_doc_char), OCR_MEM_HERE));
        if (!c) {
            // Releases just the m records made so far.
            vda_freechars(list, m);
            release();
            return kNoMemory;
        }
        for (int j = 0; j < 10; ++j) c->candidates[j] = rc.candidates[j];
        c->certainty = uint32_t(rc.certainty);
        c->rect = rc.box;
        // The cut box becomes rect2, from which the matrix builder takes its vertical extent.
        c->rect2 = rc.cut_box;
        list[m++] = c;
    }
    release();
    *chars = list;
    *count = m;
    return 0;
}
