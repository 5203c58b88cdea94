/*
 * Serves an in-memory tree of WiaClientItem nodes through COM interfaces. wia2_add_device stores a
 * root under its device identifier and registers the device manager class. A client that creates
 * that class calls CreateDevice to get an item, and from there reaches children, the root and the
 * property storage. Item, Storage, OldItem and Enum are thin wrappers that share ownership of a
 * node, so a write through one wrapper shows in the others on that node. One mutex guards the
 * device table and the call counter, but not the nodes.
 */
#include "wia/wia2.h"

#include <mutex>

#include "com/com.h"

namespace plat {
namespace {

class Storage;

class Item : public RefCounted<IWiaItem2> {
public:
    explicit Item(std::shared_ptr<WiaClientItem> node) : node_(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override {
        if (!type) return E_INVALIDARG;
        *type = node_->type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRootItem(IWiaItem2** root) override;
    HRESULT STDMETHODCALLTYPE EnumChildItems(const GUID*, IEnumWiaItem2** items) override;
    std::shared_ptr<WiaClientItem> node_;
};

class Storage : public RefCounted<IWiaPropertyStorage> {
public:
    explicit Storage(std::shared_ptr<WiaClientItem> node) : node_(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IWiaPropertyStorage});
    }
    HRESULT STDMETHODCALLTYPE ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) override {
        if (!specs || !values) return E_INVALIDARG;
        if (FAILED(node_->readFailure)) return node_->readFailure;
        bool all = true;
        for (ULONG i = 0; i < count; ++i) {
            // Every slot is initialized before its lookup, so a property that isn't found leaves
            // an empty value the caller can still clear.
            PropVariantInit(&values[i]);
            if (specs[i].ulKind != PRSPEC_PROPID) {
                all = false;
                continue;
            }
            auto it = node_->properties.find(specs[i].propid);
            if (it == node_->properties.end()) {
                all = false;
                continue;
            }
            PropVariantCopy(&values[i], &it->second);
        }
        // S_FALSE marks a partial read: the found values are filled in and the others stay empty.
        return all ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                                            PROPID) override {
        if (!specs || !values) return E_INVALIDARG;
        if (FAILED(node_->writeFailure)) return node_->writeFailure;
        // Entries are stored one by one, so those before an unsupported spec kind remain written
        // when the call returns E_INVALIDARG.
        for (ULONG i = 0; i < count; ++i) {
            if (specs[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
            // A new identifier gets a zeroed entry, which is VT_EMPTY, so the clear below works
            // for new and existing properties alike.
            PROPVARIANT& v = node_->properties[specs[i].propid];
            PropVariantClear(&v);
            PropVariantCopy(&v, &values[i]);
        }
        return S_OK;
    }
    std::shared_ptr<WiaClientItem> node_;
};

class OldItem : public RefCounted<IWiaItem> {
public:
    explicit OldItem(std::shared_ptr<WiaClientItem> node) : node_(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IWiaItem});
    }
    HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override {
        if (!type) return E_INVALIDARG;
        *type = node_->type;
        return S_OK;
    }
    std::shared_ptr<WiaClientItem> node_;
};

class Enum : public RefCounted<IEnumWiaItem2> {
public:
    explicit Enum(std::shared_ptr<WiaClientItem> node) : node_(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IEnumWiaItem2});
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IWiaItem2** items, ULONG* fetched) override {
        if (!items) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && next_ < node_->children.size()) items[n++] = new Item(node_->children[next_++]);
        if (fetched) *fetched = n;
        // With three children and count 2, the first call yields two items and S_OK, the second
        // yields one and S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    std::shared_ptr<WiaClientItem> node_;
    // An index rather than an iterator, so it stays usable when children are appended between
    // calls.
    size_t next_ = 0;
};

HRESULT Item::QueryInterface(REFIID riid, void** object) {
    // The storage is a separate object with its own reference count, not another face of this
    // item. A null object pointer falls through to QueryThis.
    if (object && riid == IID_IWiaPropertyStorage) {
        if (node_->storageMissing) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IWiaPropertyStorage*>(new Storage(node_));
        return S_OK;
    }
    return QueryThis(riid, object, {IID_IWiaItem2});
}

struct Devices {
    std::mutex lock;
    std::map<std::u16string, std::shared_ptr<WiaClientItem>> roots;
    int calls = 0;
};
Devices& D() {
    static Devices d;
    return d;
}

// Finds the owning pointer for a raw node by comparing addresses. It takes the device lock for a
// parentless node, so the caller must not already hold that lock.
std::shared_ptr<WiaClientItem> share_of(WiaClientItem* node) {
    // A parent is reached through the devices' roots or the parent's own children list.
    if (!node) return nullptr;
    if (!node->parent) {
        std::lock_guard<std::mutex> g(D().lock);
        for (auto& r : D().roots)
            if (r.second.get() == node) return r.second;
        return nullptr;
    }
    for (auto& c : node->parent->children)
        if (c.get() == node) return c;
    return nullptr;
}

HRESULT Item::GetRootItem(IWiaItem2** root) {
    if (!root) return E_INVALIDARG;
    WiaClientItem* n = node_.get();
    while (n->parent) n = n->parent;
    // A root item uses its own share and works even when unregistered. From a child, the root must
    // still be in the device table, otherwise the call gives E_FAIL.
    auto shared = n == node_.get() ? node_ : share_of(n);
    if (!shared) return E_FAIL;
    *root = new Item(shared);
    return S_OK;
}

// The category is ignored, so children of every kind are enumerated.
HRESULT Item::EnumChildItems(const GUID*, IEnumWiaItem2** items) {
    if (!items) return E_INVALIDARG;
    *items = new Enum(node_);
    return S_OK;
}

class DevMgr : public RefCounted<IWiaDevMgr2> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IWiaDevMgr2});
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(LONG, BSTR deviceId, IWiaItem2** root) override {
        if (!deviceId || !root) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(D().lock);
        // Counted before the lookup, so requests for unknown devices count too, while null
        // arguments don't.
        ++D().calls;
        auto it = D().roots.find(std::u16string(deviceId, SysStringLen(deviceId)));
        if (it == D().roots.end()) return 0x80210006L;  // WIA_S_NO_DEVICE_AVAILABLE as an error
        *root = new Item(it->second);
        return S_OK;
    }
};

class DevMgrFactory : public RefCounted<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryThis(riid, object, {IID_IClassFactory});
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        DevMgr* m = new DevMgr;
        const HRESULT hr = m->QueryInterface(riid, object);
        // Drops the creation reference. After a failed query this destroys the manager; after a
        // successful one the caller's reference keeps it.
        m->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The static initializer runs once per process, so repeated calls register the class a single
// time.
void ensure_class() {
    static const bool once = [] {
        auto* f = new DevMgrFactory;
        com_add_system_class(CLSID_WiaDevMgr2, f);
        f->Release();
        return true;
    }();
    (void)once;
}

}  // namespace

WiaClientItem::~WiaClientItem() {
    for (auto& p : properties) PropVariantClear(&p.second);
}

std::shared_ptr<WiaClientItem> WiaClientItem::AddChild(LONG childType, const std::u16string& name) {
    auto c = std::make_shared<WiaClientItem>();
    c->type = childType;
    // The back pointer is raw because the parent already owns the child; a shared pointer here
    // would form a cycle and neither would be freed.
    c->parent = this;
    c->SetText(WIA_IPA_ITEM_NAME, name);
    children.push_back(c);
    return c;
}

void WiaClientItem::SetLong(PROPID id, LONG value) {
    PROPVARIANT& v = properties[id];
    // Clearing must come before vt changes, since the old type tells what to free, such as a
    // string.
    PropVariantClear(&v);
    v.vt = VT_I4;
    v.lVal = value;
}

void WiaClientItem::SetText(PROPID id, const std::u16string& text) {
    PROPVARIANT& v = properties[id];
    PropVariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
}

// Gives 0 both for a missing property and for one that isn't VT_I4, so a stored 0 can't be told
// apart.
LONG WiaClientItem::GetLong(PROPID id) const {
    auto it = properties.find(id);
    return it != properties.end() && it->second.vt == VT_I4 ? it->second.lVal : 0;
}

IWiaItem2* wia2_item(const std::shared_ptr<WiaClientItem>& item) { return item ? new Item(item) : nullptr; }
IWiaItem* wia1_item(const std::shared_ptr<WiaClientItem>& item) { return item ? new OldItem(item) : nullptr; }

void wia2_add_device(const std::u16string& deviceId, const std::shared_ptr<WiaClientItem>& root) {
    ensure_class();
    std::lock_guard<std::mutex> g(D().lock);
    // Replaces an earlier root with the same identifier. Items already handed out keep their
    // nodes, but children of the old tree no longer find their root.
    D().roots[deviceId] = root;
}

// Also resets the call counter; the class registration stays.
void wia2_clear_devices() {
    std::lock_guard<std::mutex> g(D().lock);
    D().roots.clear();
    D().calls = 0;
}

int wia2_create_device_calls() {
    std::lock_guard<std::mutex> g(D().lock);
    return D().calls;
}

}  // namespace plat
