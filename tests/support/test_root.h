// Test fixture pieces shared by every test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// A fresh temporary folder that the platform root points at for one test.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    const std::string& path() const { return path_; }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

private:
    std::string path_;
};

// Base fixture: every test starts with an empty root.
class RootedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& root() const { return root_->path(); }

private:
    std::unique_ptr<TempRoot> root_;
};

// A copy of a value, for assertions on fields of packed records: the assertions take their
// operands by reference, and a reference to a packed field may be misaligned.
template <class T>
T copy_of(T value) {
    return value;
}

// Reads a whole file; empty when missing.
std::string read_file(const std::string& linuxPath);
void write_file(const std::string& linuxPath, const std::string& bytes);
// Folder of the running test program (where the build puts every library and program).
std::string program_folder();
// A path given relative to that folder, made whole. Tests take paths of the build and of the
// source tree in this form (CMake's $<PATH:RELATIVE_PATH,...,${CMAKE_BINARY_DIR}/bin>), never
// as absolute paths compiled in: those would tie the objects to one clone and miss the
// compiler cache of every other.
std::string from_program_folder(const std::string& relative);

}  // namespace testsupport
