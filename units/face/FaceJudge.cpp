/*
 * Looks for a face on a page and stores the answer in the page info: 1 for a face, 2 for none.
 * face_judge fetches the page, brings it down to 150 dpi and turns it if needed, then hands the
 * pixels as an ImageRecord to the current FaceDetector under the unit lock. OpenCv makes a grey
 * matrix of that record and runs Haar cascades on it, unless SetDetector has put another detector
 * in its place. The settings are read when the module is attached, so the attach has to come
 * before the pages; the pairing unit uses them too.
 */
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "FaceUnits.h"
#include "ui/ui.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"

namespace faceunit {

ipunit::UnitModule g_module;

namespace {

const char kPluginName[] = "O9ipOpenSource";
const uint16_t kVersion[4] = {2, 10, 0, 31};
const int32_t kUnitId = 53;

// Both units carry the same kUnitId and differ in the second number, the name and the entry.
// UnitSwitchOn asks for its parameter by that id, so one switch serves both.
const IpunitDescriptor kUnits[2] = {
    {kUnitId, 92778, "Face-Judge", &O9ipIpunitProcess_FaceJudge, 0, 0, 28, 0x101},
    {kUnitId, 92794, "Front-Back-Switch", &O9ipIpunitProcess_FrontBackSwitch, 0, 0, 28, 0x101},
};
const IpunitParamDescriptor kParams[1] = {
    {0x35001, 0, 1, 0, 3, 7, 0},
};

// The order matters: FaceDetection uses entry 0 alone, FaceDetectionPrecision tries 0 to 6 in
// turn, and the index is what the log shows as cascadeNo. Each path starts with a backslash
// because cascade_path joins it directly to the module folder.
const char* const kCascades[7] = {
    "\\xml\\haarcascade_frontalface_alt.xml",      "\\xml\\haarcascade_eye_tree_eyeglasses.xml",
    "\\xml\\haarcascade_righteye_2splits.xml",     "\\xml\\haarcascade_frontalface_alt2.xml",
    "\\xml\\haarcascade_frontalface_default.xml",  "\\xml\\haarcascade_profileface.xml",
    "\\xml\\haarcascade_smile.xml",
};

const char kJudgeTag[] = "O9ipIpunitProcess_FaceJudge";

// No lock guards this. read_settings and ResetModule are its only writers, so neither may run
// while pages are being processed.
Settings g_settings;
std::atomic<bool> g_initLogged{false};
std::atomic<int> g_selfLoads{0};
// Null stands for OpenCV's detector; detector() makes that choice at each call.
std::atomic<FaceDetector*> g_detector{nullptr};

void read_settings(const std::string& modulePath) {
    // Starting from the defaults means that an empty or overlong path still leaves usable values.
    g_settings = Settings();
    if (modulePath.empty() || modulePath.size() > 230) return;
    const size_t slash = modulePath.find_last_of("\\/");
    // The slash is kept: a module a\b\x.o9u gives a\b\O9ipOpenSource.ini.
    const std::string ini = (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) +
                            "O9ipOpenSource.ini";
    // The fallback given for each key repeats the default in Settings. Change the two together, or
    // a missing key and a rejected path would lead to different values.
    g_settings.FrontBackSwitchEN = int(GetPrivateProfileIntA("COMMON", "FrontBackSwitchEN", 0, ini.c_str()));
    g_settings.minNeighbors = int(GetPrivateProfileIntA("COMMON", "minNeighbors", 10, ini.c_str()));
    g_settings.EnableSizeLimit = int(GetPrivateProfileIntA("COMMON", "EnableSizeLimit", 0, ini.c_str()));
    g_settings.EnableRetry = int(GetPrivateProfileIntA("COMMON", "EnableRetry", 0, ini.c_str()));
    const int wait = int(GetPrivateProfileIntA("COMMON", "DuplexWaitTimeout", 5000, ini.c_str()));
    // A negative wait would turn into a huge unsigned number in WaitBound::over and a page would
    // wait practically without end. 0 is kept and gives up at the first check.
    g_settings.DuplexWaitTimeout = wait < 0 ? 5000 : wait;
}

// The record as an 8-bit matrix: one channel for 1 bit (set bit black) and 8 bits, three
// channels for 24 bits (then turned with colour code 4). False for any other depth.
bool ConvertToMat(const ImageRecord& r, cv::Mat* out) {
    if (!r.data || r.width <= 0 || r.height <= 0) return false;
    if (r.bpp == 1) {
        // Rows end on whole bytes: 10 pixels need (10 + 7) / 8 = 2. With a shorter row length the
        // loop below would run into the next row and, on the last one, past the buffer.
        if (r.bytesPerLine < (r.width + 7) / 8) return false;
        cv::Mat m(r.height, r.width, CV_8UC1);
        for (int y = 0; y < r.height; ++y) {
            const unsigned char* src = r.data + size_t(y) * size_t(r.bytesPerLine);
            unsigned char* dst = m.ptr<unsigned char>(y);
            // The leftmost pixel is the highest bit of its byte: x = 10 reads src[1] and shifts it
            // by 7 - 2 = 5.
            for (int x = 0; x < r.width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
        }
        *out = m;
        return true;
    }
    if (r.bpp == 8 || r.bpp == 24) {
        const int channels = r.bpp / 8;
        const size_t row = size_t(r.width) * size_t(channels);
        if (size_t(r.bytesPerLine) < row) return false;
        cv::Mat m(r.height, r.width, channels == 1 ? CV_8UC1 : CV_8UC3);
        // Copied row by row because a source line may be longer than its pixels, such as the 303
        // bytes of a 101-pixel colour row in a line of 304, while the new matrix packs its rows.
        for (int y = 0; y < r.height; ++y)
            std::memcpy(m.ptr<unsigned char>(y), r.data + size_t(y) * size_t(r.bytesPerLine), row);
        if (channels == 3) cv::cvtColor(m, m, 4);
        *out = m;
        return true;
    }
    return false;
}

// The matrix the detector looks at: grey for colour pages; 1- and 8-bit pages are grey
// already.
bool detector_input(const ImageRecord& r, cv::Mat* grey) {
    cv::Mat m;
    if (!ConvertToMat(r, &m)) return false;
    // Code 7 reads the channel order that code 4 in ConvertToMat leaves, so the two must change
    // together. In the other branch grey shares the buffer of m, which OpenCV's reference count
    // keeps alive after m is gone.
    if (m.channels() == 3)
        cv::cvtColor(m, *grey, 7);
    else
        *grey = m;
    return true;
}

// A 1-bit page as a new 8-bit grey host image (set bit black), so that it can be
// resampled as one channel. 0 or the host's code.
int expand_to_grey(const PageImageInfo& src, PageImageInfo* dst) {
    // The copy keeps the dimensions and resolution; the fields that depend on the depth are
    // cleared, and the row length used below is the one found in d after the allocation. On
    // success the caller owns the pixels and frees them with O9ipCommonFreeMem; on failure dst is
    // left as it was.
    PageImageInfo d = src;
    d.bpp = 8;
    d.byte7 = 0;
    d.bytesPerLine = 0;
    d.imageSize = 0;
    d.data = nullptr;
    const int r = O9ipCommonAllocImage(&d);
    if (r != 0) return r;
    // One row of eight pixels for each byte value, built on first use: 0xA0 (binary 10100000)
    // becomes 0, 255, 0 and then five times 255.
    static const auto kSpread = [] {
        std::array<std::array<unsigned char, 8>, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b) t[v][b] = (v >> (7 - b) & 1) ? 0 : 255;
        return t;
    }();
    // For 20 pixels whole is 2 and needed is 3: 16 pixels are copied eight at a time and the last
    // four come from in[2]. When the width is a multiple of eight the last loop does not run, so
    // in[whole] is not read beyond the row.
    const int whole = src.width / 8;
    const size_t needed = size_t((src.width + 7) / 8);
    for (int y = 0; y < src.height; ++y) {
        const size_t at = size_t(y) * size_t(src.bytesPerLine);
        unsigned char* out = d.data + size_t(y) * size_t(d.bytesPerLine);
        // A short buffer gives white rows rather than a read past its end.
        if (src.bytesPerLine < int32_t(needed) || at + needed > size_t(src.imageSize)) {
            std::memset(out, 255, size_t(src.width));
            continue;
        }
        const unsigned char* in = src.data + at;
        for (int i = 0; i < whole; ++i) std::memcpy(out + 8 * i, kSpread[in[i]].data(), 8);
        for (int x = whole * 8; x < src.width; ++x) out[x] = kSpread[in[whole]][x & 7];
    }
    *dst = d;
    return 0;
}

std::string cascade_path(int index) { return g_module.folder() + kCascades[index]; }

// Keeps no state of its own: cascades are loaded anew in each call, so one object serves all
// callers. Exceptions end as result 1, which keeps a failure apart from a page without a face.
class OpenCv final : public FaceDetector {
public:
    int FaceDetection(const ImageRecord& image, int minNeighbors, bool* found) override {
        *found = false;
        try {
            // OpenCV keeps this switch per thread, so it is set on each call and not once at
            // start.
            cv::ocl::setUseOpenCL(false);
            // Pixels per 10 mm, used in the log line alone: 150 dpi gives 59.
            const int per10mm = int(image.xres * 10 / 25.4);
            cv::Mat grey;
            if (!detector_input(image, &grey)) return 1;
            cv::CascadeClassifier cascade;
            if (!cascade.load(plat::map_path(cascade_path(0)))) return 1;
            std::vector<cv::Rect> faces;
            try {
                // The smallest face is given in pixels: 50 are about 8.5 mm at 150 dpi. Pages of
                // lower resolution are not enlarged, so the limit grows there, to 12.7 mm at 100
                // dpi. A higher minNeighbors demands more overlapping hits and so lets fewer faces
                // through.
                cascade.detectMultiScale(grey, faces, 1.1, minNeighbors, 1, cv::Size(50, 50));
            } catch (...) {
                O9Log(O9LOG_DETAIL, "FaceDetection Error Handol");
                return 1;
            }
            for (size_t i = 0; i < faces.size(); ++i)
                O9Log(O9LOG_DETAIL,
                      "%s [%2d] x=%6d, y=%6d, height=%6d, width=%6d [10mm=%3d], minNeighborRetry=%3d,  face detected",
                      "O9ipIpunitProcess_FaceJudge::FaceDetection", int(i), faces[i].x, faces[i].y, faces[i].height,
                      faces[i].width, per10mm, minNeighbors);
            *found = !faces.empty();
            return 0;
        } catch (...) {
            return 1;
        }
    }

    // Stops at the first cascade that finds anything and reports its index, or -1 if none does.
    // certainty is written just when a face is found, so the caller has to preset it.
    int FaceDetectionPrecision(const ImageRecord& image, int retry, bool* found, double* certainty,
                               int* cascadeNo) override {
        *found = false;
        *cascadeNo = -1;
        try {
            cv::ocl::setUseOpenCL(false);
            const int per10mm = int(image.xres * 10 / 25.4);
            // The largest face searched for, in pixels: 14.3 inches, which is 2145 at 150 dpi.
            const int m = int(image.xres * 14.3);
            cv::Mat grey;
            if (!detector_input(image, &grey)) return 1;
            for (int i = 0; i < 7; ++i) {
                const std::string path = cascade_path(i);
                cv::CascadeClassifier cascade;
                // A cascade that cannot be loaded ends the run with 1 even if earlier ones ran and
                // found nothing: "no face" must mean that all seven have looked.
                if (!cascade.load(plat::map_path(path))) {
                    MessageBoxA(nullptr, path.c_str(), "Not Found", MB_OK);
                    *found = false;
                    return 1;
                }
                std::vector<cv::Rect> faces;
                std::vector<int> rejectLevels;
                std::vector<double> levelWeights;
                // The closing true asks OpenCV for the weights as well; certainty is the weight of
                // the first rectangle.
                cascade.detectMultiScale(grey, faces, rejectLevels, levelWeights, 1.1, retry, 1, cv::Size(50, 50),
                                         cv::Size(m, m), true);
                if (!faces.empty()) {
                    *found = true;
                    *certainty = levelWeights.empty() ? 0.0 : levelWeights[0];
                    *cascadeNo = i;
                    for (size_t k = 0; k < faces.size(); ++k)
                        O9Log(O9LOG_DETAIL,
                              "%s [%2d] x=%6d, y=%6d, height=%6d, width=%6d [10mm=%3d], minNeighborRetry=%3d,  face "
                              "detected",
                              "O9ipIpunitProcess_FaceJudge::FaceDetectionPrecision", int(k), faces[k].x, faces[k].y,
                              faces[k].height, faces[k].width, per10mm, retry);
                    break;
                }
                *cascadeNo = -1;
            }
            return 0;
        } catch (...) {
            return 1;
        }
    }
};

FaceDetector& detector() {
    FaceDetector* d = g_detector.load();
    return d ? *d : OpenCvDetector();
}

int32_t face_judge(O9ipUnit unit, O9ipPage page, const void* stream) {
    const double start = ipunit::now_ms();
    if (!UnitSwitchOn(unit, stream)) return IPUNIT_SKIPPED;
    // The stream number is the first byte at the pointer, signed; a null pointer means stream 0.
    const int n = stream ? int(*static_cast<const int8_t*>(stream)) : 0;
    PageInfo info{};
    info.size = sizeof(PageInfo);
    int r = O9ipCommonGetPageData(page, &info, n, 0, nullptr);
    if (r != 0) {
        O9Log(O9LOG_ERROR, "%s page=0x%08X stream=%d O9ipCommonGetPageData ec=0x%08X", kJudgeTag, unsigned(page), n,
              unsigned(r));
        return r;
    }
    // These pixels stay the host's: they are neither changed nor freed here.
    PageImageInfo image{};
    image.size = sizeof(PageImageInfo);
    r = O9ipCommonGetPageData(page, nullptr, n, 1, &image);
    if (r != 0) return r;

    int32_t result = IPUNIT_OK;
    PageImageInfo resampled{}, rotated{}, grey{};
    // Each flag says that its buffer is ours to free. The do/while below runs once, so that a
    // break at any step reaches the frees after it.
    bool haveResampled = false, haveRotated = false, haveGrey = false;
    const Settings& s = g_settings;
    do {
        // A page without a resolution or pixels cannot be measured or looked at.
        if (image.resolution == 0 || !image.data || image.width <= 0 || image.height <= 0) {
            result = IPUNIT_SKIPPED;
            break;
        }
        // The page height in tenths of a millimetre: 3300 rows at 300 dpi give 2794, or 279.4 mm.
        // Such a page passes the fixed limit of 373.38 mm but is skipped when EnableSizeLimit is
        // 1, which allows 184.8 mm.
        const int64_t h = int64_t(image.height) * 254 / image.resolution;
        if ((h > 1848 && s.EnableSizeLimit == 1) || double(h) > 3733.8) {
            O9Log(O9LOG_DETAIL, "%s FaceJudge Skiped page=0x%08X side=%d Height=%d(%f mm)", kJudgeTag, unsigned(page),
                  int(info.side), image.height, double(h / 10));
            result = IPUNIT_SKIPPED;
            break;
        }
        // A plain copy of the descriptor that points in turn at the host's image, the resampled
        // one and the rotated one. It owns nothing and is not freed itself.
        PageImageInfo work = image;
        // Pages of 150 dpi or less keep their size; a 1-bit page among them is expanded later by
        // ConvertToMat.
        if (image.resolution > 150) {
            // The resampling works on whole bytes per channel: a 1-bit page goes to grey first.
            PageImageInfo source = image;
            if (image.bpp == 1) {
                r = expand_to_grey(image, &grey);
                if (r != 0) {
                    result = r;
                    break;
                }
                haveGrey = true;
                source = grey;
            }
            // A page of 2480 x 3508 at 300 dpi gets the factor 0.5 and becomes 1240 x 1754;
            // fractions are cut off.
            const double f = 150.0 / image.resolution;
            r = ipunit::resample(source, int32_t(image.width * f), int32_t(image.height * f), 150, f,
                                 source.bpp / 8, &resampled);
            // The grey page served as source alone, so it goes at once, whether or not the
            // resampling worked. Clearing the flag keeps the code at the end from freeing it
            // twice.
            if (haveGrey) {
                O9ipCommonFreeMem(grey.data);
                haveGrey = false;
            }
            if (r != 0) {
                result = r;
                break;
            }
            haveResampled = true;
            work = resampled;
        }
        // The attribute in the page info wins; when it is 0, the low byte of the page parameter
        // counts, so 0x0103 gives 3.
        int orientation = int8_t(info.attributes[3]);
        if (orientation == 0) {
            int32_t v = 0;
            O9ipCommonGetPageParamInt32(page, 0x2183, &v);
            orientation = v % 256;
        }
        O9Log(O9LOG_DETAIL, "%s FaceJudge page=0x%08X side=%d stream=%d [Orientation] Dir=%d", kJudgeTag,
              unsigned(page), int(info.side), n, orientation);
        // Codes 0 and 1 need no turning. The rotation works on the image it is given, so it gets a
        // copy; otherwise it could change the host's own page.
        if (orientation != 0 && orientation != 1) {
            r = ipunit::copy_image(work, &rotated);
            if (r != 0) {
                result = r;
                break;
            }
            haveRotated = true;
            const auto rotate = ipunit::share().RotateByOrientation;
            r = rotate ? rotate(&info, &rotated, orientation) : IPUNIT_RESAMPLE_FAILED;
            if (r != 0) {
                result = r;
                break;
            }
            work = rotated;
        }
        O9LogImageRawEx(0x40000000, work.height, work.width, work.bytesPerLine, work.bpp, work.resolution, work.data,
                        0, "FaceJudge", 0);
        // The record borrows the pixels of work, so the buffers must live until detection is over.
        // Its last four numbers give the first and last column and row, the last ones included.
        const ImageRecord record{work.data,         work.bpp,        0, work.width, work.height, work.bytesPerLine,
                                 work.imageSize,    work.resolution, work.resolution,
                                 0,                 0,               work.width - 1, work.height - 1};
        bool found = false;
        double certainty = 0;
        int cascadeNo = -1;
        int detected;
        {
            // Lets one page at a time into the detector; the lock is gone again before the page
            // info is written.
            ipunit::UnitLock lock(g_module);
            if (s.EnableRetry != 0)
                detected = detector().FaceDetectionPrecision(record, s.minNeighbors, &found, &certainty, &cascadeNo);
            else
                detected = detector().FaceDetection(record, s.minNeighbors, &found);
        }
        // Front-Back-Switch acts on these very values: it exchanges the images when the front
        // holds 2 and the back holds 1.
        if (detected == 0) {
            if (found) {
                O9Log(O9LOG_DETAIL,
                      "%s page_id=0x%04X, side=%d, minNeighbor=%d, cascadeNo=%d, certainty = %f, face=%d, "
                      "precision=%d face detected",
                      kJudgeTag, unsigned(page), int(info.side), s.minNeighbors, cascadeNo, certainty, 1,
                      s.EnableRetry);
                info.faceResult = 1;
            } else {
                O9Log(O9LOG_DETAIL, "%s page_id=0x%04X, side=%d, minNeighbor=%d, face=%d, precision=%d, face not detected",
                      kJudgeTag, unsigned(page), int(info.side), s.minNeighbors, 0, s.EnableRetry);
                info.faceResult = 2;
            }
            r = O9ipCommonSetPageData(page, &info, n, 0, 0);
            result = r;
        } else {
            O9Log(O9LOG_DETAIL, "%s page_id=0x%04X, side=%d, minNeighbor=%d, face=%d skiped because xml cannot read",
                  kJudgeTag, unsigned(page), int(info.side), s.minNeighbors, 0);
            // The stored faceResult stays as it was, so a failed detection is not recorded as "no
            // face".
            result = IPUNIT_SKIPPED;
        }
    } while (false);
    if (haveGrey) O9ipCommonFreeMem(grey.data);
    if (haveRotated) O9ipCommonFreeMem(rotated.data);
    if (haveResampled) O9ipCommonFreeMem(resampled.data);
    O9Log(O9LOG_DETAIL, "%s Processing Time = %.3fms \n", kJudgeTag, ipunit::now_ms() - start);
    return result;
}

}  // namespace

const Settings& CurrentSettings() { return g_settings; }

FaceDetector& OpenCvDetector() {
    static OpenCv d;
    return d;
}

// The object is not owned: it is not deleted here, and the caller must keep it alive until it is
// replaced.
void SetDetector(FaceDetector* d) { g_detector = d; }

bool UnitSwitchOn(O9ipUnit unit, const void* stream) {
    IpunitParamValue value{};
    O9ipCommonGetIpunitParam(unit, kUnitId, 0x35001, &value, stream);
    // The values 1, 2 and 3 in the settings file turn both units on whatever the host's parameter
    // says; with any other value the parameter decides.
    const int en = g_settings.FrontBackSwitchEN;
    if (en == 1 || en == 2 || en == 3) return true;
    return value.value != 0;
}

int32_t IpunitInit(IpunitInfo* info) {
    const ipunit::UnitIdentity id{kPluginName, kVersion, 0x10002, kUnits, kParams, &O9ipIpunitTerminate_OpenSource};
    if (const int32_t refused = ipunit::fill_unit_info(info, id, g_initLogged)) return refused;
    // A lock that exists already marks a repeated initialisation, which must neither replace it
    // nor load the file again.
    if (g_module.has_lock()) return 0;
    if (!g_module.create_lock()) return IPUNIT_NO_MEMORY;
    // A load of our own file keeps it mapped after the host lets it go.
    const std::string self = g_module.folder() + "\\O9ipOpenSource.o9u";
    // The first two passes see 0 and 1 and load the file. A third sees 2, loads nothing and sets
    // the count back from 3 to 2, so it does not keep growing.
    if (g_selfLoads.fetch_add(1) < 2)
        LoadLibraryExA(self.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    else
        g_selfLoads = 2;
    return 0;
}

int32_t O9ipIpunitProcess_FaceJudge(O9ipUnit unit, O9ipPage page, const void*, const void* stream) {
    try {
        return face_judge(unit, page, stream);
    } catch (...) {
        // No exception may cross into the host, so it becomes a skipped page.
        return IPUNIT_SKIPPED;
    }
}

int32_t O9ipIpunitTerminate_OpenSource() { return 0; }

void AttachModule(const std::string& modulePath) {
    if (g_module.attach(modulePath)) read_settings(g_module.module_path());
}

void DetachModule() { g_module.detach(); }

int SelfLoads() { return g_selfLoads; }

void ResetModule() {
    g_module.reset();
    g_settings = Settings();
    g_initLogged = false;
    g_selfLoads = 0;
    g_detector = nullptr;
}

}  // namespace faceunit
