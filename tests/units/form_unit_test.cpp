// The form-recognition unit, linked in, with the form recognition library beside it in its
// folder: pages and forms are drawn, the dictionary starts empty in a fresh folder and is
// made by registering pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FormRecognition.h"
#include "O9ipCommonTest.h"
#include "form_pages.h"
#include "unit_pages.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace fs = std::filesystem;

namespace {

using formtest::FormCanvas;
using unittest::blank_form_layout;
using unittest::form_layout;
using unittest::form_page;
using unittest::make_page;
using unittest::page_info;
using unittest::unknown_form_layout;

const int8_t kStream0 = 0;

class FormUnit : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        o9test::reset();
        folder_ = std::make_unique<unittest::PluginFolder>(root());
        folder_->link(testsupport::from_program_folder(FIELDPICKER_LIB), "libFieldPicker.so");
        formunit::AttachModule(folder_->windows + "\\O9ipFormRecognition.o9u");
        IpunitInfo info{};
        info.size = sizeof(IpunitInfo);
        ASSERT_EQ(formunit::IpunitInit(&info), 0);
        o9test::set_unit_param(46, 0x2E001, 1);
        o9test::set_unit_param(46, 0x2E004, 3);
        dictionary_ = root() + "/dictionary";
        use_dictionary(dictionary_);
    }
    void TearDown() override {
        formunit::O9ipIpunitTerminate_FormRecognition();
        plat::module_clear_failures();
        RootedTest::TearDown();
    }

    static void use_dictionary(const std::string& linuxFolder) {
        fs::create_directories(linuxFolder);
        o9test::set_auto_profile_path(plat::unmap_path(linuxFolder));
    }
    // Settings of the library, read when it is initialised.
    void library_settings(const std::string& text) const {
        std::ofstream(folder_->linux + "/FieldPicker.ini") << "[Common]\r\n" << text;
    }
    int32_t run(O9ipPage p) { return formunit::O9ipIpunitProcess_FormRecognition(1, p, nullptr, &kStream0); }
    static int32_t param(O9ipPage p, uint32_t id) {
        int32_t v = 0x7777;
        return o9test::get_param(p, -1, id, &v) ? v : 0x7777;  // 0x7777: never written
    }
    static const AutoProfileEntry* entry(O9ipPage p) {
        const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
        return r ? &r->entries[0] : nullptr;
    }
    static void request(const char16_t* formName, int32_t profile, int mode = 1) {
        AddFormRequest r{};
        r.tagFlag = 1;
        r.profileNumber = profile;
        r.colourId = 9;  // the page's colour id replaces it
        for (size_t i = 0; formName[i]; ++i) r.formName[i] = formName[i];
        const char16_t profileName[] = u"Profile";
        std::copy(profileName, profileName + 7, r.profileName);
        o9test::set_add_form_request(&r, mode);
    }
    // Registers layout k at 300 dpi from a page of `colourMode`; recognition mode afterwards.
    void register_form(int k, const char16_t* name, int32_t profile, uint32_t colourMode = 16) {
        request(name, profile);
        const O9ipPage p = form_page(form_layout(k), 300, colourMode);
        ASSERT_EQ(run(p), 0);
        ASSERT_EQ(param(p, 0x2683), 0);
        ASSERT_NE(entry(p), nullptr);
        std::memcpy(guid_, entry(p)->guid, 16);
        o9test::set_add_form_request(nullptr, 0);
    }
    static size_t lines_with(const std::string& text) {
        const auto lines = o9test::log_lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Lines of the library's own log holding `text`.
    static size_t library_log_lines_with(const std::string& text) {
        std::ifstream in(plat::local_appdata_folder() + "/Omnix/FieldPicker/FieldPicker.log");
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string form_file() const { return dictionary_ + "/AP_Form.dic"; }
    static void expect_no_result(O9ipPage p) {
        EXPECT_EQ(param(p, 0x2283), -2);
        EXPECT_EQ(param(p, 0x2383), -2);
        EXPECT_EQ(param(p, 0x2483), -1);
    }

    std::unique_ptr<unittest::PluginFolder> folder_;
    std::string dictionary_;
    uint8_t guid_[16] = {};  // the last registered form's
};

// Layout 0 with seven more rules across it: still form 0, but with a certainty near 0.56.
FormCanvas crowded_layout() {
    FormCanvas c = form_layout(0);
    for (int i = 0; i < 7; ++i) c.hrule(100, 1420, 195 + i * 140, 2);
    return c;
}

TEST_F(FormUnit, SwitchedOffWithoutRequestWritesNoResult) {
    o9test::set_unit_param(46, 0x2E001, 0);
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 1);
    EXPECT_EQ(param(p, 0x2283), -2);
    EXPECT_EQ(param(p, 0x2383), -2);
    EXPECT_EQ(param(p, 0x2483), -1);
    EXPECT_EQ(param(p, 0x2983), 0x7777);
    EXPECT_FALSE(formunit::LibraryLoaded());
    EXPECT_FALSE(fs::exists(dictionary_ + "/extracttitle_keyword.dic"));
    // A registration request runs whatever the switch says.
    request(u"Invoice", 12);
    const O9ipPage q = form_page(form_layout(0), 300);
    EXPECT_EQ(run(q), 0);
    EXPECT_EQ(param(q, 0x2683), 0);
    EXPECT_EQ(param(q, 0x2483), 0);
    EXPECT_TRUE(fs::exists(form_file()));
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

TEST_F(FormUnit, RecognisedFormGoesIntoThePageParametersAndTheResultRecord) {
    // Registered from a colour page (colour id 2); recognised from a grey one.
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Form", 7, 16));
    EXPECT_TRUE(fs::exists(form_file()));
    const O9ipPage p = form_page(form_layout(0, 1.0, 20), 300, 8);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2283), 2);
    EXPECT_EQ(param(p, 0x2383), 7);
    EXPECT_EQ(param(p, 0x2483), 0);
    EXPECT_EQ(param(p, 0x2983), 0);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    EXPECT_EQ(param(p, 0x2783), 1);
    const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 1112u);
    EXPECT_EQ(r->flag, 1);
    EXPECT_FALSE(std::all_of(guid_, guid_ + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(r->entries[0].guid, guid_, 16), 0);
    EXPECT_EQ(std::u16string(r->entries[0].formName), u"Form");
    EXPECT_EQ(std::u16string(r->entries[0].profileName), u"Profile");
    EXPECT_EQ(testsupport::copy_of(r->entries[0].profileNumber), 7);
    EXPECT_EQ(r->entries[0].valid, 1);
    const uint8_t* second = reinterpret_cast<const uint8_t*>(&r->entries[1]);
    EXPECT_TRUE(std::all_of(second, second + sizeof(AutoProfileEntry), [](uint8_t b) { return b == 0; }));
}

TEST_F(FormUnit, RecognitionOutcomeByPageAndValidity) {
    // The band just below the certainty of a sure match is widened, so that the crowded
    // page (about 0.56) falls in it and the clean one (1.0) above it.
    library_settings("VELQ_SliceRate=1000\r\n");
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Seven", 7));
    ASSERT_NO_FATAL_FAILURE(register_form(1, u"No profile", -1));
    enum Page { kClean0, kCrowded0, kClean1, kUnknown, kBlank };
    const struct {
        Page page;
        int check;  // the host's profile-enable answer for profile 7
        int want2983, want2383;
    } table[] = {{kClean0, 0, 0, 7},        {kClean0, 1, 1, -2},   {kClean1, 0, 1, -2},   {kCrowded0, 0, 2, 7},
                 {kCrowded0, 0x10000, 2, 7}, {kCrowded0, 1, 1, -2}, {kUnknown, 0, 1, -2}, {kBlank, 0, 1, -2}};
    for (const auto& c : table) {
        SCOPED_TRACE(int(c.page) * 100 + c.check);
        o9test::set_profile_answer(7, c.check);
        const FormCanvas canvas = c.page == kClean0     ? form_layout(0)
                                  : c.page == kCrowded0 ? crowded_layout()
                                  : c.page == kClean1   ? form_layout(1)
                                  : c.page == kUnknown  ? unknown_form_layout()
                                                        : blank_form_layout();
        const O9ipPage p = form_page(canvas, 300);
        ASSERT_EQ(run(p), 0);
        EXPECT_EQ(param(p, 0x2983), c.want2983);
        EXPECT_EQ(param(p, 0x2383), c.want2383);
        EXPECT_EQ(entry(p)->valid, c.want2383 >= 0 ? 1 : 0);
    }
}

// The same sheet scanned at other resolutions: resampled to 100, 200 or 300 dpi, it is still
// the registered form, and the resampled copy is freed. The library's paper-size check is on,
// so a page handed over at a resolution it does not expect would not pass as the form.
TEST_F(FormUnit, PagesOfOtherResolutionsAreResampledAndRecognised) {
    library_settings("PaperSizeMarginPC=10\r\n");
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Invoice", 12));
    ASSERT_NO_FATAL_FAILURE(register_form(1, u"Order", 5));
    for (int k : {0, 1})
        for (int dpi : {400, 250, 150, 600, 100, 200}) {
            SCOPED_TRACE(k * 1000 + dpi);
            const O9ipPage p = form_page(form_layout(k, dpi / 300.0), dpi);
            const size_t before = o9test::live_blocks();
            ASSERT_EQ(run(p), 0);
            EXPECT_EQ(param(p, 0x2483), k);
            EXPECT_EQ(o9test::live_blocks(), before + 1);  // the result record only
        }
}

// The unit's sensitivity (1 to 5, else 3) reaches the library as its certainty thresholds:
// with these settings the crowded page (about 0.56) is in the band below a sure match at
// 4 and 5 only. The library logs under the page it was handed.
TEST_F(FormUnit, SensitivityAndPageReachTheLibrary) {
    library_settings("FormCertaintySlice=0.2\r\n");
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Invoice", 12));
    for (auto c : {std::pair<int, int>{5, 2}, {4, 2}, {3, 0}, {1, 0}, {0, 0}, {6, 0}}) {
        o9test::set_unit_param(46, 0x2E004, c.first);
        const O9ipPage p = form_page(crowded_layout(), 300);
        ASSERT_EQ(run(p), 0);
        EXPECT_EQ(param(p, 0x2983), c.second) << c.first;
        EXPECT_EQ(param(p, 0x2483), 0) << c.first;
        char page[16];
        std::snprintf(page, sizeof page, "0x%08X:", unsigned(p));
        EXPECT_GT(library_log_lines_with(page), 0u) << c.first;
    }
}

TEST_F(FormUnit, MissingLibraryGives55AndNoResult) {
    plat::module_set_load_failure("FieldPicker", true);
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 55);
    expect_no_result(p);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    request(u"Invoice", 12);
    const O9ipPage q = form_page(form_layout(0), 300);
    EXPECT_EQ(run(q), 55);
    EXPECT_EQ(param(q, 0x2683), 3);
    EXPECT_EQ(param(q, 0x2983), -1);
    EXPECT_FALSE(fs::exists(form_file()));
}

TEST_F(FormUnit, MissingEntryGives60AndReleasesTheLibrary) {
    plat::module_set_proc_failure("FieldPicker", "V7kTagExt_DeleteDicItem", true);
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 60);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_FALSE(formunit::LibraryLoaded());
}

TEST_F(FormUnit, WithoutDictionaryModeZeroSkipsTheLibrary) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    EXPECT_EQ(library_log_lines_with("in  - V7kTagExt_Initialize"), 1u);
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), 0u);
    EXPECT_EQ(param(p, 0x2983), 1);
    expect_no_result(p);
    const AutoProfileEntry* e = entry(p);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::all_of(e->guid, e->guid + 16, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(e->valid, 0);
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_EQ(library_log_lines_with("in  - V7kTagExt_Initialize"), 1u);  // once per load
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), 0u);
}

TEST_F(FormUnit, NoDictionaryFlagEndsWithARegistrationOrADictionaryRead) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    // A rejected registration (a page without rules) leaves the dictionary empty; a
    // registered form ends the flag.
    request(u"Blank", 3);
    const O9ipPage blank = form_page(blank_form_layout(), 300);
    EXPECT_EQ(run(blank), 0);
    EXPECT_EQ(param(blank, 0x2683), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    request(u"Invoice", 12);
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_FALSE(formunit::NoDictionary());
    o9test::set_add_form_request(nullptr, 0);
    const size_t calls = lines_with("FormRecognition_V7kTagExt_GetTag");
    const O9ipPage p = form_page(form_layout(0), 300);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), calls + 1);
    EXPECT_EQ(param(p, 0x2483), 0);
    // Loaded again on an empty folder, then on the one with both dictionaries: the flag of
    // the earlier load is gone and the form is recognised.
    formunit::O9ipIpunitTerminate_FormRecognition();
    use_dictionary(root() + "/empty");
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_TRUE(formunit::NoDictionary());
    formunit::O9ipIpunitTerminate_FormRecognition();
    use_dictionary(dictionary_);
    const O9ipPage again = form_page(form_layout(0), 300);
    EXPECT_EQ(run(again), 0);
    EXPECT_FALSE(formunit::NoDictionary());
    EXPECT_EQ(param(again, 0x2483), 0);
    EXPECT_EQ(param(again, 0x2983), 0);
}

TEST_F(FormUnit, AddRecognitionOfAPageClearsTheNoDictionaryFlag) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    // Empty dictionary: the library finds no form, judge 0, "can be added".
    o9test::set_add_form_request(nullptr, 2);
    const O9ipPage p = form_page(form_layout(0), 300, 4);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), 1u);
    EXPECT_EQ(param(p, 0x2583), 0);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    expect_no_result(p);
    EXPECT_FALSE(formunit::NoDictionary());
    // Recognition calls the library again.
    o9test::set_add_form_request(nullptr, 0);
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), 2u);
    // A known page (2) takes the page's colour id; a page without rules gives 1.
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Invoice", 12, 16));
    o9test::set_add_form_request(nullptr, 2);
    const O9ipPage known = form_page(form_layout(0), 300, 4);
    ASSERT_EQ(run(known), 0);
    EXPECT_EQ(param(known, 0x2583), 2);
    EXPECT_EQ(param(known, 0x2283), 0);
    EXPECT_EQ(param(known, 0x2383), 12);
    EXPECT_EQ(param(known, 0x2483), 0);
    const O9ipPage blank = form_page(blank_form_layout(), 300);
    ASSERT_EQ(run(blank), 0);
    EXPECT_EQ(param(blank, 0x2583), 1);
    const O9ipPage fresh = form_page(unknown_form_layout(), 300);
    ASSERT_EQ(run(fresh), 0);
    EXPECT_EQ(param(fresh, 0x2583), 0);
}

TEST_F(FormUnit, RegistrationReportsTheVerdict) {
    request(u"Invoice", 12);
    const O9ipPage p = form_page(form_layout(0), 300, 16);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2683), 0);
    EXPECT_EQ(param(p, 0x2983), -1);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2483), 0);
    EXPECT_EQ(param(p, 0x2383), 12);
    EXPECT_EQ(param(p, 0x2283), 2);  // the page's colour id replaced the request's 9
    const AutoProfileEntry* added = entry(p);
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(std::all_of(added->guid, added->guid + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::u16string(added->formName), u"Invoice");
    // The library kept what the request said: the form comes back with it.
    uint8_t guid[16];
    std::memcpy(guid, added->guid, 16);
    o9test::set_add_form_request(nullptr, 0);
    const O9ipPage back = form_page(form_layout(0), 300, 8);
    ASSERT_EQ(run(back), 0);
    EXPECT_EQ(std::memcmp(entry(back)->guid, guid, 16), 0);
    EXPECT_EQ(param(back, 0x2283), 2);
    EXPECT_EQ(param(back, 0x2383), 12);
    EXPECT_EQ(std::u16string(entry(back)->formName), u"Invoice");
    // A page without rules is rejected (0); a dictionary that cannot be written fails (3).
    request(u"Order", 5);
    const O9ipPage blank = form_page(blank_form_layout(), 300);
    ASSERT_EQ(run(blank), 0);
    EXPECT_EQ(param(blank, 0x2683), 0);
    EXPECT_EQ(param(blank, 0x2483), -1);
    fs::create_directories(form_file() + ".new");
    const O9ipPage unwritable = form_page(form_layout(1), 300);
    ASSERT_EQ(run(unwritable), 0);
    EXPECT_EQ(param(unwritable, 0x2683), 3);
    fs::remove(form_file() + ".new");
    // Past the registration limit of the settings: rejected (0).
    formunit::O9ipIpunitTerminate_FormRecognition();
    library_settings("MaxResistrationForms=1\r\n");
    const O9ipPage full = form_page(form_layout(1), 300);
    ASSERT_EQ(run(full), 0);
    EXPECT_EQ(param(full, 0x2683), 0);
    EXPECT_EQ(param(full, 0x2483), -1);
    // Registration reported without a request has nothing to register.
    o9test::set_add_form_request(nullptr, 1);
    const O9ipPage q = form_page(form_layout(1), 300);
    EXPECT_EQ(run(q), 35);
    EXPECT_EQ(param(q, 0x2683), 3);
}

TEST_F(FormUnit, InitialisationFailureEndsTheWorkWithItsCode) {
    // A dictionary folder too long for the library's paths: its 130, no result.
    use_dictionary(root() + "/" + std::string(240, 'd'));
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 130);
    EXPECT_EQ(param(p, 0x2983), -1);
    expect_no_result(p);
    EXPECT_FALSE(formunit::LibraryInitialised());
    use_dictionary(dictionary_);
    EXPECT_EQ(run(form_page(form_layout(0), 300)), 0);
    EXPECT_TRUE(formunit::LibraryInitialised());
}

TEST_F(FormUnit, TurnedPageReachesTheLibraryUprightAndTheCopyIsFreed) {
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Invoice", 12));
    ASSERT_NO_FATAL_FAILURE(register_form(1, u"Order", 5));
    // Layout 1 fed sideways: taken as it lies it is not form 1.
    const O9ipPage asItLies = form_page(form_layout(1), 300, 16, true);
    ASSERT_EQ(run(asItLies), 0);
    EXPECT_NE(param(asItLies, 0x2483), 1);
    const O9ipPage p = form_page(form_layout(1), 300, 16, true);
    o9test::set_param(p, -1, 0x2183, 0x102);  // 2 after the remainder by 256: a quarter turn
    const size_t before = o9test::live_blocks();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2483), 1);
    EXPECT_EQ(param(p, 0x2983), 0);
    EXPECT_EQ(o9test::live_blocks(), before + 1);  // the result record only
    // An orientation the host cannot turn ends the work, results still written.
    o9test::set_param(p, -1, 0x2183, 9);
    EXPECT_EQ(run(p), 54);
    EXPECT_EQ(param(p, 0x2483), -1);
}

TEST_F(FormUnit, PageWithoutOrientationCodeIsTakenAsItIs) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    ASSERT_NO_FATAL_FAILURE(register_form(1, u"Order", 5));
    int stride = 0;
    const FormCanvas c = form_layout(1);
    std::vector<uint8_t> pixels = c.bgr24(&stride);
    const PageInfo info = page_info(0);
    const O9ipPage p = o9test::create_page(&info);
    o9test::set_image(p, 0, 24, c.width(), c.height(), 300, pixels.data(), stride);  // no 0x2183
    const size_t before = o9test::live_blocks();
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2483), 0);
    EXPECT_EQ(param(p, 0x2983), 0);
    EXPECT_EQ(o9test::live_blocks(), before + 1);  // the result record; no turned copy
    EXPECT_EQ(lines_with("[Orientation] Dir=0"), 1u);
}

TEST_F(FormUnit, LibraryHandlesAreLoggedAsOneHexNumber) {
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);
    ASSERT_EQ(run(form_page(form_layout(0), 300)), 0);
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
    EXPECT_FALSE(formunit::LibraryLoaded());
    ASSERT_NO_FATAL_FAILURE(register_form(0, u"Invoice", 12));
    EXPECT_EQ(formunit::TagExtDeleteFormID(4), 36);  // no such form
    EXPECT_FALSE(formunit::LibraryLoaded());
    EXPECT_EQ(formunit::TagExtDeleteFormID(0), 0);
    EXPECT_FALSE(formunit::LibraryLoaded());
    EXPECT_FALSE(formunit::LibraryInitialised());
    EXPECT_TRUE(formunit::g_module.has_lock());
    // Pages still run after a delete: the form is gone.
    const O9ipPage p = form_page(form_layout(0), 300);
    EXPECT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2983), 1);
    expect_no_result(p);
    // Without a dictionary the delete fails with the library's 1.
    formunit::O9ipIpunitTerminate_FormRecognition();
    use_dictionary(root() + "/empty");
    EXPECT_EQ(formunit::TagExtDeleteFormID(0), 1);
    EXPECT_FALSE(formunit::LibraryLoaded());
    plat::module_set_load_failure("FieldPicker", true);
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
