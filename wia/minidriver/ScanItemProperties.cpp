// The scan item's property table, its installation on the items, and the hand-over of the
// scan item's settings to the device-access layer before a transfer.
#include <new>

#include "DriverBuild.h"
#include "DriverLog.h"
#include "WiaScannerDevice.h"

namespace wiadrv {

namespace {

// This must equal the number of rows BuildTopItemProperties adds, directly or through its helpers.
// The index is not checked there: a row more would write past the end of all five arrays, and a
// row fewer would leave a zeroed entry that is still installed on the item. Change it together
// with the table.
constexpr LONG kScanItemRows = 28;
constexpr LONG kScanItemFlags = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice;  // 67
constexpr LONG kIntentValidBits = 0x30007;
const HRESULT kNotReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);

// The names are string literals and WIA merely wants a non-const pointer type. They must not be
// written to or freed, so a rebuild deletes the array of pointers and leaves the strings alone.
LPOLESTR Name(const char16_t* text) { return const_cast<LPOLESTR>(text); }

// 32-bit products as the table has always computed them.
LONG Extent(LONG resolution, LONG size) {
    // Sizes are in thousandths of an inch, so 300 dpi over 8500 gives 2550000 / 1000 = 2550
    // pixels, with any fraction cut off. The product is formed unsigned because signed overflow is
    // undefined; it wraps at 32 bits and is read as signed before the division.
    return static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(resolution) * static_cast<uint32_t>(size)) /
                             1000);
}

}  // namespace

// Builds the scan item's table as five parallel arrays in which index i means the same property
// everywhere. First the value lists are rebuilt, then the old arrays are replaced, then the
// device-access layer supplies sizes and ranges, and last the rows are filled in order. A failing
// list builder returns at once with the old arrays still in place; a failure after the new arrays
// are allocated goes through DeleteTopItemProperties.
HRESULT CWIAScannerDevice::BuildTopItemProperties() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildTopItemProperties");
    if (!m_pScanAPI) return kNotReady;
    // The rows point into these lists; a failed build released them.
    HRESULT hr = S_OK;
    // These have to run before any row is filled: the rows store pointers to the lists and also
    // read the first initial format and, in list mode, the first resolution.
    HRESULT (CWIAScannerDevice::*lists[])() = {
        &CWIAScannerDevice::BuildSupportedFormats,      &CWIAScannerDevice::BuildSupportedDataTypes,
        &CWIAScannerDevice::BuildSupportedTYMED,        &CWIAScannerDevice::BuildSupportedCompressions,
        &CWIAScannerDevice::BuildInitialFormats,        &CWIAScannerDevice::BuildSupportedResolutions};
    for (auto build : lists) {
        hr = (this->*build)();
        if (FAILED(hr)) return hr;
    }

    // The arrays of an earlier build go; the lists stay.
    if (m_pvItemDefaults) {
        // The class-id values point into m_pInitialFormats and are not allocations of their own.
        // FreePropVariantArray would free them, so they are cleared first. The loop relies on
        // m_NumItemPropeties still being the count of the old arrays.
        for (LONG i = 0; i < m_NumItemPropeties; ++i)
            if (m_pvItemDefaults[i].vt == VT_CLSID) m_pvItemDefaults[i].puuid = nullptr;
        FreePropVariantArray(static_cast<ULONG>(m_NumItemPropeties), m_pvItemDefaults);
    }
    delete[] m_pszItemDefaults;
    delete[] m_piItemDefaults;
    delete[] m_pvItemDefaults;
    delete[] m_psItemDefaults;
    delete[] m_wpiItemDefaults;
    // The count changes only now, after the old arrays have been walked and released with their
    // own count.
    m_NumItemPropeties = kScanItemRows;
    // The empty parentheses zero each array. Rows set only the members they need, so the rest must
    // start at zero, and a zeroed PROPVARIANT is VT_EMPTY, which can be freed at any stage of a
    // partial build. Each allocation yields null on failure, and one test below covers all five.
    m_pszItemDefaults = new (std::nothrow) LPOLESTR[kScanItemRows]();
    m_piItemDefaults = new (std::nothrow) PROPID[kScanItemRows]();
    m_pvItemDefaults = new (std::nothrow) PROPVARIANT[kScanItemRows]();
    m_psItemDefaults = new (std::nothrow) PROPSPEC[kScanItemRows]();
    m_wpiItemDefaults = new (std::nothrow) WIA_PROPERTY_INFO[kScanItemRows]();
    if (!m_pszItemDefaults || !m_piItemDefaults || !m_pvItemDefaults || !m_psItemDefaults || !m_wpiItemDefaults) {
        DeleteTopItemProperties();
        return E_OUTOFMEMORY;
    }

    SCANNER_ROOT_INFO bed{};
    // This call reaches the scanner: it takes the device-API mutex and sends two inquiries. A
    // failed inquiry fails the whole build, although the sizes themselves come from the model
    // table.
    hr = m_pScanAPI->FakeScanner_GetRootPropertyInfo(&bed);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildTopItemProperties, FakeScanner_GetRootPropertyInfo failed");
        LogHResult(m_pIWiaLog, hr);
        DeleteTopItemProperties();
        return hr;
    }
    SCANNER_TOP_INFO range{};
    hr = m_pScanAPI->FakeScanner_GetTopPropertyInfo(&range);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildTopItemProperties, FakeScanner_GetTopPropertyInfo failed");
        LogHResult(m_pIWiaLog, hr);
        DeleteTopItemProperties();
        return hr;
    }

    const SCANNER_MODEL_INFO& row = ModelRow(m_nModelIndex);
    // The default area is the whole feeder sheet or the whole bed, depending on whether the feeder
    // is enabled at the time of the build. Extents, start positions, pixels per line and number of
    // lines all derive from this choice.
    const LONG baseWidth = m_bADFEnabled ? bed.SheetFeedWidth : bed.BedWidth;
    const LONG baseLength = m_bADFEnabled ? bed.SheetFeedHeight : bed.BedHeight;
    // The count is tested as well as the flag because the first list entry becomes the default for
    // both directions; an empty list falls back to the range.
    const bool resolutionList = range.bUseResolutionList != 0 && m_NumSupportedResolutions > 0;
    const LONG xres = resolutionList ? m_pSupportedResolutions[0] : range.XResolution.Nom;
    const LONG yres = resolutionList ? m_pSupportedResolutions[0] : range.YResolution.Nom;
    const LONG xext = Extent(xres, baseWidth);
    const LONG yext = Extent(yres, baseLength);

    LONG i = 0;
    // Adds one row across all five arrays and returns its index, so the caller can fill in the
    // value and the valid values. The type is written twice, for the value and for its attributes,
    // and the two must agree.
    auto put = [&](PROPID id, const char16_t* name, VARTYPE vt, ULONG access) -> LONG {
        m_pszItemDefaults[i] = Name(name);
        m_piItemDefaults[i] = id;
        m_pvItemDefaults[i].vt = vt;
        m_psItemDefaults[i].ulKind = PRSPEC_PROPID;
        m_psItemDefaults[i].propid = id;
        m_wpiItemDefaults[i].lAccessFlags = access;
        m_wpiItemDefaults[i].vt = vt;
        return i++;
    };
    auto none = [&](PROPID id, const char16_t* name, LONG value) {
        m_pvItemDefaults[put(id, name, VT_I4, WIA_PROP_READ | WIA_PROP_NONE)].lVal = value;
    };
    // The valid range goes in as minimum, nominal, maximum, increment.
    // FakeScanner_GetTopPropertyInfo writes its ranges as lowest, highest, default, step, so
    // callers pass the members by name and not by position.
    auto ranged = [&](PROPID id, const char16_t* name, LONG value, LONG min, LONG nom, LONG max, LONG inc) {
        const LONG r = put(id, name, VT_I4, WIA_PROP_RW | WIA_PROP_RANGE);
        m_pvItemDefaults[r].lVal = value;
        m_wpiItemDefaults[r].ValidVal.Range = {min, nom, max, inc};
    };
    // The row keeps a pointer to the list and no copy. The list therefore has to live as long as
    // the row, which is why a rebuild deletes the arrays but not the lists. The default also
    // serves as the nominal value.
    auto listed = [&](PROPID id, const char16_t* name, LONG value, LONG count, LONG* list) {
        const LONG r = put(id, name, VT_I4, WIA_PROP_RW | WIA_PROP_LIST);
        m_pvItemDefaults[r].lVal = value;
        m_wpiItemDefaults[r].ValidVal.List.cNumList = count;
        m_wpiItemDefaults[r].ValidVal.List.Nom = value;
        m_wpiItemDefaults[r].ValidVal.List.pList = reinterpret_cast<BYTE*>(list);
    };
    auto resolution = [&](PROPID id, const char16_t* name, LONG value, const SCANNER_RANGE& r) {
        if (resolutionList)
            listed(id, name, value, m_NumSupportedResolutions, m_pSupportedResolutions);
        else
            ranged(id, name, value, r.Min, r.Nom, r.Max, r.Inc);
    };

    resolution(WIA_IPS_XRES, u"Horizontal Resolution", xres, range.XResolution);
    resolution(WIA_IPS_YRES, u"Vertical Resolution", yres, range.YResolution);
    // The full area at the default resolution is both the default and the upper limit. With a
    // width of 2550 pixels the extent runs from 1 to 2550.
    ranged(WIA_IPS_XEXTENT, u"Horizontal Extent", xext, 1, xext, xext, 1);
    ranged(WIA_IPS_YEXTENT, u"Vertical Extent", yext, 1, yext, yext, 1);
    // The last start position is one less than the extent, so at least one pixel remains: 2549 for
    // a width of 2550.
    ranged(WIA_IPS_XPOS, u"Horizontal Start Position", 0, 0, 0, xext - 1, 1);
    ranged(WIA_IPS_YPOS, u"Vertical Start Position", 0, 0, 0, yext - 1, 1);
    listed(WIA_IPA_DATATYPE, u"Data Type", row.DataTypeDefault, m_NumSupportedDataTypes, m_pSupportedDataTypes);
    none(WIA_IPA_DEPTH, u"Bits Per Pixel", row.DepthDefault);
    ranged(WIA_IPS_BRIGHTNESS, u"Brightness", range.Brightness.Nom, range.Brightness.Min, range.Brightness.Nom,
           range.Brightness.Max, range.Brightness.Inc);
    ranged(WIA_IPS_CONTRAST, u"Contrast", range.Contrast.Nom, range.Contrast.Min, range.Contrast.Nom,
           range.Contrast.Max, range.Contrast.Inc);
    {
        const LONG r = put(WIA_IPS_CUR_INTENT, u"Current Intent", VT_I4, WIA_PROP_RW | WIA_PROP_FLAG);
        m_pvItemDefaults[r].lVal = WIA_INTENT_NONE;
        m_wpiItemDefaults[r].ValidVal.Flag.Nom = WIA_INTENT_NONE;
        m_wpiItemDefaults[r].ValidVal.Flag.ValidBits = kIntentValidBits;
    }
    none(WIA_IPA_PIXELS_PER_LINE, u"Pixels Per Line", xext);
    none(WIA_IPA_NUMBER_OF_LINES, u"Number of Lines", yext);
    {
        const LONG r = put(WIA_IPA_PREFERRED_FORMAT, u"Preferred Format", VT_CLSID, WIA_PROP_READ | WIA_PROP_NONE);
        // This borrows the initial-format list's first element. The cleanup at the start of a
        // rebuild depends on class-id rows being borrowed in this way.
        m_pvItemDefaults[r].puuid = m_pInitialFormats;
    }
    // Zero is a placeholder here; drvInitItemProperties calls SetItemSize once the table is
    // installed.
    none(WIA_IPA_ITEM_SIZE, u"Item Size", 0);
    ranged(WIA_IPS_THRESHOLD, u"Threshold", range.Threshold.Nom, range.Threshold.Min, range.Threshold.Nom,
           range.Threshold.Max, range.Threshold.Inc);
    {
        const LONG r = put(WIA_IPA_FORMAT, u"Format", VT_CLSID, WIA_PROP_RW | WIA_PROP_LIST);
        m_pvItemDefaults[r].puuid = m_pInitialFormats;
        m_wpiItemDefaults[r].ValidVal.ListGuid.cNumList = m_NumInitialFormats;
        // The first initial format is the default, so BuildInitialFormats has to deliver at least
        // one entry before this row is built.
        m_wpiItemDefaults[r].ValidVal.ListGuid.Nom = m_pInitialFormats[0];
        m_wpiItemDefaults[r].ValidVal.ListGuid.pList = m_pInitialFormats;
    }
    listed(WIA_IPA_TYMED, u"Media Type", row.TymedDefault, m_NumSupportedTYMED, m_pSupportedTYMED);
    none(WIA_IPA_CHANNELS_PER_PIXEL, u"Channels Per Pixel", row.ChannelsPerPixelDefault);
    none(WIA_IPA_BITS_PER_CHANNEL, u"Bits Per Channel", row.BitsPerChannelDefault);
    none(WIA_IPA_PLANAR, u"Planar", row.PlanarDefault);
    none(WIA_IPA_BYTES_PER_LINE, u"Bytes Per Line", 0);
    none(WIA_IPA_MIN_BUFFER_SIZE, u"Buffer Size", range.MinimumBufferSize);
    none(WIA_IPA_ACCESS_RIGHTS, u"Access Rights", WIA_ITEM_RDWR);
    listed(WIA_IPA_COMPRESSION, u"Compression", row.CompressionDefault, m_NumSupportedCompressions,
           m_pSupportedCompressions);
    {
        const LONG r = put(WIA_IPA_ITEM_FLAGS, u"Item Flags", VT_I4, WIA_PROP_READ | WIA_PROP_FLAG);
        m_pvItemDefaults[r].lVal = kScanItemFlags;
        m_wpiItemDefaults[r].ValidVal.Flag.Nom = kScanItemFlags;
        m_wpiItemDefaults[r].ValidVal.Flag.ValidBits = kScanItemFlags;
    }
    none(WIA_IPS_PHOTOMETRIC_INTERP, u"Photometric Interpretation", row.PhotometricInterpDefault);
    none(WIA_IPS_WARM_UP_TIME, u"Lamp Warm up Time", range.MaxLampWarmUpTime);
    return S_OK;
}

// Serves both kinds of item: the root flag picks which table is built, and the same three calls
// then install it, names first, then values, then access rights and valid values. Any failure ends
// the installation there and is returned, leaving what was already installed.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvInitItemProperties(BYTE* wiasContext, LONG, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvInitItemProperties");
    if (devErrVal) *devErrVal = 0;
    IWiaDrvItem* item = nullptr;
    HRESULT hr = wiasGetDrvItem(wiasContext, &item);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "drvInitItemProperties, wiasGetDrvItem failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    LONG flags = 0;
    item->GetItemFlags(&flags);
    const bool root = (flags & WiaItemTypeRoot) != 0;
    if (root) {
        hr = BuildRootItemProperties();
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "drvInitItemProperties, BuildRootItemProperties failed");
            LogHResult(m_pIWiaLog, hr);
            return hr;
        }
    } else {
        hr = BuildTopItemProperties();
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "drvInitItemProperties, BuildTopItemProperties failed");
            LogHResult(m_pIWiaLog, hr);
            return hr;
        }
    }
    const LONG count = root ? m_NumRootItemPropeties : m_NumItemPropeties;
    // From here on the code sees one set of parallel arrays, whichever item it is. All five must
    // come from the same table as the count.
    PROPID* ids = root ? m_piRootItemDefaults : m_piItemDefaults;
    LPOLESTR* names = root ? m_pszRootItemDefaults : m_pszItemDefaults;
    PROPVARIANT* values = root ? m_pvRootItemDefaults : m_pvItemDefaults;
    PROPSPEC* specs = root ? m_psRootItemDefaults : m_psItemDefaults;
    WIA_PROPERTY_INFO* infos = root ? m_wpiRootItemDefaults : m_wpiItemDefaults;
    // After a failing install call: the count and the two arrays it was given.
    auto details = [&](const char* error, const char* first, const void* a, const char* second, const void* b) {
        // The text goes through a %s format so that it is never read as a format string itself.
        // The result logged next is the current hr, captured by reference, so the helper has to be
        // called before hr changes.
        LogError(m_pIWiaLog, "%s", error);
        LogHResult(m_pIWiaLog, hr);
        LogTrace(m_pIWiaLog, kProgressDetail,
                 root ? "drvInitItemProperties, m_NumRootItemPropeties = %d" : "drvInitItemProperties, m_NumItemPropeties = %d",
                 count);
        // The %x format takes 32 bits, so on a 64-bit build the log shows only the low half of the
        // address.
        LogTrace(m_pIWiaLog, kProgressDetail, first, static_cast<unsigned>(reinterpret_cast<uintptr_t>(a)));
        LogTrace(m_pIWiaLog, kProgressDetail, second, static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)));
    };
    hr = wiasSetItemPropNames(wiasContext, count, ids, names);
    if (FAILED(hr)) {
        details("drvInitItemProperties, wiasSetItemPropNames failed",
                root ? "drvInitItemProperties, m_piRootItemDefaults   = %x" : "drvInitItemProperties, m_piItemDefaults   = %x",
                ids,
                root ? "drvInitItemProperties, m_pszRootItemDefaults  = %x" : "drvInitItemProperties, m_pszItemDefaults  = %x",
                names);
        return hr;
    }
    hr = wiasWriteMultiple(wiasContext, static_cast<ULONG>(count), specs, values);
    if (FAILED(hr)) {
        details("drvInitItemProperties, wiasWriteMultiple failed",
                root ? "drvInitItemProperties, m_pszRootItemDefaults  = %x" : "drvInitItemProperties, m_pszItemDefaults  = %x",
                names,
                root ? "drvInitItemProperties, m_pvRootItemDefaults   = %x" : "drvInitItemProperties, m_pvItemDefaults   = %x",
                values);
        return hr;
    }
    hr = wiasSetItemPropAttribs(wiasContext, count, specs, infos);
    if (FAILED(hr)) {
        details("drvInitItemProperties, wiasSetItemPropAttribs failed",
                root ? "drvInitItemProperties, m_psRootItemDefaults   = %x" : "drvInitItemProperties, m_psItemDefaults   = %x",
                specs,
                root ? "drvInitItemProperties, m_wpiRootItemDefaults  = %x" : "drvInitItemProperties, m_wpiItemDefaults  = %x",
                infos);
        return hr;
    }
    if (!root) {
        // This comes after the three installs, since it works on the item's context and needs the
        // properties to exist there. A failure is logged and then returned as the result of the
        // whole call.
        hr = SetItemSize(wiasContext);
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "drvInitItemProperties, SetItemSize failed");
            LogHResult(m_pIWiaLog, hr);
        }
    }
    return hr;
}

// Moves the item's settings into the device-access layer before a transfer. All ten properties are
// read in one call, the setters run one by one, and FakeScanner_EnableDevice comes last because it
// acts on what they stored. The first failure stops the sequence; settings already handed over
// stay as they are.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvWriteItemProperties(BYTE* wiasContext, LONG,
                                                                    PMINIDRV_TRANSFER_CONTEXT, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvWriteItemProperties");
    if (devErrVal) *devErrVal = 0;
    if (!m_pScanAPI) return kNotReady;
    CheckADFStatus(wiasContext, nullptr);

    // The order is a contract with the code below, which uses bare indexes: 0 and 1 are the
    // resolutions, 2 and 3 the start position, 4 and 5 the extents, 6 the data type, 7 brightness,
    // 8 contrast, 9 threshold. Add new properties at the end.
    const PROPID ids[] = {WIA_IPS_XRES,    WIA_IPS_YRES,     WIA_IPS_XPOS,       WIA_IPS_YPOS,
                          WIA_IPS_XEXTENT, WIA_IPS_YEXTENT,  WIA_IPA_DATATYPE,   WIA_IPS_BRIGHTNESS,
                          WIA_IPS_CONTRAST, WIA_IPS_THRESHOLD};
    constexpr ULONG n = sizeof(ids) / sizeof(ids[0]);
    PROPSPEC specs[n];
    PROPVARIANT values[n];
    for (ULONG k = 0; k < n; ++k) {
        specs[k].ulKind = PRSPEC_PROPID;
        specs[k].propid = ids[k];
    }
    HRESULT hr = wiasReadMultiple(wiasContext, n, specs, values, nullptr);
    // S_FALSE means that some property was not found, and it ends the call as a failure does,
    // before any setting is handed over. The values are released only when the read reported
    // success, and the code goes back to the caller unchanged.
    if (hr != S_OK) {
        if (SUCCEEDED(hr)) FreePropVariantArray(n, values);
        return hr;
    }
    LONG v[n];
    // Every property in the list is a VT_I4 row of the table, so lVal is the right member. The
    // copy is taken before the variants are cleared.
    for (ULONG k = 0; k < n; ++k) v[k] = values[k].lVal;
    FreePropVariantArray(n, values);

    hr = m_pScanAPI->FakeScanner_SetXYResolution(v[0], v[1]);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "ScanItem, Setting x any y resolutions failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    hr = m_pScanAPI->FakeScanner_SetDataType(v[6]);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "ScanItem, Setting data type failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    hr = m_pScanAPI->FakeScanner_SetContrast(v[8]);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "ScanItem, Setting contrast failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    // Brightness and threshold are stored directly and cannot fail. The threshold's valid range is
    // 1 to 255, so it fits in the byte.
    m_pScanAPI->m_lBrightness = v[7];
    m_pScanAPI->m_bThreshold = static_cast<BYTE>(v[9]);
    // The arguments are start x, start y, width and height in pixels. Pixel counts mean something
    // only at a given resolution, so the resolution is set first.
    hr = m_pScanAPI->FakeScanner_SetSelectionArea(v[2], v[3], v[4], v[5]);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "ScanItem, Setting selection area (extents) failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    // Sets up the side buffers and, unless the back of a duplex sheet is waiting, sends the window
    // to the scanner. A setting changed after this call would miss that window.
    hr = m_pScanAPI->FakeScanner_EnableDevice();
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "FakeScanner_EnableDevice failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*,
                                                                   LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvReadItemProperties");
    if (devErrVal) *devErrVal = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetWiaFormatInfo(BYTE*, LONG, LONG* count, WIA_FORMAT_INFO** formats,
                                                                 LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetWiaFormatInfo");
    if (devErrVal) *devErrVal = 0;
    if (!count || !formats) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // The list is built on first use. The caller receives the driver's own pointer, not a copy,
    // and must not free it. Count and pointer are written even when the build fails, so hr decides
    // whether they count.
    if (!m_pSupportedFormats) hr = BuildSupportedFormats();
    *count = m_NumSupportedFormats;
    *formats = m_pSupportedFormats;
    LogTrace(m_pIWiaLog, kProgressDetail, "drvGetWiaFormatInfo, m_NumSupportedFormats = %d", m_NumSupportedFormats);
    LogTrace(m_pIWiaLog, kProgressDetail, "drvGetWiaFormatInfo, m_pSupportedFormats   = %x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pSupportedFormats)));
    return hr;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvDeleteItem(BYTE*, LONG, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvDeleteItem");
    if (devErrVal) *devErrVal = 0;
    return static_cast<HRESULT>(0x80030005L);  // STG_E_ACCESSDENIED: items stay
}

}  // namespace wiadrv
