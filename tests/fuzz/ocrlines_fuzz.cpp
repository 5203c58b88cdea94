// Line steps of recognition over arbitrary regions: a header (size, character size, angle,
// direction, line grouping, crop box) and the region's bytes (rows of whole bytes).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clabel.h"
#include "detect_o.h"
#include "line_records.h"
#include "make_oneline.h"
#include "memcorewrapper.h"
#include "slant.h"
#include "tools.h"
#include "underline.h"
#include "x.h"

namespace {

// Copied byte for byte from the front of the input and written the same way by write_seed. The
// fields fill 16 bytes with no gaps, so reordering or resizing one changes what stored inputs
// mean.
struct header {
    uint16_t width, height;
    uint8_t char_size, angle, direction, group;
    uint16_t crop_x1, crop_y1, crop_x2, crop_y2;
};

// Each line owns its nodes, so these go before the array that holds the pointers to them. The null
// test covers a step that left no array.
void release_lines(ocr_line_record* lines, int count) {
    for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

// The components stay the caller's; the lines made from them are released here. The links are
// backed up before pruning, and both direction detections run on the pruned table, though their
// status is not used to pick the direction.
void line_steps(ocr_cc_rect* c, int n, const header& h, std::vector<uint8_t>& bits, int width8, int height) {
    // A character size of 1 to 64, never 0; the underline seed's 9 becomes 10.
    const uint16_t cs = uint16_t(h.char_size % 64 + 1);
    const int direction = h.direction & 1 ? 2 : 1;
    std::vector<ocr_cc_neighbour> t(size_t(n) + 1);
    tools_build_neighbour_table_grid(c, n, t.data(), cs, width8, height);
    tools_backup_neighbour_links(t.data(), n);
    slant_prune_neighbour_links(t.data(), c, uint16_t(n), cs);
    int status = 0;
    detect_o_detect_direction(t.data(), c, n, cs, &status);
    detect_o_detect_direction_by_neighbours(t.data(), c, n, cs, &status);

    // Lines of `group` consecutive components each (ids are each line's first index, with
    // bit 15 on every other line).
    const int per_line = h.group % 7 + 1;
    std::vector<uint16_t> ids;
    // With three components a line and n = 7, the indexes are 0 0 0 3 3 3 6 and the ids 0, 0x8003
    // and 6. The size is read before the push, so the second line is the first to carry bit 15.
    for (int i = 0; i < n; ++i) {
        t[i].index = uint16_t(i - i % per_line);
        if (i % per_line == 0) ids.push_back(uint16_t(i | (ids.size() & 1 ? 0x8000 : 0)));
    }
    int count = int(ids.size());
    auto* lines = static_cast<ocr_line_record*>(ocr_mem_calloc(size_t(count) + 1, sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!lines) return;
    if (tools_make_line_records(t.data(), c, n, ids.data(), count, lines, direction)) {
        ocr_mem_free(lines, OCR_MEM_HERE);
        return;
    }
    // From here the array and its count go by address, so each step and the final release must use
    // the values the previous step left.
    tools_remove_tiny_lines(&lines, &count, cs, direction);
    tools_sort_lines_reading_order(&lines, count, direction);
    int32_t error = 0;
    const float angle = slant_estimate_angle(lines, count, cs, direction, &error);
    int32_t n32 = count;
    // The top bit of the angle byte takes the estimated angle; otherwise 0 to 127 maps to -1.6 to
    // 1.575, so a byte of 20 gives -1.1.
    slant_regroup_lines_by_angle(&lines, &n32, h.angle & 0x80 ? angle : float(h.angle) / 40.0f - 1.6f, cs, direction);
    slant_regroup_lines_small_angle(&lines, &n32, double(h.angle & 7) / 500.0, cs, direction);
    count = n32;
    tools_remove_small_lines(&lines, &count, cs, 0);
    for (int i = 0; i < count; ++i) tools_sort_line_chars(&lines[i]);
    ocr_rect boxes[UNDERLINE_MAX_RULE_BOXES];
    // Set before the call to a value from 0 to 100, so the step starts with a count that the input
    // picks.
    uint16_t box_count = uint16_t(h.group % 101);
    if (h.direction & 2)
        underline_remove_underlines(&lines, count, bits.data(), width8, height, cs, 1, boxes, &box_count);
    else
        underline_remove_underlines2(&lines, count, bits.data(), width8, height, cs, 1);
    release_lines(lines, count);

    // The same components once more, now all in one line. The bits are the buffer the first
    // underline removal worked on, not a fresh copy of the page.
    ocr_line_record* one = nullptr;
    if (make_oneline_make_line(c, n, &one, direction) == 0) {
        tools_sort_line_chars(one);
        underline_remove_underlines2(&one, 1, bits.data(), width8, height, cs, 1);
        release_lines(one, 1);
    }
}

void write_seed(const char* folder, const std::string& name, const header& h, const std::vector<uint8_t>& bits) {
    std::ofstream f(std::filesystem::path(folder) / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&h), sizeof h);
    f.write(reinterpret_cast<const char*>(bits.data()), std::streamsize(bits.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Strokes over an underline: 64 x 30, cs 10.
    std::vector<uint8_t> page(8 * 30, 0);
    // Rows are 8 bytes wide, so bytes 1 and 3 put the two strokes within x 8 to 15 and 24 to 31;
    // the rule below fills x 8 to 39 and touches both.
    for (int y = 8; y < 28; ++y) page[size_t(y) * 8 + 1] = 0x0E, page[size_t(y) * 8 + 3] = 0x38;
    for (int y = 28; y < 30; ++y)
        for (int b = 1; b < 5; ++b) page[size_t(y) * 8 + b] = 0xFF;
    write_seed(seeds, "underline", header{64, 30, 9, 0x80, 2, 0, 3, 1, 40, 29}, page);
    std::vector<uint8_t> text(16 * 40);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t((i * 37) ^ (i >> 4));
    write_seed(seeds, "text", header{128, 40, 19, 20, 1, 3, 0, 0, 127, 39}, text);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    header h{};
    if (size < sizeof h) return 0;
    std::memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    const uint16_t width = uint16_t(h.width % 512), height = uint16_t(h.height % 256);
    // Rows round up to whole bytes: a width of 130 gives a stride of 17 and a width8 of 136.
    // Labelling gets the true width, the other steps the padded one.
    const int stride = (width + 7) / 8, width8 = stride * 8;
    std::vector<uint8_t> bits(size_t(stride) * height + 1, 0);
    std::memcpy(bits.data(), data, std::min(size, bits.size()));

    uint8_t* crop = nullptr;
    // The corners may lie outside the page, which is at most 511 by 255, and may come in reverse
    // order.
    int cw = 0, ch = 0;
    if (x_crop_box(bits.data(), width8, height, h.crop_x1 % 600, h.crop_y1 % 300, h.crop_x2 % 600, h.crop_y2 % 300,
                   &crop, &cw, &ch) == 0)
        ocr_mem_free(crop, OCR_MEM_HERE);

    ocr_cc_rect* c = nullptr;
    int n = 0, band_count = 0;
    int32_t* bands = nullptr;
    if (clabel_label_components(&c, &n, bits.data(), width, height, uint16_t(stride), &band_count, &bands, nullptr))
        return 0;
    // The split takes the array and the count by address, so only c and kept as it leaves them
    // describe the components from here on.
    uint16_t kept = uint16_t(n), rule_count = 0;
    ocr_cc_rect* rules = nullptr;
    if (slant_split_thin_components_grouped(&c, &kept, uint16_t(h.char_size % 64 + 1), &rules, &rule_count,
                                            &band_count, bands) == 0) {
        ocr_mem_free(rules, OCR_MEM_HERE);
        line_steps(c, kept, h, bits, width8, height);
    }
    ocr_mem_free(c, OCR_MEM_HERE);
    ocr_mem_free(bands, OCR_MEM_HERE);
    return 0;
}
