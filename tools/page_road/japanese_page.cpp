/*
 * Draws random but repeatable Japanese text as a horizontal page and a vertical one, has one
 * engine session read both, and scores the result against the drawn text. The dictionary folder is
 * chosen separately, by which files are present. A reading collects the line pairs, the column,
 * the directions found and one score over both pages, and Summary turns these into a line of text.
 */
#include "japanese_page.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "dictionary_maker.h"
#include "font_render.h"

namespace pageroad {

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += (s.empty() ? "" : "\n") + l;
    return s;
}

// Keeps empty lines, so positions stay true: "a\n" gives "a" and "", and an empty text gives one
// empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::string JapaneseReading::Summary() const {
    char buf[200];
    // A direction other than 0 or 1, such as the initial -1, is reported as none. The rate is a
    // fraction, hence the factor of 100.
    std::snprintf(buf, sizeof buf,
                  "%zu lines found %s, the column found %s; character error rate %.2f %% (%zu of %zu characters)",
                  lines.size(), linesDirection == 0 ? "horizontal" : linesDirection == 1 ? "vertical" : "in no direction",
                  columnDirection == 1 ? "vertical" : columnDirection == 0 ? "horizontal" : "in no direction",
                  100.0 * score.InkErrorRate(), score.inkEdits, score.inkChars);
    return buf;
}

std::string JapaneseDictionaries(const std::string& programFolder, bool* full) {
    // The maker writes sources.txt last: a set cut short has none.
    const std::string whole = programFolder + "/ocr_japanese_dictionaries";
    // Both files must be there for the full set to be taken; otherwise the small set's folder is
    // returned without a look inside. *full is written in either case, so it may not be null.
    struct stat st;
    *full = stat((whole + "/sources.txt").c_str(), &st) == 0 && stat((whole + "/mqdf.bin").c_str(), &st) == 0;
    return *full ? whole : programFolder + "/ocr_japanese_ci_dictionaries";
}

// *out is reset first and filled as the work proceeds, so after a failure it can hold part of a
// reading, such as the lines' direction when the column was not read.
bool ReadJapanesePage(const std::string& folder, JapaneseReading* out, std::string* failure) {
    *out = JapaneseReading();
    const std::vector<std::string>& heldOut = fontrender::JapaneseHeldOutFonts();
    fontrender::Font gothic, mincho;
    if (!gothic.Open(heldOut[0]) || !mincho.Open(heldOut[1])) {
        *failure = "the Japanese page needs the fonts of fonts-ipaexfont (" + heldOut[0] + ", " + heldOut[1] + ")";
        return false;
    }
    // Text of the small set's characters (kana, full-width digits, letters and signs, common
    // kanji), the same on every run.
    const std::vector<std::u32string> pools = dictmake::TextPools(dictmake::CharacterSet("japanese-ci"), false);
    // Both texts draw on this one generator in turn, so a change to the call for the lines also
    // changes the column's text.
    std::mt19937 rng(137);
    const std::vector<std::string> lines = fontrender::MakeJapaneseText(rng, 3, 20, pools);
    const std::vector<std::string> column = fontrender::MakeJapaneseText(rng, 1, 18, pools);
    const fontrender::TextPage horizontal = fontrender::DrawPage(gothic, lines, 10.5, 300, {}, 11);
    const fontrender::TextPage vertical = fontrender::DrawVerticalPage(mincho, column, 10.5, 300, {}, 12);

    // Started after the drawing and read after Stop, so the time leaves out drawing and scoring.
    const auto t0 = std::chrono::steady_clock::now();
    enginereader::Reader reader;
    enginereader::Setup setup;
    setup.categories = 0x8FFFF;  // every category of the set
    setup.mode = 2;              // the direction found by the engine
    setup.utf8 = true;
    const uint32_t st = reader.Start(folder, setup);
    if (st != 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%08X", unsigned(st));
        *failure = "the OCR engine does not start with " + folder + " (" + buf + ")";
        return false;
    }
    std::string linesText, columnText;
    uint32_t status = 0;
    if (!reader.Read(horizontal.image, horizontal.dpi, &linesText, &status)) {
        *failure = "the Japanese lines are not read (" + std::to_string(status) + ")";
        return false;
    }
    // Direction takes no page, so it is asked right after each read, before the next one can
    // replace the answer.
    out->linesDirection = reader.Direction();
    if (!reader.Read(vertical.image, vertical.dpi, &columnText, &status)) {
        *failure = "the Japanese column is not read (" + std::to_string(status) + ")";
        return false;
    }
    out->columnDirection = reader.Direction();
    reader.Stop();
    out->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    linesText = enginereader::Normalise(linesText);
    columnText = enginereader::Normalise(columnText);
    const std::vector<std::string> read = SplitLines(linesText);
    // Pairs by position: if the engine drops the second of three lines, the third's text stands
    // beside the second and the last pair reads empty.
    for (size_t i = 0; i < lines.size(); ++i) out->lines.push_back({lines[i], i < read.size() ? read[i] : ""});
    // More lines read than drawn stay in the last one, so that the error rate counts them.
    for (size_t i = lines.size(); i < read.size() && !lines.empty(); ++i) out->lines.back().read += "\n" + read[i];
    out->column = {Joined(column), columnText};
    // The score takes the whole text, not the pairs above, so a shifted pairing does not affect
    // it. The column is added to the same score, and the error rate covers both pages.
    out->score.Add(Joined(lines), linesText);
    out->score.Add(out->column.drawn, columnText);
    return true;
}

}  // namespace pageroad
