// Process-wide state of the colour-document recognition that other parts of the engine reach
// without the recognition itself: the pass counter (0 at the start of a layout-structure run
// or a colour addition, one more at every area recognition, 1 for the page area).
#include <stdint.h>

#include <atomic>

#include "recognizedocument_layout.h"

std::atomic<uint32_t> colour_pass_counter{0};

int32_t recognizedocument_colour_pass_count() { return int32_t(colour_pass_counter.load()); }
