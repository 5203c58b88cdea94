/*
 * Turns the corners of a found document from engine form into row form and shapes them in place by
 * the adjust mode. The rows are negated first, so a second call on the same position would negate
 * them again. A skew of 0 takes the short way through upright; otherwise the corners are ordered
 * and then turned, boxed or averaged as the mode asks. The size check comes last and judges the
 * finished corners.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "crop_geometry.h"
#include "crop_module.h"

namespace crop {

namespace {

// INT32_MIN has no positive counterpart in 32 bits, so it becomes INT32_MAX instead of
// overflowing.
int32_t negate(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }
// Summed in 64 bits so that large values cannot overflow; the shift rounds down, so 5 and 8 give
// 6.
int32_t half_sum(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1); }

void set_rect(CropPoint pt[4], int32_t left, int32_t top, int32_t right, int32_t bottom) {
    pt[CROP_UL] = {left, top};
    pt[CROP_DL] = {left, bottom};
    pt[CROP_DR] = {right, bottom};
    pt[CROP_UR] = {right, top};
}

// Skew 0: clamped, ordered, the inner (shrink) or outer rectangle's four values.
void upright(const ImageRecord* im, CropPoint pt[4], bool shrink) {
    ClampCorners(im, pt);
    OrderCorners(pt);
    auto pick = [shrink](int32_t a, int32_t b, bool larger) { return (larger == shrink) ? std::max(a, b) : std::min(a, b); };
    // Four values carry the rectangle: left and top in UL, right in UR.x, bottom in DL.y; the rest
    // stay as clamped. Left values 10 and 14 give 14 with shrink, 10 without.
    pt[CROP_UL].x = pick(pt[CROP_UL].x, pt[CROP_DL].x, true);
    pt[CROP_UL].y = pick(pt[CROP_UL].y, pt[CROP_UR].y, true);
    pt[CROP_UR].x = pick(pt[CROP_DR].x, pt[CROP_UR].x, false);
    pt[CROP_DL].y = pick(pt[CROP_DL].y, pt[CROP_DR].y, false);
}

void bounding(CropPoint pt[4], bool shrink) {
    auto lo = [shrink](int32_t a, int32_t b) { return shrink ? std::max(a, b) : std::min(a, b); };
    auto hi = [shrink](int32_t a, int32_t b) { return shrink ? std::min(a, b) : std::max(a, b); };
    set_rect(pt, lo(pt[CROP_UL].x, pt[CROP_DL].x), lo(pt[CROP_UL].y, pt[CROP_UR].y), hi(pt[CROP_DR].x, pt[CROP_UR].x),
             hi(pt[CROP_DL].y, pt[CROP_DR].y));
}

int32_t side_length(const CropPoint& a, const CropPoint& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    // Capped first, since converting a double beyond the int32_t range is undefined.
    return static_cast<int32_t>(std::min(std::sqrt(dx * dx + dy * dy), 2147483647.0));
}

}  // namespace

int AdjustDocPos(const ImageRecord* im, DocPosition* p, int mode, bool check) {
    const int32_t u = static_cast<int32_t>(im->xres * 20 / 25.4), v = static_cast<int32_t>(im->yres * 20 / 25.4);
    CropPoint* pt = p->pt;
    for (int i = 0; i < 4; ++i) pt[i].y = negate(pt[i].y);
    switch (mode) {
    case V7KCRPPR_MOD_NORMAL:
    case V7KCRPPR_MOD_EXPAND: {
        CROP_STEP("[INFO]", mode == V7KCRPPR_MOD_NORMAL ? "AdjustModeNormal" : "AdjustModeExpand");
        const bool shrink = mode == V7KCRPPR_MOD_NORMAL;
        if (p->skew == 0.0) {
            upright(im, pt, shrink);
        } else {
            // Turned upright and back, the corners are the sheet's: on a page whose
            // resolutions differ, in one unit across and down (rows at the horizontal
            // resolution). The crop keeps them upright in the page's own pixels, as its
            // turn of the pixels takes them.
            const double q = check && im->yres > 0 && im->xres != im->yres ? double(im->xres) / im->yres : 1.0;
            auto rows = [pt](double f) {
                for (int i = 0; i < 4; ++i)
                    pt[i].y = static_cast<int32_t>(std::clamp(std::round(pt[i].y * f), -2147483647.0, 2147483647.0));
            };
            OrderCorners(pt);
            if (q != 1.0) rows(q);
            TurnCorners(pt, p->skew);
            OrderCorners(pt);
            bounding(pt, shrink);
            // With the check on, the corners go back to the sheet's tilt; with it off they stay
            // upright while p->skew still holds the angle.
            if (check) TurnCorners(pt, -p->skew);
            if (q != 1.0) rows(1.0 / q);
        }
        break;
    }
    case V7KCRPPR_MOD_NO_DESKEW:
        CROP_STEP("[INFO]", "AdjustModeNoDeskew");
        if (p->skew == 0.0) {
            upright(im, pt, false);
        } else {
            OrderCorners(pt);
            bounding(pt, false);
            ClampCorners(im, pt);
            p->skew = 0.0;
        }
        break;
    case V7KCRPPR_MOD_OVERWRITE:
        CROP_STEP("[INFO]", "AdjustModeOverwrite");
        if (p->skew == 0.0) {
            upright(im, pt, false);
        } else {
            OrderCorners(pt);
            // Each side becomes the mean of its two corners: left x values 10 and 20 give 15. The
            // skew is kept.
            set_rect(pt, half_sum(pt[CROP_UL].x, pt[CROP_DL].x), half_sum(pt[CROP_UL].y, pt[CROP_UR].y),
                     half_sum(pt[CROP_DR].x, pt[CROP_UR].x), half_sum(pt[CROP_DL].y, pt[CROP_DR].y));
            ClampCorners(im, pt);
        }
        break;
    default:
        break;
    }
    // The least sides are 20 mm in whole pixels, 157 at 200 dpi. The adjusted corners are already
    // in the position when the error is returned.
    if (check && (side_length(pt[CROP_UL], pt[CROP_UR]) < u || side_length(pt[CROP_UL], pt[CROP_DL]) < v))
        return V7KCRPPR_ERR_FEW_EDGES;
    return 0;
}

}  // namespace crop
