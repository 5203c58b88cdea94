// The device library's command traces: a file trace, an event trace and an operations
// trace, each with its own 16-bit level (0 = off). Commands hand their request block to
// the traces before execution and their status and data afterwards; the memory traces
// collect one command's text and report it to the event log.
#pragma once

#include <string>

#include "aspi/aspi.h"
#include "win32/types.h"

namespace vq {

// Name of an opcode for the "[Command]" line; the command set installs its table. A
// lookup that answers null (or no lookup at all) gives "Unknown Command. [0x%X]".
typedef const char* (*OpcodeNameLookup)(BYTE opcode);
void SetOpcodeNameLookup(OpcodeNameLookup lookup);

// Event identifiers of the device library's event-log entries.
constexpr DWORD kEventLocation = 0x4002012C;
constexpr DWORD kEventCommandInfo = 0x400200C8;
constexpr DWORD kEventCommandWarning = 0x800200C8;
constexpr DWORD kEventReadData = 0x40020001;

// Location report categories.
constexpr DWORD kLocTransportCreate = 0x10000000;
constexpr DWORD kLocTransportCall = 0x10000001;
constexpr DWORD kLocExportStep = 0x10000002;
constexpr DWORD kLocRequestArea = 0x10000003;
constexpr DWORD kLocCommandRetry = 0x10000004;
constexpr DWORD kLocCapability = 0x10000005;

constexpr size_t kTracePathField = 260;
constexpr size_t kMemoryTraceSize = 33280;

// What every trace offers the command set.
class CCommandTrace {
public:
    virtual ~CCommandTrace() = default;
    WORD Level() const { return m_level; }
    void SetLevel(WORD level) { m_level = level; }

    virtual void TraceRequest(const SRB_ExecSCSICmd& srb) = 0;
    virtual void TraceStatus(BYTE status, const SRB_ExecSCSICmd& srb) = 0;
    virtual void TraceDataSent(const BYTE* data, DWORD count) = 0;
    virtual void TraceDataReceived(const BYTE* data, DWORD count) = 0;

protected:
    // The "[Command]" lines of a request.
    static std::string RequestTitle(const SRB_ExecSCSICmd& srb);

    WORD m_level = 0;
    DWORD m_headerTick = 0;
};

// The file trace: every text is one write to the trace file.
class CFileTrace : public CCommandTrace {
public:
    CFileTrace();
    // Sets the configured path (cut to the 260-byte field) and the level together.
    void Configure(LPCSTR path, WORD level);
    const char* ConfiguredPath() const { return m_path; }

    void TraceRequest(const SRB_ExecSCSICmd& srb) override;
    void TraceStatus(BYTE status, const SRB_ExecSCSICmd& srb) override;
    void TraceDataSent(const BYTE* data, DWORD count) override;
    void TraceDataReceived(const BYTE* data, DWORD count) override;

    // Writes one text as a unit, with the time stamps its content calls for; used by
    // the command set and by the other parts of the library for their messages.
    void WriteText(const std::string& text);

    // The file name the traces go to (computed at the first write of the process).
    static std::string DerivedFileName();
    // Forgets the process-wide derived name, first-write flag and event-source registration
    // (tests only).
    static void ResetProcessState();

private:
    void WriteBlock(const char* title, const BYTE* data, size_t count);
    void WriteDataBlock(const char* title, const BYTE* data, size_t count);

    char m_path[kTracePathField];
};

// The event and operations traces collect one command's text in memory.
class CMemoryTrace : public CCommandTrace {
public:
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }

protected:
    // Restarts the text (each command's header does).
    void Restart(const std::string& text);
    // Appends, never past the 33,280-byte buffer (terminating zero included).
    void Append(const std::string& text);
    void AppendBlock(const char* title, const BYTE* data, size_t count);

    std::string m_text;
};

class CEventTrace : public CMemoryTrace {
public:
    void TraceRequest(const SRB_ExecSCSICmd& srb) override;
    void TraceStatus(BYTE status, const SRB_ExecSCSICmd& srb) override;
    void TraceDataSent(const BYTE* data, DWORD count) override;
    void TraceDataReceived(const BYTE* data, DWORD count) override;

    // After a command: an information entry when it succeeded (level 2 and more), a
    // warning when it failed (level 1 and more).
    void Report(bool succeeded);
    // A short location record: category, location number, value (level 1 and more).
    void LocationReport(DWORD category, DWORD location, DWORD value);
    // Still-image transport read statistics (level 1 and more).
    void ReportReadBytes(DWORD bytes);
    void ReportImageSizeInfo(const BYTE first16[16]);
};

class COperationsTrace : public CMemoryTrace {
public:
    void TraceRequest(const SRB_ExecSCSICmd& srb) override;
    // The operations trace holds no status.
    void TraceStatus(BYTE, const SRB_ExecSCSICmd&) override {}
    void TraceDataSent(const BYTE* data, DWORD count) override;
    // Nor data received.
    void TraceDataReceived(const BYTE*, DWORD) override {}

    // After a command that built an operations text: an information entry (level 1 and more).
    void Report();
};

// The three process-wide traces.
CFileTrace& FileTrace();
CEventTrace& EventTrace();
COperationsTrace& OperationsTrace();

// Shorthand for the location reports written all over the library.
inline void LocationReport(DWORD category, DWORD location, DWORD value) {
    EventTrace().LocationReport(category, location, value);
}

// Writes one event-log entry of the library's source, registering the source first
// when this process has not done so yet.
void ReportLibraryEvent(DWORD eventId, const std::string& text, const void* data, DWORD dataSize);

}  // namespace vq
