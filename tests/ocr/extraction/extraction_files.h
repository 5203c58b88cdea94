// Definition and keyword files for the extraction tests, written into a fresh folder.
#pragma once

#include <clocale>
#include <cstdio>
#include <string>

#include "test_root.h"

namespace exttest {

class FileTest : public testsupport::RootedTest {
protected:
    // Writes the bytes to a file of the folder and gives its path.
    std::string write(const std::string& bytes, const char* name = "def.txt") {
        const std::string path = root() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
};

// The same text with every LF preceded by CR.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Runs the reader under a locale and checks that the locale is left as it was.
template <class F>
void under_locale(const char* locale, F&& read) {
    if (!std::setlocale(LC_ALL, locale)) GTEST_SKIP() << locale << " not available";
    const std::string before = std::setlocale(LC_ALL, nullptr);
    read();
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

}  // namespace exttest
