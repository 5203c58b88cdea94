// The profile tool's connection to the driver's data source through the TWAIN data-source
// manager: the TWAIN states 1 to 5, the error kinds taken from the condition code or the
// driver's vendor status, the error boxes and the tool's log file.
#pragma once

#include <string>
#include <vector>

#include "twain/twain.h"
#include "win32/types.h"

class CScanProc {
public:
    explicit CScanProc(HWND parent = nullptr);
    ~CScanProc();
    CScanProc(const CScanProc&) = delete;
    CScanProc& operator=(const CScanProc&) = delete;

    void SetParent(HWND parent) { m_parent = parent; }

    int LoadDSM();
    int UnloadDSM();
    int OpenDSM();
    int CloseDSM();
    int OpenDS(const char* productName);
    int CloseDS();
    int EnableDSUIOnly();
    int SetTwState();

    void CheckErrorCode(int kind, int detail, const char* text, int line);
    void GetErrorCode();
    bool ShowErrorBox(int kind, int detail, const char* text, int line);
    void WriteToolLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int TwState() const { return m_state; }
    int ErrorKind() const { return m_errorKind; }
    int ErrorDetail() const { return m_errorDetail; }
    TW_UINT16 LastReturnCode() const { return m_returnCode; }
    const TW_IDENTITY& AppIdentity() const { return m_appId; }
    const TW_IDENTITY& SourceIdentity() const { return m_sourceId; }
    // Every state the object has been in, in order, starting with 1.
    const std::vector<int>& StateTrail() const { return m_trail; }

    // A manager entry of the caller's own in place of the library (the fuzz target drives
    // the object with scripted answers); null loads the library again.
    static void UseManagerEntry(DSMENTRYPROC entry);

    // The log file: the temporary folder and "DoduVive.log".
    static std::string LogFilePath();

private:
    void SetState(int state);
    TW_UINT16 CallManager(pTW_IDENTITY dest, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    void FillAppIdentity();
    void MapSenseWords(TW_UINT16 w0, TW_UINT16 w1, TW_UINT16 w2);

    int m_errorKind = 0;
    int m_errorDetail = 0;
    HWND m_parent = nullptr;
    int m_useTwainDsm = 1;  // "TWAINDSM.DLL"; zero would take "TWAIN_32.DLL"
    int m_state = 1;
    TW_UINT16 m_returnCode = TWRC_SUCCESS;
    TW_IDENTITY m_appId{};
    TW_IDENTITY m_sourceId{};
    std::vector<int> m_trail{1};
};
