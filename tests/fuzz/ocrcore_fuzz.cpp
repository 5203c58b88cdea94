// The engine core's checks and readers over arbitrary records: every argument check, the
// engine-parameter setter with its getters, and the conversion of a handwriting answer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "apicheck.h"
#include "engineparam.h"
#include "extengine.h"
#include "memcorewrapper.h"

namespace {

// A cursor over the input: p and n move together, so p + n stays at the end of the data and
// neither method reads beyond it.
struct Input {
    const uint8_t* p;
    size_t n;
    // Copies as many bytes as remain and leaves the others zero, so an exhausted input yields
    // zeros. With only 0x34 0x12 left, a uint32_t becomes 0x1234 on a little-endian machine. T
    // must be trivially copyable.
    template <class T>
    T take() {
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    // One byte gives the length, first reduced to 0..max and then cut to what remains: with max
    // 12, byte 20 asks for 20 % 13 = 7 characters. The text may contain zero bytes, at which a
    // reader of c_str() stops.
    std::string text(size_t max) {
        size_t len = take<uint8_t>() % (max + 1);
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

// The numbers in the record are arbitrary, but its pointers are null or lead to real storage. The
// bitmap stays 64 bytes whatever the height and stride claim.
void image_checks(Input& in) {
    std::vector<uint8_t> pixels(64);
    ocr_image_args a{};
    a.resolution_and_stride = in.take<uint32_t>();
    a.height = in.take<int32_t>();
    a.bits = in.take<uint8_t>() & 1 ? pixels.data() : nullptr;
    a.start = in.take<uint32_t>();
    a.end = in.take<uint32_t>();
    size_t rects = in.take<uint8_t>() % 8;
    std::vector<ocr_rect> boxes(rects);
    for (ocr_rect& r : boxes) r = in.take<ocr_rect>();
    a.rects = rects ? boxes.data() : nullptr;
    // With 3 boxes a count of 10 becomes 10 % 4 = 2, while -5 is passed on unchanged.
    int16_t count = in.take<int16_t>();
    // Counts beyond the array only with the sign bit, which every check refuses first.
    a.rect_count = count < 0 ? count : static_cast<int16_t>(count % (rects + 1));
    uint32_t mode = in.take<uint32_t>(), word = in.take<uint32_t>();
    uint16_t codes[2] = {1, 2};
    // At most 2, the size of codes. The text check gets a null array together with count 0, the
    // character check gets the array even then.
    int32_t codeCount = in.take<uint8_t>() % 3;
    ocr_rect character = in.take<ocr_rect>();
    int out = 0;
    apicheck_check_text_args(&a, mode, word, &out, codeCount ? codes : nullptr, codeCount);
    apicheck_check_char_args(&a, word, in.take<uint8_t>() & 1 ? &character : nullptr, &out, codes, codeCount);
    apicheck_check_segment_args(&a, &out);
    apicheck_check_layout_args(&a, static_cast<BYTE>(mode), &out);
    if (rects) apicheck_clamp_rects(a.start, a.end, boxes.data(), static_cast<int>(rects));
}

void document_checks(Input& in) {
    ocr_bitmap_image image{};
    image.resolution = in.take<int32_t>();
    image.start_x = in.take<uint16_t>();
    image.start_y = in.take<uint16_t>();
    image.end_x = in.take<uint16_t>();
    image.end_y = in.take<uint16_t>();
    size_t rects = in.take<uint8_t>() % 4;
    std::vector<ocr_rect> boxes(rects);
    for (ocr_rect& r : boxes) r = in.take<ocr_rect>();
    image.rects = rects ? boxes.data() : nullptr;
    int16_t count = in.take<int16_t>();
    image.rect_count = count < 0 ? count : static_cast<int16_t>(count % (rects + 1));
    uint32_t param[10];
    for (uint32_t& w : param) w = in.take<uint32_t>();
    ocr_document_input input{&image, in.take<uint8_t>() & 1u, 0};
    // The bitmap: exactly the rest of the input (a header at least).
    std::vector<uint8_t> bitmap(in.p, in.p + in.n);
    // A shorter remainder is padded with zeros so that the header can be read whole. Otherwise the
    // block ends where the input ends, which lets a sanitizer catch a read past it.
    if (bitmap.size() < sizeof(BITMAPINFOHEADER)) bitmap.resize(sizeof(BITMAPINFOHEADER));
    image.bitmap = bitmap.data();
    void* out = nullptr;
    apicheck_check_document_args(&input, param, &out, sizeof out);
}

void init_checks(Input& in) {
    // Owns the characters that paths points to, so each string is set before its pointer is taken
    // and is not changed afterwards.
    std::string texts[11];
    const char* paths[10];
    for (int i = 0; i < 10; ++i) {
        texts[i] = in.text(12);
        // The text is consumed even when the path becomes null, so null and the empty string are
        // separate cases.
        paths[i] = in.take<uint8_t>() & 1 ? texts[i].c_str() : nullptr;
    }
    texts[10] = in.text(12);
    ocr_init_options options{in.take<uint32_t>(), in.take<uint32_t>()};
    apicheck_check_init_args(paths, texts[10].c_str(), in.take<uint8_t>() & 1 ? &options : nullptr);
}

void parameters(Input& in) {
    // Arbitrary text seldom spells a real parameter name, so half of the selector values use a
    // fixed one that has a getter below.
    std::string name = in.take<uint8_t>() & 1 ? in.text(40) : "TblMaxLabel";
    std::string value = in.text(16);
    zuvo_ocr_set_engine_param(name.c_str(), in.take<uint8_t>() & 1 ? value.c_str() : nullptr);
    (void)get_engine_param_TblMaxLabel();
    (void)get_engine_param_SameCharSizeTh();
    (void)get_engine_param_UseThread();
    (void)get_engine_param_OnlineLexiconLngSubsToRun();
}

void handwriting(Input& in) {
    ocr_handwriting_answer* answer =
        static_cast<ocr_handwriting_answer*>(ocr_mem_calloc(1, sizeof(ocr_handwriting_answer), OCR_MEM_HERE));
    // The answer was zeroed on allocation, so a short input leaves its tail at zero and a longer
    // one is cut to the record's size.
    size_t k = in.n < sizeof *answer ? in.n : sizeof *answer;
    std::memcpy(answer, in.p, k);
    int32_t count = 0;
    ocr_result_char* records = nullptr;
    if (handwriterecogwrapper_convert(answer, &count, &records)) {
        // The volatile sum keeps the reads from being optimised away, so a count larger than the
        // returned array shows up as an overrun.
        volatile uint32_t sum = 0;
        for (int32_t i = 0; i < count; ++i) sum = sum + records[i].candidates[0].code;
        ocr_mem_free(records, OCR_MEM_HERE);
    }
    ocr_mem_free(answer, OCR_MEM_HERE);
}

}  // namespace

// The first byte selects the target by its remainder (7 % 5 = 2 runs init_checks), and the rest is
// its data. A one-byte input is still useful: the target then draws zeros and empty texts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Input in{data + 1, size - 1};
    switch (data[0] % 5) {
    case 0: image_checks(in); break;
    case 1: document_checks(in); break;
    case 2: init_checks(in); break;
    case 3: parameters(in); break;
    default: handwriting(in); break;
    }
    return 0;
}
