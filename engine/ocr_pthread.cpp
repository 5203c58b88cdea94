/*
 * Forwards thread, thread-specific-data and mutex calls to a library bound at run time, and
 * answers them itself while none is bound. Loading fills a table of entry points and publishes a
 * pointer to it; each operation reads that pointer once and either calls through the table or
 * takes the fallback. In the fallback a new thread's routine runs to its end inside the create
 * call, keys live in a fixed array, and mutex operations report OCR_PTHREAD_ENOSYS. Successful
 * loads and retains are counted, and the unload that matches the last of them withdraws the table.
 * A separate pair of functions at the end answers whether the processor has SSE2.
 */
#include "ocr_pthread.h"

#include <atomic>
#include <mutex>
#include <string>

#include "win32/module.h"
#include "win32/pointers.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

struct ThreadEntries {
    int (*pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    int (*pthread_detach)(pthread_t);
    void (*pthread_exit)(void*);
    int (*pthread_join)(pthread_t, void**);
    int (*pthread_key_create)(pthread_key_t*, void (*)(void*));
    int (*pthread_key_delete)(pthread_key_t);
    int (*pthread_setspecific)(pthread_key_t, const void*);
    void* (*pthread_getspecific)(pthread_key_t);
    int (*pthread_mutex_init)(pthread_mutex_t*, const pthread_mutexattr_t*);
    int (*pthread_mutex_lock)(pthread_mutex_t*);
    int (*pthread_mutex_trylock)(pthread_mutex_t*);
    int (*pthread_mutex_unlock)(pthread_mutex_t*);
    int (*pthread_mutex_destroy)(pthread_mutex_t*);
};

// Fn is deduced from the table field, so the looked-up address is cast to exactly that field's
// signature.
template <class Fn>
bool bind(HMODULE module, const char* name, Fn* out) {
    *out = plat::proc_cast<Fn>(GetProcAddress(module, name));
    return *out != nullptr;
}

// The lookup stands to the left of && so that it still runs after an earlier one has failed. One
// missing entry makes the result false, and the caller then drops the whole table, so a partly
// filled one is never published.
bool bind_all(HMODULE module, ThreadEntries* e) {
    bool all = bind(module, "pthread_create", &e->pthread_create);
    all = bind(module, "pthread_detach", &e->pthread_detach) && all;
    all = bind(module, "pthread_exit", &e->pthread_exit) && all;
    all = bind(module, "pthread_join", &e->pthread_join) && all;
    all = bind(module, "pthread_key_create", &e->pthread_key_create) && all;
    all = bind(module, "pthread_key_delete", &e->pthread_key_delete) && all;
    all = bind(module, "pthread_setspecific", &e->pthread_setspecific) && all;
    all = bind(module, "pthread_getspecific", &e->pthread_getspecific) && all;
    all = bind(module, "pthread_mutex_init", &e->pthread_mutex_init) && all;
    all = bind(module, "pthread_mutex_lock", &e->pthread_mutex_lock) && all;
    all = bind(module, "pthread_mutex_trylock", &e->pthread_mutex_trylock) && all;
    all = bind(module, "pthread_mutex_unlock", &e->pthread_mutex_unlock) && all;
    all = bind(module, "pthread_mutex_destroy", &e->pthread_mutex_destroy) && all;
    return all;
}

// The binding. Loads and unloads may come from several threads at once (a table call per
// thread loads and releases the library), so the count and the handle change under a lock;
// the library itself is loaded and freed outside it. The operations read the published
// entry table without the lock.
struct Binding {
    std::mutex lock;
    HMODULE module = nullptr;
    int references = 0;
    ThreadEntries entries{};
    // Null, or the address of entries above. The release store in load pairs with the acquire load
    // in bound(), so a thread that sees the pointer also sees the filled table.
    std::atomic<const ThreadEntries*> active{nullptr};
};

// A function-local static is built on first use, so the binding is ready even for a call made
// while other static objects are being constructed.
Binding& binding() {
    static Binding b;
    return b;
}

const ThreadEntries* bound() { return binding().active.load(std::memory_order_acquire); }

// The single-thread form.
constexpr int kSlots = 256;

// A taken slot keeps the return value of its start routine until join or detach frees it.
struct FallbackThread {
    pthread_t id;  // 0: free; slot i has id i + 1
    void* result;
};

struct FallbackKey {
    pthread_key_t key;  // 0: free; slot i has key i + 1
    void* value;
};

FallbackThread fallback_threads[kSlots];
FallbackKey fallback_keys[kSlots];

void clear_fallback_keys() {
    for (FallbackKey& k : fallback_keys) k = FallbackKey{0, nullptr};
}

// Zero is turned away before the index id - 1 is formed: id 1 is slot 0, id 256 is slot 255, id
// 257 gives null. A released slot has id 0, so an old id no longer matches until the slot is taken
// again.
FallbackThread* fallback_thread(pthread_t id) {
    if (id == 0 || id > static_cast<pthread_t>(kSlots)) return nullptr;
    FallbackThread& t = fallback_threads[id - 1];
    return t.id == id ? &t : nullptr;
}

FallbackKey* fallback_key(pthread_key_t key) {
    if (key == 0 || key > static_cast<pthread_key_t>(kSlots)) return nullptr;
    FallbackKey& k = fallback_keys[key - 1];
    return k.key == key ? &k : nullptr;
}

// A null or empty folder gives the bare library name, which leaves the search to the loader.
// Otherwise one backslash is added only if missing, so "C:\ocr" and "C:\ocr\" give the same path.
std::string library_path(const char* folder) {
    if (!folder || !*folder) return OCR_PTHREAD_LIBRARY_NAME;
    std::string path = folder;
    if (path.back() != '\\') path += '\\';
    return path + OCR_PTHREAD_LIBRARY_NAME;
}

// The system's processor-feature answer (tests switch it through the platform).
int builtin_feature_query(unsigned feature) { return IsProcessorFeaturePresent(feature) ? 1 : 0; }

std::atomic<ocr_cpu_feature_query_fn> feature_query{builtin_feature_query};

}  // namespace

// Returns 1 with one reference taken, to be given back by ocr_pthread_unload, or 0 with none. When
// a binding already exists, folder is ignored.
int ocr_pthread_load(const char* folder) {
    Binding& b = binding();
    {
        std::lock_guard<std::mutex> g(b.lock);
        if (b.module) {
            ++b.references;
            return 1;
        }
        // Keys of the single-thread form end here, before the library is tried, so they are gone
        // even when the load then fails.
        clear_fallback_keys();
    }
    HMODULE module = LoadLibraryA(library_path(folder).c_str());
    if (!module) return 0;
    ThreadEntries entries{};
    if (!bind_all(module, &entries)) {
        FreeLibrary(module);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(b.lock);
        // The lock was released during loading, so the state is checked again. If two threads both
        // found no module, the first publishes with a count of 1; the second raises it to 2 and
        // frees its own handle, leaving one handle per binding.
        if (!b.module) {
            b.module = module;
            b.references = 1;
            b.entries = entries;
            b.active.store(&b.entries, std::memory_order_release);
            return 1;
        }
        // Bound by another thread meanwhile: count on that binding.
        ++b.references;
    }
    FreeLibrary(module);
    return 1;
}

// Adds a reference to an existing binding but never loads one; after a 0 no unload is due.
int ocr_pthread_retain() {
    Binding& b = binding();
    std::lock_guard<std::mutex> g(b.lock);
    if (!b.module) return 0;
    ++b.references;
    return 1;
}

void ocr_pthread_unload() {
    Binding& b = binding();
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> g(b.lock);
        // With 3 references this leaves 2 and the table stays published; only the last one goes on
        // to the teardown. Without a binding the call just clears the fallback keys.
        if (b.module && b.references > 1) {
            --b.references;
            return;
        }
        clear_fallback_keys();
        module = b.module;
        // Withdrawn before the entries are zeroed, so that an operation starting from here on
        // takes the fallback instead of reading null entries.
        b.active.store(nullptr, std::memory_order_release);
        b.module = nullptr;
        b.references = 0;
        b.entries = ThreadEntries{};
    }
    if (module) FreeLibrary(module);
}

int ocr_pthread_available() { return bound() != nullptr; }

int ocr_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (const ThreadEntries* e = bound()) return e->pthread_create(thread, attributes, start, argument);
    for (int i = 0; i < kSlots; ++i) {
        FallbackThread& t = fallback_threads[i];
        if (t.id != 0) continue;
        // The slot is claimed before the routine runs, so a create nested inside it takes the next
        // slot. The caller's thread id is written only after the routine has returned.
        t.id = static_cast<pthread_t>(i + 1);
        t.result = start(argument);
        *thread = t.id;
        return 0;
    }
    return OCR_PTHREAD_ESRCH;
}

int ocr_pthread_join(pthread_t thread, void** result) {
    if (const ThreadEntries* e = bound()) return e->pthread_join(thread, result);
    FallbackThread* t = fallback_thread(thread);
    if (!t) return OCR_PTHREAD_ESRCH;
    // The routine finished during create, so there is nothing to wait for. Freeing the slot makes
    // a second join of the same id answer OCR_PTHREAD_ESRCH, unless the slot has been reused.
    if (result) *result = t->result;
    *t = FallbackThread{0, nullptr};
    return 0;
}

int ocr_pthread_detach(pthread_t thread) {
    if (const ThreadEntries* e = bound()) return e->pthread_detach(thread);
    FallbackThread* t = fallback_thread(thread);
    if (!t) return OCR_PTHREAD_ESRCH;
    *t = FallbackThread{0, nullptr};
    return 0;
}

void ocr_pthread_exit(void* value) {
    // Without the library this returns to the caller, so in the fallback a result reaches join
    // only as the routine's return value.
    if (const ThreadEntries* e = bound()) e->pthread_exit(value);
}

int ocr_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    if (const ThreadEntries* e = bound()) return e->pthread_key_create(key, destructor);
    // The fallback does not store the destructor, so deleting or clearing a key just drops its
    // value.
    for (int i = 0; i < kSlots; ++i) {
        FallbackKey& k = fallback_keys[i];
        if (k.key != 0) continue;
        k.key = static_cast<pthread_key_t>(i + 1);
        k.value = nullptr;
        *key = k.key;
        return 0;
    }
    return OCR_PTHREAD_EINVAL;
}

int ocr_pthread_key_delete(pthread_key_t key) {
    if (const ThreadEntries* e = bound()) return e->pthread_key_delete(key);
    FallbackKey* k = fallback_key(key);
    if (!k) return OCR_PTHREAD_EINVAL;
    *k = FallbackKey{0, nullptr};
    return 0;
}

void* ocr_pthread_getspecific(pthread_key_t key) {
    if (const ThreadEntries* e = bound()) return e->pthread_getspecific(key);
    FallbackKey* k = fallback_key(key);
    // Null stands both for an unknown key and for a key whose value is null.
    return k ? k->value : nullptr;
}

int ocr_pthread_setspecific(pthread_key_t key, const void* value) {
    if (const ThreadEntries* e = bound()) return e->pthread_setspecific(key, value);
    FallbackKey* k = fallback_key(key);
    if (!k) return OCR_PTHREAD_EINVAL;
    k->value = const_cast<void*>(value);
    return 0;
}

int ocr_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
    const ThreadEntries* e = bound();
    // The fallback leaves the mutex untouched, here and in the four operations below.
    return e ? e->pthread_mutex_init(mutex, attributes) : OCR_PTHREAD_ENOSYS;
}

int ocr_pthread_mutex_lock(pthread_mutex_t* mutex) {
    const ThreadEntries* e = bound();
    return e ? e->pthread_mutex_lock(mutex) : OCR_PTHREAD_ENOSYS;
}

int ocr_pthread_mutex_trylock(pthread_mutex_t* mutex) {
    const ThreadEntries* e = bound();
    return e ? e->pthread_mutex_trylock(mutex) : OCR_PTHREAD_ENOSYS;
}

int ocr_pthread_mutex_unlock(pthread_mutex_t* mutex) {
    const ThreadEntries* e = bound();
    return e ? e->pthread_mutex_unlock(mutex) : OCR_PTHREAD_ENOSYS;
}

int ocr_pthread_mutex_destroy(pthread_mutex_t* mutex) {
    const ThreadEntries* e = bound();
    return e ? e->pthread_mutex_destroy(mutex) : OCR_PTHREAD_ENOSYS;
}

int ocr_cpu_has_sse2() {
    // Read once, so that both questions go to the same function even if another thread replaces it
    // in between.
    ocr_cpu_feature_query_fn query = feature_query.load();
    if (query(OCR_CPU_FEATURE_SSE2)) return 1;
    // The processor itself is asked only when SSE is reported but SSE2 is not; a query that denies
    // both therefore gives 0 on any machine.
    if (!query(OCR_CPU_FEATURE_SSE)) return 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 1) return 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    // Bit 26 of EDX from CPUID leaf 1 is the SSE2 flag: 0x04000000 gives 1.
    return (edx >> 26) & 1;
#else
    return 0;
#endif
}

void ocr_cpu_set_feature_query(ocr_cpu_feature_query_fn query) {
    // Null restores the built-in query, so the stored pointer can be called without a check.
    feature_query.store(query ? query : builtin_feature_query);
}
