// Fuzz target over the form recognition library's inputs: settings files, 1-bit images for
// the labelling, and page bitmaps (header fields and pixels from the input) for the ruled
// line extraction. Every buffer is exactly as large as its description.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fpcore.h"

namespace {

// Reads past the end give 0, so each path can take its parameters from an input of any length.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    int32_t i32() { return static_cast<int32_t>(u16() | (static_cast<uint32_t>(u16()) << 16)); }
};

// Loads the rest of the input as a settings file, then requires that the stored values are within
// range whatever the file said: 1 to 20 candidates, 1 to 100 for the paper edge, and the low bit
// of fast_mode_enable clear.
void settings(Reader& r) {
    static const std::string path = "/tmp/formrec_fuzz_" + std::to_string(getpid()) + ".ini";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(r.data + r.at, 1, r.size - r.at, f);
    fclose(f);
    LoadSettingsFrom(path.c_str());
    const FieldPickerSettings& s = fp_settings();
    if (s.max_candidate_no < 1 || s.max_candidate_no > 20 || s.delete_paper_edge < 1 || s.delete_paper_edge > 100 ||
        (s.fast_mode_enable & 1))
        abort();
    // The copy adds the terminator that a C string needs. A zero byte inside the input ends the
    // text early.
    std::string text(reinterpret_cast<const char*>(r.data + r.at), r.size - r.at);
    fp_parse_real(text.c_str());
}

// Builds a 1-bit image of up to 80 by 40 pixels with 0 to 2 spare bytes per row, and clears the
// bits past the width. For a width of 10, the second byte of a row keeps only its top two bits.
void labelling(Reader& r) {
    const uint16_t w = 1 + r.byte() % 80, h = 1 + r.byte() % 40;
    const int rowBytes = (w + 7) / 8 + r.byte() % 3;
    const int mode = r.byte() & 1;
    std::vector<uint8_t> img(static_cast<size_t>(rowBytes) * h);
    for (uint8_t& b : img) b = r.byte();
    // Bits beyond the width are 0, as the callers pack them.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < rowBytes * 8; ++x) img[y * rowBytes + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    ComponentBox* boxes = nullptr;
    uint16_t n = 0;
    const int st = LabelComponents(&boxes, &n, img.data(), w, h, rowBytes, mode);
    // Box edges are inclusive, so right and bottom must stay below the width and height, and a box
    // of one pixel has left equal to right.
    for (int i = 0; i < n; ++i)
        if (boxes[i].left > boxes[i].right || boxes[i].top > boxes[i].bottom || boxes[i].right >= w ||
            boxes[i].bottom >= h)
            abort();
    // On failure the box pointer must be null, so the free below suits both outcomes.
    if (st != 0 && boxes) abort();
    free(boxes);
}

void page(Reader& r) {
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = 1 + r.byte() % 96;
    hd.biHeight = 1 + r.byte() % 96;
    const uint8_t kind = r.byte();
    // One value in eight of the low three bits gives an 8-bit page, the others 24-bit. Bit 3 makes
    // the height negative, which means rows stored top down.
    hd.biBitCount = (kind & 7) == 0 ? 8 : 24;
    if (kind & 8) hd.biHeight = -hd.biHeight;
    hd.biXPelsPerMeter = r.i32();
    const unsigned mode = r.u16();
    const int band = r.byte() % 120;
    // The row size is that of 24-bit pixels rounded up to 4 bytes: a width of 5 needs 15 and takes
    // 16.
    const size_t rowBytes = (3 * static_cast<size_t>(hd.biWidth) + 3) / 4 * 4;
    const size_t rows = static_cast<size_t>(hd.biHeight < 0 ? -hd.biHeight : hd.biHeight);
    std::vector<uint8_t> dib(40 + rowBytes * rows);
    memcpy(dib.data(), &hd, 40);
    // Pixels: runs of one value, so rules and flat areas occur.
    for (size_t i = 40; i < dib.size();) {
        // A run is at least one byte long, so the loop ends even when the input has run out; the
        // remaining pixels then become 0.
        const uint8_t v = r.byte(), len = 1 + r.byte() % 64;
        for (int k = 0; k < len && i < dib.size(); ++k) dib[i++] = v;
    }
    // These are left unset because the extraction must write all eight on every path: null and 0
    // on failure, otherwise arrays that the caller frees.
    RuledLine *dh, *dv, *lh, *lv;
    int ndh, ndv, nlh, nlv;
    static const LogContext ctx{0, 0, 0};
    const int st = RuledLineExtract_Projected_hv(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), &dh, &ndh, &dv,
                                                 &ndv, &lh, &nlh, &lv, &nlv, &ctx, mode, band);
    if (st != 0 && (dh || dv || lh || lv || ndh || ndv || nlh || nlv)) abort();
    free(dh), free(dv), free(lh), free(lv);
}

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = getenv("FUZZ_SEEDS")) {
        const std::string ini = "\x00[Common]\nMAXCandidateNo=21\nFormCertaintySlice=0.14\nExtractLineMode=9446\n";
        write_seed(seeds, "settings", std::vector<uint8_t>(ini.begin(), ini.end()));
        write_seed(seeds, "label", {1, 40, 20, 1, 1, 0xF0, 0x0F, 0x81, 0xFF, 0x00, 0x18});
        std::vector<uint8_t> p = {2, 60, 60, 1, 0x23, 0x2E, 0, 0, 0xE6, 0x24, 10};
        // Each group expands to 61 + 13 + 64 = 138 bytes, so forty of them fill 5520 of the 11224
        // pixel bytes of this 61 by 61 page; the rest stays 0.
        for (int i = 0; i < 40; ++i) p.insert(p.end(), {0xFF, 60, 0x00, 12, 0xFF, 63});
        write_seed(seeds, "page", p);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    switch (r.byte() % 3) {
    case 0: settings(r); break;
    case 1: labelling(r); break;
    default: page(r); break;
    }
    return 0;
}
