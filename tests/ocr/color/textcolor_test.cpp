// Progress events of the per-area steps of colour documents and the reading of a text block,
// on a scripted text recognition.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "doc_trees.h"
#include "memcorewrapper.h"
#include "packed_page.h"
#include "recognizedocument.h"
#include "textcolor.h"

using namespace colortest;

namespace {

// ---- Scripted engine.
struct recognition_call {
    // Copied out of the argument, so a case can inspect the region after the reading has finished
    // with its own.
    ocr_image_args region;
    int direction;
    uint32_t categories;
    // Only the presence of a hook is kept: a request without a callback is read without one, and
    // the cases check just that.
    bool hooked;
};
// Both lists are indexed by the number of the recognition call since the script was last replaced,
// so readings[1] and statuses[1] describe the same second call.
struct engine_script {
    std::vector<std::vector<ocr_result_char>> readings;  // one per recognition call
    std::vector<ocr_status> statuses;                     // one per call, 0 when missing
    // Reported back on every call, whatever direction was asked for.
    int read_direction = 0;
    std::vector<recognition_call> recognitions;
};
// Shared by the scripted engine and the cases without a lock, so only cases that read on one
// thread may use it.
engine_script g;

// Plays the next step of the script. A scripted status wins over a reading, and a call past the
// end of the script succeeds with no records.
ocr_status scripted_recognize(const ocr_image_args* region, int direction, uint32_t categories, uint32_t,
                              textcolor_recognition_hook hook, ocr_result_char** records, int32_t* count,
                              int* read) {
    // Taken before the call is recorded, so the first call has index 0.
    const size_t k = g.recognitions.size();
    // Recorded ahead of every return, so failed and empty calls count too and the next call moves
    // on to the next script entry.
    g.recognitions.push_back({*region, direction, categories, hook != nullptr});
    *read = g.read_direction;
    *records = nullptr;
    *count = 0;
    if (k < g.statuses.size() && g.statuses[k]) return g.statuses[k];
    // Success with null records and a count of 0, which is how an engine that found nothing
    // answers here.
    if (k >= g.readings.size() || g.readings[k].empty()) return 0;
    const auto& r = g.readings[k];
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(r.size(), sizeof(ocr_result_char), OCR_MEM_HERE));
    // A refused allocation has to look like the engine running out of memory; the sweep over the
    // block reading accepts this code and no other failure.
    if (!*records) return 0x10001;
    memcpy(*records, r.data(), r.size() * sizeof(ocr_result_char));
    *count = int32_t(r.size());
    return 0;
}

// The reading's own hook, so that a line's reading can answer what each case needs (a failure
// too); the real reading of drawn glyphs is the engine's road.
const textcolor_reading_hooks kScripted = {scripted_recognize, nullptr};

using page = packed_page;

// Builds a record with one candidate and every other member zero. The second rectangle matters
// apart from the first: line boxes are taken from it.
ocr_result_char rc(uint16_t code, ocr_rect box, ocr_rect second) {
    ocr_result_char c{};
    c.candidates[0].code = code;
    c.certainty = 999;
    c.box = box;
    c.cut_box = second;
    return c;
}

// Gives each case a fresh script, event list and callback answer, and fails it in TearDown if the
// count of live blocks has not returned to where it started.
class ColourAreaSteps : public ::testing::Test {
protected:
    void SetUp() override {
        g = engine_script{};
        g_events.clear();
        g_answer = 1;
        textcolor_set_reading_hooks(&kScripted);
        reset();
        // Counted last in SetUp, before the case allocates anything, so the difference in TearDown
        // belongs to the case alone.
        base = live_blocks();
    }
    void TearDown() override {
        for (ocr_doc_area* a : areas) {
            // The blocks are reached through the area, so they go before the area itself.
            recognizedocument_free_block_list(a);
            ocr_mem_free(a, OCR_MEM_HERE);
        }
        textcolor_set_reading_hooks(nullptr);
        EXPECT_EQ(live_blocks(), base);
    }
    // Hands the area to TearDown for freeing; a case that frees its own area must call make_area
    // directly instead.
    ocr_doc_area* area(ocr_rect r, void* owner = nullptr) {
        areas.push_back(make_area(r, owner));
        return areas.back();
    }
    std::vector<ocr_doc_area*> areas;
    long base = 0;
};

}  // namespace

// The events return 0 to go on and 1 to stop, the reverse of the callback's answer, where 0 means
// stop. Missing parameters or a missing callback count as going on.
TEST(ColourProgress, EventsReachTheCallbackAndStopOnZero) {
    ocr_doc_area a{};
    ocr_document_params none = params_with(nullptr);
    EXPECT_EQ(textcolor_event_progress(&none, &a), 0);
    EXPECT_EQ(textcolor_event_done(nullptr, &a), 0);
    EXPECT_EQ(textcolor_character_callback(nullptr, 0), 1);  // no request on this thread

    ocr_document_params p = params_with(record_event);
    g_events.clear();
    g_answer = 1;
    EXPECT_EQ(textcolor_event_progress(&p, &a), 0);
    EXPECT_EQ(textcolor_event_done(&p, &a), 0);
    ocr_doc_char c{};
    // From here the callback refuses, so the characters event must return 1 where the two before
    // it returned 0.
    g_answer = 0;
    EXPECT_EQ(textcolor_event_characters(&p, &c, 1), 1);
    ASSERT_EQ(g_events.size(), 3u);
    // In calling order: progress sends 1, done sends 2 and characters sends 0.
    const int codes[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_events[size_t(i)].code, codes[i]);
    EXPECT_EQ(g_events[0].area, &a);
    // A characters event names no area; it carries the character pointer and the count instead.
    EXPECT_EQ(g_events[2].area, nullptr);
    EXPECT_EQ(g_events[2].data, &c);
    EXPECT_EQ(g_events[2].count, 1);
}

// Left and top are divided by the scale rounding down, right and bottom rounding up: at scale 2,
// 11 gives 5 and 41 gives 21. The size uses the inclusive extent, so rows 21 to 41 are 21 high and
// give 10.5. An all-zero box means no box and has size 0, not the 0.5 of a single pixel.
TEST(ColourTextRead, CharacterBoxesAndSizesOverTheScale) {
    struct row {
        ocr_rect box;
        int s, vertical;
        ocr_rect expected;
        double size;
    } rows[] = {
        {{11, 21, 30, 41}, 2, 0, {5, 10, 15, 21}, 10.5},
        {{0, 0, 9, 39}, 2, 1, {0, 0, 5, 20}, 5.0},   // vertical 10 x 40: the width over s
        {{0, 0, 9, 39}, 2, 0, {0, 0, 5, 20}, 20.0},  // horizontal: the height
        {{0, 0, 0, 0}, 2, 0, {0, 0, 0, 0}, 0.0},
    };
    for (const row& r : rows) {
        // The same box goes in twice, so one expected rectangle serves both outputs.
        const ocr_result_char in = rc(0x41, r.box, r.box);
        ocr_doc_char out{};
        textcolor_convert_char(&in, r.s, r.vertical, &out);
        EXPECT_EQ(memcmp(&out.rect, &r.expected, sizeof(ocr_rect)), 0) << r.box.left << "," << r.box.top;
        EXPECT_EQ(memcmp(&out.rect2, &r.expected, sizeof(ocr_rect)), 0);
        EXPECT_DOUBLE_EQ(out.size, r.size);
        EXPECT_EQ(out.certainty, 999u);
    }
    // The end of text, 0xFFFE, is converted to the line separator 10.
    const ocr_result_char end = rc(0xFFFE, {}, {});
    ocr_doc_char out{};
    textcolor_convert_char(&end, 1, 0, &out);
    EXPECT_EQ(out.candidates[0].code, 10);
}

// The lone end record is kept as a character but belongs to no line, so its line pointer must be
// null.
TEST_F(ColourAreaSteps, BlockOfOnlyTheEndOfTextHasNoCharactersInLines) {
    ocr_doc_area* a = area(box(0, 0, 99, 99));
    ocr_doc_block* b = add_block(a, 0, box(10, 10, 50, 30));
    g.readings = {{rc(0xFFFE, {}, {})}};
    page p(200, 200);
    const ocr_image_args img = p.args(600, 0, 0, 199, 199);
    const ocr_document_params params = params_with(nullptr);
    ASSERT_EQ(textcolor_read_block(&img, 2, &params, b), 0);
    EXPECT_EQ(b->line_count, 0u);
    ASSERT_EQ(b->char_count, 1u);
    EXPECT_EQ(b->chars[0]->line, nullptr);
    // The block's box at twice the scale, read horizontally without a hook.
    ASSERT_EQ(g.recognitions.size(), 1u);
    EXPECT_EQ(g.recognitions[0].region.start, OCR_POINT(20, 20));
    EXPECT_EQ(g.recognitions[0].region.end, OCR_POINT(100, 60));
    EXPECT_FALSE(g.recognitions[0].hooked);
}

TEST_F(ColourAreaSteps, WholeBlockSplitsIntoLinesBoxedWithinTheBlock) {
    ocr_doc_area* a = area(box(0, 0, 199, 199));
    ocr_doc_block* b = add_block(a, 0, box(10, 10, 60, 40));
    // Direction 2 goes to the engine and the 1 it reports is what the block must store.
    g.read_direction = 1;  // automatic reading reports vertical
    // Code 10 separates lines, so the runs are A, nothing, and B with C.
    g.readings = {{rc('A', {20, 20, 39, 39}, {20, 20, 39, 39}), rc(10, {}, {}), rc(10, {}, {}),
                   rc('B', {40, 60, 59, 79}, {40, 60, 59, 79}), rc('C', {60, 60, 139, 79}, {0, 0, 0, 0}),
                   rc(0xFFFE, {}, {})}};
    page p(400, 400);
    const ocr_image_args img = p.args(600, 0, 0, 399, 399);
    const ocr_document_params params = params_with(record_event, 2);
    ASSERT_EQ(textcolor_read_block(&img, 2, &params, b), 0);
    EXPECT_EQ(b->direction, 1);
    EXPECT_TRUE(g.recognitions[0].hooked);
    EXPECT_EQ(g.recognitions[0].direction, 2);
    // Separators and the end record stay in the character list: A, 10, 10, B, C, end.
    ASSERT_EQ(b->char_count, 6u);
    ASSERT_EQ(b->line_count, 2u);  // the empty run between the separators is dropped
    EXPECT_EQ(b->lines[0]->char_count, 1u);
    EXPECT_EQ(b->lines[1]->char_count, 2u);
    EXPECT_EQ(b->chars[1]->line, nullptr);
    EXPECT_EQ(b->chars[3]->line, b->lines[1]);
    // B's second box (20, 30, 30, 40) alone, C's zero box left out, clipped to the block.
    EXPECT_EQ(b->lines[1]->x1, 20);
    EXPECT_EQ(b->lines[1]->y1, 30);
    // C's first box would have reached (139 + 1) / 2 = 70, clipped to the block's 60; 30 shows
    // that it was not used.
    EXPECT_EQ(b->lines[1]->x2, 30);
    EXPECT_EQ(b->lines[1]->y2, 40);
    EXPECT_GT(b->char_size, 0.0);
}

// A block that already has lines gets one recognition per line. Status 0x40008 leaves that line
// empty and the reading goes on, while another failure is returned at once.
TEST_F(ColourAreaSteps, LinesAreReadOneByOneAndEmptyAnswersLeaveThemEmpty) {
    ocr_doc_area* a = area(box(0, 0, 199, 199));
    ocr_doc_block* b = add_block(a, 0, box(0, 0, 100, 60));
    for (int k = 0; k < 3; ++k) {
        ocr_doc_line* l = static_cast<ocr_doc_line*>(ocr_mem_calloc(1, sizeof(ocr_doc_line), OCR_MEM_HERE));
        l->block = b;
        // Only the third line is vertical, although the request asks for direction 0.
        l->direction = BYTE(k == 2);
        l->x1 = 0, l->y1 = int16_t(k * 20), l->x2 = 100, l->y2 = int16_t(k * 20 + 19);
        // The pointer array is replaced by one that is a slot longer; the line objects themselves
        // do not move, and the block owns both.
        ocr_doc_line** grown =
            static_cast<ocr_doc_line**>(ocr_mem_calloc(b->line_count + 1, sizeof(ocr_doc_line*), OCR_MEM_HERE));
        if (b->line_count) memcpy(grown, b->lines, sizeof(ocr_doc_line*) * b->line_count);
        ocr_mem_free(b->lines, OCR_MEM_HERE);
        b->lines = grown;
        b->lines[b->line_count++] = l;
    }
    g.readings = {{rc('A', {0, 0, 19, 19}, {0, 0, 19, 19}), rc(0xFFFE, {}, {})},
                  {},
                  {rc('B', {0, 80, 9, 119}, {0, 80, 9, 119}), rc(0xFFFE, {}, {})}};
    g.statuses = {0, 0x40008, 0};
    page p(400, 400);
    const ocr_image_args img = p.args(600, 0, 0, 399, 399);
    const ocr_document_params params = params_with(nullptr, 0);
    ASSERT_EQ(textcolor_read_block(&img, 2, &params, b), 0);
    ASSERT_EQ(g.recognitions.size(), 3u);
    for (const auto& c : g.recognitions) EXPECT_EQ(c.categories, 0x10001u | 0x200000u);
    EXPECT_EQ(g.recognitions[2].direction, 1);  // the line's own direction
    EXPECT_EQ(b->lines[1]->char_count, 0u);
    // A, its separator, B and the end. The empty middle line adds nothing, not even a separator.
    ASSERT_EQ(b->char_count, 4u);
    EXPECT_EQ(b->chars[1]->candidates[0].code, 10);       // a line's end
    EXPECT_EQ(b->chars[3]->candidates[0].code, 0xFFFE);   // the block's end
    EXPECT_EQ(b->chars[2]->line, b->lines[2]);

    // Any other failure of a line ends the reading with it.
    ocr_doc_block* c = add_block(a, 0, box(0, 0, 100, 60));
    // The swap moves the lines to the second block, so each line still has a single owner when
    // TearDown frees the area.
    std::swap(c->lines, b->lines);
    std::swap(c->line_count, b->line_count);
    // Clearing the record of calls restarts the script at index 0, so the new status meets the
    // first line.
    g = engine_script{};
    g.statuses = {0x40005};
    EXPECT_EQ(textcolor_read_block(&img, 2, &params, c), 0x40005u);
}

TEST_F(ColourAreaSteps, HandwrittenBlockWithoutResultStaysEmpty) {
    // Static, so that the installed pointer stays valid until TearDown replaces it.
    static textcolor_reading_hooks s = kScripted;
    // Succeeds without writing either output, so the block can only stay empty if the reading
    // starts them at nothing.
    s.recognize_handwriting = [](const ocr_image_args*, ocr_result_char**, int32_t*) { return 0; };
    textcolor_set_reading_hooks(&s);
    ocr_doc_area* a = area(box(0, 0, 99, 99));
    ocr_doc_block* b = add_block(a, 6, box(0, 0, 50, 50));
    page p(100, 100);
    const ocr_image_args img = p.args(300, 0, 0, 99, 99);
    EXPECT_EQ(textcolor_read_block(&img, 1, nullptr, b), 0);
    EXPECT_EQ(b->char_count, 0u);
    // Block kind 6 must go to the handwriting hook and never reach the text recognition.
    EXPECT_TRUE(g.recognitions.empty());
}

namespace {
// Atomic because both reading threads raise these counters and spin on the first.
std::atomic<int> g_inside{0};
std::atomic<int> g_first{0}, g_second{0};
// Counts character events alone, code 0, and answers 1 so that the reading goes on.
int first_callback(void* e) {
    if (static_cast<colour_progress_event*>(e)->code == 0) ++g_first;
    return 1;
}
int second_callback(void* e) {
    if (static_cast<colour_progress_event*>(e)->code == 0) ++g_second;
    return 1;
}
// Both recognitions are inside before either reports, so a request kept anywhere but on
// its own thread would reach the wrong callback.
ocr_status meeting_recognize(const ocr_image_args*, int, uint32_t, uint32_t, textcolor_recognition_hook hook,
                             ocr_result_char** records, int32_t* count, int* read) {
    // Raised before the wait, or neither thread could ever see 2. A recognition without a partner
    // would spin here for ever, so this hook needs two concurrent readings.
    ++g_inside;
    while (g_inside.load() < 2) std::this_thread::yield();
    const ocr_result_char c = rc('A', {1, 1, 5, 5}, {1, 1, 5, 5});
    // One call per recognition, so each counter must end at exactly 1; a mixed-up request would
    // show as 2 and 0.
    if (hook) hook(&c, 1);
    *records = nullptr;
    *count = 0;
    *read = 0;
    return 0;
}
}  // namespace

TEST(ColourTextReadThreads, EachRecognitionReportsToItsOwnRequest) {
    static textcolor_reading_hooks s = kScripted;
    s.recognize_text = meeting_recognize;
    textcolor_set_reading_hooks(&s);
    page p(100, 100);
    const ocr_image_args img = p.args(300, 0, 0, 99, 99);
    const ocr_document_params first = params_with(first_callback), second = params_with(second_callback);
    // Zeroed blocks have no lines, so each is read whole with a single recognition.
    ocr_doc_block blocks[2]{};
    blocks[0].rect = blocks[1].rect = box(0, 0, 50, 50);
    // Starts as a failure, so a thread that never stored its status is noticed.
    ocr_status results[2] = {1, 1};
    std::thread t1([&] { results[0] = textcolor_read_block(&img, 1, &first, &blocks[0]); });
    std::thread t2([&] { results[1] = textcolor_read_block(&img, 1, &second, &blocks[1]); });
    t1.join();
    t2.join();
    // Only after both joins, since the threads read through the installed hooks.
    textcolor_set_reading_hooks(nullptr);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(g_first.load(), 1);
    EXPECT_EQ(g_second.load(), 1);
}

TEST_F(ColourAreaSteps, EveryFailedAllocationOfTheBlockReadingGivesMemoryAndLeavesNothing) {
    g.readings = {{rc('A', {20, 20, 39, 39}, {20, 20, 39, 39}), rc(10, {}, {}), rc('B', {40, 60, 59, 79}, {40, 60, 59, 79}),
                   rc(0xFFFE, {}, {})}};
    page p(400, 400);
    const ocr_image_args img = p.args(600, 0, 0, 399, 399);
    const ocr_document_params params = params_with(record_event, 2);
    ocr_doc_area* a = nullptr;
    const long refused = memory_sweep(
        [&] {
            // Made directly rather than through area(), because each round frees it itself and
            // TearDown would free it again.
            a = make_area(box(0, 0, 199, 199));
            add_block(a, 0, box(10, 10, 60, 40));
            // Otherwise later rounds would run past the one scripted reading and test an empty
            // answer.
            g.recognitions.clear();
        },
        [&] {
            const ocr_status st = textcolor_read_block(&img, 2, &params, a->blocks[0]);
            EXPECT_TRUE(st == 0 || st == 0x10001u) << std::hex << st;
        },
        [&] {
            // Runs after failed rounds too, so a half-filled block must still be in a state that
            // the list can free.
            recognizedocument_free_block_list(a);
            ocr_mem_free(a, OCR_MEM_HERE);
        });
    EXPECT_GT(refused, 3);
}
