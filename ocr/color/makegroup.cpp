/*
 * Splits items into connected groups: an item not yet placed seeds a group, whose bit row absorbs
 * each row that shares a bit with it until a full pass adds nothing. The group numbers are then
 * counted, sized and turned into member lists. Results reach the caller's pointers at the very
 * end, so a failure leaves them empty.
 */
#include "makegroup.h"

#include <string.h>

#include "core_services.h"

namespace {

bool shares_bit(const uint8_t* a, const uint8_t* b, int bytes) {
    for (int k = 0; k < bytes; ++k)
        if (a[k] & b[k]) return true;
    return false;
}

}  // namespace

int makegroup_make_groups(uint8_t* const* rows, int n, makegroup_group** groups, int* group_count) {
    *groups = nullptr;
    *group_count = 0;
    if (n <= 0) return 0;
    const int bytes = (n + 7) / 8;
    uint8_t* work = COLOR_ALLOC(uint8_t, bytes);
    int32_t* group_of = COLOR_ALLOC(int32_t, n);
    if (!work || !group_of) {
        COLOR_FREE(work);
        COLOR_FREE(group_of);
        return -1;
    }
    for (int i = 0; i < n; ++i) group_of[i] = -1;
    int next = 0;
    for (int seed = 0; seed < n; ++seed) {
        if (group_of[seed] >= 0) continue;
        memcpy(work, rows[seed], size_t(bytes));
        // The seed is in its group even when its row lacks its own bit; otherwise an empty
        // row would never be assigned.
        group_of[seed] = next;
        // A later row can link an earlier item. With rows 0={0,3}, 1={1,2}, 2={1,2,3}, 3={0,2,3},
        // the first pass skips 1 and takes 2 and 3; the second takes 1.
        for (bool assigned = true; assigned;) {
            assigned = false;
            for (int i = 0; i < n; ++i) {
                if (group_of[i] >= 0 || !shares_bit(rows[i], work, bytes)) continue;
                group_of[i] = next;
                for (int k = 0; k < bytes; ++k) work[k] |= rows[i][k];
                assigned = true;
            }
        }
        ++next;
    }
    COLOR_FREE(work);
    makegroup_group* out = COLOR_ALLOC(makegroup_group, next);
    if (!out) {
        COLOR_FREE(group_of);
        return -1;
    }
    // Counting from here, and freeing a half-built array below, both rely on COLOR_ALLOC returning
    // zeroed memory.
    for (int i = 0; i < n; ++i) ++out[group_of[i]].count;
    for (int g = 0; g < next; ++g) {
        out[g].members = COLOR_ALLOC(int32_t, out[g].count);
        if (!out[g].members) {
            makegroup_free_groups(out, next);
            COLOR_FREE(group_of);
            return -1;
        }
        // The count has served as the size and now becomes the fill position.
        out[g].count = 0;
    }
    for (int i = 0; i < n; ++i) {
        makegroup_group& g = out[group_of[i]];
        g.members[g.count++] = i;
    }
    COLOR_FREE(group_of);
    *groups = out;
    *group_count = next;
    return 0;
}

void makegroup_free_groups(makegroup_group* groups, int group_count) {
    if (!groups) return;
    for (int g = 0; g < group_count; ++g) COLOR_FREE(groups[g].members);
    COLOR_FREE(groups);
}
