// The steps area segmentation reaches in other parts of the engine.
#include <algorithm>
#include <vector>

#include "area_judge.h"
#include "recognition/lattice.h"
#include "recognition/slant.h"
#include "segline_text.h"
#include "segline_tree_extract4.h"
#include "segment_areas.h"

int segment_find_abnormal_areas(const ocr_cc_rect* tiny, int tiny_count, const ocr_cc_rect* chars, int char_count,
                                const ocr_long_area* areas, int area_count, int char_size, uint32_t* out,
                                int* out_count) {
    std::vector<ocr_cc_rect> boxes;
    try {
        for (int i = 0; areas && i < area_count; ++i) {
            ocr_cc_rect r{};
            r.label = uint16_t(i + 1);
            r.x1 = areas[i].x1;
            r.y1 = areas[i].y1;
            r.x2 = areas[i].x2;
            r.y2 = areas[i].y2;
            boxes.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return pad_delabnomalyarea_find_abnormal_areas(tiny, tiny_count, chars, char_count, boxes.data(),
                                                   int(boxes.size()), char_size, out, out_count);
}

int segment_prepare_lines(ocr_line_record** lines, int* count, int direction) {
    if (lines && *lines && count) newryouiki_fit_line_boxes(*lines, *count, direction);
    return 0;
}

// Groups of lines as the split record wants them: no leading or trailing run, one mark per
// group holding its size.
int segment_make_blocks(ocr_line_record** lines, int* count, int direction, int, uint16_t* block_count,
                uint16_t* line_count, uint16_t* marks, uint16_t* mark_count) {
    int groups = 0;
    int rc = newryouiki_build_text_groups(lines, count, direction, marks, &groups);
    *block_count = 0;
    *line_count = 0;
    *mark_count = uint16_t(rc ? 0 : groups);
    return rc;
}

int segment_split_thin_components(ocr_cc_rect** components, uint16_t* count, int char_size, ocr_cc_rect** rules,
                          uint16_t* rule_count) {
    return slant_split_thin_components(components, count, uint16_t(std::clamp(char_size, 0, 65535)), rules,
                                       rule_count);
}

// The block tree over the hinted extraction's lists: the caller's image words, the options
// record as the second image and the last argument as its scale. On failure the blocks are
// freed here (keeping the components), since their rows and characters are in no list yet.
int segment_tree_extract(segline_extract_args* e, const ocr_image_args* hints, const double reals[12],
                         const int32_t integers[12], const uint8_t* image, int direction_mode, int only_english,
                         void* options, int last) {
    if (!e || !reals || !integers) return 0;
    const ocr_image_args args = hints ? *hints : ocr_image_args{};
    int rc = segline_tree_extract4_extract_blocks(e->input, e->characters, e->lines, e->blocks, e->separators, args,
                                                  segline_tree_extract4_params(reals, integers), image,
                                                  direction_mode, only_english,
                                                  static_cast<const tb_second_image*>(options), last);
    if (rc) {
        segline_list_clear(e->characters);
        segline_list_clear(e->lines);
        segline_tree_extract4_free_list(e->blocks, OCR_KIND_COMPONENT);
    }
    return rc;
}

// One character node as a run of length 1: its cell from the line reader's rule, widened
// along the line to the minimum size.
void segment_make_candidate_box(const ocr_line_record* line, int node, int minimum, int16_t box[4]) {
    if (!line || node < 0) return;
    ocr_cand_node run{};
    run.first = run.last = int16_t(node);
    run.x1 = box[0];
    run.y1 = box[1];
    run.x2 = box[2];
    run.y2 = box[3];
    kdrec2_make_candidate_box(&run, box, line, 0, minimum);
}
