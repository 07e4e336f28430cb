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
 *   log-name  giving a name that ends in ".presses.csv" (by a link, a rename or
 *          a new empty file) fails with EIO, or with DISK_FAULTS_ERRNO's error
 *          (ENOSPC, EDQUOT, EACCES) where set: the press log's naming alone fails.
 *   stall-aside  giving a name with ".presses-without-record" in it: as stall-log,
 *          a kill before a log left without its record goes aside.
 *   stall-record  giving a name that ends in ".txt": as
 *          stall-log, a kill before the record is named.
 *   stall-log  giving such a name creates DISK_FAULTS_MARK, if set, and waits
 *          for the process to be killed: a kill once the record has its name and
 *          before its press log has one.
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

static void stall_here(void)
{
    const char* mark = getenv("DISK_FAULTS_MARK");
    if (mark && *mark) {
        FILE* file = fopen(mark, "w");
        if (file)
            fclose(file);
    }
    for (;;)
        pause();
}

static int ends_with(const char* name, const char* ending)
{
    const size_t length = name ? strlen(name) : 0;
    return length >= strlen(ending) && strcmp(name + length - strlen(ending), ending) == 0;
}

static int named_error(void)
{
    static const struct {
        const char* name;
        int error;
    } errors[] = { { "ENOSPC", ENOSPC }, { "EDQUOT", EDQUOT }, { "EACCES", EACCES } };
    const char* wanted = getenv("DISK_FAULTS_ERRNO");
    for (size_t k = 0; wanted && k < sizeof errors / sizeof errors[0]; ++k) {
        if (strcmp(wanted, errors[k].name) == 0)
            return errors[k].error;
    }
    return EIO;
}

/* 1, with errno set, where the press log's name is not to be given. */
static int log_named(const char* to)
{
    if (to && strstr(to, ".presses-without-record") && fault("stall-aside"))
        stall_here();
    if (ends_with(to, ".txt") && fault("stall-record"))
        stall_here();
    if (!ends_with(to, ".presses.csv"))
        return 0;
    if (fault("stall-log"))
        stall_here();
    if (fault("log-name")) {
        errno = named_error();
        return 1;
    }
    return 0;
}

/* A new file made only if the name is free: how a name is claimed where nothing else works. */
static int claims(const char* path, int flags)
{
    return (flags & O_CREAT) && (flags & O_EXCL) && log_named(path);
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
    if (refused(flags) || claims(path, flags))
        return -1;
    return (__extension__(int (*)(int, const char*, int, ...))next("openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    if (refused(flags) || claims(path, flags))
        return -1;
    return (__extension__(int (*)(int, const char*, int, ...))next("openat64"))(dir, path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    if (refused(flags) || claims(path, flags))
        return -1;
    return (__extension__(int (*)(const char*, int, ...))next("open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    if (refused(flags) || claims(path, flags))
        return -1;
    return (__extension__(int (*)(const char*, int, ...))next("open64"))(path, flags, mode);
}

int link(const char* from, const char* to)
{
    if (log_named(to))
        return -1;
    if (fault("fat")) {
        errno = EPERM;
        return -1;
    }
    return (__extension__(int (*)(const char*, const char*))next("link"))(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (log_named(to))
        return -1;
    if (fault("fat")) {
        errno = EPERM;
        return -1;
    }
    return (__extension__(int (*)(int, const char*, int, const char*, int))next("linkat"))(fromDir, from, toDir, to, flags);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (log_named(to))
        return -1;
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
    if ((number == SYS_renameat2 || number == SYS_linkat) && log_named((const char*)a[3]))
        return -1;
    if (number == SYS_link && log_named((const char*)a[1]))
        return -1;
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
    if (temporary(from) && fault("stall-rename"))
        stall_here();
    if (log_named(to))
        return -1;
    if (temporary(from) && fault("rename")) {
        errno = EIO;
        return -1;
    }
    return (__extension__(int (*)(const char*, const char*))next("rename"))(from, to);
}
