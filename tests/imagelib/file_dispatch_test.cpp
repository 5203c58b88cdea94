// Read and Write of a path: the format by extension, else by the first bytes, and the
// formats that are refused.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "ImpFile.h"
#include "file_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

// Writes small pattern images under the test root, reads them back, and checks which format each
// name or content leads to. Some files are copied byte for byte under other names, so that only
// their first bytes can identify them. Calls that must be refused run inside raised_by, which
// turns a CImpException into a code and text that can be compared.
class DispatchTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
};

TEST_F(DispatchTest, ExtensionThenContentChoosesTheReader) {
    CImpImage im = pattern_image(40, 30, 8);
    im.Write(path("page.TIF").c_str(), -1);
    CImpImage back;
    back.Read(path("page.TIF").c_str());
    EXPECT_TRUE(same_pixels(im, back));

    // A big-endian TIFF without an extension.
    TIFF* tif = TIFFOpen(path("scan").c_str(), "wb");
    ASSERT_NE(tif, nullptr);
    im.Write(tif, 0);
    // Closing writes the TIFF directory out, so the file must be closed before its bytes are
    // checked and read.
    TIFFClose(tif);
    // The b in the open mode asks libtiff for big-endian order whatever the host uses, which gives
    // the MM mark.
    EXPECT_EQ(testsupport::read_file(path("scan")).substr(0, 2), "MM");
    back.Delete();
    back.Read(path("scan").c_str());
    EXPECT_TRUE(same_pixels(im, back));

    // A JPEG under a name the table does not list.
    im.Write(path("photo.jpg").c_str(), 90);
    testsupport::write_file(path("photo.jpeg"), testsupport::read_file(path("photo.jpg")));
    back.Read(path("photo.jpeg").c_str());
    // JPEG is lossy, so the width stands in for a pixel comparison.
    EXPECT_EQ(back.width, 40);

    im.Write(path("p.bmp").c_str());
    testsupport::write_file(path("bitmap.dat"), testsupport::read_file(path("p.bmp")));
    back.Read(path("bitmap.dat").c_str());
    EXPECT_TRUE(same_pixels(im, back));
}

TEST_F(DispatchTest, ShortOrUnknownContentIsRefused) {
    // The comma expression writes the file first and then yields its path, so the file exists
    // before read_file opens it.
    std::string jpegStart = testsupport::read_file((pattern_image(8, 8, 8).Write(path("x.jpg").c_str()), path("x.jpg")));
    testsupport::write_file(path("short"), jpegStart.substr(0, 100));
    CImpImage im;
    Raised r = raised_by([&] { im.Read(path("short").c_str()); });
    EXPECT_EQ(r.code, IMP_ERR_INVALID_ARG);
    EXPECT_NE(r.text.find(": unknown"), std::string::npos) << r.text;
    EXPECT_EQ(raised_by([&] { im.Read(path("missing").c_str()); }).code, IMP_ERR_INVALID_ARG);
    EXPECT_EQ(raised_by([&] { im.Read((const char*)nullptr); }).code, IMP_ERR_INVALID_ARG);
    EXPECT_EQ(raised_by([&] { im.Read(""); }).code, IMP_ERR_INVALID_ARG);
    EXPECT_EQ(raised_by([&] { im.Write((const char*)nullptr); }).code, IMP_ERR_INVALID_ARG);
}

// A known extension gets as far as opening the file and raises the read error, whereas the missing
// name without an extension above raises the argument error.
TEST_F(DispatchTest, MissingFilesOfKnownKindsFailToOpen) {
    CImpImage im;
    for (const char* name : {"none.tif", "none.bmp", "none.jpg", "none.png"}) {
        Raised r = raised_by([&] { im.Read(path(name).c_str()); });
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ) << name;
        EXPECT_NE(r.text.find("cannot open"), std::string::npos) << r.text;
    }
}

TEST_F(DispatchTest, JpegTwoThousandAndPdf) {
    CImpImage im = pattern_image(16, 16, 8);
    testsupport::write_file(path("a.jp2"), std::string(200, 'x'));
    Raised r = raised_by([&] { im.Read(path("a.jp2").c_str()); });
    EXPECT_EQ(r.code, IMP_ERR_FILE_READ);
    EXPECT_EQ(r.text, "JPEG2000 not supported");
    // No a.J2K was ever written, so the refusal comes from the name, whatever its letter case,
    // without a file to open.
    EXPECT_EQ(raised_by([&] { im.Read(path("a.J2K").c_str()); }).text, "JPEG2000 not supported");

    r = raised_by([&] { im.Write(path("b.j2k").c_str()); });
    EXPECT_EQ(r.code, IMP_ERR_FILE_WRITE);
    EXPECT_EQ(r.text, "writing jpeg2000 is not supported");
    r = raised_by([&] { im.Write(path("b.pdf").c_str()); });
    EXPECT_EQ(r.code, IMP_ERR_FILE_WRITE);
    EXPECT_EQ(r.text, "PDF not supported");

    // .jp2 and names without a known extension are written as TIFF.
    for (const char* name : {"c.jp2", "c.out", "noext"}) {
        im.Write(path(name).c_str(), -1);
        std::string head = testsupport::read_file(path(name)).substr(0, 2);
        EXPECT_TRUE(head == "II" || head == "MM") << name;
    }
}

TEST_F(DispatchTest, UnwritableTargetsReportWriteErrors) {
    CImpImage im = pattern_image(16, 16, 8);
    // Nothing creates nodir, so each of these writes fails for want of a directory.
    for (const char* name : {"nodir/a.bmp", "nodir/a.jpg", "nodir/a.tif"}) {
        Raised r = raised_by([&] { im.Write(path(name).c_str()); });
        EXPECT_EQ(r.code, IMP_ERR_FILE_WRITE) << name;
    }
}

}  // namespace
