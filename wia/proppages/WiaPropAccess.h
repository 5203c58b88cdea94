// Properties of the scanner's WIA items for the pages: the root, its first child or the
// feeder child, and long and text values read and written through the property storage.
#pragma once

#include <string>

#include "wia/wia2.h"

namespace proppages {

class CWiaPropAccess {
public:
    CWiaPropAccess() = default;
    virtual ~CWiaPropAccess();
    CWiaPropAccess(const CWiaPropAccess&) = delete;
    CWiaPropAccess& operator=(const CWiaPropAccess&) = delete;

    void AttachRoot(IWiaItem2* root);
    // Lets go of the root and the child.
    void Clear();
    HRESULT SetFirstChild();
    // The feeder child: the child whose item name is "Feeder" or, without one, the first
    // child that holds `selectionId` (a driver may name its feeder otherwise). E_FAIL when
    // neither is found; the child set before stays.
    HRESULT FindFeeder(PROPID selectionId);
    // Whether the item (null: the child) has the property; records no error.
    bool Holds(PROPID id, IWiaItem2* item = nullptr);
    HRESULT ReadLong(PROPID id, LONG* value, IWiaItem2* item = nullptr);
    HRESULT WriteLong(PROPID id, LONG value, IWiaItem2* item = nullptr);
    HRESULT ReadStr(PROPID id, std::u16string* value, IWiaItem2* item = nullptr);

    IWiaItem2* Child() const { return child_; }
    HRESULT LastResult() const { return lastResult_; }
    const std::string& LastError() const { return lastError_; }

private:
    HRESULT Fail(HRESULT hr, const char* text);
    IWiaItem2* Target(IWiaItem2* item) const { return item ? item : child_; }

    IWiaItem2* root_ = nullptr;
    IWiaItem2* child_ = nullptr;
    HRESULT lastResult_ = S_OK;
    std::string lastError_;
};

}  // namespace proppages
