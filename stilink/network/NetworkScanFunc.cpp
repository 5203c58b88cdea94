/*
 * Defines the link's process-wide state and sets up and tears down the session object.
 * Construction prepares the shared locks first, then names, settings and defaults; destruction
 * ends the object's threads, and the session if one is open, before it releases the socket and
 * replies.
 */
#include "NetworkScanFunc.h"

#include <cstring>
#include <mutex>

#include "win32/handles.h"
#include "win32/module.h"

CRITICAL_SECTION g_csCommand;
CRITICAL_SECTION g_csRequest;
std::string g_szSessionId;
std::atomic<BOOL> g_bSessionOpen{0};
std::atomic<BOOL> g_bConnectionError{0};
std::atomic<BOOL> g_bRestartLauncher{0};
std::atomic<BOOL> g_bClosing{0};
std::atomic<BOOL> g_bFirstInfoCommand{0};
WCHAR g_szSessionUrl[260];
WCHAR g_szInfoUrl[260];

namespace lanscan {

// Every session object calls this; call_once keeps a later one from initialising critical sections
// that may be in use.
void InitLinkProcessState() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeCriticalSection(&g_csCommand);
        InitializeCriticalSection(&g_csRequest);
    });
}

}  // namespace lanscan

CNetworkScanFunc::CNetworkScanFunc() {
    lanscan::InitLinkProcessState();
    std::memset(m_FirmwareRecord, 0xFF, sizeof(m_FirmwareRecord));
    g_bFirstInfoCommand = 1;
    g_bClosing = 0;

    m_szHostPath = lanscan::hook_host_program_path();
    // Without a separator npos + 1 wraps to 0 and the whole path is taken. C:\scan\app.v2.exe
    // gives app.v2.exe, then app.v2 once cut at the last dot.
    std::string base = m_szHostPath.substr(m_szHostPath.find_last_of("\\/") + 1);
    m_szHostName = base.substr(0, base.rfind('.'));

    GetSettingFilePath();
    GetLogMode();
    InitTaskSettings();
}

CNetworkScanFunc::~CNetworkScanFunc() {
    // A page download still running uses this object: it is ended before anything goes.
    m_bAbortDownload = 1;
    WaitForDownloadThread();
    // Set before CloseSession so that its request already carries Connection "Close".
    g_bClosing = 1;
    if (g_bSessionOpen && !g_bConnectionError) {
        Trace("CloseSession funcfion will run in ~CNetworkScanFunc().");
        CloseSession();
    }
    if (g_bRestartLauncher) StartLanStarter();
    StopPollingThread();
    g_bConnectionError = 0;
    g_bSessionOpen = 0;
    if (m_hSearchThread) {
        if (m_hSearchEndEvent) WaitForSingleObject(m_hSearchEndEvent, INFINITE);
        // The search worker runs on this object, so the wait has no time limit.
        WaitForSingleObject(m_hSearchThread, INFINITE);
        CloseHandle(m_hSearchThread);
        m_hSearchThread = nullptr;
    }
    if (m_hSearchEndEvent) {
        CloseHandle(m_hSearchEndEvent);
        m_hSearchEndEvent = nullptr;
    }
    m_socket.Close();
    m_replies.clear();
    // Nothing of the client library may still work for this object once it is gone.
    if (!m_LingeringClients.empty() && !WaitForLingeringClients(lanscan::kClientEndTimeOutMs))
        Trace("HTTP client still busy when the session object ended.");
}
