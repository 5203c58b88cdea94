/*
 * Measures named sections per thread and sums their ticks and runs in one shared table.
 * ocr_profile_begin opens a section in the calling thread's own map, and ocr_profile_end closes it
 * and adds the elapsed ticks to the table under the mutex. Time spent inside the profiler is
 * pushed into the start of the sections still open, so outer sections do not count it. Ticks
 * become microseconds only when totals are read or written as CSV. A null table means that
 * profiling is off.
 */
#include "profiler.h"

#include <inttypes.h>

#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include "ocr_allocator.h"
#include "ocr_pthread.h"
#include "win32/clock.h"
#include "win32/paths.h"

namespace {

// Ticks are raw performance counter units.
struct Record {
    uint64_t runs = 0;
    uint64_t ticks = 0;
};

// depth counts nested begins of the same name, and 0 marks an entry that is not running.
struct OpenSection {
    uint64_t start = 0;
    uint64_t depth = 0;
    OpenSection* next = nullptr;  // the section opened before this one
};

// The list links and head point straight at map values. std::map keeps its nodes in place when
// others are inserted or erased, so another container could leave them dangling.
template <class V>
using NameMap = std::map<ocr_string, V, std::less<ocr_string>, ocr_allocator<std::pair<const ocr_string, V>>>;

struct ThreadSections {
    NameMap<OpenSection> sections;
    OpenSection* head = nullptr;  // most recently opened first
};

NameMap<Record>* table = nullptr;
std::vector<ThreadSections*, ocr_allocator<ThreadSections*>>* threads = nullptr;  // every live thread table
pthread_key_t key;
bool key_made = false;
pthread_mutex_t mutex;
bool mutex_made = false;

// Without a mutex this does nothing. mutex_made is tested again on release, so it must not change
// while a Hold is alive.
struct Hold {
    Hold() {
        if (mutex_made) ocr_pthread_mutex_lock(&mutex);
    }
    ~Hold() {
        if (mutex_made) ocr_pthread_mutex_unlock(&mutex);
    }
};

bool counter(uint64_t* t) {
    LARGE_INTEGER v;
    if (!QueryPerformanceCounter(&v)) return false;
    *t = static_cast<uint64_t>(v.QuadPart);
    return true;
}

// The caller must hold the mutex. This only removes the pointer from the list; freeing the table
// is a separate step.
void forget_thread(ThreadSections* s) {
    if (!threads) return;
    for (auto it = threads->begin(); it != threads->end(); ++it)
        if (*it == s) {
            threads->erase(it);
            return;
        }
}

void free_thread(ThreadSections* s) {
    if (!s) return;
    // The object was built by placement new in engine memory, so its destructor is called by hand
    // and the block goes back to the engine allocator.
    s->~ThreadSections();
    ocr_mem_free(s, OCR_MEM_HERE);
}

// Registered with the thread key, so it runs when a thread ends with a table still set.
void thread_exit(void* value) {
    auto* s = static_cast<ThreadSections*>(value);
    {
        Hold hold;
        forget_thread(s);
    }
    free_thread(s);
}

ThreadSections* thread_sections() {
    if (!key_made) return nullptr;
    if (void* v = ocr_pthread_getspecific(key)) return static_cast<ThreadSections*>(v);
    void* raw = ocr_mem_calloc(1, sizeof(ThreadSections), OCR_MEM_HERE);
    if (!raw) return nullptr;
    auto* s = new (raw) ThreadSections();
    try {
        // If push_back throws, unwinding releases the lock before the handler frees the table.
        Hold hold;
        threads->push_back(s);
    } catch (const std::bad_alloc&) {
        free_thread(s);
        return nullptr;
    }
    if (ocr_pthread_setspecific(key, s) != 0) {
        // Without the thread slot the table could not be found again, nor freed at thread exit, so
        // it is taken off the list and dropped.
        Hold hold;
        forget_thread(s);
        free_thread(s);
        return nullptr;
    }
    return s;
}

double frequency() {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) return 0;
    return static_cast<double>(f.QuadPart);
}

int64_t total_us(uint64_t ticks) {
    double f = frequency();
    if (f == 0) return 0;
    // At 10,000,000 ticks a second, 25,000,000 ticks give 2,500,000 microseconds.
    double us = static_cast<double>(ticks) / f * 1000000.0;
    // The limit lies just under the int64_t maximum, which keeps the cast in range; the negated
    // test also catches a NaN.
    if (!(us < 9.2e18)) return INT64_MAX;
    return static_cast<int64_t>(us);
}

int64_t mean_us(uint64_t ticks, uint64_t runs) {
    if (runs == 0) return 0;
    // Integer division drops the fraction: 10 microseconds over 3 runs give 3.
    return total_us(ticks) / static_cast<int64_t>(runs);
}

// Closes the calling thread's section; records its time when asked.
void close_section(const char* name, bool record) {
    uint64_t t0;
    // The clock is read before the lookups, so their cost stays out of the section's time.
    if (!name || !table || !counter(&t0)) return;
    ThreadSections* s = thread_sections();
    if (!s) return;
    try {
        auto it = s->sections.find(ocr_string(name));
        // An end without a matching begin on this thread is ignored.
        if (it == s->sections.end() || it->second.start == 0 || it->second.depth == 0) return;
        // Only the outermost end records: two nested begins and ends of one name make a single run
        // covering the outer span.
        if (it->second.depth >= 2) {
            --it->second.depth;
            return;
        }
        if (record) {
            Hold hold;
            // The first run of a name creates its record. If memory runs out here, the handler
            // returns with the section still open and nothing added.
            Record& r = (*table)[it->first];
            r.ticks += t0 - it->second.start;
            r.runs += 1;
        }
        // Unlink the section from the open list (it is the head when sections nest properly).
        OpenSection** link = &s->head;
        while (*link && *link != &it->second) link = &(*link)->next;
        // Unlinking must come before the erase, which destroys the node that holds next.
        if (*link) *link = it->second.next;
        s->sections.erase(it);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint64_t t1;
    if (counter(&t1)) ocr_profile_shift_open(t1 - t0);
    if (s->sections.empty() && !s->head) {
        {
            Hold hold;
            forget_thread(s);
        }
        free_thread(s);
        // Clearing the slot keeps thread_exit from receiving the freed table and lets the next
        // begin build a new one.
        ocr_pthread_setspecific(key, nullptr);
    }
}

}  // namespace

void ocr_profile_create() {
    ocr_profile_destroy();
    void* raw = ocr_mem_calloc(1, sizeof(NameMap<Record>), OCR_MEM_HERE);
    void* rawThreads = ocr_mem_calloc(1, sizeof(*threads), OCR_MEM_HERE);
    // Both blocks are obtained before anything is published, so a failure leaves the profiler off.
    if (!raw || !rawThreads) {
        ocr_mem_free(raw, OCR_MEM_HERE);
        ocr_mem_free(rawThreads, OCR_MEM_HERE);
        return;
    }
    if (ocr_pthread_key_create(&key, thread_exit) != 0) {
        ocr_mem_free(raw, OCR_MEM_HERE);
        ocr_mem_free(rawThreads, OCR_MEM_HERE);
        return;
    }
    key_made = true;
    if (ocr_pthread_available()) mutex_made = ocr_pthread_mutex_init(&mutex, nullptr) == 0;
    threads = new (rawThreads) std::vector<ThreadSections*, ocr_allocator<ThreadSections*>>();
    table = new (raw) NameMap<Record>();
}

// Call this only when no other thread is using the profiler: the mutex goes first, then the tables
// of the other threads are freed too.
void ocr_profile_destroy() {
    if (mutex_made) ocr_pthread_mutex_destroy(&mutex);
    mutex_made = false;
    if (key_made) ocr_pthread_key_delete(key);
    key_made = false;
    if (threads) {
        // Deleting a thread key does not run its destructor, so the remaining thread tables are
        // freed through the list.
        for (ThreadSections* s : *threads) free_thread(s);
        threads->~vector();
        ocr_mem_free(threads, OCR_MEM_HERE);
        threads = nullptr;
    }
    if (table) {
        table->~NameMap<Record>();
        ocr_mem_free(table, OCR_MEM_HERE);
        table = nullptr;
    }
}

void ocr_profile_enable(int on) {
    if (!on) ocr_profile_destroy();
    else if (!table) ocr_profile_create();
}

bool ocr_profile_enabled() { return table != nullptr; }

void ocr_profile_shift_open(uint64_t ticks) {
    if (!key_made) return;
    auto* s = static_cast<ThreadSections*>(ocr_pthread_getspecific(key));
    if (!s) return;
    for (OpenSection* o = s->head; o; o = o->next) o->start += ticks;
}

void ocr_profile_begin(const char* name) {
    uint64_t t0;
    if (!name || !table || !counter(&t0)) return;
    ThreadSections* s = thread_sections();
    if (!s) return;
    OpenSection* open;
    try {
        // Finds the entry or inserts one with depth 0, which the next test tells apart from a
        // running section.
        open = &s->sections[ocr_string(name)];
    } catch (const std::bad_alloc&) {
        return;
    }
    if (open->depth > 0) {
        ++open->depth;
        return;
    }
    uint64_t t1;
    if (!counter(&t1)) t1 = t0;
    // The new section is not linked yet, so only the outer ones are shifted; its own time starts
    // at t1.
    ocr_profile_shift_open(t1 - t0);
    open->start = t1;
    open->depth = 1;
    open->next = s->head;
    s->head = open;
}

void ocr_profile_end(const char* name) { close_section(name, true); }
void ocr_profile_cancel(const char* name) { close_section(name, false); }

void ocr_profile_reset() {
    if (!table) return;
    Hold hold;
    // Open sections are left alone and will record into the emptied table when they close.
    table->clear();
}

int64_t ocr_profile_total_us(const ocr_section_record* r) { return r ? total_us(r->ticks) : 0; }
int64_t ocr_profile_mean_us(const ocr_section_record* r) { return r ? mean_us(r->ticks, r->runs) : 0; }

namespace {
// The result points into the table, so the caller must hold the mutex until it has finished
// reading it.
const Record* find(const char* name) {
    if (!table || !name) return nullptr;
    try {
        auto it = table->find(ocr_string(name));
        return it == table->end() ? nullptr : &it->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

int64_t ocr_profile_section_total_us(const char* name) {
    Hold hold;
    const Record* r = find(name);
    return r ? total_us(r->ticks) : 0;
}
uint64_t ocr_profile_section_count(const char* name) {
    Hold hold;
    const Record* r = find(name);
    return r ? r->runs : 0;
}
int64_t ocr_profile_section_mean_us(const char* name) {
    Hold hold;
    const Record* r = find(name);
    return r ? mean_us(r->ticks, r->runs) : 0;
}

void ocr_profile_write_csv(const char* path) {
    if (!table || !path) return;
    Hold hold;
    // Binary mode keeps the written CR LF as it is; text mode on Windows would add another CR.
    FILE* f = std::fopen(plat::map_path(path).c_str(), "wb");
    if (!f) return;
    // The header in Shift-JIS: "区間名","総時間[μs]","記録回数","平均時間[μs]"; lines end in CR LF.
    static const char kHeader[] =
        "\"\x8b\xe6\x8a\xd4\x96\xbc\",\"\x91\x8d\x8e\x9e\x8a\xd4[\x83\xcas]\",\"\x8bL\x98^\x89\xf1\x90\x94\","
        "\"\x95\xbd\x8b\xcf\x8e\x9e\x8a\xd4[\x83\xcas]\"\r\n";
    std::fputs(kHeader, f);
    for (const auto& entry : *table) {
        // Rows come out in name order, since the table is a sorted map.
        const Record& r = entry.second;
        std::fprintf(f, "\"%s\",%" PRId64 ",%" PRId64 ",%" PRId64 "\r\n", entry.first.c_str(), total_us(r.ticks),
                     static_cast<int64_t>(r.runs), mean_us(r.ticks, r.runs));
    }
    std::fclose(f);
}
