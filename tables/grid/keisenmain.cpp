// KeisenMain and FreeKeisen: the ruled lines of an image as two KEISEN arrays.
#include <string.h>

#include "extractcell.h"
#include "ekcellline.h"
#include "formengine.h"
#include "memcorewrapper.h"
#include "tablemain2.h"
#include "tablesettings.h"
#include "tablethreads.h"

namespace {

// Owns all intermediate memory of one call, so an early return or an exception releases whatever
// had been allocated by then. The image buffers go last because info was built from them.
struct KeisenWork {
    uint8_t* rgb = nullptr;
    uint8_t* grey = nullptr;
    uint8_t* packed = nullptr;
    uint8_t* bin = nullptr;
    uint8_t* copy = nullptr;
    HRIMAGEINFO info{};
    int hc = 0, vc = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    ~KeisenWork() {
        extractcell_free_lines(h, v);
        hrimageinfo_free(&info);
        for (uint8_t* p : {copy, bin, packed, grey, rgb})
            if (p) ocr_mem_free(p, OCR_MEM_HERE);
    }
};

}  // namespace

// Returns 2 for refused arguments, 1 when memory runs out and 8 when the grey conversion fails;
// other codes come from the size check, the image build, the engine or the final conversion.
TABLECORE_EXPORT int WINAPI KeisenMain(const BYTE* bits, int width, int height, int dpi, const BITMAPINFO* header,
                                       const BYTE* pixels, int mode, const BITMAPINFO* dib, int corner1, int corner2,
                                       int dx, int dy, KEISEN** hlines, int* hcount, KEISEN** vlines, int* vcount) try {
    // The outputs are cleared before the remaining checks, so a later refusal leaves null arrays
    // and zero counts.
    if (!hlines || !hcount || !vlines || !vcount) return 2;
    *hlines = *vlines = nullptr;
    *hcount = *vcount = 0;
    const bool newPath = mode == 3;
    const bool image = header && pixels;
    // Only the low 16 bits count, as a signed value: 40000 becomes -25536 and is refused below.
    const int d = static_cast<int16_t>(dpi);
    const int size = tablemain2_size_status(width, height);
    if (!bits || size == 2 || d < 1) return 2;
    if (size) return size;
    // Only mode 3 can work from the 1-bit image alone; the other engine is also handed header and
    // pixels.
    if (!newPath && !image) return 2;
    if (image) {
        // The work image has the header's size, and the 1-bit image is of that size.
        const LONG hh = header->bmiHeader.biHeight < 0 ? -header->bmiHeader.biHeight : header->bmiHeader.biHeight;
        if (header->bmiHeader.biWidth != width || hh != height) return 2;
    }
    // With an image but no dib the corners are ignored; without an image they are required even if
    // dib is null.
    const bool regional = dib || !image;
    if (regional && !tablemain2_region_fits(corner1, corner2, width, height)) return 2;

    // The threads binding another call loaded is used only under a reference of this call's
    // own, and the settings are taken once for the whole call.
    const TableThreadsHeld threads;
    // The threads object is declared before the call settings and the work buffers, so it is
    // destroyed after them.
    TableSettings settings = table_settings_take();
    settings.threadsHeld = threads.held();
    const TableCallSettings call(settings);
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, d, -0.1, 5, 10);
    KeisenWork w;
    // Rows are padded to four bytes: a width of 101 gives 304 bytes for colour and 104 for grey.
    const size_t s24 = (static_cast<size_t>(width) * 3 + 3) / 4 * 4, s8 = (static_cast<size_t>(width) + 3) / 4 * 4;
    w.rgb = static_cast<uint8_t*>(ocr_mem_calloc(s24 * height, 1, OCR_MEM_HERE));
    w.grey = w.rgb ? static_cast<uint8_t*>(ocr_mem_calloc(s8 * height, 1, OCR_MEM_HERE)) : nullptr;
    if (!w.grey) return 1;
    BITMAPINFOHEADER rgbHeader, greyHeader;
    HRREGION region{};
    const HRREGION* analysed = nullptr;
    if (regional) {
        const uint32_t a = static_cast<uint32_t>(corner1), b = static_cast<uint32_t>(corner2);
        const int x1 = a & 0xFFFF, y1 = a >> 16, x2 = b & 0xFFFF, y2 = b >> 16;
        // Each corner packs x in the low and y in the high 16 bits. The region keeps its size and
        // its x offset within a group of eight: x 21 to 121 becomes 69 to 169, and y 30 to 80
        // becomes 64 to 114.
        region.x1 = static_cast<uint16_t>(x1 % 8 + 64);
        region.x2 = static_cast<uint16_t>(region.x1 + (x2 - x1));
        region.y1 = 64;
        region.y2 = static_cast<uint16_t>(64 + (y2 - y1));
        analysed = &region;
    }
    if (image && dib)
        tablemain2_crop_region(dib, corner1, corner2, dx, dy, 1, &rgbHeader, w.rgb, width, height);
    else if (image)
        dib_to_rgb24(&header->bmiHeader, pixels, &rgbHeader, w.rgb, width, height, 1);
    else
        bits_to_gray24(bits, width, height, &rgbHeader, w.rgb, width, height, 1, 1);
    if (!rgb24_to_gray8(&rgbHeader, w.rgb, &greyHeader, w.grey, 1)) return 8;

    const int k = tablemain2_old_reduction(d);
    page_width = width;
    page_height = height;
    page_dpi = d;
    page_reduction = k;
    const int outK = newPath ? 1 : k;
    int rc = hrimageinfo_build(&w.info, width, height, d, analysed, w.rgb, w.grey, bits, &param);
    if (rc) return rc;
    if (newPath) {
        rc = ExtractKeisen(&w.info, &w.hc, &w.h, &w.vc, &w.v);
    } else {
        // The binarization takes rows of exactly the width.
        w.packed = static_cast<uint8_t*>(ocr_mem_malloc(static_cast<size_t>(width) * height, OCR_MEM_HERE));
        if (!w.packed) return 1;
        // Drops the row padding: at width 101, each 104-byte grey row gives up its last 3 bytes.
        for (int y = 0; y < height; ++y)
            memcpy(w.packed + static_cast<size_t>(y) * width, w.grey + static_cast<size_t>(y) * s8, width);
        w.bin = tablemain1_binarize(w.packed, width, height);
        if (!w.bin) return 1;
        // The 1-bit rows are padded only to whole bytes, so a width of 101 takes 13 bytes.
        const size_t binSize = (static_cast<size_t>(width) + 7) / 8 * height;
        w.copy = static_cast<uint8_t*>(ocr_mem_malloc(binSize, OCR_MEM_HERE));
        if (!w.copy) return 1;
        memcpy(w.copy, w.bin, binSize);
        // The first engine reads neither its eleventh argument (the copy) nor the fifth.
        rc = ExtractOldKeisen(w.bin, w.copy, width, height, width, d, 1,
                              const_cast<BITMAPINFOHEADER*>(&header->bmiHeader), const_cast<BYTE*>(pixels), 0, width,
                              height, d, 1, &w.hc, &w.h, &w.vc, &w.v);
    }
    if (rc) return rc;
    // Fewer than two lines in either direction counts as success with no result: 5 horizontal and
    // 1 vertical still give null arrays and zero counts.
    if (w.hc < 2 || w.vc < 2) return 0;
    return makehyouresult_work_to_keisen(hcount, hlines, vcount, vlines, w.hc, w.h, w.vc, w.v, outK);
} catch (...) {
    // No exception crosses the export: a heap that runs out inside a container is the
    // call's memory failure.
    return 1;
}

// Releases an array handed out by KeisenMain; the horizontal and vertical arrays each need their
// own call.
TABLECORE_EXPORT void WINAPI FreeKeisen(KEISEN* lines) { makehyouresult_free_keisen(lines); }
