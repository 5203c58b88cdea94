// Points and inclusive rectangles in pixel coordinates (x to the right, y downwards),
// with static forms of most operations for code that holds only the plain records.
#pragma once

#include "ImpImage.h"

// Adds arithmetic, measuring and clipping to the Windows POINT and RECT records and to a
// double-precision pair. The wrapper classes derive publicly from the plain records and add no
// data or virtual functions, so a wrapper can be passed by reference or pointer wherever the plain
// record is expected. Members returning a reference work in place and can be chained, while those
// returning a value leave their operands alone. Fractional work goes through cPTDBL, whose
// conversion back to POINT drops the fraction. Rectangles use the image descriptor only to clip
// when they grow.
class PICTKIT_API cPOINT : public POINT {
public:
    cPOINT();
    cPOINT(LONG x, LONG y);
    cPOINT(const POINT& p);
    cPOINT(const cPOINT& p) = default;

    cPOINT& Set(LONG x, LONG y);
    cPOINT& Set(const POINT& p);
    cPOINT& operator=(const POINT& p);
    // Being user-provided, this assignment makes cPOINT not trivially copyable, so
    // MEM_BUFFER<cPOINT> fails its static_assert; buffers must hold plain POINT.
    cPOINT& operator=(const cPOINT& p);
    cPOINT& add(LONG dx, LONG dy);
    cPOINT& add(const POINT& p);
    cPOINT& sub(LONG dx, LONG dy);
    cPOINT& sub(const POINT& p);
    cPOINT& operator+=(const POINT& p);
    cPOINT& operator-=(const POINT& p);
    cPOINT operator+(const POINT& p) const;
    cPOINT operator-(const POINT& p) const;
    cPOINT& operator*=(double f);
    cPOINT& operator*=(LONG n);
    cPOINT& operator/=(double f);
    cPOINT& operator/=(LONG n); // a divisor of 0 leaves the point unchanged
    cPOINT operator*(double f) const;

    double length() const;
    double length(const POINT& p) const;
    // The result must fit in a LONG: an offset of (30000, 30000) gives 1800000000, but (40000,
    // 30000) would need 2500000000, beyond 2147483647.
    LONG length2() const;
    LONG length2(const POINT& p) const;
    LONG naiseki(const POINT& p) const; // dot product
    // Swapping the operands flips the sign, so unlike in naiseki their order matters.
    LONG gaiseki(const POINT& p) const; // cross product
    // With y downwards, (1, 0) turned by 90 becomes (0, 1). Oblique angles lose precision because
    // the result is stored in whole pixels. The angle is in degrees, whereas CImpImage::deskew
    // takes radians.
    cPOINT& rot(LONG degrees);          // 90 turns clockwise in image coordinates

    static bool eq(const POINT& a, const POINT& b);
    static POINT sub(const POINT& a, const POINT& b);
    static double length(const POINT& a, const POINT& b);
    static LONG length2(const POINT& a, const POINT& b);
    static LONG naiseki(const POINT& a, const POINT& b);
    static LONG naiseki(const POINT& a, const POINT& b, const POINT& o);
    static LONG gaiseki(const POINT& a, const POINT& b);
    static LONG gaiseki(const POINT& a, const POINT& b, const POINT& o);
};

// Has no constructors or assignment of its own, so unlike cPTDBL it can be a MEM_BUFFER element.
struct PTDBL {
    double x;
    double y;
};

class PICTKIT_API cPTDBL : public PTDBL {
public:
    cPTDBL(); // uninitialised
    cPTDBL(const PTDBL& p);
    cPTDBL(double x, double y);
    cPTDBL(const cPTDBL& p) = default;

    cPTDBL& Set(double x, double y);
    cPTDBL& operator=(const PTDBL& p);
    // Integer points enter by assignment, since no constructor accepts a POINT.
    cPTDBL& operator=(const POINT& p);
    cPTDBL& operator=(const cPTDBL& p);
    cPTDBL& operator+=(const PTDBL& p);
    cPTDBL& operator+=(const POINT& p);
    cPTDBL& operator-=(const PTDBL& p);
    cPTDBL& operator-=(const POINT& p);
    cPTDBL& operator*=(double f);
    cPTDBL& operator/=(double f);
    // Chosen when the operand is a cPTDBL: binding to the base class outranks the conversion to
    // POINT, so fractions survive.
    cPTDBL operator+(const PTDBL& p) const;
    cPTDBL operator+(const POINT& p) const;
    cPTDBL operator-(const PTDBL& p) const;
    cPTDBL operator-(const POINT& p) const;
    cPTDBL operator-() const;
    cPTDBL operator*(double f) const;
    cPTDBL operator/(double f) const;
    // Implicit, so passing a cPTDBL where a POINT is expected compiles silently; -0.9 and 0.9 both
    // become 0.
    operator POINT() const; // each coordinate truncated toward zero
    double length() const;

    static double naiseki(const PTDBL& a, const PTDBL& b);
    static double gaiseki(const PTDBL& a, const PTDBL& b);
};

class PICTKIT_API cRECT : public RECT {
public:
    cRECT();
    cRECT(const RECT& r);
    cRECT(LONG left, LONG top, LONG right, LONG bottom);
    cRECT(const cRECT& r) = default;

    cRECT& Set(LONG left, LONG top, LONG right, LONG bottom);
    cRECT& Set(const RECT& r);
    // From (10, 20), w = 5 and h = -3 cover columns 10 to 14 and rows 18 to 20.
    cRECT& Set(const POINT& p, LONG w, LONG h); // |w| x |h| pixels growing away from p
    static void Set(RECT* r, LONG left, LONG top, LONG right, LONG bottom);
    cRECT& operator=(const RECT& r);
    cRECT& operator=(const cRECT& r);

    // Edges are inclusive: left 10 and right 19 make 10 pixels, and equal edges make one.
    LONG width() const;
    LONG height() const;
    LONG area() const;
    static LONG width(const RECT& r);
    static LONG width(const RECT* r);
    static LONG height(const RECT& r);
    static LONG height(const RECT* r);
    static LONG area(const RECT& r);
    static LONG area(const RECT* r);

    bool isIn(const POINT& p) const;
    static bool isIn(const RECT& r, const POINT& p);
    // The containing rectangle comes first; swapped arguments still compile but ask the opposite
    // question.
    static bool isIn(const RECT& outer, const RECT& inner);
    bool eq(const RECT& r) const;
    static bool eq(const RECT& a, const RECT& b);
    // False only when r lies strictly inside this rectangle.
    bool IsBoundOutside(const RECT& r) const;
    // Touching one edge is enough for true: against (0, 0, 9, 9), (0, 1, 8, 8) gives true and (1,
    // 1, 8, 8) false.
    static bool IsBoundOutside(const RECT* a, const RECT* b);

    POINT Center() const;
    static POINT Center(const RECT& r);
    static POINT Center(const RECT* r);
    POINT LeftTop() const;
    POINT RightTop() const;
    POINT LeftBottom() const;
    POINT RightBottom() const;
    static POINT LeftTop(const RECT& r);
    static POINT LeftTop(const RECT* r);
    static POINT RightTop(const RECT& r);
    static POINT RightTop(const RECT* r);
    static POINT LeftBottom(const RECT& r);
    static POINT LeftBottom(const RECT* r);
    static POINT RightBottom(const RECT& r);
    static POINT RightBottom(const RECT* r);

    // Invalid rectangles (right < left or bottom < top) count as empty.
    cRECT& Union(const RECT& r);
    // An all-zero rectangle is not empty but covers pixel (0, 0), so start an accumulated union
    // from an invalid rectangle.
    int Union(RECT* out, const RECT& r) const;
    // Columns 0 to 9 and 9 to 20 overlap in column 9, because both edges belong to their
    // rectangles.
    int Intersect(RECT* out, const RECT& r) const;

    cRECT& Divide(double fx, double fy); // an axis whose factor is 0 stays as it is
    cRECT& Magnify(double fx, double fy);
    cRECT& Add(LONG dx, LONG dy);
    cRECT& Add(const POINT& p);
    static void Add(RECT* r, LONG dx, LONG dy);
    static void Add(RECT* r, const POINT& p);
    cRECT& Moveto(LONG x, LONG y);
    cRECT& Moveto(const POINT& p);
    // Grows by the margins and, with an image, clips to it.
    cRECT& Inflate(LONG dl, LONG dt, LONG dr, LONG db, const IMP_IMAGE* image);
    // A right edge of 95 grown by 10 becomes 105 without an image, but 99 in an image 100 pixels
    // wide.
    cRECT& Inflate(LONG dx, LONG dy, const IMP_IMAGE* image);
    static void Inflate(RECT* r, LONG dl, LONG dt, LONG dr, LONG db, const IMP_IMAGE* image);
    static void Inflate(RECT* r, LONG dx, LONG dy, const IMP_IMAGE* image);
    // Draws advance the sequence shared with other rand() callers, so repeatable points need the
    // same seed and the same calls in between.
    void randompoint(POINT& out) const; // from the process-wide rand()
    void swap(cRECT& other);
};
