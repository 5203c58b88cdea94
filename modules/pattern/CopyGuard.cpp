// Copy-guard pattern detectors and their component helpers. The image class library reports
// failures by throwing; they end here as -1.
#include "CopyGuard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "FilterImage.h"
#include "ImpRunlen.h"

namespace {

// The row loops below rest on this check: once it passes, row(r, y) + x stays inside line y for
// every x below the width. A negative or short bytes per line is refused, so rows run downwards in
// memory.
bool grey_ok(const ImageRecord* r) {
    return r && r->data && r->bpp == 8 && r->width > 0 && r->height > 0 && r->bytesPerLine >= r->width;
}

// The product is taken in 64 bits, so the offset of a row far down a large image cannot overflow
// an int32_t.
inline unsigned char* row(const ImageRecord& r, int32_t y) { return r.data + int64_t(y) * r.bytesPerLine; }

// Labels rows top..bottom of a 1-bit record; `each` sees every component with its runs
// (run rows relative to top). Throws on failure of the library; -1 for the buffer.
int label_rows(const ImageRecord& bits, const std::function<void(int32_t, const RUNLABEL32&)>& each) {
    // Both ends are inclusive and clipped to the image. A range left empty is a success in which
    // `each` is never called.
    const int32_t top = std::max(bits.top, 0), bottom = std::min(bits.bottom, bits.height - 1);
    if (bottom < top) return FILTER_OK;
    const int32_t h = bottom - top + 1;
    // Bytes of a row rounded up to whole 32-bit words: a width of 33 gives (33 + 31) / 32 * 4 = 8.
    const int64_t line = (int64_t(bits.width) + 31) / 32 * 4;
    unsigned char* data = bits.data + int64_t(top) * bits.bytesPerLine;
    unsigned char* copy = nullptr;
    if (line != bits.bytesPerLine) {  // re-padded to 32-bit words for the library
        // Zeroed, because a source line may be shorter than the padded one: with 5 bytes going
        // into 8, the last 3 must read as background.
        copy = static_cast<unsigned char*>(std::calloc(size_t(line * h), 1));
        if (!copy) return FILTER_NO_MEMORY;
        const size_t n = size_t(std::min<int64_t>(line, bits.bytesPerLine));
        for (int32_t y = 0; y < h; ++y) std::memcpy(copy + y * line, data + int64_t(y) * bits.bytesPerLine, n);
        data = copy;
    }
    // Frees the copy even when the library or `each` throws. It is declared before `image` and
    // `table`, so the buffer outlives both. When the record's own rows are used the pointer is
    // null and nothing is freed.
    struct Free {
        unsigned char* p;
        ~Free() { std::free(p); }
    } release{copy};
    CImpImage image;
    image.Set(data, bits.width, h, static_cast<LONG>(line), bits.xres, bits.yres, 1);
    CRunlen32 table;
    table.Build(&image, nullptr);
    table.Labeling();
    // Components are numbered from 1, which leaves 0 for the background of a label image.
    for (LONG k = 0; k < table.nlabel; ++k) each(k + 1, table.label[k]);
    return FILTER_OK;
}

// Runs f and passes its return code through. Whatever is thrown inside, by the library or by a
// callback that grows a list, becomes a code here, so callers can release their images on one path
// after the call.
template <class F>
int guarded(F f) {
    try {
        return f();
    } catch (...) {
        return FILTER_NO_MEMORY;  // CImpException or std::bad_alloc
    }
}

// Paints `value` into the 8-bit image over every run of the component.
void paint_runs(ImageRecord& img, const RUNLABEL32& c, int32_t top, unsigned char value) {
    // `top` must be the row at which the labelling started, since run rows count from there. Run
    // ends are inclusive, hence the + 1 in the length, and runs are clipped to the image before
    // they are written.
    for (const RUNLINK32* l = c.first; l; l = l->next) {
        const RUNLENGTH32* r = l->run;
        const int32_t y = r->y + top;
        if (y < 0 || y >= img.height) continue;
        const int32_t xs = std::max<int32_t>(r->xs, 0), xe = std::min<int32_t>(r->xe, img.width - 1);
        if (xe >= xs) std::memset(row(img, y) + xs, value, size_t(xe - xs + 1));
    }
}

// A 1-bit copy (rows padded to words) with a bit wherever the image is not 255.
int bit_copy(const ImageRecord& img, ImageRecord* bits) {
    // The caller releases `bits` after success.
    if (CreateImage_01u_Dword(&img, bits) != 0) return FILTER_NO_MEMORY;
    // Eight pixels per byte, most significant bit first.
    const int32_t whole = img.width / 8;
    for (int32_t y = 0; y < img.height; ++y) {
        const unsigned char* s = row(img, y);
        unsigned char* o = bits->data + int64_t(y) * bits->bytesPerLine;
        // Whole bytes are assigned outright. Eight pixels of which only the first and last differ
        // from 255 give 0x81.
        for (int32_t b = 0; b < whole; ++b) {
            const unsigned char* p = s + 8 * b;
            o[b] = static_cast<unsigned char>((p[0] != 255) << 7 | (p[1] != 255) << 6 | (p[2] != 255) << 5 |
                                              (p[3] != 255) << 4 | (p[4] != 255) << 3 | (p[5] != 255) << 2 |
                                              (p[6] != 255) << 1 | (p[7] != 255));
        }
        // The remaining width % 8 pixels: at width 10, pixels 8 and 9 set 0x80 and 0x40 in byte 1.
        // Bits are only added here, so that byte has to start as zero.
        for (int32_t x = whole * 8; x < img.width; ++x)
            if (s[x] != 255) o[x >> 3] = static_cast<unsigned char>(o[x >> 3] | (0x80u >> (x & 7)));
    }
    // label_rows takes its rows from top and bottom, so the full page is set here; V7kGetCopyDot
    // narrows the two afterwards to label a slice.
    bits->left = 0, bits->top = 0, bits->right = img.width - 1, bits->bottom = img.height - 1;
    return FILTER_OK;
}

// Applies `pick` over a square window of 2a + 1 pixels in two passes, first down the columns and
// then along the row. That equals the full window only for a pick such as minimum or maximum,
// where order and repetition do not matter. `dst` must not share pixels with `src`, because later
// rows still read source rows above them.
template <class Pick>
int morph(const ImageRecord* src, ImageRecord* dst, int a, Pick pick) {
    if (!grey_ok(src) || a < 0) return FILTER_BAD_ARG;
    if (!grey_ok(dst) || dst->width != src->width || dst->height != src->height) return FILTER_BAD_ARG;
    const int32_t w = src->width, h = src->height, k = 2 * a + 1;
    unsigned char* mask = static_cast<unsigned char*>(std::malloc(size_t(k) * k));
    if (!mask) return FILTER_NO_MEMORY;
    std::memset(mask, 1, size_t(k) * k);
    std::free(mask);  // the rectangular mask is implied by the plain loops below
    // At least one pixel must have a full window, as the border fill below copies from such
    // pixels. With a = 1, an image 2 pixels wide or high is refused and one of 3 is accepted.
    if (w <= 2 * a || h <= 2 * a) return FILTER_PRIMITIVE;
    unsigned char* col = static_cast<unsigned char*>(std::malloc(size_t(w)));
    if (!col) return FILTER_NO_MEMORY;
    for (int32_t y = a; y < h - a; ++y) {
        // After this loop col[x] holds the pick of column x over rows y - a to y + a.
        std::memcpy(col, row(*src, y - a), size_t(w));
        for (int d = 1; d < k; ++d) {
            const unsigned char* s = row(*src, y - a + d);
            for (int32_t x = 0; x < w; ++x) col[x] = pick(col[x], s[x]);
        }
        unsigned char* o = row(*dst, y);
        // Starts with the window's leftmost column, x - a; the loop after it adds the others up to
        // x + a, one offset at a time over the whole row.
        for (int32_t x = a; x < w - a; ++x) o[x] = col[x - a];
        for (int d = 1; d < k; ++d)
            for (int32_t x = a; x < w - a; ++x) o[x] = pick(o[x], col[x - a + d]);
    }
    std::free(col);
    // The top and bottom a rows repeat the nearest computed row. This must come before the side
    // columns are filled: the copied rows still have unset side pixels, and the next loop sets
    // those in every row, corners included.
    for (int32_t y = 0; y < a; ++y) {
        std::memcpy(row(*dst, y), row(*dst, a), size_t(w));
        std::memcpy(row(*dst, h - 1 - y), row(*dst, h - 1 - a), size_t(w));
    }
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* o = row(*dst, y);
        std::memset(o, o[a], size_t(a));
        std::memset(o + w - a, o[w - 1 - a], size_t(a));
    }
    return FILTER_OK;
}

// The records start zeroed, so FreeImage has to accept an empty record for each slot a function
// did not use.
struct Work {  // work images released on every way out
    ImageRecord imgs[3]{};
    ~Work() {
        for (ImageRecord& r : imgs) FreeImage(&r);
    }
};

void fill(ImageRecord& img, unsigned char v) {
    for (int32_t y = 0; y < img.height; ++y) std::memset(row(img, y), v, size_t(img.width));
}

// P keeps its marks (as 0) only where the area map is not 255.
void restrict_to(ImageRecord& p, const ImageRecord& area) {
    for (int32_t y = 0; y < p.height; ++y) {
        unsigned char* o = row(p, y);
        const unsigned char* a = row(area, y);
        // Marks of any value below 255 come out as 0, so the 128 written by the line detectors and
        // the 0 of the dot detector end up alike.
        for (int32_t x = 0; x < p.width; ++x) o[x] = (o[x] != 255 && a[x] != 255) ? 0 : 255;
    }
}

// Writes a start or end line to the module's log around each processing step; with a null log the
// calls do nothing.
struct Steps {
    FilterModule* log;
    const char* source;
    void operator()(bool start, const char* name, int line) const {
        if (!log) return;
        const std::string text = std::string(name) + (start ? " Start" : " End");
        log->TimeLine(start ? "[TIME_S2]" : "[TIME_E2]", source, line, text.c_str());
    }
};

// Marks thin lines in `out`, erases small specks, then keeps only marks lying in a densely marked
// area. `out` has to match `grey` in size, because the detectors take width and height from `grey`
// alone. A step that fails returns its code and leaves `out` partly processed.
int copy_line(const ImageRecord* grey, ImageRecord* out, int m, FilterModule* log, bool horizontal) {
    if (!grey_ok(grey) || !grey_ok(out)) return FILTER_BAD_ARG;
    const Steps step{log, "GetCopyLine"};
    const char* name = horizontal ? "V7kThinLineH" : "V7kThinLineV";
    Work work;
    ImageRecord& area = work.imgs[0];
    if (CreateImage_08u(grey, &area) != 0) return FILTER_NO_MEMORY;
    step(true, name, __LINE__);
    // The detector writes its marks straight into the output image.
    horizontal ? V7kThinLineH(grey, out, m) : V7kThinLineV(grey, out, m);
    step(false, name, __LINE__);
    step(true, "EraseCopyDot_08u", __LINE__);
    for (int i = 0; i < 3; ++i)
        if (int rc = EraseCopyDot_08u(out, 5)) return rc;
    step(false, "EraseCopyDot_08u", __LINE__);
    step(true, "GetAreaCopyLine", __LINE__);
    // The map is built from the marks that survived the erasing, so specks do not count towards an
    // area.
    if (int rc = GetAreaCopy(out, &area)) return rc;
    step(false, "GetAreaCopyLine", __LINE__);
    step(true, "GetCopyLineOnArea", __LINE__);
    restrict_to(*out, area);
    step(false, "GetCopyLineOnArea", __LINE__);
    return FILTER_OK;
}

}  // namespace

int LabelingRunlen_01u(const ImageRecord* bits, ImageRecord* labels, std::list<CopyComponent>* list) {
    if (!bits || !bits->data || bits->bpp != 1 || bits->width <= 0 || bits->height <= 0 ||
        int64_t(bits->bytesPerLine) * 8 < bits->width || !labels || !list)
        return FILTER_BAD_ARG;
    // The same clipping as in label_rows, so the label image has one row per labelled row and its
    // row 0 is row `top` of the bits.
    const int32_t top = std::max(bits->top, 0), bottom = std::min(bits->bottom, bits->height - 1);
    const int32_t left = bits->left;
    *labels = ImageRecord{};
    labels->bpp = 16;
    labels->width = bits->width;
    labels->height = std::max(bottom - top + 1, 0);
    labels->bytesPerLine = 2 * bits->width;
    labels->imageSize = labels->bytesPerLine * labels->height;
    labels->xres = bits->xres, labels->yres = bits->yres;
    labels->right = labels->width - 1, labels->bottom = labels->height - 1;
    // An empty row range still gets one byte, so it returns a valid record of height 0 and adds
    // nothing to the list.
    labels->data = static_cast<unsigned char*>(std::calloc(size_t(std::max(labels->imageSize, 1)), 1));
    if (!labels->data) return FILTER_NO_MEMORY;
    const int rc = guarded([&] {
        return label_rows(*bits, [&](int32_t i, const RUNLABEL32& c) {
            // The listed box is in rows of the source record, hence + top, while the label image
            // below stays relative to `top`.
            if (c.right >= c.left) list->push_back({i, c.left + left, c.top + top, c.right + left, c.bottom + top});
            // A 16-bit image keeps the label's low half.
            for (const RUNLINK32* l = c.first; l; l = l->next) {
                // Component 65537 is written as 1, for example; the list entry carries the full
                // number.
                const RUNLENGTH32* r = l->run;
                if (r->y < 0 || r->y >= labels->height) continue;
                uint16_t* o = reinterpret_cast<uint16_t*>(labels->data + int64_t(r->y) * labels->bytesPerLine);
                for (LONG x = std::max<LONG>(r->xs, 0); x <= std::min<LONG>(r->xe, labels->width - 1); ++x)
                    o[x] = static_cast<uint16_t>(i);
            }
        });
    });
    // The list may be partly filled when the labelling throws, so both outputs are emptied. This
    // also drops entries the list held before the call.
    if (rc != FILTER_OK) {
        FreeImage(labels);
        list->clear();
    }
    return rc;
}

int EraseCopyDot_08u(ImageRecord* image, int size) {
    if (!grey_ok(image)) return FILTER_BAD_ARG;
    ImageRecord bits{};
    // The bits are a snapshot, so painting into the image during the labelling does not disturb
    // the runs being read.
    if (bit_copy(*image, &bits) != 0) return FILTER_NO_MEMORY;
    // Components are erased through their own runs: a 16-bit label image would confuse
    // labels 65536 apart on a densely patterned page.
    const int rc = guarded([&] {
        return label_rows(bits, [&](int32_t, const RUNLABEL32& c) {
            // Both extents must be below `size`. With size 5, edges at 10 and 14 differ by 4 and
            // pass, while 10 and 15 do not, so a long thin line stays.
            if (c.right - c.left < size && c.bottom - c.top < size) paint_runs(*image, c, 0, 255);
        });
    });
    FreeImage(&bits);
    return rc;
}

// Each output pixel is the minimum of a block x block square, so a single dark pixel is enough to
// mark its block. The caller releases `reduced`.
int ShrinkMinImage_08u(const ImageRecord* image, ImageRecord* reduced, int block) {
    if (!grey_ok(image) || !reduced || block <= 0) return FILTER_BAD_ARG;
    ImageRecord model = *image;
    // Rounded up so that a partial block keeps its pixel: width 100 with block 15 gives 7, the
    // last one covering columns 90 to 99.
    model.width = (image->width + block - 1) / block;
    model.height = (image->height + block - 1) / block;
    model.left = 0, model.top = 0, model.right = model.width - 1, model.bottom = model.height - 1;
    if (CreateImage_08u(&model, reduced) != 0) return FILTER_NO_MEMORY;
    // Needed because the pixels are running minima: every source row of a block lowers the value
    // left by the rows before it.
    fill(*reduced, 255);
    for (int32_t y = 0; y < image->height; ++y) {
        const unsigned char* s = row(*image, y);
        unsigned char* o = row(*reduced, y / block);
        for (int32_t bx = 0; bx < reduced->width; ++bx) {
            const int32_t x0 = bx * block, x1 = std::min(x0 + block, image->width);
            unsigned char v = o[bx];
            for (int32_t x = x0; x < x1; ++x) v = std::min(v, s[x]);
            o[bx] = v;
        }
    }
    return FILTER_OK;
}

int ExpandImage_08u(const ImageRecord* reduced, ImageRecord* image, int block) {
    if (!grey_ok(reduced) || !grey_ok(image) || block <= 0) return FILTER_BAD_ARG;
    // One expanded row per block row, copied into the block's rows.
    for (int32_t y0 = 0; y0 < image->height; y0 += block) {
        // Clamped, so an image larger than the reduced one times `block` repeats the last row, and
        // likewise the last column below.
        const unsigned char* s = row(*reduced, std::min(y0 / block, reduced->height - 1));
        unsigned char* first = row(*image, y0);
        for (int32_t x0 = 0; x0 < image->width; x0 += block)
            std::memset(first + x0, s[std::min(x0 / block, reduced->width - 1)],
                        size_t(std::min(block, image->width - x0)));
        for (int32_t y = y0 + 1; y < std::min(y0 + block, image->height); ++y)
            std::memcpy(row(*image, y), first, size_t(image->width));
    }
    return FILTER_OK;
}

// The maximum spreads 255, so dark marks shrink by `a` pixels on each side.
int Dilate_08u(const ImageRecord* src, ImageRecord* dst, int a) {
    return morph(src, dst, a, [](unsigned char p, unsigned char q) { return p > q ? p : q; });
}

// The minimum spreads dark values, so marks grow by `a` pixels on each side.
int Erode_08u(const ImageRecord* src, ImageRecord* dst, int a) {
    return morph(src, dst, a, [](unsigned char p, unsigned char q) { return p < q ? p : q; });
}

// Maps where marks are dense, in blocks of 15 pixels. The maximum keeps a block only if its whole
// 3 x 3 neighbourhood holds marks, and the minimum grows the survivors back, so a lone marked
// block vanishes. In the opposite order the two steps would close gaps instead. A pattern 30
// pixels or less wide or high shrinks to 2 blocks or fewer, and Dilate_08u then returns
// FILTER_PRIMITIVE.
int GetAreaCopy(const ImageRecord* pattern, ImageRecord* area) {
    if (!grey_ok(pattern) || !grey_ok(area)) return FILTER_BAD_ARG;
    Work work;
    ImageRecord &r1 = work.imgs[0], &r2 = work.imgs[1], &r3 = work.imgs[2];
    if (int rc = ShrinkMinImage_08u(pattern, &r1, 15)) return rc;
    if (CreateImage_08u(&r1, &r2) != 0) return FILTER_NO_MEMORY;
    if (int rc = Dilate_08u(&r1, &r2, 1)) return rc;
    FreeImage(&r1);
    if (CreateImage_08u(&r2, &r3) != 0) return FILTER_NO_MEMORY;
    if (int rc = Erode_08u(&r2, &r3, 1)) return rc;
    FreeImage(&r2);
    return ExpandImage_08u(&r3, area, 15);
}

// Looks at five pixels down each column and marks the centre with 128 where it is the darkest row
// of a thin horizontal line. The outermost two rows on each side lack neighbours and keep the 255
// of the fill.
void V7kThinLineH(const ImageRecord* grey, ImageRecord* out, int m) {
    fill(*out, 255);
    const int32_t w = grey->width, h = grey->height;
    for (int32_t y = 2; y < h - 2; ++y) {
        const unsigned char *a = row(*grey, y - 2), *b = row(*grey, y - 1), *c = row(*grey, y), *d = row(*grey, y + 1),
                            *e = row(*grey, y + 2);
        unsigned char* o = row(*out, y);
        for (int32_t x = 0; x < w; ++x) {
            const int v2 = a[x], v1 = b[x], v0 = c[x], u1 = d[x], u2 = e[x];
            // A line two rows thick whose darker row is the lower one: with m = 128, the values
            // 200, 100, 90, 210 from y - 2 to y + 1 mark row y. Two equally dark rows give no
            // mark, as the comparison is strict.
            const bool lower = v2 >= m && v1 < m && u1 >= m && v0 < v1;
            // The mirrored case, with the darker row on top and the lighter one at y + 1.
            const bool upper = v1 >= m && u1 < m && u2 >= m && v0 < u1;
            // Brightness falls strictly to the centre and rises strictly after it: 200, 190, 90,
            // 190, 200 passes, while 200, 200, 90, 200, 200 does not.
            const bool valley = v2 >= m && u2 >= m && v1 < v2 && v0 < v1 && v0 < u1 && u1 < u2;
            o[x] = (v0 < m && (lower | upper | valley)) ? 128 : 255;
        }
    }
}

// The same three tests taken along the row, which finds vertical lines; here the outermost two
// columns on each side stay 255.
void V7kThinLineV(const ImageRecord* grey, ImageRecord* out, int m) {
    fill(*out, 255);
    const int32_t w = grey->width, h = grey->height;
    if (w <= 4) return;
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* s = row(*grey, y);
        unsigned char* o = row(*out, y);
        for (int32_t x = 2; x < w - 2; ++x) {
            const int v2 = s[x - 2], v1 = s[x - 1], v0 = s[x], u1 = s[x + 1], u2 = s[x + 2];
            const bool lower = v2 >= m && v1 < m && u1 >= m && v0 < v1;
            const bool upper = v1 >= m && u1 < m && u2 >= m && v0 < u1;
            const bool valley = v2 >= m && u2 >= m && v1 < v2 && v0 < v1 && v0 < u1 && u1 < u2;
            o[x] = (v0 < m && (lower | upper | valley)) ? 128 : 255;
        }
    }
}

int V7kGetCopyLineH(const ImageRecord* grey, ImageRecord* out, int m, FilterModule* log) {
    return copy_line(grey, out, m, log, true);
}

int V7kGetCopyLineV(const ImageRecord* grey, ImageRecord* out, int m, FilterModule* log) {
    return copy_line(grey, out, m, log, false);
}

// Finds small dots darker than `l`. Dark pixels go to a work image, lone specks are erased,
// components with both extents below `s` are painted as 0 into `out`, and only those in a densely
// marked area remain.
int V7kGetCopyDot(const ImageRecord* grey, ImageRecord* out, int l, int s, FilterModule* log) {
    if (!grey_ok(grey) || !grey_ok(out)) return FILTER_BAD_ARG;
    const Steps step{log, "GetCopyDot"};
    Work work;
    ImageRecord &k2 = work.imgs[0], &area = work.imgs[1], &bits = work.imgs[2];
    if (CreateImage_08u(grey, &k2) != 0 || CreateImage_08u(grey, &area) != 0) return FILTER_NO_MEMORY;
    step(true, "V7kSimpleThGr", __LINE__);
    for (int32_t y = 0; y < grey->height; ++y) {
        const unsigned char* g = row(*grey, y);
        unsigned char* o = row(k2, y);
        // Later steps only ask whether a pixel differs from 255, so the exact mark value has no
        // effect.
        for (int32_t x = 0; x < grey->width; ++x) o[x] = g[x] < l ? 16 : 255;
    }
    step(false, "V7kSimpleThGr", __LINE__);
    step(true, "EraseCopyDot_08u", __LINE__);
    // Size 1 erases only components whose edges coincide in both directions, that is, single
    // pixels.
    for (int i = 0; i < 3; ++i)
        if (int rc = EraseCopyDot_08u(&k2, 1)) return rc;
    step(false, "EraseCopyDot_08u", __LINE__);
    step(true, "getCopyDot_08u", __LINE__);
    fill(*out, 255);
    if (bit_copy(k2, &bits) != 0) return FILTER_NO_MEMORY;
    // The page is labelled in three slices, each widened by `s` rows at both ends. With h = 100
    // and s = 10 they are rows 0 to 43, 23 to 76 and 56 to 99, so a dot cut by one slice's edge
    // lies whole in its neighbour.
    const int32_t h = grey->height, d = h / 3;
    for (int k = 0; k < 3; ++k) {
        bits.top = std::min(std::max(d * k - s, 0), h - 1);
        bits.bottom = std::min(std::max(s + d * (k + 1), 0), h - 1);
        const int32_t top = bits.top;
        const int rc = guarded([&] {
            return label_rows(bits, [&](int32_t, const RUNLABEL32& c) {
                // Slices only add marks, so a dot found twice in an overlap is simply painted
                // again. Run rows count from the slice's first row, which is why `top` is passed.
                if (c.right - c.left < s && c.bottom - c.top < s) paint_runs(*out, c, top, 0);
            });
        });
        if (rc) return rc;
    }
    step(false, "getCopyDot_08u", __LINE__);
    step(true, "GetAreaCopyDot", __LINE__);
    if (int rc = GetAreaCopy(out, &area)) return rc;
    step(false, "GetAreaCopyDot", __LINE__);
    step(true, "GetCopyDotOnArea", __LINE__);
    restrict_to(*out, area);
    step(false, "GetCopyDotOnArea", __LINE__);
    return FILTER_OK;
}
