// The language-path reader on pages of generated glyphs, read with the generated set, with
// the core's recognition lock and space insertion and the language module's stub loaded as
// the engine loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dict_maker.h"
#include "dictionary_fixture.h"
#include "globaldata.h"
#include "lattice.h"
#include "line_readers.h"
#include "ocr_pthread.h"
#include "ocr_regions.h"
#include "ocrlang.h"
#include "stubs/stub_control.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

using namespace ocrtest;
using namespace dictest;

namespace {

int glyph_of(uint16_t code) {
    for (int i = 0; i < dictmaker::glyph_count(); ++i)
        if (dictmaker::glyph_code(i) == code) return i;
    return -1;
}

void draw(region& page, int glyph, int x0, int y0) {
    const dictmaker::glyph g = dictmaker::draw_glyph(glyph);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.bits[size_t(y) * size_t(g.bytes_per_line) + size_t(x / 8)] & (0x80u >> (x % 8)))
                page.set(x0 + x, y0 + y);
}

// Lines whose candidates the tests release with the list.
struct read_lines : line_list {
    ~read_lines() { drop(); }
    void drop() {
        for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].candidates, OCR_MEM_HERE), lines[i].candidates = nullptr;
        release();
    }
};

std::vector<uint16_t> first_codes(const ocr_line_record& l) {
    std::vector<uint16_t> out;
    for (int i = 0; l.candidates && i < l.count; ++i) out.push_back(l.candidates[size_t(i) * 10].code);
    return out;
}

struct stop_at_line {
    static int calls, stop;
    static int WINAPI call(int32_t, int32_t) { return ++calls == stop ? 0 : 1; }
};
int stop_at_line::calls = 0, stop_at_line::stop = 0;

class LanguagePathReader : public ::testing::Test {
protected:
    loaded_set s;
    region page = blank_region(400, 200);
    read_lines lines;
    std::vector<uint16_t> profile = std::vector<uint16_t>(800);
    ocr_langpath_params params{};
    HMODULE stub = nullptr;

    void SetUp() override {
        ASSERT_EQ(s.load(standard_paths()), 0);
        s.thread.extra_categories = 0x00010000;
        const std::string file = testsupport::from_program_folder(STUB_LANGCORE_FILE);
        const std::string folder = plat::unmap_path(std::filesystem::path(file).parent_path().string());
        ASSERT_EQ(ocrlang_init(folder.c_str(), "C:\\data\\lang", nullptr), 0);
        stub = GetModuleHandleA((folder + "\\O9iplangcore.dll").c_str());
        ASSERT_NE(stub, nullptr);
        control<stub_clear_fn>("stub_clear")();
        stop_at_line::calls = stop_at_line::stop = 0;
        params.evaluate = 1;
        params.page = page.data();
        params.page_width = uint16_t(page.stride * 8);
        params.page_height = page.height;
        params.image.end = OCR_POINT(399, 199);
    }
    void TearDown() override {
        langseg_free_page_lattice(&s.work);
        ocrlang_end();
    }
    template <class Fn>
    Fn control(const char* name) {
        return plat::proc_cast<Fn>(GetProcAddress(stub, name));
    }
    void answer(const char* entry, int value) { control<stub_answer_fn>("stub_answer")(entry, value); }
    // The record counts of the trial readings the module valued, in order.
    std::vector<int> trial_sizes() {
        const std::string log = control<stub_log_fn>("stub_log")();
        const std::string entry = "zuvo_ocr_lang_evaluate(";
        std::vector<int> out;
        for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1))
            out.push_back(std::stoi(log.substr(at + entry.size())));
        return out;
    }
    kdrec2_read_call call() {
        kdrec2_read_call c{};
        c.lines = lines.lines;
        c.direction = 1;
        c.image = page.data();
        c.width = page.stride * 8;
        c.height = page.height;
        c.ncand = 10;
        c.profile = profile.data();
        c.origin_x = 100;
        c.origin_y = 200;
        c.work = &s.work;
        return c;
    }
    // "AB C" on line 0 (A and B touching: one node), "C" on line 1 further down; with
    // `split`, that C comes as two halves.
    void two_lines(bool split = false) {
        lines.drop();
        page = blank_region(400, 200);
        params.page = page.data();
        draw(page, glyph_of('A'), 10, 10);
        draw(page, glyph_of('B'), 38, 10);
        draw(page, glyph_of('C'), 90, 10);
        draw(page, glyph_of('C'), 10, 80);
        if (split)
            lines_from_boxes(lines, {{{10, 10, 65, 45}, {90, 10, 117, 45}}, {{10, 80, 23, 115}, {24, 80, 37, 115}}});
        else
            lines_from_boxes(lines, {{{10, 10, 65, 45}, {90, 10, 117, 45}}, {{10, 80, 37, 115}}});
        for (int i = 0; i < 2; ++i) {
            const box b = i ? box{10, 80, 37, 115} : box{10, 10, 117, 45};
            lines[i].x1 = int16_t(b.x1), lines[i].y1 = int16_t(b.y1), lines[i].x2 = int16_t(b.x2),
            lines[i].y2 = int16_t(b.y2);
        }
    }
    // The boxes of both lines as the plain lattice reader reads them.
    std::vector<std::vector<box>> read_plain(bool split) {
        two_lines(split);
        int status = -1;
        kdrec2_recognize_line(call(), &status);
        std::vector<std::vector<box>> out = {node_boxes(lines[0]), node_boxes(lines[1])};
        lines.drop();
        return out;
    }
    // Every reading leaves the recognition lock free.
    void expect_lock_free() {
        if (!ocr_pthread_available()) return;
        ASSERT_EQ(ocr_pthread_mutex_trylock(&ocr_globals.recog_lock), 0);
        ocr_pthread_mutex_unlock(&ocr_globals.recog_lock);
    }
};

TEST_F(LanguagePathReader, ALineWhosePathsAllFailReadsAsTheCheapestPath) {
    const std::vector<std::vector<box>> plain = read_plain(true);
    two_lines(true);
    answer("zuvo_ocr_lang_evaluate", 1);
    int status = -1;
    EXPECT_EQ(kdrec2_langpath_recognize_line(call(), &params, &status), 4);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(trial_sizes().size(), 2u);  // the first path of each line, which fails
    expect_lock_free();
    EXPECT_EQ(node_boxes(lines[0]).size(), plain[0].size());
    EXPECT_EQ(node_boxes(lines[1]).size(), plain[1].size());
    EXPECT_TRUE(node_boxes(lines[1])[0] == plain[1][0]);
    EXPECT_EQ(first_codes(lines[0]), (std::vector<uint16_t>{'A', 'B', 'C'}));
}

// The split C of line 1 reads as one C or as its two halves, which the generated set reads as
// C and 3. The module counts each 3 of a trial as given: in its favour the halves win, against
// them the whole C stays, and with equal values the cheaper path, the whole C, stays.
TEST_F(LanguagePathReader, TheLowestValueWinsAndEqualValuesKeepTheCheaperPath) {
    const std::vector<std::vector<box>> plain = read_plain(true);
    ASSERT_EQ(plain[1].size(), 1u);
    struct row {
        int value_of_each_3;
        size_t second_line_chars;
    };
    for (const row& r : {row{0, 1}, row{+100, 1}, row{-100, 2}}) {
        SCOPED_TRACE(r.value_of_each_3);
        control<stub_clear_fn>("stub_clear")();
        answer("evaluation_code", '3');
        answer("evaluation_code_value", r.value_of_each_3);
        two_lines(true);
        int status = -1;
        kdrec2_langpath_recognize_line(call(), &params, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(node_boxes(lines[1]).size(), r.second_line_chars);
        // Line 0 with the provisional line 1, then both paths of line 1 after the loop with
        // line 0 before it: the second path has one record more.
        const std::vector<int> sizes = trial_sizes();
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(sizes[2], sizes[1] + 1);
        expect_lock_free();
    }
}

TEST_F(LanguagePathReader, AOneLineRegionIsDecidedAfterTheLoopAndAStopLeavesLinesProvisional) {
    draw(page, glyph_of('C'), 10, 10);
    lines_from_boxes(lines, {{{10, 10, 37, 45}}});
    lines[0].x1 = 10, lines[0].x2 = 37, lines[0].y1 = 10, lines[0].y2 = 45;
    int status = -1;
    EXPECT_EQ(kdrec2_langpath_recognize_line(call(), &params, &status), 1);
    EXPECT_EQ(trial_sizes().size(), 1u);
    EXPECT_EQ(first_codes(lines[0]), (std::vector<uint16_t>{'C'}));
    lines.drop();
    // A callback answering 0 on the second line: -1, nothing evaluated yet.
    control<stub_clear_fn>("stub_clear")();
    two_lines();
    stop_at_line::stop = 2;
    kdrec2_read_call c = call();
    c.callback = stop_at_line::call;
    EXPECT_EQ(kdrec2_langpath_recognize_line(c, &params, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(trial_sizes().empty());
    EXPECT_EQ(first_codes(lines[0]), (std::vector<uint16_t>{'A', 'B', 'C'}));
}

// Without the language module no path is valued: every line keeps its cheapest path.
TEST_F(LanguagePathReader, WithoutTheModuleEveryLineKeepsItsCheapestPath) {
    const std::vector<std::vector<box>> plain = read_plain(true);
    ocrlang_end();
    two_lines(true);
    int status = -1;
    EXPECT_EQ(kdrec2_langpath_recognize_line(call(), &params, &status), 4);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(node_boxes(lines[0]).size(), plain[0].size());
    EXPECT_EQ(node_boxes(lines[1]).size(), plain[1].size());
    expect_lock_free();
}

}  // namespace
