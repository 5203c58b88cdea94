// The built-in line-reading table: the recognition subsystem's line tools, classifier,
// post-correction, bigram models and MQDF loader, with the readers that are not built yet answering that
// nothing can be read; and the process-wide language-segment list.
#include "line_reading_seam.h"

#include <algorithm>

#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "recognition/bigram.h"
#include "recognition/charpost.h"
#include "recognition/detect_o.h"
#include "recognition/integ_small_strings.h"
#include "recognition/make_oneline.h"
#include "recognition/ocr_dictionaries.h"
#include "recognition/search_line.h"
#include "recognition/slant.h"
#include "recognition/tools.h"
#include "recognition/underline.h"

namespace {

// Counts and sizes of the recognition subsystem's tools are 16-bit.
uint16_t u16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xffff)); }

int split_rules(ocr_cc_rect** components, int* count, int charHeight, ocr_cc_rect** rules, int* ruleCount,
                int* groupCount, int32_t* groupTable) {
    *rules = nullptr;
    *ruleCount = 0;
    if (*count > 0xffff) return OCR_DETAIL_UNSUPPORTED;
    uint16_t n = u16(*count), r = 0;
    int32_t bands = *groupCount;
    int d = slant_split_thin_components_grouped(components, &n, u16(charHeight), rules, &r,
                                                groupTable ? &bands : nullptr, groupTable);
    if (d) return d;
    *count = n;
    *ruleCount = r;
    if (groupTable) *groupCount = bands;
    return 0;
}
void prune_links(ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int charHeight) {
    slant_prune_neighbour_links(table, components, u16(count), u16(charHeight));
}
// Out of memory the line keeps its order, which the readers accept.
void sort_chars(ocr_line_record* line) { tools_sort_line_chars(line); }
int merge_strings(ocr_line_record** lines, int* count, int charHeight, int charWidth, int direction,
                  const ocr_image_args* image, const ocr_recog_options* options) {
    int32_t n = *count;
    int d = integ_small_strings_merge(lines, &n, u16(charHeight), u16(charWidth), direction, image, options);
    *count = n;
    return d;
}
int remove_underlines(ocr_line_record* lines, int count, BYTE* region, int stride, int height, int charHeight,
                      int one, ocr_rect* boxes, int* boxCount) {
    uint16_t n = u16(*boxCount);
    ocr_line_record* list = lines;
    int d = underline_remove_underlines(&list, count, region, stride * 8, height, u16(charHeight), one, boxes, &n);
    *boxCount = n;
    return d;
}
int remove_underlines2(ocr_line_record** lines, int count, BYTE* region, int width, int height, int charSize,
                       int one) {
    return underline_remove_underlines2(lines, count, region, width, height, u16(charSize), one);
}
double slant(const ocr_line_record* lines, int count, int charHeight, int direction, int* status) {
    int32_t error = 0;
    float angle = slant_estimate_angle(lines, count, u16(charHeight), direction, &error);
    *status = error;
    return angle;
}
int regroup(ocr_line_record** lines, int* count, double angle, int charHeight, int direction) {
    int32_t n = *count;
    int d = slant_regroup_lines_by_angle(lines, &n, static_cast<float>(angle), u16(charHeight), direction);
    *count = n;
    return d;
}
int regroup_small(ocr_line_record** lines, int* count, double angle, int charHeight, int direction) {
    int32_t n = *count;
    int d = slant_regroup_lines_small_angle(lines, &n, angle, u16(charHeight), direction);
    *count = n;
    return d;
}
int cannot_read(ocr_line_reader, const ocr_line_read_args*, int* status) {
    *status = OCR_DETAIL_UNSUPPORTED;
    return 0;
}
int no_pitch(const ocr_line_record*) { return 0; }
int node_count(const ocr_line_record* lines) {
    int n = 0;
    for (const ocr_line_record* l = lines; l; l = l->next)
        for (const ocr_char_node* c = l->nodes; c; c = c->next) ++n;
    return n;
}
// Two words per node: the same size as a candidate pair, so the core frees the block as it is.
static_assert(sizeof(ocr_candidate) == sizeof(uint32_t), "one save word per pair");
void save_codes(ocr_line_record* lines, ocr_candidate** saved) {
    const int n = node_count(lines);
    *saved = static_cast<ocr_candidate*>(ocr_mem_calloc(2 * static_cast<size_t>(n) + 1, sizeof(uint32_t), OCR_MEM_HERE));
    // Without the block the reference boxes are left to space insertion.
    if (*saved) search_line_save_line_codes(lines, reinterpret_cast<uint32_t*>(*saved));
}
void restore_codes(ocr_line_record* lines, ocr_candidate* saved) {
    if (saved) search_line_restore_line_codes(lines, reinterpret_cast<const uint32_t*>(saved));
}
// Classifier A needs the reduction table and the pre-selection masks, B the masks.
int ready(int which, const ocr_dictionary_set* set) {
    const ocr_dictionary_tables* t = set ? ocr_tables(set) : nullptr;
    if (!t) return 0;
    const bool masks = t->popcount_ready && t->popcount;
    return which == 0 ? (masks && t->reduction_ready) : masks;
}
int classify(const ocr_rect* box, ocr_candidate* pairs, int, const BYTE* page, int32_t pageWidth, int32_t, int wanted,
             int sizeHint1, int sizeHint2, const ocr_code_restriction* restriction, int, ocr_matching_info* info,
             ocr_work_area* work) {
    const uint16_t b[4] = {box->left, box->top, box->right, box->bottom};
    (void)sizeHint2;  // one reference size serves both hints
    ocr_read_options o{0, 0, wanted, info};
    int status = 0;
    int first = search_line_recognize_char(b, pairs, page, pageWidth / 8, wanted, sizeHint1, &status, restriction, &o,
                                           work);
    return first == 0 && status ? status : 0;
}
void class_flags(int direction, ocr_work_area*) { charpost_set_class_flags(direction); }
void correct(const ocr_rect* box, const int16_t region[4], ocr_candidate* pairs, int* count, int direction, int size,
             const BYTE* page, int32_t pageWidth, ocr_work_area* work) {
    const int16_t black[4] = {static_cast<int16_t>(box->left), static_cast<int16_t>(box->top),
                              static_cast<int16_t>(box->right), static_cast<int16_t>(box->bottom)};
    charpost_correct_candidates(black, region, pairs, direction, *count, size, page, pageWidth, work);
}
int pack(ocr_candidate* pairs, int count) { return charpost_pack_codes(pairs, count); }
uint16_t shape(const ocr_rect* first, const ocr_rect* second, const ocr_result_char* record, int direction,
               int candidates, int lineHeight, const BYTE* region, int32_t stride, ocr_work_area* work) {
    const int16_t black[4] = {static_cast<int16_t>(first->left), static_cast<int16_t>(first->top),
                              static_cast<int16_t>(first->right), static_cast<int16_t>(first->bottom)};
    const int16_t cell[4] = {static_cast<int16_t>(second->left), static_cast<int16_t>(second->top),
                             static_cast<int16_t>(second->right), static_cast<int16_t>(second->bottom)};
    return charpost_correct_by_shape(black, cell, record->candidates, direction, candidates, lineHeight, region,
                                     stride * 8, work);
}
int bigram_loaded() { return bigram_get_model_info(nullptr); }
void bigram_score(ocr_result* result) {
    if (result && result->chars) bigram_score_string(result->chars, static_cast<int>(result->char_count));
}
int bigram_choice(const ocr_image_args* image, const ocr_recog_options* options, int widthHint, int heightHint,
                  const uint16_t* codes, int codeCount, const void* cutRequest, void* cutSlot,
                  ocr_bigram_reading* horizontal, ocr_bigram_reading* vertical, ocr_status* status,
                  ocr_work_area* work) {
    return bigram_choose_reading(image, options, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                                 &horizontal->result, &horizontal->info, &vertical->result, &vertical->info, status,
                                 work);
}
int no_cuts(const ocr_image_args*, const ocr_recog_options*, ocr_line_record*, int, const BYTE*, int32_t, int32_t,
            int32_t, const void*, void*) {
    return 0;
}
void no_cut_result(void*) {}
ocr_status load_mqdf(const char* path, ocr_dictionary_set* set) {
    return static_cast<ocr_status>(mqdf_load_into_set(path, set));
}
void no_lattice(ocr_eval_result*, ocr_line_record*, int, const BYTE*, int32_t, int32_t, int, uint16_t*, int* status,
                int16_t, int16_t, ocr_work_area*) {
    *status = OCR_DETAIL_UNSUPPORTED;
}

const ocr_line_reading_services kBuiltin = {
    split_rules,
    prune_links,
    detect_o_detect_direction,
    detect_o_detect_direction_by_neighbours,
    search_line_build_lines,
    tools_make_line_records,
    make_oneline_make_line,
    tools_remove_small_lines,
    tools_remove_tiny_lines,
    tools_sort_lines_reading_order,
    sort_chars,
    merge_strings,
    remove_underlines,
    remove_underlines2,
    slant,
    regroup,
    regroup_small,
    cannot_read,
    no_pitch,
    save_codes,
    restore_codes,
    ready,
    classify,
    search_line_map_symbol_code,
    class_flags,
    correct,
    pack,
    shape,
    bigram_loaded,
    bigram_score,
    bigram_choice,
    no_cuts,
    no_cut_result,
    load_mqdf,
    no_lattice,
};
const ocr_line_reading_services* g_services = &kBuiltin;

}  // namespace

const ocr_line_reading_services* ocr_builtin_line_reading() { return &kBuiltin; }
const ocr_line_reading_services* ocr_line_reading() { return g_services; }
void ocr_set_line_reading(const ocr_line_reading_services* services) { g_services = services ? services : &kBuiltin; }

ocr_lang_segment* ocr_lang_segments = nullptr;

void ocr_free_lang_segments() {
    while (ocr_lang_segments) {
        ocr_lang_segment* next = ocr_lang_segments->next;
        ocr_mem_free(ocr_lang_segments->candidates, OCR_MEM_HERE);
        ocr_mem_free(ocr_lang_segments, OCR_MEM_HERE);
        ocr_lang_segments = next;
    }
}
