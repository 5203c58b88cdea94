// The two labellers over the image class library's run-length tables. The library reports
// its failures by throwing; they end here as -1, so none leaves a filter's export.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ImpRunlen.h"
#include "Labeling.h"

namespace {

// Clears pixels xs to xe inclusive, the leftmost pixel being the top bit of its byte; nothing
// happens when xs > xe. Bits go one at a time up to a byte boundary, then all whole bytes in one
// memset, then the rest singly. With xs = 3 and xe = 20, bits 3 to 7 go singly, at x = 8 last is
// 21 >> 3 = 2, so byte 1 is set to 0, and bits 16 to 20 go singly.
void clear_bits(unsigned char* row, int32_t xs, int32_t xe) {
    for (int32_t x = xs; x <= xe;) {
        if ((x & 7) == 0 && x + 7 <= xe) {
            int32_t b = x >> 3;
            const int32_t last = (xe + 1) >> 3;  // bytes wholly inside
            std::memset(row + b, 0, size_t(last - b));
            x = last * 8;
            continue;
        }
        row[x >> 3] = static_cast<unsigned char>(row[x >> 3] & ~(0x80u >> (x & 7)));
        ++x;
    }
}

// Labels a 1-bit image whose rows are padded to 4 bytes; calls `each` with every component.
template <class Each>
void label_components(unsigned char* bits, int32_t width, int32_t height, int32_t bytesPerLine, int32_t xres,
                      int32_t yres, Each each) {
    CImpImage image;
    image.Set(bits, width, height, bytesPerLine, xres, yres, 1);
    CRunlen32 table;
    // Order matters: Build makes the runs from the image and Labeling groups them into the entries
    // read below. The table dies with this call, so `each` must copy what it wants to keep.
    table.Build(&image, nullptr);
    table.Labeling();
    for (LONG k = 0; k < table.nlabel; ++k) each(table.label[k]);
}

}  // namespace

int EraseMinDot_01u(ImageRecord* bits, int a) {
    if (!bits || !bits->data || bits->bpp != 1 || bits->width <= 0 || bits->height <= 0) return FILTER_BAD_ARG;
    try {
        // Boxes first, clearing after: the table's runs point into no pixel memory, but the
        // image stays untouched while the library holds it.
        std::vector<RECT> small;
        label_components(bits->data, bits->width, bits->height, bits->bytesPerLine, bits->xres, bits->yres,
                         [&](const RUNLABEL32& c) {
                             // The box is inclusive, so a difference below `a` means at most `a`
                             // pixels: with a = 3 a 3 x 3 dot goes and one 4 pixels wide stays.
                             // Both directions must be small, so a long thin line survives.
                             if (c.right - c.left < a && c.bottom - c.top < a)
                                 small.push_back({c.left, c.top, c.right, c.bottom});
                         });
        // Pixels of a larger component that reach into a small one's box are cleared with it. The
        // loop allocates nothing, so a failure is caught before the first bit is cleared here.
        for (const RECT& r : small)
            for (LONG y = std::max<LONG>(r.top, 0); y <= std::min<LONG>(r.bottom, bits->height - 1); ++y)
                clear_bits(bits->data + int64_t(y) * bits->bytesPerLine, std::max<LONG>(r.left, 0),
                           std::min<LONG>(r.right, bits->width - 1));
        return FILTER_OK;
    } catch (const CImpException&) {
        return FILTER_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    } catch (...) {
        return FILTER_NO_MEMORY;
    }
}

int SearchAmiArea_08u(ImageRecord* map, int a) {
    if (!map || !map->data || map->bpp != 8 || map->width <= 0 || map->height <= 0 || map->bytesPerLine < map->width)
        return FILTER_BAD_ARG;
    const int32_t w = map->width, h = map->height;
    // Rows rounded up to whole 32-bit words: width 32 gives 4 bytes, width 33 gives 64 / 32 * 4 =
    // 8.
    const int64_t line = (int64_t(w) + 31) / 32 * 4;
    // Zeroed because the loop below only sets bits. Allocated outside the try and freed after it,
    // so the success and failure paths share one free.
    unsigned char* bits = static_cast<unsigned char*>(std::calloc(size_t(line * h), 1));
    if (!bits) return FILTER_NO_MEMORY;
    int rc = FILTER_OK;
    try {
        for (int32_t y = 0; y < h; ++y) {
            const unsigned char* g = map->data + int64_t(y) * map->bytesPerLine;
            unsigned char* b = bits + y * line;
            for (int32_t x = 0; x < w; ++x)
                if (g[x] != 255) b[x >> 3] = static_cast<unsigned char>(b[x >> 3] | (0x80u >> (x & 7)));
        }
        std::vector<RECT> areas;
        label_components(bits, w, h, static_cast<int32_t>(line), map->xres, map->yres, [&](const RUNLABEL32& c) {
            if (c.right - c.left >= a || c.bottom - c.top >= a) areas.push_back({c.left, c.top, c.right, c.bottom});
        });
        // Only now is the map overwritten: the boxes are already collected, and a throw from the
        // labelling leaves it as it was. Padding beyond the width is not touched.
        for (int32_t y = 0; y < h; ++y) std::memset(map->data + int64_t(y) * map->bytesPerLine, 255, size_t(w));
        for (RECT r : areas) {
            // A box grows by one pixel on each side only if it touches no border; touching one
            // border stops the growth on all four sides. With w = 100 a right edge of 98 grows to
            // 99, while 99 keeps the box as it is.
            if (r.left > 0 && r.top > 0 && r.right < w - 1 && r.bottom < h - 1) {
                --r.left;
                --r.top;
                ++r.right;
                ++r.bottom;
            }
            r.left = std::max<LONG>(r.left, 0);
            r.top = std::max<LONG>(r.top, 0);
            r.right = std::min<LONG>(r.right, w - 1);
            r.bottom = std::min<LONG>(r.bottom, h - 1);
            for (LONG y = r.top; y <= r.bottom; ++y)
                std::memset(map->data + int64_t(y) * map->bytesPerLine + r.left, 16, size_t(r.right - r.left + 1));
        }
    } catch (...) {
        rc = FILTER_NO_MEMORY;
    }
    std::free(bits);
    return rc;
}
