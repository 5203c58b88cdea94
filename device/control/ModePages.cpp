// The vendor pages of MODE SELECT(6), the SEND data types with the look-up-table and
// gamma caches, ENDORSER, and the READ information data types.
#include <cstring>
#include <vector>

#include "ScanFunc.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

namespace {

constexpr BYTE kOpModeSelect = 0x15;
constexpr BYTE kOpEndorser = 0xC1;

constexpr BYTE kSendDither = 0x02;
constexpr BYTE kSendGamma = 0x03;
constexpr BYTE kSendLut = 0x83;
constexpr BYTE kSendEndorserPattern = 0x90;
constexpr BYTE kSendOverScan95 = 0x95;
constexpr BYTE kSendOverScan96 = 0x96;
constexpr BYTE kSendPowerControl = 0xA3;

constexpr BYTE kReadInformation = 0x80;
constexpr BYTE kReadPaperSize = 0x81;
constexpr BYTE kReadStatus = 0x82;

constexpr DWORD kEndorserPatternTraced = 100;
constexpr DWORD kEndorserRecordSize = 6;
constexpr DWORD kWaitStatusIntervalMs = 100;

// Any nonzero value sets the bits, so a caller's 1 and 0xFFFFFFFF give the same byte.
BYTE Flag(DWORD v, BYTE bits) { return v ? bits : 0; }

// Caller values are little-endian; the scanner reads them big-endian.
void SwapToBe16(BYTE* p) { std::swap(p[0], p[1]); }
// Reverses in place: 05 00 00 00 becomes 00 00 00 05. A second call would undo the first, so each
// field is swapped exactly once, on a copy.
void SwapToBe32(BYTE* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Null marks an output the caller doesn't want; the read methods below rely on this check.
void PutWord(DWORD* out, DWORD v) {
    if (out) *out = v;
}

// The first four words and byte 16 of a read information answer, to the slots given.
void PutInfoWords(const BYTE* a, DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, BYTE* b16) {
    // The caller's answer must hold 16 bytes, and 17 when b16 is given.
    PutWord(w0, GetBe32(a));
    PutWord(w1, GetBe32(a + 4));
    PutWord(w2, GetBe32(a + 8));
    PutWord(w3, GetBe32(a + 12));
    if (b16) *b16 = a[16];
}

}  // namespace

// ---- MODE SELECT(6) ----

BOOL CScanFunc::ModeSelect(BYTE page, const BYTE* pageData, size_t count) {
    // Pages are 6 bytes long except 0x39 (8) and 0x2B (16). The list is a 4-byte header left at
    // zero, the page code, the page length and the page, so the totals are 12, 14 and 22, and the
    // largest fills the array exactly. A new longer page needs a larger array.
    const BYTE pageLength = page == 0x39 ? 8 : page == 0x2B ? 16 : 6;
    const BYTE listLength = static_cast<BYTE>(4 + 2 + pageLength);
    BYTE list[22] = {};
    list[4] = page;
    list[5] = pageLength;
    // Shorter page data is padded with the zeros already in the list, and longer data is cut to
    // the page length. That lets the callers below pass just the leading bytes they set.
    std::memcpy(list + 6, pageData, count < pageLength ? count : pageLength);

    CommandBlock c;
    c.cdb[0] = kOpModeSelect;
    // 0x10 is the page format bit of MODE SELECT(6), which says that the data follows the page
    // layout.
    c.cdb[1] = static_cast<BYTE>(LunBits() | 0x10);
    c.cdb[4] = listLength;
    c.length = listLength;
    c.dataOut = list;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

BOOL CScanFunc::ModeSelectAutoSizeDetect(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7,
                                         DWORD a8, DWORD, DWORD, DWORD, DWORD, DWORD) {
    // Bits of dwImageOptions decide which bytes of the page this scanner may receive; a byte whose
    // bit is missing goes out as zero whatever the caller asked for.
    const DWORD mask = Record()->dwImageOptions;
    BYTE d[4];
    // Two switches share each byte: a1 and a6 both on give 0xC0, a1 alone 0x80.
    d[0] = static_cast<BYTE>(Flag(a1, 0x80) | Flag(a6, 0x40));
    d[1] = static_cast<BYTE>(Flag(a2, 0x80) | Flag(a7, 0x40));
    d[2] = static_cast<BYTE>(Flag(a4, 0x80) | Flag(a5, 0x04));
    // a3 counts only when it is exactly 1 and a4 is off, so a4 wins when both are set. a8 adds its
    // bit independently: a3 = 1, a4 = 0, a8 = 1 gives 0xE0.
    d[3] = static_cast<BYTE>((a3 == 1 && a4 == 0 ? 0xC0 : 0) | Flag(a8, 0x20));
    if (!(mask & 0x01)) d[0] = 0;
    if (!(mask & 0x02)) d[1] = 0;
    if (!(mask & 0x08)) d[2] = 0;
    // Either of two option bits keeps this byte, while the other three depend on one bit each.
    if (!(mask & (0x04 | 0x40))) d[3] = 0;
    return ModeSelect(0x3C, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectAutoDeskew(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD, DWORD, DWORD) {
    // Sends page 0x3C as ModeSelectAutoSizeDetect does, with the same option masks but other bits.
    // Each call sends the whole page, so the two do not merge their settings.
    const DWORD mask = Record()->dwImageOptions;
    BYTE d[4];
    d[0] = Flag(a1, 0x80);
    d[1] = Flag(a2, 0x80);
    d[2] = Flag(a3, 0x80);
    d[3] = static_cast<BYTE>(Flag(a4, 0xC0) | Flag(a5, 0x20));
    if (!(mask & 0x01)) d[0] = 0;
    if (!(mask & 0x02)) d[1] = 0;
    if (!(mask & 0x08)) d[2] = 0;
    if (!(mask & 0x04)) d[3] = 0;
    return ModeSelect(0x3C, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectPrePick(DWORD value) {
    // The cast keeps the low 8 bits, here and in the other one-byte pages: 0x105 goes out as 0x05.
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x33, d, 1);
}

BOOL CScanFunc::ModeSelectJobSeparation(DWORD on) {
    const BYTE d[1] = {Flag(on, 0x80)};
    return ModeSelect(0x3E, d, 1);
}

BOOL CScanFunc::ModeSelectPageGuideColor(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x37, d, 1);
}

BOOL CScanFunc::ModeSelectDoubleFeed(DWORD a, DWORD b, DWORD c) {
    const BYTE d[4] = {static_cast<BYTE>(a), static_cast<BYTE>(b), 0, static_cast<BYTE>(c)};
    return ModeSelect(0x38, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectDropOutColor(const BYTE values[8]) {
    // The array parameter is really a pointer, so null can arrive and is refused before eight
    // bytes are read from it.
    if (!values) return FailUnsent();
    return ModeSelect(0x39, values, 8);
}

BOOL CScanFunc::ModeSelectBufferRead(DWORD a, DWORD b, DWORD c, DWORD d) {
    // Page 0x3A is shared with ModeSelectSynchronousEjection and ModeSelectHighQualityPrint: a
    // first byte of 0x80 or 0xC0, one byte, a big-endian 16-bit value and a last byte. The three
    // take their arguments in different orders, so check the position of each before changing one.
    BYTE p[5] = {static_cast<BYTE>(a ? 0xC0 : 0x80), static_cast<BYTE>(c), 0, 0, static_cast<BYTE>(d)};
    PutBe16(p + 2, b);
    return ModeSelect(0x3A, p, sizeof(p));
}

BOOL CScanFunc::ModeSelectLampTimer(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x3D, d, 1);
}

BOOL CScanFunc::ModeSelectDataStatistic(const DATA_STATISTIC_RECORD* record) {
    if (!record) return FailUnsent();
    BYTE d[6] = {};
    // Packs the five flags from the top bit down, looking only at bit 0 of each: flags 1, 0, 1, 0,
    // 0 give 0x80 | 0x20 = 0xA0.
    for (int i = 0; i < 5; ++i)
        if (record->dwFlags[i] & 1) d[0] = static_cast<BYTE>(d[0] | (0x80 >> i));
    PutBe16(d + 2, record->wValue1);
    PutBe16(d + 4, record->wValue2);
    return ModeSelect(0x3B, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectSleepMode(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x34, d, 1);
}

BOOL CScanFunc::ModeSelectInterlaceRead(DWORD value, DWORD mode) {
    // Modes other than 1 and 2 send zero in the second byte.
    const BYTE second = mode == 1 ? 0x80 : mode == 2 ? 0x81 : 0x00;
    const BYTE d[2] = {static_cast<BYTE>(value), second};
    return ModeSelect(0x35, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectPage32(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x32, d, 1);
}

BOOL CScanFunc::ModeSelectPage2E(DWORD on, DWORD a, DWORD b, DWORD c) {
    // Bytes 1 and 3 stay zero; the three values go to bytes 2, 4 and 5.
    const BYTE d[6] = {static_cast<BYTE>(on ? 1 : 0), 0, static_cast<BYTE>(a), 0, static_cast<BYTE>(b),
                       static_cast<BYTE>(c)};
    return ModeSelect(0x2E, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectPage2F(DWORD on) {
    const BYTE d[1] = {static_cast<BYTE>(on ? 1 : 0)};
    return ModeSelect(0x2F, d, 1);
}

BOOL CScanFunc::ModeSelectSynchronousEjection(DWORD a, DWORD b, DWORD c) {
    // Same page and layout as ModeSelectBufferRead, but the first byte is fixed at 0x80, and a
    // goes last while c goes second.
    BYTE d[5] = {0x80, static_cast<BYTE>(c), 0, 0, static_cast<BYTE>(a)};
    PutBe16(d + 2, b);
    return ModeSelect(0x3A, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectHighQualityPrint(DWORD a, DWORD b, DWORD c, DWORD d) {
    // Only d equal to 1 selects 0xC0; other nonzero values count as off, unlike in
    // ModeSelectBufferRead.
    BYTE p[5] = {static_cast<BYTE>(d == 1 ? 0xC0 : 0x80), static_cast<BYTE>(c), 0, 0, static_cast<BYTE>(a)};
    PutBe16(p + 2, b);
    return ModeSelect(0x3A, p, sizeof(p));
}

BOOL CScanFunc::ModeSelectDrvFuncConfirm(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0x2D, d, 1);
}

BOOL CScanFunc::ModeSelectPowerControl(DWORD value) {
    BYTE d[1];
    // The low bit is inverted against the argument: value 0 sets it. Model key 42 also needs bit
    // 2, giving 5 or 4 where other models get 1 or 0.
    if (Record()->wModelKey == 42) d[0] = value == 0 ? 5 : 4;
    else d[0] = value == 0 ? 1 : 0;
    return ModeSelect(0x2C, d, 1);
}

BOOL CScanFunc::ModeSelectReserving(DWORD value) {
    // Shares page 0x2C with ModeSelectPowerControl and differs by bit 1, which is set in both
    // values here. Value 0 again sets the low bit.
    const BYTE d[1] = {static_cast<BYTE>(value == 0 ? 7 : 6)};
    return ModeSelect(0x2C, d, 1);
}

BOOL CScanFunc::ModeSelectPage29() {
    const BYTE d[1] = {0x01};
    return ModeSelect(0x29, d, 1);
}

BOOL CScanFunc::ModeSelectPage2A(DWORD mode) {
    // Modes 0 and 1 have their own codes; every other mode sends 0xE1.
    const BYTE d[1] = {static_cast<BYTE>(mode == 0 ? 0x00 : mode == 1 ? 0x80 : 0xE1)};
    return ModeSelect(0x2A, d, 1);
}

BOOL CScanFunc::ModeSelectPage2B(DWORD a, DWORD on, DWORD value) {
    // Gives 6 of the page's 16 bytes, and ModeSelect leaves the other ten at zero. The value takes
    // bytes 3 to 5, high byte first: 0x012345 goes out as 01 23 45.
    BYTE d[6] = {static_cast<BYTE>(a), 0, static_cast<BYTE>(on ? 0xC0 : 0x80), 0, 0, 0};
    PutBe24(d + 3, value);
    return ModeSelect(0x2B, d, sizeof(d));
}

BOOL CScanFunc::ModeSelectPageF1(DWORD value) {
    const BYTE d[1] = {static_cast<BYTE>(value)};
    return ModeSelect(0xF1, d, 1);
}

// ---- SEND(10) data types ----

BOOL CScanFunc::SendPattern(BYTE type, BYTE id, DWORD length, const BYTE* data) {
    // Refuses a length that passes 16 bits or the command buffer, and a null pointer with a
    // nonzero length. A zero length with null data is accepted and sends an empty payload.
    if (length > 0xFFFF || (length && !data) || !FitsBuffer(kCommandBuffer, length)) return FailUnsent();
    // The byte swaps work on a copy, so the caller's table stays little-endian and can be sent
    // again.
    std::vector<BYTE> payload(data, data + length);
    if (type == kSendEndorserPattern) {
        // Each field is swapped only when the payload holds all of it: a length of 8 swaps bytes 2
        // to 5 but leaves 6 to 9 alone, since that field ends at byte 9.
        if (length >= 6) SwapToBe32(&payload[2]);
        if (length >= 10) SwapToBe32(&payload[6]);
        if (length >= 17) SwapToBe16(&payload[15]);
    } else {
        // Gamma and dither data carry two 16-bit values at bytes 4 and 6; the bytes after them go
        // out unchanged.
        if (length >= 6) SwapToBe16(&payload[4]);
        if (length >= 8) SwapToBe16(&payload[6]);
    }
    if (type == kSendGamma && id < kGammaCacheEntries) {
        // Filled before the command goes out, and kept when it fails.
        std::memset(m_gamma[id], 0, kGammaCacheSize);
        // The cache holds the swapped, big-endian form. Longer tables are cut to the entry size,
        // and shorter ones end in the zeros just written.
        std::memcpy(m_gamma[id], payload.data(), length < kGammaCacheSize ? length : kGammaCacheSize);
        m_gammaValid[id] = true;
    }

    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = 0x2A;
    c.cdb[1] = LunBits();
    c.cdb[2] = type;
    c.cdb[5] = id;
    PutBe24(&c.cdb[6], length);
    c.length = length;
    // The command points into the payload, which must therefore live until ExecuteCommand returns.
    c.dataOut = payload.data();
    c.busy = BusyRetry::AtOnce;
    if (type == kSendEndorserPattern) {
        c.tracedDataLength = kEndorserPatternTraced;
        c.operationsData = true;
    }
    return ExecuteCommand(c);
}

BOOL CScanFunc::SendDitherPattern(BYTE id, DWORD length, const BYTE* data) {
    return SendPattern(kSendDither, id, length, data);
}

BOOL CScanFunc::SendGammaPattern(BYTE id, DWORD length, const BYTE* data) {
    return SendPattern(kSendGamma, id, length, data);
}

BOOL CScanFunc::SendEndorserPattern(BYTE id, DWORD length, const BYTE* data) {
    return SendPattern(kSendEndorserPattern, id, length, data);
}

BOOL CScanFunc::SendOverScanSize96(WORD a, WORD b) {
    BYTE d[4];
    PutBe16(d, a);
    PutBe16(d + 2, b);
    return Send(kSendOverScan96, 1, sizeof(d), d);
}

BOOL CScanFunc::SendOverScanSize95(WORD a, WORD b) {
    BYTE d[4];
    PutBe16(d, a);
    PutBe16(d + 2, b);
    return Send(kSendOverScan95, 1, sizeof(d), d);
}

BOOL CScanFunc::SendPowerControl(DWORD on) {
    const BYTE d[1] = {Flag(on, 0x80)};
    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = 0x2A;
    // Byte 1 stays zero here, where SendPattern puts the LUN bits.
    c.cdb[1] = 0;  // no LUN for this data type
    c.cdb[2] = kSendPowerControl;
    PutBe24(&c.cdb[6], 1);
    c.length = 1;
    c.dataOut = d;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

BOOL CScanFunc::SendLut(const BYTE* table, DWORD entryWidth, BYTE tableCode) {
    return SendLutSide(table, entryWidth, tableCode, 0);
}

BOOL CScanFunc::SendLutSide(const BYTE* table, DWORD entryWidth, BYTE tableCode, WORD side) {
    DWORD length;
    // Table code 16 selects the short tables, other codes tables about three times as long; an
    // entry width other than 8 takes the larger size of each pair. The length includes the header,
    // so the caller's table must hold length - kLutHeaderSize bytes.
    if (tableCode == 16) length = entryWidth == 8 ? 266 : 2058;
    else length = entryWidth == 8 ? 778 : 6154;
    if (!table) return FailUnsent();
    // Starts from zeros, so that a short table leaves no stray bytes in the part of the block that
    // is cached but not sent.
    BYTE block[kLutBlockSize] = {};
    block[2] = tableCode;
    block[4] = 0x01;
    block[6] = 0x01;
    std::memcpy(block + kLutHeaderSize, table, length - kLutHeaderSize);
    // The block is cached before the command goes out and stays there if it fails. A side past the
    // cache is still sent, just not remembered.
    if (side < kLutCacheEntries) {
        std::memcpy(m_lut[side], block, kLutBlockSize);
        m_lutValid[side] = true;
    }
    return Send(kSendLut, side, length, block);
}

BOOL CScanFunc::GetCachedLut(WORD side, BYTE* out) {
    if (side >= kLutCacheEntries) return 0;
    // Copies the whole entry, so out needs kLutBlockSize bytes. The copy is made even for an entry
    // marked invalid; the return value tells whether the bytes count.
    if (out) std::memcpy(out, m_lut[side], kLutBlockSize);
    return m_lutValid[side] ? 1 : 0;
}

BOOL CScanFunc::GetCachedGamma(WORD id, BYTE* out) {
    if (id >= kGammaCacheEntries) return 0;
    // As with the look-up tables, out is filled before validity is reported and needs
    // kGammaCacheSize bytes. The 16-bit fields at bytes 4 and 6 come back big-endian.
    if (out) std::memcpy(out, m_gamma[id], kGammaCacheSize);
    return m_gammaValid[id] ? 1 : 0;
}

BOOL CScanFunc::ClearLutCache() {
    // Only the marks are cleared; the old bytes remain, and GetCachedLut still copies them while
    // answering 0.
    for (bool& v : m_lutValid) v = false;
    return 1;
}

BOOL CScanFunc::ClearGammaCache() {
    for (bool& v : m_gammaValid) v = false;
    return 1;
}

// ---- ENDORSER ----

BOOL CScanFunc::SetEndorser(const BYTE* record) {
    if (!record) return FailUnsent();
    BYTE d[kEndorserRecordSize];
    // Works on a copy of the six bytes, so the caller's record keeps its byte order.
    std::memcpy(d, record, sizeof(d));
    // Bit 0x20 of byte 1 tells how wide the counter at byte 2 is. With it set, 05 00 00 00 becomes
    // 00 00 00 05; without it only bytes 2 and 3 are swapped, and bytes 4 and 5 go out as given.
    const bool counter32 = (d[1] & 0x20) != 0;
    if (counter32) SwapToBe32(d + 2);
    else SwapToBe16(d + 2);

    CommandBlock c;
    c.cdbLength = 10;
    c.cdb[0] = kOpEndorser;
    c.cdb[1] = LunBits();
    c.cdb[8] = counter32 ? 6 : 4;
    c.length = kEndorserRecordSize;
    c.dataOut = d;
    c.busy = BusyRetry::AtOnce;
    c.operationsData = true;
    return ExecuteCommand(c);
}

// ---- READ(10) information types ----

BOOL CScanFunc::ReadInformation(BYTE type, WORD qualifier, DWORD length, BYTE* answer) {
    // A failed READ delivers nothing: the cleared answer then reads as zeros.
    std::memset(answer, 0, length);
    return Read(type, qualifier, length, answer, kCommandBuffer, nullptr, FALSE);
}

BOOL CScanFunc::ReadPixelInfoSide(BYTE info[16], BOOL back) {
    BYTE a[16];
    const BOOL ok = ReadInformation(kReadInformation, SideQualifier(back), sizeof(a), a);
    // The answer is handed over even when the read failed, and then holds zeros unless data
    // arrived, so callers should look at the result first.
    if (info) std::memcpy(info, a, sizeof(a));
    return ok;
}

BOOL CScanFunc::ReadPixelInfo(BYTE info[16]) { return ReadPixelInfoSide(info, m_backSide != 0); }

BOOL CScanFunc::GetReadInfo2(DWORD* w0, DWORD* w3, BOOL back) {
    BYTE a[16];
    const BOOL ok = ReadInformation(kReadInformation, SideQualifier(back), sizeof(a), a);
    const DWORD word3 = GetBe32(a + 12);
    PutWord(w0, GetBe32(a));
    // A fourth word of zero means the second word is used instead: words 100, 200, 0, 0 give w3 =
    // 200, while 100, 200, 0, 180 give 180.
    PutWord(w3, word3 ? word3 : GetBe32(a + 4));
    return ok;
}

BOOL CScanFunc::GetReadInfo(DWORD* w0, DWORD* w3) { return GetReadInfo2(w0, w3, m_backSide != 0); }

BOOL CScanFunc::ReadInfoWords23Side(DWORD* w2, DWORD* w3, BOOL back) {
    BYTE a[16];
    const BOOL ok = ReadInformation(kReadInformation, SideQualifier(back), sizeof(a), a);
    PutWord(w2, GetBe32(a + 8));
    PutWord(w3, GetBe32(a + 12));
    return ok;
}

BOOL CScanFunc::ReadInfoWords23(DWORD* w2, DWORD* w3) { return ReadInfoWords23Side(w2, w3, m_backSide != 0); }

BOOL CScanFunc::GetReadInfoAfter(DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, BYTE* b16, BOOL back) {
    // Asks for 20 bytes rather than 16 because PutInfoWords also takes byte 16.
    BYTE a[20];
    const BOOL ok = ReadInformation(kReadInformation, SideQualifier(back), sizeof(a), a);
    PutInfoWords(a, w0, w1, w2, w3, b16);
    return ok;
}

BOOL CScanFunc::GetReadInfoBlock(WORD qualifier, DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, DWORD length,
                                 BYTE* buffer) {
    BYTE local[20];
    // With a buffer the caller chooses the length and gets the raw answer too; without one the
    // length argument is ignored and 20 bytes are read into the local array.
    BYTE* a = buffer ? buffer : local;
    const DWORD n = buffer ? length : sizeof(local);
    if (buffer && !FitsBuffer(kCommandBuffer, n)) return FailUnsent();
    const BOOL ok = ReadInformation(kReadInformation, qualifier, n, a);
    // Words the answer is too short to hold read as zero.
    BYTE words[16] = {};
    // Never reads past a short answer. With 6 bytes, w0 is complete, w1 has bytes 4 and 5 in its
    // upper half and zeros below, and w2 and w3 are zero.
    std::memcpy(words, a, n < sizeof(words) ? n : sizeof(words));
    PutInfoWords(words, w0, w1, w2, w3, nullptr);
    return ok;
}

BOOL CScanFunc::ReadPaperSize(WORD* r3, WORD* r2, WORD* r4, BOOL back) {
    BYTE a[8];
    const BOOL ok = ReadInformation(kReadPaperSize, SideQualifier(back), sizeof(a), a);
    // Bytes 2, 3 and 4 are widened to words. The parameters take byte 3 first, then 2, then 4, so
    // keep that order when calling.
    if (r2) *r2 = a[2];
    if (r3) *r3 = a[3];
    if (r4) *r4 = a[4];
    return ok;
}

BOOL CScanFunc::WaitStatus(DWORD mode, BYTE* buffer, DWORD length) {
    // The status is tested in byte 0, so at least one byte of buffer is required.
    if (!buffer || length == 0) return FailUnsent();
    // Mode 3 waits for both bits, mode 1 for 0x80 and every other mode for 0x08.
    const BYTE wanted = mode == 3 ? 0x88 : mode == 1 ? 0x80 : 0x08;
    for (;;) {
        if (!Read(kReadStatus, 0, length, buffer, kCommandBuffer, nullptr, FALSE)) return 0;
        // Compares with the whole mask, so that mode 3 is not satisfied by one bit: 0x80 alone
        // keeps waiting, 0x88 ends the loop. Otherwise only a failed read ends it.
        if ((buffer[0] & wanted) == wanted) return 1;
        WaitMs(kWaitStatusIntervalMs);
    }
}

BOOL CScanFunc::GetReadInfoSize(DWORD* w0, DWORD* w1, WORD* value) {
    BYTE a[16];
    const BOOL ok = ReadInformation(kReadInformation, 0x00, sizeof(a), a);
    PutWord(w0, GetBe32(a));
    PutWord(w1, GetBe32(a + 4));
    // These two bytes lie inside the word that the other readers take from bytes 12 to 15.
    if (value) *value = static_cast<WORD>(GetBe16(a + 13));
    return ok;
}

BOOL CScanFunc::GetReadInfoEx(DWORD* w0, DWORD* w1, DWORD* w2, DWORD* w3, DWORD* w4, DWORD* w5, BYTE* b16,
                              BOOL back) {
    BYTE a[32];
    const BOOL ok = ReadInformation(kReadInformation, SideQualifier(back), sizeof(a), a);
    PutInfoWords(a, w0, w1, w2, w3, b16);
    // Scanners with the function deliver two more words at bytes 22 and 26, which is why 32 bytes
    // are read. For the others w4 and w5 repeat w2 and w3, so callers can use them on every model.
    if (IsScannerFunctionSupported(Record(), kFunctionReadInfoEx)) {
        PutWord(w4, GetBe32(a + 22));
        PutWord(w5, GetBe32(a + 26));
    } else {
        PutWord(w4, GetBe32(a + 8));
        PutWord(w5, GetBe32(a + 12));
    }
    return ok;
}

}  // namespace vq
