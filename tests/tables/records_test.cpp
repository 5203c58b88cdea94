// Ruled-line records and their conversions, the table result's release, the settings
// exports, and the deliverable's export list.
#include <elf.h>
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "makehyouresult.h"
#include "memcorewrapper.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// Fields not set here stay zero through the value initialisation. kind and kind2 both get the one
// kind given. The index comes last and names the slot the line fills in the converted array; the
// tests pass -1 for a line that fills none.
WORKKEISEN work_line(int x1, int y1, int x2, int y2, int thickness, int kind, int index) {
    WORKKEISEN w{};
    w.x1 = static_cast<uint16_t>(x1);
    w.y1 = static_cast<uint16_t>(y1);
    w.x2 = static_cast<uint16_t>(x2);
    w.y2 = static_cast<uint16_t>(y2);
    w.thickness = thickness;
    w.kind = w.kind2 = kind;
    w.index = index;
    return w;
}

TEST(WorkLines, ScaleByTheReductionFactor) {
    // At factors 2 and 3 a coordinate is multiplied and gains 1, while a thickness is multiplied
    // and loses 1: 10 * 2 + 1 = 21, 3 * 2 - 1 = 5. Factor 1 leaves both as they were.
    EXPECT_EQ(21, makehyouresult_scale_coord(10, 2));
    EXPECT_FLOAT_EQ(5.0f, makehyouresult_scale_thickness(3, 2));
    EXPECT_EQ(10, makehyouresult_scale_coord(10, 1));
    EXPECT_FLOAT_EQ(3.0f, makehyouresult_scale_thickness(3, 1));
    EXPECT_EQ(31, makehyouresult_scale_coord(10, 3));  // 30 + 1
    EXPECT_FLOAT_EQ(8.0f, makehyouresult_scale_thickness(3, 3));
}

// Six pairs survive a round trip, such as work 4 to keisen 2 and back to 4. Work kinds 100 and 101
// become 0 and cannot be recovered, and a kind outside the pairs, negative ones included, also
// becomes 0 in either direction.
TEST(WorkLines, KindsMapBothWays) {
    const struct {
        int work, keisen;
    } forward[] = {{0, 0}, {1, 1}, {4, 2}, {5, 3}, {6, 8}, {7, 9}, {8, 10}, {100, 0}, {101, 0}, {2, 0}, {-3, 0}};
    for (const auto& c : forward) EXPECT_EQ(c.keisen, makehyouresult_keisen_kind(c.work)) << c.work;
    const struct {
        int keisen, work;
    } back[] = {{0, 0}, {4, 0}, {99, 0}, {10, 8}, {1, 1}, {2, 4}, {3, 5}, {8, 6}, {9, 7}, {-1, 0}};
    for (const auto& c : back) EXPECT_EQ(c.work, makehyouresult_work_kind(c.keisen)) << c.keisen;
}

TEST(WorkLines, ToKeisenDeliversEachIndexAndLeavesSkippedEntriesZero) {
    const std::vector<WORKKEISEN> h = {work_line(10, 5, 40, 5, 3, 1, 0), work_line(0, 9, 9, 9, 2, 0, -1),
                                       work_line(1, 20, 30, 20, 1, 4, 2)};
    const std::vector<WORKKEISEN> v = {work_line(7, 0, 7, 30, 2, 100, 0)};
    // The counts start at -1 so that the values checked below can only have come from the call.
    int hn = -1, vn = -1;
    KEISEN* hk = nullptr;
    KEISEN* vk = nullptr;
    // The two output pairs come first, then the horizontal lines, the vertical lines and the
    // factor. A failure has to end the test here, because the lines below read through hk and vk.
    ASSERT_EQ(0, makehyouresult_work_to_keisen(&hn, &hk, &vn, &vk, 3, h.data(), 1, v.data(), 2));
    ASSERT_EQ(3, hn);
    ASSERT_EQ(1, vn);
    // With factor 2, x1 is 10 * 2 + 1 = 21, y1 is 5 * 2 + 1 = 11 and x2 is 40 * 2 + 1 = 81.
    EXPECT_EQ(21, hk[0].x1);
    EXPECT_EQ(11, hk[0].y1);
    EXPECT_EQ(81, hk[0].x2);
    EXPECT_EQ(1, hk[0].kind);
    EXPECT_FLOAT_EQ(5.0f, hk[0].thickness);
    const KEISEN zero{};
    EXPECT_EQ(0, memcmp(&zero, &hk[1], sizeof zero));  // index -1 claims nothing
    // The third input line has index 2, so it lands in slot 2 with its work kind 4 turned into 2.
    EXPECT_EQ(2, hk[2].kind);
    EXPECT_EQ(0, vk[0].kind);
    makehyouresult_free_keisen(hk);
    makehyouresult_free_keisen(vk);
    makehyouresult_free_keisen(nullptr);
}

TEST(WorkLines, ToKeisenOfNothingGivesNoArrays) {
    int hn = 5, vn = 5;
    // The address 0x8 is only a non-null marker and is never read through: finding nullptr
    // afterwards shows that the call stored it.
    KEISEN* hk = reinterpret_cast<KEISEN*>(0x8);
    KEISEN* vk = reinterpret_cast<KEISEN*>(0x8);
    EXPECT_EQ(0, makehyouresult_work_to_keisen(&hn, &hk, &vn, &vk, 0, nullptr, 0, nullptr, 1));
    EXPECT_EQ(0, hn);
    EXPECT_EQ(nullptr, hk);
    // Only merged-away lines: that side gets no array.
    const WORKKEISEN gone = work_line(1, 1, 9, 1, 1, 0, -1);
    const WORKKEISEN kept = work_line(3, 0, 3, 9, 1, 0, 0);
    EXPECT_EQ(0, makehyouresult_work_to_keisen(&hn, &hk, &vn, &vk, 1, &gone, 1, &kept, 1));
    EXPECT_EQ(0, hn);
    EXPECT_EQ(nullptr, hk);
    EXPECT_EQ(1, vn);
    makehyouresult_free_keisen(vk);
}

// All four lines go in through the first array and come out in w1 in the same order, the upright
// ones too. The direction changes only how the coordinates are centred, not which output receives
// the line.
TEST(KeisenLines, ToWorkClassifiesByExtentAndTakesTheCentreLine) {
    const KEISEN lines[] = {
        {10, 4, 50, 7, 0, 3.4f},    // wider than high: horizontal at (4 + 7 + 1) / 2 = 6
        {20, 30, 23, 33, 10, 0.2f}, // as high as wide: vertical at x (20 + 23 + 1) / 2 = 22
        {5, 0, 5, 40, 4, 2.5f},
        {0, 0, 0, 0, 99, -7.0f},
    };
    int n1 = 0, n2 = 0;
    WORKKEISEN* w1 = nullptr;
    WORKKEISEN* w2 = nullptr;
    ASSERT_EQ(0, makehyouresult_keisen_to_work(4, lines, 0, nullptr, &n1, &w1, &n2, &w2));
    ASSERT_EQ(4, n1);
    EXPECT_EQ(0, n2);
    EXPECT_EQ(nullptr, w2);
    // A horizontal line keeps its x ends and gets the centre for both y values; the vertical line
    // checked below keeps its y ends and gets the centre for both x values.
    EXPECT_EQ(10, w1[0].x1);
    EXPECT_EQ(50, w1[0].x2);
    EXPECT_EQ(6, w1[0].y1);
    EXPECT_EQ(6, w1[0].y2);
    EXPECT_EQ(3, w1[0].thickness);
    EXPECT_EQ(22, w1[1].x1);
    EXPECT_EQ(22, w1[1].x2);
    EXPECT_EQ(30, w1[1].y1);
    EXPECT_EQ(33, w1[1].y2);
    EXPECT_EQ(8, w1[1].kind);
    EXPECT_EQ(8, w1[1].kind2);
    EXPECT_EQ(1, w1[1].thickness);  // at least 1
    EXPECT_EQ(0, w1[2].kind);       // KEISEN kind 4
    EXPECT_EQ(3, w1[2].thickness);  // 2.5 rounds up
    EXPECT_EQ(0, w1[3].kind);       // 99
    // The negative thickness -7 is raised to the same minimum of 1.
    EXPECT_EQ(1, w1[3].thickness);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i, w1[i].index);
        EXPECT_EQ(0, w1[i].score);
        // The OR of the four gaps is zero only when each of them is zero.
        EXPECT_EQ(0, w1[i].gap1a | w1[i].gap1b | w1[i].gap2a | w1[i].gap2b);
    }
    ocr_mem_free(w1, OCR_MEM_HERE);
}

TEST(KeisenLines, ThicknessNoIntegerHoldsIsTakenAtItsBound) {
    // Converting NaN or a float beyond the int range to an integer is undefined in C++, so the
    // limits have to be applied while the value is still a float.
    const KEISEN odd[] = {{0, 0, 9, 0, 0, NAN}, {0, 0, 9, 0, 0, 1e30f}, {0, 0, 9, 0, 0, -1e30f}};
    for (const KEISEN& k : odd) {
        const WORKKEISEN w = makehyouresult_keisen_line_to_work(k, 0);
        EXPECT_GE(w.thickness, 1);
    }
    EXPECT_EQ(INT32_MAX, makehyouresult_keisen_line_to_work(odd[1], 0).thickness);
}

// A result built as the engines build it, through the engine allocator.
HYOUALL make_result() {
    // Zeroed allocation leaves unset pointers null and unset counts 0. The two tables differ on
    // purpose: the first holds cells, items, horizontal lines and frames, the second only vertical
    // lines. The caller must hand the result to FreeHYOUALL.
    HYOUALL all{};
    all.tableCount = 2;
    all.tables = static_cast<HYOU*>(ocr_mem_calloc(2, sizeof(HYOU), OCR_MEM_HERE));
    HYOU& t = all.tables[0];
    t.cellCount = 2;
    t.cells = static_cast<HYOUCELL*>(ocr_mem_calloc(2, sizeof(HYOUCELL), OCR_MEM_HERE));
    t.cells[0].itemCount = 2;
    t.cells[0].items = static_cast<HYOUITEM*>(ocr_mem_calloc(2, sizeof(HYOUITEM), OCR_MEM_HERE));
    t.cells[1].itemCount = 3;  // a count without items is passed over
    t.hlineCount = 2;
    t.hlines = static_cast<KEISEN*>(ocr_mem_calloc(2, sizeof(KEISEN), OCR_MEM_HERE));
    t.frameCount = 1;
    t.frames = static_cast<HYOUFRAME*>(ocr_mem_calloc(1, sizeof(HYOUFRAME), OCR_MEM_HERE));
    all.tables[1].vlineCount = 1;
    all.tables[1].vlines = static_cast<KEISEN*>(ocr_mem_calloc(1, sizeof(KEISEN), OCR_MEM_HERE));
    return all;
}

TEST(TableResult, FreeHYOUALLReleasesEveryArrayAndPassesOverNulls) {
    FreeHYOUALL(make_result());
    FreeHYOUALL(HYOUALL{});
    // The release has to look at the pointer before it trusts the count, or it would walk three
    // tables from a null address.
    HYOUALL noTables{};
    noTables.tableCount = 3;  // a count without an array
    FreeHYOUALL(noTables);
    HYOUALL empty{};
    empty.tables = static_cast<HYOU*>(ocr_mem_calloc(0, sizeof(HYOU), OCR_MEM_HERE));
    FreeHYOUALL(empty);  // count 0: only the array
}

TEST(TableResult, RecordLayouts) {
    EXPECT_EQ(16u, sizeof(KEISEN));
    EXPECT_EQ(68u, sizeof(HYOUFRAME));
    EXPECT_EQ(36u, sizeof(WORKKEISEN));
    // On a 64-bit build this is 64 bytes, as each 4-byte count is padded to the 8 bytes of a
    // pointer.
    EXPECT_EQ(8 * sizeof(void*), sizeof(HYOU));  // four pointers, four padded counts
    EXPECT_EQ(sizeof(void*) + 24, sizeof(HYOUALL));
}

TEST(Settings, DefaultsAndStoredValues) {
    // These hold only while no earlier test has left its settings behind, so this test puts the
    // defaults back at its end.
    EXPECT_EQ(0, thread_count);
    EXPECT_EQ(0, max_label);
    const int defaults[9] = {5, -1, 10, 12, 20, 100, 8, 10, 10};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(defaults[i], extract_params[i]) << i;

    // In these rows the stored and returned values differ only for 1, which is stored as 2 but
    // returned as 1. Negative requests become 0 and requests above 8 become 8.
    const struct {
        int n, stored, result;
    } threads[] = {{1, 2, 1}, {-5, 0, 0}, {9, 8, 8}, {0, 0, 0}, {2, 2, 2}, {8, 8, 8}, {-1, 0, 0}, {1000, 8, 8}};
    for (const auto& c : threads) {
        EXPECT_EQ(c.result, SetTableEnableThread(c.n)) << c.n;
        EXPECT_EQ(c.stored, thread_count) << c.n;
    }
    SetTableMaxLabel(-3);
    EXPECT_EQ(0, max_label);
    SetTableMaxLabel(600);
    EXPECT_EQ(600, max_label);
    // Nine different values show that each argument reaches its own slot, in order.
    SetTableExtractParam(1, 2, 3, 4, 5, 6, 7, 8, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(i + 1, extract_params[i]);
    SetTableEnableThread(0);
    SetTableMaxLabel(0);
    SetTableExtractParam(5, -1, 10, 12, 20, 100, 8, 10, 10);
}

// The dynamic symbols a shared library defines.
std::set<std::string> defined_symbols(const std::string& path) {
    // The file is read as bytes, not loaded. One that cannot be opened or is shorter than an ELF
    // header gives an empty set; anything longer is expected to be a well-formed 64-bit ELF file.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // A symbol table's sh_link is the section index of its string table, and st_name is an
        // offset into those strings. Undefined entries are imports, and a zero st_name means no
        // name, so both are left out.
        const char* strings = file.data() + sh[sh[i].sh_link].sh_offset;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (syms[k].st_shndx != SHN_UNDEF && syms[k].st_name) names.insert(strings + syms[k].st_name);
    }
    return names;
}

class Deliverable : public testsupport::RootedTest {};

TEST_F(Deliverable, ExportsExactlyItsEntriesAndTheyWork) {
    const std::string file = testsupport::program_folder() + "/libO9iptablecore.so";
    // The names _init and _fini come from the toolchain's start-up code and are dropped before
    // comparing. erase returns the following iterator, so the loop never advances an erased one.
    std::set<std::string> names = defined_symbols(file);
    for (auto it = names.begin(); it != names.end();)
        it = (*it == "_init" || *it == "_fini") ? names.erase(it) : std::next(it);
    const std::set<std::string> expected = {"FreeHYOUALL",          "SetTableEnableThread", "SetTableExtractParam",
                                            "SetTableMaxLabel",     "TableMain",            "TableMain1",
                                            "Tablecore_debug_init", "Tablecore_debug_set",  "Tablecore_debug_end",
                                            "newlb_xy2_api",        "TableMain2",           "KeisenMain",
                                            "FreeKeisen",           "CellMain",             "FreeGrid"};
    // Comparing whole sets fails on an extra export as well as on a missing one.
    EXPECT_EQ(expected, names);

    HMODULE module = LoadLibraryA(plat::unmap_path(file).c_str());
    ASSERT_NE(nullptr, module);
    auto threads = plat::proc_cast<SetTableEnableThreadFn>(GetProcAddress(module, "SetTableEnableThread"));
    auto params = plat::proc_cast<SetTableExtractParamFn>(GetProcAddress(module, "SetTableExtractParam"));
    auto limit = plat::proc_cast<SetTableMaxLabelFn>(GetProcAddress(module, "SetTableMaxLabel"));
    auto release = plat::proc_cast<FreeHYOUALLFn>(GetProcAddress(module, "FreeHYOUALL"));
    ASSERT_TRUE(threads && params && limit && release);
    // The same limits hold through the loaded library: 12 threads are cut to 8, and the label
    // limit -1 becomes 0.
    EXPECT_EQ(8, threads(12));
    EXPECT_EQ(0, params(5, -1, 10, 12, 20, 100, 8, 10, 10));
    EXPECT_EQ(0, limit(-1));
    release(HYOUALL{});
    auto freeGrid = plat::proc_cast<FreeGridFn>(GetProcAddress(module, "FreeGrid"));
    ASSERT_NE(nullptr, freeGrid);
    // The count is 3 while the arrays are null, so freeing must pass over the missing arrays and
    // still reset nrows to 0.
    GRIDINFO grid{};
    grid.nrows = 3;
    freeGrid(&grid);
    freeGrid(nullptr);
    EXPECT_EQ(0, grid.nrows);
    // The library keeps settings of its own: this program's copy is untouched.
    EXPECT_EQ(0, thread_count);
    // The function pointers taken from the module are invalid once it is unloaded, so this has to
    // follow the last call through them.
    FreeLibrary(module);
}

}  // namespace
