#include "ocr_layout_analysis_resample.h"

#include <string.h>

#include "memcorewrapper.h"

namespace {

struct resample_job {
    const uint8_t* source;
    int source_width, source_height, source_depth;
    uint8_t* target;
    int target_width, target_height, target_depth;
    float threshold;
    size_t sstride = 0, tstride = 0;
    const int32_t* spans = nullptr;  // per target column: first and last source column
    int span = -1;                   // c1 - c0 shared by all spans but those cut at the right edge, or -1
    int uniform = 0;                 // target columns 0 .. uniform - 1 have that width
    int64_t* limits = nullptr;       // per target column: the largest black count that fails the test
};

// The source rows r0 .. r1 that target row i covers.
void source_rows(const resample_job& job, float qy, int i, int& r0, int& r1) {
    r0 = int(qy * float(i));
    r1 = int(qy * float(i + 1));
    if (r1 > job.source_height - 1) r1 = job.source_height - 1;
    if (r0 > r1) r0 = r1;
}

// The share test, black / (rows x cols) > threshold, as a count: it only grows with the
// count, so the largest count that fails it (-1: none does) is found by halving.
int64_t largest_failing_count(int rows, int cols, float threshold) {
    const float area = float(rows) * float(cols);
    int64_t lo = -1, hi = int64_t(rows) * cols;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (float(mid) / area > threshold) hi = mid - 1;
        else lo = mid;
    }
    return lo;
}

// Counts in T: 16 bits wherever a box's count cannot pass them, which halves the memory
// the row passes stream through.
template <class T>
bool run_rows(const resample_job& job) {
    const int W = job.source_width;
    auto* columns = static_cast<T*>(ocr_mem_calloc(size_t(W) + 8, sizeof(T), OCR_MEM_HERE));
    auto* windows = static_cast<T*>(ocr_mem_calloc(size_t(W) + 8, sizeof(T), OCR_MEM_HERE));
    if (!columns || !windows) {
        ocr_mem_free(columns, OCR_MEM_HERE);
        ocr_mem_free(windows, OCR_MEM_HERE);
        return false;
    }
    const float qy = float(job.source_height) / float(job.target_height);
    int limit_rows = -1;
    for (int i = 0; i < job.target_height; ++i) {
        int r0, r1;
        source_rows(job, qy, i, r0, r1);
        const int rows = r1 - r0 + 1;
        if (rows != limit_rows) {
            limit_rows = rows;
            for (int j = 0; j < job.target_width; ++j) {
                const int cols = job.spans[2 * j + 1] - job.spans[2 * j] + 1;
                const int64_t lo = largest_failing_count(rows, cols, job.threshold);
                job.limits[j] = lo;
            }
        }
        memset(columns, 0, sizeof(T) * size_t(W));
        for (int r = r0; r <= r1; ++r) {
            const uint8_t* row = job.source + size_t(r) * job.sstride;
            if (job.source_depth == 8) {
                for (int x = 0; x < W; ++x) columns[x] = T(columns[x] + (row[x] != 0));
            } else {
                const int bytes = int(job.sstride);
                for (int b = 0; b < bytes; ++b) {
                    const unsigned v = row[b];
                    T* c = columns + 8 * b;  // room for the padding bits of the last byte
                    for (int bit = 0; bit < 8; ++bit) c[bit] = T(c[bit] + ((v >> (7 - bit)) & 1u));
                }
            }
        }
        if (job.span >= 0) {
            const int n = W - job.span;
            memcpy(windows, columns, sizeof(T) * size_t(n));
            for (int m = 1; m <= job.span; ++m) {
                const T* c = columns + m;
                for (int x = 0; x < n; ++x) windows[x] = T(windows[x] + c[x]);
            }
        }
        uint8_t* out = job.target + size_t(i) * job.tstride;
        int j = 0;
        if (job.span >= 0 && job.target_depth == 8)
            for (; j < job.uniform; ++j) out[j] = uint8_t(int64_t(windows[job.spans[2 * j]]) > job.limits[j]);
        for (; j < job.target_width; ++j) {
            const int c0 = job.spans[2 * j], c1 = job.spans[2 * j + 1];
            int64_t black = 0;
            if (job.span >= 0 && c1 - c0 == job.span) {
                black = windows[c0];
            } else {
                for (int x = c0; x <= c1; ++x) black += columns[x];
            }
            if (black <= job.limits[j]) continue;
            if (job.target_depth == 8) out[j] = 1;
            else out[j >> 3] |= uint8_t(0x80u >> (j & 7));
        }
    }
    ocr_mem_free(columns, OCR_MEM_HERE);
    ocr_mem_free(windows, OCR_MEM_HERE);
    return true;
}

// Grey pages to exactly half the width: every box but the last spans the columns 2j to
// 2j + 2, so the counts are kept per even and per odd column and every pass is contiguous.
bool run_rows_halving(const resample_job& job) {
    const int w = job.target_width;
    auto* even = static_cast<uint16_t*>(ocr_mem_calloc(size_t(w) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    auto* odd = static_cast<uint16_t*>(ocr_mem_calloc(size_t(w) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    auto* limit = static_cast<uint16_t*>(ocr_mem_calloc(size_t(w) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    auto* sums = static_cast<uint16_t*>(ocr_mem_calloc(size_t(w) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    const bool ok = even && odd && limit && sums;
    const float qy = float(job.source_height) / float(job.target_height);
    int limit_rows = -1;
    for (int i = 0; ok && i < job.target_height; ++i) {
        int r0, r1;
        source_rows(job, qy, i, r0, r1);
        const int rows = r1 - r0 + 1;
        if (rows != limit_rows) {
            limit_rows = rows;
            for (int j = 0; j < w; ++j) {
                const int cols = job.spans[2 * j + 1] - job.spans[2 * j] + 1;
                const int64_t lo = largest_failing_count(rows, cols, job.threshold);
                // The smallest black count that passes (0: every count does).
                limit[j] = uint16_t(lo + 1);
            }
        }
        const uint8_t* first = job.source + size_t(r0) * job.sstride;
        for (int j = 0; j < w; ++j) {
            even[j] = uint16_t(first[2 * j] != 0);
            odd[j] = uint16_t(first[2 * j + 1] != 0);
        }
        for (int r = r0 + 1; r <= r1; ++r) {
            const uint8_t* row = job.source + size_t(r) * job.sstride;
            for (int j = 0; j < w; ++j) {
                even[j] = uint16_t(even[j] + (row[2 * j] != 0));
                odd[j] = uint16_t(odd[j] + (row[2 * j + 1] != 0));
            }
        }
        // even[w] stays 0: the last box ends at the last column.
        for (int j = 0; j < w; ++j) sums[j] = uint16_t(even[j] + odd[j] + even[j + 1]);
        uint8_t* out = job.target + size_t(i) * job.tstride;
        if (job.target_depth == 8) {
            for (int j = 0; j < w; ++j) out[j] = uint8_t(sums[j] >= limit[j]);
        } else {
            for (int j = 0; j < w; ++j)
                if (sums[j] >= limit[j]) out[j >> 3] |= uint8_t(0x80u >> (j & 7));
        }
    }
    ocr_mem_free(even, OCR_MEM_HERE);
    ocr_mem_free(odd, OCR_MEM_HERE);
    ocr_mem_free(limit, OCR_MEM_HERE);
    ocr_mem_free(sums, OCR_MEM_HERE);
    return ok;
}

}  // namespace

void ocr_layout_analysis_resample_image(const uint8_t* source, int source_width, int source_height, int source_depth,
                                        uint8_t* target, int target_width, int target_height, int target_depth,
                                        float threshold) {
    // A zero target size would divide by zero below; nothing to do for it.
    if (!source || !target || source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0)
        return;
    if ((source_depth != 1 && source_depth != 8) || (target_depth != 1 && target_depth != 8)) return;
    resample_job job;
    job.source = source;
    job.source_width = source_width;
    job.source_height = source_height;
    job.source_depth = source_depth;
    job.target = target;
    job.target_width = target_width;
    job.target_height = target_height;
    job.target_depth = target_depth;
    job.threshold = threshold;
    job.sstride = source_depth == 1 ? (size_t(source_width) + 7) / 8 : size_t(source_width);
    job.tstride = target_depth == 1 ? (size_t(target_width) + 7) / 8 : size_t(target_width);
    auto* spans = static_cast<int32_t*>(ocr_mem_calloc(2 * size_t(target_width), sizeof(int32_t), OCR_MEM_HERE));
    job.limits = static_cast<int64_t*>(ocr_mem_calloc(size_t(target_width), sizeof(int64_t), OCR_MEM_HERE));
    if (!spans || !job.limits) {
        ocr_mem_free(spans, OCR_MEM_HERE);
        ocr_mem_free(job.limits, OCR_MEM_HERE);
        return;
    }
    const float qy = float(source_height) / float(target_height);
    const bool halving = source_depth == 8 && source_width == 2 * target_width && double(qy) + 2 < 20000;
    // The halving pass writes every byte of a grey target itself.
    if (!(halving && target_depth == 8)) memset(target, 0, job.tstride * size_t(target_height));
    const float qx = float(source_width) / float(target_width);
    for (int j = 0; j < target_width; ++j) {
        int c0 = int(qx * float(j)), c1 = int(qx * float(j + 1));
        if (c1 > source_width - 1) c1 = source_width - 1;
        if (c0 > c1) c0 = c1;
        spans[2 * j] = c0;
        spans[2 * j + 1] = c1;
    }
    job.spans = spans;
    // Boxes of one width (but those cut at the right edge) read one array of sliding sums.
    job.span = spans[1] - spans[0];
    while (job.uniform < target_width && spans[2 * job.uniform + 1] - spans[2 * job.uniform] == job.span) ++job.uniform;
    for (int j = job.uniform; j < target_width && job.span >= 0; ++j)
        if (spans[2 * j + 1] != source_width - 1) job.span = -1;
    if (job.span > 8) job.span = -1;
    const double most = (double(qy) + 2) * (double(job.span < 0 ? 0 : job.span) + 1);
    const bool narrow = job.span >= 0 ? most < 65535 : double(qy) + 2 < 65535;
    const bool ok = halving ? run_rows_halving(job) : narrow ? run_rows<uint16_t>(job) : run_rows<uint32_t>(job);
    // Without memory the target is left cleared.
    if (!ok && halving && target_depth == 8) memset(target, 0, job.tstride * size_t(target_height));
    ocr_mem_free(spans, OCR_MEM_HERE);
    ocr_mem_free(job.limits, OCR_MEM_HERE);
}
