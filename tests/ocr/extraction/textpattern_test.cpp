// Text image and text-pattern image: zoom by resolution, the properties file, the size
// filter, enlargement and paste, and the text-pattern library's blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "engine_calls_double.h"
#include "recognizedocument.h"
#include "test_root.h"
#include "textpatternimage.h"

namespace {

// A 1-bit image record over a vector the test owns.
struct bitimg {
    // The stride is in bytes, rounded up to whole 32-bit words: a width of 20 gives (20 + 31) / 32
    // * 4 = 4 bytes, so a row really holds 32 pixels.
    int bpl, height, resolution;
    std::vector<BYTE> bits;
    // The buffer size is computed from bpl, so bpl must stay declared before bits: members are
    // initialised in declaration order. All pixels start at 0, which is white here.
    bitimg(int width, int h, int r) : bpl((width + 31) / 32 * 4), height(h), resolution(r), bits(size_t(bpl) * h) {}
    // Both corners are inclusive and the leftmost pixel is the top bit of its byte, so x = 9 sets
    // 0x40 in byte 1. It only sets bits and checks no bounds, so the corners must lie inside the
    // buffer.
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * bpl + x / 8] |= BYTE(0x80 >> (x % 8));
    }
    // The record borrows the vector's storage: the bitimg must outlive it, and a later fill shows
    // through it. The end point takes in the padding, so a width of 20 ends at x = 31.
    ocr_image_args args() {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(resolution, bpl);
        a.height = height;
        a.bits = bits.data();
        a.start = OCR_POINT(0, 0);
        a.end = OCR_POINT(bpl * 8 - 1, height - 1);
        return a;
    }
};

// Reads the stride back from the upper 16 bits of the packed word, so it works on the engine's
// output as well as on bitimg records. Coordinates are not checked.
bool pixel(const ocr_image_args& a, int x, int y) {
    const int bpl = int16_t(a.resolution_and_stride >> 16);
    return (a.bits[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
}

// Copies whole rows with their padding, so a comparison also catches stray bits beyond the used
// width.
std::vector<BYTE> bytes_of(const ocr_image_args& a) {
    const int bpl = int16_t(a.resolution_and_stride >> 16);
    return std::vector<BYTE>(a.bits, a.bits + size_t(bpl) * size_t(a.height));
}

// Each test runs in a fresh current folder, where the properties file is looked for.
class TextPattern : public ::testing::Test {
protected:
    // The block count is taken last, as the baseline that TearDown compares with.
    void SetUp() override {
        extdouble::reset();
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        start_ = colortest::live_blocks();
    }
    // Each test must have released its engine blocks by now, or the count differs from the
    // baseline. The old folder is restored here, before the fixture's members are destroyed.
    void TearDown() override {
        EXPECT_EQ(colortest::live_blocks(), start_);
        EXPECT_EQ(chdir(old_), 0);
    }
    // The macro is joined to the slash as adjacent literals, so it must remain a string literal.
    // SetUp made this folder the current one, which is how the engine finds the file.
    void properties(const std::string& text) {
        testsupport::write_file(root_.path() + "/" TEXT_PATTERN_PROPERTIES_FILE, text);
    }

    testsupport::TempRoot root_;
    char old_[4096]{};
    long start_ = 0;
};

// The rows fit the smallest whole factor that lifts the resolution above 250. 125 and 126 pin the
// border: 2 x 125 = 250 is not enough and needs 3, while 2 x 126 = 252 is.
TEST_F(TextPattern, ZoomAndTextImageByReducedResolution) {
    struct row {
        int reduced, zoom, text_resolution;
    } const rows[] = {{150, 2, 300}, {100, 3, 300}, {200, 2, 400}, {125, 3, 375}, {126, 2, 252}, {300, 1, 300}};
    for (const row& r : rows) {
        testdib::dib page = colortest::small_page(40, 30, 24, colortest::kWhite);
        colortest::glyph(page, 10, 5, 25, 20, colortest::kBlack);
        ocr_rect hint{2, 3, 4, 5};
        ocr_bitmap_image record{};
        record.resolution = r.reduced;
        record.start_x = 1, record.start_y = 2, record.end_x = 38, record.end_y = 27;
        record.rects = &hint;
        record.rect_count = 1;
        ocr_image_args text{};
        ocr_text_image_param param{};
        ASSERT_EQ(converttotextbinaryimage(&record, page.header(), &text, &param), 0u) << r.reduced;
        EXPECT_EQ(param.magnification, r.zoom) << r.reduced;
        EXPECT_EQ(text.resolution_and_stride & 0xFFFF, uint32_t(r.text_resolution)) << r.reduced;
        // The last row, 29, lands on 29 * zoom and nothing follows it, so 30 rows at zoom 2 become
        // 59, not 60. The width goes the same way: 39 * 2 + 1 = 79 pixels, hence a stride of 12
        // bytes.
        EXPECT_EQ(text.height, 29 * r.zoom + 1);
        EXPECT_EQ(int16_t(text.resolution_and_stride >> 16), (39 * r.zoom + 1 + 31) / 32 * 4);
        EXPECT_EQ(text.start, OCR_POINT(r.zoom, 2 * r.zoom));
        EXPECT_EQ(text.end, OCR_POINT(38 * r.zoom, 27 * r.zoom));
        // The hint rectangle is carried over in enlarged coordinates.
        ASSERT_EQ(text.rect_count, 1);
        EXPECT_EQ(text.rects[0].right, 4 * r.zoom);
        EXPECT_TRUE(pixel(text, 12 * r.zoom, 12 * r.zoom));  // the glyph's stem is black
        EXPECT_FALSE(pixel(text, 2, 2));
        recognizedocument_free_image_pair(&text, nullptr);
    }
}

// At 150 dpi a colour page would get zoom 2; a page that is already two-colour is taken pixel for
// pixel.
TEST_F(TextPattern, TwoColourPageGivesZoomOne) {
    testdib::dib_options o;
    o.width = 40, o.height = 30, o.bits = 1, o.top_down = true;
    testdib::dib page(o);
    page.set(5, 6, 1);
    ocr_bitmap_image record{};
    record.resolution = 150;
    record.end_x = 39, record.end_y = 29;
    ocr_image_args text{};
    ocr_text_image_param param{};
    // A value the call could not produce by itself, so the 1 expected below must have been written
    // by it.
    param.magnification = 7;
    ASSERT_EQ(converttotextbinaryimage(&record, page.header(), &text, &param), 0u);
    EXPECT_EQ(param.magnification, 1);
    EXPECT_EQ(text.height, 30);
    EXPECT_TRUE(pixel(text, 5, 6));
    recognizedocument_free_image_pair(&text, nullptr);
    // Without a text image asked for a colour page gives nothing and 0.
    testdib::dib colour = colortest::small_page(40, 30, 24, colortest::kWhite);
    EXPECT_EQ(converttotextbinaryimage(&record, colour.header(), nullptr, &param), 0u);
}

// A key matches when the line starts with it: "x10=5" sets x1 and "smoothing_filter_size=3" sets
// smoothing_filter, but "dx1=1" leaves x1 at 5. A later line for the same key wins, so dy2 ends as
// 33.
TEST_F(TextPattern, PropertiesKeysByPrefixInTableOrder) {
    text_pattern_properties p;
    text_pattern_window w;
    // Both records are uninitialised here, so the parser has to give every value it leaves unset a
    // default.
    textpattern_parse_properties("", 0, &p, &w);
    EXPECT_GT(w.x1, w.x2);  // nothing set: the window is empty
    const std::string file =
        "# x2=77\n"
        "x10=5\n"
        "x2=\n"
        "x2 = 90\r\n"
        "y1=  -3\n"
        "y2=40junk\n"
        "dx1=1\ndx2=30\ndy1=2\ndy2=31\n"
        "niblack_area=15\n"
        "niblack_k=-0.25\n"
        "ext_char_likelyhood_th=7\nrm_line_likelyhood_th=8\nedge_th_for_line_extract=9\n"
        "smoothing_filter_size=3\n"
        "unknown=4\n"
        "no separator\n"
        "\n"
        "dy2=33\n";
    textpattern_parse_properties(file.data(), file.size(), &p, &w);
    // The order is that of the got array below. Spaces around the value, a carriage return and
    // trailing junk are tolerated: "y2=40junk" reads as 40.
    const int32_t want[8] = {5, 90, -3, 40, 1, 30, 2, 33};
    const int32_t got[8] = {w.x1, w.x2, w.y1, w.y2, w.dx1, w.dx2, w.dy1, w.dy2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(p.niblack_area, 15);
    EXPECT_FLOAT_EQ(p.niblack_k, -0.25f);
    EXPECT_EQ(p.ext_char_likelyhood_th, 7);
    EXPECT_EQ(p.rm_line_likelyhood_th, 8);
    EXPECT_EQ(p.edge_th_for_line_extract, 9);
    EXPECT_EQ(p.smoothing_filter, 3);
    EXPECT_EQ(p.reserved, 0);
    // A line longer than the buffer arrives in pieces: the rest is a line of its own.
    const std::string long_line = "x1=1" + std::string(295, ' ') + "x2=8\n";
    // "x1=1" and 295 spaces make 299 characters, so the second key begins exactly where the first
    // piece ends and is read at the start of a line.
    textpattern_parse_properties(long_line.data(), long_line.size(), &p, &w);
    EXPECT_EQ(w.x1, 1);
    EXPECT_EQ(w.x2, 8);
    // The previous parse left y1 = -3 and y2 = 40; an empty range now shows that each parse starts
    // afresh.
    EXPECT_GT(w.y1, w.y2);
}

// A box stays when both sides are below the greatest size and at least one side is above the
// least. So 3x3 goes, 4x1 stays, and 225 is already too large where 224 is not. Integer division
// turns 3.75 into 3.
TEST_F(TextPattern, SizeFilterAtThreeHundredDpi) {
    const int r = 300, least = 5 * r / 400, greatest = 300 * r / 400;
    EXPECT_EQ(least, 3);
    EXPECT_EQ(greatest, 225);
    struct row {
        int w, h, least;
        bool kept;
    } const rows[] = {{225, 10, 3, false}, {224, 10, 3, true}, {10, 225, 3, false}, {3, 3, 3, false},
                      {4, 1, 3, true},     {1, 4, 3, true},    {1, 1, 3, false},    {1, 1, 0, true}};
    for (const row& t : rows) {
        ocr_cc_rect boxes[2]{};
        boxes[0] = {9, 0, 0, 30, 30, 0, 0};  // always kept
        // Corners are inclusive, hence the -1. The label 9 is there to be overwritten, and 42
        // marks the work field, which must survive.
        boxes[1] = {9, 10, 20, uint16_t(10 + t.w - 1), uint16_t(20 + t.h - 1), 0, 42};
        const int n = filter_component_sizes(boxes, 2, t.least, greatest);
        ASSERT_EQ(n, 1 + int(t.kept)) << t.w << "x" << t.h;
        // Survivors are renumbered from 1 in their order.
        EXPECT_EQ(boxes[0].label, 1);
        EXPECT_EQ(boxes[0].x2, 30);
        if (t.kept) {
            EXPECT_EQ(boxes[1].label, 2);
            EXPECT_EQ(boxes[1].x1, 10);
            EXPECT_EQ(boxes[1].work, 42);
        }
    }
    // At 79 dpi least is 0: a single pixel is a component worth keeping.
    EXPECT_EQ(5 * 79 / 400, 0);
}

// Source pixels sit at the first position, across a byte border (7 to 9) and at the last used
// column, where shifting errors would show.
TEST_F(TextPattern, EnlargementByTwoAndThree) {
    bitimg src(20, 5, 150);
    src.fill(0, 0, 0, 0);
    src.fill(7, 1, 9, 1);
    src.fill(19, 4, 19, 4);
    ocr_rect hint{1, 2, 3, 4};
    for (int n : {2, 3}) {
        ocr_image_args a = src.args();
        a.start = OCR_POINT(1, 1), a.end = OCR_POINT(19, 4);
        a.rects = &hint, a.rect_count = 1;
        ocr_image_args out{};
        ASSERT_EQ(subpixelbinaryimage(&a, n, &out), 0u);
        // The stride grows by the factor itself and stays a multiple of 4: 4 bytes become 8 or 12.
        EXPECT_EQ(out.resolution_and_stride, OCR_IMAGE_WORD(150 * n, src.bpl * n));
        EXPECT_EQ(out.height, 5 * n);
        EXPECT_EQ(out.start, OCR_POINT(n, n));
        // Points are simply multiplied: 19 becomes 38 at factor 2, not 39, the last column of the
        // enlarged pixel.
        EXPECT_EQ(out.end, OCR_POINT(19 * n, 4 * n));
        ASSERT_EQ(out.rect_count, 1);
        EXPECT_EQ(out.rects[0].bottom, 4 * n);
        // Every output pixel, padding included, must equal the source pixel at (x / n, y / n).
        for (int y = 0; y < 5 * n; ++y)
            for (int x = 0; x < src.bpl * 8 * n; ++x)
                ASSERT_EQ(pixel(out, x, y), pixel(a, x / n, y / n)) << n << " " << x << "," << y;
        recognizedocument_free_image_pair(&out, nullptr);
    }
    ocr_image_args a = src.args();
    ocr_image_args out{};
    // With memory refused the output keeps a null pointer, so nothing is left to release. The
    // reset comes first so that later allocations succeed again.
    colortest::fail_at(0);
    EXPECT_EQ(subpixelbinaryimage(&a, 2, &out), 0x10001u);
    colortest::reset();
    EXPECT_EQ(out.bits, nullptr);
}

// The box spans columns 30 to 40, starting and ending inside a byte, so its edge bytes are shared
// with pixels that must not change. The black square ending at column 29 touches it on purpose.
TEST_F(TextPattern, PasteChangesOnlyPixelsInsideTheBox) {
    bitimg block(64, 40, 300);
    block.fill(0, 0, 63, 39);  // larger than the box
    bitimg dest(96, 60, 300);
    dest.fill(20, 10, 29, 19);
    dest.fill(0, 0, 95, 0);
    // A real copy is needed, because the paste writes straight into dest.bits through the borrowed
    // pointer.
    const std::vector<BYTE> before = dest.bits;
    ocr_image_args s = block.args(), d = dest.args();
    const ocr_rect box{30, 15, 40, 25};
    paste_pattern_block(&s, &box, &d);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool inside = x >= 30 && x <= 40 && y >= 15 && y <= 25;
            const bool was = (before[size_t(y) * dest.bpl + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(pixel(d, x, y), inside || was) << x << "," << y;
        }
    // A white block whitens the box, and a box past the image's edge stops there.
    bitimg white(16, 16, 300);
    ocr_image_args w = white.args();
    // Only columns 90 to 95 and rows 55 to 59 of this box exist in the 96 x 60 image.
    const ocr_rect edge{90, 55, 120, 80};
    dest.fill(90, 55, 95, 59);
    paste_pattern_block(&w, &edge, &d);
    EXPECT_FALSE(pixel(d, 95, 59));
}

// A 300 dpi text image (z 2 over a 150 dpi reduced page) with two glyph blocks.
struct pattern_page {
    // Text coordinates are twice the page's, so this image covers only the upper left 100 x 60
    // pixels of the page.
    bitimg text{200, 120, 300};
    testdib::dib page = colortest::small_page(200, 120, 24, colortest::kWhite);
    ocr_text_image_param param{2, 0, 1.0, -0.1};
    pattern_page() {
        text.fill(20, 20, 39, 49);   // reduced 10..19 x 10..24, centre (14, 17)
        text.fill(100, 60, 129, 79); // reduced 50..64 x 30..39, centre (57, 34)
    }
};

// The fresh folder holds no properties file, so no box is selected and the library is not called.
// The result is still a buffer of its own, which the caller frees apart from the text image.
TEST_F(TextPattern, WithoutPropertiesFileThePatternImageIsTheTextImage) {
    pattern_page p;
    ocr_image_args text = p.text.args();
    ocr_image_args out{};
    ASSERT_EQ(extracttextpatternimage(p.page.header(), 300, &text, &p.param, &out), 0u);
    EXPECT_EQ(bytes_of(out), p.text.bits);
    EXPECT_EQ(out.resolution_and_stride, text.resolution_and_stride);
    EXPECT_NE(out.bits, text.bits);
    EXPECT_TRUE(extdouble::text_pattern().calls.empty());
    recognizedocument_free_image_pair(&out, nullptr);
}

// The window takes the second glyph, whose centre (57, 34) lies in 50-60 x 30-40, and leaves out
// the first, centred at (14, 17).
TEST_F(TextPattern, LibraryBlockEnlargedAndPastedOverTheSelectedBox) {
    pattern_page p;
    properties("x1=50\nx2=60\ny1=30\ny2=40\ndx1=10\ndx2=20\ndy1=5\ndy2=12\nniblack_k=0.5\nsmoothing_filter=2\n");
    auto& lib = extdouble::text_pattern();
    lib.answer = 0;
    lib.block_width = 40, lib.block_height = 30;  // larger than the box once enlarged
    p.text.fill(110, 65, 119, 74);
    p.text.bits[size_t(70) * p.text.bpl + 112 / 8] &= BYTE(~(0x80 >> (112 % 8)));  // a hole the block fills
    ocr_image_args text = p.text.args();
    ocr_image_args out{};
    ASSERT_EQ(extracttextpatternimage(p.page.header(), 300, &text, &p.param, &out), 0u);
    ASSERT_EQ(lib.calls.size(), 1u);
    const extdouble::pattern_call& c = lib.calls[0];
    EXPECT_EQ(c.input.resolution, 300);
    EXPECT_EQ(c.input.mode, 2);
    EXPECT_EQ(c.page_width, 200);
    // The library works on the reduced page, so it gets the component's box divided by the zoom:
    // 100 / 2 = 50, 129 / 2 = 64, 79 / 2 = 39.
    EXPECT_EQ(c.input.left, 50);
    EXPECT_EQ(c.input.top, 30);
    EXPECT_EQ(c.input.right, 64);
    EXPECT_EQ(c.input.bottom, 39);
    // Corners go right before left, top before bottom: (64, 30), (50, 30), (64, 39), (50, 39).
    const int32_t corners[8] = {64, 30, 50, 30, 64, 39, 50, 39};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.corners.xy[i], corners[i]) << i;
    EXPECT_EQ(c.region_count, 1);
    EXPECT_FLOAT_EQ(c.properties.niblack_k, 0.5f);
    EXPECT_EQ(c.properties.smoothing_filter, 2);
    EXPECT_EQ(lib.frees, 1);
    ocr_image_args t = p.text.args();
    // Outside the component's box the output must equal the text image; inside, the enlarged block
    // cuts off at the box and blackens the hole too.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 100 && x <= 129 && y >= 60 && y <= 79;
            ASSERT_EQ(pixel(out, x, y), inside ? true : pixel(t, x, y)) << x << "," << y;
        }
    recognizedocument_free_image_pair(&out, nullptr);
}

// The window is wide enough for both glyphs, so there are two calls. A nonzero answer is no error
// for the caller: the status stays 0 and the pixels stay as they were.
TEST_F(TextPattern, FailingOrAbsentLibraryLeavesTheImage) {
    for (int answer : {4, 9}) {
        pattern_page p;
        properties("x1=0\nx2=1000\ny1=0\ny2=1000\ndx1=0\ndx2=1000\ndy1=0\ndy2=1000\n");
        // Clears the calls and frees of the previous round, and has to come before the answer is
        // set.
        extdouble::reset();
        extdouble::text_pattern().answer = answer;
        ocr_image_args text = p.text.args();
        ocr_image_args out{};
        ASSERT_EQ(extracttextpatternimage(p.page.header(), 300, &text, &p.param, &out), 0u);
        EXPECT_EQ(extdouble::text_pattern().calls.size(), 2u);
        // The library's result is freed once per call even when the call failed.
        EXPECT_EQ(extdouble::text_pattern().frees, 2);
        EXPECT_EQ(bytes_of(out), p.text.bits);
        recognizedocument_free_image_pair(&out, nullptr);
    }
}

// Without dy2 that range stays empty, so no height fits and the library is not called, although it
// would answer with success.
TEST_F(TextPattern, MissingWindowValueSelectsNoBox) {
    pattern_page p;
    properties("x1=0\nx2=1000\ny1=0\ny2=1000\ndx1=0\ndx2=1000\ndy1=0\n");
    extdouble::text_pattern().answer = 0;
    ocr_image_args text = p.text.args();
    ocr_image_args out{};
    ASSERT_EQ(extracttextpatternimage(p.page.header(), 300, &text, &p.param, &out), 0u);
    EXPECT_TRUE(extdouble::text_pattern().calls.empty());
    recognizedocument_free_image_pair(&out, nullptr);
}

// A text image with no black pixel has no component to work on, which is reported as 0x20008
// rather than as an empty success.
TEST_F(TextPattern, RegionWithoutBlackComponentAndMemory) {
    bitimg empty(64, 32, 300);
    testdib::dib page = colortest::small_page(64, 32, 24, colortest::kWhite);
    ocr_text_image_param param{2, 0, 1.0, -0.1};
    ocr_image_args text = empty.args();
    ocr_image_args out{};
    EXPECT_EQ(extracttextpatternimage(page.header(), 300, &text, &param, &out), 0x20008u);
    recognizedocument_free_image_pair(&out, nullptr);
    // Refused memory anywhere gives 0x10001 and leaves only what the caller releases.
    pattern_page p;
    properties("x1=0\nx2=1000\ny1=0\ny2=1000\ndx1=0\ndx2=1000\ndy1=0\ndy2=1000\n");
    extdouble::text_pattern().answer = 0;
    extdouble::text_pattern().block_width = 8, extdouble::text_pattern().block_height = 8;
    ocr_image_args t = p.text.args();
    // The output is released after each attempt, failed or not, so that the block count can come
    // back to its start.
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            const ocr_status rc = extracttextpatternimage(p.page.header(), 300, &t, &p.param, &out);
            EXPECT_TRUE(rc == 0 || rc == 0x10001u) << std::hex << rc;
        },
        [&] { recognizedocument_free_image_pair(&out, nullptr); });
    // Guards the sweep itself: it proves something only if several allocations were really
    // refused.
    EXPECT_GT(refused, 3);
}

}  // namespace
