/*
 * Holds the one data source object, built on first use from the deliverable's identity, which
 * turns a load request into the mode's id and passes log lines on.
 */
#include "ScanManagerSource.h"

#include "DebugLog.h"

namespace scanmanager {

CScanManagerSource& TheScanManagerSource() {
    static CScanManagerSource source(kScanManagerIdentity);
    return source;
}

bool CScanManagerSource::PrepareLoad(TW_EXT_SCANNERINFO* info) {
    info->ScannerId = m_identity.modeId;
    info->Reserved1 = 0;
    info->Reserved2 = 0;
    info->NumOfSameScanners = 1;
    return true;
}

void CScanManagerSource::LogV(DWORD level, const char* format, va_list args) {
    tvip::CMyLog::PrintV(level, format, args);
}

}  // namespace scanmanager
