/*
 * Checks how recognised character records and given characters become a document tree of blocks,
 * lines and characters, and how colours travel with them. The fixture makes the given characters
 * in a tree of their own; each test passes pointers to them into the extraction and inspects the
 * blocks or arrays that come back. Results are freed by the test that made them, because the
 * fixture compares the count of live allocations at the end. The last test repeats the leftover
 * extraction under refused allocations and checks what the page holds after each kind of failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "doc_trees.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "emf_blocks.h"
#include "globaldata.h"

using namespace colortest;

namespace {

// Owns the separate tree behind the given characters. The vector holds plain pointers into that
// tree, so they stay valid only until TearDown frees the holder.
class TextBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        // Read before the holder is built, so TearDown has to free the holder before it compares
        // the counts.
        base = live_blocks();
        holder = make_area(box(0, 0, 999, 999));
        carrier = add_block(holder, 0, box(0, 0, 999, 999));
    }
    void TearDown() override {
        // The extraction made this thread's engine work record; the thread ends as a host's would.
        globaldata_end_thread();
        recognizedocument_free_area_tree(holder, nullptr);
        EXPECT_EQ(live_blocks(), base);
        reset();
    }
    // Given characters, owned by a block of a separate tree.
    ocr_doc_char* given_char(uint16_t code, ocr_rect r, uint8_t red) {
        ocr_doc_char* c = add_char(carrier, code, r);
        c->certainty = 80;
        c->color.given_red = red;
        c->color2.given_blue = red;
        given.push_back(c);
        return c;
    }
    // Live allocation count at the start of the test, which must be reached again at its end.
    long base = 0;
    ocr_doc_area* holder = nullptr;
    ocr_doc_block* carrier = nullptr;
    std::vector<ocr_doc_char*> given;
};

// The third value is a position in the given array, and it need not agree with the box: 'b' below
// sits at x 20 but has index 1.
emf_char ch(uint16_t code, int x, uint16_t index) { return {code, box(x, 10, x + 8, 20), index}; }

}  // namespace

TEST_F(TextBlocks, ThreeLinesGiveThreeLineRecords) {
    for (int i = 0; i < 5; ++i) given_char(uint16_t('a' + i), box(10 * i, 10, 10 * i + 8, 20), uint8_t(i + 1));
    emf_block b = make_emf_block(box(0, 10, 60, 50), {{ch('a', 0, 0), ch(' ', 10, 0), ch('b', 20, 1)},
                                                       {ch('c', 0, 2)},
                                                       {ch('d', 30, 3), ch('e', 45, 4)}});
    ocr_segment_area record{};
    record.x1 = 0, record.y1 = 10, record.x2 = 60, record.y2 = 50;
    record.direction = 1;
    // The record only points into b.records, so b has to outlive the extraction call.
    record.chars = b.records.data();
    ocr_doc_area* area = make_area(box(0, 0, 99, 99));
    ASSERT_EQ(recognizedocument_add_emf_textblocks(&record, 1, given.data(), uint32_t(given.size()), area), 0);
    ASSERT_EQ(area->block_count, 1u);
    ocr_doc_block* block = area->blocks[0];
    EXPECT_EQ(block->area, area);
    EXPECT_EQ(block->kind, 0);
    EXPECT_EQ(block->direction, 1);
    EXPECT_EQ(block->rect.right, 60);
    ASSERT_EQ(block->char_count, 10u);  // 6 characters, 3 ends of line, the end of the block
    ASSERT_EQ(block->line_count, 3u);
    // Sizes leave out the end-of-line records: "a b" gives 3 with its space, "c" gives 1 and "de"
    // gives 2.
    const uint32_t sizes[3] = {3, 1, 2};
    for (uint32_t l = 0; l < 3; ++l) {
        ocr_doc_line* line = block->lines[l];
        EXPECT_EQ(line->char_count, sizes[l]) << l;
        EXPECT_EQ(line->block, block);
        EXPECT_EQ(line->direction, 1);
        EXPECT_EQ(line->color.valid, 0);
        for (uint32_t k = 0; k < line->char_count; ++k) EXPECT_EQ(line->chars[k]->line, line);
    }
    // The last line ends before its end-of-line record, which belongs to no line.
    EXPECT_EQ(block->lines[2]->chars[1], block->chars[7]);
    EXPECT_EQ(block->chars[8]->candidates[0].code, 10u);
    EXPECT_EQ(block->chars[8]->line, nullptr);
    // Line boxes are the union of the real characters (the space does not count).
    EXPECT_EQ(block->lines[0]->x1, 0);
    EXPECT_EQ(block->lines[0]->x2, 28);
    EXPECT_EQ(block->lines[2]->x1, 30);
    // Real characters carry distance 1 and the given character's colours; spaces and ends
    // of line keep distance 0 and no colour.
    ocr_doc_char* b_char = block->chars[2];
    EXPECT_EQ(b_char->candidates[0].code, 'b');
    EXPECT_EQ(b_char->candidates[0].distance, 1u);
    // Shows that the colour is found by index and not by position. The record's box is 20 to 28,
    // which is where given 'c' with red 3 lies, yet index 1 leads to given 'b' with red 2.
    EXPECT_EQ(b_char->color.given_red, 2);
    EXPECT_EQ(b_char->color.valid, 1);
    EXPECT_EQ(b_char->color2.given_blue, 2);
    EXPECT_EQ(b_char->color2.valid, 1);
    EXPECT_EQ(b_char->block, block);
    EXPECT_EQ(b_char->direction, 1);
    // Record 1 is the space, 3 an end of line and 9 the end of the block. The space was built with
    // index 0, whose given character has red 1, so a zero here means that no colour was copied for
    // it.
    for (uint32_t i : {1u, 3u, 9u}) {
        EXPECT_EQ(block->chars[i]->candidates[0].distance, 0u) << i;
        EXPECT_EQ(block->chars[i]->color.valid, 0) << i;
        EXPECT_EQ(block->chars[i]->color.given_red, 0) << i;
    }
    // Frees the blocks and clears the pointer but leaves the area itself, which still needs its
    // own call.
    recognizedocument_free_block_list(area);
    EXPECT_EQ(area->blocks, nullptr);
    recognizedocument_free_area_tree(area, nullptr);
}

// With 0xFFFE as the first record no line is built, though an 'a' and an end of line follow. All
// four records still become characters, including the closing 12.
TEST_F(TextBlocks, EndOfTextFirstGivesCharactersWithoutLines) {
    given_char('a', box(0, 0, 5, 5), 1);
    std::vector<ocr_result_char> records(4);
    records[0].candidates[0].code = 0xFFFE;
    records[1].candidates[0].code = 'a';
    records[2].candidates[0].code = 10;
    records[3].candidates[0].code = 12;
    ocr_segment_area record{};
    record.chars = records.data();
    ocr_doc_block* block = nullptr;
    ASSERT_EQ(recognizedocument_make_block(&record, given.data(), 1, nullptr, &block), 0);
    EXPECT_EQ(block->char_count, 4u);
    EXPECT_EQ(block->line_count, 0u);
    EXPECT_EQ(block->lines, nullptr);
    // The block was made with a null area, so no tree owns it and it has to be freed by itself.
    recognizedocument_free_color_document(block);
}

TEST_F(TextBlocks, ComponentsCarryTheGivenIndex) {
    given_char('x', box(1, 2, 3, 4), 0);
    given_char('y', box(5, 6, 7, 8), 0);
    ocr_result_char* comps = nullptr;
    ocr_doc_char** order = nullptr;
    ASSERT_EQ(recognizedocument_make_emf_components(given.data(), 2, &comps, &order), 0);
    EXPECT_EQ(comps[1].candidates[0].code, 'y');
    // Here the distance field holds the position in the given array, 1 for 'y'.
    EXPECT_EQ(comps[1].candidates[0].distance, 1u);
    EXPECT_EQ(comps[1].certainty, 80);
    EXPECT_EQ(comps[1].box.right, 7);
    EXPECT_EQ(comps[1].candidates[1].code, 0u);
    // The second array holds the given pointers themselves, not copies. Freeing both arrays below
    // therefore leaves the characters with the fixture's tree.
    EXPECT_EQ(order[1], given[1]);
    ocr_mem_free(comps, OCR_MEM_HERE);
    ocr_mem_free(order, OCR_MEM_HERE);
    fail_at(1);
    EXPECT_EQ(recognizedocument_make_emf_components(given.data(), 2, &comps, &order), 1);
    // The pointer still held the freed array from the first call, so null shows that the failing
    // call cleared it.
    EXPECT_EQ(comps, nullptr);
    reset();
}

// The layout analysis's extraction makes a block of each character left over, in page order,
// carrying the index of its given character.
TEST_F(TextBlocks, LeftoverCharactersBecomePageBlocks) {
    for (int i = 0; i < 3; ++i) given_char(uint16_t('p' + i), box(30 * i, 0, 30 * i + 8, 9), uint8_t(10 + i));
    ocr_doc_area* page = make_area(box(0, 0, 99, 99));
    add_block(page, 2, box(50, 50, 60, 60));  // an earlier block stays first
    std::vector<uint32_t> used = {1, 1, 1};
    ASSERT_EQ(recognizedocument_add_leftover_characters(given.data(), 3, used.data(), page), 0);
    EXPECT_EQ(page->block_count, 1u);  // every character used: nothing to do
    // Only the first character counts as used, so the other two each become a block after the one
    // already there.
    used = {1, 0, 0};
    ASSERT_EQ(recognizedocument_add_leftover_characters(given.data(), 3, used.data(), page), 0);
    ASSERT_EQ(page->block_count, 3u);
    EXPECT_EQ(page->blocks[0]->kind, 2);
    for (uint32_t b = 1; b < 3; ++b) {
        const ocr_doc_block* block = page->blocks[b];
        EXPECT_EQ(block->area, page);
        EXPECT_EQ(block->kind, 0);
        EXPECT_EQ(block->line_count, 1u);
        // Block b matches given character b, since the earlier block takes slot 0 just as the used
        // character takes index 0. Block 1 is thus 'q', from 30 to 38, with red 11.
        EXPECT_EQ(block->rect.left, 30 * int(b)) << b;
        EXPECT_EQ(block->rect.right, 30 * int(b) + 8) << b;
        ASSERT_GE(block->char_count, 1u);
        EXPECT_EQ(block->chars[0]->candidates[0].code, uint16_t('p' + b));
        EXPECT_EQ(block->chars[0]->color.given_red, 10 + b);
    }
    recognizedocument_free_area_tree(page, nullptr);
}

// Runs the extraction repeatedly with allocations refused, and accepts two failure results that
// leave the page in different states.
TEST_F(TextBlocks, EveryRefusedAllocationLeavesNothing) {
    for (int i = 0; i < 4; ++i) given_char(uint16_t('k' + i), box(10 * i, 0, 10 * i + 8, 9), 1);
    ocr_doc_area* page = nullptr;
    std::vector<uint32_t> used;
    int rc = -1;
    long leak = -1;
    const long refused = memory_sweep(
        [&] {
            // The page is rebuilt for each run because a failed run may have freed its block list.
            page = make_area(box(0, 0, 99, 99));
            add_block(page, 0, box(0, 0, 1, 1));
            used.assign(4, 0);
        },
        [&] {
            rc = recognizedocument_add_leftover_characters(given.data(), 4, used.data(), page);
            // A refusal of the colour steps' own frees the page's block list; the extraction
            // reports a refusal inside its space insertion with its stage, and the page keeps
            // the block it had.
            if (rc == 1) {
                EXPECT_EQ(page->block_count, 0u);
            } else if (rc) {
                EXPECT_EQ(rc, 0x10001) << std::hex << rc;
                EXPECT_EQ(page->block_count, 1u);
            }
        },
        [&] {
            recognizedocument_free_area_tree(page, nullptr);
            // What the extraction made for the thread has to go along with the page, or it would
            // outlive the run and be there for the next one.
            globaldata_end_thread();
        },
        &leak);
    EXPECT_GT(refused, 10);
    // The start value must be untouched, meaning that the sweep reported no leak.
    EXPECT_EQ(leak, -1);
    // rc keeps the result of the last run, so the sweep has to finish with an extraction that
    // succeeds.
    EXPECT_EQ(rc, 0);
}
