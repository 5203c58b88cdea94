/*
 * Turns the text of an import setting into a list of file types by cutting it at semicolons and
 * trimming the pieces. ToUpper has to run first, since SplitFileTypes does not change case; no
 * state is kept between calls.
 */
#include "FileTypes.h"

namespace CDiskImport {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string ToUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

size_t FindNonBlank(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (!IsBlank(text[i])) return i;
    return std::string::npos;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = FindNonBlank(text);
    if (first == std::string::npos) return std::string();
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

void SplitFileTypes(const std::string& upper, std::vector<std::string>* list) {
    list->clear();
    size_t start = 0;
    // After a trailing semicolon start equals the size, where substr still yields an empty text.
    // "JPG; ;TIF" gives JPG and TIF, as the blank item trims to nothing.
    while (start <= upper.size()) {
        size_t end = upper.find(';', start);
        if (end == std::string::npos) end = upper.size();
        std::string item = TrimBlanks(upper.substr(start, end - start));
        if (!item.empty()) list->push_back(item);
        start = end + 1;
    }
}

}  // namespace CDiskImport
