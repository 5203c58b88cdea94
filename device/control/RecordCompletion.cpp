// SC_InitializeScannerTable and the device-information exports that read the vendor page.
#include "RecordCompletion.h"

#include <cstring>
#include <initializer_list>

#include "DeviceDescription.h"
#include "EscapeFunctions.h"
#include "EscapeRecords.h"
#include "Frame.h"
#include "ScanSession.h"
#include "Trace.h"
#include "VQ415T.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

namespace {

// Location numbers of this file's reports (category kLocExportStep).
enum : DWORD {
    kLocMemorySizeFailed = 501,
};

constexpr BYTE kInquiryLength = 96;
constexpr size_t kPageBuffer = 256;  // any page length a BYTE can ask for fits
// Page byte 4 counts the bytes after the first five, so 95 stands for a page of 100 bytes.
// SC_GetMemorySize treats shorter pages as giving no memory size.
constexpr WORD kNoDeviceMemoryLength = 95;

// Set from page byte 98 during a completion and kept for the whole process, not for each handle.
DWORD g_connectedInterface = kConnectedInterfaceUnknown;

bool KeyIn(WORD key, std::initializer_list<WORD> keys) {
    for (WORD k : keys)
        if (k == key) return true;
    return false;
}
bool KeyInRange(WORD key, WORD low, WORD high) { return key >= low && key <= high; }

// The vendor page into a zero-filled buffer.
bool ReadVendorPage(CScanFunc* scanner, BYTE* page, DWORD length) {
    // The whole buffer is cleared, not just the requested length, so that bytes the device did not
    // send read as clear flags.
    std::memset(page, 0, kPageBuffer);
    // The length travels as one byte; without the cap, 256 would become 0.
    if (length > 0xFF) length = 0xFF;
    return scanner->Inquiry(1, kVendorPageCode, static_cast<BYTE>(length), page) != 0;
}

// One completion: the driver's record, the kept values, and the page and INQUIRY answers.
class Completion {
public:
    // Changes go to the record passed in, but WorkingHas and WorkingMask1 ask the scanner's own
    // record when there is one. The two can differ while a completion runs.
    Completion(CScanFunc* scanner, SCANNER_TABLE& record)
        : s_(scanner), r_(record), working_(scanner->Record() ? scanner->Record() : &record) {
        // Fields without a name here are reached by byte offset, so the layout of SCANNER_TABLE
        // must stay fixed.
        b_ = reinterpret_cast<BYTE*>(&r_);
    }

    void Run();

private:
    // Reads low byte first, one byte at a time, so odd alignment does no harm: 0x34 followed by
    // 0x12 gives 0x1234.
    WORD U16(size_t at) const { return static_cast<WORD>(b_[at] | (b_[at + 1] << 8)); }
    DWORD U32(size_t at) const {
        return DWORD(b_[at]) | (DWORD(b_[at + 1]) << 8) | (DWORD(b_[at + 2]) << 16) | (DWORD(b_[at + 3]) << 24);
    }
    void SetU16(size_t at, DWORD v) {
        b_[at] = static_cast<BYTE>(v);
        b_[at + 1] = static_cast<BYTE>(v >> 8);
    }
    void SetU32(size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<BYTE>(v >> (8 * i));
    }

    // Each call wipes the page held before. A path that may need the earlier answer has to copy it
    // first, as PathWindow200 does.
    bool Page(DWORD length) { return pageOk_ = ReadVendorPage(s_, page_, length); }
    bool Inquiry(BYTE length = kInquiryLength) {
        std::memset(inquiry_, 0, sizeof(inquiry_));
        return s_->Inquiry(0, 0, length, inquiry_) != 0;
    }
    void ScannerControl5() {
        const BYTE function = 1;
        s_->ScannerControl2(0, &function, 5);
    }
    bool WorkingHas(DWORD code) const { return IsScannerFunctionSupported(working_, code) != 0; }
    bool WorkingMask1(DWORD bit) const { return (working_->dwFunctionMask1 & bit) != 0; }
    void Remove(DWORD code) { RemoveScannerFunction(&r_, code); }

    void Limits(DWORD a, DWORD b, DWORD c, DWORD d) {
        SetU32(398, a);
        SetU32(402, b);
        SetU32(406, c);
        SetU32(410, d);
    }
    void LengthPair() {
        // The page holds these numbers high byte first, in units of four: bytes 0x01 and 0x2C make
        // 300, stored as 1200.
        SetU32(346, (DWORD(page_[100]) * 256 + page_[101]) * 4);
        r_.nDeviceLength = static_cast<LONG>((DWORD(page_[102]) * 256 + page_[103]) * 4);
    }
    void LengthPairIfOffered() {
        // Four zero bytes mean that the device gives no lengths, and the values already in the
        // record stay.
        if (WorkingMask1(0x1000000) && (page_[100] | page_[101] | page_[102] | page_[103])) LengthPair();
    }
    // Interface values 1 and 2 raise the scan block size to 0x80000 when the record has its device
    // flag. Paths that choose a block size of their own do so before this call, or they would undo
    // it.
    void Byte98(bool onlyWithDeviceFlag) {
        if (!pageOk_) return;
        if (onlyWithDeviceFlag && !r_.dwDeviceFlag) return;
        g_connectedInterface = page_[98];
        if (r_.dwDeviceFlag && (page_[98] == 1 || page_[98] == 2)) SetScanBlockSize(0x80000);
    }

    void OldFormImprinter(WORD mode);
    void NewFormImprinter();
    void CommonFlags();
    void IpcRule();
    void EepromBlock();
    // The rules of the page-byte table for the bytes named.
    void Byte33() {
        if (page_[33] & 0x10) r_.dwFunctionMask2 |= 0x8000;
    }
    void Byte49() {
        if (page_[49] & 0x02) r_.dwEscapeOptions |= 0x800;
    }
    void Byte89() {
        if (page_[89] & 0x08) r_.dwEscapeOptions |= 0x400;
    }
    // A set bit adds to a mask, while a clear bit removes a function. A page left all zero
    // therefore adds nothing here but does remove function 0x8000003D.
    void Byte109() {
        if (page_[109] & 0x02) r_.dwFunctionMask2 |= 0x20000000;
        if (!(page_[109] & 0x20)) Remove(0x8000003D);
    }
    void Byte112() {
        if (page_[112] & 0x04) r_.dwFunctionMask2 |= 0x1000000;
        if (page_[112] & 0x08) r_.dwFunctionMask2 |= 0x2000000;
    }
    void Byte114() {
        if (page_[114] & 0x10) r_.dwFunctionMask2 |= 0x400000;
        if (page_[114] & 0x0F) r_.dwFunctionMask2 |= 0x80000;
    }
    // The model list limits only bit 0x80; the other two tests apply to whichever model the path
    // serves.
    void Byte116(bool listedModel) {
        if (listedModel && (page_[116] & 0x80)) r_.dwFunctionMask2 |= 0x200000;
        if (page_[116] & 0x40) r_.dwFunctionMask2 |= 0x40000;
        if (!(page_[116] & 0x18)) Remove(0x80000045);
    }
    void Byte118() {
        if (page_[118] & 0x01) r_.dwFunctionMask2 |= 0x4000000;
        if (!(page_[118] & 0x08)) Remove(0x80000033);
    }
    void Byte120() {
        if (!(page_[120] & 0x80)) Remove(0x80000036);
        if ((page_[120] & 0x10) && keptKey_ == 42) r_.dwEscapeOptions |= 0x8000;
    }

    void PathFamily12();
    void PathFamily13();
    void PathWindow200();
    bool PathWindow0C();
    void PathFamily15();
    void PathFamily17();

    CScanFunc* s_;
    SCANNER_TABLE& r_;
    const SCANNER_TABLE* working_;
    BYTE* b_ = nullptr;
    BYTE page_[kPageBuffer] = {};
    bool pageOk_ = false;
    BYTE inquiry_[100] = {};

    // Run loads these before the paths and writes them back at the end. A path that wants to
    // change one must change the kept value, since a change to the matching record field would be
    // overwritten.
    WORD keptFamily_ = 0;
    WORD keptKey_ = 0;
    WORD keptSizeIndex_ = 0;
    WORD keptIpc_ = 0;
    WORD keptResRange_ = 0;
    WORD kept320_ = 0;
    DWORD keptMemory_ = 0;
};

// Byte 92 decides whether there is an imprinter at all. Byte 93 then picks the size at 124 from
// its low two bits, and if its top bit is set, from bits 0x04 and 0x08 instead. With 0x89 the size
// is first 0x1E003C, then 0x280050, and wImprinter ends as 3.
void Completion::OldFormImprinter(WORD mode) {
    if (!(page_[92] & 0x80)) return;
    r_.wImprinter = 1;
    if (page_[93] & 0x01) SetU32(124, 0x1E003C);
    else if (page_[93] & 0x02) SetU32(124, 0x280050);
    SetU32(128, 0x30010);
    SetU16(132, 2);
    SetU32(358, 1);
    SetU16(354, mode);
    if (page_[93] & 0x80) {
        r_.wImprinter = 3;
        if (page_[93] & 0x04) SetU32(124, 0x1E003C);
        else if (page_[93] & 0x08) SetU32(124, 0x280050);
    }
}

// Bit 0x10 of byte 99 marks the new form; without it nothing changes. Families 17 and 15 add
// position bits to wImprinter, so 0x13 gives 0x30 for family 17 and 1 for family 15 if the field
// was 0. Other families get a plain 1.
void Completion::NewFormImprinter() {
    const BYTE b = page_[99];
    if (!(b & 0x10)) return;
    if (keptFamily_ == 17) {
        if ((b & 0x03) == 0x03) r_.wImprinter |= 0x30;
        else if (b & 0x02) r_.wImprinter |= 0x20;
        else if (b & 0x01) r_.wImprinter |= 0x10;
        else r_.wImprinter = 0;
        r_.wImprinter2 = 16;
    } else if (keptFamily_ == 15) {
        if (b & 0x03) r_.wImprinter |= 1;
        if (b & 0x0C) r_.wImprinter |= 2;
        r_.wImprinter2 = 16;
    } else {
        r_.wImprinter = 1;
        r_.wImprinter2 = 4;
    }
    SetU32(124, 0x2B0056);
    // One write fills two words, 3 at offset 130 and 2 at offset 132. The last line of this method
    // may lower the second to 1, so it has to come later.
    SetU32(130, 0x20003);
    const WORD base = KeyInRange(keptKey_, 12, 16) && (r_.dwWindowOptions & 0x200) ? 19 : 3;
    const WORD old = U16(354);
    // Old bits survive only if 0x04 is among them. With base 3, an old value of 0x24 becomes 0x2F,
    // but 0x20 becomes 0x0F.
    SetU16(354, ((old & 0x04) ? (old | base) : base) | 0x0C);
    SetU32(358, 1);
    if (b & 0x01) SetU16(132, 1);
}

void Completion::CommonFlags() {
    // This flag comes from the record, so the resolution is raised whatever the page says.
    if (r_.dwFunctionMask3 & 0x20) {
        SetU16(64, 1200);
        SetU16(66, 1200);
        r_.wMaxResolution = 1200;
    }
    if (!(page_[89] & 0x01)) return;
    // Both flags are cleared first, so the page and not the model's preset decides. Bit 0x80 of
    // byte 105 sets the pair; bit 0x20 sets only the mask bit.
    r_.dwFunctionMask1 &= ~0x2000000u;
    SetU32(256, U32(256) & ~0x400u);
    if (page_[105] & 0x80) {
        r_.dwFunctionMask1 |= 0x2000000;
        SetU32(256, U32(256) | 0x400);
    }
    if (page_[105] & 0x20) r_.dwFunctionMask1 |= 0x2000000;
    SetU16(16, (page_[105] & 0x10) ? 2 : 1);
    // The mask 0x4018 is exactly the three bits that byte 106 can set again: 0xA0 gives 0x4008.
    r_.dwFilterOptions &= ~0x4018u;
    if (page_[106] & 0x80) r_.dwFilterOptions |= 0x4000;
    if (page_[106] & 0x40) r_.dwFilterOptions |= 0x10;
    if (page_[106] & 0x20) r_.dwFilterOptions |= 0x08;
}

// Works on the INQUIRY answer, so Inquiry must have run; an answer left all zero takes the second
// branch. The kind and the range go to kept values because Run writes those back last.
void Completion::IpcRule() {
    if (inquiry_[45] & 0x20) {
        SetU32(100, U32(100) | 0x1001);
        SetU32(240, 1);
        keptResRange_ = 1;
        keptIpc_ = 7;
    } else {
        SetU32(100, U32(100) | 0x80);
        SetU32(240, 0);
        keptResRange_ = 0;
        keptIpc_ = 6;
    }
}

void Completion::EepromBlock() {
    // Cleared before any test, so a family without this block or a failed read leaves twelve zero
    // bytes.
    std::memset(b_ + 430, 0, 12);
    if (keptFamily_ != 9 && keptFamily_ != 15 && keptFamily_ != 17) return;
    BYTE eeprom[256] = {};
    if (!s_->ReadEeprom(eeprom, sizeof(eeprom))) return;
    // Family 9 fills all twelve bytes; the other two fill eight and leave the last four zero.
    if (keptFamily_ == 9) std::memcpy(b_ + 430, eeprom + 224, 12);
    else std::memcpy(b_ + 430, eeprom + 228, 8);
}

void Completion::PathFamily12() {
    if (Inquiry()) {
        if (inquiry_[33] == '2') {
            SetU16(16, 0);
            // When this bit is set, a mode block holds a second group kModeGroupWords further on,
            // and each item is cleared in both.
            const bool both = (r_.bModeBlockOptions & 0x80) != 0;
            if (WORD* block = ScannerModeBlock(&r_, 1)) {
                for (int item : {0, 1, 4, 5}) {
                    block[item] = 0;
                    if (both) block[kModeGroupWords + item] = 0;
                }
            }
            if (WORD* block = ScannerModeBlock(&r_, 4)) {
                for (int item : {2, 3}) {
                    block[item] = 0;
                    if (both) block[kModeGroupWords + item] = 0;
                }
            }
        }
        if (inquiry_[45] & 0x01) r_.dwOptions |= 0x04;
    }
    if (!Page(kVendorPageLength)) return;
    // Both bits are required; either one alone leaves the form unchanged.
    if ((page_[90] & 0x08) && (page_[91] & 0x01)) {
        SetU16(94, U16(94) | 0x80);
        r_.wLutForm |= 1;
    }
    // Only the two marker bits of the code matter here. Byte 92 at 0x80 and byte 93 at 0x80 give
    // 0x8181, which holds 0x8000 and 0x80, so wImprinter becomes 3.
    const WORD code = OldFormEndorserCode(page_);
    const bool counter = (code & 0x8000) != 0;
    const bool kind = (code & 0x80) != 0;
    r_.wImprinter = counter && kind ? 3 : counter ? 1 : kind ? 2 : 0;
}

void Completion::PathFamily13() {
    SetScanBlockSize(0x10000);
    // Only a record with kind 32 is widened, and only if both low bits are set in a successful
    // answer.
    if (Inquiry() && r_.dwBufferKind == 32 && (inquiry_[44] & 0x03) == 0x03) r_.dwBufferKind = 64;
    const DWORD length = keptKey_ == 19 ? 144 : 104;
    if (inquiry_[34] == '8') {
        Page(length);
        r_.dwMaxLength = 18312;
        LengthPair();
    } else if (WorkingMask1(0x1000000)) {
        // The page states its own size as byte 4 plus 5. If 104 bytes were asked for and byte 4 is
        // 139, the page has 144 bytes and is asked for again at that length, up to kVendorPageMax.
        if (Page(length) && DWORD(page_[4]) + 5 > length) {
            const DWORD longer = DWORD(page_[4]) + 5 < kVendorPageMax ? DWORD(page_[4]) + 5 : kVendorPageMax;
            Page(longer);
        }
        LengthPair();
    } else {
        Page(kVendorPageLength);
    }
    // The new form wins when both are present; the old form is looked at only if bit 0x10 of byte
    // 99 is clear.
    if (page_[99] & 0x10) {
        NewFormImprinter();
    } else if (pageOk_ && (page_[92] & 0x80)) {
        r_.wImprinter = 1;
        // Together these two words equal the 0x280050 that OldFormImprinter stores in one write.
        SetU16(124, 0x50);
        SetU16(126, 0x28);
        r_.wImprinter2 = 4;
        SetU32(130, 0x20003);
        const WORD old = U16(354);
        SetU16(354, (old & 0x04) ? (old | 3) : 3);
        if (keptKey_ == 18 || (r_.dwWindowOptions & 0x4000)) {
            SetU32(358, 1);
            SetU16(354, U16(354) | 0x0C);
            if (page_[99] & 0x01) SetU16(132, 1);
        }
    }
    Byte98(true);
    if (!IsScannerFunctionSupported(&r_, 0x80000048)) ScannerControl5();

    Byte89();
    Byte33();
    Byte114();
    const bool listed = KeyIn(keptKey_, {11, 34, 42, 48, 49, 63}) || KeyInRange(keptKey_, 36, 39) ||
                        KeyInRange(keptKey_, 58, 60) || KeyInRange(keptKey_, 88, 98);
    Byte116(listed);
    Byte118();
    if (keptKey_ == 18 || keptKey_ == 19) r_.dwFunctionMask2 |= 0x4000000;
    Byte112();
    Byte120();
    Byte109();
    if ((page_[49] & 0x02) && (keptKey_ == 11 || KeyInRange(keptKey_, 58, 60))) r_.dwEscapeOptions |= 0x800;
    // Comes after Byte89, which has just set 0x400 from the same bit. For these models, with the
    // switch on, that option is exchanged for 0x1000.
    if ((page_[89] & 0x08) && KeyIn(keptKey_, {4, 5, 46, 47}) && DeviceDescriptionCopy().RecordCompletionSwitch) {
        r_.dwImageOptions &= ~0x09u;
        SetU32(166, 0);
        r_.dwEscapeOptions = (r_.dwEscapeOptions & ~0x400u) | 0x1000;
    }
}

void Completion::PathWindow200() {
    Inquiry();
    if (inquiry_[34] == '8') {
        Page(144);
        r_.dwMaxLength = 23232;
        LengthPair();
    } else {
        Page(kVendorPageLength);
    }
    // This test uses the first page. For keys 12 to 16 a second request replaces it below.
    if (pageOk_ && (page_[92] & 0x80)) {
        r_.wImprinter = 1;
        r_.wImprinter2 = 4;
    }
    if (KeyInRange(keptKey_, 12, 16)) {
        Limits(42304, 151504, 150000, 200);
        r_.dwBufferKind = 0x100000;
        if (Page(112)) {
            LengthPairIfOffered();
            if (page_[99] & 0x10) NewFormImprinter();
            else OldFormImprinter(31);
            Byte89();
            Byte49();
            // Byte 111 counts the bytes that follow the first 112. A value of 8 asks for 120
            // bytes, enough to reach byte 118.
            if (page_[111]) {
                BYTE first[kPageBuffer];
                std::memcpy(first, page_, sizeof(first));
                const DWORD longer = 112 + DWORD(page_[111]) < kVendorPageMax ? 112 + DWORD(page_[111]) : kVendorPageMax;
                if (Page(longer)) {
                    if (page_[112] & 0x08) r_.dwFunctionMask2 |= 0x2000000;
                    if (page_[118] & 0x01) r_.dwFunctionMask2 |= 0x4000000;
                    if (page_[114] & 0x10) r_.dwFunctionMask2 |= 0x400000;
                } else {
                    // The first answer still stands.
                    std::memcpy(page_, first, sizeof(first));
                    pageOk_ = true;
                }
            }
            // Byte 114 lies beyond the first 112 bytes, so it counts only when the longer page
            // arrived.
            if (page_[114] & 0x0F) r_.dwFunctionMask2 |= 0x80000;
            CommonFlags();
            r_.dwFunctionMask3 |= 0x100;
        }
    }
    SetScanBlockSize(0x10000);
    Byte98(false);
    if (KeyInRange(keptKey_, 12, 16) || keptKey_ == 30 || keptKey_ == 35) {
        char firmware[kFirmwareTextSize];
        const bool known = ReadFirmwareText(s_, firmware);
        // The option is set first and dropped only for a known firmware text above "0D00": "0D01"
        // drops it, while "0D00" itself or an unreadable text keeps it.
        r_.dwEscapeOptions |= 0x80000;
        if (known && std::memcmp(firmware, "0D00", 4) > 0) r_.dwEscapeOptions &= ~0x80000u;
    }
    if (WorkingHas(0x8000001E)) EepromBlock();
}

bool Completion::PathWindow0C() {
    SetScanBlockSize(0x8000);
    // A failed page ends the path before the connected interface is touched; Run does not use the
    // result.
    if (!Page(kVendorPageLength)) return false;
    Byte98(false);
    return true;
}

void Completion::PathFamily15() {
    char firmware[kFirmwareTextSize];
    const bool known = ReadFirmwareText(s_, firmware);
    const bool wholePage = EscapeModes().dwWholePageMode != 0;
    if (known) {
        // The texts are compared byte by byte, so the higher limit has to be tested first. "0J05"
        // takes this branch and "0H11" the next, while "0H10" takes neither and keeps the record's
        // values. Key 20 comes here with any text that could be read.
        if (std::memcmp(firmware, "0J05", 4) >= 0 || keptKey_ == 20) {
            if (wholePage) {
                r_.dwBufferKind = 0x40000;
                Limits(0, 0, 0, 0);
            } else {
                r_.dwBufferKind = 0x80000;
                Limits(42304, 151504, 150000, 200);
            }
            r_.dwFunctionMask3 |= 0x100;
            keptSizeIndex_ = 24;
        } else if (std::memcmp(firmware, "0H10", 4) > 0) {
            if (wholePage) {
                r_.dwBufferKind = 0x40000;
                Limits(0, 0, 0, 0);
            } else {
                r_.dwBufferKind = 0x20000;
            }
        }
    }
    if (Page(112)) {
        LengthPairIfOffered();
        if (page_[99] & 0x10) NewFormImprinter();
        else OldFormImprinter(15);
        Byte89();
        Byte49();
        if ((page_[49] & 0x02) && keptKey_ == 20 && known && std::memcmp(firmware, "0A01", 4) >= 0) {
            r_.dwFunctionMask1 |= 0x20000000;
            DWORD* codes = nullptr;
            DWORD count = 0;
            // A matching code is overwritten with 0 in place, so the list keeps its length and the
            // other codes their positions.
            if (GetExtFunctionList(&r_, &codes, &count))
                for (DWORD i = 0; i < count; ++i)
                    if (codes[i] == 0x80000003) codes[i] = 0;
        }
        CommonFlags();
    }
    SetScanBlockSize(0x10000);
    Byte98(false);
    // Everything needed from the 112-byte page has been used by now, because the next request
    // replaces it. If that page failed and is all zero, no second request is made.
    if (page_[111]) {
        // The length wraps as the one-byte allocation length does; the buffer holds any.
        const DWORD length = (112 + DWORD(page_[111])) % 256;
        if (Page(length)) {
            if (page_[112] & 0x02) SetU32(256, U32(256) | 0x2000);
            Byte112();
            Byte114();
        }
    }
    Inquiry();
    IpcRule();
    if (WorkingHas(0x8000001E)) EepromBlock();
}

void Completion::PathFamily17() {
    const WORD value4 = U16(4);
    // These values of the record's word at offset 4 keep the buffer kind, limits and size index
    // that the record came with.
    if (!(KeyInRange(value4, 8029, 8032) || value4 == 8035)) {
        if (EscapeModes().dwWholePageMode) {
            r_.dwBufferKind = 0x40000;
            Limits(0, 0, 0, 0);
            Remove(0x8000001B);
        } else {
            r_.dwBufferKind = 0x200000;
            Limits(42304, 151504, 150000, 300);
        }
        keptSizeIndex_ = 28;
    }
    r_.dwFunctionMask3 |= 0x100;
    if (Page(144)) {
        LengthPairIfOffered();
        // NewFormImprinter also asks for bit 0x10, so a byte of 0x03 alone changes nothing.
        if (page_[99] & 0x03) NewFormImprinter();
        Byte89();
        Byte49();
        Byte33();
        if (page_[116] & 0x80) r_.dwFunctionMask2 |= 0x200000;
        r_.bEjectOptions = page_[117];
        if (page_[112] & 0x01) r_.dwFunctionMask2 |= 0x8000000;
        if (page_[116] & 0x20) {
            SetU32(256, U32(256) | 0x2000);
            r_.dwFunctionMask2 |= 0x10000000;
        }
        if (page_[114] & 0x10) r_.dwFunctionMask2 |= 0x400000;
        if (!(page_[109] & 0x20)) Remove(0x8000003D);
        // The imprinter field is settled by NewFormImprinter above. Without an imprinter both
        // functions are removed, whatever byte 119 says.
        if (!(page_[119] & 0x40) || r_.wImprinter == 0) Remove(0x8000003E);
        if (!(page_[119] & 0x20) || r_.wImprinter == 0) Remove(0x8000003F);
        if (page_[109] & 0x08) r_.wSkewCheck |= 1;
        CommonFlags();
    }
    SetScanBlockSize(0x10000);
    Byte98(false);
    // Asks for 100 bytes, the full size of inquiry_, instead of the usual 96.
    Inquiry(100);
    IpcRule();
    EepromBlock();
}

void Completion::Run() {
    // 1. What the steps may change and step 6 writes back.
    keptFamily_ = r_.wFamily;
    keptKey_ = r_.wModelKey;
    keptSizeIndex_ = r_.wSizeIndex;
    keptIpc_ = r_.wIpcKind;
    keptResRange_ = static_cast<WORD>(r_.dwResRange1);
    kept320_ = U16(320);
    keptMemory_ = r_.dwMemorySize;

    // 2. Memory size from the device when the model leaves it open.
    if (r_.dwMemorySize == kMemorySizeUnknown) {
        // SC_GetMemorySize takes the command lock, which SC_InitializeScannerTable already holds
        // on this thread, so that lock must allow nested entry.
        const DWORD memory = static_cast<DWORD>(SC_GetMemorySize(HandleOfScanner(s_)));
        keptMemory_ = memory;
        // The size index depends on the value at offset 320. For 1, memory 8 gives index 5, and
        // memory 16 gives 7 with a resolution range or 6 without. For 2, memory 32 gives 9 only
        // with a range. Other values keep the record's index.
        switch (kept320_) {
        case 1: keptSizeIndex_ = memory < 12 ? 5 : keptResRange_ ? 7 : 6; break;
        case 2: keptSizeIndex_ = memory >= 32 && keptResRange_ ? 9 : 8; break;
        case 4: keptSizeIndex_ = memory < 128 ? 11 : 12; break;
        default: break;
        }
    }

    // 3. and 4. By model key, then by family.
    if (KeyInRange(keptKey_, 52, 57)) {
        SetScanBlockSize(0x10000);
        Inquiry();
        Page(kVendorPageLength);
        ScannerControl5();
        r_.dwFunctionMask2 &= ~0x8000u;
    } else if (keptFamily_ == 12) {
        PathFamily12();
    } else if (keptFamily_ == 13 || keptFamily_ == 14) {
        PathFamily13();
    } else if (r_.dwWindowOptions & 0x200) {
        PathWindow200();
    } else if (r_.dwWindowOptions & 0x0C) {
        PathWindow0C();
    } else if (keptFamily_ == 15) {
        PathFamily15();
    } else if (keptFamily_ == 17) {
        PathFamily17();
    } else if (keptFamily_ == 16) {
        Page(kVendorPageLength);
        Byte98(true);
    }

    // 6. Finish.
    if (keptIpc_ == 255) keptIpc_ = SC_CheckIPC3(HandleOfScanner(s_)) ? 2 : 1;
    // Done after CommonFlags, so a maximum raised to 1200 is the value taken over.
    if (r_.wOpticalResolution == 0) r_.wOpticalResolution = r_.wMaxResolution;
    r_.wFamily = keptFamily_;
    r_.wModelKey = keptKey_;
    r_.wIpcKind = keptIpc_;
    r_.dwResRange1 = keptResRange_;
    SetU16(320, kept320_);
    r_.dwMemorySize = keptMemory_;
    r_.wSizeIndex = keptSizeIndex_;
}

}  // namespace

// The top bits of bytes 92 and 93 each add one half of the code. Within a half, exactly one of the
// two kind bits must be set for the first value; both or neither give the second. Bytes 0x80 and
// 0x82 give 0x8002 plus 0x180, that is 0x8182.
WORD OldFormEndorserCode(const BYTE* page) {
    WORD code = 0;
    const BYTE kinds = page[93];
    if (page[92] & 0x80) code = ((kinds & 0x03) == 1 || (kinds & 0x03) == 2) ? 0x8002 : 0x8001;
    if (kinds & 0x80) code |= ((kinds & 0x0C) == 0x04 || (kinds & 0x0C) == 0x08) ? 0x280 : 0x180;
    return code;
}

// Once bit 0x10 is set the old form is not consulted, even if the result is 0. Bit 0x02 means
// 0x8004 for families 15 and 17 but 0x480 for others. A byte of 0x15 gives 0x8484 in any family.
WORD EndorserCounterCode(const BYTE* page, WORD family) {
    const BYTE b = page[99];
    if (!(b & 0x10)) return OldFormEndorserCode(page);
    WORD code = (b & 0x01) ? 0x8004 : 0;
    if (family == 15) {
        if (b & 0x02) code |= 0x8004;
    } else if (family == 17) {
        if (b & 0x03) code |= 0x8004;
    } else if (b & 0x02) {
        code |= 0x480;
    }
    if (b & 0x04) code |= 0x480;
    if (b & 0x08) code |= 0x480;
    return code;
}

DWORD ConnectedInterface() { return g_connectedInterface; }
void ResetRecordCompletion() { g_connectedInterface = kConnectedInterfaceUnknown; }

void CompleteScannerRecord(CScanFunc* scanner, SCANNER_TABLE_ENTRY* entry) {
    Completion completion(scanner, entry->Table);
    completion.Run();
    SCANNER_TABLE_ENTRY& working = WorkingScannerEntry();
    // The move form of the copy allows the caller to pass the working entry itself. The global
    // pointer then refers to the working copy and not to the caller's memory.
    std::memmove(&working, entry, sizeof(SCANNER_TABLE_ENTRY));
    g_pScannerTable = &working.Table;
}

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_InitializeScannerTable(HANDLE handle, DWORD, SCANNER_TABLE_ENTRY* record) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    // Without a record there is nothing to complete.
    if (!record) return 0;
    try {
        // Held for the whole completion, so that no other command that takes this lock falls
        // between the requests of one record.
        CommandLockGuard lock;
        CompleteScannerRecord(scanner, record);
        return 1;
    } catch (...) {
        return 0;
    }
}

VQ_EXPORT DWORD WINAPI SC_SupportEndoCounterType(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    try {
        BYTE page[kPageBuffer];
        CommandLockGuard lock;
        if (!ReadVendorPage(scanner, page, kVendorPageLength)) return 0;
        const SCANNER_TABLE* record = scanner->Record();
        // A scanner without a record counts as family 0 and so gets the general rule.
        return EndorserCounterCode(page, record ? record->wFamily : 0);
    } catch (...) {
        return 0;
    }
}

VQ_EXPORT DWORD WINAPI SC_CheckIPC3(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return 0;
    try {
        BYTE page[kPageBuffer];
        CommandLockGuard lock;
        if (!ReadVendorPage(scanner, page, kVendorPageLength)) return 0;
        // The answer is the bit itself, 0x20 or 0, so callers should test for nonzero and not for
        // 1.
        return page[33] & 0x20;
    } catch (...) {
        return 0;
    }
}

VQ_EXPORT DWORD WINAPI SC_GetMemorySize(HANDLE handle) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return 0;
    try {
        BYTE page[kPageBuffer];
        CommandLockGuard lock;
        if (!ReadVendorPage(scanner, page, kVendorPageLength)) {
            LocationReport(kLocExportStep, kLocMemorySizeFailed, MapScannerStatus(scanner));
            // A failed read gives 0, which differs from the unknown value returned for a page that
            // is too short.
            return 0;
        }
        if (page[4] < kNoDeviceMemoryLength) return kMemorySizeUnknown;
        // The size is a twelve-bit number, with the low four bits in the upper half of byte 35:
        // bytes 2 and 0x40 give 32 + 4 = 36.
        return DWORD(page[34]) * 16 + (page[35] >> 4);
    } catch (...) {
        return 0;
    }
}

// Answers from the last completion without asking the device, so the handle plays no part.
VQ_EXPORT DWORD WINAPI SC_GetConnectedIF(HANDLE) { return ConnectedInterface(); }
