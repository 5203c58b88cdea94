// Line readers over what outside libraries answer and over arbitrary regions. The first byte
// picks the road: alphanumeric records (and the lexicon's claimed count), half-width
// records, the cutter's characters (bitmaps carried in the input), or a region whose line
// boxes come from the input, read by the lattice, equal-pitch and language-path readers with
// a scripted classifier (the language path with the core's lock and space insertion, and the
// language library's stub, whose values the input scripts).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "fuzz_engine_setup.h"
#include "engineparam.h"
#include "globaldata.h"
#include "lattice.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "ocrlang.h"
#include "search_line.h"
#include "stubs/stub_control.h"
#include "win32/paths.h"

namespace {

// g_data and g_size cover the input behind its 8 control bytes. The vectors below hold what the
// scripted callbacks hand out; they are file-wide because plain function pointers carry no state
// of their own.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
// The count that the lexicon reports, chosen apart from the number of records it really copies.
int32_t g_claimed = 0;
std::vector<kdrec2_alnum_record> g_alnum;
std::vector<kdrec2_anks_record> g_anks;
std::vector<lcut_answer_char> g_cuts;

// Hands out g_alnum's own storage, address in a[10] and count in a[11], so the vector must not
// change while a reader works on the records.
int alnum(const uintptr_t a[12]) {
    *reinterpret_cast<uintptr_t*>(a[10]) = reinterpret_cast<uintptr_t>(g_alnum.data());
    *reinterpret_cast<int32_t*>(a[11]) = int32_t(g_alnum.size());
    return 0;
}
// Nothing to release: the records stay with g_alnum.
void free_mem(uintptr_t) {}
// Echoes the a[2] records at a[1] into a[4], which must have room for them, and then reports
// g_claimed, which may be negative or larger than the number copied.
int lexicon(const uintptr_t a[10]) {
    const size_t n = size_t(a[2]);
    memcpy(reinterpret_cast<void*>(a[4]), reinterpret_cast<const void*>(a[1]), n * sizeof(kdrec2_alnum_record));
    *reinterpret_cast<int32_t*>(a[5]) = g_claimed;
    return 0;
}
int anks(const uintptr_t a[10]) {
    *reinterpret_cast<uintptr_t*>(a[8]) = reinterpret_cast<uintptr_t>(g_anks.data());
    *reinterpret_cast<int32_t*>(a[9]) = int32_t(g_anks.size());
    return 0;
}
void free_anks(uintptr_t, uintptr_t) {}
// Filled by position, so the order must follow the struct's members.
const kdrec2_outside_engines kEngines = {alnum, free_mem, lexicon, anks, free_anks};

// Points the answer at g_cuts. The narrowing of the count loses nothing, as road 2 fills in at
// most 20 characters.
int WINAPI cut(const lcut_request*, lcut_answer* a) {
    a->chars = g_cuts.data();
    a->count = uint16_t(g_cuts.size());
    return 0;
}
void WINAPI free_cut(lcut_answer*) {}
// The module is ignored, and every name but the cutter's gets the release function, so a lookup
// never fails.
FARPROC lookup(HMODULE, const char* name) {
    return !strcmp(name, "zuvo_ocr_CharCut") ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(cut))
                                             : reinterpret_cast<FARPROC>(reinterpret_cast<void*>(free_cut));
}

int classify(const uint16_t* box, ocr_cand_entry* c, const uint8_t*, int, int count, int, int* status,
             const ocr_code_restriction*, ocr_read_options*, ocr_work_area*) {
    // The distance depends on the box alone, so the same box gets the same answer in each run. For
    // box[0] = 10, box[2] = 20, box[3] = 5 it is 70 + 260 + 5 = 335.
    const int d = (box[0] * 7 + box[2] * 13 + box[3]) % 2000;
    // Three real candidates at most, the rest code 0 at distance 0xFFFF. With d = 335 the codes
    // are 0x50, 0x51 and 0x52 at distances 335, 336 and 337; codes stay within 0x41 to 0x54.
    for (int i = 0; i < count; ++i) c[i] = {uint16_t(i < 3 ? 0x41 + (d + i) % 20 : 0), uint16_t(i < 3 ? d + i : 0xFFFF)};
    *status = 0;
    return d;
}


// Owns the line array with the nodes and candidates that hang on it. make_lines leaves the
// candidates null, so what is found there at the end was attached by the code under test.
struct lines_owner {
    ocr_line_record* lines = nullptr;
    int count = 0;
    ~lines_owner() {
        for (int i = 0; lines && i < count; ++i) {
            // The parts go before the array that holds the pointers to them.
            ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
            ocr_mem_free(lines[i].candidates, OCR_MEM_HERE);
        }
        ocr_mem_free(lines, OCR_MEM_HERE);
    }
};

// Lines of up to 24 boxes each from the input, inside a width x height page.
void make_lines(lines_owner& o, const uint8_t* d, size_t n, int width, int height, int lineCount) {
    o.count = lineCount;
    o.lines = static_cast<ocr_line_record*>(ocr_mem_calloc(size_t(lineCount), sizeof(ocr_line_record), OCR_MEM_HERE));
    for (int i = 0; i < lineCount; ++i) {
        ocr_line_record& l = o.lines[i];
        // The list runs through one array, so readers can follow next while lines_owner walks by
        // index.
        l.next = i + 1 < lineCount ? &o.lines[i + 1] : nullptr;
        l.direction = 1;
        // Byte i sets the box count of line i, from 1 to 24: 50 gives 50 % 24 + 1 = 3. A line
        // without a byte gets one box.
        const int boxes = n > size_t(i) ? d[i] % 24 + 1 : 1;
        l.nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(boxes), sizeof(ocr_char_node), OCR_MEM_HERE));
        l.count = int16_t(boxes);
        // Starts as an inside-out rectangle, so the first box sets all four edges.
        int x1 = width, y1 = height, x2 = 0, y2 = 0;
        for (int k = 0; k < boxes; ++k) {
            const size_t at = size_t(lineCount + 4 * (i * 24 + k));
            // Past the end of the input a fixed pattern stands in. Its largest value is 3 * 17 +
            // 23 * 5 = 166, so it stays in byte range and the scaling below holds.
            auto byte = [&](size_t j) { return at + j < n ? int(d[at + j]) : int(j * 17 + k * 5); };
            ocr_char_node& c = l.nodes[k];
            // Scales 0..255 onto 0..width - 1, so the corner is inside the page even for 255.
            c.x = int16_t(byte(0) * (width - 1) / 255);
            c.y = int16_t(byte(1) * (height - 1) / 255);
            // Cut off at the page edge but at least 1 wide, since x is at most width - 1. At x =
            // 250 a wish for 40 becomes 6, and the last column is 255.
            c.width = int16_t(std::min(width - c.x, byte(2) % 40 + 1));
            c.height = int16_t(std::min(height - c.y, byte(3) % 40 + 1));
            c.next = k + 1 < boxes ? &l.nodes[k + 1] : nullptr;
            c.prev = k ? &l.nodes[k - 1] : nullptr;
            x1 = std::min<int>(x1, c.x), y1 = std::min<int>(y1, c.y);
            // Right and bottom edges are inclusive, hence the - 1.
            x2 = std::max(x2, c.x + c.width - 1), y2 = std::max(y2, c.y + c.height - 1);
        }
        l.x1 = int16_t(x1), l.y1 = int16_t(y1), l.x2 = int16_t(x2), l.y2 = int16_t(y2);
    }
}

// The language library's stub, loaded once as the engine loads it; null when it is missing.
HMODULE language_stub() {
    // A failed load is kept as null too, so it is reported once and not tried again.
    static HMODULE stub = [] {
        const std::string file = STUB_LANGCORE_FILE;
        const std::string folder = plat::unmap_path(file.substr(0, file.rfind('/')));
        if (ocrlang_init(folder.c_str(), nullptr, nullptr) != 0) {
            fprintf(stderr, "ocrreaders_fuzz: the language stub did not load\n");
            return HMODULE(nullptr);
        }
        return GetModuleHandleA((folder + "\\O9iplangcore.dll").c_str());
    }();
    return stub;
}
// Gives null when the stub is missing, so callers must test the result before they call it.
template <class Fn>
Fn stub_entry(const char* name) {
    HMODULE stub = language_stub();
    return stub ? plat::proc_cast<Fn>(GetProcAddress(stub, name)) : nullptr;
}

// The folder is made first because an ofstream creates only the file.
void write_seed(const char* folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Seeds are written only on request, one per road, so that each road is reached from the
    // start.
    if (const char* seeds = std::getenv("FUZZ_SEEDS")) {
        for (uint8_t road = 0; road < 4; ++road) {
            std::vector<uint8_t> b(400);
            for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + road);
            b[0] = road;
            write_seed(seeds, "road" + std::to_string(road), b);
        }
    }
    return 0;
}

// Byte 0 picks the road, 1 and 2 the option flags, 3 the extra categories, 4 the encoding and 5
// the line count; 6 and 7 mean something different on each road. The bytes behind them serve at
// once as page, boxes and records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int road = data[0] % 4;
    g_data = data + 8;
    g_size = size - 8;
    static ocr_thread_data thread{};
    // The static block is cleared for each input, so no run depends on the one before.
    thread = {};
    thread.option_flags = uint16_t(data[1] | (data[2] << 8));
    thread.category_mask = 0xFFFF;
    thread.extra_categories = data[3];
    ocr_work_area work{};
    work.thread = &thread;
    // Sets exactly one of five mode bits: 7 gives 1 << 2 = 4.
    ocr_globals.encoding_mode = 1u << (data[4] % 5);
    const int width = 256, height = 96;
    // One bit per pixel, 32 bytes times 96 rows = 3072 bytes; a short input leaves the rest zero.
    std::vector<uint8_t> page(size_t(width / 8) * height, 0);
    memcpy(page.data(), g_data, std::min(page.size(), g_size));
    lines_owner o;
    make_lines(o, g_data, g_size, width, height, data[5] % 3 + 1);
    int status = 0;
    if (road == 0) {
        kdrec2_set_outside_engines(&kEngines);
        engine_param_store(engine_param_slot("UseOnlineLexicon"), data[6] & 1 ? "true" : "false");
        g_alnum.assign(std::min<size_t>(1100, g_size / sizeof(kdrec2_alnum_record)), kdrec2_alnum_record{});
        // An empty vector may have a null data(), which memcpy must not be given.
        if (!g_alnum.empty()) memcpy(g_alnum.data(), g_data, g_alnum.size() * sizeof(kdrec2_alnum_record));
        // Runs from -5 for byte 0 to 1780 for byte 255, independent of the records at hand.
        g_claimed = int32_t(data[7]) * 7 - 5;
        kdrec2_recognize_lines_alnum_engine(o.lines, page.data(), width, height, 10, &status);
        // The lexicon pass runs in ASCII mode, whatever mode the recognition above used, on the
        // lines as that left them.
        ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
        for (ocr_line_record* l = o.lines; l; l = l->next) kdrec2_online_lexicon_line(l, 10);
        reset_engine_params();
    } else if (road == 1) {
        kdrec2_set_outside_engines(&kEngines);
        g_anks.assign(std::min<size_t>(300, g_size / sizeof(kdrec2_anks_record)), kdrec2_anks_record{});
        if (!g_anks.empty()) memcpy(g_anks.data(), g_data, g_anks.size() * sizeof(kdrec2_anks_record));
        kdrec2_recognize_lines_halfwidth_engine(o.lines, page.data(), width, height, 10, &status, &work);
    } else if (road == 2) {
        // Characters of 12 bytes of fields each, their bitmaps from the rest of the input.
        static const bool loaded = (fuzzengine::load_generated_dictionaries("ocrreaders_fuzz"), true);
        (void)loaded;
        lcut_set_lookup(lookup);
        // Only a non-null token: lookup ignores the handle.
        HMODULE module = reinterpret_cast<HMODULE>(&g_cuts);
        ocr_globals.auxcore = module;
        g_cuts.clear();
        std::vector<std::vector<uint8_t>> bitmaps;
        // Each character takes 12 bytes, of which f[0] to f[10] are used.
        const size_t chars = std::min<size_t>(20, g_size / 12);
        bitmaps.reserve(chars);
        for (size_t k = 0; k < chars; ++k) {
            const uint8_t* f = g_data + 12 * k;
            lcut_answer_char c{};
            c.x = uint16_t(f[0] * 3), c.y = uint16_t(f[1]);
            c.width = uint16_t(f[2] % 64 + 1), c.height = uint16_t(f[3] % 64 + 1), c.bytes_per_row = uint16_t(f[4] % 12);
            c.swapped = f[5] & 1;
            c.cell_left = uint16_t(f[6] * 3), c.cell_top = uint16_t(f[7]);
            // Adding to the left and top edges keeps the cell from being reversed.
            c.cell_right = uint16_t(c.cell_left + f[8] % 96), c.cell_bottom = uint16_t(c.cell_top + f[9] % 96);
            // Exactly bytes_per_row * height bytes, all set to f[10]. The row length is drawn
            // apart from the width and may be 0.
            bitmaps.emplace_back(size_t(c.bytes_per_row) * c.height, uint8_t(f[10]));
            // Points into bitmaps, which must therefore outlive the cut below.
            c.bits = bitmaps.back().data();
            g_cuts.push_back(c);
        }
        ocr_image_args image{OCR_IMAGE_WORD(300, width / 8), height, page.data(), 0, 0, nullptr, 0};
        // Every category of the set, or none (each reading then fails).
        ocr_recog_options options{0, data[7] & 1 ? 0u : 0x11E7u | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
        lcut_params params{};
        ocr_char_cut_result holder{};
        lcut_cut_characters(&image, &options, o.lines, data[6] % 3, page.data(), width, height, width / 8, &params,
                            &holder, &status);
        // Released while auxcore still leads to the scripted functions.
        lcut_free_cut_result(&holder);
        ocr_globals.auxcore = nullptr;
    } else {
        // A process-wide hook, put back at the end of this road so that the next input finds the
        // usual classifier.
        kdrec2_read_char = classify;
        std::vector<uint16_t> profile(2 * width);
        kdrec2_read_call c{};
        c.lines = o.lines;
        c.direction = data[6] & 1 ? 2 : 1;
        c.image = page.data();
        c.width = width;
        c.height = height;
        c.ncand = 10;
        c.profile = profile.data();
        c.work = &work;
        switch (data[7] % 5) {
            case 0: kdrec2_recognize_line(c, &status); break;
            // Both equal-pitch readers run with direction 1, whatever the input chose.
            case 1: c.direction = 1; eqpitch_recognize_line(c, &status); break;
            case 2: c.direction = 1; eqpitch_recognize_line_auto(c, &status); break;
            case 3: {
                // The stub values each trial by the records of one code; now and then it fails.
                if (auto clear = stub_entry<stub_clear_fn>("stub_clear")) {
                    clear();
                    auto answer = stub_entry<stub_answer_fn>("stub_answer");
                    // The same 20 codes that classify can answer, 0x41 to 0x54, so the valued code
                    // can turn up among the candidates.
                    answer("evaluation_code", 0x41 + data[6] % 20);
                    answer("evaluation_code_value", int(data[7]) - 128);
                    answer("zuvo_ocr_lang_evaluate", data[5] & 0x80 ? 1 : 0);
                }
                ocr_langpath_params params{};
                params.evaluate = 1;
                params.page = page.data();
                params.page_width = width;
                params.page_height = height;
                params.image.end = OCR_POINT(width - 1, height - 1);
                kdrec2_langpath_recognize_line(c, &params, &status);
                break;
            }
            default: {
                // One result slot per line; the characters hung on each are freed below.
                std::vector<ocr_eval_line> out(size_t(o.count));
                ocr_eval_result r{};
                r.line_count = o.count;
                r.lines = out.data();
                kdrec2_eval_text(&r, c, &status);
                for (ocr_eval_line& l : out) ocr_mem_free(l.chars, OCR_MEM_HERE);
            }
        }
        // work is local, so a lattice still held by it would be out of reach after the return.
        langseg_free_page_lattice(&work);
        kdrec2_read_char = search_line_recognize_char;
    }
    // Done on every road, so no engine table stays installed for the next input.
    kdrec2_set_outside_engines(nullptr);
    ocr_globals.encoding_mode = 0;
    return 0;
}
