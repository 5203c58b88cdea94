// New images from an image: copies of a rectangle at the same or a larger depth, white
// images of the same geometry, and the copy-on-write step of every writing operation.
#include "imp_internal.h"

namespace {

// Eight 1-bit pixels as eight grey bytes (black 0, white 255), and as 24 RGB bytes.
struct PromoteTables {
    uint64_t grey[256];
    BYTE rgb[256][24];
    PromoteTables() {
        for (unsigned v = 0; v < 256; v++) {
            BYTE g[8];
            for (unsigned i = 0; i < 8; i++) g[i] = (v >> (7 - i)) & 1 ? 0x00 : 0xFF;
            std::memcpy(&grey[v], g, 8);
            for (unsigned i = 0; i < 24; i++) rgb[v][i] = g[i / 3];
        }
    }
};
const PromoteTables kPromote;

// One 1-bit row of `width` pixels (from bit 0 of src) into grey or RGB bytes; the rest of
// the destination row is white.
void promote_row_1(BYTE* d, const BYTE* s, LONG width, int bpp, size_t dstRow) {
    const size_t full = (size_t)width / 8;
    const unsigned rest = (unsigned)width & 7;
    const size_t px = bpp / 8;
    if (bpp == 8) {
        for (size_t k = 0; k < full; k++) std::memcpy(d + 8 * k, &kPromote.grey[s[k]], 8);
    } else {
        for (size_t k = 0; k < full; k++) std::memcpy(d + 24 * k, kPromote.rgb[s[k]], 24);
    }
    size_t used = full * 8 * px;
    if (rest) {
        std::memcpy(d + used, bpp == 8 ? reinterpret_cast<const BYTE*>(&kPromote.grey[s[full]]) : kPromote.rgb[s[full]],
                    rest * px);
        used += rest * px;
    }
    std::memset(d + used, 0xFF, dstRow - used);
}

void promote_row_8_to_24(BYTE* d, const BYTE* s, LONG width, size_t dstRow) {
    // Four bytes stored per pixel, the fourth overwritten by the next pixel; the last
    // pixel is stored by bytes so that nothing is written past its three.
    LONG x = 0;
    for (; x + 1 < width; x++) {
        uint32_t v = s[x] * 0x00010101u;
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        v <<= 8;
#endif
        std::memcpy(d + 3 * x, &v, 4);
    }
    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    const size_t used = (size_t)width * 3;
    std::memset(d + used, 0xFF, dstRow - used);
}

}  // namespace

CImpImage CImpImage::Copy(LONG left, LONG top, LONG right, LONG bottom, int bpp_) const {
    RECT r = {left, top, right, bottom};
    return Copy(&r, bpp_);
}

CImpImage CImpImage::Copy(const RECT* rect, int bpp_) const {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    if (checkRect(this, rect, &r) != 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (bpp_ <= 0) bpp_ = m_bitcnt;
    if (bpp_ < m_bitcnt || !valid_bitcnt(bpp_)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const LONG w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    const bool whole = w == width && h == height;

    CImpImage out;
    if (bpp_ == m_bitcnt) {
        // Every byte of the new buffer is written below.
        out.create_buffer(w, h, xres, yres, m_bitcnt, false);
        const size_t dstRow = (size_t)out.xbyte;
        if (whole && out.xbyte == xbyte) {
            std::memcpy(out.img, img, (size_t)xbyte * (size_t)height);
        } else if (whole) {
            for (LONG y = 0; y < h; y++) std::memcpy(out.lp(y), lp(y), dstRow);
        } else if (m_bitcnt == 1) {
            const size_t used = imp::row_bytes(w, 1);
            for (LONG y = 0; y < h; y++) {
                BYTE* d = out.lp(y);
                imp::extract_bits(d, lp(r.top + y), r.left, w);
                std::memset(d + used, 0x00, dstRow - used);
            }
        } else {
            const size_t px = (size_t)m_bitcnt / 8, used = (size_t)w * px;
            for (LONG y = 0; y < h; y++) {
                BYTE* d = out.lp(y);
                std::memcpy(d, lp(r.top + y) + (size_t)r.left * px, used);
                std::memset(d + used, 0xFF, dstRow - used);
            }
        }
        return out;
    }

    // Promotion to a larger depth.
    out.create_buffer(w, h, xres, yres, bpp_, false);
    const size_t dstRow = (size_t)out.xbyte;
    if (m_bitcnt == 1) {
        CImpImage part;
        const BYTE* base;
        size_t stride;
        if (whole || (r.left & 7) == 0) {
            base = lp(r.top) + (r.left >> 3);
            stride = (size_t)xbyte;
        } else {
            part = Copy(&r, 1);
            base = part.img;
            stride = (size_t)part.xbyte;
        }
        for (LONG y = 0; y < h; y++) promote_row_1(out.lp(y), base + (size_t)y * stride, w, bpp_, dstRow);
    } else {
        for (LONG y = 0; y < h; y++) promote_row_8_to_24(out.lp(y), lp(r.top + y) + r.left, w, dstRow);
    }
    return out;
}

CImpImage CImpImage::Dup(int bpp_) const {
    CImpImage out;
    out.Create(width, height, xres, yres, bpp_ > 0 ? bpp_ : m_bitcnt);
    return out;
}

void CImpImage::StandAlone(CImpImage* image) {
    if (!image || !image->m_folder || image->m_folder->count <= 1) return;
    CImpImage own = image->Copy(nullptr, image->m_bitcnt);
    image->Set(own);
}
