// Shrinking of 1-bit images by a whole factor: an output pixel is black when any pixel
// of its factor x factor block is.
#include <cstdint>
#include <memory>

#include "ImpTransform.h"
#include "imp_internal.h"

namespace {

// Output bits of one source byte: factor 2 gives 4, factor 4 gives 2.
struct PackTables {
    BYTE by2[256], by4[256];
    PackTables() {
        for (int v = 0; v < 256; v++) {
            int a = 0, b = 0;
            for (int k = 0; k < 4; k++) a |= ((v >> (6 - 2 * k)) & 3) ? 8 >> k : 0;
            for (int k = 0; k < 2; k++) b |= ((v >> (4 - 4 * k)) & 15) ? 2 >> k : 0;
            by2[v] = (BYTE)a;
            by4[v] = (BYTE)b;
        }
    }
};
const PackTables kPack;

void pack2(const BYTE* __restrict in, BYTE* __restrict out, LONG outBytes) {
    for (LONG i = 0; i < outBytes; i++) out[i] = (BYTE)((kPack.by2[in[2 * i]] << 4) | kPack.by2[in[2 * i + 1]]);
}

void pack4(const BYTE* __restrict in, BYTE* __restrict out, LONG outBytes) {
    for (LONG i = 0; i < outBytes; i++) {
        const BYTE* p = in + 4 * (size_t)i;
        out[i] = (BYTE)((kPack.by4[p[0]] << 6) | (kPack.by4[p[1]] << 4) | (kPack.by4[p[2]] << 2) | kPack.by4[p[3]]);
    }
}

void pack8(const BYTE* __restrict in, BYTE* __restrict out, LONG outBytes) {
    for (LONG i = 0; i < outBytes; i++) {
        const BYTE* p = in + 8 * (size_t)i;
        BYTE v = 0;
        for (int k = 0; k < 8; k++) v |= (BYTE)((p[k] != 0) << (7 - k));
        out[i] = v;
    }
}

// Other factors: one byte per source pixel, then the OR of each group of f bytes.
void pack_spread(const BYTE* __restrict in, BYTE* __restrict spread, BYTE* __restrict out, LONG usedWidth, int f,
                 LONG outWidth) {
    for (LONG x = 0; x < usedWidth; x++) spread[x] = (BYTE)((in[x >> 3] >> (7 - (x & 7))) & 1);
    for (LONG o = 0; o < outWidth; o++) {
        const BYTE* g = spread + (size_t)o * f;
        BYTE any = 0;
        for (int k = 0; k < f; k++) any |= g[k];
        if (any) out[o >> 3] |= (BYTE)(0x80 >> (o & 7));
    }
}

}  // namespace

namespace CImpReduce {

void ReduceOr(CImpImage& dst, const CImpImage& src, long factor) {
    if (!src.img || src.bpp() != 1 || factor < 2 || factor > 8) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (src.width < factor || src.width > 32767 || src.height < factor || src.height > 32767)
        IMP_RAISE(IMP_ERR_INVALID_ARG);
    const int f = (int)factor;
    const LONG ow = src.width / f, oh = src.height / f, used = ow * f;
    CImpImage out;
    out.Create(ow, oh, src.xres, src.yres, 1);
    // The OR of the block's rows, rounded up to whole groups of 8 output pixels (the
    // packers read factor bytes per output byte); bits past the used width are cleared.
    const size_t usedBytes = (size_t)(used + 7) / 8;
    const size_t bufBytes = ((size_t)(ow + 7) / 8) * f + 8;
    std::unique_ptr<BYTE[]> acc(new (std::nothrow) BYTE[bufBytes]);
    std::unique_ptr<BYTE[]> spread;
    if (!acc) IMP_RAISE(IMP_ERR_NO_MEMORY);
    if (f != 2 && f != 4 && f != 8) {
        spread.reset(new (std::nothrow) BYTE[(size_t)used + 8]);
        if (!spread) IMP_RAISE(IMP_ERR_NO_MEMORY);
    }
    const BYTE tailMask = (BYTE)(used % 8 ? 0xFF << (8 - used % 8) : 0xFF);
    const LONG outBytes = (ow + 7) / 8;
    for (LONG r = 0; r < oh; r++) {
        BYTE* a = acc.get();
        std::memcpy(a, src.lp(r * f), usedBytes);
        std::memset(a + usedBytes, 0, bufBytes - usedBytes);
        for (int k = 1; k < f; k++) {
            const BYTE* __restrict s = src.lp(r * f + k);
            for (size_t i = 0; i < usedBytes; i++) a[i] |= s[i];
        }
        a[usedBytes - 1] &= tailMask;
        BYTE* o = out.lp(r);
        switch (f) {
        case 2: pack2(a, o, outBytes); break;
        case 4: pack4(a, o, outBytes); break;
        case 8: pack8(a, o, outBytes); break;
        default: pack_spread(a, spread.get(), o, used, f, ow); break;
        }
        // The packers fill whole bytes: clear what lies past the output width.
        if (ow % 8) o[outBytes - 1] &= (BYTE)(0xFF << (8 - ow % 8));
    }
    dst.Set(out);
}

}  // namespace CImpReduce
