/*
 * Tests the engine core's argument checks, status words, rectangle tools and callback helpers by
 * calling them through the probe, on an engine that is loaded but not initialised. The region and
 * text checks return a bare detail code, while the string, init and document checks return a whole
 * status with the detail in its low part; 0 means accepted in both. Tests often start from
 * accepted arguments, spoil one field and restore it, so each refusal has a single cause.
 * Inaccessible memory pages turn a careless read into a crash.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "engine_test_support.h"

namespace enginetest {
namespace {

class Checks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        p = open({});
        ASSERT_NE(p, nullptr);
    }
    // A 64 x 20 image at 300 dpi with the region (sx, sy) to (ex, ey).
    ocr_image_args image(uint16_t sx, uint16_t sy, uint16_t ex, uint16_t ey) {
        return {OCR_IMAGE_WORD(300, 8), 20, pixels, OCR_POINT(sx, sy), OCR_POINT(ex, ey), nullptr, 0};
    }
    const OcrcoreProbe* p = nullptr;
    BYTE pixels[8 * 20] = {};
    // Gives the checks a valid output address where they ask for one; its value does not matter.
    int out = 0;
};

// End coordinates are inclusive: in an image 64 wide, 63 is accepted and 64 gives 9. A region one
// pixel wide passes for segmentation and layout but gives 3 for text. Null pointers that are
// needed give 2.
TEST_F(Checks, RegionRules) {
    ocr_image_args column = image(5, 0, 5, 19);
    EXPECT_EQ(p->check_segment_args(&column, &out), 0);
    EXPECT_EQ(p->check_layout_args(&column, 0, &out), 0);
    EXPECT_EQ(p->check_text_args(&column, 0, 0x10001, &out, nullptr, 0), 3);
    ocr_image_args wide = image(0, 0, 64, 19);  // end x = image width
    EXPECT_EQ(p->check_segment_args(&wide, &out), 9);
    EXPECT_EQ(p->check_text_args(&wide, 0, 0x10001, &out, nullptr, 0), 9);
    ocr_image_args ok = image(0, 0, 63, 19);
    EXPECT_EQ(p->check_text_args(&ok, 0, 0x10001, nullptr, nullptr, 0), 2);
    ok.bits = nullptr;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 2);
    ok.bits = pixels;
    // The region still ends at row 19, which an image of 10 rows does not have.
    ok.height = 10;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 9);
    ok.height = 20;
    // The second rectangle has its left side, 10, beyond its right side, 9. It does no harm while
    // the count is 1 and is refused once the count covers it.
    ocr_rect rects[2] = {{1, 1, 5, 5}, {10, 10, 9, 12}};
    ok.rects = rects;
    ok.rect_count = 1;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 0);
    ok.rect_count = 2;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 9);
    ok.rect_count = 0x8000;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 9);
    // Null rectangles are refused with a count of 3 but accepted below with a count of 0.
    ok.rects = nullptr;
    ok.rect_count = 3;
    EXPECT_EQ(p->check_segment_args(&ok, &out), 2);
    ok.rect_count = 0;
    EXPECT_EQ(p->check_layout_args(&ok, 3, &out), 10);
    EXPECT_EQ(p->check_layout_args(&ok, 5, &out), 0);
    EXPECT_EQ(p->check_layout_args(&ok, 6, &out), 10);
}

// The low 16 bits of the word choose categories and bits 16 and 17 dictionaries. The outcome
// depends on the combination: 0x10800 is refused alone, but accepted with bit 25, with the second
// dictionary or with a list of codes. Likewise 0x11f80 fails just in reading mode 1, and one more
// category bit, 0x11f81, makes it pass.
TEST_F(Checks, TextCategoryRules) {
    ocr_image_args a = image(0, 0, 63, 19);
    const uint16_t codes[1] = {0x41};
    struct Case {
        uint32_t mode, word;
        bool list;
        int detail;
    } cases[] = {
        {3, 0x10001, false, 10},         // reading mode above 2
        {0, 0x00001, false, 11},         // no dictionary part
        {0, 0x10000, false, 12},         // no category and no list
        {0, 0x10000, true, 0},
        {0, 0x10800, false, 12},         // basic dictionary, half-width hiragana only
        {0, 0x2010800, false, 0},        // the same with bit 25
        {0, 0x30800, false, 0},          // user dictionary 1 as well
        {0, 0x10800, true, 0},
        {1, 0x11f80, false, 12},         // vertical with half-width categories only
        {1, 0x11f81, false, 0},
        {0, 0x11f80, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p->check_text_args(&a, c.mode, c.word, &out, c.list ? codes : nullptr, c.list ? 1 : 0), c.detail)
            << std::hex << c.mode << " " << c.word;
}

// The character rectangle may fill the region exactly, but a right side of 41 against 40 gives 9.
// With a null rectangle the dictionary and category errors are still reported.
TEST_F(Checks, CharacterRectangle) {
    ocr_image_args a = image(8, 2, 40, 15);
    ocr_rect inside{8, 2, 40, 15}, beyond{8, 2, 41, 15};
    EXPECT_EQ(p->check_char_args(&a, 0x10001, &inside, &out, nullptr, 0), 0);
    EXPECT_EQ(p->check_char_args(&a, 0x10001, &beyond, &out, nullptr, 0), 9);
    EXPECT_EQ(p->check_char_args(&a, 0x00001, nullptr, &out, nullptr, 0), 11);
    EXPECT_EQ(p->check_char_args(&a, 0x10000, nullptr, &out, nullptr, 0), 12);
}

// The detail is joined to the given group and written back as well as returned, so 9 with 0x20000
// becomes 0x20009. Detail 1 ends up in group 0x10000 whichever of the two groups is passed with
// it.
TEST_F(Checks, StatusWords) {
    const std::pair<ocr_status, uint32_t> cases[] = {{1, 0x30000}, {1, 0x20000}, {9, 0x20000}, {3, 0x40000}};
    const ocr_status expected[] = {0x10001, 0x10001, 0x20009, 0x40003};
    for (size_t i = 0; i < 4; ++i) {
        ocr_status s = cases[i].first;
        EXPECT_EQ(p->make_status(&s, cases[i].second), expected[i]);
        EXPECT_EQ(s, expected[i]);
    }
}

TEST_F(Checks, UnreadablePointersAreReportedNotFollowed) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Any access to this page faults, so the test survives only if the pointers are probed before
    // they are read.
    void* none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    const char* bad = static_cast<const char*>(none) + 16;
    EXPECT_EQ(p->check_string(bad), 0x2000eu);
    EXPECT_EQ(p->check_string(nullptr), 0x20002u);
    EXPECT_EQ(p->check_string("fine"), 0u);
    const char* paths[10] = {nullptr, nullptr, "a", "b", "c", bad, "e", "f", nullptr, nullptr};
    EXPECT_EQ(p->check_init_args(paths, "GBK", nullptr), 0x2000eu);
    paths[5] = "d";
    // An entry that may be null is still checked when it is set.
    paths[0] = bad;
    EXPECT_EQ(p->check_init_args(paths, "GBK", nullptr), 0x2000eu);
    paths[0] = nullptr;
    EXPECT_EQ(p->check_init_args(paths, bad, nullptr), 0x2000eu);
    EXPECT_EQ(p->check_init_args(paths, "SHIFT_JIS", reinterpret_cast<const ocr_init_options*>(bad)), 0x2000eu);
    // Its first word is 4, where the option records accepted elsewhere have 8, and it is reported
    // like an unreadable one.
    const ocr_init_options small{4, 0};
    EXPECT_EQ(p->check_init_args(paths, "SHIFT_JIS", &small), 0x2000eu);
    // With the bad values gone the same paths pass, null entries and null options included.
    EXPECT_EQ(p->check_init_args(paths, "GBK", nullptr), 0u);
    munmap(none, page);
}

TEST_F(Checks, DocumentArguments) {
    // An 8 x 4 one-bit bitmap (header, two palette entries, four rows of 4 bytes) that ends
    // where an inaccessible page begins.
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    BYTE* pages = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // Header, palette and rows take 64 bytes and end exactly at the closed page, so reading one
    // byte more would fault.
    BYTE* dib = pages + page - (40 + 8 + 16);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 8;
    h.biHeight = 4;
    h.biPlanes = 1;
    h.biBitCount = 1;
    std::memcpy(dib, &h, sizeof h);
    ocr_bitmap_image img{0, dib, 300, 0, 0, 7, 3, nullptr, 0};
    ocr_document_input in{&img, 0, 0};
    uint32_t param[10] = {};
    // The signed option (at most 100) and the steps (15) of the option record.
    const size_t eighth = offsetof(ocr_document_params, signed_option) / 4,
                 ninth = offsetof(ocr_document_params, steps) / 4;
    // Without this value the otherwise zeroed options would not make the accepted starting point.
    param[ninth] = 15;
    void* result = nullptr;
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0u);
    img.end_x = 8;
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0x20009u);
    img.end_x = 7;
    param[eighth] = 101;
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0x20008u);
    param[eighth] = 0;
    in.word2 = 1;
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0x20008u);
    in.word2 = 0;
    h.biBitCount = 16;
    std::memcpy(dib, &h, sizeof h);
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0x20008u);
    // The palette alone would need 256 times 4, or 1024 bytes, which runs into the closed page.
    // The header is copied again after each change because the check reads the block and not h.
    h.biBitCount = 8;  // 256 palette entries: beyond the block
    std::memcpy(dib, &h, sizeof h);
    EXPECT_EQ(p->check_document_args(&in, param, &result, sizeof result), 0x2000eu);
    h.biBitCount = 1;
    std::memcpy(dib, &h, sizeof h);
    EXPECT_EQ(p->check_document_args(&in, param, nullptr, 8), 0x20002u);
    EXPECT_EQ(p->check_document_args(&in, param, pages + page, 8), 0x2000eu);
    munmap(pages, 2 * page);
}

TEST_F(Checks, RectangleTools) {
    // Both rectangles have sides in the wrong order, which are swapped before clamping: left 30
    // and right 10 become 10 and 30, and then 30 is cut to 20.
    ocr_rect r[2] = {{2, 50, 1, 0}, {30, 3, 10, 4}};
    p->clamp_rects(OCR_POINT(4, 5), OCR_POINT(20, 30), r, 2);
    EXPECT_EQ(testsupport::copy_of(r[0].left), 4);
    EXPECT_EQ(testsupport::copy_of(r[0].top), 5);
    EXPECT_EQ(testsupport::copy_of(r[0].bottom), 30);
    EXPECT_EQ(testsupport::copy_of(r[1].left), 10);
    EXPECT_EQ(testsupport::copy_of(r[1].right), 20);
    // Erasing pixels 3 to 12 of rows 1 and 2 in a region starting at x 8 (byte 1 of the image).
    BYTE region[3 * 2] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Image coordinates less the region's origin at x 8 give columns 3 to 12. The first byte keeps
    // its top three bits, 0xe0, and the second its low three, 0x07.
    ocr_rect e{11, 1, 20, 2};
    p->erase_rects(OCR_POINT(8, 0), OCR_POINT(23, 2), &e, 1, region, 2);
    const BYTE expected[6] = {0xff, 0xff, 0xe0, 0x07, 0xe0, 0x07};
    EXPECT_EQ(std::memcmp(region, expected, 6), 0);
}

TEST_F(Checks, SegmentResultsAreClampedIntoTheRegion) {
    ocr_segment_area area{};
    area.x1 = -5;
    area.y1 = 2;
    area.x2 = 400;
    area.y2 = 7;
    ocr_segment_group group{};
    group.x2 = 100;
    group.y2 = 50;
    ocr_segment_rule rule{};
    // Unlike clamp_rects, this clamping does not swap sides, so left 30 becomes 20 and stays
    // greater than right 10.
    rule.box = {30, 3, 10, 4};  // sides stay as they are
    ocr_segment_cell cell{};
    cell.box = {0, 0, 90, 90};
    cell.borders[3] = {1, 1, 2, 200};
    ocr_segment_result r{&area, 1, &group, 1, &rule, 1, &cell, 1, nullptr};
    p->clamp_segment_result(&r, OCR_POINT(4, 5), OCR_POINT(20, 30));
    EXPECT_EQ(area.x1, 4);
    EXPECT_EQ(area.y1, 5);
    EXPECT_EQ(area.x2, 20);
    EXPECT_EQ(area.y2, 7);
    EXPECT_EQ(group.x2, 20);
    EXPECT_EQ(group.y2, 30);
    EXPECT_EQ(testsupport::copy_of(rule.box.left), 20);
    EXPECT_EQ(testsupport::copy_of(rule.box.right), 10);
    EXPECT_EQ(testsupport::copy_of(cell.box.right), 20);
    EXPECT_EQ(testsupport::copy_of(cell.borders[3].bottom), 30);
    // A null result is accepted and ignored.
    p->clamp_segment_result(nullptr, OCR_POINT(4, 5), OCR_POINT(20, 30));
}

TEST_F(Checks, TheEngineExportsItsResultEntries) {
    // On a thread that never recognised anything.
    auto size = folder().entry<zuvo_ocr_get_searchword_size_fn>("zuvo_ocr_get_searchword_size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size(), 0);
    auto result = folder().entry<zuvo_ocr_result_fn>("zuvo_ocr_result");
    // The counts start at 3 with null arrays, to show that a refused call sets them to 0 and
    // leaves nothing for a caller to walk through.
    ocr_result r{nullptr, 3, nullptr, 3, nullptr, 3, nullptr, 3};
    EXPECT_EQ(result(&r), 0x20003u);
    EXPECT_EQ(r.area_count + r.char_count + r.line_count + r.box_count, 0u);
    // The names are looked up and not called, and have to match the exported spelling letter for
    // letter.
    for (const char* name : {"zuvo_ocr_result_search", "zuvo_ocr_free_segment_result", "zuvo_ocr_free_mathcing_info",
                             "zuvo_ocr_free_cc", "zuvo_ocr_free_document_structure", "zuvo_ocr_free_segment4_result",
                             "zuvo_ocr_free_segment4_emf_result", "zuvo_ocr_merge_category"})
        EXPECT_NE(folder().entry<FARPROC>(name), nullptr) << name;
}

int WINAPI stop() { return 0; }
int WINAPI go() { return 1; }
int WINAPI stop2(int32_t a, int32_t b) { return a + b; }

// A callback answering 0 means stop, and a null callback means carry on. The sum returned by stop2
// is 0, which fits both of its arguments being passed as 0.
TEST_F(Checks, Callbacks) {
    EXPECT_TRUE(p->is_cancelled(stop));
    EXPECT_FALSE(p->is_cancelled(go));
    EXPECT_FALSE(p->is_cancelled(nullptr));
    EXPECT_EQ(p->call_continue(stop2), 0);
    EXPECT_EQ(p->call_continue(nullptr), 1);
}

}  // namespace
}  // namespace enginetest
