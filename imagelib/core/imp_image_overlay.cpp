// Laying one image over another of the same depth, clipped at the right and bottom edges.
#include "imp_bitrows.h"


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
        for (LONG j = 0; j < R; j++) imp::or_row_bits(lp(y + j), x, src.lp(j), L);
        return *this;
    }
    if (m_bitcnt == 8 || m_bitcnt == 24) {
        const size_t px = (size_t)m_bitcnt / 8;
        for (LONG j = 0; j < R; j++) std::memmove(lp(y + j) + (size_t)x * px, src.lp(j), (size_t)L * px);
        return *this;
    }
    IMP_RAISE(IMP_ERR_MISSING);
}
