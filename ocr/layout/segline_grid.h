// The bucket grid: a spatial index of a list of layout objects in cells of 256 x 256
// pixels. Every object is chained, in list order, into every cell its box touches, so a
// cell's chain lists objects in ascending index order. A query visits an object once per
// scanned cell that holds it.
#pragma once

#include <stdint.h>

#include "segline.h"

struct segline_grid_node {
    uint16_t index;           // into the list the grid was built from
    uint16_t x1, y1, x2, y2;  // the object's box when the grid was built
    segline_grid_node* next;
};

struct segline_grid_cell {
    uint16_t count;
    segline_grid_node* head;
    segline_grid_node* tail;
};

struct segline_grid {
    uint16_t columns;
    uint16_t rows;
    segline_grid_cell* cells;      // rows x columns, row by row
    segline_grid_node* nodes;      // every object's nodes, in list order
    uint16_t object_count;
};

// 0, or 1 when memory ran out (the grid is then empty and needs no freeing).
int segline_grid_build(const ocr_object_list* list, segline_grid* grid);
void segline_grid_free(segline_grid* grid);

// The cells a window touches, clipped to the grid; 0 when it touches none.
struct segline_grid_range {
    int c1, r1, c2, r2;
};
int segline_grid_window(const segline_grid* grid, int x1, int y1, int x2, int y2, segline_grid_range* range);

inline const segline_grid_node* segline_grid_chain(const segline_grid* grid, int column, int row) {
    return grid->cells[row * grid->columns + column].head;
}

// Calls visit(index) for every chained index of every cell of the window.
template <typename Visit>
void segline_grid_visit(const segline_grid* grid, int x1, int y1, int x2, int y2, Visit&& visit) {
    segline_grid_range r;
    if (!segline_grid_window(grid, x1, y1, x2, y2, &r)) return;
    for (int row = r.r1; row <= r.r2; ++row)
        for (int column = r.c1; column <= r.c2; ++column)
            for (const segline_grid_node* n = segline_grid_chain(grid, column, row); n; n = n->next) visit(n->index);
}

// segline_grid_visit for the objects whose box, as it was when the grid was built, meets the
// window: a query that only acts on those skips the others without reading them.
template <typename Visit>
void segline_grid_visit_meeting(const segline_grid* grid, int x1, int y1, int x2, int y2, Visit&& visit) {
    segline_grid_range r;
    if (!segline_grid_window(grid, x1, y1, x2, y2, &r)) return;
    for (int row = r.r1; row <= r.r2; ++row)
        for (int column = r.c1; column <= r.c2; ++column)
            for (const segline_grid_node* n = segline_grid_chain(grid, column, row); n; n = n->next)
                if (n->x2 >= x1 && n->x1 <= x2 && n->y2 >= y1 && n->y1 <= y2) visit(n->index);
}
