// Keyword character recognition: character boxes, grouping, reading through the fake
// recogniser's table, admission of new characters by keywords, and area numbers.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "engine_double.h"
#include "fake_recogniser.h"
#include "keyword_targets.h"
#include "keywordocr.h"
#include "memcorewrapper.h"

namespace {

// Tests keyword character recognition without a real recogniser. The end-to-end tests paint black
// boxes into a small bitmap, register the codes each box reads as, and run ocrcharacter over it;
// the readers in kFake answer from that shared table, which the fixture resets before each test.
// The other tests call single steps on hand-made records: grouping boxes by gap, merging near
// labels, admitting characters by keyword and numbering areas. The fixture compares live block
// counts before and after, so a test has to give back what the engine handed it.
const enginedouble::readers kFake{fakeocr::text3, fakeocr::char4, fakeocr::result};

// A 1-bit text-pattern image at 300 dpi with black blocks at given boxes.
struct text_page {
    // The constructor sizes bits from bpl, so bpl must stay declared before it. Rows are padded to
    // 32 bits: a width of 400 gives 431 / 32 = 13 words, or 52 bytes.
    int bpl, height;
    std::vector<BYTE> bits;
    text_page(int width, int h) : bpl((width + 31) / 32 * 4), height(h), bits(size_t(bpl) * h) {}
    void block(const ocr_rect& b) {
        // Edges are inclusive and the leftmost pixel is the highest bit of its byte: x = 10 sets
        // 0x20 in byte 1. Nothing is clipped, so a box must lie inside the page.
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x) bits[size_t(y) * bpl + x / 8] |= BYTE(0x80 >> (x % 8));
    }
    // The result points into this page's bits, so the page must outlive it. The region covers the
    // padded width: a 400 pixel page ends at x = 52 * 8 - 1 = 415.
    ocr_image_args args(int resolution = 300) {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(resolution, bpl);
        a.height = height;
        a.bits = bits.data();
        a.start = OCR_POINT(0, 0);
        a.end = OCR_POINT(bpl * 8 - 1, height - 1);
        return a;
    }
};

// Document options: size, categories, option byte, reading mode, and the rest.
struct options_block {
    uint32_t words[10] = {40, 0x10001u, 0, 0, 0, 0, 0, 0, 15, 0};
};

using exttest::release_target;

class KeywordOcr : public ::testing::Test {
protected:
    void SetUp() override {
        fakeocr::reset();
        enginedouble::answering = &kFake;
        start_ = colortest::live_blocks();
    }
    // The test body's locals are already gone here, so a target that was not released shows up as
    // a difference in live blocks.
    void TearDown() override {
        enginedouble::answering = nullptr;
        EXPECT_EQ(colortest::live_blocks(), start_);
    }
    // A page whose blocks the table reads as the codes given.
    void script(text_page& page, const ocr_rect& box, std::vector<uint16_t> codes) {
        // A box needs both steps: the paint makes it a black component to be found, and the table
        // row supplies its reading. The first distance, 100, and the certainty, 900, are what the
        // tests expect back.
        page.block(box);
        fakeocr::recogniser().table.push_back({box, std::move(codes), {100, 200, 300}, 900});
    }
    long start_ = 0;
};

TEST_F(KeywordOcr, SizeThresholdAndPageBoxes) {
    text_page page(400, 200);
    script(page, {20, 20, 41, 41}, {0x8250});     // 22 x 22: skipped (t = 22)
    script(page, {20, 100, 42, 121}, {0x8251});   // 23 wide: read
    script(page, {201, 51, 224, 73}, {0x8252});   // odd edges for the box conversion
    ocr_image_args image = page.args();
    const ocr_image_args before = image;
    options_block o;
    const ocr_text_image_param param{2, 0, 1.0, -0.1};
    ocr_document_structure target{};
    ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 2, nullptr, 0, 0), 0u);
    EXPECT_EQ(image.start, before.start);
    EXPECT_EQ(image.end, before.end);
    ASSERT_EQ(target.char_count, 2u);
    const ocr_doc_char* read = nullptr;
    const ocr_doc_char* odd = nullptr;
    for (uint32_t i = 0; i < 2; ++i) (target.chars[i]->candidates[0].code == 0x8251 ? read : odd) = target.chars[i];
    ASSERT_NE(read, nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->candidates[0].code, 0x8252);
    EXPECT_EQ(read->candidates[0].distance, 100);
    EXPECT_EQ(read->candidates[1].code, 0);
    EXPECT_EQ(read->certainty, 900u);
    EXPECT_EQ(read->block, nullptr);
    // The converted box has even edges and still covers the original: 201 and 51 go down to 200
    // and 50, 73 goes up to 74, and 224 stays.
    const ocr_rect b = odd->rect;  // (201, 51, 224, 73) through z 2 and f 2
    EXPECT_EQ(b.left, 200);
    EXPECT_EQ(b.top, 50);
    EXPECT_EQ(b.right, 224);
    EXPECT_EQ(b.bottom, 74);
    EXPECT_EQ(odd->rect2.right, 224);
    // One cell-tag record per box, the skipped one too, in text-image pixels.
    ASSERT_EQ(target.line_count, 3u);
    // The record without characters must be the skipped box, with 41 - 20 = 21 between its edges.
    // x1_odd shows that the record keeps 201 although the character's own box now starts at 200.
    int empty = 0, x1_odd = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const ocr_doc_line* l = target.lines[i];
        if (l->char_count == 0) {
            ++empty;
            EXPECT_EQ(l->x2 - l->x1, 21);
        } else {
            EXPECT_EQ(l->chars[0]->line, l);
        }
        if (l->char_count && l->chars[0] == odd) x1_odd = l->x1;
    }
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(x1_odd, 201);
    // Three boxes but two calls: the box at the size limit is dropped before the recogniser is
    // asked.
    EXPECT_EQ(fakeocr::recogniser().text3_calls, 2);
    release_target(target);
}

TEST_F(KeywordOcr, SeparatorsOnlyKeepTheCellTagRecord) {
    text_page page(200, 100);
    script(page, {20, 20, 60, 50}, {10});
    ocr_image_args image = page.args();
    options_block o;
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    ocr_document_structure target{};
    ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 1, nullptr, 0, 0), 0u);
    EXPECT_EQ(target.char_count, 0u);
    ASSERT_EQ(target.line_count, 1u);
    EXPECT_EQ(target.lines[0]->char_count, 0u);
    EXPECT_EQ(target.lines[0]->x2, 60);
    release_target(target);
}

TEST_F(KeywordOcr, FailingResultLeavesNoCharactersAndNoNewRecords) {
    text_page page(200, 100);
    script(page, {20, 20, 60, 50}, {0x8250});
    ocr_image_args image = page.args();
    options_block o;
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    ocr_document_structure target{};
    fakeocr::recogniser().result_fail = 0x20003u;
    EXPECT_EQ(ocrcharacter(&image, o.words, &param, &target, 1, nullptr, 0, 0), 0x20003u);
    EXPECT_EQ(target.char_count, 0u);
    EXPECT_EQ(target.chars, nullptr);
    EXPECT_EQ(target.line_count, 0u);
    // A region without any black component yields nothing and 0.
    text_page blank(200, 100);
    // The test does not clear result_fail and reuses the target as the failed call left it.
    // Without a component there is no box to read, so the status is 0.
    ocr_image_args empty = blank.args();
    EXPECT_EQ(ocrcharacter(&empty, o.words, &param, &target, 1, nullptr, 0, 0), 0u);
    EXPECT_EQ(target.line_count, 0u);
}

TEST_F(KeywordOcr, RefusedMemoryLeavesNothing) {
    text_page page(400, 200);
    script(page, {20, 20, 60, 50}, {0x8250});
    script(page, {20, 100, 60, 130}, {0x8251});
    options_block o;
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    ocr_document_structure target{};
    // The page and its table are built once beforehand, so the sweep's refusals concern the
    // reading. The last step releases and clears the target, which lets each round start from an
    // empty record.
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            ocr_image_args image = page.args();
            const ocr_status rc = ocrcharacter(&image, o.words, &param, &target, 1, nullptr, 0, 0);
            if (rc) EXPECT_EQ(target.line_count, 0u);
        },
        [&] { release_target(target); });
    EXPECT_GT(refused, 3);
}

// With the last argument at 1, the shape of a box picks the reader: 30 x 30 goes to char4, 100 x
// 30 to text3. The second call makes char4 fail; its code must come back with no line records,
// although the wide box has a reading.
TEST_F(KeywordOcr, NearLabelsReadNarrowBoxesAsOneCharacter) {
    text_page page(400, 200);
    script(page, {20, 20, 49, 49}, {0x82A0});
    fakeocr::recogniser().table.push_back({{100, 20, 199, 49}, {0x8260}, {5}, 700});
    page.block({100, 20, 199, 49});
    ocr_image_args image = page.args();
    options_block o;
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    ocr_document_structure target{};
    ASSERT_EQ(ocrcharacter(&image, o.words, &param, &target, 1, nullptr, 0, 1), 0u);
    EXPECT_EQ(fakeocr::recogniser().char4_calls, 1);  // the square box
    EXPECT_EQ(fakeocr::recogniser().text3_calls, 1);  // the wide one
    EXPECT_EQ(target.char_count, 2u);
    release_target(target);
    fakeocr::recogniser().char4_fail = 0x20005u;
    ocr_image_args again = page.args();
    EXPECT_EQ(ocrcharacter(&again, o.words, &param, &target, 1, nullptr, 0, 1), 0x20005u);
    EXPECT_EQ(target.line_count, 0u);
}

ocr_cc_rect cc(int x1, int y1, int x2, int y2) {
    return ocr_cc_rect{0, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
}

// The gap runs from right edge 30 to left edge 30 + apart. The third box starts 50 rows below the
// bottom of the joined one, less than 75, yet stays its own group: closeness downwards does not
// join boxes in this call.
TEST_F(KeywordOcr, GroupingByGap) {
    const int c = 100 * 300 / 400;
    EXPECT_EQ(c, 75);
    for (const int apart : {75, 76}) {
        ocr_cc_rect boxes[3] = {cc(10, 10, 30, 40), cc(30 + apart, 20, 60 + apart, 50), cc(10, 100, 30, 130)};
        const int n = group_boxes_by_gap(boxes, 3, c, 0);
        ASSERT_EQ(n, apart == 75 ? 2 : 3) << apart;
        if (apart == 75) {
            EXPECT_EQ(boxes[0].x2, 60 + apart);
            EXPECT_EQ(boxes[0].y2, 50);
            EXPECT_EQ(boxes[1].label, 2);
            EXPECT_EQ(boxes[1].work, 0);
        }
    }
}

// Integer division cuts 37.5 to 37 and 112.5 to 112. The union is 60 - 10 + 1 = 51 high, so a
// tolerance of 37 refuses it while 75 and 112 accept it.
TEST_F(KeywordOcr, NearLabelMergeAppendsStackedGroups) {
    const int tolerances[3] = {50 * 300 / 400, 100 * 300 / 400, 150 * 300 / 400};
    EXPECT_EQ(tolerances[0], 37);
    EXPECT_EQ(tolerances[1], 75);
    EXPECT_EQ(tolerances[2], 112);
    for (const int e : tolerances) {
        // The array comes from the engine allocator and is passed by address, because appending a
        // union needs a third entry and the pointer may change. It is freed through whatever
        // pointer comes back.
        ocr_cc_rect* boxes = static_cast<ocr_cc_rect*>(ocr_mem_calloc(2, sizeof(ocr_cc_rect), OCR_MEM_HERE));
        boxes[0] = cc(10, 10, 30, 30);
        boxes[1] = cc(12, 40, 32, 60);  // union 23 x 51
        boxes[0].label = 1, boxes[1].label = 2;
        int count = 2;
        ASSERT_EQ(mergenearlabel2(&boxes, &count, e), 0u);
        ASSERT_EQ(count, e >= 51 ? 3 : 2) << e;
        EXPECT_EQ(boxes[0].y2, 30);
        EXPECT_EQ(boxes[1].y1, 40);
        if (count == 3) {
            EXPECT_EQ(boxes[2].x1, 10);
            EXPECT_EQ(boxes[2].y1, 10);
            EXPECT_EQ(boxes[2].x2, 32);
            EXPECT_EQ(boxes[2].y2, 60);
            EXPECT_EQ(boxes[2].label, 3);
        }
        ocr_mem_free(boxes, OCR_MEM_HERE);
    }
}

ocr_doc_char make_char(uint16_t code, int l, int t, int r, int b) {
    ocr_doc_char c{};
    c.candidates[0] = {code, 100};
    c.rect = {uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)};
    return c;
}

TEST_F(KeywordOcr, AdmissionOfNewCharacters) {
    ocr_doc_char existing[] = {make_char(0x8250, 100, 100, 120, 130), make_char(0x82A0, 200, 100, 230, 130)};
    // The records borrow these stack arrays and must not be released; the only thing to free is
    // the list that addocrcharacter returns.
    ocr_doc_char* own[] = {&existing[0], &existing[1]};
    ocr_document_structure result{};
    result.chars = own;
    result.char_count = 2;

    ocr_doc_char fresh_chars[] = {
        make_char(0x8340, 100, 100, 120, 130),  // same box as an existing one: dropped
        make_char(0x8251, 210, 105, 240, 135),  // overlaps another first code: kept (num)
        make_char(0x30, 205, 110, 225, 125),    // overlaps a hiragana: another code, kept (num)
        make_char(0x31, 400, 100, 409, 114),    // digit 10 x 15: too small for num
        make_char(0x2C, 500, 100, 503, 103),    // comma: per at any size
        make_char(0x82A1, 600, 100, 630, 130),  // hiragana: no keyword admits it
        make_char(0x4B, 700, 100, 730, 130),    // 'K' in a label spelling
        make_char(0x31, 101, 101, 119, 129),    // overlapping "1" with its full-width twin: dropped
    };
    ocr_doc_char* fresh_list[8];
    for (int i = 0; i < 8; ++i) fresh_list[i] = &fresh_chars[i];
    ocr_document_structure fresh{};
    fresh.chars = fresh_list;
    fresh.char_count = 8;

    // Spellings match in full width: the page's K, 0x4B, becomes 0x8260 + 10 = 0x826A.
    keyword_char label_chars[] = {{0x826A, 0}};  // full-width K
    keyword_match label{1, label_chars};
    keyword_def defs[2]{};
    defs[0].class_flags[0][0] = 1;  // num
    defs[1].class_flags[2][0] = 1;  // per
    defs[1].class_flags[0][1] = 1;  // value path only: not for labels
    defs[1].label_matches = &label;
    defs[1].label_match_count = 1;
    keyword_list keywords{defs, 2, nullptr, nullptr};

    ocr_doc_char** widened = nullptr;
    int32_t count = 0;
    ASSERT_EQ(addocrcharacter(300, &result, &fresh, &keywords, &widened, &count), 0u);
    std::vector<ocr_doc_char*> got(widened, widened + count);
    // Addresses are compared, not contents: the new list refers to the same character records, the
    // existing ones first and then the admitted ones in their given order.
    const std::vector<ocr_doc_char*> want = {&existing[0], &existing[1], &fresh_chars[1], &fresh_chars[2],
                                             &fresh_chars[4], &fresh_chars[6]};
    EXPECT_EQ(got, want);
    ocr_mem_free(widened, OCR_MEM_HERE);

    // A keyword admitting any character takes the small digit and the hiragana too.
    defs[0].all_flags[0] = 1;
    // The flag lifts the size and class conditions but not the overlap ones. The character in an
    // existing box and the twin of the full-width 1 stay out, which gives 2 + 6 = 8.
    ASSERT_EQ(addocrcharacter(300, &result, &fresh, &keywords, &widened, &count), 0u);
    EXPECT_EQ(count, 8);
    ocr_mem_free(widened, OCR_MEM_HERE);
    // widened still holds the pointer freed just above, so the null check below shows that a
    // refused call clears its output.
    colortest::fail_at(0);
    EXPECT_EQ(addocrcharacter(300, &result, &fresh, &keywords, &widened, &count), 0x10001u);
    colortest::reset();
    EXPECT_EQ(widened, nullptr);
}

// Areas are numbered on entry, going down before going on: outer 1, inner 2, other 3. The page
// itself takes no number, so a character outside the sub-areas gets 0.
TEST_F(KeywordOcr, AreaNumbersInnermostSubArea) {
    ocr_doc_area page{}, outer{}, inner{}, other{};
    page.rect = {0, 0, 999, 999};
    outer.rect = {100, 100, 500, 500};
    inner.rect = {200, 200, 300, 300};
    other.rect = {600, 600, 700, 700};
    ocr_doc_area* outer_subs[] = {&inner};
    ocr_doc_block outer_block{};
    outer_block.kind = 1;
    outer_block.areas = outer_subs;
    outer_block.area_count = 1;
    ocr_doc_block* outer_blocks[] = {&outer_block};
    outer.blocks = outer_blocks;
    outer.block_count = 1;
    ocr_doc_area* page_subs[] = {&outer, &other};
    ocr_doc_block page_block{}, figure{};
    page_block.kind = 1;
    page_block.areas = page_subs;
    page_block.area_count = 2;
    figure.kind = 2;
    figure.areas = page_subs;  // not a text area: not walked
    figure.area_count = 2;
    // The figure comes first and shares the page block's sub-areas; if it were walked as well, the
    // counter would end above 3.
    ocr_doc_block* page_blocks[] = {&figure, &page_block};
    page.blocks = page_blocks;
    page.block_count = 2;

    ocr_doc_char chars[] = {make_char(1, 240, 240, 260, 260), make_char(1, 120, 120, 140, 140),
                            make_char(1, 650, 650, 660, 660), make_char(1, 10, 10, 20, 20),
                            make_char(1, 290, 290, 320, 320)};  // centre 305: outer only
    ocr_doc_char* list[5];
    for (int i = 0; i < 5; ++i) list[i] = &chars[i];
    ocr_document_structure result{};
    result.chars = list;
    result.char_count = 5;
    int32_t numbers[5] = {0, 0, 0, 0, 0};
    int32_t counter = 0;
    EXPECT_EQ(keyword_number_areas(&result, &page, numbers, &counter), 0);
    const int32_t want[5] = {2, 1, 3, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(numbers[i], want[i]) << i;
    EXPECT_EQ(counter, 3);
}

}  // namespace
