// Language resources of the profile tool: which module is loaded and the language group.
#include "ProfileTool.h"
#include "ToolResources.h"
#include "profile_tool_fixture.h"
#include "win32/version.h"

namespace tooltest {
namespace {

// The length test comes first because the subtraction would wrap round for a tail longer than s;
// such a tail gives false.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class LanguageTest : public ToolTest {};

TEST_F(LanguageTest, ChineseVariantsLoadTheModuleNamedWith0404) {
    AddLanguageModule("QmTVIPProfile_0404.so");
    AddLanguageModule("QmTVIPProfile_0C04.so");
    // The user's language has a module under its exact number here, yet the 0404 file is expected.
    // Choosing by exact name first would load 0C04 and fail the path check.
    plat::set_user_default_lang_id(0x0C04);
    CQmTVIPProfileApp app(kToolPath);
    app.LoadLanguageResources();
    EXPECT_TRUE(ends_with(app.LanguageModulePath(), "\\trans\\QmTVIPProfile_0404.DLL")) << app.LanguageModulePath();
    EXPECT_NE(profiletool::LanguageModule(), nullptr);
    EXPECT_EQ(app.LanguageGroup(), 2);
}

TEST_F(LanguageTest, AMissingModuleIsFoundThroughItsLastTwoDigits) {
    // 040A and the installed 0C0A share the digits 0A, which is enough for a match. The file's
    // "lib" and ".so" do not show in the reported path, which keeps the Windows form of the name.
    AddLanguageModule("libQmTVIPProfile_0C0A.so");
    plat::set_user_default_lang_id(0x040A);
    CQmTVIPProfileApp app(kToolPath);
    app.LoadLanguageResources();
    EXPECT_TRUE(ends_with(app.LanguageModulePath(), "\\trans\\QmTVIPProfile_0C0A.DLL")) << app.LanguageModulePath();
    EXPECT_EQ(app.LanguageGroup(), 2);
}

TEST_F(LanguageTest, TheLastTwoDigitsChooseTheGroup) {
    struct Case {
        WORD language;
        const char* file;
        int group;
    };
    // The rounds share one root and modules pile up in it. The last case adds no file and lives on
    // the 0419 module of the first, so that one has to stay ahead of it.
    for (const Case& c : {Case{0x0419, "QmTVIPProfile_0419.so", 1}, Case{0x0411, "QmTVIPProfile_0411.so", 0},
                          Case{0x0409, "QmTVIPProfile_0409.so", 2}, Case{0x0819, nullptr, 1}}) {
        SCOPED_TRACE(c.language);
        if (c.file) AddLanguageModule(c.file);  // 0819 finds the 0419 module through "*19"
        plat::set_user_default_lang_id(c.language);
        CQmTVIPProfileApp app(kToolPath);
        app.LoadLanguageResources();
        EXPECT_FALSE(app.LanguageModulePath().empty());
        EXPECT_EQ(app.LanguageGroup(), c.group);
    }
}

TEST_F(LanguageTest, WithoutAModuleTheGroupStaysJapaneseAndTheOwnStringsServe) {
    AddLanguageModule("QmTVIPProfile_0407.so");  // German: not the user's language
    plat::set_user_default_lang_id(0x0419);
    CQmTVIPProfileApp app(kToolPath);
    app.LoadLanguageResources();
    EXPECT_TRUE(app.LanguageModulePath().empty());
    EXPECT_EQ(profiletool::LanguageModule(), nullptr);
    // With a module present 0x0419 gives group 1, as the test above shows. The 0 here means that
    // the language alone does not set the group.
    EXPECT_EQ(app.LanguageGroup(), 0);
    EXPECT_EQ(profiletool::LoadText(profiletool::IDS_TITLE), "Tavolin QZ Manager Profile Creation Tool");
    EXPECT_EQ(profiletool::LoadText(profiletool::IDS_ALREADY_RUNNING), "This tool is already running.");
}

TEST_F(LanguageTest, AModuleWithoutTextsLeavesTheOwnOnes) {
    AddLanguageModule("QmTVIPProfile_0409.so");
    plat::set_user_default_lang_id(0x0409);
    CQmTVIPProfileApp app(kToolPath);
    app.LoadLanguageResources();
    // The text check below would also pass with no module loaded, since the tool's own strings are
    // the same, so the load is proved first.
    ASSERT_NE(profiletool::LanguageModule(), nullptr);
    EXPECT_EQ(profiletool::LoadText(profiletool::IDS_OPEN_WINDOW), "Open the Tavolin IP window");
    EXPECT_EQ(profiletool::DialogModule(profiletool::IDD_QMTVIPPROFILE_DIALOG), nullptr);
}

}  // namespace
}  // namespace tooltest
