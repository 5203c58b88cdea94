// Fuzz target over the table library's inputs from its callers: work images with regions and
// parameters (the image information and both ruled-line planes), KEISEN arrays converted to
// work lines and back, label maps of 1-bit images with the pixel-level operations, and dot
// removal over any rectangle. Every buffer is exactly as large as its description, so any
// read outside it is caught.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "O9iptablecore.h"
#include "cleandots.h"
#include "eklabeling.h"
#include "hrimageinfo.h"
#include "makehyouresult.h"
#include "memcorewrapper.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    int32_t i32() { return static_cast<int32_t>(u16() | (static_cast<uint32_t>(u16()) << 16)); }
    float f32() {
        const uint32_t v = static_cast<uint32_t>(i32());
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    void fill(std::vector<uint8_t>& v) {
        for (uint8_t& b : v) b = byte();
    }
};

void image_information(Reader& r) {
    const int w = 1 + r.byte() % 80, h = 1 + r.byte() % 80;
    std::vector<uint8_t> rgb(static_cast<size_t>((3 * w + 3) / 4 * 4) * h), grey(static_cast<size_t>((w + 3) / 4 * 4) * h),
        bits(static_cast<size_t>((w + 7) / 8) * h);
    HRREGION region{r.u16(), r.u16(), r.u16(), r.u16()};
    if (r.byte() & 1) region = HRREGION{static_cast<uint16_t>(region.x1 % (w + 2)), static_cast<uint16_t>(region.y1 % (h + 2)),
                                        static_cast<uint16_t>(region.x2 % (w + 4)), static_cast<uint16_t>(region.y2 % (h + 4))};
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, r.i32(), r.f32(), 5, r.i32() % 300);
    if (r.byte() & 1) param.window = r.i32() % 40;
    const bool whole = r.byte() & 1;
    r.fill(grey);
    r.fill(rgb);
    HRIMAGEINFO info{};
    if (hrimageinfo_build(&info, w, h, 0, whole ? nullptr : &region, rgb.data(), grey.data(), bits.data(), &param) != 0)
        return;
    std::vector<uint8_t> mask(static_cast<size_t>(info.stride8) * h);
    r.fill(mask);
    const int hw = info.half_width, hh = info.half_height;
    std::vector<int16_t> smoothed(static_cast<size_t>(hw) * hh);
    std::vector<int> sums(static_cast<size_t>(std::max(w, h)));
    std::vector<uint8_t> halfMarks(static_cast<size_t>((hw + 3) / 4 * 4) * hh), edge(static_cast<size_t>(info.stride8) * h);
    for (int d = 1; d <= 2; ++d) {
        const HRRECT area{r.i32() % 100, r.i32() % 100, r.i32() % 100, r.i32() % 100};
        uint8_t* plane = nullptr;
        hrimageinfo_ruled_line_niblack(&info, &area, r.byte() % 12, r.byte() % 12, r.byte() % 12, mask.data(), d,
                                       &plane);
        ocr_mem_free(plane, OCR_MEM_HERE);
        hrimageinfo_edge_plane(&info, &area, 0, r.byte() % 40, mask.data(), smoothed.data(), sums.data(),
                               halfMarks.data(), d, edge.data());
    }
    hrimageinfo_free(&info);
}

void ruled_lines(Reader& r) {
    const int n1 = r.byte() % 40, n2 = r.byte() % 40;
    std::vector<KEISEN> first(static_cast<size_t>(n1)), second(static_cast<size_t>(n2));
    for (KEISEN& k : first) k = KEISEN{static_cast<int16_t>(r.u16()), static_cast<int16_t>(r.u16()), static_cast<int16_t>(r.u16()),
                                       static_cast<int16_t>(r.u16()), r.i32(), r.f32()};
    for (KEISEN& k : second) k = KEISEN{static_cast<int16_t>(r.u16()), static_cast<int16_t>(r.u16()), static_cast<int16_t>(r.u16()),
                                        static_cast<int16_t>(r.u16()), r.i32(), r.f32()};
    int c1 = 0, c2 = 0;
    WORKKEISEN* w1 = nullptr;
    WORKKEISEN* w2 = nullptr;
    if (makehyouresult_keisen_to_work(n1, n1 ? first.data() : nullptr, n2, n2 ? second.data() : nullptr, &c1, &w1, &c2,
                                      &w2) != 0)
        return;
    // Indexes as the stages leave them: positions, some merged away, some moved (kept small).
    for (int i = 0; i < c1; ++i) w1[i].index = (r.byte() & 3) == 0 ? -1 : (r.byte() % 64);
    for (int i = 0; i < c2; ++i) w2[i].index = (r.byte() & 3) == 0 ? -1 : (r.byte() % 64);
    int hn = 0, vn = 0;
    KEISEN* hk = nullptr;
    KEISEN* vk = nullptr;
    makehyouresult_work_to_keisen(&hn, &hk, &vn, &vk, c1, w1, c2, w2, 1 + r.byte() % 8);
    makehyouresult_free_keisen(hk);
    makehyouresult_free_keisen(vk);
    ocr_mem_free(w1, OCR_MEM_HERE);
    ocr_mem_free(w2, OCR_MEM_HERE);
}

void label_map(Reader& r) {
    const int w = 1 + r.byte() % 70, h = 1 + r.byte() % 70, rowBytes = (w + 7) / 8 + r.byte() % 3;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * h), mask(static_cast<size_t>((w + 3) / 4 * 4) * h);
    const int x1 = r.i32() % 100, y1 = r.i32() % 100, x2 = r.i32() % 100, y2 = r.i32() % 100;
    const int include = r.byte(), keep = r.byte(), flags = r.byte();
    SetTableMaxLabel((flags & 0x80) ? r.byte() * 4 : 0);
    r.fill(bits);
    const bool masked = flags & 4;
    if (masked) r.fill(mask);
    LABELMAP map{};
    if (LabelImage(&map, w, h, bits.data(), rowBytes, x1, y1, x2, y2, masked ? mask.data() : nullptr, include, keep,
                   flags & 1, flags & 2) != 0 ||
        !map.labels) {
        LabelMapFree(&map);
        return;
    }
    for (int step = 0; step < 64 && r.at < r.size; ++step) {
        const int op = r.byte() % 9;
        const int x = r.byte() % w, y = r.byte() % h;
        int32_t* pixel = map.labels + y * w + x;
        int resultFlags = 0;
        switch (op) {
            case 0: LabelMapSetPixel(&map, pixel, x, y, static_cast<int32_t>(r.byte()) - 2, r.byte() % 4, r.byte() & 1); break;
            case 1: LabelMapMergeNeighbours(&map, pixel, r.byte() % 4, r.byte() % 4, &resultFlags, r.byte() & 1, r.byte() & 1); break;
            case 2: LabelMapRecolourNeighbours(&map, pixel, r.byte() % 4, r.byte() % 4); break;
            case 3: LabelMapResolve(&map); break;
            case 4: LabelMapFlatten(&map); break;
            case 5: LabelMapCompact(&map); break;
            case 6: LabelMapRecountItem(&map, static_cast<int32_t>(r.byte()) - 2); break;
            case 7:
                LabelMapSort(&map, [](const void* a, const void* b) {
                    return static_cast<const LABELITEM*>(a)->pixels - static_cast<const LABELITEM*>(b)->pixels;
                });
                break;
            default:
                // A stage marks an item merged, deleted or rejected.
                if (map.count > 0) map.items[r.byte() % map.count].label = static_cast<int32_t>(r.byte() % (map.count + 3)) - 2;
                break;
        }
        LabelMapFindRoot(&map, static_cast<int32_t>(r.byte()) - 2);
    }
    LabelMapFree(&map);
}

void dots(Reader& r) {
    const int w = 1 + r.byte() % 90, h = 1 + r.byte() % 60;
    std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8) * h);
    const int x1 = r.i32() % 120, x2 = r.i32() % 120, y1 = r.i32() % 80, y2 = r.i32() % 80;
    r.fill(bits);
    clean_isolated_dots(bits.data(), w, h, x1, x2, y1, y2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    switch (r.byte() % 4) {
        case 0: image_information(r); break;
        case 1: ruled_lines(r); break;
        case 2: label_map(r); break;
        default: dots(r); break;
    }
    return 0;
}
