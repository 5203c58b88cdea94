// Ruled lines from the edge block maps: labelled components give runs, which are
// extended, filtered, snapped to crossing lines, merged and finally divided at crossings.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "fpcore.h"

// A horizontal line has its brightness step along y, so its angle lies near plus or minus half pi;
// 0.4 radians allows about 23 degrees of deviation. One matching pixel is enough. Rows are not
// checked against the page, so callers clamp them.
int HasHorizontalEdgeInColumn(int W, int column, int firstRow, int lastRow, const uint8_t* binary,
                              const double* direction) {
    for (int y = firstRow; y <= lastRow; ++y) {
        const size_t i = static_cast<size_t>(y) * W + column;
        if (binary[i] && (fabs(direction[i] - kHalfPi) < 0.4 || fabs(direction[i] + kHalfPi) < 0.4)) return 1;
    }
    return 0;
}

// The step across a vertical line runs along x. Both signs of pi need a test because the angle
// wraps there: dx = -50 with dy = 5 gives about 3.04, with dy = -5 about -3.04, although the
// directions are close.
int HasVerticalEdgeInRow(int W, int row, int firstColumn, int lastColumn, const uint8_t* binary,
                         const double* direction) {
    const size_t o = static_cast<size_t>(row) * W;
    for (int x = firstColumn; x <= lastColumn; ++x) {
        const double d = direction[o + x];
        if (binary[o + x] && (fabs(d) < 0.4 || fabs(d - kPi) < 0.4 || fabs(d + kPi) < 0.4)) return 1;
    }
    return 0;
}

// Returns 1 when the table is written, but also when level is above 2 and nothing is written. 0
// means the log bit is off, the name is empty or the file did not open.
int WriteLineListCsv(const char* name, const RuledLine* dh, int ndh, const RuledLine* dv, int ndv,
                     const RuledLine* lh, int nlh, const RuledLine* lv, int nlv, int dpi, int level,
                     const LogContext* ctx) {
    if (!(fp_log_mask() & 0x80u) || !name || !name[0]) return 0;
    if (level > 2) return 1;
    FILE* f = OpenImageLogCsv(name, ctx);
    if (!f) return 0;
    fprintf(f, "[NewFile]\nline_num, %d,%d,%d,%d\n", nlh, nlv, ndh, ndv);
    const struct {
        const char* tag;
        const RuledLine* lines;
        int n;
    } lists[] = {{"longline_h", lh, nlh}, {"longline_v", lv, nlv}, {"devidedline_h", dh, ndh}, {"devidedline_v", dv, ndv}};
    for (const auto& l : lists)
        for (int i = 0; i < l.n; ++i) {
            const RuledLine& r = l.lines[i];
            fprintf(f, "%s,%d,%d, %d,%d,%d,%d, %d, %d, %f,%f,%f\n", l.tag, i, dpi, static_cast<int>(r.x1),
                    static_cast<int>(r.y1), static_cast<int>(r.x2), static_cast<int>(r.y2), static_cast<int>(r.length),
                    r.aux, r.red, r.green, r.blue);
        }
    fclose(f);
    return 1;
}

// Clearing the record sets state to 0, which merging reads as a live line, and the colour sums to
// 0, ready for add_colour. This holds only while RuledLine stays plain data.
RuledLine make_line(double x1, double y1, double x2, double y2, double length) {
    RuledLine r;
    memset(&r, 0, sizeof r);
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.length = length;
    return r;
}

namespace {

void add_colour(RuledLine& l, const BITMAPINFOHEADER* page, int x, int y) {
    const uint32_t c = DibGetColor(page, x, y);
    l.red += (c >> 16) & 0xFF;
    l.green += (c >> 8) & 0xFF;
    l.blue += c & 0xFF;
}

void draw_lines(const char* name, const BITMAPINFOHEADER* page, const Lines& h, const Lines& v,
                const LogContext* ctx) {
    if (!(fp_log_mask() & 0x20000000u)) return;
    DrawBuffer d;
    if (!d.copy_page(page)) return;
    for (const RuledLine& l : h) {
        const int y = static_cast<int>(l.y1);
        for (int x = static_cast<int>(l.x1); x <= static_cast<int>(l.x2); ++x) d.put(x, y, 255, 0, 0);
    }
    for (const RuledLine& l : v) {
        const int x = static_cast<int>(l.x1);
        for (int y = static_cast<int>(l.y1); y <= static_cast<int>(l.y2); ++y) d.put(x, y, 0, 0, 255);
    }
    for (const Lines* list : {&h, &v})
        for (const RuledLine& l : *list) {
            d.put(static_cast<int>(l.x1), static_cast<int>(l.y1), 0, 255, 0);
            d.put(static_cast<int>(l.x2), static_cast<int>(l.y2), 255, 0, 255);
        }
    WriteImageLogPpm(name, d.data, d.width, d.height, ctx);
}

// Packs a byte map (0 or 255) into a 1-bit image and labels it.
int label_map(const uint8_t* map, int cells, int rows, int mode, ComponentBox** boxes, uint16_t* n) {
    // Rows are padded to full bytes: 10 cells take 2 bytes, and cell 9 sets bit 0x40 of the
    // second, as the leftmost cell is the highest bit.
    const int bytes = (cells + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(bytes) * rows);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* m = map + static_cast<size_t>(y) * cells;
        uint8_t* b = &bits[static_cast<size_t>(y) * bytes];
        for (int x = 0; x < cells; ++x)
            if (m[x]) b[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return LabelComponents(boxes, n, bits.data(), static_cast<uint16_t>(cells), static_cast<uint16_t>(rows), bytes,
                           mode);
}

bool inside(const RuledLine& box, double x, double y) {
    return x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2;
}

// Joins lines that share at least one pixel. On one row, 10 to 50 and 40 to 90 become 10 to 90
// with length 81, while 10 to 50 and 51 to 90 stay apart. The surviving line keeps its own
// colours, and absorbed ones are marked by state and removed at the end.
void merge(Lines& lines, bool horizontal) {
    const size_t n = lines.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        RuledLine& a = lines[i];
        if (a.state) continue;
        for (size_t j = 0; j < n; ++j) {
            RuledLine& b = lines[j];
            if (j == i || b.state) continue;
            if (inside(a, b.x1, b.y1) || inside(a, b.x2, b.y2) || inside(b, a.x1, a.y1) || inside(b, a.x2, a.y2)) {
                a.x1 = std::min(a.x1, b.x1);
                a.y1 = std::min(a.y1, b.y1);
                a.x2 = std::max(a.x2, b.x2);
                a.y2 = std::max(a.y2, b.y2);
                a.length = horizontal ? a.x2 - a.x1 + 1 : a.y2 - a.y1 + 1;
                b.state = 1;
                // The grown line may now reach lines already passed over. The loop increment wraps
                // this value to 0, and each restart has used up one line, so the scan ends.
                j = static_cast<size_t>(-1);  // scan again from the first line
            }
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const RuledLine& a, const RuledLine& b) { return a.state < b.state; });
    while (!lines.empty() && lines.back().state) lines.pop_back();
}

// An empty list still asks for one byte, so null can only mean that memory ran out. The receiver
// frees the copy, which outlives the vector.
RuledLine* hand_out(const Lines& lines) {
    RuledLine* out = static_cast<RuledLine*>(fp_malloc(lines.empty() ? 1 : lines.size() * sizeof(RuledLine)));
    if (out && !lines.empty()) memcpy(out, lines.data(), lines.size() * sizeof(RuledLine));
    return out;
}

}  // namespace


// Walks the columns of each component and records unbroken stretches that hold a horizontal edge
// near its middle row. Box columns count cells of step S and width B, while box rows are pixels.
// Colours are only summed here; fp_extend divides them.
void fp_runs_h(const ComponentBox* hb, int nh, int B, int S, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page, unsigned mode, Lines& h) {
    for (int c = 0; c < nh; ++c) {
        const ComponentBox& k = hb[c];
        if (!(mode & 0x1000) && !(k.top > 1 && k.bottom < H - 2)) continue;
        const int y = (k.top + k.bottom) / 2;
        const int x0 = k.left * S, x1 = std::min(k.right * S + B, W - 1);
        const int r0 = std::max(0, k.top - 2), r1 = std::min(k.bottom + 2, H - 1);
        RuledLine run = make_line(0, y, 0, y, 0);
        int first = -1;
        for (int x = x0; x <= x1; ++x) {
            // At x1 the test always fails, so a run that reaches the end is closed by the same
            // code as one that meets a gap.
            const bool pass = x < x1 && HasHorizontalEdgeInColumn(W, x, r0, r1, bin, direction);
            if (pass) {
                if (first < 0) {
                    first = x;
                    run = make_line(x, y, x, y, 0);
                }
                add_colour(run, page, x, y);
                continue;
            }
            // A run from 100 to 116 ends at x = 117 and is kept with length 17; one column fewer
            // and it is lost.
            if (first >= 0 && x - first > 16) {
                run.x1 = first;
                run.x2 = x - 1;
                run.length = x - first;
                h.push_back(run);
            }
            first = -1;
        }
    }
}

// The same walk along rows. Box columns are pixels here, while box rows are bands 16 pixels apart.
void fp_runs_v(const ComponentBox* vb, int nv, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page, unsigned mode, Lines& v) {
    for (int c = 0; c < nv; ++c) {
        const ComponentBox& k = vb[c];
        if (!(mode & 0x1000) && !(k.left > 1 && k.right < W - 2)) continue;
        const int x = (k.left + k.right) / 2;
        const int y0 = k.top * 16, y1 = std::min(k.bottom * 16 + 33, H - 1);
        const int c0 = std::max(0, k.left - 2), c1 = std::min(k.right + 2, W - 1);
        RuledLine run = make_line(x, 0, x, 0, 0);
        int first = -1;
        // One step past y1 closes an open run. The bound is tested before the edge lookup, so row
        // H is never read.
        for (int y = y0; y <= y1 + 1; ++y) {
            const bool pass = y <= y1 && HasVerticalEdgeInRow(W, y, c0, c1, bin, direction);
            if (pass) {
                if (first < 0) {
                    first = y;
                    run = make_line(x, y, x, y, 0);
                }
                add_colour(run, page, x, y);
                continue;
            }
            if (first >= 0 && y - first > 3) {
                run.y1 = first;
                run.y2 = y - 1;
                run.length = y - first;
                v.push_back(run);
            }
            first = -1;
        }
    }
}

// Grows each line both ways along its own row or column, then sets length and colour. It must run
// exactly once after the run search: colours arrive as sums and leave divided, so a second call
// would mix the two.
void fp_extend(Lines& h, Lines& v, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page) {
    for (RuledLine& l : h) {
        const int y = static_cast<int>(l.y1);
        // The search band widens with length: 1000 pixels give 14000 / 3061 = 4 rows to each side,
        // while lengths up to 655 stay at 2. It is fixed before the extension starts.
        const int t = std::max(2, (static_cast<int>(l.x2) - static_cast<int>(l.x1) + 1) * 14 / 3061);
        const int r0 = std::max(0, y - t), r1 = std::min(y + t, H - 1);
        // Only a hit moves the end, so trailing misses are not kept. From x1 = 100, misses at 99,
        // 98 and 97 followed by a hit at 96 move it to 96.
        for (int x = static_cast<int>(l.x1) - 1, miss = 0; x >= 0 && miss < 4; --x) {
            if (HasHorizontalEdgeInColumn(W, x, r0, r1, bin, direction)) {
                l.x1 = x;
                add_colour(l, page, x, y);
                miss = 0;
            } else {
                ++miss;
            }
        }
        for (int x = static_cast<int>(l.x2) + 1, miss = 0; x <= W - 1 && miss < 4; ++x) {
            if (HasHorizontalEdgeInColumn(W, x, r0, r1, bin, direction)) {
                l.x2 = x;
                add_colour(l, page, x, y);
                miss = 0;
            } else {
                ++miss;
            }
        }
        l.length = l.x2 - l.x1 + 1;
        l.red /= l.length;
        l.green /= l.length;
        l.blue /= l.length;
    }
    for (RuledLine& l : v) {
        const int x = static_cast<int>(l.x1);
        const int t = std::max(2, (static_cast<int>(l.y2) - static_cast<int>(l.y1) + 1) * 14 / 3061);
        const int c0 = std::max(0, x - t), c1 = std::min(x + t, W - 1);
        for (int y = static_cast<int>(l.y1) - 1, miss = 0; y >= 0 && miss < 4; --y) {
            if (HasVerticalEdgeInRow(W, y, c0, c1, bin, direction)) {
                l.y1 = y;
                add_colour(l, page, x, y);
                miss = 0;
            } else {
                ++miss;
            }
        }
        for (int y = static_cast<int>(l.y2) + 1, miss = 0; y <= H - 1 && miss < 4; ++y) {
            if (HasVerticalEdgeInRow(W, y, c0, c1, bin, direction)) {
                l.y2 = y;
                add_colour(l, page, x, y);
                miss = 0;
            } else {
                ++miss;
            }
        }
        l.length = l.y2 - l.y1 + 1;
        l.red /= l.length;
        l.green /= l.length;
        l.blue /= l.length;
    }
}

// Keeps horizontal lines of at least 34 columns and vertical ones of at least 21 rows. It belongs
// after fp_extend, which may lift a broken stretch above the limit.
void fp_drop_short(Lines& h, Lines& v) {
    h.erase(std::remove_if(h.begin(), h.end(),
                           [](const RuledLine& l) {
                               return !(static_cast<int>(l.x2) - static_cast<int>(l.x1) + 1 > 33);
                           }),
            h.end());
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](const RuledLine& l) {
                               return !(static_cast<int>(l.y2) - static_cast<int>(l.y1) + 1 > 20);
                           }),
            v.end());
}

// Pulls line ends less than 5 pixels from a crossing line exactly onto it. Horizontal lines go
// first, so the vertical pass already sees their moved ends.
void fp_snap(Lines& h, Lines& v, int W, int H) {
    for (RuledLine& l : h) {
        // The ends are copied so that each comparison uses the original position. With several
        // close lines the last in the list wins, and the end does not creep from one to the next.
        const double a = l.x1, e = l.x2, y = l.y1;
        for (const RuledLine& c : v) {
            if (y < std::max(0.0, c.y1 - 5) || y > std::min(c.y2 + 5, static_cast<double>(H - 1))) continue;
            if (fabs(a - c.x1) < 5) l.x1 = c.x1;
            if (fabs(e - c.x1) < 5) l.x2 = c.x1;
        }
    }
    for (RuledLine& l : v) {
        for (const RuledLine& c : h) {
            if (l.x1 < std::max(0.0, c.x1 - 5) || l.x1 > std::min(c.x2 + 5, static_cast<double>(W - 1))) continue;
            if (fabs(l.y1 - c.y1) < 5) l.y1 = c.y1;
            if (fabs(l.y2 - c.y1) < 5) l.y2 = c.y2;
        }
    }
}

void fp_merge(Lines& lines, bool horizontal) { merge(lines, horizontal); }

// With mode bit 0x2000 the page outline joins the lists as four lines of a fixed dark colour. They
// come after merging, so they stay separate from found lines. The sorting is needed by fp_divide,
// which walks crossing lines in ascending position.
void fp_frame_and_sort(Lines& h, Lines& v, int W, int H, unsigned mode) {
    if (mode & 0x2000) {
        for (double y : {0.0, static_cast<double>(H - 1)}) {
            RuledLine f = make_line(0, y, W - 1, y, W);
            f.red = f.green = f.blue = 5.0;
            h.push_back(f);
        }
        for (double x : {0.0, static_cast<double>(W - 1)}) {
            RuledLine f = make_line(x, 0, x, H - 1, H);
            f.red = f.green = f.blue = 5.0;
            v.push_back(f);
        }
    }
    std::stable_sort(h.begin(), h.end(), [](const RuledLine& a, const RuledLine& b) { return a.y1 < b.y1; });
    std::stable_sort(v.begin(), v.end(), [](const RuledLine& a, const RuledLine& b) { return a.x1 < b.x1; });

}

// Cuts each long line where others cross or nearly touch it: 0 to 100 with crossings at 30 and 70
// gives 0 to 30, 30 to 70 and 70 to 100. The length of a piece is the plain difference, without
// the extra 1 used for merged lines, and its colours stay zero.
void fp_divide(const Lines& h, const Lines& v, Lines& dh, Lines& dv) {
    for (const RuledLine& l : h) {
        const int y = static_cast<int>(l.y1);
        double a = l.x1;
        const int e = static_cast<int>(l.x2);
        for (const RuledLine& c : v) {
            const int x = static_cast<int>(c.x1);
            const int c1 = static_cast<int>(c.y1), c2 = static_cast<int>(c.y2);
            // Crossings at either end make no piece, and a second line at the same x is skipped
            // because a already stands there. In an unsorted list, a crossing left of the last cut
            // would be lost.
            if (!(a < x && x < e)) continue;
            // A line that ends up to 9 pixels above or below this row still cuts it.
            if ((y >= c1 && y <= c2) || abs(y - c1) < 10 || abs(y - c2) < 10) {
                dh.push_back(make_line(a, y, x, y, fabs(x - a)));
                a = x;
            }
        }
        dh.push_back(make_line(a, y, e, y, fabs(e - a)));
    }
    for (const RuledLine& l : v) {
        const int x = static_cast<int>(l.x1);
        double a = l.y1;
        const int e = static_cast<int>(l.y2);
        for (const RuledLine& c : h) {
            const int y = static_cast<int>(c.y1);
            const int c1 = static_cast<int>(c.x1), c2 = static_cast<int>(c.x2);
            if (!(a < y && y < e)) continue;
            if ((x >= c1 && x <= c2) || abs(x - c1) < 10 || abs(x - c2) < 10) {
                dv.push_back(make_line(x, a, x, y, fabs(y - a)));
                a = y;
            }
        }
        dv.push_back(make_line(x, a, x, e, fabs(e - a)));
    }
}

// Errors are thrown as int codes so that they pass through one cleanup: 8 for bad input or no
// components in either direction, 34 for lack of memory. The outputs are filled only at the very
// end, so a failure leaves them null with zero counts. The unnamed int is ignored.
int ExtractSegmentsByProjection_hv(const double* power, double* direction, int W, int H, RuledLine** dividedH,
                                   int* ndh, RuledLine** dividedV, int* ndv, RuledLine** longH, int* nlh,
                                   RuledLine** longV, int* nlv, int, const BITMAPINFOHEADER* page,
                                   const LogContext* ctx, unsigned mode, int band) {
    *dividedH = *dividedV = *longH = *longV = nullptr;
    *ndh = *ndv = *nlh = *nlv = 0;
    const char* label = "[ExtractSegmentsByProjection_hv]";
    EdgeBlockMaps maps;
    ComponentBox* hb = nullptr;
    ComponentBox* vb = nullptr;
    int status = 0;
    try {
        // Component boxes hold 16-bit coordinates.
        if (W < 1 || H < 1 || W > 32767 || H > 32767 || !page || !power || !direction) throw 8;
        status = BuildEdgeBlockMaps(power, direction, W, H, mode, band, page, ctx, &maps);
        if (status != 0) throw status;
        const int B = maps.B, S = maps.S;
        const uint8_t* bin = maps.binary;

        // 2. Labelling of both block maps.
        uint16_t nh = 0, nv = 0;
        // The labeller's 1 is its result copy not allocated: out of memory, not a page
        // without lines, for the callers that read 1 as a refused form.
        const int hs = label_map(maps.hmap, maps.hCells, H, 0, &hb, &nh);
        // An 8 from one map does not stop the work, so a page with lines in one direction only
        // still gets through.
        if (hs != 0 && hs != 8) throw hs == 1 ? 34 : hs;
        const int vs = label_map(maps.vmap, W, maps.vBands, 1, &vb, &nv);
        if (vs != 0 && vs != 8) throw vs == 1 ? 34 : vs;
        if (nh == 0 && nv == 0) throw 8;

        // 3, 4. Runs of lines inside the components.
        Lines h, v;
        fp_runs_h(hb, nh, B, S, W, H, bin, direction, page, mode, h);
        fp_runs_v(vb, nv, W, H, bin, direction, page, mode, v);
        draw_lines("14a_segments.ppm", page, h, v, ctx);

        // 5. Extension along the line, bridging up to three failing columns (rows).
        fp_extend(h, v, W, H, bin, direction, page);
        draw_lines("15a_segments2.ppm", page, h, v, ctx);
        WriteLogF(0x40, ctx, "CSL - %s h_line_count=%d v_line_count=%d", label, static_cast<int>(h.size()),
                  static_cast<int>(v.size()));

        // 6. Short lines go.
        fp_drop_short(h, v);
        draw_lines("16a_delete_small_segments.ppm", page, h, v, ctx);

        // 7. Ends close to a crossing line snap onto it.
        fp_snap(h, v, W, H);
        draw_lines("17a_adjast_edge_segments.ppm", page, h, v, ctx);

        // 8. Overlapping lines become one.
        merge(h, true);
        // Merging follows snapping because snapped ends can meet: pieces 10 to 97 and 103 to 200
        // in one column both snap to a line at row 100, share that pixel and become 10 to 200.
        merge(v, false);

        // 9. Frame lines, then the long lists in order.
        fp_frame_and_sort(h, v, W, H, mode);

        // 10. Division at every crossing or touching line.
        Lines dh, dv;
        fp_divide(h, v, dh, dv);
        draw_lines("18a_divided_segments.ppm", page, dh, dv, ctx);
        WriteLogF(0x40, ctx, "INF - %s SeparateLines h_line_count2=%d v_line_count2=%d", label,
                  static_cast<int>(dh.size()), static_cast<int>(dv.size()));
        const int dpi = static_cast<int>(page->biXPelsPerMeter / 39.3701);
        WriteLineListCsv("19a_detected_line_list.csv", dh.data(), static_cast<int>(dh.size()), dv.data(),
                         static_cast<int>(dv.size()), h.data(), static_cast<int>(h.size()), v.data(),
                         static_cast<int>(v.size()), dpi, 2, ctx);

        // All four copies are made before an output is touched, so a failure can free them
        // together and hand nothing out.
        RuledLine* outs[4] = {hand_out(dh), hand_out(dv), hand_out(h), hand_out(v)};
        if (!outs[0] || !outs[1] || !outs[2] || !outs[3]) {
            for (RuledLine* p : outs) free(p);
            throw 34;
        }
        *dividedH = outs[0];
        *dividedV = outs[1];
        *longH = outs[2];
        *longV = outs[3];
        *ndh = static_cast<int>(dh.size());
        *ndv = static_cast<int>(dv.size());
        *nlh = static_cast<int>(h.size());
        *nlv = static_cast<int>(v.size());
    } catch (int code) {
        status = code;
    } catch (const std::bad_alloc&) {
        status = 34;
    }
    // Reached after success and after each caught error. Boxes not yet allocated are null, which
    // free accepts.
    free(hb);
    free(vb);
    maps.release();
    if (status != 0)
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", label, static_cast<unsigned>(status));
    else
        WriteLogF(4, ctx, "out - %s ec = 0x00000000", label);
    return status;
}
