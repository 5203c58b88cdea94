// The colour frames of table cells and the table and text colour method: tables cut into
// pieces at their crossings, coloured, framed, joined again and built into a result.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "color_alloc.h"
#include "colorpalettetools.h"
#include "doc_trees.h"
#include "recognizedocument.h"
#include "recognizedocument_color.h"

using namespace colortest;

namespace {

// Colours are packed as red, green, blue from the high byte down, and the fixture takes them apart
// by shifts: kYellow 0xE0D040 becomes 224, 208, 64 in the palette.
constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x4060C0, kYellow = 0xE0D040;

using colour_of = std::function<uint32_t(const ocr_doc_rule* piece)>;

ocr_color_slot* slot_of(ocr_doc_rule* r) { return &r->color; }

// A page with tables whose lines the colour method has cut into pieces.
class SplitTables : public ::testing::Test {
public:
    void SetUp() override {
        // Read before the palette is made, so the palette's own blocks count as growth too and
        // TearDown can demand the very same number after freeing it.
        start_ = live_blocks();
        ASSERT_EQ(palette_init(&palette, 256, 0, nullptr), 1);
        page = make_area(box(0, 0, 299, 199));
        recognizedocument_init_work_lists(&lists);
    }
    void TearDown() override {
        // The lists go before the tree because their release is handed the tree and clears its
        // references to lines and pieces. A test that has built a result releases them itself with
        // the built flag at 1 and sets freed_, which skips this call.
        if (!freed_) recognizedocument_free_work_lists(&lists, &palette, 0, page);
        colorcorner_free_output(out.groups, out.cells, out.cell_count);
        if (page) recognizedocument_free_area_tree(page, nullptr);
        palette_free(&palette);
        EXPECT_EQ(live_blocks(), start_);
    }
    table_parts table(int x, int y, int cols, int rows) { return add_table(page, x, y, cols, rows, 20, 20); }
    // Runs the three stages in the order the later calls rely on: collect the lines, cut them at
    // crossings, then replace the rule lists by pieces. An ASSERT that fails in here leaves only
    // this helper; the calling test still goes on.
    void split(int resolution = 200) {
        uint32_t ids = 0;
        ASSERT_EQ(recognizedocument_collect_frame_lines(&lists, page, &ids), 1);
        ASSERT_EQ(recognizedocument_split_frame_lines(&lists, page, resolution), 1);
        ASSERT_EQ(recognizedocument_flatten_rule_lists(page, &lists), 1);
    }
    // Gives each piece the colour the callback picks and marks it valid, standing in for a
    // measurement on an image. It walks lists.pieces, so it has to come after split().
    void colour(const colour_of& fn) {
        for (int32_t i = 0; i < lists.pieces.count; ++i) {
            // The collection stores pointers, so collections_at yields the address of a stored
            // pointer and needs one more dereference to reach the piece.
            ocr_doc_rule* p = (*static_cast<color_piece**>(collections_at(&lists.pieces, i)))->line;
            const uint32_t c = fn(p);
            ASSERT_EQ(palette_add_rgb(&palette, slot_of(p), int(c >> 16), int((c >> 8) & 255), int(c & 255)), 1);
            p->color.valid = 1;
        }
    }
    // Finds the work entry made for an original line by comparing pointers, so it takes the rule
    // as the table created it, not one of its pieces. Null means the line was not collected.
    color_line_entry* entry(const ocr_doc_rule* r) {
        for (int32_t i = 0; i < lists.lines.count; ++i) {
            color_line_entry* e = *static_cast<color_line_entry**>(collections_at(&lists.lines, i));
            if (e->rule == r) return e;
        }
        return nullptr;
    }
    color_piece* piece(color_line_entry* e, int i) { return *static_cast<color_piece**>(collections_at(&e->pieces, i)); }
    // The colour group id of a colour, from the output.
    uint32_t id_of(uint32_t rgb) const {
        for (uint32_t g = 0; g < out.group_count; ++g) {
            const ocr_palette_color* c = out.groups[g].slot->color;
            if (uint32_t(c->red) << 16 == (rgb & 0xFF0000) && uint32_t(c->green) << 8 == (rgb & 0xFF00) &&
                c->blue == (rgb & 0xFF))
                return out.groups[g].id;
        }
        // 0 means that no group has the colour. A cell's unused entry is 0 as well, so a test
        // should settle the number of groups before comparing entries with this result.
        return 0;
    }
    const uint32_t* entries_of(const ocr_doc_area* a) const {
        for (uint32_t k = 0; k < out.cell_count; ++k)
            if (out.cells[k].area == a) return out.cells[k].entries;
        return nullptr;
    }

    ocr_palette palette{};
    // Owned by the fixture until a result is built from it. The test then sets it to null, since
    // freeing the structure also frees the tree and TearDown must not do so again.
    ocr_doc_area* page = nullptr;
    ocr_color_work_lists lists{};
    colorcorner_output out{};
    bool freed_ = false;
    long start_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- colour frames

TEST_F(SplitTables, OneColourEverywhereIsOneGroupOfIdOne) {
    table_parts t = table(0, 0, 3, 2);
    split();
    colour([](const ocr_doc_rule*) { return kBlack; });
    ASSERT_EQ(colorpalettetools_colour_frames(page, &palette, &out), 0);
    ASSERT_EQ(out.group_count, 1u);
    ASSERT_EQ(out.cell_count, 6u);
    for (uint32_t k = 0; k < out.cell_count; ++k) EXPECT_EQ(out.cells[k].entries[0], 1u) << k;
}

TEST_F(SplitTables, ATableOfOneColourAmongOthersGetsItsGroupId) {
    table_parts black = table(0, 0, 2, 2);
    table_parts red = table(100, 0, 2, 1);
    split();
    // The first table ends at x 40 and the second starts at 100, so the piece's left end alone
    // tells which table it belongs to.
    colour([](const ocr_doc_rule* p) { return p->x1 >= 100 ? kRed : kBlack; });
    ASSERT_EQ(colorpalettetools_colour_frames(page, &palette, &out), 0);
    ASSERT_EQ(out.group_count, 2u);
    for (ocr_doc_area* a : black.cell_areas) EXPECT_EQ(entries_of(a)[0], id_of(kBlack));
    for (ocr_doc_area* a : red.cell_areas) EXPECT_EQ(entries_of(a)[0], id_of(kRed));
}

namespace {
// A red rectangle over the frame of the top-left 2 x 2 cells of a 3 x 3 black grid.
uint32_t red_rectangle(const ocr_doc_rule* p) {
    // The rectangle's sides lie at 0 and 40 in both directions. Testing where a piece starts keeps
    // the right ones: on the line y = 40 the pieces from x 0 and x 20 are red, while the one from
    // x 40 lies outside and stays black.
    const bool horizontal = p->y1 == p->y2;
    if (horizontal) return (p->y1 == 0 || p->y1 == 40) && p->x1 < 40 ? kRed : kBlack;
    return (p->x1 == 0 || p->x1 == 40) && p->y1 < 40 ? kRed : kBlack;
}
}  // namespace

TEST_F(SplitTables, BlackIsPeeledBeforeTheRedRectangleDrawnOverIt) {
    table_parts t = table(0, 0, 3, 3);
    split();
    colour(red_rectangle);
    ASSERT_EQ(colorpalettetools_colour_frames(page, &palette, &out), 0);
    ASSERT_EQ(out.group_count, 2u);
    // Black has to go first. At (20, 0) red runs left and right and black only downwards, so
    // taking red away would leave one black arm; taking black away leaves red passing straight
    // through.
    EXPECT_EQ(out.groups[0].id, id_of(kBlack));
    EXPECT_EQ(out.groups[0].peel_order, 1u);
    EXPECT_EQ(out.groups[1].peel_order, 2u);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const uint32_t* e = entries_of(t.cell_areas[size_t(row * 3 + col)]);
            EXPECT_EQ(e[0], id_of(kBlack)) << row << "," << col;
            // Cells in rows 0 and 1 and columns 0 and 1 carry both colours. The cell at row 2,
            // column 0 lies below the rectangle, so its second entry stays 0.
            EXPECT_EQ(e[1], row < 2 && col < 2 ? id_of(kRed) : 0u) << row << "," << col;
        }
}

TEST_F(SplitTables, ACellWithoutItsLeftFrameSkipsItsTableGroup) {
    table_parts t = table(0, 0, 3, 3);
    split();
    colour(red_rectangle);
    // Index 4 is the middle cell of the 3 x 3 grid and frame 0 its left side. The checks below
    // cover all nine cells: one missing side empties the entries of the whole table, not just of
    // this cell.
    t.cell_areas[4]->frames[0] = nullptr;
    ASSERT_EQ(colorpalettetools_colour_frames(page, &palette, &out), 0);
    for (uint32_t k = 0; k < out.cell_count; ++k)
        for (uint32_t g = 0; g < out.group_count; ++g) EXPECT_EQ(out.cells[k].entries[g], 0u);
}

TEST_F(SplitTables, PeelingStopsWhereEveryColourWouldLeaveALoneArm) {
    // Two corners: removing either colour leaves the other a single arm somewhere.
    ocr_color_slot a{}, b{};
    a.index = 0, b.index = 1;
    colorcorner_group groups[2] = {{&a, 1, 0, 0}, {&b, 2, 0, 0}};
    // Each row is one corner with its four arms, 0 for no line. Without colour 1 the second corner
    // keeps a single arm of 2; without colour 2 the first keeps a single arm of 1. So neither can
    // be peeled, and the call returns 0.
    uint32_t arms[2][4] = {{1, 2, 2, 0}, {2, 1, 1, 0}};
    EXPECT_EQ(colorcorner_peel(arms, 2, groups, 2), 0);
    EXPECT_EQ(groups[0].id, 1u);
    EXPECT_EQ(groups[1].id, 2u);
}

// ---------------------------------------------------------------- pieces

TEST_F(SplitTables, AnUncrossedLineStaysOnePieceAndCrossedLinesTile) {
    table_parts t = table(0, 0, 3, 1);
    // At y 100 the line is well below the table, which ends at y 20, so nothing crosses it and its
    // ends must survive unchanged.
    ocr_doc_rule* lone = add_rule(t.block, 0, 100, 50, 100, 1, 1);
    split();
    color_line_entry* e = entry(lone);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->pieces.count, 1);
    const ocr_doc_rule* p = piece(e, 0)->line;
    EXPECT_EQ(p->x1, 0);
    EXPECT_EQ(p->x2, 50);
    // The top line is cut at its three inner crossings, each piece ending a pixel before the
    // next begins.
    color_line_entry* top = entry(t.horizontal[0]);
    ASSERT_EQ(top->pieces.count, 3);
    // The table is 60 wide with vertical lines at 20 and 40 inside. The last piece has no
    // successor to leave a pixel for, so it includes x 60.
    const int ends[3][2] = {{0, 19}, {20, 39}, {40, 60}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(piece(top, i)->line->x1, ends[i][0]);
        EXPECT_EQ(piece(top, i)->line->x2, ends[i][1]);
    }
    // The areas now hold piece lists along their own side.
    const ocr_doc_frame_pieces* f = reinterpret_cast<ocr_doc_frame_pieces*>(t.cell_areas[1]->frames[1]);
    ASSERT_EQ(f->count, 1);
    EXPECT_EQ(f->pieces[0], piece(top, 1)->line);
    EXPECT_EQ(piece(top, 1)->before_area, t.cell_areas[1]);
}

TEST_F(SplitTables, AShortEndPieceTakesItsNeighboursColour) {
    const struct {
        int resolution, overhang;
        bool is_short;
    } cases[] = {{200, 10, true}, {200, 11, false}, {150, 7, true}, {150, 8, false}};
    for (const auto& c : cases) {
        recognizedocument_free_work_lists(&lists, &palette, 0, page);
        recognizedocument_free_area_tree(page, nullptr);
        page = make_area(box(0, 0, 299, 199));
        recognizedocument_init_work_lists(&lists);
        table_parts t = table(20, 20, 2, 1);
        // The left border at x 20 now crosses the top line instead of ending it, so there are
        // three pieces. With an overhang of 10 they run from 10 to 19, 20 to 39 and 40 to 60.
        t.horizontal[0]->x1 = uint16_t(20 - c.overhang);  // the top line runs on to the left
        split(c.resolution);
        color_line_entry* e = entry(t.horizontal[0]);
        ASSERT_EQ(e->pieces.count, 3);
        EXPECT_EQ(piece(e, 0)->is_short, c.is_short ? 1 : 0) << c.resolution << " " << c.overhang;
        // Only the overhang ends before x 20, so it alone is red. If it is short, grouping must
        // turn it black and put it in its neighbour's group; otherwise it keeps red 255 and a
        // group of its own.
        colour([](const ocr_doc_rule* p) { return p->x2 < 20 ? kRed : kBlack; });
        ASSERT_EQ(recognizedocument_group_pieces(&lists, &palette, nullptr), 1);
        const ocr_palette_color* first = piece(e, 0)->line->color.color;
        EXPECT_EQ(first->red, c.is_short ? 0 : 255);
        EXPECT_EQ(piece(e, 0)->group == piece(e, 1)->group, c.is_short);
    }
}

// ---------------------------------------------------------------- text lines

TEST_F(SplitTables, ATextLineChangingColourBecomesTwoLinesEachWithItsEnd) {
    ocr_doc_block* b = add_block(page, 0, box(0, 0, 200, 30));
    const uint16_t codes[] = {'A', 'B', 0x20, 0x8140, 'C', 'D', 10};
    for (int i = 0; i < 7; ++i) add_char(b, codes[i], i == 6 ? box(0, 0, 0, 0) : box(10 + 20 * i, 5, 25 + 20 * i, 25));
    ocr_doc_line* line = add_line(b, {0, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(palette_add_rgb(&palette, &line->color, 0, 0, 0), 1);
    // 0 marks the two characters between the words as uncoloured, and the loop skips them. For
    // that reason kBlack, which is also 0, could not serve as a text colour in this table.
    const uint32_t colours[] = {kRed, kRed, 0, 0, kBlue, kBlue};
    for (int i = 0; i < 6; ++i) {
        if (!colours[i]) continue;
        const uint32_t c = colours[i];
        ASSERT_EQ(palette_add_rgb(&palette, &b->chars[i]->color, int(c >> 16), int((c >> 8) & 255), int(c & 255)), 1);
        ASSERT_EQ(palette_add_rgb(&palette, &b->chars[i]->color2, 255, 255, 255), 1);
    }
    ASSERT_EQ(recognizedocument_split_lines_by_colour(page, &palette), 1);
    ASSERT_EQ(b->line_count, 2u);
    const char* want[2] = {"AB", "CD"};
    for (int l = 0; l < 2; ++l) {
        const ocr_doc_line* nl = b->lines[l];
        ASSERT_EQ(nl->char_count, 3u) << l;
        for (int k = 0; k < 2; ++k) EXPECT_EQ(nl->chars[k]->candidates[0].code, want[l][k]);
        const ocr_doc_char* end = nl->chars[2];
        EXPECT_EQ(end->candidates[0].code, 10);
        EXPECT_EQ(end->candidates[0].distance, 1);
        EXPECT_EQ(end->certainty, 999u);
        EXPECT_EQ(end->block, b);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(nl->chars[k]->line, nl);
        // Pointers are compared, not components: the new line shares the palette entry of its
        // first character and no longer has the black given to the original line.
        EXPECT_EQ(nl->color.color, nl->chars[0]->color.color);
    }
    EXPECT_EQ(b->lines[0]->x1, 10);
    EXPECT_EQ(b->lines[0]->x2, 45);
    // Seven characters went in; the two uncoloured ones are dropped and one line end is added,
    // giving 7 - 2 + 1 = 6. The order is A, B, end, C, D, end, so index 3 is C.
    ASSERT_EQ(b->char_count, 6u);
    EXPECT_EQ(b->chars[3]->candidates[0].code, 'C');
}

// ---------------------------------------------------------------- the built result

namespace {
// Cells of a 3 x 1 table drawn only by backgrounds: yellow, yellow, blue. Each line piece
// reads the colour of the cell its pixels lie in.
uint32_t background_of(int x) { return x < 40 ? kYellow : kBlue; }
}  // namespace

TEST_F(SplitTables, ABackgroundTableDrawsOnlyTheLinesBetweenDifferentColours) {
    table_parts t = table(0, 0, 3, 1);
    for (ocr_doc_rule* r : t.horizontal) r->kind = 7;  // no ink: the boundaries are hidden
    for (ocr_doc_rule* r : t.vertical) r->kind = 7;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = background_of(c * 20 + 1);
        for (ocr_color_slot* s : {&t.cells[size_t(c)]->background, &t.cell_areas[size_t(c)]->background})
            ASSERT_EQ(palette_add_rgb(&palette, s, int(v >> 16), int((v >> 8) & 255), int(v & 255)), 1);
    }
    split();
    colour([](const ocr_doc_rule* p) { return background_of(p->x1 == p->x2 ? p->x1 : p->x1 + 1); });
    ocr_collection cg;
    collections_create(&cg, int32_t(sizeof(void*)));
    // Grouping fills cg and settling the frames reads it, so it is freed only after both.
    ASSERT_EQ(recognizedocument_group_pieces(&lists, &palette, &cg), 1);
    ASSERT_EQ(recognizedocument_settle_frames(page, &lists, &palette, &cg), 1);
    recognizedocument_free_corner_groups(&cg);
    ocr_document_structure* s = recognizedocument_build_structure(page, 1, &lists);
    ASSERT_NE(s, nullptr);
    // The build takes over the tree, and the work lists are still needed during it. They are
    // therefore released afterwards, with the built flag and the result's root.
    page = nullptr;  // the result's now
    recognizedocument_free_work_lists(&lists, &palette, 1, s->root);
    freed_ = true;
    int drawn = 0;
    for (uint32_t i = 0; i < s->rule_count; ++i) {
        const ocr_doc_rule* r = s->rules[i];
        const bool between = r->x1 == r->x2 && r->x1 > 0 && r->x1 < 60;
        if (!between) continue;
        // x = 20 parts yellow from yellow, x = 40 yellow from blue.
        EXPECT_EQ(r->kind < 6, r->x1 == 40) << "line at x " << r->x1 << " kind " << r->kind;
        drawn += r->kind < 6;
    }
    // Keeps the loop from passing by finding no inner line at all: exactly the one at x 40 must be
    // drawn.
    EXPECT_EQ(drawn, 1);
    recognizedocument_free_layout_structure(s, nullptr);
}

TEST_F(SplitTables, FreeingUnbuiltListsClearsTheTreesReferences) {
    // After each stage the unbuilt release leaves no reference and no block behind.
    for (int stage = 0; stage < 4; ++stage) {
        recognizedocument_free_work_lists(&lists, &palette, 0, page);
        recognizedocument_free_area_tree(page, nullptr);
        page = make_area(box(0, 0, 299, 199));
        recognizedocument_init_work_lists(&lists);
        table_parts t = table(0, 0, 2, 2);
        uint32_t ids = 0;
        ASSERT_EQ(recognizedocument_collect_frame_lines(&lists, page, &ids), 1);
        if (stage >= 1) {
            ASSERT_EQ(recognizedocument_split_frame_lines(&lists, page, 200), 1);
        }
        if (stage >= 2) {
            ASSERT_EQ(recognizedocument_flatten_rule_lists(page, &lists), 1);
        }
        if (stage >= 3) {
            colour(red_rectangle);
            ASSERT_EQ(recognizedocument_group_pieces(&lists, &palette, nullptr), 1);
            ASSERT_EQ(recognizedocument_settle_frames(page, &lists, &palette, nullptr), 1);
        }
        recognizedocument_free_work_lists(&lists, &palette, 0, page);
        // Leaves empty lists behind, so that the release at the top of the next round, or in
        // TearDown, has a valid state to work on.
        recognizedocument_init_work_lists(&lists);
        EXPECT_EQ(t.block->rule_count, 0u) << stage;
        for (ocr_doc_cell* c : t.cells) {
            EXPECT_EQ(c->rule_count, 0u);
            for (ocr_doc_rule* r : c->borders) EXPECT_EQ(r, nullptr);
        }
        for (ocr_doc_area* a : t.cell_areas)
            for (ocr_doc_rule* f : a->frames) EXPECT_EQ(f, nullptr);
    }
}

TEST_F(SplitTables, TheWholeMethodRunsAroundTheDetermination) {
    table_parts t = table(0, 0, 3, 3);
    struct context {
        SplitTables* self;
    } cx{this};
    // The lambda captures nothing so that it can be passed as a plain function pointer; the
    // fixture reaches it through the context argument. It colours the pieces, so the method must
    // call it once the lines are cut.
    auto determine = [](void* p, colorcorner_output* corners) {
        SplitTables* self = static_cast<context*>(p)->self;
        self->colour(red_rectangle);
        return colorpalettetools_colour_frames(self->page, &self->palette, corners);
    };
    ASSERT_EQ(recognizedocument_color_method(&lists, page, 200, &palette, determine, &cx, &out), 0);
    // Every joined line is one colour; the red rectangle's sides are lines of their own.
    for (uint32_t i = 0; i < t.block->rule_count; ++i) EXPECT_NE(t.block->rules[i]->color.color, nullptr);
    // The grid began with 4 + 4 = 8 lines. Those at x and y 0 and 40 are red for two cells and
    // black for the third, so each yields more than one line.
    EXPECT_GT(t.block->rule_count, 8u);
    // The cells inside the red frame make one new cell of the red class.
    int corner_cells = 0;
    for (uint32_t c = 0; c < t.block->cell_count; ++c)
        if (t.block->cells[c]->flags & OCR_CELL_FLAG_CORNER_CLASS) {
            ++corner_cells;
            // The red frame encloses 2 x 2 cells, hence four areas in the one merged cell.
            EXPECT_EQ(t.block->cells[c]->area_count, 4u);
            EXPECT_EQ(t.block->cells[c]->color2.color->red, 255);
        }
    EXPECT_EQ(corner_cells, 1);
    ocr_document_structure* s = recognizedocument_build_structure(page, 1, &lists);
    ASSERT_NE(s, nullptr);
    page = nullptr;
    recognizedocument_free_work_lists(&lists, &palette, 1, s->root);
    freed_ = true;
    recognizedocument_free_layout_structure(s, nullptr);
}

TEST_F(SplitTables, ABorderSplitBetweenColoursIsHiddenUnlessItsCellIsOfOneColour) {
    // Two 1 x 2 tables; each side line is cut by the middle line and is red above it and
    // black below, so neither colour's joined line is the border. The second table's cells
    // are of one colour. Without work lists the visibility steps are skipped.
    for (bool with_lists : {false, true}) {
        SCOPED_TRACE(with_lists);
        recognizedocument_free_work_lists(&lists, &palette, 0, page);
        recognizedocument_free_area_tree(page, nullptr);
        page = make_area(box(0, 0, 299, 199));
        recognizedocument_init_work_lists(&lists);
        // The previous round set this after its own release. Cleared again, it lets TearDown free
        // the new lists if an assertion ends this round early.
        freed_ = false;
        table_parts split_table = add_table(page, 0, 0, 1, 2, 20, 20);
        table_parts plain = add_table(page, 100, 0, 1, 2, 20, 20);
        for (ocr_doc_cell* c : plain.cells) c->flags |= OCR_CELL_FLAG_SAME_COLOUR;
        split();
        // The side lines run from y 0 to 40 and are cut at 20, so only their upper pieces end by
        // 20 and turn red. Horizontal pieces are all black.
        colour([](const ocr_doc_rule* p) { return p->x1 == p->x2 && p->y2 <= 20 ? kRed : kBlack; });
        ocr_collection cg;
        collections_create(&cg, int32_t(sizeof(void*)));
        ASSERT_EQ(recognizedocument_group_pieces(&lists, &palette, &cg), 1);
        ASSERT_EQ(recognizedocument_settle_frames(page, &lists, &palette, &cg), 1);
        recognizedocument_free_corner_groups(&cg);
        // These pointers are taken before the build and read after it, which works because the
        // build keeps the same rule objects and changes only their kind.
        ocr_doc_rule* split_left = split_table.cells[0]->borders[2];
        ocr_doc_rule* plain_left = plain.cells[0]->borders[2];
        ASSERT_NE(split_left, nullptr);
        ASSERT_NE(plain_left, nullptr);
        ASSERT_EQ(split_left->kind, 7u) << "hidden while the frames were settled";
        ocr_document_structure* s = recognizedocument_build_structure(page, 1, with_lists ? &lists : nullptr);
        ASSERT_NE(s, nullptr);
        page = nullptr;
        recognizedocument_free_work_lists(&lists, &palette, 1, s->root);
        freed_ = true;
        // Kind 7 is hidden and 1 is drawn. Both borders lose their hidden state in the build,
        // except the one of the first table when the work lists are there to show that its colours
        // differ.
        EXPECT_EQ(split_left->kind, with_lists ? 7u : 1u);
        EXPECT_EQ(plain_left->kind, 1u);
        recognizedocument_free_layout_structure(s, nullptr);
    }
}
