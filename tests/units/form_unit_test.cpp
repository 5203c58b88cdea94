#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FormRecognition.h"
#include "O9ipCommonTest.h"
#include "fake_fieldpicker.h"
#include "unit_pages.h"
#include "win32/module.h"

namespace {

using unittest::make_page;
using unittest::page_info;

const int8_t kStream0 = 0;

class FormUnit : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        o9test::reset();
        folder_ = std::make_unique<unittest::PluginFolder>(root());
        folder_->link(testsupport::from_program_folder(FAKE_FIELDPICKER), "libFieldPicker.so");
        formunit::AttachModule(folder_->windows + "\\O9ipFormRecognition.o9u");
        IpunitInfo info{};
        info.size = sizeof(IpunitInfo);
        ASSERT_EQ(formunit::IpunitInit(&info), 0);
        fake_ = LoadLibraryA((folder_->windows + "\\FieldPicker.dll").c_str());
        ASSERT_NE(fake_, nullptr);
        fp_ = plat::proc_cast<FakeFieldPicker_State_t>(GetProcAddress(fake_, "FakeFieldPicker_State"))();
        o9test::set_unit_param(46, 0x2E001, 1);
        o9test::set_unit_param(46, 0x2E004, 3);
        o9test::set_auto_profile_path("C:\\dictionaries");
    }
    void TearDown() override {
        formunit::O9ipIpunitTerminate_FormRecognition();
        FreeLibrary(fake_);
        plat::module_clear_failures();
        RootedTest::TearDown();
    }

    // A 24-bit page at `dpi`, upright.
    O9ipPage page(int dpi = 300, int width = 120, int height = 80, uint32_t colourMode = 8) {
        const O9ipPage p = make_page(page_info(0, colourMode), 24, width, height, dpi);
        o9test::set_param(p, -1, 0x2183, 1);
        return p;
    }
    int32_t run(O9ipPage p) { return formunit::O9ipIpunitProcess_FormRecognition(1, p, nullptr, &kStream0); }
    static int32_t param(O9ipPage p, uint32_t id) {
        int32_t v = 0x7777;
        return o9test::get_param(p, -1, id, &v) ? v : 0x7777;  // 0x7777: never written
    }
    void request(int mode, const char16_t* formName = u"New form") {
        AddFormRequest r{};
        r.tagFlag = 1;
        r.profileNumber = 12;
        r.colourId = 9;
        for (size_t i = 0; formName[i]; ++i) r.formName[i] = formName[i];
        r.profileName[0] = u'P';
        o9test::set_add_form_request(&r, mode);
    }

    std::unique_ptr<unittest::PluginFolder> folder_;
    HMODULE fake_ = nullptr;
    FakeFieldPickerState* fp_ = nullptr;
};

TEST_F(FormUnit, SwitchedOffWithoutRequestWritesNoResult) {
    o9test::set_unit_param(46, 0x2E001, 0);
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 1);
    EXPECT_EQ(param(p, 0x2283), -2);
    EXPECT_EQ(param(p, 0x2383), -2);
    EXPECT_EQ(param(p, 0x2483), -1);
    EXPECT_EQ(param(p, 0x2983), 0x7777);
    EXPECT_FALSE(formunit::LibraryLoaded());
    // A registration request runs whatever the switch says.
    request(1);
    EXPECT_EQ(run(page()), 0);
    EXPECT_EQ(fp_->addFormCalls, 1);
}

TEST_F(FormUnit, PageWithoutTwentyFourBitImageWritesNothing) {
    const O9ipPage p = make_page(page_info(0), 8, 64, 64, 300);
    o9test::set_param(p, -1, 0x2183, 1);
    EXPECT_EQ(run(p), 52);
    for (uint32_t id : {0x2283u, 0x2383u, 0x2483u, 0x2583u, 0x2683u, 0x2783u, 0x2983u})
        EXPECT_EQ(param(p, id), 0x7777) << std::hex << id;
    EXPECT_EQ(o9test::get_struct(p, 0x1007F), nullptr);
    const O9ipPage none = o9test::create_page();
    EXPECT_NE(run(none), 0);  // no image: the host's code
    EXPECT_EQ(param(none, 0x2283), 0x7777);
}

TEST_F(FormUnit, ResolutionReachesTheLibraryAsOneHundredTwoOrThreeHundred) {
    const struct {
        int dpi, want;
    } table[] = {{300, 300}, {200, 200}, {100, 100}, {400, 300}, {250, 200}, {150, 100}, {600, 300}, {50, 100}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.dpi);
        const int w = 121, h = 83;
        const O9ipPage p = page(c.dpi, w, h);
        const size_t before = o9test::live_blocks();
        ASSERT_EQ(run(p), 0);
        EXPECT_EQ(fp_->lastImage.x_resolution, c.want);
        EXPECT_EQ(fp_->lastImage.y_resolution, c.want);
        const double f = double(c.want) / c.dpi;
        EXPECT_EQ(fp_->lastImage.width, int(w * f + 0.5));
        EXPECT_EQ(fp_->lastImage.height, int(h * f + 0.5));
        EXPECT_EQ(fp_->lastImage.bits_per_pixel, 24);
        EXPECT_EQ(fp_->lastImage.right, fp_->lastImage.width - 1);
        EXPECT_EQ(o9test::live_blocks(), before + 1);  // the result record only: the resampled image is freed
    }
}

TEST_F(FormUnit, RecognisedFormGoesIntoThePageParametersAndTheResultRecord) {
    fp_->judge = 0;
    fp_->certainty = 0.93;
    const O9ipPage p = page(300, 120, 80, 16);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->getTagCalls, 1);
    EXPECT_EQ(fp_->lastMode, 1);
    EXPECT_EQ(fp_->lastSensitivity, 2);
    EXPECT_EQ(fp_->lastContext.page, p);
    EXPECT_STREQ(fp_->lastFolder, "C:\\dictionaries");
    EXPECT_EQ(param(p, 0x2283), 1);
    EXPECT_EQ(param(p, 0x2383), 7);
    EXPECT_EQ(param(p, 0x2483), 3);
    EXPECT_EQ(param(p, 0x2983), 0);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    EXPECT_EQ(param(p, 0x2783), 1);
    const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 1112u);
    EXPECT_EQ(r->flag, 1);
    const uint8_t guid[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(std::memcmp(r->entries[0].guid, guid, 16), 0);
    EXPECT_EQ(std::u16string(r->entries[0].formName), u"Form");
    EXPECT_EQ(std::u16string(r->entries[0].profileName), u"Profile");
    EXPECT_EQ(testsupport::copy_of(r->entries[0].profileNumber), 7);
    EXPECT_EQ(r->entries[0].valid, 1);
    const uint8_t* second = reinterpret_cast<const uint8_t*>(&r->entries[1]);
    EXPECT_TRUE(std::all_of(second, second + sizeof(AutoProfileEntry), [](uint8_t b) { return b == 0; }));
}

TEST_F(FormUnit, RecognitionOutcomeByJudgeAndValidity) {
    const struct {
        int judge, profile, check;  // check: the host's profile-enable answer
        int want2983, want2383;
    } table[] = {{0, 7, 0, 0, 7},    {0, 7, 1, 1, -2},  {0, -1, 0, 1, -2}, {22, 7, 0, 2, 7},
                 {22, 7, 0x10000, 2, 7}, {21, 7, 0, 1, 7}, {5, 7, 0, -1, 7}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.judge * 1000 + c.profile * 10 + c.check);
        fp_->judge = c.judge;
        fp_->profileNo = c.profile;
        o9test::set_profile_answer(7, c.check);
        const O9ipPage p = page();
        ASSERT_EQ(run(p), 0);
        EXPECT_EQ(param(p, 0x2983), c.want2983);
        EXPECT_EQ(param(p, 0x2383), c.want2383);
        EXPECT_EQ(static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F))->entries[0].valid,
                  c.want2383 >= 0 ? 1 : 0);
    }
    // Too few ruled lines: judge 11, code 1, recognition outcome 1.
    fp_->getTagCode = 8;
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2983), 1);
}

TEST_F(FormUnit, MissingLibraryGives55AndNoResult) {
    plat::module_set_load_failure("FieldPicker", true);
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 55);
    EXPECT_EQ(param(p, 0x2283), -2);
    EXPECT_EQ(param(p, 0x2383), -2);
    EXPECT_EQ(param(p, 0x2483), -1);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    request(1);
    const O9ipPage q = page();
    EXPECT_EQ(run(q), 55);
    EXPECT_EQ(param(q, 0x2683), 3);
    EXPECT_EQ(param(q, 0x2983), -1);
}

TEST_F(FormUnit, MissingEntryGives60AndReleasesTheLibrary) {
    plat::module_set_proc_failure("FieldPicker", "V7kTagExt_DeleteDicItem", true);
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 60);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_FALSE(formunit::LibraryLoaded());
}

TEST_F(FormUnit, WithoutDictionaryModeZeroSkipsTheLibrary) {
    fp_->initializeCode = 1;
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    EXPECT_EQ(fp_->initializeCalls, 1);
    EXPECT_EQ(fp_->getTagCalls, 0);
    EXPECT_EQ(param(p, 0x2983), 1);
    EXPECT_EQ(param(p, 0x2283), -2);
    EXPECT_EQ(param(p, 0x2383), -2);
    EXPECT_EQ(param(p, 0x2483), -1);
    const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->entries[0].guid[0], 0xFF);
    EXPECT_EQ(r->entries[0].valid, 0);
    EXPECT_EQ(run(page()), 0);
    EXPECT_EQ(fp_->initializeCalls, 1);  // once per load
}

TEST_F(FormUnit, NoDictionaryFlagEndsWithARegistrationOrADictionaryRead) {
    fp_->initializeCode = 1;
    EXPECT_EQ(run(page()), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    // A rejected registration leaves the dictionary empty; a registered form ends the flag.
    request(1);
    fp_->addFormCode = 1;
    EXPECT_EQ(run(page()), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    fp_->addFormCode = 0;
    EXPECT_EQ(run(page()), 0);
    EXPECT_FALSE(formunit::NoDictionary());
    o9test::set_add_form_request(nullptr, 0);
    const O9ipPage p = page();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->getTagCalls, 1);
    EXPECT_EQ(param(p, 0x2483), 3);
    // Loaded again with both dictionaries read: the flag of the earlier load is gone.
    formunit::O9ipIpunitTerminate_FormRecognition();
    EXPECT_EQ(run(page()), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    formunit::O9ipIpunitTerminate_FormRecognition();
    fp_->initializeCode = 0;
    EXPECT_EQ(run(page()), 0);
    EXPECT_FALSE(formunit::NoDictionary());
    EXPECT_EQ(fp_->getTagCalls, 2);
}

TEST_F(FormUnit, AddRecognitionOfAKnownPageClearsTheNoDictionaryFlag) {
    fp_->initializeCode = 1;
    o9test::set_add_form_request(nullptr, 2);
    fp_->judge = 0;
    const O9ipPage p = page(300, 120, 80, 4);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->getTagCalls, 1);
    EXPECT_EQ(fp_->lastMode, 0);
    EXPECT_EQ(param(p, 0x2583), 0);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2283), 0);  // the page's colour id
    EXPECT_FALSE(formunit::NoDictionary());
    // Recognition calls the library again.
    o9test::set_add_form_request(nullptr, 0);
    EXPECT_EQ(run(page()), 0);
    EXPECT_EQ(fp_->getTagCalls, 2);
    // Other add-recognition judges.
    o9test::set_add_form_request(nullptr, 2);
    for (auto c : {std::pair<int, int>{11, 1}, {12, 2}, {21, -1}}) {
        fp_->judge = c.first;
        const O9ipPage q = page();
        ASSERT_EQ(run(q), 0);
        EXPECT_EQ(param(q, 0x2583), c.second) << c.first;
    }
}

TEST_F(FormUnit, RegistrationPassesTheRequestAndReportsTheVerdict) {
    request(1, u"Invoice");
    const O9ipPage p = page(300, 120, 80, 16);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->addFormCalls, 1);
    EXPECT_EQ(std::u16string(fp_->lastAddFormName), u"Invoice");
    EXPECT_EQ(fp_->lastAddColour, 2);  // the page's colour id replaces the request's
    EXPECT_EQ(fp_->lastAddProfile, 12);
    EXPECT_EQ(fp_->lastAddFlag, 1);
    EXPECT_EQ(param(p, 0x2683), 0);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2483), 3);
    const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->entries[0].guid[0], 0x98);  // "fedcba98-..." from the library
    EXPECT_EQ(std::u16string(r->entries[0].formName), u"Invoice");
    // Too few ruled lines and other failures.
    for (auto c : {std::pair<int, int>{8, 0}, {1, 0}, {34, 3}}) {
        fp_->addFormCode = c.first;
        const O9ipPage q = page();
        ASSERT_EQ(run(q), 0);
        EXPECT_EQ(param(q, 0x2683), c.second) << c.first;
    }
    // Registration reported without a request has nothing to register.
    o9test::set_add_form_request(nullptr, 1);
    const O9ipPage q = page();
    EXPECT_EQ(run(q), 35);
    EXPECT_EQ(param(q, 0x2683), 3);
}

TEST_F(FormUnit, InitialisationFailureEndsTheWorkWithItsCode) {
    fp_->initializeCode = -5;
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 54);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_FALSE(formunit::LibraryInitialised());
    fp_->initializeCode = 0;
    EXPECT_EQ(run(page()), 0);
    EXPECT_TRUE(formunit::LibraryInitialised());
}

TEST_F(FormUnit, TurnedPageReachesTheLibraryUprightAndTheCopyIsFreed) {
    const O9ipPage p = page(300, 120, 80);
    o9test::set_param(p, -1, 0x2183, 0x102);  // 2 after the remainder by 256: a quarter turn
    const size_t before = o9test::live_blocks();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->lastImage.width, 80);
    EXPECT_EQ(fp_->lastImage.height, 120);
    EXPECT_EQ(o9test::live_blocks(), before + 1);
    // An orientation the host cannot turn ends the work, results still written.
    o9test::set_param(p, -1, 0x2183, 9);
    EXPECT_EQ(run(p), 54);
    EXPECT_EQ(param(p, 0x2483), -1);
}

TEST_F(FormUnit, PageWithoutOrientationCodeIsTakenAsItIs) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    fp_->judge = 0;
    const O9ipPage p = make_page(page_info(0), 24, 120, 80, 300);  // no 0x2183
    const size_t before = o9test::live_blocks();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->getTagCalls, 1);
    EXPECT_EQ(fp_->lastImage.width, 120);
    EXPECT_EQ(fp_->lastImage.height, 80);
    EXPECT_NE(param(p, 0x2983), -1);
    EXPECT_EQ(o9test::live_blocks(), before + 1);  // the result record; no turned copy
    bool logged = false;
    for (const std::string& line : o9test::log_lines())
        logged = logged || line.find("[Orientation] Dir=0") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(FormUnit, LibraryHandlesAreLoggedAsOneHexNumber) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    ASSERT_EQ(run(page()), 0);
    formunit::O9ipIpunitTerminate_FormRecognition();
    int handles = 0;
    for (const std::string& line : o9test::log_lines()) {
        const size_t at = line.find("handle=0x");
        if (at == std::string::npos) continue;
        ++handles;
        const std::string digits = line.substr(at + 9, 2 * sizeof(void*));
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
        EXPECT_EQ(line.find("0x0x"), std::string::npos) << line;
    }
    EXPECT_EQ(handles, 2);  // loaded and unloaded
}

TEST_F(FormUnit, DeleteFormIdChecksTheIdAndReleasesTheLibraryButNotTheLock) {
    EXPECT_EQ(formunit::TagExtDeleteFormID(-1), 35);
    EXPECT_EQ(fp_->deleteCalls, 0);
    fp_->deleteCode = 0;
    EXPECT_EQ(formunit::TagExtDeleteFormID(4), 0);
    EXPECT_EQ(fp_->deleteCalls, 1);
    EXPECT_EQ(fp_->lastDeleteId, 4);
    EXPECT_EQ(fp_->lastContext.page, 0u);
    EXPECT_EQ(fp_->finalizeCalls, 1);
    EXPECT_FALSE(formunit::LibraryLoaded());
    EXPECT_TRUE(formunit::g_module.has_lock());
    // Without a dictionary the delete fails with the library's 1.
    fp_->initializeCode = 1;
    EXPECT_EQ(formunit::TagExtDeleteFormID(2), 1);
    EXPECT_EQ(fp_->deleteCalls, 1);
    EXPECT_FALSE(formunit::LibraryLoaded());
    // Pages still run after a delete.
    fp_->initializeCode = 0;
    EXPECT_EQ(run(page()), 0);
    plat::module_set_load_failure("FieldPicker", true);
    formunit::O9ipIpunitTerminate_FormRecognition();
    EXPECT_EQ(formunit::TagExtDeleteFormID(2), 55);
}

TEST(FormUuid, ParsesTheCanonicalTextOnly) {
    uint8_t g[16];
    EXPECT_TRUE(formunit::ParseUuid("00112233-4455-6677-8899-AABBCCDDEEFF", g));
    const uint8_t want[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(g, want, 16), 0);
    for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEF", "00112233-4455-6677-8899-AABBCCDDEEFF0",
                            "0011223304455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEFG"}) {
        EXPECT_FALSE(formunit::ParseUuid(bad, g)) << bad;
        EXPECT_EQ(g[0] | g[15], 0) << bad;
    }
    EXPECT_FALSE(formunit::ParseUuid(nullptr, g));
}

}  // namespace
