// The bigram direction choice reading a drawn region both ways through the engine's own text
// body: both directions read, the thread's words as they were afterwards, and a reading that
// fails reported.
#include <algorithm>
#include <vector>

#include "bigram_maker.h"
#include "globaldata.h"
#include "test_root.h"
#include "memcorewrapper.h"
#include "recognition/bigram.h"
#include "text_fixture.h"

namespace texttest {
namespace {

struct two_way {
    ocr_result horizontal{}, vertical{};
    ocr_text_info horizontal_info{}, vertical_info{};
    ocr_status status = 5;
    int choice = 0;
    two_way(const ocr_image_args& image, ocr_recog_options options) {
        ocr_work_area work{};
        work.thread = globaldata_get();
        work.thread->option_flags = 0x0102;
        work.thread->category_mask = 0xABCD;
        choice = bigram_choose_reading(&image, &options, 0, 0, nullptr, 0, nullptr, nullptr, &horizontal,
                                       &horizontal_info, &vertical, &vertical_info, &status, &work);
        EXPECT_EQ(work.thread->option_flags, 0x0102);  // restored on every path
        EXPECT_EQ(work.thread->category_mask, 0xABCDu);
    }
    ~two_way() {
        ocr_mem_free(horizontal.chars, OCR_MEM_HERE);
        ocr_mem_free(vertical.chars, OCR_MEM_HERE);
    }
    // The codes read, without line ends.
    static std::vector<uint16_t> read(const ocr_result& r) {
        std::vector<uint16_t> c = codes(std::vector<ocr_result_char>(r.chars, r.chars + r.char_count));
        c.erase(std::remove(c.begin(), c.end(), uint16_t(10)), c.end());
        return c;
    }
};

class TwoWay : public TextTest {
protected:
    testsupport::TempRoot root;
    void TearDown() override {
        zuvo_ocr_end_bigram();
        TextTest::TearDown();
    }
    // A model in which A is followed by B and B by C.
    void load_model() {
        using bigrammaker::value_of;
        const std::string path = root.path() + "/abc.bin";
        ASSERT_TRUE(bigrammaker::write(path, bigrammaker::model_bytes({{0x41, value_of(0.2), {{0x42, value_of(0.5)}}},
                                                                        {0x42, value_of(0.2), {{0x43, value_of(0.5)}}},
                                                                        {0x43, value_of(0.2), {}}})));
        // The model's codes are taken as they are written; the reading keeps the engine's own
        // encoding.
        const int saved = ocr_globals.encoding_mode;
        ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
        const ocr_status loaded = zuvo_ocr_init_bigram(path.c_str(), nullptr, 0);
        ocr_globals.encoding_mode = saved;
        ASSERT_EQ(loaded, 0u);
    }
};

// Both directions are read; the line read across holds the model's pairs and no line end,
// so it is taken.
TEST_F(TwoWay, ALineIsReadBothWaysAndTakenAcross) {
    load_model();
    page line(220, 80);
    line.text({"ABC"}, 10, 10);
    const two_way h(line.whole(), options(2, kAll));
    EXPECT_EQ(h.status, 0u);
    EXPECT_EQ(h.choice, 1);
    EXPECT_EQ(two_way::read(h.horizontal), (std::vector<uint16_t>{0x41, 0x42, 0x43, 0xfffe}));
    const bigram_tally across = bigram_tally_codes(h.horizontal.chars, h.horizontal.char_count);
    EXPECT_EQ(across.separators, 0);
    EXPECT_NEAR(across.mean, 0.5, 1e-5);
    EXPECT_GT(h.vertical.char_count, 0u);
    EXPECT_GT(h.vertical_info.char_count, 0u);
}

TEST_F(TwoWay, AFailingReadingIsReported) {
    page line(220, 80);
    line.text({"ABC"}, 10, 10);
    ocr_image_args bad = line.whole();
    bad.bits = nullptr;
    const two_way f(bad, options(2, kAll));
    EXPECT_EQ(f.choice, -1);
    EXPECT_NE(f.status, 0u);
}

}  // namespace
}  // namespace texttest
