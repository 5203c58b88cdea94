// Skew, deskew, resizing, reduction, quarter turns and colour drop-out of the image class
// library on a generated A4 page at 300 dpi (2480 x 3508; 1, 8 and 24 bits; text lines
// skewed by a known angle), each beside OpenCV and Leptonica doing the same work in the same
// run; resizing and drop-out also on small images of 32 to 512 pixels a side. The argument
// of the threaded cases is the number of workers (ImpMultiSupport::SetMaxThread,
// cv::setNumThreads); the other cases run on one thread.
// Every library makes a new result image per call, as the image class library does.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ImpImage.h"
#include "ImpUtil.h"

#include "text_page.h"

namespace {

// Builds one synthetic page in matching forms for the libraries under test and times their calls
// on it with Google Benchmark. The page and the small noise images sit in function-local statics,
// so they are built once and shared by the cases. A transform case makes its result inside the
// timed loop and releases it there, so allocation and freeing are part of the figure. Worker
// counts and other preparation come before the loop. main sets up malloc and builds the page
// before it starts the registered cases.
const LONG kW = 2480, kH = 3508;
const double kSkewDegrees = 1.5;
const double kPi = 3.14159265358979323846;

// The text page drawn sheared so that the lines go down by tan(1.5 degrees) per pixel to the right.
void draw_text_page(CImpImage& im) {
    // The slope is tan(1.5 degrees), about 0.0262, so a text line drops by about 65 pixels over
    // the 2480 pixels of the page width.
    benchpage::draw_text_page(im, kW, kH, std::tan(kSkewDegrees * kPi / 180), 250);
}

// Pixels are packed with the leftmost in the highest bit: x = 10 is read from byte 1, shifted down
// by 5. Neither x nor y is checked, so both must lie inside the image.
inline int bit_of(const CImpImage& im, LONG x, LONG y) { return (im.lp(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// Holds the same pixels for the three libraries. The cv::Mat and PIX copies are filled from the
// values written to the CImpImage ones, so a difference in time does not come from different
// input. The struct owns its two PIX pointers and frees them in the destructor; a copied Page
// would free them twice, so pass it by reference.
struct Page {
    CImpImage bits, grey, colour;
    cv::Mat greyMat, colourMat;
    PIX* pix1;
    PIX* pix8;

    Page() : bits(kW, kH, 300, 300, 1), grey(kW, kH, 300, 300, 8), colour(kW, kH, 300, 300, 24) {
        // The bilevel page must be drawn first, because the loop below takes ink or paper for the
        // other images from its bits.
        draw_text_page(bits);
        // The fixed seed gives the same noise in every run, which keeps results comparable between
        // runs.
        std::mt19937 gen(7);
        greyMat = cv::Mat(kH, kW, CV_8UC1);
        colourMat = cv::Mat(kH, kW, CV_8UC3);
        pix1 = pixCreate(kW, kH, 1);
        pix8 = pixCreate(kW, kH, 8);
        // Leptonica stores rows as 32-bit words, so a row starts at y * wpl words. The SET_DATA
        // macros take care of the byte order inside a word; plain byte indexing would swap pixels
        // on a little-endian machine.
        l_uint32* d1 = pixGetData(pix1);
        l_uint32* d8 = pixGetData(pix8);
        const int wpl1 = pixGetWpl(pix1), wpl8 = pixGetWpl(pix8);
        for (LONG y = 0; y < kH; y++) {
            BYTE* g = grey.lp(y);
            BYTE* c = colour.lp(y);
            for (LONG x = 0; x < kW; x++) {
                const bool ink = bit_of(bits, x, y);
                // One draw of 0 to 19 serves the grey value and all three colour channels of a
                // pixel. The largest sum is 230 + 19 = 249, so no value wraps in a BYTE.
                const unsigned noise = gen() % 20;
                g[x] = (BYTE)(ink ? 30 + noise : 220 + noise);
                // Dark blue ink on a cream paper.
                c[3 * x] = (BYTE)(ink ? 20 + noise : 230 + noise);
                // Channels are stored red first, so the ink's 110 in the third byte is blue. The
                // Mat keeps this order too, which is why the grey conversions below use
                // COLOR_RGB2GRAY and not OpenCV's usual BGR code.
                c[3 * x + 1] = (BYTE)(ink ? 30 + noise : 225 + noise);
                c[3 * x + 2] = (BYTE)(ink ? 110 + noise : 205 + noise);
                greyMat.at<uint8_t>(y, x) = g[x];
                colourMat.at<cv::Vec3b>(y, x) = cv::Vec3b(c[3 * x], c[3 * x + 1], c[3 * x + 2]);
                SET_DATA_BYTE(d8 + y * wpl8, x, g[x]);
                // pixCreate clears the image, so paper pixels need no write.
                if (ink) SET_DATA_BIT(d1 + y * wpl1, x);
            }
        }
    }
    ~Page() {
        pixDestroy(&pix1);
        pixDestroy(&pix8);
    }
};

// Built on the first call, which main makes before the benchmarks run; otherwise the first case to
// use the page would pay for building it.
Page& page() {
    static Page p;
    return p;
}

// Gives both libraries the same worker count, taken from the first benchmark argument.
// cv::setNumThreads acts on the whole process and stays in force after the case ends.
void workers(benchmark::State& st) {
    const int n = (int)st.range(0);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}

void one_thread() {
    ImpMultiSupport::SetMaxThread(1);
    cv::setNumThreads(1);
}

// ---- Skew: both estimates are reported as counters (degrees).
void BM_Skew_Ours(benchmark::State& st) {
    // Undoes a worker count that an earlier threaded case may have set.
    one_thread();
    double skew = 0;
    for (auto _ : st) {
        page().bits.getSkew(&skew);
        benchmark::DoNotOptimize(skew);
    }
    // The counter shows the estimate of the last iteration, next to the angle the page was drawn
    // with, so that speed can be judged together with accuracy.
    st.counters["deg"] = skew;
    st.counters["true"] = kSkewDegrees;
}
void BM_Skew_Leptonica(benchmark::State& st) {
    l_float32 angle = 0, conf = 0;
    for (auto _ : st) {
        pixFindSkew(page().pix1, &angle, &conf);
        benchmark::DoNotOptimize(angle);
    }
    st.counters["deg"] = angle;
    st.counters["true"] = kSkewDegrees;
}

// ---- Deskew by the known angle.
const double kAngle = kSkewDegrees * kPi / 180;

void BM_DeskewGrey_Ours(benchmark::State& st) {
    one_thread();
    for (auto _ : st) {
        // deskew works on the object itself, so each iteration starts from a new one; a shared
        // object would be turned further on every pass.
        CImpImage im(page().grey);
        im.deskew(kAngle);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_DeskewGrey_OpenCV(benchmark::State& st) {
    one_thread();
    // getRotationMatrix2D takes degrees, unlike the calls that use kAngle in radians, and a
    // positive angle turns counterclockwise, which lifts lines that fall to the right. The matrix
    // is made outside the loop and is not timed.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2, kH / 2), kSkewDegrees, 1.0);
    for (auto _ : st) {
        cv::Mat out;
        // The output keeps the size of the page, so corners turned past the edge are cut off, and
        // the areas left uncovered are filled with white (255).
        cv::warpAffine(page().greyMat, out, m, page().greyMat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_DeskewBits_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        im.deskew(kAngle, 1.0, 0);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_DeskewBits_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // pixRotate takes radians and counts clockwise as positive, hence the minus sign for the
        // same turn as OpenCV's. The two zeros for width and height keep the page size instead of
        // enlarging the result.
        PIX* p = pixRotate(page().pix1, (l_float32)-kAngle, L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}

// ---- Resizing
// Small images (the side is the first argument, the workers the second): noise in grey and
// colour, made once per side outside the timing.
struct SmallPage {
    CImpImage grey, colour;
    cv::Mat greyMat, colourMat;
    explicit SmallPage(LONG side) : grey(side, side, 300, 300, 8), colour(side, side, 300, 300, 24) {
        // Seeding with the side gives each size its own noise, the same in every run.
        std::mt19937 gen((unsigned)side);
        greyMat = cv::Mat(side, side, CV_8UC1);
        colourMat = cv::Mat(side, side, CV_8UC3);
        for (LONG y = 0; y < side; y++)
            for (LONG x = 0; x < side; x++) {
                // The assignment runs from right to left: one random byte goes into the Mat and
                // then into the CImpImage, so both hold the same pixel.
                grey.lp(y)[x] = greyMat.at<uint8_t>(y, x) = (BYTE)gen();
                for (int c = 0; c < 3; c++) colour.lp(y)[3 * x + c] = colourMat.at<cv::Vec3b>(y, x)[c] = (BYTE)gen();
            }
    }
};
// Elements of a std::map do not move when others are added, so a reference handed out earlier
// stays valid as new sizes are made. Callers fetch the image before their timed loop, which keeps
// its creation out of the figure.
const SmallPage& small_page(LONG side) {
    static std::map<LONG, SmallPage> pages;
    auto it = pages.find(side);
    if (it == pages.end()) it = pages.emplace(side, SmallPage(side)).first;
    return it->second;
}
void small_workers(benchmark::State& st) {
    // The workers are argument 1 here, since argument 0 is the side; workers() would take the side
    // for a thread count.
    const int n = (int)st.range(1);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}

void BM_HalfGreySmall_Ours(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        CImpImage im(p.grey);
        im.Resize(p.grey.width / 2, p.grey.height / 2);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_HalfGreySmall_OpenCV(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        cv::Mat out;
        // At a factor of exactly 2, INTER_AREA averages blocks of 2 x 2 pixels.
        cv::resize(p.greyMat, out, cv::Size(p.greyMat.cols / 2, p.greyMat.rows / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_To200dpiColourSmall_Ours(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        CImpImage im(p.colour);
        // Multiplying before dividing matters in integers: 32 * 2 / 3 is 21, while 32 * (2 / 3)
        // would be 0.
        im.Resize(p.colour.width * 2 / 3, p.colour.height * 2 / 3);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_To200dpiColourSmall_OpenCV(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        cv::Mat out;
        cv::resize(p.colourMat, out, cv::Size(p.colourMat.cols * 2 / 3, p.colourMat.rows * 2 / 3), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_DropoutGreySmall_Ours(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        CImpImage im(p.colour);
        im.Dropout(0);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_DropoutGreySmall_OpenCV(benchmark::State& st) {
    small_workers(st);
    const SmallPage& p = small_page((LONG)st.range(0));
    for (auto _ : st) {
        cv::Mat out;
        cv::cvtColor(p.colourMat, out, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_HalfGrey_Ours(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        CImpImage im(page().grey);
        im.Resize(kW / 2, kH / 2);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_HalfGrey_OpenCV(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        cv::Mat out;
        cv::resize(page().greyMat, out, cv::Size(kW / 2, kH / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_HalfGrey_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // This Leptonica call has the factor 2 built in and averages areas, so it needs no target
        // size to match the other two.
        PIX* p = pixScaleAreaMap2(page().pix8);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}

// From 300 to 200 dpi is a factor of 2/3; the division rounds down, giving 1653 x 2338.
const LONG kW200 = kW * 2 / 3, kH200 = kH * 2 / 3;
void BM_To200dpiColour_Ours(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        CImpImage im(page().colour);
        im.Resize(kW200, kH200);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_To200dpiColour_OpenCV(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        cv::Mat out;
        cv::resize(page().colourMat, out, cv::Size(kW200, kH200), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_MagnifyBits_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        im.Magnify(2);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_MagnifyBits_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // Each pixel becomes a 2 x 2 block, so the result measures 4960 x 7016.
        PIX* p = pixExpandReplicate(page().pix1, 2);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}

// ---- Reduction of 1-bit pages by OR of the block
void BM_Reduce2Bits_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        im.Reduce(2, 0, 0);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_Reduce2Bits_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // Rank level 1 sets a result pixel if at least one of its four source pixels is set, which
        // is an OR. A level of 0 ends the cascade, so one halving is done here.
        PIX* p = pixReduceRankBinaryCascade(page().pix1, 1, 0, 0, 0);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}
void BM_Reduce4Bits_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        im.Reduce(4, 0, 0);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_Reduce4Bits_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // Two stages of level 1 reduce by 4 to 620 x 877; an OR of ORs equals the OR over the
        // whole 4 x 4 block.
        PIX* p = pixReduceRankBinaryCascade(page().pix1, 1, 1, 0, 0);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}

// ---- A quarter turn clockwise
void BM_RotateBits_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        im.Rotate(1);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_RotateBits_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // Direction 1 is clockwise for Leptonica, the same turn as ROTATE_90_CLOCKWISE; the result
        // is 3508 x 2480.
        PIX* p = pixRotate90(page().pix1, 1);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}
void BM_RotateGrey_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().grey);
        im.Rotate(1);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_RotateGrey_OpenCV(benchmark::State& st) {
    one_thread();
    for (auto _ : st) {
        cv::Mat out;
        cv::rotate(page().greyMat, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_RotateGrey_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        PIX* p = pixRotate90(page().pix8, 1);
        benchmark::DoNotOptimize(p);
        pixDestroy(&p);
    }
}
void BM_RotateColour_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage im(page().colour);
        im.Rotate(1);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_RotateColour_OpenCV(benchmark::State& st) {
    one_thread();
    for (auto _ : st) {
        cv::Mat out;
        cv::rotate(page().colourMat, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
}

// ---- Colour drop-out to the luminance
void BM_DropoutGrey_Ours(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        CImpImage im(page().colour);
        im.Dropout(0);
        benchmark::DoNotOptimize(im.img);
    }
}
void BM_DropoutGrey_OpenCV(benchmark::State& st) {
    workers(st);
    for (auto _ : st) {
        cv::Mat out;
        cv::cvtColor(page().colourMat, out, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

#define SINGLE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)
// Real time is used because the default, the CPU time of the main thread, would miss work done in
// other threads and make four workers look too fast.
#define THREADED(fn) BENCHMARK(fn)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)
// The product of five sides and two worker counts gives ten runs per function. The order of the
// lists must match range(0) and range(1) in the functions.
#define SMALL(fn)                                                                          \
    BENCHMARK(fn)->ArgNames({"side", "workers"})->ArgsProduct({{32, 64, 128, 256, 512}, {1, 4}}) \
        ->UseRealTime()->Unit(benchmark::kMicrosecond)

// Registration happens during static initialisation, before main; cases for the same work stand
// together so that their results appear side by side.
SINGLE(BM_Skew_Ours);
SINGLE(BM_Skew_Leptonica);
SINGLE(BM_DeskewGrey_Ours);
SINGLE(BM_DeskewGrey_OpenCV);
SINGLE(BM_DeskewBits_Ours);
SINGLE(BM_DeskewBits_Leptonica);
THREADED(BM_HalfGrey_Ours);
THREADED(BM_HalfGrey_OpenCV);
SINGLE(BM_HalfGrey_Leptonica);
THREADED(BM_To200dpiColour_Ours);
THREADED(BM_To200dpiColour_OpenCV);
SMALL(BM_HalfGreySmall_Ours);
SMALL(BM_HalfGreySmall_OpenCV);
SMALL(BM_To200dpiColourSmall_Ours);
SMALL(BM_To200dpiColourSmall_OpenCV);
SINGLE(BM_MagnifyBits_Ours);
SINGLE(BM_MagnifyBits_Leptonica);
SINGLE(BM_Reduce2Bits_Ours);
SINGLE(BM_Reduce2Bits_Leptonica);
SINGLE(BM_Reduce4Bits_Ours);
SINGLE(BM_Reduce4Bits_Leptonica);
SINGLE(BM_RotateBits_Ours);
SINGLE(BM_RotateBits_Leptonica);
SINGLE(BM_RotateGrey_Ours);
SINGLE(BM_RotateGrey_OpenCV);
SINGLE(BM_RotateGrey_Leptonica);
SINGLE(BM_RotateColour_Ours);
SINGLE(BM_RotateColour_OpenCV);
THREADED(BM_DropoutGrey_Ours);
THREADED(BM_DropoutGrey_OpenCV);
SMALL(BM_DropoutGreySmall_Ours);
SMALL(BM_DropoutGreySmall_OpenCV);

// Written out instead of BENCHMARK_MAIN so that the malloc settings and the page come before the
// first case.
int main(int argc, char** argv) {
    // Page faults on fresh memory cost more than most of these operations on the virtual
    // machines this runs on, and whether a block of some megabytes comes fresh depends on
    // what ran before. Freed blocks are kept for reuse, for every library alike.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The mmap limit of 32 MiB above lies over the 24-bit page of 2480 * 3508 * 3 = 26,099,520
    // bytes, so even that comes from the heap. This second limit stops free from handing the top
    // of the heap back to the system until 512 MiB lie unused there.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    page();  // the page is made once, outside every timing
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv; anything left over is reported and ends
    // the program before any case runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
