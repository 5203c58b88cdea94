// Isolated dot removal: two passes over the rectangle, each pixel tested for a horizontal
// and then a vertical speck of at most two pixels, on the image as the earlier tests left it.
#include "cleandots.h"

#include <stddef.h>

namespace {

struct Image {
    uint8_t* bits;
    int width, height, stride;

    // Pixels outside the image read as white.
    bool black(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (bits[static_cast<ptrdiff_t>(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void clear(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        bits[static_cast<ptrdiff_t>(y) * stride + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    bool white_row4(int x, int y) const {  // pixels x - 1 .. x + 2 of row y
        return !black(x - 1, y) && !black(x, y) && !black(x + 1, y) && !black(x + 2, y);
    }
    bool white_column4(int x, int y) const {  // pixels of column x in rows y - 1 .. y + 2
        return !black(x, y - 1) && !black(x, y) && !black(x, y + 1) && !black(x, y + 2);
    }
    // Bits of row y from pixel x to the end of its byte (0 outside the image).
    int rest_of_byte(int x, int y) const {
        if (y < 0 || y >= height) return 0;
        return bits[static_cast<ptrdiff_t>(y) * stride + (x >> 3)] & (0xFF >> (x & 7));
    }
};

}  // namespace

int clean_isolated_dots(uint8_t* bits, int width, int height, int xFirst, int xLast, int yFirst, int yEnd) {
    if (!bits || width < 1 || height < 1) return 0;
    const Image im{bits, width, height, (width + 7) / 8};
    if (xFirst < 0) xFirst = 0;
    if (xLast > width - 1) xLast = width - 1;
    if (yFirst < 0) yFirst = 0;
    if (yEnd > height) yEnd = height;
    if (xFirst > xLast || yFirst >= yEnd) return 0;

    for (int pass = 0; pass < 2; ++pass) {
        for (int y = yFirst; y < yEnd; ++y) {
            const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * im.stride;
            const uint8_t* next = y + 1 < height ? row + im.stride : nullptr;
            const int lastByte = xLast >> 3;
            int remembered = 0;
            for (int x = xFirst; x <= xLast; ++x) {
                // Neither test can fire where this row and the next are white: skip to the next byte.
                if ((im.rest_of_byte(x, y) | im.rest_of_byte(x, y + 1)) == 0) {
                    int b = (x >> 3) + 1;
                    while (b <= lastByte && row[b] == 0 && (!next || next[b] == 0)) ++b;
                    x = b * 8 - 1;
                    continue;
                }
                if (im.black(x, y) && !im.black(x - 1, y) && !im.black(x + 2, y) &&
                    (im.white_row4(x, y - 1) || im.white_row4(x, y + 1))) {
                    im.clear(x, y);
                    im.clear(x + 1, y);
                }
                if ((im.black(x, y) || im.black(x, y + 1)) && !im.black(x, y - 1) && !im.black(x, y + 2)) {
                    if (im.white_column4(x + 1, y)) {
                        im.clear(x, y);
                        im.clear(x, y + 1);
                    } else if (im.white_column4(x - 1, y) && remembered != x - 1) {
                        remembered = x;
                        im.clear(x, y);
                        im.clear(x, y + 1);
                    }
                }
            }
        }
    }
    return 0;
}
