// The rotate-and-crop and resize primitives of the share library against plain one-pixel-at-a-time
// versions of the same mapping: every byte of the destination must match, on odd sizes, regions
// that start inside or reach outside the source, fractional shifts, angles from a deskew's
// fraction of a degree to half turns, 1, 8 and 24 bits and both interpolations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "O9ipShare.h"

namespace {

// ---- reference rotation: each destination pixel mapped back into the source on its own

bool ref_clip(ShareRect& r, int32_t w, int32_t h) {
    // Sums are taken in 64 bits so that x + width cannot overflow. An empty overlap answers false
    // and leaves r alone; otherwise {-4, -3, 27, 23} on a 17 x 13 source becomes {0, 0, 17, 13},
    // still in source coordinates.
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, w), y1 = std::min<int64_t>(int64_t(r.y) + r.height, h);
    if (x1 <= x0 || y1 <= y0) return false;
    r = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// Narrows [lo, hi] to the X for which b + k * X lies in [low, high]. A negative k turns the ends
// round, hence the swap: b = 10, k = -2 and the range 0..6 give 5 and 2, so X runs from 2 to 5.
void ref_narrow(double b, double k, double low, double high, double& lo, double& hi) {
    // With k near zero, as the cosine at 90 degrees, the value is b for the whole row: it limits
    // nothing, or it empties the range through hi = lo - 1, which the caller tests.
    if (std::fabs(k) < 1e-12) {
        if (b < low || b > high) hi = lo - 1;
        return;
    }
    double a0 = (low - b) / k, a1 = (high - b) / k;
    if (a0 > a1) std::swap(a0, a1);
    lo = std::max(lo, a0);
    hi = std::min(hi, a1);
}

// put(row, x, value) writes channel value x of a destination row.
template <class Put>
void ref_rotate(int C, const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                ShareRect dr, double angle, double xShift, double yShift, int interpolation, Put put) {
    // The inverse mapping: source x is (X - xShift) * c - (Y - yShift) * s and source y is (X -
    // xShift) * s + (Y - yShift) * c. Each row keeps the parts that do not depend on X in bx and
    // by, cuts its columns down to those landing in the source region, then samples them.
    // Destination pixels that land outside are not written.
    const double a = angle * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    // Positions on the region's edge can come out a hair beyond it after sine and cosine, so the
    // limits give way by eps; the clamp on fx and fy then takes the excess off before a pixel is
    // read.
    const double eps = 1e-7;
    const double sx0 = sr.x, sx1 = sr.x + sr.width - 1, sy0 = sr.y, sy1 = sr.y + sr.height - 1;
    const int32_t ix1 = sr.x + sr.width - 1, iy1 = sr.y + sr.height - 1;
    for (int32_t Y = dr.y; Y < dr.y + dr.height; ++Y) {
        const double v = Y - yShift;
        const double bx = -xShift * c - v * s, by = -xShift * s + v * c;
        double lo = dr.x, hi = dr.x + dr.width - 1;
        ref_narrow(bx, c, sx0 - eps, sx1 + eps, lo, hi);
        ref_narrow(by, s, sy0 - eps, sy1 + eps, lo, hi);
        if (hi < lo) continue;
        // A limit such as 3.0000000001 means column 3; without the 1e-9, ceil would begin at 4 and
        // lose a pixel.
        const int32_t X0 = int32_t(std::ceil(lo - 1e-9)), X1 = int32_t(std::floor(hi + 1e-9));
        unsigned char* out = dst + int64_t(Y) * dstStep;
        for (int32_t X = X0; X <= X1; ++X) {
            const double fx = std::min(std::max(bx + X * c, sx0), sx1);
            const double fy = std::min(std::max(by + X * s, sy0), sy1);
            if (interpolation == 1) {
                const int32_t x = std::min(int32_t(fx + 0.5), ix1), y = std::min(int32_t(fy + 0.5), iy1);
                const unsigned char* p = src + int64_t(y) * srcStep + x * C;
                for (int k = 0; k < C; ++k) put(out, int64_t(X) * C + k, p[k]);
                continue;
            }
            const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            // Weights are in 1024ths and may round up to 1024, giving the far neighbour
            // everything. At the region's last column or row that neighbour is the pixel itself,
            // so nothing beyond the region is blended in.
            const int wx = int((fx - x0) * 1024 + 0.5), wy = int((fy - y0) * 1024 + 0.5);
            const int32_t x1 = std::min(x0 + 1, ix1), y1 = std::min(y0 + 1, iy1);
            const unsigned char* r0 = src + int64_t(y0) * srcStep;
            const unsigned char* r1 = src + int64_t(y1) * srcStep;
            for (int k = 0; k < C; ++k) {
                const int top = r0[x0 * C + k] * (1024 - wx) + r0[x1 * C + k] * wx;
                const int bottom = r1[x0 * C + k] * (1024 - wx) + r1[x1 * C + k] * wx;
                // The two weights scale the sum by 2^20, and 1 << 19 rounds to nearest. Pixels 100
                // and 200 in both rows with wx = 256 give 100 * 768 + 200 * 256 = 128000 per row,
                // and 125 after the shift.
                put(out, int64_t(X) * C + k, (top * (1024 - wy) + bottom * wy + (1 << 19)) >> 20);
            }
        }
    }
}

struct Bytes {
    void operator()(unsigned char* row, int64_t i, int v) const { row[i] = static_cast<unsigned char>(v); }
};
// Writes one pixel of a 1-bit row, top bit leftmost, so x = 10 is mask 0x20 of byte 1. Values from
// 128 set the bit and lower ones clear it; the other seven bits stay, which matters at the
// region's ends, where they can belong to the margin.
struct Bits {
    void operator()(unsigned char* row, int64_t x, int v) const {
        const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
        row[x >> 3] = static_cast<unsigned char>(v >= 128 ? row[x >> 3] | m : row[x >> 3] & ~m);
    }
};

// A page-like picture: flat paper, dark strokes, noise, and a few hard edges.
std::vector<unsigned char> picture(int w, int h, int C, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<unsigned char> p(size_t(w) * h * C);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < C; ++k) {
                int v = 200 + int(g() % 40);
                // Strokes are 0..59 and paper 200..239, on opposite sides of 128, so the 1-bit
                // test can cut this picture into set and clear pixels. Each eleventh column is 255
                // and overrides a stroke.
                if ((x / 3 + y / 5) % 7 == 0) v = int(g() % 60);
                if (x % 11 == 0) v = 255;
                p[(size_t(y) * w + x) * C + k] = static_cast<unsigned char>(v);
            }
    return p;
}

struct RotateCase {
    int w, h;
    ShareRect src, dst;  // regions; the destination picture is dst.x + dst.width + 2 wide
    double angle, xs, ys;
};

std::vector<RotateCase> rotate_cases() {
    std::vector<RotateCase> cs;
    const int sizes[][2] = {{1, 1}, {2, 3}, {17, 13}, {64, 31}, {131, 97}};
    const double angles[] = {0.0, 0.25, -1.5, 3.7, 30.0, 45.0, 90.0, -90.0, 135.0, 180.0, -179.3};
    const double shifts[][2] = {{0, 0}, {0.5, -0.25}, {-3.3, 7.75}, {2, -1}};
    for (const auto& sz : sizes)
        for (double a : angles)
            for (const auto& sh : shifts) {
                const int w = sz[0], h = sz[1];
                const int dw = w + 6, dh = h + 5;
                cs.push_back({w, h, {0, 0, w, h}, {0, 0, dw, dh}, a, sh[0], sh[1]});
                if (w > 4 && h > 4) {
                    // On a 17 x 13 source this region is columns 3..14 and rows 2..10, with real
                    // pixels around it that must not be blended in; the next one reaches past the
                    // source on all four sides and has to be clipped.
                    cs.push_back({w, h, {3, 2, w - 5, h - 4}, {2, 1, dw - 3, dh - 2}, a, sh[0] + 1.5, sh[1] - 2});
                    cs.push_back({w, h, {-4, -3, w + 10, h + 10}, {1, 0, dw - 1, dh}, a, sh[0] - 0.75, sh[1]});
                }
            }
    // A deskew as the cropper asks for it: the document's corner moved to the origin.
    cs.push_back({301, 257, {0, 0, 301, 257}, {0, 0, 260, 220}, 1.5, -21, -17});
    cs.push_back({301, 257, {0, 0, 301, 257}, {0, 0, 260, 220}, -0.7, -19.5, -23.25});
    // Rows of several chunks, runs that end at the region's last column and last row.
    cs.push_back({903, 611, {0, 0, 903, 611}, {0, 0, 890, 605}, 1.7, 4.5, -20.25});
    cs.push_back({903, 611, {5, 3, 890, 600}, {0, 0, 900, 611}, -2.3, -0.5, 20.75});
    // A destination region that starts past the first column and row, over several chunks.
    cs.push_back({903, 611, {0, 0, 903, 611}, {7, 2, 880, 600}, 0.4, -3.5, -12.25});
    return cs;
}

TEST(ShareSampling, RotateCropMatchesThePixelByPixelMappingAt8And24Bits) {
    for (const int C : {1, 3})
        for (const int interpolation : {1, 2}) {
            unsigned seed = 1;
            for (const RotateCase& t : rotate_cases()) {
                const std::vector<unsigned char> src = picture(t.w, t.h, C, seed++);
                const int dw = t.dst.x + t.dst.width + 2, dh = t.dst.y + t.dst.height + 1;
                // Both buffers start with the same filler and are compared whole, so a write
                // outside the destination region, or to a pixel with no source, fails just like a
                // wrong value. The columns and the row past the region are there to catch it.
                std::vector<unsigned char> got(size_t(dw) * dh * C, 0x5A), want = got;
                const int rc = C == 3 ? ShareRotateCrop24(src.data(), t.w, t.h, t.w * 3, t.src, got.data(), dw * 3, t.dst,
                                                          t.angle, t.xs, t.ys, interpolation)
                                      : ShareRotateCrop(src.data(), t.w, t.h, t.w, t.src, got.data(), dw, t.dst, t.angle,
                                                        t.xs, t.ys, interpolation);
                ASSERT_EQ(rc, 0);
                // The library gets the region as given and must clip it itself; ref_rotate needs
                // it clipped beforehand.
                ShareRect sr = t.src;
                ASSERT_TRUE(ref_clip(sr, t.w, t.h));
                ref_rotate(C, src.data(), t.w * C, sr, want.data(), dw * C, t.dst, t.angle, t.xs, t.ys, interpolation,
                           Bytes{});
                ASSERT_EQ(got, want) << "C " << C << " interpolation " << interpolation << " size " << t.w << "x" << t.h
                                     << " angle " << t.angle << " shift " << t.xs << "," << t.ys << " region "
                                     << t.src.x << "," << t.src.y;
            }
        }
}

// Deskews of whole pages as the cropper asks for them (the corner of the turned document
// moved to the origin, fractional shifts), small and larger angles of both signs: every
// position of every row, in the page's interior and at its borders.
TEST(ShareSampling, PageDeskewsMatchThePixelByPixelMapping) {
    struct Deskew {
        int w, h;
        double angle, xs, ys;
    } cases[] = {{1240, 1754, 1.7, -52.25, -11.5}, {1240, 1754, -0.35, -9.75, -17.125}, {1001, 1403, 4.2, -90.5, -3},
                 {1001, 1403, -12.5, 0.3, -230.7}, {777, 555, 0.05, -2.0625, -1.9375}};
    unsigned seed = 50;
    for (const int C : {1, 3})
        for (const Deskew& t : cases) {
            const std::vector<unsigned char> src = picture(t.w, t.h, C, seed++);
            // The result is 25 columns and 31 rows smaller than the page and fills its buffer
            // without a margin.
            const ShareRect sr{0, 0, t.w, t.h}, dr{0, 0, t.w - 25, t.h - 31};
            const int dstep = dr.width * C;
            std::vector<unsigned char> got(size_t(dstep) * dr.height, 0), want = got;
            const int rc = C == 3 ? ShareRotateCrop24(src.data(), t.w, t.h, t.w * 3, sr, got.data(), dstep, dr, t.angle,
                                                      t.xs, t.ys, 2)
                                  : ShareRotateCrop(src.data(), t.w, t.h, t.w, sr, got.data(), dstep, dr, t.angle, t.xs,
                                                    t.ys, 2);
            ASSERT_EQ(rc, 0);
            ref_rotate(C, src.data(), t.w * C, sr, want.data(), dstep, dr, t.angle, t.xs, t.ys, 2, Bytes{});
            ASSERT_EQ(got, want) << "C " << C << " angle " << t.angle << " shift " << t.xs << "," << t.ys;
        }
}

TEST(ShareSampling, RotateCropMatchesThePixelByPixelMappingAt1Bit) {
    unsigned seed = 100;
    for (const int interpolation : {1, 2})
        for (const RotateCase& t : rotate_cases()) {
            const std::vector<unsigned char> grey = picture(t.w, t.h, 1, seed++);
            const int sstep = (t.w + 7) / 8;
            // Only the 1 x 1 case is skipped: one pixel needs one byte, the same as its width,
            // while two pixels already share a byte.
            if (sstep >= t.w) continue;  // rows as long as the width are read as bytes
            std::vector<unsigned char> bits(size_t(sstep) * t.h, 0), expanded(size_t(t.w) * t.h);
            for (int y = 0; y < t.h; ++y)
                for (int x = 0; x < t.w; ++x)
                    if (grey[size_t(y) * t.w + x] < 128) {
                        // Dark pixels become set bits, and 255 in the byte copy, so the reference
                        // turns a 0/255 picture and the Bits writer cuts it at 128 again. For
                        // bilinear sampling the library's result must therefore equal blending
                        // first and thresholding last.
                        bits[size_t(y) * sstep + x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
                        expanded[size_t(y) * t.w + x] = 255;
                    }
            const int dw = t.dst.x + t.dst.width + 2, dh = t.dst.y + t.dst.height + 1, dstep = (dw + 7) / 8;
            std::vector<unsigned char> got(size_t(dstep) * dh, 0xA5), want = got;
            ASSERT_EQ(ShareRotateCrop(bits.data(), t.w, t.h, sstep, t.src, got.data(), dstep, t.dst, t.angle, t.xs, t.ys,
                                      interpolation),
                      0);
            ShareRect sr = t.src;
            ASSERT_TRUE(ref_clip(sr, t.w, t.h));
            ref_rotate(1, expanded.data(), t.w, sr, want.data(), dstep, t.dst, t.angle, t.xs, t.ys, interpolation, Bits{});
            ASSERT_EQ(got, want) << "interpolation " << interpolation << " size " << t.w << "x" << t.h << " angle "
                                 << t.angle;
        }
}

// ---- reference resize: each destination pixel from its four source pixels on its own

void ref_resize(int C, const unsigned char* src, int32_t srcStep, ShareRect sr, unsigned char* dst, int32_t dstStep,
                ShareRect dr, double xf, double yf, double xShift, double yShift, int interpolation) {
    // Unlike the rotation this writes each pixel of the destination region: positions that map
    // beyond the source region are clamped to its nearest edge pixel.
    const int32_t lastX = sr.x + sr.width - 1, lastY = sr.y + sr.height - 1;
    for (int32_t j = 0; j < dr.height; ++j)
        for (int32_t i = 0; i < dr.width; ++i) {
            unsigned char* out = dst + int64_t(dr.y + j) * dstStep + int64_t(dr.x + i) * C;
            if (interpolation == 1) {
                // Pixel centres are mapped, hence the 0.5: with factor 0.25 and no shift, column 1
                // gives 1.5 / 0.25 = 6, so source column 6.
                const double fx = std::floor((dr.x + i + 0.5 - xShift) / xf);
                const double fy = std::floor((dr.y + j + 0.5 - yShift) / yf);
                const int32_t x = int32_t(std::min(std::max(fx, double(sr.x)), double(lastX)));
                const int32_t y = int32_t(std::min(std::max(fy, double(sr.y)), double(lastY)));
                for (int k = 0; k < C; ++k) out[k] = src[int64_t(y) * srcStep + x * C + k];
                continue;
            }
            // The second 0.5 turns a centre back into an index: the same column 1 gives 6 - 0.5 =
            // 5.5, halfway between columns 5 and 6, with ax = 1024.
            const double fx = std::min(std::max((dr.x + i + 0.5 - xShift) / xf - 0.5, double(sr.x)), double(lastX));
            const double fy = std::min(std::max((dr.y + j + 0.5 - yShift) / yf - 0.5, double(sr.y)), double(lastY));
            const int32_t x0 = int32_t(fx), x1 = std::min(x0 + 1, lastX), y0 = int32_t(fy), y1 = std::min(y0 + 1, lastY);
            const int32_t ax = int32_t((fx - x0) * 2048 + 0.5), b = int32_t((fy - y0) * 2048 + 0.5);
            for (int k = 0; k < C; ++k) {
                auto at = [&](int32_t x, int32_t y) { return int32_t(src[int64_t(y) * srcStep + x * C + k]); };
                const int32_t top = at(x0, y0) * (2048 - ax) + at(x1, y0) * ax;
                const int32_t bottom = at(x0, y1) * (2048 - ax) + at(x1, y1) * ax;
                // Weights in 2048ths scale the sum by 2^22, and 1 << 21 rounds it. The peak, 255 *
                // 2^22 plus the half, still fits 32 signed bits; one more bit in each weight would
                // not.
                out[k] = static_cast<unsigned char>((top * (2048 - b) + bottom * b + (1 << 21)) >> 22);
            }
        }
}

TEST(ShareSampling, ResampleMatchesThePixelByPixelMapping) {
    const int sizes[][2] = {{1, 1}, {5, 3}, {37, 23}, {64, 41}};
    const double factors[][2] = {{2.0 / 3, 2.0 / 3}, {4.0 / 3, 4.0 / 3}, {0.25, 0.5}, {1.7, 0.6}, {0.9, 1.0}, {1, 1}};
    const double shifts[][2] = {{0, 0}, {1.5, -2.25}};
    unsigned seed = 300;
    for (const int C : {1, 3})
        for (const int interpolation : {1, 2})
            for (const auto& sz : sizes)
                for (const auto& f : factors)
                    for (const auto& sh : shifts) {
                        const int w = sz[0], h = sz[1];
                        const std::vector<unsigned char> src = picture(w, h, C, seed++);
                        std::vector<ShareRect> regions = {{0, 0, w, h}, {-3, -2, w + 9, h + 5}};
                        if (w > 4 && h > 4) regions.push_back({2, 3, w - 5, h - 4});
                        for (const ShareRect& region : regions) {
                            // The destination starts off the origin and is a little larger than
                            // the scaled source: 37 columns at 0.25 give 9 + 1 = 10, so the last
                            // positions run past the source and exercise the clamp.
                            const ShareRect dr{1, 2, std::max(1, int(w * f[0]) + 1), std::max(1, int(h * f[1]) + 2)};
                            const int dw = dr.x + dr.width + 1, dh = dr.y + dr.height + 1;
                            std::vector<unsigned char> got(size_t(dw) * dh * C, 0x5A), want = got;
                            int32_t size = 0;
                            // Setup answers the size of the work block from this region,
                            // destination, channel count and interpolation, so a block is made
                            // anew for each case.
                            ASSERT_EQ(ShareResampleSetup(region, dr, C, interpolation, &size), 0);
                            void* work = ShareResampleCreate(size);
                            ASSERT_NE(work, nullptr);
                            const int rc = ShareResample(src.data(), w, h, w * C, region, got.data(), dw * C, dr, f[0],
                                                         f[1], sh[0], sh[1], interpolation, work);
                            // Freed before rc is asserted, because a failing ASSERT leaves the
                            // test at once.
                            ShareResampleFree(work);
                            ASSERT_EQ(rc, 0);
                            ShareRect sr = region;
                            ASSERT_TRUE(ref_clip(sr, w, h));
                            ref_resize(C, src.data(), w * C, sr, want.data(), dw * C, dr, f[0], f[1], sh[0], sh[1],
                                       interpolation);
                            ASSERT_EQ(got, want) << "C " << C << " interpolation " << interpolation << " size " << w << "x"
                                                 << h << " factors " << f[0] << "," << f[1] << " region " << region.x;
                        }
                    }
}

}  // namespace
