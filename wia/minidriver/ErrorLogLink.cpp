// The device-access layer's side of the power-management link: the shared error-log
// mapping, made with the object, and the request DeviceCommand makes when the scanner's
// hardware status asks for one. The service (outside this package) creates the request
// event, reads the 52-byte block from the mapping and sets the end event when done.
#include <cstring>

#include "EscapeBlocks.h"
#include "KVXScanAPI.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/security.h"
#include "win32/sync.h"

namespace wiadrv {

namespace {

constexpr const char* kMappingName = "Global\\KVX_ERPLOT6_MAPFILE";
constexpr const char* kRequestEventName = "Global\\KVX_ERPLOT6_EVENT";
constexpr const char* kEndEventName = "Global\\KVX_ERPLOT6_END_EVENT";
constexpr const char* kRequestMutexName = "Global\\KVX_ERPLOT6_Mutex";
constexpr int kMutexAttempts = 40;
constexpr DWORD kMutexRetryDelay = 50;
constexpr DWORD kAnswerWait = 1500;
constexpr DWORD kRequestCode = 2;
constexpr size_t kProductChars = 16;
constexpr size_t kRequestCodeOffset = 16;

// The service runs elsewhere, under another account: everyone may open these.
struct OpenToEveryone {
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
    OpenToEveryone() {
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
        attributes = {sizeof(attributes), &descriptor, FALSE};
    }
};

// The request mutex: only one request at a time across processes. Taking it is creating
// it anew; an existing one means another request is running.
HANDLE TakeRequestMutex() {
    for (int attempt = 0; attempt < kMutexAttempts; ++attempt) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, kRequestMutexName);
        if (!mutex) continue;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
        CloseHandle(mutex);
        Sleep(kMutexRetryDelay);
    }
    return nullptr;
}

}  // namespace

void CKVXScanAPI::CreateErrorLogMapping() {
    if (m_hErrorLogMapping) return;
    OpenToEveryone everyone;
    m_hErrorLogMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone.attributes, PAGE_READWRITE, 0,
                                            kErrorLogMappingSize, kMappingName);
}

bool CKVXScanAPI::FakeScanner_RequestErrorLog(const char* productName, HANDLE mapping) {
    if (!mapping) return false;
    HANDLE request = OpenEventA(EVENT_MODIFY_STATE, FALSE, kRequestEventName);
    OpenToEveryone everyone;
    HANDLE end = CreateEventA(&everyone.attributes, TRUE, FALSE, kEndEventName);
    bool answered = false;
    if (request && end) {
        if (HANDLE mutex = TakeRequestMutex()) {
            if (auto* block = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                               kErrorLogMappingSize))) {
                std::memset(block, 0, kErrorLogMappingSize);
                const char* product = productName;
                if (!product || !product[0]) {
                    if (DeviceCommand(1, m_abInquiry, kInquirySize, nullptr, 0, nullptr) == S_OK)
                        product = m_szProductId;
                }
                if (product) {
                    size_t n = 0;
                    while (n < kProductChars && product[n]) ++n;
                    std::memcpy(block, product, n);
                }
                // The identification is padded with blanks; the service wants it ended.
                for (size_t i = kProductChars; i-- > 0 && (block[i] == ' ' || block[i] == 0);) block[i] = 0;
                WriteLe32(block + kRequestCodeOffset, kRequestCode);
                UnmapViewOfFile(block);
                SetEvent(request);
                answered = WaitForSingleObject(end, kAnswerWait) == WAIT_OBJECT_0;
            }
            CloseHandle(mutex);
        }
    }
    if (request) {
        ResetEvent(request);
        CloseHandle(request);
    }
    if (end) {
        ResetEvent(end);
        CloseHandle(end);
    }
    return answered;
}

}  // namespace wiadrv
