/*
 * Routes TWAIN triplets to the player, the recorder or the real driver entry, by a mode kept in
 * one process-wide object. The entry first lets CheckDemoMode see the triplet; a scanner-info SET
 * decides the mode anew and hands the scanner id and paths to recorder and player. Other triplets
 * leave the mode alone, except that a chosen recording turns pass-through into recording.
 */
#include "DemoCore.h"

#include "DebugLog.h"
#include "DemoLog.h"
#include "DemoUtil.h"
#include "DriverInterfaces.h"
#include "ProfileSource.h"
#include "win32/profile.h"

namespace CDemoMode {

CCore& CCore::Instance() {
    static CCore core;
    return core;
}

CCore::CCore() {
    m_env.scannerName = [] { return qmprofile::TheProfileSource().ScannerName(); };
    m_env.dsFolder = [] { return qmprofile::TheProfileSource().DsFolder(); };
}

bool CCore::RecordingChosen() {
    // Only the value 1 turns recording on; a missing key or a 2 stores 0. The answer is then kept,
    // so a later change of the ini file or the environment has no effect.
    if (m_recordSetting < 0) {
        const std::string ini = m_env.dsFolder() + "\\QmTVIPProfile.ini";
        m_recordSetting = GetPrivateProfileIntA("DemoMode", "Record", 0, ini.c_str()) == 1 ? 1 : 0;
    }
    return m_recordSetting == 1;
}

std::string CCore::RecordingPathFor(const std::string& dsFolder, const std::string& scanner) const {
    return dsFolder + "\\dat\\" + scanner + ".dat";
}

void CCore::PrepareRecorder() {
    if (!m_rec.RecordingPath().empty()) return;
    const std::string folder = m_env.dsFolder();
    const std::string name = m_env.scannerName();
    // With no scanner name the id is 0 and the converter is not called.
    const TW_UINT16 id = name.empty() ? 0 : CUtil::ConvScannerName(name.c_str());
    m_rec.Configure(id, tvip::kProfileSameScanners, folder, RecordingPathFor(folder, name));
}

void CCore::CheckDemoMode(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    if (DG != DG_CONTROL || DAT != DAT_EXT_SCANNERINFO || MSG != MSG_SET) return;
    const std::string name = m_env.scannerName();
    const TW_UINT16 id = name.empty() ? 0 : CUtil::ConvScannerName(name.c_str());
    const auto* info = static_cast<const TW_EXT_SCANNERINFO*>(pData);
    // A null record counts as invalid, so it leads to recording or pass-through instead of replay.
    const bool valid = info && info->ScannerId == id && info->NumOfSameScanners == tvip::kProfileSameScanners;
    if (!valid)
        qmprofile::CMyLog::Print(tvip::kLogError, "%s invalid-ds scanner-id=%d->%d num-of-same-scanners=%d->%d",
                                 "CDemoMode::CCore::CheckDemoMode", id, info ? info->ScannerId : 0,
                                 tvip::kProfileSameScanners, info ? info->NumOfSameScanners : 0);
    m_mode = valid ? kReplay : RecordingChosen() ? kRecord : kPassThrough;
    // The demo mode's error lines and its trace lines both.
    qmprofile::CMyLog::SetMask(tvip::kLogError | tvip::kLogInfo);
    const std::string folder = m_env.dsFolder();
    const std::string path = RecordingPathFor(folder, name);
    // Both are configured whatever the mode, which also makes PrepareRecorder return early
    // afterwards.
    m_rec.Configure(id, tvip::kProfileSameScanners, folder, path);
    m_play.Configure(id, tvip::kProfileSameScanners, folder, path);
}

TW_UINT16 CCore::DemoMode_DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                   TW_MEMREF pData, DSENTRYPROC driverEntry) {
    CheckDemoMode(DG, DAT, MSG, pData);
    // Before the first scanner-info SET the mode is still pass-through; this lets the recorder
    // catch those early triplets too.
    if (m_mode == kPassThrough && RecordingChosen()) m_mode = kRecord;
    switch (m_mode) {
        case kReplay: return m_play.Entry(pOrigin, DG, DAT, MSG, pData);
        case kRecord: PrepareRecorder(); return m_rec.Record(pOrigin, DG, DAT, MSG, pData, driverEntry);
        default: return driverEntry ? driverEntry(pOrigin, DG, DAT, MSG, pData) : TWRC_FAILURE;
    }
}

TW_UINT16 WINAPI RelayEntry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                            TW_MEMREF pData) {
    return CCore::Instance().Rec().Relay(pOrigin, pDest, DG, DAT, MSG, pData);
}

}  // namespace CDemoMode
