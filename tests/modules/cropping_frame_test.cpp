// Settings, log, dumps and the image and geometry helpers of the cropping module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "crop_geometry.h"
#include "crop_module.h"
#include "support/test_root.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

// The settings, the log and the table file are all found through this path: the ini has its folder
// and base name, the log lies in IPLog beneath that folder, and SinCos.bin lies in the folder
// itself.
const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// Owns the pixels that its record points into. A copied Picture still has the source's address in
// rec.data, and a new value for bytes may move the storage, so both need rec.data set again before
// the record is used.
struct Picture {
    std::vector<unsigned char> bytes;
    ImageRecord rec{};
    // The row length is the pixel bytes plus pad and is not rounded up: 3 pixels of 24 bits with
    // pad 5 give 14 bytes. The right and bottom fields are inclusive, hence w - 1 and h - 1.
    Picture(int w, int h, int bpp, int dpi, int pad = 0, unsigned char fill = 0) {
        const int bpl = w * (bpp == 24 ? 3 : 1) + pad;
        bytes.assign(static_cast<size_t>(bpl) * h, fill);
        rec = ImageRecord{bytes.data(), bpp, 0, w, h, bpl, bpl * h, dpi, dpi, 0, 0, w - 1, h - 1};
    }
    // Gives the first byte of a pixel, stepping by bytesPerLine so that padded rows work.
    // Coordinates are not checked; x must stay below the width and y below the height.
    unsigned char* at(int x, int y) { return bytes.data() + y * rec.bytesPerLine + x * (rec.bpp == 24 ? 3 : 1); }
};

class CropFrameTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // On the virtual clock the process times in the log are exactly what a test passes to
        // clock_advance, and 0 where it passes nothing, so whole blocks can be compared as text.
        plat::clock_set_virtual(true);
        // The table outlives a test, so it is dropped here as well as in TearDown; a table test
        // must start with none loaded.
        crop::FreeSinCosTable();
    }
    void TearDown() override {
        crop::FreeSinCosTable();
        // An empty path makes LoadSettings put the defaults back, which keeps one test's ini
        // values from reaching the next through g_settings.
        crop::LoadSettings(std::string());
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }
    // The module is given Windows paths, while the read and write helpers of the tests need the
    // mapped host path.
    static std::string linux(const std::string& win) { return plat::map_path(win); }
    static void ini(const std::string& text) { testsupport::write_file(linux("C:\\Crop\\V7kCrpprTQ.ini"), text); }
    static std::string log() { return testsupport::read_file(linux("C:\\Crop\\IPLog\\V7kCrpprTQ.log")); }
    // ASSERT_EQ needs a function returning void, and its failure leaves only this helper: the
    // calling test is marked failed but runs on.
    static void load(const std::string& text) {
        ini(text);
        ASSERT_EQ(crop::LoadSettings(kModule), 1);
    }
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// ---- settings ----

TEST_F(CropFrameTest, OutOfRangeValuesTakeTheirDefaults) {
    // Each refused value lies just outside its range (128, -1, 0 and 16) and is replaced by that
    // key's own default, not by the nearest limit: ChippedLength=0 becomes 5.
    load("[COMMON]\nIsShineGradThFront=128\nSecondEdgePosBack=-1\nChippedLength=0\nIsShineAveMaxBack=255\n"
         "SecondEdgePosFront=63\nIsShineLengthThBack=16\nCheckThickPaperTh=500\nLogMax=7\nYokoSujiPos3=40\n");
    const crop::Settings& s = crop::g_settings;
    EXPECT_EQ(s.IsShineGradThFront, 19);
    EXPECT_EQ(s.SecondEdgePosBack, 30);
    EXPECT_EQ(s.ChippedLength, 5);
    EXPECT_EQ(s.IsShineAveMaxBack, 255);  // the ends of a range are in it
    EXPECT_EQ(s.SecondEdgePosFront, 63);
    EXPECT_EQ(s.IsShineLengthThBack, 10);
    EXPECT_EQ(s.CheckThickPaperTh, 500);  // unchecked keys keep what they read
    EXPECT_EQ(s.LogMax, 7);
    // The numbers in these keys count from one, so YokoSujiPos3 fills element 2.
    EXPECT_EQ(s.YokoSujiPos[2], 40);
    // This key and DoGetDoc2 are not in the ini above, so these are the values for absent keys.
    EXPECT_EQ(s.CheckThickPaperLength, 10160);
    EXPECT_EQ(s.DoGetDoc2, 1);
}

TEST_F(CropFrameTest, ModuleNotFoundOrPathTooLongKeepsDefaultsWithLogMaxZero) {
    // The ini is valid and in place throughout, so a default seen after a refused path shows that
    // the file was not read.
    ini("[COMMON]\nLogMode=3\nLogMax=5\nChippedLength=9\n");
    EXPECT_EQ(crop::LoadSettings(std::string()), 0);
    EXPECT_EQ(crop::g_settings.LogMax, 0);
    EXPECT_EQ(crop::g_settings.LogMode, 0);
    EXPECT_EQ(crop::g_settings.ChippedLength, 5);
    // 3 characters for the drive, 213 letters and 15 for the file name make 231, a length that
    // LoadSettings refuses.
    const std::string longPath = "C:\\" + std::string(231 - 3 - 15, 'a') + "\\V7kCrpprTQ.dll";
    ASSERT_EQ(longPath.size(), 231u);
    EXPECT_EQ(crop::LoadSettings(longPath), 0);
    EXPECT_EQ(crop::g_settings.LogMax, 0);
    // The same file is read once the path is accepted, and ChippedLength changes from 5 to 9.
    EXPECT_EQ(crop::LoadSettings(kModule), 1);
    EXPECT_EQ(crop::g_settings.ChippedLength, 9);
}

// ---- log ----

TEST_F(CropFrameTest, LogMaxThreeTruncatesAtCallsOneFourSeven) {
    load("[COMMON]\nLogMode=1\nLogMax=3\n");
    Picture pic(200, 200, 8, 100);
    ScanInfo scan{};
    scan.ScannerModel = 9;
    std::vector<std::string> firstHeader;
    for (int call = 1; call <= 7; ++call) {
        // The null result pointer makes the call fail, but its input block is written before that,
        // so blocks can be counted without a page search.
        EXPECT_EQ(V7kGetDocPos(&pic.rec, &scan, 0, nullptr), V7KCRPPR_ERR_NULL);
        const std::string text = log();
        // The file starts afresh after every third call: calls 1 to 7 expect 1, 2, 3, 1, 2, 3, 1
        // blocks.
        const int expected = (call - 1) % 3 + 1;
        EXPECT_EQ(count_of(text, "[V7kGetDocPos]"), expected) << "call " << call;
        // Both searches run from the end, so they agree only if the last header in the file
        // carries the expected number and is followed directly by the function's line.
        EXPECT_EQ(text.rfind("========================== FILE No." + std::to_string(expected) +
                                 " ==========================\n[V7kGetDocPos]\n"),
                  text.rfind("========================== FILE No."))
            << "call " << call;
        firstHeader.push_back(text.substr(0, 40));
    }
    // The 26 equals signs and a space come first, so the file begins with the header itself and
    // the 40 characters kept above include its number.
    EXPECT_EQ(firstHeader[0].find("FILE No.1 "), 27u);
    EXPECT_EQ(firstHeader[3], firstHeader[0]);
    EXPECT_EQ(firstHeader[6], firstHeader[0]);
    // Call 7 has just truncated the file, so this text comes from that call's block alone.
    EXPECT_NE(log().find("(In)Scanner Model      : 9\n(In)Scan Side          : 0\n\n"), std::string::npos);
}

TEST_F(CropFrameTest, LogModeOneWithLogMaxZeroMakesTheFolderButWritesNoBlock) {
    load("[COMMON]\nLogMode=1\nLogMax=0\n");
    // Checked before any export is called, so it is LoadSettings that makes the folder.
    const DWORD a = GetFileAttributesA("C:\\Crop\\IPLog");
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    Picture pic(200, 200, 8, 100);
    ScanInfo scan{};
    CropParam prm{};
    // The return codes do not matter here; the two calls only give the module a chance to write
    // blocks.
    V7kGetDocPos(&pic.rec, &scan, 0, &prm);
    V7kCropping(&pic.rec, &prm, nullptr, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(CropFrameTest, PositionOutputAndCropBlocksHaveTheirLines) {
    load("[COMMON]\nLogMode=1\nLogMax=1\n");
    ScanInfo scan{};
    Picture pic(10, 10, 8, 100);
    crop::WritePosInputBlock(&pic.rec, &scan, 2);
    // The process time runs from the input block to the output block, so the clock has to advance
    // between the two writes to give the 25 expected below.
    plat::clock_advance(25);
    // The corners are stored in the order UL, DL, DR, UR. Their y values are negative because y
    // points up here while the rows count downwards.
    DocPosition pos{0.5, {{1, -2}, {3, -40}, {50, -41}, {49, -3}}};
    crop::WritePosOutputBlock(-4, &pos);
    CropParam prm{pos, 1, 0};
    crop::WriteCropInputBlock("[V7kCropping]", &prm, true);
    const std::string text = log();
    // The 2 passed to WritePosInputBlock is printed as the name of the mode, not as a number.
    EXPECT_NE(text.find("(In)ImageAdjustMode    : V7KCRPPR_MOD_NO_DESKEW\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n(Out)Return Code       : -4\n(Out)Crop Skew         : 0.500000\n"
                        "(Out)Crop Point UL     : (    1,    -2)\n(Out)Crop Point DL     : (    3,   -40)\n"
                        "(Out)Crop Point DR     : (   50,   -41)\n(Out)Crop Point UR     : (   49,    -3)\n"
                        "(Out)Process Time      : 25\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("[V7kCropping]\n(In)Crop Mode          : 1\n(In)Crop Skew          : 0.500000\n"
                        "(In)Crop Point UL      : (    1,    -2)\n"),
              std::string::npos);
}

// Put into the engine table in place of the real geometry step, so the logged size does not depend
// on the page. Height and width differ, which shows up a swap of the two lines.
void geometry(ImageRecord*, CropParam*, ImageRecord* out) {
    out->width = 300;
    out->height = 280;
}

TEST_F(CropFrameTest, CropCallBlocksAndTheHostPrimitiveBlock) {
    load("[COMMON]\nLogMode=3\nLogMax=2\n");
    // The table is shared by the whole process: it is reset before one entry is replaced, and
    // reset again before the check so that later tests get the usual entry.
    crop::ResetEngineTable();
    crop::g_engine.GetCropPrm2 = geometry;
    Picture pic(10, 10, 8, 100);
    CropParam prm{DocPosition{0.0, {{0, 0}, {-4, 300}, {296, 304}, {300, 4}}}, 0x13, 0};
    ImageRecord out{};
    EXPECT_EQ(V7kGetCropPrm2(&pic.rec, &prm, &out, 0), 0);
    // The null output record makes the call fail after its input block, so the second
    // V7kGetCropPrm2 block in the expected text has no (Out) lines.
    EXPECT_EQ(V7kGetCropPrm2(&pic.rec, &prm, nullptr, 0), V7KCRPPR_ERR_NULL);
    void* none = nullptr;
    // Freeing a null pointer still logs its header, with nothing beneath it.
    V7kFreeCroppedImg(&none, 0, 0, 0);
    crop::WriteIppLog(-1.5, 12.25, -3.0, 640, 480);
    crop::ResetEngineTable();
    // The whole file is compared, so an extra or missing line anywhere fails. The mode 0x13 does
    // not appear, for this call's block has no Crop Mode line.
    EXPECT_EQ(log(), "[V7kGetCropPrm2]\n(In)Crop Skew          : 0.000000\n(In)Crop Point UL      : (    0,     0)\n"
                     "(In)Crop Point DL      : (   -4,   300)\n(In)Crop Point DR      : (  296,   304)\n"
                     "(In)Crop Point UR      : (  300,     4)\n\n"
                     "\n(Out)Return Code       : 0\n(Out)Process Time      : 0\n(OUT)Image Height      : 280\n"
                     "(OUT)Image Width       : 300\n\n"
                     "[V7kGetCropPrm2]\n(In)Crop Skew          : 0.000000\n(In)Crop Point UL      : (    0,     0)\n"
                     "(In)Crop Point DL      : (   -4,   300)\n(In)Crop Point DR      : (  296,   304)\n"
                     "(In)Crop Point UR      : (  300,     4)\n\n"
                     "[V7kFreeCroppedImg]\n\n"
                     "\n[IPP_LOG]\nSkew                   : -1.500000\nShift                  : (12.250000, -3.000000)\n"
                     "CropSize               : (  640,   480)\n\n");
}

TEST_F(CropFrameTest, InfoStepLineShowsZeroAndLeavesTheStepTimer) {
    load("[COMMON]\nLogMode=3\n");
    crop::WriteStepLog("[TIME_S]", "/src/v7kcrppr_core.cpp", 12, "GetMiniImg START");
    plat::clock_advance(50);
    // The [INFO] line prints 0 although 50 have passed, and it does not restart the timer: the
    // [TIME_E] line counts from [TIME_S] and prints 50 + 30 = 80. Folders are cut off at either
    // kind of slash.
    crop::WriteStepLog("[INFO]", "C:\\src\\v7kcrppr_adjust.cpp", 7, "AdjustModeNormal");
    plat::clock_advance(30);
    crop::WriteStepLog("[TIME_E]", "v7kcrppr_core.cpp", 345, "GetMiniImg END");
    EXPECT_EQ(log(), "[TIME_S]    v7kcrppr_core.cpp\t    12         0\tGetMiniImg START\n"
                     "[INFO]      v7kcrppr_adjust.cpp\t     7         0\tAdjustModeNormal\n"
                     "[TIME_E]    v7kcrppr_core.cpp\t   345        80\tGetMiniImg END\n");
}

TEST_F(CropFrameTest, DumpOf24BitsPadsRowsAndReversesEachPixel) {
    load("[COMMON]\nLogMode=2\n");
    // A source row is 9 + 5 = 14 bytes, while a dumped row is 9 bytes rounded up to a multiple of
    // four, 12. Copying source rows whole would therefore give the wrong file size.
    Picture pic(3, 2, 24, 200, 5);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            unsigned char* p = pic.at(x, y);
            p[0] = static_cast<unsigned char>(10 * y + x);  // red
            p[1] = 100;
            p[2] = static_cast<unsigned char>(200 + x);  // blue
        }
    ASSERT_EQ(crop::DumpImage(&pic.rec, "C:\\Crop\\IPLog\\d.raw"), 1);
    const std::string f = testsupport::read_file(linux("C:\\Crop\\IPLog\\d.raw"));
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    // Reads four bytes, lowest first. The cast to unsigned char comes before widening because a
    // plain char above 127 may be negative and would fill the upper bits with ones.
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(static_cast<unsigned char>(f[o])) | static_cast<unsigned char>(f[o + 1]) << 8 |
               static_cast<unsigned char>(f[o + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(f[o + 3])) << 24;
    };
    EXPECT_EQ(f.substr(0, 2), "BM");
    // 54 header bytes and two rows of 12 make 78, the size of the whole file.
    EXPECT_EQ(u32(2), 78u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(22), 2u);        // positive height: bottom-up rows
    EXPECT_EQ(u32(34), 24u);       // image size = 2 rows of 12
    // 200 / 0.0254 = 7874.02, stored without the fraction.
    EXPECT_EQ(u32(38), 7874u);     // 200 dpi in pixels per metre
    // First stored row is the image's last one: blue, green, red per pixel, then zero padding.
    const std::string row0 = f.substr(54, 12);
    // The length 12 is given explicitly because the text holds zero bytes, at which a plain
    // literal would end. The first pixel is (0, 1): blue 200, green 100, red 10.
    EXPECT_EQ(row0, std::string("\xC8\x64\x0A\xC9\x64\x0B\xCA\x64\x0C\0\0\0", 12));
    EXPECT_EQ(static_cast<unsigned char>(f[54 + 12 + 2]), 0);  // first row's first red
}

TEST_F(CropFrameTest, DumpOf8BitsHasAGreyPalette) {
    Picture pic(5, 1, 8, 100, 0, 7);
    ASSERT_EQ(crop::DumpImage(&pic.rec, "C:\\d8.raw"), 1);
    const std::string f = testsupport::read_file(linux("C:\\d8.raw"));
    // After the 54 header bytes come 256 palette entries of four bytes, then the single row of 5
    // pixels padded to 8.
    ASSERT_EQ(f.size(), 54u + 1024 + 8);
    // Palette entry 200 holds 200 (0xC8) in all three colours and a zero fourth byte.
    EXPECT_EQ(f.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\0", 4));
    EXPECT_EQ(f.substr(54 + 1024), std::string("\7\7\7\7\7\0\0\0", 8));
    // A depth of 16 bits is refused with 0.
    pic.rec.bpp = 16;
    EXPECT_EQ(crop::DumpImage(&pic.rec, "C:\\d16.raw"), 0);
}

// ---- sine/cosine table ----

TEST_F(CropFrameTest, TableIsComputedWithTheModulesPi) {
    crop::LoadSettings(kModule);
    ASSERT_EQ(crop::LoadSinCosTable(), 0);
    const double* t = crop::SinCosTable();
    // The table holds sine and cosine in pairs, one pair for each tenth of a degree, so 90 degrees
    // is pair 900, at elements 1800 and 1801.
    EXPECT_EQ(t[1800], 1.0);
    // With pi rounded to 3.141592654 the cosine of 90 degrees is about -2.05e-10; a full double pi
    // would give some 6e-17. Results of the module depend on this rounding.
    EXPECT_NEAR(t[1801], -2.05e-10, 0.01e-10);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 1.0);
}

TEST_F(CropFrameTest, TableFileIsUsedOnlyAtItsExactSize) {
    crop::LoadSettings(kModule);
    // 3600 doubles of 8 bytes.
    std::string bytes(28800, '\0');
    for (int i = 0; i < 3600; ++i) {
        // No sine or cosine exceeds 1, so these values show whether the table came from the file
        // or was computed.
        const double v = i + 0.25;
        std::memcpy(&bytes[i * 8], &v, 8);
    }
    testsupport::write_file(linux("C:\\Crop\\SinCos.bin"), bytes);
    ASSERT_EQ(crop::LoadSinCosTable(), 0);
    EXPECT_EQ(crop::SinCosTable()[1801], 1801.25);
    // The held table is dropped so that the next load has to choose its source again.
    crop::FreeSinCosTable();
    // One byte too many and the file is ignored: element 1800 is then the computed 1.0, not
    // 1800.25.
    testsupport::write_file(linux("C:\\Crop\\SinCos.bin"), bytes + "x");
    ASSERT_EQ(crop::LoadSinCosTable(), 0);
    EXPECT_EQ(crop::SinCosTable()[1800], 1.0);
}

// ---- images ----

TEST_F(CropFrameTest, ReductionBySubsampling) {
    // 250 dpi to 100 is a ratio of 2.5, but the step is 2: columns 0, 2, 4, 6, 8 and rows 0, 2, 4
    // give 5 x 3. The 3 padding bytes would shift every row if bytesPerLine were ignored.
    Picture src(9, 5, 24, 250, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) src.at(x, y)[0] = static_cast<unsigned char>(16 * y + x), src.at(x, y)[2] = 1;
    // Zero resolutions in the output record ask for the default of 100 dpi; the depth must be set
    // by the caller.
    ImageRecord out{};
    out.bpp = 24;
    ASSERT_EQ(crop::GetMiniImg(&src.rec, &out), 0);
    EXPECT_EQ(out.xres, 100);
    EXPECT_EQ(out.yres, 100);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.bytesPerLine, 15);
    EXPECT_EQ(out.imageSize, 45);
    EXPECT_EQ(out.right, 4);
    EXPECT_EQ(out.bottom, 2);
    EXPECT_EQ(out.data[2 * 15 + 3 * 4], 16 * 4 + 8);  // pixel (4, 2) is source (8, 4)
    EXPECT_EQ(out.data[2 * 15 + 3 * 4 + 2], 1);
    crop::FreeMiniImg(&out);
    EXPECT_EQ(out.data, nullptr);
}

// At 300 dpi every third pixel of every third row, at widths that end the rows in each way
// (the source row just long enough, no padding): each reduced pixel is its source pixel.
TEST_F(CropFrameTest, ReductionAt300DpiTakesEveryThirdPixel) {
    for (int w : {1, 2, 3, 4, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 61, 2480}) {
        const int h = 7;
        Picture src(w, h, 24, 300);
        // The k / 251 term keeps the bytes from repeating every 256, so a pixel taken from a wrong
        // place is likely to differ.
        for (size_t k = 0; k < src.bytes.size(); ++k) src.bytes[k] = static_cast<unsigned char>(k * 7 + k / 251);
        ImageRecord out{};
        out.bpp = 24;
        ASSERT_EQ(crop::GetMiniImg(&src.rec, &out), 0);
        // The division rounds up because column 0 is always taken: 16 pixels give 6, from columns
        // 0 to 15. The 7 rows give 3, from rows 0, 3 and 6.
        ASSERT_EQ(out.width, (w + 2) / 3);
        ASSERT_EQ(out.height, 3);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                ASSERT_EQ(std::memcmp(out.data + y * out.bytesPerLine + 3 * x, src.at(3 * x, 3 * y), 3), 0)
                    << w << " " << x << "," << y;
        crop::FreeMiniImg(&out);
    }
}

TEST_F(CropFrameTest, ReductionRefusesLowOrZeroResolutionAndBadRecords) {
    // 60 dpi is below the 75 asked for, and the reduction does not enlarge.
    Picture src(40, 40, 8, 60);
    ImageRecord out{};
    out.bpp = 8;
    out.xres = out.yres = 75;
    EXPECT_EQ(crop::GetMiniImg(&src.rec, &out), V7KCRPPR_ERR_NULL);
    src.rec.xres = 0;
    out.xres = out.yres = 0;
    EXPECT_EQ(crop::GetMiniImg(&src.rec, &out), V7KCRPPR_ERR_NULL);
    // Each step mends the previous cause before setting the next, so only one reason for refusal
    // is present at a time.
    src.rec.xres = 300;
    src.rec.yres = 300;
    src.rec.bytesPerLine = 39;
    EXPECT_EQ(crop::GetMiniImg(&src.rec, &out), V7KCRPPR_ERR_NULL);
    src.rec.bytesPerLine = 40;
    src.rec.data = nullptr;
    EXPECT_EQ(crop::GetMiniImg(&src.rec, &out), V7KCRPPR_ERR_NULL);
    // After a refusal no buffer is handed out, so there is nothing to free.
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(CropFrameTest, HalfTurnMovesWholePixelsIncludingTheMiddleRow) {
    Picture pic(3, 3, 24, 100, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) pic.at(x, y)[c] = static_cast<unsigned char>(30 * y + 10 * x + c);
    Picture copy = pic;
    // Without this the copy's record would still point at the pixels about to be turned, and the
    // comparison would read the turned picture twice.
    copy.rec.data = copy.bytes.data();
    crop::Turn180(&pic.rec);
    // The three bytes of a pixel keep their order; reversing the row byte by byte would swap red
    // and blue.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(pic.at(x, y)[c], copy.at(2 - x, 2 - y)[c]);
    EXPECT_EQ(pic.bytes[9], 0);  // row padding untouched
}

TEST_F(CropFrameTest, InverseGammaMapsEveryByteOfTheRow) {
    // Three pixels and one padding byte: the fourth value, 160, is padding and is still mapped, to
    // 110.
    Picture pic(3, 1, 8, 100, 1);
    pic.bytes = {12, 128, 255, 160};
    pic.rec.data = pic.bytes.data();
    crop::DoInvGamma(&pic.rec);
    EXPECT_EQ(pic.bytes, (std::vector<unsigned char>{1, 74, 255, 110}));
}

TEST_F(CropFrameTest, ThickPaperCheckAtTheLengthLimit) {
    crop::LoadSettings(kModule);
    // At 100 dpi, 400 rows are 4 inches or 101.6 mm, which matches the default
    // CheckThickPaperLength of 10160 in hundredths of a millimetre. One row more exceeds it, and
    // equal top and bottom edges then give 0.
    for (int h : {400, 401}) {
        Picture pic(50, h, 8, 100, 0, 90);
        for (int y : {0, 1, 2, h - 3, h - 2, h - 1}) std::memset(pic.at(0, y), 200, 50);
        EXPECT_EQ(crop::CheckThickPaper(&pic.rec), h == 400 ? 1 : 0) << h;
    }
    Picture pic(50, 401, 8, 100, 0, 200);
    std::memset(pic.at(0, 0), 189, 150);  // top mean 189, bottom 200: difference 11
    EXPECT_EQ(crop::CheckThickPaper(&pic.rec), 1);
}

TEST_F(CropFrameTest, SmoothedProfilesMatchTheFiveByFiveMean) {
    Picture pic(12, 9, 24, 100);
    for (size_t i = 0; i < pic.bytes.size(); ++i) pic.bytes[i] = static_cast<unsigned char>((i * 37) % 251);
    // Multiplying by 41 and shifting by 10 stands for dividing by 25: 25 pixels of 200 sum to
    // 5000, and 205000 >> 10 is 200. The centre must lie at least two pixels from each edge.
    auto brute = [&](int cx, int cy, int c) {
        int s = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) s += pic.at(x, y)[c];
        return (s * 41) >> 10;
    };
    unsigned char row[12], col[9];
    crop::RowProfile(&pic.rec, 4, 1, row);
    for (int x = 2; x <= 9; ++x) EXPECT_EQ(row[x], brute(x, 4, 1)) << x;
    // The two positions at each end have no full window and repeat the nearest computed value.
    EXPECT_EQ(row[0], row[2]);
    EXPECT_EQ(row[11], row[9]);
    crop::ColumnProfile(&pic.rec, 7, 2, col);
    for (int y = 2; y <= 6; ++y) EXPECT_EQ(col[y], brute(7, y, 2)) << y;
    EXPECT_EQ(col[1], col[2]);
    EXPECT_EQ(col[8], col[6]);
    std::vector<unsigned char> std3(36);
    crop::MakeStdData(&pic.rec, std3.data());
    EXPECT_EQ(std3[12 + 5], brute(5, 2, 1));
}

TEST_F(CropFrameTest, AveragesAndGradientRows) {
    Picture pic(4, 3, 8, 100);
    pic.bytes = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 24};
    pic.rec.data = pic.bytes.data();
    unsigned char out[2];
    // Each result averages a pixel with its left, upper and upper-left neighbours, here for
    // columns 2 and 3 of row 2.
    crop::RowAverage2x2(&pic.rec, 2, 2, 2, out);
    EXPECT_EQ(out[0], 17);  // (11 + 12 + 21 + 22) / 4 = 16.5, rounded up
    EXPECT_EQ(out[1], 18);  // (12 + 13 + 22 + 24) / 4 = 17.75
    crop::ColumnAverage2x2(&pic.rec, 1, 1, 2, out);
    EXPECT_EQ(out[0], 6);   // 5.5
    EXPECT_EQ(out[1], 16);  // 15.5
    const unsigned char v[5] = {5, 9, 2, 7, 7};
    int32_t g[5];
    // Each inner value is the next sample minus the previous one, for example 2 - 5 = -3 at index
    // 1, and both ends are 0. The backward form has the opposite sign.
    crop::ForwardGradient(v, 5, false, g);
    EXPECT_EQ(std::vector<int32_t>(g, g + 5), (std::vector<int32_t>{0, -3, -2, 5, 0}));
    crop::BackwardGradient(v, 5, false, g);
    EXPECT_EQ(std::vector<int32_t>(g, g + 5), (std::vector<int32_t>{0, 3, 2, -5, 0}));
}

// ---- corners and lines ----

TEST_F(CropFrameTest, CornersOrderClampAndTurn) {
    CropPoint pt[4] = {{10, 20}, {400, 302}, {12, 300}, {398, 18}};
    crop::OrderCorners(pt);
    EXPECT_EQ(pt[CROP_UL].x, 10);
    EXPECT_EQ(pt[CROP_UL].y, 20);
    EXPECT_EQ(pt[CROP_DL].x, 12);
    EXPECT_EQ(pt[CROP_DL].y, 300);
    EXPECT_EQ(pt[CROP_DR].x, 400);
    EXPECT_EQ(pt[CROP_DR].y, 302);
    EXPECT_EQ(pt[CROP_UR].x, 398);
    EXPECT_EQ(pt[CROP_UR].y, 18);

    CropPoint q[4] = {{100, 0}, {-3, 7}, {5, -5}, {1, 1}};
    // The turn maps (x, y) to (x cos + y sin, y cos - x sin), so (-3, 7) by 90 degrees becomes (7,
    // 3).
    crop::TurnCorners(q, 90);
    EXPECT_EQ(q[0].x, 0);
    EXPECT_EQ(q[0].y, -100);
    EXPECT_EQ(q[1].x, 7);
    EXPECT_EQ(q[1].y, 3);
    CropPoint r[4] = {{100, 0}, {-3, 7}, {5, -5}, {1, 1}};
    crop::TurnCorners(r, 0);
    EXPECT_EQ(r[1].x, -3);
    EXPECT_EQ(r[1].y, 7);
    // 0.5 rounds away from zero: (1, 0) by 30 degrees is (0.866, -0.5) -> (1, -1).
    CropPoint s[4] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
    crop::TurnCorners(s, 30);
    EXPECT_EQ(s[0].x, 1);
    EXPECT_EQ(s[0].y, -1);

    Picture pic(50, 40, 8, 100);
    // Valid coordinates run from 0 to 49 and from 0 to 39, so (60, 45) becomes the last pixel,
    // (49, 39).
    CropPoint c[4] = {{-5, 10}, {60, 45}, {3, -1}, {49, 39}};
    crop::ClampCorners(&pic.rec, c);
    EXPECT_EQ(c[0].x, 0);
    EXPECT_EQ(c[1].x, 49);
    EXPECT_EQ(c[1].y, 39);
    EXPECT_EQ(c[2].y, 0);
}

// The line y = s * x + b. In the line tests y points up, so row 20 of an image is y = -20.
crop::DocLine flat(double s, double b) { return crop::DocLine{s, b, 0, 0.0}; }
// With the vertical flag set the position is in x; slope and intercept are left at 0.
crop::DocLine upright_at(double x) { return crop::DocLine{0.0, 0.0, 1, x}; }

TEST_F(CropFrameTest, IntersectionsPerpendicularsAndParallels) {
    CropPoint p{};
    // Parallel lines have no crossing and return 1, whether both are upright, both level or
    // equally sloped.
    EXPECT_EQ(crop::Intersection(upright_at(3), upright_at(5), &p), 1);
    EXPECT_EQ(crop::Intersection(flat(0, 1), flat(0, 4), &p), 1);
    EXPECT_EQ(crop::Intersection(flat(2, 1), flat(2, 4), &p), 1);
    // y is worked out from the full 3.9, as 2 * 3.9 + 1 = 8.8, and only then are both cut to whole
    // numbers; starting from x = 3 would give 7.
    ASSERT_EQ(crop::Intersection(upright_at(3.9), flat(2, 1), &p), 0);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 8);  // 8.8 truncated
    ASSERT_EQ(crop::Intersection(flat(0, -7), flat(-0.5, -2), &p), 0);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, -7);
    ASSERT_EQ(crop::Intersection(flat(1, 0), flat(-1, -10), &p), 0);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, -5);
    crop::DocLine perp = crop::PerpendicularLine(flat(2, 1), 4, 3);
    EXPECT_DOUBLE_EQ(perp.slope, -0.5);
    EXPECT_DOUBLE_EQ(perp.intercept, 5);  // passes through (4, 3)
    EXPECT_EQ(crop::PerpendicularLine(flat(0, 1), 4, 3).vertical, 1);
    EXPECT_DOUBLE_EQ(crop::PerpendicularLine(upright_at(1), 4, 3).intercept, 3);
    crop::DocLine par = crop::ParallelLine(flat(2, 1), 4, 3);
    EXPECT_DOUBLE_EQ(par.intercept, -5);
    EXPECT_DOUBLE_EQ(crop::ParallelLine(upright_at(1), 4, 3).x, 4);
}

TEST_F(CropFrameTest, DistancesToLines) {
    EXPECT_DOUBLE_EQ(crop::PointLineDistance(10, 5, upright_at(4)), 6);
    EXPECT_DOUBLE_EQ(crop::PointLineDistance(10, 5, flat(0, -1)), 4);   // row 5 is y = -5
    // For y = x + 2 the distance from the origin is 2 / sqrt(2).
    EXPECT_NEAR(crop::PointLineDistance(0, 0, flat(1, 2)), std::sqrt(2.0), 1e-12);
    // Left line at x = 4: a point right of it lies inside (negative).
    EXPECT_EQ(crop::SignedDistance(10, 5, upright_at(4), 0), -6);
    // The last argument is the side, 0 to 3 for left, bottom, right and top. Outside is positive,
    // so the same point changes sign when the line is taken as the right side.
    EXPECT_EQ(crop::SignedDistance(1, 5, upright_at(4), 0), 3);
    EXPECT_EQ(crop::SignedDistance(1, 5, upright_at(4), 2), -3);
    // Top line y = -1: a point below it (row 5) is inside.
    EXPECT_EQ(crop::SignedDistance(3, 5, flat(0, -1), 3), -4);
    EXPECT_EQ(crop::SignedDistance(3, 5, flat(0, -1), 1), 4);
}

TEST_F(CropFrameTest, SortStraightLineOrdersLeftBottomRightTop) {
    // Given as bottom, right, top, left. The two steep lines are ordered by where they cross y =
    // 0, and the two flat ones by height.
    crop::DocLine lines[4] = {flat(0.01, -300), upright_at(400), flat(0.01, -20), flat(-50, -500)};
    ASSERT_EQ(crop::SortStraightLine(lines), 0);
    EXPECT_DOUBLE_EQ(lines[0].slope, -50);       // crosses y = 0 at x = -10
    EXPECT_DOUBLE_EQ(lines[1].intercept, -300);
    EXPECT_DOUBLE_EQ(lines[2].x, 400);
    EXPECT_DOUBLE_EQ(lines[3].intercept, -20);
    // Only the upright line counts as a side. A slope of exactly 1.0 does not, or these four would
    // divide into two and two and be accepted.
    crop::DocLine few[4] = {flat(0, -1), upright_at(3), flat(0.5, -2), flat(1.0, 0)};
    EXPECT_EQ(crop::SortStraightLine(few), V7KCRPPR_ERR_FEW_EDGES);
}

TEST_F(CropFrameTest, AllFourCornersOrRefusal) {
    // The lines must come in the order that SortStraightLine leaves: left, bottom, right, top.
    const crop::DocLine box[4] = {upright_at(10), flat(0, -300), upright_at(400), flat(0, -20)};
    CropPoint c[4];
    ASSERT_EQ(crop::GetAllXPoints4(box, c), 0);
    EXPECT_EQ(c[CROP_UL].x, 10);
    EXPECT_EQ(c[CROP_UL].y, -20);
    EXPECT_EQ(c[CROP_DL].y, -300);
    EXPECT_EQ(c[CROP_DR].x, 400);
    EXPECT_EQ(c[CROP_UR].y, -20);
    // A 45-degree pair (slopes 1.0 and -1.0) is refused before any intersection.
    const crop::DocLine diamond[4] = {flat(1.0, 0), flat(-1.0, -400), flat(1.0, -400), flat(-1.0, -800)};
    EXPECT_EQ(crop::GetAllXPoints4(diamond, c), V7KCRPPR_ERR_FEW_EDGES);
    // The second side line crosses the first between the top and the bottom line.
    const crop::DocLine crossing[4] = {upright_at(10), flat(0, -20), flat(-2, -10), flat(0, -300)};
    EXPECT_EQ(crop::GetAllXPoints4(crossing, c), V7KCRPPR_ERR_FEW_EDGES);
    const crop::DocLine sideless[4] = {flat(0, -20), flat(0, -300), flat(0, -40), flat(0, -60)};
    EXPECT_EQ(crop::GetAllXPoints4(sideless, c), V7KCRPPR_ERR_FEW_EDGES);
}

}  // namespace
