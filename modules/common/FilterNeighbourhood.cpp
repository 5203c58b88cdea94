// The 8-bit neighbourhood filters: the interior rows with plain loops over contiguous bytes
// (the compiler vectorises them), then the border by per-row fills and row copies.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "FilterImage.h"

namespace {

// Reads src without testing it, so callers check it first. The strides may differ as long as a
// destination row can hold the width.
bool same_size_8u(const ImageRecord* src, const ImageRecord* dst) {
    return dst && dst->data && dst->width == src->width && dst->height == src->height &&
           dst->bytesPerLine >= src->width;
}

// Every destination pixel outside the interior takes the nearest interior pixel's value.
void replicate_border(ImageRecord* dst, int margin) {
    const int32_t w = dst->width, h = dst->height, s = dst->bytesPerLine;
    // The sides are filled first because the copies below take whole rows, and so carry the
    // corners with them. Both dimensions must exceed 2 x margin, or row[margin] would itself be a
    // border pixel.
    for (int32_t y = margin; y < h - margin; ++y) {
        unsigned char* row = dst->data + int64_t(y) * s;
        std::memset(row, row[margin], static_cast<size_t>(margin));
        std::memset(row + w - margin, row[w - 1 - margin], static_cast<size_t>(margin));
    }
    for (int32_t y = 0; y < margin; ++y) {
        std::memcpy(dst->data + int64_t(y) * s, dst->data + int64_t(margin) * s, static_cast<size_t>(w));
        std::memcpy(dst->data + int64_t(h - 1 - y) * s, dst->data + int64_t(h - 1 - margin) * s, static_cast<size_t>(w));
    }
}

// Compare-exchange steps that leave the median of n values at index n / 2: Batcher's
// odd-even merge sort of the next power of two (steps touching the padding dropped, which
// sorts as if the padding held maxima), pruned to the steps the middle output depends on.
std::vector<std::pair<int, int>> median_network(int n) {
    // p is the network size: 9 values use the 16-input sort, 25 values the 32-input one.
    int p = 1;
    while (p < n) p <<= 1;
    std::vector<std::pair<int, int>> steps;
    for (int size = 1; size < p; size <<= 1)
        for (int k = size; k >= 1; k >>= 1)
            for (int j = k % size; j + k < p; j += 2 * k)
                for (int i = 0; i < std::min(k, p - j - k); ++i) {
                    const int lo = i + j, hi = i + j + k;
                    // A pair counts only when both ends lie in the same block of 2 x size values
                    // being merged. Testing hi alone covers the padding since lo < hi: a maximum
                    // held at hi would stay there, so dropping the step changes nothing.
                    if (lo / (2 * size) == hi / (2 * size) && hi < n) steps.emplace_back(lo, hi);
                }
    std::vector<char> needed(static_cast<size_t>(n), 0);
    needed[static_cast<size_t>(n / 2)] = 1;
    std::vector<std::pair<int, int>> kept;
    // Walking backwards, a step matters only if the result or a later kept step reads one of its
    // two outputs, and it then makes both its inputs matter. For n = 9 the walk starts from index
    // 4 alone.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (needed[static_cast<size_t>(it->first)] || needed[static_cast<size_t>(it->second)]) {
            needed[static_cast<size_t>(it->first)] = needed[static_cast<size_t>(it->second)] = 1;
            kept.push_back(*it);
        }
    // The steps were collected last to first but must run in sorting order.
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Takes a from 0 to 2 only, the size of the tables. Concurrent first calls wait for one build; if
// that build throws, the flag stays unset and the next call tries again.
const std::vector<std::pair<int, int>>& network_for(int a) {
    static std::once_flag once[3];
    static std::vector<std::pair<int, int>> nets[3];
    std::call_once(once[a], [a] { nets[a] = median_network((2 * a + 1) * (2 * a + 1)); });
    return nets[a];
}

// Small masks: the selection network over blocks of columns, one byte lane per pixel.
void median_network_rows(const ImageRecord* src, ImageRecord* dst, int a) {
    constexpr int B = 64;
    const int n = (2 * a + 1) * (2 * a + 1);
    const auto& net = network_for(a);
    // Lane k holds, for each column of the block, the k-th pixel of that column's mask, so one
    // exchange step serves 64 output pixels.
    std::vector<unsigned char> lanes(static_cast<size_t>(n) * B);
    const int32_t w = src->width, h = src->height;
    for (int32_t y = a; y < h - a; ++y) {
        unsigned char* out = dst->data + int64_t(y) * dst->bytesPerLine;
        for (int32_t x0 = a; x0 < w - a; x0 += B) {
            // The last block may be narrower. Lane bytes from cnt on are then leftovers that get
            // exchanged too but are not copied out.
            const int cnt = std::min<int32_t>(B, w - a - x0);
            int k = 0;
            for (int dy = -a; dy <= a; ++dy) {
                const unsigned char* row = src->data + int64_t(y + dy) * src->bytesPerLine + x0;
                for (int dx = -a; dx <= a; ++dx, ++k) std::memcpy(&lanes[size_t(k) * B], row + dx, size_t(cnt));
            }
            for (const auto& st : net) {
                unsigned char* p = &lanes[size_t(st.first) * B];
                unsigned char* q = &lanes[size_t(st.second) * B];
                for (int i = 0; i < B; ++i) {
                    const unsigned char lo = std::min(p[i], q[i]), hi = std::max(p[i], q[i]);
                    p[i] = lo;
                    q[i] = hi;
                }
            }
            std::memcpy(out + x0, &lanes[size_t(n / 2) * B], size_t(cnt));
        }
    }
}

// Larger masks: a sliding histogram along each row, the median tracked by the count of
// values below it.
void median_histogram_rows(const ImageRecord* src, ImageRecord* dst, int a) {
    const int32_t w = src->width, h = src->height;
    const int64_t s = src->bytesPerLine;
    // n is odd, so the median is the value at sorted index half: a = 3 gives n = 49 and half = 24.
    const int n = (2 * a + 1) * (2 * a + 1), half = n / 2;
    for (int32_t y = a; y < h - a; ++y) {
        int hist[256] = {0};
        for (int dy = -a; dy <= a; ++dy) {
            const unsigned char* row = src->data + (y + dy) * s;
            for (int32_t x = 0; x <= 2 * a; ++x) ++hist[row[x]];
        }
        // The search stops at the value where below <= half < below + hist[med]. The histogram
        // holds n > half values, so that happens by 255 at the latest.
        int med = 0, below = 0;  // below: values smaller than med
        while (below + hist[med] <= half) below += hist[med++];
        unsigned char* out = dst->data + int64_t(y) * dst->bytesPerLine;
        out[a] = static_cast<unsigned char>(med);
        for (int32_t x = a + 1; x < w - a; ++x) {
            for (int dy = -a; dy <= a; ++dy) {
                const unsigned char* row = src->data + (y + dy) * s;
                const int gone = row[x - a - 1], come = row[x + a];
                // below is corrected against the old med, which keeps it exact until the two loops
                // after this one move med down or up to restore the condition. Only one column
                // leaves and one enters, so the mask is not recounted.
                --hist[gone];
                below -= gone < med;
                ++hist[come];
                below += come < med;
            }
            while (below > half) below -= hist[--med];
            while (below + hist[med] <= half) below += hist[med++];
            out[x] = static_cast<unsigned char>(med);
        }
    }
}

}  // namespace

// Weights 1 2 1 / 2 4 2 / 1 2 1 over 16, split into a vertical pass into sum and a horizontal pass
// over it. dst must be a separate buffer, because source row y - 1 is read again after output row
// y - 1 is written.
int Gaussian3x3(const ImageRecord* src, ImageRecord* dst) {
    if (!src || !src->data || src->bpp != 8 || src->bytesPerLine < src->width) return FILTER_BAD_ARG;
    if (!same_size_8u(src, dst)) return FILTER_BAD_ARG;
    const int32_t w = src->width, h = src->height;
    if (w < 3 || h < 3) return FILTER_PRIMITIVE;
    std::vector<uint16_t> sum(static_cast<size_t>(w));
    for (int32_t y = 1; y < h - 1; ++y) {
        const unsigned char* r0 = src->data + int64_t(y - 1) * src->bytesPerLine;
        const unsigned char* r1 = r0 + src->bytesPerLine;
        const unsigned char* r2 = r1 + src->bytesPerLine;
        uint16_t* v = sum.data();
        // At most 4 x 255 = 1020, which fits 16 bits.
        for (int32_t x = 0; x < w; ++x) v[x] = static_cast<uint16_t>(r0[x] + 2 * r1[x] + r2[x]);
        unsigned char* out = dst->data + int64_t(y) * dst->bytesPerLine;
        // Adding 8 rounds to nearest: a lone 255 on black gives (2 x 510 + 8) >> 4 = 64, and an
        // all-white area (4080 + 8) >> 4 = 255.
        for (int32_t x = 1; x < w - 1; ++x)
            out[x] = static_cast<unsigned char>((v[x - 1] + 2 * v[x] + v[x + 1] + 8) >> 4);
    }
    replicate_border(dst, 1);
    return FILTER_OK;
}

int Median_08u(const ImageRecord* src, ImageRecord* dst, int a) {
    if (!src || !src->data || src->bpp != 8 || src->bytesPerLine < src->width || a < 0) return FILTER_BAD_ARG;
    if (!same_size_8u(src, dst)) return FILTER_BAD_ARG;
    const int32_t w = src->width, h = src->height;
    // Doubled in 64 bits so that a huge a cannot overflow and slip past the test.
    if (int64_t(w) <= 2 * int64_t(a) || int64_t(h) <= 2 * int64_t(a)) return FILTER_PRIMITIVE;
    try {
        if (a == 0) {
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(dst->data + int64_t(y) * dst->bytesPerLine, src->data + int64_t(y) * src->bytesPerLine,
                            size_t(w));
            return FILTER_OK;
        }
        if (a <= 2)
            median_network_rows(src, dst, a);
        else
            median_histogram_rows(src, dst, a);
    } catch (...) {
        // The border has not been filled at this point, and dst may hold some filtered rows.
        return FILTER_NO_MEMORY;
    }
    replicate_border(dst, a);
    return FILTER_OK;
}
