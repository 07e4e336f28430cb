/* A stalled disk for one file, through LD_PRELOAD: the first read of a file whose
 * path ends in STALL_READS_NAME (default "tangram05.png") sleeps
 * STALL_READS_SECONDS (default 20) before it goes on, after creating the file
 * STALL_READS_MARK (if set) to say the stall has begun. The file is recognised by
 * its descriptor's path, so it works whoever opened it (under Wine the server
 * opens files and hands the descriptor over). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "shim_common.h"

static atomic_int stalled;

static void stall_if_watched(int fd)
{
    if (atomic_load(&stalled))
        return;
    const char* name = getenv("STALL_READS_NAME");
    if (!name || !*name)
        name = "tangram05.png";
    char path[PATH_MAX];
    const size_t n = descriptor_path(fd, path, sizeof path);
    const size_t length = strlen(name);
    if (n < length || strcmp(path + n - length, name) != 0)
        return;
    if (atomic_exchange(&stalled, 1))
        return;
    stall("STALL_READS_MARK", "STALL_READS_SECONDS", 20);
}

#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buffer, size_t size)
{
    stall_if_watched(fd);
    return NEXT(read)(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    stall_if_watched(fd);
    return NEXT(pread)(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    stall_if_watched(fd);
    return NEXT(pread64)(fd, buffer, size, offset);
}

ssize_t readv(int fd, const struct iovec* vector, int count)
{
    stall_if_watched(fd);
    return NEXT(readv)(fd, vector, count);
}

/* The C library's own stream reads do not pass through read(). */
size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    stall_if_watched(fileno(stream));
    return NEXT(fread)(buffer, size, count, stream);
}
