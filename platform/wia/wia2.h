// WIA 2.0 client items as an application sees them: the device manager (a system class),
// items with their type, root, children and property storage, and the older item interface
// the shell may also hand over. The items here are the platform's own records that tests
// (or a WIA service stand-in) build per device identifier.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/propvariant.h"
#include "com/unknown.h"

// {B6C292BC-7C88-41EE-8B54-8EC92617E599}
DEFINE_GUID(CLSID_WiaDevMgr2, 0xB6C292BC, 0x7C88, 0x41EE, 0x8B, 0x54, 0x8E, 0xC9, 0x26, 0x17, 0xE5, 0x99);
// {79C07CF1-CBDD-41EE-8EC3-F00080CADA7A}
DEFINE_GUID(IID_IWiaDevMgr2, 0x79C07CF1, 0xCBDD, 0x41EE, 0x8E, 0xC3, 0xF0, 0x00, 0x80, 0xCA, 0xDA, 0x7A);
// {6CBA0075-1287-407D-9B77-CF0E030435CC}
DEFINE_GUID(IID_IWiaItem2, 0x6CBA0075, 0x1287, 0x407D, 0x9B, 0x77, 0xCF, 0x0E, 0x03, 0x04, 0x35, 0xCC);
// {4B551AEE-7B76-11D2-9C94-00C04F8E7B48}
DEFINE_GUID(IID_IWiaItem, 0x4B551AEE, 0x7B76, 0x11D2, 0x9C, 0x94, 0x00, 0xC0, 0x4F, 0x8E, 0x7B, 0x48);
// {98B5E8A0-29CC-491A-AAC0-E6DB4FDCCEB6}
DEFINE_GUID(IID_IWiaPropertyStorage, 0x98B5E8A0, 0x29CC, 0x491A, 0xAA, 0xC0, 0xE6, 0xDB, 0x4F, 0xDC, 0xCE, 0xB6);
// {59970AF4-CD0D-44D9-AB24-52295630E582}
DEFINE_GUID(IID_IEnumWiaItem2, 0x59970AF4, 0xCD0D, 0x44D9, 0xAB, 0x24, 0x52, 0x29, 0x56, 0x30, 0xE5, 0x82);

#define WIA_IPA_ITEM_NAME 4098
#define CLSCTX_LOCAL_SERVER 0x4

class IWiaPropertyStorage : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                                                    PROPID firstId) = 0;
};

class IWiaItem2;
class IEnumWiaItem2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IWiaItem2** items, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

class IWiaItem2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootItem(IWiaItem2** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumChildItems(const GUID* category, IEnumWiaItem2** items) = 0;
};

class IWiaItem : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) = 0;
};

class IWiaDevMgr2 : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(LONG flags, BSTR deviceId, IWiaItem2** root) = 0;
};

namespace plat {

// An item of a client tree: its type, its properties (by identifier) and its children.
struct WiaClientItem {
    LONG type = 0;
    std::map<PROPID, PROPVARIANT> properties;  // owned; cleared with the item
    std::vector<std::shared_ptr<WiaClientItem>> children;
    WiaClientItem* parent = nullptr;
    bool storageMissing = false;  // QueryInterface for the property storage fails
    HRESULT readFailure = S_OK;   // ReadMultiple answers this when set
    HRESULT writeFailure = S_OK;
    ~WiaClientItem();
    std::shared_ptr<WiaClientItem> AddChild(LONG childType, const std::u16string& name);
    void SetLong(PROPID id, LONG value);
    void SetText(PROPID id, const std::u16string& text);
    LONG GetLong(PROPID id) const;
};

// The item interface for a tree node (one reference for the caller).
IWiaItem2* wia2_item(const std::shared_ptr<WiaClientItem>& item);
// An older item interface for the same node.
IWiaItem* wia1_item(const std::shared_ptr<WiaClientItem>& item);

// The device manager's devices: CreateDevice of `deviceId` answers the tree's root.
void wia2_add_device(const std::u16string& deviceId, const std::shared_ptr<WiaClientItem>& root);
void wia2_clear_devices();
int wia2_create_device_calls();

}  // namespace plat
