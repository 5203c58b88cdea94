// The background-pattern remover's main flow: dark image, the three pattern images, their
// removal, small-component clean-up and the 1-bit destination.
#include <cstring>

#include "CopyGuard.h"
#include "FilterImage.h"
#include "win32/profile.h"

namespace {

// Turns an 8-bit or 24-bit page into a 1-bit page with its background pattern removed.
// TintCleanRun makes a grey copy, thresholds it into a dark image, and lets three detectors mark
// line and dot pattern from the same grey copy. Marked pixels are then cleared from the dark
// image, small leftovers are erased, and the rest is converted to 1 bit. The destination is
// assigned only after every step that can fail.
const char kSource[] = "V7kFormBwMain";

// Frees the working images on every return. The records start zeroed because an early return
// destroys some that were never created.
struct Images {
    ImageRecord g{}, k{}, lh{}, lv{}, dt{};
    ~Images() {
        for (ImageRecord* p : {&g, &k, &lh, &lv, &dt}) FreeImage(p);
    }
};

int threshold(const std::string& ini, const char* key, int def) {
    if (ini.empty()) return def;
    return static_cast<int>(GetPrivateProfileIntA("THRESHOLD", key, def, ini.c_str()));
}

// A null log makes each call a no-op. An error return between a pair leaves a Start entry without
// its End.
struct Steps {
    FilterModule* log;
    void operator()(bool start, const char* name, int line) const {
        if (!log) return;
        const std::string text = std::string(name) + (start ? " Start" : " End");
        log->TimeLine(start ? "[TIME_S1]" : "[TIME_E1]", kSource, line, text.c_str());
    }
};

// Both images must have the same size, since k's bounds index p too. Dark pixels lying under a
// mark are lost with the pattern.
void clear_where_marked(ImageRecord& k, const ImageRecord& p) {
    for (int32_t y = 0; y < k.height; ++y) {
        unsigned char* o = k.data + int64_t(y) * k.bytesPerLine;
        const unsigned char* s = p.data + int64_t(y) * p.bytesPerLine;
        for (int32_t x = 0; x < k.width; ++x) o[x] = s[x] != 255 ? 255 : o[x];
    }
}

}  // namespace

int TintCleanRun(const ImageRecord* source, ImageRecord* destination, const std::string& iniPath, FilterModule* log) {
    if (!source || !destination || (source->bpp != 8 && source->bpp != 24)) return FILTER_BAD_ARG;
    const int64_t rowBytes = int64_t(source->width) * (source->bpp / 8);
    // A row may be padded but not short: 100 pixels at 24 bits need at least 300 bytes.
    if (!source->data || source->width <= 0 || source->height <= 0 || source->bytesPerLine < rowBytes ||
        int64_t(source->width) * source->height > INT32_MAX)
        return FILTER_BAD_ARG;
    Images im;
    if (CreateImage_08u(source, &im.g) != 0) return FILTER_NO_MEMORY;
    if (source->bpp == 24)
        GetBrightness(source, &im.g);
    else
        for (int32_t y = 0; y < source->height; ++y)
            std::memcpy(im.g.data + int64_t(y) * im.g.bytesPerLine, source->data + int64_t(y) * source->bytesPerLine,
                        size_t(source->width));
    const ImageRecord& g = im.g;
    const Steps step{log};
    if (CreateImage_08u(&g, &im.k) != 0 || CreateImage_08u(&g, &im.lh) != 0 || CreateImage_08u(&g, &im.lv) != 0 ||
        CreateImage_08u(&g, &im.dt) != 0)
        return FILTER_NO_MEMORY;

    step(true, "V7kSimpleThGr", __LINE__);
    const int l = threshold(iniPath, "L", 95);
    for (int32_t y = 0; y < g.height; ++y) {
        const unsigned char* s = g.data + int64_t(y) * g.bytesPerLine;
        unsigned char* o = im.k.data + int64_t(y) * im.k.bytesPerLine;
        // With the default of 95, grey 94 becomes 16 (dark) and grey 95 becomes 255.
        for (int32_t x = 0; x < g.width; ++x) o[x] = s[x] < l ? 16 : 255;
    }
    step(false, "V7kSimpleThGr", __LINE__);

    step(true, "V7kGetCopyLineH", __LINE__);
    if (int rc = V7kGetCopyLineH(&g, &im.lh, threshold(iniPath, "M", 144), log)) return rc;
    step(false, "V7kGetCopyLineH", __LINE__);
    step(true, "V7kGetCopyLineV", __LINE__);
    if (int rc = V7kGetCopyLineV(&g, &im.lv, threshold(iniPath, "M", 144), log)) return rc;
    step(false, "V7kGetCopyLineV", __LINE__);
    step(true, "V7kGetCopyDot", __LINE__);
    if (int rc = V7kGetCopyDot(&g, &im.dt, l, 5, log)) return rc;
    step(false, "V7kGetCopyDot", __LINE__);

    step(true, "EraceCopyLine", __LINE__);
    // Clearing only ever writes 255, so the order of these three calls does not matter.
    clear_where_marked(im.k, im.lh);
    clear_where_marked(im.k, im.lv);
    clear_where_marked(im.k, im.dt);
    step(false, "EraceCopyLine", __LINE__);

    step(true, "EraseCopyDot_08u", __LINE__);
    // Runs after the clearing, which can cut dark shapes into specks. Box edges are inclusive, so
    // a 3 x 3 speck goes and a 4 x 1 one stays.
    for (int i = 0; i < 3; ++i)
        if (int rc = EraseCopyDot_08u(&im.k, 3)) return rc;
    step(false, "EraseCopyDot_08u", __LINE__);

    step(true, "GetBwImage", __LINE__);
    // Kept out of Images because its pixels pass to the caller and must outlive this call.
    ImageRecord bw{};
    if (CreateImage_01u(&g, &bw) != 0) return FILTER_NO_MEMORY;
    V7kGry2Bw(&im.k, &bw);
    *destination = bw;
    step(false, "GetBwImage", __LINE__);
    return FILTER_OK;
}
