#include "dictionary_maker.h"

#include <iconv.h>
#include <sys/stat.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "feat2.h"
#include "font_render.h"

namespace dictmake {

namespace {

constexpr int kDims = 288, kReduced = 16;

// The 25 range keys of a management file, in their stored order.
const char* const kRangeKeys[25] = {"YOKO_ALL",     "TATE_ALL",      "SYMBOL_F",    "HIRAGANA_F",  "KATAKANA_F",
                                    "SYMBOL_COM_F", "NUM_F",         "ALPH_UPPERF", "ALPH_LOWERF", "HIRAGANA_COMF",
                                    "KATAKANA_COMF", "KANJI",        "SYMBOL_H",    "NUMH",        "ALPH_UPPERH",
                                    "ALPH_LOWERH",  "HIRAGANA_H",    "KATAKANA_H",  "SYMBOL_T",    "HIRAGANA_T",
                                    "KATAKANA_T",   "RESERVE1",      "RESERVE2",    "RESERVE3",    "KANJI2"};

struct Sample {
    int character;  // index into the character set
    uint8_t feature[kDims];
};

void put16le(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32le(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

// Feature of the ink of a 1-bit glyph image, normalised against a line of height `reference`.
bool Measure(const fontrender::Bitmap& b, int reference, uint8_t out[kDims]) {
    int box[4];
    if (!b.ink_box(box)) return false;
    ocr_char_grid grid;
    ocr_bit_image im{b.bits.data(), b.stride};
    int sizeClass = 0;
    if (feat2_normalize(&im, uint16_t(box[0]), uint16_t(box[1]), uint16_t(box[2]), uint16_t(box[3]), &grid, reference,
                        0, &sizeClass) != 0)
        return false;
    ocr_feature_vector v{kDims, reinterpret_cast<int8_t*>(out)};
    return feat2_extract(&grid, &v) == 0;
}

// The signs vertical writing sets in forms of their own, each with the engine's vertical
// symbol code (read back as the Shift-JIS code beside it), and the small kana, whose vertical
// forms keep their codes.
struct VerticalSign {
    uint16_t internal, shiftJis;
};
const VerticalSign kVerticalSigns[33] = {
    {0x2E21, 0x8141}, {0x2E22, 0x8142}, {0x2E23, 0x8143}, {0x2E24, 0x8144}, {0x2E26, 0x8151}, {0x2E27, 0x815B},
    {0x2E28, 0x817C}, {0x2E29, 0x815D}, {0x2E2A, 0x8160}, {0x2E2C, 0x8162}, {0x2E2D, 0x8163}, {0x2E2F, 0x8165},
    {0x2E30, 0x8166}, {0x2E32, 0x8167}, {0x2E31, 0x8168}, {0x2E33, 0x8169}, {0x2E34, 0x816A}, {0x2E35, 0x816B},
    {0x2E36, 0x816C}, {0x2E37, 0x816D}, {0x2E38, 0x816E}, {0x2E39, 0x816F}, {0x2E3A, 0x8170}, {0x2E3B, 0x8171},
    {0x2E3C, 0x8172}, {0x2E3D, 0x8173}, {0x2E3E, 0x8174}, {0x2E3F, 0x8175}, {0x2E40, 0x8176}, {0x2E41, 0x8177},
    {0x2E42, 0x8178}, {0x2E43, 0x8179}, {0x2E44, 0x817A}};
const std::u32string kSmallKana = U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E"
                                  U"\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6";

uint16_t VerticalSignCode(uint16_t shiftJis) {
    for (const VerticalSign& v : kVerticalSigns)
        if (v.shiftJis == shiftJis) return v.internal;
    return 0;
}

// Whether the vertical form of a code point is its glyph turned (brackets, dashes, bars, the
// wave dash, the ellipsis) rather than moved (comma, full stops, small kana).
bool TurnsInVerticalWriting(uint32_t cp) {
    return cp != 0x3001 && cp != 0x3002 && cp != 0xFF0C && cp != 0xFF0E &&
           kSmallKana.find(char32_t(cp)) == std::u32string::npos;
}

// How a key's records are read: 0 in horizontal lines only, 1 in both directions, 2 in
// vertical lines only, 3 only by a bit of their own (level-2 kanji), beside either
// direction's whole range.
int KeyDirection(const std::string& key) {
    if (key == "SYMBOL_T" || key == "HIRAGANA_T" || key == "KATAKANA_T") return 2;
    if (key == "KANJI2") return 3;
    if (key == "SYMBOL_F" || key == "HIRAGANA_F" || key == "KATAKANA_F" || key.back() == 'H') return 0;
    return 1;
}

// The samples of one font: every character at every size, clean and in scan-like variants.
void SampleFont(const std::string& path, const Options& o, uint32_t seed, std::vector<Sample>* out,
                std::vector<bool>* drawn, std::atomic<size_t>* done) {
    fontrender::Font font;
    if (!font.Open(path)) return;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> refShare(0.72, 1.05);
    for (size_t c = 0; c < o.charset.size(); ++c, ++*done) {
        const CharEntry& e = o.charset[c];
        const uint32_t cp = e.codepoint;
        if (!font.Has(cp)) continue;
        // A vertical form is the font's vertical alternate; a font without one sets a bracket,
        // dash or bar turned a quarter, and the comma, full stop and small kana as they are
        // (only their place in the cell differs, which the samples do not keep).
        bool substituted = false;
        if (e.vertical) font.VerticalIndex(cp, &substituted);
        const bool turn = e.vertical && !substituted && TurnsInVerticalWriting(cp);
        for (int pixels : o.sizes) {
            for (int v = 0; v <= o.variants; ++v) {
                fontrender::ScanLook look = v == 0 ? fontrender::ScanLook{} : fontrender::RandomLook(rng, o.strength);
                look.speckle = 0;  // a speck would move the character's box
                fontrender::Grey g;
                if (e.vertical ? !font.VerticalGlyph(cp, pixels, look.angle, 4, turn, &g)
                               : !font.Glyph(cp, pixels, look.angle, 4, &g))
                    continue;
                const fontrender::Bitmap b = fontrender::Binarize(g, look, rng);
                Sample s;
                s.character = int(c);
                const int reference = std::max(5, int(std::lround(pixels * refShare(rng))));
                if (!Measure(b, reference, s.feature)) continue;
                out->push_back(s);
                (*drawn)[c] = true;
            }
        }
    }
}

// Joins the workers of a step, telling the caller how far they got every few seconds and
// once at the end.
void WatchProgress(const Options& o, const char* step, const std::atomic<size_t>& done, size_t total,
                   std::vector<std::thread>& pool) {
    if (o.progress) {
        std::atomic<bool> finished{false};
        std::thread watch([&] {
            auto last = std::chrono::steady_clock::now();
            while (!finished) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(5)) {
                    last = std::chrono::steady_clock::now();
                    o.progress(step, done, total);
                }
            }
        });
        for (std::thread& t : pool) t.join();
        finished = true;
        watch.join();
        o.progress(step, done, total);
    } else {
        for (std::thread& t : pool) t.join();
    }
}

using Vec = Eigen::VectorXd;
using Mat = Eigen::MatrixXd;

// k-means (squared Euclidean) of one character's samples into at most k centres.
std::vector<Vec> Cluster(const std::vector<const Sample*>& members, int k, std::mt19937& rng,
                         std::vector<int>* assignment) {
    const int n = int(members.size());
    k = std::max(1, std::min(k, n));
    auto vec = [&](int i) {
        Vec v(kDims);
        for (int d = 0; d < kDims; ++d) v[d] = members[size_t(i)]->feature[d];
        return v;
    };
    std::vector<Vec> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = vec(i);
    // k-means++ seeding.
    std::vector<Vec> centres;
    centres.push_back(x[rng() % unsigned(n)]);
    std::vector<double> best(size_t(n), 1e300);
    while (int(centres.size()) < k) {
        double total = 0;
        for (int i = 0; i < n; ++i) {
            best[size_t(i)] = std::min(best[size_t(i)], (x[size_t(i)] - centres.back()).squaredNorm());
            total += best[size_t(i)];
        }
        if (total <= 0) break;
        double r = std::uniform_real_distribution<double>(0, total)(rng);
        int pick = n - 1;
        for (int i = 0; i < n; ++i) {
            r -= best[size_t(i)];
            if (r <= 0) {
                pick = i;
                break;
            }
        }
        centres.push_back(x[size_t(pick)]);
    }
    assignment->assign(size_t(n), 0);
    for (int iter = 0; iter < 12; ++iter) {
        bool moved = false;
        for (int i = 0; i < n; ++i) {
            int arg = 0;
            double bd = 1e300;
            for (size_t c = 0; c < centres.size(); ++c) {
                const double d = (x[size_t(i)] - centres[c]).squaredNorm();
                if (d < bd) bd = d, arg = int(c);
            }
            if ((*assignment)[size_t(i)] != arg) moved = true;
            (*assignment)[size_t(i)] = arg;
        }
        std::vector<Vec> sum(centres.size(), Vec::Zero(kDims));
        std::vector<int> count(centres.size(), 0);
        for (int i = 0; i < n; ++i) {
            sum[size_t((*assignment)[size_t(i)])] += x[size_t(i)];
            ++count[size_t((*assignment)[size_t(i)])];
        }
        for (size_t c = 0; c < centres.size(); ++c)
            if (count[c]) centres[c] = sum[c] / count[c];
        if (!moved && iter) break;
    }
    // Centres that lost every member go; the assignment is renumbered.
    std::vector<int> count(centres.size(), 0), renumber(centres.size(), -1);
    for (int a : *assignment) ++count[size_t(a)];
    std::vector<Vec> kept;
    for (size_t c = 0; c < centres.size(); ++c)
        if (count[c]) renumber[c] = int(kept.size()), kept.push_back(centres[c]);
    for (int& a : *assignment) a = renumber[size_t(a)];
    return kept;
}

// The engine's projection: 16-bit wrapping sums of feature x weight, divided by 256.
void Project(const uint8_t f[kDims], const std::vector<int16_t>& w, int8_t out[kReduced]) {
    for (int i = 0; i < kReduced; ++i) {
        int16_t sum = 0;
        for (int d = 0; d < kDims; ++d)
            sum = int16_t(uint16_t(sum) + uint16_t(int32_t(int8_t(f[d])) * w[size_t(i) * kDims + d]));
        out[i] = int8_t(sum / 256);
    }
}

std::string ManagementText(bool basic, int count, const std::map<std::string, std::pair<int, int>>& ranges) {
    std::string s = basic ? "BASICKANRIFILE\r\n" : "USERKANRIFILE\r\n";
    s += "MOJI_NUM " + std::to_string(count) + "\r\n";
    for (const char* key : kRangeKeys) {
        auto it = ranges.find(key);
        const int a = it == ranges.end() ? 0 : it->second.first, b = it == ranges.end() ? 0 : it->second.second;
        s += std::string(key) + " " + std::to_string(a) + " " + std::to_string(b) + "\r\n";
    }
    return s;
}

// The Unicode code point of a Shift-JIS code (one or two bytes), 0 when the code has none.
uint32_t FromShiftJis(uint16_t code) {
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    static std::mutex m;
    if (cd == iconv_t(-1)) return 0;
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    char* ip = code < 0x100 ? in + 1 : in;
    size_t il = code < 0x100 ? 1 : 2;
    uint32_t out = 0;
    char* op = reinterpret_cast<char*>(&out);
    size_t ol = 4;
    std::lock_guard<std::mutex> lock(m);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != 0) return 0;
    return out;
}

// The Shift-JIS code of row `ku`, cell `ten` of JIS X 0208.
uint16_t ShiftJisOf(int ku, int ten) {
    const int lead = ku <= 62 ? 0x81 + (ku - 1) / 2 : 0xE0 + (ku - 63) / 2;
    int trail;
    if (ku % 2) trail = ten + (ten <= 63 ? 0x3F : 0x40);
    else trail = ten + 0x9E;
    return uint16_t(lead << 8 | trail);
}

// The management key of a JIS X 0208 cell: signs, Greek, Cyrillic and rules of rows 1, 2
// and 6-8 are full-width signs, row 3 the full-width digits and letters, rows 4 and 5 the
// kana, rows 16-47 the kanji of level 1 and 48-84 those of level 2. Kana and signs of one
// shape in both writing directions go under the keys of both.
const char* JisKey(int ku, int ten) {
    if (ku == 3) return ten <= 25 ? "NUM_F" : ten <= 58 ? "ALPH_UPPERF" : "ALPH_LOWERF";
    if (ku == 4) return "HIRAGANA_COMF";
    if (ku == 5) return "KATAKANA_COMF";
    if (ku >= 16 && ku <= 47) return "KANJI";
    if (ku >= 48) return "KANJI2";
    return "SYMBOL_COM_F";
}

// Kana, full-width digits, letters and signs, and the commonest kanji: the small set the
// tests read.
bool InCiSubset(int ku, uint32_t cp) {
    if (ku == 3 || ku == 4 || ku == 5) return true;
    static const std::u32string kSigns = U"\u3001\u3002\uFF0C\uFF0E\u30FB\uFF1A\uFF1B\uFF1F\uFF01\u30FC\u300C\u300D"
                                         U"\u300E\u300F\uFF08\uFF09\uFF3B\uFF3D\u3010\u3011\uFF0B\uFF0D\uFF1D\uFF05"
                                         U"\uFF03\uFF06\uFF0A\uFF20\uFF0F\u301C\uFF5E\u3005\u203B";
    static const std::u32string kKanji =
        U"日一国人年大十二本中長出三時行見月分後前生五間上東四今金九入学高円子外八六下来気小七山話女北午百書先名"
        U"川千水半男西電校語土木聞食車何南万毎白天母火右読友左休父雨会社者事自業私方新場員立開手力問代明動京目通"
        U"言理体田主題意不作用度強公持野以思家世多正安院心界教文元重近考画海売知道集別物使品計死特店医始台真定部"
        U"化地工表性発数法政品経済市都県区町村";
    if (ku == 1 || ku == 2) return kSigns.find(char32_t(cp)) != std::u32string::npos;
    if (ku >= 16) return kKanji.find(char32_t(cp)) != std::u32string::npos;
    return false;
}

std::vector<CharEntry> JapaneseSet(bool ciSubset) {
    std::vector<CharEntry> v;
    for (int ku = 1; ku <= 84; ++ku) {
        if (ku >= 9 && ku <= 15) continue;  // rows JIS X 0208 leaves empty
        for (int ten = 1; ten <= 94; ++ten) {
            const uint16_t code = ShiftJisOf(ku, ten);
            const uint32_t cp = FromShiftJis(code);
            if (!cp || cp < 0x80) continue;  // unassigned cells
            // The semi-voiced mark alone is the full stop's small circle: the reader tells them
            // apart by the circle's place in the cell and makes the mark from a full stop set
            // high after katakana, so a shape of its own would only take the full stops.
            if (code == 0x814B) continue;
            // Likewise the straight rules of the box-drawing row are the long-vowel bar, the
            // dashes and the vertical line, which the reader tells apart by their neighbours.
            if (cp >= 0x2500 && cp <= 0x2503) continue;
            if (ciSubset && !InCiSubset(ku, cp)) continue;
            // A sign or small kana with a vertical form: its horizontal form is read in
            // horizontal lines only, the vertical one in columns only.
            const uint16_t sign = VerticalSignCode(code);
            const bool small = kSmallKana.find(char32_t(cp)) != std::u32string::npos;
            if (sign) {
                v.push_back({code, cp, "SYMBOL_F"});
                v.push_back({sign, cp, "SYMBOL_T", true});
            } else if (small) {
                v.push_back({code, cp, ku == 4 ? "HIRAGANA_F" : "KATAKANA_F"});
                v.push_back({code, cp, ku == 4 ? "HIRAGANA_T" : "KATAKANA_T", true});
            } else {
                v.push_back({code, cp, JisKey(ku, ten)});
            }
        }
    }
    // The half-width katakana and signs of the single-byte codes 0xA1-0xDF (the small set
    // leaves them to the full one: alone they are the full-width shapes narrowed).
    for (uint16_t c = 0xA1; c <= 0xDF && !ciSubset; ++c) {
        const uint32_t cp = FromShiftJis(c);
        if (cp) v.push_back({c, cp, c <= 0xA5 ? "SYMBOL_H" : "KATAKANA_H"});
    }
    return v;
}

}  // namespace

std::vector<CharEntry> CharacterSet(const std::string& name) {
    std::vector<CharEntry> v;
    if (name == "japanese") return JapaneseSet(false);
    if (name == "japanese-ci") return JapaneseSet(true);
    if (name != "latin") return v;
    for (uint16_t c = '0'; c <= '9'; ++c) v.push_back({c, c, "NUMH"});
    for (uint16_t c = 'A'; c <= 'Z'; ++c) v.push_back({c, c, "ALPH_UPPERH"});
    for (uint16_t c = 'a'; c <= 'z'; ++c) v.push_back({c, c, "ALPH_LOWERH"});
    for (uint16_t c = 0x21; c < 0x7F; ++c)
        if (!std::isalnum(c)) v.push_back({c, c, "SYMBOL_H"});
    // The half-width signs of the Japanese single-byte set (ideographic full stop, corner
    // brackets, comma, middle dot, long-vowel bar), drawn by the fonts that have them.
    const uint16_t kana[6][2] = {{0xA1, 0xFF61}, {0xA2, 0xFF62}, {0xA3, 0xFF63},
                                 {0xA4, 0xFF64}, {0xA5, 0xFF65}, {0xB0, 0xFF70}};
    for (const auto& k : kana) v.push_back({k[0], k[1], "SYMBOL_H"});
    return v;
}

std::vector<std::u32string> TextPools(const std::vector<CharEntry>& set, bool commonKanji) {
    std::vector<std::u32string> pools(6);
    for (const CharEntry& e : set) {
        const std::string& k = e.key;
        if (e.vertical) continue;  // the same characters in their vertical forms
        int pool = k == "HIRAGANA_COMF" || k == "HIRAGANA_F" ? 0 : k == "KATAKANA_COMF" || k == "KATAKANA_F" ? 1
                   : k == "KANJI" || k == "KANJI2" ? 2 : k == "NUM_F" ? 3 : k == "ALPH_UPPERF" || k == "ALPH_LOWERF" ? 4
                   : k == "SYMBOL_COM_F" || k == "SYMBOL_F" ? 5 : -1;
        if (k == "KANJI2" && commonKanji) pool = -1;
        if (pool >= 0) pools[size_t(pool)] += char32_t(e.codepoint);
    }
    return pools;
}

bool Build(const Options& o, const std::string& folder, Report* report, std::string* error) {
    const auto t0 = std::chrono::steady_clock::now();
    Report r;
    mkdir(folder.c_str(), 0755);
    if (o.charset.empty() || o.fonts.empty()) {
        if (error) *error = "no character set or no font";
        return false;
    }
    const unsigned workers = o.threads ? o.threads : std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    // 1. Samples, one font per worker.
    std::vector<std::vector<Sample>> perFont(o.fonts.size());
    std::vector<std::vector<bool>> drawnPerFont(o.fonts.size(), std::vector<bool>(o.charset.size(), false));
    {
        std::atomic<size_t> next{0}, done{0};
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (size_t i; (i = next++) < o.fonts.size();)
                    SampleFont(o.fonts[i], o, o.seed * 7919u + uint32_t(i), &perFont[i], &drawnPerFont[i], &done);
            });
        WatchProgress(o, "drawing the characters in each font", done, o.charset.size() * o.fonts.size(), pool);
    }
    std::vector<Sample> samples;
    std::vector<bool> drawn(o.charset.size(), false);
    for (size_t i = 0; i < o.fonts.size(); ++i) {
        if (!perFont[i].empty()) ++r.fonts;
        samples.insert(samples.end(), perFont[i].begin(), perFont[i].end());
        for (size_t c = 0; c < o.charset.size(); ++c)
            if (drawnPerFont[i][c]) drawn[c] = true;
    }
    for (size_t c = 0; c < o.charset.size(); ++c)
        if (!drawn[c]) r.missing.push_back(o.charset[c].codepoint);
    r.samples = samples.size();
    if (samples.empty()) {
        if (error) *error = "no font drew any character of the set";
        return false;
    }

    // 2. Record order: the keys of horizontal lines only, those of both directions, those of
    // vertical lines only, then the level-2 kanji, so that each direction's whole range is one
    // run of records; within that by key in the order the keys first appear in the set, then
    // by code.
    std::vector<std::string> keyOrder;
    for (const CharEntry& e : o.charset)
        if (std::find(keyOrder.begin(), keyOrder.end(), e.key) == keyOrder.end()) keyOrder.push_back(e.key);
    std::stable_sort(keyOrder.begin(), keyOrder.end(),
                     [](const std::string& a, const std::string& b) { return KeyDirection(a) < KeyDirection(b); });
    std::vector<int> order;
    for (const std::string& k : keyOrder) {
        std::vector<int> inKey;
        for (size_t c = 0; c < o.charset.size(); ++c)
            if (drawn[c] && o.charset[c].key == k) inKey.push_back(int(c));
        std::stable_sort(inKey.begin(), inKey.end(),
                         [&](int a, int b) { return o.charset[size_t(a)].code < o.charset[size_t(b)].code; });
        order.insert(order.end(), inKey.begin(), inKey.end());
    }
    std::vector<std::vector<const Sample*>> byChar(o.charset.size());
    for (const Sample& s : samples) byChar[size_t(s.character)].push_back(&s);

    if (o.progress) o.progress("templates and reduction of the characters", 0, order.size());
    // 3. Templates: clusters of each character's samples.
    struct Category {
        int character;
        uint8_t feature[kDims];
        std::vector<const Sample*> members;
    };
    std::vector<Category> cats;
    std::mt19937 rng(o.seed);
    for (int c : order) {
        const auto& m = byChar[size_t(c)];
        const int k = std::min(o.templates, std::max(1, int(m.size()) / 24));
        std::vector<int> assignment;
        const std::vector<Vec> centres = Cluster(m, k, rng, &assignment);
        const size_t first = cats.size();
        for (const Vec& v : centres) {
            Category cat;
            cat.character = c;
            for (int d = 0; d < kDims; ++d) cat.feature[d] = uint8_t(std::clamp(std::lround(v[d]), 0L, 63L));
            cats.push_back(std::move(cat));
        }
        for (size_t i = 0; i < m.size(); ++i) cats[first + size_t(assignment[i])].members.push_back(m[i]);
    }
    r.categories = cats.size();
    r.characters = order.size();
    if (cats.size() > 65535) {
        if (error) *error = "more categories than a dictionary holds";
        return false;
    }

    // 4. Reduction: the leading principal components of the templates, made blind to the
    // mean (the projection has no offset) and scaled to the 16-bit sums of the engine.
    const int n = int(cats.size());
    Vec mean = Vec::Zero(kDims);
    for (const Category& c : cats)
        for (int d = 0; d < kDims; ++d) mean[d] += c.feature[d];
    mean /= n;
    Mat cov = Mat::Zero(kDims, kDims);
    for (const Category& c : cats) {
        Vec x(kDims);
        for (int d = 0; d < kDims; ++d) x[d] = c.feature[d] - mean[d];
        cov.selfadjointView<Eigen::Lower>().rankUpdate(x);
    }
    cov = cov.selfadjointView<Eigen::Lower>();
    Eigen::SelfAdjointEigenSolver<Mat> pca(cov);
    std::vector<Vec> rows;
    const double meanSum = mean.sum();
    for (int i = 0; i < kReduced; ++i) {
        Vec u = pca.eigenvectors().col(kDims - 1 - i);
        u -= Vec::Constant(kDims, u.dot(mean) / meanSum);
        rows.push_back(u);
    }
    double reach = 1e-9;  // largest |row . feature| over the samples
    for (const Sample& s : samples)
        for (const Vec& u : rows) {
            double p = 0;
            for (int d = 0; d < kDims; ++d) p += u[d] * s.feature[d];
            reach = std::max(reach, std::fabs(p));
        }
    // One scale for every row keeps the components' geometry; unseen shapes get headroom.
    const double scale = 32767.0 / (reach * 1.35);
    std::vector<int16_t> weights(size_t(kReduced) * kDims);
    for (int i = 0; i < kReduced; ++i)
        for (int d = 0; d < kDims; ++d)
            weights[size_t(i) * kDims + d] = int16_t(std::clamp(std::lround(rows[size_t(i)][d] * scale), -32767L, 32767L));

    // 5. Masks: a category is admissible at the levels its samples' reduced values reach,
    // widened for shapes the samples did not show.
    const uint32_t words = uint32_t(n + 31) / 32;
    std::vector<uint32_t> masks(size_t(kReduced) * 128 * words, 0);
    for (int k = 0; k < n; ++k) {
        int lo[kReduced], hi[kReduced];
        int8_t red[kReduced];
        Project(cats[size_t(k)].feature, weights, red);
        for (int i = 0; i < kReduced; ++i) lo[i] = hi[i] = red[i];
        for (const Sample* s : cats[size_t(k)].members) {
            Project(s->feature, weights, red);
            for (int i = 0; i < kReduced; ++i) lo[i] = std::min(lo[i], int(red[i])), hi[i] = std::max(hi[i], int(red[i]));
        }
        for (int i = 0; i < kReduced; ++i) {
            const int margin = 6 + (hi[i] - lo[i]) / 3;
            const int a = std::max(0, (std::max(-128, lo[i] - margin) + 128) / 2);
            const int b = std::min(127, (std::min(127, hi[i] + margin) + 128) / 2);
            for (int level = a; level <= b; ++level)
                masks[(size_t(i) * 128 + size_t(level)) * words + size_t(k) / 32] |= 1u << (k % 32);
        }
    }

    // 6. MQDF statistics per character over all its samples.
    struct Fine {
        uint16_t code;
        uint8_t mean[kDims];
        std::vector<double> values;
        std::vector<Vec> vectors;
    };
    // One eigen-decomposition per character, independent of the others: shared among the
    // workers, the results kept in record order.
    // One MQDF category per code, over the samples of every form with that code (a small
    // kana's horizontal and vertical forms are one code), in code order.
    std::map<uint16_t, std::vector<const Sample*>> byCode;
    for (int c : order) {
        auto& m = byCode[o.charset[size_t(c)].code];
        m.insert(m.end(), byChar[size_t(c)].begin(), byChar[size_t(c)].end());
    }
    std::vector<std::pair<uint16_t, const std::vector<const Sample*>*>> codes;
    for (const auto& kv : byCode) codes.push_back({kv.first, &kv.second});
    const int K = std::clamp(o.eigenvectors, 0, kDims - 1);
    std::vector<Fine> fine(codes.size());
    std::vector<double> rests(codes.size(), 0);
    auto statistics = [&](size_t i) {
        const auto& m = *codes[i].second;
        Fine& f = fine[i];
        f.code = codes[i].first;
        Vec mu = Vec::Zero(kDims);
        for (const Sample* s : m)
            for (int d = 0; d < kDims; ++d) mu[d] += s->feature[d];
        mu /= double(m.size());
        for (int d = 0; d < kDims; ++d) f.mean[d] = uint8_t(std::clamp(std::lround(mu[d]), 0L, 255L));
        Mat cc = Mat::Zero(kDims, kDims);
        for (const Sample* s : m) {
            Vec x(kDims);
            for (int d = 0; d < kDims; ++d) x[d] = s->feature[d] - f.mean[d];
            cc.selfadjointView<Eigen::Lower>().rankUpdate(x);
        }
        cc = cc.selfadjointView<Eigen::Lower>();
        cc /= std::max<double>(1, double(m.size()) - 1);
        Eigen::SelfAdjointEigenSolver<Mat> es(cc);
        double rest = es.eigenvalues().sum();
        for (int j = 0; j < K; ++j) {
            const double l = std::max(0.0, es.eigenvalues()[kDims - 1 - j]);
            f.values.push_back(l);
            f.vectors.push_back(es.eigenvectors().col(kDims - 1 - j));
            rest -= l;
        }
        rests[i] = std::max(0.0, rest) / (kDims - K);
    };
    {
        std::atomic<size_t> next{0}, done{0};
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (size_t i; (i = next++) < codes.size(); ++done) statistics(i);
            });
        WatchProgress(o, "MQDF statistics of each code", done, codes.size(), pool);
    }
    double residual = 0;
    for (double r : rests) residual += r;
    const int residualCount = int(codes.size());
    // The distance adds 0.97 s to every eigenvalue and divides the rest by it: s is the
    // variance left beside the eigenvectors, over 0.97.
    const float s = float(std::max(1.0, residual / std::max(1, residualCount)) / 0.97);
    double top = 1e-9;
    for (const Fine& f : fine)
        for (double l : f.values) top = std::max(top, l);
    // Eigenvalue l is stored as the code l x b / 0.03, so that the distance's 0.03 x code / b
    // gives it back.
    const int32_t b = int32_t(std::max(1.0, std::floor(65535.0 * 0.03 / top)));
    const int32_t cScale = 8192;

    // 7. Files.
    std::string reduction;
    for (int16_t w : weights) {
        reduction += char(uint16_t(w) >> 8);
        reduction += char(uint16_t(w) & 0xFF);
    }
    std::string mask;
    for (int i = 0; i < kReduced; ++i) {
        put16le(mask, uint16_t(words));
        put16le(mask, 2);
        for (int set = 0; set < 2; ++set)  // horizontal, then vertical: the same shapes
            for (int level = 0; level < 128; ++level)
                for (uint32_t w = 0; w < words; ++w) put32le(mask, masks[(size_t(i) * 128 + size_t(level)) * words + w]);
    }
    std::string dic(16, '\0');
    memcpy(&dic[0], "BASICDICFILE", 13);
    std::map<std::string, std::pair<int, int>> ranges;
    for (int k = 0; k < n; ++k) {
        const Category& c = cats[size_t(k)];
        put16le(dic, o.charset[size_t(c.character)].code);
        int8_t red[kReduced];
        Project(c.feature, weights, red);
        dic.append(reinterpret_cast<const char*>(red), kReduced);
        dic.append(reinterpret_cast<const char*>(c.feature), kDims);
        const std::string& key = o.charset[size_t(c.character)].key;
        auto it = ranges.find(key);
        if (it == ranges.end()) ranges[key] = {k, k + 1};
        else it->second.second = k + 1;
    }
    // Horizontal lines read the records of horizontal-only and common keys, columns those of
    // common and vertical-only keys; a set without either (the Latin one) reads its one
    // shape in columns too.
    int horizontalEnd = 0, verticalStart = n, verticalEnd = 0;
    for (int k = 0; k < n; ++k) {
        const int d = KeyDirection(o.charset[size_t(cats[size_t(k)].character)].key);
        if (d <= 1) horizontalEnd = k + 1;
        if (d == 1 || d == 2) verticalStart = std::min(verticalStart, k), verticalEnd = k + 1;
    }
    ranges["YOKO_ALL"] = {0, horizontalEnd};
    ranges["TATE_ALL"] = verticalEnd ? std::make_pair(verticalStart, verticalEnd) : std::make_pair(0, horizontalEnd);
    std::string user(16, '\0');
    memcpy(&user[0], "USERDICFILE30", 14);
    std::string mqdf;
    uint32_t sv;
    memcpy(&sv, &s, 4);
    put32le(mqdf, sv);
    put32le(mqdf, uint32_t(fine.size()));
    put32le(mqdf, uint32_t(b));
    put32le(mqdf, uint32_t(cScale));
    for (const Fine& f : fine) {
        put16le(mqdf, f.code);
        put16le(mqdf, kDims);
        mqdf.append(reinterpret_cast<const char*>(f.mean), kDims);
        put16le(mqdf, uint16_t(f.values.size()));
        for (double l : f.values) put16le(mqdf, uint16_t(std::clamp(std::lround(l * b / 0.03), 0L, 65535L)));
        for (const Vec& v : f.vectors)
            for (int d = 0; d < kDims; ++d)
                put16le(mqdf, uint16_t(int16_t(std::clamp(std::lround(v[d] * cScale), -32767L, 32767L))));
    }
    std::string sources = "Recognition dictionaries made from the glyphs of these font files:\n";
    for (size_t i = 0; i < o.fonts.size(); ++i)
        if (!perFont[i].empty()) sources += "  " + o.fonts[i] + "\n";
    sources += "characters " + std::to_string(order.size()) + ", templates " + std::to_string(n) + ", samples " +
               std::to_string(samples.size()) + "\n";
    const std::string dir = folder + "/";
    const bool ok = WriteFile(dir + "reduction.bin", reduction, error) && WriteFile(dir + "mask.bin", mask, error) &&
                    WriteFile(dir + "basic.dic", dic, error) &&
                    WriteFile(dir + "basic.mng", ManagementText(true, n, ranges), error) &&
                    WriteFile(dir + "user1.dic", user, error) && WriteFile(dir + "user1.mng", ManagementText(false, 0, {}), error) &&
                    WriteFile(dir + "user2.dic", user, error) && WriteFile(dir + "user2.mng", ManagementText(false, 0, {}), error) &&
                    WriteFile(dir + "mqdf.bin", mqdf, error) && WriteFile(dir + "sources.txt", sources, error);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (report) *report = r;
    return ok;
}

}  // namespace dictmake
