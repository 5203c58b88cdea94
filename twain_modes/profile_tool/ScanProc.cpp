/*
 * Drives a TWAIN session with one source and reports its errors. The session is a ladder held in
 * m_state: 2 with the manager loaded, 3 with it open, 4 with a source open and 5 with the source's
 * window enabled. Each step checks the state, calls the manager or loads it, and moves the state
 * only on success. A failed step goes to CheckErrorCode, which settles an error kind, asking the
 * source if needed, and passes it on for display. The manager's entry point is shared by the whole
 * process, while state, identities and last error belong to each object.
 */
#include "ScanProc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ToolResources.h"
#include "ui/messages.h"
#include "win32/clock.h"
#include "win32/debugger.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/threads.h"

namespace {

// One manager per process, as the manager itself is.
HMODULE g_dsmModule = nullptr;
DSMENTRYPROC g_dsmEntry = nullptr;
// Set through UseManagerEntry to use an entry point in place of a library. UnloadDSM leaves it
// set, so the next LoadDSM takes it again.
DSMENTRYPROC g_givenEntry = nullptr;

constexpr LONGLONG kLogLimit = 10485760;
constexpr int kLogFallbacks = 2000;
constexpr int kSourceLine = 1;  // the "source" of every error number is this file

void copy_text(TW_STR32& to, const char* text) {
    std::memset(to, 0, sizeof to);
    std::strncpy(to, text, sizeof to - 1);
}

// A product name as the manager filled it, cut at its field even when unterminated.
std::string product_name(const TW_IDENTITY& id) { return std::string(id.ProductName, strnlen(id.ProductName, sizeof id.ProductName)); }

// Puts `inserted` where the message text has its "%s". The texts may come from a language
// module, so they are never used as a format.
std::string insert_text(const std::string& text, const std::string& inserted) {
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + inserted + text.substr(at + 2);
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char text[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

}  // namespace

CScanProc::CScanProc(HWND parent) : m_parent(parent) {}

void CScanProc::UseManagerEntry(DSMENTRYPROC entry) { g_givenEntry = entry; }

// Steps down the ladder: from state 5 the calls lead to 4, 3, 2 and 1. Each condition reads the
// state again, so a step that failed does not stop the next from being tried, but the library is
// unloaded only once the manager has been closed.
CScanProc::~CScanProc() {
    if (m_state >= 5) SetTwState();
    if (m_state >= 4) CloseDS();
    if (m_state >= 3) CloseDSM();
    if (m_state == 2) UnloadDSM();
}

void CScanProc::SetState(int state) {
    m_state = state;
    m_trail.push_back(state);
}

// A null dest addresses the manager itself, otherwise the source. Every call overwrites
// m_returnCode, so a caller that asks for more details must keep its own copy of the first code.
TW_UINT16 CScanProc::CallManager(pTW_IDENTITY dest, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    m_returnCode = g_dsmEntry ? g_dsmEntry(&m_appId, dest, DG_CONTROL, dat, msg, data) : TW_UINT16(TWRC_FAILURE);
    return m_returnCode;
}

// Runs before each MSG_OPENDSM. Id starts at 0 because the manager assigns it on opening, and the
// same structure must then accompany the later calls.
void CScanProc::FillAppIdentity() {
    std::memset(&m_appId, 0, sizeof m_appId);
    m_appId.Id = 0;
    m_appId.Version.MajorNum = 1;
    m_appId.Version.MinorNum = 0;
    m_appId.Version.Language = 13;
    m_appId.Version.Country = 1;
    copy_text(m_appId.Version.Info, "1.0.0.1");
    m_appId.ProtocolMajor = 2;
    m_appId.ProtocolMinor = 1;
    m_appId.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copy_text(m_appId.Manufacturer, "KVX LIMITED");
    copy_text(m_appId.ProductFamily, "Tavolin IP");
    copy_text(m_appId.ProductName, "DoduVive");
}

int CScanProc::LoadDSM() {
    if (m_state > 1) return 0;
    if (g_givenEntry) {
        g_dsmEntry = g_givenEntry;
        SetState(2);
        return 0;
    }
    const char* name = m_useTwainDsm ? "TWAINDSM.DLL" : "TWAIN_32.DLL";
    g_dsmModule = LoadLibraryA(name);
    if (!g_dsmModule) {
        // Read before anything else, as the log's file calls could overwrite it.
        const DWORD error = GetLastError();
        WriteToolLog(1, "LoadDSM LoadLibrary(%s) failed error=%u state=%d", name, unsigned(error), m_state);
        CheckErrorCode(8, int(error), "LoadDSM", 497);
        return 111;
    }
    g_dsmEntry = plat::proc_cast<DSMENTRYPROC>(GetProcAddress(g_dsmModule, "DSM_Entry"));
    if (!g_dsmEntry) {
        const DWORD error = GetLastError();
        FreeLibrary(g_dsmModule);
        g_dsmModule = nullptr;
        WriteToolLog(1, "LoadDSM GetProcAddress(DSM_Entry) failed error=%u state=%d", unsigned(error), m_state);
        CheckErrorCode(8, int(error), "LoadDSM", 506);
        return 111;
    }
    SetState(2);
    return 0;
}

// Refuses from state 3 upwards, because freeing the library would remove the code of a manager
// that is still open. With a given entry g_dsmModule is null and nothing is freed.
int CScanProc::UnloadDSM() {
    if (m_state <= 1) return 0;
    if (m_state != 2) {
        WriteToolLog(1, "UnloadDSM wrong state=%d", m_state);
        CheckErrorCode(45, m_state, "UnloadDSM", 526);
        return 111;
    }
    if (g_dsmModule) FreeLibrary(g_dsmModule);
    g_dsmModule = nullptr;
    g_dsmEntry = nullptr;
    SetState(1);
    return 0;
}

int CScanProc::OpenDSM() {
    if (m_state >= 3) return 0;
    if (m_state <= 1 && LoadDSM() != 0) return 1;
    FillAppIdentity();
    HWND parent = m_parent;
    const TW_UINT16 rc = CallManager(nullptr, DAT_PARENT, MSG_OPENDSM, &parent);
    if (rc != TWRC_SUCCESS) {
        WriteToolLog(1, "OpenDSM failed rc=%u state=%d", rc, m_state);
        CheckErrorCode(9, rc, "OpenDSM", 580);
        return 111;
    }
    SetState(3);
    return 0;
}

int CScanProc::CloseDSM() {
    if (m_state < 3) return 0;
    HWND parent = m_parent;
    const TW_UINT16 rc = CallManager(nullptr, DAT_PARENT, MSG_CLOSEDSM, &parent);
    if (rc != TWRC_SUCCESS) {
        WriteToolLog(1, "CloseDSM failed rc=%u state=%d", rc, m_state);
        CheckErrorCode(10, rc, "CloseDSM", 602);
        return 111;
    }
    SetState(2);
    return 0;
}

// Walks the manager's list of sources until a name matches, then opens that identity. A null name
// leaves the identity empty, which makes the manager open the default source; SetTwState relies on
// this.
int CScanProc::OpenDS(const char* productName) {
    if (m_state >= 4) return 0;
    if (m_state != 3) {
        WriteToolLog(1, "OpenDS wrong state=%d", m_state);
        CheckErrorCode(45, m_state, "OpenDS", 645);
        return 1;
    }
    std::memset(&m_sourceId, 0, sizeof m_sourceId);
    if (productName) {
        // Compared over the wanted name's length, at most the 32 bytes of the field.
        const size_t compared = std::min<size_t>(std::strlen(productName), 32);
        TW_UINT16 rc = CallManager(nullptr, DAT_IDENTITY, MSG_GETFIRST, &m_sourceId);
        WriteToolLog(4, "1:%s ds_name=%s, m_TwDSId=%s", "OpenDS", productName, product_name(m_sourceId).c_str());
        // The match is by prefix: the 23 characters of Tavolin IP vq-5100QZ #0 also accept a
        // longer product name that begins with them. The end of the list is a code other than
        // TWRC_SUCCESS and ends the loop.
        while (rc == TWRC_SUCCESS && std::strncmp(m_sourceId.ProductName, productName, compared) != 0) {
            rc = CallManager(nullptr, DAT_IDENTITY, MSG_GETNEXT, &m_sourceId);
            WriteToolLog(4, "2:%s ds_name=%s, m_TwDSId=%s", "OpenDS", productName, product_name(m_sourceId).c_str());
        }
        if (rc != TWRC_SUCCESS) {
            WriteToolLog(1, "OpenDS no source %s rc=%u state=%d", productName, rc, m_state);
            CheckErrorCode(14, rc, "OpenDS", 670);
            return 1;
        }
    }
    const TW_UINT16 rc = CallManager(nullptr, DAT_IDENTITY, MSG_OPENDS, &m_sourceId);
    if (rc != TWRC_SUCCESS) {
        TW_STATUS status{};
        CallManager(&m_sourceId, DAT_STATUS, MSG_GET, &status);
        WriteToolLog(1, "OpenDS failed rc=%u cc=%u state=%d", rc, status.ConditionCode, m_state);
        // The status request has overwritten the member, so the code of the failed open is put
        // back.
        m_returnCode = rc;
        CheckErrorCode(11, rc, "OpenDS", 704);
        return 1;
    }
    SetState(4);
    return 0;
}

int CScanProc::CloseDS() {
    if (m_state < 4) return 0;
    const TW_UINT16 rc = CallManager(nullptr, DAT_IDENTITY, MSG_CLOSEDS, &m_sourceId);
    if (rc != TWRC_SUCCESS) {
        WriteToolLog(1, "CloseDS failed rc=%u state=%d", rc, m_state);
        CheckErrorCode(12, rc, "CloseDS", 725);
        return 1;
    }
    SetState(3);
    return 0;
}

// Shows the source's setup window without a scan and does not return until the source reports that
// the window was closed or the message loop ends. Must start in state 4 and goes back there
// through SetTwState.
int CScanProc::EnableDSUIOnly() {
    if (m_state != 4) {
        WriteToolLog(1, "EnableDSUIOnly wrong state=%d", m_state);
        CheckErrorCode(45, m_state, "EnableDSUIOnly", 1005);
        return 1;
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ui.ModalUI = 0;
    ui.hParent = m_parent;
    const TW_UINT16 rc = CallManager(&m_sourceId, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui);
    if (rc != TWRC_SUCCESS) {
        WriteToolLog(1, "EnableDSUIOnly failed rc=%u state=%d", rc, m_state);
        CheckErrorCode(2, rc, "EnableDSUIOnly", 1018);
        return 1;
    }
    SetState(5);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (m_state == 5) {
            TW_EVENT event{};
            event.pEvent = &msg;
            event.TWMessage = MSG_NULL;
            // The source sees each message first, since its window gets its input through this
            // loop and it reports closing in event.TWMessage.
            const TW_UINT16 answer = CallManager(&m_sourceId, DAT_EVENT, MSG_PROCESSEVENT, &event);
            if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK) {
                WriteToolLog(4, "EnableDSUIOnly %s", event.TWMessage == MSG_CLOSEDSREQ ? "MSG_CLOSEDSREQ" : "MSG_CLOSEDSOK");
                break;
            }
            // A message the source has claimed must not be dispatched again, or it would be
            // handled twice.
            if (answer == TWRC_NOTDSEVENT) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    SetTwState();
    return 0;
}

// Brings the session to state 4 from either side. Below it the three calls pass over the steps
// already made, and their results are ignored because the state reached tells whether all
// succeeded; OpenDS opens the default source. From 5 the source is disabled, and a state above 5
// is refused.
int CScanProc::SetTwState() {
    if (m_state == 4) return 0;
    if (m_state < 4) {
        LoadDSM();
        OpenDSM();
        OpenDS(nullptr);
        return m_state == 4 ? 0 : 1;
    }
    if (m_state == 5) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = 255;
        ui.ModalUI = 0;
        ui.hParent = m_parent;
        const TW_UINT16 rc = CallManager(&m_sourceId, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        if (rc != TWRC_SUCCESS) {
            WriteToolLog(1, "SetTwState MSG_DISABLEDS failed rc=%u state=%d", rc, m_state);
            CheckErrorCode(2, rc, "SetTwState", 1084);
            return 1;
        }
        SetState(4);
        return 0;
    }
    WriteToolLog(1, "SetTwState unknown state=%d", m_state);
    return 1;
}

// Kind 2 stands for a failure whose cause the source has to explain, so GetErrorCode fills in the
// kind and detail; other kinds are stored as passed. line is a fixed number given by the caller
// and identifies the place in the log and in the general message.
void CScanProc::CheckErrorCode(int kind, int detail, const char* text, int line) {
    WriteToolLog(1, "%s ec=%d detail=%d source=%d line=%d", text ? text : "", kind, detail, kSourceLine, line);
    if (kind == 2) {
        GetErrorCode();
    } else {
        m_errorKind = kind;
        m_errorDetail = detail;
    }
    ShowErrorBox(m_errorKind, m_errorDetail, text, line);
}

// Reads the condition code, the extended status words and, for an operation error or an unreadable
// status, an internal error number. The condition code decides first; the internal number comes
// next, and the sense words are used when that number is missing or unlisted. These calls change
// m_returnCode.
void CScanProc::GetErrorCode() {
    m_errorKind = 0;
    m_errorDetail = 0;
    if (m_state <= 1) {
        m_errorKind = 45;
        m_errorDetail = m_state;
        return;
    }
    TW_STATUS status{};
    TW_UINT16 rc = CallManager(&m_sourceId, DAT_STATUS, MSG_GET, &status);
    const bool statusRead = rc == TWRC_SUCCESS;
    if (!statusRead) {
        WriteToolLog(1, "GetErrorCode DAT_STATUS failed rc=%u state=%d", rc, m_state);
        m_errorKind = 44;
        m_errorDetail = rc;
    }
    TW_UINT16 words[3] = {0, 0, 0};
    rc = CallManager(&m_sourceId, DAT_EXT_STATUS2, MSG_GET, words);
    if (rc != TWRC_SUCCESS) {
        TW_UINT16 two[2] = {0, 0};
        rc = CallManager(&m_sourceId, DAT_EXT_STATUS, MSG_GET, two);
        if (rc == TWRC_SUCCESS) {
            words[0] = two[0];
            words[1] = two[1];
            // The shorter answer has no third word. 0xFFFF cannot equal 83, so a double feed then
            // becomes kind 17 rather than 16.
            words[2] = 0xFFFF;
        } else {
            WriteToolLog(1, "GetErrorCode DAT_EXT_STATUS failed rc=%u state=%d", rc, m_state);
            m_errorKind = 44;
            m_errorDetail = rc;
        }
    }
    WriteToolLog(4, "GetErrorCode cc=%u w0=%u w1=%u w2=%u", status.ConditionCode, words[0], words[1], words[2]);

    bool fromDriver = !statusRead;
    if (statusRead) {
        switch (status.ConditionCode) {
        case TWCC_SUCCESS: m_errorKind = 3; break;
        case TWCC_LOWMEMORY: m_errorKind = 4; break;
        case TWCC_NODS: m_errorKind = 11; break;
        case TWCC_MAXCONNECTIONS: m_errorKind = 20; break;
        case TWCC_OPERATIONERROR: fromDriver = true; break;
        case TWCC_BADCAP:
        case TWCC_BADVALUE:
        case TWCC_CAPBADOPERATION: m_errorKind = 5; break;
        case TWCC_BADPROTOCOL:
        case TWCC_BADDEST: m_errorKind = 6; break;
        case TWCC_SEQERROR:
        case TWCC_CAPSEQERROR: m_errorKind = 7; break;
        case TWCC_CAPUNSUPPORTED: m_errorKind = 59; break;
        case TWCC_DENIED:
        case TWCC_FILEEXISTS: m_errorKind = 18; break;
        case TWCC_NOTEMPTY:
        case TWCC_FILEWRITEERROR: m_errorKind = 19; break;
        case TWCC_PAPERJAM: m_errorKind = 15; break;
        // 1920 is 0x0780, the same value that MapSenseWords turns into 0x8007 for its own
        // double-feed case.
        case TWCC_PAPERDOUBLEFEED: m_errorKind = words[1] == 1920 && words[2] == 83 ? 16 : 17; break;
        case TWCC_CHECKDEVICEONLINE: m_errorKind = 14; break;
        default:
            m_errorKind = 52;
            m_errorDetail = status.ConditionCode;
            break;
        }
    }
    if (fromDriver) {
        TW_UINT16 internal[6] = {};
        rc = CallManager(&m_sourceId, DAT_EXT_INTERNALERROR, MSG_GET, internal);
        bool mapped = false;
        if (rc == TWRC_SUCCESS) {
            WriteToolLog(4, "GetErrorCode internal error=%u", internal[0]);
            mapped = true;
            // Only the first of the six words is used. An unlisted number clears mapped again, so
            // the sense words get their turn.
            switch (internal[0]) {
            case 5: m_errorKind = 3; break;
            case 17: m_errorKind = 21; break;
            case 289: m_errorKind = 19; break;
            case 297: m_errorKind = 22; break;
            default: mapped = false; break;
            }
        } else {
            WriteToolLog(1, "GetErrorCode DAT_EXT_INTERNALERROR failed rc=%u state=%d", rc, m_state);
        }
        if (!mapped) MapSenseWords(words[0], words[1], words[2]);
    }
    WriteToolLog(4, "%s %d %d", "GetErrorCode", m_errorKind, m_errorDetail);
}

// w0 selects a group, f the entry within it, and w2 only tells the two double-feed kinds apart.
// For w0 = 3, w1 = 0x0780 and w2 = 83, f is 0x80 * 256 + 0x07 = 0x8007, which gives kind 16;
// another w2 gives 17.
void CScanProc::MapSenseWords(TW_UINT16 w0, TW_UINT16 w1, TW_UINT16 w2) {
    // w1: additional sense code in the low byte, its qualifier in the high byte.
    const int f = (w1 & 0xFF) * 256 + (w1 >> 8);
    // For codes without a kind of their own: the group's kind with the raw code as detail. w0 = 4
    // with w1 = 0x0144 gives f = 0x4401, shown as (48-4401).
    auto other = [&](int kind, int detail) {
        m_errorKind = kind;
        m_errorDetail = detail;
    };
    switch (w0) {
    case 0: m_errorKind = 3; break;
    case 2:
        if (w1 != 0)
            other(46, f);
        else
            m_errorKind = 3;
        break;
    case 3:
        switch (f) {
        case 0x8001: m_errorKind = 15; break;
        case 0x8002: m_errorKind = 23; break;
        case 0x8003: m_errorKind = 24; break;
        case 0x8004:
        case 0x8006: m_errorKind = 0; break;
        case 0x8007: m_errorKind = w2 == 83 ? 16 : 17; break;
        case 0x8008: m_errorKind = 25; break;
        case 0x8010: m_errorKind = 26; break;
        case 0x8013: m_errorKind = 4; break;
        case 0x8014: m_errorKind = 27; break;
        case 0x8020:
        case 0x8031:
        case 0x8080: m_errorKind = 3; break;
        default: other(47, f); break;
        }
        break;
    case 4:
        // Each switch covers one side of the split after 0x8001, so a new code has to go into the
        // half its value belongs to; 0x8009 in the lower one would never be reached.
        if (f > 0x8001) {
            switch (f) {
            case 0x8002: m_errorKind = 31; break;
            case 0x8003: m_errorKind = 32; break;
            case 0x8004: m_errorKind = 33; break;
            case 0x8005: m_errorKind = 6; break;
            case 0x8006:
            case 0x8007: m_errorKind = 34; break;
            case 0x8008: m_errorKind = 37; break;
            case 0x8010: m_errorKind = 35; break;
            case 0x8011: m_errorKind = 36; break;
            default: other(48, f); break;
            }
        } else {
            switch (f) {
            case 0x4700: m_errorKind = 29; break;
            case 0x6000: m_errorKind = 34; break;
            case 0x8001: m_errorKind = 30; break;
            case 0x4483: m_errorKind = 28; break;
            default: other(48, f); break;
            }
        }
        break;
    case 5:
        if (f <= 0x2600) {
            switch (f) {
            case 0x2000: m_errorKind = 5; break;
            case 0x2400: m_errorKind = 38; break;
            case 0x2500: m_errorKind = 39; break;
            case 0x2600: m_errorKind = 40; break;
            default: other(49, f); break;
            }
        } else if (f == 0x2C00) {
            m_errorKind = 7;
        } else if (f == 0x2C02) {
            m_errorKind = 41;
        } else {
            other(49, f);
        }
        break;
    case 6: m_errorKind = 42; break;
    case 11:
        if (f == 0x4700)
            m_errorKind = 29;
        else if (f == 0x8001)
            m_errorKind = 43;
        else
            other(50, f);
        break;
    default: other(51, w0); break;
    }
}

// Returns true for Yes to the paper-jam question and for kind 13, which shows nothing; kind 7 is
// silent too but returns false. A box with only an OK button cannot return IDYES, so it gives
// false.
bool CScanProc::ShowErrorBox(int kind, int detail, const char* text, int line) {
    using profiletool::LoadText;
    UINT type = MB_OK | MB_ICONERROR;
    std::string body;
    auto inside130 = [&](const std::string& inserted) { body = insert_text(LoadText(130), inserted); };
    switch (kind) {
    case 7: return false;
    case 13: return true;
    case 3: inside130(LoadText(108)); break;
    case 4: inside130(LoadText(135)); break;
    case 6: inside130(LoadText(136)); break;
    case 16: inside130(LoadText(107)); break;
    case 17: inside130(LoadText(129)); break;
    case 22: inside130(LoadText(132)); break;
    case 23: inside130(LoadText(131)); break;
    case 26: inside130(LoadText(133)); break;
    case 11: body = LoadText(103); break;
    case 19: body = LoadText(110); break;
    case 24: body = LoadText(109); break;
    case 55: body = LoadText(106); break;
    case 60: body = LoadText(139); break;
    case 14:
    case 52:
    // A source missing from the manager's list comes here as kind 14 with TWRC_ENDOFLIST, 7, as
    // detail, and its text ends in (14-7).
    case 56: inside130(LoadText(137) + format(" (%d-%X)", kind, unsigned(detail))); break;
    case 25:
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
    case 46: case 47: case 48: case 49: case 50: case 51:
        inside130(LoadText(134) + format(" (%d-%X)", kind, unsigned(detail)));
        break;
    case 15:
        body = LoadText(104);
        type = MB_YESNO | MB_ICONQUESTION;
        break;
    case 54:
    case 58: body = insert_text(LoadText(138), text ? text : ""); break;
    // Takes the kinds without a text of their own. A manager that refuses to open with code 1
    // gives 9-1-1-580: kind, detail, source and line.
    default: body = insert_text(LoadText(102), format("%d-%d-%d-%d", kind, detail, kSourceLine, line)); break;
    }
    return MessageBoxA(m_parent, body.c_str(), "DoduVive", type) == IDYES;
}

std::string CScanProc::LogFilePath() {
    char folder[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    std::string path = n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + "DoduVive.log";
}

// Writes one line if any of the three low bits of level is set. Bit 8 asks for a debugger break,
// but alone it is turned away here, so it has to be combined with one of them.
void CScanProc::WriteToolLog(int level, const char* format, ...) {
    if ((level & 7) == 0 || !format) return;
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t length = std::strlen(message);
    if (length > 0 && message[length - 1] == '\n') message[--length] = 0;
    if (length == 0) return;

    SYSTEMTIME t{};
    GetLocalTime(&t);
    char lineText[2200];
    const int n = std::snprintf(lineText, sizeof lineText, "%04d/%02d/%02d %02d:%02d:%02d.%03d, %s, 0x%04X, 0x%04X, 0x%02X, %s\r\n",
                                t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, "x86",
                                unsigned(GetCurrentProcessId()), unsigned(GetCurrentThreadId()), unsigned(level), message);
    if (n <= 0) return;
    const DWORD lineLength = DWORD(std::min<size_t>(size_t(n), sizeof lineText - 1));

    const std::string path = LogFilePath();
    // Sharing only for reading keeps out a second writer. Another thread or instance writing at
    // that moment makes the open fail, and the loop then tries the names ending in .0 to .1999; if
    // all fail, the line is dropped.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    for (int i = 0; file == INVALID_HANDLE_VALUE && i < kLogFallbacks; ++i)
        file = CreateFileA((path + "." + std::to_string(i)).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        // Empties the file instead of renaming it, so the older lines are lost. The check comes
        // before the write, so the file may pass the limit by one line.
        if (GetFileSizeEx(file, &size) && size.QuadPart > kLogLimit) {
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
        }
        // OPEN_ALWAYS leaves the position at the start of the file, where a write would replace
        // old lines.
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, lineText, lineLength, &written, nullptr);
        CloseHandle(file);
    }
    // Breaking without a debugger would end the tool.
    if ((level & 8) && IsDebuggerPresent()) DebugBreak();
}
