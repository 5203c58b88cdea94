// Fuzz target over the binarization exports: a header, a rectangle and parameters taken
// from the input, and a pixel buffer of exactly the size the header describes, so that any
// read outside it is caught; for the character-field cleanup, a 1-bit image of exactly
// pitch x height bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "O9ipbincore.h"

namespace {

// Turns the input into typed values. Running out is not an error: further reads give zeros, so
// even an empty input drives a complete run.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t i16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    // The mask undoes the sign extension of the first half, so a value such as -1 there cannot
    // flood the upper 16 bits; the unsigned casts keep the shift out of signed arithmetic.
    int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(i16() & 0xFFFF) | (static_cast<uint32_t>(i16()) << 16)); }
    // Takes raw bits, so NaN, infinities and huge values reach the exports as well. The last byte
    // is cast before its shift because 24 places could overflow an int.
    float f32() {
        uint32_t v = byte() | (byte() << 8) | (byte() << 16) | (static_cast<uint32_t>(byte()) << 24);
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    // The rest of the input, repeated over n bytes.
    void fill(std::vector<BYTE>& out) {
        // With three bytes a, b, c left the buffer becomes a b c a b c and so on. The cursor does
        // not move, so later reads see the same bytes again. The size test also guards the
        // remainder against a zero divisor.
        for (size_t i = 0; i < out.size(); ++i) out[i] = size > at ? data[at + i % (size - at)] : 0;
    }
};

// The first input byte modulo kExports picks the entry, so adding or reordering entries changes
// which export a saved input reaches. kExports must stay last.
enum Export {
    kOtsu,
    kNiblack,
    kNoise,
    kFast,
    kTensen,
    kPP,
    kPPFast,
    kPPSmooth2,
    kSPNibFast,
    kSPOtsu,
    kTSubNibFast,
    kEdgeSPNibFast,
    kEdgeSPOtsu,
    kBlkNiblack,
    kBlkNiblackF,
    kBlkOtsu,
    kBlkTsub,
    kMobile,
    kCharImg,
    kExports
};

// Touches every byte handed over: the image must be as large as its size says.
void touch(const char* out, int pitch, int rows) {
    unsigned sum = 0;
    // The product is formed in size_t, so a large pitch and row count cannot overflow an int.
    for (size_t i = 0; i < static_cast<size_t>(pitch) * static_cast<size_t>(rows); ++i) sum += static_cast<uint8_t>(out[i]);
    (void)sum;
}

int char_img(Reader& r) {
    // Clearing the sign bit keeps the remainder non-negative, so the width is 1 to 1300.
    const int width = 1 + (r.i16() & 0x7FFF) % 1300;
    const int height = 1 + r.byte() % 64;
    // The smallest pitch that holds the width, plus 0 to 5 spare bytes: a width of 1300 needs 163.
    int pitch = (width + 7) / 8 + r.byte() % 6;
    if (r.byte() % 16 == 0) pitch = r.i16();  // sometimes short or negative
    // A zero or negative pitch describes no pixels; one byte still gives the call a valid pointer.
    const size_t bytes = pitch > 0 ? static_cast<size_t>(pitch) * height : 1;
    std::vector<BYTE> image(bytes);
    r.fill(image);
    if (r.byte() & 1) {  // sparse ink, so that components take part and not one blot
        // ANDing each byte with another from elsewhere in the image can only clear bits. It works
        // in place, so some partners have already been thinned.
        for (size_t i = 0; i < image.size(); ++i) image[i] &= image[(i * 7919) % image.size()];
    }
    return GetCharImg(reinterpret_cast<char*>(image.data()), width, height, pitch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int which = r.byte() % kExports;
    if (which == kCharImg) {
        char_img(r);
        return 0;
    }
    // One byte serves twice: its low three bits choose the depth and its top bit the sign of the
    // height. 0x81 gives 24 bits with a negative height.
    const uint8_t depthPick = r.byte();
    // 8 and 24 are listed twice, so they take half of the picks.
    const WORD depths[] = {8, 24, 8, 24, 1, 4, 16, 32};
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 1 + r.byte() % 200;
    // Kept apart from biHeight, which may be negative, because buffer sizes and rectangles need
    // the positive count.
    const int rows = 1 + r.byte() % 200;
    h.biHeight = depthPick & 0x80 ? -rows : rows;
    h.biBitCount = depths[depthPick % 8];
    h.biPlanes = 1;
    // Rectangles near the image, often outside it.
    int x0 = r.i16() % 260, y0 = r.i16() % 260, x1 = r.i16() % 260, y1 = r.i16() % 260;
    if (r.byte() & 1) {  // often the whole image, so that the later stages run
        x0 = y0 = 0;
        x1 = h.biWidth - 1;
        y1 = rows - 1;
    }
    // The signed remainder gives -23 to 23, so zero and negative windows are tried too.
    int window = static_cast<int8_t>(r.byte()) % 24;
    int window2 = static_cast<int8_t>(r.byte()) % 24;
    float k = r.f32(), deltaMin = r.f32(), edgeMin = r.f32(), k2 = r.f32(), deltaMin2 = r.f32();
    if (r.byte() & 1) {  // mostly sensible values
        // k falls between -0.1 and -0.4, k2 between 0.2 and -0.4, and both windows between 3 and
        // 15.
        k = -0.1f * (1 + r.byte() % 4);
        k2 = -0.1f * (r.byte() % 7) + 0.2f;
        deltaMin = static_cast<float>(r.byte() % 20);
        deltaMin2 = static_cast<float>(r.byte() % 20);
        edgeMin = static_cast<float>(r.byte() % 20);
        window = 3 + r.byte() % 13;
        window2 = 3 + r.byte() % 13;
    }
    const int areaMin = static_cast<int8_t>(r.byte());
    const int sizeMin = static_cast<int8_t>(r.byte());
    const int reserved = static_cast<int8_t>(r.byte());
    const int blockSize = static_cast<int8_t>(r.byte());
    const int stdMin = static_cast<int8_t>(r.byte());
    // The 0 is a marker, replaced below by an arbitrary 32-bit value.
    const int scales[] = {1, 1, 2, 3, 1, 2, 4, 0};
    int s = scales[r.byte() % 8];
    if (s == 0) s = r.i32();  // any value, refused or not
    // Keep accepted up-scaled sizes small enough for many runs; refused ones stay as they are.
    const int64_t w = static_cast<int64_t>(x1) - x0 + 1, hh = static_cast<int64_t>(y1) - y0 + 1;
    if (s > 1 && w > 0 && hh > 0) {
        const int64_t W = static_cast<int64_t>(s) * (w - 1) + 1, H = static_cast<int64_t>(s) * (hh - 1) + 1;
        // The two INT32_MAX tests come first so that W * H cannot overflow 64 bits. For a 200 x
        // 200 rectangle, s = 100 would give 19901 x 19901 pixels, so s drops to 2 and the result
        // to 399 x 399.
        if (W <= INT32_MAX && H <= INT32_MAX && W * H <= static_cast<int64_t>(UINT32_MAX) && W * H > 4000000) s = 2;
    }
    const size_t bits = h.biBitCount == 24 ? 24 : 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16.
    const size_t stride = (static_cast<size_t>(h.biWidth) * bits / 8 + 3) / 4 * 4;
    std::vector<BYTE> pixels(stride * rows);
    r.fill(pixels);

    char* out = nullptr;
    int pitch = 0, W = 0, H = 0;
    int rc = -1;
    // Cleared by the exports that return no W and H; it decides below how the expected size is
    // found.
    bool upscaled = true;
    const BYTE* px = pixels.data();
    switch (which) {
        case kOtsu: rc = Otsu(&h, px, x0, y0, x1, y1, &out, &pitch); upscaled = false; break;
        case kNiblack:
            // This call takes edgeMin before deltaMin, the reverse of the noise-removal calls
            // below. Both are floats, so the compiler would not notice a swap.
            rc = NiblackDeltaG(&h, px, window, k, edgeMin, deltaMin, &out, &pitch, x0, y0, x1, y1);
            upscaled = false;
            break;
        case kNoise:
            rc = Niblack_DeltaG_NoizeRemove(&h, px, window, k, deltaMin, edgeMin, areaMin, &out, &pitch, x0, y0, x1, y1);
            upscaled = false;
            break;
        case kFast:
            rc = Niblack_DeltaG_NoizeRemove_fast(&h, px, window, k, deltaMin, edgeMin, areaMin, &out, &pitch, x0, y0, x1, y1);
            upscaled = false;
            break;
        case kTensen:
            rc = Niblack_DeltaG_NoizeRemove_Tensen_fast(&h, px, window, k, deltaMin, edgeMin, areaMin, sizeMin, &out, &pitch,
                                                        x0, y0, x1, y1);
            upscaled = false;
            break;
        case kPP:
            rc = Niblack_DeltaG_PostProcess_SubPixel(&h, px, window, k, deltaMin, edgeMin, s, k2, &out, &W, &H, &pitch, x0, y0,
                                                     x1, y1);
            break;
        case kPPFast:
            rc = Niblack_DeltaG_PostProcess_SubPixel_Fast(&h, px, window, k, deltaMin, edgeMin, s, k2, &out, &W, &H, &pitch,
                                                          x0, y0, x1, y1);
            break;
        case kPPSmooth2:
            rc = Niblack_DeltaG_PostProcess_SubPixel_Smooth2(&h, px, window, k, deltaMin, edgeMin, s, k2, &out, &W, &H, &pitch,
                                                             x0, y0, x1, y1);
            break;
        case kSPNibFast:
            rc = NDG_SPNibFast(&h, px, window, k, deltaMin, reserved, window2, s, k2, deltaMin2, reserved, &out, &W, &H, &pitch,
                               x0, y0, x1, y1);
            break;
        case kSPOtsu:
            rc = NDG_SPOtsu(&h, px, window, k, deltaMin, reserved, window2, s, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            break;
        case kTSubNibFast:
            rc = NDG_TSubNibFast(&h, px, window, k, deltaMin, reserved, window2, s, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            break;
        case kEdgeSPNibFast:
            rc = EdgeNib_SPNibFast(&h, px, window, k, deltaMin, edgeMin, window2, s, k2, deltaMin2, reserved, &out, &W, &H,
                                   &pitch, x0, y0, x1, y1);
            break;
        case kEdgeSPOtsu:
            rc = EdgeNib_SPOtsu(&h, px, window, k, deltaMin, edgeMin, window2, s, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            break;
        case kBlkNiblack:
            rc = BlkOtsu_SubPixel_Niblack(&h, px, blockSize, stdMin, window2, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            // This export must answer 1 and hand over nothing, whatever the input. It takes no
            // scale, so the size checks below do not apply and the case returns at once.
            if (rc != 1 || out) __builtin_trap();
            return 0;
        case kBlkNiblackF:
            rc = BlkOtsu_SubPixel_NiblackF(&h, px, blockSize, stdMin, window2, k2, deltaMin2, reserved, s, &out, &W, &H, &pitch,
                                           x0, y0, x1, y1);
            break;
        case kBlkOtsu:
            rc = BlkOtsu_SubPixel_Otsu(&h, px, blockSize, stdMin, window2, s, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            break;
        case kBlkTsub:
            rc = BlkOtsu_TSubNibFast(&h, px, blockSize, stdMin, window2, s, k2, &out, &W, &H, &pitch, x0, y0, x1, y1);
            break;
        case kMobile:
            rc = BinarizeMobile(&h, px, window2, areaMin, sizeMin, reserved, s, k2, &out, &W, &H, &pitch);
            // The export takes no rectangle and works on the whole image, so the corners are set
            // to that for the size check.
            x0 = y0 = 0;
            x1 = h.biWidth - 1;
            y1 = rows - 1;
            break;
    }
    if (!out) {
        if (rc == 0) __builtin_trap();  // success hands an image over
        return 0;
    }
    // Handed over: on success, or with 1 or 8 from the post-processed family.
    if (rc != 0 && !((which == kPP || which == kPPFast || which == kPPSmooth2) && (rc == 1 || rc == 8))) __builtin_trap();
    const int w0 = x1 - x0 + 1, h0 = y1 - y0 + 1;
    if (upscaled) {
        // The scale places s - 1 new pixels between neighbours and none after the last: 10 pixels
        // at s = 3 give 28. This is the s left after the reduction above.
        if (W != s * (w0 - 1) + 1 || H != s * (h0 - 1) + 1) __builtin_trap();
    } else {
        W = w0;
        H = h0;
    }
    // The result has one bit per pixel in rows of whole 32-bit words: a width of 28 needs 4 bytes,
    // a width of 33 needs 8.
    if (pitch != (W + 31) / 32 * 4) __builtin_trap();
    touch(out, pitch, H);
    // The image belongs to the caller once handed over and goes back through the library's own
    // release function, after the last read.
    FreeBinImg(out);
    return 0;
}
