// Clustering of fixed-length numeric vectors: the records of a cluster table, its building
// blocks and the agglomerative driver (average linkage over city-block distances).
#pragma once

#include <stdint.h>

struct ocr_clust_member {
    int32_t cluster;
    int32_t item;
};

// One cluster: its id (-1 for a record that holds no cluster), its size, the start of its
// members inside the shared order array, and its mean vector (owned by the record).
struct ocr_clust_info {
    int32_t id;
    int32_t size;
    int32_t* members;
    float* mean;
};

struct ocr_clust_pair {
    int32_t distance;  // 0x7FFFFFFF for a pair with a removed cluster
    int32_t first;
    int32_t second;
};

// Element types of the input vectors.
enum {
    kClustInt8 = 0,
    kClustUint8 = 1,
    kClustInt16 = 2,
    kClustUint16 = 3,
    kClustInt32 = 4,
    kClustUint32 = 5,
    kClustFloat = 6,
    kClustDouble = 7,
};
// Counts and labels of a clustering are 16 bits wide.
constexpr int kClustMaxItems = 65535;

int clust_make_order(const ocr_clust_member* members, int count, int32_t* order);
void clust_make_cluster_table(ocr_clust_info* table, int32_t* number, const ocr_clust_member* members, int count,
                              int32_t* order);
int calc_m(const void* data, int type, int dimension, ocr_clust_info* record);
int clust_distance(const ocr_clust_info* table, int i, int j, int dimension);
int clust_compare_members(const void* a, const void* b);
int clust_compare_pairs(const void* a, const void* b);
// Item `item` of the input converted to floats (zeros for an unknown type).
void clust_load_vector(const void* data, int type, int dimension, int item, float* out);

// Average-linkage merging over the upper triangle of dist (rows of count floats, -1 for a
// removed entry) with a scratch matrix of the same shape, member counts n and item labels.
void clust2_merge_average(int count, int target, float* const* dist, float* const* scratch, uint16_t* n,
                          uint16_t* labels);
// One record per item in *out (engine allocator, the caller's): the clusters first, each
// identified by its lowest item, then records of id -1. 0, or -1 when memory runs out or the
// arguments cannot be clustered (no item, more than 65535, no dimension).
int clust2_hierarchical_cluster(int count, const void* data, int type, int dimension, int target,
                                ocr_clust_info** out);
// Releases a table as the driver hands it back (mean vectors, the shared order array, the table).
void clust_free_table(ocr_clust_info* table, int count);
