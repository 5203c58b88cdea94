// The Feeder Setting page of the scanner's image item: duplex on or off through the
// minidriver's WIA properties.
#pragma once

#include "WiaPropAccess.h"
#include "ui/ui.h"

namespace proppages {

constexpr int kEnableDuplex = 201;
constexpr PROPID kDocumentHandlingCapabilities = 3086;
constexpr PROPID kDocumentHandlingSelect = 3088;
constexpr PROPID kDocumentHandlingOption = 38914;

class CCustomEx {
public:
    CCustomEx() = default;
    virtual ~CCustomEx() = default;
    // The root item of the scanner whose feeder the page sets (a reference is kept).
    void SetRoot(IWiaItem2* root);
    static INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM);
    const CWiaPropAccess& Access() const { return access_; }

private:
    void Open(HWND page);
    void Apply(HWND page);
    // The item that holds the feeder's selection: the feeder item, or the root when the
    // driver keeps the selection there.
    IWiaItem2* SelectionItem();
    CWiaPropAccess access_;
    IWiaItem2* root_ = nullptr;
};

// The one page object of the process.
CCustomEx& TheFeederSetting();

}  // namespace proppages
