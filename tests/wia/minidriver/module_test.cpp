// The driver module: class identifiers and their rows, the model table, the class factory,
// aggregation and the lock count (through the driver's library), and the deliverable's
// exports and entry notification (through the built module).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DriverBuild.h"
#include "DriverModule.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "class_ids.h"
#include "driver_test_support.h"
#include "sti/usd.h"
#include "wia/wia.h"
#include "win32/module.h"

namespace {

using namespace drvtest;

// Checks how class identifiers lead to class factories, rows of the model table and device
// objects, and how long the module must stay loaded. The first tests call the driver library
// linked into the test, so they can look inside the factory and the device object. The later ones
// load the built modules and reach them through their exports. References must be released before
// the lock count is checked or a module is freed, since live factories and objects hold the
// module.
GUID ClassOfRow(int row) {
    GUID g = GUID_NULL;
    EXPECT_TRUE(plat::guid_from_string(kMasterClassIds[row - 1], &g));
    return g;
}

// Returns an owned reference, or null with a recorded failure. While the caller keeps it, the
// module reports that it cannot be unloaded.
IClassFactory* Factory(const GUID& clsid) {
    IClassFactory* f = nullptr;
    EXPECT_EQ(wiadrv::ModuleGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
}

TEST(DriverModuleTest, EachClassIdentifierSelectsItsRow) {
    for (int row = 1; row <= 28; ++row) {
        SCOPED_TRACE(row);
        IClassFactory* f = Factory(ClassOfRow(row));
        ASSERT_TRUE(f);
        EXPECT_EQ(static_cast<wiadrv::CWIAScannerDeviceClassFactory*>(f)->ModelIndex(), row);
        f->Release();
    }
    // All 28 factories have been released, so not one of them may still be counted.
    EXPECT_EQ(wiadrv::ModuleLockCount(), 0);
}

// The out pointer starts at a made-up address, so an unchanged value proves that a refused call
// did not write to it. An unknown class and a null out pointer give E_FAIL, while a known class
// with a wrong interface gives E_NOINTERFACE.
TEST(DriverModuleTest, UnknownClassOrInterfaceLeavesTheOutPointer) {
    void* out = reinterpret_cast<void*>(0x1234);
    GUID other = ClassOfRow(28);
    // Flips a single bit in the last byte, so a lookup that did not compare the whole identifier
    // would still take it for row 28.
    other.Data4[7] ^= 1;
    EXPECT_EQ(wiadrv::ModuleGetClassObject(other, IID_IClassFactory, &out), E_FAIL);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(wiadrv::ModuleGetClassObject(ClassOfRow(1), IID_IStiUSD, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(wiadrv::ModuleGetClassObject(ClassOfRow(1), IID_IClassFactory, nullptr), E_FAIL);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(wiadrv::ModuleGetClassObject(ClassOfRow(1), IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    EXPECT_EQ(wiadrv::ModuleLockCount(), 0);
}

// The table has 29 entries because entry 0 is an empty row. Valid rows therefore run from 1 to 28,
// the same numbers as the classes, and asking for row 29 gives a row with a bed width of 0.
TEST(DriverModuleTest, ModelTableRowsFollowTheirGroups) {
    const wiadrv::DriverBuild& build = wiadrv::ThisBuild();
    ASSERT_EQ(build.modelCount, 29);
    ASSERT_EQ(build.classCount, 28);
    ASSERT_EQ(build.kindCount, 43);
    EXPECT_EQ(build.models[0].BedWidth, 0);
    EXPECT_EQ(build.models[0].FirmwareVersion, nullptr);
    for (int row = 1; row <= 28; ++row) {
        SCOPED_TRACE(row);
        const wiadrv::SCANNER_MODEL_INFO& m = wiadrv::ModelRow(row);
        EXPECT_EQ(std::u16string(m.FirmwareVersion), u"1.0");
        EXPECT_EQ(m.MinimumBufferSize, 65535);
        EXPECT_EQ(m.XResolutionDefault, 150);
        EXPECT_EQ(m.TymedDefault, 128);
        EXPECT_EQ(m.LampWarmUpTime, 180000);
        EXPECT_EQ(m.Spare4, 10);
        EXPECT_EQ(m.Spare7, 16);
        EXPECT_EQ(m.ToneHighlight, 230);
        // One check for three switches: with values of 0 or 1, only 1 + 1 + 1 gives 3.
        EXPECT_EQ(m.ResetPage33 + m.ResetPage37 + m.ResetPage32, 3);
        const bool large = row >= 23 && row <= 27;
        EXPECT_EQ(m.BedWidth, large ? 11694 : 8500);
        EXPECT_EQ(m.SheetFeedHeight, large ? 17000 : 14000);
        // Taken from the row itself and used to choose the expected values below. The list after
        // the loop pins down rows that must be flatbeds, so a flag wrongly set there is still
        // caught.
        const bool flatbed = m.SheetFedOnly == 0;
        EXPECT_EQ(std::string(m.TwainMutexPrefix), flatbed ? "RovaradMutex101" : "RovaradMutex100");
        EXPECT_EQ(m.DocumentHandlingSelectDefault, flatbed ? 2 : 5);
        EXPECT_EQ(m.ShowPreviewControl, flatbed ? 0 : 1);
        EXPECT_EQ(m.MaxPageCapacity, row >= 25 && row <= 27 ? 300 : 50);
        EXPECT_EQ(m.MinResolution, row >= 25 && row <= 27 ? 50 : 75);
        const bool ioctl = row == 3 || row == 7 || row == 9 || row == 11;
        EXPECT_EQ(m.UsbTransport, ioctl ? 0 : 1);
        EXPECT_EQ(m.NoSenseIsSuccess, ioctl ? 1 : 0);
        EXPECT_EQ(m.ResetPage3A, row == 1 || row == 5 ? 0 : 1);
    }
    const int flatbedRows[] = {5, 6, 7, 8, 11, 12, 14, 16, 18, 20, 22, 26, 27};
    for (int row : flatbedRows) EXPECT_EQ(wiadrv::ModelRow(row).SheetFedOnly, 0) << row;
    // Row 27 is a flatbed row without duplex: 19 is 23 less the duplex bit 4, and 803 is 815 less
    // 4 and 8.
    EXPECT_EQ(wiadrv::ModelRow(27).DocumentHandlingCapabilities, 19);
    EXPECT_EQ(wiadrv::ModelRow(27).DocumentHandlingSelectValid, 803);
    EXPECT_EQ(wiadrv::ModelRow(26).DocumentHandlingCapabilities, 23);
    EXPECT_EQ(wiadrv::ModelRow(28).DocumentHandlingSelectValid, 813);
    EXPECT_EQ(wiadrv::ModelRow(29).BedWidth, 0);
}

// A controlling unknown that counts what its inner object hands it.
class Outer final : public IUnknown {
public:
    // Refuses every interface, so an E_NOINTERFACE for something the inner object does support
    // shows that the query was passed on to here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts. The object lives on the test's stack and must not delete itself at 0.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The 1 stands for the test's own reference, so each further one came from the inner object.
    ULONG refs = 1;
};

class FactoryTest : public testsupport::RootedTest {};

TEST_F(FactoryTest, CreateInstanceGivesOnlyTheStillImageInterfaces) {
    IClassFactory* f = Factory(ClassOfRow(28));
    void* out = nullptr;
    // The factory refuses the minidriver interface outright. It has to be asked for on a finished
    // object, as is done below.
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IWiaMiniDrv, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    Outer outer;
    // COM allows aggregation only when IUnknown is requested, because the outer object needs the
    // inner one's own unknown to control its lifetime.
    EXPECT_EQ(f->CreateInstance(&outer, IID_IStiUSD, &out), CLASS_E_NOAGGREGATION);

    // Row 28's objects read row 28.
    IStiUSD* usd = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    auto* device = static_cast<wiadrv::CWIAScannerDevice*>(usd);
    EXPECT_EQ(device->m_nModelIndex, 28);
    EXPECT_EQ(device->m_dwLockTimeout, 15000u);
    // The service gets the minidriver interface from the object.
    IWiaMiniDrv* mini = nullptr;
    ASSERT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&mini)), S_OK);
    // The two interfaces may lie at different addresses in one object, so both are cast back to
    // the class before they are compared.
    EXPECT_EQ(static_cast<wiadrv::CWIAScannerDevice*>(mini), device);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(mini->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // By COM's identity rule, asking any interface for IUnknown must give the same pointer.
    EXPECT_EQ(unknown, device->InnerUnknown());
    EXPECT_EQ(usd->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    unknown->Release();
    mini->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    // Not being aggregated, the object has one count for all its interfaces. With the other two
    // references returned, this one is the last.
    EXPECT_EQ(usd->Release(), 0u);
    f->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_OK);
}

// Follows the references of an aggregated object. Its interfaces count on the outer object, while
// the inner unknown keeps a count of its own that decides when the object dies.
TEST_F(FactoryTest, AggregatedObjectDelegatesItsInterfacesToTheOuter) {
    IClassFactory* f = Factory(ClassOfRow(3));
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    f->Release();
    IStiUSD* usd = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference went to the outer
    usd->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    usd->Release();
    // The two releases match the query and the AddRef above and take the outer count from 3 back
    // to 1. The object itself lives on through inner, so usd may still be called below.
    usd->Release();
    void* none = nullptr;
    EXPECT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, &none), E_NOINTERFACE);  // the outer's answer
    EXPECT_EQ(outer.refs, 1u);
    // The factory is already released, so the 1 comes from the device object alone.
    EXPECT_EQ(wiadrv::ModuleLockCount(), 1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(wiadrv::ModuleLockCount(), 0);
}

TEST_F(FactoryTest, LockCountHoldsTheModuleWhileAnythingLives) {
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_OK);
    IClassFactory* f = Factory(ClassOfRow(2));
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    f->Release();
    // The factory is gone, but its LockServer call still counts. The lock belongs to the module
    // and not to the factory, which is why a second factory can undo it below.
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    f = Factory(ClassOfRow(2));
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    IStiUSD* usd = nullptr;
    // Asks for IUnknown although the variable is typed IStiUSD, so only the IUnknown methods may
    // be called through it.
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&usd)), S_OK);
    f->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    usd->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_OK);
}

// The deliverable as the service loads it.
class DeliverableTest : public testsupport::RootedTest {
protected:
    void TearDown() override {
        // The tests release their factories and objects before this, as their code lives in the
        // module.
        if (module) FreeLibrary(module);
        CoUninitialize();
        testsupport::RootedTest::TearDown();
    }
    HMODULE module = nullptr;
};

TEST_F(DeliverableTest, ExportsAndTheEntryNotification) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    plat::wia_log_clear();
    module = LoadLibraryA("vq5100QZWx.dll");
    ASSERT_NE(module, nullptr);
    // Equal addresses would also be found if both names were missing. The next check rules that
    // out.
    EXPECT_EQ(GetProcAddress(module, "DllEntryPoint"), GetProcAddress(module, "DllMain"));
    ASSERT_TRUE(GetProcAddress(module, "DllMain"));
    auto canUnload = plat::proc_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    auto getClass = plat::proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClass);
    EXPECT_EQ(GetProcAddress(module, "DllRegisterServer"), nullptr);
    // The mangled name of wiadrv::ThisBuild, an internal function. Finding it would mean that
    // internal symbols are visible from outside.
    EXPECT_EQ(GetProcAddress(module, "_ZN6wiadrv10ThisBuildEv"), nullptr);  // nothing else is exported

    IClassFactory* f = nullptr;
    ASSERT_EQ(getClass(ClassOfRow(28), IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    // Asks the loaded module through its own export, since the count of the library linked into
    // the test says nothing about it.
    EXPECT_EQ(canUnload(), S_FALSE);
    IStiUSD* usd = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
    f->Release();
    // The log object was handed the instance handle that DllMain kept.
    const auto records = plat::wia_log_records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].kind, plat::WiaLogRecord::Kind::Initialize);
    EXPECT_EQ(records[0].instance, module);
    EXPECT_EQ(records[1].text, "Logging COM object created successfully for wiascanr.dll");
    EXPECT_EQ(records[1].flags, WIALOG_TRACE);
    EXPECT_EQ(records[1].detail, 1);
    usd->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

// Each deliverable as the service loads it by name: every identifier of its list answers
// with a class object for its row, and the identifiers of the other builds are refused.
TEST_F(DeliverableTest, EveryBuildAnswersItsOwnClassIdentifiers) {
    struct Build {
        const char* module;
        std::vector<const char*> ids;  // row n is the n-th entry
        bool singleModel;
    };
    // Takes the first n master identifiers. A build with fewer rows is a prefix of the list, so
    // the one with 27 has to refuse the 28th.
    auto master = [](int n) { return std::vector<const char*>(kMasterClassIds, kMasterClassIds + n); };
    // Appends a build's own identifiers after the shared 22, so that their positions carry on as
    // row 23 and up.
    auto plus = [](std::vector<const char*> ids, std::initializer_list<const char*> more) {
        ids.insert(ids.end(), more);
        return ids;
    };
    const std::vector<Build> builds = {
        {"vq5100QZWx.dll", master(28), false},
        {"vq3850Wx.dll", master(27), false},
        {"vq6120Wx.dll", master(24), false},
        {"vq1290Wx.dll", plus(master(22), {kOwnRow23, kOwnRow24}), false},
        {"vq415TWx.dll", plus(master(22), {kOwnRow23, kOwnRow24, kOwnRow25}), false},
        {"vq2650.dll", std::vector<const char*>(kSingleModelClassIds, kSingleModelClassIds + 5), true},
    };
    // The identifiers of all builds together, so that each module is also asked for those it has
    // to refuse.
    std::vector<const char*> everyId = master(28);
    everyId.insert(everyId.end(), {kOwnRow23, kOwnRow24, kOwnRow25});
    everyId.insert(everyId.end(), kSingleModelClassIds, kSingleModelClassIds + 5);

    for (const Build& b : builds) {
        SCOPED_TRACE(b.module);
        HMODULE m = LoadLibraryA(b.module);
        ASSERT_NE(m, nullptr);
        auto getClass = plat::proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
        ASSERT_TRUE(getClass);
        for (const char* text : everyId) {
            SCOPED_TRACE(text);
            GUID clsid = GUID_NULL;
            ASSERT_TRUE(plat::guid_from_string(text, &clsid));
            // Compares the texts and not the pointers. The position found also gives the expected
            // row.
            const auto own = std::find_if(b.ids.begin(), b.ids.end(),
                                          [&](const char* id) { return std::string(id) == text; });
            IClassFactory* f = nullptr;
            const HRESULT hr = getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f));
            if (own == b.ids.end()) {
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(f, nullptr);
            // Row and position differ by one: kOwnRow23 comes after 22 shared entries, at index
            // 22, and gives row 23. In the single-model build all five identifiers lead to row 1.
            const LONG row = b.singleModel ? 1 : LONG(own - b.ids.begin()) + 1;
            EXPECT_EQ(static_cast<wiadrv::CWIAScannerDeviceClassFactory*>(f)->ModelIndex(), row);
            IStiUSD* usd = nullptr;
            EXPECT_EQ(f->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
            if (usd) usd->Release();
            f->Release();
        }
        // Comes after the object and the factory are released, because their methods are code in
        // this module.
        FreeLibrary(m);
    }
}

}  // namespace
