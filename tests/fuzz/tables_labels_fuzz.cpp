// Fuzz target over the first engine's labelling of caller images: newlb_xy2_api and the
// fast labeller on any image and rectangle (bad ones included), checked against each
// other, then the label table with its nested search over the labelled image.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/lbl.h"

namespace {

uint8_t* work_area() {
    static std::vector<uint8_t> area(0x3000000);
    return area.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int width = 8 * (1 + data[0] % 24);  // a multiple of 8 for the label table
    const int height = 1 + data[1] % 96;
    auto coord = [&](int i, int limit) {
        const int v = static_cast<int8_t>(data[i]);
        return v < -100 ? 40000 : (v % (limit + 2));  // some outside, some negative, some huge
    };
    const int x1 = coord(2, width), y1 = coord(3, height), x2 = coord(4, width), y2 = coord(5, height);
    const uint8_t density = data[6];
    const size_t bytes = static_cast<size_t>(width / 8) * height;
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t v = data[7 + i % (size - 7)];
        image[i] = density & 1 ? v : static_cast<uint8_t>(v & (v >> 1) & density);
    }
    static std::vector<XYLABEL> records(0x80000), records2(0x80000);
    XYLABEL* rec = records.data();
    XYLABEL* rec2 = records2.data();
    // The height is no argument: rows past it are the caller's fault, so keep y2 inside.
    const int yEnd = y2 < height ? y2 : 0;
    const bool valid = x1 >= 0 && y1 >= 0 && x2 >= x1 && yEnd >= y1 && x2 < width;
    std::vector<int32_t> map(valid ? static_cast<size_t>(x2 - x1 + 1) * (yEnd - y1 + 1) : 1);
    int32_t count = -7, count2 = -7;
    const int a = newlb_xy2_api(image.data(), map.data(), work_area(), width, x1, y1, x2, yEnd, &count,
                                &rec);
    const int b = lbefs_xy2(image.data(), nullptr, work_area(), width, x1, y1, x2, yEnd, &count2, &rec2);
    if (a != b || (a >= 0 && memcmp(records.data() + 1, records2.data() + 1, a * sizeof(XYLABEL)) != 0))
        __builtin_trap();
    for (size_t i = 0; a > 0 && i < map.size(); ++i) {
        const int k = map[i];
        const int x = x1 + static_cast<int>(i % (x2 - x1 + 1)), y = y1 + static_cast<int>(i / (x2 - x1 + 1));
        if (k < 0 || k > a || (k && (x < records[k].x1 || x > records[k].x2 || y < records[k].y1 || y > records[k].y2)))
            __builtin_trap();
    }

    // The label table of the whole image.
    int32_t n = 0;
    if (lbefs_xy2(image.data(), nullptr, work_area(), width, 0, 0, width - 1, height - 1, &n, &rec) < 0) return 0;
    const size_t m = static_cast<size_t>(n) + 1;
    std::vector<LBLINF> inf(m);
    std::vector<LBLNEAR> near(m);
    std::vector<LBLISO> iso(m);
    std::vector<LBLFRAME> frames(m);
    static std::vector<LBLITEM> items(kLabelItems);
    static std::vector<XYLABEL> inner(kInnerRecords);
    static std::vector<int32_t> mapArea(kSearchMapEntries), lines(kSearchMapEntries);
    std::vector<int32_t> others(m), contained(m), order(m), area(m);
    lbl_order = order.data();
    lbl_area = area.data();
    XYLABEL* in = inner.data();
    int32_t isoCount = 0, examined = 0;
    const std::vector<uint8_t> before = image;
    const int rc = lbl(image.data(), nullptr, mapArea.data(), lines.data(), work_area(), width, height, n, &rec, &in,
                       inf.data(), near.data(), iso.data(), frames.data(), items.data(), others.data(),
                       contained.data(), &isoCount, &examined);
    if (image != before || (rc == 0 && isoCount + examined != n)) __builtin_trap();
    for (LBLNEAR& e : near) ocr_mem_free(e.list, OCR_MEM_HERE);
    for (LBLFRAME& f : frames) ocr_mem_free(f.items, OCR_MEM_HERE);  // filled ones, also after a failure
    lbl_order = lbl_area = nullptr;
    return 0;
}
