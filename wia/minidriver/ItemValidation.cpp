// Validation of written item properties: the values that follow from the written ones
// (intent, data type, format, scan area, document handling, page range), then the
// service's check of the written values against their valid values.
#include <vector>

#include "DriverBuild.h"
#include "DriverLog.h"
#include "DriverSettings.h"
#include "WiaScannerDevice.h"

namespace wiadrv {

namespace {

// A property id from outside the wiadef names, read on the root item in CheckADFStatus. A nonzero
// value there turns a feeder selection into a duplex one.
constexpr PROPID kDocumentHandlingOption = 38914;

// Linear search that matches by numeric id alone. An entry that names its property by string
// (PRSPEC_LPWSTR) is passed over, and a count of 0 gives false without touching specs.
bool Names(const PROPSPEC* specs, ULONG count, PROPID id) {
    for (ULONG i = 0; i < count; ++i)
        if (specs[i].ulKind == PRSPEC_PROPID && specs[i].propid == id) return true;
    return false;
}

}  // namespace

// Root and child items take separate paths. The root path settles the paper source and preview
// mode, then has the service check the written values. The child path runs a chain in which each
// step reads what the earlier ones wrote: intent sets data type and resolution, data type sets
// depth, then come the scan rectangle, the format and its preferred copy. The first failure stops
// the chain. Item size and page range follow once those values are settled, and the service's
// check comes last because it needs the finished valid values.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvValidateItemProperties(BYTE* wiasContext, LONG, ULONG count,
                                                                       const PROPSPEC* specs, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvValidateItemProperties");
    // devErrVal may be null. It stays 0 on every path here; failures are reported through the
    // HRESULT alone.
    if (devErrVal) *devErrVal = 0;
    // Hands hr back so that a caller can log and return in one statement. In the else-if chains
    // the result is dropped, because hr already holds the failure.
    auto fail = [&](const char* text, HRESULT hr) {
        LogError(m_pIWiaLog, "%s", text);
        LogHResult(m_pIWiaLog, hr);
        return hr;
    };
    LONG type = 0;
    HRESULT hr = wiasGetItemType(wiasContext, &type);
    if (FAILED(hr)) return fail("drvValidateItemProperties, wiasGetItemType failed", hr);

    WIA_PROPERTY_CONTEXT context{};
    if (type & WiaItemTypeRoot) {
        // If creation fails there is nothing to free, so the function returns at once. After it
        // succeeds, failures must fall through to wiasFreePropContext rather than return, or the
        // context leaks.
        hr = wiasCreatePropContext(count, specs, 0, nullptr, &context);
        if (FAILED(hr)) return fail("drvValidateItemProperties, wiasCreatePropContext failed (Root Item)", hr);
        hr = CheckADFStatus(wiasContext, &context);
        if (FAILED(hr)) {
            fail("drvValidateItemProperties, CheckADFStatus failed", hr);
        } else if (FAILED(hr = CheckPreview(wiasContext, &context))) {
            fail("drvValidateItemProperties, CheckPreview failed", hr);
        } else if (FAILED(hr = wiasValidateItemProperties(wiasContext, count, specs))) {
            fail("drvValidateItemProperties, wiasValidateItemProperties failed.", hr);
        }
        wiasFreePropContext(&context);
        // Folds other success codes such as S_FALSE into S_OK, while the child path returns the
        // service's own code.
        return FAILED(hr) ? hr : S_OK;
    }

    hr = wiasCreatePropContext(count, specs, 0, nullptr, &context);
    if (FAILED(hr)) return fail("drvValidateItemProperties, wiasCreatePropContext failed (Child Item)", hr);
    LONG width = 0, length = 0;
    // CheckIntent must run first: it marks resolution and data type as changed in this context,
    // and CheckDataType and wiasUpdateScanRect then act on those marks.
    if (FAILED(hr = CheckIntent(wiasContext, &context))) {
        fail("drvValidateItemProperties, CheckIntent failed", hr);
    } else if (FAILED(hr = CheckDataType(wiasContext, &context))) {
        // The bed size comes from the scanner object. Without one the chain ends with
        // ERROR_NOT_READY instead of computing a rectangle from the zero width and length.
        fail("drvValidateItemProperties, CheckDataType failed", hr);
    } else if (FAILED(hr = m_pScanAPI ? m_pScanAPI->FakeScanner_GetBedWidthAndHeight(&width, &length)
                                      : HRESULT_FROM_WIN32(ERROR_NOT_READY))) {
        fail("drvValidateItemProperties, FakeScanner_GetBedWidthAndHeight failed", hr);
    } else if (FAILED(hr = wiasUpdateScanRect(wiasContext, &context, width, length))) {
        fail("drvValidateItemProperties, wiasUpdateScanRect failed", hr);
    } else if (FAILED(hr = wiasUpdateValidFormat(wiasContext, &context, static_cast<IWiaMiniDrv*>(this)))) {
        fail("drvValidateItemProperties, wiasUpdateValidFormat failed", hr);
    } else if (FAILED(hr = CheckPreferredFormat(wiasContext, &context))) {
        fail("drvValidateItemProperties, CheckPreferredFormat failed", hr);
    }
    // Both success and failure pass through here, so the context is freed once before hr is
    // examined. The steps below work on the item alone and need no context.
    wiasFreePropContext(&context);
    if (FAILED(hr)) return hr;

    hr = SetItemSize(wiasContext);
    if (FAILED(hr)) return fail("drvValidateItemProperties, SetItemSize failed", hr);
    // Page counts matter with a feeder; without one the range on the root item is left as it is.
    // The call must come after the format steps, since it reads WIA_IPA_FORMAT.
    if (m_bADFAttached) {
        hr = UpdateValidPages(wiasContext);
        if (FAILED(hr)) return fail("drvValidateItemProperties, UpdateValidPages failed", hr);
    }
    // The format's own valid values were just set from the medium; the others are still
    // checked, so that no unchecked value reaches the scanner or the buffer sizes.
    std::vector<PROPSPEC> others;
    // Copies the specs without the format entry and keeps their order. For example, {XRES, FORMAT,
    // YRES} becomes {XRES, YRES}, and the check below runs with a count of 2.
    for (ULONG i = 0; i < count; ++i)
        if (!(specs[i].ulKind == PRSPEC_PROPID && specs[i].propid == WIA_IPA_FORMAT)) others.push_back(specs[i]);
    const bool formatWritten = Names(specs, count, WIA_IPA_FORMAT);
    hr = wiasValidateItemProperties(wiasContext, static_cast<ULONG>(formatWritten ? others.size() : count),
                                    formatWritten ? others.data() : specs);
    if (FAILED(hr)) return fail("drvValidateItemProperties, wiasValidateItemProperties failed.", hr);
    return hr;
}

// Turns the intent into concrete property values. The image type gives data type and depth, and
// the size part gives one resolution for both axes. Color with maximize quality, for example,
// yields WIA_DATA_COLOR, depth 24 and 300 dpi. With an unchanged intent the current resolution is
// written back instead, so that the marking and the pixel counts further down still happen.
HRESULT CWIAScannerDevice::CheckIntent(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::CheckIntent");
    WIAS_CHANGED_VALUE_INFO intent{};
    HRESULT hr = wiasGetChangedValueLong(wiasContext, context, FALSE, WIA_IPS_CUR_INTENT, &intent);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "CheckIntent, wiasGetChangedValue (intent) failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    if (intent.bChanged) {
        const LONG v = intent.Current.lVal;
        // -1 stands for "no type requested". Zero cannot serve, because WIA_DATA_THRESHOLD is
        // itself 0; that is why the test below is >= 0.
        LONG dataType = -1, depth = 0;
        // The masked bits are compared as a whole, so two type flags set together, such as color
        // and grayscale, match no case and are rejected as unknown.
        switch (v & WIA_INTENT_IMAGE_TYPE_MASK) {
        case 0:
            break;
        case WIA_INTENT_IMAGE_TYPE_COLOR:
            dataType = WIA_DATA_COLOR, depth = 24;
            break;
        case WIA_INTENT_IMAGE_TYPE_GRAYSCALE:
            dataType = WIA_DATA_GRAYSCALE, depth = 8;
            break;
        case WIA_INTENT_IMAGE_TYPE_TEXT:
            dataType = WIA_DATA_THRESHOLD, depth = 1;
            break;
        default:
            LogError(m_pIWiaLog, "CheckIntent, unknown intent (TYPE) = %d", v & WIA_INTENT_IMAGE_TYPE_MASK);
            return E_INVALIDARG;
        }
        if (dataType >= 0) {
            wiasWritePropLong(wiasContext, WIA_IPA_DATATYPE, dataType);
            UpdateValidDepth(wiasContext, dataType, nullptr);
            wiasWritePropLong(wiasContext, WIA_IPA_DEPTH, depth);
        }
        LONG dpi = 0;
        switch (v & WIA_INTENT_SIZE_MASK) {
        case 0:
            // No size preference: resolution, change marks and pixel counts below are all left
            // alone.
            return S_OK;
        case WIA_INTENT_MINIMIZE_SIZE:
            dpi = 150;
            break;
        case WIA_INTENT_MAXIMIZE_QUALITY:
            dpi = 300;
            break;
        default:
            LogError(m_pIWiaLog, "CheckIntent, unknown intent (SIZE) = %d", v & WIA_INTENT_SIZE_MASK);
            return E_INVALIDARG;
        }
        wiasWritePropLong(wiasContext, WIA_IPS_XRES, dpi);
        wiasWritePropLong(wiasContext, WIA_IPS_YRES, dpi);
    } else {
        // The single-model branch leaves an unchanged intent alone.
        if (ThisBuild().singleModel) return S_OK;
        MINIDRV_TRANSFER_CONTEXT info{};
        // WIAS_INIT_CONTEXT has the service fill the structure from the item's current properties,
        // which is where the two resolutions written next come from.
        hr = wiasGetImageInformation(wiasContext, WIAS_INIT_CONTEXT, &info);
        if (FAILED(hr)) return hr;
        wiasWritePropLong(wiasContext, WIA_IPS_XRES, info.lXRes);
        wiasWritePropLong(wiasContext, WIA_IPS_YRES, info.lYRes);
    }
    // Values the driver writes itself do not count as changed in the context, which was built from
    // the application's writes. Without these marks CheckDataType would see bChanged as false and
    // leave depth, channels and bits unset for the new type.
    wiasSetPropChanged(WIA_IPS_XRES, context, TRUE);
    wiasSetPropChanged(WIA_IPS_YRES, context, TRUE);
    wiasSetPropChanged(WIA_IPA_DATATYPE, context, TRUE);

    LONG extent = 0;
    hr = wiasReadPropLong(wiasContext, WIA_IPS_YEXTENT, &extent, nullptr, TRUE);
    // Compares with S_OK rather than using FAILED, because S_FALSE means no value was read. It is
    // turned into E_INVALIDARG so that the caller's FAILED test catches it.
    if (hr != S_OK) {
        LogError(m_pIWiaLog, "CheckIntent, could not read WIA_IPS_YEXTENT");
        return FAILED(hr) ? hr : E_INVALIDARG;
    }
    // One scan line per unit of vertical extent, and below one pixel per unit of horizontal
    // extent. Both use the extents stored at this moment, before wiasUpdateScanRect runs.
    hr = wiasWritePropLong(wiasContext, WIA_IPA_NUMBER_OF_LINES, extent);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "CheckIntent, could not write WIA_IPA_NUMBER_OF_LINES");
        return hr;
    }
    hr = wiasReadPropLong(wiasContext, WIA_IPS_XEXTENT, &extent, nullptr, TRUE);
    if (hr != S_OK) {
        LogError(m_pIWiaLog, "CheckIntent, could not read WIA_IPS_XEXTENT");
        return FAILED(hr) ? hr : E_INVALIDARG;
    }
    hr = wiasWritePropLong(wiasContext, WIA_IPA_PIXELS_PER_LINE, extent);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "CheckIntent, could not write WIA_IPA_PIXELS_PER_LINE");
        return hr;
    }
    return S_OK;
}

// Maps a data type to its bits per pixel: threshold 1, grayscale 8, color 24. It writes no
// property; the caller stores the result. A null depth pointer is accepted, and an unknown type
// fails with *depth untouched.
HRESULT CWIAScannerDevice::UpdateValidDepth(BYTE*, LONG dataType, LONG* depth) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::UpdateValidDepth");
    LONG d = 0;
    switch (dataType) {
    case WIA_DATA_THRESHOLD:
        d = 1;
        break;
    case WIA_DATA_GRAYSCALE:
        d = 8;
        break;
    case WIA_DATA_COLOR:
        d = 24;
        break;
    default:
        LogError(m_pIWiaLog, "UpdateValidDepth, unknown data type");
        return E_INVALIDARG;
    }
    if (depth) *depth = d;
    return S_OK;
}

// Keeps depth, channels per pixel and bits per channel in step with the data type. It relies on
// the marks set by CheckIntent as well as on the application's own writes.
HRESULT CWIAScannerDevice::CheckDataType(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::CheckDataType");
    WIAS_CHANGED_VALUE_INFO dataType{}, depth{};
    HRESULT hr = wiasGetChangedValueLong(wiasContext, context, FALSE, WIA_IPA_DATATYPE, &dataType);
    if (FAILED(hr)) return hr;
    // The third argument switches off the service's validation of the depth. When the data type
    // has just changed, the stored depth may still belong to the old type and must not fail the
    // call before it is replaced.
    hr = wiasGetChangedValueLong(wiasContext, context, dataType.bChanged, WIA_IPA_DEPTH, &depth);
    if (FAILED(hr)) return hr;
    if (dataType.bChanged) {
        LONG d = 0;
        hr = UpdateValidDepth(wiasContext, dataType.Current.lVal, &d);
        if (FAILED(hr)) return hr;
        // A depth the application wrote in the same call is kept and not overwritten, which leaves
        // it to the service's final check.
        if (!depth.bChanged) hr = wiasWritePropLong(wiasContext, WIA_IPA_DEPTH, d);
        if (FAILED(hr)) return hr;
    }
    if (dataType.bChanged || depth.bChanged) {
        const LONG t = dataType.Current.lVal;
        // Channels times bits gives the depth of each type: color 3 x 8 = 24, grayscale 1 x 8 = 8,
        // threshold 1 x 1 = 1. Both are derived from the data type, even when the depth alone
        // changed.
        const LONG channels = t == WIA_DATA_COLOR ? 3 : 1;
        const LONG bits = t == WIA_DATA_THRESHOLD ? 1 : 8;
        PROPSPEC specs[2] = {};
        PROPVARIANT values[2] = {};
        specs[0].ulKind = specs[1].ulKind = PRSPEC_PROPID;
        specs[0].propid = WIA_IPA_CHANNELS_PER_PIXEL;
        specs[1].propid = WIA_IPA_BITS_PER_CHANNEL;
        values[0].vt = values[1].vt = VT_I4;
        values[0].lVal = channels;
        values[1].lVal = bits;
        hr = wiasWriteMultiple(wiasContext, 2, specs, values);
    }
    return hr;
}

// Mirrors the item's current format into the preferred format. It runs after wiasUpdateValidFormat
// so that the copy is taken once that step is done with the format.
HRESULT CWIAScannerDevice::CheckPreferredFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT*) {
    GUID format = GUID_NULL;
    HRESULT hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &format, nullptr, TRUE);
    if (hr != S_OK) {
        LogError(m_pIWiaLog, "CheckIntent, could not read WIA_IPA_FORMAT");
        return FAILED(hr) ? hr : E_INVALIDARG;
    }
    hr = wiasWritePropGuid(wiasContext, WIA_IPA_PREFERRED_FORMAT, format);
    if (FAILED(hr)) LogError(m_pIWiaLog, "CheckPreferredFormat, could not write WIA_IPA_PREFERRED_FORMAT");
    return hr;
}

// Carries the document handling selection from the root item into the driver's own state, then
// publishes matching status and preview-control properties. Without a feeder nothing is read or
// written.
HRESULT CWIAScannerDevice::CheckADFStatus(BYTE* wiasContext, WIA_PROPERTY_CONTEXT*) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::CheckADFStatus");
    if (!m_bADFAttached) return S_OK;
    BYTE* root = nullptr;
    if (FAILED(wiasGetRootItem(wiasContext, &root)) || !root) return E_FAIL;
    const SCANNER_MODEL_INFO& row = ModelRow(m_nModelIndex);
    LONG select = 0;
    HRESULT hr = wiasReadPropLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, &select, nullptr, FALSE);
    if (hr == S_FALSE) select = FLATBED;
    if ((row.DocumentHandlingCapabilities & kHandlingDuplex) && (select & FEEDER)) {
        LONG option = 0;
        hr = wiasReadPropLong(root, kDocumentHandlingOption, &option, nullptr, FALSE);
        // Duplex is added to the local copy alone; the select property on the root keeps the
        // written value. A FEEDER selection of 1 with the option set becomes 1 | 4 = 5, which the
        // valid mask must then allow.
        if (hr == S_OK && option != 0) select |= DUPLEX;
    }
    // The source switches for a selection that stays within the model's mask and names one source.
    // With an extra bit, or with feeder and flatbed both set, m_bADFEnabled keeps its earlier
    // value.
    if (hr == S_OK && (select & ~row.DocumentHandlingSelectValid) == 0 &&
        (select & (FEEDER | FLATBED)) != (FEEDER | FLATBED)) {
        if (select & FEEDER)
            m_bADFEnabled = TRUE;
        else if (select & FLATBED)
            m_bADFEnabled = FALSE;
    }
    wiasWritePropLong(root, WIA_DPS_SHOW_PREVIEW_CONTROL,
                      m_bADFEnabled ? WIA_DONT_SHOW_PREVIEW_CONTROL : WIA_SHOW_PREVIEW_CONTROL);
    // Status is worked out from the chosen source and the model's capabilities; no paper sensor is
    // asked here.
    const LONG status = m_bADFEnabled ? ((row.DocumentHandlingCapabilities & kHandlingDuplex) ? FEED_READY | DUP_READY
                                                                                              : FEED_READY)
                                      : FLAT_READY;
    wiasWritePropLong(root, WIA_DPS_DOCUMENT_HANDLING_STATUS, status);
    // FakeScanner_IsBackSidePending reads these two copies, so they must be refreshed whenever the
    // selection is processed.
    if (m_pScanAPI) {
        m_pScanAPI->m_bFeederSelected = m_bADFEnabled;
        m_pScanAPI->m_lDocumentHandling = select;
    }
    return S_OK;
}

// Accepts the two known preview modes and rejects any other value with E_INVALIDARG. It stores
// nothing; the accepted modes differ just in the trace text.
HRESULT CWIAScannerDevice::CheckPreview(BYTE* wiasContext, WIA_PROPERTY_CONTEXT*) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::CheckPreview");
    BYTE* root = nullptr;
    if (FAILED(wiasGetRootItem(wiasContext, &root)) || !root) return E_FAIL;
    LONG preview = 0;
    const HRESULT hr = wiasReadPropLong(root, WIA_DPS_PREVIEW, &preview, nullptr, FALSE);
    // S_FALSE means the root has no preview value, which is accepted because the property is
    // optional here.
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    if (preview == WIA_FINAL_SCAN) {
        LogTrace(m_pIWiaLog, kProgressDetail, "CheckPreview, Set to WIA_FINAL_SCAN");
        return S_OK;
    }
    if (preview == WIA_PREVIEW_SCAN) {
        LogTrace(m_pIWiaLog, kProgressDetail, "CheckPreview, Set to WIA_PREVIEW_SCAN");
        return S_OK;
    }
    LogError(m_pIWiaLog, "CheckPreview, Set to invalid argument (%d)", preview);
    return E_INVALIDARG;
}

// Sets the range of WIA_DPS_PAGES, which lives on the root item, from the child's transfer type
// and format.
HRESULT CWIAScannerDevice::UpdateValidPages(BYTE* wiasContext) {
    BYTE* root = nullptr;
    if (FAILED(wiasGetRootItem(wiasContext, &root)) || !root) return E_FAIL;
    LONG tymed = 0;
    HRESULT hr = wiasReadPropLong(wiasContext, WIA_IPA_TYMED, &tymed, nullptr, TRUE);
    if (hr != S_OK) return hr;
    if (tymed == TYMED_FILE) {
        GUID format = GUID_NULL;
        hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &format, nullptr, TRUE);
        if (hr != S_OK) return hr;
        // With the pages setting at 0, a BMP file transfer is held to a single page. The value is
        // written as well as the range, since an earlier count such as 5 would fall outside 1 to
        // 1.
        if (ReadPagesSetting() == 0 && format == WiaImgFmt_BMP) {
            hr = wiasSetValidRangeLong(root, WIA_DPS_PAGES, 1, 1, 1, 1);
            if (SUCCEEDED(hr)) hr = wiasWritePropLong(root, WIA_DPS_PAGES, 1);
            return hr;
        }
        // Other file transfers share the range used for callback transfers.
        tymed = TYMED_CALLBACK;
    }
    if (tymed == TYMED_CALLBACK || tymed == TYMED_HGLOBAL)
        return wiasSetValidRangeLong(root, WIA_DPS_PAGES, 0, 1, ModelRow(m_nModelIndex).MaxPageCapacity, 1);
    return S_OK;
}

}  // namespace wiadrv
