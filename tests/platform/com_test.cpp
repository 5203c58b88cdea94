/*
 * Exercises the COM layer: the text form of GUIDs, the per-thread initialisation count, and the
 * two routes by which CoCreateInstance reaches a class, a factory registered in the process or a
 * module named under HKEY_CLASSES_ROOT. The in-process route is tried first, and the error code of
 * a failed creation tells how far the lookup got. Tests built on the fixture run with COM already
 * initialised on their thread, while the GUID and initialisation tests start without it. Factories
 * live on the stack of the test that registers them, so they have to be revoked before that test
 * returns.
 */
#include "com/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/modules/platmod_com.h"
#include "test_root.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace {

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
DEFINE_GUID(CLSID_InProcess, 0x0F1E2D3C, 0x4B5A, 0x6978, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0);

// {11111111-2222-3333-4444-555555555555}
DEFINE_GUID(CLSID_Leaf, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);
// {66666666-7777-8888-9999-AAAAAAAAAAAA}
DEFINE_GUID(CLSID_Empty, 0x66666666, 0x7777, 0x8888, 0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA);

// A class object registered in-process; its instances are the factory itself, handed out
// as IUnknown.
class TestFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // IClassFactory derives from IUnknown, so one pointer serves both identifiers. A
        // successful query hands the caller a reference that it must release.
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        // Counted before the aggregation check, so a refused call also raises the number.
        ++created;
        if (outer) return CLASS_E_NOAGGREGATION;
        return QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // Starts at 1 for the test that owns the object. Release never deletes, so the count can still
    // be read after the last outside reference is gone: 1 means that nobody else holds the
    // factory.
    std::atomic<ULONG> refs{1};
    int created = 0;
};

// The base set-up runs before COM is initialised and its tear-down after COM is closed, so the
// calls nest. The pairing also leaves the thread's initialisation count balanced for the next
// test.
class ComTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
    }
    void TearDown() override {
        CoUninitialize();
        RootedTest::TearDown();
    }
};

// Reads through HKEY_CLASSES_ROOT and returns a marker text instead of failing, so that a
// comparison shows whether the key itself or only its value was absent. The unregistration checks
// rely on "<no key>" to prove that the whole key is gone.
std::string hkcr_default(const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char buf[1024] = {0};
    DWORD size = sizeof(buf), type = 0;
    LONG rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

TEST(GuidTest, TextFormRoundTripsAndRejectsMalformedText) {
    WCHAR text[GUID_STRING_CHARS + 1];
    // The text is 38 characters long and needs a terminator, so 39 is the smallest buffer that
    // works and also the count returned. With room for 38 the call writes nothing useful and
    // returns 0.
    ASSERT_EQ(39, StringFromGUID2(IID_IUnknown, text, 39));
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", plat::utf16_to_utf8(text));
    EXPECT_EQ(0, StringFromGUID2(IID_IUnknown, text, 38));
    EXPECT_EQ("{00000001-0000-0000-C000-000000000046}", plat::guid_to_string(IID_IClassFactory));

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(S_OK, StringFromCLSID(CLSID_PlatModThing, &allocated));
    EXPECT_EQ("{5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9}", plat::utf16_to_utf8(allocated));
    CLSID back{};
    EXPECT_EQ(S_OK, CLSIDFromString(allocated, &back));
    EXPECT_TRUE(IsEqualCLSID(CLSID_PlatModThing, back));
    // StringFromCLSID allocates the text with the COM task allocator, and the caller has to free
    // it.
    CoTaskMemFree(allocated);

    // Hexadecimal digits are accepted in lower case too, although the text produced above is in
    // upper case.
    std::u16string lower = plat::utf8_to_utf16("{5b0c6f3e-2d41-4a8c-9e17-3c64a1f0b2d9}");
    IID iid{};
    EXPECT_EQ(S_OK, IIDFromString(lower.c_str(), &iid));
    EXPECT_EQ(CLSID_PlatModThing, iid);

    // Among the malformed forms are missing braces, a digit too few, a trailing character, a wrong
    // separator, a digit outside the hexadecimal range, a hyphen one place late and a ProgID whose
    // class is not registered here.
    for (const char* bad : {"", "5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9", "{5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D}",
                            "{5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9}x", "{5B0C6F3E+2D41-4A8C-9E17-3C64A1F0B2D9}",
                            "{5B0C6F3G-2D41-4A8C-9E17-3C64A1F0B2D9}", "{5B0C6F3E-2D41-4A8C-9E173-C64A1F0B2D9}",
                            "PlatMod.Thing"}) {
        SCOPED_TRACE(bad);
        std::u16string w = plat::utf8_to_utf16(bad);
        // Preset to a known identifier so that the check after the call shows that a failed parse
        // leaves the output alone. The two parsers report the same bad text with different codes.
        CLSID untouched = CLSID_InProcess;
        EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(w.c_str(), &untouched));
        EXPECT_EQ(CLSID_InProcess, untouched);
        EXPECT_EQ(E_INVALIDARG, IIDFromString(w.c_str(), &untouched));
    }
}

TEST(ComInitTest, InitialisationIsCountedPerThread) {
    void* before = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_ALL, IID_IUnknown, &before));
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));  // not counted

    TestFactory factory;
    ASSERT_EQ(S_OK, plat::com_register_factory(CLSID_InProcess, &factory));
    IUnknown* object = nullptr;
    HRESULT otherThread = S_OK;
    // This thread never initialises COM itself, so the count held by the main thread must not help
    // it. Joining at once makes both captured variables ready to read.
    std::thread([&] {
        otherThread = CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_ALL, IID_IUnknown,
                                       reinterpret_cast<void**>(&object));
    }).join();
    EXPECT_EQ(CO_E_NOTINITIALIZED, otherThread);
    EXPECT_EQ(nullptr, object);

    // Two calls were counted, S_OK and S_FALSE, so the first CoUninitialize takes the count from 2
    // to 1 and class lookup still works. The second takes it to 0, and the same lookup is refused.
    CoUninitialize();
    EXPECT_EQ(S_OK, CoGetClassObject(CLSID_InProcess, CLSCTX_ALL, nullptr, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
    object->Release();
    CoUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoGetClassObject(CLSID_InProcess, CLSCTX_ALL, nullptr, IID_IUnknown,
                                                    reinterpret_cast<void**>(&object)));
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));  // a fresh start may pick the model
    CoUninitialize();
    // Revoking succeeds with COM closed on this thread, so the registration did not end with the
    // last CoUninitialize. It gives back the reference taken at registration, which leaves the
    // test's own.
    EXPECT_EQ(S_OK, plat::com_revoke_factory(CLSID_InProcess));
    EXPECT_EQ(1u, factory.refs.load());
}

TEST_F(ComTest, InProcessFactoryWinsAndRevokingItUnregistersTheClass) {
    // A registry entry for the same class names a module that does not exist.
    ASSERT_EQ(S_OK, plat::com_register_inproc_server(CLSID_InProcess, "C:\\nowhere\\missing.dll", "Both"));
    TestFactory factory;
    ASSERT_EQ(S_OK, plat::com_register_factory(CLSID_InProcess, &factory));
    // One reference belongs to the test and one to the registration.
    EXPECT_EQ(2u, factory.refs.load());

    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
    EXPECT_EQ(static_cast<IUnknown*>(&factory), object);
    EXPECT_EQ(1, factory.created);
    object->Release();
    // Starts as a non-null pointer so that the null check proves that the failed call cleared it.
    // The class identifier passed as the interface is simply one that the factory does not answer
    // to.
    void* none = &factory;
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_ALL, CLSID_PlatModThing, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(2u, factory.refs.load());  // every class-object reference was given back

    EXPECT_EQ(S_OK, plat::com_revoke_factory(CLSID_InProcess));
    EXPECT_EQ(1u, factory.refs.load());
    // A second revoke finds nothing to remove and answers S_FALSE, which is still a success code.
    EXPECT_EQ(S_FALSE, plat::com_revoke_factory(CLSID_InProcess));
    // With the factory gone the lookup falls through to the registry entry made at the start, and
    // the error now comes from the module that cannot be loaded.
    EXPECT_EQ(CO_E_DLLNOTFOUND, CoCreateInstance(CLSID_InProcess, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                 reinterpret_cast<void**>(&object)));
}

TEST_F(ComTest, RegistryErrorsNameTheMissingPiece) {
    ASSERT_EQ(S_OK, plat::com_register_inproc_server(CLSID_Leaf, "platmod_leaf.dll", "Apartment"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{66666666-7777-8888-9999-AAAAAAAAAAAA}"
                                             "\\InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    // The key is left without a default value, which makes the class known but gives it no module
    // path.
    RegCloseKey(key);

    struct Case {
        const CLSID* clsid;
        DWORD context;
        HRESULT expected;
    };
    const Case cases[] = {
        {&CLSID_PlatModThing, CLSCTX_ALL, REGDB_E_CLASSNOTREG},  // not registered yet
        {&CLSID_Leaf, CLSCTX_ALL, CO_E_ERRORINDLL},              // module without DllGetClassObject
        {&CLSID_Leaf, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG}, // no server for that context
        {&CLSID_Empty, CLSCTX_ALL, CO_E_DLLNOTFOUND},            // no module path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::guid_to_string(*c.clsid));
        // Any non-null address will do here: the pointer is never followed, it only makes the
        // reset to null visible.
        IUnknown* object = reinterpret_cast<IUnknown*>(&key);
        EXPECT_EQ(c.expected, CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown,
                                               reinterpret_cast<void**>(&object)));
        EXPECT_EQ(nullptr, object);
    }
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_Leaf, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

TEST_F(ComTest, ModuleRegistersItselfAndServesThroughTheRegistry) {
    HMODULE server = LoadLibraryA("platmod_com.dll");
    ASSERT_NE(nullptr, server);
    auto registerServer = plat::proc_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    auto unregisterServer = plat::proc_cast<HRESULT (*)()>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_NE(nullptr, registerServer);
    ASSERT_NE(nullptr, unregisterServer);
    ASSERT_EQ(S_OK, registerServer());

    char path[4096];
    ASSERT_NE(0u, GetModuleFileNameA(server, path, sizeof(path)));
    const std::string classKey = "CLSID\\{5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9}";
    EXPECT_EQ(path, hkcr_default(classKey + "\\InprocServer32"));
    EXPECT_EQ("PlatMod Thing", hkcr_default(classKey));
    EXPECT_EQ(PLATMOD_THING_PROGID, hkcr_default(classKey + "\\ProgID"));
    EXPECT_EQ("{5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9}", hkcr_default(PLATMOD_THING_PROGID "\\CLSID"));
    // The module has to be gone before the creation below, so that only the path stored in the
    // registry can bring it back. Function pointers fetched from it are no longer usable after
    // this.
    FreeLibrary(server);
    ASSERT_EQ(nullptr, GetModuleHandleA("platmod_com.dll"));

    IPlatModThing* thing = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PlatModThing, nullptr, CLSCTX_ALL, IID_IPlatModThing,
                                     reinterpret_cast<void**>(&thing)));
    ASSERT_NE(nullptr, thing);
    EXPECT_EQ(PLATMOD_THING_VALUE, thing->Value());
    // Any non-null outer object requests aggregation, so the existing instance serves for that.
    IUnknown* outer = thing;
    void* aggregated = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_PlatModThing, outer, CLSCTX_ALL, IID_IUnknown,
                                                      &aggregated));

    // The module stays loaded while its object lives, and goes once it can unload.
    CoFreeUnusedLibraries();
    EXPECT_NE(nullptr, GetModuleHandleA("platmod_com.dll"));
    // This drops the last reference to the instance, after which the module can agree to unload
    // and the next CoFreeUnusedLibraries removes it.
    thing->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(nullptr, GetModuleHandleA("platmod_com.dll"));

    // Unregistration removes the class and the ProgID.
    server = LoadLibraryA("platmod_com.dll");
    ASSERT_NE(nullptr, server);
    // Fetched again because the module was unloaded in between and may now sit at another address.
    unregisterServer = plat::proc_cast<HRESULT (*)()>(GetProcAddress(server, "DllUnregisterServer"));
    ASSERT_EQ(S_OK, unregisterServer());
    FreeLibrary(server);
    EXPECT_EQ("<no key>", hkcr_default(classKey));
    EXPECT_EQ("<no key>", hkcr_default(PLATMOD_THING_PROGID));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_PlatModThing, nullptr, CLSCTX_ALL, IID_IPlatModThing,
                                                    reinterpret_cast<void**>(&thing)));
}

}  // namespace
