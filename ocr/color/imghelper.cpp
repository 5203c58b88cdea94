/*
 * Turns a region of a packed bitmap into one byte per pixel and shrinks a box by a whole factor.
 * The two functions share no state.
 */
#include "imghelper.h"

#include "bitmapinfoutil.h"

void imghelper_extract_gray_region(BYTE* out, const BITMAPINFOHEADER* image, int channel, const RECT* rect) {
    if (!out || !image) return;
    // A colour table or row length no 32-bit size holds has no pixels to read.
    const bool readable = bitmapinfoutil_palette_count(image) >= 0 && bitmapinfoutil_stride(image) > 0;
    const LONG width = readable ? image->biWidth : 0;
    const LONG height = !readable ? 0 : image->biHeight < 0 ? -image->biHeight : image->biHeight;
    // The full size stays in force even when the bitmap is unreadable, so the caller's buffer is
    // still filled, with zeros.
    RECT whole{0, 0, image->biWidth, image->biHeight < 0 ? -image->biHeight : image->biHeight};
    const RECT& r = rect ? *rect : whole;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            // Pixels outside the bitmap read as black rather than past its rows.
            const bool inside = x >= 0 && y >= 0 && x < width && y < height;
            const DWORD c = inside ? bitmapinfoutil_get_pixel(image, x, y) : 0;
            const unsigned red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
            BYTE v = 0;
            switch (channel) {
            case 0: v = BYTE((red + green + blue) / 3); break;
            case 1: v = BYTE(red); break;
            case 2: v = BYTE(green); break;
            case 3: v = BYTE(blue); break;
            default: break;
            }
            *out++ = v;
        }
}

void imghelper_scale_rect_down(ocr_rect* box, int factor) {
    if (!box || factor < 1 || box->right < box->left) return;
    const int w = box->right - box->left + 1;
    // The box edges are inclusive. With factor 4, a width of 1 gives 4 - 4 + 1 = 1, a width of 2
    // gives 4 - 2 + 0 = 2, and a width of 5 gives 4 - 0 + 0 = 4.
    const int d = factor - factor / w + 1 / w;
    box->left = uint16_t(box->left / d);
    box->top = uint16_t(box->top / d);
    box->right = uint16_t(box->right / d);
    box->bottom = uint16_t(box->bottom / d);
}
