// "form_demo.properties2" as any bytes; then the same bytes as a small 1-bit image with a
// rectangle and windows for the line erasure.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ep_common_tools.h"
#include "fuzz_bytes.h"
#include "textpatternimage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // The second sample covers the less regular forms: a CRLF ending, a key without a value,
    // spaces before a number and a negative number.
    const char* samples[] = {
        "# window\nx1=10\nx2=90\ny1=0\ny2=200\ndx1=3\ndx2=40\ndy1=3\ndy2=40\nniblack_k=0.35\n",
        "x10=5\r\nx2=\nniblack_area=  31\nsmoothing_filter=2\nrm_line_likelyhood_th=-7\n",
    };
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        const std::string path = std::string(seeds) + "/properties" + std::to_string(i);
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(samples[i], 1, strlen(samples[i]), f);
            fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_pattern_properties p;
    text_pattern_window w;
    // The bytes go in with their length and no terminating zero, so the parser has to stop at size
    // by itself.
    textpattern_parse_properties(reinterpret_cast<const char*>(data), size, &p, &w);

    // The stream starts again at the first byte, so the image is drawn from the same bytes the
    // parser has just read.
    fuzz_bytes in{data, size};
    // Rows of 1 to 8 bytes and heights of 1 to 48 keep the bitmap at 384 bytes or less.
    const int bpl = 1 + in.byte() % 8, height = 1 + in.byte() % 48;
    std::vector<BYTE> bits(size_t(bpl) * size_t(height));
    for (BYTE& b : bits) b = in.byte();
    const int orientation = in.byte() % 4;
    const int x1 = in.small(), y1 = in.small(), x2 = in.small(), y2 = in.small();
    int32_t windows[6];
    for (int32_t& v : windows) v = in.small();
    // The width need not match the row: with bpl 2 it can be 19 pixels against 16 stored bits. The
    // rectangle and windows are not clipped to the image here either.
    extpat_erase_line_segment(orientation, bits.data(), bpl * 8 + in.small() % 4, bpl, height, x1, y1, x2, y2,
                              windows);
    return 0;
}
