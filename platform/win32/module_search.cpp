/*
 * Finds a module file on disk for a Windows-style wildcard path and answers with the Windows-style
 * name, without its folder. The shared objects in the pattern's folder are renamed to what a
 * Windows caller would expect, and those names, not the real file names, are matched. An empty
 * string means the folder could not be opened or nothing matched.
 */
#include "win32/module_search.h"
#include "dir_handle.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "win32/paths.h"

namespace {

bool wildcard_match(const char* p, const char* s) {
    // Iterative match with one back-tracking point per '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '?' || (*p && *p != '*' && std::tolower(static_cast<unsigned char>(*p)) ==
                                                   std::tolower(static_cast<unsigned char>(*s)))) {
            ++p;
            ++s;
        } else if (*p == '*') {
            star = p++;
            resume = s;
        } else if (star) {
            // On a mismatch the last '*' swallows one more character and matching restarts behind
            // it: "*ab" on "aab" fails at the second 'a', then succeeds from there.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string plat::module_find_first(const std::string& winPattern) {
    const size_t slash = winPattern.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : winPattern.substr(0, slash);
    const std::string file = slash == std::string::npos ? winPattern : winPattern.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
    // A pattern such as "\x.dll" leaves an empty folder, which means the root, not the current
    // directory.
    plat::DirHandle dir(::opendir(plat::map_path(folder.empty() ? std::string("\\") : folder).c_str()));
    if (!dir) return std::string();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (!ends_with(name, ".so") || name.size() <= 3) continue;
        const std::string stem = name.substr(0, name.size() - 3);
        std::vector<std::string> stems{stem};
        // The stripped name goes first, so for "*.dll" libfoo.so yields "foo.dll", not
        // "libfoo.dll".
        if (stem.size() > 3 && stem.compare(0, 3, "lib") == 0) stems.insert(stems.begin(), stem.substr(3));
        for (const auto& s : stems) {
            const std::string candidate = s + extension;
            if (wildcard_match(file.c_str(), candidate.c_str())) {
                names.push_back(candidate);
                break;
            }
        }
    }
    if (names.empty()) return std::string();
    // readdir gives no fixed order; taking the smallest name keeps the result repeatable.
    return *std::min_element(names.begin(), names.end());
}
