// The session object of the network link: one per link object. It holds the scanner's
// identity and address, the information read from the scanner, the request slot of the
// HTTP layer, the session state, the scanner search and the polling thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Discovery.h"
#include "LinkHooks.h"
#include "LinkLog.h"
#include "ScsiEscape.h"
#include "win32/sync.h"
#include "win32/types.h"

namespace picojson {
class value;
}

// ---- Process-wide state, shared by every object of the link ----------------------------
extern CRITICAL_SECTION g_csCommand;   // session check and open of each command
extern CRITICAL_SECTION g_csRequest;   // one whole request, body to judged reply
extern std::string g_szSessionId;      // from the last createSession reply (at most 259 characters)
// The flags are read and written by the command, polling, download and request threads.
extern std::atomic<BOOL> g_bSessionOpen;
extern std::atomic<BOOL> g_bConnectionError;
extern std::atomic<BOOL> g_bRestartLauncher;
extern std::atomic<BOOL> g_bClosing;   // requests carry Connection "Close"
extern std::atomic<BOOL> g_bFirstInfoCommand;
extern WCHAR g_szSessionUrl[260];
extern WCHAR g_szInfoUrl[260];

namespace lanscan {

// Initialises the two locks once per process.
void InitLinkProcessState();

// The response slot: the JSON value of the last successful JSON request, or the number 0.
bool ResponseSlotEmpty();
std::string ResponseSlotText();
// Stores a reply as the request thread would (the text must be JSON); tests and callers
// that judge a reply without sending use it.
bool SetResponseSlotFromText(const std::string& jsonText);
void ClearResponseSlot();

// Names and values fixed by the link's surroundings.
constexpr const char* kModelName = "vq-5100QZ";
constexpr const char* kDefaultBearerToken = "***VORDMAPWHIGLYBUFZ***";
constexpr const char* kLaunchWindowTitle = "Sorrelgate_C5A0A239-F812-457C-86F9-581BA4E758BB";
constexpr const char* kLogFolderName = "{334B196F-22B8-4633-8D5D-5FBA5B6966B7}";
constexpr int kDefaultRequestTimeOut = 20;
constexpr DWORD kPollingIntervalMs = 30000;

// Session request results.
constexpr int kSessionOk = 0;
constexpr int kSessionFailed = 1;
constexpr int kSessionOccupied = 3;
// The scanner's HTTPS certificate was refused: no other scheme may be tried for it.
constexpr int kSessionCertificateRejected = 5;
// ParseRespData results.
constexpr int kParseOk = 0;
constexpr int kParseFailed = 1;
constexpr int kParseNoImage = 2;
constexpr int kParseErrorCode = 3;
constexpr int kParseRetry = 4;

// Which kind of answer a request expects.
enum class RequestKind { Json, Image };

// The HTTP client of one request with the answer chain scheduled on it (the HTTP layer's
// own record). The session object owns it while the request runs.
struct RequestWork;

// HTTP clients of the link whose work has not ended: the client itself, its connection
// pool and connections, and every task the client library still runs for them.
size_t HttpClientsAlive();
// Waits until no HTTP client of the link is alive; false when `timeOutMs` (real time)
// passed first.
bool WaitForHttpClients(DWORD timeOutMs);
// How long a request's end, or a teardown, waits for the client library to let go of a
// client before it traces the client as still busy and goes on.
constexpr DWORD kClientEndTimeOutMs = 30000;

// The destination list of createSession: 51 entries.
constexpr size_t kDestinationCount = 51;
// The names of the destination list read from a download-data buffer (all empty without
// one); never reads past `size`.
std::vector<std::string> DownloadDataNames(const BYTE* data, size_t size);
// "systemTime" suffix of a bias in minutes ("-5:30", "+5:00", "0:00").
std::string TimeZoneSuffix(LONG bias);
// The system's bias in force (0 when the zone cannot be read).
LONG CurrentTimeZoneBias();
// "0x0" and the locale identifier in lower-case hex.
std::string LocaleText(LCID lcid);

}  // namespace lanscan

// Device state taken from the last getSession reply.
struct DeviceStatus {
    DWORD adfCover = 0;
    DWORD hopperEmpty = 0;
    DWORD scanButton = 0;
    DWORD sendToButton = 0;
    DWORD pauseButton = 0;
    DWORD manualFeedButton = 0;
    DWORD pickRollerExist = 0;
    DWORD pickRollerAlarm = 0;
    DWORD pickRollerError = 0;
    DWORD brakeRollerExist = 0;
    DWORD brakeRollerAlarm = 0;
    DWORD brakeRollerError = 0;
    DWORD cleaning = 0;
    DWORD verticalLineFront = 0;
    DWORD verticalLineBack = 0;
    DWORD sleep = 0;
    DWORD manualFeedTimeOut = 0;
    DWORD mfImageHolding = 0;
    BYTE functionNumber = 0;
    char deviceErrorCode[8] = {};
};

// The task settings the link keeps as texts: defaults at construction, then written by
// SET WINDOW, MODE SELECT and the information reply; sendTask sends them.
struct TaskSettings {
    std::string source = "feeder";
    std::string pixelFormat = "gray8";
    std::string resolution = "200";
    std::string offsetWidth = "0";
    std::string offsetHeight = "0";
    std::string width = "9921";
    std::string height = "14031";
    std::string paperWidth = "0";
    std::string paperLength = "0";
    std::string compression = "jpeg";
    std::string jpgSubSampling = "444";
    std::string jpegQuality = "80";
    std::string highSpeedMode = "on";
    std::string automaticSize = "enable";
    std::string automaticDeskew = "disable";
    std::string overscan = "on";
    std::string endOfPageDetection = "off";
    std::string tabCropping = "off";
    std::string cropMargin = "0";
    std::string dropoutColor = "green";
    std::string prePickControl = "none";
    std::string bgColor = "black";
    std::string deviceSpecification = "disable";
    std::string overlap = "disable";
    std::string length = "disable";
    std::string response = "stop";
    std::string iOMFLength = "0";
    std::string paperProtection = "disable";
    std::string soundJam = "disable";
    std::string sheetCounts = "0";
    std::string synchronousEjection = "disable";
    std::string synchronousNextFeed = "disable";
    std::string imageTransferMethod = "alternate";
    std::string imageCacheMode = "scannerMemory";
    std::string verticalLine = "disable";
    std::string eepromVerticalLine = "disable";
};

// One downloaded page. The buffer is shared with the READ state that delivers from it, so
// freeing the slot never pulls bytes from under a READ still in progress.
struct ImageSlot {
    std::shared_ptr<const std::vector<BYTE>> data;  // null: no image
    DWORD size = 0;
    WORD pixelWidth = 0;
    WORD pixelHeight = 0;
    bool empty() const { return !data || data->empty(); }
};

// Per side (front, back): what the last block said about the page, for the pixel-size
// answers. Written by the download thread's parse, read by the command thread.
struct SideInfo {
    std::atomic<DWORD> cropDeskew{0};
    std::atomic<DWORD> paperHeight{0};
    std::atomic<DWORD> noAdjustPixelHeight{0};
    std::atomic<DWORD> noAdjustPixelWidth{0};
    std::atomic<DWORD> adjustPixelHeight{0};
    std::atomic<DWORD> adjustPixelWidth{0};
};

// Per side: the READ state that delivers the image bytes in the chunks asked for.
struct ReadSide {
    std::shared_ptr<const std::vector<BYTE>> data;  // null: no data pointer
    DWORD size = 0;
    DWORD delivered = 0;
    bool done = false;
    // The side's data did not arrive: every READ of it answers the failure, the code when
    // one is set, else the connection failure, until the next SCAN.
    bool failed = false;
    std::string failureCode;
    void Fail(const std::string& code) {
        Drop();
        done = true;
        failed = true;
        failureCode = code;
    }
    // Drops the data pointer with its size and count; the done flag stays.
    void Drop() {
        data.reset();
        size = 0;
        delivered = 0;
    }
};

namespace lanscan {

// Sides of a page.
constexpr int kFront = 0;
constexpr int kBack = 1;

// Page-command and capture results.
constexpr int kCaptureOk = 0;
constexpr int kCaptureFailed = 1;
constexpr int kCaptureErrorCode = 2;
constexpr int kCaptureOccupied = 3;
// Seconds DownloadPage keeps asking for a block that is not ready.
constexpr int kBlockTimeOut = 240;

// One command as the device library hands it over through Escape.
struct CommandBlock {
    const BYTE* cdb = nullptr;      // kScsiEscapeCdbSize bytes
    BYTE* data = nullptr;           // the caller's data buffer
    DWORD length = 0;               // its length in bytes
    SCSI_ESCAPE_STATUS* status = nullptr;
    BYTE op() const { return cdb[0]; }
    // Byte i of the data, 0 past its end.
    BYTE DataByte(size_t i) const { return data && i < length ? data[i] : 0; }
    // Clears the whole data buffer.
    void ClearData() const;
    // Copies at most `count` bytes into the data buffer (never past its length).
    void PutData(const BYTE* bytes, size_t count) const;
};

// Host-process names that change the path a command takes.
constexpr const char* kInfoToolName = "devinfotool.exe";
constexpr const char* kLauncherName = "LanStarter.exe";

}  // namespace lanscan

class CNetworkScanFunc {
public:
    CNetworkScanFunc();
    virtual ~CNetworkScanFunc();
    CNetworkScanFunc(const CNetworkScanFunc&) = delete;
    CNetworkScanFunc& operator=(const CNetworkScanFunc&) = delete;

    // ---- Settings, files, launcher, polling and logs ----
    void GetSettingFilePath();
    void GetLogMode();
    BOOL GetScannerInfo();
    BOOL CopyInfoIniFile();
    BOOL LanStarterCheck();
    // Starts the launcher when g_bRestartLauncher is set; clears it once the program started.
    void StartLanStarter();
    // Always 1; `data` gets the profile-data library's buffer, or stays empty.
    BOOL LoadDownloadData(std::vector<BYTE>& data);
    // Starts the polling thread unless this object started one before.
    BOOL StartPollingThread();
    void StopPollingThread();
    HANDLE PollingThread() const { return m_hPollingThread; }

    const lanscan::CLinkLog& Log() const { return m_log; }
    void Trace(const std::string& message) const { m_log.Trace(message); }

    // ---- HTTP request layer ----
    // Runs one request with g_csRequest held by the caller: fills the slot, runs the request
    // thread and waits for its completion event. False when the thread could not be started.
    BOOL RunRequest(const char* method, const WCHAR* url, const std::string& body, const char* eventName,
                    lanscan::RequestKind kind);
    BOOL ParseGETMethod();
    // GET of m_szImageUrl; 1 when the request ran.
    int GetImage();
    void SetRequestTimeOut(int seconds) { m_nRequestTimeOut = seconds; }
    int RequestTimeOut() const { return m_nRequestTimeOut; }
    int LastClientTimeOut() const { return m_nLastClientTimeOut; }
    // The bearer token setting, read when a request is built.
    std::string BearerToken() const;

    // ---- Scanner information and address ----
    void SetScannerUrls(BOOL https);
    BOOL _ConvertMACaddr(const lanscan::RSP_SEARCH& reply);
    BOOL ParseInfoResponse();
    BOOL ParseInfoText(const std::string& text);

    // ---- Discovery ----
    DWORD SearchScanner(DWORD mode, const char* address, DWORD interval, DWORD count, DWORD timeOut,
                        lanscan::SEARCH_ERROR* error);
    void _DoSearchScanner();
    DWORD _SendToUDPPacket(lanscan::SocketObject& socket, bool broadcast, DWORD ip, WORD port,
                           const lanscan::SEARCH_REQUEST& request);
    BOOL _GetHostNetworkList(std::vector<lanscan::NETWORK_INFO>& list, lanscan::SEARCH_ERROR* error);
    DWORD _GetConnectHostNetwork(DWORD mode, lanscan::SocketObject& socket, DWORD ip, WORD port,
                                 lanscan::NETWORK_INFO& adapter, lanscan::SEARCH_ERROR* error);
    // The rediscovery step of the session open: true when the scanner was found.
    BOOL Rediscover();
    // Waits for a search worker that was started and forgets it; true when it found the scanner.
    BOOL WaitForSearch();
    const std::vector<lanscan::RSP_SEARCH>& SearchReplies() const { return m_replies; }

    // ---- Session protocol ----
    int CreateSession(int timeOutSeconds);
    int GetSession(int operationCode);
    int GetSessionForPolling(int operationCode);
    int CloseSession();
    int ParseRespData();
    int ParseRespText(const std::string& text);
    // The createSession body for the current time, zone, locale and download data.
    bool BuildCreateSessionBody(std::string& body);

    // ---- Scan task ----
    void InitTaskSettings();
    // SET WINDOW's conversion of the window into the task settings.
    void StoreWindow(const lanscan::CommandBlock& c);
    int HandleModeSelect(const lanscan::CommandBlock& c);
    int SendTask();
    // The sendTask body for the current settings.
    std::string BuildSendTaskBody() const;

    // ---- Capture and image blocks ----
    int StartCapturing(BOOL pause);
    int StopCapturing(BOOL pause);
    int ReadImageBlock();
    int ReleaseImageBlocks();
    // ReadImageBlock until the block is described: again at once while it is not ready,
    // up to m_nBlockTimeOut seconds. The last result.
    int WaitForImageBlock();
    int DownloadPage();
    void FreePageBuffers();
    // Starts the image download thread of one page; false when it cannot be started.
    BOOL StartDownloadThread();
    // Waits for the download thread, if any, and closes it; true when there was one.
    BOOL WaitForDownloadThread();
    BOOL DownloadThreadExists() const { return m_hDownloadThread != nullptr; }

    // ---- Page commands ----
    int HandleObjectPosition(const lanscan::CommandBlock& c);
    int HandleScan(const lanscan::CommandBlock& c);
    int HandleRead(const lanscan::CommandBlock& c);
    int HandleScannerControl(const lanscan::CommandBlock& c);
    int HandleSend(const lanscan::CommandBlock& c);

    // ---- Command emulation ----
    // The dispatcher: 1 after a command was dispatched, 0 when it failed before.
    int CommandExec(const lanscan::CommandBlock& c);
    // The information tool's path.
    int InfoToolExec(const lanscan::CommandBlock& c);
    // The session open with its scheme retry and rediscovery; false with the sense set.
    bool OpenSession(const lanscan::CommandBlock& c);
    // The sense forms.
    void SetSense(const lanscan::CommandBlock& c, BYTE key, BYTE asc, BYTE ascq) const;
    void SetSenseCode(const lanscan::CommandBlock& c, const std::string& code) const;
    void SetConnectionFailure(const lanscan::CommandBlock& c) const;
    // The detected code of the last reply, read under the request lock.
    std::string DetectedCode() const;

    // ---- State the command emulation reads ----
    std::string m_szIniFileName;      // scanner information file (Windows path)
    std::string m_szSettingFile;      // link settings file (Windows path)
    std::string m_szVlInfoFile;       // vertical-line state file (Windows path)
    std::string m_szScannerName;
    std::string m_szMacAddr;          // NW_MACaddr as read
    std::string m_szScannerIp;        // at most 15 characters
    BOOL m_bHttps = 0;
    int m_nCreateSessionTimeOut = 7;
    std::string m_szHostPath;         // the host program's full path
    std::string m_szHostName;         // its file name without extension

    BYTE m_ProductData[100] = {};
    BYTE m_VitalProductData[148] = {};
    BYTE m_Eeprom[512] = {};
    BYTE m_FirmwareRecord[80];
    BOOL m_bProductDataPresent = 0;
    BOOL m_bVitalProductDataPresent = 0;
    BOOL m_bEepromPresent = 0;
    BOOL m_bFirmwarePresent = 0;

    TaskSettings m_TaskSettings;
    DeviceStatus m_DeviceStatus;
    std::string m_szDetected = "success";  // at most 7 characters; written under g_csRequest
    std::string m_szMethod;                // method of the last reply (at most 31)
    std::atomic<int> m_nOccupied{0};

    // Image slots of the capture, filled by image requests.
    ImageSlot m_FrontImage;
    ImageSlot m_BackImage;
    ImageSlot m_SingleImage;
    DWORD m_dwImageSize = 0;            // size announced for the block being downloaded
    std::string m_szBlockSource;        // "front" or "back"
    std::string m_szImageUrl;           // at most 259 characters
    // The task's source as it was when the page's download began: the download thread
    // and the image requests lay the page out by it, whatever a later SET WINDOW writes.
    std::string m_szPageSource = "feeder";

    // Capture state (shared with the image download thread).
    std::atomic<BOOL> m_bCaptureIdle{1};
    std::atomic<BOOL> m_bCaptureStopped{1};
    std::atomic<BOOL> m_bRestartCapturing{0};
    std::atomic<int> m_nImageBlockNum{0};
    int m_nBlockTimeOut = lanscan::kBlockTimeOut;
    // Scanner-reported flags of the last blocks.
    std::atomic<BOOL> m_bError038007{0};
    std::atomic<BOOL> m_bError038031{0};
    std::atomic<BOOL> m_bError038032{0};
    std::atomic<BOOL> m_bMultifeed{0};
    std::atomic<BOOL> m_bEndOfScan{0};
    // Set by a readImageBlock reply that described a block the link could not take (the
    // block stays the scanner's until it is released).
    std::atomic<BOOL> m_bBlockRefused{0};
    // Set by a request whose HTTPS certificate the trust check refused.
    std::atomic<BOOL> m_bCertificateRejected{0};
    // Set while the object is destroyed: a download still asking for a block gives up.
    std::atomic<BOOL> m_bAbortDownload{0};
    SideInfo m_Side[2];
    BYTE m_PageRecord[2][32] = {};
    ReadSide m_Read[2];

    // Command emulation.
    BOOL m_bDeviceDataStale = 1;
    std::vector<BYTE> m_PendingDiagnostic;

    // Search parameters.
    DWORD m_dwSearchMode = 0;
    DWORD m_dwSearchTarget = lanscan::kSearchBroadcastAddress;
    DWORD m_dwSearchInterval = 100;
    WORD m_wSearchPort = lanscan::kSearchPort;
    WORD m_wRequestValue = lanscan::kSearchRequestValue;
    DWORD m_dwKeyCode = lanscan::kSearchKeyCode;
    DWORD m_dwModeWord = 0;
    std::atomic<bool> m_bFound{false};
    std::atomic<bool> m_bSearching{false};

private:
    static DWORD WINAPI RequestThreadProc(LPVOID self);
    static DWORD WINAPI SearchThreadProc(LPVOID self);
    static DWORD WINAPI PollingThreadProc(LPVOID self);
    static DWORD WINAPI ImageDownloadThread(LPVOID self);
    // Sets up one side's READ state and page record from a slot.
    void SetUpReadSide(int side, const ImageSlot& slot);
    // Sets up both sides after a page's download: the sides whose image arrived, and the
    // failure of those whose image did not.
    void SetUpPage();
    // Fails the session open after a refused certificate; no other scheme is tried.
    bool CertificateRejected(const lanscan::CommandBlock& c);
    // GET HARDWARE STATUS family and the other answers of the command emulation.
    int Inquiry(const lanscan::CommandBlock& c);
    int ReceiveDiagnostic(const lanscan::CommandBlock& c);
    int SendDiagnostic(const lanscan::CommandBlock& c);
    int SetWindow(const lanscan::CommandBlock& c);
    int ReadPageInfo(const lanscan::CommandBlock& c);
    int ReadPaperHeight(const lanscan::CommandBlock& c);
    int ReadVerticalLine(const lanscan::CommandBlock& c);
    int GetHardwareStatus(const lanscan::CommandBlock& c);
    int GetHardwareStatus2(const lanscan::CommandBlock& c);
    int GetHardwareStatus3(const lanscan::CommandBlock& c);
    int GetHardwareStatus4(const lanscan::CommandBlock& c);
    int InfoToolHardwareStatus(const lanscan::CommandBlock& c);
    int InfoToolHardwareStatus4(const lanscan::CommandBlock& c);
    int Done(const lanscan::CommandBlock& c);
    // Runs one handler with its trace lines.
    int Traced(const char* name, int (CNetworkScanFunc::*handler)(const lanscan::CommandBlock&),
               const lanscan::CommandBlock& c, bool lineFeed = false);
    // Starting a capture as OBJECT POSITION does: task, then start; answers the failure.
    bool StartCapture(const lanscan::CommandBlock& c);
    // The vertical-line state file.
    std::string VlInfoFile() const;
    void RequestThreadBody();
    DWORD PollingLoop();
    // Parses the getSession device status; 0 or 1.
    int ParseDeviceStatus(const picojson::value& session);
    // The capture replies.
    int ParseNoImageReply(const picojson::value& reply);
    int ParseStartCapturingReply(const picojson::value& session);
    int ParseReadImageBlockReply(const picojson::value& results);
    int ParseBlockMetadata(const picojson::value& results);
    // Stores a downloaded image into the slot of the side being read.
    void StoreImage(const std::vector<unsigned char>& bytes);

    lanscan::CLinkLog m_log;

    // Request slot.
    std::u16string m_szRequestMethod;
    WCHAR m_szRequestUrl[260] = {};
    std::string m_szRequestBody;
    lanscan::RequestKind m_RequestKind = lanscan::RequestKind::Json;
    int m_nRequestTimeOut = lanscan::kDefaultRequestTimeOut;
    int m_nLastClientTimeOut = 0;
    std::string m_szSecondToken;  // sent on a 401; nothing fills it
    HANDLE m_hRequestThread = nullptr;
    HANDLE m_hRequestEvent = nullptr;
    // The client and answer chain of the request in flight: handed over by the request
    // thread, released by RunRequest once the request has ended.
    std::shared_ptr<lanscan::RequestWork> m_pRequestWork;
    // Clients the client library had not let go of when their request's wait ran out; the
    // object's teardown waits for them once more.
    std::vector<std::shared_ptr<void>> m_LingeringClients;
    // Waits for the answer chain of the request that ended, releases its client on this
    // thread and waits until the client library has let go of it too.
    void EndRequestWork();

public:
    // Waits for the clients of this object that outlived their request; true when none is
    // left.
    bool WaitForLingeringClients(DWORD timeOutMs);

    // Search worker.
    HANDLE m_hSearchThread = nullptr;
    HANDLE m_hSearchEndEvent = nullptr;
    std::vector<lanscan::RSP_SEARCH> m_replies;
    lanscan::SocketObject m_socket;
    std::vector<lanscan::NETWORK_INFO> m_searchAdapters;

    // Image download thread of the current page.
    HANDLE m_hDownloadThread = nullptr;

    // Polling thread.
    HANDLE m_hPollingThread = nullptr;
    HANDLE m_hPollingQuitEvent = nullptr;
    std::atomic<bool> m_bPollingQuit{false};
};

namespace lanscan {

// Holds g_csRequest for one whole request.
class RequestLock {
public:
    RequestLock() { EnterCriticalSection(&g_csRequest); }
    ~RequestLock() { LeaveCriticalSection(&g_csRequest); }
    RequestLock(const RequestLock&) = delete;
    RequestLock& operator=(const RequestLock&) = delete;
};

}  // namespace lanscan
