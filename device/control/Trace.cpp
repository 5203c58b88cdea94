/*
 * Turns SCSI requests, their data and their status into readable text for three traces: one
 * appends to a log file, the other two gather a request in a bounded memory buffer and send it to
 * the Windows event log. A request is traced first, then its data and status; for the memory
 * traces Report comes last, since the next traced request restarts the buffer. Each trace has its
 * own level that picks how much detail is kept, and 0 turns it off. The log file's name and
 * first-write flag are process-wide under one mutex, the event source flag under another.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/eventlog.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/registry.h"

namespace vq {
namespace {

// While this is null, or when the lookup returns null for an opcode, titles fall back to the
// opcode in hex.
OpcodeNameLookup g_opcodeNames = nullptr;

// Process-wide state of the file trace: the derived file name and the first-write flag.
std::mutex g_fileMutex;
std::string g_derivedName;
bool g_firstWriteDone = false;

// Whether this process wrote the event source's keys; under g_sourceMutex.
std::mutex g_sourceMutex;
bool g_sourceRegistered = false;

constexpr const char* kFileIndent = "            ";      // 12 blanks
// Block titles such as "SRB  :" have 6 characters, so the first line's prefix is 12 + 6 = 18 wide,
// the same as 17 + 1 here, and the hex columns line up.
constexpr const char* kFileContinue = "                 :";  // 17 blanks and ':'

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    // vsnprintf returns the length the full text would have had, so a longer text is cut to the
    // 511 characters that are really in the buffer.
    return std::string(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

void AppendHexBytes(std::string& out, const BYTE* data, size_t count) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
        out.push_back(' ');
    }
}

// Hex lines of 16 bytes; the first line starts with `first`, the others with `next`.
std::string HexLines(const std::string& first, const std::string& next, const BYTE* data, size_t count) {
    std::string out;
    out.reserve((count / 16 + 1) * (next.size() + 50));
    size_t pos = 0;
    bool firstLine = true;
    // The body runs at least once, so a count of 0 still yields one line with the prefix and no
    // bytes. 20 bytes give a line of 16 and a line of 4.
    do {
        size_t n = count - pos < 16 ? count - pos : 16;
        out += firstLine ? first : next;
        AppendHexBytes(out, data + pos, n);
        out.push_back('\n');
        pos += n;
        firstLine = false;
    } while (pos < count);
    return out;
}

std::string TimeStamp() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return Format("%04d/%02d/%02d %02d:%02d:%02d:%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond, st.wMilliseconds);
}

std::string ComputeDerivedName(const char* path) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(path, drive, dir, fname, ext);
    // The log goes to a sibling of the configured file: "Wqtw32.log" becomes "Wqtw32s.log". A name
    // already at the length limit loses its last character again in the trim below.
    std::string base = std::string(fname) + "s";
    if (base.size() >= _MAX_FNAME) base.resize(_MAX_FNAME - 1);
    char full[MAX_PATH * 2];
    _makepath(full, drive, dir, base.c_str(), ext);
    return full;
}

WORD EventTypeOf(DWORD eventId) {
    // The top two bits of an event identifier hold its severity, so 0x80000001 >> 30 is 2, a
    // warning.
    switch (eventId >> 30) {
        case 1: return EVENTLOG_INFORMATION_TYPE;
        case 2: return EVENTLOG_WARNING_TYPE;
        case 3: return EVENTLOG_ERROR_TYPE;
        default: return EVENTLOG_SUCCESS;
    }
}

constexpr const char* kEventSource = "Tavolin";

void RegisterEventSourceKeys() {
    char key[MAX_PATH];
    std::snprintf(key, sizeof(key), "SYSTEM\\CurrentControlSet\\Services\\EventLog\\%s\\%s", kEventSource,
                  kEventSource);
    HKEY hk = nullptr;
    DWORD disposition = 0;
    // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights. A refusal is ignored
    // here, and the caller goes on to report its event all the same.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hk,
                        &disposition) == ERROR_SUCCESS) {
        char windows[MAX_PATH] = {0};
        GetWindowsDirectoryA(windows, MAX_PATH);
        std::string file = std::string(windows) + "\\system32\\wqtwevtmsg.dll";
        const BYTE* bytes = reinterpret_cast<const BYTE*>(file.c_str());
        // The stored size of a registry string includes its terminating zero, hence the + 1.
        DWORD size = static_cast<DWORD>(file.size() + 1);
        RegSetValueExA(hk, "EventMessageFile", 0, REG_EXPAND_SZ, bytes, size);
        RegSetValueExA(hk, "CategoryMessageFile", 0, REG_EXPAND_SZ, bytes, size);
        RegSetValueExA(hk, "ParameterMessageFile", 0, REG_EXPAND_SZ, bytes, size);
        // The type mask is 1 (error) + 2 (warning) + 4 (information).
        DWORD types = 7, categories = 3;
        RegSetValueExA(hk, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof(types));
        RegSetValueExA(hk, "CategoryCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&categories),
                       sizeof(categories));
        RegCloseKey(hk);
    }
}

}  // namespace

void SetOpcodeNameLookup(OpcodeNameLookup lookup) { g_opcodeNames = lookup; }

void ReportLibraryEvent(DWORD eventId, const std::string& text, const void* data, DWORD dataSize) {
    {
        std::lock_guard<std::mutex> g(g_sourceMutex);
        if (!g_sourceRegistered) {
            RegisterEventSourceKeys();
            // Set after the first attempt whatever its result, so the keys are not tried again
            // until ResetProcessState clears the flag.
            g_sourceRegistered = true;
        }
    }
    HANDLE source = RegisterEventSourceA(nullptr, kEventSource);
    if (!source) return;
    LPCSTR strings[1] = {text.c_str()};
    // The text is the event's single insertion string, and `data` goes along as its raw binary
    // part. Category is 0 and no user is named.
    ReportEventA(source, EventTypeOf(eventId), 0, eventId, nullptr, 1, dataSize, strings, const_cast<void*>(data));
    DeregisterEventSource(source);
}

// ---- common ----

std::string CCommandTrace::RequestTitle(const SRB_ExecSCSICmd& srb) {
    if (srb.SRB_Cmd == SC_EXEC_SCSI_CMD) {
        const char* name = g_opcodeNames ? g_opcodeNames(srb.CDBByte[0]) : nullptr;
        if (name) return std::string("[Command] : ") + name + "\n";
        return Format("[Command] : Unknown Command. [0x%X]\n", srb.CDBByte[0]);
    }
    if (srb.SRB_Cmd == SC_RESET_DEV) {
        return std::string("[Command] : Reset Device\n") +
               Format("            HaID = %u / TargetId = %u\n", srb.SRB_HaId, srb.SRB_Target);
    }
    // Other request kinds have no title: the file trace then writes none, and the memory traces
    // start with an empty buffer.
    return std::string();
}

// ---- file trace ----

CFileTrace::CFileTrace() {
    std::memset(m_path, 0, sizeof(m_path));
    std::strcpy(m_path, "Wqtw32.log");
}

// A null path leaves the field empty. Once the first write has fixed the derived name, a new path
// has no effect on the file until ResetProcessState is called.
void CFileTrace::Configure(LPCSTR path, WORD level) {
    std::memset(m_path, 0, sizeof(m_path));
    if (path) {
        // A longer path is cut to the field; the terminating zero always fits.
        size_t n = std::strlen(path);
        if (n > kTracePathField - 1) n = kTracePathField - 1;
        std::memcpy(m_path, path, n);
    }
    m_level = level;
}

std::string CFileTrace::DerivedFileName() {
    std::lock_guard<std::mutex> g(g_fileMutex);
    return g_derivedName;
}

void CFileTrace::ResetProcessState() {
    std::lock_guard<std::mutex> g(g_fileMutex);
    g_derivedName.clear();
    g_firstWriteDone = false;
    // This is the one place that holds both mutexes, file first and source second. Code that needs
    // both must keep this order to avoid a deadlock.
    std::lock_guard<std::mutex> s(g_sourceMutex);
    g_sourceRegistered = false;
}

void CFileTrace::WriteText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 64);
    // Markers inside the text decide the time stamps: a title with "[Command]" gets an OUT stamp
    // before it, and a "Status =" line gets an IN stamp after it. Changing those literals where
    // the text is built would silently drop the stamps.
    if (text.find("[Command]") != std::string::npos) out += "\n\n- OUT -  " + TimeStamp() + "\n";
    if (text.find("[Message]") != std::string::npos || text.find("[Report") != std::string::npos)
        out += "\n- IN -  " + TimeStamp() + "\n";
    out += text;
    if (text.find("Status =") != std::string::npos) out += "- IN -  " + TimeStamp() + "\n";
    if (text.find("TWCC") != std::string::npos) out += "- OUT -  " + TimeStamp() + "\n\n";

    // Held until the file is closed, so that texts from several threads do not mix and just one of
    // them creates the file.
    std::lock_guard<std::mutex> g(g_fileMutex);
    if (g_derivedName.empty()) g_derivedName = ComputeDerivedName(m_path);
    HANDLE file;
    // The first successful open empties a log left by an earlier run; later writes keep the
    // content. As the flag is set only after an open succeeds, a failed first attempt is repeated
    // as a creation.
    if (!g_firstWriteDone) {
        file = CreateFileA(g_derivedName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        file = CreateFileA(g_derivedName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return;  // the text is dropped
    g_firstWriteDone = true;
    // An existing file opens with its pointer at 0, so without this move each write would
    // overwrite the start of the log.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
}

void CFileTrace::WriteBlock(const char* title, const BYTE* data, size_t count) {
    WriteText(HexLines(std::string(kFileIndent) + title, kFileContinue, data, count));
}

void CFileTrace::WriteDataBlock(const char* title, const BYTE* data, size_t count) {
    // These titles are too wide for the label column, so the title gets its own line and all hex
    // rows start with the continuation prefix.
    WriteText(std::string(kFileIndent) + title + "\n" + HexLines(kFileContinue, kFileContinue, data, count));
}

// Level 1 writes the title, 2 adds the request header and CDB, 3 the data and 4 the tick counts.
// The start tick is one member per trace, so the status must be traced before the next request
// overwrites it.
void CFileTrace::TraceRequest(const SRB_ExecSCSICmd& srb) {
    if (m_level == 0) return;
    if (m_level > 3) m_headerTick = GetTickCount();
    std::string title = RequestTitle(srb);
    if (!title.empty()) WriteText(title);
    if (m_level >= 2) {
        BYTE header[kAspiRequestHeader32];
        AspiRequestImage32(srb, header);
        WriteBlock("SRB  :", header, sizeof(header));
        WriteBlock("CDB  :", srb.CDBByte, sizeof(srb.CDBByte));
    }
}

void CFileTrace::TraceStatus(BYTE status, const SRB_ExecSCSICmd& srb) {
    if (m_level == 0) return;
    WriteText(Format("            Status = %u\n", status));
    if (status != SS_COMP && m_level >= 2) {
        // The sense length comes from the request, so it is capped at the array's size to keep the
        // dump inside SenseArea.
        size_t n = srb.SRB_SenseLen < sizeof(srb.SenseArea) ? srb.SRB_SenseLen : sizeof(srb.SenseArea);
        WriteBlock("Sense:", srb.SenseArea, n);
    }
    if (m_level >= 4) {
        WriteText(Format("            TickTime1 : %lums\n", static_cast<unsigned long>(m_headerTick)) +
                  Format("            TickTime2 : %lums\n", static_cast<unsigned long>(GetTickCount())));
    }
}

void CFileTrace::TraceDataSent(const BYTE* data, DWORD count) {
    if (m_level < 3 || !data) return;
    WriteDataBlock("Data [Send]", data, count);
}

void CFileTrace::TraceDataReceived(const BYTE* data, DWORD count) {
    if (m_level < 3 || !data) return;
    WriteDataBlock("Data [Receive]", data, count);
}

// ---- memory traces ----

void CMemoryTrace::Restart(const std::string& text) {
    m_text.clear();
    Append(text);
}

void CMemoryTrace::Append(const std::string& text) {
    // The text never grows past kMemoryTraceSize - 1 characters, so this subtraction cannot wrap.
    // With room for 10, a 30-character line keeps its first 10.
    size_t room = kMemoryTraceSize - 1 - m_text.size();
    if (m_text.size() >= kMemoryTraceSize - 1) return;
    m_text.append(text, 0, text.size() < room ? text.size() : room);
}

void CMemoryTrace::AppendBlock(const char* title, const BYTE* data, size_t count) {
    Append(std::string("  ") + title + "\n");
    // Lines past the buffer would be cut anyway; stop formatting once it is full.
    size_t pos = 0;
    do {
        if (m_text.size() >= kMemoryTraceSize - 1) return;
        size_t n = count - pos < 16 ? count - pos : 16;
        std::string line = "  : ";
        AppendHexBytes(line, data + pos, n);
        line.push_back('\n');
        Append(line);
        pos += n;
    } while (pos < count);
}

// The levels differ from the file trace's: 1 keeps title and status, 2 adds sense data, 3 the
// header and CDB, 4 the data and 5 the tick counts.
void CEventTrace::TraceRequest(const SRB_ExecSCSICmd& srb) {
    if (m_level == 0) return;
    if (m_level > 4) m_headerTick = GetTickCount();
    Restart(RequestTitle(srb));
    if (m_level >= 3) {
        BYTE header[kAspiRequestHeader32];
        AspiRequestImage32(srb, header);
        AppendBlock("SRB", header, sizeof(header));
        AppendBlock("CDB", srb.CDBByte, sizeof(srb.CDBByte));
    }
}

void CEventTrace::TraceStatus(BYTE status, const SRB_ExecSCSICmd& srb) {
    if (m_level == 0) return;
    Append(Format("  Status = %u\n", status));
    if (status != SS_COMP && m_level >= 2) {
        size_t n = srb.SRB_SenseLen < sizeof(srb.SenseArea) ? srb.SRB_SenseLen : sizeof(srb.SenseArea);
        AppendBlock("Sense:", srb.SenseArea, n);
    }
    if (m_level >= 5) {
        Append(Format("            TickTime1 : %lums\n", static_cast<unsigned long>(m_headerTick)));
        Append(Format("            TickTime2 : %lums\n", static_cast<unsigned long>(GetTickCount())));
    }
}

void CEventTrace::TraceDataSent(const BYTE* data, DWORD count) {
    if (m_level < 4 || !data) return;
    AppendBlock("Data [Send]", data, count);
}

void CEventTrace::TraceDataReceived(const BYTE* data, DWORD count) {
    if (m_level < 4 || !data) return;
    AppendBlock("Data [Receive]", data, count);
}

void CEventTrace::Report(bool succeeded) {
    // A failed request is reported from level 1 as a warning, a successful one only from level 2.
    // The buffer is not cleared, so a second call without a new request would send the same text
    // again.
    if (succeeded) {
        if (m_level >= 2) ReportLibraryEvent(kEventCommandInfo, m_text, nullptr, 0);
    } else if (m_level >= 1) {
        ReportLibraryEvent(kEventCommandWarning, m_text, nullptr, 0);
    }
}

void CEventTrace::LocationReport(DWORD category, DWORD location, DWORD value) {
    if (m_level < 1) return;
    // Goes straight to the event log without touching m_text, so it can be called in the middle of
    // a request. The values 1, 2 and 3 appear as 00000001-00000002-00000003.
    ReportLibraryEvent(kEventLocation, Format("[Trace] : %08x-%08x-%08x", category, location, value), nullptr, 0);
}

void CEventTrace::ReportReadBytes(DWORD bytes) {
    if (m_level < 1) return;
    ReportLibraryEvent(kEventReadData, Format("[Read data] : %d [byte] \n", static_cast<int>(bytes)), nullptr, 0);
}

void CEventTrace::ReportImageSizeInfo(const BYTE first16[16]) {
    if (m_level < 1) return;
    // The array parameter is really a pointer, so the compiler does not check its length; the
    // caller must supply 16 readable bytes.
    ReportLibraryEvent(kEventReadData, "[Read data] image size information : \n", first16, 16);
}

void COperationsTrace::TraceRequest(const SRB_ExecSCSICmd& srb) {
    if (m_level == 0) return;
    Restart(RequestTitle(srb));
    // Sent data is kept from level 1 on, while the CDB needs level 3.
    if (m_level >= 3) AppendBlock("CDB", srb.CDBByte, sizeof(srb.CDBByte));
}

void COperationsTrace::TraceDataSent(const BYTE* data, DWORD count) {
    if (m_level == 0 || !data) return;
    AppendBlock("Data [Send]", data, count);
}

void COperationsTrace::Report() {
    // There is no success argument, so the event is of the information kind whatever the request's
    // outcome.
    if (m_level >= 1) ReportLibraryEvent(kEventCommandInfo, m_text, nullptr, 0);
}

CFileTrace& FileTrace() {
    static CFileTrace t;
    return t;
}
CEventTrace& EventTrace() {
    // The object is built on first use, and C++ makes that step thread-safe. The text buffer has
    // no lock of its own, so requests traced through it must not overlap.
    static CEventTrace t;
    return t;
}
COperationsTrace& OperationsTrace() {
    static COperationsTrace t;
    return t;
}

}  // namespace vq
