// Division of text areas into blocks on drawn pages, and the joining of divided blocks.
#include <gtest/gtest.h>

#include <vector>

#include "dib_builder.h"
#include "divide_textarea2.h"
#include "layout_doubles.h"
#include "memcorewrapper.h"

namespace {

using testdib::mono_page;

struct block {
    int x1, y1, x2, y2, size;
    bool operator==(const block& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && size == o.size;
    }
};
std::ostream& operator<<(std::ostream& os, const block& b) {
    return os << "(" << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2 << " size " << b.size << ")";
}

// Characters 20 wide and 30 tall; `pitch` from one start to the next.
void line_of(mono_page& p, int x, int y, int count, int pitch) {
    for (int k = 0; k < count; ++k) p.fill(x + pitch * k, y, x + pitch * k + 19, y + 29);
}

divide_textarea2_area area(int l, int t, int r, int b, uint8_t direction = 0) {
    divide_textarea2_area a{};
    a.direction = direction;
    a.left = uint16_t(l);
    a.top = uint16_t(t);
    a.right = uint16_t(r);
    a.bottom = uint16_t(b);
    return a;
}

struct division {
    ocr_status status = 0;
    std::vector<block> blocks;
};

division divide(const mono_page& p, const std::vector<divide_textarea2_area>& areas, int index = 0) {
    ocr_image_args image{};
    image.resolution_and_stride = OCR_IMAGE_WORD(400, p.stride);
    image.height = p.height;
    image.bits = p.bits.data();
    int32_t count = -1;
    divide_textarea2_rect* rects = nullptr;
    int32_t* sizes = nullptr;
    division d;
    d.status = divide_textarea2_divide_text_areas(&image, areas.data(), int(areas.size()), index, &count, &rects, &sizes);
    if (d.status) return d;
    for (int i = 0; i < count; ++i)
        d.blocks.push_back({OCR_POINT_X(rects[i].start), OCR_POINT_Y(rects[i].start), OCR_POINT_X(rects[i].end),
                            OCR_POINT_Y(rects[i].end), sizes[i]});
    ocr_mem_free(rects, OCR_MEM_HERE);
    ocr_mem_free(sizes, OCR_MEM_HERE);
    return d;
}

// Two columns of four lines, ten characters 4 pixels apart each.
mono_page two_columns() {
    mono_page p(640, 260);
    for (int l = 0; l < 4; ++l) {
        line_of(p, 24, 40 + 45 * l, 10, 24);
        line_of(p, 320, 40 + 45 * l, 10, 24);
    }
    return p;
}

TEST(TextAreaDivision, LinesAndIsolatedCharactersStayWhole) {
    mono_page p(640, 260);
    line_of(p, 20, 100, 10, 30);
    // One line whose height is the character height: the whole area, size ch.
    division line = divide(p, {area(20, 100, 309, 129)});
    ASSERT_EQ(0u, line.status);
    EXPECT_EQ((std::vector<block>{{20, 100, 309, 129, 30}}), line.blocks);
    // A taller area of the same isolated characters: every strip holds one component. The
    // undecided direction takes the smaller of 20 and 30 (they differ by more than 1.45).
    division isolated = divide(p, {area(16, 60, 400, 200, 2)});
    ASSERT_EQ(0u, isolated.status);
    EXPECT_EQ((std::vector<block>{{16, 60, 400, 200, 20}}), isolated.blocks);
}

TEST(TextAreaDivision, TwoColumnsBecomeTwoCellsDividedAgain) {
    const mono_page p = two_columns();
    // The cells' own size would be their mean width (20); divided again, each is one block
    // of its character height.
    const std::vector<block> expected = {{24, 40, 259, 204, 30}, {320, 40, 555, 204, 30}};
    division d = divide(p, {area(16, 30, 570, 220)});
    ASSERT_EQ(0u, d.status);
    EXPECT_EQ(expected, d.blocks);
    // A left edge inside a byte: the region starts at the byte (8), cells move back by 8.
    division odd = divide(p, {area(13, 30, 570, 220)});
    ASSERT_EQ(0u, odd.status);
    EXPECT_EQ(expected, odd.blocks);
}

TEST(TextAreaDivision, StripsAreThresholdedDroppedAndJoined) {
    struct Case {
        const char* what;
        std::vector<uint32_t> projection;
        std::vector<int32_t> bounds;
    };
    auto runs = [](std::initializer_list<std::pair<int, uint32_t>> parts) {
        std::vector<uint32_t> p;
        for (const auto& part : parts) p.insert(p.end(), size_t(part.first), part.second);
        return p;
    };
    const Case cases[] = {
        {"2 wide dropped", runs({{4, 0}, {2, 100}, {20, 0}, {3, 100}, {4, 0}}), {26, 28}},
        {"7 empty columns join", runs({{5, 100}, {7, 0}, {5, 100}}), {0, 16}},
        {"8 empty columns do not", runs({{5, 100}, {8, 0}, {5, 100}}), {0, 4, 13, 17}},
        {"chains join on the first", runs({{4, 100}, {3, 0}, {4, 100}, {3, 0}, {4, 100}, {30, 0}, {4, 100}}),
         {0, 17, 48, 51}},
        {"5 % of the top is not ink", runs({{4, 100}, {12, 5}, {4, 6}, {12, 0}}), {0, 3, 16, 19}},
    };
    for (const Case& c : cases) {
        int32_t bounds[8] = {};
        const int n = divide_textarea2_find_strips(c.projection.data(), int(c.projection.size()), bounds, 4);
        ASSERT_EQ(int(c.bounds.size() / 2), n) << c.what;
        EXPECT_EQ(c.bounds, std::vector<int32_t>(bounds, bounds + 2 * n)) << c.what;
    }
}

TEST(TextAreaDivision, BadAreasAndExhaustedMemory) {
    const mono_page p = two_columns();
    EXPECT_EQ(0x20008u, divide(p, {area(600, 10, 630, 30)}).status);  // nothing on it
    EXPECT_EQ(0x20009u, divide(p, {area(16, 30, 640, 220)}).status);  // past the page
    EXPECT_EQ(0x20009u, divide(p, {area(16, 30, 570, 260)}).status);
    EXPECT_EQ(0x20009u, divide(p, {area(60, 30, 50, 220)}).status);
    EXPECT_EQ(0x20009u, divide(p, {area(16, 30, 570, 220)}, 1).status);
    // Every allocation failing in turn: a clean failure, nothing left allocated.
    const long before = layout_double::live_blocks();
    bool succeeded = false;
    for (long allowed = 0; allowed < 400 && !succeeded; ++allowed) {
        layout_double::allow_allocations = allowed;
        division d = divide(p, {area(16, 30, 570, 220)});
        layout_double::allow_allocations = -1;
        succeeded = d.status == 0;
        if (succeeded) {
            EXPECT_EQ(2u, d.blocks.size());
        }
        EXPECT_EQ(before, layout_double::live_blocks()) << allowed;
    }
    EXPECT_TRUE(succeeded);
}

divide_textarea2_block blk(int index, uint8_t direction, int l, int t, int r, int b) {
    return {index, direction, uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)};
}

std::vector<block> joined(const divide_textarea2_block* b, int n, const int32_t* z) {
    std::vector<block> out;
    for (int i = 0; i < n; ++i) out.push_back({b[i].left, b[i].top, b[i].right, b[i].bottom, z[i]});
    return out;
}

std::vector<block> merge_near(std::vector<divide_textarea2_block> blocks, std::vector<int32_t> sizes) {
    divide_textarea2_block* out = nullptr;
    int32_t count = 0;
    int32_t* out_sizes = nullptr;
    EXPECT_EQ(0, divide_textarea2_merge_near_areas(blocks.data(), int(blocks.size()), sizes.data(), &out, &count,
                                                   &out_sizes));
    std::vector<block> r = joined(out, count, out_sizes);
    ocr_mem_free(out, OCR_MEM_HERE);
    ocr_mem_free(out_sizes, OCR_MEM_HERE);
    return r;
}

std::vector<block> area_list(std::vector<divide_textarea2_block> blocks, std::vector<int32_t> sizes) {
    divide_textarea2_block* out = nullptr;
    int32_t count = 0;
    int32_t* out_sizes = nullptr;
    EXPECT_EQ(0, divide_textarea2_make_area_list(blocks.data(), int(blocks.size()), sizes.data(), &out, &count,
                                                 &out_sizes));
    std::vector<block> r = joined(out, count, out_sizes);
    ocr_mem_free(out, OCR_MEM_HERE);
    ocr_mem_free(out_sizes, OCR_MEM_HERE);
    return r;
}

TEST(DividedBlockJoining, BlocksThatContinueOneAnotherAreChained) {
    // Only consecutive pairs are closer than the size: the chain follows them downwards.
    EXPECT_EQ((std::vector<block>{{98, 100, 305, 210, 30}}),
              merge_near({blk(0, 0, 100, 100, 300, 130), blk(1, 0, 102, 140, 305, 170), blk(2, 0, 98, 180, 298, 210)},
                         {30, 30, 30}));
    // A right edge 21 pixels (over 10 % of 201) off breaks the chain.
    EXPECT_EQ((std::vector<block>{{100, 100, 300, 130, 30}, {102, 140, 321, 170, 30}}),
              merge_near({blk(0, 0, 100, 100, 300, 130), blk(1, 0, 102, 140, 321, 170)}, {30, 30}));
    // Vertical writing chains to the right; undecided directions never start a chain.
    EXPECT_EQ((std::vector<block>{{100, 98, 260, 404, 30}}),
              merge_near({blk(0, 1, 100, 100, 130, 400), blk(1, 1, 140, 102, 170, 404), blk(2, 1, 180, 98, 260, 398)},
                         {30, 30, 30}));
    EXPECT_EQ(2u, merge_near({blk(0, 2, 100, 100, 300, 130), blk(1, 2, 102, 140, 305, 170)}, {30, 30}).size());
}

TEST(DividedBlockJoining, NearBlocksOfLikeSizeJoinUnlessAThirdDisagrees) {
    // 20 and 24 overlap: joined with size 22.
    EXPECT_EQ((std::vector<block>{{100, 100, 260, 140, 22}}),
              area_list({blk(7, 0, 100, 100, 200, 130), blk(9, 0, 150, 110, 260, 140)}, {20, 24}));
    // A third block of size 60 over their union keeps them apart (and is too big itself).
    EXPECT_EQ(3u, area_list({blk(0, 0, 100, 100, 200, 130), blk(1, 0, 150, 110, 260, 140),
                             blk(2, 0, 190, 120, 400, 300)},
                            {20, 24, 60})
                      .size());
    // Side by side with a gap below 0.3 of the size: near.
    EXPECT_EQ((std::vector<block>{{100, 100, 305, 130, 22}}),
              area_list({blk(0, 0, 100, 100, 200, 130), blk(1, 0, 205, 100, 305, 130)}, {20, 24}));
    EXPECT_EQ(2u, area_list({blk(0, 0, 100, 100, 200, 130), blk(1, 0, 206, 100, 305, 130)}, {20, 24}).size());
    // 20 and 31 are too different to join as neighbours; inside the other, the smaller is
    // absorbed and the lower index keeps its own size.
    EXPECT_EQ(2u, area_list({blk(0, 0, 100, 100, 200, 130), blk(1, 0, 150, 110, 260, 140)}, {20, 31}).size());
    EXPECT_EQ((std::vector<block>{{100, 100, 260, 140, 20}, {500, 500, 520, 520, 40}}),
              area_list({blk(0, 0, 120, 110, 150, 130), blk(1, 0, 100, 100, 260, 140), blk(2, 0, 500, 500, 520, 520)},
                        {20, 31, 40}));
}

TEST(DividedBlockJoining, MemoryFailuresReturnOne) {
    std::vector<divide_textarea2_block> b = {blk(0, 0, 100, 100, 200, 130), blk(1, 0, 150, 110, 260, 140)};
    std::vector<int32_t> z = {20, 24};
    divide_textarea2_block* out = nullptr;
    int32_t count = 0;
    int32_t* sizes = nullptr;
    const long before = layout_double::live_blocks();
    for (long allowed = 0; allowed < 2; ++allowed) {
        layout_double::allow_allocations = allowed;
        EXPECT_EQ(1, divide_textarea2_make_area_list(b.data(), 2, z.data(), &out, &count, &sizes));
        EXPECT_EQ(1, divide_textarea2_merge_near_areas(b.data(), 2, z.data(), &out, &count, &sizes));
        layout_double::allow_allocations = -1;
        EXPECT_EQ(before, layout_double::live_blocks());
    }
}

}  // namespace
