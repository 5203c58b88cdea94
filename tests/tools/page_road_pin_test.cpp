// What the binarization and the layout analysis give the road, pinned as hashes over several
// drawn pages (sizes, resolutions, angles, colour and grey): the binary page, the text areas
// and the lines read in them, and the binarization export called on its own with the road's
// and the OCR engine's parameters, on a page and on a rectangle of it. Faster forms of these
// stages must give every caller the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "page_road.h"
#include "support/output_hash.h"
#include "support/test_root.h"
#include "test_page.h"
#include "win32/module.h"

namespace {

using namespace pageroad;

// Boxes by their corners.
struct Hash : testsupport::OutputHash {
    using OutputHash::add;
    void add(const Box& b) {
        for (int v : {b.x1, b.y1, b.x2, b.y2}) add(v);
    }
};

struct PinnedPage {
    const char* name;
    PageSpec spec;
    bool grey;
    // binary page handed out, binary page the stages read, text areas and lines, the export
    // with the road's values on the whole page, with window 7 on a rectangle
    uint64_t binary, reading, text, whole, rectangle;
};

PageSpec Spec(double w, double h, int dpi, double angle, int background) {
    PageSpec s;
    s.paperW = w;
    s.paperH = h;
    s.dpi = dpi;
    s.angle = angle;
    s.background = background;
    return s;
}

// The cleaned page as the binarization engine reads it: rows padded to four bytes, blue,
// green, red; a grey page with its palette.
std::vector<uint8_t> Dib(const Image& im) {
    const size_t row = (size_t(im.width) * (im.bpp / 8) + 3) / 4 * 4;
    const size_t head = 40 + (im.bpp == 8 ? 1024 : 0);
    std::vector<uint8_t> dib(head + row * size_t(im.height), 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = im.width;
    h.biHeight = -im.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(im.bpp);
    std::memcpy(dib.data(), &h, sizeof h);
    for (int i = 0; im.bpp == 8 && i < 256; ++i) std::memset(&dib[40 + 4 * size_t(i)], i, 3);
    for (int y = 0; y < im.height; ++y) {
        uint8_t* out = &dib[head + row * size_t(y)];
        const uint8_t* in = im.row(y);
        if (im.bpp == 8) {
            std::memcpy(out, in, size_t(im.width));
        } else {
            for (int x = 0; x < im.width; ++x)
                out[3 * x] = in[3 * x + 2], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x];
        }
    }
    return dib;
}

uint64_t Binarized(Niblack_DeltaG_NoizeRemove_fastFn binarize, FreeBinImgFn release, const Image& im, int window,
                   int x0, int y0, int x1, int y1) {
    const std::vector<uint8_t> dib = Dib(im);
    char* out = nullptr;
    int pitch = 0;
    const int rc = binarize(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()),
                            dib.data() + 40 + (im.bpp == 8 ? 1024 : 0), window, -0.1f, 8.0f, 8.0f, 6, &out, &pitch, x0,
                            y0, x1, y1);
    Hash h;
    h.add(rc);
    h.add(pitch);
    if (out) h.add(out, size_t(pitch) * size_t(y1 - y0 + 1));
    if (out) release(out);
    return h.value;
}

class PageRoadPin : public testsupport::RootedTest {};

TEST_F(PageRoadPin, BinaryPagesTextAreasAndLinesKeepTheirHashes) {
    PageRoad road;
    std::string failure;
    ASSERT_TRUE(road.Load(testsupport::from_program_folder(OCR_TEST_DICTIONARIES), &failure)) << failure;
    HMODULE bincore = LoadLibraryA(BINCORE_LIBRARY_NAME);
    ASSERT_NE(bincore, nullptr);
    auto binarize =
        plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(bincore, "Niblack_DeltaG_NoizeRemove_fast"));
    auto release = plat::proc_cast<FreeBinImgFn>(GetProcAddress(bincore, "FreeBinImg"));
    ASSERT_TRUE(binarize && release);

    const PinnedPage pages[] = {
        {"A5 300 dpi", Spec(148, 210, 300, 1.7, 40), false,
         0xabd5e53bb5764fe3ull, 0xc3249845a182da5full, 0x3659bf8009725948ull, 0xafee732ba82bcc92ull, 0x1f524610ed4faa8cull},
        {"A5 200 dpi", Spec(148, 210, 200, -0.9, 60), false,
         0x2ad2dafaac244dbbull, 0xc5f8fc24c000a3ddull, 0x97aa6568ff63d78eull, 0xde6827e757a7db39ull, 0x719124552828f7f8ull},
        {"A5 300 dpi grey", Spec(148, 210, 300, 0.6, 30), true,
         0x515becf9a2e7afb5ull, 0x2c8ad6347060d129ull, 0x31c0fa1a21b03e00ull, 0xab9fca382ee989f5ull, 0xae23a9cdfec54b63ull},
        {"A4 300 dpi", Spec(210, 297, 300, 1.7, 40), false,
         0x02ac712cd1e6233cull, 0x94686c431728afbbull, 0x1fae269dfffd5a52ull, 0x1df81ce1331b2f40ull, 0x6f7d2676edbdb32bull},
    };
    for (const PinnedPage& p : pages) {
        SCOPED_TRACE(p.name);
        const TestPage page = MakeTestPage(p.spec);
        Image scanned = Image::Make(page.truth.pageW, page.truth.pageH, p.grey ? 8 : 24, page.truth.dpi);
        scanned.px = p.grey ? page.grey() : page.rgb;
        const RoadResult r = road.Run(scanned, {page.truth.sensorX, page.truth.sensorY});
        ASSERT_FALSE(r.binary.empty());
        Hash binary, reading, text;
        binary.add(r.binary.px.data(), r.binary.px.size());
        reading.add(r.reading.px.data(), r.reading.px.size());
        for (const Box& a : r.areas) text.add(a);
        for (const FoundLine& l : r.lines) {
            text.add(l.box);
            text.add(l.area);
            text.add(l.text.data(), l.text.size());
        }
        const Image& c = r.cleaned;
        const uint64_t whole = Binarized(binarize, release, c, 5, 0, 0, c.width - 1, c.height - 1);
        const uint64_t rectangle =
            Binarized(binarize, release, c, 7, c.width / 7, c.height / 5, c.width * 5 / 6, c.height * 3 / 4);
        EXPECT_FALSE(r.areas.empty());
        EXPECT_FALSE(r.lines.empty());
        EXPECT_EQ(binary.value, p.binary);
        EXPECT_EQ(reading.value, p.reading);
        EXPECT_EQ(text.value, p.text);
        EXPECT_EQ(whole, p.whole);
        EXPECT_EQ(rectangle, p.rectangle);
    }
    FreeLibrary(bincore);
}

}  // namespace
