// The module's own supply on real files: the list file and the watched folder, the
// loaders, the after-import actions with the error box and the daily log, and the image
// triplets that hand the pages on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DiskImportCore.h"
#include "DiskImportFiles.h"
#include "disk_import_images.h"
#include "test_root.h"
#include "ui/ui.h"
#include "win32/clock.h"
#include "win32/dirwatch.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/paths.h"
#include "win32/process.h"

namespace {

using CDiskImport::CCore;
using CDiskImport::CSupply;
using testsupport::copy_of;
using testsupport::read_file;
using testsupport::write_file;
namespace fs = std::filesystem;

// Button ids that the dialog hook sends back as WM_COMMAND. 1 and 2 are also the Windows ids IDOK
// and IDCANCEL, so Ignore gives the same answer as leaving a box with Escape.
constexpr int kStop = 1, kRetry = 4001, kMove = 4002, kIgnore = 2;

// Builds a 59-byte companion record that is zero except for the two resolutions, each stored high
// byte first: 300 is 0x012C, so a yres of 300 puts 1 at offset 20 and 44 at offset 21.
std::string Companion(uint16_t xres, uint16_t yres) {
    std::string c(59, '\0');
    c[18] = char(xres >> 8), c[19] = char(xres);
    c[20] = char(yres >> 8), c[21] = char(yres);
    return c;
}

// Fixture that gives each test its own folder tree, a lazily made core and a hook that answers
// message boxes. Tests set the core's fields directly, then drive the import either through the
// TWAIN entry (Call, Transfer, Pending) or straight through the supply (Load, LoadNextImageFile,
// AfterImport). What happened is read back from m_boxes, from the daily log and from the files on
// disk.
class DiskFilesTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        m_in = root() + "/in";
        fs::create_directories(m_in);
        // The share library (and the library it needs) where the import loads it from: the
        // O9ipCore folder beside the module's folder, a full path that is searched nowhere else.
        const std::string base = root() + "/Program Files/Melkora/Omnix/DiskImport";
        fs::create_directories(base + "/Bin");
        fs::create_directories(base + "/O9ipCore");
        for (const char* so : {O9IPSHARE_SO, O9IPCOMMON_SO}) {
            const fs::path built = testsupport::from_program_folder(so);
            // The link keeps the built library's own file name, so a load by full path from the
            // O9ipCore folder finds it there.
            fs::create_symlink(built, fs::path(base + "/O9ipCore") / built.filename());
        }
        m_mod = plat::unmap_path(base + "/Bin");
        // The hook runs for a box in place of a user: it records the text and the id, then presses
        // a button. It captures this, so TearDown has to remove it before the fixture goes away.
        plat::ui_set_dialog_hook([this](HWND dialog, UINT id) {
            char text[4096] = "";
            GetDlgItemTextA(dialog, 3002, text, sizeof(text));
            m_boxes.push_back(text);
            m_boxIds.push_back(id);
            // Without a queued answer the box gets Ignore, so an unexpected box is recorded and
            // closed instead of blocking the test.
            int button = kIgnore;
            if (!m_answers.empty()) {
                button = m_answers.front();
                m_answers.pop_front();
            }
            // SendMessage delivers the press before the hook returns; the answer must already be
            // taken from the queue at this point.
            SendMessageA(dialog, WM_COMMAND, WPARAM(button), 0);
        });
    }
    // The order matters: the worker thread may still use the core and the fixture, so it is joined
    // before the core is destroyed. The hook stays until after that, and the real clock is
    // restored for the tests that follow.
    void TearDown() override {
        if (m_worker.joinable()) m_worker.join();
        CDiskImport::DestroyCore();
        plat::ui_set_dialog_hook(nullptr);
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }
    TW_UINT16 Call(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
        return CDiskImport::ExtraModeEntry(&m_app, DG, DAT, MSG, data);
    }
    TW_UINT16 Control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) { return Call(DG_CONTROL, DAT, MSG, data); }
    // Fetches the condition code that explains the last failed triplet; call it right after the
    // failure, before another triplet can change the state.
    TW_UINT16 Condition() {
        TW_STATUS status{};
        Control(DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    // The core comes into being with the first triplet, so a status query is sent when there is
    // none yet. The module folder is set straight afterwards, before a test can load an image.
    // Tests therefore call Core() or Supply() before their first Transfer.
    CCore& Core() {
        if (!CDiskImport::TheCore()) {
            TW_STATUS status{};
            Control(DAT_STATUS, MSG_GET, &status);
            CDiskImport::SetModuleFolder(m_mod);
        }
        return *CDiskImport::TheCore();
    }
    // The cast to a reference throws std::bad_cast if the core holds some other supply, so a wrong
    // setup ends the test at once instead of running on a null pointer.
    CSupply& Supply() { return dynamic_cast<CSupply&>(Core().Supply()); }
    std::string In(const std::string& name) const { return m_in + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) { write_file(In(name), bytes); }
    // Lets a file appear in the import folder whole (written beside it, then moved in).
    void Drop(const std::string& name, const std::string& bytes) {
        // The temporary file lies outside the import folder, so the watch sees one finished file
        // and not a half-written one. The rename also frees the name for the next Drop.
        const std::string tmp = root() + "/drop.tmp";
        write_file(tmp, bytes);
        fs::rename(tmp, In(name));
    }
    // Changes made before the watch thread's first request are not reported: the dropping
    // thread waits for that request (a busy machine can take long to start the thread).
    static void WaitForTheWatch() {
        while (plat::directory_watch_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Runs one memory transfer with the whole buffer as its capacity. TWRC_SUCCESS means more of
    // the same page follows, TWRC_XFERDONE that this block was its last. x starts zeroed, so
    // *written is 0 if the call fails without filling it in.
    TW_UINT16 Transfer(std::vector<uint8_t>& buffer, TW_UINT32* written) {
        TW_IMAGEMEMXFER x{};
        x.Memory.Length = TW_UINT32(buffer.size());
        x.Memory.TheMem = buffer.data();
        const TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        *written = x.BytesWritten;
        return rc;
    }
    // Ends the current page and returns the pending count: 0xFFFF says that more pages follow but
    // their number is unknown, 0 that none is left.
    TW_UINT16 Pending() {
        TW_PENDINGXFERS p{};
        EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
        return p.Count;
    }
    // Loads one file without a list or a watch. The companion path is cleared so that a record
    // from an earlier step cannot replace the resolution the image file itself carries.
    TW_UINT16 Load(const std::string& name) {
        Core().m_currentImagePath = In(name);
        Core().m_companionPath.clear();
        return Supply().LoadImageFile();
    }
    // The log is named after the local date, for example /2024-03-07.log, and is looked for in
    // root()/log. A test that reads it must have set m_logFolder to that folder.
    std::string DailyLog() {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char name[32];
        snprintf(name, sizeof(name), "/%04u-%02u-%02u.log", now.wYear, now.wMonth, now.wDay);
        return read_file(root() + "/log" + name);
    }

    TW_IDENTITY m_app{};
    std::string m_in;
    std::string m_mod;  // the module folder the import is told (Windows spelling)
    std::vector<std::string> m_boxes;
    // Runs parallel to m_boxes: entry i of both belongs to the same box.
    std::vector<UINT> m_boxIds;
    // Button ids for the coming boxes, used up from the front; once it is empty the hook presses
    // Ignore.
    std::deque<int> m_answers;
    // Does the work that must happen while the test thread is blocked in a load. TearDown joins it
    // unless the test has already done so.
    std::thread m_worker;
};

// ---- List import through the image triplets ----

TEST_F(DiskFilesTest, ListImportHandsOnEveryPageAndEndsWithTheOperationError) {
    Write("a.bmp", ditest::SolidBmp(10, 10, 200, 100, 50));
    const std::string jpeg = ditest::MakeJpeg(16, 8, false);
    // Made without a JFIF segment, so the import has to add one; the checks on the second page
    // depend on this.
    Write("b.jpg", jpeg);
    ditest::MakeTiff(In("c.tif"), {{}, {}, {}});
    for (const char* c : {"a.dat", "b.dat", "c.dat"}) Write(c, Companion(200, 300));
    Write("list.csv",
          "\"image\",\"side\",\"mark\",\"companion\"\n"
          "\"a.bmp\",\"front\",\"0\",\"a.dat\"\n"
          "no quotes or commas here\n"
          "\"missing.bmp\",\"front\",\"0\",\"a.dat\"\n"
          "\"b.jpg\",\"back\",\"1\",\"b.dat\"\n"
          "\"c.tif\",\"Front\",\"0\",\"c.dat\"\n");
    CCore& core = Core();
    core.m_importPath = In("list.csv");
    core.m_bitDepth = 8;
    core.m_filter = 4;
    // Action 2 appends IMPORTED to the base name, so a.bmp becomes aIMPORTED.bmp.
    core.m_afterImport = 2;
    core.m_pixelType = TWPT_GRAY;
    core.m_logFolder = root() + "/log";
    fs::create_directories(root() + "/log");
    TW_EXT_SCANNERINFO mode{'>', 0, 0, 1};
    ASSERT_EQ(Control(DAT_EXT_SCANNERINFO, MSG_SET, &mode), TWRC_SUCCESS);
    // Enabling the source is what reads the list, so the path and the settings above must be in
    // place before this call.
    ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(core.m_fileList.size(), 3u);  // the bad line and the missing file are left out

    // A 10 x 10 grey page has 100 bytes: the small buffer needs two transfers, 64 and then 36
    // bytes, while the big one takes any page here in a single transfer.
    std::vector<uint8_t> small(64), big(8192);
    TW_UINT32 n = 0;
    EXPECT_EQ(Transfer(small, &n), TWRC_SUCCESS);
    EXPECT_EQ(n, 64u);
    // For the colour 200, 100, 50 the sum is 61200 + 60100 + 5850 + 512 = 127662, and the integer
    // division by 1024 gives 124.
    EXPECT_EQ(small[0], 124);  // (306 R + 601 G + 117 B + 512) / 1024
    EXPECT_EQ(Transfer(small, &n), TWRC_XFERDONE);
    EXPECT_EQ(n, 36u);
    EXPECT_TRUE(fs::exists(In("aIMPORTED.bmp")));
    EXPECT_EQ(Pending(), 0xFFFF);

    // JPEG data is passed on compressed, so the 8-bit grey setting does not touch it; the image
    // information below still reports three samples and RGB.
    EXPECT_EQ(Transfer(big, &n), TWRC_XFERDONE);
    ASSERT_EQ(n, jpeg.size() + 18);  // a JFIF segment with the companion densities
    // Marker FF E0, length 16 (which does not count the marker), "JFIF" with its zero, version
    // 1.2, unit 1 for dots per inch, then the densities 200 and 1 * 256 + 44 = 300, and no
    // thumbnail. That makes 18 bytes in all.
    const uint8_t app0[18] = {0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 200, 1, 44, 0, 0};
    // The segment goes directly behind the two-byte start marker of the JPEG, and the original
    // data continues at offset 20.
    EXPECT_EQ(std::memcmp(big.data() + 2, app0, 18), 0);
    EXPECT_EQ(std::memcmp(big.data() + 20, jpeg.data() + 2, jpeg.size() - 2), 0);
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(info.ImageWidth), 16);
    EXPECT_EQ(copy_of(info.XResolution.Whole), 200);
    EXPECT_EQ(copy_of(info.SamplesPerPixel), 3);
    EXPECT_EQ(copy_of(info.PixelType), TWPT_RGB);
    EXPECT_EQ(copy_of(info.Compression), TWCP_JPEG);
    EXPECT_EQ(Pending(), 0xFFFF);

    // While c.tif still has unread pages it must keep its name, since the next page comes from the
    // same file. The sheet count stays at the two finished files a.bmp and b.jpg for the same
    // reason.
    for (int page = 1; page <= 2; ++page) {
        EXPECT_EQ(Transfer(big, &n), TWRC_XFERDONE);
        EXPECT_EQ(n, 100u);
        EXPECT_TRUE(fs::exists(In("c.tif"))) << page;
        EXPECT_EQ(core.m_sheetCount, 2u) << page;
        EXPECT_EQ(Pending(), 0xFFFF);
    }
    EXPECT_EQ(Transfer(small, &n), TWRC_SUCCESS);  // page 3 is loaded: the file is renamed now
    EXPECT_TRUE(fs::exists(In("cIMPORTED.tif")));
    EXPECT_EQ(core.m_sheetCount, 3u);
    // Pages are counted across files: one from a.bmp, one from b.jpg and three from c.tif make 5,
    // while the sheet count goes up once per file.
    EXPECT_EQ(core.m_pageNumber, 5u);
    EXPECT_EQ(Transfer(small, &n), TWRC_XFERDONE);
    EXPECT_EQ(n, 36u);
    EXPECT_EQ(Pending(), 0);

    // The rear page of the list ("Front" is not "front"), grey.
    std::vector<uint8_t> block(sizeof(TW_EXTIMAGEINFO) + 2 * sizeof(TW_INFO));
    auto* ext = reinterpret_cast<TW_EXTIMAGEINFO*>(block.data());
    ext->NumInfos = 3;
    ext->Info[0].InfoID = TWEI_CAMERA;
    // An id the module does not know. It must fail in its own row only: the triplet as a whole
    // succeeds and the rows around it are filled.
    ext->Info[1].InfoID = 0x1200;
    ext->Info[2].InfoID = TWEI_PAGENUMBER;
    ASSERT_EQ(Call(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, ext), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(ext->Info[0].ItemType), TWTY_STR255);
    // A string does not fit into Item, which carries a global memory handle instead. The caller
    // owns that handle and has to lock, unlock and free it.
    HGLOBAL camera = reinterpret_cast<HGLOBAL>(ext->Info[0].Item);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(camera)), "/Camera_Grayscale_Rear");
    GlobalUnlock(camera);
    GlobalFree(camera);
    EXPECT_EQ(copy_of(ext->Info[1].ReturnCode), TWRC_INFONOTSUPPORTED);
    EXPECT_EQ(copy_of(ext->Info[1].Item), 0u);
    EXPECT_EQ(copy_of(ext->Info[2].Item), 5u);

    // Asking for a page after the pending count reached 0 is how the end of the list shows up: a
    // failure with an operation error in both status triplets, but without a message box.
    EXPECT_EQ(Transfer(small, &n), TWRC_FAILURE);
    uint8_t status2[6] = {};
    ASSERT_EQ(Control(DAT_EXT_STATUS2, MSG_GET, status2), TWRC_SUCCESS);
    const uint8_t expected[6] = {0x03, 0x00, 0x80, 0x03, 0x20, 0x00};
    EXPECT_EQ(std::memcmp(status2, expected, 6), 0);
    EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_NE(DailyLog().find("(Code:DI00001) The file has been imported successfully."), std::string::npos);
}

// Two quiet endings: a list without entries gives its own result code, and a missing companion
// file gives a TWAIN condition code. Neither opens a box for the user.
TEST_F(DiskFilesTest, ListFileWithOnlyItsHeaderIsEmptyAndAMissingCompanionFailsWithoutABox) {
    Write("list.csv", "header\n");
    CCore& core = Core();
    core.m_importPath = In("list.csv");
    Supply().ReadImageListFile();
    EXPECT_EQ(Supply().LoadNextImageFile(), CDiskImport::kResultListEmpty);

    // The image itself is readable, so the failure below can come only from the companion path.
    Write("a.bmp", ditest::SolidBmp(4, 4, 1, 2, 3));
    core.m_currentImagePath = In("a.bmp");
    core.m_companionPath = In("none.dat");
    EXPECT_EQ(Supply().LoadImageFile(), TWCC_FILENOTFOUND);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DiskFilesTest, ListLinesAndCompanionRecords) {
    CDiskImport::ListLine l;
    // The trailing carriage return stands for a list with CRLF line ends; it must not become part
    // of the last field.
    EXPECT_TRUE(CDiskImport::ParseImageListLine("\"x.bmp\",\"front\",\"1\",\"x.dat\"\r", &l));
    EXPECT_EQ(l.image, "x.bmp");
    // The side keeps its quotation marks while the other three fields lose theirs, so code that
    // compares the side has to include the quotes.
    EXPECT_EQ(l.side, "\"front\"");
    EXPECT_EQ(l.mark, "1");
    EXPECT_EQ(l.companion, "x.dat");
    // Rejected in turn: an empty line, three fields instead of four, fields without quotes, a last
    // field that is not closed and a second field that is not opened.
    for (const char* bad : {"", "\"a\",\"b\",\"c\"", "a,b,c,d", "\"a\",\"b\",\"c\",\"d", "\"a\",b\",\"c\",\"d\""})
        EXPECT_FALSE(CDiskImport::ParseImageListLine(bad, &l)) << bad;

    // A longer file decodes from its first 59 bytes.
    std::string bytes = Companion(0x0102, 0x0304);
    // Multi-byte values are stored high byte first: offsets 24 to 27 hold 11 00 00 22 and give
    // 0x11000022, offsets 49 to 51 hold 01 02 03 and give 0x010203.
    bytes[16] = 7, bytes[17] = 1;
    bytes[24] = 0x11, bytes[27] = 0x22;
    bytes[49] = 1, bytes[50] = 2, bytes[51] = 3;
    bytes[56] = 1, bytes[57] = 4, bytes[58] = 8;
    bytes += std::string(59, '\x7F');
    const auto r = CDiskImport::DecodeCompanion(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    EXPECT_EQ(r.xResolution, 0x0102);
    EXPECT_EQ(r.yResolution, 0x0304);
    EXPECT_EQ(r.value16, 7);
    EXPECT_EQ(r.value5, 0x11000022u);
    EXPECT_EQ(r.value8, 0x010203u);
    EXPECT_EQ(r.value56, 12);
    // Cut to 20 bytes, the record still holds offsets 18 and 19 complete, so the x resolution is
    // decoded. The y resolution at 20 and 21 lies beyond the end and stays 0.
    const auto shortRecord = CDiskImport::DecodeCompanion(reinterpret_cast<const BYTE*>(bytes.data()), 20);
    EXPECT_EQ(shortRecord.xResolution, 0x0102);
    EXPECT_EQ(shortRecord.yResolution, 0);
}

// ---- Loaders ----

TEST_F(DiskFilesTest, BmpResolutionGreyFiltersAndTopFirstRows) {
    CCore& core = Core();
    // Pixels per metre from the BMP header against the expected dots per inch. A header with 0
    // leaves the resolution at 0; the loader puts no default in its place.
    struct Case {
        uint32_t pels, dpi;
    } const cases[] = {{11811, 300}, {3780, 95}, {0, 0}};
    for (const Case& c : cases) {
        Write("r.bmp", ditest::SolidBmp(3, 2, 9, 8, 7, c.pels));
        ASSERT_EQ(Load("r.bmp"), 0);
        EXPECT_EQ(core.m_page.resolution, c.dpi) << c.pels;
        EXPECT_EQ(core.m_page.bitsPerPixel, 24u);
        // 3 x 2 pixels of 3 bytes make 18: the page rows are packed, without the padding that
        // brings each 9-byte row of a BMP to 12.
        EXPECT_EQ(core.m_page.size, 18u);
        EXPECT_EQ(core.m_page.data[0], 9);  // red first
    }
    core.m_bitDepth = 8;
    Write("g.bmp", ditest::SolidBmp(2, 2, 200, 100, 50));
    // The solid colour 200, 100, 50 shows which channel a filter picks: 0 gives the red value, 1
    // the green, 2 the blue, 4 the weighted grey. The unlisted number 9 gives the same result as
    // 1.
    struct Grey {
        TW_UINT32 filter;
        uint8_t value;
    } const greys[] = {{0, 200}, {1, 100}, {2, 50}, {3, 50}, {4, 124}, {9, 100}};
    for (const Grey& g : greys) {
        core.m_filter = g.filter;
        ASSERT_EQ(Load("g.bmp"), 0);
        EXPECT_EQ(core.m_page.size, 4u);
        EXPECT_EQ(core.m_page.data[3], g.value) << g.filter;
    }
    // 8-bit indices with a table; a negative height stores the rows top first; the pixel
    // offset of the header is honoured.
    ditest::BmpSpec spec;
    spec.width = 2;
    spec.height = -2;
    spec.bits = 8;
    spec.palette = {0x000000, 0xFFFFFF};
    // The rows differ, so the order shows: read top first, the indices 1 0 / 0 1 give 255 0 0 255,
    // while a flipped image would give 0 255 255 0.
    spec.rows = {1, 0, 0, 1};
    // Puts 12 bytes between the colour table and the pixels; a loader that assumed the pixels
    // follow the table would read these instead.
    spec.extraGap = 12;
    Write("p.bmp", ditest::MakeBmp(spec));
    core.m_filter = 1;
    ASSERT_EQ(Load("p.bmp"), 0);
    EXPECT_EQ(std::vector<uint8_t>(core.m_page.data, core.m_page.data + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Counterpart to the list import, where 18 bytes are inserted: a JPEG that already has its JFIF
// segment, loaded without a companion, keeps its size and content. The resolution of 150 then
// comes from the file.
TEST_F(DiskFilesTest, JpegWithItsSegmentIsHandedOnByteForByte) {
    CCore& core = Core();
    const std::string jpeg = ditest::MakeJpeg(8, 4, true, 1, 150);
    Write("j.jpg", jpeg);
    ASSERT_EQ(Load("j.jpg"), 0);
    ASSERT_EQ(core.m_page.size, jpeg.size());
    EXPECT_EQ(std::memcmp(core.m_page.data, jpeg.data(), jpeg.size()), 0);
    EXPECT_EQ(core.m_page.bitsPerPixel, 8u);
    EXPECT_EQ(core.m_page.resolution, 150u);
    EXPECT_EQ(core.m_page.width, 8u);
}

TEST_F(DiskFilesTest, TiffPagesOfOneBitCentimetresAndPalettes) {
    CCore& core = Core();
    ditest::TiffPageSpec bw;
    bw.width = 8;
    bw.length = 1;
    bw.bits = 1;
    bw.photometric = 0;  // min-is-white
    // 0xF0 is 11110000. With min-is-white a set bit is black, so the row becomes four bytes of 0
    // and four of 255, one grey byte for each bit.
    bw.data = {0xF0};
    bw.xres = 118.11f;
    // Unit 3 is centimetres: 118.11 * 2.54 = 299.9994, which is cut and not rounded, hence the 299
    // below.
    bw.unit = 3;
    ditest::MakeTiff(In("bw.tif"), {bw});
    ASSERT_EQ(Load("bw.tif"), 0);
    EXPECT_EQ(std::vector<uint8_t>(core.m_page.data, core.m_page.data + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(core.m_page.bitsPerPixel, 8u);
    EXPECT_EQ(core.m_page.resolution, 299u);

    ditest::TiffPageSpec pal;
    pal.width = 2;
    pal.length = 1;
    pal.bits = 1;
    pal.photometric = 3;
    // The top bits of 0x40 are 0 and 1, so the two pixels use entry 0 and then entry 1 of the
    // colour map.
    pal.data = {0x40};
    // Entry 0 is red 0, green 0, blue 65535; entry 1 is red 65535, green 32768, blue 0. Scaled to
    // 8 bits by * 255 / 65535, the green 32768 becomes 127.
    pal.colormap = {0, 65535, 0, 32768, 65535, 0};  // red, green, blue tables
    ditest::MakeTiff(In("pal.tif"), {pal});
    ASSERT_EQ(Load("pal.tif"), 0);
    EXPECT_EQ(core.m_page.bitsPerPixel, 24u);
    EXPECT_EQ(std::vector<uint8_t>(core.m_page.data, core.m_page.data + 6),
              (std::vector<uint8_t>{0, 0, 65535u * 255 / 65535, 255, 32768u * 255 / 65535, 0}));

    ditest::TiffPageSpec rgb;
    rgb.samples = 3;
    rgb.photometric = 2;
    ditest::MakeTiff(In("rgb.tif"), {rgb, rgb});
    ASSERT_EQ(Load("rgb.tif"), 0);
    EXPECT_EQ(core.m_page.bitsPerPixel, 24u);
    EXPECT_EQ(Supply().PagesRemaining(), 1u);
    // Loading the same path again while pages remain goes on to the next page and does not start
    // over, so the count falls from 1 to 0.
    ASSERT_EQ(Load("rgb.tif"), 0);
    EXPECT_EQ(Supply().PagesRemaining(), 0u);
}

// Each file breaks a different condition, yet all must end alike: one box, the skipped result
// because the hook presses Ignore, and no page left in memory.
TEST_F(DiskFilesTest, FilesNoLoaderReadsShowBox6105) {
    CCore& core = Core();
    ditest::TiffPageSpec s;
    s.sampleFormat = 2;  // signed
    ditest::MakeTiff(In("signed.tif"), {s});
    ditest::TiffPageSpec deep;
    deep.bits = 16;
    ditest::MakeTiff(In("deep.tif"), {deep});
    // A PNG signature under a .bmp name: the extension alone does not get a file accepted.
    Write("png.bmp", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
    ditest::BmpSpec sixteen;
    sixteen.bits = 16;
    Write("16.bmp", ditest::MakeBmp(sixteen));
    std::string truncated = ditest::SolidBmp(100, 100, 1, 2, 3);
    // The header still announces 100 x 100 pixels of 3 bytes, 30000 bytes, while only 200 bytes of
    // the file are left.
    truncated.resize(200);
    Write("short.bmp", truncated);
    std::string huge = ditest::SolidBmp(2, 2, 1, 2, 3);  // a header whose sizes overflow
    // Offsets 18 and 22 are the width and height in the BMP header. Both become 0x7FFFFFFF, so
    // their product no longer fits into 32 bits.
    for (int at : {18, 22}) huge.replace(size_t(at), 4, "\xFF\xFF\xFF\x7F", 4);
    Write("huge.bmp", huge);
    Write("tiny.jpg", "\xFF\xD8\xFF");
    for (const char* name : {"signed.tif", "deep.tif", "png.bmp", "16.bmp", "short.bmp", "huge.bmp", "tiny.jpg"}) {
        m_boxes.clear();
        EXPECT_EQ(Load(name), CDiskImport::kResultSkipped) << name;
        ASSERT_EQ(m_boxes.size(), 1u) << name;
        // The first line is the message with its code; the details after the line break, among
        // them the file name, are checked separately.
        EXPECT_EQ(m_boxes[0].substr(0, m_boxes[0].find("\r\n")),
                  "Invalid or unsupported file format. (Code:DI30105)");
        EXPECT_NE(m_boxes[0].find(name), std::string::npos);
    }
    EXPECT_EQ(m_boxIds.back(), 3001u);
    EXPECT_EQ(core.m_page.data, nullptr);
}

TEST_F(DiskFilesTest, RunLengthBmpsAndBrokenJpegsGoThroughGdiPlus) {
    CCore& core = Core();
    core.m_bitDepth = 8;  // GDI+ pages are always 24-bit
    ditest::BmpSpec rle;
    rle.width = 4;
    rle.height = 1;
    rle.bits = 8;
    // Compression 1 is BI_RLE8, in which the pixel data are pairs of a count and a colour index.
    rle.compression = 1;
    rle.palette = {0x102030, 0xA0B0C0};
    rle.rows = {3, 1, 1, 0, 0, 1};  // three of 1, one of 0, end
    Write("rle.bmp", ditest::MakeBmp(rle));
    ASSERT_EQ(Load("rle.bmp"), 0);
    EXPECT_EQ(core.m_page.bitsPerPixel, 24u);
    EXPECT_EQ(std::vector<uint8_t>(core.m_page.data, core.m_page.data + 12),
              (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0xA0, 0xB0, 0xC0, 0xA0, 0xB0, 0xC0, 0x10, 0x20, 0x30}));
    EXPECT_EQ(core.m_page.resolution, 300u);
}

// ---- Watched folder ----

TEST_F(DiskFilesTest, WatchedFolderImportsNewFilesInTheirOrderUntilTheEndMark) {
    plat::clock_set_virtual(true);
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = m_in;
    // Lies in the folder before the watch starts, so it is not reported: the first load below must
    // return one.bmp.
    Write("before.bmp", ditest::SolidBmp(2, 2, 1, 1, 1));
    // The load blocks until a file arrives, so the files have to come from a second thread. Their
    // order here is the order in which the import must hand them on.
    m_worker = std::thread([this] {
        WaitForTheWatch();
        Drop("one.bmp", ditest::SolidBmp(2, 2, 1, 1, 1));
        Drop("two.bmp", ditest::SolidBmp(2, 2, 2, 2, 2));
        // This file is known by its name and is not loaded as an image; its content would not be
        // readable. three.bmp, dropped after it, is not handed on.
        Drop("diskimport-end-mark.BMP", "x");
        Drop("three.bmp", ditest::SolidBmp(2, 2, 3, 3, 3));
    });
    ASSERT_EQ(Supply().LoadNextImageFileDynamic(), 0);
    EXPECT_EQ(core.m_currentImagePath, m_in + "\\one.bmp");
    ASSERT_EQ(Supply().LoadNextImageFileDynamic(), 0);
    EXPECT_EQ(core.m_currentImagePath, m_in + "\\two.bmp");
    EXPECT_EQ(core.m_page.data[0], 2);
    EXPECT_EQ(Supply().LoadNextImageFileDynamic(), CDiskImport::kResultEndMark);
    EXPECT_EQ(core.m_noMoreImages, 1);
    // Ends the watch once the loads are finished, before TearDown destroys the core.
    Supply().LoadNextImageFileDynamicStop();
}

TEST_F(DiskFilesTest, WatchedFolderPassesOverNamesThatCarryTheRenamePrefix) {
    plat::clock_set_virtual(true);
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = m_in;
    core.m_afterImport = 1;
    m_worker = std::thread([this] {
        WaitForTheWatch();
        // Action 1 puts the mark in front of the name, so in a watched folder a file renamed by
        // the import turns up again as a new one. Passing over such names keeps it from being
        // imported twice.
        Drop("ImportedOld.bmp", ditest::SolidBmp(2, 2, 1, 1, 1));
        Drop("scan.bmp", ditest::SolidBmp(2, 2, 1, 1, 1));
    });
    ASSERT_EQ(Supply().LoadNextImageFileDynamic(), 0);
    EXPECT_EQ(core.m_currentImagePath, m_in + "\\scan.bmp");
    EXPECT_FALSE(core.FileListHasEntries());
    Supply().LoadNextImageFileDynamicStop();

    // The mark is compared without regard to case, and only at the end where the action puts it:
    // action 1 looks at the front, action 2 at the back, action 0 at neither. A name shorter than
    // the mark, such as IMP, is accepted.
    struct Case {
        TW_UINT32 action;
        const char* base;
        bool accepted;
    } const cases[] = {{1, "importedX", false}, {1, "xIMPORTED", true}, {2, "xImported", false},
                       {2, "IMPORTEDx", true},  {0, "imported", true},  {1, "IMP", true}};
    for (const Case& c : cases) {
        core.m_afterImport = c.action;
        EXPECT_EQ(Supply().AcceptFileName(c.base), c.accepted) << c.base;
    }
}

TEST_F(DiskFilesTest, QuietFolderEndsByTheWaitTimeOnlyAfterAFirstPage) {
    plat::clock_set_virtual(true);
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = m_in;
    core.m_waitTime = 60;
    // Written by the worker and read by the test thread, hence atomic. -1 means that the load has
    // not returned yet.
    std::atomic<int> result{-1};
    const ULONGLONG start = GetTickCount64();
    m_worker = std::thread([&] { result = Supply().LoadNextImageFileDynamic(); });
    while (GetTickCount64() - start < 120000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1);  // no page yet: no limit
    // With no page transferred the wait has no end of its own; the stop flag is what lets the
    // worker return, so it must be set before the join.
    core.m_stopFlag = 1;
    m_worker.join();
    EXPECT_EQ(result, CDiskImport::kResultStop);

    // The flag has to be taken back, or the next load would end with the stop result and not reach
    // the time limit.
    core.m_stopFlag = 0;
    // One transferred page switches the limit on: the wait time of 60 is in seconds, so the load
    // may not give up before 60000 ticks have passed.
    core.m_pagesTransferred = 1;
    const ULONGLONG again = GetTickCount64();
    EXPECT_EQ(Supply().LoadNextImageFileDynamic(), CDiskImport::kResultWaitTimeOut);
    EXPECT_GE(GetTickCount64() - again, 60000u);
    Supply().LoadNextImageFileDynamicStop();
}

TEST_F(DiskFilesTest, CancelEventSetByAnotherProgramCancelsTheTransfer) {
    plat::clock_set_virtual(true);
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = m_in;
    const std::string child = testsupport::from_program_folder(DISKIMPORT_CANCEL_CHILD);
    m_worker = std::thread([child] {
        // Gives the test thread time to enter its transfer, which finds no file in the empty
        // folder and keeps waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The event name ends with this process's id, so the child reaches the import in this
        // process and not one that runs elsewhere.
        std::string line = "\"" + child + "\" TavolinIP_DiskImportMode_Cancel_Event_" +
                           std::to_string(GetCurrentProcessId());
        STARTUPINFOA si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    });
    std::vector<uint8_t> buffer(64);
    TW_UINT32 n = 0;
    EXPECT_EQ(Transfer(buffer, &n), TWRC_CANCEL);
    EXPECT_EQ(Condition(), TWCC_PAPERJAM);
}

// The condition code is the same as after a cancel; the return code TWRC_FAILURE and the box tell
// the two apart.
TEST_F(DiskFilesTest, MissingImportFolderFailsWithTheFolderBox) {
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = root() + "/absent";
    std::vector<uint8_t> buffer(64);
    TW_UINT32 n = 0;
    EXPECT_EQ(Transfer(buffer, &n), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_PAPERJAM);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].substr(0, m_boxes[0].find("\r\n")), "The folder name is invalid. (Code:DI30107)");
}

// ---- After import and errors ----

TEST_F(DiskFilesTest, RenameAfterImportWritesTheDailyLog) {
    CCore& core = Core();
    ditest::MakeTiff(In("scan.tif"), {{}});
    core.m_afterImport = 2;
    core.m_logFolder = root() + "/log";
    fs::create_directories(core.m_logFolder);
    core.m_currentImagePath = In("scan.tif");
    EXPECT_EQ(Supply().AfterImport(), 0);
    EXPECT_TRUE(fs::exists(In("scanIMPORTED.tif")));
    EXPECT_FALSE(fs::exists(In("scan.tif")));
    // regex_match has to cover the whole log, so this line, ended by CRLF, must be the only one
    // written: calling AfterImport directly logs the rename and nothing else.
    const std::regex line("\\d\\d:\\d\\d:\\d\\d \\(Code:DI00002\\) File renamed\\. \".*scanIMPORTED\\.tif\"\r\n");
    EXPECT_TRUE(std::regex_match(DailyLog(), line)) << DailyLog();

    // Renaming a file that is gone: box 110 with Retry; Ignore leaves it and logs 106.
    m_answers = {kIgnore};
    EXPECT_EQ(Supply().AfterImport(), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("File not found. (Code:DI30110)"), std::string::npos);
    // Box and log carry different numbers here: the box names the cause, 110 for the missing file,
    // and the log the action that failed, 106.
    EXPECT_NE(DailyLog().find("(Code:DI00106) Failed to rename the file."), std::string::npos);
}

TEST_F(DiskFilesTest, ErrorModesSkipOrMoveUnreadableFiles) {
    CCore& core = Core();
    core.m_logFolder = root() + "/log";
    fs::create_directories(core.m_logFolder);
    // The three modes replace the box with a fixed reaction: 3 passes over an unreadable file, 2
    // moves it to the exception folder and goes on, 1 stops the import.
    core.m_errorMode = 3;
    Write("bad.bmp", "BMxx");
    Write("bad2.bmp", "not an image at all");
    Write("good.bmp", ditest::SolidBmp(2, 2, 5, 5, 5));
    // Unreadable and good files alternate, so each LoadNextImageFile call meets one bad entry and
    // must go on to the good one behind it. good.bmp can be listed twice because no after-import
    // action is set here.
    Write("list.csv", "h\n\"bad.bmp\",\"front\",\"0\",\"c.dat\"\n\"good.bmp\",\"front\",\"0\",\"c.dat\"\n"
                      "\"bad2.bmp\",\"front\",\"0\",\"c.dat\"\n\"good.bmp\",\"front\",\"0\",\"c.dat\"\n");
    Write("c.dat", Companion(300, 300));
    core.m_importPath = In("list.csv");
    Supply().ReadImageListFile();
    ASSERT_EQ(Supply().LoadNextImageFile(), 0);
    EXPECT_EQ(core.m_currentImagePath, In("good.bmp"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_NE(DailyLog().find("(Code:DI00105) Invalid or unsupported file format."), std::string::npos);

    core.m_errorMode = 2;
    core.m_exceptionFolder = root() + "/exc";
    fs::create_directories(core.m_exceptionFolder);
    ASSERT_EQ(Supply().LoadNextImageFile(), 0);  // the import goes on
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(fs::exists(In("bad2.bmp")));
    std::vector<std::string> moved;
    for (const auto& e : fs::directory_iterator(core.m_exceptionFolder)) moved.push_back(e.path().filename());
    ASSERT_EQ(moved.size(), 1u);
    // The moved file keeps its name behind a stamp of 17 digits, so files of the same name from
    // different moments do not collide.
    EXPECT_TRUE(std::regex_match(moved[0], std::regex("\\d{17}_bad2\\.bmp"))) << moved[0];
    EXPECT_NE(DailyLog().find("(Code:DI00004) The file has been moved to the exception folder."), std::string::npos);

    core.m_errorMode = 1;
    Write("bad.bmp", "BMxx");
    core.m_currentImagePath = In("bad.bmp");
    EXPECT_EQ(Supply().LoadImageFile(), CDiskImport::kResultStop);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DiskFilesTest, MovesRefuseAFolderInsideTheImportFolder) {
    CCore& core = Core();
    core.m_watchMode = 1;
    core.m_importPath = m_in;
    core.m_logFolder = root() + "/log";
    fs::create_directories(core.m_logFolder);
    Write("sub/a.bmp", "x");
    core.m_currentImagePath = m_in + "\\sub\\a.bmp";
    core.m_afterImport = 3;
    // A target below the watched folder would bring each moved file back as a new one. The move is
    // refused with message 124, and the file stays where it was.
    core.m_moveFolder = m_in + "\\done";
    m_answers = {kStop};
    EXPECT_EQ(Supply().AfterImport(), CDiskImport::kResultStop);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("(Code:DI30124)"), std::string::npos);
    EXPECT_NE(DailyLog().find("(Code:DI00124)"), std::string::npos);
    EXPECT_TRUE(fs::exists(In("sub/a.bmp")));

    // A move folder elsewhere: the path below the import folder is kept, the name stamped.
    core.m_moveFolder = root() + "/done";
    fs::create_directories(core.m_moveFolder);
    EXPECT_EQ(Supply().AfterImport(), 0);
    EXPECT_FALSE(fs::exists(In("sub/a.bmp")));
    std::vector<std::string> moved;
    // The file came from sub below the import folder, so it is looked for in done/sub, which the
    // move itself has to create.
    for (const auto& e : fs::directory_iterator(root() + "/done/sub")) moved.push_back(e.path().filename());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(std::regex_match(moved[0], std::regex("\\d{17}_a\\.bmp")));
    EXPECT_NE(DailyLog().find("(Code:DI00003) The file has been moved."), std::string::npos);

    // No move folder: 121 without Retry.
    core.m_moveFolder.clear();
    m_boxes.clear();
    // a.bmp has already been moved away, yet the message is 121 and not the one for a missing
    // file: the empty move folder is noticed first.
    EXPECT_EQ(Supply().AfterImport(), 0);  // Ignore: counted as done
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("(Code:DI30121)"), std::string::npos);
}

TEST_F(DiskFilesTest, BoxAnswersSuppressedMessagesAndModes) {
    CSupply& s = Supply();
    Core().m_exceptionFolder = root() + "/exc";
    m_answers = {kRetry, kIgnore, kStop};
    // The first flag offers Retry. The three calls take the queued answers in order and show how
    // each button becomes a result code.
    EXPECT_EQ(s.ShowMessage(105, true, true, true, "%s", "x.bmp"), CDiskImport::kResultRetry);
    EXPECT_EQ(s.ShowMessage(105, true, true, true, "%s", "x.bmp"), CDiskImport::kResultSkipped);
    EXPECT_EQ(s.ShowMessage(105, true, true, true, "%s", "x.bmp"), CDiskImport::kResultStop);
    ASSERT_EQ(m_boxes.size(), 3u);
    EXPECT_EQ(m_boxes[0], "Invalid or unsupported file format. (Code:DI30105)\r\n\r\nx.bmp");
    // A button that is not offered cannot be pressed; the box then ends as with Escape.
    m_answers = {kRetry};
    EXPECT_EQ(s.ShowMessage(113, false, true, true, "%s", "x"), CDiskImport::kResultSkipped);
    // A suppressed message returns the skipped result at once. The box count stays at 4: three
    // from the first calls and one from message 113.
    s.m_suppressed.insert(105);
    EXPECT_EQ(s.ShowMessage(105, true, true, true, "%s", "x"), CDiskImport::kResultSkipped);
    EXPECT_EQ(m_boxes.size(), 4u);
    EXPECT_EQ(s.ShowMessage(1, true, true, true, "%s", "x"), CDiskImport::kResultSkipped);  // no box text
    // With error mode 1 or 2 no box is opened: the mode decides, giving stop for 1 and skipped for
    // 2, whatever buttons the caller offers.
    Core().m_errorMode = 1;
    EXPECT_EQ(s.ShowMessage(110, true, true, true, "%s", "x"), CDiskImport::kResultStop);
    Core().m_errorMode = 2;
    EXPECT_EQ(s.ShowMessage(110, true, true, true, "%s", "x"), CDiskImport::kResultSkipped);
    EXPECT_EQ(m_boxes.size(), 4u);
}

TEST_F(DiskFilesTest, ExtendedImageInformationRows) {
    CCore& core = Core();
    core.m_autoBorderDetection = 1;
    core.m_autoDiscardBlankPages = TWBP_AUTO;
    core.m_currentEntry.mark = 1;
    // The fields are left, top, width and height: the frame row must report right = 1 + 3 = 4 and
    // bottom = 2 + 4 = 6.
    core.m_frame = {1, 2, 3, 4};
    core.m_page.width = 640;
    std::string c = Companion(300, 300);
    c[16] = 1, c[17] = 1, c[49] = 0, c[50] = 0x04, c[51] = 0xB0;  // value 8 = 1200
    Write("c.dat", c);
    core.m_companionPath = In("c.dat");
    // No image is loaded in this test, so the record is read directly; the rows below draw on it
    // and on the core's fields.
    ASSERT_EQ(Supply().ReadCompanionRecord(), 0);
    const TW_UINT16 ids[] = {TWEI_DESKEWSTATUS, TWEI_FRAME, TWEI_PAGESIDE, 0x8003, 0x8004, 0x8801, TWEI_FRAMENUMBER};
    std::vector<uint8_t> block(sizeof(TW_EXTIMAGEINFO) + 7 * sizeof(TW_INFO));
    auto* ext = reinterpret_cast<TW_EXTIMAGEINFO*>(block.data());
    ext->NumInfos = 7;
    for (int i = 0; i < 7; ++i) ext->Info[i].InfoID = ids[i];
    ASSERT_EQ(Call(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, ext), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(ext->Info[0].Item), 2u);
    EXPECT_EQ(copy_of(ext->Info[0].ItemType), TWTY_UINT16);
    HGLOBAL frame = reinterpret_cast<HGLOBAL>(ext->Info[1].Item);
    const auto* f = static_cast<const TW_FRAME*>(GlobalLock(frame));
    EXPECT_EQ(copy_of(f->Right.Whole), 4);
    EXPECT_EQ(copy_of(f->Bottom.Whole), 6);
    GlobalUnlock(frame);
    GlobalFree(frame);
    EXPECT_EQ(copy_of(ext->Info[2].Item), 1u);
    EXPECT_EQ(copy_of(ext->Info[3].Item), 300u);
    EXPECT_EQ(copy_of(ext->Info[4].Item), 640u);
    EXPECT_EQ(copy_of(ext->Info[5].Item), 1u);
    EXPECT_EQ(copy_of(ext->Info[6].Item), 1u);
    // The deskew row depends on border detection. Switched off, the row reports that its data is
    // not available, while the triplet itself still succeeds.
    core.m_autoBorderDetection = 0;
    ext->NumInfos = 1;
    ASSERT_EQ(Call(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, ext), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(ext->Info[0].ReturnCode), TWRC_DATANOTAVAILABLE);
    // An unknown data argument type fails the whole call, unlike an unknown row id, which is
    // reported only in its own row.
    EXPECT_EQ(Call(DG_IMAGE, 0x0199, MSG_GET, ext), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
}

}  // namespace
