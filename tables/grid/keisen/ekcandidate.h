// Ruled-line candidates: the page is turned into a label map of horizontal and one of
// vertical candidates (connected groups of line-like pixels), which are then split, merged,
// checked for clean edges on the grey page and pruned.
//
// Candidate flags (LABELITEM::flags): bits 0-1 the direction (1 horizontal, 2 vertical),
// 0x04 holds line-plane pixels, 0x08 holds edge-plane pixels, 0x10 (with 0x08) the edge
// pixel had a non-zero low nibble. Label -1 deleted, -2 rejected by the flat-line check.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "eklabeling.h"
#include "extractkeisen.h"
#include "hrimageinfo.h"
#include "makehyouresult.h"

#define CAND_DIR_MASK 0x03
#define CAND_CLASS4 0x04
#define CAND_CLASS8 0x08
#define CAND_CLASS_MASK 0x0C
#define CAND_LOW_NIBBLE 0x10

#define CAND_OK 0
#define CAND_NO_MEMORY 1
#define CAND_THREAD_FAILED 14

// The work planes of one call, in one zeroed allocation. Byte planes have rows of
// S = (W + 3) / 4 * 4 bytes.
struct CANDPLANES {
    int32_t width;
    int32_t height;
    size_t size;            // max(W, H) * 4 + 5 * S * H + half plane
    uint8_t* base;
    const uint8_t* colour;  // the character-erased colour page
    uint8_t* linePlane;     // line binarization, then the class flags
    uint8_t* edgePlane;     // secondary binarization, then scratch
    uint8_t* searchMask;    // 7 where lines may be sought
    uint8_t* halfPlanes;    // 2 * S * H bytes of work space
    int32_t* profile;       // max(W, H) integers of work space
    uint8_t* halfPlane;     // half-size page, rows padded to 4
    HRLINESHARE* lineShare; // the line planes' work both directions share; null: none
};

size_t cand_planes_size(int width, int height);

// The stage: 0, 1 no memory, a label-map code (8 the label limit) or 14 a failed thread
// operation. On failure both maps are freed; with fewer than two candidates in a direction
// both come back empty.
int ExtractKeisenCandidate(const HRIMAGEINFO* info, const LABELMAP* charMap, LABELMAP* hMap, LABELMAP* vMap,
                           const WORKKEISEN* hDots, int hCount, const WORKKEISEN* vDots, int vCount,
                           const KEISENPARAM* kp, const KEISENAREA* area, const uint8_t* eraseMap);
int ExtractCandidateDir(HRIMAGEINFO* info, const LABELMAP* charMap, LABELMAP* map, const WORKKEISEN* dots,
                        int dotCount, CANDPLANES* planes, const KEISENPARAM* kp, int d);

void BuildSearchMask(const HRIMAGEINFO* info, const LABELMAP* charMap, const KEISENAREA* area,
                     const uint8_t* eraseMap, uint8_t* mask);
// The search region of a direction's pass.
HRRECT cand_search_region(const HRIMAGEINFO* info, const KEISENPARAM* kp);
// Keeps runs of at least n non-zero bytes along the direction, bridging one gap of up to
// g + 1 bytes. `scratch`, when given, holds the region's bytes (its columns are then
// scanned as rows of a transposed copy).
void FilterRuns(uint8_t* plane, int stride, const HRRECT* region, int n, int g, int d, uint8_t* scratch = nullptr);
void EraseDottedBands(uint8_t* edge, int stride, int width, int height, const WORKKEISEN* dots, int count,
                      const KEISENPARAM* kp, int d);
void ClearAroundLongRuns(const uint8_t* line, uint8_t* edge, int stride, int width, int height, const HRRECT* region,
                         const KEISENPARAM* kp, int d, uint8_t* scratch = nullptr);
// rows: null, or one byte per row of the class plane: CAND_CLASS4 or CAND_CLASS8 where the
// row may hold a pixel of that class, CAND_ROW_LONE4 where it may hold class 4 without
// class 8 (a row without the bit holds no such pixel). CloseAcrossGaps keeps them so.
#define CAND_ROW_LONE4 0x01
void CloseAcrossGaps(uint8_t* line, uint8_t* scratch, int stride, int width, int height, const HRRECT* region, int d,
                     uint8_t* rows = nullptr);
int LabelCandidatePixels(const uint8_t* line, int stride, LABELMAP* map, const HRRECT* region, int c,
                         const KEISENPARAM* kp, int d, const uint8_t* rows = nullptr);
int cand_compare_h(const void* a, const void* b);
int cand_compare_v(const void* a, const void* b);

// Flat-line check.
struct FLATSEG {
    int32_t index;
    int32_t first;
    int32_t last;
    int32_t rowMin;
    int32_t rowMax;
};
static_assert(sizeof(FLATSEG) == 20, "FLATSEG is 20 bytes");

struct FLATPOS {
    int32_t lastRow, firstRow;
    int32_t upper, lower;
    int32_t edgeA, innerA, edgeB, innerB;
    int32_t* choiceA;
    int32_t* scoreA;
    int32_t bestScoreA, bestOffsetA;
    int32_t* choiceB;
    int32_t* scoreB;
    int32_t bestScoreB, bestOffsetB;
    int32_t traceA, traceB;
    int32_t upperT, lowerT;
    int32_t consistentA, consistentB;
};

struct FLATWORK {
    LABELITEM* cand;
    int32_t start;
    int32_t count;
    int32_t capacity;
    int32_t bandMax;
    uint8_t* base;
    size_t size;
    FLATPOS* positions;
    int32_t bestSeg[2];
    int32_t segCount[2];
    FLATSEG* segs[2];
    int32_t segCapacity[2];
    int32_t failed;  // a segment array could not grow
};

struct FLATTHREADARG {
    const HRIMAGEINFO* info;
    LABELMAP* map;
    int first;
    int count;
    const KEISENPARAM* kp;
    int d;
    int classMask;
    int index;
    int workers;
    pthread_mutex_t* startLock;
    int failed;  // a segment could not be stored
};

// 1 success, 0 failure. *failure (optional) tells apart: 1 no memory, 14 a lock or join.
int chkFlatLabel(const HRIMAGEINFO* info, LABELMAP* map, int first, int count, const KEISENPARAM* kp, int d,
                 int classMask, int* failure = nullptr);
int chkFlatLabelThread(FLATTHREADARG* arg);
int chkFlatLabelOne(const HRIMAGEINFO* info, LABELMAP* map, LABELITEM* cand, const KEISENPARAM* kp, FLATWORK* work,
                    int d, int classMask);
int flat_work_init(FLATWORK* work, int capacity, int bandMax);
void flat_work_reset(FLATWORK* work);
void flat_work_free(FLATWORK* work);
// The thread creation the check uses (tests replace it).
extern int (*flat_thread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Splitting, merging and filtering.
int SplitAtValleys(const HRIMAGEINFO* info, LABELMAP* map, int d);
int FindValley(const HRIMAGEINFO* info, LABELMAP* map, int index, int d, HRRECT* first, HRRECT* second);
int SplitLabel(LABELMAP* map, int index, const HRRECT* first, const HRRECT* second);
void MergeNested(const HRIMAGEINFO* info, LABELMAP* map, const KEISENPARAM* kp, int d);
void MergeCollinear(const HRIMAGEINFO* info, LABELMAP* map, const KEISENPARAM* kp, int classMask, int d);
// MergeCollinear without its flattening (the items joined and deleted, no pixel read).
void MergeCollinearItems(LABELMAP* map, const KEISENPARAM* kp, int classMask, int d);
void MergeParallel(const HRIMAGEINFO* info, LABELMAP* map, const KEISENPARAM* kp, int d);
void MergeBoxes(LABELITEM* a, const LABELITEM* b, int mode, int d);
int CanJoin(const LABELITEM* a, const LABELITEM* b, const KEISENPARAM* kp, int d);
int IsNestedShort(const LABELITEM* a, const LABELITEM* b, const KEISENPARAM* kp, int d);
int CheckParallelPair(const HRIMAGEINFO* info, const LABELMAP* map, const LABELITEM* q, const LABELITEM* p,
                      const KEISENPARAM* kp, int d);
int IsMostlyBlack(const LABELMAP* map, const LABELITEM* cand, const HRIMAGEINFO* info, int percent);
int CountColour(const HRIMAGEINFO* info, const HRRECT* rect, int colour);
void TouchesCharacters(const LABELITEM* cand, const LABELMAP* charMap, int areaSmall, int window, int d, int* large,
                       int* small);
void CountContrastPositions(const HRIMAGEINFO* info, const LABELITEM* cand, int contrastMin, int d, int* without,
                            int* with);
// table: null, or a relabelling (labels 1 .. tableCount) the pixels are read through.
int IsAreaBorder(const HRIMAGEINFO* info, const LABELMAP* map, const LABELITEM* cand, const KEISENPARAM* kp, int d,
                 const int32_t* table = nullptr, int32_t tableCount = 0);

// Vertical candidates between horizontal lines.
struct HLINEREF {
    int32_t id;
    int32_t x1, y1, x2, y2;
    int32_t pos;
    int32_t isLong;
};
static_assert(sizeof(HLINEREF) == 28, "HLINEREF is 28 bytes");

struct TABLEROW {
    int32_t id;
    int32_t upperId, lowerId;
    int32_t upperPos, lowerPos;
    int32_t x0, y0, x1, y1;
    int32_t x0b;
    int32_t upperTop;
    int32_t x1b;
    int32_t lowerBottom;
    int32_t minOverlap;
    int32_t reach;
    int32_t upperLeftEnd, upperRightEnd, lowerRightEnd, lowerLeftEnd;
};
static_assert(sizeof(TABLEROW) == 76, "TABLEROW is 76 bytes");

struct VLINEREF {
    int32_t id;
    int32_t x1, y1, x2, y2;
    int32_t row;
};
static_assert(sizeof(VLINEREF) == 24, "VLINEREF is 24 bytes");

int CheckVerticalInRows(const HRIMAGEINFO* info, LABELMAP* hMap, LABELMAP* vMap, const WORKKEISEN* hDots, int hCount,
                        const WORKKEISEN* vDots, int vCount, const KEISENPARAM* kp);
int FindRowsBelow(const HLINEREF* list, int upper, int length, int a, int b, int start, TABLEROW** rows,
                  int* rowCount, const KEISENPARAM* kp);
int FindRowOf(const VLINEREF* v, const TABLEROW* rows, int rowCount, int gapReach);
int MatchingRows(const HRIMAGEINFO* info, const LABELMAP* map, int index, int x0, int x1, int* first, int* last);
