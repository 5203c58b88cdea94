/*
 * Keeps the module's settings and writes its text log and bitmap dumps. LoadSettings has to run
 * first: it derives the module folder from the module path, reads the ini beside it and, when
 * logging is wanted, sets up the log folder and the clock. After that a call writes an input
 * block, which notes the start time, then an output block that reports the time elapsed. The
 * output must come from the same thread as the input, because the start times are per thread,
 * while a single mutex keeps the log file and its block number consistent.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "crop_geometry.h"
#include "crop_module.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/profile.h"

namespace crop {

Settings g_settings;

namespace {

std::string g_moduleFolder;
std::string g_logFolder;
LONGLONG g_frequency = 0;
// The log file and its counter are the module's; calls on several threads write their blocks
// and lines one at a time. The start times are each call's own, on its thread.
std::mutex g_logLock;
// Number of the current input block, from 1 up to LogMax and then 1 again; zero until the first
// block after LoadSettings.
int g_fileNo = 0;
thread_local uint32_t g_callStart = 0;
thread_local uint32_t g_stepStart = 0;

constexpr size_t kMaxModulePath = 230;
const char* const kLogName = "V7kCrpprTQ.log";

size_t name_start(const std::string& path) {
    const size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? 0 : p + 1;
}

int read_key(const std::string& ini, const char* key, int def) {
    return static_cast<int32_t>(GetPrivateProfileIntA("COMMON", key, def, ini.c_str()));
}

// Out of range gives the default, not the nearest bound: a ChippedLength of 150 becomes 5, not
// 100.
int in_range(int v, int lo, int hi, int def) { return v < lo || v > hi ? def : v; }

// Callers hold g_logLock. An empty g_logFolder, as when LogMode is zero, gives null, which the
// writers turn into a return of 0.
FILE* open_log(bool truncate) {
    if (g_logFolder.empty()) return nullptr;
    return std::fopen(plat::map_path(g_logFolder + kLogName).c_str(), truncate ? "wb" : "ab");
}

const char* const kModeNames[4] = {"V7KCRPPR_MOD_NORMAL", "V7KCRPPR_MOD_EXPAND", "V7KCRPPR_MOD_NO_DESKEW",
                                   "V7KCRPPR_MOD_OVERWRITE"};

void corner_lines(FILE* f, const char* prefix, const DocPosition& p) {
    static const char* const names[4] = {"UL", "DL", "DR", "UR"};
    for (int i = 0; i < 4; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "%sCrop Point %s", prefix, names[i]);
        std::fprintf(f, "%-23s: (% 5d, % 5d)\n", label, p.pt[i].x, p.pt[i].y);
    }
}

}  // namespace

const std::string& ModuleFolder() { return g_moduleFolder; }
const std::string& LogFolder() { return g_logFolder; }
// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days; callers subtract as
// unsigned, which still gives the right elapsed time across one wrap. With 10,000,000 ticks a
// second, a count of 25,000,000 gives 2500.
uint32_t NowMs() {
    LARGE_INTEGER count;
    if (g_frequency != 0 && QueryPerformanceCounter(&count))
        return static_cast<uint32_t>(static_cast<uint64_t>(count.QuadPart) * 1000u / static_cast<uint64_t>(g_frequency));
    return GetTickCount();
}
bool BlocksOn() { return g_settings.LogMode > 0 && g_settings.LogMax != 0 && g_settings.LogMax <= 100; }

// Starts from default settings on each load so nothing carries over from an earlier one. Returns 0
// for an empty or overlong path and 1 otherwise, even if the log folder could not be made. It
// writes shared state without g_logLock, so no other call may run meanwhile.
int LoadSettings(const std::string& modulePath) {
    g_settings = Settings();
    g_moduleFolder.clear();
    g_logFolder.clear();
    g_frequency = 0;
    g_fileNo = 0;
    g_callStart = g_stepStart = 0;
    if (modulePath.empty() || modulePath.size() > kMaxModulePath) {
        g_settings.LogMax = 0;
        return 0;
    }
    g_moduleFolder = modulePath.substr(0, name_start(modulePath));
    const std::string ini = g_moduleFolder + "V7kCrpprTQ.ini";
    Settings& s = g_settings;
    s.LogMode = read_key(ini, "LogMode", 0);
    s.LogMax = read_key(ini, "LogMax", 1);
    s.DoGetDoc2 = read_key(ini, "DoGetDoc2", 1);
    s.DoModLine = read_key(ini, "DoModLine", 1);
    s.DoYokosuji = read_key(ini, "DoYokosuji", 1);
    s.DoRecieptCrop = read_key(ini, "DoRecieptCrop", 1);
    s.ChippedLength = in_range(read_key(ini, "ChippedLength", 5), 1, 100, 5);
    s.NonSepDocPosMode = read_key(ini, "NonSepDocPosMode", 0);
    s.IsOldOskel = read_key(ini, "IsOldOskel", 0);
    s.CheckThickPaperTh = read_key(ini, "CheckThickPaperTh", 10);
    s.CheckThickPaperBGTh = read_key(ini, "CheckThickPaperBGTh", 185);
    s.CheckThickPaperLength = read_key(ini, "CheckThickPaperLength", 10160);
    for (int i = 0; i < 5; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "YokoSujiPos%d", i + 1);
        s.YokoSujiPos[i] = read_key(ini, key, 0);
    }
    s.IsShineLengthThFront = in_range(read_key(ini, "IsShineLengthThFront", 8), 0, 15, 8);
    s.IsShineGradThFront = in_range(read_key(ini, "IsShineGradThFront", 19), 0, 127, 19);
    s.IsShineAveMinFront = in_range(read_key(ini, "IsShineAveMinFront", 215), 0, 255, 215);
    s.IsShineAveMaxFront = in_range(read_key(ini, "IsShineAveMaxFront", 236), 0, 255, 236);
    s.SecondEdgePosFront = in_range(read_key(ini, "SecondEdgePosFront", 25), 0, 63, 25);
    s.IsShineLengthThBack = in_range(read_key(ini, "IsShineLengthThBack", 10), 0, 15, 10);
    s.IsShineGradThBack = in_range(read_key(ini, "IsShineGradThBack", 21), 0, 127, 21);
    s.IsShineAveMinBack = in_range(read_key(ini, "IsShineAveMinBack", 210), 0, 255, 210);
    s.IsShineAveMaxBack = in_range(read_key(ini, "IsShineAveMaxBack", 230), 0, 255, 230);
    s.SecondEdgePosBack = in_range(read_key(ini, "SecondEdgePosBack", 30), 0, 63, 30);
    // WriteStepLog does not test LogMode: it depends on g_logFolder, so leaving the folder empty
    // here is what silences step lines when LogMode is zero.
    if (s.LogMode != 0) {
        const std::string folder = g_moduleFolder + "IPLog\\";
        // An existing folder will do; a file of that name will not (the log then stays off).
        if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
            const DWORD a = GetFileAttributesA(folder.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) g_logFolder = folder;
        }
        LARGE_INTEGER f;
        g_frequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }
    return 1;
}

// Opens a new numbered block for a position call. A null scan or blocks turned off count as
// success; 0 means the log could not be opened, and the block number has moved on by then.
int WritePosInputBlock(const ImageRecord* image, const ScanInfo* scan, int adjustMode) {
    if (!BlocksOn() || !scan) return 1;
    std::unique_lock<std::mutex> hold(g_logLock);
    // With LogMax 3 the numbers run 1, 2, 3, 1. Number 1 truncates the file, so the log starts
    // afresh with each round.
    g_fileNo = g_fileNo < g_settings.LogMax ? g_fileNo + 1 : 1;
    const int fileNo = g_fileNo;
    FILE* f = open_log(fileNo == 1);
    if (!f) return 0;
    std::fprintf(f, "========================== FILE No.%d ==========================\n", fileNo);
    std::fprintf(f, "[V7kGetDocPos]\n");
    std::fprintf(f, "(In)Sensor Position(X) : %lf\n", scan->SensorPositionX);
    std::fprintf(f, "(In)Sensor Position(Y) : %lf\n", scan->SensorPositionY);
    std::fprintf(f, "(In)Gamma Info         : %d\n", scan->GammaInfo);
    std::fprintf(f, "(In)e-Scan Mode        : %d\n", scan->EScanMode);
    std::fprintf(f, "(In)Scanner Model      : %d\n", scan->ScannerModel);
    std::fprintf(f, "(In)Scan Side          : %d\n", scan->ScanSide);
    if (adjustMode >= 0 && adjustMode <= 3) std::fprintf(f, "(In)ImageAdjustMode    : %s\n", kModeNames[adjustMode]);
    std::fprintf(f, "\n");
    std::fclose(f);
    // The dump runs outside the lock so other threads can log meanwhile; fileNo is a copy, as
    // g_fileNo may change once the lock is gone.
    hold.unlock();
    // Set after the block is written, so that writing is not counted; the dump below does fall
    // within the time reported.
    g_callStart = NowMs();
    if (g_settings.LogMode > 1 && image && image->data) {
        char name[32];
        std::snprintf(name, sizeof name, "V7kCrpprPos%03d.raw", fileNo);
        DumpImage(image, g_logFolder + name);
    }
    return 1;
}

int WritePosOutputBlock(int code, const DocPosition* r) {
    if (!BlocksOn()) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    const DocPosition p = r ? *r : DocPosition{};
    std::fprintf(f, "\n(Out)Return Code       : %d\n", code);
    std::fprintf(f, "(Out)Crop Skew         : %lf\n", p.skew);
    corner_lines(f, "(Out)", p);
    std::fprintf(f, "(Out)Process Time      : %d\n\n", static_cast<int>(NowMs() - g_callStart));
    std::fclose(f);
    return 1;
}

int WriteMultiOutputBlock(int code, const MultiCropParam* r) {
    if (!BlocksOn()) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    const int n = r ? r->count : 0;
    std::fprintf(f, "\n(Out)Return Code       : %d\n", code);
    std::fprintf(f, "(Out)Crop Document Num : %d\n", n);
    // The count is printed as given, but the loop also stops at V7KCRPPR_MAX_DOCS, so a larger
    // count prints no more entries than that.
    for (int i = 0; r && i < n && i < V7KCRPPR_MAX_DOCS; ++i) {
        std::fprintf(f, "\n(Out)Result Image No   : %d\n", i);
        std::fprintf(f, "(Out)Crop Condition    : %d\n", r->condition[i]);
        std::fprintf(f, "(Out)Crop Skew         : %lf\n", r->doc[i].skew);
        corner_lines(f, "(Out)", r->doc[i]);
    }
    std::fprintf(f, "(Out)Process Time      : %d\n\n", static_cast<int>(NowMs() - g_callStart));
    std::fclose(f);
    return 1;
}

int WriteCropInputBlock(const char* header, const CropParam* prm, bool modeLine) {
    if (!BlocksOn()) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    const CropParam p = prm ? *prm : CropParam{};
    std::fprintf(f, "%s\n", header);
    if (modeLine) std::fprintf(f, "(In)Crop Mode          : %d\n", p.mode);
    std::fprintf(f, "(In)Crop Skew          : %lf\n", p.pos.skew);
    corner_lines(f, "(In)", p.pos);
    std::fprintf(f, "\n");
    std::fclose(f);
    g_callStart = NowMs();
    return 1;
}

int WriteCropOutputBlock(int code, const ImageRecord* out) {
    if (!BlocksOn()) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    std::fprintf(f, "\n(Out)Return Code       : %d\n", code);
    std::fprintf(f, "(Out)Process Time      : %d\n", static_cast<int>(NowMs() - g_callStart));
    if (out) {
        std::fprintf(f, "(OUT)Image Height      : %d\n", out->height);
        std::fprintf(f, "(OUT)Image Width       : %d\n", out->width);
    }
    std::fprintf(f, "\n");
    std::fclose(f);
    return 1;
}

int WriteFreeBlock() {
    if (!BlocksOn()) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    std::fprintf(f, "[V7kFreeCroppedImg]\n\n");
    std::fclose(f);
    return 1;
}

int WriteIppLog(double skew, double xShift, double yShift, int width, int height) {
    if (g_settings.LogMode <= 2) return 1;
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    std::fprintf(f, "\n[IPP_LOG]\n");
    std::fprintf(f, "Skew                   : %lf\n", skew);
    std::fprintf(f, "Shift                  : (%lf, %lf)\n", xShift, yShift);
    std::fprintf(f, "CropSize               : (% 5d, % 5d)\n\n", width, height);
    std::fclose(f);
    return 1;
}

// Writes one line for a step. [TIME_S] stores a start time and [TIME_E] prints the milliseconds
// since it on the same thread, so a start at 1000 and an end at 1250 print 250; other tags print
// 0. Pairs do not nest, as there is one start time a thread.
int WriteStepLog(const char* tag, const char* sourcePath, int line, const char* message) {
    if (!tag) tag = "";
    const uint32_t now = NowMs();
    const uint32_t elapsed = std::strcmp(tag, "[TIME_E]") == 0 ? now - g_stepStart : 0;
    const std::string source = sourcePath ? sourcePath : "";
    std::lock_guard<std::mutex> hold(g_logLock);
    FILE* f = open_log(false);
    if (!f) return 0;
    std::fprintf(f, "%-12s%s\t%6d%10d\t%s\n", tag, source.c_str() + name_start(source), line,
                 static_cast<int>(elapsed), message ? message : "");
    std::fclose(f);
    // Taken last, so the writing of the start line itself stays out of the measured step.
    if (std::strcmp(tag, "[TIME_S]") == 0) g_stepStart = NowMs();
    return 1;
}

namespace {
// Low byte first, as BMP headers need: 0x1234 is stored as 34 12.
void put16(std::vector<unsigned char>& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
}  // namespace

// Writes an uncompressed BMP of 1, 8 or 24 bits, whatever extension the name has; the .raw dumps
// are in this format too. Returns 0 for an unsupported record, a file that cannot be opened or a
// failed row allocation.
int DumpImage(const ImageRecord* im, const std::string& winPath) {
    if (!im || !im->data || (im->bpp != 1 && im->bpp != 8 && im->bpp != 24) || im->width <= 0 || im->height <= 0 ||
        im->bytesPerLine <= 0)
        return 0;
    // BMP rows are padded to four bytes: a width of 10 takes 4 bytes at 1 bit, 12 at 8 bits and 32
    // at 24 bits.
    const int64_t rowSize = im->bpp == 1    ? (static_cast<int64_t>(im->width) + 31) / 32 * 4
                            : im->bpp == 8  ? (static_cast<int64_t>(im->width) + 3) / 4 * 4
                                            : (static_cast<int64_t>(im->width) * 3 + 3) / 4 * 4;
    if (rowSize * im->height > 0x7FFFFFFF) return 0;
    // A 24-bit row needs width x 3 bytes of the record; fewer would be read past the row.
    if (im->bpp == 24 && static_cast<int64_t>(im->bytesPerLine) < static_cast<int64_t>(im->width) * 3) return 0;
    FILE* f = std::fopen(plat::map_path(winPath).c_str(), "wb");
    if (!f) return 0;
    const uint32_t palette = im->bpp == 1 ? 2 : im->bpp == 8 ? 256 : 0;
    // File header 14 bytes, info header 40, then four bytes a palette entry: 62 for 1 bit, 1078
    // for 8 bits, 54 for 24 bits.
    const uint32_t offset = 54 + 4 * palette;
    const uint32_t imageBytes = static_cast<uint32_t>(rowSize * im->height);
    std::vector<unsigned char> h;
    h.push_back('B');
    h.push_back('M');
    put32(h, offset + imageBytes);
    put32(h, 0);
    put32(h, offset);
    put32(h, 40);
    put32(h, static_cast<uint32_t>(im->width));
    put32(h, static_cast<uint32_t>(im->height));
    put16(h, 1);
    put16(h, static_cast<uint32_t>(im->bpp));
    put32(h, 0);
    put32(h, imageBytes);
    // Dots per inch to pixels per metre: 300 gives 11811.
    put32(h, static_cast<uint32_t>(static_cast<int32_t>(im->xres * 1000 / 25.4)));
    put32(h, static_cast<uint32_t>(static_cast<int32_t>(im->yres * 1000 / 25.4)));
    put32(h, palette);
    put32(h, 0);
    if (palette == 2) {
        // Index 0 is white and 1 black, so a set bit in the record shows as black.
        put32(h, 0x00FFFFFF);
        put32(h, 0);
    } else {
        for (uint32_t i = 0; i < palette; ++i) put32(h, i | i << 8 | i << 16);
    }
    std::fwrite(h.data(), 1, h.size(), f);
    unsigned char* row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowSize)));
    if (!row) {
        std::fclose(f);
        return 0;
    }
    // A positive height in the header means bottom row first, so rows are written from the last to
    // the first.
    for (int y = im->height - 1; y >= 0; --y) {
        std::memset(row, 0, static_cast<size_t>(rowSize));
        const unsigned char* s = im->data + static_cast<ptrdiff_t>(y) * im->bytesPerLine;
        if (im->bpp == 24) {
            for (int x = 0; x < im->width; ++x) {
                // The record holds red first and BMP blue first, so the outer bytes change places.
                row[3 * x] = s[3 * x + 2];
                row[3 * x + 1] = s[3 * x + 1];
                row[3 * x + 2] = s[3 * x];
            }
        } else {
            std::memcpy(row, s, static_cast<size_t>(std::min<int64_t>(rowSize, im->bytesPerLine)));
        }
        std::fwrite(row, 1, static_cast<size_t>(rowSize), f);
    }
    std::free(row);
    std::fclose(f);
    return 1;
}

int DumpDebugImage(const ImageRecord*, const char*) { return 1; }

}  // namespace crop
