/*
 * Turns RGB into hue, chroma and luma and measures how far apart two such colours lie. A pair of
 * classes and a mode are reduced to one selector, the selector picks a threshold and a luma scale,
 * and two colours count as near when their distance stays below 1.25 times that threshold.
 * Snapping to white or black runs the same distance and thresholds against the two pure colours.
 * No state is kept between calls.
 */
#include "colorchange.h"

#include <math.h>

int colorchange_rgb_to_yhs(float red, float green, float blue, float* hue, float* chroma, float* luma) {
    const float y = 0.299f * red + 0.587f * green + 0.114f * blue;
    // The chroma divisor is the length reached by pure blue or yellow: for blue y is 0.114, dr
    // -0.114 and db 0.886, a length of 0.8933, so its chroma comes to 1.
    const float dr = red - y, db = blue - y;
    *luma = y;
    *chroma = float(sqrt(double(dr * dr + db * db)) / 0.893305);
    *hue = (y == 0.0f || y == 1.0f) ? 0.0f : float(atan2(double(db), double(dr)) * 57.29577951308232 + 180.0);
    return 0;
}

int colorchange_selector(int k1, int k2, int mode) {
    auto white_or_black_role = [](int k) { return k == 2 || k == 3; };
    switch (mode) {
    case 131:
        if (k1 == 3) return k2 == 129 ? 129 : k2 == 130 ? 130 : 131;
        if (k1 == 2) return k2 == 130 ? 130 : 131;
        return 131;
    case 128:
        return 128;
    case 7:
        // Tested before equality, so 2 with 2 gives 5 here but 2 in the default branch.
        if (white_or_black_role(k1) && white_or_black_role(k2)) return 5;
        return k1 == k2 ? k1 : 7;
    default:
        if (k1 == k2) return k1;
        return white_or_black_role(k1) && white_or_black_role(k2) ? 5 : 7;
    }
}

float colorchange_threshold(int g, bool* thirds) {
    *thirds = g == 129 || g == 130;
    switch (g) {
    case 1: return 0.08f;
    case 2: return 0.114f;
    case 3: return 0.115f;
    case 4:
    case 132: return 0.3f;
    case 5: return 0.15f;
    case 14:
    case 131: return 0.02f;
    case 128: return 0.0f;
    case 129: return 0.1f;
    case 130: return 0.11f;
    case 133: return 0.05f;
    default: return 0.162f;
    }
}

float colorchange_distance(float h1, float c1, float l1, float h2, float c2, float l2) {
    const float chromas = c1 * c1 + c2 * c2;
    const float dl = l1 - l2;
    const float lumas = dl * dl;
    // Law of cosines in the hue and chroma plane plus the squared luma step: equal hue and luma
    // with chromas 0.3 and 0.1 give 0.09 + 0.01 - 0.06, distance 0.2.
    const float cross = 2.0f * c1 * c2;
    const float angle = (h1 - h2) / 180.0f * 3.1415927f;
    const double sum = double(lumas) + double(chromas) - double(cross) * cos(double(angle));
    // Rounding can leave a hair below zero for near-equal colours; that is distance 0.
    return sum > 0.0 ? float(sqrt(sum)) : 0.0f;
}

float colorchange_selector_distance(int g, float h1, float c1, float l1, float h2, float c2, float l2) {
    bool thirds = false;
    colorchange_threshold(g, &thirds);
    if (thirds) {
        l1 /= 3.0f;
        l2 /= 3.0f;
    }
    return colorchange_distance(h1, c1, l1, h2, c2, l2);
}

float colorchange_hue_difference(float h1, float h2) {
    const float d = fabsf(h1 - h2);
    return d < 360.0f - d ? d : 360.0f - d;
}

float colorchange_normalize_chroma(float, float x, float luma) {
    float c;
    if ((luma >= 0.0f && luma <= 0.015f) || (luma >= 0.985f && luma <= 1.0f))
        c = 1.0f;
    else if (luma >= 0.1536f && luma <= 0.985f)
        c = 0.01f;
    else
        c = 0.25f - 1.5625f * luma;
    // u is 0 at the pivot and -1 at chroma 0, which the logistic curve below turns into about 0.5
    // and 0. At luma 0.5 the pivot is 0.01, so chroma 0.5 already comes out near 0.99.
    const float u = c >= x ? (x - c) / c : (x - c) / (1.0f - c);
    const float e = expf(10.0f);
    const float k = e + 1.0f;
    const float s = expf(-10.0f * u);
    return (1.0f / (s + 1.0f) - 1.0f / k) * (e - 1.0f) / k;
}

int colorchange_is_near(int, int, int, float h1, float c1, float l1, int k1, int, int, int, float h2, float c2,
                        float l2, int k2, int mode, float* distance) {
    const int g = colorchange_selector(k1, k2, mode);
    if (g == 1 && mode != 13) {
        // Raw chromas are kept only for two tinted, not too light colours of similar hue; other
        // pairs are compared with stretched chromas, and the distance handed back is then the
        // stretched one.
        const bool alike = c1 >= 0.01f && c2 >= 0.01f && l1 < 0.9f && l2 < 0.9f &&
                           colorchange_hue_difference(h1, h2) <= 45.0f;
        if (!alike) {
            c1 = colorchange_normalize_chroma(h1, c1, l1);
            c2 = colorchange_normalize_chroma(h2, c2, l2);
        }
    }
    bool thirds = false;
    const float t = colorchange_threshold(g, &thirds);
    const float d = colorchange_selector_distance(g, h1, c1, l1, h2, c2, l2);
    *distance = d;
    return 1.25f * t > d ? 1 : 0;
}

int colorchange_snap_black_white(ocr_palette_color* color, int role, int* value) {
    colorchange_rgb_to_yhs(color->red / 255.0f, color->green / 255.0f, color->blue / 255.0f, &color->hue,
                           &color->chroma, &color->luma);
    float wh, wc, wl, bh, bc, bl;
    colorchange_rgb_to_yhs(1.0f, 1.0f, 1.0f, &wh, &wc, &wl);
    colorchange_rgb_to_yhs(0.0f, 0.0f, 0.0f, &bh, &bc, &bl);
    const int gw = role == 3 ? 129 : 131;
    const int gb = (role == 3 || role == 2) ? 130 : 131;
    bool thirds = false;
    const float dw = colorchange_selector_distance(gw, color->hue, color->chroma, color->luma, wh, wc, wl);
    const float db = colorchange_selector_distance(gb, color->hue, color->chroma, color->luma, bh, bc, bl);
    // Only the nearer pure colour is tried, and a tie goes to black. With role 3, grey 100 has
    // luma 0.392, a third of which is 0.131, below 1.25 * 0.11, so it becomes 0.
    if (dw < db) {
        if (!(dw < 1.25f * colorchange_threshold(gw, &thirds))) return 0;
        *value = 255;
        return 1;
    }
    if (!(db < 1.25f * colorchange_threshold(gb, &thirds))) return 0;
    *value = 0;
    return 1;
}
