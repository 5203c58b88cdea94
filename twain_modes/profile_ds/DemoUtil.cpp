/*
 * Looks up scanners and folder kinds in two small constant tables by linear search, with 0 or an
 * empty name as the answer when nothing matches.
 */
#include "DemoUtil.h"

#include <cstring>

#include "DebugLog.h"
#include "DemoLog.h"
#include "win32/strings.h"

namespace CDemoMode {
namespace {

// The loops stop at ScannerId 0, so new rows go before the last one and need a nonzero id.
constexpr ScannerRow kScanners[] = {
    {42, 1, kFeederAcceptsTrue, "vq-5100QZ"},
    {0, 0, 0, nullptr},
};

// This table ends at the null name instead. Names must be in upper case, because GetFolderKind
// converts its input before comparing.
constexpr FolderKindRow kFolderKinds[] = {
    {1, "WQOMNIX"},
    {2, "WQOMNIL"},
    {3, "WQOMNIS"},
    {4, "HALMIRE"},
    {0, nullptr},
};

const ScannerRow* row_of(TW_UINT16 id) {
    for (const ScannerRow* r = kScanners; r->ScannerId != 0; ++r)
        if (r->ScannerId == id) return r;
    return nullptr;
}

}  // namespace

const ScannerRow* ScannerTable() { return kScanners; }
const FolderKindRow* FolderKindTable() { return kFolderKinds; }

// The comparison is case-sensitive, and a null name is treated as an empty one.
TW_UINT16 CUtil::ConvScannerName(const char* name) {
    const char* wanted = name ? name : "";
    for (const ScannerRow* r = kScanners; r->ScannerId != 0; ++r)
        if (std::strcmp(r->name, wanted) == 0) return r->ScannerId;
    qmprofile::CMyLog::Print(tvip::kLogError, "%s scanner-name=%s", "CDemoMode::CUtil::ConvScannerName", wanted);
    return 0;
}

const char* CUtil::ConvScannerID(TW_UINT16 id, TW_UINT8* feederFlags) {
    const ScannerRow* r = row_of(id);
    // Set before the lookup result is tested, so the caller gets a defined value for an unknown id
    // too.
    if (feederFlags) *feederFlags = r ? r->feederFlags : 0;
    if (r) return r->name;
    qmprofile::CMyLog::Print(tvip::kLogError, "%s scanner-id=%u", "CDemoMode::CUtil::ConvScannerID", id);
    return "";
}

TW_UINT8 CUtil::GetScannerKind(TW_UINT16 id) {
    const ScannerRow* r = row_of(id);
    if (r) return r->kind;
    qmprofile::CMyLog::Print(tvip::kLogError, "%s scanner-id=%u", "CDemoMode::CUtil::GetScannerKind", id);
    return 0;
}

TW_UINT8 CUtil::GetFolderKind(const std::string& folder) {
    // "D:\apps\halmire" is reduced to "HALMIRE" and gives 4. A path ending in a separator leaves
    // an empty name and gives 0.
    const size_t sep = folder.find_last_of("\\/");
    const std::string name = plat::to_upper_ascii(sep == std::string::npos ? folder : folder.substr(sep + 1));
    for (const FolderKindRow* r = kFolderKinds; r->name; ++r)
        if (name == r->name) return r->kind;
    return 0;
}

}  // namespace CDemoMode
