// The cropping module on an A4 page at 300 dpi, 24 bits, with a document turned 1.5 degrees,
// one thread: the position search beside Leptonica's skew search and OpenCV's contour and
// minimum-area rectangle, and search plus deskewed cut beside Leptonica's find-and-deskew and
// OpenCV's warpAffine cut; and the several-document search on an 8-bit A4 page holding three
// documents beside OpenCV's threshold, contours and one minimum-area rectangle per document.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "O9ipShare.h"
#include "crop_engine.h"
#include "crop_pages.h"

namespace {

croppages::DrawnPage& page() {
    static croppages::DrawnPage p = [] {
        croppages::PageLayout s;
        s.pageW = 210;
        s.pageH = 297;
        s.xres = s.yres = 300;
        s.bpp = 24;
        s.docW = 180;
        s.docH = 260;
        s.cx = 105;
        s.cy = 148;
        s.skew = 1.5;
        return croppages::draw_page(s);
    }();
    return p;
}

int host24(const unsigned char* s, int32_t w, int32_t h, int32_t step, crop::ShareRect32 sr, unsigned char* d,
           int32_t dstep, crop::ShareRect32 dr, double a, double xs, double ys, int32_t mode) {
    return ShareRotateCrop24(s, w, h, step, ShareRect{sr.x, sr.y, sr.width, sr.height}, d, dstep,
                             ShareRect{dr.x, dr.y, dr.width, dr.height}, a, xs, ys, mode);
}

ScanInfo scan() {
    ScanInfo s{};
    s.SensorPositionX = page().sensorX;
    s.SensorPositionY = page().sensorY;
    return s;
}

PIX* lept_rgb() {
    static PIX* pix = [] {
        const croppages::DrawnPage& p = page();
        PIX* x = pixCreate(p.rec.width, p.rec.height, 32);
        l_uint32* data = pixGetData(x);
        const int wpl = pixGetWpl(x);
        for (int y = 0; y < p.rec.height; ++y)
            for (int i = 0; i < p.rec.width; ++i) {
                const unsigned char* q = p.bytes.data() + size_t(y) * p.rec.bytesPerLine + i * 3;
                composeRGBPixel(q[0], q[1], q[2], data + y * wpl + i);
            }
        return x;
    }();
    return pix;
}

cv::Mat cv_rgb() { return cv::Mat(page().rec.height, page().rec.width, CV_8UC3, page().bytes.data()); }

cv::RotatedRect cv_rect() {
    cv::Mat grey, bw;
    cv::cvtColor(cv_rgb(), grey, cv::COLOR_RGB2GRAY);
    cv::threshold(grey, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    size_t best = 0;
    for (size_t i = 1; i < contours.size(); ++i)
        if (contours[i].size() > contours[best].size()) best = i;
    return cv::minAreaRect(contours[best]);
}

void BM_Position_V7kGetDocPos(benchmark::State& st) {
    for (auto _ : st) {
        ScanInfo s = scan();
        CropParam prm{};
        if (V7kGetDocPos(&page().rec, &s, 0, &prm) != 0) st.SkipWithError("not found");
        benchmark::DoNotOptimize(prm);
    }
}

void BM_Position_Leptonica_pixFindSkew(benchmark::State& st) {
    for (auto _ : st) {
        PIX* g = pixConvertRGBToLuminance(lept_rgb());
        PIX* b = pixThresholdToBinary(g, 130);
        l_float32 angle = 0, conf = 0;
        pixFindSkew(b, &angle, &conf);
        benchmark::DoNotOptimize(angle);
        pixDestroy(&b);
        pixDestroy(&g);
    }
}

void BM_Position_OpenCV_threshold_findContours_minAreaRect(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(cv_rect());
}

void BM_Deskewed_V7kGetDocPos_V7kCropping(benchmark::State& st) {
    crop::g_share.ShareRotateCrop24 = host24;
    for (auto _ : st) {
        ScanInfo s = scan();
        CropParam prm{};
        ImageRecord dst{};
        if (V7kGetDocPos(&page().rec, &s, 0, &prm) != 0 || V7kCropping(&page().rec, &prm, &dst, 0) != 0)
            st.SkipWithError("no cut");
        V7kFreeCroppedImg(reinterpret_cast<void**>(&dst.data), 0, 0, 0);
    }
}

void BM_Deskewed_Leptonica_pixFindSkewAndDeskew(benchmark::State& st) {
    for (auto _ : st) {
        PIX* d = pixFindSkewAndDeskew(lept_rgb(), 2, nullptr, nullptr);
        pixDestroy(&d);
    }
}

void BM_Deskewed_OpenCV_minAreaRect_warpAffine(benchmark::State& st) {
    for (auto _ : st) {
        const cv::RotatedRect r = cv_rect();
        cv::Mat m = cv::getRotationMatrix2D(r.center, r.angle > 45 ? r.angle - 90 : r.angle, 1.0);
        const cv::Size sz = r.angle > 45 ? cv::Size(int(r.size.height), int(r.size.width))
                                         : cv::Size(int(r.size.width), int(r.size.height));
        m.at<double>(0, 2) += sz.width / 2.0 - r.center.x;
        m.at<double>(1, 2) += sz.height / 2.0 - r.center.y;
        cv::Mat out;
        cv::warpAffine(cv_rgb(), out, m, sz, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}

// The turn alone: the whole page turned by the document's skew into a page of its size, by
// the host's bilinear primitive and by OpenCV's warpAffine (bilinear, the same turn and shift),
// each into a buffer kept from run to run. Besides the drawn page's skew, the fraction of a
// degree that the page road's deskews mostly are, whose rows read long runs of neighbouring
// source pixels.
constexpr double kTurn = 1.5, kSmallTurn = 0.15;

void ShareTurn(benchmark::State& st, double turn) {
    const ImageRecord& r = page().rec;
    std::vector<unsigned char> out(size_t(r.bytesPerLine) * r.height);
    for (auto _ : st) {
        if (ShareRotateCrop24(page().bytes.data(), r.width, r.height, r.bytesPerLine, ShareRect{0, 0, r.width, r.height},
                              out.data(), r.bytesPerLine, ShareRect{0, 0, r.width, r.height}, turn, -20.0, -30.0, 2) != 0)
            st.SkipWithError("not turned");
        benchmark::DoNotOptimize(out.data());
    }
}

void OpenCVTurn(benchmark::State& st, double turn) {
    const ImageRecord& r = page().rec;
    // Destination (X, Y) reads the source at (c (X - xs) - s (Y - ys), s (X - xs) + c (Y - ys)).
    const double a = turn * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    const double xs = -20.0, ys = -30.0;
    cv::Mat m = (cv::Mat_<double>(2, 3) << c, -s, -xs * c + ys * s, s, c, -xs * s - ys * c);
    cv::Mat out(r.height, r.width, CV_8UC3);
    for (auto _ : st) {
        cv::warpAffine(cv_rgb(), out, m, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Turn_ShareRotateCrop24(benchmark::State& st) { ShareTurn(st, kTurn); }
void BM_Turn_OpenCV_warpAffine(benchmark::State& st) { OpenCVTurn(st, kTurn); }
void BM_SmallTurn_ShareRotateCrop24(benchmark::State& st) { ShareTurn(st, kSmallTurn); }
void BM_SmallTurn_OpenCV_warpAffine(benchmark::State& st) { OpenCVTurn(st, kSmallTurn); }

// A4 at 300 dpi, grey: two documents side by side above a third, the lower left one turned.
croppages::MultiPage& multi_page() {
    static croppages::MultiPage m = [] {
        croppages::PageLayout page;
        page.pageW = 210;
        page.pageH = 297;
        page.xres = page.yres = 300;
        page.bpp = 8;
        croppages::PageLayout a, b, c;
        a.docW = 85, a.docH = 120, a.cx = 55, a.cy = 75;
        b.docW = 80, b.docH = 110, b.cx = 155, b.cy = 70;
        c.docW = 170, c.docH = 110, c.cx = 105, c.cy = 220, c.skew = 1.0;
        return croppages::draw_multi_page(page, {a, b, c});
    }();
    return m;
}

void BM_Multi_V7kGetDocPosMulti_3docs(benchmark::State& st) {
    for (auto _ : st) {
        ScanInfo s{};
        s.SensorPositionY = 3;
        MultiCropParam r{};
        if (V7kGetDocPosMulti(&multi_page().rec, &s, V7KCRPPR_MOD_NORMAL, 0, &r) != 0 || r.count != 3)
            st.SkipWithError("not three documents");
        benchmark::DoNotOptimize(r);
    }
}

void BM_Multi_OpenCV_threshold_findContours_minAreaRect_3docs(benchmark::State& st) {
    const croppages::MultiPage& m = multi_page();
    const cv::Mat grey(m.rec.height, m.rec.width, CV_8UC1, const_cast<unsigned char*>(m.bytes.data()));
    const double minArea = 20.0 * 300 / 25.4 * 20.0 * 300 / 25.4;  // 20 mm square, as the engine's filter
    for (auto _ : st) {
        cv::Mat bw;
        cv::threshold(grey, bw, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<cv::RotatedRect> docs;
        for (const auto& c : contours)
            if (cv::contourArea(c) >= minArea) docs.push_back(cv::minAreaRect(c));
        if (docs.size() != 3) st.SkipWithError("not three documents");
        benchmark::DoNotOptimize(docs.data());
    }
}

BENCHMARK(BM_Position_V7kGetDocPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Position_Leptonica_pixFindSkew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Position_OpenCV_threshold_findContours_minAreaRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deskewed_V7kGetDocPos_V7kCropping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deskewed_Leptonica_pixFindSkewAndDeskew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deskewed_OpenCV_minAreaRect_warpAffine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn_ShareRotateCrop24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn_OpenCV_warpAffine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallTurn_ShareRotateCrop24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallTurn_OpenCV_warpAffine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multi_V7kGetDocPosMulti_3docs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multi_OpenCV_threshold_findContours_minAreaRect_3docs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    page();  // the page and its copies are made before anything is timed
    lept_rgb();
    multi_page();
    crop::LoadSinCosTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
