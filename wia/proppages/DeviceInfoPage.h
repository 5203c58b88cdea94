// The Device Info page: what the scanner reports about itself and the model's fixed
// facts, as a tree list; opening it also writes the EEPROM dump file.
#pragma once

#include "PageCommands.h"
#include "TreeList.h"

namespace proppages {

constexpr int kDeviceInfoList = 1004;

// What the list is built from.
struct DeviceFacts {
    WORD group = 0;
    int row = -1;
    BYTE inquiry[kInquirySize] = {};
    BYTE vpd[kVitalProductSize] = {};
    BYTE eeprom[kEepromImageSize] = {};
    bool firmwareRead = false;
    BYTE firmware[12] = {};
};

// The vital-product bytes after the model's fallback record is applied.
void ApplyFallbackRecord(DeviceFacts& facts);
// Fills the list (columns and groups) from the facts; the fallback is applied first.
void BuildDeviceInfoList(CTreeList& list, DeviceFacts facts);
// True when the product identification ends, before its blanks, in lower-case letters
// that include 'i'.
bool HasOnBoardImageProcessor(const BYTE inquiry[kInquirySize]);

class CDeviceInfoPage {
public:
    CDeviceInfoPage() = default;
    virtual ~CDeviceInfoPage() = default;
    static INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM);
    const CTreeList& List() const { return list_; }

private:
    void Open(HWND page);
    CTreeList list_;
    bool painted_ = false;
};

}  // namespace proppages
