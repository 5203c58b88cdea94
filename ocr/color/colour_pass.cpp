// Process-wide state of the colour-document recognition that other parts of the engine reach
// without the recognition itself: the pass counter (0 at the start of a layout-structure run
// or a colour addition, one more at every area recognition, 1 for the page area) and the
// block reader the engine binds for the colour segmentation.
#include <stdint.h>

#include <atomic>

#include "recognizedocument_layout.h"

std::atomic<uint32_t> colour_pass_counter{0};

int32_t recognizedocument_colour_pass_count() { return int32_t(colour_pass_counter.load()); }

namespace {
std::atomic<recognizedocument_block_reader> g_block_reader{nullptr};
}

void recognizedocument_bind_block_reader(recognizedocument_block_reader read) { g_block_reader.store(read); }
recognizedocument_block_reader recognizedocument_bound_block_reader() { return g_block_reader.load(); }
