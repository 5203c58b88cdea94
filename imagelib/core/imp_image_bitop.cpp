// Pixel-by-pixel combinations: Boolean operations on 1-bit images, saturating sum,
// difference and absolute difference of 8-bit and 24-bit images.
#include "imp_internal.h"

namespace {

// bitop_one names the first three in its switch and treats other values as kAndnot.
enum BitOp { kAnd, kOr, kXor, kAndnot };
enum GrayOp { kGrayAdd = 6, kGraySub = 7, kGrayDiff = 8 };

struct OpAnd {
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a & b); }
};
struct OpOr {
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a | b); }
};
struct OpXor {
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a ^ b); }
};
struct OpAndnot {
    // Clears in a the bits that are set in b. The complement is computed as int, so the cast cuts
    // it back to a byte.
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a & ~b); }
};
struct OpNot {
    BYTE operator()(BYTE a) const { return (BYTE)~a; }
};
struct OpAddSat {
    BYTE operator()(BYTE a, BYTE b) const {
        // Summed as unsigned so the carry is visible: 200 + 100 is 300 and is stored as 255.
        unsigned s = (unsigned)a + b;
        return (BYTE)(s > 255 ? 255 : s);
    }
};
struct OpSubSat {
    // Stops at 0 instead of wrapping: 50 - 80 gives 0.
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a > b ? a - b : 0); }
};
struct OpAbsDiff {
    BYTE operator()(BYTE a, BYTE b) const { return (BYTE)(a > b ? a - b : b - a); }
};

// dst row y = op(dst row y, src row y) over n bytes of each of `rows` rows.
template <class Op>
void combine_rows(BYTE* dst, LONG dstride, const BYTE* src, LONG sstride, LONG rows, size_t n, Op op) {
    // The last row counts only its n used bytes, so memory after it is not taken for an overlap.
    // rows must be at least 1, or the subtraction would wrap.
    const size_t dspan = (size_t)(rows - 1) * (size_t)dstride + n;
    const size_t sspan = (size_t)(rows - 1) * (size_t)sstride + n;
    if (imp::ranges_overlap(dst, dspan, src, sspan)) {
        // Views into one buffer: the rows are combined strictly in order, byte by byte.
        for (LONG y = 0; y < rows; y++) {
            BYTE* d = dst + (size_t)y * dstride;
            const BYTE* s = src + (size_t)y * sstride;
            for (size_t i = 0; i < n; i++) d[i] = op(d[i], s[i]);
        }
        return;
    }
    // With no gap between rows on either side, the rectangle is one contiguous run and is handled
    // in a single call.
    if ((size_t)dstride == n && (size_t)sstride == n) {
        imp::op_span(dst, src, n * (size_t)rows, op);
        return;
    }
    for (LONG y = 0; y < rows; y++) imp::op_span(dst + (size_t)y * dstride, src + (size_t)y * sstride, n, op);
}

}  // namespace

// Combines in place over the rows and bytes both images have; target bytes outside that area keep
// their value. Only the target's depth is checked, as a plain descriptor carries none.
void CImpImage::bitop_one(const IMP_IMAGE& other, int op) {
    if (m_bitcnt != 1) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    // Checked after StandAlone so that the tests see the img pointer that will be written through.
    if (!img || !other.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (img == other.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (other.height <= 0 || other.xbyte <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const LONG rows = height < other.height ? height : other.height;
    // Uses the shorter stride in whole 4-byte units: strides 12 and 8 combine 8 bytes per row.
    const size_t n = (size_t)((xbyte < other.xbyte ? xbyte : other.xbyte) / 4) * 4;
    if (n == 0) return;
    switch (op) {
    case kAnd: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpAnd()); break;
    case kOr: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpOr()); break;
    case kXor: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpXor()); break;
    default: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpAndnot()); break;
    }
    // Or and Xor can bring in set bits from the padding of the other image. And and Andnot can
    // only clear bits, so they do not need this step.
    if (op == kOr || op == kXor) clear_last(0);
}

CImpImage& CImpImage::And(const IMP_IMAGE& other) {
    bitop_one(other, kAnd);
    return *this;
}

CImpImage& CImpImage::Or(const IMP_IMAGE& other) {
    bitop_one(other, kOr);
    return *this;
}

CImpImage& CImpImage::Xor(const IMP_IMAGE& other) {
    bitop_one(other, kXor);
    return *this;
}

// Removes from this image the pixels that are black in other.
CImpImage& CImpImage::Andnot(const IMP_IMAGE& other) {
    bitop_one(other, kAndnot);
    return *this;
}

// Stores a AND NOT b in this image, over the area common to the three. Its previous pixels matter
// only if b refers to them.
CImpImage& CImpImage::Andnot(const IMP_IMAGE& a, const IMP_IMAGE& b) {
    if (m_bitcnt != 1) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    if (!img || !a.img || !b.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // The target may serve as b, which has its own branch below, but not as a.
    if (img == a.img || a.img == b.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    LONG rows = height;
    if (a.height < rows) rows = a.height;
    if (b.height < rows) rows = b.height;
    LONG w = width;
    if (a.width < w) w = a.width;
    if (b.width < w) w = b.width;
    if (rows <= 0 || w <= 0) return *this;
    // Bytes per row come from the common width, rounded up to 32-bit units: width 33 gives 8
    // bytes.
    const size_t n = (size_t)((w + 31) / 32) * 4;
    // a and b have not been through the checks of Set, so their strides must be shown to cover n
    // before rows are read.
    if ((int64_t)a.xbyte < (int64_t)n || (int64_t)b.xbyte < (int64_t)n) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const OpAndnot op;
    const size_t span = (size_t)(rows - 1) * (size_t)xbyte + n;
    const size_t aspan = (size_t)(rows - 1) * (size_t)a.xbyte + n;
    const size_t bspan = (size_t)(rows - 1) * (size_t)b.xbyte + n;
    // The strides must match too, so that row y of b is row y of the target.
    if (b.img == img && b.xbyte == xbyte && !imp::ranges_overlap(img, span, a.img, aspan)) {
        // this = a AND NOT this: the operand is the target itself, read before each write.
        for (LONG y = 0; y < rows; y++) {
            BYTE* d = lp(y);
            const BYTE* s = a.img + (size_t)y * a.xbyte;
            // The target byte comes first in op_span, so the operands are swapped here compared
            // with OpAndnot.
            imp::op_span(d, s, n, [](BYTE t, BYTE av) { return (BYTE)(av & ~t); });
        }
        return *this;
    }
    // Rows lying in shared memory are combined byte by byte in order, so the outcome follows from
    // the loop and not from how op3_span groups its reads and writes.
    const bool overlap = imp::ranges_overlap(img, span, a.img, aspan) || imp::ranges_overlap(img, span, b.img, bspan);
    for (LONG y = 0; y < rows; y++) {
        BYTE* d = lp(y);
        const BYTE* sa = a.img + (size_t)y * a.xbyte;
        const BYTE* sb = b.img + (size_t)y * b.xbyte;
        if (overlap) {
            for (size_t i = 0; i < n; i++) d[i] = op(sa[i], sb[i]);
        } else {
            imp::op3_span(d, sa, sb, n, op);
        }
    }
    return *this;
}

// Inverts pixels in place. An image without pixels raises an error at 1 bit but is returned
// unchanged at 8 or 24 bits.
CImpImage& CImpImage::Not() {
    StandAlone(this);
    if (m_bitcnt == 1) {
        if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
        const size_t n = (size_t)(xbyte / 4) * 4;
        if ((size_t)xbyte == n) {
            // Runs over the entire buffer, padding included, which is faster to address than row
            // by row but needs the padding dealt with afterwards.
            imp::op1_span(img, n * (size_t)height, OpNot());
        } else {
            for (LONG y = 0; y < height; y++) imp::op1_span(lp(y), n, OpNot());
        }
        // Inversion turns zero padding bits into ones, which would read as black pixels past the
        // width.
        clear_last(0);
        return *this;
    }
    if (m_bitcnt != 8 && m_bitcnt != 24) IMP_RAISE(IMP_ERR_MISSING);
    if (!img) return *this;
    // Taken from the width and not from xbyte, unlike the 1-bit case.
    const size_t n = imp::row_bytes(width, m_bitcnt);
    for (LONG y = 0; y < height; y++) imp::op1_span(lp(y), n, OpNot());
    return *this;
}

// Both depths must agree. At 1 bit the sum is a union of black pixels; otherwise each byte
// saturates at 255.
CImpImage& CImpImage::Add(const CImpImage& other) {
    if (m_bitcnt != other.m_bitcnt) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (m_bitcnt == 1) return Or(other);
    return grayoperate_img(other, kGrayAdd);
}

CImpImage& CImpImage::Sub(const CImpImage& other) {
    if (m_bitcnt != other.m_bitcnt) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (m_bitcnt == 1) return And(other);
    return grayoperate_img(other, kGraySub);
}

// At 1 bit Xor is the absolute difference, so both paths give the same kind of result.
CImpImage& CImpImage::Diff(const CImpImage& other) {
    if (m_bitcnt != other.m_bitcnt) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (m_bitcnt == 1) return Xor(other);
    return grayoperate_img(other, kGrayDiff);
}

// Works on the common top-left area and leaves the rest of the target unchanged. Passing the image
// itself is allowed: combine_rows detects the overlap, and subtraction then yields 0.
CImpImage& CImpImage::grayoperate_img(const CImpImage& other, int op) {
    if (m_bitcnt != 8 && m_bitcnt != 24) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    if (!img || !other.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const LONG rows = height < other.height ? height : other.height;
    const LONG w = width < other.width ? width : other.width;
    if (rows <= 0 || w <= 0) return *this;
    if (op != kGrayAdd && op != kGraySub && op != kGrayDiff) IMP_RAISE(IMP_ERR_MISSING);
    // Bytes are combined independently, so each colour channel saturates by itself. Five pixels at
    // 24 bits give 15 bytes, and row padding is not touched.
    const size_t n = (size_t)(((int64_t)w * m_bitcnt) / 8);
    switch (op) {
    case kGrayAdd: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpAddSat()); break;
    case kGraySub: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpSubSat()); break;
    default: combine_rows(img, xbyte, other.img, other.xbyte, rows, n, OpAbsDiff()); break;
    }
    return *this;
}
