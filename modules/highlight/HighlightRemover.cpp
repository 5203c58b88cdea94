// Checking the detected bands at full resolution and rewriting them in a copy of the page.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "FilterKernel.h"
#include "MarkerWipe.h"
#include "OutputStore.h"
#include "win32/memory.h"

namespace {

struct ColourRange {
    unsigned char lo[3];
    unsigned char hi[3];
};
static_assert(sizeof(ColourRange) == 6, "ColourRange is three lower bounds then three upper bounds");

inline bool in_range(const unsigned char* p, const ColourRange& r) {
    return p[0] >= r.lo[0] && p[0] <= r.hi[0] && p[1] >= r.lo[1] && p[1] <= r.hi[1] && p[2] >= r.lo[2] &&
           p[2] <= r.hi[2];
}

// The range of 65 values around m, moved inside 0..255 as a whole.
void widen(int m, unsigned char* lo, unsigned char* hi) {
    int l = m - 32, h = m + 32;
    if (m < 32) l = 0, h = 64;
    else if (m + 32 > 255) l = 191, h = 255;
    *lo = static_cast<unsigned char>(l);
    *hi = static_cast<unsigned char>(h);
}

int mode_of(const int64_t* hist) {
    int m = 0;
    for (int v = 1; v < 256; ++v)
        if (hist[v] > hist[m]) m = v;
    return m;
}

// Most frequent value of each channel over the band's dark pixels, widened to 65 values.
// The binary image's pixel (0, 0) is the page's (ox, oy).
ColourRange pen_colour(const WorkImage& src, const WorkImage& binary, int32_t ox, int32_t oy, const BandRect& b) {
    int64_t hist[3][256] = {};
    for (int32_t y = b.top; y <= b.bottom; ++y) {
        const unsigned char* s = src.data + int64_t(y) * src.bytesPerLine;
        const unsigned char* k = binary.data + int64_t(y - oy) * binary.bytesPerLine;
        for (int32_t x = b.left; x <= b.right; ++x) {
            if (k[x - ox] != 0) continue;
            ++hist[0][s[3 * x]];
            ++hist[1][s[3 * x + 1]];
            ++hist[2][s[3 * x + 2]];
        }
    }
    ColourRange r;
    for (int c = 0; c < 3; ++c) widen(mode_of(hist[c]), &r.lo[c], &r.hi[c]);
    return r;
}

// The next pen of a marker's band among the pixels flagged in `open` (the band's dark,
// marker-coloured pixels that no earlier pen holds, row by row): their most frequent colour (a
// cube of 16 values a side first, so that the channels of different pens do not mix, then each
// channel's most frequent value within it), widened as above. The pixels the new range holds
// are counted in `held`, boxed in `box` and no longer flagged.
ColourRange next_pen(const WorkImage& src, const BandRect& b, std::vector<unsigned char>& open, int64_t* held,
                     BandRect* box) {
    const int32_t bw = b.right - b.left + 1;
    auto each = [&](int32_t step, auto&& f) {
        for (int32_t y = b.top; y <= b.bottom; y += step) {
            const unsigned char* s = src.data + int64_t(y) * src.bytesPerLine + 3 * int64_t(b.left);
            unsigned char* o = open.data() + int64_t(y - b.top) * bw;
            int32_t x = 0;
            // Most of a row is closed: eight flags at a time are passed over.
            for (; x + 8 <= bw; x += 8) {
                uint64_t w;
                std::memcpy(&w, o + x, 8);
                if (!w) continue;
                for (int32_t i = x; i < x + 8; ++i)
                    if (o[i]) f(s + 3 * i, o[i], b.left + i, y);
            }
            for (; x < bw; ++x)
                if (o[x]) f(s + 3 * x, o[x], b.left + x, y);
        }
    };
    auto cube_of = [](const unsigned char* p) { return (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4; };
    std::vector<int64_t> cubes(4096, 0);
    // The colour from every other row: a pen's stroke spans many.
    each(2, [&](const unsigned char* p, unsigned char&, int32_t, int32_t) { ++cubes[size_t(cube_of(p))]; });
    const int cube = int(std::max_element(cubes.begin(), cubes.end()) - cubes.begin());
    int64_t hist[3][256] = {};
    each(2, [&](const unsigned char* p, unsigned char&, int32_t, int32_t) {
        if (cube_of(p) != cube) return;
        ++hist[0][p[0]];
        ++hist[1][p[1]];
        ++hist[2][p[2]];
    });
    ColourRange r;
    for (int c = 0; c < 3; ++c) widen(mode_of(hist[c]), &r.lo[c], &r.hi[c]);
    *held = 0;
    *box = BandRect{b.right, b.bottom, b.left, b.top};
    each(1, [&](const unsigned char* p, unsigned char& o, int32_t x, int32_t y) {
        if (!in_range(p, r)) return;
        ++*held;
        o = 0;
        box->left = std::min(box->left, x), box->right = std::max(box->right, x);
        box->top = std::min(box->top, y), box->bottom = std::max(box->bottom, y);
    });
    return r;
}

const unsigned char* pixel(const WorkImage& src, int32_t x, int32_t y) {
    return src.data + int64_t(y) * src.bytesPerLine + 3 * int64_t(x);
}

// A band held by rules on three sides or four is a table's coloured cell (or a row of
// them), not a pen's stroke: a side is ruled when one line near it, from 8 pixels outside
// the band to 3 inside, is dark and achromatic over 80 % of the band's length.
bool ruled_cell(const WorkImage& src, const BandRect& b) {
    auto dark = [&](int32_t x, int32_t y) {
        const unsigned char* p = pixel(src, x, y);
        return GreyOf(p[0], p[1], p[2]) < 128 && !MarkerColoured(p);
    };
    auto ruled_row = [&](int32_t from, int32_t to) {
        for (int32_t y = std::max(from, int32_t(0)); y <= std::min(to, src.height - 1); ++y) {
            int64_t n = 0;
            for (int32_t x = b.left; x <= b.right; ++x) n += dark(x, y);
            if (n * 10 >= int64_t(b.right - b.left + 1) * 8) return true;
        }
        return false;
    };
    auto ruled_column = [&](int32_t from, int32_t to) {
        for (int32_t x = std::max(from, int32_t(0)); x <= std::min(to, src.width - 1); ++x) {
            int64_t n = 0;
            for (int32_t y = b.top; y <= b.bottom; ++y) n += dark(x, y);
            if (n * 10 >= int64_t(b.bottom - b.top + 1) * 8) return true;
        }
        return false;
    };
    // Or the band lies within a larger coloured area (a fill's piece between its words): the
    // lines 8 pixels outside it are of a marker's colour over half their length on three
    // sides or four.
    auto coloured_row = [&](int32_t y) {
        if (y < 0 || y >= src.height) return false;
        int64_t n = 0;
        for (int32_t x = b.left; x <= b.right; ++x) n += MarkerColoured(pixel(src, x, y));
        return n * 2 >= int64_t(b.right - b.left + 1);
    };
    auto coloured_column = [&](int32_t x) {
        if (x < 0 || x >= src.width) return false;
        int64_t n = 0;
        for (int32_t y = b.top; y <= b.bottom; ++y) n += MarkerColoured(pixel(src, x, y));
        return n * 2 >= int64_t(b.bottom - b.top + 1);
    };
    if (coloured_row(b.top - 8) + coloured_row(b.bottom + 8) + coloured_column(b.left - 8) +
            coloured_column(b.right + 8) >= 3)
        return true;
    const int sides = ruled_row(b.top - 8, b.top + 3) + ruled_row(b.bottom - 3, b.bottom + 8) +
                      ruled_column(b.left - 8, b.left + 3) + ruled_column(b.right - 3, b.right + 8);
    return sides >= 3;
}



// Otsu threshold of the inverted grey between the first and last in-range pixel of each column.
int band_threshold(const WorkImage& src, const BandRect& b, const ColourRange& r) {
    std::vector<unsigned char> samples;
    try {
        for (int32_t x = b.left + 3; x <= b.right - 3; ++x) {
            int32_t first = -1, last = -1;
            for (int32_t y = b.top; y <= b.bottom && first < 0; ++y)
                if (in_range(pixel(src, x, y), r)) first = y;
            if (first < 0) continue;
            for (int32_t y = b.bottom; y >= b.top && last < 0; --y)
                if (in_range(pixel(src, x, y), r)) last = y;
            const int32_t start = first + 3, end = last - 3;
            for (int32_t y = start; start < end && y <= end; ++y) {
                const unsigned char* p = pixel(src, x, y);
                samples.push_back(GreyOf(255 - p[0], 255 - p[1], 255 - p[2]));
            }
        }
    } catch (const std::bad_alloc&) {
        return 128;
    }
    if (samples.empty()) return 128;
    const int32_t q = static_cast<int32_t>(std::sqrt(double(samples.size())));
    return OtsuThreshold256(q, q, samples.data());
}

// A pixel matches strictly, or tolerantly on a line away from the page's edge: bright
// enough and framed on its row by strict matches at the same distance. Pixels beyond the
// row's ends never match.
bool matches(const WorkImage& src, int32_t x, int32_t y, const ColourRange& r, bool tolerant) {
    const unsigned char* p = pixel(src, x, y);
    if (in_range(p, r)) return true;
    if (!tolerant || int(p[0]) + p[1] + p[2] < int(r.lo[0]) + r.lo[1] + r.lo[2]) return false;
    for (int d = 1; d <= 5; ++d) {
        if (x - d < 0 || x + d >= src.width) break;
        if (in_range(pixel(src, x - d, y), r) && in_range(pixel(src, x + d, y), r)) return true;
    }
    return false;
}

// The strict matches (1 or 0) of n pixels.
FILTER_ROW_KERNEL void in_range_row(const unsigned char* __restrict p, const ColourRange& r, unsigned char* __restrict m,
                                    int32_t n) {
    const ColourRange c = r;
    for (int32_t x = 0; x < n; ++x) {
        const unsigned char a = p[3 * x], b = p[3 * x + 1], d = p[3 * x + 2];
        m[x] = static_cast<unsigned char>((a >= c.lo[0]) & (a <= c.hi[0]) & (b >= c.lo[1]) & (b <= c.hi[1]) &
                                          (d >= c.lo[2]) & (d <= c.hi[2]));
    }
}

// 1 where a pixel's channels sum to `floor` or more: bright enough to match tolerantly.
FILTER_ROW_KERNEL void bright_row(const unsigned char* __restrict p, int floor, unsigned char* __restrict m, int32_t n) {
    for (int32_t x = 0; x < n; ++x) m[x] = static_cast<unsigned char>(int(p[3 * x]) + p[3 * x + 1] + p[3 * x + 2] >= floor);
}

// matches() of n pixels from their strict matches `in` (read from in[-5] to in[n + 4]).
FILTER_ROW_KERNEL void match_row(const unsigned char* __restrict in, const unsigned char* __restrict bright, bool tolerant,
                                 unsigned char* __restrict m, int32_t n) {
    const unsigned char tol = tolerant ? 1 : 0;
    for (int32_t x = 0; x < n; ++x) {
        const unsigned char framed = static_cast<unsigned char>((in[x - 1] & in[x + 1]) | (in[x - 2] & in[x + 2]) |
                                                                (in[x - 3] & in[x + 3]) | (in[x - 4] & in[x + 4]) |
                                                                (in[x - 5] & in[x + 5]));
        m[x] = static_cast<unsigned char>(in[x] | (tol & bright[x] & framed));
    }
}

// A band of light print on a dark ground turns over: dark print on a grey ground.
void rewrite(unsigned char* d, int t) {
    d[0] = 255 - d[0];
    d[1] = 255 - d[1];
    d[2] = 255 - d[2];
    if (GreyOf(d[0], d[1], d[2]) >= t) d[0] = d[1] = d[2] = 192;
}

// A marker's stroke lies light over dark print: turned over, the print would come out light
// on a dark ground. The pen's pixels (lighter than the band's threshold) become paper and the
// print stays as it is.
void unmark(unsigned char* d, int t) {
    if (GreyOf(255 - d[0], 255 - d[1], 255 - d[2]) < t) d[0] = d[1] = d[2] = 255;
}

// The pixels of n that are of a marker's colour and lighter than the threshold, in a loop
// that vectorises.
FILTER_ROW_KERNEL int32_t owed_pixels(const unsigned char* __restrict p, int32_t n, int threshold) {
    int32_t owed = 0;
    for (int32_t x = 0; x < n; ++x) {
        const unsigned char a = p[3 * x], b = p[3 * x + 1], c = p[3 * x + 2];
        const unsigned char hi = std::max(std::max(a, b), c), lo = std::min(std::min(a, b), c);
        owed += (hi - lo >= kMarkerSpread) & (int(GreyOf(a, b, c)) > threshold);
    }
    return owed;
}

}  // namespace

int MarkerBand(const WorkImage& source, const BandRect& band, int threshold) {
    // Highlighter inks are light; a blurred page at a low resolution can lift the page's
    // threshold above the lighter pens' grey, and no pen would count.
    const int light = std::min(threshold, kMarkerLight);
    int64_t owed = 0;
    for (int32_t y = band.top; y <= band.bottom; ++y)
        owed += owed_pixels(pixel(source, band.left, y), band.right - band.left + 1, light);
    const int64_t area = int64_t(band.right - band.left + 1) * (band.bottom - band.top + 1);
    if (owed * 10 < area * 3) return -1;
    return ruled_cell(source, band) ? 0 : 1;
}

bool BandHasLightRegion(const WorkImage& binary, const BandRect& band, int32_t xres) {
    const int32_t bw = band.right - band.left + 1, bh = band.bottom - band.top + 1;
    if (bw <= 0 || bh <= 0) return false;
    const int32_t W = bw + 4, H = bh + 4;
    HeapImage buf;
    if (!buf.allocate(W, H, 0, 0)) return false;
    std::memset(buf.img.data, 255, size_t(W) * H);
    for (int32_t y = 0; y < bh; ++y) {
        const unsigned char* s = binary.data + int64_t(band.top + y) * binary.bytesPerLine + band.left;
        unsigned char* o = buf.img.data + int64_t(y + 2) * W + 2;
        for (int32_t x = 0; x < bw; ++x) o[x] = 255 - s[x];
    }
    ComponentTable t;
    if (!LabelComponents8(buf.img.data, W, H, &t)) return false;
    const int32_t n = t.n;
    if (n == 0 || (n >= 100 && double(n) / (double(W) * H) >= 0.001)) return false;
    // Components reaching into a 5 x 5 corner window of the band.
    std::vector<char> corner(size_t(n) + 1, 0);
    const int32_t xs[2] = {2, std::max(2, W - 7)}, ys[2] = {2, std::max(2, H - 7)};
    for (int32_t cy : ys)
        for (int32_t cx : xs)
            for (int32_t y = cy; y < std::min(cy + 5, H - 2); ++y)
                for (int32_t x = cx; x < std::min(cx + 5, W - 2); ++x) corner[size_t(t.labels[int64_t(y) * W + x])] = 1;
    const int32_t s = MmToPixels(1.4, xres);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t cw = t.boxes[i].right - t.boxes[i].left + 1, ch = t.boxes[i].bottom - t.boxes[i].top + 1;
        if (cw < s || ch < s) continue;
        const bool shape = H < W ? (cw < W / 2 || ch >= H / 4) : (cw >= W / 4 || ch < H / 2);
        if (shape && !corner[size_t(i)]) return true;
    }
    return false;
}

namespace {

// Rewrites one band of `source` into `dest` with the band's pen colour range.
void rewrite_band(const WorkImage& src, const BandRect& b, const ColourRange& r, uint32_t flags, bool marker,
                  unsigned char* dest) {
    const bool columns = flags & 1;
    const int t = band_threshold(src, b, r);
    void (*const write)(unsigned char*, int) = marker ? unmark : rewrite;
    // A band turned over keeps 3 pixels untouched next to its first and last matches and its
    // first and last 3 lines. A marker's stroke loses its pen up to its edges: a rim of the
    // pen left around the unmarked stroke would stand out against the paper as a frame.
    const int32_t m = marker ? 0 : 3;
    auto out = [&](int32_t x, int32_t y) { return dest + int64_t(y) * src.bytesPerLine + 3 * int64_t(x); };
    if (columns) {
        for (int32_t x = b.left + m; x <= b.right - m; ++x) {
            const bool tol = x >= 5 && x <= src.width - 5;
            int32_t start = b.bottom, end = b.top;
            for (int32_t y = b.top; y <= b.bottom; ++y)
                if (matches(src, x, y, r, tol)) {
                    start = y + m;
                    break;
                }
            for (int32_t y = b.bottom; y >= b.top; --y)
                if (matches(src, x, y, r, tol)) {
                    end = y - m;
                    break;
                }
            for (int32_t y = start; y < end + 1 && start < end; ++y) write(out(x, y), t);
        }
    } else {
        // The matches of a row's pixels, all at once: each pixel's strict match, and the
        // tolerant one from the strict matches of the five pixels either side (0 beyond
        // the page, where the search stops). Without memory for the rows, pixel by pixel.
        const int32_t bw = b.right - b.left + 1;
        std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[3 * size_t(bw) + 10]);
        unsigned char* strict = work.get();  // pixels b.left - 5 .. b.right + 5
        unsigned char* bright = strict + bw + 10;
        unsigned char* match = bright + bw;
        const int32_t base = b.left - 5;
        const int32_t lo = std::max(base, int32_t(0)), hi = std::min(b.right + 5, src.width - 1);
        const int floor = int(r.lo[0]) + r.lo[1] + r.lo[2];
        if (work) {
            std::memset(strict, 0, size_t(bw) + 10);
        }
        for (int32_t y = b.top + m; y <= b.bottom - m; ++y) {
            const bool tol = y >= 5 && y <= src.height - 5;
            int32_t start = b.right, end = b.left;
            if (!work) {
                for (int32_t x = b.left; x <= b.right; ++x)
                    if (matches(src, x, y, r, tol)) {
                        start = x + m;
                        break;
                    }
                for (int32_t x = b.right; x >= b.left; --x)
                    if (matches(src, x, y, r, tol)) {
                        end = x - m;
                        break;
                    }
            } else {
                const unsigned char* row = pixel(src, 0, y);
                in_range_row(row + 3 * int64_t(lo), r, strict + (lo - base), hi - lo + 1);
                bright_row(row + 3 * int64_t(b.left), floor, bright, bw);
                match_row(strict + 5, bright, tol, match, bw);
                if (const void* first = std::memchr(match, 1, size_t(bw))) {
                    start = b.left + int32_t(static_cast<const unsigned char*>(first) - match) + m;
                    int32_t k = bw - 1;
                    while (!match[k]) --k;
                    end = b.left + k - m;
                }
            }
            for (int32_t x = start; x < end + 1 && start < end; ++x) write(out(x, y), t);
        }
    }
}

}  // namespace

// A marker's band can hold several pens: lines marked one under the other in different
// colours join into one band on the reduced page. After the most frequent pen, the next is the
// most frequent colour of the marker-coloured pixels that no earlier pen holds, while its
// range holds a twentieth of the band or more (the mixed colours along the print's edges
// spread too thin for that).
void unmark_band(const WorkImage& src, const WorkImage& binary, int32_t ox, int32_t oy, const BandRect& b,
                 ColourRange first, uint32_t flags, unsigned char* dest) {
    rewrite_band(src, b, first, flags, true, dest);
    const int32_t bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    std::vector<unsigned char> open;
    try {
        open.resize(size_t(bw) * bh);
    } catch (const std::bad_alloc&) {
        return;  // the first pen only
    }
    for (int32_t y = 0; y < bh; ++y) {
        const unsigned char* s = pixel(src, b.left, b.top + y);
        const unsigned char* k = binary.data + int64_t(b.top + y - oy) * binary.bytesPerLine + (b.left - ox);
        unsigned char* o = open.data() + int64_t(y) * bw;
        for (int32_t x = 0; x < bw; ++x) {
            const unsigned char* p = s + 3 * x;
            o[x] = static_cast<unsigned char>((k[x] == 0) & MarkerColoured(p) &
                                              !((p[0] >= first.lo[0]) & (p[0] <= first.hi[0]) & (p[1] >= first.lo[1]) &
                                                (p[1] <= first.hi[1]) & (p[2] >= first.lo[2]) & (p[2] <= first.hi[2])));
        }
    }
    const int64_t area = int64_t(bw) * bh;
    for (int pen = 1; pen < 8; ++pen) {
        int64_t held = 0;
        BandRect box;
        const ColourRange r = next_pen(src, b, open, &held, &box);
        if (held * 20 < area) break;
        // The pen's own part of the band: the rows and columns of the pixels it holds.
        rewrite_band(src, box, r, flags, true, dest);
    }
}

void RewriteBands(const WorkImage& src, const WorkImage& binary, const std::vector<BandRect>& bands,
                  const std::vector<bool>& markers, uint32_t flags, unsigned char* dest) {
    for (size_t i = 0; i < bands.size(); ++i) {
        const ColourRange r = pen_colour(src, binary, 0, 0, bands[i]);
        if (i < markers.size() && markers[i])
            unmark_band(src, binary, 0, 0, bands[i], r, flags, dest);
        else
            rewrite_band(src, bands[i], r, flags, false, dest);
    }
}

int RemoveHighlightRun(const ImageRecord* source, ImageRecord* destination, uint32_t flags) {
    if (!source || source->bpp != 24 || !destination) return FILTER_BAD_ARG;
    if (source->xres <= 0 || source->yres <= 0) return FILTER_BAD_ARG;
    // A record that cannot describe its own pixels is refused too.
    if (!source->data || source->width <= 0 || source->height <= 0 ||
        int64_t(source->bytesPerLine) < 3 * int64_t(source->width) ||
        int64_t(source->bytesPerLine) * source->height > INT32_MAX)
        return FILTER_BAD_ARG;
    const WorkImage src{source->data,   source->bpp,  source->width, source->height,
                        source->bytesPerLine, source->xres, source->yres};
    // The detection's steps as FindMarkerBands takes them, but the full-resolution binary
    // page is never made: its Otsu threshold and its 100-dpi samples come from the pass that
    // copies the page, and the bands read their own boxes of it.
    double sx = 0, sy = 0;
    int32_t w1 = 0, h1 = 0;
    int rc = ReductionTo100Dpi(src, &sx, &sy, &w1, &h1);
    if (rc != FILTER_OK) return rc;
    const int64_t size = int64_t(src.height) * src.bytesPerLine;
    // Every byte is written by the copy, so a kept output block of an earlier page serves.
    unsigned char* dest = static_cast<unsigned char*>(output_block_take(size_t(size)));
    if (!dest) dest = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, SIZE_T(size)));
    if (!dest) return FILTER_NO_MEMORY;
    struct Owner {
        unsigned char* p;
        ~Owner() {
            if (p) GlobalFree(p);
        }
    } owner{dest};
    HeapImage reduced;
    int t = 0;
    if ((rc = CopyWithReducedBinary(src, dest, sx, sy, w1, h1, &reduced, &t)) != FILTER_OK) return rc;
    std::vector<BandRect> bands;
    if ((rc = BandsOfReducedPage(&reduced, flags, &bands)) != FILTER_OK) return rc;
    struct Kept {
        BandRect band;
        ColourRange range;
        bool marker;
        HeapImage box;  // a marker's band: its binary pixels, for its further pens
    };
    std::vector<Kept> kept;
    try {
        for (const BandRect& b : bands) {
            auto back = [](int32_t v, double f, int32_t limit) {
                return std::clamp(static_cast<int32_t>(v / f + 0.5), int32_t(0), limit - 1);
            };
            const BandRect full{back(b.left, sx, src.width), back(b.top, sy, src.height), back(b.right, sx, src.width),
                                back(b.bottom, sy, src.height)};
            if (full.right < full.left || full.bottom < full.top) continue;  // no pixels: never light
            HeapImage box;
            if ((rc = BinaryOfBox(src, full, t, &box)) != FILTER_OK) return rc;
            const BandRect local{0, 0, full.right - full.left, full.bottom - full.top};
            const int marker = MarkerBand(src, full, t);
            if (marker > 0 || (marker < 0 && BandHasLightRegion(box.img, local, src.xres)))
                kept.push_back({full, pen_colour(src, box.img, full.left, full.top, full), marker > 0,
                                marker > 0 ? std::move(box) : HeapImage{}});
        }
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;
    }
    for (const Kept& k : kept) {
        if (k.marker)
            unmark_band(src, k.box.img, k.band.left, k.band.top, k.band, k.range, flags, dest);
        else
            rewrite_band(src, k.band, k.range, flags, false, dest);
    }
    owner.p = nullptr;
    *destination = ImageRecord{};
    destination->data = dest;
    destination->bpp = 24;
    destination->reserved = 0;
    destination->width = src.width;
    destination->height = src.height;
    destination->bytesPerLine = src.bytesPerLine;
    destination->imageSize = static_cast<int32_t>(size);
    destination->xres = src.xres;
    destination->yres = src.yres;
    destination->left = 0;
    destination->top = 0;
    destination->right = src.width - 1;
    destination->bottom = src.height - 1;
    return FILTER_OK;
}
