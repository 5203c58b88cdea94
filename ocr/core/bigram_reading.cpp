// The two-way reading of the bigram direction choice: each direction read by the engine's own
// text body, tallied and chosen by the bigram steps.
#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "recognition/bigram.h"

// Reads the image once in the direction set by the options, fetches only the characters and
// tallies their codes. On success the character array belongs to the caller; on failure there is
// none to free.
int bigram_read_and_score(const ocr_image_args* image, const ocr_recog_options* options, int32_t widthHint,
                          int32_t heightHint, const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                          void* cutSlot, double* mean, int* separators, int* characters, ocr_result* result,
                          ocr_text_info* info) {
    ocr_status rc =
        ocrapi_recognize_text(image, options, info, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot, 0);
    if (rc) return int(rc);
    *result = ocr_result{};
    result->char_count = info->char_count;
    // At least one record is allocated, so an empty reading is not taken for a memory failure.
    result->chars = static_cast<ocr_result_char*>(
        ocr_mem_calloc(info->char_count ? info->char_count : 1, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!result->chars) return 1;
    rc = zuvo_ocr_result(result);
    if (rc) {
        ocr_mem_free(result->chars, OCR_MEM_HERE);
        result->chars = nullptr;
        result->char_count = 0;
        return int(rc);
    }
    // The smaller of the two counts is used, so the tally stays inside the array allocated from
    // the summary's count.
    const bigram_tally t = bigram_tally_codes(result->chars, std::min<uint32_t>(result->char_count, info->char_count));
    *mean = t.mean;
    *separators = t.separators;
    *characters = t.characters;
    return 0;
}

// Reads the image twice, first into the vertical result and then into the horizontal one, and lets
// the two tallies decide. Both readings stay with the caller, whichever is picked.
int bigram_choose_reading(const ocr_image_args* image, const ocr_recog_options* options, int32_t widthHint,
                          int32_t heightHint, const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                          void* cutSlot, ocr_result* horizontalResult, ocr_text_info* horizontalInfo,
                          ocr_result* verticalResult, ocr_text_info* verticalInfo, ocr_status* status,
                          ocr_work_area* work) {
    *status = 0;
    ocr_recog_options o = *options;
    // The bit is flipped in a local copy, so the caller's options keep their value.
    o.categories ^= 1u << 24;
    ocr_thread_data* t = work ? work->thread : nullptr;
    const uint16_t savedOptions = t ? t->option_flags : 0;
    const uint32_t savedCategories = t ? t->category_mask : 0;
    // The thread's words are restored on every return.
    auto restore = [&] {
        if (t) {
            t->option_flags = savedOptions;
            t->category_mask = savedCategories;
        }
    };
    double mean[2] = {0, 0};
    int seps[2] = {0, 0}, chars[2] = {0, 0};
    bool none[2] = {false, false};
    ocr_result* results[2] = {verticalResult, horizontalResult};
    ocr_text_info* infos[2] = {verticalInfo, horizontalInfo};
    for (int pass = 0; pass < 2; ++pass) {
        // Only the low byte of the mode changes between passes, 1 for vertical and 0 for
        // horizontal.
        o.mode = (o.mode & ~0xFFu) | (pass == 0 ? 1u : 0u);
        const int rc = bigram_read_and_score(image, &o, widthHint, heightHint, codes, codeCount, cutRequest, cutSlot,
                                             &mean[pass], &seps[pass], &chars[pass], results[pass], infos[pass]);
        // A low half of 8 does not end the choice: the pass is marked as having no reading and
        // goes into the comparison that way. Any other code stops at once with -1 and is passed
        // out through status.
        if (rc && (rc & 0xFFFF) != 8) {
            *status = ocr_status(rc);
            restore();
            return -1;
        }
        none[pass] = rc != 0;
    }
    // The thread's words are put back only after both passes, not between them.
    restore();
    bigram_tally tallies[2];
    for (int pass = 0; pass < 2; ++pass) tallies[pass] = {mean[pass], seps[pass], chars[pass], none[pass]};
    return bigram_pick_direction(tallies[0], tallies[1]);
}
