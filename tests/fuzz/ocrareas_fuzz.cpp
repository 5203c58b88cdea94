// The per-area steps of colour documents on a caller's page: a small 1-bit page, an area
// region that may reach past it, hint rectangles anywhere, cell frame lines, and what the
// recognition answers, all taken from the input; the labelling, segmentation and table
// detection are the engine's own. Every step must
// stay inside the page and its own buffers and release what it made.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "layout_services.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "textcolor.h"

namespace {

// The reading hooks have no context argument, so they reach the current input through this
// pointer. Their reads and those of the main function advance one shared stream: how often the
// engine calls a hook decides which bytes the later steps see.
fuzz_bytes* g_in = nullptr;

// Clears its outputs first, so a failure or an empty answer leaves null records and a zero count.
// Otherwise the array comes from ocr_mem_calloc and is handed over to the caller.
ocr_status recognize(const ocr_image_args*, int, uint32_t, uint32_t, textcolor_recognition_hook hook,
                     ocr_result_char** records, int32_t* count, int* read) {
    *records = nullptr;
    *count = 0;
    *read = g_in->byte() & 1;
    const uint8_t status = g_in->byte();
    // A set top bit means failure, with the low four bits as the code: 0x85 returns 0x40005.
    if (status & 0x80) return 0x40000u | (status & 0xF);
    const int n = g_in->byte() % 6;
    if (!n) return 0;
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(size_t(n), sizeof(ocr_result_char), OCR_MEM_HERE));
    for (int i = 0; i < n; ++i) {
        ocr_result_char& c = (*records)[i];
        const uint8_t code = g_in->byte();
        // Low bytes are folded onto two special codes so that they turn up often: 0 to 39 give 10,
        // 40 to 59 give 0xFFFE, and 70 stays 70.
        c.candidates[0].code = code < 40 ? 10 : code < 60 ? 0xFFFE : code;
        // Corners are full 16-bit values in no particular order, so a box may lie off the page or
        // be inverted. Braced lists are evaluated left to right, which keeps the byte order fixed.
        c.box = {g_in->uword(), g_in->uword(), g_in->uword(), g_in->uword()};
        c.cut_box = {uint16_t(g_in->byte()), uint16_t(g_in->byte()), uint16_t(g_in->byte()), uint16_t(g_in->byte())};
    }
    *count = n;
    // The hook runs only after the records and the count are complete, and not at all for a failed
    // or empty answer.
    if (hook) hook(*records, *count);
    return 0;
}

// Reuses the answer above without a hook. It returns 1 only for a zero status with records
// present; in the other cases nothing was allocated, so there is nothing to release.
int handwriting(const ocr_image_args* region, ocr_result_char** records, int32_t* count) {
    int read = 0;
    return recognize(region, 0, 0, 0, nullptr, records, count, &read) == 0 && *records;
}

// The text recognition answers from the input (the target has no dictionaries); the
// labelling, segmentation and detection are the engine's.
const textcolor_reading_hooks kReading = {recognize, handwriting};

int go_on(void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Installed before the seed folder is looked up, because the hooks are needed even when no
    // seeds are written.
    textcolor_set_reading_hooks(&kReading);
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // The bytes follow the reading order of the fuzz entry. The first seed gives a 48 x 31 page at
    // 300 dpi, a region from (2, 2) to (62, 27), one hint rectangle and flags 0xFF; the second
    // gives a 108 x 91 page whose region ends at 255.
    const uint8_t seeds[][32] = {
        {40, 30, 0, 2, 2, 60, 25, 1, 3, 3, 20, 20, 0xFF, 0x0F, 0xF0, 0xAA, 0x55, 1, 0, 2, 5, 5, 20, 9, 1, 1, 70, 0, 0, 0, 9, 9},
        {100, 90, 1, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    };
    for (size_t i = 0; i < sizeof seeds / sizeof seeds[0]; ++i)
        std::ofstream(std::string(dir) + "/area" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(seeds[i]), sizeof seeds[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    g_in = &in;
    const int width = 8 + in.byte() % 120, height = 1 + in.byte() % 100;
    const int dpi = (in.byte() & 1) ? 400 : 300;
    const int stride = (width + 31) / 32 * 4;
    // The far corner is an offset from the near one, so the region is never inverted, yet it can
    // reach 510 and may lie wholly outside the page.
    const int x1 = in.byte(), y1 = in.byte(), x2 = x1 + in.byte(), y2 = y1 + in.byte();
    std::vector<ocr_rect> hints(in.byte() % 4);
    for (ocr_rect& r : hints) r = {uint16_t(in.byte()), uint16_t(in.byte()), uint16_t(in.byte()), uint16_t(in.byte())};
    const uint8_t flags = in.byte();
    ocr_doc_rule frames[4]{};
    // Each rule is at most 7 wide and up to 255 tall, which makes upright lines.
    for (ocr_doc_rule& f : frames) {
        f.x1 = uint16_t(in.byte()), f.y1 = uint16_t(in.byte());
        f.x2 = uint16_t(f.x1 + in.byte() % 8), f.y2 = uint16_t(f.y1 + in.byte());
    }
    std::vector<BYTE> bits(size_t(stride) * size_t(height));
    // The loop may stop before the page is full; the pixels it does not reach stay zero.
    for (size_t i = 0; i < bits.size() && in.n > 40; ++i) bits[i] = in.byte();

    ocr_image_args img{};
    img.resolution_and_stride = OCR_IMAGE_WORD(dpi, stride);
    img.height = height;
    img.bits = bits.data();
    img.start = OCR_POINT(x1, y1);
    img.end = OCR_POINT(x2, y2);
    img.rects = hints.empty() ? nullptr : hints.data();
    img.rect_count = int32_t(hints.size());

    ocr_doc_area* area = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
    area->rect = {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    // Only the address is used, as a non-null owner; the frames are attached together with it or
    // not at all.
    static int owner;
    if (flags & 1) {
        area->owner = &owner;
        for (int k = 0; k < 4; ++k) area->frames[k] = &frames[k];
    }
    ocr_document_params params{};
    params.size = 40;
    params.reading_mode = BYTE(in.byte() % 6);
    // The low three steps are always on. Flags 0xFF give 0x217.
    params.steps = 7u | ((flags & 2) ? 0x200u : 0u) | ((flags & 4) ? 0x10u : 0u);
    params.progress = (flags & 8) ? go_on : nullptr;

    uint32_t stop = 0;
    tablefigurecolor_extract(nullptr, &img, &params, area, &stop, nullptr, nullptr, nullptr, (flags >> 4) % 3);
    textblockcolor_extract(nullptr, &img, &params, area, flags & 0x10, nullptr, 0);
    // Runs after both extractions, over whatever blocks the shared area then holds.
    for (uint32_t i = 0; i < area->block_count; ++i)
        textcolor_read_block(&img, 1 + int(in.byte() % 3), &params, area->blocks[i]);

    // The block list goes while the area still exists. The rules themselves are on the stack, so
    // only the arrays hung on them are freed, and the area last.
    recognizedocument_free_block_list(area);
    for (ocr_doc_rule& f : frames) ocr_mem_free(f.areas, OCR_MEM_HERE);
    ocr_mem_free(area, OCR_MEM_HERE);
    return 0;
}
