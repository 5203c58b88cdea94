// The recognition subsystem's line tools, classifier, post-correction, bigram models, MQDF
// loader, line readers, outside cutter, lattice evaluation and small-string merging in the
// engine's argument shapes; and the process-wide language-segment list.
#include "line_reading.h"

#include <string.h>

#include <algorithm>

#include "extengine.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "recognition/bigram.h"
#include "recognition/charpost.h"
#include "recognition/detect_o.h"
#include "recognition/integ_small_strings.h"
#include "recognition/lattice.h"
#include "recognition/line_readers.h"
#include "recognition/make_oneline.h"
#include "recognition/ocr_dictionaries.h"
#include "recognition/search_line.h"
#include "recognition/slant.h"
#include "recognition/tools.h"
#include "recognition/underline.h"

namespace {

// Counts and sizes of the recognition subsystem's tools are 16-bit.
uint16_t u16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xffff)); }

}  // namespace

// The tool works on 16-bit copies of the counts. After an error *count keeps its old value and
// *ruleCount is 0. *groupCount is read on entry, but it takes part and is written back only when a
// group table is given.
int ocr_split_thin_components_grouped(ocr_cc_rect** components, int* count, int charHeight, ocr_cc_rect** rules, int* ruleCount,
                int* groupCount, int32_t* groupTable) {
    *rules = nullptr;
    *ruleCount = 0;
    // Refused rather than clamped: u16 would turn 70000 into 65535, and writing that back would
    // drop the remaining components from the caller's count.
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
void ocr_prune_neighbour_links(ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int charHeight) {
    slant_prune_neighbour_links(table, components, u16(count), u16(charHeight));
}
// Out of memory the line keeps its order, which the readers accept.
void ocr_sort_line_chars(ocr_line_record* line) { tools_sort_line_chars(line); }
// The count goes through a local and is written back whatever the answer, so after an error too
// the caller sees the count that the merge left.
int ocr_merge_small_strings(ocr_line_record** lines, int* count, int charHeight, int charWidth, int direction,
                  const ocr_image_args* image, const ocr_recog_options* options) {
    int32_t n = *count;
    int d = integ_small_strings_merge(lines, &n, u16(charHeight), u16(charWidth), direction, image, options);
    *count = n;
    return d;
}
int ocr_remove_underlines(ocr_line_record* lines, int count, BYTE* region, int stride, int height, int charHeight,
                      int one, ocr_rect* boxes, int* boxCount) {
    uint16_t n = u16(*boxCount);
    ocr_line_record* list = lines;
    // The stride is in bytes and the tool takes a width in pixels, eight to a byte: 100 bytes
    // become 800 pixels. The second variant below hands its width on unchanged, so its caller must
    // not pass a byte stride.
    int d = underline_remove_underlines(&list, count, region, stride * 8, height, u16(charHeight), one, boxes, &n);
    *boxCount = n;
    return d;
}
int ocr_remove_underlines2(ocr_line_record** lines, int count, BYTE* region, int width, int height, int charSize,
                       int one) {
    return underline_remove_underlines2(lines, count, region, width, height, u16(charSize), one);
}
// An angle is returned even when the estimate fails, so the caller has to look at *status before
// using it.
double ocr_estimate_slant(const ocr_line_record* lines, int count, int charHeight, int direction, int* status) {
    int32_t error = 0;
    float angle = slant_estimate_angle(lines, count, u16(charHeight), direction, &error);
    *status = error;
    return angle;
}
// The angle is narrowed to float for this tool, while the small-angle variant takes the double as
// it is. Both write the count back on failure as well.
int ocr_regroup_lines_by_angle(ocr_line_record** lines, int* count, double angle, int charHeight, int direction) {
    int32_t n = *count;
    int d = slant_regroup_lines_by_angle(lines, &n, static_cast<float>(angle), u16(charHeight), direction);
    *count = n;
    return d;
}
int ocr_regroup_lines_small_angle(ocr_line_record** lines, int* count, double angle, int charHeight, int direction) {
    int32_t n = *count;
    int d = slant_regroup_lines_small_angle(lines, &n, angle, u16(charHeight), direction);
    *count = n;
    return d;
}
namespace {

// The answer for a reader value that the switch does not know: nothing read, with the status
// telling why.
int cannot_read(ocr_line_reader, const ocr_line_read_args*, int* status) {
    *status = OCR_DETAIL_UNSUPPORTED;
    return 0;
}
// The outside engines as the readers reach them.
const kdrec2_outside_engines kEngines = {extengine_AlphaNumericCharStringNN, extengine_FreeMemInDLL,
                                         extengine_nProcessLineCPP, extengine_recog_anks,
                                         extengine_free_anks_result};
// Translates the engine's line arguments into the readers' call. Fields not named here stay zero.
// The width is the stride in pixels, and only the first two values of the rectangle go along, as
// the origin.
kdrec2_read_call read_call(const ocr_line_read_args* a) {
    kdrec2_read_call c{};
    c.lines = a->lines;
    c.direction = a->direction;
    c.image = a->region;
    c.width = a->stride_pixels;
    c.height = a->height;
    c.ncand = a->candidates;
    c.profile = a->projection;
    c.callback = a->cancel;
    c.origin_x = a->rect[0];
    c.origin_y = a->rect[1];
    c.given_height = a->char_height;
    c.given_width = a->char_width;
    c.restriction = a->restriction;
    c.work = a->work;
    return c;
}


// One hook for the whole process, null when none is set; ocr_read_lines runs it after a read.
ocr_line_reader_hook g_reader_hook = nullptr;

// Clears the status, builds the common call and picks the reader. The answer is the reader's own,
// and the status is passed down for it to fill.
int read_with(ocr_line_reader reader, const ocr_line_read_args* args, int* status) {
    *status = 0;
    const kdrec2_read_call c = read_call(args);
    // The same constant table is set before every read, so the readers that reach outside engines
    // depend on no earlier setup call.
    kdrec2_set_outside_engines(&kEngines);
    switch (reader) {
        case OCR_READ_LINE:
            return kdrec2_recognize_line(c, status);
        case OCR_READ_LINE_WITH_CUTS:
            // The cutter cuts horizontal lines only; a vertical line is read on the lattice.
            return c.direction == 2 ? kdrec2_recognize_line(c, status) : kdrec2_recognize_line_with_cuts(c, status);
        case OCR_READ_ALNUM_ENGINE:
            // The two outside-engine readers take loose arguments: the direction, projection,
            // cancel callback, restriction and given sizes do not reach them. Of the two, only the
            // half-width one gets the work area.
            return kdrec2_recognize_lines_alnum_engine(c.lines, c.image, c.width, c.height, c.ncand, status);
        case OCR_READ_HALFWIDTH_ENGINE:
            return kdrec2_recognize_lines_halfwidth_engine(c.lines, c.image, c.width, c.height, c.ncand, status,
                                                           c.work);
        case OCR_READ_LANGPATH: {
            // Starts zeroed, so a missing image or missing options are passed on as zeros and not
            // as leftovers from the stack.
            ocr_langpath_params params{};
            if (args->image) params.image = *args->image;
            if (args->options) params.options = *args->options;
            // Height goes first and width second.
            params.reference[0] = static_cast<uint16_t>(args->char_height);
            params.reference[1] = static_cast<uint16_t>(args->char_width);
            params.page = c.image;
            // These casts do not clamp as u16 does, so the page sides have to be 65535 at most.
            params.page_width = static_cast<uint16_t>(c.width);
            params.page_height = static_cast<uint16_t>(c.height);
            params.evaluate = 1;
            return kdrec2_langpath_recognize_line(c, &params, status);
        }
        case OCR_READ_EQPITCH:
            return eqpitch_recognize_line(c, status);
        case OCR_READ_EQPITCH_AUTO:
            return eqpitch_recognize_line_auto(c, status);
        default:
            return cannot_read(reader, args, status);
    }
}

}  // namespace

void ocr_set_line_reader_hook(ocr_line_reader_hook hook) { g_reader_hook = hook; }

// The hook runs after the reader and gets the addresses of both the answer and the status, so it
// can replace either. It is also called when the reader value was unknown.
int ocr_read_lines(ocr_line_reader reader, const ocr_line_read_args* args, int* status) {
    int answer = read_with(reader, args, status);
    if (g_reader_hook) g_reader_hook(reader, &answer, status);
    return answer;
}
// The stacked one-character lines of the list become one box in the first line.
int ocr_estimate_pitch(const ocr_line_record* lines) { return eqpitch_estimate_pitch(const_cast<ocr_line_record*>(lines)); }
namespace {
// Counts the nodes of all the lines in the list, not of the first alone; the save block is sized
// by it.
int node_count(const ocr_line_record* lines) {
    int n = 0;
    for (const ocr_line_record* l = lines; l; l = l->next)
        for (const ocr_char_node* c = l->nodes; c; c = c->next) ++n;
    return n;
}
}  // namespace
// Two words per node: the same size as a candidate pair, so the core frees the block as it is.
static_assert(sizeof(ocr_candidate) == sizeof(uint32_t), "one save word per pair");
void ocr_save_line_codes(ocr_line_record* lines, ocr_candidate** saved) {
    // Two words per node and one spare: 10 nodes take 21 words. An empty list still asks for one
    // word, so a null block means that memory ran out and not that there was nothing to save.
    const int n = node_count(lines);
    *saved = static_cast<ocr_candidate*>(ocr_mem_calloc(2 * static_cast<size_t>(n) + 1, sizeof(uint32_t), OCR_MEM_HERE));
    // Without the block the reference boxes are left to space insertion.
    if (*saved) search_line_save_line_codes(lines, reinterpret_cast<uint32_t*>(*saved));
}
void ocr_restore_line_codes(ocr_line_record* lines, ocr_candidate* saved) {
    // A null block comes from a save that ran out of memory; the lines are then left as they are.
    if (saved) search_line_restore_line_codes(lines, reinterpret_cast<const uint32_t*>(saved));
}
// Classifier A needs the reduction table and the pre-selection masks, B the masks.
int ocr_classifier_ready(int which, const ocr_dictionary_set* set) {
    // A null set gives null tables and so answers 0, the same as a set without tables.
    const ocr_dictionary_tables* t = set ? ocr_tables(set) : nullptr;
    if (!t) return 0;
    const bool masks = t->popcount_ready && t->popcount;
    // Only 0 asks for classifier A; any other value is answered as for B. Both the ready flag and
    // the pointer of the masks are needed.
    return which == 0 ? (masks && t->reduction_ready) : masks;
}
// Adapts one character read to the search-line call. The unnamed parameters are not used; the box
// becomes four words in the order left, top, right, bottom.
int ocr_recognize_char(const ocr_rect* box, ocr_candidate* pairs, int, const BYTE* page, int32_t pageWidth, int32_t, int wanted,
             int sizeHint1, int sizeHint2, const ocr_code_restriction* restriction, int, ocr_matching_info* info,
             ocr_work_area* work) {
    const uint16_t b[4] = {box->left, box->top, box->right, box->bottom};
    (void)sizeHint2;  // one reference size serves both hints
    ocr_read_options o{0, 0, wanted, info};
    int status = 0;
    // The page width comes in pixels and goes on as bytes per row: 1600 pixels become 200.
    int first = search_line_recognize_char(b, pairs, page, pageWidth / 8, wanted, sizeHint1, &status, restriction, &o,
                                           work);
    // The status is reported only when the call answered 0. With any other answer the result is 0
    // whatever the status holds, and 0 with a clear status is no error either.
    return first == 0 && status ? status : 0;
}
void ocr_set_class_flags(int direction, ocr_work_area*) { charpost_set_class_flags(direction); }
void ocr_correct_candidates(const ocr_rect* box, const int16_t region[4], ocr_candidate* pairs, int* count, int direction, int size,
             const BYTE* page, int32_t pageWidth, ocr_work_area* work) {
    // The correction takes signed 16-bit corners, so coordinates up to 32767 keep their value.
    const int16_t black[4] = {static_cast<int16_t>(box->left), static_cast<int16_t>(box->top),
                              static_cast<int16_t>(box->right), static_cast<int16_t>(box->bottom)};
    // The count is passed by value: the pairs may be changed in place, but *count stays as the
    // caller set it.
    charpost_correct_candidates(black, region, pairs, direction, *count, size, page, pageWidth, work);
}
int ocr_pack_codes(ocr_candidate* pairs, int count) { return charpost_pack_codes(pairs, count); }
uint16_t ocr_correct_by_shape(const ocr_rect* first, const ocr_rect* second, const ocr_result_char* record, int direction,
               int candidates, int lineHeight, const BYTE* region, int32_t stride, ocr_work_area* work) {
    // The first box goes in as the black box and the second as the cell, in that order. Both are
    // plain arrays of four words, so the compiler would not notice a swap.
    const int16_t black[4] = {static_cast<int16_t>(first->left), static_cast<int16_t>(first->top),
                              static_cast<int16_t>(first->right), static_cast<int16_t>(first->bottom)};
    const int16_t cell[4] = {static_cast<int16_t>(second->left), static_cast<int16_t>(second->top),
                             static_cast<int16_t>(second->right), static_cast<int16_t>(second->bottom)};
    // Bytes per row are turned into pixels here, unlike in ocr_correct_candidates, whose page
    // width is passed on as given.
    return charpost_correct_by_shape(black, cell, record->candidates, direction, candidates, lineHeight, region,
                                     stride * 8, work);
}
// The null pointer asks for no model details; the answer of the query itself serves as the loaded
// flag.
int ocr_bigram_loaded() { return bigram_get_model_info(nullptr); }
void ocr_bigram_score_string(ocr_result* result) {
    if (result && result->chars) bigram_score_string(result->chars, static_cast<int>(result->char_count));
}
int ocr_bigram_choose_reading(const ocr_image_args* image, const ocr_recog_options* options, int widthHint, int heightHint,
                  const uint16_t* codes, int codeCount, const void* cutRequest, void* cutSlot,
                  ocr_bigram_reading* horizontal, ocr_bigram_reading* vertical, ocr_status* status,
                  ocr_work_area* work) {
    // Each reading is split into its result and its info. The addresses are taken without a test,
    // so both the horizontal and the vertical reading must exist.
    return bigram_choose_reading(image, options, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                                 &horizontal->result, &horizontal->info, &vertical->result, &vertical->info, status,
                                 work);
}
// The cutter writes its result straight into the caller's slot through a cast, so a result type
// that outgrew the slot would overwrite what lies behind it.
static_assert(sizeof(ocr_char_cut_result) <= sizeof(ocr_cut_slot), "the holder fits the export's slot");
// Turns the export's optional line request into the cutter's parameters. The result lands in the
// slot, which ocr_free_cut_result later releases as the same type.
int ocr_cut_characters(const ocr_image_args* image, const ocr_recog_options* options, ocr_line_record* lines, int direction,
              const BYTE* region, int32_t width, int32_t height, int32_t stride, const void* request, void* slot) {
    const auto* r = static_cast<const ocr_cut_request*>(request);
    lcut_params params{};
    if (r) {
        // The cut words and template words of the export's line request.
        static_assert(sizeof params.cut == sizeof r->cut && sizeof params.resolution == sizeof r->resolution &&
                          sizeof params.reserved == sizeof r->reserved,
                      "the request's words fit the cutter's parameters");
        // Copied as bytes; the size checks above keep the two layouts in step, so a change to one
        // of these arrays must be made on both sides.
        memcpy(params.cut, r->cut, sizeof params.cut);
        memcpy(params.resolution, r->resolution, sizeof params.resolution);
        memcpy(params.reserved, r->reserved, sizeof params.reserved);
    } else {
        // Without a request the resolution comes from the low 16 bits of the image's combined
        // word: 0x00C8012C gives 0x012C, which is 300. It is written twice, while the cut and
        // reserved words stay zero.
        const uint16_t resolution = static_cast<uint16_t>(image->resolution_and_stride & 0xffff);
        memcpy(params.resolution, &resolution, sizeof resolution);
        memcpy(params.resolution + 2, &resolution, sizeof resolution);
    }
    // The codes are not copied, so the request's array has to outlive the cutting.
    params.codes = r ? r->codes : nullptr;
    params.code_count = r ? r->code_count : 0;
    int status = 0;
    return lcut_cut_characters(image, options, lines, direction, region, width, height, stride, &params,
                               static_cast<ocr_char_cut_result*>(slot), &status);
}
void ocr_free_cut_result(void* slot) { lcut_free_cut_result(static_cast<ocr_char_cut_result*>(slot)); }
ocr_status ocr_mqdf_load_dictionary(const char* path, ocr_dictionary_set* set) {
    return static_cast<ocr_status>(mqdf_load_into_set(path, set));
}
void ocr_eval_text(ocr_eval_result* result, ocr_line_record* lines, int direction, const BYTE* region, int32_t pageWidth,
                  int32_t height, int candidates, uint16_t* buffer, int* status, int16_t, int16_t,
                  ocr_work_area* work) {
    // Only what the evaluation is given is filled in: there is no cancel callback, no restriction,
    // no given size, and the origin stays at zero. The two unnamed 16-bit parameters are not used.
    kdrec2_read_call c{};
    c.lines = lines;
    c.direction = direction;
    c.image = region;
    c.width = pageWidth;
    c.height = height;
    c.ncand = candidates;
    c.profile = buffer;
    c.work = work;
    kdrec2_eval_text(result, c, status);
}

// Head of the one list in the process, owned here together with each segment's candidates. Nothing
// in these functions locks it, so callers must keep building, reading and freeing apart between
// threads.
ocr_lang_segment* ocr_lang_segments = nullptr;

// The head moves on with each release and ends as null, so a second call finds an empty list.
void ocr_free_lang_segments() {
    while (ocr_lang_segments) {
        // Read before the segment is freed, as the link lies inside it.
        ocr_lang_segment* next = ocr_lang_segments->next;
        ocr_mem_free(ocr_lang_segments->candidates, OCR_MEM_HERE);
        ocr_mem_free(ocr_lang_segments, OCR_MEM_HERE);
        ocr_lang_segments = next;
    }
}

// Replaces the list with one segment per node of the call's page lattice, moved by dx and dy.
// Answers 0, also with an empty list when there is no lattice, or 1 when memory runs out, the list
// then being empty too.
int ocr_make_lang_segments(const ocr_work_area* work, int dx, int dy) {
    ocr_free_lang_segments();
    if (!work || !work->page_lattice || !work->page_lattice_lists) return 0;
    // Points at the link to fill next, first the head and then each segment's own, so the segments
    // keep the lattice order without a walk to the end.
    ocr_lang_segment** tail = &ocr_lang_segments;
    for (int i = 0; i < work->page_lattice_count; ++i) {
        const ocr_cand_node& n = work->page_lattice[i];
        auto* s = static_cast<ocr_lang_segment*>(ocr_mem_calloc(1, sizeof(ocr_lang_segment), OCR_MEM_HERE));
        auto* list = static_cast<ocr_candidate*>(
            ocr_mem_malloc(OCR_LATTICE_CANDIDATES * sizeof(ocr_candidate), OCR_MEM_HERE));
        if (!s || !list) {
            // Neither block is linked yet, so the list release below would miss them; it takes
            // care of the segments of earlier rounds.
            ocr_mem_free(s, OCR_MEM_HERE);
            ocr_mem_free(list, OCR_MEM_HERE);
            ocr_free_lang_segments();
            return 1;
        }
        // Every node has a fixed run of candidates, so those of node 3 start at 3 times
        // OCR_LATTICE_CANDIDATES. They are copied because the lattice is freed with the work area,
        // while the list lives on after the call.
        memcpy(list, work->page_lattice_lists + size_t(i) * OCR_LATTICE_CANDIDATES,
               OCR_LATTICE_CANDIDATES * sizeof(ocr_candidate));
        s->candidates = list;
        // The sum is formed as int and then cut to 16 bits: x1 of 120 with dx of 30 gives 150.
        const int16_t x1 = static_cast<int16_t>(n.x1 + dx), y1 = static_cast<int16_t>(n.y1 + dy);
        const int16_t x2 = static_cast<int16_t>(n.x2 + dx), y2 = static_cast<int16_t>(n.y2 + dy);
        // Row by row and not round the outline: top left, top right, bottom left, bottom right. A
        // box from (10, 20) to (50, 40) gives 10, 20, 50, 20, 10, 40, 50, 40.
        const int16_t corners[8] = {x1, y1, x2, y1, x1, y2, x2, y2};
        memcpy(s->points, corners, sizeof corners);
        // Takes over the node's on_path value unchanged; no score is worked out here.
        s->confidence = n.on_path;
        *tail = s;
        tail = &s->next;
    }
    return 0;
}
