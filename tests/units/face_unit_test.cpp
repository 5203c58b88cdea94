/*
 * Tests how the face unit judges a page: whether it is switched on, whether the page is small
 * enough, how the image is converted before detection, and what ends up in the page info. Most
 * tests put a scripted detector in place of the real one, so the outcome is fixed and the image
 * handed over can be inspected. The others use the real detector with some, all or none of its
 * cascade files. In each case load comes before a page is judged. A result of 0 goes with a judged
 * page and 1 with a skipped one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FaceUnits.h"
#include "O9ipCommonTest.h"
#include "ui/ui.h"
#include "unit_pages.h"

namespace {

using unittest::make_page;
using unittest::page_info;

const int8_t kStream0 = 0;
const uint32_t kPipeline[2] = {0, 5};

// Decides face or no face per call and keeps what it was shown.
class ScriptedDetector : public faceunit::FaceDetector {
public:
    std::vector<bool> faces;  // one per call; missing: no face
    // Only sizes, depth and resolution should be read from these after a judge call, because the
    // unit frees its converted images before it returns.
    std::vector<ImageRecord> seen;
    // Stays at -1 unless the precise call is used, so it also tells which of the two calls the
    // unit chose.
    int retry = -1;
    int FaceDetection(const ImageRecord& image, int, bool* found) override {
        // Added first, so the size is the number of this call, counted from 1. With faces = {true,
        // false} the first call finds a face, the second and any later one do not. Clearing seen
        // starts the script again.
        seen.push_back(image);
        *found = seen.size() <= faces.size() && faces[seen.size() - 1];
        return 0;
    }
    int FaceDetectionPrecision(const ImageRecord& image, int r, bool* found, double* certainty,
                               int* cascadeNo) override {
        retry = r;
        // Goes through the plain call so that both kinds advance the same script and the image is
        // noted once.
        FaceDetection(image, r, found);
        *certainty = *found ? 2.5 : 0;
        *cascadeNo = *found ? 3 : -1;
        return 0;
    }
};

class FaceUnit : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        o9test::reset();
        // The plug-in folder lies under the root, so it cannot be made before the base set-up.
        folder_ = std::make_unique<unittest::PluginFolder>(root());
    }
    void TearDown() override {
        // The detector in use may be a member of this fixture, so the plug-in has to let go of it
        // before the fixture is destroyed.
        faceunit::SetDetector(nullptr);
        plat::ui_set_message_box_hook(nullptr);
        RootedTest::TearDown();
    }
    // Loads the plug-in from the folder, with these settings lines under [COMMON].
    void load(const std::string& settings = "", bool cascades = false) {
        if (!settings.empty())
            testsupport::write_file(folder_->linux + "/O9ipOpenSource.ini", "[COMMON]\r\n" + settings);
        if (cascades) folder_->link(testsupport::from_program_folder("xml"), "xml");
        // The settings file and the cascade link are in place by now, because attach and init are
        // what bring the plug-in up with them.
        faceunit::AttachModule(folder_->windows + "\\O9ipOpenSource.o9u");
        IpunitInfo info{};
        info.size = sizeof(IpunitInfo);
        ASSERT_EQ(faceunit::IpunitInit(&info), 0);
    }
    void scripted() { faceunit::SetDetector(&detector_); }
    static int32_t judge(O9ipPage p) { return faceunit::O9ipIpunitProcess_FaceJudge(1, p, kPipeline, &kStream0); }
    static PageInfo info_of(O9ipPage p) {
        PageInfo i{};
        o9test::get_page_info(p, &i);
        return i;
    }
    // A page of `mm` millimetres height at `dpi`.
    static O9ipPage page_mm(int mm, int dpi, int bpp = 24, bool blank = false) {
        // There are 25.4 mm to an inch and the fraction is dropped: 100 mm at 150 dpi is 590.55,
        // so 590 rows.
        return make_page(page_info(0), bpp, 200, int(mm * dpi / 25.4), dpi, 0, blank);
    }

    std::unique_ptr<unittest::PluginFolder> folder_;
    ScriptedDetector detector_;
};

TEST_F(FaceUnit, SettingsFileSwitchesBothUnitsOn) {
    load("FrontBackSwitchEN=2\r\nminNeighbors=4\r\n");
    EXPECT_EQ(faceunit::CurrentSettings().FrontBackSwitchEN, 2);
    EXPECT_EQ(faceunit::CurrentSettings().minNeighbors, 4);
    // Not in the file above, so this is the value used when a line is missing.
    EXPECT_EQ(faceunit::CurrentSettings().DuplexWaitTimeout, 5000);
    o9test::set_unit_param(53, 0x35001, 0);
    scripted();
    const O9ipPage p = page_mm(100, 150);
    EXPECT_EQ(judge(p), 0);
    EXPECT_EQ(detector_.seen.size(), 1u);
    EXPECT_EQ(faceunit::O9ipIpunitProcess_FrontBackSwitch(1, p, kPipeline, &kStream0), 4);
}

TEST_F(FaceUnit, UnitParameterDecidesWithoutTheSettingsOverride) {
    // 4 does not override: with the unit parameter at 0 both units skip the page and the detector
    // is not asked. The values 1, 2 and 3 in the other tests do switch the units on.
    load("FrontBackSwitchEN=4\r\n");
    scripted();
    const O9ipPage p = page_mm(100, 150);
    o9test::set_unit_param(53, 0x35001, 0);
    EXPECT_EQ(judge(p), 1);
    EXPECT_EQ(faceunit::O9ipIpunitProcess_FrontBackSwitch(1, p, kPipeline, &kStream0), 1);
    EXPECT_TRUE(detector_.seen.empty());
    // The parameter can change between pages without a new load; the next page is judged.
    o9test::set_unit_param(53, 0x35001, 3);
    EXPECT_EQ(judge(p), 0);
    EXPECT_EQ(info_of(p).faceResult, 2);
}

TEST_F(FaceUnit, TallPagesAreSkipped) {
    // Without the size limit 200 mm passes and 400 mm does not. With it 180 mm passes and 200 mm
    // does not, so the setting tightens a limit that exists anyway.
    const struct {
        int mm;
        bool limit;
        int want;
    } table[] = {{400, false, 1}, {400, true, 1}, {200, false, 0}, {200, true, 1}, {180, true, 0}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.mm * 10 + c.limit);
        o9test::reset();
        // Takes back the attach of the round before, so that load brings the module up again with
        // this round's settings.
        faceunit::g_module.detach();
        load(c.limit ? "FrontBackSwitchEN=1\r\nEnableSizeLimit=1\r\n" : "FrontBackSwitchEN=1\r\n");
        scripted();
        detector_.seen.clear();
        const O9ipPage p = page_mm(c.mm, 150);
        EXPECT_EQ(judge(p), c.want);
        // A page that is too tall must be turned away before detection, and its faceResult stays
        // 0. A judged page without a face gets 2, so the two cases remain distinguishable.
        EXPECT_EQ(detector_.seen.size(), c.want == 0 ? 1u : 0u);
        EXPECT_EQ(info_of(p).faceResult, c.want == 0 ? 2 : 0);
    }
}

TEST_F(FaceUnit, PagesAboveOneHundredFiftyDpiAreResampled) {
    load("FrontBackSwitchEN=1\r\n");
    scripted();
    const size_t before = o9test::live_blocks();
    // Odd sizes show the rounding: halving 301 x 401 gives 150.5 x 200.5, and the detector must
    // see 150 x 200.
    const O9ipPage p = make_page(page_info(0), 24, 301, 401, 300);
    ASSERT_EQ(judge(p), 0);
    ASSERT_EQ(detector_.seen.size(), 1u);
    EXPECT_EQ(detector_.seen[0].xres, 150);
    EXPECT_EQ(detector_.seen[0].width, 150);  // integer part, no rounding
    EXPECT_EQ(detector_.seen[0].height, 200);
    EXPECT_EQ(o9test::live_blocks(), before + 1);  // the page's image only: the resampled copy is freed
    // Exactly 150 dpi is the border and is not resampled: size and depth arrive unchanged.
    const O9ipPage q = make_page(page_info(0), 8, 120, 90, 150);
    ASSERT_EQ(judge(q), 0);
    EXPECT_EQ(detector_.seen[1].width, 120);
    EXPECT_EQ(detector_.seen[1].bpp, 8);
    EXPECT_EQ(detector_.seen[1].xres, 150);
}

TEST_F(FaceUnit, FaceFoundIsWrittenIntoThePageInfo) {
    load("FrontBackSwitchEN=1\r\nEnableRetry=1\r\nminNeighbors=6\r\n");
    scripted();
    detector_.faces = {true, false};
    const O9ipPage p = page_mm(100, 150), q = page_mm(100, 150);
    EXPECT_EQ(judge(p), 0);
    EXPECT_EQ(info_of(p).faceResult, 1);
    // With EnableRetry the precise call is used, and minNeighbors is handed on as its number.
    EXPECT_EQ(detector_.retry, 6);
    EXPECT_EQ(judge(q), 0);
    EXPECT_EQ(info_of(q).faceResult, 2);
}

TEST_F(FaceUnit, OrientationOfThePageInfoTurnsTheImageFirst) {
    load("FrontBackSwitchEN=1\r\n");
    scripted();
    PageInfo i = page_info(0);
    // The value 2 stands for a quarter turn here, so a 120 x 90 page reaches the detector as 90 x
    // 120.
    i.attributes[3] = 2;
    const O9ipPage p = make_page(i, 24, 120, 90, 150);
    o9test::set_param(p, -1, 0x2183, 3);  // the page info's code wins
    ASSERT_EQ(judge(p), 0);
    EXPECT_EQ(detector_.seen[0].width, 90);
    EXPECT_EQ(detector_.seen[0].height, 120);
}

TEST_F(FaceUnit, WithoutCascadesThePageInfoIsUntouched) {
    load("FrontBackSwitchEN=1\r\n");
    // Neither the scripted detector nor a cascade folder is set up, so the real detector has
    // nothing to work with and the page is skipped.
    const O9ipPage p = page_mm(100, 150);
    const PageInfo before = info_of(p);
    EXPECT_EQ(judge(p), 1);
    const PageInfo after = info_of(p);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(PageInfo)), 0);
}

TEST_F(FaceUnit, PreciseModeReportsAMissingCascadeInABox) {
    std::filesystem::create_directories(folder_->linux + "/xml");
    for (const char* c : {"haarcascade_frontalface_alt.xml", "haarcascade_eye_tree_eyeglasses.xml"})
        folder_->link(testsupport::from_program_folder(std::string("xml/") + c), std::string("xml/") + c);
    // The cascades flag stays off because it would link the complete xml folder, where this test
    // has made its own with two files in it.
    load("FrontBackSwitchEN=1\r\nEnableRetry=1\r\n");
    std::vector<plat::MessageBoxRecord> boxes;
    plat::ui_set_message_box_hook([&](const plat::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    const O9ipPage p = make_page(page_info(0), 24, 200, 200, 150, 0, true);
    EXPECT_EQ(judge(p), 1);
    // One box for the whole page, naming a file that was left out above. The page then counts as
    // skipped and its faceResult stays 0.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Not Found");
    EXPECT_EQ(boxes[0].text, folder_->windows + "\\xml\\haarcascade_righteye_2splits.xml");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(info_of(p).faceResult, 0);
}

TEST_F(FaceUnit, BlankPagesHaveNoFaceWithTheRealCascades) {
    load("FrontBackSwitchEN=1\r\n", true);
    // The real detector has to cope with colour, grey and 1-bit images; a result of 2 shows that
    // it ran, not that the page was skipped.
    for (int bpp : {24, 8, 1}) {
        SCOPED_TRACE(bpp);
        const O9ipPage p = make_page(page_info(0), bpp, 240, 240, 150, 0, true);
        EXPECT_EQ(judge(p), 0);
        EXPECT_EQ(info_of(p).faceResult, 2);
    }
}

// A page of printed lines drawn at `dpi` (A6, so that it stays under the height limit),
// as a 1-bit image: set bit black.
O9ipPage text_page_1bit(int dpi) {
    // A6 is 105 x 148 mm, which makes 620 x 874 pixels at 150 dpi.
    const int width = int(105 * dpi / 25.4), height = int(148 * dpi / 25.4);
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(255));
    // The layout is given for 300 dpi and scaled, so the text has the same printed size at each
    // resolution: at 150 dpi the first baseline is at 60 and the lines are 35 apart. The stroke
    // width is held at 1 or more, as the scaled value could drop to 0.
    const double scale = dpi / 300.0;
    const char* const lines[] = {"Invoice No. 20931  Date 2026-12-01", "Ship to: Harbour Road 14, Dock 3",
                                 "Qty  Item                 Price", "  4  Paper rolls A4       12.40",
                                 " 12  Toner cartridge      88.00", "Total due within 30 days"};
    int y = int(120 * scale);
    for (const char* line : lines) {
        cv::putText(grey, line, cv::Point(int(40 * scale), y), cv::FONT_HERSHEY_SIMPLEX, 0.9 * scale, cv::Scalar(0),
                    std::max(1, int(2 * scale)));
        y += int(70 * scale);
    }
    // Rows are rounded up to whole bytes: 620 pixels take 78. In the loop below the leftmost pixel
    // is the top bit, so x = 10 sets 0x20 in byte 1.
    const int line = (width + 7) / 8;
    std::vector<unsigned char> bits(size_t(line) * height, 0);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            if (grey.at<unsigned char>(r, x) < 128) bits[size_t(r) * line + x / 8] |= uint8_t(0x80 >> (x & 7));
    const PageInfo info = page_info(0);
    const O9ipPage p = o9test::create_page(&info);
    o9test::set_image(p, 0, 1, width, height, dpi, bits.data(), line);
    return p;
}

TEST_F(FaceUnit, OneBitPagesAboveOneHundredFiftyDpiGoToGreyAndAreJudged) {
    load("FrontBackSwitchEN=1\r\n");
    scripted();
    // At 150 dpi the page keeps its single bit. Above that the image has to be resampled, which
    // turns it to 8-bit grey.
    const struct {
        int dpi, bpp;
    } table[] = {{150, 1}, {200, 8}, {300, 8}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.dpi);
        detector_.seen.clear();
        const int w = 403, h = 301;
        const O9ipPage p = make_page(page_info(0), 1, w, h, c.dpi);
        // Counted after the page is made, unlike in the earlier resampling test, so the number
        // must come back exactly.
        const size_t before = o9test::live_blocks();
        ASSERT_EQ(judge(p), 0);
        ASSERT_EQ(detector_.seen.size(), 1u);
        EXPECT_EQ(detector_.seen[0].bpp, c.bpp);
        EXPECT_EQ(detector_.seen[0].xres, 150);
        // At 200 dpi 403 x 301 becomes 302 x 225 and at 300 dpi 201 x 150, with the fraction
        // dropped both times.
        EXPECT_EQ(detector_.seen[0].width, int(w * (150.0 / c.dpi)));
        EXPECT_EQ(detector_.seen[0].height, int(h * (150.0 / c.dpi)));
        EXPECT_EQ(info_of(p).faceResult, 2);
        EXPECT_EQ(o9test::live_blocks(), before);  // the grey and the resampled images are freed
    }
    // A quarter turn after the resampling works on the grey image as well.
    PageInfo turned = page_info(0);
    turned.attributes[3] = 2;
    detector_.seen.clear();
    // 400 x 200 at 300 dpi is first halved to 200 x 100 and then turned, which gives 100 x 200.
    ASSERT_EQ(judge(make_page(turned, 1, 400, 200, 300)), 0);
    ASSERT_EQ(detector_.seen.size(), 1u);
    EXPECT_EQ(detector_.seen[0].width, 100);
    EXPECT_EQ(detector_.seen[0].height, 200);
}

TEST_F(FaceUnit, PrintedOneBitPagesHaveNoFaceWithTheRealCascades) {
    load("FrontBackSwitchEN=1\r\n", true);
    for (int dpi : {150, 200, 300}) {
        SCOPED_TRACE(dpi);
        // Real print at three resolutions covers both the untouched 1-bit image and the grey one
        // made by resampling; neither may yield a false face.
        const O9ipPage p = text_page_1bit(dpi);
        EXPECT_EQ(judge(p), 0);
        EXPECT_EQ(info_of(p).faceResult, 2);
    }
}

TEST_F(FaceUnit, BlankPageHasNoFaceWithAllSevenCascades) {
    // EnableRetry selects the precise call, which reports a missing cascade in a box. With the
    // complete folder linked no box may appear.
    load("FrontBackSwitchEN=1\r\nEnableRetry=1\r\n", true);
    const O9ipPage p = make_page(page_info(0), 24, 240, 240, 150, 0, true);
    EXPECT_EQ(judge(p), 0);
    EXPECT_EQ(info_of(p).faceResult, 2);
    EXPECT_TRUE(plat::ui_message_boxes().empty());
}

TEST_F(FaceUnit, PagesTheDetectorCannotTakeAreSkipped) {
    load("FrontBackSwitchEN=1\r\n", true);
    const O9ipPage p = make_page(page_info(0), 24, 100, 100, 0);  // no resolution
    EXPECT_EQ(judge(p), 1);
    // Only a value other than 0 is asked for, since the code is passed on from the host and not
    // chosen by the unit.
    EXPECT_NE(judge(o9test::create_page()), 0);  // no image: the host's code
}

TEST_F(FaceUnit, OwnFileIsLoadedAgainAtMostTwice) {
    load();
    EXPECT_EQ(faceunit::SelfLoads(), 1);
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    EXPECT_EQ(faceunit::IpunitInit(&info), 0);
    EXPECT_EQ(faceunit::SelfLoads(), 1);  // the lock exists: no further load
    // Each round detaches and starts the module anew, which without a cap would raise the count
    // from 1 to 4. It has to stop at 2, so the count lives on across a detach.
    for (int i = 0; i < 3; ++i) {
        faceunit::DetachModule();
        faceunit::AttachModule(folder_->windows + "\\O9ipOpenSource.o9u");
        EXPECT_EQ(faceunit::IpunitInit(&info), 0);
    }
    EXPECT_EQ(faceunit::SelfLoads(), 2);
}

}  // namespace
