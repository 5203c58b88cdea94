#include "cell_rules.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pageroad {

namespace {

// Pixels x0 .. x0 + 63 of a 1-bit row of `bytes` bytes, pixel x0 + j in bit 63 - j; pixels
// past the row read as white.
uint64_t BitsFrom(const uint8_t* row, int bytes, int x0) {
    const int at = x0 >> 3, shift = x0 & 7;
    if (at + 9 <= bytes) {
        uint64_t v;
        std::memcpy(&v, row + at, 8);
        v = __builtin_bswap64(v);
        return shift ? v << shift | uint64_t(row[at + 8]) >> (8 - shift) : v;
    }
    uint8_t b[9] = {};
    std::memcpy(b, row + at, size_t(std::max(0, std::min(9, bytes - at))));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
    return shift ? v << shift | uint64_t(b[8]) >> (8 - shift) : v;
}

// The black pixels of n bytes of a 1-bit row.
int BlackIn(const uint8_t* row, size_t n) {
    int count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, row + i, 8);
        count += __builtin_popcountll(v);
    }
    for (; i < n; ++i) count += __builtin_popcount(row[i]);
    return count;
}

}  // namespace

// Eight bytes at a time where the row holds the byte after them; the buffer keeps its memory
// from cell to cell and only the rows' padding is cleared besides the copy.
void CopyBits(const uint8_t* in, int inStride, int x0, int y0, int w, int h, int stride, std::vector<uint8_t>& out) {
    const int bytes = (w + 7) / 8, shift = x0 & 7;
    out.resize(size_t(stride) * size_t(h));
    const size_t from = size_t(x0 >> 3), last = size_t(inStride);
    const uint8_t tail = uint8_t(0xFF00u >> (w - (bytes - 1) * 8));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in + size_t(y0 + y) * size_t(inStride);
        uint8_t* o = &out[size_t(y) * size_t(stride)];
        if (shift == 0) {
            std::memcpy(o, row + from, size_t(bytes));
        } else {
            int i = 0;
            for (; i + 8 <= bytes && from + size_t(i) + 8 < last; i += 8) {
                uint64_t v;
                std::memcpy(&v, row + from + size_t(i), 8);
                v = __builtin_bswap64(v) << shift | uint64_t(row[from + size_t(i) + 8]) >> (8 - shift);
                v = __builtin_bswap64(v);
                std::memcpy(o + i, &v, 8);
            }
            for (; i < bytes; ++i) {
                const size_t at = from + size_t(i);
                const unsigned next = at + 1 < last ? row[at + 1] : 0u;
                o[i] = uint8_t((unsigned(row[at]) << shift) | (next >> (8 - shift)));
            }
        }
        o[bytes - 1] &= tail;
        std::memset(o + bytes, 0, size_t(stride - bytes));
    }
}

// Columns first, so that the horizontal rules still count for every column they cross. A
// side's lines are counted before any of them is blanked (each line's count is its own
// pixels'); a row side works on whole bytes of its rows, a column side counts its columns
// from one window of each row.
void BlankTableRules(uint8_t* bits, int w, int h, int stride, int depth) {
    auto at = [&](int x, int y) -> uint8_t& { return bits[size_t(y) * size_t(stride) + size_t(x >> 3)]; };
    auto black = [&](int x, int y) { return (at(x, y) >> (7 - (x & 7))) & 1; };
    auto wipe = [&](int x, int y) { at(x, y) &= uint8_t(~(0x80u >> (x & 7))); };
    constexpr int kRagged = 3;
    // The lines of a side to blank, from their counts (`length` pixels each): the last one,
    // or -1 when none is.
    auto rule_end = [&](const int* counts, int lines, int length, bool* blank) {
        int end = -1;
        for (int i = 0; i < lines; ++i) {
            blank[i] = counts[i] * 5 >= length * 4;
            if (blank[i]) {
                end = i;
            } else if (end >= 0) {
                break;
            }
        }
        return end;
    };
    // A column side: line i is column x(i), walked from the side; pixel k of it is row k.
    auto column_side = [&](bool fromRight) {
        const int lines = std::min(depth, w);
        if (lines <= 0) return;
        auto x = [&](int i) { return fromRight ? w - 1 - i : i; };
        int counts[64] = {};
        bool blank[64] = {};
        if (lines <= 64) {
            // The side's columns in one window of each row: window bit 63 - j is column x0 + j.
            const int x0 = fromRight ? w - lines : 0;
            const uint64_t mask = lines == 64 ? ~0ull : ~(~0ull >> lines);
            for (int y = 0; y < h; ++y) {
                for (uint64_t v = BitsFrom(bits + size_t(y) * size_t(stride), stride, x0) & mask; v; v &= v - 1) {
                    const int j = 63 - __builtin_ctzll(v);  // column x0 + j
                    ++counts[fromRight ? lines - 1 - j : j];
                }
            }
        } else {
            std::vector<int> all(size_t(lines), 0);
            for (int i = 0; i < lines; ++i)
                for (int k = 0; k < h; ++k) all[size_t(i)] += black(x(i), k);
            int end = -1;
            for (int i = 0; i < lines; ++i) {
                if (all[size_t(i)] * 5 >= h * 4) {
                    end = i;
                    for (int k = 0; k < h; ++k) wipe(x(i), k);
                } else if (end >= 0) {
                    break;
                }
            }
            if (end < 0) return;
            for (int k = 0; k < h; ++k) {
                int run = 0;
                while (end + 1 + run < w && run <= kRagged && black(x(end + 1 + run), k)) ++run;
                if (run > kRagged) continue;
                for (int i = 0; i < run; ++i) wipe(x(end + 1 + i), k);
            }
            return;
        }
        const int end = rule_end(counts, lines, h, blank);
        if (end < 0) return;
        for (int i = 0; i <= end; ++i)
            if (blank[i])
                for (int k = 0; k < h; ++k) wipe(x(i), k);
        for (int k = 0; k < h; ++k) {
            int run = 0;
            while (end + 1 + run < w && run <= kRagged && black(x(end + 1 + run), k)) ++run;
            if (run > kRagged) continue;  // a stroke that touches the rule
            for (int i = 0; i < run; ++i) wipe(x(end + 1 + i), k);
        }
    };
    // A row side: line i is row y(i); its pixels are the row's bytes.
    const size_t bytes = size_t((w + 7) / 8);
    auto row_side = [&](bool fromBottom) {
        const int lines = std::min(depth, h);
        if (lines <= 0) return;
        auto row = [&](int i) { return bits + size_t(fromBottom ? h - 1 - i : i) * size_t(stride); };
        std::vector<int> counts(size_t(lines), 0);
        std::vector<bool> blankRows(size_t(lines), false);
        for (int i = 0; i < lines; ++i) counts[size_t(i)] = BlackIn(row(i), bytes);
        int end = -1;
        for (int i = 0; i < lines; ++i) {
            blankRows[size_t(i)] = counts[size_t(i)] * 5 >= w * 4;
            if (blankRows[size_t(i)]) {
                end = i;
            } else if (end >= 0) {
                break;
            }
        }
        if (end < 0) return;
        for (int i = 0; i <= end; ++i)
            if (blankRows[size_t(i)]) std::memset(row(i), 0, bytes);
        // The ragged edge: pixels of the next rows whose run of black from the rule is at most
        // three long; a fourth row past the piece ends a run.
        uint8_t* next[kRagged + 1] = {};
        for (int j = 0; j <= kRagged; ++j) next[j] = end + 1 + j < h ? row(end + 1 + j) : nullptr;
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t r[kRagged + 1];
            for (int j = 0; j <= kRagged; ++j) r[j] = next[j] ? next[j][i] : 0;
            const uint8_t stroke = uint8_t(r[0] & r[1] & r[2] & r[3]);
            uint8_t run = uint8_t(~stroke);
            for (int j = 0; j < kRagged && next[j]; ++j) {
                run &= r[j];  // black from the rule down to this row
                next[j][i] = uint8_t(r[j] & ~run);
            }
        }
    };
    column_side(false);
    column_side(true);
    row_side(false);
    row_side(true);
}

}  // namespace pageroad
