/*
 * Loads optional recognition libraries at run time and forwards calls to them, with fixed fallback
 * answers when a library is missing. Each library has a static binding of its module handle and,
 * except for the stamp library, cached entry pointers; the load functions fill it, the end
 * functions shut the engine down and clear it, and the calls in between test it first. Field
 * images take a longer way: handwriterecogwrapper_recognize builds a request, runs the handwriting
 * library and has handwriterecogwrapper_convert turn the answer into result records. None of this
 * state is locked.
 */
#include "extengine.h"

#include <cstring>

#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "removestampimage.h"
#include "win32/module.h"

namespace {

const char kStampLibrary[] = "StampPatternKit.dll";
const char kHandwritingLibrary[] = "Glyphcore.dll";
const char kAlnumLibrary[] = "AlphaNumericRecogEngine.dll";
const char kLexiconLibrary[] = "OnlineLexicon.dll";
const char kAnksLibrary[] = "ANKSEngine.dll";
const char kAnksDictionaryFolder[] = "..\\DicAnks";

using W = ocr_word;
typedef int(WINAPI* ExtractStamp_fn)(W, W, W, W, W);
typedef int(WINAPI* ExtractTextPattern_fn)(W, W, W, W);
typedef int(WINAPI* FreeEstimatedOutput_fn)(W);
typedef int(WINAPI* AlnumInit_fn)();
typedef int(WINAPI* AlnumString_fn)(W, W, W, W, W, W, W, W, W, W, W, W);
typedef void(WINAPI* AlnumFreeMem_fn)(W);
typedef void(WINAPI* AlnumFreeEngine_fn)();
typedef int(WINAPI* ProcessLine_fn)(W, W, W, W, W, W, W, W, W, W);
typedef int(WINAPI* AnksInit_fn)(const char* folder);
typedef int(WINAPI* AnksRecog_fn)(W, W, W, W, W, W, W, W, W, W);
typedef void(WINAPI* AnksFree_fn)(W, W);
typedef int(WINAPI* AnksEnd_fn)();

HMODULE stamp = nullptr;

// module is set after the three entries were found, so a non-null module means they can be called.
// handle is filled by init and given to recog and term.
struct {
    HMODULE module = nullptr;
    Q7cuFcrInit_fn init = nullptr;
    Q7cuFcrRecog_fn recog = nullptr;
    Q7cuFcrTerm_fn term = nullptr;
    void* handle = nullptr;
    bool terminating = false;
} hw;

// Two libraries form one binding: both are loaded with all five entries, or the whole struct is
// empty again after loading fails.
struct {
    HMODULE engine = nullptr, lexicon = nullptr;
    AlnumInit_fn init = nullptr;
    AlnumString_fn string = nullptr;
    AlnumFreeMem_fn free_mem = nullptr;
    AlnumFreeEngine_fn free_engine = nullptr;
    ProcessLine_fn process_line = nullptr;
} alnum;

struct {
    HMODULE module = nullptr;
    AnksInit_fn init = nullptr;
    AnksRecog_fn recog = nullptr;
    AnksFree_fn free_result = nullptr;
    AnksEnd_fn end = nullptr;
} anks;

template <class Fn>
Fn entry(HMODULE m, const char* name) {
    return m ? plat::proc_cast<Fn>(GetProcAddress(m, name)) : nullptr;
}

bool ascii_mode() { return ocr_globals.encoding_mode == OCR_ENCODING_ASCII; }

void clear_alnum() {
    if (alnum.engine) FreeLibrary(alnum.engine);
    if (alnum.lexicon) FreeLibrary(alnum.lexicon);
    // Clearing the pointers with the modules keeps later calls from jumping into unloaded code.
    alnum = {};
}

void clear_anks() {
    if (anks.module) FreeLibrary(anks.module);
    anks = {};
}

}  // namespace

int extengine_load_stamp_dll() {
    if (!stamp) stamp = LoadLibraryA(kStampLibrary);
    return stamp ? 1 : 0;
}

void extengine_unload_stamp_dll() {
    if (stamp) FreeLibrary(stamp);
    stamp = nullptr;
}

int extengine_ExtractStamp(W a1, W a2, W a3, W a4, W a5) {
    // Resolved afresh on each call, so unloading leaves no stale pointer; 4 is the answer when the
    // library or the entry is missing.
    auto fn = entry<ExtractStamp_fn>(stamp, "ExtractStamp");
    return fn ? fn(a1, a2, a3, a4, a5) : 4;
}

int extengine_ExtractTextPattern(W a1, W a2, W a3, W a4) {
    auto fn = entry<ExtractTextPattern_fn>(stamp, "ExtractTextPattern");
    return fn ? fn(a1, a2, a3, a4) : 4;
}

int extengine_FreeEstimatedOutput(W result) {
    auto fn = entry<FreeEstimatedOutput_fn>(stamp, "FreeEstimatedOutput");
    return fn ? fn(result) : 4;
}

void extengine_load_handwriting() {
    if (hw.module) return;
    HMODULE m = LoadLibraryA(kHandwritingLibrary);
    if (!m) return;
    // Locals hold the entries until all three are known; a partial library is freed without
    // touching hw.
    auto init = entry<Q7cuFcrInit_fn>(m, "Q7cuFcrInit");
    auto recog = entry<Q7cuFcrRecog_fn>(m, "Q7cuFcrRecog");
    auto term = entry<Q7cuFcrTerm_fn>(m, "Q7cuFcrTerm");
    if (!init || !recog || !term) {
        FreeLibrary(m);
        return;
    }
    hw.module = m;
    hw.init = init;
    hw.recog = recog;
    hw.term = term;
    hw.handle = nullptr;
    hw.init(&hw.handle, 0);
}

void extengine_end_handwriting() {
    if (!hw.module) return;
    // The flag keeps a call that comes back in while term is running from calling term a second
    // time.
    if (!hw.terminating) {
        hw.terminating = true;
        hw.term(hw.handle);
        hw.terminating = false;
    }
    hw.handle = nullptr;
    FreeLibrary(hw.module);
    hw.module = nullptr;
    hw.init = nullptr;
    hw.recog = nullptr;
    hw.term = nullptr;
}

int extengine_handwriting_loaded() { return hw.module ? 1 : 0; }

// 0 outside ASCII mode or when already loaded, -1 when a library or entry is missing, otherwise
// the answer of init; a negative one unloads both libraries again.
int extengine_load_alnum() {
    if (!ascii_mode()) return 0;
    if (alnum.engine) return 0;
    alnum.engine = LoadLibraryA(kAlnumLibrary);
    if (!alnum.engine) return -1;
    alnum.lexicon = LoadLibraryA(kLexiconLibrary);
    if (!alnum.lexicon) {
        clear_alnum();
        return -1;
    }
    alnum.init = entry<AlnumInit_fn>(alnum.engine, "_Init@0");
    // These are decorated stdcall names of 32-bit Windows, where the suffix counts argument bytes:
    // 48 is the 12 words of AlnumString_fn at 4 bytes each.
    alnum.string = entry<AlnumString_fn>(alnum.engine, "_AlphaNumericCharStringNN@48");
    alnum.free_mem = entry<AlnumFreeMem_fn>(alnum.engine, "_FreeMemInDLL@4");
    alnum.free_engine = entry<AlnumFreeEngine_fn>(alnum.engine, "_FreeEngineMemory@0");
    alnum.process_line = entry<ProcessLine_fn>(alnum.lexicon, "nProcessLineCPP");
    if (!alnum.init || !alnum.string || !alnum.free_mem || !alnum.free_engine || !alnum.process_line) {
        clear_alnum();
        return -1;
    }
    int answer = alnum.init();
    if (answer < 0) clear_alnum();
    return answer;
}

void extengine_end_alnum() {
    if (!alnum.engine) return;
    // The engine must release its memory while its code is still mapped, hence before clear_alnum.
    if (alnum.free_engine) alnum.free_engine();
    clear_alnum();
}

int extengine_AlphaNumericCharStringNN(const W a[12]) {
    if (!ascii_mode()) return 0;
    if (!alnum.string || !a) return -1;
    return alnum.string(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

void extengine_FreeMemInDLL(W block) {
    if (ascii_mode() && alnum.free_mem) alnum.free_mem(block);
}

int extengine_nProcessLineCPP(const W a[10]) {
    if (!ascii_mode()) return 0;
    if (!alnum.process_line || !a) return -1;
    return alnum.process_line(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

int extengine_load_anks() {
    if (anks.module) return 0;
    anks.module = LoadLibraryA(kAnksLibrary);
    if (!anks.module) return 4;
    anks.init = entry<AnksInit_fn>(anks.module, "init_anks_engine");
    anks.recog = entry<AnksRecog_fn>(anks.module, "recog_anks");
    anks.free_result = entry<AnksFree_fn>(anks.module, "free_anks_result");
    anks.end = entry<AnksEnd_fn>(anks.module, "end_anks_engine");
    int answer = 4;
    if (anks.init && anks.recog && anks.free_result && anks.end) answer = anks.init(kAnksDictionaryFolder);
    // A missing entry leaves 4 here, so that case and a failed init both unload; a module that
    // stays loaded has therefore answered 0 to init.
    if (answer != 0) clear_anks();
    return answer;
}

int extengine_end_anks() {
    int answer = anks.end ? anks.end() : 2;
    clear_anks();
    return answer;
}

int extengine_anks_loaded() { return anks.module ? 1 : 0; }

int extengine_recog_anks(const W a[10]) {
    if (!anks.recog || !a) return 2;
    return anks.recog(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

void extengine_free_anks_result(W result, W word) {
    if (anks.free_result) anks.free_result(result, word);
}

// The handwriting bridge (its own source module in the engine's layout, here beside the
// binding it uses).
int handwriterecogwrapper_convert(const ocr_handwriting_answer* answer, int32_t* count, ocr_result_char** records) {
    uint32_t entries = answer->count;
    if (entries > OCR_HANDWRITING_MAX_ENTRIES) entries = OCR_HANDWRITING_MAX_ENTRIES;
    // One record beyond the entries is reserved for the end record added after the loop, so even
    // an empty answer yields a list of one.
    auto* out = static_cast<ocr_result_char*>(ocr_mem_calloc(entries + 1, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!out) return 0;
    int32_t n = 0;
    bool seenFirst = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const ocr_handwriting_entry& e = answer->entries[i];
        // The first entry of kind 1 is kept and a second one ends the list; kind 2 is dropped.
        // Kinds 1, 0, 2, 0, 1, 0 give three records, and the end record makes the count 4.
        if (e.kind == 1) {
            if (seenFirst) break;
            seenFirst = true;
        } else if (e.kind == 2) {
            continue;
        }
        ocr_result_char& r = out[n++];
        std::memcpy(r.candidates, e.candidates, sizeof r.candidates);
        r.certainty = 999;
        r.box = {e.left, e.top, e.right, e.bottom};
        r.cut_box = r.box;
    }
    ocr_result_char& end = out[n++];
    // The code 0xfffe marks the end record, which the returned count includes. The block passes to
    // the caller.
    end.candidates[0].code = 0xfffe;
    end.certainty = 999;
    *count = n;
    *records = out;
    return 1;
}

int handwriterecogwrapper_recognize(const ocr_field_image* field, int32_t* count, ocr_result_char** records) {
    if (!hw.module || !get_engine_param_RecognizeHandText()) return 0;
    if (!field || !count || !records) return 0;
    ocr_handwriting_image image{};
    image.bits = field->bits;
    // The width is the whole row in pixels, padding bits included: 10 bytes per line give 80.
    image.width = static_cast<uint16_t>(field->bytes_per_line * 8);
    image.height = static_cast<uint16_t>(field->height);
    image.bytes_per_line = static_cast<uint16_t>(field->bytes_per_line);
    ocr_handwriting_image_list list{};
    list.images = 1;
    list.image = &image;
    auto* answer = static_cast<ocr_handwriting_answer*>(ocr_mem_calloc(1, sizeof(ocr_handwriting_answer), OCR_MEM_HERE));
    if (!answer) return 0;
    answer->size = sizeof(ocr_handwriting_answer);
    ocr_handwriting_request request{};
    request.w0 = 2;
    request.w4 = 1;
    request.w6 = 136;
    request.w8 = 136;
    request.w10 = 1;
    request.w12 = 1;
    uint16_t x1 = OCR_POINT_X(field->start), y1 = OCR_POINT_Y(field->start);
    uint16_t x2 = OCR_POINT_X(field->end), y2 = OCR_POINT_Y(field->end);
    // Four x, y pairs around the field: start (10, 20) and end (110, 60) give 10, 20, then 10, 60,
    // then 110, 60, then 110, 20.
    const uint16_t corners[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
    std::memcpy(request.corners, corners, sizeof corners);
    request.images = &list;
    request.answer = answer;
    int result = 0;
    // A non-zero answer from recog leaves count and records untouched. The conversion copies what
    // it needs, so the answer can be freed right after.
    if (hw.recog(hw.handle, &request) == 0) result = handwriterecogwrapper_convert(answer, count, records);
    ocr_mem_free(answer, OCR_MEM_HERE);
    return result;
}

namespace {
// The stamp removal of colour documents calls the library through this bridge.
[[maybe_unused]] const bool stamp_bridge_bound = (removestampimage_set_extractor(extengine_ExtractStamp), true);
}  // namespace
