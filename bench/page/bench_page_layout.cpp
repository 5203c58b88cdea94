// The road's layout stage alone: the OCR engine's layout analysis of each bench page's binary
// page (as the road makes it), beside Leptonica's page regions of the same pixels.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "O9iptablecore.h"
#include "bench_page_name.h"
#include "page_gen.h"
#include "bench_road.h"
#include "page_road.h"
#include "win32/module.h"

namespace {

using namespace pageroad;
using LayoutFn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure**);
using FreeStructureFn = ocr_status(WINAPI*)(ocr_document_structure*, ocr_logical_structure*);

// The static is set on the first call and kept, null included, so every benchmark shares one road
// and a failed load is not tried again.
PageRoad* Road() {
    static std::unique_ptr<PageRoad> road = [] {
        return benchroad::MakeRoad("bench_page_layout");
    }();
    return road.get();
}

// The binary page as the road hands it over: a top-down 1-bit DIB, entry 0 white.
std::vector<uint8_t> Dib(const Image& im) {
    // Rows of a DIB are padded to whole 32-bit words: a width of 100 gives (100 + 31) / 32 * 4 =
    // 16 bytes.
    const size_t row = (size_t(im.width) + 31) / 32 * 4;
    // The 48 bytes are the 40-byte header and two 4-byte palette entries. The zero fill already
    // makes entry 1 black and clears the row padding.
    std::vector<uint8_t> dib(48 + row * im.height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = im.width;
    // A negative height marks the rows as top-down, which lets them be copied below in the image's
    // own order.
    h.biHeight = -im.height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biSizeImage = DWORD(row * im.height);
    h.biClrUsed = 2;
    std::memcpy(dib.data(), &h, sizeof h);
    std::memset(dib.data() + 40, 255, 3);
    // The shorter of the two row lengths bounds each copy, so neither the source row nor the DIB
    // row is overrun.
    for (int y = 0; y < im.height; ++y) std::memcpy(&dib[48 + row * y], im.row(y), std::min(row, size_t(im.stride)));
    return dib;
}

PIX* Pix(const Image& im) {
    PIX* p = pixCreate(im.width, im.height, 1);
    l_uint32* data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < im.height; ++y) {
        // Leptonica keeps pixels in 32-bit words with the leftmost pixel in the highest bit. Rows
        // are first copied as plain bytes, which leaves the bytes of each word reversed on a
        // little-endian machine until the swap after the loop.
        uint8_t* d = reinterpret_cast<uint8_t*>(data + size_t(y) * wpl);
        std::memcpy(d, im.row(y), std::min(size_t(wpl) * 4, size_t(im.stride)));
    }
    // Must come after all rows are in. It puts the bytes of each word in Leptonica's order, and
    // does nothing on a big-endian machine.
    pixEndianByteSwap(p);
    return p;
}

// Generates the page and runs the whole road on it, so callers do this before their timed loop.
// Failure is told only through error, which callers must test before using the image.
Image BinaryPage(const pagegen::PageOptions& o, std::string* error) {
    const pagegen::Page page = pagegen::MakePage(o);
    if (!page.error.empty()) {
        *error = page.error;
        return {};
    }
    PageRoad* road = Road();
    if (!road) {
        *error = "the road did not load";
        return {};
    }
    RoadResult r = road->Run(page.Scanned(), ScanPlace{page.truth.sensorX, page.truth.sensorY});
    if (r.reading.empty()) *error = "no binary page";
    // The image is a member of r, so without the move its pixels would be copied on return.
    return std::move(r.reading);
}

void BM_Layout(benchmark::State& st, pagegen::PageOptions o) {
    std::string error;
    const Image bin = BinaryPage(o, &error);
    // A page error leaves the module null and with it both function pointers, so the single test
    // below covers a failed page, library or export.
    HMODULE ocr = error.empty() ? LoadLibraryA("O9ipocrcore.dll") : nullptr;
    auto layout = ocr ? plat::proc_cast<LayoutFn>(GetProcAddress(ocr, "zuvo_ocr_layout_analysis")) : nullptr;
    auto release = ocr ? plat::proc_cast<FreeStructureFn>(GetProcAddress(ocr, "zuvo_ocr_free_document_structure")) : nullptr;
    if (!layout || !release) {
        st.SkipWithError(error.empty() ? "no layout export" : error.c_str());
        return;
    }
    // The image record below only points into this buffer, so it has to outlive the loop.
    std::vector<uint8_t> dib = Dib(bin);
    ocr_bitmap_image img{};
    img.bitmap = dib.data();
    img.resolution = uint16_t(bin.dpi);
    // The end coordinates are inclusive: a page 1654 pixels wide gives 1653. They are 16-bit
    // fields, so a side may not exceed 65536 pixels.
    img.end_x = uint16_t(bin.width - 1);
    img.end_y = uint16_t(bin.height - 1);
    const ocr_document_input input{&img, 0, 0};
    BYTE param[OCR_DOCUMENT_PARAM_MIN_SIZE] = {};
    param[9] = 4;
    uint32_t blocks = 0;
    for (auto _ : st) {
        ocr_document_structure* doc = nullptr;
        if (layout(&input, param, &doc) != 0 || !doc) {
            st.SkipWithError("layout analysis failed");
            break;
        }
        // The count is read before the release, as doc may not be touched afterwards. Releasing
        // inside the loop keeps memory flat over the iterations, and its cost is part of the
        // measured time.
        blocks = doc->block_count;
        release(doc, nullptr);
    }
    st.counters["blocks"] = blocks;
}

void BM_Leptonica_Regions(benchmark::State& st, pagegen::PageOptions o) {
    std::string error;
    const Image bin = BinaryPage(o, &error);
    if (!error.empty()) {
        st.SkipWithError(error.c_str());
        return;
    }
    // Converted once outside the loop, so only the region analysis and the freeing of its masks
    // are timed.
    PIX* pix = Pix(bin);
    for (auto _ : st) {
        // Each iteration receives three new masks and must destroy them, or memory would grow with
        // the iteration count.
        PIX *hm = nullptr, *tm = nullptr, *tb = nullptr;
        pixGetRegionsBinary(pix, &hm, &tm, &tb, nullptr);
        pixDestroy(&hm);
        pixDestroy(&tm);
        pixDestroy(&tb);
    }
    pixDestroy(&pix);
}

}  // namespace

int main(int argc, char** argv) {
    setMsgSeverity(L_SEVERITY_NONE);
    for (const pagegen::PageOptions& o : pagegen::BenchPages()) {
        const std::string kind = benchroad::PageName(o);
        benchmark::RegisterBenchmark(("BM_Layout/" + kind).c_str(), BM_Layout, o)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Leptonica_Regions/" + kind).c_str(), BM_Leptonica_Regions, o)
            ->Unit(benchmark::kMillisecond);
    }
    // Initialize takes the library's own flags out of argv; whatever is left counts as
    // unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
