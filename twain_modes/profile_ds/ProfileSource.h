// The profile data source QmTVIPProfile.ds as a forwarding data source: its mode is the
// profile mode, it tells the driver the chosen scanner, and it loads the driver only from
// an installation folder of that scanner's kind.
#pragma once

#include "ForwardingSource.h"

namespace qmprofile {

class CProfileSource : public tvip::CForwardingSource {
public:
    // Module attach: the folders and the demo log's folder.
    void AttachModule(HMODULE self);
    // The name the configuration library reports now; empty when it is not bound.
    std::string ScannerName() const;

protected:
    std::string DriverFolderOf(const std::string& dsFolder) const override;
    const char* EnableSwitchName() const override { return "QmTVIPProfile_GetEnable"; }
    void BindExtraEntries(HMODULE config) override;
    bool ExtraEntriesReady() const override { return m_pfnGetScannerName != nullptr; }
    void UnbindExtraEntries() override { m_pfnGetScannerName = nullptr; }
    bool PrepareLoad(TW_EXT_SCANNERINFO* info) override;
    std::string FreeGuiFolder() const override { return m_driverFolder; }
    bool FreesConfigOnDetach() const override { return false; }
    void LogV(DWORD level, const char* format, va_list args) override;

private:
    tvip::PFN_GetScannerName m_pfnGetScannerName = nullptr;
};

// The one profile data source of the module.
CProfileSource& TheProfileSource();

}  // namespace qmprofile
