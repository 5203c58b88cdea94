// Frame lines of a table cell erased from its image before its text blocks are searched.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "color_alloc.h"
#include "memcorewrapper.h"
#include "packed_page.h"
#include "removelineimage.h"

using namespace colortest;

namespace {

// A 1-bit page, 1 black, with its region given as a rectangle.
struct page : packed_page {
    using packed_page::packed_page;
    ocr_image_args args(int dpi, const ocr_rect& r) const {
        return packed_page::args(dpi, r.left, r.top, r.right, r.bottom);
    }
};

// A cell framed by four 3-pixel lines around (x1, y1) .. (x2, y2), drawn on the page.
struct cell {
    ocr_doc_rule lines[4]{};
    ocr_doc_area area{};
    cell(page* p, int x1, int y1, int x2, int y2, uint32_t kind = 0) {
        const int box[4][4] = {{x1, y1, x1 + 2, y2}, {x1, y1, x2, y1 + 2}, {x2 - 2, y1, x2, y2}, {x1, y2 - 2, x2, y2}};
        for (int k = 0; k < 4; ++k) {
            lines[k].x1 = uint16_t(box[k][0]);
            lines[k].y1 = uint16_t(box[k][1]);
            lines[k].x2 = uint16_t(box[k][2]);
            lines[k].y2 = uint16_t(box[k][3]);
            lines[k].kind = kind;
            area.frames[k] = &lines[k];
            p->fill(box[k][0], box[k][1], box[k][2], box[k][3]);
        }
        area.owner = this;
    }
    ~cell() {
        for (auto& l : lines) ocr_mem_free(l.areas, OCR_MEM_HERE);
    }
};

struct region {
    const BYTE* bits;
    int32_t width, height, stride, line_width;
};

region layout_of(const page& p, const ocr_rect& r) {
    region g{};
    g.bits = p.bits.data() + size_t(r.top) * p.stride + r.left / 8;
    g.width = (r.right / 8 - r.left / 8 + 1) * 8;
    g.height = r.bottom - r.top + 1;
    g.stride = p.stride;
    g.line_width = p.stride * 8;
    return g;
}

bool black(const region& g, int x, int y) { return (g.bits[size_t(y) * g.stride + x / 8] >> (7 - x % 8)) & 1; }

}  // namespace

TEST(ColourRemoveLine, FrameNotWiderThanMarginPlusTwoIsLeftAlone) {
    // 400 dpi: margin 20, a frame of 22 is too small, 23 is worked on.
    struct row {
        int width;
        bool processed;
    } const rows[] = {{22, false}, {23, true}};
    for (const row& r : rows) {
        page p(200, 200);
        cell c(&p, 40, 40, 40 + r.width - 1, 139);
        c.area.rect = ocr_rect{43, 43, uint16_t(40 + r.width - 4), 136};
        const ocr_rect before = c.area.rect;
        ocr_image_args a = p.args(400, before);
        region g = layout_of(p, before);
        const region entry = g;
        const long live = live_blocks();
        ASSERT_EQ(removelineimage_remove(&a, &g.bits, &g.width, &g.height, &g.stride, &g.line_width, &c.area), 0u);
        EXPECT_EQ(g.bits != entry.bits, r.processed) << r.width;
        if (r.processed) {
            EXPECT_EQ(live_blocks(), live + 1);
            EXPECT_EQ(g.stride, g.width / 8);
            ocr_mem_free(const_cast<BYTE*>(g.bits), OCR_MEM_HERE);
        } else {
            EXPECT_EQ(g.width, entry.width);
            EXPECT_EQ(c.area.rect.right, before.right);
            EXPECT_EQ(a.start, OCR_POINT(before.left, before.top));
            EXPECT_EQ(live_blocks(), live);
        }
    }
}

TEST(ColourRemoveLine, TextAcrossTheRightFrameWidensTheBoxAndTheLinesGo) {
    // 300 dpi: margin 15. Frame 40..239 by 40..201, a block of text inside, a bar of text
    // from inside the cell across the right line to x 260.
    page p(400, 300);
    cell c(&p, 40, 40, 239, 201);
    p.fill(60, 60, 80, 80);
    p.fill(180, 100, 260, 110);
    c.area.rect = ocr_rect{45, 45, 200, 195};
    ocr_image_args a = p.args(300, c.area.rect);
    region g = layout_of(p, c.area.rect);
    ASSERT_EQ(removelineimage_remove(&a, &g.bits, &g.width, &g.height, &g.stride, &g.line_width, &c.area), 0u);
    // The box reaches the column just left of the right line, the others are kept.
    EXPECT_EQ(c.area.rect.left, 45);
    EXPECT_EQ(c.area.rect.top, 45);
    EXPECT_EQ(c.area.rect.right, 236);
    EXPECT_EQ(c.area.rect.bottom, 195);
    EXPECT_EQ(a.start, OCR_POINT(45, 45));
    EXPECT_EQ(a.end, OCR_POINT(236, 195));
    // The new image covers x 40 .. 239 (whole bytes), y 45 .. 195.
    ASSERT_EQ(g.width, 200);
    ASSERT_EQ(g.height, 151);
    EXPECT_EQ(g.stride, 25);
    auto at = [&](int x, int y) { return black(g, x - 40, y - 45); };
    EXPECT_TRUE(at(70, 70));    // the text block
    EXPECT_TRUE(at(230, 105));  // the bar inside the widened box
    EXPECT_TRUE(at(185, 105));
    int line_pixels = 0;
    for (int y = 45; y <= 195; ++y)
        for (int x : {40, 41, 42, 237, 238, 239}) line_pixels += at(x, y);
    for (int x = 40; x <= 239; ++x) line_pixels += at(x, 195) + at(x, 45);
    EXPECT_EQ(line_pixels, 0);
    // The right line lists the area.
    ASSERT_EQ(c.lines[2].area_count, 1);
    EXPECT_EQ(c.lines[2].areas[0], &c.area);
    ocr_mem_free(const_cast<BYTE*>(g.bits), OCR_MEM_HERE);
}

TEST(ColourRemoveLine, DashedFrameLinesAreErasedFromTheSmallParts) {
    // Top frame line of kind 7 drawn as dashes (small components); nothing touches the inner
    // box, so only the dashed-line walk erases them.
    page p(400, 300);
    cell c(&p, 40, 40, 239, 201, 0);
    c.lines[1].kind = 7;
    for (int y = 40; y <= 42; ++y)
        for (int x = 43; x <= 236; ++x) p.bits[size_t(y) * p.stride + x / 8] &= BYTE(~(0x80u >> (x % 8)));
    for (int x = 46; x < 230; x += 10) p.fill(x, 40, x + 5, 42);
    p.fill(100, 100, 120, 120);
    c.area.rect = ocr_rect{40, 40, 239, 201};
    ocr_image_args a = p.args(300, c.area.rect);
    region g = layout_of(p, c.area.rect);
    ASSERT_EQ(removelineimage_remove(&a, &g.bits, &g.width, &g.height, &g.stride, &g.line_width, &c.area), 0u);
    int dashes = 0;
    for (int x = 46; x < 230; ++x) dashes += black(g, x - (c.area.rect.left & ~7), 41 - c.area.rect.top);
    EXPECT_EQ(dashes, 0);
    EXPECT_TRUE(black(g, 110 - (c.area.rect.left & ~7), 110 - c.area.rect.top));
    ocr_mem_free(const_cast<BYTE*>(g.bits), OCR_MEM_HERE);
}

TEST(ColourRemoveLine, EveryRefusedAllocationGivesMemoryAndChangesNothing) {
    page p(400, 300);
    p.fill(60, 60, 80, 80);
    p.fill(180, 100, 260, 110);
    std::unique_ptr<cell> c;
    ocr_image_args a{};
    region g{};
    ocr_status rc = 0;
    const long refused = memory_sweep(
        [&] {
            c.reset(new cell(&p, 40, 40, 239, 201));
            c->area.rect = ocr_rect{45, 45, 200, 195};
            a = p.args(300, c->area.rect);
            g = layout_of(p, c->area.rect);
        },
        [&] {
            const region entry = g;
            rc = removelineimage_remove(&a, &g.bits, &g.width, &g.height, &g.stride, &g.line_width, &c->area);
            if (rc != 0) {
                EXPECT_EQ(rc, 0x10001u);
                EXPECT_EQ(g.bits, entry.bits);
                EXPECT_EQ(a.start, OCR_POINT(45, 45));
                EXPECT_EQ(a.end, OCR_POINT(200, 195));
            }
        },
        [&] {
            if (rc == 0 && g.bits) ocr_mem_free(const_cast<BYTE*>(g.bits), OCR_MEM_HERE);
            c.reset();
        });
    EXPECT_GT(refused, 3);
}
