/*
 * Supplies the steps by which the profile data source differs from its forwarding base class. The
 * configuration library's scanner name becomes a scanner id, and that id must agree with the kind
 * of the driver's folder before the load goes on. Module attach reaches the single shared object
 * through TheProfileSource.
 */
#include "ProfileSource.h"

#include "DebugLog.h"
#include "DemoLog.h"
#include "DemoUtil.h"
#include "win32/module.h"

namespace qmprofile {

CProfileSource& TheProfileSource() {
    static CProfileSource source;
    return source;
}

void CProfileSource::AttachModule(HMODULE self) {
    Attach(self);
    CMyLog::SetLogFolder(DemoFolder());
}

std::string CProfileSource::DriverFolderOf(const std::string& dsFolder) const {
    const size_t sep = dsFolder.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : dsFolder.substr(0, sep);
}

void CProfileSource::BindExtraEntries(HMODULE config) {
    m_pfnGetScannerName =
        plat::proc_cast<tvip::PFN_GetScannerName>(GetProcAddress(config, "QmTVIPProfile_GetScannerName"));
}

std::string CProfileSource::ScannerName() const {
    const char* name = m_pfnGetScannerName ? m_pfnGetScannerName() : nullptr;
    return name ? std::string(name) : std::string();
}

// Leaves info untouched and returns false when the kinds differ. An unbound library or an empty
// name counts as id 0, which still goes through the same comparison.
bool CProfileSource::PrepareLoad(TW_EXT_SCANNERINFO* info) {
    const std::string name = ScannerName();
    const TW_UINT16 id = name.empty() ? 0 : CDemoMode::CUtil::ConvScannerName(name.c_str());
    CMyLog::SetMask(tvip::kLogInfo);
    // The driver of one scanner kind lives in installation folders of that kind only.
    if (CDemoMode::CUtil::GetScannerKind(id) != CDemoMode::CUtil::GetFolderKind(m_driverFolder)) return false;
    info->ScannerId = id;
    info->Reserved1 = 0;
    info->Reserved2 = 0;
    info->NumOfSameScanners = tvip::kProfileSameScanners;
    return true;
}

void CProfileSource::LogV(DWORD level, const char* format, va_list args) { CMyLog::PrintV(level, format, args); }

}  // namespace qmprofile
