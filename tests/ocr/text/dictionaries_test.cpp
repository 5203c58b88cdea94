/*
 * Checks that the two recognition dictionaries load and release, then that the text evaluation
 * export reports what it read. The Bayes tests write a file of generated records, load it with a
 * chosen block count and compare the shared dictionary with the same generator's bytes. The MQDF
 * test runs a table of encodings and paths. Loaded dictionaries hang in ocr_globals, which
 * outlives a test, so a load has to be matched by its end call, in the test or in TearDown.
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "bayesdic.h"
#include "globaldata.h"
#include "test_root.h"
#include "text_fixture.h"
#include "win32/paths.h"

namespace texttest {
namespace {

// 4 bytes of code and weight, 288 mean bytes, 288 two-byte words and 20 blocks of 288 bytes: 4 +
// 288 + 576 + 5760 = 6628. The words therefore start at 292 and the blocks at 868.
constexpr size_t kRecord = 6628;
constexpr size_t kFileSize = 23363700;
static_assert(kRecord * 3525 == kFileSize, "the file is 3525 records");

// A record's bytes from its index: code, value, vector bytes, words and blocks all differ.
std::vector<uint8_t> record(int r) {
    std::vector<uint8_t> b(kRecord);
    // The set high bit keeps a written code from being zero, which is what an unwritten record
    // reads as. Record 3524 gets 0x83 and 0xC4, so its code is 0x83C4.
    b[0] = uint8_t(0x80 + r % 7);
    b[1] = uint8_t(r);
    b[2] = 0x01;
    b[3] = uint8_t(r + 3);
    for (int i = 0; i < 288; ++i) b[4 + size_t(i)] = uint8_t(i + r);
    for (int i = 0; i < 288; ++i) {
        uint16_t w = uint16_t(1000 * (r % 5) + i);
        // High byte first, so the loader must assemble the words itself instead of copying them on
        // a little-endian host.
        b[292 + 2 * size_t(i)] = uint8_t(w >> 8);
        b[293 + 2 * size_t(i)] = uint8_t(w);
    }
    // Each block starts 8 steps further into the 251-byte pattern (288 * 7 % 251), so a block
    // taken from a wrong block offset doesn't match.
    for (size_t i = 868; i < kRecord; ++i) b[i] = uint8_t((i * 7 + size_t(r)) % 251);
    return b;
}

class Dictionaries : public TextTest {
protected:
    // A sparse file of `records` whole records with the given ones written.
    std::string bayes_file(size_t records, const std::vector<int>& written) {
        // Each call in a test reuses this name, so a later file replaces the earlier one and both
        // returned paths then lead to it.
        std::string linux = root_.path() + "/bayes.dic";
        int fd = open(linux.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        // Sets the length without writing 23 MB; the gaps read as zeros. Indices in `written` must
        // stay below `records`, or pwrite would lengthen the file again.
        EXPECT_EQ(ftruncate(fd, off_t(records * kRecord)), 0);
        for (int r : written) {
            std::vector<uint8_t> b = record(r);
            EXPECT_EQ(pwrite(fd, b.data(), b.size(), off_t(size_t(r) * kRecord)), ssize_t(b.size()));
        }
        close(fd);
        return plat::unmap_path(linux);
    }
    void TearDown() override {
        // Needed even after a test has ended the engine, because zuvo_ocr_end leaves this
        // dictionary loaded.
        zuvo_ocr_end_bayes();
        TextTest::TearDown();
    }
    testsupport::TempRoot root_;
};

// The last index proves that reading reaches the end of the file.
const std::vector<int> kWritten = {0, 1, 2, 3524};

// The divisor is 3525 * 288 words, so unwritten records count as zeros: 2181312 / 1015200, about
// 2.149. The sum stays below 2^24 and is exact in a float.
float expected_mean() {
    float sum = 0;
    for (int r : kWritten)
        for (int i = 0; i < 288; ++i) sum += float(1000 * (r % 5) + i);
    return sum / 1015200.0f;
}

TEST_F(Dictionaries, BayesRecordsLoadForEveryBlockCount) {
    const std::string path = bayes_file(3525, kWritten);
    for (int n : {0, 3, 20}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(zuvo_ocr_init_bayes(path.c_str(), n), 0);
        const ocr_bayes_dictionary* d = ocr_globals.dictionaries.bayes;
        ASSERT_EQ(d, bayes_dictionary());
        EXPECT_EQ(d->n, n);
        ASSERT_EQ(d->record_count, 3525);
        for (int r : kWritten) {
            const std::vector<uint8_t> b = record(r);
            const ocr_bayes_record& c = d->records[r];
            EXPECT_EQ(c.code, (b[0] << 8) | b[1]);
            EXPECT_EQ(c.weight_h, (b[2] << 8) | b[3]);
            EXPECT_EQ(c.weight_g, c.weight_h);
            EXPECT_EQ(memcmp(c.mean, &b[4], 288), 0);
            // Only the first n words are kept as eigenvalues, yet the mean checked below is the
            // same for each n, as it covers all 288 words of a record.
            for (int i = 0; i < n; ++i) EXPECT_EQ(c.eigenvalues[i], 1000 * (r % 5) + i);
            if (n) EXPECT_EQ(memcmp(c.eigenvectors, &b[868], size_t(n) * 288), 0);
            else EXPECT_EQ(c.eigenvectors, nullptr);
        }
        EXPECT_EQ(d->records[4].code, 0);
        EXPECT_FLOAT_EQ(d->variance, expected_mean());
        EXPECT_EQ(zuvo_ocr_end_bayes(), 0);
        // `d` may still be read after the end call: the dictionary object itself stays and only
        // its records go.
        EXPECT_EQ(d->records, nullptr);
        EXPECT_EQ(ocr_globals.dictionaries.bayes, nullptr);
    }
}

TEST_F(Dictionaries, ShortFilesAndBadBlockCountsLoadNothing) {
    const std::string shortPath = bayes_file(3524, {0});
    // One record short is refused with 5. A missing file gives 4 and a block count outside 0 to 20
    // gives 9.
    EXPECT_EQ(zuvo_ocr_init_bayes(shortPath.c_str(), 20), 5);
    const ocr_bayes_dictionary* d = bayes_dictionary();
    EXPECT_EQ(d->records, nullptr);
    EXPECT_EQ(ocr_globals.dictionaries.bayes, nullptr);
    // The block count is stored even though the load failed, so `n` alone doesn't tell whether
    // records are present.
    EXPECT_EQ(d->n, 20);
    EXPECT_EQ(zuvo_ocr_init_bayes(plat::unmap_path(root_.path() + "/none.dic").c_str(), 3), 4);
    const std::string path = bayes_file(3525, kWritten);
    EXPECT_EQ(zuvo_ocr_init_bayes(path.c_str(), 21), 9);
    EXPECT_EQ(zuvo_ocr_init_bayes(path.c_str(), -1), 9);
    EXPECT_EQ(d->records, nullptr);
}

TEST_F(Dictionaries, ASecondLoadReplacesTheFirstAndGivesTheSameMean) {
    const std::string path = bayes_file(3525, kWritten);
    const int32_t pair[2] = {1, 5};
    ASSERT_EQ(zuvo_ocr_bayes_paramset(pair), 0u);
    ASSERT_EQ(zuvo_ocr_init_bayes(path.c_str(), 4), 0);
    const float first = bayes_dictionary()->variance;
    ASSERT_EQ(zuvo_ocr_init_bayes(path.c_str(), 2), 0);
    // Exact equality is meant: a sum carried over from the first load would change the second
    // mean.
    EXPECT_EQ(bayes_dictionary()->variance, first);
    EXPECT_EQ(bayes_dictionary()->n, 2);
    EXPECT_EQ(bayes_dictionary()->k, 1);
    EXPECT_EQ(bayes_dictionary()->rerank, 5);
    // The dictionary outlives the engine's end; its own end clears the parameters.
    EXPECT_EQ(zuvo_ocr_end(), 0u);
    EXPECT_NE(bayes_dictionary()->records, nullptr);
    zuvo_ocr_end_bayes();
    EXPECT_EQ(bayes_dictionary()->k, 0);
    EXPECT_EQ(bayes_dictionary()->rerank, 0);
    EXPECT_EQ(bayes_dictionary()->n, 0);
}

TEST_F(Dictionaries, MqdfLoadsFollowTheEncoding) {
    const std::string mqdf =
        plat::unmap_path(testsupport::from_program_folder(OCR_TEST_DICTIONARIES) + "/mqdf.bin");
    // The encoding is judged along with the path: GBK succeeds without a file and loads nothing,
    // while Big5 refuses a path that EUC-KR loads.
    struct {
        uint32_t encoding;
        const char* path;
        ocr_status status;
        bool loaded;
    } cases[] = {
        {0, mqdf.c_str(), 0x20015, false},
        {OCR_ENCODING_ASCII, mqdf.c_str(), 0x20015, false},
        {OCR_ENCODING_GBK, nullptr, 0, false},
        {OCR_ENCODING_BIG5, mqdf.c_str(), 0x2000e, false},
        {OCR_ENCODING_SHIFT_JIS, nullptr, 0x20002, false},
        {OCR_ENCODING_EUC_KR, mqdf.c_str(), 0, true},
    };
    for (const auto& c : cases) {
        ocr_globals.encoding_mode = c.encoding;
        EXPECT_EQ(zuvo_ocr_init_mqdf(c.path), c.status) << c.encoding;
        EXPECT_EQ(ocr_globals.dictionaries.mqdf != nullptr, c.loaded) << c.encoding;
        // Ending succeeds whether or not the case loaded anything.
        EXPECT_EQ(zuvo_ocr_end_mqdf(), 0u);
        EXPECT_EQ(ocr_globals.dictionaries.mqdf, nullptr);
    }
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    EXPECT_EQ(zuvo_ocr_init_mqdf(plat::unmap_path(root_.path() + "/none.dic").c_str()), 0x20004u);
    testsupport::write_file(root_.path() + "/short.dic", "MQ");
    EXPECT_NE(zuvo_ocr_init_mqdf(plat::unmap_path(root_.path() + "/short.dic").c_str()), 0u);
    EXPECT_EQ(ocr_globals.dictionaries.mqdf, nullptr);
    EXPECT_EQ(zuvo_ocr_end_mqdf(), 0u);
}

int WINAPI stop_at_once(int32_t, int32_t) { return 0; }

TEST_F(Dictionaries, EvaluationReportsTheRoundedRegionAndEveryLine) {
    page p(200, 120);
    p.text({"AB", "CD"}, 16, 10);
    ocr_eval_result r{};
    ASSERT_EQ(zuvo_ocr_eval_text(p.args(13, 2, 190, 110), options(0, kAll), &r), 0u);
    // The left edge 13 is rounded down to the byte boundary 8, and the right edge moves by the
    // same 5 pixels to 185, which keeps the width. The rows stay as given.
    EXPECT_EQ(r.x1, 8);
    EXPECT_EQ(r.y1, 2);
    EXPECT_EQ(r.x2, 190 - 5);
    EXPECT_EQ(r.y2, 110);
    EXPECT_EQ(r.direction, 1);
    ASSERT_EQ(r.line_count, 2);
    ASSERT_EQ(r.lines[0].char_count, 2);
    EXPECT_EQ(narrow(r.lines[0].chars[0].candidates[0].code), 0x41);
    EXPECT_EQ(narrow(r.lines[1].chars[1].candidates[0].code), 0x44);
    EXPECT_EQ(zuvo_ocr_eval_text_end(&r), 0u);

    page blank(200, 120);
    ocr_eval_result b{};
    EXPECT_EQ(zuvo_ocr_eval_text(blank.whole(), options(0, kAll), &b), 0x20008u);
    EXPECT_EQ(b.lines, nullptr);

    ocr_eval_result untouched;
    // A fill pattern shows any write: a stopped evaluation returns 0, so the caller can't tell
    // from the status that the result was never filled.
    memset(&untouched, 0x77, sizeof untouched);
    ocr_eval_result c = untouched;
    EXPECT_EQ(zuvo_ocr_eval_text(p.whole(), options(0, kAll, stop_at_once), &c), 0u);
    EXPECT_EQ(memcmp(&c, &untouched, sizeof c), 0);
}

TEST_F(Dictionaries, EvaluationChecksTheImageFirst) {
    page p(64, 40);
    ocr_image_args bad = p.whole();
    bad.end = OCR_POINT(200, 39);  // past the image
    ocr_eval_result r{};
    // Only the upper half of the status is compared, so any code of that group passes.
    EXPECT_EQ(zuvo_ocr_eval_text(bad, options(0, kAll), &r) >> 16, 2u);
    ocr_image_args none = p.whole();
    none.bits = nullptr;
    EXPECT_EQ(zuvo_ocr_eval_text(none, options(0, kAll), &r), 0x20002u);
    EXPECT_EQ(zuvo_ocr_eval_text(p.whole(), options(0, kAll), nullptr), 0x20002u);
}

}  // namespace
}  // namespace texttest
