/*
 * Serialises a bigram model as little-endian bytes, built up in a string so that a caller can cut
 * or alter them before write puts them on disk.
 */
#include "bigram_maker.h"

#include <math.h>
#include <stdio.h>

namespace bigrammaker {
namespace {
void put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32(std::string& s, int32_t v) {
    for (int i = 0; i < 4; ++i) s += char((uint32_t(v) >> (8 * i)) & 0xFF);
}
}  // namespace

// Natural logarithm, rounded: 0.5 gives -69315. p must be above 0.
int32_t value_of(double p) { return int32_t(lround(log(p) * 100000.0)); }

// The header takes 22 bytes, an entry 8 and a successor 6, so one entry with one successor gives
// 36.
std::string model_bytes(const std::vector<entry>& entries, int32_t a, int32_t b, char version) {
    std::string s;
    put32(s, 0x01020304);
    s += "bpr_ver";
    s += version;
    put16(s, uint16_t(entries.size()));
    put32(s, a);
    put32(s, b);
    for (const entry& e : entries) {
        put16(s, e.code);
        put32(s, e.value);
        put16(s, uint16_t(e.next.size()));
        for (const successor& n : e.next) {
            put16(s, n.code);
            put32(s, n.value);
        }
    }
    return s;
}

bool write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace bigrammaker
