/*
 * Measures a component or clears it from a bitmap by walking its runs, and clears plain boxes row
 * by row.
 */
#include "components.h"

#include "bincore.h"

int64_t component_area(const CLABELCOMP& component) {
    int64_t area = 0;
    // Both ends are inclusive, hence the + 1: a run from 3 to 7 adds 5.
    for (int i = 0; i < component.runCount; ++i) area += component.runs[i].xe - component.runs[i].xs + 1;
    return area;
}

void component_erase(const CLABELCOMP& component, BYTE* bits, int pitch, int originX, int originY) {
    for (int i = 0; i < component.runCount; ++i) {
        const CLABELRUN& r = component.runs[i];
        // Runs count from the labelled image's corner; the origin moves them into this bitmap, so
        // row 2 with originY 100 clears row 102.
        BYTE* row = bits + static_cast<ptrdiff_t>(originY + r.row) * pitch;
        bincore_clear_run(row, originX + r.xs, originX + r.xe);
    }
}

void bincore_clear_box(BYTE* bits, int pitch, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) bincore_clear_run(bits + static_cast<ptrdiff_t>(y) * pitch, x0, x1);
}
