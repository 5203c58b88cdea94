// Time functions. Every sleep, tick count and timed wait goes through one process-wide
// clock, which tests can switch to a virtual clock: then sleeps and timed waits that run
// out advance virtual time at once instead of passing real time.
#pragma once

#include "win32/types.h"

void Sleep(DWORD ms);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTime(LPSYSTEMTIME st);
void GetSystemTimeAsFileTime(LPFILETIME ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);
DWORD timeGetTime();

// Dates in the user's locale; the locale here is English (United States): the short date
// is "M/d/yyyy", the long date "dddd, MMMM d, yyyy". With a null time the local time is
// taken; a format of its own is not supported (0 with ERROR_INVALID_FLAGS).
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
typedef DWORD LCID;
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR buffer, int size);

namespace plat {
// Switches the process to the virtual clock (true) or back to the real one.
void clock_set_virtual(bool on);
bool clock_is_virtual();
// Advances virtual time; no effect on the real clock.
void clock_advance(ULONGLONG ms);
// Milliseconds since an arbitrary origin on the active clock.
ULONGLONG clock_now_ms();
// Wall time (local) used by GetLocalTime; under the virtual clock it is the real wall
// time at the switch plus the virtual time that passed since.
// Sets the virtual clock's wall time to `local` (a local time, as GetLocalTime gives it);
// it then runs on with virtual time. False when the virtual clock is off or the time is
// not a valid date.
bool clock_set_local_time(const SYSTEMTIME& local);
}  // namespace plat
