// The debug log of the mode data sources: one text log, "TVIPDebug.log" in the user's
// local application-data folder under Melkora\Omnix, switched by a mask of levels from
// "TVIPDebug.ini" beside it and emptied when it grows past a size limit. Every deliverable
// that links this library keeps its own mask and settings; the files are shared.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "win32/types.h"

namespace tvip {

// Levels the callers use.
constexpr DWORD kLogError = 1;
constexpr DWORD kLogInfo = 4;

class CMyLog {
public:
    // Formats and appends one line when the level shares a bit with the mask. Never fails
    // visibly: a line that cannot be written is dropped.
    static void Print(DWORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrintV(DWORD level, const char* format, va_list args);
    // Replaces the mask and logs the change.
    static void SetMask(DWORD mask);
    static DWORD Mask();
    // Back to the state of a fresh load: the built-in mask and size limit, the settings and
    // the log's path to be read again at the next line that passes. For a process that
    // reuses this copy for several sessions one after the other (a test program).
    static void Reset();
};

// Pieces shared with the other logs of the mode data sources, which write the same line
// format into their own files.
//
// The message as the log writes it: formatted into at most 4095 characters, with one
// trailing line feed removed. False for a message that was only a line feed (nothing is
// written then).
bool FormatLogMessage(std::string& out, const char* format, va_list args);
// "yyyy/mm/dd hh:mm:ss.mmm, x86, 0xTHREAD, 0xLEVEL, message\r\n" of the local time and the
// calling thread, cut to 4095 characters.
std::string BuildLogLine(DWORD level, const std::string& message);
// Appends the line to the file (created when missing, shared for reading only). When the
// file is larger than `limit` bytes it is emptied first. A file that cannot be opened
// loses the line.
void AppendLogLine(const std::string& path, int64_t limit, const std::string& line);

}  // namespace tvip
