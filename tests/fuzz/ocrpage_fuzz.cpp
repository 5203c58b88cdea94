// Packed bitmaps from callers and the page steps of layout analysis over arbitrary data.
// The first byte picks the road: a bitmap block (header, colour table and rows as given,
// used only when the block holds every byte its header names), or a 1-bit page with text
// areas and block records behind a small header.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap2myimg.h"
#include "bitmapinfoutil.h"
#include "discriminate_textblock.h"
#include "divide_textarea2.h"
#include "memcorewrapper.h"
#include "ocr_layout_analysis_resample.h"
#include "segline.h"

// The list-set release is not reached here; the layout objects are not linked.
void segline_free_object_list(ocr_object_list*) {}

namespace {

// Copied straight from the input: four coordinates, four single bytes and the resolution make 24
// bytes without padding, so a field change also shifts what existing inputs mean.
struct picks {
    int32_t x1, y1, x2, y2;
    uint8_t mode, factor, flip, flags;
    int32_t resolution;
};

void release(void* p) { ocr_mem_free(p, OCR_MEM_HERE); }

// Checks that the block really holds what its header claims, then runs each bitmap operation on
// that one block. The results are separate blocks and are released here, while words owns the
// source until the end.
void bitmap_road(const uint8_t* data, size_t size) {
    if (size < sizeof(picks) + sizeof(BITMAPINFOHEADER)) return;
    picks k;
    memcpy(&k, data, sizeof k);
    data += sizeof k;
    size -= sizeof k;
    // The block as a caller hands it over: kept 4-byte aligned.
    std::vector<uint32_t> words((size + 3) / 4, 0);
    // Rounding up to whole words leaves zero bytes at the tail: 41 input bytes occupy 44. The
    // limits below still compare with the unpadded size.
    memcpy(words.data(), data, size);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
    const LONG image = bitmapinfoutil_image_size(h);
    const LONG total = bitmapinfoutil_total_size(h);
    const LONG palette = bitmapinfoutil_palette_count(h);
    if (image < 0 || total < 0 || palette < 0 || h->biSize < 40 || h->biSize > 1024) return;
    // Summed in 64 bits so that large header values cannot wrap. A 1-bit block of 13 by 6 pixels
    // with two colours needs 40 + 8 + 24 = 72 bytes.
    const uint64_t needed = uint64_t(h->biSize) + 4 * uint64_t(palette) + uint64_t(image);
    if (needed > size || uint64_t(total) > size) return;
    // A negative height marks rows stored top-down; the row count is its magnitude.
    const LONG w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (w > 0 && rows > 0) {
        // First, middle and last positions: 0, 3 and 5 for six rows. An empty image is skipped
        // because its last index would be -1.
        for (LONG y : {LONG(0), rows / 2, rows - 1})
            for (LONG x : {LONG(0), w / 2, w - 1}) {
                (void)bitmapinfoutil_read_pixel(h, x, y);
                (void)bitmapinfoutil_get_pixel(h, x, y);
            }
    }
    release(bitmapinfoutil_copy_rows_flipped(h, k.flip & 1));
    release(bitmapinfoutil_to_24bit(h));
    // The corners go in unclipped and may be negative, reversed or outside the image; only the
    // mode is reduced, to 0..2.
    release(bitmapinfoutil_crop_ex(h, k.x1, k.y1, k.x2, k.y2, k.mode % 3));
    // The cast makes half of the factor values negative: 200 becomes -56.
    release(bitmapinfoutil_reduce(h, int(int8_t(k.factor)), k.flip & 1));
    if (BITMAPINFOHEADER* copy = bitmapinfoutil_crop(h, 0, 0, w, rows)) {
        // Masking turns any coordinate into an offset of 0..255, negative ones too: -1 gives 255.
        if (BITMAPINFOHEADER* inset = bitmapinfoutil_crop(h, k.x1 & 0xFF, k.y1 & 0xFF, w, rows)) {
            bitmapinfoutil_paste(inset, copy, k.x2 & 0xFF, k.y2 & 0xFF);
            release(inset);
        }
        release(copy);
    }
    ocr_bitmap_image page{};
    page.bitmap = reinterpret_cast<const BYTE*>(h);
    page.resolution = k.resolution;
    BITMAPINFOHEADER* working = nullptr;
    double resolution = 0;
    // The working image goes back through bitmap2myimg_free together with its page, not through
    // release, and only after a successful conversion.
    if (bitmap2myimg_convert(&page, &working, &resolution, k.flags & 7) == 0) bitmap2myimg_free(&page, working);
}

struct page_head {
    uint8_t bytes_per_line;  // 1..64 used
    uint8_t area_count;      // 1..4 used
    uint8_t index;
    uint8_t block_count;     // up to 8 used
    // All four are taken modulo 600 for the judge call; the first two also set the size of the
    // scaled target.
    uint16_t judge[4];
    uint8_t factor, threshold;
};

// After the header come the area records, the block records, one 4-byte size per block, and then
// the bitmap rows from whatever is left. Without a full row the image steps are skipped, but the
// two block-list steps at the end still run.
void page_road(const uint8_t* data, size_t size) {
    if (size < sizeof(page_head)) return;
    page_head p;
    memcpy(&p, data, sizeof p);
    data += sizeof p;
    size -= sizeof p;
    // At least one area is kept, so the index can be reduced modulo areas_n; there may be no
    // blocks at all.
    const int areas_n = 1 + p.area_count % 4, blocks_n = p.block_count % 9;
    const size_t records = sizeof(divide_textarea2_area) * areas_n + (sizeof(divide_textarea2_block) + 4) * blocks_n;
    if (size < records) return;
    std::vector<divide_textarea2_area> areas(static_cast<size_t>(areas_n));
    memcpy(areas.data(), data, sizeof(divide_textarea2_area) * areas_n);
    data += sizeof(divide_textarea2_area) * areas_n;
    std::vector<divide_textarea2_block> blocks(static_cast<size_t>(blocks_n));
    std::vector<int32_t> sizes(static_cast<size_t>(blocks_n));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (blocks_n) {
        memcpy(blocks.data(), data, sizeof(divide_textarea2_block) * blocks_n);
        memcpy(sizes.data(), data + sizeof(divide_textarea2_block) * blocks_n, 4 * size_t(blocks_n));
    }
    data += sizeof(divide_textarea2_block) * blocks_n;
    data += 4 * size_t(blocks_n);
    size -= records;
    // The remainder keeps its sign, so sizes lie in -4095..4095 and the sum of eight of them stays
    // far from overflow.
    for (int32_t& s : sizes) s %= 4096;

    // Rows are 4 to 64 bytes in steps of four: a header byte of 3 gives 16 bytes, or 128 pixels.
    const int stride = 4 * (1 + p.bytes_per_line % 16);
    const int height = int(std::min<size_t>(size / size_t(stride), 512));
    if (height > 0) {
        std::vector<uint8_t> bits(data, data + size_t(stride) * height);
        ocr_image_args image{};
        image.resolution_and_stride = OCR_IMAGE_WORD(400, stride);
        image.height = height;
        image.bits = bits.data();
        int32_t count = 0;
        divide_textarea2_rect* rects = nullptr;
        int32_t* block_sizes = nullptr;
        if (divide_textarea2_divide_text_areas(&image, areas.data(), areas_n, p.index % areas_n, &count, &rects,
                                               &block_sizes) == 0) {
            release(rects);
            release(block_sizes);
        }
        const int width = stride * 8;
        int verdict = 0;
        // The image is at most 512 by 512, so values up to 599 can fall outside it, and opposite
        // edges may be reversed.
        discriminate_textblock_judge(bits.data(), width, height, p.judge[0] % 600, p.judge[1] % 600,
                                     p.judge[2] % 600, p.judge[3] % 600, &verdict);
        const int tw = 1 + p.judge[0] % 300, th = 1 + p.judge[1] % 300;
        // 1-bit rows are rounded up to 32 bits: a width of 33 takes 8 bytes.
        std::vector<uint8_t> target(size_t((tw + 31) / 32 * 4) * th);
        discriminate_textblock_scale_image(bits.data(), width, height, 1, (p.factor + 1) / 64.0, target.data(), tw, th,
                                           1);
        std::vector<uint8_t> grey(size_t(tw) * th);
        ocr_layout_analysis_resample_image(bits.data(), width, height, 1, grey.data(), tw, th, 8, p.threshold / 255.0f);
        // The same buffer is read as 8-bit pixels, so the width is now stride rather than stride *
        // 8; the 1-bit target is written over.
        ocr_layout_analysis_resample_image(bits.data(), stride, height, 8, target.data(), tw, th, 1, 0.5f);
    }
    divide_textarea2_block* out = nullptr;
    int32_t n = 0;
    int32_t* out_sizes = nullptr;
    if (divide_textarea2_make_area_list(blocks.data(), blocks_n, sizes.data(), &out, &n, &out_sizes) == 0) {
        release(out);
        release(out_sizes);
    }
    // The step above saw the index values from the input; the merge gets each block numbered by
    // its own position.
    for (int i = 0; i < blocks_n; ++i) blocks[i].index = i;
    if (divide_textarea2_merge_near_areas(blocks.data(), blocks_n, sizes.data(), &out, &n, &out_sizes) == 0) {
        release(out);
        release(out_sizes);
    }
}

void write_seed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Appends the raw bytes of the value, mirroring the memcpy reads above, so T must be a plain
// struct or number.
template <class T>
void put(std::vector<uint8_t>& v, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    v.insert(v.end(), p, p + sizeof value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    for (WORD bits : {1, 4, 8, 24}) {
        std::vector<uint8_t> seed{0};
        put(seed, picks{1, 1, 9, 5, 0, 2, 0, 7, 600});
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = 13;
        h.biHeight = bits == 8 ? -6 : 6;
        h.biPlanes = 1;
        h.biBitCount = bits;
        put(seed, h);
        const int palette = bits <= 8 ? 1 << bits : 0;
        // Rows padded to 4 bytes: 13 pixels take 4, 8, 16 and 40 bytes at 1, 4, 8 and 24 bits.
        const int stride = (13 * bits + 31) / 32 * 4;
        for (int i = 0; i < 4 * palette + stride * 6; ++i) seed.push_back(uint8_t(i * 37));
        write_seed(dir, "bitmap" + std::to_string(bits), seed);
    }
    std::vector<uint8_t> page{1};
    // The 3 selects 16-byte rows, matching the 48 rows of 16 bytes written below. The records must
    // follow in the order page_road reads them: area, blocks, sizes.
    put(page, page_head{3, 0, 0, 2, {0, 0, 100, 40}, 85, 128});
    put(page, divide_textarea2_area{0, 0, 8, 2, 120, 40});
    put(page, divide_textarea2_block{0, 0, 10, 10, 60, 30});
    put(page, divide_textarea2_block{1, 0, 20, 20, 80, 50});
    put(page, int32_t(20));
    put(page, int32_t(24));
    // Eight inked rows out of every twelve make four text-like lines, with each third byte blank
    // as a gap.
    for (int y = 0; y < 48; ++y)
        for (int b = 0; b < 16; ++b) page.push_back(uint8_t((y % 12 < 8 && b % 3 != 2) ? 0xF0 : 0));
    write_seed(dir, "page", page);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Dropping the selector byte leaves the data at an arbitrary alignment, which is why both
    // roads copy their structs out with memcpy.
    if (data[0] & 1) page_road(data + 1, size - 1);
    else bitmap_road(data + 1, size - 1);
    return 0;
}
