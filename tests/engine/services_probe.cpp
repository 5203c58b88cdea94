/*
 * Hands out one constant table of pointers to the engine services linked into this library, so a
 * caller reaches this library's copy of them.
 */
#include "services_probe.h"

extern "C" __attribute__((visibility("default"))) const ServicesProbe* services_probe() {
    // Filled by position: the order must follow the fields of ServicesProbe, since two entries of
    // the same type could change places unnoticed.
    static const ServicesProbe table = {
        ocr_mem_malloc,          ocr_mem_calloc,          ocr_mem_realloc,         ocr_mem_free,
        ocr_mem_msize,           ocr_mem_aligned_malloc,  ocr_mem_aligned_calloc,  ocr_mem_aligned_free,
        ocr_mem_init,            ocr_mem_end,             ocr_pthread_load,        ocr_pthread_unload,
        ocr_pthread_available,   ocr_pthread_create,      ocr_pthread_join,        ocr_pthread_detach,
        ocr_pthread_exit,        ocr_pthread_key_create,  ocr_pthread_key_delete,  ocr_pthread_getspecific,
        ocr_pthread_setspecific, ocr_pthread_mutex_init,  ocr_pthread_mutex_lock,  ocr_pthread_mutex_trylock,
        ocr_pthread_mutex_unlock, ocr_pthread_mutex_destroy,
    };
    return &table;
}
