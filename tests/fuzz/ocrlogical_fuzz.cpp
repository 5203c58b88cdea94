// A byte script over a form definition: each step takes an opcode and a few argument bytes.
// Teaching reads boxes and a page of cells whose frame lines are shared by index, so the
// cell-step walk meets arbitrary (also cyclic) frame relations.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "logical_tree.h"
#include "memcorewrapper.h"
#include "meta_structure.h"
#include "fuzz_bytes.h"

namespace {

struct Reader : fuzz_bytes {
    uint16_t word() { return uword(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        const uint8_t seed[] = {0, 10, 0, 10, 0, 40, 0, 30, 0, 60, 0, 10, 0, 90, 0, 30, 0, 3, 1, 0, 0, 2, 10};
        std::ofstream(std::string(dir) + "/teach", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed), sizeof seed);
    }
    return 0;
}

// Setup values are read first (two limits, the cell count, then four coordinates and the frame
// picks of each cell), and the rest is the script. The opcodes share one meta, so a step meets the
// nodes and strings that earlier steps left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ls_attr_general g{};
    ls_attr_mode m{};
    ls_attr_string s{};
    ls_attr_cell c{};
    ls_attr_position p{};
    ls_attr_node nd{};
    ls_attr_extra e{};
    p.min_dx = int16_t(in.word());
    p.max_row_step = in.byte();
    // Opcode 4 uses this block again for the root of its graft, so both structures are made under
    // the same limits.
    ls_attribute block{&g, &m, &s, &c, &p, &nd, &e};
    ls_meta_logical_structure* meta = nullptr;
    // A nonzero return is failure. meta started as null, so the release gets either null or
    // whatever was built.
    if (zuvo_ocr_meta_logical_structure_make_root_node(&meta, &block)) {
        ls_meta_free_structure(meta);
        return 0;
    }
    ocr_doc_rule rules[8]{};
    // One to twelve cells, sized once: areas keeps pointers into this vector, and growing it would
    // leave them dangling.
    std::vector<ocr_doc_area> cells(1 + in.byte() % 12);
    std::vector<ocr_doc_area*> areas;
    for (ocr_doc_area& a : cells) {
        a.rect = ocr_rect{in.word(), in.word(), in.word(), in.word()};
        for (auto& f : a.frames) {
            // Values 0 to 7 pick a shared rule, so two cells that both read 3 hold the same
            // pointer; 8 to 255 leave that side without a line.
            uint8_t k = in.byte();
            f = k < 8 ? &rules[k] : nullptr;
        }
        areas.push_back(&a);
    }
    ocr_document_structure doc{};
    doc.areas = areas.data();
    doc.area_count = uint32_t(areas.size());
    // Input is checked only between steps, so the last step may run out in the middle of its
    // arguments.
    for (int step = 0; step < 32 && in.n; ++step) {
        switch (in.byte() % 5) {
        case 0: {  // teach a pair under a node
            ls_char_info ri{}, rd{};
            ri.text = const_cast<char*>("Item");
            ri.left = in.word(), ri.top = in.word(), ri.right = in.word(), ri.bottom = in.word();
            rd.left = in.word(), rd.top = in.word(), rd.right = in.word(), rd.bottom = in.word();
            ls_char_info* li[] = {&ri};
            ls_char_info* ld[] = {&rd};
            ls_candidate ci{li, 1}, cd{ld, 1};
            ls_candidate* pi[] = {&ci};
            ls_candidate* pd[] = {&cd};
            ls_logical_node item{}, value{};
            item.candidates = pi, item.candidate_count = 1;
            // An even byte gives a value with a candidate count of zero, although its pointer is
            // still set.
            value.candidates = pd, value.candidate_count = in.byte() & 1;
            // The node number is a raw byte, so it may lie beyond the nodes that exist.
            zuvo_ocr_meta_logical_structure_partial_adding_tuple(&doc, meta, &item, &value, in.byte());
            break;
        }
        case 1:
            zuvo_ocr_meta_logical_structure_partial_delete_node(meta, in.byte());
            break;
        case 2: {  // a string on some node, later deleted from another
            // With no nodes the modulo below would divide by zero.
            if (meta->node_count < 1) break;
            ls_meta_node* node = meta->nodes[in.byte() % meta->node_count];
            auto* str = static_cast<ls_meta_string*>(ocr_mem_calloc(1, sizeof(ls_meta_string), OCR_MEM_HERE));
            zuvo_ocr_meta_logical_structure_add_logical_item(str, "x");
            // On zero the string belongs to meta and goes with it; on failure it is still ours,
            // and this is its only release.
            if (zuvo_ocr_meta_logical_structure_add_string(meta, node, str)) ls_meta_free_string(str);
            break;
        }
        case 3: {
            if (meta->node_count < 1 || meta->string_count < 1) break;
            ls_meta_node* node = meta->nodes[in.byte() % meta->node_count];
            // Node and string are picked independently, so the string need not hang on this node.
            zuvo_ocr_meta_logical_structure_delete_string(meta, node, meta->strings[in.byte() % meta->string_count]);
            break;
        }
        case 4: {  // graft a fresh pair
            ls_meta_logical_structure* sub = nullptr;
            if (!zuvo_ocr_meta_logical_structure_make_root_node(&sub, &block)) {
                ls_char_info r{};
                r.text = const_cast<char*>("Sub");
                ls_char_info* l[] = {&r};
                ls_candidate cand{l, 1};
                ls_candidate* pc[] = {&cand};
                ls_logical_node n{};
                n.candidates = pc, n.candidate_count = 1;
                zuvo_ocr_meta_logical_structure_partial_adding_tuple(&doc, sub, &n, &n, 0);
                // After a successful graft the contents of sub belong to meta, so only the outer
                // block is freed and sub is cleared; the full release below would otherwise free
                // the grafted nodes twice. If a step fails, sub still owns everything and that
                // release takes it all.
                if (zuvo_ocr_meta_logical_structure_add_subtree(meta, sub, in.byte()) == 0) {
                    ocr_mem_free(sub, OCR_MEM_HERE);
                    sub = nullptr;
                }
            }
            ls_meta_free_structure(sub);
            break;
        }
        }
    }
    ls_meta_free_structure(meta);
    return 0;
}
