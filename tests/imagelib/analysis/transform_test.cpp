// Affine and bilinear transforms, rotation by any angle and OR reduction.
#include <cmath>

#include "ImpTransform.h"
#include "binarize_test.h"

using namespace CImpMlqUty;
using bintest::flat;
using bintest::page;
using bintest::same_pixels;
using imgtest::bit;

namespace {

// Checks affine and bilinear transforms, rotation, map estimation and OR reduction against results
// worked out separately in simple per-pixel form. For 8 and 24 bits, mask_of builds the
// interpolation mask from a source, reference_pixel turns a mapped position into one output pixel,
// and the finished reference must equal the library's image exactly. The transforms map an output
// position back to a source position, while the 1-bit rotation is checked with a forward map from
// source to canvas. Reference and destination must start with the same fill, because some modes
// leave pixels unwritten.
const double kPi = 3.14159265358979323846;
// The fields run a, b, c, d, e, f, and an output pixel (x, y) reads the source at X = a*x + b*y +
// e, Y = c*x + d*y + f. A positive e therefore moves the picture to the left.
const AffineParam kIdentity{1, 0, 0, 1, 0, 0};

LONG pixel(const CImpImage& im, LONG x, LONG y) { return im.getPix(x, y); }

CImpImage random_bits(LONG w, LONG h, double density, unsigned seed) {
    CImpImage im(w, h, 300, 300, 1);
    // The bits are drawn row by row from a generator seeded here, so the same size, density and
    // seed give the same picture again and a failing case can be repeated.
    std::mt19937 gen(seed);
    std::bernoulli_distribution black(density);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) imgtest::set_bit(im, x, y, black(gen));
    return im;
}

// The interpolation mask by the library's own steps, for the reference sampler.
CImpImage mask_of(const CImpImage& src) {
    // The steps below change m in place, so they start from a copy and the source stays usable for
    // the comparison.
    CImpImage m = src.Copy(nullptr, 0);
    if (src.bpp() == 1) {
        m.aEdge(1);
    } else {
        m.Dropout(0, nullptr);
        CImpImage::gray_filter(&m, 2, 6);
        CImpImage b;
        CImpBinarize::BinarizeOtsu(b, m);
        m.Set(b);
        // Swaps the two classes that Otsu made, because reference_pixel interpolates where the
        // mask is black. It has to come before Expand, which then works on the inverted picture.
        m.Not();
    }
    m.Expand(2, nullptr);
    return m;
}

// One 8/24-bit output pixel by the book, for modes 1 and 2 (outside: keep / black).
void reference_pixel(const CImpImage& src, const CImpImage& mask, double X, double Y, BYTE* out, long mode) {
    const int ch = src.bpp() / 8;
    // The range is half open: in a source 40 wide, X = 39.9 is inside and X = 40 is outside. The
    // test must come before the cast to int, since -0.25 would be cut to column 0 and pass for
    // inside. Written as a negation, it also counts NaN as outside.
    if (!(X >= 0 && Y >= 0 && X < src.width && Y < src.height)) {
        // Mode 1 leaves the bytes as they were, so the caller's starting fill shows through.
        if (mode == 2) std::memset(out, 0, (size_t)ch);
        return;
    }
    // X and Y are not negative here, so the cast rounds down and X - i and Y - j are fractions
    // from 0 up to, but below, 1.
    const int i = (int)X, j = (int)Y;
    // Clamps the right and lower neighbours to the last column and row. With width 40 and X = 39.5
    // both i and i1 are 39, so the border pixel blends with itself and nothing past the row is
    // read.
    const int i1 = std::min<int>(i + 1, src.width - 1), j1 = std::min<int>(j + 1, src.height - 1);
    for (int c = 0; c < ch; c++) {
        auto at = [&](int x, int y) { return (double)src.lp(y)[x * ch + c]; };
        if (bit(mask, i, j)) {
            // Blends along x in the upper and the lower row, then along y between the two results.
            // Adding 0.5 before the cast rounds to nearest: 0 and 200 at fx = 0.5 give 100, then
            // 100.5, stored as 100.
            const double fx = X - i, fy = Y - j;
            const double top = at(i, j) + (at(i1, j) - at(i, j)) * fx;
            const double bottom = at(i, j1) + (at(i1, j1) - at(i, j1)) * fx;
            out[c] = (BYTE)std::min(255, (int)(top + (bottom - top) * fy + 0.5));
        } else {
            out[c] = (BYTE)at(i, j);
        }
    }
}

}  // namespace

TEST(AffineTransform, IdentityCopiesEveryDepth) {
    for (int bpp : {1, 8, 24}) {
        SCOPED_TRACE(bpp);
        const CImpImage src = bpp == 1 ? random_bits(77, 41, 0.3, 5) : page(77, 41, bpp, 5);
        CImpImage dst = src.Dup();
        // Every mapped position is a whole pixel inside the source, so mode 2 has nothing to paint
        // black. Both fractions are 0, so interpolated and copied pixels give the same value.
        AffineTransform(dst, src, kIdentity, nullptr, 2, 0);
        EXPECT_TRUE(same_pixels(dst, src));
    }
}

TEST(AffineTransform, OutsideModes) {
    // The shift puts X at 5000 or more, far beyond the 30 source columns, so the result depends on
    // the mode alone.
    const AffineParam away{1, 0, 0, 1, 5000, 0};
    for (int bpp : {1, 8, 24}) {
        SCOPED_TRACE(bpp);
        const CImpImage src = bpp == 1 ? random_bits(30, 20, 0.3, 1) : page(30, 20, bpp, 1);
        CImpImage before = bpp == 1 ? random_bits(40, 25, 0.2, 2) : page(40, 25, bpp, 2);
        CImpImage dst = before.Copy();
        AffineTransform(dst, src, away, nullptr, 1, 0);
        EXPECT_TRUE(same_pixels(dst, before));
        // The right and bottom edges belong to the rectangle: it covers columns 3 to 20 and rows 4
        // to 10, which is 18 by 7 pixels. Pixels around it must keep their old values even in mode
        // 2.
        const RECT r{3, 4, 20, 10};
        AffineTransform(dst, src, away, &r, 2, 0);
        for (LONG y = 0; y < dst.height; y++)
            for (LONG x = 0; x < dst.width; x++) {
                const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                // Black is the set bit in a 1-bit image but the value 0 in grey and colour, so the
                // expected value depends on the depth.
                const LONG black = bpp == 1 ? 1 : 0;
                ASSERT_EQ(pixel(dst, x, y), inside ? black : pixel(before, x, y)) << x << "," << y;
            }
    }
}

TEST(AffineTransform, FillModeWritesTheFillUnlessWhite) {
    // Output coordinates 0 to 9 map to -100 to -91, so the whole destination lies outside the
    // source, this time on the negative side.
    const AffineParam away{1, 0, 0, 1, -100, -100};
    const CImpImage src = page(20, 20, 8, 3);
    CImpImage dst = flat(10, 10, 8, 7);
    AffineTransform(dst, src, away, nullptr, 3, 0x1280);  // the low byte counts
    EXPECT_EQ(pixel(dst, 4, 4), 128);
    dst = flat(10, 10, 8, 7);
    // A fill of 255 counts as white and is not written, so the old 7 stays.
    AffineTransform(dst, src, away, nullptr, 3, 255);
    EXPECT_EQ(pixel(dst, 4, 4), 7);

    const CImpImage colour = page(20, 20, 24, 3);
    CImpImage cdst = flat(10, 10, 24, 7);
    AffineTransform(cdst, colour, away, nullptr, 3, 0x102030);
    // Bytes 6 to 8 of a row are the third 24-bit pixel. The highest byte of the fill goes to the
    // first byte of the pixel, so 0x102030 is stored as 0x10, 0x20, 0x30.
    EXPECT_EQ(cdst.lp(2)[6], 0x10);
    EXPECT_EQ(cdst.lp(2)[7], 0x20);
    EXPECT_EQ(cdst.lp(2)[8], 0x30);
    cdst = flat(10, 10, 24, 7);
    AffineTransform(cdst, colour, away, nullptr, 3, 0xFFFFFF);
    EXPECT_EQ(pixel(cdst, 2, 2), 0x070707);

    // 1-bit: black for a non-zero fill, nothing for 0; mode 0 leaves 1-bit pixels alone.
    const CImpImage bits = random_bits(20, 20, 0.5, 3);
    for (long mode : {0L, 3L}) {
        CImpImage b(10, 10, 300, 300, 1);
        AffineTransform(b, bits, away, nullptr, mode, 0);
        EXPECT_EQ(bintest::count_black(b), 0);
    }
    CImpImage b(10, 10, 300, 300, 1);
    AffineTransform(b, bits, away, nullptr, 3, 1);
    EXPECT_EQ(bintest::count_black(b), 100);
}

TEST(AffineTransform, NearestBorderPixelInModeZero) {
    const CImpImage src = page(20, 10, 8, 4);
    CImpImage dst = flat(30, 10, 8, 0);
    AffineTransform(dst, src, kIdentity, nullptr, 0, 0);
    // Columns 20 to 29 map past the 20 source columns and take column 19 of the same row.
    for (LONG y = 0; y < 10; y++)
        for (LONG x = 20; x < 30; x++) ASSERT_EQ(pixel(dst, x, y), pixel(src, 19, y));
}

TEST(AffineTransform, OneBitDestinationKeepsItsBlackPixels) {
    // The two pictures use different seeds, so black source pixels fall on white destination
    // pixels and the other way round. Drawing in 1 bit is an OR: a white source pixel does not
    // erase a black one.
    const CImpImage src = random_bits(50, 30, 0.3, 6);
    const CImpImage before = random_bits(50, 30, 0.3, 7);
    CImpImage dst = before.Copy();
    AffineTransform(dst, src, kIdentity, nullptr, 2, 0);
    for (LONG y = 0; y < 30; y++)
        for (LONG x = 0; x < 50; x++) ASSERT_EQ(bit(dst, x, y), bit(src, x, y) | bit(before, x, y));
}

TEST(AffineTransform, InterpolatesOnlyNearEdges) {
    // A step 0 | 200 shifted by half a pixel: the step pixels blend, flat areas copy.
    CImpImage src = flat(40, 20, 8, 0);
    bintest::fill(src, 20, 0, 39, 19, 200);
    CImpImage dst = src.Dup();
    // Output column 19 reads X = 19.5, halfway between column 19 (0) and column 20 (200), and
    // 100.5 is cut to 100. Columns 5 and 30 have equal neighbours and keep their flat values.
    AffineTransform(dst, src, AffineParam{1, 0, 0, 1, 0.5, 0}, nullptr, 2, 0);
    EXPECT_EQ(pixel(dst, 19, 10), 100);
    EXPECT_EQ(pixel(dst, 5, 10), 0);
    EXPECT_EQ(pixel(dst, 30, 10), 200);
}

TEST(PseudoAffineTransform, MatchesTheReferenceSampler) {
    // The fields run g, a, b, h, c, d, e, f, with X = g*x*y + a*x + b*y + e and Y = h*x*y + c*x +
    // d*y + f. With g and h at 0 this is a plain affine map.
    const PseudoAffineParam p{0.0004, 0.93, 0.08, -0.0003, -0.07, 1.05, 3.5, -2.25};
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        const CImpImage src = page(120, 90, bpp, 11);
        const CImpImage mask = mask_of(src);
        CImpImage dst = flat(130, 100, bpp, 255);
        const RECT r{2, 3, 125, 96};
        PseudoAffineTransform(dst, src, p, &r, 2, 0);
        // Starts with the same 255 as dst, because neither side writes outside r and the whole
        // images are compared.
        CImpImage ref = flat(130, 100, bpp, 255);
        const int ch = bpp / 8;
        for (LONG y = r.top; y <= r.bottom; y++) {
            // With y fixed, g*x*y + a*x is x*(g*y + a), so the map is linear along a row. That
            // gives one step and one starting point per row, the start being taken at r.left.
            const double dx = p.g * y + p.a, dy = p.h * y + p.c;
            const double sx = dx * r.left + p.b * y + p.e, sy = dy * r.left + p.d * y + p.f;
            for (LONG x = r.left; x <= r.right; x++) {
                const double k = x - r.left;
                // Each position is the row start plus k steps, not a running sum, so rounding
                // errors do not pile up along the row. Near a pixel border a tiny drift would
                // choose another source pixel and break the exact comparison.
                reference_pixel(src, mask, sx + k * dx, sy + k * dy, ref.lp(y) + x * ch, 2);
            }
        }
        EXPECT_TRUE(same_pixels(dst, ref));
    }
}

// Rows that enter and leave the source at exact pixel borders, run along an edge, touch it
// at a corner or miss it: the sampler finds the stretch inside the source per row, and
// every pixel must still land on the same side as the pixel-by-pixel test puts it.
TEST(PseudoAffineTransform, RowStretchesAtTheSourceBorders) {
    // In the mirrored map X = 40 - x, so x = 0 gives 40 and is outside, while x = 1 to 40 give 39
    // down to 0. In the half-pixel map x = 10 gives -0.5, which is outside although a cast would
    // make it column 0.
    const PseudoAffineParam maps[] = {
        {0, 1, 0, 0, 0, 1, -10, -10},           // plain shift by whole pixels
        {0, 1, 0, 0, 0, 1, -10.5, 0.25},        // half-pixel shift
        {0, -1, 0, 0, 0, 1, 40, 0},             // mirrored rows
        {0, 0, 1, 0, 1, 0, 0, 0},               // transposed: x moves down the source
        {0, 0.5, 0, 0, 0, 2, -3, -1},           // stretched
        {0, 0.7071, -0.7071, 0, 0.7071, 0.7071, 20, -25},  // 45 degrees, corners on rows
        {0, 1, 0, 0, 0, 1, 1e6, 0},             // never inside
        {0.001, 0.9, 0.1, -0.001, -0.1, 1.1, 2, 3},
    };
    const CImpImage src = page(40, 30, 8, 5);
    const CImpImage mask = mask_of(src);
    for (const PseudoAffineParam& p : maps) {
        // The e values of these maps all differ, so the trace tells which map failed.
        SCOPED_TRACE(p.e);
        CImpImage dst = flat(70, 60, 8, 255);
        PseudoAffineTransform(dst, src, p, nullptr, 2, 0);
        CImpImage ref = flat(70, 60, 8, 255);
        for (LONG y = 0; y < 60; y++) {
            const double dx = p.g * y + p.a, dy = p.h * y + p.c;
            const double sx = p.b * y + p.e, sy = p.d * y + p.f;
            for (LONG x = 0; x < 70; x++) reference_pixel(src, mask, sx + x * dx, sy + x * dy, ref.lp(y) + x, 2);
        }
        EXPECT_TRUE(same_pixels(dst, ref));
    }
}

TEST(AffineTransform, RefusesBadImagesAndRectangles) {
    const CImpImage colour = page(20, 20, 24, 1);
    CImpImage grey = flat(20, 20, 8, 9);
    // A 24-bit source cannot be drawn into an 8-bit destination, and the refusal must come before
    // any pixel is written, so the 9 stays.
    EXPECT_IMP_CODE(AffineTransform(grey, colour, kIdentity, nullptr, 2, 0), 0xE0002401);
    EXPECT_EQ(pixel(grey, 0, 0), 9);
    CImpImage dst = colour.Dup();
    // Since right is inclusive, 20 is one past the last column of a 20-pixel image. The second
    // rectangle has its right edge, 4, left of its left edge, 5.
    const RECT outside{0, 0, 20, 5}, inverted{5, 5, 4, 9};
    EXPECT_IMP_CODE(AffineTransform(dst, colour, kIdentity, &outside, 2, 0), 0xE0002401);
    EXPECT_IMP_CODE(AffineTransform(dst, colour, kIdentity, &inverted, 2, 0), 0xE0002401);
    CImpImage empty;
    EXPECT_IMP_CODE(AffineTransform(empty, colour, kIdentity, nullptr, 2, 0), 0xE0002401);
    EXPECT_IMP_CODE(AffineTransform(dst, empty, kIdentity, nullptr, 2, 0), 0xE0002401);
}

TEST(AffineTransform, DestinationSharingTheSourceBuffer) {
    const CImpImage src = page(40, 30, 8, 2);
    // A separate copy of the pixels to compare with, because dst below is made from src by the
    // copy constructor.
    const CImpImage keep = src.Copy();
    CImpImage dst(src);
    // Each output pixel reads its right neighbour in the source. Results written into the shared
    // buffer would change src, so the source must still equal keep afterwards.
    AffineTransform(dst, src, AffineParam{1, 0, 0, 1, 1.0, 0}, nullptr, 0, 0);
    EXPECT_TRUE(same_pixels(src, keep));
    EXPECT_EQ(pixel(dst, 3, 3), pixel(src, 4, 3));
}

TEST(MapEstimation, PseudoAffineRecoversItsMap) {
    const PseudoAffineParam m{0.0005, 1.02, -0.03, -0.0004, 0.04, 0.97, 12, -7};
    // Four pairs give four equations for g, a, b, e and four for h, c, d, f, just enough to fix
    // the eight coefficients if the output points are well placed.
    const POINT out[4] = {{5, 100}, {300, 90}, {20, 400}, {310, 420}};
    RelPoint pairs[4];
    POINT both[2][4];
    for (int k = 0; k < 4; k++) {
        const double x = out[k].x, y = out[k].y;
        // Targets picked as integers; the map is then the one through them.
        pairs[k] = RelPoint{out[k].x, out[k].y, (int)std::lround(m.g * x * y + m.a * x + m.b * y + m.e),
                            (int)std::lround(m.h * x * y + m.c * x + m.d * y + m.f)};
        // The second overload takes two rows of points: the output points first, then the source
        // points they map to.
        both[0][k] = out[k];
        both[1][k] = POINT{pairs[k].tx, pairs[k].ty};
    }
    PseudoAffineParam p{}, q{};
    ASSERT_EQ(pseudo_affine_param(pairs, &p), 1);
    ASSERT_EQ(pseudo_affine_param(both, &q), 1);
    // Rounding the targets moves the map slightly away from m, so p is tested against the pairs
    // and not against m. The x*y terms must still be there, or the map would have become a plain
    // affine one.
    EXPECT_NE(p.g, 0.0);
    EXPECT_NE(p.h, 0.0);
    for (int k = 0; k < 4; k++) {
        const double x = out[k].x, y = out[k].y;
        EXPECT_NEAR(p.g * x * y + p.a * x + p.b * y + p.e, pairs[k].tx, 1e-9);
        EXPECT_NEAR(p.h * x * y + p.c * x + p.d * y + p.f, pairs[k].ty, 1e-9);
    }
    // Both overloads must give the same eight doubles bit for bit, not just close values.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);

    // Integer coefficients come back as they were.
    const PseudoAffineParam exact{1, 2, -1, -1, 1, 3, 7, -20};
    for (int k = 0; k < 4; k++) {
        const double x = out[k].x, y = out[k].y;
        // All terms are whole numbers, so the cast loses nothing. The point (5, 100) gives X = 500
        // + 10 - 100 + 7 = 417 and Y = -500 + 5 + 300 - 20 = -215.
        pairs[k].tx = (int)(exact.g * x * y + exact.a * x + exact.b * y + exact.e);
        pairs[k].ty = (int)(exact.h * x * y + exact.c * x + exact.d * y + exact.f);
    }
    ASSERT_EQ(pseudo_affine_param(pairs, &p), 1);
    const double* got = &p.g;
    const double* want = &exact.g;
    for (int i = 0; i < 8; i++) EXPECT_NEAR(got[i], want[i], 1e-9) << i;

    // Three output points on a line: degenerate, param untouched.
    RelPoint line[4] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 5, 4}};
    PseudoAffineParam untouched{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(pseudo_affine_param(line, &untouched), 0);
    EXPECT_EQ(untouched.g, 9);
    EXPECT_EQ(untouched.f, 9);
}

TEST(MapEstimation, AffineFromPairs) {
    AffineParam p{5, 5, 5, 5, 5, 5};
    const RelPoint collinear[3] = {{0, 0, 3, 3}, {10, 10, 20, 1}, {20, 20, 7, 9}};
    // On failure affine_suitei returns 0 and writes the identity, unlike pseudo_affine_param,
    // which leaves its output alone. The starting 5s show that the identity was really written.
    EXPECT_EQ(affine_suitei(collinear, 3, &p), 0);
    EXPECT_EQ(std::memcmp(&p, &kIdentity, sizeof p), 0);
    // Two pairs give four equations for six coefficients, so fewer than three pairs are refused.
    EXPECT_EQ(affine_suitei(collinear, 2, &p), 0);

    // A known map through 3 pairs exactly and through 7 by least squares.
    const AffineParam m{0.5, -2, 3, 1.25, 100, -40};
    RelPoint pairs[7];
    // Each x is even and each y a multiple of 4, so 0.5*x and 1.25*y are whole and the casts below
    // are exact: (1000, 2000) maps to (-3400, 5460). The first three points are not on one line,
    // so they fix the map by themselves.
    const int xy[7][2] = {{1000, 2000}, {1300, 2100}, {1100, 2500}, {900, 1800}, {1500, 1500}, {1234, 2224}, {0, 0}};
    for (int k = 0; k < 7; k++) {
        const double x = xy[k][0], y = xy[k][1];
        pairs[k] = RelPoint{xy[k][0], xy[k][1], (int)(m.a * x + m.b * y + m.e), (int)(m.c * x + m.d * y + m.f)};
    }
    for (long n : {3L, 7L}) {
        // The seven pairs fit m without error, so least squares must return the same coefficients
        // as the exact solution from three.
        ASSERT_EQ(affine_suitei(pairs, n, &p), 1);
        const double* got = &p.a;
        const double* want = &m.a;
        for (int i = 0; i < 6; i++) EXPECT_NEAR(got[i], want[i], 1e-7) << n << " " << i;
    }
}

TEST(MapEstimation, RotationParam) {
    // The 9s are values that no call here should return, so an output left unwritten would show.
    double angle = 9, sx = 9, sy = 9;
    EXPECT_EQ(rotation_param(&angle, &sx, &sy, kIdentity), 1);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    const double t = 0.1, s = 2;
    EXPECT_EQ(rotation_param(&angle, &sx, &sy, AffineParam{s * std::cos(t), -s * std::sin(t), s * std::sin(t),
                                                            s * std::cos(t), 0, 0}),
              1);
    // The angle comes back as its tangent, not in radians: for t = 0.1 it is about 0.10033, well
    // outside the tolerance around 0.1.
    EXPECT_NEAR(angle, std::tan(t), 1e-12);
    // A negative a, here a mirrored x axis, is refused with 0, and the angle and sx are set to 0.
    EXPECT_EQ(rotation_param(&angle, &sx, &sy, AffineParam{-1, 0, 0, 1, 0, 0}), 0);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(sx, 0.0);
}

// ---------------------------------------------------------------------------------------

TEST(Rotate, QuarterTurnsAreExact) {
    for (int bpp : {1, 8, 24}) {
        SCOPED_TRACE(bpp);
        const CImpImage src = bpp == 1 ? random_bits(37, 23, 0.4, 8) : page(37, 23, bpp, 8);
        CImpImage dst, turned;
        // A quarter turn swaps width and height, 37 by 23 becoming 23 by 37, and must equal the
        // pixel-moving rotation by one step. No interpolation or extra border may appear.
        CImpRotate::Rotate(dst, src, kPi / 2, 2, 0);
        CImpImage::imp_image_rotate(turned, src, 1);
        EXPECT_EQ(dst.width, 23);
        EXPECT_EQ(dst.height, 37);
        EXPECT_TRUE(same_pixels(dst, turned));
        // A negative half turn corresponds to -2 quarter steps.
        CImpRotate::Rotate(dst, src, -kPi, 2, 0);
        CImpImage::imp_image_rotate(turned, src, -2);
        EXPECT_TRUE(same_pixels(dst, turned));
    }
}

TEST(Rotate, NearlyAQuarterTurn) {
    // So close to 90 degrees, a 1-bit image is turned as an exact quarter turn, while grey still
    // goes through the general rotation. The canvas size shows the difference.
    const double a = 89.95 / 180 * kPi;
    const CImpImage bits = random_bits(37, 23, 0.4, 9);
    const CImpImage keep = bits.Copy();
    CImpImage dst, turned;
    CImpRotate::Rotate(dst, bits, a, 2, 0);
    CImpImage::imp_image_rotate(turned, bits, 1);
    EXPECT_TRUE(same_pixels(dst, turned));
    CImpRotate::Rotate(dst, bits, 0.3, 2, 0);
    EXPECT_TRUE(same_pixels(bits, keep));

    const CImpImage grey = page(37, 23, 8, 9);
    CImpRotate::Rotate(dst, grey, a, 2, 0);
    // The bounding box of the turned picture plus 1, cut to whole pixels: 37 * 0.00087 + 23 + 1 is
    // about 24.03, so W is 24, and H is 38 in the same way. An exact quarter turn would give 23 by
    // 37.
    const LONG W = (LONG)(37 * std::fabs(std::cos(a)) + 23 * std::fabs(std::sin(a)) + 1);
    const LONG H = (LONG)(23 * std::fabs(std::cos(a)) + 37 * std::fabs(std::sin(a)) + 1);
    EXPECT_EQ(dst.width, W);
    EXPECT_EQ(dst.height, H);
    EXPECT_GT(W, 23);
    EXPECT_EQ(dst.bpp(), 8);
}

TEST(Rotate, OneBitCornersAndGaps) {
    CImpImage src(100, 60, 300, 300, 1);
    src.Fill(nullptr, 1);
    const double a = 30.0 / 180 * kPi;
    CImpImage painted, plain;
    CImpRotate::Rotate(painted, src, a, 2, 0);
    CImpRotate::Rotate(plain, src, a, 0, 0);
    ASSERT_EQ(painted.width, plain.width);
    const LONG W = painted.width, H = painted.height;
    // 86.6 + 30 + 1 is 117.6, cut to 117.
    EXPECT_EQ(W, (LONG)(100 * std::cos(a) + 60 * std::sin(a) + 1));
    // The canvas corners lie outside the turned rectangle: mode 2 paints them black, and mode 0
    // leaves them white in a 1-bit image.
    for (const POINT c : {POINT{0, 0}, POINT{W - 1, 0}, POINT{0, H - 1}, POINT{W - 1, H - 1}}) {
        EXPECT_EQ(bit(painted, c.x, c.y), 1);
        EXPECT_EQ(bit(plain, c.x, c.y), 0);
    }
    // Forward mapping leaves no holes inside a black source, and mode 2 paints all of the
    // canvas black (the rotated rectangle is black too).
    const double cx = W / 2, cy = H / 2;
    for (LONG y = 0; y < H; y++)
        for (LONG x = 0; x < W; x++) {
            // Turns the canvas pixel back into source axes measured from the centre. The source
            // reaches 50 by 30 from there, so pixels within 48 by 28 must be black and those
            // beyond 52 or 32 white; the band between allows for rounding at the border.
            const double u = std::cos(a) * (x - cx) + std::sin(a) * (y - cy);
            const double v = -std::sin(a) * (x - cx) + std::cos(a) * (y - cy);
            if (std::fabs(u) < 48 && std::fabs(v) < 28) ASSERT_EQ(bit(plain, x, y), 1) << x << "," << y;
            if (std::fabs(u) > 52 || std::fabs(v) > 32) ASSERT_EQ(bit(plain, x, y), 0) << x << "," << y;
            ASSERT_EQ(bit(painted, x, y), 1) << x << "," << y;
        }
    CImpImage fill0;
    // For 1 bit a fill of 0 paints nothing, so mode 3 gives the same picture as mode 0.
    CImpRotate::Rotate(fill0, src, a, 3, 0);
    EXPECT_TRUE(same_pixels(fill0, plain));
}

namespace {

// Where the forward map of scale S puts pixel (x, y) of a w x h source rotated by r.
POINT forward(LONG x, LONG y, LONG w, LONG h, LONG W, LONG H, double r, int64_t S) {
    // Sine and cosine are cut to whole multiples of 1/S, so a smaller S places distant pixels less
    // exactly. The arithmetic is 64-bit because W * S passes the 32-bit range: 140001 * 16384 is
    // about 2.29 billion.
    const int64_t Cr = (int64_t)(std::cos(r) * S), Sr = (int64_t)(std::sin(r) * S);
    const int64_t xx = x - w / 2, yy = y - h / 2;
    return POINT{(LONG)((xx * Cr - yy * Sr + (int64_t)W * S / 2) / S), (LONG)((xx * Sr + yy * Cr + (int64_t)H * S / 2) / S)};
}

}  // namespace

TEST(Rotate, FixedPointScaleFollowsTheSourceSize) {
    // One black pixel at the far end of a wide source; its place depends on the scale.
    struct Case {
        LONG w;
        int64_t scale;
        double r;  // an angle at which the scales place the pixel apart
    };
    // In the second case the far pixel is 20000 from the centre. Scale 16384 cuts the cosine to
    // 16383/16384 and puts the pixel in column 39999, while scale 65536 would put it in column
    // 40000.
    for (const Case c : {Case{20001, 32768, 0.0193}, Case{40001, 16384, 0.004}, Case{140001, 16384, 0.004}}) {
        SCOPED_TRACE(c.w);
        const double r = c.r;
        CImpImage src(c.w, 2, 300, 300, 1);
        imgtest::set_bit(src, c.w - 1, 0, 1);
        CImpImage dst;
        CImpRotate::Rotate(dst, src, r, 1, 0);
        const POINT want = forward(c.w - 1, 0, c.w, 2, dst.width, dst.height, r, c.scale);
        const POINT fine = forward(c.w - 1, 0, c.w, 2, dst.width, dst.height, r, 65536);
        // Confirms that the chosen angle separates the two scales; otherwise the checks below
        // would pass with either one.
        EXPECT_TRUE(want.x != fine.x || want.y != fine.y);
        ASSERT_GE(want.x, 0);
        ASSERT_LT(want.x, dst.width);
        EXPECT_EQ(bit(dst, want.x, want.y), 1);
        EXPECT_EQ(bintest::count_black(dst), 1);
    }
}

TEST(Rotate, GreyMatchesTheReferenceWithOneAndFourWorkers) {
    const double a = 0.3;
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        const CImpImage src = page(90, 70, bpp, 21);
        const CImpImage keep = src.Copy();
        const CImpImage mask = mask_of(src);
        // Each run makes its own dst and ref and only reads src and mask, so the result must match
        // the reference whatever the number of workers.
        bintest::with_1_and_4_workers([&] {
            CImpImage dst;
            CImpRotate::Rotate(dst, src, a, 2, 0);
            CImpImage ref = flat(dst.width, dst.height, bpp, 255);
            const double c = std::cos(a), s = std::sin(a);
            const LONG W = dst.width, H = dst.height;
            for (LONG Y = 0; Y < H; Y++) {
                // The inverse rotation at X = 0, about the canvas centre and then moved to the
                // source centre; each step in X adds c to sx and takes s from sy. The halves are
                // whole-number divisions, so odd sizes round down: 101 / 2 is 50.
                const double sx = -c * (W / 2) + s * (Y - H / 2) + src.width / 2;
                const double sy = s * (W / 2) + c * (Y - H / 2) + src.height / 2;
                for (LONG X = 0; X < W; X++)
                    reference_pixel(src, mask, sx + X * c, sy - X * s, ref.lp(Y) + X * (bpp / 8), 2);
            }
            EXPECT_TRUE(same_pixels(dst, ref));
            EXPECT_TRUE(same_pixels(src, keep));
            return dst;
        });
    }
    // Outside: white (unchanged) with mode 1, the fill with mode 3.
    const CImpImage grey = page(50, 40, 8, 3);
    CImpImage dst;
    CImpRotate::Rotate(dst, grey, a, 1, 0);
    EXPECT_EQ(pixel(dst, 0, 0), 255);
    CImpRotate::Rotate(dst, grey, a, 3, 77);
    EXPECT_EQ(pixel(dst, 0, 0), 77);
}

// Small turns (a deskew's), where the sampler reads neighbouring pixels of one pair of rows
// for long stretches, and larger ones, at odd sizes: every pixel as the reference makes it.
TEST(Rotate, SmallTurnsMatchTheReferenceAtOddSizes) {
    const double angles[] = {0.0021, -0.0087, 0.0262, -0.0349, 0.1, -0.52, 2.0};
    // The 5-pixel width gives very short stretches inside the source, the others long ones.
    const LONG sizes[][2] = {{101, 67}, {40, 157}, {5, 120}};
    unsigned seed = 40;
    for (int bpp : {8, 24})
        for (const auto& sz : sizes)
            for (double a : angles) {
                SCOPED_TRACE(testing::Message() << bpp << " bits " << sz[0] << "x" << sz[1] << " angle " << a);
                const CImpImage src = page(sz[0], sz[1], bpp, seed++);
                const CImpImage mask = mask_of(src);
                // Modes 1 and 2 differ just outside the source: the white canvas stays or is
                // painted black, and the reference follows the same mode.
                for (long mode : {1L, 2L}) {
                    CImpImage dst;
                    CImpRotate::Rotate(dst, src, a, mode, 0);
                    CImpImage ref = flat(dst.width, dst.height, bpp, 255);  // a new canvas is white
                    const double c = std::cos(a), s = std::sin(a);
                    const LONG W = dst.width, H = dst.height;
                    for (LONG Y = 0; Y < H; Y++) {
                        const double sx = -c * (W / 2) + s * (Y - H / 2) + src.width / 2;
                        const double sy = s * (W / 2) + c * (Y - H / 2) + src.height / 2;
                        for (LONG X = 0; X < W; X++)
                            reference_pixel(src, mask, sx + X * c, sy - X * s, ref.lp(Y) + X * (bpp / 8), mode);
                    }
                    ASSERT_TRUE(same_pixels(dst, ref)) << "mode " << mode;
                }
            }
}

TEST(AffineTransform, NearIdentityMapsMatchTheReferenceSampler) {
    // In the second map the top left pixel reads X = -0.5 and is outside. In the last one the step
    // changes from row to row: at y = 120, g adds 0.00024 per column, about 0.04 pixel by column
    // 170.
    const PseudoAffineParam maps[] = {
        {0, 0.998, 0.035, 0, -0.035, 0.998, 20.5, -14.25},
        {0, 1, 0.0004, 0, -0.0004, 1, -0.5, 0.5},
        {0, 1.25, 0, 0, 0, 0.8, 3, 1},
        {2e-6, 0.998, 0.035, -1.5e-6, -0.035, 0.998, 7.5, -4.25},
    };
    unsigned seed = 70;
    for (int bpp : {8, 24})
        for (const PseudoAffineParam& p : maps) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, map " << p.b << " " << p.e);
            const CImpImage src = page(163, 117, bpp, seed++);
            const CImpImage mask = mask_of(src);
            CImpImage dst = flat(171, 121, bpp, 255);
            PseudoAffineTransform(dst, src, p, nullptr, 2, 0);
            CImpImage ref = flat(171, 121, bpp, 255);
            for (LONG y = 0; y < ref.height; y++) {
                const double dx = p.g * y + p.a, dy = p.h * y + p.c;
                const double sx = p.b * y + p.e, sy = p.d * y + p.f;
                for (LONG x = 0; x < ref.width; x++)
                    reference_pixel(src, mask, sx + x * dx, sy + x * dy, ref.lp(y) + x * (bpp / 8), 2);
            }
            ASSERT_TRUE(same_pixels(dst, ref));
        }
}

// A half-pixel shift interpolates wherever the mask is black and copies elsewhere, so on a
// noisy page every pixel shows its mask bit: the mask must be the library steps' one, also
// on pages too small for a Sobel interior.
TEST(AffineTransform, HalfPixelShiftShowsTheStepsMaskAtEverySize) {
    const LONG sizes[][2] = {{1, 1}, {2, 5}, {5, 2}, {3, 3}, {17, 9}, {64, 40}, {301, 7}, {9, 260}};
    // The last column reads width - 0.5, so every position is still inside the source. In a 1 by 1
    // image all four neighbours are the same pixel, so blending and copying agree.
    const PseudoAffineParam shift{0, 1, 0, 0, 0, 1, 0.5, 0.5};
    unsigned seed = 90;
    for (int bpp : {8, 24})
        for (const auto& sz : sizes) {
            SCOPED_TRACE(testing::Message() << bpp << " bits " << sz[0] << "x" << sz[1]);
            const CImpImage src = page(sz[0], sz[1], bpp, seed++);
            const CImpImage mask = mask_of(src);
            CImpImage dst = flat(sz[0], sz[1], bpp, 255);
            PseudoAffineTransform(dst, src, shift, nullptr, 2, 0);
            CImpImage ref = flat(sz[0], sz[1], bpp, 255);
            for (LONG y = 0; y < ref.height; y++)
                for (LONG x = 0; x < ref.width; x++)
                    reference_pixel(src, mask, x + 0.5, y + 0.5, ref.lp(y) + x * (bpp / 8), 2);
            ASSERT_TRUE(same_pixels(dst, ref));
        }
}

TEST(Rotate, RefusesBadInput) {
    CImpImage empty, dst;
    EXPECT_IMP_CODE(CImpRotate::Rotate(dst, empty, 0.3, 0, 0), 0xE0002401);
    const CImpImage grey = page(10, 10, 8, 3);
    // An angle that is not finite gives no canvas size, so it must be refused; dst stays without a
    // buffer after all three calls.
    EXPECT_IMP_CODE(CImpRotate::Rotate(dst, grey, std::nan(""), 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(CImpRotate::Rotate(dst, grey, INFINITY, 0, 0), 0xE0002401);
    EXPECT_EQ(dst.img, nullptr);
}

// ---------------------------------------------------------------------------------------

TEST(ReduceOr, BlocksByTheBook) {
    for (int f = 2; f <= 8; f++) {
        // A width equal to the factor gives a single output column; the other widths mostly leave
        // a remainder that is dropped.
        for (LONG w : {f, 61, 70, 97}) {
            SCOPED_TRACE(testing::Message() << "factor " << f << " width " << w);
            CImpImage src = random_bits(w, 45, 0.02, (unsigned)(f * 100 + w));
            imgtest::randomize(src, 3);  // padding random too
            // Sets every visible pixel anew, so just the padding stays random. About one pixel in
            // 97 is black, which leaves many blocks white and would expose padding bits leaking
            // into the result.
            for (LONG y = 0; y < 45; y++)
                for (LONG x = 0; x < w; x++) imgtest::set_bit(src, x, y, (x * 7 + y * 13 + f) % 97 == 0);
            CImpImage dst;
            CImpReduce::ReduceOr(dst, src, f);
            // Partial blocks are dropped: with factor 7, the 45 rows give 6 output rows and the
            // last 3 rows are not used.
            ASSERT_EQ(dst.width, w / f);
            ASSERT_EQ(dst.height, 45 / f);
            for (LONG y = 0; y < dst.height; y++)
                for (LONG x = 0; x < dst.width; x++) {
                    int any = 0;
                    for (int j = 0; j < f; j++)
                        for (int i = 0; i < f; i++) any |= bit(src, x * f + i, y * f + j);
                    ASSERT_EQ(bit(dst, x, y), any) << x << "," << y;
                }
            EXPECT_TRUE(imgtest::padding_clear(dst));
        }
    }
}

TEST(ReduceOr, SizesAndLeftOverPixels) {
    CImpImage src(10, 10, 200, 100, 1);
    // With factor 3 a 10 by 10 image has three full blocks each way, covering 0 to 8. Column 9 and
    // row 9 are left over, so their black pixels must not show.
    src.Fill(9, 0, 9, 9, 1);
    src.Fill(0, 9, 9, 9, 1);
    CImpImage dst;
    CImpReduce::ReduceOr(dst, src, 3);
    EXPECT_EQ(dst.width, 3);
    EXPECT_EQ(dst.height, 3);
    // The resolution is carried over as it is, not divided by the factor.
    EXPECT_EQ(dst.xres, 200);
    EXPECT_EQ(dst.yres, 100);
    EXPECT_EQ(bintest::count_black(dst), 0);
    // Pixel (4, 7) falls in block (4 / 3, 7 / 3), which is (1, 2).
    imgtest::set_bit(src, 4, 7, 1);
    CImpReduce::ReduceOr(dst, src, 3);
    EXPECT_EQ(bintest::count_black(dst), 1);
    EXPECT_EQ(bit(dst, 1, 2), 1);
}

TEST(ReduceOr, RefusesBadInput) {
    const CImpImage bits(10, 10, 300, 300, 1);
    CImpImage dst;
    // Factors from 2 to 8 are accepted, so the nearest values on both sides are tried along with
    // zero and a negative one.
    for (long f : {1L, 9L, 0L, -3L}) EXPECT_IMP_CODE(CImpReduce::ReduceOr(dst, bits, f), 0xE0002401);
    EXPECT_IMP_CODE(CImpReduce::ReduceOr(dst, page(10, 10, 8, 1), 2), 0xE0002401);
    // A width of 5 holds no full block of 6, so the result would have no columns.
    EXPECT_IMP_CODE(CImpReduce::ReduceOr(dst, CImpImage(5, 10, 300, 300, 1), 6), 0xE0002401);
    EXPECT_IMP_CODE(CImpReduce::ReduceOr(dst, CImpImage(32768, 4, 300, 300, 1), 2), 0xE0002401);
    EXPECT_IMP_CODE(CImpReduce::ReduceOr(dst, CImpImage(), 2), 0xE0002401);
    EXPECT_EQ(dst.img, nullptr);
}
