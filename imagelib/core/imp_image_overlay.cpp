// Laying one image over another of the same depth, clipped at the right and bottom edges.
#include "imp_internal.h"

namespace {

// ORs pixels 0 .. n-1 of the 1-bit row src into dst from pixel x on. Only the source bytes
// that hold those pixels are read and only the destination bytes they cover are written.
void or_row_bits(BYTE* dst, LONG x, const BYTE* src, LONG n) {
    const size_t nb = ((size_t)n + 7) / 8;
    const BYTE last = (n & 7) ? (BYTE)(0xFF << (8 - (n & 7))) : (BYTE)0xFF;
    BYTE* d = dst + (x >> 3);
    const unsigned sh = (unsigned)x & 7;
    if (sh == 0) {
        for (size_t i = 0; i + 1 < nb; i++) d[i] |= src[i];
        d[nb - 1] |= (BYTE)(src[nb - 1] & last);
        return;
    }
    // Destination byte i takes the tail of source byte i-1 and the head of byte i.
    const unsigned back = 8 - sh;
    const size_t cover = ((size_t)sh + (size_t)n + 7) / 8;
    d[0] |= (BYTE)((nb == 1 ? (BYTE)(src[0] & last) : src[0]) >> sh);
    for (size_t i = 1; i + 1 < nb; i++) d[i] |= (BYTE)((BYTE)(src[i - 1] << back) | (src[i] >> sh));
    if (nb >= 2) d[nb - 1] |= (BYTE)((BYTE)(src[nb - 2] << back) | ((BYTE)(src[nb - 1] & last) >> sh));
    if (cover > nb) d[nb] |= (BYTE)((BYTE)(src[nb - 1] & last) << back);
}

}  // namespace

CImpImage& CImpImage::Overlay(const CImpImage& source, const POINT* origin, int mode) {
    if (!origin) IMP_RAISE(IMP_ERR_INVALID_ARG);
    return Overlay(source, origin->x, origin->y, mode);
}

CImpImage& CImpImage::Overlay(const CImpImage& source, const RECT* rect, int mode) {
    if (!rect) IMP_RAISE(IMP_ERR_INVALID_ARG);
    return Overlay(source, rect->left, rect->top, mode);
}

CImpImage& CImpImage::Overlay(const CImpImage& source, LONG x, LONG y, int mode) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (x < 0 || x >= width || y < 0 || y >= height || (mode != 0 && mode != 1)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (source.m_bitcnt != m_bitcnt) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // An image laid over itself reads from a copy; a source that merely shares the buffer
    // keeps the old one when this image takes a private copy.
    CImpImage self;
    if (&source == this) self = source.Copy();
    const CImpImage& src = &source == this ? self : source;
    StandAlone(this);
    const LONG L = src.width < width - x ? src.width : width - x;
    const LONG R = src.height < height - y ? src.height : height - y;
    if (L <= 0 || R <= 0 || !src.img) return *this;
    if (m_bitcnt == 1) {
        if (mode == 1) Fill(x, y, x + L - 1, y + R - 1, 0);
        for (LONG j = 0; j < R; j++) or_row_bits(lp(y + j), x, src.lp(j), L);
        return *this;
    }
    if (m_bitcnt == 8 || m_bitcnt == 24) {
        const size_t px = (size_t)m_bitcnt / 8;
        for (LONG j = 0; j < R; j++) std::memmove(lp(y + j) + (size_t)x * px, src.lp(j), (size_t)L * px);
        return *this;
    }
    IMP_RAISE(IMP_ERR_MISSING);
}
