// The error record of the TIFF library build. The library's error handler is replaced by
// one that records the message for the calling thread instead of printing it, and warnings
// are not printed: the callers report failures through their own codes.
#include "TIFFKIT.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct ErrorRecord {
    bool set = false;
    char message[256] = {};
};

thread_local ErrorRecord g_record;

void record_error(const char* module, const char* format, va_list args) {
    ErrorRecord& r = g_record;
    r.set = true;
    int n = 0;
    if (module) n = std::snprintf(r.message, sizeof r.message, "%s: ", module);
    if (n < 0 || n >= (int)sizeof r.message) n = 0;
    if (format) std::vsnprintf(r.message + n, sizeof r.message - (size_t)n, format, args);
}

struct InstallHandlers {
    InstallHandlers() {
        TIFFSetErrorHandler(record_error);
        TIFFSetWarningHandler(nullptr);
    }
} g_install;

}  // namespace

void TIFFinitLastError(void) {
    g_record.set = false;
    g_record.message[0] = 0;
}

int TIFFgetLastError(char* message, int size) {
    if (message && size > 0) {
        std::strncpy(message, g_record.message, (size_t)size - 1);
        message[size - 1] = 0;
    }
    return g_record.set ? 1 : 0;
}
