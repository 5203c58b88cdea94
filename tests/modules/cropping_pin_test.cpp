// What the cropping module gives its callers, pinned as hashes: the positions and cuts of
// drawn pages (resolutions, skews, colour and grey, scanner models, both search methods,
// every way of cutting), and the engine steps under them (the five-by-five profiles, the
// reduced page, the line fitting on point sets). Faster forms of these steps must give the
// same bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crop_engine.h"
#include "crop_host.h"
#include "crop_pages.h"
#include "support/output_hash.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace {

using testsupport::OutputHash;

const char* kModule = "C:\\Crop\\V7kCrpprTQ.dll";

// Every test starts from default settings, a cleared engine state, a loaded table and the drawing
// helpers' own rotate-and-crop functions. The pins hold only for that starting point.
class CropPinTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // The section without keys lets the settings load while every value stays at its default.
        testsupport::write_file(plat::map_path("C:\\Crop\\V7kCrpprTQ.ini"), "[COMMON]\n");
        crop::LoadSettings(kModule);
        crop::ResetEngineTable();
        // The engine keeps words between calls, so what an earlier test left there could change a
        // hash.
        crop::g_state = crop::EngineState{};
        ASSERT_EQ(crop::LoadSinCosTable(), 0);
        // The share table is process-wide; it is copied before the two entries are replaced, and
        // TearDown puts the copy back.
        saved = crop::g_share;
        crop::g_share.ShareRotateCrop24 = croppages::host24;
        crop::g_share.ShareRotateCrop = croppages::host8;
    }
    void TearDown() override {
        crop::g_share = saved;
        crop::FreeSinCosTable();
        crop::LoadSettings(std::string());
        RootedTest::TearDown();
    }
    crop::SharePrimitives saved;
};

// The sizes are hashed before the data is looked at, so a missing or empty image still adds to the
// result. Whole rows are hashed, padding included, so the padding bytes must be the same on every
// run.
void add_image(OutputHash& h, const ImageRecord& r) {
    h.add(r.width);
    h.add(r.height);
    h.add(r.bytesPerLine);
    h.add(r.imageSize);
    if (!r.data || r.width <= 0 || r.height <= 0 || r.bytesPerLine <= 0) return;
    h.add(r.data, static_cast<size_t>(r.bytesPerLine) * r.height);
}

// The position is hashed even when the code reports a failure, so callers pass a zeroed CropParam
// to keep that case repeatable.
void add_position(OutputHash& h, int code, const CropParam& p) {
    h.add(code);
    h.add(p.pos.skew);
    for (const CropPoint& c : p.pos.pt) {
        h.add(c.x);
        h.add(c.y);
    }
    h.add(p.mode);
}

// A faint texture on the paper, so that the deskewed pixels differ from one another.
void texture(croppages::DrawnPage& p, int paper) {
    const int b = p.rec.bpp == 24 ? 3 : 1;
    for (int y = 0; y < p.rec.height; ++y) {
        // Only bytes within 5 of the paper value or brighter are darkened, by 0 to 3, so darker
        // parts stay as drawn. The x here counts bytes, not pixels, so the channels of one pixel
        // differ too: byte 4 of row 0 gives (124 >> 2) & 3 = 3.
        unsigned char* row = p.bytes.data() + static_cast<size_t>(y) * p.rec.bytesPerLine;
        for (int x = 0; x < p.rec.width * b; ++x)
            if (row[x] >= paper - 5) row[x] = static_cast<unsigned char>(row[x] - (((x * 31 + y * 17) >> 2) & 3));
    }
}

// One drawn page, the scanner words passed with it, and the expected hash of run_page with the
// info word included.
struct PageCase {
    const char* name;
    croppages::PageLayout layout;
    int model, nonSeparate, thick;
    uint64_t pin;
};

croppages::PageLayout layout(double pageW, double pageH, double docW, double docH, int xres, int yres, int bpp,
                             double skew) {
    // Sizes are in millimetres, and the document is centred on the page. Members not set here,
    // such as the paper value, keep the defaults of PageLayout.
    croppages::PageLayout l;
    l.pageW = pageW;
    l.pageH = pageH;
    l.docW = docW;
    l.docH = docH;
    l.cx = pageW / 2;
    l.cy = pageH / 2;
    l.xres = xres;
    l.yres = yres;
    l.bpp = bpp;
    l.skew = skew;
    return l;
}

// Both position exports, then the cuts: the geometry and the cut into the caller's zeroed
// buffer (as the page road asks), the module's own buffer in the expanding mode, and the
// first export's cut, and the info word.
croppages::DrawnPage drawn(const PageCase& c) {
    croppages::DrawnPage page = croppages::draw_page(c.layout);
    // The threshold comes from the same layout that the page was drawn with, so the texture lands
    // on the paper whatever its brightness.
    texture(page, c.layout.paper);
    return page;
}

uint64_t run_page(const PageCase& c, croppages::DrawnPage page, bool withInfo = true) {
    // The page is passed by value, but its copied record still points at the source's pixels.
    // Without this line, runs in several threads would share one buffer.
    page.rec.data = page.bytes.data();  // the record of this copy
    OutputHash h;
    ScanInfo scan{};
    scan.SensorPositionX = page.sensorX;
    scan.SensorPositionY = page.sensorY;
    scan.ScannerModel = c.model;
    scan.NonSeparateMode = static_cast<uint8_t>(c.nonSeparate);
    scan.ThickPaperCheck = static_cast<uint8_t>(c.thick);
    // A cut into the module's own buffer, hashed and given back.
    auto own_cut = [&](int code, const CropParam& p, ImageRecord& d) {
        h.add(code);
        add_position(h, 0, p);
        add_image(h, d);
        // Only a successful cut in a buffer of the module's own is given back; data that is the
        // page's own storage belongs to the vector.
        if (code == 0 && d.data && d.data != page.rec.data)
            V7kFreeCroppedImg(reinterpret_cast<void**>(&d.data), 0, 0, 0);
    };
    CropParam pos{};
    const int rc = V7kGetDocPos2(&page.rec, &scan, V7KCRPPR_MOD_NORMAL, 0, &pos);
    add_position(h, rc, pos);
    h.add(page.bytes.data(), page.bytes.size());  // the page goes back as it came
    if (rc == 0) {
        CropParam g = pos;
        // The first call asks only for the size of the cut, which the buffer for the second call
        // is then made from.
        g.mode |= V7KCRPPR_FLAG_GEOMETRY_ONLY;
        ImageRecord dst{};
        h.add(V7kCropping2(&page.rec, &g, &dst, 0));
        h.add(dst.width);
        h.add(dst.height);
        h.add(dst.bytesPerLine);
        if (dst.width > 0 && dst.height > 0 && dst.bytesPerLine > 0) {
            // Zeroed, so that bytes the cut does not write still hash the same every time.
            std::vector<unsigned char> cut(static_cast<size_t>(dst.bytesPerLine) * dst.height, 0);
            // Starts from the page's record to take over its depth and resolution; the data
            // pointer and the sizes are then replaced by those of the cut.
            ImageRecord mine = page.rec;
            mine.data = cut.data();
            mine.width = dst.width;
            mine.height = dst.height;
            mine.bytesPerLine = dst.bytesPerLine;
            mine.imageSize = dst.bytesPerLine * dst.height;
            CropParam p = pos;
            p.mode |= V7KCRPPR_FLAG_CALLER_BUFFER;
            h.add(V7kCropping2(&page.rec, &p, &mine, 0));
            // The parameter is hashed after the call because the export receives it by pointer and
            // may change it.
            add_position(h, 0, p);
            add_image(h, mine);
        }
        // Each cut starts from a fresh copy of the found position, so flags or changes from the
        // cut before do not carry over.
        CropParam e = pos;
        e.mode = V7KCRPPR_MOD_EXPAND;
        ImageRecord own{};
        own_cut(V7kCropping2(&page.rec, &e, &own, 0), e, own);
    }
    CropParam first{};
    const int r1 = V7kGetDocPos(&page.rec, &scan, 0, &first);
    add_position(h, r1, first);
    if (r1 == 0) {
        // V7kGetDocPos takes no mode argument, unlike V7kGetDocPos2, so the mode is set here
        // before the cut.
        first.mode = V7KCRPPR_MOD_NORMAL;
        ImageRecord dst{};
        own_cut(V7kCropping(&page.rec, &first, &dst, 0), first, dst);
    }
    if (withInfo) {
        int32_t info = 0;
        // Read last, since the word belongs to the most recent call; the order of the calls above
        // is therefore part of the pin.
        V7kGetInfo(&info);
        h.add(info);
    }
    return h.value;
}

// The thread test picks pages from this table by index, so new rows belong at the end; inserting
// one would silently change which pages it runs.
const PageCase kDrawnPages[] = {
    {"A5 200 dpi colour 2.0", layout(180, 250, 148, 210, 200, 200, 24, 2.0), 0, 0, 0, 0xc2744f3f05d8a149ull},
    {"A4 300 dpi colour 1.7", layout(222, 309, 210, 297, 300, 300, 24, 1.7), 0, 0, 0, 0x0b2ae65779f9bb47ull},
    {"A5 300 dpi grey -3", layout(180, 250, 148, 210, 300, 300, 8, -3.0), 0, 0, 0, 0xf4ccf9875c5f24a9ull},
    {"A5 150 dpi colour -1.2", layout(180, 250, 148, 210, 150, 150, 24, -1.2), 0, 0, 0, 0x31cc06a8f79561bcull},
    {"A6 200x100 dpi colour 0.6", layout(130, 170, 105, 148, 200, 100, 24, 0.6), 0, 0, 0, 0xcf91fd77c1b2acf7ull},
    {"A5 200 dpi grey upright", layout(180, 250, 148, 210, 200, 200, 8, 0.0), 0, 0, 0, 0x0d232fc4f9181a97ull},
    {"A6 240 dpi colour 4.5", layout(130, 170, 105, 148, 240, 240, 24, 4.5), 0, 0, 0, 0x7558fa4d7f60e43full},
    {"A5 200 dpi colour 2.0 model 1", layout(180, 250, 148, 210, 200, 200, 24, 2.0), 1, 0, 0,
     0x247db16260b30507ull},
    {"A5 150 dpi colour -1.2 model 7", layout(180, 250, 148, 210, 150, 150, 24, -1.2), 7, 0, 0,
     0x9e61e89b9f203f8cull},
    {"A5 200 dpi colour 1.0 model 9 thick", layout(180, 250, 148, 210, 200, 200, 24, 1.0), 9, 0, 1,
     0x4bf8576a7ca72bb2ull},
    {"A5 200 dpi grey -0.8 model 3", layout(180, 250, 148, 210, 200, 200, 8, -0.8), 3, 0, 0, 0xe7cd639e11a0249aull},
    {"A5 200 dpi colour 2.5 both methods", layout(180, 250, 148, 210, 200, 200, 24, 2.5), 0, 1, 0,
     0x08150298a2c8ec85ull},
    {"A5 300 dpi colour -2.2 both methods", layout(180, 250, 148, 210, 300, 300, 24, -2.2), 0, 1, 0,
     0x388b010d2aaf29d7ull},
};

TEST_F(CropPinTest, PositionsAndCutsOfDrawnPages) {
    for (const PageCase& c : kDrawnPages) {
        // Clearing the state for each page keeps a pin independent of the pages before it, so rows
        // can be run or removed singly.
        crop::g_state = crop::EngineState{};
        EXPECT_EQ(run_page(c, drawn(c)), c.pin) << c.name;
    }
}

// Hosts that run one page road per thread call the module from several threads at once. Four
// threads run different pages at the same time (other models, resolutions and methods, so
// that one call's switches and words differ from the others'), the first calls of the process
// among them (the sine/cosine table not loaded yet): every page must give the bytes it gives
// on one thread. The info word is the module's, the last call's, so it is left out here.
TEST_F(CropPinTest, FourThreadsAtOnceGiveTheOneThreadResults) {
    // Grey at 300 dpi, colour at 150, 200 x 100 and 240 dpi, models 7 (the T3360 path), 9
    // (thick paper), 3, and both methods: thread t runs the pages t and t + 4.
    const size_t picked[] = {2, 3, 4, 6, 8, 9, 10, 11};
    // Eight pages over four threads are two for each, and three rounds make 24 runs in all.
    constexpr size_t kThreads = 4, kRounds = 3;
    std::vector<croppages::DrawnPage> pages;
    std::vector<uint64_t> alone;
    for (size_t k : picked) {
        pages.push_back(drawn(kDrawnPages[k]));
        // The reference comes from a run here and not from the table, whose pins include the info
        // word that these runs leave out.
        alone.push_back(run_page(kDrawnPages[k], pages.back(), false));
    }
    // The runs above have loaded the table; it is dropped so that the threads' first calls meet at
    // loading it.
    crop::FreeSinCosTable();
    // Sized before the threads start and never resized; each thread appends only to its own
    // element, so no lock is needed.
    std::vector<std::vector<uint64_t>> got(kThreads);
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread reports in and then waits until all four have, which makes the first
            // calls overlap instead of following the thread starts.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (size_t round = 0; round < kRounds; ++round)
                for (size_t i = t; i < pages.size(); i += kThreads)
                    got[t].push_back(run_page(kDrawnPages[picked[i]], pages[i], false));
        });
    // All threads have ended before got is read below.
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < kThreads; ++t) {
        size_t n = 0;
        for (size_t round = 0; round < kRounds; ++round)
            for (size_t i = t; i < pages.size(); i += kThreads, ++n) {
                // n counts in the order in which the thread appended, rounds outside and pages
                // inside. The check stops the test before a missing result is read.
                ASSERT_LT(n, got[t].size());
                EXPECT_EQ(got[t][n], alone[i]) << kDrawnPages[picked[i]].name << ", round " << round;
            }
    }
}

// A page-like picture: flat areas, strokes, noise.
std::vector<unsigned char> picture(int w, int h, int b, unsigned seed) {
    // The standard fixes the numbers of mt19937 for a given seed, and they are reduced with %
    // because the results of the library's distributions may differ between implementations.
    std::mt19937 g(seed);
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < b; ++k) {
                // The left fifth is a flat 40 and draws no random number; the rest lies between
                // 200 and 239. The number of draws decides every later byte, so changing this line
                // changes all pictures.
                int v = x < w / 5 ? 40 : 200 + int(g() % 40);
                // Cells 3 pixels wide and 5 high turn dark, 0 to 59, wherever the sum of their
                // indices divides by 7, which gives slanting strokes.
                if ((x / 3 + y / 5) % 7 == 0) v = int(g() % 60);
                p[(static_cast<size_t>(y) * w + x) * b + k] = static_cast<unsigned char>(v);
            }
    return p;
}

TEST_F(CropPinTest, ProfilesOfEveryRowColumnAndChannel) {
    // The sizes include 5 x 5, where only one pixel has a full window, and 4 x 30, which is
    // narrower than the window.
    struct Case {
        int w, h, bpp;
        uint64_t pin;
    } cases[] = {{203, 157, 24, 0xcb830b09a338758full}, {203, 157, 8, 0xbb40bac957bd4523ull},
                 {64, 9, 24, 0x89f1f4c9c3711f77ull},    {5, 5, 24, 0x379885bcd5cc3f3bull},
                 {4, 30, 24, 0x54d6e5a2f6194c53ull},    {31, 4, 8, 0x3ca5a717da0349cbull}};
    // The seed grows with each case, so inserting a case changes the pictures and the hashes of
    // those after it.
    unsigned seed = 3;
    for (const Case& c : cases) {
        const int b = c.bpp == 24 ? 3 : 1;
        std::vector<unsigned char> px = picture(c.w, c.h, b, seed++);
        // Rows padded past the pixels, as a record may have them.
        const int bpl = c.w * b + 5;
        // The padding holds 77, not 0, so a profile that reads past the pixels of a row is likely
        // to change the hash.
        std::vector<unsigned char> padded(static_cast<size_t>(bpl) * c.h, 77);
        for (int y = 0; y < c.h; ++y)
            std::memcpy(padded.data() + static_cast<size_t>(y) * bpl, px.data() + static_cast<size_t>(y) * c.w * b,
                        static_cast<size_t>(c.w) * b);
        ImageRecord im{padded.data(), c.bpp, 0, c.w, c.h, bpl, bpl * c.h, 100, 100, 0, 0, c.w - 1, c.h - 1};
        OutputHash h;
        // One buffer serves rows and columns, so it has the length of the longer side; only the
        // part in use is hashed.
        std::vector<unsigned char> out(static_cast<size_t>(std::max(c.w, c.h)));
        for (int ch = 0; ch < b; ++ch) {
            // Runs one row beyond each end, -1 and c.h, so the handling of positions outside the
            // image is pinned too; the columns do the same.
            for (int r = -1; r <= c.h; ++r) {
                crop::RowProfile(&im, r, ch, out.data());
                h.add(out.data(), static_cast<size_t>(c.w));
            }
            for (int x = -1; x <= c.w; ++x) {
                crop::ColumnProfile(&im, x, ch, out.data());
                h.add(out.data(), static_cast<size_t>(c.h));
            }
        }
        EXPECT_EQ(h.value, c.pin) << c.w << " x " << c.h << " at " << c.bpp;
    }
}

TEST_F(CropPinTest, ReducedPages) {
    // The ratios include 3, 4, 1.5 and 2.67, and unequal ones such as 6 across and 3 down for 600
    // x 300 dpi. One case reduces colour to grey.
    struct Case {
        int w, h, bpp, xres, yres, outBpp, outX, outY;
        uint64_t pin;
    } cases[] = {
        {1000, 777, 24, 300, 300, 24, 100, 100, 0x6fc6e733a711e638ull},
        {1001, 778, 24, 300, 300, 8, 100, 100, 0x0511c9318d74134eull},
        {999, 701, 8, 300, 300, 8, 100, 100, 0x500336186de45eccull},
        {803, 611, 24, 200, 200, 24, 75, 75, 0xb902f7023ecda47eull},
        {805, 613, 24, 150, 150, 24, 100, 100, 0x2aff7012820c7c8aull},
        {1207, 609, 24, 600, 300, 24, 100, 100, 0x68a2d1e1b8efb708ull},
        {1, 1, 24, 300, 300, 24, 100, 100, 0xc6c818d2713aa8dfull},
        {7, 3, 24, 400, 400, 24, 100, 100, 0x614f1c593529ee7full},
        {640, 480, 8, 200, 100, 8, 100, 100, 0x473f0fac81117779ull},
    };
    unsigned seed = 11;
    for (const Case& c : cases) {
        const int b = c.bpp == 24 ? 3 : 1;
        std::vector<unsigned char> px = picture(c.w, c.h, b, seed++);
        ImageRecord src{px.data(), c.bpp, 0, c.w, c.h, c.w * b, c.w * b * c.h, c.xres, c.yres, 0, 0, c.w - 1, c.h - 1};
        ImageRecord out{};
        // The output record is also an input: it states the wanted depth and resolution before the
        // call.
        out.bpp = c.outBpp;
        out.xres = c.outX;
        out.yres = c.outY;
        OutputHash h;
        h.add(crop::GetMiniImg(&src, &out));
        add_image(h, out);
        // These are the fields that add_image leaves out.
        for (int32_t v : {out.reserved, out.xres, out.yres, out.left, out.top, out.right, out.bottom}) h.add(v);
        crop::FreeMiniImg(&out);
        EXPECT_EQ(h.value, c.pin) << c.w << " x " << c.h << " at " << c.xres << " to " << c.outX;
    }
}

// Edge points along the four sides of a turned rectangle, with jitter, gaps and strays.
void rectangle_points(int w, int h, double degrees, unsigned seed, crop::EdgeList& side, crop::EdgeList& tb) {
    // The points depend on the order of the draws: for each step the gap test comes first, then x
    // and y of one side, then of the opposite side.
    std::mt19937 g(seed);
    const double a = degrees * 3.141592654 / 180, c = std::cos(a), s = std::sin(a);
    // Half sizes of 0.4 and 0.42 make a rectangle of 80 by 84 percent of the image, turned about
    // its centre.
    const double cx = w / 2.0, cy = h / 2.0, hw = w * 0.4, hh = h * 0.42;
    // Turns a point given from the centre, then moves each coordinate by -1, 0 or 1 before cutting
    // it to a whole number.
    auto at = [&](double u, double v) {
        const int x = static_cast<int>(cx + u * c - v * s + int(g() % 3) - 1);
        const int y = static_cast<int>(cy + u * s + v * c + int(g() % 3) - 1);
        return std::pair<int, int>(x, y);
    };
    for (double v = -hh; v <= hh; v += h / 60.0) {
        // About one step in nine is left out, on both opposite sides together.
        if (g() % 9 == 0) continue;
        auto l = at(-hw, v), r = at(hw, v);
        side.push_back(crop::EdgePoint{l.first, l.second, crop::kSideLeft, 0});
        side.push_back(crop::EdgePoint{r.first, r.second, crop::kSideRight, 0});
    }
    for (double u = -hw; u <= hw; u += w / 60.0) {
        if (g() % 9 == 0) continue;
        auto t = at(u, -hh), b = at(u, hh);
        tb.push_back(crop::EdgePoint{t.first, t.second, crop::kSideTop, 0});
        tb.push_back(crop::EdgePoint{b.first, b.second, crop::kSideBottom, 0});
    }
    // Twelve strays are marked as top points and may lie up to 20 pixels outside the image.
    for (int k = 0; k < 12; ++k)
        tb.push_back(crop::EdgePoint{int(g() % (w + 40)) - 20, int(g() % (h + 40)) - 20, crop::kSideTop, 0});
}

TEST_F(CropPinTest, LinesOfPointSets) {
    struct Case {
        int w, h;
        double degrees;
        bool fine;
        double scale;
        int receipt;
        uint64_t pin;
    } cases[] = {
        {827, 1170, 1.7, false, 1.0, 0, 0x233c0db4f7b82d0dull},
        {827, 1170, 1.7, true, 3.0, 0, 0x4054ab218adba13dull},
        {600, 800, -3.4, false, 1.0, 0, 0x65d44610c608b110ull},
        {600, 800, -3.4, true, 2.0, 0, 0x5b945765877d3ea2ull},
        {1170, 827, 12.0, false, 1.0, 0, 0x7255bc9d3fdc3a38ull},
        {1170, 827, 44.0, true, 1.5, 1, 0x2c2a489a6b3c79fcull},
        {300, 200, 0.0, false, 1.0, 1, 0xc8fc5be6a3b3c3ddull},
        {300, 200, -0.2, true, 1.0, 0, 0x57a2f25b1e4471f1ull},
        {90, 60, 30.0, false, 1.0, 0, 0x711eeb024e0d5c8aull},
        {2000, 3000, -8.0, true, 1.0, 0, 0x9beb5d06a30b21d0ull},
    };
    unsigned seed = 21;
    for (const Case& c : cases) {
        crop::EdgeList side, tb;
        rectangle_points(c.w, c.h, c.degrees, seed++, side, tb);
        // The state is cleared first and the two words set afterwards; the other way round they
        // would be lost.
        crop::g_state = crop::EngineState{};
        crop::g_state.PeakRhoTol = c.fine ? 50 : 25;
        crop::g_state.ReceiptMode = c.receipt;
        crop::DocLine lines[4]{};
        // Starting values for skew and lines are fixed, so a fit that fails without writing them
        // still gives a repeatable hash.
        double skew = -99;
        OutputHash h;
        // The top and bottom points go in first and the side points second, the reverse of the
        // order in which rectangle_points fills them.
        h.add(crop::GetStraightLine(tb, side, c.fine, lines, &skew, c.scale, std::max(c.w, c.h)));
        for (const crop::DocLine& l : lines) {
            h.add(l.slope);
            h.add(l.intercept);
            h.add(l.vertical);
            h.add(l.x);
        }
        h.add(skew);
        // This word is read from the engine state and not from an argument, so it must be hashed
        // before the next case clears the state.
        h.add(crop::g_state.StrongTopLine);
        EXPECT_EQ(h.value, c.pin) << c.w << " x " << c.h << " at " << c.degrees << (c.fine ? " fine" : " coarse");
    }
}

}  // namespace
