// The bounding box of character nodes, shared by the steps that join nodes into one.
#pragma once

#include <algorithm>

#include "line_records.h"

// Widens the inclusive box x1, y1 .. x2, y2 to hold node n.
inline void node_box_include(const ocr_char_node& n, int& x1, int& y1, int& x2, int& y2) {
    x1 = std::min<int>(x1, n.x);
    y1 = std::min<int>(y1, n.y);
    x2 = std::max(x2, n.x + n.width - 1);
    y2 = std::max(y2, n.y + n.height - 1);
}
