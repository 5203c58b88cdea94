// The bucket grid of a list of layout objects.
#include "segline_grid.h"

#include "memcorewrapper.h"

// Builds, frees and queries a grid of 256-pixel cells over the boxes of an object list. Building
// takes two passes over the list: the first sizes one node block, the second fills it and chains
// each node to the tail of its cell. Queries turn a pixel window into a clipped range of cells to
// walk. The boxes are copied, so a grid goes stale when objects move or the list is reordered.
int segline_grid_build(const ocr_object_list* list, segline_grid* grid) {
    *grid = segline_grid{};
    int count = list ? list->count : 0;
    int max_x = 0, max_y = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_layout_object* o = list->items[i];
        if (!o) continue;
        if (o->x2 > max_x) max_x = o->x2;
        if (o->y2 > max_y) max_y = o->y2;
    }
    // A largest x2 of 1000 gives 1000 >> 8 = 3, so 4 columns. An empty list still gets one cell.
    int columns = (max_x >> 8) + 1, rows = (max_y >> 8) + 1;
    auto* cells = static_cast<segline_grid_cell*>(
        ocr_mem_calloc(size_t(columns) * size_t(rows), sizeof(segline_grid_cell), OCR_MEM_HERE));
    if (!cells) return 1;
    // Every object's nodes in one block: a block per object made the allocator the larger
    // part of building and freeing a page's grid.
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_layout_object* o = list->items[i];
        // An object with an inverted box touches no cell.
        if (!o || o->x2 < o->x1 || o->y2 < o->y1) continue;
        // A box with x 200..600 and y 10..300 spans columns 0..2 and rows 0..1 and needs 3 * 2 = 6
        // nodes.
        total += size_t((o->x2 >> 8) - (o->x1 >> 8) + 1) * size_t((o->y2 >> 8) - (o->y1 >> 8) + 1);
    }
    segline_grid_node* nodes = nullptr;
    if (total > 0) {
        nodes = static_cast<segline_grid_node*>(ocr_mem_malloc(total * sizeof(segline_grid_node), OCR_MEM_HERE));
        if (!nodes) {
            ocr_mem_free(cells, OCR_MEM_HERE);
            return 1;
        }
    }
    grid->columns = uint16_t(columns);
    grid->rows = uint16_t(rows);
    grid->cells = cells;
    grid->nodes = nodes;
    grid->object_count = uint16_t(count);
    for (int i = 0; i < count; ++i) {
        const ocr_layout_object* o = list->items[i];
        // Must skip the same objects as the counting pass, or the fill would not match the size of
        // the node block.
        if (!o || o->x2 < o->x1 || o->y2 < o->y1) continue;
        int c1 = o->x1 >> 8, c2 = o->x2 >> 8, r1 = o->y1 >> 8, r2 = o->y2 >> 8;
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c) {
                // The local pointer moves on through the block; grid->nodes keeps its start for
                // freeing.
                segline_grid_node* n = nodes++;
                n->index = uint16_t(i);
                n->x1 = o->x1, n->y1 = o->y1, n->x2 = o->x2, n->y2 = o->y2;
                n->next = nullptr;
                segline_grid_cell& cell = cells[r * columns + c];
                if (cell.tail)
                    cell.tail->next = n;
                else
                    cell.head = n;
                cell.tail = n;
                ++cell.count;
            }
    }
    return 0;
}

void segline_grid_free(segline_grid* grid) {
    if (!grid) return;
    if (grid->nodes) ocr_mem_free(grid->nodes, OCR_MEM_HERE);
    if (grid->cells) ocr_mem_free(grid->cells, OCR_MEM_HERE);
    *grid = segline_grid{};
}

int segline_grid_window(const segline_grid* grid, int x1, int y1, int x2, int y2, segline_grid_range* range) {
    if (!grid || !grid->cells || x2 < x1 || y2 < y1 || x2 < 0 || y2 < 0) return 0;
    int c1 = x1 < 0 ? 0 : x1 >> 8, r1 = y1 < 0 ? 0 : y1 >> 8;
    int c2 = x2 >> 8, r2 = y2 >> 8;
    // A window that starts past the last cell touches nothing; this has to be decided before the
    // far end is clipped.
    if (c1 >= grid->columns || r1 >= grid->rows) return 0;
    // On a grid of 2 columns, a window with x -20..700 gives c1 = 0 and c2 = 2, clipped to 1.
    if (c2 >= grid->columns) c2 = grid->columns - 1;
    if (r2 >= grid->rows) r2 = grid->rows - 1;
    *range = {c1, r1, c2, r2};
    return 1;
}
