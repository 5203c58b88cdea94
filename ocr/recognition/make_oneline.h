// One text line that holds every component of a region read as a single line.
#pragma once

#include "ocr_cc.h"

struct ocr_line_record;

// A fresh record (engine allocator, released as a line list) with one node per component in
// the given order, line id 0. 0, or 0x10001 when memory runs out (*line null).
int make_oneline_make_line(const ocr_cc_rect* components, int count, ocr_line_record** line, int direction);
