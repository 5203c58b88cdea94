/*
 * Replaces the engine's recognition calls with ones that answer from the test's callbacks. A text
 * reading leaves its records in a shared list and the result call copies them out, so the reading
 * has to come first. Call counts and the latest options stay in the shared script.
 */
#include "tree_script.h"

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "recognition/recognition_calls.h"

namespace treescript {
namespace {

script g;
std::vector<record> pending;
const ocr_recognition_calls* previous = nullptr;

ocr_rect box_of(const ocr_image_args& a) {
    return {OCR_POINT_X(a.start), OCR_POINT_Y(a.start), OCR_POINT_X(a.end), OCR_POINT_Y(a.end)};
}

ocr_status character(const ocr_image_args a, const ocr_recog_options o, const ocr_rect*, ocr_char_result* out) {
    ++g.char_calls;
    g.last_options = o;
    if (!g.character) return 8;
    out->candidates[0] = g.character(box_of(a));
    out->count = 1;
    return 0;
}

ocr_status text(const ocr_image_args a, const ocr_recog_options o, ocr_text_info* info) {
    ++g.text_calls;
    g.last_options = o;
    pending = g.text ? g.text(box_of(a)) : std::vector<record>{};
    *info = ocr_text_info{};
    // Two records give a count of 3.
    info->char_count = uint16_t(pending.size() + 1);  // and the end record
    return 0;
}

ocr_status result(ocr_result* r) {
    // Bounded by the caller's char_count on entry; when that is too small, the end record is the
    // first to be cut.
    const uint32_t n = std::min<uint32_t>(r->char_count, uint32_t(pending.size() + 1));
    for (uint32_t i = 0; i < n; ++i) {
        ocr_result_char c{};
        for (ocr_candidate& k : c.candidates) k = {0, 0xFFFF};
        if (i < pending.size()) {
            c.candidates[0] = {pending[i].code, pending[i].distance};
            c.box = pending[i].box;
        } else {
            c.candidates[0] = {0xFFFE, 1};
        }
        r->chars[i] = c;
    }
    r->char_count = n;
    return 0;
}


const ocr_recognition_calls kScripted = {text, result, character};

}  // namespace

script& state() { return g; }

void install() {
    g = script{};
    // Saved only when nothing is held, so a second install() before restore() doesn't record the
    // scripted table as the engine's.
    if (!previous) previous = recognition_calls();
    recognition_set_calls(&kScripted);
}

void restore() {
    recognition_set_calls(previous);
    previous = nullptr;
}

}  // namespace treescript
