/*
 * Replaces the text-pattern calls with a scripted double. An extraction records its arguments
 * first and then either returns the scripted error or hands out an all-black 1-bit image; the free
 * call counts itself and takes that image back. The script is shared static state that reset()
 * puts back to its defaults.
 */
#include "engine_calls_double.h"

#include <string.h>

#include "extengine.h"
#include "../../support/dib_builder.h"

namespace extdouble {

pattern_script& text_pattern() {
    static pattern_script s;
    return s;
}
void reset() { text_pattern() = pattern_script{}; }

}  // namespace extdouble

namespace {
testdib::dib* g_block = nullptr;
}

int extengine_ExtractTextPattern(ocr_word input_word, ocr_word, ocr_word properties_word, ocr_word regions_word) {
    auto& s = extdouble::text_pattern();
    const auto* input = reinterpret_cast<const text_pattern_input*>(input_word);
    auto* regions = reinterpret_cast<text_pattern_regions*>(regions_word);
    extdouble::pattern_call call{};
    call.input = *input;
    call.page_width = input->page ? input->page->biWidth : 0;
    call.page_height = input->page ? input->page->biHeight : 0;
    call.properties = *reinterpret_cast<const text_pattern_properties*>(properties_word);
    call.region_count = regions->count;
    if (regions->count == 1 && regions->regions && regions->regions->corners)
        call.corners = *regions->regions->corners;
    s.calls.push_back(call);
    // The call is already recorded here, so a scripted failure still shows up in calls; the
    // regions stay untouched.
    if (s.answer != 0) return s.answer;
    testdib::dib_options o;
    o.width = s.block_width, o.height = s.block_height, o.bits = 1;
    delete g_block;
    g_block = new testdib::dib(o);
    for (int y = 0; y < s.block_height; ++y)
        for (int x = 0; x < s.block_width; ++x) g_block->set(x, y, 1);
    regions->regions->image = g_block->header();
    regions->regions->resolution = s.block_resolution;
    return 0;
}

int extengine_FreeEstimatedOutput(ocr_word regions_word) {
    auto* regions = reinterpret_cast<text_pattern_regions*>(regions_word);
    ++extdouble::text_pattern().frees;
    // Cleared before the image is deleted, so that the caller's region does not keep a dangling
    // pointer.
    if (regions->count == 1 && regions->regions) regions->regions->image = nullptr;
    delete g_block;
    g_block = nullptr;
    return 0;
}
