// The device-access layer as the single-model driver vq2650 builds it: its constants, its
// window and tone curve, its colour planes, its option reset and diagnostic, its back-image
// mapping and the fallback folder of its profile-data library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "CommandKinds.h"
#include "DriverBuild.h"
#include "DriverSettings.h"
#include "driver_test_support.h"
#include "emulated_scanner/emulated_pages.h"
#include "win32/filemap.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/registry.h"

namespace {

using namespace drvtest;
using Bytes = std::vector<BYTE>;

// Puts the driver on model row 1 and gives the tests the steps of a scan: Select prepares the
// settings, the test enables the device, and ReadPage fetches the data. What the driver sent is
// then read back from the emulated scanner's log.
class SingleModelTest : public ScanApiTest {
protected:
    void SetUp() override {
        ScanApiTest::SetUp();
        api->SetModelIndex(1);
    }
    void Select(LONG width, LONG lines, LONG dataType = 2, bool duplex = false) {
        ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
        api->FakeScanner_SetDataType(dataType);
        api->FakeScanner_SetXYResolution(150, 150);
        api->FakeScanner_SetSelectionArea(0, 0, width, lines);
        // 5 is the WIA feeder bit 1 plus the duplex bit 4. The logs are cleared after the
        // settings, so a test sees just what follows Select.
        api->m_lDocumentHandling = duplex ? 5 : 1;
        scanner.ClearLog();
        port->ClearLog();
    }
    std::vector<BYTE> ReadPage(LONG chunk) {
        std::vector<BYTE> out;
        std::vector<BYTE> buffer(chunk);
        LONG phase = wiadrv::kScanFirstBlock;
        for (int i = 0; i < 1000; ++i) {
            // Starting at -1, a call that leaves the count unset ends the loop just as an error or
            // an empty block does, and the 1000 rounds bound a scan that does not end. The finish
            // phase is sent in each of these cases.
            LONG got = -1;
            const HRESULT hr = api->FakeScanner_ScanData(phase, buffer.data(), chunk, &got);
            if (hr < 0 || got <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            phase = wiadrv::kScanNextBlock;
        }
        LONG none = 0;
        api->FakeScanner_ScanData(wiadrv::kScanFinish, buffer.data(), chunk, &none);
        return out;
    }
    // The MODE SELECT pages sent, with their value byte.
    std::vector<std::pair<BYTE, BYTE>> Pages() const {
        std::vector<std::pair<BYTE, BYTE>> out;
        // A 4-byte parameter header comes first, so byte 4 is the page code, byte 5 the page
        // length and byte 6 the first value. Lists too short to have a value are left out.
        for (const auto& e : scanner.LogOf(0x15))
            if (e.dataOut.size() > 6) out.emplace_back(e.dataOut[4], e.dataOut[6]);
        return out;
    }
};

TEST_F(SingleModelTest, OneModelOfConstants) {
    const wiadrv::DriverBuild& build = wiadrv::ThisBuild();
    EXPECT_TRUE(build.singleModel);
    EXPECT_EQ(build.classCount, 5);
    // The five classes all lead to row 1, so the class a device is found under makes no difference
    // to its constants.
    for (int i = 0; i < build.classCount; ++i) EXPECT_EQ(build.classes[i].row, 1);
    const wiadrv::SCANNER_MODEL_INFO& row = wiadrv::ModelRow(1);
    EXPECT_EQ(row.BedWidth, 11694);
    EXPECT_EQ(row.SheetFeedHeight, 17000);
    EXPECT_EQ(row.MinResolution, 50);
    EXPECT_EQ(row.MaxPageCapacity, 200);
    EXPECT_EQ(row.MinimumBufferSize, 0xFFFE);
    EXPECT_EQ(std::string(row.TwainMutexPrefix), "RovaradMutex03");
    // Its own kind numbers for what the driver sends; no acquisition kinds.
    EXPECT_EQ(wiadrv::BuildKind(wiadrv::kind::kPage2F), 44);
    EXPECT_EQ(wiadrv::BuildKind(wiadrv::kind::kProfileData), 46);
    // A kind that this build lacks maps to -1, and DeviceCommand refuses it with E_INVALIDARG.
    EXPECT_EQ(wiadrv::BuildKind(41), -1);
    EXPECT_EQ(api->DeviceCommand(41, nullptr, 0, nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(api->DeviceCommand(26, nullptr, 0, nullptr, 0, nullptr), E_INVALIDARG);
    EXPECT_STREQ(wiadrv::BuildSettingsFile(), "\\vq2650MiniDrv.ini");
    EXPECT_EQ(api->FakeScanner_IsFeederAbsent(), S_OK);
    // No acquisition-running flag: polls reach the scanner.
    api->FakeScanner_SetAcquiring(1);
    EXPECT_EQ(api->FakeScanner_CheckOnline(), S_OK);
    EXPECT_FALSE(scanner.LogOf(0x00).empty());
}

TEST_F(SingleModelTest, OwnKindsBuildTheirCommands) {
    BYTE value = 1;
    // For the two 0x15 kinds, byte 4 of the command is the list length: 4 header bytes, 2 page
    // bytes and 16 of content make 22, or with 6 of content 12. The caller passes a single value
    // byte and the driver builds the list around it.
    struct Case {
        int kind;
        Bytes cdb;
        size_t listLength;
    } cases[] = {
        {24, {0xF1, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0},
        {25, {0xF1, 0x10, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
        {45, {0x15, 0x10, 0, 0, 22, 0}, 22},
        {53, {0x15, 0x10, 0, 0, 12, 0}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        scanner.ClearLog();
        EXPECT_EQ(api->DeviceCommand(c.kind, nullptr, 0, &value, 1, nullptr), S_OK);
        const auto log = scanner.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().cdb, c.cdb);
        EXPECT_EQ(log.back().dataOut.size(), c.listLength);
    }
    scanner.ClearLog();
    api->DeviceCommand(45, nullptr, 0, &value, 1, nullptr);
    const Bytes list = scanner.Log().back().dataOut;
    EXPECT_EQ(list[4], 0x2E);
    EXPECT_EQ(list[5], 16);
    EXPECT_EQ(list[6], 1);
}

TEST_F(SingleModelTest, ToneCurveFormula) {
    BYTE grey[256];
    BYTE colour[256];
    // For example, grey level 128 gives 255 * 128 / 256 = 127 and is stored as 255 - 127 = 128 at
    // index 127.
    wiadrv::BuildSingleModelToneTable(0, 0, false, grey);
    wiadrv::BuildSingleModelToneTable(0, 0, true, colour);
    // Grey: 255 a / 256 truncated, stored reversed and inverted.
    for (int a = 0; a < 256; ++a) EXPECT_EQ(grey[255 - a], 255 - (255 * a / 256)) << a;
    for (int a : {0, 1, 64, 128, 255}) {
        // Level 64 is a quarter of 256; 0.25 to the power 10/18 is about 0.463, times 255 about
        // 118.05, so the entry is 118. Unlike grey, colour is stored in order and not inverted.
        const double expected = std::floor(255.0 * std::pow(a, 10.0 / 18) / std::pow(256.0, 10.0 / 18));
        EXPECT_EQ(colour[a], BYTE(expected)) << a;
    }
    // Brightness and contrast (clamped to -127..128).
    BYTE bright[256];
    // Brightness 500 is clamped to 128 and the contrast of 20 comes off at level 0, which gives
    // 108. At the upper end the sum passes 255 and is cut there.
    wiadrv::BuildSingleModelToneTable(500, 20, true, bright);
    EXPECT_EQ(bright[0], 128 - 20);
    EXPECT_EQ(bright[255], 255);
    wiadrv::BuildSingleModelToneTable(40, 0, false, grey);
    EXPECT_EQ(grey[255], 255);  // level 0: -40 clamps to 0, inverted
    // In grey the brightness comes off before the inversion: 254 - 40 = 214 is stored as 41, where
    // brightness 0 would give 1.
    EXPECT_EQ(grey[0], 255 - (254 - 40));
}

TEST_F(SingleModelTest, WindowAndToneCurveOfTheSingleModel) {
    Select(1001, 20, 3);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    EXPECT_EQ(api->m_lWidth, 1000);  // colour: cut to an even count
    const auto windows = scanner.LogOf(0x24);
    ASSERT_EQ(windows.size(), 1u);
    // The window data starts with an 8-byte header, so w counts from the start of the window
    // descriptor.
    const BYTE* w = windows[0].dataOut.data() + 8;
    EXPECT_EQ(w[22], 128);
    EXPECT_EQ(w[24], 128);
    EXPECT_EQ(w[25], 5);
    EXPECT_EQ(w[29], 0);
    EXPECT_EQ(w[40], 0xC1);
    EXPECT_EQ(w[42], 0);
    EXPECT_EQ(w[43], 0);
    // The width is stored high byte first in units of 1/1200 inch: 1000 pixels at 150 dpi are 8000
    // units, and 8000 * 150 / 1200 is 1000 again.
    const LONG width = (LONG(w[14]) << 24) | (LONG(w[15]) << 16) | (LONG(w[16]) << 8) | w[17];
    EXPECT_EQ(width * 150 / 1200 % 2, 0);
    EXPECT_EQ(width * 150 / 1200, 1000);
    // The colour curve: 778 data bytes, three equal tables, no colour byte in the header.
    auto tones = scanner.LogOf(0x2A);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].cdb[2], 0x83);
    // 778 is a 10-byte header and 3 * 256 table bytes. The tables start at 10, 266 and 522; the
    // comparison below sets the first against the third.
    ASSERT_EQ(tones[0].dataOut.size(), 778u);
    EXPECT_EQ(tones[0].dataOut[2], 0);
    EXPECT_TRUE(std::equal(tones[0].dataOut.begin() + 10, tones[0].dataOut.begin() + 266,
                           tones[0].dataOut.begin() + 522));
    // Feeder scans keep the window-sent flag: unchanged settings send no new curve, a
    // changed brightness does.
    scanner.ClearLog();
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    EXPECT_TRUE(scanner.LogOf(0x2A).empty());
    api->m_lBrightness = 10;
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    EXPECT_EQ(scanner.LogOf(0x2A).size(), 1u);

    // Grey rounds up to pairs, line art to 16 pixels; grey keeps the reverse bit.
    Select(101, 20, 2);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    EXPECT_EQ(api->m_lWidth, 102);
    EXPECT_EQ(scanner.LogOf(0x24).back().dataOut[8 + 29], 0x80);
    tones = scanner.LogOf(0x2A);
    ASSERT_EQ(tones.size(), 1u);
    // The grey curve has type 0x03 where colour has 0x83, and one table instead of three: 10 + 256
    // = 266 bytes.
    EXPECT_EQ(tones[0].cdb[2], 0x03);
    EXPECT_EQ(tones[0].dataOut.size(), 266u);
    Select(100, 20, 0);
    // The single-model scanner is never told that it has no feeder.
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    // 100 pixels go up to the next multiple of 16, which is 7 * 16 = 112.
    EXPECT_EQ(api->m_lWidth, 112);
    for (const auto& e : scanner.LogOf(0xF1)) EXPECT_NE(e.cdb[1], 1);
}

TEST_F(SingleModelTest, ColourLinesArriveAsPlanes) {
    const emu::PageImage page = emu::MakeGradientPage(100, 4, 3);
    ASSERT_EQ(page.bytes.size(), 1200u);
    scanner.AddPage(0, page);
    Select(100, 4, 3);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    const std::vector<BYTE> got = ReadPage(65000);
    ASSERT_EQ(got.size(), page.bytes.size());
    for (size_t line = 0; line < 4; ++line) {
        const BYTE* raw = page.bytes.data() + line * 300;
        const BYTE* out = got.data() + line * 300;
        for (int i = 0; i < 100; ++i) {
            // A raw line holds three planes of 100 bytes, and the driver interleaves them in
            // reverse plane order with each byte inverted. Pixel 5 takes raw[205], raw[105] and
            // raw[5] into out[15], out[16] and out[17]. The cast is needed because ~ widens the
            // byte to int.
            ASSERT_EQ(out[3 * i], BYTE(~raw[200 + i])) << line << " " << i;
            ASSERT_EQ(out[3 * i + 1], BYTE(~raw[100 + i]));
            ASSERT_EQ(out[3 * i + 2], BYTE(~raw[i]));
        }
    }
}

TEST_F(SingleModelTest, DuplexBackWaitsInTheFixedMapping) {
    // The duplex bit alone decides, and the mapping has its fixed name.
    Select(1000, 100, 2, true);
    // This leaves m_lDocumentHandling at 5, so the mapping has to appear although the feeder is
    // not selected.
    api->m_bFeederSelected = FALSE;
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    // Opening by name works while the mapping exists, so success shows that the driver still holds
    // it after enabling the device.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "K726x");
    EXPECT_NE(mapping, nullptr);
    if (mapping) CloseHandle(mapping);
    const auto windows = scanner.LogOf(0x24);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].dataOut.size(), 136u);
}

TEST_F(SingleModelTest, OptionResetAndDiagnostic) {
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    // The byte changes after the first initialisation, so the driver can pick it up only by the
    // second one.
    scanner.vpdPages[0xF0][32] = 0x08;
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_ResetOptionPages(), S_OK);
    // The comparison covers the order of the pages as well as their values, so moving a page in
    // the reset fails the test.
    const std::vector<std::pair<BYTE, BYTE>> expected = {{0x33, 0}, {0x37, 0}, {0x39, 0}, {0x38, 0}, {0x3C, 0},
                                                         {0x3A, 0}, {0x3E, 0}, {0x35, 1}, {0x32, 1}, {0x2E, 1},
                                                         {0x2F, 1}};
    auto pages = Pages();
    // Page 0x3C carries its value at byte 7.
    for (auto& p : pages)
        if (p.first == 0x3C) p.second = 0;
    EXPECT_EQ(pages, expected);
    const auto endorser = scanner.LogOf(0xC1);
    ASSERT_EQ(endorser.size(), 2u);
    EXPECT_EQ(endorser[0].dataOut, (Bytes{0x00, 0xC0, 0x00, 0x00}));
    EXPECT_EQ(endorser[1].dataOut, (Bytes{0x80, 0x80, 0x00, 0x00}));

    scanner.ClearLog();
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(api->FakeScanner_RunDiagnostic(), S_OK);
    std::vector<BYTE> ops;
    for (const auto& e : scanner.Log()) ops.push_back(e.opcode());
    // TEST UNIT READY comes first, then the unit is reserved (0x16), its status read (0xC2) and
    // the unit released (0x17). A reservation left without its release would keep the scanner
    // bound to this driver.
    EXPECT_EQ(ops, (Bytes{0x00, 0x16, 0xC2, 0x17}));
    EXPECT_EQ(plat::clock_now_ms() - start, 1000u);
}

TEST_F(SingleModelTest, ProfileLibraryFromTheHostApplicationsFolder) {
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    // Not in the system folder and no host application: nothing is sent.
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    EXPECT_TRUE(scanner.LogOf(0x2A).empty());

    // The host path and the Windows path built further down name the same folder: the file is
    // copied through the first, while the registry and the load use the second.
    const std::string folder = plat::system_folder() + "/../Loventa";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(testsupport::from_program_folder(SCANPRESETS_LIBRARY), folder + "/libScanPresets64.so",
                               std::filesystem::copy_options::overwrite_existing);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Loventa.exe", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string windowsFolder = std::string(system) + "\\..\\Loventa";
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsFolder.c_str()),
                   DWORD(windowsFolder.size() + 1));
    RegCloseKey(key);
    // The test loads the library by the path it has registered and keeps it loaded, so that the
    // driver's own load reaches the same module and the answer set in it.
    HMODULE library = LoadLibraryA((windowsFolder + "\\ScanPresets64.dll").c_str());
    ASSERT_NE(library, nullptr);
    typedef void (*SetAnswerFn)(const BYTE* bytes, DWORD count, DWORD size, int result);
    auto setAnswer = plat::proc_cast<SetAnswerFn>(GetProcAddress(library, "ScanPresetsFake_SetAnswer"));
    ASSERT_TRUE(setAnswer);
    const Bytes profile = {1, 2, 3, 4, 5, 6, 7, 8};
    setAnswer(profile.data(), 8, 8, 0);
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    const auto sent = scanner.LogOf(0x2A);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb[2], 0xA0);
    EXPECT_EQ(sent[0].dataOut, profile);
    FreeLibrary(library);
}

}  // namespace
