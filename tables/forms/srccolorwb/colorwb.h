// Steps of the white-background colour form pipeline: the candidate's segments taken from
// the grey page image, the line thickness measured on the cleaned page image, and the
// line outputs of an accepted table compacted to the lines it reports.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccolortbl/senbunfbmain.h"

// Segment arrays of the colour pipeline hold this many records per direction.
constexpr int32_t kColourMaxSegments = 30000;

// Copies the inclusive page rectangle xs..xe, ys..ye of the grey page (rows of `width`
// bytes) into `out`, rows of xe - xs + 1 bytes. The rectangle must lie inside the page.
int32_t crop_grey_image(const uint8_t* grey, int32_t width, int32_t height, int32_t xs, int32_t ys, int32_t xe,
                        int32_t ye, uint8_t* out);
// Runs the colour line-segment extraction on the cut and converts its result to working
// pixels (divided by R). 0, or 30 when the segments do not fit.
int32_t get_colour_segments(const uint8_t* cut, HSEGMENT* hsegments, VSEGMENT* vsegments, int32_t* hcount,
                            int32_t* vcount, int32_t xs, int32_t ys, int32_t xe, int32_t ye, int32_t R);
// The segments of every table of `all`, in table order. 0, or 30 past 29 999 in a direction.
int32_t seghyouall_to_segments(const SEGHYOUALL* all, HSEGMENT* hsegments, VSEGMENT* vsegments, int32_t* hcount,
                               int32_t* vcount, int32_t xs, int32_t ys, int32_t R);

// Band widths of the linked lines across their segments on the cleaned page image (rows of
// rowBytes, page_width x page_height); tightens the segments' and lines' cross extent. 0.
int32_t measure_hline_thickness_color(int32_t T, int32_t segmentCount, XYLABEL candidate, HSEGMENT* segments,
                                      const uint8_t* page, int32_t rowBytes, HLINE* lines, int32_t lineCount,
                                      int32_t dpi);
int32_t measure_vline_thickness_color(int32_t T, int32_t segmentCount, XYLABEL candidate, VSEGMENT* segments,
                                      const uint8_t* page, int32_t rowBytes, VLINE* lines, int32_t lineCount,
                                      int32_t dpi);

// Replaces the table's line outputs by arrays of exactly the reported lines (all in
// linesOnly mode; else those used by a cell and not withdrawn, and the diagonal strokes).
// 0, or 10 with the table's old arrays kept.
int32_t setruledline_color(HLINE* hlines, int32_t hlineCount, VLINE* vlines, int32_t vlineCount,
                           const HSEGMENT* hsegments, int32_t hsegmentCount, const VSEGMENT* vsegments,
                           int32_t vsegmentCount, SELHYOU* table, int32_t linesOnly);

// The candidate rule of the pipeline: another component of labels 1..count clear of the
// margin (work_width x work_height) and not marked -1 holds the candidate's box and is
// larger on at least one side (boxes compared as unsigned 16-bit values).
bool wbcl_candidate_contained(const XYLABEL* labels, int32_t count, const XYLABEL& candidate, int32_t margin);
