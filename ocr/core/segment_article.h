// Article segmentation of newspaper-like pages: the working steps after the areas are known.
#pragma once

#include <cstdint>
#include <cstdio>

#include "O9ipocrcore.h"

struct ocr_cc_rect;

enum : int16_t {
    ARTICLE_TEXT = 0,
    ARTICLE_TABLE = 1,
    ARTICLE_FIGURE = 2,
    ARTICLE_HRULE = 4,
    ARTICLE_VRULE = 5,
    ARTICLE_TITLE = 7,
};

struct segment_article_element {
    int16_t kind;
    uint16_t x1, y1, x2, y2;
    uint32_t article;
};

struct segment_article_link {
    uint32_t neighbour;
    int32_t gap;
    int32_t state;  // 0 active, -1 cut
};

struct segment_article_list {
    uint32_t count;
    segment_article_link* links;
};

struct segment_article_links {
    uint32_t index;
    segment_article_list above, below, left, right;
};

// Copies the areas (one trace line each) and turns thin text areas into rules.
void segment_article_copy(const ocr_result_area* areas, uint32_t n, segment_article_element* e, std::FILE* trace);
// Text areas whose enclosed components (both sides over s / 2) are on average taller than 1.5 s.
void segment_article_titles_by_size(segment_article_element* e, uint32_t n, const ocr_cc_rect* comps, int count,
                                    int s, std::FILE* trace);
// Links, cuts with reach 10 s, and article numbers. false when the link table cannot be had.
bool segment_article_number(segment_article_element* e, uint32_t n, int s, std::FILE* trace);
// The link lists of every area (for inspection), released with segment_article_free_links.
segment_article_links* segment_article_build_links(const segment_article_element* e, uint32_t n);
void segment_article_cut_links(const segment_article_element* e, uint32_t n, segment_article_links* links, int s);
void segment_article_free_links(segment_article_links* links, uint32_t n);
// One article per title that kept its own number: 0, or 1 when memory runs out.
ocr_status segment_article_collect(const segment_article_element* e, uint32_t n, ocr_result_area* areas,
                                   ocr_article_result* out);
void segment_article_free_articles(ocr_article_result* out);
