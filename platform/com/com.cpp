/*
 * Implements the COM calls for creating objects, registering classes and allocating task memory.
 * CoCreateInstance goes through CoGetClassObject to class_object, which asks the factories
 * registered in this process first and then follows the registry to a server module and its
 * DllGetClassObject. The registration functions write the same keys that this lookup reads.
 * Factories and loaded modules live in one process-wide ComState behind a mutex, while
 * initialization is counted per thread and must precede CoGetClassObject.
 */
#include "com/com.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace plat {
namespace {

// Nesting depth of CoInitializeEx on this thread; model means something only while count is above
// zero.
struct ThreadCom {
    int count = 0;
    DWORD model = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
};
thread_local ThreadCom t_com;

// Each entry owns one reference to its factory, taken when it is added.
struct RegisteredFactory {
    GUID clsid;
    IClassFactory* factory;
};

struct ServerModule {
    std::string path;  // as registered
    HMODULE module;
};

// The mutex guards all three lists. It is not recursive, so code that may call back into COM has
// to run after it is released.
struct ComState {
    std::mutex lock;
    std::vector<RegisteredFactory> factories;
    std::vector<RegisteredFactory> systemClasses;
    std::vector<ServerModule> servers;  // modules loaded for classes; one reference each
};

ComState& state() {
    static ComState* s = new ComState;  // outlives static destructors of callers
    return *s;
}

// Returns the factory with a reference the caller must release. AddRef happens under the lock;
// otherwise a revoke on another thread could drop the last reference first.
IClassFactory* registered_factory(REFCLSID clsid) {
    ComState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // This order lets a factory from com_register_factory take precedence over a system class with
    // the same CLSID.
    for (auto* list : {&s.factories, &s.systemClasses}) {
        for (auto& f : *list) {
            if (f.clsid == clsid) {
                f.factory->AddRef();
                return f.factory;
            }
        }
    }
    return nullptr;
}

// Default value of HKCR\<subKey>; false when the key or a string value is missing.
bool read_default(const std::string& subKey, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    // The first query yields type and size, the second the data. If the value grows in between,
    // the second call fails and the function returns false.
    LONG rc = RegQueryValueExA(key, "", nullptr, &type, nullptr, &size);
    std::string data;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The extra byte keeps the buffer nonempty even for a value of size 0.
        data.resize(size + 1);
        rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<LPBYTE>(&data[0]), &size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // Registry strings may be stored with or without terminating zeros, so the data is cut to the
    // size reported and trailing zeros are dropped.
    data.resize(std::min<size_t>(size, data.size()));
    while (!data.empty() && data.back() == 0) data.pop_back();
    if (type == REG_EXPAND_SZ) {
        // The counts include the terminating zero, hence got - 1 below. If the expansion fails or
        // no longer fits, the unexpanded text is used.
        DWORD need = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
        if (need) {
            std::string expanded(need, '\0');
            DWORD got = ExpandEnvironmentStringsA(data.c_str(), &expanded[0], need);
            if (got && got <= need) {
                expanded.resize(got - 1);
                data = expanded;
            }
        }
    }
    *value = data;
    return true;
}

// Lets class_object tell a class that is not registered from one whose server entry has no
// readable path.
bool inproc_server_key_exists(const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The handle returned is borrowed: the reference belongs to the list entry.
HMODULE cached_server(const std::string& path) {
    ComState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (const auto& m : s.servers)
        if (equals_nocase(m.path, path)) return m.module;
    return nullptr;
}

// Loads the class's server module (kept loaded until CoFreeUnusedLibraries) and returns
// its DllGetClassObject.
HRESULT server_entry(const std::string& path, LPFNGETCLASSOBJECT* entry) {
    HMODULE module = cached_server(path);
    if (!module) {
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) return CO_E_DLLNOTFOUND;
        // Checked before the module is listed, so a library without this export is unloaded again
        // and never cached.
        if (!GetProcAddress(module, "DllGetClassObject")) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        ComState& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        // Loading happens outside the lock, so the list must be searched again. Comparing handles
        // also catches a module already listed under another spelling of its path.
        bool known = false;
        for (const auto& m : s.servers) known = known || m.module == module;
        if (known)
            FreeLibrary(module);  // another thread loaded it meanwhile; it still holds a reference
        else
            s.servers.push_back({path, module});
    }
    *entry = proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    return *entry ? S_OK : CO_E_ERRORINDLL;
}

HRESULT class_object(REFCLSID clsid, DWORD clsContext, REFIID riid, LPVOID* object) {
    // A registered factory answers whatever the context flags are; the flags matter only for the
    // registry lookup below.
    if (IClassFactory* f = registered_factory(clsid)) {
        HRESULT hr = f->QueryInterface(riid, object);
        f->Release();
        return hr;
    }
    if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::string key = "CLSID\\" + guid_to_string(clsid) + "\\InprocServer32";
    std::string path;
    if (!read_default(key, &path)) return inproc_server_key_exists(key) ? CO_E_DLLNOTFOUND : REGDB_E_CLASSNOTREG;
    if (path.empty()) return CO_E_DLLNOTFOUND;
    LPFNGETCLASSOBJECT entry = nullptr;
    HRESULT hr = server_entry(path, &entry);
    if (FAILED(hr)) return hr;
    return entry(clsid, riid, object);
}

LONG write_string(const std::string& subKey, const char* name, const std::string& value) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size counts the terminating zero, as REG_SZ data should.
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

LONG create_key(const std::string& subKey) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

bool delete_tree(const std::string& subKey) {
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, subKey.c_str());
    // A key that does not exist counts as deleted, so a first registration or a repeated removal
    // does not fail.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// The ProgID becomes a key directly under HKEY_CLASSES_ROOT and is later deleted as a whole tree.
// A backslash would address a nested key, and the name CLSID, in any case, would address the table
// of all classes. An empty ProgID passes and means none.
bool valid_prog_id(const std::string& progId) {
    return progId.find('\\') == std::string::npos && !equals_nocase(progId, std::string("CLSID"));
}

}  // namespace

// Adds the factory or replaces the one held for the same CLSID. The table's reference is taken up
// front and given back in the catch block if the list cannot grow.
HRESULT com_register_factory(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) return E_INVALIDARG;
    IClassFactory* replaced = nullptr;
    try {
        factory->AddRef();
        ComState& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        for (auto& f : s.factories) {
            if (f.clsid == clsid) {
                replaced = f.factory;
                f.factory = factory;
                break;
            }
        }
        if (!replaced) s.factories.push_back({clsid, factory});
    } catch (...) {
        factory->Release();
        return E_OUTOFMEMORY;
    }
    // Released after the lock is gone, since the last Release may run code that calls back into
    // COM. Registering the same factory twice also works: its count rises before it falls.
    if (replaced) replaced->Release();
    return S_OK;
}

// Affects only com_register_factory entries, not system classes. The entry is removed under the
// lock and released outside it; S_FALSE means there was none.
HRESULT com_revoke_factory(REFCLSID clsid) {
    IClassFactory* revoked = nullptr;
    {
        ComState& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        for (auto it = s.factories.begin(); it != s.factories.end(); ++it) {
            if (it->clsid == clsid) {
                revoked = it->factory;
                s.factories.erase(it);
                break;
            }
        }
    }
    if (!revoked) return S_FALSE;
    revoked->Release();
    return S_OK;
}

// Does not look for duplicates: the entry added first is the one found.
void com_add_system_class(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) return;
    factory->AddRef();
    ComState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.systemClasses.push_back({clsid, factory});
}

HRESULT com_register_inproc_server(REFCLSID clsid, const std::string& modulePath, const std::string& threadingModel,
                                   const std::string& progId, const std::string& description) {
    if (modulePath.empty() || !valid_prog_id(progId)) return E_INVALIDARG;
    try {
        const std::string clsidText = guid_to_string(clsid);
        const std::string classKey = "CLSID\\" + clsidText;
        // The class key is replaced whole, so nothing of an older registration lingers.
        if (!delete_tree(classKey)) return SELFREG_E_CLASS;
        // Without a description the key is created with no default value. Each later write runs
        // only if those before it succeeded.
        LONG rc = description.empty() ? create_key(classKey) : write_string(classKey, "", description);
        if (rc == ERROR_SUCCESS) rc = write_string(classKey + "\\InprocServer32", "", modulePath);
        if (rc == ERROR_SUCCESS && !threadingModel.empty())
            rc = write_string(classKey + "\\InprocServer32", "ThreadingModel", threadingModel);
        if (rc == ERROR_SUCCESS && !progId.empty()) {
            rc = write_string(classKey + "\\ProgID", "", progId);
            if (rc == ERROR_SUCCESS) rc = description.empty() ? create_key(progId) : write_string(progId, "", description);
            if (rc == ERROR_SUCCESS) rc = write_string(progId + "\\CLSID", "", clsidText);
        }
        return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT com_unregister_inproc_server(REFCLSID clsid, const std::string& progId) {
    if (!valid_prog_id(progId)) return E_INVALIDARG;
    try {
        const std::string clsidText = guid_to_string(clsid);
        bool ok = delete_tree("CLSID\\" + clsidText);
        if (!progId.empty()) {
            // The ProgID goes only when it still names this class.
            std::string named;
            // A ProgID whose CLSID value cannot be read is removed as well; one that names another
            // class is left alone. The deletion stands left of && so that it runs even if removing
            // the class key failed.
            if (!read_default(progId + "\\CLSID", &named) || equals_nocase(named, clsidText))
                ok = delete_tree(progId) && ok;
        }
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace plat

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Calls nest per thread: the first returns S_OK, further ones with the same model S_FALSE, and
// each of these needs its own CoUninitialize. A different model is refused without changing the
// count.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    DWORD model = (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    plat::ThreadCom& t = plat::t_com;
    if (t.count > 0 && t.model != model) return RPC_E_CHANGED_MODE;
    t.model = model;
    return ++t.count == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    plat::ThreadCom& t = plat::t_com;
    // Surplus calls have no effect. Registered factories and loaded modules stay even when the
    // count reaches zero.
    if (t.count > 0) --t.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (plat::t_com.count == 0) return CO_E_NOTINITIALIZED;
    // Building the registry key and caching modules can throw, and C++ exceptions must not cross a
    // COM call.
    try {
        return plat::class_object(clsid, clsContext, riid, object);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    // The check for an initialized thread comes with this call.
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // Guards against a server that reports success without delivering a factory.
    if (!factory) return E_UNEXPECTED;
    try {
        hr = factory->CreateInstance(outer, riid, object);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    // The created object holds its own references, so the factory is released whether creation
    // succeeded or not.
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    // The modules are asked without the lock held: DllCanUnloadNow may call back into COM.
    std::vector<HMODULE> loaded;
    {
        plat::ComState& s = plat::state();
        std::lock_guard<std::mutex> g(s.lock);
        for (const auto& m : s.servers) loaded.push_back(m.module);
    }
    for (HMODULE m : loaded) {
        auto canUnload = plat::proc_cast<LPFNCANUNLOADNOW>(GetProcAddress(m, "DllCanUnloadNow"));
        // A module that does not export DllCanUnloadNow stays loaded.
        if (!canUnload || canUnload() != S_OK) continue;
        // While the module was being asked, another thread may have removed its entry. Only the
        // thread that erases the entry frees the library, so the list's single reference is
        // dropped once.
        bool owned = false;
        {
            plat::ComState& s = plat::state();
            std::lock_guard<std::mutex> g(s.lock);
            for (auto it = s.servers.begin(); it != s.servers.end(); ++it) {
                if (it->module == m) {
                    s.servers.erase(it);
                    owned = true;
                    break;
                }
            }
        }
        if (owned) FreeLibrary(m);
    }
}

// A request for 0 bytes still yields a real block, so null means only that memory ran out.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    if (!block) return CoTaskMemAlloc(bytes);
    // Resizing to 0 frees the block and returns null. When realloc fails it also returns null, but
    // the old block then remains valid and still belongs to the caller.
    if (!bytes) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, bytes);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }
