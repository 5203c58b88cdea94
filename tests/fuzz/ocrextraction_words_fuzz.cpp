// Arbitrary bytes as the extract-word definition file of the keyword-extraction body, run
// over a fixed recognised page (a caption with a date, numbers, and a table of three cells)
// on a white 1-bit image: the reading, the item and data searches, the pairs and characters
// written as blocks, then the release of the result (a leak or an overrun shows under the
// sanitizers).
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document_builder.h"
#include "ext_document_services.h"
#include "extractword.src/ext_drivers.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"

namespace {

std::string g_dir;
std::vector<uint8_t> g_dib;
ocr_bitmap_image g_image{};
const ocr_bitmap_image* g_holder = &g_image;
ocr_document_params g_options{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};

constexpr int kWidth = 800, kHeight = 400;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// The page as layout-structure recognition leaves it, given as the caller's result.
ocr_document_structure* recognised_page() {
    ocrtest::DocumentBuilder b(box(0, 0, kWidth - 1, kHeight - 1));
    const int text = b.add_block(0, 0, box(0, 0, 799, 199));
    const int caption = b.add_line(text, box(100, 40, 180, 63));
    b.add_text(caption, "請求日", 100, 40, 24, 24, 28);
    const int date = b.add_line(text, box(220, 40, 440, 63));
    b.add_text(date, "5年12月31日", 220, 40, 24, 24, 28);
    const int amount = b.add_line(text, box(100, 100, 400, 123));
    b.add_text(amount, "金額1,2O0円 A-3", 100, 100, 20, 24, 22);
    const int vertical = b.add_line(text, box(700, 10, 724, 190), true);
    for (int i = 0; i < 3; ++i)
        b.add_char(vertical, ocrtest::CharEntry{i == 0 ? "請" : i == 1 ? "求" : "日",
                                                box(700, 10 + 28 * i, 724, 34 + 28 * i), 100});
    const int table = b.add_block(0, 1, box(0, 200, 799, 399));
    const int cells[] = {b.add_sub_area(table, box(0, 200, 299, 399)), b.add_sub_area(table, box(300, 200, 599, 399)),
                         b.add_sub_area(table, box(600, 200, 799, 399))};
    for (int i = 0; i < 3; ++i) {
        const int cell = b.add_block(cells[i], 0, box(300 * i, 200, 300 * i + 299, 399));
        const int line = b.add_line(cell, box(300 * i + 10, 250, 300 * i + 200, 273));
        b.add_text(line, i == 1 ? "  " : i == 0 ? "12月" : "99", 300 * i + 10, 250, 20, 24, 24);
    }
    b.add_char(-1, ocrtest::CharEntry{"7|1", box(500, 150, 520, 174), 80});
    return b.release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = "/tmp/ocrextraction_words_fuzz_" + std::to_string(getpid());
    mkdir(g_dir.c_str(), 0700);
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        const char* seeds[] = {
            "1\nS1\n1\n\x90\xbf\x8b\x81\x93\xfa\n1\n*\x94\x4e*\x8c\x8e*\x93\xfa\n1\ntat0\n3\nnum1\nmin1\nmax2\n0\n",
            "V2\n1\nS1\n1\n\x90\xbf\x8b\x81\x93\xfa\n1\ntat1\n1\n*\x94\x4e*\x8c\x8e*\x93\xfa\n3\nnum1\nmin1\nmax2\n0\n",
            "V2\n1\nS\n2\n\x8b\xe0\x8a\x7a\nA\n2\ncel1\nmrg40\nh2\n2\n*\n2\nnum1\nmin2\n1\n,\n\x89\x7e\n0\n0\n1\n*-*\n"
            "2\nalp1\nnum1\n0\n",
            "1\nS\n0\n2\n*\n*\x8c\x8e\n2\nmlt1\ncel1\n2\nall1\nmax1\n1\n-\n",
        };
        for (size_t i = 0; i < sizeof seeds / sizeof seeds[0]; ++i) {
            const std::string path = std::string(dir) + "/seed" + std::to_string(i);
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fputs(seeds[i], f);
                std::fclose(f);
            }
        }
    }
    // A white 1-bit page: the keyword recognition finds nothing to add.
    const int stride = (kWidth + 31) / 32 * 4;
    g_dib.assign(sizeof(BITMAPINFOHEADER) + 8 + size_t(stride) * kHeight, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(g_dib.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = kWidth;
    h->biHeight = kHeight;
    h->biPlanes = 1;
    h->biBitCount = 1;
    h->biCompression = BI_RGB;
    h->biSizeImage = DWORD(stride * kHeight);
    uint8_t* palette = g_dib.data() + sizeof(BITMAPINFOHEADER);
    palette[0] = palette[1] = palette[2] = 0xFF;
    g_image = ocr_bitmap_image{28, g_dib.data(), 400, 0, 0, uint16_t(kWidth - 1), uint16_t(kHeight - 1), nullptr, 0};
    return chdir(g_dir.c_str()) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(EXTRACT_WORD_FILE_NAME, "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    ocr_document_structure* doc = recognised_page();
    ext_ocr_extract_keyword(&g_holder, &g_options, &doc);
    // A second call over the same result searches it again.
    if (doc && doc->char_count < 4000) ext_ocr_extract_keyword(&g_holder, &g_options, &doc);
    if (doc) recognizedocument_free_layout_structure(doc, nullptr);
    return 0;
}
