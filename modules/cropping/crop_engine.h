// The document-position engine of the cropping module: edge points, the lines fitted to
// them, the checks on the found document, and the cut. Internal to the module; the
// position drivers reach the search and the crop calls through crop::g_engine.
#pragma once

#include <cstdint>
#include <vector>

#include "crop_geometry.h"
#include "crop_module.h"

namespace crop {

// One edge point: x the column, y the row (positive), side 0 left, 1 bottom, 2 right,
// 3 top; work is scratch space of the line steps (a distance).
struct EdgePoint {
    int32_t x, y, side, work;
};
enum { kSideLeft = 0, kSideBottom = 1, kSideRight = 2, kSideTop = 3 };
// Points in the order found; steps remove points in place and keep the order of the rest.
using EdgeList = std::vector<EdgePoint>;

// A zero-filled work block from the global heap, released with the scope; p is null when
// the allocation failed (the step then logs "MemoryAllocate" and answers -2).
struct HeapBlock {
    unsigned char* p;
    explicit HeapBlock(size_t bytes);
    ~HeapBlock();
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
};
int MemoryError();  // logs "MemoryAllocate", returns -2

// 1.5 mm on the reduced page, set by every GetEdgeV2 call; read by the backward picker.
extern int32_t g_EdgeBack1_5mm;

// ---- edge search ----
int GetEdgeH1(const ImageRecord* page, const unsigned char* stdData, int coarse, EdgeList& side);
int GetEdgeV1(const ImageRecord* page, const unsigned char* stdData, int coarse, EdgeList& topBottom);
int CheckRecieptSize(int coarse, const EdgeList& side, const EdgeList& topBottom);
int CopyEdgePnt(const ImageRecord* page, const EdgeList& side, const EdgeList& topBottom, EdgeList& sideCopy,
                EdgeList& topBottomCopy, int thickPaper, int shineSide);
int RmvBadEdge(EdgeList& side, EdgeList& topBottom, const DocLine lines[4]);
int GetEdgeH2(const ImageRecord* page, EdgeList& side, int thickPaper);
int GetEdgeV2(const ImageRecord* page, EdgeList& topBottom, int deleteMissing, int thickPaper, int shineSide);

struct EdgePick {
    int position;  // -1 when there is no extremum
    int value;     // largest |d|, -1 when there is no extremum
    bool found;    // bottom rule: a difference below -32 was seen
};
// d: `channels` difference profiles of n values each, one after another.
EdgePick PickEdgeForward(const int32_t* d, int n, int channels);
EdgePick PickEdgeBackward(const int32_t* d, int n, int channels, bool bottomRule);

// ---- line fitting and checks ----
struct HoughPeak {
    int votes, angle, rho;  // angle in tenths of a degree, 0 .. 1799 before normalisation
};
// Lines (0 to 4) from edge points, or -2; skew written when at least one line is found.
int GetStraightLine(const EdgeList& topBottom, const EdgeList& side, bool fine, DocLine lines[4], double* skew,
                    double scale, int size);
// The grouping, selection and conversion of GetStraightLine on a given peak table (strongest
// first, as voting leaves it); the point counts weight the receipt skew.
int LinesFromPeaks(const std::vector<HoughPeak>& peaks, bool fine, DocLine lines[4], double* skew, double scale,
                   int sidePoints, int topBottomPoints);
int CheckBigSkew(const ImageRecord* page, const CropPoint corners[4]);
int ThickPaperSideCheck(const ImageRecord* page, const DocLine lines[4], const CropPoint corners[4]);
int CheckVertSLs(const ImageRecord* page, const DocLine lines[4], const CropPoint corners[4], CropPoint* left,
                 CropPoint* right);
bool ChippedLengthCheck(const ImageRecord* page, const CropPoint corners[4], double skew);
int ModOutLine4(const ImageRecord* page, EdgeList& sideCopy, EdgeList& topBottomCopy, DocLine lines[4]);
int RmvBadEdge2(const ImageRecord* page, EdgeList& side, EdgeList& topBottom);
int ModSkewLine4(const ImageRecord* page, EdgeList& points, DocLine& line);
void AdjustDocLine(const ImageRecord* page, DocLine lines[4]);
// Moves a line parallel through the point at column x, row `row`.
void MoveLineThrough(DocLine& line, int32_t x, int32_t row);

// ---- the first search method ----
int GetDocPos(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result, int thickPaper,
              int shineSide);

// The T3360 path's first edge search (standard data, both scans, the clean-up) for one pass;
// built with that path, answers -4 until then.
struct T3360Seam {
    int (*FirstSearch)(ImageRecord* reduced, int coarse, EdgeList& side, EdgeList& topBottom, int thickPaper);
};
extern T3360Seam g_t3360;

// ---- cutting ----
int CropImg(ImageRecord* source, CropParam* position, ImageRecord* destination);
int CropImg2(ImageRecord* source, CropParam* position, ImageRecord* destination);
void GetCropPrm2(ImageRecord* source, CropParam* position, ImageRecord* output);
void WhitenCorners(ImageRecord* image);

}  // namespace crop
