// The section profiler: named sections timed with the performance counter, totals written
// as a CSV file. Off by default; the engine parameter EnableProfile switches it.
#pragma once

#include <stdint.h>

struct ocr_section_record {
    const char* name;
    uint64_t runs;
    uint64_t ticks;
};

void ocr_profile_enable(int on);
void ocr_profile_create();
void ocr_profile_destroy();
bool ocr_profile_enabled();
void ocr_profile_begin(const char* name);
void ocr_profile_end(const char* name);
// Closes the section without recording it.
void ocr_profile_cancel(const char* name);
// Empties the table.
void ocr_profile_reset();
void ocr_profile_write_csv(const char* path);
// Adds the amount to the start of every open section of the calling thread.
void ocr_profile_shift_open(uint64_t ticks);
int64_t ocr_profile_total_us(const ocr_section_record* record);
int64_t ocr_profile_mean_us(const ocr_section_record* record);
// Per name; 0 for an unknown one.
int64_t ocr_profile_section_total_us(const char* name);
uint64_t ocr_profile_section_count(const char* name);
int64_t ocr_profile_section_mean_us(const char* name);
