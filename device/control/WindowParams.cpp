/*
 * Turns the driver's little-endian window description into the big-endian parameter data of a
 * scanner window command, and builds the tone tables that go with it. Load or LoadBoth copies a
 * description into fields, Build writes those fields into a header followed by one or two
 * descriptors, and GetBuffer hands that memory out. The duplex classes own a second object for the
 * back side that writes into the front's buffer, so the front has to be built first. Tone levels
 * read by Load go through BuildLut before SendLut passes the tables to the scanner object. Two
 * file-level variables, the colour order and the per-side table flag, are shared by every window
 * object in the process.
 */
#include "WindowParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "DeviceDescription.h"
#include "Frame.h"
#include "ScanFunc.h"

namespace vq {

namespace {

// Offsets in the driver's window description.
enum : size_t {
    // Up to offset 33 these positions match the ones Build writes in the descriptor; the byte
    // order differs, since the input is little-endian and the descriptor big-endian.
    kInId = 0,
    kInXResolution = 2,
    kInYResolution = 4,
    kInUpperLeftX = 6,
    kInUpperLeftY = 10,
    kInWidth = 14,
    kInLength = 18,
    kInBrightness = 22,
    kInThreshold = 23,
    kInContrast = 24,
    kInComposition = 25,
    kInBitsPerPixel = 26,
    kInHalftone = 27,
    kInPadding = 29,
    kInBitOrdering = 30,
    kInCompression = 32,
    kInCompressionArgument = 33,
    // From here on each offset starts three consecutive 16-bit values, one per tone table: the
    // shadow values sit at 96, 98 and 100.
    kInShadow = 96,
    kInHighlight = 102,
    kInContrastLevel = 108,
    kInBrightnessLevel = 114,
    kInGamma = 120,
};

constexpr WORD kCompositionColor = 5;
constexpr BYTE kToneTableCode = 16;
constexpr DWORD kToneEntryBits = 8;
constexpr WORD kWindowWordVendor63 = 0x200;
constexpr DWORD kFilterVendor63 = 0x2000;
constexpr double kPi = 3.141592654;

// Assembling from single bytes keeps the result independent of alignment, which matters because
// several vendor fields start at odd offsets such as 47 and 51.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }

// Holds 1 to 6. ColorLoad replaces it when the description carries a usable order, so the most
// recent such load wins for the whole process.
DWORD g_scannerColorOrder = 6;
// Nonzero makes the colour class build and send a second set of tables from the back side's
// levels. The LoadBoth methods set it from the eachSide setting.
BOOL g_perSideTables = 0;

double Clamp01(double v) {
    if (!(v > 0.0)) return 0.0;  // also NaN
    return v > 1.0 ? 1.0 : v;
}

// Rounds to the nearest step and limits the result to a byte: 0.5 gives 127.5 + 0.5 = 128. The
// negated comparison also sends NaN to 0.
BYTE ToByte(double t) {
    const double r = t * 255.0 + 0.5;
    if (!(r > 0.0)) return 0;
    if (r > 255.0) return 255;
    return static_cast<BYTE>(r);
}

// The shared middle of every curve: t in 0..1 through the input range of shadow and
// highlight, the contrast, the brightness and the gamma exponent (1: no gamma step).
double ShapeTone(double t, DWORD shadow, DWORD highlight, double contrastSpan, bool contrast, LONG brightness,
                 double exponent, bool gamma) {
    // A range of 0 to 255 would map t onto itself, so it is skipped. Otherwise the pair may arrive
    // in either order and is sorted first.
    if (!(shadow == 0 && highlight == 255)) {
        DWORD lo = shadow, hi = highlight;
        if (hi < lo) std::swap(lo, hi);
        // Equal ends would divide by zero below, so the range is widened to one step that stays
        // within 0 to 255: 0 becomes 0..1, 255 becomes 254..255, and 100 becomes 100..101.
        if (lo == hi) {
            if (shadow == 0) {
                lo = 0;
                hi = 1;
            } else if (highlight == 255) {
                lo = 254;
                hi = 255;
            } else {
                hi = highlight + 1;
            }
        }
        // Stretches the input range over 0..1. With shadow 51 and highlight 204 the limits are 0.2
        // and 0.8, so t = 0.35 becomes 0.15 / 0.6 = 0.25, and anything below 0.2 becomes 0.
        const double l = lo / 255.0, h = hi / 255.0;
        if (t < l) t = 0.0;
        else if (t > h) t = 1.0;
        else t = (t - l) / (h - l);
    }
    if (contrast) {
        // k is the slope of the middle half of the curve, and the outer quarters get 2 - k. The
        // pieces meet at 0.25 and 0.75, and 0 and 1 stay fixed. A span of 50 gives tan(45 degrees)
        // = 1, a straight line. A span of 0 gives k = 1.732, which takes 0.25 down to 0.067 and
        // 0.75 up to 0.933.
        const double k = std::tan((1.0 - contrastSpan / 200.0) * kPi / 3.0);
        double u;
        if (t < 0.25) u = (2.0 - k) * t;
        else if (t > 0.75) u = (2.0 - k) * t + k - 1.0;
        else u = k * t + (1.0 - k) * 0.5;
        t = Clamp01(u);
    }
    double base = 0.0, top = 1.0;
    // 50 is neutral, and the full swing shifts the curve by 0.375. Brightness 75 gives s = 0.5 and
    // m = 0.1875, so t = 0.5 becomes 0.6875. base and top record the output range left after the
    // shift, here 0.1875 to 1, for the gamma step.
    if (brightness != 50) {
        const double s = (brightness - 50) / 50.0;
        const double m = 0.375 * s;
        t = Clamp01(t + m);
        if (s > 0) base = m;
        else top = 1.0 + m;
    }
    if (gamma) {
        // Gamma bends the curve inside base..top only, so the shifted black or white level is
        // kept. With neutral brightness, exponent 0.5 turns 0.25 into 0.5. The span test avoids a
        // division by zero or a negative range when a very low brightness pushes top to 0 or
        // below.
        const double span = top - base;
        const double ratio = span > 0.0 ? Clamp01((t - base) / span) : 0.0;
        t = Clamp01(std::pow(ratio, exponent) * span + base);
    }
    return t;
}

// When this is true, the curves that ask it compute their end values through ShapeTone instead of
// fixing them at 0 and 255. It is asked again for each curve value, not once per table.
bool EndPointsFromCurve() { return DeviceDescriptionCopy().ToneEndPoints != 0; }

}  // namespace

DWORD ScannerColorOrder() { return g_scannerColorOrder; }
BOOL PerSideTableFlag() { return g_perSideTables; }
void SetPerSideTableFlag(BOOL on) { g_perSideTables = on; }
// Puts both shared variables back to their starting values; window objects that already exist keep
// their own fields.
void ResetWindowBuilderState() {
    g_scannerColorOrder = 6;
    g_perSideTables = 0;
}

// Maps x between low and high to 0..1, shapes it and returns a byte. Gamma is in tenths: 10 is
// neutral and 20 gives exponent 0.5, so x = 64 over 0..255 with the other settings neutral becomes
// 0.251, then 0.501, then 128. Only the low byte of gamma counts; it is capped at 99, and 0 gives
// exponent 1.
BYTE ToneCurveTenths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow, DWORD highlight,
                     DWORD gamma) {
    x &= 0xFF;
    high &= 0xFF;
    low &= 0xFF;
    if (!EndPointsFromCurve()) {
        if (x <= low) return 0;
        if (x >= high) return 255;
    }
    // This decides only when the end points come from the curve. Otherwise an x that passed both
    // tests above lies strictly between low and high, so the range cannot be empty.
    if (high <= low) return 0;
    const double t = (static_cast<double>(x) - low) / (static_cast<double>(high) - low);
    const DWORD g = std::min<DWORD>(gamma & 0xFF, 99);
    const double exponent = g >= 1 ? 10.0 / g : 1.0;
    // The difference becomes unsigned before it becomes a double, so contrast has to be 100 or
    // less here. The neutral 50 gives a span of 50.
    const double span = static_cast<double>(static_cast<DWORD>(100 - contrast));
    return ToByte(ShapeTone(t, shadow & 0xFF, highlight & 0xFF, span, contrast != 50, brightness, exponent,
                            (gamma & 0xFF) != 10));
}

// The same shape as ToneCurveTenths with gamma in hundredths: 100 is neutral and 220 gives
// exponent 100 / 220 = 0.4545. Values below 10 give exponent 1 and values above 990 count as 990.
// Unlike the tenths version it does not ask EndPointsFromCurve, so x at or beyond low and high is
// fixed at 0 and 255.
BYTE ToneCurveHundredths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                         DWORD highlight, DWORD gamma) {
    x &= 0xFF;
    high &= 0xFF;
    low &= 0xFF;
    gamma &= 0xFFFF;
    if (x <= low) return 0;
    if (x >= high) return 255;
    if (high <= low) return 0;
    const double t = (static_cast<double>(x) - low) / (static_cast<double>(high) - low);
    const DWORD g = std::min<DWORD>(gamma, 990);
    const double exponent = (g >= 10 && g <= 990) ? 100.0 / g : 1.0;
    const double span = static_cast<double>(static_cast<DWORD>(100 - contrast));
    return ToByte(ShapeTone(t, shadow & 0xFF, highlight & 0xFF, span, contrast != 50, brightness, exponent,
                            gamma != 100));
}

// Works on the full 0..255 input with no low and high. s and t go in as shadow and highlight, c as
// contrast, b as brightness and g as gamma in tenths. A g of 100 or more falls back to exponent 1,
// whereas ToneCurveTenths caps it at 99.
BYTE SetWindowToneCurve(DWORD v, DWORD s, DWORD t, LONG c, LONG b, DWORD g) {
    v &= 0xFF;
    if (!EndPointsFromCurve()) {
        if (v == 0) return 0;
        if (v == 255) return 255;
    }
    const double exponent = (g == 0 || g >= 100) ? 1.0 : 10.0 / g;
    return ToByte(ShapeTone(v / 255.0, s & 0xFF, t & 0xFF, static_cast<double>(100 - c), c != 50, b, exponent,
                            g != 10));
}

// ---------------------------------------------------------------------------------------
// CSWParam_Generic

CSWParam_Generic::CSWParam_Generic(DWORD length) : m_length(length) {
    ClearStandardFields();
    // The length counts descriptors only, so the header is added here, and the trailing
    // parentheses zero the buffer. A failed allocation does not throw; callers learn of it through
    // IsAllocated or a Build that answers 0.
    m_header = new (std::nothrow) BYTE[length + kSetWindowHeaderSize]();
    if (m_header) {
        m_descriptor = m_header + kSetWindowHeaderSize;
        m_allocated = 1;
    }
}

// Makes a back side that borrows the owner's buffer and writes one vendor descriptor further on.
// The owner must have room for two descriptors and must outlive this object.
CSWParam_Generic::CSWParam_Generic(CSWParam_Generic* owner) : m_length(kVendorDescriptorLength), m_owner(owner) {
    ClearStandardFields();
    if (owner && owner->m_descriptor) {
        m_header = owner->m_header;
        m_descriptor = owner->m_descriptor + kVendorDescriptorLength;
    }
}

CSWParam_Generic::~CSWParam_Generic() {
    // A back side points at its owner's header, so freeing it here would release the same memory
    // twice.
    if (m_allocated && !m_owner) delete[] m_header;
}

void CSWParam_Generic::SetContext(CScanFunc* scanner) { m_scanner = scanner; }

void CSWParam_Generic::ClearStandardFields() {
    m_xResolution = m_yResolution = 0;
    m_upperLeftX = m_upperLeftY = m_width = m_windowLength = 0;
    m_brightness = m_threshold = m_contrast = m_imageComposition = m_bitsPerPixel = m_halftonePattern = 0;
    m_paddingType = 0;
    m_bitOrdering = m_compressionType = m_compressionArgument = 0;
}

// The buffer stays with the object through Init; only the fields start again.
void CSWParam_Generic::Init() { ClearStandardFields(); }

BYTE* CSWParam_Generic::GetBuffer(DWORD* length) {
    // The length covers the header and the object's descriptors, and is 0 when there is no buffer.
    // A back side answers the owner's header address, not the start of its own descriptor.
    if (length) *length = m_header ? m_length + kSetWindowHeaderSize : 0;
    return m_header;
}

// A back side never allocates, so for it the borrowed descriptor pointer is the test.
BOOL CSWParam_Generic::IsAllocated() { return m_owner ? (m_descriptor != nullptr) : m_allocated; }

void CSWParam_Generic::WriteHeaderLength(DWORD length) {
    // Bytes 6 and 7 of the header hold the length of a single descriptor, even when two follow. A
    // back side writes to the same shared header.
    if (m_header) PutBe16(m_header + 6, length);
}

BOOL CSWParam_Generic::Build() {
    if (!m_descriptor) return 0;
    // Only the object that owns the buffer resets the header; a back side is built after the front
    // and would otherwise erase what the front wrote. The standard length set here is replaced by
    // the derived builds, which write longer descriptors.
    if (!m_owner) {
        std::memset(m_header, 0, kSetWindowHeaderSize);
        WriteHeaderLength(kStandardDescriptorLength);
    }
    BYTE* d = m_descriptor;
    // Clearing first leaves the bytes not written below at zero. That includes 22 and 24: the
    // loaded brightness and contrast are not copied into the descriptor here. WORD fields sent as
    // one byte keep their low 8 bits.
    std::memset(d, 0, kStandardDescriptorLength);
    PutBe16(d + 2, m_xResolution);
    PutBe16(d + 4, m_yResolution);
    PutBe32(d + 6, m_upperLeftX);
    PutBe32(d + 10, m_upperLeftY);
    PutBe32(d + 14, m_width);
    PutBe32(d + 18, m_windowLength);
    d[23] = static_cast<BYTE>(m_threshold);
    d[25] = static_cast<BYTE>(m_imageComposition);
    d[26] = static_cast<BYTE>(m_bitsPerPixel);
    PutBe16(d + 27, m_halftonePattern);
    d[29] = static_cast<BYTE>(m_paddingType);
    PutBe16(d + 30, m_bitOrdering);
    d[32] = static_cast<BYTE>(m_compressionType);
    d[33] = static_cast<BYTE>(m_compressionArgument);
    return 1;
}

// Copies the standard fields out of the description, which must reach at least offset 33. A null
// pointer answers 0 and leaves the fields as they were. The derived loads call this first and rely
// on its null check.
BOOL CSWParam_Generic::Load(const BYTE* in) {
    if (!in) return 0;
    m_xResolution = Le16(in + kInXResolution);
    m_yResolution = Le16(in + kInYResolution);
    m_upperLeftX = Le32(in + kInUpperLeftX);
    m_upperLeftY = Le32(in + kInUpperLeftY);
    m_width = Le32(in + kInWidth);
    m_windowLength = Le32(in + kInLength);
    m_brightness = in[kInBrightness];
    m_threshold = in[kInThreshold];
    m_contrast = in[kInContrast];
    m_imageComposition = in[kInComposition];
    m_bitsPerPixel = in[kInBitsPerPixel];
    m_halftonePattern = Le16(in + kInHalftone);
    m_paddingType = in[kInPadding];
    m_bitOrdering = Le16(in + kInBitOrdering);
    m_compressionType = in[kInCompression];
    m_compressionArgument = in[kInCompressionArgument];
    return 1;
}

// Generates a setter and getter pair over one field. The setter stores the value without a range
// check and answers 1; narrowing happens later, in Build.
#define VQ_DEFINE_ACCESSORS(Class, Type, Name, field) \
    BOOL Class::Set##Name(Type value) {               \
        field = value;                                \
        return 1;                                     \
    }                                                 \
    Type Class::Get##Name() { return field; }

VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, XResolution, m_xResolution)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, YResolution, m_yResolution)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, UpperLeftX, m_upperLeftX)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, UpperLeftY, m_upperLeftY)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, Width, m_width)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, Length, m_windowLength)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, Brightness, m_brightness)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, Threshold, m_threshold)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, Contrast, m_contrast)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, ImageComposition, m_imageComposition)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, BitsPerPixel, m_bitsPerPixel)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, HalftonePattern, m_halftonePattern)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, DWORD, PaddingType, m_paddingType)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, BitOrdering, m_bitOrdering)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, CompressionType, m_compressionType)
VQ_DEFINE_ACCESSORS(CSWParam_Generic, WORD, CompressionArgument, m_compressionArgument)

// ---------------------------------------------------------------------------------------
// CSWParam_WQ_Generic

CSWParam_WQ_Generic::CSWParam_WQ_Generic(DWORD length) : CSWParam_Generic(length) { CSWParam_WQ_Generic::Init(); }

CSWParam_WQ_Generic::CSWParam_WQ_Generic(CSWParam_Generic* owner) : CSWParam_Generic(owner) {
    // Named with its class because a constructor runs this class's version in any case, not an
    // override further down.
    CSWParam_WQ_Generic::Init();
}

// The front owns its back side. It goes before the base destructor frees the buffer that both use.
CSWParam_WQ_Generic::~CSWParam_WQ_Generic() { delete m_back; }

void CSWParam_WQ_Generic::ClearVendorFields() {
    m_vendorByte41 = m_vendorByte42 = m_vendorByte43 = m_vendorByte44 = m_vendorByte45 = m_vendorByte46 = 0;
    m_vendorWord47 = m_vendorByte50 = m_vendorWord51 = m_vendorByte53 = 0;
    m_vendorLong54 = m_vendorLong58 = 0;
    m_vendorByte62 = 0;
}

void CSWParam_WQ_Generic::Init() {
    CSWParam_Generic::Init();
    ClearVendorFields();
}

bool CSWParam_WQ_Generic::SendsVendorByte63() {
    // Byte 63 is used only for a frame record with window word 0x200 and the 0x2000 filter bit
    // set. Build and Load share this test, so on other devices the byte is neither read nor sent.
    const SCANNER_TABLE* record = FrameRecord();
    return record && record->wWindowWord == kWindowWordVendor63 && (record->dwFilterOptions & kFilterVendor63);
}

void CSWParam_WQ_Generic::ApplyWasteReadOverride() {
    // Mode 1 applies to both sides and mode 2 to the back side alone. This has to run after the
    // base Build, because it overwrites byte 22 and the threshold in byte 23.
    const WORD mode = Settings().wasteReadMode;
    if (mode == 1 || (mode == 2 && IsBackSide())) {
        m_descriptor[22] = 0x01;
        m_descriptor[23] = 0x01;
    }
}

BOOL CSWParam_WQ_Generic::Build() {
    // The base writes the standard part and a header for the short descriptor; the header length
    // is then raised and the vendor part cleared and filled.
    if (!CSWParam_Generic::Build()) return 0;
    WriteHeaderLength(kVendorDescriptorLength);
    BYTE* d = m_descriptor;
    std::memset(d + kStandardDescriptorLength, 0, kVendorDescriptorLength - kStandardDescriptorLength);
    // Byte 41 goes out as this constant whatever m_vendorByte41 holds.
    d[41] = 0x80;
    d[42] = static_cast<BYTE>(m_vendorByte42);
    d[43] = static_cast<BYTE>(m_vendorByte43);
    d[44] = static_cast<BYTE>(m_vendorByte44);
    d[45] = static_cast<BYTE>(m_vendorByte45);
    d[46] = static_cast<BYTE>(m_vendorByte46);
    PutBe16(d + 47, m_vendorWord47);
    d[50] = static_cast<BYTE>(m_vendorByte50);
    PutBe16(d + 51, m_vendorWord51);
    d[53] = static_cast<BYTE>(m_vendorByte53);
    PutBe32(d + 54, m_vendorLong54);
    PutBe32(d + 58, m_vendorLong58);
    d[62] = static_cast<BYTE>(m_vendorByte62);
    ApplyWasteReadOverride();
    d[63] = SendsVendorByte63() ? m_vendorByte63 : 0;
    return 1;
}

// Reads the vendor bytes as well, so the description must reach offset 63 on devices that use that
// byte and offset 62 on the others.
BOOL CSWParam_WQ_Generic::Load(const BYTE* in) {
    if (!CSWParam_Generic::Load(in)) return 0;
    m_vendorByte41 = in[41];
    m_vendorByte42 = in[42];
    m_vendorByte43 = in[43];
    m_vendorByte44 = in[44];
    m_vendorByte45 = in[45];
    m_vendorByte46 = in[46];
    m_vendorWord47 = Le16(in + 47);
    m_vendorByte50 = in[50];
    m_vendorWord51 = Le16(in + 51);
    m_vendorByte53 = in[53];
    m_vendorLong54 = Le32(in + 54);
    m_vendorLong58 = Le32(in + 58);
    m_vendorByte62 = in[62];
    m_vendorByte63 = SendsVendorByte63() ? in[63] : 0;
    return 1;
}

BOOL CSWParam_WQ_Generic::LoadBoth(const BYTE* front, const BYTE* back) {
    // Cleared first so that a failed front load leaves the flag off. It is raised again before the
    // back is loaded, and without a back object the second description is ignored.
    SetPerSideTableFlag(0);
    if (!Load(front)) return 0;
    if (Settings().eachSide) SetPerSideTableFlag(1);
    if (m_back && !m_back->Load(back)) return 0;
    return 1;
}

VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte41, m_vendorByte41)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte42, m_vendorByte42)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte43, m_vendorByte43)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte44, m_vendorByte44)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte45, m_vendorByte45)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte46, m_vendorByte46)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorWord47, m_vendorWord47)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte50, m_vendorByte50)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorWord51, m_vendorWord51)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte53, m_vendorByte53)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, DWORD, VendorLong54, m_vendorLong54)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, DWORD, VendorLong58, m_vendorLong58)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, WORD, VendorByte62, m_vendorByte62)
VQ_DEFINE_ACCESSORS(CSWParam_WQ_Generic, DWORD, DuplexWindow, m_duplexWindow)

#define VQ_DEFINE_BACK_ACCESSORS(Type, Name)                                            \
    BOOL CSWParam_WQ_Generic::SetBack##Name(Type value) {                               \
        return m_back ? m_back->Set##Name(value) : 0;                                   \
    }                                                                                   \
    Type CSWParam_WQ_Generic::GetBack##Name() { return m_back ? m_back->Get##Name() : 0; }

VQ_DEFINE_BACK_ACCESSORS(DWORD, XResolution)
VQ_DEFINE_BACK_ACCESSORS(DWORD, YResolution)
VQ_DEFINE_BACK_ACCESSORS(DWORD, UpperLeftX)
VQ_DEFINE_BACK_ACCESSORS(DWORD, UpperLeftY)
VQ_DEFINE_BACK_ACCESSORS(DWORD, Width)
VQ_DEFINE_BACK_ACCESSORS(DWORD, Length)
VQ_DEFINE_BACK_ACCESSORS(WORD, Brightness)
VQ_DEFINE_BACK_ACCESSORS(WORD, Threshold)
VQ_DEFINE_BACK_ACCESSORS(WORD, Contrast)
VQ_DEFINE_BACK_ACCESSORS(WORD, ImageComposition)
VQ_DEFINE_BACK_ACCESSORS(WORD, BitsPerPixel)
VQ_DEFINE_BACK_ACCESSORS(WORD, HalftonePattern)
VQ_DEFINE_BACK_ACCESSORS(DWORD, PaddingType)
VQ_DEFINE_BACK_ACCESSORS(WORD, BitOrdering)
VQ_DEFINE_BACK_ACCESSORS(WORD, CompressionType)
VQ_DEFINE_BACK_ACCESSORS(WORD, CompressionArgument)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte41)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte42)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte43)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte44)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte45)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte46)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorWord47)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte50)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorWord51)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte53)
VQ_DEFINE_BACK_ACCESSORS(DWORD, VendorLong54)
VQ_DEFINE_BACK_ACCESSORS(DWORD, VendorLong58)
VQ_DEFINE_BACK_ACCESSORS(WORD, VendorByte62)

// ---------------------------------------------------------------------------------------
// CSWParam_LUT

CSWParam_LUT::CSWParam_LUT() = default;
CSWParam_LUT::~CSWParam_LUT() = default;

// sizeof covers all the tables because m_tables is an array member, not a pointer.
void CSWParam_LUT::ClearTables() { std::memset(m_tables, 0, sizeof(m_tables)); }

BYTE CSWParam_LUT::ToneCurveTenths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                                   DWORD highlight, DWORD gamma) {
    // The namespace prefix selects the free function; without it the method would call itself.
    return vq::ToneCurveTenths(x, high, low, brightness, contrast, shadow, highlight, gamma);
}

BYTE CSWParam_LUT::ToneCurveHundredths(DWORD x, DWORD high, DWORD low, LONG brightness, LONG contrast, DWORD shadow,
                                       DWORD highlight, DWORD gamma) {
    return vq::ToneCurveHundredths(x, high, low, brightness, contrast, shadow, highlight, gamma);
}

// Reads three 16-bit values per quantity, so the description must be at least 126 bytes long: the
// last gamma value sits at 120 + 2 * 2 = 124. Colour composition always counts as 24 bits,
// whatever the bits-per-pixel byte says.
BOOL CSWParam_LUT::LoadTone(const BYTE* in) {
    if (!in) return 0;
    m_lutBits = in[kInComposition] == kCompositionColor ? 24 : in[kInBitsPerPixel];
    for (int c = 0; c < 3; ++c) {
        m_shadow[c] = Le16(in + kInShadow + 2 * c);
        m_highlight[c] = Le16(in + kInHighlight + 2 * c);
        m_contrastLevel[c] = Le16(in + kInContrastLevel + 2 * c);
        m_brightnessLevel[c] = Le16(in + kInBrightnessLevel + 2 * c);
        m_gamma[c] = Le16(in + kInGamma + 2 * c);
    }
    return 1;
}

BOOL CSWParam_LUT::BuildTables() {
    for (int c = 0; c < TableCount(); ++c) {
        // Turns a level of 0..255 into a percentage by integer division: 128 gives 12800 / 255 =
        // 50, the neutral value, while 127 gives 49 and already changes the curve slightly. Tables
        // beyond TableCount keep their earlier contents.
        const LONG brightness = static_cast<LONG>(m_brightnessLevel[c] * 100 / 255);
        const LONG contrast = static_cast<LONG>(m_contrastLevel[c] * 100 / 255);
        BYTE* table = m_tables + c * kToneTableSize;
        for (DWORD j = 0; j < kToneTableSize; ++j)
            table[j] = ToneCurveTenths(j, 255, 0, brightness, contrast, m_shadow[c] & 0xFF, m_highlight[c] & 0xFF,
                                       m_gamma[c] & 0xFF);
    }
    return 1;
}

BOOL CSWParam_LUT::SendTable(CScanFunc* scanner, WORD) {
    if (!scanner) return 0;
    // Held until the method returns, so the lock covers the whole table transfer. The null check
    // comes before it, so nothing is locked when there is no scanner.
    CommandLockGuard lock;
    return scanner->SendLut(m_tables, kToneEntryBits, kToneTableCode);
}

VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ShadowLevel1, m_shadow[0])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ShadowLevel2, m_shadow[1])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ShadowLevel3, m_shadow[2])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, HighlightLevel1, m_highlight[0])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, HighlightLevel2, m_highlight[1])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, HighlightLevel3, m_highlight[2])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ContrastLevel1, m_contrastLevel[0])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ContrastLevel2, m_contrastLevel[1])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, ContrastLevel3, m_contrastLevel[2])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, BrightnessLevel1, m_brightnessLevel[0])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, BrightnessLevel2, m_brightnessLevel[1])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, BrightnessLevel3, m_brightnessLevel[2])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, GammaTenths1, m_gamma[0])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, GammaTenths2, m_gamma[1])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, GammaTenths3, m_gamma[2])
VQ_DEFINE_ACCESSORS(CSWParam_LUT, WORD, LutBits, m_lutBits)

// ---------------------------------------------------------------------------------------
// CSWParam_Pellan

CSWParam_Pellan::CSWParam_Pellan() : CSWParam_Pellan(kVendorDescriptorLength) {}
CSWParam_Pellan::CSWParam_Pellan(DWORD length) : CSWParam_WQ_Generic(length) { ClearTables(); }
CSWParam_Pellan::CSWParam_Pellan(CSWParam_Generic* owner) : CSWParam_WQ_Generic(owner) { ClearTables(); }

void CSWParam_Pellan::Init() { CSWParam_WQ_Generic::Init(); }

BOOL CSWParam_Pellan::BuildLut() { return BuildTables(); }

// Needs SetContext and BuildLut beforehand: with a null scanner SendTable answers 0, and tables
// that were never built are still all zero from the constructor.
BOOL CSWParam_Pellan::SendLut() { return SendTable(m_scanner, 0); }

BOOL CSWParam_Pellan::PellanBuild() {
    if (!CSWParam_WQ_Generic::Build()) return 0;
    WriteHeaderLength(kVendorDescriptorLength);
    BYTE* d = m_descriptor;
    // Drops the vendor part the base just wrote, including its fixed byte 41, and lays it out
    // again for this class. What the base wrote in the standard part stays, except for the
    // threshold handled next. Bytes 42, 44, 47, 48, 51, 52 and 63 remain zero.
    std::memset(d + kStandardDescriptorLength, 0, kVendorDescriptorLength - kStandardDescriptorLength);
    // The threshold goes out only with composition 0; for the others byte 23 is cleared.
    if (d[25] != 0) d[23] = 0;
    d[40] = 0x00;
    d[41] = m_pellanByte41;
    d[43] = static_cast<BYTE>(m_vendorByte43);
    d[45] = static_cast<BYTE>(m_vendorByte45);
    d[46] = static_cast<BYTE>(m_vendorByte46);
    d[50] = static_cast<BYTE>(m_vendorByte50);
    d[53] = static_cast<BYTE>(m_vendorByte53);
    PutBe32(d + 54, m_vendorLong54);
    PutBe32(d + 58, m_vendorLong58);
    d[62] = static_cast<BYTE>(m_vendorByte62);
    return 1;
}

BOOL CSWParam_Pellan::Build() { return PellanBuild(); }

BOOL CSWParam_Pellan::PellanLoad(const BYTE* in) {
    // Calls the standard load directly and skips the WQ one, so vendor fields that PellanBuild
    // does not send keep their old values. It also rejects null, which is why the result of
    // LoadTone need not be checked.
    if (!CSWParam_Generic::Load(in)) return 0;
    LoadTone(in);
    m_pellanByte41 = in[41];
    m_vendorByte43 = in[43];
    m_vendorByte45 = in[45];
    m_vendorByte46 = in[46];
    m_vendorByte50 = in[50];
    m_vendorByte53 = in[53];
    m_vendorLong54 = Le32(in + 54);
    m_vendorLong58 = Le32(in + 58);
    m_vendorByte62 = in[62];
    return 1;
}

BOOL CSWParam_Pellan::Load(const BYTE* in) { return PellanLoad(in); }

// ---------------------------------------------------------------------------------------
// CSWParam_Pellan_Color

CSWParam_Pellan_Color::CSWParam_Pellan_Color() : CSWParam_Pellan() {}
CSWParam_Pellan_Color::CSWParam_Pellan_Color(DWORD length) : CSWParam_Pellan(length) {}
CSWParam_Pellan_Color::CSWParam_Pellan_Color(CSWParam_Generic* owner) : CSWParam_Pellan(owner) {}

void CSWParam_Pellan_Color::Init() {
    CSWParam_Pellan::Init();
    m_colorByte41 = m_colorByte42 = m_colorByte43 = 0;
}

BOOL CSWParam_Pellan_Color::BuildLut() {
    const BOOL built = BuildTables();
    if (built && PerSideTableFlag()) {
        // The cast reaches the table part of the back object and yields null when there is no back
        // side, so a simplex window just skips this. The result reports the front's tables only.
        if (auto* back = dynamic_cast<CSWParam_LUT*>(m_back)) back->BuildTables();
    }
    return built;
}

BOOL CSWParam_Pellan_Color::SendLut() {
    const BOOL sent = SendTable(m_scanner, 0);
    // The back tables go out only after the front's were accepted, and then their result is the
    // answer. The front's scanner is used, so the back object needs no context of its own.
    if (sent && PerSideTableFlag()) {
        if (auto* back = dynamic_cast<CSWParam_LUT*>(m_back)) return back->SendTable(m_scanner, 1);
    }
    return sent;
}

BOOL CSWParam_Pellan_Color::ColorBuild() {
    // Starts from the standard build, not the WQ one, so neither the waste-read override nor byte
    // 63 applies here.
    if (!CSWParam_Generic::Build()) return 0;
    WriteHeaderLength(kVendorDescriptorLength);
    BYTE* d = m_descriptor;
    std::memset(d + kStandardDescriptorLength, 0, kVendorDescriptorLength - kStandardDescriptorLength);
    if (d[25] != 0) d[23] = 0;
    d[40] = kColorDescriptorMark;
    d[41] = m_colorByte41;
    d[42] = m_colorByte42;
    d[43] = m_colorByte43;
    // In this layout bytes 41 to 43 belong to the colour fields, so m_vendorByte43 moves to byte
    // 46 and m_vendorByte45 to byte 47. ColorLoad reads them from the same places; change both
    // together.
    d[46] = static_cast<BYTE>(m_vendorByte43);
    d[47] = static_cast<BYTE>(m_vendorByte45);
    d[50] = static_cast<BYTE>(m_vendorByte50);
    d[53] = static_cast<BYTE>(m_vendorByte53);
    PutBe32(d + 54, m_vendorLong54);
    PutBe32(d + 58, m_vendorLong58);
    return 1;
}

BOOL CSWParam_Pellan_Color::Build() { return ColorBuild(); }

BOOL CSWParam_Pellan_Color::ColorLoad(const BYTE* in) {
    if (!CSWParam_Generic::Load(in)) return 0;
    LoadTone(in);
    m_colorByte41 = in[41];
    m_colorByte42 = in[42];
    m_colorByte43 = in[43];
    // The description counts the order from 0 and the shared variable from 1, so 0..5 becomes
    // 1..6. Outside these ranges the earlier order stays in force.
    if (in[42] <= 1 && in[43] <= 5) g_scannerColorOrder = in[43] + 1u;
    m_vendorByte43 = in[46];
    m_vendorByte45 = in[47];
    m_vendorByte50 = in[50];
    m_vendorByte53 = in[53];
    m_vendorLong54 = Le32(in + 54);
    m_vendorLong58 = Le32(in + 58);
    return 1;
}

BOOL CSWParam_Pellan_Color::Load(const BYTE* in) { return ColorLoad(in); }

BOOL CSWParam_Pellan_Color::SetColorByte41(BYTE value) {
    m_colorByte41 = value;
    return 1;
}
BYTE CSWParam_Pellan_Color::GetColorByte41() { return m_colorByte41; }
BOOL CSWParam_Pellan_Color::SetColorByte42(BYTE value) {
    m_colorByte42 = value;
    return 1;
}
BYTE CSWParam_Pellan_Color::GetColorByte42() { return m_colorByte42; }
BOOL CSWParam_Pellan_Color::SetColorByte43(BYTE value) {
    m_colorByte43 = value;
    return 1;
}
BYTE CSWParam_Pellan_Color::GetColorByte43() { return m_colorByte43; }

// Writes the same buffer in the plain Pellan layout, replacing whatever ColorBuild put there.
BOOL CSWParam_Pellan_Color::BuildAsPellan() { return PellanBuild(); }
BOOL CSWParam_Pellan_Color::LoadAsPellan(const BYTE* in) { return PellanLoad(in); }

// ---------------------------------------------------------------------------------------
// Duplex classes: the back side shares the front's buffer and writes the second descriptor.

namespace {

// Has to run after the back side's own Build, which clears byte 0 and fills bytes 53 to 61 from
// its fields. Here the window id is set and those bytes are forced to zero.
void MarkBackDescriptor(BYTE* back, BYTE mark) {
    back[0] = kBackWindowId;
    back[40] = mark;
    back[53] = 0;
    std::memset(back + 54, 0, 8);
}

}  // namespace

CSWParam_Pellan_Duplex::CSWParam_Pellan_Duplex() : CSWParam_Pellan(2 * kVendorDescriptorLength) {
    // The base constructor has already allocated room for two descriptors, so the back side can
    // take its place in the second half. The WQ destructor deletes it.
    if (IsAllocated()) m_back = new (std::nothrow) CSWParam_Pellan(this);
    if (!m_back) m_allocated = 0;  // a duplex window without its back side cannot be set
}

void CSWParam_Pellan_Duplex::Init() {
    CSWParam_Pellan::Init();
    if (m_back) m_back->Init();
}

BOOL CSWParam_Pellan_Duplex::Build() {
    // The front must come first, because its Build clears the shared header. Either side failing
    // stops the build with 0.
    if (!m_back || !CSWParam_Pellan::Build() || !m_back->Build()) return 0;
    WriteHeaderLength(kVendorDescriptorLength);
    MarkBackDescriptor(m_descriptor + kVendorDescriptorLength, 0x00);
    return 1;
}

BOOL CSWParam_Pellan_Duplex::Load(const BYTE* in) { return CSWParam_Pellan::Load(in); }

BOOL CSWParam_Pellan_Duplex::LoadBoth(const BYTE* front, const BYTE* back) {
    SetPerSideTableFlag(0);
    if (!CSWParam_Pellan::Load(front)) return 0;
    if (Settings().eachSide) SetPerSideTableFlag(1);
    // A missing back side counts as success here, although Build refuses to run without one.
    return m_back ? m_back->Load(back) : 1;
}

CSWParam_Pellan_Color_Duplex::CSWParam_Pellan_Color_Duplex() : CSWParam_Pellan_Color(2 * kVendorDescriptorLength) {
    if (IsAllocated()) m_back = new (std::nothrow) CSWParam_Pellan_Color(this);
    if (!m_back) m_allocated = 0;
}

void CSWParam_Pellan_Color_Duplex::Init() {
    CSWParam_Pellan_Color::Init();
    if (m_back) m_back->Init();
}

BOOL CSWParam_Pellan_Color_Duplex::Build() {
    // The same order as in the plain duplex class: front, back, then the marks, since each later
    // step writes over part of what the earlier ones left.
    if (!m_back || !CSWParam_Pellan_Color::Build() || !m_back->Build()) return 0;
    WriteHeaderLength(kVendorDescriptorLength);
    MarkBackDescriptor(m_descriptor + kVendorDescriptorLength, kColorDescriptorMark);
    return 1;
}

BOOL CSWParam_Pellan_Color_Duplex::Load(const BYTE* in) { return CSWParam_Pellan_Color::Load(in); }

BOOL CSWParam_Pellan_Color_Duplex::LoadAsColor(const BYTE* in) { return CSWParam_Pellan_Color::Load(in); }

BOOL CSWParam_Pellan_Color_Duplex::LoadBoth(const BYTE* front, const BYTE* back) {
    SetPerSideTableFlag(0);
    if (!LoadAsColor(front)) return 0;
    SetPerSideTableFlag(Settings().eachSide ? 1 : 0);
    // The back is loaded last, so when its bytes 42 and 43 are in range they decide the shared
    // colour order for both sides.
    return m_back ? m_back->Load(back) : 1;
}

// Without a back side the setters answer 0 for failure; the getters also answer 0, which cannot be
// told apart from a stored zero.
BOOL CSWParam_Pellan_Color_Duplex::SetBackColorByte41(BYTE value) { return m_back ? m_back->SetColorByte41(value) : 0; }
BYTE CSWParam_Pellan_Color_Duplex::GetBackColorByte41() { return m_back ? m_back->GetColorByte41() : 0; }
BOOL CSWParam_Pellan_Color_Duplex::SetBackColorByte42(BYTE value) { return m_back ? m_back->SetColorByte42(value) : 0; }
BYTE CSWParam_Pellan_Color_Duplex::GetBackColorByte42() { return m_back ? m_back->GetColorByte42() : 0; }
BOOL CSWParam_Pellan_Color_Duplex::SetBackColorByte43(BYTE value) { return m_back ? m_back->SetColorByte43(value) : 0; }
BYTE CSWParam_Pellan_Color_Duplex::GetBackColorByte43() { return m_back ? m_back->GetColorByte43() : 0; }

#undef VQ_DEFINE_ACCESSORS
#undef VQ_DEFINE_BACK_ACCESSORS

}  // namespace vq
