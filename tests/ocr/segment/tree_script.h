// Recognition answers scripted by box for the block tree: a character reading answers one
// candidate chosen from the box, a text reading answers records chosen from the box. No
// dictionary is read.
#pragma once

#include <functional>
#include <vector>

#include "O9ipocrcore.h"

namespace treescript {

struct record {
    ocr_rect box;
    uint16_t code, distance;
};

struct script {
    std::function<ocr_candidate(const ocr_rect&)> character;  // unset: nothing read (8)
    std::function<std::vector<record>(const ocr_rect&)> text; // unset: no record
    int char_calls = 0, text_calls = 0;
    ocr_recog_options last_options{};
};
script& state();
// Installs the scripted calls over a fresh script; restore() puts the engine's back.
void install();
void restore();

}  // namespace treescript
