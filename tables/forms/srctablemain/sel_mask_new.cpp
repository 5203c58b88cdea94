/*
 * Adds line pixels to a candidate image by sliding half-overlapping bands along labelled
 * components and ORing in the working image's rows or columns where a component is dense. The
 * entry points set up the count buffers through StepSetup, skip members whose box does not fit,
 * obtain a bit mask of each remaining member and hand it to MaskStep::member. That mask comes from
 * a label map when one is passed, otherwise from stored boxes and their inner items. Masks and
 * images hold one bit per pixel, high bit leftmost, and a mask's origin is the top-left corner of
 * its component's box. Candidate bits are set and not cleared here, so the caller must prepare
 * that image first.
 */
#include "srctablemain/sel_mask_new.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/segments.h"

namespace {

// Both bounds are inclusive, so this is the pixel count rounded up to whole bytes: x1 = 3, x2 = 10
// is 8 pixels and 1 byte, x2 = 11 is 9 pixels and 2 bytes. Writers and readers of a mask must both
// take the row length from here.
inline int32_t mask_row_bytes(int32_t x1, int32_t x2) { return (x2 - x1 + 8) / 8; }

inline bool bit(const uint8_t* buf, int32_t rowBytes, int32_t x, int32_t y) {
    // The row offset is widened to 64 bits before multiplying, so a large image cannot overflow
    // the index.
    return (buf[static_cast<int64_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

inline void put(uint8_t* buf, int32_t rowBytes, int32_t x, int32_t y, bool v) {
    uint8_t& b = buf[static_cast<int64_t>(y) * rowBytes + (x >> 3)];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
    b = v ? (b | m) : (b & ~m);
}

// A stretch of neighbouring dense positions across the line, both ends inclusive and in image
// coordinates. kept is false for an empty slot, which tells it apart from a real run at position
// 0.
struct Run {
    int32_t start = 0, end = 0;
    bool kept = false;
};

// One mask step. Along = the direction the bands slide (x for horizontal lines), across =
// the rows (columns) that are tested for density.
struct MaskStep {
    bool vertical;
    const uint8_t* work;
    uint8_t* candidate;
    int32_t rowPixels;
    int32_t alongLast;   // last column (row) of the image
    // W is the full band length and h the half by which the band advances; h must be at least 1 or
    // the loop in member would not move forward.
    int32_t W, h;
    // P holds the counts of the previous half band and C those of the current one. Both are
    // indexed by absolute image position, not relative to the box, so they must reach the largest
    // across coordinate of the member.
    int32_t* P;
    int32_t* C;

    // Counts of the member mask per across position over along positions a..b.
    void counts(const uint8_t* mask, const XYLABEL& r, int32_t a, int32_t b, int32_t* out) const {
        const int32_t mb = mask_row_bytes(r.x1, r.x2);
        if (!vertical) {
            count_rows_bits(mask, mb, r.y2 - r.y1 + 1, a - r.x1, b - r.x1, out + r.y1);
            return;
        }
        const int32_t w = r.x2 - r.x1 + 1;
        // The rows are added one after another into the same counters, so the range has to be
        // zeroed first.
        for (int32_t x = r.x1; x <= r.x2; ++x) out[x] = 0;
        int32_t* o = out + r.x1;
        for (int32_t y = a; y <= b; ++y) add_column_bits(mask + static_cast<int64_t>(y - r.y1) * mb, 0, w - 1, o);
    }

    // ORs the working image's row (column) m over along positions from..to into the candidate.
    void copy_line(int32_t m, int32_t from, int32_t to) const {
        // Callers may pass a stretch that runs past the image, since copy_run takes a full band
        // length around the step; it is cut here at the image, not at the member's box.
        if (from < 0) from = 0;
        if (to > alongLast) to = alongLast;
        const int32_t rb = rowPixels / 8;
        if (!vertical) {
            // A row stretch: its bytes ORed in, the end bytes masked.
            if (from > to) return;
            const uint8_t* src = work + static_cast<int64_t>(m) * rb;
            uint8_t* dst = candidate + static_cast<int64_t>(m) * rb;
            const int32_t b1 = from >> 3, b2 = to >> 3;
            // The masks keep the pixels from..to of the end bytes. For from = 3 and to = 12, head
            // is 0x1F (pixels 3 to 7 of byte 0) and tail is 0xF8 (pixels 8 to 12 of byte 1).
            const uint8_t head = static_cast<uint8_t>(0xFFu >> (from & 7));
            const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (to & 7)));
            // With both ends in one byte the two masks must be applied together; handling head and
            // tail separately would let in pixels outside the stretch.
            if (b1 == b2) {
                dst[b1] |= src[b1] & head & tail;
                return;
            }
            dst[b1] |= src[b1] & head;
            for (int32_t b = b1 + 1; b < b2; ++b) dst[b] |= src[b];
            dst[b2] |= src[b2] & tail;
            return;
        }
        for (int32_t y = from; y <= to; ++y)
            if (bit(work, rb, m, y)) put(candidate, rb, m, y, true);
    }

    void copy_run(const Run& r, int32_t s) const {
        // An even-width run has no exact middle: horizontal steps round down and vertical steps
        // round up, so a run 10..13 gives row 11 but column 12. The same rule is repeated where
        // the last run is copied in member and must stay in agreement.
        const int32_t m = vertical ? (r.start + r.end + 1) / 2 : (r.start + r.end) / 2;
        const int32_t from = s - h < 0 ? 0 : s - h;
        copy_line(m, from, from + W - 1);
    }

    // Walks the member's box in bands made of two halves, sums the mask pixels of both halves for
    // each across position, groups dense positions into runs and copies the middle line of
    // selected runs. The mask decides where to copy, but the copied pixels come from the working
    // image, so pixels of other components on the same line are taken too. With a1 = 0, a2 = 49
    // and h = 10 the bands cover 0..19, 10..29, 20..39, 30..49 and finally 29..49.
    void member(const uint8_t* mask, const XYLABEL& r) const {
        const int32_t a1 = vertical ? r.y1 : r.x1;
        const int32_t a2 = vertical ? r.y2 : r.x2;
        const int32_t c1 = vertical ? r.x1 : r.y1;
        const int32_t c2 = vertical ? r.x2 : r.y2;
        const int32_t span = a2 - a1;
        // A member shorter than the band is measured against its own span, otherwise it could not
        // reach the density asked of a full band.
        const float thr = static_cast<float>(span < W ? span : W) * ratio_fraction;
        const int32_t jt = join_tolerance;
        for (int32_t c = c1; c <= c2; ++c) P[c] = 0;
        counts(mask, r, a1, (a2 < a1 + h ? a2 : a1 + h) - 1, P);
        for (int32_t k = 0;; ++k) {
            int32_t s = a1 + (k + 1) * h;
            int32_t e = a1 + (k + 2) * h - 1;
            int32_t prevStart = k == 0 ? a1 : s - h;
            const bool last = e > a2;
            if (last) {
                // The last band is pulled back to end at a2 instead of running past the box. For
                // a2 = 15, a1 = 0 and h = 10, s becomes 5 and prevStart stays at a1, because there
                // is no earlier half band to step back over.
                s = a2 - h > a1 ? a2 - h : a1;
                e = a2;
                if (k != 0) prevStart = s - h;
                // P is recounted over the same positions as C, so the sum below is twice the last
                // half band and can be compared with the full-band threshold.
                counts(mask, r, s, e - 1, P);
            }
            counts(mask, r, s, e - 1, C);
            Run A, B;
            bool open = false;
            int32_t runStart = 0;
            for (int32_t c = c1; c <= c2; ++c) {
                const bool dense = static_cast<float>(C[c] + P[c]) > thr;
                // The current half becomes the previous half of the next band, which saves
                // counting it again. It must follow the density test, which still needs the old P.
                P[c] = C[c];
                if (dense) {
                    if (!open) runStart = c;
                    open = true;
                    continue;
                }
                if (!open) continue;
                open = false;
                const Run R{runStart, c - 1, true};
                // A is the latest run and B the one before it. A run is copied at once when it is
                // the first; later ones wait in A until the gaps on both sides are known.
                if (!B.kept && !A.kept) {
                    A = R;
                    copy_run(R, s);
                } else if (!B.kept) {
                    // The gap is measured from the last dense position to the next one, so runs
                    // 10..12 and 14..15 are 2 apart.
                    const bool apart = R.start - A.end >= jt;
                    B = A;
                    A = R;
                    if (apart) copy_run(R, s);
                } else if (R.start - A.end < jt && A.start - B.end < jt) {
                    // A run with close neighbours on both sides is passed over. With jt = 5 and
                    // runs 10..12, 14..15 and 17..18, the middle run is not copied here, while the
                    // first was copied at once and the last is copied after the loop.
                    B = A;
                    A = R;
                } else {
                    // A lies at the edge of a group, with a wide gap on at least one side, so its
                    // middle line is copied before it moves to B.
                    copy_run(A, s);
                    B = A;
                    A = R;
                }
            }
            if (open && A.kept) {
                const Run R{runStart, c2, true};
                if (R.start - A.end >= jt || A.start - B.end >= jt) {
                    copy_run(A, s);
                    A = R;
                }
            }
            // The run left in A has not necessarily been copied yet, so it is copied here. Without
            // a kept run the middle of the box is used, so each band still contributes one stretch
            // and a faint part of a line does not leave a hole.
            const int32_t m = A.kept ? (vertical ? (A.start + A.end + 1) / 2 : (A.start + A.end) / 2)
                                     : (c1 + c2) / 2;
            copy_line(m, prevStart, e);
            if (last) break;
        }
    }
};

}  // namespace

namespace {

// Mask bytes of the entries equal to label: byte k from entries 8k..8k + 7, the first entry
// in the high bit; n bytes, all whole.
#if defined(__SSE2__)
// Sixteen entries to two bytes: the four-entry compares reversed within themselves and put in
// reverse order, so that after packing byte i of each half stands for entry 7 - i.
inline void label_bytes(const int32_t* e, int32_t n, int32_t label, uint8_t* m) {
    // A matching entry compares to all ones, which is -1 and survives both signed packs unchanged,
    // so movemask finds one set bit per match. The reversal is needed because movemask puts byte 0
    // in the lowest bit, while the mask wants the first entry in the highest.
    const __m128i want = _mm_set1_epi32(label);
    auto half = [&](const int32_t* p) {
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), want);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), want);
        return _mm_packs_epi32(_mm_shuffle_epi32(b, 0x1B), _mm_shuffle_epi32(a, 0x1B));
    };
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const uint32_t bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(half(e + 8 * k), half(e + 8 * k + 8))));
        m[k] = static_cast<uint8_t>(bits);
        m[k + 1] = static_cast<uint8_t>(bits >> 8);
    }
    // An odd last byte is paired with zeros instead of a second load, so no entries beyond 8 * n
    // are read.
    if (k < n) m[k] = static_cast<uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(half(e + 8 * k), _mm_setzero_si128())));
}
#else
inline void label_bytes(const int32_t* e, int32_t n, int32_t label, uint8_t* m) {
    for (int32_t k = 0; k < n; ++k) {
        uint32_t b = 0;
        for (int32_t j = 0; j < 8; ++j) b |= static_cast<uint32_t>(e[8 * k + j] == label) << (7 - j);
        m[k] = static_cast<uint8_t>(b);
    }
}
#endif

}  // namespace

// Sets a mask bit wherever the map holds the record's own label, which leaves out other components
// inside the same box. The box must lie inside the map, as nothing is clipped here; an inverted
// box returns with the mask untouched.
void make_label_mask_from_map(const int32_t* map, int32_t rowPixels, const XYLABEL* record, uint8_t* mask) {
    const int32_t x1 = record->x1, x2 = record->x2, y1 = record->y1, y2 = record->y2;
    if (x2 < x1 || y2 < y1) return;
    const int32_t mb = mask_row_bytes(x1, x2);
    const int32_t w = x2 - x1 + 1, whole = w / 8, rest = w % 8;
    const int32_t label = record->label;
    // Every byte of every mask row is written, eight map entries to a byte.
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t* row = map + static_cast<int64_t>(y) * rowPixels + x1;
        uint8_t* m = mask + static_cast<int64_t>(y - y1) * mb;
        label_bytes(row, whole, label, m);
        // Only the remaining entries of the box are read and the unused low bits stay 0. A width
        // of 19 gives 2 whole bytes and 3 entries in bits 7 to 5 of the third.
        if (rest) {
            const int32_t* e = row + 8 * whole;
            uint32_t b = 0;
            for (int32_t j = 0; j < rest; ++j) b |= static_cast<uint32_t>(e[j] == label) << (7 - j);
            m[whole] = static_cast<uint8_t>(b);
        }
    }
}

namespace {

// The band buffers and bounds of one direction's step.
struct StepSetup {
    int32_t* buffer = nullptr;
    int32_t acrossLast = 0;
    MaskStep step{};

    StepSetup(bool vertical, int32_t W, const uint8_t* work, uint8_t* candidate, int32_t rowPixels, int32_t extent) {
        if (extent < 0) extent = 0;
        // Two arrays of extent + 1 counters in one block: P at the start, C right behind it.
        buffer = static_cast<int32_t*>(
            ocr_mem_malloc(sizeof(int32_t) * 2 * (static_cast<size_t>(extent) + 1), OCR_MEM_HERE));
        // A band of 1 would halve to 0 and the bands would never advance, so the half is kept at 1
        // or more.
        const int32_t h = W / 2 > 0 ? W / 2 : 1;
        const int32_t alongLast = vertical ? work_height - 1 : rowPixels - 1;
        acrossLast = vertical ? (rowPixels < extent ? rowPixels : extent) - 1
                              : (work_height < extent ? work_height : extent) - 1;
        step = MaskStep{vertical, work, candidate, rowPixels, alongLast, W, h, buffer, buffer + extent + 1};
    }
    ~StepSetup() { ocr_mem_free(buffer, OCR_MEM_HERE); }
    // A copy would share the buffer and free it a second time, and its step would point into the
    // released block.
    StepSetup(const StepSetup&) = delete;
    StepSetup& operator=(const StepSetup&) = delete;

    // Whether the member's box lies inside the image and within the step's across range.
    bool takes(const XYLABEL& r) const {
        if (r.x2 < r.x1 || r.y2 < r.y1 || r.x2 >= step.rowPixels || r.y2 >= work_height) return false;
        // This test keeps P and C from being indexed past extent, so it must pass before member is
        // called.
        return (step.vertical ? r.x2 : r.y2) <= acrossLast;
    }
};

void member_mask(const XYLABEL& r, int32_t label, const uint8_t* work, int32_t rowPixels, const LBLINF* inf,
                 const LBLFRAME* frames, const LBLISO* iso, int32_t isoCount, int32_t examinedCount, uint8_t* mask1,
                 uint8_t* mask2, const int32_t* labelMap) {
    // The two ways identify the component differently: the map is compared with the label stored
    // in the record, while the rebuilt mask is looked up by the member's position in the label
    // list.
    if (labelMap)
        make_label_mask_from_map(labelMap, rowPixels, &r, mask1);
    else
        make_label_mask(work, rowPixels, inf, frames, iso, 0, isoCount, examinedCount, mask1, mask2, label);
}

int32_t mask_step(bool vertical, const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                  const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                  const LBLFRAME* frames, const LBLISO* iso, int32_t isoCount, int32_t examinedCount,
                  uint8_t* mask1, uint8_t* mask2, int32_t extent, const int32_t* labelMap) {
    const StepSetup one(vertical, W, work, candidate, rowPixels, extent);
    // Nothing has been written to the candidate yet when this returns.
    if (!one.buffer) return 10;
    for (int32_t i = 0; i < memberCount; ++i) {
        const XYLABEL& r = (*labels)[members[i]];
        // A member that does not fit is skipped silently and the result is still 0.
        if (!one.takes(r)) continue;
        member_mask(r, members[i], work, rowPixels, inf, frames, iso, isoCount, examinedCount, mask1, mask2,
                    labelMap);
        one.step.member(mask1, r);
    }
    return 0;
}

}  // namespace

// Copies a box out of the image and shifts it so that column x1 lands in the high bit of the first
// mask byte. Components are not told apart here: every set pixel of the box is taken. The box must
// lie inside the image.
void copy_image_rect(const uint8_t* image, int32_t rowPixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint8_t* mask) {
    if (x2 < x1 || y2 < y1) return;
    const int32_t rb = rowPixels / 8;
    const int32_t mb = mask_row_bytes(x1, x2);
    const int32_t shift = x1 & 7;
    const int32_t first = x1 >> 3;
    const int32_t lastByte = x2 >> 3;
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - ((x2 - x1) & 7)));
    for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* src = image + static_cast<int64_t>(y) * rb;
        uint8_t* dst = mask + static_cast<int64_t>(y - y1) * mb;
        for (int32_t k = 0; k < mb; ++k) {
            const int32_t b = first + k;
            const uint32_t hi = b <= lastByte ? src[b] : 0;
            // Bytes after the one holding x2 are not read, so a box at the right end of the last
            // row stays inside the image. For x1 = 5 and x2 = 14, mask byte 0 joins the low 3 bits
            // of source byte 0 with the top 5 of byte 1, and mask byte 1 uses source byte 1 alone.
            const uint32_t lo = shift && b + 1 <= lastByte ? src[b + 1] : 0;
            dst[k] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
        }
        // Clears the pixels right of x2 that came along with the last byte; in the same example
        // the tail is 0xC0, which keeps pixels 13 and 14.
        dst[mb - 1] &= tail;
    }
}

// The rectangle is given in image coordinates and moved by the mask's origin. It is not clipped
// here, so callers clip it to the mask box first.
void clear_mask_rect(uint8_t* mask, int32_t maskRowBytes, int32_t originX, int32_t originY, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2) {
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) put(mask, maskRowBytes, x - originX, y - originY, false);
}

// Zeros are copied as well as ones, so the target area is replaced rather than merged. Each side
// has its own origin, which lets a whole image (origin 0, 0) and a box mask be combined using the
// same image coordinates.
void copy_rect_bits(uint8_t* dst, int32_t dstRowBytes, int32_t dstX, int32_t dstY, const uint8_t* src,
                    int32_t srcRowBytes, int32_t srcX, int32_t srcY, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            put(dst, dstRowBytes, x - dstX, y - dstY, bit(src, srcRowBytes, x - srcX, y - srcY));
}

namespace {

// A box clipped to the mask box; false when nothing is left.
bool clip(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t bx1, int32_t by1, int32_t bx2, int32_t by2) {
    if (x1 < bx1) x1 = bx1;
    if (y1 < by1) y1 = by1;
    if (x2 > bx2) x2 = bx2;
    if (y2 > by2) y2 = by2;
    return x1 <= x2 && y1 <= y2;
}

const LBLFRAME* frame_of(const LBLFRAME* frames, int32_t examinedCount, int32_t label) {
    for (int32_t i = 0; i < examinedCount; ++i)
        if (static_cast<int32_t>(frames[i].label) == label) return &frames[i];
    return nullptr;
}

}  // namespace

// Takes out of a box mask what does not belong to the component, working through the entry's items
// in list order. The order matters, because an outline item can put back pixels that an earlier
// inside item cleared. scratch needs the same size and row layout as mask.
void apply_inner_list(uint8_t* mask, const uint8_t* image, uint8_t* scratch, int32_t rowPixels, int32_t x1,
                      int32_t y1, int32_t x2, int32_t y2, const LBLFRAME* frames, int32_t examinedCount,
                      const LBLFRAME* entry, const LBLINF* inf) {
    if (!entry || !entry->items) return;
    const int32_t mb = mask_row_bytes(x1, x2);
    const int32_t rb = rowPixels / 8;
    for (const LBLITEM* it = entry->items; it->kind != kItemEnd; ++it) {
        int32_t a = it->x1, b = it->y1, c = it->x2, d = it->y2;
        if (it->kind == kItemInside) {
            if (clip(a, b, c, d, x1, y1, x2, y2)) clear_mask_rect(mask, mb, x1, y1, a, b, c, d);
        } else if (it->kind == kItemOutline) {
            if (clip(a, b, c, d, x1, y1, x2, y2)) copy_rect_bits(mask, mb, x1, y1, image, rb, 0, 0, a, b, c, d);
        } else if (it->kind == kItemLabel && inf) {
            // Another component lies within this box, so its pixels have to go; its box is read
            // from inf by label, which is why these items are passed over when inf is null.
            const LBLINF& m = inf[it->label];
            int32_t ix1 = m.x1, iy1 = m.y1, ix2 = m.x2, iy2 = m.y2;
            if (!clip(ix1, iy1, ix2, iy2, x1, y1, x2, y2)) continue;
            const LBLFRAME* f = frame_of(frames, examinedCount, it->label);
            bool inside = false;
            if (f && f->items)
                for (const LBLITEM* j = f->items; j->kind != kItemEnd; ++j)
                    if (j->kind == kItemInside) inside = true;
            // Without an inside area the other component is treated as solid and its whole box is
            // cleared.
            if (!inside) {
                clear_mask_rect(mask, mb, x1, y1, ix1, iy1, ix2, iy2);
                continue;
            }
            // A hollow component may enclose parts of ours. The mask under its box is saved, the
            // box is cleared, then its inside areas are restored from the copy while its outlines
            // are cleared again.
            copy_rect_bits(scratch, mb, x1, y1, mask, mb, x1, y1, ix1, iy1, ix2, iy2);
            clear_mask_rect(mask, mb, x1, y1, ix1, iy1, ix2, iy2);
            for (const LBLITEM* j = f->items; j->kind != kItemEnd; ++j) {
                // Components nested one level deeper are not followed, so this does not recurse.
                if (j->kind == kItemLabel) continue;
                int32_t p = j->x1, q = j->y1, r = j->x2, s = j->y2;
                if (!clip(p, q, r, s, ix1, iy1, ix2, iy2)) continue;
                if (j->kind == kItemOutline)
                    clear_mask_rect(mask, mb, x1, y1, p, q, r, s);
                else
                    copy_rect_bits(mask, mb, x1, y1, scratch, mb, x1, y1, p, q, r, s);
            }
        }
    }
}

// Rebuilds a component's mask without a map. A label in the iso list is a plain copy of its box
// and takes precedence; otherwise the framed box is copied and its inner items are applied.
// MaskStep::member reads the result with the row length and origin of the label record, so the box
// stored here has to be the same as the record's.
void make_label_mask(const uint8_t* image, int32_t rowPixels, const LBLINF* inf, const LBLFRAME* frames,
                     const LBLISO* iso, int32_t, int32_t isoCount, int32_t examinedCount, uint8_t* mask,
                     uint8_t* scratch, int32_t label) {
    for (int32_t i = 0; i < isoCount; ++i)
        if (iso[i].label == label) {
            copy_image_rect(image, rowPixels, iso[i].x1, iso[i].y1, iso[i].x2, iso[i].y2, mask);
            return;
        }
    const LBLFRAME* f = frame_of(frames, examinedCount, label);
    if (!f) return;
    copy_image_rect(image, rowPixels, f->x1, f->y1, f->x2, f->y2, mask);
    if (f->items) apply_inner_list(mask, image, scratch, rowPixels, f->x1, f->y1, f->x2, f->y2, frames,
                                   examinedCount, f, inf);
}

// Horizontal lines: bands slide along x and rows are tested. extent is the number of rows the
// counters cover; members reaching below it are skipped.
int32_t sel_mask_new_yoko(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t, int32_t isoCount,
                          int32_t examinedCount, uint8_t* mask1, uint8_t* mask2, int32_t extent,
                          const int32_t* labelMap, int32_t) {
    return mask_step(false, members, memberCount, labels, W, work, candidate, rowPixels, inf, frames, iso, isoCount,
                     examinedCount, mask1, mask2, extent, labelMap);
}

// Vertical lines: bands slide along y and columns are tested, with extent counting columns instead
// of rows.
int32_t sel_mask_new_tate(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t, int32_t isoCount,
                          int32_t examinedCount, uint8_t* mask1, uint8_t* mask2, int32_t extent,
                          const int32_t* labelMap, int32_t) {
    return mask_step(true, members, memberCount, labels, W, work, candidate, rowPixels, inf, frames, iso, isoCount,
                     examinedCount, mask1, mask2, extent, labelMap);
}

int32_t sel_mask_new_both(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t isoCount, int32_t examinedCount,
                          uint8_t* mask1, uint8_t* mask2, const int32_t* labelMap, int32_t readyMember,
                          const uint8_t* readyMask) {
    // Both steps only OR stretches of the working image into the candidate, so taking them
    // member by member gives the image the two steps give one after the other, with each
    // member's mask made once.
    const StepSetup yoko(false, W, work, candidate, rowPixels, work_height);
    if (!yoko.buffer) return 10;
    const StepSetup tate(true, W, work, candidate, rowPixels, work_width);
    // Both buffers are obtained before any member is processed, so a failure leaves the candidate
    // unchanged, and the first buffer is released by its destructor.
    if (!tate.buffer) return 10;
    for (int32_t i = 0; i < memberCount; ++i) {
        const XYLABEL& r = (*labels)[members[i]];
        const bool across = yoko.takes(r), down = tate.takes(r);
        if (!across && !down) continue;
        const uint8_t* mask = mask1;
        // A mask the caller has already made for one member is used in place of a new one. It must
        // have the layout make_label_mask_from_map gives for that record, and it is accepted only
        // together with a label map.
        if (labelMap && readyMask && members[i] == readyMember)
            mask = readyMask;
        else
            member_mask(r, members[i], work, rowPixels, inf, frames, iso, isoCount, examinedCount, mask1, mask2,
                        labelMap);
        if (across) yoko.step.member(mask, r);
        if (down) tate.step.member(mask, r);
    }
    return 0;
}
