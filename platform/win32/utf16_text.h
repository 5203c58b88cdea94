// Text files in the C run time's UTF-16LE text mode: a byte-order mark at the start of a
// file created by an append or write open, skipped again when reading; '\n' stored as
// CR LF and read back as '\n'. Paths are Windows paths (map_path).
#pragma once

#include <stdio.h>

#include <string>

namespace plat {

class Utf16TextFile {
public:
    enum class Mode { Read, Append, Write };

    Utf16TextFile() = default;
    ~Utf16TextFile();
    Utf16TextFile(const Utf16TextFile&) = delete;
    Utf16TextFile& operator=(const Utf16TextFile&) = delete;

    // Append and Write create the file; Write empties it. A file that is empty when opened
    // for writing gets the byte-order mark FF FE first. False when the file cannot be
    // opened (or the mark cannot be written).
    bool open(const std::string& winPath, Mode mode);
    bool is_open() const { return file_ != nullptr; }

    // One line as fgetws reads it: at most maxUnits units, up to and with the first '\n'
    // (CR LF read as '\n'). A longer line comes back in pieces. False at the end of the
    // file with nothing read. A lone last byte is dropped.
    bool read_line(std::u16string& line, size_t maxUnits = 1023);
    // '\n' is written as CR LF. False when not everything was written.
    bool write(const std::u16string& text);
    // False when buffered text could not be written.
    bool close();

private:
    int unit();  // next code unit, -1 at the end
    FILE* file_ = nullptr;
    bool reading_ = false;
    int pending_ = -1;  // a unit read ahead after a CR
};

}  // namespace plat
