// Ruled lines of one page: reduction keeping the darkest pixels, edge power and direction,
// strong edges moved onto their darker side, then segment extraction on the maps.
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "fpcore.h"

// The bounds lie just under 200 and 300 dpi: 7874 pixels per metre gives 2 and 11811 gives 3,
// while 5906 (150 dpi) stays at 1. A zero or negative resolution also gives 1, so the result can
// serve as a divisor.
int fp_scale_factor(LONG ppm) { return ppm < 7800 ? 1 : ppm < 11800 ? 2 : 3; }

// Each output pixel takes the whole colour of the darkest sample in a w by w window starting at n
// times its position. With w above n the windows overlap, so a thin line can darken more than one
// cell. The page must be 24-bit, as the code steps three bytes per pixel. The caller frees the
// result.
BITMAPINFOHEADER* ReduceByDarkest(const BITMAPINFOHEADER* page, int n, int w) {
    if (n < 1 || w < 1) return nullptr;
    const int sw = page->biWidth;
    const int sh = page->biHeight < 0 ? -page->biHeight : page->biHeight;
    // Rounded up, so a partial cell at the right or bottom edge keeps its own output pixel: 101
    // columns with n = 2 give 51.
    const int W = (sw + n - 1) / n, H = (sh + n - 1) / n;
    const int palette = DibPaletteCount(page);
    BITMAPINFOHEADER h = *page;
    h.biWidth = W;
    h.biHeight = page->biHeight < 0 ? -H : H;
    h.biSizeImage = 0;
    const size_t rowBytes = static_cast<size_t>(DibRowBytes(&h));
    const size_t total = page->biSize + 4 * static_cast<size_t>(palette) + rowBytes * H;
    uint8_t* mem = static_cast<uint8_t*>(fp_calloc(total, 1));
    if (!mem) return nullptr;
    memcpy(mem, page, page->biSize);
    // The full source header goes in first and only its leading fields are replaced, so a longer
    // header keeps its tail. This needs biSize to be at least the size of the basic structure.
    memcpy(mem, &h, sizeof h);
    if (palette) memcpy(mem + page->biSize, reinterpret_cast<const uint8_t*>(page) + page->biSize, 4 * palette);
    BITMAPINFOHEADER* out = reinterpret_cast<BITMAPINFOHEADER*>(mem);

    // Sums of blue + green + red of the source rows of one window row, reused across rows.
    uint16_t* sums = static_cast<uint16_t*>(fp_malloc(sizeof(uint16_t) * (sw + 1)));
    uint16_t* best = static_cast<uint16_t*>(fp_malloc(sizeof(uint16_t) * (W + 1)));
    const uint8_t** from = static_cast<const uint8_t**>(fp_malloc(sizeof(uint8_t*) * (W + 1)));
    if (!sums || !best || !from) {
        free(sums), free(best), free(from), free(mem);
        return nullptr;
    }
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) best[X] = 0xFFFF, from[X] = nullptr;
        for (int r = 0; r < w; ++r) {
            const int sy = n * Y + r;
            if (sy >= sh) break;
            const uint8_t* src = DibRow(page, sy);
            for (int x = 0; x < sw; ++x) sums[x] = static_cast<uint16_t>(src[3 * x] + src[3 * x + 1] + src[3 * x + 2]);
            // Rows alternate between even and odd offsets, a checkerboard that reads about half
            // the window. With n = 2 and w = 4, cell 5 reads columns 10 and 12 on the first row,
            // then 11 and 13 on the next.
            const int odd = r & 1;
            for (int X = 0; X < W; ++X) {
                const int x0 = n * X + odd;
                const int xEnd = std::min(n * X + w, sw);
                // Strictly smaller wins, so among equally dark samples the first one met stays.
                // Keeping the pointer means the copied colour is a real pixel and not a blend.
                for (int x = x0; x < xEnd; x += 2)
                    if (sums[x] < best[X]) best[X] = sums[x], from[X] = src + 3 * x;
            }
        }
        uint8_t* dst = DibRow(out, Y);
        for (int X = 0; X < W; ++X)
            if (from[X]) memcpy(dst + 3 * X, from[X], 3);
    }
    free(sums), free(best), free(from);
    return out;
}

namespace {

// The channel difference of largest magnitude, blue before green before red on ties.
inline int strongest(int db, int dg, int dr) {
    int d = db;
    if (abs(dg) > abs(d)) d = dg;
    if (abs(dr) > abs(d)) d = dr;
    return d;
}

}  // namespace

// Compares each pixel with its right neighbour and with the one in the next row. ext receives the
// power maximum and minimum, then the direction maximum and minimum. Passing both time pointers
// selects the path that measures the two maths calls. False means the row buffers could not be
// allocated.
bool fp_edge_maps(const BITMAPINFOHEADER* page, double* power, double* direction, double ext[4], double* sqrtMs,
                  double* atanMs) {
    const int W = page->biWidth;
    const int H = page->biHeight < 0 ? -page->biHeight : page->biHeight;
    const size_t N = static_cast<size_t>(W) * H;
    // The last row and column have no forward neighbour and are not computed below, so this
    // clearing is what gives them zero power and direction.
    memset(power, 0, N * sizeof(double));
    memset(direction, 0, N * sizeof(double));
    double maxP = 0, minP = DBL_MAX, maxD = 0, minD = DBL_MAX;
    const bool timed = sqrtMs && atanMs;
    int* dxs = static_cast<int*>(fp_malloc(sizeof(int) * (W + 1)));
    int* dys = static_cast<int*>(fp_malloc(sizeof(int) * (W + 1)));
    if (!dxs || !dys) {
        // Flat maps would pass for a page without lines.
        free(dxs), free(dys);
        ext[0] = ext[2] = 0, ext[1] = ext[3] = DBL_MAX;
        return false;
    }
    for (int i = 0; i + 1 < H; ++i) {
        const uint8_t* a = DibRow(page, i);
        const uint8_t* b = DibRow(page, i + 1);
        for (int j = 0; j + 1 < W; ++j) {
            const uint8_t* p = a + 3 * j;
            dxs[j] = strongest(p[3] - p[0], p[4] - p[1], p[5] - p[2]);
            dys[j] = strongest(b[3 * j] - p[0], b[3 * j + 1] - p[1], b[3 * j + 2] - p[2]);
        }
        double* pw = power + static_cast<size_t>(i) * W;
        double* dr = direction + static_cast<size_t>(i) * W;
        if (!timed) {
            for (int j = 0; j + 1 < W; ++j) {
                const double dx = dxs[j], dy = dys[j];
                pw[j] = sqrt(dx * dx + dy * dy);
            }
            // atan2 only where there is an edge: most of a page is flat.
            for (int j = 0; j + 1 < W; ++j)
                if (dxs[j] | dys[j]) dr[j] = atan2(static_cast<double>(dys[j]), static_cast<double>(dxs[j]));
        } else {
            // Here atan2 also runs on flat pixels. It returns 0 for two zeros, so both paths
            // produce the same map.
            for (int j = 0; j + 1 < W; ++j) {
                const double dx = dxs[j], dy = dys[j];
                int64_t mark = fp_counter();
                pw[j] = sqrt(dx * dx + dy * dy);
                *sqrtMs += fp_elapsed_ms(&mark);
                dr[j] = atan2(dy, dx);
                *atanMs += fp_elapsed_ms(&mark);
            }
        }
        for (int j = 0; j + 1 < W; ++j) {
            maxP = std::max(maxP, pw[j]);
            minP = std::min(minP, pw[j]);
            maxD = std::max(maxD, dr[j]);
            minD = std::min(minD, dr[j]);
        }
    }
    free(dxs), free(dys);
    ext[0] = maxP, ext[1] = minP, ext[2] = maxD, ext[3] = minD;
    return true;
}

// A difference is stored at the pixel before the step, so an edge whose next pixel is darker is
// copied onto that pixel. Reading the input maps while writing to separate ones stops a copied
// edge from being carried on again, so the buffers must not overlap.
void fp_copy_strong_edges(const double* power, const double* direction, int W, int H, double* outPower,
                          double* outDirection) {
    const size_t N = static_cast<size_t>(W) * H;
    memcpy(outPower, power, N * sizeof(double));
    memcpy(outDirection, direction, N * sizeof(double));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const size_t k = static_cast<size_t>(i) * W + j;
            if (!(power[k] >= 35.0)) continue;
            const double d = direction[k];
            size_t to;
            // Differences dx = -60, dy = 10 give an angle of about 2.98: the right neighbour is
            // darker and receives the edge. dx = 5, dy = -50 gives about -1.47 and sends it to the
            // next row. At the last column or row the target stays the pixel itself.
            if ((d >= -3.141592 && d < -2.748893) || (d > 2.748893 && d <= 3.141592))
                to = j + 1 < W ? k + 1 : k;
            else if (d > -1.963495 && d < -1.178097)
                to = i + 1 < H ? k + W : k;
            else
                continue;
            // The source cell keeps its own value as well, and the copy replaces whatever the
            // target held, even a stronger edge.
            outPower[to] = power[k];
            outDirection[to] = direction[k];
        }
}

namespace {

void write_scaled(const char* name, const double* map, int W, int H, double maxV, double minV, const LogContext* ctx) {
    uint8_t* g = static_cast<uint8_t*>(fp_calloc(static_cast<size_t>(W) * H + 1, 1));
    if (!g) return;
    for (int i = 0; i + 1 < H; ++i)
        for (int j = 0; j + 1 < W; ++j) {
            const double v = (map[static_cast<size_t>(i) * W + j] - minV) * 255 / (maxV - minV);
            // When maximum and minimum are equal, 0 divided by 0 is NaN, which fails both
            // comparisons and becomes 0 instead of reaching the cast.
            g[static_cast<size_t>(i) * W + j] = v >= 0 && v <= 255 ? static_cast<uint8_t>(static_cast<int>(v)) : 0;
        }
    WriteImageLogPgm(name, g, W, H, W, ctx);
    free(g);
}

// Horizontal pieces are painted first, so blue covers red at crossings. A failed copy just drops
// the picture, which serves the log only.
void draw_result(const BITMAPINFOHEADER* page, const RuledLine* dh, int ndh, const RuledLine* dv, int ndv,
                 const LogContext* ctx) {
    DrawBuffer d;
    if (!d.copy_page(page)) return;
    const int H = d.height, W = d.width;
    const auto paint = [&](int x, int y, bool red) {
        if (red)
            d.put(x, y, 255, 0, 0);
        else
            d.put(x, y, 0, 0, 255);
    };
    for (int k = 0; k < ndh; ++k) {
        const RuledLine& l = dh[k];
        const int x1 = static_cast<int>(l.x1), x2 = static_cast<int>(l.x2);
        const int y1 = static_cast<int>(l.y1), y2 = static_cast<int>(l.y2);
        // A piece of no extent has no slope.
        const double s = x2 != x1 ? static_cast<double>(y2 - y1) / (x2 - x1) : 0.0;
        for (int c = x1; c <= x2; ++c) {
            const int r = static_cast<int>(c * s + y1 - x1 * s);
            if (r < 0 || r >= H) continue;
            for (int rr = std::max(0, r - 1); rr <= std::min(H - 1, r + 1); ++rr) paint(c, rr, true);
        }
    }
    for (int k = 0; k < ndv; ++k) {
        const RuledLine& l = dv[k];
        const int x1 = static_cast<int>(l.x1), x2 = static_cast<int>(l.x2);
        const int y1 = static_cast<int>(l.y1), y2 = static_cast<int>(l.y2);
        const double s = y2 != y1 ? static_cast<double>(x2 - x1) / (y2 - y1) : 0.0;
        for (int r = y1; r <= y2; ++r) {
            const int c = static_cast<int>(r * s + x1 - y1 * s);
            if (c < 0 || c >= W) continue;
            for (int cc = std::max(0, c - 1); cc <= std::min(W - 1, c + 1); ++cc) paint(cc, r, false);
        }
    }
    WriteImageLogPpm("20a_ruled_line2.ppm", d.data, d.width, d.height, ctx);
}

}  // namespace

// On success the caller owns the four arrays and releases them with free. Coordinates are pixels
// of the reduced page and are not scaled back here, so use on the full page has to allow for
// fp_scale_factor. On failure the arrays are null, the counts zero and the error code is returned.
int RuledLineExtract_Projected_hv(const BITMAPINFOHEADER* page, RuledLine** dividedH, int* ndh,
                                  RuledLine** dividedV, int* ndv, RuledLine** longH, int* nlh, RuledLine** longV,
                                  int* nlv, const LogContext* ctx, unsigned mode, int band) {
    *dividedH = *dividedV = *longH = *longV = nullptr;
    *ndh = *ndv = *nlh = *nlv = 0;
    const char* label = "[RuledLineExtract_Projected_hv]";
    const bool timing = (fp_log_mask() & 0x1000u) != 0;
    int64_t mark = timing ? fp_counter() : 0;

    // Only a bottom-up 24-bit page of a sane size is taken; anything else has no reduced page.
    if (!page || page->biSize < sizeof(BITMAPINFOHEADER) || page->biBitCount != 24 || page->biHeight <= 0 ||
        page->biWidth <= 0 || page->biWidth > 3 * 32767 || page->biHeight > 3 * 32767) {
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", label, 54u);
        return 54;
    }
    const LONG ppm = page->biXPelsPerMeter;
    const int n = fp_scale_factor(ppm);
    BITMAPINFOHEADER* reduced = ReduceByDarkest(page, n, 2 * n);
    {
        const int d = static_cast<int>(static_cast<long long>(ppm) * 254 / 10000);
        // The division truncates: 7874 gives 199 and is shown as 200, while 10000 gives exactly
        // 254 and is left alone.
        const int shown = d == 254 * (ppm / 10000) ? d : d + 1;
        WriteLogF(0x40, ctx,
                  "INF - %s Resolution biXPelsPerMeter=%5d[pix/m] %3d[dpi] scale_facter=%d[1/n] LineMode=0x%04X",
                  label, static_cast<int>(ppm), shown, n, mode);
    }
    if (!reduced) {
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", label, 54u);
        return 54;
    }
    const int W = reduced->biWidth, H = reduced->biHeight;
    const int rowBytes = DibRowBytes(reduced);
    uint8_t* bits = DibBits(reduced);
    if (W > 32767 || H > 32767) {
        free(reduced);
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", label, 54u);
        return 54;
    }

    // This mode blackens a frame: the first and last rows, two pixels on the left and the last 12
    // bytes of each row, which include any padding. The segment step reads the same bit to accept
    // components lying at the page border.
    if (mode & 0x1000) {
        WriteImageLogPpm("00s_reduce_image0.ppm", bits, W, H, ctx);
        memset(bits, 0, rowBytes);
        memset(bits + static_cast<size_t>(H - 1) * rowBytes, 0, rowBytes);
        for (int y = 0; y < H; ++y) {
            uint8_t* row = bits + static_cast<size_t>(y) * rowBytes;
            memset(row, 0, std::min(6, rowBytes));
            memset(row + std::max(0, rowBytes - 12), 0, std::min(12, rowBytes));
        }
    }
    WriteImageLogPpm("01a_reduce_image.ppm", bits, W, H, ctx);
    if (timing) {
        WriteLogF(0x1000, ctx, "PFM - %s Reduced Image=%.2f [ms]", label, fp_elapsed_ms(&mark));
        WriteLogF(0x1000, ctx, "PFM - %s RGB separate=%.2f [ms]", label, fp_elapsed_ms(&mark));
        WriteLogF(0x1000, ctx, "PFM - %s Smoothing=%.2f [ms]", label, fp_elapsed_ms(&mark));
    }

    const size_t N = static_cast<size_t>(W) * H;
    double* power = static_cast<double*>(fp_malloc(N * sizeof(double)));
    double* direction = static_cast<double*>(fp_malloc(N * sizeof(double)));
    double* power2 = static_cast<double*>(fp_malloc(N * sizeof(double)));
    double* direction2 = static_cast<double*>(fp_malloc(N * sizeof(double)));
    int status = 0;
    double ext[4];
    double sqrtMs = 0, atanMs = 0;
    if (!power || !direction || !power2 || !direction2 ||
        !fp_edge_maps(reduced, power, direction, ext, timing ? &sqrtMs : nullptr, timing ? &atanMs : nullptr)) {
        status = 34;
    } else {
        WriteLogF(0x40, ctx, "INF - %s Pow[Max/Min]=[%.2f/%.2f] Dir[Max/Min]=[%.2f/%.2f]", label, ext[0], ext[1],
                  ext[2], ext[3]);
        if (timing)
            WriteLogF(0x1000, ctx, "PFM - %s Generate EdgeImage=%.2f [ms] sqrt_time=%.2f [ms] atan2_time=%.2f [ms]",
                      label, fp_elapsed_ms(&mark), sqrtMs, atanMs);
        fp_copy_strong_edges(power, direction, W, H, power2, direction2);
        // From here the names power and direction mean the shifted maps, and the frees below still
        // cover each buffer once.
        std::swap(power, power2);
        std::swap(direction, direction2);
        if (timing) WriteLogF(0x1000, ctx, "PFM - %s Modify EdgeImage=%.2f [ms]", label, fp_elapsed_ms(&mark));
        if (fp_log_mask() & 0x20000000u) {
            write_scaled("02a_pow2.pgm", power, W, H, ext[0], ext[1], ctx);
            write_scaled("03a_dir2.pgm", direction, W, H, ext[2], ext[3], ctx);
        }
        status = ExtractSegmentsByProjection_hv(power, direction, W, H, dividedH, ndh, dividedV, ndv, longH, nlh,
                                                longV, nlv, n, reduced, ctx, mode, band);
        if (status == 0) {
            if (timing) WriteLogF(0x1000, ctx, "PFM - %s Extract Lines=%.2f [ms]", label, fp_elapsed_ms(&mark));
            if (fp_log_mask() & 0x20000000u) draw_result(reduced, *dividedH, *ndh, *dividedV, *ndv, ctx);
        }
    }
    free(power), free(direction), free(power2), free(direction2);
    free(reduced);
    if (status != 0) {
        free(*dividedH), free(*dividedV), free(*longH), free(*longV);
        *dividedH = *dividedV = *longH = *longV = nullptr;
        *ndh = *ndv = *nlh = *nlv = 0;
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", label, static_cast<unsigned>(status));
    } else {
        WriteLogF(4, ctx, "out - %s ec = 0x00000000", label);
    }
    return status;
}
