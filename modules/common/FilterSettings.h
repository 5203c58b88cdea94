// Settings, log folder and timing log of a clean-up filter. Each filter declares one
// FilterModule as a static object: its constructor runs when the filter's library is
// loaded and reads the settings once from the ini file beside the library (found by the
// library's own file name); they are read-only afterwards. The timing log "<log>" lies in
// "IPLog\" beside the library and is opened for each line.
#pragma once

#include <cstdint>
#include <string>

#include "ImageRecord.h"
#include "win32/types.h"

// One integer setting read at load.
struct FilterSettingKey {
    const char* section;
    const char* key;
    int32_t defaultValue;
    int32_t* target;  // receives the value; 0 when the module cannot find its own file
};

struct FilterModuleConfig {
    const char* moduleFile;  // e.g. "O9ipShadeClean.dll"
    const char* iniFile;     // e.g. "ShadeClean.ini"
    const char* logFile;     // e.g. "ShadeClean.log"
    const FilterSettingKey* keys;  // besides "COMMON"/"LogMode"
    int keyCount;
    int separatorLength;     // full-width hyphens of the level-1 separator line
    // Image-dump hook, called at log level 4 or more; null does nothing and answers 1.
    int (*dumpImage)(const ImageRecord* image, const char* name);
};

// Milliseconds as a 32-bit value: counter x 1000 / frequency, or the tick count when the
// frequency is 0 or the counter cannot be read.
DWORD GetTimeMs(LONGLONG frequency);

class FilterModule {
public:
    // Runs the load-time initialisation for the library this code is linked into.
    explicit FilterModule(const FilterModuleConfig& config);
    FilterModule(const FilterModuleConfig& config, const std::string& modulePath);  // a known file, for tools and tests
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    int32_t LogMode() const { return logMode_; }
    const std::string& LogFolder() const { return logFolder_; }  // Windows spelling, ends in '\'
    LONGLONG Frequency() const { return frequency_; }
    // The settings file's full path, kept for filters that read settings per call; empty
    // when the module cannot find its own file.
    const std::string& IniPath() const { return iniPath_; }

    DWORD GetTimeMs() const { return ::GetTimeMs(frequency_); }
    // Appends one timing line; 1, or 0 when the log file cannot be opened. Tags "[TIME_S1]"
    // .. "[TIME_S3]" start a step of level 1..3, "[TIME_E1]" .. "[TIME_E3]" end one.
    int WriteTimeLog(const char* tag, const char* sourceFile, int line, const char* message);
    // The line only at log level 3 or more (what every caller does); 1 when written.
    int TimeLine(const char* tag, const char* sourceFile, int line, const char* message) {
        return logMode_ >= 3 ? WriteTimeLog(tag, sourceFile, line, message) : 0;
    }
    // The dump hook at log level 4 or more; 1 otherwise.
    int DumpImage(const ImageRecord* image, const char* name) const;
    // Whether DumpImage reaches a hook (images made only for it can be left out otherwise).
    bool DumpsImages() const { return logMode_ >= 4 && config_.dumpImage; }

private:
    bool load(const std::string& modulePath);

    FilterModuleConfig config_;
    int32_t logMode_ = 0;
    std::string logFolder_;
    std::string iniPath_;
    LONGLONG frequency_ = 0;
    DWORD start_[3] = {0, 0, 0};
};
