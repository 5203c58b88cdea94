// LANSCANLINK as the device library meets it: registered in the registry store, created
// with CoCreateInstance, its manager and device held as the still-image interfaces, and
// every command sent through Escape to the loopback network scanner.
#include <picojson.h>

#include <cstdlib>
#include <map>

#include "LanScanLinkCom.h"
#include "TaskAttributes.h"
#include "command_support.h"
#include "com/com.h"
#include "driver_shim.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/registry.h"

using linktest::Cmd;
using linktest::ModelTest;

namespace {

// The empty default name reads the key's default value. A key that is absent and a key without the
// value give different texts, so a failed comparison tells which it was.
std::string hkcr_default(const std::string& subKey, const char* name = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char value[1024] = {};
    // One byte less than the zeroed buffer, so the text ends in a zero even if the stored value
    // has none. Anything longer makes the query fail and reads as no value.
    DWORD size = sizeof(value) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

class NullBackend : public plat::StiDeviceBackend {
public:
    // Accepts every request. The tests list the system devices but do not open them, so nothing
    // depends on an answer from here.
    HRESULT Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override { return S_OK; }
};

// The texts are built from name, so that a check on a list entry also shows which device it came
// from.
plat::StiSystemDevice system_device(const std::u16string& name, const std::u16string& local) {
    plat::StiSystemDevice d;
    d.internalName = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + name;
    d.vendor = u"Vendor " + name;
    d.description = u"Scanner " + name;
    d.port = u"\\\\.\\Usbscan" + name;
    d.propProvider = u"provider.dll";
    d.localName = local;
    d.backend = std::make_shared<NullBackend>();
    return d;
}

// Null and empty give different results, so a check for an empty text fails if the link left the
// pointer null.
std::string text(LPCWSTR s) { return s ? plat::utf16_to_utf8(s) : "<null>"; }

class ComTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The module's own hooks keep it on loopback.
        ::setenv(lanscan::kLoopbackNetworkVariable, "1", 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        std::string failure;
        // Comes after the loopback variable and CoInitialize, because it brings the module in and
        // hands back its handle. The handle stays null if it fails, which TearDown allows for.
        ASSERT_TRUE(driver_shim::RegisterLanScanLink(&module_, &failure)) << failure;
    }
    void TearDown() override {
        // The system devices are kept outside the fixture and would otherwise show up in the next
        // test's list. Tests have to release their interfaces before this point, since the code
        // behind them goes with the module.
        plat::sti_clear_system_devices();
        if (module_) FreeLibrary(module_);
        CoUninitialize();
        ModelTest::TearDown();
    }
    // The manager as the device library holds it: as the system's still-image manager.
    IStillImageW* CreateManager() {
        IStillImageW* manager = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(lanscan::CLSID_LANSCANLINKStiObj, nullptr, CLSCTX_ALL,
                                         lanscan::IID_ILANSCANLINKStiMgr, reinterpret_cast<void**>(&manager)));
        return manager;
    }
    // Gives S_FALSE while an object of the module is alive and S_OK once the last one is released,
    // which lets the tests find a leaked reference.
    HRESULT CanUnload() {
        return plat::proc_cast<HRESULT (*)()>(GetProcAddress(module_, "DllCanUnloadNow"))();
    }
    HMODULE module_ = nullptr;
};

// Only a data-in command passes its buffer as the output argument. For data out the record itself
// has to bring the bytes. The HRESULT tells whether the request was taken; what the scanner made
// of it is read from the command afterwards with Request, Key and Residue.
HRESULT escape(IStiDevice* device, Cmd& c, DWORD code = kScsiEscapeDataIn) {
    SCSI_ESCAPE_COMMAND record = c.Record();
    DWORD actual = 0;
    return device->Escape(code, &record, sizeof(record), code == kScsiEscapeDataIn ? c.data.data() : nullptr,
                          code == kScsiEscapeDataIn ? static_cast<DWORD>(c.data.size()) : 0, &actual);
}

}  // namespace

TEST_F(ComTest, RegistrationWritesTheClassAndTakesItAway) {
    const std::string clsid = "{EA8036D9-63AF-460F-858E-1AEF86A9F7D5}";
    const std::string key = "CLSID\\" + clsid;
    char path[4096];
    // The registry must hold the path of the very module that was loaded, so the expected text is
    // asked from the module and not written down here.
    ASSERT_NE(0u, GetModuleFileNameA(module_, path, sizeof(path)));
    EXPECT_EQ("LANSCANLINKStiObj Class", hkcr_default(key));
    EXPECT_EQ(path, hkcr_default(key + "\\InprocServer32"));
    EXPECT_EQ("both", hkcr_default(key + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("LANSCANLINKSti.LANSCANLINKStiObj.1", hkcr_default(key + "\\ProgID"));
    EXPECT_EQ("LANSCANLINKSti.LANSCANLINKStiObj", hkcr_default(key + "\\VersionIndependentProgID"));
    // The numbered and the plain name each get their own key, and both have to lead to the same
    // class.
    for (const char* progId : {"LANSCANLINKSti.LANSCANLINKStiObj.1", "LANSCANLINKSti.LANSCANLINKStiObj"}) {
        EXPECT_EQ("LANSCANLINKStiObj Class", hkcr_default(progId));
        EXPECT_EQ(clsid, hkcr_default(std::string(progId) + "\\CLSID"));
    }
    const std::string typelib = "TypeLib\\{B5FBB606-7587-437E-A648-46D4E3D9804C}\\1.0";
    EXPECT_EQ("LANSCANLINKSti 1.0 Type Library", hkcr_default(typelib));
    EXPECT_EQ(path, hkcr_default(typelib + "\\0\\win64"));

    auto unreg = plat::proc_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
    ASSERT_EQ(S_OK, unreg());
    EXPECT_EQ("<missing>", hkcr_default(key));
    EXPECT_EQ("<missing>", hkcr_default("LANSCANLINKSti.LANSCANLINKStiObj"));
    EXPECT_EQ("<missing>", hkcr_default("LANSCANLINKSti.LANSCANLINKStiObj.1"));
    EXPECT_EQ("<missing>", hkcr_default(typelib));
    HKEY classes = nullptr;
    // Unregistering must delete only its own subkeys: the shared CLSID parent belongs to every
    // class on the system and has to survive.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &classes));
    RegCloseKey(classes);
    IUnknown* none = nullptr;
    // Creation goes by the registry alone, so it fails here although the module is still loaded.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(lanscan::CLSID_LANSCANLINKStiObj, nullptr, CLSCTX_ALL,
                                                    lanscan::IID_ILANSCANLINKStiMgr, reinterpret_cast<void**>(&none)));
}

TEST_F(ComTest, DeviceListStartsWithThePseudoDevice) {
    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    DWORD count = 0;
    LPVOID buffer = nullptr;
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    // With no system devices the list still has one entry, the pseudo device made by the link.
    EXPECT_EQ(1u, count);
    LocalFree(buffer);

    plat::sti_add_system_device(system_device(u"0001", u"First scanner"));
    plat::sti_add_system_device(system_device(u"0002", u"Second scanner"));
    // Asked again on the same manager, the list contains devices added since the first call, so it
    // is built anew each time. The system's devices follow the pseudo device in the order they
    // were added.
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    ASSERT_EQ(3u, count);
    auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
    const STI_DEVICE_INFORMATIONW& pseudo = list[0];
    EXPECT_EQ(sizeof(STI_DEVICE_INFORMATIONW), pseudo.dwSize);
    EXPECT_EQ(0x00010001u, pseudo.DeviceType);
    EXPECT_EQ("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\9999", text(pseudo.szDeviceInternalName));
    EXPECT_EQ(0x33u, pseudo.DeviceCapabilities.dwGeneric);
    EXPECT_EQ(4u, pseudo.dwHardwareConfiguration);
    EXPECT_EQ("MELKORA", text(pseudo.pszVendorDescription));
    EXPECT_EQ("vq-5100QZ", text(pseudo.pszDeviceDescription));
    EXPECT_EQ("\\\\.\\Usbscan999", text(pseudo.pszPortName));
    EXPECT_EQ("", text(pseudo.pszPropProvider));
    EXPECT_EQ("vq-5100QZ Net", text(pseudo.pszLocalName));
    EXPECT_EQ("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", text(list[1].szDeviceInternalName));
    EXPECT_EQ("Second scanner", text(list[2].pszLocalName));
    // The texts belong to the link object: they outlive the list the caller frees.
    LPWSTR vendor = list[2].pszVendorDescription;
    LPWSTR provider = list[1].pszPropProvider;
    LocalFree(buffer);
    EXPECT_EQ("Vendor 0002", text(vendor));
    EXPECT_EQ("provider.dll", text(provider));

    LPVOID info = nullptr, again = nullptr;
    WCHAR empty[1] = {0};
    ASSERT_EQ(S_OK, manager->GetDeviceInfo(empty, &info));
    ASSERT_EQ(S_OK, manager->GetDeviceInfo(nullptr, &again));
    // A null name is treated like an empty one, and both calls return the same record instead of a
    // fresh copy.
    EXPECT_EQ(info, again);
    EXPECT_EQ("vq-5100QZ Net", text(static_cast<STI_DEVICE_INFORMATIONW*>(info)->pszLocalName));

    // A system manager that cannot be made fails the first list of a new object.
    IStillImageW* second = CreateManager();
    plat::sti_set_create_failure(E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, second->GetDeviceList(0, 0, &count, &buffer));
    // The failure setting lies outside the objects and would hit later tests if it stayed.
    plat::sti_set_create_failure(S_OK);
    second->Release();
    manager->Release();
}

TEST_F(ComTest, DeviceInterfaceAnswersAsTheStillImageDevice) {
    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    // CreateDevice takes a writable name, so the constant is copied into a string first.
    std::u16string name = lanscan::kPseudoInternalName;
    IStiDevice* device = nullptr;
    ASSERT_EQ(S_OK, manager->CreateDevice(&name[0], STI_DEVICE_CREATE_BOTH, &device, nullptr));
    ASSERT_NE(nullptr, device);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // COM lets two interfaces be compared through IUnknown: equal pointers mean that manager and
    // device are one object. Each query added a reference, hence the two releases.
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();

    STI_DEVICE_STATUS status{};
    // StatusMask chooses what is filled in. Asking for the events state leaves the 7 in place, and
    // asking for the online state replaces it with 1.
    status.StatusMask = STI_DEVSTATUS_EVENTS_STATE;
    status.dwOnlineState = 7;
    EXPECT_EQ(S_OK, device->GetStatus(&status));
    EXPECT_EQ(7u, status.dwOnlineState);
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    EXPECT_EQ(S_OK, device->GetStatus(&status));
    EXPECT_EQ(1u, status.dwOnlineState);
    EXPECT_EQ(S_OK, device->LockDevice(1000));
    EXPECT_EQ(S_OK, device->UnLockDevice());

    // The private requests are taken and change nothing.
    for (DWORD function : {kScsiEscapeFnVersion, kScsiEscapeFn3, kScsiEscapeFn9}) {
        SCSI_ESCAPE_PRIVATE record = {kScsiEscapeFn9Size, function, {0, 0, 0}};
        // A marker pattern: finding it unchanged shows that nothing was written to the output
        // buffer, even though one of the right size was offered.
        DWORD out = 0x5A5A5A5A;
        EXPECT_EQ(S_OK, device->Escape(kScsiEscapeNoData, &record, kScsiEscapeFn9Size, &out, sizeof(out), nullptr));
        EXPECT_EQ(0u, record.Value[0]);
        EXPECT_EQ(0x5A5A5A5Au, out);
    }
    Cmd other({0x00}, 0);
    // Another marker. The function number is changed to a private one below, so the record is not
    // run as a scanner command and its status must keep 0x77.
    other.status.RequestStatus = 0x77;
    SCSI_ESCAPE_COMMAND record = other.Record();
    record.Function = kScsiEscapeFnVersion;
    EXPECT_EQ(S_OK, device->Escape(kScsiEscapeNoData, &record, sizeof(record), nullptr, 0, nullptr));
    EXPECT_EQ(0x77u, other.Request());
    // Four bytes cannot hold the record, so the size is refused before the contents count.
    EXPECT_EQ(E_INVALIDARG, device->Escape(kScsiEscapeNoData, &record, 4, nullptr, 0, nullptr));

    // No scanner information file: the connection failure, reported in the status only.
    Cmd tur({0x00}, 0);
    // Escape returns S_OK even though no scanner was reached. Callers that look at the HRESULT
    // alone would miss the failure.
    EXPECT_EQ(S_OK, escape(device, tur, kScsiEscapeNoData));
    EXPECT_EQ(40u, tur.Request());

    // The device is still held here as well as the manager; after both releases the module must be
    // free to unload.
    EXPECT_EQ(S_FALSE, CanUnload());
    device->Release();
    manager->Release();
    EXPECT_EQ(S_OK, CanUnload());

    // The exported entry makes an object without going through CoCreateInstance. Its only
    // reference is given back at once.
    auto create = plat::proc_cast<HRESULT (*)(HINSTANCE, DWORD, void**, LPUNKNOWN)>(
        GetProcAddress(module_, "StiCreateInstanceP"));
    ASSERT_NE(nullptr, create);
    void* viaEntry = nullptr;
    ASSERT_EQ(S_OK, create(nullptr, 2, &viaEntry, nullptr));
    static_cast<IUnknown*>(viaEntry)->Release();
}

// One duplex page from the loopback scanner, every command through Escape, as the device
// library sends them.
TEST_F(ComTest, ScanOfADuplexPageOverTheNetwork) {
    START_MODEL("127.0.50.30");
    // Real time: the polling thread's 30-second waits must not run the page's block
    // time-out out under a virtual clock.
    plat::clock_set_virtual(false);
    Model().SetNotReadyCount(2);
    Model().SetPageSize(320, 240);
    netscanner::DeviceState state;
    state.adfCover = state.hopperEmpty = true;
    Model().SetDeviceState(state);

    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    DWORD count = 0;
    LPVOID buffer = nullptr;
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
    ASSERT_EQ("vq-5100QZ Net", text(list[0].pszLocalName));
    IStiDevice* device = nullptr;
    // The name is read out of the list entry, so the list may be freed only after this call.
    ASSERT_EQ(S_OK, manager->CreateDevice(list[0].szDeviceInternalName, STI_DEVICE_CREATE_BOTH, &device, nullptr));
    LocalFree(buffer);
    ASSERT_EQ(S_OK, device->LockDevice(0));

    // The fifth command byte is the allocation length and must agree with the 96-byte buffer
    // behind it.
    Cmd inquiry({0x12, 0, 0, 0, 96}, 96);
    ASSERT_EQ(S_OK, escape(device, inquiry));
    ASSERT_EQ(1u, inquiry.Request());
    const std::vector<uint8_t> product = Model().ProductData();
    EXPECT_TRUE(std::equal(inquiry.data.begin(), inquiry.data.end(), product.begin()));

    Cmd window = linktest::SetWindowCmd(2, [](BYTE* d) {
        d[2] = 0x00;
        // Bytes 2 and 3 hold the resolution with the high byte first: 0x00C8 is 200, the value
        // that appears in the task further down.
        d[3] = 0xC8;
        d[25] = 2;
        d[32] = 0x82;
        d[33] = 5;
    });
    ASSERT_EQ(S_OK, escape(device, window, kScsiEscapeDataOut));
    // The window and these two mode pages must come before the position command, since that is
    // when the task is built from them and sent.
    Cmd size = linktest::ModeSelectCmd({0x3C, 6, 0x80, 0x80, 0x80, 0xC8, 0x00});
    Cmd feed = linktest::ModeSelectCmd({0x38, 6, 0xD0, 0xC0, 0, 0x80});
    for (Cmd* c : {&size, &feed}) {
        ASSERT_EQ(S_OK, escape(device, *c, kScsiEscapeDataOut));
        EXPECT_EQ(1u, c->Request());
    }

    Cmd position({0x31, 0x01}, 0);
    ASSERT_EQ(S_OK, escape(device, position, kScsiEscapeNoData));
    ASSERT_EQ(1u, position.Request());
    // The list is complete: the settings above were kept in the link without any request, and this
    // one command opened the session, sent the task and started the capture.
    EXPECT_EQ((std::vector<std::string>{"createSession", "sendTask", "startCapturing"}), Model().Methods());
    picojson::value task;
    // picojson returns its error text, so an empty string means the task parsed.
    ASSERT_EQ("", picojson::parse(task, Model().LastTask()));
    const picojson::value& source = task.get("actions").get("streams").get("sources");
    EXPECT_EQ("feeder", source.get("source").to_str());
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    netscanner::ReadTaskAttributes(source, &names, &values);
    // Vectors compare element by element, so this fixes the order of the attributes as well as
    // their presence. An added, dropped or moved one fails the test.
    EXPECT_EQ((std::vector<std::string>{"resolution", "height", "width", "automaticSize", "offsetWidth",
                                        "offsetHeight", "compression", "dropoutColor", "jpgSubSampling",
                                        "endOfPageDetection", "overscan", "automaticDeskew", "cropMargin",
                                        "tabCropping", "jpegQuality", "highSpeedMode", "paperWidth", "paperLength"}),
              names);
    EXPECT_EQ("200", values["resolution"]);
    EXPECT_EQ("422", values["jpgSubSampling"]);
    EXPECT_EQ("80", values["jpegQuality"]);
    EXPECT_EQ("enable", values["automaticDeskew"]);
    EXPECT_EQ("on", values["overscan"]);
    // overlap is not among the names read above, so it is looked for in the raw text of the whole
    // task.
    EXPECT_NE(std::string::npos, Model().LastTask().find("{\"attribute\":\"overlap\",\"values\":{\"value\":\"enable\"}}"));

    Cmd scan({0x1B}, 0);
    ASSERT_EQ(S_OK, escape(device, scan, kScsiEscapeNoData));
    ASSERT_EQ(1u, scan.Request());

    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        std::vector<BYTE> jpeg;
        // The limit stops a reply that never ends from hanging the test. It allows 100 reads of
        // 4096 bytes, 409600 in all, and a longer picture would fail the comparison below.
        for (int i = 0; i < 100; ++i) {
            Cmd read = linktest::ReadCmd(side, 4096);
            escape(device, read);
            // Status 1 means the buffer was filled and more may follow. The final read reports
            // status 4 with key 0x60 instead.
            if (read.Request() == 1) {
                jpeg.insert(jpeg.end(), read.data.begin(), read.data.end());
                continue;
            }
            ASSERT_EQ(4u, read.Request());
            ASSERT_EQ(0x60, read.Key());
            // The residue is the unfilled end of the buffer and must not be kept. A picture of
            // 10000 bytes takes two full reads, and the third brings 1808 bytes with a residue of
            // 2288.
            jpeg.insert(jpeg.end(), read.data.begin(), read.data.end() - read.Residue());
            break;
        }
        // Sides count from 0 and blocks from 1. The bytes must match exactly; only the decoded
        // picture needs a tolerance.
        EXPECT_EQ(Model().BlockBytes(side + 1), jpeg);
        netscanner::PageImage decoded;
        ASSERT_TRUE(netscanner::DecodeJpeg(jpeg, &decoded));
        double mean = 0;
        int largest = 0;
        ASSERT_TRUE(netscanner::CompareImages(Model().ExpectedPage(0, side), decoded, &mean, &largest));
        // JPEG loses a little, so the decoded page is allowed a small mean difference and a
        // somewhat larger one at single points.
        EXPECT_LT(mean, 2.0);
        EXPECT_LT(largest, 24);
        // The other side's picture is far away: the sides were not swapped.
        ASSERT_TRUE(netscanner::CompareImages(Model().ExpectedPage(0, 1 - side), decoded, &mean, &largest));
        EXPECT_GT(mean, 15.0);
    }
    // The two not-ready answers per block are dealt with inside the link: the caller's reads saw
    // none of them.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2, 2, 2}), Model().BlockNumbers("readImageBlock"));
    EXPECT_EQ((std::vector<int>{1, 2}), Model().BlockNumbers("releaseImageBlocks"));
    for (int block : {1, 2}) {
        auto gets = Scanner().RequestsTo(std::string(netscanner::kImagePathPrefix) + "block-" +
                                         std::to_string(block) + ".jpeg");
        // One download per block although the picture was read in 4096-byte pieces, so the reads
        // are served from the link's buffer.
        ASSERT_EQ(1u, gets.size());
        EXPECT_EQ("image/jpeg", gets[0].header("Content-Type"));
    }

    Cmd hardware({0xC2}, 32);
    ASSERT_EQ(S_OK, escape(device, hardware));
    EXPECT_EQ(0xE0, hardware.data[3]);
    EXPECT_EQ(1, hardware.data[19]);

    Cmd end({0xFF}, 0);
    // The HRESULT is not looked at here. What counts is that the command is answered with key 5
    // and that the session is closed on the scanner all the same.
    escape(device, end, kScsiEscapeNoData);
    EXPECT_EQ(5, end.Key());
    EXPECT_EQ("closeSession", Model().Methods().back());

    device->UnLockDevice();
    device->Release();
    manager->Release();
    // After a whole scan no object may still hold the module, so this also catches a reference
    // left behind by the page transfer.
    EXPECT_EQ(S_OK, CanUnload());
}
