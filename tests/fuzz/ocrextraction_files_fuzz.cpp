// Arbitrary bytes as an extract-word definition file and as a keyword file: read, then
// release (a leak or an overrun shows under the sanitizers).
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "extractword.src/extractword.h"
#include "keyword.src/keyword.h"

namespace {
// The readers take a path, not a buffer, so every input goes through this one file. The process id
// in its name keeps fuzzers running side by side from overwriting each other's input.
std::string g_file;

void seed(const char* dir, const char* name, const std::string& text) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << text;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = "/tmp/ocrextraction_fuzz_" + std::to_string(getpid()) + ".txt";
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        seed(dir, "v1", "1\nset\n1\nKW\n1\n*\n2\ntat1\nmrg5\n3\nnum1\nmin2\nmax4\n1\n-\n");
        seed(dir, "v2flat", "V2\n1\nset\n1\nKW\n1\ncel1\n2\nA*\nB*\n1\nalp1\n1\n\x81\x7c\n");
        seed(dir, "v2tree", "v2\n1\nset\n0\n0\nh1\n2\nX*\n1\nnum1\n0\nY\n0\n1\n*\n");
        seed(dir, "keywords", "1\n\x8b\xe0\x8a\x7a\r\nR\nU3\nnum11\n2 V\n*\x89\x7e\n**\n1\nA*\n1\n1\n1\n:\n");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mode "wb" empties the file first, so a short input leaves no tail of a longer earlier one.
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Null and zero give the release defined arguments even if the reading stores nothing; its
    // result is not looked at.
    ext_keyword_set* sets = nullptr;
    int32_t count = 0;
    ext_readextractword(g_file.c_str(), &sets, &count);
    ext_freekeyword(sets, count);
    keyword_list list{};
    // The same bytes are read again under the second grammar, which is why one seed set serves
    // both readers.
    readkeyword(g_file.c_str(), &list.keywords, &list.keyword_count, &list.value_defs);
    freekeyword(&list);
    return 0;
}
