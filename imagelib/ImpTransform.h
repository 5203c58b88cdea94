// Geometric correction and edges of the image class library: affine and bilinear maps
// estimated from point pairs and applied to images, rotation by any angle, shrinking of
// 1-bit images by OR, a robust straight-line fit and Canny edges.
//
// Maps go from destination coordinates to source coordinates. The image functions throw
// CImpException; the estimators and the line fit report by their return value.
#pragma once

#include "ImpImage.h"

namespace CImpMlqUty {

// source x = a x + b y + e, source y = c x + d y + f.
struct AffineParam {
    double a, b, c, d, e, f;
};
static_assert(sizeof(AffineParam) == 48, "six doubles");

// source x = g x y + a x + b y + e, source y = h x y + c x + d y + f.
struct PseudoAffineParam {
    double g, a, b, h, c, d, e, f;
};
static_assert(sizeof(PseudoAffineParam) == 64, "eight doubles");

// (x, y) in the destination maps to (tx, ty) in the source.
struct RelPoint {
    int32_t x, y, tx, ty;
};
static_assert(sizeof(RelPoint) == 16, "four 32-bit fields");

// Least-squares affine map of n pairs (exact for three); 0 leaves the identity.
PICTKIT_API int affine_suitei(const RelPoint* pairs, long n, AffineParam* param);
// The bilinear map through exactly four pairs; 0 (degenerate) leaves param as it was.
PICTKIT_API int pseudo_affine_param(const RelPoint* pairs, PseudoAffineParam* param);
// pts[0] are the destination points, pts[1] the source points they map to.
PICTKIT_API int pseudo_affine_param(const POINT (*pts)[4], PseudoAffineParam* param);
// Angle (as its tangent) and scales of a rotation-and-scale map; 0 when a or d is not positive.
PICTKIT_API int rotation_param(double* angle, double* scaleX, double* scaleY, const AffineParam& param);

// Resamples src into the rectangle of dst (null: all of dst); dst exists at src's depth.
// Outside src, mode 0 takes the nearest border pixel (1-bit: unchanged), 1 leaves dst, 3
// writes fill (white: unchanged; 1-bit: black for a non-zero fill), others write black.
// A 1-bit dst only ever gains black pixels.
PICTKIT_API void PseudoAffineTransform(CImpImage& dst, const CImpImage& src, const PseudoAffineParam& param,
                                       const RECT* rect, long mode, long fill);
PICTKIT_API void AffineTransform(CImpImage& dst, const CImpImage& src, const AffineParam& param, const RECT* rect,
                                 long mode, long fill);

}  // namespace CImpMlqUty

namespace CImpRotate {

// dst = src turned by angle radians onto a white canvas that holds all of it; mode and fill
// as for the transforms (1-bit: modes 2, others and 3 with a non-zero fill paint the
// canvas outside the image black).
PICTKIT_API void Rotate(CImpImage& dst, const CImpImage& src, double angle, long mode, long fill);

}  // namespace CImpRotate

namespace CImpReduce {

// 1-bit src shrunk by factor 2 .. 8: a pixel is black when any pixel of its block is.
PICTKIT_API void ReduceOr(CImpImage& dst, const CImpImage& src, long factor);

}  // namespace CImpReduce

namespace ImpMlqLine {

struct mlq_limit {
    double max_variance;    // accepted mean squared vertical residual
    double reject_factor;   // rejection distance in standard deviations
    double min_keep_ratio;  // share of the points that must remain (never fewer than 5)
};
static_assert(sizeof(mlq_limit) == 24, "three doubles");

// {1.0, 2.5, 0.6}, used for a null limit.
PICTKIT_API extern const mlq_limit mlq_default_limit;

// y = a x + b through the points, outliers rejected: 0 with a and b set, 1 when no line
// is acceptable (a and b untouched), 0xC0000008 when memory ran out.
PICTKIT_API long mlq_line(const int (*pts)[2], int n, double* a, double* b, const mlq_limit* limit = nullptr);
PICTKIT_API long mlq_line(const POINT* pts, int n, double* a, double* b, const mlq_limit* limit = nullptr);

}  // namespace ImpMlqLine

namespace CImpEdge {

// 1-bit edge image (black = edge) of an 8-bit image; high <= 0 takes Otsu's threshold of
// the suppressed magnitudes. A pixel is strong above high and grows into pixels above low.
PICTKIT_API void canny_edge_detector(CImpImage& dst, CImpImage& src, int high, int low);

}  // namespace CImpEdge
