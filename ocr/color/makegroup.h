// Groups of items connected through a symmetric relation given as one bit row per item.
#pragma once

#include <stdint.h>

struct makegroup_group {
    int32_t* members;  // ascending item indices
    int32_t count;
};

// rows[i] holds (n + 7) / 8 bytes; a bit set when item i belongs with the item of that bit.
// 0 on success, -1 when memory ran out (nothing kept). The groups come from the engine allocator.
int makegroup_make_groups(uint8_t* const* rows, int n, makegroup_group** groups, int* group_count);
void makegroup_free_groups(makegroup_group* groups, int group_count);
