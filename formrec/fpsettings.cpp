// Settings from "FieldPicker.ini" beside the library, and the text log with its lock.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

#include "fpcore.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/module_file.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/shell_folders.h"
#include "win32/sync.h"

namespace {

// Loads the recognition settings from an INI file into one shared record and runs a text log.
// LoadSettings derives the INI path from the path of this module, and LoadSettingsFrom resets the
// record before filling it. The WriteLog functions reach the file only after InitLogLock has made
// the lock and InitLogFor has set the mask, the on flag and the file name. They drop lines whose
// bits miss the mask, then pass through write_locked to AppendLogLine. TermLog stops this until
// both initialisers have run again.
constexpr size_t kPathChars = 260;
constexpr size_t kLineChars = 2600;  // 2599 characters and the terminator

struct LogState {
    uint32_t mask = 0;
    bool on = false;
    std::string folder;  // Windows spelling, trailing backslash
    std::string file;
    CRITICAL_SECTION lock;
    bool lock_made = false;
    char image_base[kPathChars] = {};
};

LogState& log_state() {
    static LogState s;
    return s;
}

void module_anchor() {}

}  // namespace

FieldPickerSettings& fp_settings() {
    static FieldPickerSettings s;
    return s;
}

std::string fp_module_path() { return plat::module_file_of(reinterpret_cast<const void*>(&module_anchor)); }

void GetIniPathFor(const std::string& modulePath, char* out) {
    out[0] = 0;
    // 230 characters of folder, the 15 of the file name and a terminator make 246, within
    // kPathChars. A longer or empty module path leaves out empty, which LoadSettingsFrom takes as
    // no file.
    if (modulePath.empty() || modulePath.size() > 230) return;
    const size_t slash = modulePath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
    snprintf(out, kPathChars, "%sFieldPicker.ini", folder.c_str());
}

void GetIniPath(char* out) { GetIniPathFor(fp_module_path(), out); }

double fp_parse_real(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    // from_chars accepts no plus sign and skips no blanks, so both are consumed here and the sign
    // is applied at the end.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return 0.0;  // one sign only
    double value = 0.0;
    const char* end = p + strlen(p);
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range: huge for a large exponent, zero for a tiny one, as strtod answers.
        const char* e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
        // from_chars leaves value alone in this case, so the exponent's sign decides: 1e-400 gives
        // 0.0 and 1e400 gives HUGE_VAL.
        value = (e < r.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

namespace {

// The default stands in only for a missing key: a key that is present but holds no number parses
// to 0.0.
double read_real(const char* key, const char* defaultText, const char* ini) {
    char text[kPathChars] = {};
    GetPrivateProfileStringA("Common", key, defaultText, text, sizeof text, ini);
    return fp_parse_real(text);
}

int read_int(const char* key, int defaultValue, const char* ini) {
    return static_cast<int>(GetPrivateProfileIntA("Common", key, defaultValue, ini));
}

// Replaces rather than clamps: MAXCandidateNo=25 gives the default 7, not the limit 20.
int in_range(int v, int lo, int hi, int otherwise) { return v < lo || v > hi ? otherwise : v; }

}  // namespace

void LoadSettingsFrom(const char* iniPath) {
    FieldPickerSettings& s = fp_settings();
    // Starting from the built-in values means a second load keeps nothing of the first. Without an
    // INI the real-valued settings stay at these.
    s = FieldPickerSettings();
    // An empty path names no file: every key keeps its default and its rule.
    const char* ini = iniPath && iniPath[0] ? iniPath : nullptr;
    if (ini) {
        s.form_certainty_slice = read_real("FormCertaintySlice", "0.004", ini);
        s.add_form_certainty_slice = read_real("AddFormCertaintySlice", "0.14", ini);
        s.velq_slice_rate = read_real("VELQ_SliceRate", "0.5", ini);
        s.paper_size_margin_pc = read_real("PaperSizeMarginPC", "0.0", ini);
        s.form_certainty_ok_slice = read_real("FormCertaintyOKSlice", "0.06", ini);
        s.add_form_certainty_ok_slice = read_real("AddFormCertaintyOKSlice", "0.14", ini);
        s.pre_certainty_skip_rate = read_real("PreCertaintySkipRate", "0.75", ini);
    }
    const auto integer = [ini](const char* key, int def) { return ini ? read_int(key, def, ini) : def; };
    s.max_long_line = integer("MaxLongLine", 30);
    s.add_max_long_line = integer("AddMaxLongLine", 30);
    s.max_candidate_no = in_range(integer("MAXCandidateNo", 7), 1, 20, 7);
    s.last_form_id_enable = in_range(integer("LastFormIDEnable", 1), 0, 1, 1);
    const int fast = integer("FastModeEnable", 1);
    // Only 0, 2, 4 and 6 pass. The default 1 is odd, so a missing key ends as 0, as do 3 and 8.
    s.fast_mode_enable = (fast < 0 || fast > 6 || (fast & 1)) ? 0 : fast;
    s.min_lines_slice = in_range(integer("MinLinesSlice", 32), 1, 500, 32);
    s.max_registration_forms = in_range(integer("MaxResistrationForms", 256), 1, 256, 256);
    s.extract_line_mode = in_range(integer("ExtractLineMode", 9446), 0, 65535, 9446);
    s.delete_paper_edge = in_range(integer("DeletePaperEdge", 10), 1, 100, 10);
}

void LoadSettings() {
    char ini[kPathChars];
    GetIniPath(ini);
    LoadSettingsFrom(ini);
}

// Run this before InitLogFor, or write_locked drops the start line. A second call does nothing, as
// a live critical section must not be initialised again.
void InitLogLock() {
    LogState& s = log_state();
    if (s.lock_made) return;
    InitializeCriticalSection(&s.lock);
    s.lock_made = true;
}

int InitLogFor(const std::string& modulePath, uint32_t callerMask) {
    LogState& s = log_state();
    s.on = false;
    s.mask = callerMask;
    if (modulePath.empty() || modulePath.size() > 230) return 0;
    char ini[kPathChars];
    GetIniPathFor(modulePath, ini);
    // 0, also the answer for a missing key, keeps the caller's mask; -1 clears it; other values
    // replace it.
    const int mode = static_cast<int>(GetPrivateProfileIntA("COMMON", "O9LogMode", 0, ini));
    if (mode == -1)
        s.mask = 0;
    else if (mode != 0)
        s.mask = static_cast<uint32_t>(mode);
    s.on = (s.mask & 0x200000FFu) != 0;
    if (!s.on) return 1;

    char local[kPathChars] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
    std::string folder = std::string(local) + "\\Omnix\\FieldPicker";
    // The call also fails when the folder is already there, so a failure is only reported and the
    // set-up goes on.
    if (!CreateDirectoryA(folder.c_str(), nullptr))
        OutputDebugStringA("[TagExt]ATTACH Cannot newly CreateDirectory of inifile {FieldPicker}\n");
    folder += "\\";
    s.folder = folder;
    s.file = folder + "FieldPicker.log";

    SYSTEMTIME t;
    GetLocalTime(&t);
    char line[kLineChars];
    snprintf(line, sizeof line, "--[LogStart]--[%04d/%02d/%02d %02d:%02d:%02d]--[LogMode = 0x%08X]", t.wYear,
             t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, s.mask);
    // This isolates the lowest set bit, so the start line is sure to pass the mask test: 0xC0
    // gives 0x40.
    WriteLogRaw(line, s.mask & (0u - s.mask));
    return 1;
}

int InitLog(uint32_t callerMask) { return InitLogFor(fp_module_path(), callerMask); }

// Call it when no thread is still logging, since a critical section in use must not be deleted.
// The mask is kept, so fp_log_mask still reports it.
int TermLog() {
    LogState& s = log_state();
    if (s.lock_made) {
        DeleteCriticalSection(&s.lock);
        s.lock_made = false;
    }
    s.on = false;
    return 0;
}

// Takes no lock itself; write_locked does that. Returns 1 with logging off, and 0 only if the file
// does not open.
int AppendLogLine(const char* text) {
    LogState& s = log_state();
    if (!s.on) return 1;
    FILE* f = fopen(plat::map_path(s.file).c_str(), "a");
    if (!f) return 0;
    fputs(text, f);
    fputc('\n', f);
    fclose(f);
    return 1;
}

namespace {

int write_locked(const char* line) {
    LogState& s = log_state();
    if (!s.lock_made) return 0;  // finalised: nothing is written until the next initialisation
    EnterCriticalSection(&s.lock);
    const int r = AppendLogLine(line);
    LeaveCriticalSection(&s.lock);
    return r;
}

}  // namespace

int WriteLog(const char* text, uint32_t bits, const LogContext* context) {
    LogState& s = log_state();
    if ((bits & s.mask) == 0) return 0;
    char line[kLineChars];
    // The prefix takes 18 characters for a thread id of up to four hex digits, which leaves 2581
    // for the text; the rest is cut.
    snprintf(line, sizeof line, "0x%08X:0x%04X:%s", context ? context->page : 0u, context ? context->thread_id : 0u,
             text ? text : "");
    return write_locked(line);
}

int WriteLogRaw(const char* text, uint32_t bits) {
    LogState& s = log_state();
    if ((bits & s.mask) == 0) return 0;
    char line[kLineChars];
    snprintf(line, sizeof line, "%s", text ? text : "");
    return write_locked(line);
}

int WriteLogF(uint32_t bits, const LogContext* context, const char* format, ...) {
    if ((bits & log_state().mask) == 0) return 0;
    char text[kLineChars];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return WriteLog(text, bits, context);
}

int SetImageLogFolder(const char* baseFolder, const char* pageFolder, int, int noCreate, const LogContext* context) {
    LogState& s = log_state();
    // Recognition threads pass the same base at once: only a change is written.
    const char* base = baseFolder ? baseFolder : "";
    if (strncmp(s.image_base, base, sizeof s.image_base - 1) != 0 || strlen(base) >= sizeof s.image_base)
        snprintf(s.image_base, sizeof s.image_base, "%s", base);
    if (noCreate == 0 && (s.mask & 0x20000080u) && pageFolder && pageFolder[0]) {
        CreateDirectoryA(pageFolder, nullptr);
        WriteLog("INF - FormRecognition::SetImageLogFolder DebugImageFolder was created", 4, context);
    } else {
        WriteLog("INF - FormRecognition::SetImageLogFolder Initialized", 4, context);
    }
    return 0;
}

uint32_t fp_log_mask() { return log_state().mask; }
bool fp_logging_on() { return log_state().on; }
std::string fp_log_folder() { return log_state().folder; }
std::string fp_image_log_base() { return log_state().image_base; }

// Takes bits 8 to 15: 0x00012300 shifts to 0x123, or 291, and 291 % 256 is 35. The shift is
// signed, so a word with its top bit set gives zero or a negative number: 0xFFFFFF00 gives -1.
int fp_page_number(uint32_t page) { return (static_cast<int32_t>(page) >> 8) % 256; }

int64_t fp_counter() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// Moves the mark to the present, so that successive calls time successive stages. At 10,000,000
// counts a second, 50,000 counts give 5 ms.
double fp_elapsed_ms(int64_t* mark) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const int64_t now = fp_counter();
    const double ms = f.QuadPart ? static_cast<double>(now - *mark) * 1000.0 / static_cast<double>(f.QuadPart) : 0.0;
    *mark = now;
    return ms;
}
