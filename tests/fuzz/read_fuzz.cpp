// Fuzz target: the bytes as an image file read by content (Read of a path without an
// extension), as JPEG data in memory (ReadJFIF) and as a packed DIB of that size (SetDIB).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ImpFile.h"

namespace {

const std::string& scratch() {
    static const std::string file = [] {
        char tmpl[] = "/tmp/pictkit_fuzz_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        static std::string folder = dir;
        std::atexit([] { std::filesystem::remove_all(folder); });
        return folder + "/input";
    }();
    return file;
}

}  // namespace

// With FUZZ_SEEDS naming a folder, small valid files of every kind are written
// there first, as a starting corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    CImpImage grey(37, 21, 150, 150, 8), mono(37, 21, 150, 150, 1), colour(37, 21, 150, 150, 24);
    for (LONG y = 0; y < 21; y++)
        for (LONG x = 0; x < 37; x++) {
            grey.lp(y)[x] = (BYTE)(x * 7 + y);
            if ((x + y) % 3 == 0) mono.lp(y)[x / 8] |= (BYTE)(0x80 >> (x % 8));
            for (int c = 0; c < 3; c++) colour.lp(y)[3 * x + c] = (BYTE)(x * (c + 1) + y * 5);
        }
    char text[] = "seed";
    tag_CImageInfo comment[] = {{254, 0, text}, {0, 0, nullptr}};
    struct Seed {
        const CImpImage* image;
        const char* name;
        int param;
    } seeds[] = {
        {&grey, "g.bmp", 0}, {&mono, "m.bmp", 0}, {&colour, "c.bmp", -1}, {&colour, "c24.bmp", 0},
        {&grey, "g_lzw.tif", -1}, {&grey, "g_pb.tif", 0}, {&grey, "g_jpeg.tif", 75}, {&mono, "m_g4.tif", 0},
        {&colour, "c_jpeg.tif", 80}, {&colour, "c_lzw.tif", -1}, {&colour, "c.jpg", 85}, {&grey, "g.jpg", 85},
        {&grey, "g.png", 0}, {&mono, "m.png", 0}, {&colour, "c.png", 0},
    };
    for (const Seed& s : seeds) {
        try {
            s.image->Write((std::string(dir) + "/" + s.name).c_str(), s.param, comment);
        } catch (const CImpException&) {
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(scratch().c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    tag_CImageInfo info[] = {{254, 0, nullptr}, {0, 0, nullptr}};
    tag_CImageInfo tags[] = {{305, 0, nullptr}, {259, 0, nullptr}, {256, 0, nullptr}, {0, 0, nullptr}};
    try {
        CImpImage im;
        im.Read(scratch().c_str(), 1, size % 2 ? info : tags);
    } catch (const CImpException&) {
    }
    try {
        CImpImage im;
        im.Read(scratch().c_str(), 2, tags);
    } catch (const CImpException&) {
    }
    try {
        CImpImage im;
        im.ReadJFIF(data, (unsigned)size, info);
    } catch (const CImpException&) {
    }
    if (size >= 40) {
        // A copy aligned for the header, exactly as long as the input.
        void* block = std::malloc(size);
        std::memcpy(block, data, size);
        try {
            CImpImage im;
            CImpSetImage::SetDIB(im, static_cast<const BITMAPINFOHEADER*>(block), (unsigned)size);
        } catch (const CImpException&) {
        }
        std::free(block);
    }
    return 0;
}
