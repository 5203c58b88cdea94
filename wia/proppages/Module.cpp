// The module's entry points: class objects, unloading, registration.
#include <string>

#include "Session.h"
#include "ShellExt.h"
#include "com/com.h"
#include "win32/module.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace proppages {
namespace {

// The type library's identifier, registered as keys.
// {5A7C2D41-93E8-4B6F-A1D2-7E3F0C9B8A61}
DEFINE_GUID(LIBID_KvxExtLib, 0x5A7C2D41, 0x93E8, 0x4B6F, 0xA1, 0xD2, 0x7E, 0x3F, 0x0C, 0x9B, 0x8A, 0x61);

// Class object for one of the module's COM classes. Its lifetime counts as a module lock, so
// DllCanUnloadNow answers S_FALSE for as long as a client holds a factory.
template <class T>
class Factory : public plat::RefCounted<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Aggregation is refused after the out pointer has been cleared, so the caller never sees
        // a stale pointer next to the error.
        if (outer) return CLASS_E_NOAGGREGATION;
        T* instance = new T;
        const HRESULT hr = instance->QueryInterface(riid, object);
        // Drops the creation reference. After a successful QueryInterface the caller's own
        // reference keeps the object alive; after a failed one nothing does, and the object goes
        // away here.
        instance->Release();
        return hr;
    }
    // Uses the same counter as the factories' lifetime, so each TRUE needs a matching FALSE before
    // the module can unload.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
    Factory() { ModuleLock(); }
    ~Factory() override { ModuleUnlock(); }
};

// The braced form has 38 characters plus the terminator, so 40 is enough, and it is pure ASCII, so
// narrowing each character loses nothing.
std::string GuidText(REFGUID g) {
    char16_t text[40] = {};
    StringFromGUID2(g, reinterpret_cast<LPOLESTR>(text), 40);
    std::string s;
    for (char16_t* p = text; *p; ++p) s.push_back(char(*p));
    return s;
}

// One row drives both registration and unregistration. A further class also needs its own branch
// in DllGetClassObject, which does not read this table.
struct ClassEntry {
    const GUID* clsid;
    const char* name;
    const char* handlers;
};
const ClassEntry kClasses[] = {{&CLSID_WiaUIExtension, "WiaUIExtension Class", "WiaDialogExtensionHandlers"},
                               {&CLSID_ShellExt, "ShellExt Class", "PropertySheetHandlers"}};

std::string HandlerKey(const ClassEntry& c) {
    return "CLSID\\" + GuidText(CLSID_ImagingDevices) + "\\shellex\\" + c.handlers;
}

// Creates the key if needed and returns a registry error code, not an HRESULT. A null name sets
// the key's default value; the size includes the terminating zero, as REG_SZ expects.
LONG SetText(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
    return r;
}

std::string TypeLibKey() { return "TypeLib\\" + GuidText(LIBID_KvxExtLib); }

}  // namespace
}  // namespace proppages

using namespace proppages;

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetOwnModule(instance);
        DisableThreadLibraryCalls(instance);
        TheSession().mustInitialize = true;
    } else if (reason == DLL_PROCESS_DETACH) {
        // The teardown runs before the sti pointer is reset, so it can still work with the device
        // access the session holds.
        TearDownSession();
        TheSession().sti.reset();
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                             void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_ShellExt)
        factory = new Factory<CShellExt>;
    else if (clsid == CLSID_WiaUIExtension)
        factory = new Factory<CWiaUIExtension>;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    // An interface the factory does not support leaves no reference after the Release, so the
    // factory is destroyed and its module lock is given back.
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    char path[MAX_PATH] = {};
    if (!GetModuleFileNameA(OwnModule(), path, MAX_PATH)) return SELFREG_E_CLASS;
    for (const ClassEntry& c : kClasses) {
        HRESULT hr = plat::com_register_inproc_server(*c.clsid, path, "Apartment", std::string(), c.name);
        if (FAILED(hr)) return hr;
        // The value's name is the class's GUID text and its data is just a label. The first
        // failure ends registration and leaves the entries already written in place.
        if (SetText(HKEY_CLASSES_ROOT, HandlerKey(c), GuidText(*c.clsid).c_str(), "KvxExt extension") != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    }
    const std::string lib = TypeLibKey() + "\\1.0";
    if (SetText(HKEY_CLASSES_ROOT, lib, nullptr, "KVXEXTLib") != ERROR_SUCCESS ||
        SetText(HKEY_CLASSES_ROOT, lib + "\\0\\win64", nullptr, path) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    // The result is ignored, so a type library key that is already gone does not make
    // unregistration fail.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, TypeLibKey().c_str());
    HRESULT result = S_OK;
    for (const ClassEntry& c : kClasses) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, HandlerKey(c).c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            // Removes this class's value and keeps the key, because other extensions may have
            // registered their handlers under it.
            RegDeleteValueA(key, GuidText(*c.clsid).c_str());
            RegCloseKey(key);
        }
        // A failure is remembered but does not stop the loop, so the remaining class is still
        // unregistered.
        if (FAILED(plat::com_unregister_inproc_server(*c.clsid))) result = SELFREG_E_CLASS;
    }
    return result;
}
