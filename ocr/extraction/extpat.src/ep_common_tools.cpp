// Line-segment erasure: the rectangle is cleared, then every column along the middle row
// looks in an untouched copy for a stroke running across the line and paints it back.
#include "ep_common_tools.h"

#include <string.h>

#include "memcorewrapper.h"

const ep_step ep_directions[4] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}};

namespace {

const char kSource[] = "extpat.src/ep_common_tools";

struct bit_image {
    BYTE* bits;
    int bytes_per_line;
    int columns;  // bytes_per_line x 8
    int height;

    bool inside(int x, int y) const { return x >= 0 && x < columns && y >= 0 && y < height; }
    bool black(int x, int y) const {
        return (bits[size_t(y) * size_t(bytes_per_line) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void set(int x, int y) const { bits[size_t(y) * size_t(bytes_per_line) + size_t(x >> 3)] |= BYTE(0x80 >> (x & 7)); }
};

// The pixels as they were before the call. Only the rectangle changes while the columns are
// worked, so its bytes are kept apart and everything else is read from the image itself.
struct original {
    const bit_image& image;
    const BYTE* saved;  // rows top..bottom, bytes first_byte..last_byte of each
    int top, bottom, first_byte, saved_stride;
    int x_low, x_high;  // the rectangle's columns inside the image

    bool black(int x, int y) const {
        if (y >= top && y <= bottom && x >= x_low && x <= x_high) {
            const int bx = x - first_byte * 8;
            return (saved[size_t(y - top) * size_t(saved_stride) + size_t(bx >> 3)] >> (7 - (bx & 7))) & 1;
        }
        return image.black(x, y);
    }
};

// Clears pixels x1..x2 of row y (all inside the row).
void clear_span(const bit_image& image, int y, int x1, int x2) {
    BYTE* row = image.bits + size_t(y) * size_t(image.bytes_per_line);
    const int b1 = x1 >> 3, b2 = x2 >> 3;
    const BYTE head = BYTE(0xFF >> (x1 & 7)), tail = BYTE(0xFF << (7 - (x2 & 7)));
    if (b1 == b2) {
        row[b1] &= BYTE(~(head & tail));
        return;
    }
    row[b1] &= BYTE(~head);
    if (b2 > b1 + 1) memset(row + b1 + 1, 0, size_t(b2 - b1 - 1));
    row[b2] &= BYTE(~tail);
}

// Black pixels met from (x, y) by (dx, dy), at most `length`, stopping at the first white;
// steps wrap around the row width and the height. Columns past the rows' real width (a
// row width above bytes per line x 8) read white.
int run_length(const original& work, int wrap_width, int x, int y, int dx, int dy, int length) {
    const int height = work.image.height;
    if (x >= wrap_width) x %= wrap_width;
    int count = 0;
    for (int k = 0; k < length; ++k) {
        x += dx, y += dy;
        if (x < 0) x += wrap_width;
        else if (x >= wrap_width) x -= wrap_width;
        if (y < 0) y += height;
        else if (y >= height) y -= height;
        if (x >= work.image.columns || !work.black(x, y)) break;
        ++count;
    }
    return count;
}

}  // namespace

int ep_choose_mark(const int scores[4], int base, int n) {
    int best = base, best_score = scores[base];
    if (best_score < n && scores[1] != scores[3])
        for (int j = 0; j < 4; ++j)
            if (scores[j] > best_score && scores[j] > scores[base]) best = j, best_score = scores[j];
    return best_score >= n ? best + 1 : 0;
}

void ep_smooth_marks(BYTE* marks, int first, int last, int base) {
    for (int x = first + 1; x <= last - 1; ++x) {
        const BYTE m = marks[x], left = marks[x - 1], right = marks[x + 1];
        if (m != left && m != right && m != base + 1) marks[x] = left == right ? left : 0;
    }
}

int extpat_erase_line_segment(int orientation, BYTE* bits, int width, int bytes_per_line, int height, int x1, int y1,
                              int x2, int y2, const int32_t* windows) {
    if (!windows) return 0;
    const long long n = 1LL + windows[0] + windows[1];
    if (n <= 1) return 0;
    if (!bits || width <= 0 || bytes_per_line <= 0 || height <= 0) return 0;
    const bit_image image{bits, bytes_per_line, bytes_per_line * 8, height};
    const int own = orientation - 1;
    const int base = orientation == 1 ? 2 : 0;
    const int mid = (y1 + y2) / 2;
    const int top = y1 < 0 ? 0 : y1, bottom = y2 > height - 1 ? height - 1 : y2;
    const int x_low = x1 < 0 ? 0 : x1, x_high = x2 > image.columns - 1 ? image.columns - 1 : x2;
    const bool saves = top <= bottom && x_low <= x_high;
    const int first_byte = saves ? x_low / 8 : 0, saved_stride = saves ? x_high / 8 - first_byte + 1 : 0;
    const size_t size = saves ? size_t(saved_stride) * size_t(bottom - top + 1) : 0;
    BYTE* copy = static_cast<BYTE*>(ocr_mem_malloc(size ? size : 1, kSource, __LINE__));
    // One mark per column the rows can hold, whatever row width the caller gave.
    const int mark_count = width > image.columns ? width : image.columns;
    BYTE* marks = static_cast<BYTE*>(ocr_mem_calloc(size_t(mark_count), 1, kSource, __LINE__));
    if (!copy || !marks) {
        ocr_mem_free(copy, kSource, __LINE__);
        ocr_mem_free(marks, kSource, __LINE__);
        return 0;
    }
    for (int y = top; saves && y <= bottom; ++y)
        memcpy(copy + size_t(y - top) * size_t(saved_stride),
               bits + size_t(y) * size_t(bytes_per_line) + size_t(first_byte), size_t(saved_stride));
    const original work{image, copy, top, bottom, first_byte, saved_stride, x_low, x_high};

    int longest_forward = 0, longest_backward = 0;
    for (int w = 0; w < 3; ++w) {
        if (windows[2 * w] > longest_forward) longest_forward = windows[2 * w];
        if (windows[2 * w + 1] > longest_backward) longest_backward = windows[2 * w + 1];
    }
    // The columns are cleared before they are scored; a column outside the image ends the
    // call there and a middle row outside it ends the call after the first column, with
    // what was cleared left so. The clearing is done for all good columns at once.
    const bool mid_inside = mid >= 0 && mid < height;
    int last;
    if (x1 > x2 || x1 < 0 || x1 >= image.columns) last = x1 - 1;
    else if (!mid_inside) last = x1;
    else last = x_high < x2 ? x_high : x2;
    for (int y = top; y <= bottom && last >= x1; ++y) clear_span(image, y, x1, last);
    const int ok = x1 > x2 || (last == x2 && mid_inside);
    for (int x = x1; x <= last && mid_inside; ++x) {
        int scores[4] = {0, 0, 0, 0};
        if (work.black(x, mid))
            for (int j = 0; j < 4; ++j) {
                if (j == own) continue;
                const ep_step s = ep_directions[j];
                // A run stops at its first white pixel, so the longest run each way serves
                // all three windows.
                const int forward = run_length(work, width, x, mid, s.dx, s.dy, longest_forward);
                const int backward = run_length(work, width, x, mid, -s.dx, -s.dy, longest_backward);
                for (int w = 0; w < 3; ++w) {
                    const int f = forward < windows[2 * w] ? forward : windows[2 * w];
                    const int b = backward < windows[2 * w + 1] ? backward : windows[2 * w + 1];
                    const int count = 1 + (f > 0 ? f : 0) + (b > 0 ? b : 0);
                    if (count > scores[j]) scores[j] = count;
                }
            }
        marks[x] = BYTE(ep_choose_mark(scores, base, int(n > 0x7fffffff ? 0x7fffffff : n)));
    }
    if (ok) {
        ep_smooth_marks(marks, x1, x2, base);
        // Every step moves at least one pixel, so no point beyond this lies in the rectangle.
        const int reach = (x2 - x1 > bottom - top ? x2 - x1 : bottom - top) + 1;
        for (int x = x1 + 1; x <= x2 - 1; ++x) {
            if (!marks[x]) continue;
            const ep_step s = ep_directions[marks[x] - 1];
            const auto restore = [&](int px, int py) {
                if (px >= x1 && px <= x2 && py >= top && py <= bottom && image.inside(px, py) && work.black(px, py))
                    image.set(px, py);
            };
            for (int k = 1; k <= windows[2] + 1 && k <= reach; ++k) restore(x + k * s.dx, mid + k * s.dy);
            for (int k = 1; k <= windows[3] + 1 && k <= reach; ++k) restore(x - k * s.dx, mid - k * s.dy);
            if (work.black(x, mid)) image.set(x, mid);
        }
    }
    ocr_mem_free(copy, kSource, __LINE__);
    ocr_mem_free(marks, kSource, __LINE__);
    return ok;
}
