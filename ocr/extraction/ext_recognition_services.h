// What keyword and data extraction use of the character recognition: the connected-component
// labeller and the merge of overlapping boxes, over ocr_cc_rect records (label, box,
// attribute word, 32-bit work word).
#pragma once

#include "clabel.h"
#include "nest2d.h"
#include "ocr_cc.h"
