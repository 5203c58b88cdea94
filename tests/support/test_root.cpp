#include "test_root.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "shell/shell.h"
#include "ui/ui.h"
#include "win32/clock.h"
#include "win32/paths.h"

namespace testsupport {

TempRoot::TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "scansuite-test-XXXXXX").string();
    char* made = mkdtemp(&tmpl[0]);
    path_ = made ? std::string(made) : tmpl;
    setenv("SCANSUITE_ROOT", path_.c_str(), 1);
    plat::set_root(path_);
}

TempRoot::~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Message boxes shown and shell programs started are kept by the platform for the test to
// read; each test starts with none and leaves none.
void RootedTest::SetUp() {
    plat::ui_clear_message_boxes();
    plat::shell_clear_executed();
    root_ = std::make_unique<TempRoot>();
}
void RootedTest::TearDown() {
    root_.reset();
    plat::ui_clear_message_boxes();
    plat::shell_clear_executed();
    // A test that switched the process to the virtual clock leaves the real one to the next:
    // under the virtual clock a timed wait for another thread runs out at once.
    plat::clock_set_virtual(false);
}

std::string read_file(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& linuxPath, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(linuxPath).parent_path());
    std::ofstream out(linuxPath, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string program_folder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

std::string from_program_folder(const std::string& relative) {
    return (std::filesystem::path(program_folder()) / relative).lexically_normal().string();
}

}  // namespace testsupport
