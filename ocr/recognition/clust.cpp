// Building blocks of the cluster tables: member order, the table over a sorted member list,
// mean vectors and distances of records, and the sort orders.
#include "clust.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "memcorewrapper.h"

namespace {

template <class T>
void load(const void* data, int dimension, int item, float* out) {
    // Vectors lie back to back, so item 2 of dimension 3 begins at element 6; widening to size_t
    // first keeps the product from overflowing an int.
    const T* v = static_cast<const T*>(data) + size_t(item) * size_t(dimension);
    for (int d = 0; d < dimension; ++d) out[d] = float(v[d]);
}

}  // namespace

void clust_load_vector(const void* data, int type, int dimension, int item, float* out) {
    switch (type) {
    case kClustInt8: return load<int8_t>(data, dimension, item, out);
    case kClustUint8: return load<uint8_t>(data, dimension, item, out);
    case kClustInt16: return load<int16_t>(data, dimension, item, out);
    case kClustUint16: return load<uint16_t>(data, dimension, item, out);
    case kClustInt32: return load<int32_t>(data, dimension, item, out);
    case kClustUint32: return load<uint32_t>(data, dimension, item, out);
    case kClustFloat: return load<float>(data, dimension, item, out);
    case kClustDouble: return load<double>(data, dimension, item, out);
    default: memset(out, 0, sizeof(float) * size_t(dimension));
    }
}

int clust_make_order(const ocr_clust_member* members, int count, int32_t* order) {
    for (int k = 0; k < count; ++k) order[k] = members[k].item;
    return count;
}

// Expects members sorted by cluster, because a new record starts at every change of cluster.
// Records are indexed by cluster number, not packed: clusters 0, 0, 2 fill table[0] with size 2
// and table[2] with size 1 at order + 2, leave table[1] untouched and report 2. Neither id nor
// mean is set here.
void clust_make_cluster_table(ocr_clust_info* table, int32_t* number, const ocr_clust_member* members, int count,
                              int32_t* order) {
    if (count <= 0) {
        if (number) *number = 0;
        return;
    }
    int32_t clusters = 1, current = members[0].cluster, start = 0;
    table[current].members = order;
    for (int k = 1; k < count; ++k) {
        if (members[k].cluster == current) continue;
        table[current].size = k - start;
        current = members[k].cluster;
        table[current].members = order + k;
        start = k;
        ++clusters;
    }
    // No change of cluster follows the last run, so it is closed here.
    table[current].size = count - start;
    if (number) *number = clusters;
}

// Replaces the record's mean by the average of the items its members list. The old vector is
// released first, so an empty record (answer 0) or a failed allocation (answer -1) leaves mean
// null rather than stale.
int calc_m(const void* data, int type, int dimension, ocr_clust_info* record) {
    ocr_mem_free(record->mean, OCR_MEM_HERE);
    record->mean = nullptr;
    if (record->size <= 0) return 0;
    float* sum = static_cast<float*>(ocr_mem_calloc(size_t(dimension), sizeof(float), OCR_MEM_HERE));
    float* item = static_cast<float*>(ocr_mem_calloc(size_t(dimension), sizeof(float), OCR_MEM_HERE));
    if (!sum || !item) {
        printf("cannot alloc sum");
        ocr_mem_free(sum, OCR_MEM_HERE);
        ocr_mem_free(item, OCR_MEM_HERE);
        return -1;
    }
    for (int m = 0; m < record->size; ++m) {
        clust_load_vector(data, type, dimension, record->members[m], item);
        for (int d = 0; d < dimension; ++d) sum[d] += item[d];
    }
    for (int d = 0; d < dimension; ++d) sum[d] /= float(record->size);
    ocr_mem_free(item, OCR_MEM_HERE);
    // The accumulator itself becomes the mean, owned by the record from here on, so only item was
    // freed.
    record->mean = sum;
    return 0;
}

int clust_distance(const ocr_clust_info* table, int i, int j, int dimension) {
    const float* a = table[i].mean;
    const float* b = table[j].mean;
    float sum = 0;
    for (int d = 0; d < dimension; ++d) sum += fabsf(a[d] - b[d]);
    // Vectors of a page's features can lie further apart than an int holds (or be no number
    // at all): such a pair is as far apart as can be said, never merged before a nearer one.
    if (!(sum < 2147483520.0f)) return INT_MAX;
    // 2147483520 is the largest float below 2^31, so a sum that gets here fits an int; the
    // fraction is cut off, 2.9 becoming 2. NaN fails the less-than above and does not arrive.
    return int(sum);
}

// Ties on cluster fall to the item, so the order does not depend on how qsort treats equal
// elements.
int clust_compare_members(const void* a, const void* b) {
    const auto& p = *static_cast<const ocr_clust_member*>(a);
    const auto& q = *static_cast<const ocr_clust_member*>(b);
    if (p.cluster != q.cluster) return p.cluster < q.cluster ? -1 : 1;
    if (p.item != q.item) return p.item < q.item ? -1 : 1;
    return 0;
}

int clust_compare_pairs(const void* a, const void* b) {
    const auto& p = *static_cast<const ocr_clust_pair*>(a);
    const auto& q = *static_cast<const ocr_clust_pair*>(b);
    if (p.distance != q.distance) return p.distance < q.distance ? -1 : 1;
    if (p.first != q.first) return p.first < q.first ? -1 : 1;
    if (p.second != q.second) return p.second < q.second ? -1 : 1;
    return 0;
}

void clust_free_table(ocr_clust_info* table, int count) {
    if (!table) return;
    for (int k = 0; k < count; ++k) ocr_mem_free(table[k].mean, OCR_MEM_HERE);
    // The shared order array is reached through record 0, which must therefore still point at its
    // start.
    ocr_mem_free(count > 0 ? table[0].members : nullptr, OCR_MEM_HERE);
    ocr_mem_free(table, OCR_MEM_HERE);
}
