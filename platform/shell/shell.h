// The shell side of a property-sheet extension: the data object the shell hands over
// (with registered clipboard formats), the extension interfaces, menus, ShellExecute
// (recorded, never run), the token-membership test (settable) and file versions (from a
// table the tests fill). The WIA 2.0 client items are in wia/wia2.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/unknown.h"
#include "ui/ui.h"

typedef struct tagFORMATETC {
    WORD cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC, *LPFORMATETC;

typedef struct tagSTGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

#define TYMED_HGLOBAL 1
#define DVASPECT_CONTENT 1

UINT RegisterClipboardFormatA(LPCSTR name);
UINT RegisterClipboardFormatW(LPCWSTR name);
void ReleaseStgMedium(LPSTGMEDIUM medium);

// {0000010E-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IDataObject : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
};

typedef struct _ITEMIDLIST ITEMIDLIST;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

// {000214E8-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IShellExtInit, 0x000214E8, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IShellExtInit : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY key) = 0;
};

// {000214E9-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IShellPropSheetExt, 0x000214E9, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IShellPropSheetExt : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE AddPages(LPFNADDPROPSHEETPAGE add, LPARAM param) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReplacePage(UINT pageId, LPFNADDPROPSHEETPAGE replace, LPARAM param) = 0;
};

typedef struct _CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;  // a command offset in its low word when the high bits are 0
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
} CMINVOKECOMMANDINFO, *LPCMINVOKECOMMANDINFO;

#define GCS_VERBA 0x00000000
#define GCS_HELPTEXTA 0x00000001
#define GCS_VALIDATEA 0x00000002
#define GCS_VERBW 0x00000004
#define GCS_HELPTEXTW 0x00000005
#define GCS_VALIDATEW 0x00000006

// {000214E4-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IContextMenu, 0x000214E4, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
class IContextMenu : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId,
                                                       UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvokeCommand(LPCMINVOKECOMMANDINFO info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT kind, UINT* reserved, LPSTR name,
                                                       UINT nameMax) = 0;
};

// {DA319113-50EE-4C80-B460-57D005D44A2C}
DEFINE_GUID(IID_IWiaUIExtension, 0xDA319113, 0x50EE, 0x4C80, 0xB4, 0x60, 0x57, 0xD0, 0x05, 0xD4, 0x4A, 0x2C);
struct DEVICEDIALOGDATA;
class IWiaUIExtension : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE DeviceDialog(DEVICEDIALOGDATA* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceIcon(BSTR deviceId, HICON* icon, ULONG size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceBitmapLogo(BSTR deviceId, HBITMAP* bitmap, ULONG maxCx,
                                                          ULONG maxCy) = 0;
};

// Menus.
#define MF_STRING 0x0000
#define MF_BYPOSITION 0x0400
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// Security: the built-in Administrators group and the membership test.
typedef void* PSID;
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);
BOOL AllocateAndInitializeAdministratorsSid(PSID* sid);
void* FreeSid(PSID sid);

// File versions: the four parts of a file's version resource.
BOOL GetFileVersionA(LPCSTR path, WORD parts[4]);

namespace plat {

struct MenuItem {
    UINT_PTR id;
    std::string text;
};
std::vector<MenuItem> shell_menu_items(HMENU menu);
// Makes InsertMenu fail (for the failure path of a context menu).
void shell_set_menu_insert_failure(bool fail);

struct ShellExecuteRecord {
    HWND owner;
    std::string verb, file, parameters, directory;
    int show;
};
std::vector<ShellExecuteRecord> shell_executed();
void shell_clear_executed();

// CheckTokenMembership answers `member` for the Administrators group (default true).
void security_set_administrator(bool member);

// File versions by path (case-insensitive); a path not in the table has no version.
void file_version_set(const std::string& path, WORD a, WORD b, WORD c, WORD d);
void file_version_clear();

}  // namespace plat
