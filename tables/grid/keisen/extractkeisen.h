// Ruled-line extraction of the second engine: the lengths and limits of every stage, and
// the part of the page the stages search. Every stage measures in working-image pixels.
#pragma once

#include <stdint.h>

#include "hrimageinfo.h"

// Lengths and limits, filled once per extraction from the working resolution and the
// settings of SetTableExtractParam.
struct KEISENPARAM {
    int32_t dpi;
    int32_t len0035;
    double niblackK;
    int32_t window;
    int32_t window2;
    int32_t window3;
    int32_t contrastMin;
    int32_t count5;
    int32_t lenP5;
    int32_t lenP5x4;
    int32_t lenP6;
    int32_t runLenMin;
    int32_t runGapMax;
    int32_t charSideMax;
    int32_t charSideLimit;
    int32_t charSideMin;
    int32_t charAreaMax;
    int32_t charAreaSmall;
    int32_t charAreaMin;
    int32_t charAspectMin;  // percent
    int32_t lineAspectMax;  // percent
    int32_t lineClearance;
    int32_t len3P5;
    int32_t cellSpan;
    int32_t lenP4;
    int32_t len0100;
    int32_t len0250;
    int32_t groundSizeA;
    int32_t len0350;
    int32_t groundSizeB;
    int32_t len0250b;
    int32_t len0010;
    int32_t len0025;
    int32_t len0500;
    int32_t areaSmall;
    int32_t shortLen;
    int32_t mergeGap;
    int32_t mergeOverlap;
    int32_t crossLen;
    int32_t joinGap;
    int32_t crossReach;
    int32_t alignTol;
    int32_t endReach;
    int32_t gapReach;
    int32_t thickTol;
    int32_t sampleMargin;
    int32_t sampleMargin2;
    int32_t segmentLen;
    int32_t endTrim;
    int32_t endTol;
    int32_t pseudoLen;
    int32_t pseudoTol;
    int32_t pseudoOverhang;
    int32_t pseudoOverlap;
    int32_t dotSizeMin;
    int32_t dotThickMax;
    int32_t dotLenMin;
    int32_t dotLenMax;
    int32_t dotGapMin;
    int32_t dotGapMax;
    int32_t dotChainMin;
    int32_t dotStackReach;
    int32_t dotStackSize;
};

// The part of the page that is searched, inclusive, and the bands outside it.
struct KEISENAREA {
    int32_t xmin;  // region's left edge - 1, not below 0
    int32_t ymin;
    int32_t xmax;  // region's right edge + 1, not above width - 1
    int32_t ymax;
    int32_t outsideCount;
    HRRECT* outside;  // top, bottom, left and right band
    int32_t topCount;
    int32_t bottomCount;
    int32_t leftCount;
    int32_t rightCount;
};

// Fills the block from the image information's parameters and the process-wide settings.
void InitKeisenParam(KEISENPARAM* kp, const HRIMAGEPARAM* param);
// Lengths of the block: round(L inches) given as a = 2000 L, and P in 1/200 inch.
int32_t keisen_round_length(int32_t a, int32_t dpi);
int32_t keisen_round_setting(int32_t p, int32_t dpi);

// Fills the area from the record's region and allocates its four outside bands. 0, or 1
// when memory ran out (nothing is then held).
int InitKeisenArea(KEISENAREA* area, const HRIMAGEINFO* info);
// Releases the bands and zeroes the area; null is accepted.
void FreeKeisenArea(KEISENAREA* area);
