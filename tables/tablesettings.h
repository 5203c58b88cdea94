// Library-wide values of O9iptablecore that both engines share: the settings stored by the
// settings exports (read by the second engine at every use) and the page values of the
// current run (written by the first engine's runs and by the second engine before its old
// extraction). They are process-wide and read without a lock: callers set the settings
// before extraction starts, and only one run that uses the page values may be active at a
// time.
#pragma once

#include <stdint.h>

// SetTableEnableThread: 0, or 2 to 8 participants of a threaded step.
extern int32_t thread_count;
// SetTableMaxLabel: the label limit of the label maps; 0 means none.
extern int32_t max_label;
// SetTableExtractParam: p1 .. p9 at indexes 0 .. 8.
extern int32_t extract_params[9];

// Puts the settings back to the values the library loads with and clears the page values,
// as a fresh load of the library would have them (for a host, or a test program, that reuses
// one process).
void reset_table_settings();

// Page values.
extern int32_t page_dpi;
extern int32_t page_width;
extern int32_t page_height;
extern int32_t page_reduction;
