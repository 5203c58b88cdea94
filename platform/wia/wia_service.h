// The WIA service's side of a minidriver's item tree: driver items (wiasCreateDrvItem,
// IWiaDrvItem) with their device-specific context, a property store per item (names,
// values, access flags and valid values), and the constants the two sides share.
//
// The context the service hands a minidriver for an item (pWiasContext) is the item's
// address as BYTE* (plat::wia_item_context); the wias* functions refuse any other value
// with E_INVALIDARG. An item holds its minidriver without a reference and calls its
// drvFreeDrvItemContext with the context when the item's last reference goes, so a
// minidriver outlives the items it created.
#pragma once

#include <string>
#include <vector>

#include "com/propvariant.h"
#include "wia/wia.h"
#include "win32/types.h"

// Item types, the flags of a driver item.
#define WiaItemTypeFree 0x00000000
#define WiaItemTypeImage 0x00000001
#define WiaItemTypeFile 0x00000002
#define WiaItemTypeFolder 0x00000004
#define WiaItemTypeRoot 0x00000008
#define WiaItemTypeAnalyze 0x00000010
#define WiaItemTypeAudio 0x00000020
#define WiaItemTypeDevice 0x00000040
#define WiaItemTypeDeleted 0x00000080
#define WiaItemTypeDisconnected 0x00000100

// Property access flags and the kind of their valid values.
#define WIA_PROP_READ 0x00000001
#define WIA_PROP_WRITE 0x00000002
#define WIA_PROP_RW (WIA_PROP_READ | WIA_PROP_WRITE)
#define WIA_PROP_SYNC_REQUIRED 0x00000004
#define WIA_PROP_NONE 0x00000008
#define WIA_PROP_RANGE 0x00000010
#define WIA_PROP_LIST 0x00000020
#define WIA_PROP_FLAG 0x00000040
#define WIA_PROP_CACHEABLE 0x00010000

typedef struct _WIA_PROPERTY_INFO {
    ULONG lAccessFlags;
    VARTYPE vt;
    union {
        struct {
            LONG Min;
            LONG Nom;
            LONG Max;
            LONG Inc;
        } Range;
        struct {
            double Min;
            double Nom;
            double Max;
            double Inc;
        } RangeFloat;
        struct {
            LONG cNumList;
            LONG Nom;
            BYTE* pList;
        } List;
        struct {
            LONG cNumList;
            double Nom;
            BYTE* pList;
        } ListFloat;
        struct {
            LONG cNumList;
            GUID Nom;
            GUID* pList;
        } ListGuid;
        struct {
            LONG Nom;
            LONG ValidBits;
        } Flag;
        struct {
            LONG Dummy;
        } None;
    } ValidVal;
} WIA_PROPERTY_INFO, *PWIA_PROPERTY_INFO;

struct _WIA_FORMAT_INFO {
    GUID guidFormatID;
    LONG lTymed;
};

// Property identifiers.
#define WIA_DPA_FIRMWARE_VERSION 1026
#define WIA_DPS_HORIZONTAL_BED_SIZE 3074
#define WIA_DPS_VERTICAL_BED_SIZE 3075
#define WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE 3076
#define WIA_DPS_VERTICAL_SHEET_FEED_SIZE 3077
#define WIA_DPS_SHEET_FEEDER_REGISTRATION 3078
#define WIA_DPS_HORIZONTAL_BED_REGISTRATION 3079
#define WIA_DPS_VERTICAL_BED_REGISTRATION 3080
#define WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES 3086
#define WIA_DPS_DOCUMENT_HANDLING_STATUS 3087
#define WIA_DPS_DOCUMENT_HANDLING_SELECT 3088
#define WIA_DPS_OPTICAL_XRES 3090
#define WIA_DPS_OPTICAL_YRES 3091
#define WIA_DPS_MAX_SCAN_TIME 3095
#define WIA_DPS_PAGES 3096
#define WIA_DPS_PREVIEW 3100
#define WIA_DPS_SHOW_PREVIEW_CONTROL 3103
#define WIA_IPA_ITEM_FLAGS 4101
#define WIA_IPA_ACCESS_RIGHTS 4102

// Values of those properties.
#define WIA_ITEM_READ 1
#define WIA_ITEM_WRITE 2
#define WIA_ITEM_RDWR (WIA_ITEM_READ | WIA_ITEM_WRITE)
#define FEEDER 0x001
#define FLATBED 0x002
#define DUPLEX 0x004
#define FRONT_FIRST 0x008
#define BACK_FIRST 0x010
#define FRONT_ONLY 0x020
#define BACK_ONLY 0x040
#define NEXT_PAGE 0x080
#define PREFEED 0x100
#define AUTO_ADVANCE 0x200
#define FEED_READY 0x01
#define FLAT_READY 0x02
#define DUP_READY 0x04
#define DETECT_SCAN 0x10
#define WIA_FINAL_SCAN 0
#define WIA_PREVIEW_SCAN 1
#define WIA_SHOW_PREVIEW_CONTROL 0
#define WIA_DONT_SHOW_PREVIEW_CONTROL 1
#define WIA_DATA_THRESHOLD 0
#define WIA_DATA_DITHER 1
#define WIA_DATA_GRAYSCALE 2
#define WIA_DATA_COLOR 3
#define WIA_INTENT_NONE 0x00000000
#define WIA_INTENT_IMAGE_TYPE_COLOR 0x00000001
#define WIA_INTENT_IMAGE_TYPE_GRAYSCALE 0x00000002
#define WIA_INTENT_IMAGE_TYPE_TEXT 0x00000004
#define WIA_INTENT_MINIMIZE_SIZE 0x00010000
#define WIA_INTENT_MAXIMIZE_QUALITY 0x00020000
#define WIA_COMPRESSION_NONE 0
#define TYMED_FILE 2
#define TYMED_CALLBACK 128
#define TYMED_MULTIPAGE_FILE 256
#define TYMED_MULTIPAGE_CALLBACK 512

// Results of the device.
#define WIA_ERROR_GENERAL_ERROR ((HRESULT)0x80210001L)
#define WIA_ERROR_PAPER_JAM ((HRESULT)0x80210002L)
#define WIA_ERROR_PAPER_EMPTY ((HRESULT)0x80210003L)
#define WIA_ERROR_PAPER_PROBLEM ((HRESULT)0x80210004L)
#define WIA_ERROR_OFFLINE ((HRESULT)0x80210005L)
#define WIA_ERROR_BUSY ((HRESULT)0x80210006L)
#define WIA_ERROR_WARMING_UP ((HRESULT)0x80210007L)
#define WIA_ERROR_USER_INTERVENTION ((HRESULT)0x80210008L)
#define WIA_ERROR_ITEM_DELETED ((HRESULT)0x80210009L)
#define WIA_ERROR_DEVICE_COMMUNICATION ((HRESULT)0x8021000AL)
#define WIA_ERROR_INVALID_COMMAND ((HRESULT)0x8021000BL)
#define WIA_ERROR_INCORRECT_HARDWARE_SETTING ((HRESULT)0x8021000CL)
#define WIA_ERROR_DEVICE_LOCKED ((HRESULT)0x8021000DL)
#define WIA_STATUS_END_OF_MEDIA ((HRESULT)0x00210001L)

// Image formats.
DEFINE_GUID(WiaImgFmt_MEMORYBMP, 0xB96B3CAA, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(WiaImgFmt_BMP, 0xB96B3CAB, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(WiaImgFmt_TIFF, 0xB96B3CB1, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);

// {1F02B5C5-B00C-11D2-A094-00C04F72DC3C}
DEFINE_GUID(IID_IWiaDrvItem, 0x1F02B5C5, 0xB00C, 0x11D2, 0xA0, 0x94, 0x00, 0xC0, 0x4F, 0x72, 0xDC, 0x3C);

class IWiaDrvItem : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** context) = 0;
    // New BSTRs the caller frees.
    virtual HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemName(BSTR* name) = 0;
    // Links this item as the last child of the folder; the folder holds a reference to it.
    virtual HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* folder) = 0;
    // Unlinks this item and everything below it from the tree, adding `reason` (such as
    // WiaItemTypeDisconnected) to their flags; each folder drops its references.
    virtual HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveItemFromFolder(LONG reason) = 0;
    // Searches the tree below this item by full name (S_FALSE when not found).
    virtual HRESULT STDMETHODCALLTYPE FindItemByName(LONG flags, BSTR fullName, IWiaDrvItem** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindChildItemByName(BSTR name, IWiaDrvItem** item) = 0;
    // The items returned carry a reference for the caller; S_FALSE when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE DumpItemData(BSTR* data) = 0;
};

// A new item with one reference for the caller and a zeroed context of contextSize bytes
// (its address in *context when asked for). E_INVALIDARG without names or out pointer.
HRESULT wiasCreateDrvItem(LONG flags, BSTR itemName, BSTR fullItemName, IWiaMiniDrv* driver, LONG contextSize,
                          BYTE** context, IWiaDrvItem** item);
// The driver item of a service context (no reference added).
HRESULT wiasGetDrvItem(BYTE* wiasContext, IWiaDrvItem** item);

// The item's property store. Names and attributes create a property that is not there.
HRESULT wiasSetItemPropNames(BYTE* wiasContext, LONG count, PROPID* ids, LPOLESTR* names);
HRESULT wiasWriteMultiple(BYTE* wiasContext, ULONG count, const PROPSPEC* specs, const PROPVARIANT* values);
// Copies of the values (the caller clears them); a property that is missing reads VT_EMPTY
// and makes the result S_FALSE. Old values are not kept: `oldValues` may be null.
HRESULT wiasReadMultiple(BYTE* wiasContext, ULONG count, const PROPSPEC* specs, PROPVARIANT* values,
                         PROPVARIANT* oldValues);
// Access flags, type and valid values; lists of VT_I4/VT_UI4/VT_INT/VT_UINT, VT_R4/VT_R8
// and VT_CLSID elements are copied (other list types: E_NOTIMPL).
HRESULT wiasSetItemPropAttribs(BYTE* wiasContext, LONG count, PROPSPEC* specs, PWIA_PROPERTY_INFO info);

namespace plat {

// The context the service hands a minidriver for the item.
inline BYTE* wia_item_context(IWiaDrvItem* item) { return reinterpret_cast<BYTE*>(item); }

// What the store holds for one property, as tests read it.
struct WiaItemProperty {
    PROPID id = 0;
    std::u16string name;
    PROPVARIANT value{};          // a copy
    bool hasInfo = false;
    WIA_PROPERTY_INFO info{};     // a list's pointer points into `list`
    std::vector<BYTE> list;
    WiaItemProperty() = default;
    ~WiaItemProperty() { PropVariantClear(&value); }
    WiaItemProperty(const WiaItemProperty&) = delete;
    WiaItemProperty& operator=(const WiaItemProperty&) = delete;
    // The list's elements as 32-bit integers (WIA_PROP_LIST of an integer type).
    std::vector<LONG> LongList() const;
};

// false when the context names no live item or the item has no such property.
bool wia_read_property(BYTE* wiasContext, PROPID id, WiaItemProperty* out);
// The item's property ids in ascending order.
std::vector<PROPID> wia_property_ids(BYTE* wiasContext);
// Items alive in the process.
size_t wia_live_item_count();

}  // namespace plat
