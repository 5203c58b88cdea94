/*
 * Chooses and prepares the transport for a scanner reached through WIA escapes. Connect picks the
 * interface kind, has CreateTransport build the matching transport, then opens it and allocates
 * the command and image buffers. The command-server kind is left to the base class.
 */
#include "WiaScanFunc.h"

#include <new>

#include "DeviceDescription.h"
#include "StiScanOps.h"
#include "Trace.h"

namespace vq {

namespace {

// Location numbers of this file's reports (category kLocTransportCreate).
enum : DWORD {
    kLocWiaKindRejected = 411,
    kLocWiaWorkerFailed = 412,
    kLocWiaManagerFailed = 413,
};

}  // namespace

CWiaScanFunc::CWiaScanFunc() = default;

BOOL CWiaScanFunc::CreateTransport(DWORD kind) {
    if (kind == kInterfaceCommandServer6) return CStiScanFunc::CreateTransport(kind);
    if (kind != kInterfaceSystemSti && kind != kInterfaceWiaEscape) {
        LocationReport(kLocTransportCreate, kLocWiaKindRejected, kind);
        return 0;
    }
    std::unique_ptr<CWiaWrap> wia(new (std::nothrow) CWiaWrap(kind));
    if (!wia) return 0;
    // The worker must run before CreateManager, which posts its request to that thread and fails
    // without it. Until SetTransport, the unique_ptr destroys the transport on each early return.
    if (!wia->StartWorker()) {
        LocationReport(kLocTransportCreate, kLocWiaWorkerFailed, kind);
        return 0;
    }
    const HRESULT hr = wia->CreateManager(kind);
    if (FAILED(hr)) {
        // Destroying the transport stops its worker.
        LocationReport(kLocTransportCreate, kLocWiaManagerFailed, static_cast<DWORD>(hr));
        return 0;
    }
    SetTransport(std::move(wia));
    return 1;
}

DWORD CWiaScanFunc::Connect(const DEVICE_DESCRIPTION* description) {
    const DWORD kind = description && description->UseCommandServer ? kInterfaceCommandServer6 : kInterfaceWiaEscape;
    if (!CreateTransport(kind)) return 1;
    CASPI* t = Transport();
    // Opening creates the four data slots; AllocateBuffer rejects an index outside them.
    if (!t->OpenTransport(1, 4)) return t->ErrorKind();
    if (!t->AllocateBuffer(kCommandBuffer, kCommandBufferSize)) return t->ErrorKind();
    if (!t->AllocateBuffer(kFrontImageBuffer, kImageBufferSize)) return t->ErrorKind();
    // A failure here does not fail the connection.
    t->AllocateBuffer(kBackImageBuffer, kImageBufferSize);
    return 0;
}

BOOL CWiaScanFunc::GetDeviceNames(BYTE* buffer) {
    // Wia() is null for a command-server transport, which takes the base path.
    if (CWiaWrap* wia = Wia()) return StiGetDeviceNames(wia->DeviceSide(), buffer);
    return CStiScanFunc::GetDeviceNames(buffer);
}

}  // namespace vq
