/*
 * Frees and deep-copies PROPVARIANTs. Both operations switch on vt to find which union member
 * holds an owned pointer, so a type that owns memory needs a case in each switch. BSTRs go through
 * the SysString functions and the other blocks through the COM task allocator, and the two
 * switches must agree on which.
 */
#include "com/propvariant.h"

#include <cstring>

#include "com/com.h"

namespace {

template <class T>
T* copy_block(const T* from, size_t count) {
    // Null stands both for an empty source and for a failed allocation, so callers look at the
    // source to tell them apart.
    if (!from || count == 0) return nullptr;
    auto* to = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    if (to) std::memcpy(to, from, count * sizeof(T));
    return to;
}

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_INVALIDARG;
    switch (value->vt) {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_CLSID:
        // The pointer members share one place in the union, so puuid reads whichever of the three
        // was stored.
        CoTaskMemFree(value->puuid);
        break;
    case VT_VECTOR | VT_I4:
    case VT_VECTOR | VT_UI4:
    case VT_VECTOR | VT_CLSID:
        CoTaskMemFree(value->cal.pElems);
        break;
    default:
        break;
    }
    *value = PROPVARIANT{};
    return S_OK;
}

HRESULT FreePropVariantArray(ULONG count, PROPVARIANT* values) {
    if (!values && count) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) PropVariantClear(&values[i]);
    return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* to, const PROPVARIANT* from) {
    if (!to || !from) return E_INVALIDARG;
    *to = *from;
    // The plain copy above left the target pointing at the source's blocks; each owning case below
    // replaces that pointer with a block of its own.
    bool ok = true;
    switch (from->vt) {
    case VT_BSTR:
        if (from->bstrVal) {
            // Copying by the stored length keeps zeros embedded in the BSTR.
            to->bstrVal = SysAllocStringLen(from->bstrVal, SysStringLen(from->bstrVal));
            ok = to->bstrVal != nullptr;
        }
        break;
    case VT_LPSTR:
        if (from->pszVal) {
            to->pszVal = copy_block(from->pszVal, std::strlen(from->pszVal) + 1);
            ok = to->pszVal != nullptr;
        }
        break;
    case VT_LPWSTR:
        if (from->pwszVal) {
            size_t n = 0;
            while (from->pwszVal[n]) ++n;
            to->pwszVal = copy_block(from->pwszVal, n + 1);
            ok = to->pwszVal != nullptr;
        }
        break;
    case VT_CLSID:
        if (from->puuid) {
            to->puuid = copy_block(from->puuid, 1);
            ok = to->puuid != nullptr;
        }
        break;
    case VT_VECTOR | VT_I4:
    case VT_VECTOR | VT_UI4:
        to->cal.pElems = copy_block(from->cal.pElems, from->cal.cElems);
        // An empty vector yields a null pElems, which is not a failure.
        ok = !from->cal.cElems || to->cal.pElems;
        break;
    case VT_VECTOR | VT_CLSID:
        to->cauuid.pElems = copy_block(from->cauuid.pElems, from->cauuid.cElems);
        ok = !from->cauuid.cElems || to->cauuid.pElems;
        break;
    default:
        break;
    }
    // Each case makes at most one block, so when that fails there is nothing to free before the
    // reset.
    if (!ok) {
        *to = PROPVARIANT{};
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
