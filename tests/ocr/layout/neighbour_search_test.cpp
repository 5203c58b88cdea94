// The neighbour searches of the line and block stages against plain pairwise loops over the
// same lists: the fast forms must give the same answers on pages of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "layout_doubles.h"
#include "segline_text.h"

namespace {

using obj = ocr_layout_object;

// Both edges belong to a box, so x1 == x2 is still one column wide and not empty.
bool empty_box(const ocr_layout_box& b) { return b.x2 < b.x1 || b.y2 < b.y1; }

// Free space the plain way: every pair in list order, stopping when the region is empty.
void plain_space(ocr_object_list* lines) {
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        // Cleared first, so a line without children keeps 0 and the second loop gives it no space
        // either.
        L->limit_ok = 0;
        if (L->children.count == 0) continue;
        // The limit of a line is the intersection of its children's limits: the largest x1 and y1
        // with the smallest x2 and y2. Starting from the first child avoids needing a neutral box.
        ocr_layout_box r = L->children.items[0]->limit;
        bool ok = !empty_box(r);
        for (int k = 1; ok && k < L->children.count; ++k) {
            const ocr_layout_box& c = L->children.items[k]->limit;
            if (c.x1 > r.x1) r.x1 = c.x1;
            if (c.y1 > r.y1) r.y1 = c.y1;
            if (c.x2 < r.x2) r.x2 = c.x2;
            if (c.y2 < r.y2) r.y2 = c.y2;
            ok = !empty_box(r);
        }
        // Stored even when the intersection came out empty, where it holds whatever was reached
        // when the loop stopped. Only limit_ok tells whether it can be used.
        L->limit = r;
        L->limit_ok = ok ? 1 : 0;
    }
    for (int i = 0; i < lines->count; ++i) {
        obj* L = lines->items[i];
        if (!L) continue;
        if (L->limit_ok != 1) {
            L->space_ok = 0;
            continue;
        }
        L->space_ok = 1;
        L->space = L->limit;
        for (int k = 0; k < lines->count; ++k) {
            const obj* P = lines->items[k];
            // Compares pointers, so a line listed twice does not bound itself, while a different
            // line with the same box is still examined.
            if (!P || P == L) continue;
            // A line sharing some y with L can bound it left or right, but only if it lies
            // strictly clear of L in x. With L starting at 500 and a limit from 0, a neighbour
            // ending at 300 moves space.x1 to 300 and a later one ending at 400 moves it to 400. A
            // neighbour ending exactly at 500 touches L and moves nothing.
            if (P->y2 >= L->y1 && L->y2 >= P->y1) {
                if (P->x2 < L->x1 && P->x2 > L->space.x1) L->space.x1 = P->x2;
                if (L->x2 < P->x1 && P->x1 < L->space.x2) L->space.x2 = P->x1;
            }
            // The same rule turned by a quarter: sharing some x allows a bound above or below.
            if (P->x2 >= L->x1 && L->x2 >= P->x1) {
                if (P->y2 < L->y1 && P->y2 > L->space.y1) L->space.y1 = P->y2;
                if (L->y2 < P->y1 && P->y1 < L->space.y2) L->space.y2 = P->y1;
            }
            // The region can empty because a limit may lie away from its line. With a limit of x
            // 0..200, a line at 500 and a neighbour ending at 300, space.x1 becomes 300, beyond
            // 200. Stopping here freezes the space at a value that depends on list order, and
            // expect_same compares that value too, so the fast form has to stop at the same
            // result.
            if (empty_box(L->space)) {
                L->space_ok = 0;
                break;
            }
        }
    }
}

enum class shape { text_page, scattered, tight_limits, odd_boxes, characters };

// Two copies of one generated list of lines with children, each in its own pool.
struct twin_lists {
    object_pool pool_a, pool_b;
    ocr_object_list a{}, b{};
    // The lists own only their arrays; the objects belong to the pools.
    ~twin_lists() {
        segline_list_clear(&a);
        segline_list_clear(&b);
    }
    // Builds the line once per side with equal values but separate objects, so that results
    // written by one search cannot reach the other. Each limit becomes one child, and an empty
    // vector gives a line without children.
    void add(box4 box, const std::vector<ocr_layout_box>& limits) {
        for (int side = 0; side < 2; ++side) {
            object_pool& pool = side ? pool_b : pool_a;
            obj* L = pool.make(OCR_KIND_LINE, box, OCR_DIR_HORIZONTAL);
            for (const ocr_layout_box& lim : limits) {
                obj* c = pool.make(OCR_KIND_CHARACTER, box);
                c->limit = lim;
                segline_list_append(&L->children, c);
            }
            segline_list_append(side ? &b : &a, L);
        }
    }
};

void generate(twin_lists& t, shape s, std::mt19937& g) {
    // Both ends are included, and hi must not be below lo. Taking the remainder of the raw engine
    // output avoids the standard distributions, whose results may differ between libraries for the
    // same seed.
    auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
    const ocr_layout_box page{0, 0, 3307, 4677};
    if (s == shape::text_page) {
        // Columns of lines, some lines broken into pieces, a few blocks across them.
        const int columns = u(1, 3);
        for (int c = 0; c < columns; ++c) {
            // Three columns start at 150, 1150 and 2150, and each ends 40 to 200 short of the next
            // start, which leaves a gutter between them.
            const int x1 = 150 + c * 3000 / columns, x2 = x1 + 3000 / columns - u(40, 200);
            for (int y = u(100, 300); y + 50 < 4500; y += u(55, 90)) {
                int x = x1;
                while (x < x2) {
                    const int w = u(80, 1500);
                    // Since x < x2 here, cutting the piece at the column edge cannot invert it.
                    // The gap added afterwards gives pieces of one row neighbours to their left
                    // and right.
                    t.add({x, y + u(0, 4), std::min(x + w, x2), y + u(40, 52)}, {page});
                    x += w + u(30, 400);
                }
            }
        }
        for (int k = u(0, 6); k > 0; --k) {
            const int x = u(0, 3000), y = u(0, 4400);
            t.add({x, y, x + u(50, 300), y + u(50, 260)}, {page});
        }
    } else if (s == shape::characters) {
        // Rows of glyph boxes, a few tall and wide ones across them: the long lists.
        const int pitch = u(20, 60), lead = u(45, 120);
        for (int y = u(50, 200); y + 60 < 2000; y += lead)
            for (int x = u(50, 200); x + 40 < 2400; x += pitch + u(0, 30))
                if (g() % 8) t.add({x, y + u(0, 6), x + u(4, pitch), y + u(20, 44)}, {page});
        for (int k = u(0, 40); k > 0; --k) {
            const int x = u(0, 3000), y = u(0, 4400);
            t.add(g() % 2 ? box4{x, y, x + u(0, 20), y + u(200, 2000)} : box4{x, y, x + u(200, 2500), y + u(0, 20)},
                  {page});
        }
    } else if (s == shape::scattered) {
        for (int k = u(1, 1200); k > 0; --k) {
            const int x = u(0, 3200), y = u(0, 4600);
            t.add({x, y, x + u(0, 100), y + u(0, 100)}, {page});
        }
    } else if (s == shape::tight_limits) {
        // Limits cut at separators, some away from the line itself (the region empties).
        for (int k = u(1, 300); k > 0; --k) {
            const int x = u(0, 3000), y = u(0, 4400);
            const box4 b{x, y, x + u(0, 200), y + u(0, 60)};
            std::vector<ocr_layout_box> limits;
            for (int n = u(1, 3); n > 0; --n) {
                // The limit may start up to 600 left of the line and be as narrow as 0, so it can
                // miss the line altogether. Clamping at 0 matters because the coordinates are cast
                // to 16-bit unsigned values, where a negative one would wrap to a large one.
                const int lx = std::max(0, x + u(-600, 300)), ly = std::max(0, y + u(-300, 100));
                limits.push_back({uint16_t(lx), uint16_t(ly), uint16_t(lx + u(0, 900)), uint16_t(ly + u(0, 400))});
            }
            t.add(b, limits);
        }
    } else {
        // Inverted and repeated boxes, lines without children.
        for (int k = u(1, 200); k > 0; --k) {
            const int x = u(0, 600), y = u(0, 600);
            box4 b{x, y, x + u(-20, 80), y + u(-20, 80)};
            // With x = 5 and an offset of -20 the edge would be -15. It is held at 0, which still
            // leaves the box inverted.
            if (b.x2 < 0) b.x2 = 0;
            if (b.y2 < 0) b.y2 = 0;
            const int kids = u(0, 4) == 0 ? 0 : 1;
            t.add(b, kids ? std::vector<ocr_layout_box>{{uint16_t(u(0, 300)), uint16_t(u(0, 300)),
                                                         uint16_t(u(300, 900)), uint16_t(u(300, 900))}}
                          : std::vector<ocr_layout_box>{});
            // A separate line with an identical box. For an ordinary box it bounds nothing, but
            // with x1 = 50 and x2 = 40 it passes both the left and the right test, provided the
            // two still share some y.
            if (u(0, 5) == 0) t.add(b, {page});
        }
    }
}

// The ASSERT macros leave only this helper, so the calling test goes on to its next page after a
// mismatch.
void expect_same(const ocr_object_list& a, const ocr_object_list& b, const char* what) {
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        const obj *x = a.items[i], *y = b.items[i];
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (!x) continue;
        ASSERT_EQ(x->limit_ok, y->limit_ok) << what << " line " << i;
        ASSERT_EQ(x->space_ok, y->space_ok) << what << " line " << i;
        // When limit_ok is not 1 the limit may be a partial intersection and the space was not
        // written in this pass, so neither is compared. A space that emptied is compared all the
        // same.
        if (x->limit_ok == 1) {
            EXPECT_EQ(x->limit.x1, y->limit.x1) << what << " line " << i;
            EXPECT_EQ(x->limit.y1, y->limit.y1) << what << " line " << i;
            EXPECT_EQ(x->limit.x2, y->limit.x2) << what << " line " << i;
            EXPECT_EQ(x->limit.y2, y->limit.y2) << what << " line " << i;
            EXPECT_EQ(x->space.x1, y->space.x1) << what << " line " << i;
            EXPECT_EQ(x->space.y1, y->space.y1) << what << " line " << i;
            EXPECT_EQ(x->space.x2, y->space.x2) << what << " line " << i;
            EXPECT_EQ(x->space.y2, y->space.y2) << what << " line " << i;
        }
    }
}

TEST(NeighbourSearch, FreeSpaceMatchesThePairwiseLoop) {
    // Runs parallel to names below; the loop bound of 5 must follow if a shape is added.
    const shape shapes[] = {shape::text_page, shape::scattered, shape::tight_limits, shape::odd_boxes,
                            shape::characters};
    const char* names[] = {"text page", "scattered", "tight limits", "odd boxes", "characters"};
    int emptied = 0, long_lists = 0;
    for (int seed = 0; seed < 24; ++seed) {
        for (int s = 0; s < 5; ++s) {
            std::mt19937 g(unsigned(seed * 5 + s));
            twin_lists t;
            generate(t, shapes[s], g);
            if (seed % 5 == 4) {  // holes in the list and a line listed twice
                // The same change is made to both lists before either search runs. It relies on
                // every shape producing at least one line, since items[0] is read right after.
                t.a.items[t.a.count / 2] = t.b.items[t.b.count / 2] = nullptr;
                segline_list_append(&t.a, t.a.items[0]);
                segline_list_append(&t.b, t.b.items[0]);
            }
            // This tally and emptied guard the test itself: if the generators drifted towards
            // short or roomy pages, the closing checks would fail instead of the comparison
            // passing without its hard cases.
            long_lists += t.a.count >= 500;
            plain_space(&t.a);
            segline_compute_space(&t.b);
            expect_same(t.a, t.b, names[s]);
            for (int i = 0; i < t.a.count; ++i) emptied += t.a.items[i] && t.a.items[i]->limit_ok == 1 &&
                                                        t.a.items[i]->space_ok == 0;
        }
    }
    EXPECT_GT(emptied, 0) << "some regions empty on the way";
    EXPECT_GT(long_lists, 20) << "long lists, searched by sorted runs";
}

// One-character lines the plain way: every free character takes the direction of the
// nearest line of the list as it grows (segline_find_nearest over the whole list).
int plain_single_lines(ocr_object_list* chars, ocr_object_list* lines, int fallback, bool typed) {
    // Lines made here join the list at once, so a character can take its direction from a
    // one-character line made a moment earlier. The result therefore depends on the order of the
    // characters.
    for (int i = 0; i < chars->count; ++i) {
        obj* c = chars->items[i];
        if (!c || c->state != OCR_STATE_FREE) continue;
        const obj* nearest = segline_find_nearest(c, lines);
        uint16_t direction;
        if (nearest) {
            direction = nearest->direction;
        } else if (!typed) {
            direction = OCR_DIR_HORIZONTAL;
        } else if (fallback == 0) {
            // Without a nearest line and with no fallback the pass ends early but reports success,
            // leaving this character and those after it free.
            return 0;
        } else if (fallback == 1 || fallback == 2) {
            direction = uint16_t(fallback);
        } else {
            return 14;
        }
        // Allocated outside the pools, so the owner of the list has to free it; twin_pages does
        // so.
        obj* line = segline_new_object(OCR_KIND_LINE, OCR_STATE_ATTACHED, direction);
        segline_copy_boxes(c, line);
        line->char_size = c->char_size;
        segline_list_append(&line->children, c);
        segline_list_append(lines, line);
        c->direction = direction;
        c->state = OCR_STATE_ATTACHED;
        c->parent = line;
    }
    return 0;
}

// Characters and lines of a page, twice.
struct twin_pages {
    object_pool pool_a, pool_b;
    ocr_object_list chars_a{}, chars_b{}, lines_a{}, lines_b{};
    int before = 0;  // lines listed before the pass; the pass's own lines follow
    // Frees only the lines the pass added, since those before that index belong to the pools. A
    // test must therefore set before once its own lines are in and before the pass runs. The lists
    // are cleared last, as their arrays are read while freeing.
    ~twin_pages() {
        for (ocr_object_list* l : {&lines_a, &lines_b})
            for (int i = before; i < l->count; ++i) segline_free_object(l->items[i]);
        for (ocr_object_list* l : {&chars_a, &chars_b, &lines_a, &lines_b}) segline_list_clear(l);
    }
    void add(bool line, box4 b, uint16_t direction, int16_t state) {
        obj* x = pool_a.make(line ? OCR_KIND_LINE : OCR_KIND_CHARACTER, b, direction, state);
        obj* y = pool_b.make(line ? OCR_KIND_LINE : OCR_KIND_CHARACTER, b, direction, state);
        segline_list_append(line ? &lines_a : &chars_a, x);
        segline_list_append(line ? &lines_b : &chars_b, y);
    }
};

TEST(NeighbourSearch, OneCharacterLinesTakeTheDirectionOfTheSameNearestLine) {
    int by_neighbour = 0;
    for (unsigned seed = 0; seed < 120; ++seed) {
        std::mt19937 g(seed);
        auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
        twin_pages t;
        const int16_t states[] = {OCR_STATE_FREE, OCR_STATE_ATTACHED, OCR_STATE_CHAIN};
        const int spread = seed % 3 == 0 ? 400 : 3000;  // crowded pages have many ties
        // Every seventh seed starts with no lines, so the fallback decides for the first free
        // character. Seed 7 is typed with fallback 3 and expects 14, seed 21 has fallback 1 and
        // expects horizontal lines, and seed 0 is untyped and also horizontal.
        for (int k = seed % 7 == 0 ? 0 : u(1, 120); k > 0; --k) {
            const int x = u(0, spread), y = u(0, spread);
            t.add(true, {x, y, x + u(0, 900), y + u(0, 80)}, uint16_t(u(1, 2)), states[u(0, 2)]);
        }
        for (int k = u(1, 150); k > 0; --k) {
            const int x = u(0, spread), y = u(0, spread);
            box4 b{x, y, x + u(-3, 40), y + u(-3, 40)};  // a few inverted boxes
            b.x2 = std::max(b.x2, 0);
            b.y2 = std::max(b.y2, 0);
            t.add(false, b, OCR_DIR_NONE, u(0, 3) ? OCR_STATE_FREE : OCR_STATE_ATTACHED);
        }
        if (seed % 5 == 4 && t.lines_a.count > 1) t.lines_a.items[1] = t.lines_b.items[1] = nullptr;
        // Counted after the hole is punched, as a null entry still takes up a place in the list.
        t.before = t.lines_a.count;
        const int fallback = int(seed % 4), typed = int(seed % 2);
        const int expected = plain_single_lines(&t.chars_a, &t.lines_a, fallback, typed != 0);
        const int got = typed ? segline_make_single_lines_typed(&t.chars_b, &t.lines_b, fallback)
                              : segline_make_single_lines(&t.chars_b, &t.lines_b);
        ASSERT_EQ(got, expected) << "seed " << seed;
        // Equal counts come first because the loop below indexes both lists with one counter.
        ASSERT_EQ(t.lines_a.count, t.lines_b.count) << "seed " << seed;
        for (int i = 0; i < t.chars_a.count; ++i) {
            const obj *a = t.chars_a.items[i], *b = t.chars_b.items[i];
            EXPECT_EQ(a->state, b->state) << "seed " << seed << " character " << i;
            EXPECT_EQ(a->direction, b->direction) << "seed " << seed << " character " << i;
        }
        for (int i = 0; i < t.lines_a.count; ++i) {
            const obj *a = t.lines_a.items[i], *b = t.lines_b.items[i];
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a) continue;
            EXPECT_EQ(a->direction, b->direction) << "seed " << seed << " line " << i;
            EXPECT_EQ(a->x1, b->x1) << "seed " << seed << " line " << i;
            EXPECT_EQ(a->y2, b->y2) << "seed " << seed << " line " << i;
        }
        by_neighbour += t.lines_a.count > 0;
    }
    EXPECT_GT(by_neighbour, 50);
}

}  // namespace
