/*
 * An in-process COM server with a single class. DllGetClassObject hands out a Factory, whose
 * CreateInstance makes Thing objects. Both types add to g_objects when built and subtract when
 * destroyed, LockServer moves g_locks, and DllCanUnloadNow answers from the two counters. The two
 * registration exports add and remove the class's entry under its class id and program id.
 */
#include <atomic>

#include "com/com.h"
#include "platmod_com.h"
#include "platmod_export.h"
#include "win32/module.h"

namespace {

std::atomic<int> g_objects{0};  // live things and class objects
std::atomic<int> g_locks{0};

class Thing final : public plat::RefCounted<IPlatModThing> {
public:
    Thing() : RefCounted(0) { ++g_objects; }
    ~Thing() { --g_objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IPlatModThing});
    }
    LONG STDMETHODCALLTYPE Value() override { return PLATMOD_THING_VALUE; }
};

class Factory final : public plat::RefCounted<IClassFactory> {
public:
    Factory() : RefCounted(0) { ++g_objects; }
    ~Factory() { --g_objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // The AddRef holds the new object across the query and the Release drops that hold. On
        // success the caller's reference from QueryInterface remains; when riid is refused, the
        // Release destroys the Thing, so nothing leaks.
        Thing* t = new Thing;
        t->AddRef();
        HRESULT hr = t->QueryInterface(riid, object);
        t->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};

std::string own_path() {
    // The address of own_path itself picks the module, so the result is this library's path and
    // not the host program's. The unchanged-refcount flag means no FreeLibrary is owed.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&own_path), &self))
        return std::string();
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(self, path, sizeof(path));
    // A truncated path is reported as n equal to the buffer size, so that counts as failure too.
    // The empty string makes DllRegisterServer return SELFREG_E_CLASS.
    return n && n < sizeof(path) ? std::string(path, n) : std::string();
}

}  // namespace

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_PlatModThing) return CLASS_E_CLASSNOTAVAILABLE;
    Factory* f = new Factory;
    f->AddRef();
    HRESULT hr = f->QueryInterface(riid, object);
    f->Release();
    return hr;
}

// A class object still held by a client counts in g_objects, so it keeps the module loaded just as
// a Thing does.
MODULE_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

MODULE_EXPORT HRESULT DllRegisterServer() {
    std::string path = own_path();
    if (path.empty()) return SELFREG_E_CLASS;
    return plat::com_register_inproc_server(CLSID_PlatModThing, path, "Both", PLATMOD_THING_PROGID, "PlatMod Thing");
}

MODULE_EXPORT HRESULT DllUnregisterServer() {
    return plat::com_unregister_inproc_server(CLSID_PlatModThing, PLATMOD_THING_PROGID);
}
