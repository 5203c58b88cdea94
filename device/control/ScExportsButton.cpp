// SC_GetButtonStatus: the panel buttons through the escape functions that read them, and
// the status byte that tells whether the scanner is idle.
#include "EscapeRecords.h"
#include "Frame.h"
#include "capabilities/ScannerRecord.h"
#include "VQ415T.h"

namespace vq {

namespace {

constexpr DWORD kFunctionButtonData = 0x80000039;
constexpr size_t kButtonAnswerSize = 8;
constexpr BYTE kIdleBit = 0x80;

// A button code of the answer: 3 sets bit 0, 2 sets bit 2, each with the function number.
void DecodeButton(BYTE code, BYTE function, BYTE* data) {
    if (code == 3) {
        data[4] |= 0x01;
        data[5] = function & 0x0F;
    } else if (code == 2) {
        data[4] |= 0x04;
        data[5] = function & 0x0F;
    }
}

}  // namespace

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_GetButtonStatus(HANDLE handle, DWORD, BYTE* data) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner || !data) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        data[3] = kIdleBit;
        BYTE answer[kButtonAnswerSize] = {};
        DWORD result;
        if (IsScannerFunctionSupported(scanner->Record(), kFunctionButtonData)) {
            ESCAPE_BUFFER request{kButtonAnswerSize, answer};
            result = SC_Escape(kEscapeReadButtonData, &request, handle);
        } else {
            result = SC_Escape(kEscapeButtonAnswer, answer, handle);
        }
        if (result != 0) return result;

        BYTE status = 0;
        ESCAPE_BUFFER statusRequest{1, &status};
        if (SC_Escape(kEscapeReadStatusByte, &statusRequest, handle) == 0) {
            if (status == 1) data[3] &= static_cast<BYTE>(~kIdleBit);
            else data[3] |= kIdleBit;
        }

        if (answer[0] == 0x81) {
            DecodeButton(answer[1], answer[6], data);
        } else if (answer[0] == 0x82) {
            DecodeButton(answer[1], answer[6], data);
            DecodeButton(answer[2], answer[6], data);
        }
        return kStatusSuccess;
    } catch (...) {
        return kStatusNullHandle;
    }
}
