// Operations of the device object that arrive with the status poll, the item properties
// and the acquisition. Until then each opens its trace scope and answers E_NOTIMPL; the
// capability list is not built yet, so its release has nothing to release.
#include "DriverLog.h"
#include "WiaScannerDevice.h"

namespace wiadrv {

namespace {

HRESULT Pending(IWiaLog* log, LONG detail, const char* name) {
    TraceScope scope(log, detail, name);
    return E_NOTIMPL;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetStatus(PSTI_DEVICE_STATUS) {
    return Pending(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetStatus");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::SetNotificationHandle(HANDLE) {
    return Pending(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::SetNotificationHandle");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetNotificationData(LPSTINOTIFY) {
    return Pending(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetNotificationData");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvAcquireItemData(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvAcquireItemData");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvInitItemProperties(BYTE*, LONG, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvInitItemProperties");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvValidateItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvValidateItemProperties");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvWriteItemProperties(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvWriteItemProperties");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvReadItemProperties");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetDeviceErrorStr(LONG, LONG, LPOLESTR*, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetDeviceErrorStr");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvDeviceCommand(BYTE*, LONG, const GUID*, IWiaDrvItem**, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvDeviceCommand");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetCapabilities(BYTE*, LONG, LONG*, WIA_DEV_CAP_DRV**, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetCapabilities");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvDeleteItem(BYTE*, LONG, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvDeleteItem");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetWiaFormatInfo(BYTE*, LONG, LONG*, WIA_FORMAT_INFO**, LONG*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetWiaFormatInfo");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvNotifyPnpEvent(const GUID*, BSTR, ULONG) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvNotifyPnpEvent");
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvUnInitializeWia(BYTE*) {
    return Pending(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvUnInitializeWia");
}

void CWIAScannerDevice::DeleteCapabilitiesArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "DeleteCapabilitiesArrayContents");
}

// The capability list comes with the status poll and its events; until then there is
// nothing to build.
HRESULT CWIAScannerDevice::BuildCapabilities() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildCapabilities");
    return S_OK;
}

}  // namespace wiadrv
