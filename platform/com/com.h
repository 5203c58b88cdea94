// COM: per-thread initialisation, class objects and instances, task memory, and the class
// registration under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
//
// CoGetClassObject / CoCreateInstance look for the class's factory in this order: a factory
// registered in-process with plat::com_register_factory (tests), else the module named by
// the default value of HKCR\CLSID\{clsid}\InprocServer32, loaded with LoadLibraryEx, whose
// export "DllGetClassObject" is asked for the class object. A module loaded so stays loaded
// until CoFreeUnusedLibraries finds that its "DllCanUnloadNow" returns S_OK.
#pragma once

#include <string>

#include "com/guid.h"
#include "com/unknown.h"
#include "win32/types.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC_SERVER16 0x8
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

// Per thread: S_OK for the first call, S_FALSE for each further one (each needs its
// CoUninitialize), RPC_E_CHANGED_MODE (not counted) when the thread was initialised for
// the other concurrency model. CoInitialize is CoInitializeEx with COINIT_APARTMENTTHREADED.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// CO_E_NOTINITIALIZED on a thread that has not initialised COM; REGDB_E_CLASSNOTREG when
// the class is neither registered in-process nor in the registry (or only for contexts
// other than CLSCTX_INPROC_SERVER); CO_E_DLLNOTFOUND when its module does not load;
// CO_E_ERRORINDLL when the module has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object);
// Unloads the modules loaded for classes whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

namespace plat {

// Registers a class factory for the class in this process (it wins over the registry),
// replacing any registered before; the factory is AddRef'ed and released on revocation.
HRESULT com_register_factory(REFCLSID clsid, IClassFactory* factory);
// S_OK, or S_FALSE when nothing was registered for the class.
HRESULT com_revoke_factory(REFCLSID clsid);
// Classes the system provides to every process (the platform's own, such as the WIA
// service's log object): found after the in-process registrations and before the
// registry. The factory is AddRef'ed and kept for the life of the process.
void com_add_system_class(REFCLSID clsid, IClassFactory* factory);

// For a module's DllRegisterServer. Replaces the key HKCR\CLSID\{clsid} whole and writes:
//   HKCR\CLSID\{clsid}                   (default) = description, when given
//   HKCR\CLSID\{clsid}\InprocServer32    (default) = modulePath, ThreadingModel = threadingModel
//                                        (when given, e.g. "Apartment", "Both")
//   HKCR\CLSID\{clsid}\ProgID            (default) = progId                 } when a ProgID
//   HKCR\<progId>                        (default) = description            } is given
//   HKCR\<progId>\CLSID                  (default) = "{clsid}"              }
// All values are REG_SZ. modulePath is the module's path as GetModuleFileName gives it.
// S_OK, or SELFREG_E_CLASS when a key cannot be written.
HRESULT com_register_inproc_server(REFCLSID clsid, const std::string& modulePath,
                                   const std::string& threadingModel, const std::string& progId = std::string(),
                                   const std::string& description = std::string());
// For DllUnregisterServer: removes HKCR\CLSID\{clsid} and, when given, HKCR\<progId>.
// S_OK also when they were not there; SELFREG_E_CLASS when they cannot be removed.
HRESULT com_unregister_inproc_server(REFCLSID clsid, const std::string& progId = std::string());

}  // namespace plat
