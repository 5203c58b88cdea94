// The scan-manager data sources QZManagerJson.ds and QZManagerMode.ds: forwarding data
// sources that put the driver into a scan-manager mode by its id. Both are built from this
// code; each deliverable defines its identity in a file of its own name.
#pragma once

#include "ForwardingSource.h"

namespace scanmanager {

struct ScanManagerIdentity {
    const char* name;          // "QZManagerJson"
    const char* enableSwitch;  // "QZManagerJson_GetEnable"
    TW_UINT16 modeId;          // ScannerId of the mode triplet: 63 or 43
};

// Defined once per deliverable.
extern const ScanManagerIdentity kScanManagerIdentity;

class CScanManagerSource : public tvip::CForwardingSource {
public:
    explicit CScanManagerSource(const ScanManagerIdentity& identity) : m_identity(identity) {}

protected:
    // The driver sits one folder up, written as "<DS folder>\..".
    std::string DriverFolderOf(const std::string& dsFolder) const override { return dsFolder + "\\.."; }
    const char* EnableSwitchName() const override { return m_identity.enableSwitch; }
    bool PrepareLoad(TW_EXT_SCANNERINFO* info) override;
    std::string FreeGuiFolder() const override { return m_dsFolder; }
    bool FreesConfigOnDetach() const override { return true; }
    void LogV(DWORD level, const char* format, va_list args) override;

private:
    const ScanManagerIdentity& m_identity;
};

CScanManagerSource& TheScanManagerSource();

}  // namespace scanmanager
