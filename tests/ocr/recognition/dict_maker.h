// The made-up dictionary set of the recognition tests (see dict_maker.cpp for the files).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace dictmaker {

struct glyph {
    int width = 0, height = 0, bytes_per_line = 0;
    std::vector<uint8_t> bits;
};
struct mqdf_entry {
    uint16_t code;
    int glyph;  // mean from this glyph's feature; -1 zeros
    int k;
};

int glyph_count();
uint16_t glyph_code(int i);
glyph draw_glyph(int i);
bool glyph_feature(const glyph& g, uint8_t out[288]);
int16_t reduction_weight(int row, int d);

std::string dictionary_bytes(bool basic, const std::vector<uint16_t>& codes, const std::vector<int>& glyphs);
// The same from glyph images of any shape.
std::string dictionary_bytes_of(bool basic, const std::vector<uint16_t>& codes, const std::vector<glyph>& glyphs);
std::string management_bytes(bool basic, int count, const std::vector<std::string>& extraLines);
std::string reduction_bytes();
std::string mask_bytes(uint32_t categories, const std::vector<uint32_t>& admissible);
std::string mqdf_bytes(const std::vector<mqdf_entry>& entries);
std::vector<mqdf_entry> standard_mqdf();
bool write_file(const std::string& path, const std::string& bytes);
bool write_set(const std::string& folder);

}  // namespace dictmaker
