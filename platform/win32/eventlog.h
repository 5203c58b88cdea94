// The event log. Entries go to a sink: one line each in <root>/logs/eventlog.txt, and an
// in-process list that tests read and clear. Only the local machine's log is served.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

typedef void* PSID;

// The server must be NULL, "" or "." (this machine). Any source name is accepted.
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
BOOL DeregisterEventSource(HANDLE eventLog);
// The user identifier is not recorded. Fails with ERROR_INVALID_PARAMETER, recording
// nothing, when a string or the data is missing though counted.
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCSTR* strings, LPVOID rawData);
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData);

namespace plat {

struct EventLogEntry {
    std::string source;
    WORD type = 0;
    WORD category = 0;
    DWORD event_id = 0;
    std::vector<std::string> strings;  // UTF-8
    std::vector<BYTE> data;
};

// The entries reported since the last clear, oldest first. The list keeps the newest 4096
// entries; the log file keeps them all.
std::vector<EventLogEntry> eventlog_entries();
void eventlog_clear();
// Linux path of the log file under the current root.
std::string eventlog_file();

}  // namespace plat
