// Turning the current import file into the loaded page: its kind from the first bytes,
// then the own BMP reader, the JPEG path that hands on the compressed stream, the GDI+
// fallback and the TIFF readers on libtiff.
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "DiskImportFiles.h"
#include "DiskImportJpeg.h"
#include "gdiplus/gdiplus.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/psapi.h"
#include "win32/strings.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Pages beyond this many bytes are refused as hostile sizes (an A3 page at 600 dpi in
// colour is under 200 MB).
constexpr uint64_t kMaxPageBytes = 0x40000000ull;

// The top byte is widened to unsigned first, because a value of 0x80 or more would not fit a
// signed int after the shift.
uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The whole open file; false when it cannot be read or is larger than a page can be.
bool ReadWhole(HANDLE file, std::vector<BYTE>* out) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || uint64_t(size.QuadPart) > kMaxPageBytes) return false;
    // LoadImageFile has already read the first bytes from this handle, so the reading starts over
    // at the beginning.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    // The size limit also keeps the length within a DWORD, so one ReadFile call is enough. An
    // empty file succeeds with an empty vector; callers check the length themselves.
    out->resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!out->empty() && (!ReadFile(file, out->data(), DWORD(out->size()), &got, nullptr) || got != out->size()))
        return false;
    return true;
}

// Picks red, green or blue, the darkest of the three, or a weighted mean; unknown filters fall
// back to green. The weights add up to 1024 and the 512 rounds, so white stays 255 and pure red
// gives 76.
BYTE GreyOf(BYTE r, BYTE g, BYTE b, TW_UINT32 filter) {
    switch (filter) {
        case 0: return r;
        case 2: return b;
        case 3: {
            BYTE m = r < g ? r : g;
            return m < b ? m : b;
        }
        case 4: return static_cast<BYTE>((306u * r + 601u * g + 117u * b + 512u) / 1024u);
        default: return g;
    }
}

// Returning 1 tells libtiff that the message has been dealt with, so its global handlers stay
// silent. The loaders log failures themselves.
int QuietTiffExt(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handlers are set for this one file and leave the process-wide libtiff handlers alone. The
// options may be freed right after opening. A null result means failure; otherwise the caller
// closes the file.
TIFF* OpenTiff(const std::string& winPath) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffExt, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffExt, nullptr);
    TIFF* tif = TIFFOpenExt(plat::map_path(winPath).c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace

// Rides out a short lack of memory: 14 attempts with pauses of 50, 100, 150 up to 650 ms, about
// 4.5 seconds in all, then null. A size of 0 asks for one byte, so null always means failure. The
// memory is not cleared.
void* CSupply::MyMalloc(size_t size) {
    DWORD pause = 50;
    for (int attempt = 1; attempt <= 14; ++attempt) {
        if (void* p = std::malloc(size ? size : 1)) return p;
        CMyLog::Print(kLogError, "%s size=%u count=%d", "CSupply::MyMalloc", static_cast<unsigned>(size), attempt);
        if (attempt == 14) break;
        Sleep(pause);
        pause = attempt == 1 ? 100 : pause + 50;
    }
    return nullptr;
}

// Takes over the buffer, so the caller must not free it afterwards, and drops the page held
// before. The size is the byte count of the buffer, which for JPEG files is the compressed stream,
// while width and height describe the decoded picture.
bool CSupply::StorePage(BYTE* data, TW_UINT32 size, TW_UINT32 width, TW_UINT32 height, TW_UINT32 bits,
                        TW_UINT32 dpi) {
    m_core.ReleasePage();
    LoadedPage& p = m_core.m_page;
    p.data = data;
    p.size = size;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = bits;
    p.resolution = dpi;
    return true;
}

// Loads one page of the current file. The checks run in order: path length, companion record, a
// waiting PDF page, then the kind by the first bytes. A result of kResultRetry runs the whole
// sequence again, including the companion.
TW_UINT16 CSupply::LoadImageFile() {
    static const char* kName = "CSupply::LoadImageFile";
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (GetProcessMemoryInfo(nullptr, &counters, sizeof(counters)))
        CMyLog::Print(kLogError, "%s PrivateUsage=%u", kName, static_cast<unsigned>(counters.PrivateUsage >> 20));
    // Index 0 means that a new file begins, so the page number within the file starts over.
    if (m_nextPageIndex == 0) m_filePageNumber = 0;
    const std::string& path = m_core.m_currentImagePath;
    TW_UINT16 result;
    do {
        // MAX_PATH counts the terminating zero, so the longest accepted path has 259 bytes.
        if (path.size() >= MAX_PATH) {
            WriteDailyLog(7113, path.c_str());
            result = ShowMessage(113, false, true, true, "%s", path.c_str());
        } else if ((result = ReadCompanionRecord()) != 0) {
            // condition 18, no box
        } else if (!m_pdfNextPagePath.empty()) {
            m_kind = kKindPdf;
            result = LoadImageFilePdf();
        } else {
            HANDLE file = nullptr;
            result = OpenImageFile(&file);
            if (result == 0) {
                BYTE head[16] = {};
                DWORD got = 0;
                // A file shorter than 16 bytes is refused here, before any kind is tested.
                if (!ReadFile(file, head, sizeof(head), &got, nullptr) || got < sizeof(head)) {
                    CMyLog::Print(kLogError, "%s ReadFile \"%s\" got=%u", kName, path.c_str(), got);
                    result = kResultUnreadable;
                } else if (head[0] == 'B' && head[1] == 'M') {
                    m_kind = kKindBmp;
                    result = LoadImageFileBmp(file, nullptr);
                } else if (head[0] == 0xFF && head[1] == 0xD8) {
                    m_kind = kKindJpeg;
                    result = LoadImageFileJpg(file);
                } else if (!std::memcmp(head, "II*\0", 4) || !std::memcmp(head, "MM\0*", 4)) {
                    m_kind = kKindTiff;
                    // The TIFF reader opens the file again by its path, so this handle is given up
                    // first. Setting it to null keeps the common close below from closing it
                    // twice.
                    CloseHandle(file);
                    file = nullptr;
                    result = LoadImageFileTif();
                } else if (!std::memcmp(head, "%PDF-", 5)) {
                    m_kind = kKindPdf;
                    CloseHandle(file);
                    file = nullptr;
                    result = LoadImageFilePdf();
                } else {
                    CMyLog::Print(kLogError, "%s unknown kind \"%s\"", kName, path.c_str());
                    result = kResultUnreadable;
                }
                if (file) CloseHandle(file);
                // Reached only when the file could be opened, as OpenImageFile reports its own
                // errors. The answer of the message box replaces the loader's code, and
                // kResultRetry there starts the loop again.
                if (result != 0) {
                    WriteDailyLog(7105, path.c_str());
                    result = ShowMessage(105, true, true, true, "%s", path.c_str());
                }
            }
        }
        // The page file made for a PDF is removed once its page is loaded. After a failure it
        // stays, so that a retry can still find it.
        if (result == 0 && !m_pdfPagePath.empty()) {
            const BOOL deleted = DeleteFileA(m_pdfPagePath.c_str());
            CMyLog::Print(deleted ? kLogInfo : kLogError, "%s DeleteFile \"%s\" %d", kName, m_pdfPagePath.c_str(),
                          deleted);
            m_pdfPagePath.clear();
        }
        // A retry is left out because the file is still needed in its place. If moving gives a
        // result of its own, that one counts instead of the loading error.
        if (result != 0 && result != kResultRetry && m_core.m_errorMode == 2) {
            const TW_UINT16 moved = MoveToExceptionFolder();
            if (moved) result = moved;
        }
    } while (result == kResultRetry);
    return result;
}

// A file that has just appeared may still be open in the program that writes it, and sharing for
// reading only makes the open fail until then. Such errors are retried 100 times at 100 ms, about
// 10 seconds; others are reported at once.
TW_UINT16 CSupply::OpenImageFile(HANDLE* file) {
    const std::string& path = m_core.m_currentImagePath;
    for (int retry = 0;; ++retry) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CMyLog::Print(kLogInfo, "%s \"%s\"", "CSupply::OpenImageFile", path.c_str());
            *file = h;
            return 0;
        }
        const DWORD error = GetLastError();
        if ((error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) && retry < 100) {
            Sleep(100);
            continue;
        }
        return ShowFileError(error, false, false, path);
    }
}

// Reads from the given handle, which stays the caller's, or from a path with a handle of its own.
// The stored page has its top row first, no row padding, and is either grey or in R, G, B order.
TW_UINT16 CSupply::LoadImageFileBmp(HANDLE file, const char* path) {
    static const char* kName = "CSupply::LoadImageFileBmp";
    const std::string shown = path ? path : m_core.m_currentImagePath;
    bool own = false;
    if (path) {
        file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            CMyLog::Print(kLogError, "%s CreateFile \"%s\" LastError=%u", kName, path, GetLastError());
            return 1;
        }
        own = true;
    }
    std::vector<BYTE> f;
    const bool read = ReadWhole(file, &f);
    if (own) CloseHandle(file);
    // 14 bytes of file header and 40 of info header are the least that the fields below need.
    if (!read || f.size() < 14 + 40) {
        CMyLog::Print(kLogError, "%s read header \"%s\"", kName, shown.c_str());
        return kResultUnreadable;
    }
    if (f[0] != 'B' || f[1] != 'M') {
        CMyLog::Print(kLogError, "%s type=0x%04X \"%s\"", kName, Le16(f.data()), shown.c_str());
        return kResultUnreadable;
    }
    const BYTE* h = f.data() + 14;
    const uint32_t headerSize = Le32(h);
    const int32_t width = static_cast<int32_t>(Le32(h + 4));
    const int32_t storedHeight = static_cast<int32_t>(Le32(h + 8));
    const uint16_t bits = Le16(h + 14);
    const uint32_t compression = Le32(h + 16);
    const uint32_t pelsX = Le32(h + 24);
    const uint32_t used = Le32(h + 32);
    if (headerSize < 40) {
        CMyLog::Print(kLogError, "%s header size=%u \"%s\"", kName, headerSize, shown.c_str());
        return kResultUnreadable;
    }
    // Only plain pixels are unpacked here; run-length and other encodings go to GDI+.
    if (compression != 0) return LoadImageFileGDI();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        CMyLog::Print(kLogError, "%s bits=%u \"%s\"", kName, bits, shown.c_str());
        return kResultUnreadable;
    }
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || storedHeight == 0 || storedHeight == INT32_MIN) {
        CMyLog::Print(kLogError, "%s size %dx%d \"%s\"", kName, width, storedHeight, shown.c_str());
        return kResultUnreadable;
    }
    // A negative height marks rows stored from the top down: -600 means 600 rows with the first
    // one on top.
    const bool topFirst = storedHeight < 0;
    const uint32_t height = topFirst ? uint32_t(-storedHeight) : uint32_t(storedHeight);
    const uint32_t depth = m_core.m_bitDepth == 8 ? 8 : 24;
    const uint64_t outRow = uint64_t(width) * depth / 8;
    // Rows in the file are padded to 4 bytes: 10 pixels at 24 bits need 30 bytes and take 32. The
    // output row above has no padding.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint32_t offset = Le32(f.data() + 10);
    // The products are formed in 64 bits, and the offset is compared before it is subtracted, as
    // the difference would wrap otherwise. After this check every row read below lies inside the
    // file.
    if (outRow * height > kMaxPageBytes || offset > f.size() || stride * height > f.size() - offset) {
        CMyLog::Print(kLogError, "%s size %ux%u offset=%u file=%u \"%s\"", kName, unsigned(width), height, offset,
                      unsigned(f.size()), shown.c_str());
        return kResultUnreadable;
    }
    // The colour table: B, G, R, reserved per entry, right after the header.
    BYTE table[256][3] = {};
    if (bits <= 8) {
        // A count of 0 stands for the full table of the depth, 16 entries at 4 bits. Entries
        // beyond the end of the file stay black.
        const uint32_t entries = used ? used : (1u << bits);
        if (entries <= 256) {
            const uint64_t at = 14 + uint64_t(headerSize);
            for (uint32_t i = 0; i < entries && at + 4 * (i + 1) <= f.size(); ++i) {
                table[i][0] = f[at + 4 * i + 2];  // red
                table[i][1] = f[at + 4 * i + 1];
                table[i][2] = f[at + 4 * i];
            }
        }
    }
    BYTE* out = static_cast<BYTE*>(MyMalloc(size_t(outRow * height)));
    if (!out) return TWCC_LOWMEMORY;
    const TW_UINT32 filter = m_core.m_filter;
    std::vector<BYTE> rgb(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* s = f.data() + offset + stride * y;
        if (bits >= 24) {
            // The file stores blue first. At 32 bits the step of 4 passes over the fourth byte of
            // a pixel.
            const uint32_t step = bits / 8;
            for (int32_t x = 0; x < width; ++x) {
                rgb[x * 3] = s[x * step + 2];
                rgb[x * 3 + 1] = s[x * step + 1];
                rgb[x * 3 + 2] = s[x * step];
            }
        } else {
            const uint32_t mask = (1u << bits) - 1;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t bit = uint32_t(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit
                // 12: byte 1, shift 0, so the low half of that byte.
                const BYTE index = static_cast<BYTE>((s[bit / 8] >> (8 - bits - bit % 8)) & mask);
                std::memcpy(&rgb[x * 3], table[index], 3);
            }
        }
        // Rows are normally stored from the bottom up, so with a height of 600 the first stored
        // row becomes row 599.
        const uint32_t row = topFirst ? y : height - 1 - y;
        BYTE* d = out + size_t(outRow) * row;
        if (depth == 24) {
            std::memcpy(d, rgb.data(), rgb.size());
        } else {
            for (int32_t x = 0; x < width; ++x) d[x] = GreyOf(rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], filter);
        }
    }
    // Turns pixels per metre into dpi, first in tenths, then rounded to whole dpi and to the
    // nearest multiple of 5. 11811 gives 2999 tenths, then 300, and stays 300; 3780 gives 96 and
    // ends as 95.
    const TW_UINT32 dpi = ((pelsX * 2540u / 10000u + 5u) / 10u + 2u) / 5u * 5u;
    StorePage(out, TW_UINT32(outRow * height), TW_UINT32(width), height, depth, dpi);
    return 0;
}

// Keeps the compressed stream as the page and uses the JPEG library only for the dimensions. When
// any step fails, the file goes to the GDI+ reader, which delivers decoded pixels instead.
TW_UINT16 CSupply::LoadImageFileJpg(HANDLE file) {
    static const char* kName = "CSupply::LoadImageFileJpg";
    const std::string& path = m_core.m_currentImagePath;
    std::vector<BYTE> f;
    BYTE* data = nullptr;
    TW_UINT32 size = 0;
    bool inserted = false;
    bool ok = ReadWhole(file, &f) && f.size() >= 4;
    if (!ok) CMyLog::Print(kLogError, "%s read \"%s\"", kName, path.c_str());
    if (ok) {
        // Looks for an APP0 segment right behind the two-byte start marker. Without one, an
        // 18-byte JFIF segment is put in, so that the stream carries a resolution.
        inserted = !(f[2] == 0xFF && f[3] == 0xE0);
        size = TW_UINT32(f.size() + (inserted ? 18 : 0));
        data = static_cast<BYTE*>(MyMalloc(size));
        ok = data != nullptr;
    }
    if (ok) {
        if (!inserted) {
            std::memcpy(data, f.data(), f.size());
        } else {
            const WORD xr = m_companion.xResolution, yr = m_companion.yResolution;
            // The length field 0x0010 counts itself but not the marker, hence 18 bytes in all.
            // Unit 1 means dots per inch, and the densities follow high byte first: 300 becomes 01
            // 2C. The last two zeros say that there is no thumbnail.
            const BYTE app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01,
                                   BYTE(xr >> 8), BYTE(xr), BYTE(yr >> 8), BYTE(yr), 0x00, 0x00};
            std::memcpy(data, f.data(), 2);
            std::memcpy(data + 2, app0, sizeof(app0));
            // The start marker must stay first, so the rest of the file follows at 2 + 18 = 20.
            std::memcpy(data + 20, f.data() + 2, f.size() - 2);
        }
        const JpegEntryPoints* ijl = LoadIjl();
        JPEG_CORE_PROPERTIES props;
        std::memset(&props, 0, sizeof(props));
        ok = ijl && ijl->init(&props) == IJL_OK;
        if (ok) {
            const std::string linuxPath = plat::map_path(path);
            // The structure keeps just the pointer, so the string has to live until the library is
            // done with it.
            props.JPGFile = linuxPath.c_str();
            ok = ijl->read(&props, IJL_JFILE_READPARAMS) == IJL_OK && props.JPGWidth > 0 && props.JPGHeight > 0;
            if (ok) {
                // The library has read the file itself, which lacks the inserted segment, so in
                // that case the resolution comes from the companion record.
                const TW_UINT32 dpi =
                    inserted ? m_companion.xResolution : static_cast<TW_UINT32>(props.jfif_app0_Xdensity);
                StorePage(data, size, TW_UINT32(props.JPGWidth), TW_UINT32(props.JPGHeight),
                          props.JPGChannels == 1 ? 8 : 24, dpi);
                data = nullptr;
            } else {
                CMyLog::Print(kLogError, "%s ijlRead \"%s\"", kName, path.c_str());
            }
            // Goes with the successful init and is needed whether or not the read worked.
            ijl->free(&props);
        } else {
            CMyLog::Print(kLogError, "%s ijlInit \"%s\"", kName, path.c_str());
        }
    }
    if (ok) return 0;
    std::free(data);
    return LoadImageFileGDI();
}

// Opens the current file itself, whatever the caller has open, and stores it as 24-bit RGB. GDI+
// is started at the first use and then kept; a failed start clears the token so that the next call
// tries again.
TW_UINT16 CSupply::LoadImageFileGDI() {
    static const char* kName = "Image::LoadImageFileGDI";
    static ULONG_PTR token = 0;
    if (!token) {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
            token = 0;
            CMyLog::Print(kLogError, "%s GdiplusStartup", kName);
            return kResultUnreadable;
        }
    }
    const std::string& path = m_core.m_currentImagePath;
    std::u16string wide = plat::utf8_to_utf16(path);
    if (wide.size() > 520) wide.resize(520);
    Gdiplus::Bitmap bitmap(wide.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) {
        CMyLog::Print(kLogError, "%s Bitmap status=%d \"%s\"", kName, int(bitmap.GetLastStatus()), path.c_str());
        return kResultUnreadable;
    }
    const UINT width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const TW_UINT32 dpi = static_cast<TW_UINT32>(std::lround(bitmap.GetHorizontalResolution()));
    Gdiplus::Rect rect(0, 0, INT(width), INT(height));
    Gdiplus::BitmapData locked{};
    // GDI+ converts from the file's own pixel format during the lock. Every way out from here on
    // has to unlock the bitmap.
    if (bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &locked) != Gdiplus::Ok) {
        CMyLog::Print(kLogError, "%s LockBits \"%s\"", kName, path.c_str());
        return kResultUnreadable;
    }
    const uint64_t row = uint64_t(width) * 3;
    // A negative stride means rows stored upwards, which the unsigned row arithmetic below cannot
    // follow.
    if (locked.Stride < 0 || uint64_t(locked.Stride) < row || row * height > kMaxPageBytes) {
        bitmap.UnlockBits(&locked);
        CMyLog::Print(kLogError, "%s Stride=%d \"%s\"", kName, locked.Stride, path.c_str());
        return kResultUnreadable;
    }
    BYTE* out = static_cast<BYTE*>(MyMalloc(size_t(row * height)));
    if (!out) {
        bitmap.UnlockBits(&locked);
        return TWCC_LOWMEMORY;
    }
    for (UINT y = 0; y < height; ++y) {
        const BYTE* s = static_cast<const BYTE*>(locked.Scan0) + size_t(locked.Stride) * y;
        BYTE* d = out + row * y;
        for (UINT x = 0; x < width; ++x) {
            // The 24-bit GDI+ format lies in memory as blue, green, red, so the outer two bytes
            // change places.
            d[x * 3] = s[x * 3 + 2];
            d[x * 3 + 1] = s[x * 3 + 1];
            d[x * 3 + 2] = s[x * 3];
        }
    }
    bitmap.UnlockBits(&locked);
    StorePage(out, TW_UINT32(row * height), width, height, 24, dpi);
    return 0;
}

// Loads one page per call. The next index counts from 0 and selects the page; after the step
// forward the same number is the page number counted from 1. The file is opened again for each
// page.
TW_UINT16 CSupply::LoadImageFileTif() {
    static const char* kName = "CSupply::LoadImageFileTif";
    const std::string& path = m_core.m_currentImagePath;
    TIFF* tif = OpenTiff(path);
    TW_UINT16 result = 0;
    if (!tif) {
        CMyLog::Print(kLogError, "%s TIFFOpen \"%s\"", kName, path.c_str());
        result = kResultUnreadable;
    } else {
        m_pageCount = TIFFNumberOfDirectories(tif);
        // Counting the pages says nothing about the one wanted, so it is selected explicitly. An
        // index beyond the count is refused before libtiff is asked.
        if (m_nextPageIndex >= m_pageCount || !TIFFSetDirectory(tif, tdir_t(m_nextPageIndex))) {
            CMyLog::Print(kLogError, "%s page %u of %u \"%s\"", kName, m_nextPageIndex, m_pageCount, path.c_str());
            result = kResultUnreadable;
        } else {
            m_nextPageIndex += 1;
            m_filePageNumber = m_nextPageIndex;
            uint32_t subfile = 0;
            uint16_t oldSubfile = 0, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, photometric = 0;
            // Unusual page types, such as reduced images, are only logged and still imported.
            if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) && subfile != 0 && subfile != 2)
                CMyLog::Print(kLogInfo, "%s SubFileType=%u", kName, subfile);
            if (TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &oldSubfile) && oldSubfile != 0 && oldSubfile != 1 &&
                oldSubfile != 3)
                CMyLog::Print(kLogInfo, "%s OSubFileType=%u", kName, oldSubfile);
            TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
            TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            // Signed and floating-point samples are refused, as the readers below treat samples as
            // unsigned integers.
            if (format != 0 && format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
                CMyLog::Print(kLogError, "%s SampleFormat=%u \"%s\"", kName, format, path.c_str());
                result = kResultUnreadable;
            } else if (compression == COMPRESSION_OJPEG) {
                result = LoadImageFileTifOldJpg(tif);
            } else {
                // Lets libtiff deliver RGB instead of YCbCr. It has to be set before the line size
                // is asked for and the first row is read.
                if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                if (!TIFFIsCODECConfigured(compression)) {
                    CMyLog::Print(kLogError, "%s Compression=%u \"%s\"", kName, compression, path.c_str());
                    result = kResultUnreadable;
                } else if (photometric == PHOTOMETRIC_PALETTE) {
                    result = LoadImageFileTifPalette(tif);
                } else {
                    result = LoadImageFileTifNormal(tif);
                }
            }
        }
        // The page readers leave the handle open on success and on failure, so this one close
        // serves them all.
        TIFFClose(tif);
    }
    // After an error or the last page the counters go back to 0, which makes PagesRemaining report
    // nothing left and lets the next file be taken.
    if (result != 0 || m_nextPageIndex >= m_pageCount) {
        m_pageCount = 0;
        m_nextPageIndex = 0;
    }
    return result;
}

namespace {

// Tags shared by the two uncompressed-pixel readers; false for sizes no page can have.
struct TiffPage {
    uint16_t bits = 1, samples = 1, unit = RESUNIT_INCH, photometric = 0;
    uint32_t width = 0, length = 0;
    float xres = 0;
    TW_UINT32 dpi = 0;
};

// Fields that the file lacks keep the defaults of TiffPage. The samples stay at 1 for a 1-bit
// page, whatever the file says.
bool ReadTiffPage(TIFF* tif, TiffPage* p, bool readSamples) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
    if (readSamples && p->bits != 1) TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->samples);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->length);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p->photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p->xres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &p->unit);
    double x = p->xres;
    // A density per centimetre is converted to inches: 100 becomes 254.
    if (p->unit == RESUNIT_CENTIMETER) x *= 2.54;
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined. Such values, and a missing resolution, give 0.
    p->dpi = x > 0 && x < 1e6 ? static_cast<TW_UINT32>(x) : 0;
    // Both readers rely on at most 8 bits per sample for their one-byte output and the 256-entry
    // map. The factor 3 leaves room for the palette reader, which writes three bytes per pixel.
    return p->width > 0 && p->length > 0 && p->bits >= 1 && p->bits <= 8 && p->samples >= 1 &&
           uint64_t(p->width) * p->length * p->samples * 3 <= kMaxPageBytes;
}

}  // namespace

// Widens every sample to one byte, so a page ends up with 8 bits per sample: 8 for grey, 24 for
// three colours. The channel order stays as libtiff delivers it.
TW_UINT16 CSupply::LoadImageFileTifNormal(void* handle) {
    static const char* kName = "CSupply::LoadImageFileTifNormal";
    TIFF* tif = static_cast<TIFF*>(handle);
    TiffPage p;
    if (!ReadTiffPage(tif, &p, true)) {
        CMyLog::Print(kLogError, "%s bits=%u size %ux%u \"%s\"", kName, p.bits, p.width, p.length,
                      m_core.m_currentImagePath.c_str());
        return kResultUnreadable;
    }
    if (p.bits == 1) CMyLog::Print(kLogInfo, "%s 1-bit page", kName);
    const uint64_t outRow = uint64_t(p.width) * p.samples;
    // The bytes that the loops below read from a line: 10 samples at 1 bit need 2. A page with its
    // colours in separate planes has shorter lines and is refused by the check.
    const uint64_t needed = (outRow * p.bits + 7) / 8;
    const tmsize_t scan = TIFFScanlineSize(tif);
    if (scan <= 0 || uint64_t(scan) < needed) {
        CMyLog::Print(kLogError, "%s ScanlineSize=%lld \"%s\"", kName, static_cast<long long>(scan),
                      m_core.m_currentImagePath.c_str());
        return kResultUnreadable;
    }
    std::vector<BYTE> line(static_cast<size_t>(scan));
    BYTE* out = static_cast<BYTE*>(MyMalloc(size_t(outRow * p.length)));
    if (!out) return TWCC_LOWMEMORY;
    const bool zeroWhite = p.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t y = 0; y < p.length; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            // The buffer has not been handed to StorePage yet, so it is still this method's to
            // free.
            std::free(out);
            CMyLog::Print(kLogError, "%s TIFFReadScanline row=%u \"%s\"", kName, y, m_core.m_currentImagePath.c_str());
            return kResultUnreadable;
        }
        BYTE* d = out + outRow * y;
        if (p.bits == 8) {
            std::memcpy(d, line.data(), size_t(outRow));
        } else if (p.bits == 1) {
            for (uint64_t x = 0; x < outRow; ++x) {
                const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
                // When 0 stands for white, a set bit is black; otherwise it is white.
                d[x] = (set != zeroWhite) ? 255 : 0;
            }
        } else {
            const uint32_t mask = (1u << p.bits) - 1;
            for (uint64_t x = 0; x < outRow; ++x) {
                const uint64_t bit = x * p.bits;
                // Two neighbouring bytes are joined because a sample may cross a byte border. At 6
                // bits, sample 1 starts at bit 6 and the shift is 16 - 6 - 6 = 4. Behind the last
                // byte a 0 is used.
                const uint32_t pair = (uint32_t(line[bit / 8]) << 8) | (bit / 8 + 1 < line.size() ? line[bit / 8 + 1] : 0);
                const uint32_t v = (pair >> (16 - p.bits - bit % 8)) & mask;
                // The value moves to the top of the byte, so a 4-bit 9 becomes 144.
                d[x] = static_cast<BYTE>(v << (8 - p.bits));
            }
        }
    }
    StorePage(out, TW_UINT32(outRow * p.length), p.width, p.length, 8u * p.samples, p.dpi);
    return 0;
}

TW_UINT16 CSupply::LoadImageFileTifPalette(void* handle) {
    static const char* kName = "CSupply::LoadImageFileTifPalette";
    TIFF* tif = static_cast<TIFF*>(handle);
    TiffPage p;
    if (!ReadTiffPage(tif, &p, true)) {
        CMyLog::Print(kLogError, "%s bits=%u \"%s\"", kName, p.bits, m_core.m_currentImagePath.c_str());
        return kResultUnreadable;
    }
    // The three arrays belong to libtiff: they are not freed here and are used only while the file
    // is open.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        CMyLog::Print(kLogError, "%s no ColorMap \"%s\"", kName, m_core.m_currentImagePath.c_str());
        return kResultUnreadable;
    }
    const uint32_t entries = 1u << p.bits;
    bool wide = false;
    // Colour maps are defined with 16-bit values, but some files hold 8-bit ones. A single value
    // above 255 makes the whole map count as 16-bit, and 32768 then becomes 127; otherwise the
    // values are taken as they are.
    for (uint32_t i = 0; i < entries; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
    BYTE map[256][3];
    for (uint32_t i = 0; i < entries; ++i) {
        map[i][0] = static_cast<BYTE>(wide ? red[i] * 255u / 65535u : red[i]);
        map[i][1] = static_cast<BYTE>(wide ? green[i] * 255u / 65535u : green[i]);
        map[i][2] = static_cast<BYTE>(wide ? blue[i] * 255u / 65535u : blue[i]);
    }
    const uint64_t needed = (uint64_t(p.width) * p.bits + 7) / 8;
    const tmsize_t scan = TIFFScanlineSize(tif);
    if (scan <= 0 || uint64_t(scan) < needed) return kResultUnreadable;
    std::vector<BYTE> line(static_cast<size_t>(scan));
    const uint64_t outRow = uint64_t(p.width) * 3;
    BYTE* out = static_cast<BYTE*>(MyMalloc(size_t(outRow * p.length)));
    if (!out) return TWCC_LOWMEMORY;
    for (uint32_t y = 0; y < p.length; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            std::free(out);
            CMyLog::Print(kLogError, "%s TIFFReadScanline row=%u", kName, y);
            return kResultUnreadable;
        }
        BYTE* d = out + outRow * y;
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint64_t bit = uint64_t(x) * p.bits;
            const uint32_t index = (line[bit / 8] >> (8 - p.bits - bit % 8)) & (entries - 1);
            std::memcpy(d + x * 3, map[index], 3);
        }
    }
    StorePage(out, TW_UINT32(outRow * p.length), p.width, p.length, 24, p.dpi);
    return 0;
}

// Joins the raw strips into one JPEG stream and has the JPEG library decode it, first the
// dimensions and then the pixels. Unlike the JPEG file path, the stored page holds decoded pixels.
TW_UINT16 CSupply::LoadImageFileTifOldJpg(void* handle) {
    static const char* kName = "CSupply::LoadImageFileTifOldJpg";
    TIFF* tif = static_cast<TIFF*>(handle);
    // The strips are wanted as stored bytes, so libtiff's own codec for this compression is set
    // aside first.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    std::vector<BYTE> stream;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) {
        const tmsize_t n = TIFFRawStripSize(tif, s);
        // Checked before the vector grows, so the total stays within the page limit. A strip
        // without data makes the page unreadable.
        if (n <= 0 || stream.size() + uint64_t(n) > kMaxPageBytes) return kResultUnreadable;
        const size_t at = stream.size();
        stream.resize(at + size_t(n));
        if (TIFFReadRawStrip(tif, s, stream.data() + at, n) < 0) return kResultUnreadable;
    }
    const JpegEntryPoints* ijl = LoadIjl();
    if (!ijl) return 1;
    JPEG_CORE_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    if (ijl->init(&props) != IJL_OK) return 1;
    TW_UINT16 result = 0;
    // The structure points into the vector, which must not change or go away until the second read
    // is done.
    props.JPGBytes = stream.data();
    props.JPGSizeBytes = static_cast<uint32_t>(stream.size());
    BYTE* out = nullptr;
    // Reads just the header, since the output buffer cannot be sized without the dimensions.
    if (ijl->read(&props, IJL_JBUFF_READPARAMS) != IJL_OK || props.JPGWidth <= 0 || props.JPGHeight <= 0 ||
        uint64_t(props.JPGWidth) * props.JPGHeight * 3 > kMaxPageBytes) {
        CMyLog::Print(kLogError, "%s ijlRead params", kName);
        result = kResultUnreadable;
    } else {
        // Grey stays at one byte per pixel; other channel counts are decoded to three. The size
        // matches rows without padding: 100 x 50 in colour takes 15000 bytes.
        const int channels = props.JPGChannels == 1 ? 1 : 3;
        const size_t size = size_t(props.JPGWidth) * props.JPGHeight * channels;
        out = static_cast<BYTE*>(MyMalloc(size));
        if (!out) {
            result = TWCC_LOWMEMORY;
        } else {
            props.DIBBytes = out;
            props.DIBWidth = props.JPGWidth;
            props.DIBHeight = props.JPGHeight;
            props.DIBPadBytes = 0;
            props.DIBChannels = channels;
            props.DIBColor = channels == 3 ? IJL_RGB : IJL_G;
            if (ijl->read(&props, IJL_JBUFF_READWHOLEIMAGE) != IJL_OK) {
                CMyLog::Print(kLogError, "%s ijlRead image", kName);
                result = kResultUnreadable;
            } else {
                StorePage(out, TW_UINT32(size), TW_UINT32(props.JPGWidth), TW_UINT32(props.JPGHeight),
                          channels == 1 ? 8 : 24, TW_UINT32(props.jfif_app0_Xdensity));
                // The page owns the buffer now, so the free below gets null and does nothing.
                // After a failed decode it releases the buffer.
                out = nullptr;
            }
        }
    }
    std::free(out);
    ijl->free(&props);
    return result;
}

}  // namespace CDiskImport
