// Memo fields: whether the components of a data area form irregular, hand-written-looking
// text lines. The caller builds one record per component (numbered from 1; entry 0 unused).
#pragma once

#include <stdint.h>

struct ocr_memo_component {
    uint16_t index;  // own number; 0 once excluded
    uint16_t x1, y1, x2, y2;
    uint16_t spare;
    int32_t group;        // group leader; initially the own number
    uint32_t stats[10];   // the upper 16 bits of the first are the measure compared with 1500
    uint32_t value;
};

struct ocr_memo_line {
    uint16_t count;
    uint16_t judgement;  // 0 not judged, 1 regular, 2 irregular
    uint16_t x1, y1, x2, y2;
};
static_assert(sizeof(ocr_memo_line) == 12, "a memo line is 12 bytes");

constexpr int kMemoMaxComponents = 2500;
constexpr int kMemoMaxSize = 3000;
constexpr int kMemoMaxLines = 300;
constexpr int kMemoMaxMembers = 200;

// 0, with *lines (engine allocator, the caller's) and *count; 16 for 2500 components or
// more, 1 memory, 112 a component 3000 pixels wide or high, 144 memory while grouping, 80
// more than 300 lines, 81 a line of 200 members, 48 to 51 a centre, bottom, height or pitch
// above 2999. The caller takes every error as an area without a memo field.
int memo_extract_extract_fields(int n, ocr_memo_component* components, ocr_memo_line** lines, int* count);

// Steps, exposed for their checks.
int memo_util_mode_height(int n, const ocr_memo_component* components);
// Groups touching components (margins H / 2 across, 1 row down); centres[leader] gets the
// centre row of each group. 0 or 144.
int memo_util_group_components(int n, ocr_memo_component* components, int mode_height, uint16_t* centres);
// Splits groups of several touching lines along their slope; created groups get centre 0.
// 0 or 144.
int memo_sepline_split_groups(int n, ocr_memo_component* components, uint16_t* centres);
void memo_util_drop_small(int n, ocr_memo_component* components, int mode_height, const uint16_t* centres);
// The two spreads of a sample of values below 3000; false for an empty sample.
bool memo_spread(int n, const uint16_t* values, float* s1, float* s2);
