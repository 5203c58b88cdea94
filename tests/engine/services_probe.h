// A small library linking the engine services, as the engines do: tests copy it into fresh
// folders (with or without the fakes and the threads stand-in beside it) and reach its own
// copy of the services through the one table it exports.
#pragma once

#include "memcorewrapper.h"
#include "ocr_pthread.h"

struct ServicesProbe {
    decltype(&ocr_mem_malloc) mem_malloc;
    decltype(&ocr_mem_calloc) mem_calloc;
    decltype(&ocr_mem_realloc) mem_realloc;
    decltype(&ocr_mem_free) mem_free;
    decltype(&ocr_mem_msize) mem_msize;
    decltype(&ocr_mem_aligned_malloc) mem_aligned_malloc;
    decltype(&ocr_mem_aligned_calloc) mem_aligned_calloc;
    decltype(&ocr_mem_aligned_free) mem_aligned_free;
    decltype(&ocr_mem_init) mem_init;
    decltype(&ocr_mem_end) mem_end;

    decltype(&ocr_pthread_load) pthread_load;
    decltype(&ocr_pthread_unload) pthread_unload;
    decltype(&ocr_pthread_available) pthread_available;
    decltype(&ocr_pthread_create) pthread_create;
    decltype(&ocr_pthread_join) pthread_join;
    decltype(&ocr_pthread_detach) pthread_detach;
    decltype(&ocr_pthread_exit) pthread_exit;
    decltype(&ocr_pthread_key_create) pthread_key_create;
    decltype(&ocr_pthread_key_delete) pthread_key_delete;
    decltype(&ocr_pthread_getspecific) pthread_getspecific;
    decltype(&ocr_pthread_setspecific) pthread_setspecific;
    decltype(&ocr_pthread_mutex_init) pthread_mutex_init;
    decltype(&ocr_pthread_mutex_lock) pthread_mutex_lock;
    decltype(&ocr_pthread_mutex_trylock) pthread_mutex_trylock;
    decltype(&ocr_pthread_mutex_unlock) pthread_mutex_unlock;
    decltype(&ocr_pthread_mutex_destroy) pthread_mutex_destroy;
};

typedef const ServicesProbe* (*services_probe_fn)();
#define SERVICES_PROBE_ENTRY "services_probe"
