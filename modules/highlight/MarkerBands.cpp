// Detection of highlighter bands: binary page, 100-dpi copy, blob filters, chaining.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "FilterKernel.h"
#include "Labeling.h"
#include "MarkerWipe.h"
#include "StreamCopy.h"
#include "win32/memory.h"

namespace {

template <typename T>
std::unique_ptr<T[]> alloc(int64_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(n)]);
}

int32_t floor_half(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

inline int32_t box_width(const BandRect& b) { return b.right - b.left + 1; }
inline int32_t box_height(const BandRect& b) { return b.bottom - b.top + 1; }

// A new image filled with 255 holding the object pixels of the components `keep` accepts.
template <typename Keep>
int keep_components(const WorkImage& in, HeapImage* out, RunComponents& t, Keep keep) {
    if (!out->allocate(in.width, in.height, in.xres, in.yres)) return FILTER_NO_MEMORY;
    std::memset(out->img.data, 255, size_t(in.width) * in.height);
    if (!LabelRuns8(in.data, in.width, in.height, &t)) return FILTER_NO_MEMORY;
    if (t.n == 0) return FILTER_OK;
    auto kept = alloc<unsigned char>(int64_t(t.n) + 1);
    if (!kept) return FILTER_NO_MEMORY;
    kept[0] = 0;
    for (int32_t i = 1; i <= t.n; ++i) kept[i] = keep(t.boxes[size_t(i)], t.counts[size_t(i)]) ? 1 : 0;
    for (int32_t y = 0; y < in.height; ++y) {
        unsigned char* o = out->img.data + int64_t(y) * in.width;
        for (int32_t i = t.rowStart[size_t(y)]; i < t.rowStart[size_t(y) + 1]; ++i)
            if (kept[t.label[size_t(i)]]) {
                const RunComponents::Run& r = t.runs[size_t(i)];
                std::memset(o + r.x0, 0, size_t(r.x1 - r.x0 + 1));
            }
    }
    return FILTER_OK;
}

// Plain 3 x 3 maximum or minimum over the interior; the border rows and columns are 255.
template <bool Max>
int filter3x3(const WorkImage& in, HeapImage* out) {
    const int32_t w = in.width, h = in.height;
    if (w <= 2 || h <= 2) return FILTER_PRIMITIVE;
    if (!out->allocate(w, h, in.xres, in.yres)) return FILTER_NO_MEMORY;
    unsigned char* o = out->img.data;
    auto pick = [](unsigned char a, unsigned char b) { return Max ? std::max(a, b) : std::min(a, b); };
    std::vector<unsigned char> col(size_t(w), 0);
    std::memset(o, 255, size_t(w));
    std::memset(o + int64_t(h - 1) * w, 255, size_t(w));
    for (int32_t y = 1; y < h - 1; ++y) {
        const unsigned char* a = in.data + int64_t(y - 1) * w;
        const unsigned char* b = a + w;
        const unsigned char* c = b + w;
        for (int32_t x = 0; x < w; ++x) col[size_t(x)] = pick(pick(a[x], b[x]), c[x]);
        unsigned char* r = o + int64_t(y) * w;
        for (int32_t x = 1; x < w - 1; ++x) r[x] = pick(pick(col[size_t(x - 1)], col[size_t(x)]), col[size_t(x + 1)]);
        r[0] = 255;
        r[w - 1] = 255;
    }
    return FILTER_OK;
}

// Single-pixel horizontal, then vertical runs of the large components become light.
void remove_thin_runs(WorkImage& im, const RunComponents& t) {
    const int32_t w = im.width, h = im.height;
    auto large = alloc<unsigned char>(int64_t(t.n) + 1);
    auto inLarge = alloc<unsigned char>(w);
    if (!large || !inLarge) return;
    large[0] = 0;
    for (int32_t i = 1; i <= t.n; ++i)
        large[i] = box_width(t.boxes[size_t(i)]) > 22 || box_height(t.boxes[size_t(i)]) > 22;
    // A pixel whose left and right neighbours are light is a run of one; clearing it changes
    // no other pixel's test along the row. The image's border is light after labelling.
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t i = t.rowStart[size_t(y)]; i < t.rowStart[size_t(y) + 1]; ++i) {
            const RunComponents::Run& r = t.runs[size_t(i)];
            if (r.x0 == r.x1 && large[t.label[size_t(i)]]) im.data[int64_t(y) * w + r.x0] = 255;
        }
    // Down the columns the row above is taken as already cleared.
    unsigned char* L = inLarge.get();
    for (int32_t y = 1; y < h - 1; ++y) {
        std::memset(L, 0, size_t(w));
        for (int32_t i = t.rowStart[size_t(y)]; i < t.rowStart[size_t(y) + 1]; ++i) {
            const RunComponents::Run& r = t.runs[size_t(i)];
            if (large[t.label[size_t(i)]]) std::memset(L + r.x0, 1, size_t(r.x1 - r.x0 + 1));
        }
        unsigned char* r = im.data + int64_t(y) * w;
        for (int32_t x = 1; x < w - 1; ++x)
            if (r[x] == 0 && L[x] && r[x - w] != 0 && r[x + w] != 0) r[x] = 255;
    }
}

BandRect transposed(const BandRect& b) { return {b.top, b.left, b.bottom, b.right}; }

std::vector<BandRect> chain_pass(std::vector<BandRect> boxes, int32_t gap, bool alongY) {
    for (;;) {
        std::vector<BandRect> out;
        std::vector<char> used(boxes.size(), 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (used[i]) continue;
            used[i] = 1;
            BandRect U = boxes[i], A = boxes[i], B = boxes[i];
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (used[j] || !BandsRelated(boxes[j], &A, &B, gap, alongY)) continue;
                U = {std::min(U.left, boxes[j].left), std::min(U.top, boxes[j].top), std::max(U.right, boxes[j].right),
                     std::max(U.bottom, boxes[j].bottom)};
                used[j] = 1;
            }
            out.push_back(U);
        }
        const bool done = out.size() == boxes.size();
        boxes.swap(out);
        if (done) return boxes;
    }
}

// One row of 24-bit pixels to grey, and where `m` is given to marker flags (1 where
// MarkerColoured), from one read of the interleaved channels: the plain loops.
FILTER_ROW_KERNEL void grey_rows_plain(const unsigned char* __restrict s, unsigned char* __restrict g,
                                       unsigned char* __restrict m, int32_t w) {
    if (!m) {
        for (int32_t x = 0; x < w; ++x) g[x] = GreyOf(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const unsigned char a = s[3 * x], b = s[3 * x + 1], c = s[3 * x + 2];
        g[x] = GreyOf(a, b, c);
        const unsigned char hi = std::max(std::max(a, b), c), lo = std::min(std::min(a, b), c);
        m[x] = static_cast<unsigned char>(hi - lo >= kMarkerSpread);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MARKER_GREY_AVX2 1
// Sixteen 16-bit values in the lanes the pairwise steps leave (pixels 0-3 8-11 | 4-7 12-15)
// as sixteen bytes in pixel order.
__attribute__((target("avx2"), always_inline)) inline __m128i bytes_in_order(__m256i words) {
    const __m256i packed = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
}

// -1 in the 32-bit groups c0 c1 c2 0 whose channels spread over kMarkerSpread or more, else 0.
__attribute__((target("avx2"), always_inline)) inline __m256i marker_groups(__m256i q) {
    const __m256i q8 = _mm256_srli_epi32(q, 8), q16 = _mm256_srli_epi32(q, 16);
    const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(q, q8), q16);
    const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(q, q8), q16);
    return _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_subs_epu8(hi, lo), _mm256_set1_epi32(255)),
                              _mm256_set1_epi32(kMarkerSpread - 1));
}

// The same with AVX2, sixteen pixels at a time. The compiler's own vectorisation of the
// interleaved channels spends most of its time taking them apart; here each 128-bit half
// spreads four pixels into 32-bit groups c0 c1 c2 0 with one byte shuffle, and GreyOf's two
// 16-bit sums a and b are byte multiply-adds of a group's pairs, added pairwise. The marker
// flags come from the same groups: the byte maximum and minimum of a group and its shifts.
__attribute__((target("avx2"))) void grey_rows_avx2(const unsigned char* __restrict s, unsigned char* __restrict g,
                                                   unsigned char* __restrict m, int32_t w) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                            5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i wa = _mm256_set1_epi32(37 | 73 << 8 | 14 << 16);
    const __m256i wb = _mm256_set1_epi32(3 | 3 << 8 | 2 << 16);
    const __m256i by125 = _mm256_set1_epi16(int16_t(33555));
    const __m256i one = _mm256_set1_epi16(1);
    int32_t x = 0;
    // Sixteen pixels read four bytes past their 48: the last two pixels are left to the tail.
    for (; x + 18 <= w; x += 16) {
        const unsigned char* p = s + 3 * x;
        const __m256i q0 = _mm256_shuffle_epi8(
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p)), spread);
        const __m256i q1 = _mm256_shuffle_epi8(
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 36), reinterpret_cast<const __m128i*>(p + 24)),
            spread);
        const __m256i a = _mm256_hadd_epi16(_mm256_maddubs_epi16(q0, wa), _mm256_maddubs_epi16(q1, wa));
        const __m256i b = _mm256_hadd_epi16(_mm256_maddubs_epi16(q0, wb), _mm256_maddubs_epi16(q1, wb));
        const __m256i v = _mm256_add_epi16(a, _mm256_srli_epi16(b, 3));
        const __m256i grey = _mm256_srli_epi16(_mm256_mulhi_epu16(v, by125), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), bytes_in_order(grey));
        if (m) {
            const __m256i flags = _mm256_packs_epi32(marker_groups(q0), marker_groups(q1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), bytes_in_order(_mm256_and_si256(flags, one)));
        }
    }
    grey_rows_plain(s + 3 * x, g + x, m ? m + x : nullptr, w - x);
}
#endif

// The kernel for this processor, chosen once.
using GreyRowsFn = void (*)(const unsigned char*, unsigned char*, unsigned char*, int32_t);
GreyRowsFn grey_rows_kernel() {
#if defined(MARKER_GREY_AVX2)
    static const GreyRowsFn chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? grey_rows_avx2 : grey_rows_plain;
    }();
    return chosen;
#else
    return grey_rows_plain;
#endif
}

void grey_row(const unsigned char* s, unsigned char* g, int32_t w) { grey_rows_kernel()(s, g, nullptr, w); }
void grey_marker_row(const unsigned char* s, unsigned char* g, unsigned char* m, int32_t w) {
    grey_rows_kernel()(s, g, m, w);
}

}  // namespace

HeapImage& HeapImage::operator=(HeapImage&& o) noexcept {
    if (this != &o) {
        reset();
        img = o.img;
        o.img.data = nullptr;
    }
    return *this;
}

bool HeapImage::allocate(int32_t width, int32_t height, int32_t xres, int32_t yres) {
    reset();
    if (width <= 0 || height <= 0) return false;
    void* p = GlobalAlloc(GMEM_FIXED, SIZE_T(int64_t(width) * height));
    if (!p) return false;
    img = {static_cast<unsigned char*>(p), 8, width, height, width, xres, yres};
    return true;
}

void HeapImage::reset() {
    if (img.data) GlobalFree(img.data);
    img.data = nullptr;
}

void GreyRow(const unsigned char* source, unsigned char* grey, unsigned char* markers, int32_t width) {
    grey_rows_kernel()(source, grey, markers, width);
}

void GreyRowPlain(const unsigned char* source, unsigned char* grey, unsigned char* markers, int32_t width) {
    grey_rows_plain(source, grey, markers, width);
}

int32_t MmToPixels(double mm, int32_t dpi) { return static_cast<int32_t>(dpi * mm / 25.4 + 0.5); }

namespace {

// A histogram counted in eight partial tables, one for each byte of an 8-byte read, which
// keep the increments of equal neighbouring bytes apart (paper's few grey values would
// otherwise wait on each other's counts); the tables go into the 64-bit counts every 2^30
// bytes (a part stays below 2^32) and at the end, not for every row added.
class PartHistogram {
public:
    explicit PartHistogram(int64_t hist[256]) : hist_(hist) {}
    ~PartHistogram() { Flush(); }

    void Add(const unsigned char* bytes, int64_t n) {
        while (n > 0) {
            const int64_t m = std::min<int64_t>(n, (int64_t(1) << 30) - pending_);
            int64_t k = 0;
            // Paper is often one value over whole blocks: such a block is counted at once.
            for (; k + kBlock <= m; k += kBlock) {
                if (uniform(bytes + k)) {
                    part_[0][bytes[k]] += kBlock;
                    continue;
                }
                for (int j = 0; j < kBlock; j += 8) {
                    uint64_t eight;
                    std::memcpy(&eight, bytes + k + j, 8);
                    for (int b = 0; b < 8; ++b) ++part_[b][(eight >> (8 * b)) & 255];
                }
            }
            for (; k + 4 <= m; k += 4) {
                ++part_[0][bytes[k]];
                ++part_[1][bytes[k + 1]];
                ++part_[2][bytes[k + 2]];
                ++part_[3][bytes[k + 3]];
            }
            for (; k < m; ++k) ++part_[0][bytes[k]];
            pending_ += m;
            if (pending_ == int64_t(1) << 30) Flush();
            bytes += m;
            n -= m;
        }
    }

    void Flush() {
        for (int v = 0; v < 256; ++v) {
            for (int t = 0; t < kTables; ++t) {
                hist_[v] += part_[t][v];
                part_[t][v] = 0;
            }
        }
        pending_ = 0;
    }

private:
    static constexpr int kBlock = 32;
    static bool uniform(const unsigned char* b) {
        unsigned char d = 0;
        for (int i = 0; i < kBlock; ++i) d |= static_cast<unsigned char>(b[i] ^ b[0]);
        return d == 0;
    }

    int64_t* hist_;
    static constexpr int kTables = 8;
    uint32_t part_[kTables][256] = {};
    int64_t pending_ = 0;
};

// The Otsu threshold of a histogram of `total` pixels.
int otsu_of_histogram(const int64_t hist[256], int64_t total) {
    double p[256];
    for (int k = 0; k < 256; ++k) p[k] = double(hist[k]) / double(total);
    double best = -1e10;
    int threshold = 0;
    for (int t = 1; t <= 254; ++t) {
        double w0 = 0, s0k = 0, s1k = 0;
        for (int k = 0; k <= t; ++k) {
            w0 += p[k];
            s0k += k * p[k];
        }
        for (int k = t + 1; k < 256; ++k) s1k += k * p[k];
        if (w0 == 0 || w0 == 1) continue;
        const double m0 = s0k / w0, m1 = s1k / (1 - w0);
        double s0 = 0, s1 = 0;
        for (int k = 0; k <= t; ++k) s0 += (k - m0) * (k - m0) * p[k];
        for (int k = t + 1; k < 256; ++k) s1 += (k - m1) * (k - m1) * p[k];
        const double score = w0 * (1 - w0) * (m0 - m1) * (m0 - m1) / (s0 + s1);
        if (score > best) {
            best = score;
            threshold = t;
        }
    }
    return threshold;
}

}  // namespace

int OtsuThreshold256(int32_t width, int32_t height, const unsigned char* bytes) {
    if (width <= 0 || height <= 0 || !bytes) return 0;
    const int64_t total = int64_t(width) * height;
    int64_t hist[256] = {};
    PartHistogram(hist).Add(bytes, total);
    return otsu_of_histogram(hist, total);
}

bool LabelComponents8(unsigned char* image, int32_t width, int32_t height, ComponentTable* table) {
    table->n = 0;
    const int64_t total = int64_t(width) * height;
    if (width <= 0 || height <= 0 || !image) return true;
    // The border is set light first in every case, so an image without object pixels
    // keeps the same contract.
    std::memset(image, 255, size_t(width));
    std::memset(image + total - width, 255, size_t(width));
    bool any = false;
    for (int32_t y = 0; y < height; ++y) {
        image[int64_t(y) * width] = 255;
        image[int64_t(y) * width + width - 1] = 255;
    }
    for (int64_t k = 0; k < total && !any; ++k) any = image[k] == 0;
    if (!any) return true;
    table->labels = alloc<int32_t>(total);
    table->counts = alloc<int32_t>(total + 1);
    if (!table->labels || !table->counts) return false;
    const int32_t n = LabelingScan8(width, height, image, table->labels.get(), table->counts.get());
    if (n <= 0) return false;  // object pixels but no labels: the labeller ran out of memory
    table->boxes = alloc<BandRect>(int64_t(n) + 1);
    if (!table->boxes) return false;
    table->boxes[0] = {0, 0, 0, 0};
    for (int32_t i = 1; i <= n; ++i) table->boxes[i] = {width, height, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* lab = table->labels.get() + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = lab[x];
            if (v == 0) continue;
            BandRect& b = table->boxes[v];
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = y;
        }
    }
    table->n = n;
    return true;
}


namespace {

int32_t find_root(std::vector<int32_t>& parent, int32_t i) {
    int32_t r = i;
    while (parent[size_t(r)] != r) r = parent[size_t(r)];
    while (parent[size_t(i)] != r) {
        const int32_t next = parent[size_t(i)];
        parent[size_t(i)] = r;
        i = next;
    }
    return r;
}

// Bit i set where p[i] is 0, for n <= 64 bytes.
inline uint64_t dark_bits(const unsigned char* p, int n) {
#if defined(__SSE2__)
    if (n == 64) {
        const __m128i zero = _mm_setzero_si128();
        uint64_t m = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
        }
        return m;
    }
#endif
    uint64_t m = 0;
    for (int i = 0; i < n; ++i) m |= uint64_t(p[i] == 0) << i;
    return m;
}

// The runs of 0-bytes of one row, left to right, from 64 pixels' dark bits at a time: a
// run's ends are where the bits change, so a speckled row costs no branch per pixel. The
// runs of 64 pixels (at most 33) are gathered as whole words and appended together: a run
// built field by field and then copied as one word waits for its two halves each time.
void row_runs(const unsigned char* r, int32_t width, std::vector<RunComponents::Run>& runs) {
    static_assert(sizeof(RunComponents::Run) == 8, "a run is two 32-bit ends");
    RunComponents::Run found[34];
    int count = 0;
    auto add = [&](int32_t x0, int32_t x1) {
        const uint64_t word = uint64_t(uint32_t(x0)) | uint64_t(uint32_t(x1)) << 32;
        std::memcpy(&found[count++], &word, sizeof word);
    };
    int32_t open = -1;  // the start of a run that goes on into the next 64 pixels
    for (int32_t base = 0; base < width; base += 64) {
        const int n = int(std::min<int32_t>(64, width - base));
        uint64_t m = dark_bits(r + base, n);
        const uint64_t inRow = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        // The bits from `k` on.
        auto from = [](int k) { return k >= 64 ? uint64_t(0) : ~uint64_t(0) << k; };
        int at = 0;
        for (;;) {
            if (open < 0) {
                m &= from(at);
                if (!m) break;
                at = __builtin_ctzll(m);
                open = base + at;
            }
            // The run ends before the first light bit from `at` on (past the row: light).
            const uint64_t light = ~m & from(at) & inRow;
            if (!light) {
                if (n < 64) add(open, base + n - 1), open = -1;
                break;
            }
            const int end = __builtin_ctzll(light);
            add(open, base + end - 1);
            open = -1;
            at = end;
        }
        if (count) runs.insert(runs.end(), found, found + count);
        count = 0;
    }
    if (open >= 0) runs.push_back({open, width - 1});
}

}  // namespace

bool LabelRuns8(unsigned char* image, int32_t width, int32_t height, RunComponents* t) {
    t->n = 0;
    t->runs.clear();
    t->rowStart.assign(size_t(height) + 1, 0);
    if (width <= 0 || height <= 0 || !image) return true;
    const int64_t total = int64_t(width) * height;
    // The border is set light first, as LabelComponents8 does.
    std::memset(image, 255, size_t(width));
    std::memset(image + total - width, 255, size_t(width));
    for (int32_t y = 0; y < height; ++y) {
        image[int64_t(y) * width] = 255;
        image[int64_t(y) * width + width - 1] = 255;
    }
    std::vector<int32_t>& parent = t->parent;
    try {
        for (int32_t y = 0; y < height; ++y) {
            t->rowStart[size_t(y)] = int32_t(t->runs.size());
            row_runs(image + int64_t(y) * width, width, t->runs);
        }
        t->rowStart[size_t(height)] = int32_t(t->runs.size());
        const size_t nr = t->runs.size();
        parent.resize(nr);
        for (size_t i = 0; i < nr; ++i) parent[i] = int32_t(i);
        // Runs of neighbouring rows touch when their columns overlap or meet at a corner.
        for (int32_t y = 1; y < height; ++y) {
            int32_t u = t->rowStart[size_t(y - 1)];
            const int32_t uEnd = t->rowStart[size_t(y)];
            for (int32_t i = uEnd; i < t->rowStart[size_t(y + 1)]; ++i) {
                const RunComponents::Run& c = t->runs[size_t(i)];
                while (u < uEnd && t->runs[size_t(u)].x1 + 1 < c.x0) ++u;
                // The run's own root is kept at hand: the run starts alone, and only the
                // unions made here move its root.
                int32_t a = i;
                for (int32_t k = u; k < uEnd && t->runs[size_t(k)].x0 <= c.x1 + 1; ++k) {
                    const int32_t b = find_root(parent, k);
                    if (a < b) parent[size_t(b)] = a;
                    else if (b < a) parent[size_t(a)] = b, a = b;
                }
            }
        }
        // The root of a component is its first run; numbering the roots in run order numbers
        // the components by their first pixel.
        t->label.resize(nr);
        t->counts.assign(1, 0);
        t->boxes.assign(1, BandRect{0, 0, 0, 0});
        for (int32_t y = 0; y < height; ++y)
            for (int32_t i = t->rowStart[size_t(y)]; i < t->rowStart[size_t(y + 1)]; ++i) {
                const RunComponents::Run& c = t->runs[size_t(i)];
                const int32_t root = find_root(parent, i);
                int32_t v;
                if (root == i) {
                    v = ++t->n;
                    t->counts.push_back(0);
                    t->boxes.push_back({c.x0, y, c.x1, y});
                } else {
                    v = t->label[size_t(root)];
                }
                t->label[size_t(i)] = v;
                t->counts[size_t(v)] += c.x1 - c.x0 + 1;
                BandRect& b = t->boxes[size_t(v)];
                b.left = std::min(b.left, c.x0);
                b.right = std::max(b.right, c.x1);
                b.bottom = y;
            }
    } catch (const std::bad_alloc&) {
        t->n = 0;
        return false;
    }
    return true;
}

int BinaryPage(const WorkImage& source, HeapImage* binary) {
    const int32_t w = source.width, h = source.height;
    // The grey page is made in the binary page's buffer, one row at a time with its
    // histogram while the row is in cache, and thresholded in place.
    if (!binary->allocate(w, h, source.xres, source.yres)) return FILTER_NO_MEMORY;
    int64_t hist[256] = {};
    {
        PartHistogram counts(hist);
        for (int32_t y = 0; y < h; ++y) {
            const unsigned char* s = source.data + int64_t(y) * source.bytesPerLine;
            unsigned char* g = binary->img.data + int64_t(y) * w;
            grey_row(s, g, w);
            counts.Add(g, w);
            // 0 is dark whatever the threshold.
            for (int32_t x = 0; x < w; ++x)
                if (MarkerColoured(s + 3 * int64_t(x))) g[x] = 0;
        }
    }
    const int t = otsu_of_histogram(hist, int64_t(w) * h);
    const int64_t total = int64_t(w) * h;
    unsigned char* b = binary->img.data;
    for (int64_t k = 0; k < total; ++k) b[k] = b[k] > t ? 255 : 0;
    return FILTER_OK;
}

bool ResizeNearest(const WorkImage& in, int32_t width, int32_t height, double sx, double sy, HeapImage* out) {
    if (!out->allocate(width, height, 100, 100)) return false;
    std::vector<int32_t> cols(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) cols[size_t(x)] = std::min(int32_t(x / sx), in.width - 1);
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* s = in.data + int64_t(std::min(int32_t(y / sy), in.height - 1)) * in.bytesPerLine;
        unsigned char* o = out->img.data + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) o[x] = s[cols[size_t(x)]];
    }
    return true;
}

int Max3x3(const WorkImage& in, HeapImage* out) { return filter3x3<true>(in, out); }
int Min3x3(const WorkImage& in, HeapImage* out) { return filter3x3<false>(in, out); }

bool BandsRelated(const BandRect& jIn, BandRect* A, BandRect* B, int32_t gap, bool alongY) {
    // The pass along y is the pass along x on transposed boxes.
    const BandRect j = alongY ? transposed(jIn) : jIn;
    const BandRect a = alongY ? transposed(*A) : *A, b = alongY ? transposed(*B) : *B;
    BandRect ref;
    if (j.left < a.left) ref = a;
    else if (b.right < j.right) ref = b;
    else ref = {a.left, std::min(a.top, b.top), b.right, std::max(a.bottom, b.bottom)};
    if (std::abs((j.bottom - j.top) - (ref.bottom - ref.top)) > 8) return false;
    if (std::abs(floor_half(j.top + j.bottom) - floor_half(ref.top + ref.bottom)) > 4) return false;
    bool related;
    if (j.left >= ref.left && j.right <= ref.right) related = true;
    else if (j.right > ref.right) related = j.left - ref.right <= gap;
    else related = ref.left - j.right <= gap;
    if (!related) return false;
    if (j.left < a.left) *A = jIn;
    else if (b.right < j.right) *B = jIn;
    return true;
}

std::vector<BandRect> ChainBands(std::vector<BandRect> boxes, uint32_t flags) {
    const bool horizontal = flags & 1;
    boxes = chain_pass(std::move(boxes), horizontal ? 85 : 6, false);
    boxes = chain_pass(std::move(boxes), horizontal ? 6 : 85, true);
    std::vector<BandRect> out;
    for (const BandRect& b : boxes)
        if (box_width(b) > 24 || box_height(b) > 24) out.push_back(b);
    return out;
}

int ReductionTo100Dpi(const WorkImage& source, double* sx, double* sy, int32_t* w1, int32_t* h1) {
    *sx = 100.0 / source.xres;
    *sy = 100.0 / source.yres;
    const double wd = std::floor(source.width * *sx), hd = std::floor(source.height * *sy);
    if (wd <= 2 || hd <= 2) return FILTER_PRIMITIVE;
    // A reduced page that cannot be addressed is out of memory for this filter.
    if (wd > 1 << 20 || hd > 1 << 20 || wd * hd > double(1u << 31)) return FILTER_NO_MEMORY;
    *w1 = int32_t(wd);
    *h1 = int32_t(hd);
    return FILTER_OK;
}

int BandsOfReducedPage(HeapImage* reduced, uint32_t flags, std::vector<BandRect>* bands) {
    bands->clear();
    const int32_t w1 = reduced->img.width, h1 = reduced->img.height;
    HeapImage cur = std::move(*reduced);
    HeapImage next;
    // One table for every labelling of the page.
    RunComponents t;
    int rc = keep_components(cur.img, &next, t, [](const BandRect& b, int32_t) {
        const int32_t bw = box_width(b), bh = box_height(b);
        return (bw >= 44 || bh >= 44) && bw >= 11 && bh >= 11;
    });
    if (rc != FILTER_OK) return rc;
    cur = std::move(next);
    if ((rc = Max3x3(cur.img, &next)) != FILTER_OK) return rc;
    cur = std::move(next);
    if (!LabelRuns8(cur.img.data, w1, h1, &t)) return FILTER_NO_MEMORY;
    if (t.n > 0) remove_thin_runs(cur.img, t);
    rc = keep_components(cur.img, &next, t, [](const BandRect& b, int32_t count) {
        const int32_t bw = box_width(b), bh = box_height(b);
        return bw > 8 && bh > 8 && double(count) / (double(bw) * bh) >= 0.33;
    });
    if (rc != FILTER_OK) return rc;
    cur = std::move(next);
    if ((rc = Min3x3(cur.img, &next)) != FILTER_OK) return rc;
    cur = std::move(next);
    // Small squares go; the copy keeps every other pixel.
    rc = keep_components(cur.img, &next, t, [](const BandRect& b, int32_t) {
        const int32_t bw = box_width(b), bh = box_height(b);
        const int32_t lo = std::min(bw, bh), hi = std::max(bw, bh);
        return !(bw <= 15 && bh <= 15 && hi < 1.2 * lo);
    });
    if (rc != FILTER_OK) return rc;
    cur = std::move(next);
    if (!LabelRuns8(cur.img.data, w1, h1, &t)) return FILTER_NO_MEMORY;
    try {
        std::vector<BandRect> boxes(t.boxes.begin() + 1, t.boxes.end());
        *bands = ChainBands(std::move(boxes), flags);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    }
    return FILTER_OK;
}

int FindMarkerBands(const WorkImage& source, uint32_t flags, HeapImage* binary, double* sx, double* sy,
                    std::vector<BandRect>* bands) {
    bands->clear();
    const int rc0 = BinaryPage(source, binary);
    if (rc0 != FILTER_OK) return rc0;
    int32_t w1 = 0, h1 = 0;
    const int rc1 = ReductionTo100Dpi(source, sx, sy, &w1, &h1);
    if (rc1 != FILTER_OK) return rc1;
    HeapImage cur;
    if (!ResizeNearest(binary->img, w1, h1, *sx, *sy, &cur)) return FILTER_NO_MEMORY;
    return BandsOfReducedPage(&cur, flags, bands);
}

namespace {

// A reduced row from every `Step`-th pixel of a grey row, a marker's pixel as 0 (its flag, 0
// or 1, less one masks the grey): a fixed stride, which vectorises where the sampled columns
// of the row are whole steps (300 and 200 dpi).
template <int Step>
FILTER_ROW_KERNEL void sample_every(const unsigned char* __restrict g, const unsigned char* __restrict marked,
                                    unsigned char* __restrict o, int32_t n) {
    for (int32_t x = 0; x < n; ++x) o[x] = static_cast<unsigned char>(g[Step * x] & (marked[Step * x] - 1));
}

}  // namespace

int CopyWithReducedBinary(const WorkImage& source, unsigned char* dest, double sx, double sy, int32_t w1, int32_t h1,
                          HeapImage* reduced, int* threshold) {
    const int32_t w = source.width, h = source.height;
    const int64_t bpl = source.bytesPerLine;
    if (!reduced->allocate(w1, h1, 100, 100)) return FILTER_NO_MEMORY;
    std::unique_ptr<unsigned char[]> greyRow(new (std::nothrow) unsigned char[size_t(w)]);
    std::unique_ptr<unsigned char[]> markerRow(new (std::nothrow) unsigned char[size_t(w)]);
    std::unique_ptr<int32_t[]> cols(new (std::nothrow) int32_t[size_t(w1)]);
    if (!greyRow || !markerRow || !cols) return FILTER_NO_MEMORY;
    // The same sampled pixels as ResizeNearest takes from the full binary page.
    for (int32_t x = 0; x < w1; ++x) cols[x] = std::min(int32_t(x / sx), w - 1);
    int step = 0;  // 3 or 2 where every sampled column is that many times its reduced column
    for (const int k : {3, 2}) {
        bool whole = true;
        for (int32_t x = 0; x < w1 && whole; ++x) whole = cols[x] == k * x;
        if (whole) {
            step = k;
            break;
        }
    }
    int64_t hist[256] = {};
    unsigned char* g = greyRow.get();
    unsigned char* marked = markerRow.get();
    int32_t next = 0;  // the next reduced row; its source rows do not decrease
    const bool stream = stream_copy::large(int64_t(h) * bpl);
    {
        PartHistogram counts(hist);
        for (int32_t y = 0; y < h; ++y) {
            unsigned char* d = dest + y * bpl;
            const unsigned char* s = source.data + y * bpl;
            // The row's grey is read from the source's row, just read and still in the cache.
            if (stream)
                stream_copy::row(d, s, size_t(bpl));
            else
                std::memcpy(d, s, size_t(bpl));
            const bool sampled = next < h1 && std::min(int32_t(next / sy), h - 1) == y;
            if (sampled)
                grey_marker_row(s, g, marked, w);
            else
                grey_row(s, g, w);
            counts.Add(g, w);
            // A marker's pixel samples as 0: its flag (0 or 1) less one masks the grey.
            for (; next < h1 && std::min(int32_t(next / sy), h - 1) == y; ++next) {
                unsigned char* o = reduced->img.data + int64_t(next) * w1;
                if (step == 3)
                    sample_every<3>(g, marked, o, w1);
                else if (step == 2)
                    sample_every<2>(g, marked, o, w1);
                else
                    for (int32_t x = 0; x < w1; ++x)
                        o[x] = static_cast<unsigned char>(g[cols[x]] & (marked[cols[x]] - 1));
            }
        }
    }
    if (stream) stream_copy::done();
    const int t = otsu_of_histogram(hist, int64_t(w) * h);
    unsigned char* r = reduced->img.data;
    const int64_t n = int64_t(w1) * h1;
    for (int64_t k = 0; k < n; ++k) r[k] = r[k] > t ? 255 : 0;
    *threshold = t;
    return FILTER_OK;
}

int BinaryOfBox(const WorkImage& source, const BandRect& b, int threshold, HeapImage* out) {
    const int32_t bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    if (!out->allocate(bw, bh, source.xres, source.yres)) return FILTER_NO_MEMORY;
    for (int32_t y = 0; y < bh; ++y) {
        unsigned char* o = out->img.data + int64_t(y) * bw;
        const unsigned char* s = source.data + int64_t(b.top + y) * source.bytesPerLine + 3 * int64_t(b.left);
        grey_row(s, o, bw);
        for (int32_t x = 0; x < bw; ++x) o[x] = o[x] > threshold && !MarkerColoured(s + 3 * int64_t(x)) ? 255 : 0;
    }
    return FILTER_OK;
}
