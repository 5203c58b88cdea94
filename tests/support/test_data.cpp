/*
 * Keeps generated test bytes in files beside the program folder, so that a later process reads
 * what an earlier one made. A lookup tries the file first and calls make only when it cannot be
 * opened.
 */
#include "test_data.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_root.h"

namespace testsupport {

std::string test_data_folder() {
    return (std::filesystem::path(program_folder()).parent_path() / "testdata").string();
}

std::string cached_test_data(const std::string& name, const std::function<std::string()>& make) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(test_data_folder()) / name;
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
    }
    std::string bytes = make();
    std::error_code ec;
    // A failure here is not checked on its own: the stream below then fails to open and the bytes
    // are returned uncached.
    fs::create_directories(file.parent_path(), ec);
    // The process id keeps two processes making the same data from writing into one temporary
    // file.
    const fs::path aside = file.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            fs::remove(aside, ec);
            return bytes;  // the next process makes it again; this one still has its data
        }
    }
    fs::rename(aside, file, ec);
    if (ec) fs::remove(aside, ec);
    return bytes;
}

}  // namespace testsupport
