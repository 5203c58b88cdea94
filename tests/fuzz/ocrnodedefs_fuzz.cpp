// Version-1 form definitions as a caller hands them to the node-definition reader: node
// count, types, names, strings with their alternative counts, parents and the four node
// lists all come from the input; parents and list elements may name entries outside the form.
// Input: node count byte, then per node: type, parent, name length, string count, list
// lengths and elements, flags; short input reads as zeros.
#include <stdint.h>
#include <stdlib.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "node_info.h"
#include "fuzz_bytes.h"

namespace {

using reader = fuzz_bytes;

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // A root, an item under it and a datum under the item with a foreside list.
    write_seed(seeds, "three_nodes", {3, 0, 0, 4, 1, 2, 0, 0, 0, 0, 0, 0, 0, 5, 2, 2, 1, 0, 0, 0, 0,
                                      1, 1, 3, 1, 0, 3, 1, 0, 1, 0, 0, 0});
    write_seed(seeds, "one_node", {1, 0, 0, 0, 0, 0, 0, 0, 0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader r{data, size};
    const int count = r.byte() % 24;
    std::deque<zuvoocr_keyword_entry> entries(size_t(count) + 1);  // the last one is outside the form
    std::vector<zuvoocr_keyword_entry*> nodes;
    for (int k = 0; k < count; ++k) nodes.push_back(&entries[size_t(k)]);
    zuvoocr_keyword_entry* stranger = &entries[size_t(count)];
    auto pick = [&](uint8_t b) { return b == 0xFF ? nullptr : b % (count + 1) == count ? stranger : nodes[b % (count + 1)]; };
    std::deque<std::string> names;
    std::deque<zuvoocr_keyword_string> strings;
    std::deque<std::vector<zuvoocr_keyword_string*>> string_lists;
    std::deque<std::vector<zuvoocr_keyword_entry*>> lists;
    for (int k = 0; k < count; ++k) {
        zuvoocr_keyword_entry& e = *nodes[size_t(k)];
        e.node_type = r.byte() & 1;
        e.parent = pick(r.byte());
        names.emplace_back(size_t(r.byte()) * 2, char('a' + k));
        e.name = const_cast<char*>(names.back().c_str());
        string_lists.emplace_back();
        for (int u = r.byte() % 6; u > 0; --u) {
            strings.emplace_back();
            strings.back().item_count = int8_t(r.byte());
            strings.back().data_count = int8_t(r.byte());
            strings.back().flags = r.byte();
            string_lists.back().push_back(&strings.back());
        }
        e.strings = string_lists.back().data();
        e.string_count = int32_t(string_lists.back().size());
        uint16_t* counts[] = {&e.backside_count, &e.foreside_count, &e.elimination_count, &e.neighbour_count};
        zuvoocr_keyword_entry*** arrays[] = {&e.backside, &e.foreside, &e.elimination, &e.neighbour};
        for (int l = 0; l < 4; ++l) {
            lists.emplace_back();
            for (int i = r.byte() % 5; i > 0; --i) lists.back().push_back(pick(r.byte()));
            *counts[l] = uint16_t(lists.back().size());
            *arrays[l] = lists.back().data();
        }
    }
    zuvoocr_keyword form{};
    form.nodes = nodes.data();
    form.node_count = count;
    form.string_total = int32_t(strings.size());
    ls_node_defs out{};
    if (ls_read_nodeinfo(&form, &out) == 0) {
        for (uint16_t i = 0; i < out.link_count; ++i)
            if (out.parents[i] >= out.node_count || out.children[i] >= out.node_count) abort();
        for (uint16_t k = 0; k < out.node_count; ++k) {
            const ls_node_strings& s = out.node_strings[k];
            for (uint16_t i = 0; i < s.item_string_count; ++i)
                if (s.item_strings[i] >= out.defs[k].entry->string_count) abort();
            if (out.defs[k].name[255] != 0) abort();
        }
    }
    ls_free_node_defs(&form, &out);
    ls_free_node_defs(&form, &out);
    return 0;
}
