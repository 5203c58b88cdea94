/*
 * Gives the table tests a library to call, pages to read and results to convert. One module handle
 * is shared by the whole program: fake_table and delivered_table load a library and register it
 * there, and entry lookups go through it until their destructors take it away. The lib_ builders
 * make data as the library would return it, shifted by the 64-pixel margin, and lib_result ties it
 * together. region_table and cell4 make already converted data, without the margin.
 */
#include "cells_support.h"

#include <string.h>

#include <string>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "test_root.h"

// The engine's table handle, as the spine keeps it.
namespace {
HMODULE table_module = nullptr;
}
FARPROC globaldata_table_entry(const char* name) {
    if (!table_module || !name) return nullptr;
    return GetProcAddress(table_module, name);
}
// Returns the handle it replaces, so that a caller can put it back.
HMODULE globaldata_set_table_module(HMODULE module) {
    HMODULE previous = table_module;
    table_module = module;
    return previous;
}

namespace cellstest {

namespace {
// A name the module does not export gives a null pointer. The step through void* allows a cast
// between unrelated function types.
template <class Fn>
Fn bind(HMODULE m, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}
}  // namespace

fake_table::fake_table(const char* relative) {
    module_ = LoadLibraryA(testsupport::from_program_folder(relative).c_str());
    if (!module_) return;
    script_ = bind<fake_table_script_fn>(module_, "fake_table_script");
    state_ = bind<fake_table_state_fn>(module_, "fake_table_state");
    image_ = bind<fake_table_image_fn>(module_, "fake_table_image");
    // Clears script and counters before the handle is registered, so each fake starts from
    // nothing.
    bind<fake_table_reset_fn>(module_, "fake_table_reset")();
    globaldata_set_table_module(module_);
}

fake_table::~fake_table() {
    // Unregister before unloading, or a lookup could reach a library that is gone. This leaves no
    // library registered, whatever was there before.
    globaldata_set_table_module(nullptr);
    if (module_) FreeLibrary(module_);
}

// Members are initialised in the order the class declares them, so module_ must be declared before
// previous_, which registers it.
delivered_table::delivered_table()
    : module_(LoadLibraryA(testsupport::from_program_folder("libO9iptablecore.so").c_str())),
      previous_(globaldata_set_table_module(module_)) {}

delivered_table::~delivered_table() {
    globaldata_set_table_module(previous_);
    if (module_) FreeLibrary(module_);
}

// Both corners are included, and the leftmost pixel is the highest bit: x = 10 sets 0x20 in byte
// 1. Nothing is clipped, so the caller must stay within the page.
void drawn_page::fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) bits[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80u >> (x % 8));
}

// Draws one more line than there are rows or columns. Lines run on by thickness - 1 to close the
// last corner: from x = 10, two columns of 50 at thickness 3 end at 112.
void drawn_page::grid(int x, int y, int cols, int rows, int w, int h, int thickness) {
    for (int r = 0; r <= rows; ++r) fill(x, y + r * h, x + cols * w + thickness - 1, y + r * h + thickness - 1);
    for (int c = 0; c <= cols; ++c) fill(x + c * w, y, x + c * w + thickness - 1, y + rows * h + thickness - 1);
}

// The result points into this object and its tables, so it holds only while they live unchanged;
// call it again after an edit. Totals are counted afresh each time.
const HYOUALL* lib_result::build() {
    hyou.assign(tables.size(), HYOU{});
    all = HYOUALL{};
    for (size_t i = 0; i < tables.size(); ++i) {
        lib_table& t = tables[i];
        hyou[i] = HYOU{t.cells.empty() ? nullptr : t.cells.data(), int32_t(t.cells.size()),
                       t.hlines.empty() ? nullptr : t.hlines.data(), int32_t(t.hlines.size()),
                       t.vlines.empty() ? nullptr : t.vlines.data(), int32_t(t.vlines.size()),
                       t.frames.empty() ? nullptr : t.frames.data(), int32_t(t.frames.size())};
        all.cellTotal += int32_t(t.cells.size());
        all.hlineTotal += int32_t(t.hlines.size());
        all.vlineTotal += int32_t(t.vlines.size());
        all.frameTotal += int32_t(t.frames.size());
        for (const HYOUCELL& c : t.cells) all.itemTotal += c.itemCount;
    }
    all.tables = hyou.empty() ? nullptr : hyou.data();
    all.tableCount = int32_t(hyou.size());
    return &all;
}

// Takes region coordinates and adds the margin, so 10 is stored as 74.
HYOUCELL lib_cell(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom) {
    HYOUCELL c{};
    c.x1 = int16_t(x1 + 64);
    c.y1 = int16_t(y1 + 64);
    c.x2 = int16_t(x2 + 64);
    c.y2 = int16_t(y2 + 64);
    c.row = 1;
    c.number = 1;
    c.leftLine = left;
    c.topLine = top;
    c.rightLine = right;
    c.bottomLine = bottom;
    return c;
}

KEISEN lib_line(int x1, int y1, int x2, int y2, int kind, float thickness) {
    return KEISEN{int16_t(x1 + 64), int16_t(y1 + 64), int16_t(x2 + 64), int16_t(y2 + 64), kind, thickness};
}

HYOUFRAME lib_frame(int x1, int y1, int x2, int y2) {
    HYOUFRAME f{};
    f.x1 = int16_t(x1 + 64);
    f.y1 = int16_t(y1 + 64);
    f.x2 = int16_t(x2 + 64);
    f.y2 = int16_t(y2 + 64);
    // Each side is a flat box x1, y1, x2, y2 along one edge, so index 2 of the top side is the
    // frame's right edge.
    const int16_t top[4] = {f.x1, f.y1, f.x2, f.y1}, bottom[4] = {f.x1, f.y2, f.x2, f.y2};
    const int16_t left[4] = {f.x1, f.y1, f.x1, f.y2}, right[4] = {f.x2, f.y1, f.x2, f.y2};
    memcpy(f.top, top, sizeof top);
    memcpy(f.bottom, bottom, sizeof bottom);
    memcpy(f.left, left, sizeof left);
    memcpy(f.right, right, sizeof right);
    f.thickness = 2.0f;
    return f;
}

// Cells and lines are copied into ocr_mem blocks that the returned table owns. An empty vector
// leaves a null pointer and a count of 0.
tbl_region_table4 region_table(const std::vector<tbl_cell4>& cells, const std::vector<tbl_line>& lines, uint16_t x1,
                               uint16_t y1, uint16_t x2, uint16_t y2) {
    tbl_region_table4 t{};
    t.kind = 1;
    t.x1 = x1;
    t.y1 = y1;
    t.x2 = x2;
    t.y2 = y2;
    if (!cells.empty()) {
        t.cells = static_cast<tbl_cell4*>(ocr_mem_calloc(cells.size(), sizeof(tbl_cell4), OCR_MEM_HERE));
        memcpy(t.cells, cells.data(), sizeof(tbl_cell4) * cells.size());
        t.cell_count = int32_t(cells.size());
    }
    if (!lines.empty()) {
        t.lines = static_cast<tbl_line*>(ocr_mem_calloc(lines.size(), sizeof(tbl_line), OCR_MEM_HERE));
        memcpy(t.lines, lines.data(), sizeof(tbl_line) * lines.size());
        t.line_count = int32_t(lines.size());
    }
    return t;
}

tbl_cell4 cell4(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom, int attribute) {
    tbl_cell4 c{};
    c.x1 = uint16_t(x1);
    c.y1 = uint16_t(y1);
    c.x2 = uint16_t(x2);
    c.y2 = uint16_t(y2);
    c.row = 1;
    c.left_line = left;
    c.top_line = top;
    c.right_line = right;
    c.bottom_line = bottom;
    c.attribute = int16_t(attribute);
    c.state = 2;
    return c;
}

}  // namespace cellstest
