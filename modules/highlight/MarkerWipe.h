// Highlight remover: finds the bands a highlighter pen left on a 24-bit page (on a
// black-and-white copy reduced to 100 dpi) and rewrites them in a copy of the page.
// The steps are plain functions so tests and the benchmark can call them; the library
// exports only RemoveHighlight and RemoveHighlight_free.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ImageRecord.h"

// The filter's image descriptor. Working images are 8-bit with bytes per line = width,
// their pixels a fixed global-heap block (freed by HeapImage).
struct WorkImage {
    unsigned char* data = nullptr;
    int32_t bpp = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    int32_t xres = 0;
    int32_t yres = 0;
};

// An 8-bit working image that owns its pixels.
class HeapImage {
public:
    HeapImage() = default;
    ~HeapImage() { reset(); }
    HeapImage(const HeapImage&) = delete;
    HeapImage& operator=(const HeapImage&) = delete;
    HeapImage(HeapImage&& o) noexcept : img(o.img) { o.img.data = nullptr; }
    HeapImage& operator=(HeapImage&& o) noexcept;
    // width x height bytes, not filled: every step writes each pixel of its image before it
    // reads one. False when the block cannot be allocated.
    bool allocate(int32_t width, int32_t height, int32_t xres, int32_t yres);
    void reset();
    WorkImage img;
};

// Band rectangle, inclusive.
struct BandRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Components of the 0-pixels: labels 1..n per pixel, counts[1..n], boxes[1..n].
struct ComponentTable {
    int32_t n = 0;
    std::unique_ptr<int32_t[]> labels;
    std::unique_ptr<int32_t[]> counts;
    std::unique_ptr<BandRect[]> boxes;
};

// Components of the 0-pixels by runs, numbered as LabelComponents8 numbers them (by their
// first pixel in raster order): the 100-dpi steps need only the boxes, the pixel counts and
// which runs to paint, not a label per pixel.
struct RunComponents {
    struct Run {
        int32_t x0, x1;  // inclusive
    };
    std::vector<Run> runs;
    std::vector<int32_t> rowStart;  // runs of row y: [rowStart[y], rowStart[y + 1])
    std::vector<int32_t> label;     // per run, 1..n
    std::vector<int32_t> counts;    // [1..n]
    std::vector<BandRect> boxes;    // [1..n]
    int32_t n = 0;
    // The labelling's links between runs. A table labelled again keeps its vectors' memory:
    // the steps of one page label into one table rather than grow new ones each time.
    std::vector<int32_t> parent;
};

// Labels the 0-pixels (8-connected) of an unpadded image after setting its outermost rows
// and columns to 255, as LabelComponents8 does, by runs. False when memory runs out.
bool LabelRuns8(unsigned char* image, int32_t width, int32_t height, RunComponents* table);

// Grey of the three channels, weights 0.299, 0.587, 0.114 with c0 as red, truncated exactly:
// floor((299 c0 + 587 c1 + 114 c2) / 1000). With v = 8 a + b, a = 37 c0 + 73 c1 + 14 c2 and
// b = 3 c0 + 3 c1 + 2 c2, floor(v / 8) = a + floor(b / 8) <= 31875, and floor(v / 1000) is
// that divided by 125, taken as the high half of a product with 33555 shifted by 6 (exact
// below 2^15): every step stays in 16 bits, so row loops take sixteen pixels a vector.
inline unsigned char GreyOf(unsigned c0, unsigned c1, unsigned c2) {
    const uint16_t a = static_cast<uint16_t>(37 * c0 + 73 * c1 + 14 * c2);
    const uint16_t b = static_cast<uint16_t>(3 * c0 + 3 * c1 + 2 * c2);
    const uint16_t v = static_cast<uint16_t>(a + (b >> 3));
    return static_cast<unsigned char>(static_cast<uint16_t>((uint32_t(v) * 33555u) >> 16) >> 6);
}

// A pixel of a marker pen's colour: its channels spread over 48 values or more. Black and
// grey ink and paper stay well below that; the light pens (yellow, pink, green, orange) lie
// far above it while their grey is close to the paper's, so the grey page's threshold alone
// puts them on the paper's side. Such pixels are dark in the binary page.
constexpr int kMarkerSpread = 48;
// Grey above which a marker-coloured pixel is a highlighter's ink whatever the page's threshold.
constexpr int kMarkerLight = 160;
inline bool MarkerColoured(const unsigned char* p) {
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi - lo >= kMarkerSpread;
}

// GreyOf of each of `width` 24-bit pixels into `grey`, and MarkerColoured (1 or 0) into
// `markers` unless it is null: the kernel this processor runs, and the plain loop it must
// agree with.
void GreyRow(const unsigned char* source, unsigned char* grey, unsigned char* markers, int32_t width);
void GreyRowPlain(const unsigned char* source, unsigned char* grey, unsigned char* markers, int32_t width);

// Pixels of m millimetres at r dpi, rounded.
int32_t MmToPixels(double mm, int32_t dpi);

int OtsuThreshold256(int32_t width, int32_t height, const unsigned char* bytes);
// Labels the 0-pixels (8-connected) of an unpadded image after setting its outermost rows
// and columns to 255. False when a table cannot be allocated.
bool LabelComponents8(unsigned char* image, int32_t width, int32_t height, ComponentTable* table);

// Grey page and its Otsu binary page (255 where grey > T and the pixel is not of a marker's
// colour) at full resolution. 0, or -1.
int BinaryPage(const WorkImage& source, HeapImage* binary);

// Nearest-neighbour copy of `in` at width x height: source column trunc(x / sx), row
// trunc(y / sy); resolutions 100. False when the block cannot be allocated.
bool ResizeNearest(const WorkImage& in, int32_t width, int32_t height, double sx, double sy, HeapImage* out);

// 3 x 3 maximum / minimum into a new image, outermost rows and columns 255. -1, -3 (image
// 2 pixels wide or high or smaller), or 0.
int Max3x3(const WorkImage& in, HeapImage* out);
int Min3x3(const WorkImage& in, HeapImage* out);

// Whether box j joins the chain with first member A and last member B along x (or y);
// updates A or B when it does.
bool BandsRelated(const BandRect& j, BandRect* A, BandRect* B, int32_t gap, bool alongY);
// Chaining of component boxes into bands (both passes and the final size filter).
std::vector<BandRect> ChainBands(std::vector<BandRect> boxes, uint32_t flags);

// Detection: the full-resolution binary page, the factors to 100 dpi and the bands there.
int FindMarkerBands(const WorkImage& source, uint32_t flags, HeapImage* binary, double* sx, double* sy,
                    std::vector<BandRect>* bands);

// The factors to 100 dpi and the reduced page's size: FILTER_PRIMITIVE when it would be 2
// pixels wide or high or smaller, FILTER_NO_MEMORY when it cannot be addressed.
int ReductionTo100Dpi(const WorkImage& source, double* sx, double* sy, int32_t* w1, int32_t* h1);
// The detection's steps on the 100-dpi binary page (taken over and consumed).
int BandsOfReducedPage(HeapImage* reduced, uint32_t flags, std::vector<BandRect>* bands);
// One pass over the page for the whole call: copies the source's rows into `dest` (its
// layout), takes the Otsu threshold of the grey page and gives the 100-dpi binary page that
// ResizeNearest would sample from BinaryPage's page, without the full-resolution page.
int CopyWithReducedBinary(const WorkImage& source, unsigned char* dest, double sx, double sy, int32_t w1, int32_t h1,
                          HeapImage* reduced, int* threshold);
// The binary page's pixels inside the box (255 where grey > threshold), as an image of the
// box's size.
int BinaryOfBox(const WorkImage& source, const BandRect& box, int threshold, HeapImage* out);

// Whether a band is a marker's stroke, for the bands that its marker-coloured pixels made:
// -1 when less than 30 % of the band's pixels are of a marker's colour and light (above the
// page's grey threshold, or above kMarkerLight when that is lower) (the light-region check decides, as for bands of grey and black ink); else
// 1 when no table rules hold the band and 0 when rules hold it on three sides or four (a
// coloured cell, or a row of them).
int MarkerBand(const WorkImage& source, const BandRect& band, int threshold);

// Light-region check of a band (full-resolution coordinates) on the binary page.
bool BandHasLightRegion(const WorkImage& binary, const BandRect& band, int32_t xres);

// Rewrites the bands of `source` (24-bit) into `dest` (a copy of it with the same layout):
// a band flagged in `markers` as a marker's stroke loses its pen and keeps its print, any
// other band turns over.
void RewriteBands(const WorkImage& source, const WorkImage& binary, const std::vector<BandRect>& bands,
                  const std::vector<bool>& markers, uint32_t flags, unsigned char* dest);

// The whole call: -2 for a null source, a source not of 24 bits, a null destination (in that
// order), a resolution not above 0 or a record that cannot hold its pixels; the destination
// record is written only on success.
int RemoveHighlightRun(const ImageRecord* source, ImageRecord* destination, uint32_t flags);
