#include "segline_tree_extract4_judge.h"

#include <stdlib.h>

#include <algorithm>

// The statistics of the engine's recognition distances per character are not part of this
// build: the table holds the rows of the characters whose statistics are known, and every
// other code is judged by its code range.
const tb_char_distance_row tb_char_distance_rows[] = {
    {0x0021, 503.05, 124.42, 262, 935, {545, 608, 816}},
    {0x0030, 460.81, 64.79, 309, 751, {493, 508, 622}},
    {0x0041, 530.32, 120.56, 326, 852, {592, 653, 809}},
    {0x82A0, 821.25, 116.95, 550, 1316, {896, 918, 1107}},
    {0x93FA, 742.67, 110.52, 561, 1302, {792, 818, 1022}},
    {0xEAA1, 0, 0, 0, 0, {-1, -1, -1}},
};
const size_t tb_char_distance_row_count = sizeof tb_char_distance_rows / sizeof tb_char_distance_rows[0];

int segline_tree_extract4_compare_code(const void* a, const void* b) {
    const uint16_t x = *static_cast<const uint16_t*>(a), y = *static_cast<const uint16_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

const tb_char_distance_row* segline_tree_extract4_find_row(uint16_t code) {
    // The code is the first field of a row, so the comparison reads it from either side.
    return static_cast<const tb_char_distance_row*>(bsearch(&code, tb_char_distance_rows, tb_char_distance_row_count,
                                                            sizeof(tb_char_distance_row),
                                                            segline_tree_extract4_compare_code));
}

int segline_tree_extract4_judge_by_code_range(uint16_t code, int32_t distance) {
    int32_t confident = 1200, doubtful = 1300;
    if (code < 0x889F) {
        confident = 978;
        doubtful = 1110;
    } else if (code < 0x9FF9) {
        confident = 1374;
        doubtful = 1553;
    } else if (code < 0xEAA1) {
        confident = 1542;
        doubtful = 1640;
    }
    if (distance <= confident) return 1;
    return distance > doubtful ? 0 : -1;
}

int segline_tree_extract4_judge_char(uint16_t code, int32_t distance) {
    const tb_char_distance_row* row = segline_tree_extract4_find_row(code);
    if (row && row->mean >= 0.01 && row->deviation >= 0.01 && row->levels[2] != -1) {
        if (distance <= row->levels[2]) return 1;
        if (distance > std::max(double(row->maximum), row->mean + 4 * row->deviation)) return 0;
        return -1;
    }
    return segline_tree_extract4_judge_by_code_range(code, distance);
}
