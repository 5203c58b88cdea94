// Recognition steps over arbitrary regions: a header (size, row distance, keep flag, clip,
// cut-out rectangle) and the region's bytes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clabel.h"
#include "memcorewrapper.h"
#include "nest2d.h"
#include "otsu_threshold.h"
#include "pad_ppspget.h"
#include "segline.h"
#include "tools.h"
#include "up_down_rect_integ_out.h"

// The list-set release is not reached here; the layout objects are not linked.
void segline_free_object_list(ocr_object_list*) {}

namespace {

// Copied raw from the front of the input, so each field can hold any value and is reduced before
// use. The seeds are written from the same struct; reordering its fields changes the meaning of
// stored inputs.
struct header {
    uint16_t width, height;
    uint8_t extra_stride, keep, clip_on, step;
    uint16_t clip_x1, clip_x2;
    uint16_t cut_x1, cut_y1, cut_x2, cut_y2;
};

// Runs one component list through the steps that follow labelling. bands may be null; otherwise it
// holds band_count + 1 entries. Buffers get n + 1 elements, so their pointers are valid even when
// n is 0.
void components_steps(const ocr_cc_rect* c, int n, const int32_t* bands, int band_count, int width, int height) {
    std::vector<ocr_cc_neighbour> t(size_t(n) + 1);
    // The builders fill the same table in turn, so the backup below works on what the last one
    // left.
    tools_build_neighbour_table(c, n, t.data());
    tools_build_neighbour_table_grid(c, n, t.data(), 0, width, height);
    if (bands) tools_build_neighbour_table_grouped(c, n, t.data(), band_count, bands, 0);
    tools_backup_neighbour_links(t.data(), n);
    std::vector<ocr_cc_rect> out(size_t(n) + 1);
    int m = 0;
    tools_merge_overlapping_components(c, n, out.data(), &m);
    uint16_t* h = nullptr;
    int top = 0, level = 0, low = 0, high = 0, status = 0;
    // The peak steps need a finished histogram, so they run only on success; h starts null and is
    // freed either way.
    if (tools_size_histogram_trimmed(c, n, 1, &h, &top, &level) == 0) {
        tools_histogram_mode(h, top);
        tools_find_histogram_peaks(h, top, level, &low, &high, &status);
    }
    ocr_mem_free(h, OCR_MEM_HERE);
    // The merge is given out as its buffer, replacing the earlier merged components. The nesting
    // step below reads the boxes back through out and k.
    ocr_cc_rect* o = out.data();
    uint16_t k = 0;
    nest2d_merge_overlapping_boxes(c, uint16_t(n), &o, &k);
    if (bands) {
        // The grouped merge takes the bands and their count by writable pointer, so it works on
        // copies and the caller's array stays as it was.
        std::vector<int32_t> b(bands, bands + band_count + 1);
        int bc = band_count;
        nest2d_merge_overlapping_boxes_grouped(c, uint16_t(n), &o, &k, &bc, b.data());
    }
    auto* nodes = static_cast<nest2d_nest_node*>(ocr_mem_calloc(size_t(n) + 1, sizeof(nest2d_nest_node), OCR_MEM_HERE));
    if (nodes) {
        nest2d_link_overlapping_boxes(c, uint16_t(n), nodes);
        nest2d_free_overlap_links(nodes, uint16_t(n));
    }
    // The merged boxes as the second set.
    std::vector<nest2d_box_members> members(size_t(k) + 1);
    // Each box gets its own member list, to be freed one by one; nothing is released after a
    // failure.
    if (nest2d_nest_components_in_boxes(c, uint16_t(n), out.data(), k, members.data()) == 0)
        for (int i = 0; i < k; ++i) ocr_mem_free(members[i].members, OCR_MEM_HERE);
    std::vector<up_down_rect_item> items(size_t(n) + 1);
    // Corners are inclusive, so a box from x1 = 5 to x2 = 9 is 9 - 5 + 1 = 5 wide.
    for (int i = 0; i < n; ++i)
        items[i] = {i, 0, nullptr, nullptr, int16_t(c[i].x1), int16_t(c[i].y1), int16_t(c[i].x2 - c[i].x1 + 1),
                    int16_t(c[i].y2 - c[i].y1 + 1)};
    int groups = 0;
    ocr_rect_merge_group* g = nullptr;
    // n % 3 lets the component count vary this argument from 0 to 2.
    if (up_down_rect_integ_out_merge(items.data(), n, n % 3, &groups, &g) == 0) {
        // The saved blocks go first, as the array holds the only pointers to them here.
        for (int i = 0; i < groups; ++i) ocr_mem_free(g[i].saved, OCR_MEM_HERE);
        ocr_mem_free(g, OCR_MEM_HERE);
    }
}

// Writes the header and then the bits, the order in which the target reads them. The folder must
// exist already.
void write_seed(const char* folder, const std::string& name, const header& h, const std::vector<uint8_t>& bits) {
    std::ofstream f(std::filesystem::path(folder) / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&h), sizeof h);
    f.write(reinterpret_cast<const char*>(bits.data()), std::streamsize(bits.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    std::vector<uint8_t> text(32 * 24);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t((i * 37) ^ (i >> 3));
    // 250 pixels need 32 bytes, and extra_stride makes the stride 33. The 768 bytes given fall
    // short of the 33 * 24 + 1 = 793 wanted, so the tail of the region is zero.
    write_seed(seeds, "text", header{250, 24, 1, 0, 1, 3, 200, 2, 1, 100, 20, 4}, text);
    write_seed(seeds, "black", header{16, 4, 0, 1, 0, 1, 0, 0, 3, 0, 12, 3}, std::vector<uint8_t>(8, 0xFF));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    header h{};
    if (size < sizeof h) return 0;
    std::memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    // Up to 599 by 299; either may be 0, which the labellers then get to see.
    const uint16_t width = uint16_t(h.width % 600), height = uint16_t(h.height % 300);
    const uint16_t stride = uint16_t((width + 7) / 8 + h.extra_stride % 4);
    // The extra byte keeps the buffer non-empty for an empty region.
    std::vector<uint8_t> bits(size_t(stride) * height + 1, 0);
    std::memcpy(bits.data(), data, std::min(size, bits.size()));
    // Modulo width + 1, so a clip edge may lie at width itself. The two edges are not put in
    // order.
    const ocr_rect clip{uint16_t(h.clip_x1 % (width + 1)), 0, uint16_t(h.clip_x2 % (width + 1)), 0};
    const ocr_rect* cp = h.clip_on & 1 ? &clip : nullptr;

    ocr_cc_rect* c = nullptr;
    int n = 0, band_count = 0;
    int32_t* bands = nullptr;
    uint16_t* map = nullptr;
    if (clabel_label_components_ex(&c, &n, bits.data(), width, height, stride, &band_count, &bands, cp, &map,
                                   h.keep & 1) == 0) {
        components_steps(c, n, bands, band_count, width, height);
        // The results belong to the caller and are freed before the same variables go to the next
        // labeller.
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
        ocr_mem_free(map, OCR_MEM_HERE);
    }
    // Takes its flag from bit 1 of keep, where the call above uses bit 0, so the two vary
    // independently.
    if (clabel_label_components_with_map(&c, &n, bits.data(), width, height, stride, &band_count, &bands, cp, &map,
                                         (h.keep >> 1) & 1) == 0) {
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
        ocr_mem_free(map, OCR_MEM_HERE);
    }
    // Here the caller supplies the array: 0 to 39 slots, with the capacity passed by pointer.
    std::vector<ocr_cc_rect> simple(h.step % 40);
    int capacity = int(simple.size());
    if (clabel_label_components_simple(bits.data(), width, height, stride, &capacity, simple.data(), &band_count,
                                       &bands, cp) == 0)
        ocr_mem_free(bands, OCR_MEM_HERE);

    // Projection sums of a cut-out inside the region (row stride in bits).
    if (width && height) {
        // The modulo needs a non-zero size, hence the test above. The text seed gives y1 = 100 %
        // 24 = 4 and y2 = 4, a cut-out one row high.
        const int x1 = h.cut_x1 % width, x2 = h.cut_x2 % width, y1 = h.cut_y1 % height, y2 = h.cut_y2 % height;
        int32_t pixels = 0, runs = 0;
        pad_ppspgetsum_region_totals(bits.data(), stride * 8, x1, y1, x2, y2, &pixels, &runs);
        pad_region_bits r{};
        if (pad_ppspgetsum_cut_region(&r, bits.data(), stride * 8, x1, y1, x2, y2) == 0) {
            pad_region_sums s{};
            if (pad_ppspgetsum_get_sums(&r, &s) == 0) pad_ppspgetarg_sum_rows_step(&r, &s, h.step % 6);
            // s starts zeroed and is released whether or not the sums were computed.
            pad_ppspgetsum_free_sums(&s);
            ocr_mem_free(r.bits, OCR_MEM_HERE);
        }
    }
    // The region's bytes as a histogram.
    std::vector<int32_t> counts(bits.begin(), bits.begin() + std::min<size_t>(bits.size(), 256));
    // The second argument is the last index, not the count. It is at least 0 because bits always
    // holds a byte.
    otsu_threshold_compute(counts.data(), int(counts.size()) - 1, 0);
    return 0;
}
