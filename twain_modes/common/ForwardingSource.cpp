/*
 * Binds a data source to the driver on demand and then hands its triplets on. DS_Entry runs in
 * stages: configuration library, enable switch, driver load, forwarding. Each stage leaves its
 * result in a member, so a failed call returns TWRC_FAILURE and a later call resumes at the stage
 * still open. m_pfnDriverEntry marks the bound state; LoadWqoxtwn sets it and UnLoadWqoxtwn clears
 * it. Attach must run before the first DS_Entry, because the library paths are built from the two
 * folders it stores.
 */
#include "ForwardingSource.h"

#include <new>

#include "DebugLog.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/strings.h"
#include "win32/threads.h"
#include "win32/toolhelp.h"

namespace tvip {

void CForwardingSource::Log(DWORD level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

// GetModuleFileNameA returns the buffer size when it had to cut the path, so only a smaller,
// nonzero count is accepted. The folder is kept without its last separator: "C:\ds\a.ds" gives
// "C:\ds", and later code adds "\\" before a file name.
void CForwardingSource::Attach(HMODULE self) {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(self, path, sizeof(path));
    // A path that does not fit leaves the folder empty, so nothing is loaded from a cut one.
    std::string modulePath = n > 0 && n < sizeof(path) ? std::string(path, n) : std::string();
    const size_t sep = modulePath.find_last_of("\\/");
    m_dsFolder = sep == std::string::npos ? std::string() : modulePath.substr(0, sep);
    m_driverFolder = DriverFolderOf(m_dsFolder);
}

// The driver's data source goes first, the configuration library after it and only where the
// derived class asks for that.
void CForwardingSource::Detach(bool unloading) {
    if (!unloading) return;  // the end of the process: other modules may be gone already
    UnLoadWqoxtwn();
    if (FreesConfigOnDetach()) DataSourceUnloaded();
}

// The entry pointers lead into the library just freed, so they are cleared with it. An
// UnbindExtraEntries override runs after FreeLibrary and must only drop its pointers, not call
// through them.
void CForwardingSource::DataSourceUnloaded() {
    if (m_hConfigDll) {
        FreeLibrary(m_hConfigDll);
        Log(kLogInfo, "%s FreeLibrary(gConfigDllHandle)", "DataSourceUnloaded");
        m_hConfigDll = nullptr;
    }
    m_pfnGetEnable = nullptr;
    UnbindExtraEntries();
}

TW_UINT16 CForwardingSource::DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                      TW_MEMREF pData) {
    if (m_pfnDriverEntry) return m_pfnDriverEntry(pOrigin, DG, DAT, MSG, pData);
    if (!m_pfnGetEnable) {
        // The handle can be set while the entry is still missing, as after a failed
        // GetProcAddress. Testing it keeps a retry from loading the library again and raising its
        // reference count.
        if (!m_hConfigDll)
            m_hConfigDll =
                LoadLibraryExA((m_dsFolder + "\\TVIPModeConfig.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_hConfigDll) {
            m_pfnGetEnable = plat::proc_cast<PFN_GetEnable>(GetProcAddress(m_hConfigDll, EnableSwitchName()));
            BindExtraEntries(m_hConfigDll);
        }
        if (!m_pfnGetEnable) return TWRC_FAILURE;  // the next call tries again
    }
    if (!ExtraEntriesReady()) return TWRC_FAILURE;
    // Until the driver is bound the switch is asked on each call, so a mode turned on later takes
    // effect without a reload.
    if (m_pfnGetEnable() != 1) return TWRC_FAILURE;
    LoadWqoxtwn();
    // Once bound, the switch is not asked again.
    if (m_pfnDriverEntry) return m_pfnDriverEntry(pOrigin, DG, DAT, MSG, pData);
    return TWRC_FAILURE;
}

void CForwardingSource::LoadWqoxtwn() {
    if (m_pfnDriverEntry) return;
    TW_EXT_SCANNERINFO info{};
    if (!PrepareLoad(&info)) return;
    // Done before the driver is loaded, so that libraries it looks up through `Path` can be found
    // in its folder.
    AddFolder2EnvPath(m_driverFolder);
    const int mode = ReadProcessWrapperMode();
    // The client variant is chosen by a nonzero Mode or by a call from a later thread. With Mode 0
    // on the earliest thread, wqoxtwin.dll is loaded; IsEarliestThread is not run when Mode
    // already decides.
    const bool client = mode != 0 || !IsEarliestThread();
    const std::string path = m_driverFolder + (client ? "\\wqoxtwcl.dll" : "\\wqoxtwin.dll");
    Log(kLogInfo, "%s LoadLibrary(\"%s\")", "LoadWqoxtwn", path.c_str());
    m_hDllTwain = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    bool taken = false;
    if (m_hDllTwain) {
        m_pfnDriverEntry = plat::proc_cast<DSENTRYPROC>(GetProcAddress(m_hDllTwain, "DS_Entry"));
        if (m_pfnDriverEntry) {
            // A member rather than a local, so the address given to the driver stays valid after
            // this call. It is zeroed again for each attempt.
            m_zeroIdentity = TW_IDENTITY{};
            taken = m_pfnDriverEntry(&m_zeroIdentity, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info) == TWRC_SUCCESS;
        }
    }
    if (!taken) {
        // Read before Log and UnLoadWqoxtwn, since both may change the thread's last error. The
        // unload also clears the entry pointer set above, so a driver that refused the mode does
        // not count as bound.
        const DWORD error = GetLastError();
        Log(kLogError, "%s LoadLibrary(\"%s\") LastError=%d", "LoadWqoxtwn", path.c_str(), static_cast<int>(error));
        UnLoadWqoxtwn();
    }
}

void CForwardingSource::UnLoadWqoxtwn() {
    if (m_hDllTwain) {
        FreeLibrary(m_hDllTwain);
        Log(kLogInfo, "%s FreeLibrary(gDllTwainHandle)", "UnLoadWqoxtwn");
    }
    m_hDllTwain = nullptr;
    m_pfnDriverEntry = nullptr;
}

void CForwardingSource::AddFolder2EnvPath(const std::string& folder) {
    try {
        const DWORD need = GetEnvironmentVariableA("Path", nullptr, 0);
        // The variable's length plus room for ";" and a folder, as one buffer.
        std::string value(need + MAX_PATH + 1, '\0');
        // With too small a buffer the call returns the size needed, otherwise the length without
        // the terminator. A missing variable gives 0 both times, and `Path` then becomes ";" plus
        // the folder.
        const DWORD got = GetEnvironmentVariableA("Path", &value[0], static_cast<DWORD>(value.size()));
        if (got >= value.size()) return;  // grew meanwhile: leave it alone
        value.resize(got);
        if (plat::to_upper_ascii(value).find(plat::to_upper_ascii(folder)) != std::string::npos) return;
        value += ";" + folder;
        if (SetEnvironmentVariableA("Path", value.c_str()))
            Log(kLogInfo, "%s AddFolder2EnvPath Path=%s", "AddFolder2EnvPath", value.c_str());
    } catch (const std::bad_alloc&) {
        // No buffer: `Path` stays as it is.
    }
}

int CForwardingSource::ReadProcessWrapperMode() {
    HMODULE common =
        LoadLibraryExA((m_driverFolder + "\\o9DCmn.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!common) return 0;
    int mode = 0;
    auto getFolder = plat::proc_cast<PFN_o9CmnGetScanSettingFolderExA>(
        GetProcAddress(common, "o9CmnGetScanSettingFolderExA"));
    char folder[MAX_PATH + 1] = {};
    if (getFolder && getFolder(folder, 0)) {
        // Only the success counts; the setting is read from the driver folder.
        mode = static_cast<int>(GetPrivateProfileIntA("ProcessWrapper", "Mode", 0,
                                                      (m_driverFolder + "\\wqoxtwinGui.ini").c_str()));
    }
    auto freeGui = plat::proc_cast<PFN_o9CmnFreeGuiSpecificLibraryA>(
        GetProcAddress(common, "o9CmnFreeGuiSpecificLibraryA"));
    // Called whether or not the setting was read, and before FreeLibrary, because the entry lies
    // in that library.
    if (freeGui) freeGui(FreeGuiFolder().c_str());
    FreeLibrary(common);
    return mode;
}

bool IsEarliestThread() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD pid = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    bool unreadable = false;
    bool found = false;
    DWORD earliest = 0;
    ULONGLONG earliestTime = 0;
    if (Thread32First(snapshot, &entry)) {
        do {
            // A thread snapshot covers the whole system whatever process id is passed, so threads
            // of other processes are dropped here. `continue` still evaluates the loop condition
            // and so moves on to the next entry.
            if (entry.th32OwnerProcessID != pid) continue;
            HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
            // One unreadable thread could be the earliest, so the search ends and the answer is
            // false.
            if (!thread) {
                unreadable = true;
                break;
            }
            FILETIME creation, exitTime, kernel, user;
            const BOOL ok = GetThreadTimes(thread, &creation, &exitTime, &kernel, &user);
            CloseHandle(thread);
            if (!ok) {
                unreadable = true;
                break;
            }
            const ULONGLONG t = (ULONGLONG(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
            if (t == 0) continue;
            if (!found || t < earliestTime) {  // on a tie the first listed stays
                found = true;
                earliest = entry.th32ThreadID;
                earliestTime = t;
            }
        } while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return !unreadable && found && earliest == GetCurrentThreadId();
}

}  // namespace tvip
