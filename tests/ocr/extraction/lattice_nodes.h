// Lattice graph nodes from predecessor lists, allocated as a lattice table owns them (shared by
// the lattice tests and the lattice benchmark).
#pragma once

#include <vector>

#include "ltc_lattice.h"

inline ltc_node* lattice_nodes(const std::vector<std::vector<int32_t>>& prev) {
    auto* n = static_cast<ltc_node*>(ocr_mem_calloc(prev.size(), sizeof(ltc_node), OCR_MEM_HERE));
    for (size_t i = 0; i < prev.size(); ++i) {
        n[i].prev = static_cast<int32_t*>(ocr_mem_calloc(prev[i].size() + 1, sizeof(int32_t), OCR_MEM_HERE));
        for (size_t k = 0; k < prev[i].size(); ++k) n[i].prev[k] = prev[i][k];
        n[i].prev_count = int32_t(prev[i].size());
    }
    return n;
}
