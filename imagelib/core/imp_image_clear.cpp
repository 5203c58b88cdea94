// Setting a rectangle to one value, and the padding bits of 1-bit rows.
#include "imp_internal.h"

namespace {

// Sets or clears pixels left .. right of a 1-bit row.
void fill_bits(BYTE* row, LONG left, LONG right, bool black) {
    // Bit 7 of a byte is its leftmost pixel, so m0 keeps the pixels from left to the end of its
    // byte and m1 those from the start of its byte up to right. For left 3 and right 12, b0 is 0,
    // b1 is 1, m0 is 0x1F and m1 is 0xF8.
    const LONG b0 = left >> 3, b1 = right >> 3;
    BYTE m0 = (BYTE)(0xFF >> (left & 7));
    const BYTE m1 = (BYTE)(0xFF << (7 - (right & 7)));
    // When both ends share a byte the masks are intersected: left 2 and right 5 give 0x3F & 0xFC =
    // 0x3C.
    if (b0 == b1) m0 &= m1;
    if (black) row[b0] |= m0; else row[b0] &= (BYTE)~m0;
    if (b0 == b1) return;
    if (b1 - b0 > 1) std::memset(row + b0 + 1, black ? 0xFF : 0x00, (size_t)(b1 - b0 - 1));
    if (black) row[b1] |= m1; else row[b1] &= (BYTE)~m1;
}

void fill_rgb_row(BYTE* p, size_t pixels, const BYTE rgb[3]) {
    // One 48-byte pattern (16 pixels) copied along the row.
    BYTE pattern[48];
    for (size_t i = 0; i < 16; i++) std::memcpy(pattern + 3 * i, rgb, 3);
    size_t bytes = pixels * 3, i = 0;
    for (; i + sizeof pattern <= bytes; i += sizeof pattern) std::memcpy(p + i, pattern, sizeof pattern);
    // i is a multiple of 48 and so of 3, which lets the tail of under 48 bytes start at the first
    // colour byte again.
    std::memcpy(p + i, pattern, bytes - i);
}

}  // namespace

CImpImage& CImpImage::Clear(LONG left, LONG top, LONG right, LONG bottom) {
    RECT r = {left, top, right, bottom};
    return Clear(&r);
}

CImpImage& CImpImage::Clear(const RECT* rect) { return Fill(rect, m_bitcnt == 1 ? 0 : -1); }

CImpImage& CImpImage::Fill(LONG left, LONG top, LONG right, LONG bottom, LONG value) {
    RECT r = {left, top, right, bottom};
    return Fill(&r, value);
}

CImpImage& CImpImage::Fill(const RECT* rect, LONG value) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    if (checkRect(this, rect, &r) != 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // This must come before the first lp(): it can give the image a buffer of its own, and earlier
    // row pointers would still lead into the shared one.
    StandAlone(this);
    const bool whole = r.left == 0 && r.top == 0 && r.right == width - 1 && r.bottom == height - 1;
    if (m_bitcnt == 1) {
        const bool black = value != 0;
        if (whole && !black) {
            std::memset(img, 0, (size_t)xbyte * (size_t)height);
        } else if (whole) {
            const size_t full = (size_t)width / 8;
            const unsigned rest = (unsigned)width & 7;
            for (LONG y = 0; y < height; y++) {
                BYTE* row = lp(y);
                std::memset(row, 0xFF, full);
                // Only the top bits are set, so padding keeps its value: width 13 gives full 1,
                // rest 5 and mask 0xF8.
                if (rest) row[full] |= (BYTE)(0xFF << (8 - rest));
            }
        } else {
            for (LONG y = r.top; y <= r.bottom; y++) fill_bits(lp(y), r.left, r.right, black);
        }
        return *this;
    }
    const size_t pixels = (size_t)(r.right - r.left + 1);
    if (m_bitcnt == 8) {
        for (LONG y = r.top; y <= r.bottom; y++) std::memset(lp(y) + r.left, (BYTE)value, pixels);
        return *this;
    }
    if (m_bitcnt == 24) {
        BYTE rgb[3];
        L2RGB(&rgb[0], &rgb[1], &rgb[2], value);
        for (LONG y = r.top; y <= r.bottom; y++) fill_rgb_row(lp(y) + (size_t)r.left * 3, pixels, rgb);
        return *this;
    }
    IMP_RAISE(IMP_ERR_INVALID_ARG);
}

void CImpImage::clear_last(int set) {
    if (m_bitcnt != 1 || !img || (width & 31) == 0) return;
    const size_t off = (size_t)(width / 32) * 4;
    // Loaded big-endian, the word has its leftmost pixel in bit 31, so the padding is the low end.
    // Width 40 gives off 4 and pad 0x00FFFFFF, which spares pixels 32 to 39.
    const uint32_t pad = 0xFFFFFFFFu >> (width & 31);
    for (LONG y = 0; y < height; y++) {
        BYTE* w = lp(y) + off;
        uint32_t v = imp::load_be32(w);
        imp::store_be32(w, set ? (v | pad) : (v & ~pad));
    }
}
