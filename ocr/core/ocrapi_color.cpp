// Colour comparison of the colour exports. Colours are three bytes: blue, green, red.
#include <math.h>

#include <initializer_list>

#include "O9ipocrcore.h"
#include "ocrapi_color.h"

namespace {

// Luma, chroma (scaled to 0..1) and hue in degrees (0 for pure black and pure white).
void rgb_to_yhs(const BYTE* bgr, double* y, double* c, double* h) {
    const double b = bgr[0] / 255.0, g = bgr[1] / 255.0, r = bgr[2] / 255.0;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    const double db = b - luma, dr = r - luma;
    *y = luma;
    *c = sqrt(db * db + dr * dr) / 0.893305;
    *h = (luma == 0.0 || luma == 1.0) ? 0.0 : atan2(db, dr) * 180.0 / 3.1415927 + 180.0;
}

bool is_white(const BYTE* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
bool is_black(const BYTE* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

}  // namespace

double ocrapi_color_distance(const BYTE* a, const BYTE* b, int color_class) {
    double y1, c1, h1, y2, c2, h2;
    rgb_to_yhs(a, &y1, &c1, &h1);
    rgb_to_yhs(b, &y2, &c2, &h2);
    if (color_class == 129 || color_class == 130) {
        y1 /= 3.0;
        y2 /= 3.0;
    }
    const double dy = y1 - y2;
    double sq = dy * dy + c1 * c1 + c2 * c2 - 2.0 * c1 * c2 * cos((h1 - h2) * 3.1415927 / 180.0);
    // Rounding can leave a hair below zero for equal colours.
    if (sq < 0.0) sq = 0.0;
    return sqrt(sq);
}

int ocrapi_color_class(const BYTE* a, const BYTE* b, int type) {
    if (type != 2 && type != 3) return type;
    // The first colour is examined first.
    for (const BYTE* c : {a, b}) {
        if (is_white(c)) return type == 3 ? 129 : 131;
        if (is_black(c)) return 130;
    }
    return type;
}

double ocrapi_color_margin(int color_class) {
    switch (color_class) {
    case 1: return 0.08;
    case 2: return 0.114;
    case 3: return 0.115;
    case 4:
    case 132: return 0.3;
    case 5: return 0.15;
    case 14:
    case 131: return 0.02;
    case 128: return 0.0;
    case 129: return 0.1;
    case 130: return 0.11;
    case 133: return 0.05;
    default: return 0.162;
    }
}

OCRCORE_EXPORT float WINAPI zuvo_ocr_get_color_distance(const BYTE* a, const BYTE* b, int mode) {
    (void)mode;  // does not change the distance
    if (!a || !b) return 0.0f;
    return static_cast<float>(ocrapi_color_distance(a, b, 0));
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_get_color_is_near(const BYTE* a, const BYTE* b, int type) {
    if (!a || !b) return 0;
    const int cls = ocrapi_color_class(a, b, type);
    return 1.25 * ocrapi_color_margin(cls) > ocrapi_color_distance(a, b, cls) ? 1 : 0;
}
