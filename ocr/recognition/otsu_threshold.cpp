/*
 * Finds a histogram's split bin from normalised shares and running sums, and separately releases a
 * set of five layout lists; the two functions share no state.
 */
#include "otsu_threshold.h"

#include <string.h>

#include "memcorewrapper.h"
#include "segline.h"

int otsu_threshold_compute(const int32_t* counts, int last_bin, int) {
    if (!counts || last_bin < 0) return -1;
    double total = 0;
    for (int j = 0; j <= last_bin; ++j) total += counts[j];
    if (total == 0) return -1;
    const size_t bins = size_t(last_bin) + 1;
    auto* p = static_cast<double*>(ocr_mem_malloc(bins * sizeof(double), OCR_MEM_HERE));
    auto* v = static_cast<double*>(ocr_mem_malloc(bins * sizeof(double), OCR_MEM_HERE));
    if (!p || !v) {
        ocr_mem_free(p, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
        return -1;
    }
    const float n = float(total);
    double mean = 0;
    for (int j = 0; j <= last_bin; ++j) {
        p[j] = double(float(counts[j]) / n);
        mean += j * p[j];
    }
    double w = 0, u = 0, best = 0;
    for (int j = 0; j <= last_bin; ++j) {
        w += p[j];
        u += j * p[j];
        const double d = (1.0 - w) * w;
        // w is the share of counts up to bin j and u their weighted bin sum. A split leaving
        // nearly everything on one side scores 0, which also keeps the divisor away from zero.
        v[j] = d < 0.00001 ? 0.0 : (w * mean - u) * (w * mean - u) / d;
        if (v[j] > best) best = v[j];
    }
    // Equal maxima are settled by the midpoint: counts {4, 0, 0, 4} score 2.25 at bins 0 to 2, so
    // the result is 1.
    int first = -1, last = -1;
    for (int j = 0; j <= last_bin; ++j)
        if (v[j] == best) {
            if (first < 0) first = j;
            last = j;
        }
    ocr_mem_free(p, OCR_MEM_HERE);
    ocr_mem_free(v, OCR_MEM_HERE);
    return (first + last) / 2;
}

void segline_free_list_set(ocr_object_list* lists) {
    if (!lists) return;
    for (int i = 0; i < 5; ++i) segline_free_object_list(&lists[i]);
    memset(lists, 0, 5 * sizeof(ocr_object_list));
}
