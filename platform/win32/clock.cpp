/*
 * Serves the Win32 time calls from either the system clocks or a virtual clock that moves only
 * when told to. Tick counts and the performance counter read clock_now_ms, while local, system and
 * file time come from wall_ms; both follow the same switch, g_virtual. In virtual mode Sleep does
 * not block but advances the shared tick count, so ticks and wall time move together. The virtual
 * clock has to be switched on before clock_advance or clock_set_local_time has any effect. The
 * FILETIME conversions use no clock state.
 */
#include "win32/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "win32/errors.h"

namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtual_ms{0};
// Wall-clock milliseconds since the epoch at the moment the virtual clock was switched on.
std::atomic<int64_t> g_wall_base_ms{0};
// The tick value that corresponds to g_wall_base_ms. The two form a pair: changing one without the
// other shifts the virtual wall time.
std::atomic<uint64_t> g_virtual_base_ms{0};

uint64_t real_steady_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t real_wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Virtual wall time is the wall base plus the ticks elapsed since the tick base: with bases
// 1,000,000 and 500, a tick count of 750 gives 1,000,250.
int64_t wall_ms() {
    if (!g_virtual.load()) return real_wall_ms();
    return g_wall_base_ms.load() + static_cast<int64_t>(g_virtual_ms.load() - g_virtual_base_ms.load());
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDiff100ns = 116444736000000000LL;

// struct tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1.
// Milliseconds come separately because struct tm has no field for them.
void fill_systemtime(const struct tm& t, int ms, LPSYSTEMTIME st) {
    st->wYear = static_cast<WORD>(t.tm_year + 1900);
    st->wMonth = static_cast<WORD>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st->wDay = static_cast<WORD>(t.tm_mday);
    st->wHour = static_cast<WORD>(t.tm_hour);
    st->wMinute = static_cast<WORD>(t.tm_min);
    st->wSecond = static_cast<WORD>(t.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ms);
}

// Whether the process has other threads, from the kernel's count, looked up at most every
// few milliseconds. A virtual sleep yields only to them: in a process of one thread a yield
// can change nothing the sleeper waits for and only hands the processor to other programs,
// which on a busy machine costs a whole time slice for every sleep (a loop of thousands of
// virtual sleeps then takes minutes).
bool process_has_other_threads() {
    static std::atomic<uint64_t> checked_at{0};
    static std::atomic<bool> others{true};
    const uint64_t now = real_steady_ms();
    const uint64_t last = checked_at.load(std::memory_order_relaxed);
    // Zero in checked_at means no lookup has been made yet, so the first call reads the count.
    if (last != 0 && now - last < 5) return others.load(std::memory_order_relaxed);
    bool more = true;  // when the count cannot be read, yield as always
    if (FILE* f = std::fopen("/proc/self/stat", "re")) {
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
        std::fclose(f);
        buf[n] = 0;
        // The command name may hold spaces and parentheses; field 20 is the thread count.
        if (const char* p = std::strrchr(buf, ')')) {
            int field = 2;
            // Counting starts at the parenthesis that closes field 2, and each space opens the
            // next field. After 18 spaces p stands on the first digit of field 20, ready for
            // strtol.
            while (*p && field < 20)
                if (*p++ == ' ') ++field;
            if (field == 20) more = std::strtol(p, nullptr, 10) > 1;
        }
    }
    others.store(more, std::memory_order_relaxed);
    // A time of 0 is stored as 1 to keep it distinct from "not looked up yet".
    checked_at.store(now ? now : 1, std::memory_order_relaxed);
    return more;
}

}  // namespace

namespace plat {

void clock_set_virtual(bool on) {
    // Repeating the current mode changes nothing, so a second switch-on keeps the time already
    // advanced.
    if (on == g_virtual.load()) return;
    if (on) {
        g_wall_base_ms = real_wall_ms();
        // Virtual ticks start at the real steady reading, so the tick count does not jump at
        // switch-on.
        uint64_t start = real_steady_ms();
        g_virtual_ms = start;
        g_virtual_base_ms = start;
        // Set last, so a thread that sees virtual mode also finds the bases filled in.
        g_virtual = true;
    } else {
        g_virtual = false;
    }
}

bool clock_is_virtual() { return g_virtual.load(); }

// Moves the virtual wall clock to a local date and time by rebasing it at the current tick. Tick
// counts stay as they are, so intervals being measured are not disturbed. Returns false with the
// clock unchanged in real mode or for a field out of range.
bool clock_set_local_time(const SYSTEMTIME& local) {
    if (!g_virtual.load() || local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1 || local.wDay > 31 ||
        local.wHour > 23 || local.wMinute > 59 || local.wSecond > 59 || local.wMilliseconds > 999)
        return false;
    struct tm t = {};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    // A negative value makes mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    const time_t secs = mktime(&t);
    if (secs == static_cast<time_t>(-1)) return false;
    g_virtual_base_ms = g_virtual_ms.load();
    g_wall_base_ms = static_cast<int64_t>(secs) * 1000 + local.wMilliseconds;
    return true;
}

void clock_advance(ULONGLONG ms) {
    if (g_virtual.load()) g_virtual_ms += ms;
}

ULONGLONG clock_now_ms() { return g_virtual.load() ? g_virtual_ms.load() : real_steady_ms(); }

}  // namespace plat

// Virtual sleeps return at once with the clock moved on by ms; the yield gives other threads a
// chance to run and see the new time.
void Sleep(DWORD ms) {
    if (plat::clock_is_virtual()) {
        plat::clock_advance(ms);
        if (process_has_other_threads()) std::this_thread::yield();
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; unsigned subtraction of
// two readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(plat::clock_now_ms()); }
ULONGLONG GetTickCount64() { return plat::clock_now_ms(); }
DWORD timeGetTime() { return static_cast<DWORD>(plat::clock_now_ms()); }

void GetLocalTime(LPSYSTEMTIME st) {
    int64_t ms = wall_ms();
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm t;
    localtime_r(&secs, &t);
    fill_systemtime(t, static_cast<int>(ms % 1000), st);
}

void GetSystemTime(LPSYSTEMTIME st) {
    int64_t ms = wall_ms();
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm t;
    gmtime_r(&secs, &t);
    fill_systemtime(t, static_cast<int>(ms % 1000), st);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    // Milliseconds become 100-ns units, then shift to the 1601 origin: wall time 0 gives
    // 116444736000000000.
    uint64_t v = static_cast<uint64_t>(wall_ms() * 10000 + kEpochDiff100ns);
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) return FALSE;
    int64_t v = static_cast<int64_t>((static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime);
    int64_t ms = (v - kEpochDiff100ns) / 10000;
    time_t secs = static_cast<time_t>(ms / 1000);
    int rem = static_cast<int>(ms % 1000);
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For ms =
    // -1, secs 0 and rem -1 become secs -1 and rem 999, which is 23:59:59.999 on 31 December 1969.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    struct tm t;
    if (!gmtime_r(&secs, &t)) return FALSE;
    fill_systemtime(t, rem, st);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    if (!st || !ft) return FALSE;
    struct tm t = {};
    t.tm_year = st->wYear - 1900;
    t.tm_mon = st->wMonth - 1;
    t.tm_mday = st->wDay;
    t.tm_hour = st->wHour;
    t.tm_min = st->wMinute;
    t.tm_sec = st->wSecond;
    // timegm reads the fields as UTC, matching gmtime_r in the opposite conversion. wDayOfWeek
    // plays no part in the result.
    time_t secs = timegm(&t);
    uint64_t v = static_cast<uint64_t>((static_cast<int64_t>(secs) * 1000 + st->wMilliseconds) * 10000 + kEpochDiff100ns);
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    if (plat::clock_is_virtual()) {
        // Milliseconds are scaled to microseconds because QueryPerformanceFrequency reports
        // 1,000,000 in both modes.
        count->QuadPart = static_cast<LONGLONG>(plat::clock_now_ms() * 1000);
        return TRUE;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
    if (!freq) return FALSE;
    freq->QuadPart = 1000000;  // microseconds
    return TRUE;
}

// Formats a date in fixed English forms whatever the locale; a caller's format string, or both
// date flags together, is refused. For Tuesday 5 March 2024 the long form is "Tuesday, March 5,
// 2024" and the short one "3/5/2024". The weekday name comes from wDayOfWeek and is not worked out
// from the date.
int GetDateFormatA(LCID, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR buffer, int size) {
    if (format || (flags & (DATE_SHORTDATE | DATE_LONGDATE)) == (DATE_SHORTDATE | DATE_LONGDATE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SYSTEMTIME t{};
    if (date)
        t = *date;
    else
        GetLocalTime(&t);
    // Month and weekday index the name tables below, so this check must come before the
    // formatting.
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wDayOfWeek > 6) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    char text[80];
    if (flags & DATE_LONGDATE)
        std::snprintf(text, sizeof text, "%s, %s %u, %04u", kDays[t.wDayOfWeek], kMonths[t.wMonth - 1], t.wDay, t.wYear);
    else
        std::snprintf(text, sizeof text, "%u/%u/%04u", t.wMonth, t.wDay, t.wYear);
    const int needed = int(std::strlen(text)) + 1;
    // Size 0 asks for the required length, terminator included, and leaves the buffer alone:
    // "3/5/2024" needs 9.
    if (size == 0) return needed;
    if (!buffer || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, size_t(needed));
    return needed;
}
