// Fuzz target: the first byte picks the reader. 0: the bytes as the filter's ini file, read
// at load. Otherwise bytes 1-2 give width and height and the rest the pixels of a picture
// handed to the 1-bit labellers, the grey labeller and the neighbourhood filters.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FilterImage.h"
#include "FilterSettings.h"
#include "Labeling.h"
#include "win32/paths.h"

namespace {

// The file is rewritten for each input, then a FilterModule is built on it with two integer keys
// and asked for a pair of time lines.
void settings(const uint8_t* data, size_t size) {
    // The initializer runs on the first call alone, so one temporary folder serves the whole
    // process and the root is set before the first map_path. The folder name is static because the
    // exit handler captures nothing and still has to name it.
    static const std::string root = [] {
        char tmpl[] = "/tmp/modules_fuzz_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        static std::string folder = dir;
        std::atexit([] { std::filesystem::remove_all(folder); });
        plat::set_root(folder);
        return folder;
    }();
    {
        // In a fresh root the folder for C:\F does not exist yet, so the first open fails; the
        // folders are then made and the same stream opened again. The enclosing block closes the
        // stream, which flushes the bytes before the module is constructed.
        std::ofstream f(plat::map_path("C:\\F\\Fuzz.ini"), std::ios::binary | std::ios::trunc);
        if (!f) {
            std::filesystem::create_directories(plat::map_path("C:\\F"));
            f.open(plat::map_path("C:\\F\\Fuzz.ini"), std::ios::binary | std::ios::trunc);
        }
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    int32_t a = 0, b = 0;
    // The keys hold the addresses of a and b, so both must outlive the module. The 2 in the config
    // is the number of entries here and must change with them.
    const FilterSettingKey keys[] = {{"PROCESS", "THRESH_SAT", 100, &a}, {"PROCESS", "THRESH_BRT", 150, &b}};
    const FilterModuleConfig config = {"O9ipFuzz.dll", "Fuzz.ini", "Fuzz.log", keys, 2, 54, nullptr};
    FilterModule m(config, "C:\\F\\O9ipFuzz.dll");
    m.TimeLine("[TIME_S1]", "c:\\a\\b.cpp", 1, "x");
    m.TimeLine("[TIME_E1]", "c:\\a\\b.cpp", 2, "y");
}

void pictures(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int w = 1 + data[1] % 96, h = 1 + data[2] % 96;
    data += 3;
    size -= 3;
    // Indexes wrap round the input, so a short one still fills every buffer: with three bytes
    // left, byte(7) is data[1]. With none left every value is 0.
    auto byte = [&](size_t i) { return size ? data[i % size] : uint8_t(0); };
    // 1 bit, rows padded to 4 bytes.
    const int line = (w + 31) / 32 * 4;
    std::vector<unsigned char> bits(size_t(line) * h);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = byte(i);
    CABitmap src, map;
    src.Attach({bits.data(), line * h, 1, w, h, line});
    // Left and top run from -2 to two short of the modulus-wide end, right and bottom from 0 to w
    // + 3 and h + 3, so the rectangle can cross the edges or be inverted.
    RECT r{LONG(byte(0) % (w + 4)) - 2, LONG(byte(1) % (h + 4)) - 2, LONG(byte(2) % (w + 4)), LONG(byte(3) % (h + 4))};
    LabelInfo info{};
    if (LabelingImage_01u(&src, &map, &r, &info) == 0) FreeLabelInfo(&info);
    ImageRecord rec{bits.data(), 1, 0, w, h, line, line * h, 300, 300, 0, 0, w - 1, h - 1};
    EraseMinDot_01u(&rec, byte(4) % 8);
    // 8 bits, unpadded.
    std::vector<unsigned char> grey(size_t(w) * h), out(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = byte(i + 7);
    ImageRecord g{grey.data(), 8, 0, w, h, w, w * h, 300, 300, 0, 0, w - 1, h - 1};
    // The copy keeps the geometry and swaps only the pixel pointer, so the filters get a separate
    // output buffer of the same size.
    ImageRecord o = g;
    o.data = out.data();
    Median_08u(&g, &o, byte(5) % 5);
    Gaussian3x3(&g, &o);
    ImageRecord shrunk{};
    if (ShrinkImage_08u(&g, &shrunk, 1 + byte(6) % 7) == 0) FreeImage(&shrunk);
    SearchAmiArea_08u(&o, byte(7) % 9);
    std::vector<int32_t> labels(size_t(w) * h), counts(size_t(w) * h + 1);
    const int n = LabelingScan8(w, h, grey.data(), labels.data(), counts.data());
    // The extra element keeps the vector from being empty when the scan returns 0 labels.
    std::vector<LabelBox> boxes(size_t(n) + 1);
    LabelBoxes8(w, h, labels.data(), n, boxes.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The settings reader gets the bytes without the selector; the picture reader gets them with
    // it, which is why it takes its sizes from data[1] and data[2].
    if (data[0] == 0)
        settings(data + 1, size - 1);
    else
        pictures(data, size);
    return 0;
}
