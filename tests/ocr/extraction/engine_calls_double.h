// The outside calls of the extraction steps as this test program sees them: the text-pattern
// library behind the engine's bridge answers from a script and records its calls.
#pragma once

#include <stdint.h>

#include <vector>

#include "textpatternimage.h"

namespace extdouble {

struct pattern_call {
    text_pattern_input input;  // the page pointer is gone after the call
    int page_width, page_height;
    text_pattern_properties properties;
    text_pattern_corners corners;
    int region_count;
};

struct pattern_script {
    int answer = 4;           // 4: library absent, as the bridge reports it
    int block_width = 0;      // 1-bit block handed back on 0 (all black), bottom-up rows
    int block_height = 0;
    int block_resolution = 150;
    std::vector<pattern_call> calls;
    int frees = 0;
};
pattern_script& text_pattern();
void reset();

}  // namespace extdouble
