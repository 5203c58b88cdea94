// QZMGRJSONCOM as the device library meets it: registered in the registry store, created
// with CoCreateInstance, its manager and device held as the still-image interfaces.
#include <thread>

#include "QzMgrJsonCom.h"
#include "com/com.h"
#include "job_test_support.h"
#include "win32/memory.h"
#include "win32/registry.h"
#include "win32/strings.h"

using jobtest::Cmd;

namespace {

// Reads a value below HKEY_CLASSES_ROOT, by default the key's unnamed one. A key that cannot be
// opened gives "<missing>" and a value that cannot be read gives "<no value>", so a test can tell
// a deleted key from an emptied one.
std::string hkcr_value(const std::string& subKey, const char* name = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char value[1024] = {};
    // One byte less than the array is offered, so the last byte stays zero and the text is
    // terminated even if the stored data is not. Data longer than 1023 bytes ends up as "<no
    // value>".
    DWORD size = sizeof(value) - 1, type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

class NullBackend : public plat::StiDeviceBackend {
public:
    // Accepts whatever it is given and touches no buffer; the listing tests only need a device
    // that has a backend.
    HRESULT Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override { return S_OK; }
};

// Works the name into the internal name, vendor, description and port, so that a string taken from
// the wrong device shows: "0001" gives the port \\.\Usbscan0001. Type, capabilities and hardware
// configuration differ from those in ExpectPseudoDevice for the same reason.
plat::StiSystemDevice system_device(const std::u16string& name, const std::u16string& local) {
    plat::StiSystemDevice d;
    d.internalName = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + name;
    d.deviceType = 0x00010002;
    d.capabilities = 0x11;
    d.hardwareConfiguration = 2;
    d.vendor = u"Vendor " + name;
    d.description = u"Scanner " + name;
    d.port = u"\\\\.\\Usbscan" + name;
    d.propProvider = u"provider.dll";
    d.localName = local;
    d.backend = std::make_shared<NullBackend>();
    return d;
}

// A null pointer becomes "<null>", so a check against "" also proves that the pointer is set.
std::string text(LPCWSTR s) { return s ? plat::utf16_to_utf8(s) : "<null>"; }

const std::string kClassKey = "CLSID\\{9C51D839-C7EE-422C-A77F-C8C258648A1B}";

class ComTest : public jobtest::JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // The list of system devices belongs to the process and not to the fixture, so it is
        // emptied both before and after a test.
        plat::sti_clear_system_devices();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        module_ = LoadLibraryA("QZMGRJSONCOM.dll");
        ASSERT_NE(nullptr, module_);
        // CoCreateInstance finds the class through the registry, so CreateManager depends on this
        // registration.
        ASSERT_EQ(S_OK, Entry<HRESULT (*)()>("DllRegisterServer")());
    }
    void TearDown() override {
        plat::sti_clear_system_devices();
        // Google Test runs TearDown even when an assertion ended SetUp early, in which case the
        // module may not have been loaded.
        if (module_) FreeLibrary(module_);
        CoUninitialize();
        JobTest::TearDown();
    }
    template <class F>
    F Entry(const char* name) {
        // The lookup is not checked here. A test that calls the result at once relies on the
        // export being there.
        return plat::proc_cast<F>(GetProcAddress(module_, name));
    }
    // The manager as the device library holds it: as the system's still-image manager.
    IStillImageW* CreateManager() {
        IStillImageW* manager = nullptr;
        // ASSERT cannot be used in a function that returns a value, so a failure is only recorded
        // and the caller has to check the pointer. The object is asked for by its own interface id
        // but held as IStillImageW, so the two must have the same method layout.
        EXPECT_EQ(S_OK, CoCreateInstance(qzmgr::CLSID_QZMGRJSONCOMStiObj, nullptr, CLSCTX_ALL,
                                         qzmgr::IID_IQZMGRJSONCOMStiMgr, reinterpret_cast<void**>(&manager)));
        return manager;
    }
    HMODULE module_ = nullptr;
};

// Has to run before the caller frees the record, since it reads the structure and follows its
// string pointers.
void ExpectPseudoDevice(const STI_DEVICE_INFORMATIONW& e) {
    EXPECT_EQ(sizeof(STI_DEVICE_INFORMATIONW), e.dwSize);
    EXPECT_EQ(0x00010001u, e.DeviceType);
    EXPECT_EQ(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\7777", std::u16string(e.szDeviceInternalName));
    EXPECT_EQ(0x33u, e.DeviceCapabilities.dwGeneric);
    EXPECT_EQ(4u, e.dwHardwareConfiguration);
    EXPECT_EQ("MELKORA", text(e.pszVendorDescription));
    EXPECT_EQ("QzMgrJson", text(e.pszDeviceDescription));
    EXPECT_EQ("\\\\.\\Usbscan777", text(e.pszPortName));
    EXPECT_EQ("", text(e.pszPropProvider));
    EXPECT_EQ("QzMgrJson", text(e.pszLocalName));
}

TEST_F(ComTest, RegistrationWritesTheClassAndTypeLibraryKeys) {
    EXPECT_EQ("QZMGRJSONCOMStiObj Class", hkcr_value(kClassKey));
    const std::string server = hkcr_value(kClassKey + "\\InprocServer32");
    // Compared in lower case so that the spelling of the path does not matter. The module is
    // loaded as QZMGRJSONCOM.dll but registers under the name of the shared library.
    EXPECT_NE(std::string::npos, plat::to_lower_ascii(server).find("libqzmgrjsoncom.so")) << server;
    EXPECT_EQ("both", hkcr_value(kClassKey + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("QZMGRJSONCOMSti.QZMGRJSONCOMStiObj.1", hkcr_value(kClassKey + "\\ProgID"));
    EXPECT_EQ("QZMGRJSONCOMSti.QZMGRJSONCOMStiObj", hkcr_value(kClassKey + "\\VersionIndependentProgID"));
    EXPECT_EQ("{9C51D839-C7EE-422C-A77F-C8C258648A1B}", hkcr_value("QZMGRJSONCOMSti.QZMGRJSONCOMStiObj\\CLSID"));
    EXPECT_EQ("{9C51D839-C7EE-422C-A77F-C8C258648A1B}", hkcr_value("QZMGRJSONCOMSti.QZMGRJSONCOMStiObj.1\\CLSID"));
    const std::string typelib = "TypeLib\\{B997B339-01C5-4BD3-A990-610BDB348FFF}\\1.0";
    EXPECT_EQ("QZMGRJSONCOMSti 1.0 Type Library", hkcr_value(typelib));

    // Unregistering has to remove the keys themselves, which is what "<missing>" proves, and
    // afterwards the class can no longer be created.
    ASSERT_EQ(S_OK, Entry<HRESULT (*)()>("DllUnregisterServer")());
    EXPECT_EQ("<missing>", hkcr_value(kClassKey));
    EXPECT_EQ("<missing>", hkcr_value("QZMGRJSONCOMSti.QZMGRJSONCOMStiObj"));
    EXPECT_EQ("<missing>", hkcr_value(typelib));
    IStillImageW* manager = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(qzmgr::CLSID_QZMGRJSONCOMStiObj, nullptr, CLSCTX_ALL,
                                                    qzmgr::IID_IQZMGRJSONCOMStiMgr, reinterpret_cast<void**>(&manager)));
}

TEST_F(ComTest, DeviceListWithoutSystemDevicesHoldsThePseudoDevice) {
    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    // Starts with a wrong count, so the 1 expected below must have been written by the call.
    DWORD count = 99;
    LPVOID buffer = nullptr;
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    ASSERT_EQ(1u, count);
    ExpectPseudoDevice(*static_cast<STI_DEVICE_INFORMATIONW*>(buffer));
    LocalFree(buffer);
    manager->Release();
}

TEST_F(ComTest, DeviceListPutsThePseudoDeviceBeforeTheSystemDevices) {
    plat::sti_add_system_device(system_device(u"0001", u"vq-415T"));
    plat::sti_add_system_device(system_device(u"0002", std::u16string(200, u'L')));
    // 200 letters, more than the 127 that a list entry keeps.
    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    DWORD count = 0;
    LPVOID buffer = nullptr;
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    ASSERT_EQ(3u, count);
    auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
    ExpectPseudoDevice(list[0]);
    for (DWORD i = 1; i < 3; ++i) {
        EXPECT_EQ(sizeof(STI_DEVICE_INFORMATIONW), list[i].dwSize);
        EXPECT_EQ(0x00010002u, list[i].DeviceType);
        EXPECT_EQ(0x11u, list[i].DeviceCapabilities.dwGeneric);
        EXPECT_EQ(2u, list[i].dwHardwareConfiguration);
        EXPECT_EQ("provider.dll", text(list[i].pszPropProvider));
    }
    // The strings are the link's copies: the system's list is gone already.
    EXPECT_EQ(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", std::u16string(list[1].szDeviceInternalName));
    EXPECT_EQ("Vendor 0001", text(list[1].pszVendorDescription));
    EXPECT_EQ("Scanner 0001", text(list[1].pszDeviceDescription));
    EXPECT_EQ("\\\\.\\Usbscan0001", text(list[1].pszPortName));
    EXPECT_EQ("vq-415T", text(list[1].pszLocalName));
    EXPECT_EQ(std::string(127, 'L'), text(list[2].pszLocalName)) << "cut to 127 characters";

    // Every store stays while the object lives, whatever the caller did with older lists.
    const LPCWSTR firstLocal = list[1].pszLocalName;
    LocalFree(buffer);
    plat::sti_clear_system_devices();
    ASSERT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    // The list is built afresh on each call: with the system devices gone, only the pseudo device
    // is left.
    EXPECT_EQ(1u, count);
    EXPECT_EQ("vq-415T", text(firstLocal));
    LocalFree(buffer);
    manager->Release();
}

TEST_F(ComTest, DeviceInfoAndCreateDeviceAnswerThePseudoDeviceWhateverTheName) {
    plat::sti_add_system_device(system_device(u"0001", u"vq-415T"));
    IStillImageW* manager = CreateManager();
    ASSERT_NE(nullptr, manager);
    // The count is taken once the manager exists, so only blocks left behind by the two rounds
    // below could change it.
    const size_t blocks = plat::global_live_blocks();
    // The name of the system device added above, yet the answer has to be the pseudo device.
    std::u16string name = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
    for (int i = 0; i < 2; ++i) {
        LPVOID info = nullptr;
        ASSERT_EQ(S_OK, manager->GetDeviceInfo(&name[0], &info));
        ExpectPseudoDevice(*static_cast<STI_DEVICE_INFORMATIONW*>(info));
        LocalFree(info);  // the caller's record
    }
    EXPECT_EQ(blocks, plat::global_live_blocks());

    IStiDevice* device = nullptr;
    ASSERT_EQ(S_OK, manager->CreateDevice(&name[0], STI_DEVICE_CREATE_BOTH, &device, nullptr));
    ASSERT_NE(nullptr, device);
    IUnknown* viaQuery = nullptr;
    // Manager and device are two interfaces of one object, so asking the manager for the device
    // interface gives the very pointer that CreateDevice returned. Each of the two carries its own
    // reference and is released separately.
    ASSERT_EQ(S_OK, manager->QueryInterface(qzmgr::IID_IQZMGRJSONCOMStiDev, reinterpret_cast<void**>(&viaQuery)));
    EXPECT_EQ(static_cast<void*>(device), static_cast<void*>(viaQuery)) << "the job link's own device";
    viaQuery->Release();
    EXPECT_EQ(E_POINTER, manager->CreateDevice(&name[0], 0, nullptr, nullptr));
    // The device library's calls all succeed.
    EXPECT_EQ(S_OK, device->LockDevice(2000));
    EXPECT_EQ(S_OK, device->UnLockDevice());
    EXPECT_EQ(S_OK, device->UnSubscribe());
    EXPECT_EQ(S_OK, manager->WriteToErrorLog(0, u"text"));
    device->Release();
    manager->Release();
}

TEST_F(ComTest, StatusAnswersOnlyTheOnlineMaskAlone) {
    IStillImageW* manager = CreateManager();
    IStiDevice* device = nullptr;
    ASSERT_EQ(S_OK, manager->CreateDevice(nullptr, 3, &device, nullptr));
    STI_DEVICE_STATUS status = {};
    status.dwSize = sizeof(status);
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    EXPECT_EQ(S_OK, device->GetStatus(&status));
    EXPECT_EQ(1u, status.dwOnlineState);
    // With a second bit in the mask the call still returns S_OK but fills in nothing; the 77 is
    // there to show that the field was left alone. A caller cannot tell from the result whether
    // the state was written.
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
    status.dwOnlineState = 77;
    EXPECT_EQ(S_OK, device->GetStatus(&status));
    EXPECT_EQ(77u, status.dwOnlineState);
    device->Release();
    manager->Release();
}

TEST_F(ComTest, EscapeChecksItsRecord) {
    IStillImageW* manager = CreateManager();
    IStiDevice* device = nullptr;
    ASSERT_EQ(S_OK, manager->CreateDevice(nullptr, 3, &device, nullptr));
    DWORD actual = 0;

    // Private requests of 8 to 20 bytes are accepted and left as they were.
    for (DWORD function : {1u, 3u, 5u, 6u, 9u}) {
        for (DWORD size : {8u, 12u, 16u, 20u}) {
            // The record starts with its own size and the function number. The array is always 20
            // bytes long, so the largest size tried still lies inside it, and the values 7 and 9
            // show whether the call changed the rest.
            DWORD record[5] = {size, function, 7, 8, 9};
            DWORD out = 0xABCD;
            EXPECT_EQ(S_OK, device->Escape(0, record, size, &out, sizeof(out), &actual)) << function;
            EXPECT_EQ(size, record[0]);
            EXPECT_EQ(7u, record[2]);
            EXPECT_EQ(9u, record[4]);
            EXPECT_EQ(0xABCDu, out);
        }
    }

    Cmd inquiry({0x12, 0, 0, 0, 36}, 36, 0xEE);
    SCSI_ESCAPE_COMMAND r = inquiry.Record();
    // These calls are refused before the command runs: no record, a record of 7 bytes, one of 32
    // bytes, and records without a status or data address. The untouched status block and the 0xEE
    // fill below prove that nothing was executed.
    EXPECT_EQ(E_INVALIDARG, device->Escape(1, nullptr, sizeof(r), nullptr, 0, &actual));
    EXPECT_EQ(E_INVALIDARG, device->Escape(1, &r, 7, nullptr, 0, &actual));
    EXPECT_EQ(E_INVALIDARG, device->Escape(1, &r, 32, nullptr, 0, &actual)) << "the 32-bit size";
    SCSI_ESCAPE_COMMAND noStatus = r;
    noStatus.StatusAddress = nullptr;
    EXPECT_EQ(E_INVALIDARG, device->Escape(1, &noStatus, sizeof(r), nullptr, 0, &actual));
    SCSI_ESCAPE_COMMAND noData = r;
    noData.DataAddress = nullptr;
    EXPECT_EQ(E_INVALIDARG, device->Escape(1, &noData, sizeof(r), nullptr, 0, &actual));
    EXPECT_EQ(0u, inquiry.Request()) << "nothing written";
    EXPECT_EQ(std::vector<BYTE>(36, 0xEE), inquiry.data);

    // The same record with its proper size and both addresses goes through, so the refusals above
    // were due to the changed arguments alone.
    EXPECT_EQ(S_OK, device->Escape(1, &r, sizeof(r), inquiry.data.data(), 36, &actual));
    EXPECT_EQ(1u, inquiry.Request());
    // Bytes 8 to 15 of a SCSI INQUIRY answer hold the vendor name, padded with blanks to eight
    // characters.
    EXPECT_EQ("MELKORA ", std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16));

    // Failures travel in the status block only.
    Cmd unknown({0x03}, 18);
    r = unknown.Record();
    // The emulation refuses this command, but the call itself succeeds. Callers have to read the
    // request status, 4 for an error, and the sense key, 5 for an illegal request.
    EXPECT_EQ(S_OK, device->Escape(1, &r, sizeof(r), nullptr, 0, &actual));
    EXPECT_EQ(4u, unknown.Request());
    EXPECT_EQ(5, unknown.Key());
    device->Release();
    manager->Release();
}

TEST_F(ComTest, StiCreateInstancePNeedsComOnTheCallingThread) {
    auto create = Entry<HRESULT (*)(HINSTANCE, DWORD, void**, LPUNKNOWN)>("StiCreateInstanceP");
    ASSERT_NE(nullptr, create);
    HRESULT outside = S_OK;
    // COM is initialized per thread, so a new thread is without it although SetUp initialized this
    // one. The join makes it safe to read the result afterwards.
    std::thread([&] {
        void* manager = reinterpret_cast<void*>(1);
        outside = create(nullptr, STI_VERSION, &manager, nullptr);
    }).join();
    EXPECT_EQ(CO_E_NOTINITIALIZED, outside);

    IStillImageW* manager = nullptr;
    ASSERT_EQ(S_OK, create(nullptr, STI_VERSION, reinterpret_cast<void**>(&manager), nullptr));
    DWORD count = 0;
    LPVOID buffer = nullptr;
    EXPECT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    EXPECT_EQ(1u, count);
    LocalFree(buffer);
    auto canUnload = Entry<HRESULT (*)()>("DllCanUnloadNow");
    // A living manager keeps the module loaded. The answer turns to S_OK only after the last
    // release, so a reference leaked in this test would show here.
    EXPECT_EQ(S_FALSE, canUnload());
    manager->Release();
    EXPECT_EQ(S_OK, canUnload());
}

TEST_F(ComTest, SystemManagerFailureIsReturned) {
    plat::sti_set_create_failure(E_ACCESSDENIED);
    // The object itself can be created although the failure is already set; the error first shows
    // when the list is asked for.
    IStillImageW* manager = CreateManager();
    DWORD count = 5;
    LPVOID buffer = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, manager->GetDeviceList(0, 0, &count, &buffer));
    // On this error count and buffer keep the caller's values, whereas a failed allocation sets
    // them to zero and null.
    EXPECT_EQ(5u, count);
    EXPECT_EQ(nullptr, buffer);
    // The setting is global and has to be undone. The same manager then works, so the earlier
    // failure was not remembered.
    plat::sti_set_create_failure(S_OK);
    EXPECT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    LocalFree(buffer);
    manager->Release();
}

// The object built in this program (the allocation seam is the program's own copy).
IStillImageW* LocalManager() {
    IStillImageW* manager = nullptr;
    EXPECT_EQ(S_OK, CQZMGRJSONCOMStiObj::Create(nullptr, qzmgr::IID_IQZMGRJSONCOMStiMgr,
                                                reinterpret_cast<void**>(&manager)));
    return manager;
}

TEST_F(ComTest, FailedAllocationsHandNothingOut) {
    plat::sti_add_system_device(system_device(u"0001", u"vq-415T"));
    IStillImageW* manager = LocalManager();
    ASSERT_NE(nullptr, manager);
    const size_t blocks = plat::global_live_blocks();
    for (int which : {1, 2}) {  // the list, then its string store
        // With 1 the first allocation fails. With 2 the first one succeeds and the second fails,
        // so the block already obtained has to be given back; the block count below checks that.
        qzmgr::FailAllocationAfter(which);
        DWORD count = 9;
        LPVOID buffer = reinterpret_cast<LPVOID>(1);
        EXPECT_EQ(E_OUTOFMEMORY, manager->GetDeviceList(0, 0, &count, &buffer)) << which;
        EXPECT_EQ(0u, count);
        EXPECT_EQ(nullptr, buffer);
        // Set again because the call above has used it up, and GetDeviceInfo has to meet the same
        // failure.
        qzmgr::FailAllocationAfter(which);
        buffer = reinterpret_cast<LPVOID>(1);
        EXPECT_EQ(E_OUTOFMEMORY, manager->GetDeviceInfo(nullptr, &buffer)) << which;
        EXPECT_EQ(nullptr, buffer);
        EXPECT_EQ(blocks, plat::global_live_blocks()) << "nothing leaked, " << which;
    }
    // Zero switches the failures off, and the same manager then lists the pseudo device and the
    // one system device.
    qzmgr::FailAllocationAfter(0);
    DWORD count = 0;
    LPVOID buffer = nullptr;
    EXPECT_EQ(S_OK, manager->GetDeviceList(0, 0, &count, &buffer));
    EXPECT_EQ(2u, count);
    LocalFree(buffer);
    manager->Release();
}

TEST_F(ComTest, ReferenceCountIsInterlocked) {
    IStillImageW* manager = LocalManager();
    ASSERT_NE(nullptr, manager);
    IStiDevice* device = nullptr;
    ASSERT_EQ(S_OK, manager->CreateDevice(nullptr, 3, &device, nullptr));
    const long before = qzmgr::ModuleObjects();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Each round takes two references and gives two back, so 8 threads with 20000 rounds
            // each must leave the count as it was. An update lost between threads would leave it
            // too high, or free the object too early.
            for (int i = 0; i < 20000; ++i) {
                manager->AddRef();
                device->AddRef();
                device->Release();
                manager->Release();
            }
        });
    for (auto& t : threads) t.join();
    // AddRef returns the new count, here 3, so 2 were held before; the Release that follows takes
    // this extra one back.
    EXPECT_EQ(2u, manager->AddRef() - 1) << "the manager and device references";
    manager->Release();
    device->Release();
    // Giving up the device does not destroy the object, since both interfaces share one count and
    // the manager reference is still held.
    EXPECT_EQ(before, qzmgr::ModuleObjects());
    EXPECT_EQ(0u, manager->Release());
    EXPECT_EQ(before - 1, qzmgr::ModuleObjects());
}

TEST_F(ComTest, AggregationHandsOutTheInnerUnknownOnly) {
    IUnknown* outer = reinterpret_cast<IUnknown*>(CreateManager());
    void* object = nullptr;
    // With an outer object only IUnknown may be asked for at creation, as COM requires; any other
    // interface would hand out a pointer whose count belongs to the outer object.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CQZMGRJSONCOMStiObj::Create(outer, qzmgr::IID_IQZMGRJSONCOMStiMgr, &object));
    ASSERT_EQ(S_OK, CQZMGRJSONCOMStiObj::Create(outer, IID_IUnknown, &object));
    auto* inner = static_cast<IUnknown*>(object);
    IUnknown* device = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(qzmgr::IID_IQZMGRJSONCOMStiDev, reinterpret_cast<void**>(&device)));
    device->Release();  // goes to the outer object
    // The device reference was counted on the outer object, so the inner one has just the
    // reference from Create and reaches zero here. It goes first, while the outer object it refers
    // to still exists.
    EXPECT_EQ(0u, inner->Release());
    outer->Release();
}

}  // namespace
