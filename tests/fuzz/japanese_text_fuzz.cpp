/*
 * Treats the input as roff source and splits it into Japanese sentences twice, once allowing every
 * character and once a limited range, then lays the second set out as lines. It aborts if a
 * sentence from the first pass is empty or lacks its final full stop, or if the layout does not
 * give four lines.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "font_render.h"
#include "japanese_text.h"

namespace {

// A few sources shaped like the manual pages, for the corpus.
void WriteSeeds(const char* folder) {
    const char* const seeds[] = {
        ".TH LS 1\n.SH 名前\nls \\- ディレクトリの内容を表示する。\n.PP\n\\fB\\-a\\fR で始まる要素を無視しない。\n",
        "これは日本語の文です。次の文\nは二行に分かれています。\\\" 注釈\n\\(co\\s-1小さく\\s0書いた文です。\n",
        "\\f(CW固定幅\\fP\\*(lqの文\\[em]です。\\\n続きの行です。\r\n"};
    for (size_t i = 0; i < sizeof seeds / sizeof seeds[0]; ++i) {
        const std::string path = std::string(folder) + "/seed" + std::to_string(i);
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fputs(seeds[i], f);
            fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = getenv("FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string roff(reinterpret_cast<const char*>(data), size);
    // Both a set of every character and one of the kana and kanji only.
    const auto any = [](char32_t) { return true; };
    // The range includes the full stop U+3002, which ends a sentence.
    const auto japanese = [](char32_t c) { return c >= 0x3000 && c < 0xFFF0; };
    const auto all = fontrender::RoffSentences(roff, any, 1, 1000);
    const auto some = fontrender::RoffSentences(roff, japanese);
    for (const std::u32string& s : all)
        if (s.empty() || s.back() != U'\u3002') abort();
    // The last argument runs from 1 to 40, never 0; a size of 85 gives 6.
    const auto lines = fontrender::LinesOfSentences(some, size, 4, 1 + int(size % 40));
    if (!some.empty() && lines.size() != 4) abort();
    return 0;
}
