// The scan operations of the device-access layer. They arrive with the scan operations
// themselves; until then each answers S_OK and sends nothing, so the device object's
// start-up, diagnostic and shutdown paths run unchanged.
#include "KVXScanAPI.h"

namespace wiadrv {

HRESULT CKVXScanAPI::FakeScanner_InitializeDevice() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_GetRootPropertyInfo(SCANNER_ROOT_INFO*) { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_GetTopPropertyInfo(SCANNER_TOP_INFO*) { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_GetBedWidthAndHeight(LONG*, LONG*) { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_GetButtonEvent(LONG*) { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_ScanData(LONG, BYTE*, LONG, LONG* returned) {
    if (returned) *returned = 0;
    return S_OK;
}
HRESULT CKVXScanAPI::FakeScanner_DisableDevice() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_EnableDevice() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_CheckOnline() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_RunDiagnostic() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_CheckHopper() { return S_OK; }
HRESULT CKVXScanAPI::ADFFeedPage() { return S_OK; }
HRESULT CKVXScanAPI::ADFStatus() { return S_OK; }
HRESULT CKVXScanAPI::FakeScanner_ResetOptionPages() { return S_OK; }

}  // namespace wiadrv
