// The entry design the forwarding data sources share. While the data source's mode is off
// (the mode-configuration library's switch), every triplet fails. Once it is on, the
// driver's own data source is loaded, told the mode with the scanner-information triplet,
// and from then on receives every triplet unchanged. One object per data source module,
// process-wide; no locks (module state is written only by the loader, on the calling
// thread).
#pragma once

#include <cstdarg>
#include <string>

#include "DriverInterfaces.h"
#include "twain/twain.h"
#include "win32/types.h"

namespace tvip {

class CForwardingSource {
public:
    virtual ~CForwardingSource() = default;

    // Module attach: the DS folder from the module's own path, then the driver folder.
    void Attach(HMODULE self);
    // Module detach. At the end of the process (`unloading` false) nothing is freed.
    void Detach(bool unloading);

    // The data source's DS_Entry.
    TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

    bool IsBound() const { return m_pfnDriverEntry != nullptr; }
    const std::string& DsFolder() const { return m_dsFolder; }
    const std::string& DriverFolder() const { return m_driverFolder; }

protected:
    // The driver folder of a DS folder, in the form the paths and the `Path` check use.
    virtual std::string DriverFolderOf(const std::string& dsFolder) const = 0;
    // The name of the data source's enable switch in the configuration library.
    virtual const char* EnableSwitchName() const = 0;
    // Further entries of the configuration library a data source binds beside the switch,
    // and whether they are bound.
    virtual void BindExtraEntries(HMODULE config) { (void)config; }
    virtual bool ExtraEntriesReady() const { return true; }
    virtual void UnbindExtraEntries() {}
    // Step one of the loader: fills the scanner-information record of the mode triplet;
    // false stops the load (nothing is loaded, the triplet fails).
    virtual bool PrepareLoad(TW_EXT_SCANNERINFO* info) = 0;
    // The folder handed to o9CmnFreeGuiSpecificLibraryA.
    virtual std::string FreeGuiFolder() const = 0;
    // Whether detach frees the configuration library too.
    virtual bool FreesConfigOnDetach() const = 0;
    // The data source's log.
    virtual void LogV(DWORD level, const char* format, va_list args) = 0;
    void Log(DWORD level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The loader and its pieces, named as the data sources' logs name them.
    void LoadWqoxtwn();
    void UnLoadWqoxtwn();
    void AddFolder2EnvPath(const std::string& folder);
    int ReadProcessWrapperMode();
    void DataSourceUnloaded();

    HMODULE m_hConfigDll = nullptr;  // gConfigDllHandle
    PFN_GetEnable m_pfnGetEnable = nullptr;
    std::string m_dsFolder;
    std::string m_driverFolder;

private:
    HMODULE m_hDllTwain = nullptr;  // gDllTwainHandle
    DSENTRYPROC m_pfnDriverEntry = nullptr;
    TW_IDENTITY m_zeroIdentity{};
};

// Whether the calling thread is the earliest thread of the process (the one with the
// smallest nonzero creation time; the first listed on a tie). False whenever the threads
// cannot all be read.
bool IsEarliestThread();

}  // namespace tvip
