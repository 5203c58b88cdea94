/*
 * Collects whole Japanese sentences from roff manual pages and recuts them into text lines of a
 * fixed length. ManualSentences walks the section folders and unpacks each page with
 * ReadCompressed; RoffSentences joins its text lines into paragraphs, and TakeSentences cuts these
 * at full stops and filters the pieces. An escape that cannot be resolved travels along as a
 * marker character, so the sentence holding it is dropped whole instead of being printed with a
 * gap. LinesOfSentences then turns the sentences into UTF-8 lines.
 */
#include "japanese_text.h"

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <set>

#include "font_render.h"

namespace fontrender {

namespace {

// Also the value Utf32 gives for a malformed byte, so damaged text is rejected by the same test.
constexpr char32_t kUnknown = 0xFFFD;  // an escape whose character is not known here
constexpr char32_t kFullStop = 0x3002;

bool IsHiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }

// The end of a bracketed escape name starting at `i` ("(xx", "[name]" or one character).
size_t SkipName(const std::string& s, size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '(') return std::min(s.size(), i + 3);
    if (s[i] == '[') {
        const size_t end = s.find(']', i);
        return end == std::string::npos ? s.size() : end + 1;
    }
    return i + 1;
}

// One text line of roff with its escapes resolved: the characters they stand for where that
// is plain, nothing for the ones that only change the look, kUnknown for the rest.
std::u32string TextOfLine(const std::string& line) {
    // Still UTF-8 bytes: a backslash byte never occurs inside a multi-byte character, so the scan
    // can go byte by byte.
    std::string out;
    bool unknown = false;
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '\\') {
            out += line[i++];
            continue;
        }
        if (++i >= line.size()) break;  // a trailing backslash joins the next line
        const char e = line[i++];
        switch (e) {
        case '"':  // comment to the end of the line
            i = line.size();
            break;
        case 'f':  // font
            i = SkipName(line, i);
            break;
        case 's':  // size: \s0, \s-1, \s+2, \s(12
            if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
            if (i < line.size() && line[i] == '(') i = std::min(line.size(), i + 3);
            else
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
            break;
        case '-':
            out += '-';
            break;
        case 'e':
        case '\\':
            out += '\\';
            break;
        case ' ':
        case '~':
            out += ' ';
            break;
        case '&': case ',': case '/': case '|': case '^': case ':': case 'c': case '%':
            break;  // zero-width
        case '(': case '[': case '*': case 'n':
            // '(' and '[' were already consumed as `e`, so step back for SkipName to see them: in
            // "\(em" `i` is 2, the skip starts at 1 and ends at 4. After '*' and 'n' the name
            // starts at `i` itself.
            i = SkipName(line, e == '(' || e == '[' ? i - 1 : i);
            // A one-byte placeholder that passes through the decoding and becomes kUnknown
            // afterwards.
            unknown = true, out += '\x01';
            break;
        default:
            unknown = true, out += '\x01';
            break;
        }
    }
    std::u32string text = Utf32(out);
    if (unknown) std::replace(text.begin(), text.end(), char32_t(1), kUnknown);
    return text;
}

// Appends the sentences that pass every filter. Both length limits are inclusive and count the
// full stop; text after the last full stop is discarded.
void TakeSentences(const std::u32string& paragraph, const std::function<bool(char32_t)>& drawable, size_t minLength,
                   size_t maxLength, std::vector<std::u32string>* out) {
    size_t start = 0;
    for (size_t i = 0; i < paragraph.size(); ++i) {
        if (paragraph[i] != kFullStop) continue;
        size_t a = start;
        while (a < i && (paragraph[a] == U' ' || paragraph[a] == 0x3000)) ++a;
        const std::u32string s = paragraph.substr(a, i + 1 - a);
        // Moved on before the filters, so a rejected sentence is not glued to the front of the
        // next one.
        start = i + 1;
        if (s.size() < minLength || s.size() > maxLength) continue;
        if (std::none_of(s.begin(), s.end(), IsHiragana)) continue;
        // kUnknown is tested apart from `drawable`, since a font may well have a glyph for U+FFFD.
        if (std::all_of(s.begin(), s.end(), [&](char32_t c) { return c != kUnknown && drawable(c); }))
            out->push_back(s);
    }
}

}  // namespace

std::vector<std::u32string> RoffSentences(const std::string& roff, const std::function<bool(char32_t)>& drawable,
                                          size_t minLength, size_t maxLength) {
    std::vector<std::u32string> sentences;
    std::u32string paragraph;
    auto flush = [&] {
        TakeSentences(paragraph, drawable, minLength, maxLength, &sentences);
        paragraph.clear();
    };
    size_t at = 0;
    while (at < roff.size()) {
        size_t end = roff.find('\n', at);
        if (end == std::string::npos) end = roff.size();
        std::string line = roff.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Requests (and the comments among them) break the paragraph; so does an empty line.
        if (line.empty() || line[0] == '.' || line[0] == '\'') {
            flush();
            continue;
        }
        const std::u32string text = TextOfLine(line);
        // A line holding only a comment or look changes leaves the paragraph open; skipping it
        // also keeps front() below valid.
        if (text.empty()) continue;
        // Japanese runs on from line to line without a blank; Latin words get one.
        if (!paragraph.empty() && (paragraph.back() < 0x80 || text.front() < 0x80)) paragraph += U' ';
        paragraph += text;
    }
    // The last paragraph may have no request or empty line after it.
    flush();
    return sentences;
}

// gzread passes uncompressed files through unchanged. A file that cannot be opened gives an empty
// string, a read error the part read so far.
std::string ReadCompressed(const std::string& path, size_t limit) {
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    int n;
    while (out.size() < limit && (n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    gzclose(f);
    // The last chunk can overshoot: with a limit of 100000, two full reads give 131072 bytes. The
    // cut may split a UTF-8 character.
    if (out.size() > limit) out.resize(limit);
    return out;
}

// `wanted` counts characters, not sentences, and is checked after each whole page, so the result
// can exceed it. A missing section folder adds nothing.
std::vector<std::u32string> ManualSentences(const std::string& folder, const std::function<bool(char32_t)>& drawable,
                                            size_t wanted) {
    std::vector<std::u32string> sentences;
    std::set<std::u32string> seen;
    size_t chars = 0;
    for (int section = 1; section <= 8 && chars < wanted; ++section) {
        const std::string dir = folder + "/man" + std::to_string(section);
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        // readdir gives no fixed order; sorting makes the same files yield the same sentences.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            for (std::u32string& s : RoffSentences(ReadCompressed(dir + "/" + name), drawable)) {
                if (!seen.insert(s).second) continue;
                // Must come before the move, which may leave `s` empty.
                chars += s.size();
                sentences.push_back(std::move(s));
            }
            if (chars >= wanted) break;
        }
    }
    return sentences;
}

const char* JapaneseManualFolder() { return "/usr/share/man/ja"; }

// Runs the sentences together from `first`, wrapping round at the end, and cuts every `columns`
// characters regardless of sentence ends. Sentences of 5 and 4 characters at 3 columns give
// characters 1-3, then 4-5 plus the first of the next sentence.
std::vector<std::string> LinesOfSentences(const std::vector<std::u32string>& sentences, size_t first, int count,
                                          int columns) {
    std::vector<std::string> lines;
    size_t total = 0;
    for (const std::u32string& s : sentences) total += s.size();
    // Without this the loop below would never fill a line, or would take a remainder by zero for
    // an empty list.
    if (total == 0 || columns <= 0) return lines;
    std::u32string line;
    for (size_t k = first; int(lines.size()) < count; ++k) {
        for (char32_t c : sentences[k % sentences.size()]) {
            line += c;
            if (int(line.size()) == columns) {
                std::string utf8;
                for (char32_t d : line) utf8 += Utf8(d);
                lines.push_back(utf8);
                line.clear();
                if (int(lines.size()) == count) break;
            }
        }
    }
    return lines;
}

}  // namespace fontrender
