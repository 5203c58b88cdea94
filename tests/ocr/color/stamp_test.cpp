// Page images of the layout-structure recognition and the red seal stamps of colour forms:
// the two-colour page as a binary record, the scaling of a caller's binary page, the stamp
// library's records, the stamp candidates, their extraction, the layout objects that were
// only a stamp, and the binary image of the dotted-line extraction.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "color_alloc.h"
#include "colorchange.h"
#include "converttotensenbinaryimage.h"
#include "dib_paint.h"
#include "dibutil.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument_binarize.h"
#include "removestampimage.h"
#include "stubs/stub_control.h"
#include "test_root.h"
#include "win32/module.h"

using namespace colortest;

namespace {

// Rows are stride bytes apart with the leftmost pixel in the highest bit: x = 10 is byte 1, mask
// 0x80 >> 2 = 0x20. The stride is a parameter because the images here use both byte-rounded and
// 4-byte-rounded rows.
bool bit(const BYTE* bits, int stride, int x, int y) {
    return (bits[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80u >> (x & 7))) != 0;
}
// Only adds ink, so the buffer has to be zeroed before a picture is drawn into it.
void set_bit(std::vector<BYTE>& bits, int stride, int x, int y) {
    bits[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80u >> (x & 7));
}

// A page-sized binary record over the bits (not owned), region (0, 0)-(w - 1, h - 1).
ocr_image_args binary_record(std::vector<BYTE>& bits, int w, int h, int resolution = 300) {
    // Resolution and stride share one word. The stride is rounded to whole bytes, not to 4 as in a
    // DIB: a 50-pixel row takes 7 bytes here and 8 there.
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(resolution, (w + 7) / 8);
    a.height = h;
    // The record borrows the vector's storage, so the vector must outlive it and must not be
    // reallocated while the record is in use.
    a.bits = bits.data();
    a.start = OCR_POINT(0, 0);
    a.end = OCR_POINT(w - 1, h - 1);
    return a;
}

// Corners are inclusive, so a 60-pixel box from 70 ends at 129. The remaining fields start at
// zero, which lets a test tell the marks the candidate search writes into work from what was
// passed in.
ocr_cc_rect component(int x1, int y1, int x2, int y2) {
    ocr_cc_rect c{};
    c.label = 1;
    c.x1 = uint16_t(x1), c.y1 = uint16_t(y1), c.x2 = uint16_t(x2), c.y2 = uint16_t(y2);
    return c;
}

// For records filled by the library, whose bits and rects come from the ocr allocator. A record
// from binary_record must not come here, because its bits belong to a vector. Clearing the record
// afterwards leaves no stale pointer behind.
void free_image(ocr_image_args& a) {
    ocr_mem_free(const_cast<BYTE*>(a.bits), OCR_MEM_HERE);
    ocr_mem_free(a.rects, OCR_MEM_HERE);
    a = {};
}

// A list ends at the first box whose four coordinates are zero, so whoever builds one needs room
// for one box more than it holds. A null list reads as empty, which lets callers treat "no list"
// and "no boxes" alike.
std::vector<ocr_stamp_box> boxes_of(const ocr_stamp_box* list) {
    std::vector<ocr_stamp_box> v;
    for (; list && (list->x1 || list->y1 || list->x2 || list->y2); ++list) v.push_back(*list);
    return v;
}

}  // namespace

// ---- the page images

TEST(PageBinarize, TwoColourPageKeepsOrInvertsItsBits) {
    const long start = live_blocks();
    for (bool white_first : {true, false}) {
        testdib::dib_options o;
        // The palette order decides what a 1 bit means: with white as entry 0 a 1 is black, with
        // black as entry 0 it is white. The output must have 1 for black in both cases.
        o.width = 16, o.height = 3, o.bits = 1, o.top_down = true, o.entry0_white = white_first;
        testdib::dib d(o);
        d.pixels()[0] = 0xA0;  // bits 1 at x 0 and 2 of the top row
        ocr_rect hint{1, 1, 4, 2};
        ocr_image_args request{};
        request.resolution_and_stride = OCR_IMAGE_WORD(300, 0);
        request.start = OCR_POINT(0, 0), request.end = OCR_POINT(15, 2);
        request.rects = &hint, request.rect_count = 1;
        ocr_image_args out{};
        ASSERT_EQ(recognizedocument_dib_to_bin_image(&request, d.header(), &out), 1);
        // The 16 pixels need 2 bytes, but the DIB's 4-byte row is kept, so the stride in the
        // result is 4.
        EXPECT_EQ(out.resolution_and_stride, OCR_IMAGE_WORD(300, 4));
        EXPECT_EQ(out.height, 3);
        // With white first the byte passes unchanged; with black first it is inverted, 0xA0 to
        // 0x5F, and the blank second byte turns from 0x00 to 0xFF.
        EXPECT_EQ(out.bits[0], white_first ? 0xA0 : 0x5F) << white_first;
        EXPECT_EQ(out.bits[1], white_first ? 0x00 : 0xFF) << white_first;
        ASSERT_EQ(out.rect_count, 1);
        // The hint lives on the stack while free_image releases out.rects, so the result needs its
        // own copy of the rectangles.
        EXPECT_NE(out.rects, &hint);
        EXPECT_EQ(out.rects[0].right, 4);
        EXPECT_EQ(out.end, OCR_POINT(15, 2));
        free_image(out);
    }
    EXPECT_EQ(recognizedocument_dib_to_bin_image(nullptr, nullptr, nullptr), 1);  // no record: nothing to do
    EXPECT_EQ(live_blocks(), start);
}

TEST(PageBinarize, RefusedMemoryLeavesTheRecordCleared) {
    testdib::dib_options o;
    o.width = 8, o.height = 2, o.bits = 1, o.top_down = true;
    testdib::dib d(o);
    ocr_rect hint{0, 0, 1, 1};
    ocr_image_args request{};
    request.rects = &hint, request.rect_count = 1;
    const long start = live_blocks();
    // Refusal at 0, 1 and 2 must fail the call each time, so the conversion makes at least three
    // allocations and has to undo the earlier ones when a later one is refused.
    for (long k = 0; k <= 2; ++k) {
        fail_at(k);
        ocr_image_args out{};
        // A planted value: finding 0 afterwards shows that the failing call cleared the record
        // instead of leaving it as it came.
        out.height = 7;
        EXPECT_EQ(recognizedocument_dib_to_bin_image(&request, d.header(), &out), 0) << k;
        EXPECT_EQ(out.bits, nullptr);
        EXPECT_EQ(out.height, 0);
        fail_at(-1);
        EXPECT_EQ(live_blocks(), start) << k;
    }
}

TEST(PageBinarize, SixHundredDpiOnThreeHundredTakesEverySecondRowAndColumn) {
    // 40 pixels fill 5 bytes; the source rows are padded to 8, so a scaler that derived the stride
    // from the width would read the wrong rows.
    const int sw = 40, sh = 20, sstride = 8;
    std::vector<BYTE> src(size_t(sstride) * sh, 0);
    // One column to the side changes the sum by 7, which is 2 modulo 5, so two neighbouring pixels
    // are never both ink. Sampling the odd columns instead of the even ones would therefore show
    // up.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            if ((x * 7 + y * 3) % 5 == 0) set_bit(src, sstride, x, y);
    const int tw = 32, th = 16, tstride = 4;
    std::vector<BYTE> target(size_t(tstride) * th, 0);
    ocr_rect rect{0, 0, uint16_t(sw - 1), uint16_t(sh - 1)};
    EXPECT_EQ(recognizedocument_scale_bin_image(src.data(), &rect, sstride, 600, target.data(), tw, th, tstride, 0, 0,
                                                300),
              1);
    // 20 columns and 10 rows, plus the rounding one of each that reads past the source
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            // Target pixel (3, 2) must equal source pixel (6, 4). At x = 20 the source column
            // would be 40, outside 0 to 39, so white is expected there, as at y = 10. The test on
            // inside also comes before the source read, which keeps bit() within the vector.
            const bool inside = x <= 20 && y <= 10 && 2 * x < sw && 2 * y < sh;
            EXPECT_EQ(bit(target.data(), tstride, x, y), inside && bit(src.data(), sstride, 2 * x, 2 * y))
                << x << "," << y;
        }
    // an empty region does nothing
    std::vector<BYTE> untouched(size_t(tstride) * th, 0);
    // Right and bottom lie before left and top. The call still reports 1, so an empty region
    // counts as done, not as a failure.
    ocr_rect empty{5, 5, 4, 4};
    EXPECT_EQ(recognizedocument_scale_bin_image(src.data(), &empty, sstride, 600, untouched.data(), tw, th, tstride, 0,
                                                0, 300),
              1);
    EXPECT_EQ(untouched, std::vector<BYTE>(size_t(tstride) * th, 0));
}

TEST(PageBinarize, StampRequestHoldsACopyTheValueTheBoxAndTheFixedTail) {
    static_assert(sizeof(ocr_stamp_request) == sizeof(void*) + 32, "36 bytes with 32-bit addresses");
    // Together with the size check this rules out padding between the pointer and the eight 32-bit
    // words behind it, for 4-byte and 8-byte addresses alike.
    static_assert(offsetof(ocr_stamp_request, value) == sizeof(void*), "the value after the page copy");
    // Measured to the end of the last field because sizeof would count tail padding: with 8-byte
    // addresses the fields end at 16 + 68 = 84, which sizeof rounds up to 88.
    static_assert(offsetof(ocr_stamp_result, reserved) + sizeof(ocr_stamp_result::reserved) == 2 * sizeof(void*) + 68,
                  "76 bytes with 32-bit addresses");
    static_assert(sizeof(ocr_stamp_params) == 28 && sizeof(ocr_stamp_quad) == 32, "exact records");
    const long start = live_blocks();
    testdib::dib d = small_page(10, 6, 24, kWhite, true);
    d.set(3, 2, kRed);
    ocr_stamp_request r;
    // Filled with a pattern so that a field the function forgets to set, the two zero words
    // included, cannot pass by luck.
    memset(&r, 0x55, sizeof r);
    ASSERT_EQ(recognizedocument_make_stamp_request(&r, d.header(), OCR_POINT(1, 2), OCR_POINT(8, 5), 300), 1);
    ASSERT_NE(r.page, nullptr);
    EXPECT_NE(r.page, d.header());
    // Header and pixels are compared in one go, since a 24-bit page has no palette between them:
    // 40 bytes, then 6 rows of 32 (10 x 3 = 30, rounded up to 4).
    EXPECT_EQ(memcmp(r.page, d.header(), 40 + size_t(dibutil_row_stride(d.header())) * 6), 0);
    const int32_t words[] = {r.value, r.x1, r.y1, r.x2, r.y2, r.zero1, r.zero2, r.kind};
    const int32_t want[] = {300, 1, 2, 8, 5, 0, 0, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], want[i]) << i;
    // The request owns its page copy, and the caller releases it with the DIB routine. The pointer
    // in r is stale from here on, which gives the null check after the refused call its meaning.
    dibutil_free_dib(r.page);
    fail_at(0);
    EXPECT_EQ(recognizedocument_make_stamp_request(&r, d.header(), OCR_POINT(1, 2), OCR_POINT(8, 5), 300), 0);
    fail_at(-1);
    EXPECT_EQ(r.page, nullptr);
    EXPECT_EQ(live_blocks(), start);
}

// ---- stamp candidates

namespace {

// A 24-bit page (top row first) with its binary image: ink where the page is not white.
struct page_pair {
    testdib::dib colour;
    std::vector<BYTE> bits;
    int w, h;
    page_pair(int width, int height) : colour(small_page(width, height, 24, kWhite, true)), w(width), h(height) {}
    // Builds the ink from the page as it is now, so it has to be called after the drawing. Red and
    // black both become plain ink, which leaves the colour page as the only place where a seal
    // differs from black print. The record borrows this object's bits, and another call rewrites
    // them.
    ocr_image_args binary() {
        bits.assign(size_t((w + 7) / 8) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (value_at(colour, x, y) != kWhite) set_bit(bits, (w + 7) / 8, x, y);
        return binary_record(bits, w, h);
    }
};

}  // namespace

TEST(StampCandidates, RedRingYesBlackBlockAndSmallBlobNo) {
    const long start = live_blocks();
    // The red and black 60-pixel blocks differ in colour alone, and the 40-pixel shapes repeat
    // accepted ones at a smaller size, so each refusal can be traced to one property.
    struct Case {
        const char* what;
        int size;
        bool ring;
        uint32_t colour;
        bool candidate;
    } cases[] = {
        {"60 x 60 red ring", 60, true, kRed, true},
        {"60 x 60 black block", 60, false, kBlack, false},
        {"60 x 60 red block", 60, false, kRed, true},
        {"40 x 40 red ring", 40, true, kRed, false},
        {"40 x 40 red block", 40, false, kRed, false},
    };
    for (const Case& c : cases) {
        page_pair p(200, 150);
        const int x1 = 70, y1 = 40, x2 = x1 + c.size - 1, y2 = y1 + c.size - 1;
        // The ring's radius is one less than half the size so that it stays inside the component
        // box: for size 60 the centre is (100, 70), the radius 29, and x runs from 71 to 129
        // within 70 to 129.
        if (c.ring)
            ring_seal(p.colour, x1 + c.size / 2, y1 + c.size / 2, c.size / 2 - 1, 5, c.colour);
        else
            fill_rect(p.colour, x1, y1, x2, y2, c.colour);
        ocr_image_args bin = p.binary();
        // The second component, 8 x 16 over blank paper, must not turn up in the list, so an
        // accepted case gives exactly one box.
        std::vector<ocr_cc_rect> cc = {component(x1, y1, x2, y2), component(5, 5, 12, 20)};
        ocr_stamp_box* list = nullptr;
        ASSERT_EQ(removestampimage_find_candidates(p.colour.header(), &bin, cc.data(), int32_t(cc.size()), &list), 0u)
            << c.what;
        const std::vector<ocr_stamp_box> found = boxes_of(list);
        ASSERT_EQ(found.size(), c.candidate ? 1u : 0u) << c.what;
        if (c.candidate) {
            EXPECT_EQ(found[0].x1, x1);
            EXPECT_EQ(found[0].y2, y2);
        }
        ocr_mem_free(list, OCR_MEM_HERE);
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(StampCandidates, QuickRedTestAgreesWithTheHueConversion) {
    long red = 0, differ = 0;
    // Every red value is tried, green in steps of 7 and blue in steps of 3: 256 x 37 x 86 = 814592
    // colours.
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 3) {
                float hue = 0, chroma = 0, luma = 0;
                colorchange_rgb_to_yhs(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, &hue, &chroma, &luma);
                // Both ends of the hue range are excluded, so the quick test has to agree at the
                // borders too.
                const int want = hue > 134.0f && hue < 180.0f;
                // Pixel bytes are stored blue, green, red, the reverse of the argument order of
                // the hue conversion.
                const BYTE px[3] = {BYTE(b), BYTE(g), BYTE(r)};
                red += want;
                // Compared as numbers, so the quick test must answer exactly 0 or 1; another
                // nonzero value for red would count as a difference.
                differ += removestampimage_red_hue(px) != want;
            }
    // Without this, two tests that never found red would agree and the check below would prove
    // nothing.
    EXPECT_GT(red, 30000);
    EXPECT_EQ(differ, 0);
}

TEST(StampCandidates, BoxesAreMovedToThePageAndClippedToTheRegion) {
    page_pair p(200, 150);
    fill_rect(p.colour, 100, 50, 159, 109, kRed);
    ocr_image_args bin = p.binary();
    // The bits still cover the whole page; the region only shifts the origin of the component
    // boxes and limits the result.
    bin.start = OCR_POINT(40, 10), bin.end = OCR_POINT(140, 140);
    // region coordinates: the blob at (60, 40)-(119, 99)
    std::vector<ocr_cc_rect> cc = {component(60, 40, 119, 99)};
    ocr_stamp_box* list = nullptr;
    ASSERT_EQ(removestampimage_find_candidates(p.colour.header(), &bin, cc.data(), 1, &list), 0u);
    const std::vector<ocr_stamp_box> found = boxes_of(list);
    ASSERT_EQ(found.size(), 1u);
    // Adding the region's start (40, 10) to (60, 40)-(119, 99) gives (100, 50)-(159, 109); the
    // right edge is then cut from 159 to 140, while the bottom edge, 109, is already within 140.
    EXPECT_EQ(found[0].x1, 100);
    EXPECT_EQ(found[0].y1, 50);
    EXPECT_EQ(found[0].x2, 140);  // clipped to the region
    EXPECT_EQ(found[0].y2, 109);
    ocr_mem_free(list, OCR_MEM_HERE);
}

TEST(StampCandidates, ComponentOverTheLimitIsNotMerged) {
    page_pair p(700, 700);
    // Centre 330 and radius 29 make the ring span 301 to 359, exactly the second component below.
    ring_seal(p.colour, 330, 330, 29, 5, kRed);
    ocr_image_args bin = p.binary();
    // 600 x 600 = 360000 pixels around the seal; merged with it no candidate would be left
    std::vector<ocr_cc_rect> cc = {component(20, 20, 619, 619), component(301, 301, 359, 359)};
    ocr_stamp_box* list = nullptr;
    ASSERT_EQ(removestampimage_find_candidates(p.colour.header(), &bin, cc.data(), 2, &list), 0u);
    const std::vector<ocr_stamp_box> found = boxes_of(list);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].x1, 301);
    EXPECT_EQ(found[0].x2, 359);
    // marked and sorted: the small one first
    EXPECT_EQ(cc[0].x1, 301);
    // The search reorders and marks the caller's own array: the seal was passed second and is now
    // first. Indexes into the array taken before the call no longer hold after it.
    EXPECT_EQ(cc[0].work, kStampMarkSmall);
    EXPECT_EQ(cc[1].work, kStampMarkLarge);
    ocr_mem_free(list, OCR_MEM_HERE);
}

TEST(StampCandidates, RefusedMemoryGivesTheMemoryStatus) {
    page_pair p(100, 100);
    fill_rect(p.colour, 10, 10, 69, 69, kRed);
    ocr_image_args bin = p.binary();
    const long start = live_blocks();
    bool saw_memory = false;
    for (long k = 0; k <= 5; ++k) {
        // Built afresh on each pass because the search sorts and marks the array in place.
        std::vector<ocr_cc_rect> cc = {component(10, 10, 69, 69)};
        ocr_stamp_box* list = nullptr;
        fail_at(k);
        const ocr_status rc = removestampimage_find_candidates(p.colour.header(), &bin, cc.data(), 1, &list);
        // Refusal is switched off before anything else runs, so that only the search itself meets
        // it.
        fail_at(-1);
        if (rc == 0x10001) saw_memory = true;
        if (rc != 0) {
            // Two failure codes are accepted, because which one comes back depends on the
            // allocation that was refused. Both must leave the list null.
            EXPECT_TRUE(rc == 0x10001 || rc == 0x50001) << std::hex << rc;
            EXPECT_EQ(list, nullptr);
        }
        ocr_mem_free(list, OCR_MEM_HERE);
        EXPECT_EQ(live_blocks(), start) << k;
    }
    // A late refusal may never be reached and the search then succeeds, so the loop alone could
    // pass without one memory failure having been reported.
    EXPECT_TRUE(saw_memory);
}

// ---- extraction through the stamp library

namespace {

struct library_log {
    int calls = 0;
    int answer = 0;
    ocr_stamp_params params{};
    ocr_stamp_quad quad{};
    int32_t value = 0, kind = 0;
    testdib::dib* stamp = nullptr;
};
library_log g_library;

// A library that whitens the box's red pixels in the page copy and hands back a 1-bit image
// of them with their box.
int behaving_library(uintptr_t request_word, uintptr_t params_word, uintptr_t results_word, uintptr_t, uintptr_t) {
    // The entry takes five plain words: the request, the parameters and the result list as
    // addresses, and two more that are ignored here.
    auto* request = reinterpret_cast<ocr_stamp_request*>(request_word);
    auto* results = reinterpret_cast<ocr_stamp_result_list*>(results_word);
    ++g_library.calls;
    g_library.params = *reinterpret_cast<ocr_stamp_params*>(params_word);
    g_library.value = request->value, g_library.kind = request->kind;
    // Checks that the caller prepared exactly one result slot with its corner record. Answering 9
    // counts as a library failure, so a wrongly built list shows up as a missing stamp entry.
    if (results->count != 1 || !results->slot || !results->slot->quad) return 9;
    g_library.quad = *results->slot->quad;
    // A scripted failure leaves before the page copy is touched, but after the arguments were
    // logged.
    if (g_library.answer != 0) return g_library.answer;
    BITMAPINFOHEADER* page = request->page;
    const size_t stride = dibutil_row_stride(page);
    // The extremes start inverted, so the first red pixel sets all four of them and r stays at -1
    // if there is none.
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
    for (int y = request->y1; y <= request->y2; ++y)
        for (int x = request->x1; x <= request->x2; ++x) {
            // Valid for a 24-bit page with its top row first: y counts from the start of the
            // pixels, x moves 3 bytes, and the order is blue, green, red.
            BYTE* px = dibutil_get_bits(page) + size_t(y) * stride + size_t(x) * 3;
            if (px[2] > 200 && px[1] < 60 && px[0] < 60) {
                px[0] = px[1] = px[2] = 255;
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
        }
    if (r < 0) return 0;  // nothing found: found stays 0
    // Static because the caller reads the image after this function has returned. The next call
    // replaces it, so the caller has to copy the image before it calls again.
    static testdib::dib stamp;
    testdib::dib_options o;
    o.width = r - l + 1, o.height = b - t + 1, o.bits = 1, o.top_down = true;
    stamp = testdib::dib(o);
    memset(stamp.pixels(), 0xFF, size_t((o.width + 31) / 32 * 4) * size_t(o.height));
    ocr_stamp_result* res = results->slot;
    res->image = stamp.header();
    res->found = 1;
    // Results are relative to the requested box, ends included. With the box at (20, 10) and red
    // from (30, 20) to (79, 69), left and top are 10 and right and bottom are 59.
    res->left = l - request->x1, res->top = t - request->y1;
    res->right = r - request->x1, res->bottom = b - request->y1;
    return 0;
}

}  // namespace

TEST(StampExtract, BehavingLibraryCleansThePageAndAddsAnEntry) {
    const long start = live_blocks();
    page_pair p(120, 100);
    fill_rect(p.colour, 30, 20, 79, 69, kRed);
    // Two boxes for one entry: the second stays zero from calloc and ends the list.
    ocr_stamp_box* list = static_cast<ocr_stamp_box*>(ocr_mem_calloc(2, sizeof(ocr_stamp_box), OCR_MEM_HERE));
    list[0] = {20, 10, 89, 79};
    g_library = {};
    removestampimage_set_extractor(behaving_library);
    ocr_stamp_list stamps{};
    EXPECT_EQ(removestampimage_extract(p.colour.header(), 300, &stamps, list), 1);
    // The extractor is global state, so it is unbound right after the call and before any
    // assertion could leave the test.
    removestampimage_set_extractor(nullptr);
    EXPECT_EQ(g_library.calls, 1);
    EXPECT_EQ(g_library.value, 300);
    EXPECT_EQ(g_library.kind, 2);
    EXPECT_EQ(g_library.params.first, 7);
    EXPECT_FLOAT_EQ(g_library.params.k, -0.1f);
    const int32_t tail[] = {g_library.params.third, g_library.params.fourth, g_library.params.fifth,
                            g_library.params.sixth, g_library.params.seventh};
    const int32_t want_tail[] = {230, 60, 130, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tail[i], want_tail[i]) << i;
    // Corners come as x, y pairs in the order top right, top left, bottom right, bottom left of
    // the requested box.
    const int32_t want_quad[] = {89, 10, 20, 10, 89, 79, 20, 79};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_library.quad.xy[i], want_quad[i]) << i;
    EXPECT_EQ(value_at(p.colour, 50, 40), kWhite);  // the page copy came back
    ASSERT_EQ(stamps.count, 1);
    // The entry keeps the box that was searched, (20, 10)-(89, 79), while its image covers only
    // the seal: 79 - 30 + 1 = 50 pixels wide.
    EXPECT_EQ(stamps.entries[0].start, OCR_POINT(20, 10));
    EXPECT_EQ(stamps.entries[0].end, OCR_POINT(89, 79));
    ASSERT_NE(stamps.entries[0].image, nullptr);
    EXPECT_EQ(stamps.entries[0].image->biWidth, 50);
    const std::vector<ocr_stamp_box> now = boxes_of(list);
    ASSERT_EQ(now.size(), 1u);
    // The list box is narrowed in place to what the library found, moved back to the page: 20 + 10
    // = 30 and 20 + 59 = 79 across, 10 + 10 = 20 and 10 + 59 = 69 down.
    EXPECT_EQ(now[0].x1, 30);
    EXPECT_EQ(now[0].y1, 20);
    EXPECT_EQ(now[0].x2, 79);
    EXPECT_EQ(now[0].y2, 69);
    removestampimage_free_list(&stamps);
    EXPECT_EQ(stamps.entries, nullptr);
    EXPECT_EQ(stamps.count, 0);
    ocr_mem_free(list, OCR_MEM_HERE);
    EXPECT_EQ(live_blocks(), start);
}

// The stamp library's stub in its behaving build, through its exported entry.
TEST(StampExtract, StubLibraryTakesTheSealOffThePageAndHandsItsImageBack) {
    HMODULE stub = LoadLibraryA(testsupport::from_program_folder(STUB_STAMP_BEHAVING_FILE).c_str());
    ASSERT_NE(stub, nullptr);
    auto entry = plat::proc_cast<ocr_extract_stamp_fn>(GetProcAddress(stub, "ExtractStamp"));
    auto answer = plat::proc_cast<stub_answer_fn>(GetProcAddress(stub, "stub_answer"));
    ASSERT_NE(entry, nullptr);
    // Counted after the library is loaded, so that loading it cannot disturb the balance.
    const long start = live_blocks();
    for (int scripted : {0, 4}) {
        answer("ExtractStamp", scripted);
        page_pair p(160, 120);
        ring_seal(p.colour, 80, 60, 30, 6);
        fill_rect(p.colour, 10, 10, 20, 20, kRed);  // red outside the box stays
        const std::vector<BYTE> before(dibutil_get_bits(p.colour.header()),
                                       dibutil_get_bits(p.colour.header()) + dibutil_row_stride(p.colour.header()) * 120);
        auto* list = static_cast<ocr_stamp_box*>(ocr_mem_calloc(2, sizeof(ocr_stamp_box), OCR_MEM_HERE));
        // The ring around (80, 60) with radius 30 spans 50 to 110 and 30 to 90, well inside this
        // box, so the narrowed box can be told from the original.
        list[0] = {40, 20, 119, 99};
        removestampimage_set_extractor(entry);
        ocr_stamp_list stamps{};
        EXPECT_EQ(removestampimage_extract(p.colour.header(), 300, &stamps, list), 1);
        removestampimage_set_extractor(nullptr);
        if (scripted) {  // a failing library: page and box unchanged, no entry
            EXPECT_EQ(stamps.count, 0);
            EXPECT_EQ(memcmp(before.data(), dibutil_get_bits(p.colour.header()), before.size()), 0);
            EXPECT_EQ(list[0].x1, 40);
        } else {
            EXPECT_EQ(value_at(p.colour, 80, 31), kWhite);  // the ring's top is gone from the page
            EXPECT_EQ(value_at(p.colour, 15, 15), kRed);
            ASSERT_EQ(stamps.count, 1);
            EXPECT_EQ(stamps.entries[0].start, OCR_POINT(40, 20));
            EXPECT_EQ(stamps.entries[0].end, OCR_POINT(119, 99));
            ASSERT_NE(stamps.entries[0].image, nullptr);
            EXPECT_EQ(stamps.entries[0].image->biBitCount, 1);
            // the box is now the seal's own, in page coordinates
            EXPECT_GE(list[0].x1, 49);
            // The expected edges are 80 - 30 = 50 and 80 + 30 = 110; one pixel either way is
            // allowed for how the circle is drawn.
            EXPECT_LE(list[0].x1, 51);
            EXPECT_GE(list[0].x2, 109);
            EXPECT_LE(list[0].x2, 111);
            // Ties the image to the narrowed box: it must be cropped to the seal, not cover the
            // searched area.
            EXPECT_EQ(stamps.entries[0].image->biWidth, list[0].x2 - list[0].x1 + 1);
        }
        removestampimage_free_list(&stamps);
        ocr_mem_free(list, OCR_MEM_HERE);
    }
    EXPECT_EQ(live_blocks(), start);
    FreeLibrary(stub);
}

TEST(StampExtract, FailingOrAbsentLibraryLeavesThePage) {
    const long start = live_blocks();
    for (int answer : {4, 1, -1}) {  // -1: no library bound
        page_pair p(120, 100);
        fill_rect(p.colour, 30, 20, 79, 69, kRed);
        const std::vector<BYTE> before(dibutil_get_bits(p.colour.header()),
                                       dibutil_get_bits(p.colour.header()) + dibutil_row_stride(p.colour.header()) * 100);
        ocr_stamp_box list[2] = {{20, 10, 89, 79}, {}};
        g_library = {};
        g_library.answer = answer;
        removestampimage_set_extractor(answer < 0 ? nullptr : behaving_library);
        ocr_stamp_list stamps{};
        // A failing or absent library is not an error of the extraction: the call still answers 1,
        // and the empty stamp list is the sign that nothing was taken off.
        EXPECT_EQ(removestampimage_extract(p.colour.header(), 300, &stamps, list), 1) << answer;
        removestampimage_set_extractor(nullptr);
        EXPECT_EQ(stamps.count, 0);
        EXPECT_EQ(list[0].x1, 20);
        EXPECT_EQ(list[0].y2, 79);
        EXPECT_EQ(memcmp(before.data(), dibutil_get_bits(p.colour.header()), before.size()), 0) << answer;
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(StampExtract, NullOrEmptyListReturnsOneWithoutACall) {
    page_pair p(20, 20);
    g_library = {};
    removestampimage_set_extractor(behaving_library);
    ocr_stamp_list stamps{};
    // One all-zero box is just the end mark, so this is a valid list without entries.
    ocr_stamp_box empty[1] = {{}};
    EXPECT_EQ(removestampimage_extract(p.colour.header(), 300, &stamps, nullptr), 1);
    EXPECT_EQ(removestampimage_extract(p.colour.header(), 300, &stamps, empty), 1);
    removestampimage_set_extractor(nullptr);
    EXPECT_EQ(g_library.calls, 0);
    EXPECT_EQ(stamps.count, 0);
}

TEST(StampExtract, RefusedMemoryGivesZeroAndReleasesTheList) {
    page_pair p(120, 100);
    const long start = live_blocks();
    bool saw_zero = false;
    for (long k = 0; k <= 7; ++k) {
        // Both blocks are repainted on each pass because a successful extraction whitens them.
        fill_rect(p.colour, 10, 10, 40, 40, kRed);
        fill_rect(p.colour, 60, 50, 90, 80, kRed);
        // Two boxes, so that a refusal can also strike after the first stamp was stored; the
        // entries collected so far must then be released as well.
        ocr_stamp_box list[3] = {{5, 5, 45, 45}, {55, 45, 95, 85}, {}};
        removestampimage_set_extractor(behaving_library);
        g_library = {};
        ocr_stamp_list stamps{};
        fail_at(k);
        const int rc = removestampimage_extract(p.colour.header(), 300, &stamps, list);
        fail_at(-1);
        removestampimage_set_extractor(nullptr);
        if (rc == 0) {
            saw_zero = true;
            EXPECT_EQ(stamps.entries, nullptr);
            EXPECT_EQ(stamps.count, 0);
        }
        // Called after failures too, so freeing a list that is already cleared has to do nothing.
        removestampimage_free_list(&stamps);
        EXPECT_EQ(live_blocks(), start) << k;
    }
    EXPECT_TRUE(saw_zero);
}

TEST(StampPaste, StampLandsAtItsStartPointAndMustFit) {
    const long start = live_blocks();
    std::vector<BYTE> bits(size_t(4) * 20, 0);
    ocr_image_args bin = binary_record(bits, 32, 20);
    testdib::dib_options o;
    o.width = 3, o.height = 2, o.bits = 1, o.top_down = true;
    testdib::dib stamp(o);
    stamp.pixels()[0] = 0xA0;  // top row: x 0 and 2
    // A 3-pixel row occupies 4 bytes in the DIB, so the second row starts at index 4.
    stamp.pixels()[4] = 0x40;  // second row: x 1
    // The entry points to a DIB on the stack and the list to a local entry, so neither may be
    // given to removestampimage_free_list.
    ocr_stamp_entry entry{stamp.header(), OCR_POINT(9, 4), OCR_POINT(20, 10)};
    ocr_stamp_list list{&entry, 1};
    EXPECT_EQ(removestampimage_paste(&bin, &list), 1);
    EXPECT_TRUE(bit(bits.data(), 4, 9, 4));
    EXPECT_FALSE(bit(bits.data(), 4, 10, 4));
    EXPECT_TRUE(bit(bits.data(), 4, 11, 4));
    EXPECT_TRUE(bit(bits.data(), 4, 10, 5));
    int ink = 0;
    // Exactly three set bits in the whole page: the paste must not write the stamp's padding or
    // touch neighbouring pixels. The pixels land at (9, 4), (11, 4) and (10, 5).
    for (BYTE b : bits) ink += __builtin_popcount(b);
    EXPECT_EQ(ink, 3);
    entry.start = OCR_POINT(30, 4);  // 30 + 3 > 32
    EXPECT_EQ(removestampimage_paste(&bin, &list), 0);
    ocr_stamp_list none{};
    EXPECT_EQ(removestampimage_paste(&bin, &none), 1);
    EXPECT_EQ(live_blocks(), start);
}

// ---- layout objects that were stamps

namespace {

// Block and pointer array both come from the ocr allocator, since the removal under test releases
// blocks and the tests balance the live count. The first call passes the area's null array to the
// realloc, and each call grows it by one.
ocr_doc_block* add_block(ocr_doc_area* area, int kind, int x1, int y1, int x2, int y2) {
    auto* b = static_cast<ocr_doc_block*>(ocr_mem_calloc(1, sizeof(ocr_doc_block), OCR_MEM_HERE));
    b->area = area;
    b->kind = kind;
    b->rect = {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    auto** grown = static_cast<ocr_doc_block**>(
        ocr_mem_realloc(area->blocks, sizeof(ocr_doc_block*) * (area->block_count + 1), OCR_MEM_HERE));
    grown[area->block_count++] = b;
    area->blocks = grown;
    return b;
}

// Releases the blocks still listed. One that was removed before must already have been freed by
// the removal, otherwise the live count stays too high.
void free_blocks(ocr_doc_area* area) {
    for (uint32_t i = 0; i < area->block_count; ++i) ocr_mem_free(area->blocks[i], OCR_MEM_HERE);
    ocr_mem_free(area->blocks, OCR_MEM_HERE);
    area->blocks = nullptr;
    area->block_count = 0;
}

}  // namespace

TEST(StampObjects, TableUnderASealGoesUnlessItIsTheOnlyOne) {
    const long start = live_blocks();
    const ocr_stamp_box seal{100, 100, 400, 400};
    struct Case {
        const char* what;
        int x1, y1, x2, y2;
        bool second_table;
        bool deleted;
    } cases[] = {
        {"300 x 300, two tables", 100, 100, 400, 400, true, true},
        {"300 x 300, the only table", 100, 100, 400, 400, false, false},
        {"small, the only table", 150, 150, 250, 250, false, true},
        {"elongated 300 x 100", 100, 150, 400, 250, true, false},
        {"over 500 wide", 0, 0, 501, 300, true, false},
        {"past the grown box", 79, 100, 300, 300, true, false},
        {"inside the grown box", 80, 100, 300, 300, true, true},
    };
    // The last two cases pin the margin around the seal: its left edge is 100, a table starting at
    // 80 still goes and one at 79 stays, so the box is grown by 20. Being the only table saves the
    // 300 x 300 one but not the 100 x 100 one.
    for (const Case& c : cases) {
        ocr_doc_area page{};
        page.rect = {0, 0, 2000, 3000};
        ocr_doc_block* table = add_block(&page, 1, c.x1, c.y1, c.x2, c.y2);
        // A block of kind 0 away from the seal, which must survive in all cases and keeps the
        // table from being the area's sole block.
        add_block(&page, 0, 500, 500, 600, 600);
        if (c.second_table) add_block(&page, 1, 1000, 1000, 1900, 2900);
        EXPECT_EQ(removestampimage_remove_objects(&page, &seal, 1), 1);
        bool still = false;
        // Compares addresses without reading through table, which may have been freed by the call.
        for (uint32_t i = 0; i < page.block_count; ++i) still |= page.blocks[i] == table;
        EXPECT_EQ(still, !c.deleted) << c.what;
        EXPECT_EQ(page.block_count, (c.second_table ? 3u : 2u) - (c.deleted ? 1u : 0u)) << c.what;
        free_blocks(&page);
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(StampObjects, FigureGoesByAreaAlone) {
    const long start = live_blocks();
    const ocr_stamp_box seal{10, 10, 109, 109};  // 10000 pixels
    ocr_doc_area page{};
    page.rect = {0, 0, 2000, 2000};
    add_block(&page, 2, 1500, 1500, 1659, 1659);           // 25600 x 0.38 = 9728 < 10000: deleted
    // This figure covers the seal completely and stays, while the one far away from it goes:
    // position plays no part.
    ocr_doc_block* kept = add_block(&page, 2, 0, 0, 169, 169);  // 28900 x 0.38 = 10982
    EXPECT_EQ(removestampimage_remove_objects(&page, &seal, 1), 1);
    ASSERT_EQ(page.block_count, 1u);
    EXPECT_EQ(page.blocks[0], kept);
    free_blocks(&page);
    EXPECT_EQ(live_blocks(), start);
}

// ---- the dotted-line binary image

TEST(TensenImage, SizeParametersFollowTheResolution) {
    // Neighbouring resolutions show where the values step: from 100 to 101 the second one changes,
    // from 400 to 401 neither does.
    const int table[][3] = {{100, 1, 1}, {101, 1, 2}, {200, 1, 2}, {250, 7, 5}, {300, 7, 5},
                            {400, 11, 8}, {401, 11, 8}, {600, 16, 12}, {1200, 33, 24}};
    for (const auto& row : table) {
        int p = 0, q = 0;
        converttotensenbinaryimage_sizes(row[0], &p, &q);
        EXPECT_EQ(p, row[1]) << row[0];
        EXPECT_EQ(q, row[2]) << row[0];
    }
}

namespace {

// Holds the arguments of the latest engine call and running counts of calls and frees, so a test
// can check both what was asked for and that each image was given back.
struct engine_log {
    int calls = 0, frees = 0;
    int window = 0, p = 0, q = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float k = 0, d1 = 0, d2 = 0;
    int answer = 0;
};
engine_log g_engine;

int WINAPI fake_tensen(const BITMAPINFOHEADER*, const BYTE*, int window, float k, float d1, float d2, int p, int q,
                       char** out, int* pitch, int x1, int y1, int x2, int y2) {
    ++g_engine.calls;
    g_engine.window = window, g_engine.k = k, g_engine.d1 = d1, g_engine.d2 = d2;
    g_engine.p = p, g_engine.q = q, g_engine.x1 = x1, g_engine.y1 = y1, g_engine.x2 = x2, g_engine.y2 = y2;
    // Fails before allocating, so out and pitch stay untouched and there is nothing for the caller
    // to free.
    if (g_engine.answer) return g_engine.answer;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, stride = (w + 31) / 32 * 4;
    char* img = new char[size_t(stride) * size_t(h)]();
    img[0] = char(0x80);                                 // the region's top-left pixel
    // For the 20 x 15 region used below the stride is 4 and the last pixel sits in byte 14 x 4 + 2
    // = 58 with mask 0x80 >> 3 = 0x10. It is ORed in because in a tiny region both corners can
    // share a byte.
    img[size_t(h - 1) * size_t(stride) + size_t((w - 1) / 8)] |= char(0x80u >> ((w - 1) & 7));  // bottom-right
    *out = img;
    *pitch = stride;
    return 0;
}
// The counterpart of the new[] in the engine functions: their images must come back through this
// entry and not through ocr_mem_free.
int WINAPI fake_free(void* image) {
    ++g_engine.frees;
    delete[] static_cast<char*>(image);
    return 0;
}

// Binds the two engine entries for the length of a test and clears the log. The destructor unbinds
// them even when a failed ASSERT leaves the test early, so later tests do not see them.
struct fake_engine {
    fake_engine() {
        g_engine = {};
        ocr_bincore_entries e{};
        e.noize_remove_tensen_fast = fake_tensen;
        e.free_bin_img = fake_free;
        ocr_globals.bincore_entries = e;
    }
    ~fake_engine() { ocr_globals.bincore_entries = {}; }
};

}  // namespace

TEST(TensenImage, RegionIsBinarizedIntoAPageSizedImage) {
    const long start = live_blocks();
    fake_engine engine;
    testdib::dib d = small_page(50, 30, 24, kWhite, true);
    ocr_rect hint{12, 6, 14, 9};
    for (int resolution : {250, 600}) {
        ocr_image_args request{};
        request.resolution_and_stride = OCR_IMAGE_WORD(resolution, 0);
        request.start = OCR_POINT(10, 5), request.end = OCR_POINT(29, 19);
        request.rects = &hint, request.rect_count = 1;
        ocr_image_args out{};
        ASSERT_EQ(converttotensenbinaryimage_make(&request, d.header(), &out), 0);
        EXPECT_EQ(g_engine.p, resolution == 250 ? 7 : 16);
        EXPECT_EQ(g_engine.q, resolution == 250 ? 5 : 12);
        EXPECT_EQ(g_engine.window, 5);
        EXPECT_FLOAT_EQ(g_engine.k, -0.1f);
        EXPECT_FLOAT_EQ(g_engine.d1, 8.0f);
        EXPECT_FLOAT_EQ(g_engine.d2, 8.0f);
        EXPECT_EQ(g_engine.x1, 10);
        EXPECT_EQ(g_engine.y2, 19);
        // The result covers the whole 50-pixel page with 7-byte rows, whereas the engine returned
        // 4-byte rows for the region alone, so the rows have to be shifted into place.
        EXPECT_EQ(out.resolution_and_stride, OCR_IMAGE_WORD(resolution, 7));
        EXPECT_EQ(out.height, 30);
        // The region's corners (0, 0) and (19, 14) move by the start (10, 5) to (10, 5) and (29,
        // 19).
        EXPECT_TRUE(bit(out.bits, 7, 10, 5));
        EXPECT_TRUE(bit(out.bits, 7, 29, 19));
        int ink = 0;
        for (int i = 0; i < 7 * 30; ++i) ink += __builtin_popcount(out.bits[i]);
        EXPECT_EQ(ink, 2);
        ASSERT_EQ(out.rect_count, 1);
        EXPECT_EQ(out.rects[0].left, 12);
        EXPECT_EQ(out.start, request.start);
        free_image(out);
    }
    EXPECT_EQ(g_engine.frees, g_engine.calls);
    // a failing engine gives 8 and no image; refused memory gives 1 with the result released
    ocr_image_args request{};
    request.resolution_and_stride = OCR_IMAGE_WORD(300, 0);
    request.start = OCR_POINT(0, 0), request.end = OCR_POINT(9, 9);
    ocr_image_args out{};
    g_engine.answer = 1;
    EXPECT_EQ(converttotensenbinaryimage_make(&request, d.header(), &out), 8);
    EXPECT_EQ(out.bits, nullptr);
    g_engine.answer = 0;
    fail_at(0);
    EXPECT_EQ(converttotensenbinaryimage_make(&request, d.header(), &out), 1);
    fail_at(-1);
    // Four calls were made and three images freed, the one from the call with refused memory among
    // them.
    EXPECT_EQ(g_engine.frees, g_engine.calls - 1);  // the failing call handed nothing over
    EXPECT_EQ(live_blocks(), start);
}

TEST(TensenImage, TwoColourPageIsTakenAsItIs) {
    fake_engine engine;
    testdib::dib_options o;
    o.width = 16, o.height = 2, o.bits = 1, o.top_down = true, o.entry0_white = false;
    testdib::dib d(o);
    ocr_image_args request{};
    request.resolution_and_stride = OCR_IMAGE_WORD(300, 0);
    ocr_image_args out{};
    ASSERT_EQ(converttotensenbinaryimage_make(&request, d.header(), &out), 0);
    EXPECT_EQ(g_engine.calls, 0);
    // The page's bits are zero, and a zero means black under this palette.
    EXPECT_EQ(out.bits[0], 0xFF);  // black first: inverted so that 1 is black
    free_image(out);
}

// ---- re-binarization of table cells

namespace {

std::vector<ocr_rect> g_cell_calls;

int WINAPI fake_noize_remove(const BITMAPINFOHEADER*, const BYTE*, int window, float, float, float, int area_min,
                             char** out, int* pitch, int x1, int y1, int x2, int y2) {
    // Logged before the check, so a call with wrong parameters still shows up in the list.
    g_cell_calls.push_back({uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)});
    // Accepts only the window and minimum area expected for cells; other values make the call fail
    // and with it the cell.
    if (window != 5 || area_min != 6) return 1;
    const int stride = (x2 - x1 + 1 + 31) / 32 * 4;
    char* img = new char[size_t(stride) * size_t(y2 - y1 + 1)]();
    img[0] = char(0x80);  // the cell's top-left pixel
    *out = img;
    *pitch = stride;
    return 0;
}

}  // namespace

TEST(PageBinarize, CellAreasOfOneRowOrColumnAreNotRebinarized) {
    g_cell_calls.clear();
    ocr_bincore_entries e{};
    e.noize_remove_fast = fake_noize_remove;
    e.free_bin_img = fake_free;
    ocr_globals.bincore_entries = e;
    testdib::dib d = small_page(64, 40, 24, kWhite, true);
    std::vector<BYTE> bits(size_t(8) * 40, 0);
    ocr_image_args page = binary_record(bits, 64, 40);

    // The document tree is built inside out from stack objects: inner area, inner cell and inner
    // table first, then the outer areas that refer to them. Nothing here comes from the ocr
    // allocator, so the tree needs no freeing.
    ocr_doc_area inner_cell_area{};
    inner_cell_area.rect = {12, 12, 20, 18};
    ocr_doc_cell inner_cell{};
    ocr_doc_area* inner_areas[] = {&inner_cell_area};
    inner_cell.areas = inner_areas, inner_cell.area_count = 1;
    ocr_doc_cell* inner_cells[] = {&inner_cell};
    ocr_doc_block inner_table{};
    inner_table.kind = 1, inner_table.cells = inner_cells, inner_table.cell_count = 1;
    ocr_doc_block* inner_blocks[] = {&inner_table};

    ocr_doc_area wide{}, column{}, row{};
    wide.rect = {10, 10, 30, 20};
    wide.blocks = inner_blocks, wide.block_count = 1;  // a table inside the cell area
    column.rect = {40, 5, 40, 30};                     // x1 = x2
    row.rect = {5, 33, 50, 33};                        // y1 = y2
    // The one-column area stands first, so skipping it must go on to the next area and not end the
    // walk.
    ocr_doc_area* areas[] = {&column, &wide, &row};
    ocr_doc_cell cell{};
    cell.areas = areas, cell.area_count = 3;
    ocr_doc_cell* cells[] = {&cell};
    ocr_doc_block table{}, text{};
    table.kind = 1, table.cells = cells, table.cell_count = 1;
    // Shares its cells with the table block; if it were visited, the same areas would be logged
    // twice.
    text.kind = 0, text.cells = cells, text.cell_count = 1;  // only table blocks are visited
    ocr_doc_block* blocks[] = {&text, &table};
    ocr_doc_area top{};
    top.blocks = blocks, top.block_count = 2;

    EXPECT_EQ(recognizedocument_rebinarize_cells(d.header(), 300, &page, nullptr, &top, 0, 0), 0);
    // Unbinds the engine before the assertions, and also sets up the last check, which needs it
    // absent.
    ocr_globals.bincore_entries = {};
    ASSERT_EQ(g_cell_calls.size(), 2u);
    // The outer area is handled before the table nested in it; the one-column and one-row areas
    // leave no call.
    EXPECT_EQ(g_cell_calls[0].left, 10);
    EXPECT_EQ(g_cell_calls[0].bottom, 20);
    EXPECT_EQ(g_cell_calls[1].left, 12);
    EXPECT_EQ(g_cell_calls[1].right, 20);
    EXPECT_TRUE(bit(bits.data(), 8, 10, 10));
    EXPECT_TRUE(bit(bits.data(), 8, 12, 12));
    int ink = 0;
    for (BYTE b : bits) ink += __builtin_popcount(b);
    EXPECT_EQ(ink, 2);
    // without an engine the cell fails with 8
    EXPECT_EQ(recognizedocument_rebinarize_cells(d.header(), 300, &page, nullptr, &top, 0, 0), 8);
}

TEST(PageBinarize, CellAsTextImageLandsAtItsPlace) {
    const long start = live_blocks();
    testdib::dib d = small_page(120, 80, 24, kWhite, true);
    // Lies wholly inside the cell (30, 10)-(70, 70), while the second block ends at 14 and must
    // leave no ink in the page.
    fill_rect(d, 40, 20, 49, 59, kBlack);
    fill_rect(d, 5, 5, 14, 14, kBlack);  // outside the cell
    std::vector<BYTE> bits(size_t(15) * 80, 0);
    ocr_image_args page = binary_record(bits, 120, 80);
    const ocr_rect cell{30, 10, 70, 70};
    ASSERT_EQ(recognizedocument_rebinarize_cell(300, d.header(), &page, &cell, 1, 0), 0);
    // Ink is counted on both sides of the cell's inclusive border. Inside, only its presence is
    // required, not an exact number; outside, a single pixel fails the test.
    int inside = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            if (bit(bits.data(), 15, x, y)) ++(x >= 30 && x <= 70 && y >= 10 && y <= 70 ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(live_blocks(), start);
}
