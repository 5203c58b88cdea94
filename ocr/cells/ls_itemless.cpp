// The expected position of a string on the page.
#include "ls_itemless.h"

namespace {

// Shrinks [lo, hi] by 30 on both ends unless that would turn it inside out.
void shrink(int32_t& lo, int32_t& hi) {
    if (hi - lo >= 60) {
        lo += 30;
        hi -= 30;
    }
}

}  // namespace

ocr_status ls_itemless_expected_position(uint32_t a, uint32_t b, uint16_t* x, uint16_t* y, float* spread_x,
                                         float* spread_y, uint32_t flags) {
    int32_t x0 = int32_t(a & 0xFFFFu), y0 = int32_t(a >> 16), x1 = int32_t(b & 0xFFFFu), y1 = int32_t(b >> 16);
    shrink(x0, x1);
    shrink(y0, y1);
    const int32_t xm = x0 + (x1 - x0) / 2, ym = y0 + (y1 - y0) / 2;
    float sx = float(x1 - x0) * float(x1 - x0), sy = float(y1 - y0) * float(y1 - y0);
    if (sx < 1.0f) sx = 1.0f;
    if (sy < 1.0f) sy = 1.0f;

    static const uint32_t kCorner[3][3] = {{0x2, 0x4, 0x8}, {0x20, 0x40, 0x80}, {0x200, 0x400, 0x800}};
    const int32_t cx[3] = {x0, xm, x1}, cy[3] = {y0, ym, y1};
    int64_t h = 0, o = 0, v = 0, m = 0;
    int32_t d = 0, e = 0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (flags & kCorner[row][col]) {
                h += cx[col], o += cy[row], ++d;
            }
    const uint32_t kBand[3] = {0x1, 0x10, 0x100};
    const int32_t by[3] = {y0 + (y1 - y0) / 4, ym, y0 + 3 * (y1 - y0) / 4};
    for (int i = 0; i < 3; ++i)
        if (flags & kBand[i]) {
            v += xm, m += by[i], ++e;
        }

    int64_t px = xm, py = ym;
    float fx = sx, fy = sy;
    if (flags != 0) {
        if (d == 0 && e == 0) {
            px = py = 0;
            fx /= 4, fy /= 4;
        } else if (e == 0) {
            px = h / d, py = o / d;
            fx /= 4, fy /= 4;
        } else if (d != 0) {
            px = (v / e + 5 * h / d) / 6, py = (m / e + 5 * o / d) / 6;
            fx /= 4, fy /= 4;
        } else {
            px = v / e, py = m / e;
        }
    }
    if (x) *x = uint16_t(px);
    if (y) *y = uint16_t(py);
    if (spread_x) *spread_x = fx < 1.0f ? 1.0f : fx;
    if (spread_y) *spread_y = fy < 1.0f ? 1.0f : fy;
    return 0;
}
