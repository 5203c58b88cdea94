// The first engine's front door: the settings exports, whose values the second engine reads,
// the page values, parameter block and switches of the current run, and the debug hooks.
#include <string.h>

#include <mutex>

#include "O9iptablecore.h"
#include "formrecords.h"
#include "formsettings.h"
#include "tablesettings.h"
#include "sheetcore/keptblocks.h"

// Library-wide settings, read and written in this file under settings_lock(). They hold what the
// last setter on any thread stored and serve a thread that has not set the field itself.
int32_t thread_count = 0;
int32_t max_label = 0;
int32_t extract_params[9] = {5, -1, 10, 12, 20, 100, 8, 10, 10};

// A run's page values, parameter block and switches are its own, on its thread: runs on
// several threads do not share them.
thread_local int32_t page_dpi = 0;
// Width and height after the grey reduction but before the stretch.
thread_local int32_t page_width = 0;
thread_local int32_t page_height = 0;
// The stretch factor f of the run, not the grey factor; TableMain1 stores it once s_stretchimg has
// succeeded.
thread_local int32_t page_reduction = 0;

thread_local int32_t work_width = 0;
thread_local int32_t work_height = 0;
thread_local int32_t gap_unit = 0;
thread_local int32_t join_tolerance = 0;

thread_local int32_t yoko_dash_max_w, yoko_dash_min_w, yoko_dash_max_h, yoko_dash_min_h, yoko_gap_max, yoko_gap_min,
    yoko_y_tol, yoko_min_dashes, prior_line_min_h;
thread_local int32_t tate_dash_max_w, tate_dash_min_w, tate_dash_max_h, tate_dash_min_h, tate_gap_max, tate_gap_min,
    tate_x_tol, tate_min_dashes, prior_line_min_v;
thread_local int32_t yoko_tensen_margin, tate_tensen_margin, gap_factor, ratio_tenths;
thread_local float ratio_fraction;

thread_local int32_t keep_diagonal_lines, frame_lines_switch, use_page_reduction, table_switch_a, dot_label_max_w,
    dot_label_max_h, extend_limit;

// The block is thread_local and zero on a new thread, so this has to run on the thread that
// processes the page, before any step reads a value.
void set_table_params() {
    yoko_dash_max_w = 20;
    yoko_dash_min_w = 2;
    yoko_dash_max_h = 6;
    yoko_dash_min_h = 1;
    yoko_gap_max = 20;
    yoko_gap_min = 1;
    yoko_y_tol = 3;
    yoko_min_dashes = 15;
    prior_line_min_h = 20;
    tate_dash_max_w = 6;
    tate_dash_min_w = 1;
    tate_dash_max_h = 14;
    tate_dash_min_h = 2;
    tate_gap_max = 33;
    tate_gap_min = 1;
    tate_x_tol = 2;
    tate_min_dashes = 5;
    prior_line_min_v = 20;
    yoko_tensen_margin = 0;
    tate_tensen_margin = 0;
    gap_factor = 5;
    ratio_tenths = 7;
    ratio_fraction = 0.7f;
}

void set_table_switches() {
    keep_diagonal_lines = 1;
    frame_lines_switch = 1;
    use_page_reduction = 1;
    table_switch_a = 1;
    dot_label_max_w = 1;
    dot_label_max_h = 1;
    extend_limit = 20;
}

namespace {

// Not recursive: code that holds it must not call table_settings_take() or one of the setters.
std::mutex& settings_lock() {
    static std::mutex m;
    return m;
}

// What the calling thread set itself, field by field.
struct OwnSettings {
    // The flags tell a stored 0 from a field never set. The nine parameters share one flag because
    // they are only set together.
    bool threadsSet = false, maxLabelSet = false, paramsSet = false;
    int32_t threads = 0, maxLabel = 0;
    int32_t params[9] = {};
};
thread_local OwnSettings own_settings;
// Points at the settings_ member of the innermost live TableCallSettings on this thread, or is
// null outside such a scope.
thread_local const TableSettings* call_settings = nullptr;

}  // namespace

// Takes all fields under one lock, each from the thread's own value if set. If thread A sets a
// label limit of 500 and B then sets 300, A reads 500, while B and a thread that set nothing read
// 300.
TableSettings table_settings_take() {
    TableSettings s;
    std::lock_guard<std::mutex> g(settings_lock());
    const OwnSettings& own = own_settings;
    s.threads = own.threadsSet ? own.threads : thread_count;
    s.maxLabel = own.maxLabelSet ? own.maxLabel : max_label;
    memcpy(s.params, own.paramsSet ? own.params : extract_params, sizeof s.params);
    s.threadsHeld = true;
    return s;
}

// Inside a TableCallSettings scope the answer stays fixed, even if a setter is called meanwhile.
TableSettings table_settings() { return call_settings ? *call_settings : table_settings_take(); }

// Remembering the outer scope's pointer lets scopes nest. They must end in reverse order and on
// the thread that opened them, or call_settings is left pointing at the wrong object.
TableCallSettings::TableCallSettings(const TableSettings& settings) : settings_(settings), previous_(call_settings) {
    call_settings = &settings_;
}

TableCallSettings::~TableCallSettings() { call_settings = previous_; }

// The library-wide values and the calling thread's own ones go back to the load state.
void reset_table_settings() {
    // Repeats the initializer of extract_params; the two must be changed together.
    static const int32_t kDefaultParams[9] = {5, -1, 10, 12, 20, 100, 8, 10, 10};
    std::lock_guard<std::mutex> g(settings_lock());
    thread_count = 0;
    max_label = 0;
    for (int i = 0; i < 9; ++i) extract_params[i] = kDefaultParams[i];
    page_dpi = page_width = page_height = page_reduction = 0;
    // Only the calling thread's values are cleared: another thread that used a setter keeps its
    // own, and a live TableCallSettings still answers with its settings.
    own_settings = OwnSettings{};
    release_kept_blocks();
}

// Stores 0 to 8, with 1 raised to 2.
TABLECORE_EXPORT int WINAPI SetTableEnableThread(int n) {
    int stored = n;
    if (n < 0)
        stored = 0;
    else if (n > 8)
        stored = 8;
    else if (n == 1)
        stored = 2;
    std::lock_guard<std::mutex> g(settings_lock());
    thread_count = stored;
    own_settings.threads = stored;
    own_settings.threadsSet = true;
    // The answer differs from the stored value only for 1: SetTableEnableThread(1) stores 2 and
    // returns 1, while 12 stores and returns 8 and -3 stores and returns 0.
    return (n < 0 || n > 8) ? stored : n;
}

// The nine values are stored as given, without a range check, for the library and for this thread.
TABLECORE_EXPORT int WINAPI SetTableExtractParam(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                                                 int p9) {
    const int values[9] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
    std::lock_guard<std::mutex> g(settings_lock());
    for (int i = 0; i < 9; ++i) extract_params[i] = own_settings.params[i] = values[i];
    own_settings.paramsSet = true;
    return 0;
}

TABLECORE_EXPORT int WINAPI SetTableMaxLabel(int n) {
    std::lock_guard<std::mutex> g(settings_lock());
    max_label = own_settings.maxLabel = n < 0 ? 0 : n;
    own_settings.maxLabelSet = true;
    return 0;
}

TABLECORE_EXPORT void WINAPI Tablecore_debug_init(void) {}
TABLECORE_EXPORT void WINAPI Tablecore_debug_set(int) {}
TABLECORE_EXPORT void WINAPI Tablecore_debug_end(void) {}
