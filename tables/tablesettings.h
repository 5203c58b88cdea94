// Values of O9iptablecore that both engines share: the settings stored by the settings
// exports (library-wide, read by the second engine) and the page values of the current run
// (written by the first engine's runs and by the second engine before its old extraction),
// which are the calling thread's own, so that runs on several threads may be active at once.
//
// The settings are stored under a lock, for the library and for the calling thread: a
// thread's own last setting wins over the library's for the calls it makes, so that callers
// on several threads, each setting what its next call needs, do not change each other's
// calls. An entry of the second engine takes them once, at its start, and its call carries
// that copy to every step and worker; nothing reads the stored values in the middle of a call.
#pragma once

#include <stdint.h>

#include "thread_state.h"

// The stored values (what the settings exports stored last on any thread). Read and written
// under the settings lock, except by single-threaded tests.
// SetTableEnableThread: 0, or 2 to 8 participants of a threaded step.
extern int32_t thread_count;
// SetTableMaxLabel: the label limit of the label maps; 0 means none.
extern int32_t max_label;
// SetTableExtractParam: p1 .. p9 at indexes 0 .. 8.
extern int32_t extract_params[9];

// The settings one call works with.
struct TableSettings {
    int32_t threads;    // as thread_count
    int32_t maxLabel;   // as max_label
    int32_t params[9];  // as extract_params
    // Whether the call may start worker threads: it holds a reference on the threads
    // binding (or, outside an entry's call, whenever the binding is there).
    bool threadsHeld;
};

// Taken under the settings lock: the calling thread's own settings where it made any, else
// the library's; threadsHeld is true.
TableSettings table_settings_take();
// The settings of the call running on this thread (installed by TableCallSettings); outside
// a call, a copy taken now.
TableSettings table_settings();

// Carries a call's settings for its length on the calling thread (and, given to a worker,
// on the worker); the previous ones are back when it ends.
class TableCallSettings {
public:
    explicit TableCallSettings(const TableSettings& settings);
    ~TableCallSettings();
    TableCallSettings(const TableCallSettings&) = delete;
    TableCallSettings& operator=(const TableCallSettings&) = delete;
    const TableSettings& settings() const { return settings_; }

private:
    TableSettings settings_;
    const TableSettings* previous_;
};

// Puts the settings back to the values the library loads with and clears the page values,
// as a fresh load of the library would have them (for a host, or a test program, that reuses
// one process), and frees the calling thread's kept work blocks of TableMain1.
void reset_table_settings();

// Page values of the run on this thread.
TABLE_THREAD_STATE int32_t page_dpi;
TABLE_THREAD_STATE int32_t page_width;
TABLE_THREAD_STATE int32_t page_height;
TABLE_THREAD_STATE int32_t page_reduction;
