// The command object of the still-image transports (the system still-image manager and
// the in-process command servers): the ASPI object with its transport, open, private
// escapes, online test and names taken from the device.
#pragma once

#include "ScanFunc.h"
#include "StiTransport.h"

namespace vq {

class CStiScanFunc : public CScanFunc {
public:
    CStiScanFunc();
    // Tells the device side the session ends (private escapes 6 and 5) before the
    // transport goes.
    ~CStiScanFunc() override;

    // A CSti for kinds 0, 3, 6, 9, 10, 11 and 12, with its manager created.
    BOOL CreateTransport(DWORD kind) override;
    DWORD FindScanners(const SCANNER_MODEL* models, SCANNER_ENTRY* out, DWORD capacity) override;
    // 1 when opened; 0, 0xFFFC or 0xFFFE when not (see StiScanOps.h).
    WORD OpenStillImage(WORD mode, const DEVICE_DESCRIPTION* description) override;
    BOOL EscapeOperation1(DWORD flag) override;
    BOOL EscapeOperation2(DWORD a) override;
    BOOL EscapeOperation3(BYTE out[8]) override;
    DWORD IsOnline() override;
    BOOL GetDeviceNames(BYTE* buffer) override;
    BOOL GetVersionTexts(DWORD first, DWORD second, BYTE* firstOut, BYTE* secondOut) override;

    CSti* Sti() const { return dynamic_cast<CSti*>(Transport()); }
};

}  // namespace vq
