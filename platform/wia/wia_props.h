// The WIA service's property and transfer helpers that a minidriver calls while the
// service validates written properties and runs an acquisition: property contexts (which
// written properties count as changed), checks against the valid values, the scan-area
// and format updates, single-value reads and writes, image information for a transfer,
// page output and the client callback.
//
// The service writes the pages it is handed to the transfer's file (hFile) and keeps a
// copy of each in a process-wide list that tests read.
#pragma once

#include <vector>

#include "wia/wia_service.h"

// Scan-item property identifiers.
#define WIA_IPA_DATATYPE 4103
#define WIA_IPA_DEPTH 4104
#define WIA_IPA_PREFERRED_FORMAT 4105
#define WIA_IPA_FORMAT 4106
#define WIA_IPA_COMPRESSION 4107
#define WIA_IPA_TYMED 4108
#define WIA_IPA_CHANNELS_PER_PIXEL 4109
#define WIA_IPA_BITS_PER_CHANNEL 4110
#define WIA_IPA_PLANAR 4111
#define WIA_IPA_PIXELS_PER_LINE 4112
#define WIA_IPA_BYTES_PER_LINE 4113
#define WIA_IPA_NUMBER_OF_LINES 4114
#define WIA_IPA_ITEM_SIZE 4116
#define WIA_IPA_MIN_BUFFER_SIZE 4118
#define WIA_IPA_BUFFER_SIZE 4118
#define WIA_IPS_CUR_INTENT 6146
#define WIA_IPS_XRES 6147
#define WIA_IPS_YRES 6148
#define WIA_IPS_XPOS 6149
#define WIA_IPS_YPOS 6150
#define WIA_IPS_XEXTENT 6151
#define WIA_IPS_YEXTENT 6152
#define WIA_IPS_PHOTOMETRIC_INTERP 6153
#define WIA_IPS_BRIGHTNESS 6154
#define WIA_IPS_CONTRAST 6155
#define WIA_IPS_THRESHOLD 6159
#define WIA_IPS_WARM_UP_TIME 6161

#define WIA_INTENT_IMAGE_TYPE_MASK 0x0000000F
#define WIA_INTENT_SIZE_MASK 0x000F0000
#define WIA_PACKED_PIXEL 0
#define WIA_PHOTO_WHITE_1 0
#define TYMED_HGLOBAL 1

// wiasGetImageInformation: start from an empty transfer context.
#define WIAS_INIT_CONTEXT 1

#ifndef DISP_E_TYPEMISMATCH
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#endif

// Reasons and status of MiniDrvCallback.
#define IT_MSG_DATA_HEADER 1
#define IT_MSG_DATA 2
#define IT_MSG_STATUS 3
#define IT_MSG_TERMINATION 4
#define IT_MSG_NEW_PAGE 5
#define IT_STATUS_TRANSFER_FROM_DEVICE 1
#define IT_STATUS_PROCESSING_DATA 2
#define IT_STATUS_TRANSFER_TO_CLIENT 4

// Which properties of one validation count as changed. The service owns the arrays.
typedef struct _WIA_PROPERTY_CONTEXT {
    ULONG cProps;
    PROPID* pProps;
    BOOL* pChanged;
} WIA_PROPERTY_CONTEXT;

typedef struct _WIAS_CHANGED_VALUE_INFO {
    BOOL bChanged;
    LONG vt;
    union {
        LONG lVal;
        FLOAT fltVal;
        BSTR bstrVal;
        GUID guidVal;
    } Old;
    union {
        LONG lVal;
        FLOAT fltVal;
        BSTR bstrVal;
        GUID guidVal;
    } Current;
} WIAS_CHANGED_VALUE_INFO;

class IWiaMiniDrvCallBack : public IUnknown {
public:
    // S_OK goes on, S_FALSE (1) cancels, a failure ends the transfer.
    virtual HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG reason, LONG status, LONG percentComplete, LONG offset,
                                                      LONG length, PMINIDRV_TRANSFER_CONTEXT transfer,
                                                      LONG reserved) = 0;
};

// {33A57D5A-3DE8-11D2-9A36-00C04FA36145}
DEFINE_GUID(IID_IWiaMiniDrvCallBack, 0x33A57D5A, 0x3DE8, 0x11D2, 0x9A, 0x36, 0x00, 0xC0, 0x4F, 0xA3, 0x61, 0x45);

struct _MINIDRV_TRANSFER_CONTEXT {
    LONG lSize;
    LONG lWidthInPixels;
    LONG lLines;
    LONG lDepth;
    LONG lXRes;
    LONG lYRes;
    LONG lCompression;
    GUID guidFormatID;
    LONG tymed;
    LONG_PTR hFile;
    LONG cbOffset;
    LONG lBufferSize;
    LONG lActiveBuffer;
    LONG lNumBuffers;
    BYTE* pBaseBuffer;
    BYTE* pTransferBuffer;
    BOOL bTransferDataCB;
    BOOL bClassDrvAllocBuf;
    LONG_PTR lClientAddress;
    IWiaMiniDrvCallBack* pIWiaMiniDrvCallBack;
    LONG lImageSize;
    LONG lHeaderSize;
    LONG lItemSize;
    LONG cbWidthInBytes;
    LONG lPage;
    LONG lCurIfdOffset;
    LONG lPrevIfdOffset;
};

// Property contexts: the written properties count as changed, the `cProps` others as
// unchanged. E_INVALIDARG for a name spec or a missing array.
HRESULT wiasCreatePropContext(ULONG cPropSpec, const PROPSPEC* pPropSpec, ULONG cProps, const PROPID* pProps,
                              WIA_PROPERTY_CONTEXT* context);
HRESULT wiasFreePropContext(WIA_PROPERTY_CONTEXT* context);
HRESULT wiasIsPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL* changed);
// A property not yet in the context joins it.
HRESULT wiasSetPropChanged(PROPID id, WIA_PROPERTY_CONTEXT* context, BOOL changed);
// The current value of a 32-bit property and whether it changed; a changed value is checked
// against the valid values unless `noValidation`. E_INVALIDARG for a missing property or
// a value that is not valid.
HRESULT wiasGetChangedValueLong(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, BOOL noValidation, PROPID id,
                                WIAS_CHANGED_VALUE_INFO* info);

// Each named property against its valid values (range, list or flag bits). E_INVALIDARG
// for a missing property or a value that is not valid.
HRESULT wiasValidateItemProperties(BYTE* wiasContext, ULONG count, const PROPSPEC* specs);
// Position and extent valid ranges from the resolutions and the scan area (thousandths of
// an inch); the current values are brought inside them.
HRESULT wiasUpdateScanRect(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, LONG width, LONG height);
// WIA_IPA_FORMAT's valid values: the driver's formats (drvGetWiaFormatInfo) for the item's
// medium; a current format outside them becomes the first.
HRESULT wiasUpdateValidFormat(BYTE* wiasContext, WIA_PROPERTY_CONTEXT* context, IWiaMiniDrv* driver);
HRESULT wiasSetValidRangeLong(BYTE* wiasContext, PROPID id, LONG min, LONG nom, LONG max, LONG step);
HRESULT wiasGetRootItem(BYTE* wiasContext, BYTE** root);
HRESULT wiasGetItemType(BYTE* wiasContext, LONG* type);
// S_FALSE (value untouched) when the property is missing and need not exist; E_INVALIDARG
// when it must; DISP_E_TYPEMISMATCH for a value of another type.
HRESULT wiasReadPropLong(BYTE* wiasContext, PROPID id, LONG* value, LONG* oldValue, BOOL mustExist);
HRESULT wiasWritePropLong(BYTE* wiasContext, PROPID id, LONG value);
HRESULT wiasReadPropGuid(BYTE* wiasContext, PROPID id, GUID* value, GUID* oldValue, BOOL mustExist);
HRESULT wiasWritePropGuid(BYTE* wiasContext, PROPID id, GUID value);

// Geometry and sizes of a transfer from the item's properties (resolutions, extents,
// depth, format, medium). With WIAS_INIT_CONTEXT the context starts empty (lSize set);
// otherwise, for the bitmap formats with a buffer of at least the header's size, the
// bitmap header and its grey palette are written at the buffer's start (after a file
// header for BMP).
HRESULT wiasGetImageInformation(BYTE* wiasContext, LONG flags, PMINIDRV_TRANSFER_CONTEXT transfer);
// The first lItemSize bytes of the buffer as one page.
HRESULT wiasWritePageBufToFile(PMINIDRV_TRANSFER_CONTEXT transfer);
// Tells the client (IT_MSG_NEW_PAGE) that page `pageCount` ended.
HRESULT wiasSendEndOfPage(BYTE* wiasContext, LONG pageCount, PMINIDRV_TRANSFER_CONTEXT transfer);

namespace plat {

// Pages written by wiasWritePageBufToFile in this process, oldest first.
std::vector<std::vector<BYTE>> wia_written_pages();
void wia_written_pages_clear();

// A client callback that records every call and the bytes of its data messages.
class WiaCallbackRecorder final : public IWiaMiniDrvCallBack {
public:
    struct Call {
        LONG reason, status, percent, offset, length, reserved;
        std::vector<BYTE> data;  // IT_MSG_DATA: the buffer's first `length` bytes
    };
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE MiniDrvCallback(LONG reason, LONG status, LONG percentComplete, LONG offset,
                                              LONG length, PMINIDRV_TRANSFER_CONTEXT transfer,
                                              LONG reserved) override;
    std::vector<Call> calls;
    // The answer to data message number `answerAt` (0 on); S_OK to every other call.
    LONG answerAt = -1;
    HRESULT answer = S_OK;
    LONG dataCalls = 0;
};

}  // namespace plat
