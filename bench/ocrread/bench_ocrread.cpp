// Printed Latin pages drawn in fonts held out of the dictionaries (Liberation and Century
// Schoolbook of the font packages), 8 to 14 pt at 200 and 300 dpi, clean and scan-like
// (blur, noise, threshold shift, a small turn, specks; other seeds than the dictionaries'),
// read by the engine through zuvo_ocr_text and by Tesseract 5 ("eng", one thread) on the
// same pixels. Counters: character and word error rate (edit distance over the truth's
// characters or words) and processor time per page of the reading thread.
//
// Printed Japanese pages of prose (sentences of the Japanese manual pages of manpages-ja),
// horizontal lines and vertical columns (in the fonts' vertical forms), drawn in the Japanese
// fonts held out of the dictionaries (IPAex gothic and mincho, Noto Serif CJK regular), 9 to
// 12 pt at 300 dpi, clean and scan-like, read by the engine (full JIS X 0208 set, automatic direction)
// and by Tesseract 5 ("jpn" for lines, "jpn_vert" for columns, one thread). Their error rate
// is over the characters without blanks. For the engine the same characters, drawn alone,
// also go through zuvo_ocr_char_with_matching_info: the share whose code the pre-selection
// and the coarse stage let through (the hit rates) and the sizes of those lists.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "dictionary_maker.h"
#include "engine_reader.h"
#include "font_render.h"
#include "japanese_text.h"
#include "page_road.h"

namespace {

// The drawn lines as one text, a line feed between lines.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
    return text;
}

// The page as 8-bit grey (black ink on white), as the reference reader takes it.
std::vector<uint8_t> GreyOf(const fontrender::Bitmap& b) {
    std::vector<uint8_t> grey(size_t(b.width) * b.height, 255);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.black(x, y)) grey[size_t(y) * b.width + x] = 0;
    return grey;
}

struct Page {
    std::string font;
    double points;
    int dpi;
    bool scan;
    fontrender::TextPage page;
    std::vector<uint8_t> grey;  // the same pixels, 8 bits, 0 ink
    std::string truth;
};

std::string ProgramFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? size_t(n) : 0);
    return p.substr(0, p.find_last_of('/'));
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

const std::vector<Page>& Pages() {
    static const std::vector<Page> pages = [] {
        std::vector<Page> v;
        const std::vector<std::string> fonts = fontrender::Present(fontrender::HeldOutFonts());
        const double sizes[4] = {8, 10, 12, 14};
        int k = 0;
        for (size_t f = 0; f < fonts.size(); ++f) {
            fontrender::Font font;
            if (!font.Open(fonts[f])) continue;
            for (int dpi : {200, 300})
                for (int scan = 0; scan < 2; ++scan, ++k) {
                    Page p;
                    p.font = fonts[f].substr(fonts[f].find_last_of('/') + 1);
                    p.points = sizes[(f + size_t(dpi / 100) + size_t(scan)) % 4];
                    p.dpi = dpi;
                    p.scan = scan;
                    std::mt19937 rng(1000 + uint32_t(k));
                    const std::vector<std::string> lines = fontrender::MakeText(rng, 10, 56);
                    std::mt19937 lookRng(5000 + uint32_t(k));
                    const fontrender::ScanLook look =
                        scan ? fontrender::RandomLook(lookRng, 0.8) : fontrender::ScanLook{};
                    p.page = fontrender::DrawPage(font, lines, p.points, dpi, look, 9000 + uint32_t(k));
                    p.truth = JoinLines(lines);
                    p.grey = GreyOf(p.page.image);
                    v.push_back(std::move(p));
                }
        }
        return v;
    }();
    return pages;
}

struct JapanesePage {
    std::string path, font;
    double points;
    bool vertical, scan;
    fontrender::TextPage page;
    std::vector<uint8_t> grey;
    std::string truth;
};

// Sentences of the Japanese manual pages (manpages-ja) made of characters of the full set.
const std::vector<std::u32string>& JapaneseSentences() {
    static const std::vector<std::u32string> sentences = [] {
        std::set<char32_t> drawable;
        for (const dictmake::CharEntry& e : dictmake::CharacterSet("japanese"))
            if (!e.vertical && e.codepoint != 0x3000) drawable.insert(char32_t(e.codepoint));
        return fontrender::ManualSentences(fontrender::JapaneseManualFolder(),
                                           [&](char32_t c) { return drawable.count(c) > 0; }, 40000);
    }();
    return sentences;
}

const std::vector<JapanesePage>& JapanesePages() {
    static const std::vector<JapanesePage> pages = [] {
        std::vector<JapanesePage> v;
        const std::vector<std::u32string>& sentences = JapaneseSentences();
        if (sentences.empty()) return v;
        const std::vector<std::string> fonts = fontrender::Present(fontrender::JapaneseHeldOutFonts());
        const double sizes[4] = {9, 10, 11, 12};
        int k = 0;
        for (size_t f = 0; f < fonts.size(); ++f) {
            fontrender::Font font;
            if (!font.Open(fonts[f])) continue;
            for (int vertical = 0; vertical < 2; ++vertical)
                for (int scan = 0; scan < 2; ++scan)
                    for (int copy = 0; copy < 2; ++copy, ++k) {
                        JapanesePage p;
                        p.path = fonts[f];
                        p.font = fonts[f].substr(fonts[f].find_last_of('/') + 1);
                        p.points = sizes[size_t(k) % 4];
                        p.vertical = vertical;
                        p.scan = scan;
                        // Every page its own stretch of the manual pages' prose.
                        const std::vector<std::string> lines = fontrender::LinesOfSentences(
                            sentences, size_t(k) * 37, vertical ? 8 : 12, vertical ? 30 : 36);
                        std::mt19937 lookRng(6000 + uint32_t(k));
                        const fontrender::ScanLook look =
                            scan ? fontrender::RandomLook(lookRng, 0.8) : fontrender::ScanLook{};
                        p.page = vertical ? fontrender::DrawVerticalPage(font, lines, p.points, 300, look, 9500 + uint32_t(k))
                                          : fontrender::DrawPage(font, lines, p.points, 300, look, 9500 + uint32_t(k));
                        p.truth = JoinLines(lines);
                        p.grey = GreyOf(p.page.image);
                        v.push_back(std::move(p));
                    }
        }
        return v;
    }();
    return pages;
}

// Per Japanese page, what each reader made of it: character error rate without blanks and
// processor milliseconds, for the closing table.
struct PageReading {
    double cer = -1, ms = 0;
};
std::map<size_t, PageReading>& OursPerPage() {
    static std::map<size_t, PageReading> m;
    return m;
}
std::map<size_t, PageReading>& TesseractPerPage() {
    static std::map<size_t, PageReading> m;
    return m;
}

struct Row {
    enginereader::Score score;
    double seconds = 0;
    size_t pages = 0;
};
std::map<std::string, Row>& Rows() {
    static std::map<std::string, Row> rows;
    return rows;
}

void Report(benchmark::State& state, const std::string& name, const Row& row) {
    state.counters["CER_%"] = 100 * row.score.CharacterErrorRate();
    state.counters["WER_%"] = 100 * row.score.WordErrorRate();
    state.counters["CER_nospace_%"] = 100 * row.score.InkErrorRate();
    state.counters["s_per_page"] = row.pages ? row.seconds / double(row.pages) : 0;
    state.counters["pages"] = double(row.pages);
    Rows()[name] = row;
}

// Engine setups: 0 Shift-JIS with MQDF re-scoring, 1 Shift-JIS without, 2 ASCII.
const char* const kSetups[3] = {"shift_jis+mqdf", "shift_jis", "ascii"};

void BM_Ours_Text(benchmark::State& state) {
    const bool scan = state.range(0);
    const int setup = int(state.range(1));
    enginereader::Reader reader;
    enginereader::Setup s;
    s.encoding = setup == 2 ? "ASCII" : "SHIFT_JIS";
    s.mqdf = setup == 0;
    // OCRREAD_DICTIONARIES names another folder of dictionaries to measure.
    const char* other = getenv("OCRREAD_DICTIONARIES");
    const uint32_t st = reader.Start(other ? other : ProgramFolder() + "/" + OCR_LATIN_DICTIONARIES, s);
    if (st) {
        state.SkipWithError(("the engine did not start: " + std::to_string(st)).c_str());
        return;
    }
    Row row;
    for (auto _ : state) {
        row = Row{};
        for (const Page& p : Pages()) {
            if (p.scan != scan) continue;
            std::string text;
            const double t0 = ThreadSeconds();
            reader.Read(p.page.image, p.dpi, &text);
            row.seconds += ThreadSeconds() - t0;
            row.score.Add(p.truth, enginereader::Normalise(text));
            ++row.pages;
            if (getenv("OCRREAD_SHOW")) {
                enginereader::Score one;
                one.Add(p.truth, enginereader::Normalise(text));
                std::printf("%s %.0f pt %d dpi %s: CER %.2f %%, without blanks %.2f %%\n%s\n", p.font.c_str(), p.points,
                            p.dpi, p.scan ? "scan-like" : "clean", 100 * one.CharacterErrorRate(),
                            100 * one.InkErrorRate(), enginereader::Normalise(text).c_str());
            }
        }
    }
    Report(state, std::string("ours ") + kSetups[setup] + (scan ? " scan-like" : " clean"), row);
}

void BM_Tesseract(benchmark::State& state) {
    const bool scan = state.range(0);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng")) {
        state.SkipWithError("no English data for Tesseract");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    Row row;
    for (auto _ : state) {
        row = Row{};
        for (const Page& p : Pages()) {
            if (p.scan != scan) continue;
            const double t0 = ThreadSeconds();
            api.SetImage(p.grey.data(), p.page.image.width, p.page.image.height, 1, p.page.image.width);
            api.SetSourceResolution(p.dpi);
            char* text = api.GetUTF8Text();
            row.seconds += ThreadSeconds() - t0;
            row.score.Add(p.truth, enginereader::Normalise(text ? text : ""));
            delete[] text;
            ++row.pages;
        }
    }
    api.End();
    Report(state, std::string("tesseract") + (scan ? " scan-like" : " clean"), row);
}

// Full-width ASCII forms as their half-width ones, in the truth and in both readings: a
// reader that answers "7" for "７" has read the character.
std::string FoldWidth(const std::string& text) {
    std::string out;
    for (char32_t c : fontrender::Utf32(text)) {
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        else if (c == 0x3000) c = U' ';
        out += fontrender::Utf8(c);
    }
    return out;
}

std::string JapaneseFolder() {
    const char* other = getenv("OCRREAD_JAPANESE_DICTIONARIES");
    return other ? other : ProgramFolder() + "/" + OCR_JAPANESE_DICTIONARIES;
}

void BM_Ours_Japanese(benchmark::State& state) {
    const bool vertical = state.range(0), scan = state.range(1);
    enginereader::Reader reader;
    enginereader::Setup s;
    s.categories = 0x8FFFF;  // every category of the set
    s.mode = 2;              // the engine finds the writing direction
    s.utf8 = true;
    const uint32_t st = reader.Start(JapaneseFolder(), s);
    if (st) {
        state.SkipWithError(("the engine did not start: " + std::to_string(st)).c_str());
        return;
    }
    Row row;
    size_t directionRight = 0;
    for (auto _ : state) {
        row = Row{};
        directionRight = 0;
        for (size_t i = 0; i < JapanesePages().size(); ++i) {
            const JapanesePage& p = JapanesePages()[i];
            if (p.scan != scan || p.vertical != vertical) continue;
            std::string text;
            const double t0 = ThreadSeconds();
            reader.Read(p.page.image, p.page.dpi, &text);
            const double seconds = ThreadSeconds() - t0;
            row.seconds += seconds;
            if (reader.Direction() == (vertical ? 1 : 0)) ++directionRight;
            row.score.Add(FoldWidth(p.truth), FoldWidth(enginereader::Normalise(text)));
            enginereader::Score page;
            page.Add(FoldWidth(p.truth), FoldWidth(enginereader::Normalise(text)));
            OursPerPage()[i] = {page.InkErrorRate(), seconds * 1000};
            ++row.pages;
            if (getenv("OCRREAD_SHOW")) {
                enginereader::Score one;
                one.Add(p.truth, enginereader::Normalise(text));
                std::printf("%s %.0f pt %s %s: CER without blanks %.2f %%\n%s\n", p.font.c_str(), p.points,
                            vertical ? "vertical" : "horizontal", scan ? "scan-like" : "clean",
                            100 * one.InkErrorRate(), enginereader::Normalise(text).c_str());
            }
        }
    }
    state.counters["direction_found"] = double(directionRight);
    Report(state, std::string("ours jpn ") + (vertical ? "vertical" : "horizontal") + (scan ? " scan-like" : " clean"),
           row);
}

void BM_Tesseract_Japanese(benchmark::State& state) {
    const bool vertical = state.range(0), scan = state.range(1);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, vertical ? "jpn_vert" : "jpn")) {
        state.SkipWithError("no Japanese data for Tesseract (tesseract-ocr-jpn, tesseract-ocr-jpn-vert)");
        return;
    }
    api.SetPageSegMode(vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT : tesseract::PSM_AUTO);
    Row row;
    for (auto _ : state) {
        row = Row{};
        for (size_t i = 0; i < JapanesePages().size(); ++i) {
            const JapanesePage& p = JapanesePages()[i];
            if (p.scan != scan || p.vertical != vertical) continue;
            const double t0 = ThreadSeconds();
            api.SetImage(p.grey.data(), p.page.image.width, p.page.image.height, 1, p.page.image.width);
            api.SetSourceResolution(p.page.dpi);
            char* text = api.GetUTF8Text();
            const double seconds = ThreadSeconds() - t0;
            row.seconds += seconds;
            const std::string read = enginereader::Normalise(text ? text : "");
            row.score.Add(FoldWidth(p.truth), FoldWidth(read));
            enginereader::Score page;
            page.Add(FoldWidth(p.truth), FoldWidth(read));
            TesseractPerPage()[i] = {page.InkErrorRate(), seconds * 1000};
            delete[] text;
            ++row.pages;
            if (getenv("OCRREAD_SHOW")) {
                enginereader::Score one;
                one.Add(FoldWidth(p.truth), FoldWidth(read));
                std::printf("tesseract %s %.0f pt %s %s: CER without blanks %.2f %%\n%s\n", p.font.c_str(), p.points,
                            vertical ? "vertical" : "horizontal", scan ? "scan-like" : "clean",
                            100 * one.InkErrorRate(), read.c_str());
            }
        }
    }
    api.End();
    Report(state, std::string("tesseract ") + (vertical ? "jpn_vert vertical" : "jpn horizontal") +
                      (scan ? " scan-like" : " clean"), row);
}

// The characters of the clean horizontal pages drawn alone at their page's size, through the
// classifier's stages.
void BM_Ours_Japanese_Stages(benchmark::State& state) {
    enginereader::Reader reader;
    enginereader::Setup s;
    s.categories = 0x8FFFF;
    if (reader.Start(JapaneseFolder(), s)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::map<uint32_t, uint16_t> codes;
    for (const dictmake::CharEntry& e : dictmake::CharacterSet("japanese"))
        if (!e.vertical) codes[e.codepoint] = e.code;  // drawn alone: the horizontal form
    size_t chars = 0, pre = 0, coarse = 0, right = 0;
    double preCount = 0, coarseCount = 0;
    std::mt19937 rng(17);
    for (auto _ : state) {
        chars = pre = coarse = right = 0;
        preCount = coarseCount = 0;
        for (const JapanesePage& p : JapanesePages()) {
            if (p.scan || p.vertical) continue;
            fontrender::Font font;
            if (!font.Open(p.path)) continue;
            const int pixels = int(std::lround(p.points * 300 / 72.0));
            for (char32_t cp : fontrender::Utf32(p.truth)) {
                if (cp == U'\n' || !codes.count(cp)) continue;
                fontrender::Grey g;
                if (!font.Glyph(cp, pixels, 0, 6, &g)) continue;
                const fontrender::Bitmap b = fontrender::Binarize(g, {}, rng, 4);
                int box[4];
                if (!b.ink_box(box)) continue;
                enginereader::Reader::Stages st;
                if (!reader.MatchChar(b, 300, box, codes[cp], &st)) continue;
                ++chars;
                pre += st.preselected;
                coarse += st.coarsePassed;
                right += st.first == codes[cp];
                preCount += st.preselectedCount;
                coarseCount += st.coarseCount;
            }
        }
    }
    state.counters["chars"] = double(chars);
    state.counters["preselection_hit_%"] = chars ? 100.0 * double(pre) / double(chars) : 0;
    state.counters["coarse_hit_%"] = chars ? 100.0 * double(coarse) / double(chars) : 0;
    state.counters["first_right_%"] = chars ? 100.0 * double(right) / double(chars) : 0;
    state.counters["preselected_per_char"] = chars ? preCount / double(chars) : 0;
    state.counters["coarse_passed_per_char"] = chars ? coarseCount / double(chars) : 0;
}

// The same pages through the page road: each sheet laid on the scanner's dark backing as a grey
// scan, then found, cut, cleaned, binarized, laid out and read; the time is the road's text
// stage and the whole road.
void BM_Ours_PageRoad(benchmark::State& state) {
    const bool scan = state.range(0);
    // Stage times on this thread's processor clock, as the other readers are timed.
    pageroad::UseThreadCpuClock(true);
    pageroad::PageRoad road;
    std::string failure;
    const char* other = getenv("OCRREAD_DICTIONARIES");
    if (!road.Load(other ? other : ProgramFolder() + "/" + OCR_LATIN_DICTIONARIES, &failure,
                   pageroad::ReadOptions{false, 0x1380, true})) {
        state.SkipWithError(failure.c_str());
        return;
    }
    Row row;
    double roadSeconds = 0;
    for (auto _ : state) {
        row = Row{};
        roadSeconds = 0;
        for (const Page& p : Pages()) {
            if (p.scan != scan) continue;
            const fontrender::Bitmap& b = p.page.image;
            const int margin = p.dpi / 4;
            pageroad::Image im = pageroad::Image::Make(b.width + 2 * margin, b.height + 2 * margin, 8, p.dpi);
            for (int y = 0; y < im.height; ++y) {
                uint8_t* row8 = im.row(y);
                for (int x = 0; x < im.width; ++x) {
                    const int sx = x - margin, sy = y - margin;
                    const bool sheet = sx >= 0 && sy >= 0 && sx < b.width && sy < b.height;
                    row8[x] = !sheet ? 40 : p.grey[size_t(sy) * b.width + sx] ? 245 : 20;
                }
            }
            const double t0 = ThreadSeconds();
            const pageroad::RoadResult r = road.Run(im, {im.width * 12.7 / p.dpi, 0});
            roadSeconds += ThreadSeconds() - t0;
            const pageroad::Stage* text = r.stage("text");
            row.seconds += text ? text->ms / 1000 : 0;
            std::string read;
            for (const pageroad::FoundLine& l : r.lines) read += (read.empty() ? "" : "\n") + l.text;
            row.score.Add(p.truth, enginereader::Normalise(read));
            ++row.pages;
        }
    }
    state.counters["road_s_per_page"] = row.pages ? roadSeconds / double(row.pages) : 0;
    Report(state, std::string("ours page road") + (scan ? " scan-like" : " clean"), row);
}

}  // namespace

BENCHMARK(BM_Ours_PageRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ours_Text)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Tesseract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ours_Japanese)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Tesseract_Japanese)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ours_Japanese_Stages)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // Tesseract's own threads would make its time per page no measure of one thread's work;
    // the OpenMP run time reads the limit when it loads, so the program starts again with it.
    if (!getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Pages();
    JapanesePages();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-30s %8s %8s %16s %12s %6s\n", "reader", "CER %", "WER %", "CER no blanks %", "s per page",
                "pages");
    for (const auto& [name, row] : Rows())
        std::printf("%-30s %8.2f %8.2f %16.2f %12.3f %6zu\n", name.c_str(), 100 * row.score.CharacterErrorRate(),
                    100 * row.score.WordErrorRate(), 100 * row.score.InkErrorRate(),
                    row.pages ? row.seconds / double(row.pages) : 0, row.pages);
    if (!OursPerPage().empty() || !TesseractPerPage().empty()) {
        std::printf("\nJapanese pages (%zu sentences of the manual pages), character error rate without blanks:\n",
                    JapaneseSentences().size());
        std::printf("%-26s %5s %-10s %-10s %10s %10s %14s %14s\n", "font", "pt", "look", "writing", "ours CER %",
                    "ours ms", "tesseract CER %", "tesseract ms");
        for (size_t i = 0; i < JapanesePages().size(); ++i) {
            const JapanesePage& p = JapanesePages()[i];
            const PageReading o = OursPerPage().count(i) ? OursPerPage()[i] : PageReading{};
            const PageReading t = TesseractPerPage().count(i) ? TesseractPerPage()[i] : PageReading{};
            std::printf("%-26s %5.0f %-10s %-10s %10.2f %10.0f %14.2f %14.0f\n", p.font.c_str(), p.points,
                        p.scan ? "scan-like" : "clean", p.vertical ? "vertical" : "horizontal", 100 * o.cer, o.ms,
                        100 * t.cer, t.ms);
        }
    }
    return 0;
}
