// The worker-thread scheme of the threaded steps.
#include "tablethreads.h"

#include <stdint.h>

#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "tablesettings.h"

// A return of 1 from ocr_pthread_retain is the one answer that counts as a reference taken. With
// another value held_ stays false and the destructor gives nothing back.
TableThreadsHeld::TableThreadsHeld() : held_(ocr_pthread_retain() == 1) {}

// Pairs with the retain of the constructor; copying is deleted, so one reference cannot be dropped
// twice.
TableThreadsHeld::~TableThreadsHeld() {
    if (held_) ocr_pthread_unload();
}

int table_thread_participants() {
    // Workers only while the call holds the threads binding, which cannot go away under them.
    const TableSettings settings = table_settings();
    const int n = settings.threads;
    // The result lies between 1 and 8: a setting of 12 gives 8, while 0 or 1 means the calling
    // thread alone.
    if (n > 1 && settings.threadsHeld && ocr_pthread_available()) return n > 8 ? 8 : n;
    return 1;
}

void* table_share_body(void* block) {
    // The settings pointer is filled in before the thread is created, so it may be read ahead of
    // the gate; count may not.
    TableShare* share = static_cast<TableShare*>(block);
    // The worker runs under the settings of the call that started it.
    TableCallSettings call(*share->settings);
    // Nothing is protected between lock and unlock. Taking the mutex just waits until
    // table_share_run has written the counts and makes them visible here.
    ocr_pthread_mutex_lock(share->gate);
    ocr_pthread_mutex_unlock(share->gate);
    share->result = share->work(share->job, share->index, share->count);
    return reinterpret_cast<void*>(static_cast<intptr_t>(share->result));
}

namespace {

int mutex_failure(int code) { return code == 12 ? 1 : 14; }

}  // namespace

int table_share_run(int participants, void* (*body)(void*), int (*work)(void* job, int index, int count), void* job,
                    int allocFailure) {
    // One share needs no gate or blocks, so body is not used and the code of work comes back
    // unchanged.
    if (participants <= 1) return work(job, 0, 1);

    const int n = participants;
    TableShare* blocks = static_cast<TableShare*>(ocr_mem_calloc(n, sizeof(TableShare), OCR_MEM_HERE));
    pthread_t* threads = static_cast<pthread_t*>(ocr_mem_calloc(n, sizeof(pthread_t), OCR_MEM_HERE));
    int* results = static_cast<int*>(ocr_mem_calloc(n, sizeof(int), OCR_MEM_HERE));
    if (!blocks || !threads || !results) {
        ocr_mem_free(blocks, OCR_MEM_HERE);
        ocr_mem_free(threads, OCR_MEM_HERE);
        ocr_mem_free(results, OCR_MEM_HERE);
        return allocFailure;
    }
    const TableSettings settings = table_settings();
    pthread_mutex_t gate;
    int rc = ocr_pthread_mutex_init(&gate, nullptr);
    if (rc != 0) {
        ocr_mem_free(blocks, OCR_MEM_HERE);
        ocr_mem_free(threads, OCR_MEM_HERE);
        ocr_mem_free(results, OCR_MEM_HERE);
        return mutex_failure(rc);
    }
    // Locked before the first creation, so that a thread starting early waits in table_share_body.
    rc = ocr_pthread_mutex_lock(&gate);
    if (rc != 0) {
        ocr_pthread_mutex_destroy(&gate);
        ocr_mem_free(blocks, OCR_MEM_HERE);
        ocr_mem_free(threads, OCR_MEM_HERE);
        ocr_mem_free(results, OCR_MEM_HERE);
        return mutex_failure(rc);
    }

    int created = 0;
    // A failed creation leaves created as it was, and the next attempt fills the same slot again.
    // With n = 4 and the second attempt failing, threads get indexes 0 and 1, the caller gets 2,
    // and the count is 3.
    for (int attempt = 0; attempt < n - 1; ++attempt) {
        TableShare& b = blocks[created];
        b.index = created;
        b.gate = &gate;
        b.work = work;
        b.job = job;
        b.settings = &settings;
        if (ocr_pthread_create(&threads[created], nullptr, body, &b) == 0) ++created;
    }
    // Every participant reads its count only after the gate opens.
    for (int i = 0; i <= created; ++i) blocks[i].count = created + 1;
    // At most n - 1 threads exist, so this slot lies within the array.
    TableShare& own = blocks[created];
    own.index = created;
    own.gate = &gate;
    own.work = work;
    own.job = job;
    own.settings = &settings;
    // The code is only kept here: threads may be running already and must be joined before any
    // return.
    const int unlock = ocr_pthread_mutex_unlock(&gate);

    // Shares are cut by the number really started, so a failed creation leaves no part of the job
    // undone.
    results[created] = work(job, created, created + 1);
    // The blocks, the gate and the settings copy belong to this call, so every join comes before
    // they are freed or go out of scope.
    for (int i = 0; i < created; ++i) {
        void* value = nullptr;
        if (ocr_pthread_join(threads[i], &value) != 0)
            results[i] = 14;
        else
            results[i] = blocks[i].result;
    }
    ocr_pthread_mutex_destroy(&gate);

    int result = 0;
    // The lowest index wins: codes 0, 14, 1 give 14.
    for (int i = 0; i <= created && result == 0; ++i) result = results[i];
    if (result == 0 && unlock != 0) result = mutex_failure(unlock);
    ocr_mem_free(blocks, OCR_MEM_HERE);
    ocr_mem_free(threads, OCR_MEM_HERE);
    ocr_mem_free(results, OCR_MEM_HERE);
    return result;
}
