/*
 * Renders the record behind a TWAIN triplet as one line of text for a log. DataText is the outer
 * entry: data_text picks a layout by DAT, and for a capability ContainerText locks the container
 * and prints its items through add_item. Text collects the pieces and drops what exceeds its
 * limit, which is what lets the result fit DataText's fixed buffer. Reads of global memory go
 * through LockedBlock, which knows the block's size. The record itself carries no size, so the
 * caller must pass one that matches its DAT.
 */
#include "TwainDataText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TwainNames.h"
#include "win32/memory.h"

namespace tvip {
namespace {

// DataText's buffer is this size plus one for the terminator, and it copies without a further
// check. Text must therefore keep its length within this limit.
constexpr size_t kMaxText = 1023;

// Builds a text of at most kMaxText characters; appends beyond it are dropped.
class Text {
public:
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (full()) return;
        char piece[512];
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length the full piece would have had, not what it stored. A piece
        // of 600 characters is therefore counted as the 511 that fit. The append then cuts again
        // at the room left: with 1000 characters already held, 23 more are taken.
        int n = vsnprintf(piece, sizeof(piece), format, args);
        va_end(args);
        if (n <= 0) return;
        size_t len = static_cast<size_t>(n) < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece) - 1;
        text_.append(piece, len < kMaxText - text_.size() ? len : kMaxText - text_.size());
    }
    // Skips the 512-byte piece buffer of add, so a long container text is cut only by the overall
    // limit.
    void add_text(const std::string& s) {
        if (!full()) text_.append(s, 0, kMaxText - text_.size());
    }
    bool full() const { return text_.size() >= kMaxText; }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

// A global-memory block locked for reading; size 0 when the handle is not a live block.
class LockedBlock {
public:
    // A null handle or a failed lock leaves data_ null and size_ 0. holds then answers false for
    // any range, and the destructor unlocks nothing.
    explicit LockedBlock(TW_HANDLE h) : handle_(h) {
        if (!h) return;
        data_ = static_cast<const TW_UINT8*>(GlobalLock(h));
        size_ = data_ ? GlobalSize(h) : 0;
    }
    ~LockedBlock() {
        if (data_) GlobalUnlock(handle_);
    }
    // A copy would unlock the same handle a second time and upset the block's lock count.
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    const TW_UINT8* data() const { return data_; }
    size_t size() const { return size_; }
    // Compares against the remaining bytes instead of adding offset and bytes, which could wrap
    // around. For size 10, offset 8 and 4 bytes, 4 exceeds the remaining 2 and the answer is
    // false. Zero bytes at the very end of the block are accepted.
    bool holds(size_t offset, size_t bytes) const { return data_ && offset <= size_ && bytes <= size_ - offset; }

private:
    TW_HANDLE handle_;
    const TW_UINT8* data_ = nullptr;
    size_t size_ = 0;
};

// Copies instead of casting the pointer, because fields in these records can lie at odd addresses,
// such as the FIX32 at offset 15 in add_endorser32. T must be trivially copyable, and the caller
// must know that sizeof(T) bytes are readable.
template <class T>
T read_as(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}


void add_frame(Text& t, const TW_UINT8* p) {
    const TW_FRAME f = read_as<TW_FRAME>(p);
    t.add("(%f,%f,%f,%f)", Fix32ToDouble(f.Left), Fix32ToDouble(f.Top), Fix32ToDouble(f.Right),
          Fix32ToDouble(f.Bottom));
}

// One item of `type` at p, of which `avail` bytes may be read.
void add_item(Text& t, TW_UINT16 type, const TW_UINT8* p, size_t avail) {
    const size_t need = ItemSize(type);
    if (need == 0) return;  // item types above 12 print nothing
    // Strings are handled before the size check, so one in a block shorter than its full field
    // still prints. The scan stops at the terminator, at the type's text length or at `avail`,
    // whichever comes first, so an unterminated string is not read past its field.
    if (type >= TWTY_STR32 && type <= TWTY_STR255) {
        size_t n = StringChars(type) < avail ? StringChars(type) : avail;
        n = strnlen(reinterpret_cast<const char*>(p), n);
        t.add("\"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(p));
        return;
    }
    if (avail < need) return;
    switch (type) {
        // The 8-bit values are promoted to int when passed on, so they print as numbers and not as
        // characters.
        case TWTY_INT8: t.add("%d", read_as<TW_INT8>(p)); break;
        case TWTY_INT16: t.add("%d", read_as<TW_INT16>(p)); break;
        case TWTY_INT32: t.add("%d", read_as<TW_INT32>(p)); break;
        case TWTY_UINT8: t.add("%u", read_as<TW_UINT8>(p)); break;
        case TWTY_UINT16:
        case TWTY_BOOL: t.add("%u", read_as<TW_UINT16>(p)); break;
        case TWTY_UINT32: t.add("%u", read_as<TW_UINT32>(p)); break;
        case TWTY_FIX32: t.add("%f", Fix32ToDouble(read_as<TW_FIX32>(p))); break;
        case TWTY_FRAME: add_frame(t, p); break;
        default: break;
    }
}

// Items of a list container: count items of `type` from offset `first` of the block, as
// far as the block holds them.
void add_items(Text& t, const LockedBlock& b, size_t first, TW_UINT16 type, TW_UINT32 count) {
    const size_t step = ItemSize(type);
    // `count` comes from the container and may promise more than is there, so the loop also ends
    // at the block's end and when the text is full. With first 6, 2-byte items and a 10-byte
    // block, the items at 6 and 8 print and the one at 10 stops the loop.
    for (TW_UINT32 i = 0; i < count && !t.full(); ++i) {
        const size_t at = first + static_cast<size_t>(i) * step;
        // Tested before the comma is added, so a shortened list does not end in one. A type of
        // size 0 passes the test and leaves just the commas: three such items give ",,".
        if (step && !b.holds(at, step)) break;  // the rest lies past the block
        if (i) t.add(",");
        if (step) add_item(t, type, b.data() + at, step);
    }
}

// The version is built as its own text and set in after the Id. "%.32s" bounds the string fields,
// so one without a terminator is not read beyond 32 characters.
std::string identity_text(const TW_IDENTITY& id) {
    Text version;
    version.add("(%u,%u,%u,%u,\"%.32s\")", id.Version.MajorNum, id.Version.MinorNum, id.Version.Language,
                id.Version.Country, id.Version.Info);
    Text t;
    t.add("%u,%s,%u,%u,%u,\"%.32s\",\"%.32s\"", id.Id, version.str().c_str(), id.ProtocolMajor, id.ProtocolMinor,
          id.SupportedGroups, id.Manufacturer, id.ProductFamily);
    return t.str();
}

// A value that an extended image information keeps behind its handle, or the item word
// when the handle does not reach a readable block.
void add_info_value(Text& t, const TW_INFO& info) {
    // For a frame or a string, Item is taken as a handle to global memory; for other types it is
    // printed as it stands. Each path also writes the ")" that closes the group add_ext_image_info
    // opened, so a new path must do the same.
    if (info.ItemType == TWTY_FRAME) {
        LockedBlock b(reinterpret_cast<TW_HANDLE>(info.Item));
        if (b.holds(0, sizeof(TW_FRAME))) {
            add_frame(t, b.data());
            t.add(")");
            return;
        }
    } else if (info.ItemType >= TWTY_STR32 && info.ItemType <= TWTY_STR255) {
        LockedBlock b(reinterpret_cast<TW_HANDLE>(info.Item));
        if (b.data()) {
            // The scan is bounded by the block's size as well as by 255, since a small block may
            // hold no terminator.
            size_t n = strnlen(reinterpret_cast<const char*>(b.data()), b.size() < 255 ? b.size() : 255);
            t.add("\"%.*s\")", static_cast<int>(n), reinterpret_cast<const char*>(b.data()));
            return;
        }
    }
    t.add("%u)", static_cast<unsigned>(info.Item));
}

// Prints the count, then one group per entry: name, type, item count, return code and value. The
// entries follow the count directly in the record, and nothing here can check how many are
// present. The record must therefore hold as many TW_INFO entries as it states; a full text merely
// ends the loop earlier.
void add_ext_image_info(Text& t, const TW_UINT8* p) {
    const TW_UINT32 count = read_as<TW_UINT32>(p);
    t.add("%u,", count);
    for (TW_UINT32 i = 0; i < count && !t.full(); ++i) {
        const TW_INFO info = read_as<TW_INFO>(p + offsetof(TW_EXTIMAGEINFO, Info) + i * sizeof(TW_INFO));
        if (i) t.add(",");
        t.add("(%s,", ExtImageInfoName(info.InfoID));
        t.add("%s,%u,%u,", ItemTypeName(info.ItemType), info.NumItems, info.ReturnCode);
        add_info_value(t, info);
    }
}

// Unsigned 16-bit word i of the record, and byte i.
unsigned word_at(const TW_UINT8* p, size_t offset) { return read_as<TW_UINT16>(p + offset); }
// As in word_at, the offset counts bytes: word_at(p, 2) reads bytes 2 and 3, not the third word.
unsigned byte_at(const TW_UINT8* p, size_t offset) { return p[offset]; }

// The record is read by fixed byte offsets: three words at 0 to 5, four bytes at 6 to 9, two FIX32
// values at 10 and 14, five bytes at 18 to 22, and the text from 23. The fields follow each other
// without padding, so a change to one shifts the offsets after it. The text prints up to its
// terminator or 80 characters.
void add_endorser(Text& t, const TW_UINT8* p) {
    t.add("(%d,%d,%d,%d,%d,%d,%d,%f,%f,%d,%d,%d,%d,%d,%.80s)", word_at(p, 0), word_at(p, 2), word_at(p, 4),
          byte_at(p, 6), byte_at(p, 7), byte_at(p, 8), byte_at(p, 9), Fix32ToDouble(read_as<TW_FIX32>(p + 10)),
          Fix32ToDouble(read_as<TW_FIX32>(p + 14)), byte_at(p, 18), byte_at(p, 19), byte_at(p, 20), byte_at(p, 21),
          byte_at(p, 22), reinterpret_cast<const char*>(p + 23));
}

// Laid out differently from add_endorser: two words, a signed 32-bit value at 4, seven bytes at 8
// to 14, FIX32 values at 15 and 19, six bytes at 23 to 28, and the text from 29. The two functions
// cannot share offsets.
void add_endorser32(Text& t, const TW_UINT8* p) {
    t.add("(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%f,%f,%d,%d,%d,%d,%d,%d,%.80s)", word_at(p, 0), word_at(p, 2),
          read_as<TW_INT32>(p + 4), byte_at(p, 8), byte_at(p, 9), byte_at(p, 10), byte_at(p, 11), byte_at(p, 12),
          byte_at(p, 13), byte_at(p, 14), Fix32ToDouble(read_as<TW_FIX32>(p + 15)),
          Fix32ToDouble(read_as<TW_FIX32>(p + 19)), byte_at(p, 23), byte_at(p, 24), byte_at(p, 25), byte_at(p, 26),
          byte_at(p, 27), byte_at(p, 28), reinterpret_cast<const char*>(p + 29));
}

// The pointer is not checked here; DataText has already turned null away. DAT alone decides how
// many bytes are read, so a new case must read no more than its record holds.
std::string data_text(TW_UINT16 DAT, const TW_UINT8* p) {
    Text t;
    switch (DAT) {
        case DAT_CAPABILITY: {
            const TW_CAPABILITY cap = read_as<TW_CAPABILITY>(p);
            t.add("%s", CapabilityName(cap.Cap));
            if (cap.hContainer) {
                const std::string container = ContainerText(cap.ConType, cap.hContainer);
                // An empty text means the container could not be read. The colon is then left out
                // and the capability name stands alone.
                if (!container.empty()) {
                    t.add(":");
                    t.add_text(container);
                }
            }
            break;
        }
        case DAT_IDENTITY: t.add_text(identity_text(read_as<TW_IDENTITY>(p))); break;
        case DAT_PENDINGXFERS: {
            const TW_PENDINGXFERS v = read_as<TW_PENDINGXFERS>(p);
            t.add("%u,%u", v.Count, v.EOJ);
            break;
        }
        case DAT_SETUPMEMXFER: {
            const TW_SETUPMEMXFER v = read_as<TW_SETUPMEMXFER>(p);
            t.add("%u,%u,%u", v.MinBufSize, v.MaxBufSize, v.Preferred);
            break;
        }
        case DAT_STATUS: {
            const TW_STATUS v = read_as<TW_STATUS>(p);
            t.add("%s,%u", ConditionCodeName(v.ConditionCode), v.Data);
            break;
        }
        case DAT_USERINTERFACE: {
            const TW_USERINTERFACE v = read_as<TW_USERINTERFACE>(p);
            t.add("%u,%u,0x%s", v.ShowUI, v.ModalUI, PointerText(v.hParent).c_str());
            break;
        }
        case DAT_IMAGEINFO: {
            // Only the first BitsPerSample entry is printed. A negative ImageLength shows as a
            // large number: -1 becomes 4294967295.
            const TW_IMAGEINFO v = read_as<TW_IMAGEINFO>(p);
            // Signed fields print as the unsigned values of their promoted ints.
            t.add("%f,%f,%u,%u,%u,%u,%u,%u,%u,%u", Fix32ToDouble(v.XResolution), Fix32ToDouble(v.YResolution),
                  static_cast<unsigned>(v.ImageWidth), static_cast<unsigned>(v.ImageLength),
                  static_cast<unsigned>(static_cast<int>(v.SamplesPerPixel)),
                  static_cast<unsigned>(static_cast<int>(v.BitsPerSample[0])),
                  static_cast<unsigned>(static_cast<int>(v.BitsPerPixel)), v.Planar,
                  static_cast<unsigned>(static_cast<int>(v.PixelType)), v.Compression);
            break;
        }
        case DAT_IMAGEMEMXFER: {
            const TW_IMAGEMEMXFER v = read_as<TW_IMAGEMEMXFER>(p);
            t.add("0x%04X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%s", v.Compression, v.BytesPerRow,
                  v.Columns, v.Rows, v.XOffset, v.YOffset, v.BytesWritten, v.Memory.Flags, v.Memory.Length,
                  PointerText(v.Memory.TheMem).c_str());
            break;
        }
        case DAT_EXTIMAGEINFO: add_ext_image_info(t, p); break;
        // Size is followed by the addresses of the five entry points, which are printed and not
        // called.
        case DAT_ENTRYPOINT: {
            const TW_ENTRYPOINT v = read_as<TW_ENTRYPOINT>(p);
            t.add("%u,0x%s,0x%s,0x%s,0x%s,0x%s", v.Size, PointerText(reinterpret_cast<void*>(v.DSM_Entry)).c_str(),
                  PointerText(reinterpret_cast<void*>(v.DSM_MemAllocate)).c_str(),
                  PointerText(reinterpret_cast<void*>(v.DSM_MemFree)).c_str(),
                  PointerText(reinterpret_cast<void*>(v.DSM_MemLock)).c_str(),
                  PointerText(reinterpret_cast<void*>(v.DSM_MemUnlock)).c_str());
            break;
        }
        case DAT_INQUIRY:
        case DAT_EXT_INQUIRY2:
        case DAT_EXT_STATUS: t.add("%u,%u", word_at(p, 0), word_at(p, 2)); break;
        case DAT_EXT_ENDORSER: add_endorser(t, p); break;
        case DAT_EXT_ENDORSER32: add_endorser32(t, p); break;
        case DAT_EXT_SCANNERINFO:
        case DAT_EXT_OPTIONSCANNERINFO:
            t.add("%u,%u,%u,%u", word_at(p, 0), word_at(p, 2), word_at(p, 4), word_at(p, 6));
            break;
        case DAT_EXT_HWSTATUS:
        case DAT_EXT_HWSTATUS_OMNIX:
            t.add("%u,%u,%u,%u,%u,%u,%u,%u,%u", byte_at(p, 0), byte_at(p, 1), byte_at(p, 2), byte_at(p, 3),
                  byte_at(p, 4), byte_at(p, 5), byte_at(p, 6), byte_at(p, 7), word_at(p, 8));
            break;
        // Bytes 0 to 7 are followed by a word at 8, so the next single bytes are at 10 and 11.
        case DAT_EXT_HWSTATUS2:
        case DAT_EXT_HWSTATUS2_OMNIX:
            t.add("(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d)", byte_at(p, 0), byte_at(p, 1), byte_at(p, 2), byte_at(p, 3),
                  byte_at(p, 4), byte_at(p, 5), byte_at(p, 6), byte_at(p, 7), word_at(p, 8), byte_at(p, 10),
                  byte_at(p, 11));
            break;
        case DAT_EXT_INTERNALERROR:
            t.add("%u,%u,(%u,%u,%u,%u)", word_at(p, 0), word_at(p, 2), word_at(p, 4), word_at(p, 6), word_at(p, 8),
                  word_at(p, 10));
            break;
        case DAT_EXT_STATUS2: t.add("%u,%u,%u", word_at(p, 0), word_at(p, 2), word_at(p, 4)); break;
        // The size and the address of the data are logged, not the data behind pData.
        case DAT_EXT_EEPROMDATA: {
            const TW_EXT_EEPROMDATA v = read_as<TW_EXT_EEPROMDATA>(p);
            t.add("%u,0x%s", v.dwSize, PointerText(v.pData).c_str());
            break;
        }
        // Prints the address of the record itself; none of its fields are read.
        case DAT_EXT_DEVICEINFO: t.add("0x%s", PointerText(p).c_str()); break;
        case DAT_EXT_INQUIRYVPD: {
            const TW_EXT_INQUIRYVPD v = read_as<TW_EXT_INQUIRYVPD>(p);
            // pwSize is a pointer within the record, so it is followed only when set; a null one
            // prints as 0.
            t.add("%d,0x%s,%u", v.pwSize ? static_cast<int>(*v.pwSize) : 0, PointerText(v.pbyReceivedData).c_str(),
                  v.byFlag);
            break;
        }
        default: t.add("NOT-SUPPORTED"); break;
    }
    return t.str();
}

}  // namespace

// Bytes one item of the type takes in a container; 0 for types above 12.
size_t ItemSize(TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        case TWTY_FRAME: return sizeof(TW_FRAME);
        case TWTY_STR32: return sizeof(TW_STR32);
        case TWTY_STR64: return sizeof(TW_STR64);
        case TWTY_STR128: return sizeof(TW_STR128);
        case TWTY_STR255: return sizeof(TW_STR255);
        default: return 0;
    }
}

// The longest text a string item prints: its TWAIN length without the terminator and pad.
size_t StringChars(TW_UINT16 type) {
    switch (type) {
        case TWTY_STR32: return 32;
        case TWTY_STR64: return 64;
        case TWTY_STR128: return 128;
        default: return 255;
    }
}

// Frac counts 65536ths and is added to Whole even when Whole is negative. Whole 1 with Frac 32768
// gives 1.5, and Whole -1 with Frac 32768 gives -0.5.
double Fix32ToDouble(const TW_FIX32& v) { return static_cast<double>(v.Whole) + static_cast<double>(v.Frac) / 65536.0; }

// Two uppercase digits per pointer byte, padded with zeros, so addresses have equal width within
// one build: 16 digits for a 64-bit pointer, all zeros for null. The "0x" is left to the caller.
std::string PointerText(const void* p) {
    char text[2 * sizeof(void*) + 1];
    snprintf(text, sizeof(text), "%0*llX", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// An unknown container type is reported by its number alone, without locking the handle. An empty
// result means the block could not be locked or is too short for its header.
std::string ContainerText(TW_UINT16 conType, TW_HANDLE container) {
    Text t;
    if (conType != TWON_ARRAY && conType != TWON_ENUMERATION && conType != TWON_ONEVALUE && conType != TWON_RANGE) {
        t.add("(0x%04X)", conType);
        return t.str();
    }
    LockedBlock b(container);
    if (!b.holds(0, sizeof(TW_UINT16))) return std::string();
    const TW_UINT16 type = read_as<TW_UINT16>(b.data());
    const char* typeName = ItemTypeName(type);
    switch (conType) {
        case TWON_ONEVALUE: {
            t.add("TWON_ONEVALUE(%s,", typeName);
            const size_t at = offsetof(TW_ONEVALUE, Item);
            // Asking for zero bytes only checks that Item starts within the block, so that the
            // subtraction cannot wrap. add_item then decides from the remaining bytes whether the
            // value is complete.
            if (b.holds(at, 0)) add_item(t, type, b.data() + at, b.size() - at);
            t.add(")");
            break;
        }
        case TWON_RANGE: {
            t.add("TWON_RANGE(%s,", typeName);
            const size_t at[5] = {offsetof(TW_RANGE, MinValue), offsetof(TW_RANGE, MaxValue),
                                  offsetof(TW_RANGE, StepSize), offsetof(TW_RANGE, DefaultValue),
                                  offsetof(TW_RANGE, CurrentValue)};
            // The commas are written even when a value is left out, so the five positions stay
            // recognisable. A frame or string type prints as the type name followed by commas
            // alone.
            for (int i = 0; i < 5; ++i) {
                if (i) t.add(",");
                // Each value is one 32-bit field; wider item types have no value there.
                if (ItemSize(type) <= sizeof(TW_UINT32) && b.holds(at[i], sizeof(TW_UINT32)))
                    add_item(t, type, b.data() + at[i], sizeof(TW_UINT32));
            }
            t.add(")");
            break;
        }
        case TWON_ENUMERATION: {
            // The whole fixed header must be present before the count and the two indexes are read
            // from it; the first check covered just the item type.
            if (!b.holds(0, offsetof(TW_ENUMERATION, ItemList))) return std::string();
            const TW_UINT32 count = read_as<TW_UINT32>(b.data() + offsetof(TW_ENUMERATION, NumItems));
            t.add("TWON_ENUMERATION(%s,%u,%u,%u,(", typeName, count,
                  read_as<TW_UINT32>(b.data() + offsetof(TW_ENUMERATION, CurrentIndex)),
                  read_as<TW_UINT32>(b.data() + offsetof(TW_ENUMERATION, DefaultIndex)));
            add_items(t, b, offsetof(TW_ENUMERATION, ItemList), type, count);
            t.add("))");
            break;
        }
        case TWON_ARRAY: {
            if (!b.holds(0, offsetof(TW_ARRAY, ItemList))) return std::string();
            const TW_UINT32 count = read_as<TW_UINT32>(b.data() + offsetof(TW_ARRAY, NumItems));
            t.add("TWON_ARRAY(%s,%u,(", typeName, count);
            add_items(t, b, offsetof(TW_ARRAY, ItemList), type, count);
            t.add("))");
            break;
        }
    }
    return t.str();
}

// The returned pointer leads to a buffer owned by the calling thread. It stays valid until that
// thread calls DataText again or ends, so two results cannot be used in one log call without
// copying the first. A null record gives an empty text.
const char* DataText(TW_UINT16 DAT, TW_MEMREF pData) {
    thread_local char text[kMaxText + 1];
    text[0] = 0;
    if (!pData) return text;
    try {
        const std::string s = data_text(DAT, static_cast<const TW_UINT8*>(pData));
        std::memcpy(text, s.data(), s.size());
        text[s.size()] = 0;
    } catch (...) {
        text[0] = 0;
    }
    return text;
}

}  // namespace tvip
