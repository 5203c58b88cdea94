// The command object of the WIA escape transport: the still-image object whose transport
// is a CWiaWrap (its device calls run on the transport's worker thread), or a plain
// still-image transport when the driver asks for the command server.
#pragma once

#include "StiScanFunc.h"
#include "WiaWrap.h"

namespace vq {

class CWiaScanFunc : public CStiScanFunc {
public:
    CWiaScanFunc();

    // Kinds 0 and 8: a CWiaWrap with its worker started and its manager created; kind 6:
    // a plain CSti. Any other kind, or a transport that is not ready, answers 0 and keeps
    // no transport.
    BOOL CreateTransport(DWORD kind) override;
    // Kind 6 when the description asks for the command server, else 8; then the request
    // area and data buffers as every command object has them. 0 when ready, 1 when the
    // transport could not be created, else its error kind.
    DWORD Connect(const DEVICE_DESCRIPTION* description) override;
    // The device's names as the worker's device side holds them.
    BOOL GetDeviceNames(BYTE* buffer) override;

    CWiaWrap* Wia() const { return dynamic_cast<CWiaWrap*>(Transport()); }
};

}  // namespace vq
