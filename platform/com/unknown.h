// IUnknown and IClassFactory: abstract classes whose virtual methods stand in the
// standard order, so a pointer to one is laid out as the COM interface is.
#pragma once

#include <atomic>
#include <initializer_list>

#include "com/guid.h"
#include "win32/errors.h"
#include "win32/types.h"

#define STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE
#define STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE

// {00000000-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000001-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

class IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

class IClassFactory : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

// The entry a COM module exports: the class factory (or another interface of the class
// object) for a class identifier.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID riid, void** object);
// S_OK when the module may be unloaded now.
typedef HRESULT (*LPFNCANUNLOADNOW)();

namespace plat {

// AddRef and Release over an atomic count for a class that implements one COM interface;
// the object deletes itself when the last reference goes. The count starts at `initial`
// (1 for an object handed out as it is built, 0 for one whose creator adds the first
// reference). QueryInterface stays with each class; QueryThis answers the common case.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    explicit RefCounted(ULONG initial = 1) : refs_(initial) {}
    virtual ~RefCounted() = default;

    // Hands out this interface, with a reference added, for IID_IUnknown and any of `iids`.
    HRESULT QueryThis(REFIID riid, void** object, std::initializer_list<GUID> iids = {}) {
        if (!object) return E_POINTER;
        bool known = riid == IID_IUnknown;
        for (const GUID& iid : iids) known = known || riid == iid;
        if (!known) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_;
};

}  // namespace plat
