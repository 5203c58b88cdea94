// Table areas as the cell-matrix steps read them: areas nested in cells of earlier areas,
// tables with arbitrary lines (any length and slant), cells framed by any of them or none,
// excluded tables and characters; the matrices of the document at arbitrary merge distances,
// the cell fill, step distances between cells, the release.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "doc_trees.h"
#include "grid_doc.h"
#include "logical/cell_step.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "fuzz_bytes.h"

namespace {

struct reader : fuzz_bytes {
    int position() { return byte() * 4; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // One area, one table of two lines each way and one framed cell with a character.
    const std::vector<uint8_t> seed = {15, 15, 1, 1, 0, 1, 0, 4, 0,  0,  100, 0, 0, 50,  100, 50,
                                       0, 0,  0, 50, 100, 0, 100, 50, 1, 3, 1, 4,  2, 1};
    std::ofstream(std::string(dir) + "/one_cell", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader r{data, size};
    ls_attr_cell merge{};
    merge.f6 = r.byte() % 40;
    merge.f10 = r.byte() % 40;
    ls_attribute params{};
    params.cell = &merge;

    colortest::grid_doc d = colortest::make_grid_doc(1100, 1100);
    std::vector<ocr_doc_block*> areas;
    const int area_count = 1 + r.byte() % 4;
    for (int a = 0; a < area_count; ++a) {
        // The parent: the page, or a cell of an earlier area.
        ocr_doc_area* parent = d.page;
        const uint8_t where = r.byte();
        if (where && !areas.empty()) {
            ocr_doc_block* up = areas[where % areas.size()];
            if (up->area_count) parent = up->areas[(where / 4) % up->area_count];
        }
        ocr_doc_block* area = colortest::add_table_area(parent, colortest::box(0, 0, 1000, 1000));
        areas.push_back(area);
        const int tables = 1 + r.byte() % 3;
        for (int t = 0; t < tables; ++t) {
            ocr_doc_cell* table = colortest::add_area_table(area, r.byte() % 5 == 4);
            std::vector<ocr_doc_rule*> lines;
            const int line_count = r.byte() % 13;
            for (int i = 0; i < line_count; ++i) {
                const int x1 = r.position(), y1 = r.position(), x2 = r.position(), y2 = r.position();
                lines.push_back(colortest::add_table_line(table, x1, y1, x2, y2));
            }
            const int cells = r.byte() % 11;
            for (int c = 0; c < cells; ++c) {
                ocr_doc_rule* frame[4];
                for (ocr_doc_rule*& f : frame) {
                    const uint8_t pick = r.byte();
                    f = pick % (lines.size() + 1) < lines.size() ? lines[pick % (lines.size() + 1)] : nullptr;
                }
                ocr_doc_area* cell = colortest::add_table_cell(table, frame[0], frame[1], frame[2], frame[3]);
                if (r.byte() & 1) colortest::add_cell_chars(cell);
            }
        }
    }

    const uint16_t nodes = r.byte() % 4;
    ls_cell_matrix* matrices = nullptr;
    uint16_t count = 0;
    ocr_status s = ls_make_subcell_v2(&d.doc, &params, nullptr, &matrices, &count, nodes);
    for (uint16_t i = 0; !s && i < count; ++i) s = ls_cell_fill(&matrices[i]);
    for (uint16_t i = 0; !s && i < count; ++i) {
        ls_cell_matrix& m = matrices[i];
        for (int k = 0; k < 4 && m.table_count; ++k) {
            const uint16_t t = r.byte() % m.table_count;
            if (!m.table_cells[t] || m.table_cell_counts[t] <= 0) continue;
            const ls_matrix_cell* a = &m.table_cells[t][r.byte() % m.table_cell_counts[t]];
            const ls_matrix_cell* b = &m.table_cells[t][r.byte() % m.table_cell_counts[t]];
            int16_t distance = 0;
            ls_cell_step_distance_x(&m, a, b, &distance);
            ls_cell_step_distance_y(&m, a, b, &distance);
            ls_cell_step_distance_x_wide(&m, a, b, &distance, r.byte());
        }
    }
    for (uint16_t i = 0; i < count; ++i) ls_free_cell_matrix(&matrices[i]);
    ocr_mem_free(matrices, OCR_MEM_HERE);
    recognizedocument_free_area_tree(d.page, nullptr);
    return 0;
}
