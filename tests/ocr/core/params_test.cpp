/*
 * Checks the engine's named parameters and its profiler from outside: values go in as strings
 * through an exported setter, and a probe object reads back what the engine holds. The parameter
 * tests cover conversion, refused input and the return to defaults at initialisation. The profiler
 * tests build on the same fixture, switch profiling on through a parameter and compare run counts
 * with the CSV file that is written.
 */
#include <cstdio>

#include "engine_test_support.h"
#include "win32/files.h"

namespace enginetest {
namespace {

class Params : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        p = open(runtime());
        // A fatal failure during set-up makes the test framework skip the test body, so the bodies
        // use p without checking it.
        ASSERT_NE(p, nullptr);
        set = folder().entry<zuvo_ocr_set_engine_param_fn>("zuvo_ocr_set_engine_param");
    }
    const OcrcoreProbe* p = nullptr;
    zuvo_ocr_set_engine_param_fn set = nullptr;
};

TEST_F(Params, ValuesAreReadAsTheirKinds) {
    EXPECT_EQ(p->UseThread(), 0);
    EXPECT_EQ(set("UseThread", "TRUE"), 0);
    EXPECT_EQ(p->UseThread(), 1);
    // Status 0 means the value was taken, not that it counts as true: "1" replaces the TRUE set
    // before and reads as 0.
    EXPECT_EQ(set("UseThread", "1"), 0);
    EXPECT_EQ(p->UseThread(), 0);
    EXPECT_EQ(set("UseThread", "true"), 0);
    EXPECT_NE(set("UseThread", ""), 0);  // reset to the default
    EXPECT_EQ(p->UseThread(), 0);
    EXPECT_EQ(set("RecognizeHandText", "no"), 0);
    EXPECT_EQ(p->RecognizeHandText(), 0);
    // Null restores the default just as the empty string does, here 1, and the status is non-zero
    // although the value changes.
    EXPECT_NE(set("RecognizeHandText", nullptr), 0);
    EXPECT_EQ(p->RecognizeHandText(), 1);
    EXPECT_DOUBLE_EQ(p->SameCharSizeTh(), 0.3);
    EXPECT_EQ(set("SameCharSizeTh", "0.5"), 0);
    EXPECT_DOUBLE_EQ(p->SameCharSizeTh(), 0.5);
}

TEST_F(Params, UnknownNamesAndLongValuesChangeNothing) {
    EXPECT_NE(set("usethread", "TRUE"), 0);
    EXPECT_EQ(p->UseThread(), 0);
    EXPECT_NE(set(nullptr, "TRUE"), 0);
    EXPECT_EQ(set("TblMaxLabel", "1234567890"), 0);
    EXPECT_EQ(p->TblMaxLabel(), 1234567890);
    EXPECT_EQ(set("TblMaxLabel", "12345678901"), 0);  // 11 characters: ignored
    EXPECT_EQ(p->TblMaxLabel(), 1234567890);
    // The sign counts towards the length: nine digits and a minus make 10 characters, which is
    // still accepted.
    EXPECT_EQ(set("TblMaxLabel", "-999999999"), 0);
    EXPECT_EQ(p->TblMaxLabel(), -999999999);
}

TEST_F(Params, InitialisationRestoresTheDefaults) {
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    ASSERT_EQ(set("UseThread", "true"), 0);
    ASSERT_EQ(set("TblMaxLabel", "77"), 0);
    ASSERT_EQ(set("SameCharSizeTh", "0.9"), 0);
    ASSERT_EQ(folder().end(), 0u);
    EXPECT_EQ(p->UseThread(), 1);  // kept until the next initialisation
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    EXPECT_EQ(p->UseThread(), 0);
    EXPECT_EQ(p->TblMaxLabel(), 0);
    EXPECT_DOUBLE_EQ(p->SameCharSizeTh(), 0.3);
}

TEST_F(Params, DebugHooksDoNothing) {
    for (const char* name : {"zuvo_ocr_debug_getlangout", "zuvo_ocr_debug_gettime", "zuvo_ocr_debug_set"})
        EXPECT_EQ(folder().entry<zuvo_ocr_debug_fn>(name)(5), 0) << name;
}

class Profiler : public Params {
protected:
    void SetUp() override {
        Params::SetUp();
        // profile_write_csv gets the relative name p.csv, so the current directory must be the
        // root where csv() looks for it.
        SetCurrentDirectoryA(plat::unmap_path(root()).c_str());
    }
    std::string csv() { return testsupport::read_file(root() + "/p.csv"); }
};

TEST_F(Profiler, NestedSectionOfOneNameIsOneRun) {
    set("EnableProfile", "true");
    ASSERT_TRUE(p->profile_enabled());
    p->profile_begin("A");
    p->profile_begin("A");
    p->profile_end("A");
    // The inner end only closes the inner begin; the run is counted when the outermost section
    // ends.
    EXPECT_EQ(p->profile_count("A"), 0u);
    p->profile_end("A");
    EXPECT_EQ(p->profile_count("A"), 1u);
    p->profile_end("B");  // end without begin
    p->profile_begin("C");
    p->profile_end("C");
    p->profile_write_csv("p.csv");
    std::string text = csv();
    const std::string header =
        "\"\x8b\xe6\x8a\xd4\x96\xbc\",\"\x91\x8d\x8e\x9e\x8a\xd4[\x83\xcas]\",\"\x8bL\x98^\x89\xf1\x90\x94\","
        "\"\x95\xbd\x8b\xcf\x8e\x9e\x8a\xd4[\x83\xcas]\"\r\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    std::string rows = text.substr(header.size());
    ASSERT_EQ(rows.rfind("\"A\",", 0), 0u) << rows;
    EXPECT_NE(rows.find(",1,"), std::string::npos);
    EXPECT_NE(rows.find("\r\n\"C\","), std::string::npos);
    EXPECT_EQ(rows.find("\"B\""), std::string::npos);
    long long total = -1, runs = -1, mean = -1;
    ASSERT_EQ(std::sscanf(rows.c_str(), "\"A\",%lld,%lld,%lld", &total, &runs, &mean), 3);
    EXPECT_EQ(runs, 1);
    // With a single run the mean is the total divided by 1, so the two columns must agree whatever
    // time was measured.
    EXPECT_EQ(mean, total);
}

TEST_F(Profiler, OffWritesNothing) {
    p->profile_begin("A");
    p->profile_end("A");
    p->profile_write_csv("p.csv");
    EXPECT_FALSE(std::filesystem::exists(root() + "/p.csv"));
    set("EnableProfile", "true");
    p->profile_begin("A");
    p->profile_end("A");
    set("EnableProfile", "false");  // discards what was collected
    EXPECT_FALSE(p->profile_enabled());
    set("EnableProfile", "true");
    EXPECT_EQ(p->profile_count("A"), 0u);
}

}  // namespace
}  // namespace enginetest
