// Rule-like components, long-link pruning, the slant of the text and the regrouping of line
// fragments along it. Arrays handed back come from the engine allocator and belong to the
// caller; an array that is replaced is released here. 0, or 1 when memory runs out.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

struct ocr_line_record;

// Longer than 3 x cs, height / width below 0.031, and lower than KeisenHeightMax when that
// engine parameter is positive.
bool slant_is_rule_like(const ocr_cc_rect& component, int char_size);
// Moves the rule-like components into a new array (*rules, null when none); the rest
// replace *components (null when none), both in their order. Inputs unchanged on failure.
int slant_split_thin_components(ocr_cc_rect** components, uint16_t* count, uint16_t char_size, ocr_cc_rect** rules,
                                uint16_t* rule_count);
// The same, with the band table (band count + 1 entries) rewritten for the kept components;
// a band left empty disappears.
int slant_split_thin_components_grouped(ocr_cc_rect** components, uint16_t* count, uint16_t char_size,
                                        ocr_cc_rect** rules, uint16_t* rule_count, int32_t* band_count,
                                        int32_t* band_table);
// Drops, on both sides, links with a gap above 3 x cs or to or from a component wider
// (above, below) or higher (left, right) than 3 x cs.
void slant_prune_neighbour_links(ocr_cc_neighbour* table, const ocr_cc_rect* components, uint16_t count,
                                 uint16_t char_size);

struct slant_point {
    int32_t x, y;
};
// Angle of the least-squares line through the points; 0 (direction 1) or 1.5707964
// (direction 2) when they are too few or too little spread. *spare always gets 0.
void slant_fit_angle(const slant_point* points, int count, float* angle, int32_t* spare, int direction);
// Mean fitted angle over the lines with at least two nodes of both sides >= cs / 2; the
// default angle when none. *error gets 1 (angle 0) when memory runs out.
float slant_estimate_angle(const ocr_line_record* lines, int count, uint16_t char_size, int direction,
                           int32_t* error);
// Joins lines that continue each other along the angle; the array may be replaced.
int slant_regroup_lines_by_angle(ocr_line_record** lines, int32_t* count, float angle, uint16_t char_size,
                                 int direction);
// For nearly level horizontal text: joins overlapping lines whose heights differ by more
// than about three times.
int slant_regroup_lines_small_angle(ocr_line_record** lines, int32_t* count, double angle, uint16_t char_size,
                                    int direction);
