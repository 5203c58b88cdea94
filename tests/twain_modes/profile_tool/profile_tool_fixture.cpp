/*
 * Sets up and clears away the surroundings in which the profile tool's tests run. The base class
 * provides the root folder, and the paths used here are mapped into it, so its set-up comes first
 * and its tear-down last. Tests then add the fakes or language modules they need, start the tool,
 * and read back what the fakes wrote to their journal.
 */
#include "profile_tool_fixture.h"

#include <filesystem>

#include "ui/messages.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace tooltest {
namespace fs = std::filesystem;

void ToolTest::SetUp() {
    testsupport::RootedTest::SetUp();
    plat::ui_clear_message_boxes();
    // The answer is read when a box comes up, so a test can change m_answer between boxes. The
    // hook holds this fixture's address, hence its removal in TearDown.
    plat::ui_set_message_box_hook([this](const plat::MessageBoxRecord&) { return m_answer; });
}

void ToolTest::TearDown() {
    plat::ui_set_message_box_hook(nullptr);
    testsupport::RootedTest::TearDown();
}

void ToolTest::InstallFakes(const Install& what) {
    const fs::path fakes = testsupport::from_program_folder(TWAIN_DRIVER_FAKES_FOLDER);
    const fs::path tool = fs::path(plat::map_path(kToolPath)).parent_path();
    fs::create_directories(tool);
    // An existing link makes create_symlink throw, so a part can be installed once per root.
    if (what.manager) fs::create_symlink(fakes / "libTWAINDSM.so", fs::path(plat::system_folder()) / "libTWAINDSM.so");
    if (what.modeConfig) {
        const fs::path extra = fs::path(plat::windows_folder()) / "twain_32" / "Wqomnix" / "ExtraMode";
        fs::create_directories(extra);
        fs::create_symlink(fakes / "libTVIPModeConfig.so", extra / "libTVIPModeConfig.so");
    }
    if (what.programs) {
        const fs::path profile = tool.parent_path() / "TWAIN" / "Profile";
        fs::create_directories(profile);
        fs::create_symlink(fakes / "profout", profile / "profout");
        fs::create_symlink(fakes / "profin", profile / "profin");
    }
}

void ToolTest::AddLanguageModule(const std::string& fileName) {
    const fs::path trans = fs::path(plat::map_path(kToolPath)).parent_path() / "trans";
    fs::create_directories(trans);
    fs::copy_file(testsupport::from_program_folder(LANGUAGE_MODULE), trans / fileName);
}

std::vector<std::vector<std::string>> ToolTest::Journal(const std::string& module) const {
    std::vector<std::vector<std::string>> out;
    for (auto& line : twainfake::ReadJournal())
        if (!line.empty() && (module.empty() || line[0] == module)) out.push_back(line);
    return out;
}

void ToolTest::Press(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    if (!IsWindowEnabled(button)) return;
    // Sent, not posted: the dialog's handler has finished when Press returns.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace tooltest
