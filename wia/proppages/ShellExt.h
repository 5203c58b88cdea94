// The module's two COM classes: the shell extension that adds the property pages and one
// context-menu command, and the scan-dialog extension that leaves the dialog to the system.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "wia/wia2.h"

namespace proppages {

// {E570B11B-383E-4278-85BF-2DAE21741630}
DEFINE_GUID(CLSID_WiaUIExtension, 0xE570B11B, 0x383E, 0x4278, 0x85, 0xBF, 0x2D, 0xAE, 0x21, 0x74, 0x16, 0x30);
// {320909AC-5EFF-4436-B2DD-503BA30076C7}
DEFINE_GUID(CLSID_ShellExt, 0x320909AC, 0x5EFF, 0x4436, 0xB2, 0xDD, 0x50, 0x3B, 0xA3, 0x00, 0x76, 0xC7);
// The system's imaging-device shell object.
// {C7F814B3-028C-49D2-B460-66904B86940E}
DEFINE_GUID(CLSID_ImagingDevices, 0xC7F814B3, 0x028C, 0x49D2, 0xB4, 0x60, 0x66, 0x90, 0x4B, 0x86, 0x94, 0x0E);

// The item names of a data object's "WIAItemNames" block of `units` wide characters.
std::vector<std::u16string> ItemNames(const char16_t* block, size_t units);

void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

class CShellExt : public IShellExtInit, public IShellPropSheetExt, public IContextMenu {
public:
    CShellExt();
    virtual ~CShellExt();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY key) override;
    HRESULT STDMETHODCALLTYPE AddPages(LPFNADDPROPSHEETPAGE add, LPARAM param) override;
    HRESULT STDMETHODCALLTYPE ReplacePage(UINT pageId, LPFNADDPROPSHEETPAGE replace, LPARAM param) override;
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(LPCMINVOKECOMMANDINFO info) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT kind, UINT* reserved, LPSTR name,
                                               UINT nameMax) override;

private:
    void ReleaseItems();
    // The page object goes with the page: the page deletes it when its dialog goes,
    // `release` when the page is never shown.
    bool AddPage(LPFNADDPROPSHEETPAGE add, LPARAM param, UINT templateId, DLGPROC proc, LPARAM pageParam,
                 void (*release)(LPARAM) = nullptr);

    std::atomic<ULONG> refs_{1};
    IWiaItem2* item2_ = nullptr;
    IWiaItem* item_ = nullptr;
    IWiaItem2* imageRoot_ = nullptr;
    UINT commandOffset_ = 0;
};

class CWiaUIExtension : public IWiaUIExtension {
public:
    CWiaUIExtension() { ModuleLock(); }
    virtual ~CWiaUIExtension() { ModuleUnlock(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE DeviceDialog(DEVICEDIALOGDATA*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceIcon(BSTR, HICON*, ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceBitmapLogo(BSTR, HBITMAP*, ULONG, ULONG) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> refs_{1};
};


}  // namespace proppages
