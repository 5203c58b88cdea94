// The device object through the built driver: initialisation, escapes, locks, the last
// error, capabilities, logging and release.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "com/com.h"
#include "driver_test_support.h"
#include "sti/scanner_class.h"
#include "sti/usd.h"
#include "wia/wia.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/version.h"

namespace {

using namespace drvtest;

// Each test works on driver objects made through the module's own class factory. Create records
// every object it returns in devices, and TearDown releases what is still listed there. A test
// that releases an object itself must empty the list first, or the same reference is given up
// twice. Opened is the usual start: it creates, initialises and clears the port log, so later
// checks see only the traffic of the calls under test.
class DeviceObjectTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Logged searches the whole log, so records from an earlier test would satisfy it if they
        // were left in place.
        plat::wia_log_clear();
        emu::WriteDeviceParameters();
        module = LoadLibraryA(emu::kMinidriverModule);
        ASSERT_NE(module, nullptr);
        getClass = plat::proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        ASSERT_TRUE(getClass);
    }
    void TearDown() override {
        // The objects' code lives in the module, so their last release has to come before
        // FreeLibrary.
        for (IStiUSD* d : devices) d->Release();
        if (parameters) RegCloseKey(parameters);
        FreeLibrary(module);
        CoUninitialize();
        PortTest::TearDown();
    }
    // A failure is recorded but does not stop the test, so the result can be null. The factory is
    // released at once; the object's single reference stays in devices.
    IStiUSD* Create(const GUID& clsid) {
        IClassFactory* f = nullptr;
        EXPECT_EQ(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
        if (!f) return nullptr;
        IStiUSD* usd = nullptr;
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
        f->Release();
        if (usd) devices.push_back(usd);
        return usd;
    }
    HKEY Parameters() {
        // Opened on first use and then kept, so repeated initialisations share one read-only
        // handle, which TearDown closes.
        if (!parameters) {
            EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters),
                      ERROR_SUCCESS);
        }
        return parameters;
    }
    HRESULT Initialize(IStiUSD* usd, const std::string& port) {
        auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(port), 0x10001, 3);
        const HRESULT hr = usd->Initialize(control, STI_VERSION, Parameters());
        // Drops the test's own reference straight after the call, so the driver has to hold one
        // itself if it needs the control object later.
        control->Release();
        return hr;
    }
    IStiUSD* Opened(const GUID& clsid = emu::kVq5100IoctlRowClass) {
        IStiUSD* usd = Create(clsid);
        if (usd) {
            EXPECT_EQ(Initialize(usd, portName), S_OK);
            // Initialize brings the scanner up; the tests look at what follows.
            port->ClearLog();
        }
        return usd;
    }
    // An empty output vector is sent as a null pointer with length 0. The request is taken by
    // value, which gives a writable buffer even when the caller's vector is const.
    HRESULT Escape(IStiUSD* usd, DWORD code, std::vector<BYTE> request, std::vector<BYTE>& output, DWORD* actual) {
        return usd->Escape(code, request.data(), DWORD(request.size()), output.empty() ? nullptr : output.data(),
                           DWORD(output.size()), actual);
    }
    // Text and flags must both match exactly. Any record since SetUp counts, however many calls
    // ago it was written.
    bool Logged(const std::string& text, LONG flags) const {
        for (const auto& r : plat::wia_log_records())
            if (r.kind == plat::WiaLogRecord::Kind::Text && r.text == text && r.flags == flags) return true;
        return false;
    }

    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClass = nullptr;
    HKEY parameters = nullptr;
    std::vector<IStiUSD*> devices;
};

TEST_F(DeviceObjectTest, InitializeOpensThePortAndChecksTheParametersKey) {
    IStiUSD* usd = Create(emu::kVq5100IoctlRowClass);
    // The same object goes through three refused calls and then a good one, which shows that a
    // failed Initialize leaves it usable.
    EXPECT_EQ(usd->Initialize(nullptr, STI_VERSION, Parameters()), E_INVALIDARG);
    EXPECT_TRUE(Logged("CWIAScannerDevice::Initialize, invalid device control interface", WIALOG_ERROR));
    EXPECT_EQ(Initialize(usd, ""), E_FAIL);
    EXPECT_TRUE(Logged("CWIAScannerDevice::Initialize, couldn't get device port", WIALOG_ERROR));
    // 0x80070002 is Win32 error 2 wrapped as an HRESULT; GetLastError below returns the bare 2.
    EXPECT_EQ(Initialize(usd, "\\\\.\\NoSuchScanner"), HRESULT(0x80070002));
    DWORD error = 0;
    EXPECT_EQ(usd->GetLastError(&error), S_OK);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(port->opens(), 0);

    EXPECT_EQ(Initialize(usd, portName), S_OK);
    EXPECT_EQ(port->opens(), 1);
    EXPECT_TRUE(Logged("CWIAScannerDevice::Initialize, entering", WIALOG_TRACE));
    EXPECT_TRUE(Logged("CWIAScannerDevice::Initialize, leaving", WIALOG_TRACE));
    // Release closes the port.
    devices.clear();
    // The list was emptied just before, so TearDown will not release this object again.
    usd->Release();
    EXPECT_EQ(port->closes(), 1);
    EXPECT_TRUE(Logged("~CWIAScannerDevice, Closing DefaultDeviceDataHandle", WIALOG_WARNING));

    // Without the "DeviceData" key the device is opened, but Initialize fails.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(emu::kDeviceParametersKey) + "\\DeviceData").c_str());
    // The cached parameters handle still serves here, because only the subkey below it was
    // deleted.
    IStiUSD* other = Create(emu::kVq5100IoctlRowClass);
    EXPECT_EQ(Initialize(other, portName), E_FAIL);
    EXPECT_TRUE(Logged("CWIAScannerDevice::Initialize, couldn't open DeviceData KEY", WIALOG_ERROR));
}

TEST_F(DeviceObjectTest, EscapeFunctions) {
    IStiUSD* usd = Opened();
    std::vector<BYTE> out(8, 0xEE);
    // Starts at 99 so that the 0 expected after a refused call must have been written by the
    // driver.
    DWORD actual = 99;
    // Two little-endian DWORDs: the request's size, 8, and the function number, 1. One byte less
    // than the stated size is refused.
    std::vector<BYTE> version = {8, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Escape(usd, 0, std::vector<BYTE>(version.begin(), version.begin() + 7), out, &actual), E_INVALIDARG);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(Escape(usd, 0, version, out, &actual), E_INVALIDARG);  // output of 8
    std::vector<BYTE> four(4, 0xEE);
    EXPECT_EQ(Escape(usd, 0, version, four, &actual), S_OK);
    EXPECT_EQ(four, (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(actual, 4u);
    // The last byte sets the top bit, making the function 0x80000001; the answer is the same as
    // for plain 1.
    std::vector<BYTE> flagged = {8, 0, 0, 0, 1, 0, 0, 0x80};
    four.assign(4, 0xEE);
    EXPECT_EQ(Escape(usd, 0, flagged, four, &actual), S_OK);
    EXPECT_EQ(four, (std::vector<BYTE>{2, 0, 0, 0}));

    std::vector<BYTE> none;
    const std::vector<BYTE> six = {16, 0, 0, 0, 6, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Escape(usd, 0, six, none, &actual), S_OK);
    const std::vector<BYTE> five = {16, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Escape(usd, 0, five, none, &actual), S_OK);
    // Same layout as function 5 above, so it is the number 7 that gets it refused.
    const std::vector<BYTE> seven = {16, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Escape(usd, 0, seven, none, &actual), E_INVALIDARG);
    // A null request with a stated length of 16 must be turned down, not read.
    EXPECT_EQ(usd->Escape(0, nullptr, 16, nullptr, 0, &actual), E_INVALIDARG);
    EXPECT_TRUE(port->Ioctls().empty());
}

TEST_F(DeviceObjectTest, CommandPassThroughReportsTheOutcomeInTheReply) {
    IStiUSD* usd = Opened();
    // Data in with room for the data: the status block and the data.
    std::vector<BYTE> out(26 + 36);
    DWORD actual = 0;
    // The command is a SCSI INQUIRY whose fifth byte asks for 36 bytes. The reply puts them after
    // a 26-byte status block, 62 bytes in all.
    EXPECT_EQ(Escape(usd, 4, InlineBlock({0x12, 0, 0, 0, 36, 0}, 36), out, &actual), S_OK);
    EXPECT_EQ(actual, 26u + 36u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(std::memcmp(out.data() + 26, scanner.inquiry.data(), 36), 0);
    EXPECT_EQ(port->Ioctls().back().code, IOCTL_SCSISCAN_CMD);  // row 3: the class driver's pass-through

    // Kind 36 with one byte too little: refused before anything is sent.
    const size_t sent = port->Ioctls().size();
    std::vector<BYTE> small(26 + 35);
    // The reply needs 26 + 36 = 62 bytes and only 61 are offered.
    EXPECT_EQ(Escape(usd, 4, InlineBlock({0x12, 0, 0, 0, 36, 0}, 36), small, &actual), E_INVALIDARG);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(port->Ioctls().size(), sent);

    // A command that fails on the scanner: S_OK, the sense in the reply, the code as last error.
    scanner.ScriptFault(0x00, emu::Fault::Check(3, 0x80, 0x01));
    std::vector<BYTE> status(26);
    // S_OK says only that the escape was carried out. The caller has to read the first reply byte,
    // 1 for the good command above and 4 here.
    EXPECT_EQ(Escape(usd, 5, InlineBlock({0, 0, 0, 0, 0, 0}, 0), status, &actual), S_OK);
    EXPECT_EQ(actual, 26u);
    EXPECT_EQ(status[0], 4);
    // Sense data starts at offset 8 of the reply. In fixed-format sense, byte 2 holds the key and
    // byte 12 the additional code, matching the 3 and 0x80 scripted above.
    EXPECT_EQ(status[8 + 2], 3);
    EXPECT_EQ(status[8 + 12], 0x80);
    STI_ERROR_INFO info;
    // The 0xEE fill makes sure the empty error text below was really written.
    std::memset(&info, 0xEE, sizeof(info));
    EXPECT_EQ(usd->GetLastErrorInfo(&info), S_OK);
    EXPECT_EQ(info.dwGenericError, 5012u);
    EXPECT_EQ(info.szExtendedErrorText[0], 0);
    DWORD last = 0;
    // Reading the error through GetLastErrorInfo does not clear it: the same 5012 is still there.
    EXPECT_EQ(usd->GetLastError(&last), S_OK);
    EXPECT_EQ(last, 5012u);
    EXPECT_EQ(usd->GetLastError(nullptr), E_INVALIDARG);
    EXPECT_EQ(usd->GetLastErrorInfo(nullptr), E_INVALIDARG);
}

TEST_F(DeviceObjectTest, UsbRowsSendCommandBlocks) {
    IStiUSD* usd = Opened(emu::kVq5100UsbRowClass);
    std::vector<BYTE> status(26);
    DWORD actual = 0;
    // The same escape and reply layout as on the other row, but the command leaves as a USB
    // command and no ioctl is logged.
    EXPECT_EQ(Escape(usd, 5, InlineBlock({0, 0, 0, 0, 0, 0}, 0), status, &actual), S_OK);
    EXPECT_EQ(status[0], 1);
    EXPECT_TRUE(port->Ioctls().empty());
    ASSERT_EQ(port->UsbCommands().size(), 1u);
    EXPECT_EQ(port->UsbCommands()[0].block[0], 0x43);
}

TEST_F(DeviceObjectTest, LockIsTheExistenceOfTheNamedMutex) {
    IStiUSD* usd = Opened();
    const std::string name = "Global\\WqtwStiMutex" + emu::UniquePortTail();
    // 0x8007009E wraps Win32 error 158, not locked; 0x80070021 below wraps 33, lock violation.
    EXPECT_EQ(usd->UnLockDevice(), HRESULT(0x8007009E));
    EXPECT_EQ(usd->LockDevice(), S_OK);
    EXPECT_EQ(usd->LockDevice(), HRESULT(0x80070021));
    // The first lock stays.
    HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(seen, nullptr);
    // A named mutex lives as long as any handle to it is open. Keeping this one would make the
    // name outlast UnLockDevice and break the check after it.
    CloseHandle(seen);
    EXPECT_EQ(usd->UnLockDevice(), S_OK);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(usd->UnLockDevice(), HRESULT(0x8007009E));
    EXPECT_TRUE(Logged("CWIAScannerDevice::LockDevice, entering", WIALOG_TRACE));
    for (const auto& r : plat::wia_log_records())
        if (r.text == "CWIAScannerDevice::LockDevice, leaving") {
            EXPECT_EQ(r.detail, 3);
        }
}

TEST_F(DeviceObjectTest, AnotherInstanceOrProcessHoldingThePortKeepsTheLock) {
    IStiUSD* first = Opened();
    IStiUSD* second = Opened();
    ASSERT_EQ(first->LockDevice(), S_OK);
    EXPECT_EQ(second->LockDevice(), HRESULT(0x80070021));

    // A second process takes over the mutex; the first instance lets go.
    const std::string name = "Global\\WqtwStiMutex" + emu::UniquePortTail();
    const std::string ready = "Local\\wia-lock-ready-" + emu::UniquePortTail();
    HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    PROCESS_INFORMATION child = childtest::start_child("hold-mutex " + name + " " + ready);
    ASSERT_NE(child.hProcess, nullptr);
    // The child must hold its handle before the first instance unlocks, otherwise the name could
    // vanish in between and the second instance would get the lock.
    ASSERT_TRUE(childtest::wait_ready(readyEvent, child));
    EXPECT_EQ(first->UnLockDevice(), S_OK);
    EXPECT_EQ(second->LockDevice(), HRESULT(0x80070021));
    // Having held the lock before gives no advantage: the name still exists, so the first instance
    // is refused too.
    EXPECT_EQ(first->LockDevice(), HRESULT(0x80070021));

    // Ending the process closes its handle, the last one, and the mutex goes with it.
    TerminateProcess(child.hProcess, 9);
    childtest::finish_child(child);
    CloseHandle(readyEvent);
    EXPECT_EQ(second->LockDevice(), S_OK);
    EXPECT_EQ(second->UnLockDevice(), S_OK);
}

TEST_F(DeviceObjectTest, ReleaseWaitsForAnOutstandingLock) {
    IStiUSD* usd = Opened();
    ASSERT_EQ(usd->LockDevice(), S_OK);
    devices.clear();
    ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(usd->Release(), 0u);
    // A held lock makes the release take 2000 ms by this clock; the unlocked object below takes
    // 10.
    EXPECT_EQ(plat::clock_now_ms() - start, 2000u);
    // The lock went with the object.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\WqtwStiMutex" + emu::UniquePortTail()).c_str()), nullptr);

    // Opening the same port again also shows that the waiting release left it free.
    usd = Opened();
    devices.clear();
    start = plat::clock_now_ms();
    EXPECT_EQ(usd->Release(), 0u);
    EXPECT_EQ(plat::clock_now_ms() - start, 10u);
}

TEST_F(DeviceObjectTest, CapabilitiesDiagnosticAndTheOperationsStillToCome) {
    IStiUSD* usd = Opened();
    STI_USD_CAPS caps = {};
    EXPECT_EQ(usd->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps.dwVersion, 2u);
    EXPECT_EQ(caps.dwGenericCaps, 3u);
    EXPECT_EQ(usd->GetCapabilities(nullptr), E_INVALIDARG);
    EXPECT_TRUE(Logged("CWIAScannerDevice::GetCapabilities, NULL parameter", WIALOG_ERROR));
    STI_DIAG diag;
    std::memset(&diag, 0xEE, sizeof(diag));
    EXPECT_EQ(usd->Diagnostic(&diag), S_OK);
    EXPECT_EQ(diag.dwStatusMask, 0u);
    EXPECT_EQ(diag.sErrorInfo.dwGenericError, 0u);
    EXPECT_EQ(diag.sErrorInfo.szExtendedErrorText[0], 0);
    EXPECT_EQ(usd->DeviceReset(), S_OK);
    BYTE raw[4];
    DWORD bytes = 4;
    EXPECT_EQ(usd->RawReadData(raw, &bytes, nullptr), E_NOTIMPL);
    EXPECT_EQ(usd->RawWriteCommand(raw, 4, nullptr), E_NOTIMPL);
    // Zeroed, so the status mask requests nothing.
    STI_DEVICE_STATUS status = {};
    // Built now: a poll that asks for nothing answers S_OK.
    EXPECT_EQ(usd->GetStatus(&status), S_OK);
    IWiaMiniDrv* mini = nullptr;
    // The second interface comes from the same object and carries its own reference, released
    // below while devices keeps the first.
    ASSERT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&mini)), S_OK);
    LONG err = 0;
    // Built now: a context that names no item is refused.
    EXPECT_EQ(mini->drvInitItemProperties(nullptr, 0, &err), E_INVALIDARG);
    mini->Release();
}

}  // namespace
