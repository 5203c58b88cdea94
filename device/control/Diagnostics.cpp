// The vendor functions that travel as 16-byte texts through SEND DIAGNOSTIC and answer
// through RECEIVE DIAGNOSTIC RESULT: EEPROM, counters, device log, pixel size, panel,
// image compatibility and device model.
#include <cstring>
#include <vector>

#include "ScanFunc.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

namespace {

const char kEepromReadByte[] = "DEBUG,E2T,RED   ";
const char kEepromReadWord[] = "DEBUG,E2T,RED  W";
const char kEepromReadH3[] = "DEBUG,H3T,RED   ";
const char kEepromWriteByte[] = "DEBUG,E2T,WRT   ";
const char kEepromWriteWord[] = "DEBUG,E2T,WRT  W";
const char kEepromWriteH3[] = "DEBUG,H3T,WRT   ";
const char kEepromCommit[] = "DEBUG,E2P,WRT   ";
const char kReadCount[] = "READ COUNT      ";
const char kPixelSize[] = "GET PIXEL SIZE  ";
const char kDeviceLogLength[] = "GET DEV LOG LEN ";
const char kDeviceLogData[] = "GET DEV LOG DAT ";
const char kPanelDisable[] = "SW PANEL DISABLE";
const char kGetCompatibility[] = "GET IMG COMPATI ";
const char kSetCompatibility[] = "SET IMG COMPATI ";
const char kDeviceModel[] = "GET DEVICE MODEL";

// The byte-wise write message keeps its data count in a single byte, so 255 is the largest piece
// WriteEeprom can put into one message.
constexpr size_t kChunk = 255;
// The positions of the option byte match the addresses SetEepromOptionBit writes: 18 is 0x12 in
// the byte-wise form, 210 is 0x00D2 in the word form.
constexpr size_t kOptionByteE2T = 18;
constexpr size_t kOptionByteWord = 210;

}  // namespace

// Builds one message from the 16-byte text and the parameters placed directly behind it, then
// sends it with SEND DIAGNOSTIC. Nothing is read here: a function that expects an answer must call
// ReceiveDiagnosticResult next, before another text goes out.
BOOL CScanFunc::SendText(const char* text, const BYTE* parameters, size_t count) {
    // The subtraction stands on the constant's side so that a huge count cannot wrap the sum. With
    // a 16-byte text, 65519 parameter bytes still fit and 65520 are refused.
    if (count > 0xFFFF - kDiagnosticTextSize) return FailUnsent();  // the list length has 16 bits
    std::vector<BYTE> message(kDiagnosticTextSize + count, 0);
    // Texts are exactly 16 bytes, blank-padded, without terminator.
    std::memset(message.data(), ' ', kDiagnosticTextSize);
    // A shorter text keeps the blanks set above as its padding, and a longer one is cut at 16
    // bytes. The terminator is not copied in either case.
    std::memcpy(message.data(), text, strnlen(text, kDiagnosticTextSize));
    if (count) std::memcpy(message.data() + kDiagnosticTextSize, parameters, count);
    return SendDiagnostic(FALSE, FALSE, FALSE, FALSE, static_cast<WORD>(message.size()), message.data());
}

// Sends a caller-built parameter list as it stands, without the text head SendText adds. The
// length goes big-endian into bytes 3 and 4 of the command and also sets the transfer size, so the
// two must stay equal.
BOOL CScanFunc::SendDiagnosticData(const BYTE* data, WORD length) {
    CommandBlock c;
    c.cdb[0] = 0x1D;
    c.cdb[1] = LunBits();
    PutBe16(&c.cdb[3], length);
    c.length = length;
    c.dataOut = data;
    c.busy = BusyRetry::AtOnce;
    return ExecuteCommand(c);
}

// Reads the whole EEPROM image into a local buffer and copies it to m_eeprom only after both
// commands succeeded. A failed read therefore leaves the earlier cache and m_eepromValid as they
// were.
BOOL CScanFunc::FillEepromCache(const char* text) {
    BYTE image[kEepromImageSize];
    if (!SendText(text) || !ReceiveDiagnosticResult(kEepromImageSize, image)) return 0;
    std::memcpy(m_eeprom, image, sizeof(image));
    m_eepromValid = true;
    // The option byte is kept apart from the image because the bit functions below work on it
    // alone; its position depends on the word layout flag.
    m_eepromOption = (DeviceFlags() & kDeviceFlagWordLayout) ? m_eeprom[kOptionByteWord] : m_eeprom[kOptionByteE2T];
    return 1;
}

// Goes to the device only while no image is cached, and later calls answer from memory. A null out
// is allowed and still fills the cache.
BOOL CScanFunc::GetEepromOptionBit(BYTE* out) {
    const DWORD flags = DeviceFlags();
    if (!m_eepromValid) {
        const char* text = (flags & kDeviceFlagE2T)          ? kEepromReadByte
                           : (flags & kDeviceFlagWordLayout) ? kEepromReadWord
                           : (flags & kDeviceFlagH3T)        ? kEepromReadH3
                                                             : nullptr;
        if (!text) return FailUnsent();
        if (!FillEepromCache(text)) return 0;
    }
    // The option is bit 1 in the word layout and bit 7 otherwise. A byte of 0x80 thus answers 1 on
    // a byte-wise device and 0 on a word-layout one.
    if (out) *out = (flags & kDeviceFlagWordLayout) ? (m_eepromOption >> 1) & 1 : (m_eepromOption >> 7) & 1;
    return 1;
}

// Rewrites the whole option byte with one bit changed, so the other seven bits must come from the
// cache. That is why the call is refused until FillEepromCache has succeeded, for example through
// GetEepromOptionBit.
BOOL CScanFunc::SetEepromOptionBit(DWORD on, DWORD commit) {
    if (!m_eepromValid) return FailUnsent();
    const DWORD flags = DeviceFlags();
    BOOL ok;
    if (flags & kDeviceFlagE2T) {
        // Address 0x12, length 1, the new value and a closing zero. A cached 0x05 is sent as 0x85
        // when switching on, and a cached 0x85 as 0x05 when switching off.
        const BYTE p[4] = {0x12, 1, static_cast<BYTE>(on ? (m_eepromOption | 0x80) : (m_eepromOption & ~0x80)), 0};
        ok = SendText(kEepromWriteByte, p, sizeof(p));
    } else if (flags & kDeviceFlagWordLayout) {
        // The word form carries address and length as big-endian words: address 0x00D2, length
        // 0x0001, then the value with bit 1 changed.
        const BYTE p[5] = {0x00, 0xD2, 0x00, 0x01,
                           static_cast<BYTE>(on ? (m_eepromOption | 0x02) : (m_eepromOption & ~0x02))};
        ok = SendText(kEepromWriteWord, p, sizeof(p));
    } else if (flags & kDeviceFlagH3T) {
        // This form rewrites bytes 0 to 18 in one piece. The first 18 come from the cached image,
        // and the changed option byte, number 18, lands at p[20] behind the two head bytes.
        BYTE p[2 + 19];
        p[0] = 0x00;
        p[1] = 19;
        std::memcpy(p + 2, m_eeprom, 18);
        p[20] = static_cast<BYTE>(on ? (m_eepromOption | 0x80) : (m_eepromOption & ~0x80));
        ok = SendText(kEepromWriteH3, p, sizeof(p));
    } else {
        return FailUnsent();
    }
    // Only a commit value of exactly 1 sends the commit text, and only after the write succeeded;
    // other nonzero values leave it out.
    if (ok && commit == 1) ok = SendText(kEepromCommit);
    return ok;
}

BOOL CScanFunc::SetEepromFlag34(DWORD on, DWORD commit) {
    const DWORD flags = DeviceFlags();
    // Both flags are required together; a device with only one of them is refused.
    if ((flags & (kDeviceFlagFlag34 | kDeviceFlagReadCount)) != (kDeviceFlagFlag34 | kDeviceFlagReadCount))
        return FailUnsent();
    // The sense is inverted: on writes 0x00 and off writes 0x80. The full byte at 0x34 is replaced
    // without being read first.
    const BYTE p[4] = {0x34, 1, static_cast<BYTE>(on ? 0x00 : 0x80), 0};
    BOOL ok = SendText(kEepromWriteByte, p, sizeof(p));
    if (ok && commit == 1) ok = SendText(kEepromCommit);
    return ok;
}

// Picks the texts by device flag, refreshes the cached image, then zeroes each counter whose
// argument is nonzero. The outcome runs through last, so the first failure stops the writes that
// follow, but counters already written stay written.
BOOL CScanFunc::ClearEepromCounters(DWORD p1, DWORD p2, DWORD p3, DWORD inkMask, DWORD p5, DWORD commit) {
    const DWORD flags = DeviceFlags();
    const char* readText;
    const char* writeText;
    bool commitAtEnd = true;
    if (flags & kDeviceFlagE2T) {
        readText = kEepromReadByte;
        writeText = kEepromWriteByte;
    } else if (flags & kDeviceFlagH3T) {
        readText = kEepromReadH3;
        writeText = kEepromWriteH3;
        // Only this branch looks at commit; the other device groups send the commit text whatever
        // the caller passed.
        commitAtEnd = commit != 0;
    } else if (flags & kDeviceFlagWordCounters) {
        readText = kEepromReadWord;
        writeText = kEepromWriteWord;
    } else if (flags & kDeviceFlagReadCount) {
        readText = kEepromReadByte;
        writeText = kEepromWriteByte;
    } else if (flags & kDeviceFlagWordLayout) {
        readText = kEepromReadWord;
        writeText = kEepromWriteWord;
    } else {
        return FailUnsent();
    }

    // The image is read before anything is cleared, so a device that does not answer the read has
    // no counter touched.
    BOOL last = FillEepromCache(readText);
    if (!last) return 0;

    typedef std::vector<BYTE> Params;
    // An empty parameter list means the device has no such counter. That case is skipped without
    // counting as a failure.
    auto counter = [&](DWORD arg, const Params& params) {
        if (!arg || !last || params.empty()) return;
        last = SendText(writeText, params.data(), params.size());
    };
    const Params none;
    // Each counter: the first device flag that matches decides its address and width.
    counter(p5, (flags & kDeviceFlagWordLayout)     ? Params{0x00, 0x3C, 0x00, 0x02, 0x00, 0x00}
                : (flags & kDeviceFlagWordCounters) ? Params{0x01, 0x94, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}
                                                    : Params{0x3C, 0x02, 0x00, 0x00});
    counter(p1, (flags & kDeviceFlagWordLayout)      ? Params{0x00, 0x40, 0x00, 0x02, 0x00, 0x00}
                : (flags & kDeviceFlagCounters200) ? none
                                                   : Params{0x7C, 0x02, 0x00, 0x00});
    // The word form reads as address, length, zeros: 0x01 0x90 0x00 0x04 clears four bytes at
    // 0x0190. The byte form 0x3E 0x02 clears two bytes at 0x3E.
    counter(p2, (flags & kDeviceFlagWordLayout)     ? Params{0x00, 0x3E, 0x00, 0x02, 0x00, 0x00}
                : (flags & kDeviceFlagWordCounters) ? Params{0x01, 0x90, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}
                : (flags & kDeviceFlagWordRead)     ? Params{0x7C, 0x02, 0x00, 0x00}
                : (flags & kDeviceFlagCounters200)  ? Params{0x3E, 0x02, 0x00, 0x00}
                                                    : none);
    // Outside the word layout, kDeviceFlagCounters200 moves address 0x7C from p1 to p3: with the
    // flag p1 sends nothing, without it p3 sends nothing.
    counter(p3, (flags & kDeviceFlagWordLayout)     ? Params{0x00, 0x46, 0x00, 0x02, 0x00, 0x00}
                : (flags & kDeviceFlagCounters200) ? Params{0x7C, 0x02, 0x00, 0x00}
                                                   : none);

    // In the word layout, bits 0 and 1 of the mask choose the units separately: 3 sends two pairs
    // of texts, 4 sends none. On other devices any nonzero mask sends the single pair.
    if (inkMask && last) {
        if (flags & kDeviceFlagWordLayout) {
            if (inkMask & 1) {
                last = SendText("CLEAR INK-LIFE 1");
                if (last) last = SendText("GET IMP-LIFE 1  ");
            }
            if (inkMask & 2) {
                last = SendText("CLEAR INK-LIFE 2");
                if (last) last = SendText("GET IMP-LIFE 2  ");
            }
        } else {
            last = SendText("CLEAR INK-LIFE  ");
            if (last) last = SendText("GET IMP-LIFE    ");
        }
    }
    if (commitAtEnd && last) last = SendText(kEepromCommit);
    return last;
}

BOOL CScanFunc::ReadEeprom(BYTE* out, WORD length) {
    const DWORD flags = DeviceFlags();
    const char* text;
    // On a device with kDeviceFlagReadCount and neither word flag, the length decides: 256 bytes
    // still use the byte-wise text, 257 switch to the word text.
    if (flags & (kDeviceFlagWordLayout | kDeviceFlagWordRead)) text = kEepromReadWord;
    else if (flags & (kDeviceFlagE2T | kDeviceFlagReadCount))
        text = ((flags & kDeviceFlagReadCount) && length > 256) ? kEepromReadWord : kEepromReadByte;
    else if (flags & kDeviceFlagH3T) text = kEepromReadH3;
    else return FailUnsent();
    // The length is checked before the text is sent, so a refused request leaves no answer waiting
    // in the device.
    if (!FitsBuffer(kCommandBuffer, length)) return FailUnsent();
    return SendText(text) && ReceiveDiagnosticResult(length, out);
}

// The length is both input and output: it comes in as the bytes to write and goes out as the bytes
// written and committed. The chunked path can report a partial count, while the word path reports
// all or 0.
BOOL CScanFunc::WriteEeprom(const BYTE* data, DWORD* length) {
    if (!length) return FailUnsent();
    const DWORD total = *length;
    const DWORD flags = DeviceFlags();
    if (total && !data) {
        *length = 0;
        return FailUnsent();
    }
    if ((flags & kDeviceFlagChunkedWrite) || Record()->wFamily == 16) {
        DWORD offset = 0;
        while (offset < total) {
            // For 600 bytes the chunks are 255, 255 and 90 at offsets 0, 255 and 510, and their
            // address bytes are 0, 255 and 254.
            const DWORD chunk = total - offset < kChunk ? total - offset : kChunk;
            BYTE p[2 + kChunk];
            // The address byte wraps as the firmware reads it.
            p[0] = static_cast<BYTE>(offset % 256);
            p[1] = static_cast<BYTE>(chunk);
            std::memcpy(p + 2, data + offset, chunk);
            // Each chunk is committed before the next one starts. On a failure, offset therefore
            // counts only the chunks whose write and commit both succeeded.
            if (!SendText(kEepromWriteByte, p, 2 + chunk) || !SendText(kEepromCommit)) {
                *length = offset;
                return 0;
            }
            offset += chunk;
        }
        *length = offset;
        return 1;
    }
    if (flags & (kDeviceFlagWordLayout | kDeviceFlagReadCount)) {
        // The message holds the 20-byte head and at most 524 data bytes.
        if (total > kWordEepromWriteMax) {
            *length = 0;
            return FailUnsent();
        }
        // The first two bytes stay zero as the start address, and the length follows big-endian. A
        // total of 0 still sends this head and the commit.
        std::vector<BYTE> p(4 + total, 0);
        PutBe16(&p[2], total);
        if (total) std::memcpy(&p[4], data, total);
        if (SendText(kEepromWriteWord, p.data(), p.size()) && SendText(kEepromCommit)) return 1;
        *length = 0;
        return 0;
    }
    *length = 0;
    return FailUnsent();
}

BOOL CScanFunc::ReadCount(BYTE* out, WORD length) {
    if (!(DeviceFlags() & kDeviceFlagReadCount)) return FailUnsent();
    if (!FitsBuffer(kCommandBuffer, length)) return FailUnsent();
    return SendText(kReadCount) && ReceiveDiagnosticResult(length, out);
}

BOOL CScanFunc::GetPixelSize(PIXEL_SIZE_REQUEST* request, PIXEL_SIZE_ANSWER* out) {
    // The answer is cleared before any check, so a family without this function returns success
    // with an all-zero answer and no command sent.
    if (out) std::memset(out, 0, sizeof(*out));
    const WORD family = Record()->wFamily;
    if (family != 13 && family != 14 && family != 15 && family != 17) return 1;
    if (!request) return FailUnsent();
    BYTE p[6];
    PutBe16(p, request->wValue1);
    PutBe16(p + 2, request->wValue2);
    p[4] = request->bValue1;
    p[5] = request->bValue2;
    // The caller's record carries the words as they were sent.
    std::memcpy(&request->wValue1, p, 2);
    std::memcpy(&request->wValue2, p + 2, 2);
    BYTE answer[20] = {};
    if (!SendText(kPixelSize, p, sizeof(p)) || !ReceiveDiagnosticResult(sizeof(answer), answer)) return 0;
    if (out) {
        out->bKind = answer[0];
        out->dwValue4 = GetBe32(answer + 4);
        out->dwValue8 = GetBe32(answer + 8);
        out->dwValue16 = GetBe32(answer + 16);
    }
    return 1;
}

// Asks for the log length first and then fetches at most maxLength bytes of it. An empty log gives
// success with out untouched.
BOOL CScanFunc::ReadDeviceLog(BYTE* out, DWORD maxLength) {
    if (!out) return FailUnsent();
    const BYTE lengthRequest[1] = {0x01};
    BYTE answer[4] = {};
    if (!SendText(kDeviceLogLength, lengthRequest, 1) || !ReceiveDiagnosticResult(sizeof(answer), answer)) return 0;
    const DWORD logLength = GetBe16(answer);
    const DWORD count = logLength < maxLength ? logLength : maxLength;

    // Length and offset travel as big-endian words. Each block is stored at its own offset in out,
    // so the log ends up in its natural order although it is fetched backwards.
    auto readBlock = [&](DWORD length, DWORD offset) {
        BYTE p[5] = {0x01, 0, 0, 0, 0};
        PutBe16(p + 1, length);
        PutBe16(p + 3, offset);
        return SendText(kDeviceLogData, p, sizeof(p)) && ReceiveDiagnosticResult(static_cast<WORD>(length), out + offset);
    };
    // The log is read from its end towards its start, the part block left over last.
    const DWORD blocks = count / kDeviceLogBlock;
    const DWORD rest = count % kDeviceLogBlock;
    // With a count of two blocks plus 10 bytes, the offsets are one block plus 10, then 10, and
    // the last 10 bytes are fetched at offset 0.
    for (DWORD k = 1; k <= blocks; ++k)
        if (!readBlock(kDeviceLogBlock, count - kDeviceLogBlock * k)) return 0;
    if (rest && !readBlock(rest, 0)) return 0;
    return 1;
}

// A negative value sends the single byte 0x00. Otherwise three bytes go out, and the low 16 bits
// of value are sent low byte first: 300 becomes 0x2C 0x01.
BOOL CScanFunc::SetPanelDisable(LONG value, DWORD flag) {
    if (!IsScannerFunctionSupported(Record(), kFunctionPanelSwitch)) return FailUnsent();
    if (value < 0) {
        const BYTE p[1] = {0x00};
        return SendText(kPanelDisable, p, 1);
    }
    const BYTE p[3] = {static_cast<BYTE>(flag ? 0xFF : 0x80), static_cast<BYTE>(value),
                       static_cast<BYTE>(value >> 8)};
    return SendText(kPanelDisable, p, sizeof(p));
}

BOOL CScanFunc::GetImageCompatibility(DWORD* mode) {
    if (!IsScannerFunctionSupported(Record(), kFunctionImageCompatibility)) return FailUnsent();
    BYTE answer[2] = {};
    if (!SendText(kGetCompatibility) || !ReceiveDiagnosticResult(sizeof(answer), answer)) return 0;
    // Only 0 and 1 are accepted from the device. They reach the caller as modes 1 and 2, and
    // SetImageCompatibility takes the same 1 off again.
    if (answer[1] > 1) return FailUnsent();  // an answer the command set does not know
    if (mode) *mode = answer[1] + 1;
    return 1;
}

BOOL CScanFunc::SetImageCompatibility(DWORD mode) {
    if (!IsScannerFunctionSupported(Record(), kFunctionImageCompatibility)) return FailUnsent();
    if (mode != 1 && mode != 2) return FailUnsent();
    const BYTE p[1] = {static_cast<BYTE>(mode - 1)};
    // The answer is fetched only to complete the exchange; success depends on the transfer and not
    // on these two bytes.
    BYTE answer[2];
    return SendText(kSetCompatibility, p, 1) && ReceiveDiagnosticResult(sizeof(answer), answer);
}

BOOL CScanFunc::GetDeviceModel(BYTE* out) {
    BYTE answer[2] = {};
    // The device is asked for two bytes, but only the first is passed on. A null out still runs
    // the exchange.
    if (!SendText(kDeviceModel) || !ReceiveDiagnosticResult(sizeof(answer), answer)) return 0;
    if (out) *out = answer[0];
    return 1;
}

}  // namespace vq
