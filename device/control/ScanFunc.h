// The command object of the ASPI transport, with the vendor commands of the scanner: mode
// pages, SEND and READ data types with their caches, image reads, device reset and the
// diagnostic texts. The still-image objects (StiScanFunc.h) derive from it.
#pragma once

#include "DeviceDescription.h"
#include "Scanner.h"
#include "ScannerTable.h"

namespace vq {

constexpr size_t kLutBlockSize = 6154;     // 10-byte header and the largest table
constexpr size_t kLutHeaderSize = 10;
constexpr size_t kGammaCacheSize = 266;
constexpr size_t kLutCacheEntries = 2;
constexpr size_t kGammaCacheEntries = 4;
constexpr size_t kEepromImageSize = 240;
constexpr size_t kDiagnosticTextSize = 16;
constexpr DWORD kWordEepromWriteMax = 524;  // data bytes a word-layout write can carry
constexpr DWORD kDeviceLogBlock = 512;

// Device flags (the scanner record's dwWindowOptions) that choose the diagnostic texts.
enum : DWORD {
    kDeviceFlagReadCount = 0x04,
    kDeviceFlagE2T = 0x10,
    kDeviceFlagH3T = 0x20,
    kDeviceFlagFlag34 = 0x80,
    kDeviceFlagCounters200 = 0x200,
    kDeviceFlagChunkedWrite = 0x1000,
    kDeviceFlagWordLayout = 0x2000,
    kDeviceFlagWordRead = 0x4000,
    kDeviceFlagWordCounters = 0x20000,
};

// Extended functions the command set tests.
constexpr DWORD kFunctionReadInfoEx = 0x80000017;
constexpr DWORD kFunctionPanelSwitch = 0x8000003D;
constexpr DWORD kFunctionImageCompatibility = 0x80000044;

#pragma pack(push, 1)
// The record of the data-statistic page: five flags (bit 0 each) and two values.
typedef struct DATA_STATISTIC_RECORD {
    DWORD dwFlags[5];
    WORD wValue1;
    WORD wValue2;
} DATA_STATISTIC_RECORD;

// The pixel-size request of the diagnostic text: two words and two bytes, in host order
// until GetPixelSize turns the words big-endian.
typedef struct PIXEL_SIZE_REQUEST {
    WORD wValue1;
    WORD wValue2;
    BYTE bValue1;
    BYTE bValue2;
} PIXEL_SIZE_REQUEST;

// What GetPixelSize delivers from the 20-byte answer: its byte 0 and its big-endian
// 32-bit values at bytes 4, 8 and 16, in host order.
typedef struct PIXEL_SIZE_ANSWER {
    BYTE bKind;
    BYTE Reserved[3];
    DWORD dwValue4;
    DWORD dwValue8;
    DWORD dwValue16;
} PIXEL_SIZE_ANSWER;
#pragma pack(pop)
static_assert(sizeof(DATA_STATISTIC_RECORD) == 24, "DATA_STATISTIC_RECORD");
static_assert(sizeof(PIXEL_SIZE_REQUEST) == 6, "PIXEL_SIZE_REQUEST");
static_assert(sizeof(PIXEL_SIZE_ANSWER) == 16, "PIXEL_SIZE_ANSWER");

// The interface kind Connect chooses for a description.
DWORD ChooseInterfaceKind(const DEVICE_DESCRIPTION& description);

class CScanFunc : public CScanner {
public:
    CScanFunc();
    ~CScanFunc() override;

    // ASPI transport for kinds 0 and 3 (at least one host adapter); other kinds fail.
    BOOL CreateTransport(DWORD kind) override;

    // Appended operations, in their order.
    // 0 when the transport is ready, 1 when it could not be created, else its error kind.
    virtual DWORD Connect(const DEVICE_DESCRIPTION* description);
    virtual BOOL ReservedSlot50() { return 1; }
    virtual BOOL ReservedSlot51() { return 1; }
    virtual BOOL ReservedSlot52() { return 1; }
    virtual BOOL SetWindow(DWORD unused, const BYTE* data, DWORD length);
    virtual BOOL SendDitherPattern(BYTE id, DWORD length, const BYTE* data);
    virtual BOOL SendGammaPattern(BYTE id, DWORD length, const BYTE* data);
    virtual BOOL SendEndorserPattern(BYTE id, DWORD length, const BYTE* data);
    // ENDORSER with the caller's 6-byte record.
    virtual BOOL SetEndorser(const BYTE* record);
    virtual BOOL SendOverScanSize96(WORD a, WORD b);
    virtual BOOL SendOverScanSize95(WORD a, WORD b);
    virtual BOOL ModeSelectAutoSizeDetect(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7,
                                          DWORD a8, DWORD unused9, DWORD unused10, DWORD unused11, DWORD unused12,
                                          DWORD unused13);
    virtual BOOL ModeSelectPrePick(DWORD value);
    virtual BOOL ModeSelectAutoDeskew(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD unused6,
                                      DWORD unused7, DWORD unused8);
    virtual BOOL ResetDevice();
    // Image data of a side (nonzero: front) in pieces of the READ block size; answers the
    // bytes read, or -1 for a medium error that is not "no data yet".
    virtual LONG ReadImage(DWORD side, BYTE* out, DWORD length, BOOL invert);
    // Image data straight into a movable memory block; the bytes read or -1.
    virtual LONG ReadImageToMemory(DWORD side, HGLOBAL memory, DWORD length);
    virtual BOOL ReservedSlot66() { return 1; }
    // 0 when the device is ready, else 4.
    virtual DWORD IsOnline();
    virtual BOOL ReservedSlot68() { return 0; }
    virtual BOOL ReservedSlot69() { return 0; }
    virtual BOOL ReadPixelInfo(BYTE info[16]);
    virtual BOOL GetReadInfo2(DWORD* w0, DWORD* w3, BOOL back);
    virtual BOOL GetReadInfo(DWORD* w0, DWORD* w3);
    virtual BOOL ReadPixelInfoSide(BYTE info[16], BOOL back);
    virtual BOOL ReadInfoWords23Side(DWORD* w2, DWORD* w3, BOOL back);
    virtual BOOL ReadInfoWords23(DWORD* w2, DWORD* w3);
    virtual BOOL GetReadInfoAfter(DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, BYTE* b16, BOOL back);
    virtual BOOL GetReadInfoBlock(WORD qualifier, DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, DWORD length,
                                  BYTE* buffer);
    virtual BOOL ReadPaperSize(WORD* r3, WORD* r2, WORD* r4, BOOL back);
    virtual BOOL WaitStatus(DWORD mode, BYTE* buffer, DWORD length);
    virtual BOOL ModeSelectJobSeparation(DWORD on);
    virtual BOOL ModeSelectPageGuideColor(DWORD value);
    virtual BOOL ModeSelectDoubleFeed(DWORD a, DWORD b, DWORD c);
    virtual BOOL ModeSelectDropOutColor(const BYTE values[8]);
    virtual BOOL ModeSelectBufferRead(DWORD a, DWORD b, DWORD c, DWORD d);
    virtual BOOL ModeSelectLampTimer(DWORD value);
    virtual BOOL ModeSelectDataStatistic(const DATA_STATISTIC_RECORD* record);
    virtual BOOL ModeSelectSleepMode(DWORD value);
    virtual BOOL ModeSelectInterlaceRead(DWORD value, DWORD mode);
    virtual BOOL ModeSelectPage32(DWORD value);
    virtual BOOL ModeSelectPage2E(DWORD on, DWORD a, DWORD b, DWORD c);
    virtual BOOL ModeSelectPage2F(DWORD on);
    virtual BOOL ModeSelectSynchronousEjection(DWORD a, DWORD b, DWORD c);
    virtual BOOL ModeSelectHighQualityPrint(DWORD a, DWORD b, DWORD c, DWORD d);
    virtual BOOL ModeSelectDrvFuncConfirm(DWORD value);
    virtual BOOL ModeSelectPowerControl(DWORD value);
    virtual BOOL SendPowerControl(DWORD on);
    virtual BOOL ModeSelectReserving(DWORD value);
    virtual BOOL ModeSelectPage29();
    virtual BOOL ModeSelectPage2A(DWORD mode);
    virtual BOOL ModeSelectPage2B(DWORD a, DWORD on, DWORD value);
    virtual BOOL ModeSelectPageF1(DWORD value);
    virtual BOOL GetEepromOptionBit(BYTE* out);
    virtual BOOL SetEepromOptionBit(DWORD on, DWORD commit);
    virtual BOOL ClearEepromCounters(DWORD p1, DWORD p2, DWORD p3, DWORD inkMask, DWORD p5, DWORD commit);
    virtual BOOL SetEepromFlag34(DWORD on, DWORD commit);
    virtual BOOL GetReadInfoSize(DWORD* w0, DWORD* w1, WORD* value);
    // The look-up table block (table code 16: 256 or 2048 table bytes, else 768 or 6144;
    // 8-bit entries give the smaller size).
    virtual BOOL SendLut(const BYTE* table, DWORD entryWidth, BYTE tableCode);
    virtual BOOL SendLutSide(const BYTE* table, DWORD entryWidth, BYTE tableCode, WORD side);
    virtual BOOL SendDiagnosticData(const BYTE* data, WORD length);
    virtual BOOL ReadEeprom(BYTE* out, WORD length);
    // `length` in: the bytes to write; out: the bytes written.
    virtual BOOL WriteEeprom(const BYTE* data, DWORD* length);
    virtual BOOL GetDeviceNames(BYTE* buffer);
    // Each output holds 10 bytes, the terminating zero included.
    virtual BOOL GetVersionTexts(DWORD first, DWORD second, BYTE* firstOut, BYTE* secondOut);
    virtual BOOL ReadCount(BYTE* out, WORD length);
    virtual BOOL ReservedSlot115() { return 1; }
    virtual BOOL ReservedSlot116() { return 1; }
    virtual BOOL GetCachedLut(WORD side, BYTE* out);
    virtual BOOL GetCachedGamma(WORD id, BYTE* out);
    virtual BOOL ClearLutCache();
    virtual BOOL ClearGammaCache();
    virtual BOOL GetPixelSize(PIXEL_SIZE_REQUEST* request, PIXEL_SIZE_ANSWER* out);
    virtual BOOL ReadDeviceLog(BYTE* out, DWORD maxLength);
    virtual BOOL Pause();
    virtual BOOL GetReadInfoEx(DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, DWORD* w4, DWORD* w5, BYTE* b16,
                               BOOL back);
    virtual BOOL GetHardwareStatus4(BYTE page, BYTE subpage, WORD length, BYTE* out);
    virtual BOOL SetPanelDisable(LONG value, DWORD flag);
    virtual BOOL GetImageCompatibility(DWORD* mode);
    virtual BOOL SetImageCompatibility(DWORD mode);
    virtual BOOL GetDeviceModel(BYTE* out);

    // The READ information commands ask for the back side while this is set.
    void SetBackSide(BYTE on) { m_backSide = on; }
    BYTE BackSide() const { return m_backSide; }

    // The scanner record the model-dependent commands follow; by default the working
    // record of the library.
    void SetScannerRecord(const SCANNER_TABLE* record) { m_record = record; }
    const SCANNER_TABLE* Record() const;

    bool EepromCacheValid() const { return m_eepromValid; }
    const BYTE* EepromCache() const { return m_eeprom; }

protected:
    BOOL ModeSelect(BYTE page, const BYTE* pageData, size_t count);
    BOOL SendPattern(BYTE type, BYTE id, DWORD length, const BYTE* data);
    BOOL ReadInformation(BYTE type, WORD qualifier, DWORD length, BYTE* answer);
    WORD SideQualifier(BOOL back) const { return back ? 0x80 : 0x00; }
    // One diagnostic text with its parameters through SEND DIAGNOSTIC.
    BOOL SendText(const char* text, const BYTE* parameters = nullptr, size_t count = 0);
    // The EEPROM image into the cache, read with `text`.
    BOOL FillEepromCache(const char* text);
    DWORD DeviceFlags() const;

private:
    const SCANNER_TABLE* m_record = nullptr;
    BYTE m_eeprom[kEepromImageSize] = {};
    bool m_eepromValid = false;
    BYTE m_eepromOption = 0;
    BYTE m_lut[kLutCacheEntries][kLutBlockSize] = {};
    bool m_lutValid[kLutCacheEntries] = {};
    BYTE m_gamma[kGammaCacheEntries][kGammaCacheSize] = {};
    bool m_gammaValid[kGammaCacheEntries] = {};
    BYTE m_backSide = 0;
};

}  // namespace vq
