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
    void clear(int x, int y) const {
        bits[size_t(y) * size_t(bytes_per_line) + size_t(x >> 3)] &= BYTE(~(0x80 >> (x & 7)));
    }
};

int wrap(int v, int m) {
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Black pixels met from (x, y) by (dx, dy), at most `length`, stopping at the first white;
// steps wrap around the row width and the height. Columns past the rows' real width (a
// row width above bytes per line x 8) read white.
int run_length(const bit_image& work, int wrap_width, int x, int y, int dx, int dy, int length) {
    int count = 0;
    for (int k = 0; k < length; ++k) {
        x = wrap(x + dx, wrap_width);
        y = wrap(y + dy, work.height);
        if (x >= work.columns || !work.black(x, y)) break;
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
    const size_t size = size_t(bytes_per_line) * size_t(height);
    BYTE* copy = static_cast<BYTE*>(ocr_mem_malloc(size, kSource, __LINE__));
    // One mark per column the rows can hold, whatever row width the caller gave.
    const int mark_count = width > image.columns ? width : image.columns;
    BYTE* marks = static_cast<BYTE*>(ocr_mem_calloc(size_t(mark_count), 1, kSource, __LINE__));
    if (!copy || !marks) {
        ocr_mem_free(copy, kSource, __LINE__);
        ocr_mem_free(marks, kSource, __LINE__);
        return 0;
    }
    memcpy(copy, bits, size);
    const bit_image work{copy, bytes_per_line, image.columns, height};

    const int own = orientation - 1;
    const int base = orientation == 1 ? 2 : 0;
    const int mid = (y1 + y2) / 2;
    const int top = y1 < 0 ? 0 : y1, bottom = y2 > height - 1 ? height - 1 : y2;
    int ok = 1;
    for (int x = x1; x <= x2 && ok; ++x) {
        if (x < 0 || x >= image.columns) {
            ok = 0;
            break;
        }
        for (int y = top; y <= bottom; ++y) image.clear(x, y);
        if (mid < 0 || mid >= height) {
            ok = 0;
            break;
        }
        image.clear(x, mid);
        int scores[4] = {0, 0, 0, 0};
        if (work.black(x, mid))
            for (int j = 0; j < 4; ++j) {
                if (j == own) continue;
                const ep_step s = ep_directions[j];
                for (int w = 0; w < 3; ++w) {
                    const int count = 1 + run_length(work, width, x, mid, s.dx, s.dy, windows[2 * w]) +
                                      run_length(work, width, x, mid, -s.dx, -s.dy, windows[2 * w + 1]);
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
