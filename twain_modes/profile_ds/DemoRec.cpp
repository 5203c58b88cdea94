/*
 * Turns TWAIN calls into tab-separated text lines and appends them to a recording file. Record
 * passes a call to the driver, then TripletLine puts the result and codes in front of the fields
 * ConvPDATA builds from the data, and Write stamps and appends the line. Image blocks, inquiry
 * replies and similar binary data go to files of their own through WriteData, and the line holds
 * only their names. Once an entry-point call has succeeded, Record hands the driver RelayEntry, so
 * calls the driver makes to the manager can be recorded by Relay as well. Configure has to supply
 * the folder and path before anything is written.
 */
#include "DemoRec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "DebugLog.h"
#include "DemoLog.h"
#include "DemoModeCodes.h"
#include "TwainDataText.h"
#include "TwainNames.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/memory.h"

namespace CDemoMode {
namespace {

// Longest text Write puts between the time stamp and the line end; Fields also uses it to decide
// when to stop growing.
constexpr size_t kMaxLineText = 4095;
// Longest data part of a triplet line. ConvPDATA cuts at this length even in the middle of a
// field.
constexpr size_t kMaxDataText = 1023;

using qmprofile::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

// TAB-separated fields; stops growing once past the longest text a line can hold.
class Fields {
public:
    // Formats one short value and drops it once the text is full. The piece buffer is meant for
    // single numbers; strings go through text(), which has no such size limit.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (full()) return;
        char piece[64];
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(piece, sizeof(piece), format, args);
        va_end(args);
        put(piece, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // The source need not end in a NUL: the scan stops at maxChars, and a null pointer gives an
    // empty field.
    void text(const char* p, size_t maxChars) { put(p, p ? strnlen(p, maxChars) : 0); }
    void text(const std::string& s) { put(s.data(), s.size()); }
    // A field with nothing in it (an item this format cannot show).
    void empty() { put("", 0); }
    void raw(const std::string& s) { out_ += s; }
    // Only add() checks this itself, so loops that call text() or empty() have to test it on their
    // own to stay bounded.
    bool full() const { return out_.size() > kMaxLineText; }
    // Moves the text out, so the object is finished after this call.
    std::string take(size_t limit) {
        if (out_.size() > limit) out_.resize(limit);
        return std::move(out_);
    }

private:
    // The tab goes before each field except the first, and any_ rather than an empty out_ decides
    // that. An empty first field followed by "5" therefore gives "\t5", and the columns stay in
    // place.
    void put(const char* p, size_t n) {
        if (any_) out_ += '\t';
        any_ = true;
        out_.append(p, n);
    }
    std::string out_;
    bool any_ = false;
};

// Copies the value out byte by byte, because the fields read here can lie at odd or unaligned
// offsets, such as a 32-bit count at offset 2 or a TW_FIX32 at offset 15.
template <class T>
T read_as(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// A global-memory block locked for reading; size 0 when the handle is no live block.
class Locked {
public:
    explicit Locked(TW_HANDLE h) : h_(h) {
        if (!h) return;
        data_ = static_cast<const TW_UINT8*>(GlobalLock(h));
        size_ = data_ ? GlobalSize(h) : 0;
    }
    // Unlocks only what the constructor managed to lock, so the lock count of the block stays
    // balanced. Copying is deleted for the same reason: a copy would unlock a second time.
    ~Locked() {
        if (data_) GlobalUnlock(h_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    const TW_UINT8* data() const { return data_; }
    size_t size() const { return size_; }
    // Subtracts instead of adding offset and bytes, so huge values cannot wrap around. With size
    // 10, offset 8 and bytes 4 the test is 4 <= 2, which fails.
    bool holds(size_t offset, size_t bytes) const { return data_ && offset <= size_ && bytes <= size_ - offset; }

private:
    TW_HANDLE h_;
    const TW_UINT8* data_ = nullptr;
    size_t size_ = 0;
};

// Writes two fields, fraction first. The value 1.5 has Whole 1 and Frac 32768 (half of 65536) and
// becomes "32768", tab, "1".
void add_fix32(Fields& f, const TW_FIX32& v) {
    f.add("%u", v.Frac);
    f.add("%d", v.Whole);
}

// Eight fields in all, two for each edge; the extended image info case writes the same number of
// empty fields when it has no frame.
void add_frame(Fields& f, const TW_FRAME& fr) {
    add_fix32(f, fr.Left);
    add_fix32(f, fr.Top);
    add_fix32(f, fr.Right);
    add_fix32(f, fr.Bottom);
}

// One item of `type` at p, of which `avail` bytes may be read; an item that does not fit
// (or a type above 12) leaves its field empty.
void add_item(Fields& f, TW_UINT16 type, const TW_UINT8* p, size_t avail) {
    const size_t need = tvip::ItemSize(type);
    if (need == 0) return f.empty();
    // Strings come before the size check on purpose: one cut short by the end of the block still
    // yields the characters that are there, while a number needs all its bytes.
    if (type >= TWTY_STR32 && type <= TWTY_STR255) {
        const size_t n = tvip::StringChars(type) < avail ? tvip::StringChars(type) : avail;
        return f.text(reinterpret_cast<const char*>(p), n);
    }
    if (avail < need) return f.empty();
    switch (type) {
        case TWTY_INT8: return f.add("%d", read_as<TW_INT8>(p));
        case TWTY_INT16: return f.add("%d", read_as<TW_INT16>(p));
        case TWTY_INT32: return f.add("%d", read_as<TW_INT32>(p));
        case TWTY_UINT8: return f.add("%u", read_as<TW_UINT8>(p));
        case TWTY_UINT32: return f.add("%u", read_as<TW_UINT32>(p));
        case TWTY_FIX32: return add_fix32(f, read_as<TW_FIX32>(p));
        case TWTY_FRAME: return add_frame(f, read_as<TW_FRAME>(p));
        // The remaining types of nonzero size are read as an unsigned 16-bit value.
        default: return f.add("%u", read_as<TW_UINT16>(p));
    }
}

// The items of a list container from `at` in the block.
void add_items(Fields& f, TW_UINT16 type, const Locked& b, size_t at, TW_UINT32 count) {
    const size_t stride = tvip::ItemSize(type);
    for (TW_UINT32 i = 0; i < count && !f.full(); ++i) {
        // Without a known item size there is no way to step through the data, so each counted item
        // becomes an empty field.
        if (stride == 0) {
            f.empty();
            continue;
        }
        const size_t offset = at + static_cast<size_t>(i) * stride;
        // One readable byte is enough to go on, since add_item copes with a partial item. With
        // items from offset 6, a stride of 2 and a block of 10 bytes, offsets 6 and 8 are written
        // and offset 10 ends the loop.
        if (!b.holds(offset, 1)) break;
        const size_t left = b.size() - offset;
        add_item(f, type, b.data() + offset, left < stride ? left : stride);
    }
}

}  // namespace

namespace {

// Reads the container by fixed byte offsets, starting with a 16-bit item type. The block is
// unlocked on every return by the destructor of b. A block too short for its header, or an unknown
// container type, adds no fields at all.
void add_container(Fields& f, TW_UINT16 conType, TW_HANDLE h) {
    const Locked b(h);
    if (!b.holds(0, 2)) return;
    const TW_UINT16 type = read_as<TW_UINT16>(b.data());
    switch (conType) {
        case TWON_ARRAY: {
            // The header is the type (2 bytes) and the item count (4 bytes), so the items start at
            // 6.
            if (!b.holds(0, 6)) return;
            const TW_UINT32 n = read_as<TW_UINT32>(b.data() + 2);
            f.add("%u", type);
            f.add("%u", n);
            add_items(f, type, b, 6, n);
            return;
        }
        case TWON_ENUMERATION: {
            // Two more 32-bit values follow the count here, which makes the header 2 + 3 * 4 = 14
            // bytes.
            if (!b.holds(0, 14)) return;
            const TW_UINT32 n = read_as<TW_UINT32>(b.data() + 2);
            f.add("%u", type);
            f.add("%u", n);
            f.add("%u", read_as<TW_UINT32>(b.data() + 6));
            f.add("%u", read_as<TW_UINT32>(b.data() + 10));
            add_items(f, type, b, 14, n);
            return;
        }
        case TWON_ONEVALUE: {
            f.add("%u", type);
            // Cannot wrap below zero, because the check at the top has established that the block
            // holds at least 2 bytes.
            const size_t left = b.size() - 2;
            add_item(f, type, b.data() + 2, left);
            return;
        }
        case TWON_RANGE: {
            // The type and five 32-bit values: 2 + 5 * 4 = 22 bytes.
            if (!b.holds(0, 22)) return;
            f.add("%u", type);
            // Each of the five values is one 32-bit field; wider types do not fit in it.
            for (size_t at = 2; at < 22; at += 4) {
                if (tvip::ItemSize(type) > 4)
                    f.empty();
                else
                    add_item(f, type, b.data() + at, 4);
            }
            return;
        }
        default: return;
    }
}

// Adds twelve fields. StartLine relies on the number being the same for an all-zero identity.
void add_identity(Fields& f, const TW_IDENTITY& id) {
    f.add("%u", id.Id);
    f.add("%u", id.Version.MajorNum);
    f.add("%u", id.Version.MinorNum);
    f.add("%u", id.Version.Language);
    f.add("%u", id.Version.Country);
    f.text(id.Version.Info, 32);
    f.add("%u", id.ProtocolMajor);
    f.add("%u", id.ProtocolMinor);
    f.add("%u", id.SupportedGroups);
    f.text(id.Manufacturer, 32);
    f.text(id.ProductFamily, 32);
    f.text(id.ProductName, 32);
}

void add_pointer(Fields& f, const void* p) { f.text(tvip::PointerText(p)); }

const TW_UINT8* bytes(TW_MEMREF p) { return static_cast<const TW_UINT8*>(p); }

// Both ends are included: from 6 to 9 writes four fields.
void add_bytes(Fields& f, const TW_UINT8* p, size_t from, size_t to) {
    for (size_t i = from; i <= to; ++i) f.add("%u", p[i]);
}

}  // namespace

// The remainders keep each part within its width, so the result is 15 digits long whatever the
// input; 7 milliseconds print as "007".
std::string LineTime(const SYSTEMTIME& t) {
    char text[32];
    snprintf(text, sizeof(text), "%02u%02u%02u%02u%02u%02u%03u", t.wYear % 100u, t.wMonth % 100u, t.wDay % 100u,
             t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u, t.wMilliseconds % 1000u);
    return text;
}

// Only stores the values. No file is opened until the first Write or WriteData, which use the path
// and the folder as they stand at that moment.
void CRec::Configure(TW_UINT16 scannerId, TW_UINT16 numOfSameScanners, const std::string& dsFolder,
                     const std::string& recordingPath) {
    m_scannerId = scannerId;
    m_numOfSameScanners = numOfSameScanners;
    m_dsFolder = dsFolder;
    m_path = recordingPath;
}

// Opens and closes the file for each line, so no handle is held between calls. Others may read the
// file meanwhile, but a second writer open at the same time makes the open fail.
TW_UINT16 CRec::Write(const std::string& text) {
    // The cut comes before the newline check, so a newline beyond the limit is already gone, and
    // only one at the end of the shortened text is removed.
    std::string body = text.substr(0, kMaxLineText);
    if (!body.empty() && body.back() == '\n') body.pop_back();
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string line = LineTime(now) + "\t" + body + "\r\n";
    HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s CreateFile(\"%s\") LastError=%u", "CDemoMode::CRec::Write", m_path.c_str(),
                      GetLastError());
        return DM_RC_ERR_WRITE;
    }
    // OPEN_ALWAYS keeps the existing content but starts at offset 0; without this move the new
    // line would overwrite the beginning of the recording.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(line.size());
    const BOOL ok = WriteFile(file, line.data(), size, &written, nullptr);
    // Fetched before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    // A write that reports success but stores fewer bytes, as can happen on a full disk, counts as
    // a failure too.
    if (!ok || written != size) {
        CMyLog::Print(kLogError, "%s WriteFile(\"%s\",%u,%u) LastError=%u", "CDemoMode::CRec::Write", m_path.c_str(),
                      size, written, error);
        return DM_RC_ERR_WRITE;
    }
    return DM_RC_SUCCESS;
}

// The name is built from the time, a running number, namePart and ".dat". The caller has to
// guarantee that size bytes can be read from block.
TW_UINT16 CRec::WriteData(const void* block, uint32_t size, const char* namePart, std::string& name) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Keeps names apart when several blocks are written within the same millisecond. It also
    // advances when the write fails, and %04u is a minimum width, so numbers above 9999 simply get
    // longer.
    ++m_counter;
    char text[128];
    snprintf(text, sizeof(text), "%s%s%04u%s.%s", "TVIP_DM_", LineTime(now).c_str(), m_counter, namePart, "dat");
    name = text;
    const std::string path = m_dsFolder + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s CreateFile(\"%s\") LastError=%u", "CDemoMode::CRec::Write(Data)", path.c_str(),
                      GetLastError());
        name.clear();
        return DM_RC_ERR_WRITE;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, block, size, &written, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != size) {
        CMyLog::Print(kLogError, "%s WriteFile(\"%s\",%u,%u) LastError=%u", "CDemoMode::CRec::Write(Data)",
                      path.c_str(), size, written, error);
        // Cleared so that the recording line does not name a file that was not fully written.
        name.clear();
        return DM_RC_ERR_WRITE;
    }
    return DM_RC_SUCCESS;
}

// The type of pData is taken from DAT alone, so the two must match; nothing here can check the
// size of the caller's structure. The order and number of fields per case are the recording
// format, and changing them changes what a reader of the recording must expect.
std::string CRec::ConvPDATA(TW_UINT16 DAT, TW_MEMREF pData) {
    if (!pData) return std::string();
    Fields f;
    const TW_UINT8* p = bytes(pData);
    // Adds exactly one field in all cases: the file name, or nothing when there is no block, the
    // size is 0 or the write failed. A failed write therefore costs the data but not the column
    // layout.
    auto data_file = [&](const void* block, uint32_t size, const char* part) {
        std::string name;
        if (block && size > 0) WriteData(block, size, part, name);
        f.text(name);
    };
    switch (DAT) {
        case DAT_CAPABILITY: {
            const auto* cap = static_cast<const TW_CAPABILITY*>(pData);
            f.add("%u", cap->Cap);
            f.add("%u", cap->ConType);
            if (cap->hContainer)
                add_container(f, cap->ConType, cap->hContainer);
            else
                f.empty();
            break;
        }
        case DAT_IDENTITY: add_identity(f, *static_cast<const TW_IDENTITY*>(pData)); break;
        case DAT_PENDINGXFERS: {
            const auto* r = static_cast<const TW_PENDINGXFERS*>(pData);
            f.add("%d", r->Count);
            // Printed as signed, so an EOJ of 0xFFFFFFFF appears as -1.
            f.add("%d", static_cast<TW_INT32>(r->EOJ));
            break;
        }
        case DAT_SETUPMEMXFER: {
            const auto* r = static_cast<const TW_SETUPMEMXFER*>(pData);
            f.add("%u", r->MinBufSize);
            f.add("%u", r->MaxBufSize);
            f.add("%u", r->Preferred);
            break;
        }
        case DAT_STATUS: {
            const auto* r = static_cast<const TW_STATUS*>(pData);
            f.add("%u", r->ConditionCode);
            f.add("%u", r->Data);
            break;
        }
        case DAT_USERINTERFACE: {
            const auto* r = static_cast<const TW_USERINTERFACE*>(pData);
            f.add("%u", r->ShowUI);
            f.add("%u", r->ModalUI);
            add_pointer(f, r->hParent);
            break;
        }
        case DAT_IMAGEINFO: {
            const auto* r = static_cast<const TW_IMAGEINFO*>(pData);
            f.add("%d", r->XResolution.Frac);
            f.add("%d", r->XResolution.Whole);
            f.add("%d", r->YResolution.Frac);
            f.add("%d", r->YResolution.Whole);
            f.add("%d", r->ImageWidth);
            f.add("%d", r->ImageLength);
            f.add("%d", r->SamplesPerPixel);
            // All eight entries are written whatever SamplesPerPixel says, which keeps the
            // following fields in fixed columns.
            for (int i = 0; i < 8; ++i) f.add("%d", r->BitsPerSample[i]);
            f.add("%d", r->BitsPerPixel);
            f.add("%d", r->Planar);
            f.add("%d", r->PixelType);
            f.add("%d", r->Compression);
            break;
        }
        case DAT_IMAGEMEMXFER: {
            const auto* r = static_cast<const TW_IMAGEMEMXFER*>(pData);
            f.add("%d", r->Compression);
            f.add("%d", static_cast<TW_INT32>(r->BytesPerRow));
            f.add("%d", static_cast<TW_INT32>(r->Columns));
            f.add("%d", static_cast<TW_INT32>(r->Rows));
            f.add("%d", static_cast<TW_INT32>(r->XOffset));
            f.add("%d", static_cast<TW_INT32>(r->YOffset));
            f.add("%d", static_cast<TW_INT32>(r->BytesWritten));
            f.add("%d", static_cast<TW_INT32>(r->Memory.Flags));
            // Never more than the buffer holds: a driver's BytesWritten beyond Length would
            // read past the application's buffer.
            const uint32_t size = r->BytesWritten < r->Memory.Length ? r->BytesWritten : r->Memory.Length;
            // With TWMF_HANDLE set, TheMem is a global-memory handle and has to be locked to reach
            // the bytes; otherwise it is used as a plain pointer.
            if ((r->Memory.Flags & TWMF_HANDLE) && r->Memory.TheMem) {
                const Locked b(r->Memory.TheMem);
                // Limits the size once more by the real block. With BytesWritten 5000, Length 4096
                // and a block of 4000 bytes, 4000 are saved. A failed lock gives a null pointer
                // and so an empty name.
                data_file(b.data(), b.holds(0, size) ? size : static_cast<uint32_t>(b.size()), "img");
            } else {
                data_file(r->Memory.TheMem, size, "img");
            }
            break;
        }
        case DAT_EXTIMAGEINFO: {
            const auto* r = static_cast<const TW_EXTIMAGEINFO*>(pData);
            f.add("%u", r->NumInfos);
            for (TW_UINT32 i = 0; i < r->NumInfos && !f.full(); ++i) {
                const TW_INFO& info = r->Info[i];
                // An entry with several items ends the list here, so the line can hold fewer
                // entries than the NumInfos value written before them.
                if (info.NumItems > 1) {
                    CMyLog::Print(kLogError, "%s DAT_EXTIMAGEINFO %d/%d ID=%d NumItems=%d",
                                  "CDemoMode::CCore::CRec::ConvPDATA", static_cast<int>(i),
                                  static_cast<int>(r->NumInfos), info.InfoID, info.NumItems);
                    break;
                }
                f.add("%u", info.InfoID);
                f.add("%u", info.ItemType);
                f.add("%u", info.NumItems);
                f.add("%u", info.ReturnCode);
                // Item holds either a handle or the value itself, depending on ItemType. The
                // handle is used only in the frame and string branches below.
                const TW_HANDLE h = reinterpret_cast<TW_HANDLE>(info.Item);
                if (info.ItemType == TWTY_FRAME) {
                    const Locked b(h);
                    if (b.holds(0, sizeof(TW_FRAME)))
                        add_frame(f, read_as<TW_FRAME>(b.data()));
                    else
                        for (int k = 0; k < 8; ++k) f.empty();
                } else if (info.ItemType >= TWTY_STR32 && info.ItemType <= TWTY_STR255) {
                    const Locked b(h);
                    // The smaller of the block size and the string type's length; the text still
                    // ends earlier at a NUL.
                    const size_t n = b.size() < tvip::StringChars(info.ItemType) ? b.size() : tvip::StringChars(info.ItemType);
                    f.text(reinterpret_cast<const char*>(b.data()), b.data() ? n : 0);
                } else {
                    f.add("%d", static_cast<TW_INT32>(info.Item));
                }
            }
            break;
        }
        case DAT_ENTRYPOINT: {
            const auto* r = static_cast<const TW_ENTRYPOINT*>(pData);
            f.add("%u", r->Size);
            add_pointer(f, reinterpret_cast<const void*>(r->DSM_Entry));
            add_pointer(f, reinterpret_cast<const void*>(r->DSM_MemAllocate));
            add_pointer(f, reinterpret_cast<const void*>(r->DSM_MemFree));
            add_pointer(f, reinterpret_cast<const void*>(r->DSM_MemLock));
            add_pointer(f, reinterpret_cast<const void*>(r->DSM_MemUnlock));
            break;
        }
        case DAT_INQUIRY:
            f.add("%u", 96u);
            // Copies a fixed 96 bytes from pData, so the caller's buffer must be at least that
            // long. The field before the name gives the same number.
            data_file(pData, 96, "inq");
            break;
        case DAT_EXT_STATUS:
            f.add("%d", read_as<TW_UINT16>(p));
            f.add("%d", read_as<TW_UINT16>(p + 2));
            break;
        case DAT_EXT_ENDORSER:
            // Read by byte offset: three 16-bit values, bytes 6 to 9, two TW_FIX32 at 10 and 14,
            // bytes 18 to 22, then up to 80 characters from 23.
            f.add("%u", read_as<TW_UINT16>(p));
            f.add("%u", read_as<TW_UINT16>(p + 2));
            f.add("%u", read_as<TW_UINT16>(p + 4));
            add_bytes(f, p, 6, 9);
            add_fix32(f, read_as<TW_FIX32>(p + 10));
            add_fix32(f, read_as<TW_FIX32>(p + 14));
            add_bytes(f, p, 18, 22);
            f.text(reinterpret_cast<const char*>(p + 23), 80);
            break;
        case DAT_EXT_SCANNERINFO:
        case DAT_EXT_OPTIONSCANNERINFO:
            for (int i = 0; i < 4; ++i) f.add("%u", read_as<TW_UINT16>(p + 2 * i));
            break;
        case DAT_EXT_ENDORSER32:
            // Similar to the case above but with a 32-bit value at offset 4, which moves all later
            // offsets; the TW_FIX32 values at 15 and 19 are unaligned.
            f.add("%u", read_as<TW_UINT16>(p));
            f.add("%u", read_as<TW_UINT16>(p + 2));
            f.add("%u", read_as<TW_UINT32>(p + 4));
            add_bytes(f, p, 8, 14);
            add_fix32(f, read_as<TW_FIX32>(p + 15));
            add_fix32(f, read_as<TW_FIX32>(p + 19));
            add_bytes(f, p, 23, 28);
            f.text(reinterpret_cast<const char*>(p + 29), 80);
            break;
        case DAT_EXT_HWSTATUS:
        case DAT_EXT_HWSTATUS_OMNIX:
            add_bytes(f, p, 0, 7);
            f.add("%u", read_as<TW_UINT16>(p + 8));
            break;
        case DAT_EXT_HWSTATUS2:
        case DAT_EXT_HWSTATUS2_OMNIX:
            for (int i = 0; i < 8; ++i) f.add("%d", p[i]);
            f.add("%d", read_as<TW_UINT16>(p + 8));
            f.add("%d", p[10]);
            f.add("%d", p[11]);
            break;
        case DAT_EXT_INQUIRY2:
            f.add("%u", 100u);
            data_file(pData, 100, "inq2");
            break;
        // Known but without fields: the data part stays empty, unlike the NOT-SUPPORTED text of an
        // unknown DAT.
        case DAT_EXT_DIAGNOSE: break;
        case DAT_EXT_INTERNALERROR:
            for (int i = 0; i < 6; ++i) f.add("%d", read_as<TW_UINT16>(p + 2 * i));
            break;
        case DAT_EXT_STATUS2:
            for (int i = 0; i < 3; ++i) f.add("%d", read_as<TW_UINT16>(p + 2 * i));
            break;
        case DAT_EXT_EEPROMDATA: {
            const auto* r = static_cast<const TW_EXT_EEPROMDATA*>(pData);
            f.add("%u", r->dwSize);
            data_file(r->pData, r->dwSize, "rom");
            break;
        }
        case DAT_EXT_DEVICEINFO:
            f.add("%u", 0u);
            // Copies a fixed 256 bytes from pData; the numbers around the name are constants and
            // not read from the data.
            data_file(pData, 256, "deviceinfo");
            f.add("%u", 255u);
            break;
        case DAT_EXT_INQUIRYVPD: {
            const auto* r = static_cast<const TW_EXT_INQUIRYVPD*>(pData);
            // pwSize is a pointer and may be null, which counts as size 0 and writes no file.
            const TW_UINT16 size = r->pwSize ? *r->pwSize : 0;
            f.add("%u", size);
            data_file(r->pbyReceivedData, r->pwSize ? size : 0, "inqvpd");
            f.add("%u", r->byFlag);
            break;
        }
        default: return "NOT-SUPPORTED";
    }
    return f.take(kMaxDataText);
}

// Fourteen fields: two fixed texts and the identity. Without an application identity a zeroed one
// is used, so the line keeps its shape.
std::string CRec::StartLine(const TW_IDENTITY* app) const {
    Fields f;
    f.text(std::string("Start"));
    f.text(std::string("1.1.0.1"));
    const TW_IDENTITY none{};
    add_identity(f, app ? *app : none);
    return f.take(kMaxLineText);
}

// A successful DG_CONTROL / DAT_PENDINGXFERS / MSG_ENDXFER with Count 2 and EOJ 0 gives the fields
// 0, 1, 5, 1793, 2, 0. Data files are written while the text is built, so they precede the line
// that names them.
std::string CRec::TripletLine(TW_UINT16 rc, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    char head[64];
    snprintf(head, sizeof(head), "%d\t%d\t%d\t%d\t", rc, static_cast<int>(DG), DAT, MSG);
    return head + ConvPDATA(DAT, pData);
}

// Runs before the driver sees the call. A VPD inquiry with a buffer but a size of 0 has its buffer
// pointer set to null in the caller's own structure, and it remains null after the call.
void CRec::DS_Entry_Precare(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    if (DG != DG_CONTROL || DAT != DAT_EXT_INQUIRYVPD || MSG != MSG_GET || !pData) return;
    auto* r = static_cast<TW_EXT_INQUIRYVPD*>(pData);
    if (r->pwSize && *r->pwSize == 0 && r->pbyReceivedData) {
        CMyLog::Print(kLogError, "%s DAT_EXT_INQUIRYVPD MSG_GET pwSize=%d pbyReceivedData=0x%s",
                      "CDemoMode::CRec::DS_Entry_Precare", *r->pwSize, tvip::PointerText(r->pbyReceivedData).c_str());
        r->pbyReceivedData = nullptr;
    }
}

// The driver runs first, because its result and the data it fills in belong in the line. Manager
// calls relayed during that time are therefore recorded ahead of this one. Failed writes do not
// affect the returned result.
TW_UINT16 CRec::Record(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
                       DSENTRYPROC driverEntry) {
    DS_Entry_Precare(DG, DAT, MSG, pData);
    // A missing driver entry is reported as TWRC_FAILURE and still recorded.
    const TW_UINT16 rc = driverEntry ? driverEntry(pOrigin, DG, DAT, MSG, pData) : TWRC_FAILURE;
    m_driverEntry = driverEntry;
    CMyLog::Print(kLogInfo, "R:%s:%s%s,%s,%s,(%s)", tvip::ReturnCodeName(rc), "",
                  tvip::DataGroupName(static_cast<TW_UINT16>(DG)), tvip::DataArgumentName(DAT),
                  tvip::MessageName(MSG), tvip::DataText(DAT, pData));
    // The flag is set only after the start line was written, so a failure leads to another attempt
    // at the next call.
    if (!m_started) m_started = Write(StartLine(pOrigin)) == DM_RC_SUCCESS;
    Write(TripletLine(rc, DG, DAT, MSG, pData));
    if (rc == TWRC_SUCCESS && DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_SET && pData && driverEntry) {
        // The driver has already accepted the real entry points; it now gets them again with the
        // manager's entry replaced by the relay. Working on a copy leaves the application's
        // structure untouched. This second call is not recorded and its result is ignored.
        TW_ENTRYPOINT copy;
        std::memcpy(&copy, pData, sizeof(copy));
        // Saved before the driver learns of the relay, because Relay needs it as soon as the
        // driver calls back.
        m_managerEntry = copy.DSM_Entry;
        copy.DSM_Entry = RelayEntry;
        driverEntry(pOrigin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &copy);
    }
    return rc;
}

// Forwards the call unchanged and records it afterwards, when the manager's result and data are
// known. Until Record has saved a manager entry, nothing is forwarded or written and the result is
// 0.
TW_UINT16 CRec::Relay(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF pData) {
    if (!m_managerEntry) return 0;
    const TW_UINT16 rc = m_managerEntry(pOrigin, pDest, DG, DAT, MSG, pData);
    Write(TripletLine(rc, DG, DAT, MSG, pData));
    CMyLog::Print(kLogInfo, "R:->DSM %s:%s,%s,%s,(%s)", tvip::ReturnCodeName(rc),
                  tvip::DataGroupName(static_cast<TW_UINT16>(DG)), tvip::DataArgumentName(DAT),
                  tvip::MessageName(MSG), tvip::DataText(DAT, pData));
    return rc;
}

}  // namespace CDemoMode
