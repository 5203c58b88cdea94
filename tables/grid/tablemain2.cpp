// TableMain2: a page region's ruled lines, cells and grid appended as one table, through
// the new extraction (mode 3) or the first engine's (other modes).
#include "tablemain2.h"

#include <string.h>

#include <string>

#include "adjustkeisen.h"
#include "extractcell.h"
#include "ekcellline.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "tablememory.h"
#include "tablesettings.h"
#include "win32/module_file.h"

namespace {

// The threads library for the length of a call, looked for only in this library's own
// folder (found from an address inside it, not from a module name).
class CallThreads {
public:
    CallThreads() {
        const std::string file = plat::module_file_of(reinterpret_cast<const void*>(&tablemain2_reduction));
        const size_t cut = file.find_last_of("\\/");
        if (cut == std::string::npos) return;
        loaded_ = ocr_pthread_load(file.substr(0, cut + 1).c_str()) == 1;
    }
    bool held() const { return loaded_; }
    ~CallThreads() {
        // Only a reference this call took is given back.
        if (loaded_) ocr_pthread_unload();
    }
    CallThreads(const CallThreads&) = delete;
    CallThreads& operator=(const CallThreads&) = delete;

private:
    bool loaded_ = false;
};

struct Corners {
    int x1, y1, x2, y2;
};

Corners unpack(int c1, int c2) {
    const uint32_t a = static_cast<uint32_t>(c1), b = static_cast<uint32_t>(c2);
    return Corners{static_cast<int>(a & 0xFFFF), static_cast<int>(a >> 16), static_cast<int>(b & 0xFFFF),
                   static_cast<int>(b >> 16)};
}

int ceil_div(int a, int k) { return (a + k - 1) / k; }

}  // namespace

// Shared with KeisenMain.
int tablemain2_size_status(int width, int height) {
    if (width < 1 || height < 1) return 2;
    // The result's coordinates are int16 in the image's pixels.
    if (width > 32767 || height > 32767) return 8;
    return 0;
}

// The region with its 64-pixel frame inside an image of width x height.
bool tablemain2_region_fits(int c1, int c2, int width, int height) {
    const Corners r = unpack(c1, c2);
    if (r.x2 < r.x1 || r.y2 < r.y1) return false;
    return (r.x1 % 8) + (r.x2 - r.x1) + 128 <= width - 1 && (r.y2 - r.y1) + 128 <= height - 1;
}

// The enlarged crop of a region out of a bitmap and where its first pixel lands in a work
// image of reduction k.
void tablemain2_crop_region(const BITMAPINFO* dib, int c1, int c2, int dx, int dy, int k, BITMAPINFOHEADER* outHeader,
                            uint8_t* out, int outWidth, int outHeight, HRRECT* written, uint8_t* grey) {
    const Corners r = unpack(c1, c2);
    const int bw = dib->bmiHeader.biWidth;
    const int bh = dib->bmiHeader.biHeight < 0 ? -dib->bmiHeader.biHeight : dib->bmiHeader.biHeight;
    HRRECT crop;
    crop.x1 = r.x1 + dx - 20 > 0 ? r.x1 + dx - 20 : 0;
    crop.x2 = r.x2 + dx + 20 < bw - 1 ? r.x2 + dx + 20 : bw - 1;
    crop.y1 = r.y1 + dy - 20 > 0 ? r.y1 + dy - 20 : 0;
    crop.y2 = r.y2 + dy + 20 < bh - 1 ? r.y2 + dy + 20 : bh - 1;
    const int m = r.x1 + dx - crop.x1 - (r.x1 % 8), n = r.y1 + dy - crop.y1;
    const int tx = k - m + 63, ty = k - n + 63;
    // Integer division rounding down also below zero.
    const auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    crop_dib_to_rgb24(dib, crop, floor_div(tx, k), floor_div(ty, k), outHeader, out, outWidth, outHeight, k, written,
                      grey);
}

namespace {

// The call's grid: emptied on every exit but that of a table appended to a caller's grid.
struct GridHold {
    GRIDINFO* grid;
    bool own;
    bool keep = false;
    GridHold(GRIDINFO* g, bool isOwn) : grid(g), own(isOwn) { memset(grid, 0, sizeof *grid); }
    ~GridHold() {
        if (!keep || own) extractcell_release_grid(grid);
    }
    GridHold(const GridHold&) = delete;
    GridHold& operator=(const GridHold&) = delete;
};

// Everything one call holds, released on every exit.
struct Work {
    uint8_t* rgb = nullptr;
    uint8_t* grey = nullptr;
    uint8_t* bits = nullptr;  // own reduced 1-bit image, or null
    size_t rgbSize = 0, greySize = 0, bitsSize = 0;
    HRIMAGEINFO info{};
    int hc = 0, vc = 0, cc = 0, fc = 0;
    WORKKEISEN* h = nullptr;
    WORKKEISEN* v = nullptr;
    WORKCELL* cells = nullptr;
    HYOUFRAME* frames = nullptr;
    ~Work() {
        extractcell_free_frames(fc, frames);
        extractcell_free_cells(cc, cells);
        extractcell_free_lines(h, v);
        hrimageinfo_free(&info);
        table_block_give(bits, bitsSize);
        table_block_give(grey, greySize);
        table_block_give(rgb, rgbSize);
    }
};

// Zeroes the bytes of an image (rows of `stride` bytes, `pixel` bytes a pixel) outside the
// inclusive rectangle of pixels written (all of them when it is empty), row padding included.
void zero_around(uint8_t* image, size_t stride, int pixel, int height, const HRRECT& written) {
    if (written.x1 > written.x2 || written.y1 > written.y2) {
        memset(image, 0, stride * static_cast<size_t>(height));
        return;
    }
    memset(image, 0, stride * static_cast<size_t>(written.y1));
    const size_t head = static_cast<size_t>(pixel) * written.x1, tail = static_cast<size_t>(pixel) * (written.x2 + 1);
    for (int y = written.y1; y <= written.y2; ++y) {
        uint8_t* row = image + stride * static_cast<size_t>(y);
        memset(row, 0, head);
        memset(row + tail, 0, stride - tail);
    }
    memset(image + stride * static_cast<size_t>(written.y2 + 1), 0, stride * static_cast<size_t>(height - 1 - written.y2));
}

int new_extraction(Work& w, BYTE* image, int width, int height, int d, int k, bool colour, const BITMAPINFO* dib,
                   int c1, int c2, int dx, int dy) {
    const Corners r = unpack(c1, c2);
    const int wd = d / k;
    int fw = width, fh = height;
    if (colour) {
        fw = 8 * (r.x2 / 8 - r.x1 / 8 + 1) + 128;
        fh = r.y2 - r.y1 + 129;
    }
    const int ww = ceil_div(fw, k), wh = ceil_div(fh, k);
    HRREGION region;
    region.x1 = static_cast<uint16_t>((r.x1 % 8 + 64) / k);
    region.x2 = static_cast<uint16_t>(region.x1 + ceil_div(r.x2 - r.x1, k));
    region.y1 = static_cast<uint16_t>(64 / k);
    region.y2 = static_cast<uint16_t>(region.y1 + ceil_div(r.y2 - r.y1, k));

    const size_t s24 = (static_cast<size_t>(ww) * 3 + 3) / 4 * 4, s8 = (static_cast<size_t>(ww) + 3) / 4 * 4;
    // The work images are not cleared first: what the steps below leave unwritten (the crop's
    // surroundings, row padding) is zeroed after them.
    w.rgbSize = s24 * wh;
    w.greySize = s8 * wh;
    w.rgb = static_cast<uint8_t*>(table_block_take(w.rgbSize));
    w.grey = w.rgb ? static_cast<uint8_t*>(table_block_take(w.greySize)) : nullptr;
    if (!w.grey) return 1;
    BITMAPINFOHEADER rgbHeader, greyHeader;
    HRRECT written{0, 0, ww - 1, wh - 1};  // the grey copy of 1-bit rows writes every pixel
    if (colour) {
        // The grey image made beside the colour rows, while they are in the cache; what the
        // crop leaves is black in both (the grey of zeros is 0).
        tablemain2_crop_region(dib, c1, c2, dx, dy, k, &rgbHeader, w.rgb, ww, wh, &written, w.grey);
        zero_around(w.grey, s8, 1, wh, written);
    } else {
        bits_to_gray24(image, width, height, &rgbHeader, w.rgb, ww, wh, k, 1);
    }
    zero_around(w.rgb, s24, 3, wh, written);
    const uint8_t* bits1 = image;
    if (k != 1 || fw != width || fh != height) {
        // Cleared whole by the reduction.
        w.bitsSize = (static_cast<size_t>(ww) + 7) / 8 * wh;
        w.bits = static_cast<uint8_t*>(table_block_take(w.bitsSize));
        if (!w.bits) return 1;
        reduce_bits(image, width, height, w.bits, ww, wh, k);
        bits1 = w.bits;
    }
    if (!colour) {
        if (!rgb24_to_gray8(&rgbHeader, w.rgb, &greyHeader, w.grey, 1)) return 8;
        zero_around(w.grey, s8, 1, wh, HRRECT{0, 0, ww - 1, wh - 1});
    }
    const TableSettings settings = table_settings();
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, wd, settings.params[1] / 10.0, settings.params[0], settings.params[2]);
    int rc = hrimageinfo_build_for_lines(&w.info, ww, wh, &region, w.rgb, w.grey, bits1, &param);
    if (rc) return rc;
    // The work pages are this call's, needed no more after the extraction, and the grey one is
    // the colour one's made by table_grey_row (zeros where both are zero).
    return ExtractKeisen(&w.info, &w.hc, &w.h, &w.vc, &w.v, true);
}

}  // namespace

TABLECORE_EXPORT int WINAPI TableMain2(BYTE* imageA, BYTE* image, int width, int height, int arg5, int dpi,
                                       HYOUALL* result, int arg8, BITMAPINFOHEADER* header, BYTE* pixels, int arg11,
                                       int arg12, int arg13, int arg14, int mode, GRIDINFO* grid,
                                       const BITMAPINFO* dib, int corner1, int corner2, int dx, int dy) try {
    const bool newPath = mode == 3;
    const bool colour = header && pixels;
    const int d = static_cast<int16_t>(dpi);
    const int size = tablemain2_size_status(width, height);
    if (!result || size == 2 || d < 1) return 2;
    if (size) return size;
    if (newPath) {
        if (!image || (colour && !dib) || !tablemain2_region_fits(corner1, corner2, width, height)) return 2;
    } else if (!colour && (!imageA || !image)) {
        return 2;
    }

    CallThreads threads;
    // The settings this call works with, taken once; its workers run only on the reference
    // it holds.
    TableSettings settings = table_settings_take();
    settings.threadsHeld = threads.held();
    const TableCallSettings call(settings);
    GRIDINFO own;
    GridHold hold(grid ? grid : &own, !grid);
    GRIDINFO* g = hold.grid;
    Work w;
    int k = 1, rc = 0;
    if (newPath) {
        k = tablemain2_reduction(d);
        rc = new_extraction(w, image, width, height, d, k, colour, dib, corner1, corner2, dx, dy);
    } else {
        k = tablemain2_old_reduction(d);
        page_width = width;
        page_height = height;
        page_dpi = d;
        page_reduction = k;
        rc = ExtractOldKeisen(imageA, image, width, height, arg5, dpi, arg8, header, pixels, arg11, arg12, arg13, arg14,
                              mode, &w.hc, &w.h, &w.vc, &w.v);
    }
    const int wd = d / k;
    if (!rc && w.hc >= 2 && w.vc >= 2) {
        rc = extractcell_extract_cells(w.hc, w.h, w.vc, w.v, &w.cc, &w.cells, &w.fc, &w.frames, g,
                                       static_cast<int16_t>(wd));
        if (!rc && w.cc > 0) {
            const int tolerance = static_cast<int>(((static_cast<int64_t>(wd) * settings.params[5] + 100) * 10) / 2000);
            rc = adjustkeisen_adjust_lines(w.hc, w.h, w.vc, w.v, w.cc, w.cells, w.fc, w.frames, g, tolerance);
            if (!rc) rc = makehyouresult_build(result, w.cc, w.cells, w.hc, w.h, w.vc, w.v, w.fc, w.frames, g, k);
            hold.keep = rc == 0;
        }
    }
    return rc;
} catch (...) {
    // The stages hold their blocks in records that unwinding releases; a heap that runs out
    // inside a container is the call's memory failure.
    return 1;
}
