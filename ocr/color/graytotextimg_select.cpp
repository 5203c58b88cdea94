/*
 * Decides which component boxes of a page stay as text, first by size, black count and grey range,
 * then by reading boxes with the recogniser. The filter and the run removal judge from the input
 * bits and clear only in a copy, so earlier clearing never changes a later verdict. Both reading
 * selections binarise a box alone, read it, give it a state and rebuild the list without the
 * dropped ones. The grey path searches the whole list for enclosed boxes, while the colour path
 * follows containment links from the outermost boxes inwards. Returned images and lists belong to
 * the caller.
 */
#include "graytotextimg_select.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "bitmaptotextimg_binarize.h"
#include "core_services.h"
#include "graytotextimg_binarize.h"
#include "nest2d.h"
#include "O9ipocrcore_recog.h"

namespace {

// Rounds up to whole bytes, so 17 pixels take 3; a width of zero or less gives 0 instead of
// wrapping to a huge unsigned size.
inline size_t row_bytes(int width) { return width > 0 ? (size_t(width) + 7) / 8 : 0; }
// There is no range check, so x and y must already lie in the image. Pixel x = 10 is byte 1 under
// mask 0x20.
inline bool black(const uint8_t* bits, size_t row, int x, int y) {
    return bits[size_t(y) * row + size_t(x >> 3)] & (0x80u >> (x & 7));
}
inline void clear(uint8_t* bits, size_t row, int x, int y) {
    bits[size_t(y) * row + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
}
inline int short_side(const ocr_cc_rect& b) { return std::min(b.x2 - b.x1 + 1, b.y2 - b.y1 + 1); }
// x2 and y2 are inclusive, hence the strict comparison with the image size. Loops over a box's
// pixels run only after this test has passed.
inline bool inside(const ocr_cc_rect& b, int width, int height) {
    return b.x1 <= b.x2 && b.y1 <= b.y2 && b.x2 < width && b.y2 < height;
}

// An empty image still gets one byte, so null means out of memory and nothing else.
uint8_t* copy_bits(const uint8_t* bits, int width, int height) {
    const size_t n = row_bytes(width) * size_t(height > 0 ? height : 0);
    uint8_t* out = COLOR_ALLOC(uint8_t, n ? n : 1);
    if (out && n) memcpy(out, bits, n);
    return out;
}

// One line of a treated box (a row or a column): clears the runs of at least `limit` owned
// black pixels, a run tolerating one owned white pixel.
template <typename At>
void clear_runs(int len, int limit, At at) {
    int owned_black = 0;
    // Counts over the whole line first. A line with fewer than `limit` owned black pixels is left
    // alone even if a run with its gap would span that length: B B W B B with limit 5 has only 4
    // and stays.
    for (int p = 0; p < len; ++p) owned_black += at(p).owned && at(p).black;
    if (owned_black < limit) return;
    int p = 0;
    while (p < len) {
        if (!(at(p).owned && at(p).black)) {
            ++p;
            continue;
        }
        const int first = p;
        // `whites` belongs to the whole run, not to each gap, and `last` stays on the latest black
        // pixel. With limit 5, B B W B B W B gives first = 0 and last = 4: the second white ends
        // the run, its length of 5 includes the gap, and the four black pixels are cleared. The
        // final B starts a run of length 1 and stays.
        int last = p, whites = 0, q = p + 1;
        for (; q < len; ++q) {
            auto c = at(q);
            if (!c.owned) break;
            if (!c.black) {
                if (++whites == 2) break;
                continue;
            }
            last = q;
        }
        if (last - first + 1 >= limit)
            for (int r = first; r <= last; ++r) at(r).clear_if_black();
        // Resumes right after the last black pixel, so whites seen beyond it are skipped and the
        // next run starts with its own allowance of one.
        p = last + 1;
    }
}

// Codes whose shapes a line, frame, dot or box fragment is easily read as (ascending).
const uint16_t kShapeAmbiguous[] = {
    0x0021, 0x0027, 0x0028, 0x0029, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0037, 0x003A,
    0x003B, 0x003D, 0x0041, 0x0042, 0x0044, 0x0045, 0x0046, 0x0048, 0x0049, 0x004A, 0x004C, 0x004F,
    0x0050, 0x0054, 0x0055, 0x0056, 0x005A, 0x005B, 0x005F, 0x0060, 0x0062, 0x0068, 0x0069, 0x006C,
    0x006D, 0x0072, 0x0074, 0x007C, 0x007E, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00B0, 0x00B2, 0x00B4,
    0x00B6, 0x00BA, 0x00C0, 0x00C4, 0x00C6, 0x00C9, 0x00CC, 0x00D2, 0x00D6, 0x00D8, 0x00DB, 0x00DE,
    0x8141, 0x8143, 0x8144, 0x8145, 0x8146, 0x8148, 0x8149, 0x814A, 0x8150, 0x8151, 0x815B, 0x815D,
    0x815E, 0x815F, 0x8162, 0x8166, 0x8169, 0x816A, 0x816B, 0x816C, 0x816D, 0x816E, 0x8170, 0x8171,
    0x8175, 0x8176, 0x8177, 0x8178, 0x8179, 0x817A, 0x817B, 0x817C, 0x817D, 0x8181, 0x8183, 0x8184,
    0x819B, 0x819C, 0x819D, 0x81A0, 0x81A1, 0x81A7, 0x81AA, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253,
    0x8254, 0x8255, 0x8256, 0x8257, 0x8258, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8267, 0x8268,
    0x8269, 0x826B, 0x826E, 0x826F, 0x8270, 0x8273, 0x8274, 0x8275, 0x8277, 0x8279, 0x8288, 0x8289,
    0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x8290, 0x8294, 0x829A, 0x82AD, 0x82B5, 0x82BB, 0x82C2,
    0x82C4, 0x82C6, 0x82D0, 0x82D1, 0x82D6, 0x82E6, 0x8341, 0x8343, 0x8347, 0x8349, 0x834A, 0x834C,
    0x834E, 0x8350, 0x8352, 0x8353, 0x8358, 0x835A, 0x835C, 0x835D, 0x835E, 0x8363, 0x8367, 0x8369,
    0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8372, 0x8373, 0x8374, 0x8376, 0x8377, 0x8378,
    0x837B, 0x837C, 0x837D, 0x8380, 0x8381, 0x8382, 0x8386, 0x8387, 0x8388, 0x838A, 0x838B, 0x838C,
    0x838D, 0x838F, 0x8391, 0x8392, 0x8393, 0x8755, 0x8756, 0x875A, 0x88C8, 0x88CF, 0x88E4, 0x88EA,
    0x88F6, 0x8941, 0x8950, 0x8967, 0x897E, 0x898A, 0x899B, 0x89A4, 0x89AA, 0x89B9, 0x89CE, 0x89D1,
    0x89E5, 0x89F1, 0x8A4C, 0x8A51, 0x8A79, 0x8A8E, 0x8AA7, 0x8AAA, 0x8AAF, 0x8AB1, 0x8B53, 0x8B67,
    0x8B75, 0x8B7C, 0x8B8C, 0x8B8D, 0x8B8E, 0x8B8F, 0x8B90, 0x8BA5, 0x8BA7, 0x8BCA, 0x8BD0, 0x8BF8,
    0x8C5A, 0x8C8C, 0x8C8E, 0x8CA9, 0x8CC3, 0x8CC5, 0x8CC7, 0x8CC8, 0x8CCB, 0x8CDC, 0x8CEE, 0x8CFB,
    0x8D48, 0x8D4B, 0x8D76, 0x8D91, 0x8DA1, 0x8DAF, 0x8DFB, 0x8E4F, 0x8E52, 0x8E69, 0x8E6D, 0x8E71,
    0x8E7C, 0x8E7E, 0x8E8A, 0x8E9B, 0x8EA7, 0x8EA8, 0x8EA9, 0x8ED8, 0x8EE5, 0x8F5C, 0x8F64, 0x8F6F,
    0x8F94, 0x8FA1, 0x8FA2, 0x8FAD, 0x8FD1, 0x8FE3, 0x8FE7, 0x905C, 0x9062, 0x906C, 0x906D, 0x906E,
    0x9070, 0x90A1, 0x90B0, 0x90B3, 0x90C2, 0x90CE, 0x90E3, 0x90E7, 0x90E8, 0x90EA, 0x915D, 0x9171,
    0x9181, 0x91E5, 0x9241, 0x9255, 0x9286, 0x9288, 0x929A, 0x92BC, 0x92DD, 0x92E5, 0x92E6, 0x9356,
    0x9363, 0x9379, 0x9381, 0x93AF, 0x93E0, 0x93F1, 0x93F9, 0x93FA, 0x93FC, 0x9443, 0x9456, 0x9462,
    0x9485, 0x9486, 0x9492, 0x949C, 0x94BC, 0x94FB, 0x9553, 0x9573, 0x9576, 0x9583, 0x958E, 0x9597,
    0x95BD, 0x95CA, 0x95E1, 0x95F0, 0x95F3, 0x95FB, 0x9653, 0x967D, 0x96A4, 0x96AF, 0x96BE, 0x96D8,
    0x96DA, 0x974C, 0x9752, 0x975C, 0x9765, 0x9770, 0x97A2, 0x97A7, 0x97BC, 0x97C7, 0x97CD, 0x9843,
    0x9848, 0x986A, 0xC4DE, 0xCBDF, 0xCCDE, 0xCCDF,
};
// The getter below returns a bare pointer, so whoever walks the table depends on the header's
// count matching it exactly.
static_assert(sizeof(kShapeAmbiguous) / sizeof(kShapeAmbiguous[0]) == GRAYTOTEXTIMG_SHAPE_AMBIGUOUS_CODES,
              "shape-ambiguous code table");

}  // namespace

// The binary search depends on the ascending order; a code inserted out of place can make lookups
// miss it or its neighbours.
bool graytotextimg_is_shape_ambiguous(uint16_t code) {
    return std::binary_search(std::begin(kShapeAmbiguous), std::end(kShapeAmbiguous), code);
}

const uint16_t* graytotextimg_shape_ambiguous_codes() { return kShapeAmbiguous; }

// Black counts come from the input bits, so neither pre-cleaning nor the removal of an overlapping
// box alters them. A box that does not fit the image is left out of the new list, but its pixels
// stay in the copy.
int graytotextimg_filter_components(const uint8_t* grey, const uint8_t* bits, int width, int height,
                                    const ocr_cc_rect* boxes, uint16_t count, int size_limit, int contrast_limit,
                                    uint8_t** out_bits, ocr_cc_rect** out_boxes, uint16_t* out_count, int pre_clean) {
    *out_bits = nullptr, *out_boxes = nullptr, *out_count = 0;
    const size_t row = row_bytes(width);
    uint8_t* img = copy_bits(bits, width, height);
    ocr_cc_rect* kept = COLOR_ALLOC(ocr_cc_rect, count ? count : 1);
    if (!img || !kept) {
        COLOR_FREE(img), COLOR_FREE(kept);
        return 1;
    }
    // Diagonal contact does not count: a one-pixel diagonal line disappears entirely, while two
    // pixels side by side keep each other.
    if (pre_clean)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!black(bits, row, x, y)) continue;
                bool n = (x > 0 && black(bits, row, x - 1, y)) || (x + 1 < width && black(bits, row, x + 1, y)) ||
                         (y > 0 && black(bits, row, x, y - 1)) || (y + 1 < height && black(bits, row, x, y + 1));
                if (!n) clear(img, row, x, y);
            }
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        if (!inside(b, width, height)) continue;
        // The longer side, so size 1 means a box of a single pixel.
        const int size = std::max(b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
        bool remove = size == 1;
        if (!remove && size <= size_limit) {
            int blacks = 0, lo = 255, hi = 0;
            for (int y = b.y1; y <= b.y2; ++y) {
                const uint8_t* g = grey + size_t(y) * size_t(width);
                for (int x = b.x1; x <= b.x2; ++x) {
                    blacks += black(bits, row, x, y) ? 1 : 0;
                    lo = std::min<int>(lo, g[x]), hi = std::max<int>(hi, g[x]);
                }
            }
            // Both conditions must hold. With size_limit 4 and contrast_limit 20, a 4 x 3 box with
            // 4 black pixels and greys 100 to 115 goes; with 5 black pixels, or greys 100 to 130,
            // it stays.
            remove = blacks <= size_limit && hi - lo <= contrast_limit;
        }
        if (remove) {
            // The whole rectangle is cleared, including pixels that also lie in an overlapping box
            // that is kept.
            for (int y = b.y1; y <= b.y2; ++y)
                for (int x = b.x1; x <= b.x2; ++x) clear(img, row, x, y);
            continue;
        }
        kept[n] = b;
        kept[n].label = uint16_t(n + 1), kept[n].attribute = 0, kept[n].work = 0;
        ++n;
    }
    *out_bits = img, *out_boxes = kept, *out_count = n;
    return 0;
}

// Gives each covered pixel to one box, then scans the rows and columns of large boxes along the
// pixels they own. A small box inside a frame thus interrupts the frame's runs and keeps its own
// strokes.
int graytotextimg_remove_long_runs(const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                   uint16_t count, double size_factor, double run_factor, uint8_t** out_bits) {
    *out_bits = nullptr;
    uint8_t* img = copy_bits(bits, width, height);
    if (!img) return 1;
    // A page without boxes has no runs to judge (and no mean to take).
    if (count == 0 || width <= 0 || height <= 0) {
        *out_bits = img;
        return 0;
    }
    int64_t total = 0;
    // The floor of 10 keeps specks from pulling the mean down: short sides 6, 20 and 30 count as
    // 10, 20 and 30, so t = 20. With run_factor 1.5 the run limit is then 30.
    for (uint16_t i = 0; i < count; ++i) total += std::max(short_side(boxes[i]), 10);
    const int t = int(total / count);
    const int limit = int(t * run_factor);
    // Doubled because it is compared with width plus height. With t = 20 and size_factor 2.0 it is
    // 80, so a 50 x 30 box is skipped and a 51 x 30 box is treated.
    const int large = 2 * int(t * size_factor);
    const size_t w = size_t(width);
    // Holds box index + 1, with 0 for no owner. Entries are read before they are first written, so
    // the memory has to arrive zeroed.
    uint16_t* owner = COLOR_ALLOC(uint16_t, w * size_t(height));
    if (!owner) {
        COLOR_FREE(img);
        return 1;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        if (!inside(b, width, height)) continue;
        const int s = short_side(b);
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x) {
                uint16_t& o = owner[size_t(y) * w + x];
                // The box with the smaller short side wins a shared pixel; on a tie the strict
                // comparison leaves it with the earlier box.
                if (o == 0 || short_side(boxes[o - 1]) > s) o = uint16_t(i + 1);
            }
    }
    const size_t row = row_bytes(width);
    struct cell {
        bool owned, black;
        uint8_t* img;
        size_t row;
        int x, y;
        void clear_if_black() const {
            if (owned && black) clear(img, row, x, y);
        }
    };
    for (uint16_t i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        if (!inside(b, width, height)) continue;
        if ((b.x2 - b.x1 + 1) + (b.y2 - b.y1 + 1) <= large) continue;
        const uint16_t id = uint16_t(i + 1);
        // Blackness is read from the input, not from the copy being cleared, so a vertical line is
        // still whole in the column pass after the row pass has removed a line crossing it.
        auto at = [&](int x, int y) {
            return cell{owner[size_t(y) * w + x] == id, black(bits, row, x, y), img, row, x, y};
        };
        for (int y = b.y1; y <= b.y2; ++y)
            clear_runs(b.x2 - b.x1 + 1, limit, [&](int p) { return at(b.x1 + p, y); });
        for (int x = b.x1; x <= b.x2; ++x)
            clear_runs(b.y2 - b.y1 + 1, limit, [&](int p) { return at(x, b.y1 + p); });
    }
    COLOR_FREE(owner);
    *out_bits = img;
    return 0;
}

namespace {

inline int box_size(const ocr_cc_rect& b) { return std::max(b.x2 - b.x1 + 1, b.y2 - b.y1 + 1); }
// Shared edges count as enclosed, so two equal boxes enclose each other.
inline bool encloses(const ocr_cc_rect& o, const ocr_cc_rect& i) {
    return i.x1 >= o.x1 && i.y1 >= o.y1 && i.x2 <= o.x2 && i.y2 <= o.y2;
}
// Inclusive limit on the longer side. The colour path leaves larger boxes out from the start; the
// grey path uses it for a box's own turn and the final sweep, and still reads an enclosed box of
// any size.
constexpr int kLargestChecked = 300;

// Reads a box image of W x H pixels (rows of (W + 7) / 8 bytes) at 150 m dpi and counts what
// it accepts. The image is the caller's.
int read_box_image(const uint8_t* image, int W, int H, int m, int* outside_table, int* accepted) {
    *outside_table = 0;
    *accepted = 0;
    // The image record holds bytes per line and lines as signed 16-bit values.
    if (W <= 0 || H <= 0 || (W + 7) / 8 > 0x7fff || H > 0x7fff) return 0;
    // The line length is in bytes and the corner points are inclusive: with m = 2 and W = 100 the
    // image has 300 dpi, 13 bytes per line and a right edge at 99.
    const ocr_image_args args{OCR_IMAGE_WORD(150 * m, (W + 7) / 8), H, image, OCR_POINT(0, 0),
                              OCR_POINT(W - 1, H - 1), nullptr, 0};
    const ocr_recog_options options{0, 0x1ffff, 0, nullptr};
    ocr_text_info info{};
    // A refused reading returns 0 with both outputs at 0, so the caller treats it like a box
    // without text and carries on.
    if (zuvo_ocr_text(args, options, &info)) return 0;
    ocr_result_char* chars = COLOR_ALLOC(ocr_result_char, info.char_count ? info.char_count : 1);
    if (!chars) {
        ocr_result none{};
        zuvo_ocr_result(&none);  // the pending result is this thread's: drop it
        return 0x10001;
    }
    ocr_result r{};
    r.chars = chars;
    r.char_count = info.char_count;
    if (zuvo_ocr_result(&r) == 0) {
        // The array was sized from the first call's count, so the smaller of the two counts keeps
        // the loop inside it.
        const uint32_t n = std::min<uint32_t>(r.char_count, info.char_count);
        int count = 0, outside = 0;
        for (uint32_t c = 0; c < n; ++c) {
            const ocr_candidate& best = chars[c].candidates[0];
            // Distances 0 and 2 to 1000 count; 1 and anything above 1000 are passed over, for the
            // flag as well as for the count.
            if (best.distance > 1000 || best.distance == 1) continue;
            ++count;
            if (!graytotextimg_is_shape_ambiguous(best.code)) outside = 1;
        }
        *accepted = count;
        *outside_table = outside;
    }
    COLOR_FREE(chars);
    return 0;
}

// Every state but DROPPED survives, including boxes that were never read. The states stay behind
// in the input while the copies get work 0. An empty result is still a non-null array, so null
// means out of memory; *out_count is then untouched.
ocr_cc_rect* kept_boxes(const ocr_cc_rect* boxes, uint16_t count, const int32_t* states, uint16_t* out_count) {
    ocr_cc_rect* out = COLOR_ALLOC(ocr_cc_rect, count ? count : 1);
    if (!out) return nullptr;
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (states[i] != GRAYTOTEXTIMG_STATE_DROPPED) {
            out[n] = boxes[i];
            out[n].label = uint16_t(n + 1);
            out[n].attribute = 0;
            out[n].work = 0;
            ++n;
        }
    *out_count = n;
    return out;
}

}  // namespace

int graytotextimg_ocr_check_box(const uint8_t* grey, int width, int height, const ocr_cc_rect& box, int m,
                                double blend, double window_scale, double niblack_k, int* outside_table,
                                int* accepted) {
    *outside_table = 0;
    *accepted = 0;
    // A box outside the image is no error: it reports no characters, as an unreadable one does.
    if (!inside(box, width, height)) return 0;
    uint8_t* image = nullptr;
    int W = 0, H = 0;
    if (graytotextimg_binarize_box(grey, width, height, blend, m, box, window_scale, niblack_k, &image, &W, &H))
        return 1;
    const int rc = read_box_image(image, W, H, m, outside_table, accepted);
    COLOR_FREE(image);
    return rc;
}

int graytotextimg_ocr_check_box_colour(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                       int width, int height, const ocr_cc_rect& box, int m, double blend,
                                       double window_scale, double niblack_k, int* outside_table, int* accepted,
                                       float* elapsed) {
    // The time is added, not stored, so the caller sets the total to zero beforehand. Boxes
    // outside the image and failed checks add their time too.
    const auto t0 = std::chrono::steady_clock::now();
    *outside_table = 0;
    *accepted = 0;
    int rc = 0;
    if (inside(box, width, height)) {
        uint8_t* image = nullptr;
        int W = 0, H = 0;
        rc = bitmaptotextimg_binarize_box(grey, red_blue, green_blue, width, height, blend, m, box, window_scale,
                                          niblack_k, &image, &W, &H);
        if (!rc) rc = read_box_image(image, W, H, m, outside_table, accepted);
        COLOR_FREE(image);
    }
    if (elapsed)
        *elapsed += std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return rc;
}

int graytotextimg_select_by_ocr(const uint8_t* grey, const uint8_t*, int width, int height, ocr_cc_rect* boxes,
                                uint16_t count, int m, double blend, double window_scale, double niblack_k,
                                ocr_cc_rect** out_boxes, uint16_t* out_count) {
    *out_boxes = nullptr;
    *out_count = 0;
    // Per box: checked, outside-table flag, accepted count.
    int* marks = COLOR_ALLOC(int, 3 * size_t(count ? count : 1));
    int32_t* states = COLOR_ALLOC(int32_t, count ? count : 1);
    if (!marks || !states) {
        COLOR_FREE(marks), COLOR_FREE(states);
        return 1;
    }
    int* checked = marks;
    int* flag = marks + count;
    int* accepted = marks + 2 * size_t(count);
    // Reads a box at most once, however many boxes enclose it. The mark is set before the reading,
    // and a failure ends the whole selection, so a half-filled result is not used later.
    auto check = [&](uint16_t i) {
        if (checked[i]) return 0;
        checked[i] = 1;
        return graytotextimg_ocr_check_box(grey, width, height, boxes[i], m, blend, window_scale, niblack_k,
                                           &flag[i], &accepted[i]);
    };
    int rc = 0;
    for (uint16_t i = 0; i < count; ++i) states[i] = boxes[i].work = GRAYTOTEXTIMG_STATE_CHECKED;
    for (uint16_t i = 0; i < count && !rc; ++i) {
        if (states[i] != GRAYTOTEXTIMG_STATE_CHECKED) continue;
        // A small box is read first, because a single accepted character outside the table keeps
        // it whatever it encloses; parts of a character may well read as text on their own. In
        // every other case the enclosed boxes decide.
        if (box_size(boxes[i]) <= kLargestChecked) {
            if ((rc = check(i))) break;
            // one accepted character outside the table: this box is text itself
            if (flag[i] && accepted[i] == 1) continue;
        }
        for (uint16_t j = 0; j < count; ++j) {
            if (j == i || !encloses(boxes[i], boxes[j])) continue;
            if ((rc = check(j))) break;
            // One enclosed box with a telling character is enough. A box already dropped counts as
            // well, since it was dropped for text found further inside.
            if (states[j] == GRAYTOTEXTIMG_STATE_DROPPED || flag[j]) {
                states[i] = boxes[i].work = GRAYTOTEXTIMG_STATE_DROPPED;
                break;
            }
        }
    }
    if (!rc) {
        // The loop leaves a box over 300 pixels either CHECKED or DROPPED, and this turns the
        // first into the second, so none of that size reaches the output.
        for (uint16_t i = 0; i < count; ++i)
            if (states[i] == GRAYTOTEXTIMG_STATE_CHECKED && box_size(boxes[i]) > kLargestChecked)
                states[i] = boxes[i].work = GRAYTOTEXTIMG_STATE_DROPPED;
        *out_boxes = kept_boxes(boxes, count, states, out_count);
        if (!*out_boxes) rc = 1;
    }
    COLOR_FREE(marks);
    COLOR_FREE(states);
    return rc;
}

// Depth-first, with the state as a memo: a node reachable from several containers is resolved once
// and then only answered. Its state stays UNVISITED while its contents are walked, so the links
// must be free of cycles. Any check error comes back as 1, since 0x10001 would pass for a state.
int graytotextimg_nesting_walk(nest2d_nest_node* v, graytotextimg_nesting_state& s) {
    const int i = v->index;
    int32_t& state = s.states[i];
    if (state != GRAYTOTEXTIMG_STATE_UNVISITED) return state;
    if (!v->container_count && !v->contained_count) return state = GRAYTOTEXTIMG_STATE_ALONE;
    // Check errors are memory failures; the walk answers them below the state range.
    if (graytotextimg_ocr_check_box_colour(s.grey, s.red_blue, s.green_blue, s.width, s.height, s.boxes[i], s.m,
                                           s.blend, s.window_scale, s.niblack_k, &s.outside_table[i],
                                           &s.accepted[i], &s.elapsed))
        return 1;
    const int text_or_not = s.outside_table[i] ? GRAYTOTEXTIMG_STATE_TEXT : GRAYTOTEXTIMG_STATE_CHECKED;
    if (!v->contained_count) return state = text_or_not;
    if (s.outside_table[i] && s.accepted[i] == 1) {
        // Overwrites the contents' states without looking, even one settled through another
        // container. They then count as resolved and are not read.
        for (int c = 0; c < v->contained_count; ++c) s.states[v->contained[c]->index] = GRAYTOTEXTIMG_STATE_PART_OF_ONE;
        return state = GRAYTOTEXTIMG_STATE_TEXT;
    }
    for (int c = 0; c < v->contained_count; ++c) {
        const int r = graytotextimg_nesting_walk(v->contained[c], s);
        // An error passes straight up and leaves this node UNVISITED; the selection is abandoned
        // then.
        if (r < GRAYTOTEXTIMG_STATE_CHECKED) return r;
        if (r != GRAYTOTEXTIMG_STATE_TEXT && r != GRAYTOTEXTIMG_STATE_DROPPED) continue;
        state = GRAYTOTEXTIMG_STATE_DROPPED;
        // the contents become roots for the next pass
        for (int k = 0; k < v->contained_count; ++k) {
            // Removes v from the content's container list in place, keeping the order of the
            // others. All contents are unlinked, not just those still unwalked; one that loses its
            // last container here can start a walk of its own.
            nest2d_nest_node* inner = v->contained[k];
            int n = 0;
            for (int q = 0; q < inner->container_count; ++q)
                if (inner->containers[q] != v) inner->containers[n++] = inner->containers[q];
            inner->container_count = n;
        }
        return state;
    }
    // No content turned out to be text or dropped, so the box's own reading decides. A box with
    // three accepted characters, one of them outside the table, ends as TEXT.
    return state = text_or_not;
}

int graytotextimg_select_by_nesting(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                    const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                    uint16_t count, int m, double blend, double window_scale, double niblack_k,
                                    uint8_t** out_bits, ocr_cc_rect** out_boxes, uint16_t* out_count) {
    *out_bits = nullptr;
    *out_boxes = nullptr;
    *out_count = 0;
    // An inverted box takes no part: the containment sweep needs x1 <= x2.
    auto takes_part = [](const ocr_cc_rect& b) {
        // Boxes failing this appear in neither output: the list and the image are both built from
        // the boxes taken here.
        return b.x1 <= b.x2 && b.y1 <= b.y2 && box_size(b) <= kLargestChecked;
    };
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) n += takes_part(boxes[i]);
    const size_t room = n ? n : 1;
    ocr_cc_rect* taken = COLOR_ALLOC(ocr_cc_rect, room);
    int32_t* states = COLOR_ALLOC(int32_t, room);
    int* marks = COLOR_ALLOC(int, 2 * room);
    auto* nodes = COLOR_ALLOC(nest2d_nest_node, room);
    // Shared by every exit after the allocations. n is captured by reference, so the link cleanup
    // sees its value at the time of the call. The nodes are handed to that cleanup and not freed
    // here; the output image and list are not touched.
    auto release = [&](int rc) {
        nest2d_free_overlap_links(nodes, n);
        COLOR_FREE(taken), COLOR_FREE(states), COLOR_FREE(marks);
        return rc;
    };
    if (!taken || !states || !marks || !nodes) return release(1);
    n = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (takes_part(boxes[i])) taken[n++] = boxes[i];
    // Nodes, boxes and states are matched by position: the loop below pairs nodes[i] with
    // states[i], and the walk uses v->index for the same arrays. The taken boxes must therefore
    // not be reordered from here on.
    if (nest2d_link_overlapping_boxes(taken, n, nodes)) return release(1);
    for (uint16_t i = 0; i < n; ++i) states[i] = taken[i].work = GRAYTOTEXTIMG_STATE_UNVISITED;

    graytotextimg_nesting_state s{grey,      red_blue, green_blue, width,    height,    m, blend, window_scale,
                                  niblack_k, taken,    states,     marks,    marks + room, 0.0f};
    long total = 0;
    // Each pass counts the nodes it finds unvisited, including those it has to put off, so one
    // node can add to the total in several passes. A pass that finds none ends the loop early.
    while (total < n) {
        long counted = 0;
        for (uint16_t i = 0; i < n; ++i) {
            if (states[i] != GRAYTOTEXTIMG_STATE_UNVISITED) continue;
            ++counted;
            // An enclosed node waits until a walk from above reaches it or its containers are
            // dropped and unlinked.
            if (nodes[i].container_count) continue;
            // Also meets a content freed by a dropped container: with nothing inside it, it is
            // kept without being read.
            if (!nodes[i].contained_count) {
                states[i] = GRAYTOTEXTIMG_STATE_ALONE;
                continue;
            }
            const int r = graytotextimg_nesting_walk(&nodes[i], s);
            if (r < GRAYTOTEXTIMG_STATE_CHECKED) return release(r);
        }
        total += counted;
        if (!counted) break;
    }
    for (uint16_t i = 0; i < n; ++i) taken[i].work = states[i];

    const size_t row = row_bytes(width);
    const size_t bytes = row * size_t(height > 0 ? height : 0);
    // Pixels are only ever set below, so this memory has to start at zero. Setting bits also makes
    // overlapping boxes harmless: a shared pixel is written twice with the same result.
    uint8_t* image = COLOR_ALLOC(uint8_t, bytes ? bytes : 1);
    ocr_cc_rect* kept = image ? kept_boxes(taken, n, states, out_count) : nullptr;
    if (!kept) {
        COLOR_FREE(image);
        *out_count = 0;
        return release(1);
    }
    for (uint16_t k = 0; k < *out_count; ++k) {
        const ocr_cc_rect& b = kept[k];
        // A box reaching past the image edge stays in the returned list but contributes no pixels.
        if (!inside(b, width, height)) continue;
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                if (black(bits, row, x, y)) image[size_t(y) * row + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    *out_bits = image;
    *out_boxes = kept;
    return release(0);
}
