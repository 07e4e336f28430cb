/* A machine at its limit of threads, for the program's own code alone, through
 * LD_PRELOAD: every thread the C++ library is asked to start is refused with
 * EAGAIN, as under a process limit, while the toolkit's own threads start. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (!real)
        real = __extension__(int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(
            RTLD_NEXT, "pthread_create");
    Dl_info caller;
    if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname && strstr(caller.dli_fname, "libstdc++"))
        return EAGAIN;
    return real(thread, attributes, start, argument);
}
