/* The threads library the engines load as "pthread.dll" and bind by name. It defines the
 * thirteen POSIX-threads entries they look up and carries each out with the system's own
 * POSIX threads, which live in the C library here (where the engines' loader would not
 * serve them: it answers only a module's own names). The system's functions are looked up
 * as every other caller in the process sees them (so interposers such as sanitizers see
 * these threads too), never as the definitions below. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#define STANDIN_EXPORT __attribute__((visibility("default")))

/* Storing a value reads nothing through it, as the system's declaration says. */
typedef int (*setspecific_fn)(pthread_key_t, const void*) __attribute__((access(none, 2)));

static struct {
    int (*create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    int (*detach)(pthread_t);
    void (*exit)(void*);
    int (*join)(pthread_t, void**);
    int (*key_create)(pthread_key_t*, void (*)(void*));
    int (*key_delete)(pthread_key_t);
    setspecific_fn setspecific;
    void* (*getspecific)(pthread_key_t);
    int (*mutex_init)(pthread_mutex_t*, const pthread_mutexattr_t*);
    int (*mutex_lock)(pthread_mutex_t*);
    int (*mutex_trylock)(pthread_mutex_t*);
    int (*mutex_unlock)(pthread_mutex_t*);
    int (*mutex_destroy)(pthread_mutex_t*);
} sys;

static int in_this_library(void* address) {
    Dl_info mine, found;
    return dladdr((void*)&in_this_library, &mine) && dladdr(address, &found) && mine.dli_fbase == found.dli_fbase;
}

/* The function every other caller in the process reaches under that name; when that is our
 * own definition (this library loaded into the global scope), the C library's. Older
 * systems keep POSIX threads in a library of their own. */
static void* system_symbol(const char* name) {
    void* symbol = dlsym(RTLD_DEFAULT, name);
    if (symbol && !in_this_library(symbol)) return symbol;
    static const char* const libraries[] = {"libc.so.6", "libpthread.so.0"};
    for (size_t i = 0; i < sizeof libraries / sizeof libraries[0]; ++i) {
        void* library = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
        if (!library) continue;
        symbol = dlsym(library, name);
        dlclose(library);
        if (symbol && !in_this_library(symbol)) return symbol;
    }
    return NULL;
}

#define RESOLVE(field, name) sys.field = system_symbol(#name)

__attribute__((constructor)) static void resolve_system_threads(void) {
    RESOLVE(create, pthread_create);
    RESOLVE(detach, pthread_detach);
    RESOLVE(exit, pthread_exit);
    RESOLVE(join, pthread_join);
    RESOLVE(key_create, pthread_key_create);
    RESOLVE(key_delete, pthread_key_delete);
    RESOLVE(setspecific, pthread_setspecific);
    RESOLVE(getspecific, pthread_getspecific);
    RESOLVE(mutex_init, pthread_mutex_init);
    RESOLVE(mutex_lock, pthread_mutex_lock);
    RESOLVE(mutex_trylock, pthread_mutex_trylock);
    RESOLVE(mutex_unlock, pthread_mutex_unlock);
    RESOLVE(mutex_destroy, pthread_mutex_destroy);
}

STANDIN_EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                                  void* argument) {
    return sys.create ? sys.create(thread, attributes, start, argument) : ENOSYS;
}

STANDIN_EXPORT int pthread_detach(pthread_t thread) { return sys.detach ? sys.detach(thread) : ENOSYS; }

STANDIN_EXPORT void pthread_exit(void* value) {
    if (sys.exit) sys.exit(value);
    abort();
}

STANDIN_EXPORT int pthread_join(pthread_t thread, void** result) {
    return sys.join ? sys.join(thread, result) : ENOSYS;
}

STANDIN_EXPORT int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return sys.key_create ? sys.key_create(key, destructor) : ENOSYS;
}

STANDIN_EXPORT int pthread_key_delete(pthread_key_t key) { return sys.key_delete ? sys.key_delete(key) : ENOSYS; }

STANDIN_EXPORT int pthread_setspecific(pthread_key_t key, const void* value) {
    return sys.setspecific ? sys.setspecific(key, value) : ENOSYS;
}

STANDIN_EXPORT void* pthread_getspecific(pthread_key_t key) { return sys.getspecific ? sys.getspecific(key) : NULL; }

STANDIN_EXPORT int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
    return sys.mutex_init ? sys.mutex_init(mutex, attributes) : ENOSYS;
}

STANDIN_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) { return sys.mutex_lock ? sys.mutex_lock(mutex) : ENOSYS; }

STANDIN_EXPORT int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    return sys.mutex_trylock ? sys.mutex_trylock(mutex) : ENOSYS;
}

STANDIN_EXPORT int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    return sys.mutex_unlock ? sys.mutex_unlock(mutex) : ENOSYS;
}

STANDIN_EXPORT int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    return sys.mutex_destroy ? sys.mutex_destroy(mutex) : ENOSYS;
}
