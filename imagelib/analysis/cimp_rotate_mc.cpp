// Rotation by any angle onto a canvas that holds the whole result: quarter turns near
// multiples of 90 degrees, forward mapping of black pixels for 1-bit images, inverse
// mapping with edge-selective interpolation on worker threads for 8- and 24-bit images.
#include <cmath>
#include <cstdint>

#include "ImpUtil.h"
#include "cimp_transform_internal.h"
#include "imp_workers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline void set_pixel(CImpImage& canvas, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    canvas.lp((LONG)y)[x >> 3] |= (BYTE)(0x80 >> (x & 7));
}

// v / 2^shift, truncated toward zero, without a division.
inline int64_t tdiv(int64_t v, int shift) { return v >= 0 ? v >> shift : -((-v) >> shift); }

// Sets pixels x0 .. x1 of a 1-bit row.
void set_run(BYTE* row, LONG x0, LONG x1) {
    if (x0 > x1) return;
    const LONG b0 = x0 >> 3, b1 = x1 >> 3;
    const BYTE first = (BYTE)(0xFF >> (x0 & 7)), last = (BYTE)(0xFF << (7 - (x1 & 7)));
    if (b0 == b1) {
        row[b0] |= (BYTE)(first & last);
        return;
    }
    row[b0] |= first;
    if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, (size_t)(b1 - b0 - 1));
    row[b1] |= last;
}

// Pixels of a 1-bit row as big-endian words, the bits past the width cleared.
inline uint32_t row_word(const BYTE* row, LONG word, LONG words, uint32_t lastMask) {
    if (word >= words) return 0;
    const uint32_t v = imp::load_be32(row + (size_t)word * 4);
    return word == words - 1 ? v & lastMask : v;
}

// Canvas pixels outside the quadrilateral of the mapped corners become black, and so do
// the pixels on its edges: forward mapping does not always reach them, and a white seam
// would show between the image and the paint.
void paint_outside(CImpImage& canvas, const int64_t cx[4], const int64_t cy[4]) {
    const LONG W = canvas.width, H = canvas.height;
    for (LONG y = 0; y < H; y++) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int e = 0; e < 4; e++) {
            const int64_t px = cx[e], py = cy[e], qx = cx[(e + 1) % 4], qy = cy[(e + 1) % 4];
            if (y < std::min(py, qy) || y > std::max(py, qy)) continue;
            if (py == qy) {
                lo = std::min(lo, std::min(px, qx));
                hi = std::max(hi, std::max(px, qx));
            } else {
                const int64_t x = px + (qx - px) * (y - py) / (qy - py);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        BYTE* row = canvas.lp(y);
        if (lo > hi) {
            set_run(row, 0, W - 1);
            continue;
        }
        set_run(row, 0, (LONG)std::min<int64_t>(lo, W - 1));
        set_run(row, (LONG)std::max<int64_t>(hi, 0), W - 1);
    }
}

// 1-bit: every black pixel (and the gaps toward its right, lower and lower-right black
// neighbours) is mapped forward in fixed point. Positions are 64-bit, so no source size
// overflows them.
void rotate_bits(CImpImage& dst, const CImpImage& src, double angle, long mode, long fill, LONG W, LONG H) {
    double r = std::fmod(angle, 2 * kPi);
    if (r < 0) r += 2 * kPi;
    const int q = (int)((r + kPi / 4) / (kPi / 2)) % 4;
    CImpImage work(src);
    if (q > 0) {
        CImpImage turned;
        CImpImage::imp_image_rotate(turned, src, q);
        work.Set(turned);
        r -= q * (kPi / 2);
    }
    if (std::fabs(r) < 0.001745329278001762) {
        dst.Set(work);
        return;
    }
    const int64_t S = (src.width <= 20000 && src.height <= 20000) ? 65536
                      : (src.width > 40000 || src.height > 40000) ? 16384
                                                                  : 32768;
    const int64_t Cr = (int64_t)(std::cos(r) * (double)S), Sr = (int64_t)(std::sin(r) * (double)S);
    const int64_t Cr2 = Cr / 2, Sr2 = Sr / 2;
    const int sh = S == 65536 ? 16 : S == 32768 ? 15 : 14;
    CImpImage canvas;
    canvas.Create(W, H, src.xres, src.yres, 1);
    const LONG w = work.width, h = work.height;
    const int64_t hw = w / 2, hh = h / 2, offX = (int64_t)W * S / 2, offY = (int64_t)H * S / 2;
    const LONG words = (w + 31) / 32;
    const uint32_t lastMask = (w % 32) ? ~0u << (32 - w % 32) : ~0u;
    for (LONG y = 0; y < h; y++) {
        const BYTE* row = work.lp(y);
        const BYTE* below = y + 1 < h ? work.lp(y + 1) : nullptr;
        const int64_t yy = y - hh;
        for (LONG wi = 0; wi < words; wi++) {
            uint32_t bits = row_word(row, wi, words, lastMask);
            if (!bits) continue;
            const uint32_t right = (bits << 1) | (row_word(row, wi + 1, words, lastMask) >> 31);
            uint32_t low = 0, lowRight = 0;
            if (below) {
                low = row_word(below, wi, words, lastMask);
                lowRight = (low << 1) | (row_word(below, wi + 1, words, lastMask) >> 31);
            }
            while (bits) {
                const int b = __builtin_clz(bits);
                const uint32_t m = 0x80000000u >> b;
                bits &= ~m;
                const int64_t xx = (int64_t)wi * 32 + b - hw;
                const int64_t X = xx * Cr - yy * Sr + offX, Y = xx * Sr + yy * Cr + offY;
                set_pixel(canvas, tdiv(X, sh), tdiv(Y, sh));
                if (right & m) set_pixel(canvas, tdiv(X + Cr2, sh), tdiv(Y + Sr2, sh));
                if (low & m) set_pixel(canvas, tdiv(X - Sr2, sh), tdiv(Y + Cr2, sh));
                if (lowRight & m) set_pixel(canvas, tdiv(X + Cr2 - Sr2, sh), tdiv(Y + Sr2 + Cr2, sh));
            }
        }
    }
    const bool paint = !(mode == 0 || mode == 1 || (mode == 3 && fill == 0));
    if (paint) {
        const int64_t px[4] = {0, 0, (int64_t)w - 1, (int64_t)w - 1}, py[4] = {0, (int64_t)h - 1, (int64_t)h - 1, 0};
        int64_t cx[4], cy[4];
        for (int k = 0; k < 4; k++) {
            const int64_t xx = px[k] - hw, yy = py[k] - hh;
            cx[k] = (xx * Cr - yy * Sr) / S + W / 2;
            cy[k] = (xx * Sr + yy * Cr) / S + H / 2;
        }
        paint_outside(canvas, cx, cy);
    }
    dst.Set(canvas);
}

// 8 and 24 bits: each canvas pixel reads the source at its inverse position.
void rotate_grey(CImpImage& dst, const CImpImage& src, double angle, long mode, long fill, LONG W, LONG H) {
    const CImpImage mask = xfimpl::make_interp_mask(src);
    CImpImage canvas;
    canvas.Create(W, H, src.xres, src.yres, src.bpp());
    const xfimpl::Sampler s(src, mask, mode, fill);
    const double c = std::cos(angle), sn = std::sin(angle);
    const double hW = W / 2, hH = H / 2, hw = src.width / 2, hh = src.height / 2;
    const int T = imp::workers_for(src.height, (int64_t)W * H * (src.bpp() / 8), 16);
    auto job = [&](int t) {
        for (LONG Y = t; Y < H; Y += T) {
            const double yy = Y - hH;
            const double sx = -c * hW + sn * yy + hw, sy = sn * hW + c * yy + hh;
            xfimpl::sample_row(s, canvas.lp(Y), 0, W - 1, sx, sy, c, -sn);
        }
    };
    imp::run_workers(T, job);
    dst.Set(canvas);
}

}  // namespace

namespace CImpRotate {

void Rotate(CImpImage& dst, const CImpImage& src, double angle, long mode, long fill) {
    if (!src.img || !std::isfinite(angle)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const double deg = angle / kPi * 180;
    const double k = std::trunc(deg / 90);
    if (std::fabs(90 * k - deg) < (double)0.1f) {
        CImpImage turned;
        CImpImage::imp_image_rotate(turned, src, (int)std::fmod(k, 4.0));
        dst.Set(turned);
        return;
    }
    const double w = src.width, h = src.height;
    const double ac = std::fabs(std::cos(angle)), as = std::fabs(std::sin(angle));
    const double Wd = w * ac + h * as + 1, Hd = h * ac + w * as + 1;
    if (Wd >= 2147483647.0 || Hd >= 2147483647.0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const LONG W = (LONG)Wd, H = (LONG)Hd;
    if (src.bpp() == 1) rotate_bits(dst, src, angle, mode, fill, W, H);
    else rotate_grey(dst, src, angle, mode, fill, W, H);
}

}  // namespace CImpRotate
