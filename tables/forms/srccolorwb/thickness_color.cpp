// Thickness of the colour pipeline's lines: for each segment strictly inside its line the
// black band across it is found on the cleaned page image at full resolution, starting one
// reduced row (column) outside the segment, and written back as the segment's and the
// line's cross extent.
#include "formsettings.h"
#include "srccolorwb/colorwb.h"
#include "tablesettings.h"

namespace {

// The leftmost pixel of a byte is its highest bit: x = 10 reads byte 1 shifted right by 5.
inline int32_t bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Black pixels of columns a..b of row y; rows and columns outside the page count white.
int32_t row_count(const uint8_t* page, int32_t rowBytes, int32_t y, int32_t a, int32_t b) {
    if (y < 0 || y >= page_height) return 0;
    if (a < 0) a = 0;
    if (b > page_width - 1) b = page_width - 1;
    const uint8_t* row = page + static_cast<size_t>(y) * rowBytes;
    int32_t n = 0;
    for (int32_t x = a; x <= b; ++x) n += bit(row, x);
    return n;
}

// Mirror of row_count for vertical lines: the black pixels of rows a..b in column x, clipped in
// the same way, so that find_band can work in either direction.
int32_t column_count(const uint8_t* page, int32_t rowBytes, int32_t x, int32_t a, int32_t b) {
    if (x < 0 || x >= page_width) return 0;
    if (a < 0) a = 0;
    if (b > page_height - 1) b = page_height - 1;
    int32_t n = 0;
    for (int32_t y = a; y <= b; ++y) n += bit(page + static_cast<size_t>(y) * rowBytes, x);
    return n;
}

// The band across one segment. lo..hi is the segment's cross extent in reduced pixels,
// `limit` the page's size across the line; count(p) the black pixels of position p.
template <class Count>
void find_band(int32_t lo, int32_t hi, int32_t hollow, int32_t R, int32_t K, int32_t limit, Count count,
               int32_t* topOut, int32_t* bottomOut) {
    int32_t s = lo * R, e = hi * R;
    // Keeps both outer scan positions on the page: r0 = s - R is at least 0 and rb = e + R at most
    // limit - 1.
    if (s - R < 0) s = R;
    if (e + R >= limit) e = limit - R - 1;
    int32_t top, bottom;
    // A segment with hollow 2 takes its band from the reduced extent without reading the page,
    // less one reduced pixel on each side when hi - lo is at least 2. With R = 2, lo = 10 and hi =
    // 14 the band is 22..26.
    if (hollow == 2) {
        if (hi - lo >= 2) {
            top = (lo + 1) * R;
            bottom = (hi - 1) * R;
        } else {
            top = s;
            bottom = e;
        }
        *topOut = top;
        *bottomOut = bottom;
        return;
    }
    bool lastBlack = false, examined = false;
    const int32_t r0 = s - R;
    // e + 1 stands for no black position found; the scan from the other side then still looks at e
    // + 1..e + R.
    top = e + 1;
    // With R = 2 and a segment at 10..11 this scan covers 18..22 and the one below comes back from
    // 24; black rows 20..22 give exactly that band.
    for (int32_t r = r0; r <= e; ++r) {
        examined = true;
        lastBlack = count(r) >= K;
        if (lastBlack) {
            top = r;
            break;
        }
    }
    // Black at the very first position means the band may begin further out, so it is followed for
    // up to four more positions.
    if (r0 > e || top == r0) {
        top = r0;
        for (int32_t r = r0 - 1; r >= r0 - 4 && r >= 0 && count(r) >= K; --r) top = r;
    }
    const int32_t rb = e + R;
    if (rb >= top) {
        bottom = top - 1;
        for (int32_t r = rb; r >= top; --r) {
            examined = true;
            lastBlack = count(r) >= K;
            if (lastBlack) {
                bottom = r;
                break;
            }
        }
    }
    // bottom has no value yet when rb < top, so that test has to stay first.
    if (rb < top || bottom == rb) {
        bottom = rb;
        for (int32_t r = rb + 1; r <= rb + 4 && r < limit && count(r) >= K; ++r) bottom = r;
    }
    // Once top is found the second scan stops there at the latest, so a white last test means that
    // no band was met. The middle of the segment then serves as a band one position thick.
    if (!examined || !lastBlack) top = bottom = ((lo + hi) * R) / 2;
    *topOut = top;
    *bottomOut = bottom;
}

}  // namespace

// Rewrites y1 and y2 of segments and lines in reduced pixels; the x extents, on which the choice
// of segments rests, stay as they are. Lines with link -1 are left untouched.
int32_t measure_hline_thickness_color(int32_t T, int32_t segmentCount, XYLABEL, HSEGMENT* segments,
                                      const uint8_t* page, int32_t rowBytes, HLINE* lines, int32_t lineCount,
                                      int32_t) {
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    // The division truncates before the scaling: T = 12 gives 9, and R = 2 makes that 18 black
    // pixels at full resolution.
    const int32_t K = R * ((T * 8) / 10);
    for (int32_t k = 0; k < lineCount; ++k) {
        HLINE& L = lines[k];
        if (L.link == -1) continue;
        if (L.kind == 2) {
            L.thickness = 2.0f;
            continue;
        }
        int32_t S = 0, N = 0, tmin = 0, bmax = 0;
        for (int32_t i = 0; i < segmentCount; ++i) {
            HSEGMENT& s = segments[i];
            if (s.line != k || s.hollow == 1 || !(s.x1 > L.x1 && s.x2 < L.x2)) continue;
            const int32_t X1 = s.x1 * R, X2 = s.x2 * R;
            int32_t top = 0, bottom = 0;
            find_band(s.y1, s.y2, s.hollow, R, K, page_height,
                      [&](int32_t y) { return row_count(page, rowBytes, y, X1, X2); }, &top, &bottom);
            // N == 0 seeds the extremes from the first band, so their initial zeros do not count.
            tmin = N == 0 || top < tmin ? top : tmin;
            bmax = N == 0 || bottom > bmax ? bottom : bmax;
            s.y1 = top / R;
            s.y2 = bottom / R;
            S += bottom - top + 1;
            ++N;
        }
        if (N > 0 && S > 0) {
            // Mean band height in reduced pixels: bands of 5 and 7 rows with R = 2 give 12 / 2 / 2
            // = 3.0.
            L.thickness = static_cast<float>(S) / static_cast<float>(N) / static_cast<float>(R);
            L.y1 = tmin / R;
            L.y2 = bmax / R;
        } else {
            // No band was measured, so two full resolution pixels are assumed and the line keeps
            // its own extent.
            L.thickness = 2.0f / static_cast<float>(R);
        }
    }
    return 0;
}

// Same steps as for horizontal lines with the axes swapped, but without a test of kind, so no
// vertical line gets the fixed 2.0.
int32_t measure_vline_thickness_color(int32_t T, int32_t segmentCount, XYLABEL, VSEGMENT* segments,
                                      const uint8_t* page, int32_t rowBytes, VLINE* lines, int32_t lineCount,
                                      int32_t) {
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    const int32_t K = R * ((T * 8) / 10);
    for (int32_t k = 0; k < lineCount; ++k) {
        VLINE& L = lines[k];
        if (L.link == -1) continue;
        int32_t S = 0, N = 0, tmin = 0, bmax = 0;
        for (int32_t i = 0; i < segmentCount; ++i) {
            VSEGMENT& s = segments[i];
            if (s.line != k || s.hollow == 1 || !(s.y1 > L.y1 && s.y2 < L.y2)) continue;
            const int32_t Y1 = s.y1 * R, Y2 = s.y2 * R;
            int32_t left = 0, right = 0;
            find_band(s.x1, s.x2, s.hollow, R, K, page_width,
                      [&](int32_t x) { return column_count(page, rowBytes, x, Y1, Y2); }, &left, &right);
            tmin = N == 0 || left < tmin ? left : tmin;
            bmax = N == 0 || right > bmax ? right : bmax;
            s.x1 = left / R;
            s.x2 = right / R;
            S += right - left + 1;
            ++N;
        }
        if (N > 0 && S > 0) {
            L.thickness = static_cast<float>(S) / static_cast<float>(N) / static_cast<float>(R);
            L.x1 = tmin / R;
            L.x2 = bmax / R;
        } else {
            L.thickness = 2.0f / static_cast<float>(R);
        }
    }
    return 0;
}
