/*
 * Loads the language library at run time, binds its five entries and passes recognition results
 * through it. ocrlang_init must succeed first; after that a call checks ready(), fills the shared
 * context and request in prepare(), calls the library and lets take_answer() swap the result's
 * character array for a copy of the answer. The library handle, context, request and answer are
 * single process-wide objects without a lock, so calls must come one at a time. ocrlang_end
 * releases everything and returns the state to unloaded.
 */
#include "ocrlang.h"

#include <cstring>
#include <string>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "win32/module.h"

namespace {

// A null module means not loaded. The function pointers lie inside that module, so they must not
// outlive FreeLibrary.
struct {
    HMODULE module = nullptr;
    zuvo_ocr_lang_init_fn init = nullptr;
    zuvo_ocr_lang_process_fn process = nullptr;
    zuvo_ocr_lang_process2_fn process2 = nullptr;
    zuvo_ocr_lang_destroy_fn destroy = nullptr;
    zuvo_ocr_lang_evaluate_fn evaluate = nullptr;
    // Set once the library destroyed its context after a failed answer: the next call
    // initialises it again first.
    bool destroyed = false;
} lang;

// The context owns the two path copies; they must stay allocated as long as the library may be
// initialised again.
ocrlang_context context;
ocrlang_request request;
ocrlang_answer answer;

template <class Fn>
Fn entry(const char* name) {
    return plat::proc_cast<Fn>(GetProcAddress(lang.module, name));
}

char* copy_text(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(ocr_mem_malloc(n, OCR_MEM_HERE));
    if (c) std::memcpy(c, s, n);
    return c;
}

// Ready to take a request: loaded, and its context alive (initialised again after a
// destroy; when that fails the module is released and the engine stops using it).
bool ready() {
    if (!lang.module || !lang.init) return false;
    if (!lang.destroyed) return true;
    // The context still holds the path copies from ocrlang_init, so a new start needs no
    // arguments.
    if (lang.init(&context, &answer) == 0) {
        lang.destroyed = false;
        return true;
    }
    // destroyed is still true here, so ocrlang_end frees and unloads without a second destroy
    // call.
    ocrlang_end();
    ocr_globals.dictionaries.language_module = 0;
    return false;
}

void prepare(const ocr_recog_options* options, const ocr_result* result, const ocrlang_language* language) {
    // Missing options give zeros. With options, only the low bits survive: mode 0x1234 becomes
    // 0x34, and language 7 becomes 3.
    context.reading_mode = options ? static_cast<uint16_t>(options->mode & 0xff) : 0;
    context.category_mask = options ? static_cast<uint16_t>(options->categories & 0xffff) : 0;
    context.language_mode = options ? static_cast<BYTE>(options->language & 3) : 0;
    // Clearing first leaves the language words and byte at zero when no language record is given.
    std::memset(&request, 0, sizeof request);
    request.chars = result->chars;
    request.count = static_cast<uint16_t>(result->char_count);
    if (language) {
        std::memcpy(request.language, language->words, sizeof request.language);
        request.language_byte = language->byte;
    }
}

void destroy_answer() {
    if (lang.destroy) lang.destroy(context, &answer);
    lang.destroyed = true;
}

// The answer's records in a new engine array in place of the caller's; 1 when empty or
// out of memory (the caller's array stays).
int take_answer(ocr_result* result) {
    uint16_t count = answer.count;
    if (count == 0 || !answer.chars) {
        // The count drops to 0, but the array pointer stays in the result for its owner to free.
        result->char_count = 0;
        destroy_answer();
        return 1;
    }
    // The new array is allocated before the old one is freed, so a failure leaves the caller's
    // characters and count intact.
    auto* chars = static_cast<ocr_result_char*>(ocr_mem_calloc(count, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!chars) {
        destroy_answer();
        return 1;
    }
    std::memcpy(chars, answer.chars, size_t(count) * sizeof(ocr_result_char));
    ocr_mem_free(result->chars, OCR_MEM_HERE);
    result->chars = chars;
    result->char_count = count;
    return 0;
}

}  // namespace

int ocrlang_init(const char* engineFolder, const char* dataPath, const char* secondPath) {
    std::string path = engineFolder ? engineFolder : "";
    path += "\\";
    path += OCRLANG_LIBRARY_NAME;
    std::memset(&context, 0, sizeof context);
    lang.module = LoadLibraryA(path.c_str());
    if (!lang.module) return 7;
    lang.init = entry<zuvo_ocr_lang_init_fn>("zuvo_ocr_lang_init");
    lang.process = entry<zuvo_ocr_lang_process_fn>("zuvo_ocr_lang_process");
    lang.process2 = entry<zuvo_ocr_lang_process2_fn>("zuvo_ocr_lang_process2");
    lang.destroy = entry<zuvo_ocr_lang_destroy_fn>("zuvo_ocr_lang_destroy");
    lang.evaluate = entry<zuvo_ocr_lang_evaluate_fn>("zuvo_ocr_lang_evaluate");
    if (!lang.init || !lang.process || !lang.process2 || !lang.destroy || !lang.evaluate) {
        lang.destroyed = true;  // nothing was initialised: nothing to destroy
        ocrlang_end();
        return 7;
    }
    context.data_path = dataPath ? copy_text(dataPath) : nullptr;
    context.second_path = secondPath ? copy_text(secondPath) : nullptr;
    if ((dataPath && !context.data_path) || (secondPath && !context.second_path)) {
        lang.destroyed = true;
        ocrlang_end();
        return 1;
    }
    if (lang.init(&context, &answer) != 0) {
        // A context the library refused to initialise must not be destroyed, and this flag makes
        // ocrlang_end skip that call.
        lang.destroyed = true;
        ocrlang_end();
        return OCR_STATUS_LANGUAGE_INIT;
    }
    lang.destroyed = false;
    return 0;
}

int ocrlang_end() {
    // Destroy comes first: the context it receives carries the path pointers freed next, and its
    // code is gone after FreeLibrary.
    if (lang.destroy && lang.init && !lang.destroyed) lang.destroy(context, &answer);
    ocr_mem_free(context.data_path, OCR_MEM_HERE);
    ocr_mem_free(context.second_path, OCR_MEM_HERE);
    if (lang.module) FreeLibrary(lang.module);
    lang = {};
    std::memset(&context, 0, sizeof context);
    std::memset(&answer, 0, sizeof answer);
    return 0;
}

int ocrlang_process(const ocr_recog_options* options, ocr_result* result, const ocrlang_language* language) {
    if (!result || !ready()) return 13;
    prepare(options, result, language);
    // A failure code from the library is folded into 13 here, whereas ocrlang_process2 and
    // ocrlang_evaluate hand it on unchanged.
    if (lang.process(context, request, &answer) != 0) return 13;
    return take_answer(result);
}

int ocrlang_process2(const ocr_recog_options* options, ocr_result* result, ocrlang_text_slot* text,
                     const void* segments, const ocrlang_language* language) {
    if (!text || !text->buffer || text->capacity == 0) return 0;
    if (!result || !ready()) return 13;
    prepare(options, result, language);
    // A constant copy keeps the true capacity, since the library gets a writable block. With
    // capacity 100, a reported length of 140 is stored as 100 and one of 30 as 30, even when the
    // call fails.
    const ocrlang_text_block given{text->buffer, text->capacity, 0};
    ocrlang_text_block block = given;
    int code = lang.process2(context, request, segments, &block, &answer);
    // A length beyond the buffer would send the caller past its end.
    text->capacity = block.length <= given.capacity ? block.length : given.capacity;
    if (code != 0) return code;
    return take_answer(result);
}

int ocrlang_process_line(const ocr_recog_options* options, ocr_result* result, ocrlang_text_slot* text,
                         const void* segments, const ocrlang_language* language) {
    // The text entry needs both the slot and the segments; with either one missing the plain entry
    // is used.
    if (text && segments) return ocrlang_process2(options, result, text, segments, language);
    return ocrlang_process(options, result, language);
}

int ocrlang_evaluate(const char* candidate, const ocr_recog_options* options, ocr_result* result,
                     const ocrlang_language* language, int32_t* value) {
    if (!result || !ready()) return 13;
    prepare(options, result, language);
    // The answer is shared between calls, so an earlier evaluation value would show through if the
    // library left this one unset.
    answer.value = 0;
    int code = lang.evaluate(context, request, candidate, &answer);
    if (code != 0) return code;
    // Read before take_answer, which may pass the answer to the library's destroy call. The
    // caller's value is written only when the characters were taken over too.
    const int32_t evaluated = answer.value;
    code = take_answer(result);
    if (code == 0 && value) *value = evaluated;
    return code;
}
