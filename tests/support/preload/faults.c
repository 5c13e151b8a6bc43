/* A preloaded library (LD_PRELOAD) that makes the disk misbehave for some
 * files of the process it is loaded into, to test how a program handles it.
 * A file is chosen by a text that its path holds; a text ending in '$' must
 * end the path. The path of an open descriptor is the one it has now (a
 * renamed file is matched by its new name).
 *
 * A disk that fills up:
 *   TYKO_FULL_DISK_MATCH   writes to files whose path matches count
 *   TYKO_FULL_DISK_AFTER   their disk holds N bytes: a write that reaches
 *                          past N writes what fits and the next one fails
 *                          with ENOSPC, as on a full disk (rewrites below N
 *                          succeed)
 *   TYKO_FULL_DISK_SIGNAL  instead of failing, send this signal to the
 *                          process once, when N is first reached
 *
 * A call that fails:
 *   TYKO_FAIL_MATCH        calls on files whose path matches count (for
 *                          open, the path as given)
 *   TYKO_FAIL_CALL         which call: open, close, read, pread, pwrite,
 *                          fsync, fflush or fclose
 *   TYKO_FAIL_AT           the Nth such call fails (1 for the first; 0 or
 *                          unset: none)
 *   TYKO_FAIL_TIMES        and so many from there (default 1; 0: every one)
 *   TYKO_FAIL_OFFSET       only pread and pwrite calls at this offset count
 *   TYKO_FAIL_ERRNO        with this errno (default EIO); a failed close
 *                          or fclose still closes, as close(2) does
 *   TYKO_FAIL_SIGNAL       for open: instead of failing, the file is opened
 *                          and then this signal is sent to the process
 *
 * Free space:
 *   TYKO_FREE_SPACE        statvfs() reports this many bytes free (f_bavail)
 *                          on every file system, whatever it holds
 *
 * A record of opens:
 *   TYKO_OPEN_LOG          each open() of a path that matches
 *                          TYKO_OPEN_MATCH appends "<flags in hex> <path>"
 *                          to this file
 *
 * Only the calls named here are replaced: write, pwrite, read, pread,
 * close and open are what HDF5's default file driver uses (and open what a
 * program uses to create a file exclusively), fsync what a program uses to
 * put a file on disk, fflush and fclose what its buffered streams use,
 * statvfs what it asks the free space with. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

/* Declares real_<name>, the next definition of `name` (libc's). */
#define REAL(name, result, arguments) \
    static result(*real_##name) arguments; \
    if (real_##name == NULL) { \
        real_##name = (result(*) arguments)dlsym(RTLD_NEXT, #name); \
    }

static atomic_int signalled;
static atomic_ulong calls;

static int pathMatches(const char* path, const char* match) {
    if (match == NULL || *match == '\0') {
        return 0;
    }
    const size_t length = strlen(match);
    if (match[length - 1] != '$') {
        return strstr(path, match) != NULL;
    }
    const size_t pathLength = strlen(path);
    return pathLength >= length - 1 && strncmp(path + pathLength - (length - 1), match, length - 1) == 0;
}

static int fdMatches(int fd, const char* variable) {
    const char* match = getenv(variable);
    if (match == NULL || *match == '\0' || fd < 0) {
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
    return pathMatches(path, match);
}

static unsigned long number(const char* variable, unsigned long fallback) {
    const char* text = getenv(variable);
    return text != NULL && *text != '\0' ? strtoul(text, NULL, 10) : fallback;
}

static int chosen(const char* call) {
    const char* name = getenv("TYKO_FAIL_CALL");
    return name != NULL && strcmp(name, call) == 0;
}

/* Counts a call that matches; whether it is one to fail, with errno set
 * when so. */
static int due(void) {
    const unsigned long at = number("TYKO_FAIL_AT", 0);
    const unsigned long times = number("TYKO_FAIL_TIMES", 1);
    const unsigned long n = atomic_fetch_add(&calls, 1) + 1;
    if (at == 0 || n < at || (times != 0 && n >= at + times)) {
        return 0;
    }
    errno = (int)number("TYKO_FAIL_ERRNO", EIO);
    return 1;
}

/* Whether this call of `call` on fd (at `offset`, -1 for calls without
 * one) is one to fail; sets errno when so. */
static int failing(const char* call, int fd, off_t offset) {
    if (!chosen(call) || !fdMatches(fd, "TYKO_FAIL_MATCH")) {
        return 0;
    }
    const char* at_offset = getenv("TYKO_FAIL_OFFSET");
    if (offset >= 0 && at_offset != NULL && *at_offset != '\0' && (off_t)strtoll(at_offset, NULL, 10) != offset) {
        return 0;
    }
    return due();
}

/* How many of the `count` bytes at `offset` may be written to fd: all of
 * them, fewer at the limit, or -1 with errno ENOSPC past it. */
static ssize_t allowance(int fd, size_t count, off_t offset) {
    if (count == 0 || !fdMatches(fd, "TYKO_FULL_DISK_MATCH")) {
        return (ssize_t)count;
    }
    const unsigned long long limit = number("TYKO_FULL_DISK_AFTER", 0);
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
    REAL(write, ssize_t, (int, const void*, size_t));
    const ssize_t allowed = allowance(fd, count, lseek(fd, 0, SEEK_CUR));
    return allowed < 0 ? -1 : real_write(fd, buffer, (size_t)allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    REAL(pwrite, ssize_t, (int, const void*, size_t, off_t));
    if (failing("pwrite", fd, offset)) {
        return -1;
    }
    const ssize_t allowed = allowance(fd, count, offset);
    return allowed < 0 ? -1 : real_pwrite(fd, buffer, (size_t)allowed, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
    REAL(read, ssize_t, (int, void*, size_t));
    return failing("read", fd, -1) ? -1 : real_read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    REAL(pread, ssize_t, (int, void*, size_t, off_t));
    return failing("pread", fd, offset) ? -1 : real_pread(fd, buffer, count, offset);
}

int close(int fd) {
    REAL(close, int, (int));
    const int fail = failing("close", fd, -1);
    const int error = errno;
    const int result = real_close(fd);
    if (fail) {
        errno = error;
        return -1;
    }
    return result;
}

int fsync(int fd) {
    REAL(fsync, int, (int));
    return failing("fsync", fd, -1) ? -1 : real_fsync(fd);
}

int fflush(FILE* stream) {
    REAL(fflush, int, (FILE*));
    if (stream != NULL && failing("fflush", fileno(stream), -1)) {
        return EOF;
    }
    return real_fflush(stream);
}

int fclose(FILE* stream) {
    REAL(fclose, int, (FILE*));
    const int fail = stream != NULL && failing("fclose", fileno(stream), -1);
    const int error = errno;
    const int result = real_fclose(stream);
    if (fail) {
        errno = error;
        return EOF;
    }
    return result;
}

int open(const char* path, int flags, ...) {
    REAL(open, int, (const char*, int, ...));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const char* log = getenv("TYKO_OPEN_LOG");
    if (log != NULL && *log != '\0' && pathMatches(path, getenv("TYKO_OPEN_MATCH"))) {
        char line[4200];
        const int length = snprintf(line, sizeof(line), "%x %s\n", (unsigned)flags, path);
        const int out = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            REAL(write, ssize_t, (int, const void*, size_t));
            if (real_write(out, line, (size_t)length) < 0) {
                /* The record is lost; the open itself goes on. */
            }
            REAL(close, int, (int));
            real_close(out);
        }
    }
    if (chosen("open") && pathMatches(path, getenv("TYKO_FAIL_MATCH")) && due()) {
        const char* sig = getenv("TYKO_FAIL_SIGNAL");
        if (sig == NULL || *sig == '\0') {
            return -1;
        }
        const int fd = real_open(path, flags, mode);
        kill(getpid(), atoi(sig));
        return fd;
    }
    return real_open(path, flags, mode);
}

int statvfs(const char* path, struct statvfs* info) {
    REAL(statvfs, int, (const char*, struct statvfs*));
    const int status = real_statvfs(path, info);
    const char* free = getenv("TYKO_FREE_SPACE");
    if (status == 0 && free != NULL && *free != '\0' && info->f_frsize != 0) {
        info->f_bavail = (fsblkcnt_t)(strtoull(free, NULL, 10) / info->f_frsize);
    }
    return status;
}
