// Keyword areas of the second pipeline located in the cell matrices, all from the input: up
// to three ruled table areas side by side (a table nested in a cell now and then), a form of
// ITEM and DATA nodes, and keywords whose layout areas are any text block of a cell, a table
// area, a text block on the page or none. The areas are located, then the tables grouped;
// a kept area must name the matrix cell of its own cell, in the order it had, and no_area
// must mark exactly the keywords left without areas. Short input reads as zeros.
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "fuzz_bytes.h"
#include "fuzz_grid.h"
#include "grid_doc.h"
#include "doc_trees.h"
#include "keyword_records.h"
#include "logical_builders.h"
#include "ls_counting_booking2.h"
#include "ls_group_table2.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

template <class T>
T* engine_array(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

void fail() { abort(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // One table of two cells A B; an item keyword in A, a data keyword in B and on the page.
    const std::vector<uint8_t> seed = {0, 1, 0, 100, 100, 50, 0, 1, 0, 2, 0, 1, 1, 0, 1, 1, 1, 1, 2, 1, 2};
    std::ofstream(std::string(seeds) + "/two_cells", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes r{data, size};
    colortest::grid_doc page = colortest::make_grid_doc(4000, 2000);
    std::vector<const ocr_doc_block*> pool;  // every layout area a keyword may name
    std::vector<ocr_doc_block*> table_areas;
    const int table_count = 1 + r.byte() % 3;
    for (int t = 0; t < table_count; ++t) {
        ocr_doc_block* area = nullptr;
        const colortest::grid_table g =
            colortest::add_grid_area(page.page, fuzz_grid(r, 4, 4, 6, 10 + 1100 * t, 10), &area);
        table_areas.push_back(area);
        pool.push_back(area);
        for (ocr_doc_area* c : g.cells) pool.push_back(c->blocks[0]);
        // A table of two cells nested in the first cell.
        const ocr_rect box = g.cells.empty() ? ocr_rect{} : g.cells.front()->rect;
        if (r.byte() % 3 == 0 && !g.cells.empty() && box.right - box.left >= 2 && box.bottom > box.top) {
            const int mid = (box.left + box.right) / 2;
            const colortest::grid_table inner = colortest::add_grid_area(
                g.cells.front(), {{box.left, mid, box.right}, {box.top, box.bottom}, "XY"});
            for (ocr_doc_area* c : inner.cells) pool.push_back(c->blocks[0]);
        }
    }
    pool.push_back(colortest::add_block(page.page, 0, colortest::box(10, 1500, 400, 1540)));
    pool.push_back(nullptr);

    // The matrices, one array as the driver holds them.
    std::vector<ls_cell_matrix> matrices(static_cast<size_t>(table_count));
    for (int t = 0; t < table_count; ++t) {
        int32_t not_built = 0;
        const ocr_doc_block* a = table_areas[size_t(t)];
        if (ls_cornertomatrix(a->cells, uint16_t(a->cell_count), &matrices[size_t(t)], 4, 1, 1, &not_built) == 0)
            ls_cell_fill(&matrices[size_t(t)]);
    }

    {
        formtest::form_v2 form;
        std::vector<ls_meta_node*> nodes;
        for (int n = 1 + r.byte() % 6; n > 0; --n) {
            const uint8_t b = r.byte();
            ls_meta_node* parent = nodes.empty() || b % 3 == 0 ? nullptr : nodes[b % nodes.size()];
            ls_meta_node* node = form.node(parent, b % 2, 10 + int32_t(nodes.size()), "n");
            if (b % 2)
                form.string(node, {}, {{"*"}});
            else
                form.string(node, {"A"});
            nodes.push_back(node);
        }
        formtest::keyword_lists lists(form.get());
        struct filed {
            ls_keyword* keyword;
            std::vector<const ocr_doc_block*> areas;
        };
        std::vector<filed> keywords;
        for (ls_meta_node* node : nodes) {
            ls_node_keywords* list = lists[form.index_of(node)];
            ls_meta_string* s = node->strings[0];
            ls_keyword_group* group =
                node->type ? formtest::add_data_group(list, &s->data[0]) : formtest::add_item_group(list, &s->items[0]);
            for (int k = r.byte() % 4; k > 0; --k) {
                ls_keyword* kw =
                    formtest::add_keyword(list, group, formtest::make_keyword(colortest::box(20, 20, 60, 40)));
                kw->no_area = r.byte() % 2;
                const size_t n = r.byte() % 5;
                filed f{kw, {}};
                if (n) {
                    kw->area_matrices = engine_array<ls_cell_matrix*>(n);
                    kw->table_groups = engine_array<int32_t>(n);
                    kw->areas = engine_array<const ocr_doc_block*>(n);
                    kw->area_cells = engine_array<ls_matrix_cell*>(n);
                    // The list's release takes what was made.
                    if (kw->area_matrices && kw->table_groups && kw->areas && kw->area_cells) {
                        for (size_t i = 0; i < n; ++i) f.areas.push_back(kw->areas[i] = pool[r.byte() % pool.size()]);
                        kw->area_count = int32_t(n);
                    }
                }
                keywords.push_back(f);
            }
        }

        const ocr_status st = ls_make_params_locate_item_chars(&page.doc, form.get(), nullptr, lists.data(),
                                                               matrices.data(), uint16_t(table_count));
        if (st) fail();
        for (const filed& f : keywords) {
            const ls_keyword* k = f.keyword;
            if (k->no_area != (k->area_count == 0 ? 1 : 0)) fail();
            // A dropped area lies in no matrix.
            const auto dropped = [&](const ocr_doc_block* d) {
                ls_cell_matrix* m = nullptr;
                ls_matrix_cell* c = nullptr;
                ls_find_matrix_cell_of(matrices.data(), uint16_t(table_count), d ? d->area : nullptr, &m, &c);
                if (c) fail();
            };
            size_t from = 0;
            for (int32_t i = 0; i < k->area_count; ++i) {
                const ocr_doc_block* a = k->areas[i];
                while (from < f.areas.size() && f.areas[from] != a) dropped(f.areas[from++]);
                if (from++ == f.areas.size() || !a) fail();
                const ls_cell_matrix* m = k->area_matrices[i];
                if (m < matrices.data() || m >= matrices.data() + table_count) fail();
                if (!k->area_cells[i] || k->area_cells[i]->source_cell != a->area) fail();
            }
            while (from < f.areas.size()) dropped(f.areas[from++]);
        }
        if (ls_group_table2_group_tables(form.get(), &form.get()->defaults, nullptr, lists.data(), matrices.data(),
                                         uint16_t(table_count), 400) != 0)
            fail();
        for (const filed& f : keywords)
            for (int32_t i = 0; i < f.keyword->area_count; ++i)
                if (f.keyword->table_groups[i] < 0 || f.keyword->table_groups[i] >= table_count) fail();
    }
    for (ls_cell_matrix& m : matrices) ls_free_cell_matrix(&m);
    recognizedocument_free_area_tree(page.page, nullptr);
    return 0;
}
