// Fuzz target of the cropping module. The first byte picks the reader: 0, the bytes as
// "V7kCrpprTQ.ini" read at load, then a logged position call; 1, the bytes as "SinCos.bin";
// otherwise a scan record, a picture and engine answers taken from the bytes, run through
// the position calls, their drivers and the adjust step.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crop_geometry.h"
#include "crop_module.h"
#include "win32/paths.h"

namespace {

const char* kModule = "C:\\C\\V7kCrpprTQ.dll";

void set_up_root() {
    static const bool done = [] {
        char tmpl[] = "/tmp/cropping_fuzz_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        static std::string folder = dir;
        std::atexit([] { std::filesystem::remove_all(folder); });
        plat::set_root(folder);
        std::filesystem::create_directories(plat::map_path("C:\\C"));
        return true;
    }();
    (void)done;
}

void write(const char* winPath, const uint8_t* data, size_t size) {
    std::ofstream f(plat::map_path(winPath), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Engine answers read from the bytes.
struct Feed {
    const uint8_t* p = nullptr;
    size_t n = 0, i = 0;
    uint8_t byte() { return n ? p[i++ % n] : 0; }
    int32_t word() { return static_cast<int32_t>(static_cast<uint32_t>(byte()) << 24 | byte() << 16 | byte() << 8 | byte()); }
    int32_t small() { return static_cast<int8_t>(byte()) * 8; }
};
Feed g_feed;

int code() {
    static const int codes[] = {0, 0, 0, -1, -2, -3, -4, -5, -8, -9};
    return codes[g_feed.byte() % 10];
}
void corners(DocPosition* r, bool engine) {
    r->skew = static_cast<int8_t>(g_feed.byte()) / 4.0;
    for (int k = 0; k < 4; ++k) {
        const bool wild = g_feed.byte() == 7;
        r->pt[k].x = wild ? g_feed.word() : g_feed.small() + 100;
        r->pt[k].y = wild ? g_feed.word() : (engine ? -1 : 1) * (g_feed.small() + 100);
    }
}
int first(ImageRecord* reduced, ImageRecord* full, ScanInfo*, DocPosition* r, int, int) {
    // Touch the edges of both images the way a search would.
    volatile unsigned char sink = reduced->data[0] ^ full->data[0];
    sink ^= reduced->data[static_cast<ptrdiff_t>(reduced->height - 1) * reduced->bytesPerLine + reduced->width - 1];
    sink ^= full->data[static_cast<ptrdiff_t>(full->height - 1) * full->bytesPerLine + full->width - 1];
    (void)sink;
    const int c = code();
    if (c == 0 || c == -9) corners(r, true);
    return c;
}
int second(ImageRecord* full, ImageRecord* reduced, ScanInfo* s, DocPosition* r, int t) { return first(reduced, full, s, r, t, 0); }
int nonsep(ImageRecord* reduced, ImageRecord* full, ScanInfo* s, DocPosition* r) { return first(reduced, full, s, r, 0, 0); }
int areas(ImageRecord*, ScanInfo*, DocProcArea* a) {
    const int c = code();
    if (c) return c;
    a->areas.count = g_feed.byte() % 44 - 2;
    for (int i = 0; i < V7KCRPPR_MAX_DOCS; ++i) {
        corners(&a->areas.doc[i], false);
        a->areas.condition[i] = static_cast<int8_t>(g_feed.byte());
        a->margin[i] = g_feed.byte() / 10.0;
    }
    return 0;
}

void position_calls(const uint8_t* data, size_t size) {
    if (size < 12) return;
    ScanInfo scan{};
    scan.SensorPositionX = data[1];
    scan.SensorPositionY = data[2];
    scan.GammaInfo = data[3] & 1;
    scan.ScannerModel = data[4] % 11;
    scan.ScanSide = data[5] & 1;
    scan.NonSeparateMode = data[6] % 3;
    scan.ThickPaperCheck = data[7] % 3;
    const int bpp = data[8] & 1 ? 24 : 8;
    const int xres = data[9] % 8 == 0 ? 150 : 1 + data[9] % 160, yres = data[10] % 8 == 0 ? xres : 1 + data[10] % 160;
    const int w = 1 + data[11] % 200, h = 1 + data[0] % 200;
    const int bpl = w * (bpp / 8) + data[2] % 3;
    std::vector<unsigned char> pixels(static_cast<size_t>(bpl) * h);
    const size_t rest = size - 12;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rest ? data[12 + i % rest] : 0;
    ImageRecord im{pixels.data(), bpp, 0, w, h, bpl, bpl * h, xres, yres, 0, 0, w - 1, h - 1};
    g_feed = Feed{data, size, 12};
    CropParam prm{};
    V7kGetDocPos(&im, &scan, 0, &prm);
    V7kGetDocPos2(&im, &scan, data[3] % 5, 0, &prm);
    MultiCropParam multi{};
    V7kGetDocPosMulti(&im, &scan, data[5] % 5, 0, &multi);
    DocPosition p{};
    corners(&p, true);
    crop::AdjustDocPos(&im, &p, data[6] % 5, data[7] & 1);
}

}  // namespace

// Seeds: an ini that turns every log on, and a position call on a small 24-bit page.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    const std::string ini = std::string(1, '\0') + "[COMMON]\nLogMode=4\nLogMax=2\nChippedLength=0\nIsShineGradThBack=300\n";
    std::ofstream(std::string(seeds) + "/ini", std::ios::binary) << ini;
    std::string call = "\x50\x20\x10\x01\x09\x00\x00\x01\x01\x32\x32\x60";
    call += std::string(200, '\x80');
    std::ofstream(std::string(seeds) + "/call", std::ios::binary) << call;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_root();
    crop::ResetEngineTable();
    crop::g_engine.GetDocPos = first;
    crop::g_engine.GetDocPos2 = second;
    crop::g_engine.GetDocPosNonSepareteMode = nonsep;
    crop::g_engine.GetDocProcArea = areas;
    if (size == 0) return 0;
    if (data[0] == 0) {
        write("C:\\C\\V7kCrpprTQ.ini", data + 1, size - 1);
        crop::AttachModule(kModule, false);
        std::vector<unsigned char> px(120 * 100, 200);
        ImageRecord im{px.data(), 8, 0, 120, 100, 120, 12000, 100, 100, 0, 0, 119, 99};
        ScanInfo scan{};
        CropParam prm{};
        g_feed = Feed{data, size, 0};
        V7kGetDocPos(&im, &scan, 0, &prm);
        V7kCropping(&im, &prm, nullptr, 0);
        crop::WriteIppLog(1.0, 2.0, 3.0, 4, 5);
        CROP_STEP("[TIME_S]", "x START");
        CROP_STEP("[TIME_E]", "x END");
    } else if (data[0] == 1) {
        write("C:\\C\\SinCos.bin", data + 1, size - 1);
        crop::LoadSettings(kModule);
        crop::FreeSinCosTable();
        crop::LoadSinCosTable();
        CropPoint pt[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        crop::TurnCorners(pt, crop::SinCosTable()[size % 3600]);
    } else {
        crop::LoadSettings(std::string());
        crop::g_settings.LogMode = 0;
        position_calls(data, size);
    }
    return 0;
}
