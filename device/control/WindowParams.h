// The window builders: they turn the driver's window parameters record (138 bytes,
// little-endian: an 8-byte header, then a 130-byte window description) into the parameter
// data of SET WINDOW (big-endian: an 8-byte header and one 64-byte descriptor, or two for
// a duplex window), and compute and send the tone table that goes with the window.
//
// CSWParam_Generic writes the 40 standard bytes of a descriptor, CSWParam_WQ_Generic adds
// the 24 vendor bytes, CSWParam_LUT is the tone-table part, and the four model-family
// classes choose the vendor bytes and attach the back side of a duplex window.
#pragma once

#include "win32/types.h"

namespace vq {

class CScanFunc;

constexpr size_t kWindowRecordSize = 138;
constexpr size_t kWindowRecordHeader = 8;
constexpr size_t kWindowDescriptionSize = 130;
constexpr size_t kSetWindowHeaderSize = 8;
constexpr DWORD kStandardDescriptorLength = 40;
constexpr DWORD kVendorDescriptorLength = 64;
constexpr size_t kToneTableSize = 256;
constexpr size_t kToneAreaSize = 1024;
constexpr BYTE kBackWindowId = 0x80;
constexpr BYTE kColorDescriptorMark = 0xC1;

// Device-wide values of the builders.
// The scanner's colour order, set by the colour Load (6 at load).
DWORD ScannerColorOrder();
// Whether the back side of a duplex window gets tables of its own.
BOOL PerSideTableFlag();
void SetPerSideTableFlag(BOOL on);
void ResetWindowBuilderState();

// The tone-curve routines (also used by SC_Escape for its curve downloads). One table
// entry for input x on the scale low..high; brightness and contrast on 0-100 with 50
// neutral; shadow and highlight 0-255; gamma in tenths (10 neutral) or in hundredths.
BYTE ToneCurveTenths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow, DWORD highlight,
                     DWORD gamma);
BYTE ToneCurveHundredths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                         DWORD highlight, DWORD gamma);
// The curve of SC_SetWindow: black point s, white point t, contrast c, brightness b,
// gamma g in tenths.
BYTE SetWindowToneCurve(DWORD v, DWORD s, DWORD t, LONG c, LONG b, DWORD g);

#define VQ_WINDOW_ACCESSORS(Type, Name)      \
    virtual BOOL Set##Name(Type value);      \
    virtual Type Get##Name();

class CSWParam_Generic {
public:
    explicit CSWParam_Generic(DWORD length);
    explicit CSWParam_Generic(CSWParam_Generic* owner);
    virtual ~CSWParam_Generic();

    virtual void SetContext(CScanFunc* scanner);
    virtual void Init();
    // The parameter data and its length (descriptor area length + 8).
    virtual BYTE* GetBuffer(DWORD* length);
    virtual BOOL BuildLut() { return 1; }
    virtual BOOL Build();
    virtual BOOL Load(const BYTE* description);
    virtual BOOL SendLut() { return 1; }
    virtual BOOL IsAllocated();

    VQ_WINDOW_ACCESSORS(DWORD, XResolution)
    VQ_WINDOW_ACCESSORS(DWORD, YResolution)
    VQ_WINDOW_ACCESSORS(DWORD, UpperLeftX)
    VQ_WINDOW_ACCESSORS(DWORD, UpperLeftY)
    VQ_WINDOW_ACCESSORS(DWORD, Width)
    VQ_WINDOW_ACCESSORS(DWORD, Length)
    VQ_WINDOW_ACCESSORS(WORD, Brightness)
    VQ_WINDOW_ACCESSORS(WORD, Threshold)
    VQ_WINDOW_ACCESSORS(WORD, Contrast)
    VQ_WINDOW_ACCESSORS(WORD, ImageComposition)
    VQ_WINDOW_ACCESSORS(WORD, BitsPerPixel)
    VQ_WINDOW_ACCESSORS(WORD, HalftonePattern)
    VQ_WINDOW_ACCESSORS(DWORD, PaddingType)
    VQ_WINDOW_ACCESSORS(WORD, BitOrdering)
    VQ_WINDOW_ACCESSORS(WORD, CompressionType)
    VQ_WINDOW_ACCESSORS(WORD, CompressionArgument)

    CSWParam_Generic(const CSWParam_Generic&) = delete;
    CSWParam_Generic& operator=(const CSWParam_Generic&) = delete;

protected:
    // The descriptor length in bytes 6-7 of the header.
    void WriteHeaderLength(DWORD length);
    BYTE* Descriptor() const { return m_descriptor; }
    bool IsBackSide() const { return m_owner != nullptr; }

    CScanFunc* m_scanner = nullptr;
    DWORD m_length = 0;
    BYTE* m_header = nullptr;
    BYTE* m_descriptor = nullptr;
    DWORD m_allocated = 0;
    CSWParam_Generic* m_owner = nullptr;

    DWORD m_xResolution = 0;
    DWORD m_yResolution = 0;
    DWORD m_upperLeftX = 0;
    DWORD m_upperLeftY = 0;
    DWORD m_width = 0;
    DWORD m_windowLength = 0;
    WORD m_brightness = 0;
    WORD m_threshold = 0;
    WORD m_contrast = 0;
    WORD m_imageComposition = 0;
    WORD m_bitsPerPixel = 0;
    WORD m_halftonePattern = 0;
    DWORD m_paddingType = 0;
    WORD m_bitOrdering = 0;
    WORD m_compressionType = 0;
    WORD m_compressionArgument = 0;

private:
    void ClearStandardFields();
};

#define VQ_WINDOW_BACK_ACCESSORS(Type, Name) \
    virtual BOOL SetBack##Name(Type value);  \
    virtual Type GetBack##Name();

class CSWParam_WQ_Generic : public CSWParam_Generic {
public:
    explicit CSWParam_WQ_Generic(DWORD length);
    explicit CSWParam_WQ_Generic(CSWParam_Generic* owner);
    ~CSWParam_WQ_Generic() override;

    void Init() override;
    BOOL Build() override;
    BOOL Load(const BYTE* description) override;

    virtual BOOL LoadBoth(const BYTE* front, const BYTE* back);

    VQ_WINDOW_ACCESSORS(WORD, VendorByte41)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte42)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte43)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte44)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte45)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte46)
    VQ_WINDOW_ACCESSORS(WORD, VendorWord47)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte50)
    VQ_WINDOW_ACCESSORS(WORD, VendorWord51)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte53)
    VQ_WINDOW_ACCESSORS(DWORD, VendorLong54)
    VQ_WINDOW_ACCESSORS(DWORD, VendorLong58)
    VQ_WINDOW_ACCESSORS(WORD, VendorByte62)
    VQ_WINDOW_ACCESSORS(DWORD, DuplexWindow)

    VQ_WINDOW_BACK_ACCESSORS(DWORD, XResolution)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, YResolution)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, UpperLeftX)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, UpperLeftY)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, Width)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, Length)
    VQ_WINDOW_BACK_ACCESSORS(WORD, Brightness)
    VQ_WINDOW_BACK_ACCESSORS(WORD, Threshold)
    VQ_WINDOW_BACK_ACCESSORS(WORD, Contrast)
    VQ_WINDOW_BACK_ACCESSORS(WORD, ImageComposition)
    VQ_WINDOW_BACK_ACCESSORS(WORD, BitsPerPixel)
    VQ_WINDOW_BACK_ACCESSORS(WORD, HalftonePattern)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, PaddingType)
    VQ_WINDOW_BACK_ACCESSORS(WORD, BitOrdering)
    VQ_WINDOW_BACK_ACCESSORS(WORD, CompressionType)
    VQ_WINDOW_BACK_ACCESSORS(WORD, CompressionArgument)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte41)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte42)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte43)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte44)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte45)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte46)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorWord47)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte50)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorWord51)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte53)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, VendorLong54)
    VQ_WINDOW_BACK_ACCESSORS(DWORD, VendorLong58)
    VQ_WINDOW_BACK_ACCESSORS(WORD, VendorByte62)

    // Six pairs that answer 0 here; the colour classes take them over for their colour
    // bytes (front: the first three, back: the last three).
    virtual BOOL SetColorByte41(BYTE) { return 0; }
    virtual BYTE GetColorByte41() { return 0; }
    virtual BOOL SetColorByte42(BYTE) { return 0; }
    virtual BYTE GetColorByte42() { return 0; }
    virtual BOOL SetColorByte43(BYTE) { return 0; }
    virtual BYTE GetColorByte43() { return 0; }
    virtual BOOL SetBackColorByte41(BYTE) { return 0; }
    virtual BYTE GetBackColorByte41() { return 0; }
    virtual BOOL SetBackColorByte42(BYTE) { return 0; }
    virtual BYTE GetBackColorByte42() { return 0; }
    virtual BOOL SetBackColorByte43(BYTE) { return 0; }
    virtual BYTE GetBackColorByte43() { return 0; }

    CSWParam_WQ_Generic* BackSide() const { return m_back; }

protected:
    void ClearVendorFields();
    // The scanner-record condition under which vendor byte 63 is sent.
    static bool SendsVendorByte63();
    void ApplyWasteReadOverride();

    CSWParam_WQ_Generic* m_back = nullptr;
    WORD m_vendorByte41 = 0;
    WORD m_vendorByte42 = 0;
    WORD m_vendorByte43 = 0;
    WORD m_vendorByte44 = 0;
    WORD m_vendorByte45 = 0;
    WORD m_vendorByte46 = 0;
    WORD m_vendorWord47 = 0;
    WORD m_vendorByte50 = 0;
    WORD m_vendorWord51 = 0;
    WORD m_vendorByte53 = 0;
    DWORD m_vendorLong54 = 0;
    DWORD m_vendorLong58 = 0;
    WORD m_vendorByte62 = 0;
    DWORD m_duplexWindow = 0;
    BYTE m_vendorByte63 = 0;
};

class CSWParam_LUT {
public:
    CSWParam_LUT();
    virtual ~CSWParam_LUT();

    virtual BOOL BuildTables();
    virtual BYTE ToneCurveTenths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                                 DWORD highlight, DWORD gamma);
    virtual BYTE ToneCurveHundredths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                                     DWORD highlight, DWORD gamma);
    virtual BOOL LoadTone(const BYTE* description);
    // Sends the first table under the command lock; the side has no effect.
    virtual BOOL SendTable(CScanFunc* scanner, WORD side);

    VQ_WINDOW_ACCESSORS(WORD, ShadowLevel1)
    VQ_WINDOW_ACCESSORS(WORD, ShadowLevel2)
    VQ_WINDOW_ACCESSORS(WORD, ShadowLevel3)
    VQ_WINDOW_ACCESSORS(WORD, HighlightLevel1)
    VQ_WINDOW_ACCESSORS(WORD, HighlightLevel2)
    VQ_WINDOW_ACCESSORS(WORD, HighlightLevel3)
    VQ_WINDOW_ACCESSORS(WORD, ContrastLevel1)
    VQ_WINDOW_ACCESSORS(WORD, ContrastLevel2)
    VQ_WINDOW_ACCESSORS(WORD, ContrastLevel3)
    VQ_WINDOW_ACCESSORS(WORD, BrightnessLevel1)
    VQ_WINDOW_ACCESSORS(WORD, BrightnessLevel2)
    VQ_WINDOW_ACCESSORS(WORD, BrightnessLevel3)
    VQ_WINDOW_ACCESSORS(WORD, GammaTenths1)
    VQ_WINDOW_ACCESSORS(WORD, GammaTenths2)
    VQ_WINDOW_ACCESSORS(WORD, GammaTenths3)
    VQ_WINDOW_ACCESSORS(WORD, LutBits)

    const BYTE* Tables() const { return m_tables; }
    // The number of tables BuildTables fills: 3 for more than 8 bits, else 1.
    int TableCount() const { return m_lutBits > 8 ? 3 : 1; }

protected:
    void ClearTables();

    BYTE m_tables[kToneAreaSize] = {};
    WORD m_shadow[3] = {};
    WORD m_highlight[3] = {};
    WORD m_contrastLevel[3] = {};
    WORD m_brightnessLevel[3] = {};
    WORD m_gamma[3] = {};
    WORD m_lutBits = 0;
};

class CSWParam_Pellan : public CSWParam_WQ_Generic, public CSWParam_LUT {
public:
    CSWParam_Pellan();
    explicit CSWParam_Pellan(DWORD length);
    explicit CSWParam_Pellan(CSWParam_Generic* owner);

    void Init() override;
    BOOL BuildLut() override;
    BOOL Build() override;
    BOOL Load(const BYTE* description) override;
    BOOL SendLut() override;

    BOOL SetPellanByte41(BYTE value) {
        m_pellanByte41 = value;
        return 1;
    }
    BYTE GetPellanByte41() const { return m_pellanByte41; }

protected:
    BOOL PellanBuild();
    BOOL PellanLoad(const BYTE* description);

    BYTE m_pellanByte41 = 0;
};

class CSWParam_Pellan_Color : public CSWParam_Pellan {
public:
    CSWParam_Pellan_Color();
    explicit CSWParam_Pellan_Color(DWORD length);
    explicit CSWParam_Pellan_Color(CSWParam_Generic* owner);

    void Init() override;
    BOOL BuildLut() override;
    BOOL Build() override;
    BOOL Load(const BYTE* description) override;
    BOOL SendLut() override;

    // Vendor fields a colour descriptor does not carry.
    BOOL SetVendorByte41(WORD) override { return 0; }
    WORD GetVendorByte41() override { return 0; }
    BOOL SetVendorByte42(WORD) override { return 0; }
    WORD GetVendorByte42() override { return 0; }
    BOOL SetVendorByte44(WORD) override { return 0; }
    WORD GetVendorByte44() override { return 0; }
    BOOL SetVendorByte45(WORD) override { return 0; }
    WORD GetVendorByte45() override { return 0; }
    BOOL SetVendorByte46(WORD) override { return 0; }
    WORD GetVendorByte46() override { return 0; }
    BOOL SetVendorWord47(WORD) override { return 0; }
    WORD GetVendorWord47() override { return 0; }
    BOOL SetVendorWord51(WORD) override { return 0; }
    WORD GetVendorWord51() override { return 0; }
    BOOL SetVendorByte62(WORD) override { return 0; }
    WORD GetVendorByte62() override { return 0; }

    BOOL SetColorByte41(BYTE value) override;
    BYTE GetColorByte41() override;
    BOOL SetColorByte42(BYTE value) override;
    BYTE GetColorByte42() override;
    BOOL SetColorByte43(BYTE value) override;
    BYTE GetColorByte43() override;

    virtual BOOL BuildAsPellan();
    virtual BOOL LoadAsPellan(const BYTE* description);

protected:
    BOOL ColorBuild();
    BOOL ColorLoad(const BYTE* description);

    BYTE m_colorByte41 = 0;
    BYTE m_colorByte42 = 0;
    BYTE m_colorByte43 = 0;
};

class CSWParam_Pellan_Duplex : public CSWParam_Pellan {
public:
    CSWParam_Pellan_Duplex();

    void Init() override;
    BOOL Build() override;
    // The front from the description; the back side keeps what it holds, as the
    // description's back address (bytes 64-67) cannot carry an address of this build.
    BOOL Load(const BYTE* description) override;
    BOOL LoadBoth(const BYTE* front, const BYTE* back) override;
};

class CSWParam_Pellan_Color_Duplex : public CSWParam_Pellan_Color {
public:
    CSWParam_Pellan_Color_Duplex();

    void Init() override;
    BOOL Build() override;
    BOOL Load(const BYTE* description) override;
    BOOL LoadBoth(const BYTE* front, const BYTE* back) override;

    BOOL SetBackColorByte41(BYTE value) override;
    BYTE GetBackColorByte41() override;
    BOOL SetBackColorByte42(BYTE value) override;
    BYTE GetBackColorByte42() override;
    BOOL SetBackColorByte43(BYTE value) override;
    BYTE GetBackColorByte43() override;

    virtual BOOL LoadAsColor(const BYTE* description);
};

#undef VQ_WINDOW_ACCESSORS
#undef VQ_WINDOW_BACK_ACCESSORS

}  // namespace vq
