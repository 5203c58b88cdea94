// Item-less placement shared by both logical-structure pipelines: where the form expects a
// string on the page, from the page rectangle and the string's position flags.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// Position flags: corners (top 0x2 left, 0x4 centre, 0x8 right; middle 0x20, 0x40, 0x80;
// bottom 0x200, 0x400, 0x800) and bands (0x1 top, 0x10 middle, 0x100 bottom).
// The page rectangle comes as two packed words x0 | y0 << 16 and x1 | y1 << 16 and is shrunk
// by 30 on every side where it is wide enough (a narrow page keeps its centre). The spreads are
// squared sizes, at least 1. Always 0.
ocr_status ls_itemless_expected_position(uint32_t a, uint32_t b, uint16_t* x, uint16_t* y, float* spread_x,
                                         float* spread_y, uint32_t flags);
