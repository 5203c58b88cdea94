// The driver module: its instance handle, the module lock count that decides whether it
// may unload, the class factory and the entry points the module exports.
#pragma once

#include "com/unknown.h"
#include "win32/types.h"

namespace wiadrv {

HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Live device objects, live class objects and LockServer locks.
LONG ModuleLockCount();
void ModuleLock();
void ModuleUnlock();

class CWIAScannerDeviceClassFactory final : public IClassFactory {
public:
    explicit CWIAScannerDeviceClassFactory(LONG modelIndex);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    LONG ModelIndex() const { return m_nModelIndex; }

private:
    ~CWIAScannerDeviceClassFactory();
    LONG m_cRef = 1;
    LONG m_nModelIndex;
};

// What the exports do.
BOOL ModuleDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT ModuleCanUnloadNow();

}  // namespace wiadrv
