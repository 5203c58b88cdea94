/*
 * Small helpers without state of their own: they compose status words, work out the byte layout of
 * an image region, shift and erase rectangles, and poll callbacks. Layout and erasing share one
 * convention: a region starts at the byte that holds start.x, so horizontal offsets count whole
 * bytes from start.x / 8.
 */
#include "apitools.h"

// A zero detail comes back as the bare stage, so success has to be sorted out before the call.
ocr_status apitools_make_status(ocr_status* status, uint32_t stage) {
    if (*status == 1) *status = OCR_STATUS_NO_MEMORY;
    else *status = stage | *status;
    return *status;
}

// Both corners are inclusive. For x from 5 to 20 the region spans bytes 0 to 2, so the width is 24
// pixels.
void ocrapi_region_layout(uint32_t resolutionAndStride, const BYTE* bits, ocr_point start, ocr_point end,
                          const BYTE** first, int32_t* width, int32_t* height, int32_t* lineWidth, int32_t* stride) {
    // The stride is the signed high half, so a negative one steps upwards through the same
    // arithmetic.
    int32_t bytesPerLine = static_cast<int16_t>(resolutionAndStride >> 16);
    unsigned sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start);
    unsigned ex = OCR_POINT_X(end), ey = OCR_POINT_Y(end);
    *first = bits + static_cast<ptrdiff_t>(sy) * bytesPerLine + sx / 8;
    *width = static_cast<int32_t>(ex / 8) - static_cast<int32_t>(sx / 8) + 1;
    *width *= 8;
    *height = static_cast<int32_t>(ey) - static_cast<int32_t>(sy) + 1;
    *lineWidth = bytesPerLine * 8;
    *stride = bytesPerLine;
}

bool apitools_rect_is_empty(const ocr_rect* r) { return !r->left && !r->top && !r->right && !r->bottom; }

// Sums are cut to 16 bits: a negative offset works while the result stays within 0 to 65535, and
// wraps beyond that.
void apitools_offset_rect(ocr_rect* r, int dx, int dy) {
    r->left = static_cast<uint16_t>(r->left + dx);
    r->right = static_cast<uint16_t>(r->right + dx);
    r->top = static_cast<uint16_t>(r->top + dy);
    r->bottom = static_cast<uint16_t>(r->bottom + dy);
}

// An all-zero rectangle stays all zero, so it still tests as empty after the shift.
void apitools_offset_rect_nonempty(ocr_rect* r, int dx, int dy) {
    if (!apitools_rect_is_empty(r)) apitools_offset_rect(r, dx, dy);
}

void apitools_set_rect(ocr_rect* r, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void apitools_erase_rects(ocr_point start, ocr_point end, const ocr_rect* rects, int count, BYTE* region,
                          int32_t stride) {
    if (!rects || !region) return;
    unsigned sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start);
    unsigned ex = OCR_POINT_X(end), ey = OCR_POINT_Y(end);
    for (int i = 0; i < count; ++i) {
        const ocr_rect& r = rects[i];
        // A reversed rectangle, or one that sticks out of the region, is skipped whole rather than
        // clipped; this keeps the unsigned offsets below from wrapping.
        if (r.left > r.right || r.top > r.bottom || r.left < sx || r.top < sy || r.right > ex || r.bottom > ey)
            continue;
        unsigned firstByte = r.left / 8 - sx / 8, lastByte = r.right / 8 - sx / 8;
        // The leftmost pixel is the top bit. Left 3 gives 0x1f and right 5 gives 0xfc; within one
        // byte their overlap 0x1c clears pixels 3 to 5.
        BYTE firstMask = static_cast<BYTE>(0xff >> (r.left % 8));          // pixels from left on
        BYTE lastMask = static_cast<BYTE>(0xff << (7 - r.right % 8));      // pixels up to right
        for (unsigned y = r.top - sy; y <= unsigned(r.bottom - sy); ++y) {
            BYTE* row = region + static_cast<ptrdiff_t>(y) * stride;
            if (firstByte == lastByte) {
                row[firstByte] &= static_cast<BYTE>(~(firstMask & lastMask));
                continue;
            }
            row[firstByte] &= static_cast<BYTE>(~firstMask);
            for (unsigned b = firstByte + 1; b < lastByte; ++b) row[b] = 0;
            row[lastByte] &= static_cast<BYTE>(~lastMask);
        }
    }
}

bool apitools_is_cancelled(ocr_progress_callback callback) { return callback && callback() == 0; }

int apitools_call_continue(ocr_cancel_callback callback) { return callback && callback(0, 0) == 0 ? 0 : 1; }
