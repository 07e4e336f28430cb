/* A disk that lacks things or fails, through LD_PRELOAD. DISK_FAULTS, read at each
 * call, holds words:
 *   fat    no file without a name (O_TMPFILE), no hard links, no rename that refuses
 *          to replace: what FAT and exFAT through FUSE answer.
 *   no-unnamed  no file without a name, but hard links: what file systems without
 *          O_TMPFILE support answer (network and FUSE disks, older kernels').
 *   fsync  every fsync() and fdatasync() fails with EIO, as on a failing stick.
 *   rename renaming a temporary file (a name that starts with a dot and ends in
 *          ".tmp") fails with EIO, as on a failing stick.
 *   stall-rename  renaming a temporary file (a name that starts with a dot and
 *          ends in ".tmp") creates the file DISK_FAULTS_MARK, if set, and then
 *          waits for the process to be killed: a kill at that very step.
 * Unset or empty, every call goes to the system as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int fault(const char* word)
{
    const char* faults = getenv("DISK_FAULTS");
    if (!faults)
        return 0;
    const size_t length = strlen(word);
    for (const char* at = strstr(faults, word); at; at = strstr(at + 1, word)) {
        const int starts = at == faults || at[-1] == ' ';
        const int ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

/* The mode argument, present only when the flags create a file. */
#define MODE_OF(flags, mode)                                                  \
    do {                                                                      \
        if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {      \
            va_list rest;                                                     \
            va_start(rest, flags);                                            \
            mode = va_arg(rest, mode_t);                                      \
            va_end(rest);                                                     \
        }                                                                     \
    } while (0)

static int refused(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE || !(fault("fat") || fault("no-unnamed")))
        return 0;
    errno = EOPNOTSUPP;
    return 1;
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return refused(flags) ? -1 : (__extension__(int (*)(int, const char*, int, ...))next("openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return refused(flags) ? -1 : (__extension__(int (*)(int, const char*, int, ...))next("openat64"))(dir, path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return refused(flags) ? -1 : (__extension__(int (*)(const char*, int, ...))next("open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return refused(flags) ? -1 : (__extension__(int (*)(const char*, int, ...))next("open64"))(path, flags, mode);
}

int link(const char* from, const char* to)
{
    if (fault("fat")) {
        errno = EPERM;
        return -1;
    }
    return (__extension__(int (*)(const char*, const char*))next("link"))(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (fault("fat")) {
        errno = EPERM;
        return -1;
    }
    return (__extension__(int (*)(int, const char*, int, const char*, int))next("linkat"))(fromDir, from, toDir, to, flags);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (flags && fault("fat")) {
        errno = EINVAL;
        return -1;
    }
    return (__extension__(int (*)(int, const char*, int, const char*, unsigned))next("renameat2"))(fromDir, from, toDir, to,
                                                                                      flags);
}

/* The system call itself, for callers that go around the library's wrapper. */
long syscall(long number, ...)
{
    va_list rest;
    va_start(rest, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(rest, long);
    va_end(rest);
    if (number == SYS_renameat2 && a[4] && fault("fat")) {
        errno = EINVAL;
        return -1;
    }
    if ((number == SYS_link || number == SYS_linkat) && fault("fat")) {
        errno = EPERM;
        return -1;
    }
    return (__extension__(long (*)(long, ...))next("syscall"))(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int fsync(int fd)
{
    if (fault("fsync")) {
        errno = EIO;
        return -1;
    }
    return (__extension__(int (*)(int))next("fsync"))(fd);
}

int fdatasync(int fd)
{
    if (fault("fsync")) {
        errno = EIO;
        return -1;
    }
    return (__extension__(int (*)(int))next("fdatasync"))(fd);
}

static int temporary(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t length = strlen(name);
    return name[0] == '.' && length > 4 && strcmp(name + length - 4, ".tmp") == 0;
}

int rename(const char* from, const char* to)
{
    if (temporary(from) && fault("stall-rename")) {
        const char* mark = getenv("DISK_FAULTS_MARK");
        if (mark && *mark) {
            FILE* file = fopen(mark, "w");
            if (file)
                fclose(file);
        }
        for (;;)
            pause();
    }
    if (temporary(from) && fault("rename")) {
        errno = EIO;
        return -1;
    }
    return (__extension__(int (*)(const char*, const char*))next("rename"))(from, to);
}
