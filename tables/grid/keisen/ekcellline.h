// Ruled lines from candidates: every candidate is cut at the candidates that cross it into
// cell lines, each cell line is judged segment by segment on the pages around it, cell
// lines that belong together are joined, and the result becomes WORKKEISEN lines. Also the
// dotted-line stage, the pseudo border lines and the driver that runs the whole extraction.
//
// "Along" is x for horizontal (direction 1) and y for vertical (direction 2) lines, "across"
// the other axis.
#pragma once

#include <stdint.h>

#include "eklabeling.h"
#include "extractkeisen.h"
#include "hrimageinfo.h"
#include "makehyouresult.h"

// ---------------------------------------------------------------------------------------
// Cell lines.

struct CELLLINE {
    int32_t candidate;  // label of its candidate; -1 once joined into another cell line
    int32_t bx1, by1, bx2, by2;
    int32_t lx1, ly1, lx2, ly2;
    int32_t cellClass;
    int32_t cellClass2;
    int32_t savedClass;
    double lineThickness;
    int32_t direction;
    int32_t fewCrossings;
    int32_t whole;
    int32_t startCross, endCross;
    int32_t startConnected, endConnected;
    int32_t startFlagA, startFlagB, endFlagA, endFlagB;
    int32_t sampleFlag;
    int32_t class4ByCount;
};

struct CELLLINELIST {
    LABELMAP* map;  // the candidates it is cut from
    int32_t count;
    CELLLINE* lines;
    int32_t capacity;
};

#define CELLLINE_GROWTH 20
#define CELLLINE_MAX_SEGMENTS 100

// Work buffer of the segment classifier: one entry per profile line.
struct SEGPROFILE {
    double black[100];
    double grey[100];
    double flips[100];
    double greyStep[100];
    double colourStep[100];
    double step[100];
    double cumStep[100];
    double curv[100];
    uint8_t cls[100];
    uint8_t mark[100];
};
static_assert(sizeof(SEGPROFILE) == 6600, "SEGPROFILE is 6600 bytes");

// Outputs of one segment.
struct SEGRESULT {
    int32_t segClass;  // 1 line, 3 dark band, 4 faint line or edge, 5 nothing
    int32_t alongStart, alongEnd;
    int32_t centre;
    int32_t thickness;
    int32_t secondRunLight;
    int32_t lastChangeLight;
};

// The pages a segment is judged on.
struct SEGPAGES {
    const uint8_t* colour;  // rows of (3 W + 3) / 4 * 4 bytes, blue, green, red
    const uint8_t* grey;    // rows of (W + 3) / 4 * 4 bytes
    const uint8_t* bits;    // 1 bit per pixel, rows of (W + 7) / 8 bytes; may be null
    int32_t width, height;
};

// Segment (x1, y1, x2, y2) of the cell line with the profile window w0 .. w1 across.
void ClassifySegment(const SEGPAGES* pages, const CELLLINE* line, int x1, int y1, int x2, int y2, int w0, int w1,
                     SEGRESULT* out, SEGPROFILE* prof);
// Pattern of the classes cls[0 ..] (line i is across position base + i) over r0 .. r1.
struct PATTERNOUT {
    int32_t first, last;  // across positions
    int32_t secondRunLight, lastChangeLight;
};
int ReadPattern(const CELLLINE* line, int r0, int r1, const uint8_t* cls, int base, int light, PATTERNOUT* out);
// 1 with *pos the edge the line goes to, or 0.
int FindEdgeLine(const CELLLINE* line, int a, int b, const uint8_t* mark, const double* curv, int base, int* pos);
void CheckCellLineEnds(const HRIMAGEINFO* info, CELLLINE* line, int gapReach, const KEISENPARAM* kp, int d);
int TraceContinuity(const HRIMAGEINFO* info, int from, int to, int lo, int hi, int colour, int limit, int d);
void ClearOutsideRects(uint8_t* bits, int width, int x0, int y0, int x1, int y1, const KEISENAREA* area);
int IsClass8Only(const LABELITEM* item);

int ExtractCellLine(const HRIMAGEINFO* info, CELLLINELIST* h, CELLLINELIST* v, const KEISENAREA* area,
                    const KEISENPARAM* kp);
int SplitCandidate(const HRIMAGEINFO* info, const LABELMAP* map, int index, const LABELMAP* other, CELLLINELIST* list,
                   const KEISENPARAM* kp, int d);
void EvaluateCellLines(const HRIMAGEINFO* info, CELLLINELIST* list, uint8_t* work, const KEISENAREA* area,
                       const KEISENPARAM* kp, int d);
void EvaluateCellLine(const HRIMAGEINFO* info, CELLLINE* line, const CELLLINE* prev, uint8_t* work,
                      const KEISENAREA* area, const KEISENPARAM* kp, int d);
void LocalBinarize(const HRIMAGEINFO* info, uint8_t* work, int a, int b, int lo, int hi, const KEISENPARAM* kp, int d);
void MergeCellLines(CELLLINELIST* list, const KEISENPARAM* kp, int d);
int SameLineTest(const CELLLINE* a, const CELLLINE* b, int reach);
void JoinParallel(CELLLINELIST* list, const KEISENPARAM* kp, int d);
int NearParallelTest(const CELLLINE* a, const CELLLINE* b, const KEISENPARAM* kp, int d);
void JoinTouching(CELLLINELIST* list, const KEISENPARAM* kp, int d);
void JoinCellLines(CELLLINE* a, CELLLINE* b, int parallel, int d);
// Appends a copy; 0, or 1 when the array could not grow.
int AppendCellLine(CELLLINELIST* list, const CELLLINE* line);
void FreeCellLineList(CELLLINELIST* list);

// ---------------------------------------------------------------------------------------
// Ruled lines.

int AssembleRuledLines(const CELLLINELIST* h, const CELLLINELIST* v, int* hCount, WORKKEISEN** hLines, int* vCount,
                       WORKKEISEN** vLines, const HRREGION* region, const KEISENPARAM* kp);
int CellLinesToRuledLines(const CELLLINELIST* list, int* count, WORKKEISEN** lines, const KEISENPARAM* kp);
int CountStackedShortLines(const CELLLINELIST* list, int index, int cls, int limit);
// 0 when the cell line gives no record (class 5).
int CellLineToWork(const CELLLINE* line, WORKKEISEN* out, const KEISENPARAM* kp);
int MergeCollinearLines(int* count, WORKKEISEN* lines, const KEISENPARAM* kp, int d);
// Relation of line a to line b in a merge: 0 none, 1 or 2 join, -1 trim b, -2 trim a.
int LineRelation(const WORKKEISEN* a, const WORKKEISEN* b, const KEISENPARAM* kp, int d);
// Appends one record with index = its position; 0, or 1 when the array could not grow.
int AppendWorkLine(int* count, WORKKEISEN** lines, const WORKKEISEN* line);

// ---------------------------------------------------------------------------------------
// Dotted lines.

#define DOT_INK 0x01
#define DOT_PAPER 0x02
#define DOT_H 0x04
#define DOT_V 0x08

struct DOTREF {
    LABELITEM* item;
    int32_t pos;
    int32_t number;
};

struct DOT {
    int32_t ref;
    int32_t chainId;
    int32_t prev, next;
    int32_t x1, y1, x2, y2;
};

struct DOTTEDLINE {
    int32_t x1, y1, x2, y2;
    int32_t thickness;
    int32_t head;
    int32_t pitch;
    int32_t meanLength;
    int32_t meanCross;
    int32_t score;
    int32_t tail;     // last dot of the chain
    int32_t dropped;  // joined into another line
};

// The dots and chained lines of one direction (steps up to the score), for the stage and
// its tests.
struct DOTSET {
    int32_t dotCount;
    DOTREF* refs;
    DOT* dots;
    int32_t lineCount;
    DOTTEDLINE* lines;
};

// The page map's items end compacted, and its pixels renumbered to match unless the caller
// is about to free the map (pixelsDiscarded), which spares a pass over every pixel.
int ExtractTensen(const HRIMAGEINFO* info, LABELMAP* pageMap, int* hCount, WORKKEISEN** hLines, int* vCount,
                  WORKKEISEN** vLines, const KEISENAREA* area, const uint8_t* eraseMap, const KEISENPARAM* kp,
                  bool pixelsDiscarded = false);
// Dot selection to scoring and merging, into one set per direction. 0, or 1 when memory ran out.
int CollectDottedLines(const HRIMAGEINFO* info, LABELMAP* pageMap, const KEISENAREA* area, const uint8_t* eraseMap,
                       const KEISENPARAM* kp, DOTSET* h, DOTSET* v, bool pixelsDiscarded = false);
void FreeDotSet(DOTSET* set);

// ---------------------------------------------------------------------------------------
// Pseudo lines and the driver.

int AddPseudoLines(int hCount, const WORKKEISEN* hLines, int* vCount, WORKKEISEN** vLines, const KEISENAREA* area,
                   const KEISENPARAM* kp);

// The whole ruled-line extraction of a page whose image information is built. The arrays
// (zero and null on entry) hold what was found, also after a failure; the caller frees them
// with ocr_mem_free. 0, 1 no memory, or a stage's code. paintPages: the colour and grey
// pages the record points to are the caller's own, writable, the grey made from the colour
// by table_grey_row; the character erasure then paints them in place (and remakes the grey
// of what it painted) instead of copies of them.
int ExtractKeisen(const HRIMAGEINFO* info, int* hCount, WORKKEISEN** hLines, int* vCount, WORKKEISEN** vLines,
                  bool paintPages = false);
