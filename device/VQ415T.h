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

// Frame: lifecycle, setters, last error, and the exports that run command-set operations.
// Every export that takes the scanner handle answers 267 for a null handle.
struct DEVICE_DESCRIPTION;
namespace vq {
struct IMAGE_AREA;
struct IMAGE_INFO;
struct DATA_STATISTIC_RECORD;
}  // namespace vq
VQ_EXPORT HANDLE WINAPI SC_Initialize(DWORD haId, DWORD targetId, DWORD lun, const DEVICE_DESCRIPTION* description,
                                      DWORD resetAfterOpen, WORD* status);
VQ_EXPORT DWORD WINAPI SC_Terminate(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_CheckDLLVersion(WORD* major, WORD* minor);
VQ_EXPORT DWORD WINAPI SC_SetReadPixelType(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_SetColorXferOrder(DWORD order);
VQ_EXPORT DWORD WINAPI SC_GetColorXferOrder();
VQ_EXPORT DWORD WINAPI SC_UpdateObjPosTimeout(DWORD value);
VQ_EXPORT void WINAPI SC_SetWasteReadMode(HANDLE handle, DWORD mode);
VQ_EXPORT void WINAPI SC_SetJpegType(HANDLE handle, DWORD type);
VQ_EXPORT void WINAPI SC_SetEachSide(HANDLE handle, DWORD flag);
VQ_EXPORT void WINAPI SC_SetReadReverse(HANDLE handle, DWORD flag);
VQ_EXPORT DWORD WINAPI SC_SetupImageLibPtr(HANDLE handle, LPVOID pointer);
VQ_EXPORT DWORD WINAPI SC_GetScannerScannerCaps(HANDLE handle, LPVOID caps);
VQ_EXPORT DWORD WINAPI SC_TestUnitReady5207QX(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_SetHwRotation(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_GetLastError(HANDLE handle, WORD* key, WORD* ascAscq, DWORD mode);
VQ_EXPORT DWORD WINAPI SC_SetHopperEmptyError(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_ResetLastError(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_TestUnitReady(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_HardwareCheck(HANDLE handle, DWORD check);
VQ_EXPORT DWORD WINAPI SC_CheckPaperJam(HANDLE handle);
// `data` addresses at least 6 bytes: byte 3 bit 7 idle, byte 4 the buttons, byte 5 the function.
VQ_EXPORT DWORD WINAPI SC_GetButtonStatus(HANDLE handle, DWORD reserved, BYTE* data);
VQ_EXPORT DWORD WINAPI SC_Lock(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_Unlock(HANDLE handle, DWORD keep);
VQ_EXPORT DWORD WINAPI SC_ResetDevice(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_ObjectPosition(HANDLE handle, DWORD action);
VQ_EXPORT DWORD WINAPI SC_Scan(HANDLE handle, DWORD length, DWORD a2, DWORD a3, BYTE* windowIds);
VQ_EXPORT DWORD WINAPI SC_ReadPaperSize(HANDLE handle, WORD* r3, WORD* r2, WORD* r4, DWORD back);
VQ_EXPORT DWORD WINAPI SC_GetReadInfo(HANDLE handle, DWORD* width, DWORD* lines);
VQ_EXPORT DWORD WINAPI SC_GetReadInfo2(HANDLE handle, DWORD* width, DWORD* lines, DWORD back);
VQ_EXPORT DWORD WINAPI SC_GetReadInfoAfter(HANDLE handle, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4, DWORD* p5,
                                           DWORD* p6, WORD* done);
VQ_EXPORT DWORD WINAPI SC_GetReadInfoAfter2(HANDLE handle, DWORD* p1, DWORD* p2, DWORD* p3, DWORD* p4, DWORD* p5,
                                            DWORD* p6, DWORD back, WORD* done);
VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus(HANDLE handle, DWORD length, BYTE* out);
VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus2(HANDLE handle, DWORD length, BYTE* out);
VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus3(HANDLE handle, DWORD length, BYTE* out);
VQ_EXPORT DWORD WINAPI SC_GetHardwareStatus4(HANDLE handle, DWORD page, DWORD subpage, DWORD length, BYTE* out);
VQ_EXPORT DWORD WINAPI SC_GetButtonStatus2(HANDLE handle, DWORD length, BYTE* out);
VQ_EXPORT DWORD WINAPI SC_ScannerControl(HANDLE handle, DWORD length, const BYTE* function);
VQ_EXPORT DWORD WINAPI SC_ScannerControl2(HANDLE handle, DWORD length, const BYTE* function, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ScannerControl3(HANDLE handle, DWORD length, const BYTE* function, DWORD value);
VQ_EXPORT DWORD WINAPI SC_CertifyControlF2(HANDLE handle, DWORD length, const BYTE* function);
VQ_EXPORT DWORD WINAPI SC_SetFirstReadDate(HANDLE handle, const BYTE* message, DWORD length);
VQ_EXPORT DWORD WINAPI SC_SetEndorser(HANDLE handle, const BYTE* record);
VQ_EXPORT DWORD WINAPI SC_SendEndorserPattern(HANDLE handle, DWORD id, DWORD length, const BYTE* data);
VQ_EXPORT DWORD WINAPI SC_SendGammaPattern(HANDLE handle, DWORD id, const BYTE* data, DWORD length);
VQ_EXPORT DWORD WINAPI SC_SendDitherPattern(HANDLE handle, DWORD id, const BYTE* data, DWORD length);
VQ_EXPORT DWORD WINAPI SC_SendPowerControl(HANDLE handle, DWORD on);
VQ_EXPORT DWORD WINAPI SC_SendOverScanSize(HANDLE handle, DWORD on, DWORD a, DWORD b, DWORD c, DWORD d);
VQ_EXPORT DWORD WINAPI SC_SendLUT(HANDLE handle, DWORD side, const BYTE* table, DWORD tableCode);
VQ_EXPORT DWORD WINAPI SC_ModeSelectReserving(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectPowerControl(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectDrvFuncConfirm(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectHighQualityPrint(HANDLE handle, DWORD a, DWORD b, DWORD c, DWORD d);
VQ_EXPORT DWORD WINAPI SC_ModeSelectSynchronousEjection(HANDLE handle, DWORD a, DWORD b, DWORD c);
VQ_EXPORT DWORD WINAPI SC_ModeSelectBufferRead(HANDLE handle, DWORD a, DWORD b, DWORD c, DWORD d);
VQ_EXPORT DWORD WINAPI SC_ModeSelectInterlaceRead(HANDLE handle, DWORD value, DWORD mode);
VQ_EXPORT DWORD WINAPI SC_ModeSelectSleepMode(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectDataStatistic(HANDLE handle, const vq::DATA_STATISTIC_RECORD* record);
VQ_EXPORT DWORD WINAPI SC_ModeSelectLampTimer(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectDropOutColor(HANDLE handle, const BYTE* values);
VQ_EXPORT DWORD WINAPI SC_ModeSelectDoubleFeed(HANDLE handle, DWORD a, DWORD b, DWORD c);
VQ_EXPORT DWORD WINAPI SC_ModeSelectPageGuideColor(HANDLE handle, DWORD value);
VQ_EXPORT DWORD WINAPI SC_ModeSelectJobSeparation(HANDLE handle, DWORD on);
VQ_EXPORT DWORD WINAPI SC_ModeSelectAutoDeskew(HANDLE handle, DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5,
                                               DWORD a6, DWORD a7, DWORD a8);
VQ_EXPORT DWORD WINAPI SC_ModeSelectAutoSizeDetect(HANDLE handle, DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5,
                                                   DWORD a6, DWORD a7, DWORD a8, DWORD a9, DWORD a10, DWORD a11,
                                                   DWORD a12, DWORD a13);
VQ_EXPORT DWORD WINAPI SC_ModeSelectPrePick(HANDLE handle, DWORD value);

// Window and image geometry.
VQ_EXPORT DWORD WINAPI SC_SetWindow_SWParam(HANDLE handle, DWORD duplex, const BYTE* front, const BYTE* back,
                                            DWORD tables);
VQ_EXPORT DWORD WINAPI SC_SetWindow(HANDLE handle, DWORD duplex, const BYTE* record, LPVOID reserved1,
                                    LPVOID reserved2);
VQ_EXPORT DWORD WINAPI SC_ComputeImageInfo(DWORD xResolution, DWORD yResolution, DWORD bitsPerPixel,
                                           DWORD colourFormat, DWORD maxWidth, DWORD maxLength,
                                           const vq::IMAGE_AREA* area, vq::IMAGE_INFO* info, const WORD* roundLines);
VQ_EXPORT DWORD WINAPI SC_ComputeImageInfo2(DWORD xResolution, DWORD yResolution, DWORD bitsPerPixel,
                                            DWORD colourFormat, DWORD maxWidth, DWORD maxLength, DWORD paperWidth,
                                            DWORD reserved, const vq::IMAGE_AREA* area, vq::IMAGE_INFO* info,
                                            const WORD* flags);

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

// Scan session.
VQ_EXPORT DWORD WINAPI SC_BeginScan(HANDLE handle, DWORD mode, DWORD scanArgA, DWORD scanArgB);
VQ_EXPORT DWORD WINAPI SC_ReadImage(HANDLE handle, DWORD maxLength, BYTE* buffer, DWORD* length, DWORD* pageEnd);
VQ_EXPORT DWORD WINAPI SC_ReadImageHandle(HANDLE handle, DWORD length, HGLOBAL memory, DWORD* count);
VQ_EXPORT DWORD WINAPI SC_EndScan(HANDLE handle, DWORD finish);
VQ_EXPORT DWORD WINAPI SC_SetCancelXfer(HANDLE handle);

// Escape pass-through: one function code and its record (the handle comes third).
VQ_EXPORT DWORD WINAPI SC_Escape(DWORD code, LPVOID record, HANDLE handle);
// Scanner record completion and device information.
VQ_EXPORT DWORD WINAPI SC_InitializeScannerTable(HANDLE handle, DWORD reserved, SCANNER_TABLE_ENTRY* record);
VQ_EXPORT DWORD WINAPI SC_SupportEndoCounterType(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_CheckIPC3(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_GetMemorySize(HANDLE handle);
VQ_EXPORT DWORD WINAPI SC_GetConnectedIF(HANDLE handle);
