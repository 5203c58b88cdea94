/*
 * Exercises the engine's links to its optional helper libraries, using stub libraries placed
 * beside it, and checks when each is loaded, which arguments reach it and what the caller gets
 * back. A typical test opens a folder with chosen stubs, initialises the engine, calls through the
 * probe that open() returns, and compares results with the stub's call log. That log keeps growing
 * across init() and end(), so an expected string also fixes the order and number of calls. Stub
 * answers and blocked entries are process-side state that must be set before the call meant to
 * meet them.
 */
#include <cstring>

#include "engine_test_support.h"
#include "fake_memcore.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "textpatternimage.h"

namespace enginetest {
namespace {

using Bridges = EngineTest;

// Puts the extra libraries behind those of runtime(), so a test names just the stubs it is about.
std::vector<Beside> with(std::vector<Beside> extra) {
    std::vector<Beside> all = runtime();
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

typedef void (*glyph_script_fn)(const uint16_t*, int, uint32_t);
typedef const ocr_handwriting_request* (*glyph_last_request_fn)();
typedef const ocr_handwriting_image* (*glyph_last_image_fn)();

// Holds an initialised engine with the handwriting stub loaded. The glyph handle gives tests the
// stub's own exports, which set its next answer and hand back the request and image it last
// received.
class Handwriting : public Bridges {
protected:
    void SetUp() override {
        Bridges::SetUp();
        p = open(with({glyphcore()}));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
        ASSERT_EQ(p->handwriting_loaded(), 1);
        glyph = folder().stub("Glyphcore.dll");
    }
    // The number of kinds and the count are passed separately, so a test can make the stub claim
    // more entries than it was given kinds for.
    void script(const std::vector<uint16_t>& kinds, uint32_t count) {
        plat::proc_cast<glyph_script_fn>(GetProcAddress(glyph, "glyph_script"))(kinds.data(), int(kinds.size()), count);
    }
    // Four bytes per row and ten rows match the 40 bytes of pixels, and the region runs from (3,
    // 4) to (20, 9).
    ocr_field_image field() { return {200, 4, 10, pixels, OCR_POINT(3, 4), OCR_POINT(20, 9)}; }
    const OcrcoreProbe* p = nullptr;
    HMODULE glyph = nullptr;
    BYTE pixels[40] = {};
};

// Entry codes are 0x100 plus the entry's index, which shows where a record came from. Entry 0 with
// kind 1 gives a record, entry 2 with kind 2 gives none, and neither entry 4 with kind 1 nor entry
// 5 after it gives one. A closing record with code 0xfffe brings the three to a count of 4.
TEST_F(Handwriting, KindsDecideWhichEntriesBecomeRecords) {
    script({1, 0, 2, 0, 1, 0}, 6);
    ocr_field_image f = field();
    int32_t count = 0;
    ocr_result_char* records = nullptr;
    ASSERT_EQ(p->recognize_handwriting(&f, &count, &records), 1);
    ASSERT_EQ(count, 4);
    const uint16_t firstCodes[3] = {0x100, 0x101, 0x103};  // entries 0, 1 and 3
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].candidates[0].code, firstCodes[i]);
        EXPECT_EQ(records[i].candidates[9].distance, 9);
        EXPECT_EQ(records[i].certainty, 999);
        EXPECT_EQ(std::memcmp(&records[i].box, &records[i].cut_box, sizeof(ocr_rect)), 0);
    }
    EXPECT_EQ(records[2].box.left, 3);
    EXPECT_EQ(records[2].box.bottom, 33);
    EXPECT_EQ(records[3].candidates[0].code, 0xfffe);
    EXPECT_EQ(records[3].certainty, 999);
    // The request as the recogniser saw it.
    const ocr_handwriting_request* r = plat::proc_cast<glyph_last_request_fn>(GetProcAddress(glyph, "glyph_last_request"))();
    EXPECT_EQ(r->w0, 2);
    EXPECT_EQ(r->w6, 136);
    // The region goes out as four x, y pairs: top left, bottom left, bottom right, top right. From
    // (3, 4) and (20, 9) that is 3,4 3,9 20,9 20,4.
    const uint16_t corners[8] = {3, 4, 3, 9, 20, 9, 20, 4};
    EXPECT_EQ(std::memcmp(r->corners, corners, sizeof corners), 0);
    const ocr_handwriting_image* img = plat::proc_cast<glyph_last_image_fn>(GetProcAddress(glyph, "glyph_last_image"))();
    // The width comes from the row length, 4 bytes times 8 pixels, and not from the region. The
    // bits pointer is the caller's own, so the image is passed on uncut and uncopied.
    EXPECT_EQ(img->width, 32);
    EXPECT_EQ(img->height, 10);
    EXPECT_EQ(img->bits, pixels);
    EXPECT_EQ(folder().stub_log("Glyphcore.dll"), "Q7cuFcrInit(0),Q7cuFcrRecog");
    // After a successful call the records belong to the caller, who returns them through the
    // engine's allocator.
    p->mem_free(records, OCR_MEM_HERE);
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(folder().stub_log("Glyphcore.dll"), "Q7cuFcrInit(0),Q7cuFcrRecog,Q7cuFcrTerm");
}

// The stub claims 60000 entries, yet the count is 138: 137 entries plus the closing record. Index
// 136 is therefore the last real entry, and reading stops there whatever count the library
// reports.
TEST_F(Handwriting, NoMoreEntriesAreReadThanTheAnswerHolds) {
    script(std::vector<uint16_t>(137, 0), 60000);
    ocr_field_image f = field();
    int32_t count = 0;
    ocr_result_char* records = nullptr;
    ASSERT_EQ(p->recognize_handwriting(&f, &count, &records), 1);
    EXPECT_EQ(count, 138);
    EXPECT_EQ(records[136].candidates[0].code, 0x100 + 136);
    p->mem_free(records, OCR_MEM_HERE);
}

TEST_F(Handwriting, SwitchedOffOrFailingGivesNoResult) {
    script({0}, 1);
    ocr_field_image f = field();
    int32_t count = -1;
    ocr_result_char* records = nullptr;
    folder().entry<zuvo_ocr_set_engine_param_fn>("zuvo_ocr_set_engine_param")("RecognizeHandText", "false");
    EXPECT_EQ(p->recognize_handwriting(&f, &count, &records), 0);
    folder().entry<zuvo_ocr_set_engine_param_fn>("zuvo_ocr_set_engine_param")("RecognizeHandText", nullptr);
    folder().stub_answer("Glyphcore.dll", "Q7cuFcrRecog", 1);
    EXPECT_EQ(p->recognize_handwriting(&f, &count, &records), 0);
    // The outputs still hold their starting values, so a caller has to go by the return value
    // before looking at count or records.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(records, nullptr);
}

TEST_F(Bridges, HandwritingWithoutTheLibraryOrAnEntry) {
    const OcrcoreProbe* p = open(with({glyphcore()}));
    ASSERT_NE(p, nullptr);
    // Blocked before init() because the entries are looked up while the library loads. One entry
    // less leaves handwriting off while init() itself still succeeds. The fixture's TearDown lifts
    // the block again.
    plat::module_set_proc_failure("Glyphcore", "Q7cuFcrTerm", true);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    EXPECT_EQ(p->handwriting_loaded(), 0);
    int32_t count = 0;
    ocr_result_char* records = nullptr;
    ocr_field_image f{200, 1, 1, nullptr, 0, 0};
    EXPECT_EQ(p->recognize_handwriting(&f, &count, &records), 0);
}

TEST_F(Bridges, AlphanumericPairOnlyUnderAscii) {
    const OcrcoreProbe* p = open(with({alnum(), lexicon()}));
    ASSERT_NE(p, nullptr);
    // The non-zero words stand at indexes 0, 9 and 11, and the stubs log two of the words they
    // receive. A log of (7,9) shows that the twelfth word arrived, and (7,8) that the tenth did.
    const ocr_word words[12] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 9};
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    // Under SHIFT_JIS the pair is not even started, and the calls answer 0. That differs from the
    // -1 given under ASCII when the pair could not be loaded.
    EXPECT_EQ(p->alnum_string(words), 0);
    EXPECT_EQ(p->process_line_cpp(words), 0);
    EXPECT_EQ(folder().stub_log("AlphaNumericRecogEngine.dll"), "");
    ASSERT_EQ(folder().end(), 0u);
    ASSERT_EQ(folder().init("ASCII", nullptr), 0u);
    EXPECT_EQ(p->alnum_string(words), 5);
    EXPECT_EQ(p->process_line_cpp(words), 6);
    EXPECT_EQ(folder().stub_log("AlphaNumericRecogEngine.dll"), "Init,AlphaNumericCharStringNN(7,9)");
    EXPECT_EQ(folder().stub_log("OnlineLexicon.dll"), "nProcessLineCPP(7,8)");
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(folder().stub_log("AlphaNumericRecogEngine.dll"), "Init,AlphaNumericCharStringNN(7,9),FreeEngineMemory");
}

// The two libraries are used together or not at all: with the lexicon absent, init() still
// succeeds but both calls answer -1, including the one whose own library is there.
TEST_F(Bridges, AlphanumericWithoutItsLexiconIsNotUsed) {
    const OcrcoreProbe* p = open(with({alnum()}));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(folder().init("ASCII", nullptr), 0u);
    const ocr_word words[12] = {};
    EXPECT_EQ(p->alnum_string(words), -1);
    EXPECT_EQ(p->process_line_cpp(words), -1);
}

// A non-zero answer from init_anks_engine leaves the engine half off: recog_anks then returns 2
// without reaching the stub. The log shows two starts but one end_anks_engine, because a start
// that was refused is not ended.
TEST_F(Bridges, HalfWidthEngine) {
    const OcrcoreProbe* p = open(with({anks()}));
    ASSERT_NE(p, nullptr);
    folder().stub_answer("ANKSEngine.dll", "init_anks_engine", 3);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    EXPECT_EQ(p->anks_loaded(), 0);
    const ocr_word words[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(p->recog_anks(words), 2);
    ASSERT_EQ(folder().end(), 0u);
    folder().stub_answer("ANKSEngine.dll", "init_anks_engine", 0);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    EXPECT_EQ(p->anks_loaded(), 1);
    EXPECT_EQ(p->recog_anks(words), 0);
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(folder().stub_log("ANKSEngine.dll"),
              "init_anks_engine(..\\DicAnks),init_anks_engine(..\\DicAnks),recog_anks(1,2),end_anks_engine");
    EXPECT_EQ(p->anks_loaded(), 0);
}

TEST_F(Bridges, StampEntriesAreLookedUpAtEachCall) {
    const OcrcoreProbe* p = open(with({stamp()}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->extract_stamp(1, 2, 3, 4, 5), 4);  // not loaded yet
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    folder().stub_answer("StampPatternKit.dll", "ExtractStamp", 17);
    EXPECT_EQ(p->extract_stamp(1, 2, 3, 4, 5), 17);
    // This takes effect after a successful call, which shows that the entry is not remembered from
    // loading. The answer 4 stands both for a library that is not loaded and for an entry that is
    // not found.
    plat::module_set_proc_failure("StampPatternKit", "ExtractStamp", true);
    EXPECT_EQ(p->extract_stamp(1, 2, 3, 4, 5), 4);
    EXPECT_EQ(folder().stub_log("StampPatternKit.dll"), "ExtractStamp(1,5)");
}

TEST_F(Bridges, TextPatternBlockComesBackInTheRegionRecord) {
    const OcrcoreProbe* p = open(with({stamp()}));
    ASSERT_NE(p, nullptr);
    text_pattern_input input{};
    input.resolution = 300;
    input.mode = 2;
    text_pattern_corners corners{};
    text_pattern_region region{&corners, nullptr, 0, 0};
    text_pattern_regions regions{1, &region};
    text_pattern_properties properties{};
    // The same records serve each call, so what one call leaves in region is what the next one
    // starts from.
    const auto call = [&] {
        return p->extract_text_pattern(reinterpret_cast<ocr_word>(&input), 0, reinterpret_cast<ocr_word>(&properties),
                                       reinterpret_cast<ocr_word>(&regions));
    };
    EXPECT_EQ(call(), 4);  // absent until the engine loads the library
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    ASSERT_EQ(call(), 0);
    ASSERT_NE(region.image, nullptr);
    EXPECT_EQ(region.image->biBitCount, 1);
    EXPECT_EQ(region.image->biWidth, 16);
    EXPECT_EQ(region.resolution, 300);
    // The image is allocated during extraction and has to be released here, which also sets the
    // pointer back to null.
    EXPECT_EQ(p->free_estimated_output(reinterpret_cast<ocr_word>(&regions)), 0);
    EXPECT_EQ(region.image, nullptr);
    folder().stub_answer("StampPatternKit.dll", "ExtractTextPattern", 9);
    EXPECT_EQ(call(), 9);
    EXPECT_EQ(region.image, nullptr);
    ASSERT_EQ(folder().end(), 0u);
}

// The line is displayed and answers 9 before dbg_initialize is ever called, and the log holds no
// other call. Once end() has run, the same call answers 0.
TEST_F(Bridges, DisplayLibraryIsLoadedWithoutInitialising) {
    const OcrcoreProbe* p = open(with({recogview()}));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    const ocr_dbg_word words[8] = {4, 0, 0, 0, 0, 0, 0, 6};
    EXPECT_EQ(p->dbg_disp_line(words), 9);
    EXPECT_EQ(folder().stub_log("RecogView.dll"), "dbgocr_DispLine(4,6)");
    EXPECT_EQ(p->dbg_initialize(2), 3);
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(p->dbg_disp_line(words), 0);
}

TEST_F(Bridges, BitmapDump) {
    const OcrcoreProbe* p = open({});
    ASSERT_NE(p, nullptr);
    // 9 x 2 pixels: row 0 black at x 0 and x 8, row 1 all white.
    const BYTE rows[4] = {0x80, 0x80, 0x00, 0x00};
    p->write_bitmap(rows, 9, 2, plat::unmap_path(root() + "/d.bmp").c_str());
    std::string f = testsupport::read_file(root() + "/d.bmp");
    // Stops the test on a wrong size, since the reads below use fixed offsets. The 70 bytes are 14
    // of file header, 40 of bitmap header, 8 of palette and 2 rows of 4.
    ASSERT_EQ(f.size(), 70u);
    // Copies the bytes because offsets such as 2 and 10 are not aligned for a 32-bit read.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    };
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 70u);
    EXPECT_EQ(u32(10), 62u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 9u);
    EXPECT_EQ(u32(22), 2u);
    // Two 16-bit fields read as one: one plane in the low half, one bit per pixel in the high
    // half.
    EXPECT_EQ(u32(26), 0x00010001u);
    // Palette entry 0 is white and entry 1 black, so a set bit in the source rows comes out black.
    EXPECT_EQ(u32(54), 0x00ffffffu);
    EXPECT_EQ(u32(58), 0u);
    // Nine pixels take 2 bytes in the source but 4 in the file, where rows are padded. The
    // explicit length keeps the string from ending at its first zero byte.
    const std::string pixels("\x00\x00\x00\x00\x80\x80\x00\x00", 8);  // bottom row first
    EXPECT_EQ(f.substr(62), pixels);
}

// The language module.
typedef const ocrlang_context* (*lang_last_context_fn)();

class Language : public Bridges {
protected:
    ocr_status init_with_language() {
        return folder().init("SHIFT_JIS", &kLanguage, "C:\\data\\lang", nullptr);
    }
};

// The missing module is reported in the status, yet the dictionaries stay initialised, so the
// engine is up without its language part.
TEST_F(Language, MissingOrFailingModule) {
    const OcrcoreProbe* p = open(runtime());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(init_with_language(), 0x20007u);
    EXPECT_EQ(p->globals->dictionaries.language_module, 0);
    EXPECT_EQ(p->globals->dictionaries.initialised, 1);
}

TEST_F(Language, FailingInitialisationUnloadsTheModule) {
    const OcrcoreProbe* p = open(with({langcore()}));
    ASSERT_NE(p, nullptr);
    folder().stub_answer("O9iplangcore.dll", "zuvo_ocr_lang_init", 5);
    // The stub's own 5 is not passed on; the caller sees detail 13 (0xd) instead.
    EXPECT_EQ(init_with_language(), 0x2000du);
    EXPECT_EQ(p->globals->dictionaries.language_module, 0);
    EXPECT_EQ(folder().stub_log("O9iplangcore.dll"), "zuvo_ocr_lang_init(C:\\data\\lang,null)");
    // Taken before the reset, because folder() has nothing to refer to afterwards.
    std::string path = folder().windows_path("O9iplangcore.dll");
    folder_.reset();  // drops the test's own references
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

class LoadedLanguage : public Language {
protected:
    void SetUp() override {
        Language::SetUp();
        p = open(with({langcore()}));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(init_with_language(), 0u);
        ASSERT_EQ(p->globals->dictionaries.language_module, 1);
        lang = "O9iplangcore.dll";
        // Allocated by the engine because a successful lang_process puts another array in
        // result.chars, and TearDown frees whichever one is there with mem_free.
        chars = static_cast<ocr_result_char*>(p->mem_calloc(2, sizeof(ocr_result_char), OCR_MEM_HERE));
        chars[0].candidates[0].code = 0x41;
        chars[1].candidates[0].code = 0x42;
        result.chars = chars;
        result.char_count = 2;
    }
    // Frees before the base class unloads the engine, as p is of no use after that.
    void TearDown() override {
        if (p) p->mem_free(result.chars, OCR_MEM_HERE);
        Language::TearDown();
    }
    std::string log() { return folder().stub_log(lang); }
    const OcrcoreProbe* p = nullptr;
    std::string lang;
    ocr_result_char* chars = nullptr;
    ocr_result result{};
    // The upper bits are there to be dropped: the module should see 0x101 as reading mode 1 and
    // 0x1abcd as mask 0xabcd.
    ocr_recog_options options{0x101, 0x1abcd, 7, nullptr};
    ocrlang_language language{{1, 2, 3}, 1};
};

TEST_F(LoadedLanguage, ProcessReplacesTheCharacters) {
    ASSERT_EQ(p->lang_process(&options, &result, &language), 0);
    ASSERT_EQ(result.char_count, 2u);
    EXPECT_NE(result.chars, chars);
    // The input held 0x42 here, so 0x43 proves that the record comes from the module's answer.
    EXPECT_EQ(result.chars[1].candidates[0].code, 0x43);
    const ocrlang_context* c =
        plat::proc_cast<lang_last_context_fn>(GetProcAddress(folder().stub(lang), "lang_last_context"))();
    EXPECT_EQ(c->reading_mode, 1);
    EXPECT_EQ(c->category_mask, 0xabcd);
    EXPECT_EQ(c->language_mode, 3);
    EXPECT_STREQ(c->data_path, "C:\\data\\lang");
    EXPECT_EQ(log(), "zuvo_ocr_lang_init(C:\\data\\lang,null),zuvo_ocr_lang_process(2)");
}

TEST_F(LoadedLanguage, EmptyAnswerDestroysAndTheNextCallInitialisesAgain) {
    folder().stub_answer(lang, "answer_count", 0);
    EXPECT_EQ(p->lang_process(&options, &result, &language), 1);
    EXPECT_EQ(result.char_count, 0u);
    EXPECT_EQ(result.chars, chars);  // still the caller's
    // The empty answer set the count to 0, so it is restored to hand the module two characters
    // again.
    result.char_count = 2;
    folder().stub_answer(lang, "answer_count", -1);
    ASSERT_EQ(p->lang_process(&options, &result, &language), 0);
    EXPECT_EQ(log(),
              "zuvo_ocr_lang_init(C:\\data\\lang,null),zuvo_ocr_lang_process(2),zuvo_ocr_lang_destroy,"
              "zuvo_ocr_lang_init(C:\\data\\lang,null),zuvo_ocr_lang_process(2)");
}

// The empty answer destroys the context, and the next call's attempt to start it again is refused.
// The call answers 13 and leaves the caller's records alone, and end() must not destroy the
// context a second time.
TEST_F(LoadedLanguage, FailedReinitialisationStopsTheModule) {
    folder().stub_answer(lang, "answer_count", 0);
    EXPECT_EQ(p->lang_process(&options, &result, &language), 1);
    folder().stub_answer(lang, "zuvo_ocr_lang_init", 9);
    result.char_count = 2;
    EXPECT_EQ(p->lang_process(&options, &result, &language), 13);
    EXPECT_EQ(p->globals->dictionaries.language_module, 0);
    EXPECT_EQ(result.char_count, 2u);
    EXPECT_EQ(result.chars, chars);
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(log().find("destroy(dead context)"), std::string::npos) << log();
}

TEST_F(LoadedLanguage, OutOfMemoryKeepsTheCallersRecords) {
    folder().stub_answer(lang, "zuvo_ocr_lang_process", 0);
    std::filesystem::copy_file(built(FAKE_MEMCORE_FILE), folder().folder() + "/libmemcore.so");
    // The engine's allocator was bound at load: reload it with the memory-control fake.
    p->mem_free(result.chars, OCR_MEM_HERE);
    // The old array is gone and its allocator is about to be unloaded, so TearDown must not find
    // the old pointer.
    result = {};
    ASSERT_EQ(folder().end(), 0u);
    folder_->unload();
    p = folder_->load();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(init_with_language(), 0u);
    // Records on the stack make any attempt to free or replace them show up.
    ocr_result_char mine[2] = {};
    mine[0].candidates[0].code = 0x61;
    ocr_result r{nullptr, 0, mine, 2, nullptr, 0, nullptr, 0};
    HMODULE fake = GetModuleHandleA(folder().windows_path("memcore.dll").c_str());
    ASSERT_NE(fake, nullptr);
    // Armed after init(), so that the first allocation to fail is one made by lang_process.
    plat::proc_cast<fake_memcore_fail_nth_fn>(GetProcAddress(fake, FAKE_MEMCORE_FAIL_NTH))(1);
    EXPECT_EQ(p->lang_process(&options, &r, &language), 1);
    EXPECT_EQ(r.chars, mine);
    EXPECT_EQ(r.char_count, 2u);
    EXPECT_EQ(mine[0].candidates[0].code, 0x61);
}

// The slot's capacity goes in as the room in the buffer and comes back as the text length, 8
// becoming 3 for "abc". With no room the call succeeds without reaching the module.
TEST_F(LoadedLanguage, TextVariants) {
    char buffer[8] = {};
    ocrlang_text_slot none{buffer, 0};
    ocr_lang_segment segments{};  // one segment, no candidates
    EXPECT_EQ(p->lang_process2(&options, &result, &none, &segments, &language), 0);
    EXPECT_EQ(log(), "zuvo_ocr_lang_init(C:\\data\\lang,null)");
    ocrlang_text_slot slot{buffer, 8};
    EXPECT_EQ(p->lang_process_line(&options, &result, &slot, nullptr, &language), 0);  // no segments: plain
    EXPECT_EQ(slot.capacity, 8);
    EXPECT_EQ(p->lang_process_line(&options, &result, &slot, &segments, &language), 0);
    EXPECT_EQ(slot.capacity, 3);
    EXPECT_STREQ(buffer, "abc");
    folder().stub_answer(lang, "text_length", 500);
    // The previous call left the length 3 here, so the real room is put back.
    slot.capacity = 8;
    EXPECT_EQ(p->lang_process2(&options, &result, &slot, &segments, &language), 0);
    EXPECT_EQ(slot.capacity, 8);  // never beyond the buffer
    folder().stub_answer(lang, "zuvo_ocr_lang_evaluate", 21);
    int32_t value = 7;
    EXPECT_EQ(p->lang_evaluate("xy", &options, &result, &language, &value), 21);
    EXPECT_EQ(value, 7);  // a failed evaluation leaves it
    folder().stub_answer(lang, "zuvo_ocr_lang_evaluate", 0);
    folder().stub_answer(lang, "evaluation_value", -42);
    EXPECT_EQ(p->lang_evaluate("xy", &options, &result, &language, &value), 0);
    EXPECT_EQ(value, -42);  // the value the answer carries
    EXPECT_NE(log().find("candidate(xy)"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
