// The form-recognition unit against a stand-in of the form recognition library, for what
// the real library cannot be made to show: the arguments it is handed, and answers and
// failures it never gives for a drawn page (judges outside its set, a negative
// initialisation code, out of memory). Everything else runs against the real library in
// form_unit_test.cpp.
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

class FormUnitFake : public testsupport::RootedTest {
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

TEST_F(FormUnitFake, ResolutionReachesTheLibraryAsOneHundredTwoOrThreeHundred) {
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

TEST_F(FormUnitFake, RecognitionHandsOverModeSensitivityPageAndFolder) {
    const O9ipPage p = page(300, 120, 80, 16);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->initializeCalls, 1);
    EXPECT_STREQ(fp_->lastFolder, "C:\\dictionaries");
    EXPECT_EQ(fp_->getTagCalls, 1);
    EXPECT_EQ(fp_->lastMode, 1);
    EXPECT_EQ(fp_->lastSensitivity, 2);
    EXPECT_EQ(fp_->lastContext.page, p);
    // Sensitivity outside 1 to 5 is the middle one; add recognition asks in mode 0.
    for (auto c : {std::pair<int, int>{1, 0}, {5, 4}, {0, 2}, {6, 2}}) {
        o9test::set_unit_param(46, 0x2E004, c.first);
        ASSERT_EQ(run(page()), 0);
        EXPECT_EQ(fp_->lastSensitivity, c.second) << c.first;
    }
    o9test::set_add_form_request(nullptr, 2);
    ASSERT_EQ(run(page()), 0);
    EXPECT_EQ(fp_->lastMode, 0);
}

TEST_F(FormUnitFake, RegistrationHandsTheRequestToTheLibrary) {
    o9test::set_unit_param(46, 0x2E001, 0);  // a request runs whatever the switch says
    request(1, u"Invoice");
    const O9ipPage p = page(300, 120, 80, 16);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(fp_->addFormCalls, 1);
    EXPECT_EQ(fp_->getTagCalls, 0);
    EXPECT_EQ(std::u16string(fp_->lastAddFormName), u"Invoice");
    EXPECT_EQ(fp_->lastAddColour, 2);  // the page's colour id replaces the request's
    EXPECT_EQ(fp_->lastAddProfile, 12);
    EXPECT_EQ(fp_->lastAddFlag, 1);
    EXPECT_EQ(fp_->lastContext.page, p);
}

TEST_F(FormUnitFake, DeletionHandsOverTheIdAndFinalisesTheLibrary) {
    EXPECT_EQ(formunit::TagExtDeleteFormID(-1), 35);
    EXPECT_EQ(fp_->initializeCalls, 0);
    EXPECT_EQ(fp_->deleteCalls, 0);
    EXPECT_EQ(formunit::TagExtDeleteFormID(4), 0);
    EXPECT_EQ(fp_->deleteCalls, 1);
    EXPECT_EQ(fp_->lastDeleteId, 4);
    EXPECT_EQ(fp_->lastContext.page, 0u);
    EXPECT_EQ(fp_->finalizeCalls, 1);
    EXPECT_FALSE(formunit::LibraryLoaded());
}

// Answers outside what the library gives for a page: no outcome (-1) where the tables
// name none, 3 for a failed registration, 54 for a negative code.
TEST_F(FormUnitFake, AnswersOutsideTheLibrarysSet) {
    fp_->judge = 5;
    const O9ipPage p = page();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2383), 7);
    fp_->judge = 0;
    fp_->getTagCode = 36;  // an error code: judge 1, no outcome
    const O9ipPage e = page();
    ASSERT_EQ(run(e), 0);
    EXPECT_EQ(param(e, 0x2983), -1);
    fp_->getTagCode = 0;
    // Add recognition never sees judge 21 from the library.
    o9test::set_add_form_request(nullptr, 2);
    fp_->judge = 21;
    const O9ipPage q = page();
    ASSERT_EQ(run(q), 0);
    EXPECT_EQ(param(q, 0x2583), -1);
    // Out of memory in registration.
    request(1);
    fp_->addFormCode = 34;
    const O9ipPage r = page();
    ASSERT_EQ(run(r), 0);
    EXPECT_EQ(param(r, 0x2683), 3);
}

TEST_F(FormUnitFake, NegativeInitialisationCodeEndsTheWorkWith54) {
    fp_->initializeCode = -5;
    const O9ipPage p = page();
    EXPECT_EQ(run(p), 54);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2483), -1);
    EXPECT_FALSE(formunit::LibraryInitialised());
    fp_->initializeCode = 0;
    EXPECT_EQ(run(page()), 0);
    EXPECT_TRUE(formunit::LibraryInitialised());
    EXPECT_EQ(fp_->initializeCalls, 2);
}

}  // namespace
