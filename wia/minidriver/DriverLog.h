// Records for the WIA service log (IWiaLog): every operation of the device object opens a
// trace scope with its full name; failures are error records, progress trace records.
// Nothing is written without a log object.
#pragma once

#include "wia/wia.h"
#include "win32/types.h"

namespace wiadrv {

// Trace scopes: detail 3 for IStiUSD operations, 1 for IWiaMiniDrv operations and their helpers.
constexpr LONG kStiScopeDetail = 3;
constexpr LONG kWiaScopeDetail = 1;
constexpr LONG kProgressDetail = 2;

void LogTrace(IWiaLog* log, LONG detail, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LogWarning(IWiaLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogError(IWiaLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogHResult(IWiaLog* log, HRESULT hr);

// "%s, entering" when built, "%s, leaving" when it goes, both trace records of one detail.
class TraceScope {
public:
    TraceScope(IWiaLog* log, LONG detail, const char* name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    IWiaLog* log_;
    LONG detail_;
    char name_[260];  // the name is kept to 259 characters
};

}  // namespace wiadrv
