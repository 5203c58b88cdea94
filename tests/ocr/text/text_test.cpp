#include <string.h>

#include <algorithm>

#include "bigram_maker.h"
#include "globaldata.h"
#include "recognition/bigram.h"
#include "test_root.h"
#include "text_fixture.h"

namespace texttest {
namespace {

using Text = TextTest;
using LR = line_reading_double;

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
    const page p = two_lines();
    LR::direction_answer = 2;
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(2, 0x100 | 0x80), &info), 0u);
    EXPECT_EQ(info.direction, 0);
    EXPECT_EQ(LR::direction_calls, 0);
    EXPECT_EQ(globaldata_get()->last_direction, 0);
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(2, kAll), &info), 0u);
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(LR::direction_calls, 1);
    EXPECT_EQ(globaldata_get()->last_direction, 1);
}

TEST_F(Text, CandidatesOutsideTheListAndTheCategoriesEndAsRejects) {
    const page p = two_lines();
    LR::reader_codes = {0x41, 0x42};
    for (uint32_t bit30 : {0u, 1u << 30}) {
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, 0x80 | bit30), &info), 0u);
        std::vector<ocr_result_char> chars = fetch(info);
        const uint16_t reject = bit30 ? 0xffff : 0xfffd;
        EXPECT_EQ(codes(chars), (std::vector<uint16_t>{reject, reject, 10, reject, reject, 0xfffe}));
        EXPECT_EQ(chars[0].candidates[0].distance, 0xffff);
    }
    // A listed code survives the filter.
    const uint16_t list[] = {0x42};
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text3(p.whole(), options(0, 0x80), &info, list, 1), 0u);
    EXPECT_EQ(fetch(info)[0].candidates[0].code, 0x42);
}

TEST_F(Text, AFirstLineThatFailsThePitchTestIsReadAlone) {
    const page p = two_lines();
    LR::pitch_answer = 0;
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll | (1u << 25)), &info), 0u);
    EXPECT_EQ(codes(fetch(info)), (std::vector<uint16_t>{0x41, 0x42, 0xfffe}));
    LR::pitch_answer = 7;
    ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll | (1u << 25)), &info), 0u);
    EXPECT_EQ(codes(fetch(info)), kABCD);
}

TEST_F(Text, TheAutoOrientationBodyAnswersMinus100ForANegativeReaderCount) {
    const page p = two_lines();
    LR::reader_answer_override = 0xffff;
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_text3_auto_orientation(p.whole(), options(0, kAll), &info, nullptr, 0), 0xffffff9cu);
    EXPECT_EQ(zuvo_ocr_text3(p.whole(), options(0, kAll), &info, nullptr, 0), 0u);
    EXPECT_EQ(codes(fetch(info)), kABCD);
}

TEST_F(Text, TheReaderTableChoosesTheFirstReaderWhoseConditionHolds) {
    const page p = two_lines();
    struct {
        const char* name;
        uint32_t extra;
        bool auxcore;
        int cuts;
        int autoPitch;
        std::vector<int> readers;
        int frees;
    } cases[] = {
        {"default", 0, false, 0, 0, {OCR_READ_LINE}, 0},
        {"cutter present without cuts", 0, true, 0, 0, {OCR_READ_LINE}, 1},
        {"cuts", 0, true, 1, 0, {OCR_READ_LINE_WITH_CUTS}, 1},
        {"equal pitch", 1u << 27, true, 1, 0, {OCR_READ_EQPITCH}, 0},
        {"automatic equal pitch that fails", (1u << 27) | (1u << 26), false, 0, 0,
         {OCR_READ_EQPITCH_AUTO, OCR_READ_EQPITCH}, 0},
        {"automatic equal pitch", (1u << 27) | (1u << 26), false, 0, 1, {OCR_READ_EQPITCH_AUTO}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LR::readers.clear();
        LR::cut_frees = 0;
        LR::cuts_answer = c.cuts;
        LR::auto_pitch_answer = c.autoPitch;
        ocr_globals.auxcore_present = c.auxcore ? 1 : 0;
        const uint16_t list[] = {0x41, 0x42, 0x43, 0x44};
        ocr_text_info info{};
        EXPECT_EQ(zuvo_ocr_text3(p.whole(), options(0, kAll | c.extra), &info, list, 4), 0u);
        EXPECT_EQ(LR::readers, c.readers);
        EXPECT_EQ(LR::cut_frees, c.frees);
        EXPECT_EQ(codes(fetch(info)), kABCD);
    }
    ocr_globals.auxcore_present = 0;
}

// The cutter's request is the line request of the call: cut words 0, 0, 4, 1, the class
// bits translated from the category bits (0, 7, 8 and 12 here) and 0, and the region's
// resolution in both template words.
TEST_F(Text, TheCutterIsAskedWithTheLineParametersOfTheCall) {
    const page p = two_lines();
    ocr_globals.auxcore_present = 1;
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
    ocr_globals.auxcore_present = 0;
    EXPECT_EQ(LR::cut_words_seen, (std::vector<uint16_t>{0, 0, 4, 1, 0x8000 | 0x4 | 0x8 | 0x1, 0}));
    EXPECT_EQ(LR::cut_resolution_seen, (std::vector<uint16_t>{300, 300}));
}

TEST_F(Text, TheCutterPathKeepsOnlyListedCandidates) {
    const page p = two_lines();
    ocr_globals.auxcore_present = 1;
    LR::cuts_answer = 1;
    LR::reader_codes = {0x43, 0x41, 0x42};
    const uint16_t list[] = {0x42, 0x41};
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_text3(p.whole(), options(0, 0), &info, list, 2), 0u);
    ocr_globals.auxcore_present = 0;
    std::vector<ocr_result_char> chars = fetch(info);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars[0].candidates[0].code, 0x41);
    EXPECT_EQ(chars[0].candidates[1].code, 0x42);
    EXPECT_EQ(chars[0].candidates[2].code, 0);
    EXPECT_EQ(chars[0].candidates[9].distance, 0xffff);
}

// Both readings are nested text recognitions; the forward model's pair probabilities decide.
TEST_F(Text, AnUndecidedDirectionTakesTheBetterOfBothReadings) {
    const page p = two_lines();
    testsupport::TempRoot root;
    LR::direction_answer = -1;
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
    EXPECT_EQ(LR::readers.size(), 4u);  // one nested reading each way per call
    EXPECT_EQ(bigram_get_model_info(nullptr), 0);
}

TEST_F(Text, KanjiOfAVerticalReadingThatReadAsDigitsAcrossAreReplaced) {
    page p(80, 120);
    p.glyph(0x31, 10, 10);
    p.glyph(0x32, 10, 10 + kGlyphH + 4);
    LR::vertical_codes = {kKanji};
    const uint16_t list[] = {0x31, 0x32};
    auto read = [&]() {
        ocr_text_info info{};
        EXPECT_EQ(zuvo_ocr_text3(p.whole(), options(1, kAll), &info, list, 2), 0u);
        std::vector<uint16_t> c = codes(fetch(info));
        c.erase(c.begin(), std::find_if(c.begin(), c.end(), [](uint16_t x) { return x != 10; }));
        return c;
    };
    EXPECT_EQ(read(), (std::vector<uint16_t>{kKanji, kKanji, 0xfffe}));
    ASSERT_EQ(zuvo_ocr_set_engine_param("RecognizeHorzStrInVertStr", "true"), 0);
    EXPECT_EQ(read(), (std::vector<uint16_t>{0x31, 0x32, 0xfffe}));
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
