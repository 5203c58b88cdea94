// Colour conversion: hue, saturation and intensity of one RGB triple, and the drop-out of a
// colour page into one grey channel rule, so that ink of a chosen colour turns white or
// stands out before binarization.
#include <cmath>

#include "ImpUtil.h"
#include "imp_clones.h"
#include "imp_internal.h"
#include "imp_workers.h"

void CImpImage::rgb2hsi(double* hue, double* saturation, double* intensity, int r, int g, int b) {
    const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    if (mx == 0) {
        if (hue) *hue = 0;
        if (saturation) *saturation = 0;
        if (intensity) *intensity = 0;
        return;
    }
    const double d = mx - mn;
    if (intensity) *intensity = mx;
    if (saturation) *saturation = d / mx;
    if (!hue) return;
    if (d == 0) {
        *hue = 0;  // a grey has no hue
        return;
    }
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    double h;
    if (r == mx)
        h = bc - gc;
    else if (g == mx)
        h = 2 + rc - bc;
    else
        h = 4 + gc - rc;
    h = h * M_PI / 3;
    if (h < 0) h += 2 * M_PI;
    *hue = h;
}

void CImpImage::rgb2hsi(double* hue, double* saturation, double* intensity, LONG colour) {
    rgb2hsi(hue, saturation, intensity, (int)((colour >> 16) & 0xFF), (int)((colour >> 8) & 0xFF), (int)(colour & 0xFF));
}

namespace {

// One rule over n pixels of R, G, B bytes; the loops run over whole pixels so that they
// vectorise.
template <class Rule>
inline void rule_row(BYTE* __restrict d, const BYTE* __restrict s, size_t n, Rule rule) {
    for (size_t x = 0; x < n; x++) d[x] = rule(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
}

inline unsigned max3(unsigned r, unsigned g, unsigned b) {
    unsigned m = r > g ? r : g;
    return m > b ? m : b;
}
inline unsigned min3(unsigned r, unsigned g, unsigned b) {
    unsigned m = r < g ? r : g;
    return m < b ? m : b;
}

IMP_ROW_KERNEL void dropout_row(BYTE* d, const BYTE* s, size_t n, int rule) {
    typedef unsigned U;
    switch (rule) {
    case -1:
    case 0:
        rule_row(d, s, n, [](U r, U g, U b) { return (BYTE)((77 * r + 150 * g + 29 * b) >> 8); });
        break;
    case 1:
        rule_row(d, s, n, [](U r, U, U) { return (BYTE)r; });
        break;
    case 2:
        rule_row(d, s, n, [](U, U g, U) { return (BYTE)g; });
        break;
    case 3:
        rule_row(d, s, n, [](U, U, U b) { return (BYTE)b; });
        break;
    case 4:
        rule_row(d, s, n, [](U r, U g, U) { return (BYTE)((r + g) >> 1); });
        break;
    case 5:
        rule_row(d, s, n, [](U r, U, U b) { return (BYTE)((r + b) >> 1); });
        break;
    case 6:
        rule_row(d, s, n, [](U, U g, U b) { return (BYTE)((g + b) >> 1); });
        break;
    case 7:
        rule_row(d, s, n, [](U r, U g, U b) { return (BYTE)min3(r, g, b); });
        break;
    case 8:
        rule_row(d, s, n, [](U r, U g, U b) { return (BYTE)max3(r, g, b); });
        break;
    case 9:
        rule_row(d, s, n, [](U r, U g, U) { return (BYTE)((r - g + 255) >> 1); });
        break;
    case 10:
        rule_row(d, s, n, [](U, U g, U b) { return (BYTE)((b - g + 255) >> 1); });
        break;
    default:
        rule_row(d, s, n, [](U r, U g, U b) { return (BYTE)(max3(r, g, b) - min3(r, g, b)); });
        break;
    }
}

}  // namespace

CImpImage& CImpImage::Dropout(int rule, const RECT* rect) {
    if (m_bitcnt == 1 || m_bitcnt == 8) return *this;
    if (!img || m_bitcnt != 24 || rule < -1 || rule > 11) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    if (LONG e = checkRect(this, rect, &r)) IMP_RAISE(e);
    const LONG w = r.right - r.left + 1, h = r.bottom - r.top + 1;

    // Every pixel byte is written below; the padding is white as Create leaves it.
    CImpImage out;
    out.create_buffer(w, h, xres, yres, 8, false);
    const size_t pad = (size_t)out.xbyte - (size_t)w;
    const int workers = imp::workers_for(h, (int64_t)w * h * 3, 4);
    auto job = [&](int k) {
        for (LONG y = k; y < h; y += workers) {
            BYTE* d = out.lp(y);
            dropout_row(d, lp(r.top + y) + (size_t)r.left * 3, (size_t)w, rule);
            std::memset(d + w, 0xFF, pad);
        }
    };
    imp::run_workers(workers, job);
    Set(out);
    return *this;
}
