// The block Otsu coarse map: whole square blocks, each with its own Otsu threshold, and only
// blocks with enough contrast thresholded, so that flat paper stays white.
#include "bincore.h"
#include "otsu.h"
#include "subpixel.h"

void blkotsu_block_counts(int w, int h, int blockSize, int* across, int* down) {
    *across = blockSize >= 1 ? w / blockSize : 0;
    *down = blockSize >= 1 ? h / blockSize : 0;
}

void blkotsu_coarse_map(const BYTE* grey, int w, int h, int stride, int blockSize, int stdMin, int* thresholds,
                        int* deviations, BYTE* coarse, int coarsePitch) {
    int nbx, nby;
    blkotsu_block_counts(w, h, blockSize, &nbx, &nby);
    const int B = blockSize;
    for (int by = 0; by < nby; ++by)
        for (int bx = 0; bx < nbx; ++bx) {
            const int x0 = bx * B, y0 = by * B, x1 = x0 + B - 1, y1 = y0 + B - 1;
            int deviation = 0;
            const int t = otsu_rect_stats(grey, stride, x0, y0, x1, y1, &deviation);
            const size_t i = static_cast<size_t>(by) * static_cast<size_t>(nbx) + static_cast<size_t>(bx);
            thresholds[i] = t;
            deviations[i] = deviation;
            if (deviation > stdMin) otsu_fill_rect(grey, stride, x0, y0, x1, y1, t, coarse, coarsePitch);
        }
}
