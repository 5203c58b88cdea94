// Internals of the form recognition library: settings and log, DIB accessors and the
// image log, component labelling, edge block maps, segment and ruled-line extraction.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "FieldPicker.h"
#include "win32/types.h"

// ---- settings and log -------------------------------------------------------------------

struct FieldPickerSettings {
    double form_certainty_slice = 0.004;
    double add_form_certainty_slice = 0.14;
    double velq_slice_rate = 0.5;
    double paper_size_margin_pc = 0.0;
    double form_certainty_ok_slice = 0.06;
    double add_form_certainty_ok_slice = 0.14;
    double pre_certainty_skip_rate = 0.75;
    int max_long_line = 30;
    int add_max_long_line = 30;
    int max_candidate_no = 7;
    int last_form_id_enable = 1;
    int fast_mode_enable = 0;
    int min_lines_slice = 32;
    int max_registration_forms = 256;
    int extract_line_mode = 9446;
    int delete_paper_edge = 10;
};

// Process-wide, written by LoadSettings.
FieldPickerSettings& fp_settings();

// Windows spelling of this library's own file, empty when unavailable.
std::string fp_module_path();

// Settings path for a module path: its folder and "FieldPicker.ini"; empty when the module
// path is empty or longer than 230 characters. out holds 260 characters.
void GetIniPathFor(const std::string& modulePath, char* out);
void GetIniPath(char* out);
// Reads every key but "O9LogMode" from the ini path (empty: all defaults).
void LoadSettingsFrom(const char* iniPath);
void LoadSettings();
// Text to double by C-locale rules, whatever the process locale: leading blanks, an
// optional sign, the longest number prefix; no number gives 0.0.
double fp_parse_real(const char* text);

void InitLogLock();
// Sets the log state from the caller's mask and the settings beside modulePath.
int InitLogFor(const std::string& modulePath, uint32_t callerMask);
int InitLog(uint32_t callerMask);
int TermLog();
int WriteLog(const char* text, uint32_t bits, const LogContext* context);
int WriteLogRaw(const char* text, uint32_t bits);
int AppendLogLine(const char* text);
int SetImageLogFolder(const char* baseFolder, const char* pageFolder, int unused, int noCreate,
                      const LogContext* context);
// printf-style WriteLog (the line is cut at 2599 characters).
int WriteLogF(uint32_t bits, const LogContext* context, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

uint32_t fp_log_mask();
bool fp_logging_on();
// Windows spelling of the log folder, with the trailing backslash ("" before InitLog).
std::string fp_log_folder();
std::string fp_image_log_base();
// Page number of a handle: (page >> 8) % 256 in signed 32-bit arithmetic.
int fp_page_number(uint32_t page);
// Milliseconds of the performance counter since *mark; moves the mark on.
double fp_elapsed_ms(int64_t* mark);
int64_t fp_counter();

// ---- DIB access and the image log ---------------------------------------------------------

int DibRowBytes(const BITMAPINFOHEADER* h);
int DibPaletteCount(const BITMAPINFOHEADER* h);
int DibImageSize(const BITMAPINFOHEADER* h);
int DibTotalSize(const BITMAPINFOHEADER* h);
uint8_t* DibBits(const BITMAPINFOHEADER* dib);
uint8_t* DibRow(const BITMAPINFOHEADER* dib, int y);
uint32_t DibGetPixel(const BITMAPINFOHEADER* dib, int x, int y);
uint32_t DibGetColor(const BITMAPINFOHEADER* dib, int x, int y);

int WriteImageLogPgm(const char* name, const uint8_t* bytes, int width, int height, int stride,
                     const LogContext* context);
int WriteImageLogPpm(const char* name, const uint8_t* buffer, int width, int height, const LogContext* context);
// Opens a CSV file of the page's image log for appending (mask bit 0x80) and logs it.
FILE* OpenImageLogCsv(const char* name, const LogContext* context);

// Drawing buffer: 3 bytes a pixel (blue, green, red), rows top to bottom padded to 4 bytes.
struct DrawBuffer {
    int width = 0, height = 0, stride = 0;
    uint8_t* data = nullptr;
    DrawBuffer() = default;
    DrawBuffer(const DrawBuffer&) = delete;
    DrawBuffer& operator=(const DrawBuffer&) = delete;
    ~DrawBuffer();
    bool make(int w, int h);  // zeroed; false when out of memory
    // Copy of a 24-bit DIB, rows top to bottom, width rounded up to 4 pixels (black).
    bool copy_page(const BITMAPINFOHEADER* dib);
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = data + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
};

// ---- labelling ------------------------------------------------------------------------------

struct ComponentBox {
    int16_t label;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int16_t reserved1;
    int32_t reserved2;
};
static_assert(sizeof(ComponentBox) == 16, "ComponentBox is 16 bytes");
static_assert(offsetof(ComponentBox, bottom) == 8 && offsetof(ComponentBox, reserved2) == 12,
              "ComponentBox offsets");

int LabelComponents(ComponentBox** out, uint16_t* count, const uint8_t* image, uint16_t width, uint16_t height,
                    int rowBytes, int mode);

// ---- lines ---------------------------------------------------------------------------------

struct RuledLine {
    int32_t state;
    int32_t aux;
    uint8_t reserved1[24];
    double x1, y1, x2, y2;
    double length;
    double red, green, blue;
    int32_t count;
    uint8_t reserved2[4];
};
static_assert(sizeof(RuledLine) == 104, "RuledLine is 104 bytes");
static_assert(offsetof(RuledLine, x1) == 32 && offsetof(RuledLine, length) == 64 &&
                  offsetof(RuledLine, red) == 72 && offsetof(RuledLine, blue) == 88 &&
                  offsetof(RuledLine, count) == 96,
              "RuledLine offsets");

constexpr double kPi = 3.141592;
constexpr double kHalfPi = 1.570796;

// The edge block maps of one page (owned by the caller of BuildEdgeBlockMaps).
struct EdgeBlockMaps {
    int W = 0, H = 0;
    int B = 0, S = 0;
    int hCells = 0;  // ceil(W / S)
    int vBands = 0;  // ceil(H / 16)
    uint8_t* binary = nullptr;  // W x H
    uint8_t* hmap = nullptr;    // hCells x H
    uint8_t* vmap = nullptr;    // W x vBands
    void release();
};

// Fill ratio of the mode's 4-bit field.
double fp_fill_ratio(unsigned field);
// The 256-bin threshold: last bin whose running total stays below 0.8 of the pixels.
int fp_power_threshold(const int* histogram, long long pixels);
int DilateByElement(const uint8_t* src, int width, int height, const uint8_t* element, int ew, int eh, int ax, int ay,
                    uint8_t* dst);
int ErodeByElement(const uint8_t* src, int width, int height, const uint8_t* element, int ew, int eh, int ax, int ay,
                   uint8_t* dst);
int ClearEdgeBandsH(uint8_t* map, int cells, int rows, int n);
int MarkEdgeBandsH(uint8_t* map, int cells, int rows, int n);
int ClearEdgeBandsV(uint8_t* map, int cells, int rows, int n);
int MarkEdgeBandsV(uint8_t* map, int cells, int rows, int n);
int DilateBlocksH(uint8_t* map, int cells, int rows);
int ErodeBlocksH(uint8_t* map, int cells, int rows);
// Peak-and-spread of one projection: the set cells are the rows (or columns) of `set`.
void fp_spread(const int* count, int n, const uint8_t* seeds, uint8_t* set);
// Tall-run removal of the horizontal block map.
void fp_remove_tall_runs(uint8_t* map, int cells, int rows);
int WriteHistogramCsv(const char* name, const int* values, int n, int threshold, int level, const LogContext* ctx);

// Threshold, closing (the direction map is completed in place), projections and filters.
// The page (may be null) is only drawn on for the image log. 0 or 34.
int BuildEdgeBlockMaps(const double* power, double* direction, int W, int H, unsigned mode, int band,
                       const BITMAPINFOHEADER* page, const LogContext* ctx, EdgeBlockMaps* maps);

int HasHorizontalEdgeInColumn(int W, int column, int firstRow, int lastRow, const uint8_t* binary,
                              const double* direction);
int HasVerticalEdgeInRow(int W, int row, int firstColumn, int lastColumn, const uint8_t* binary,
                         const double* direction);
int WriteLineListCsv(const char* name, const RuledLine* dh, int ndh, const RuledLine* dv, int ndv,
                     const RuledLine* lh, int nlh, const RuledLine* lv, int nlv, int dpi, int level,
                     const LogContext* ctx);

int ExtractSegmentsByProjection_hv(const double* power, double* direction, int W, int H, RuledLine** dividedH,
                                   int* ndh, RuledLine** dividedV, int* ndv, RuledLine** longH, int* nlh,
                                   RuledLine** longV, int* nlv, int scale, const BITMAPINFOHEADER* page,
                                   const LogContext* ctx, unsigned mode, int band);

// Scale factor of a resolution in pixels per metre.
int fp_scale_factor(LONG ppm);
BITMAPINFOHEADER* ReduceByDarkest(const BITMAPINFOHEADER* page, int n, int w);
// Edge maps of a 24-bit DIB (rows top-down through DibRow); last row and column 0.
void fp_edge_maps(const BITMAPINFOHEADER* page, double* power, double* direction, double extremes[4],
                  double* sqrtMs, double* atanMs);
// The strong-edge copy onto the darker neighbour; reads src maps, writes dst maps.
void fp_copy_strong_edges(const double* power, const double* direction, int W, int H, double* outPower,
                          double* outDirection);

int RuledLineExtract_Projected_hv(const BITMAPINFOHEADER* page, RuledLine** dividedH, int* ndh,
                                  RuledLine** dividedV, int* ndv, RuledLine** longH, int* nlh, RuledLine** longV,
                                  int* nlv, const LogContext* ctx, unsigned mode, int band);

// Steps of segment extraction, in their order.
using Lines = std::vector<RuledLine>;
RuledLine make_line(double x1, double y1, double x2, double y2, double length);
void fp_runs_h(const ComponentBox* hb, int nh, int B, int S, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page, unsigned mode, Lines& h);
void fp_runs_v(const ComponentBox* vb, int nv, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page, unsigned mode, Lines& v);
void fp_extend(Lines& h, Lines& v, int W, int H, const uint8_t* bin, const double* direction,
               const BITMAPINFOHEADER* page);
void fp_drop_short(Lines& h, Lines& v);
void fp_snap(Lines& h, Lines& v, int W, int H);
void fp_merge(Lines& lines, bool horizontal);
void fp_frame_and_sort(Lines& h, Lines& v, int W, int H, unsigned mode);
void fp_divide(const Lines& h, const Lines& v, Lines& dh, Lines& dv);
