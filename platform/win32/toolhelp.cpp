/*
 * Lists the system's threads and tells the times and owning process of a single one, all by
 * parsing /proc text. A snapshot walks /proc once and stores the entries in a ThreadSnapshot,
 * which Thread32First and Thread32Next then step through with the cursor kept in it. Separately,
 * read_task_stat yields raw clock ticks that the two converters turn into FILETIMEs, using a tick
 * rate and boot time that are read once and cached.
 */
#include "win32/toolhelp.h"
#include "dir_handle.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/kernel_object.h"
#include "win32/task_stat.h"

namespace plat {
namespace {

// Reads a whole /proc file (their sizes are not known beforehand).
bool read_proc_file(const char* path, std::string& out) {
    // The "e" opens the file close-on-exec, so a child program does not inherit it.
    FILE* f = fopen(path, "re");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

// Falls back to 100 when sysconf fails, so callers can divide by the result.
long ticks_per_second() {
    static const long hz = [] {
        long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? v : 100L;
    }();
    return hz;
}

// Boot time in seconds since 1970 ("btime" of /proc/stat).
uint64_t boot_time_seconds() {
    static const uint64_t btime = []() -> uint64_t {
        std::string s;
        if (!read_proc_file("/proc/stat", s)) return 0;
        // The leading newline ties the match to the start of a line; the 7 below skips "\nbtime ".
        // A failure is cached as 0, which puts later wall times near 1970.
        size_t at = s.find("\nbtime ");
        return at == std::string::npos ? 0 : std::strtoull(s.c_str() + at + 7, nullptr, 10);
    }();
    return btime;
}

// Keeps names that are wholly a positive number, so "self" or "12a" is skipped. A folder that
// cannot be opened, such as that of a process that has just ended, gives an empty list.
std::vector<int> numeric_entries(const char* folder) {
    std::vector<int> ids;
    plat::DirHandle d(::opendir(folder));
    if (!d) return ids;
    while (struct dirent* e = ::readdir(d.get())) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        char* end = nullptr;
        long v = std::strtol(e->d_name, &end, 10);
        if (end && *end == 0 && v > 0) ids.push_back(static_cast<int>(v));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

class ThreadSnapshot : public KernelObject {
public:
    ObjectKind kind() const override { return ObjectKind::Other; }
    std::vector<THREADENTRY32> entries;
    // The position belongs to the snapshot, not the caller: walks over one handle share it.
    size_t next = 0;
};

std::shared_ptr<ThreadSnapshot> take_thread_snapshot() {
    auto snap = std::make_shared<ThreadSnapshot>();
    for (int pid : numeric_entries("/proc")) {
        char folder[64];
        snprintf(folder, sizeof(folder), "/proc/%d/task", pid);
        std::vector<int> tids = numeric_entries(folder);
        // The main thread first: it is the process's oldest, and callers that keep the
        // first of equal creation times then keep it.
        auto leader = std::find(tids.begin(), tids.end(), pid);
        // Moves the leader to the front and keeps the others in order: for pid 4000, {120, 4000,
        // 4001} becomes {4000, 120, 4001}. Ids can wrap, so the leader need not be the smallest.
        if (leader != tids.end()) std::rotate(tids.begin(), leader, leader + 1);
        for (int tid : tids) {
            THREADENTRY32 e{};
            e.dwSize = sizeof(THREADENTRY32);
            e.th32ThreadID = static_cast<DWORD>(tid);
            e.th32OwnerProcessID = static_cast<DWORD>(pid);
            e.tpBasePri = 8;  // normal priority class
            snap->entries.push_back(e);
        }
    }
    return snap;
}

BOOL copy_entry(HANDLE snapshot, LPTHREADENTRY32 entry, bool first) {
    auto snap = handle_lookup_as<ThreadSnapshot>(snapshot);
    if (!snap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The caller must set dwSize beforehand; it is checked before anything is written to the
    // entry.
    if (!entry || entry->dwSize < sizeof(THREADENTRY32)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (first) snap->next = 0;
    if (snap->next >= snap->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // The assignment overwrites the whole record, so the caller's own dwSize is saved and put
    // back.
    const DWORD size = entry->dwSize;
    *entry = snap->entries[snap->next++];
    entry->dwSize = size;
    return TRUE;
}

}  // namespace

// *out is written only after all fields up to 22 were found, so on failure it keeps its earlier
// contents; ThreadObject's last_stat depends on that.
bool read_task_stat(int pid, int tid, TaskStat* out) {
    if (pid <= 0 || tid <= 0) return false;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/task/%d/stat", pid, tid);
    std::string s;
    if (!read_proc_file(path, s)) return false;
    size_t close = s.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) return false;
    const char* p = s.c_str() + close + 1;
    while (*p == ' ') ++p;
    // A zombie (Z) or dead (X, x) thread may still have a stat line but counts as ended.
    if (*p == 'Z' || *p == 'X' || *p == 'x') return false;
    // p is at field 3 (state); user time is field 14, kernel time 15, start time 22.
    uint64_t fields[23] = {};
    // The index is the field's number in the line. The state letter parses as 0, which does no
    // harm as field 3 is not used.
    for (int field = 3; field <= 22; ++field) {
        if (!*p) return false;
        fields[field] = std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    if (out) {
        out->user_ticks = fields[14];
        out->kernel_ticks = fields[15];
        out->start_ticks = fields[22];
    }
    return true;
}

int thread_group_of(int tid) {
    if (tid <= 0) return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", tid);  // every thread id has its folder
    std::string s;
    if (!read_proc_file(path, s)) return 0;
    size_t at = s.find("\nTgid:");
    if (at == std::string::npos) return 0;
    // The 6 skips "\nTgid:", and atoi passes over the blank that follows.
    return std::atoi(s.c_str() + at + 6);
}

// At 100 ticks a second, 12345 ticks are 123 s after boot plus 45 * 10,000,000 = 450,000,000 ns.
FILETIME filetime_from_boot_ticks(uint64_t ticks) {
    const long hz = ticks_per_second();
    const uint64_t sec = boot_time_seconds() + ticks / static_cast<uint64_t>(hz);
    const long nsec = static_cast<long>((ticks % static_cast<uint64_t>(hz)) * (1000000000L / hz));
    return filetime_from_unix(static_cast<int64_t>(sec), nsec);
}

FILETIME filetime_from_tick_duration(uint64_t ticks) {
    // At 100 ticks a second a tick is 100,000 units of 100 ns, so 250 ticks give 25,000,000, or
    // 2.5 s.
    const uint64_t v = ticks * (10000000ull / static_cast<uint64_t>(ticks_per_second()));
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

}  // namespace plat

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPTHREAD)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    // Exceptions from building the list stop here and become an error code, as callers expect a
    // Win32-style result.
    try {
        return plat::handle_insert(plat::take_thread_snapshot());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) { return plat::copy_entry(snapshot, entry, true); }
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) { return plat::copy_entry(snapshot, entry, false); }
