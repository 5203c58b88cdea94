// The status poll, its events and the capability list through the built drivers: the
// master, its model-family builds and the single-model driver, each loaded as the
// still-image service loads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "DriverSettings.h"
#include "EscapeBlocks.h"
#include "child_process.h"
#include "com/com.h"
#include "driver_test_support.h"
#include "sti/scanner_class.h"
#include "sti/usd.h"
#include "wia/wia.h"
#include "wia/wia_props.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace {

using namespace drvtest;

// {BD584372-BEEB-4BE7-9A8B-DEE551BDB3B4}, the first of the single-model driver's five.
DEFINE_GUID(kVq2650Class, 0xBD584372, 0xBEEB, 0x4BE7, 0x9A, 0x8B, 0xDE, 0xE5, 0x51, 0xBD, 0xB3, 0xB4);
// {9CACDF01-FF64-4D17-AFE9-8A5FA39F425D}: master row 28.
DEFINE_GUID(kMasterRow28Class, 0x9CACDF01, 0xFF64, 0x4D17, 0xAF, 0xE9, 0x8A, 0x5F, 0xA3, 0x9F, 0x42, 0x5D);
// {D1CC0A41-11A2-4331-9D53-386B1805BCD9}: vq415TWx's own row.
DEFINE_GUID(kVq415TOwnClass, 0xD1CC0A41, 0x11A2, 0x4331, 0x9D, 0x53, 0x38, 0x6B, 0x18, 0x05, 0xBC, 0xD9);

// Makes a send-to event identifier, where only the first two fields vary. For the numbers used
// here the units digit adds 0x100 each to 0xF5D8E2A0 and the tens digit adds 1 each to 0xCCA4.
// Number 37 is therefore 0xF5D8E9A0 with 0xCCA7, and number 50 is 0xF5D8E2A0 with 0xCCA9. Panel
// function 10 doesn't carry into the tens: it is 0xF5D8ECA0 with 0xCCA4.
constexpr GUID SendTo(DWORD first, WORD second) {
    return GUID{first, second, 0x11D2, {0xB1, 0x18, 0x00, 0xA0, 0xC9, 0x3E, 0xE7, 0xE0}};
}

// The one size argument has to serve both text buffers, so a caller passes the smaller of the two
// sizes.
typedef int (*CallsFn)(WCHAR* product, WCHAR* port, DWORD chars);

// Opens driver modules against the emulated scanner and owns what the tests get from them. Load,
// Opened and Mini each note what they hand out in a list, and TearDown gives it all back, so tests
// don't release those devices or interfaces themselves. A test works by setting the scanner's
// status reply with Buttons, letting the driver read it with Poll and then looking at the event or
// at the logs.
class StatusEventsTest : public PortTest {
protected:
    void SetUp() override {
        // The driver's in-use mutexes and "LaunchQPT" stand for outside programs: this test
        // and its children get a name space of their own, apart from other test processes.
        ::setenv("SCANSUITE_OBJECT_SCOPE", ("status" + std::to_string(::getpid())).c_str(), 1);
        // Runs after the scope variable is set, so that named objects made from here on already
        // fall in this test's own name space.
        PortTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Starts the log empty, because NotificationHandleStartsAndStopsTheEventThread searches it
        // for a message and must not find one from an earlier test.
        plat::wia_log_clear();
        emu::WriteDeviceParameters();
    }
    void TearDown() override {
        // Interfaces go before their modules: Release runs code inside the driver library, which
        // must still be loaded at that point.
        for (IWiaMiniDrv* m : minis) m->Release();
        for (IStiUSD* d : devices) d->Release();
        if (parameters) RegCloseKey(parameters);
        if (presets) FreeLibrary(presets);
        // Load adds an entry for each successful LoadLibraryA, repeats included, so this loop
        // balances the load count of a module that was opened several times.
        for (HMODULE m : modules) FreeLibrary(m);
        CoUninitialize();
        PortTest::TearDown();
        ::unsetenv("SCANSUITE_OBJECT_SCOPE");
    }
    // A load failure is recorded as a test failure and returned as null, and nothing is added to
    // the list, so TearDown never frees a null module.
    LPFNGETCLASSOBJECT Load(const char* module) {
        HMODULE m = LoadLibraryA(module);
        EXPECT_NE(m, nullptr) << module;
        if (!m) return nullptr;
        modules.push_back(m);
        return plat::proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
    }
    // A device of the module for the class, initialised on the port.
    IStiUSD* Opened(const char* module, const GUID& clsid) {
        // Goes the way a COM client does: class object, factory, instance. A failed step is
        // recorded and gives null instead of ending the test, so callers check the result before
        // they use it.
        LPFNGETCLASSOBJECT getClass = Load(module);
        if (!getClass) return nullptr;
        IClassFactory* f = nullptr;
        EXPECT_EQ(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
        if (!f) return nullptr;
        IStiUSD* usd = nullptr;
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
        f->Release();
        if (!usd) return nullptr;
        // Listed before Initialize is called, so TearDown releases the device even if its
        // initialisation fails.
        devices.push_back(usd);
        // The key is opened for the first device only and shared by the later ones. It stays open
        // until TearDown has released them all.
        if (!parameters) {
            EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters),
                      ERROR_SUCCESS);
        }
        auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(portName), 0x10001, 3);
        EXPECT_EQ(usd->Initialize(control, STI_VERSION, parameters), S_OK);
        // Drops the creator's own reference. From here on only a reference that the device took
        // can keep the control alive.
        control->Release();
        // Removes the traffic of Initialize, so the logs a test reads begin after opening. A test
        // that wants to see what Initialize sends has to open the device by hand, as
        // SingleModelTimeOutControl does.
        port->ClearLog();
        scanner.ClearLog();
        return usd;
    }
    IStiUSD* Master() { return Opened(emu::kMinidriverModule, emu::kVq5100IoctlRowClass); }
    // Asks the same device object for its second interface. That reference is counted apart from
    // the IStiUSD one, which is why it has its own list. The device passed in must not be null.
    IWiaMiniDrv* Mini(IStiUSD* usd) {
        IWiaMiniDrv* mini = nullptr;
        EXPECT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&mini)), S_OK);
        if (mini) minis.push_back(mini);
        return mini;
    }
    // Hardware status bytes: the scan button (byte 4 bit 0), a panel function (byte 4 bit
    // 2 with the function in byte 5 and the send-to number in byte 15), or nothing.
    void Buttons(BYTE byte4, BYTE function = 0, BYTE sendTo = 0) {
        // Replaces the whole reply to opcode 0xC2, so bytes from an earlier call don't linger.
        // Buttons(0x04, 0, 37) gives byte 4 = 4, byte 5 = 0, byte 14 = 4 and byte 15 = 37. The
        // driver learns nothing of it until the next poll.
        std::vector<BYTE> status(16, 0);
        status[4] = byte4;
        status[5] = function;
        status[15] = sendTo;
        status[14] = 0x04;  // no paper in the hopper
        scanner.hardwareStatus[0xC2] = status;
    }
    // One poll of both states; the pending bit.
    bool Poll(IStiUSD* usd, HRESULT* hr = nullptr, DWORD* online = nullptr) {
        // Starts from zeros, so a GetStatus that fills nothing in reads as no event pending.
        STI_DEVICE_STATUS status = {};
        status.dwSize = sizeof(status);
        status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
        const HRESULT r = usd->GetStatus(&status);
        if (hr) *hr = r;
        if (online) *online = status.dwOnlineState;
        return (status.dwEventHandlingState & STI_EVENTHANDLING_PENDING) != 0;
    }
    // The event a poll raised (GUID_NULL for none); releases the buttons afterwards.
    GUID Press(IStiUSD* usd, BYTE byte4, BYTE function = 0, BYTE sendTo = 0) {
        // The second poll, after the buttons are let go, matters as much as the first: a button
        // that stays down raises no further event, so without it the next Press could go
        // unnoticed.
        Buttons(byte4, function, sendTo);
        const bool pending = Poll(usd);
        STINOTIFY notify = {};
        const HRESULT hr = usd->GetNotificationData(&notify);
        // The pending bit and the event queue have to tell the same story: a set bit means one
        // event can be fetched, a clear bit means none.
        EXPECT_EQ(pending, hr == S_OK);
        Buttons(0);
        Poll(usd);
        return hr == S_OK ? notify.guidNotificationCode : GUID_NULL;
    }
    LONG Count(IWiaMiniDrv* mini, LONG flags, WIA_DEV_CAP_DRV** list = nullptr, HRESULT expected = S_OK) {
        // The odd starting values show what the driver wrote. The error value must become 0 even
        // when the call is refused, while a count still at -1 means that it was left alone.
        LONG count = -1;
        WIA_DEV_CAP_DRV* caps = nullptr;
        LONG err = 7;
        EXPECT_EQ(mini->drvGetCapabilities(nullptr, flags, &count, &caps, &err), expected);
        EXPECT_EQ(err, 0);
        // The list is handed on as the driver returned it, and neither this helper nor the tests
        // free it.
        if (list) *list = caps;
        return count;
    }
    void InstallPresets() {
        // The library is copied under its shared-object name but loaded below by its Windows name
        // in the system folder, so the load succeeds only if the platform layer maps one to the
        // other.
        std::filesystem::copy_file(testsupport::from_program_folder(SCANPRESETS_LIBRARY),
                                   plat::system_folder() + "/libScanPresets64.so",
                                   std::filesystem::copy_options::overwrite_existing);
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        presets = LoadLibraryA((std::string(system) + "\\ScanPresets64.dll").c_str());
        ASSERT_NE(presets, nullptr);
        calls = plat::proc_cast<CallsFn>(GetProcAddress(presets, "ScanPresetsFake_Calls"));
        ASSERT_TRUE(calls);
    }
    // Gives a running total, not a count for one device, so tests compare two readings. The 64
    // passed is the size of the smaller buffer. InstallPresets has to run first, as it fills in
    // the function pointer.
    int Downloads() {
        WCHAR product[64];
        WCHAR portText[300];
        return calls(product, portText, 64);
    }
    HRESULT Escape(IStiUSD* usd, DWORD code, std::vector<BYTE> request, std::vector<BYTE>& output, DWORD* actual) {
        // An empty output vector is passed as a null pointer with length 0, which stands for an
        // escape that returns no data.
        return usd->Escape(code, request.data(), DWORD(request.size()), output.empty() ? nullptr : output.data(),
                           DWORD(output.size()), actual);
    }
    // Builds the item tree and hands back its root. In the single-model driver each successful
    // call also suspends polling until a matching drvUnInitializeWia, as
    // SingleModelScanItemAndPollSuspension checks.
    HRESULT InitializeWia(IWiaMiniDrv* mini, IWiaDrvItem** root) {
        BSTR id = SysAllocString(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
        BSTR name = SysAllocString(u"0000\\Root");
        IUnknown* inner = nullptr;
        LONG err = 0;
        const HRESULT hr = mini->drvInitializeWia(nullptr, 0, id, name, nullptr, nullptr, root, &inner, &err);
        SysFreeString(id);
        SysFreeString(name);
        return hr;
    }
    // Counts only what was sent since the port's log was last cleared.
    int SetTimeoutControls() const {
        int n = 0;
        for (const auto& c : port->Ioctls())
            if (c.code == IOCTL_SET_TIMEOUT) ++n;
        return n;
    }

    std::vector<HMODULE> modules;
    std::vector<IStiUSD*> devices;
    std::vector<IWiaMiniDrv*> minis;
    // Null until the first Opened call. Code that initialises a device by hand relies on an
    // earlier Opened having filled it.
    HKEY parameters = nullptr;
    HMODULE presets = nullptr;
    CallsFn calls = nullptr;
};

TEST_F(StatusEventsTest, ScanButtonIsOneEventOfEightyFourBytes) {
    IStiUSD* usd = Master();
    ASSERT_TRUE(usd);
    Buttons(0x01);
    HRESULT hr = E_FAIL;
    DWORD online = 0;
    EXPECT_TRUE(Poll(usd, &hr, &online));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(online, DWORD(STI_ONLINESTATE_OPERATIONAL));
    STINOTIFY notify;
    // Fills the structure with a non-zero pattern, so the zero data bytes checked below must have
    // been written by the driver.
    std::memset(&notify, 0xEE, sizeof(notify));
    EXPECT_EQ(usd->GetNotificationData(&notify), S_OK);
    // The 84 bytes are 4 for the size field, 16 for the identifier and 64 for the notification
    // data.
    EXPECT_EQ(notify.dwSize, 84u);
    EXPECT_EQ(notify.guidNotificationCode, WIA_EVENT_SCAN_IMAGE);
    for (BYTE b : notify.abNotificationData) EXPECT_EQ(b, 0);
    // The first read took the only event, so a second read finds the queue empty and gets this
    // failure code.
    EXPECT_EQ(usd->GetNotificationData(&notify), HRESULT(0x80070103));
    // The button stays down: later polls raise nothing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Poll(usd));
        EXPECT_EQ(usd->GetNotificationData(&notify), HRESULT(0x80070103));
    }
    EXPECT_EQ(usd->GetStatus(nullptr), E_INVALIDARG);
}

TEST_F(StatusEventsTest, PanelFunctionsRaiseTheirSendToEvents) {
    IStiUSD* usd = Master();
    ASSERT_TRUE(usd);
    // With function 0 the send-to number in byte 15 picks the event; with another function byte 5
    // picks it and byte 15 stays 0. Function 9 gives the identifier that the capability list names
    // "Send to 09".
    EXPECT_EQ(Press(usd, 0x04, 0, 37), SendTo(0xF5D8E9A0, 0xCCA7));
    EXPECT_EQ(Press(usd, 0x04, 1), SendTo(0xF5D8E3A0, 0xCCA4));
    EXPECT_EQ(Press(usd, 0x04, 9), SendTo(0xF5D8EBA0, 0xCCA4));
    EXPECT_EQ(Press(usd, 0x04, 0, 10), SendTo(0xF5D8E2A0, 0xCCA5));
    EXPECT_EQ(Press(usd, 0x04, 0, 50), SendTo(0xF5D8E2A0, 0xCCA9));
    // Number 9 raises nothing through byte 15, although 10 and 50 do. The single-digit
    // destinations are reached through the function byte instead.
    EXPECT_EQ(Press(usd, 0x04, 0, 9), GUID_NULL);
    // Function 10 without the operation panel's event, then with it.
    EXPECT_EQ(Press(usd, 0x04, 10), SendTo(0xF5D8ECA0, 0xCCA4));
    // A manual-reset event that starts unsignalled, so the wait below succeeds only if the driver
    // set it during the press. The send-to event itself is the same with or without it.
    HANDLE launch = CreateEventA(nullptr, TRUE, FALSE, "LaunchQPT");
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(Press(usd, 0x04, 10), SendTo(0xF5D8ECA0, 0xCCA4));
    EXPECT_EQ(WaitForSingleObject(launch, 0), WAIT_OBJECT_0);
    CloseHandle(launch);
}

TEST_F(StatusEventsTest, ModelBuildsKnowTheirOwnButtons) {
    IStiUSD* usd1290 = Opened("vq1290Wx.dll", emu::kVq5100IoctlRowClass);
    ASSERT_TRUE(usd1290);
    // This build ignores the send-to number, though the master turns the same bytes into an event.
    // It still knows the function byte and the scan button.
    EXPECT_EQ(Press(usd1290, 0x04, 0, 37), GUID_NULL);
    EXPECT_EQ(Press(usd1290, 0x04, 3), SendTo(0xF5D8E5A0, 0xCCA4));
    EXPECT_EQ(Press(usd1290, 0x01), WIA_EVENT_SCAN_IMAGE);

    IStiUSD* usd415 = Opened("vq415TWx.dll", kVq415TOwnClass);
    ASSERT_TRUE(usd415);
    // The event has to exist before the press. Only then does the time-out below show that this
    // build leaves it unset, and not merely that there was nothing to set.
    HANDLE launch = CreateEventA(nullptr, TRUE, FALSE, "LaunchQPT");
    EXPECT_EQ(Press(usd415, 0x04, 10), GUID_NULL);
    EXPECT_EQ(WaitForSingleObject(launch, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Press(usd415, 0x04, 0, 37), GUID_NULL);
    EXPECT_EQ(Press(usd415, 0x04, 2), GUID_NULL);
    EXPECT_EQ(Press(usd415, 0x01), WIA_EVENT_SCAN_IMAGE);
    CloseHandle(launch);
}

TEST_F(StatusEventsTest, CapabilityListOfTheMaster) {
    // Built before any profile download: up to Send to 9.
    IWiaMiniDrv* before = Mini(Master());
    ASSERT_TRUE(before);
    WIA_DEV_CAP_DRV* list = nullptr;
    // The 14 entries are four device events at 0 to 3, the scan button at 4 and nine destinations
    // at 5 to 13. That is why index 13 is "Send to 09".
    EXPECT_EQ(Count(before, WIA_DEVICE_EVENTS, &list), 14);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list[0].guid, WIA_EVENT_DEVICE_CONNECTED);
    EXPECT_EQ(list[0].ulFlags, ULONG(WIA_NOTIFICATION_EVENT));
    EXPECT_EQ(plat::utf16_to_utf8(list[0].wszName), "Device connected");
    EXPECT_EQ(plat::utf16_to_utf8(list[3].wszDescription), "Power resume Event");
    EXPECT_EQ(plat::utf16_to_utf8(list[0].wszIcon), "sti.dll,-1001");
    EXPECT_EQ(*list[4].guid, WIA_EVENT_SCAN_IMAGE);
    // The scan button may start an application as well as notify one, while the connection event
    // above is a notification only.
    EXPECT_EQ(list[4].ulFlags, ULONG(WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT));
    EXPECT_EQ(*list[13].guid, SendTo(0xF5D8EBA0, 0xCCA4));
    EXPECT_EQ(plat::utf16_to_utf8(list[13].wszName), "Send to 09");
    EXPECT_EQ(Count(before, WIA_DEVICE_COMMANDS, &list), 1);
    EXPECT_EQ(*list[0].guid, WIA_CMD_SYNCHRONIZE);
    EXPECT_EQ(list[0].ulFlags, 0u);
    EXPECT_EQ(plat::utf16_to_utf8(list[0].wszName), "Synchronize");
    EXPECT_EQ(plat::utf16_to_utf8(list[0].wszIcon), "sti.dll,-2000");
    // Asking for both kinds gives the 14 events and the one command.
    EXPECT_EQ(Count(before, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS), 15);
    // A flag value with neither the command bit nor the event bit is refused, and the count keeps
    // its starting value of -1.
    EXPECT_EQ(Count(before, 4, nullptr, E_INVALIDARG), -1);

    // A poll downloads the profile ([Panel] Mode 1 by default) before this list is built.
    IStiUSD* usd = Master();
    Buttons(0);
    Poll(usd);
    IWiaMiniDrv* after = Mini(usd);
    // The full list has the same layout with 50 destinations: 4 + 1 + 50 = 55, so "Send to 50"
    // sits at index 54.
    EXPECT_EQ(Count(after, WIA_DEVICE_EVENTS, &list), 55);
    EXPECT_EQ(*list[54].guid, SendTo(0xF5D8E2A0, 0xCCA9));
    EXPECT_EQ(plat::utf16_to_utf8(list[54].wszName), "Send to 50");
    EXPECT_EQ(plat::utf16_to_utf8(list[54].wszDescription), "Send to 50 Event");
    // Events come first and commands follow, so the single command lands at index 55, right after
    // the last event.
    EXPECT_EQ(Count(after, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS, &list), 56);
    EXPECT_EQ(*list[55].guid, WIA_CMD_SYNCHRONIZE);
}

TEST_F(StatusEventsTest, CapabilityListsOfTheBuilds) {
    struct Case {
        const char* module;
        GUID clsid;
        LONG events;
        // The expected name at index 13, or null for a build whose list is too short to have that
        // entry. With 5 events there are just the four device events and the scan button.
        const char* sendTo9;
    } cases[] = {
        {"vq3850Wx.dll", emu::kVq5100IoctlRowClass, 55, "Send to 09"},
        {"vq6120Wx.dll", emu::kVq5100IoctlRowClass, 55, "Send to 09"},
        {"vq1290Wx.dll", emu::kVq5100IoctlRowClass, 14, "Send to 9"},
        {"vq415TWx.dll", emu::kVq5100IoctlRowClass, 5, nullptr},
        {"vq2650.dll", kVq2650Class, 55, "Send to 09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // No poll is made before the lists are asked for, so the counts are what each build offers
        // without a profile download. The master in the same position offers 14.
        IWiaMiniDrv* mini = Mini(Opened(c.module, c.clsid));
        ASSERT_TRUE(mini);
        WIA_DEV_CAP_DRV* list = nullptr;
        EXPECT_EQ(Count(mini, WIA_DEVICE_EVENTS, &list), c.events);
        if (c.sendTo9) {
            EXPECT_EQ(plat::utf16_to_utf8(list[13].wszName), c.sendTo9);
        }
        EXPECT_EQ(Count(mini, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS, &list), c.events + 1);
        // The event count doubles as the index of the first entry after the events, which is the
        // command.
        EXPECT_EQ(*list[c.events].guid, WIA_CMD_SYNCHRONIZE);
        EXPECT_EQ(Count(mini, WIA_DEVICE_COMMANDS, &list), 1);
        EXPECT_EQ(*list[0].guid, WIA_CMD_SYNCHRONIZE);
        // The single-model driver has no description of the power-resume event.
        EXPECT_EQ(Count(mini, WIA_DEVICE_EVENTS, &list), c.events);
        EXPECT_EQ(plat::utf16_to_utf8(list[3].wszDescription),
                  std::string(c.module) == "vq2650.dll" ? "" : "Power resume Event");
    }
}

TEST_F(StatusEventsTest, BuildsOfferTheirOwnClassIdentifiers) {
    struct Case {
        const char* module;
        GUID clsid;
        HRESULT expected;
    } cases[] = {
        {"vq3850Wx.dll", kMasterRow28Class, E_FAIL},
        {"vq5100QZWx.dll", kMasterRow28Class, S_OK},
        {"vq6120Wx.dll", kVq415TOwnClass, E_FAIL},
        {"vq1290Wx.dll", kVq415TOwnClass, E_FAIL},
        {"vq415TWx.dll", kVq415TOwnClass, S_OK},
        {"vq2650.dll", emu::kVq5100IoctlRowClass, E_FAIL},
        {"vq2650.dll", kVq2650Class, S_OK},
    };
    // Only the class object is requested and no device is made, so the table shows which
    // identifiers each module answers to. The same identifier can be accepted by one build and
    // refused by another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        LPFNGETCLASSOBJECT getClass = Load(c.module);
        ASSERT_TRUE(getClass);
        IClassFactory* f = nullptr;
        EXPECT_EQ(getClass(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), c.expected);
        if (f) f->Release();
    }
}

TEST_F(StatusEventsTest, TwainHoldingTheScannerStopsThePollAfterTheOnlineCheck) {
    IStiUSD* usd = Master();
    ASSERT_TRUE(usd);
    // The mutex lives on in the second process, which holds it.
    const std::string ready = childtest::unique_name("ready");
    HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    // Created without being owned, so that the child process can take it.
    HANDLE twain = CreateMutexA(nullptr, FALSE, "RovaradMutex10000");
    ASSERT_TRUE(twain && readyEvent);
    PROCESS_INFORMATION child = childtest::start_child("hold-mutex RovaradMutex10000 " + ready);
    // The poll must not run before the child reports that it holds the mutex, or the result would
    // depend on timing.
    ASSERT_TRUE(childtest::wait_ready(readyEvent, child));
    CloseHandle(twain);

    Buttons(0x01);
    HRESULT hr = E_FAIL;
    DWORD online = 0;
    EXPECT_FALSE(Poll(usd, &hr, &online));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(online, DWORD(STI_ONLINESTATE_OPERATIONAL));
    // The two logs show where the poll stopped: the online check with opcode 0x00 was sent, the
    // button query with 0xC2 was not. The poll still succeeds and reports the device as
    // operational.
    EXPECT_TRUE(scanner.LogOf(0xC2).empty());
    EXPECT_FALSE(scanner.LogOf(0x00).empty());
    STINOTIFY notify = {};
    EXPECT_EQ(usd->GetNotificationData(&notify), HRESULT(0x80070103));

    // The status reply still says that the button is down. As the driver never read it while the
    // mutex was held, the next poll takes it as a new press.
    TerminateProcess(child.hProcess, 0);
    childtest::finish_child(child);
    CloseHandle(readyEvent);
    // The holder is gone, and with it the mutex: the press is seen.
    EXPECT_TRUE(Poll(usd));
}

TEST_F(StatusEventsTest, PanelModeDecidesWhenTheProfileIsDownloaded) {
    InstallPresets();
    struct Case {
        const char* mode;
        int downloads;  // after three polls
    } cases[] = {{nullptr, 1}, {"1", 1}, {"2", 3}, {"0", 3}, {"3", 0}};
    int before = Downloads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "default");
        // Written before the device is opened, so the value is in place whenever the driver reads
        // it.
        WritePrivateProfileStringA("Panel", "Mode", c.mode, wiadrv::SettingsFilePath("\\vqMiniDrv.ini").c_str());
        IStiUSD* usd = Master();
        // The status also reports an empty hopper. The master downloads all the same, unlike the
        // single-model driver in SingleModelPollsByItsOwnSettings.
        Buttons(0);
        for (int i = 0; i < 3; ++i) Poll(usd);
        const int now = Downloads();
        // The counter runs on across cases, so each case is judged by its growth since the one
        // before.
        EXPECT_EQ(now - before, c.downloads);
        before = now;
    }
}

TEST_F(StatusEventsTest, UnInitializeCountsThePollSuspensionDown) {
    IStiUSD* usd = Master();
    IWiaMiniDrv* mini = Mini(usd);
    ASSERT_TRUE(mini);
    std::vector<BYTE> none;
    DWORD actual = 0;
    // Three little-endian 32-bit values: 12, which is the block's own length, then 5 and 2. The
    // last sets how many times drvUnInitializeWia must be called before polling works again.
    std::vector<BYTE> suspend = {12, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(Escape(usd, 0, suspend, none, &actual), S_OK);
    Buttons(0x01);
    // The button is held through the whole suspension. The suspended polls must not use the press
    // up, because the poll after the second release still has to report it.
    EXPECT_FALSE(Poll(usd));
    EXPECT_EQ(mini->drvUnInitializeWia(nullptr), S_OK);
    EXPECT_FALSE(Poll(usd));
    EXPECT_EQ(mini->drvUnInitializeWia(nullptr), S_OK);
    EXPECT_TRUE(Poll(usd));
    // Never below zero.
    EXPECT_EQ(mini->drvUnInitializeWia(nullptr), S_OK);
    Buttons(0);
    Poll(usd);
    Buttons(0x01);
    EXPECT_TRUE(Poll(usd));
}

TEST_F(StatusEventsTest, SmallOperations) {
    IStiUSD* usd = Master();
    IWiaMiniDrv* mini = Mini(usd);
    ASSERT_TRUE(mini);
    // An invalid non-null pointer, so the check for null below shows that the driver cleared it
    // even on failure.
    LPOLESTR text = reinterpret_cast<LPOLESTR>(1);
    LONG err = 9;
    EXPECT_EQ(mini->drvGetDeviceErrorStr(0, 5012, &text, &err), E_FAIL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mini->drvGetDeviceErrorStr(0, 0, &text, &err), S_OK);

    // Synchronize: the tree stands; the new-item pointer is not written.
    IWiaDrvItem* root = nullptr;
    ASSERT_EQ(InitializeWia(mini, &root), S_OK);
    // A marker that is never followed, only compared, to show that the driver left the pointer as
    // it was.
    IWiaDrvItem* untouched = reinterpret_cast<IWiaDrvItem*>(8);
    EXPECT_EQ(mini->drvDeviceCommand(nullptr, 0, &WIA_CMD_SYNCHRONIZE, &untouched, &err), S_OK);
    EXPECT_EQ(untouched, reinterpret_cast<IWiaDrvItem*>(8));
    scanner.ClearLog();
    // An event identifier isn't a command, so it is refused as not implemented.
    EXPECT_EQ(mini->drvDeviceCommand(nullptr, 0, &WIA_EVENT_SCAN_IMAGE, &untouched, &err), E_NOTIMPL);

    EXPECT_EQ(mini->drvNotifyPnpEvent(&WIA_EVENT_POWER_SUSPEND, nullptr, 0), S_OK);
    EXPECT_EQ(mini->drvNotifyPnpEvent(&WIA_EVENT_POWER_RESUME, nullptr, 0), S_OK);
    // The log was cleared after the tree was built, so the single 0x00 command comes from the
    // calls since then, the suspend and resume notices among them.
    EXPECT_EQ(scanner.LogOf(0x00).size(), 1u);
    EXPECT_EQ(mini->drvNotifyPnpEvent(&WIA_EVENT_DEVICE_DISCONNECTED, nullptr, 0), S_OK);
}

TEST_F(StatusEventsTest, NotificationHandleStartsAndStopsTheEventThread) {
    // Real time: the thread's end is waited for with a time-out.
    plat::clock_set_virtual(false);
    IStiUSD* usd = Master();
    ASSERT_TRUE(usd);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(usd->SetNotificationHandle(event), S_OK);
    // This event is deliberately left unread, so that disabling the notification has something
    // pending to clear.
    Buttons(0x01);
    EXPECT_TRUE(Poll(usd));
    // Disabling clears the pending event and waits for the thread.
    EXPECT_EQ(usd->SetNotificationHandle(nullptr), S_OK);
    STINOTIFY notify = {};
    EXPECT_EQ(usd->GetNotificationData(&notify), HRESULT(0x80070103));
    // The thread can't be watched directly, so its log message is the proof that it saw the
    // shutdown signal. The text must match the driver's exactly.
    bool signaled = false;
    for (const auto& r : plat::wia_log_records())
        if (r.text == "SetNotificationHandle, We are signaled...YAY!") signaled = true;
    EXPECT_TRUE(signaled);
    // A later enable starts a thread that ends at once: its shutdown event is gone.
    EXPECT_EQ(usd->SetNotificationHandle(event), S_OK);
    // The handle is closed only after this last call, so the driver is not left working with a
    // closed event.
    EXPECT_EQ(usd->SetNotificationHandle(INVALID_HANDLE_VALUE), S_OK);
    CloseHandle(event);
}

TEST_F(StatusEventsTest, SingleModelTimeOutControl) {
    // This first device also fills the shared parameters key, which the device initialised by hand
    // below needs.
    IStiUSD* plain = Opened("vq2650.dll", kVq2650Class);
    ASSERT_TRUE(plain);
    EXPECT_EQ(SetTimeoutControls(), 0);
    // Initialize ran before the log was cleared; look again with a value set.
    ASSERT_TRUE(WritePrivateProfileStringA("Mode", "TimeoutVal", "30",
                                           wiadrv::SettingsFilePath("\\vq2650MiniDrv.ini").c_str()));
    port->ClearLog();
    LPFNGETCLASSOBJECT getClass = Load("vq2650.dll");
    IClassFactory* f = nullptr;
    ASSERT_EQ(getClass(kVq2650Class, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    IStiUSD* usd = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    f->Release();
    devices.push_back(usd);
    auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(portName), 0x10001, 3);
    // Initialised by hand because Opened would clear the port's log straight afterwards, and with
    // it the control that this test looks for.
    EXPECT_EQ(usd->Initialize(control, STI_VERSION, parameters), S_OK);
    control->Release();
    ASSERT_EQ(SetTimeoutControls(), 1);
    for (const auto& c : port->Ioctls()) {
        if (c.code != IOCTL_SET_TIMEOUT) continue;
        ASSERT_EQ(c.input.size(), 12u);
        // The 12 bytes are the configured 30 written three times as a little-endian 32-bit value.
        EXPECT_EQ(c.input, (std::vector<BYTE>{30, 0, 0, 0, 30, 0, 0, 0, 30, 0, 0, 0}));
    }
    // The master never sends it.
    port->ClearLog();
    Master();
    EXPECT_EQ(SetTimeoutControls(), 0);
}

TEST_F(StatusEventsTest, SingleModelPassThroughKinds) {
    IStiUSD* usd = Opened("vq2650.dll", kVq2650Class);
    ASSERT_TRUE(usd);
    // Escape code 1: the pointer form with data in.
    std::vector<BYTE> data(36);
    SCSI_ESCAPE_STATUS status;
    std::memset(&status, 0, sizeof(status));
    wiadrv::SCSI_ESCAPE_COMMAND64 block;
    // Cleared as raw memory because the block is copied byte by byte into the request below,
    // padding included.
    std::memset(&block, 0, sizeof(block));
    block.RecordSize = sizeof(block);
    block.Function = 2;
    block.CdbLength = 6;
    // The length has to agree in three places: here, in byte 4 of the inquiry command and in the
    // size of the data buffer, all 36.
    block.DataLength = 36;
    // The block carries only addresses, so the data buffer and the status structure must live
    // until the escape returns. The driver writes its results straight into them.
    block.DataAddress = data.data();
    block.StatusAddress = &status;
    const BYTE inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(block.Cdb, inquiry, 6);
    std::vector<BYTE> request(reinterpret_cast<BYTE*>(&block), reinterpret_cast<BYTE*>(&block) + sizeof(block));
    DWORD actual = 0;
    EXPECT_EQ(Escape(usd, 1, request, data, &actual), S_OK);
    EXPECT_EQ(std::memcmp(data.data(), scanner.inquiry.data(), 36), 0);
    EXPECT_EQ(status.RequestStatus, 1u);
    // Escape code 5: the inline form without data, over the USB pipe.
    std::vector<BYTE> reply(26);
    EXPECT_EQ(Escape(usd, 5, InlineBlock({0, 0, 0, 0, 0, 0}, 0), reply, &actual), S_OK);
    EXPECT_EQ(actual, 26u);
    EXPECT_EQ(reply[0], 1);
    ASSERT_FALSE(port->UsbCommands().empty());
    EXPECT_EQ(port->UsbCommands().back().opcode(), 0x00);
    // The port's log was cleared when the device was opened, so this covers both escapes: neither
    // of them used a device control.
    EXPECT_TRUE(port->Ioctls().empty());
}

TEST_F(StatusEventsTest, SingleModelScanItemAndPollSuspension) {
    IStiUSD* usd = Opened("vq2650.dll", kVq2650Class);
    IWiaMiniDrv* mini = Mini(usd);
    ASSERT_TRUE(mini);
    IWiaDrvItem* root = nullptr;
    ASSERT_EQ(InitializeWia(mini, &root), S_OK);
    ASSERT_TRUE(root);
    IWiaDrvItem* top = nullptr;
    ASSERT_EQ(root->GetFirstChildItem(&top), S_OK);
    top->Release();
    LONG err = 0;
    BYTE* item = plat::wia_item_context(top);
    // The item's properties must be set up before the extents can be read from it.
    ASSERT_EQ(mini->drvInitItemProperties(item, 0, &err), S_OK);
    LONG width = 0;
    LONG length = 0;
    EXPECT_EQ(wiasReadPropLong(item, WIA_IPS_XEXTENT, &width, nullptr, TRUE), S_OK);
    EXPECT_EQ(wiasReadPropLong(item, WIA_IPS_YEXTENT, &length, nullptr, TRUE), S_OK);
    EXPECT_EQ(width, 1754);
    EXPECT_EQ(length, 2550);

    // Polling stays suspended from each initialisation to its release.
    Buttons(0x01);
    EXPECT_FALSE(Poll(usd));
    root = nullptr;
    // The second initialisation brings the suspension to two. After one release it is one and the
    // poll stays silent; after the second it is zero and the button, held all along, is reported.
    EXPECT_EQ(InitializeWia(mini, &root), S_OK);
    EXPECT_EQ(mini->drvUnInitializeWia(nullptr), S_OK);
    EXPECT_FALSE(Poll(usd));
    EXPECT_EQ(mini->drvUnInitializeWia(nullptr), S_OK);
    EXPECT_TRUE(Poll(usd));
    STINOTIFY notify = {};
    EXPECT_EQ(usd->GetNotificationData(&notify), S_OK);
    EXPECT_EQ(notify.guidNotificationCode, WIA_EVENT_SCAN_IMAGE);
}

TEST_F(StatusEventsTest, SingleModelPollsByItsOwnSettings) {
    InstallPresets();
    IStiUSD* usd = Opened("vq2650.dll", kVq2650Class);
    ASSERT_TRUE(usd);
    // The profile goes out only while paper is in the hopper (status byte 14 bit 2 clear).
    const int before = Downloads();
    Buttons(0);
    Poll(usd);
    EXPECT_EQ(Downloads(), before);
    // Changes only the hopper byte in the reply already set, so the buttons stay as they were.
    scanner.hardwareStatus[0xC2][14] = 0;
    Poll(usd);
    // The earlier poll without paper didn't use up the single download that mode 1 allows, so it
    // happens now.
    EXPECT_EQ(Downloads(), before + 1);
    Poll(usd);
    EXPECT_EQ(Downloads(), before + 1);  // [Panel] Mode 1: once

    // Its in-use mutexes have their own prefix.
    Buttons(0x01);
    // The mutex is created but not owned. Its existence alone silences the poll, and closing the
    // only handle removes it.
    HANDLE twain = CreateMutexA(nullptr, FALSE, "RovaradMutex0398");
    EXPECT_FALSE(Poll(usd));
    CloseHandle(twain);
    EXPECT_TRUE(Poll(usd));
    Buttons(0);
    Poll(usd);

    // CheckButton comes from its own settings file.
    ASSERT_TRUE(WritePrivateProfileStringA("Mode", "CheckButton", "0", wiadrv::SettingsFilePath("\\vq2650MiniDrv.ini").c_str()));
    // A second device is opened after the setting is written. Opening also clears the scanner's
    // log, so the empty log below shows that this device never sent the button query.
    IStiUSD* quiet = Opened("vq2650.dll", kVq2650Class);
    Buttons(0x01);
    EXPECT_FALSE(Poll(quiet));
    EXPECT_TRUE(scanner.LogOf(0xC2).empty());
}

}  // namespace
