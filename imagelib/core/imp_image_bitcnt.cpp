// Counting black pixels of 1-bit images: in a rectangle, per row and per column.
#include "imp_internal.h"

namespace {

// Projection results are stored as short, so larger counts are clamped to this value instead of
// wrapping negative.
const short kProjMax = 32767;

// Black pixels of one row between columns left and right (inclusive).
uint64_t count_row(const BYTE* row, LONG left, LONG right) {
    // The leftmost pixel is the top bit of its byte. Columns 3 to 12 span bytes 0 and 1 with masks
    // 0x1F and 0xF8, five pixels from each.
    const LONG b0 = left >> 3, b1 = right >> 3;
    const BYTE m0 = (BYTE)(0xFF >> (left & 7));
    const BYTE m1 = (BYTE)(0xFF << (7 - (right & 7)));
    // Within a single byte both masks apply together; the sum below would count that byte twice.
    if (b0 == b1) return CImpImage::BIT_NUMBER[row[b0] & m0 & m1];
    return CImpImage::BIT_NUMBER[row[b0] & m0] + imp::popcount_bytes(row + b0 + 1, (size_t)(b1 - b0 - 1)) +
           CImpImage::BIT_NUMBER[row[b1] & m1];
}

// Rectangle of a counting call: a 1-bit image with pixels, the rectangle inside it.
RECT counting_rect(const CImpImage& image, const RECT* rect) {
    // Depth and pixels are checked first, so callers may read rows directly with the returned
    // inclusive rectangle.
    if (image.bpp() != 1 || !image.img) throw CImpException(IMP_ERR_INVALID_ARG, __FILE__, __LINE__);
    RECT r;
    if (CImpImage::checkRect(&image, rect, &r) != 0) throw CImpException(IMP_ERR_INVALID_ARG, __FILE__, __LINE__);
    return r;
}

// One byte of a row spread into eight byte lanes (lane i = pixel i of the byte), so that a
// single 64-bit add counts eight columns at once.
struct SpreadTable {
    uint64_t lanes[256];
    SpreadTable() {
        for (unsigned v = 0; v < 256; v++) {
            BYTE b[8];
            // Lane 0 takes the top bit, so 0x81 sets lanes 0 and 7. Copying the bytes as they lie
            // keeps memory order equal to pixel order on either endianness.
            for (unsigned i = 0; i < 8; i++) b[i] = (BYTE)((v >> (7 - i)) & 1);
            std::memcpy(&lanes[v], b, 8);
        }
    }
};
const SpreadTable kSpread;

// Handles exactly kBlock elements, and the two arrays must not overlap, as __restrict promises.
void widen_block(uint32_t* __restrict acc, const BYTE* __restrict lanes) {
    for (size_t i = 0; i < imp::kBlock; i++) acc[i] += lanes[i];
}

void widen(uint32_t* acc, const BYTE* lanes, size_t n) {
    size_t i = 0;
    for (; i + imp::kBlock <= n; i += imp::kBlock) widen_block(acc + i, lanes + i);
    for (; i < n; i++) acc[i] += lanes[i];
}

// counts needs bottom - top + 1 entries; entry 0 belongs to the rectangle's top row, not to row 0
// of the image.
void y_projection(const CImpImage& image, short* counts, const RECT* rect) {
    RECT r = counting_rect(image, rect);
    if (!counts) throw CImpException(IMP_ERR_INVALID_ARG, __FILE__, __LINE__);
    for (LONG y = r.top; y <= r.bottom; y++) {
        uint64_t n = count_row(image.lp(y), r.left, r.right);
        counts[y - r.top] = n > (uint64_t)kProjMax ? kProjMax : (short)n;
    }
}

// Counts whole bytes of columns, then copies out the requested ones. counts needs right - left + 1
// entries, with entry 0 for the left column.
void x_projection(const CImpImage& image, short* counts, const RECT* rect) {
    RECT r = counting_rect(image, rect);
    if (!counts) throw CImpException(IMP_ERR_INVALID_ARG, __FILE__, __LINE__);
    const LONG b0 = r.left >> 3;
    const size_t nb = (size_t)((r.right >> 3) - b0 + 1);
    uint64_t* lanes = static_cast<uint64_t*>(imp::work_alloc(nb * sizeof(uint64_t)));
    // Guards are declared right after their allocations, so both work arrays are freed on return
    // or on a throw.
    ImpAutoRelease lanesGuard(std::free, lanes);
    uint32_t* acc = static_cast<uint32_t*>(imp::work_alloc(nb * 8 * sizeof(uint32_t)));
    ImpAutoRelease accGuard(std::free, acc);
    std::memset(lanes, 0, nb * sizeof(uint64_t));
    std::memset(acc, 0, nb * 8 * sizeof(uint32_t));
    // Byte lanes hold at most 255 before they are widened.
    unsigned pending = 0;
    for (LONG y = r.top; y <= r.bottom; y++) {
        const BYTE* row = image.lp(y) + b0;
        for (size_t k = 0; k < nb; k++) lanes[k] += kSpread.lanes[row[k]];
        // Each row adds at most 1 to a lane. After 255 rows a lane may be full, and one more add
        // would carry into the neighbouring column.
        if (++pending == 255) {
            widen(acc, reinterpret_cast<const BYTE*>(lanes), nb * 8);
            std::memset(lanes, 0, nb * sizeof(uint64_t));
            pending = 0;
        }
    }
    // Adds the rows left since the last flush: 600 rows flush at 255 and 510, leaving 90 here.
    if (pending) widen(acc, reinterpret_cast<const BYTE*>(lanes), nb * 8);
    // acc starts at a byte boundary, so the columns before left are skipped: for left 10 it begins
    // at column 8 and first points to its third entry.
    const uint32_t* first = acc + (r.left & 7);
    for (LONG j = 0; j <= r.right - r.left; j++)
        counts[j] = first[j] > (uint32_t)kProjMax ? kProjMax : (short)first[j];
}

}  // namespace

// A null rect counts the whole image, and both edges of a given one are included.
LONG CImpImage::Count(const RECT* rect) const {
    RECT r = counting_rect(*this, rect);
    uint64_t total = 0;
    for (LONG y = r.top; y <= r.bottom; y++) total += count_row(lp(y), r.left, r.right);
    return (LONG)total;
}

CImpImage& CImpImage::yProj(short* counts, const RECT* rect) {
    y_projection(*this, counts, rect);
    return *this;
}

const CImpImage& CImpImage::yProj(short* counts, const RECT* rect) const {
    y_projection(*this, counts, rect);
    return *this;
}

// Takes left, right, top, bottom, whereas RECT is initialised in the order left, top, right,
// bottom.
CImpImage& CImpImage::yProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) {
    RECT r = {left, top, right, bottom};
    return yProj(counts, &r);
}

const CImpImage& CImpImage::yProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) const {
    RECT r = {left, top, right, bottom};
    return yProj(counts, &r);
}

CImpImage& CImpImage::xProj(short* counts, const RECT* rect) {
    x_projection(*this, counts, rect);
    return *this;
}

const CImpImage& CImpImage::xProj(short* counts, const RECT* rect) const {
    x_projection(*this, counts, rect);
    return *this;
}

// Same argument order as the matching yProj overload, with the horizontal bounds first.
CImpImage& CImpImage::xProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) {
    RECT r = {left, top, right, bottom};
    return xProj(counts, &r);
}

const CImpImage& CImpImage::xProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) const {
    RECT r = {left, top, right, bottom};
    return xProj(counts, &r);
}
