/*
 * Records event reports in a bounded in-process list and as single lines in a text file.
 * Registering a source gives a handle to an object that carries just the source name; a report
 * finds that object through the handle, checks its arguments, builds an entry, appends the
 * formatted line to the file and then stores the entry in the list. The narrow and wide report
 * calls share one template. The list's mutex is not held during the file write, so reports from
 * several threads can stand in a different order in the two places.
 */
#include "win32/eventlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/kernel_object.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace plat {
namespace {

constexpr size_t kMaxEntries = 4096;
constexpr DWORD kServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE

struct EventSourceObject : KernelObject {
    std::string source;
    ObjectKind kind() const override { return ObjectKind::EventSource; }
};

struct EventSink {
    std::mutex lock;
    std::deque<EventLogEntry> entries;
};

EventSink& sink() {
    static EventSink* s = new EventSink;  // outlives static destructors of callers
    return *s;
}

// An empty name or "." means this machine. Any other name, even the machine's own, is refused by
// the register functions with error 1722.
bool local_server(const std::string& server) { return server.empty() || server == "."; }

HANDLE register_source(const std::string& source) {
    auto obj = std::make_shared<EventSourceObject>();
    obj->source = source;
    return handle_insert(std::move(obj));
}

const char* type_name(WORD type) {
    switch (type) {
        case EVENTLOG_SUCCESS: return "SUCCESS";
        case EVENTLOG_ERROR_TYPE: return "ERROR";
        case EVENTLOG_WARNING_TYPE: return "WARNING";
        case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
        case EVENTLOG_AUDIT_SUCCESS: return "AUDIT_SUCCESS";
        case EVENTLOG_AUDIT_FAILURE: return "AUDIT_FAILURE";
        default: return nullptr;
    }
}

// Quoted, with control characters escaped, so that every entry stays on one line.
void append_quoted(std::string& out, const std::string& s) {
    out.push_back('"');
    // The unsigned type matters: as negative values of a signed char, UTF-8 bytes from 0x80 up
    // would pass the test for control characters below 0x20 and be escaped, while here they go
    // through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Doubling the backslash lets a reader tell a backslash followed by "n" in the text
            // from an escaped line break.
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    // The byte 0x1B, for example, is written as \x1b.
                    std::snprintf(buf, sizeof(buf), "\\x%02x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

std::string format_line(const EventLogEntry& e) {
    SYSTEMTIME st;
    // The stamp is the time of formatting, taken from the shared clock, so under the virtual clock
    // the file shows virtual wall time.
    GetLocalTime(&st);
    char head[160];
    const char* tn = type_name(e.type);
    char typeBuf[16];
    if (!tn) {
        // A type without a name is printed as its number, so a value of 3 gives "type=0x0003".
        std::snprintf(typeBuf, sizeof(typeBuf), "0x%04X", e.type);
        tn = typeBuf;
    }
    // Only parts of limited length go into the fixed buffer; the source name can be of any length
    // and is appended to the string afterwards.
    std::snprintf(head, sizeof(head), "%04u-%02u-%02u %02u:%02u:%02u.%03u type=%s category=%u id=0x%08X source=",
                  st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, tn,
                  static_cast<unsigned>(e.category), static_cast<unsigned>(e.event_id));
    std::string line = head;
    append_quoted(line, e.source);
    line += " strings=[";
    for (size_t i = 0; i < e.strings.size(); ++i) {
        if (i) line += ", ";
        append_quoted(line, e.strings[i]);
    }
    line += "] data=";
    static const char digits[] = "0123456789ABCDEF";
    for (BYTE b : e.data) {
        // High half first, two digits a byte: 0x3F gives "3" and then "F".
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 15]);
    }
    line.push_back('\n');
    return line;
}

void make_dirs(const std::string& p) {
    // Creates each prefix that ends before a slash and then the whole path: "/a/b" gives "/a",
    // then "/a/b". Starting at 1 skips the empty prefix before a leading slash. Results are
    // ignored because a folder that exists already fails too; the second open in append_to_file
    // shows whether it worked.
    for (size_t i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0777);
}

// One write per line on an append-only descriptor, so lines of several processes do not
// interleave. The in-process list keeps the entry when the file cannot be written.
void append_to_file(const std::string& line) {
    std::string path = eventlog_file();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // The folders are made only after a failed open, so the usual report costs a single open.
    if (fd < 0) {
        make_dirs(path.substr(0, path.rfind('/')));
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return;
    size_t done = 0;
    // A second round happens only after a partial write; an error ends the loop and the rest of
    // the line is given up.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Instantiated for narrow and wide string pointers. Handle, pointers and each string are checked
// before anything is recorded, so a report refused by these checks leaves the file and the list as
// they were.
template <class Str>
BOOL report(HANDLE eventLog, WORD type, WORD category, DWORD eventId, WORD numStrings, DWORD dataSize,
            const Str* strings, const void* rawData) {
    auto source = handle_lookup_as<EventSourceObject>(eventLog);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((numStrings && !strings) || (dataSize && !rawData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (WORD i = 0; i < numStrings; ++i) {
        if (!strings[i]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    try {
        EventLogEntry e;
        e.source = source->source;
        e.type = type;
        e.category = category;
        e.event_id = eventId;
        e.strings.reserve(numStrings);
        for (WORD i = 0; i < numStrings; ++i) {
            // The character size picks the branch at compile time, as a wide string would not
            // compile in the first one. Narrow strings are stored byte for byte, without
            // conversion.
            if constexpr (sizeof(*strings[i]) == 1)
                e.strings.emplace_back(strings[i]);
            else
                e.strings.push_back(utf16_to_utf8(strings[i]));
        }
        const BYTE* bytes = static_cast<const BYTE*>(rawData);
        if (dataSize) e.data.assign(bytes, bytes + dataSize);
        append_to_file(format_line(e));
        EventSink& s = sink();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.entries.size() >= kMaxEntries) s.entries.pop_front();
        s.entries.push_back(std::move(e));
    } catch (...) {
        // Any exception ends here as a failed call with this code, so none leaves through the
        // Win32-style functions.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::vector<EventLogEntry> eventlog_entries() {
    EventSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return std::vector<EventLogEntry>(s.entries.begin(), s.entries.end());
}

void eventlog_clear() {
    EventSink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.entries.clear();
}

std::string eventlog_file() { return root() + "/logs/eventlog.txt"; }

}  // namespace plat

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A null server also means this machine.
    if (server && !plat::local_server(server)) {
        SetLastError(plat::kServerUnavailable);
        return nullptr;
    }
    try {
        return plat::register_source(source);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        if (server && !plat::local_server(plat::utf16_to_utf8(server))) {
            SetLastError(plat::kServerUnavailable);
            return nullptr;
        }
        return plat::register_source(plat::utf16_to_utf8(source));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    // The lookup by type makes sure that only an event source is removed: a file handle passed by
    // mistake is refused and stays open.
    if (!plat::handle_lookup_as<plat::EventSourceObject>(eventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    plat::handle_remove(eventLog);
    return TRUE;
}

// The user SID is ignored; neither the file line nor the stored entry receives it.
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings, DWORD dataSize,
                  LPCSTR* strings, LPVOID rawData) {
    return plat::report(eventLog, type, category, eventId, numStrings, dataSize, strings, rawData);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings, DWORD dataSize,
                  LPCWSTR* strings, LPVOID rawData) {
    return plat::report(eventLog, type, category, eventId, numStrings, dataSize, strings, rawData);
}
