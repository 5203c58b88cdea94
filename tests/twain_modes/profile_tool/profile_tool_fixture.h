// Installs what the profile tool finds around it under the test's root:
//   C:\Program Files\KVX\QmTVIPProfile\QmTVIPProfile.exe    the tool's path (no file)
//   C:\Program Files\KVX\QmTVIPProfile\trans\               language modules, when a test adds them
//   C:\Program Files\KVX\TWAIN\Profile\                      profout, profin
//   C:\Windows\System32\                                     TWAINDSM
//   C:\Windows\twain_32\Wqomnix\ExtraMode\                   TVIPModeConfig
// and records the message boxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDriverState.h"
#include "test_root.h"
#include "ui/ui.h"

namespace tooltest {

constexpr const char kToolPath[] = "C:\\Program Files\\KVX\\QmTVIPProfile\\QmTVIPProfile.exe";

struct Install {
    bool manager = true;
    bool modeConfig = true;
    bool programs = true;
};

class ToolTest : public testsupport::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void InstallFakes(const Install& what = Install());
    // Copies the empty language module into trans\ under this name ("QmTVIPProfile_0404.so").
    void AddLanguageModule(const std::string& fileName);
    void SetManager(const char* key, const std::string& value) { twainfake::WriteSetting("Manager", key, value); }

    std::vector<std::vector<std::string>> Journal(const std::string& module) const;
    std::vector<plat::MessageBoxRecord> Boxes() const { return plat::ui_message_boxes(); }
    // What a user's click does: nothing on a disabled button.
    static void Press(HWND dialog, int id);

    int m_answer = 1;  // IDOK
};

}  // namespace tooltest
