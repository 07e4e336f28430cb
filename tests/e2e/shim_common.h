/* What the end-to-end tests' LD_PRELOAD stand-ins share: the path behind a
 * descriptor, and the stall itself with the mark that says it has begun. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* The path behind fd, zero-terminated in path; its length, or 0 when unknown. */
static size_t descriptor_path(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return (size_t)n;
}

/* Creates the file named by mark_variable (if set), then sleeps the seconds that
 * seconds_variable gives, or fallback. */
static void stall(const char* mark_variable, const char* seconds_variable, long fallback)
{
    const char* mark = getenv(mark_variable);
    if (mark && *mark) {
        FILE* file = fopen(mark, "w");
        if (file)
            fclose(file);
    }
    const char* seconds = getenv(seconds_variable);
    struct timespec left = { seconds ? atol(seconds) : fallback, 0 };
    while (nanosleep(&left, &left) != 0)
        ;
}
