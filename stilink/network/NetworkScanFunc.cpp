#include "NetworkScanFunc.h"

#include <cstring>
#include <mutex>

#include "win32/handles.h"
#include "win32/module.h"

CRITICAL_SECTION g_csCommand;
CRITICAL_SECTION g_csRequest;
std::string g_szSessionId;
BOOL g_bSessionOpen = 0;
BOOL g_bConnectionError = 0;
BOOL g_bRestartLauncher = 0;
BOOL g_bClosing = 0;
BOOL g_bFirstInfoCommand = 0;
WCHAR g_szSessionUrl[260];
WCHAR g_szInfoUrl[260];

namespace lanscan {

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

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    m_szHostPath = path;
    std::string base = m_szHostPath.substr(m_szHostPath.find_last_of("\\/") + 1);
    m_szHostName = base.substr(0, base.rfind('.'));

    GetSettingFilePath();
    GetLogMode();
}

CNetworkScanFunc::~CNetworkScanFunc() {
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
}
