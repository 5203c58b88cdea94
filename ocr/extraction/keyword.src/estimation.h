// Labels, consistency estimation and the match checks of a keyword search over the
// recognised characters of a page. Area numbers hold one int32 per page character.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"

// Engine constants of the estimation.
constexpr int32_t kLabelBlock = 100;
constexpr int32_t kCliqueCap = 1000000;
// The pitch ratio of the pitch check; a mode-4 item search passes the relaxed one.
constexpr double kPitchRatio = 2.1;
constexpr double kPitchRatioMode4 = 3.0;

// Labels every keyword character with the page characters whose first two (mode 4: three)
// candidates, in full width, equal it. 0, or 0x10001 with every label of the call released.
ocr_status setlabelkeyword(const ocr_document_structure* doc, keyword_match* matches, int32_t match_count,
                           int32_t mode);
// The previous and next character of every page character on its text line, -1 where none;
// both tables have one entry per page character.
void setneighbourchar(const ocr_document_structure* doc, int32_t* previous, int32_t* next, int32_t strict);
// Thins the labels of the middle characters of keywords longer than two characters to those
// with a labelled neighbour in the same area. Always 0.
ocr_status filterlabelneighbour(const ocr_document_structure* doc, keyword_match* matches, int32_t match_count,
                                const int32_t* previous, const int32_t* next, const int32_t* area_numbers);
// The maximal consistent label sets of every record, area by area in blocks of 100 labels,
// written into its slots. 0; 0x10001 when memory runs out (also inside the clique search);
// 0x10000 another failure of the clique search.
ocr_status consistencyestimation(const ocr_document_structure* doc, int32_t resolution, keyword_match* matches,
                                 int32_t match_count, const int32_t* area_numbers, int32_t vertical,
                                 int32_t consistency_permille);

// Releases the slot arrays of a record (its labels stay) and clears best_size and slot_count.
void free_keyword_slots(keyword_match* match);

// The match checks: each rejects slots (slot_matched 0) and returns 0.
ocr_status checkpitchyoko(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                          double ratio = kPitchRatio);
ocr_status checkpitchtate(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                          double ratio = kPitchRatio);
ocr_status checksamearea(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                         const int32_t* area_numbers);
ocr_status checkinsertcharyoko(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                               int32_t stacked, int32_t owned_only);
ocr_status checkinsertchartate(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                               int32_t side_by_side);
ocr_status checkmatchcount(keyword_match* matches, int32_t count, int32_t minimum, int32_t permille);
// The union box of every live slot into slot_area and slot_search_area; 0 or 0x10001.
ocr_status setkeywordarea(keyword_match* matches, int32_t count, const ocr_document_structure* doc);
ocr_status deleteduplicatearea(const ocr_document_structure* doc, keyword_match* matches, int32_t count);
ocr_status extendkeywordareayoko(keyword_match* matches, int32_t count, const ocr_document_structure* doc,
                                 const int32_t* area_numbers);
ocr_status extendkeywordareatate(keyword_match* matches, int32_t count, const ocr_document_structure* doc,
                                 const int32_t* area_numbers);
ocr_status checkcharinarea(const ocr_document_structure* doc, keyword_match* matches, int32_t count);

// Threshold of a permille share of n characters: ceil(permille x n / 1000), at least 1.
inline int32_t permille_threshold(int32_t permille, int32_t n) {
    const int64_t v = (int64_t(permille) * n + 999) / 1000;
    return v < 1 ? 1 : int32_t(v);
}

// The slot arrays of a match for `slots` candidate readings (links and targets -1), in the
// record, released with it; 0 or memory exhaustion (what was made stays for the release).
ocr_status ext_alloc_match_slots(keyword_match* m, int32_t slots);

// Multi-line estimation: line fragments (cliques of labels with a gap limit) joined over
// neighbouring lines in keyword order; slot_parts receives the number of fragments. Same
// arguments and statuses as consistencyestimation.
ocr_status consistencyestimationmulti2(const ocr_document_structure* doc, int32_t resolution, keyword_match* matches,
                                       int32_t match_count, const int32_t* area_numbers, int32_t vertical,
                                       int32_t consistency_permille);
// The fragment compatibility of one block: rows of `width` global label indices (members in
// writing order), their sizes and boxes; out an n x n matrix zeroed by the caller.
void makeblocklinkyoko(const keyword_match* match, const int32_t* rows, int32_t width, int32_t n,
                       const int32_t* sizes, const ocr_rect* boxes, int32_t gap_factor, int32_t size_ratio,
                       int32_t* matrix);
void makeblocklinktate(const keyword_match* match, const int32_t* rows, int32_t width, int32_t n,
                       const int32_t* sizes, const ocr_rect* boxes, int32_t gap_factor, int32_t size_ratio,
                       int32_t* matrix);

// Numbers the layout areas depth first under the node (the root takes *node_counter), with
// the group number of every node; tables hold capacity entries (nodes beyond are not
// recorded). Always 0.
ocr_status makeareatable(const ocr_doc_area* node, const ocr_doc_area** nodes, int32_t* groups, int32_t capacity,
                         int32_t* node_counter, int32_t* group_counter);
// Cell numbers: neighbouring areas of one group, side by side (yoko) or one above the other
// (tate), share a cell; out gets the cell of every requested area number. 0 or 0x10001.
ocr_status setcellnoyoko(const int32_t* requested, int32_t count, const ocr_doc_area* const* nodes,
                         const int32_t* groups, int32_t node_count, int32_t resolution, int32_t* cells);
ocr_status setcellnotate(const int32_t* requested, int32_t count, const ocr_doc_area* const* nodes,
                         const int32_t* groups, int32_t node_count, int32_t resolution, int32_t* cells);
