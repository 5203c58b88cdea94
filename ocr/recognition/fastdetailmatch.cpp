// Packed templates of the detailed matching without SIMD: four features per 32-bit word in
// 7-bit lanes, so that one subtraction and two table lookups replace four differences.
#include <string.h>

#include "memcorewrapper.h"
#include "ocr_dictionaries.h"

namespace {
// Compares feature vectors four values at a time. Templates and inputs are packed into 7-bit
// lanes, with 64 added to each template lane, so a subtraction leaves 64 plus the difference and
// borrows nothing from the next lane. The table then gives the absolute differences of two lanes
// at once.
struct lane_table {
    int8_t v[16384];
    lane_table() {
        auto g = [](int l) { return l == 0 ? 0 : (l > 64 ? l - 64 : 64 - l); };
        for (int i = 0; i < 16384; ++i) v[i] = int8_t(g(i & 127) + g(i >> 7));
    }
};
const lane_table kLanes;

uint32_t pack(const uint8_t* f) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
        // The cap at 63 keeps bit 6 free for the template's added 64.
        uint32_t x = f[k] > 63 ? 63 : f[k];
        w |= x << (21 - 7 * k);
    }
    return w;
}
}  // namespace

int fastdetailmatch_build(uint32_t** out, const uint8_t* features, uint32_t count) {
    *out = static_cast<uint32_t*>(ocr_mem_malloc(size_t(count ? count : 1) * OCR_FAST_WORDS * 4, OCR_MEM_HERE));
    if (!*out) return 1;
    for (uint32_t c = 0; c < count; ++c)
        for (int j = 0; j < OCR_FAST_WORDS; ++j)
            (*out)[size_t(c) * OCR_FAST_WORDS + j] = pack(features + size_t(c) * OCR_FEATURE_DIMS + 4 * j) | 0x08102040u;
    return 0;
}

void fastdetailmatch_free(uint32_t** table) {
    if (!table) return;
    ocr_mem_free(*table, OCR_MEM_HERE);
    *table = nullptr;
}

void fastdetailmatch_pack_input(const uint8_t* feature, uint32_t packed[OCR_FAST_WORDS]) {
    for (int j = 0; j < OCR_FAST_WORDS; ++j) packed[j] = pack(feature + 4 * j);
}

uint32_t fastdetailmatch_distance(const uint32_t* t, const uint32_t* x) {
    uint32_t sum = 0;
    for (int j = 0; j < OCR_FAST_WORDS; ++j) {
        // Template 10 and input 25 leave 49 in their lane, which counts as 15.
        const uint32_t d = t[j] - x[j];
        sum += uint32_t(kLanes.v[d & 0x3FFF]) + uint32_t(kLanes.v[d >> 14]);
    }
    return sum;
}
