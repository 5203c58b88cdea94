// Enlargement of 8-bit images by whole factors with linear interpolation.
#include "imp_internal.h"

namespace {

// Row r of the source spread over the columns of a result row.
void widen_row(const BYTE* __restrict s, BYTE* __restrict d, LONG width, int xf) {
    if (xf == 1) {
        std::memcpy(d, s, (size_t)width);
        return;
    }
    for (LONG i = 0; i + 1 < width; i++) {
        const int a = s[i], b = s[i + 1];
        BYTE* o = d + (size_t)i * (size_t)xf;
        if (xf == 2) {
            o[0] = (BYTE)a;
            o[1] = (BYTE)((a + b) >> 1);
        } else {
            for (int j = 0; j < xf; j++) o[j] = (BYTE)(a + (b - a) * j / xf);
        }
    }
    d[(size_t)(width - 1) * (size_t)xf] = s[width - 1];
}

}  // namespace

CImpImage& CImpImage::Extend(int xf, int yf) {
    if (!img || m_bitcnt != 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // A factor below 1, or a result size or resolution beyond 31 bits, would be written
    // past the result: refused before anything is allocated.
    if (xf < 1 || yf < 1) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const int64_t w = (int64_t)(width - 1) * xf + 1, h = (int64_t)(height - 1) * yf + 1;
    const int64_t xr = (int64_t)xres * xf, yr = (int64_t)yres * yf;
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || xr > 0x7FFFFFFF || yr > 0x7FFFFFFF) IMP_RAISE(IMP_ERR_INVALID_ARG);
    CImpImage out((LONG)w, (LONG)h, (LONG)xr, (LONG)yr, 8);
    for (LONG r = 0; r < height; r++) widen_row(lp(r), out.lp((LONG)((int64_t)r * yf)), width, xf);
    if (yf > 1) {
        for (LONG r = 0; r + 1 < height; r++) {
            const BYTE* a = out.lp(r * yf);
            const BYTE* b = out.lp((r + 1) * yf);
            for (int i = 1; i < yf; i++) {
                BYTE* __restrict d = out.lp(r * yf + i);
                for (LONG x = 0; x < (LONG)w; x++) d[x] = (BYTE)(a[x] + i * (b[x] - a[x]) / yf);
            }
        }
    }
    return Set(out);
}
