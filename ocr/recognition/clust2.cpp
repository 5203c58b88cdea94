// Agglomerative clustering with average linkage over city-block distances.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clust.h"
#include "memcorewrapper.h"

namespace {

// The search for the nearest pair starts from this value, so a pair at this distance or beyond is
// not merged, even while there are more clusters than the target.
constexpr float kNoMerge = 16777215.0f;

// A count x count matrix: row pointers, then one block.
float** new_matrix(int count, const char* rows_message, const char* block_message) {
    auto** rows = static_cast<float**>(ocr_mem_calloc(size_t(count), sizeof(float*), OCR_MEM_HERE));
    if (!rows) {
        printf("%s", rows_message);
        return nullptr;
    }
    auto* block = static_cast<float*>(ocr_mem_calloc(size_t(count) * size_t(count), sizeof(float), OCR_MEM_HERE));
    if (!block) {
        printf("%s", block_message);
        ocr_mem_free(rows, OCR_MEM_HERE);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) rows[i] = block + size_t(i) * size_t(count);
    return rows;
}

void free_matrix(float** m) {
    if (!m) return;
    // Row 0 points at the start of the block, so releasing it releases the storage of every row.
    ocr_mem_free(m[0], OCR_MEM_HERE);
    ocr_mem_free(m, OCR_MEM_HERE);
}

// Owns all allocations of one clustering run. The table and the order array are kept apart from
// the working memory because the result consists of them.
struct work {
    ocr_clust_member* members = nullptr;
    ocr_clust_info* table = nullptr;
    int32_t* order = nullptr;
    float** dist = nullptr;
    float** scratch = nullptr;
    uint16_t* n = nullptr;
    uint16_t* labels = nullptr;
    int count = 0;

    void release_working() {
        ocr_mem_free(members, OCR_MEM_HERE);
        free_matrix(dist);
        free_matrix(scratch);
        ocr_mem_free(n, OCR_MEM_HERE);
        ocr_mem_free(labels, OCR_MEM_HERE);
        members = nullptr;
        dist = scratch = nullptr;
        n = labels = nullptr;
    }
    // Usable at any stage, since pointers not yet allocated are still null. The order array is
    // released directly, not through table[0].members, because the failure may come before the
    // table is filled. count must be set by then, as it bounds the walk over the means.
    int fail() {
        release_working();
        if (table)
            for (int k = 0; k < count; ++k) ocr_mem_free(table[k].mean, OCR_MEM_HERE);
        ocr_mem_free(table, OCR_MEM_HERE);
        ocr_mem_free(order, OCR_MEM_HERE);
        table = nullptr;
        order = nullptr;
        return -1;
    }
};

}  // namespace

// Each round joins the nearest pair i < j into i, so a cluster keeps the label of its lowest item.
// A merged-away cluster is marked twice: n is 0 and its distances are -1. Only the upper triangle
// is searched, and each round scans all of it.
void clust2_merge_average(int count, int target, float* const* dist, float* const* scratch, uint16_t* n,
                          uint16_t* labels) {
    for (int k = 0; k < count; ++k) n[k] = 1;
    if (count < 2) return;
    int clusters = count;
    for (int round = 0; round < count - 1 && clusters > target; ++round) {
        int bi = -1, bj = -1;
        float best = kNoMerge;
        for (int i = 0; i < count - 1; ++i) {
            const float* row = dist[i];
            for (int j = i + 1; j < count; ++j) {
                const float d = row[j];
                if (d < 0) continue;
                // Among equal positive distances the first pair found wins, but a zero always
                // replaces the choice: with zeros at (0, 1) and (2, 3), the pair (2, 3) is merged
                // first.
                if (d == 0 || d < best) {
                    best = d;
                    bi = i;
                    bj = j;
                }
            }
        }
        // No remaining pair is near enough, so the merging ends above the target.
        if (bi < 0) break;
        const int i = bi, j = bj;
        const uint16_t li = labels[i], lj = labels[j];
        for (int k = 0; k < count; ++k)
            if (labels[k] == lj) labels[k] = li;
        // The averages below read from this copy while dist is being overwritten.
        for (int r = 0; r < count - 1; ++r)
            memcpy(scratch[r] + r + 1, dist[r] + r + 1, sizeof(float) * size_t(count - r - 1));
        const float ni = n[i], nj = n[j];
        // Weighting by member counts keeps each entry the mean over all item pairs: clusters of 3
        // and 1 members at distances 10 and 20 from k give 0.75 * 10 + 0.25 * 20 = 12.5.
        const float wi = ni / (ni + nj), wj = nj / (ni + nj);
        for (int k = 0; k < count; ++k) {
            if (!n[k] || k == i || k == j) continue;
            // The smaller index is the row, since only the upper triangle holds distances.
            const float dki = k < i ? scratch[k][i] : scratch[i][k];
            const float dkj = k < j ? scratch[k][j] : scratch[j][k];
            (k < i ? dist[k][i] : dist[i][k]) = wi * dki + wj * dkj;
        }
        for (int k = 0; k < count; ++k) {
            dist[j][k] = -1;
            dist[k][j] = -1;
        }
        // The counts add up to at most the number of items, which is why kClustMaxItems keeps this
        // within 16 bits.
        n[i] = uint16_t(ni + nj);
        n[j] = 0;
        --clusters;
    }
}

// Starts with every item as its own cluster, merges, then rebuilds the table from the labels.
// Memory grows with the square of count: 1000 items need two matrices of 4 MB each.
int clust2_hierarchical_cluster(int count, const void* data, int type, int dimension, int target,
                                ocr_clust_info** out) {
    if (!out) return -1;
    *out = nullptr;
    // Counts and labels are 16 bits: beyond 65535 items they would wrap.
    if (count <= 0 || count > kClustMaxItems || dimension <= 0 || !data) return -1;
    work w;
    w.count = count;
    const size_t c = size_t(count);
    w.members = static_cast<ocr_clust_member*>(ocr_mem_calloc(c, sizeof(ocr_clust_member), OCR_MEM_HERE));
    w.table = w.members ? static_cast<ocr_clust_info*>(ocr_mem_calloc(c, sizeof(ocr_clust_info), OCR_MEM_HERE))
                        : nullptr;
    if (!w.table) {
        printf("cannot alloc clust");
        return w.fail();
    }
    w.order = static_cast<int32_t*>(ocr_mem_calloc(c, sizeof(int32_t), OCR_MEM_HERE));
    if (!w.order) {
        printf("cannot alloc vectno");
        return w.fail();
    }
    if (!(w.dist = new_matrix(count, "calloc error dist\n", "calloc error dist[n]\n"))) return w.fail();
    if (!(w.scratch = new_matrix(count, "calloc error S\n", "calloc error S[n]\n"))) return w.fail();
    w.n = static_cast<uint16_t*>(ocr_mem_calloc(c, sizeof(uint16_t), OCR_MEM_HERE));
    if (!w.n) {
        printf("calloc error N\n");
        return w.fail();
    }
    w.labels = static_cast<uint16_t*>(ocr_mem_calloc(c, sizeof(uint16_t), OCR_MEM_HERE));
    if (!w.labels) {
        printf("calloc error cluster\n");
        return w.fail();
    }
    for (int k = 0; k < count; ++k) {
        w.members[k] = {k, k};
        w.labels[k] = uint16_t(k);
    }
    qsort(w.members, c, sizeof(ocr_clust_member), clust_compare_members);
    clust_make_order(w.members, count, w.order);
    int32_t number = 0;
    clust_make_cluster_table(w.table, &number, w.members, count, w.order);
    for (int k = 0; k < count; ++k) {
        w.table[k].id = k;
        w.table[k].mean = static_cast<float*>(ocr_mem_calloc(size_t(dimension), sizeof(float), OCR_MEM_HERE));
        if (!w.table[k].mean) {
            printf("cannot alloc mean_vector");
            return w.fail();
        }
        // The mean of a single item is the item itself.
        clust_load_vector(data, type, dimension, k, w.table[k].mean);
    }
    for (int i = 0; i < count - 1; ++i)
        for (int j = i + 1; j < count; ++j)
            w.dist[i][j] = w.table[i].id < 0 || w.table[j].id < 0 ? -1.0f
                                                                  : float(clust_distance(w.table, i, j, dimension));
    clust2_merge_average(count, target, w.dist, w.scratch, w.n, w.labels);

    // Member runs in increasing cluster, each listing its items in increasing order.
    for (int k = 0; k < count; ++k) w.table[k].size = 0;
    // Cuts the order array into one slice per surviving cluster, n[k] long. Labels 0, 1, 0, 1 give
    // slices at 0 and 2, and the array becomes 0, 2, 1, 3.
    int32_t next = 0;
    for (int k = 0; k < count; ++k) {
        if (!w.n[k]) continue;
        w.table[k].members = w.order + next;
        next += w.n[k];
    }
    for (int k = 0; k < count; ++k) {
        if (w.labels[k] != k) w.table[k].id = -1;
        ocr_clust_info& r = w.table[w.labels[k]];
        // size was reset to 0 above and serves as the write position within the slice.
        r.members[r.size++] = k;
    }
    // Moves the surviving records to the front. As front never passes k, no survivor is
    // overwritten before it has moved. The means stay where they are, because the next loop
    // computes them afresh.
    int front = 0;
    for (int k = 0; k < count; ++k) {
        if (w.table[k].id < 0) continue;
        if (k != front) {
            w.table[front].id = w.table[k].id;
            w.table[front].size = w.table[k].size;
            w.table[front].members = w.table[k].members;
            w.table[k].id = -1;
            w.table[k].size = 0;
            w.table[k].members = nullptr;
        }
        ++front;
    }
    for (int k = front; k < count; ++k) {
        w.table[k].id = -1;
        w.table[k].size = 0;
        w.table[k].members = nullptr;
    }
    for (int k = 0; k < count; ++k) {
        ocr_clust_info& r = w.table[k];
        if (r.id < 0 || r.size < 1) {
            ocr_mem_free(r.mean, OCR_MEM_HERE);
            r.mean = nullptr;
        } else if (calc_m(data, type, dimension, &r) != 0) {
            return w.fail();
        }
    }
    // The order array now belongs to the table. Item 0 is never merged into another label, so
    // record 0 points at the start of that array, as clust_free_table requires.
    w.release_working();
    *out = w.table;
    return 0;
}
