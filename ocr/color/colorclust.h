// Colour clustering and unification of a colour document: nearness merging, threshold
// clustering by category, snapping to reserved colours and clustering to a colour count.
// Every step re-registers colour slots with the palette; no object moves.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorpalette.h"
#include "recognition/clust.h"

// One distinct colour of a clustering step (thirteen words).
struct ocr_color_stat {
    int32_t id;
    int32_t red, green, blue;
    float hue, chroma, luma;
    int32_t objects;
    int32_t chars;
    int32_t lines;        // ruled lines and figures
    int32_t backgrounds;  // page and cell-area backgrounds
    int32_t target;
    int32_t area;
};
static_assert(sizeof(ocr_color_stat) == 52, "thirteen 32-bit words");

// Slot categories of the steps.
enum {
    kColorCatBackgrounds = 1,
    kColorCatFiguresAndLines = 2,
    kColorCatChars = 3,
    kColorCatOneLine = 4,
    kColorCatCharsFiguresLines = 5,
    kColorCatCellBorderLines = 8,
    kColorCatCellOtherLines = 9,
    kColorCatCharsNear = 10,
    kColorCatBackgroundsNear = 14,
    kColorCatAll = 255,
};

// The sixteen standard colours (red, green, blue); their positions are the colour classes.
extern const uint8_t colorchange_standard_colors[16][3];

// Dominant role of a record: 1 background, 2 line, 3 character.
int colorclust_dominant_role(const ocr_color_stat& record);

// Gathers the valid slots of a category into records (array of `capacity`, zeroed by the
// caller); the number of records.
int colorclust_gather(const ocr_doc_area* page, int category, int32_t line_id, int32_t block, ocr_color_stat* records,
                      int capacity);

int colorclustisnear_unify_document(ocr_doc_area* page, int32_t slot_count, ocr_palette* palette);
int colorclust_cluster_category(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id,
                                int32_t block, ocr_palette* palette);
int colorclustisnear_merge_near(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id,
                                int32_t block, ocr_palette* palette);
int colorclustreservedcolor_snap(ocr_doc_area* page, int32_t used_entries, int type, int32_t color_option,
                                 ocr_palette* palette);
int colorclust_cluster_to_count(ocr_doc_area* page, int32_t used_colors, int32_t wanted, ocr_palette* palette);

// Centroid clustering of n (hue, chroma, luma) vectors: merging stops once the closest pair
// is `threshold` or more apart. The clusters in id order (engine allocator; release with
// clust_free_table) and their number, or -1 when memory ran out.
int colorclust_agglomerate(const float* vectors, int n, int32_t threshold, ocr_clust_info** clusters);
// The same, stopping at `wanted` clusters.
int colorclust_agglomerate_to_count(const float* vectors, int n, int32_t wanted, ocr_clust_info** clusters);
// Distance of two cluster means: hue the short way round, each term x 1000, truncated.
int32_t colorclust_distance(const float* a, const float* b);

// Where the clustering's memory messages go (the engine binds its log; null drops them).
using colorclust_log_fn = void (*)(const char* text);
colorclust_log_fn colorclust_set_log(colorclust_log_fn log);
