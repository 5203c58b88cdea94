// The character exports: one character of a box (or of the region) classified into its
// best candidates, with the code-list, punctuation-family and option-word variants.
#include <string.h>

#include <algorithm>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "apicheck.h"
#include "apitools.h"
#include "apitools_categories.h"
#include "globaldata.h"
#include "line_reading.h"
#include "recognition/search_line.h"
#include "memcorewrapper.h"
#include "ocr_allocator.h"
#include "tools.h"
#include "win32/pointers.h"

namespace {

// Classifies the image of one character into a ranked list of codes with distances. The six
// exports end in recognize_chars and differ in the code list, the widening and the matching
// information they hand over; the _1 forms go through keeping_options, which puts the thread's
// option words back afterwards. The body checks the arguments, writes the option words to the
// thread data, settles the box and the code restriction, and lets the recogniser fill a working
// list. That list is then folded, corrected and packed before it is copied to the caller's buffer.
// The caller's count is the capacity on entry and the number of candidates on return.
constexpr int kWorkingPairs = 70;
// A category bit with which the caller turns off the Shift-JIS steps: the class flags, the extra
// categories and the candidate correction.
constexpr uint32_t kBitNoClassRestriction = 1u << 31;

// The codes looked for in the caller's list, 0x2c and 0x8143 here and 0x2d and 0x815d below, are
// members of their own families.
const uint16_t kCommaFamily[] = {0x2c, 0x8143, 0x27, 0x8166, 0x818c};
const uint16_t kHyphenFamily[] = {0x2d, 0x815d, 0xb0, 0x815b, 0x815c, 0x817c, 0x88ea};

bool listed(const uint16_t* list, int count, uint16_t code) {
    for (int i = 0; i < count; ++i)
        if (list[i] == code) return true;
    return false;
}

template <size_t N>
bool in_family(const uint16_t (&family)[N], uint16_t code) {
    return std::find(family, family + N, code) != family + N;
}

// The later of the family's two list codes that the caller's list holds, or 0.
uint16_t listed_head(const uint16_t* list, int count, uint16_t a, uint16_t b) {
    uint16_t head = 0;
    // There is no break, so the last match wins: a list of 0x8143 followed by 0x2c gives 0x2c.
    for (int i = 0; i < count; ++i)
        if (list[i] == a || list[i] == b) head = list[i];
    return head;
}

// The tightest box of the black pixels in the region; all zero when it is blank.
ocr_rect black_box(const ocr_image_args& image) {
    // The upper half of the packed word is the signed row length in bytes.
    const int stride = static_cast<int16_t>(image.resolution_and_stride >> 16);
    const int sx = OCR_POINT_X(image.start), sy = OCR_POINT_Y(image.start);
    const int ex = OCR_POINT_X(image.end), ey = OCR_POINT_Y(image.end);
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts it right
    // by 5. A set bit is black.
    auto black = [&](int x, int y) { return (image.bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1; };
    // -1 means not found yet. The break leaves only the inner loop; the outer one stops because
    // its condition sees the new value.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = sx; x <= ex && left < 0; ++x)
        for (int y = sy; y <= ey; ++y)
            if (black(x, y)) {
                left = x;
                break;
            }
    // One test is enough: once a black pixel is known to exist, the other three scans are bound to
    // meet one.
    if (left < 0) return {};
    for (int x = ex; x >= sx && right < 0; --x)
        for (int y = sy; y <= ey; ++y)
            if (black(x, y)) {
                right = x;
                break;
            }
    for (int y = sy; y <= ey && top < 0; ++y)
        for (int x = sx; x <= ex; ++x)
            if (black(x, y)) {
                top = y;
                break;
            }
    for (int y = ey; y >= sy && bottom < 0; --y)
        for (int x = sx; x <= ex; ++x)
            if (black(x, y)) {
                bottom = y;
                break;
            }
    return {static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(right),
            static_cast<uint16_t>(bottom)};
}

// Gives back the work area and the restriction on every way out of recognize_chars, exceptions
// included. The restriction goes first because it was made with the work area.
struct work_guard {
    ocr_work_area* work;
    ocr_code_restriction* restriction = nullptr;
    ~work_guard() {
        apitools_free_code_restriction(restriction);
        if (work) globaldata_free_work_area(work);
    }
};

ocr_status recognize_chars(const ocr_image_args& image, const ocr_recog_options& options, const ocr_rect* box,
                           ocr_char_result* out, const uint16_t* codes, int32_t codeCount, bool widen,
                           ocr_matching_info* info) {
    work_guard g{globaldata_create_work_area()};
    if (!g.work) return OCR_STATUS_NO_MEMORY;
    ocr_thread_data* t = g.work->thread;
    const uint32_t categories = options.categories;
    if (int d = apicheck_check_char_args(&image, categories, box, out, codes, codeCount)) {
        ocr_status s = static_cast<ocr_status>(d);
        return apitools_make_status(&s, OCR_STAGE_API);
    }
    // The count on entry is the caller's capacity, held to the working list: 100 becomes 70, and
    // -3 becomes 0. With 0 the candidate pointer is not examined.
    const int wanted = std::clamp<int>(out->count, 0, kWorkingPairs);
    if (wanted > 0 && (!out->candidates || IsBadWritePtr(out->candidates, sizeof(ocr_candidate) * wanted)))
        return out->candidates ? OCR_STATUS_BAD_POINTER : OCR_STATUS_NULL_POINTER;
    if (codeCount < 0) codeCount = 0;
    if (codes && codeCount && IsBadReadPtr(codes, sizeof(uint16_t) * static_cast<size_t>(codeCount)))
        return OCR_STATUS_BAD_POINTER;
    // A null list and a length of zero or less both end as codeCount 0, which the steps below take
    // as no restriction.
    if (!codes) codeCount = 0;
    // Option words of the thread, as text recognition sets them.
    t->classifier_a = !(categories & (1u << 29));
    // Bits 29 and 28 switch a classifier off rather than on. With both set no_classifier is true,
    // and the readiness test below has nothing to ask.
    t->classifier_b = !(categories & (1u << 28));
    t->no_classifier = !t->classifier_a && !t->classifier_b;
    if ((t->classifier_a && !ocr_classifier_ready(0, g.work->dictionaries)) ||
        (t->classifier_b && !ocr_classifier_ready(1, g.work->dictionaries)))
        return OCR_STAGE_API | OCR_DETAIL_FORMAT;
    // The upper half of the categories with bit 8 flipped, so the caller's bit 24 arrives
    // inverted: categories 0 give 0x100, and 0x01000000 gives 0.
    t->option_flags = static_cast<uint16_t>((categories >> 16) ^ 0x100u);
    // Keeps the low 16 bits and bit 19.
    t->category_mask = categories & 0x8ffffu;
    const BYTE mode = static_cast<BYTE>(options.mode & 0xff);
    t->direction = mode == 2 ? 0 : mode;
    const bool sjis = ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS && !(categories & kBitNoClassRestriction);
    if (sjis) {
        // Saved before the extra categories are merged in, so this field holds the mask as the
        // caller gave it.
        t->saved_categories = t->category_mask;
        ocr_set_class_flags(1, g.work);
    }
    // The box.
    const ocr_rect used = box ? *box : black_box(image);
    // A separate coding from the direction in the thread data: mode 1 is 2 here but stays 1 there,
    // and any other mode is 1 here.
    const int direction = mode == 1 ? 2 : 1;
    if (sjis) t->category_mask |= t->extra_categories;
    // The restriction, with the punctuation families under Shift-JIS.
    std::vector<uint16_t, ocr_allocator<uint16_t>> list;
    bool appended = false;
    try {
        if (codes && codeCount) {
            list.assign(codes, codes + codeCount);
            if (widen && ocr_encoding_mode == OCR_ENCODING_SHIFT_JIS) {
                // Either of the two codes brings in the whole family, so the recogniser may answer
                // with a code the caller did not list. The appended flag makes sure such answers
                // are folded back. Codes already present are simply repeated in the list.
                if (listed(codes, codeCount, 0x2c) || listed(codes, codeCount, 0x8143)) {
                    list.insert(list.end(), std::begin(kCommaFamily), std::end(kCommaFamily));
                    appended = true;
                }
                if (listed(codes, codeCount, 0x2d) || listed(codes, codeCount, 0x815d)) {
                    list.insert(list.end(), std::begin(kHyphenFamily), std::end(kHyphenFamily));
                    appended = true;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return OCR_STATUS_NO_MEMORY;
    }
    if (!list.empty()) {
        const ocr_dictionary_set* ds = g.work->dictionaries;
        int classes = ds->parts[0].class_count + ds->parts[1].class_count + ds->parts[2].class_count;
        // The restriction is built against the class codes of the three dictionary parts taken
        // together, hence the summed class count. Without a list the recogniser gets a null
        // restriction.
        g.restriction = apitools_make_code_restriction(list.data(), static_cast<int>(list.size()), ds->class_codes,
                                                       classes, g.work);
        if (!g.restriction) return OCR_STATUS_NO_MEMORY;
    }
    // Classify.
    ocr_candidate pairs[kWorkingPairs];
    // Placeholders fill the list beforehand, so entries that are not written do not hold stray
    // values.
    for (ocr_candidate& p : pairs) p = {0xfffe, 0xffff};
    if (info) *info = {};
    const int32_t stride = static_cast<int16_t>(image.resolution_and_stride >> 16);
    // Both ends are inclusive, so rows 10 to 41 give 32. Without a box the height is that of the
    // whole region, not of the black pixels found in it.
    const int hint = box ? used.bottom - used.top + 1 : OCR_POINT_Y(image.end) - OCR_POINT_Y(image.start) + 1;
    if (int d = ocr_recognize_char(&used, pairs, direction, image.bits, stride * 8, static_cast<int16_t>(image.height),
                                    wanted, hint, hint, g.restriction, 0, info, g.work)) {
        ocr_status s = static_cast<ocr_status>(d);
        return apitools_make_status(&s, OCR_STAGE_RECOGNITION);
    }
    apitools_free_code_restriction(g.restriction);
    // Cleared so that the guard does not free it a second time.
    g.restriction = nullptr;
    int count = wanted;
    if (appended) {
        const uint16_t comma = listed_head(codes, codeCount, 0x2c, 0x8143);
        const uint16_t hyphen = listed_head(codes, codeCount, 0x2d, 0x815d);
        for (int i = 0; i < count; ++i) {
            uint16_t& c = pairs[i].code;
            // A code the caller listed stays as it is, even when it belongs to a family. Only the
            // added ones are renamed: with 0x2c as the sole listed code, an answer of 0x8166
            // becomes 0x2c. Two entries can end up with the same code this way, since 0x27 becomes
            // 0x2c as well.
            if (listed(codes, codeCount, c)) continue;
            if (comma && in_family(kCommaFamily, c)) c = comma;
            else if (hyphen && in_family(kHyphenFamily, c)) c = hyphen;
        }
        count = ocr_pack_codes(pairs, count);
    }
    const int16_t region[4] = {static_cast<int16_t>(OCR_POINT_X(image.start)),
                               static_cast<int16_t>(OCR_POINT_Y(image.start)),
                               static_cast<int16_t>(OCR_POINT_X(image.end)), static_cast<int16_t>(OCR_POINT_Y(image.end))};
    if (sjis) {
        // A plain code list skips the correction, while a widened one gets it and has its result
        // checked against the list below.
        if (!codeCount || widen) {
            // An isolated character: nothing precedes it.
            g.work->charpost_prev_code = 0xffff;
            g.work->charpost_gbk_prev_code = 0xffff;
            ocr_correct_candidates(&used, region, pairs, &count, direction, hint, image.bits, stride * 8, g.work);
        }
        if (widen && codeCount) {
            uint16_t c = pairs[0].code;
            // The correction may put a code at the head that the caller did not ask for. It is
            // dropped, the rest move up one place and a placeholder fills the end. 0xffff and
            // 0xfffd are let through.
            if (count > 0 && c != 0xffff && c != 0xfffd && !listed(codes, codeCount, c)) {
                memmove(pairs, pairs + 1, sizeof(ocr_candidate) * static_cast<size_t>(kWorkingPairs - 1));
                pairs[kWorkingPairs - 1] = {0xfffe, 0xffff};
                --count;
            }
            // Placeholders are no candidates: with none left the answer is the reject.
            count = ocr_pack_codes(pairs, count);
            if (count <= 0) {
                pairs[0] = {0xffff, 10000};
                count = 1;
            }
        }
    }
    // The clamp also covers a capacity of 0, where the reject entry above has just raised the
    // count to 1.
    count = std::clamp(ocr_pack_codes(pairs, count), 0, wanted);
    for (int i = 0; i < count; ++i)
        out->candidates[i] = {search_line_map_symbol_code(pairs[i].code), pairs[i].distance};
    out->count = static_cast<int16_t>(count);
    // Pairs of code and distance for the confidence. A missing second candidate is given the
    // greatest distance, 0xffff.
    uint16_t firstTwo[4] = {count > 0 ? out->candidates[0].code : uint16_t(0xffff),
                            count > 0 ? out->candidates[0].distance : uint16_t(0xffff),
                            count > 1 ? out->candidates[1].code : uint16_t(0),
                            count > 1 ? out->candidates[1].distance : uint16_t(0xffff)};
    // Stored in thousandths: a confidence of 0.5 becomes 500. It is taken from the candidates as
    // they stand before the filter below.
    out->certainty = static_cast<int32_t>(tools_candidate_confidence(firstTwo) * 1000.0f);
    out->box = used;
    memcpy(out->region, region, sizeof region);
    apitools_filter_char_candidates(out->candidates, count, categories, codeCount ? codes : nullptr, codeCount, g.work);
    return 0;
}

// The thread's option words that the body sets, kept over the _1 forms.
struct option_words {
    uint16_t option_flags;
    uint32_t category_mask;
    BYTE direction;
    int32_t classifier_a, classifier_b, no_classifier;
    uint32_t extra_categories, saved_categories;
};
option_words save(const ocr_thread_data* t) {
    // The values are matched to the fields by position, so this order must follow the declaration.
    // Several neighbours share a type, and a swap would compile unnoticed.
    return {t->option_flags,  t->category_mask, t->direction,        t->classifier_a,
            t->classifier_b,  t->no_classifier, t->extra_categories, t->saved_categories};
}
void restore(ocr_thread_data* t, const option_words& w) {
    t->option_flags = w.option_flags;
    t->category_mask = w.category_mask;
    t->direction = w.direction;
    t->classifier_a = w.classifier_a;
    t->classifier_b = w.classifier_b;
    t->no_classifier = w.no_classifier;
    t->extra_categories = w.extra_categories;
    t->saved_categories = w.saved_categories;
}

ocr_status keeping_options(const ocr_image_args& image, const ocr_recog_options& options, const ocr_rect* box,
                           ocr_char_result* out, const uint16_t* codes, int32_t codeCount) {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    // The snapshot must come before recognize_chars, which overwrites these words. They are
    // restored for an error status just as for success.
    const option_words before = save(t);
    ocr_status s = recognize_chars(image, options, box, out, codes, codeCount, false, nullptr);
    restore(t, before);
    return s;
}

}  // namespace

// The plain form: no code list, and the thread's option words are not put back afterwards.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char(const ocr_image_args image, const ocr_recog_options options,
                                               const ocr_rect* box, ocr_char_result* out) try {
    return recognize_chars(image, options, box, out, nullptr, 0, false, nullptr);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_1(const ocr_image_args image, const ocr_recog_options options,
                                                 const ocr_rect* box, ocr_char_result* out) try {
    return keeping_options(image, options, box, out, nullptr, 0);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Restricts the answer to the given codes as they stand, without the punctuation families and
// without the Shift-JIS correction when the list has entries.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char3(const ocr_image_args image, const ocr_recog_options options,
                                                const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                int32_t codeCount) try {
    return recognize_chars(image, options, box, out, codes, codeCount, false, nullptr);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char3_1(const ocr_image_args image, const ocr_recog_options options,
                                                  const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                  int32_t codeCount) try {
    return keeping_options(image, options, box, out, codes, codeCount);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The only export that widens. The families are added under the Shift-JIS encoding alone; with
// another encoding the list is used as given.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char4(const ocr_image_args image, const ocr_recog_options options,
                                                const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                int32_t codeCount) try {
    return recognize_chars(image, options, box, out, codes, codeCount, true, nullptr);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_with_matching_info(const ocr_image_args image,
                                                                  const ocr_recog_options options, const ocr_rect* box,
                                                                  ocr_char_result* out, const uint16_t* codes,
                                                                  int32_t codeCount, ocr_matching_info* info) try {
    return recognize_chars(image, options, box, out, codes, codeCount, false, info);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
