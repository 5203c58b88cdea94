/*
 * Binds the scanner command object to a still-image transport by forwarding each override to a
 * free function that works on the CSti. CreateTransport must succeed first. Until then Sti() gives
 * null and the forwarding operations answer 0, or 4 for the online test.
 */
#include "StiScanFunc.h"

#include <cstring>

#include "StiScanOps.h"

namespace vq {

CStiScanFunc::CStiScanFunc() = default;

// The base still owns the transport while this body runs, so the escapes can go out. With no
// device open they fail without being sent.
CStiScanFunc::~CStiScanFunc() {
    if (CSti* sti = Sti()) {
        sti->EscapeFunction6(0);
        sti->EscapeFunction5(1);
    }
}

BOOL CStiScanFunc::CreateTransport(DWORD kind) {
    std::unique_ptr<CSti> sti = CreateStiTransport(kind);
    if (!sti) return 0;
    SetTransport(std::move(sti));
    return 1;
}

DWORD CStiScanFunc::FindScanners(const SCANNER_MODEL*, SCANNER_ENTRY*, DWORD) { return StiFindScanners(); }

WORD CStiScanFunc::OpenStillImage(WORD mode, const DEVICE_DESCRIPTION* description) {
    CSti* sti = Sti();
    if (!sti || !description) return 0;
    // The description's texts need not be terminated within their fields.
    char model[sizeof(description->ModelName) + 1] = {};
    // The extra zeroed byte terminates a text that fills its whole field.
    char device[sizeof(description->StiDeviceName) + 1] = {};
    std::memcpy(model, description->ModelName, sizeof(description->ModelName));
    std::memcpy(device, description->StiDeviceName, sizeof(description->StiDeviceName));
    // The qualifier is needed because the member of the same name hides the free function.
    return vq::OpenStillImage(*sti, mode, model, device);
}

BOOL CStiScanFunc::EscapeOperation1(DWORD flag) {
    CSti* sti = Sti();
    return sti ? StiEscapeOperation1(*sti, flag) : 0;
}

BOOL CStiScanFunc::EscapeOperation2(DWORD a) {
    CSti* sti = Sti();
    return sti ? StiEscapeOperation2(*sti, a) : 0;
}

BOOL CStiScanFunc::EscapeOperation3(BYTE out[8]) {
    CSti* sti = Sti();
    return sti ? StiEscapeOperation3(*sti, out) : 0;
}

DWORD CStiScanFunc::IsOnline() {
    CSti* sti = Sti();
    return sti ? StiIsOnline(*sti) : 4;
}

BOOL CStiScanFunc::GetDeviceNames(BYTE* buffer) {
    CSti* sti = Sti();
    return sti ? StiGetDeviceNames(*sti, buffer) : 0;
}

BOOL CStiScanFunc::GetVersionTexts(DWORD, DWORD, BYTE* firstOut, BYTE* secondOut) {
    return StiGetVersionTexts(firstOut, secondOut);
}

}  // namespace vq
