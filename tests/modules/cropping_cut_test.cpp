// Cutting documents out of the page: straight row copies, deskewed cuts through the host's
// primitive (recorded by a double), the geometry call and the corner whitening.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crop_engine.h"
#include "crop_host.h"
#include "crop_pages.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace {

const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// What the last call to record() received, plus the answer it is to give. SetUp replaces it with a
// new one, so a test that wants a failure sets answer in its own body.
struct Call {
    int calls = 0;
    int32_t dstStep = 0;
    crop::ShareRect32 dst{};
    double angle = 0, xs = 0, ys = 0;
    bool loggedBefore = false;
    int answer = 0;
} g_call;

// Takes the place of both the 8-bit and the 24-bit primitive. It writes no pixels, so tests that
// use it can check sizes and arguments but not the picture.
int record(const unsigned char*, int32_t, int32_t, int32_t, crop::ShareRect32, unsigned char*, int32_t step,
           crop::ShareRect32 dst, double a, double xs, double ys, int32_t) {
    ++g_call.calls;
    g_call.dstStep = step;
    g_call.dst = dst;
    g_call.angle = a;
    g_call.xs = xs;
    g_call.ys = ys;
    // The log is read during the call, which is the only moment that can show the line was written
    // before the primitive ran and not after.
    g_call.loggedBefore =
        testsupport::read_file(plat::map_path("C:\\Crop\\IPLog\\V7kCrpprTQ.log")).find("[IPP_LOG]") != std::string::npos;
    return g_call.answer;
}

// A page with a byte pattern. i * 7 alone repeats every 256 bytes; the slow i / 997 term shifts
// it, so a row copied from the wrong place is likely to differ. The record points into bytes and
// depends on it staying in place.
struct Page {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    Page(int w, int h, int bpp, int dpi) {
        const int b = bpp == 24 ? 3 : 1;
        bytes.resize(static_cast<size_t>(w) * h * b);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 997);
        rec = ImageRecord{bytes.data(), bpp, 0, w, h, w * b, w * h * b, dpi, dpi, 0, 0, w - 1, h - 1};
    }
};

// Corners are passed as upper left, lower left, lower right, upper right, the order in which
// CropPoint arrays are initialised in these tests.
CropParam position(double skew, int mode, CropPoint ul, CropPoint dl, CropPoint dr, CropPoint ur) {
    CropParam p{};
    p.pos.skew = skew;
    p.pos.pt[CROP_UL] = ul;
    p.pos.pt[CROP_DL] = dl;
    p.pos.pt[CROP_DR] = dr;
    p.pos.pt[CROP_UR] = ur;
    p.mode = mode;
    return p;
}

// Turns logging on, loads the settings and puts the recorder into the global table of host
// primitives. The old table is saved before it is changed and put back first in TearDown, so other
// tests see the original entries.
class CropCutTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\nLogMode=3\nLogMax=1\n");
        crop::LoadSettings(kModule);
        crop::ResetEngineTable();
        g_call = Call();
        saved = crop::g_share;
        crop::g_share.ShareRotateCrop = record;
        crop::g_share.ShareRotateCrop24 = record;
    }
    void TearDown() override {
        crop::g_share = saved;
        crop::LoadSettings(std::string());
        RootedTest::TearDown();
    }
    // Hands over the address of the data member, not of the record. It is for buffers the cut has
    // allocated; where dst points at the source or at the caller's memory it must not be used.
    static void release(ImageRecord* d) { EXPECT_EQ(V7kFreeCroppedImg(reinterpret_cast<void**>(&d->data), 0, 0, 0), 0); }
    crop::SharePrimitives saved;
};

TEST_F(CropCutTest, UprightCutIsARowCopy) {
    Page src(1000, 1100, 8, 200);
    // Corners are inclusive: 899 - 100 + 1 = 800 columns and 1049 - 50 + 1 = 1000 rows.
    // V7kCropping takes rows as negative y.
    CropParam prm = position(0.0, V7KCRPPR_MOD_NORMAL, {100, -50}, {100, -1049}, {899, -1049}, {899, -50});
    ImageRecord dst{};
    ASSERT_EQ(V7kCropping(&src.rec, &prm, &dst, 0), 0);
    ASSERT_EQ(dst.width, 800);
    ASSERT_EQ(dst.height, 1000);
    EXPECT_EQ(dst.bytesPerLine, 800);
    EXPECT_EQ(dst.imageSize, 800000);
    EXPECT_NE(dst.data, src.rec.data);
    // First, middle and last row: row y of the cut is source row 50 + y from column 100 on.
    for (int y : {0, 517, 999})
        EXPECT_EQ(std::memcmp(dst.data + y * 800, src.bytes.data() + (50 + y) * 1000 + 100, 800), 0) << y;
    // Without skew the host primitive must not be used at all.
    EXPECT_EQ(g_call.calls, 0);
    release(&dst);
}

TEST_F(CropCutTest, SkewedCutGoesToTheHostWithTheDeskewedCorner) {
    Page src(1000, 1100, 8, 200);
    CropParam prm = position(0.5, V7KCRPPR_MOD_NORMAL, {100, -50}, {100, -1049}, {899, -1049}, {899, -50});
    // The expected corners come from the unchecked adjust step run on a copy, so prm still goes
    // into the cut in its original form.
    DocPosition turned = prm.pos;
    ASSERT_EQ(crop::AdjustDocPos(&src.rec, &turned, V7KCRPPR_MOD_NORMAL, false), 0);
    const CropPoint* t = turned.pt;
    ImageRecord dst{};
    ASSERT_EQ(V7kCropping(&src.rec, &prm, &dst, 0), 0);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_TRUE(g_call.loggedBefore);
    // The shift moves the deskewed upper left corner to the origin, hence the negative sign.
    EXPECT_EQ(g_call.xs, -double(t[CROP_UL].x));
    EXPECT_EQ(g_call.ys, -double(t[CROP_UL].y));
    EXPECT_EQ(g_call.angle, 0.5);
    // In the skewed cut the size is the plain difference of the corners, without the extra pixel
    // of the upright one.
    EXPECT_EQ(dst.width, t[CROP_UR].x - t[CROP_UL].x);
    EXPECT_EQ(dst.height, t[CROP_DL].y - t[CROP_UL].y);
    EXPECT_EQ(g_call.dst.width, dst.width);
    EXPECT_EQ(g_call.dst.height, dst.height);
    EXPECT_EQ(g_call.dstStep, dst.width);
    release(&dst);
}

TEST_F(CropCutTest, FailingPrimitiveGivesMinusFiveAndNoPixels) {
    g_call.answer = -1;
    Page src(1000, 1100, 24, 200);
    CropParam prm = position(0.5, V7KCRPPR_MOD_NORMAL, {100, -50}, {100, -1049}, {899, -1049}, {899, -50});
    ImageRecord dst{};
    EXPECT_EQ(V7kCropping(&src.rec, &prm, &dst, 0), V7KCRPPR_ERR_PRIMITIVE);
    // A failed primitive leaves no buffer behind, so nothing is released here.
    EXPECT_EQ(dst.data, nullptr);
    // V7kCropping2 is given positive rows, where V7kCropping above got negative ones.
    CropParam prm2 = position(0.5, V7KCRPPR_MOD_EXPAND, {100, 50}, {100, 1049}, {899, 1049}, {899, 50});
    ImageRecord dst2{};
    EXPECT_EQ(V7kCropping2(&src.rec, &prm2, &dst2, 0), V7KCRPPR_ERR_PRIMITIVE);
    EXPECT_EQ(dst2.data, nullptr);
}

TEST_F(CropCutTest, WhiteningTakesOnlyTheBlackRunsAtTheCorners) {
    Page src(6, 4, 24, 100);
    std::memset(src.bytes.data(), 200, src.bytes.size());
    // A row has 18 bytes, so 9 bytes are the first three pixels. The run ends at the first pixel
    // that is not black, and only these nine bytes may turn to 255.
    std::memset(src.bytes.data(), 0, 9);  // row 0: three black pixels, row 1 starts white
    std::vector<unsigned char> want(src.bytes);
    std::memset(want.data(), 255, 9);
    crop::WhitenCorners(&src.rec);
    EXPECT_EQ(src.bytes, want);
}

TEST_F(CropCutTest, GeometryOnlyAllocatesNothingAndClearsTheFlags) {
    Page src(1000, 1100, 8, 200);
    struct {
        int mode;
        double skew;
    } cases[] = {{0, 0.5}, {1, 0.5}, {2, 0.0}, {3, 0.0}};
    for (const auto& c : cases) {
        CropParam prm = position(c.skew, c.mode | V7KCRPPR_FLAG_GEOMETRY_ONLY, {100, 50}, {100, 1049}, {899, 1049},
                                 {899, 50});
        ImageRecord dst{};
        ASSERT_EQ(V7kCropping2(&src.rec, &prm, &dst, 0), 0) << c.mode;
        // The flag is removed from the caller's mode, which leaves the plain mode number.
        EXPECT_EQ(prm.mode, c.mode);
        // With geometry only, the result points at the source pixels, so the caller must not free
        // it.
        EXPECT_EQ(dst.data, src.rec.data);
        EXPECT_GT(dst.width, 700);
        EXPECT_GT(dst.height, 900);
        EXPECT_EQ(dst.bytesPerLine, dst.width);
        EXPECT_EQ(dst.imageSize, dst.width * dst.height);
        // The exact size is known only without skew; the skewed cases lose some pixels and are
        // held to lower bounds.
        if (c.skew == 0.0) {
            EXPECT_EQ(dst.width, 800);
            EXPECT_EQ(dst.height, 1000);
        }
    }
    EXPECT_EQ(g_call.calls, 0);
}

TEST_F(CropCutTest, TenMillimetreMinimumOfTheSecondCut) {
    Page src(400, 400, 8, 300);
    // 10 mm at 300 dpi is 118.1 pixels, so 118 is the smallest side accepted and 110 is refused.
    for (int side : {110, 118}) {
        CropParam prm =
            position(0.0, V7KCRPPR_MOD_NO_DESKEW, {10, 10}, {10, 9 + side}, {9 + side, 9 + side}, {9 + side, 10});
        ImageRecord dst{};
        const int r = V7kCropping2(&src.rec, &prm, &dst, 0);
        EXPECT_EQ(r, side == 110 ? V7KCRPPR_ERR_FEW_EDGES : 0) << side;
        // The width is filled in even when the cut is refused.
        EXPECT_EQ(dst.width, side);
        if (r == 0) {
            EXPECT_EQ(std::memcmp(dst.data, src.bytes.data() + 10 * 400 + 10, static_cast<size_t>(side)), 0);
            release(&dst);
        }
    }
}

TEST_F(CropCutTest, CallersBufferAndOverwriteMode) {
    Page src(400, 400, 8, 300);
    // The buffer has 150 rows of 200 bytes but the cut has 200 rows, so a copy of the whole cut
    // would run past its end.
    std::vector<unsigned char> mine(200 * 150, 1);
    CropParam prm = position(0.0, V7KCRPPR_MOD_NORMAL | V7KCRPPR_FLAG_CALLER_BUFFER, {10, 20}, {10, 219}, {209, 219},
                             {209, 20});
    ImageRecord dst{mine.data(), 8, 0, 100, 150, 200, 0, 300, 300, 0, 0, 0, 0};
    // Kept because the overwrite mode further down destroys the source.
    const std::vector<unsigned char> before(src.bytes);
    ASSERT_EQ(V7kCropping2(&src.rec, &prm, &dst, 0), 0);
    EXPECT_EQ(dst.data, mine.data());
    EXPECT_EQ(dst.width, 100);
    EXPECT_EQ(dst.imageSize, 200 * 200);  // the cut's size
    // Row 99 of the buffer must hold source row 20 + 99 = 119 from column 10 on.
    EXPECT_EQ(std::memcmp(mine.data() + 99 * 200, before.data() + 119 * 400 + 10, 200), 0);
    // Mode 3 writes the cut over the source, rows moved front to back.
    CropParam over = position(0.0, V7KCRPPR_MOD_OVERWRITE, {10, 20}, {10, 219}, {209, 219}, {209, 20});
    ImageRecord dst2{};
    ASSERT_EQ(V7kCropping2(&src.rec, &over, &dst2, 0), 0);
    EXPECT_EQ(dst2.data, src.rec.data);
    // The rows are packed to 200 bytes. Row 199 goes to offset 39800 and comes from 87610, so a
    // target always lies before its source and no row is lost before it is read.
    for (int y : {0, 1, 199})
        EXPECT_EQ(std::memcmp(src.bytes.data() + y * 200, before.data() + (20 + y) * 400 + 10, 200), 0) << y;
}

TEST_F(CropCutTest, UnknownModeTouchesNothing) {
    Page src(400, 400, 8, 300);
    for (int which : {1, 2}) {
        CropParam prm = position(0.5, 7, {10, 20}, {10, 219}, {209, 219}, {209, 20});
        // A copy of the request shows that an unknown mode returns before anything is changed, in
        // either cut.
        const CropParam kept = prm;
        ImageRecord dst{};
        const int r = which == 1 ? V7kCropping(&src.rec, &prm, &dst, 0) : V7kCropping2(&src.rec, &prm, &dst, 0);
        EXPECT_EQ(r, V7KCRPPR_ERR_NULL);
        EXPECT_EQ(std::memcmp(&prm, &kept, sizeof prm), 0);
        EXPECT_EQ(dst.data, nullptr);
    }
}

TEST_F(CropCutTest, CropGeometryFromTheTwoSides) {
    Page src(400, 500, 24, 300);
    // Each side runs 300 pixels one way and 4 the other, a length of 300.03, which gives 300. A
    // row is then 300 * 3 = 900 bytes.
    CropParam prm = position(1.0, 0, {0, 0}, {-4, 300}, {296, 304}, {300, 4});
    ImageRecord out{};
    // Any valid address will do: the call must leave the data pointer as it was.
    unsigned char marker = 0;
    out.data = &marker;
    ASSERT_EQ(V7kGetCropPrm2(&src.rec, &prm, &out, 0), 0);
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 300);
    EXPECT_EQ(out.bytesPerLine, 900);
    EXPECT_EQ(out.imageSize, 270000);
    EXPECT_EQ(out.data, &marker);
    EXPECT_EQ(out.right, 399);
    EXPECT_EQ(out.bottom, 499);
    EXPECT_EQ(out.bpp, 24);
}

TEST_F(CropCutTest, FoundAndDeskewedDocumentComesOutUpright) {
    // This test needs real pixels, so the recorder gives way to a working 24-bit primitive.
    // TearDown restores the table.
    crop::g_share.ShareRotateCrop24 = croppages::host24;
    croppages::PageLayout layout;
    layout.skew = 2.0;
    croppages::DrawnPage page = croppages::draw_page(layout);
    ScanInfo scan{};
    scan.SensorPositionX = page.sensorX;
    scan.SensorPositionY = page.sensorY;
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
    prm.mode = V7KCRPPR_MOD_NORMAL;
    ImageRecord dst{};
    ASSERT_EQ(V7kCropping(&page.rec, &prm, &dst, 0), 0);
    // A5 at 200 dpi is 1165 x 1653; the inner rectangle loses a few pixels per side.
    EXPECT_NEAR(dst.width, 1165, 10);
    EXPECT_NEAR(dst.height, 1653, 10);
    int64_t dark = 0;
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width * 3; ++x) dark += dst.data[static_cast<size_t>(y) * dst.bytesPerLine + x] < 200;
    EXPECT_LT(dark, int64_t(dst.width) * 3 * 4);  // at most a few pixel rows' worth at the borders
    release(&dst);
}

}  // namespace
