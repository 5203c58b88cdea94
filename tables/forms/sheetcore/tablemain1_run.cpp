// TableMain1: the page brought to a 1-bit working image, labelled, handed to the table data
// preparation, and the accepted tables turned into the caller's result.
#include <string.h>

#include "O9iptablecore.h"
#include "O9ipbincore.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/keptblocks.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/labelling.h"
#include "srctablemain/s_stretchimg.h"
#include "srctablemain/sel_kk_getdata.h"
#include "tablememory.h"
#include "tablesettings.h"
#include "win32/module.h"

namespace {

constexpr int32_t kMaxSide = 32767;  // the labellers' boxes and the result are 16-bit

// The result's coordinates are working-image coordinates (up to the working size itself: a
// cell's or a frame's outer edge lies one past the last pixel) multiplied by the stretch
// factor and then by the grey factor; all of them must fit the int16 fields.
bool result_fits(int64_t workSide, int64_t f, int64_t t) { return workSide * f * t <= kMaxSide; }

// make_gray_image writes every byte of the reduced page for these depths only.
bool grey_writes_all(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

TableMain1Stages default_stages() { return TableMain1Stages{lbefs_xy2, newlb3_xy2, sel_kk_getdata}; }

TableMain1Stages stages = default_stages();

// The work areas of one run, released on every path.
struct RunAreas {
    uint8_t* grey = nullptr;
    uint8_t* pageA = nullptr;
    uint8_t* pageB = nullptr;
    uint8_t* work = nullptr;
    int32_t* map = nullptr;
    void* scratch = nullptr;
    void* area = nullptr;
    XYLABEL* labels = nullptr;

    void release_labelling_scratch() {
        ocr_mem_free(scratch, OCR_MEM_HERE);
        scratch = nullptr;
        kept_block_give(KeptBlock::LabelWork, area);
        area = nullptr;
    }
    ~RunAreas() { release_all(); }
    void release_all() {
        release_labelling_scratch();
        kept_block_give(KeptBlock::LabelMap, map);
        kept_block_give(KeptBlock::Grey, grey);
        kept_block_give(KeptBlock::PageA, pageA);
        kept_block_give(KeptBlock::PageB, pageB);
        ocr_mem_free(work, OCR_MEM_HERE);
        ocr_mem_free(labels, OCR_MEM_HERE);
        grey = pageA = pageB = work = nullptr;
        map = nullptr;
        labels = nullptr;
    }
};

}  // namespace

TableMain1Stages& tablemain1_stages() { return stages; }
void tablemain1_reset_stages() { stages = default_stages(); }

namespace {

// The binarized page into `page` ((width + 7) / 8 bytes a row), or false. `page` is null
// when the caller asks for a block of the engine allocator (answered through *made).
bool binarize_grey(const uint8_t* grey, int32_t width, int32_t height, uint8_t** made, uint8_t* page) {
    if (!grey || width <= 0 || height <= 0) return false;
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    const size_t image = stride * static_cast<size_t>(height);
    if (image > 0xFFFFFFFFu - 40 - 1024) return false;  // the header's image size is 32-bit
    HMODULE library = LoadLibraryA(BINCORE_LIBRARY_NAME);
    if (!library) return false;
    auto binarize = plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(
        GetProcAddress(library, "Niblack_DeltaG_NoizeRemove_fast"));
    auto release = plat::proc_cast<FreeBinImgFn>(GetProcAddress(library, "FreeBinImg"));
    bool done = false;
    uint8_t* bitmap = nullptr;
    if (binarize && release) bitmap = static_cast<uint8_t*>(kept_block_take(KeptBlock::Bitmap, 40 + 1024 + image));
    if (bitmap) {
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(image);
        memcpy(bitmap, &header, sizeof header);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD q = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
            memcpy(bitmap + 40 + 4 * i, &q, sizeof q);
        }
        uint8_t* pixels = bitmap + 40 + 1024;
        // The rows' padding is part of what the binarizer is given: zero, as in a fresh bitmap.
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * stride;
            memcpy(row, grey + static_cast<size_t>(y) * width, width);
            memset(row + width, 0, stride - static_cast<size_t>(width));
        }
        char* out = nullptr;
        int pitch = 0;
        const int rc = binarize(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap), pixels, 5, -0.1f, 8.0f, 8.0f, 6,
                                &out, &pitch, 0, 0, width - 1, height - 1);
        const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
        if (rc == 0 && out && pitch > 0 && static_cast<size_t>(pitch) >= rowBytes) {
            if (!page) page = *made = static_cast<uint8_t*>(ocr_mem_malloc(rowBytes * height, OCR_MEM_HERE));
            if (page) {
                for (int32_t y = 0; y < height; ++y)
                    memcpy(page + y * rowBytes, out + static_cast<size_t>(y) * pitch, rowBytes);
                done = true;
            }
        }
        if (out) release(out);
        kept_block_give(KeptBlock::Bitmap, bitmap);
    }
    FreeLibrary(library);
    return done;
}

}  // namespace

uint8_t* tablemain1_binarize(const uint8_t* grey, int32_t width, int32_t height) {
    uint8_t* page = nullptr;
    return binarize_grey(grey, width, height, &page, nullptr) ? page : nullptr;
}

TABLECORE_EXPORT int WINAPI TableMain1(BYTE* imageA, BYTE* imageB, int width, int height, int, int dpi,
                                       HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels, int,
                                       int, int, int, int labelMode, int linesOnly) try {
    if (!result) return 8;
    const bool greyInput = header != nullptr && pixels != nullptr;
    const int16_t given = static_cast<int16_t>(dpi);
    int32_t t = 1;
    int16_t runDpi = given;
    if (greyInput) {
        // A negative height is a top-down bitmap of that many rows.
        const int64_t rows = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
        if (header->biWidth <= 0 || rows == 0) return 8;
        // The result is in the bitmap's own pixels: a bitmap whose coordinates do not fit is
        // refused before any reduction.
        if (header->biWidth > kMaxSide || rows > kMaxSide) return 8;
        t = tablemain1_grey_factor(given);
        const int64_t w = (static_cast<int64_t>(header->biWidth) - 1 + t) / t;
        const int64_t h = (rows - 1 + t) / t;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        runDpi = static_cast<int16_t>(given / t);
    } else {
        if (!imageA || !imageB || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 8;
    }
    const int32_t rowBytes = (width + 7) / 8;
    int32_t workHeight = 0;
    int32_t workBytes = 0;
    const StretchBand band = s_stretch_band(runDpi);
    s_stretch_size(band, height, rowBytes, &workHeight, &workBytes);
    if (!result_fits(static_cast<int64_t>(workBytes) * 8, band.factor, t) || !result_fits(workHeight, band.factor, t))
        return 8;

    RunAreas run;
    if (greyInput) {
        const size_t greySize = static_cast<size_t>(width) * height;
        run.grey = static_cast<uint8_t*>(kept_block_take(KeptBlock::Grey, greySize));
        if (!run.grey) return 1;
        // The reduction writes every byte for the depths it reads; the others expect zeros.
        if (!grey_writes_all(header->biBitCount)) memset(run.grey, 0, greySize);
        make_gray_image(header, pixels, run.grey, width, height, t);
        const size_t pageSize = static_cast<size_t>(rowBytes) * height;
        run.pageA = static_cast<uint8_t*>(kept_block_take(KeptBlock::PageA, pageSize));
        if (!run.pageA) return 1;
        uint8_t* unused = nullptr;
        if (!binarize_grey(run.grey, width, height, &unused, run.pageA)) return 1;
        run.pageB = static_cast<uint8_t*>(kept_block_take(KeptBlock::PageB, pageSize));
        if (!run.pageB) return 1;
        memcpy(run.pageB, run.pageA, pageSize);
        imageA = run.pageA;
        imageB = run.pageB;
    }

    const STRETCHIMG page = {static_cast<int16_t>(height), static_cast<int16_t>(rowBytes), runDpi, imageB};
    int32_t W = 0;
    int32_t H = 0;
    int32_t workDpi = 0;
    int32_t f = 1;
    const int32_t stretched = s_stretchimg(&page, &W, &H, &run.work, &workDpi, &f, 0);
    if (stretched != 0) return stretched;

    page_reduction = f;
    page_width = width;
    page_height = height;
    page_dpi = runDpi;
    set_table_params();
    set_table_switches();

    const bool threePass = !greyInput && labelMode == 2;
    if (threePass) {
        // The labeller writes the first W x H entries; the rest, read through the padded
        // row length, stays zero.
        const size_t entries = static_cast<size_t>((W + 7) / 8) * H * 8;
        const size_t written = static_cast<size_t>(W) * H;
        run.map = static_cast<int32_t*>(kept_block_take(KeptBlock::LabelMap, entries * sizeof(int32_t)));
        if (!run.map) return 1;
        memset(run.map + written, 0, (entries - written) * sizeof(int32_t));
    } else {
        run.scratch = ocr_mem_malloc(kLabelScratchBytes, OCR_MEM_HERE);
        if (!run.scratch) return 1;
    }
    // The labellers' work area (48 MB, of which a page touches a part) is kept from call to
    // call: having the system map and clear it afresh cost a layout analysis a tenth of its time.
    run.area = kept_block_take(KeptBlock::LabelWork, kLabelWorkBytes);
    if (!run.area) return 1;
    // The labellers write every record up to the count they answer, and nothing past it is
    // read; record 0's box, which no labeller writes, is zero.
    run.labels = static_cast<XYLABEL*>(ocr_mem_malloc(kLabelRecords * sizeof(XYLABEL), OCR_MEM_HERE));
    if (!run.labels) return 1;
    memset(&run.labels[0], 0, sizeof(XYLABEL));

    const int32_t rowPixels = (W + 7) / 8 * 8;
    int32_t count = 0;
    const int32_t labelled =
        threePass ? stages.labelWithMap(run.work, run.map, run.area, rowPixels, 0, 0, W - 1, H - 1, &count, &run.labels)
                  : stages.labelFast(run.work, run.scratch, run.area, rowPixels, 0, 0, W - 1, H - 1, &count,
                                     &run.labels);
    run.release_labelling_scratch();
    if (labelled < 0 || count < 0 || count >= static_cast<int32_t>(kLabelRecords)) return 8;
    for (int32_t i = 1; i <= count; ++i) run.labels[i].aux = 0;

    SELHYOU* tables = nullptr;
    int32_t tableCount = 0;
    const int32_t prepared = stages.prepare(imageA, imageB, run.work, W, H, workDpi, &run.labels, count, &tables,
                                            &tableCount, 0, run.grey, greyInput ? width : 0,
                                            greyInput ? height : 0, run.map, linesOnly, threePass ? 1 : 0);
    run.release_all();
    if (prepared == 10) return 1;
    if (prepared != 0) return 8;
    return tablemain1_assemble(tables, tableCount, f, keepEmpty, t, result);
} catch (...) {
    // No exception crosses the export: a heap that runs out inside a container is the
    // call's memory failure.
    return 1;
}

TABLECORE_EXPORT int WINAPI TableMain(BYTE* imageA, BYTE* imageB, int width, int height, int unused5, int dpi,
                                      HYOUALL* result, int keepEmpty, BITMAPINFOHEADER* header, BYTE* pixels,
                                      int unused11, int unused12, int unused13, int unused14, int labelMode) {
    return TableMain1(imageA, imageB, width, height, unused5, dpi, result, keepEmpty, header, pixels, unused11,
                      unused12, unused13, unused14, labelMode, 0);
}
