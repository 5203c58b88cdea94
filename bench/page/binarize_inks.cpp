// Ink F-measure of the binarization engine's methods beside Leptonica (Sauvola, Otsu-adaptive)
// and OpenCV (adaptiveThreshold) on the same pixels: pages of printed text drawn with FreeType
// at twice the scan's resolution, on white paper, on a wavy grey security pattern, on a grey
// dot screen and on coloured fills, then area-resampled to the scan's resolution, blurred a
// little and given sensor noise. The ink mask is the drawing's own (a scan pixel is ink when
// the text covers at least half of it), never measured from the image.
//
//   bench_binarize_inks [dpi]      one table: method, F-measure per page kind and overall,
//                                  black pixels per ink pixel (above 1: strokes too fat)
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "font_render.h"
#include "win32/module.h"

namespace {

// Scores binarizers on synthetic pages whose ink is known from the drawing. Pages draws four
// papers in two fonts through Draw, and main wraps each engine, Leptonica and OpenCV setting in a
// Method that turns a Page into a Binary. The engine methods read the colour scan through Dib and
// the peers read the grey plane, but every result uses 1 for black, as the ink mask does. Score
// pools the pixel counts against that mask, and main prints one row per method. The white pages
// must come first in the page list, because the last three columns are taken from the first kind.
struct Page {
    std::string kind;
    int width = 0, height = 0, dpi = 0;
    std::vector<uint8_t> rgb;   // the scan
    std::vector<uint8_t> ink;   // 1 where the drawing's text covers half the pixel or more
    std::vector<uint8_t> grey;  // 0.299 R + 0.587 G + 0.114 B
};

// The paper behind the text at drawing resolution (2 x dpi): RGB of pixel (x, y).
using Paper = std::function<void(int x, int y, int hi, uint8_t out[3])>;

// One generator, started from the seed, supplies first the text and then the sensor noise. Equal
// arguments therefore give an equal page, while any change in how much the text step draws from it
// also changes the noise.
Page Draw(const std::string& kind, fontrender::Font& font, const Paper& paper, int dpi, uint32_t seed) {
    const int hi = 2 * dpi;                       // drawing resolution
    // Integer arithmetic with 25 mm to the inch: at 300 dpi hi is 600, so the drawing is 2880 x
    // 1680 and the scan 1440 x 840. When W or H comes out odd, halving drops the last drawing
    // column or row, and the loops below stop at twice the scan's size for that reason.
    const int W = hi * 120 / 25, H = hi * 70 / 25;  // 120 x 70 mm
    std::mt19937 rng(seed);
    fontrender::Grey cov;
    cov.width = W, cov.height = H;
    cov.px.assign(size_t(W) * H, 0);
    // Lines of 8, 10 and 12 point text.
    int y = hi * 8 / 25;
    for (double pt : {8.0, 10.0, 12.0, 10.0, 8.0, 10.0}) {
        // A point is 1/72 inch, so 8 point text at hi = 600 is 66.7, rounded to 67 drawing pixels.
        const int px = int(std::lround(pt / 72.0 * hi));
        const std::vector<std::string> text = fontrender::MakeText(rng, 1, 48);
        std::vector<std::vector<int>> boxes;
        y += font.LineHeight(px);
        // y has already moved a full line height, so this stops before a line would land within a
        // tenth of an inch of the bottom edge. At low resolutions as at high ones the margin
        // scales with hi.
        if (y >= H - hi / 10) break;
        font.DrawLines(&cov, text, hi * 4 / 25, {y}, px, 0.0, &boxes);
        y += font.LineHeight(px) / 3;
    }
    // Composite at the drawing resolution, then area-resampled 2 x 2 to the scan's.
    Page p;
    p.kind = kind, p.dpi = dpi, p.width = W / 2, p.height = H / 2;
    p.rgb.assign(size_t(p.width) * p.height * 3, 0);
    p.ink.assign(size_t(p.width) * p.height, 0);
    const double inkColour[3] = {28, 28, 34};
    // Holds the sum of the four drawing pixels under each scan pixel, not their mean. The division
    // by 4 is left to the blur step.
    std::vector<double> acc(size_t(p.width) * p.height * 3, 0);
    for (int yy = 0; yy < p.height * 2; ++yy)
        for (int xx = 0; xx < p.width * 2; ++xx) {
            uint8_t bg[3];
            paper(xx, yy, hi, bg);
            // Coverage from 0 to 1 mixes paper and ink linearly, so the soft edges of a glyph take
            // tones between the two.
            const double c = cov.px[size_t(yy) * W + xx] / 255.0;
            double* a = &acc[(size_t(yy / 2) * p.width + xx / 2) * 3];
            for (int k = 0; k < 3; ++k) a[k] += bg[k] * (1 - c) + inkColour[k] * c;
        }
    for (int yy = 0; yy < p.height; ++yy)
        for (int xx = 0; xx < p.width; ++xx) {
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) sum += cov.px[size_t(2 * yy + dy) * W + 2 * xx + dx];
            // Four coverages of up to 255 add up to at most 1020, and 510 is half. Two fully
            // covered pixels beside two empty ones give exactly 510 and count as ink. Blur and
            // noise come later and never reach this mask.
            p.ink[size_t(yy) * p.width + xx] = sum >= 2 * 255;
        }
    // The optics' blur (sigma 0.7 scan pixels) and the sensor's noise (sd 3).
    cv::Mat m(p.height, p.width, CV_64FC3, acc.data());
    cv::Mat blurred;
    // The matrix only wraps acc, so acc has to outlive it. Dividing by 4 turns the sums into means
    // and yields new data for the blur, leaving acc as it was.
    cv::GaussianBlur(m / 4.0, blurred, cv::Size(5, 5), 0.7);
    std::normal_distribution<double> noise(0, 3);
    for (int yy = 0; yy < p.height; ++yy)
        for (int xx = 0; xx < p.width; ++xx)
            for (int k = 0; k < 3; ++k) {
                // Noise is drawn separately for each channel, so it tints pixels slightly instead
                // of only lightening or darkening them.
                const double v = blurred.at<cv::Vec3d>(yy, xx)[k] + noise(rng);
                // The clamp must come before the narrowing: a noisy value of 258 would otherwise
                // wrap round to 2 and put a black speck on white paper.
                p.rgb[(size_t(yy) * p.width + xx) * 3 + k] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
            }
    p.grey.resize(size_t(p.width) * p.height);
    for (size_t i = 0; i < p.grey.size(); ++i) {
        const uint8_t* c = &p.rgb[3 * i];
        // The weights add up to 1000, so the result stays within a byte, and the division
        // truncates. White paper (246, 245, 240) gives 244729 / 1000 = 244.
        p.grey[i] = uint8_t((299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000);
    }
    return p;
}

std::vector<Page> Pages(fontrender::Font& regular, fontrender::Font& bold, int dpi) {
    std::vector<Page> pages;
    const Paper white = [](int, int, int, uint8_t o[3]) { o[0] = 246, o[1] = 245, o[2] = 240; };
    // Wavy guilloche lines, 0.2 mm wide, grey 180-210, 1.2 mm apart.
    const Paper wavy = [](int x, int y, int hi, uint8_t o[3]) {
        // Coordinates are converted to millimetres first, so the pattern keeps its printed size at
        // any resolution.
        const double mm = 25.4 / hi, X = x * mm, Y = y * mm;
        const double phase = Y + 0.8 * std::sin(X * 0.9) + 0.3 * std::sin(X * 2.3 + 1.0);
        // The remainder is the signed distance to the nearest multiple of 1.2, between -0.6 and
        // 0.6. A phase of 1.25 gives 0.05 and falls on a line; 1.7 gives 0.5 and stays paper.
        const double d = std::fabs(std::remainder(phase, 1.2));
        const double v = d < 0.1 ? 195 + 15 * std::sin(X * 0.2) : 244;
        o[0] = o[1] = o[2] = uint8_t(v);
    };
    // A 45-degree grey dot screen of 85 lines per inch, 25 % cover.
    const Paper dots = [](int x, int y, int hi, uint8_t o[3]) {
        // u and v are the pixel's coordinates along the two diagonals, counted in screen cells. At
        // 300 dpi a cell is 600 / 85, about 7 drawing pixels or 3.5 scan pixels.
        const double pitch = hi / 85.0, u = (x + y) / std::sqrt(2.0) / pitch, v = (x - y) / std::sqrt(2.0) / pitch;
        const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
        // du and dv are offsets from the cell's centre. A circle with squared radius 0.25 / pi has
        // an area of 0.25 in a cell of area 1, which is where the quarter cover comes from.
        const bool dot = du * du + dv * dv < 0.25 / M_PI;
        o[0] = o[1] = o[2] = dot ? 150 : 245;
    };
    // Bands of light fills: blue, pink, yellow, green, orange, grey.
    const Paper fills = [](int, int y, int hi, uint8_t o[3]) {
        static const uint8_t c[6][3] = {{200, 225, 250}, {250, 205, 215}, {250, 245, 180},
                                        {205, 240, 205}, {250, 215, 170}, {215, 215, 215}};
        // The divisor is the drawing height as Draw computes it, so the six bands fill the page
        // exactly: at 300 dpi each takes 1680 / 6 = 280 drawing rows.
        const int band = (y * 6) / (hi * 70 / 25);
        std::memcpy(o, c[std::clamp(band, 0, 5)], 3);
    };
    // The seed goes up with every page, 7 to 10 for the regular font and 11 to 14 for the bold, so
    // no two pages share a seed, and runs at one resolution stay comparable.
    uint32_t seed = 7;
    for (fontrender::Font* f : {&regular, &bold}) {
        pages.push_back(Draw("white", *f, white, dpi, seed++));
        pages.push_back(Draw("wavy", *f, wavy, dpi, seed++));
        pages.push_back(Draw("dots", *f, dots, dpi, seed++));
        pages.push_back(Draw("fills", *f, fills, dpi, seed++));
    }
    return pages;
}

// 1 where black, one byte a pixel.
using Binary = std::vector<uint8_t>;

// Counts accumulate over the pages added, so a figure for several pages weighs them by their
// pixels and is not a mean of per-page figures. Each ratio answers 0 when it would otherwise
// divide by zero.
struct Score {
    long tp = 0, fp = 0, fn = 0;
    // The loop runs over b and indexes the page's mask with the same i, so b must not be longer
    // than the mask. main compares the sizes before calling.
    void add(const Page& p, const Binary& b) {
        for (size_t i = 0; i < b.size(); ++i) {
            tp += b[i] && p.ink[i];
            fp += b[i] && !p.ink[i];
            fn += !b[i] && p.ink[i];
        }
    }
    // With 80 hits, 20 false blacks and 20 missed ink pixels this is 160 / 200 = 0.8.
    double f() const { return tp ? 2.0 * tp / (2.0 * tp + fp + fn) : 0; }
    double precision() const { return tp + fp ? double(tp) / double(tp + fp) : 0; }
    double recall() const { return tp + fn ? double(tp) / double(tp + fn) : 0; }
    // Black pixels over ink pixels, wherever the black lies: 90 hits, 30 false blacks and 10
    // misses give 120 / 100 = 1.2. Misses and false blacks can cancel out to 1, so read it
    // together with precision and recall.
    double fatness() const { return tp + fn ? double(tp + fp) / double(tp + fn) : 0; }
};

// A packed 24-bit bottom-up-free (top-down) bitmap header and rows as the engine reads them.
struct Dib {
    BITMAPINFOHEADER h{};
    std::vector<uint8_t> rows;
    explicit Dib(const Page& p) {
        // Rows are padded to a multiple of four bytes: a width of 725 needs 2175 bytes and gets
        // 2176.
        const int stride = (p.width * 3 + 3) / 4 * 4;
        // The negative height marks the rows as running from top to bottom, the order in which
        // they are filled below.
        h.biSize = 40, h.biWidth = p.width, h.biHeight = -p.height, h.biPlanes = 1, h.biBitCount = 24;
        h.biSizeImage = DWORD(stride * p.height);
        // The header wants pixels per metre, so 300 dpi becomes 11811.
        h.biXPelsPerMeter = h.biYPelsPerMeter = LONG(std::lround(p.dpi / 0.0254));
        rows.assign(size_t(stride) * p.height, 0);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
                uint8_t* d = &rows[size_t(y) * stride + 3 * x];
                // Bitmap pixels are stored blue first, so red and blue change places here.
                d[0] = c[2], d[1] = c[1], d[2] = c[0];
            }
    }
};

// Expands packed rows, leftmost pixel in the highest bit, to one byte a pixel; source x = 9 is
// byte 1 shifted right by 6. dx and dy shift the place read in the source, so w + dx and h + dy
// must stay within the source bitmap.
Binary Unpack(const char* bits, int pitch, int w, int h, int dx = 0, int dy = 0) {
    Binary b(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x + dx, sy = y + dy;
            b[size_t(y) * w + x] = (uint8_t(bits[size_t(sy) * pitch + sx / 8]) >> (7 - sx % 8)) & 1;
        }
    return b;
}

// run fills the Binary with width x height entries, or answers false, which makes main report the
// whole method as failed.
struct Method {
    std::string name;
    std::function<bool(const Page&, Binary*)> run;
};

}  // namespace

int main(int argc, char** argv) {
    // Options of the benchmark runner ("--...") are not ours.
    const int dpi = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 300;
    const std::vector<std::string> fonts = fontrender::Present(fontrender::HeldOutFonts());
    std::string regularPath, boldPath;
    for (const std::string& f : fonts) {
        if (regularPath.empty() && f.find("Sans-Regular") != std::string::npos) regularPath = f;
        if (boldPath.empty() && f.find("Serif-Bold") != std::string::npos) boldPath = f;
    }
    fontrender::Font regular, bold;
    if (!regular.Open(regularPath) || !bold.Open(boldPath)) {
        std::fprintf(stderr, "bench_binarize_inks: the held-out fonts are missing\n");
        return 1;
    }
    HMODULE engine = LoadLibraryA(BINCORE_LIBRARY_NAME);
    auto noizeFast =
        engine ? plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(engine, "Niblack_DeltaG_NoizeRemove_fast"))
               : nullptr;
    auto noizeExact =
        engine ? plat::proc_cast<Niblack_DeltaG_NoizeRemoveFn>(GetProcAddress(engine, "Niblack_DeltaG_NoizeRemove"))
               : nullptr;
    auto otsu = engine ? plat::proc_cast<OtsuFn>(GetProcAddress(engine, "Otsu")) : nullptr;
    auto ndgOtsu = engine ? plat::proc_cast<NDG_SPOtsuFn>(GetProcAddress(engine, "NDG_SPOtsu")) : nullptr;
    auto tsub = engine ? plat::proc_cast<NDG_TSubNibFastFn>(GetProcAddress(engine, "NDG_TSubNibFast")) : nullptr;
    auto mobile = engine ? plat::proc_cast<BinarizeMobileFn>(GetProcAddress(engine, "BinarizeMobile")) : nullptr;
    auto freeBin = engine ? plat::proc_cast<FreeBinImgFn>(GetProcAddress(engine, "FreeBinImg")) : nullptr;
    // Every pointer is null when the library did not load, so this one test covers both a missing
    // library and a missing export, before the pages are drawn.
    if (!noizeFast || !noizeExact || !otsu || !ndgOtsu || !tsub || !mobile || !freeBin) {
        std::fprintf(stderr, "bench_binarize_inks: %s or its exports not found\n", BINCORE_LIBRARY_NAME);
        return 1;
    }
    const std::vector<Page> pages = Pages(regular, bold, dpi);

    std::vector<Method> methods;
    // Adds one method for a parameter set. The inner lambda copies its captures, since these
    // parameters are gone by the time main runs the method.
    auto noize = [&](int window, float k, float delta, float edge, int area, bool exact = false) {
        char name[96];
        std::snprintf(name, sizeof name, "engine NoizeRemove%s a=%d k=%.2f g=%.0f e=%.0f min=%d", exact ? "" : "_fast",
                      window, k, delta, edge, area);
        methods.push_back({name, [=](const Page& p, Binary* b) {
                               Dib d(p);
                               char* out = nullptr;
                               int pitch = 0;
                               // The rectangle's right and bottom bounds are inclusive, hence
                               // width - 1 and height - 1.
                               const int rc = (exact ? noizeExact : noizeFast)(&d.h, d.rows.data(), window, k, delta, edge, area, &out, &pitch,
                                                        0, 0, p.width - 1, p.height - 1);
                               if (rc != BINCORE_OK || !out) return false;
                               *b = Unpack(out, pitch, p.width, p.height);
                               // The bitmap was allocated by the engine and goes back through its
                               // own export, after Unpack has copied the pixels.
                               freeBin(out);
                               return true;
                           }});
    };
    // Sub-pixel exports at s = 1 put pixel (x, y)'s decision at (x + 1, y + 1).
    auto subpixel = [&](const char* what, NDG_SPOtsuFn fn, int window, float k, int window2, float k2) {
        char name[96];
        std::snprintf(name, sizeof name, "engine %s a=%d k=%.2f a2=%d k2=%.2f", what, window, k, window2, k2);
        methods.push_back({name, [=](const Page& p, Binary* b) {
                               Dib d(p);
                               char* out = nullptr;
                               int w = 0, h = 0, pitch = 0;
                               const int rc = fn(&d.h, d.rows.data(), window, k, 8.0f, 0, window2, 1, k2, &out, &w, &h,
                                                 &pitch, 0, 0, p.width - 1, p.height - 1);
                               // The shifted copy below assumes an output of exactly the page's
                               // size, so any other size counts as a failure, and the buffer is
                               // still released.
                               if (rc != BINCORE_OK || !out || w != p.width || h != p.height) {
                                   if (out) freeBin(out);
                                   return false;
                               }
                               // Reading from (1, 1) leaves one column and one row fewer than the
                               // page, so the last column and row stay white. Rows are copied one
                               // at a time because their lengths differ: 1439 against 1440 at 300
                               // dpi.
                               Binary full(size_t(p.width) * p.height, 0);
                               const Binary shifted = Unpack(out, pitch, p.width - 1, p.height - 1, 1, 1);
                               for (int y = 0; y + 1 < p.height; ++y)
                                   std::memcpy(&full[size_t(y) * p.width], &shifted[size_t(y) * (p.width - 1)],
                                               size_t(p.width - 1));
                               *b = std::move(full);
                               freeBin(out);
                               return true;
                           }});
    };
    methods.push_back({"engine Otsu", [&](const Page& p, Binary* b) {
                           Dib d(p);
                           char* out = nullptr;
                           int pitch = 0;
                           if (otsu(&d.h, d.rows.data(), 0, 0, p.width - 1, p.height - 1, &out, &pitch) != 0 || !out)
                               return false;
                           *b = Unpack(out, pitch, p.width, p.height);
                           freeBin(out);
                           return true;
                       }});
    noize(5, -0.1f, 8, 8, 6);  // the road's choice until now
    for (int window : {7, 11, 15, 21, 31})
        for (float k : {-0.3f, -0.5f, -0.7f, -1.0f}) noize(window, k, 8, 8, 6);
    for (int window : {15, 21, 25, 31})
        for (float k : {-0.5f, -0.7f, -0.85f, -1.0f})
            for (float delta : {40.0f, 64.0f}) noize(window, k, delta, 8, 6);
    for (float edge : {0.0f, 4.0f}) noize(21, -0.7f, 64, edge, 6);
    for (float edge : {16.0f, 24.0f, 32.0f, 48.0f}) {
        noize(31, -0.7f, 64, edge, 6);
        noize(25, -0.85f, 64, edge, 6);
    }
    for (int area : {1, 3}) noize(21, -0.7f, 64, 8, area);
    // The road's choices at 150, 200 and 300 dpi (its factor and contrast minimum go down with
    // the resolution), each at every resolution for comparison.
    noize(9, -0.7f * 150 / 300, 64.0f * 150 / 300, 24, 6);
    noize(11, -0.7f * 200 / 300, 64.0f * 200 / 300, 24, 6);
    noize(31, -0.7f, 64, 24, 6);
    noize(21, -0.8f, 64, 24, 6);  // thinner at 300 dpi: a higher ink score, read worse
    for (int window : {15, 21})
        for (float k : {-0.5f, -0.7f}) noize(window, k, 64, 8, 6, true);
    subpixel("NDG_SPOtsu", ndgOtsu, 15, -0.3f, 15, 0.0f);
    subpixel("NDG_SPOtsu", ndgOtsu, 21, -0.3f, 31, 0.0f);
    subpixel("NDG_TSubNibFast", tsub, 15, -0.3f, 15, -0.2f);
    subpixel("NDG_TSubNibFast", tsub, 21, -0.3f, 31, -0.3f);

    // The peers, on the grey page.
    auto pix = [](const Page& p) {
        PIX* g = pixCreate(p.width, p.height, 8);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) pixSetPixel(g, x, y, p.grey[size_t(y) * p.width + x]);
        return g;
    };
    // In a one-bit Leptonica image a set pixel is black, so nonzero maps straight to this
    // program's 1.
    auto fromPix = [](PIX* bin, const Page& p) {
        Binary b(size_t(p.width) * p.height, 0);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                l_uint32 v = 0;
                pixGetPixel(bin, x, y, &v);
                b[size_t(y) * p.width + x] = v != 0;
            }
        return b;
    };
    // The number is a half width: 7 means a window of 15 x 15. It is captured by value because the
    // loop variable is gone when the method runs.
    for (int half : {7, 15})
        methods.push_back({"Leptonica pixSauvolaBinarize " + std::to_string(half) + " 0.34", [&, half](const Page& p, Binary* b) {
                               PIX* g = pix(p);
                               PIX* bin = nullptr;
                               pixSauvolaBinarize(g, half, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
                               if (bin) *b = fromPix(bin, p);
                               pixDestroy(&bin);
                               pixDestroy(&g);
                               // main passes in an empty Binary, so one that is still empty means
                               // Leptonica returned no image.
                               return !b->empty();
                           }});
    // At 300 dpi the page is 1440 x 840, so a tile of 2000 covers it whole and gives a single
    // threshold, while the smaller tiles adapt to local background.
    for (int tile : {100, 300, 2000})
        methods.push_back({"Leptonica pixOtsuAdaptiveThreshold " + std::to_string(tile) + " 2 0.1", [&, tile](const Page& p, Binary* b) {
                               PIX* g = pix(p);
                               PIX* bin = nullptr;
                               pixOtsuAdaptiveThreshold(g, tile, tile, 2, 2, 0.1f, nullptr, &bin);
                               if (bin) *b = fromPix(bin, p);
                               pixDestroy(&bin);
                               pixDestroy(&g);
                               return !b->empty();
                           }});
    for (int block : {15, 31})
        methods.push_back({"OpenCV adaptiveThreshold MEAN_C " + std::to_string(block) + " 10", [&, block](const Page& p, Binary* b) {
                               // The matrix borrows the page's grey bytes without copying. The
                               // const_cast is only there because the constructor takes a plain
                               // pointer; the threshold reads this input and writes to bin.
                               cv::Mat g(p.height, p.width, CV_8UC1, const_cast<uint8_t*>(p.grey.data())), bin;
                               // The inverted mode with a maximum of 1 gives dark pixels the value
                               // 1. With a local mean of 240 the threshold is 230, so grey 230 is
                               // black and 231 is white.
                               cv::adaptiveThreshold(g, bin, 1, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block,
                                                     10);
                               b->assign(bin.data, bin.data + bin.total());
                               return true;
                           }});

    // Kinds are kept in order of first appearance, which fixes the column order and makes index 0
    // the white paper.
    std::vector<std::string> kinds;
    for (const Page& p : pages)
        if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end()) kinds.push_back(p.kind);
    std::printf("Ink F-measure at %d dpi, %zu pages (text in a sans and a bold serif); black: black pixels per ink "
                "pixel on white paper\n", dpi,
                pages.size());
    std::printf("%-58s", "method");
    for (const std::string& k : kinds) std::printf(" %7s", k.c_str());
    std::printf(" %7s %6s %5s %5s\n", "all", "black", "prec", "recall");
    for (const Method& m : methods) {
        std::vector<Score> perKind(kinds.size());
        Score all;
        bool ok = true;
        for (const Page& p : pages) {
            Binary b;
            // A fresh Binary for each page keeps an earlier result from hiding a failure, and the
            // size test protects Score::add from reading past the mask.
            if (!m.run(p, &b) || b.size() != p.ink.size()) {
                ok = false;
                break;
            }
            const size_t k = size_t(std::find(kinds.begin(), kinds.end(), p.kind) - kinds.begin());
            perKind[k].add(p, b);
            all.add(p, b);
        }
        std::printf("%-58s", m.name.c_str());
        // A failed method gets a row that says so instead of partial scores, and the remaining
        // methods still run.
        if (!ok) {
            std::printf(" failed\n");
            continue;
        }
        for (const Score& s : perKind) std::printf(" %7.3f", s.f());
        // The first figure pools all pages, but fatness, precision and recall come from the white
        // pages alone.
        std::printf(" %7.3f %6.2f %5.3f %5.3f\n", all.f(), perKind[0].fatness(), perKind[0].precision(),
                    perKind[0].recall());
    }
    return 0;
}
