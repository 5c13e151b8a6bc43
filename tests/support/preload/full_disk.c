/* A preloaded library that makes a disk look full for some files of the
 * process it is loaded into (LD_PRELOAD), to test how a program handles it.
 *
 *   TYKO_FULL_DISK_MATCH   writes to files whose path holds this text count
 *   TYKO_FULL_DISK_AFTER   their disk holds N bytes: a write that reaches
 *                          past N writes what fits and the next one fails
 *                          with ENOSPC, as on a full disk (rewrites below N
 *                          succeed)
 *   TYKO_FULL_DISK_SIGNAL  instead of failing, send this signal to the
 *                          process once, when N is first reached
 *   TYKO_FREE_SPACE        statvfs() reports this many bytes free (f_bavail)
 *                          on every file system, whatever it holds
 *
 * Only write() and pwrite() are replaced for the writes: they are what
 * HDF5's default file driver uses. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_int signalled;

static int matches(int fd) {
    const char* match = getenv("TYKO_FULL_DISK_MATCH");
    if (match == NULL || *match == '\0') {
        return 0;
    }
    char link[64];
    char path[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0) {
        return 0;
    }
    path[n] = '\0';
    return strstr(path, match) != NULL;
}

/* How many of the `count` bytes at `offset` may be written to fd: all of
 * them, fewer at the limit, or -1 with errno ENOSPC past it. */
static ssize_t allowance(int fd, size_t count, off_t offset) {
    if (count == 0 || !matches(fd)) {
        return (ssize_t)count;
    }
    const char* after = getenv("TYKO_FULL_DISK_AFTER");
    const unsigned long long limit = strtoull(after != NULL ? after : "0", NULL, 10);
    const unsigned long long before = (unsigned long long)offset;
    if (before + count <= limit) {
        return (ssize_t)count;
    }
    const char* sig = getenv("TYKO_FULL_DISK_SIGNAL");
    if (sig != NULL && *sig != '\0') {
        if (atomic_exchange(&signalled, 1) == 0) {
            kill(getpid(), atoi(sig));
        }
        return (ssize_t)count;
    }
    if (before < limit) {
        return (ssize_t)(limit - before);
    }
    errno = ENOSPC;
    return -1;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    const ssize_t allowed = allowance(fd, count, lseek(fd, 0, SEEK_CUR));
    return allowed < 0 ? -1 : real(fd, buffer, (size_t)allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    }
    const ssize_t allowed = allowance(fd, count, offset);
    return allowed < 0 ? -1 : real(fd, buffer, (size_t)allowed, offset);
}

int statvfs(const char* path, struct statvfs* info) {
    static int (*real)(const char*, struct statvfs*);
    if (real == NULL) {
        real = (int (*)(const char*, struct statvfs*))dlsym(RTLD_NEXT, "statvfs");
    }
    const int status = real(path, info);
    const char* free = getenv("TYKO_FREE_SPACE");
    if (status == 0 && free != NULL && *free != '\0' && info->f_frsize != 0) {
        info->f_bavail = (fsblkcnt_t)(strtoull(free, NULL, 10) / info->f_frsize);
    }
    return status;
}
