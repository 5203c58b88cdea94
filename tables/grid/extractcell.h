// Cell extraction of the second engine: ruled lines to grid positions, a node lattice, traced
// cell outlines, the chosen cells, the grid record, nesting, tables and blocks.
#pragma once

#include <stdint.h>

#include <vector>

#include "O9iptablecore.h"
#include "makehyouresult.h"

struct CELLPARAM {
    int32_t snap_dist;
    int32_t end_tol_tight;
    int32_t end_tol_loose;
    int32_t pos_tol;
    int32_t overlap_margin;
    int32_t busy_keep;
    int32_t max_thickness;
    int32_t min_margin;
    int32_t min_line_len;
    int32_t min_overshoot;
    int32_t max_corners;
    int32_t min_width;   // p8
    int32_t min_height;  // p9
};

// Computed from the working resolution and the current extraction settings.
CELLPARAM extractcell_param(int32_t dpi);

struct CELLRECT {
    int16_t x1, y1, x2, y2;
};

struct VERTEXLINES {
    int16_t vertical;
    int16_t horizontal;
};

struct VERTEXPOINT {
    int16_t column, row, x, y;
};

struct WORKCELL {
    uint16_t x1, y1, x2, y2;  // inner box inside the border lines
    CELLRECT* rects;          // area rectangles of a cell that is not one grid rectangle
    int16_t rectCount;
    int16_t attribute;
    int32_t leftLine, topLine, rightLine, bottomLine;
    double leftThickness, topThickness, rightThickness, bottomThickness;
    VERTEXLINES* vertexLines;
    int32_t vertexCount;
    VERTEXPOINT* vertices;
    int32_t startColumn, startRow;
    int32_t candidate;
};

// Node lattice.
enum {
    ARM_RIGHT = 0,
    ARM_DOWN = 1,
    ARM_LEFT = 2,
    ARM_UP = 3,
    NODE_ARM_RIGHT = 0x1000,
    NODE_ARM_DOWN = 0x2000,
    NODE_ARM_LEFT = 0x4000,
    NODE_ARM_UP = 0x8000,
};

struct GRIDNODE {
    uint32_t flags;
    int8_t scores[12];
    int32_t armConf[4];
    int32_t armLine[4];
    int32_t armKind[4];
    int32_t armPos[4];
    int32_t x, y;
    int32_t vThrough;
    int32_t hThrough;
    int8_t visited;
};

struct LINEITEM {
    WORKKEISEN* line;
    int32_t horizontal;
    int32_t index;  // position in the line array
    int32_t mid;
    int32_t pos;    // row or column, -1 none
};

struct PATHENTRY {
    int32_t column, row, kind;
};

struct CANDUNIT {
    int32_t column, row, edge;
};

struct CELLCAND {
    std::vector<PATHENTRY> path;  // the last entry is the start node
    int32_t passes = 0;
    int32_t total = 0;
    int32_t mean = 0;
    int32_t perimeter = 0;
    std::vector<CANDUNIT> units;
    int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
    int32_t group = 0;
    int corners() const { return static_cast<int>(path.size()); }
};

// All work state of one extraction.
struct CELLWORK {
    CELLPARAM param{};
    int hCount = 0, vCount = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    std::vector<LINEITEM> hItems, vItems;  // sorted
    std::vector<int32_t> rows, cols;       // coordinates
    int ncols = 0, nrows = 0;
    std::vector<GRIDNODE> nodes;           // column-major
    std::vector<std::vector<CELLCAND>> cands;  // per node, column-major

    GRIDNODE& node(int c, int r) { return nodes[static_cast<size_t>(c) * nrows + r]; }
    const GRIDNODE& node(int c, int r) const { return nodes[static_cast<size_t>(c) * nrows + r]; }
    std::vector<CELLCAND>& candsAt(int c, int r) { return cands[static_cast<size_t>(c) * nrows + r]; }
};

// Grid positions and lattice.
void extractcell_line_items(CELLWORK& w);
void extractcell_cluster_positions(const CELLWORK& w, std::vector<LINEITEM>& items, std::vector<int32_t>& coords);
bool extractcell_starts_new_position(const CELLWORK& w, const std::vector<LINEITEM>& items, int k);
void extractcell_build_lattice(CELLWORK& w);
void extractcell_lay_arms(CELLWORK& w, bool horizontal);
void extractcell_extend_arms(CELLWORK& w, bool horizontal);
void extractcell_prune_dangling_arms(CELLWORK& w);
void extractcell_node_positions(CELLWORK& w);
void extractcell_classify_corners(GRIDNODE& n);

// Candidates and their selection. Return 0 or 1 (memory).
int extractcell_trace_all(CELLWORK& w);
void extractcell_touch_candidate_lines(CELLWORK& w, const CELLCAND& cand);
int extractcell_select_candidates(CELLWORK& w);
void extractcell_candidate_units(CELLCAND& cand);
int extractcell_resolve_group(CELLWORK& w, std::vector<CELLCAND*>& members, int ncolsGroup);

// Arm lines and point of a corner kind; false for no corner kind.
bool extractcell_corner_lines(const GRIDNODE& n, int kind, int* vLine, int* hLine, int* x, int* y);

// Cells, grid, nesting.
int extractcell_extract_cells(int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v, int* cellCount,
                              WORKCELL** cells, int* frameCount, HYOUFRAME** frames, GRIDINFO* grid, int16_t dpi);
void extractcell_free_cells(int count, WORKCELL* cells);
void extractcell_free_frames(int count, HYOUFRAME* frames);
void extractcell_free_lines(WORKKEISEN* h, WORKKEISEN* v);
void extractcell_release_grid(GRIDINFO* grid);
void extractcell_grow_frame(HYOUFRAME& frame, const WORKCELL& cell, const WORKKEISEN* h, const WORKKEISEN* v);

int extractcell_build_cells(CELLWORK& w, int* count, WORKCELL** cells);
void extractcell_merge_broken_edges(CELLWORK& w, int count, WORKCELL* cells);
void extractcell_renumber_lines(int count, const WORKCELL* cells, int hCount, WORKKEISEN* h, int vCount, WORKKEISEN* v);
int extractcell_fill_grid(CELLWORK& w, int cellCount, const WORKCELL* cells, GRIDINFO* grid);
int extractcell_add_enclosed_cells(CELLWORK& w, int* cellCount, WORKCELL** cells, GRIDINFO* grid);

int gridinfo_build_nesting(GRIDINFO* grid, int cellCount, WORKCELL* cells);
uint32_t align_up_to_multiple(uint32_t a, uint32_t b);

// Exposed for tests: the test double of an allocation failure inside the guarded steps.
extern bool (*extractcell_fail_hook)(const char* step);
