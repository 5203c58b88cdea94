/*
 * Checks the arguments of the recognition calls before any work starts, and afterwards brings
 * result boxes back inside the region asked for. The image checks first unpack the 16-bit words
 * into signed numbers, then test the geometry, then what is particular to the call; where pixel
 * rows are probed, that comes last. The first failure decides the answer, so changing the order of
 * tests changes what a caller sees for input with several faults. Some checks answer a bare detail
 * and others a full status, as their return types tell.
 */
#include "apicheck.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "win32/pointers.h"

namespace {

// The largest possible length, so the probe runs on to the terminating zero instead of stopping at
// a fixed size.
const UINT_PTR kWholeString = ~static_cast<UINT_PTR>(0);

bool readable_string(const char* s) { return !IsBadStringPtrA(s, kWholeString); }

// The image words, decoded.
struct Image {
    // Kept in 32 bits so that the arithmetic has room: the largest stride, 32767 bytes, times 8 is
    // 262136 pixels.
    int32_t resolution, bytesPerLine, height, rectCount;
    int32_t sx, sy, ex, ey;
};

Image decode(const ocr_image_args* a) {
    Image i;
    // The cast restores the sign: 0xFFFF becomes -1, which the range tests then refuse instead of
    // taking it for 65535.
    i.resolution = static_cast<int16_t>(a->resolution_and_stride & 0xffff);
    i.bytesPerLine = static_cast<int16_t>(a->resolution_and_stride >> 16);
    i.height = static_cast<int16_t>(a->height);
    i.rectCount = static_cast<int16_t>(a->rect_count);
    i.sx = OCR_POINT_X(a->start);
    i.sy = OCR_POINT_Y(a->start);
    i.ex = OCR_POINT_X(a->end);
    i.ey = OCR_POINT_Y(a->end);
    return i;
}

// Checks 2 to 5 of every image family.
int common_image_checks(const ocr_image_args* a, const Image& i) {
    // Both ends belong to the region, so 0 to 99 is a width of 100 and equal ends are one pixel.
    int32_t width = i.ex - i.sx + 1, height = i.ey - i.sy + 1;
    if (width < 1 || height < 1) return OCR_DETAIL_RANGE;
    if (i.bytesPerLine <= 0 || i.bytesPerLine * 8 < width || i.resolution <= 0 || i.height <= 0 || i.height < height)
        return OCR_DETAIL_RANGE;
    if (!a->bits) return OCR_DETAIL_NULL_POINTER;
    // Fitting by width is not enough, because the region may start far to the right: 50 to 89 is
    // 40 wide and passes above with a stride of 10 bytes, but column 89 lies beyond the last, 79.
    if (i.ex >= i.bytesPerLine * 8 || i.ey >= i.height) return OCR_DETAIL_RANGE;
    return 0;
}

int rect_checks(const ocr_image_args* a, const Image& i) {
    // A negative count passes here as no rectangles; both callers refuse it themselves beforehand.
    if (i.rectCount <= 0) return 0;
    if (!a->rects) return OCR_DETAIL_NULL_POINTER;
    // The whole array is probed before the loop reads its first entry.
    if (IsBadReadPtr(a->rects, sizeof(ocr_rect) * static_cast<size_t>(i.rectCount))) return OCR_DETAIL_BAD_POINTER;
    for (int32_t n = 0; n < i.rectCount; ++n) {
        const ocr_rect& r = a->rects[n];
        // Edges may touch the region's edges, and a rectangle of a single pixel is accepted.
        if (!(r.left >= i.sx && r.top >= i.sy && r.right <= i.ex && r.bottom <= i.ey && r.left <= r.right &&
              r.top <= r.bottom))
            return OCR_DETAIL_RANGE;
    }
    return 0;
}

// The rows of the region (whole lines of the image), probed before any is read: an unusable
// pixel pointer is reported, never met.
int rows_readable(const ocr_image_args* a, const Image& i) {
    const size_t stride = static_cast<size_t>(i.bytesPerLine);
    // Starts at the region's first row and covers complete rows: with rows 2 to 4 and a stride of
    // 10, it probes 30 bytes from offset 20. The earlier range checks keep this inside the image.
    const BYTE* first = static_cast<const BYTE*>(a->bits) + static_cast<size_t>(i.sy) * stride;
    return IsBadReadPtr(first, static_cast<size_t>(i.ey - i.sy + 1) * stride) ? OCR_DETAIL_BAD_POINTER : 0;
}

// Shared by the segmentation and layout checks. Pointers come first, then geometry, then
// rectangles, and the pixels last.
int segment_like_checks(const ocr_image_args* a, const void* out) {
    if (!a || !out) return OCR_DETAIL_NULL_POINTER;
    Image i = decode(a);
    if (int d = common_image_checks(a, i)) return d;
    if (i.ex < i.sx || i.ey < i.sy) return OCR_DETAIL_RANGE;
    // This bit is the sign of the 16-bit count, so a negative count is refused here before
    // rect_checks could take it for none.
    if (a->rect_count & 0x8000) return OCR_DETAIL_RANGE;
    if (int d = rect_checks(a, i)) return d;
    return rows_readable(a, i);
}

// Null means not given and passes; a pointer that is given must lead to a readable string.
ocr_status optional_string(const char* s) { return s && !readable_string(s) ? OCR_STATUS_BAD_POINTER : 0; }

}  // namespace

ocr_status apicheck_check_string(const char* s) {
    if (!s) return OCR_STATUS_NULL_POINTER;
    return readable_string(s) ? 0 : OCR_STATUS_BAD_POINTER;
}

// The first two paths may be null and the next six are required. Whether the last two are needed,
// optional or forbidden depends on the encoding, which is therefore checked before them.
ocr_status apicheck_check_init_args(const char* const paths[10], const char* encoding,
                                    const ocr_init_options* options) {
    if (ocr_status s = optional_string(paths[0])) return s;
    if (ocr_status s = optional_string(paths[1])) return s;
    for (int p = 2; p < 8; ++p)
        if (ocr_status s = apicheck_check_string(paths[p])) return s;
    if (ocr_status s = apicheck_check_string(encoding)) return s;
    if (std::strcmp(encoding, "SHIFT_JIS") == 0) {
        // Without an options record the word counts as 1, so the ninth path is required.
        uint32_t word = 1;
        if (options) {
            // Probed in two steps, because the size field must be readable before it can tell that
            // the record reaches as far as option_word.
            if (IsBadReadPtr(options, 4) || options->size < 8 || IsBadReadPtr(options, 8))
                return OCR_STATUS_BAD_POINTER;
            word = options->option_word;
        }
        // The low four bits choose: 0 leaves the last two paths unchecked, 1 requires the ninth
        // and allows the tenth, and other values are refused.
        switch (word & 0xf) {
        case 0: return 0;
        case 1:
            if (ocr_status s = apicheck_check_string(paths[8])) return s;
            return optional_string(paths[9]);
        default: return OCR_STATUS_LANGUAGE_INIT;
        }
    }
    static const char* const kOthers[] = {"GBK", "BIG5", "EUC_KR", "ASCII"};
    // These encodings take neither the last two paths nor options, so any of them being non-null
    // is refused, even if it is readable.
    for (const char* name : kOthers)
        if (std::strcmp(encoding, name) == 0)
            return paths[8] || paths[9] || options ? OCR_STATUS_BAD_POINTER : 0;
    return OCR_STATUS_ENCODING;
}

int apicheck_check_text_args(const ocr_image_args* a, uint32_t mode, uint32_t categories, const void* out,
                             const uint16_t* codes, int32_t codeCount) {
    if (!a || !out) return OCR_DETAIL_NULL_POINTER;
    Image i = decode(a);
    if (int d = common_image_checks(a, i)) return d;
    // Stricter than the common checks: a region from 5 to 5 passes there with a width of 1, but is
    // answered here as empty.
    if (i.sx >= i.ex || i.sy >= i.ey) return OCR_DETAIL_EMPTY;
    if (i.rectCount < 0) return OCR_DETAIL_RANGE;
    if (int d = rect_checks(a, i)) return d;
    BYTE readingMode = static_cast<BYTE>(mode & 0xff);
    if (readingMode > 2) return OCR_DETAIL_MODE;
    uint32_t parts = categories & OCR_OPTION_DICTIONARY_PARTS;
    if (!parts) return OCR_DETAIL_NO_DICTIONARY_PART;
    uint32_t c = categories & 0xffff;
    // A list of codes can stand in for the categories, but it counts only with both a pointer and
    // a non-zero number.
    bool list = codes && codeCount != 0;
    if (c == 0 && !list) return OCR_DETAIL_CATEGORY;
    // In mode 1 at least one category within this mask is needed unless codes are listed; 0x0080
    // alone is refused.
    if (readingMode == 1 && !(c & 0xe07f) && !list) return OCR_DETAIL_CATEGORY;
    // Refuses when four things meet: no free combination, the basic dictionary as the sole part,
    // no category bit besides 0x800, and no code list. With the first two and no list, 0x800 fails
    // and 0x801 passes.
    if (!((categories & OCR_OPTION_ANY_COMBINATION) || parts != OCR_OPTION_BASIC_DICTIONARY || (c & ~0x800u) || list))
        return OCR_DETAIL_CATEGORY;
    return rows_readable(a, i);
}

int apicheck_check_char_args(const ocr_image_args* a, uint32_t categories, const ocr_rect* character,
                             const void* out, const uint16_t* codes, int32_t codeCount) {
    if (!a || !out) return OCR_DETAIL_NULL_POINTER;
    Image i = decode(a);
    if (int d = common_image_checks(a, i)) return d;
    if (!(categories & OCR_OPTION_DICTIONARY_PARTS)) return OCR_DETAIL_NO_DICTIONARY_PART;
    if ((categories & 0xffff) == 0 && (!codes || codeCount == 0)) return OCR_DETAIL_CATEGORY;
    if (character) {
        if (IsBadReadPtr(character, sizeof *character)) return OCR_DETAIL_BAD_POINTER;
        int32_t imageWidth = i.bytesPerLine * 8;
        const ocr_rect& r = *character;
        // The region's edges are the tighter bounds, since the common checks have already placed
        // them inside the image's width and height.
        if (!(r.left >= i.sx && r.right <= imageWidth && r.right <= i.ex && r.top >= i.sy && r.bottom <= i.height &&
              r.bottom <= i.ey))
            return OCR_DETAIL_RANGE;
    }
    return 0;
}

int apicheck_check_segment_args(const ocr_image_args* a, const void* out) { return segment_like_checks(a, out); }

int apicheck_check_layout_args(const ocr_image_args* a, BYTE mode, const void* out) {
    if (int d = segment_like_checks(a, out)) return d;
    // Modes 0, 1, 2, 4 and 5 pass. A fault in the image is reported ahead of a wrong mode.
    return mode == 3 || mode >= 6 ? OCR_DETAIL_MODE : 0;
}

// Goes from the outer record inwards, and each record is probed before a field of it is read. Keep
// that order when adding a check, or a bad pointer would be followed instead of reported.
ocr_status apicheck_check_document_args(const ocr_document_input* input, const void* param, void* out,
                                        size_t outSize) {
    if (!input) return OCR_STATUS_NULL_POINTER;
    if (IsBadReadPtr(input, sizeof *input)) return OCR_STATUS_BAD_POINTER;
    const ocr_bitmap_image* image = input->image;
    if (!image) return OCR_STATUS_NULL_POINTER;
    if (IsBadReadPtr(image, sizeof *image)) return OCR_STATUS_BAD_POINTER;
    const BYTE* bitmap = image->bitmap;
    if (!bitmap) return OCR_STATUS_NULL_POINTER;
    if (IsBadReadPtr(bitmap, sizeof(BITMAPINFOHEADER))) return OCR_STATUS_BAD_POINTER;
    BITMAPINFOHEADER h;
    // Copied out so that the fields can be read whatever the alignment of the bitmap's address.
    std::memcpy(&h, bitmap, sizeof h);
    const uint32_t kUnsupported = OCR_STAGE_API | OCR_DETAIL_UNSUPPORTED;
    if (h.biPlanes != 1) return kUnsupported;
    uint64_t palette = 0;
    switch (h.biBitCount) {
    case 1:
    case 4:
    // A zero biClrUsed stands for the full palette, 256 entries at 8 bits; 24-bit images keep the
    // count of 0.
    case 8: palette = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount); break;
    case 24: break;
    default: return kUnsupported;
    }
    if (h.biCompression != BI_RGB) return kUnsupported;
    // A negative height marks rows stored from the top down. It is widened before the sign is
    // turned, because the lowest 32-bit value has no positive counterpart.
    int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    // Rows are padded to four bytes: 33 pixels at 1 bit need 5 bytes and take 8. Ten such rows
    // with a two-colour palette make 40 + 8 + 80 = 128 bytes to probe.
    uint64_t rowBytes = width > 0 ? ((uint64_t(h.biBitCount) * uint64_t(width) + 7) / 8 + 3) / 4 * 4 : 0;
    uint64_t total = sizeof(BITMAPINFOHEADER) + 4 * palette + rowBytes * uint64_t(height);
    if (total > (uint64_t(1) << 40) || IsBadReadPtr(bitmap, static_cast<UINT_PTR>(total)))
        return OCR_STATUS_BAD_POINTER;
    if (image->resolution <= 0) return OCR_STATUS_BAD_POINTER;
    const uint32_t kRange = OCR_STAGE_API | OCR_DETAIL_RANGE;
    // The end coordinates are inclusive, so an end equal to the width is already outside.
    if (image->end_x < image->start_x || int64_t(image->end_x) >= width) return kRange;
    if (image->end_y < image->start_y || int64_t(image->end_y) >= height) return kRange;
    if (image->rect_count < 0) return OCR_STATUS_BAD_POINTER;
    if (image->rect_count > 0) {
        if (!image->rects) return OCR_STATUS_NULL_POINTER;
        if (IsBadReadPtr(image->rects, sizeof(ocr_rect) * size_t(image->rect_count))) return OCR_STATUS_BAD_POINTER;
        for (int n = 0; n < image->rect_count; ++n) {
            const ocr_rect& r = image->rects[n];
            if (r.right < r.left || r.right > image->end_x || r.bottom < r.top || r.bottom > image->end_y)
                return kRange;
        }
    }
    if (input->word1 || input->word2) return kUnsupported;
    if (!param) return OCR_STATUS_NULL_POINTER;
    // The record is read whole (its last field is an address on this build).
    if (IsBadReadPtr(param, sizeof(ocr_document_params))) return OCR_STATUS_BAD_POINTER;
    // The eighth and ninth words of the 32-bit record: the signed option and the steps.
    uint32_t eighth, ninth;
    std::memcpy(&eighth, static_cast<const BYTE*>(param) + offsetof(ocr_document_params, signed_option), 4);
    std::memcpy(&ninth, static_cast<const BYTE*>(param) + offsetof(ocr_document_params, steps), 4);
    // Read as unsigned, a negative option becomes a very large number, so the one comparison
    // refuses it together with values above 100.
    if (eighth > 100 || ninth != 15) return kUnsupported;
    if (!out) return OCR_STATUS_NULL_POINTER;
    if (IsBadWritePtr(out, outSize)) return OCR_STATUS_BAD_POINTER;
    return 0;
}

// Works on the caller's array in place. The edges are clamped first and reversed pairs swapped
// afterwards: in a region from 10 to 50, left 60 and right 5 become 50 and 10, then 10 and 50.
void apicheck_clamp_rects(ocr_point start, ocr_point end, ocr_rect* rects, int count) {
    if (!rects || count <= 0) return;
    uint16_t sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start), ex = OCR_POINT_X(end), ey = OCR_POINT_Y(end);
    auto clamp = [](uint16_t& v, uint16_t lo, uint16_t hi) {
        if (v < lo) v = lo;
        if (v > hi) v = hi;
    };
    for (int i = 0; i < count; ++i) {
        ocr_rect& r = rects[i];
        clamp(r.left, sx, ex);
        clamp(r.right, sx, ex);
        clamp(r.top, sy, ey);
        clamp(r.bottom, sy, ey);
        if (r.right < r.left) std::swap(r.left, r.right);
        if (r.bottom < r.top) std::swap(r.top, r.bottom);
    }
}

namespace {
// A template because the result records need not share one coordinate type; limits are compared as
// int and cast back on storing. Edges are not swapped here. A box wholly outside shrinks onto the
// border: 60 to 70 with a limit of 50 becomes 50 to 50.
template <class T>
void clamp_box(T& left, T& top, T& right, T& bottom, int sx, int sy, int ex, int ey) {
    auto clamp = [](T& v, int lo, int hi) {
        if (v < lo) v = static_cast<T>(lo);
        if (v > hi) v = static_cast<T>(hi);
    };
    clamp(left, sx, ex);
    clamp(right, sx, ex);
    clamp(top, sy, ey);
    clamp(bottom, sy, ey);
}
}  // namespace

// Corrects the result in place. Each list is guarded by its pointer, so a null list is skipped
// whatever its count says.
void apicheck_clamp_segment_result(ocr_segment_result* result, ocr_point start, ocr_point end) {
    if (!result) return;
    int sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start), ex = OCR_POINT_X(end), ey = OCR_POINT_Y(end);
    if (result->areas)
        for (int i = 0; i < result->area_count; ++i) {
            ocr_segment_area& a = result->areas[i];
            clamp_box(a.x1, a.y1, a.x2, a.y2, sx, sy, ex, ey);
        }
    if (result->groups)
        for (int i = 0; i < result->group_count; ++i) {
            ocr_segment_group& g = result->groups[i];
            clamp_box(g.x1, g.y1, g.x2, g.y2, sx, sy, ex, ey);
        }
    if (result->rules)
        for (int i = 0; i < result->rule_count; ++i) {
            ocr_rect& r = result->rules[i].box;
            clamp_box(r.left, r.top, r.right, r.bottom, sx, sy, ex, ey);
        }
    if (result->cells)
        for (int i = 0; i < result->cell_count; ++i) {
            ocr_segment_cell& c = result->cells[i];
            clamp_box(c.box.left, c.box.top, c.box.right, c.box.bottom, sx, sy, ex, ey);
            // A cell carries border rectangles besides its own box, and they need the same limits,
            // as clamping the box does not move them.
            for (ocr_rect& r : c.borders) clamp_box(r.left, r.top, r.right, r.bottom, sx, sy, ex, ey);
        }
}
