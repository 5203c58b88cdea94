// The text-recognition body: components of a region, rules set aside, writing direction,
// text lines, a line recogniser, spaces and blank lines, result records, then the language
// and correction passes; the pending text result of the calling thread.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "apicheck.h"
#include "apitools.h"
#include "apitools_categories.h"
#include "apitools_results.h"
#include "recognition/clabel.h"
#include "recognition/detect_o.h"
#include "recognition/make_oneline.h"
#include "recognition/search_line.h"
#include "recognition/tools.h"
#include "engineparam.h"
#include "extengine.h"
#include "globaldata.h"
#include "line_reading.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "nest2d.h"
#include "ocrapi_ex.h"
#include "ocrlang.h"
#include "spaceins.h"
#include "tools.h"
#include "win32/pointers.h"

namespace {

// Size of the boxes array in recognize. Rules past the hundredth are not copied in, and the count
// is clamped to this value again before the result is stored.
constexpr int kBoxCapacity = 100;
// These bits are tested against options.categories. When this one is clear, small lines are
// dropped, and then only if the region holds at least four lines.
constexpr uint32_t kBitKeepSmallLines = 1u << 20;
// Treats the whole region as one line: the neighbour table, direction detection, line search and
// slant steps are all skipped.
constexpr uint32_t kBitLineMode = 1u << 21;
// Asks for search text. It also switches off the horizontal rereading of vertical text, and the
// plain body clears it under the ASCII encoding.
constexpr uint32_t kBitSearchText = 1u << 23;
// Besides the pitch test on the first line, this bit skips underline removal.
constexpr uint32_t kBitFirstLinePitch = 1u << 25;
// Chooses a reader only together with kBitPitch and horizontal direction; alone it has no effect
// here.
constexpr uint32_t kBitPitchAuto = 1u << 26;
constexpr uint32_t kBitPitch = 1u << 27;
// Lifts the class restriction that Shift_JIS calls otherwise get, and so also changes the keepHalf
// argument of space insertion.
constexpr uint32_t kBitNoClassRestriction = 1u << 31;

// Codes that stand for layout or record ends, not characters. The upper range takes in 0xfffe,
// which closes a result, and 0xffff, which marks a record whose candidates were all removed.
bool is_control(uint16_t c) { return c == 10 || c == 11 || c == 12 || c >= 0xfffd; }
bool is_control_or_space(uint16_t c) { return is_control(c) || c == 32 || c == 0x8140; }

// Everything one call allocates; released on every path.
struct text_call {
    ocr_work_area* work = nullptr;
    // Stays null until the pixels have to be changed. The region pointer in recognize then points
    // into it, so it must outlive each use of region.
    BYTE* copy = nullptr;
    ocr_cc_rect* components = nullptr;
    int32_t* groups = nullptr;
    ocr_cc_rect* merged = nullptr;
    ocr_cc_rect* rules = nullptr;
    ocr_cc_neighbour* neighbours = nullptr;
    uint16_t* line_ids = nullptr;
    ocr_line_record* lines = nullptr;
    ocr_line_record* detached = nullptr;  // lines after the first, held apart for the pitch test
    // The record whose next link was cut; free_lines needs it to join the list again.
    ocr_line_record* detached_from = nullptr;
    uint16_t* projection = nullptr;
    ocr_candidate* saved_codes = nullptr;
    spaceins_output entries{};

    // Joins the detached lines back on first, otherwise only the first line would be released.
    // recognize calls this before the records are stored and the destructor calls it again, so all
    // three pointers are reset.
    void free_lines() {
        if (detached_from) detached_from->next = detached;
        detached_from = nullptr;
        detached = nullptr;
        memfree_free_line_records(lines);
        lines = nullptr;
    }
    // Runs at each return of recognize, including errors and cancellation, so anything allocated
    // into these fields needs no release at the return itself. The pending result belongs to the
    // thread data and is not touched here.
    ~text_call() {
        free_lines();
        ocr_mem_free(copy, OCR_MEM_HERE);
        ocr_mem_free(components, OCR_MEM_HERE);
        ocr_mem_free(groups, OCR_MEM_HERE);
        ocr_mem_free(merged, OCR_MEM_HERE);
        ocr_mem_free(rules, OCR_MEM_HERE);
        ocr_mem_free(neighbours, OCR_MEM_HERE);
        ocr_mem_free(line_ids, OCR_MEM_HERE);
        ocr_mem_free(projection, OCR_MEM_HERE);
        ocr_mem_free(saved_codes, OCR_MEM_HERE);
        ocr_mem_free(entries.entries, OCR_MEM_HERE);
        if (work) globaldata_free_work_area(work);
    }
};

ocr_status staged(int detail, uint32_t stage) {
    ocr_status s = static_cast<ocr_status>(detail);
    return apitools_make_status(&s, stage);
}

// The peak of a size histogram, raised to three quarters of the largest size; 0 for none,
// -1 when memory ran out.
int size_estimate(const ocr_cc_rect* boxes, int count, int mode, bool trimmed) {
    // Mode 1 supplies the heights and mode 2 the widths that recognize works with.
    uint16_t* histogram = nullptr;
    int top = 0, level = 0;
    int rc = trimmed ? tools_size_histogram_trimmed(boxes, count, mode, &histogram, &top, &level)
                     : tools_size_histogram(boxes, count, mode, &histogram, &top, &level);
    if (rc) return -1;
    int low = 0, high = 0, status = 0;
    // Without a histogram the peak is 0, which callers read as no usable size rather than as a
    // memory failure.
    int peak = histogram ? tools_find_histogram_peaks(histogram, top, level, &low, &high, &status) : 0;
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (status) return -1;
    if (peak == 0) return 0;
    // With a largest size of 40, a peak of 12 is raised to 30, while a peak of 35 stays 35. A
    // crowd of small marks therefore cannot pull the estimate far below the real characters.
    return std::max(peak, top * 3 / 4);
}

// A copy of the region's rows that never reads past the image's last byte.
BYTE* copy_region(const ocr_image_args* image, const BYTE* first, int32_t height, int32_t stride) {
    size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride);
    // Asks for at least one byte, so that a null answer can only mean that memory ran out and not
    // that the region was empty.
    auto* copy = static_cast<BYTE*>(ocr_mem_calloc(bytes ? bytes : 1, 1, OCR_MEM_HERE));
    if (!copy) return nullptr;
    const BYTE* end = image->bits + static_cast<size_t>(static_cast<int16_t>(image->height)) * stride;
    // The bytes left between the region's first row and the end of the image. If 80 bytes are
    // wanted and 60 are left, 60 are copied; a start at or past the end copies nothing.
    size_t available = first < end ? static_cast<size_t>(end - first) : 0;
    memcpy(copy, first, std::min(bytes, available));
    return copy;
}

int line_count(const ocr_line_record* lines) {
    int n = 0;
    for (; lines; lines = lines->next) ++n;
    return n;
}

// The candidate filter of the cutter path: unlisted candidates leave the ten places.
void filter_line_codes(ocr_line_record* lines, const uint16_t* codes, int count) {
    // Without a list there is no restriction, so each candidate stays.
    if (!codes || count <= 0) return;
    for (ocr_line_record* l = lines; l; l = l->next) {
        if (!l->candidates) continue;
        for (int k = 0; k < l->count; ++k) {
            // Candidates lie in one flat array with a fixed number of places per character, so
            // character k starts at k times that number.
            ocr_candidate* c = l->candidates + static_cast<size_t>(k) * OCR_LINE_CANDIDATE_WORDS;
            int i = 0;
            while (i < OCR_LINE_CANDIDATE_WORDS) {
                uint16_t code = c[i].code;
                // The scan ends at an empty place, a control code or a space. Those codes survive
                // without being listed, and so does whatever stands behind them.
                if (code == 0 || is_control_or_space(code)) break;
                bool listed = false;
                for (int j = 0; j < count && !listed; ++j) listed = codes[j] == code;
                if (listed) {
                    ++i;
                    continue;
                }
                // Closes the gap and leaves i where it is, because the next candidate now stands
                // there. With A, X, B and only X unlisted, the places become A, B and the scan
                // goes on at B.
                memmove(&c[i], &c[i + 1], sizeof(ocr_candidate) * static_cast<size_t>(OCR_LINE_CANDIDATE_WORDS - i - 1));
                // The freed last place gets code 0, which stops the scan; this is what ends the
                // loop when all places are unlisted.
                c[OCR_LINE_CANDIDATE_WORDS - 1] = {0, 0xffff};
            }
        }
    }
}

int node_count(const ocr_line_record* l) {
    int n = 0;
    for (const ocr_char_node* c = l->nodes; c; c = c->next) ++n;
    return n;
}

// The pending text result from the entries of space insertion (step 28).
ocr_status store_entries(text_call& call, ocr_thread_data* t, ocr_text_info* info, int direction, int originX,
                         int originY, const ocr_rect* boxes, int boxCount, bool extended) {
    const spaceins_entry* e = call.entries.entries;
    uint32_t counted = 0, lineEnds = 0;
    // Stops before the entry coded 0xfffe. For A, B, 10, 0xfffe it counts three entries and one
    // line end.
    while (counted < call.entries.entry_count && e[counted].ch.candidates[0].code != 0xfffe) {
        if (e[counted].ch.candidates[0].code == 10) ++lineEnds;
        ++counted;
    }
    // Nothing but an end mark: no result is stored and the caller clears the rest.
    if (counted == 0) return OCR_STAGE_API | 3u;
    // Clearing the whole info first leaves box_count at 0 when no boxes follow.
    t->pending_info = {};
    // Direction is 1 for horizontal and 2 for vertical inside recognize, but 0 and 1 in the result
    // and in the thread data.
    t->pending_info.direction = static_cast<BYTE>(direction - 1);
    t->pending_info.text_lines = static_cast<uint16_t>(lineEnds);
    t->pending_info.char_count = static_cast<uint16_t>(counted);
    auto* chars = static_cast<ocr_result_char*>(ocr_mem_calloc(counted, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!chars) return OCR_STATUS_NO_MEMORY;
    // The extended body clears the rectangles of spaces in every encoding.
    const bool euckr = ocr_encoding_mode == OCR_ENCODING_EUC_KR && !extended;
    for (uint32_t i = 0; i < counted; ++i) {
        ocr_result_char& r = chars[i];
        r = e[i].ch;
        uint16_t code = r.candidates[0].code;
        // The last counted record turns into the end record. In A, B, 10, 0xfffe the line end
        // becomes 0xfffe, so three records are stored while text_lines remains 1. The local code
        // is updated too, so that the next test clears the rectangles.
        if (i + 1 == counted) r.candidates[0].code = code = 0xfffe;
        if (code == 10 || code == 0xfffe) {
            r.box = r.cut_box = {};
        } else if (code == 32 || code == 0x8140) {
            r.box = {};
            // Only the plain and auto-orientation bodies under EUC-KR keep the cut rectangle of a
            // space, moved to image coordinates.
            if (euckr)
                apitools_offset_rect_nonempty(&r.cut_box, originX, originY);
            else
                r.cut_box = {};
        } else {
            // Rectangles come in region coordinates. Adding the origin, whose x is rounded down to
            // a byte boundary, turns them into image coordinates.
            apitools_offset_rect_nonempty(&r.box, originX, originY);
            apitools_offset_rect_nonempty(&r.cut_box, originX, originY);
        }
    }
    // From here the thread data owns the array. If the box allocation below fails, the
    // drop_pending call in recognize releases it.
    t->pending.chars = chars;
    t->pending.char_count = counted;
    if (boxCount > 0) {
        // Two closing records follow the boxes. Three boxes give five records: kinds 2, 2, 2, then
        // 12, then 0xfffe.
        uint32_t n = static_cast<uint32_t>(boxCount) + 2;
        auto* out = static_cast<ocr_result_box*>(ocr_mem_calloc(n, sizeof(ocr_result_box), OCR_MEM_HERE));
        if (!out) return OCR_STATUS_NO_MEMORY;
        for (int i = 0; i < boxCount; ++i) {
            out[i].box = boxes[i];
            apitools_offset_rect_nonempty(&out[i].box, originX, originY);
            out[i].kind = 2;
        }
        out[boxCount].kind = 12;
        out[boxCount + 1].kind = static_cast<int16_t>(0xfffe);
        t->pending.boxes = out;
        t->pending.box_count = n;
        t->pending_info.box_count = static_cast<uint16_t>(n);
    }
    info->text_lines = t->pending_info.text_lines;
    info->direction = t->pending_info.direction;
    info->char_count = t->pending_info.char_count;
    info->box_count = t->pending_info.box_count;
    return 0;
}

// Clears the type together with the result, so code that still needs the old pending_type must
// save it first, as the rereading pass does.
void drop_pending(ocr_thread_data* t) {
    memfree_free_result(&t->pending, &t->pending_info);
    t->pending_type = 0;
}

// Pass 8: kanji records of a vertical reading that are really horizontal digit runs.
bool passes_kanji_test(uint16_t c) {
    if (c == 0x8156 || c == 0x8167) return true;
    return c >= 0x889f && c != 0x88ea && c != 0x93f1 && !is_control(c);
}
// Single-byte and full-width digits, both spaces and the control codes pass, so digits that were
// split by spaces or line ends still count as a digit run.
bool in_digit_set(uint16_t c) {
    return c == 10 || c == 11 || c == 12 || c == 32 || (c >= 0x30 && c <= 0x39) || c == 0x8140 ||
           (c >= 0x824f && c <= 0x8258) || c >= 0xfffd;
}

// Works on a private copy, because each nested recognition discards and replaces the thread's
// pending result. Records that read as digits horizontally are replaced in the copy, and the copy
// becomes the pending result at the end. Returns 0 when done or when there is nothing to do, and 1
// when a copy or an insertion failed.
int reread_horizontal_in_vertical(const ocr_image_args* image, const ocr_recog_options* options, int32_t widthHint,
                                  int32_t heightHint, const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                                  void* cutSlot, ocr_thread_data* t) {
    // Only a vertical text result without areas or lines qualifies; direction 1 in the info means
    // vertical.
    if ((options->categories & kBitSearchText) || t->pending_info.direction != 1 || t->pending.area_count ||
        t->pending.line_count || !t->pending.char_count || !t->pending.chars)
        return 0;
    const int32_t typeBefore = t->pending_type;
    ocr_result local{};
    ocr_text_info localInfo{};
    if (!ocrapi_copy_text_result(t->pending.chars, t->pending.char_count, t->pending.boxes, t->pending.box_count,
                                 &t->pending_info, &local, &localInfo))
        return 1;
    // The upper half of this field is the row length in bytes, so multiplying by eight gives the
    // pixel limit tested below: 100 bytes allow a right edge up to 799.
    const int32_t bytesPerLine = static_cast<int16_t>(image->resolution_and_stride >> 16);
    const int32_t imageHeight = static_cast<int16_t>(image->height);
    bool ok = true;
    for (uint32_t i = 0; i < local.char_count && ok; ++i) {
        const ocr_result_char& r = local.chars[i];
        // A copy and not a reference, since the nested call and the insertion below both work with
        // changing arrays.
        const ocr_rect b = r.cut_box;
        if (!passes_kanji_test(r.candidates[0].code)) continue;
        // Skips rectangles that are inverted or reach outside the image, before they become the
        // region of a nested call.
        if (!(b.right < bytesPerLine * 8 && b.bottom < imageHeight && b.right >= b.left && b.bottom >= b.top)) continue;
        // The nested call shares the caller's pixels; only the start and end points differ.
        ocr_image_args sub = *image;
        sub.start = OCR_POINT(b.left, b.top);
        sub.end = OCR_POINT(b.right, b.bottom);
        ocr_recog_options o = *options;
        // Reading mode 0 forces a horizontal reading. With the 0 passed as topLevel, it also keeps
        // the nested call from starting this pass again.
        o.mode &= ~0xffu;
        ocr_text_info nestedInfo{};
        // The nested call writes last_direction for its own small region, so the value of the
        // outer reading is put back afterwards.
        const BYTE lastDirection = t->last_direction;
        ocr_status s = ocrapi_recognize_text(&sub, &o, &nestedInfo, widthHint, heightHint, codes, codeCount, cutRequest,
                                             cutSlot, 0);
        t->last_direction = lastDirection;
        // Fewer than two records means nothing apart from the end record. A failed nested call is
        // no error either: the original record simply stays.
        if (s != 0 || !t->pending.chars || t->pending.char_count < 2) continue;
        const uint32_t k = t->pending.char_count - 1;  // without the end record
        bool digits = true;
        for (uint32_t j = 0; j < k && digits; ++j) digits = in_digit_set(t->pending.chars[j].candidates[0].code);
        if (!digits) continue;
        // Array, count and index are all handed over by address, because one record may become
        // several. The reference r must not be used after this call.
        if (!ocrapi_insert_char_records(&local.chars, &local.char_count, &i, t->pending.chars, k)) ok = false;
    }
    // Drops what the last nested call left behind, so that the merged copy can take its place.
    drop_pending(t);
    localInfo.char_count = static_cast<uint16_t>(local.char_count);
    if (ok && !ocrapi_copy_text_result(local.chars, local.char_count, local.boxes, local.box_count, &localInfo,
                                       &t->pending, &t->pending_info))
        ok = false;
    memfree_free_result(&local, nullptr);
    // Both the nested calls and drop_pending change the type, so the saved one is restored last.
    t->pending_type = typeBefore;
    return ok ? 0 : 1;
}

// Passes 1 to 10 after the result records exist.
ocr_status run_passes(text_call& call, const ocr_image_args* image, const ocr_recog_options* options,
                      ocr_text_info* info, int32_t widthHint, int32_t heightHint, const uint16_t* codes,
                      int32_t codeCount, const void* cutRequest, void* cutSlot, int topLevel, const BYTE* region,
                      int32_t stride, int direction, const ocr_recog_options_ex* ex, int32_t regionHeight) {
    // Expects a complete pending result from store_entries. The order below matters: the pixel
    // passes need the region, the language passes need the recognition lock, and the nested
    // readings come after the lock is given back.
    ocr_thread_data* t = call.work->thread;
    const uint32_t categories = options->categories;
    if (categories & kBitSearchText) {
        // One hundred bytes per record, held to what the 16-bit search_limit can express: 50
        // records give 5000, while 700 records would give 70000 and get 65535. The allocation is
        // one byte longer than the limit.
        uint32_t capacity = std::min<uint32_t>(t->pending.char_count * 100u, 65535u);
        t->search_text = static_cast<char*>(ocr_mem_calloc(capacity + 1, 1, OCR_MEM_HERE));
        if (!t->search_text) {
            drop_pending(t);
            *info = {};
            return OCR_STATUS_NO_MEMORY;
        }
        t->search_limit = static_cast<uint16_t>(capacity);
    }
    if (ex && ex->gray) {
        // The same rounded origin that store_entries added, needed to get from image coordinates
        // back to the region: a start at x 21 gives 16.
        const int originX = OCR_POINT_X(image->start) & ~7, originY = OCR_POINT_Y(image->start);
        ocrapi_ex_reexamine(ex, &t->pending, region, stride, regionHeight, originX, originY, call.work);
    }
    // Each return between here and the unlock must release the lock itself; the language failure
    // below does so.
    if (int d = globaldata_lock_recog()) {
        *info = {};
        drop_pending(t);
        return OCR_STAGE_MEMORY | static_cast<uint32_t>(d);
    }
    const BYTE languageMode = static_cast<BYTE>(options->language & 3);
    // Language processing needs a loaded module and a non-zero mode in the low two bits; the plain
    // bodies also require Shift_JIS, the extended body does not.
    const bool language = (ex || ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS) && languageMode != 0 &&
                          ocr_globals.dictionaries.language_module == 1;
    if (ocr_encoding_mode == OCR_ENCODING_EUC_KR) ocr_bigram_score_string(&t->pending);
    if (language) {
        uint32_t mask = categories & 0xffff;
        // The request carries addresses, not values, so info, mask and languageMode have to stay
        // alive until the last call that uses it.
        ocrlang_language lang{{reinterpret_cast<uintptr_t>(&info->direction), reinterpret_cast<uintptr_t>(&mask),
                               reinterpret_cast<uintptr_t>(&languageMode)},
                              1};
        int rc = 0;
        if (!(categories & kBitSearchText)) {
            rc = ocrlang_process(options, &t->pending, &lang);
        } else {
            // With search text the module runs twice: ocrlang_process_line works on the pending
            // records and fills the text, then ocrlang_process works on this copy taken
            // beforehand, which becomes the result.
            ocr_result local{};
            local.chars = static_cast<ocr_result_char*>(
                ocr_mem_malloc(sizeof(ocr_result_char) * std::max<uint32_t>(t->pending.char_count, 1), OCR_MEM_HERE));
            if (!local.chars) {
                rc = 1;
            } else {
                memcpy(local.chars, t->pending.chars, sizeof(ocr_result_char) * t->pending.char_count);
                local.char_count = t->pending.char_count;
                long sum = 0, n = 0;
                for (uint32_t i = 0; i < local.char_count; ++i) {
                    if (is_control(local.chars[i].candidates[0].code)) continue;
                    sum += local.chars[i].certainty;
                    ++n;
                }
                // True when the mean certainty of the non-control records is above 543, written
                // without a division. Ten records need a sum of at least 5431; with no such record
                // it is 0 > 0, and the search text stays empty.
                if (sum > 543L * n) {
                    // The page lattice of the call, in image coordinates, is the module's
                    // segment list; it lives only while the recognition lock is held.
                    rc = ocr_make_lang_segments(call.work, OCR_POINT_X(image->start) & ~7,
                                                OCR_POINT_Y(image->start));
                    ocrlang_text_slot slot{t->search_text, t->search_limit};
                    if (rc == 0) rc = ocrlang_process_line(options, &t->pending, &slot, ocr_lang_segments, &lang);
                    // The limit takes the value left in the slot only after success.
                    if (rc == 0) t->search_limit = slot.capacity;
                }
                // Runs whether or not a segment list was built, and still under the lock that
                // protects the list.
                ocr_free_lang_segments();
                if (rc == 0) rc = ocrlang_process(options, &local, &lang);
                if (rc == 0) {
                    // The copy changes owner here. Setting local.chars to null keeps the release
                    // below from freeing the array that is now the pending result; after an error
                    // the same release frees the unused copy.
                    ocr_mem_free(t->pending.chars, OCR_MEM_HERE);
                    t->pending.chars = local.chars;
                    t->pending.char_count = local.char_count;
                    local.chars = nullptr;
                }
                ocr_mem_free(local.chars, OCR_MEM_HERE);
            }
        }
        // A module answer of 1 stands for lack of memory; other values are passed on as the
        // status.
        if (rc != 0) {
            globaldata_unlock_recog();
            drop_pending(t);
            return rc == 1 ? OCR_STATUS_NO_MEMORY : static_cast<ocr_status>(rc);
        }
        // The language pass may change the number of records, so both infos are brought back in
        // line with the result.
        t->pending_info.char_count = static_cast<uint16_t>(t->pending.char_count);
        info->char_count = t->pending_info.char_count;
    }
    t->pending_type = 1;
    // Must come before the copy is released, since region may point into it. The byte stride is
    // multiplied by eight because the row length is passed in pixels here.
    if (!ex && get_engine_param_RecoveryLangMiss() && language) {
        const int originX = OCR_POINT_X(image->start) & ~7, originY = OCR_POINT_Y(image->start);
        ocrapi_recover_language_misses(static_cast<int>(t->pending.char_count), t->pending.chars, direction - 1, 10,
                                       region, stride * 8, originX, originY, call.work);
    }
    // After this point region may be dangling; the passes below go back to the caller's image or
    // use only the records.
    ocr_mem_free(call.copy, OCR_MEM_HERE);
    call.copy = nullptr;
    // The lock has to be free before the rereading pass, whose nested recognitions take it for
    // themselves.
    if (int d = globaldata_unlock_recog()) {
        *info = {};
        drop_pending(t);
        return OCR_STAGE_MEMORY | static_cast<uint32_t>(d);
    }
    // Nested calls pass 0 as topLevel, which limits this pass to the outermost call.
    if (!ex && get_engine_param_RecognizeHorzStrInVertStr() && topLevel == 1) {
        if (reread_horizontal_in_vertical(image, options, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                                          t)) {
            drop_pending(t);
            return OCR_STATUS_NO_MEMORY;
        }
        info->char_count = t->pending_info.char_count;
    }
    if (!ex && get_engine_param_RemoveJapaneseHalfSymbols())
        ocrapi_remove_halfwidth_symbols(static_cast<int>(t->pending.char_count), t->pending.chars);
    // Comes last, so that candidates brought in by the language, recovery and rereading passes are
    // held to the categories and the code list too.
    apitools_filter_candidates(t->pending.chars, static_cast<int>(t->pending.char_count), categories, codes, codeCount,
                               call.work);
    return 0;
}

// recognize compares the variant only with auto_orientation. What is special to the extended body
// depends on whether its options pointer is set.
enum class body { plain, auto_orientation, extended };

// The extended body (extended options given) differs where it says so.
ocr_status recognize(body variant, const ocr_image_args* image, const ocr_recog_options* optionsIn,
                     ocr_text_info* info, int32_t widthHint, int32_t heightHint, const uint16_t* codes,
                     int32_t codeCount, const void* cutRequest, void* cutSlot, int topLevel,
                     const ocr_recog_options_ex* extended = nullptr) {
    text_call call;
    // Step 1.
    call.work = globaldata_create_work_area();
    if (!call.work) return OCR_STATUS_NO_MEMORY;
    ocr_thread_data* t = call.work->thread;
    // The previous result and search text of the thread are discarded before any argument is
    // checked, so even a call that fails at once loses them.
    t->extra_categories = 0;
    ocr_mem_free(t->search_text, OCR_MEM_HERE);
    t->search_text = nullptr;
    t->search_limit = 0;
    drop_pending(t);
    // Steps 2 and 3.
    ocr_recog_options options = optionsIn ? *optionsIn : ocr_recog_options{};
    // ASCII text is read horizontally, without search text and without language processing,
    // whatever the caller asked for.
    if (ocr_encoding_mode == OCR_ENCODING_ASCII && !extended) {
        options.mode &= ~0xffu;
        options.categories &= ~kBitSearchText;
        options.language &= ~0xffu;
    }
    if (!optionsIn) return OCR_STATUS_NULL_POINTER;
    if (int d = apicheck_check_text_args(image, options.mode, options.categories, info, codes, codeCount))
        return staged(d, OCR_STAGE_API);
    // The record is cleared right below, so it must be writable. From then on a failing or
    // cancelled call leaves the caller with zeros rather than old counts.
    if (IsBadWritePtr(info, sizeof *info)) return staged(OCR_DETAIL_BAD_POINTER, OCR_STAGE_API);
    // Step 4.
    *info = {};
    const uint32_t categories = options.categories;
    // The upper half of the categories with one bit turned over: category bit 24 arrives inverted,
    // so leaving it clear sets 0x100 here.
    t->option_flags = static_cast<uint16_t>((categories >> 16) ^ 0x100u);
    // Keeps the low sixteen category bits and bit 19; the bits that choose modes and readers are
    // left out.
    t->category_mask = categories & 0x8ffffu;
    // Bits 29 and 28 each switch a classifier off. With both set, the readiness test below is
    // skipped altogether.
    t->classifier_a = !(categories & (1u << 29));
    t->classifier_b = !(categories & (1u << 28));
    t->no_classifier = !t->classifier_a && !t->classifier_b;
    const ocr_dictionary_set* set = call.work->dictionaries;
    if ((t->classifier_a && !ocr_classifier_ready(0, set)) || (t->classifier_b && !ocr_classifier_ready(1, set)))
        return OCR_STAGE_API | OCR_DETAIL_FORMAT;
    // Step 5.
    const BYTE* first = nullptr;
    int32_t width = 0, height = 0, lineWidth = 0, stride = 0;
    ocrapi_region_layout(image->resolution_and_stride, image->bits, image->start, image->end, &first, &width, &height,
                         &lineWidth, &stride);
    const int sx = OCR_POINT_X(image->start), sy = OCR_POINT_Y(image->start);
    const int ex = OCR_POINT_X(image->end), ey = OCR_POINT_Y(image->end);
    // The region begins on a whole byte, so its left edge lies up to seven pixels before the
    // requested start: 21 becomes 16.
    const int originX = sx & ~7;
    const BYTE readingMode = static_cast<BYTE>(options.mode & 0xff);
    // Step 6.
    if (static_cast<int16_t>(image->rect_count) >= 1) {
        // Erasing is done on a copy, so the caller's image is not altered.
        if (!(call.copy = copy_region(image, first, height, stride))) return OCR_STATUS_NO_MEMORY;
        apitools_erase_rects(image->start, image->end, image->rects, static_cast<int16_t>(image->rect_count), call.copy,
                             stride);
    }
    const BYTE* region = call.copy ? call.copy : first;
    // Step 7.
    int count = 0, groupCount = 0;
    if (int d = clabel_label_components(&call.components, &count, region, static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(height), static_cast<uint16_t>(stride), &groupCount,
                                        &call.groups, nullptr))
        return staged(d, OCR_STAGE_API);
    // Step 8.
    if (!apitools_call_continue(options.cancel)) return 0;
    // Steps 9 and 10.
    int h0 = size_estimate(call.components, count, 1, false);
    if (h0 < 0) return OCR_STATUS_NO_MEMORY;
    if (h0 == 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    // The caller's hint replaces the estimate, but only after the zero test: a region without
    // usable components fails even when a hint is given.
    if (heightHint > 0) h0 = heightHint;
    ocr_rect boxes[kBoxCapacity] = {};
    int boxCount = 0;
    int ruleCount = 0;
    if (int d = ocr_split_thin_components_grouped(&call.components, &count, h0, &call.rules, &ruleCount, &groupCount,
                                                   call.groups))
        return staged(d, OCR_STAGE_RECOGNITION);
    // Rules are kept as boxes in region coordinates and return to the caller through
    // store_entries.
    for (int i = 0; i < ruleCount && boxCount < kBoxCapacity; ++i)
        boxes[boxCount++] = {call.rules[i].x1, call.rules[i].y1, call.rules[i].x2, call.rules[i].y2};
    // Step 11.
    if (int rc = ocrapi_merge_components(call.components, &count, &groupCount, call.groups, &call.merged))
        return rc < 0 ? OCR_STATUS_NO_MEMORY : staged(rc, OCR_STAGE_RECOGNITION);
    ocr_mem_free(call.components, OCR_MEM_HERE);
    call.components = nullptr;
    if (count == 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    // Steps 12 and 13.
    if (!apitools_call_continue(options.cancel)) return 0;
    // Uses the trimmed histogram on the merged boxes, which now stand for characters more closely
    // than the raw components did.
    int h = size_estimate(call.merged, count, 1, true);
    if (h < 0) return OCR_STATUS_NO_MEMORY;
    if (h == 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    if (heightHint > 0) h = heightHint;
    int w = 0;
    int direction = 1;
    const bool shiftJisRestrict = ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS && !(categories & kBitNoClassRestriction);
    // Sets the thread's direction before the restriction is built for it. The result is 0 or a
    // status ready to return.
    auto restrict_for = [&](int dir) -> ocr_status {
        t->direction = static_cast<BYTE>(dir - 1);
        if (int d = apitools_restrict_categories(dir, codes, codeCount, call.work)) return staged(d, OCR_STAGE_RECOGNITION);
        if (shiftJisRestrict) {
            // Saved ahead of ocr_set_class_flags, so the value kept is the one from before the
            // class flags.
            t->saved_categories = t->category_mask;
            ocr_set_class_flags(dir, call.work);
        }
        return 0;
    };
    // Underline removal edits pixels, so a writable copy is needed. region must move to it as
    // well, or later steps would still read the unedited image.
    auto make_copy = [&]() -> bool {
        if (call.copy) return true;
        call.copy = copy_region(image, first, height, stride);
        region = call.copy;
        return call.copy != nullptr;
    };
    int lines = 0;
    if (categories & kBitLineMode) {
        // Step 14.
        if (extended) {
            // One horizontal line whatever the mode, without category restriction.
            direction = 1;
            t->direction = 0;
        } else {
            // No direction detection takes place in line mode, so a mode that leaves the choice
            // open is refused.
            if (readingMode == 0)
                direction = 1;
            else if (readingMode == 1)
                direction = 2;
            else
                return OCR_STAGE_RECOGNITION | OCR_DETAIL_MODE;
            if (ocr_status s = restrict_for(direction)) return s;
        }
        if (int d = make_oneline_make_line(call.merged, count, &call.lines, direction)) return staged(d, OCR_STAGE_RECOGNITION);
        lines = line_count(call.lines);
        w = size_estimate(call.merged, count, 2, true);
        if (w < 0) return OCR_STATUS_NO_MEMORY;
        if (widthHint > 0) w = widthHint;
        if (!make_copy()) return OCR_STATUS_NO_MEMORY;
        if (direction == 1 && !(categories & kBitFirstLinePitch))
            if (int d = ocr_remove_underlines(call.lines, lines, call.copy, stride, height, h, 1, boxes, &boxCount))
                return staged(d, OCR_STAGE_RECOGNITION);
    } else {
        // Step 15.
        call.neighbours =
            static_cast<ocr_cc_neighbour*>(ocr_mem_calloc(count, sizeof(ocr_cc_neighbour), OCR_MEM_HERE));
        if (!call.neighbours) return OCR_STATUS_NO_MEMORY;
        // The grouped table is used only for two or more component groups with horizontal reading
        // requested; otherwise the grid over the region's size is used.
        if (groupCount >= 2 && readingMode == 0) {
            tools_build_neighbour_table_grouped(call.merged, count, call.neighbours, groupCount, call.groups, h);
        } else if (int d = tools_build_neighbour_table_grid(call.merged, count, call.neighbours, h, width, height)) {
            return OCR_STAGE_MEMORY | static_cast<uint32_t>(d);
        }
        // The links are backed up before pruning starts to remove some of them.
        tools_backup_neighbour_links(call.neighbours, count);
        ocr_prune_neighbour_links(call.neighbours, call.merged, count, h);
        // Step 16.
        const uint32_t mask = t->category_mask;
        int status = 0;
        // If the requested categories lie entirely within 0x1f80, open direction is settled as
        // horizontal without looking at the image. A mask of 0x180 qualifies; 0x181 leaves bit 0
        // over and goes on to detection.
        if (mask != 0 && (mask & ~0x1f80u) == 0 && readingMode == 2) {
            direction = 1;
        } else if (readingMode == 0) {
            direction = 1;
        } else if (readingMode == 1) {
            direction = 2;
        } else if (ocr_bigram_loaded()) {
            drop_pending(t);
            direction = detect_o_detect_direction_by_neighbours(call.neighbours, call.merged, count, h, &status);
        } else {
            direction = detect_o_detect_direction(call.neighbours, call.merged, count, h, &status);
        }
        if (status) return staged(status, OCR_STAGE_RECOGNITION);
        // The detector gave no direction, so the region is read both ways. This branch returns by
        // itself and does not reach run_passes, which is why the rereading and filter passes are
        // repeated here.
        if (direction == -1) {
            // The bigram path: both readings through nested calls; the better one stays.
            ocr_bigram_reading horizontal{}, vertical{};
            ocr_status s = 0;
            int winner = ocr_bigram_choose_reading(image, &options, widthHint, heightHint, codes, codeCount,
                                                    cutRequest, cutSlot, &horizontal, &vertical, &s, call.work);
            // Both readings are held in the two local structures, so whatever the nested calls
            // left pending can go.
            drop_pending(t);
            if (winner != 1 && winner != 2) {
                memfree_free_result(&horizontal.result, nullptr);
                memfree_free_result(&vertical.result, nullptr);
                return s ? s : OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
            }
            ocr_bigram_reading& win = winner == 1 ? horizontal : vertical;
            ocr_bigram_reading& lose = winner == 1 ? vertical : horizontal;
            // Hands the winner's arrays to the thread data without copying them. Only the loser
            // may be freed afterwards.
            t->pending = win.result;
            t->pending_info = win.info;
            t->pending_type = 1;
            *info = win.info;
            memfree_free_result(&lose.result, nullptr);
            if (!extended && get_engine_param_RecognizeHorzStrInVertStr() && topLevel == 1) {
                if (reread_horizontal_in_vertical(image, &options, widthHint, heightHint, codes, codeCount, cutRequest,
                                                  cutSlot, t)) {
                    drop_pending(t);
                    return OCR_STATUS_NO_MEMORY;
                }
                info->char_count = t->pending_info.char_count;
            }
            // Set after the nested calls, since each of them records a direction of its own.
            t->last_direction = static_cast<BYTE>(winner - 1);
            apitools_filter_candidates(t->pending.chars, static_cast<int>(t->pending.char_count), categories, codes,
                                       codeCount, call.work);
            return 0;
        }
        // Step 17.
        t->last_direction = static_cast<BYTE>(direction - 1);
        if (ocr_status s = restrict_for(direction)) return s;
        // Step 18.
        call.line_ids = static_cast<uint16_t*>(ocr_mem_calloc(count, sizeof(uint16_t), OCR_MEM_HERE));
        if (!call.line_ids) return OCR_STATUS_NO_MEMORY;
        int d = search_line_build_lines(call.neighbours, count, direction, call.line_ids, &lines);
        // 8 is the line limit: reading on would drop every line past it.
        if (d) return staged(d, OCR_STAGE_RECOGNITION);
        if (lines <= 0) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
        call.lines = static_cast<ocr_line_record*>(ocr_mem_calloc(lines, sizeof(ocr_line_record), OCR_MEM_HERE));
        if (!call.lines) return OCR_STATUS_NO_MEMORY;
        if ((d = tools_make_line_records(call.neighbours, call.merged, count, call.line_ids, lines, call.lines, direction)))
            return staged(d, OCR_STAGE_RECOGNITION);
        // Both sizes are taken once more while the merged boxes still exist; they are released
        // just below. Hints again take precedence.
        w = size_estimate(call.merged, count, 2, true);
        h = size_estimate(call.merged, count, 1, true);
        if (w < 0 || h < 0) return OCR_STATUS_NO_MEMORY;
        if (widthHint > 0) w = widthHint;
        if (heightHint > 0) h = heightHint;
        ocr_mem_free(call.merged, OCR_MEM_HERE);
        ocr_mem_free(call.neighbours, OCR_MEM_HERE);
        call.merged = nullptr;
        call.neighbours = nullptr;
        if (!apitools_call_continue(options.cancel)) return 0;
        if (!make_copy()) return OCR_STATUS_NO_MEMORY;
        if (direction == 1 && !(categories & kBitFirstLinePitch))
            if ((d = ocr_remove_underlines(call.lines, lines, call.copy, stride, height, h, 1, boxes, &boxCount)))
                return staged(d, OCR_STAGE_RECOGNITION);
        // The size across the line: character width for vertical lines, height for horizontal
        // ones.
        const int size = direction == 2 ? w : h;
        // Order counts here: tiny lines go first, then lines and their characters are sorted, so
        // that merging small strings works on neighbours in reading order.
        if ((d = tools_remove_tiny_lines(&call.lines, &lines, size, direction))) return staged(d, OCR_STAGE_RECOGNITION);
        if ((d = tools_sort_lines_reading_order(&call.lines, lines, direction))) return staged(d, OCR_STAGE_RECOGNITION);
        for (ocr_line_record* l = call.lines; l; l = l->next) ocr_sort_line_chars(l);
        if ((d = ocr_merge_small_strings(&call.lines, &lines, h, w, direction, image, &options)))
            return staged(d, OCR_STAGE_RECOGNITION);
        // Regions of up to three lines keep their small lines, as there is little to compare them
        // with.
        if (!(categories & kBitKeepSmallLines) && lines >= 4)
            if ((d = tools_remove_small_lines(&call.lines, &lines, size, direction)))
                return staged(d, OCR_STAGE_RECOGNITION);
        int status2 = 0;
        double angle = ocr_estimate_slant(call.lines, lines, h, direction, &status2);
        if (status2) return staged(status2, OCR_STAGE_RECOGNITION);
        // The chain stops at the first failure, with its code in d. Regrouping can change which
        // lines exist, so the reading order is established again at the end.
        if ((d = ocr_regroup_lines_by_angle(&call.lines, &lines, angle, h, direction)) ||
            (d = ocr_regroup_lines_small_angle(&call.lines, &lines, angle, h, direction)) ||
            (d = tools_sort_lines_reading_order(&call.lines, lines, direction)))
            return staged(d, OCR_STAGE_RECOGNITION);
    }
    // ocr_remove_underlines receives the count by address and may raise it, while store_entries
    // reads that many entries of the array.
    if (boxCount > kBoxCapacity) boxCount = kBoxCapacity;
    // Step 19.
    t->direction = static_cast<BYTE>(direction - 1);
    // Regrouping may have moved characters between lines, and in line mode they have not been
    // sorted before now.
    for (ocr_line_record* l = call.lines; l; l = l->next) ocr_sort_line_chars(l);
    // Step 20.
    bool cuts = false;
    // Requested cuts need both pointers and horizontal text; vertical text is read without them.
    if (cutRequest && cutSlot && direction != 2)
        cuts = ocr_cut_characters(image, &options, call.lines, direction, region, width, height, stride, cutRequest,
                                   cutSlot) != 0;
    // Step 21.
    const size_t projection = 2 * static_cast<size_t>(std::max(height, lineWidth));
    call.projection = static_cast<uint16_t*>(ocr_mem_calloc(projection, sizeof(uint16_t), OCR_MEM_HERE));
    if (!call.projection) return OCR_STATUS_NO_MEMORY;
    // Step 22.
    if ((categories & kBitFirstLinePitch) && call.lines && ocr_estimate_pitch(call.lines) == 0 && call.lines->next) {
        call.detached_from = call.lines;
        call.detached = call.lines->next;
        call.lines->next = nullptr;
    }
    // Step 23.
    ocr_line_read_args args{};
    args.lines = call.lines;
    args.direction = direction;
    args.region = region;
    args.stride_pixels = lineWidth;
    args.height = height;
    args.candidates = 10;
    args.projection = call.projection;
    args.cancel = options.cancel;
    // The left edge moves to the byte boundary and the width stays ex - sx: a region from 21 to
    // 100 becomes 16 to 95.
    args.rect[0] = static_cast<int16_t>(originX);
    args.rect[1] = static_cast<int16_t>(sy);
    args.rect[2] = static_cast<int16_t>(originX + ex - sx);
    args.rect[3] = static_cast<int16_t>(ey);
    // Zero in both fields unless the caller gave a height hint; plain estimates are not passed to
    // the readers.
    args.char_height = heightHint > 0 ? h : 0;
    args.char_width = heightHint > 0 ? w : 0;
    args.work = call.work;
    args.image = image;
    args.options = &options;
    ocr_code_restriction* restriction = nullptr;
    // Succeeds without building anything when there is no code list, so false means that the
    // restriction could not be made.
    auto with_restriction = [&]() -> bool {
        if (!codes || codeCount <= 0) return true;
        const ocr_dictionary_set* ds = call.work->dictionaries;
        int classes = ds->parts[0].class_count + ds->parts[1].class_count + ds->parts[2].class_count;
        restriction = apitools_make_code_restriction(codes, codeCount, ds->class_codes, classes, call.work);
        args.restriction = restriction;
        return restriction != nullptr;
    };
    int status = 0, answer = 0;
    // The first match below wins. A pitch request therefore goes before character cuts, and cuts
    // go before the language path; the outside engines are left to the plain bodies.
    ocr_line_reader reader = OCR_READ_LINE;
    if (!extended && ocr_encoding_mode == OCR_ENCODING_ASCII && get_engine_param_UseCenparmiEngine())
        reader = OCR_READ_ALNUM_ENGINE;
    else if (!extended && get_engine_param_UseANKSEngine() && extengine_anks_loaded())
        reader = OCR_READ_HALFWIDTH_ENGINE;
    else if ((categories & kBitPitch) && direction == 1)
        reader = OCR_READ_EQPITCH;
    else if (cuts)
        reader = OCR_READ_LINE_WITH_CUTS;
    else if (ocr_globals.dictionaries.language_module == 1 && (options.language & 0x80))
        reader = OCR_READ_LANGPATH;
    if (reader == OCR_READ_EQPITCH) {
        args.direction = 1;
        args.char_height = args.char_width = 0;
        answer = 0;
        if (categories & kBitPitchAuto) {
            answer = ocr_read_lines(OCR_READ_EQPITCH_AUTO, &args, &status);
            // A line not taken as equal-pitch (8, nothing read) leaves the lines to the plain
            // equal-pitch reader rather than failing the page.
            if (status == OCR_DETAIL_UNSUPPORTED && (answer & 0xffff) == 0) status = 0;
            // The automatic reader read nothing, so each line's character count is set back to the
            // length of its node list before the plain reader starts.
            if (!status && (answer & 0xffff) == 0)
                for (ocr_line_record* l = call.lines; l; l = l->next) l->count = static_cast<int16_t>(node_count(l));
        }
        // The plain reader runs when automatic pitch was not requested or found nothing. This
        // branch builds no code restriction; the code list takes effect in the final filter pass.
        if (!status && (!(categories & kBitPitchAuto) || (answer & 0xffff) == 0))
            answer = ocr_read_lines(OCR_READ_EQPITCH, &args, &status);
    } else {
        if (reader != OCR_READ_LANGPATH && !with_restriction()) return OCR_STATUS_NO_MEMORY;
        answer = ocr_read_lines(reader, &args, &status);
        // The restriction serves only this one read; args still holds the old pointer, so args
        // must not be used for another read.
        apitools_free_code_restriction(restriction);
        if (!status && reader == OCR_READ_LINE_WITH_CUTS) filter_line_codes(call.lines, codes, codeCount);
    }
    // A negative low half, taken as a signed 16-bit number, reports -100 to the auto-orientation
    // caller: 0xfff0 counts as -16. It is tested before status, so it outranks a reader error.
    if (variant == body::auto_orientation && reader == OCR_READ_LINE && static_cast<int16_t>(answer & 0xffff) < 0)
        return static_cast<ocr_status>(-100);
    // The outside engines answer 8 for a line they did not read (the line is marked
    // unrecognised): the other lines are read all the same, so it ends nothing.
    if (status == OCR_DETAIL_UNSUPPORTED && (reader == OCR_READ_ALNUM_ENGINE || reader == OCR_READ_HALFWIDTH_ENGINE))
        status = 0;
    if (status) return staged(status, OCR_STAGE_RECOGNITION);
    // Step 24: the page lattice the readers built stays in the work area; the language pass
    // turns it into the segment list, in image coordinates, under the recognition lock.
    // Steps 25 and 26.
    const bool keepCodes = (categories & kBitPitch) && (categories & kBitPitchAuto);
    // With automatic pitch the line codes are saved before space insertion and put back right
    // after it, also when insertion fails.
    if (keepCodes) ocr_save_line_codes(call.lines, &call.saved_codes);
    const int keepHalf = shiftJisRestrict ? 0 : 1;
    // Width and height travel in one word, height in the upper half: 100 by 50 becomes 0x00320064.
    int d = spaceins_insert_spaces(call.lines, &call.entries, 0, static_cast<uint32_t>((ex - sx) | ((ey - sy) << 16)),
                                   direction, h, w, 0, keepHalf);
    if (keepCodes) ocr_restore_line_codes(call.lines, call.saved_codes);
    if (d) return staged(d, OCR_STAGE_API);
    // Step 27.
    call.free_lines();
    // Step 28.
    if (ocr_status s = store_entries(call, t, info, direction, originX, sy, boxes, boxCount, extended != nullptr)) {
        drop_pending(t);
        *info = {};
        return s;
    }
    // Step 29.
    return run_passes(call, image, &options, info, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                      topLevel, region, stride, direction, extended, height);
}

}  // namespace

// Also the entry for nested readings, which pass 0 as topLevel. Only the value 1 lets a vertical
// result be searched for horizontal digits.
ocr_status ocrapi_recognize_text(const ocr_image_args* image, const ocr_recog_options* options, ocr_text_info* info,
                                 int32_t widthHint, int32_t heightHint, const uint16_t* codes, int32_t codeCount,
                                 const void* cutRequest, void* cutSlot, int topLevel) {
    return recognize(body::plain, image, options, info, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                     topLevel);
}

// Takes no size hints and no code list. Null options are passed on as null, so recognize answers
// with its null-pointer status instead of reading through them.
ocr_status ocrapi_ex_recognize_text(const ocr_image_args* image, const ocr_recog_options_ex* options,
                                    ocr_text_info* info, const void* cutRequest, void* cutSlot) {
    return recognize(body::extended, image, options ? &options->options : nullptr, info, 0, 0, nullptr, 0, cutRequest,
                     cutSlot, 0, options);
}

// Behaves like the plain call apart from the status -100, which it can return when the ordinary
// line reader gives a negative answer. No result is pending in that case.
ocr_status ocrapi_recognize_text_auto_orientation(const ocr_image_args* image, const ocr_recog_options* options,
                                                  ocr_text_info* info, int32_t widthHint, int32_t heightHint,
                                                  const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                                                  void* cutSlot, int topLevel) {
    return recognize(body::auto_orientation, image, options, info, widthHint, heightHint, codes, codeCount, cutRequest,
                     cutSlot, topLevel);
}

// Tests the engine parameter itself, so a direct call is also without effect when the option is
// off.
int ocrapi_remove_halfwidth_symbols(int count, ocr_result_char* records) {
    if (!records || !get_engine_param_RemoveJapaneseHalfSymbols()) return 0;
    for (int i = 0; i < count; ++i) {
        ocr_result_char& r = records[i];
        if (is_control_or_space(r.candidates[0].code)) continue;
        int k = 0;
        while (k < 10 && r.candidates[k].code != 0) {
            uint16_t c = r.candidates[k].code;
            if (c < 256 && (c == 0xa2 || c == 0xa3 || c == 0xa4 || c == 0xa5 || c == 0xb0)) {
                // Moves the later candidates up and looks at place k again. A, 0xa4, B becomes A,
                // B; at the last place there is nothing to move and only the clearing below
                // applies.
                memmove(&r.candidates[k], &r.candidates[k + 1], sizeof(ocr_candidate) * static_cast<size_t>(9 - k));
                r.candidates[9].code = 0;
                continue;
            }
            ++k;
        }
        // A record with no candidate left is kept, so the record count does not change. Code
        // 0xffff makes later passes treat it as a control record, and its rectangles are emptied.
        if (r.candidates[0].code == 0) {
            r.candidates[0] = {0xffff, 0};
            r.certainty = 999;
            r.box = r.cut_box = {};
        }
    }
    return 0;
}

void ocrapi_recover_language_misses(int count, ocr_result_char* records, int direction, int candidates,
                                    const BYTE* region, int32_t stride, int originX, int originY, ocr_work_area* work) {
    if (!records) return;
    // Carried from one stretch of text to the next, so a line end with an unusable rectangle
    // leaves the earlier height in force.
    int lineHeight = 1;
    bool lineStart = true;
    for (int i = 0; i < count; ++i) {
        ocr_result_char& r = records[i];
        uint16_t code = r.candidates[0].code;
        if (is_control_or_space(code)) {
            lineStart = true;
            continue;
        }
        ocr_rect a = r.box, b = r.cut_box;
        // Records hold image coordinates, while the shape test looks at the region, so the origin
        // is taken off again, on copies.
        apitools_offset_rect(&a, -originX, -originY);
        apitools_offset_rect(&b, -originX, -originY);
        if (lineStart) {
            lineStart = false;
            // Looks ahead to the record that ends the line and takes its rectangle as the line's
            // height. Spaces set lineStart too, so this is repeated for each word.
            for (int j = i + 1; j < count; ++j) {
                uint16_t c = records[j].candidates[0].code;
                if (c == 10 || c == 11 || c == 12 || c == 0xfffe) {
                    int diff = records[j].box.bottom - records[j].box.top;
                    // Edges are inclusive: top 100 and bottom 131 give 32. A difference below -1
                    // is ignored.
                    if (diff >= -1) lineHeight = diff + 1;
                    break;
                }
            }
        }
        uint16_t proposal = ocr_correct_by_shape(&a, &b, &r, direction, candidates, lineHeight, region,
                                                                  stride, work);
        // 0xffff means no proposal, and the record stays as it is.
        if (proposal == 0xffff) continue;
        // Place 9 is the default, so a proposal that is not listed pushes the last candidate out.
        int found = 9;
        for (int k = 0; k < 9; ++k)
            if (r.candidates[k].code == proposal) {
                found = k;
                break;
            }
        // Brings the proposal to the front and keeps the order of the others: A, B, C with
        // proposal C becomes C, A, B. Only the codes move; the other candidate fields stay with
        // their places.
        for (int k = std::min(found, 9); k > 0; --k) r.candidates[k].code = r.candidates[k - 1].code;
        r.candidates[0].code = proposal;
    }
}

// The output array belongs to the caller even when merging fails. Returns -1 for lack of memory,
// otherwise the code of the merge step; count is updated only on success.
int ocrapi_merge_components(const ocr_cc_rect* components, int* count, int* groupCount, int32_t* groups,
                            ocr_cc_rect** merged) {
    *merged = static_cast<ocr_cc_rect*>(ocr_mem_calloc(*count > 0 ? *count : 1, sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!*merged) return -1;
    uint16_t n = 0;
    // With fewer than two groups the group data is ignored; the grouped merge gets both by address
    // and may rewrite them.
    const int rc = *groupCount < 2
                       ? nest2d_merge_overlapping_boxes(components, static_cast<uint16_t>(*count), merged, &n)
                       : nest2d_merge_overlapping_boxes_grouped(components, static_cast<uint16_t>(*count), merged, &n,
                                                                groupCount, groups);
    if (rc) return rc;
    *count = n;
    // Labels are numbered anew from 1, so that box i carries label i + 1 without the gaps that
    // merging would leave.
    for (int i = 0; i < *count; ++i) (*merged)[i].label = static_cast<uint16_t>(i + 1);
    return 0;
}
