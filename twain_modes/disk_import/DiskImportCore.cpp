// The core object's life and the control triplets.
#include "DiskImportCore.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "DiskImportApp.h"
#include "FileTypes.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/profile.h"
#include "win32/threads.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Answers TWAIN triplets for a data source whose pages come from image files. ExtraModeEntry
// creates the single core on first use and passes each triplet to Entry, which sends control
// triplets to DispatchControlEvent and image triplets to the supply object. The mode set through
// DAT_EXT_SCANNERINFO decides whether MSG_ENABLEDS starts an import, so it has to come first.
// After that, EndXfer and PageReady tell the driver whether more pages follow, judging by
// m_noMoreImages, the sheet count and the loaded page. Many failures leave a condition code, which
// DAT_STATUS reads and clears.
CCore* g_core = nullptr;

std::string& ModuleFolderStore() {
    static std::string folder;
    return folder;
}

constexpr TW_UINT8 kInquiry[36] = {0x06, 0x00, 0x02, 0x02, 0x5B, 0x00, 0x00, 0x10, 'M', 'E', 'L', 'K',
                                   'O',  'R',  'A',  ' ',  'v',  'q',  '-',  '4',  '1', '8', '5', 'K',
                                   'd',  'j',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  '0', '5', '0', '0'};
// The answer is longer than its table: DAT_INQUIRY clears 96 bytes and copies 36 over the front,
// so bytes 36 to 95 are zero. The caller's buffer must hold all 96.
constexpr size_t kInquirySize = 96;

constexpr TW_UINT8 kInquiry2[100] = {
    0x06, 0xF0, 0x02, 0x00, 0x8B, 0x02, 0x58, 0x02, 0x58, 0x11, 0x02, 0x58, 0x02, 0x58, 0x00, 0x32,  //
    0x00, 0x32, 0xFF, 0xFC, 0x00, 0x00, 0x14, 0xC0, 0x00, 0x00, 0x51, 0x2A, 0x8F, 0x00, 0x00, 0x00,  //
    0xD2, 0x7A, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEF, 0xBF, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x42, 0x04, 0xA8, 0x48, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x02, 0x00};

constexpr size_t kHwStatusSize = 10;

// Copies a text field of an identity as a zero-terminated string.
void CopyText(char* to, const char* from, size_t size) {
    // Copies at most size - 1 characters, so a source without a terminator is cut rather than
    // overrun. For a 34-byte TW_STR32 that is 33 characters.
    size_t n = 0;
    while (n + 1 < size && from[n]) {
        to[n] = from[n];
        ++n;
    }
    // Clears the whole tail, not just one byte, so nothing of a longer earlier name stays behind
    // the new one.
    std::memset(to + n, 0, size - n);
}

// Reading a status must not erase it: Entry zeroes the extended status fields before every control
// triplet except these.
bool IsStatusReader(TW_UINT16 DAT) {
    return DAT == DAT_STATUS || DAT == DAT_EXT_STATUS || DAT == DAT_EXT_INTERNALERROR || DAT == DAT_EXT_STATUS2;
}

// The ini beside the module with its base name: "...\QZManagerCtl.ini".
std::string OwnIniPath(const std::string& modulePath) {
    // Four characters or fewer leave no room for a name before an extension such as ".dll". The
    // empty result makes the constructor skip the log mask.
    if (modulePath.size() <= 4) return std::string();
    const size_t slash = modulePath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
    return folder + ModuleBaseName(modulePath) + ".ini";
}

}  // namespace

const std::string& ModuleFolder() { return ModuleFolderStore(); }
// The CCore constructor overwrites this folder, so a value set before the core exists is lost.
void SetModuleFolder(const std::string& folder) { ModuleFolderStore() = folder; }

CCore::CCore() {
    m_endMarkUpper = ToUpper(m_endMarkName);
    m_renameAffixUpper = ToUpper(m_renameAffix);
    InitializeCriticalSection(&m_listLock);
    InitializeCriticalSection(&m_queueLock);
    // Both events are auto-reset and start unsignalled: one set releases one waiter.
    m_newFileEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_bufferQueuedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    const std::string modulePath = TheApp().ModulePath();
    const std::string ini = OwnIniPath(modulePath);
    if (!ini.empty()) {
        const UINT mask = GetPrivateProfileIntA("Common", "LogMask", 0, ini.c_str());
        // Bit 0 is always forced on: a missing key gives mask 1, and a stored 6 becomes 7.
        CMyLog::SetMask(mask | 1);
    }
    const size_t slash = modulePath.find_last_of('\\');
    // A forward slash counts only when the path has no backslash at all, unlike in OwnIniPath,
    // which takes the last of either. The cut falls before the separator, so the stored folder has
    // no trailing one.
    const size_t cut = slash != std::string::npos ? slash : modulePath.find_last_of('/');
    ModuleFolderStore() = cut == std::string::npos ? std::string() : modulePath.substr(0, cut);

    char name[64];
    snprintf(name, sizeof(name), "TavolinIP_DiskImportMode_Cancel_Event_%u", GetCurrentProcessId());
    // Manual-reset, so once signalled it stays so until it is explicitly reset. The process id
    // keeps the names of two running processes apart. A failure is only logged, and the core lives
    // on with a null handle.
    m_cancelEvent = CreateEventA(nullptr, TRUE, FALSE, name);
    if (!m_cancelEvent) CMyLog::Print(kLogError, "CreateEvent(\"%s\") LastError=%u", name, GetLastError());

    // Created last because the supply receives a reference to this core, whose locks, events and
    // folder are ready by now.
    m_supply = CreateSupply(*this);
}

CCore::~CCore() {
    // The supply refers back to this core, so it is stopped and destroyed before the events and
    // locks are torn down.
    if (m_supply) {
        m_supply->ClosePipe();
        m_fileTypeList.clear();
        m_supply->LoadNextImageFileDynamicStop();
        m_supply.reset();
    }
    if (m_newFileEvent) CloseHandle(m_newFileEvent);
    if (m_bufferQueuedEvent) CloseHandle(m_bufferQueuedEvent);
    DeleteCriticalSection(&m_listLock);
    DeleteCriticalSection(&m_queueLock);
    if (m_cancelEvent) CloseHandle(m_cancelEvent);
    ReleasePage();
}

void CCore::ReleasePage() {
    // The buffer must come from the malloc family. Freeing null does nothing, so repeated calls
    // are harmless; the page's dimensions keep their old values.
    free(m_page.data);
    m_page.data = nullptr;
    m_page.size = 0;
    m_transferredBytes = 0;
}

void CCore::ClearFileList() {
    EnterCriticalSection(&m_listLock);
    m_fileList.clear();
    LeaveCriticalSection(&m_listLock);
}

bool CCore::FileListHasEntries() {
    EnterCriticalSection(&m_listLock);
    // The result is a snapshot: once the lock is released, another thread may change the list.
    const bool any = !m_fileList.empty();
    LeaveCriticalSection(&m_listLock);
    return any;
}

void CCore::SetEndMark(const std::string& name) {
    m_endMarkName = name;
    m_endMarkUpper = ToUpper(name);
}

void CCore::SetRenameAffix(const std::string& affix) {
    // An empty affix falls back to the default, so this setter cannot leave the affix empty.
    m_renameAffix = affix.empty() ? std::string("IMPORTED") : affix;
    m_renameAffixUpper = ToUpper(m_renameAffix);
}

void CCore::SetFileTypes(const std::string& types) {
    m_fileTypes = types;
    SplitFileTypes(ToUpper(types), &m_fileTypeList);
    // Text that yields no types selects the defaults, while m_fileTypes still keeps the text as it
    // was given.
    if (m_fileTypeList.empty()) SplitFileTypes(kDefaultFileTypes, &m_fileTypeList);
}

TW_UINT16 CCore::Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    // The caller's identity is refreshed on each call because NotifyXferReady addresses its
    // message to it. A null origin keeps the previous one.
    if (pOrigin) {
        m_appIdentity.Version.MajorNum = pOrigin->Version.MajorNum;
        m_appIdentity.Version.MinorNum = pOrigin->Version.MinorNum;
        CopyText(m_appIdentity.Version.Info, pOrigin->Version.Info, sizeof(TW_STR32));
        m_appIdentity.ProtocolMajor = pOrigin->ProtocolMajor;
        m_appIdentity.ProtocolMinor = pOrigin->ProtocolMinor;
        CopyText(m_appIdentity.Manufacturer, pOrigin->Manufacturer, sizeof(TW_STR32));
        CopyText(m_appIdentity.ProductFamily, pOrigin->ProductFamily, sizeof(TW_STR32));
        CopyText(m_appIdentity.ProductName, pOrigin->ProductName, sizeof(TW_STR32));
    }
    // Answered before any state is touched, whatever DG and DAT say; the return code tells the
    // application to handle the window message itself.
    if (MSG == MSG_PROCESSEVENT) return TWRC_NOTDSEVENT;
    if (DG == DG_CONTROL) {
        if (!IsStatusReader(DAT)) {
            m_extStatus1 = 0;
            m_extStatus2 = 0;
            m_extStatus3 = 0;
        }
        return DispatchControlEvent(DAT, MSG, pData);
    }
    if (DG == DG_IMAGE) return m_supply->DispatchImageEvent(DAT, MSG, pData);
    m_conditionCode = TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

TW_UINT16 CCore::DispatchControlEvent(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    // A handler that writes an answer needs somewhere to write it.
    auto bad = [this]() -> TW_UINT16 {
        m_conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    };
    // False for kModeFeederOff and for the initial id 0, so opening, closing and enabling then
    // leave the supply alone.
    const bool importMode = m_scannerId == kModeImport || m_scannerId == kModeDuplex;
    switch (DAT) {
        case DAT_CAPABILITY: return DispatchCapability(static_cast<pTW_CAPABILITY>(pData), MSG);
        case DAT_IDENTITY:
            switch (MSG) {
                case MSG_GET:
                    if (!pData) return bad();
                    std::memcpy(pData, &m_ownIdentity, sizeof(TW_IDENTITY));
                    return TWRC_SUCCESS;
                case MSG_OPENDS:
                    if (importMode) {
                        // Stopping comes before clearing the flag, so a cancel raised by
                        // DAT_EXT_READCANCEL stays visible until the stop call has returned.
                        m_supply->LoadNextImageFileDynamicStop();
                        m_stopFlag = 0;
                    }
                    return TWRC_SUCCESS;
                case MSG_CLOSEDS:
                    if (importMode) m_supply->LoadNextImageFileDynamicStop();
                    return TWRC_SUCCESS;
                default: return bad();
            }
        case DAT_PENDINGXFERS: {
            auto* pending = static_cast<pTW_PENDINGXFERS>(pData);
            if (!pending) return bad();
            // Zeroed before the message is checked, so a rejected message also leaves a count of
            // 0.
            pending->Count = 0;
            pending->EOJ = 0;
            if (MSG == MSG_ENDXFER) return EndXfer(pending);
            return bad();
        }
        case DAT_SETUPMEMXFER: {
            auto* setup = static_cast<pTW_SETUPMEMXFER>(pData);
            if (!setup) return bad();
            // The sizes are 512 KiB at least, 32 MiB at most and 16 MiB preferred.
            setup->MinBufSize = 524288;
            setup->MaxBufSize = 33554432;
            setup->Preferred = 16777216;
            return TWRC_SUCCESS;
        }
        case DAT_SETUPFILEXFER: return TWRC_FAILURE;
        case DAT_STATUS: {
            auto* status = static_cast<pTW_STATUS>(pData);
            if (!status) return bad();
            status->ConditionCode = m_conditionCode;
            status->Data = 0;
            // The condition is handed out once; a second read in a row gets 0.
            m_conditionCode = 0;
            return TWRC_SUCCESS;
        }
        case DAT_USERINTERFACE:
            switch (MSG) {
                case MSG_DISABLEDS: return TWRC_SUCCESS;
                case MSG_ENABLEDS:
                    // The import must be set up before the notification, since the application may
                    // ask for pages from inside that callback.
                    if (importMode) StartImport();
                    NotifyXferReady();
                    return TWRC_SUCCESS;
                default: return bad();
            }
        case DAT_ENTRYPOINT:
            if (MSG != MSG_SET) return bad();
            // A null pointer clears the table, which silences NotifyXferReady.
            if (pData)
                std::memcpy(&m_entryPoints, pData, sizeof(TW_ENTRYPOINT));
            else
                std::memset(&m_entryPoints, 0, sizeof(TW_ENTRYPOINT));
            return TWRC_SUCCESS;
        case DAT_INQUIRY:
            // Unsupported messages of the four readers keep answering success; the driver
            // learns of them through DAT_STATUS only.
            if (MSG != MSG_GET) {
                m_conditionCode = TWCC_BADPROTOCOL;
                return TWRC_SUCCESS;
            }
            if (!pData) return bad();
            std::memset(pData, 0, kInquirySize);
            std::memcpy(pData, kInquiry, sizeof(kInquiry));
            return TWRC_SUCCESS;
        case DAT_EXT_STATUS:
            if (MSG != MSG_GET) {
                m_conditionCode = TWCC_BADPROTOCOL;
                return TWRC_SUCCESS;
            }
            if (!pData) return bad();
            std::memcpy(pData, &m_extStatus1, 4);
            return TWRC_SUCCESS;
        case DAT_EXT_INQUIRY2:
            if (MSG != MSG_GET) {
                m_conditionCode = TWCC_BADPROTOCOL;
                return TWRC_SUCCESS;
            }
            if (!pData) return bad();
            std::memcpy(pData, kInquiry2, sizeof(kInquiry2));
            return TWRC_SUCCESS;
        case DAT_EXT_STATUS2:
            if (MSG != MSG_GET) {
                m_conditionCode = TWCC_BADPROTOCOL;
                return TWRC_SUCCESS;
            }
            if (!pData) return bad();
            // Two fields are packed into six bytes: m_extStatus2 at offset 0 and m_extStatus3 at
            // offset 4.
            std::memcpy(pData, &m_extStatus2, 4);
            std::memcpy(static_cast<BYTE*>(pData) + 4, &m_extStatus3, 2);
            return TWRC_SUCCESS;
        case DAT_EXT_ENDORSER:
        case DAT_EXT_ENDORSER32:
        case DAT_EXT_INTERNALERROR:
        case DAT_EXT_EEPROMDATA:
        case DAT_EXT_INQUIRYVPD: return TWRC_SUCCESS;
        case DAT_EXT_SCANNERINFO: return MsgExtScannerInfo(MSG, pData);
        case DAT_EXT_HWSTATUS:
        case DAT_EXT_HWSTATUS_OMNIX: {
            if (!pData) return bad();
            auto* status = static_cast<BYTE*>(pData);
            std::memset(status, 0, kHwStatusSize);
            // The top bit of byte 3 is the only one ever set here, once the import has run out of
            // images.
            if (m_noMoreImages) status[3] |= 0x80;
            return TWRC_SUCCESS;
        }
        case DAT_EXT_READCANCEL:
            InterlockedIncrement(&m_stopFlag);
            m_supply->LoadNextImageFileDynamicStop();
            return TWRC_SUCCESS;
        case DAT_EXT_TASKFILE: {
            if (MSG != MSG_SET) return TWRC_SUCCESS;
            if (!pData) return bad();
            TW_UINT16 condition = 0;
            const TW_UINT16 rc = m_supply->WriteTaskFile(static_cast<const char*>(pData), &condition);
            // Overwrites the condition even with 0, so an earlier unread code is lost.
            m_conditionCode = condition;
            return rc;
        }
        case DAT_EXT_PAGEREADY: {
            auto* answer = static_cast<TW_UINT16*>(pData);
            if (!answer) return bad();
            *answer = 0;
            if (MSG != MSG_GET) return bad();
            return PageReady(answer);
        }
        default:
            CMyLog::Print(kLogError, "%s unsupported-dat dat=%u msg=%u", "CDiskImport::CCore::DispatchControlEvent",
                          DAT, MSG);
            return bad();
    }
}

TW_UINT16 CCore::MsgExtScannerInfo(TW_UINT16 MSG, TW_MEMREF pData) {
    TW_UINT16 rc = TWRC_SUCCESS;
    if (MSG != MSG_SET || !pData) {
        m_conditionCode = TWCC_BADPROTOCOL;
        rc = TWRC_FAILURE;
    } else {
        TW_EXT_SCANNERINFO info;
        std::memcpy(&info, pData, sizeof(info));
        if (info.ScannerId == kModeDuplex || info.ScannerId == kModeFeederOff || info.ScannerId == kModeImport) {
            m_scannerId = info.ScannerId;
            m_numOfSameScanners = info.NumOfSameScanners;
        } else {
            CMyLog::Print(kLogError, "%s ScannerId=%u", "CDiskImport::CCore::MsgExtScannerInfo", info.ScannerId);
            m_conditionCode = TWCC_BADVALUE;
            rc = TWRC_FAILURE;
        }
    }
    // Runs after a rejected request too, using the mode still in force: with kModeFeederOff
    // active, a bad id leaves the answer at {1, 0}.
    if (m_scannerId == kModeFeederOff)
        m_feederEnabledAnswer = {1, 0};
    else
        m_feederEnabledAnswer = {1};
    return rc;
}

void CCore::StartImport() {
    // The loader is stopped before the counters and the list it may be working with are reset.
    m_supply->LoadNextImageFileDynamicStop();
    m_documentNumber = 1;
    m_stopFlag = 0;
    m_pageNumber = 0;
    m_pagesTransferred = 0;
    m_noMoreImages = 0;
    m_sheetCount = 0;
    ClearFileList();
    m_supply->ReadImageListFile();
}

void CCore::NotifyXferReady() {
    if (!m_entryPoints.DSM_Entry) return;
    m_entryPoints.DSM_Entry(&m_ownIdentity, &m_appIdentity, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
}

TW_UINT16 CCore::EndXfer(pTW_PENDINGXFERS pending) {
    // Once set, m_noMoreImages ends every later transfer with 0 until StartImport clears it.
    if (m_noMoreImages) {
        pending->Count = 0;
    } else if (m_watchMode) {
        // A limit of 0 means no limit. With a limit of 5, a count of 4 continues and a count of 5
        // ends the import.
        if (m_sheetLimit != 0 && m_sheetCount >= m_sheetLimit) {
            m_noMoreImages = 1;
            pending->Count = 0;
        } else {
            // A page already partly sent is dropped so the next PageReady loads a new one; an
            // untouched page is kept.
            if (PagePartlyTransferred()) ReleasePage();
            pending->Count = 0xFFFF;
        }
    } else if (m_supply->PagesRemaining() != 0 || FileListHasEntries()) {
        // 0xFFFF is TWAIN's way of saying that more pages follow but their number is not known.
        pending->Count = 0xFFFF;
    } else {
        m_noMoreImages = 1;
        pending->Count = 0;
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CCore::PageReady(TW_UINT16* answer) {
    if (m_noMoreImages || !m_watchMode) return TWRC_SUCCESS;
    if (PagePartlyTransferred()) ReleasePage();
    // A loaded page that has not been sent is announced again instead of loading another over it.
    if (m_page.data) {
        *answer = 0xFFFF;
        return TWRC_SUCCESS;
    }
    const TW_UINT16 result = m_supply->LoadNextImageFileDynamic();
    if (result == 0) {
        *answer = 0xFFFF;
        return TWRC_SUCCESS;
    }
    // A stop is no error: the driver gets success with the answer still 0. Other nonzero results
    // fail and pass unchanged into the condition code.
    if (result == kResultStop) return TWRC_SUCCESS;
    m_conditionCode = result;
    return TWRC_FAILURE;
}

CCore* TheCore() { return g_core; }

void DestroyCore() {
    delete g_core;
    g_core = nullptr;
}

TW_UINT16 ExtraModeEntry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    if (!g_core) {
        try {
            // Exceptions must not leave the entry point. After a failure the pointer stays null,
            // so the next call tries again.
            g_core = new CCore;
        } catch (...) {
            g_core = nullptr;
        }
        if (!g_core) {
            CMyLog::Print(kLogError, "%s new CDiskImport::CCore failed", "ExtraMode_DS_Entry");
            return TWRC_FAILURE;
        }
    }
    return g_core->Entry(pOrigin, DG, DAT, MSG, pData);
}

}  // namespace CDiskImport
