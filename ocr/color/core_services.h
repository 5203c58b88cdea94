// What the colour-document steps use of the engine core: the allocator and the
// packed-bitmap basics.
#pragma once

#include "bitmapinfoutil.h"
#include "globaldata.h"
#include "memcorewrapper.h"

// The engine-wide count of started worker threads, read and changed only between
// globaldata_lock_thread and globaldata_unlock_thread.
#define ocr_running_worker_threads ocr_worker_thread_count

// A zeroed block of n records of type T from the engine allocator, or null.
#define COLOR_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), OCR_MEM_HERE))
#define COLOR_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)
