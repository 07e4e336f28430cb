/* A slow disk under one folder, through LD_PRELOAD: the first write() to a file in
 * SLOW_WRITES_DIR (an absolute path without links) writes at most
 * SLOW_WRITES_AFTER bytes (default 100), creates the file SLOW_WRITES_MARK (if
 * set) to say the stall has begun, sleeps SLOW_WRITES_SECONDS (default 5) and
 * returns the short count, so the writer goes on with the rest afterwards.
 * The file is recognised by its descriptor's path, so files without a name
 * ("DIR/#123 (deleted)") count too. SLOW_WRITES_FILE=N (default 1) stalls the
 * first write to the Nth file written there instead, told apart by descriptor
 * (a save keeps each of its files open until it is named; a descriptor closed and
 * opened again is another file). With SLOW_WRITES_NO_TMPFILE=1, opening a
 * file without a name (O_TMPFILE) fails as on a file system that has none. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "shim_common.h"

static atomic_int stalled;
static atomic_int files;
static atomic_int last_fd = -1;

static int watched(int fd)
{
    const char* dir = getenv("SLOW_WRITES_DIR");
    if (!dir || !*dir)
        return 0;
    char path[PATH_MAX];
    const size_t n = descriptor_path(fd, path, sizeof path);
    const size_t length = strlen(dir);
    return n > length && strncmp(path, dir, length) == 0 && path[length] == '/';
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = __extension__(ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (atomic_load(&stalled) || !watched(fd))
        return real(fd, buffer, count);
    if (atomic_exchange(&last_fd, fd) != fd)
        atomic_fetch_add(&files, 1);
    const char* nth = getenv("SLOW_WRITES_FILE");
    if (atomic_load(&files) < (nth ? atoi(nth) : 1) || atomic_exchange(&stalled, 1))
        return real(fd, buffer, count);
    const char* after = getenv("SLOW_WRITES_AFTER");
    const size_t first = after ? (size_t)atol(after) : 100;
    const ssize_t written = real(fd, buffer, count < first ? count : first);
    stall("SLOW_WRITES_MARK", "SLOW_WRITES_SECONDS", 5);
    return written;
}

int close(int fd)
{
    static int (*real)(int);
    if (!real)
        real = __extension__(int (*)(int))dlsym(RTLD_NEXT, "close");
    int expected = fd;
    atomic_compare_exchange_strong(&last_fd, &expected, -1);
    return real(fd);
}

static int no_tmpfile(int flags)
{
    const char* no = getenv("SLOW_WRITES_NO_TMPFILE");
    return no && strcmp(no, "1") == 0 && (flags & O_TMPFILE) == O_TMPFILE;
}

#define OPEN_WITH_MODE(name)                                                            \
    int name(const char* path, int flags, ...)                                          \
    {                                                                                   \
        static int (*real)(const char*, int, ...);                                      \
        if (!real)                                                                      \
            real = __extension__(int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);             \
        mode_t mode = 0;                                                                \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                    \
            va_list rest;                                                               \
            va_start(rest, flags);                                                      \
            mode = va_arg(rest, mode_t);                                                \
            va_end(rest);                                                               \
        }                                                                               \
        if (no_tmpfile(flags)) {                                                        \
            errno = EOPNOTSUPP;                                                         \
            return -1;                                                                  \
        }                                                                               \
        return real(path, flags, mode);                                                 \
    }

OPEN_WITH_MODE(open)
OPEN_WITH_MODE(open64)
