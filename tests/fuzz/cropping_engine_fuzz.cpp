// The cropping module's position search and cut on pictures made from the input: first byte
// even: a page (size, depth, resolution, scan record and crop modes from the header, pixels
// from the rest) through V7kGetDocPos, the crop calls and the geometry call; odd: edge points
// and lines from the bytes through the line steps and checks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "crop_engine.h"
#include "../modules/crop_host.h"
#include "../modules/crop_pages.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t u8() { return n ? (--n, *p++) : 0; }
    int16_t i16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
};

void page_case(Reader& r) {
    static const int dpis[] = {100, 150, 200, 300};
    const int xres = dpis[r.u8() & 3], yres = dpis[r.u8() & 3];
    const int bpp = (r.u8() & 1) ? 24 : 8, b = bpp == 24 ? 3 : 1;
    const int w = 80 + r.u8() * 2, h = 80 + r.u8() * 2;
    ScanInfo scan{};
    scan.SensorPositionX = r.u8();
    scan.SensorPositionY = r.u8() / 4.0;
    scan.EScanMode = r.u8() & 1;
    scan.ScannerModel = r.u8() & 1;  // the models whose search is built
    scan.ThickPaperCheck = r.u8() & 1;
    const int32_t mode = static_cast<int8_t>(r.u8());
    std::vector<unsigned char> pix(static_cast<size_t>(w) * h * b);
    const size_t have = r.n;
    for (size_t i = 0; i < pix.size(); ++i) pix[i] = have ? r.p[i % have] : 0;
    ImageRecord page{pix.data(), bpp, 0, w, h, w * b, w * h * b, xres, yres, 0, 0, w - 1, h - 1};
    CropParam prm{};
    V7kGetDocPos(&page, &scan, 0, &prm);
    CropParam p1 = prm, p2 = prm;
    p1.mode = mode & 7;
    ImageRecord d1{}, d2{}, d3{};
    if (V7kCropping(&page, &p1, &d1, 0) == 0 && d1.data != page.data) V7kFreeCroppedImg(reinterpret_cast<void**>(&d1.data), 0, 0, 0);
    for (int i = 0; i < 4; ++i) p2.pos.pt[i].y = -p2.pos.pt[i].y;
    p2.mode = mode;
    if (V7kCropping2(&page, &p2, &d2, 0) == 0 && d2.data && d2.data != page.data)
        V7kFreeCroppedImg(reinterpret_cast<void**>(&d2.data), 0, 0, 0);
    V7kGetCropPrm2(&page, &p2, &d3, 0);
}

void line_case(Reader& r) {
    const int dpi = 50 + r.u8() * 2, w = 20 + r.u8(), h = 20 + r.u8();
    std::vector<unsigned char> pix(static_cast<size_t>(w) * h, r.u8());
    for (auto& v : pix) v = static_cast<unsigned char>(v ^ r.u8());
    ImageRecord page{pix.data(), 8, 0, w, h, w, w * h, dpi, dpi, 0, 0, w - 1, h - 1};
    crop::EdgeList side, tb;
    const int ns = r.u8() % 64, nt = r.u8() % 64;
    for (int i = 0; i < ns; ++i) side.push_back({r.i16(), r.i16() & 0x3ff, (r.u8() & 1) * 2, 0});
    for (int i = 0; i < nt; ++i) tb.push_back({r.i16(), r.i16() & 0x3ff, 1 + (r.u8() & 1) * 2, 0});
    crop::DocLine lines[4];
    for (auto& l : lines) l = crop::DocLine{r.i16() / 64.0, double(r.i16()), r.u8() & 1, double(r.i16())};
    crop::g_state.PeakRhoTol = r.u8();
    std::vector<crop::HoughPeak> peaks;
    for (int i = 0; i < 16; ++i) peaks.push_back({r.u8(), r.i16() % 1800, r.i16()});
    double skew = 0;
    crop::DocLine out[4];
    crop::LinesFromPeaks(peaks, r.u8() & 1, out, &skew, 1.0 + (r.u8() & 3), ns, nt);
    crop::EdgeList tbClip = tb;
    for (auto& p : tbClip) p.x &= 0x3ff;
    crop::GetStraightLine(tbClip, {}, r.u8() & 1, out, &skew, 1.0, 1024);
    CropPoint c[4], lp, rp;
    if (crop::GetAllXPoints4(lines, c) == 0) {
        crop::CheckBigSkew(&page, c);
        crop::ThickPaperSideCheck(&page, lines, c);
        crop::CheckVertSLs(&page, lines, c, &lp, &rp);
        crop::ChippedLengthCheck(&page, c, skew);
    }
    crop::EdgeList s2 = side, t2 = tb;
    crop::ModOutLine4(&page, s2, t2, lines);
    crop::RmvBadEdge(side, tb, lines);
    crop::GetEdgeH2(&page, side, r.u8() & 1);
    crop::GetEdgeV2(&page, tb, r.u8() & 1, r.u8() & 1, r.u8() % 3);
    crop::AdjustDocLine(&page, lines);
}

void write_seeds() {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return;
    croppages::PageLayout s;
    s.pageW = 50;
    s.pageH = 60;
    s.xres = s.yres = 100;
    s.bpp = 8;
    s.docW = 30;
    s.docH = 40;
    s.cx = 25;
    s.cy = 30;
    s.skew = 2;
    const croppages::DrawnPage p = croppages::draw_page(s);
    // Header: dpi 100 x 100, 8 bits, 196 x 236 pixels, feed position, modes; then pixels.
    std::string bytes = {0, 0, 0, 0, 58, 78, 25, 20, 0, 0, 0, 0};
    bytes.append(p.bytes.begin(), p.bytes.end());
    std::ofstream(std::string(dir) + "/page", std::ios::binary) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        crop::g_share.ShareRotateCrop24 = croppages::host24;
        crop::g_share.ShareRotateCrop = croppages::host8;
        write_seeds();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    if (r.u8() & 1)
        line_case(r);
    else
        page_case(r);
    return 0;
}
