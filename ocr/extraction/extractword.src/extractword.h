// Extract-word definition files and their keyword sets (the records are shared, in
// logical/word_extract.h), the line reader and the full-width conversion that the keyword
// file shares.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// The line buffer of the definition and keyword files: at most 255 bytes of text; a longer
// line continues as the next one.
constexpr int kExtLineSize = 256;
// Counts above this in a definition or keyword file are refused before anything is
// allocated.
constexpr int32_t kExtMaxCount = 10000;

// Reads a definition file of either format into a new set array and its count. 0; 0x10000
// when the file cannot be opened, ends early, has no set count or names another version;
// 0x10001 when memory runs out. The array is returned as far as it was built, for
// ext_freekeyword, in every case.
ocr_status ext_readextractword(const char* path, ext_keyword_set** sets, int32_t* count);
// The second format, after its version line.
ocr_status ext_readextractwordv2(const char* path, ext_keyword_set** sets, int32_t* count);

// The parts of ext_freekeyword: the character lists of every extract, the items with their
// extracts, the data entries with their labels and extracts. Each returns 0.
ocr_status ext_freecharinfo(ext_item_entry* items, int32_t item_count, ext_data_entry* data, int32_t data_count);
ocr_status ext_freeitem(ext_item_entry* items, int32_t item_count);
ocr_status ext_freedata(ext_data_entry* data, int32_t data_count);

// The next physical line into buffer (at most size - 1 bytes, the line end kept; a CR before
// the LF is part of the line end and comes back as LF); null at end of file.
char* ext_read_line(char* buffer, int size, FILE* file);
// The next line whose first byte is an ASCII letter or digit; null at end of file.
char* ext_read_data_line(char* buffer, int size, FILE* file);

// The full-width form of a 16-bit character code: a half-width katakana with its voiced or
// semi-voiced mark (0xB6DE and the like) becomes the voiced katakana, printable ASCII and
// half-width katakana their full-width codes; everything else is unchanged.
uint16_t ext_to_zenkaku(uint16_t code);

// Helpers of both file readers.
namespace extfile {
// The leading decimal digits as a 32-bit count (wrapping, as the run-time conversion of a
// long digit run does on these files).
int32_t leading_count(const char* text);
// A decimal integer after optional blanks and sign, as atoi gives it.
int32_t parse_int(const char* text);
// The first whitespace-delimited token: its start and length.
const char* token(const char* line, size_t* length);
// An engine-allocated copy of the line's first token (buffer of the line's length + 1);
// null when memory runs out.
char* copy_token(const char* line);
// The code of the token's first character: lead x 256 + trail or the byte; 0 when the token
// is empty or its first character broken.
uint16_t first_code(const char* line);

// A definition or keyword file opened for reading (closed with the record) and its current
// line.
struct line_file {
    FILE* f = nullptr;
    char line[kExtLineSize];
    explicit line_file(const char* path) : f(path ? fopen(path, "rb") : nullptr) {}
    ~line_file() {
        if (f) fclose(f);
    }
    line_file(const line_file&) = delete;
    line_file& operator=(const line_file&) = delete;
    // The next line that starts with a letter or digit; the next line of any kind.
    bool data() { return ext_read_data_line(line, sizeof line, f) != nullptr; }
    bool plain() { return ext_read_line(line, sizeof line, f) != nullptr; }
};
}  // namespace extfile
