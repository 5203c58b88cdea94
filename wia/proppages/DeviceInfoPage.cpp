/*
 * Turns what the scanner reports about itself into the rows of a tree list. DialogProc takes its
 * page object from the property sheet page and lets Open run once, at WM_INITDIALOG. Open checks
 * that the device is usable, collects the inquiry, vital-product, EEPROM and firmware bytes in a
 * DeviceFacts, and hands them to BuildDeviceInfoList, which decodes them by scanner group and
 * model row. The builder patches its own copy with the model's fallback record, so the EEPROM dump
 * written afterwards still gets the vital-product bytes as read.
 */
#include "DeviceInfoPage.h"

#include <cstdio>
#include <cstring>

#include "Session.h"
#include "shell/shell.h"
#include "win32/files.h"

namespace proppages {
namespace {

// Device fields have a fixed width and need no terminator: the text is cut at the first NUL if
// there is one, and padding blanks stay.
std::string Text(const BYTE* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

// The vital-product page stores numbers high byte first: 0x02 0x58 reads as 600.
WORD Be16(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
DWORD Be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

bool InGroups(WORD g, std::initializer_list<WORD> groups) {
    for (WORD x : groups)
        if (x == g) return true;
    return false;
}

std::string YesNo(bool yes) { return LoadText(yes ? 2069 : 2070); }

std::string Unit(unsigned long v, UINT unitId) {
    char t[64];
    std::snprintf(t, sizeof t, "%lu %s", v, LoadText(unitId).c_str());
    return t;
}

std::string Number(unsigned long v) { return std::to_string(v) + " "; }

bool AllZero(const BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// The product name sits in inquiry bytes 16 to 31. After trimming blanks, the scan walks back over
// the closing run of lower-case letters and looks for 'i' in that run alone: "X100dim" gives true,
// while "X100i2" gives false because it ends in a digit and the run is empty.
bool HasOnBoardImageProcessor(const BYTE inquiry[kInquirySize]) {
    std::string product = Text(inquiry + 16, 16);
    while (!product.empty() && product.back() == ' ') product.pop_back();
    size_t start = product.size();
    while (start > 0 && product[start - 1] >= 'a' && product[start - 1] <= 'z') --start;
    return product.find('i', start) != std::string::npos;
}

// Does nothing unless the model row exists, carries kInfoFallback and points to a record.
void ApplyFallbackRecord(DeviceFacts& f) {
    const PROPPAGE_MODEL_INFO* info = ModelInfo(f.row);
    if (!info || !(info->flags & kInfoFallback) || !info->fallback) return;
    const BYTE* r = info->fallback;
    BYTE* v = f.vpd;
    // Groups 10 and 11 take the record over whatever the scanner reported; other groups take it
    // just for fields that came back as zeros.
    const bool replace = f.group == 10 || f.group == 11;
    // (record offset, page offset, length)
    struct Part {
        int from, to, n;
    };
    // Each part is tested by itself, so one reported field doesn't keep its neighbours from being
    // filled. Record bytes 7 to 12 are missing here because they are handled as a pair below.
    const Part parts[] = {{0, 28, 1}, {1, 32, 2}, {3, 34, 4}, {15, 90, 2}, {17, 92, 1}, {18, 94, 1}, {13, 88, 2}};
    for (const Part& p : parts)
        if (replace || AllZero(v + p.to, size_t(p.n))) std::memcpy(v + p.to, r + p.from, size_t(p.n));
    // Bytes 82 to 85 and 86 to 87 are filled together or not at all: if either range holds a
    // non-zero byte, both stay as reported.
    if (replace || (AllZero(v + 82, 4) && AllZero(v + 86, 2))) {
        std::memcpy(v + 82, r + 7, 4);
        std::memcpy(v + 86, r + 11, 2);
    }
}

void BuildDeviceInfoList(CTreeList& list, DeviceFacts f) {
    ApplyFallbackRecord(f);
    const WORD g = f.group;
    const BYTE* vpd = f.vpd;
    const PROPPAGE_MODEL* model = ModelRow(f.row);
    const PROPPAGE_MODEL_INFO* info = ModelInfo(f.row);
    // A model without an info row gets this empty one, so the flag tests below fail and the values
    // come from the scanner or their rows are left out.
    const PROPPAGE_MODEL_INFO none{};
    if (!info) info = &none;
    char t[128];

    list.AddColumn(2111, 150);  // "Support"
    list.AddColumn(2110, 200);  // "Function"

    // Standard information.
    list.AddRow(0, 2075, "");
    list.AddRow(0, 2000, Text(f.inquiry + 8, 8));
    list.AddRow(0, 2001, Text(f.inquiry + 16, 16));
    // Group 15 shows two firmware versions and groups 16, 17 and 20 one, each from a separate
    // read; if that read failed the rows are left out. Other groups use the revision in inquiry
    // bytes 32 to 35.
    if (g == 15) {
        if (f.firmwareRead) {
            list.AddRow(0, 3000, Text(f.firmware, 4));
            list.AddRow(0, 3001, Text(f.firmware + 4, 4));
        }
    } else if (InGroups(g, {16, 17, 20})) {
        if (f.firmwareRead) list.AddRow(0, 2002, Text(f.firmware, 4));
    } else {
        list.AddRow(0, 2002, Text(f.inquiry + 32, 4));
    }
    const BYTE* e = f.eeprom;
    const DWORD serial = (DWORD(e[100]) << 16) | (DWORD(e[101]) << 8) | e[102];
    // A zero in byte 97 or 98 means no date was stored, while byte 96 may be zero. Bytes 9, 5, 17
    // give "09/05/17". The result is a copy, so the buffer can be reused for the serial number.
    const auto date = [&] {
        if (e[97] == 0 || e[98] == 0) return std::string("Not Registed");
        std::snprintf(t, sizeof t, "%02d/%02d/%02d", e[96], e[97], e[98]);
        return std::string(t);
    };
    if (InGroups(g, {6, 9, 15})) {
        list.AddRow(0, 2100, date());
    } else if (InGroups(g, {13, 14, 16, 17, 19, 20})) {
        list.AddRow(0, 2100, date());
        std::snprintf(t, sizeof t, "%08d", int(serial));
        list.AddRow(0, 2101, serial ? std::string(t) : std::string("Not Defined"));
    } else {
        list.AddRow(0, 2100, "UNKNOWN");
    }
    if (g == 15) {
        // A 12-bit value: byte 34 gives the upper eight bits and the high half of byte 35 the
        // lower four. Bytes 0x08 0x00 give 128 MB.
        const unsigned memory = ((unsigned(vpd[34]) * 16) & 0xFFF) | (vpd[35] / 16);
        list.AddRow(0, 3003, std::to_string(memory) + " MB");
        list.AddRow(0, 3004, std::to_string(serial) + " ");
    }

    // Scanning area.
    list.AddRow(1, 2076, "");
    const int offsets[6] = {5, 7, 10, 12, 14, 16};
    for (int i = 0; i < 6; ++i) {
        // The model's table, when flagged, wins over the reported values for all six rows. The
        // order of offsets must match the text ids from 2003 up.
        const unsigned v = (info->flags & kInfoResolutions) ? info->resolutions[i] : Be16(vpd + offsets[i]);
        list.AddRow(1, UINT(2003 + i), Unit(v, 2073));
    }
    const bool window = (info->flags & kInfoWindowSize) != 0;
    list.AddRow(1, 2010, Unit(window ? info->windowWidth : Be32(vpd + 20), 2094));
    list.AddRow(1, 2011, Unit(window ? info->windowLength : Be32(vpd + 24), 2094));
    if (info->flags & kInfoPaperSize) {
        const UINT paper = info->maxPaperSize == 1 ? 2086 : info->maxPaperSize == 2 ? 2085 : 4018;
        list.AddRow(1, 2084, LoadText(paper));
    }

    // Video output.
    list.AddRow(2, 2077, "");
    list.AddRow(2, 2013, YesNo(vpd[28] & 0x02));
    list.AddRow(2, 2014, YesNo(vpd[28] & 0x04));
    list.AddRow(2, 2015, YesNo(vpd[28] & 0x08));
    list.AddRow(2, 2016, YesNo(vpd[28] & 0xE0));

    // Physical function.
    list.AddRow(3, 2078, "");
    list.AddRow(3, 2017, YesNo(vpd[32] & 0x02));
    list.AddRow(3, 2018, YesNo(vpd[32] & 0x10));
    list.AddRow(3, 2019, YesNo(vpd[32] & 0x20));
    list.AddRow(3, 2020, YesNo((vpd[32] & 0x40) || (model && (model->flags & kForcedFlatbed))));
    list.AddRow(3, 2021, YesNo(vpd[32] & 0x80));
    if (g == 8) {
        std::snprintf(t, sizeof t, "%d KB", int(Be32(vpd + 34) / 1024));
        list.AddRow(3, 2022, t);
    } else {
        // The two words are stored low word first, each with its high byte first, and the lowest
        // four bits are dropped. Bytes 34 to 37 of 0x08 0x00 0x00 0x00 give 0x800 >> 4 = 128 MB; a
        // zero leaves the row out.
        const DWORD v = ((DWORD(vpd[36]) << 24) | (DWORD(vpd[37]) << 16) | (DWORD(vpd[34]) << 8) | vpd[35]) >> 4;
        if (v) {
            std::snprintf(t, sizeof t, "%lu %s", static_cast<unsigned long>(v), "MB");
            list.AddRow(3, 2022, t);
        }
    }

    // Imaging.
    const bool lut = InGroups(g, {8, 13, 14, 16, 17, 19, 20});
    list.AddRow(4, 2079, "");
    list.AddRow(4, 2023, vpd[82] ? Unit(vpd[82], 2074) : LoadText(lut ? 2513 : 2070));
    list.AddRow(4, 2024, vpd[83] ? Unit(vpd[83], 2074) : LoadText(2070));
    list.AddRow(4, 2025, vpd[84] ? Unit(vpd[84], 2074) : LoadText(lut ? 2513 : 2070));
    list.AddRow(4, 2026, Number(vpd[86] >> 4));
    list.AddRow(4, 2027, Number(vpd[86] & 0xF));
    list.AddRow(4, 2028, Number(vpd[87] >> 4));
    list.AddRow(4, 2029, Number(vpd[87] & 0xF));
    list.AddRow(4, 2037, YesNo(vpd[88] & 0x01));
    list.AddRow(4, 2038, YesNo(vpd[89] & 0x80));
    list.AddRow(4, 2039, YesNo(vpd[89] & 0x40));

    // On-board image processor.
    UINT ipc = 2070;
    // Without the letter in the product name the "no" text stays. Groups 6 and 9 have a text of
    // their own; in the others bit 0x20 of byte 89 picks between two.
    if (HasOnBoardImageProcessor(f.inquiry)) ipc = InGroups(g, {6, 9}) ? 2091 : (vpd[89] & 0x20) ? 2072 : 2071;
    list.AddRow(5, 2044, LoadText(ipc));
    const BYTE bits[6] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04};
    for (int i = 0; i < 6; ++i) list.AddRow(5, UINT(2030 + i), YesNo(vpd[88] & bits[i]));
    list.AddRow(5, 2057, YesNo(InGroups(g, {6, 9, 15})));
    list.AddRow(5, 2036, YesNo(vpd[88] & 0x02));
    // The row is added even when the file version can't be read, with an empty value.
    if (g == 17) {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        WORD parts[4] = {};
        std::string version;
        if (GetFileVersionA((std::string(system) + "\\DruskDnC.dll").c_str(), parts)) {
            std::snprintf(t, sizeof t, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
            version = t;
        }
        list.AddRow(5, 4019, version);
    }

    // Compression.
    if (vpd[90]) {
        list.AddRow(6, 2081, YesNo(true));
        const BYTE c[7] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02};
        for (int i = 0; i < 7; ++i) list.AddRow(6, UINT(2058 + i), YesNo(vpd[90] & c[i]));
    } else {
        list.AddRow(6, 2081, YesNo(false));
    }

    // Endorser.
    if (vpd[92] >= 32) {
        list.AddRow(7, 2041, YesNo(true));
        list.AddRow(7, 2065, YesNo(vpd[92] & 0x80));
        list.AddRow(7, 2066, YesNo(vpd[92] & 0x40));
        list.AddRow(7, 2046, YesNo(vpd[92] & 0x20));
        list.AddRow(7, 2042, Number(vpd[92] & 0x0F));
        if (InGroups(g, {15, 16, 20}) && f.firmwareRead) list.AddRow(7, 3002, Text(f.firmware + 8, 4));
    } else {
        list.AddRow(7, 2041, YesNo(false));
    }

    // Miscellaneous, from the model's feature mask.
    list.AddRow(8, 2047, "");
    // The order follows the text ids from 2120 up, not the bit values: 0x400 comes eighth and
    // belongs to 2127.
    const DWORD features[11] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x400, 0x80, 0x100, 0x800};
    for (int i = 0; i < 11; ++i) list.AddRow(8, UINT(2120 + i), YesNo(info->featureMask & features[i]));

    // Interface.
    if (info->flags & kInfoInterface) {
        UINT kind = 0;
        // An unknown kind keeps 0 and gives a row with empty text.
        if (info->interfaceKind == 1) kind = 2087;
        if (info->interfaceKind == 2) kind = InGroups(g, {13, 14, 15, 16, 17, 19, 20}) ? 2521 : 2088;
        if (info->interfaceKind == 16) kind = 2099;
        list.AddRow(9, 2045, kind ? LoadText(kind) : std::string());
        if (InGroups(g, {16, 17, 19, 20})) {
            const UINT now = vpd[98] == 0 ? 2203 : vpd[98] == 1 ? 2204 : vpd[98] == 2 ? 2205 : 0;
            list.AddRow(9, 2202, now ? LoadText(now) : std::string());
        }
    }
    list.Refresh();
}

void CDeviceInfoPage::Open(HWND page) {
    if (PageStartUp(page, kDeviceInfoPage) != kUsable) return;
    Session& s = TheSession();
    bool online = false;
    // Without a device that answers as online nothing is read; the session is marked unusable for
    // whoever looks at its state later.
    if (!s.sti || !s.sti->GetStatus(&online) || !online) {
        ShowAttention(page, 1405);
        s.state = kDeviceUnusable;
        return;
    }
    DeviceFacts f;
    f.group = s.group;
    f.row = s.row;
    Inquiry(*s.sti, f.inquiry);
    InquiryVitalProduct(*s.sti, f.vpd);
    DWORD length = 0;
    ReadEepromImage(*s.sti, s.group, f.eeprom, &length);
    if (InGroups(s.group, {15, 16, 17, 20})) f.firmwareRead = ReadFirmwareVersions(*s.sti, s.group, f.firmware);
    list_.Attach(ResourceModule(), page, kDeviceInfoList);
    BuildDeviceInfoList(list_, f);
    WriteEepromDump(f.eeprom, f.inquiry, f.vpd);
}

INT_PTR CDeviceInfoPage::DialogProc(HWND h, UINT m, WPARAM, LPARAM lp) {
    auto* self = reinterpret_cast<CDeviceInfoPage*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
        self = page ? reinterpret_cast<CDeviceInfoPage*>(page->lParam) : nullptr;
        // Later messages carry no page pointer, so the object is kept in the window's user data.
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->Open(h);
        return TRUE;
    }
    case WM_PAINT:
        // Done at the first paint and not repeated for later ones.
        if (self && !self->painted_) {
            self->painted_ = true;
            PressCancelWhenForbidden(h, kDeviceInfoPage);
        }
        return FALSE;
    case WM_DESTROY:
        TearDownSession();
        // The page object owns itself and must come from new. The user data is cleared before the
        // delete so that messages arriving after WM_DESTROY find null instead of a dead pointer.
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        delete self;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace proppages
