// BMP files: the reader, the writer with its reduction to a palette of at most 256
// colours, and the palette rules shared with the DIB conversion.
#include <sys/stat.h>

#include <vector>

#include "ImpMemoryFile.h"
#include "file_internal.h"

namespace imp_file {

// ---------------------------------------------------------------------------------------
// Palettes

void plan_palette(Palette& pal, int bits) {
    pal.invert = false;
    if (bits == 24) {
        pal.target = 24;
        return;
    }
    if (bits == 1) {
        pal.target = 1;
        // Missing entries read as black (the table is zero-filled past `count`).
        const RGBQUAD& a = pal.entry[0];
        const RGBQUAD& b = pal.entry[1];
        // A 1-bit image holds 0 for white, so a file whose entry 0 is the darker one needs its
        // bits flipped: black then white compares 0 with 765 and inverts. The two colours
        // themselves are not kept.
        pal.invert = (a.rgbBlue + a.rgbGreen + a.rgbRed) < (b.rgbBlue + b.rgbGreen + b.rgbRed);
        return;
    }
    // One coloured entry among the first count is enough to make the image 24-bit. A grey palette
    // need not be in order, since expand_row writes the entry's level and not the index.
    bool grey = true;
    for (unsigned i = 0; i < pal.count; i++) {
        const RGBQUAD& e = pal.entry[i];
        if (e.rgbBlue != e.rgbGreen || e.rgbGreen != e.rgbRed) {
            grey = false;
            break;
        }
    }
    pal.target = grey ? 8 : 24;
}

void expand_row(const Palette& pal, int bits, const BYTE* src, BYTE* dst, LONG width, LONG dstBytes) {
    // dstBytes matters only for 1-bit rows, which are taken over byte by byte, so src and dst must
    // both hold that many. The other depths go by width.
    switch (bits) {
    case 1:
        if (pal.invert)
            for (LONG i = 0; i < dstBytes; i++) dst[i] = (BYTE)~src[i];
        else
            std::memcpy(dst, src, (size_t)dstBytes);
        break;
    case 4:
    case 8:
        // Every index is 0..255 and the table has 256 entries, so no index reads past it.
        for (LONG x = 0; x < width; x++) {
            // The left pixel of a 4-bit pair is the high half: byte 0x3A gives index 3 for x = 0
            // and 10 for x = 1.
            unsigned idx = bits == 8 ? src[x] : (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            const RGBQUAD& e = pal.entry[idx];
            if (pal.target == 8) {
                dst[x] = e.rgbBlue;
            } else {
                dst[3 * x] = e.rgbRed;
                dst[3 * x + 1] = e.rgbGreen;
                dst[3 * x + 2] = e.rgbBlue;
            }
        }
        break;
    default:  // 24
        for (LONG x = 0; x < width; x++) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
        break;
    }
}

namespace {

// ---------------------------------------------------------------------------------------
// Colour table of the reduction

class ColourTable {
public:
    // Counts the colours of a 24-bit image; false when there are more than 256.
    bool count(const CImpImage& im) {
        // A colour takes the slot computed from its components, or goes to list_ when another
        // colour holds that slot. Pure red and pure green both give 510 / 6 = 85, so whichever is
        // found second is listed. Counting stops at the 257th colour, before assign, and the table
        // then has no indices to use.
        for (LONG y = 0; y < im.height; y++) {
            const BYTE* p = im.lp(y);
            for (LONG x = 0; x < im.width; x++, p += 3) {
                DWORD c = ((DWORD)p[0] << 16) | ((DWORD)p[1] << 8) | p[2];
                int s = slot(p[0], p[1], p[2]);
                if (!used_[s]) {
                    used_[s] = true;
                    slots_[s] = c;
                    total_++;
                } else if (slots_[s] != c && !in_list(c)) {
                    list_.push_back(c);
                    total_++;
                }
                if (total_ > 256) return false;
            }
        }
        assign();
        return true;
    }

    unsigned size() const { return (unsigned)order_.size(); }
    DWORD colour(unsigned index) const { return order_[index]; }

    // Meaningful only after count has returned true for the image the pixel comes from. The 0 at
    // the end is reached only by a colour that was not counted.
    BYTE index_of(const BYTE* p) const {
        DWORD c = ((DWORD)p[0] << 16) | ((DWORD)p[1] << 8) | p[2];
        int s = slot(p[0], p[1], p[2]);
        if (used_[s] && slots_[s] == c) return slot_index_[s];
        for (size_t i = 0; i < list_.size(); i++)
            if (list_[i] == c) return list_index_[i];
        return 0;
    }

private:
    // The weighted sum is at most 255 + 2 * 510 = 1275, and 1275 / 6 truncates to 212, so the
    // result stays within the 256 entries of the slot arrays.
    static int slot(int r, int g, int b) { return (b + 2 * (r + g)) / 6; }
    bool in_list(DWORD c) const {
        for (DWORD v : list_)
            if (v == c) return true;
        return false;
    }
    void assign() {
        // Indices follow the slot order first and then the order in which the listed colours were
        // found. There are at most 256 colours, so the last index is 255 and the cast to BYTE
        // loses nothing.
        for (int s = 0; s < 256; s++)
            if (used_[s]) {
                slot_index_[s] = (BYTE)order_.size();
                order_.push_back(slots_[s]);
            }
        for (DWORD c : list_) {
            list_index_.push_back((BYTE)order_.size());
            order_.push_back(c);
        }
        // White is moved to index 0 when it would be the last of 256.
        if (order_.size() == 256 && order_[255] == 0xFFFFFF) {
            // The two palette entries trade places, so the indices already given out have to trade
            // as well, or pixels of these two colours would come out exchanged.
            DWORD first = order_[0];
            order_[0] = 0xFFFFFF;
            order_[255] = first;
            for (int s = 0; s < 256; s++)
                if (used_[s]) slot_index_[s] = swap_index(slot_index_[s]);
            for (BYTE& i : list_index_) i = swap_index(i);
        }
    }
    static BYTE swap_index(BYTE i) { return i == 0 ? 255 : i == 255 ? 0 : i; }

    // A flag of its own is needed because black packs to 0, which is also what an empty slot
    // holds.
    bool used_[256] = {};
    DWORD slots_[256] = {};
    BYTE slot_index_[256] = {};
    std::vector<DWORD> list_;
    std::vector<BYTE> list_index_;
    std::vector<DWORD> order_;
    unsigned total_ = 0;
};

// BMP fields are little-endian, and the shifts store them so on any host: put32 writes 1078, which
// is 0x436, as the bytes 36 04 00 00.
void put16(BYTE* p, unsigned v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; i++) p[i] = (BYTE)(v >> (8 * i));
}
DWORD get32(const BYTE* p) { return p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }
unsigned get16(const BYTE* p) { return p[0] | ((unsigned)p[1] << 8); }

// Where the BMP bytes go: a file or a memory file.
class Sink {
public:
    virtual ~Sink() = default;
    // Returns false when the bytes were not taken in full, which stops emit_bmp. A size of 0 must
    // succeed, because a 24-bit image has an empty palette.
    virtual bool put(const void* data, size_t n) = 0;
};

class FileSink : public Sink {
public:
    explicit FileSink(FILE* fp) : fp_(fp) {}
    bool put(const void* data, size_t n) override { return n == 0 || std::fwrite(data, 1, n, fp_) == n; }

private:
    FILE* fp_;
};

class MemorySink : public Sink {
public:
    explicit MemorySink(CMemoryFile* file) : file_(file) {}
    // The memory file throws its bare codes; they pass through to the caller.
    bool put(const void* data, size_t n) override {
        if (n == 0) return true;
        if (!data) throw (LONG)IMP_ERR_INVALID_ARG;
        return file_->write(data, (unsigned)n) == n;
    }

private:
    CMemoryFile* file_;
};

// Everything the writer needs, prepared before any byte is written.
struct BmpPlan {
    int bits = 0;            // bits per pixel in the file
    unsigned paletteCount = 0;
    std::vector<BYTE> palette;
    size_t rowBytes = 0;     // stored row size
    std::vector<BYTE> row;   // conversion buffer (24-bit and reduced output)
    ColourTable table;
    bool reduced = false;
};

LONG plan_bmp(const CImpImage& im, bool reduce, BmpPlan& plan) {
    const int depth = im.bpp();
    plan.bits = depth;
    // An image with more than 256 colours is written as 24-bit even when reduction was asked for.
    // Up to 16 colours take 4 bits per pixel, 17 to 256 take 8.
    if (depth == 24 && reduce && im.img && plan.table.count(im)) {
        plan.reduced = true;
        plan.paletteCount = plan.table.size();
        plan.bits = plan.paletteCount <= 16 ? 4 : 8;
    } else if (depth == 1) {
        plan.paletteCount = 2;
    } else if (depth == 8) {
        plan.paletteCount = 256;
    }
    plan.palette.assign((size_t)plan.paletteCount * 4, 0);
    for (unsigned i = 0; i < plan.paletteCount; i++) {
        BYTE* e = &plan.palette[(size_t)i * 4];
        if (plan.reduced) {
            DWORD c = plan.table.colour(i);
            e[0] = (BYTE)c;
            e[1] = (BYTE)(c >> 8);
            e[2] = (BYTE)(c >> 16);
        } else if (depth == 1) {
            BYTE v = i == 0 ? 255 : 0;  // 0 white, 1 black
            e[0] = e[1] = e[2] = v;
        } else {
            e[0] = e[1] = e[2] = (BYTE)i;
        }
    }
    if (plan.reduced) {
        // BMP rows are padded to 4 bytes: 9 pixels at 4 bits need 5 bytes and are stored as 8.
        // Unreduced rows take the image's own xbyte, so that has to follow the same padding.
        size_t bytes = plan.bits == 4 ? ((size_t)im.width + 1) / 2 : (size_t)im.width;
        plan.rowBytes = (bytes + 3) / 4 * 4;
    } else {
        plan.rowBytes = (size_t)(im.img ? im.xbyte : 0);
    }
    if (plan.reduced || depth == 24) {
        try {
            plan.row.assign(plan.rowBytes ? plan.rowBytes : 1, 0);
        } catch (const std::bad_alloc&) {
            return IMP_ERR_NO_MEMORY;
        }
    }
    return 0;
}

void bmp_headers(const CImpImage& im, const BmpPlan& plan, BYTE* h) {
    const LONG height = im.img ? im.height : 0;
    const LONG width = im.img ? im.width : 0;
    // The file header of 14 bytes and the information header of 40 make 54, followed by 4 bytes
    // per palette entry: 2 entries put the pixels at 62, 256 put them at 1078.
    const DWORD offset = 54 + 4 * plan.paletteCount;
    const uint64_t image = (uint64_t)plan.rowBytes * (uint64_t)height;
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, (DWORD)(offset + image));
    put32(h + 10, offset);
    put32(h + 14, 40);
    put32(h + 18, (DWORD)width);
    put32(h + 22, (DWORD)height);
    put16(h + 26, 1);
    put16(h + 28, (unsigned)plan.bits);
    put32(h + 34, (DWORD)image);
    put32(h + 38, (DWORD)dpi_to_ppm(im.xres));
    put32(h + 42, (DWORD)dpi_to_ppm(im.yres));
    // 0 stands for the full table of the depth. A reduced image can have fewer entries and must
    // say so: with 5 colours at 4 bits a reader would otherwise expect 16 and run from the palette
    // into the pixels.
    put32(h + 46, plan.reduced ? plan.paletteCount : 0);
}

// Writes the planned BMP bytes; false at the first short write.
bool emit_bmp(const CImpImage& im, BmpPlan& plan, bool bottomUp, Sink& sink) {
    BYTE head[54];
    bmp_headers(im, plan, head);
    if (!sink.put(head, sizeof head)) return false;
    if (!sink.put(plan.palette.data(), plan.palette.size())) return false;
    if (!im.img) return true;
    for (LONG i = 0; i < im.height; i++) {
        // The file holds the bottom row first.
        LONG y = bottomUp ? i : im.height - 1 - i;
        const BYTE* src = im.lp(y);
        const BYTE* out = src;
        if (plan.reduced) {
            BYTE* d = plan.row.data();
            // Cleared for each row, because the 4-bit case ORs its halves in and would mix them
            // with the row before. This also zeroes the padding.
            std::memset(d, 0, plan.rowBytes);
            if (plan.bits == 8) {
                for (LONG x = 0; x < im.width; x++) d[x] = plan.table.index_of(src + 3 * x);
            } else {
                for (LONG x = 0; x < im.width; x++) {
                    BYTE idx = plan.table.index_of(src + 3 * x);
                    d[x >> 1] |= (x & 1) ? idx : (BYTE)(idx << 4);
                }
            }
            out = d;
        } else if (im.bpp() == 24) {
            BYTE* d = plan.row.data();
            for (LONG x = 0; x < im.width; x++) {
                d[3 * x] = src[3 * x + 2];
                d[3 * x + 1] = src[3 * x + 1];
                d[3 * x + 2] = src[3 * x];
            }
            for (size_t k = (size_t)im.width * 3; k < plan.rowBytes; k++) d[k] = 0;
            out = d;
        }
        if (!sink.put(out, plan.rowBytes)) return false;
    }
    return true;
}

struct FileCloser {
    FILE* fp;
    ~FileCloser() {
        if (fp) std::fclose(fp);
    }
};

}  // namespace

LONG write_bmp(const CImpImage& image, const char* path, bool reduce, bool bottomUp) {
    BmpPlan plan;
    // Planning comes before the file is opened, so a lack of memory for the row buffer leaves an
    // existing file of that name as it was.
    LONG rc = plan_bmp(image, reduce, plan);
    if (rc) return rc;
    const std::string file = host_path(path);
    FILE* fp = std::fopen(file.c_str(), "wb");
    if (!fp) return IMP_ERR_FILE_WRITE;
    FileSink sink(fp);
    bool ok = emit_bmp(image, plan, bottomUp, sink);
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        std::remove(file.c_str());
        return IMP_ERR_FILE_WRITE;
    }
    return 0;
}

bool read_bmp(CImpImage& image, const char* path) {
    FileCloser fc{std::fopen(host_path(path).c_str(), "rb")};
    if (!fc.fp) return false;
    // From here on a failure leaves the image empty.
    auto fail = [&image]() {
        image.Delete();
        return false;
    };
    struct stat st;
    if (fstat(fileno(fc.fp), &st) != 0) return fail();
    const uint64_t fileSize = (uint64_t)st.st_size;

    BYTE head[54];
    if (std::fread(head, 1, sizeof head, fc.fp) != sizeof head) return fail();
    if (head[0] != 'B' || head[1] != 'M') return fail();
    const DWORD pixelOffset = get32(head + 10);
    const DWORD infoSize = get32(head + 14);
    const LONG width = (LONG)get32(head + 18);
    const LONG rawHeight = (LONG)get32(head + 22);
    const int bits = (int)get16(head + 28);
    const DWORD compression = get32(head + 30);
    const LONG xppm = (LONG)get32(head + 38);
    const LONG yppm = (LONG)get32(head + 42);
    const DWORD clrUsed = get32(head + 46);
    // Only uncompressed pixels are read. The 40-byte minimum keeps out the older 12-byte header,
    // whose fields lie at other offsets than those read above.
    if (compression != 0 || infoSize < 40) return fail();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return fail();

    Palette pal;
    std::memset(pal.entry, 0, sizeof pal.entry);
    if (bits <= 8) {
        const DWORD maxEntries = 1u << bits;
        // A count of 0 means the full table of the depth. Refusing more than the depth can index
        // also keeps the palette read within the table's 256 entries.
        if (clrUsed > maxEntries) return fail();
        pal.count = clrUsed ? clrUsed : maxEntries;
        // The palette follows the whole information header, however long it is.
        if ((uint64_t)14 + infoSize + 4ull * pal.count > fileSize) return fail();
        if (std::fseek(fc.fp, (long)(14 + (uint64_t)infoSize), SEEK_SET) != 0) return fail();
        if (std::fread(pal.entry, 4, pal.count, fc.fp) != pal.count) return fail();
    }
    plan_palette(pal, bits);

    // A negative height marks a file stored top row first. 0x80000000 has no positive counterpart
    // in a LONG, so it is refused before the sign is turned.
    if (width <= 0 || rawHeight == 0 || rawHeight == (LONG)0x80000000) return fail();
    const LONG height = rawHeight < 0 ? -rawHeight : rawHeight;
    const int64_t rowBytes = dib_row_bytes(width, bits);
    if (rowBytes <= 0) return fail();
    // The pixels must be in the file before any buffer is made for them.
    if ((uint64_t)pixelOffset + (uint64_t)rowBytes * (uint64_t)height > fileSize) return fail();

    // 72 is used when the file gives no positive resolution, and again below when the conversion
    // of a very small one comes out as 0.
    const LONG xres = xppm > 0 ? ppm_to_dpi(xppm) : 72;
    const LONG yres = yppm > 0 ? ppm_to_dpi(yppm) : 72;
    CImpImage out;
    try {
        out.Create(width, height, xres <= 0 ? 72 : xres, yres <= 0 ? 72 : yres, pal.target);
    } catch (const CImpException&) {
        return fail();
    }
    std::vector<BYTE> row;
    try {
        row.resize((size_t)rowBytes);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    if (std::fseek(fc.fp, (long)pixelOffset, SEEK_SET) != 0) return fail();
    // Limited to the shorter of the two rows for 1-bit data, so that expand_row neither reads past
    // the file's row nor writes past the image's.
    const LONG copyBytes = bits == 1 ? (LONG)std::min<int64_t>(rowBytes, out.xbyte) : out.xbyte;
    for (LONG i = 0; i < height; i++) {
        if (std::fread(row.data(), 1, row.size(), fc.fp) != row.size()) return fail();
        // Rows normally come bottom first, so in a file of 3 rows the first one read is image row
        // 2; with a negative height it is row 0.
        LONG y = rawHeight < 0 ? i : height - 1 - i;
        expand_row(pal, bits, row.data(), out.lp(y), width, copyBytes);
    }
    image.Set(out);
    return true;
}

// ---------------------------------------------------------------------------------------
// BMP file image in memory

}  // namespace imp_file

namespace CImpSetImage {

// Writes the same bytes as write_bmp without reduction. The plan is made before the memory file is
// cleared, so a failure there leaves its contents alone. Bare codes thrown by the memory file
// leave here as CImpException, and an image without pixels still produces the headers and any
// palette its depth calls for.
void CIMP2BITMAP(CMemoryFile* file, const CImpImage& image) {
    using namespace imp_file;
    if (!file) IMP_RAISE(IMP_ERR_INVALID_ARG);
    BmpPlan plan;
    LONG rc = plan_bmp(image, false, plan);
    if (rc) IMP_RAISE(rc);
    try {
        file->clear();
        MemorySink sink(file);
        if (!emit_bmp(image, plan, false, sink)) IMP_RAISE(IMP_ERR_NO_MEMORY);
    } catch (LONG code) {
        throw CImpException(code, __FILE__, __LINE__);
    }
}

}  // namespace CImpSetImage
