// The article export: areas of the segmentation, the page's character size, titles from
// figures and large print, then the working steps of segment_article.cpp.
#include <cstring>

#include "O9ipocrcore_table.h"
#include "recognition/clabel.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"
#include "segment_article.h"
#include "recognition/tools.h"

namespace {

// figure_title leaves out characters whose first candidate is one of these codes, so they add
// nothing to its averages or to the count it divides by.
bool is_control_code(uint16_t code) {
    return code == 10 || code == 11 || code == 12 || code == 0xFFFD || code == 0xFFFE || code == 0xFFFF;
}

// Holds what the export acquires, so every early return and any exception releases it through the
// destructor. Members start null and are filled as the call proceeds. A block meant to outlive the
// call has to be taken out by setting its member to null before returning.
struct call_state {
    ocr_work_area* work = nullptr;
    std::FILE* trace = nullptr;
    ocr_cc_rect* comps = nullptr;
    segment_article_element* elements = nullptr;
    ocr_result fetched{};
    ~call_state() {
        ocr_mem_free(elements, OCR_MEM_HERE);
        ocr_mem_free(comps, OCR_MEM_HERE);
        ocr_mem_free(fetched.areas, OCR_MEM_HERE);
        ocr_mem_free(fetched.chars, OCR_MEM_HERE);
        ocr_mem_free(fetched.lines, OCR_MEM_HERE);
        ocr_mem_free(fetched.boxes, OCR_MEM_HERE);
        if (trace) std::fclose(trace);
        if (work) globaldata_free_work_area(work);
    }
};

// Each array gets one record more than its count, so a count of zero still asks for a real block
// and null can only mean failure. After a failure the blocks already obtained stay in r, and its
// owner frees them: figure_title through free_result, the export through call_state.
bool alloc_result(const ocr_text_info& info, ocr_result& r) {
    r = {};
    r.area_count = info.area_count;
    r.char_count = info.char_count;
    r.line_count = info.line_count;
    r.box_count = info.box_count;
    r.areas = static_cast<ocr_result_area*>(ocr_mem_calloc(r.area_count + 1, sizeof(ocr_result_area), OCR_MEM_HERE));
    r.chars = static_cast<ocr_result_char*>(ocr_mem_calloc(r.char_count + 1, sizeof(ocr_result_char), OCR_MEM_HERE));
    r.lines = static_cast<ocr_result_line*>(ocr_mem_calloc(r.line_count + 1, sizeof(ocr_result_line), OCR_MEM_HERE));
    r.boxes = static_cast<ocr_result_box*>(ocr_mem_calloc(r.box_count + 1, sizeof(ocr_result_box), OCR_MEM_HERE));
    return r.areas && r.chars && r.lines && r.boxes;
}

void free_result(ocr_result& r) {
    ocr_mem_free(r.areas, OCR_MEM_HERE);
    ocr_mem_free(r.chars, OCR_MEM_HERE);
    ocr_mem_free(r.lines, OCR_MEM_HERE);
    ocr_mem_free(r.boxes, OCR_MEM_HERE);
    r = {};
}

// A figure whose recognised characters are big and confident is a title. 0 or the status
// that ends the call.
ocr_status figure_title(const ocr_image_args& image, segment_article_element& a, int s, bool& title) {
    title = false;
    // Works on a copy, so the caller's image keeps its own start and end while recognition is
    // narrowed to this element's box.
    ocr_image_args region = image;
    region.start = OCR_POINT(a.x1, a.y1);
    region.end = OCR_POINT(a.x2, a.y2);
    const ocr_recog_options options{2, 0x1FFFF, 0, 0};
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_figure(region, options, &info, 1);
    // A status whose low 16 bits are 3 does not end the call, whatever its upper bits: 0x10003
    // passes, 0x10004 is returned.
    if (st != 0 && (st & 0xFFFF) != 3) return st;
    ocr_result r;
    if (!alloc_result(info, r)) {
        free_result(r);
        return OCR_STATUS_NO_MEMORY;
    }
    // The arrays were sized from the counts the recognition just gave, so this fetch must follow
    // it with no other recognition between them.
    st = zuvo_ocr_result(&r);
    if (st != 0 && (st & 0xFFFF) != 3) {
        free_result(r);
        return st;
    }
    double certainty = 0, height = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < r.char_count; ++i) {
        const ocr_result_char& c = r.chars[i];
        if (is_control_code(c.candidates[0].code)) continue;
        certainty += c.certainty;
        // Box edges are inclusive, hence the + 1: top 10 and bottom 39 give a height of 30.
        height += int(c.box.bottom) - c.box.top + 1;
        ++n;
    }
    free_result(r);
    // Testing n first avoids dividing by zero when no character was counted. With s = 10, the mean
    // height must reach 30 and the mean certainty 500.
    title = n && certainty / n >= 500.0 && height / n >= 3.0 * s;
    return 0;
}

}  // namespace

// Runs in a fixed order: components give the character size s, segmentation gives the areas, and
// both feed the title, numbering and collecting steps. The three outputs are written only after
// the last step succeeds, so a failing call leaves them untouched.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_article(ocr_image_args image, ocr_result_area** areas,
                                                         uint32_t* area_count, ocr_article_result* articles) try {
    if (!areas || !area_count || !articles || !image.bits) return OCR_STATUS_NULL_POINTER;
    call_state c;
    c.work = globaldata_create_work_area();
    if (!c.work) return OCR_STATUS_NO_MEMORY;
    c.trace = std::fopen("trace.txt", "w");  // no trace when it cannot be made

    // The upper half of the packed word is the row length in bytes, and eight pixels per byte give
    // the width passed on: 0x00FA012C yields 250 bytes and 2000 pixels.
    const uint16_t stride = uint16_t(image.resolution_and_stride >> 16);
    int count = 0;
    int d = clabel_label_components(&c.comps, &count, image.bits, uint16_t(stride * 8), uint16_t(image.height), stride,
                                    nullptr, nullptr, nullptr);
    if (d != 0) return ocr_status(d);
    uint16_t* histogram = nullptr;
    int top = 0, levels = 0;
    if ((d = tools_size_histogram(c.comps, count, 1, &histogram, &top, &levels)) != 0) return ocr_status(d);
    int low = 0, high = 0, peak_status = 0;
    // s is the page's character size, the unit for the later title and numbering thresholds. The
    // histogram is freed before the status is looked at, so both outcomes release it.
    const int s = tools_find_histogram_peaks(histogram, top, levels, &low, &high, &peak_status);
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (peak_status != 0) return ocr_status(peak_status);

    ocr_text_info info{};
    ocr_status st = zuvo_ocr_segment(image, 4, &info);
    if (st != 0 && (st & 0xFFFF) != 8) return st;
    if (!alloc_result(info, c.fetched)) return OCR_STATUS_NO_MEMORY;
    st = zuvo_ocr_result(&c.fetched);
    if (st != 0 && (st & 0xFFFF) != 3) return st;
    const uint32_t n = c.fetched.area_count;
    // The areas carry no characters, lines or boxes of their own here.
    for (uint32_t i = 0; i < n; ++i) {
        // The areas go out to the caller while the character, line and box arrays are freed with
        // c, so no area may keep a pointer into them.
        c.fetched.areas[i].chars = nullptr;
        c.fetched.areas[i].lines = nullptr;
        c.fetched.areas[i].boxes = nullptr;
    }
    c.elements = static_cast<segment_article_element*>(
        ocr_mem_calloc(n ? n : 1, sizeof(segment_article_element), OCR_MEM_HERE));
    if (!c.elements) return OCR_STATUS_NO_MEMORY;
    segment_article_copy(c.fetched.areas, n, c.elements, c.trace);

    // Runs after the segmentation result has been fetched, because figure_title uses the same
    // result export for its own recognition.
    for (uint32_t i = 0; i < n; ++i) {
        segment_article_element& a = c.elements[i];
        if (a.kind != ARTICLE_FIGURE) continue;
        bool title = false;
        if ((st = figure_title(image, a, s, title)) != 0) return st;
        if (!title) continue;
        a.kind = ARTICLE_TITLE;
        if (c.trace) {
            std::fprintf(c.trace, "TITLE by figure:%u(%u,%u)-(%u,%u)%d\n", i, a.x1, a.y1, a.x2, a.y2, a.kind);
            std::fflush(c.trace);
        }
    }
    segment_article_titles_by_size(c.elements, n, c.comps, count, s, c.trace);
    if (!segment_article_number(c.elements, n, s, c.trace)) return OCR_STATUS_NO_MEMORY;
    ocr_article_result result{};
    if ((st = segment_article_collect(c.elements, n, c.fetched.areas, &result)) != 0) return st;
    *areas = c.fetched.areas;
    *area_count = n;
    *articles = result;
    // Ownership of the areas has passed to the caller; without this the destructor would free the
    // array just handed out.
    c.fetched.areas = nullptr;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Counterpart of zuvo_ocr_segment_article: takes back the area array and the contents of the
// article result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_article_free(ocr_result_area* areas,
                                                              ocr_article_result* articles) try {
    ocr_mem_free(areas, OCR_MEM_HERE);
    segment_article_free_articles(articles);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
