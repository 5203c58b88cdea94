// Without the PNG library build beside the image library, PNG stays unavailable for the
// life of the process, also after the library is put in place. This program runs against
// a copy of the image library in a folder of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <unistd.h>

#include "ImpFile.h"
#include "ImpSettings.h"
#include "file_test_util.h"
#include "test_root.h"
#include "win32/paths.h"

using namespace filetest;

namespace {

class PngAbsentTest : public testsupport::RootedTest {};

TEST_F(PngAbsentTest, EveryPngReadAndWriteFails) {
    char here[MAX_PATH];
    ASSERT_NE(CImpStatus::MakeModulePath(here, sizeof here, "libPNGKIT.so"), nullptr);
    const std::string placed = plat::map_path(here);
    ASSERT_NE(placed.find("nopng"), std::string::npos) << "not running against the copy: " << placed;
    ::unlink(placed.c_str());

    const std::string file = root() + "/a.png";
    const std::string bytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, '\0');
    testsupport::write_file(file, bytes);
    CImpImage im = pattern_image(8, 8, 8);
    for (int round = 0; round < 2; round++) {
        Raised r = raised_by([&] { im.Read(file.c_str()); });
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ);
        EXPECT_NE(r.text.find("PNG file cannot open or read"), std::string::npos) << r.text;
        r = raised_by([&] { im.Write((root() + "/b.png").c_str()); });
        EXPECT_EQ(r.code, IMP_ERR_FILE_WRITE);
        EXPECT_NE(r.text.find("PNG cannot open or write"), std::string::npos) << r.text;
        EXPECT_EQ(im.width, 8);
        // Putting the library in place later changes nothing in this process.
        const std::string real = testsupport::program_folder() + "/libPNGKIT.so";
        testsupport::write_file(placed, testsupport::read_file(real));
    }
    ::unlink(placed.c_str());
}

}  // namespace
