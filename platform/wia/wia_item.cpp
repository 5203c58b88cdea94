// Driver items and their property stores.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "wia/wia_service.h"

namespace plat {
namespace {

// An entry can be created by a name, by attributes or by a value, so it may hold just one of
// these: value stays VT_EMPTY until the first write, and hasInfo says whether info is set.
struct Property {
    std::u16string name;
    PROPVARIANT value{};
    bool hasInfo = false;
    WIA_PROPERTY_INFO info{};
    std::vector<BYTE> list;  // a list's elements; info's list pointer is set on reading

    Property() = default;
    ~Property() { PropVariantClear(&value); }
    // The destructor frees what value owns, so a member-wise copy would have it freed twice.
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
};

class DrvItem;

// Every live item, and one lock for the trees and the stores (tree changes and property
// calls come from the service's threads and the minidriver's).
struct Registry {
    // Recursive because locked calls nest: wiasWriteMultiple holds it while Live takes it again,
    // and UnlinkItemTree calls itself on the children.
    std::recursive_mutex lock;
    std::set<DrvItem*> live;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives static destructors of callers
    return *r;
}

std::u16string text_of(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

BSTR bstr_of(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// A node of the item tree, and what stands behind a wiasContext: the service functions turn that
// pointer into an item with Live. A folder counts a reference on each child while a child keeps a
// bare pointer back, so the tree has no reference cycle.
class DrvItem final : public IWiaDrvItem {
public:
    // The item starts with one reference, the creator's. The context buffer is zeroed and never
    // resized, so the pointer from GetDeviceSpecContext stays put until the item is deleted.
    DrvItem(LONG flags, std::u16string name, std::u16string fullName, IWiaMiniDrv* driver, size_t contextSize)
        : flags_(flags), name_(std::move(name)), fullName_(std::move(fullName)), driver_(driver),
          context_(contextSize, 0) {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        r.live.insert(this);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IWiaDrvItem) return E_NOINTERFACE;
        *object = static_cast<IWiaDrvItem*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because Destroy deletes the object, after which refs_ can't be read.
        const LONG n = --refs_;
        if (n == 0) Destroy();
        return static_cast<ULONG>(n < 0 ? 0 : n);
    }

    HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* flags) override {
        if (!flags) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        *flags = flags_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** context) override {
        if (!context) return E_INVALIDARG;
        *context = context_.empty() ? nullptr : context_.data();
        return context_.empty() ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = bstr_of(fullName_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetItemName(BSTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = bstr_of(name_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* folder) override {
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        DrvItem* parent = Live(folder);
        if (!parent || parent == this) return E_INVALIDARG;
        if (!(parent->flags_ & WiaItemTypeFolder)) return E_INVALIDARG;
        if (parent_) return E_FAIL;  // already in a folder
        // Climbs from the folder to its root. With B inside A, adding A to B visits B, then A, and
        // stops there. Such a loop would make Find and UnlinkItemTree recurse without end.
        for (DrvItem* p = parent; p; p = p->parent_)
            if (p == this) return E_INVALIDARG;  // would make a loop
        parent_ = parent;
        parent->children_.push_back(this);
        AddRef();  // the folder's reference
        return S_OK;
    }
    // Unlinks from the leaves up. Each child's own call ends in Detach, which removes it from
    // children_, and that ends the loop: for a folder with A and B, B goes first, then A, then the
    // folder. An item without a parent also gets S_OK.
    HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG reason) override {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        AddRef();  // stays alive until the unlinking is done
        while (!children_.empty()) children_.back()->UnlinkItemTree(reason);
        flags_ |= reason;
        Detach();
        Release();
        return S_OK;
    }
    // Takes the item out with its own children still attached, unlike UnlinkItemTree.
    HRESULT STDMETHODCALLTYPE RemoveItemFromFolder(LONG reason) override {
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        if (!parent_) return E_FAIL;
        // Detach drops the folder's reference, which may be the last. This extra one puts off
        // deletion to the Release below, after which no member is touched.
        AddRef();
        flags_ |= reason;
        Detach();
        Release();
        return S_OK;
    }
    // Searches this item and what is below it. No match is S_FALSE, which SUCCEEDED lets through,
    // so callers must compare with S_OK.
    HRESULT STDMETHODCALLTYPE FindItemByName(LONG, BSTR fullName, IWiaDrvItem** item) override {
        if (!item) return E_INVALIDARG;
        *item = nullptr;
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        DrvItem* found = Find(text_of(fullName));
        if (!found) return S_FALSE;
        found->AddRef();
        *item = found;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindChildItemByName(BSTR name, IWiaDrvItem** item) override {
        if (!item) return E_INVALIDARG;
        *item = nullptr;
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        const std::u16string wanted = text_of(name);
        for (DrvItem* c : children_) {
            if (c->name_ == wanted) {
                c->AddRef();
                *item = c;
                return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** parent) override { return Hand(parent, parent_); }
    HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** child) override {
        // Held across Hand so that the child can't go away between being picked and being counted.
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        return Hand(child, children_.empty() ? nullptr : children_.front());
    }
    HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** sibling) override {
        std::lock_guard<std::recursive_mutex> g(registry().lock);
        DrvItem* next = nullptr;
        // Siblings follow the order of AddItemToFolder. The last child, and an item in no folder,
        // end in S_FALSE.
        if (parent_) {
            auto& s = parent_->children_;
            auto it = std::find(s.begin(), s.end(), this);
            if (it != s.end() && ++it != s.end()) next = *it;
        }
        return Hand(sibling, next);
    }
    HRESULT STDMETHODCALLTYPE DumpItemData(BSTR* data) override {
        if (!data) return E_INVALIDARG;
        *data = bstr_of(fullName_);
        return *data ? S_OK : E_OUTOFMEMORY;
    }

    // A live item, or null for anything else.
    static DrvItem* Live(const void* p) {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        // The address is compared and not dereferenced, so p may be a pointer to something that is
        // no item. An IWiaDrvItem pointer matches too, because that interface is the sole base and
        // shares the object's address.
        auto it = r.live.find(static_cast<DrvItem*>(const_cast<void*>(p)));
        return it == r.live.end() ? nullptr : *it;
    }

    // Used under the registry lock. Map entries don't move, so a pointer from Lookup outlasts
    // later insertions.
    std::map<PROPID, Property> properties;

    // The property a spec names; a name-spec finds the id registered with that name.
    Property* Lookup(const PROPSPEC& spec, PROPID* id) {
        // The id is filled in even when the property is missing; wiasWriteMultiple and
        // wiasSetItemPropAttribs use it to create the entry. An unknown name gives no id, so they
        // refuse it.
        if (spec.ulKind == PRSPEC_PROPID) {
            *id = spec.propid;
            auto it = properties.find(spec.propid);
            return it == properties.end() ? nullptr : &it->second;
        }
        if (spec.ulKind != PRSPEC_LPWSTR || !spec.lpwstr) return nullptr;
        const std::u16string wanted(spec.lpwstr);
        for (auto& p : properties) {
            if (p.second.name == wanted) {
                *id = p.first;
                return &p.second;
            }
        }
        return nullptr;
    }

private:
    ~DrvItem() = default;

    // Runs once the count reaches zero. The item leaves the registry first, so Live stops finding
    // it before anything is torn down.
    void Destroy() {
        {
            Registry& r = registry();
            std::lock_guard<std::recursive_mutex> g(r.lock);
            r.live.erase(this);
            // A folder that goes lets go of what it holds.
            std::vector<DrvItem*> children;
            children.swap(children_);
            // A child may outlive this folder if someone else holds it, so its parent pointer is
            // cleared before its reference goes.
            for (DrvItem* c : children) {
                c->parent_ = nullptr;
                c->Release();
            }
        }
        // The driver still gets the context bytes here, to free whatever it hung on them; the
        // buffer itself goes with the item.
        if (driver_ && !context_.empty()) {
            LONG devErr = 0;
            driver_->drvFreeDrvItemContext(0, context_.data(), &devErr);
        }
        delete this;
    }

    // Out of the parent's children; the parent's reference goes.
    void Detach() {
        DrvItem* parent = parent_;
        if (!parent) return;
        auto& s = parent->children_;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
        // Cleared first, because the Release may delete this item.
        parent_ = nullptr;
        Release();
    }

    DrvItem* Find(const std::u16string& fullName) {
        if (fullName_ == fullName) return this;
        for (DrvItem* c : children_)
            if (DrvItem* f = c->Find(fullName)) return f;
        return nullptr;
    }

    // Gives the caller a counted item, or null with S_FALSE. wiasGetRootItem relies on that
    // S_FALSE to know it has reached the top.
    static HRESULT Hand(IWiaDrvItem** out, DrvItem* item) {
        if (!out) return E_INVALIDARG;
        *out = item;
        if (!item) return S_FALSE;
        item->AddRef();
        return S_OK;
    }

    std::atomic<LONG> refs_{1};
    LONG flags_;
    std::u16string name_;
    std::u16string fullName_;
    IWiaMiniDrv* driver_;  // not counted: the minidriver owns its tree
    std::vector<BYTE> context_;
    DrvItem* parent_ = nullptr;
    std::vector<DrvItem*> children_;  // each counted
};

// Bytes per element, used to copy a caller's list: five VT_I4 values are 20 bytes. Zero marks a
// type without list support and becomes E_NOTIMPL in wiasSetItemPropAttribs.
size_t list_element_size(VARTYPE vt) {
    switch (vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return sizeof(LONG);
    case VT_R4:
    case VT_R8:
        return sizeof(double);
    case VT_CLSID:
        return sizeof(GUID);
    default:
        return 0;
    }
}

// Where the list of valid values sits depends on the element type.
const BYTE* list_pointer(const WIA_PROPERTY_INFO& info) {
    switch (info.vt) {
    case VT_CLSID:
        return reinterpret_cast<const BYTE*>(info.ValidVal.ListGuid.pList);
    case VT_R4:
    case VT_R8:
        return info.ValidVal.ListFloat.pList;
    default:
        return info.ValidVal.List.pList;
    }
}

// Must pick the same union member per type as list_pointer; the count and nominal value stay as
// they are.
void set_list_pointer(WIA_PROPERTY_INFO* info, BYTE* list) {
    switch (info->vt) {
    case VT_CLSID:
        info->ValidVal.ListGuid.pList = reinterpret_cast<GUID*>(list);
        break;
    case VT_R4:
    case VT_R8:
        info->ValidVal.ListFloat.pList = list;
        break;
    default:
        info->ValidVal.List.pList = list;
        break;
    }
}

}  // namespace

std::vector<LONG> WiaItemProperty::LongList() const {
    // Leftover bytes are dropped: 10 bytes give 2 values. The element type isn't looked at, so the
    // result makes sense only for the four-byte integer types.
    std::vector<LONG> out(list.size() / sizeof(LONG));
    if (!out.empty()) std::memcpy(out.data(), list.data(), out.size() * sizeof(LONG));
    return out;
}

bool wia_read_property(BYTE* wiasContext, PROPID id, WiaItemProperty* out) {
    if (!out) return false;
    std::lock_guard<std::recursive_mutex> g(registry().lock);
    DrvItem* item = DrvItem::Live(wiasContext);
    if (!item) return false;
    auto it = item->properties.find(id);
    if (it == item->properties.end()) return false;
    const Property& p = it->second;
    out->id = id;
    out->name = p.name;
    PropVariantClear(&out->value);
    PropVariantCopy(&out->value, &p.value);
    out->hasInfo = p.hasInfo;
    out->info = p.info;
    out->list = p.list;
    // The stored info has a null list pointer, so it is pointed at the list just copied. It stays
    // good only as long as out->list isn't changed.
    if (p.hasInfo && (p.info.lAccessFlags & WIA_PROP_LIST)) set_list_pointer(&out->info, out->list.data());
    return true;
}

std::vector<PROPID> wia_property_ids(BYTE* wiasContext) {
    std::vector<PROPID> ids;
    std::lock_guard<std::recursive_mutex> g(registry().lock);
    if (DrvItem* item = DrvItem::Live(wiasContext))
        for (const auto& p : item->properties) ids.push_back(p.first);
    return ids;
}

size_t wia_live_item_count() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    return r.live.size();
}

}  // namespace plat

using plat::DrvItem;

// The caller owns the one reference, and the item is in no tree until AddItemToFolder. The driver
// isn't counted, so it must outlive the item.
HRESULT wiasCreateDrvItem(LONG flags, BSTR itemName, BSTR fullItemName, IWiaMiniDrv* driver, LONG contextSize,
                          BYTE** context, IWiaDrvItem** item) {
    if (context) *context = nullptr;
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    if (!itemName || !fullItemName || contextSize < 0) return E_INVALIDARG;
    auto* created = new (std::nothrow) DrvItem(flags, plat::text_of(itemName), plat::text_of(fullItemName), driver,
                                               static_cast<size_t>(contextSize));
    if (!created) return E_OUTOFMEMORY;
    if (context) created->GetDeviceSpecContext(context);
    *item = created;
    return S_OK;
}

// Lends the pointer without adding a reference. A caller that keeps it calls AddRef, as
// wiasGetRootItem does.
HRESULT wiasGetDrvItem(BYTE* wiasContext, IWiaDrvItem** item) {
    if (!item) return E_INVALIDARG;
    *item = DrvItem::Live(wiasContext);
    return *item ? S_OK : E_INVALIDARG;
}

HRESULT wiasSetItemPropNames(BYTE* wiasContext, LONG count, PROPID* ids, LPOLESTR* names) {
    std::lock_guard<std::recursive_mutex> g(plat::registry().lock);
    DrvItem* item = DrvItem::Live(wiasContext);
    if (!item || count < 0 || (count && (!ids || !names))) return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) item->properties[ids[i]].name = plat::text_of(names[i]);
    return S_OK;
}

HRESULT wiasWriteMultiple(BYTE* wiasContext, ULONG count, const PROPSPEC* specs, const PROPVARIANT* values) {
    std::lock_guard<std::recursive_mutex> g(plat::registry().lock);
    DrvItem* item = DrvItem::Live(wiasContext);
    if (!item || (count && (!specs || !values))) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        PROPID id = 0;
        plat::Property* p = item->Lookup(specs[i], &id);
        if (!p) {
            if (specs[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
            p = &item->properties[id];
        }
        // Copied before the old value is cleared, so a failed copy leaves that value in place,
        // while earlier entries stay written. Nothing is checked against the valid values here;
        // wiasValidateItemProperties does that.
        PROPVARIANT copy;
        const HRESULT hr = PropVariantCopy(&copy, &values[i]);
        if (FAILED(hr)) return hr;
        PropVariantClear(&p->value);
        p->value = copy;
    }
    return S_OK;
}

HRESULT wiasReadMultiple(BYTE* wiasContext, ULONG count, const PROPSPEC* specs, PROPVARIANT* values,
                         PROPVARIANT*) {
    std::lock_guard<std::recursive_mutex> g(plat::registry().lock);
    DrvItem* item = DrvItem::Live(wiasContext);
    if (!item || (count && (!specs || !values))) return E_INVALIDARG;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        PROPID id = 0;
        plat::Property* p = item->Lookup(specs[i], &id);
        // Set before the missing case, so an unknown property reads as VT_EMPTY. It turns the
        // result into S_FALSE while the rest are still read.
        PropVariantInit(&values[i]);
        if (!p) {
            result = S_FALSE;
            continue;
        }
        const HRESULT hr = PropVariantCopy(&values[i], &p->value);
        if (FAILED(hr)) {
            // Frees the i values already copied, so on failure the caller has none of them to
            // free.
            FreePropVariantArray(i, values);
            return hr;
        }
    }
    return result;
}

HRESULT wiasSetItemPropAttribs(BYTE* wiasContext, LONG count, PROPSPEC* specs, PWIA_PROPERTY_INFO info) {
    std::lock_guard<std::recursive_mutex> g(plat::registry().lock);
    DrvItem* item = DrvItem::Live(wiasContext);
    if (!item || count < 0 || (count && (!specs || !info))) return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) {
        const WIA_PROPERTY_INFO& in = info[i];
        // The list is copied before the entry is looked up or created, so a bad list leaves this
        // property alone; earlier ones in the call keep their new attributes.
        std::vector<BYTE> list;
        if (in.lAccessFlags & WIA_PROP_LIST) {
            const size_t size = plat::list_element_size(in.vt);
            if (!size) return E_NOTIMPL;
            const LONG n = in.ValidVal.List.cNumList;
            const BYTE* from = plat::list_pointer(in);
            if (n < 0 || (n && !from)) return E_INVALIDARG;
            list.assign(from, from + size_t(n) * size);
        }
        PROPID id = 0;
        plat::Property* p = item->Lookup(specs[i], &id);
        if (!p) {
            if (specs[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
            p = &item->properties[id];
        }
        p->hasInfo = true;
        p->info = in;
        // The old list leaves with the local. Without WIA_PROP_LIST the local is empty, so
        // switching to a range or flags drops a stored list.
        p->list.swap(list);
        if (in.lAccessFlags & WIA_PROP_LIST) plat::set_list_pointer(&p->info, nullptr);  // the copy is in `list`
    }
    return S_OK;
}
