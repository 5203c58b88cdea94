// Property contexts, checks against valid values, scan-area and format updates, single
// values, image information and page output: all through the item stores' own calls.
#include "wia/wia_props.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "win32/files.h"

namespace {

PROPSPEC Spec(PROPID id) {
    PROPSPEC s{};
    s.ulKind = PRSPEC_PROPID;
    s.propid = id;
    return s;
}

// An empty context may have null arrays, which is how wiasFreePropContext leaves it and how
// wiasSetPropChanged can start filling it.
bool ContextOk(const WIA_PROPERTY_CONTEXT* c) { return c && (c->cProps == 0 || (c->pProps && c->pChanged)); }

LONG Find(const WIA_PROPERTY_CONTEXT* c, PROPID id) {
    for (ULONG i = 0; i < c->cProps; ++i)
        if (c->pProps[i] == id) return static_cast<LONG>(i);
    return -1;
}

// The four types share the same 32 bits, so a VT_UI4 of 0xFFFFFFFF comes out as -1 and is compared
// as such. Other types, VT_EMPTY included, leave out untouched.
bool LongOf(const PROPVARIANT& v, LONG* out) {
    switch (v.vt) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        *out = v.lVal;
        return true;
    default:
        return false;
    }
}

// One value against the property's valid values.
bool ValueIsValid(const plat::WiaItemProperty& p) {
    if (!p.hasInfo) return true;
    const WIA_PROPERTY_INFO& info = p.info;
    if (p.value.vt == VT_CLSID) {
        if (!(info.lAccessFlags & WIA_PROP_LIST)) return true;
        if (!p.value.puuid) return false;
        // The list is raw bytes, so elements are compared in place at i * 16.
        const size_t n = p.list.size() / sizeof(GUID);
        for (size_t i = 0; i < n; ++i)
            if (std::memcmp(p.list.data() + i * sizeof(GUID), p.value.puuid, sizeof(GUID)) == 0) return true;
        return false;
    }
    LONG v = 0;
    // A value that isn't a 32-bit integer, such as a string, passes only when no range, list or
    // flag mask applies to it.
    if (!LongOf(p.value, &v)) return !(info.lAccessFlags & (WIA_PROP_RANGE | WIA_PROP_LIST | WIA_PROP_FLAG));
    if (info.lAccessFlags & WIA_PROP_RANGE) {
        const auto& r = info.ValidVal.Range;
        if (v < r.Min || v > r.Max) return false;
        // Inc counts from Min, not from zero: with Min 1 and Inc 3, 7 passes (6 % 3 is 0) and 8
        // doesn't. Subtracting in long long avoids overflow when Min is far below zero. An Inc of
        // 0 or less allows every value in the range.
        return r.Inc <= 0 || (static_cast<long long>(v) - r.Min) % r.Inc == 0;
    }
    if (info.lAccessFlags & WIA_PROP_LIST) {
        for (LONG e : p.LongList())
            if (e == v) return true;
        return false;
    }
    // Any bit outside the mask fails: with ValidBits 5, 4 passes and 2 doesn't.
    if (info.lAccessFlags & WIA_PROP_FLAG) return (v & ~info.ValidVal.Flag.ValidBits) == 0;
    return true;
}

// Turns the property's valid values into a range and leaves its value alone. The property must
// already be in the store. Because WIA_PROP_LIST is cleared, wiasSetItemPropAttribs drops an old
// list too.
HRESULT WriteRange(BYTE* item, PROPID id, LONG min, LONG nom, LONG max, LONG step) {
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(item, id, &p)) return E_INVALIDARG;
    WIA_PROPERTY_INFO info = p.hasInfo ? p.info : WIA_PROPERTY_INFO{};
    if (!p.hasInfo) info.vt = VT_I4;
    info.lAccessFlags = (info.lAccessFlags & ~(WIA_PROP_LIST | WIA_PROP_FLAG | WIA_PROP_NONE)) | WIA_PROP_RANGE;
    info.ValidVal.Range.Min = min;
    info.ValidVal.Range.Nom = nom;
    info.ValidVal.Range.Max = max;
    info.ValidVal.Range.Inc = step;
    PROPSPEC s = Spec(id);
    return wiasSetItemPropAttribs(item, 1, &s, &info);
}

std::mutex& PagesLock() {
    static std::mutex m;
    return m;
}

std::vector<std::vector<BYTE>>& Pages() {
    static auto* pages = new std::vector<std::vector<BYTE>>;
    return *pages;
}

}  // namespace

// Ids from the specs are marked as changed, ids from pProps as unchanged. An id in both stays
// changed: specs {A} with props {A, B} give A TRUE and B FALSE. The context is overwritten without
// freeing, so one in use must go through wiasFreePropContext first.
HRESULT wiasCreatePropContext(ULONG cPropSpec, const PROPSPEC* pPropSpec, ULONG cProps, const PROPID* pProps,
                              WIA_PROPERTY_CONTEXT* context) {
    if (!context) return E_INVALIDARG;
    *context = WIA_PROPERTY_CONTEXT{};
    if ((cPropSpec && !pPropSpec) || (cProps && !pProps)) return E_INVALIDARG;
    for (ULONG i = 0; i < cPropSpec; ++i)
        if (pPropSpec[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
    const size_t n = size_t(cPropSpec) + cProps;
    context->pProps = new (std::nothrow) PROPID[n ? n : 1];
    context->pChanged = new (std::nothrow) BOOL[n ? n : 1];
    if (!context->pProps || !context->pChanged) {
        wiasFreePropContext(context);
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < cPropSpec; ++i) wiasSetPropChanged(pPropSpec[i].propid, context, TRUE);
    for (ULONG i = 0; i < cProps; ++i)
        if (Find(context, pProps[i]) < 0) wiasSetPropChanged(pProps[i], context, FALSE);
    return S_OK;
}

// The reset makes a second call a no-op, since deleting null does nothing.
HRESULT wiasFreePropContext(WIA_PROPERTY_CONTEXT* context) {
    if (!context) return E_INVALIDARG;
    delete[] context->pProps;
    delete[] context->pChanged;
    *context = WIA_PROPERTY_CONTEXT{};
    return S_OK;
}

HRESULT wiasIsPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL* changed) {
    if (!ContextOk(context) || !changed) return E_INVALIDARG;
    const LONG i = Find(context, id);
    // An id outside the context is an error here, while wiasGetChangedValueLong takes it as
    // unchanged.
    if (i < 0) return E_INVALIDARG;
    *changed = context->pChanged[i];
    return S_OK;
}

HRESULT wiasSetPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL changed) {
    if (!ContextOk(context)) return E_INVALIDARG;
    LONG i = Find(context, id);
    if (i < 0) {
        // Grows by one; the arrays are the context's own.
        const ULONG n = context->cProps + 1;
        // The new arrays are filled before the old ones go, so running out of memory leaves the
        // context as it was.
        auto* ids = new (std::nothrow) PROPID[n];
        auto* flags = new (std::nothrow) BOOL[n];
        if (!ids || !flags) {
            delete[] ids;
            delete[] flags;
            return E_OUTOFMEMORY;
        }
        if (context->cProps) {
            std::copy(context->pProps, context->pProps + context->cProps, ids);
            std::copy(context->pChanged, context->pChanged + context->cProps, flags);
        }
        delete[] context->pProps;
        delete[] context->pChanged;
        context->pProps = ids;
        context->pChanged = flags;
        i = static_cast<LONG>(context->cProps);
        context->pProps[i] = id;
        context->cProps = n;
    }
    context->pChanged[i] = changed ? TRUE : FALSE;
    return S_OK;
}

// Reads the stored number and whether the context marks it as changed. Old gets the same number as
// Current, so the change shows only in bChanged.
HRESULT wiasGetChangedValueLong(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation, PROPID id,
                                WIAS_CHANGED_VALUE_INFO* info) {
    if (!ContextOk(context) || !info) return E_INVALIDARG;
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(wiasContext, id, &p)) return E_INVALIDARG;
    LONG v = 0;
    if (!LongOf(p.value, &v)) return DISP_E_TYPEMISMATCH;
    const LONG i = Find(context, id);
    info->bChanged = i >= 0 && context->pChanged[i];
    info->vt = VT_I4;
    info->Current.lVal = v;
    info->Old.lVal = v;
    // Only a changed value is checked. info is already filled in when the check fails.
    if (info->bChanged && !noValidation && !ValueIsValid(p)) return E_INVALIDARG;
    return S_OK;
}

HRESULT wiasValidateItemProperties(BYTE* wiasContext, ULONG count, const PROPSPEC* specs) {
    if (count && !specs) return E_INVALIDARG;
    IWiaDrvItem* item = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item))) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (specs[i].ulKind != PRSPEC_PROPID) return E_INVALIDARG;
        plat::WiaItemProperty p;
        if (!plat::wia_read_property(wiasContext, specs[i].propid, &p)) return E_INVALIDARG;
        if (!ValueIsValid(p)) return E_INVALIDARG;
    }
    return S_OK;
}

// Refits the stored scan rectangle to an area of width by height thousandths of an inch. At 300
// dpi a width of 8500 gives 8500 * 300 / 1000 = 2550 pixels. The ranges and then the four values
// are written back; a failure on the way leaves the earlier writes in place.
HRESULT wiasUpdateScanRect(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, LONG width, LONG height) {
    if (!ContextOk(context) || width <= 0 || height <= 0) return E_INVALIDARG;
    LONG xres = 0, yres = 0, xpos = 0, ypos = 0, xext = 0, yext = 0;
    HRESULT hr = S_OK;
    const PROPID ids[] = {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT};
    LONG* values[] = {&xres, &yres, &xpos, &ypos, &xext, &yext};
    for (int i = 0; i < 6 && hr == S_OK; ++i) hr = wiasReadPropLong(wiasContext, ids[i], values[i], nullptr, TRUE);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    if (xres <= 0 || yres <= 0) return E_INVALIDARG;
    const long long maxX = static_cast<long long>(width) * xres / 1000;
    const long long maxY = static_cast<long long>(height) * yres / 1000;
    // An area of less than one pixel is refused, as the clamps need an upper bound not below the
    // lower.
    if (maxX < 1 || maxY < 1 || maxX > 0x7FFFFFFF || maxY > 0x7FFFFFFF) return E_INVALIDARG;
    const LONG mx = static_cast<LONG>(maxX), my = static_cast<LONG>(maxY);
    // Position before extent: it is kept at most mx - 1, so at least one pixel is left and the
    // extent's bounds stay in order. With mx 2550, xpos 500 and xext 2550, the extent shrinks to
    // 2050.
    xpos = std::clamp(xpos, 0, mx - 1);
    ypos = std::clamp(ypos, 0, my - 1);
    xext = std::clamp(xext, 1, mx - xpos);
    yext = std::clamp(yext, 1, my - ypos);
    hr = WriteRange(wiasContext, WIA_IPS_XPOS, 0, 0, mx - 1, 1);
    if (SUCCEEDED(hr)) hr = WriteRange(wiasContext, WIA_IPS_YPOS, 0, 0, my - 1, 1);
    if (SUCCEEDED(hr)) hr = WriteRange(wiasContext, WIA_IPS_XEXTENT, 1, mx - xpos, mx - xpos, 1);
    if (SUCCEEDED(hr)) hr = WriteRange(wiasContext, WIA_IPS_YEXTENT, 1, my - ypos, my - ypos, 1);
    if (SUCCEEDED(hr)) hr = wiasWritePropLong(wiasContext, WIA_IPS_XPOS, xpos);
    if (SUCCEEDED(hr)) hr = wiasWritePropLong(wiasContext, WIA_IPS_YPOS, ypos);
    if (SUCCEEDED(hr)) hr = wiasWritePropLong(wiasContext, WIA_IPS_XEXTENT, xext);
    if (SUCCEEDED(hr)) hr = wiasWritePropLong(wiasContext, WIA_IPS_YEXTENT, yext);
    return hr;
}

// Limits the format property to what the driver offers for the current TYMED and moves the value
// if it no longer fits. The property needs a GUID value beforehand, as it is read first.
HRESULT wiasUpdateValidFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, IWiaMiniDrv* driver) {
    if (!ContextOk(context) || !driver) return E_INVALIDARG;
    LONG tymed = 0;
    HRESULT hr = wiasReadPropLong(wiasContext, WIA_IPA_TYMED, &tymed, nullptr, TRUE);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    LONG count = 0;
    WIA_FORMAT_INFO* formats = nullptr;
    LONG devErr = 0;
    hr = driver->drvGetWiaFormatInfo(wiasContext, 0, &count, &formats, &devErr);
    if (FAILED(hr)) return hr;
    if (count < 0 || (count && !formats)) return E_FAIL;
    // The driver's order is kept, and the first match serves as nominal value and as fallback. The
    // formats array isn't freed here.
    std::vector<GUID> valid;
    for (LONG i = 0; i < count; ++i)
        if (formats[i].lTymed == tymed) valid.push_back(formats[i].guidFormatID);
    if (valid.empty()) return E_INVALIDARG;
    GUID current = GUID_NULL;
    hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &current, nullptr, TRUE);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    if (std::find(valid.begin(), valid.end(), current) == valid.end()) current = valid.front();
    WIA_PROPERTY_INFO info{};
    info.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    info.vt = VT_CLSID;
    info.ValidVal.ListGuid.cNumList = static_cast<LONG>(valid.size());
    info.ValidVal.ListGuid.Nom = valid.front();
    // Lent for the call only; wiasSetItemPropAttribs copies the GUIDs before valid goes away.
    info.ValidVal.ListGuid.pList = valid.data();
    PROPSPEC s = Spec(WIA_IPA_FORMAT);
    hr = wiasSetItemPropAttribs(wiasContext, 1, &s, &info);
    if (SUCCEEDED(hr)) hr = wiasWritePropGuid(wiasContext, WIA_IPA_FORMAT, current);
    return hr;
}

// The step isn't checked: to ValueIsValid, 0 or less means any value between min and max.
HRESULT wiasSetValidRangeLong(BYTE* wiasContext, PROPID id, LONG min, LONG nom, LONG max, LONG step) {
    if (min > max || nom < min || nom > max) return E_INVALIDARG;
    return WriteRange(wiasContext, id, min, nom, max, step);
}

// Climbs through the parents; an item in no folder is its own root.
HRESULT wiasGetRootItem(BYTE* wiasContext, BYTE** root) {
    if (!root) return E_INVALIDARG;
    *root = nullptr;
    IWiaDrvItem* item = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item))) return E_INVALIDARG;
    // wiasGetDrvItem lends the item, so the walk takes its own reference. Each step gets a counted
    // parent before it lets the child go.
    item->AddRef();
    for (;;) {
        IWiaDrvItem* parent = nullptr;
        if (item->GetParentItem(&parent) != S_OK) break;
        item->Release();
        item = parent;
    }
    // The tree holds its items; the context stays valid while the tree lives.
    *root = plat::wia_item_context(item);
    item->Release();
    return S_OK;
}

HRESULT wiasGetItemType(BYTE* wiasContext, LONG* type) {
    if (!type) return E_INVALIDARG;
    IWiaDrvItem* item = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item))) return E_INVALIDARG;
    return item->GetItemFlags(type);
}

// A missing property, or one that has no value yet, gives E_INVALIDARG when mustExist is set and
// otherwise S_FALSE with value left untouched. A dead context is an error either way. oldValue
// gets the current number.
HRESULT wiasReadPropLong(BYTE* wiasContext, PROPID id, LONG* value, LONG* oldValue, BOOL mustExist) {
    if (!value) return E_INVALIDARG;
    IWiaDrvItem* item = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item))) return E_INVALIDARG;
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(wiasContext, id, &p) || p.value.vt == VT_EMPTY) return mustExist ? E_INVALIDARG : S_FALSE;
    LONG v = 0;
    if (!LongOf(p.value, &v)) return DISP_E_TYPEMISMATCH;
    *value = v;
    if (oldValue) *oldValue = v;
    return S_OK;
}

// Whatever type the property had becomes VT_I4, and a new id is created. No valid values are
// checked.
HRESULT wiasWritePropLong(BYTE* wiasContext, PROPID id, LONG value) {
    PROPSPEC s = Spec(id);
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return wiasWriteMultiple(wiasContext, 1, &s, &v);
}

HRESULT wiasReadPropGuid(BYTE* wiasContext, PROPID id, GUID* value, GUID* oldValue, BOOL mustExist) {
    if (!value) return E_INVALIDARG;
    IWiaDrvItem* item = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item))) return E_INVALIDARG;
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(wiasContext, id, &p) || p.value.vt == VT_EMPTY) return mustExist ? E_INVALIDARG : S_FALSE;
    if (p.value.vt != VT_CLSID || !p.value.puuid) return DISP_E_TYPEMISMATCH;
    *value = *p.value.puuid;
    if (oldValue) *oldValue = *value;
    return S_OK;
}

HRESULT wiasWritePropGuid(BYTE* wiasContext, PROPID id, GUID value) {
    PROPSPEC s = Spec(id);
    PROPVARIANT v;
    // Not cleared at the end: puuid points to the parameter, and PropVariantClear would try to
    // free it.
    PropVariantInit(&v);
    v.vt = VT_CLSID;
    v.puuid = &value;  // the store keeps a copy
    return wiasWriteMultiple(wiasContext, 1, &s, &v);
}

// Works out line, image and header sizes from the item's properties and puts them in the transfer
// context. With WIAS_INIT_CONTEXT the context is wiped first, buffer pointer and size included, so
// the caller sets those afterwards. A later call without the flag also writes the bitmap header
// into the buffer.
HRESULT wiasGetImageInformation(BYTE* wiasContext, LONG flags, PMINIDRV_TRANSFER_CONTEXT transfer) {
    if (!transfer) return E_INVALIDARG;
    LONG xres = 0, yres = 0, width = 0, lines = 0, depth = 0, tymed = 0;
    const PROPID ids[] = {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT, WIA_IPA_DEPTH, WIA_IPA_TYMED};
    LONG* values[] = {&xres, &yres, &width, &lines, &depth, &tymed};
    for (int i = 0; i < 6; ++i) {
        const HRESULT hr = wiasReadPropLong(wiasContext, ids[i], values[i], nullptr, TRUE);
        if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    }
    GUID format = GUID_NULL;
    HRESULT hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &format, nullptr, TRUE);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    if (width <= 0 || lines <= 0 || (depth != 1 && depth != 8 && depth != 24)) return E_INVALIDARG;

    const bool bmp = format == WiaImgFmt_BMP;
    const bool memoryBmp = format == WiaImgFmt_MEMORYBMP;
    const long long bits = static_cast<long long>(width) * depth;
    // BMP lines are padded to 4 bytes, others only to a whole byte: 10 pixels of 24 bits are 240
    // bits, so 32 bytes padded and 30 otherwise.
    const long long bytesPerLine = (bmp || memoryBmp) ? ((bits + 31) / 32) * 4 : (bits + 7) / 8;
    // Two or 256 entries of 4 bytes, none at 24 bits. An 8-bit BMP header is 14 + 40 + 1024 = 1078
    // bytes; a memory BMP has no file header and takes 1064.
    const LONG palette = depth <= 8 ? (1 << depth) * static_cast<LONG>(sizeof(RGBQUAD)) : 0;
    const LONG header = bmp ? static_cast<LONG>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) + palette
                            : memoryBmp ? static_cast<LONG>(sizeof(BITMAPINFOHEADER)) + palette : 0;
    const long long image = bytesPerLine * lines;
    if (image + header > 0x7FFFFFFF) return E_INVALIDARG;

    if (flags & WIAS_INIT_CONTEXT) {
        std::memset(transfer, 0, sizeof(*transfer));
        transfer->lSize = sizeof(*transfer);
    }
    transfer->lWidthInPixels = width;
    transfer->lLines = lines;
    transfer->lDepth = depth;
    transfer->lXRes = xres;
    transfer->lYRes = yres;
    transfer->lCompression = WIA_COMPRESSION_NONE;
    transfer->guidFormatID = format;
    transfer->tymed = tymed;
    transfer->cbWidthInBytes = static_cast<LONG>(bytesPerLine);
    transfer->lImageSize = static_cast<LONG>(image);
    transfer->lHeaderSize = header;
    transfer->lItemSize = static_cast<LONG>(image) + header;

    // With a buffer too small for the header, the header is left out and the call still returns
    // S_OK.
    if (!(flags & WIAS_INIT_CONTEXT) && (bmp || memoryBmp) && transfer->pTransferBuffer &&
        transfer->lBufferSize >= header) {
        BYTE* out = transfer->pTransferBuffer;
        if (bmp) {
            BITMAPFILEHEADER file{};
            file.bfType = 0x4D42;  // "BM"
            file.bfSize = static_cast<DWORD>(transfer->lItemSize);
            file.bfOffBits = static_cast<DWORD>(header);
            std::memcpy(out, &file, sizeof(file));
            out += sizeof(file);
        }
        BITMAPINFOHEADER info{};
        info.biSize = sizeof(info);
        info.biWidth = width;
        // A positive height means bottom-up rows in a bitmap, so the first line in the buffer is
        // the lowest.
        info.biHeight = lines;
        info.biPlanes = 1;
        info.biBitCount = static_cast<WORD>(depth);
        info.biCompression = BI_RGB;
        info.biSizeImage = static_cast<DWORD>(image);
        // Dots per inch to dots per metre: 300 * 3937 / 100 = 11811.
        info.biXPelsPerMeter = static_cast<LONG>(xres * 3937LL / 100);
        info.biYPelsPerMeter = static_cast<LONG>(yres * 3937LL / 100);
        info.biClrUsed = depth <= 8 ? (1u << depth) : 0;
        // Copied by memcpy because in a BMP the info header lands at offset 14, which isn't
        // aligned for its fields.
        std::memcpy(out, &info, sizeof(info));
        out += sizeof(info);
        const int colours = depth <= 8 ? 1 << depth : 0;
        for (int c = 0; c < colours; ++c) {
            // A grey ramp: two colours give 0 and 255, 256 colours give 0 to 255 in steps of one.
            const BYTE g = static_cast<BYTE>(colours == 2 ? c * 255 : c);
            const RGBQUAD q = {g, g, g, 0};
            std::memcpy(out, &q, sizeof(q));
            out += sizeof(q);
        }
    }
    return S_OK;
}

// Writes lItemSize bytes, header included, from the start of the buffer, and keeps a copy of the
// page. Without a file handle the page is only kept.
HRESULT wiasWritePageBufToFile(PMINIDRV_TRANSFER_CONTEXT transfer) {
    if (!transfer || !transfer->pTransferBuffer || transfer->lItemSize < 0 ||
        transfer->lItemSize > transfer->lBufferSize)
        return E_INVALIDARG;
    std::vector<BYTE> page(transfer->pTransferBuffer, transfer->pTransferBuffer + transfer->lItemSize);
    if (transfer->hFile && reinterpret_cast<HANDLE>(transfer->hFile) != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // A short write counts as failure, and then the page isn't recorded.
        if (!WriteFile(reinterpret_cast<HANDLE>(transfer->hFile), page.data(), static_cast<DWORD>(page.size()),
                       &written, nullptr) ||
            written != page.size())
            return E_FAIL;
    }
    std::lock_guard<std::mutex> g(PagesLock());
    Pages().push_back(std::move(page));
    return S_OK;
}

// The callback's result is passed back as it is; pageCount travels in its last argument.
HRESULT wiasSendEndOfPage(BYTE*, LONG pageCount, PMINIDRV_TRANSFER_CONTEXT transfer) {
    if (!transfer || !transfer->pIWiaMiniDrvCallBack) return E_INVALIDARG;
    return transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, 0,
                                                           transfer, pageCount);
}

namespace plat {

std::vector<std::vector<BYTE>> wia_written_pages() {
    std::lock_guard<std::mutex> g(PagesLock());
    return Pages();
}

void wia_written_pages_clear() {
    std::lock_guard<std::mutex> g(PagesLock());
    Pages().clear();
}

HRESULT STDMETHODCALLTYPE WiaCallbackRecorder::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWiaMiniDrvCallBack) return E_NOINTERFACE;
    *object = static_cast<IWiaMiniDrvCallBack*>(this);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WiaCallbackRecorder::MiniDrvCallback(LONG reason, LONG status, LONG percentComplete,
                                                               LONG offset, LONG length,
                                                               PMINIDRV_TRANSFER_CONTEXT transfer, LONG reserved) {
    Call c{reason, status, percentComplete, offset, length, reserved, {}};
    // The bytes are kept only for a data message whose length fits the buffer; otherwise the call
    // is recorded with empty data.
    if (reason == IT_MSG_DATA && transfer && transfer->pTransferBuffer && length > 0 &&
        length <= transfer->lBufferSize)
        c.data.assign(transfer->pTransferBuffer, transfer->pTransferBuffer + length);
    calls.push_back(std::move(c));
    // The counter moves on data messages only. Starting from 0 with answerAt 2, the third one gets
    // answer and the others S_OK.
    if (reason == IT_MSG_DATA) return dataCalls++ == answerAt ? answer : S_OK;
    return S_OK;
}

}  // namespace plat
