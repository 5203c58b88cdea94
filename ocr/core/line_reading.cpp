// The built-in line-reading table (nothing can be read until the line readers are wired in;
// the MQDF loader is the recognition subsystem's) and the process-wide language-segment list.
#include "line_reading_seam.h"

#include "memcorewrapper.h"
#include "recognition/ocr_dictionaries.h"

namespace {

int split_none(ocr_cc_rect*, int*, int, ocr_cc_rect** rules, int* ruleCount, int, int32_t*) {
    *rules = nullptr;
    *ruleCount = 0;
    return 0;
}
void prune_none(ocr_cc_neighbour*, const ocr_cc_rect*, int, int) {}
int horizontal(const ocr_cc_neighbour*, const ocr_cc_rect*, int, int, int* status) {
    *status = 0;
    return 1;
}
int no_lines(const ocr_cc_neighbour*, int, int, uint16_t*, int* lineCount) {
    *lineCount = 0;
    return 0;
}
int nothing_made(const ocr_cc_neighbour*, const ocr_cc_rect*, int, const uint16_t*, int, ocr_line_record*, int) {
    return OCR_DETAIL_UNSUPPORTED;
}
int no_line(const ocr_cc_rect*, int, ocr_line_record** lines, int) {
    *lines = nullptr;
    return OCR_DETAIL_UNSUPPORTED;
}
int keep_lines(ocr_line_record**, int*, int, int) { return 0; }
int keep_order(ocr_line_record**, int, int) { return 0; }
void keep_chars(ocr_line_record*) {}
int keep_strings(ocr_line_record**, int*, int, int, int, const ocr_image_args*, const ocr_recog_options*) { return 0; }
int keep_underlines(ocr_line_record*, int, BYTE*, int, int, int, int, ocr_rect*, int*) { return 0; }
int keep_underlines2(ocr_line_record**, int, BYTE*, int, int, int, int) { return 0; }
double no_slant(const ocr_line_record*, int, int, int, int* status) {
    *status = 0;
    return 0.0;
}
int keep_groups(ocr_line_record**, int*, double, int, int) { return 0; }
int cannot_read(ocr_line_reader, const ocr_line_read_args*, int* status) {
    *status = OCR_DETAIL_UNSUPPORTED;
    return 0;
}
int no_pitch(const ocr_line_record*) { return 0; }
void no_save(ocr_line_record*, ocr_candidate** saved) { *saved = nullptr; }
void no_restore(ocr_line_record*, ocr_candidate*) {}
int not_ready(int, const ocr_dictionary_set*) { return 0; }
int cannot_classify(const ocr_rect*, ocr_candidate*, int, const BYTE*, int32_t, int32_t, int, int, int,
                    const ocr_code_restriction*, int, ocr_matching_info*, ocr_work_area*) {
    return OCR_DETAIL_UNSUPPORTED;
}
uint16_t same_code(uint16_t code) { return code; }
void no_flags(int, ocr_work_area*) {}
void no_correction(const ocr_rect*, const int16_t*, ocr_candidate*, int*, ocr_work_area*) {}
int pack(ocr_candidate* pairs, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (pairs[i].code != 0xfffe) pairs[n++] = pairs[i];
    return n;
}
uint16_t no_shape(const ocr_rect*, const ocr_rect*, const ocr_result_char*, int, int, int, const BYTE*, int32_t,
                  ocr_work_area*) {
    return 0xffff;
}
int no_bigram() { return 0; }
void no_score(ocr_result*) {}
int no_choice(const ocr_image_args*, const ocr_recog_options*, int, int, const uint16_t*, int, const void*, void*,
              ocr_bigram_reading*, ocr_bigram_reading*, ocr_status* status, ocr_work_area*) {
    *status = OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    return -1;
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
    split_none,      prune_none,     horizontal,    horizontal,   no_lines,       nothing_made,   no_line,
    keep_lines,      keep_lines,     keep_order,    keep_chars,   keep_strings,   keep_underlines, keep_underlines2,
    no_slant,        keep_groups,    keep_groups,   cannot_read,  no_pitch,       no_save,        no_restore,
    not_ready,       cannot_classify, same_code,    no_flags,     no_correction,  pack,           no_shape,
    no_bigram,       no_score,       no_choice,     no_cuts,      no_cut_result,  load_mqdf,      no_lattice,
};
const ocr_line_reading_services* g_services = &kBuiltin;

}  // namespace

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
