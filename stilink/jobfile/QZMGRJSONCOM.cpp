// The in-process server QZMGRJSONCOM: its application object, class factory and
// registration, and the entry through which a caller creates the manager without naming
// the class.
#include <string>

#include "QzMgrJsonCom.h"
#include "com/com.h"
#include "win32/module.h"
#include "win32/module_file.h"
#include "win32/registry.h"
#include "win32/strings.h"

// C linkage keeps the plain names a loader looks up, and the attribute exports them even when the
// build hides symbols by default.
#define QZMGRJSONCOM_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef SELFREG_E_TYPELIB
#define SELFREG_E_TYPELIB _HRESULT_TYPEDEF_(0x80040200L)
#endif

namespace {

// The module's application object: COM for the loading thread while the module is loaded.
class CQZMGRJSONCOMStiApp {
public:
    // Runs while the module's static objects are constructed, so COM is set up on the thread that
    // loads the module.
    CQZMGRJSONCOMStiApp() { InitInstance(); }
    ~CQZMGRJSONCOMStiApp() { ExitInstance(); }

private:
    void InitInstance() { m_com = CoInitialize(nullptr); }
    void ExitInstance() {
        // Only a successful CoInitialize may be balanced. S_FALSE, for a thread already
        // initialised, counts as success and needs the call too.
        if (SUCCEEDED(m_com)) CoUninitialize();
    }
    HRESULT m_com = E_FAIL;
};
CQZMGRJSONCOMStiApp theApp;

// Starts with a reference count of 0, so whoever creates one must call AddRef before passing it
// on. Each living factory is counted in ModuleObjects, which keeps DllCanUnloadNow from answering
// S_OK.
class ClassFactory final : public plat::RefCounted<IClassFactory> {
public:
    ClassFactory() : RefCounted(0) { ++qzmgr::ModuleObjects(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        return CQZMGRJSONCOMStiObj::Create(outer, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Calls must come in pairs; a lock without its unlock keeps the module loaded.
        if (lock)
            ++qzmgr::ModuleLocks();
        else
            --qzmgr::ModuleLocks();
        return S_OK;
    }

private:
    ~ClassFactory() override { --qzmgr::ModuleObjects(); }
};

// Looks up the module containing this very function, which gives the library's path and not that
// of the host program.
std::string module_path() { return plat::module_file_of(reinterpret_cast<const void*>(&module_path)); }

// The empty value name addresses the key's default value. An existing key is opened and its value
// overwritten; the stored size includes the NUL, as REG_SZ expects.
bool set_default(const std::string& subKey, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::string read_default(const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    char value[256] = {};
    // One byte is held back so the zeroed buffer stays terminated. A value too long for it, a
    // missing key and a value of another type all come back as an empty string.
    DWORD size = sizeof(value) - 1, type = 0;
    const LONG rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

std::string class_id() { return plat::guid_to_string(qzmgr::CLSID_QZMGRJSONCOMStiObj); }
std::string typelib_key() { return "TypeLib\\" + plat::guid_to_string(qzmgr::LIBID_QZMGRJSONCOMSTILib); }

// Removes a key tree; a missing key is no failure.
bool remove_tree(const std::string& subKey) {
    const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, subKey.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace

QZMGRJSONCOM_EXPORT HRESULT DllCanUnloadNow() {
    return qzmgr::ModuleObjects() == 0 && qzmgr::ModuleLocks() == 0 ? S_OK : S_FALSE;
}

QZMGRJSONCOM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != qzmgr::CLSID_QZMGRJSONCOMStiObj) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = new (std::nothrow) ClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    // A temporary reference raises the count from 0 to 1. A successful QueryInterface makes it 2
    // and Release leaves the caller's 1; after a failed one, Release drops it to 0 and the factory
    // is freed.
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

QZMGRJSONCOM_EXPORT HRESULT DllRegisterServer() {
    // Exceptions must not cross the C interface, so a failed allocation also becomes a result
    // code.
    try {
        const std::string path = module_path();
        if (path.empty()) return SELFREG_E_CLASS;
        const HRESULT hr = plat::com_register_inproc_server(qzmgr::CLSID_QZMGRJSONCOMStiObj, path, "both",
                                                            qzmgr::kProgId, qzmgr::kClassDescription);
        if (FAILED(hr)) return hr;
        const std::string independent = qzmgr::kVersionIndependentProgId;
        // The chain stops at the first failed write. The version-independent name leads to the
        // class id, and the class key points back to that name.
        if (!set_default("CLSID\\" + class_id() + "\\VersionIndependentProgID", independent) ||
            !set_default(independent, qzmgr::kClassDescription) || !set_default(independent + "\\CLSID", class_id()))
            return SELFREG_E_CLASS;
        // The type library travels inside the module, as its first resource.
        const std::string version = typelib_key() + "\\1.0";
        // Either separator is accepted: "/opt/x/lib.so" gives "/opt/x". Without a separator
        // HELPDIR is left empty.
        const size_t cut = path.find_last_of("\\/");
        if (!set_default(version, qzmgr::kTypeLibHelp) || !set_default(version + "\\FLAGS", "0") ||
            !set_default(version + "\\0\\win64", path) ||
            !set_default(version + "\\HELPDIR", cut == std::string::npos ? std::string() : path.substr(0, cut)))
            return SELFREG_E_TYPELIB;
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

QZMGRJSONCOM_EXPORT HRESULT DllUnregisterServer() {
    try {
        // `hr` keeps the first failure, while the later removals are still attempted.
        HRESULT hr = plat::com_unregister_inproc_server(qzmgr::CLSID_QZMGRJSONCOMStiObj, qzmgr::kProgId);
        const std::string independent = qzmgr::kVersionIndependentProgId;
        // The version-independent name is removed only while it still names this class.
        const std::string named = read_default(independent + "\\CLSID");
        // An empty name, from a missing key for example, also permits removal. remove_tree stands
        // before the test of `hr`, so it runs even after an earlier failure.
        if ((named.empty() || plat::equals_nocase(named, class_id())) && !remove_tree(independent) && SUCCEEDED(hr))
            hr = SELFREG_E_CLASS;
        if (!remove_tree(typelib_key()) && SUCCEEDED(hr)) hr = SELFREG_E_TYPELIB;
        return hr;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

// Goes through COM's registration, so DllRegisterServer must have run before. The instance, flag
// and outer-object arguments are ignored, and on success the caller owns the reference in
// `manager`.
QZMGRJSONCOM_EXPORT HRESULT StiCreateInstanceP(HINSTANCE, DWORD, void** manager, LPUNKNOWN) {
    return CoCreateInstance(qzmgr::CLSID_QZMGRJSONCOMStiObj, nullptr, CLSCTX_ALL, qzmgr::IID_IQZMGRJSONCOMStiMgr,
                            manager);
}
