// Line drawings as vectors: a cursor over the 3 x 3 neighbourhood of a 1-bit image,
// thinning to one-pixel skeletons, vectorization of skeletons into straight segments, the
// graph of those segments (end-point index, crossings, arcs, strokes, labels), circle
// fitting and dumps of the tables for inspection.
//
// Neighbour codes are one byte, one bit per neighbour in raster order: NW 0x80, N 0x40,
// NE 0x20, W 0x10, E 0x08, SW 0x04, S 0x02, SE 0x01 (y grows downwards). Directions are
// counted counter-clockwise from east: 0 E, 1 NE, 2 N, 3 NW, 4 W, 5 SW, 6 S, 7 SE, taken
// modulo 8.
//
// Every table handed to a caller is allocated with CImpMatrix::Alloc and released with
// CImpMatrix::Free. Segment and arc references with bit 31 set name a segment's start
// (or travel from start to end), without it the end (or travel from end to start).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ImpImage.h"

namespace CImpMatrix {

// A cursor on a 1-bit image that answers with the neighbour code of the pixel under it.
// It caches the 32-bit word holding column x in rows y - 1, y and y + 1 (big-endian, so
// column x is bit 31 - x % 32). The fields and the inline members are part of the
// library's interface.
class PICTKIT_API CImpMtx {
public:
    explicit CImpMtx(CImpImage& image);
    explicit CImpMtx(CImpImage* image);
    CImpMtx(const CImpMtx& other);
    // Copies the position and the cache, and makes this cursor's image share the other
    // cursor's image buffer (CImpImage::Set).
    CImpMtx& operator=(const CImpMtx& other);
    virtual ~CImpMtx();

    // 0 <= x < width and 1 <= y <= height - 2, on a 1-bit image with pixels.
    CImpMtx& SetPos(int x, int y);
    CImpMtx& SetPos(const POINT& pt);
    CImpMtx& SetPos(const POINT* pt);

    PICTKIT_API POINT GetPos() const {
        POINT p;
        p.x = x;
        p.y = y;
        return p;
    }
    PICTKIT_API const CImpImage& GetImage() const { return *image; }
    PICTKIT_API int GetPix() const {
        check_image();
        return (int)((current >> (31 - (x & 31))) & 1u);
    }
    // Clears the pixel under the cursor in the cache and in the image.
    CImpMtx& Erase();

    // The neighbour code (0-255). Left of column 0 and right of the last column read as
    // white; padding bits inside the last word of a row are read as stored.
    PICTKIT_API DWORD GetMatrix() const {
        check_image();
        const unsigned k = (unsigned)x & 31u;
        DWORD a, c, b;  // columns x - 1, x, x + 1 at bits 31, 30, 29
        if (k - 1u < 30u) {
            a = above << (k - 1);
            c = current << (k - 1);
            b = below << (k - 1);
        } else if (k == 0) {
            a = above >> 1;
            c = current >> 1;
            b = below >> 1;
            if (x > 0) {
                const ptrdiff_t s = image->xbyte;
                a |= load_word(word - 4 - s) << 31;
                c |= load_word(word - 4) << 31;
                b |= load_word(word - 4 + s) << 31;
            }
        } else {
            a = above << 30;
            c = current << 30;
            b = below << 30;
            if (x < image->width - 1) {
                const ptrdiff_t s = image->xbyte;
                a |= (load_word(word + 4 - s) >> 2) & 0x20000000u;
                c |= (load_word(word + 4) >> 2) & 0x20000000u;
                b |= (load_word(word + 4 + s) >> 2) & 0x20000000u;
            }
        }
        return ((a >> 24) & 0xE0u) | ((c >> 27) & 0x10u) | ((c >> 26) & 0x08u) | (b >> 29);
    }
    DWORD GetMatrix(int x, int y);

    // One step in direction dir (mod 8). A step off columns 0 .. width - 1 or rows
    // 1 .. height - 2 raises 0xE0002401 and leaves the cursor where it was.
    PICTKIT_API CImpMtx& MovePos(int dir) {
        check_image();
        static const signed char kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        static const signed char kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
        const int d = dir & 7;
        const int nx = x + kDx[d], ny = y + kDy[d];
        if ((unsigned)nx >= (unsigned)image->width || ny < 1 || ny > image->height - 2) bad_move();
        const ptrdiff_t s = image->xbyte;
        if ((nx ^ x) & ~31) {
            word += (kDx[d] > 0 ? 4 : -4) + kDy[d] * s;
            above = load_word(word - s);
            current = load_word(word);
            below = load_word(word + s);
        } else if (kDy[d] < 0) {
            word -= s;
            below = current;
            current = above;
            above = load_word(word - s);
        } else if (kDy[d] > 0) {
            word += s;
            above = current;
            current = below;
            below = load_word(word + s);
        }
        x = nx;
        y = ny;
        return *this;
    }
    // No move onto the current position; a neighbour is one MovePos(dir); else SetPos.
    CImpMtx& MovePos(int x, int y);
    CImpMtx& MovePos(const POINT& pt);
    CImpMtx& MovePos(const POINT* pt);

protected:
    LONG x;
    LONG y;
    CImpImage* image;  // not owned
    BYTE* word;        // the word of row y that holds column x
    DWORD above;       // the same word in row y - 1, big-endian value
    DWORD current;
    DWORD below;       // row y + 1

private:
    static DWORD load_word(const BYTE* p) {
        DWORD v;
        std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap32(v);
#endif
        return v;
    }
    void check_image() const {
        if (!image || !image->img || image->bpp() != 1) bad_image();
    }
    [[noreturn]] static void bad_image();
    [[noreturn]] static void bad_move();
};

// Skeleton of src into dst (dst then shares the result's buffer): "deutsch" (also for
// null), "zhang_and_suen" or "tamura", compared without regard to case; any other name
// raises 0xE0002401. The outermost rows and columns come out white.
PICTKIT_API void Thinning(CImpImage& dst, const CImpImage& src, const char* method);

// One straight segment. The vectorizer sets the two ends; the graph functions fill in
// crossings, arc, stroke and mark; aux0..aux2 and hidden are the caller's.
struct CIMP_VECTOR {
    LONG x1;
    LONG y1;
    LONG crs1;    // crossing number at the start, 0 none
    LONG x2;
    LONG y2;
    LONG crs2;
    LONG arc;
    LONG stroke;
    LONG aux0;
    LONG aux1;
    LONG aux2;
    LONG hidden;  // 1: left out of the SVG dump
    LONG width;   // stroke width in pixels
    LONG mark;    // -1 to be removed, 1 visited
};
static_assert(sizeof(CIMP_VECTOR) == 56, "CIMP_VECTOR is fourteen int32");
static_assert(offsetof(CIMP_VECTOR, x2) == 12 && offsetof(CIMP_VECTOR, width) == 48, "CIMP_VECTOR field order");

// A feature point (kind: 1 line end, 3 and 4 branch, 5 thick point, 6 top-left of a 2 x 2
// block) or a polyline point (kind: keep flag).
struct EndPoint {
    LONG x;
    LONG y;
    LONG kind;
};
static_assert(sizeof(EndPoint) == 12, "EndPoint is three int32");

// Segments of a thinned image (black pixels only inside rows 1 .. height - 2, else
// 0xE0002401 before anything changes); the image is consumed: traced chains and feature
// points are erased. Padding bits after the last column are cleared.
PICTKIT_API void Vectorization(CIMP_VECTOR** vecs, int* count, CImpImage& image, double tolerance);
// The polyline of one chain of points; *vecs stays null and *count 0 without segments.
PICTKIT_API void PointsToVecs(CIMP_VECTOR** vecs, int* count, const POINT* points, int n, double tolerance);
// Each segment's width: GetPixelWidth at its midpoint, else its quarter points, else 1.
PICTKIT_API void SetVectorWidth(CIMP_VECTOR* vecs, int count, const CImpImage& image, int maxRun);
// The smaller of the horizontal and vertical black run through (x, y), each side capped
// at maxRun; 0 for a white pixel or one outside the image. hWidth and vWidth may be null.
PICTKIT_API int GetPixelWidth(const CImpImage& image, int x, int y, int maxRun, int* hWidth, int* vWidth);

// End points of the segments by position: TY holds both ends of every segment, grouped by
// x in ascending order (TX[x] = {first, last} TY index, n1 0x80000000 when none) and
// sorted by y within one x.
struct CIMP_TYTBL {
    LONG y;
    LONG vec;  // segment end reference
};
struct CIMP_TXTBL {
    LONG n1;
    LONG n2;
};
// The TY indexes of the ends that meet at one point; entry 0 is a placeholder.
struct CIMP_CRSTBL {
    LONG n1;
    LONG n2;
};
// A maximal chain of segments: its range in the segment list, the node kinds at both
// ends (0 free end, ends - 1 at a branch node, 1 closed), the continuing arcs (strokes)
// and a tag (arc number, visited flag or label number).
struct CIMP_ARCTBL {
    LONG n1;
    LONG n2;
    LONG kind1;
    LONG kind2;
    LONG link1;
    LONG link2;
    LONG tag;
};
// A stroke: its range in the arc list.
struct CIMP_STROKE {
    LONG n1;
    LONG n2;
    LONG reserved[4];
};
// A connected group of arcs: its range in the label arc list and the box of its ends.
struct CIMP_VECLABEL {
    LONG n1;
    LONG n2;
    RECT rect;
    LONG reserved;
};
static_assert(sizeof(CIMP_TYTBL) == 8 && sizeof(CIMP_TXTBL) == 8 && sizeof(CIMP_CRSTBL) == 8, "8-byte tables");
static_assert(sizeof(CIMP_ARCTBL) == 28, "CIMP_ARCTBL is seven int32");
static_assert(sizeof(CIMP_STROKE) == 24, "CIMP_STROKE is six int32");
static_assert(sizeof(CIMP_VECLABEL) == 28 && offsetof(CIMP_VECLABEL, rect) == 8, "CIMP_VECLABEL layout");

// maxX > 0 gives maxX + 1 TX entries, else the largest x + 32. A negative x, or a positive
// maxX below the largest x, raises 0xE0002401.
PICTKIT_API void MakeTxTy(CIMP_TXTBL** tx, int* txCount, CIMP_TYTBL** ty, const CIMP_VECTOR* vecs, int n, int maxX);
PICTKIT_API void MakeCrs(CIMP_CRSTBL** crs, int* crsCount, const CIMP_TXTBL* tx, int txCount, const CIMP_TYTBL* ty,
                         CIMP_VECTOR* vecs, int n);
PICTKIT_API void MakeTxTyCrs(CIMP_CRSTBL** crs, int* crsCount, CIMP_TXTBL** tx, int* txCount, CIMP_TYTBL** ty,
                             CIMP_VECTOR* vecs, int n, int maxX);
// Removes segments that repeat an earlier one in either direction.
PICTKIT_API void DoubleDelete(CIMP_VECTOR* vecs, int* n, const CIMP_TXTBL* tx, int txCount, const CIMP_TYTBL* ty,
                              int resetMarks);
// Removes the segments whose start is their end.
PICTKIT_API void ZeroDelete(CIMP_VECTOR* vecs, int* n);
// Removes the segments marked -1.
PICTKIT_API void VecDelete(CIMP_VECTOR* vecs, int* n);
PICTKIT_API void MakeArc(CIMP_ARCTBL** arcs, int* narc, int** segList, CIMP_VECTOR* vecs, int n);
// cosLimit outside (0, 1) means 0.7.
PICTKIT_API void MakeStroke(CIMP_STROKE** strokes, int* nstroke, int** arcList, CIMP_ARCTBL* arcs, int narc,
                            int* segList, CIMP_VECTOR* vecs, int n, double cosLimit);
// The cosine of the angle between two segment ends pointing away from their meeting
// point, negated: 1 for two segments that continue each other straight; -1 when
// undefined (or not positive with positiveOnly).
PICTKIT_API double vec_kakudo_cos(int ref1, int ref2, const CIMP_VECTOR* vecs, int positiveOnly);
PICTKIT_API void MakeLabel(CIMP_VECLABEL** labels, int* nlabel, int** labelArcList, CIMP_ARCTBL* arcs, int narc,
                           int* segList, CIMP_VECTOR* vecs, int n);
// Zeroed memory from the run-time heap (calloc) and its release.
PICTKIT_API void* Alloc(unsigned count, unsigned size);
PICTKIT_API void Free(void* p);

// Acceptance limits of ApporoximateCircle; defaults 11.0, 0.6, 3.
struct CIMP_CIRCLE_PARAM {
    double min_radius;
    double max_error;   // largest mean square error per pixel of radius; 0 or less: no limit
    LONG min_sagitta;   // smallest height of an arc below a quarter turn over its chord
};
// A circle for the SVG dump; the library reads cx, cy and r only. The fit's error and
// turned angle are kept beside them for the caller.
struct CIMP_CIRCLE {
    LONG cx;
    LONG cy;
    LONG r;
    LONG reserved;
    double error;
    double angle;
};
static_assert(sizeof(CIMP_CIRCLE) == 32 && offsetof(CIMP_CIRCLE, error) == 16, "CIMP_CIRCLE layout");

// 1 when the points form an acceptable circular arc. The outputs are written as far as
// the tests got, also when the result is 0; param null means the defaults.
PICTKIT_API int ApporoximateCircle(POINT* centre, int* radius, double* error, double* angle, const POINT* points,
                                   int n, const CIMP_CIRCLE_PARAM* param);
PICTKIT_API void ApporoximateCircleParamSet(CIMP_CIRCLE_PARAM* param);

// Dumps for inspection. A file that cannot be written raises 0xE0002411; an invalid index
// in a table is reported in the file and raises 0xE0002402.
// SVG when the extension is "svg" (any case), else the text table (circles unused).
PICTKIT_API void DumpVector(const char* path, const CIMP_VECTOR* vecs, int n, const CIMP_CIRCLE* circles, int nc);
PICTKIT_API void PrintVector(FILE* fp, const CIMP_VECTOR* vecs, int n);
PICTKIT_API void DumpArc(const char* path, const CIMP_ARCTBL* arcs, int narc, const int* segList,
                         const CIMP_VECTOR* vecs, int nvec);
PICTKIT_API void DumpStroke(const char* path, const CIMP_STROKE* strokes, int nstroke, const int* arcList,
                            const CIMP_ARCTBL* arcs, int narc, const int* segList, const CIMP_VECTOR* vecs, int nvec);
PICTKIT_API void DumpLabel(const char* path, const CIMP_VECLABEL* labels, int nlabel, const int* labelArcList,
                           const CIMP_ARCTBL* arcs, int narc, const int* segList, const CIMP_VECTOR* vecs, int nvec);

}  // namespace CImpMatrix
