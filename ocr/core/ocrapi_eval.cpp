// The text evaluation export: the lines of a region found as text recognition finds them,
// and for every line each segment candidate of its lattice with ten codes, best path first.
#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "apicheck.h"
#include "apitools.h"
#include "apitools_categories.h"
#include "recognition/clabel.h"
#include "recognition/detect_o.h"
#include "recognition/search_line.h"
#include "recognition/tools.h"
#include "globaldata.h"
#include "line_reading.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "nest2d.h"
#include "tools.h"
#include "win32/pointers.h"

namespace {

// Owns each temporary of one evaluation call, so every early return and the catch path release
// them through the destructor. The work area goes last, after the buffers. The line array handed
// to the caller's result is deliberately not a member, since it has to outlive the call.
struct eval_call {
    ocr_work_area* work = nullptr;
    BYTE* copy = nullptr;
    ocr_cc_rect* components = nullptr;
    int32_t* groups = nullptr;
    ocr_cc_rect* rules = nullptr;
    ocr_cc_rect* merged = nullptr;
    ocr_cc_neighbour* neighbours = nullptr;
    uint16_t* line_ids = nullptr;
    ocr_line_record* lines = nullptr;
    uint16_t* buffer = nullptr;
    ~eval_call() {
        memfree_free_line_records(lines);
        ocr_mem_free(copy, OCR_MEM_HERE);
        ocr_mem_free(components, OCR_MEM_HERE);
        ocr_mem_free(groups, OCR_MEM_HERE);
        ocr_mem_free(rules, OCR_MEM_HERE);
        ocr_mem_free(merged, OCR_MEM_HERE);
        ocr_mem_free(neighbours, OCR_MEM_HERE);
        ocr_mem_free(line_ids, OCR_MEM_HERE);
        ocr_mem_free(buffer, OCR_MEM_HERE);
        if (work) globaldata_free_work_area(work);
    }
};

// Turns a bare detail code into a full status by tagging it with the stage it arose in.
ocr_status staged(int detail, uint32_t stage) {
    ocr_status s = static_cast<ocr_status>(detail);
    return apitools_make_status(&s, stage);
}

// Finds the most frequent component size from a histogram of the boxes. The result has three
// meanings: a positive size, 0 when there is no histogram or no peak, and -1 on failure. Callers
// must test for -1 before 0, because the two lead to different statuses.
int dominant_size(const ocr_cc_rect* boxes, int count, bool trimmed) {
    uint16_t* histogram = nullptr;
    int top = 0, level = 0;
    int rc = trimmed ? tools_size_histogram_trimmed(boxes, count, 1, &histogram, &top, &level)
                     : tools_size_histogram(boxes, count, 1, &histogram, &top, &level);
    if (rc) return -1;
    int low = 0, high = 0, status = 0;
    int peak = histogram ? tools_find_histogram_peaks(histogram, top, level, &low, &high, &status) : 0;
    ocr_mem_free(histogram, OCR_MEM_HERE);
    return status ? -1 : peak;
}

// Copies height * stride bytes but reads no further than the end of the page, and calloc leaves
// the rest zero. With a stride of 40 and 20 rows the page has 800 bytes; a 5-row region starting
// at offset 605 needs 200, gets 195, and its last 5 bytes stay zero.
BYTE* copy_region(const ocr_image_args& image, const BYTE* first, int32_t height, int32_t stride) {
    size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride);
    auto* copy = static_cast<BYTE*>(ocr_mem_calloc(bytes ? bytes : 1, 1, OCR_MEM_HERE));
    if (!copy) return nullptr;
    const BYTE* end = image.bits + static_cast<size_t>(static_cast<int16_t>(image.height)) * stride;
    size_t available = first < end ? static_cast<size_t>(end - first) : 0;
    memcpy(copy, first, std::min(bytes, available));
    return copy;
}

}  // namespace

// Runs the recognition steps up to finished, sorted lines and then lets ocr_eval_text fill the
// result. The order matters: sizes need labelled components, links need merged components and
// their size, lines need links and a direction. A cancelled call returns 0 without having touched
// the result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_eval_text(const ocr_image_args image, const ocr_recog_options options,
                                                    ocr_eval_result* out) try {
    eval_call call;
    call.work = globaldata_create_work_area();
    if (!call.work) return OCR_STATUS_NO_MEMORY;
    ocr_thread_data* t = call.work->thread;
    const uint32_t categories = options.categories;
    // The category word is split in two: its upper 16 bits become the option flags, while bits 0
    // to 15 and bit 19 become the category mask. Bit 19 therefore lands in both.
    t->option_flags = static_cast<uint16_t>(categories >> 16);
    t->category_mask = categories & 0x8ffffu;
    // The image checks of text recognition (with a category word that passes them), before
    // any pixel is read.
    if (int d = apicheck_check_text_args(&image, 0, OCR_OPTION_ANY_COMBINATION | OCR_OPTION_BASIC_DICTIONARY | 1, out,
                                         nullptr, 0))
        return staged(d, OCR_STAGE_API);
    if (IsBadWritePtr(out, sizeof *out)) return staged(OCR_DETAIL_BAD_POINTER, OCR_STAGE_API);
    const BYTE* first = nullptr;
    int32_t width = 0, height = 0, pageWidth = 0, stride = 0;
    ocrapi_region_layout(image.resolution_and_stride, image.bits, image.start, image.end, &first, &width, &height,
                         &pageWidth, &stride);
    const int sx = OCR_POINT_X(image.start), sy = OCR_POINT_Y(image.start);
    const int ex = OCR_POINT_X(image.end), ey = OCR_POINT_Y(image.end);
    // Rectangles to be left out are erased in a private copy, so the caller's image keeps its
    // pixels. Without such rectangles the steps up to the line records read the caller's rows
    // directly.
    if (static_cast<int16_t>(image.rect_count) >= 1) {
        if (!(call.copy = copy_region(image, first, height, stride))) return OCR_STATUS_NO_MEMORY;
        apitools_erase_rects(image.start, image.end, image.rects, static_cast<int16_t>(image.rect_count), call.copy,
                             stride);
    }
    const BYTE* region = call.copy ? call.copy : first;
    int count = 0, groupCount = 0;
    if (int d = clabel_label_components(&call.components, &count, region, static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(height), static_cast<uint16_t>(stride), &groupCount,
                                        &call.groups, nullptr))
        return staged(d, OCR_STAGE_API);
    if (!apitools_call_continue(options.cancel)) return 0;
    // This first size comes from the raw components and serves only to split off the thin ones. It
    // is measured again after merging, because both steps change the component list.
    int size = dominant_size(call.components, count, false);
    if (size < 0) return OCR_STATUS_NO_MEMORY;
    if (size == 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    int ruleCount = 0;
    if (int d = ocr_split_thin_components_grouped(&call.components, &count, size, &call.rules, &ruleCount, &groupCount,
                                                   call.groups))
        return staged(d, OCR_STAGE_RECOGNITION);
    // A negative result means memory ran out, a positive one is a detail code that still needs its
    // stage.
    if (int rc = ocrapi_merge_components(call.components, &count, &groupCount, call.groups, &call.merged))
        return rc < 0 ? OCR_STATUS_NO_MEMORY : staged(rc, OCR_STAGE_RECOGNITION);
    if (!apitools_call_continue(options.cancel)) return 0;
    // With no components left the size is set to 0 and the call ends as unsupported, so the code
    // below can rely on a count of at least 1.
    size = count ? dominant_size(call.merged, count, true) : 0;
    if (size < 0) return OCR_STATUS_NO_MEMORY;
    if (size == 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    const BYTE readingMode = static_cast<BYTE>(options.mode & 0xff);
    call.neighbours = static_cast<ocr_cc_neighbour*>(ocr_mem_calloc(count, sizeof(ocr_cc_neighbour), OCR_MEM_HERE));
    if (!call.neighbours) return OCR_STATUS_NO_MEMORY;
    // The grouped table is used only when there are two or more groups and the reading mode is 0.
    // A single group, or another mode, takes the grid build over the whole region.
    if (groupCount < 2 || readingMode != 0) {
        if (int d = tools_build_neighbour_table_grid(call.merged, count, call.neighbours, size, width, height))
            return OCR_STAGE_MEMORY | static_cast<uint32_t>(d);
    } else {
        tools_build_neighbour_table_grouped(call.merged, count, call.neighbours, groupCount, call.groups, size);
    }
    ocr_prune_neighbour_links(call.neighbours, call.merged, count, size);
    // Directions are one higher than reading modes: mode 0 gives direction 1 and mode 1 gives
    // direction 2. From mode 2 on this value is replaced below.
    int direction = readingMode + 1;
    const uint32_t mask = t->category_mask;
    if (readingMode >= 2) {
        // If the mask holds nothing but bits from 0x80 to 0x1000, direction 1 is taken without
        // detection. A mask of 0x180 passes this test, while 0x181 has a bit outside the set and
        // goes to detection, as does an empty mask.
        if (mask != 0 && (mask & ~0x1f80u) == 0) {
            direction = 1;
        } else {
            int status = 0;
            direction = detect_o_detect_direction(call.neighbours, call.merged, count, size, &status);
            if (status) return staged(status, OCR_STAGE_RECOGNITION);
        }
    }
    // Stored in the numbering of the reading mode, so direction 1 is kept as 0.
    t->direction = static_cast<BYTE>(direction - 1);
    if (int d = apitools_restrict_categories(direction, nullptr, 0, call.work)) return staged(d, OCR_STAGE_RECOGNITION);
    if (ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS && !(categories & (1u << 31))) {
        // The mask is saved before the class flags are set for the direction. This branch needs
        // the Shift JIS encoding and bit 31 of the category word clear.
        t->saved_categories = t->category_mask;
        ocr_set_class_flags(direction, call.work);
    }
    call.line_ids = static_cast<uint16_t*>(ocr_mem_calloc(count, sizeof(uint16_t), OCR_MEM_HERE));
    if (!call.line_ids) return OCR_STATUS_NO_MEMORY;
    int lines = 0;
    int d = search_line_build_lines(call.neighbours, count, direction, call.line_ids, &lines);
    // 8 is the line limit: reading on would drop every line past it.
    if (d) return staged(d, OCR_STAGE_RECOGNITION);
    if (lines <= 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    call.lines = static_cast<ocr_line_record*>(ocr_mem_calloc(lines, sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!call.lines) return OCR_STATUS_NO_MEMORY;
    if (tools_make_line_records(call.neighbours, call.merged, count, call.line_ids, lines, call.lines, direction))
        return OCR_STATUS_NO_MEMORY;
    if (!apitools_call_continue(options.cancel)) return 0;
    // Underline removal works on the pixels, so from here on a copy is required. One made earlier
    // for the erased rectangles is reused, which keeps those erasures.
    if (!call.copy && !(call.copy = copy_region(image, first, height, stride))) return OCR_STATUS_NO_MEMORY;
    // The chain stops at the first step that fails, leaving its code in d. Small lines are dropped
    // before the sort, and the drop updates the line count that the sort receives.
    if ((d = ocr_remove_underlines2(&call.lines, lines, call.copy, stride * 8, height, size, 1)) ||
        (d = tools_remove_small_lines(&call.lines, &lines, size, direction)) ||
        (d = tools_sort_lines_reading_order(&call.lines, lines, direction)))
        return staged(d, OCR_STAGE_RECOGNITION);
    for (ocr_line_record* l = call.lines; l; l = l->next) ocr_sort_line_chars(l);
    int status = 0;
    double angle = ocr_estimate_slant(call.lines, lines, size, direction, &status);
    if (status) return staged(status, OCR_STAGE_RECOGNITION);
    // Regrouping by the estimated angle may rebuild the lines, so the characters of each line are
    // sorted a second time afterwards.
    if ((d = ocr_regroup_lines_by_angle(&call.lines, &lines, angle, size, direction)))
        return staged(d, OCR_STAGE_RECOGNITION);
    for (ocr_line_record* l = call.lines; l; l = l->next) ocr_sort_line_chars(l);
    // The count is taken anew from the linked list, because it sizes the result array and must
    // agree with the lines that are really there.
    lines = 0;
    for (ocr_line_record* l = call.lines; l; l = l->next) ++lines;
    call.buffer = static_cast<uint16_t*>(
        ocr_mem_calloc(2 * static_cast<size_t>(std::max(height, width)), sizeof(uint16_t), OCR_MEM_HERE));
    if (!call.buffer) return OCR_STATUS_NO_MEMORY;
    // Zeroed, so a line that is not filled has a null character pointer. At least one element is
    // allocated even when no line remains.
    auto* lineArray = static_cast<ocr_eval_line*>(ocr_mem_calloc(lines > 0 ? lines : 1, sizeof(ocr_eval_line), OCR_MEM_HERE));
    if (!lineArray) return OCR_STATUS_NO_MEMORY;
    // The left edge moves down to a multiple of 8 and the right edge moves by the same amount, so
    // the width is kept. A start of 21 and an end of 100 become 16 and 95, both 79 apart.
    out->x1 = static_cast<int16_t>(sx & ~7);
    out->y1 = static_cast<int16_t>(sy);
    out->x2 = static_cast<int16_t>(ex - sx % 8);
    out->y2 = static_cast<int16_t>(ey);
    out->direction = static_cast<int16_t>(direction);
    // Count and array are set before the lines are filled. If filling fails, the result already
    // owns the array, and the caller still releases it with zuvo_ocr_eval_text_end.
    out->line_count = lines;
    out->lines = lineArray;
    status = 0;
    ocr_eval_text(out, call.lines, direction, call.copy, pageWidth, height, 10, call.buffer, &status,
                   static_cast<int16_t>(sx & ~7), static_cast<int16_t>(sy), call.work);
    if (status) return staged(status, OCR_STAGE_RECOGNITION);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Releases what zuvo_ocr_eval_text put into the result: the characters of each line first, since
// their pointers lie in the line array, then the array. A null result or one without lines is
// accepted and gives 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_eval_text_end(ocr_eval_result* result) try {
    if (!result || !result->lines) return 0;
    for (int32_t i = 0; i < result->line_count; ++i) ocr_mem_free(result->lines[i].chars, OCR_MEM_HERE);
    ocr_mem_free(result->lines, OCR_MEM_HERE);
    // A second call on the record finds nothing to free.
    result->lines = nullptr;
    result->line_count = 0;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
