// Support of the cells tests: the scripted table library set as the engine's table handle,
// library results built from plain vectors, and engine-allocated region tables.
#pragma once

#include <vector>

#include "O9iptablecore.h"
#include "cells.h"
#include "memcorewrapper.h"
#include "tablecore_fake.h"
#include "win32/module.h"

namespace cellstest {

// Loads one build of the fake (a path relative to the program's folder), points the
// engine's table handle at it and resets it; undone on destruction.
class fake_table {
public:
    explicit fake_table(const char* relative);
    ~fake_table();
    fake_table(const fake_table&) = delete;
    fake_table& operator=(const fake_table&) = delete;
    bool loaded() const { return module_ != nullptr; }
    void script(const HYOUALL* result, int status, int fill = -1) { script_(result, status, fill); }
    const fake_table_call& state() const { return *state_(); }
    const BYTE* image(int which) const { return image_(which); }

private:
    HMODULE module_ = nullptr;
    fake_table_script_fn script_ = nullptr;
    fake_table_state_fn state_ = nullptr;
    fake_table_image_fn image_ = nullptr;
};

// The delivered table library beside the program, set as the engine's table handle; undone on
// destruction.
class delivered_table {
public:
    delivered_table();
    ~delivered_table();
    delivered_table(const delivered_table&) = delete;
    delivered_table& operator=(const delivered_table&) = delete;
    bool loaded() const { return module_ != nullptr; }

private:
    HMODULE module_ = nullptr;
    HMODULE previous_ = nullptr;
};

// A 1-bit page (rows of `stride` bytes, the first pixel in the top bit, 1 black) and the
// ruled grid of cols x rows cells of w x h from (x, y), lines `thickness` wide.
struct drawn_page {
    int width, height, stride;
    std::vector<BYTE> bits;
    drawn_page(int w, int h) : width(w), height(h), stride((w + 7) / 8), bits(size_t(stride) * size_t(h)) {}
    void fill(int x1, int y1, int x2, int y2);  // inclusive
    void grid(int x, int y, int cols, int rows, int w, int h, int thickness = 3);
};

// A library result in the work image's coordinates (region pixel + 64).
struct lib_table {
    std::vector<HYOUCELL> cells;
    std::vector<KEISEN> hlines, vlines;
    std::vector<HYOUFRAME> frames;
};
struct lib_result {
    std::vector<lib_table> tables;
    std::vector<HYOU> hyou;
    HYOUALL all{};
    // The record as the fake hands it out (points into this object).
    const HYOUALL* build();
};
// Region coordinates; the helpers add the 64-pixel margin.
HYOUCELL lib_cell(int x1, int y1, int x2, int y2, int left = -1, int top = -1, int right = -1, int bottom = -1);
KEISEN lib_line(int x1, int y1, int x2, int y2, int kind = 0, float thickness = 2.0f);
HYOUFRAME lib_frame(int x1, int y1, int x2, int y2);

// An engine-allocated region table with these cells and lines (for the tagging steps).
tbl_region_table4 region_table(const std::vector<tbl_cell4>& cells, const std::vector<tbl_line>& lines,
                               uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
tbl_cell4 cell4(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom, int attribute = 1);

}  // namespace cellstest
