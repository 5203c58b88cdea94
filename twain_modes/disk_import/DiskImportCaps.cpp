// Capability negotiation of the disk-import mode: the values the core keeps, the import
// settings, and the fixed answers. Every handler returns the condition it raised; the
// dispatcher stores it and answers TWRC_FAILURE.
#include <algorithm>
#include <initializer_list>

#include "CapContainers.h"
#include "DiskImportCore.h"

namespace CDiskImport {
namespace {

constexpr TW_UINT16 kAnyContainer = 0xFFFF;  // TWON_DONTCARE16

bool OneOf(TW_UINT16 conType, std::initializer_list<TW_UINT16> accepted) {
    return std::find(accepted.begin(), accepted.end(), conType) != accepted.end();
}
// Zero and the wildcard count as no preference, so the handler picks the shape. In a set they pass
// this test too, but ReadOneValueUInt32 then insists on a real one-value and raises
// TWCC_BADPROTOCOL.
bool GetOrOneValue(TW_UINT16 conType) { return OneOf(conType, {0, TWON_ONEVALUE, kAnyContainer}); }
bool GetOrEnumeration(TW_UINT16 conType) { return OneOf(conType, {0, TWON_ENUMERATION, kAnyContainer}); }

// Turns the builder's 1 or 0 into a condition code. Both current and def are positions in values,
// not values themselves.
TW_UINT16 Enumeration(pTW_CAPABILITY cap, TW_UINT16 type, const std::vector<TW_UINT32>& values, TW_UINT32 current,
                      TW_UINT32 def) {
    return BuildEnumeration(cap, type, values, current, def) ? TWCC_SUCCESS : TWCC_LOWMEMORY;
}
// The builder's return code can be dropped because cc stays 0, which is TWCC_SUCCESS, unless the
// builder stores a failure in it.
TW_UINT16 OneItem(pTW_CAPABILITY cap, TW_UINT16 type, TW_UINT32 value) {
    TW_UINT16 cc = 0;
    BuildOneItemEnumeration(cap, type, value, &cc);
    return cc;
}
TW_UINT16 OneString(pTW_CAPABILITY cap, TW_UINT16 type, const std::string& text) {
    TW_UINT16 cc = 0;
    BuildOneItemStringEnumeration(cap, type, text, &cc);
    return cc;
}
TW_UINT16 OneFix32(pTW_CAPABILITY cap, double value) {
    TW_UINT16 cc = 0;
    // The builder stores a condition only when the lock fails. After a failed allocation cc is
    // still 0, which would pass for success, so low memory is put in its place.
    if (!BuildOneValueFix32(cap, value, &cc)) return cc ? cc : TWCC_LOWMEMORY;
    return TWCC_SUCCESS;
}
// Packs a number for a range field: 300 has no fraction and gives 0x0000012C, while 8.5 gives
// 0x80000008.
TW_UINT32 Fix(double value) { return Fix32Word(DoubleToFix32(value)); }

// How a list handler departs from the common pattern.
enum class ListKind {
    Plain,        // ICAP_UNITS, ICAP_ORIENTATION, ICAP_SUPPORTEDSIZES: MSG_GET with a one-value gives one item
    AnyValue,     // ICAP_PIXELTYPE, ICAP_FILTER, ICAP_BITDEPTH: MSG_SET takes a one-value and any value
    // MSG_GETCURRENT answers with the whole list as MSG_GET does, a one-value request gets the
    // current item, and a set must name a listed value.
    CacheMode,    // ICAP_EXT_CACHEMODE
    // Like CacheMode, except that asking for the list in a one-value is refused.
    ImportAction  // after-import action, error mode
};

// One row drives ListHandler for one capability. The last field is a pointer to member, so the
// static table names which field of the core to use without being tied to a core object.
struct ListSpec {
    TW_UINT16 cap;
    ListKind kind;
    // A value, not an index: default and reset requests answer with it directly, and reset stores
    // it.
    TW_UINT32 def;
    std::vector<TW_UINT32> values;
    TW_UINT32 CCore::*value;
};

// Built on the first call and kept for the life of the module. The order of the values is the
// order the caller sees, and current indexes count along it: for ICAP_SUPPORTEDSIZES, size 3 is
// index 0 and size 0 is index 13. A new row here takes its capability away from the switch in
// DispatchCapability, which is reached only when no row matches.
const std::vector<ListSpec>& ListSpecs() {
    static const std::vector<ListSpec> specs = {
        {ICAP_PIXELTYPE, ListKind::AnyValue, 2, {1, 2}, &CCore::m_pixelType},
        {ICAP_UNITS, ListKind::Plain, 0, {0, 1, 5}, &CCore::m_units},
        {ICAP_FILTER, ListKind::AnyValue, 1, {0, 1, 2, 3}, &CCore::m_filter},
        {ICAP_ORIENTATION, ListKind::Plain, 0, {0, 3}, &CCore::m_orientation},
        {ICAP_SUPPORTEDSIZES,
         ListKind::Plain,
         3,
         {3, 4, 10, 1, 5, 13, 29, 2, 7, 39, 15, 16, 53, 0},
         &CCore::m_supportedSizes},
        {ICAP_BITDEPTH, ListKind::AnyValue, 24, {8, 24}, &CCore::m_bitDepth},
        {ICAP_EXT_CACHEMODE, ListKind::CacheMode, 2, {0, 1, 2, 3, 4}, &CCore::m_cacheMode},
        {CAP_EXT_DISKIMPORT_AFTERIMPORT, ListKind::ImportAction, 0, {0, 1, 2, 3}, &CCore::m_afterImport},
        {CAP_EXT_DISKIMPORT_ERRORMODE, ListKind::ImportAction, 0, {0, 1, 2, 3}, &CCore::m_errorMode},
    };
    return specs;
}

// The pointer leads into the static table and stays valid. Null is the normal result for a
// capability that is not a list, and the dispatcher uses it to choose the route.
const ListSpec* FindListSpec(TW_UINT16 cap) {
    for (const ListSpec& s : ListSpecs())
        if (s.cap == cap) return &s;
    return nullptr;
}

// A fixed answer to MSG_GET.
enum class AnswerKind { Enumeration, Array, OneValueFix32, String };
// The kind decides which fields count: values with the two indexes for lists, fix for a
// fixed-point one-value, text for a string. The rest are fillers.
struct FixedAnswer {
    TW_UINT16 cap;
    AnswerKind kind;
    TW_UINT16 itemType;
    std::vector<TW_UINT32> values;
    // Positions in values. CAP_DEVICEONLINE lists {1, 0} with current 0 and def 1, so it reports 1
    // as current and 0 as default. A list of one value ignores both.
    TW_UINT32 current, def;
    double fix;
    const char* text;
};

const std::vector<FixedAnswer>& FixedAnswers() {
    static const std::vector<FixedAnswer> answers = {
        {CAP_PAPERDETECTABLE, AnswerKind::Enumeration, TWTY_BOOL, {1, 0}, 0, 0, 0, nullptr},
        {CAP_DEVICEONLINE, AnswerKind::Enumeration, TWTY_BOOL, {1, 0}, 0, 1, 0, nullptr},
        {CAP_SERIALNUMBER, AnswerKind::String, TWTY_STR255, {}, 0, 0, 0, "000001"},
        {CAP_FEEDERALIGNMENT, AnswerKind::Enumeration, TWTY_UINT16, {2}, 0, 0, 0, nullptr},
        {ICAP_PHYSICALWIDTH, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 8.5, nullptr},
        {ICAP_PHYSICALHEIGHT, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 14, nullptr},
        {ICAP_XNATIVERESOLUTION, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 600, nullptr},
        {ICAP_YNATIVERESOLUTION, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 600, nullptr},
        {ICAP_MAXFRAMES, AnswerKind::Enumeration, TWTY_UINT16, {1}, 0, 0, 0, nullptr},
        {ICAP_EXTIMAGEINFO, AnswerKind::Enumeration, TWTY_BOOL, {1, 0}, 0, 0, 0, nullptr},
        {ICAP_MINIMUMHEIGHT, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 1, nullptr},
        {ICAP_MINIMUMWIDTH, AnswerKind::OneValueFix32, TWTY_FIX32, {}, 0, 0, 1, nullptr},
        {CAP_EXT_DUALSIDE, AnswerKind::Enumeration, TWTY_BOOL, {1}, 0, 0, 0, nullptr},
        {CAP_EXT_OUTERRORMSG2, AnswerKind::Enumeration, TWTY_UINT16, {0}, 0, 0, 0, nullptr},
    };
    return answers;
}

// A path setting loses one trailing separator.
std::string PathSetting(std::string text) {
    if (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

}  // namespace

// The list is sent exactly as it stands, in this order and with its repeats (0x0101 and 0x112B
// occur twice). It is separate from the handler tables: adding a code here announces it but gives
// it no handler, and a new handler is not announced until its code is added.
const std::vector<TW_UINT32>& SupportedCapabilities() {
    static const std::vector<TW_UINT32> caps = {
        0x0001, 0x0100, 0x0101, 0x0101, 0x0102, 0x1002, 0x1003, 0x1007, 0x100B, 0x1009, 0x1008, 0x100A, 0x100D,
        0x1012, 0x1013, 0x1024, 0x1112, 0x1111, 0x1118, 0x1119, 0x1116, 0x1117, 0x1122, 0x112B, 0x112C, 0x111C,
        0x111F, 0x1120, 0x1101, 0x1103, 0x1123, 0x1109, 0x1124, 0x1125, 0x1104, 0x1110, 0x1121, 0x1114, 0x111A,
        0x1005, 0x1006, 0x1108, 0x100E, 0x100F, 0x111D, 0x1014, 0x1015, 0x1010, 0x1017, 0x101E, 0x101D, 0x110C,
        0x110E, 0x1126, 0x1127, 0x1128, 0x112F, 0x1130, 0x1131, 0x1136, 0x1106, 0x112B, 0x1148, 0x1150, 0x1153,
        0x102D, 0x102E, 0x1134, 0x110A, 0x1113, 0x1030, 0x1152, 0x115E, 0x8001, 0x8002, 0x8003, 0x8005, 0x800A,
        0x8032, 0x80D0, 0x80D1, 0x80D2, 0x80D4, 0x80F1, 0x80F2, 0x80F3, 0x80F4, 0x80F5, 0x80F6, 0x80F7, 0x80F8,
        0x80FB, 0x80FC, 0x80FF, 0x8102, 0x8104, 0x8105, 0x8111, 0x8112, 0x8113, 0x9001, 0xA00F, 0xA0A1, 0xA0A3,
        0xA0A4, 0xA0A5, 0xA0A6, 0xA0A7, 0xA0A9, 0xA0AA, 0xA0AB, 0xA0AD, 0xA0AE, 0xA0AF, 0x80D7, 0x80D8, 0x80FD,
        0x80D9, 0x80DA, 0x80DB, 0x80FE, 0x8119};
    return caps;
}

// Handlers return a condition, and this is the one place that turns it into a return code. The
// list table is asked first, then the switch, and what neither knows goes to StoreValue or
// AnswerFixed by message.
TW_UINT16 CCore::DispatchCapability(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    TW_UINT16 cc = TWCC_SUCCESS;
    if (!cap) {
        cc = TWCC_BADPROTOCOL;
    } else if (FindListSpec(cap->Cap)) {
        cc = ListHandler(cap, MSG);
    } else {
        switch (cap->Cap) {
            case CAP_FEEDERLOADED: cc = FeederLoaded(cap, MSG); break;
            case CAP_DUPLEX: cc = Duplex(cap, MSG); break;
            case CAP_DUPLEXENABLED: cc = DuplexEnabled(cap, MSG); break;
            case ICAP_XRESOLUTION:
            case ICAP_YRESOLUTION: cc = Resolution(cap, MSG); break;
            case ICAP_EXT_PAPERWIDTH:
            // The paper size and the long-page size share one field per direction, so setting
            // either capability changes what the other reports.
            case ICAP_EXT_LONGPAGEWIDTH: cc = PaperSize(cap, MSG, &m_paperWidth); break;
            case ICAP_EXT_PAPERLENGTH:
            case ICAP_EXT_LONGPAGELENGTH: cc = PaperSize(cap, MSG, &m_paperLength); break;
            case ICAP_EXT_BACKGROUNDCOLOR: cc = BackgroundColor(cap, MSG); break;
            case CAP_EXT_FEEDSIDEORDER: cc = FeedSideOrder(cap, MSG); break;
            case CAP_EXT_DISKIMPORT_FIXEDLIST: cc = FixedList(cap, MSG); break;
            case CAP_EXT_DISKIMPORT_PATH:
            case CAP_EXT_DISKIMPORT_PATH2:
            case CAP_EXT_DISKIMPORT_FILETYPES:
            case CAP_EXT_DISKIMPORT_ENDMARK:
            case CAP_EXT_DISKIMPORT_WAITTIME:
            case CAP_EXT_DISKIMPORT_SHEETLIMIT:
            case CAP_EXT_DISKIMPORT_RENAMEAFFIX:
            case CAP_EXT_DISKIMPORT_SUBFOLDERS:
            case CAP_EXT_DISKIMPORT_WATCHFOLDER:
            case CAP_EXT_DISKIMPORT_MOVEFOLDER:
            case CAP_EXT_DISKIMPORT_EXCEPTIONFOLDER:
            case CAP_EXT_DISKIMPORT_LOGFOLDER: cc = ImportSetting(cap, MSG); break;
            // The message alone splits the remaining capabilities: set and reset go to StoreValue,
            // everything else to AnswerFixed. A capability may therefore accept a set and still
            // refuse to be read.
            default: cc = (MSG == MSG_SET || MSG == MSG_RESET) ? StoreValue(cap) : AnswerFixed(cap, MSG); break;
        }
    }
    if (cc == TWCC_SUCCESS) return TWRC_SUCCESS;
    // Written only on failure, so a later success does not wipe a condition that the application
    // has yet to fetch.
    m_conditionCode = cc;
    return TWRC_FAILURE;
}

TW_UINT16 CCore::ListHandler(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    // The row is used without a null test, because the dispatcher calls this handler only after
    // FindListSpec has found one.
    const ListSpec& spec = *FindListSpec(cap->Cap);
    // A reference into the core, so the assignments below change the setting itself.
    TW_UINT32& value = this->*spec.value;
    const TW_UINT16 conType = cap->ConType;
    const bool fullAnswer =
        MSG == MSG_GET ||
        (MSG == MSG_GETCURRENT && (spec.kind == ListKind::CacheMode || spec.kind == ListKind::ImportAction));
    if (fullAnswer) {
        if (GetOrEnumeration(conType)) {
            const auto at = std::find(spec.values.begin(), spec.values.end(), value);
            // AnyValue capabilities can hold a number outside their list, and then index 0 is
            // reported. A bit depth of 24 gives index 1 of {8, 24}; a stored 12 gives index 0.
            const TW_UINT32 index = at == spec.values.end() ? 0 : static_cast<TW_UINT32>(at - spec.values.begin());
            return Enumeration(cap, TWTY_UINT16, spec.values, index, 0);
        }
        if (conType == TWON_ONEVALUE && (spec.kind == ListKind::Plain || spec.kind == ListKind::CacheMode))
            return OneItem(cap, TWTY_UINT16, value);
        return TWCC_CAPUNSUPPORTED;
    }
    switch (MSG) {
        case MSG_GETCURRENT:
            if (!GetOrOneValue(conType)) return TWCC_CAPUNSUPPORTED;
            return OneItem(cap, TWTY_UINT16, value);
        case MSG_GETDEFAULT:
        case MSG_RESET: {
            if (!GetOrOneValue(conType)) return TWCC_CAPUNSUPPORTED;
            // The answer is built before the value changes, but the reset takes effect even when
            // building fails, and the failure is still returned.
            const TW_UINT16 cc = OneItem(cap, TWTY_UINT16, spec.def);
            if (MSG == MSG_RESET) value = spec.def;
            return cc;
        }
        case MSG_SET: {
            // Container tests come before the read so that these kinds answer TWCC_CAPUNSUPPORTED.
            // Plain lists have no test here, and a wrong container reaches the reader, which
            // raises TWCC_BADPROTOCOL.
            if (spec.kind == ListKind::AnyValue && conType != TWON_ONEVALUE) return TWCC_CAPUNSUPPORTED;
            if ((spec.kind == ListKind::CacheMode || spec.kind == ListKind::ImportAction) && !GetOrOneValue(conType))
                return TWCC_CAPUNSUPPORTED;
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            // An unreadable container changes nothing.
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            if (spec.kind == ListKind::AnyValue) {
                value = v;
                return TWCC_SUCCESS;
            }
            // ICAP_ORIENTATION lists {0, 3}, so a 1 is refused here and the former value stays.
            if (std::find(spec.values.begin(), spec.values.end(), v) == spec.values.end()) return TWCC_BADVALUE;
            value = v;
            return TWCC_SUCCESS;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

// The answer is a constant 1; neither the import folder nor any state of the core is consulted.
TW_UINT16 CCore::FeederLoaded(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) return TWCC_CAPBADOPERATION;
    if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
    return OneItem(cap, TWTY_BOOL, 1);
}

TW_UINT16 CCore::Duplex(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    // Refreshed from the mode on each call, before the message is checked, so the field follows
    // the mode even when the request is then refused.
    m_duplex = m_scannerId == kModeDuplex ? 1 : 0;
    if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) return TWCC_CAPBADOPERATION;
    if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
    return OneItem(cap, TWTY_UINT16, m_duplex);
}

TW_UINT16 CCore::DuplexEnabled(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    const bool duplexMode = m_scannerId == kModeDuplex;
    switch (MSG) {
        case MSG_GET:
            if (GetOrEnumeration(cap->ConType)) {
                // The list is {1, 0}, so the index runs opposite to the flag: enabled is index 0
                // and disabled is index 1. The default index 1 therefore means disabled, which
                // agrees with the answer to MSG_GETDEFAULT.
                if (duplexMode) return Enumeration(cap, TWTY_BOOL, {1, 0}, m_duplexEnabled ? 0 : 1, 1);
                return Enumeration(cap, TWTY_BOOL, {0}, 0, 0);
            }
            if (cap->ConType == TWON_ONEVALUE) return OneItem(cap, TWTY_BOOL, m_duplexEnabled);
            return TWCC_CAPUNSUPPORTED;
        // The current, default and reset requests do not look at the container type, unlike
        // MSG_GET above.
        case MSG_GETCURRENT: return OneItem(cap, TWTY_BOOL, m_duplexEnabled);
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (MSG == MSG_RESET) m_duplexEnabled = 0;
            return OneItem(cap, TWTY_BOOL, 0);
        case MSG_SET: {
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            // Switching off is accepted in either mode. Switching on needs the duplex mode, and
            // any non-zero value is stored as 1, which keeps the index calculation above valid.
            if (v == 0) {
                m_duplexEnabled = 0;
                return TWCC_SUCCESS;
            }
            if (!duplexMode) return TWCC_BADVALUE;
            m_duplexEnabled = 1;
            return TWCC_SUCCESS;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

// Both axes share m_resolution, so setting the horizontal resolution also changes the vertical one
// and the other way round.
TW_UINT16 CCore::Resolution(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    switch (MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
            // With no stated preference the answer is a range from 50 to 400 in steps of 1 with
            // default 300; only an explicit one-value request gets the bare number.
            if (OneOf(cap->ConType, {0, TWON_RANGE, kAnyContainer}))
                return BuildRange(cap, TWTY_FIX32, Fix(50), Fix(400), Fix(1), Fix(300), Fix(m_resolution))
                           ? TWCC_SUCCESS
                           : TWCC_LOWMEMORY;
            if (cap->ConType == TWON_ONEVALUE) return OneFix32(cap, m_resolution);
            return TWCC_CAPUNSUPPORTED;
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            if (MSG == MSG_RESET) m_resolution = 300;
            return OneFix32(cap, 300);
        case MSG_SET: {
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            // The 32-bit item holds a TW_FIX32, not an integer: the word 0x0000012C splits into
            // Whole 300 and Frac 0 and becomes 300.0.
            m_resolution = Fix32ToDouble(WordFix32(v));
            return TWCC_SUCCESS;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

// The dispatcher chooses the field by passing its address, width or length, so one handler serves
// both. Zero is the default, and a reset stores it.
TW_UINT16 CCore::PaperSize(pTW_CAPABILITY cap, TW_UINT16 MSG, double* value) {
    switch (MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            return OneFix32(cap, *value);
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            if (MSG == MSG_RESET) *value = 0;
            return OneFix32(cap, 0);
        case MSG_SET: {
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            *value = Fix32ToDouble(WordFix32(v));
            return TWCC_SUCCESS;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

TW_UINT16 CCore::BackgroundColor(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    switch (MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            return OneItem(cap, TWTY_UINT16, m_backgroundColor);
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            if (MSG == MSG_RESET) m_backgroundColor = 32;
            return OneItem(cap, TWTY_UINT16, 32);
        case MSG_SET: {
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            // Only these two numbers are stored, so the 16-bit answers above carry the value
            // without loss.
            if (v != 16 && v != 32) return TWCC_BADVALUE;
            m_backgroundColor = v;
            return TWCC_SUCCESS;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

TW_UINT16 CCore::FeedSideOrder(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    const bool duplexMode = m_scannerId == kModeDuplex;
    // Runs ahead of every message, so a 2 stored in duplex mode is dropped by the first request
    // after the mode has changed, even a plain get.
    if (!duplexMode) m_feedSideOrder = 0;
    switch (MSG) {
        case MSG_GET:
            if (!GetOrEnumeration(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            // The value 2 sits at index 1 of {0, 2}, so the stored value has to be translated and
            // cannot serve as the index.
            if (duplexMode) return Enumeration(cap, TWTY_UINT16, {0, 2}, m_feedSideOrder == 2 ? 1 : 0, 0);
            return Enumeration(cap, TWTY_UINT16, {0}, 0, 0);
        case MSG_GETCURRENT: return OneItem(cap, TWTY_UINT16, m_feedSideOrder);
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (MSG == MSG_RESET) m_feedSideOrder = 0;
            return OneItem(cap, TWTY_UINT16, 0);
        case MSG_SET: {
            if (!GetOrOneValue(cap->ConType)) return TWCC_CAPUNSUPPORTED;
            TW_UINT32 v = 0;
            TW_UINT16 cc = 0;
            if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
            // Zero is accepted in either mode, 2 only in duplex mode; anything else leaves the
            // setting as it was.
            if (v == 0 || (v == 2 && duplexMode)) {
                m_feedSideOrder = v;
                return TWCC_SUCCESS;
            }
            return TWCC_BADVALUE;
        }
        default: return TWCC_CAPBADOPERATION;
    }
}

// Read-only, and the one handler here that wants an array. The items go out in the order 2, 1, and
// the three get messages answer alike.
TW_UINT16 CCore::FixedList(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) return TWCC_CAPBADOPERATION;
    if (!OneOf(cap->ConType, {0, TWON_ARRAY, kAnyContainer})) return TWCC_CAPUNSUPPORTED;
    return BuildArray(cap, TWTY_UINT16, {2, 1}) ? TWCC_SUCCESS : TWCC_LOWMEMORY;
}

// The first switch sorts the capability into a text or a number. A non-null text pointer means a
// string setting with its answer type; a null one sends both the get and the set to the numeric
// switches.
TW_UINT16 CCore::ImportSetting(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    std::string* text = nullptr;
    TW_UINT16 textType = 0;
    TW_UINT16 numberType = TWTY_UINT16;
    switch (cap->Cap) {
        case CAP_EXT_DISKIMPORT_PATH:
        // Both path capabilities work on the same string, so the one set last wins for both.
        case CAP_EXT_DISKIMPORT_PATH2: { text = &m_importPath; textType = TWTY_STR255; break; }
        case CAP_EXT_DISKIMPORT_FILETYPES: { text = &m_fileTypes; textType = TWTY_STR64; break; }
        case CAP_EXT_DISKIMPORT_ENDMARK: { text = &m_endMarkName; textType = TWTY_STR64; break; }
        case CAP_EXT_DISKIMPORT_RENAMEAFFIX: { text = &m_renameAffix; textType = TWTY_STR32; break; }
        case CAP_EXT_DISKIMPORT_MOVEFOLDER: { text = &m_moveFolder; textType = TWTY_STR255; break; }
        case CAP_EXT_DISKIMPORT_EXCEPTIONFOLDER: { text = &m_exceptionFolder; textType = TWTY_STR255; break; }
        case CAP_EXT_DISKIMPORT_LOGFOLDER: { text = &m_logFolder; textType = TWTY_STR255; break; }
        case CAP_EXT_DISKIMPORT_SUBFOLDERS:
        case CAP_EXT_DISKIMPORT_WATCHFOLDER: numberType = TWTY_BOOL; break;
        default: break;
    }
    if (MSG == MSG_GET) {
        // textType limits the answer only: a TWTY_STR64 answer carries at most 65 characters. A
        // set is read by the string type its own container declares.
        if (text) return OneString(cap, textType, *text);
        switch (cap->Cap) {
            case CAP_EXT_DISKIMPORT_WAITTIME: return OneItem(cap, numberType, m_waitTime);
            case CAP_EXT_DISKIMPORT_SHEETLIMIT: return OneItem(cap, numberType, m_sheetLimit);
            case CAP_EXT_DISKIMPORT_SUBFOLDERS: return OneItem(cap, numberType, m_includeSubfolders);
            // The default stands for the watch-folder flag. A new numeric setting needs its own
            // case here and in the set switch below, or it would read and write the watch mode.
            default: return OneItem(cap, numberType, m_watchMode);
        }
    }
    if (MSG != MSG_SET) return TWCC_CAPBADOPERATION;
    TW_UINT16 cc = 0;
    if (text) {
        std::string value;
        if (ReadOneValueString(cap, &value, &cc) != TWRC_SUCCESS) return cc;
        // Three texts go through their own setters instead of being assigned through the pointer,
        // so any work those setters do is not bypassed.
        switch (cap->Cap) {
            case CAP_EXT_DISKIMPORT_FILETYPES: SetFileTypes(value); break;
            case CAP_EXT_DISKIMPORT_ENDMARK: SetEndMark(value); break;
            case CAP_EXT_DISKIMPORT_RENAMEAFFIX: SetRenameAffix(value); break;
            // The remaining texts are folders: "C:\in\" is stored as "C:\in", while a lone "\" is
            // kept.
            default: *text = PathSetting(value); break;
        }
        return TWCC_SUCCESS;
    }
    TW_UINT32 v = 0;
    if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
    switch (cap->Cap) {
        // Only the low 16 bits are kept, in line with the 16-bit answer: 65537 becomes 1.
        case CAP_EXT_DISKIMPORT_WAITTIME: m_waitTime = static_cast<TW_UINT16>(v); break;
        case CAP_EXT_DISKIMPORT_SHEETLIMIT: m_sheetLimit = static_cast<TW_UINT16>(v); break;
        case CAP_EXT_DISKIMPORT_SUBFOLDERS: m_includeSubfolders = v ? 1 : 0; break;
        default: m_watchMode = v ? 1 : 0; break;
    }
    return TWCC_SUCCESS;
}

// Serves set and reset alike, as the message is not passed in. It ends in one of three ways: a
// value is stored, an unreadable container is reported, or the request is accepted without effect.
TW_UINT16 CCore::StoreValue(pTW_CAPABILITY cap) {
    TW_UINT16 cc = 0;
    if (cap->Cap == ICAP_AUTOMATICDESKEW) {
        // The setting goes to 0 whatever was sent, and the container is not read, so even a
        // missing one succeeds.
        m_autoDeskew = 0;
        return TWCC_SUCCESS;
    }
    if (cap->Cap == ICAP_FRAMES) {
        TW_FRAME f;
        if (ReadOneValueFrame(cap, &f, &cc) != TWRC_SUCCESS) return cc;
        // The container gives four edges, while the core keeps an origin and a size. Left 1 and
        // Right 8.5 become left 1 and width 7.5, so left and top must be stored before the
        // differences are taken.
        m_frame.left = Fix32ToDouble(f.Left);
        m_frame.top = Fix32ToDouble(f.Top);
        m_frame.width = Fix32ToDouble(f.Right) - m_frame.left;
        m_frame.height = Fix32ToDouble(f.Bottom) - m_frame.top;
        return TWCC_SUCCESS;
    }
    // This switch decides which capabilities have their container read, and the next one where the
    // value goes. A new capability belongs in both: missing here it is accepted without effect,
    // missing below it would land in m_vertLineMask.
    switch (cap->Cap) {
        case CAP_XFERCOUNT:
        case ICAP_COMPRESSION:
        case ICAP_UNDEFINEDIMAGESIZE:
        case ICAP_AUTODISCARDBLANKPAGES:
        case ICAP_OVERSCAN:
        case ICAP_AUTOMATICBORDERDETECTION:
        case ICAP_JPEGQUALITY:
        case CAP_EXT_DOUBLEFEEDCONTROL:
        case ICAP_EXT_QTABLE:
        case ICAP_EXT_OVER_UNDER_CROP:
        case ICAP_EXT_OVER_UNDER_CROPSIZE:
        case ICAP_EXT_VELQ_STATE:
        case CAP_EXT_MULTIFEEDUI:
        case ICAP_EXT_CROPPRIORITY:
        case CAP_EXT_PREPICK:
        case CAP_EXT_PAPERPROTECTION:
        case ICAP_EXT_LENGTHDETECTION:
        case ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH:
        case CAP_EXT_VERTLINEMASK_ENABLED: break;
        default: return TWCC_SUCCESS;  // accepted without effect
    }
    TW_UINT32 v = 0;
    if (ReadOneValueUInt32(cap, &v, &cc) != TWRC_SUCCESS) return cc;
    const auto u16 = static_cast<TW_UINT16>(v);
    switch (cap->Cap) {
        // The low 16 bits are taken as signed, so 0xFFFF becomes -1, the count by which TWAIN asks
        // for all available images.
        case CAP_XFERCOUNT: m_xferCount = static_cast<TW_INT16>(v); break;
        case ICAP_COMPRESSION: m_compression = u16; break;
        case ICAP_UNDEFINEDIMAGESIZE: m_undefinedImageSize = v ? 1 : 0; break;
        case ICAP_AUTODISCARDBLANKPAGES: m_autoDiscardBlankPages = static_cast<TW_INT32>(v); break;
        case ICAP_OVERSCAN: m_overscan = u16; break;
        case ICAP_AUTOMATICBORDERDETECTION: m_autoBorderDetection = v ? 1 : 0; break;
        case ICAP_JPEGQUALITY: m_jpegQuality = u16; break;
        case CAP_EXT_DOUBLEFEEDCONTROL: m_doubleFeedControl = u16; break;
        case ICAP_EXT_QTABLE: m_qTable = u16; break;
        case ICAP_EXT_OVER_UNDER_CROP: m_overUnderCrop = u16; break;
        case ICAP_EXT_OVER_UNDER_CROPSIZE: m_overUnderCropSize = u16; break;
        case ICAP_EXT_VELQ_STATE: m_velqState = static_cast<TW_INT32>(v); break;
        case CAP_EXT_MULTIFEEDUI: m_multiFeedUi = v ? 1 : 0; break;
        case ICAP_EXT_CROPPRIORITY: m_cropPriority = u16; break;
        case CAP_EXT_PREPICK: m_prePick = u16; break;
        case CAP_EXT_PAPERPROTECTION: m_paperProtection = u16; break;
        case ICAP_EXT_LENGTHDETECTION:
            m_lengthDetection = u16;
            // Length detection switches border detection off. Setting it back to 0 does not switch
            // border detection on again; that takes a set of its own.
            if (u16) m_autoBorderDetection = 0;
            break;
        case ICAP_EXT_MULTIFEED_MODECHANGE_PAPERLENGTH: m_multiFeedModeChangePaperLength = static_cast<TW_INT32>(v); break;
        default: m_vertLineMask = u16; break;
    }
    return TWCC_SUCCESS;
}

TW_UINT16 CCore::AnswerFixed(pTW_CAPABILITY cap, TW_UINT16 MSG) {
    // Default and current requests for these capabilities are refused. The container type asked
    // for is not checked; the table alone decides the shape of the answer.
    if (MSG != MSG_GET) return TWCC_CAPUNSUPPORTED;
    if (cap->Cap == CAP_FEEDERENABLED) return Enumeration(cap, TWTY_BOOL, m_feederEnabledAnswer, 0, 0);
    // Both this and the feeder answer are tested ahead of the table because their lists come from
    // elsewhere, the core and SupportedCapabilities.
    if (cap->Cap == CAP_SUPPORTEDCAPS)
        return BuildArray(cap, TWTY_UINT16, SupportedCapabilities()) ? TWCC_SUCCESS : TWCC_LOWMEMORY;
    for (const FixedAnswer& a : FixedAnswers()) {
        if (a.cap != cap->Cap) continue;
        switch (a.kind) {
            case AnswerKind::Enumeration:
                // A single value goes out through the one-item builder, which leaves both indexes
                // at zero and accepts only integer and boolean types.
                if (a.values.size() == 1) return OneItem(cap, a.itemType, a.values[0]);
                return Enumeration(cap, a.itemType, a.values, a.current, a.def);
            case AnswerKind::Array: return BuildArray(cap, a.itemType, a.values) ? TWCC_SUCCESS : TWCC_LOWMEMORY;
            case AnswerKind::OneValueFix32: return OneFix32(cap, a.fix);
            // A String row must carry a non-null text, because it is turned into a std::string
            // here.
            case AnswerKind::String: return OneString(cap, a.itemType, a.text);
        }
    }
    // Reached when no row matches, which makes this the answer to a get for any capability the
    // dispatcher does not know.
    return TWCC_CAPUNSUPPORTED;
}

}  // namespace CDiskImport
