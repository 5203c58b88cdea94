// Position drivers, the adjust step and the entry points of the cropping module, with the
// engine replaced by doubles that record what they are given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "crop_geometry.h"
#include "crop_module.h"
#include "support/test_root.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// A black page with optional padding at the end of each row. Its first byte is 255, so whether the
// page is turned can be read from a single pixel.
struct Picture {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    Picture(int w, int h, int bpp, int dpi, int pad = 0) {
        const int bpl = w * (bpp == 24 ? 3 : 1) + pad;
        bytes.assign(static_cast<size_t>(bpl) * h, 0);
        rec = ImageRecord{bytes.data(), bpp, 0, w, h, bpl, bpl * h, dpi, dpi, 0, 0, w - 1, h - 1};
        bytes[0] = 255;  // marker: found at the far corner while the page is turned
    }
};

// What the engine doubles saw and what they answer.
struct EngineLog {
    int first = 0, second = 0, nonSep = 0, sorts = 0;
    std::vector<int> firstCodes{0};  // answers of successive first-method calls (last one repeats)
    int secondCode = 0;
    int thick = -1, shine = -1;
    // True if the marker lay at the far corner of the page at the last engine call.
    bool turned = false;
    double sensorX = 0, sensorY = 0;
    // In this order: T3360Mode, MiniImageMode, UseEdgeCentre, AdaptTopWindow, ConfirmSideEdges.
    // The expected lists in the tests rely on it.
    int switches[5] = {};
    // The pixels are copied, as the record alone keeps only a pointer into a buffer owned by the
    // driver.
    std::vector<unsigned char> reduced;
    ImageRecord reducedRec{}, fullRec{};
    std::vector<ImageRecord> reducedSubs, fullSubs;
    // Answers by call number, in engine form with negative y. The list must not be empty.
    std::vector<DocPosition> answers{DocPosition{0.0, {{100, -50}, {102, -700}, {800, -702}, {798, -48}}}};
    DocProcArea areas{};
    const ImageRecord* page = nullptr;  // the whole page, when the engine sees only a part
};
EngineLog g;

// Called by the position doubles before they answer. It records the page's state, the sensor
// position, the engine switches and the images as they are at that moment, because the driver may
// turn the page back or change them afterwards.
void note(ImageRecord* reduced, ImageRecord* sub, ScanInfo* scan) {
    // For a document area the engine is given a part of the page whose last pixel says nothing
    // about the marker. A test with areas sets g.page so that the whole page is looked at.
    const ImageRecord* full = g.page ? g.page : sub;
    g.turned = full->data[static_cast<ptrdiff_t>(full->height - 1) * full->bytesPerLine +
                          static_cast<ptrdiff_t>(full->width - 1) * crop::BytesPerPixel(full)] == 255;
    g.sensorX = scan->SensorPositionX;
    g.sensorY = scan->SensorPositionY;
    const crop::EngineState& s = crop::g_state;
    const int sw[5] = {s.T3360Mode, s.MiniImageMode, s.UseEdgeCentre, s.AdaptTopWindow, s.ConfirmSideEdges};
    std::memcpy(g.switches, sw, sizeof sw);
    g.reducedRec = *reduced;
    g.fullRec = *sub;
    g.reducedSubs.push_back(*reduced);
    g.fullSubs.push_back(*sub);
    g.reduced.clear();
    // Copied row by row without what lies beyond the width. For an area the row length is that of
    // the whole reduced image, so the rows are not next to each other in memory.
    for (int y = 0; y < reduced->height; ++y)
        g.reduced.insert(g.reduced.end(), reduced->data + y * reduced->bytesPerLine,
                         reduced->data + y * reduced->bytesPerLine + reduced->width * crop::BytesPerPixel(reduced));
}

// Calls past the end of the list get its last entry. An empty list would make size() - 1 wrap
// round.
DocPosition answer(size_t call) { return g.answers[std::min(call, g.answers.size() - 1)]; }

// Stands for the first method. The code and the answer are both picked by the number of earlier
// calls, so the counter goes up only after both have been used. On an error the result is not
// written.
int first(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result, int thick, int shine) {
    note(reduced, full, scan);
    g.thick = thick;
    g.shine = shine;
    const int code = g.firstCodes[std::min<size_t>(g.first, g.firstCodes.size() - 1)];
    if (code == 0) *result = answer(g.first);
    ++g.first;
    return code;
}
// Takes the full page first, unlike the first method, and swaps the two when passing them to
// note(). It always gives the first answer.
int second(ImageRecord* full, ImageRecord* reduced, ScanInfo* scan, DocPosition* result, int thick) {
    note(reduced, full, scan);
    g.thick = thick;
    ++g.second;
    if (g.secondCode == 0) *result = answer(0);
    return g.secondCode;
}
int non_separate(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result) {
    note(reduced, full, scan);
    ++g.nonSep;
    *result = answer(0);
    return 0;
}
int areas(ImageRecord*, ScanInfo*, DocProcArea* block) {
    *block = g.areas;
    return 0;
}
// Only counts. The documents keep the order of the areas, which the multi-document tests depend
// on.
void sort(DocProcArea*) { ++g.sorts; }

const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// Replaces five engine entries with the doubles, so these tests check what the drivers hand over
// and what they do with the answers. The table is reset before the doubles go in, and again in
// TearDown so that later tests get the real engine.
class CropDriverTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        g = EngineLog();
        settings("");
        crop::ResetEngineTable();
        crop::g_engine.GetDocPos = first;
        crop::g_engine.GetDocPos2 = second;
        crop::g_engine.GetDocPosNonSepareteMode = non_separate;
        crop::g_engine.GetDocProcArea = areas;
        crop::g_engine.SortDocProcArea = sort;
    }
    void TearDown() override {
        crop::ResetEngineTable();
        crop::FreeSinCosTable();
        RootedTest::TearDown();
    }
    static void settings(const std::string& keys) {
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\n" + keys);
        crop::LoadSettings(kModule);
    }
    // The sensor position of 50 is a start value; tests of models that set their own position
    // check that it was replaced.
    static ScanInfo scan(int model, int side, int thick = 0) {
        ScanInfo s{};
        s.SensorPositionX = 50;
        s.ScannerModel = model;
        s.ScanSide = side;
        s.ThickPaperCheck = static_cast<uint8_t>(thick);
        return s;
    }
};

TEST_F(CropDriverTest, ImagesUnderTwentyMillimetresGiveMinus8AndLeaveTheResult) {
    // round(100 x 20 / 25.4) = 79 pixels.
    for (int width : {79, 80}) {
        // 78.74 rounds to 79, and a page exactly that wide is still too small; 80 is the first
        // width that passes.
        Picture pic(width, 200, 8, 100);
        ScanInfo s = scan(0, 0);
        CropParam prm;
        // The fill pattern shows whether a refused call wrote anything to the result.
        std::memset(&prm, 0xAB, sizeof prm);
        const CropParam before = prm;
        const int expected = width == 79 ? V7KCRPPR_ERR_SMALL_IMAGE : 0;
        EXPECT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), expected);
        if (expected) {
            EXPECT_EQ(std::memcmp(&prm, &before, sizeof prm), 0);
            EXPECT_EQ(V7kGetDocPos2(&pic.rec, &s, 0, 0, &prm), expected);
            MultiCropParam multi;
            std::memset(&multi, 0xAB, sizeof multi);
            EXPECT_EQ(V7kGetDocPosMulti(&pic.rec, &s, 0, 0, &multi), expected);
            EXPECT_EQ(multi.count, static_cast<int32_t>(0xABABABAB));
            // The refusal has to come before any engine call.
            EXPECT_EQ(g.first, 0);
        }
    }
    // The same limit holds for the height.
    Picture pic(200, 79, 8, 100);
    ScanInfo s = scan(0, 0);
    CropParam prm{};
    EXPECT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), V7KCRPPR_ERR_SMALL_IMAGE);
}

TEST_F(CropDriverTest, UnusableRecordsGiveMinus1BeforeAnyPixelIsRead) {
    Picture pic(200, 200, 24, 100);
    ScanInfo s = scan(0, 0);
    CropParam prm{};
    // 200 pixels of three bytes need 600 bytes per row, so 599 is one too few.
    pic.rec.bytesPerLine = 599;
    EXPECT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), V7KCRPPR_ERR_NULL);
    pic.rec.bytesPerLine = 600;
    pic.rec.data = nullptr;
    EXPECT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), V7KCRPPR_ERR_NULL);
    EXPECT_EQ(V7kGetDocPos(nullptr, &s, 0, &prm), V7KCRPPR_ERR_NULL);
    EXPECT_EQ(V7kGetDocPos(&pic.rec, nullptr, 0, &prm), V7KCRPPR_ERR_NULL);
    EXPECT_EQ(V7kGetDocPosMulti(&pic.rec, &s, 0, 0, nullptr), V7KCRPPR_ERR_NULL);
    Picture zero(200, 200, 8, 0);
    // Only the horizontal resolution is zero now, and that alone is enough for a refusal.
    zero.rec.yres = 100;
    EXPECT_EQ(V7kGetDocPos(&zero.rec, &s, 0, &prm), V7KCRPPR_ERR_NULL);  // from the reduction
    EXPECT_EQ(g.first, 0);
}

TEST_F(CropDriverTest, ModelOneTurnsTheFrontSideAndSetsTheSensorPosition) {
    // Side 0 is turned for this model, side 1 is not.
    for (int side : {1, 0}) {
        g = EngineLog();
        Picture pic(300, 300, 8, 200);
        ScanInfo s = scan(1, side);
        CropParam prm{};
        ASSERT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), 0);
        EXPECT_EQ(g.turned, side == 0) << side;
        // The position is written into the caller's own ScanInfo, not just into a copy for the
        // engine.
        EXPECT_DOUBLE_EQ(s.SensorPositionX, 101.6);
        EXPECT_DOUBLE_EQ(g.sensorX, 101.6);
        EXPECT_EQ(pic.bytes[0], 255) << "the page is turned back";
        // The fifth switch, ConfirmSideEdges, is on for this model.
        EXPECT_EQ(g.switches[4], 1);
        EXPECT_EQ(g.shine, 0);
    }
}

TEST_F(CropDriverTest, ModelNineTurnRuleAndShineCode) {
    struct Case {
        int side, thick, oskel;
        bool turned;
        int shine;
    } cases[] = {{0, 0, 0, true, 1}, {0, 0, 1, false, 1}, {1, 0, 0, false, 2}, {1, 1, 0, true, 2}, {0, 1, 0, false, 1}};
    // The thick-paper check reverses which side is turned: side 0 without it, side 1 with it.
    // IsOldOskel=1 stops the turn of side 0, and the shine code depends on the side alone.
    for (const Case& c : cases) {
        g = EngineLog();
        settings(c.oskel ? "IsOldOskel=1\n" : "");
        Picture pic(300, 300, 8, 200);
        ScanInfo s = scan(9, c.side, c.thick);
        // Set together with the thick-paper check to show that this model clears the flag, so its
        // run does not take the non-separate path.
        s.NonSeparateMode = c.thick ? 1 : 0;
        CropParam prm{};
        ASSERT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), 0);
        EXPECT_EQ(g.turned, c.turned) << c.side << c.thick << c.oskel;
        EXPECT_EQ(g.shine, c.shine);
        EXPECT_EQ(s.NonSeparateMode, 0);
        // The fourth switch, AdaptTopWindow, is the only one that changes with the thick-paper
        // check.
        const int expected[5] = {2, 1, 1, c.thick ? 0 : 1, 1};
        EXPECT_EQ(std::vector<int>(g.switches, g.switches + 5), std::vector<int>(expected, expected + 5));
        EXPECT_EQ(g.thick, c.thick ? 1 : 0);  // a black page fails the background test: thick
    }
}

TEST_F(CropDriverTest, ModelZeroAt200DpiTakesEverySecondPixelOfEverySecondRow) {
    Picture pic(300, 260, 8, 200);
    // The pattern covers the marker too, but this model's test does not look at whether the page
    // was turned.
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 300; ++x) pic.bytes[y * 300 + x] = static_cast<unsigned char>(x * 7 + y * 13);
    ScanInfo s = scan(0, 0);
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), 0);
    EXPECT_EQ(g.reducedRec.width, 150);
    EXPECT_EQ(g.reducedRec.height, 130);
    EXPECT_EQ(g.reducedRec.xres, 100);
    ASSERT_EQ(g.reduced.size(), 150u * 130u);
    // Steps of 7 and 11 sample the picture instead of testing all 19500 pixels. Reduced pixel (x,
    // y) must equal source pixel (2x, 2y).
    for (int y = 0; y < 130; y += 7)
        for (int x = 0; x < 150; x += 11)
            ASSERT_EQ(g.reduced[y * 150 + x], static_cast<unsigned char>(2 * x * 7 + 2 * y * 13)) << x << "," << y;
    // Model 0 leaves all five switches off.
    std::vector<int> zeros(5, 0);
    EXPECT_EQ(std::vector<int>(g.switches, g.switches + 5), zeros);
}

TEST_F(CropDriverTest, ReducedImageGoesThroughInverseGammaAndTargets75DpiAtLowResolution) {
    Picture pic(300, 300, 8, 150);
    // Starts at byte 1 so that the marker in the first byte is kept.
    std::memset(pic.bytes.data() + 1, 128, pic.bytes.size() - 1);
    ScanInfo s = scan(0, 0);
    s.GammaInfo = 1;
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), 0);
    EXPECT_EQ(g.reducedRec.xres, 75);
    // Index 1 is used because reduced pixel 0 is the marker; pixel 1 is one of the 128s and must
    // have become 74.
    EXPECT_EQ(g.reduced[1], 74);
}

TEST_F(CropDriverTest, TurnedPageCornersReferToTheUnturnedPage) {
    Picture pic(1000, 800, 24, 200);
    ScanInfo s = scan(7, 0);
    CropParam prm{};
    ASSERT_EQ(V7kGetDocPos(&pic.rec, &s, 0, &prm), 0);
    EXPECT_TRUE(g.turned);
    // Engine DR (800, -702) becomes UL (999 - 800, 1 - 800 + 702).
    EXPECT_EQ(prm.pos.pt[CROP_UL].x, 199);
    EXPECT_EQ(prm.pos.pt[CROP_UL].y, -97);
    // A point maps to (width - 1 - x, 1 - height - y). The lower right corner comes from the
    // engine's upper left (100, -50): 999 - 100 = 899 and 1 - 800 + 50 = -749.
    EXPECT_EQ(prm.pos.pt[CROP_DR].x, 899);
    EXPECT_EQ(prm.pos.pt[CROP_DR].y, -749);
    // The lower left corner comes from the engine's upper right, whose x is 798. Turning the page
    // by half a circle swaps opposite corners.
    EXPECT_EQ(prm.pos.pt[CROP_DL].x, 999 - 798);
    EXPECT_EQ(prm.pos.pt[CROP_UR].y, 1 - 800 + 700);
    EXPECT_EQ(pic.bytes[0], 255);
}

TEST_F(CropDriverTest, SecondMethodAfterTooFewEdgesAndTheInfoWord) {
    // The second method runs after -4 or -9 but not after -3, and DoGetDoc2=0 keeps it from
    // running. A non-separate scan uses neither method through this path and leaves the info word
    // at 0.
    struct Case {
        const char* keys;
        int firstCode;
        uint8_t nonSep;
        int32_t info;
        int seconds;
    } cases[] = {{"", -4, 0, 0x30000000, 1}, {"", -9, 0, 0x30000000, 1}, {"", -3, 0, 0x10000000, 0},
                 {"DoGetDoc2=0\n", -4, 0, 0x10000000, 0}, {"", 0, 1, 0, 0}};
    for (const Case& c : cases) {
        g = EngineLog();
        g.firstCodes = {c.firstCode};
        settings(c.keys);
        Picture pic(300, 300, 8, 200);
        ScanInfo s = scan(0, 0);
        s.NonSeparateMode = c.nonSep;
        CropParam prm{};
        const int r = V7kGetDocPos(&pic.rec, &s, 0, &prm);
        int32_t info = -1;
        ASSERT_EQ(V7kGetInfo(&info), 0);
        EXPECT_EQ(info, c.info) << c.firstCode << c.keys;
        EXPECT_EQ(g.second, c.seconds);
        // The second method's double succeeds here, so its run turns the result into 0; otherwise
        // the first code is passed on.
        EXPECT_EQ(r, c.seconds ? 0 : c.firstCode);
        EXPECT_EQ(g.nonSep, c.nonSep);
    }
    EXPECT_EQ(V7kGetInfo(nullptr), V7KCRPPR_ERR_NULL);
}

TEST_F(CropDriverTest, MultiDocumentAreaOffsetsScaleToTheFullPage) {
    Picture pic(900, 900, 8, 300);
    g.areas.areas.count = 1;
    // Areas are in pixels of the reduced image, with positive rows. From 300 to 100 dpi the factor
    // is 3, so (10, 20) stands for (30, 60) on the full page.
    g.areas.areas.doc[0] = DocPosition{0.0, {{10, 20}, {10, 80}, {60, 80}, {60, 20}}};
    g.areas.margin[0] = 4.5;
    g.answers = {DocPosition{0.0, {{0, 0}, {0, -5}, {5, -5}, {5, 0}}}};
    ScanInfo s = scan(0, 0);
    MultiCropParam result{};
    ASSERT_EQ(crop::MultiDocDriver(&pic.rec, &s, &result), 0);
    ASSERT_EQ(g.fullSubs.size(), 1u);
    // Row 60 times 900 bytes plus column 30: the part is a view into the page itself, not a copy.
    EXPECT_EQ(g.fullSubs[0].data - pic.bytes.data(), 60 * 900 + 30);
    // Both corners are inclusive: 180 - 30 + 1 = 151 columns.
    EXPECT_EQ(g.fullSubs[0].width, 60 * 3 - 30 + 1);
    EXPECT_EQ(g.fullSubs[0].height, 80 * 3 - 60 + 1);
    EXPECT_EQ(g.reducedSubs[0].width, 51);
    // The part is 51 pixels wide but keeps the 300-byte rows of the whole reduced image.
    EXPECT_EQ(g.reducedSubs[0].bytesPerLine, 300);
    // The margin of the area reaches the engine as the vertical sensor position.
    EXPECT_DOUBLE_EQ(g.sensorY, 4.5);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.doc[0].pt[CROP_UL].x, 30);
    // The engine's answer counts from the corner of the part, so the area's offset is added, with
    // y negative: 0 - 60.
    EXPECT_EQ(result.doc[0].pt[CROP_UL].y, -60);
    EXPECT_EQ(result.doc[0].pt[CROP_DR].y, -65);
    EXPECT_EQ(g.sorts, 1);
    std::vector<int> sw = {0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<int>(g.switches, g.switches + 5), sw);
}

TEST_F(CropDriverTest, MultiDocumentDropsFailedAreasAndMarksSmallOnes) {
    Picture pic(2000, 2000, 8, 200);
    g.areas.areas.count = 3;
    for (int i = 0; i < 3; ++i)
        g.areas.areas.doc[i] = DocPosition{0.0, {{10, 10 + 300 * i}, {10, 200 + 300 * i}, {900, 200 + 300 * i}, {900, 10 + 300 * i}}};
    g.areas.areas.condition[2] = 5;
    const DocPosition big{0.0, {{0, 0}, {0, -400}, {600, -400}, {600, 0}}};
    const DocPosition small{0.0, {{0, 0}, {0, -400}, {100, -400}, {100, 0}}};  // 100 < 157 pixels at 200 dpi
    // One entry per call: the second call fails, so its answer is never used and the third area
    // gets the small one.
    g.answers = {big, big, small};
    g.firstCodes = {0, -9, 0};
    // The second method has to fail too, or it would rescue the area that the first one lost.
    g.secondCode = -9;
    ScanInfo s = scan(0, 0);
    MultiCropParam result{};
    ASSERT_EQ(V7kGetDocPosMulti(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &result), 0);
    ASSERT_EQ(result.count, 2);  // the chipped second area is dropped
    EXPECT_EQ(result.condition[0], 0);
    EXPECT_EQ(result.condition[1], 5);  // a too-small area keeps a set condition
    // The third area starts at reduced row 610, so its document begins at row 1220; the first
    // begins at 10 * 2 = 20.
    EXPECT_EQ(result.doc[0].pt[CROP_UL].y, 20);  // row form
    EXPECT_EQ(result.doc[1].pt[CROP_UL].y, 1220);

    g = EngineLog();
    g.areas.areas.count = 2;
    g.areas.areas.doc[1] = DocPosition{0.0, {{10, 500}, {10, 700}, {900, 700}, {900, 500}}};
    // The second document is too small and has no condition yet, so this time it is marked with
    // the error code.
    g.answers = {big, small};
    MultiCropParam two{};
    ASSERT_EQ(V7kGetDocPosMulti(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &two), 0);
    ASSERT_EQ(two.count, 2);
    EXPECT_EQ(two.condition[0], 0);
    EXPECT_EQ(two.condition[1], V7KCRPPR_ERR_FEW_EDGES);

    g = EngineLog();
    g.areas.areas.count = 1;
    // With a single area there is nothing else to return, so too small a document makes the whole
    // call fail.
    g.answers = {small};
    MultiCropParam one{};
    EXPECT_EQ(V7kGetDocPosMulti(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &one), V7KCRPPR_ERR_FEW_EDGES);

    g = EngineLog();
    g.areas.areas.count = 2;
    g.firstCodes = {-4};
    // When both methods fail for all areas, their code becomes the result and the count stays 0.
    g.secondCode = -4;
    MultiCropParam none{};
    EXPECT_EQ(V7kGetDocPosMulti(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &none), V7KCRPPR_ERR_FEW_EDGES);
    EXPECT_EQ(none.count, 0);

    g = EngineLog();
    g.areas.areas.count = 2;
    // This code ends the run at once: the first method is called a single time although there are
    // two areas.
    g.firstCodes = {-3};
    EXPECT_EQ(V7kGetDocPosMulti(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &none), V7KCRPPR_ERR_NO_EDGE);
    EXPECT_EQ(g.first, 1);
}

TEST_F(CropDriverTest, MultiDocumentOnATurnedPageSwapsSideBitsAndMapsBack) {
    Picture pic(1000, 1000, 8, 200);
    ScanInfo s = scan(7, 0);
    g.areas.areas.count = 1;
    // Lets note() look for the marker on the whole page, since the engine is handed only a quarter
    // of it.
    g.page = &pic.rec;
    g.areas.areas.condition[0] = 0x15;  // bits 0 and 2, and a bit above 3
    g.areas.areas.doc[0] = DocPosition{0.0, {{0, 0}, {0, 499}, {499, 499}, {499, 0}}};
    // Its lower right (200, -100) becomes the upper left: 999 - 200 = 799 and 1 - 1000 + 100 =
    // -899.
    g.answers = {DocPosition{0.0, {{0, 0}, {0, -100}, {200, -100}, {200, 0}}}};
    MultiCropParam result{};
    ASSERT_EQ(crop::MultiDocDriver(&pic.rec, &s, &result), 0);
    EXPECT_TRUE(g.turned);
    EXPECT_EQ(pic.bytes[0], 255);
    EXPECT_EQ(result.condition[0], 0x5);  // swapped twice, bit 4 dropped
    // The area lies at the turned page's top left: mapped back it is at the bottom right.
    EXPECT_EQ(result.doc[0].pt[CROP_DR].x, 999);
    EXPECT_EQ(result.doc[0].pt[CROP_DR].y, -999);
    EXPECT_EQ(result.doc[0].pt[CROP_UL].x, 799);
    EXPECT_EQ(result.doc[0].pt[CROP_UL].y, -899);
    EXPECT_DOUBLE_EQ(s.SensorPositionX, 170);
}

// ---- adjust step ----

struct AdjustCase {
    int mode;
    double skew;
    // Engine form, with negative y, in the order upper left, lower left, lower right, upper right.
    // The expected corners use the same order but positive rows.
    CropPoint in[4];
    CropPoint out[4];
};

// Runs each mode on a page of 500 by 500, so 499 is the highest coordinate a clamp can give. In
// mode 3 the rows are halved like the columns: (20 + 18) / 2 = 19 and (300 + 302) / 2 = 301.
TEST_F(CropDriverTest, AdjustModes) {
    const AdjustCase cases[] = {
        // Mode 0, skew 0: the inner rectangle's sides.
        {0, 0.0, {{10, -20}, {12, -300}, {400, -302}, {398, -18}}, {{12, 20}, {12, 300}, {400, 302}, {398, 18}}},
        // Mode 1 and 2, skew 0: the outer rectangle's sides.
        {1, 0.0, {{10, -20}, {12, -300}, {400, -302}, {398, -18}}, {{10, 18}, {12, 302}, {400, 302}, {400, 18}}},
        {2, 0.0, {{10, -20}, {12, -300}, {400, -302}, {398, -18}}, {{10, 18}, {12, 302}, {400, 302}, {400, 18}}},
        // Mode 3 with skew: halfway sides, (11 + 14) >> 1 = 12.
        {3, 1.0, {{11, -20}, {14, -300}, {400, -302}, {398, -18}}, {{12, 19}, {12, 301}, {399, 301}, {399, 19}}},
        // Mode 2 with skew: the bounding box, clamped; the skew becomes 0.
        {2, 1.0, {{-5, -20}, {14, -300}, {700, -302}, {398, -18}}, {{-5 < 0 ? 0 : 0, 18}, {0, 302}, {499, 302}, {499, 18}}},
        // Other modes: only the row form.
        {7, 0.0, {{1, -2}, {3, -4}, {5, -6}, {7, -8}}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
    };
    Picture pic(500, 500, 8, 100);
    for (const AdjustCase& c : cases) {
        // A new position for each case, because the adjust step changes it in place.
        DocPosition p{c.skew, {c.in[0], c.in[1], c.in[2], c.in[3]}};
        ASSERT_EQ(crop::AdjustDocPos(&pic.rec, &p, c.mode, false), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.pt[i].x, c.out[i].x) << "mode " << c.mode << " corner " << i;
            EXPECT_EQ(p.pt[i].y, c.out[i].y) << "mode " << c.mode << " corner " << i;
        }
        // Mode 2 produces an upright box, so its skew must come back as 0; the other modes leave
        // the skew as given.
        EXPECT_EQ(p.skew, c.mode == 2 ? 0.0 : c.skew);
    }
}

TEST_F(CropDriverTest, AdjustWithSkewTurnsToTheUprightRectangleAndBackWithTheCheck) {
    Picture pic(2000, 2000, 8, 100);
    // A square of side 1000 turned by 10 degrees, in engine form.
    CropPoint sq[4] = {{500, 500}, {500, 1500}, {1500, 1500}, {1500, 500}};
    // The square is turned by the opposite of the skew it is given below, so adjusting with skew
    // 10 brings it upright. The turn is done on positive rows and the signs are changed
    // afterwards.
    crop::TurnCorners(sq, -10);
    DocPosition p{10.0, {}};
    for (int i = 0; i < 4; ++i) p.pt[i] = {sq[i].x, -sq[i].y};
    // Each call gets its own copy, since the first one overwrites the corners.
    DocPosition unchecked = p;
    ASSERT_EQ(crop::AdjustDocPos(&pic.rec, &unchecked, V7KCRPPR_MOD_NORMAL, false), 0);
    // Unchecked, the rectangle stays in the turned frame: an upright square again.
    EXPECT_NEAR(unchecked.pt[CROP_UR].x - unchecked.pt[CROP_UL].x, 1000, 2);
    EXPECT_EQ(unchecked.pt[CROP_UR].y, unchecked.pt[CROP_UL].y);
    // With the check on, the rectangle is turned back onto the page, so its corner lies near the
    // original turned square, now in rows.
    ASSERT_EQ(crop::AdjustDocPos(&pic.rec, &p, V7KCRPPR_MOD_NORMAL, true), 0);
    EXPECT_NEAR(p.pt[CROP_UL].x, sq[CROP_UL].x, 2);
    EXPECT_NEAR(p.pt[CROP_UL].y, sq[CROP_UL].y, 2);
}

TEST_F(CropDriverTest, AdjustCheckNeedsTwentyMillimetres) {
    Picture pic(1000, 1000, 8, 300);  // trunc(300 x 20 / 25.4) = 236
    // Here the length is the plain difference of the corners and 236 itself is enough; 235 is
    // refused.
    for (int len : {235, 236}) {
        DocPosition p{0.0, {{10, -10}, {10, -400}, {10 + len, -400}, {10 + len, -10}}};
        EXPECT_EQ(crop::AdjustDocPos(&pic.rec, &p, V7KCRPPR_MOD_NORMAL, true), len == 235 ? V7KCRPPR_ERR_FEW_EDGES : 0);
        DocPosition q{0.0, {{10, -10}, {10, -10 - len}, {400, -10 - len}, {400, -10}}};
        EXPECT_EQ(crop::AdjustDocPos(&pic.rec, &q, V7KCRPPR_MOD_NORMAL, true), len == 235 ? V7KCRPPR_ERR_FEW_EDGES : 0);
        // The same short document passes when the check is off.
        DocPosition r{0.0, {{10, -10}, {10, -400}, {10 + len, -400}, {10 + len, -10}}};
        EXPECT_EQ(crop::AdjustDocPos(&pic.rec, &r, V7KCRPPR_MOD_NORMAL, false), 0);
    }
}

TEST_F(CropDriverTest, GetDocPos2OfModelNineWithThickPaperCheckExpands) {
    const DocPosition skewed{2.0, {{100, -50}, {120, -700}, {800, -720}, {780, -40}}};
    g.answers = {skewed};
    Picture pic(1000, 1000, 8, 200);
    for (int model : {9, 0}) {
        ScanInfo s = scan(model, 1, 1);
        CropParam got{};
        // The request asks for the normal mode for both models. Model 9 with the thick-paper check
        // must still answer as if the expanding mode had been asked for.
        ASSERT_EQ(V7kGetDocPos2(&pic.rec, &s, V7KCRPPR_MOD_NORMAL, 0, &got), 0);
        for (int mode : {V7KCRPPR_MOD_EXPAND, V7KCRPPR_MOD_NORMAL}) {
            DocPosition want = skewed;
            if (model == 9) {  // the turned page maps the engine's corners back
                ImageRecord& im = pic.rec;
                const DocPosition e = skewed;
                // The mapping of the turned page, written out a second time here so that the
                // expected corners do not depend on the driver.
                auto m = [&](CropPoint q) { return CropPoint{im.width - 1 - q.x, 1 - im.height - q.y}; };
                want.pt[CROP_UL] = m(e.pt[CROP_DR]);
                want.pt[CROP_DL] = m(e.pt[CROP_UR]);
                want.pt[CROP_DR] = m(e.pt[CROP_UL]);
                want.pt[CROP_UR] = m(e.pt[CROP_DL]);
            }
            crop::AdjustDocPos(&pic.rec, &want, mode, true);
            const bool same = std::memcmp(&want, &got.pos, sizeof want) == 0;
            // True when both comparisons agree: model 9 must match only the expanded result and
            // model 0 only the normal one.
            EXPECT_EQ(same, (model == 9) == (mode == V7KCRPPR_MOD_EXPAND)) << model << " " << mode;
        }
    }
}

// ---- entry points of the built library ----

TEST(CropExports, TheLibraryExportsExactlyTheElevenNames) {
    const std::string path = testsupport::from_program_folder(CROPPING_LIBRARY);
    // Lists the dynamic symbols the library defines, so nm has to be installed. The quotes keep a
    // path with spaces together.
    FILE* p = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // The name is the last column. A line without a space is taken whole, because npos + 1
        // wraps to 0.
        names.insert(l.substr(l.find_last_of(' ') + 1));
    }
    // A non-zero status means nm failed, and the list could then not be relied on.
    ASSERT_EQ(pclose(p), 0);
    const std::set<std::string> want = {"V7kGetDocPos",      "V7kGetDocPos2",    "V7kGetDocPosMulti", "V7kCropping",
                                        "V7kCropping2",      "V7kGetCropPrm2",   "V7kFreeCroppedImg", "V7kGetCroppedImg",
                                        "V7kGetProcTime",    "V7kGetDocPosTest", "V7kGetInfo"};
    EXPECT_EQ(names, want);
}

TEST(CropExports, LoadBindsTheHostLibraryAndTheNoOpEntriesTouchNothing) {
    HMODULE m = LoadLibraryA("V7kCrpprTQ.dll");
    ASSERT_NE(m, nullptr);
    // Nobody loads the host library by name here, so its presence shows that loading the module
    // brought it in.
    EXPECT_NE(GetModuleHandleA("O9ipShare.dll"), nullptr);
    using NoOp = int (*)(int32_t, int32_t, int32_t, int32_t);
    auto procTime = plat::proc_cast<NoOp>(GetProcAddress(m, "V7kGetProcTime"));
    auto posTest = plat::proc_cast<NoOp>(GetProcAddress(m, "V7kGetDocPosTest"));
    auto info = plat::proc_cast<int (*)(int32_t*)>(GetProcAddress(m, "V7kGetInfo"));
    auto freeImg = plat::proc_cast<int (*)(void**, int32_t, int32_t, int32_t)>(GetProcAddress(m, "V7kFreeCroppedImg"));
    auto getCropped = plat::proc_cast<int (*)(void*, void*, void*, int32_t)>(GetProcAddress(m, "V7kGetCroppedImg"));
    ASSERT_TRUE(procTime && posTest && info && freeImg && getCropped);
    // Both names lead to the same address, so a change to one entry also changes the other.
    EXPECT_EQ(reinterpret_cast<void*>(procTime), reinterpret_cast<void*>(posTest));  // one function
    int32_t before = -1, after = -1;
    ASSERT_EQ(info(&before), 0);
    EXPECT_EQ(procTime(1, 2, 3, 4), 0);
    EXPECT_EQ(posTest(-1, -1, -1, -1), 0);
    ASSERT_EQ(info(&after), 0);
    EXPECT_EQ(before, after);
    EXPECT_EQ(info(nullptr), V7KCRPPR_ERR_NULL);

    EXPECT_EQ(freeImg(nullptr, 0, 0, 0), V7KCRPPR_ERR_NULL);
    void* none = nullptr;
    // A null handle is an error, but a handle holding null counts as already freed and gives 0.
    EXPECT_EQ(freeImg(&none, 0, 0, 0), 0);
    ImageRecord dst{};
    dst.data = static_cast<unsigned char*>(GlobalAlloc(GPTR, 64));
    unsigned char* const block = dst.data;
    // Passing the record itself works only because data is its first member.
    EXPECT_EQ(freeImg(reinterpret_cast<void**>(&dst), 0, 0, 0), 0);
    // The caller is left with a pointer to freed memory and has to clear it before using the
    // record again.
    EXPECT_EQ(dst.data, block);  // the handle is not cleared
    EXPECT_EQ(GlobalSize(block), 0u);

    // One integer serves for all three pointers, since this entry succeeds without using what they
    // point to; only a null among them is refused.
    int a = 0;
    EXPECT_EQ(getCropped(&a, &a, &a, 0), 0);
    EXPECT_EQ(getCropped(&a, nullptr, &a, 0), V7KCRPPR_ERR_NULL);
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
