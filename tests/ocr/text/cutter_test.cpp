// Lines cut by the outside character cutter (its module scripted: a handle of its own and the
// two entries), every cut character read by the engine's character export from its cell.
#include <string.h>

#include <vector>

#include "globaldata.h"
#include "line_readers.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "text_fixture.h"

namespace texttest {
namespace {

using ocrtest::line_list;

struct read_lines : line_list {
    ~read_lines() { drop(); }
    void drop() {
        for (int i = 0; lines && i < count; ++i)
            ocr_mem_free(lines[i].candidates, OCR_MEM_HERE), lines[i].candidates = nullptr;
        release();
    }
};

struct cutter_script {
    static std::vector<lcut_answer_char> chars;
    static int answer;
    static int freed;
    static int cuts;
    static int WINAPI cut(const lcut_request*, lcut_answer* a) {
        ++cuts;
        a->chars = chars.data();
        a->count = uint16_t(chars.size());
        return answer;
    }
    static void WINAPI free_answer(lcut_answer*) { ++freed; }
    static FARPROC lookup(HMODULE, const char* name) {
        if (!strcmp(name, "zuvo_ocr_CharCut")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(cut));
        if (!strcmp(name, "zuvo_ocr_CharCutMemoryFree"))
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(free_answer));
        return nullptr;
    }
};
std::vector<lcut_answer_char> cutter_script::chars;
int cutter_script::answer = 0;
int cutter_script::freed = 0;
int cutter_script::cuts = 0;

// A glyph of the test set as the cutter hands it over: its rows, optionally with the bytes of
// each pair swapped.
struct cut_glyph {
    page p{kGlyphW, kGlyphH};
    explicit cut_glyph(char c, bool swapped) {
        p.glyph(code_of(c), 0, 0);
        if (swapped)
            for (size_t i = 0; i + 1 < p.bits.size(); i += 2) std::swap(p.bits[i], p.bits[i + 1]);
    }
};

class Cutter : public TextTest {
protected:
    cut_glyph a{'C', true}, b{'B', false};
    read_lines l;
    page region{96, 48};
    ocr_image_args image = region.whole();
    ocr_recog_options opts = options(0, kAll);
    lcut_params params{};
    ocr_char_cut_result holder{nullptr, 77, 0};
    void SetUp() override {
        TextTest::SetUp();
        opts = options(0, kAll);
        lcut_set_lookup(cutter_script::lookup);
        cutter_script::chars.clear();
        cutter_script::answer = cutter_script::freed = cutter_script::cuts = 0;
        ocr_globals.auxcore = reinterpret_cast<HMODULE>(&holder);
        l.drop();
        lines_from_boxes(l, {{{2, 2, 20, 20}}, {{2, 22, 20, 30}}});
        // Two characters, each at (8, 1) inside a cell 16 pixels wider and 2 taller.
        const cut_glyph* glyphs[2] = {&a, &b};
        for (int k = 0; k < 2; ++k) {
            lcut_answer_char c{};
            const page& g = glyphs[k]->p;
            c.x = uint16_t(10 + 40 * k), c.y = 3, c.bits = g.bits.data();
            c.width = uint16_t(g.width), c.height = uint16_t(g.height), c.bytes_per_row = uint16_t(g.stride);
            c.swapped = uint16_t(k == 0);
            c.cell_left = uint16_t(c.x - 8), c.cell_top = 2;
            c.cell_right = uint16_t(c.cell_left + g.width + 15), c.cell_bottom = uint16_t(c.cell_top + g.height + 1);
            cutter_script::chars.push_back(c);
        }
    }
    void TearDown() override {
        lcut_free_cut_result(&holder);
        ocr_globals.auxcore = nullptr;
        lcut_set_lookup(nullptr);
        TextTest::TearDown();
    }
    int run(int direction, int* status) {
        return lcut_cut_characters(&image, &opts, l.lines, direction, region.bits.data(), region.width,
                                   region.height, region.stride, &params, &holder, status);
    }
};

TEST_F(Cutter, WithoutTheLibraryNothingIsCutAndTheHolderStaysAsItWas) {
    ocr_globals.auxcore = nullptr;
    int status = 0;
    EXPECT_EQ(run(1, &status), 0);
    EXPECT_EQ(status, 0x3FFFF);
    EXPECT_EQ(holder.entries, nullptr);
    EXPECT_EQ(holder.count, 77);
}

TEST_F(Cutter, AVerticalRegionGetsEmptyEntriesThatAreReleased) {
    int status = 0;
    EXPECT_EQ(run(2, &status), 0);
    EXPECT_EQ(status, 0x3FFFF);
    EXPECT_EQ(holder.direction, 3);
    ASSERT_NE(holder.entries, nullptr);
    EXPECT_EQ(holder.count, 2);
    EXPECT_EQ(holder.entries[0].image, nullptr);
    EXPECT_EQ(cutter_script::cuts, 0);
    EXPECT_EQ(lcut_free_cut_result(&holder), 0);
    EXPECT_EQ(holder.entries, nullptr);
}

// The swapped glyph reads as itself only when its bytes are swapped back in its cell (as it
// is it reads as a "2").
TEST_F(Cutter, EachCutIsReadFromItsCellWithSwappedBytesSwappedBack) {
    int status = -1;
    ASSERT_EQ(run(1, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(holder.direction, 2);
    EXPECT_EQ(holder.entries[0].corners[2], 20);  // top-right x
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(l[i].count, 2);
        EXPECT_EQ(l[i].nodes[1].x, 50);
        ASSERT_NE(l[i].candidates, nullptr);
        EXPECT_EQ(l[i].candidates[0].code, 0x43);
        EXPECT_EQ(l[i].candidates[10].code, 0x42);
    }
    EXPECT_EQ(cutter_script::freed, 2);
}

// A character read with no category admitted fails its reading; one left of its cell or taller
// than it is refused before it is read.
TEST_F(Cutter, AFailingOrMisplacedCharacterLeavesEveryLineItsOwnNodes) {
    enum fault { unreadable, left, tall };
    for (fault f : {unreadable, left, tall}) {
        SCOPED_TRACE(int(f));
        SetUp();
        ocr_char_node* own[2] = {l[0].nodes, l[1].nodes};
        if (f == unreadable) opts = ocr_recog_options{0, 0, 0, nullptr};
        if (f == left) cutter_script::chars[0].x = uint16_t(cutter_script::chars[0].x - 9);
        if (f == tall) cutter_script::chars[1].height = uint16_t(kGlyphH + 3);
        lcut_free_cut_result(&holder);
        int status = 0;
        EXPECT_EQ(run(1, &status), 0);
        EXPECT_EQ(status, f == unreadable ? 0x2000B : 0x30008);
        EXPECT_EQ(l[0].nodes, own[0]);
        EXPECT_EQ(l[1].nodes, own[1]);
        EXPECT_EQ(l[0].candidates, nullptr);
    }
}

}  // namespace
}  // namespace texttest
