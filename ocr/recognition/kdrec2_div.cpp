// Division of a line's long character nodes before its lattice is built.
#include <string.h>

#include <algorithm>

#include "div.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"

// Splits overlong character boxes of a line at cuts found from ink profiles and puts the enlarged,
// sorted list back into the line. kdrec2_divide_long_chars copies the list into one array, lets
// the helpers for the line's direction choose the long boxes and their cuts, and gathers the new
// pieces separately before joining both arrays. Pieces of horizontal lines are fitted to their ink
// rows with kdrec2_ink_margins, which counts the blank rows above and below the ink and reports
// zero for both when there is none.
int kdrec2_ink_margins(const uint8_t* image, int stride, int top, int height, int* above, int* below,
                       const ocr_char_node* node) {
    *above = *below = 0;
    if (height <= 0) return 0;
    auto* rows = static_cast<uint16_t*>(ocr_mem_calloc(size_t(height), sizeof(uint16_t), OCR_MEM_HERE));
    if (!rows) return 1;
    const int16_t box[4] = {node->x, int16_t(top), int16_t(node->x + node->width - 1), int16_t(top + height - 1)};
    div_tate_row_profile(image, stride, box, rows);
    int first = 0;
    while (first < height && rows[first] == 0) ++first;
    if (first < height) {
        int last = height - 1;
        while (rows[last] == 0) --last;
        *above = first;
        *below = height - 1 - last;
    }
    ocr_mem_free(rows, OCR_MEM_HERE);
    return 0;
}

namespace {

void sort_and_link(ocr_char_node* a, int n, bool vertical) {
    // Boxes with the same start keep their former order. The links are addresses inside the array,
    // so they must be rebuilt whenever the nodes are copied elsewhere.
    std::stable_sort(a, a + n, [vertical](const ocr_char_node& p, const ocr_char_node& q) {
        return vertical ? p.y < q.y : p.x < q.x;
    });
    for (int i = 0; i < n; ++i) {
        a[i].next = i + 1 < n ? &a[i + 1] : nullptr;
        a[i].prev = i ? &a[i - 1] : nullptr;
    }
}

struct div_work {
    int* ext = nullptr;  // four arrays of n
    int16_t (*boxes)[4] = nullptr;
    int* indices = nullptr;
    ocr_char_node* pieces = nullptr;
    // Releases the buffers on every return, including early ones. The node array is not among them
    // because the line owns it.
    ~div_work() {
        ocr_mem_free(ext, OCR_MEM_HERE);
        ocr_mem_free(boxes, OCR_MEM_HERE);
        ocr_mem_free(indices, OCR_MEM_HERE);
        ocr_mem_free(pieces, OCR_MEM_HERE);
    }
};

// The piece trimmed to its ink across rows y0 .. y0 + h0 - 1.
int trim(ocr_char_node& p, const uint8_t* image, int stride, int y0, int h0) {
    int above = 0, below = 0;
    if (kdrec2_ink_margins(image, stride, y0, h0, &above, &below, &p)) return 1;
    p.y = int16_t(y0 + above);
    p.height = int16_t(h0 - above - below);
    return 0;
}

}  // namespace

int kdrec2_divide_long_chars(ocr_line_record* line, int vertical, const int16_t*, const int16_t* heights, int group,
                             const uint8_t* image, int stride, int imageHeight, uint16_t* profile) {
    const int n = line->count;
    if (n <= 0 || !line->nodes) return 0;
    const int c = std::max<int>(5, heights[group]);
    // Allocated before the old list is freed, so running out of memory here leaves the line as it
    // was.
    auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!nodes) return 1;
    {
        int k = 0;
        for (ocr_char_node* p = line->nodes; p && k < n; p = p->next) nodes[k++] = *p;
        ocr_mem_free(line->nodes, OCR_MEM_HERE);
        line->nodes = nodes;
        line->count = int16_t(k);
    }
    const int count = line->count;
    sort_and_link(nodes, count, vertical);

    const int L = vertical ? line->y2 - line->y1 + 1 : line->x2 - line->x1 + 1;
    const int pitch = c - (5 * c) / 77 - 3;
    // Room for new pieces; cuts past it are dropped.
    const int room = std::max(0, L) / std::max(1, pitch) + count + 1;
    div_work w;
    w.ext = static_cast<int*>(ocr_mem_calloc(size_t(4 * count), sizeof(int), OCR_MEM_HERE));
    w.boxes = static_cast<int16_t(*)[4]>(ocr_mem_calloc(size_t(count), sizeof(int16_t[4]), OCR_MEM_HERE));
    w.indices = static_cast<int*>(ocr_mem_calloc(size_t(count), sizeof(int), OCR_MEM_HERE));
    w.pieces = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(room), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!w.ext || !w.boxes || !w.indices || !w.pieces) return 1;
    int* start = w.ext;
    int* end = w.ext + count;
    int* across1 = w.ext + 2 * count;
    int* across2 = w.ext + 3 * count;
    for (int i = 0; i < count; ++i) {
        const ocr_char_node& p = nodes[i];
        start[i] = vertical ? p.y : p.x;
        end[i] = vertical ? p.y + p.height - 1 : p.x + p.width - 1;
        across1[i] = vertical ? p.x : p.y;
        across2[i] = vertical ? p.x + p.width - 1 : p.y + p.height - 1;
    }
    // These arrays keep the uncut extents. The nodes shrink in the loop below, but the search for
    // later cuts still sees the boxes as they were.
    const ocr_div_extents extents{start, end, across1, across2};
    const int longCount = vertical ? div_tate_find_long_chars(line, c, w.boxes, w.indices)
                                   : div_yoko_find_long_chars(line, c, w.boxes, w.indices);
    // One entry per image row or per pixel column; the caller's profile buffer must be at least
    // this long.
    const int profileSize = vertical ? imageHeight : stride * 8;
    int pieceCount = 0;
    for (int k = 0; k < longCount; ++k) {
        const int i = w.indices[k];
        memset(profile, 0, size_t(profileSize) * sizeof(uint16_t));
        if (vertical)
            div_tate_row_profile(image, stride, w.boxes[k], profile);
        else
            div_yoko_column_profile(image, stride, w.boxes[k], profile);
        ocr_div_cut cuts[OCR_DIV_MAX_CUTS];
        const int S0 = start[i];
        const int nc = vertical ? div_tate_find_cuts(profile, profileSize - S0, cuts, i, c, extents)
                                : div_yoko_find_cuts(profile, profileSize - S0, cuts, i, c, extents);
        // The loop below keeps cutting the remaining tail, so the cuts have to come in ascending
        // order.
        std::sort(cuts, cuts + nc, [](const ocr_div_cut& a, const ocr_div_cut& b) { return a.position < b.position; });
        ocr_char_node* piece = &nodes[i];
        const int y0 = piece->y, h0 = piece->height;
        for (int j = 0; j < nc && pieceCount < room; ++j) {
            const int cut = cuts[j].position;
            const int pieceStart = vertical ? piece->y : piece->x;
            const int pieceEnd = vertical ? piece->y + piece->height - 1 : piece->x + piece->width - 1;
            // The cut position is the last row or column of the first part. A piece 10..49 cut at
            // 29 becomes 10..29 and 30..49, each 20 long. A cut at or past the end leaves nothing
            // over, and neither would the later ones.
            const int remainder = pieceEnd - cut;
            if (remainder <= 0) break;
            ocr_char_node& next = w.pieces[pieceCount++];
            next = *piece;
            if (vertical) {
                piece->height = int16_t(cut - pieceStart + 1);
                next.y = int16_t(cut + 1);
                next.height = int16_t(remainder);
            } else {
                piece->width = int16_t(cut - pieceStart + 1);
                next.x = int16_t(cut + 1);
                next.width = int16_t(remainder);
                next.y = int16_t(y0);
                next.height = int16_t(h0);
                // The part before the cut is final and can be trimmed now; the tail may be cut
                // again, so it waits until the loop has ended.
                if (trim(*piece, image, stride, y0, h0)) return 1;
            }
            piece = &next;
        }
        // A node that was not cut keeps its box untrimmed.
        if (!vertical && piece != &nodes[i] && trim(*piece, image, stride, y0, h0)) return 1;
    }
    if (pieceCount == 0) return 0;
    const int total = count + pieceCount;
    auto* all = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(total), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!all) return 1;
    memcpy(all, nodes, size_t(count) * sizeof(ocr_char_node));
    memcpy(all + count, w.pieces, size_t(pieceCount) * sizeof(ocr_char_node));
    // Puts the new pieces, appended at the end, into their places and replaces links that still
    // point into the old arrays.
    sort_and_link(all, total, vertical);
    ocr_mem_free(nodes, OCR_MEM_HERE);
    line->nodes = all;
    line->count = int16_t(total);
    return 0;
}
