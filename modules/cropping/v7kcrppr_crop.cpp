// Cutting a document out of the page once its position is known: straight cuts are row
// copies, deskewed cuts go through the host's rotate-and-crop primitive.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crop_engine.h"
#include "win32/memory.h"

namespace crop {

namespace {

// A range check, so the mode constants between these two must stay contiguous.
bool known_mode(int32_t mode) { return mode >= V7KCRPPR_MOD_NORMAL && mode <= V7KCRPPR_MOD_OVERWRITE; }

// Truncates instead of rounding: 20 mm at 200 dpi is 157 pixels, and 10 mm is 78.
int32_t min_pixels(int dpi, int mm) { return static_cast<int32_t>(dpi * mm / 25.4); }

// Width, height and row length of a cut; false when they do not fit a record.
bool set_size(ImageRecord* d, int64_t w, int64_t h, int b) {
    // Rows are packed without padding, so 101 pixels at 3 bytes give 303 bytes. On false the
    // record is left untouched; negative sizes within range are still stored, so too_small has to
    // reject them.
    const int64_t bpl = w * b, size = bpl * h;
    if (w > INT32_MAX || h > INT32_MAX || bpl > INT32_MAX || size > INT32_MAX || w < INT32_MIN || h < INT32_MIN)
        return false;
    d->width = static_cast<int32_t>(w);
    d->height = static_cast<int32_t>(h);
    d->bytesPerLine = static_cast<int32_t>(bpl);
    d->imageSize = static_cast<int32_t>(size);
    return true;
}

bool too_small(const ImageRecord* src, int64_t w, int64_t h, int mm) {
    // A cut exactly at the minimum is accepted. The zero tests still matter when a very low
    // resolution makes the minimum itself 0.
    return h < min_pixels(src->yres, mm) || w < min_pixels(src->xres, mm) || w <= 0 || h <= 0;
}

bool allocate(ImageRecord* d) {
    // GMEM_FIXED makes the returned handle usable directly as a pointer. The zero fill means that
    // pixels a rotation does not write stay black, which WhitenCorners can then turn white.
    d->data = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<size_t>(d->imageSize)));
    if (!d->data) {
        CROP_STEP("[ERROR]", "MemoryAllocate");
        return false;
    }
    return true;
}

// The rectangle (left, top) of the cut lies inside the source.
bool inside(const ImageRecord* s, int64_t left, int64_t top, int64_t w, int64_t h) {
    return left >= 0 && top >= 0 && left + w <= s->width && top + h <= s->height;
}

// Rows of the cut from (left, top); memmove keeps the in-place moves of mode 3 safe.
void copy_rows(const ImageRecord* s, ImageRecord* d, int32_t left, int32_t top, int rows, int bytes) {
    const int b = BytesPerPixel(s);
    // Rows must go from first to last. When cutting in place, the packed target rows are no longer
    // than the source rows, so a write never reaches a source row that is still to be read.
    for (int i = 0; i < rows; ++i)
        std::memmove(d->data + static_cast<ptrdiff_t>(i) * d->bytesPerLine,
                     s->data + static_cast<ptrdiff_t>(top + i) * s->bytesPerLine + static_cast<ptrdiff_t>(left) * b,
                     static_cast<size_t>(bytes));
}

int rotate(const ImageRecord* s, ImageRecord* d, int w, int h, double skew, double xs, double ys) {
    RotateCropFn f = s->bpp == 24 ? g_share.ShareRotateCrop24 : g_share.ShareRotateCrop;
    // The primitives come from the host and may not be set; callers treat any nonzero result as
    // failure.
    if (!f) return -1;
    WriteIppLog(skew, xs, ys, w, h);
    return f(s->data, s->width, s->height, s->bytesPerLine, ShareRect32{0, 0, s->width, s->height}, d->data,
             d->bytesPerLine, ShareRect32{0, 0, w, h}, skew, xs, ys, 2);
}

int32_t clampi(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::max<int64_t>(lo, std::min<int64_t>(hi, v)));
}

}  // namespace

// Cuts at the corners in prm after AdjustDocPos has changed them in place. On success dst has its
// own GlobalAlloc buffer, except in overwrite mode, where it shares the one of src. Until a buffer
// is assigned, dst->data is still the pointer copied from src, so after the early errors it must
// not be freed as a separate image.
int CropImg(ImageRecord* src, CropParam* prm, ImageRecord* dst) {
    if (!known_mode(prm->mode)) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(src)) return V7KCRPPR_ERR_NULL;
    const int mode = prm->mode, b = BytesPerPixel(src);
    CROP_STEP("[TIME_S]", "CropImg GetAdjustPos START");
    AdjustDocPos(src, &prm->pos, mode, false);
    CROP_STEP("[TIME_E]", "CropImg GetAdjustPos END");
    const CropPoint* pt = prm->pos.pt;
    *dst = *src;
    const bool straight = prm->pos.skew == 0.0 || mode == V7KCRPPR_MOD_NO_DESKEW || mode == V7KCRPPR_MOD_OVERWRITE;
    // A straight cut includes both edge pixels, so corners at 10 and 109 give 100 columns; a
    // rotated cut takes the plain distance, 99.
    const int64_t extra = straight ? 1 : 0;
    const int64_t w = int64_t(pt[CROP_UR].x) - pt[CROP_UL].x + extra, h = int64_t(pt[CROP_DL].y) - pt[CROP_UL].y + extra;
    if (too_small(src, w, h, 20)) {
        // The size is stored even for a refused cut, so the caller can see how small it was.
        set_size(dst, w, h, b);
        return V7KCRPPR_ERR_FEW_EDGES;
    }
    if (!set_size(dst, w, h, b)) return V7KCRPPR_ERR_MEMORY;
    // Row copies read the source directly and must lie wholly within it.
    if (straight && !inside(src, pt[CROP_UL].x, pt[CROP_UL].y, w, h)) return V7KCRPPR_ERR_FEW_EDGES;
    if (mode == V7KCRPPR_MOD_OVERWRITE)
        dst->data = src->data;
    else if (!allocate(dst))
        return V7KCRPPR_ERR_MEMORY;
    if (!straight) {
        CROP_STEP("[TIME_S]", "CropImg IPP START");
        // The negated corner shifts the upper-left of the document to the origin of the new image.
        const int r = rotate(src, dst, dst->width, dst->height, prm->pos.skew, -double(pt[CROP_UL].x),
                             -double(pt[CROP_UL].y));
        CROP_STEP("[TIME_E]", "CropImg IPP END");
        if (r != 0) {
            GlobalFree(dst->data);
            dst->data = nullptr;
            return V7KCRPPR_ERR_PRIMITIVE;
        }
        WhitenCorners(dst);
        return 0;
    }
    CROP_STEP("[TIME_S]", "CropImg MyCropping START");
    copy_rows(src, dst, pt[CROP_UL].x, pt[CROP_UL].y, dst->height, dst->bytesPerLine);
    CROP_STEP("[TIME_E]", "CropImg MyCropping END");
    // In overwrite mode this also changes the source's pixels, since both records share one
    // buffer.
    WhitenCorners(dst);
    return 0;
}

// Like CropImg, but the mode word may carry two flags: one asks for the size alone, the other
// directs the output into a buffer the caller has put in dst. The flags are stripped from
// prm->mode, so a caller who reuses prm has to set them again.
int CropImg2(ImageRecord* src, CropParam* prm, ImageRecord* dst) {
    const int32_t flags = prm->mode;
    const int32_t mode = flags & ~(V7KCRPPR_FLAG_GEOMETRY_ONLY | V7KCRPPR_FLAG_CALLER_BUFFER);
    if (!known_mode(mode)) return V7KCRPPR_ERR_NULL;
    if (!UsableImage(src)) return V7KCRPPR_ERR_NULL;
    CROP_STEP("[TIME_S]", "CropImg2 IPP START");
    prm->mode = mode;
    const bool geometryOnly = (flags & V7KCRPPR_FLAG_GEOMETRY_ONLY) != 0;
    const bool callers = (flags & V7KCRPPR_FLAG_CALLER_BUFFER) != 0;
    // Saved before dst is overwritten with the source record; otherwise the caller's buffer and
    // its dimensions would be lost.
    const ImageRecord caller = *dst;
    *dst = *src;
    const int b = BytesPerPixel(src);
    CropPoint* pt = prm->pos.pt;
    auto use_callers = [&]() {
        dst->data = caller.data;
        dst->bytesPerLine = caller.bytesPerLine;
        dst->width = caller.width;
        dst->height = caller.height;
    };

    if (prm->pos.skew == 0.0) {
        ClampCorners(src, pt);
        OrderCorners(pt);
        // When the corners do not form an exact rectangle, normal mode takes the inner one and the
        // other modes the outer one: left corners at 10 and 14 give 14 in normal mode and 10
        // otherwise.
        const bool outer = mode != V7KCRPPR_MOD_NORMAL;
        auto lo = [outer](int32_t a, int32_t c) { return outer ? std::min(a, c) : std::max(a, c); };
        auto hi = [outer](int32_t a, int32_t c) { return outer ? std::max(a, c) : std::min(a, c); };
        const int32_t left = lo(pt[CROP_UL].x, pt[CROP_DL].x), top = lo(pt[CROP_UL].y, pt[CROP_UR].y);
        const int32_t right = hi(pt[CROP_DR].x, pt[CROP_UR].x), bottom = hi(pt[CROP_DL].y, pt[CROP_DR].y);
        // The chosen edges go back into the caller's corners, enough for width and height to be
        // read off the upper-left, upper-right and lower-left points.
        pt[CROP_UL].x = left;
        pt[CROP_UL].y = top;
        pt[CROP_UR].x = right;
        pt[CROP_DL].y = bottom;
        const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
        set_size(dst, w, h, b);
        if (too_small(src, w, h, 10)) return V7KCRPPR_ERR_FEW_EDGES;
        // No buffer is made here; dst carries the size of the cut, while its data is still the
        // pointer of src.
        if (geometryOnly) return 0;
        if (mode == V7KCRPPR_MOD_OVERWRITE) {
            dst->data = src->data;
            copy_rows(src, dst, left, top, dst->height, dst->bytesPerLine);
            return 0;
        }
        if (callers)
            use_callers();
        else if (!allocate(dst))
            return V7KCRPPR_ERR_MEMORY;
        if (!dst->data) return V7KCRPPR_ERR_MEMORY;
        // A caller's buffer may be smaller than the cut, so the copy is limited on both axes:
        // 400-byte rows going into 300-byte rows copy 300 bytes. With an allocated buffer both
        // limits equal the cut itself.
        const int rows = static_cast<int>(std::min<int64_t>(std::max(dst->height, 0), h));
        const int bytes = static_cast<int>(std::min<int64_t>(std::max(dst->bytesPerLine, 0), w * b));
        copy_rows(src, dst, left, top, rows, bytes);
        return 0;
    }

    OrderCorners(pt);
    if (mode == V7KCRPPR_MOD_NO_DESKEW || mode == V7KCRPPR_MOD_OVERWRITE) {
        int32_t left, top, right, bottom;
        // Without deskew the cut is the bounding box, so no slanted edge is lost. Overwrite mode
        // takes the midpoint of each edge instead: left corners at 10 and 15 give 12.
        if (mode == V7KCRPPR_MOD_NO_DESKEW) {
            left = std::min(pt[CROP_UL].x, pt[CROP_DL].x);
            top = std::min(pt[CROP_UL].y, pt[CROP_UR].y);
            right = std::max(pt[CROP_DR].x, pt[CROP_UR].x);
            bottom = std::max(pt[CROP_DL].y, pt[CROP_DR].y);
        } else {
            auto half = [](int32_t a, int32_t c) { return static_cast<int32_t>((int64_t(a) + c) >> 1); };
            left = half(pt[CROP_UL].x, pt[CROP_DL].x);
            top = half(pt[CROP_UL].y, pt[CROP_UR].y);
            right = half(pt[CROP_DR].x, pt[CROP_UR].x);
            bottom = half(pt[CROP_DL].y, pt[CROP_DR].y);
        }
        // Skewed corners were not clamped on this path, so the edges are limited here, before the
        // row copy reads from them.
        left = clampi(left, 0, src->width - 1);
        right = clampi(right, 0, src->width - 1);
        top = clampi(top, 0, src->height - 1);
        bottom = clampi(bottom, 0, src->height - 1);
        const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
        if (too_small(src, w, h, 10)) return V7KCRPPR_ERR_FEW_EDGES;
        // Built in a separate record, so a failed allocation does not leave a null pointer or a
        // half-set size in dst.
        ImageRecord cut = *dst;
        set_size(&cut, w, h, b);
        if (mode == V7KCRPPR_MOD_OVERWRITE)
            cut.data = src->data;
        else if (!allocate(&cut))
            return V7KCRPPR_ERR_MEMORY;
        copy_rows(src, &cut, left, top, cut.height, cut.bytesPerLine);
        *dst = cut;
        return 0;
    }

    CropPoint t[4];
    // The turn works on a copy because the caller's corners must stay in page coordinates.
    std::memcpy(t, pt, sizeof t);
    TurnCorners(t, prm->pos.skew);
    // Ordered again because turning can change which point is the upper-left.
    OrderCorners(t);
    // Normal mode keeps to the inside of the turned corners, which avoids background at the edges;
    // the other deskewing modes keep the whole document and may include some.
    const bool shrink = mode == V7KCRPPR_MOD_NORMAL;
    auto lo = [shrink](int32_t a, int32_t c) { return shrink ? std::max(a, c) : std::min(a, c); };
    auto hi = [shrink](int32_t a, int32_t c) { return shrink ? std::min(a, c) : std::max(a, c); };
    const int32_t left = lo(t[CROP_UL].x, t[CROP_DL].x), top = lo(t[CROP_UL].y, t[CROP_UR].y);
    const int32_t right = hi(t[CROP_DR].x, t[CROP_UR].x), bottom = hi(t[CROP_DL].y, t[CROP_DR].y);
    const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    if (!set_size(dst, w, h, b)) return V7KCRPPR_ERR_MEMORY;
    if (too_small(src, w, h, 10)) return V7KCRPPR_ERR_FEW_EDGES;
    if (geometryOnly) return 0;
    int rw = dst->width, rh = dst->height;
    if (callers) {
        use_callers();
        rw = std::min(rw, caller.width);
        rh = std::min(rh, caller.height);
        // The row length may allow fewer pixels than the stated width: 300 bytes at 3 bytes per
        // pixel hold 100.
        rw = std::min(rw, std::max(caller.bytesPerLine, 0) / b);  // rows no longer than the caller's
    } else if (!allocate(dst)) {
        return V7KCRPPR_ERR_MEMORY;
    }
    if (!dst->data) return V7KCRPPR_ERR_MEMORY;
    const int r = rw > 0 && rh > 0 ? rotate(src, dst, rw, rh, prm->pos.skew, -double(left), -double(top)) : -1;
    if (r != 0) {
        // Only memory allocated here is released. The pointer in dst is cleared either way, so a
        // caller who supplied a buffer must keep its own copy of the address.
        if (!callers) GlobalFree(dst->data);
        dst->data = nullptr;
        return V7KCRPPR_ERR_PRIMITIVE;
    }
    WhitenCorners(dst);
    CROP_STEP("[TIME_E]", "CropImg2 IPP END");
    return 0;
}

// Predicts the size of a deskewed cut from the corners alone, without reading pixels or the skew.
// Each side is the distance between two corners, cut to whole pixels: a step of 300 across and 400
// down gives 500. Results are capped at the 32-bit maximum instead of failing, and out->data is
// not set.
void GetCropPrm2(ImageRecord* src, CropParam* prm, ImageRecord* out) {
    const CropPoint* pt = prm->pos.pt;
    auto len = [](const CropPoint& a, const CropPoint& c) {
        const double dx = double(c.x) - a.x, dy = double(c.y) - a.y;
        return std::min(std::sqrt(dx * dx + dy * dy), 2147483647.0);
    };
    const int64_t w = static_cast<int64_t>(len(pt[CROP_UL], pt[CROP_UR]));
    const int64_t h = static_cast<int64_t>(len(pt[CROP_UL], pt[CROP_DL]));
    const int b = BytesPerPixel(src);
    out->bpp = src->bpp;
    out->reserved = src->reserved;
    out->xres = src->xres;
    out->yres = src->yres;
    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    const int64_t bpl = std::min<int64_t>(w * b, INT32_MAX);
    out->bytesPerLine = static_cast<int32_t>(bpl);
    out->imageSize = static_cast<int32_t>(std::min<int64_t>(bpl * h, INT32_MAX));
    out->left = 0;
    out->top = 0;
    // The rectangle spans the whole source page with inclusive edges, not the cut.
    out->right = src->width - 1;
    out->bottom = src->height - 1;
}

// Whitens the black wedges that reach in from the left and right edges. Four walks start at the
// corners and move along an edge, stopping at the first row whose edge pixel is not pure black;
// within a row, whitening ends at the first other colour. Dark content that touches an edge in
// such a run is whitened as well.
void WhitenCorners(ImageRecord* im) {
    if (im->bpp != 24 || !UsableImage(im)) return;
    const int W = im->width, H = im->height;
    auto px = [im](int x, int y) { return im->data + static_cast<ptrdiff_t>(y) * im->bytesPerLine + x * 3; };
    auto black = [](const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; };
    auto from_left = [&](int y) {
        if (!black(px(0, y))) return false;
        // The last column is left alone so that the walk from the right still finds black there:
        // in a fully black row of 5 pixels this whitens 0 to 3 and from_right then whitens 4.
        for (int x = 0; x <= W - 2 && black(px(x, y)); ++x) std::memset(px(x, y), 255, 3);
        return true;
    };
    auto from_right = [&](int y) {
        if (!black(px(W - 1, y))) return false;
        for (int x = W - 1; x >= 1 && black(px(x, y)); --x) std::memset(px(x, y), 255, 3);
        return true;
    };
    for (int y = 0; y < H && from_left(y); ++y) {}
    // Rows already whitened by the walk from the top now have a white edge pixel, so this walk
    // stops when it meets them.
    for (int y = H - 1; y >= 1 && from_left(y); --y) {}
    for (int y = H - 1; y >= 1 && from_right(y); --y) {}
    for (int y = 0; y < H && from_right(y); ++y) {}
}

}  // namespace crop
