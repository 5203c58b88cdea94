// CFakeScanAPI: the abstract device-access interface beneath the WIA device object. Its
// operations stand in slot order; CKVXScanAPI implements them and appends its own.
#pragma once

#include "win32/types.h"

namespace wiadrv {

// Filled by the scan operations (root and scan item descriptions).
struct SCANNER_ROOT_INFO;
struct SCANNER_TOP_INFO;

class CFakeScanAPI {
public:
    virtual HRESULT FakeScanner_InitializeDevice() = 0;
    virtual HRESULT FakeScanner_GetRootPropertyInfo(SCANNER_ROOT_INFO* info) = 0;
    virtual HRESULT FakeScanner_GetTopPropertyInfo(SCANNER_TOP_INFO* info) = 0;
    virtual HRESULT FakeScanner_GetBedWidthAndHeight(LONG* width, LONG* height) = 0;
    virtual HRESULT FakeScanner_GetButtonEvent(LONG* event) = 0;
    virtual void FakeScanner_SetEventHandle(HANDLE event) = 0;
    virtual HRESULT UnnamedOperation6() = 0;
    virtual HRESULT FakeScanner_ScanData(LONG phase, BYTE* buffer, LONG length, LONG* returned) = 0;
    virtual HRESULT FakeScanner_SetDataType(LONG dataType) = 0;
    virtual HRESULT FakeScanner_SetXYResolution(LONG xResolution, LONG yResolution) = 0;
    virtual HRESULT FakeScanner_SetSelectionArea(LONG x, LONG y, LONG width, LONG height) = 0;
    virtual HRESULT FakeScanner_SetContrast(LONG contrast) = 0;
    virtual HRESULT FakeScanner_SetIntensity(LONG intensity) = 0;
    virtual HRESULT FakeScanner_ResetDevice() = 0;
    virtual HRESULT UnnamedOperation14() = 0;
    virtual HRESULT FakeScanner_DisableDevice() = 0;
    virtual HRESULT FakeScanner_EnableDevice() = 0;
    virtual HRESULT FakeScanner_CheckOnline() = 0;
    virtual HRESULT FakeScanner_RunDiagnostic() = 0;
    virtual HRESULT FakeScanner_IsFeederAbsent() = 0;
    virtual HRESULT FakeScanner_CheckHopper() = 0;
    virtual HRESULT UnnamedOperation21() = 0;
    virtual HRESULT ADFFeedPage() = 0;
    virtual HRESULT ADFUnFeedPage() = 0;
    virtual HRESULT ADFStatus() = 0;

protected:
    // Owners delete the implementing class (its destructor is its own first added slot).
    ~CFakeScanAPI() = default;
};

}  // namespace wiadrv
