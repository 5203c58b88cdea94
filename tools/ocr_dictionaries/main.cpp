// ocr_dictionaries: makes the OCR engine's recognition dictionaries from font files.
//   ocr_dictionaries FOLDER [--charset NAME] [--font FILE]... [--sizes A,B,...] [--variants N]
//                    [--strength S] [--templates N] [--eigenvectors K] [--seed N] [--threads N]
//                    [--progress] [--quick]
// Without --font the training fonts of the Debian font packages are used (those present).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictionary_maker.h"
#include "font_render.h"

namespace {

// Returns 2 so that main can hand the result straight back as the exit status of a wrong command
// line; a build that fails ends with 1 instead.
int Usage() {
    std::fprintf(stderr,
                 "usage: ocr_dictionaries FOLDER [--charset latin|japanese|japanese-ci] [--font FILE]... [--sizes A,B,...] "
                 "[--variants N] [--strength S] [--templates N] [--eigenvectors K] [--seed N] [--threads N] [--progress] "
                 "[--quick]\n");
    return 2;
}

// Takes the text only when the whole of it is a decimal number within lo..hi, so "12x" is refused.
// On refusal `out` keeps its old value.
bool Number(const char* s, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // The `end == s` test is what refuses an empty string: there `*end` is already the closing
    // zero, and strtol's 0 would pass for a real number.
    if (!end || *end || end == s || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The folder has to come first; an option in its place counts as a forgotten folder.
    if (argc < 2 || argv[1][0] == '-') return Usage();
    dictmake::Options o;
    std::string charset = "latin";
    bool quick = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch and ends at Usage.
        const bool more = i + 1 < argc;
        int v = 0;
        if (a == "--charset" && more) {
            charset = argv[++i];
        } else if (a == "--font" && more) {
            o.fonts.push_back(argv[++i]);
        } else if (a == "--sizes" && more) {
            o.sizes.clear();
            std::string list = argv[++i];
            // The `<=` lets an empty last piece be seen. "20,30" gives pieces at 0 and 3, then p =
            // 6 ends the loop; "20," gives an empty piece at p = 3, which Number refuses.
            for (size_t p = 0; p <= list.size();) {
                const size_t q = std::min(list.find(',', p), list.size());
                if (!Number(list.substr(p, q - p).c_str(), 6, 400, &v)) return Usage();
                o.sizes.push_back(v);
                p = q + 1;
            }
        } else if (a == "--variants" && more && Number(argv[i + 1], 0, 50, &v)) {
            // Number in the condition has already filled v; `++i` steps over the value. A value
            // out of range makes the condition false, so the option falls through to Usage.
            o.variants = v, ++i;
        } else if (a == "--templates" && more && Number(argv[i + 1], 1, 64, &v)) {
            o.templates = v, ++i;
        } else if (a == "--eigenvectors" && more && Number(argv[i + 1], 0, 100, &v)) {
            o.eigenvectors = v, ++i;
        } else if (a == "--seed" && more && Number(argv[i + 1], 0, 1 << 30, &v)) {
            o.seed = uint32_t(v), ++i;
        } else if (a == "--strength" && more) {
            o.strength = std::atof(argv[++i]);
            // Written as a negation so that NaN, which fails both comparisons, is refused as well.
            if (!(o.strength >= 0 && o.strength <= 2)) return Usage();
        } else if (a == "--threads" && more && Number(argv[i + 1], 1, 64, &v)) {
            o.threads = unsigned(v), ++i;
        } else if (a == "--progress") {
            // A line now and then, so that a person waiting for a large set sees it work.
            o.progress = [](const std::string& step, size_t done, size_t total) {
                std::printf("ocr_dictionaries: %s: %zu of %zu\n", step.c_str(), done, total);
                std::fflush(stdout);
            };
        } else if (a == "--quick") {
            quick = true;
        } else {
            return Usage();
        }
    }
    // An empty set stands for an unknown name.
    o.charset = dictmake::CharacterSet(charset);
    if (o.charset.empty()) {
        std::fprintf(stderr, "ocr_dictionaries: unknown character set %s\n", charset.c_str());
        return 2;
    }
    if (o.fonts.empty())
        o.fonts = fontrender::Present(charset == "latin" ? fontrender::TrainingFonts()
                                                         : fontrender::JapaneseTrainingFonts());
    // Applied after the loop, so --quick overrides --sizes and --variants wherever they stand on
    // the command line.
    if (quick) o.sizes = {20, 30, 44}, o.variants = 1;
    dictmake::Report r;
    std::string error;
    if (!dictmake::Build(o, argv[1], &r, &error)) {
        std::fprintf(stderr, "ocr_dictionaries: %s\n", error.c_str());
        return 1;
    }
    std::printf("ocr_dictionaries: %zu characters, %zu templates from %zu samples of %zu fonts in %.1f s",
                r.characters, r.categories, r.samples, r.fonts, r.seconds);
    if (!r.missing.empty()) {
        std::printf("; no font draws");
        for (uint32_t cp : r.missing) std::printf(" U+%04X", cp);
    }
    std::printf("\n");
    return 0;
}
