/*
 * Formats driver messages and hands them to the WIA service log. The variadic functions open their
 * argument list and pass it to one shared writer with their own record type. A trace scope logs
 * from its constructor and destructor, so the closing record appears on early returns too.
 */
#include "DriverLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace wiadrv {
namespace {

void Write(IWiaLog* log, LONG flags, LONG detail, const char* format, va_list args) {
    if (!log || !format) return;
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    // The finished text goes in as an argument, so a percent sign in it is not expanded a second
    // time. Text beyond 1023 characters has already been cut.
    BSTR message = wiasFormatArgs("%s", text);
    if (!message) return;
    log->Log(flags, WIALOG_NO_RESOURCE_ID, detail, message);
    SysFreeString(message);
}

}  // namespace

void LogTrace(IWiaLog* log, LONG detail, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(log, WIALOG_TRACE, detail, format, args);
    va_end(args);
}

void LogWarning(IWiaLog* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(log, WIALOG_WARNING, 0, format, args);
    va_end(args);
}

void LogError(IWiaLog* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(log, WIALOG_ERROR, 0, format, args);
    va_end(args);
}

void LogHResult(IWiaLog* log, HRESULT hr) {
    if (log) log->hResult(hr);
}

TraceScope::TraceScope(IWiaLog* log, LONG detail, const char* name) : log_(log), detail_(detail) {
    std::snprintf(name_, sizeof(name_), "%s", name ? name : "");
    LogTrace(log_, detail_, "%s, entering", name_);
}

TraceScope::~TraceScope() { LogTrace(log_, detail_, "%s, leaving", name_); }

}  // namespace wiadrv
