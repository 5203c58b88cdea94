// Japanese sentences of real prose for drawn pages: taken from the Japanese manual pages of
// the Debian package manpages-ja (roff sources under /usr/share/man/ja), keeping only
// sentences whose every character a set can draw, so that no reader meets a character it
// cannot know.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fontrender {

// The sentences (each ending in the ideographic full stop) of the text lines of a roff
// source: requests and comments left out, font, size and character escapes removed, the
// lines of a paragraph joined. A sentence is kept when it has `minLength` to `maxLength`
// characters, holds a hiragana (prose, not a list of names) and `drawable` accepts every one
// of its characters. Any bytes are accepted; malformed UTF-8 ends up in no sentence.
std::vector<std::u32string> RoffSentences(const std::string& roff, const std::function<bool(char32_t)>& drawable,
                                          size_t minLength = 8, size_t maxLength = 60);

// The contents of a gzip file (or of a plain one), at most `limit` bytes; empty when it
// cannot be read.
std::string ReadCompressed(const std::string& path, size_t limit = 1 << 22);

// Sentences of the manual pages under `folder` (its man1 ... man8 sections, file names in
// sorted order), no sentence twice, until `wanted` characters are collected.
std::vector<std::u32string> ManualSentences(const std::string& folder, const std::function<bool(char32_t)>& drawable,
                                            size_t wanted);

// The folder of the Japanese manual pages of manpages-ja.
const char* JapaneseManualFolder();

// Lines of `columns` characters (UTF-8) cut from the sentences one after another, the text
// running on from line to line as Japanese is set; `count` lines at most, starting with the
// sentence `first` (modulo their number).
std::vector<std::string> LinesOfSentences(const std::vector<std::u32string>& sentences, size_t first, int count,
                                          int columns);

}  // namespace fontrender
