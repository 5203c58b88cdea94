// Rectangles of a caller's structure measured on its page: the input gives a small packed
// bitmap, a mask of its own size and scale, and rectangles with measurement types and
// colour-addition modes. Every rectangle is clipped to the image and the mask before a
// pixel is read. The same rectangles are cut out of the page and the mask with margins, are
// searched for stamps as components of the page, and the first one is the region of the
// page's text and sub-pixel images.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "colorreconstruction.h"
#include "cutoutselection.h"
#include "dibutil.h"
#include "getcolor.h"
#include "memcorewrapper.h"
#include "recognizedocument_binarize.h"
#include "removestampimage.h"
#include "fuzz_bytes.h"

namespace {

using reader = fuzz_bytes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    const uint8_t seeds[][24] = {
        {3, 20, 12, 1, 0, 2, 0, 2, 0, 17, 0, 9, 0, 0, 3, 1, 0, 1, 0, 30, 0, 30, 0, 2},
        {2, 9, 9, 2, 0, 0xFF, 0xFF, 0, 0, 4, 0, 4, 0, 2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0, 33, 5, 1, 0, 1, 0, 1, 0, 31, 0, 4, 0, 1, 0, 5, 0, 5, 0, 6, 0, 6, 0, 3},
    };
    for (size_t i = 0; i < sizeof seeds / sizeof seeds[0]; ++i)
        std::ofstream(std::string(dir) + "/rects" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(seeds[i]), sizeof seeds[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    static const WORD kDepths[4] = {1, 4, 8, 24};
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biBitCount = kDepths[in.byte() & 3];
    h.biWidth = 1 + in.byte() % 48;
    h.biHeight = 1 + in.byte() % 48;
    h.biPlanes = 1;
    h.biXPelsPerMeter = 11811;
    const int u = 1 + in.byte() % 3;  // the mask's scale
    const size_t palette = dibutil_get_color_count(&h);
    const size_t stride = dibutil_row_stride(&h);
    std::vector<uint8_t> block(40 + 4 * palette + stride * size_t(h.biHeight));
    memcpy(block.data(), &h, 40);
    for (size_t i = 40; i < block.size(); ++i) block[i] = in.byte();
    const BITMAPINFOHEADER* image = reinterpret_cast<const BITMAPINFOHEADER*>(block.data());

    const int mw = (h.biWidth - 1) * u + 1, mh = (h.biHeight - 1) * u + 1;
    const int mstride = (mw + 31) / 32 * 4;
    std::vector<BYTE> bits(size_t(mstride) * size_t(mh));
    for (BYTE& b : bits) b = in.byte();
    ocr_image_args mask{};
    mask.resolution_and_stride = OCR_IMAGE_WORD(300, mstride);
    mask.height = mh;
    mask.bits = bits.data();

    std::vector<ocr_cc_rect> components;
    while (in.n >= 9) {
        const int x1 = in.word(), y1 = in.word(), x2 = in.word(), y2 = in.word();
        const uint8_t how = in.byte();
        components.push_back(ocr_cc_rect{uint16_t(components.size() + 1), uint16_t(x1), uint16_t(y1), uint16_t(x2),
                                         uint16_t(y2), 0, 0});
        int r, g, b, none;
        getcolor_measure(&mask, image, x1, y1, x2, y2, &r, &g, &b, how & 3, &none);
        if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) abort();
        // The colour-addition entry takes points of 16-bit coordinates.
        BYTE out[3];
        static const int kModes[] = {0, 1, 2, 3, 11, 12, 7};
        addcolorlimit_measure_area(image, &mask, &mask, &mask, OCR_POINT(x1, y1), OCR_POINT(x2, y2),
                                   kModes[(how >> 2) % 7], out);
        // Selections reach past the page; margins are the table bridge's own small ones.
        const int v = how & 15, l = (how >> 4) & 7, rr = how >> 7;
        const uint32_t s1 = uint32_t(x1) & 1023, t1 = uint32_t(y1) & 1023, s2 = uint32_t(x2) & 1023,
                       t2 = uint32_t(y2) & 1023;
        BYTE* cut = nullptr;
        int cw = 0, ch = 0;
        if (cutoutbinimginselectionarea_cut_out(mask.bits, mw, mh, &cut, &cw, &ch, s1, t1, s2, t2, v, l, rr) == 0)
            ocr_mem_free(cut, OCR_MEM_HERE);
        if (h.biBitCount == 24) {
            cutout_header_block hb{};
            BYTE* pixels = nullptr;
            if (cutoutcolorimginselectionarea2_cut_out(image, block.data() + 40, &hb, &pixels, s1, t1, s2, t2, v, l, rr,
                                                       how & 1) == 0)
                ocr_mem_free(pixels, OCR_MEM_HERE);
        }
    }
    ocr_stamp_box* stamps = nullptr;
    if (removestampimage_find_candidates(image, &mask, components.data(), int32_t(components.size()), &stamps) == 0)
        ocr_mem_free(stamps, OCR_MEM_HERE);
    if (!components.empty()) {
        const ocr_cc_rect& c = components[0];
        ocr_image_args request{};
        request.resolution_and_stride = OCR_IMAGE_WORD(100 + (c.x1 & 511), 0);
        request.start = OCR_POINT(c.x1 & 63, c.y1 & 63);
        request.end = OCR_POINT(c.x2 & 63, c.y2 & 63);
        ocr_image_args sub{}, text{};
        ocr_text_image_param param{};
        int made = 0;
        if (recognizedocument_binarize_page(&request, image, nullptr, &sub, &param, &made, &text, 1, c.x1 & 1) == 0) {
            for (ocr_image_args* a : {&sub, &text}) {
                ocr_mem_free(const_cast<BYTE*>(a->bits), OCR_MEM_HERE);
                ocr_mem_free(a->rects, OCR_MEM_HERE);
            }
        }
        // a text block of the page into the sub-pixel image
        ocr_image_args out{};
        int32_t m = 0;
        if (recognizedocument_make_subpixel_text_image(&request, image, &out, &m, 0) == 0) {
            ocr_text_image_param p{};
            p.magnification = m;
            recognizedocument_binarize_text_block(image, &out, &p, request.start, request.end, c.y1 & 1, 300);
            ocr_mem_free(const_cast<BYTE*>(out.bits), OCR_MEM_HERE);
            ocr_mem_free(out.rects, OCR_MEM_HERE);
        }
    }
    return 0;
}
