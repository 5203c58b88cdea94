// Division of long nodes of horizontal lines: the vertical search along x.
#include "div.h"
#include "line_records.h"

// Cuts wide nodes of a horizontal line by passing a per-column ink count to the div_tate search,
// which takes the profile as a plain array; the remaining functions select the nodes and count the
// ink.
ocr_div_cut div_yoko_cut_forward(const uint16_t* P, int n, int S0, int s, int e, int g, int c) {
    return div_tate_cut_forward(P, n, S0, s, e, g, c);
}
ocr_div_cut div_yoko_cut_backward(const uint16_t* P, int n, int S0, int s, int e, int c) {
    return div_tate_cut_backward(P, n, S0, s, e, c);
}
int div_yoko_find_cuts(const uint16_t* P, int n, ocr_div_cut* cuts, int i, int c, const ocr_div_extents& x) {
    return div_tate_find_cuts(P, n, cuts, i, c, x);
}

int div_yoko_find_long_chars(const ocr_line_record* line, int c, int16_t (*boxes)[4], int* indices) {
    int k = 0, i = 0;
    // With c = 21 a node must be wider than 31 and higher than 7, and its width above 1.5 times
    // its height.
    for (const ocr_char_node* n = line->nodes; n; n = n->next, ++i)
        if (n->width > ((3 * c) >> 1) && n->height > 0 && float(n->width) / float(n->height) > 1.5f &&
            n->height > c / 3) {
            boxes[k][0] = n->x, boxes[k][1] = n->y;
            boxes[k][2] = int16_t(n->x + n->width - 1), boxes[k][3] = int16_t(n->y + n->height - 1);
            indices[k++] = i;
        }
    return k;
}

void div_yoko_column_profile(const uint8_t* image, int stride, const int16_t b[4], uint16_t* profile) {
    for (int y = b[1]; y <= b[3]; ++y) {
        const uint8_t* row = image + size_t(y) * size_t(stride);
        // Counts are added to what profile holds, so the caller clears it first.
        for (int x = b[0]; x <= b[2]; ++x) profile[x - b[0]] = uint16_t(profile[x - b[0]] + ((row[x >> 3] >> (7 - (x & 7))) & 1));
    }
}
