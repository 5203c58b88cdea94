// Pixel access and drawing: single pixels with raster operations, lines of any width,
// boxes and circles. Everything is clipped pixel by pixel, so any coordinates are accepted.
#include <algorithm>
#include <cmath>

#include "ImpGeometry.h"
#include "imp_internal.h"

namespace {

// The operands are promoted to int, so sums and differences are clamped before they can wrap: 200
// + 100 is 300 and gives 255. Operation 0 and unlisted codes store c.
inline BYTE apply_op(BYTE p, BYTE c, int op) {
    switch (op) {
    case 1: return (BYTE)(p & ~c);
    case 2: return (BYTE)(p ^ c);
    case 3: return (BYTE)(p + c > 255 ? 255 : p + c);
    case 4: return (BYTE)(p < c ? 0 : p - c);
    default: return c;
    }
}

// One pixel already known to lie inside the image.
struct Painter {
    // Borrowed from the image, not owned. StandAlone has to run before a Painter is built, since a
    // later change of buffer would leave this pointer on the old one.
    BYTE* img;
    LONG xbyte;
    int bpp;
    int op;
    LONG colour;
    BYTE rgb[3];

    Painter(const IMP_IMAGE& im, int bpp_, int op_, LONG colour_) : img(im.img), xbyte(im.xbyte), bpp(bpp_), op(op_) {
        // The value -1 selects black, which is 1 at one bit per pixel and 0 at the larger depths.
        if (colour_ == -1) colour_ = bpp_ == 1 ? 1 : 0;
        colour = colour_;
        rgb[0] = (BYTE)(colour >> 16);
        rgb[1] = (BYTE)(colour >> 8);
        rgb[2] = (BYTE)colour;
    }

    void put(LONG x, LONG y) const {
        BYTE* row = img + (ptrdiff_t)y * xbyte;
        if (bpp == 1) {
            BYTE& b = row[x >> 3];
            const BYTE m = (BYTE)(0x80 >> (x & 7));
            const bool black = colour != 0;
            // Colour matters only to operations 0 and 1, which are opposites here. Operation 2
            // flips the pixel and any other code sets it, whatever the colour.
            switch (op) {
            case 0: b = black ? (BYTE)(b | m) : (BYTE)(b & ~m); break;
            case 1: b = black ? (BYTE)(b & ~m) : (BYTE)(b | m); break;
            case 2: b ^= m; break;
            default: b |= m; break;
            }
        } else if (bpp == 8) {
            row[x] = apply_op(row[x], (BYTE)colour, op);
        } else {
            BYTE* p = row + (ptrdiff_t)x * 3;
            for (int k = 0; k < 3; k++) p[k] = apply_op(p[k], rgb[k], op);
        }
    }

    // Pixels x0 .. x1 of row y, inside the image, with operation 0.
    void span(LONG x0, LONG x1, LONG y) const {
        // The 8-bit branch writes colour without looking at op, so callers must test for operation
        // 0 first.
        BYTE* row = img + (ptrdiff_t)y * xbyte;
        if (bpp == 8) {
            std::memset(row + x0, (BYTE)colour, (size_t)(x1 - x0 + 1));
        } else {
            for (LONG x = x0; x <= x1; x++) put(x, y);
        }
    }
};

// The product in draw_line's closed form needs more than 64 bits: a half-axis of 1e15 times a
// minor distance of 1e9 is 1e24.
typedef __int128 wide;

// The walk of one line in 64-bit coordinates: clipped to the steps whose band can reach
// the image, so far-off end points neither overflow nor walk through empty space.
void draw_line(const IMP_IMAGE& im, const Painter& pen, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int lw) {
    // The band covers b - half to b - half + lw - 1, so an even width has its extra pixel on the
    // low side: width 4 covers b - 2 to b + 1, width 3 covers b - 1 to b + 1.
    const int64_t W = im.width, H = im.height;
    const int64_t half = lw / 2;
    const int64_t adx = x2 > x1 ? x2 - x1 : x1 - x2, ady = y2 > y1 ? y2 - y1 : y1 - y2;
    const bool xMajor = adx >= ady;
    // Major axis a, minor axis b.
    int64_t as, bs, ae, be, aLimit, bLimit;
    if (xMajor) {
        // The ends are exchanged so that the major coordinate always grows, which gives the same
        // pixels whichever end the caller names first.
        if (x1 <= x2) { as = x1; bs = y1; ae = x2; be = y2; } else { as = x2; bs = y2; ae = x1; be = y1; }
        aLimit = W;
        bLimit = H;
    } else {
        if (y1 <= y2) { as = y1; bs = x1; ae = y2; be = x2; } else { as = y2; bs = x2; ae = y1; be = x1; }
        aLimit = H;
        bLimit = W;
    }
    const int64_t D = ae - as, dd = be > bs ? be - bs : bs - be;
    const int64_t step = be >= bs ? 1 : -1;

    if (bs == be && lw == 1 && pen.op == 0) {
        // A row (or column) segment: filled directly.
        if (bs < 0 || bs >= bLimit) return;
        const int64_t a0 = as < 0 ? 0 : as, a1 = ae >= aLimit ? aLimit - 1 : ae;
        if (a0 > a1) return;
        if (xMajor) {
            pen.span((LONG)a0, (LONG)a1, (LONG)bs);
        } else {
            for (int64_t a = a0; a <= a1; a++) pen.put((LONG)bs, (LONG)a);
        }
        return;
    }

    int64_t a0 = as < 0 ? 0 : as, a1 = ae >= aLimit ? aLimit - 1 : ae;
    if (a0 > a1) return;
    // Position and error term at the first step taken, in closed form.
    int64_t b = bs, err = D / 2;
    // D cannot be 0 here: a single point left of the image has a0 above a1 and has already
    // returned.
    if (a0 > as) {
        // The total is the error that unclipped steps would have gathered, and each full D in it
        // is one minor move. With as = -3, D = 10 and dd = 4, it is 5 + 12 = 17, so b moves once
        // and err becomes 7, just as three steps of the loop would leave them.
        const wide total = (wide)(D / 2) + (wide)(a0 - as) * dd;
        const wide moves = total / D;
        b = (int64_t)((wide)bs + moves * step);
        err = (int64_t)(total - moves * D);
    }
    for (int64_t a = a0; a <= a1; a++) {
        int64_t lo = b - half, hi = b - half + lw - 1;
        // A band wholly outside the image ends with lo above hi, so the loops below draw nothing
        // for this step.
        if (lo < 0) lo = 0;
        if (hi >= bLimit) hi = bLimit - 1;
        if (xMajor) {
            for (int64_t j = lo; j <= hi; j++) pen.put((LONG)a, (LONG)j);
        } else {
            // On a steep line the band lies along one row, so 8-bit pixels can be set in one go.
            if (lo <= hi && pen.op == 0 && pen.bpp == 8) {
                pen.span((LONG)lo, (LONG)hi, (LONG)a);
            } else {
                for (int64_t j = lo; j <= hi; j++) pen.put((LONG)j, (LONG)a);
            }
        }
        err += dd;
        // One test is enough: err stays below D between steps and dd is at most D, so b moves by
        // at most one per step.
        if (err >= D) {
            b += step;
            err -= D;
        }
        // Once the band has left the image for good, the rest of the walk is empty.
        if ((step > 0 && b - half >= bLimit) || (step < 0 && b - half + lw - 1 < 0)) break;
    }
}

// Rounded half-axes of circles; huge aspects are held to a range the walk can take.
inline int64_t round_half_axis(double v) {
    const double kMax = 1e15;
    v += 0.5;
    // The limit is tested before the cast because converting a double outside the integer's range
    // is undefined. The negated comparison also catches NaN.
    if (!(v < kMax)) return (int64_t)kMax;
    return (int64_t)v;
}

}  // namespace

bool CImpImage::isIn(const POINT& pt) const { return pt.x >= 0 && pt.x < width && pt.y >= 0 && pt.y < height; }

// Outside the image, or without a buffer, the result is white for the depth: 0, 255 or 0xFFFFFF.
// Inside a 1-bit row, x = 10 reads byte 1 shifted right by 5.
LONG CImpImage::getPix(LONG x, LONG y) const {
    const bool inside = img && x >= 0 && x < width && y >= 0 && y < height;
    if (m_bitcnt == 1) return inside ? (lp(y)[x >> 3] >> (7 - (x & 7))) & 1 : 0;
    if (m_bitcnt == 8) return inside ? lp(y)[x] : 255;
    if (!inside) return 0xFFFFFF;
    const BYTE* p = lp(y) + (ptrdiff_t)x * 3;
    return ((LONG)p[0] << 16) | ((LONG)p[1] << 8) | p[2];
}

LONG CImpImage::getPix(const POINT& pt) const { return getPix(pt.x, pt.y); }

bool CImpImage::isPlot(LONG x, LONG y) const {
    if (!img || x < 0 || x >= width || y < 0 || y >= height) return false;
    if (m_bitcnt == 1) return getPix(x, y) != 0;
    if (m_bitcnt == 8) return lp(y)[x] != 255;
    const BYTE* p = lp(y) + (ptrdiff_t)x * 3;
    // The AND of the three bytes is 255 only when each of them is 255, so any pixel that is not
    // pure white counts as plotted.
    return (p[0] & p[1] & p[2]) != 255;
}

bool CImpImage::isPlot(const POINT& pt) const { return isPlot(pt.x, pt.y); }

CImpImage& CImpImage::setPix(LONG x, LONG y, LONG colour) { return Plot(x, y, 0, colour); }

CImpImage& CImpImage::setPix(const POINT& pt, LONG colour) { return Plot(pt.x, pt.y, 0, colour); }

CImpImage& CImpImage::Plot(LONG x, LONG y, int op, LONG colour) {
    // Tested before StandAlone, so a point outside the image never causes a shared buffer to be
    // copied.
    if (!img || x < 0 || x >= width || y < 0 || y >= height) return *this;
    StandAlone(this);
    Painter(*this, m_bitcnt, op, colour).put(x, y);
    return *this;
}

CImpImage& CImpImage::Plot(const POINT& pt, int op, LONG colour) { return Plot(pt.x, pt.y, op, colour); }

CImpImage& CImpImage::Line(LONG x1, LONG y1, LONG x2, LONG y2, int op, int lineWidth, LONG colour) {
    if (!img || lineWidth <= 0) return *this;
    if (lineWidth > 118) lineWidth = 118;
    StandAlone(this);
    draw_line(*this, Painter(*this, m_bitcnt, op, colour), x1, y1, x2, y2, lineWidth);
    return *this;
}

CImpImage& CImpImage::Line(const POINT& p1, const POINT& p2, int op, int lineWidth, LONG colour) {
    return Line(p1.x, p1.y, p2.x, p2.y, op, lineWidth, colour);
}

CImpImage& CImpImage::Box(LONG left, LONG top, LONG right, LONG bottom, int op, int lineWidth, LONG colour) {
    if (lineWidth > 0) {
        // Neighbouring sides share their corner pixels, so the operation is applied there more
        // than once.
        Line(left, top, left, bottom, op, lineWidth, colour);
        Line(left, bottom, right, bottom, op, lineWidth, colour);
        Line(right, bottom, right, top, op, lineWidth, colour);
        Line(right, top, left, top, op, lineWidth, colour);
        return *this;
    }
    if (!img) return *this;
    // A box wholly outside is dropped here because Fill raises an error for a rectangle that
    // checkRect refuses, whereas drawing outside the image is simply ignored.
    if (right < 0 || bottom < 0 || left >= width || top >= height) return *this;
    RECT r = {left, top, right, bottom};
    cRECT::Inflate(&r, 0, 0, 0, 0, this);
    // The default has to be resolved before Fill, which would take -1 as a value and write 255,
    // white, into 8-bit pixels.
    if (colour == -1) colour = m_bitcnt == 1 ? 1 : 0;
    return Fill(&r, colour);
}

CImpImage& CImpImage::Box(const RECT& rect, int op, int lineWidth, LONG colour) {
    return Box(rect.left, rect.top, rect.right, rect.bottom, op, lineWidth, colour);
}

CImpImage& CImpImage::Circle(LONG cx, LONG cy, LONG radius, int lineWidth, LONG colour, double aspect) {
    // Written as a negated comparison so that a NaN aspect is refused too.
    if (!img || radius <= 0 || !(aspect > 0)) return *this;
    if (colour == -1) colour = m_bitcnt == 1 ? 1 : 0;
    StandAlone(this);
    const double r = radius;
    if (lineWidth <= 0) {
        const Painter pen(*this, m_bitcnt, 0, colour);
        // Only the rows that lie in the image are drawn: the upper half (row cy - i) and
        // the lower half (row cy + i, i from 1, as row cy belongs to both and operation 0
        // gives the same pixels once).
        const int64_t c = cy, H = height;
        // These bounds keep c - i and c + i within 0 .. H - 1. For cy = 5, radius 20 and height
        // 100, the upper half runs i from 0 to 5 and the lower from 1 to 20.
        const int64_t upFirst = std::max<int64_t>(0, c - H + 1), upLast = std::min<int64_t>(radius, c);
        const int64_t downFirst = std::max<int64_t>(1, -c), downLast = std::min<int64_t>(radius, H - 1 - c);
        auto row = [&](int64_t i, int64_t y) {
            const double rest = r * r - (double)i * (double)i;
            // Half the chord at distance i from the centre, stretched sideways only: radius 5, i =
            // 3 and aspect 1 give 4, so the row covers cx - 4 to cx + 4.
            const int64_t h = round_half_axis(std::sqrt(rest > 0 ? rest : 0) * aspect);
            draw_line(*this, pen, (int64_t)cx - h, y, (int64_t)cx + h, y, 1);
        };
        for (int64_t i = upFirst; i <= upLast; i++) row(i, c - i);
        for (int64_t i = downFirst; i <= downLast; i++) row(i, c + i);
        return *this;
    }
    if (lineWidth > 118) lineWidth = 118;
    const Painter pen(*this, m_bitcnt, 0, colour);
    const double kQuarter = 1.5707963267948966;
    // A chord over angle t strays from its arc by about r * t * t / 8, so steps of at most sqrt(8
    // / r) keep a circle of aspect 1 within about one pixel. Radius 100 gives 5.55, rounded up to
    // 6 chords per quarter. The result is at least 1, so the division by n below is sound.
    const int n = (int)std::ceil(kQuarter / std::sqrt(8.0 / r));
    int64_t px = round_half_axis(r * aspect), py = 0;
    for (int k = 1; k <= n; k++) {
        const double a = k * kQuarter / n;
        const int64_t u = round_half_axis(std::cos(a) * r * aspect), v = round_half_axis(std::sin(a) * r);
        // One quarter is computed and mirrored into the other three, which keeps the outline
        // symmetric about the centre.
        draw_line(*this, pen, cx + px, cy + py, cx + u, cy + v, lineWidth);
        draw_line(*this, pen, cx - px, cy + py, cx - u, cy + v, lineWidth);
        draw_line(*this, pen, cx + px, cy - py, cx + u, cy - v, lineWidth);
        draw_line(*this, pen, cx - px, cy - py, cx - u, cy - v, lineWidth);
        // The next chord starts at the rounded end of this one, so the outline has no gaps.
        px = u;
        py = v;
    }
    return *this;
}

CImpImage& CImpImage::Circle(const POINT& centre, LONG radius, int lineWidth, LONG colour, double aspect) {
    return Circle(centre.x, centre.y, radius, lineWidth, colour, aspect);
}
