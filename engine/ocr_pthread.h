// The POSIX-threads binding. The engines do not link a threads library: they load
// "pthread.dll" from their folder and call its thirteen entries through this binding, all
// of them or none. Without it the same operations work in a single-thread form: a created
// thread runs to completion at once on the calling thread (256 thread slots), thread-local
// keys live in one process-wide table (256 keys, one value per key for all threads) and
// the mutex operations answer OCR_PTHREAD_ENOSYS. The fallback is not synchronised: it is
// for hosts that call the engine from one thread.
//
// Each library linking this code has a binding of its own; loads are counted, and the last
// unload frees the threads library.
#pragma once

#include <pthread.h>

// Result codes of the single-thread form (the run-time error numbers the engines expect).
#define OCR_PTHREAD_ESRCH 3    // no such thread
#define OCR_PTHREAD_EINVAL 22  // invalid argument (unknown key, no free key)
#define OCR_PTHREAD_ENOSYS 40  // function not implemented (mutexes)

#define OCR_PTHREAD_LIBRARY_NAME "pthread.dll"

// Loads the threads library from the folder (a Windows path; by its bare name when the
// folder is null or empty) and binds it. Already bound: one reference more. 1 when bound,
// 0 when the single-thread form serves.
int ocr_pthread_load(const char* folder);
// One reference more on a binding that is there, loading nothing: 1 when taken (give it
// back with ocr_pthread_unload), 0 when nothing is bound.
int ocr_pthread_retain();
// Drops one reference; the last one frees the library and clears the binding.
void ocr_pthread_unload();
// Non-zero while the threads library is bound.
int ocr_pthread_available();

int ocr_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument);
int ocr_pthread_join(pthread_t thread, void** result);
int ocr_pthread_detach(pthread_t thread);
// Ends the calling thread when the library is bound; does nothing otherwise.
void ocr_pthread_exit(void* value);

int ocr_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int ocr_pthread_key_delete(pthread_key_t key);
void* ocr_pthread_getspecific(pthread_key_t key);
int ocr_pthread_setspecific(pthread_key_t key, const void* value);

int ocr_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
int ocr_pthread_mutex_lock(pthread_mutex_t* mutex);
int ocr_pthread_mutex_trylock(pthread_mutex_t* mutex);
int ocr_pthread_mutex_unlock(pthread_mutex_t* mutex);
int ocr_pthread_mutex_destroy(pthread_mutex_t* mutex);

// 1 when the processor has SSE2: the system's processor-feature answer first, then the
// processor's identification.
int ocr_cpu_has_sse2();

// The processor-feature query ocr_cpu_has_sse2 asks first (IsProcessorFeaturePresent by
// default, which the platform can switch for tests; feature numbers as the system
// numbers them: 6 SSE, 10 SSE2). Replaceable so that every branch of the test can run;
// null restores the built-in query.
#define OCR_CPU_FEATURE_SSE 6
#define OCR_CPU_FEATURE_SSE2 10
typedef int (*ocr_cpu_feature_query_fn)(unsigned feature);
void ocr_cpu_set_feature_query(ocr_cpu_feature_query_fn query);
