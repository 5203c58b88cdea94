#include "discriminate_textblock.h"

#include <math.h>
#include <string.h>

#include <memory>
#include <new>

#include "memcorewrapper.h"
#include "recognition/pixel_words.h"

namespace {

template <class T>
T* zeroed(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}


// Scaling by sampling in blocks: a block of bytes_out target bytes reads bytes_in source bytes
// from bytes_in * (its number) on; table[b][v] holds the block's target bits (leftmost in the
// top bit) that source byte b of the block gives when it reads v.
struct block_tables {
    std::unique_ptr<uint64_t[]> table;
    int bytes_in = 0, bytes_out = 0;

    // The number of leading blocks of a row that the tables make (0: none), for the step
    // s / 1024 source pixels per target pixel.
    int build(int64_t s, int source_width, size_t source_stride, int full_bytes) {
        int bits = 8;
        while (bits <= 64 && (int64_t(bits) * s) % 8192 != 0) bits += 8;
        if (bits > 64) return 0;
        const int64_t in = int64_t(bits) * s / 8192;
        if (in < 1 || in > 8) return 0;
        bytes_in = int(in);
        bytes_out = bits / 8;
        // Whole blocks only, each inside the target's full bytes and reading no source pixel
        // at or past the width (where the column clamps) nor past the row.
        int64_t n = full_bytes / bytes_out;
        const int64_t last = ((int64_t(bits) - 1) * s) >> 10;  // a block's last source pixel
        while (n > 0 && (8 * bytes_in * (n - 1) + last > source_width - 1 ||
                         size_t(bytes_in) * size_t(n) > source_stride))
            --n;
        if (n == 0) return 0;
        table.reset(new (std::nothrow) uint64_t[size_t(bytes_in) * 256]);
        if (!table) return 0;
        for (int i = 0; i < bytes_in * 256; ++i) table[size_t(i)] = 0;
        for (int t = 0; t < bits; ++t) {
            const int64_t sx = (int64_t(t) * s) >> 10;
            const int b = int(sx >> 3), shift = int(7 - (sx & 7));
            for (int v = 0; v < 256; ++v)
                if ((v >> shift) & 1) table[size_t(b) * 256 + size_t(v)] |= uint64_t(1) << (63 - t);
        }
        return int(n);
    }
    void apply(const uint8_t* in, uint8_t* out, int count) const {
        for (int m = 0; m < count; ++m) {
            const uint8_t* src = in + size_t(m) * size_t(bytes_in);
            uint64_t v = 0;
            for (int b = 0; b < bytes_in; ++b) v |= table[size_t(b) * 256 + src[b]];
            uint8_t* dst = out + size_t(m) * size_t(bytes_out);
            for (int q = 0; q < bytes_out; ++q) dst[q] = uint8_t(v >> (56 - 8 * q));
        }
    }
};

}  // namespace

void discriminate_textblock_smooth(const uint16_t* projection, uint16_t* curve, int n) {
    if (n <= 0) return;
    memset(curve, 0, sizeof(uint16_t) * size_t(n));
    if (n < 21) return;  // no full window: the curve stays 0
    uint32_t sum = 0;
    for (int k = 0; k < 20; ++k) sum += projection[k];
    for (int i = 0; i <= n - 21; ++i) {
        curve[i + 10] = uint16_t(sum / 20);
        sum += uint32_t(projection[i + 20]) - projection[i];
    }
    for (int k = 0; k < 10; ++k) curve[k] = curve[10];
    for (int k = n - 10; k < n; ++k) curve[k] = curve[n - 11];
    for (int k = 0; k < n; ++k) curve[k] = uint16_t(curve[k] / 2);
}

int discriminate_textblock_regularity(const uint16_t* projection, int n, double* regularity) {
    *regularity = 0;
    if (n < 20) return 0;
    uint16_t* curve = zeroed<uint16_t>(size_t(n));
    int32_t* lengths = zeroed<int32_t>(size_t(n) + 1);
    if (!curve || !lengths) {
        ocr_mem_free(curve, OCR_MEM_HERE);
        ocr_mem_free(lengths, OCR_MEM_HERE);
        return 1;
    }
    discriminate_textblock_smooth(projection, curve, n);
    int runs = 0;
    int64_t total = 0;
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (start < 0) {
            if (projection[i] > curve[i]) start = i;
        } else if (projection[i] < curve[i]) {
            ++runs;
            total += i - start;
            ++lengths[i - start];
            start = -1;
        }
    }
    if (start >= 0) {
        ++runs;
        total += n - start;
        ++lengths[n - start];
    }
    // The longest of the most frequent lengths, with the runs within 2 of it.
    int32_t best = 0, mode_sum = 0;
    for (int len = 0; len <= n; ++len) {
        int32_t window = 0;
        for (int k = len - 2; k <= len + 2; ++k)
            if (k >= 0 && k <= n) window += lengths[k];
        if (lengths[len] > best) {
            best = lengths[len];
            mode_sum = window;
        } else if (lengths[len] == best && window != 0) {
            mode_sum = window;
        }
    }
    if (total != 0) *regularity = double(mode_sum) / runs;
    ocr_mem_free(curve, OCR_MEM_HERE);
    ocr_mem_free(lengths, OCR_MEM_HERE);
    return 0;
}

int discriminate_textblock_judge(const uint8_t* rows, int width, int height, int left, int top, int right,
                                 int bottom, int* verdict) {
    *verdict = 0;
    if (!rows || left < 0 || top < 0 || left > right || top > bottom || right >= width || bottom >= height) return 0;
    const int w = right - left + 1, h = bottom - top + 1;
    if (w > 0xFFFF || h > 0xFFFF) return 0;  // the projections count in 16 bits
    const size_t stride = (size_t(width) + 7) / 8;
    const int first = left / 8, bytes = right / 8 - first + 1;
    const uint8_t head = uint8_t(0xFFu >> (left % 8)), tail = uint8_t(0xFFu << (7 - right % 8));
    // Columns of the whole words the rectangle touches; the masks keep the outside columns 0.
    const int words = (bytes + 7) / 8;
    uint16_t* columns = zeroed<uint16_t>(size_t(words) * 64);
    uint16_t* row_counts = zeroed<uint16_t>(size_t(h));
    // Column counts in byte lanes: lane i of counter k of a word counts bit k of the word's
    // byte i (its pixel 7 - k), so that (w >> k) & 0x0101...01 adds bit k of all eight bytes
    // at once; the lanes go into the 16-bit columns before any can pass 255.
    uint64_t* lanes = zeroed<uint64_t>(size_t(words) * 8);
    if (!columns || !row_counts || !lanes) {
        ocr_mem_free(columns, OCR_MEM_HERE);
        ocr_mem_free(row_counts, OCR_MEM_HERE);
        ocr_mem_free(lanes, OCR_MEM_HERE);
        return 1;
    }
    auto flush = [&] {
        for (int j = 0; j < words; ++j)
            for (int k = 0; k < 8; ++k) {
                uint64_t& l = lanes[size_t(j) * 8 + size_t(k)];
                if (!l) continue;
                uint8_t px[8];
                memcpy(px, &l, 8);
                for (int i = 0; i < 8; ++i) {
                    uint16_t& c = columns[size_t(j) * 64 + size_t(i) * 8 + size_t(7 - k)];
                    c = uint16_t(c + px[i]);
                }
                l = 0;
            }
    };
    constexpr uint64_t kLow = 0x0101010101010101ull;
    uint64_t black = 0;
    int pending = 0;
    for (int y = 0; y < h; ++y) {
        // The row read in place a word at a time, the first and the last word through a copy
        // that masks the end bytes (and pads the last word with white); white words skipped.
        const uint8_t* row = rows + size_t(top + y) * stride + first;
        uint32_t count = 0;
        for (int j = 0; j < words; ++j) {
            uint64_t v;
            if (j == 0 || j == words - 1) {
                uint8_t end[8] = {};
                const int n = bytes - 8 * j < 8 ? bytes - 8 * j : 8;
                memcpy(end, row + 8 * j, size_t(n));
                if (j == 0) end[0] &= head;
                if (j == words - 1) end[bytes - 1 - 8 * j] &= tail;
                memcpy(&v, end, 8);
            } else {
                memcpy(&v, row + 8 * j, 8);
            }
            if (!v) continue;
            count += uint32_t(ocr_bit_count64(v));
            uint64_t* l = lanes + size_t(j) * 8;
            for (int k = 0; k < 8; ++k) l[k] += (v >> k) & kLow;
        }
        row_counts[y] = uint16_t(count);
        black += count;
        if (++pending == 255) {
            flush();
            pending = 0;
        }
    }
    if (pending) flush();
    ocr_mem_free(lanes, OCR_MEM_HERE);
    int status = 0;
    if (double(black) / (double(w) * double(h)) < 0.6) {
        double m = 0;
        status = discriminate_textblock_regularity(columns + left % 8, w, &m);
        if (status == 0 && m > 0.4) {
            *verdict = 1;
        } else if (status == 0 && m > 0) {
            double m2 = 0;
            status = discriminate_textblock_regularity(row_counts, h, &m2);
            if (status == 0 && m2 > 0.4) *verdict = 1;
        }
    }
    ocr_mem_free(columns, OCR_MEM_HERE);
    ocr_mem_free(row_counts, OCR_MEM_HERE);
    if (status) *verdict = 0;
    return status;
}

int discriminate_textblock_scale_step(double factor) {
    if (!(factor > 0)) factor = 1;  // 0 (and nonsense) scale 1:1
    const double q = 1024.0 / factor;
    if (q >= double(1 << 30)) return 1 << 30;
    const int s = int(q);
    return q - s > 0.9 ? s + 1 : s;
}

int discriminate_textblock_scale_image(const uint8_t* source, int source_width, int source_height, int source_depth,
                                       double factor, uint8_t* target, int target_width, int target_height,
                                       int target_depth) {
    if (source_depth != target_depth) return 14;
    if (source_depth != 1 || !source || !target || target_width <= 0 || target_height <= 0) return 0;
    const size_t tstride = (size_t(target_width) + 31) / 32 * 4;
    const size_t sstride = (size_t(source_width) + 31) / 32 * 4;
    // Every target byte is written, white rows and the bytes after the full ones cleared as
    // the rows are made; paths that make no row clear the whole target.
    if (source_width <= 0 || source_height <= 0) {
        memset(target, 0, tstride * size_t(target_height));
        return 0;
    }
    const int64_t s = discriminate_textblock_scale_step(factor);
    // Per target column: the source byte and the shift that brings its bit to bit 0.
    uint32_t* byte_of = zeroed<uint32_t>(size_t(target_width));
    uint8_t* shift_of = zeroed<uint8_t>(size_t(target_width));
    if (!byte_of || !shift_of) {
        ocr_mem_free(byte_of, OCR_MEM_HERE);
        ocr_mem_free(shift_of, OCR_MEM_HERE);
        memset(target, 0, tstride * size_t(target_height));
        return 1;
    }
    for (int j = 0; j < target_width; ++j) {
        int64_t sx = (int64_t(j) * s) >> 10;
        if (sx > source_width - 1) sx = source_width - 1;
        byte_of[j] = uint32_t(sx >> 3);
        shift_of[j] = uint8_t(7 - (sx & 7));
    }
    const int full = target_width / 8;
    // A white source row (all the bytes the bits are read from) gives a white target row.
    const size_t source_bytes = (size_t(source_width) + 7) / 8;
    auto white = [&](const uint8_t* in) {
        size_t k = 0;
        for (; k + 8 <= source_bytes; k += 8) {
            uint64_t w;
            memcpy(&w, in + k, 8);
            if (w) return false;
        }
        for (; k < source_bytes; ++k)
            if (in[k]) return false;
        return true;
    };
    // When the step brings a block of target bytes back to a whole number of source bytes,
    // every block is the same function of its source bytes: one table per source byte of the
    // block, the bits each of its values gives, ORed.
    block_tables blocks;
    const int fast_blocks = blocks.build(s, source_width, sstride, full);
    int64_t previous = -1;
    for (int i = 0; i < target_height; ++i) {
        int64_t sy = (int64_t(i) * s) >> 10;
        if (sy > source_height - 1) sy = source_height - 1;
        uint8_t* out = target + size_t(i) * tstride;
        if (sy == previous) {
            memcpy(out, out - tstride, tstride);
            continue;
        }
        previous = sy;
        const uint8_t* in = source + size_t(sy) * sstride;
        if (white(in)) {
            memset(out, 0, tstride);
            continue;
        }
        // The bytes after the full ones: the last columns are ORed in, the rest is padding.
        memset(out + full, 0, tstride - size_t(full));
        blocks.apply(in, out, fast_blocks);
        for (int k = fast_blocks * blocks.bytes_out; k < full; ++k) {
            const uint32_t* b = byte_of + 8 * k;
            const uint8_t* sh = shift_of + 8 * k;
            unsigned v = 0;
            for (int bit = 0; bit < 8; ++bit) v |= ((unsigned(in[b[bit]]) >> sh[bit]) & 1u) << (7 - bit);
            out[k] = uint8_t(v);
        }
        for (int j = full * 8; j < target_width; ++j)
            out[j >> 3] |= uint8_t(((unsigned(in[byte_of[j]]) >> shift_of[j]) & 1u) << (7 - (j & 7)));
    }
    ocr_mem_free(byte_of, OCR_MEM_HERE);
    ocr_mem_free(shift_of, OCR_MEM_HERE);
    return 0;
}
