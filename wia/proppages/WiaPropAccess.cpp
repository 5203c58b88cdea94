/*
 * Keeps a reference to a root item and one to a chosen child, and reads or writes item properties
 * one at a time. AttachRoot comes first; SetFirstChild or FindFeeder then picks the child from the
 * root's children. Each access asks the item given by Target for its property storage, uses it for
 * one call and releases it. Fail keeps the result and a text for failed COM calls.
 */
#include "WiaPropAccess.h"

#include <cstring>

namespace proppages {

CWiaPropAccess::~CWiaPropAccess() {
    if (child_) child_->Release();
    if (root_) root_->Release();
}

HRESULT CWiaPropAccess::Fail(HRESULT hr, const char* text) {
    // A call can fall short with a success code, such as S_FALSE from Next at the end of the list;
    // that becomes E_FAIL so that callers see a failure.
    lastResult_ = FAILED(hr) ? hr : E_FAIL;
    lastError_ = text;
    return lastResult_;
}

void CWiaPropAccess::Clear() {
    if (child_) child_->Release();
    if (root_) root_->Release();
    child_ = nullptr;
    root_ = nullptr;
}

void CWiaPropAccess::AttachRoot(IWiaItem2* root) {
    // The new reference is taken first, so attaching the same root again cannot destroy it in
    // between. child_ is left as it was.
    if (root) root->AddRef();
    if (root_) root_->Release();
    root_ = root;
}

HRESULT CWiaPropAccess::SetFirstChild() {
    if (!root_) return E_FAIL;
    IEnumWiaItem2* items = nullptr;
    HRESULT hr = root_->EnumChildItems(nullptr, &items);
    if (FAILED(hr) || !items) return Fail(hr, "SetFirstChild, pIEnumWiaItem->Next failed");
    IWiaItem2* first = nullptr;
    ULONG fetched = 0;
    hr = items->Next(1, &first, &fetched);
    items->Release();
    if (hr != S_OK || fetched != 1 || !first) return Fail(hr, "SetFirstChild, pIEnumWiaItem->Next failed");
    // The old child is let go only once a new one is in hand, so a failure leaves it in place.
    // child_ takes over the reference from Next.
    if (child_) child_->Release();
    child_ = first;
    return S_OK;
}

HRESULT CWiaPropAccess::FindFeeder(PROPID selectionId) {
    if (!root_) return E_FAIL;
    IEnumWiaItem2* items = nullptr;
    HRESULT hr = root_->EnumChildItems(nullptr, &items);
    if (FAILED(hr) || !items) return Fail(hr, "SetFirstChild, pIEnumWiaItem->Next failed");
    IWiaItem2* named = nullptr;
    IWiaItem2* holder = nullptr;
    IWiaItem2* item = nullptr;
    ULONG fetched = 0;
    // An item named "Feeder" ends the search; the first other item that holds the property is only
    // a fallback. Each fetched item is either kept in one of the two or released at once, so no
    // reference is lost.
    while (!named && items->Next(1, &item, &fetched) == S_OK && fetched == 1 && item) {
        std::u16string name;
        if (SUCCEEDED(ReadStr(WIA_IPA_ITEM_NAME, &name, item)) && name == u"Feeder") {
            named = item;
        } else if (!holder && Holds(selectionId, item)) {
            holder = item;
        } else {
            item->Release();
        }
    }
    items->Release();
    IWiaItem2* found = named ? named : holder;
    if (named && holder) holder->Release();
    if (!found) return E_FAIL;
    if (child_) child_->Release();
    child_ = found;
    return S_OK;
}

bool CWiaPropAccess::Holds(PROPID id, IWiaItem2* item) {
    IWiaItem2* target = Target(item);
    if (!target) return false;
    IWiaPropertyStorage* storage = nullptr;
    if (FAILED(target->QueryInterface(IID_IWiaPropertyStorage, reinterpret_cast<void**>(&storage))) || !storage)
        return false;
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT v{};
    const HRESULT hr = storage->ReadMultiple(1, &spec, &v);
    storage->Release();
    // A missing property gives S_FALSE, which SUCCEEDED would accept, hence the exact test.
    // Absence is an ordinary answer here and is not passed to Fail.
    const bool held = hr == S_OK && v.vt != VT_EMPTY;
    PropVariantClear(&v);
    return held;
}

namespace {

PROPSPEC IdSpec(PROPID id) {
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    return spec;
}

HRESULT OpenStorage(IWiaItem2* target, IWiaPropertyStorage** storage) {
    return target->QueryInterface(IID_IWiaPropertyStorage, reinterpret_cast<void**>(storage));
}

}  // namespace

HRESULT CWiaPropAccess::ReadLong(PROPID id, LONG* value, IWiaItem2* item) {
    IWiaItem2* target = Target(item);
    if (!target || !value) return E_FAIL;
    IWiaPropertyStorage* storage = nullptr;
    HRESULT hr = OpenStorage(target, &storage);
    if (FAILED(hr) || !storage) return Fail(hr, "ReadLong, QI for IWiaProperyStorage failed");
    PROPSPEC spec = IdSpec(id);
    PROPVARIANT v{};
    hr = storage->ReadMultiple(1, &spec, &v);
    storage->Release();
    // A value of another type also counts as a failure, with `value` left untouched; Fail turns
    // its S_OK into E_FAIL.
    if (hr != S_OK || v.vt != VT_I4) {
        PropVariantClear(&v);
        return Fail(hr, "ReadLong, ReadPropLong() failed");
    }
    *value = v.lVal;
    return S_OK;
}

HRESULT CWiaPropAccess::WriteLong(PROPID id, LONG value, IWiaItem2* item) {
    IWiaItem2* target = Target(item);
    if (!target) return E_FAIL;
    IWiaPropertyStorage* storage = nullptr;
    HRESULT hr = OpenStorage(target, &storage);
    if (FAILED(hr) || !storage) return Fail(hr, "WriteLong, QI for IWiaProperyStorage failed");
    PROPSPEC spec = IdSpec(id);
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    hr = storage->WriteMultiple(1, &spec, &v, 2);
    storage->Release();
    if (FAILED(hr)) return Fail(hr, "WriteLong, WritePropLong() failed");
    return S_OK;
}

HRESULT CWiaPropAccess::ReadStr(PROPID id, std::u16string* value, IWiaItem2* item) {
    IWiaItem2* target = Target(item);
    if (!target || !value) return E_FAIL;
    IWiaPropertyStorage* storage = nullptr;
    HRESULT hr = OpenStorage(target, &storage);
    if (FAILED(hr) || !storage) return Fail(hr, "ReadStr, QI for IWiaProperyStorage failed");
    PROPSPEC spec = IdSpec(id);
    PROPVARIANT v{};
    hr = storage->ReadMultiple(1, &spec, &v);
    storage->Release();
    // Unlike in ReadLong, a missing property or one of another type is no failure: the caller gets
    // S_OK and an empty string.
    if (FAILED(hr)) return Fail(hr, "ReadStr, ReadPropStr() failed");
    *value = v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
    PropVariantClear(&v);
    return S_OK;
}

}  // namespace proppages
