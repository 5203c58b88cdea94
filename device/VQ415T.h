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

#include "twain/twain.h"

// Capability negotiation. CAP_DispatchCapability runs one DG_CONTROL / DAT_CAPABILITY
// triplet of the driver and answers the TWAIN return code; the condition code is always
// written. The other exports take a capability id in the low 16 bits of id; an id that
// no capability object serves does nothing (the value buffers stay as they were).
VQ_EXPORT TW_UINT16 WINAPI CAP_DispatchCapability(pTWAIN_TRIPLET triplet, TW_UINT16* condition);
VQ_EXPORT void WINAPI CAP_CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap);
// Resets every capability of the reset order to its default; returns 0.
VQ_EXPORT DWORD WINAPI CAP_ResetAll();
// The value has the capability's value type: a 16-bit item for most capabilities, a
// 32-bit item for 32-bit ones, a double for TW_FIX32 ranges, sizes and resolutions.
VQ_EXPORT void WINAPI CAP_InitCapability(DWORD id, LPVOID value);
VQ_EXPORT void WINAPI CAP_SetUpdatingData(DWORD id, LPVOID value);
VQ_EXPORT void WINAPI CAP_GetSettingData(DWORD id, LPVOID value);
VQ_EXPORT void WINAPI CAP_CheckSetCaps(DWORD id, LPDWORD result);
VQ_EXPORT void WINAPI CAP_GetLimitationMode(DWORD id, LPDWORD result);
// 1 when the value is in the current list; *isCurrent := 1 when it is the current one.
VQ_EXPORT DWORD WINAPI CAP_CheckItemExist(DWORD id, LPVOID value, LONG* isCurrent);
// kind is 32-bit; out points to the capability's own slot. For CAP_SUPPORTEDCAPS kind 3
// writes an address through out, so on this build out must point to a pointer-sized slot;
// for ICAP_BITORDERCODES (kinds 1 and 2) it points to a 16-bit value. Answers 1 for an id
// without an object.
VQ_EXPORT DWORD WINAPI CAP_Escape(DWORD id, DWORD kind, LPVOID out);
// Resolution services for ICAP_XRESOLUTION and ICAP_YRESOLUTION; other ids do nothing.
VQ_EXPORT void WINAPI CAP_GetResolutionList(DWORD id, LONG offset, WORD* resolution);
VQ_EXPORT void WINAPI CAP_GetCurrentResolution(DWORD id, WORD* resolution);
VQ_EXPORT void WINAPI CAP_GetResolutionRange(DWORD id, WORD* min, WORD* max, WORD* step);
VQ_EXPORT void WINAPI CAP_AdjustResolutionList(DWORD id, LONG delta);
