// Per-area steps of colour documents: progress events, tables and figures, text blocks and
// the reading of a text block, on doubles of the engine's labelling, segmentation,
// detection and recognition.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "engine_double.h"
#include "doc_trees.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "textcolor.h"

using namespace colortest;

namespace {

// ---- Scripted engine.
struct recognition_call {
    ocr_image_args region;
    int direction;
    uint32_t categories;
    bool hooked;
};
struct detect_call {
    std::vector<BYTE> bits;  // row bytes x height as handed over
    int row_bytes, height, count, origin_x, origin_y, table_mode;
    const BYTE* second;
};
struct segment_call {
    int width, height, direction, flag10, row_extraction, flag200, count;
};

struct engine_script {
    std::vector<std::vector<ocr_result_char>> readings;  // one per recognition call
    std::vector<ocr_status> statuses;                     // one per call, 0 when missing
    int read_direction = 0;
    std::vector<recognition_call> recognitions;
    int detect_answer = 0;
    int detect_stop = 0;
    std::vector<detect_call> detections;
    std::vector<textcolor_segment_block> blocks;  // lines given by block_lines
    std::vector<std::vector<textcolor_segment_line>> block_lines;
    std::vector<segment_call> segments;
    int mode5 = -1;
    int32_t labels = 0;
};
engine_script g;

ocr_status scripted_recognize(const ocr_image_args* region, int direction, uint32_t categories, uint32_t,
                              textcolor_recognition_hook hook, ocr_result_char** records, int32_t* count,
                              int* read) {
    const size_t k = g.recognitions.size();
    g.recognitions.push_back({*region, direction, categories, hook != nullptr});
    *read = g.read_direction;
    *records = nullptr;
    *count = 0;
    if (k < g.statuses.size() && g.statuses[k]) return g.statuses[k];
    if (k >= g.readings.size() || g.readings[k].empty()) return 0;
    const auto& r = g.readings[k];
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(r.size(), sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!*records) return 0x10001;
    memcpy(*records, r.data(), r.size() * sizeof(ocr_result_char));
    *count = int32_t(r.size());
    return 0;
}

int scripted_detect(const ocr_color_table_context*, const BYTE* bits, int row_bytes, int height, ocr_cc_rect*,
                    int count, int, int origin_x, int origin_y, const BYTE* second, int, int, int,
                    const ocr_document_params*, uint32_t* stop, ocr_doc_area*, tbl_patch_list*, int table_mode) {
    g.detections.push_back({std::vector<BYTE>(bits, bits + size_t(row_bytes) * size_t(height)), row_bytes, height,
                            count, origin_x, origin_y, table_mode, second});
    if (g.detect_stop) *stop = 1;
    return g.detect_answer;
}

int scripted_segment(const BYTE*, int width, int height, int, int direction, textcolor_segment_list* out,
                     const ocr_cc_rect*, int count, const ocr_image_args*, int flag10, int row, int flag200, void*,
                     uintptr_t) {
    g.segments.push_back({width, height, direction, flag10, row, flag200, count});
    out->count = uint16_t(g.blocks.size());
    if (g.blocks.empty()) return 0;
    out->blocks = static_cast<textcolor_segment_block*>(
        ocr_mem_calloc(g.blocks.size(), sizeof(textcolor_segment_block), OCR_MEM_HERE));
    if (!out->blocks) return 1;
    for (size_t i = 0; i < g.blocks.size(); ++i) {
        out->blocks[i] = g.blocks[i];
        const auto& lines = g.block_lines[i];
        out->blocks[i].line_count = int32_t(lines.size());
        out->blocks[i].lines = nullptr;
        if (lines.empty()) continue;
        out->blocks[i].lines = static_cast<textcolor_segment_line*>(
            ocr_mem_calloc(lines.size(), sizeof(textcolor_segment_line), OCR_MEM_HERE));
        if (!out->blocks[i].lines) return 1;
        memcpy(out->blocks[i].lines, lines.data(), lines.size() * sizeof(textcolor_segment_line));
    }
    return 0;
}

int scripted_count(const BYTE*, int, int, int32_t* count) {
    *count = g.labels;
    return 0;
}
void scripted_mode5(int32_t v) { g.mode5 = v; }

const textcolor_engine_services kScripted = {
    scripted_count, nullptr, nullptr, scripted_segment, scripted_mode5, scripted_recognize, nullptr, nullptr,
    nullptr, scripted_detect,
};

// A 1-bit page, 1 black.
struct page {
    int width, height, stride;
    std::vector<BYTE> bits;
    page(int w, int h) : width(w), height(h), stride((w + 7) / 8), bits(size_t(stride) * h, 0) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * stride + x / 8] |= BYTE(0x80u >> (x % 8));
    }
    ocr_image_args args(int dpi, int x1, int y1, int x2, int y2) const {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(dpi, stride);
        a.height = height;
        a.bits = bits.data();
        a.start = OCR_POINT(x1, y1);
        a.end = OCR_POINT(x2, y2);
        return a;
    }
};

std::vector<colour_progress_event> g_events;
int g_answer = 1;
int record_event(void* event) {
    g_events.push_back(*static_cast<colour_progress_event*>(event));
    return g_answer;
}

ocr_document_params params_with(ocr_document_progress_fn cb, BYTE mode = 0, uint32_t steps = 7) {
    ocr_document_params p{};
    p.size = 40;
    p.categories = 0x10001;
    p.reading_mode = mode;
    p.steps = steps;
    p.progress = cb;
    return p;
}

ocr_result_char rc(uint16_t code, ocr_rect box, ocr_rect second) {
    ocr_result_char c{};
    c.candidates[0].code = code;
    c.certainty = 999;
    c.box = box;
    c.cut_box = second;
    return c;
}

class ColourAreaSteps : public ::testing::Test {
protected:
    void SetUp() override {
        g = engine_script{};
        g_events.clear();
        g_answer = 1;
        textcolor_set_engine_services(&kScripted);
        reset();
        base = live_blocks();
    }
    void TearDown() override {
        for (ocr_doc_area* a : areas) {
            recognizedocument_free_block_list(a);
            ocr_mem_free(a, OCR_MEM_HERE);
        }
        textcolor_set_engine_services(nullptr);
        EXPECT_EQ(live_blocks(), base);
    }
    ocr_doc_area* area(ocr_rect r, void* owner = nullptr) {
        areas.push_back(make_area(r, owner));
        return areas.back();
    }
    std::vector<ocr_doc_area*> areas;
    long base = 0;
};

}  // namespace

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
    g_answer = 0;
    EXPECT_EQ(textcolor_event_characters(&p, &c, 1), 1);
    ASSERT_EQ(g_events.size(), 3u);
    const int codes[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_events[size_t(i)].code, codes[i]);
    EXPECT_EQ(g_events[0].area, &a);
    EXPECT_EQ(g_events[2].area, nullptr);
    EXPECT_EQ(g_events[2].data, &c);
    EXPECT_EQ(g_events[2].count, 1);
}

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
        const ocr_result_char in = rc(0x41, r.box, r.box);
        ocr_doc_char out{};
        textcolor_convert_char(&in, r.s, r.vertical, &out);
        EXPECT_EQ(memcmp(&out.rect, &r.expected, sizeof(ocr_rect)), 0) << r.box.left << "," << r.box.top;
        EXPECT_EQ(memcmp(&out.rect2, &r.expected, sizeof(ocr_rect)), 0);
        EXPECT_DOUBLE_EQ(out.size, r.size);
        EXPECT_EQ(out.certainty, 999u);
    }
    const ocr_result_char end = rc(0xFFFE, {}, {});
    ocr_doc_char out{};
    textcolor_convert_char(&end, 1, 0, &out);
    EXPECT_EQ(out.candidates[0].code, 10);
}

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
    g.read_direction = 1;  // automatic reading reports vertical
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
    ASSERT_EQ(b->char_count, 6u);
    ASSERT_EQ(b->line_count, 2u);  // the empty run between the separators is dropped
    EXPECT_EQ(b->lines[0]->char_count, 1u);
    EXPECT_EQ(b->lines[1]->char_count, 2u);
    EXPECT_EQ(b->chars[1]->line, nullptr);
    EXPECT_EQ(b->chars[3]->line, b->lines[1]);
    // B's second box (20, 30, 30, 40) alone, C's zero box left out, clipped to the block.
    EXPECT_EQ(b->lines[1]->x1, 20);
    EXPECT_EQ(b->lines[1]->y1, 30);
    EXPECT_EQ(b->lines[1]->x2, 30);
    EXPECT_EQ(b->lines[1]->y2, 40);
    EXPECT_GT(b->char_size, 0.0);
}

TEST_F(ColourAreaSteps, LinesAreReadOneByOneAndEmptyAnswersLeaveThemEmpty) {
    ocr_doc_area* a = area(box(0, 0, 199, 199));
    ocr_doc_block* b = add_block(a, 0, box(0, 0, 100, 60));
    for (int k = 0; k < 3; ++k) {
        ocr_doc_line* l = static_cast<ocr_doc_line*>(ocr_mem_calloc(1, sizeof(ocr_doc_line), OCR_MEM_HERE));
        l->block = b;
        l->direction = BYTE(k == 2);
        l->x1 = 0, l->y1 = int16_t(k * 20), l->x2 = 100, l->y2 = int16_t(k * 20 + 19);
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
    ASSERT_EQ(b->char_count, 4u);
    EXPECT_EQ(b->chars[1]->candidates[0].code, 10);       // a line's end
    EXPECT_EQ(b->chars[3]->candidates[0].code, 0xFFFE);   // the block's end
    EXPECT_EQ(b->chars[2]->line, b->lines[2]);

    // Any other failure of a line ends the reading with it.
    ocr_doc_block* c = add_block(a, 0, box(0, 0, 100, 60));
    std::swap(c->lines, b->lines);
    std::swap(c->line_count, b->line_count);
    g = engine_script{};
    g.statuses = {0x40005};
    EXPECT_EQ(textcolor_read_block(&img, 2, &params, c), 0x40005u);
}

TEST_F(ColourAreaSteps, HandwrittenBlockWithoutResultStaysEmpty) {
    textcolor_engine_services s = kScripted;
    s.recognize_handwriting = [](const ocr_image_args*, ocr_result_char**, int32_t*) { return 0; };
    textcolor_set_engine_services(&s);
    ocr_doc_area* a = area(box(0, 0, 99, 99));
    ocr_doc_block* b = add_block(a, 6, box(0, 0, 50, 50));
    page p(100, 100);
    const ocr_image_args img = p.args(300, 0, 0, 99, 99);
    EXPECT_EQ(textcolor_read_block(&img, 1, nullptr, b), 0);
    EXPECT_EQ(b->char_count, 0u);
    EXPECT_TRUE(g.recognitions.empty());
}

namespace {
std::atomic<int> g_inside{0};
std::atomic<int> g_first{0}, g_second{0};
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
    ++g_inside;
    while (g_inside.load() < 2) std::this_thread::yield();
    const ocr_result_char c = rc('A', {1, 1, 5, 5}, {1, 1, 5, 5});
    if (hook) hook(&c, 1);
    *records = nullptr;
    *count = 0;
    *read = 0;
    return 0;
}
}  // namespace

TEST(ColourTextReadThreads, EachRecognitionReportsToItsOwnRequest) {
    textcolor_engine_services s = kScripted;
    s.recognize_text = meeting_recognize;
    textcolor_set_engine_services(&s);
    page p(100, 100);
    const ocr_image_args img = p.args(300, 0, 0, 99, 99);
    const ocr_document_params first = params_with(first_callback), second = params_with(second_callback);
    ocr_doc_block blocks[2]{};
    blocks[0].rect = blocks[1].rect = box(0, 0, 50, 50);
    ocr_status results[2] = {1, 1};
    std::thread t1([&] { results[0] = textcolor_read_block(&img, 1, &first, &blocks[0]); });
    std::thread t2([&] { results[1] = textcolor_read_block(&img, 1, &second, &blocks[1]); });
    t1.join();
    t2.join();
    textcolor_set_engine_services(nullptr);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(g_first.load(), 1);
    EXPECT_EQ(g_second.load(), 1);
}

TEST_F(ColourAreaSteps, TableStepWorksOnACopyWhenHintsAreGiven) {
    page p(64, 40);
    p.fill(10, 5, 30, 20);
    const std::vector<BYTE> before = p.bits;
    ocr_rect hint = box(12, 6, 20, 10);
    ocr_image_args img = p.args(300, 9, 2, 40, 30);
    img.rects = &hint;
    img.rect_count = 1;
    ocr_doc_area* a = area(box(9, 2, 40, 30));
    uint32_t stop = 0;
    const ocr_document_params params = params_with(record_event);
    ASSERT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(p.bits, before);  // the area's image keeps its pixels
    ASSERT_EQ(g.detections.size(), 1u);
    const detect_call& d = g.detections[0];
    EXPECT_EQ(d.origin_x, 8);
    EXPECT_EQ(d.origin_y, 2);
    EXPECT_EQ(d.row_bytes, 5);  // 8 .. 47 in whole bytes
    EXPECT_EQ(d.height, 29);
    EXPECT_EQ(d.table_mode, 0);
    auto black = [&](int x, int y) { return (d.bits[size_t(y - 2) * 5 + (x - 8) / 8] >> (7 - (x - 8) % 8)) & 1; };
    EXPECT_EQ(black(15, 8), 0);  // inside the hint
    EXPECT_EQ(black(25, 15), 1);
    EXPECT_EQ(g_events.size(), 2u);  // before and after labelling

    // A stop at the first event sets the flag and detects nothing.
    g_answer = 0;
    g.detections.clear();
    stop = 0;
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(stop, 1u);
    EXPECT_TRUE(g.detections.empty());
}

TEST_F(ColourAreaSteps, NewTableStepTakesThePageAreaAndTreatsDetailEightAsDone) {
    page p(64, 40);
    p.fill(10, 5, 30, 20);
    ocr_doc_area* a = area(box(0, 0, 63, 39));
    const ocr_image_args img = p.args(300, 0, 0, 0, 0);
    const ocr_document_params params = params_with(record_event);
    uint32_t stop = 0;
    g.detect_answer = 8;
    EXPECT_EQ(tablefigurecolor_new_table_step(nullptr, &img, nullptr, nullptr, &params, a, &stop, nullptr), 0u);
    ASSERT_EQ(g.detections.size(), 1u);
    EXPECT_EQ(g.detections[0].table_mode, 1);
    EXPECT_EQ(g.detections[0].height, 40);
    EXPECT_EQ(g_events.size(), 3u);
    EXPECT_EQ(stop, 0u);

    g.detect_answer = 1;
    EXPECT_EQ(tablefigurecolor_new_table_step(nullptr, &img, nullptr, nullptr, &params, a, &stop, nullptr),
              0x10001u);
    g.detect_answer = 5;
    const ocr_image_args whole = p.args(300, 0, 0, 63, 39);
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &whole, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0x40005u);
    // A region without ink gives the labeller's detail 8 in stage 4.
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0x40008u);
}

TEST_F(ColourAreaSteps, TextBlocksAreAppendedMovedByTheRegionOrigin) {
    page p(200, 100);
    p.fill(20, 20, 60, 30);
    ocr_doc_area* a = area(box(13, 10, 150, 90));
    add_block(a, 1, box(0, 0, 5, 5));  // kept in front
    const ocr_image_args img = p.args(300, 13, 10, 150, 90);
    g.blocks = {{0, 10, 10, 50, 20, 0, 0, nullptr}, {2, 0, 0, 0, 0, 1, 0, nullptr}};
    g.block_lines = {{{10, 10, 50, 20, 0, 0}, {0, 0, 0, 0, 1, 0}}, {}};
    const ocr_document_params params = params_with(nullptr, 5, 0x010 | 0x200);
    ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, a, 0, nullptr, 0), 0u);
    ASSERT_EQ(a->block_count, 3u);
    const ocr_doc_block* b = a->blocks[1];
    EXPECT_EQ(b->area, a);
    EXPECT_EQ(b->rect.left, 18);  // origin x 8, y 10
    EXPECT_EQ(b->rect.top, 20);
    EXPECT_EQ(b->rect.right, 58);
    ASSERT_EQ(b->line_count, 2u);
    EXPECT_EQ(b->lines[0]->x1, 18);
    EXPECT_EQ(b->lines[0]->block, b);
    EXPECT_EQ(b->lines[1]->x1, 0);  // an empty box stays empty
    EXPECT_EQ(b->lines[1]->direction, 1);
    EXPECT_EQ(a->blocks[2]->kind, 2);
    EXPECT_EQ(a->blocks[2]->rect.left, 0);
    ASSERT_EQ(g.segments.size(), 1u);
    const segment_call& s = g.segments[0];
    EXPECT_EQ(s.direction, 2);  // mode 5 reads automatically, with the mode-5 switch on
    EXPECT_EQ(g.mode5, 1);
    EXPECT_EQ(s.flag10, 1);
    EXPECT_EQ(s.flag200, 1);
    EXPECT_EQ(s.row_extraction, 0);  // no line removal asked
    EXPECT_EQ(s.width, 144);

    g.blocks.clear();
    g.block_lines.clear();
    EXPECT_EQ(textblockcolor_extract(nullptr, &img, &params, a, 0, nullptr, 0), 0x40008u);
    EXPECT_EQ(a->block_count, 3u);
}

TEST_F(ColourAreaSteps, TextBlocksOfAHintedRegionOrHighResolutionUseACopy) {
    page p(200, 100);
    p.fill(20, 20, 60, 30);
    const std::vector<BYTE> before = p.bits;
    ocr_doc_area* a = area(box(0, 0, 199, 99));
    ocr_rect hint = box(0, 0, 199, 99);
    ocr_image_args img = p.args(300, 0, 0, 199, 99);
    img.rects = &hint;
    img.rect_count = 1;
    g.blocks = {{0, 1, 1, 5, 5, 0, 0, nullptr}};
    g.block_lines = {{}};
    // Everything is hinted: no component is left, so no block either.
    EXPECT_EQ(textblockcolor_extract(nullptr, &img, nullptr, a, 0, nullptr, 0), 0x40008u);
    EXPECT_EQ(p.bits, before);
    EXPECT_TRUE(g.segments.empty());
}

TEST_F(ColourAreaSteps, EveryFailedAllocationOfTheTextBlocksGivesMemoryAndLeavesNothing) {
    page p(200, 100);
    p.fill(20, 20, 60, 30);
    const ocr_image_args img = p.args(400, 0, 0, 199, 99);
    g.blocks = {{0, 10, 10, 50, 20, 0, 0, nullptr}, {0, 60, 10, 90, 20, 0, 0, nullptr}};
    g.block_lines = {{{10, 10, 50, 20, 0, 0}}, {{60, 10, 90, 20, 0, 0}, {60, 10, 90, 15, 0, 0}}};
    ocr_doc_area* a = nullptr;
    ocr_status st = 0;
    const long refused = memory_sweep([&] { a = make_area(box(0, 0, 199, 99)); },
                                      [&] {
                                          st = textblockcolor_extract(nullptr, &img, nullptr, a, 0, nullptr, 0);
                                          EXPECT_TRUE(st == 0 || st == 0x10001u) << std::hex << st;
                                      },
                                      [&] {
                                          recognizedocument_free_block_list(a);
                                          ocr_mem_free(a, OCR_MEM_HERE);
                                      });
    EXPECT_GT(refused, 3);
}

TEST_F(ColourAreaSteps, StampCandidatesAreFoundForThePageAreaOnly) {
    testdib::dib colour = small_page(200, 150, 24, kWhite, true);
    fill_rect(colour, 70, 40, 129, 99, kRed);
    page p(200, 150);
    p.fill(70, 40, 129, 99);
    const ocr_image_args img = p.args(300, 0, 0, 199, 149);
    struct row {
        uint32_t steps;
        bool cell;
        size_t found;
    } rows[] = {{7 | 0x20, false, 1}, {7 | 0x20, true, 0}, {7, false, 0}};
    for (const row& r : rows) {
        ocr_doc_area* a = area(box(0, 0, 199, 149), r.cell ? this : nullptr);
        const ocr_document_params params = params_with(nullptr, 0, r.steps);
        ocr_stamp_box* list = nullptr;
        uint32_t stop = 0;
        ASSERT_EQ(tablefigurecolor_extract(colour.header(), &img, &params, a, &stop, nullptr, nullptr, &list, 0), 0u);
        size_t n = 0;
        while (list && (list[n].x1 || list[n].y1 || list[n].x2 || list[n].y2)) ++n;
        EXPECT_EQ(n, r.found) << r.steps << " " << r.cell;
        if (n) {
            EXPECT_EQ(list[0].x1, 70);
            EXPECT_EQ(list[0].y2, 99);
        }
        ocr_mem_free(list, OCR_MEM_HERE);
    }
}

TEST_F(ColourAreaSteps, CellFrameLinesLeaveTheImageBeforeSegmentation) {
    page p(200, 120);
    const int box_[4][4] = {{20, 20, 22, 100}, {20, 20, 180, 22}, {178, 20, 180, 100}, {20, 98, 180, 100}};
    ocr_doc_rule lines[4]{};
    ocr_doc_area* a = area(box(20, 20, 180, 100), this);
    for (int k = 0; k < 4; ++k) {
        lines[k].x1 = uint16_t(box_[k][0]), lines[k].y1 = uint16_t(box_[k][1]);
        lines[k].x2 = uint16_t(box_[k][2]), lines[k].y2 = uint16_t(box_[k][3]);
        a->frames[k] = &lines[k];
        p.fill(box_[k][0], box_[k][1], box_[k][2], box_[k][3]);
    }
    p.fill(60, 50, 80, 70);
    const ocr_image_args img = p.args(300, 20, 20, 180, 100);
    g.blocks = {{0, 40, 30, 60, 50, 0, 0, nullptr}};
    g.block_lines = {{}};
    struct row {
        int remove, force, by_tb, components, row_extraction;
    } rows[] = {{0, 0, 0, 2, 0}, {1, 0, 0, 1, 1}, {1, 0, 1, 1, 0}, {0, 1, 1, 2, 1}};
    for (const row& r : rows) {
        enginedouble::force_row_extract = r.force;
        enginedouble::text_color_by_tb = r.by_tb;
        g.segments.clear();
        const ocr_document_params params = params_with(nullptr, 0, 7 | 0x200);
        ASSERT_EQ(textblockcolor_extract(nullptr, &img, &params, a, r.remove, nullptr, 0), 0u);
        ASSERT_EQ(g.segments.size(), 1u);
        EXPECT_EQ(g.segments[0].count, r.components) << r.remove;
        EXPECT_EQ(g.segments[0].row_extraction, r.row_extraction) << r.remove << r.force << r.by_tb;
    }
    enginedouble::reset();
    for (auto& l : lines) ocr_mem_free(l.areas, OCR_MEM_HERE);
}

TEST_F(ColourAreaSteps, RegionPastTheImageIsCutAtItsEdges) {
    page p(64, 40);
    p.fill(10, 5, 30, 20);
    ocr_doc_area* a = area(box(8, 4, 300, 200));
    const ocr_image_args img = p.args(300, 8, 4, 300, 200);
    const ocr_document_params params = params_with(nullptr);
    uint32_t stop = 0;
    ASSERT_EQ(tablefigurecolor_extract(nullptr, &img, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0u);
    ASSERT_EQ(g.detections.size(), 1u);
    EXPECT_EQ(g.detections[0].row_bytes, 7);  // bytes 1 .. 7 of the page's rows, copied
    EXPECT_EQ(g.detections[0].height, 36);
    const ocr_image_args outside = p.args(300, 100, 50, 300, 200);
    EXPECT_EQ(tablefigurecolor_extract(nullptr, &outside, &params, a, &stop, nullptr, nullptr, nullptr, 0), 0x20002u);
    EXPECT_EQ(textblockcolor_extract(nullptr, &outside, &params, a, 0, nullptr, 0), 0x20002u);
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
            a = make_area(box(0, 0, 199, 199));
            add_block(a, 0, box(10, 10, 60, 40));
            g.recognitions.clear();
        },
        [&] {
            const ocr_status st = textcolor_read_block(&img, 2, &params, a->blocks[0]);
            EXPECT_TRUE(st == 0 || st == 0x10001u) << std::hex << st;
        },
        [&] {
            recognizedocument_free_block_list(a);
            ocr_mem_free(a, OCR_MEM_HERE);
        });
    EXPECT_GT(refused, 3);
}
