// Colour comparison of the colour exports. Colours are three bytes: blue, green, red.
#include <initializer_list>

#include "O9ipocrcore.h"
#include "ocrapi_color.h"

#include "colorchange.h"

namespace {

// Measures the distance of two colours and decides whether they count as near. Each colour is
// scaled to the range 0 to 1 and converted, and the colorchange functions then compare the results
// under a class number that selects the rule. Types 2 and 3 give pure white and pure black classes
// of their own, both in ocrapi_color_class and in the nearness export.
struct yhs {
    float h, c, y;
};
// Colours arrive in bitmap order: blue, green, red.
yhs convert(const BYTE* bgr) {
    yhs v{};
    // The converter takes red first, so the bytes are read backwards: 0, 0, 255 goes in as 1, 0,
    // 0.
    colorchange_rgb_to_yhs(bgr[2] / 255.0f, bgr[1] / 255.0f, bgr[0] / 255.0f, &v.h, &v.c, &v.y);
    return v;
}

bool is_white(const BYTE* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
bool is_black(const BYTE* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

int is_near(const BYTE* a, int ka, const BYTE* b, int kb, int mode, float* d) {
    const yhs p = convert(a), q = convert(b);
    return colorchange_is_near(a[2], a[1], a[0], p.h, p.c, p.y, ka, b[2], b[1], b[0], q.h, q.c, q.y, kb, mode, d);
}

}  // namespace

double ocrapi_color_distance(const BYTE* a, const BYTE* b, int color_class) {
    const yhs p = convert(a), q = convert(b);
    return colorchange_selector_distance(color_class, p.h, p.c, p.y, q.h, q.c, q.y);
}

int ocrapi_color_class(const BYTE* a, const BYTE* b, int type) {
    if (type != 2 && type != 3) return type;
    // The first colour is examined first.
    for (const BYTE* c : {a, b}) {
        // The first colour decides: black against white gives 130, white against black gives 129
        // for type 3 and 131 for type 2.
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
    if (!a || !b) return 0.0f;
    float d = 0.0f;
    is_near(a, mode, b, mode, 128, &d);
    return d;
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_get_color_is_near(const BYTE* a, const BYTE* b, int type) {
    if (!a || !b) return 0;
    float d = 0.0f;
    if (type != 2 && type != 3) return is_near(a, type, b, type, 13, &d);
    // A pure white or black colour, the first one first, is the reference of the other.
    const BYTE* pair[2][2] = {{a, b}, {b, a}};
    for (auto& pr : pair) {
        const BYTE* ref = pr[0];
        // The reference is passed second with its own class, so the two colours change places when
        // the first one is the pure one.
        if (is_white(ref)) return is_near(pr[1], type, ref, 129, 131, &d);
        if (is_black(ref)) return is_near(pr[1], type, ref, 130, 131, &d);
    }
    return is_near(a, type, b, type, type, &d);
}
