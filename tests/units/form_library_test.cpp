// The form plug-in file against the form recognition library itself, both in one folder as
// the host installs them: the dictionary starts empty and is made by registering pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "O9ipCommonTest.h"
#include "O9ipIpunit.h"
#include "form_pages.h"
#include "unit_pages.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace fs = std::filesystem;
using formtest::FormCanvas;

namespace {

const int8_t kStream0 = 0;
const uint32_t kPipeline[2] = {0, 1};

using unittest::form_layout;
using unittest::unknown_form_layout;

FormCanvas layout(int k, double scale = 1.0, int shift = 0) { return form_layout(k, scale, shift); }
FormCanvas unknown_layout() { return unknown_form_layout(); }

const double k200 = 200.0 / 300.0;

class FormUnitWithLibrary : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        o9test::reset();
        folder_ = std::make_unique<unittest::PluginFolder>(root());
        folder_->link(testsupport::from_program_folder(FORM_PLUGIN), "libO9ipFormRecognition.so");
        folder_->link(testsupport::from_program_folder(FIELDPICKER_LIB), "libFieldPicker.so");
        // The host's share library, which the unit loads by name for resampling.
        folder_->link(testsupport::from_program_folder(O9IPSHARE_LIB), "libO9ipShare.so");
        dictionary_ = root() + "/dictionary";
        fs::create_directories(dictionary_);
        o9test::set_auto_profile_path(plat::unmap_path(dictionary_));
        o9test::set_unit_param(46, 0x2E001, 1);
        o9test::set_unit_param(46, 0x2E004, 3);
        o9test::set_log_mask(O9LOG_ERROR | O9LOG_INFO);  // the library's image dumps stay off
        plugin_ = LoadLibraryA((folder_->windows + "\\O9ipFormRecognition.o9u").c_str());
        ASSERT_NE(plugin_, nullptr);
        auto init = plat::proc_cast<int32_t (*)(IpunitInfo*)>(GetProcAddress(plugin_, "O9ipIpunitInit"));
        deleteForm_ = plat::proc_cast<int32_t (*)(int32_t)>(GetProcAddress(plugin_, "TagExt_DeleteFormID"));
        ASSERT_NE(init, nullptr);
        ASSERT_NE(deleteForm_, nullptr);
        info_.size = sizeof(IpunitInfo);
        ASSERT_EQ(init(&info_), 0);
    }
    void TearDown() override {
        // The host ends the pipeline (the library is finalised) before it unloads the plug-in.
        if (plugin_) {
            info_.terminate();
            FreeLibrary(plugin_);
        }
        RootedTest::TearDown();
    }

    static O9ipPage page(const FormCanvas& c, int dpi, uint32_t colourMode = 16) {
        return unittest::form_page(c, dpi, colourMode);
    }
    int32_t run(O9ipPage p) { return info_.units[0].process(1, p, kPipeline, &kStream0); }
    static int32_t param(O9ipPage p, uint32_t id) {
        int32_t v = 0x7777;
        return o9test::get_param(p, -1, id, &v) ? v : 0x7777;  // 0x7777: never written
    }
    static const AutoProfileEntry* entry(O9ipPage p) {
        const auto* r = static_cast<const AutoProfileResult*>(o9test::get_struct(p, 0x1007F));
        return r ? &r->entries[0] : nullptr;
    }
    static void request(const char16_t* formName, int32_t profile, int32_t mode = 1) {
        AddFormRequest r{};
        r.tagFlag = 1;
        r.profileNumber = profile;
        r.colourId = 9;  // the page's colour id replaces it
        for (size_t i = 0; formName[i]; ++i) r.formName[i] = formName[i];
        const char16_t profileName[] = u"Profile";
        std::copy(profileName, profileName + 7, r.profileName);
        o9test::set_add_form_request(&r, mode);
    }
    static size_t lines_with(const std::string& text) {
        const auto lines = o9test::log_lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::string keyword_file() const { return dictionary_ + "/extracttitle_keyword.dic"; }
    std::string form_file() const { return dictionary_ + "/AP_Form.dic"; }
    // The page gave no result: the "no result" values and an invalid record entry.
    static void expect_no_result(O9ipPage p) {
        EXPECT_EQ(param(p, 0x2283), -2);
        EXPECT_EQ(param(p, 0x2383), -2);
        EXPECT_EQ(param(p, 0x2483), -1);
        const AutoProfileEntry* e = entry(p);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->valid, 0);
    }

    // Registers layout 0 as "Invoice" (profile 12, colour id 2) and layout 1 as "Order"
    // (profile 5, colour id 1), both drawn at 200 dpi, into the empty dictionary.
    void register_two() {
        request(u"Invoice", 12);
        const O9ipPage reg = page(layout(0, k200), 200, 16);
        ASSERT_EQ(run(reg), 0);
        EXPECT_EQ(param(reg, 0x2683), 0);
        EXPECT_EQ(param(reg, 0x2983), -1);
        EXPECT_EQ(param(reg, 0x2583), -1);
        EXPECT_EQ(param(reg, 0x2483), 0);
        EXPECT_EQ(param(reg, 0x2383), 12);
        EXPECT_EQ(param(reg, 0x2283), 2);
        const AutoProfileEntry* added = entry(reg);
        ASSERT_NE(added, nullptr);
        std::memcpy(guid_, added->guid, 16);
        EXPECT_FALSE(std::all_of(guid_, guid_ + 16, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(std::u16string(added->formName), u"Invoice");
        EXPECT_EQ(added->valid, 1);
        EXPECT_TRUE(fs::exists(form_file()));
        request(u"Order", 5);
        const O9ipPage reg2 = page(layout(1, k200), 200, 8);
        ASSERT_EQ(run(reg2), 0);
        EXPECT_EQ(param(reg2, 0x2683), 0);
        EXPECT_EQ(param(reg2, 0x2483), 1);
        EXPECT_EQ(param(reg2, 0x2283), 1);
        o9test::set_add_form_request(nullptr, 0);
    }

    std::unique_ptr<unittest::PluginFolder> folder_;
    std::string dictionary_;
    HMODULE plugin_ = nullptr;
    IpunitInfo info_{};
    int32_t (*deleteForm_)(int32_t) = nullptr;
    uint8_t guid_[16] = {};  // the first registered form's
};

TEST_F(FormUnitWithLibrary, EmptyDictionaryFolderTakesTheNoDictionaryPath) {
    // A deletion before any page: the library's initialisation code 1 is the deletion's.
    EXPECT_EQ(deleteForm_(0), 1);
    EXPECT_TRUE(fs::exists(keyword_file()));
    const O9ipPage p = page(layout(0), 300);
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(param(p, 0x2983), 1);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    expect_no_result(p);
    const uint8_t* guid = entry(p)->guid;
    EXPECT_TRUE(std::all_of(guid, guid + 16, [](uint8_t b) { return b == 0xFF; }));
    // The library was initialised in the folder (its code 1 made the keyword file only) but
    // not asked about the page.
    EXPECT_FALSE(fs::exists(form_file()));
    EXPECT_EQ(lines_with("FormRecognition_V7kTagExt_GetTag"), 0u);
    // Once a page has initialised the library, a deletion reaches the empty dictionary:
    // no such form.
    EXPECT_EQ(deleteForm_(0), 36);
    EXPECT_FALSE(fs::exists(form_file()));
    const O9ipPage q = page(layout(0), 300);
    ASSERT_EQ(run(q), 0);
    EXPECT_EQ(param(q, 0x2983), 1);
}

// Registration in the unit's registration mode, recognition in its recognition mode: the
// form's tag comes back through the page parameters and the result record.
TEST_F(FormUnitWithLibrary, RegisteredPageIsRecognisedWithItsTag) {
    ASSERT_NO_FATAL_FAILURE(register_two());
    // The first layout, moved by 20 px and drawn at 250 dpi (the unit resamples it to 200).
    const O9ipPage p = page(layout(0, 250.0 / 300.0, 20), 250);
    ASSERT_EQ(run(p), 0);
    const int32_t outcome = param(p, 0x2983);
    EXPECT_TRUE(outcome == 0 || outcome == 2) << outcome;  // known form, above or in the band
    EXPECT_EQ(param(p, 0x2483), 0);
    EXPECT_EQ(param(p, 0x2383), 12);
    EXPECT_EQ(param(p, 0x2283), 2);
    EXPECT_EQ(param(p, 0x2583), -1);
    EXPECT_EQ(param(p, 0x2683), -1);
    const AutoProfileEntry* e = entry(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::memcmp(e->guid, guid_, 16), 0);
    EXPECT_EQ(std::u16string(e->formName), u"Invoice");
    EXPECT_EQ(std::u16string(e->profileName), u"Profile");
    EXPECT_EQ(testsupport::copy_of(e->profileNumber), 12);
    EXPECT_EQ(e->valid, 1);
    // The second layout gives the second form; an unknown layout no result.
    const O9ipPage p2 = page(layout(1, k200), 200);
    ASSERT_EQ(run(p2), 0);
    EXPECT_EQ(param(p2, 0x2483), 1);
    EXPECT_EQ(param(p2, 0x2383), 5);
    EXPECT_EQ(param(p2, 0x2283), 1);
    EXPECT_EQ(std::u16string(entry(p2)->formName), u"Order");
    const O9ipPage other = page(unknown_layout(), 300);
    ASSERT_EQ(run(other), 0);
    EXPECT_EQ(param(other, 0x2983), 1);
    expect_no_result(other);
}

TEST_F(FormUnitWithLibrary, AddRecognitionAndDeletionOfRegisteredForms) {
    ASSERT_NO_FATAL_FAILURE(register_two());
    // Add recognition: a registered layout is known (2), an unknown one can be added (0).
    o9test::set_add_form_request(nullptr, 2);
    const O9ipPage known = page(layout(0, k200), 200);
    ASSERT_EQ(run(known), 0);
    EXPECT_EQ(param(known, 0x2583), 2);
    EXPECT_EQ(param(known, 0x2983), -1);
    EXPECT_EQ(param(known, 0x2683), -1);
    const O9ipPage fresh = page(unknown_layout(), 300);
    ASSERT_EQ(run(fresh), 0);
    EXPECT_EQ(param(fresh, 0x2583), 0);

    // Deleting the first form moves the second to index 0; an index past the end gives the
    // library's 36. Each deletion releases the library; the next page initialises it again.
    EXPECT_EQ(deleteForm_(0), 0);
    EXPECT_EQ(deleteForm_(1), 36);
    o9test::set_add_form_request(nullptr, 0);
    const O9ipPage second = page(layout(1, k200), 200);
    ASSERT_EQ(run(second), 0);
    EXPECT_EQ(param(second, 0x2483), 0);
    EXPECT_EQ(param(second, 0x2383), 5);
    EXPECT_EQ(std::u16string(entry(second)->formName), u"Order");
    // With the last form deleted, the first layout is no longer known.
    EXPECT_EQ(deleteForm_(0), 0);
    const O9ipPage gone = page(layout(0, k200), 200);
    ASSERT_EQ(run(gone), 0);
    EXPECT_EQ(param(gone, 0x2983), 1);
    expect_no_result(gone);
}


}  // namespace
