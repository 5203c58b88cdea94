// Fuzz target over the unit plug-ins' inputs: a page from the host (depth, size,
// resolution, orientation and either raw pixels or rules drawn where the input says) through
// the face judge with the real cascades and through the form-recognition unit with the real
// form recognition library and a dictionary of two forms, in each of its modes; and a tag's
// UUID text on its own.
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
    faceunit::AttachModule(plat::unmap_path(bin) + "\\O9ipOpenSource.o9u");  // the cascades in bin/xml
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    faceunit::IpunitInit(&info);
    if (!unitsfuzz::form_setup(folder, bin + "/libFieldPicker.so")) abort();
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
    for (int kind = 0; kind < 6; ++kind) {
        // Kinds 0 to 2: raw pixels of 1, 8 and 24 bits; 3 to 5: the first registered form
        // drawn as it was registered, in modes 0 to 2.
        const bool drawn = kind >= 3;
        std::vector<uint8_t> seed = {uint8_t(drawn ? 4 : kind), uint8_t(drawn ? 156 : 60), uint8_t(drawn ? 112 : 60),
                                     uint8_t(drawn ? 70 : 14), uint8_t(drawn ? 0 : 1), 1, uint8_t(drawn ? kind - 3 : 0)};
        const char uuid[] = "01234567-89ab-cdef-0123-456789abcdef";
        seed.push_back(36);
        seed.insert(seed.end(), uuid, uuid + 36);
        if (drawn) {
            const std::vector<uint8_t> rules = unitsfuzz::form_grid_rules(unitsfuzz::kFormRules[0], unitsfuzz::kFormRules[1]);
            seed.insert(seed.end(), {uint8_t(unitsfuzz::kFormRules[0]), uint8_t(unitsfuzz::kFormRules[1])});
            seed.insert(seed.end(), rules.begin(), rules.end());
        } else {
            seed.resize(seed.size() + 60 * 60 * 3, 0x80);
        }
        FILE* f = fopen((std::string(dir) + "/seed" + std::to_string(kind)).c_str(), "wb");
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
    const uint8_t kind = r.byte();
    const bool drawn = (kind & 4) != 0;
    const int depths[4] = {1, 8, 24, 24};
    const int bpp = drawn ? 24 : depths[kind % 4];
    // Drawn pages are big enough to hold a form; raw ones stay small.
    const int width = drawn ? 32 + 3 * r.byte() : 1 + r.byte() % 96;
    const int height = drawn ? 32 + 3 * r.byte() : 1 + r.byte() % 96;
    const int resolution = 30 + r.u16() % 1171;
    const int8_t orientation = int8_t(r.byte());
    const uint8_t modeByte = r.byte();
    const int mode = modeByte % 3;
    g_detector.real = (modeByte >> 4) == 0xF;
    std::string uuid;
    const size_t uuidLength = r.byte() % 40;
    for (size_t i = 0; i < uuidLength; ++i) uuid.push_back(char(r.byte()));
    unitsfuzz::form_parse_uuid(uuid);

    o9test::reset();
    unitsfuzz::form_host_state();
    o9test::set_unit_param(53, 0x35001, 1);
    PageInfo info{};
    info.size = sizeof(PageInfo);
    info.colourMode = 8;
    const O9ipPage page = o9test::create_page(&info);
    const int line = drawn ? (width * 3 + 3) & ~3 : (width * bpp + 7) / 8;
    std::string pixels;
    if (drawn) {
        const int horizontal = r.byte() % 24, vertical = r.byte() % 24;
        std::vector<uint8_t> rules(size_t(4) * (horizontal + vertical));
        for (uint8_t& b : rules) b = r.byte();
        unitsfuzz::form_draw(&pixels, width, height, rules.data(), horizontal, vertical);
    } else {
        pixels.resize(size_t(line) * height);
        for (char& b : pixels) b = char(r.byte());
    }
    o9test::set_image(page, 0, bpp, width, height, resolution, reinterpret_cast<const unsigned char*>(pixels.data()),
                      line);
    o9test::set_param(page, -1, 0x2183, orientation);

    const int8_t stream = 0;
    faceunit::O9ipIpunitProcess_FaceJudge(1, page, nullptr, &stream);
    unitsfuzz::form_run(page, mode);
    return 0;
}
