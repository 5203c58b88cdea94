/*
 * Turns raw scanner command data into short texts in a JobSettings and serializes those texts as
 * the JSON task. InitJobSettings must run first; ApplySetWindow and ApplyModeSelect then overwrite
 * fields in place, so a value stays until a later command replaces it. Both read the caller's data
 * through Bytes, which turns short data into zeros, and every text is stored cut to its field's
 * size. BuildTaskJson only reads the finished settings.
 */
#include "JobSettings.h"

#include <picojson.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// The array reference lets N be the real field size. Some texts fill their field exactly:
// "disable" in prePickControl takes 7 characters plus the NUL, all 8 bytes, so a longer value
// there would be cut without notice.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

template <size_t N>
void PutUnsigned(char (&field)[N], unsigned long value) {
    std::snprintf(field, N, "%lu", value);
}

// The caller's data, read as zeros past its length: the device library's record of the
// length is what holds, whatever the fixed layout expects.
class Bytes {
public:
    // A null pointer counts as length 0. `skip` hides the header, so index 0 is the first byte
    // after it.
    Bytes(const BYTE* data, DWORD length, size_t skip) : data_(data), length_(data ? length : 0), skip_(skip) {}
    // The bound is tested before the access. The zero returned for a lacking byte is then
    // interpreted like real data: a window that ends before its compression byte selects "none".
    BYTE operator[](size_t k) const { return skip_ + k < length_ ? data_[skip_ + k] : 0; }
    // Big-endian: bytes 0x01 0x2C give 300. Each byte is bounded separately, so a number cut off
    // by the end of the data keeps its high bytes and gets zeros below.
    DWORD Be16(size_t k) const { return (DWORD((*this)[k]) << 8) | (*this)[k + 1]; }
    DWORD Be24(size_t k) const { return (DWORD((*this)[k]) << 16) | Be16(k + 1); }
    DWORD Be32(size_t k) const { return (DWORD((*this)[k]) << 24) | Be24(k + 1); }

private:
    // Borrowed, not owned: the caller's buffer must outlive this object.
    const BYTE* data_;
    size_t length_;
    size_t skip_;
};

constexpr size_t kWindowHeader = 8;
constexpr size_t kModeHeader = 4;
constexpr DWORD kMaxResolution = 400;

// The lower six bits are ignored. With bit 0x80 clear, the earlier setting stays.
void ModePage2A(JobSettings& s, const Bytes& p) {
    const BYTE v = p[2] & 0xC0;
    if (v == 0xC0) Put(s.verticalLine, "enable");
    else if (v == 0x80) Put(s.verticalLine, "disable");
}

void ModePage2B(JobSettings& s, const Bytes& p) {
    const BYTE v = p[2] & 0xE0;
    // Unlike page 0x2A, each other bit pattern, 0xA0 for instance, resets the field to "off".
    Put(s.blankPageSkip, v == 0xE0 ? "detectAndDiscard" : v == 0xC0 ? "detectOnly" : "off");
    // The length in bytes 5 to 7 counts only when both top bits of byte 4 are set; otherwise an
    // earlier length is dropped.
    if ((p[4] & 0xC0) == 0xC0)
        PutUnsigned(s.iOMFLength, p.Be24(5));
    else
        Put(s.iOMFLength, "0");
}

void ModePage33(JobSettings& s, const Bytes& p) {
    // The whole byte is compared, so 0x81 changes nothing.
    if (p[2] == 0x80) Put(s.prePickControl, "disable");
    else if (p[2] == 0xC0) Put(s.prePickControl, "enable");
}

void ModePage35(JobSettings& s, const Bytes& p) {
    Put(s.imageTransferMethod, p[3] == 0x80 ? "sequential" : "alternate");
}

void ModePage37(JobSettings& s, const Bytes& p) {
    switch (p[2]) {
    case 0x80: Put(s.bgColor, "white"); break;
    case 0x84: Put(s.bgColor, "forceWhite"); break;
    case 0x90:
    case 0xA0:
    case 0xB0: Put(s.bgColor, "black"); break;
    default: break;
    }
}

void ModePage38(JobSettings& s, const Bytes& p) {
    // The top two bits of byte 2 choose one of two fields: 0x80 and 0xC0 set the response, 0x00
    // sets deviceSpecification, and 0x40 touches neither.
    const BYTE a = p[2] & 0xC0;
    if (a == 0x80) Put(s.response, "stop");
    else if (a == 0xC0) Put(s.response, "notify");
    else if (a == 0x00) Put(s.deviceSpecification, "enable");
    // Bit 0x80 must accompany the bit of each check. Byte 0x98 enables both overlap and length,
    // while 0x18 disables both.
    Put(s.overlap, (p[2] & 0x90) == 0x90 ? "enable" : "disable");
    Put(s.length, (p[2] & 0x88) == 0x88 ? "enable" : "disable");
    const BYTE d = p[3] & 0xC0;
    Put(s.paperProtection, d == 0xC0 ? "enable" : d == 0x00 ? "deviceSpecification" : "disable");
    // Has to come after the byte 2 test, because it overrides that response: byte 2 = 0x80 with
    // byte 3 = 0x0C ends as "recovery", not "stop".
    if ((p[3] & 0x0C) == 0x0C) Put(s.response, "recovery");
    const BYTE f = p[5] & 0xC0;
    Put(s.soundJam, f == 0xC0 ? "enable" : f == 0x80 ? "disable" : "deviceSpecification");
}

void ModePage39(JobSettings& s, const Bytes& p) {
    // A colour is accepted in the low half, the high half or both: 0x09, 0x90 and 0x99 all give
    // red. Unlisted values keep the earlier colour.
    switch (p[2]) {
    case 0x00:
    case 0x08:
    case 0x80:
    case 0x88: Put(s.dropoutColor, "green"); break;
    case 0x09:
    case 0x90:
    case 0x99: Put(s.dropoutColor, "red"); break;
    case 0x0B:
    case 0xB0:
    case 0xBB: Put(s.dropoutColor, "blue"); break;
    case 0x0D:
    case 0xD0:
    case 0xDD: Put(s.dropoutColor, "none"); break;
    default: break;
    }
}

void ModePage3A(JobSettings& s, const Bytes& p) {
    const BYTE v = p[2] & 0xC0;
    // The cache mode survives when bit 0x80 is clear, but the sheet count and next-feed setting
    // are rewritten by each such page, to "0" and "disable" if their bytes are lacking.
    if (v == 0x80) Put(s.imageCacheMode, "none");
    else if (v == 0xC0) Put(s.imageCacheMode, "scannerMemory");
    PutUnsigned(s.sheetCounts, p.Be16(4));
    Put(s.synchronousNextFeed, (p[6] & 0x80) ? "detectingMultifeed" : "disable");
}

void ModePage3C(JobSettings& s, const Bytes& p) {
    const char* overscan = (p[5] & 0xC0) == 0xC0 ? "on" : "off";
    // Byte 3 switches the detection on and byte 2 chooses its kind, so automaticSize and
    // endOfPageDetection are never both active. Byte 3 = 0x80 with byte 2 = 0x00 gives "disable"
    // and "on".
    if (!(p[3] & 0x80)) {
        Put(s.automaticSize, "disable");
        Put(s.endOfPageDetection, "off");
    } else if (p[2] & 0x80) {
        Put(s.automaticSize, "enable");
        Put(s.endOfPageDetection, "off");
    } else {
        Put(s.automaticSize, "disable");
        Put(s.endOfPageDetection, "on");
    }
    Put(s.overscan, overscan);
    Put(s.automaticDeskew, (p[4] & 0x80) ? "enable" : "disable");
    // Byte 6 holds tenths and bit 0x10 of byte 5 the sign: 25 with the bit set becomes "-2.5". The
    // longest result, "-25.5", fits the field.
    std::snprintf(s.cropMargin, sizeof(s.cropMargin), "%s%2.1f", (p[5] & 0x10) ? "-" : "", p[6] * 0.1);
    // The remaining pattern, 0x04, leaves tabCropping as it was.
    const BYTE t = p[5] & 0x0C;
    if (t == 0x0C) Put(s.tabCropping, "on");
    else if (t == 0x08) Put(s.tabCropping, "off");
    else if (t == 0x00) Put(s.tabCropping, "deviceSpecification");
}

// One byte gives at most "255", which with its NUL fills the 4-byte field.
void ModePageF1(JobSettings& s, const Bytes& p) { PutUnsigned(s.thumbnailQuality, p[2]); }

// {"attribute": name, "values": {"value": text}}
picojson::value Attribute(const char* name, const char* text) {
    picojson::object values;
    values["value"] = picojson::value(std::string(text));
    picojson::object entry;
    entry["attribute"] = picojson::value(std::string(name));
    entry["values"] = picojson::value(std::move(values));
    return picojson::value(std::move(entry));
}

using Entry = std::pair<const char*, const char*>;

// An array keeps the order of the list it is given, unlike the objects, whose members are sorted
// by name.
picojson::value Attributes(std::initializer_list<Entry> entries) {
    picojson::array list;
    for (const Entry& e : entries) list.push_back(Attribute(e.first, e.second));
    return picojson::value(std::move(list));
}

// {"attributes": [...]}
picojson::value Group(std::initializer_list<Entry> entries) {
    picojson::object o;
    o["attributes"] = Attributes(entries);
    return picojson::value(std::move(o));
}

picojson::value Wrap(const char* name, picojson::value inner) {
    picojson::object o;
    o[name] = std::move(inner);
    return picojson::value(std::move(o));
}

// The member's name becomes the JSON name, so renaming a field of JobSettings also changes the job
// file.
#define FIELD(s, f) Entry(#f, (s).f)

}  // namespace

void InitJobSettings(JobSettings& s) {
    // Valid only while JobSettings consists of plain character arrays; a member such as
    // std::string would be corrupted here.
    std::memset(&s, 0, sizeof(s));
    Put(s.source, "feeder");
    Put(s.pixelFormat, "gray8");
    Put(s.automaticSize, "enable");
    Put(s.automaticDeskew, "disable");
    Put(s.overscan, "on");
    Put(s.endOfPageDetection, "off");
    Put(s.tabCropping, "off");
    Put(s.cropMargin, "0");
    Put(s.resolution, "200");
    Put(s.offsetWidth, "0");
    Put(s.offsetHeight, "0");
    // 210 mm / 25.4 * 1200 = 9921, and 297 mm gives 14031.
    Put(s.width, "9921");
    Put(s.height, "14031");
    Put(s.paperWidth, "9921");
    Put(s.paperLength, "14031");
    Put(s.compression, "jpeg");
    Put(s.jpegQuality, "80");
    Put(s.highSpeedMode, "on");
    Put(s.dropoutColor, "green");
    Put(s.jpgSubSampling, "422");
    Put(s.prePickControl, "none");
    Put(s.bgColor, "black");
    Put(s.deviceSpecification, "disable");
    Put(s.overlap, "disable");
    Put(s.length, "disable");
    Put(s.iOMFLength, "0");
    Put(s.response, "stop");
    Put(s.paperProtection, "disable");
    Put(s.soundJam, "disable");
    Put(s.sheetCounts, "0");
    // Neither ApplySetWindow nor ApplyModeSelect changes this one.
    Put(s.synchronousEjection, "disable");
    Put(s.synchronousNextFeed, "disable");
    Put(s.imageTransferMethod, "alternate");
    Put(s.imageCacheMode, "none");
    Put(s.verticalLine, "disable");
    Put(s.blankPageSkip, "detectAndDiscard");
    Put(s.thumbnailQuality, "0");
}

void ApplySetWindow(JobSettings& s, const BYTE* cdb, const BYTE* data, DWORD length) {
    const Bytes w(data, length, kWindowHeader);
    // Byte 8 of the command block takes precedence over the window data. With a null `cdb` the
    // first descriptor byte alone decides between front and rear.
    if (cdb && cdb[8] == 0x88)
        Put(s.source, "feeder");
    else if (w[0] == 0x80)
        Put(s.source, "feederRear");
    else
        Put(s.source, "feederFront");

    const DWORD x = w.Be16(2);
    // Higher requests are capped: 600 is stored as "400". Zero passes unchanged.
    PutUnsigned(s.resolution, x < kMaxResolution ? x : kMaxResolution);
    PutUnsigned(s.offsetWidth, w.Be32(6));
    PutUnsigned(s.offsetHeight, w.Be32(10));
    // Width alone is printed as signed: 0xFFFFFFFF becomes "-1" here, but "4294967295" in the
    // fields around it.
    std::snprintf(s.width, sizeof(s.width), "%ld", static_cast<long>(static_cast<LONG>(w.Be32(14))));
    PutUnsigned(s.height, w.Be32(18));
    PutUnsigned(s.paperWidth, w.Be32(54));
    PutUnsigned(s.paperLength, w.Be32(58));

    Put(s.pixelFormat, w[25] == 5 ? "rgb24" : "gray8");

    // "none" leaves the subsampling and quality from before in place. An unlisted code such as
    // 0x82 counts as JPEG 4:2:2.
    switch (w[32]) {
    case 0x00: Put(s.compression, "none"); break;
    case 0x81:
        Put(s.compression, "jpeg");
        Put(s.jpgSubSampling, "444");
        break;
    case 0x83:
        Put(s.compression, "jpeg");
        Put(s.jpgSubSampling, "411");
        break;
    default:
        Put(s.compression, "jpeg");
        Put(s.jpgSubSampling, "422");
        break;
    }

    static const char* const kQualities[] = {"40", "50", "60", "70", "80", "90", "100"};
    const BYTE argument = w[33];
    // 14 selects high speed and keeps the earlier quality. Otherwise 1 to 7 index the table, so 3
    // gives "60", and anything else gives "75"; the range test comes first, so the index stays
    // within the table.
    if (argument == 14) {
        Put(s.highSpeedMode, "on");
    } else {
        Put(s.jpegQuality, argument >= 1 && argument <= 7 ? kQualities[argument - 1] : "75");
        Put(s.highSpeedMode, "off");
    }
}

void ApplyModeSelect(JobSettings& s, const BYTE* data, DWORD length) {
    const Bytes p(data, length, kModeHeader);
    // Handles one page per call. Empty data reads as page 0 and changes nothing, whereas
    // ApplySetWindow given empty data still rewrites its fields from zeros.
    switch (p[0]) {
    case 0x2A: ModePage2A(s, p); break;
    case 0x2B: ModePage2B(s, p); break;
    case 0x33: ModePage33(s, p); break;
    case 0x35: ModePage35(s, p); break;
    case 0x37: ModePage37(s, p); break;
    case 0x38: ModePage38(s, p); break;
    case 0x39: ModePage39(s, p); break;
    case 0x3A: ModePage3A(s, p); break;
    case 0x3C: ModePage3C(s, p); break;
    case 0xF1: ModePageF1(s, p); break;
    default: break;
    }
}

std::string BuildTaskJson(const JobSettings& s) {
    picojson::object pixelFormats;
    pixelFormats["pixelFormat"] = picojson::value(std::string(s.pixelFormat));
    // These entries appear in the file in the order written here.
    pixelFormats["attributes"] = Attributes({
        FIELD(s, resolution), FIELD(s, height), FIELD(s, width), FIELD(s, automaticSize), FIELD(s, offsetWidth),
        FIELD(s, offsetHeight), FIELD(s, compression), FIELD(s, dropoutColor), FIELD(s, jpgSubSampling),
        FIELD(s, endOfPageDetection), FIELD(s, overscan), FIELD(s, automaticDeskew), FIELD(s, cropMargin),
        FIELD(s, tabCropping), FIELD(s, jpegQuality), FIELD(s, highSpeedMode), FIELD(s, paperWidth),
        FIELD(s, paperLength),
    });

    picojson::object feedControls;
    feedControls["prePick"] = Group({FIELD(s, prePickControl)});
    feedControls["background"] = Group({FIELD(s, bgColor)});
    feedControls["doubleFeed"] = Group({FIELD(s, overlap), FIELD(s, length), FIELD(s, response),
                                        FIELD(s, deviceSpecification), FIELD(s, iOMFLength)});
    feedControls["paperProtection"] = Group({FIELD(s, paperProtection), FIELD(s, soundJam)});
    feedControls["numberOfSheets"] = Group({FIELD(s, sheetCounts)});
    feedControls["ejection"] = Group({FIELD(s, synchronousEjection), FIELD(s, synchronousNextFeed)});

    picojson::object readControls;
    readControls["imageTransferMethod"] = Group({FIELD(s, imageTransferMethod)});
    readControls["imageCacheMode"] = Group({FIELD(s, imageCacheMode)});

    picojson::object docAnnotations;
    docAnnotations["verticalLine"] = Group({FIELD(s, verticalLine)});
    docAnnotations["blankPageSkip"] = Group({FIELD(s, blankPageSkip)});
    docAnnotations["thumbnailQuality"] = Group({FIELD(s, thumbnailQuality)});

    picojson::object sources;
    // The objects built above are moved into this one and must not be used afterwards.
    sources["source"] = picojson::value(std::string(s.source));
    sources["pixelFormats"] = picojson::value(std::move(pixelFormats));
    sources["feedControls"] = picojson::value(std::move(feedControls));
    sources["readControls"] = picojson::value(std::move(readControls));
    sources["docAnnotations"] = picojson::value(std::move(docAnnotations));

    // Built from the inside out; each level is a plain object with a single member, not an array.
    picojson::value task = Wrap("parameters",
                                Wrap("task", Wrap("actions", Wrap("streams", Wrap("sources",
                                                                                   picojson::value(std::move(sources)))))));
    return task.serialize(false);
}
