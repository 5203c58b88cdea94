/*
 * Brings the engine's process-wide state up and down, and hands out the record kept per thread and
 * the work area kept per call. Attach finds the engine folder first, since the threads library and
 * AUXCORE are loaded with it, and makes the thread key and locks last; detach goes the other way.
 * A work area borrows the shared dictionaries and the calling thread's record, so the dictionaries
 * that size its buffers have to be loaded before it is created. The lock functions answer success
 * without locking when the threads library is not bound.
 */
#include "globaldata.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "profiler.h"
#include "win32/module.h"

ocr_engine_globals ocr_globals;

namespace {

const char kAuxcoreName[] = "AUXCORE.DLL";

// The record arrives zeroed, so only the fields that start non-zero are set here. Option flags 7
// are bits 0 to 2, one for each dictionary part.
void set_initial(ocr_thread_data* t) {
    t->option_flags = 7;
    t->category_mask = 0xffff;
    t->classifier_a = 1;
    t->classifier_b = 1;
}

// The thread-data key and, with the threads library bound, the three locks; all or none.
bool dll_attach() {
    ocr_globals.thread_key_made = false;
    ocr_globals.locks_made = false;
    // The release function is registered as the key's destructor, so a thread that ends without
    // calling globaldata_end_thread still gives its record back.
    if (ocr_pthread_key_create(&ocr_globals.thread_key, globaldata_free_thread_data) != 0) return false;
    ocr_globals.thread_key_made = true;
    // The single-thread form needs the key alone: locks_made stays false, and lock and unlock
    // return before they look at it.
    if (!ocr_pthread_available()) return true;
    pthread_mutex_t* locks[3] = {&ocr_globals.recog_lock, &ocr_globals.area_lock, &ocr_globals.thread_lock};
    for (int i = 0; i < 3; ++i) {
        if (ocr_pthread_mutex_init(locks[i], nullptr) != 0) {
            while (i-- > 0) ocr_pthread_mutex_destroy(locks[i]);
            ocr_pthread_key_delete(ocr_globals.thread_key);
            ocr_globals.thread_key_made = false;
            return false;
        }
    }
    ocr_globals.locks_made = true;
    return true;
}

// Each flag guards its own group, so this also fits an attach that made the key but no locks, and
// a repeated call finds nothing to do.
void dll_detach() {
    if (ocr_globals.locks_made) {
        ocr_pthread_mutex_destroy(&ocr_globals.recog_lock);
        ocr_pthread_mutex_destroy(&ocr_globals.area_lock);
        ocr_pthread_mutex_destroy(&ocr_globals.thread_lock);
        ocr_globals.locks_made = false;
    }
    if (ocr_globals.thread_key_made) {
        // Key destructors do not run for a deleted key: release the calling thread's record.
        globaldata_free_thread_data(ocr_pthread_getspecific(ocr_globals.thread_key));
        ocr_pthread_key_delete(ocr_globals.thread_key);
        ocr_globals.thread_key_made = false;
    }
}

int lock_result(int rc) {
    if (rc == 0) return 0;
    return rc == ENOMEM ? 1 : 14;
}

int lock(pthread_mutex_t* m) {
    // This test has to come before the one on locks_made, which is also false in the single-thread
    // form. Code 14 is thus left for a bound threads library whose locks do not exist.
    if (!ocr_pthread_available()) return 0;
    if (!ocr_globals.locks_made) return 14;
    return lock_result(ocr_pthread_mutex_lock(m));
}

int unlock(pthread_mutex_t* m) {
    if (!ocr_pthread_available()) return 0;
    if (!ocr_globals.locks_made) return 14;
    return lock_result(ocr_pthread_mutex_unlock(m));
}

}  // namespace

int ocr_process_attach() {
    HMODULE self = nullptr;
    // The address of this very function finds the module that holds it, whatever its file name.
    // The reference count is left alone, so there is no handle to free later.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ocr_process_attach), &self);
    char path[260] = {0};
    DWORD n = self ? GetModuleFileNameA(self, path, sizeof path) : 0;
    // On truncation GetModuleFileNameA answers the buffer size, so 260 becomes 259 and the
    // terminator stays inside the array.
    if (n >= sizeof path) n = sizeof path - 1;
    path[n] = 0;
    char* cut = std::strrchr(path, '\\');
    // Keeps the backslash: D:\a\b.dll gives D:\a\. A path without one gives an empty folder, and
    // AUXCORE is then not loaded.
    if (cut) cut[1] = 0;
    else path[0] = 0;
    std::memcpy(ocr_globals.engine_folder, path, sizeof path);

    ocr_pthread_load(ocr_globals.engine_folder);

    // AUXCORE by its full path: switching the current directory for the load would
    // misdirect the relative paths of other threads.
    InitializeCriticalSection(&ocr_globals.engine_lock);
    ocr_globals.engine_lock_made = true;
    EnterCriticalSection(&ocr_globals.engine_lock);
    if (ocr_globals.engine_folder[0]) {
        char aux[300];
        // The longest folder is 259 characters; with the 11 of the name and the terminator that
        // makes 271, within the 300 bytes.
        std::snprintf(aux, sizeof aux, "%s%s", ocr_globals.engine_folder, kAuxcoreName);
        ocr_globals.auxcore = LoadLibraryA(aux);
    }
    ocr_globals.auxcore_present = ocr_globals.auxcore ? 1 : 0;
    LeaveCriticalSection(&ocr_globals.engine_lock);

    ocr_globals.engine_module = self;
    // First try is with the threads library as loaded. If the key or a lock fails, the library is
    // dropped and the attach repeated in the single-thread form; 0 means that failed as well.
    if (dll_attach()) return 1;
    ocr_pthread_unload();
    return dll_attach() ? 1 : 0;
}

void ocr_process_detach() {
    ocr_profile_destroy();  // profiling left on holds its tables until the engine goes
    dll_detach();
    if (ocr_globals.engine_lock_made) {
        EnterCriticalSection(&ocr_globals.engine_lock);
        if (ocr_globals.auxcore) FreeLibrary(ocr_globals.auxcore);
        ocr_globals.auxcore = nullptr;
        ocr_globals.auxcore_present = 0;
        LeaveCriticalSection(&ocr_globals.engine_lock);
        DeleteCriticalSection(&ocr_globals.engine_lock);
        ocr_globals.engine_lock_made = false;
    }
    // Comes last because dll_detach still works through the threads library.
    ocr_pthread_unload();
}

ocr_thread_data* globaldata_get() {
    if (!ocr_globals.thread_key_made) return nullptr;
    void* value = ocr_pthread_getspecific(ocr_globals.thread_key);
    if (value) return static_cast<ocr_thread_data*>(value);
    auto* t = static_cast<ocr_thread_data*>(ocr_mem_calloc(1, sizeof(ocr_thread_data), OCR_MEM_HERE));
    if (!t) {
        ocr_pthread_setspecific(ocr_globals.thread_key, nullptr);
        return nullptr;
    }
    set_initial(t);
    // A record that cannot be stored under the key would never be found again, and the next call
    // would allocate another, so it is freed at once.
    if (ocr_pthread_setspecific(ocr_globals.thread_key, t) != 0) {
        ocr_mem_free(t, OCR_MEM_HERE);
        return nullptr;
    }
    return t;
}

// Takes partly built areas too, their missing buffers being null. The dictionaries and the thread
// record are only borrowed and stay.
void globaldata_free_work_area(ocr_work_area* a) {
    if (!a) return;
    void* blocks[] = {a->class_scores_a, a->class_scores_b, a->class_words4, a->class_words8,
                      a->buffer280,      a->buffer16388,    a->sized_buffer,
                      a->page_lattice,   a->page_lattice_lists};
    for (void* b : blocks) ocr_mem_free(b, OCR_MEM_HERE);
    ocr_mem_aligned_free(a, OCR_MEM_HERE);
}

ocr_work_area* globaldata_create_work_area() {
    auto* a = static_cast<ocr_work_area*>(ocr_mem_aligned_calloc(1, sizeof(ocr_work_area), 16, OCR_MEM_HERE));
    if (!a) return nullptr;
    ocr_dictionary_set& set = ocr_globals.dictionaries;
    a->dictionaries = &set;
    a->thread = globaldata_get();
    // The class buffers cover all three parts end to end: counts of 3000, 20 and 5 give 3025
    // entries.
    size_t classes = size_t(set.parts[0].class_count) + set.parts[1].class_count + set.parts[2].class_count;
    size_t sized = set.sizing_word > 0 ? size_t(set.sizing_word) : 0;
    // The chain stops at the first failure; the area was zeroed, so the pointers after that point
    // are null when it is released.
    bool ok = a->thread &&
              (a->class_scores_a = static_cast<int32_t*>(ocr_mem_calloc(classes, 4, OCR_MEM_HERE))) &&
              (a->class_scores_b = static_cast<int32_t*>(ocr_mem_calloc(classes, 4, OCR_MEM_HERE))) &&
              (a->class_words4 = static_cast<BYTE*>(ocr_mem_calloc(classes, 4, OCR_MEM_HERE))) &&
              (a->class_words8 = static_cast<BYTE*>(ocr_mem_calloc(classes, 8, OCR_MEM_HERE))) &&
              (a->buffer280 = static_cast<BYTE*>(ocr_mem_calloc(280, 1, OCR_MEM_HERE))) &&
              (a->buffer16388 = static_cast<BYTE*>(ocr_mem_calloc(16388, 1, OCR_MEM_HERE))) &&
              (a->sized_buffer = static_cast<int32_t*>(ocr_mem_calloc(sized, 4, OCR_MEM_HERE)));
    if (!ok) {
        globaldata_free_work_area(a);
        return nullptr;
    }
    return a;
}

// Leaves the key's slot as it is. On a thread that goes on running, the caller must clear the slot
// or delete the key afterwards.
void globaldata_free_thread_data(void* record) {
    auto* t = static_cast<ocr_thread_data*>(record);
    if (!t) return;
    ocr_mem_free(t->pending.areas, OCR_MEM_HERE);
    ocr_mem_free(t->pending.chars, OCR_MEM_HERE);
    ocr_mem_free(t->pending.lines, OCR_MEM_HERE);
    ocr_mem_free(t->pending.boxes, OCR_MEM_HERE);
    ocr_mem_free(t->search_text, OCR_MEM_HERE);
    ocr_mem_free(t, OCR_MEM_HERE);
}

int globaldata_end_thread() {
    if (!ocr_globals.thread_key_made) return 14;
    void* value = ocr_pthread_getspecific(ocr_globals.thread_key);
    if (!value) return 0;
    globaldata_free_thread_data(value);
    // Clearing the slot keeps globaldata_get from returning the freed record and the key's
    // destructor from releasing it a second time.
    return ocr_pthread_setspecific(ocr_globals.thread_key, nullptr) == 0 ? 0 : 14;
}

int globaldata_lock_recog() { return lock(&ocr_globals.recog_lock); }
int globaldata_unlock_recog() { return unlock(&ocr_globals.recog_lock); }
int globaldata_lock_area() { return lock(&ocr_globals.area_lock); }
int globaldata_unlock_area() { return unlock(&ocr_globals.area_lock); }
int globaldata_lock_thread() { return lock(&ocr_globals.thread_lock); }
int globaldata_unlock_thread() { return unlock(&ocr_globals.thread_lock); }

// All or nothing: one missing entry counts as not bound, so callers need not test the pointers one
// by one.
const ocr_bincore_entries* globaldata_bincore() {
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    if (!ocr_globals.bincore || !e.noize_remove_fast || !e.noize_remove_tensen_fast || !e.spnibfast ||
        !e.free_bin_img)
        return nullptr;
    return &e;
}

FARPROC globaldata_table_entry(const char* name) {
    if (!ocr_globals.tablecore || !name) return nullptr;
    return GetProcAddress(ocr_globals.tablecore, name);
}

// Only swaps the handle; neither module is loaded or freed here, so the caller can put the
// previous one back.
HMODULE globaldata_set_table_module(HMODULE module) {
    HMODULE previous = ocr_globals.tablecore;
    ocr_globals.tablecore = module;
    return previous;
}
