// The document-position engine of the cropping module: the whole search on drawn pages, the
// line fitting on given peaks, and the edge and line steps on small point sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crop_engine.h"
#include "crop_pages.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace {

using croppages::PageSpec;

const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

class CropEngineTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        settings("");
        crop::ResetEngineTable();
        crop::g_state = crop::EngineState{};
        ASSERT_EQ(crop::LoadSinCosTable(), 0);
    }
    void TearDown() override {
        crop::FreeSinCosTable();
        crop::LoadSettings(std::string());
        RootedTest::TearDown();
    }
    static void settings(const std::string& keys) {
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\n" + keys);
        crop::LoadSettings(kModule);
    }
    static std::string log() { return testsupport::read_file(plat::map_path("C:\\Crop\\IPLog\\V7kCrpprTQ.log")); }
};

ScanInfo scan_for(const croppages::DrawnPage& p) {
    ScanInfo s{};
    s.SensorPositionX = p.sensorX;
    s.SensorPositionY = p.sensorY;
    return s;
}

void expect_corners(const CropPoint* got, const CropPoint* want, int tol) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(got[i].x - want[i].x), tol) << "corner " << i << " x " << got[i].x << " want " << want[i].x;
        EXPECT_LE(std::abs(got[i].y - want[i].y), tol) << "corner " << i << " y " << got[i].y << " want " << want[i].y;
    }
}

TEST_F(CropEngineTest, TurnedA5DocumentAt200DpiIsFoundByTheFirstMethod) {
    PageSpec spec;
    spec.skew = 2.0;
    croppages::DrawnPage page = croppages::draw_page(spec);
    ScanInfo scan = scan_for(page);
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&page.rec, &scan, 0, &prm), 0);
    EXPECT_NEAR(prm.pos.skew, spec.skew, 0.2);
    expect_corners(prm.pos.pt, page.corners, 3);
    int32_t info = 0;
    ASSERT_EQ(V7kGetInfo(&info), 0);
    EXPECT_EQ(static_cast<uint32_t>(info), V7KCRPPR_INFO_FIRST_METHOD);
}

}  // namespace
