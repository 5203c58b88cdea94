// The form-recognition half of the units fuzz target (its library records and the image
// modules' ImageRecord cannot meet in one file): the unit with the real form recognition
// library beside it and a dictionary of two drawn forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "O9ipCommon.h"

namespace unitsfuzz {

// Lays out the plug-in folder (the library linked in from `libraryFile`, its settings beside
// it) and registers the two forms; false when that fails.
bool form_setup(const std::string& linuxFolder, const std::string& libraryFile);
// Host state the unit reads, set again after every reset of the host stand-in.
void form_host_state();
// Runs the unit on the page in `mode` (0 recognise, 1 register, 2 add recognition); a
// form registered by the page is deleted again, so every input meets the same dictionary.
void form_run(O9ipPage page, int mode);
// A tag's UUID text from the input.
void form_parse_uuid(const std::string& text);
// The first registered form's horizontal and vertical rule counts, and the rules of a grid
// of h by v rules as form_draw takes them (the registered forms are such grids, drawn on
// 500 x 368 pixels at 100 dpi).
constexpr int kFormRules[2] = {10, 8};
std::vector<uint8_t> form_grid_rules(int h, int v);
// A 24-bit page of `width` x `height` with horizontal and vertical rules: each rule four
// bytes (position, start, end as fractions of 256, thickness).
void form_draw(std::string* rgb, int width, int height, const uint8_t* rules, int horizontal, int vertical);

}  // namespace unitsfuzz
