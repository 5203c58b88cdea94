// The one core object of the disk-import mode: the driver's data source, switched into
// this mode, sends it the triplets it would send to the scanner side, and the core answers
// them with pages taken from image files. Created by the first call of the entry and
// destroyed when the module is unloaded.
#pragma once

#include <cstdarg>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DiskImportSupply.h"
#include "twain/twain.h"
#include "win32/sync.h"
#include "win32/types.h"

// Data-argument codes particular to this mode.
#define DAT_EXT_TASKFILE 0xA004
#define DAT_EXT_PAGEREADY 0xB001

// The import settings, vendor capabilities of this mode.
#define CAP_EXT_DISKIMPORT_FIXEDLIST 0xA00F
#define CAP_EXT_DISKIMPORT_PATH 0xA0A1
#define CAP_EXT_DISKIMPORT_FILETYPES 0xA0A3
#define CAP_EXT_DISKIMPORT_ENDMARK 0xA0A4
#define CAP_EXT_DISKIMPORT_WAITTIME 0xA0A5
#define CAP_EXT_DISKIMPORT_SHEETLIMIT 0xA0A6
#define CAP_EXT_DISKIMPORT_RENAMEAFFIX 0xA0A7
#define CAP_EXT_DISKIMPORT_SUBFOLDERS 0xA0A9
#define CAP_EXT_DISKIMPORT_WATCHFOLDER 0xA0AA
#define CAP_EXT_DISKIMPORT_AFTERIMPORT 0xA0AB
#define CAP_EXT_DISKIMPORT_MOVEFOLDER 0xA0AC
#define CAP_EXT_DISKIMPORT_ERRORMODE 0xA0AD
#define CAP_EXT_DISKIMPORT_EXCEPTIONFOLDER 0xA0AE
#define CAP_EXT_DISKIMPORT_LOGFOLDER 0xA0AF
#define CAP_EXT_DISKIMPORT_PATH2 0xA110

namespace CDiskImport {

// The modes DAT_EXT_SCANNERINFO chooses.
constexpr TW_UINT16 kModeDuplex = '+';     // watched folder or list, duplex offered
constexpr TW_UINT16 kModeFeederOff = '=';  // no import; the feeder can be switched off
constexpr TW_UINT16 kModeImport = '>';

// Results of the supply side beside the condition codes.
constexpr TW_UINT16 kResultStop = 0xF001;
constexpr TW_UINT16 kResultRetry = 0xF002;
constexpr TW_UINT16 kResultSkipped = 0xF004;
constexpr TW_UINT16 kResultNoFolder = 0xF005;
constexpr TW_UINT16 kResultUnreadable = 0xF006;
constexpr TW_UINT16 kResultListEmpty = 0xF007;
constexpr TW_UINT16 kResultWaitTimeOut = 0xF008;
constexpr TW_UINT16 kResultEndMark = 0xF009;

// One file of the import.
struct ImageListEntry {
    std::string path;
    FILETIME creationTime{};
    std::string companionPath;
    BYTE front = 1;
    BYTE mark = 0;
};

// The page the loaders filled last.
struct LoadedPage {
    TW_UINT32 height = 0;
    TW_UINT32 width = 0;
    TW_UINT32 bitsPerPixel = 0;
    TW_UINT32 resolution = 0;
    TW_UINT32 size = 0;
    BYTE* data = nullptr;  // run-time heap, owned by the core
};

struct Frame {
    double left = 0, top = 0, width = 0, height = 0;
};

class CCore {
public:
    CCore();
    ~CCore();
    CCore(const CCore&) = delete;
    CCore& operator=(const CCore&) = delete;

    // One triplet of the driver (the entry's steps after the core exists).
    TW_UINT16 Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

    // DG_CONTROL / DAT_CAPABILITY.
    TW_UINT16 DispatchCapability(pTW_CAPABILITY cap, TW_UINT16 MSG);

    // Frees the loaded page's data and clears its size and the transferred bytes.
    void ReleasePage();
    // Empties the file list under its lock; whether it holds entries.
    void ClearFileList();
    bool FileListHasEntries();
    // Sets each upper-case copy from its text.
    void SetEndMark(const std::string& name);
    void SetRenameAffix(const std::string& affix);
    void SetFileTypes(const std::string& types);

    // Puts another supply in place of the module's own (tests).
    void SetSupply(std::unique_ptr<ISupply> supply) { m_supply = std::move(supply); }
    ISupply& Supply() { return *m_supply; }

    // ---- Settings (import settings of the capabilities) ----
    std::string m_importPath;
    std::string m_fileTypes;
    std::vector<std::string> m_fileTypeList;
    std::string m_endMarkName = "DISKIMPORT-END-MARK.bmp";
    std::string m_endMarkUpper;
    TW_UINT16 m_waitTime = 60;
    TW_UINT16 m_sheetLimit = 0;
    std::string m_renameAffix = "IMPORTED";
    std::string m_renameAffixUpper;
    BYTE m_includeSubfolders = 0;
    BYTE m_watchMode = 0;
    TW_UINT32 m_afterImport = 0;
    std::string m_moveFolder;
    TW_UINT32 m_errorMode = 0;
    std::string m_exceptionFolder;
    std::string m_logFolder;

    // ---- TWAIN side ----
    TW_IDENTITY m_ownIdentity{};  // answered by DAT_IDENTITY MSG_GET; never filled
    TW_IDENTITY m_appIdentity{};
    TW_UINT16 m_conditionCode = 0;
    TW_UINT32 m_extStatus1 = 0;
    TW_UINT32 m_extStatus2 = 0;
    TW_UINT16 m_extStatus3 = 0;
    TW_ENTRYPOINT m_entryPoints{};

    // ---- Import state ----
    std::string m_currentImagePath;
    std::string m_companionPath;
    ImageListEntry m_currentEntry;
    BYTE m_noMoreImages = 0;
    HANDLE m_cancelEvent = nullptr;
    std::list<ImageListEntry> m_fileList;  // guarded by m_listLock
    CRITICAL_SECTION m_listLock;
    CRITICAL_SECTION m_queueLock;
    HANDLE m_newFileEvent = nullptr;
    HANDLE m_bufferQueuedEvent = nullptr;
    TW_UINT32 m_sheetCount = 0;
    LONG m_stopFlag = 0;
    TW_UINT32 m_pageNumber = 0;
    TW_UINT32 m_pagesTransferred = 0;
    TW_UINT32 m_documentNumber = 0;
    TW_UINT32 m_transferredBytes = 0;
    LoadedPage m_page;
    TW_UINT16 m_scannerId = 0;
    TW_UINT16 m_numOfSameScanners = 0;

    // ---- Capability values ----
    TW_UINT32 m_pixelType = TWPT_RGB;
    TW_UINT32 m_units = TWUN_INCHES;
    TW_UINT32 m_duplexEnabled = 0;
    TW_UINT32 m_filter = 1;
    TW_UINT32 m_orientation = 0;
    double m_resolution = 300;
    TW_UINT32 m_supportedSizes = 33026;
    TW_UINT32 m_bitDepth = 24;
    double m_paperWidth = 0;
    double m_paperLength = 0;
    TW_UINT32 m_backgroundColor = 32;
    TW_UINT32 m_feedSideOrder = 0;
    TW_UINT32 m_cacheMode = 2;
    TW_UINT16 m_duplex = 0;
    std::vector<TW_UINT32> m_feederEnabledAnswer{1};  // rebuilt at every mode choice
    // Kept through the store table.
    TW_INT16 m_xferCount = 0;
    TW_UINT16 m_compression = 0;
    Frame m_frame;
    BYTE m_undefinedImageSize = 0;
    TW_INT32 m_autoDiscardBlankPages = 0;
    TW_UINT16 m_overscan = 0;
    BYTE m_autoBorderDetection = 0;
    BYTE m_autoDeskew = 0;
    TW_UINT16 m_jpegQuality = 0;
    TW_UINT16 m_doubleFeedControl = 0;
    TW_UINT16 m_qTable = 2;
    TW_UINT16 m_overUnderCrop = 0;
    TW_UINT16 m_overUnderCropSize = 0;
    TW_INT32 m_velqState = 0;
    BYTE m_multiFeedUi = 0;
    TW_UINT16 m_cropPriority = 0;
    TW_UINT16 m_prePick = 0;
    TW_UINT16 m_paperProtection = 0;
    TW_UINT16 m_lengthDetection = 0;
    TW_INT32 m_multiFeedModeChangePaperLength = 0;
    TW_UINT16 m_vertLineMask = 0;

private:
    TW_UINT16 DispatchControlEvent(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 MsgExtScannerInfo(TW_UINT16 MSG, TW_MEMREF pData);
    void StartImport();
    void NotifyXferReady();
    TW_UINT16 EndXfer(pTW_PENDINGXFERS pending);
    TW_UINT16 PageReady(TW_UINT16* answer);
    bool PagePartlyTransferred() const { return m_page.data && m_transferredBytes > 0; }

    // Capability handlers; each returns the condition it raised (0 when none).
    TW_UINT16 ListHandler(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 FeederLoaded(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 Duplex(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 DuplexEnabled(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 Resolution(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 PaperSize(pTW_CAPABILITY cap, TW_UINT16 MSG, double* value);
    TW_UINT16 BackgroundColor(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 FeedSideOrder(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 FixedList(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 ImportSetting(pTW_CAPABILITY cap, TW_UINT16 MSG);
    TW_UINT16 StoreValue(pTW_CAPABILITY cap);
    TW_UINT16 AnswerFixed(pTW_CAPABILITY cap, TW_UINT16 MSG);

    std::unique_ptr<ISupply> m_supply;
};

// The capabilities answered for CAP_SUPPORTEDCAPS, in their order.
const std::vector<TW_UINT32>& SupportedCapabilities();

// The folder of this module (up to its last backslash or slash), set when the core is
// created.
const std::string& ModuleFolder();
// Puts the module's own files (template, converter) elsewhere (tests).
void SetModuleFolder(const std::string& folder);

// The process-wide core; null until the first call and after the module's exit.
CCore* TheCore();
// Destroys the core and clears the pointer.
void DestroyCore();

// ExtraMode_DS_Entry: creates the core when there is none, then hands it the triplet.
TW_UINT16 ExtraModeEntry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

}  // namespace CDiskImport
