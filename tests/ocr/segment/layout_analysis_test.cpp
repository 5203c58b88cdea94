// Layout analysis: character size, containers and bases; reverse text and text blocks by
// base; the pipeline on 1-bit, grey and colour pages, threaded and not; its exports.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "document_services.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_layout_analysis.h"
#include "ocr_pthread.h"
#include "profiler.h"
#include "segment_areas.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "text_pages.h"
#include "table_library.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

using testsupport::bit_page;

// ---- Small builders.

ocr_cc_rect cc(int x1, int y1, int x2, int y2) {
    // Both corners are inclusive, so cc(0, 0, 110, 110) is 111 pixels wide and high. The words
    // beside the corners start at zero.
    return {0, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}

// A list owning its objects, freed at the end of the test.
struct object_list {
    // The braces zero the list, so an object_list without boxes is a valid empty list for the
    // calls under test.
    ocr_object_list list{};
    object_list() = default;
    object_list(std::initializer_list<ocr_rect> boxes) {
        for (const ocr_rect& b : boxes) add(b.left, b.top, b.right, b.bottom);
    }
    ~object_list() { segline_free_object_list(&list); }
    // The list keeps ownership; the returned pointer serves only to fill in more fields and must
    // not be freed by the caller.
    ocr_layout_object* add(int x1, int y1, int x2, int y2, uint16_t kind = OCR_KIND_COMPONENT) {
        ocr_layout_object* o = segline_new_object_with_box(kind, OCR_STATE_FREE, OCR_DIR_NONE, uint16_t(x1),
                                                           uint16_t(y1), uint16_t(x2), uint16_t(y2));
        EXPECT_EQ(segline_list_append(&list, o), 0);
        return o;
    }
};

// Receives the per-base lists of dividebase_set_build_bases through &count and &lists, and gives
// them back with the matching free call. The lists hold copies, so freeing them leaves the source
// object_list intact.
struct bases_of {
    ocr_object_list* lists = nullptr;
    int count = 0;
    ~bases_of() { dividebase_set_free_bases(lists, count); }
    // A copy keeps the id of its source object, so ids show which characters landed in a base, and
    // in which order, where pointers would differ.
    std::vector<uint32_t> ids(int base) const {
        std::vector<uint32_t> v;
        for (int i = 0; i < lists[base].count; ++i) v.push_back(lists[base].items[i]->id);
        return v;
    }
};

// Runs the container search on a copy of the components. The search compacts the array in place: n
// goes in as the number of components and comes out as the number of containers, and the resize
// cuts off the tail that no longer counts. The constructor uses EXPECT because the ASSERT macros
// return from the function, which a constructor does not allow.
struct containers_of {
    std::vector<ocr_cc_rect> boxes;
    ocr_container_children* children = nullptr;
    int count = 0;
    explicit containers_of(std::vector<ocr_cc_rect> b, int char_size) : boxes(std::move(b)) {
        uint16_t n = uint16_t(boxes.size());
        EXPECT_EQ(makecontain_build_containers(boxes.data(), &n, char_size, &children, &count), 0u);
        boxes.resize(n);
    }
    ~containers_of() { makecontain_free_children(children, count); }
    // Indices of the containers lying directly inside container i. They refer to the compacted
    // boxes, not to the components passed in.
    std::vector<int32_t> direct(int i) const { return {children[i].items, children[i].items + children[i].count}; }
};

TEST(Bases, WithoutTextObjectsOnlyWhiteComponentsAboveTwiceFiftyFiveAreContainers) {
    int size = 0;
    // A null list and an empty list both give the default size of 55, so a page without text still
    // has a container threshold.
    ASSERT_EQ(dividebase_set_estimate_char_size(nullptr, &size), 0u);
    EXPECT_EQ(size, 55);
    object_list none;
    ASSERT_EQ(dividebase_set_estimate_char_size(&none.list, &size), 0u);
    ASSERT_EQ(size, 55);
    // 2c + 1 = 111 is a container, 2c = 110 is not, in either direction.
    containers_of c({cc(0, 0, 109, 200), cc(0, 0, 110, 110), cc(0, 0, 200, 109), cc(10, 10, 120, 120)}, size);
    // Of the four components, the first is 110 wide and the third 110 high, so both fail on one
    // side. The second and the fourth are 111 by 111 and pass, which leaves the old indices 1 and
    // 3 in the labels.
    ASSERT_EQ(c.count, 2);
    EXPECT_EQ(c.boxes[0].label, 1) << "the label word holds the index before compaction";
    EXPECT_EQ(c.boxes[1].label, 3);
    // With text of height 30 the dominant size is 30: 61 pixels make a container.
    object_list text;
    // The boxes are 16 wide and 30 high, so the expected 30 can only come from the heights.
    for (int i = 0; i < 12; ++i) text.add(20 * i, 0, 20 * i + 15, 29);
    ASSERT_EQ(dividebase_set_estimate_char_size(&text.list, &size), 0u);
    EXPECT_EQ(size, 30);
}

TEST(Bases, NestedFramesListTheirDirectChildrenAndACharacterGoesToItsInnermostBase) {
    // A contains B contains C; D lies in A beside B.
    containers_of c({cc(0, 0, 999, 999), cc(100, 100, 600, 600), cc(200, 200, 400, 400), cc(700, 100, 900, 300)}, 55);
    ASSERT_EQ(c.count, 4);
    // A also encloses C, but C is listed under B alone: the lists hold direct children, not all
    // descendants.
    EXPECT_EQ(c.direct(0), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(c.direct(1), (std::vector<int32_t>{2}));
    EXPECT_TRUE(c.direct(2).empty());
    // A character belongs to the smallest container that encloses it whole. The last box spans
    // columns 590 to 610 while B ends at 600, so B does not hold it and it falls back to A.
    object_list chars({{150, 150, 170, 170},    // in B only
                       {50, 50, 70, 70},        // in A outside B
                       {250, 250, 270, 270},    // in C
                       {590, 590, 610, 610}});  // across B's edge: A
    bases_of b;
    ASSERT_EQ(dividebase_set_build_bases(&chars.list, c.children, c.boxes.data(), c.count, 1.0, &b.count, &b.lists), 0u);
    ASSERT_EQ(b.count, 4);
    const uint32_t in_b = chars.list.items[0]->id, in_a = chars.list.items[1]->id, in_c = chars.list.items[2]->id,
                   across = chars.list.items[3]->id;
    // The base keeps its characters in input order: the second box of the list comes before the
    // fourth.
    EXPECT_EQ(b.ids(0), (std::vector<uint32_t>{in_a, across}));
    EXPECT_EQ(b.ids(1), (std::vector<uint32_t>{in_b}));
    EXPECT_EQ(b.ids(2), (std::vector<uint32_t>{in_c}));
    // D gets no character but keeps its slot, so base indices and container indices stay the same.
    EXPECT_TRUE(b.ids(3).empty());
    // Distribution follows the same rule and adds copies.
    object_list more({{160, 160, 180, 180}});
    // The new box lies inside B, so B grows from one object to two while A stays at two. The
    // existing lists are appended to, not rebuilt.
    ASSERT_EQ(ocr_layout_analysis_distribute_objects(&more.list, b.count, c.boxes.data(), c.children, b.lists), 0);
    EXPECT_EQ(b.lists[1].count, 2);
    EXPECT_EQ(b.lists[0].count, 2);
    EXPECT_NE(b.lists[1].items[1], more.list.items[0]) << "a copy, not the object";
}

TEST(Bases, CopiesHaveArraysOfTheirOwn) {
    containers_of c({cc(0, 0, 500, 500)}, 55);
    object_list chars({{10, 10, 30, 30}});
    object_list others({{1, 1, 2, 2}, {3, 3, 4, 4}});
    ocr_layout_object* o = chars.list.items[0];
    // Gives the source a non-empty array for each of its three lists; with empty arrays the
    // pointer comparisons below would show nothing about copying.
    ASSERT_EQ(segline_list_append(&o->children, others.list.items[0]), 0);
    ASSERT_EQ(segline_list_append(&o->group, others.list.items[1]), 0);
    ASSERT_EQ(segline_list_append(&o->owners, others.list.items[0]), 0);
    bases_of b;
    ASSERT_EQ(dividebase_set_build_bases(&chars.list, c.children, c.boxes.data(), c.count, 1.0, &b.count, &b.lists), 0u);
    ASSERT_EQ(b.lists[0].count, 1);
    const ocr_layout_object* copy = b.lists[0].items[0];
    EXPECT_EQ(copy->id, o->id);
    // If copy and source shared an array, freeing the two lists would release it twice. Each of
    // the three lists therefore needs storage of its own.
    EXPECT_NE(copy->children.items, o->children.items);
    EXPECT_NE(copy->group.items, o->group.items);
    EXPECT_NE(copy->owners.items, o->owners.items);
    // Only the array is duplicated. Its entries still point to the same objects, which belong to
    // the list in others.
    EXPECT_EQ(copy->children.items[0], others.list.items[0]);
    // Both lists are freed at the end; each array once.
}

TEST(Bases, ContainersWithBothSideEdgesWithinFourPixelsMerge) {
    struct Case {
        int shift;
        bool merged;
    } cases[] = {{0, true}, {4, true}, {5, false}};
    for (const Case& k : cases) {
        // The shift moves the left and right edges together, so both differ by the same amount: 4
        // still merges, 5 does not. The boxes share rows 300 to 400.
        std::vector<ocr_cc_rect> boxes = {cc(100, 100, 400, 400), cc(100 + k.shift, 300, 400 + k.shift, 700)};
        object_list none;
        bases_of b;
        ASSERT_EQ(dividebase_set_build_bases(&none.list, nullptr, boxes.data(), 2, 1.0, &b.count, &b.lists), 0u);
        EXPECT_EQ(b.count, 2) << "merged containers keep their (empty) list";
        // The absorbed container is marked with -1 in its work word rather than removed, and the
        // surviving one grows to cover it: its bottom goes from 400 to 700. Code that walks the
        // containers afterwards has to skip the marked ones.
        EXPECT_EQ(boxes[1].work == -1, k.merged) << k.shift;
        EXPECT_EQ(boxes[0].y2, k.merged ? 700 : 400) << k.shift;
    }
}

TEST(Bases, WhiteRectanglesBecomeThreePixelSeparatorLines) {
    ocr_white_rect r[] = {{0, 100, 100, 139, 159, 0, 0},   // 40 x 60
                          {0, 300, 100, 339, 149, 0, 0},   // 40 x 50
                          {0, 500, 100, 559, 139, 0, 0}};  // 60 x 40
    int n = 3;
    // Rewrites the array in place and lowers n: the rectangle that is wider than tall is dropped,
    // the two upright ones become lines.
    makecontain_make_separator_lines(r, &n);
    ASSERT_EQ(n, 2);
    // The line is centred: (100 + 139) / 2 = 119, with one pixel on either side, gives 118 to 120.
    EXPECT_EQ(r[0].x1, 118);
    EXPECT_EQ(r[0].x2, 120);
    // The 60-pixel rectangle loses 25 pixels at each end, so rows 100 to 159 become 125 to 134.
    EXPECT_EQ(r[0].y1, 125);
    EXPECT_EQ(r[0].y2, 134);
    EXPECT_EQ(r[1].x1, 318);
    EXPECT_EQ(r[1].x2, 320);
    // At a height of 50, taking 25 pixels off each end would leave nothing, so this line keeps its
    // full height.
    EXPECT_EQ(r[1].y1, 100);
    EXPECT_EQ(r[1].y2, 149);
}

// ---- Reverse text.

TEST(ReverseText, TheFirstOfTwoEquallyLargeComponentsIsTheBackground) {
    // Components 1 and 2 both measure 50 by 50, the others are smaller. The tie goes to the lower
    // index, so the order of the components matters to the result.
    const std::vector<ocr_cc_rect> comps = {cc(0, 0, 9, 9), cc(50, 0, 99, 49), cc(0, 50, 49, 99), cc(60, 60, 70, 70)};
    EXPECT_EQ(ocr_layout_analysis_background_component(comps.data(), int(comps.size())), 1);
}

// Rows of the inverted page (white parts black), W multiple of 32.
struct inverted_page {
    // One bit per pixel with the leftmost pixel in the highest bit. The stride is w / 8 without
    // rounding, which is why the width must be a multiple of 32.
    int width, height, stride;
    std::vector<uint8_t> bits;
    inverted_page(int w, int h) : width(w), height(h), stride(w / 8), bits(size_t(stride) * h, 0) {}
    // Sets or clears a rectangle with both corners included. Later calls overwrite earlier ones,
    // so frames and holes are made by clearing and filling again.
    void fill(int x1, int y1, int x2, int y2, bool on = true) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                // For x = 10 this is byte 1 of the row with mask 0x80 >> 2 = 0x20.
                uint8_t& b = bits[size_t(y) * stride + x / 8];
                b = on ? uint8_t(b | (0x80 >> (x % 8))) : uint8_t(b & ~(0x80 >> (x % 8)));
            }
    }
};

TEST(ReverseText, APageWithoutWhiteGivesNoReverseTextAndOneFrameKeepsItsInside) {
    segdouble::bind_table_library();
    inverted_page black(256, 128);  // a page all black has nothing white
    ocr_object_list* text = nullptr;
    ocr_object_list reverse{};
    ocr_cc_rect* comps = nullptr;
    // Starts at a wrong value, so the check for 0 below proves that the call writes the count even
    // when it finds nothing.
    uint16_t count = 9;
    EXPECT_EQ(ocr_layout_analysis_reverse_areas(black.bits.data(), 256, 128, 32, 400, 4, &text, &reverse, &comps,
                                                &count),
              0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(reverse.count, 0);
    EXPECT_EQ(count, 0);
    // A white page with a black frame: outside and inside of the frame are the white parts.
    inverted_page framed(1024, 800);
    framed.fill(0, 0, 1023, 799);
    // Clearing 200..800 and then setting 206..794 leaves a ring six pixels thick. It separates the
    // white outside from the white inside, so they are two components.
    framed.fill(200, 200, 800, 600, false);
    framed.fill(206, 206, 794, 594);
    // Ten holes of 21 by 31 pixels, 40 pixels apart, all within the inside of the frame; the last
    // one ends at column 640.
    for (int k = 0; k < 10; ++k) framed.fill(260 + 40 * k, 300, 280 + 40 * k, 330, false);  // holes: black glyphs
    ASSERT_EQ(ocr_layout_analysis_reverse_areas(framed.bits.data(), 1024, 800, 128, 400, 4, &text, &reverse, &comps,
                                                &count),
              0);
    ASSERT_GE(count, 2);
    EXPECT_EQ(comps[0].x1, 0) << "the page background comes first";
    EXPECT_EQ(comps[0].label, 1) << "its label word is restored";
    EXPECT_EQ(comps[1].x1, 206);
    // The text list is optional output and may stay null here. When present, its header is
    // allocated too, so the objects are freed first and the header after them; reverse lives on
    // the stack and only needs its contents freed.
    if (text) {
        for (int i = 0; i < text->count; ++i) EXPECT_GE(text->items[i]->x1, 206) << "only the frame's inside";
        segline_free_object_list(text);
        ocr_mem_free(text, OCR_MEM_HERE);
    }
    segline_free_object_list(&reverse);
    ocr_mem_free(comps, OCR_MEM_HERE);
}

// ---- Text blocks by base, with the real white-rectangle search.

TEST(TextBlocksByBase, TwoColumnsWithAGutterGiveBlocksThatDoNotCrossIt) {
    // Two columns of 30-pixel characters, 2058 pixels tall, with a 110-pixel gutter between them.
    object_list chars;
    for (int line = 0; line < 40; ++line)
        for (int col = 0; col < 2; ++col)
            for (int k = 0; k < 10; ++k) {
                // The left column ends at 100 + 360 + 29 = 489 and the right one starts at 600,
                // which leaves columns 490 to 599 empty.
                const int x = 100 + col * 500 + 40 * k, y = 100 + 52 * line;
                chars.add(x, y, x + 29, y + 29);
            }
    containers_of c({cc(0, 0, 1200, 2400)}, 55);
    bases_of b;
    ASSERT_EQ(dividebase_set_build_bases(&chars.list, c.children, c.boxes.data(), c.count, 1.0, &b.count, &b.lists), 0u);
    object_list areas, blocks;
    ASSERT_EQ(ocr_layout_analysis_extract_blocks(&areas.list, b.lists, b.count, c.boxes.data(), c.children,
                                                 &blocks.list),
              0);
    ASSERT_GE(blocks.list.count, 2);
    for (int i = 0; i < blocks.list.count; ++i) {
        const ocr_layout_object* o = blocks.list.items[i];
        // Column 530 lies in the gutter, so a correct block ends before it or starts after it. A
        // block that joined the columns would contain it and fail both conditions.
        EXPECT_TRUE(o->x2 < 530 || o->x1 > 530) << "no block crosses the gutter: " << o->x1 << ".." << o->x2;
    }
}

// ---- The pipeline.

// A 1-bit packed bitmap of the page (entry 0 white), bottom-up unless asked.
std::vector<BYTE> mono_dib(const bit_page& p, bool top_down = false) {
    // Rows of a packed bitmap are padded to four bytes: 1200 pixels need 150 bytes and get 152.
    // The copy below takes p.stride bytes a row, so the page's own stride must not be larger than
    // this one.
    const int stride = (p.width + 31) / 32 * 4;
    // 40 bytes of header, then two palette entries of four bytes each, then the rows.
    std::vector<BYTE> dib(40 + 8 + size_t(stride) * p.height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    // In a Windows bitmap header a negative height means that the first stored row is the top one.
    h.biHeight = top_down ? -p.height : p.height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    memcpy(dib.data(), &h, sizeof h);
    // Entry 1 stays zero and is therefore black, so a set bit is a black pixel, as in bit_page.
    memset(dib.data() + 40, 255, 3);  // entry 0 white
    for (int y = 0; y < p.height; ++y)
        memcpy(dib.data() + 48 + size_t(stride) * (top_down ? y : p.height - 1 - y), p.bits.data() + size_t(y) * p.stride,
               size_t(p.stride));
    return dib;
}

// A 24-bit (or 8-bit grey) packed bitmap of the page, black 0 and white 255, top-down or
// bottom-up.
std::vector<BYTE> deep_dib(const bit_page& p, int bits, bool top_down = true) {
    // Rounds the row up to four bytes: at 24 bits, five pixels take 15 bytes and the row 16.
    const size_t row = (size_t(p.width) * (bits / 8) + 3) / 4 * 4;
    const size_t palette = bits == 8 ? 1024 : 0;
    // Everything starts at 255, so the page is white, padding included, and only the black pixels
    // have to be written below.
    std::vector<BYTE> dib(40 + palette + row * size_t(p.height), 255);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    h.biHeight = top_down ? -p.height : p.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    memcpy(dib.data(), &h, sizeof h);
    // The 8-bit palette maps each index to the grey of the same value, so pixel bytes can be read
    // directly as brightness. The 24-bit form has no palette and skips the loop.
    for (int i = 0; bits == 8 && i < 256; ++i) {
        BYTE* e = dib.data() + 40 + 4 * i;
        e[0] = e[1] = e[2] = BYTE(i);
        e[3] = 0;
    }
    for (int y = 0; y < p.height; ++y) {
        BYTE* r = dib.data() + 40 + palette + row * size_t(top_down ? y : p.height - 1 - y);
        for (int x = 0; x < p.width; ++x)
            if (p.black(x, y)) memset(r + size_t(x) * (bits / 8), 0, size_t(bits / 8));
    }
    return dib;
}

// The test page at 300 dpi (doubled for 600): two text columns, a framed box with text, a
// white-on-black heading, a ruled table, a halftone patch and a rule to the right edge.
bit_page layout_page(int scale = 1, int extra = 0) {
    const int s = scale;
    bit_page p(1200 * s + extra, 1100 * s, 4);
    // Corners are given in 300-dpi pixels, inclusive. The added s - 1 covers the whole last pixel:
    // at scale 2, x2 = 499 becomes 999, so every source pixel turns into a full 2 by 2 square.
    auto fill = [&](int x1, int y1, int x2, int y2) { p.fill(x1 * s, y1 * s, x2 * s + s - 1, y2 * s + s - 1); };
    // Draws glyphs as solid boxes of 20 by 24 pixels, 28 apart across and 40 apart down.
    auto para = [&](int x, int y, int lines, int per_line) {
        for (int l = 0; l < lines; ++l)
            for (int k = 0; k < per_line; ++k) fill(x + 28 * k, y + 40 * l, x + 28 * k + 19, y + 40 * l + 23);
    };
    fill(60, 40, 1100, 120);  // heading band with white glyphs
    // Cuts 20 glyphs, each 24 wide and 41 high, out of the black band. The two inner loops repeat
    // each pixel s times in both directions, because p.fill can only blacken here.
    for (int k = 0; k < 20; ++k)
        for (int y = 60; y <= 100; ++y)
            for (int x = 100 + 40 * k; x < 100 + 40 * k + 24; ++x)
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx) {
                        const int X = x * s + dx, Y = y * s + dy;
                        p.bits[size_t(Y) * p.stride + X / 8] &= uint8_t(~(0x80u >> (X % 8)));
                    }
    para(60, 180, 8, 16);   // left column
    para(640, 180, 8, 16);  // right column
    fill(60, 540, 560, 542);
    fill(60, 543, 62, 800);
    fill(558, 543, 560, 800);
    fill(60, 798, 560, 800);  // framed box
    para(100, 580, 4, 14);    // text inside it
    p.table(640 * s, 540 * s, 1100 * s, 800 * s, 4, 4);
    p.dither(60 * s, 850 * s, 560 * s, 1000 * s, 4);
    fill(0, 1050, 1199, 1052);  // a rule across the page
    // Extends the rule over the extra columns, which fill does not reach because it only knows
    // scaled coordinates. Without this the rule would stop short of the last column.
    if (extra) p.fill(1200 * s, 1050 * s, 1200 * s + extra - 1, 1052 * s + s - 1);
    return p;
}

// Request for one page. The image points into dib and input points to the image member, so the
// bitmap must outlive this object, and a copy of the object would still refer to the original's
// image.
struct document_call {
    ocr_bitmap_image image{};
    ocr_document_input input{};
    BYTE param[40] = {};
    document_call(const std::vector<BYTE>& dib, const bit_page& p, int dpi) {
        // The region's end is inclusive, hence width - 1 and height - 1 for the whole page.
        image = {0, dib.data(), dpi, 0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1), nullptr, 0};
        input = {&image, 0, 0};
        param[9] = 4;
        const uint32_t fifteen = 15;
        // The parameter block is a plain byte array, so the field is written by memcpy at its
        // offset rather than through a cast pointer.
        memcpy(param + offsetof(ocr_document_params, steps), &fifteen, 4);
    }
};

struct structure_holder {
    ocr_document_structure* s = nullptr;
    ~structure_holder() { zuvo_ocr_free_document_structure(s, nullptr); }
    // Copies the blocks by value so that boxes, kinds and colours can be used after the structure
    // is freed. Pointers inside a block, such as its characters, are not copied and die with the
    // structure. A null structure gives an empty vector.
    std::vector<ocr_doc_block> blocks() const {
        std::vector<ocr_doc_block> v;
        for (uint32_t i = 0; s && i < s->block_count; ++i) v.push_back(*s->blocks[i]);
        return v;
    }
};

// Compares in order, by box and kind only; colours and other fields may differ.
bool same_boxes(const std::vector<ocr_doc_block>& a, const std::vector<ocr_doc_block>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (memcmp(&a[i].rect, &b[i].rect, sizeof(ocr_rect)) || a[i].kind != b[i].kind) return false;
    return true;
}

// Built once on first use and shared by the tests, which must therefore not modify it.
const bit_page& page300() {
    static const bit_page p = layout_page();
    return p;
}

// A failing status is reported but does not stop the caller, which then gets whatever blocks there
// are, possibly none.
std::vector<ocr_doc_block> analyse(const bit_page& p, int dpi, bool top_down = false) {
    std::vector<BYTE> dib = mono_dib(p, top_down);
    document_call c(dib, p, dpi);
    structure_holder h;
    ocr_status st = zuvo_ocr_layout_analysis(&c.input, c.param, &h.s);
    EXPECT_EQ(st, 0u) << std::hex << st;
    return h.blocks();
}

TEST(LayoutAnalysis, BilevelBlocksAreSortedInPagePixelsAndFramedTextIsWhiteOnBlack) {
    segdouble::bind_table_library();
    const bit_page& p = page300();
    std::vector<ocr_doc_block> blocks = analyse(p, 300);
    ASSERT_GE(blocks.size(), 4u);
    std::set<int> kinds;
    bool heading = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ocr_doc_block& b = blocks[i];
        kinds.insert(b.kind);
        EXPECT_LT(b.rect.right, p.width);
        EXPECT_LT(b.rect.bottom, p.height);
        // Blocks are ordered by top edge, and by left edge where the tops are equal.
        if (i) {
            const ocr_rect& a = blocks[i - 1].rect;
            EXPECT_TRUE(a.top < b.rect.top || (a.top == b.rect.top && a.left <= b.rect.left)) << i;
        }
        if (b.kind == 0) {
            // A text block has either white on black or black on white; the two colours are always
            // checked as opposites.
            const bool white = b.color.given_red == 255;
            EXPECT_EQ(b.color2.given_red, white ? 0 : 255);
            // The cut-out glyphs occupy rows 60 to 100, so a white text block within the band's
            // rows 40 to 120 can only be the heading.
            heading |= white && b.rect.top >= 40 && b.rect.bottom <= 120;
        }
    }
    EXPECT_TRUE(kinds.count(0)) << "text blocks";
    EXPECT_TRUE(heading) << "the white-on-black heading";
    // Boxes in the page's own 300-dpi pixels: the rule, the heading band, both columns.
    auto found = [&](int kind, int x1, int y1, int x2, int y2) {
        for (const ocr_doc_block& b : blocks)
            if (b.kind == kind && abs(b.rect.left - x1) <= 2 && abs(b.rect.top - y1) <= 2 &&
                abs(b.rect.right - x2) <= 2 && abs(b.rect.bottom - y2) <= 2)
                return true;
        return false;
    };
    EXPECT_TRUE(found(4, 0, 1050, 1199, 1052));
    EXPECT_TRUE(found(2, 60, 40, 1100, 120));
    // The column's corner follows from para: 60 + 28 * 15 + 19 = 499 across and 180 + 40 * 7 + 23
    // = 483 down.
    EXPECT_TRUE(found(0, 60, 180, 499, 483));
    EXPECT_TRUE(found(0, 640, 180, 1079, 483));
    // The same picture stored top-down gives the same blocks.
    EXPECT_TRUE(same_boxes(blocks, analyse(p, 300, true)));
}

TEST(LayoutAnalysis, BlockColoursFollowTheBlackShareOfTheRing) {
    bit_page p(128, 64, 4);
    p.frame(10, 10, 60, 40, 1);  // a ring of black lines around 11..59 x 11..39
    ocr_doc_block framed{}, open{}, table{};
    // The box starts one pixel inside the black lines, so its own area is empty and the answer
    // must come from the pixels around it.
    framed.rect = {11, 11, 59, 39};
    open.rect = {70, 11, 120, 39};
    table.kind = 1;
    // The table has the same box as the framed text, so the kind alone explains why its colours
    // stay zero.
    table.rect = framed.rect;
    ocr_doc_block* blocks[] = {&framed, &open, &table};
    EXPECT_EQ(ocr_layout_analysis_block_colors(p.bits.data(), 128, 64, p.stride, blocks, 3), 0);
    EXPECT_EQ(framed.color.given_red, 255);
    EXPECT_EQ(framed.color2.given_blue, 0);
    EXPECT_EQ(open.color.given_green, 0);
    EXPECT_EQ(open.color2.given_red, 255);
    EXPECT_EQ(table.color.given_red, 0) << "only text blocks are coloured";
    EXPECT_EQ(table.color2.given_red, 0);
}

TEST(LayoutAnalysis, SixHundredDpiPagesAreReducedAndTheirBoxesAreSixHundredDpiPixels) {
    segdouble::bind_table_library();
    const std::vector<ocr_doc_block> at300 = analyse(page300(), 300);
    const bit_page big = layout_page(2, 1);  // 2401 pixels wide: the rule reaches the last column
    const std::vector<ocr_doc_block> at600 = analyse(big, 600);
    // Equal counts are needed before the blocks can be compared by index.
    ASSERT_EQ(at600.size(), at300.size());
    bool edge = false;
    for (size_t i = 0; i < at600.size(); ++i) {
        const ocr_rect &a = at300[i].rect, &b = at600[i].rect;
        // A tolerance of 4 at 600 dpi is two pixels of the reduced 300-dpi page.
        EXPECT_NEAR(b.left, 2 * a.left, 4) << i;
        EXPECT_NEAR(b.top, 2 * a.top, 4) << i;
        EXPECT_LE(b.right, big.width - 1) << i;
        EXPECT_LE(b.bottom, big.height - 1) << i;
        edge |= b.right == big.width - 1;
    }
    EXPECT_TRUE(edge) << "a scaled right edge at the page width is width - 1";
}

TEST(LayoutAnalysis, VersionOtherThanFourIsRefusedAndOutIsUntouched) {
    segdouble::bind_table_library();
    const bit_page& p = page300();
    std::vector<BYTE> dib = mono_dib(p);
    document_call c(dib, p, 300);
    // An arbitrary non-null address serves as a marker to show that out was not written. It is
    // only compared, never followed or freed.
    ocr_document_structure* out = reinterpret_cast<ocr_document_structure*>(&c);
    for (BYTE v : {0, 2, 5}) {
        c.param[9] = v;
        EXPECT_EQ(zuvo_ocr_layout_analysis(&c.input, c.param, &out), 0x6000eu) << int(v);
        EXPECT_EQ(ocr_layout_analysis_run(&c.input, c.param, &out), 0x6000eu) << int(v);
        EXPECT_EQ(out, reinterpret_cast<ocr_document_structure*>(&c));
    }
    // Back to the accepted version, so that the errors below come from the null arguments and the
    // region.
    c.param[9] = 4;
    EXPECT_EQ(zuvo_ocr_layout_analysis(nullptr, c.param, &out), 0x20002u);
    EXPECT_EQ(zuvo_ocr_layout_analysis(&c.input, nullptr, &out), 0x20002u);
    // The end is inclusive, so the width itself is already one pixel too far.
    c.image.end_x = uint16_t(p.width);
    EXPECT_EQ(zuvo_ocr_layout_analysis(&c.input, c.param, &out), 0x20009u) << "region past the page";
    // A blank page succeeds with no blocks.
    bit_page blank(400, 300, 4);
    std::vector<BYTE> empty = mono_dib(blank);
    document_call e(empty, blank, 300);
    structure_holder h;
    ASSERT_EQ(zuvo_ocr_layout_analysis(&e.input, e.param, &h.s), 0u);
    ASSERT_NE(h.s, nullptr);
    // An empty result is still a structure that the caller must free, but its block array is null,
    // so readers have to go by the count.
    EXPECT_EQ(h.s->block_count, 0u);
    EXPECT_EQ(h.s->blocks, nullptr);
}

// ---- Threads: the table library, beside the fake memory-control library, shows on which
// threads it was called by the threads its blocks were asked for on.

bool bind_threads() {
    // Nothing to do if the threads library is bound already. Otherwise the engine is stopped, the
    // library loaded and the engine started again; if loading fails, the engine is left stopped
    // and the caller has to give up.
    if (ocr_pthread_available()) return true;
    // Bound after the engine started: start it again so that its locks exist.
    ocr_process_detach();
    if (ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()) != 1) return false;
    return ocr_process_attach() == 1 && ocr_pthread_available();
}

TEST(LayoutAnalysis, StepOneRunsOnAWorkerOnlyWhileNoOtherWorkerRuns) {
    counted_table_library library;
    ASSERT_TRUE(library.loaded());
    const unsigned long caller = static_cast<unsigned long>(pthread_self());
    const bit_page& p = page300();
    zuvo_ocr_set_engine_param("UseThread", "");
    ASSERT_TRUE(bind_threads());
    const std::vector<ocr_doc_block> inline_blocks = analyse(p, 300);
    // The baseline: with UseThread empty, the table library is never called for a block off the
    // calling thread.
    EXPECT_EQ(library.allocations_off(caller), 0);
    library.restart();
    zuvo_ocr_set_engine_param("UseThread", "TRUE");
    ocr_profile_enable(1);
    // Clears the section counts so that the numbers below belong to the one threaded run.
    ocr_profile_reset();
    EXPECT_TRUE(same_boxes(inline_blocks, analyse(p, 300)));
    // The worker has finished and been counted off by the time the call returns.
    EXPECT_EQ(ocr_worker_thread_count, 0);
    EXPECT_EQ(ocr_profile_section_count("ocr_layout_analysis_Step1"), 1u);
    EXPECT_EQ(ocr_profile_section_count("ocr_layout_analysis_Step2"), 1u);
    EXPECT_EQ(ocr_profile_section_count("ocr_layout_analysis_Step3"), 2u) << "the pre-step counts as Step 3";
    EXPECT_GT(library.allocations_off(caller), 0) << "a segmentation ran off the calling thread";
    // Another worker running: every step on the calling thread, the same blocks.
    library.restart();
    // Pretends that a worker is running elsewhere. The analysis must then stay on this thread, and
    // must leave the count at 1 as it found it.
    ocr_worker_thread_count = 1;
    EXPECT_TRUE(same_boxes(inline_blocks, analyse(p, 300)));
    EXPECT_EQ(ocr_worker_thread_count, 1);
    // Shows that the library was used at all; without this, the zero in the next check would also
    // hold for a run that never called it.
    EXPECT_GT(library.allocations(), 0);
    EXPECT_EQ(library.allocations_off(caller), 0);
    ocr_worker_thread_count = 0;
    // Without the threads library: the same blocks again. The engine is started as it starts
    // when no threads library is found (the library sits beside this program).
    ocr_process_detach();
    while (ocr_pthread_available()) ocr_pthread_unload();
    // The engine is not attached again here, so the test makes the thread key itself and sets the
    // flag that goes with it.
    ASSERT_EQ(ocr_pthread_key_create(&ocr_globals.thread_key, nullptr), 0);
    ocr_globals.thread_key_made = true;
    EXPECT_TRUE(same_boxes(inline_blocks, analyse(p, 300)));
    zuvo_ocr_set_engine_param("UseThread", "");
    ocr_profile_enable(0);
}

// ---- Grey and colour pages.

// Either row order of the same grey page gives the same text image.
TEST(LayoutAnalysis, AGreyPageAtOneHundredTwentyDpiGetsATextImageThreeTimesLarger) {
    segdouble::bind_table_library();
    segdouble::bind_binarization_engine(true);
    bit_page p(480, 400, 4);
    p.paragraph(40, 40, 5, 12, 8, 10, 12, 16);
    p.paragraph(260, 40, 5, 12, 8, 10, 12, 16);
    p.fill(40, 200, 440, 360);
    std::vector<std::vector<BYTE>> text_images;
    for (bool top_down : {true, false}) {
        SCOPED_TRACE(top_down);
        std::vector<BYTE> dib = deep_dib(p, 8, top_down);
        document_call c(dib, p, 120);
        structure_holder h;
        ocr_status st = zuvo_ocr_layout_analysis(&c.input, c.param, &h.s);
        ASSERT_EQ(st, 0u) << std::hex << st;
        const ocr_image_args* text = h.s->subpixel_image;
        const ocr_image_args* bin = h.s->page_image;
        ASSERT_NE(text, nullptr);
        ASSERT_NE(bin, nullptr);
        // One word carries two values: the resolution in the low 16 bits and the row stride in the
        // high 16. The 360 is three times the page's 120 dpi.
        EXPECT_EQ(int16_t(text->resolution_and_stride), 360);
        // The last row index is scaled and one is added, giving 1198 rows rather than 3 * 400 =
        // 1200. The width follows the same rule with 3 * 479 + 1 = 1438 pixels, padded to 180
        // bytes.
        EXPECT_EQ(text->height, 3 * 399 + 1);
        const int stride = int(text->resolution_and_stride >> 16);
        EXPECT_EQ(stride, (3 * 479 + 1 + 31) / 32 * 4);
        EXPECT_EQ(OCR_POINT_X(text->end), 3 * 479);
        const BYTE* bits = static_cast<const BYTE*>(text->bits);
        // Copies the pixels, because the structure that owns them is freed at the end of each
        // pass.
        text_images.emplace_back(bits, bits + size_t(stride) * size_t(text->height));
        // The paragraphs are black in the text image, the margin above them white.
        const std::vector<BYTE>& t = text_images.back();
        // Counts the bytes with at least one black pixel in the rows from (inclusive) to to
        // (exclusive).
        const auto rows_black = [&](int from, int to) {
            return std::count_if(t.begin() + from * stride, t.begin() + to * stride, [](BYTE b) { return b != 0; });
        };
        EXPECT_GT(rows_black(3 * 40, 3 * 100), 0);
        EXPECT_EQ(rows_black(0, 3 * 30), 0);
        // The page image, unlike the text image, keeps the page's own resolution and size.
        EXPECT_EQ(int16_t(bin->resolution_and_stride), 120);
        EXPECT_EQ(bin->height, 400);
        EXPECT_EQ(OCR_POINT_X(bin->end), 479);
        ASSERT_GT(h.s->block_count, 0u);
        for (uint32_t i = 0; i < h.s->block_count; ++i) {
            EXPECT_LT(h.s->blocks[i]->rect.right, p.width);
            EXPECT_EQ(h.s->blocks[i]->color.given_red, 0) << "no colours on grey pages";
        }
    }
    ASSERT_EQ(text_images.size(), 2u);
    EXPECT_TRUE(text_images[0] == text_images[1]) << "the row order changes the text image";
    segdouble::bind_binarization_engine(false);
}

TEST(LayoutAnalysis, ColourStepsWithoutTheBinarizerAnswerNotBound) {
    segdouble::bind_table_library();
    bit_page p(320, 200, 4);
    p.paragraph(20, 20, 3, 8);
    std::vector<BYTE> dib = deep_dib(p, 24);
    document_call c(dib, p, 300);
    segdouble::bind_binarization_engine(false);
    ocr_document_structure* out = reinterpret_cast<ocr_document_structure*>(&c);
    EXPECT_EQ(zuvo_ocr_layout_analysis(&c.input, c.param, &out), 0x20010u);
    // This failure sets out to null, whereas a refused version leaves it as it was.
    EXPECT_EQ(out, nullptr);
}

// ---- The colour export of the layout analysis.

TEST(SegmentColor2, BlocksArePendingAsAreasWithWhiteTextAsKindSix) {
    segdouble::bind_table_library();
    const bit_page& p = page300();
    std::vector<BYTE> dib = mono_dib(p);
    ocr_bitmap_image img{0, dib.data(), 300, 0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1), nullptr, 0};
    const std::vector<ocr_doc_block> blocks = analyse(p, 300);
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_segment_color2(&img, 2, &info), 0x6000eu);
    // The call itself returns only counts. The areas stay pending until zuvo_ocr_result copies
    // them into arrays the caller has sized from info, so the two calls belong together in this
    // order.
    ASSERT_EQ(zuvo_ocr_segment_color2(&img, 4, &info), 0u);
    ASSERT_EQ(info.area_count, blocks.size());
    std::vector<ocr_result_area> areas(info.area_count);
    ocr_result r{areas.data(), uint32_t(areas.size()), nullptr, 0, nullptr, 0, nullptr, 0};
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    bool six = false;
    for (size_t i = 0; i < areas.size(); ++i) {
        const bool white = blocks[i].kind == 0 && blocks[i].color.given_red == 255;
        // An area has no colour of its own here, so white text is told apart by kind 6; the other
        // kinds pass through unchanged.
        EXPECT_EQ(areas[i].kind, white ? 6 : blocks[i].kind) << i;
        EXPECT_EQ(memcmp(&areas[i].box, &blocks[i].rect, sizeof(ocr_rect)), 0) << i;
        EXPECT_EQ(areas[i].attributes[0], blocks[i].direction);
        six |= white;
    }
    EXPECT_TRUE(six);
}

}  // namespace

// ---- The colour segmentation with recognition over the real layout analysis.
#include "recognizedocument_layout.h"

namespace {

struct ColourReadCounter {
    static inline int texts = 0, others = 0;
    static ocr_status read(const BYTE*, const ocr_document_input*, const void*, ocr_doc_block* b, int) {
        (b->kind == 0 ? texts : others)++;
        return 0;
    }
};

// A table library that finds no table: the scripted one, reset. The delivered library finds
// the page's table, which sends the run through the layout-structure steps and their checks
// of the request and the recognition set; this test counts the analysis's own text blocks.
void install_table_library_finding_no_table() {
    // Loaded once and kept for the life of the program. An ASSERT that fails in this helper ends
    // only the helper, not the test that called it.
    static HMODULE fake = LoadLibraryA(testsupport::from_program_folder(FAKE_TABLECORE_FILE).c_str());
    ASSERT_NE(fake, nullptr);
    auto reset = reinterpret_cast<fake_table_reset_fn>(reinterpret_cast<void*>(GetProcAddress(fake, "fake_table_reset")));
    ASSERT_NE(reset, nullptr);
    reset();
    globaldata_set_table_module(fake);
}

TEST(LayoutAnalysis, ColourRecognitionReadsEveryTextBlockOfTheAnalysisOnce) {
    install_table_library_finding_no_table();
    const bit_page& p = page300();
    // Analysed with the same table library as the recognition below, since the library in use can
    // change which blocks are found.
    const std::vector<ocr_doc_block> blocks = analyse(p, 300);
    size_t texts = 0;
    for (const ocr_doc_block& b : blocks) texts += b.kind == 0;
    // Works on a copy of the current steps, so that everything but the block reading stays real.
    recognizedocument_steps steps = *recognizedocument_get_steps();
    steps.read_colour_block = ColourReadCounter::read;
    recognizedocument_set_steps(&steps);
    std::vector<BYTE> dib = mono_dib(p, false);
    document_call c(dib, p, 300);
    ocr_document_params options{};
    options.size = 40;
    options.categories = 0x10001u;
    options.reading_mode = 4;
    options.max_colors = 16;
    options.steps = 15;
    structure_holder h;
    EXPECT_EQ(zuvo_ocr_segment_color_recognition(&c.input, &options, &h.s), 0u);
    // Taken back before the checks, so an ASSERT that ends the test early cannot leave the
    // counting reader installed for later tests.
    recognizedocument_set_steps(nullptr);
    ASSERT_NE(h.s, nullptr);
    EXPECT_EQ(size_t(ColourReadCounter::texts), texts);
    EXPECT_EQ(ColourReadCounter::others, 0);
    ASSERT_NE(h.s->root, nullptr);
    // The recognition's structure may hold more blocks than the plain analysis, so only the lower
    // bound is fixed.
    EXPECT_GE(h.s->block_count, blocks.size());
    // The last area is marked by the top bit alone in its attribute.
    EXPECT_EQ(h.s->areas[h.s->area_count - 1]->attribute, int32_t(0x80000000u));
}


// The whole road on the engine itself: drawn glyphs on a 1-bit page, the layout analysis (or
// the layout-structure recognition's own steps), the table library and the block reading
// with the generated dictionary set.
TEST(LayoutAnalysis, ColourRecognitionAndLayoutStructureReadDrawnGlyphsOnTheEngine) {
    // Takes out the current table module and remembers it. The destructor puts it back and removes
    // the dictionaries, and does so on an early return from an ASSERT as well.
    struct engine_state {
        HMODULE tables = globaldata_set_table_module(nullptr);
        ~engine_state() {
            globaldata_set_table_module(tables);
            texttest::remove_dictionaries();
        }
    } restore;
    ASSERT_EQ(texttest::install_dictionaries(), 0);
    segdouble::bind_table_library();
    texttest::page glyphs(640, 320);
    glyphs.text({"ABCD", "1234"}, 80, 80);
    bit_page p(glyphs.width, glyphs.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (glyphs.black(x, y)) p.set(x, y);
    std::vector<BYTE> dib = mono_dib(p, false);
    document_call c(dib, p, 300);
    c.image.first_word = 28;
    ocr_document_params options{};
    options.size = 40;
    options.categories = 0x10000u | 0x11E7u;  // the basic dictionary part, letters, digits and marks
    options.reading_mode = 4;
    options.max_colors = 16;
    options.steps = 15;
    // The expected codes of both lines: 0x0A separates them and 0xFFFE closes the text.
    const std::vector<uint16_t> want = {'A', 'B', 'C', 'D', 0x0A, '1', '2', '3', '4', 0xFFFE};
    // Pass 0 uses the colour segmentation with recognition, pass 1 the layout-structure
    // recognition. Both must read the same text from the same request.
    for (int entry = 0; entry < 2; ++entry) {
        structure_holder h;
        EXPECT_EQ(entry ? zuvo_ocr_recognize_layout_structure(&c.input, &options, &h.s)
                        : zuvo_ocr_segment_color_recognition(&c.input, &options, &h.s),
                  0u)
            << entry;
        ASSERT_NE(h.s, nullptr) << entry;
        std::vector<uint16_t> read;
        // Collects the first candidate of each character, from text blocks only, in block order;
        // any extra text block with characters would lengthen the sequence and fail the
        // comparison.
        for (uint32_t i = 0; i < h.s->block_count; ++i)
            for (uint32_t j = 0; h.s->blocks[i]->kind == 0 && j < h.s->blocks[i]->char_count; ++j)
                read.push_back(texttest::narrow(h.s->blocks[i]->chars[j]->candidates[0].code));
        EXPECT_EQ(read, want) << entry;
    }
}

}  // namespace

