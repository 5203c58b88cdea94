// Smoothing of dark pixels before a sub-pixel stage: a black coarse pixel takes the weighted
// mean of the black pixels around it, so that noise inside strokes does not punch holes
// into the finer result. White pixels keep their values.
#include <string.h>

#include "bincore.h"
#include "memcorewrapper.h"
#include "subpixel.h"

int smooth_dark_pixels(const BYTE* grey, const BYTE* coarse, int w, int h, int stride, int coarsePitch,
                       BYTE** result) {
    BYTE* copy = static_cast<BYTE*>(ocr_mem_malloc(static_cast<size_t>(h) * static_cast<size_t>(stride), OCR_MEM_HERE));
    if (!copy) return BINCORE_NO_MEMORY;
    memcpy(copy, grey, static_cast<size_t>(h) * static_cast<size_t>(stride));
    const int bytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        const BYTE* c = coarse + static_cast<ptrdiff_t>(y) * coarsePitch;
        for (int i = 0; i < bytes; ++i) {
            unsigned b = c[i];
            while (b) {
                const int bit = __builtin_clz(b) - 24;
                b &= ~(0x80u >> bit);
                const int x = 8 * i + bit;
                if (x >= w) break;
                int sum = 0, weight = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= h) continue;
                    const BYTE* cr = coarse + static_cast<ptrdiff_t>(yy) * coarsePitch;
                    const BYTE* g = grey + static_cast<ptrdiff_t>(yy) * stride;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx;
                        if (xx < 0 || xx >= w || !bincore_bit(cr, xx)) continue;
                        const int wt = dx == 0 && dy == 0 ? 5 : 1;
                        sum += wt * g[xx];
                        weight += wt;
                    }
                }
                copy[static_cast<ptrdiff_t>(y) * stride + x] = static_cast<BYTE>(sum / weight);
            }
        }
    }
    *result = copy;
    return BINCORE_OK;
}
