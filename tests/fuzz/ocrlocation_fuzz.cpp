// Page geometry of the first pipeline's late steps, all from the input: a ruled grid (edges
// and cell letters, overlapping cells included), a logical tree of ITEM and DATA nodes whose
// records lie anywhere on the page and name any cell, node records with sets booked in the
// cells, text lines and page characters. They go through the sub-cell map, the data location
// of either pipeline, the list table, the area-data extension over a form of wildcard strings
// and the item interpolation. Short input reads as zeros.
#include <stdint.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "form_v1.h"
#include "fu_fixdatalocation.h"
#include "fuzz_bytes.h"
#include "fuzz_grid.h"
#include "grid_doc.h"
#include "logical_alloc.h"
#include "logical_tree.h"
#include "make_params.h"
#include "ls_polate.h"
#include "make_tree.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "recognizedocument.h"
#include "set_records_v1.h"
#include "subcell_map.h"
#include "word_extract.h"

namespace {

constexpr int kMaxNodes = 8;

// The left top corner lies inside the page, as a byte over 256 stays below 1; the size is added,
// so the corners are ordered but may pass the page edge. On a 140 by 140 page the bytes 20, 10,
// 60, 80 give 10, 5, 40, 25.
ocr_rect rect(fuzz_bytes& r, int width, int height) {
    const int x = r.byte() * width / 256, y = r.byte() * height / 256;
    return ocr_rect{uint16_t(x), uint16_t(y), uint16_t(x + r.byte() / 2), uint16_t(y + r.byte() / 4)};
}

// Zeroed memory of the engine's allocator, for arrays that are freed with ocr_mem_free or handed
// to engine records. A count of 0 still asks for one element.
template <class T>
T* engine_array(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Wildcard data texts of the form: heads, tails and both.
const char* const kDataTexts[] = {"1*", "*1", "*", "12", "*2*"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Two columns, two rows, cells A B / C D; an item in A with its datum in B.
    const std::vector<uint8_t> seed = {2, 2, 100, 100, 50, 50, 0, 1, 2, 3, 2, 0, 0, 1, 1, 0, 10, 2,
                                       0, 20, 10, 60, 80, 0, 1, 1, 1, 1, 150, 10, 60, 80, 0, 2, 1, 4};
    std::ofstream(std::string(seeds) + "/label_value", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
}

// One index n ties the structures together: it names the form node, the tree node, the definition
// and the node record, and the first three share the id 10 + n. A change to the numbering in one
// place must be made in all of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes r{data, size};

    // The grid: up to 6 x 6 squares, edges 1 to 256 pixels apart, letters A to H or none.
    const colortest::grid_literal grid = fuzz_grid(r, 6, 6, 8);
    // The page reaches 40 pixels past the last grid edges, so records can also fall outside the
    // table.
    const int width = grid.xs.back() + 40, height = grid.ys.back() + 40;
    colortest::grid_doc page = colortest::make_grid_doc(width, height);
    ocr_doc_block* area = nullptr;
    const colortest::grid_table table = colortest::add_grid_area(page.page, grid, &area);
    ls_cell_matrix m{};
    int32_t not_built = 0;
    const uint16_t nodes = uint16_t(1 + r.byte() % kMaxNodes);
    ls_cornertomatrix(area->cells, uint16_t(area->cell_count), &m, nodes, 1, 1, &not_built);
    ls_cell_fill(&m);
    m.node_count = nodes;
    // Steps that need the matrix run only under this flag; the tree, the form and the area-data
    // extension go on without it.
    const bool have_matrix = !not_built && m.x_edges && m.y_edges && m.subcell_grid;
    // One byte value in eight names no cell, and an empty table never does; callers must take
    // null.
    const auto cell_of = [&](uint8_t b) -> ocr_doc_area* {
        return table.cells.empty() || b % 8 == 7 ? nullptr : table.cells[b % table.cells.size()];
    };
    // Cells come from the first table of the matrix alone. Null means there is nothing to pick,
    // and the caller then books no cell.
    const auto matrix_cell = [&](uint8_t b) -> ls_matrix_cell* {
        if (!have_matrix || !m.table_cells || !m.table_cells[0] || !m.table_cell_counts || m.table_cell_counts[0] <= 0)
            return nullptr;
        return &m.table_cells[0][b % m.table_cell_counts[0]];
    };

    // Page characters and text lines.
    std::deque<ocr_doc_char> chars;
    // Holds pointers into the deque above. Appending to a deque leaves its elements in place,
    // where a growing vector would move them and break these pointers.
    std::vector<ocr_doc_char*> char_list;
    for (int k = r.byte() % 24; k > 0; --k) {
        chars.emplace_back();
        ocr_doc_char& c = chars.back();
        c.rect = rect(r, width, height);
        c.block = r.byte() % 4 ? area : nullptr;
        // Two draws in three give a digit, which the wildcard texts can match; the others give a
        // code from 0x8200 to 0x82FF.
        c.candidates[0].code = uint16_t(r.byte() % 3 ? '0' + r.byte() % 10 : 0x8200 | r.byte());
        char_list.push_back(&c);
    }
    std::deque<ocr_doc_line> lines;
    std::vector<ocr_doc_line*> line_list;
    for (int k = r.byte() % 6; k > 0; --k) {
        lines.emplace_back();
        ocr_doc_line& l = lines.back();
        const ocr_rect b = rect(r, width, height);
        l.block = r.byte() % 4 ? area : nullptr;
        l.x1 = int16_t(b.left), l.y1 = int16_t(b.top), l.x2 = int16_t(b.right), l.y2 = int16_t(b.bottom);
        line_list.push_back(&l);
    }
    // The document only borrows these lists, which belong to local vectors; they are taken out
    // again before the page is released.
    page.doc.chars = char_list.data();
    page.doc.char_count = uint32_t(char_list.size());
    page.doc.lines = line_list.data();
    page.doc.line_count = uint32_t(line_list.size());

    // The form: one node per tree node, DATA nodes with a wildcard string.
    formtest::form_v1 form;
    std::vector<int> parent(nodes, -1);
    std::vector<int32_t> type(nodes, 0);
    for (int n = 0; n < nodes; ++n) {
        const uint8_t b = r.byte();
        // A byte such as 10 or 21 gives type 2, neither ITEM nor DATA; the form and the node
        // records below use its low bit and so treat it as an item.
        type[size_t(n)] = b % 11 == 10 ? 2 : b % 2;
        // A parent always has a smaller index than its child, so no cycle can arise and the parent
        // exists when the child is linked. A byte divisible by 5 starts another root.
        parent[size_t(n)] = n && b % 5 ? int(r.byte() % n) : -1;
        const int f = form.node(parent[size_t(n)], int(type[size_t(n)] & 1), "n", uint16_t(10 + n));
        form.entry(f)->max_str_no = uint16_t(r.byte() % 3);
        if (type[size_t(n)] == 1)
            form.string(f, {}, {{kDataTexts[r.byte() % 5]}}, r.byte() % 3 ? 0x20 : 0);
        else
            form.string(f, {"T"}, {});
    }

    // The tree: nodes as the form, records anywhere, some in cells.
    ls_logical_tree tree{};
    std::vector<ls_logical_node*> tn(nodes, nullptr);
    bool ok = true;
    for (int n = 0; n < nodes && ok; ++n) {
        ok = ls_make_tree_new_node(&tree, &tn[size_t(n)]) == 0;
        if (!ok) break;
        ls_logical_node* t = tn[size_t(n)];
        t->Node_TYPE = uint32_t(type[size_t(n)]);
        t->Meta_Node_ID = 10 + n;
        t->Node_ID = n;
        t->attribute = r.byte() % 3;
        // The first node becomes the root; later nodes without a parent are not linked to it.
        if (!tree.root) tree.root = t;
        if (parent[size_t(n)] >= 0) {
            ls_logical_node* p = tn[size_t(parent[size_t(n)])];
            t->parent = p;
            // The child list grows by one through a new engine array: copy, append, then free the
            // old one. It has to be engine memory because the list is freed that way at the next
            // growth.
            ls_logical_node** grown = engine_array<ls_logical_node*>(size_t(p->child_count) + 1);
            if (!grown) break;
            for (int32_t i = 0; i < p->child_count; ++i) grown[i] = p->children[i];
            grown[p->child_count++] = t;
            ocr_mem_free(p->children, OCR_MEM_HERE);
            p->children = grown;
        }
    }
    for (int k = r.byte() % 12; k > 0 && ok; --k) {
        ls_logical_node* n = tn[r.byte() % nodes];
        if (!n) continue;
        ls_char_info** list = nullptr;
        uint32_t count = 0;
        if (ls_make_tree_add_candidate(&tree, &n->candidates, &n->candidate_count, &list, &count, 1) != 0) break;
        ls_char_info* c = list[0];
        const ocr_rect b = rect(r, width, height);
        c->left = b.left, c->top = b.top, c->right = b.right, c->bottom = b.bottom;
        c->Area_flag = r.byte() % 3;
        c->char_count = r.byte() % 5;
        // The text is empty or four characters long while the count runs from 0 to 4, so a count
        // of 2 comes with the text 1234.
        c->KWD = ls_strdup(c->char_count ? "1234" : "");
        c->meta_st_no = r.byte() % 2;
        c->meta_id_no = 0;
        if ((c->parents = engine_array<ls_logical_node*>(1))) c->parents[0] = n, c->parent_count = 1;
        // The cell is stored as an integer but is still a pointer into the page's area tree, so
        // the page must outlive these records.
        if (ocr_doc_area* cell = cell_of(r.byte()))
            if ((c->cells = engine_array<intptr_t>(1))) c->cells[0] = reinterpret_cast<intptr_t>(cell), c->cell_count = 1;
        n->connected = list;
        n->connected_count = count;
    }

    // Node records of the matrix with sets booked in its cells.
    std::vector<ls_node_def> defs(nodes);
    // Sized once and never grown, because parents, children and sets keep addresses of the
    // elements.
    std::vector<ls_node_info> infos(nodes);
    std::vector<ls_node_info*> info_list(nodes);
    std::deque<ext_word_extract> extracts;
    std::deque<ls_item_set> item_sets;
    std::deque<ls_data_set> data_sets;
    std::deque<std::vector<ls_node_info*>> children;
    std::deque<std::vector<int32_t>> marks;
    std::deque<ls_item_set*> item_lists;
    std::deque<ls_data_set*> data_lists;
    for (int n = 0; n < nodes; ++n) {
        ls_node_def& d = defs[size_t(n)];
        d.node_no = uint16_t(n);
        d.meta_node_id = uint16_t(10 + n);
        d.node_type = type[size_t(n)] & 1;
        d.node_flag = tn[size_t(n)] ? int32_t(tn[size_t(n)]->attribute) : 0;
        ls_node_info& info = infos[size_t(n)];
        info.def = &d;
        // Settled, found in a table, unsettled, without a best set.
        static const uint16_t kFlags[] = {0, 1, 0x10, 0x11, 0x19, 9, 2, 0x13};
        info.flags = kFlags[r.byte() % 8];
        info.origin = uint16_t(r.byte() % 3);
        if (parent[size_t(n)] >= 0) info.parent = &infos[size_t(parent[size_t(n)])];
        info_list[size_t(n)] = &info;
        extracts.emplace_back();
        ext_word_extract& x = extracts.back();
        x.area = x.e_area = rect(r, width, height);
        x.e_area.right = uint16_t(x.e_area.right + r.byte() % 8);
        x.num = r.byte() % 6;
        x.rate = float(r.byte()) / 255.0f;
        // Keeps the count within the list: with two page characters a drawn 5 becomes 5 % 3 = 2.
        if (!char_list.empty()) x.chars = char_list.data(), x.num = int32_t(x.num % (char_list.size() + 1));
        marks.emplace_back(size_t(1 + r.byte() % 3));
        for (int32_t& k : marks.back()) k = r.byte() % 2;
        x.marks_a = marks.back().data();
        x.mark_a_count = int32_t(marks.back().size());
        // Grown in engine memory as the child lists are, and freed through the sets at the end.
        // The same cell may be booked twice.
        ls_matrix_cell** cells = nullptr;
        uint16_t cell_count = 0;
        for (int k = r.byte() % 3; k > 0; --k)
            if (ls_matrix_cell* c = matrix_cell(r.byte())) {
                ls_matrix_cell** grown = engine_array<ls_matrix_cell*>(size_t(cell_count) + 1);
                if (!grown) break;
                for (uint16_t i = 0; i < cell_count; ++i) grown[i] = cells[i];
                grown[cell_count++] = c;
                ocr_mem_free(cells, OCR_MEM_HERE);
                cells = grown;
            }
        if (d.node_type == 0) {
            item_sets.emplace_back();
            ls_item_set& s = item_sets.back();
            s.extract = &x, s.cells = cells, s.cell_count = cell_count, s.node_info = &info;
            s.node_index = int16_t(n);
            item_lists.push_back(&s);
            // The address of the one deque element serves as a list of length one, shared by both
            // fields.
            info.item_sets = info.items = &item_lists.back();
            info.item_set_count = info.item_count = 1;
        } else {
            data_sets.emplace_back();
            ls_data_set& s = data_sets.back();
            s.extract = &x, s.cells = cells, s.cell_count = cell_count, s.node_info = &info;
            s.node_index = int16_t(n);
            data_lists.push_back(&s);
            info.data_sets = &data_lists.back();
            info.data_set_count = 1;
            // Unlike an item, a data node gets its second list only on an odd byte, so nodes with
            // a set but no entry in data also occur.
            if (r.byte() % 2) info.data = info.data_sets, info.data_count = 1;
        }
    }
    for (int n = 0; n < nodes; ++n)
        if (parent[size_t(n)] >= 0) {
            ls_node_info& p = infos[size_t(parent[size_t(n)])];
            // Each child added makes a longer copy of the parent's list and points the parent at
            // it. The shorter lists stay in the deque unused, so a parent with three children
            // leaves three vectors behind.
            children.emplace_back(p.children, p.children + p.child_count);
            children.back().push_back(&infos[size_t(n)]);
            p.children = children.back().data();
            p.child_count = uint16_t(children.back().size());
        }
    m.node_infos = info_list.data();

    // The version-1 record with a band step the input picks (one item may make a band).
    ls_params_v1 record{};
    ls_state* state = nullptr;
    // If the first call fails the second is skipped and state stays null.
    const bool have_record = ls_make_params_v1(&record) == 0 && ls_make_params_init(&state) == 0;
    if (have_record) {
        record.block6->f3 = 1 + r.byte() % 3;
        *state->char_height = uint32_t(r.byte() % 40);
    }

    const zuvoocr_keyword* definition = form.get();
    ls_subcell_map map{};
    if (ok && have_matrix && ls_set_subcell_map(&m, &map, &tree, page.page, &page.doc) == 0) {
        // An odd byte picks the second pipeline's rules, an even one the first's, over the same
        // map and tree.
        const uint8_t mode = r.byte();
        // The ranges are 0 to 1020 in steps of 4, 0 to 1.5 in halves, and 0 to 39.
        const fu_location_params params{int32_t(r.byte() * 4), float(r.byte() % 4) / 2.0f, r.byte() % 40};
        const fu_form_view view = fu_form_view_v1(definition);
        fu_fixdatalocation_map_with(&map, params, view, mode % 2 ? kFuLocationV2 : kFuLocationV1, &tree);
        if (have_record) fu_fixdatalocation_table(&m, &page.doc, &tree, definition, &record, state);
    }
    if (ok) {
        ls_logical_tree* trees[1] = {&tree};
        ls_extend_areadata(trees, 1, definition, &page.doc, nullptr, nullptr);
    }
    if (have_matrix) {
        ls_polate_items(&page.doc, &m, 1, nullptr);
        if (!item_sets.empty()) {
            ocr_rect target{};
            const int32_t side = r.byte() % 2;
            if (ls_polate_target(&page.doc, &item_sets.front(), &target, side) == 0) {
                // The caller supplies the room for the found cells, kLsPolateLimit pointers. The
                // search runs only when a target was found.
                std::vector<ls_matrix_cell*> found(kLsPolateLimit);
                int32_t count = 0;
                ls_polate_cells(&m, &target, &item_sets.front(), found.data(), &count, side);
            }
        }
    }

    ls_free_params_state(state);
    ls_free_params_v1(&record);
    ls_free_subcell_map(&map);
    // The sets are local, but their cell arrays came from the engine allocator and are freed one
    // by one; the cells themselves belong to the matrix.
    for (ls_item_set& s : item_sets) ocr_mem_free(s.cells, OCR_MEM_HERE);
    for (ls_data_set& s : data_sets) ocr_mem_free(s.cells, OCR_MEM_HERE);
    // The node records live in local vectors, so the matrix must let go of them before its own
    // release, or it would be handed memory that the engine did not allocate.
    m.node_infos = nullptr;
    m.node_count = 0;
    ls_free_cell_matrix(&m);
    ls_free_logical_tree_contents(&tree);
    // Detaches the borrowed lists for the same reason. The page goes last, since the tree's
    // records and the matrix refer to its areas.
    page.doc.chars = nullptr, page.doc.char_count = 0;
    page.doc.lines = nullptr, page.doc.line_count = 0;
    recognizedocument_free_area_tree(page.page, nullptr);
    return 0;
}
