// The two drivers of text extraction in figure regions, their component order and the PBM
// writer.
#include <stdio.h>
#include <stdlib.h>

#include "memcorewrapper.h"
#include "texture.h"
#include "texture_steps.h"

namespace {

using steps_fn = int (*)(const ocr_texture_args*, int32_t*);

// Both drivers end up here. The outputs are cleared before the arguments are checked, so a failing
// call leaves a null image and weight 0, and the caller owns the image only when the result is 0.
int drive(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2, BYTE** out, int resolution,
          int32_t* weight, bool high_res) {
    if (out) *out = nullptr;
    if (weight) *weight = 0;
    // x2 is checked against the width rounded up to whole bytes: a width of 10 gives 16, so x2 =
    // 15 passes. The height has no such padding.
    if (!page || !out || !weight || width <= 0 || height <= 0 || x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 ||
        x2 >= (width + 7) / 8 * 8 || y2 >= height)
        return 8;
    const steps_fn steps = high_res ? texture_steps_high_res : texture_steps_low_res;
    const int stride = texture_output_stride(x1, x2);
    const int rows = y2 - y1 + 1;
    BYTE* image = static_cast<BYTE*>(ocr_mem_calloc(size_t(stride) * size_t(rows), 1, OCR_MEM_HERE));
    if (!image) return 1;
    ocr_texture_args args{page, (width + 7) / 8 * 8, height, x1, y1, x2, y2, resolution, image, stride, rows};
    int rc = steps(&args, weight);
    if (rc) {
        // The steps may have written a weight before failing, so it is reset together with the
        // image.
        ocr_mem_free(image, OCR_MEM_HERE);
        *weight = 0;
        return rc;
    }
    *out = image;
    return 0;
}

}  // namespace

int texture_detect_figures_high_res(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                    BYTE** out, int resolution, int32_t* weight) {
    return drive(page, width, height, x1, y1, x2, y2, out, resolution, weight, true);
}

int texture_detect_figures_low_res(const texture_low_res_args* a) {
    if (!a) return 8;
    return drive(a->page, a->width, a->height, a->x1, a->y1, a->x2, a->y2, a->out, a->resolution, a->weight, false);
}

int texture_compare_components(const void* a, const void* b) {
    const auto& p = *static_cast<const texture_component*>(a);
    const auto& q = *static_cast<const texture_component*>(b);
    // Explicit tests give a total order on box and work without subtracting. The label takes no
    // part, so two components with equal boxes and work compare as 0.
    if (p.x1 != q.x1) return p.x1 < q.x1 ? -1 : 1;
    if (p.y1 != q.y1) return p.y1 < q.y1 ? -1 : 1;
    if (p.x2 != q.x2) return p.x2 < q.x2 ? -1 : 1;
    if (p.y2 != q.y2) return p.y2 < q.y2 ? -1 : 1;
    if (p.work != q.work) return p.work < q.work ? -1 : 1;
    return 0;
}

int texture_write_pbm(const char* path, const BYTE* image, int width, int height) {
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        printf("%s:Can't open output file \n", path ? path : "");
        return -1;
    }
    // Rows are read as packed bytes without further padding: a width of 10 takes 2 bytes per row.
    const size_t row = width > 0 ? size_t(width + 7) / 8 : 0;
    bool ok = fprintf(f, "P4\n%d %d\n", width, height) > 0;
    for (int y = 0; ok && image && y < height; ++y) ok = fwrite(image + size_t(y) * row, 1, row, f) == row;
    // Buffered data may reach the disk only at the close, so its result counts as a write result
    // too.
    if (fclose(f) != 0) ok = false;
    if (!ok) printf(" Write Error\n");
    return 0;
}
