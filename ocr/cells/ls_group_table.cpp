#include "ls_group_table.h"

void ls_group_table_sift_down(ls_sort_element* e, int i, int last) {
    const ls_sort_element held = e[i];
    while (2 * i + 1 <= last) {
        int child = 2 * i + 1;
        if (child + 1 <= last && e[child + 1].key > e[child].key) ++child;
        if (held.key >= e[child].key) break;
        e[i] = e[child];
        i = child;
    }
    e[i] = held;
}

void ls_group_table_heap_sort(int first, int last, ls_sort_element* elements) {
    if (!elements || first >= last) return;
    ls_sort_element* e = elements + first;
    int n = last - first;
    for (int i = n; i >= 0; --i) ls_group_table_sift_down(e, i, n);
    while (n > 0) {
        const ls_sort_element t = e[0];
        e[0] = e[n];
        e[n] = t;
        --n;
        ls_group_table_sift_down(e, 0, n);
    }
}

void ls_group_table_fit_slope(int n, const uint16_t* values, const uint16_t* keys, int32_t* slope, int32_t* second) {
    int32_t s = 0, m = 0;
    if (n > 0 && values && keys) {
        int64_t sv = 0, sk = 0;
        for (int i = 0; i < n; ++i) {
            sv += values[i];
            sk += keys[i];
        }
        const int64_t mv = sv / n, mk = sk / n;
        int64_t sxx = 0, sxy = 0;
        for (int i = 0; i < n; ++i) {
            sxx += (values[i] - mv) * (values[i] - mv);
            sxy += (keys[i] - mk) * (values[i] - mv);
        }
        m = int32_t(mk);
        s = sxx == 0 ? 2147483647 : int32_t(1000 * sxy / sxx);
        if (sxx == 0) m = 2147483647;
    }
    if (slope) *slope = s;
    if (second) *second = m;
}

void ls_group_table_end_slope(int n, const uint16_t* values, const uint16_t* keys, int margin, int low, int high,
                              int32_t* slope, int32_t* second) {
    if (n <= 0 || !values || !keys) {
        ls_group_table_fit_slope(0, values, keys, slope, second);
        return;
    }
    const uint16_t lo = uint16_t(low + margin), hi = uint16_t(high - margin);
    int j = 0;
    while (j < n && keys[j] < lo) ++j;
    int k = 0;
    while (n - 1 - k >= j && keys[n - 1 - k] > hi) ++k;
    if (j >= k)
        ls_group_table_fit_slope(j, values, keys, slope, second);
    else
        ls_group_table_fit_slope(k, values + (n - k), keys + (n - k), slope, second);
}
