// Character erasure and the ruled-line candidate stage on pages of any content: a small
// page of the fuzzer's grey values (and a 1-bit page taken from them) at any resolution.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "ekcandidate.h"
#include "ekerasechar.h"

// Draws one small page from the input in colour, grey and 1-bit form, then runs character erasure
// and the candidate search on it. The first four bytes set width, height, resolution and ink
// threshold. The search takes the maps and flags handed to EraseChar, so it runs only once that
// succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int w = 8 + data[0] % 120, h = 8 + data[1] % 120, dpi = 60 + data[2] * 2, cut = data[3];
    data += 4, size -= 4;
    // Grey and colour rows are padded to four bytes, 1-bit rows to whole bytes: w = 9 gives 12, 28
    // and 2.
    const int s8 = (w + 3) / 4 * 4, s24 = (3 * w + 3) / 4 * 4, bpr = (w + 7) / 8;
    std::vector<uint8_t> grey(static_cast<size_t>(s8) * h, 255), rgb(static_cast<size_t>(s24) * h, 255),
        bits(static_cast<size_t>(bpr) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Counts by w, not by stride, so row padding uses up no input and stays 255.
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint8_t v = size ? data[i % size] : 255;
            grey[static_cast<size_t>(y) * s8 + x] = v;
            memset(&rgb[static_cast<size_t>(y) * s24 + 3 * x], v, 3);
            // Ink is strictly darker than cut, so cut = 0 leaves this page blank.
            if (v < cut) bits[static_cast<size_t>(y) * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, dpi, -0.1, 5, 10);
    HRIMAGEINFO info{};
    if (hrimageinfo_build(&info, w, h, dpi, nullptr, rgb.data(), grey.data(), bits.data(), &param) != 0) return 0;
    KEISENPARAM kp;
    InitKeisenParam(&kp, &info.param);
    KEISENAREA area{};
    std::vector<uint8_t> flags(static_cast<size_t>(s8) * h);
    LABELMAP chars{}, page{}, hMap{}, vMap{};
    if (InitKeisenArea(&area, &info) == 0 && EraseChar(&info, rgb.data(), &chars, &page, flags.data(), &kp) == 0) {
        WORKKEISEN dot{};
        dot.x1 = 1, dot.y1 = static_cast<uint16_t>(h / 2), dot.x2 = static_cast<uint16_t>(w - 2);
        dot.y2 = dot.y1, dot.score = 80;
        ExtractKeisenCandidate(&info, &chars, &hMap, &vMap, &dot, 1, &dot, 1, &kp, &area, flags.data());
    }
    // Also reached when a stage fails, hence the zeroed structures above.
    LabelMapFree(&hMap);
    LabelMapFree(&vMap);
    LabelMapFree(&chars);
    LabelMapFree(&page);
    FreeKeisenArea(&area);
    hrimageinfo_free(&info);
    return 0;
}
