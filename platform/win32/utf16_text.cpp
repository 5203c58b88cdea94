/*
 * Reads and writes UTF-16LE text through a stdio stream, doing the CR LF and byte-order mark work
 * itself on files opened in binary mode. open fixes the direction, and read_line and write refuse
 * the other one.
 */
#include "win32/utf16_text.h"

#include "win32/paths.h"

namespace plat {

Utf16TextFile::~Utf16TextFile() { close(); }

bool Utf16TextFile::open(const std::string& winPath, Mode mode) {
    close();
    const std::string path = map_path(winPath);
    const char* how = mode == Mode::Read ? "rb" : mode == Mode::Append ? "ab" : "wb";
    file_ = fopen(path.c_str(), how);
    if (!file_) return false;
    reading_ = mode == Mode::Read;
    pending_ = -1;
    if (reading_) {
        const int a = fgetc(file_);
        const int b = a == EOF ? EOF : fgetc(file_);
        // Without a mark the bytes read are text, so reading starts over.
        if (!(a == 0xFF && b == 0xFE)) rewind(file_);
        return true;
    }
    // An append stream may report position 0 before its first write; seeking makes ftell below
    // give the real size.
    if (fseek(file_, 0, SEEK_END) != 0) {
        close();
        return false;
    }
    if (ftell(file_) == 0) {
        static const unsigned char bom[2] = {0xFF, 0xFE};
        if (fwrite(bom, 1, 2, file_) != 2) {
            fclose(file_);
            file_ = nullptr;
            return false;
        }
    }
    return true;
}

int Utf16TextFile::unit() {
    if (pending_ >= 0) {
        const int u = pending_;
        pending_ = -1;
        return u;
    }
    const int a = fgetc(file_);
    if (a == EOF) return -1;
    const int b = fgetc(file_);
    if (b == EOF) return -1;
    return a | (b << 8);
}

bool Utf16TextFile::read_line(std::u16string& line, size_t maxUnits) {
    line.clear();
    if (!file_ || !reading_) return false;
    // At maxUnits the rest of the line stays for the next call.
    while (line.size() < maxUnits) {
        int u = unit();
        if (u < 0) break;
        if (u == '\r') {
            const int next = unit();
            if (next == '\n')
                u = '\n';
            else
                pending_ = next;
        }
        line.push_back(static_cast<char16_t>(u));
        if (u == '\n') break;
    }
    return !line.empty();
}

bool Utf16TextFile::write(const std::u16string& text) {
    if (!file_ || reading_) return false;
    std::string bytes;
    bytes.reserve(2 * text.size() + 16);
    for (char16_t c : text) {
        // The explicit length keeps the zero high byte of CR.
        if (c == u'\n') bytes.append("\r\0", 2);
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool Utf16TextFile::close() {
    if (!file_) return true;
    const bool ok = fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace plat
