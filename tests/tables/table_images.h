// Work images for the table tests: the three images of the image information made from one
// drawn form, in the row layouts the engine takes.
#pragma once

#include <stdint.h>

#include <vector>

#include "form_render.h"
#include "hrimageinfo.h"

namespace tabletest {

struct WorkImages {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb, grey, bits;

    explicit WorkImages(const formtest::FormCanvas& page)
        : width(page.width()), height(page.height()), rgb(page.bgr24()), grey(page.grey8()), bits(page.bits1()) {}

    int build(HRIMAGEINFO* info, int dpi = 200, const HRREGION* region = nullptr, double k = -0.1) const {
        HRIMAGEPARAM p;
        hrimageinfo_init_param(&p, dpi, k, 5, 10);
        return hrimageinfo_build(info, width, height, dpi, region, rgb.data(), grey.data(), bits.data(), &p);
    }
};

}  // namespace tabletest
