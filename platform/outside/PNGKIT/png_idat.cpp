#include "png_idat.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace pngkit {
namespace {

// PNG row filters (filter method 0) that the writer uses.
enum class RowFilter : uint8_t { None = 0, Paeth = 4 };

// The whole filtered page compressed in one call (libdeflate), or row by row (zlib).
enum class Engine { WholePage, Stream };

struct Setting {
    RowFilter filter;
    Engine engine;
    int level;
    int strategy;  // zlib's, for the stream engine
};

// Chosen on generated A4 pages at 300 dpi (text blocks, pixel noise, colour shading), against
// libpng's default (adaptive filters, zlib level 6):
// - 1-bit pages keep the smallest file: rows unfiltered (filters break up the byte patterns
//   of 1-bit rows) at zlib level 9, smaller than libpng's default and than libdeflate;
// - grey pages: Paeth rows with zlib's run-length matching, within 5 % of libpng's size at a
//   small fraction of its time (the level does not change run-length matching);
// - colour pages need string matching to stay within 10 % of libpng's size, which zlib
//   only gives from level 3 on, at several times the time of libdeflate's level 1 (within
//   5 %), which compresses the whole page at once.
const Setting kBw = {RowFilter::None, Engine::Stream, 9, Z_DEFAULT_STRATEGY};
const Setting kGrey = {RowFilter::Paeth, Engine::Stream, 1, Z_RLE};
const Setting kColour = {RowFilter::Paeth, Engine::WholePage, 1, Z_DEFAULT_STRATEGY};
// Colour pages whose filtered rows are larger than this go through zlib row by row instead,
// so that no second copy of a huge page is made.
const size_t kWholePageLimit = size_t(256) << 20;
const Setting kColourStream = {RowFilter::Paeth, Engine::Stream, 3, Z_DEFAULT_STRATEGY};

const size_t kChunkBytes = size_t(256) << 10;  // IDAT payload
// Whole-page buffers kept for the next page up to this size in all.
const size_t kKeepLimit = size_t(64) << 20;

// ---------------------------------------------------------------------------------------
// Row filters

// The Paeth predictor on bytes alone, without branches: pa = |b - c| and pb = |a - c|; the
// third distance |a + b - 2c| is pa + pb when a and b lie on the same side of c (then it
// never wins) and |pa - pb| otherwise.
inline uint8_t paeth_residual(uint8_t a, uint8_t b, uint8_t c, uint8_t x) {
    const uint8_t pa = (uint8_t)((b > c ? b : c) - (b < c ? b : c));
    const uint8_t pb = (uint8_t)((a > c ? a : c) - (a < c ? a : c));
    const uint8_t pc = (uint8_t)((pa > pb ? pa : pb) - (pa < pb ? pa : pb));
    const bool sameSide = (a >= c) == (b >= c);
    const uint8_t apart = ((pa <= pb) & (pa <= pc)) ? a : (pb <= pc ? b : c);
    const uint8_t pred = sameSide ? (pa <= pb ? a : b) : apart;
    return (uint8_t)(x - pred);
}

// Blocks of 16 bytes, so that the compiler vectorises the inner loops at -O2.
void paeth_row(const uint8_t* __restrict cur, const uint8_t* __restrict prev, size_t n, size_t bpp,
               uint8_t* __restrict out) {
    const size_t head = std::min(n, bpp);
    for (size_t i = 0; i < head; i++) out[i] = (uint8_t)(cur[i] - prev[i]);  // left and upper left are 0
    size_t i = head;
    for (; i + 16 <= n; i += 16)
        for (size_t j = 0; j < 16; j++)
            out[i + j] = paeth_residual(cur[i + j - bpp], prev[i + j], prev[i + j - bpp], cur[i + j]);
    for (; i < n; i++) out[i] = paeth_residual(cur[i - bpp], prev[i], prev[i - bpp], cur[i]);
}

void invert_row(const uint8_t* __restrict src, size_t n, uint8_t* __restrict dst) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (size_t j = 0; j < 16; j++) dst[i + j] = (uint8_t)~src[i + j];
    for (; i < n; i++) dst[i] = (uint8_t)~src[i];
}

// Makes the filtered rows of a page: the filter byte, then the row.
class RowFilterer {
public:
    RowFilterer(const PageRows& page, RowFilter filter)
        : page_(page), filter_(filter), zeros_(page.rowBytes, 0), cur_(page.rowBytes), prev_(page.rowBytes) {}

    void filter(uint32_t y, uint8_t* out) {
        out[0] = (uint8_t)filter_;
        const uint8_t* cur = source(y, cur_);
        if (filter_ == RowFilter::Paeth) {
            const uint8_t* prev = y > 0 ? source(y - 1, prev_) : zeros_.data();
            paeth_row(cur, prev, page_.rowBytes, page_.bpp == 24 ? 3 : 1, out + 1);
        } else {
            std::memcpy(out + 1, cur, page_.rowBytes);
        }
    }

private:
    const uint8_t* source(uint32_t y, std::vector<uint8_t>& scratch) const {
        const uint8_t* row = page_.base + (size_t)y * page_.stride;
        if (page_.bpp != 1) return row;
        invert_row(row, page_.rowBytes, scratch.data());
        return scratch.data();
    }

    const PageRows& page_;
    RowFilter filter_;
    std::vector<uint8_t> zeros_, cur_, prev_;
};

// ---------------------------------------------------------------------------------------
// Chunks

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

bool write_chunk(FILE* fp, const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8], tail[4];
    put_be32(head, (uint32_t)n);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n) crc = crc32_z(crc, data, n);
    put_be32(tail, (uint32_t)crc);
    return std::fwrite(head, 1, 8, fp) == 8 && (n == 0 || std::fwrite(data, 1, n, fp) == n) &&
           std::fwrite(tail, 1, 4, fp) == 4;
}

bool write_idat(FILE* fp, const uint8_t* data, size_t n) {
    for (size_t at = 0; at < n; at += kChunkBytes)
        if (!write_chunk(fp, "IDAT", data + at, std::min(kChunkBytes, n - at))) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// The whole-page engine

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A block and its size, which a move takes along.
struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    Block() = default;
    Block(Block&& o) noexcept : bytes(std::move(o.bytes)), size(std::exchange(o.size, 0)) {}
    Block& operator=(Block&& o) noexcept {
        bytes = std::move(o.bytes);
        size = std::exchange(o.size, 0);
        return *this;
    }
    // At least `n` bytes; the old block goes before the new one is made.
    void ensure(size_t n) {
        if (size >= n) return;
        bytes.reset();
        size = 0;
        bytes.reset(new uint8_t[n]);
        size = n;
    }
};

struct PageBuffers {
    Block in, out;
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    int level = 0;
    size_t size() const { return in.size + out.size; }
};

// The buffers of the last page, kept for the next: pages come one after another, and fresh
// memory costs a page fault per 4 KiB when first touched, which on a busy machine takes
// longer than compressing into it. A write on another thread meanwhile makes its own. Never
// destroyed: a write may still run on another thread while the process exits.
class KeptBuffers {
public:
    static PageBuffers take() {
        KeptBuffers& k = one();
        std::lock_guard<std::mutex> g(k.lock_);
        return std::move(k.kept_);
    }
    static void give(PageBuffers b) {
        if (b.size() > kKeepLimit) return;  // a large page's go
        KeptBuffers& k = one();
        std::lock_guard<std::mutex> g(k.lock_);
        if (b.size() >= k.kept_.size()) std::swap(k.kept_, b);
    }

private:
    static KeptBuffers& one() {
        static KeptBuffers* k = new KeptBuffers;
        return *k;
    }
    std::mutex lock_;
    PageBuffers kept_;
};

bool write_whole_page(FILE* fp, const PageRows& page, const Setting& set) {
    const size_t rowLen = page.rowBytes + 1;
    const size_t n = rowLen * page.rows;
    PageBuffers b = KeptBuffers::take();
    if (!b.compressor || b.level != set.level) {
        b.compressor.reset(libdeflate_alloc_compressor(set.level));
        b.level = set.level;
        if (!b.compressor) return false;
    }
    const size_t bound = libdeflate_zlib_compress_bound(b.compressor.get(), n);
    b.in.ensure(n);
    b.out.ensure(bound);
    RowFilterer rows(page, set.filter);
    for (uint32_t y = 0; y < page.rows; y++) rows.filter(y, b.in.bytes.get() + (size_t)y * rowLen);
    const size_t size = libdeflate_zlib_compress(b.compressor.get(), b.in.bytes.get(), n, b.out.bytes.get(), bound);
    const bool ok = size > 0 && write_idat(fp, b.out.bytes.get(), size);
    KeptBuffers::give(std::move(b));
    return ok;
}

// ---------------------------------------------------------------------------------------
// The stream engine

bool write_stream(FILE* fp, const PageRows& page, const Setting& set) {
    const size_t rowLen = page.rowBytes + 1;
    if (rowLen > 0x7FFFFFFF) return false;  // one zlib call per row
    z_stream z{};
    if (deflateInit2(&z, set.level, Z_DEFLATED, 15, 8, set.strategy) != Z_OK) return false;
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    std::vector<uint8_t> row(rowLen), out(kChunkBytes);
    RowFilterer rows(page, set.filter);
    size_t used = 0;
    // Compresses what is given; a full buffer goes out as one chunk.
    auto pump = [&](int flush) {
        for (;;) {
            z.next_out = out.data() + used;
            z.avail_out = (uInt)(out.size() - used);
            if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
            used = out.size() - z.avail_out;
            if (z.avail_out != 0) return true;  // all taken (and at Z_FINISH: the stream's end)
            if (!write_idat(fp, out.data(), used)) return false;
            used = 0;
        }
    };
    for (uint32_t y = 0; y < page.rows; y++) {
        rows.filter(y, row.data());
        z.next_in = row.data();
        z.avail_in = (uInt)rowLen;
        if (!pump(Z_NO_FLUSH)) return false;
    }
    return pump(Z_FINISH) && write_idat(fp, out.data(), used);
}

Setting setting_for(const PageRows& page) {
    if (page.bpp == 1) return kBw;
    if (page.bpp == 8) return kGrey;
    return (page.rowBytes + 1) * page.rows <= kWholePageLimit ? kColour : kColourStream;
}

}  // namespace

bool write_image_data(FILE* fp, const PageRows& page) {
    if (!fp || !page.base || page.rows == 0 || page.rowBytes == 0) return false;
    const Setting set = setting_for(page);
    const bool ok = set.engine == Engine::WholePage ? write_whole_page(fp, page, set) : write_stream(fp, page, set);
    return ok && write_chunk(fp, "IEND", nullptr, 0);
}

}  // namespace pngkit
