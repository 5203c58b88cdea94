// The driver's settings, the profile download through the profile-data library and the
// error-log request to the power-management service.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "DriverSettings.h"
#include "KVXScanAPI.h"
#include "driver_test_support.h"
#include "wia_service/power_service.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace {

using namespace drvtest;

// The pointers come from GetProcAddress by name and are cast, so the compiler cannot check them:
// both signatures have to match the fake library's exports. SetAnswer takes count and size apart,
// which lets a test report a size larger than the data it hands over.
typedef void (*SetAnswerFn)(const BYTE* bytes, DWORD count, DWORD size, int result);
typedef int (*CallsFn)(WCHAR* product, WCHAR* port, DWORD chars);

std::string DriverIni() { return wiadrv::SettingsFilePath("\\vqMiniDrv.ini"); }

TEST(DriverSettingsTest, DefaultsAndValuesOfTheSettingsFiles) {
    testsupport::TempRoot root;
    EXPECT_EQ(wiadrv::ReadPagesSetting(), 0);
    EXPECT_EQ(wiadrv::ReadBWLevelMode(), 0);
    EXPECT_EQ(wiadrv::ReadCheckButton(), 1);
    EXPECT_EQ(wiadrv::ReadPanelMode(), 1);
    EXPECT_EQ(wiadrv::ReadDownloadDataSize(), 5808u);
    EXPECT_EQ(wiadrv::ReadUsbReadBufSize(), 0u);
    EXPECT_FALSE(wiadrv::ReadDuplexSetting());
    WritePrivateProfileStringA("Mode", "Pages", "1", DriverIni().c_str());
    // Section and key names are matched without regard to case, so this entry joins the Mode
    // section and ReadBWLevelMode finds it.
    WritePrivateProfileStringA("mode", "bwlevelmode", "1", DriverIni().c_str());
    WritePrivateProfileStringA("Mode", "CheckButton", "0", DriverIni().c_str());
    WritePrivateProfileStringA("Panel", "Mode", "3", DriverIni().c_str());
    WritePrivateProfileStringA("Panel", "DownloadDataSize", "16", DriverIni().c_str());
    WritePrivateProfileStringA("Env", "ReadBufSize", "4096", wiadrv::SettingsFilePath("\\vqMiniDrvUsb.ini").c_str());
    // This process has read the same settings once already, so the new answers also show that the
    // readers do not hold on to their first value.
    EXPECT_EQ(wiadrv::ReadPagesSetting(), 1);
    EXPECT_EQ(wiadrv::ReadBWLevelMode(), 1);
    EXPECT_EQ(wiadrv::ReadCheckButton(), 0);
    EXPECT_EQ(wiadrv::ReadPanelMode(), 3);
    EXPECT_EQ(wiadrv::ReadDownloadDataSize(), 16u);
    EXPECT_EQ(wiadrv::ReadUsbReadBufSize(), 4096u);
}

class ProfileDownloadTest : public ScanApiTest {
protected:
    void SetUp() override {
        ScanApiTest::SetUp();
        ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);  // the product identification
        scanner.ClearLog();
    }
    void TearDown() override {
        if (library) FreeLibrary(library);
        ScanApiTest::TearDown();
    }
    // The fake library where the driver looks for it; the test keeps it loaded, so the
    // driver's load finds the same module and the answer set here.
    void InstallLibrary() {
        // The copy goes to the host's path under its .so name, while the load below asks for the
        // .dll name in the Windows system directory. Overwriting keeps a copy that is already
        // there from raising an error.
        std::filesystem::copy_file(testsupport::from_program_folder(SCANPRESETS_LIBRARY),
                                   plat::system_folder() + "/libScanPresets64.so",
                                   std::filesystem::copy_options::overwrite_existing);
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        library = LoadLibraryA((std::string(system) + "\\ScanPresets64.dll").c_str());
        ASSERT_NE(library, nullptr);
        setAnswer = reinterpret_cast<SetAnswerFn>(GetProcAddress(library, "ScanPresetsFake_SetAnswer"));
        calls = reinterpret_cast<CallsFn>(GetProcAddress(library, "ScanPresetsFake_Calls"));
        ASSERT_TRUE(setAnswer && calls);
    }
    std::vector<emu::LogEntry> Sends() const { return scanner.LogOf(0x2A); }

    HMODULE library = nullptr;
    SetAnswerFn setAnswer = nullptr;
    CallsFn calls = nullptr;
};

TEST_F(ProfileDownloadTest, TheLibrarysProfileGoesOutAsOneSend) {
    InstallLibrary();
    std::vector<BYTE> profile(16);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = BYTE(0xA0 + i);
    setAnswer(profile.data(), 16, 16, 0);
    EXPECT_EQ(api->m_nSendToButtons, 0);
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    // 50 is no sign of a transfer: the next test finds it with no library installed too, while an
    // unopened object leaves the member at 0.
    EXPECT_EQ(api->m_nSendToButtons, 50);
    const auto sent = Sends();
    ASSERT_EQ(sent.size(), 1u);
    // Byte 2 is the data type 0xA0, and bytes 6 to 8 hold the transfer length, high byte first:
    // 0x00 0x00 0x10 is the profile's 16 bytes.
    EXPECT_EQ(sent[0].cdb, (std::vector<BYTE>{0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(sent[0].dataOut, profile);
    WCHAR product[64] = {};
    WCHAR port[300] = {};
    // One length serves both buffers, so this call passes 64, the size of the smaller one. The
    // port name is fetched again with 300 and no product buffer.
    EXPECT_EQ(calls(product, port, 64), 1);
    EXPECT_EQ(std::u16string(product), u"vq-415T         ");
    calls(nullptr, port, 300);
    EXPECT_EQ(std::u16string(port), plat::utf8_to_utf16(portName));
}

TEST_F(ProfileDownloadTest, NothingIsSentWithoutAProfile) {
    // No library in the system folder: nothing is loaded, nothing sent, no error.
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    EXPECT_EQ(api->m_nSendToButtons, 50);
    EXPECT_TRUE(Sends().empty());

    InstallLibrary();
    const std::vector<BYTE> bytes(5808, 0x11);
    struct Case {
        const char* name;
        DWORD count, size;
        int result;
        bool sent;
    };
    // The limit is inclusive: a reported size of 5808 fills the default buffer and is sent, 5809
    // is one too many. The return value is S_OK in all four cases, so the log alone tells them
    // apart.
    const Case cases[] = {
        {"the library fails", 16, 16, 1, false},
        {"no data", 0, 0, 0, false},
        {"the whole default buffer", 5808, 5808, 0, true},
        {"more than the buffer offered", 5808, 5809, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.ClearLog();
        setAnswer(bytes.data(), c.count, c.size, c.result);
        EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
        const auto sent = Sends();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) EXPECT_EQ(sent[0].dataOut.size(), c.size);
    }
    // A smaller buffer from the settings bounds the size as well.
    WritePrivateProfileStringA("Panel", "DownloadDataSize", "16", DriverIni().c_str());
    scanner.ClearLog();
    // The limit is now 16, so 17 is refused although the default buffer would have held it. The
    // same api object sees the change, so the setting is read again after earlier downloads.
    setAnswer(bytes.data(), 16, 17, 0);
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    EXPECT_TRUE(Sends().empty());
    setAnswer(bytes.data(), 16, 16, 0);
    EXPECT_EQ(api->FakeScanner_DownloadProfile(), S_OK);
    EXPECT_EQ(Sends().size(), 1u);
}

TEST_F(ProfileDownloadTest, WithoutTheDeviceApiMutexNothingHappens) {
    InstallLibrary();
    wiadrv::CKVXScanAPI* unopened = nullptr;
    ASSERT_EQ(wiadrv::CKVXScanAPI::Create(nullptr, nullptr, 0, nullptr, &unopened), S_OK);
    // 0x80070015 is Win32 error 21, not ready, as an HRESULT; the literal is unsigned and HRESULT
    // signed, hence the cast. The two checks below show that the refusal comes before the member
    // is set and before the library is called.
    EXPECT_EQ(unopened->FakeScanner_DownloadProfile(), HRESULT(0x80070015));
    EXPECT_EQ(unopened->m_nSendToButtons, 0);
    EXPECT_EQ(calls(nullptr, nullptr, 0), 0);
    delete unopened;
}

class ErrorLogLinkTest : public ScanApiTest {
protected:
    void SetUp() override {
        ScanApiTest::SetUp();
        // Bytes 16 to 31 of the INQUIRY data are the product identification. Initialising the
        // device is left to the tests, because one of them needs a driver that does not know the
        // product yet.
        std::memcpy(scanner.inquiry.data() + 16, "ABC             ", 16);
        std::vector<BYTE> status(16, 0);
        status[6] = 0x10;
        scanner.hardwareStatus[0xC2] = status;
    }
    // GET HARDWARE STATUS as a caller of DeviceCommand sees it: byte 6.
    BYTE StatusByte6() {
        // This read is what starts the error-log request: the scanner reports bit 0x10, the driver
        // asks the service and returns 0x00 if it was answered, 0x10 if not. The 0xEE filling
        // tells an unwritten byte from both.
        std::vector<BYTE> buffer(16, 0xEE);
        EXPECT_EQ(api->DeviceCommand(21, buffer.data(), 16, nullptr, 0, nullptr), S_OK);
        return buffer[6];
    }

    wiasvc::ErrorLogLinkLock link;  // the link's names are shared by every test process
};

TEST_F(ErrorLogLinkTest, TheServiceGetsTheProductAndCodeAndTheBitIsCleared) {
    plat::clock_set_virtual(false);  // the service answers in real time
    std::vector<std::vector<BYTE>> requests;
    {
        wiasvc::PowerService service;
        ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
        EXPECT_EQ(StatusByte6(), 0x00);
        requests = service.Requests();
    }  // the service has closed its own handles once it is gone
    ASSERT_EQ(requests.size(), 1u);
    // The request has 52 bytes: the product name from byte 0 without its padding blanks, zeros
    // behind it, and at byte 16 the code 2 for status bit 0x10.
    std::vector<BYTE> expected(52, 0);
    std::memcpy(expected.data(), "ABC", 3);
    expected[16] = 2;
    EXPECT_EQ(requests[0], expected);
    // The objects of one request are gone again.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\KVX_ERPLOT6_END_EVENT"), nullptr);
    // A named object lasts as long as a handle to it is open. With the service gone, a null result
    // means that the driver has closed its handles too.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\KVX_ERPLOT6_Mutex"), nullptr);
}

TEST_F(ErrorLogLinkTest, ASilentServiceIsGivenUpAfter1500ms) {
    // In real time: on the virtual clock the driver's wait ends at once, and its clearing of
    // the request event can beat the service thread to the request.
    plat::clock_set_virtual(false);
    // With false the service takes the request but gives no answer, so one request is recorded and
    // the status bit stays set.
    wiasvc::PowerService service(false);
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(StatusByte6(), 0x10);
    const ULONGLONG waited = plat::clock_now_ms() - start;
    EXPECT_GE(waited, 1500u);
    EXPECT_LT(waited, 6000u);
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(ErrorLogLinkTest, WithoutTheServiceOrWithTheRequestMutexTakenNothingIsAsked) {
    ASSERT_EQ(api->FakeScanner_InitializeDevice(), S_OK);
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(StatusByte6(), 0x10);  // no service event
    EXPECT_EQ(plat::clock_now_ms(), start);
    EXPECT_FALSE(api->FakeScanner_RequestErrorLog("ABC", nullptr));

    // Another request holds the mutex: 40 attempts, 50 ms apart.
    wiasvc::PowerService service;
    // The mutex is created without being owned, so its mere existence has to count as taken. The
    // exact 2000 ms below can be expected because this test does not switch to real time.
    HANDLE other = CreateMutexA(nullptr, FALSE, "Global\\KVX_ERPLOT6_Mutex");
    ASSERT_NE(other, nullptr);
    const ULONGLONG before = plat::clock_now_ms();
    EXPECT_EQ(StatusByte6(), 0x10);
    EXPECT_EQ(plat::clock_now_ms() - before, 40u * 50u);
    EXPECT_TRUE(service.Requests().empty());
    CloseHandle(other);
}

TEST_F(ErrorLogLinkTest, WithoutAProductIdentificationTheScannerIsAskedFirst) {
    plat::clock_set_virtual(false);
    wiasvc::PowerService service;
    std::memcpy(scanner.inquiry.data() + 16, "vq-5100QZ       ", 16);
    EXPECT_STREQ(api->ProductId(), "");
    EXPECT_EQ(StatusByte6(), 0x00);
    const auto log = scanner.Log();
    ASSERT_EQ(log.size(), 2u);
    // The INQUIRY is the second command: the driver fetches the missing name after the status read
    // has called for a request. Byte 4 asks for 96 bytes.
    EXPECT_EQ(log[1].cdb, (std::vector<BYTE>{0x12, 0, 0, 0, 96, 0}));
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(requests[0].data())), "vq-5100QZ");
    EXPECT_EQ(requests[0][9], 0);
}

}  // namespace
