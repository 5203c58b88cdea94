/* The threads library the engines load as "pthread.dll" and bind by name. It defines the
 * thirteen POSIX-threads entries they look up and carries each out with the system's own
 * POSIX threads. The system library's functions are fetched from it by handle: the names
 * defined here would otherwise resolve to these very definitions, and the system's
 * library defines the names in the C library rather than in a module of its own, which the
 * engines' loader would not serve. */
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

/* The C library carries POSIX threads; older systems keep them in a library of their own. */
static void* system_symbol(const char* name) {
    static const char* const libraries[] = {"libc.so.6", "libpthread.so.0"};
    for (size_t i = 0; i < sizeof libraries / sizeof libraries[0]; ++i) {
        void* library = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
        if (!library) continue;
        void* symbol = dlsym(library, name);
        dlclose(library);
        if (symbol) return symbol;
    }
    return NULL;
}

__attribute__((constructor)) static void resolve_system_threads(void) {
    sys.create = system_symbol("pthread_create");
    sys.detach = system_symbol("pthread_detach");
    sys.exit = system_symbol("pthread_exit");
    sys.join = system_symbol("pthread_join");
    sys.key_create = system_symbol("pthread_key_create");
    sys.key_delete = system_symbol("pthread_key_delete");
    sys.setspecific = system_symbol("pthread_setspecific");
    sys.getspecific = system_symbol("pthread_getspecific");
    sys.mutex_init = system_symbol("pthread_mutex_init");
    sys.mutex_lock = system_symbol("pthread_mutex_lock");
    sys.mutex_trylock = system_symbol("pthread_mutex_trylock");
    sys.mutex_unlock = system_symbol("pthread_mutex_unlock");
    sys.mutex_destroy = system_symbol("pthread_mutex_destroy");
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
