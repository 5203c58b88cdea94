/*
 * Writes small keyword definition files and checks the sets that ext_readextractword builds from
 * them, in both file formats. The usual path runs from FileTest::write to a path, through the
 * reader into the pointer and count of a Sets, and from its destructor to ext_freekeyword. The
 * status is asserted before a test indexes the sets, because a refused file can leave no array.
 * The two sample texts are read again while allocations are refused, and the last test frees sets
 * built by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "extraction_files.h"
#include "extractword.src/extractword.h"

namespace {

using exttest::FileTest;

// "－" as Shift-JIS.
const std::string kMinus = "\x81\x7C";

// One set of the first format with every flag and kind of the checks.
const std::string kV1 =
    "# a comment before the count\n"
    "1\n"
    "set0\n"
    "2\n"
    "KW1\n"
    "KW2\n"
    "1\n"
    "*\n"
    "4\n"
    "tat1\n"
    "cel1\n"
    "mrg50\n"
    "mlt1\n"
    "6\n"
    "num1\n"
    "alp0\n"
    "per1\n"
    "min2\n"
    "max10\n"
    "num0\n"
    "2\n"
    "-\n"
    "*\n";

// Releases whatever the reader left, even after a refused file; when nothing was read,
// ext_freekeyword gets a null pointer and count 0. Hand it on by reference, as a copy would
// release the same array again.
struct Sets {
    ext_keyword_set* sets = nullptr;
    int32_t count = 0;
    ~Sets() { ext_freekeyword(sets, count); }
};

TEST_F(FileTest, FirstFormatFlagsKindsAndCharacters) {
    Sets r;
    ASSERT_EQ(ext_readextractword(write(kV1).c_str(), &r.sets, &r.count), 0u);
    ASSERT_EQ(r.count, 1);
    const ext_keyword_set& s = r.sets[0];
    ASSERT_EQ(s.item_count, 2);
    ASSERT_EQ(s.data_count, 1);
    EXPECT_STREQ(s.items[1].keyword, "KW2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s.items[i].vertical, 1);
        EXPECT_EQ(s.items[i].multiple, 1);
        EXPECT_EQ(s.items[i].consistency_permille, 1000);
        EXPECT_EQ(s.items[i].min_match_permille, 500);
        EXPECT_EQ(s.items[i].search_mode, 0);
    }
    const ext_data_entry& d = s.data[0];
    EXPECT_EQ(d.in_cell, 1);
    EXPECT_EQ(d.merge_distance, 50);
    EXPECT_EQ(d.min_match_permille, 500);
    ASSERT_EQ(d.label_count, 1);
    const ext_data_label& l = d.labels[0];
    EXPECT_STREQ(l.text, "*");
    // Six kind lines give two categories: num1 adds 1 and per1 adds 3, alp0 adds nothing, and the
    // later num0 does not take the 1 away. min2 and max10 go to the length bounds instead.
    EXPECT_EQ(std::vector<int>(l.categories, l.categories + l.category_count), (std::vector<int>{1, 3}));
    EXPECT_EQ(l.min_length, 2);
    EXPECT_EQ(l.max_length, 10);
    // The hyphen is stored in its full-width form 0x817C, while a line holding just an asterisk
    // keeps the single-byte 0x2A.
    EXPECT_EQ(std::vector<int>(l.codes, l.codes + l.code_count), (std::vector<int>{0x817C, 0x2A}));
}

TEST_F(FileTest, LengthBoundsDefaults) {
    struct Case {
        const char* kinds;
        int min, max;
    } cases[] = {{"1\nnum1\n", 1, -1}, {"1\nmin0\n", 1, -1}, {"2\nmin-4\nmax3\n", 1, 3}, {"0\n", 1, -1}};
    // A minimum below 1 is raised to 1, so min0 and min-4 end like a file without a min line; with
    // no max line the maximum stays -1.
    for (const Case& c : cases) {
        Sets r;
        const std::string text = std::string("1\nh\n0\n1\nD\n0\n") + c.kinds + "0\n";
        ASSERT_EQ(ext_readextractword(write(text).c_str(), &r.sets, &r.count), 0u) << c.kinds;
        const ext_data_label& l = r.sets[0].data[0].labels[0];
        EXPECT_EQ(l.min_length, c.min) << c.kinds;
        EXPECT_EQ(l.max_length, c.max) << c.kinds;
        EXPECT_EQ(r.sets[0].items, nullptr);
    }
}

TEST_F(FileTest, VersionLinesAndBadCounts) {
    struct Case {
        std::string text;
        ocr_status status;
        int32_t count;
    } cases[] = {
        {"V3\n1\n", 0x10000u, 0},
        {"0\n", 0x10000u, 0},
        {"10001\n", 0x10000u, 0},
        {"# only comments\n", 0x10000u, 0},
        {"1\nset\n10001\n", 0x10000u, 1},  // the array stands, the item count refused
        {"1\nset\n2\nA\n", 0x10000u, 1},   // ends among the keywords
        {"1\nh\n0\n0\n0\n0\n0\n", 0u, 1},  // nothing in the set
        {"2\nh\n0\n0\n0\n0\n0\n", 0x10000u, 2},
    };
    for (const Case& c : cases) {
        Sets r;
        // A refusal can leave a count above 0: with 2 announced sets and lines for just one, the
        // count is already 2. The Sets destructor then has to release an array that is partly
        // filled.
        EXPECT_EQ(ext_readextractword(write(c.text).c_str(), &r.sets, &r.count), c.status) << c.text;
        EXPECT_EQ(r.count, c.count) << c.text;
        if (c.count == 0) {
            EXPECT_EQ(r.sets, nullptr);
        }
    }
    Sets none;
    EXPECT_EQ(ext_readextractword((root() + "/missing.txt").c_str(), &none.sets, &none.count), 0x10000u);
}

// A negative count reads no lines: the next counted line is the following count.
TEST_F(FileTest, NegativeCountReadsNothing) {
    Sets r;
    // 4294967295 is 2^32 - 1, which is -1 in 32 bits. The four zeros after it are the data, flag,
    // kind and character counts, and the stored item count must be 0, not -1.
    const std::string text = "1\nh\n4294967295\n0\n0\n0\n0\n";
    ASSERT_EQ(ext_readextractword(write(text).c_str(), &r.sets, &r.count), 0u);
    EXPECT_EQ(r.sets[0].item_count, 0);
}

// Here the flag block comes before the data lines, where the first format has it after them. The
// single kind block and character block at the end serve all three entries.
const std::string kFlatV2 =
    "V2\n"
    "1\n"
    "set\n"
    "1\n"
    "ITEM\n"
    "2\n"
    "cel1\n"
    "mrg7\n"
    "3\n"
    "A*\n"
    "B*\n"
    "C*\n"
    "2\n"
    "num1\n"
    "max4\n"
    "1\n"
    "-\n";

TEST_F(FileTest, SecondFormatFlatEntriesOwnTheirArrays) {
    Sets r;
    ASSERT_EQ(ext_readextractword(write(kFlatV2).c_str(), &r.sets, &r.count), 0u);
    ASSERT_EQ(r.count, 1);
    const ext_keyword_set& s = r.sets[0];
    ASSERT_EQ(s.data_count, 3);
    EXPECT_EQ(s.items[0].vertical, 0);
    EXPECT_EQ(s.items[0].consistency_permille, 1000);
    const char* texts[] = {"A*", "B*", "C*"};
    for (int i = 0; i < 3; ++i) {
        const ext_data_entry& d = s.data[i];
        EXPECT_EQ(d.in_cell, 1);
        EXPECT_EQ(d.merge_distance, 7);
        ASSERT_EQ(d.label_count, 1);
        const ext_data_label& l = d.labels[0];
        EXPECT_STREQ(l.text, texts[i]);
        ASSERT_EQ(l.category_count, 1);
        EXPECT_EQ(l.categories[0], 1);
        EXPECT_EQ(l.max_length, 4);
        ASSERT_EQ(l.code_count, 1);
        EXPECT_EQ(l.codes[0], 0x817C);
        // Equal contents are not enough: entries 1 and 2 need arrays of their own, so that
        // releasing one entry cannot take away those of another.
        if (i > 0) {
            EXPECT_NE(l.categories, s.data[0].labels[0].categories);
            EXPECT_NE(l.codes, s.data[0].labels[0].codes);
        }
    }
}

TEST_F(FileTest, SecondFormatHierarchicalLabels) {
    // The h before the data count switches to labels that carry their own kind and character
    // blocks. In entry 0, X* has one kind and no characters, Y no kinds and one character. The
    // lower-case v2 is accepted too.
    const std::string text =
        "v2\n1\nset\n0\n0\nh2\n"
        "2\nX*\n1\nnum1\n0\nY\n0\n1\n*\n"  // entry 0: two labels
        "1\nZ*\n1\nmin3\n0\n";             // entry 1: one label
    Sets r;
    ASSERT_EQ(ext_readextractword(write(text).c_str(), &r.sets, &r.count), 0u);
    const ext_keyword_set& s = r.sets[0];
    ASSERT_EQ(s.data_count, 2);
    ASSERT_EQ(s.data[0].label_count, 2);
    EXPECT_STREQ(s.data[0].labels[1].text, "Y");
    EXPECT_EQ(s.data[0].labels[0].category_count, 1);
    EXPECT_EQ(s.data[0].labels[1].category_count, 0);
    ASSERT_EQ(s.data[0].labels[1].code_count, 1);
    EXPECT_EQ(s.data[0].labels[1].codes[0], 0x2A);
    EXPECT_EQ(s.data[1].labels[0].min_length, 3);
    EXPECT_EQ(s.data[0].min_match_permille, 500);
    // No data: one kind and one character block still follow.
    Sets empty;
    ASSERT_EQ(ext_readextractword(write("V2\n1\nset\n0\n0\n0\n1\nnum1\n1\n-\n").c_str(), &empty.sets, &empty.count),
              0u);
    EXPECT_EQ(empty.sets[0].data, nullptr);
}

TEST_F(FileTest, LongLinesContinueAsTheNextLine) {
    // A 300-byte keyword is read as 255 bytes, the rest as the second keyword line.
    const std::string text = "1\nset\n2\n" + std::string(300, 'k') + "\n1\nD\n0\n0\n0\n";
    Sets r;
    ASSERT_EQ(ext_readextractword(write(text).c_str(), &r.sets, &r.count), 0u);
    // 300 bytes split as 255 + 45, and the tail uses up the second of the 2 announced keywords. If
    // it were dropped, the data count 1 would be taken as a keyword.
    EXPECT_EQ(std::string(r.sets[0].items[0].keyword).size(), 255u);
    EXPECT_EQ(std::string(r.sets[0].items[1].keyword), std::string(45, 'k'));
}

// A half-width kana and its voicing mark travel in one code: 0xB6DE becomes 0x834B, while 0xB6
// alone becomes 0x834A. Codes that are already full-width, such as 0x8140, and the line feed come
// back unchanged.
TEST(ExtToZenkaku, Conversions) {
    const struct {
        uint16_t in, out;
    } cases[] = {{0x31, 0x8250}, {0x41, 0x8260}, {0x2D, 0x817C}, {0x5C, 0x818F}, {0xB6DE, 0x834B},
                 {0xCADF, 0x8370}, {0xB3DE, 0x8394}, {0x8140, 0x8140}, {0x0A, 0x0A}, {0xB6, 0x834A}};
    for (const auto& c : cases) EXPECT_EQ(ext_to_zenkaku(c.in), c.out) << std::hex << c.in;
}

TEST_F(FileTest, CrLfCopyAndLocalesReadAlike) {
    // Flattens the sets to text so that two reads compare by content, not by pointer. A label
    // without codes counts as 0 rather than reading through null.
    auto summary = [](const Sets& r) {
        std::string out;
        for (int32_t i = 0; i < r.count; ++i) {
            const ext_keyword_set& s = r.sets[i];
            for (int32_t j = 0; j < s.item_count; ++j) out += std::string(s.items[j].keyword) + ",";
            for (int32_t j = 0; j < s.data_count; ++j)
                for (int32_t l = 0; l < s.data[j].label_count; ++l) {
                    const ext_data_label& b = s.data[j].labels[l];
                    out += std::string(b.text) + ":" + std::to_string(b.category_count) + ":" +
                           std::to_string(b.code_count) + ":" + std::to_string(b.codes ? b.codes[0] : 0) + ",";
                }
        }
        return out;
    };
    // A kanji keyword and a katakana character line in Shift-JIS.
    const std::string text = "1\nset\n1\n\x8a\xbf\x8e\x9a\n1\nD*\n0\n0\n1\n\xb6\n";
    Sets plain, windows;
    ASSERT_EQ(ext_readextractword(write(text).c_str(), &plain.sets, &plain.count), 0u);
    ASSERT_EQ(ext_readextractword(write(exttest::crlf(text), "crlf.txt").c_str(), &windows.sets, &windows.count), 0u);
    EXPECT_EQ(summary(plain), summary(windows));
    EXPECT_EQ(plain.sets[0].data[0].labels[0].codes[0], 0x834A);
    // The Shift-JIS bytes are not valid UTF-8, so a reader that leaned on the locale's multibyte
    // rules could differ between these two.
    for (const char* locale : {"C", "C.UTF-8"})
        exttest::under_locale(locale, [&] {
            Sets r;
            ASSERT_EQ(ext_readextractword(write(text).c_str(), &r.sets, &r.count), 0u);
            EXPECT_EQ(summary(r), summary(plain)) << locale;
        });
}

TEST_F(FileTest, ReleaseAfterEveryFailingAllocation) {
    for (const std::string* text : {&kV1, &kFlatV2}) {
        const std::string path = write(*text);
        // The holder lives on the heap so that the release step of the sweep can run its
        // destructor, whatever state the refused read left.
        Sets* r = nullptr;
        long leak_at = -1;
        const long refused = colortest::memory_sweep([&] { r = new Sets; },
                                                     [&] {
                                                         const ocr_status s =
                                                             ext_readextractword(path.c_str(), &r->sets, &r->count);
                                                         EXPECT_TRUE(s == 0u || s == 0x10001u);
                                                     },
                                                     [&] { delete r; }, &leak_at);
        EXPECT_GT(refused, 5) << "leak at " << leak_at;
    }
}

// Extracts hung under the entries are released with them.
TEST(ExtFreeKeyword, ReleasesExtractsAndClearsEntries) {
    const long before = colortest::live_blocks();
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 2);
    ASSERT_NE(sets, nullptr);
    // The first set hangs its extracts under an item, the second under a data entry, so both
    // branches of the release are walked.
    sets[0].items = EXT_ALLOC(ext_item_entry, 1);
    sets[0].item_count = 1;
    ext_item_entry& it = sets[0].items[0];
    it.keyword = EXT_ALLOC(char, 4);
    it.extract_infos = EXT_ALLOC(ext_extract_info, 2);
    it.extract_info_count = 2;
    for (int i = 0; i < 2; ++i) {
        it.extract_infos[i].chars = EXT_ALLOC(ocr_doc_char*, 3);
        it.extract_infos[i].char_values = EXT_ALLOC(int32_t, 3);
        it.extract_infos[i].marks_a = EXT_ALLOC(int32_t, 3);
        it.extract_infos[i].marks_b = EXT_ALLOC(int32_t, 3);
    }
    sets[1].data = EXT_ALLOC(ext_data_entry, 1);
    sets[1].data_count = 1;
    sets[1].data[0].labels = EXT_ALLOC(ext_data_label, 1);
    sets[1].data[0].label_count = 1;
    sets[1].data[0].labels[0].text = EXT_ALLOC(char, 2);
    sets[1].data[0].extract_infos = EXT_ALLOC(ext_extract_info, 1);
    sets[1].data[0].extract_info_count = 1;
    EXPECT_EQ(ext_freekeyword(sets, 2), 0u);
    EXPECT_EQ(colortest::live_blocks(), before);
    EXPECT_EQ(ext_freekeyword(nullptr, 3), 0u);
}

}  // namespace
