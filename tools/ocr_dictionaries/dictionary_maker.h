// The recognition dictionaries of the OCR engine made from the glyphs of font files: every
// character of a character set drawn at several sizes, clean and with scan-like changes,
// normalised and measured by the engine's own feature code; then templates per character
// (clusters of its samples), a reduction table fitted to them, pre-selection masks from the
// reduced values of the samples, and MQDF statistics per character. The files are written in
// the layouts the engine's loaders read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dictmake {

// One character of a set: the code the engine reports, the font's code point that draws it,
// the management key whose record range holds it, and whether its samples are the glyph of
// vertical writing (the font's vertical alternate) rather than the horizontal one.
struct CharEntry {
    uint16_t code;
    uint32_t codepoint;
    std::string key;
    bool vertical = false;
};

// A built-in character set by name; empty for an unknown name.
//   "latin"       the printable ASCII codes as half-width digits, upper- and lower-case letters
//                 and signs, and the half-width signs of the Japanese single-byte set;
//   "japanese"    JIS X 0208 (signs, full-width digits and letters, Greek, Cyrillic, rules,
//                 kana, kanji of levels 1 and 2) and the half-width katakana, as Shift-JIS codes;
//                 the signs and small kana that vertical writing sets in other forms once more
//                 in those forms (the signs under the engine's vertical symbol codes);
//   "japanese-ci" its kana, full-width digits and letters, common signs and about 200 of the
//                 commonest kanji.
std::vector<CharEntry> CharacterSet(const std::string& name);

// The characters of a Japanese set by the pools of fontrender::MakeJapaneseText: hiragana,
// katakana, kanji (level 1 only when `commonKanji`), full-width digits, letters and signs.
std::vector<std::u32string> TextPools(const std::vector<CharEntry>& set, bool commonKanji);

struct Options {
    std::vector<std::string> fonts;
    std::vector<CharEntry> charset;
    std::vector<int> sizes = {18, 24, 32, 44, 60};  // pixels per em
    int variants = 2;      // scan-like variants beside each clean sample
    double strength = 0.5; // of the scan-like changes (fontrender::RandomLook)
    int templates = 10;    // templates per character at most
    int eigenvectors = 10; // MQDF eigenvectors per character
    uint32_t seed = 1;
    unsigned threads = 0;  // workers; 0: as many as the machine has, at most 4
    // Called now and then from the making thread with the step and how far it got (characters
    // drawn over characters x fonts, then characters whose statistics are done).
    std::function<void(const std::string& step, size_t done, size_t total)> progress;
};

struct Report {
    size_t samples = 0, categories = 0, characters = 0, fonts = 0;
    std::vector<uint32_t> missing;  // code points no font of the list draws
    double seconds = 0;
};

// Writes reduction.bin, mask.bin, basic.dic/.mng, user1.dic/.mng and user2.dic/.mng (empty
// user dictionaries), mqdf.bin and sources.txt into `folder` (created when missing).
bool Build(const Options& options, const std::string& folder, Report* report, std::string* error);

}  // namespace dictmake
