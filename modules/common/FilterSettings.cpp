/*
 * Finds the filter library's own file, reads its settings from the ini file in the same folder,
 * and writes timing lines to a log below that folder. Construction does the set-up through load,
 * which leaves the log level, the log folder and the counter frequency for the later calls. An
 * empty log folder is the sign that no log can be written. WriteTimeLog keeps one start time per
 * level, so an end tag reports the time since the last start tag of its level that was logged.
 */
#include "FilterSettings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"

// The result is cut to 32 bits and wraps, so compare two readings by unsigned difference only.
DWORD GetTimeMs(LONGLONG frequency) {
    LARGE_INTEGER count;
    if (frequency != 0 && QueryPerformanceCounter(&count))
        return static_cast<DWORD>(static_cast<uint64_t>(count.QuadPart) * 1000u / static_cast<uint64_t>(frequency));
    return GetTickCount();
}

namespace {

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

size_t name_start(const std::string& path) {
    const size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? 0 : p + 1;
}

// The build names NAME.dll "libNAME.so" (or "NAME.so").
bool is_module_file(const std::string& path, const char* moduleFile) {
    const std::string have = lower(path.substr(name_start(path)));
    std::string want = lower(moduleFile);
    if (have == want) return true;
    // "O9ipShadeClean.dll" is cut to "o9ipshadeclean", which then matches "libO9ipShadeClean.so"
    // in any letter case.
    const size_t dot = want.find_last_of('.');
    if (dot != std::string::npos) want.resize(dot);
    return have == "lib" + want + ".so" || have == want + ".so";
}

void anchor() {}

std::string own_module_path(const char* moduleFile) {
    HMODULE module = GetModuleHandleA(moduleFile);
    // Falls back to the loaded module that contains anchor's address. The flag leaves the
    // reference count alone, so there is nothing to release.
    if (!module &&
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&anchor), &module))
        return std::string();
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string p(path, n);
    // The address may belong to a differently named file, such as a program this code is linked
    // into, and that file's folder must not supply the settings.
    return is_module_file(p, moduleFile) ? p : std::string();
}

}  // namespace

FilterModule::FilterModule(const FilterModuleConfig& config) : config_(config) {
    if (!load(own_module_path(config.moduleFile))) logMode_ = 0;
}

FilterModule::FilterModule(const FilterModuleConfig& config, const std::string& modulePath) : config_(config) {
    if (!load(modulePath)) logMode_ = 0;
}

bool FilterModule::load(const std::string& modulePath) {
    logMode_ = 0;
    if (modulePath.empty() || modulePath.size() > MAX_PATH) {
        // The targets become 0 here, not their default values.
        for (int i = 0; i < config_.keyCount; ++i)
            if (config_.keys[i].target) *config_.keys[i].target = 0;
        return false;
    }
    const std::string folder = modulePath.substr(0, name_start(modulePath));
    const std::string ini = folder + config_.iniFile;
    iniPath_ = ini;
    logMode_ = static_cast<int32_t>(GetPrivateProfileIntA("COMMON", "LogMode", 0, ini.c_str()));
    for (int i = 0; i < config_.keyCount; ++i) {
        const FilterSettingKey& k = config_.keys[i];
        if (k.target)
            *k.target = static_cast<int32_t>(GetPrivateProfileIntA(k.section, k.key, k.defaultValue, ini.c_str()));
    }
    // Without logging the folder stays empty and the frequency 0, so GetTimeMs uses the tick
    // count.
    if (logMode_ == 0) return true;
    logFolder_ = folder + "IPLog\\";
    // An existing folder will do; a file of that name will not.
    const DWORD attributes = CreateDirectoryA(logFolder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS
                                 ? GetFileAttributesA(logFolder_.c_str())
                                 : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The settings read above stay in force; only logging is given up, as the constructors set
        // logMode_ to 0 on a false return.
        logFolder_.clear();
        return false;
    }
    LARGE_INTEGER f;
    frequency_ = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    return true;
}

int FilterModule::WriteTimeLog(const char* tag, const char* sourceFile, int line, const char* message) {
    // Read before any file work, so an end tag's elapsed time leaves out the writing of its own
    // line.
    const DWORD now = GetTimeMs();
    if (!tag) tag = "";
    int level = 0;  // 1..3 for start and end tags
    bool isStart = false, isEnd = false;
    if (std::strlen(tag) == 9 && std::strncmp(tag, "[TIME_", 6) == 0 && tag[8] == ']' && tag[7] >= '1' &&
        tag[7] <= '3') {
        isStart = tag[6] == 'S';
        isEnd = tag[6] == 'E';
        level = tag[7] - '0';
    }
    // isEnd implies a level of 1 to 3, so the index is valid, and the unsigned difference survives
    // a wrap of the clock.
    const DWORD elapsed = isEnd ? now - start_[level - 1] : 0;
    const std::string source = sourceFile ? sourceFile : "";
    const std::string name = source.substr(name_start(source));
    if (logFolder_.empty()) return 0;
    FILE* f = std::fopen(plat::map_path(logFolder_ + config_.logFile).c_str(), "ab");
    if (!f) return 0;
    std::string sep;
    for (int i = 0; i < config_.separatorLength; ++i) sep += "\x81\x7C";
    sep += '\n';
    if (isStart && level == 1) std::fputs(sep.c_str(), f);
    std::fprintf(f, "%-12s%s\t%6d%10d\t%s\n", tag, name.c_str(), line, static_cast<int>(elapsed),
                 message ? message : "");
    if (isEnd && level == 1) std::fputs(sep.c_str(), f);
    std::fclose(f);
    // Read again after the file is closed, so the step is not charged for logging its start.
    if (isStart) start_[level - 1] = GetTimeMs();
    return 1;
}

int FilterModule::DumpImage(const ImageRecord* image, const char* name) const {
    if (logMode_ < 4 || !config_.dumpImage) return 1;
    return config_.dumpImage(image, name);
}
