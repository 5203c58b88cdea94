// The JPEG rules of the image-size computation, with the current compression given by
// the test in place of the capability engine.
#include <gtest/gtest.h>

#include "Frame.h"
#include "GeometryExports.h"
#include "twain/twain.h"

namespace {

WORD g_compression = TWCP_NONE;
WORD TestCompression() { return g_compression; }

class GeometryJpeg : public ::testing::Test {
protected:
    void SetUp() override {
        vq::ResetFrameState();
        vq::SetCurrentCompressionQuery(&TestCompression);
        g_compression = TWCP_JPEG;
    }
    void TearDown() override {
        vq::SetCurrentCompressionQuery(nullptr);
        vq::ResetFrameState();
    }
    static vq::ImageInfoRequest Request(DWORD maxWidth, DWORD maxLength) {
        vq::ImageInfoRequest r;
        r.xResolution = r.yResolution = 300;
        r.bitsPerPixel = 8;
        r.maxWidth = maxWidth;
        r.maxLength = maxLength;
        return r;
    }
    const vq::IMAGE_AREA area_{0, 0, 1210, 1200};
    vq::IMAGE_INFO info_{};
};

TEST_F(GeometryJpeg, WidthAndLengthStepUpToTheBlockMultiple) {
    vq::Settings().jpegType = 131;
    EXPECT_EQ(vq::ComputeImageInfo(Request(10200, 13200), area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1280u);  // 320 pixels: a multiple of 32
    EXPECT_EQ(info_.dwBytesPerLine, 320u);
    EXPECT_EQ(info_.dwLength, 1216u);  // 304 lines: a multiple of 8
    EXPECT_EQ(info_.dwLines, 304u);

    vq::Settings().jpegType = 129;
    EXPECT_EQ(vq::ComputeImageInfo(Request(10200, 13200), area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1216u);  // 304 pixels are a multiple of 8 already
    EXPECT_EQ(info_.dwBytesPerLine, 304u);
}

TEST_F(GeometryJpeg, StepsDownOnceTheMaximumIsReachedAndEnds) {
    vq::Settings().jpegType = 131;
    // No multiple of 32 pixels between 1216 and the maximum 1240, none of 8 lines up to
    // 1210: the search turns downward instead of going back and forth.
    EXPECT_EQ(vq::ComputeImageInfo(Request(1240, 1210), area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1155u);
    EXPECT_EQ(info_.dwBytesPerLine, 288u);
    EXPECT_EQ(info_.dwLength, 1187u);
    EXPECT_EQ(info_.dwLines, 296u);
}

TEST_F(GeometryJpeg, RulesNeedJpegCompressionAndTheirJpegType) {
    vq::Settings().jpegType = 131;
    g_compression = TWCP_NONE;
    EXPECT_EQ(vq::ComputeImageInfo(Request(10200, 13200), area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1216u);
    EXPECT_EQ(info_.dwLength, 1200u);

    g_compression = TWCP_JPEG;
    vq::Settings().jpegType = 128;
    EXPECT_EQ(vq::ComputeImageInfo(Request(10200, 13200), area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1216u);

    // The second form applies them only when its flags ask.
    vq::Settings().jpegType = 131;
    vq::ImageInfoRequest r = Request(10200, 13200);
    r.jpegRules = false;
    EXPECT_EQ(vq::ComputeImageInfo(r, area_, &info_), 1u);
    EXPECT_EQ(info_.dwWidth, 1216u);
}

}  // namespace
