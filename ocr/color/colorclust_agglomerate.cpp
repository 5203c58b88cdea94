// Centroid clustering of colour vectors (hue, chroma, luma). Each pass merges the closest
// pair, ties broken by the lower first and then the lower second cluster id, exactly as a
// sort of all pair distances would order them; per-row minima keep a pass near linear.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "colorclust.h"
#include "core_services.h"

namespace {

colorclust_log_fn current_log = nullptr;

void log_text(const char* text) {
    if (current_log) current_log(text);
}

struct work {
    int n = 0;
    ocr_clust_member* members = nullptr;
    float* means = nullptr;     // 3 per cluster id
    uint8_t* active = nullptr;
    int32_t* row_min = nullptr;  // per row a: smallest distance to an active b > a
    int32_t* row_arg = nullptr;  // and that b (the lowest on ties), -1 when none
    ~work() {
        COLOR_FREE(members);
        COLOR_FREE(means);
        COLOR_FREE(active);
        COLOR_FREE(row_min);
        COLOR_FREE(row_arg);
    }
    int32_t d(int a, int b) const { return colorclust_distance(means + 3 * a, means + 3 * b); }
    void scan_row(int a) {
        row_min[a] = INT_MAX;
        row_arg[a] = -1;
        if (!active[a]) return;
        for (int b = a + 1; b < n; ++b) {
            if (!active[b]) continue;
            const int32_t v = d(a, b);
            if (row_arg[a] < 0 || v < row_min[a]) {
                row_min[a] = v;
                row_arg[a] = b;
            }
        }
    }
};

// Mean of cluster a: chroma and luma plain, hue the first member's plus the mean offset the
// short way round (not wrapped).
void recompute_mean(work& w, const float* v, int a) {
    double hue_offsets = 0, chroma = 0, luma = 0;
    int count = 0;
    const float first = v[3 * a];  // every member of cluster a has an index of a or above
    for (int i = a; i < w.n; ++i) {
        if (w.members[i].cluster != a) continue;
        float o = v[3 * i] - first;
        if (o > 180.0f) o -= 360.0f;
        if (o < -180.0f) o += 360.0f;
        hue_offsets += o;
        chroma += v[3 * i + 1];
        luma += v[3 * i + 2];
        ++count;
    }
    w.means[3 * a] = float(first + hue_offsets / count);
    w.means[3 * a + 1] = float(chroma / count);
    w.means[3 * a + 2] = float(luma / count);
}

int run(const float* v, int n, bool by_count, int32_t limit, ocr_clust_info** out) {
    *out = nullptr;
    if (n <= 0) return 0;
    work w;
    w.n = n;
    w.members = COLOR_ALLOC(ocr_clust_member, n);
    w.means = COLOR_ALLOC(float, size_t(n) * 3);
    w.active = COLOR_ALLOC(uint8_t, n);
    w.row_min = COLOR_ALLOC(int32_t, n);
    w.row_arg = COLOR_ALLOC(int32_t, n);
    if (!w.members || !w.means || !w.active || !w.row_min || !w.row_arg) {
        log_text(!w.members ? "cannot alloc clust" : !w.means ? "cannot alloc mean_vector" : "calloc error matrix\n");
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        w.members[i] = {i, i};
        w.active[i] = 1;
    }
    memcpy(w.means, v, sizeof(float) * 3 * size_t(n));
    for (int a = 0; a < n; ++a) w.scan_row(a);
    int clusters = n;
    for (;;) {
        if (by_count && clusters <= limit) break;
        int a = -1;
        for (int r = 0; r < n; ++r)
            if (w.row_arg[r] >= 0 && (a < 0 || w.row_min[r] < w.row_min[a])) a = r;
        if (a < 0) break;  // one cluster left
        const int b = w.row_arg[a];
        if (!by_count && w.row_min[a] >= limit) break;
        for (int i = b; i < n; ++i)
            if (w.members[i].cluster == b) w.members[i].cluster = a;
        w.active[b] = 0;
        w.scan_row(b);  // an inactive row offers no pair
        --clusters;
        recompute_mean(w, v, a);
        w.scan_row(a);
        for (int r = 0; r < a; ++r) {
            if (!w.active[r]) continue;
            if (w.row_arg[r] == a || w.row_arg[r] == b) {
                w.scan_row(r);
                continue;
            }
            const int32_t x = w.d(r, a);
            if (x < w.row_min[r] || (x == w.row_min[r] && a < w.row_arg[r])) {
                w.row_min[r] = x;
                w.row_arg[r] = a;
            }
        }
        for (int r = a + 1; r < b; ++r)
            if (w.active[r] && w.row_arg[r] == b) w.scan_row(r);
    }
    // The clusters in id order, their members by item index.
    qsort(w.members, size_t(n), sizeof(ocr_clust_member), clust_compare_members);
    int32_t* order = COLOR_ALLOC(int32_t, n);
    ocr_clust_info* table = COLOR_ALLOC(ocr_clust_info, clusters);
    if (!order || !table) {
        log_text("cannot alloc vectno");
        COLOR_FREE(order);
        COLOR_FREE(table);
        return -1;
    }
    clust_make_order(w.members, n, order);
    int k = 0;
    for (int pos = 0; pos < n;) {
        const int id = w.members[pos].cluster;
        int end = pos;
        while (end < n && w.members[end].cluster == id) ++end;
        ocr_clust_info& c = table[k++];
        c.id = pos;
        c.size = end - pos;
        c.members = order + pos;
        c.mean = COLOR_ALLOC(float, 3);
        if (!c.mean) {
            log_text("calc_m error\n");
            clust_free_table(table, k);
            return -1;
        }
        memcpy(c.mean, w.means + 3 * id, sizeof(float) * 3);
        pos = end;
    }
    *out = table;
    return k;
}

}  // namespace

int32_t colorclust_distance(const float* a, const float* b) {
    // Unwrapped means can leave 0..360; the difference is taken modulo 360 first.
    double h = fmod(fabs(double(a[0]) - double(b[0])), 360.0);
    if (360.0 - h < h) h = 360.0 - h;
    const double sum = h / 180.0 * 1000.0 + fabs(double(a[1]) - double(b[1])) * 1000.0 +
                       fabs(double(a[2]) - double(b[2])) * 1000.0;
    return int32_t(sum);
}

int colorclust_agglomerate(const float* vectors, int n, int32_t threshold, ocr_clust_info** clusters) {
    return run(vectors, n, false, threshold, clusters);
}

int colorclust_agglomerate_to_count(const float* vectors, int n, int32_t wanted, ocr_clust_info** clusters) {
    return run(vectors, n, true, wanted, clusters);
}

colorclust_log_fn colorclust_set_log(colorclust_log_fn log) {
    colorclust_log_fn previous = current_log;
    current_log = log;
    return previous;
}
