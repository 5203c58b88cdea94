/*
 * Binds two outside libraries at run time and uses them to score one character again from its grey
 * image. The handles and entry points live in one process-wide binding, which load fills, unload
 * clears and the other functions test before calling through it. Recognition crops the page to the
 * character, turns the crop into grey bytes, passes these with the binary image and the present
 * candidates to the classifier, and writes its answer back over the candidates.
 */
#include "ocr_gray_text.h"

#include "O9ipocrcore_recog.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bitmapinfoutil.h"
#include "globaldata.h"
#include "color/imghelper.h"
#include "memcorewrapper.h"
#include "ui/ui.h"
#include "win32/module.h"

ocr_gray_binding ocr_gray = {};

namespace {

const char kDualEigen[] = "DualEigen1.dll";
const char kImageBase[] = "ImageBase.dll";

template <class Fn>
Fn bind(HMODULE m, const char* name) {
    // A missing entry comes back as null; the load checks for that after binding everything.
    return plat::proc_cast<Fn>(GetProcAddress(m, name));
}

// The classifier's score x 50 truncated toward zero, low 16 bits; a score out of the
// integer range (or not a number) counts as 0.
uint16_t scaled_distance(float score) {
    const double v = static_cast<double>(score) * 50.0;
    const int64_t t = (v > -2147483648.0 && v < 2147483648.0) ? static_cast<int64_t>(v) : 0;
    // Negative scores wrap around: -1.0 becomes -50 and is stored as 65486.
    return static_cast<uint16_t>(t);
}

bool bit(uint32_t w, int n) { return (w >> n) & 1u; }

}  // namespace

void ocr_gray_text_unload() {
    // The release entry lies inside the classifier library, so it must run before that library is
    // freed. Clearing the binding afterwards makes a repeated unload harmless and stops later
    // calls through dead pointers.
    if (ocr_gray.release) ocr_gray.release();
    if (ocr_gray.image_base) FreeLibrary(ocr_gray.image_base);
    if (ocr_gray.dual_eigen) FreeLibrary(ocr_gray.dual_eigen);
    ocr_gray = {};
}

// Frees what a failed load bound; release belongs to a started classifier only.
static void drop_binding() {
    ocr_gray.release = nullptr;
    ocr_gray_text_unload();
}

uint32_t ocr_gray_text_load(uint32_t a1, uint32_t a2, uint32_t a3) {
    // Loading again first ends the earlier binding, so its classifier is released and its library
    // handles are not lost.
    ocr_gray_text_unload();
    ocr_gray.dual_eigen = LoadLibraryA(kDualEigen);
    if (!ocr_gray.dual_eigen) return 0x10016u;
    ocr_gray.image_base = LoadLibraryA(kImageBase);
    if (!ocr_gray.image_base) {
        drop_binding();
        return 0x10017u;
    }
    HMODULE d = ocr_gray.dual_eigen, i = ocr_gray.image_base;
    ocr_gray.init_MQDF = bind<gray_init_MQDF_fn>(d, "init_MQDF");
    ocr_gray.release = bind<gray_release_fn>(d, "release");
    ocr_gray.recogonechar = GetProcAddress(d, "recogonechar");
    ocr_gray.recogonechar_graybin1 = bind<gray_recogonechar_graybin1_fn>(d, "recogonechar_graybin1");
    ocr_gray.set_range_JP = bind<gray_set_range_JP_fn>(d, "set_range_JP");
    ocr_gray.Zoom = GetProcAddress(i, "Zoom");
    ocr_gray.EdgeImageExtraction_rate = GetProcAddress(i, "EdgeImageExtraction_rate");
    ocr_gray.StrokeGeneration = GetProcAddress(i, "StrokeGeneration");
    if (!ocr_gray.Zoom || !ocr_gray.EdgeImageExtraction_rate || !ocr_gray.StrokeGeneration) {
        drop_binding();
        MessageBoxA(nullptr, "ImageBase.dll loaded ok, but API not found!", "API not found!", MB_OK);
        return 0x10000u;
    }
    // The order of the tests matters: init_MQDF is called last, after every entry is known to be
    // present. A zero answer means the classifier did not start, and drop_binding then unloads
    // without calling release.
    if (!ocr_gray.init_MQDF || !ocr_gray.release || !ocr_gray.recogonechar || !ocr_gray.recogonechar_graybin1 ||
        !ocr_gray.set_range_JP || ocr_gray.init_MQDF(a1, a2, a3) == 0) {
        drop_binding();
        return 0x10000u;
    }
    return 0;
}

bool ocr_gray_text_ready() { return ocr_gray.recogonechar_graybin1 && ocr_gray.set_range_JP; }

int32_t ocr_gray_text_range_code(uint32_t w) {
    // The two early answers agree with the sum below: 0xffff gives 60 + 1, and 0x8ffff gives 60 +
    // 1 + 2.
    if (w == 0xffffu) return 61;
    if (w == 0x8ffffu) return 63;
    int32_t r = 0;
    if (w & 0x13ceu) r += 60;
    if (bit(w, 0)) r += 1;
    if (bit(w, 19)) r += 2;
    return r;
}

void ocr_gray_text_set_range(uint32_t w) {
    // Does nothing while no classifier is bound.
    if (!ocr_gray.set_range_JP) return;
    // Some flags join several category bits: 1 with 7, 2 with 8, and the last one bits 4, 5, 10
    // and 11.
    ocr_gray.set_range_JP(bit(w, 0), bit(w, 19), bit(w, 1) || bit(w, 7), bit(w, 2) || bit(w, 8), bit(w, 6),
                          (w & 0xc30u) != 0);
}

// The candidates array must hold at least ten pairs whatever count says, because a successful call
// writes ten back.
int ocr_gray_text_recognize_char(const BYTE* bits, int32_t binaryWidth, int32_t binaryHeight,
                                 const int32_t binaryRect[4], ocr_bitmap_image* gray, int /*factor*/,
                                 const int32_t grayRect[4], ocr_candidate* candidates, int count, int32_t* status,
                                 const void* mqdf, ocr_work_area* work) {
    count = std::max(0, std::min(count, OCR_GRAY_MAX_CANDIDATES));
    ocr_candidate local[35] = {};
    // At most ten pairs are taken from the caller. With a count of 15 the classifier gets ten real
    // pairs and five zero ones.
    memcpy(local, candidates, sizeof(ocr_candidate) * std::min(count, 10));
    *status = 8;
    const auto* h = gray && gray->bitmap ? reinterpret_cast<const BITMAPINFOHEADER*>(gray->bitmap) : nullptr;
    // This and the following early exits leave status at 8 and answer the distance the first
    // candidate already had.
    if (!h || !ocr_gray.recogonechar_graybin1) return local[0].distance;
    // A rectangle reaching past the page is clipped to it; nothing left, nothing to read.
    const LONG pageW = h->biWidth, pageH = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const LONG x1 = std::max<LONG>(grayRect[0], 0), y1 = std::max<LONG>(grayRect[1], 0);
    const LONG x2 = std::min<LONG>(grayRect[2], pageW), y2 = std::min<LONG>(grayRect[3], pageH);
    if (x2 <= x1 || y2 <= y1) return local[0].distance;
    gray->start_x = static_cast<uint16_t>(x1);
    gray->start_y = static_cast<uint16_t>(y1);
    // The rectangle's right and bottom are exclusive but the stored region is inclusive: a right
    // edge of 40 on a page 30 wide is clipped to 30 and stored as 29.
    gray->end_x = static_cast<uint16_t>(x2 - 1);
    gray->end_y = static_cast<uint16_t>(y2 - 1);
    BITMAPINFOHEADER* crop = bitmapinfoutil_crop(h, x1, y1, x2, y2);
    if (!crop) return local[0].distance;
    ocr_gray_char_image image{};
    image.width = crop->biWidth;
    // A negative height in a bitmap header marks top-down rows, so the sign is removed before it
    // is used as a size.
    image.height = crop->biHeight < 0 ? -crop->biHeight : crop->biHeight;
    image.gray = static_cast<BYTE*>(
        ocr_mem_malloc(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), OCR_MEM_HERE));
    if (image.gray) imghelper_extract_gray_region(image.gray, crop, 0, nullptr);
    // The crop is no longer needed once the grey bytes are extracted, and it is freed here whether
    // or not their allocation succeeded.
    ocr_mem_free(crop, OCR_MEM_HERE);
    if (!image.gray) return local[0].distance;
    image.bits = bits;
    image.binary_width = binaryWidth;
    image.binary_height = binaryHeight;
    memcpy(image.binary_rect, binaryRect, sizeof image.binary_rect);
    // Left and top stay 0 from the initialisation, so the classifier is given the whole crop.
    image.gray_rect[2] = image.width;
    image.gray_rect[3] = image.height;
    // Classification.
    *status = 0;
    ocr_gray_range_record rec{};
    ocr_gray_range_record* record = &rec;
    record->count = count;
    for (int i = 0; i < count; ++i) {
        record->codes[i] = local[i].code;
        record->scores[i] = static_cast<float>(local[i].distance);
    }
    // Without a work area or thread the category word is 0, which gives range code 0.
    record->range = ocr_gray_text_range_code(work && work->thread ? work->thread->category_mask : 0);
    int answer = ocr_gray.recogonechar_graybin1(
        image.gray, image.width, image.height, image.gray_rect[0], image.gray_rect[1], image.gray_rect[2],
        image.gray_rect[3], image.bits, image.binary_width, image.binary_height, image.binary_rect[0],
        image.binary_rect[1], image.binary_rect[2], image.binary_rect[3], mqdf, record);
    if (answer != 0) {
        *status = 8;
    } else {
        // The classifier may have changed the count in the record, so it is limited to the size of
        // the record's arrays before use.
        const int n = std::max(0, std::min<int>(record->count, OCR_GRAY_MAX_CANDIDATES));
        for (int i = 0; i < n; ++i) {
            // A distance that truncates to 0 is raised to 1: a score of 0.01 gives 0.5, then 0,
            // then 1.
            uint16_t d = scaled_distance(record->scores[i]);
            local[i] = {static_cast<uint16_t>(record->codes[i]), static_cast<uint16_t>(d ? d : 1)};
        }
        // If fewer than ten pairs came back, the rest of local still holds the old ones: with n =
        // 3 and ten candidates passed in, pairs 3 to 9 are unchanged.
        memcpy(candidates, local, sizeof(ocr_candidate) * 10);
    }
    ocr_mem_free(image.gray, OCR_MEM_HERE);
    // A classifier failure answers 0, unlike the early exits above, so callers should tell the
    // cases apart by status.
    return answer != 0 ? 0 : local[0].distance;
}

// The grey recogniser's load and unload exports; the two that recognise are in ocrapi_ex.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_ex(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t, uint32_t) try {
    // The first three words go unchanged to the classifier's init_MQDF; the last two are ignored.
    return ocr_gray_text_load(a1, a2, a3);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_ex(void) try {
    ocr_gray_text_unload();
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
