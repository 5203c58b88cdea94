// Text helpers of the import settings: upper-casing and the file-type list.
#pragma once

#include <string>
#include <vector>

namespace CDiskImport {

// The file types taken when the setting names none.
constexpr const char* kDefaultFileTypes = "BMP;JPG;TIF;JPEG;TIFF;PDF";

// ASCII letters upper-cased; other bytes (UTF-8 sequences among them) unchanged.
std::string ToUpper(const std::string& text);
// The text without blanks, tabs, CR and LF at either end.
std::string TrimBlanks(const std::string& text);
// The index of the first character that is not a blank, tab, CR or LF, or npos.
size_t FindNonBlank(const std::string& text, size_t from = 0);
// Cuts the (upper-cased) setting at each semicolon into trimmed, non-empty items.
void SplitFileTypes(const std::string& upper, std::vector<std::string>* list);

}  // namespace CDiskImport
