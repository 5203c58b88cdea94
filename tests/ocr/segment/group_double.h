// The grouping of a bit relation that block merging asks the colour-document code for,
// standing in until that code is built: an item joins a group when its row shares a set
// bit with the union of the rows already in it, until nothing changes; groups in the order
// of their lowest unassigned item, members ascending, blocks from the engine allocator.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "memcorewrapper.h"
#include "segline_text.h"

namespace layoutdouble {

inline int make_groups(uint8_t* const* rows, int n, segline_group** groups, int* group_count) {
    const size_t bytes = size_t(n + 7) / 8;
    std::vector<int> group_of(size_t(n), -1);
    std::vector<uint8_t> joined(bytes);
    int g = 0;
    for (int i = 0; i < n; ++i) {
        if (group_of[size_t(i)] >= 0) continue;
        group_of[size_t(i)] = g;
        memcpy(joined.data(), rows[i], bytes);
        for (bool grew = true; grew;) {
            grew = false;
            for (int j = i + 1; j < n; ++j) {
                if (group_of[size_t(j)] >= 0) continue;
                bool meets = false;
                for (size_t b = 0; b < bytes && !meets; ++b) meets = (rows[j][b] & joined[b]) != 0;
                if (!meets) continue;
                group_of[size_t(j)] = g;
                for (size_t b = 0; b < bytes; ++b) joined[b] |= rows[j][b];
                grew = true;
            }
        }
        ++g;
    }
    auto* out = static_cast<segline_group*>(ocr_mem_calloc(size_t(g ? g : 1), sizeof(segline_group), OCR_MEM_HERE));
    if (!out) return -1;
    std::vector<int> sizes(size_t(g), 0);
    for (int i = 0; i < n; ++i) ++sizes[size_t(group_of[size_t(i)])];
    for (int k = 0; k < g; ++k) {
        out[k].members = static_cast<int*>(ocr_mem_malloc(sizeof(int) * size_t(sizes[size_t(k)]), OCR_MEM_HERE));
        if (!out[k].members) {
            for (int j = 0; j < k; ++j) ocr_mem_free(out[j].members, OCR_MEM_HERE);
            ocr_mem_free(out, OCR_MEM_HERE);
            return -1;
        }
    }
    for (int i = 0; i < n; ++i) {
        segline_group& grp = out[group_of[size_t(i)]];
        grp.members[grp.count++] = i;
    }
    *groups = out;
    *group_count = g;
    return 0;
}

inline int32_t no_colour_pass() { return 0; }

// The built-in text-line tools with the grouping and pass-counter stand-ins.
inline void install_grouping() {
    static segline_services table = [] {
        const segline_services* mine = segline_set_services(nullptr);
        segline_services t = *segline_get_services();
        segline_set_services(mine);
        t.make_groups = make_groups;
        t.colour_pass_counter = no_colour_pass;
        return t;
    }();
    segline_set_services(&table);
}

}  // namespace layoutdouble
