/*
 * Tests the loaders of the recognition dictionaries and the packed distance built on their
 * features. Damaged input is made by reading or regenerating a good file, changing a few bytes and
 * loading a path set with that one file swapped in. Load results are 0 for success, 1 for lack of
 * memory, 4 for a missing file and 6 for a format fault; the MQDF loader reports the last two with
 * 0x20000 added. Failed loads are also checked for leftovers, through null table pointers and
 * through the count of live blocks kept by the allocation double.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "dictionary_fixture.h"
#include "layout_doubles.h"

using namespace dictest;

namespace {

// Binary mode keeps CRLF pairs and zero bytes as they are, so offsets into the string match
// offsets in the file.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test gets its own folder, so replaced files cannot leak from one test into the next.
class Dictionaries : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ocrdicXXXXXX";
        folder_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
    // A copy of the standard set with one file replaced.
    path_set with(int index, const std::string& bytes) {
        // The index is the slot in the path set: 0 reduction, 1 mask, 2 and 3 the basic dictionary
        // and its management file, 4 to 7 the same pairs for user 1 and user 2.
        path_set p = standard_paths();
        p.p[index] = folder_ + "/replaced" + std::to_string(index);
        dictmaker::write_file(p.p[index], bytes);
        return p;
    }
    std::string folder_;
};

// After a failed load the table structure itself still exists, but its pointers must be null,
// including those of parts that were read before the fault.
void expect_nothing_loaded(const loaded_set& s) {
    const ocr_dictionary_tables* t = ocr_tables(&s.set);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->codes, nullptr);
    EXPECT_EQ(t->reduced, nullptr);
    EXPECT_EQ(t->features, nullptr);
    EXPECT_EQ(t->record_index, nullptr);
    EXPECT_EQ(t->reduction, nullptr);
    EXPECT_EQ(t->popcount, nullptr);
    EXPECT_EQ(t->fast, nullptr);
    EXPECT_EQ(t->record_buffer, nullptr);
    for (int d = 0; d < OCR_MASK_BLOCKS; ++d) {
        EXPECT_EQ(t->mask_h[d], nullptr);
        EXPECT_EQ(t->mask_v[d], nullptr);
    }
    EXPECT_EQ(s.set.class_codes, nullptr);
}

TEST_F(Dictionaries, TheGeneratedSetLoadsWhole) {
    for (int sse2 : {1, 0}) {
        loaded_set s;
        ASSERT_EQ(s.load(standard_paths(), sse2), 0);
        const ocr_dictionary_tables* t = ocr_tables(&s.set);
        const int n = dictmaker::glyph_count();
        // Records are numbered through all dictionaries: 18 basic ones at 0 to 17, user 1 at 18
        // and user 2 at 19.
        EXPECT_EQ(t->category_count, uint32_t(n + 2));
        EXPECT_EQ(t->codes[0], 0x41);
        EXPECT_EQ(t->codes[n], 0x9001);
        EXPECT_EQ(t->codes[n + 1], 0x42);
        EXPECT_EQ(t->popcount_ready, 1u);
        EXPECT_EQ(t->popcount[0xFFFF], 16u);
        EXPECT_EQ(t->reduction_ready, 1u);
        EXPECT_EQ(t->mask_step, 2u);
        EXPECT_EQ(t->mask_counts[15], 128);
        EXPECT_EQ(s.set.sizing_word, 1);
        EXPECT_EQ(s.set.parts[0].class_count, n);
        // A range is packed into one word with the end in the high half and the start in the low
        // half, so [0, 18) is 0x120000.
        EXPECT_EQ(s.set.parts[0].category_ranges[1], uint32_t(n) << 16);  // YOKO_ALL [0, n)
        EXPECT_EQ(t->record_index[5]->run, 5);
        // The packed table is built just for the path without SSE2.
        EXPECT_EQ(t->fast != nullptr, sse2 == 0);
        // Aligned SSE2 loads need addresses that are multiples of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t->features) % 16, 0u);
    }
}

TEST_F(Dictionaries, FormatFaultsAreRejected) {
    const int n = dictmaker::glyph_count();
    const std::string basic = read_all(generated("basic.dic"));
    const std::string user = read_all(generated("user1.dic"));
    const std::string reduction = read_all(generated("reduction.bin"));
    // MOJI_NUM and YOKO_ALL plus these 24 lines make 26, so the garbage line that follows is the
    // 27th and is not parsed.
    std::string twentySix;
    for (int i = 0; i < 24; ++i) twentySix += "NUM_F 0 1\r\n";
    const auto mng = [&](const std::string& body) { return "BASICKANRIFILE\r\nMOJI_NUM " + std::to_string(n) + "\r\n" + body; };
    std::string unequalW = dictmaker::mask_bytes(uint32_t(n + 2), {0});
    // The file has 16 equal blocks, so size / 16 = 1028 is where the second one starts. Its low
    // width byte goes from 1 to 2.
    unequalW[unequalW.size() / 16] = 2;  // the second block's W
    std::string narrow = dictmaker::mask_bytes(uint32_t(n + 2), {0});
    narrow[0] = 0;  // W = 0
    std::string stepFour = dictmaker::mask_bytes(uint32_t(n + 2), {0});
    // Byte 2 is the low byte of the step, which follows the two width bytes.
    stepFour[2] = 4;
    struct fault {
        const char* what;
        int index;
        std::string bytes;
        int expected;
    } cases[] = {
        {"lower-case header", 3, "basickanrifile\r\nMOJI_NUM 18\r\n", 6},
        {"empty key line", 3, mng("\r\nYOKO_ALL 0 18\r\n"), 6},
        {"key without numbers", 3, mng("YOKO_ALL 0\r\n"), 6},
        {"a 27th key line is ignored", 3, mng("YOKO_ALL 0 18\r\n" + twentySix + "garbage\r\n"), 0},
        {"range past the record count", 3, mng("NUM_F 4 19\r\n"), 6},
        {"basic dictionary one byte over", 2, basic + "x", 0},
        {"basic dictionary one record short", 2, basic.substr(0, basic.size() - 306), 6},
        {"basic header", 2, "BASICDICFILX" + basic.substr(12), 6},
        {"user dictionary under its records", 4, user.substr(0, user.size() - 1), 6},
        {"4607 reduction values", 0, reduction.substr(0, reduction.size() - 2), 6},
        {"mask blocks of unequal width", 1, unequalW, 6},
        {"mask narrower than the categories", 1, narrow, 6},
        {"mask step other than 2", 1, stepFour, 6},
        {"short mask file", 1, dictmaker::mask_bytes(uint32_t(n + 2), {0}).substr(0, 5000), 6},
    };
    for (const fault& c : cases) {
        // The set lives in the inner scope so that its destructor has run before the blocks are
        // counted again.
        const long before = layout_double::live_blocks();
        {
            loaded_set s;
            EXPECT_EQ(s.load(with(c.index, c.bytes)), c.expected) << c.what;
            if (c.expected) expect_nothing_loaded(s);
        }
        EXPECT_EQ(layout_double::live_blocks(), before) << c.what;
    }
}

TEST_F(Dictionaries, MissingFilesAndMemory) {
    // An absent mask file is an error like any other, whereas an empty mask path is accepted.
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7}) {
        path_set p = standard_paths();
        p.p[index] = folder_ + "/absent";
        loaded_set s;
        EXPECT_EQ(s.load(p), 4) << index;
        expect_nothing_loaded(s);
    }
    // Every allocation failing in turn leaves nothing behind.
    for (long allowed = 0; allowed < 40; ++allowed) {
        const long before = layout_double::live_blocks();
        {
            loaded_set s;
            layout_double::allow_allocations = allowed;
            // Passing 0 for sse2 brings the packed table into the load, so its allocation is made
            // to fail as well. A result of 0 is allowed because the limit may exceed what the load
            // needs.
            const int rc = s.load(standard_paths(), 0);
            // Lifts the limit at once, so that later allocations are not affected.
            layout_double::allow_allocations = -1;
            EXPECT_TRUE(rc == 0 || rc == 1) << allowed;
        }
        EXPECT_EQ(layout_double::live_blocks(), before) << allowed;
    }
}

TEST_F(Dictionaries, WithoutMaskFileThereIsNoPopcountTable) {
    path_set p = standard_paths();
    // An empty path means that no mask is wanted, and the load then goes on without one.
    p.p[1].clear();
    loaded_set s;
    ASSERT_EQ(s.load(p), 0);
    EXPECT_EQ(ocr_tables(&s.set)->popcount, nullptr);
    EXPECT_EQ(ocr_tables(&s.set)->popcount_ready, 0u);
}

TEST_F(Dictionaries, MqdfSortsByCodeAndKeepsTheFallbackLast) {
    ocr_mqdf_dic d{};
    ASSERT_EQ(mqdf_load_dictionary(generated("mqdf.bin").c_str(), &d), 0);
    // Fourteen letters and digits plus the fallback. The loop below stops before index 14 because
    // code 0 would break the ascending order.
    ASSERT_EQ(d.count, 15);
    for (int i = 1; i < 14; ++i) EXPECT_LT(d.categories[i - 1].code, d.categories[i].code);
    EXPECT_EQ(d.categories[14].code, 0);
    EXPECT_EQ(mqdf_find_category(&d, 0x30), 0);
    // The fallback cannot be found by its code, so callers have to take it as the last entry.
    EXPECT_EQ(mqdf_find_category(&d, 0), -1);
    EXPECT_EQ(mqdf_find_category(&d, 0x2C), -1);
    mqdf_free_dictionary(&d);
    EXPECT_EQ(d.categories, nullptr);
}

TEST_F(Dictionaries, MqdfFaultsLeaveNothing) {
    const std::string good = read_all(generated("mqdf.bin"));
    std::string wrongL = good;
    // The 16-byte header and the 2-byte code come before L. Changing its low byte from 0x20 to
    // 0x10 turns 288 into 272.
    wrongL[18] = 0x10;  // first category's L
    std::string tooMany = good;
    // Raises the count from 15 to 127 while the data stays the same length.
    tooMany[4] = 0x7F;  // category count
    struct fault {
        const char* what;
        std::string bytes;
        int expected;
    } cases[] = {{"L other than 288", wrongL, 0x20006},
                 {"more categories than the file holds", tooMany, 0x20006},
                 {"cut short", good.substr(0, good.size() - 3), 0x20006},
                 {"header only", good.substr(0, 10), 0x20006}};
    for (const fault& c : cases) {
        const std::string path = folder_ + "/mqdf";
        dictmaker::write_file(path, c.bytes);
        const long before = layout_double::live_blocks();
        ocr_mqdf_dic d{};
        EXPECT_EQ(mqdf_load_dictionary(path.c_str(), &d), c.expected) << c.what;
        EXPECT_EQ(d.categories, nullptr) << c.what;
        // Counted without calling mqdf_free_dictionary, so a failed load has to release its own
        // memory.
        EXPECT_EQ(layout_double::live_blocks(), before) << c.what;
    }
    ocr_mqdf_dic d{};
    EXPECT_EQ(mqdf_load_dictionary((folder_ + "/absent").c_str(), &d), 0x20004);
}

TEST_F(Dictionaries, PackedDistanceIsTheClampedCityBlock) {
    uint8_t a[288], b[288];
    for (int i = 0; i < 288; ++i) {
        // Fixed patterns keep the test repeatable. Values stay below 64 in a and below 58 in b.
        a[i] = uint8_t((i * 37) % 64);
        b[i] = uint8_t((i * 11 + 5) % 58);
    }
    uint32_t* packed = nullptr;
    ASSERT_EQ(fastdetailmatch_build(&packed, a, 1), 0);
    uint32_t input[OCR_FAST_WORDS];
    fastdetailmatch_pack_input(b, input);
    uint32_t expected = 0;
    // The sum of absolute differences, computed here independently, is the reference for both the
    // packed and the plain distance. It can reach at most 288 * 63 = 18144.
    for (int i = 0; i < 288; ++i) expected += uint32_t(std::abs(int(a[i]) - int(b[i])));
    EXPECT_EQ(fastdetailmatch_distance(packed, input), expected);
    EXPECT_EQ(recogexecute_detail_distance(b, a), expected);
    fastdetailmatch_free(&packed);
    EXPECT_EQ(packed, nullptr);
}

}  // namespace
