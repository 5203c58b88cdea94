/*
 * Negotiates the image-format capabilities of a TWAIN source: pixel type, bit depth, compression,
 * JPEG settings, file format, transfer mechanism and bit order. The pixel type is the hub. A
 * successful SET of it moves the bit depth, then rebuilds the depth list, the compression list
 * (when a switch ties it to the pixels) and the JPEG pixel type list. The objects are globals that
 * call one another directly, using SetUpdatingData to change a value and Reset(nullptr) to rebuild
 * a list without a request to answer. Order matters: depth comes before compression, because the
 * compression list is chosen from both pixel type and depth.
 */
#include "capabilities/PixelCapabilities.h"

#include <cstring>

#include "DeviceDescription.h"
#include "EscapeSwitches.h"
#include "win32/memory.h"

namespace vq {

CIcapPixeltype g_IcapPixeltype;
CIcapCompression g_IcapCompression;
CIcapJpegPixeltype g_IcapJpegPixeltype;
CIcapImageFileFormat g_IcapImageFileFormat;
CIcapXferMech g_IcapXferMech;
CIcapBitDepth g_IcapBitDepth;
CIcapBitdepthReduction g_IcapBitdepthReduction;
CIcapThreshold g_IcapThreshold;
CIcapPixelFlavor g_IcapPixelFlavor;
CIcapPixelFlavorCodes g_IcapPixelFlavorCodes;
CIcapBitOrder g_IcapBitOrder;
CIcapBitOrderCodes g_IcapBitOrderCodes;
CIcapPlanarChunky g_IcapPlanarChunky;
CIcapCcittKFactor g_IcapCcittKFactor;
CIcapJpegQuality g_IcapJpegQuality;
CIcapTimeFill g_IcapTimeFill;

namespace {

// Decides how RGB depth is expressed throughout: 24 with the flag, 8 without it.
bool Color24() { return HasComplianceFlag(kComplianceColor24); }
// Read afresh on each call, so a change of the switch takes effect at the next SET or Reset, not
// on lists already built.
bool CompressionFollowsPixels() { return EscapeSwitchState().bCompressionPixelDependent != FALSE; }
WORD PixelType() { return g_IcapPixeltype.CurrentItem(); }
WORD BitDepth() { return g_IcapBitDepth.CurrentItem(); }

// Goes through CIcapBitDepth::SetUpdatingData, so for RGB under the 24-bit flag the depth that
// arrives may be translated between 8 and 24.
void PushBitDepth(WORD depth) { g_IcapBitDepth.SetUpdatingData(&depth); }
// Not a plain store: CIcapPixeltype::SetUpdatingData may also reset the bit depth list. Push the
// pixel type first and the depth second.
void PushPixelType(WORD type) { g_IcapPixeltype.SetUpdatingData(&type); }

// Rebuilds the compression list for the pixel type and gives it its value back.
void ResetCompressionKeepingValue() {
    // The value has to be read before Reset, which selects the first item of the list it builds.
    // With 8-bit gray and TWCP_JPEG current, Reset leaves TWCP_NONE current and the last step
    // selects TWCP_JPEG again.
    WORD old = g_IcapCompression.CurrentItem();
    g_IcapCompression.Reset(nullptr);
    g_IcapCompression.SetUpdatingData(&old);
}

// Copies bytes instead of casting, because callers pass untyped pointers and byte buffers that
// need not be aligned for a WORD.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Constant-initialised, so these hold their values before the constructors of the globals above
// run, although they are defined further down. Zero is the code of TWPT_BW, TWCP_NONE and
// TWSX_NATIVE, among others.
const WORD kInitialZero = 0;
const WORD kInitialMsbFirst = TWBO_MSBFIRST;
const WORD kInitialPlanar = TWPC_PLANAR;

}  // namespace

// ---- ICAP_PIXELTYPE ----

CIcapPixeltype::CIcapPixeltype() : CEnumCapability(TWTY_UINT16, &model::kPixelType, &kInitialZero) {}

TW_UINT16 CIcapPixeltype::SetContainer(pTW_CAPABILITY cap) {
    // An enumeration SET limits the list the application sees.
    if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // The dependent capabilities move only after an accepted SET; a refused one leaves depth,
    // compression and JPEG pixel type alone.
    if (result == TWRC_SUCCESS) FollowPixelType();
    return result;
}

// Brings the dependent capabilities in line with the new pixel type. Going from black-and-white to
// gray, the depth list becomes {4, 8} with 8 current, compression then offers TWCP_NONE and
// TWCP_JPEG, and the JPEG pixel type moves to gray if its list has it.
void CIcapPixeltype::FollowPixelType() {
    const WORD p = CurrentItem();
    const WORD d = BitDepth();
    WORD depth = d;
    switch (p) {
    case TWPT_BW: depth = 1; break;
    case TWPT_GRAY: depth = 8; break;
    case TWPT_RGB: depth = Color24() ? 24 : 8; break;
    case TWPT_PALETTE:
        if (d != 4 && d != 8) depth = 8;
        break;
    default: break;
    }
    if (depth != d) PushBitDepth(depth);
    g_IcapBitDepth.Reset(nullptr);
    // Must follow the depth Reset: the compression list for gray or RGB depends on the depth that
    // Reset has just selected.
    if (CompressionFollowsPixels()) ResetCompressionKeepingValue();
    g_IcapJpegPixeltype.Reset(nullptr);
}

void CIcapPixeltype::SetUpdatingData(void* value) {
    if (!value) return;
    CEnumCapability::SetUpdatingData(value);
    // Reset selects the default depth, so the depth is saved first and pushed back afterwards:
    // gray at 4 bits goes to 8 in Reset and returns to 4. For RGB under the 24-bit flag, Reset
    // clears m_bRgbDepth8, so a saved 8 comes back as 24. Compression and the JPEG pixel type are
    // not rebuilt on this path, unlike in FollowPixelType.
    if (CompressionFollowsPixels() || Color24()) {
        const WORD depth = BitDepth();
        g_IcapBitDepth.Reset(nullptr);
        PushBitDepth(depth);
    }
}

void CIcapPixeltype::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bLimited = 0;
}

void CIcapPixeltype::Reset(pTW_CAPABILITY cap) {
    RestoreDefaults();
    m_bLimited = 0;
    AnswerReset(cap);
    // The dependants get nullptr because the request container is answered once, with the pixel
    // type. None of these Resets calls back into ICAP_PIXELTYPE, so the chain ends here.
    g_IcapBitDepth.Reset(nullptr);
    if (CompressionFollowsPixels()) g_IcapCompression.Reset(nullptr);
    g_IcapJpegPixeltype.Reset(nullptr);
}

DWORD CIcapPixeltype::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    // Searches the list as it stands now, which may be narrower than the model's. The current
    // index goes along so that isCurrent can be filled in.
    return FindValueInList(m_List.wItems, Count(), ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_COMPRESSION ----

CIcapCompression::CIcapCompression() : CEnumCapability(TWTY_UINT16, &model::kCompression, &kInitialZero) {}

void CIcapCompression::Reset(pTW_CAPABILITY cap) {
    RestoreDefaults();
    // With the switch off, the model's full list stays. With it on, the list depends on pixel type
    // and depth: fax codes for black-and-white, JPEG for 8-bit gray, and only TWCP_NONE for 4-bit
    // gray or palette.
    if (CompressionFollowsPixels()) {
        static const WORD kBw[] = {TWCP_NONE, TWCP_GROUP31D, TWCP_GROUP31DEOL, TWCP_GROUP32D, TWCP_GROUP4};
        static const WORD kJpeg[] = {TWCP_NONE, TWCP_JPEG};
        static const WORD kNone[] = {TWCP_NONE};
        const WORD p = PixelType();
        const WORD d = BitDepth();
        const WORD* list = nullptr;
        WORD count = 0;
        switch (p) {
        case TWPT_BW: list = kBw, count = 5; break;
        case TWPT_GRAY:
            if (d == 8)
                list = kJpeg, count = 2;
            else
                list = kNone, count = 1;
            break;
        case TWPT_RGB:
            // Depth 8 allows JPEG with or without the 24-bit flag; depth 24 counts only with it.
            if (d == 8 || (d == 24 && Color24()))
                list = kJpeg, count = 2;
            else
                list = kNone, count = 1;
            break;
        case TWPT_PALETTE: list = kNone, count = 1; break;
        default: break;
        }
        // A pixel type outside the switch leaves list null and keeps the restored model list.
        // Otherwise the item count must change together with the list, and index 0 is TWCP_NONE,
        // the first entry of each table.
        if (list) {
            SetList(list, count);
            m_CurEnum.NumItems = count;
            m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
        }
    }
    AnswerReset(cap);
}

// ---- ICAP_JPEGPIXELTYPE ----

CIcapJpegPixeltype::CIcapJpegPixeltype()
    : CEnumCapability(TWTY_UINT16, &model::kJpegPixelType, &model::kJpegPixelTypeInitial) {}

void CIcapJpegPixeltype::Reset(pTW_CAPABILITY cap) {
    RestoreDefaults();
    m_bLimited = 0;
    // Only the pixel types that ICAP_PIXELTYPE still offers, in model order.
    const WordItemList& pixelTypes = g_IcapPixeltype.List();
    const DWORD pixelCount = g_IcapPixeltype.Count();
    // Read before SetList replaces the items, since DefaultIndex refers to positions in the old
    // list. If the model list were {BW, GRAY, RGB} with RGB as default and BW were filtered out,
    // the index would go from 2 to 1.
    const WORD defaultItem = DefaultItem();
    WORD kept[kMaxListItems];
    WORD count = 0;
    for (WORD i = 0; i < m_List.wCount; ++i)
        if (FindValueInList(pixelTypes.wItems, pixelCount, m_List.wItems[i], 0, nullptr)) kept[count++] = m_List.wItems[i];
    SetList(kept, count);
    m_CurEnum.NumItems = count;
    // A value that was filtered out falls back to position 0, so the index stays inside the list
    // as long as one item was kept.
    auto positionOf = [&](WORD value) {
        for (WORD i = 0; i < count; ++i)
            if (kept[i] == value) return static_cast<DWORD>(i);
        return static_cast<DWORD>(0);
    };
    // A Reset requested with a container selects the first kept item; an internal rebuild follows
    // the current pixel type instead.
    m_CurEnum.CurrentIndex = cap ? 0 : positionOf(PixelType());
    m_CurEnum.DefaultIndex = positionOf(defaultItem);
    AnswerReset(cap);
    g_IcapBitDepth.Reset(nullptr);
    // Internal callers pass nullptr and deal with compression themselves. FollowPixelType has
    // already restored the compression value when it gets here, and a Reset at this point would
    // discard it.
    if (cap && CompressionFollowsPixels()) g_IcapCompression.Reset(nullptr);
}

TW_UINT16 CIcapJpegPixeltype::SetContainer(pTW_CAPABILITY cap) {
    // An enumeration SET limits the list the application sees.
    if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    if (result != TWRC_SUCCESS) return result;
    const WORD j = CurrentItem();
    const WORD d = BitDepth();
    // The pixel type goes first because setting it can rebuild the depth list and push the old
    // depth back; the wanted depth then goes into the list of the new type.
    auto follow = [](WORD pixelType, WORD depth) {
        PushPixelType(pixelType);
        PushBitDepth(depth);
    };
    switch (j) {
    case TWPT_BW:
        if (d != 1) follow(TWPT_BW, 1);
        break;
    case TWPT_GRAY:
        if (d != 8) follow(TWPT_GRAY, 8);
        break;
    case TWPT_RGB:
        // RGB is expected at 24 bits under the flag and at 8 without it, the same rule
        // FollowPixelType applies.
        if (Color24()) {
            if (d != 24) follow(TWPT_RGB, 24);
        } else if (d != 8) {
            follow(TWPT_RGB, 8);
        }
        break;
    case TWPT_PALETTE:
        if (d != 4 && d != 8) follow(TWPT_PALETTE, 8);
        break;
    default: break;
    }
    // Rebuilds the depth list from the pixel type now in force; compression comes after it because
    // it reads both.
    g_IcapBitDepth.Reset(nullptr);
    if (CompressionFollowsPixels()) ResetCompressionKeepingValue();
    return TWRC_SUCCESS;
}

void CIcapJpegPixeltype::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bLimited = 0;
}

DWORD CIcapJpegPixeltype::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    return FindValueInList(m_List.wItems, Count(), ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_IMAGEFILEFORMAT, ICAP_XFERMECH ----

CIcapImageFileFormat::CIcapImageFileFormat()
    : CEnumCapability(TWTY_UINT16, &model::kImageFileFormat, &model::kImageFileFormatInitial) {}

DWORD CIcapImageFileFormat::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    return FindValueInList(m_List.wItems, Count(), ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

CIcapXferMech::CIcapXferMech() : CEnumCapability(TWTY_UINT16, &model::kXferMech, &kInitialZero) {}

TW_UINT16 CIcapXferMech::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // Separates a value the application has set from one loaded by InitCapability, which clears
    // the mark again. A failed SET does not raise it.
    if (result == TWRC_SUCCESS) m_bSetByApplication = 1;
    return result;
}

void CIcapXferMech::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bSetByApplication = 0;
}

// ---- ICAP_BITDEPTH ----

CIcapBitDepth::CIcapBitDepth() : CEnumCapability(TWTY_UINT16, &model::kBitDepth, nullptr) {}

void CIcapBitDepth::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT) {
        // Without the 24-bit flag, RGB is answered as 8 bits, so the current item is aligned
        // before any of the three queries reads it.
        if (!Color24() && PixelType() == TWPT_RGB) PushBitDepth(8);
    }
    switch (msg) {
    case MSG_GET:
        // RebuildContainer works on the container just built, so it runs only when building the
        // enumeration succeeded.
        if (BuildEnumeration(cap, m_CurEnum, m_List.wItems) == TWRC_SUCCESS)
            RebuildContainer(cap, CurrentItem(), PixelType());
        break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_UINT16, CurrentItem()); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, DefaultItem()); break;
    default: CEnumCapability::CapsOperation(msg, cap); break;
    }
}

void CIcapBitDepth::Reset(pTW_CAPABILITY cap) {
    RestoreDefaults();
    m_bLimited = 0;
    static const WORD kBw[] = {1};
    static const WORD kGray[] = {4, 8};
    // The pixel type alone fixes the list here: {1} for black-and-white, {4, 8} for gray and
    // palette, and a single depth for RGB. Other types keep the model list restored above.
    switch (PixelType()) {
    case TWPT_BW:
        SetList(kBw, 1);
        m_CurEnum.NumItems = 1;
        m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
        break;
    case TWPT_RGB: {
        const WORD depth = Color24() ? 24 : 8;
        // A Reset forgets an earlier request for 8-bit RGB, so SetUpdatingData translates 8 to 24
        // again.
        if (Color24()) m_bRgbDepth8 = 0;
        SetList(&depth, 1);
        m_CurEnum.NumItems = 1;
        m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
        break;
    }
    case TWPT_GRAY:
    case TWPT_PALETTE:
        SetList(kGray, 2);
        m_CurEnum.NumItems = 2;
        // Index 1 is depth 8, which becomes both current and default.
        m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 1;
        break;
    default: break;
    }
    AnswerReset(cap);
}

TW_UINT16 CIcapBitDepth::SetContainer(pTW_CAPABILITY cap) {
    // Saved so that the index can be put back if the base class accepts a depth that the pixel
    // type does not allow.
    const DWORD remembered = m_CurEnum.CurrentIndex;
    const WORD p = PixelType();
    // Under the 24-bit flag the RGB list holds a single depth. A request for 8 would not be found
    // in {24}, so the list is replaced with the requested depth before the base class checks it,
    // and m_bRgbDepth8 remembers the choice for SetUpdatingData.
    if (Color24()) {
        m_bRgbDepth8 = 0;
        if (p == TWPT_RGB) {
            // The container's own item: the ONEVALUE item or the ENUMERATION's current one.
            TW_UINT16 type = 0xFFFF;
            WORD requested = 0;
            BYTE item[256] = {};
            TW_ENUMERATION header;
            if (cap->ConType == TWON_ENUMERATION && GetEnumerationHeader(cap, header) &&
                GetEnumerationItem(cap, item, header.CurrentIndex)) {
                type = header.ItemType;
                requested = ReadWord(item);
            } else if (cap->ConType == TWON_ONEVALUE && ContainerItemType(cap, type) && GetOneValueItem(cap, item)) {
                requested = ReadWord(item);
            }
            if (type == TWTY_UINT16 && (requested == 8 || requested == 24)) {
                m_bRgbDepth8 = requested == 8 ? 1 : 0;
                SetList(&requested, 1);
                m_CurEnum.NumItems = 1;
                m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
            }
        }
    }
    // An enumeration SET limits the list the application sees.
    if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    if (result != TWRC_SUCCESS) return result;
    const WORD depth = CurrentItem();
    bool suits;
    switch (p) {
    case TWPT_BW:
        suits = depth == 1;
        // The push runs CIcapPixeltype::SetUpdatingData, which, when compression follows the
        // pixels or the 24-bit flag is set, rebuilds this list as {4, 8} and selects 8 again.
        if (depth == 8) {
            // An 8-bit image of a black-and-white setting is a gray image.
            PushPixelType(TWPT_GRAY);
            suits = true;
        }
        break;
    case TWPT_GRAY:
    case TWPT_PALETTE: suits = depth == 4 || depth == 8; break;
    // Covers RGB and the types without a case of their own; 24 is accepted only with the flag.
    default: suits = depth == 8 || (depth == 24 && Color24()); break;
    }
    // The base class has already moved the current index by now, so the old index goes back before
    // the SET is refused, for example for depth 4 with RGB.
    if (!suits) {
        m_CurEnum.CurrentIndex = remembered;
        return TWRC_FAILURE;
    }
    // The current compression is not kept here: going from 8-bit to 4-bit gray takes JPEG off the
    // list, and TWCP_NONE becomes current.
    if (CompressionFollowsPixels()) g_IcapCompression.Reset(nullptr);
    return TWRC_SUCCESS;
}

void CIcapBitDepth::SetUpdatingData(void* value) {
    if (!value) return;
    WORD v = ReadWord(value);
    // The RGB list has just one depth under the flag, so the incoming value is turned into the one
    // in force: 8 becomes 24 unless the application asked for 8, and 24 becomes 8 if it did.
    if (Color24() && PixelType() == TWPT_RGB) {
        if (v == 8 && !m_bRgbDepth8)
            v = 24;
        else if (v == 24 && m_bRgbDepth8)
            v = 8;
    }
    SetEnumIndexByValue(m_CurEnum, m_List.wItems, v);
}

// Reads the current pixel type, so ICAP_PIXELTYPE has to be initialised first. Under the 24-bit
// flag a loaded 8 for RGB becomes 24, because the request for 8-bit RGB is cleared here and not
// carried over.
void CIcapBitDepth::InitCapability(void* value) {
    if (!value) return;
    WORD v = ReadWord(value);
    if (Color24()) {
        m_bRgbDepth8 = 0;
        if (v == 8 && PixelType() == TWPT_RGB) v = 24;
    }
    CEnumCapability::InitCapability(&v);
    m_bLimited = 0;
}

DWORD CIcapBitDepth::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    return FindValueInList(m_List.wItems, Count(), ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_BITDEPTHREDUCTION ----

CIcapBitdepthReduction::CIcapBitdepthReduction()
    : CEnumCapability(TWTY_UINT16, &model::kBitDepthReduction, &kInitialZero) {}

void CIcapBitdepthReduction::Reset(pTW_CAPABILITY cap) {
    // Drops the limit set by an enumeration SET. No other capability here is rebuilt from this
    // one, so nothing else has to follow.
    m_bLimited = 0;
    CEnumCapability::Reset(cap);
}

TW_UINT16 CIcapBitdepthReduction::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    return CEnumCapability::SetContainer(cap);
}

void CIcapBitdepthReduction::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bLimited = 0;
}

DWORD CIcapBitdepthReduction::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    return FindValueInList(m_List.wItems, Count(), ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- the ONEVALUE-only enumerations ----

TW_UINT16 COneValueSetEnumCapability::SetContainer(pTW_CAPABILITY cap) {
    // Refuses enumerations, so an application can choose among the items but cannot narrow the
    // list.
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    return SetFromOneValue(cap, m_CurEnum, m_List.wItems);
}

CIcapPixelFlavor::CIcapPixelFlavor()
    : COneValueSetEnumCapability(TWTY_UINT16, &model::kPixelFlavor, &kInitialZero) {}

CIcapPixelFlavorCodes::CIcapPixelFlavorCodes()
    : COneValueSetEnumCapability(TWTY_UINT16, &model::kPixelFlavorCodes, &kInitialZero) {}

CIcapBitOrder::CIcapBitOrder() : COneValueSetEnumCapability(TWTY_UINT16, &model::kBitOrder, &kInitialMsbFirst) {}

CIcapBitOrderCodes::CIcapBitOrderCodes()
    : COneValueSetEnumCapability(TWTY_UINT16, &model::g_BitOrderCodesInitial, &kInitialMsbFirst) {
    // Loaded from the load list; Reset and the escapes reload from the default list.
    m_pModelList = &model::g_BitOrderCodesDefault;
}

// Kind 1 replaces the default list and kind 2 the initial one, each with the single word read from
// out. Both lists are shared model data, not members. The reload uses the default list for either
// kind. The result is 1 even for a null pointer or another kind, so it does not tell the caller
// whether anything changed.
DWORD CIcapBitOrderCodes::Escape(DWORD kind, void* out) {
    if (!out || (kind != 1 && kind != 2)) return 1;
    const WORD value = ReadWord(out);
    MODEL_ITEMLIST& list = kind == 1 ? model::g_BitOrderCodesDefault : model::g_BitOrderCodesInitial;
    list = MODEL_ITEMLIST{1, {value}};
    ReloadList(&model::g_BitOrderCodesDefault);
    return 1;
}

CIcapPlanarChunky::CIcapPlanarChunky() : CEnumCapability(TWTY_UINT16, &model::kPlanarChunky, &kInitialPlanar) {}

CIcapThreshold::CIcapThreshold() : CRangeCapability(TWTY_FIX32, &model::kThreshold) {}

// ---- ICAP_CCITTKFACTOR, ICAP_TIMEFILL ----

CIcapCcittKFactor::CIcapCcittKFactor() : COneValueCapability(TWTY_UINT16, &model::kCcittKFactor) {}

void CIcapCcittKFactor::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Answered from the model constant, because the current value may have been changed by a SET.
    if (msg == MSG_GETDEFAULT) {
        g_ReturnCode = TWRC_SUCCESS;
        BuildOneValue(cap, TWTY_UINT16, model::kCcittKFactor);
        return;
    }
    COneValueCapability::CapsOperation(msg, cap);
}

void CIcapCcittKFactor::Reset(pTW_CAPABILITY cap) {
    SetCurrent(model::kCcittKFactor);
    // Built after SetCurrent so that the answer carries the restored value; without a container
    // only the value is restored.
    if (cap) BuildOneValue(cap, TWTY_UINT16, m_dwCurrent);
}

CIcapTimeFill::CIcapTimeFill() : COneValueCapability(TWTY_UINT16, &model::kTimeFill) {}

void CIcapTimeFill::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // The default query is passed on as a query for the current value, unlike ICAP_CCITTKFACTOR,
    // which answers with its model constant.
    if (msg == MSG_GETDEFAULT) msg = MSG_GETCURRENT;
    COneValueCapability::CapsOperation(msg, cap);
}

void CIcapTimeFill::Reset(pTW_CAPABILITY cap) {
    SetCurrent(model::kTimeFill);
    if (cap) BuildOneValue(cap, TWTY_UINT16, m_dwCurrent);
}

// ---- ICAP_JPEGQUALITY ----

CIcapJpegQuality::CIcapJpegQuality() : CCapability(kKindRange) {
    // Both range headers carry the signed 16-bit type, while the working values live in m_Range as
    // SHORTs.
    m_CurRange.ItemType = m_DefRange.ItemType = TWTY_INT16;
    LoadTable();
}

void CIcapJpegQuality::LoadTable() {
    // The model table holds wider fields, so each is narrowed to SHORT. The constructor and Reset
    // both load from here, which also undoes an earlier SET.
    const MODEL_RANGE& r = model::kJpegQuality;
    m_Range = ShortRangeBlock{static_cast<SHORT>(r.dMin), static_cast<SHORT>(r.dMax), static_cast<SHORT>(r.dStep),
                              static_cast<SHORT>(r.dDefault), static_cast<SHORT>(r.dCurrent)};
}

// Turns the TWAIN quality words into numbers. The words are negative, so they cannot collide with
// ordinary quality values, which pass through unchanged. The flag swaps the two ends: low is 50
// and high 90 with it, the reverse without it; medium is 75 in both cases.
SHORT CIcapJpegQuality::MapQuality(SHORT value) {
    const bool lowIs50 = HasComplianceFlag(kComplianceJpegQualityLowHigh);
    switch (value) {
    case TWJQ_LOW: return lowIs50 ? 50 : 90;
    case TWJQ_MEDIUM: return 75;
    case TWJQ_HIGH: return lowIs50 ? 90 : 50;
    default: return value;
    }
}

void CIcapJpegQuality::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
        BuildRangeFromShorts(cap, TWTY_INT16, m_Range.nMin, m_Range.nMax, m_Range.nStep, m_Range.nDefault,
                             m_Range.nCurrent);
        break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_INT16, static_cast<WORD>(m_Range.nCurrent)); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_INT16, static_cast<WORD>(m_Range.nDefault)); break;
    case MSG_SET:
        if (CheckContainerItemType(cap, TWTY_INT16) != TWRC_SUCCESS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
            break;
        }
        // SetContainer sets the condition code itself; only the return code is stored here.
        g_ReturnCode = SetContainer(cap);
        break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

TW_UINT16 CIcapJpegQuality::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        LONG raw = 0;
        if (!GetOneValueInteger(cap, raw)) {
            g_ConditionCode = TWCC_BADVALUE;
            return TWRC_CHECKSTATUS;
        }
        // Narrowed to 16 bits so that the negative quality words compare correctly: 65533 becomes
        // -3, which is TWJQ_LOW.
        const SHORT word = static_cast<SHORT>(raw);
        // This word has no number in MapQuality, so it is refused before the current value is
        // touched.
        if (word == TWJQ_UNKNOWN) {
            g_ConditionCode = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        const int v = MapQuality(word);
        // Clamps to the working range, then rounds down to a multiple of the step; the test on
        // nStep avoids a division by zero. With a step of 5, a request of 73 within the range
        // stores 70 and returns TWRC_CHECKSTATUS, so the application knows its value was adjusted.
        int b = v < m_Range.nMin ? m_Range.nMin : (v > m_Range.nMax ? m_Range.nMax : v);
        if (m_Range.nStep > 0) b = (b / m_Range.nStep) * m_Range.nStep;
        m_Range.nCurrent = static_cast<SHORT>(b);
        if (b != v) {
            g_ConditionCode = TWCC_BADVALUE;
            return TWRC_CHECKSTATUS;
        }
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_RANGE) {
        // The range check works on a copy whose quality words are mapped to values.
        DWORD raw[5];
        {
            const BYTE* p = cap->hContainer ? static_cast<const BYTE*>(GlobalLock(cap->hContainer)) : nullptr;
            // TW_RANGE is a 2-byte item type followed by five 4-byte fields, so the size is
            // checked before those fields are copied from offset 2. The lock is released on the
            // failure path as well.
            if (!p || GlobalSize(cap->hContainer) < sizeof(TW_RANGE)) {
                if (p) GlobalUnlock(cap->hContainer);
                g_ConditionCode = TWCC_BADVALUE;
                return TWRC_CHECKSTATUS;
            }
            std::memcpy(raw, p + 2, sizeof(raw));
            GlobalUnlock(cap->hContainer);
        }
        // The request is rewritten in a block of its own so that the application's container stays
        // as it was sent. This function owns the copy and frees it on each path after the
        // allocation.
        HGLOBAL copy = GlobalAlloc(GHND, sizeof(TW_RANGE));
        BYTE* q = copy ? static_cast<BYTE*>(GlobalLock(copy)) : nullptr;
        if (!q) {
            if (copy) GlobalFree(copy);
            g_ConditionCode = TWCC_LOWMEMORY;
            return TWRC_FAILURE;
        }
        const WORD itemType = TWTY_INT16;
        std::memcpy(q, &itemType, 2);
        for (int i = 0; i < 5; ++i) {
            // Only the low 16 bits of each field count. They are sign-extended before mapping, so
            // 0xFFFF is read as -1 (TWJQ_HIGH) and becomes 90 or 50.
            const DWORD mapped = static_cast<DWORD>(static_cast<LONG>(MapQuality(static_cast<SHORT>(raw[i] & 0xFFFF))));
            std::memcpy(q + 2 + 4 * i, &mapped, 4);
        }
        GlobalUnlock(copy);
        TW_CAPABILITY request{cap->Cap, TWON_RANGE, copy};
        // The limits come from the model table and not from m_Range, which earlier SETs may have
        // changed.
        const MODEL_RANGE& r = model::kJpegQuality;
        const ShortRangeBlock limit{static_cast<SHORT>(r.dMin), static_cast<SHORT>(r.dMax),
                                    static_cast<SHORT>(r.dStep), static_cast<SHORT>(r.dDefault),
                                    static_cast<SHORT>(r.dCurrent)};
        const TW_UINT16 result = RangeSetShort(&request, limit, m_Range);
        GlobalFree(copy);
        // RangeSetShort's result is kept, but the condition code is set here to match it: a bad
        // operation for a failure, a bad value for an adjusted request.
        if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
        if (result == TWRC_CHECKSTATUS) g_ConditionCode = TWCC_BADVALUE;
        return result;
    }
    g_ConditionCode = TWCC_CAPBADOPERATION;
    return TWRC_FAILURE;
}

void CIcapJpegQuality::Reset(pTW_CAPABILITY cap) {
    LoadTable();
    if (!cap) return;
    // The values are restored even without a container. With one, the compliance flag decides
    // whether the answer is a ONEVALUE or the whole range.
    if (HasComplianceFlag(kComplianceResetOneValue))
        BuildOneValue(cap, TWTY_INT16, static_cast<WORD>(m_Range.nCurrent));
    else
        BuildRangeFromShorts(cap, TWTY_INT16, m_Range.nMin, m_Range.nMax, m_Range.nStep, m_Range.nDefault,
                             m_Range.nCurrent);
}

void CIcapJpegQuality::GetSettingData(void* value) {
    // Copies exactly two bytes, so the caller's buffer must hold a SHORT.
    if (value) std::memcpy(value, &m_Range.nCurrent, sizeof(SHORT));
}

void CIcapJpegQuality::SetUpdatingData(void* value) {
    // Stores the number as it comes, with no word mapping, clamping or stepping, so callers must
    // pass a final quality value.
    if (value) std::memcpy(&m_Range.nCurrent, value, sizeof(SHORT));
}

// There is no limit or set-by-application mark to clear here, so loading a value is the same as
// updating it.
void CIcapJpegQuality::InitCapability(void* value) { SetUpdatingData(value); }

}  // namespace vq
