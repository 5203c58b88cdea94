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

// A zero-filled work block from the global heap (left as it comes when the step writes it
// before reading it), released with the scope; p is null when the allocation failed (the
// step then logs "MemoryAllocate" and answers -2).
struct HeapBlock {
    unsigned char* p;
    explicit HeapBlock(size_t bytes, bool zeroed = true);
    ~HeapBlock();
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
};
int MemoryError();  // logs "MemoryAllocate", returns -2

// 1.5 mm on the reduced page, set by every GetEdgeV2 call; read by the backward picker on
// the same thread.
CROP_THREAD_STATE int32_t g_EdgeBack1_5mm;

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

// ---- the T3360 path ----
// Reference profiles of a page: rows 2 and H - 3, columns 2 and W - 3, channel-planar.
struct T3360Refs {
    const unsigned char *top, *bottom, *left, *right;
};
int T3360_GetMiniImg(const ImageRecord* source, ImageRecord* output);
// out: 2W + 2H bytes (W, H times the channels): top, bottom, left, right.
void T3360_MakeStdData(const ImageRecord* image, unsigned char* out);
T3360Refs T3360_Refs(const ImageRecord* image, const unsigned char* stdData);
void T3360_RefColumns(const ImageRecord* image, int xl, int xr, unsigned char* outL, unsigned char* outR);
int T3360_GetEdgeH(const ImageRecord* image, const T3360Refs& refs, size_t rowSize, size_t colSize, int pass,
                   EdgeList& side, int thickPaper);
int T3360_GetEdgeV(const ImageRecord* image, const T3360Refs& refs, const unsigned char* innerL,
                   const unsigned char* innerR, int xl, int xr, int pass, EdgeList& topBottom, int thickPaper);
int T3360_GetEdgeV(const ImageRecord* image, const unsigned char* topRef, const unsigned char* ref1,
                   const unsigned char* ref2, EdgeList& topBottom, int thickPaper);
int T3360_RmvEdgeV(const ImageRecord* image, EdgeList& topBottom, const EdgeList& side);
int T3360_ChkDocShort(const ImageRecord* image, const T3360Refs& refs, size_t rowSize, size_t colSize,
                      int32_t* flags);
// Gradient damping of the column search (exposed for its zone table).
int T3360_ZoneDamp(int g, int g1, int g2, int row, int height, int xdpi);
int T3360_TopThreshold(int row, int xdpi, int thickPaper);

// The first method's first edge search in T3360Mode for one pass; stdData holds the four
// reference profiles and then 2H bytes for the two reference columns.
struct T3360Seam {
    int (*FirstSearch)(ImageRecord* reduced, unsigned char* stdData, int coarse, EdgeList& side, EdgeList& topBottom,
                       int thickPaper);
};
extern T3360Seam g_t3360;
int T3360_FirstSearch(ImageRecord* reduced, unsigned char* stdData, int coarse, EdgeList& side, EdgeList& topBottom,
                      int thickPaper);

// ---- the second method and the combined mode ----
int GetSkewAngle(const EdgeList& side, const EdgeList& topBottom, int fine, DocLine lines[4], double* skew);
int CheckDstSize(const ImageRecord* full, const CropPoint corners[4]);  // 0 or -4
int GetDocPos2(ImageRecord* full, ImageRecord* reduced, ScanInfo* scan, DocPosition* result, int thickPaper);
int GetDocPosNonSepareteMode(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result);

// ---- multi-document areas ----
constexpr int32_t kNoLeft = 65535, kNoRight = -1;  // grid sentinels (x for rows, y for columns)
int GetEdgeH_ForMulti(ImageRecord* reduced, const unsigned char* stdData, EdgeList& rowGrid);
int GetEdgeV_ForMulti(ImageRecord* reduced, const unsigned char* stdData, EdgeList& colGrid);
bool GetPartArea(const EdgeList& rowGrid, const EdgeList& colGrid, DocPosition* area);  // false: none
void SetAreaOvs(const ImageRecord* reduced, std::vector<DocPosition>& areas, double marginMm,
                std::vector<double>& bottomMm);
int GetDocProcArea(ImageRecord* reduced, ScanInfo* scan, DocProcArea* areas);
void SortDocProcArea(DocProcArea* areas);

// ---- cutting ----
int CropImg(ImageRecord* source, CropParam* position, ImageRecord* destination);
int CropImg2(ImageRecord* source, CropParam* position, ImageRecord* destination);
void GetCropPrm2(ImageRecord* source, CropParam* position, ImageRecord* output);
void WhitenCorners(ImageRecord* image);

}  // namespace crop
