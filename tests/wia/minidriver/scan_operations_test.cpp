// The scan operations of the device-access layer: bringing the device up, the root and
// scan item descriptions, buttons, online and diagnostic checks, the feeder, the window
// and tone curve, and reading pages side by side.
#include <gtest/gtest.h>

#include <cstring>

#include "DriverSettings.h"
#include "KVXScanAPI.h"
#include "driver_test_support.h"
#include "wia/wia_service.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/profile.h"
#include "win32/registry.h"

namespace {

using namespace drvtest;

// Narrows each int to a BYTE so that expected CDBs and data can be written as plain numbers and
// compared with the logged vectors. Only the low eight bits of a value survive.
std::vector<BYTE> Bytes(std::initializer_list<int> v) {
    std::vector<BYTE> out;
    for (int b : v) out.push_back(BYTE(b));
    return out;
}

// Reads four bytes with the highest first, the order SCSI uses. The bytes 00 00 27 DF give 10207.
// There is no bounds check, so v must hold at least at + 4 bytes.
DWORD Be32At(const std::vector<BYTE>& v, size_t at) {
    return (DWORD(v[at]) << 24) | (DWORD(v[at + 1]) << 16) | (DWORD(v[at + 2]) << 8) | v[at + 3];
}

// Creates the key if it is absent, so a test can start without the value and add it later. A
// failed ASSERT in a helper like this returns from the helper only; the calling test goes on.
void SetDuplexSetting(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\MELKORA\\MELKORA STI TWAIN\\UserSet", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Duplex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

void SetDriverIni(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, wiadrv::SettingsFilePath("\\vqMiniDrv.ini").c_str()));
}

// Adds to the base fixture the steps these tests share: setting a status answer, preparing a
// selection and reading a whole page through the three phases.
class ScanOperationsTest : public ScanApiTest {
protected:
    // The opcodes the scanner saw, in order.
    std::vector<BYTE> Opcodes() const {
        std::vector<BYTE> out;
        for (const auto& e : scanner.Log()) out.push_back(e.opcode());
        return out;
    }
    // Replaces the whole 16-byte answer to opcode 0xC2. Bytes that are not named become 0, so
    // nothing carries over from an earlier call and SetStatus({}) means no button and no flag.
    // Each index must be below 16.
    void SetStatus(std::initializer_list<std::pair<int, BYTE>> bytes) {
        std::vector<BYTE> status(16, 0);
        for (const auto& b : bytes) status[b.first] = b.second;
        scanner.hardwareStatus[0xC2] = status;
    }
    // A page as the acquisition reads it: phase 0, then phase 1 until no data, then phase 3.
    std::vector<BYTE> ReadPage(LONG chunk, HRESULT* finish = nullptr) {
        std::vector<BYTE> out;
        std::vector<BYTE> buffer(chunk);
        LONG phase = wiadrv::kScanFirstBlock;
        // The bound keeps a driver that never reports the end of the data from hanging the test.
        // The loop normally ends at the first call that returns no bytes.
        for (int i = 0; i < 10000; ++i) {
            LONG got = -1;
            const HRESULT hr = api->FakeScanner_ScanData(phase, buffer.data(), chunk, &got);
            EXPECT_GE(hr, 0);
            EXPECT_GE(got, 0);
            EXPECT_LE(got, chunk);
            if (hr < 0 || got <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            phase = wiadrv::kScanNextBlock;
        }
        LONG none = 0;
        // The finish phase runs even when a block failed, so the page is closed in either case.
        // Its result goes to the caller only on request, because most tests look at the bytes
        // alone.
        const HRESULT hr = api->FakeScanner_ScanData(wiadrv::kScanFinish, nullptr, 0, &none);
        if (finish) *finish = hr;
        return out;
    }
    // A grey selection on the feeder at 150 dpi, simplex unless told otherwise.
    void Select(LONG width, LONG lines, LONG dataType = 2, bool duplex = false, LONG dpi = 150) {
        // Bringing the device up resets the settings to the row's defaults, so it has to come
        // before the setters. Calling Select again therefore also drops what a test changed by
        // hand, such as the feeder flag.
        ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
        api->FakeScanner_SetDataType(dataType);
        api->FakeScanner_SetXYResolution(dpi, dpi);
        api->FakeScanner_SetSelectionArea(0, 0, width, lines);
        // The value is a sum of WIA bits: 1 is the feeder and 4 is duplex, so 5 asks for both
        // sides from the feeder.
        api->m_lDocumentHandling = duplex ? 5 : 1;
        // Cleared last, so that the tests see only the commands sent after the selection and not
        // those of the initialization.
        scanner.ClearLog();
        port->ClearLog();
    }
};

TEST_F(ScanOperationsTest, InitializeDeviceRetriesTheUnitThenReadsBothInquiries) {
    // TEST UNIT READY is refused twice with key 2 (not ready) and passes the third time. The tries
    // are expected at 0, 50 and 100 ms.
    scanner.ScriptFault(0x00, emu::Fault::Check(2, 0x04, 0x01, 2));
    // The product identification is bytes 16 to 31 of the INQUIRY data, 16 characters padded with
    // blanks. The padding is kept in ProductId().
    std::memcpy(scanner.inquiry.data() + 16, "vq-5100QZ       ", 16);
    scanner.vpdPages[0xF0][32] = 0x08;
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    const auto io = port->Ioctls();
    ASSERT_EQ(io.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(io[i].cdb, Bytes({0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(io[i].time - start, ULONGLONG(50 * i));
    }
    EXPECT_EQ(io[3].cdb, Bytes({0x12, 0, 0, 0, 96, 0}));
    EXPECT_EQ(io[4].cdb, Bytes({0x12, 1, 0xF0, 0, 100, 0}));
    EXPECT_EQ(io[5].cdb[0], 0x00);
    EXPECT_STREQ(api->ProductId(), "vq-5100QZ       ");
    // Page 0xF0 is stored directly behind the 96 bytes of the standard INQUIRY, so its byte 32 is
    // found at index 128.
    EXPECT_EQ(api->m_abInquiry[96 + 32], 0x08);
    // The settings start from the row: sheet-fed, feeder and duplex, 150 dpi grey.
    EXPECT_TRUE(api->m_bFeederSelected);
    EXPECT_EQ(api->m_lDocumentHandling, 5);
    EXPECT_EQ(api->m_lXResolution, 150);
    EXPECT_EQ(api->m_lYResolution, 150);
    EXPECT_EQ(api->m_lWidth, 8500);
    EXPECT_EQ(api->m_lHeight, 14000);
    EXPECT_EQ(api->m_lDataType, 2);
    EXPECT_EQ(api->m_bThreshold, 128);
    EXPECT_EQ(api->m_lIntensity, 2);

    // 95 bytes of INQUIRY leave the product identification as it was.
    scanner.inquiry.resize(95);
    std::memcpy(scanner.inquiry.data() + 16, "other           ", 16);
    EXPECT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    EXPECT_STREQ(api->ProductId(), "vq-5100QZ       ");

    // Three failures end it before the INQUIRY; the closing TEST UNIT READY still goes.
    scanner.ScriptFault(0x00, emu::Fault::Check(2, 0x04, 0x01, 3));
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_InitializeDevice(), E_FAIL);
    EXPECT_EQ(Opcodes(), Bytes({0, 0, 0, 0}));
}

TEST_F(ScanOperationsTest, RootAndScanItemDescriptionsComeFromTheRow) {
    wiadrv::SCANNER_ROOT_INFO root;
    EXPECT_EQ(api->FakeScanner_GetRootPropertyInfo(&root), S_OK);
    // Both INQUIRY commands are issued again here; the description does not rely on an earlier
    // FakeScanner_InitializeDevice.
    EXPECT_EQ(Opcodes(), Bytes({0x12, 0x12}));
    EXPECT_EQ(root.BedWidth, 8500);
    EXPECT_EQ(root.BedHeight, 11692);
    EXPECT_EQ(root.OpticalXResolution, 600);
    EXPECT_EQ(root.MaxScanTime, 180000);
    EXPECT_EQ(root.SheetFeedHeight, 14000);
    // 21 is 16 + 4 + 1, which includes the feeder (1) and duplex (4) bits. The status of 5 on the
    // next line is those two bits alone.
    EXPECT_EQ(root.DocumentHandlingCapabilities, 21);
    EXPECT_EQ(root.DocumentHandlingStatus, 5);
    EXPECT_EQ(root.MaxPages, 50);
    EXPECT_EQ(root.SheetFeederRegistration, 1);
    EXPECT_EQ(std::u16string(root.FirmwareVersion), u"0100");  // a scanner names its revision
    // Byte 0 of the INQUIRY data holds the device type. Type 3 is a processor device, and for it
    // the version reads "1.0" in place of the revision.
    scanner.inquiry[0] = 0x03;
    EXPECT_EQ(api->FakeScanner_GetRootPropertyInfo(&root), S_OK);
    EXPECT_EQ(std::u16string(root.FirmwareVersion), u"1.0");
    // A failed INQUIRY still fills the record and reports the failure.
    scanner.ScriptFault(0x12, emu::Fault::Check(4, 0x44, 0x00));
    EXPECT_EQ(api->FakeScanner_GetRootPropertyInfo(&root), E_FAIL);
    EXPECT_EQ(root.BedWidth, 8500);

    wiadrv::SCANNER_TOP_INFO top;
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_GetTopPropertyInfo(&top), S_OK);
    // Unlike the root description, the scan item description comes from the row alone and sends no
    // command.
    EXPECT_TRUE(scanner.Log().empty());
    EXPECT_EQ(top.bUseResolutionList, 0);
    EXPECT_EQ(top.Contrast.Min, -128);
    EXPECT_EQ(top.Contrast.Max, 127);
    EXPECT_EQ(top.Threshold.Min, 1);
    EXPECT_EQ(top.Threshold.Nom, 128);
    EXPECT_EQ(top.XResolution.Min, 75);
    EXPECT_EQ(top.XResolution.Max, 600);
    EXPECT_EQ(top.YResolution.Nom, 150);
    EXPECT_EQ(top.MinimumBufferSize, 65535);
    EXPECT_EQ(top.MaxLampWarmUpTime, 180000);

    LONG width = 0, height = 0;
    // The flag picks the height: the sheet feed length of 14000 for the feeder, the bed height of
    // 11692 without it. Sizes are in thousandths of an inch, so 11692 is about 11.7 inches.
    api->m_bFeederSelected = TRUE;
    EXPECT_EQ(api->FakeScanner_GetBedWidthAndHeight(&width, &height), S_OK);
    EXPECT_EQ(height, 14000);
    api->m_bFeederSelected = FALSE;
    EXPECT_EQ(api->FakeScanner_GetBedWidthAndHeight(&width, &height), S_OK);
    EXPECT_EQ(height, 11692);
}

TEST_F(ScanOperationsTest, DuplexDefaultFollowsTheRegistryOnDuplexRows) {
    LONG select = 0, valid = 0;
    EXPECT_EQ(api->XFakeScanner_GetXRootPropertyInfo(&select, &valid), S_OK);
    EXPECT_EQ(select, 1);  // no value: duplex off
    EXPECT_EQ(valid, 813);
    // The same object sees each change of the value, so the registry is read on every call. The
    // results are sums of bits again: 1 is the feeder alone, 5 is the feeder with duplex.
    SetDuplexSetting(1);
    EXPECT_EQ(api->XFakeScanner_GetXRootPropertyInfo(&select, &valid), S_OK);
    EXPECT_EQ(select, 5);
    SetDuplexSetting(0);
    EXPECT_EQ(api->XFakeScanner_GetXRootPropertyInfo(&select, &valid), S_OK);
    EXPECT_EQ(select, 1);
    // A row without the duplex capability keeps its default.
    SetDuplexSetting(1);
    // The registry still asks for duplex here, so the result of 2 shows that the row's capability
    // is checked before the setting is applied.
    api->SetModelIndex(27);
    EXPECT_EQ(api->XFakeScanner_GetXRootPropertyInfo(&select, &valid), S_OK);
    EXPECT_EQ(select, 2);
    EXPECT_EQ(valid, 803);
}

TEST_F(ScanOperationsTest, OnePressOfTheScanButtonIsReportedOnce) {
    SetStatus({{4, 0x01}});
    LONG event = -1;
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_EQ(event, 100);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
        EXPECT_EQ(event, 0);
    }
    // Each poll sends TEST UNIT READY and then the status command, also while the button is held
    // and 0 is reported. The latch holds back the event, not the commands.
    EXPECT_EQ(Opcodes(), Bytes({0x00, 0xC2, 0x00, 0xC2, 0x00, 0xC2}));
    // Seeing the button released re-arms the latch. Without a poll between the two presses, the
    // second would count as the first one still held.
    SetStatus({});
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_EQ(event, 0);
    SetStatus({{4, 0x01}});
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_EQ(event, 100);
}

TEST_F(ScanOperationsTest, ButtonCodesAndHopper) {
    struct Case {
        BYTE byte4, byte5, byte15;
        LONG code;
    };
    // Bit 0 of byte 4 is the scan button and wins over the rest, so 0x05 gives 100. With bit 2
    // set, a byte 15 from 10 to 50 gives 2000 plus that byte; otherwise a byte 5 up to 10 gives
    // 1000 plus that byte. Byte 15 = 37 thus becomes 2037, while 9 and 51 fall outside the range
    // and give 0. With neither bit set, byte 5 is ignored.
    const Case cases[] = {
        {0x04, 0, 37, 2037}, {0x04, 0, 10, 2010}, {0x04, 0, 50, 2050}, {0x04, 0, 9, 0}, {0x04, 0, 51, 0},
        {0x04, 3, 0, 1003},  {0x04, 10, 0, 1010}, {0x04, 11, 0, 0},    {0x05, 3, 0, 100}, {0x00, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Clears the latch by hand, since the cases follow each other without a release and a held
        // button is reported only once.
        api->m_bButtonLatch = FALSE;
        SetStatus({{4, c.byte4}, {5, c.byte5}, {15, c.byte15}, {14, 0x04}});
        LONG event = -1, hopper = -1;
        EXPECT_EQ(api->FakeScanner_PollButtonAndHopper(&event, &hopper), S_OK);
        EXPECT_EQ(event, c.code);
        EXPECT_EQ(hopper, 0);
    }
    SetStatus({});
    LONG event = -1, hopper = -1;
    EXPECT_EQ(api->FakeScanner_PollButtonAndHopper(&event, &hopper), S_OK);
    EXPECT_EQ(hopper, 1);  // byte 14 bit 2 clear
}

TEST_F(ScanOperationsTest, CheckButtonOtherThanOneStopsPolling) {
    SetDriverIni("Mode", "CheckButton", "0");
    SetStatus({{4, 0x01}});
    // Starts at a value that is no button code, to show that switched-off polling writes 0. During
    // an acquisition, in contrast, the caller's value is left untouched.
    LONG event = 55;
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_EQ(event, 0);
    EXPECT_TRUE(scanner.Log().empty());
    // The value is read once per object.
    SetDriverIni("Mode", "CheckButton", "1");
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(ScanOperationsTest, AcquisitionKeepsThePollsOffTheScanner) {
    // While pages are being read, the polls, the online check and the diagnostic return S_OK
    // without a command, so they cannot come between the commands of the scan.
    api->FakeScanner_SetAcquiring(1);
    LONG event = 77;
    EXPECT_EQ(api->FakeScanner_GetButtonEvent(&event), S_OK);
    EXPECT_EQ(event, 77);
    EXPECT_EQ(api->FakeScanner_CheckOnline(), S_OK);
    EXPECT_EQ(api->FakeScanner_RunDiagnostic(), S_OK);
    EXPECT_TRUE(scanner.Log().empty());
    api->FakeScanner_SetAcquiring(0);

    // Offline: three tries, 100 ms after each.
    scanner.ScriptFault(0x00, emu::Fault::Check(2, 0x04, 0x01, 3));
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(api->FakeScanner_CheckOnline(), E_FAIL);
    // The wait also follows the last failed try, hence 3 * 100 ms and not 200.
    EXPECT_EQ(plat::clock_now_ms() - start, 300u);
    EXPECT_EQ(Opcodes(), Bytes({0, 0, 0}));

    // The diagnostic: ready, reserve, test, half a second, release.
    scanner.ClearLog();
    port->ClearLog();
    EXPECT_EQ(api->FakeScanner_RunDiagnostic(), S_OK);
    EXPECT_EQ(Opcodes(), Bytes({0x00, 0x16, 0x00, 0x17}));
    const auto io = port->Ioctls();
    // The pause lies between the test and the release, so the unit stays reserved for that half
    // second.
    EXPECT_EQ(io[3].time - io[2].time, 500u);
    EXPECT_FALSE(scanner.reserved);
    // A reservation conflict is a status without sense data, so there is no key to translate. The
    // row decides how it counts, which is why the model changes before the call.
    scanner.ScriptFault(0x16, emu::Fault::Conflict());
    api->SetModelIndex(2);  // a row that counts a failure without sense as one
    EXPECT_EQ(api->FakeScanner_RunDiagnostic(), wiadrv::kNoSenseFailure);
}

TEST_F(ScanOperationsTest, FeederOperationsGiveTheWiaPaperErrors) {
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    api->m_lDocumentHandling = 1;
    // Both checks read byte 3 but look at different bits. 0x80 is an empty hopper for
    // FakeScanner_CheckHopper and nothing to ADFStatus; 0x20 is a paper problem for ADFStatus and
    // nothing to FakeScanner_CheckHopper.
    SetStatus({{3, 0x80}});
    EXPECT_EQ(api->FakeScanner_CheckHopper(), WIA_ERROR_PAPER_EMPTY);
    EXPECT_EQ(api->ADFStatus(), S_OK);
    SetStatus({{3, 0x20}});
    EXPECT_EQ(api->FakeScanner_CheckHopper(), S_OK);
    EXPECT_EQ(api->ADFStatus(), WIA_ERROR_PAPER_PROBLEM);

    scanner.feederSheets = 1;
    // Set by hand to show what feeding does to it: a successful feed leaves the flag alone, and
    // the failed feed on the empty feeder clears it.
    api->m_bWindowSent = TRUE;
    EXPECT_EQ(api->ADFFeedPage(), S_OK);
    EXPECT_TRUE(api->m_bWindowSent);
    EXPECT_EQ(api->ADFFeedPage(), HRESULT(0x80210003));  // the feeder is empty
    EXPECT_FALSE(api->m_bWindowSent);
    EXPECT_EQ(lastError, 5014u);
    scanner.feederSheets = -1;
    struct Case {
        BYTE key, asc, ascq;
        HRESULT hr;
    };
    // The sense key counts as well as the additional codes: 80/01 is a jam under key 3 but only a
    // paper problem under key 2. A hardware error (key 4) is not a paper error and becomes E_FAIL.
    const Case cases[] = {
        {3, 0x80, 0x01, WIA_ERROR_PAPER_JAM},
        {3, 0x80, 0x02, WIA_ERROR_PAPER_PROBLEM},
        {2, 0x80, 0x01, WIA_ERROR_PAPER_PROBLEM},
        {4, 0x44, 0x00, E_FAIL},
    };
    for (const Case& c : cases) {
        scanner.ScriptFault(0x31, emu::Fault::Check(c.key, c.asc, c.ascq));
        EXPECT_EQ(api->ADFFeedPage(), c.hr);
    }

    // With the back of a duplex page waiting, no paper moves and nothing is asked.
    api->m_lDocumentHandling = 5;
    api->m_bBackSidePending = TRUE;
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_CheckHopper(), S_OK);
    EXPECT_EQ(api->ADFStatus(), S_OK);
    EXPECT_EQ(api->ADFFeedPage(), S_OK);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(ScanOperationsTest, OptionPagesAreResetAsTheRowSays) {
    // Bit 3 announces an endorser. It has to be set before the initialization, which reads the
    // page into m_abInquiry.
    scanner.vpdPages[0xF0][32] = 0x08;
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    api->m_bBackSidePending = TRUE;
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_ResetOptionPages(), S_OK);
    EXPECT_FALSE(api->m_bBackSidePending);
    EXPECT_EQ(Opcodes(), Bytes({0xC1, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15}));
    std::vector<BYTE> pages;
    for (const auto& e : scanner.LogOf(0x15)) {
        // The MODE SELECT data starts with a four-byte header, so the page code is at 4, its
        // length at 5 and the values from 6 on.
        pages.push_back(e.dataOut[4]);
        for (size_t i = 6; i < e.dataOut.size(); ++i) EXPECT_EQ(e.dataOut[i], 0) << "value 0";
    }
    EXPECT_EQ(pages, Bytes({0x33, 0x39, 0x38, 0x3C, 0x3A, 0x37, 0x32}));
    // Row 1 has no page 0x3A; without bit 3 of page 0xF0 byte 32 there is no endorser.
    scanner.vpdPages[0xF0][32] = 0x00;
    api->SetModelIndex(1);
    // The changed page 0xF0 takes effect only once it has been read again. The row then accounts
    // for the absent page 0x3A and the cleared bit for the absent 0xC1 command.
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_ResetOptionPages(), S_OK);
    pages.clear();
    for (const auto& e : scanner.LogOf(0x15)) pages.push_back(e.dataOut[4]);
    EXPECT_EQ(pages, Bytes({0x33, 0x39, 0x38, 0x3C, 0x37, 0x32}));
    EXPECT_TRUE(scanner.LogOf(0xC1).empty());
}

TEST_F(ScanOperationsTest, FeederSimplexWindowAndToneCurve) {
    Select(1275, 2100);
    EXPECT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    // The order is part of the contract: two readiness checks, the two 0xF1 control commands, SET
    // WINDOW (0x24), then the tone curve with SEND (0x2A).
    EXPECT_EQ(Opcodes(), Bytes({0x00, 0x00, 0xF1, 0xF1, 0x24, 0x2A}));
    const auto control = scanner.LogOf(0xF1);
    EXPECT_EQ(control[0].cdb[1], 0);  // the feeder is there and selected
    EXPECT_EQ(control[1].cdb[1], 5);
    const auto window = scanner.LogOf(0x24);
    ASSERT_EQ(window.size(), 1u);
    // The transfer length 0x48 is 72 bytes: an 8-byte header and one descriptor of 64. Offsets
    // into w below count from the start of the descriptor.
    EXPECT_EQ(window[0].cdb, Bytes({0x24, 0, 0, 0, 0, 0, 0, 0, 0x48, 0}));
    const std::vector<BYTE>& list = window[0].dataOut;
    ASSERT_EQ(list.size(), 72u);
    EXPECT_EQ(list[6], 0);
    EXPECT_EQ(list[7], 64);
    const std::vector<BYTE> w(list.begin() + 8, list.end());
    EXPECT_EQ(w[0], 0x00);
    EXPECT_EQ(std::vector<BYTE>(w.begin() + 2, w.begin() + 6), Bytes({0x00, 0x96, 0x00, 0x96}));
    EXPECT_EQ(Be32At(w, 6), 0u);
    EXPECT_EQ(Be32At(w, 10), 0u);
    // Width and length are in 1/1200 inch. At 150 dpi a pixel is 8 units, so 1275 pixels need
    // 10200 and 2100 lines need 16800. The values sent are 7 higher, 10207 (0x27DF) and 16807
    // (0x41A7), which still give the same number of whole pixels.
    EXPECT_EQ(std::vector<BYTE>(w.begin() + 14, w.begin() + 22), Bytes({0, 0, 0x27, 0xDF, 0, 0, 0x41, 0xA7}));
    EXPECT_EQ(w[22], 0);
    EXPECT_EQ(w[23], 0x80);
    // Composition 2 with 8 bits per pixel is multi-level grey, matching data type 2.
    EXPECT_EQ(w[25], 2);
    EXPECT_EQ(w[26], 8);
    EXPECT_EQ(w[29], 0x80);
    EXPECT_EQ(w[40], 0);
    EXPECT_EQ(w[41], 0x80);
    EXPECT_EQ(w[53], 0xC0);
    EXPECT_EQ(Be32At(w, 54), Be32At(w, 14));
    EXPECT_EQ(Be32At(w, 58), Be32At(w, 18));

    const auto tone = scanner.LogOf(0x2A);
    ASSERT_EQ(tone.size(), 1u);
    // Bytes 6 to 8 are the length: 0x10A is 266, a 10-byte header followed by the 256 entries of
    // the table.
    EXPECT_EQ(tone[0].cdb, Bytes({0x2A, 0, 0x03, 0, 0x00, 0x00, 0, 0x01, 0x0A, 0}));
    ASSERT_EQ(tone[0].dataOut.size(), 266u);
    EXPECT_EQ(std::vector<BYTE>(tone[0].dataOut.begin(), tone[0].dataOut.begin() + 10),
              Bytes({0, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(tone[0].dataOut[10 + 255], 253);
    EXPECT_TRUE(api->m_bWindowSent);

    // The tone curve goes once per feeder run.
    scanner.ClearLog();
    EXPECT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    EXPECT_TRUE(scanner.LogOf(0x2A).empty());

    // BWLevelMode fixes both ends (read when the device is brought up).
    SetDriverIni("Mode", "BWLevelMode", "1");
    // Select brings the device up again. That reads the new BWLevelMode, and the tone curve is
    // sent once more.
    Select(1275, 2100);
    EXPECT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    const auto fixed = scanner.LogOf(0x2A);
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed[0].dataOut[10 + 255], 255);
    EXPECT_EQ(fixed[0].dataOut[10 + 0], 0);
}

TEST_F(ScanOperationsTest, DuplexWindowHasFrontAndBackDescriptorsAndTheBackMapping) {
    Select(1275, 2100, 3, true);
    EXPECT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    const auto window = scanner.LogOf(0x24);
    ASSERT_EQ(window.size(), 1u);
    // 136 is the 8-byte header plus two descriptors of 64 bytes. The back begins at offset 72 and
    // differs from the front only in its first byte, the window identifier 0x80.
    EXPECT_EQ(window[0].cdb[8], 136);
    const std::vector<BYTE>& list = window[0].dataOut;
    ASSERT_EQ(list.size(), 136u);
    EXPECT_EQ(list[8], 0x00);
    EXPECT_EQ(list[8 + 64], 0x80);
    EXPECT_EQ(std::vector<BYTE>(list.begin() + 8 + 1, list.begin() + 8 + 64),
              std::vector<BYTE>(list.begin() + 72 + 1, list.end()));
    // Colour: composition 5, the vendor bytes, the colour tone curve.
    EXPECT_EQ(list[8 + 25], 5);
    EXPECT_EQ(list[8 + 40], 0xC1);
    EXPECT_EQ(list[8 + 42], 1);
    EXPECT_EQ(list[8 + 43], 5);
    const auto tone = scanner.LogOf(0x2A);
    ASSERT_EQ(tone.size(), 1u);
    EXPECT_EQ(tone[0].cdb[2], 0x83);
    EXPECT_EQ(tone[0].dataOut[2], 16);
    // The back waits in "BackImg_<port tail>", image size plus the row's minimum buffer.
    const std::string name = "BackImg_" + wiadrv::PortTail(portName);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(mapping, nullptr);
    // A view larger than the mapping cannot be opened, so success proves the size: 1275 * 3 bytes
    // * 2100 lines + 65535 is 8098035 bytes.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1275 * 3 * 2100 + 65535);
    EXPECT_NE(view, nullptr);
    UnmapViewOfFile(view);
    // A named mapping lives as long as any handle or view to it is open. The test has to give up
    // its own before it can check that FakeScanner_DisableDevice removed the name.
    CloseHandle(mapping);
    EXPECT_EQ(api->FakeScanner_DisableDevice(), S_OK);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

TEST_F(ScanOperationsTest, WindowWidthIsClippedOrUnmatched) {
    struct Case {
        const char* name;
        bool feeder;
        LONG x, width, dpi;
        DWORD sentX, sentWidth;
    };
    // At 100 dpi a pixel is 12 units of 1/1200 inch. An x of 1300 pixels is 15600, past the width
    // of 14592, so the window falls back to x 0 and the full width. At 2400 dpi a unit is two
    // pixels, so the odd width 1275 is never met and 0xFFFFFFFF goes out.
    const Case cases[] = {
        // 1000 px at 100 dpi is x 12000; 300 px need 3600 and more, cut to 14592 - 12000.
        {"clipped", false, 1000, 300, 100, 12000, 2592},
        {"x beyond the width", false, 1300, 300, 100, 0, 14592},
        // At 2400 dpi every width in 1/1200 inch gives an even number of pixels.
        {"no width matches", true, 0, 1275, 2400, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.width, 100, 2, false, c.dpi);
        // Both the flag and the area are set after Select, which would otherwise overwrite them:
        // the initialization selects the feeder and Select itself uses x 0.
        api->m_bFeederSelected = c.feeder ? TRUE : FALSE;
        api->FakeScanner_SetSelectionArea(c.x, 0, c.width, 100);
        EXPECT_EQ(api->FakeScanner_EnableDevice(), S_OK);
        const auto window = scanner.LogOf(0x24);
        ASSERT_EQ(window.size(), 1u);
        EXPECT_EQ(Be32At(window[0].dataOut, 8 + 6), c.sentX);
        EXPECT_EQ(Be32At(window[0].dataOut, 8 + 14), c.sentWidth);
    }
    // A failed SET WINDOW is the hardware-setting error, whatever the sense.
    Select(100, 100);
    scanner.ScriptFault(0x24, emu::Fault::Check(5, 0x24, 0x00));
    EXPECT_EQ(api->FakeScanner_EnableDevice(), WIA_ERROR_INCORRECT_HARDWARE_SETTING);
    // A selection no window can describe reaches nothing.
    Select(0, 100);
    EXPECT_EQ(api->FakeScanner_EnableDevice(), E_INVALIDARG);
    EXPECT_TRUE(scanner.LogOf(0x24).empty());
}

TEST_F(ScanOperationsTest, ToneCurve) {
    BYTE table[256];
    wiadrv::BuildToneTable(230, 10, 16, 0, 0, false, table);
    EXPECT_EQ(table[255], 253);
    EXPECT_EQ(table[0], 0);
    wiadrv::BuildToneTable(230, 10, 16, 0, 0, true, table);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[0], 0);
    wiadrv::BuildToneTable(230, 10, 16, 128, -127, true, table);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[0], 0);
    // Settings of 1 are the middle (50 percent): without levels and gamma the curve is flat.
    wiadrv::BuildToneTable(255, 0, 10, 1, 1, false, table);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
    // Settings of 0 are 49 percent: slightly darker.
    wiadrv::BuildToneTable(255, 0, 10, 0, 0, false, table);
    int darker = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_LE(table[i], i);
        // The comparison adds 1 for each entry below its index. Asking for more than 100 of 256
        // tells a real shift from a few rounding differences.
        darker += table[i] < i;
    }
    EXPECT_GT(darker, 100);
    // Monotone over the whole range of settings.
    for (LONG b : {-127, -40, 0, 60, 128}) {
        for (LONG c : {-127, 0, 128}) {
            wiadrv::BuildToneTable(230, 10, 16, b, c, false, table);
            for (int i = 1; i < 256; ++i) EXPECT_GE(table[i], table[i - 1]) << b << " " << c;
        }
    }
}

TEST_F(ScanOperationsTest, SimplexPageIsReadInBlocksAndLineArtInverted) {
    const emu::PageImage page = emu::MakeGradientPage(1000, 200, 1);
    scanner.AddPage(0, page);
    Select(1000, 200);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    scanner.ClearLog();
    HRESULT finish = E_FAIL;
    // The page is 1000 * 200 = 200000 bytes, so with blocks of at most 65000 it takes at least
    // four data calls. Comparing the joined bytes finds gaps and repeats at the block borders.
    EXPECT_EQ(ReadPage(65000, &finish), page.bytes);
    EXPECT_EQ(finish, S_OK);
    const auto scans = scanner.LogOf(0x1B);
    ASSERT_EQ(scans.size(), 1u);
    // The data of SCAN lists the window identifiers to scan; 0x00 alone is the front.
    EXPECT_EQ(scans[0].dataOut, Bytes({0x00}));
    for (const auto& r : scanner.LogOf(0x28)) EXPECT_EQ(r.cdb[5], 0x00) << "front only";
    EXPECT_FALSE(api->m_bBackSidePending);

    // Line art: 64 pixels are 8 bytes a line, 1 = black for the client.
    const emu::PageImage art = emu::MakeGradientPage(8, 10, 1);
    scanner.AddPage(0, art);
    Select(64, 10, 0);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    std::vector<BYTE> inverted = art.bytes;
    for (BYTE& b : inverted) b = BYTE(~b);
    EXPECT_EQ(ReadPage(800), inverted);
    EXPECT_EQ(scanner.LogOf(0x24).back().dataOut[8 + 25], 0);
    EXPECT_EQ(scanner.LogOf(0x24).back().dataOut[8 + 26], 1);
}

TEST_F(ScanOperationsTest, DuplexPageDeliversTheFrontAndKeepsTheBackForTheNextPage) {
  for (LONG row : {3, 2}) {  // the class driver's pass-through, USB blocks
    SCOPED_TRACE(row);
    api->SetModelIndex(row);
    const emu::PageImage front = emu::MakeGradientPage(1000, 200, 1);
    emu::PageImage back = emu::MakeGradientPage(1000, 200, 1);
    // The XOR makes every byte of the back differ from the front, so mixed-up sides cannot pass
    // the comparisons.
    for (BYTE& b : back.bytes) b = BYTE(b ^ 0x5A);
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    // The back is not there yet twice: no data, not a failure.
    scanner.ScriptFault(0x28, emu::Fault::NoDataYet(2).OnSide(1));
    Select(1000, 200, 2, true);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    ASSERT_EQ(api->ADFFeedPage(), S_OK);
    HRESULT finish = E_FAIL;
    EXPECT_EQ(ReadPage(65000, &finish), front.bytes);
    EXPECT_EQ(finish, S_OK);
    // One SCAN names both windows. The sheet passes once, so the back has to be taken from the
    // scanner while the front is being delivered.
    EXPECT_EQ(scanner.LogOf(0x1B)[0].dataOut, Bytes({0x00, 0x80}));
    EXPECT_TRUE(api->FakeScanner_IsBackSidePending());
    // The back filled "BackImg_<port tail>" while the front was handed out.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, ("BackImg_" + wiadrv::PortTail(portName)).c_str());
    ASSERT_NE(mapping, nullptr);
    const auto* stored = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, back.bytes.size()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::memcmp(stored, back.bytes.data(), back.bytes.size()), 0);
    UnmapViewOfFile(stored);
    CloseHandle(mapping);
    if (row == 2) {
        // USB: each side's first READ of the page is announced.
        int announced[2] = {0, 0};
        // Counts the announcements by side: byte 21 is 0x80 for the back and any other value
        // counts as the front.
        for (const auto& c : port->UsbCommands())
            if (c.opcode() == 0xF1 && c.block[20] == 0x10) ++announced[c.block[21] == 0x80 ? 1 : 0];
        EXPECT_GE(announced[0], 1);
        EXPECT_GE(announced[1], 1);
    }

    // The next page is the back, from the mapping: nothing reaches the scanner.
    scanner.ClearLog();
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    ASSERT_EQ(api->ADFFeedPage(), S_OK);
    EXPECT_EQ(ReadPage(65000, &finish), back.bytes);
    EXPECT_EQ(finish, S_OK);
    EXPECT_TRUE(scanner.Log().empty());
    EXPECT_FALSE(api->FakeScanner_IsBackSidePending());
    // Releases the mapping, whose name depends only on the port, before the next row uses the same
    // name.
    api->FakeScanner_DisableDevice();
  }
}

TEST_F(ScanOperationsTest, BackDataBeyondTheMappingIsReadAndDropped) {
    // The window asks for 50 lines; the scanner's back goes on for 1000.
    const emu::PageImage front = emu::MakeGradientPage(100, 50, 1);
    const emu::PageImage back = emu::MakeGradientPage(100, 1000, 1);
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    Select(100, 50, 2, true);
    ASSERT_EQ(api->FakeScanner_EnableDevice(), S_OK);
    // Reading the front also drains the back, all 100 * 1000 bytes of it. What does not fit in the
    // mapping is dropped without failing the front page.
    EXPECT_EQ(ReadPage(65500), front.bytes);
    ASSERT_TRUE(api->FakeScanner_IsBackSidePending());
    // The mapping holds image size plus the minimum buffer: 5000 + 65535 bytes.
    EXPECT_EQ(api->m_Back.count, 5000 + 65535);
    const std::vector<BYTE> delivered = ReadPage(65500);
    // 70535 kept bytes at 100 bytes a line are 705 whole lines, or 70500 bytes. The remaining 35
    // bytes are part of a line and are not delivered.
    ASSERT_EQ(delivered.size(), 70500u);  // whole lines of what was kept
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), back.bytes.begin()));
}

}  // namespace
