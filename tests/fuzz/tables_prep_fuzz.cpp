// Fuzz target over the first engine's page preparation on any 1-bit page: labelling, the
// dotted-line search and label table, then in place of a pipeline the mask, segment, line
// and trace steps over every large component, and the noise deletion of the page. Every
// window and strip must stay inside the images; the candidate image may only hold pixels of
// the working image.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include <vector>

#include "O9iptablecore.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/labelling.h"
#include "srccmn/segments.h"
#include "srccmn/stroketrace.h"
#include "srctablemain/delnoise.h"
#include "srctablemain/formpipelines.h"
#include "srctablemain/sel_kk_getdata.h"
#include "srctablemain/sel_mask_new.h"
#include "tablesettings.h"

namespace {

uint8_t* work_area() {
    static std::vector<uint8_t> area(kLabelWorkBytes);
    return area.data();
}

std::vector<VLINE> tateSeen;
std::vector<HLINE> yokoSeen;

int32_t steps(FORM_PIPELINE_ARGS, int32_t* labelMap, uint8_t*, int32_t) {
    (void)imageA, (void)tateDir, (void)yokoDir, (void)yokoBoxes, (void)tateBoxes, (void)yokoSpans, (void)tateSpans;
    (void)linesOnly, (void)zero;
    *tables = nullptr;
    *tableCount = 0;
    tateSeen.assign(tate, tate + tateCount);
    yokoSeen.assign(yoko, yoko + yokoCount);
    work_width = width;
    work_height = height;
    gap_unit = dpi * 2 / 100;
    join_tolerance = dpi * 5 / 100;
    const size_t bytes = static_cast<size_t>(rowPixels / 8) * height;
    std::vector<uint8_t> candidate(bytes);
    std::vector<uint8_t> mask1(bytes + height + 8), mask2(bytes + height + 8);
    std::vector<int32_t> counts(width > height ? width : height);
    std::vector<HSEGMENT> h(kMaxSegments);
    std::vector<VSEGMENT> v(kMaxSegments);
    std::vector<VLINE> lines(kMaxLines);
    for (int32_t i = 1; i <= *labelCount; ++i) {
        const XYLABEL& r = (*labels)[i];
        if (r.x2 - r.x1 < 8 && r.y2 - r.y1 < 8) continue;
        memset(candidate.data(), 0, bytes);
        const int32_t member = i;
        if (sel_mask_new_yoko(&member, 1, labels, 20, imageB, candidate.data(), rowPixels, inf, frames, iso,
                              *labelCount, isoCount, examinedCount, mask1.data(), mask2.data(), height, labelMap,
                              0) != 0 ||
            sel_mask_new_tate(&member, 1, labels, 20, imageB, candidate.data(), rowPixels, inf, frames, iso,
                              *labelCount, isoCount, examinedCount, mask1.data(), mask2.data(), width, labelMap,
                              0) != 0)
            return 10;
        for (size_t k = 0; k < bytes; ++k)
            if (candidate[k] & ~imageB[k]) __builtin_trap();
        int32_t hn = 0, vn = 0, ln = 0;
        const int32_t bufferBytes = static_cast<int32_t>(counts.size() * 4);
        extract_hsegments(30, 2, &hn, &r, h.data(), candidate.data(), rowPixels / 8, counts.data(), bufferBytes);
        extract_vsegments(&r, 20, 1, v.data(), &vn, candidate.data(), rowPixels / 8, counts.data(), bufferBytes);
        for (int32_t k = 0; k < hn; ++k) {
            int32_t x, y, a, b, c;
            const HSEGMENT& s = h[k];
            count_trace_hstroke((s.x1 + s.x2) / 2, s.x2 + 40, (s.y1 + s.y2) / 2, s.y1 - 2, s.y2 + 2, &x, &y, 1,
                                gap_unit, imageB, rowPixels / 8, &a, &b, &c);
            trace_hstroke((s.x1 + s.x2) / 2, -40, (s.y1 + s.y2) / 2, s.y1 - 2, s.y2 + 2, &x, &y, -1, gap_unit,
                          imageB, rowPixels / 8);
        }
        for (int32_t k = 0; k < vn; ++k) {
            VSEGMENT& s = v[k];
            int32_t x, y, a, b, c;
            trace_vstroke(s.x1, s.x2, (s.x1 + s.x2) / 2, s.y1, s.y2 + 40, 1, &s.tracedEndX, &s.tracedEndY,
                          gap_unit, imageB, rowPixels / 8);
            count_trace_vstroke(0, s.x1, s.x2, (s.x1 + s.x2) / 2, s.y2, s.y1 - 40, -1, &s.tracedStartX,
                                &s.tracedStartY, gap_unit, imageB, rowPixels / 8, &a, &b, &c);
            (void)x, (void)y;
            s.trace = k % 3 ? 1 : 0;
        }
        if (build_vlines(vn, &ln, 0, v.data(), lines.data(), i & 1) == 0) absorb_vlines(ln, lines.data(), vn, v.data());
    }
    return 0;
}

}  // namespace

// Seeds: a 256 x 128 page (raw rows, framed) with dash chains both ways, a ruled table
// holding text, and specks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    std::string seed = {31, 127, 7};
    std::string page(32 * 128, '\0');
    auto set = [&](int x, int y) { page[y * 32 + x / 8] = static_cast<char>(page[y * 32 + x / 8] | (0x80 >> (x % 8))); };
    for (int d = 0; d < 6; ++d)
        for (int y = 4 + d * 18; y < 14 + d * 18; ++y)
            for (int x = 6; x < 9; ++x) set(x, y);
    for (int d = 0; d < 15; ++d)
        for (int x = 20 + d * 15; x < 30 + d * 15 && x < 250; ++x) set(x, 6), set(x, 7);
    for (int x = 30; x < 240; ++x) set(x, 20), set(x, 21), set(x, 120);
    for (int y = 20; y <= 120; ++y) set(30, y), set(239, y), set(130, y);
    for (int x = 40; x < 120; x += 4)
        for (int y = 40; y < 46; ++y) set(x, y), set(x + 1, y);
    for (int i = 0; i < 40; ++i) set((i * 37) % 250 + 2, (i * 53) % 120 + 4);
    std::ofstream(std::string(dir) + "/page", std::ios::binary) << seed + page;
    seed[2] = 3;
    std::ofstream(std::string(dir) + "/page-map", std::ios::binary) << seed + page;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int width = 8 * (1 + data[0] % 32);
    const int height = 1 + data[1] % 128;
    const uint8_t density = data[2];
    const size_t bytes = static_cast<size_t>(width / 8) * height;
    std::vector<uint8_t> page(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t v = data[3 + i % (size - 3)];
        page[i] = density & 1 ? v : static_cast<uint8_t>(v & (v >> 1) & density);
    }
    if (density & 2)  // a frame on the four edges
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x == 0 || y == 0 || x == width - 1 || y == height - 1) page[y * (width / 8) + x / 8] |= 0x80 >> (x % 8);
    set_table_params();
    set_table_switches();
    std::vector<uint8_t> work = page;
    XYLABEL* labels = static_cast<XYLABEL*>(ocr_mem_calloc(kLabelRecords, sizeof(XYLABEL), OCR_MEM_HERE));
    // Density bit 2: the fast labeller and the label table (slow: its areas are large and
    // zero-filled); otherwise the three-pass labeller and masks from its map.
    const bool table = density & 4;
    std::vector<int32_t> map(table ? 1 : static_cast<size_t>(width) * height);
    int32_t count = 0;
    const int32_t labelled =
        table ? lbefs_xy2(work.data(), nullptr, work_area(), width, 0, 0, width - 1, height - 1, &count, &labels)
              : newlb3_xy2(work.data(), map.data(), work_area(), width, 0, 0, width - 1, height - 1, &count, &labels);
    if (labelled < 0) {
        ocr_mem_free(labels, OCR_MEM_HERE);
        return 0;
    }
    form_pipelines().mono = steps;
    tateSeen.clear();
    yokoSeen.clear();
    SELHYOU* tables = nullptr;
    int32_t tableCount = 0;
    sel_kk_getdata(work.data(), work.data(), work.data(), width, height, 100, &labels, count, &tables, &tableCount, 0,
                   nullptr, 0, 0, table ? nullptr : map.data(), 0, table ? 0 : 1);
    ocr_mem_free(labels, OCR_MEM_HERE);

    // The page itself, narrower than its rows when density says so.
    page_width = width - (density >> 5) % 8;
    page_height = height;
    page_reduction = 1 + (density >> 4) % 2;
    uint8_t* reduced = nullptr;
    std::vector<uint8_t> full(static_cast<size_t>((page_width + 7) / 8) * height);
    for (int y = 0; y < height; ++y)
        memcpy(&full[y * ((page_width + 7) / 8)], &page[y * (width / 8)], (page_width + 7) / 8);
    if (delnoise(full.data(), static_cast<int32_t>(tateSeen.size()), static_cast<int32_t>(yokoSeen.size()),
                 tateSeen.data(), yokoSeen.data(), &reduced, 100, work_area(), nullptr) == 0)
        ocr_mem_free(reduced, OCR_MEM_HERE);
    return 0;
}
