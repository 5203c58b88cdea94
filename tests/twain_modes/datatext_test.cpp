/*
 * Checks, character for character, the text that tvip::DataText gives for TWAIN records. Helpers
 * lay out raw container bytes, a Block puts them into global memory, and capability_text passes
 * the handle on inside a TW_CAPABILITY; other records are filled in place and passed directly. The
 * cases go from containers and damaged input through the standard and vendor records to the
 * lifetime of the returned text. That text is a pointer to storage kept per thread, so a test that
 * needs it later copies it or makes no further call on that thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TwainDataText.h"
#include "win32/memory.h"

namespace {

// Rounds to the nearest 1/65536 by adding half a unit away from zero before the cast truncates.
// 200.5 becomes 13139968, that is Whole 200 and Frac 0x8000. A negative value keeps a positive
// fraction: -0.5 becomes Whole -1 and Frac 0x8000. The whole part must fit in 16 signed bits.
TW_FIX32 fix(double v) {
    TW_FIX32 f;
    const long scaled = static_cast<long>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
    f.Whole = static_cast<TW_INT16>(scaled >> 16);
    f.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
    return f;
}

// TW_RANGE keeps its values in 32-bit words whatever the item type, so a TW_FIX32 goes in as its
// raw bytes; a numeric conversion would store a different pattern.
TW_UINT32 bits(const TW_FIX32& f) {
    TW_UINT32 v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}

// A movable block holding the bytes, as containers travel.
class Block {
public:
    // The memory is movable, so it has an address to copy to only while it is locked. The object
    // owns the handle, and a test must keep the Block alive until DataText has returned.
    explicit Block(const std::vector<TW_UINT8>& bytes) : h_(GlobalAlloc(GHND, bytes.size())) {
        std::memcpy(GlobalLock(h_), bytes.data(), bytes.size());
        GlobalUnlock(h_);
    }
    ~Block() { GlobalFree(h_); }
    TW_HANDLE get() const { return h_; }

private:
    TW_HANDLE h_;
};

// Copies the object as it lies in memory, padding included, so it suits structures whose declared
// layout is already the container's layout.
template <class T>
std::vector<TW_UINT8> bytes_of(const T& v) {
    std::vector<TW_UINT8> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

// Writes the header field by field with no padding: 6 bytes for an array, 14 for an enumeration,
// which adds the current and default indexes. conType only selects that layout and is not stored.
// The count is written as given and not checked against items, which lets a test claim more items
// than it supplies.
std::vector<TW_UINT8> list_container(TW_UINT16 conType, TW_UINT16 type, TW_UINT32 count, TW_UINT32 cur, TW_UINT32 def,
                                     const std::vector<TW_UINT8>& items) {
    std::vector<TW_UINT8> b;
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), static_cast<const TW_UINT8*>(p), static_cast<const TW_UINT8*>(p) + n); };
    put(&type, 2);
    put(&count, 4);
    if (conType == TWON_ENUMERATION) {
        put(&cur, 4);
        put(&def, 4);
    }
    b.insert(b.end(), items.begin(), items.end());
    return b;
}

// Returning std::string copies the text, so a later DataText call on the same thread cannot change
// a result already taken.
std::string capability_text(TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE h) {
    TW_CAPABILITY c{cap, conType, h};
    return tvip::DataText(DAT_CAPABILITY, &c);
}

TEST(TwainDataText, ContainersOfEveryKind) {
    TW_RANGE range{TWTY_FIX32, bits(fix(100.5)), bits(fix(600)), bits(fix(0.5)), bits(fix(300)), bits(fix(300))};
    Block r(bytes_of(range));
    EXPECT_EQ(capability_text(ICAP_XRESOLUTION, TWON_RANGE, r.get()),
              "ICAP_XRESOLUTION:TWON_RANGE(TWTY_FIX32,100.500000,600.000000,0.500000,300.000000,300.000000)");
    // Without a container the text stops after the capability's name, with no colon or container
    // kind.
    EXPECT_EQ(capability_text(ICAP_XRESOLUTION, TWON_RANGE, nullptr), "ICAP_XRESOLUTION");

    TW_ONEVALUE one{TWTY_INT16, 0};
    const TW_INT16 minus3 = -3;
    // Fills just the low two bytes of the 32-bit item. The word then holds 0x0000FFFD, which would
    // print as 65533 if it were not read as a signed 16-bit value.
    std::memcpy(&one.Item, &minus3, 2);
    Block o(bytes_of(one));
    EXPECT_EQ(capability_text(ICAP_BRIGHTNESS, TWON_ONEVALUE, o.get()), "ICAP_BRIGHTNESS:TWON_ONEVALUE(TWTY_INT16,-3)");

    // A string ONEVALUE carries its text in the container.
    std::vector<TW_UINT8> str(2 + sizeof(TW_STR32), 0);
    // The type is a little-endian word, so its low byte goes first and the zero fill supplies the
    // high one. The characters start right after it at offset 2, and the same fill ends the
    // string.
    str[0] = TWTY_STR32;
    std::memcpy(&str[2], "Author", 6);
    Block s(str);
    EXPECT_EQ(capability_text(CAP_AUTHOR, TWON_ONEVALUE, s.get()), "CAP_AUTHOR:TWON_ONEVALUE(TWTY_STR32,\"Author\")");

    const TW_UINT16 items[] = {0, 1, 2};
    std::vector<TW_UINT8> raw(reinterpret_cast<const TW_UINT8*>(items), reinterpret_cast<const TW_UINT8*>(items) + 6);
    // Three items, current index 1, default index 0: the header numbers are printed in that order
    // before the item list.
    Block e(list_container(TWON_ENUMERATION, TWTY_UINT16, 3, 1, 0, raw));
    EXPECT_EQ(capability_text(ICAP_PIXELTYPE, TWON_ENUMERATION, e.get()),
              "ICAP_PIXELTYPE:TWON_ENUMERATION(TWTY_UINT16,3,1,0,(0,1,2))");

    TW_FRAME frame{fix(0), fix(0.25), fix(8.5), fix(11)};
    std::vector<TW_UINT8> frameBytes = bytes_of(frame);
    // A frame prints in its own parentheses inside those of the list, hence the doubled ones even
    // for a single item.
    Block a(list_container(TWON_ARRAY, TWTY_FRAME, 1, 0, 0, frameBytes));
    EXPECT_EQ(capability_text(ICAP_FRAMES, TWON_ARRAY, a.get()),
              "ICAP_FRAMES:TWON_ARRAY(TWTY_FRAME,1,((0.000000,0.250000,8.500000,11.000000)))");

    // Item types above 12 print nothing; another container kind prints its number.
    Block u(list_container(TWON_ARRAY, 13, 3, 0, 0, std::vector<TW_UINT8>(12, 1)));
    EXPECT_EQ(capability_text(CAP_DUPLEX, TWON_ARRAY, u.get()), "CAP_DUPLEX:TWON_ARRAY(13,3,(,,))");
    // A capability without a known name prints in decimal, 0x8123 being 33059, while the unknown
    // container kind prints as four hex digits and its contents are left out.
    EXPECT_EQ(capability_text(0x8123, 7, u.get()), "33059:(0x0007)");
}

TEST(TwainDataText, ReadsStopAtTheEndOfTheBlock) {
    // A count far beyond the block prints the items the block holds.
    const TW_UINT16 two[] = {5, 6};
    // The header claims a million items but four bytes follow it, enough for two 16-bit values.
    // The claimed count is still printed as it stands.
    Block big(list_container(TWON_ARRAY, TWTY_UINT16, 1000000, 0, 0,
                             std::vector<TW_UINT8>(reinterpret_cast<const TW_UINT8*>(two),
                                                   reinterpret_cast<const TW_UINT8*>(two) + 4)));
    EXPECT_EQ(capability_text(CAP_SUPPORTEDCAPS, TWON_ARRAY, big.get()),
              "CAP_SUPPORTEDCAPS:TWON_ARRAY(TWTY_UINT16,1000000,(5,6))");
    // A string cut by the block end, a block shorter than a header, a handle that is none.
    std::vector<TW_UINT8> str = {TWTY_STR255, 0, 'a', 'b', 'c'};
    Block s(str);
    EXPECT_EQ(capability_text(CAP_CAPTION, TWON_ONEVALUE, s.get()), "CAP_CAPTION:TWON_ONEVALUE(TWTY_STR255,\"abc\")");
    // Four bytes hold the type and half of the count, short of the 14 an enumeration header takes,
    // so the result is the same as for a null handle.
    Block tiny(std::vector<TW_UINT8>{TWTY_UINT16, 0, 1, 0});
    EXPECT_EQ(capability_text(ICAP_PIXELTYPE, TWON_ENUMERATION, tiny.get()), "ICAP_PIXELTYPE");
    EXPECT_EQ(capability_text(ICAP_PIXELTYPE, TWON_ONEVALUE, reinterpret_cast<TW_HANDLE>(0x1234)), "ICAP_PIXELTYPE");
    // A long list is cut at 1023 characters.
    std::vector<TW_UINT8> many(4 * 2000, 0x11);
    Block m(list_container(TWON_ARRAY, TWTY_UINT32, 2000, 0, 0, many));
    EXPECT_EQ(capability_text(CAP_SUPPORTEDCAPS, TWON_ARRAY, m.get()).size(), 1023u);
}

TEST(TwainDataText, RecordsOfTheStandardTriplets) {
    EXPECT_STREQ(tvip::DataText(DAT_CAPABILITY, nullptr), "");

    TW_IDENTITY id{};
    id.Id = 12;
    id.Version = {2, 1, 13, 81, "v2.1"};
    id.ProtocolMajor = 2;
    id.ProtocolMinor = 4;
    id.SupportedGroups = 3;
    std::strcpy(id.Manufacturer, "Maker");
    std::memset(id.ProductFamily, 'F', sizeof(id.ProductFamily));  // no terminator: cut at 32
    EXPECT_EQ(std::string(tvip::DataText(DAT_IDENTITY, &id)),
              "12,(2,1,13,81,\"v2.1\"),2,4,3,\"Maker\",\"" + std::string(32, 'F') + "\"");

    TW_PENDINGXFERS pending{};
    // The count prints unsigned: 65535, not -1.
    pending.Count = 0xFFFF;
    pending.EOJ = 1;
    EXPECT_STREQ(tvip::DataText(DAT_PENDINGXFERS, &pending), "65535,1");
    TW_SETUPMEMXFER setup{524288, 33554432, 16777216};
    EXPECT_STREQ(tvip::DataText(DAT_SETUPMEMXFER, &setup), "524288,33554432,16777216");
    TW_STATUS status{};
    status.ConditionCode = TWCC_BADVALUE;
    status.Data = 3;
    EXPECT_STREQ(tvip::DataText(DAT_STATUS, &status), "TWCC_BADVALUE,3");
    TW_USERINTERFACE ui{1, 0, reinterpret_cast<TW_HANDLE>(0xABCDEF)};
    EXPECT_STREQ(tvip::DataText(DAT_USERINTERFACE, &ui), "1,0,0x0000000000ABCDEF");

    TW_IMAGEINFO info{};
    info.XResolution = fix(300);
    info.YResolution = fix(200.5);
    info.ImageWidth = 2480;
    info.ImageLength = 3508;
    info.SamplesPerPixel = 3;
    // Of the BitsPerSample array just the first entry appears in the text. Pixel type and
    // compression come out as plain numbers, 2 and 6, unlike the condition code above, which
    // prints its name.
    info.BitsPerSample[0] = 8;
    info.BitsPerPixel = 24;
    info.Planar = 0;
    info.PixelType = TWPT_RGB;
    info.Compression = TWCP_JPEG;
    EXPECT_STREQ(tvip::DataText(DAT_IMAGEINFO, &info), "300.000000,200.500000,2480,3508,3,8,24,0,2,6");

    TW_IMAGEMEMXFER mem{};
    mem.Compression = TWCP_NONE;
    mem.BytesPerRow = 0x1F0;
    mem.Columns = 0x7C;
    mem.Rows = 2;
    mem.BytesWritten = 0x3E0;
    // The nested memory record is printed flat after the other fields; the two flags, 1 and 8,
    // combine to 0x00000009.
    mem.Memory = {TWMF_APPOWNS | TWMF_POINTER, 0x10000, reinterpret_cast<TW_MEMREF>(0x7F0012345678)};
    EXPECT_STREQ(tvip::DataText(DAT_IMAGEMEMXFER, &mem),
                 "0x0000,0x000001F0,0x0000007C,0x00000002,0x00000000,0x00000000,0x000003E0,0x00000009,0x00010000,"
                 "0x00007F0012345678");

    TW_ENTRYPOINT entry{};
    entry.Size = sizeof(entry);
    EXPECT_EQ(std::string(tvip::DataText(DAT_ENTRYPOINT, &entry)),
              std::to_string(sizeof(entry)) + ",0x0000000000000000,0x0000000000000000,0x0000000000000000,"
                                              "0x0000000000000000,0x0000000000000000");
    EXPECT_STREQ(tvip::DataText(DAT_XFERGROUP, &entry), "NOT-SUPPORTED");
}

TEST(TwainDataText, ExtendedImageInformationReadsFramesAndTextsThroughTheirHandles) {
    TW_FRAME frame{fix(1), fix(2), fix(3.5), fix(4)};
    Block frameBlock(bytes_of(frame));
    std::vector<TW_UINT8> text(256, 0);
    std::memcpy(text.data(), "/Camera_Grayscale_Rear", 22);
    Block textBlock(text);
    // The record ends in a variable-length array, so its size is the offset of the first entry
    // plus four entries.
    std::vector<TW_UINT8> record(offsetof(TW_EXTIMAGEINFO, Info) + 4 * sizeof(TW_INFO));
    TW_UINT32 n = 4;
    std::memcpy(record.data(), &n, 4);
    TW_INFO infos[4] = {};
    infos[0] = {TWEI_PAGENUMBER, TWTY_UINT32, 1, {TWRC_SUCCESS}, 3};
    // For frames and strings the item word carries a handle to a separate block, while the page
    // number above sits in the word itself. Both blocks must outlive the DataText call below.
    infos[1] = {TWEI_FRAME, TWTY_FRAME, 1, {TWRC_SUCCESS}, reinterpret_cast<TW_UINTPTR>(frameBlock.get())};
    infos[2] = {TWEI_CAMERA, TWTY_STR255, 1, {TWRC_SUCCESS}, reinterpret_cast<TW_UINTPTR>(textBlock.get())};
    infos[3] = {0x1237, TWTY_FRAME, 1, {TWRC_INFONOTSUPPORTED}, 0};  // no block: the item word
    std::memcpy(record.data() + offsetof(TW_EXTIMAGEINFO, Info), infos, sizeof(infos));
    EXPECT_STREQ(tvip::DataText(DAT_EXTIMAGEINFO, record.data()),
                 "4,(TWEI_PAGENUMBER,TWTY_UINT32,1,0,3),(TWEI_FRAME,TWTY_FRAME,1,0,(1.000000,2.000000,3.500000,"
                 "4.000000)),(TWEI_CAMERA,TWTY_STR255,1,0,\"/Camera_Grayscale_Rear\"),(4663,TWTY_FRAME,1,8,0)");
}

TEST(TwainDataText, VendorRecords) {
    const TW_UINT16 info[4] = {63, 0, 0, 1};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_SCANNERINFO, const_cast<TW_UINT16*>(info)), "63,0,0,1");
    EXPECT_STREQ(tvip::DataText(DAT_EXT_OPTIONSCANNERINFO, const_cast<TW_UINT16*>(info)), "63,0,0,1");
    // Eight single bytes, then a little-endian word: 0x34, 0x12 reads as 0x1234, which is 4660.
    TW_UINT8 hw[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_HWSTATUS, hw), "1,2,3,4,5,6,7,8,4660");
    TW_UINT8 hw2[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 9, 10};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_HWSTATUS2_OMNIX, hw2), "(1,2,3,4,5,6,7,8,1,9,10)");
    // The same six words serve three record types, and each text stops at its own record's length:
    // six, three and two words.
    const TW_UINT16 words[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_INTERNALERROR, const_cast<TW_UINT16*>(words)), "1,2,(3,4,5,6)");
    EXPECT_STREQ(tvip::DataText(DAT_EXT_STATUS2, const_cast<TW_UINT16*>(words)), "1,2,3");
    EXPECT_STREQ(tvip::DataText(DAT_EXT_STATUS, const_cast<TW_UINT16*>(words)), "1,2");

    TW_UINT8 endorser[104] = {};
    endorser[0] = 1;
    endorser[2] = 2;
    endorser[4] = 3;
    endorser[6] = 4;
    const TW_FIX32 half = fix(0.5);
    // Offsets 10 and 23 are not aligned for a 32-bit value, and the fields are set by byte
    // position, so memcpy is used. The text prints without quotes, and its %05d must come out
    // unchanged, not be taken as a format.
    std::memcpy(endorser + 10, &half, 4);
    std::memcpy(endorser + 23, "No. %05d", 8);
    EXPECT_STREQ(tvip::DataText(DAT_EXT_ENDORSER, endorser), "(1,2,3,4,0,0,0,0.500000,0.000000,0,0,0,0,0,No. %05d)");

    TW_UINT16 size = 96;
    TW_UINT8 buffer[4];
    // The first field is a pointer to the size, and the text shows the value it points to, 96; a
    // null pointer there prints 0.
    TW_EXT_INQUIRYVPD vpd{&size, buffer, 1};
    EXPECT_EQ(std::string(tvip::DataText(DAT_EXT_INQUIRYVPD, &vpd)), "96,0x" + tvip::PointerText(buffer) + ",1");
    TW_EXT_INQUIRYVPD noSize{nullptr, nullptr, 0};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_INQUIRYVPD, &noSize), "0,0x0000000000000000,0");
    TW_EXT_EEPROMDATA rom{256, nullptr};
    EXPECT_STREQ(tvip::DataText(DAT_EXT_EEPROMDATA, &rom), "256,0x0000000000000000");
    // Here the record's own address is the whole text, so the buffer needs no contents.
    EXPECT_EQ(std::string(tvip::DataText(DAT_EXT_DEVICEINFO, buffer)), "0x" + tvip::PointerText(buffer));
}

TEST(TwainDataText, TextsArePerThread) {
    const TW_UINT16 a[4] = {63, 0, 0, 1};
    const char* mine = tvip::DataText(DAT_EXT_SCANNERINFO, const_cast<TW_UINT16*>(a));
    std::thread other([] {
        const TW_UINT16 b[4] = {43, 0, 0, 1};
        for (int i = 0; i < 1000; ++i) tvip::DataText(DAT_EXT_SCANNERINFO, const_cast<TW_UINT16*>(b));
    });
    // This thread makes no further DataText call, so a change in the text could come only from the
    // other thread's calls.
    for (int i = 0; i < 1000; ++i) EXPECT_STREQ(mine, "63,0,0,1");
    other.join();
    EXPECT_STREQ(mine, "63,0,0,1");
}

}  // namespace
