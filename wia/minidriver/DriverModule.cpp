/*
 * Connects COM to the scanner device class. The class-object export maps a class id to a model row
 * and returns a factory that holds the row; the factory stamps it on each new device before
 * initialising it. One interlocked count, raised by live factories and by LockServer among others,
 * decides whether the module may unload. The instance handle is stored on process attach, before
 * string loading needs it.
 */
#include "DriverModule.h"

#include <new>

#include "DriverBuild.h"
#include "WiaScannerDevice.h"
#include "sti/usd.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace wiadrv {

namespace {
HINSTANCE g_instance = nullptr;
LONG g_lockCount = 0;
}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }
void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }

// Exchanging 0 for 0 leaves the count as it is and returns it in one atomic read.
LONG ModuleLockCount() { return InterlockedCompareExchange(&g_lockCount, 0, 0); }
void ModuleLock() { InterlockedIncrement(&g_lockCount); }
void ModuleUnlock() { InterlockedDecrement(&g_lockCount); }

CWIAScannerDeviceClassFactory::CWIAScannerDeviceClassFactory(LONG modelIndex) : m_nModelIndex(modelIndex) {
    ModuleLock();
}

CWIAScannerDeviceClassFactory::~CWIAScannerDeviceClassFactory() { ModuleUnlock(); }

HRESULT STDMETHODCALLTYPE CWIAScannerDeviceClassFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CWIAScannerDeviceClassFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CWIAScannerDeviceClassFactory::Release() {
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE CWIAScannerDeviceClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                                        void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IStiUSD && riid != IID_IUnknown) return E_NOINTERFACE;
    // COM's aggregation rule: an outer object must ask for IUnknown, because it needs the inner
    // object's own non-delegating one.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* device = new (std::nothrow) CWIAScannerDevice(outer);
    if (!device) return E_OUTOFMEMORY;
    // Set before PrivateInitialize so that initialisation already sees the chosen model.
    device->m_nModelIndex = m_nModelIndex;
    const HRESULT init = device->PrivateInitialize();
    if (FAILED(init)) {
        device->NonDelegatingRelease();
        return init;
    }
    // The non-delegating calls act on the device itself; with an outer object the ordinary ones
    // would go to that object. The query takes the caller's reference, then the creation reference
    // is dropped, so a failed query leaves no device behind.
    const HRESULT hr = device->NonDelegatingQueryInterface(riid, object);
    device->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDeviceClassFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleLock();
    else
        ModuleUnlock();
    return S_OK;
}

BOOL ModuleDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleInstance(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_FAIL;
    const DriverBuild& build = ThisBuild();
    LONG row = 0;
    // Row 0 stands for "no match", so a usable class entry needs a non-zero row. The loop stops at
    // the first one found.
    for (int i = 0; i < build.classCount && !row; ++i)
        if (build.classes[i].clsid == clsid) row = build.classes[i].row;
    if (!row) return E_FAIL;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    // The factory starts with a count of 1, which becomes the caller's reference, so no AddRef
    // follows.
    auto* factory = new (std::nothrow) CWIAScannerDeviceClassFactory(row);
    if (!factory) return E_OUTOFMEMORY;
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace wiadrv

// The module's exports.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return wiadrv::ModuleDllMain(instance, reason, reserved);
}

extern "C" __attribute__((visibility("default"), alias("DllMain"))) BOOL DllEntryPoint(HINSTANCE instance,
                                                                                       DWORD reason,
                                                                                       LPVOID reserved);

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                            void** object) {
    return wiadrv::ModuleGetClassObject(clsid, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return wiadrv::ModuleCanUnloadNow(); }
