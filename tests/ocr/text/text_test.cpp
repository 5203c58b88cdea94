#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "apitools_categories.h"
#include "bigram_maker.h"
#include "dict_maker.h"
#include "globaldata.h"
#include "recognition/bigram.h"
#include "recognition/line_readers.h"
#include "test_root.h"
#include "text_fixture.h"

namespace texttest {
namespace {

// The readers asked, in order; a reader failed on purpose answers `failed_answer`.
struct readers_seen {
    static inline std::vector<int> readers;
    static inline int fail = -1;
    static inline int failed_answer = 0;
    static void hook(ocr_line_reader reader, int* answer, int*) {
        readers.push_back(reader);
        if (reader == fail) *answer = failed_answer;
    }
};

// The outside character cutter: cuts each line at its blank columns, and keeps what it was
// asked.
struct outside_cutter {
    static inline int cuts = 0;  // 0: the cutter fails
    static inline int frees = 0;
    static inline std::vector<uint16_t> cut_words;
    static inline std::vector<uint16_t> resolution;
    static inline std::vector<std::vector<uint8_t>> images;
    static inline std::vector<lcut_answer_char> chars;
    static int WINAPI cut(const lcut_request* r, lcut_answer* a) {
        cut_words = {r->cut1, r->cut2, r->cut3, r->cut4, r->cut5, r->cut6};
        const auto* line = reinterpret_cast<const ocr_char_cut_line*>(reinterpret_cast<const char*>(r->image) -
                                                                      offsetof(ocr_char_cut_line, image));
        uint16_t res[2];
        memcpy(res, line->resolution, sizeof res);
        resolution.assign(res, res + 2);
        chars.clear();
        images.clear();
        a->chars = nullptr;
        a->count = 0;
        if (!cuts) return 1;  // nothing cut
        const uint8_t* im = *r->image;
        auto black = [&](int x, int y) { return (im[size_t(y) * line->bytes_per_row + x / 8] >> (7 - x % 8)) & 1; };
        const int x1 = r->corners[0], y1 = r->corners[1], x2 = r->corners[6], y2 = r->corners[7];
        std::vector<std::pair<int, int>> runs;
        for (int x = x1; x <= x2; ++x) {
            bool ink = false;
            for (int y = y1; y <= y2 && !ink; ++y) ink = black(x, y);
            if (ink && (runs.empty() || runs.back().second != x - 1)) runs.push_back({x, x});
            else if (ink) runs.back().second = x;
        }
        images.reserve(runs.size());
        for (const auto& run : runs) {
            const int w = run.second - run.first + 1, h = y2 - y1 + 1, bpr = (w + 7) / 8;
            images.emplace_back(size_t(bpr) * h, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (black(run.first + x, y1 + y)) images.back()[size_t(y) * bpr + x / 8] |= uint8_t(0x80 >> (x % 8));
            lcut_answer_char c{};
            c.x = uint16_t(run.first), c.y = uint16_t(y1), c.bits = images.back().data();
            c.width = uint16_t(w), c.height = uint16_t(h), c.bytes_per_row = uint16_t(bpr);
            c.cell_left = c.x, c.cell_top = c.y, c.cell_right = uint16_t(run.second), c.cell_bottom = uint16_t(y2);
            chars.push_back(c);
        }
        a->chars = chars.data();
        a->count = uint16_t(chars.size());
        return 0;
    }
    static void WINAPI free_answer(lcut_answer*) { ++frees; }
    static FARPROC lookup(HMODULE, const char* name) {
        if (!strcmp(name, "zuvo_ocr_CharCut")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(cut));
        if (!strcmp(name, "zuvo_ocr_CharCutMemoryFree"))
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(free_answer));
        return nullptr;
    }
};

class Text : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        readers_seen::readers.clear();
        readers_seen::fail = -1;
        ocr_set_line_reader_hook(readers_seen::hook);
    }
    void TearDown() override {
        ocr_set_line_reader_hook(nullptr);
        without_cutter();
        TextTest::TearDown();
    }
    // The cutter library present (its module handle is never called into).
    void with_cutter(int cuts) {
        outside_cutter::cuts = cuts;
        outside_cutter::frees = 0;
        outside_cutter::cut_words.clear();
        outside_cutter::resolution.clear();
        lcut_set_lookup(outside_cutter::lookup);
        ocr_globals.auxcore = reinterpret_cast<HMODULE>(&outside_cutter::cuts);
        ocr_globals.auxcore_present = 1;
    }
    void without_cutter() {
        ocr_globals.auxcore = nullptr;
        ocr_globals.auxcore_present = 0;
        lcut_set_lookup(nullptr);
    }
};

const std::vector<uint16_t> kABCD = {0x41, 0x42, 10, 0x43, 0x44, 0xfffe};

// Drawn close to the left edge, so that no indentation spaces come first.
page two_lines(int x = 2) {
    page p(200, 120);
    p.text({"AB", "CD"}, x, 10);
    return p;
}

TEST_F(Text, TwoLinesComeBackInOrderWithTheLastLineEndAsTheEndRecord) {
    const page p = two_lines(10);
    struct {
        uint32_t mode, extra;
    } cases[] = {{0, 0}, {2, 0}, {0, 1u << 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100 + (c.extra ? 1 : 0));
        ocr_text_info info{};
        // From x = 9 the region's first byte starts at 8: boxes are moved back by 8.
        ASSERT_EQ(zuvo_ocr_text(p.args(9, 0, 199, 119), options(c.mode, kAll | c.extra), &info), 0u);
        EXPECT_EQ(info.text_lines, 2);
        EXPECT_EQ(info.char_count, 6);
        EXPECT_EQ(info.direction, 0);
        EXPECT_EQ(info.box_count, 0);
        std::vector<ocr_result_char> chars = fetch(info);
        ASSERT_EQ(codes(chars), kABCD);
        EXPECT_EQ(chars[0].box.left, 10);
        EXPECT_EQ(chars[0].box.top, 10);
        EXPECT_EQ(chars[0].box.right, 10 + kGlyphW - 1);
        EXPECT_TRUE(chars[2].box.right == 0 && chars[5].box.right == 0 && chars[5].cut_box.right == 0);
        EXPECT_GT(chars[0].certainty, 0);
    }
}

TEST_F(Text, LineExportGivesOneRunByLeftEdgesWithoutLineEnds) {
    const page p = two_lines();
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_line(p.whole(), options(0, kAll), &info), 0u);
    EXPECT_EQ(info.char_count, 6);  // an upper bound of what is fetched
    std::vector<ocr_result_char> chars = fetch(info);
    ASSERT_EQ(chars.size(), 5u);
    EXPECT_EQ(chars.back().candidates[0].code, 0xfffe);
    for (size_t i = 0; i + 1 < chars.size(); ++i) {
        EXPECT_NE(chars[i].candidates[0].code, 10);
        if (i > 0) EXPECT_LE(chars[i - 1].box.left, chars[i].box.left);
    }
    std::vector<uint16_t> c = codes(chars);
    std::sort(c.begin(), c.end() - 1);
    EXPECT_EQ(c, (std::vector<uint16_t>{0x41, 0x42, 0x43, 0x44, 0xfffe}));
}

// A packed bitmap of the page: header, two palette entries, rows.
std::vector<uint8_t> dib(const page& p, bool bottomUp, bool blackFirst, uint32_t compression = 0) {
    std::vector<uint8_t> out(40 + 8 + p.bits.size());
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    h.biHeight = bottomUp ? p.height : -p.height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biCompression = compression;
    memcpy(out.data(), &h, 40);
    const RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0};
    memcpy(&out[40], blackFirst ? &black : &white, 4);
    memcpy(&out[44], blackFirst ? &white : &black, 4);
    for (int y = 0; y < p.height; ++y) {
        const int row = bottomUp ? p.height - 1 - y : y;
        for (int i = 0; i < p.stride; ++i) {
            uint8_t b = p.bits[size_t(y) * p.stride + i];
            out[48 + size_t(row) * p.stride + i] = blackFirst ? uint8_t(~b) : b;
        }
    }
    return out;
}

ocr_status text2(const std::vector<uint8_t>* bitmap, const page& p, ocr_text_info* info, uint32_t size = 0) {
    ocr_text_image_block ib{};
    ib.size = size ? size : sizeof ib;
    ib.image = bitmap ? bitmap->data() : nullptr;
    ib.resolution = 300;
    ib.start = OCR_POINT(0, 0);
    ib.end = OCR_POINT(p.width - 1, p.height - 1);
    ocr_text_option_block ob{sizeof ob, 0, kAll | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr, 0, 0};
    return zuvo_ocr_text2(&ib, &ob, info);
}

TEST_F(Text, PackedBitmapsReadAsTheSamePictureWhateverTheirRowOrderAndPalette) {
    // 203 pixels: the last byte of each row holds padding bits that must stay white.
    page p(203, 120);
    p.text({"AB", "CD"}, 10, 10);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
    const std::vector<ocr_result_char> reference = fetch(info);
    ASSERT_EQ(codes(reference), kABCD);
    for (bool bottomUp : {false, true})
        for (bool blackFirst : {false, true}) {
            SCOPED_TRACE(bottomUp * 10 + blackFirst);
            std::vector<uint8_t> bitmap = dib(p, bottomUp, blackFirst);
            const std::vector<uint8_t> before = bitmap;
            ASSERT_EQ(text2(&bitmap, p, &info), 0u);
            std::vector<ocr_result_char> chars = fetch(info);
            ASSERT_EQ(codes(chars), kABCD);
            for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(memcmp(&chars[i].box, &reference[i].box, 8), 0);
            EXPECT_EQ(bitmap, before);  // the caller's pixels are never written
        }
}

TEST_F(Text, PackedBitmapArgumentsAreCheckedBeforeAnyPixelIsRead) {
    page p(64, 40);
    p.text({"A"}, 4, 4);
    ocr_text_info info{};
    std::vector<uint8_t> bitmap = dib(p, false, false);
    EXPECT_EQ(text2(nullptr, p, &info), 0x20002u);
    EXPECT_EQ(text2(&bitmap, p, &info, 4), 0x20002u);  // the size word stops before the image pointer
    ocr_text_image_block ib{sizeof ib, bitmap.data(), 300, 0, OCR_POINT(63, 39), nullptr, 0};
    ocr_text_option_block ob{sizeof ob, 0, kAll | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr, 0, 0};
    EXPECT_EQ(zuvo_ocr_text2(nullptr, &ob, &info), 0x20002u);
    EXPECT_EQ(zuvo_ocr_text2(&ib, nullptr, &info), 0x20002u);
    EXPECT_EQ(zuvo_ocr_text2(&ib, &ob, nullptr), 0x20002u);
    std::vector<uint8_t> compressed = dib(p, false, false, 1);
    EXPECT_EQ(text2(&compressed, p, &info), 0x20008u);
    std::vector<uint8_t> grey = dib(p, false, false);
    grey[14] = 8;  // bit count 8 with no palette size
    EXPECT_EQ(text2(&grey, p, &info), 0x20008u);
    std::vector<uint8_t> farHeader = dib(p, false, false);
    reinterpret_cast<BITMAPINFOHEADER*>(farHeader.data())->biSize = 0x7fffff00;
    EXPECT_EQ(text2(&farHeader, p, &info), 0x20008u);
    // Rows that end before the header says: refused without reading them.
    std::vector<uint8_t> cut(bitmap.begin(), bitmap.begin() + 48);
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(cut.data());
    h->biHeight = -30000;
    h->biWidth = 30000;
    EXPECT_EQ(text2(&cut, p, &info), 0x2000eu);
}

int WINAPI stop_at_once(int32_t, int32_t) { return 0; }

TEST_F(Text, StatusesOfTheBody) {
    page blank(200, 120);
    const page p = two_lines();
    ocr_rect cover{0, 0, 199, 119};
    ocr_image_args covered = p.whole();
    covered.rects = &cover;
    covered.rect_count = 1;
    struct {
        const char* name;
        ocr_image_args image;
        ocr_recog_options options;
        ocr_status status;
    } cases[] = {
        {"blank", blank.whole(), options(0, kAll), 0x20008},
        {"hint rectangles over every character", covered, options(0, kAll), 0x20008},
        {"line mode with automatic reading", p.whole(), options(2, kAll | (1u << 21)), 0x3000a},
        {"no category family", p.whole(), {0, kAll, 0, nullptr}, 0x2000b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ocr_text_info info{};
        memset(&info, 0x5a, sizeof info);
        EXPECT_EQ(zuvo_ocr_text(c.image, c.options, &info), c.status);
        ocr_status fetched = 0;
        fetch(info, &fetched);
        EXPECT_EQ(fetched, 0x20003u);
    }
    // A null summary is refused, and the earlier pending result is gone.
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
    EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), nullptr), 0x20002u);
    ocr_status fetched = 0;
    fetch(info, &fetched);
    EXPECT_EQ(fetched, 0x20003u);
}

TEST_F(Text, ACancelAtOnceLeavesNothingPending) {
    const page p = two_lines();
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);  // something pending before
    memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll, stop_at_once), &info), 0u);
    const ocr_text_info zero{};
    EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
    ocr_status fetched = 0;
    fetch(info, &fetched);
    EXPECT_EQ(fetched, 0x20003u);
}

TEST_F(Text, OnlyTheFirstHundredRulesBecomeBoxes) {
    page p(260, 560);
    p.text({"AB"}, 2, 10);
    for (int i = 0; i < 105; ++i) p.fill(20, 60 + 4 * i, 219, 61 + 4 * i);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
    EXPECT_EQ(info.box_count, 102);
    std::vector<ocr_result_box> boxes;
    std::vector<ocr_result_char> chars = fetch(info, nullptr, &boxes);
    EXPECT_EQ(codes(chars), (std::vector<uint16_t>{0x41, 0x42, 0xfffe}));
    ASSERT_EQ(boxes.size(), 102u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(boxes[size_t(i)].kind, 2);
        EXPECT_EQ(boxes[size_t(i)].box.top, 60 + 4 * i);
        EXPECT_EQ(boxes[size_t(i)].box.right, 219);
    }
    EXPECT_EQ(boxes[100].kind, 12);
    EXPECT_EQ(boxes[101].kind, -2);
}

TEST_F(Text, AutomaticReadingWithOnlyHalfWidthCategoriesIsHorizontalWithoutDetection) {
    // A column of glyphs, which the detection reads as vertical.
    page p(80, 200);
    p.text({"A", "B", "C", "D"}, 10, 4, 4, 4);
    // The generated set holds no half-width classes: the list gives the codes.
    const uint16_t list[] = {0x41, 0x42, 0x43, 0x44};
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text3(p.whole(), options(2, 0x100 | 0x80), &info, list, 4), 0u);
    EXPECT_EQ(info.direction, 0);
    EXPECT_EQ(globaldata_get()->last_direction, 0);
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(2, kAll), &info), 0u);
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(globaldata_get()->last_direction, 1);
}

// What the text body's filter does with the reader's candidates: those outside the list and
// the categories leave, and a record left without any becomes a reject.
TEST_F(Text, CandidatesOutsideTheListAndTheCategoriesEndAsRejects) {
    ocr_work_area* work = globaldata_create_work_area();
    ASSERT_NE(work, nullptr);
    auto record = [](std::vector<uint16_t> c) {
        ocr_result_char r{};
        for (size_t i = 0; i < c.size(); ++i) r.candidates[i] = {c[i], uint16_t(100 + 50 * i)};
        return r;
    };
    for (uint32_t bit30 : {0u, 1u << 30}) {
        SCOPED_TRACE(bit30);
        // Capitals and a digit; the categories hold the full-width digits only.
        ocr_result_char records[3] = {record({0x41, 0x42}), record({0x43, 0x31, 0x44}), record({10})};
        apitools_filter_candidates(records, 3, 0x2 | OCR_OPTION_BASIC_DICTIONARY | bit30, nullptr, 0, work);
        EXPECT_EQ(records[0].candidates[0].code, bit30 ? 0xffff : 0xfffd);
        EXPECT_EQ(records[0].candidates[0].distance, 0xffff);
        EXPECT_EQ(records[1].candidates[0].code, 0x31);
        EXPECT_EQ(records[1].candidates[0].distance, 150);
        EXPECT_EQ(records[1].candidates[1].code, 0);
        EXPECT_EQ(records[2].candidates[0].code, 10);
    }
    globaldata_free_work_area(work);
    // A listed code survives the filter of a reading (the set holds no half-width digits).
    const page p = two_lines();
    const uint16_t list[] = {0x42};
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text3(p.whole(), options(0, 0x80), &info, list, 1), 0u);
    const std::vector<ocr_result_char> chars = fetch(info);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars[0].candidates[0].code, 0x42);
}

// With the first-line option, lines of one character each that stack into a square are one
// character: the first line takes the whole box and is read alone.
TEST_F(Text, AFirstLineThatFailsThePitchTestIsReadAlone) {
    page stacked(120, 120);
    stacked.glyph('-', 10, 10);  // a bar of rows 26 to 33
    stacked.glyph('-', 10, 30);  // and of rows 46 to 53
    for (uint32_t option : {0u, 1u << 25}) {
        SCOPED_TRACE(option);
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_text(stacked.whole(), options(0, kAll | option), &info), 0u);
        std::vector<ocr_rect> read;
        for (const ocr_result_char& c : fetch(info))
            if (c.box.right != 0) read.push_back(c.box);
        if (option) {
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ((std::vector<int>{read[0].left, read[0].top, read[0].right, read[0].bottom}),
                      (std::vector<int>{10, 26, 37, 53}));
        } else {
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(read.front().top, 26);
            EXPECT_EQ(read.back().top, 46);
        }
    }
    // Lines of several characters are read whole.
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(two_lines().whole(), options(0, kAll | (1u << 25)), &info), 0u);
    EXPECT_EQ(codes(fetch(info)), kABCD);
}

TEST_F(Text, TheAutoOrientationBodyAnswersMinus100ForANegativeReaderCount) {
    const page p = two_lines();
    readers_seen::fail = OCR_READ_LINE;
    readers_seen::failed_answer = 0xffff;
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_text3_auto_orientation(p.whole(), options(0, kAll), &info, nullptr, 0), 0xffffff9cu);
    EXPECT_EQ(zuvo_ocr_text3(p.whole(), options(0, kAll), &info, nullptr, 0), 0u);
    EXPECT_EQ(codes(fetch(info)), kABCD);
}

TEST_F(Text, TheReaderTableChoosesTheFirstReaderWhoseConditionHolds) {
    // One line at an even pitch.
    page p(400, 60);
    p.text({"ABCD1234"}, 2, 10);
    // The same joined by one-pixel strokes into one component: cuts at the pitch cross a
    // little ink, the evidence the automatic reader takes a pitch on.
    page joined(400, 60);
    joined.text({"ABCD1234"}, 2, 10);
    for (int k = 1; k < 8; ++k) joined.fill(2 + k * (kGlyphW + 4) - 4, 28, 2 + k * (kGlyphW + 4) - 1, 28);
    struct {
        const char* name;
        uint32_t extra;
        bool cutter;
        int cuts;
        bool joined;
        std::vector<int> readers;
        int answers;  // answers of the cutter released
    } cases[] = {
        {"default", 0, false, 0, false, {OCR_READ_LINE}, 0},
        {"cutter present without cuts", 0, true, 0, false, {OCR_READ_LINE}, 0},
        {"cuts", 0, true, 1, false, {OCR_READ_LINE_WITH_CUTS}, 1},
        {"equal pitch", 1u << 27, true, 1, false, {OCR_READ_EQPITCH}, 0},  // the cutter is not asked
        // Clean gaps are no evidence of a pitch: the automatic reader declines the line.
        {"automatic equal pitch that declines", (1u << 27) | (1u << 26), false, 0, false,
         {OCR_READ_EQPITCH_AUTO, OCR_READ_EQPITCH}, 0},
        {"automatic equal pitch", (1u << 27) | (1u << 26), false, 0, true, {OCR_READ_EQPITCH_AUTO}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readers_seen::readers.clear();
        outside_cutter::frees = 0;
        if (c.cutter)
            with_cutter(c.cuts);
        else
            without_cutter();
        const uint16_t list[] = {0x41, 0x42, 0x43, 0x44, 0x31, 0x32, 0x33, 0x34};
        ocr_text_info info{};
        EXPECT_EQ(zuvo_ocr_text3((c.joined ? joined : p).whole(), options(0, kAll | c.extra), &info, list, 8), 0u);
        EXPECT_EQ(readers_seen::readers, c.readers);
        EXPECT_EQ(outside_cutter::frees, c.answers);
        EXPECT_EQ(codes(fetch(info)), (std::vector<uint16_t>{0x41, 0x42, 0x43, 0x44, 0x31, 0x32, 0x33, 0x34, 0xfffe}));
    }
}

// The cutter's request is the line request of the call: cut words 0, 0, 4, 1, the class
// bits translated from the category bits (0, 7, 8 and 12 here) and 0, and the region's
// resolution in both template words.
TEST_F(Text, TheCutterIsAskedWithTheLineParametersOfTheCall) {
    const page p = two_lines();
    with_cutter(0);
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, 0x100 | 0x80 | 0x1000 | 0x1), &info), 0u);
    EXPECT_EQ(outside_cutter::cut_words, (std::vector<uint16_t>{0, 0, 4, 1, 0x8000 | 0x4 | 0x8 | 0x1, 0}));
    EXPECT_EQ(outside_cutter::resolution, (std::vector<uint16_t>{300, 300}));
}

TEST_F(Text, TheCutterPathKeepsOnlyListedCandidates) {
    const page p = two_lines();
    with_cutter(1);
    const uint16_t list[] = {0x42, 0x41};
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text3(p.whole(), options(0, 0), &info, list, 2), 0u);
    EXPECT_EQ(readers_seen::readers, std::vector<int>{OCR_READ_LINE_WITH_CUTS});
    std::vector<ocr_result_char> chars = fetch(info);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars[0].candidates[0].code, 0x41);
    for (const ocr_candidate& c : chars[0].candidates)
        EXPECT_TRUE(c.code == 0x41 || c.code == 0x42 || (c.code == 0 && c.distance == 0xffff)) << c.code;
}

// Both readings are nested text recognitions; the forward model's pair probabilities decide.
TEST_F(Text, AnUndecidedDirectionTakesTheBetterOfBothReadings) {
    // Glyphs as far apart across as down: the detection cannot decide.
    page p(200, 120);
    p.text({"AB", "CD"}, 2, 10, 12, 4);
    testsupport::TempRoot root;
    const int saved = ocr_globals.encoding_mode;
    for (int winner : {1, 2}) {
        SCOPED_TRACE(winner);
        // Across, the lines read A B / C D; down, the columns from the right B D / A C.
        const std::string model = root.path() + "/forward" + std::to_string(winner);
        const int32_t hi = bigrammaker::value_of(0.5), lo = bigrammaker::value_of(0.01);
        ASSERT_TRUE(bigrammaker::write(
            model, bigrammaker::model_bytes({{0x41, bigrammaker::value_of(0.2), {{0x42, winner == 1 ? hi : lo},
                                                                                 {0x43, winner == 1 ? lo : hi}}},
                                             {0x42, bigrammaker::value_of(0.2), {{0x44, winner == 1 ? lo : hi}}},
                                             {0x43, bigrammaker::value_of(0.2), {{0x44, winner == 1 ? hi : lo}}}})));
        ocr_globals.encoding_mode = OCR_ENCODING_ASCII;  // codes as stored
        ASSERT_EQ(zuvo_ocr_init_bigram(model.c_str(), nullptr, 0), 0u);
        ocr_globals.encoding_mode = saved;
        ASSERT_EQ(bigram_get_model_info(nullptr), 1);
        ocr_text_info info{};
        const ocr_status s = zuvo_ocr_text(p.whole(), options(2, kAll), &info);
        zuvo_ocr_end_bigram();
        ASSERT_EQ(s, 0u);
        EXPECT_EQ(info.direction, winner - 1);
        EXPECT_EQ(globaldata_get()->last_direction, winner - 1);
        std::vector<ocr_result_char> chars = fetch(info);
        std::vector<uint16_t> c = codes(chars);
        if (winner == 1) {
            EXPECT_EQ(c, kABCD);
        } else {  // columns from the right, after the blank columns up to them
            c.erase(c.begin(), std::find_if(c.begin(), c.end(), [](uint16_t x) { return x != 10; }));
            EXPECT_EQ(c, (std::vector<uint16_t>{0x42, 0x44, 10, 0x41, 0x43, 0xfffe}));
        }
    }
    EXPECT_EQ(readers_seen::readers.size(), 4u);  // one nested reading each way per call
    EXPECT_EQ(bigram_get_model_info(nullptr), 0);
}

// A vertical line of two capitals with "12" set across between them. A user dictionary files
// the "12" pair as a kanji of its own, so the vertical reading takes it for that kanji;
// with RecognizeHorzStrInVertStr the pair is read across again and its digits replace it.
TEST_F(Text, KanjiOfAVerticalReadingThatReadAsDigitsAcrossAreReplaced) {
    constexpr uint16_t kPairKanji = 0x889F;
    const int pairX = 6, pairY = 10 + kGlyphH + 8;
    page p(120, 200);
    p.glyph('A', 20, 10);
    p.glyph(0x31, pairX, pairY);
    p.glyph(0x32, pairX + kGlyphW + 4, pairY);
    p.glyph('C', 20, pairY + kGlyphH + 8);
    page pair(2 * kGlyphW + 4, kGlyphH);
    pair.glyph(0x31, 0, 0);
    pair.glyph(0x32, kGlyphW + 4, 0);
    dictmaker::glyph g;
    g.width = pair.width;
    g.height = pair.height;
    g.bytes_per_line = pair.stride;
    g.bits = pair.bits;
    testsupport::TempRoot root;
    ASSERT_TRUE(dictmaker::write_file(root.path() + "/pair.dic", dictmaker::dictionary_bytes_of(false, {kPairKanji}, {g})));
    ASSERT_TRUE(dictmaker::write_file(root.path() + "/pair.mng", dictmaker::management_bytes(false, 1, {"KANJI 0 1"})));
    ASSERT_EQ(install_dictionaries(true, true, {{4, root.path() + "/pair.dic"}, {5, root.path() + "/pair.mng"}}), 0);
    auto read = [&]() {
        ocr_text_info info{};
        EXPECT_EQ(zuvo_ocr_text(p.whole(), options(1, kAll | (1u << 17)), &info), 0u);
        std::vector<uint16_t> c = codes(fetch(info));
        c.erase(std::remove(c.begin(), c.end(), uint16_t(10)), c.end());
        return c;
    };
    EXPECT_EQ(read(), (std::vector<uint16_t>{0x41, kPairKanji, 0x43, 0xfffe}));
    ASSERT_EQ(zuvo_ocr_set_engine_param("RecognizeHorzStrInVertStr", "true"), 0);
    EXPECT_EQ(read(), (std::vector<uint16_t>{0x41, 0x31, 0x32, 0x43, 0xfffe}));
    EXPECT_EQ(globaldata_get()->last_direction, 1);  // kept over the nested readings
}

TEST_F(Text, TheCorrectionPassPutsTheShapeRulesCodeFirst) {
    // Commas high and low in their cells, and a capital no rule concerns, then the line end.
    auto record = [](uint16_t code, ocr_rect box, ocr_rect cell) {
        ocr_result_char r{};
        r.candidates[0] = {code, 100};
        r.candidates[1] = {0x41, 200};
        r.box = box;
        r.cut_box = cell;
        return r;
    };
    ocr_result_char records[4] = {record(0x2c, {10, 10, 29, 39}, {0, 0, 99, 99}),
                                  record(0x2c, {110, 60, 129, 89}, {100, 0, 199, 99}),
                                  record(0x42, {210, 10, 259, 89}, {200, 0, 299, 99}),
                                  record(10, {0, 0, 299, 99}, {})};
    ocr_work_area* work = globaldata_create_work_area();
    ASSERT_NE(work, nullptr);
    work->thread->category_mask = 0x40 | 0x1000;
    work->charpost_prev_code = 0xffff;
    std::vector<uint8_t> region(size_t(38) * 100, 0);
    ocrapi_recover_language_misses(4, records, 1, 10, region.data(), 38, 0, 0, work);
    globaldata_free_work_area(work);
    EXPECT_EQ(records[0].candidates[0].code, 0x8166);  // closing quote
    EXPECT_EQ(records[0].candidates[1].code, 0x2c);
    EXPECT_EQ(records[0].candidates[2].code, 0x41);
    EXPECT_EQ(records[0].candidates[0].distance, 100);
    EXPECT_EQ(records[1].candidates[0].code, 0x8143);  // full-width comma
    EXPECT_EQ(records[2].candidates[0].code, 0x42);
    EXPECT_EQ(records[2].candidates[1].code, 0x41);
    EXPECT_EQ(records[3].candidates[0].code, 10);
}

TEST_F(Text, HalfWidthSymbolsLeaveTheCandidateLists) {
    auto record = [](std::vector<uint16_t> c) {
        ocr_result_char r{};
        for (size_t i = 0; i < 10; ++i) r.candidates[i] = {i < c.size() ? c[i] : uint16_t(0), uint16_t(i * 10)};
        r.certainty = 500;
        r.box = {1, 2, 3, 4};
        return r;
    };
    ocr_result_char records[3] = {record({0xa5}), record({0x41, 0xa5, 0xb0, 0x42}), record({10})};
    ocrapi_remove_halfwidth_symbols(3, records);
    EXPECT_EQ(records[0].candidates[0].code, 0xa5);  // parameter off: unchanged
    ASSERT_EQ(zuvo_ocr_set_engine_param("RemoveJapaneseHalfSymbols", "true"), 0);
    ocrapi_remove_halfwidth_symbols(3, records);
    EXPECT_EQ(records[0].candidates[0].code, 0xffff);
    EXPECT_EQ(records[0].candidates[0].distance, 0);
    EXPECT_EQ(records[0].certainty, 999);
    EXPECT_EQ(records[0].box.right, 0);
    EXPECT_EQ(records[1].candidates[0].code, 0x41);
    EXPECT_EQ(records[1].candidates[1].code, 0x42);
    EXPECT_EQ(records[1].candidates[2].code, 0);
    EXPECT_EQ(records[1].certainty, 500);
    EXPECT_EQ(records[2].candidates[0].code, 10);
}

}  // namespace
}  // namespace texttest
