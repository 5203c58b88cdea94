/*
 * Puts doubles in place of the colour reading step and the character recognition, and loads engine
 * modules for tests that need the real ones. The doubles log each call in the shared state s under
 * its lock, because they may run on several threads. install() clears the logs before it sets both
 * hook tables, and uninstall() takes both away but leaves the logs readable. The builders at the
 * end make bare blocks and documents from zeroed engine memory.
 */
#include "colordoc_doubles.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "test_root.h"
#include "textcolor.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace docdouble {

state s;

namespace {

template <class T>
T* zeroed(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// One character over the region, then the end mark; the direction asked is the one read.
ocr_status recognize(const ocr_image_args* region, int direction, uint32_t, uint32_t, textcolor_recognition_hook,
                     ocr_result_char** records, int32_t* count, int* read_direction) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The engine parameters are read during the call, on the calling thread, so a test sees
        // the values in force at that moment.
        s.recognitions.push_back({region->start, region->end, direction, pthread_self(),
                                  get_engine_param_KeisenHeightMax(), get_engine_param_SeparatorHeightMax()});
    }
    *read_direction = direction;
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(2, sizeof(ocr_result_char), OCR_MEM_HERE));
    // On this failure the direction is already written but the count is not.
    if (!*records) return 0x10001;
    // The count includes the end mark: 2 with the character, 1 when read_adds_char is off.
    int32_t n = 0;
    if (s.read_adds_char) {
        ocr_result_char& c = (*records)[n++];
        c.candidates[0].code = 'A';
        c.certainty = 900;
        c.box = c.cut_box = ocr_rect{OCR_POINT_X(region->start), OCR_POINT_Y(region->start),
                                     OCR_POINT_X(region->end), OCR_POINT_Y(region->end)};
    }
    (*records)[n++].candidates[0].code = 0xFFFE;
    *count = n;
    return 0;
}

const textcolor_reading_hooks kReading = {recognize, nullptr};

ocr_status colour_read(const BYTE*, const ocr_document_input*, const void* params, ocr_doc_block* block, int kind) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.reads.push_back({block, pthread_self(), kind, static_cast<const ocr_document_params*>(params)->reading_mode,
                           block->direction});
    }
    // Called after the lock is released, so a test's function may take the lock itself. Without
    // one the read succeeds and leaves the block alone.
    return s.colour_read ? s.colour_read(block) : 0;
}

const recognizedocument_steps kDoubles = {colour_read};

}  // namespace

// Works without taking the lock, so no reading may be running at this point.
void reset() {
    s.reads.clear();
    s.recognitions.clear();
    s.read_adds_char = true;
    s.colour_read = nullptr;
}

void install() {
    reset();
    recognizedocument_set_steps(&kDoubles);
    textcolor_set_reading_hooks(&kReading);
}

void uninstall() {
    recognizedocument_set_steps(nullptr);
    textcolor_set_reading_hooks(nullptr);
}

void bind_binarizer(bool on) {
    // Loaded once from the build folder, where the built file has the engine's own name; the
    // engine globals are bound and unbound as the engine core does at start-up and end.
    static HMODULE module = nullptr;
    static ocr_bincore_entries entries{};
    // Only the first successful load fills the entries. A failed one returns with the engine
    // globals unchanged, and the next call tries again.
    if (on && !module) {
        const std::string folder =
            std::filesystem::path(testsupport::from_program_folder(BINCORE_FILE)).parent_path().string();
        HMODULE m = LoadLibraryA((plat::unmap_path(folder) + "\\O9ipbincore.dll").c_str());
        if (!m) return;
        entries.noize_remove_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(
            GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_fast"));
        entries.noize_remove_tensen_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_Tensen_fastFn>(
            GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_Tensen_fast"));
        entries.spnibfast = plat::proc_cast<NDG_SPNibFastFn>(GetProcAddress(m, "NDG_SPNibFast"));
        entries.free_bin_img = plat::proc_cast<FreeBinImgFn>(GetProcAddress(m, "FreeBinImg"));
        module = m;
    }
    // Module and entries change together; switching off clears only the globals, and the static
    // copies serve the next switch-on.
    ocr_globals.bincore = on ? module : nullptr;
    ocr_globals.bincore_entries = on ? entries : ocr_bincore_entries{};
}

void bind_tables(bool on) {
    // Named with its folder, loaded once; bound and unbound as the engine core does.
    static HMODULE module = LoadLibraryA(testsupport::from_program_folder("O9iptablecore.dll").c_str());
    globaldata_set_table_module(on ? module : nullptr);
}

bool bind_threads() {
    if (ocr_pthread_available()) return true;
    // The process part is detached before the thread library is loaded and attached again
    // afterwards, so that attaching finds the library in place. If loading fails, it stays
    // detached.
    ocr_process_detach();
    if (ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()) != 1) return false;
    return ocr_process_attach() == 1 && ocr_pthread_available();
}

ocr_doc_block* loose_block(int32_t kind, ocr_rect rect) {
    ocr_doc_block* b = zeroed<ocr_doc_block>();
    b->kind = kind;
    b->rect = rect;
    return b;
}

ocr_document_structure* blocks_only(std::initializer_list<ocr_doc_block*> blocks) {
    ocr_document_structure* d = zeroed<ocr_document_structure>();
    // At least one slot is allocated, so an empty document still has a block array.
    d->blocks = zeroed<ocr_doc_block*>(std::max<size_t>(blocks.size(), 1));
    // The document takes the given pointers in order and copies no block.
    for (ocr_doc_block* b : blocks) d->blocks[d->block_count++] = b;
    return d;
}

}  // namespace docdouble
