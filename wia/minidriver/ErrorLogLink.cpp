// The device-access layer's side of the power-management link: the shared error-log
// mapping, made with the object, and the request DeviceCommand makes when the scanner's
// hardware status asks for one.
#include "KVXScanAPI.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/security.h"

namespace wiadrv {

void CKVXScanAPI::CreateErrorLogMapping() {
    if (m_hErrorLogMapping) return;
    // The power-management service runs elsewhere: everyone may open the mapping.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
    m_hErrorLogMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                            kErrorLogMappingSize, "Global\\KVX_ERPLOT6_MAPFILE");
}

// The exchange with the service comes with the power-management link; until then no
// request is answered and the hardware status reaches its caller unchanged.
bool CKVXScanAPI::FakeScanner_RequestErrorLog(const char*, HANDLE) { return false; }

}  // namespace wiadrv
