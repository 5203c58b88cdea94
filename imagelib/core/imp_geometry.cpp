// Points and rectangles.
#include <cmath>
#include <utility>

#include "ImpGeometry.h"
#include "imp_internal.h"

namespace {

// Does the arithmetic of integer points, floating-point points and rectangles. Integer sums and
// products widen to int64_t and then pass through wrap, which keeps the low 32 bits, so 2147483647
// + 1 becomes -2147483648. Rectangle edges are inclusive: left and right both belong to the
// rectangle, and its width is right - left + 1. Many instance methods forward to static forms that
// take their operands explicitly, and the chainable mutators return *this.
inline LONG wrap(int64_t v) { return (LONG)(uint32_t)(uint64_t)v; }
// Because edges are inclusive, right == left is a valid rectangle one column wide; right == left -
// 1 is not valid.
inline bool valid(const RECT& r) { return r.right >= r.left && r.bottom >= r.top; }
inline POINT make_point(LONG x, LONG y) {
    POINT p;
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// cPOINT

cPOINT::cPOINT() : POINT() {}
cPOINT::cPOINT(LONG x_, LONG y_) : POINT() { x = x_, y = y_; }
cPOINT::cPOINT(const POINT& p) : POINT(p) {}

cPOINT& cPOINT::Set(LONG x_, LONG y_) {
    x = x_;
    y = y_;
    return *this;
}
cPOINT& cPOINT::Set(const POINT& p) { return Set(p.x, p.y); }
cPOINT& cPOINT::operator=(const POINT& p) { return Set(p.x, p.y); }
cPOINT& cPOINT::operator=(const cPOINT& p) { return Set(p.x, p.y); }
cPOINT& cPOINT::add(LONG dx, LONG dy) { return Set(wrap((int64_t)x + dx), wrap((int64_t)y + dy)); }
cPOINT& cPOINT::add(const POINT& p) { return add(p.x, p.y); }
cPOINT& cPOINT::sub(LONG dx, LONG dy) { return Set(wrap((int64_t)x - dx), wrap((int64_t)y - dy)); }
cPOINT& cPOINT::sub(const POINT& p) { return sub(p.x, p.y); }
cPOINT& cPOINT::operator+=(const POINT& p) { return add(p.x, p.y); }
cPOINT& cPOINT::operator-=(const POINT& p) { return sub(p.x, p.y); }
cPOINT cPOINT::operator+(const POINT& p) const { return cPOINT(*this).add(p); }
cPOINT cPOINT::operator-(const POINT& p) const { return cPOINT(*this).sub(p); }
// Adds 0.5 before the conversion, so 5 * 0.5 = 2.5 becomes 3. The POINT conversion of cPTDBL, rot
// and the rectangle scaling add nothing.
cPOINT& cPOINT::operator*=(double f) { return Set(imp::trunc_to_int(x * f + 0.5), imp::trunc_to_int(y * f + 0.5)); }
cPOINT& cPOINT::operator*=(LONG n) { return Set(wrap((int64_t)x * n), wrap((int64_t)y * n)); }
cPOINT& cPOINT::operator/=(double f) { return Set(imp::trunc_to_int(x / f + 0.5), imp::trunc_to_int(y / f + 0.5)); }
// A zero divisor leaves the point as it is. Integer division drops the fraction toward zero: -7 /
// 2 gives -3.
cPOINT& cPOINT::operator/=(LONG n) {
    if (n == 0) return *this;
    // Dividing in 64 bits matters for -2147483648 / -1, whose quotient does not fit a LONG; wrap
    // brings it back to -2147483648.
    return Set(wrap((int64_t)x / n), wrap((int64_t)y / n));
}
cPOINT cPOINT::operator*(double f) const { return cPOINT(*this) *= f; }

// Converting to double before multiplying keeps large coordinates from overflowing the squares.
double cPOINT::length() const { return std::sqrt((double)x * x + (double)y * y); }
double cPOINT::length(const POINT& p) const { return length(*this, p); }
// Saves the square root, but matches the true value only while the sum fits a LONG: (50000, 0)
// gives -1794967296, not 2500000000.
LONG cPOINT::length2() const { return wrap((int64_t)x * x + (int64_t)y * y); }
LONG cPOINT::length2(const POINT& p) const { return length2(*this, p); }
LONG cPOINT::naiseki(const POINT& p) const { return naiseki(*this, p); }
LONG cPOINT::gaiseki(const POINT& p) const { return gaiseki(*this, p); }

cPOINT& cPOINT::rot(LONG degrees) {
    // Quarter turns are exact swaps and sign changes. The remainder keeps the sign of degrees
    // (-450 % 360 is -90), so each turn needs a positive and a negative label. For 90 degrees,
    // (10, 0) becomes (0, 10).
    switch (degrees % 360) {
    case 0: return *this;
    case 90:
    case -270: return Set(wrap(-(int64_t)y), x);
    case 180:
    case -180: return Set(wrap(-(int64_t)x), wrap(-(int64_t)y));
    case 270:
    case -90: return Set(y, wrap(-(int64_t)x));
    default: break;
    }
    const double t = degrees / 180.0 * 3.14159265358979323846;
    const double c = std::cos(t), s = std::sin(t);
    // Both arguments are computed from the old x and y before Set stores either one. At 45 degrees
    // (10, 0) gives 7.07 on both axes and ends as (7, 7).
    return Set(imp::trunc_to_int(x * c - y * s), imp::trunc_to_int(y * c + x * s));
}

bool cPOINT::eq(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
// Returns the vector from b to a and changes neither, unlike the member sub, which modifies its
// point.
POINT cPOINT::sub(const POINT& a, const POINT& b) { return make_point(wrap((int64_t)a.x - b.x), wrap((int64_t)a.y - b.y)); }
double cPOINT::length(const POINT& a, const POINT& b) {
    // The difference is taken in double and not wrapped, so x values of -2000000000 and 2000000000
    // are 4000000000 apart.
    double dx = (double)a.x - b.x, dy = (double)a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
LONG cPOINT::length2(const POINT& a, const POINT& b) {
    int64_t dx = (int64_t)a.x - b.x, dy = (int64_t)a.y - b.y;
    return wrap(dx * dx + dy * dy);
}
// Dot product, zero for perpendicular vectors; the low 32 bits are returned.
LONG cPOINT::naiseki(const POINT& a, const POINT& b) { return wrap((int64_t)a.x * b.x + (int64_t)a.y * b.y); }
LONG cPOINT::naiseki(const POINT& a, const POINT& b, const POINT& o) { return naiseki(sub(a, o), sub(b, o)); }
// Cross product, zero for parallel vectors. Swapping a and b flips the sign: (1, 0) with (0, 1)
// gives 1, the reverse gives -1.
LONG cPOINT::gaiseki(const POINT& a, const POINT& b) { return wrap((int64_t)a.x * b.y - (int64_t)a.y * b.x); }
// Measures both points from o. With o (1, 1), a (3, 1) and b (1, 4) the vectors are (2, 0) and (0,
// 3), so the result is 6.
LONG cPOINT::gaiseki(const POINT& a, const POINT& b, const POINT& o) { return gaiseki(sub(a, o), sub(b, o)); }

// ---------------------------------------------------------------------------------------
// cPTDBL

cPTDBL::cPTDBL() {}
cPTDBL::cPTDBL(const PTDBL& p) : PTDBL(p) {}
cPTDBL::cPTDBL(double x_, double y_) { x = x_, y = y_; }

cPTDBL& cPTDBL::Set(double x_, double y_) {
    x = x_;
    y = y_;
    return *this;
}
cPTDBL& cPTDBL::operator=(const PTDBL& p) { return Set(p.x, p.y); }
cPTDBL& cPTDBL::operator=(const POINT& p) { return Set(p.x, p.y); }
cPTDBL& cPTDBL::operator=(const cPTDBL& p) { return Set(p.x, p.y); }
cPTDBL& cPTDBL::operator+=(const PTDBL& p) { return Set(x + p.x, y + p.y); }
cPTDBL& cPTDBL::operator+=(const POINT& p) { return Set(x + p.x, y + p.y); }
cPTDBL& cPTDBL::operator-=(const PTDBL& p) { return Set(x - p.x, y - p.y); }
cPTDBL& cPTDBL::operator-=(const POINT& p) { return Set(x - p.x, y - p.y); }
cPTDBL& cPTDBL::operator*=(double f) { return Set(x * f, y * f); }
cPTDBL& cPTDBL::operator/=(double f) { return Set(x / f, y / f); }
cPTDBL cPTDBL::operator+(const PTDBL& p) const { return cPTDBL(x + p.x, y + p.y); }
cPTDBL cPTDBL::operator+(const POINT& p) const { return cPTDBL(x + p.x, y + p.y); }
cPTDBL cPTDBL::operator-(const PTDBL& p) const { return cPTDBL(x - p.x, y - p.y); }
cPTDBL cPTDBL::operator-(const POINT& p) const { return cPTDBL(x - p.x, y - p.y); }
cPTDBL cPTDBL::operator-() const { return cPTDBL(-x, -y); }
cPTDBL cPTDBL::operator*(double f) const { return cPTDBL(x * f, y * f); }
cPTDBL cPTDBL::operator/(double f) const { return cPTDBL(x / f, y / f); }
// No 0.5 is added here, so 2.7 becomes 2.
cPTDBL::operator POINT() const { return make_point(imp::trunc_to_int(x), imp::trunc_to_int(y)); }
double cPTDBL::length() const { return std::sqrt(x * x + y * y); }
double cPTDBL::naiseki(const PTDBL& a, const PTDBL& b) { return a.x * b.x + a.y * b.y; }
double cPTDBL::gaiseki(const PTDBL& a, const PTDBL& b) { return a.x * b.y - a.y * b.x; }

// ---------------------------------------------------------------------------------------
// cRECT

cRECT::cRECT() : RECT() {}
cRECT::cRECT(const RECT& r) : RECT(r) {}
cRECT::cRECT(LONG l, LONG t, LONG r, LONG b) : RECT() { Set(l, t, r, b); }

cRECT& cRECT::Set(LONG l, LONG t, LONG r, LONG b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
    return *this;
}
cRECT& cRECT::Set(const RECT& r) { return Set(r.left, r.top, r.right, r.bottom); }
// The sign of w and h sets the direction in which the rectangle extends from p, and p itself is
// counted. From x = 10, w = 5 covers 10 to 14 and w = -5 covers 6 to 10; 0, 1 and -1 all leave a
// single column.
cRECT& cRECT::Set(const POINT& p, LONG w, LONG h) {
    Set(p.x, p.y, p.x, p.y);
    if (w > 1) right = wrap((int64_t)p.x + w - 1);
    else if (w < -1) left = wrap((int64_t)p.x + w + 1);
    if (h > 1) bottom = wrap((int64_t)p.y + h - 1);
    else if (h < -1) top = wrap((int64_t)p.y + h + 1);
    return *this;
}
void cRECT::Set(RECT* r, LONG l, LONG t, LONG rr, LONG b) {
    if (!r) return;
    r->left = l;
    r->top = t;
    r->right = rr;
    r->bottom = b;
}
cRECT& cRECT::operator=(const RECT& r) { return Set(r); }
cRECT& cRECT::operator=(const cRECT& r) { return Set(r); }

LONG cRECT::width() const { return width(*this); }
LONG cRECT::height() const { return height(*this); }
LONG cRECT::area() const { return area(*this); }
// 10 to 14 is 5 wide. An inverted rectangle is not rejected: left 5 and right 3 give -1.
LONG cRECT::width(const RECT& r) { return wrap((int64_t)r.right - r.left + 1); }
LONG cRECT::width(const RECT* r) { return width(*r); }
LONG cRECT::height(const RECT& r) { return wrap((int64_t)r.bottom - r.top + 1); }
LONG cRECT::height(const RECT* r) { return height(*r); }
// Two inverted axes multiply to a positive area (-1 * -1 = 1), so a positive result does not show
// that the rectangle is valid.
LONG cRECT::area(const RECT& r) { return wrap((int64_t)width(r) * height(r)); }
LONG cRECT::area(const RECT* r) { return area(*r); }

bool cRECT::isIn(const POINT& p) const { return isIn(*this, p); }
bool cRECT::isIn(const RECT& r, const POINT& p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
// Shared edges count as inside, so a rectangle contains itself.
bool cRECT::isIn(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}
bool cRECT::eq(const RECT& r) const { return eq(*this, r); }
bool cRECT::eq(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool cRECT::IsBoundOutside(const RECT& r) const { return IsBoundOutside(this, &r); }
// False only when b lies strictly inside a on all four sides; one touching edge or a null pointer
// gives true. For a = 0,0,9,9, b = 1,1,8,8 gives false and b = 0,1,8,8 gives true.
bool cRECT::IsBoundOutside(const RECT* a, const RECT* b) {
    if (!a || !b) return true;
    return !(b->left > a->left && b->top > a->top && b->right < a->right && b->bottom < a->bottom);
}

POINT cRECT::Center() const { return Center(*this); }
POINT cRECT::Center(const RECT& r) {
    // The 64-bit sum cannot overflow. An even number of columns has no middle one, and the half is
    // dropped toward zero: 0 to 5 gives 2, -5 to 0 gives -2.
    return make_point(wrap(((int64_t)r.left + r.right) / 2), wrap(((int64_t)r.top + r.bottom) / 2));
}
POINT cRECT::Center(const RECT* r) { return Center(*r); }
POINT cRECT::LeftTop() const { return LeftTop(*this); }
POINT cRECT::RightTop() const { return RightTop(*this); }
POINT cRECT::LeftBottom() const { return LeftBottom(*this); }
// Since edges are inclusive, this corner is the last pixel inside the rectangle, not one past it.
POINT cRECT::RightBottom() const { return RightBottom(*this); }
POINT cRECT::LeftTop(const RECT& r) { return make_point(r.left, r.top); }
POINT cRECT::LeftTop(const RECT* r) { return LeftTop(*r); }
POINT cRECT::RightTop(const RECT& r) { return make_point(r.right, r.top); }
POINT cRECT::RightTop(const RECT* r) { return RightTop(*r); }
POINT cRECT::LeftBottom(const RECT& r) { return make_point(r.left, r.bottom); }
POINT cRECT::LeftBottom(const RECT* r) { return LeftBottom(*r); }
POINT cRECT::RightBottom(const RECT& r) { return make_point(r.right, r.bottom); }
POINT cRECT::RightBottom(const RECT* r) { return RightBottom(*r); }

// Drops the success flag of the two-argument form: if either rectangle is invalid, this one
// becomes 0,0,0,0. A default-constructed rectangle is also 0,0,0,0 and counts as the pixel at the
// origin, so a union started from it includes that pixel.
cRECT& cRECT::Union(const RECT& r) {
    RECT out;
    Union(&out, r);
    return Set(out);
}

int cRECT::Union(RECT* out, const RECT& r) const {
    if (!out) return 0;
    if (!valid(*this) || !valid(r)) {
        // All zeros still passes valid as a one-pixel rectangle, so callers must rely on the
        // returned 0 to detect failure.
        Set(out, 0, 0, 0, 0);
        return 0;
    }
    // The edges are computed before Set writes them, so out may be this rectangle or r.
    Set(out, left < r.left ? left : r.left, top < r.top ? top : r.top, right > r.right ? right : r.right,
        bottom > r.bottom ? bottom : r.bottom);
    return 1;
}

// Takes the larger left and top and the smaller right and bottom. Columns 0 to 5 and 5 to 9 share
// column 5 and return 1; 0 to 4 and 5 to 9 give left 5 and right 4, so the result is 0 with out
// zeroed.
int cRECT::Intersect(RECT* out, const RECT& r) const {
    if (!out) return 0;
    RECT c;
    Set(&c, left > r.left ? left : r.left, top > r.top ? top : r.top, right < r.right ? right : r.right,
        bottom < r.bottom ? bottom : r.bottom);
    if (!valid(*this) || !valid(r) || !valid(c)) {
        Set(out, 0, 0, 0, 0);
        return 0;
    }
    *out = c;
    return 1;
}

cRECT& cRECT::Divide(double fx, double fy) {
    // Returns early only if both factors are zero or below; one positive factor is enough to
    // continue.
    if (fx <= 0 && fy <= 0) return *this;
    // A zero factor has no quotient: that axis is kept.
    if (fx != 0) {
        left = imp::trunc_to_int(left / fx);
        right = imp::trunc_to_int(right / fx);
    }
    if (fy != 0) {
        top = imp::trunc_to_int(top / fy);
        bottom = imp::trunc_to_int(bottom / fy);
    }
    return *this;
}

// Scales the edge coordinates, not the size: 0 to 9 times 2 gives 0 to 18, which is 19 columns and
// not 20.
cRECT& cRECT::Magnify(double fx, double fy) {
    return Set(imp::trunc_to_int(left * fx), imp::trunc_to_int(top * fy), imp::trunc_to_int(right * fx),
               imp::trunc_to_int(bottom * fy));
}

cRECT& cRECT::Add(LONG dx, LONG dy) {
    Add(this, dx, dy);
    return *this;
}
cRECT& cRECT::Add(const POINT& p) { return Add(p.x, p.y); }
void cRECT::Add(RECT* r, LONG dx, LONG dy) {
    if (!r) return;
    Set(r, wrap((int64_t)r->left + dx), wrap((int64_t)r->top + dy), wrap((int64_t)r->right + dx),
        wrap((int64_t)r->bottom + dy));
}
void cRECT::Add(RECT* r, const POINT& p) { Add(r, p.x, p.y); }

// Shifts by the distance from the current corner, so the size is kept: 10 to 14 moved to 3 becomes
// 3 to 7. If that distance wraps, the wrap in Add cancels it and left still ends at x.
cRECT& cRECT::Moveto(LONG x, LONG y) { return Add(wrap((int64_t)x - left), wrap((int64_t)y - top)); }
cRECT& cRECT::Moveto(const POINT& p) { return Moveto(p.x, p.y); }

cRECT& cRECT::Inflate(LONG dl, LONG dt, LONG dr, LONG db, const IMP_IMAGE* image) {
    Inflate(this, dl, dt, dr, db, image);
    return *this;
}
cRECT& cRECT::Inflate(LONG dx, LONG dy, const IMP_IMAGE* image) { return Inflate(dx, dy, dx, dy, image); }

// Positive amounts push each edge outward, negative ones pull it inward. The image supplies only
// the limits for clamping.
void cRECT::Inflate(RECT* r, LONG dl, LONG dt, LONG dr, LONG db, const IMP_IMAGE* image) {
    if (!r) return;
    r->left = wrap((int64_t)r->left - dl);
    r->top = wrap((int64_t)r->top - dt);
    r->right = wrap((int64_t)r->right + dr);
    r->bottom = wrap((int64_t)r->bottom + db);
    if (!image) return;
    LONG* xs[2] = {&r->left, &r->right};
    LONG* ys[2] = {&r->top, &r->bottom};
    for (LONG* v : xs) {
        if (*v < 0) *v = 0;
        // Both edges are clamped, so a rectangle wholly outside collapses onto the border: 12 to
        // 15 in an image 10 wide becomes 9 to 9.
        if (*v >= image->width) *v = image->width - 1;
    }
    for (LONG* v : ys) {
        if (*v < 0) *v = 0;
        if (*v >= image->height) *v = image->height - 1;
    }
    // Negative amounts can make edges cross: 4 to 6 with -3 per side gives 7 and 3, swapped here
    // to 3 and 7. Without an image the method has already returned, and crossed edges stay
    // crossed.
    if (r->right < r->left) std::swap(r->left, r->right);
    if (r->bottom < r->top) std::swap(r->top, r->bottom);
}
void cRECT::Inflate(RECT* r, LONG dx, LONG dy, const IMP_IMAGE* image) { Inflate(r, dx, dy, dx, dy, image); }

void cRECT::randompoint(POINT& out) const {
    // The formula expects the 15-bit range of the generator it was made for (0 to 32767).
    int64_t r1 = std::rand() % 32768;
    int64_t r2 = std::rand() % 32768;
    // Multiplying before dividing keeps the fraction, and r1 stays below 32768, so right is
    // reachable but not exceeded. For 10 to 14, r1 = 0 gives 10 and r1 = 32767 gives 10 + 4 = 14.
    out.x = wrap(left + ((int64_t)right - left + 1) * r1 / 32768);
    out.y = wrap(top + ((int64_t)bottom - top + 1) * r2 / 32768);
}

void cRECT::swap(cRECT& other) {
    // The copy is needed because Set(other) overwrites this rectangle before other receives the
    // old values.
    RECT t = *this;
    Set(other);
    other.Set(t);
}
