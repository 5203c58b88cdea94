// Fuzz target over the unit plug-ins' inputs: a page (depth, size, resolution, orientation
// and pixels from the input) through the face judge with the real cascades and through the
// form-recognition unit, whose fake library answers with codes, judge and tag texts from the
// input; and the tag's UUID text on its own.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FaceUnits.h"
#include "O9ipCommonTest.h"
#include "units_fuzz_form.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

std::string program_folder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string p(buf, n > 0 ? size_t(n) : 0);
    return p.substr(0, p.find_last_of('/'));
}

void setup() {
    const std::string bin = program_folder();
    const std::string folder = plat::root() + "/units_fuzz_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::error_code ec;
    std::filesystem::create_symlink(bin + "/fixtures/fake_fieldpicker/libFieldPicker.so", folder + "/libFieldPicker.so",
                                    ec);
    faceunit::AttachModule(plat::unmap_path(bin) + "\\O9ipOpenSource.o9u");  // the cascades in bin/xml
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    faceunit::IpunitInit(&info);
    if (!unitsfuzz::form_setup(plat::unmap_path(folder))) abort();
}

// Reads every byte the unit hands over (an over-read shows under the sanitizer); one input
// in sixteen goes to the real cascades instead, whose loads dominate the run time.
class TouchingDetector : public faceunit::FaceDetector {
public:
    bool real = false;
    int FaceDetection(const ImageRecord& image, int minNeighbors, bool* found) override {
        if (real) return faceunit::OpenCvDetector().FaceDetection(image, minNeighbors, found);
        touch(image);
        *found = false;
        return 0;
    }
    int FaceDetectionPrecision(const ImageRecord& image, int retry, bool* found, double* certainty,
                               int* cascadeNo) override {
        if (real) return faceunit::OpenCvDetector().FaceDetectionPrecision(image, retry, found, certainty, cascadeNo);
        touch(image);
        *found = false;
        *cascadeNo = -1;
        return 0;
    }
    static void touch(const ImageRecord& image) {
        volatile unsigned sum = 0;
        const int row = (image.width * image.bpp + 7) / 8;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < row; ++x) sum = sum + image.data[size_t(y) * size_t(image.bytesPerLine) + x];
    }
};
TouchingDetector g_detector;

void write_seeds() {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return;
    for (int bpp = 0; bpp < 3; ++bpp) {
        std::vector<uint8_t> seed = {uint8_t(bpp), 60, 60, 200, 0, 1, 0, 0, 0, 7, 36};
        const char uuid[] = "01234567-89ab-cdef-0123-456789abcdef";
        seed.insert(seed.end(), uuid, uuid + 36);
        for (int i = 0; i < 16; ++i) seed.push_back(i < 4 ? uint8_t('A' + i) : 0), seed.push_back(0);
        seed.resize(seed.size() + 60 * 60 * 3, 0x80);
        FILE* f = fopen((std::string(dir) + "/seed" + std::to_string(bpp)).c_str(), "wb");
        if (!f) continue;
        fwrite(seed.data(), 1, seed.size(), f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    setup();
    faceunit::SetDetector(&g_detector);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int depths[4] = {1, 8, 24, 24};
    const int bpp = depths[r.byte() % 4];
    const int width = 1 + r.byte() % 96, height = 1 + r.byte() % 96;
    const int resolution = 30 + r.u16() % 1171;
    const int8_t orientation = int8_t(r.byte());
    const uint8_t modeByte = r.byte();
    const int mode = modeByte % 3;
    g_detector.real = (modeByte >> 4) == 0xF;
    unitsfuzz::FormAnswers answers;
    const int codes[6] = {0, 1, 8, -1, 34, 61};
    answers.code = codes[r.byte() % 6];
    answers.judge = int8_t(r.byte());
    answers.profileNo = int8_t(r.byte());
    const size_t uuidLength = r.byte() % 40;
    for (size_t i = 0; i < uuidLength; ++i) answers.uuid.push_back(char(r.byte()));
    for (size_t i = 0; i < 31; ++i) answers.formName.push_back(char16_t(r.u16()));
    unitsfuzz::form_script(answers);

    o9test::reset();
    o9test::set_unit_param(46, 0x2E001, 1);
    o9test::set_unit_param(53, 0x35001, 1);
    if (mode == 1) {
        AddFormRequest request{};
        request.profileNumber = 3;
        o9test::set_add_form_request(&request, 1);
    } else {
        o9test::set_add_form_request(nullptr, mode);
    }
    PageInfo info{};
    info.size = sizeof(PageInfo);
    info.colourMode = 8;
    const O9ipPage page = o9test::create_page(&info);
    const int line = (width * bpp + 7) / 8;
    std::vector<uint8_t> pixels(size_t(line) * height);
    for (uint8_t& b : pixels) b = r.byte();
    o9test::set_image(page, 0, bpp, width, height, resolution, pixels.data(), line);
    o9test::set_param(page, -1, 0x2183, orientation);

    const int8_t stream = 0;
    faceunit::O9ipIpunitProcess_FaceJudge(1, page, nullptr, &stream);
    unitsfuzz::form_run(page);
    return 0;
}
