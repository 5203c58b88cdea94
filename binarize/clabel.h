// Run-based labelling of the connected black components of a 1-bit image (rows most
// significant bit first, 1 = black). clabel4_label joins pixels that share an edge,
// clabel8_label also diagonal neighbours. Each component comes with its bounding box and its
// horizontal runs, which is what callers need to measure a component and to erase it.
//
// Width and height are taken as unsigned 16-bit values; every row takes part with
// (width + 7) / 8 whole bytes, so callers keep the pad bits zero. Limits: 60000 components,
// 120000 provisional labels alive in one band (a stretch of rows between empty rows), 65535
// runs in one component.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/types.h"

// One horizontal run of black pixels.
struct CLABELRUN {
    WORD row;       // row of the run, 0 = first row of the input
    WORD xs;        // first column
    WORD xe;        // last column (inclusive)
    WORD pad;       // not written
    int32_t label;  // provisional label while scanning
};
static_assert(sizeof(CLABELRUN) == 12, "CLABELRUN is 12 bytes");

// One component.
struct CLABELCOMP {
    WORD label;  // 1-based number, index + 1
    WORD xmin;
    WORD ymin;
    WORD xmax;   // inclusive
    WORD ymax;   // inclusive
    BYTE spare[2];
    DWORD mark;  // zero from the labeller; free for the caller (a removed mark)
    WORD runCount;
    WORD pad;
    CLABELRUN* runs;  // runCount runs, owned by the record
};
static_assert(offsetof(CLABELCOMP, spare) == 10, "spare bytes follow the box");
static_assert(offsetof(CLABELCOMP, mark) == 12, "the mark is the last four spare bytes");
static_assert(offsetof(CLABELCOMP, runCount) == 16, "run count after the six spare bytes");
static_assert(offsetof(CLABELCOMP, runs) == (20 + alignof(CLABELRUN*) - 1) / alignof(CLABELRUN*) * alignof(CLABELRUN*),
              "pointer-sized run pointer after the pad");
static_assert(sizeof(CLABELCOMP) == offsetof(CLABELCOMP, runs) + sizeof(CLABELRUN*), "nothing after the runs");

#define CLABEL_OK 0
#define CLABEL_NO_MEMORY 1
#define CLABEL_NONE 8  // no black pixel, or a limit exceeded

constexpr int kClabelMaxComponents = 60000;
constexpr int kClabelMaxBandLabels = 120000;
constexpr int kClabelMaxRuns = 65535;

// Labels the image. CLABEL_OK: *records holds *count records (engine blocks), *bandCount
// bands and *bandStarts their first component indexes followed by the total. On any other
// result nothing is handed over (*records and *bandStarts null, *count and *bandCount 0).
// Components are numbered in raster order of their first run; a component's runs come
// grouped by the provisional labels merged into it, its first label's first.
int clabel4_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts);
int clabel8_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts);

// The labeller's work arrays, kept between labellings so that labelling a page band by band
// or tile by tile allocates them once. clabel4_label and clabel8_label use one of their own
// per call. A workspace serves one thread at a time.
class ClabelWorkspace {
public:
    ClabelWorkspace() = default;
    ~ClabelWorkspace();
    ClabelWorkspace(const ClabelWorkspace&) = delete;
    ClabelWorkspace& operator=(const ClabelWorkspace&) = delete;

    int label4(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch, int* bandCount,
               int** bandStarts) {
        return label(false, records, count, image, width, height, pitch, bandCount, bandStarts);
    }
    int label8(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch, int* bandCount,
               int** bandStarts) {
        return label(true, records, count, image, width, height, pitch, bandCount, bandStarts);
    }

    struct Arrays;

private:
    int label(bool eightConnected, CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height,
              int pitch, int* bandCount, int** bandStarts);
    Arrays* arrays_ = nullptr;
};

// Releases what a labelling handed over: each record's runs, the records and the band table.
void clabel_free(CLABELCOMP* records, WORD count, int* bandStarts);
