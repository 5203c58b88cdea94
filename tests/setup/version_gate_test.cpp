// The version-resource library: its version values read back from the file, and nothing
// exported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/version_info.h"

namespace {

// from_program_folder gives a host path, while the Win32 calls below are handed Windows paths, so
// it is turned back first.
std::string library() { return plat::unmap_path(testsupport::from_program_folder(VERGATECTL_LIBRARY)); }

TEST(VerGateCtl, VersionValuesReadBack) {
    const std::string file = library();
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query returns a pointer into block and copies nothing, so block must stay alive and
    // unchanged while fixed, translation and the texts are in use.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // 0.1
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 2u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                               &length));
    // These two words, written as hex digits one after the other, make the 041104b0 that names the
    // string table in the paths below.
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04B0);

    const std::pair<const char*, const char*> strings[] = {
        {"FileDescription", "Version Control"}, {"FileVersion", "1.0.0.1"},     {"ProductVersion", "1.0.0.1"},
        {"InternalName", "VerGateCtl.dll"},     {"OriginalFilename", "VerGateCtl.dll"},
        {"ProductName", "scanner support tool"}};
    for (const auto& [name, value] : strings) {
        char* text = nullptr;
        const std::string path = std::string("\\StringFileInfo\\041104b0\\") + name;
        ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<LPVOID*>(&text), &length)) << name;
        EXPECT_STREQ(text, value);
        EXPECT_EQ(length, std::strlen(value) + 1);
    }
    char* text = nullptr;
    // A language that the file does not list fails outright and does not fall back to the 0411
    // table. A missing name in the right table fails as well.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription",
                                reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\Missing", reinterpret_cast<LPVOID*>(&text),
                                &length));
}

TEST(VerGateCtl, LoadsAndExportsNothing) {
    HMODULE m = LoadLibraryA(library().c_str());
    ASSERT_NE(m, nullptr);
    // The record and the entry point exist for the library's own use, so looking them up by name
    // must find nothing.
    EXPECT_EQ(GetProcAddress(m, "PlatformVersionRecord"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "DllMain"), nullptr);
    FreeLibrary(m);
}

TEST(FileVersionInfo, FilesWithoutTheRecordHaveNone) {
    const std::string other = plat::unmap_path(testsupport::from_program_folder("libplatform.so"));
    // A file without the record and a path without a file both give size 0, and the handle
    // argument may be null.
    EXPECT_EQ(GetFileVersionInfoSizeA(other.c_str(), nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\nowhere\\missing.dll", nullptr), 0u);
    // A damaged copy: the section's bytes cut short.
    std::vector<BYTE> image;
    {
        const std::string bytes = testsupport::read_file(testsupport::from_program_folder(VERGATECTL_LIBRARY));
        image.assign(bytes.begin(), bytes.end());
    }
    PLATFORM_VERSION_RECORD r;
    // The whole image is read first, so the failures after it can only come from the shortened
    // length. Three bytes do not even hold the four-byte ELF mark.
    ASSERT_TRUE(plat::version_info_from_image(image.data(), image.size(), &r));
    EXPECT_FALSE(plat::version_info_from_image(image.data(), 200, &r));
    EXPECT_FALSE(plat::version_info_from_image(image.data(), 3, &r));
}

}  // namespace
