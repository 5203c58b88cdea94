// The driver module: class identifiers and their rows, the model table, the class factory,
// aggregation and the lock count (through the driver's library), and the deliverable's
// exports and entry notification (through the built module).
#include <gtest/gtest.h>

#include <string>

#include "DriverBuild.h"
#include "DriverModule.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "driver_test_support.h"
#include "sti/usd.h"
#include "wia/wia.h"
#include "win32/module.h"

namespace {

using namespace drvtest;

// The class identifiers in row order.
const char* const kClassIds[28] = {
    "{4D15EA7A-5471-4787-B52D-8101027F2D3B}", "{2DA37B7C-8FA7-4BAF-B0D0-1AFBC3B701FC}",
    "{EEA23EC1-76B1-41FF-931D-494B3CA4744F}", "{73FC579B-2699-48DC-B67E-91A3BA6FD255}",
    "{88BE5189-2198-4D35-BBE4-CB365AE0BA8B}", "{AE119B2D-FDD9-400F-A984-68E65E24CC47}",
    "{ADCDFE96-1164-4EE8-A559-41E2B0363188}", "{C71622CC-8558-44CE-B80A-CF062D82FA97}",
    "{D6E00004-D05E-4F35-AB20-CE85FC4430CB}", "{5C77BAED-5DC7-4102-BA65-C10921B4146E}",
    "{95BA7963-B8E7-406C-A39E-305D8E213AD5}", "{9ABDA513-1047-49EC-AD1A-53BA3C86439F}",
    "{3FA9670A-0C64-456A-A520-C7A59996E401}", "{9C9E74E0-7168-4791-8C59-413CC1009D5A}",
    "{35D386BA-E47F-4860-A0DE-A942E2F45D32}", "{D22FD55A-FB3F-46B9-A1FE-1F67AC6B935F}",
    "{9ABC5AF8-77CE-4D33-85D4-BBECC06CCFF2}", "{3BACF9EE-760A-43BB-9CB4-263FFE9D6BBD}",
    "{C22E030A-BCA4-4A5D-A018-DD5558403B2F}", "{4815995C-E8CC-4848-991C-D836C63CAA84}",
    "{DB3C7E48-6FEE-4D25-A6CF-A879A67DC364}", "{D97ECE60-40D5-4444-9136-22ECB9B93500}",
    "{38FE4EC9-CE51-43EE-B628-DD0329D07191}", "{D131FF34-8678-4E0A-86EF-15465E96444A}",
    "{8C12BB2B-D5DB-4C9B-A8E7-BA922CA51F0D}", "{BD74D2DE-0336-4B44-94C2-1EBC2637FBA3}",
    "{2EDD45DA-D075-471C-86D4-9DBEEFC97A49}", "{9CACDF01-FF64-4D17-AFE9-8A5FA39F425D}",
};

GUID ClassOfRow(int row) {
    GUID g = GUID_NULL;
    EXPECT_TRUE(plat::guid_from_string(kClassIds[row - 1], &g));
    return g;
}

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
    EXPECT_EQ(wiadrv::ModuleLockCount(), 0);
}

TEST(DriverModuleTest, UnknownClassOrInterfaceLeavesTheOutPointer) {
    void* out = reinterpret_cast<void*>(0x1234);
    GUID other = ClassOfRow(28);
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
        EXPECT_EQ(m.ResetPage33 + m.ResetPage37 + m.ResetPage32, 3);
        const bool large = row >= 23 && row <= 27;
        EXPECT_EQ(m.BedWidth, large ? 11694 : 8500);
        EXPECT_EQ(m.SheetFeedHeight, large ? 17000 : 14000);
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
    EXPECT_EQ(wiadrv::ModelRow(27).DocumentHandlingCapabilities, 19);
    EXPECT_EQ(wiadrv::ModelRow(27).DocumentHandlingSelectValid, 803);
    EXPECT_EQ(wiadrv::ModelRow(26).DocumentHandlingCapabilities, 23);
    EXPECT_EQ(wiadrv::ModelRow(28).DocumentHandlingSelectValid, 813);
    EXPECT_EQ(wiadrv::ModelRow(29).BedWidth, 0);
}

// A controlling unknown that counts what its inner object hands it.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

class FactoryTest : public testsupport::RootedTest {};

TEST_F(FactoryTest, CreateInstanceGivesOnlyTheStillImageInterfaces) {
    IClassFactory* f = Factory(ClassOfRow(28));
    void* out = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IWiaMiniDrv, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    Outer outer;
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
    EXPECT_EQ(static_cast<wiadrv::CWIAScannerDevice*>(mini), device);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(mini->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, device->InnerUnknown());
    EXPECT_EQ(usd->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    unknown->Release();
    mini->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    EXPECT_EQ(usd->Release(), 0u);
    f->Release();
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_OK);
}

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
    usd->Release();
    void* none = nullptr;
    EXPECT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, &none), E_NOINTERFACE);  // the outer's answer
    EXPECT_EQ(outer.refs, 1u);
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
    EXPECT_EQ(wiadrv::ModuleCanUnloadNow(), S_FALSE);
    f = Factory(ClassOfRow(2));
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    IStiUSD* usd = nullptr;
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
    EXPECT_EQ(GetProcAddress(module, "DllEntryPoint"), GetProcAddress(module, "DllMain"));
    ASSERT_TRUE(GetProcAddress(module, "DllMain"));
    auto canUnload = plat::proc_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    auto getClass = plat::proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClass);
    EXPECT_EQ(GetProcAddress(module, "DllRegisterServer"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_ZN6wiadrv10ThisBuildEv"), nullptr);  // nothing else is exported

    IClassFactory* f = nullptr;
    ASSERT_EQ(getClass(ClassOfRow(28), IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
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

}  // namespace
