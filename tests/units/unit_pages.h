// Pages in the host stand-in for the unit tests, and a plug-in folder under the test root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "O9ipCommonTest.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace unittest {

inline PageInfo page_info(int side, uint32_t colourMode = 8) {
    PageInfo i{};
    i.size = sizeof(PageInfo);
    i.side = int8_t(side);
    i.colourMode = colourMode;
    return i;
}

// A page with one image of the given depth; pixel bytes follow a pattern seeded by `seed`.
inline O9ipPage make_page(const PageInfo& info, int bpp, int width, int height, int resolution, int seed = 0,
                          bool blank = false) {
    const O9ipPage p = o9test::create_page(&info);
    const int line = (width * bpp + 7) / 8;
    std::vector<unsigned char> pixels(size_t(line) * height, 0xFF);
    if (!blank)
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + seed);
    o9test::set_image(p, 0, bpp, width, height, resolution, pixels.data(), line);
    return p;
}

inline std::vector<unsigned char> image_bytes(O9ipPage page) {
    PageImageInfo d{};
    if (!o9test::get_image(page, 0, &d) || !d.data) return {};
    return std::vector<unsigned char>(d.data, d.data + d.imageSize);
}

// A plug-in folder below the root; its Windows spelling is what the units see.
struct PluginFolder {
    std::string linux;
    std::string windows;
    explicit PluginFolder(const std::string& root) : linux(root + "/plugin") {
        std::filesystem::create_directories(linux);
        windows = plat::unmap_path(linux);
    }
    void link(const std::string& target, const std::string& name) const {
        std::filesystem::create_symlink(target, linux + "/" + name);
    }
};

}  // namespace unittest
