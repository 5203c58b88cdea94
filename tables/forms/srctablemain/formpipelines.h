// The two form-table pipelines as the table data preparation calls them: the 1-bit one and
// the white-background colour one, which differ only in their last three arguments. Both
// return 0 with the accepted tables in *tables, or a failure code with nothing handed over.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/lbl.h"

// Arguments 1 to 27, shared by both pipelines.
#define FORM_PIPELINE_ARGS                                                                                       \
    uint8_t *imageA, uint8_t *imageB, int32_t *labelCount, XYLABEL **labels, int32_t rowPixels, LBLINF *inf,    \
        LBLFRAME *frames, LBLISO *iso, int32_t isoCount, int32_t examinedCount, VLINE *tate, HLINE *yoko,       \
        int8_t *tateDir, int8_t *yokoDir, int32_t tateCount, int32_t yokoCount, TENSENBOX *yokoBoxes,           \
        TENSENBOX *tateBoxes, TENSENSPAN *yokoSpans, TENSENSPAN *tateSpans, int32_t dpi, int32_t width,         \
        int32_t height, SELHYOU **tables, int32_t *tableCount, int32_t linesOnly, int32_t zero

// 1-bit pipeline: the label map (or null), the working image when the three-pass labeller
// ran (else null), the three-pass flag.
int32_t sel_fr_hyou(FORM_PIPELINE_ARGS, int32_t* labelMap, uint8_t* work, int32_t threePass);
// Colour pipeline: the reduced grey page and its size.
int32_t sel_fr_hyou_wbcl(FORM_PIPELINE_ARGS, uint8_t* grey, int32_t greyWidth, int32_t greyHeight);

// Steps both pipelines share. Whether a candidate lies at least `margin` inside the working
// page; grows the table list by one zero-filled record holding the candidate, false when out
// of memory (the list then as it was).
bool pipeline_in_margin(const XYLABEL& l, int32_t margin);
bool pipeline_grow_tables(SELHYOU** tables, int32_t* count, const XYLABEL& candidate);

// The pipelines the preparation calls. Tests put doubles here and restore the defaults
// with form_pipelines_reset().
struct FormPipelines {
    int32_t (*mono)(FORM_PIPELINE_ARGS, int32_t* labelMap, uint8_t* work, int32_t threePass);
    int32_t (*colour)(FORM_PIPELINE_ARGS, uint8_t* grey, int32_t greyWidth, int32_t greyHeight);
};
FormPipelines& form_pipelines();
void form_pipelines_reset();
