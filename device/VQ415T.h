// Exports of the device library VQ415T, as the driver data source calls them.
#pragma once

#include "win32/types.h"

#ifdef VQ415T_BUILD
#define VQ_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VQ_EXPORT extern "C"
#endif

// Traces: the file trace's path and level, the event level and the operations level.
VQ_EXPORT void WINAPI SC_SaveLoggingInfo(LPCSTR path, WORD level);
VQ_EXPORT void WINAPI SC_SaveLoggingInfoEvt(WORD level);
VQ_EXPORT void WINAPI SC_SaveLoggingInfoEvt2(WORD level);

#include "ScannerTable.h"

// Capabilities: selects the model's scanner record (the fallback for an unknown key) as
// the working record and answers its static entry; a non-null context replaces the
// driver's size-limit table.
VQ_EXPORT SCANNER_TABLE_ENTRY* WINAPI CAP_GetScannerTablePtr(WORD modelKey, LPVOID context);
