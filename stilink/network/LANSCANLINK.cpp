// The in-process server LANSCANLINK: its class factory, its registration and the entry
// through which a caller creates the manager without naming the class.
#include <string>

#include "LanScanLinkCom.h"
#include "com/com.h"
#include "win32/module.h"
#include "win32/module_file.h"
#include "win32/registry.h"
#include "win32/strings.h"

// Answers COM's request for the class object, writes and removes the registry entries, and reports
// when the module may be unloaded. A creation runs from DllGetClassObject through ClassFactory to
// CLANSCANLINKStiObj::Create; StiCreateInstanceP starts one step earlier, at CoCreateInstance, and
// so depends on the class being registered. Factories, link objects and server locks share two
// module-wide counters, which DllCanUnloadNow reads. A static object initializes COM at load and,
// at unload, waits for the HTTP clients before it gives COM up.
#define LANSCANLINK_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef SELFREG_E_TYPELIB
// Defined here only when the platform's headers lack it, so that a type library failure can be
// told from a class failure.
#define SELFREG_E_TYPELIB _HRESULT_TYPEDEF_(0x80040200L)
#endif

namespace {

// COM for the loading thread while the module is loaded, as the server's application
// object does. When the module goes, no HTTP client of it may still be at work: the client
// library would run the link's code, and free its connections, after the module is gone.
struct ModuleLife {
    // Kept because each successful CoInitialize needs one CoUninitialize. S_FALSE, for a thread
    // already initialized, counts as success too; a failed call must not be paired.
    HRESULT init;
    // The client count is built first, so that it is still there for the wait below.
    ModuleLife() : init(CoInitialize(nullptr)) { lanscan::HttpClientsAlive(); }
    // The wait comes before CoUninitialize, so clients that are still finishing do so while COM is
    // up.
    ~ModuleLife() {
        lanscan::WaitForHttpClients(lanscan::kClientEndTimeOutMs);
        if (SUCCEEDED(init)) CoUninitialize();
    }
};
ModuleLife g_moduleLife;

// A factory counts as a module object for its whole life, so a caller that holds only the factory
// still keeps the module loaded.
class ClassFactory final : public plat::RefCounted<IClassFactory> {
public:
    // The reference count starts at zero; whoever creates a factory takes the first reference
    // itself.
    ClassFactory() : RefCounted(0) { ++lanscan::ModuleObjects(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        // Create does the argument checks: it clears the result and refuses aggregation for any
        // interface but IUnknown.
        return CLANSCANLINKStiObj::Create(outer, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++lanscan::ModuleLocks();
        else
            --lanscan::ModuleLocks();
        return S_OK;
    }

private:
    ~ClassFactory() override { --lanscan::ModuleObjects(); }
};

// The address of a function in this module picks out the module's own file, not that of the
// program that loaded it.
std::string module_path() { return plat::module_file_of(reinterpret_cast<const void*>(&module_path)); }

// RegCreateKeyExA also creates missing parent keys, so callers may pass a nested path at once. The
// callers here pass an empty value name, which is the key's default value.
bool set_default(const std::string& subKey, const char* valueName, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value includes its terminator, hence the extra byte.
    const LONG rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A missing key, a failed read and a value that is no REG_SZ all give an empty string.
std::string read_default(const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    char value[256] = {};
    // One byte is held back: the buffer starts zeroed, so the text is terminated even when the
    // stored value is not.
    DWORD size = sizeof(value) - 1, type = 0;
    const LONG rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

std::string class_key() { return "CLSID\\" + plat::guid_to_string(lanscan::CLSID_LANSCANLINKStiObj); }
std::string typelib_key() { return "TypeLib\\" + plat::guid_to_string(lanscan::LIBID_LANSCANLINKSTILib); }

}  // namespace

// Both counters must be zero: a server lock holds the module without any object, and an object
// holds it without a lock.
LANSCANLINK_EXPORT HRESULT DllCanUnloadNow() {
    return lanscan::ModuleObjects() == 0 && lanscan::ModuleLocks() == 0 ? S_OK : S_FALSE;
}

LANSCANLINK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != lanscan::CLSID_LANSCANLINKStiObj) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = new (std::nothrow) ClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    // This reference keeps the factory alive across QueryInterface. On success the caller's
    // reference remains after Release; on failure Release drops the last one and the factory goes.
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

LANSCANLINK_EXPORT HRESULT DllRegisterServer() {
    // No exception may leave an exported COM entry, so whatever the string work throws becomes an
    // HRESULT.
    try {
        const std::string path = module_path();
        if (path.empty()) return SELFREG_E_CLASS;
        HRESULT hr = plat::com_register_inproc_server(lanscan::CLSID_LANSCANLINKStiObj, path, "both", lanscan::kProgId,
                                                      lanscan::kClassDescription);
        if (FAILED(hr)) return hr;
        const std::string clsid = plat::guid_to_string(lanscan::CLSID_LANSCANLINKStiObj);
        const std::string independent = lanscan::kVersionIndependentProgId;
        if (!set_default(class_key() + "\\VersionIndependentProgID", "", independent) ||
            !set_default(independent, "", lanscan::kClassDescription) ||
            !set_default(independent + "\\CLSID", "", clsid))
            return SELFREG_E_CLASS;
        // The type library travels inside the module.
        const std::string version = typelib_key() + "\\1.0";
        // HELPDIR is the module's folder: for "/opt/link/a.so" the last separator is at 9, which
        // gives "/opt/link". A path without a separator gives an empty value.
        const size_t cut = path.find_last_of("\\/");
        if (!set_default(version, "", lanscan::kTypeLibHelp) || !set_default(version + "\\FLAGS", "", "0") ||
            !set_default(version + "\\0\\win64", "", path) ||
            !set_default(version + "\\HELPDIR", "", cut == std::string::npos ? std::string() : path.substr(0, cut)))
            return SELFREG_E_TYPELIB;
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

LANSCANLINK_EXPORT HRESULT DllUnregisterServer() {
    try {
        HRESULT hr = plat::com_unregister_inproc_server(lanscan::CLSID_LANSCANLINKStiObj, lanscan::kProgId);
        const std::string clsid = plat::guid_to_string(lanscan::CLSID_LANSCANLINKStiObj);
        const std::string independent = lanscan::kVersionIndependentProgId;
        // The version-independent name is removed only while it still names this class.
        const std::string named = read_default(independent + "\\CLSID");
        // An empty name means no class is recorded there, so what is left of the key goes as well.
        if (named.empty() || plat::equals_nocase(named, clsid)) {
            const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, independent.c_str());
            // A key that is already gone is no error, so unregistering twice works here. The first
            // failure is the one returned: later steps still run but do not replace it.
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr)) hr = SELFREG_E_CLASS;
        }
        const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, typelib_key().c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr)) hr = SELFREG_E_TYPELIB;
        return hr;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

// The instance, version and outer object are ignored; the object is never aggregated through this
// entry.
LANSCANLINK_EXPORT HRESULT StiCreateInstanceP(HINSTANCE, DWORD, void** manager, LPUNKNOWN) {
    return CoCreateInstance(lanscan::CLSID_LANSCANLINKStiObj, nullptr, CLSCTX_ALL, lanscan::IID_ILANSCANLINKStiMgr,
                            manager);
}
