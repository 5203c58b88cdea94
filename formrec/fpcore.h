// Internals of the form recognition library: settings and log, DIB accessors and the
// image log, component labelling, edge block maps, segment and ruled-line extraction.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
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
// Edge maps of a 24-bit DIB (rows top-down through DibRow); last row and column 0. False
// when its row buffers cannot be allocated.
bool fp_edge_maps(const BITMAPINFOHEADER* page, double* power, double* direction, double extremes[4],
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

// ---- allocation and write seams -----------------------------------------------------------

// Every allocation of the library goes through these, so that tests can make one fail.
void* fp_malloc(size_t bytes);
void* fp_calloc(size_t count, size_t size);
// Test hooks: the n-th allocation (or file write) from now fails, 1 being the next; 0
// turns the failure off. The counters say how many calls were made since the last set.
void fp_fail_allocation_at(long n);
long fp_allocation_calls();
void fp_fail_write_at(long n);
long fp_write_calls();
// True when this write is the one set to fail (counts the write).
bool fp_write_fails();
// fwrite of the whole buffer through the write hook.
bool fp_write_all(FILE* f, const void* data, size_t bytes);

// ---- form dictionary ----------------------------------------------------------------------

struct HashCell {
    int32_t count;
    int32_t* forms;  // count form indexes, null when count is 0
};

struct PairHashTable {
    int32_t dim_x;  // columns
    int32_t dim_y;  // rows
    HashCell* cells;  // dim_x * dim_y, row-major
};

struct FormInfo {
    int32_t form_id;
    int32_t count;
    int32_t width;   // pixels at 300 dpi
    int32_t height;
    int32_t line_count;
    RuledLine* lines;  // divided lines, by y1
    int32_t long_line_count;
    int32_t long_h_count;
    int32_t long_v_count;
    RuledLine* long_lines;  // long horizontal lines, then long vertical lines
    char uuid[100];
};

struct FormDictionary {
    int32_t form_id_num;
    FormInfo* form_id_info;
    PairHashTable hash_h;
    PairHashTable hash_v;
};

constexpr int kHashDim = 501;

// What a change replaced, kept so that the change can be taken back (after a failed write
// of the file, say). Committing releases the replaced blocks; undoing puts them back and
// releases the new ones.
struct DictionaryUndo {
    struct Cell {
        HashCell* cell;
        HashCell old;
    };
    bool active = false;
    int32_t old_form_id_num = 0;
    FormInfo* old_forms = nullptr;  // the array the change replaced
    std::vector<Cell> cells;
    // Line arrays the change dropped; released on commit.
    std::vector<RuledLine*> dropped;
    // Blocks the change made that an undo releases.
    std::vector<void*> made;
};
void CommitDictionaryChange(DictionaryUndo* undo);
void UndoDictionaryChange(FormDictionary* dictionary, DictionaryUndo* undo);

int CreateDictionary(FormDictionary* dictionary, int unused, const LogContext* context);
int ReadDictionary(const char* path, FormDictionary* dictionary, const LogContext* context);
int WriteDictionary(const char* path, FormDictionary* dictionary, const LogContext* context);
void FreeDictionary(FormDictionary* dictionary, const LogContext* context);
// With an undo record the change is kept open: the caller commits or undoes it. Without
// one it is committed at once.
int DeleteFormDictionaryData(int index, FormDictionary* dictionary, const LogContext* context,
                             DictionaryUndo* undo = nullptr);

// ---- training ------------------------------------------------------------------------------

// 250 * log10(ratio) truncated and clamped to -250..250; -250 when the logarithm is not a
// finite number.
int fp_hash_key(double ratio);
int TrainByRuledLine(const BITMAPINFOHEADER* page, int formId, int* wantedIndex, const char* uuid,
                     FormDictionary* dictionary, const LogContext* context, int* reason, int minLinesSlice,
                     unsigned extractLineMode, int deletePaperEdge, DictionaryUndo* undo = nullptr);
// The extraction lists of one page.
struct PageLines {
    const RuledLine* dh;
    int ndh;
    const RuledLine* dv;
    int ndv;
    const RuledLine* lh;
    int nlh;
    const RuledLine* lv;
    int nlv;
};
// Training from extracted lines: the steps after the extraction, for a page of the
// resolution (pixels per metre) and size.
int fp_train_lines(const PageLines& lines, LONG ppm, int pageWidth, int pageHeight, int formId, int* wantedIndex,
                   const char* uuid, FormDictionary* dictionary, const LogContext* context, int* reason,
                   int minLinesSlice, DictionaryUndo* undo = nullptr);

// ---- line correspondence -------------------------------------------------------------------

struct LinePair {
    int32_t reserved;
    int32_t dict_index;  // into the form's lines
    int32_t page_index;  // into the page's lines
};
static_assert(sizeof(LinePair) == 12, "LinePair is 12 bytes");

// Reference entry of one long line.
struct ReferenceEntry {
    int32_t length;
    int32_t index;
};

// Pairs the page lines with the form's lines through the best alignment of one reference
// line of each side (direction 1 horizontal, 2 vertical). Mode bit 4 selects the coarse
// grid. *pairs (fp_malloc, the caller frees) and *count are set on 0; 34 when out of memory.
int Correspond_lines_HV(int formLineCount, const RuledLine* formLines, int formLongCount, const RuledLine* formLong,
                        int pageLineCount, const RuledLine* pageLines, int pageLongCount, const RuledLine* pageLong,
                        int direction, int mode, int referenceLimit, double lowestRate, LinePair** pairs, int* count,
                        const LogContext* context = nullptr);
// The same with the relative coordinates computed once per reference line.
int Correspond_lines_HVEX(int formLineCount, const RuledLine* formLines, int formLongCount, const RuledLine* formLong,
                          int pageLineCount, const RuledLine* pageLines, int pageLongCount, const RuledLine* pageLong,
                          int direction, int mode, int referenceLimit, double lowestRate, LinePair** pairs,
                          int* count, const LogContext* context = nullptr);
// Relative coordinates of every line under each of the first refCount sorted references:
// six tables of refCount x lineCount ints (u, v, x1, y1, x2, y2; x2 and y2 from the far
// end) and the bounds of u and v per reference, which the caller zeroes.
void NormalizeLinesByReference(int refCount, const RuledLine* longLines, const ReferenceEntry* refs, int lineCount,
                               const RuledLine* lines, int* u, int* v, int* x1, int* y1, int* x2, int* y2, int* maxU,
                               int* maxV, int* minU, int* minV);
// Sorted reference entries of a side and the number of its long lines of the direction.
int fp_reference_entries(const RuledLine* longLines, int count, int direction, std::vector<ReferenceEntry>& out);
// Grid coordinate of a value relative to an origin: trunc((value - origin) * scale / length),
// held in the int range.
int fp_relative(int value, int origin, double scale, int length);
// A line coordinate as an int (truncated, held in the int range, NaN as 0).
int fp_coord(double value);

// ---- form recognition ------------------------------------------------------------------------

struct FormScore {
    int32_t number;
    int32_t form_id;
    double f_value;
    double precount;
};
static_assert(sizeof(FormScore) == 24, "FormScore is 24 bytes");

struct FormMatch {
    int32_t form_id;
    double certainty;
    char uuid[104];
};
static_assert(offsetof(FormMatch, certainty) == 8 && offsetof(FormMatch, uuid) == 16, "FormMatch offsets");

int CountHashMatches(const RuledLine* longH, int nh, const RuledLine* longV, int nv, const FormDictionary* dictionary,
                     int* votes);
// Paper-size bounds of a page: false when the filter is off for this margin.
bool fp_paper_bounds(double marginPc, LONG ppm, int width, int height, int* wd, int* wu, int* hd, int* hu);

int FormRecognition(const BITMAPINFOHEADER* image, const FormDictionary* dictionary, int resultCount,
                    FormMatch* results, double paperSizeMarginPC, const LogContext* context, double okSlice,
                    int candidateLimit, int lastFormSwitch, int mode, int minLongLines, int* judge, int lineMode,
                    int referenceLimit, double thinRate, int paperEdge, double skipRate);
// The steps after the line extraction, for a page of the resolution and size; the page
// bitmap (may be null) is only drawn on for the image log.
int fp_recognise_lines(const PageLines& lines, LONG ppm, int width, int height, const BITMAPINFOHEADER* image,
                       const FormDictionary* dictionary, int resultCount, FormMatch* results,
                       double paperSizeMarginPC, const LogContext* context, double okSlice, int candidateLimit,
                       int lastFormSwitch, int mode, int minLongLines, int* judge, int referenceLimit,
                       double thinRate, double skipRate);

// ---- engine and keyword dictionary ---------------------------------------------------------

struct KeywordEntry {
    int32_t index;
    char uuid[100];
    char16_t key[100];
    int32_t thumb;
    int32_t color_id;
    int32_t profile_no;
    char16_t profile_name[260];
    char16_t form_name[260];
};

// One parsed keyword line: the fields of "%[^,],%[^,],%d,%d,%d,%[^,],%[^,],%[^\n]" with the
// widths of the entry's fields. Parsing stops at the first field that does not match; the
// fields after it stay zero. An empty text field is read as empty.
void fp_parse_keyword_line(const std::u16string& line, KeywordEntry* entry);

class CExtractEngine {
public:
    // The log folder is found from the library's own file (empty when it has none).
    CExtractEngine();
    explicit CExtractEngine(const std::string& modulePath);
    ~CExtractEngine();
    CExtractEngine(const CExtractEngine&) = delete;
    CExtractEngine& operator=(const CExtractEngine&) = delete;

    int LoadKeywordDic(const char* path, const LogContext* context);
    int AddKeywordDic(const char* path, const TagInfo* tag, const LogContext* context);
    int AddFormKeyword(const TagInfo* tag, const LogContext* context);
    int ResumeFormKeyword(int index, const LogContext* context);
    int initialize(const LogContext* context);
    int FindFormIdByUuid(const char* uuid) const;
    int GetEntryCount() const { return count_; }
    int GetTagInfo(TagInfo* tag);
    int SetLanguage(int unused, int language);

    // The folder passed to V7kTagExt_Initialize; a trailing "\" is added.
    void SetDictionaryFolder(const char* folder);
    const std::string& dictionary_folder() const { return dictionary_folder_; }
    const std::string& log_folder() const { return log_folder_; }
    std::string keyword_path() const { return dictionary_folder_ + "extracttitle_keyword.dic"; }
    const KeywordEntry* entries() const { return entries_; }
    char* default_uuid() { return default_uuid_; }
    char16_t* default_profile_name() { return default_profile_name_; }
    char16_t* default_form_name() { return default_form_name_; }
    void ReleaseEntries();

private:
    // An entry array of fp_calloc, freed unless handed on with release().
    struct FreeBlock {
        void operator()(void* p) const { free(p); }
    };
    using EntryTable = std::unique_ptr<KeywordEntry, FreeBlock>;
    // Reads a file into a new entry array (nothing kept on failure): 0, 130 or 34.
    int read_entries(const std::string& path, EntryTable* out, int* count) const;
    // Writes lines to a temporary file beside path, loads it and, when that worked, puts it
    // in place of path and takes its entries.
    int replace_file(const std::string& path, const std::string& prefix, const std::vector<std::u16string>& lines,
                     bool* reloadFailed);

    KeywordEntry* entries_ = nullptr;
    int32_t count_ = 0;
    std::string log_folder_;
    std::string dictionary_folder_;
    char default_uuid_[100];
    char16_t default_profile_name_[24];
    char16_t default_form_name_[25];
};

// ---- the exports -------------------------------------------------------------------------

// The page as a packed bottom-up DIB in a movable global block (unlocked), or null for an
// image that cannot be converted. 1- and 8-bit pages become 24-bit BGR.
HGLOBAL ConvertDIB(const ImageRecord* page);

struct Thresholds {
    int sensitivity;     // 0..4
    double vth;          // certainty threshold
    double ok;           // OK threshold
    double band_top;     // scan mode: top of the doubtful band; add mode 0
    double thin_rate;
    int long_limit;
};
// The thresholds of a mode (1 scan, other add) and sensitivity (outside 0..4: 2). The add
// mode raises AddFormCertaintySlice to FormCertaintySlice when it is lower.
Thresholds fp_thresholds(int mode, int sensitivity);
// Judge, tag and result from the recognition's code and first entry (the steps after the
// recognition of V7kTagExt_GetTag).
int fp_judge_result(int recognition, const FormMatch& first, const Thresholds& t, bool scan, CExtractEngine* engine,
                    const FormDictionary* dictionary, int32_t* judge, TagInfo* tag, const LogContext* context);

// The exports' work (FieldPicker.cpp only forwards). Registration and deletion take the
// library's lock exclusively, recognition and SetLanguage shared.
int32_t fp_Initialize(LogContext* context, const char* dictionaryFolder);
int32_t fp_GetTag(ImageRecord* page, int32_t* judge, double* certainty, TagInfo* tag, LogContext* context,
                  int32_t mode, int32_t sensitivity);
int32_t fp_AddForm(ImageRecord* page, int32_t* reason, void* reserved, TagInfo* tag, LogContext* context);
int32_t fp_DeleteDicItem(int32_t* formIndex, LogContext* context);
int32_t fp_Finalize(LogContext* context);
int32_t fp_SetLanguage(int32_t unused, int32_t language);
// The library's form dictionary and engine, for tests (null outside Initialize..Finalize).
const FormDictionary* fp_form_dictionary();

