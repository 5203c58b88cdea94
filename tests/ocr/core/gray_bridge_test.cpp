// The grey recogniser's load and unload through the extended exports, on the stubs of its
// two libraries.
#include "engine_test_support.h"
#include "ui/ui.h"

namespace enginetest {
namespace {

typedef ocr_status(WINAPI* init_ex_fn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef ocr_status(WINAPI* end_ex_fn)();

// Message box records outlive a test, so they are cleared on the way in and on the way out.
class GrayBridge : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plat::ui_clear_message_boxes();
    }
    void TearDown() override {
        plat::ui_clear_message_boxes();
        EngineTest::TearDown();
    }
    // Five different values let the stub's log show which ones reach the classifier: 7, 8 and 9
    // do, 1 and 2 do not.
    ocr_status init_ex() { return folder().entry<init_ex_fn>("zuvo_ocr_init_ex")(7, 8, 9, 1, 2); }
    ocr_status end_ex() { return folder().entry<end_ex_fn>("zuvo_ocr_end_ex")(); }
    // After the engine and the test let go, whether a library is still mapped.
    bool still_loaded(const std::string& windowsPath) {
        // Drops the test's own references first, so a handle found afterwards can only come from a
        // load that was not undone. The path has to be worked out before this call.
        folder_.reset();
        return GetModuleHandleA(windowsPath.c_str()) != nullptr;
    }
};

// With both libraries absent the code is the one for DualEigen1, and the code for ImageBase
// appears once DualEigen1 is there. Neither case shows a message box.
TEST_F(GrayBridge, MissingLibrariesAnswerTheirCodesAndLeaveNothingLoaded) {
    struct {
        std::vector<Beside> beside;
        ocr_status expected;
    } cases[] = {{{}, 0x10016u}, {{dualeigen()}, 0x10017u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_NE(open(c.beside), nullptr);
        EXPECT_EQ(init_ex(), c.expected);
        EXPECT_TRUE(plat::ui_message_boxes().empty());
        std::string path = folder().windows_path("DualEigen1.dll");
        EXPECT_FALSE(still_loaded(path));
    }
}

TEST_F(GrayBridge, LoadStartsTheClassifierWithTheFirstThreeWordsAndEndReleasesIt) {
    ASSERT_NE(open({dualeigen(), imagebase()}), nullptr);
    EXPECT_EQ(end_ex(), 0u);  // nothing loaded yet
    EXPECT_EQ(init_ex(), 0u);
    EXPECT_EQ(folder().stub_log("DualEigen1.dll"), "init_MQDF(7,8,9)");
    // The log must show release between the two starts, so the classifier is never started twice
    // in a row.
    EXPECT_EQ(init_ex(), 0u);  // a second load first unloads
    EXPECT_EQ(folder().stub_log("DualEigen1.dll"), "init_MQDF(7,8,9),release,init_MQDF(7,8,9)");
    EXPECT_EQ(end_ex(), 0u);
    EXPECT_EQ(folder().stub_log("DualEigen1.dll"), "init_MQDF(7,8,9),release,init_MQDF(7,8,9),release");
    EXPECT_TRUE(plat::ui_message_boxes().empty());
}

// An entry absent from ImageBase is the case that tells the user with a message box; the status
// 0x10000 alone does not set it apart from the silent failures tested below.
TEST_F(GrayBridge, ImageBaseWithoutAnEntryShowsTheBoxAndFreesBoth) {
    ASSERT_NE(open({dualeigen(), imagebase()}), nullptr);
    plat::module_set_proc_failure("ImageBase", "StrokeGeneration", true);
    EXPECT_EQ(init_ex(), 0x10000u);
    std::vector<plat::MessageBoxRecord> boxes = plat::ui_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "ImageBase.dll loaded ok, but API not found!");
    EXPECT_EQ(boxes[0].caption, "API not found!");
    // The classifier never started, so it is not released either.
    EXPECT_EQ(folder().stub_log("DualEigen1.dll"), "");
    std::string dual = folder().windows_path("DualEigen1.dll"), image = folder().windows_path("ImageBase.dll");
    folder_.reset();
    EXPECT_EQ(GetModuleHandleA(dual.c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleA(image.c_str()), nullptr);
}

TEST_F(GrayBridge, RefusedStartOrMissingClassifierEntryIsSilent) {
    struct {
        const char* missing;  // entry of DualEigen1 taken away, or null: init_MQDF answers 0
    } cases[] = {{nullptr}, {"recogonechar_graybin1"}, {"release"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "refused");
        ASSERT_NE(open({dualeigen(), imagebase()}), nullptr);
        if (c.missing)
            plat::module_set_proc_failure("DualEigen1", c.missing, true);
        else
            folder().stub_answer("DualEigen1.dll", "init_MQDF", 0);
        EXPECT_EQ(init_ex(), 0x10000u);
        EXPECT_TRUE(plat::ui_message_boxes().empty());
        // The log stays empty even when just release is absent: the entries are looked up before
        // init_MQDF runs, so the classifier does not start without a way to end it.
        EXPECT_EQ(folder().stub_log("DualEigen1.dll"), c.missing ? "" : "init_MQDF(7,8,9)");
        std::string path = folder().windows_path("DualEigen1.dll");
        EXPECT_FALSE(still_loaded(path));
        // TearDown runs after the whole loop, so a blocked entry would otherwise carry over into
        // the next case.
        plat::module_clear_failures();
    }
}

}  // namespace
}  // namespace enginetest
